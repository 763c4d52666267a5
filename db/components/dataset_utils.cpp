#include "db/components/dataset_utils.h"

#include "db/dataset/dataset.h"

namespace vekt::db::components {
using namespace dataset;
using enum TDbSQLType;

TFieldType ConvertDbcToDatasetType(TDbSQLType value) {
  switch (value) {
  case stBoolean:
    return ftBoolean;
  case stByte:
  case stShort:
    return ftSmallint;
  case stInteger:
    return ftInteger;
  case stLong:
    return ftLargeint;
  case stFloat:
  case stDouble:
  case stBigDecimal:
    return ftFloat;
  case stString:
    return ftString;
  case stUnicodeString:
  case stUnicodeStream:
    return ftWideString;
  case stBytes:
    return ftBytes;
  case stDate:
    return ftDate;
  case stTime:
    return ftTime;
  case stTimestamp:
    return ftDateTime;
  case stAsciiStream:
    return ftMemo;
  case stBinaryStream:
    return ftBlob;
  default:
    return ftUnknown;
  }
}

TDbSQLType ConvertDatasetToDbcType(TFieldType value) {
  switch (value) {
  case ftString:
    return stString;
  case ftSmallint:
    return stShort;
  case ftInteger:
  case ftAutoInc:
    return stInteger;
  case ftBoolean:
    return stBoolean;
  case ftFloat:
    return stDouble;
  case ftCurrency:
    return stBigDecimal;
  case ftDate:
    return stDate;
  case ftTime:
    return stTime;
  case ftDateTime:
    return stTimestamp;
  case ftBytes:
    return stBytes;
  case ftBlob:
    return stBinaryStream;
  case ftMemo:
    return stAsciiStream;
  case ftWideString:
    return stUnicodeString;
  case ftLargeint:
    return stLong;
  default:
    return stUnknown;
  }
}

TDbColumnInfoList ConvertFieldsToColumnInfo(const TDataSet &dataSet) {
  TDbColumnInfoList columns;
  for (int i = 0; i < dataSet.FieldCount(); ++i) {
    const TField &field = dataSet.Fields(i);
    auto column = std::make_unique<TDbColumnInfo>();
    column->ColumnType = ConvertDatasetToDbcType(field.DataType());
    if (field.DataType() == ftWideString && field.Size() > 10240)
      column->ColumnType = stUnicodeStream;
    column->ColumnName = field.FieldName();
    column->Precision = field.Size();
    column->Scale = 0;
    column->ColumnLabel = field.DisplayName();
    columns.push_back(std::move(column));
  }
  return columns;
}

std::string DefineKeyFields(const TDataSet &dataSet) {
  std::string text;
  for (int i = 0; i < dataSet.FieldCount(); ++i) {
    const TField &field = dataSet.Fields(i);
    if (field.FieldKind() != fkData || field.DataType() == ftBytes || field.DataType() == ftBlob ||
        field.DataType() == ftMemo)
      continue;
    std::string name = field.FieldName();
    if (name.find_first_of(" -") != std::string::npos)
      name = '"' + name + '"';
    text += (text.empty() ? "" : ",") + name;
  }
  return text;
}
} // namespace vekt::db::components
