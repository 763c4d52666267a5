#include "db/components/dataset_utils.h"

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
} // namespace vekt::db::components
