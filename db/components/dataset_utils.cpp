/*
 * Moves values between typed dataset fields and the database layer's result sets, row accessors,
 * variants and statement parameters, choosing each getter and setter by type. Two numberings run
 * side by side: FieldNo is a field's result-set column, while its position in the lookup table
 * plus one is its row-accessor column. Locating a row takes two steps, in order:
 * PrepareValuesForComparison converts and folds the key values, then CompareDataFields tests them
 * against the current row with the same flags. For filters, DefineFilterFields pairs variables
 * with fields and CopyDataFieldsToVars fills them row by row. TDbBlobStream holds a blob in memory
 * and writes it back when destroyed.
 */
#include "db/components/dataset_utils.h"

#include "db/components/connection.h"
#include "db/components/sql_strings.h"
#include "db/core/messages.h"
#include "db/dataset/dataset.h"
#include "db/dataset/params.h"
#include "platform/runtime/format.h"
#include "platform/runtime/numbers.h"
#include "platform/runtime/text.h"

#include <algorithm>
#include <cmath>

namespace vekt::db::components {
using namespace dataset;
using enum TDbSQLType;

// Several database types share one field type, so a round trip can change the type: stByte becomes
// ftSmallint, which ConvertDatasetToDbcType turns into stShort.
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

// Not an exact inverse of ConvertDbcToDatasetType: ftCurrency gives stBigDecimal, which maps back
// to ftFloat, and ftAutoInc comes back as ftInteger.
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
    // The override touches wide strings alone and the limit is exclusive: a size of 10240 stays
    // stUnicodeString, 10241 becomes stUnicodeStream.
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
    // Fields of any kind but fkData are dropped along with the binary and memo types; string
    // fields stay in whatever their size.
    if (field.FieldKind() != fkData || field.DataType() == ftBytes || field.DataType() == ftBlob ||
        field.DataType() == ftMemo)
      continue;
    std::string name = field.FieldName();
    // The quotes keep such a name together as one ttQuoted token, the form ParseFieldList looks up
    // as a field. Fields ID and Order No give ID,"Order No".
    if (name.find_first_of(" -") != std::string::npos)
      name = '"' + name + '"';
    text += (text.empty() ? "" : ",") + name;
  }
  return text;
}
} // namespace vekt::db::components

namespace vekt::db::components {
// The table borrows pointers to the dataset's own fields. It must be built again once fields are
// added, removed or reordered, or the positions no longer match the row accessor's columns.
TDbFieldsLookupTable CreateFieldsLookupTable(const TDataSet &dataSet) {
  TDbFieldsLookupTable table;
  for (int i = 0; i < dataSet.FieldCount(); ++i)
    table.push_back(&dataSet.Fields(i));
  return table;
}

// Matches by address, not by name. The third entry is found at offset 2 and gives column 3.
int DefineFieldIndex(const TDbFieldsLookupTable &table, const TField *field) {
  const auto found = std::find(table.begin(), table.end(), field);
  return found == table.end() ? -1 : static_cast<int>(found - table.begin()) + 1;
}

// The result runs parallel to the given fields: one missing from the table keeps its place as -1
// instead of being skipped, so position i still belongs to field i.
std::vector<int> DefineFieldIndices(const TDbFieldsLookupTable &table,
                                    const std::vector<TField *> &fields) {
  std::vector<int> indices;
  for (const TField *field : fields)
    indices.push_back(DefineFieldIndex(table, field));
  return indices;
}

// The one parser behind both field lists; \p ascending is null for a plain list.
static std::vector<TField *> ParseFieldList(const TDataSet &dataSet, const std::string &text,
                                            std::vector<bool> *ascending, bool &onlyDataFields) {
  using enum TDbTokenType;
  std::vector<TField *> fields;
  // Starts true and can only be cleared, so a text that names no field reports true.
  onlyDataFields = true;
  // Whitespace and end-of-text tokens have to be dropped here, because the loop below would reject
  // them as incorrect symbols.
  const TDbTokenDynArray tokens = CommonTokenizer()->TokenizeBufferToList(
      text, toSkipWhitespaces | toSkipEOF | toUnifyNumbers | toDecodeStrings);
  for (const TDbToken &token : tokens) {
    TField *field = nullptr;
    // Only a bare word counts as a direction; a quoted "DESC" arrives as ttQuoted and is looked up
    // as a field. "Name DESC, Id" gives the directions false, true.
    if (ascending && !fields.empty() && token.TokenType == ttWord &&
        (runtime::SameText(token.Value, "ASC") || runtime::SameText(token.Value, "DESC"))) {
      // The last entry exists because every field pushes one along with itself. A second direction
      // word for the same field overwrites the first.
      ascending->back() = !runtime::SameText(token.Value, "DESC");
      continue;
    }
    // Names are tried before numbers. The -1 default makes a number that is no integer, such as
    // 1.5, fail the range test just like one too large; with three fields, 2 is the last number
    // accepted and 3 ends in the error.
    if (token.TokenType == ttQuoted || token.TokenType == ttWord || token.TokenType == ttKeyword) {
      field = &dataSet.FieldByName(token.Value);
    } else if (token.TokenType == ttNumber && runtime::StrToIntDef(token.Value, -1) >= 0 &&
               runtime::StrToIntDef(token.Value, -1) < dataSet.FieldCount()) {
      field = &dataSet.Fields(runtime::StrToIntDef(token.Value, -1));
    } else if (token.TokenType == ttSymbol && (token.Value == "," || token.Value == ";")) {
      // Separators are skipped, not required: "A;B", "A,B" and "A B" all give the same two fields,
      // and an empty entry between two commas adds nothing.
      continue;
    } else {
      throw EDbDatabaseError(runtime::Format(SIncorrectSymbol, token.Value));
    }
    onlyDataFields = onlyDataFields && field->FieldKind() == fkData;
    // Duplicates are kept, so a field named twice appears twice.
    fields.push_back(field);
    // A field is ascending until a following DESC says otherwise; pushing here keeps both lists
    // the same length.
    if (ascending)
      ascending->push_back(true);
  }
  return fields;
}

std::vector<TField *> DefineFields(const TDataSet &dataSet, const std::string &text,
                                   bool &onlyDataFields) {
  // The null pointer switches the direction words off, so ASC or DESC in a plain list is looked up
  // as a field name.
  return ParseFieldList(dataSet, text, nullptr, onlyDataFields);
}

std::vector<TField *> DefineSortedFields(const TDataSet &dataSet, const std::string &text,
                                         std::vector<bool> &ascending, bool &onlyDataFields) {
  // The parser only appends, so entries left from an earlier call would shift the directions
  // against their fields.
  ascending.clear();
  return ParseFieldList(dataSet, text, &ascending, onlyDataFields);
}

std::vector<TField *> DefineFilterFields(const TDataSet &dataSet, const IDbExpression &expression) {
  std::vector<TField *> fields;
  if (expression.GetExpression().empty())
    return fields;
  const IDbVariablesList &variables = *expression.GetDefaultVariables();
  // An unknown name adds a null instead of being left out, which keeps entry i belonging to
  // variable i as CopyDataFieldsToVars expects.
  for (int i = 0; i < variables.GetCount(); ++i)
    fields.push_back(dataSet.FindField(variables.GetName(i)));
  return fields;
}

void CopyDataFieldsToVars(const std::vector<TField *> &fields, IDbResultSet &resultSet,
                          IDbVariablesList &variables) {
  const IDbVariantManager &vm = *DefaultVariantManager();
  for (size_t i = 0; i < fields.size(); ++i) {
    const TField *field = fields[i];
    // A missing field counts as column 0, so it leaves by the same test as a field without a
    // column.
    const int column = field ? field->FieldNo() : 0;
    if (column < 1)
      continue; // a calculated field has no value in the result set
    TDbVariant value;
    if (!resultSet.IsNull(column)) {
      switch (field->DataType()) {
      case ftSmallint:
      case ftInteger:
      case ftAutoInc:
        vm.SetAsInteger(value, resultSet.GetInt(column));
        break;
      case ftBoolean:
        vm.SetAsBoolean(value, resultSet.GetBoolean(column));
        break;
      case ftFloat:
        vm.SetAsFloat(value, resultSet.GetDouble(column));
        break;
      case ftCurrency:
        vm.SetAsFloat(value, resultSet.GetBigDecimal(column));
        break;
      case ftDate:
        vm.SetAsDateTime(value, resultSet.GetDate(column));
        break;
      case ftTime:
        vm.SetAsDateTime(value, resultSet.GetTime(column));
        break;
      case ftDateTime:
        vm.SetAsDateTime(value, resultSet.GetTimestamp(column));
        break;
      case ftWideString:
        vm.SetAsUnicodeString(value, resultSet.GetUnicodeString(column));
        break;
      case ftLargeint:
        vm.SetAsInteger(value, resultSet.GetLong(column));
        break;
      default:
        // Every type without its own case, memos and blobs included, is read as a string.
        vm.SetAsString(value, resultSet.GetString(column));
      }
    }
    // Written for a null column too; otherwise the variable would still hold the value of the row
    // evaluated before.
    variables.SetValue(static_cast<int>(i), value);
  }
}

// Each marker binds by the type its value was given: the wire form of each
// type is the statement's business. The datasets and the update object bind
// alike, so a value reaches the server whole whichever gave it.
void SetStatementParam(IDbPreparedStatement &statement, int index, const TParam &param) {
  // Comes before the switch, so a null binds through the type map and never reaches the error for
  // a type without a setter.
  if (param.IsNull()) {
    statement.SetNull(index, ConvertDatasetToDbcType(param.DataType));
    return;
  }
  switch (param.DataType) {
  case ftString:
  case ftBytes:
    statement.SetString(index, param.AsString());
    break;
  case ftWideString: // the statement writes it in the session's encoding
    statement.SetUnicodeString(index, param.Value().AsUnicodeString());
    break;
  case ftSmallint: {
    // The range is checked while the value is still an int, because the cast would wrap silently:
    // 40000 would be sent as -25536.
    const int value = param.AsInteger();
    if (value < -32768 || value > 32767)
      throw runtime::ERangeError();
    statement.SetShort(index, static_cast<int16_t>(value));
    break;
  }
  case ftInteger:
  case ftAutoInc:
    statement.SetInt(index, param.AsInteger());
    break;
  case ftBoolean:
    statement.SetBoolean(index, param.AsBoolean());
    break;
  case ftFloat:
    statement.SetDouble(index, param.AsFloat());
    break;
  case ftCurrency:
    // The raw amount is a scaled integer. It is converted before the division so that the fraction
    // is kept in floating point.
    statement.SetBigDecimal(index, static_cast<Extended>(param.AsCurrency().Raw()) /
                                       runtime::Currency::Scale);
    break;
  case ftDate:
    statement.SetDate(index, param.AsDateTime());
    break;
  case ftTime:
    statement.SetTime(index, param.AsDateTime());
    break;
  case ftDateTime:
  case ftTimeStamp:
    statement.SetTimestamp(index, param.AsDateTime());
    break;
  case ftBlob:
  case ftGraphic: {
    // The stream lives only to the end of this block, so the statement has to take the bytes
    // during the call and must not keep the pointer. The same holds for the memo case below.
    runtime::TMemoryStream stream(param.AsBlob());
    statement.SetBinaryStream(index, &stream);
    break;
  }
  case ftMemo: {
    runtime::TMemoryStream stream(param.AsMemo());
    statement.SetAsciiStream(index, &stream);
    break;
  }
  case ftLargeint:
    // Goes through the decimal text so that a value beyond 32 bits, such as 5000000000, arrives
    // whole.
    statement.SetLong(index, runtime::StrToInt64(param.AsString()));
    break;
  default:
    // Left unset it would be refused as a value never given.
    throw EDbDatabaseError(runtime::Format("%s: %s (%s)", SUnsupportedParameterType, param.Name,
                                           FieldTypeName(param.DataType)));
  }
}

// Result-set columns count from 1. With three columns, a FieldNo of 1 to 3 passes, while 0 (a
// field without a column) and 4 (a field the result does not return) are left out.
static bool InColumns(const TField &field, int columnCount) {
  return field.FieldNo() >= 1 && field.FieldNo() <= columnCount;
}

void FetchFromResultSet(IDbResultSet &resultSet, const TDbFieldsLookupTable &table,
                        TDbRowAccessor &rowAccessor) {
  // Ties the buffered row to its row number in the result set; this is done even when no field
  // below is copied.
  TDbRowAccessor::SetRowIndex(rowAccessor.GetRowBuffer(), resultSet.GetRow());
  const int columnCount = resultSet.GetMetadata()->GetColumnCount();
  for (size_t i = 0; i < table.size(); ++i) {
    const TField &field = *table[i];
    // Internal calculated fields are read here but not written back by PostToResultSet.
    if ((field.FieldKind() != fkData && field.FieldKind() != fkInternalCalc) ||
        !InColumns(field, columnCount))
      continue;
    const int column = field.FieldNo();
    // The two numberings meet here: a field at table position 2 with FieldNo 5 is read from result
    // column 5 and stored in accessor column 3.
    const int index = static_cast<int>(i) + 1;
    switch (field.DataType()) {
    case ftString:
      // The whole text, so that a zero byte inside is refused, not cut at.
      rowAccessor.SetString(index, resultSet.GetStringView(column));
      break;
    case ftSmallint:
      rowAccessor.SetShort(index, resultSet.GetShort(column));
      break;
    case ftInteger:
    case ftAutoInc:
      rowAccessor.SetInt(index, resultSet.GetInt(column));
      break;
    case ftBoolean:
      rowAccessor.SetBoolean(index, resultSet.GetBoolean(column));
      break;
    case ftFloat:
      rowAccessor.SetDouble(index, resultSet.GetDouble(column));
      break;
    case ftCurrency:
      rowAccessor.SetBigDecimal(index, resultSet.GetBigDecimal(column));
      break;
    case ftDate:
      rowAccessor.SetDate(index, resultSet.GetDate(column));
      break;
    case ftTime:
      rowAccessor.SetTime(index, resultSet.GetTime(column));
      break;
    case ftDateTime:
      rowAccessor.SetTimestamp(index, resultSet.GetTimestamp(column));
      break;
    case ftBytes:
      rowAccessor.SetBytes(index, resultSet.GetBytes(column));
      break;
    case ftBlob:
    case ftMemo:
      rowAccessor.SetBlob(index, resultSet.GetBlob(column));
      break;
    case ftWideString:
      rowAccessor.SetUnicodeString(index, resultSet.GetUnicodeString(column));
      break;
    case ftLargeint:
      rowAccessor.SetLong(index, resultSet.GetLong(column));
      break;
    default:
      // Skips the null test below as well: nothing was read for this field, so WasNull would
      // answer for an earlier column.
      continue;
    }
    // WasNull speaks of the column read last, so it has to follow the getter before any other
    // read. SetNull then replaces the placeholder value the setter has just stored.
    if (resultSet.WasNull())
      rowAccessor.SetNull(index);
  }
}

void PostToResultSet(IDbResultSet &resultSet, const TDbFieldsLookupTable &table,
                     TDbRowAccessor &rowAccessor) {
  const int columnCount = resultSet.GetMetadata()->GetColumnCount();
  for (size_t i = 0; i < table.size(); ++i) {
    const TField &field = *table[i];
    // Stricter than the fetch: only true data fields go back, and a field beyond the result's
    // columns is passed over.
    if (field.FieldKind() != fkData || !InColumns(field, columnCount))
      continue;
    const int column = field.FieldNo();
    const int index = static_cast<int>(i) + 1;
    // Nulls are settled before the switch, so the typed getters below run only for real values.
    if (rowAccessor.IsNull(index)) {
      resultSet.UpdateNull(column);
      continue;
    }
    // The getters require this output argument; its result is not needed, as null was ruled out
    // above.
    bool isNull = false;
    switch (field.DataType()) {
    case ftString:
      resultSet.UpdatePChar(column, rowAccessor.GetPChar(index, isNull));
      break;
    case ftSmallint:
      resultSet.UpdateShort(column, rowAccessor.GetShort(index, isNull));
      break;
    case ftInteger:
    case ftAutoInc:
      resultSet.UpdateInt(column, rowAccessor.GetInt(index, isNull));
      break;
    case ftBoolean:
      resultSet.UpdateBoolean(column, rowAccessor.GetBoolean(index, isNull));
      break;
    case ftFloat:
      resultSet.UpdateDouble(column, rowAccessor.GetDouble(index, isNull));
      break;
    case ftCurrency:
      resultSet.UpdateBigDecimal(column, rowAccessor.GetBigDecimal(index, isNull));
      break;
    case ftDate:
      resultSet.UpdateDate(column, rowAccessor.GetDate(index, isNull));
      break;
    case ftTime:
      resultSet.UpdateTime(column, rowAccessor.GetTime(index, isNull));
      break;
    case ftDateTime:
      resultSet.UpdateTimestamp(column, rowAccessor.GetTimestamp(index, isNull));
      break;
    case ftBytes:
      resultSet.UpdateBytes(column, rowAccessor.GetBytes(index, isNull));
      break;
    case ftBlob:
      // The returned stream is a temporary that lasts until the end of this statement, so the
      // result set must read it within the call. The memo case relies on the same lifetime.
      resultSet.UpdateBinaryStream(column, rowAccessor.GetBinaryStream(index, isNull).get());
      break;
    case ftMemo:
      resultSet.UpdateAsciiStream(column, rowAccessor.GetAsciiStream(index, isNull).get());
      break;
    case ftWideString:
      resultSet.UpdateUnicodeString(column, rowAccessor.GetUnicodeString(index, isNull));
      break;
    case ftLargeint:
      resultSet.UpdateLong(column, rowAccessor.GetLong(index, isNull));
      break;
    default:
      // A type without a case leaves its column in the result set unchanged.
      break;
    }
  }
}

// The value of one field by its type, read through \p get (a result set's
// column or a row accessor's); \p wasNull tells afterwards.
template <class Source>
static TDbVariant ReadByFieldType(TFieldType type, Source &source, int column) {
  const IDbVariantManager &manager = *DefaultVariantManager();
  TDbVariant value;
  switch (type) {
  case ftSmallint:
  case ftInteger:
  case ftAutoInc:
    manager.SetAsInteger(value, source.Int(column));
    break;
  case ftBoolean:
    manager.SetAsBoolean(value, source.Boolean(column));
    break;
  case ftFloat:
    manager.SetAsFloat(value, source.Double(column));
    break;
  case ftCurrency:
    manager.SetAsFloat(value, source.BigDecimal(column));
    break;
  case ftDate:
  case ftTime:
  case ftDateTime:
    // Dates and times are read as timestamps too, unlike in CopyDataFieldsToVars, which uses the
    // separate date and time getters.
    manager.SetAsDateTime(value, source.Timestamp(column));
    break;
  case ftWideString:
    manager.SetAsUnicodeString(value, source.UnicodeString(column));
    break;
  case ftLargeint:
    manager.SetAsInteger(value, source.Long(column));
    break;
  default:
    manager.SetAsString(value, source.String(column));
  }
  // Has to come after the read, since the source knows about null only then; the value set above
  // is replaced by a null.
  if (source.WasNull())
    manager.SetNull(value);
  return value;
}

namespace {
// The reads ReadByFieldType needs, from a result set or a row accessor.
struct ResultSetSource {
  IDbResultSet &r;
  int32_t Int(int c) { return r.GetInt(c); }
  int64_t Long(int c) { return r.GetLong(c); }
  bool Boolean(int c) { return r.GetBoolean(c); }
  double Double(int c) { return r.GetDouble(c); }
  Extended BigDecimal(int c) { return r.GetBigDecimal(c); }
  runtime::TDateTime Timestamp(int c) { return r.GetTimestamp(c); }
  std::u16string UnicodeString(int c) { return r.GetUnicodeString(c); }
  std::string String(int c) { return r.GetString(c); }
  // Answers for the latest read, so it must be asked before the next column is read.
  bool WasNull() { return r.WasNull(); }
};

// The row accessor reports null through an output argument instead of a later query, so every read
// leaves its answer in isNull for WasNull to return. One source serves a whole list of fields, and
// the flag describes just the latest read.
struct RowAccessorSource {
  TDbRowAccessor &a;
  bool isNull = false;
  int32_t Int(int c) { return a.GetInt(c, isNull); }
  int64_t Long(int c) { return a.GetLong(c, isNull); }
  bool Boolean(int c) { return a.GetBoolean(c, isNull); }
  double Double(int c) { return a.GetDouble(c, isNull); }
  Extended BigDecimal(int c) { return a.GetBigDecimal(c, isNull); }
  runtime::TDateTime Timestamp(int c) { return a.GetTimestamp(c, isNull); }
  std::u16string UnicodeString(int c) { return a.GetUnicodeString(c, isNull); }
  std::string String(int c) { return a.GetString(c, isNull); }
  bool WasNull() const { return isNull; }
};
} // namespace

// FieldNo is used without a check here, unlike in CopyDataFieldsToVars: every pointer must be
// non-null and its field must have a column in the result set.
TDbVariantDynArray RetrieveDataFieldsFromResultSet(const std::vector<TField *> &fields,
                                                   IDbResultSet &resultSet) {
  TDbVariantDynArray values;
  ResultSetSource source{resultSet};
  for (const TField *field : fields)
    values.push_back(ReadByFieldType(field->DataType(), source, field->FieldNo()));
  return values;
}

// Expects indices parallel to the fields, as DefineFieldIndices builds them; a shorter list makes
// at() throw std::out_of_range. Values come out in field order, ready for pairing by position in
// CompareFieldsFromResultSet.
TDbVariantDynArray RetrieveDataFieldsFromRowAccessor(const std::vector<TField *> &fields,
                                                     const std::vector<int> &indices,
                                                     TDbRowAccessor &rowAccessor) {
  TDbVariantDynArray values;
  RowAccessorSource source{rowAccessor};
  for (size_t i = 0; i < fields.size(); ++i)
    values.push_back(ReadByFieldType(fields[i]->DataType(), source, indices.at(i)));
  return values;
}

// Upper-cases the characters that have a Windows-1252 form; the rest stay.
static std::u16string WideUpperCase(std::u16string text) {
  for (char16_t &c : text) {
    // Takes each character through its single-byte form: U+00E9 becomes byte E9, upper-cased C9,
    // and returns as U+00C9. A Cyrillic letter or a surrogate has no such form, gives a negative
    // number and is kept. The text's length never changes.
    const int ansi = runtime::CodePointToCp1252(c);
    if (ansi >= 0)
      c = static_cast<char16_t>(runtime::Cp1252ToCodePoint(
          static_cast<unsigned char>(runtime::AnsiUpperChar(static_cast<char>(ansi)))));
  }
  return text;
}

// Changes the key values in place. Doing the conversion and case folding here means one
// preparation can serve many rows, since CompareDataFields folds only the column's side.
void PrepareValuesForComparison(const std::vector<TField *> &fields, TDbVariantDynArray &keyValues,
                                IDbResultSet &resultSet, bool caseInsensitive, bool partialKey) {
  using enum TDbVariantType;
  const IDbVariantManager &manager = *SoftVariantManager();
  const std::shared_ptr<IDbResultSetMetadata> metadata = resultSet.GetMetadata();
  for (size_t i = 0; i < fields.size() && i < keyValues.size(); ++i) {
    TDbVariant &key = keyValues[i];
    // A null key is left as it is; CompareDataFields takes it to mean that the column must be
    // null.
    if (key.VType == vtNull)
      continue;
    // The result set's column type decides, not the field's type, because CompareDataFields picks
    // its getter from the same metadata.
    const TDbSQLType type = metadata->GetColumnType(fields[i]->FieldNo());
    // A partial key is matched as text whatever the column's type, so a key of 12 can find a
    // numeric column holding 1234.
    if (partialKey) {
      if (type == stUnicodeString) {
        key = manager.Convert(key, vtUnicodeString);
        if (caseInsensitive) {
          if (key.VType == vtString) // a unicode column's text held as 8-bit text
            key.VString = runtime::UpperCase(key.VString);
          else
            key.VUnicodeString = WideUpperCase(key.VUnicodeString);
        }
      } else {
        key = manager.Convert(key, vtString);
        if (caseInsensitive)
          key.VString = runtime::AnsiUpperCase(key.VString);
      }
      continue;
    }
    switch (type) {
    case stBoolean:
      key = manager.Convert(key, vtBoolean);
      break;
    case stByte:
    case stShort:
    case stInteger:
    case stLong:
      // All integer widths share one kind, matching the single 64-bit read in CompareDataFields.
      key = manager.Convert(key, vtInteger);
      break;
    case stFloat:
    case stDouble:
    case stBigDecimal:
      key = manager.Convert(key, vtFloat);
      break;
    case stUnicodeString:
      key = manager.Convert(key, vtUnicodeString);
      if (caseInsensitive)
        key.VUnicodeString = WideUpperCase(key.VUnicodeString);
      break;
    case stDate:
    case stTime:
    case stTimestamp:
      key = manager.Convert(key, vtDateTime);
      break;
    default:
      // Strings and all remaining column types are compared as text.
      key = manager.Convert(key, vtString);
      if (caseInsensitive)
        key.VString = runtime::AnsiUpperCase(key.VString);
    }
  }
}

// Only the first prefix.size() bytes of the text are compared: prefix "ab" matches "abc" but not
// "a", which is too short. An empty prefix matches every text. Case counts here, so callers fold
// both sides beforehand.
static bool IsTextPrefix(const std::string &prefix, const std::string &text) {
  return text.size() >= prefix.size() &&
         runtime::AnsiCompareStr(text.substr(0, prefix.size()), prefix) == 0;
}

bool CompareDataFields(const std::vector<TField *> &fields, const TDbVariantDynArray &keyValues,
                       IDbResultSet &resultSet, bool caseInsensitive, bool partialKey) {
  const IDbVariantManager &manager = *SoftVariantManager();
  const std::shared_ptr<IDbResultSetMetadata> metadata = resultSet.GetMetadata();
  for (size_t i = 0; i < fields.size() && i < keyValues.size(); ++i) {
    const int column = fields[i]->FieldNo();
    const TDbVariant &key = keyValues[i];
    // Nullness is settled before any value is read, so a null column is never compared through a
    // getter's default.
    const bool columnNull = resultSet.IsNull(column);
    if (key.VType == TDbVariantType::vtNull) {
      if (!columnNull)
        return false;
      continue;
    }
    if (columnNull)
      return false;
    const TDbSQLType type = metadata->GetColumnType(column);
    bool equal;
    if (partialKey) {
      // Unicode text is brought down to Windows-1252 because the prefix test works on 8-bit
      // strings, the form GetAsString gives the key.
      std::string text = type == stUnicodeString
                             ? runtime::Utf16ToCp1252(resultSet.GetUnicodeString(column))
                             : resultSet.GetString(column);
      if (caseInsensitive)
        text = runtime::AnsiUpperCase(text);
      equal = IsTextPrefix(manager.GetAsString(key), text);
    } else {
      switch (type) {
      case stBoolean:
        equal = resultSet.GetBoolean(column) == manager.GetAsBoolean(key);
        break;
      case stByte:
      case stShort:
      case stInteger:
      case stLong:
        equal = resultSet.GetLong(column) == manager.GetAsInteger(key);
        break;
      case stFloat:
      case stDouble:
      case stBigDecimal:
        // An exact match would fail on rounding between the decimal column and the float key.
        // Against 1.0, a column of 1.000001 is equal and one of 1.0001 is not.
        equal = std::fabs(resultSet.GetBigDecimal(column) - manager.GetAsFloat(key)) < 0.00001L;
        break;
      case stDate:
      case stTime:
      case stTimestamp:
        equal = resultSet.GetTimestamp(column) == manager.GetAsDateTime(key);
        break;
      case stUnicodeString: {
        std::u16string text = resultSet.GetUnicodeString(column);
        // Only the column's text is folded; the key must already be upper-cased, or a
        // case-insensitive search would miss it.
        equal = (caseInsensitive ? WideUpperCase(text) : text) == manager.GetAsUnicodeString(key);
        break;
      }
      default: {
        std::string text = resultSet.GetString(column);
        equal = (caseInsensitive ? runtime::AnsiUpperCase(text) : text) == manager.GetAsString(key);
      }
      }
    }
    if (!equal)
      return false;
  }
  // Reached when no pair differed, so an empty key list matches any row. Pairs are counted up to
  // the shorter list.
  return true;
}

// Works on two lists of values already read, for instance by the Retrieve functions, and needs no
// prepared keys: it folds both sides itself. Extra values in the longer list are ignored, and an
// empty list gives true.
bool CompareFieldsFromResultSet(const TDbVariantDynArray &keyValues,
                                const TDbVariantDynArray &rowValues, bool caseInsensitive,
                                bool partialKey) {
  const IDbVariantManager &manager = *SoftVariantManager();
  for (size_t i = 0; i < keyValues.size() && i < rowValues.size(); ++i) {
    bool equal;
    // Either flag turns the whole comparison into text, numbers and dates included; without them
    // the variant manager compares the values by their own kinds.
    if (caseInsensitive || partialKey) {
      std::string key = manager.GetAsString(keyValues[i]);
      std::string row = manager.GetAsString(rowValues[i]);
      if (caseInsensitive) {
        key = runtime::AnsiUpperCase(key);
        row = runtime::AnsiUpperCase(row);
      }
      // The order of arguments matters: the key is the prefix, so key "Sm" matches row "Smith" but
      // not the other way round.
      equal = partialKey ? IsTextPrefix(key, row) : key == row;
    } else {
      equal = manager.Compare(keyValues[i], rowValues[i]) == 0;
    }
    if (!equal)
      return false;
  }
  return true;
}

// The detail field's type chooses how both sides are read, so the master's value is converted to
// that type whatever its own.
bool CompareKeyFields(const TField &detailField, IDbResultSet &resultSet,
                      const TField &masterField) {
  const int column = detailField.FieldNo();
  if (column <= 0)
    return false;
  switch (detailField.DataType()) {
  case ftSmallint:
  case ftInteger:
  case ftAutoInc:
    return resultSet.GetInt(column) == masterField.AsInteger();
  case ftBoolean:
    return resultSet.GetBoolean(column) == masterField.AsBoolean();
  case ftFloat:
    return std::fabs(resultSet.GetFloat(column) - masterField.AsFloat()) < 0.00001;
  case ftCurrency:
    // Both amounts are brought to double first, so they are compared within a tolerance and not
    // for exact equality.
    return std::fabs(static_cast<double>(resultSet.GetBigDecimal(column)) -
                     masterField.AsCurrency().ToDouble()) < 0.00001;
  case ftDate:
    return resultSet.GetDate(column) == masterField.AsDateTime();
  case ftTime:
    return resultSet.GetTime(column) == masterField.AsDateTime();
  case ftDateTime:
    return resultSet.GetTimestamp(column) == masterField.AsDateTime();
  case ftWideString:
    return resultSet.GetUnicodeString(column) == masterField.AsVariant().AsUnicodeString();
  case ftLargeint:
    // The 64-bit reads are used only when the master is ftLargeint as well; any other master is
    // compared by its integer value.
    if (masterField.DataType() == ftLargeint)
      return resultSet.GetLong(column) == masterField.AsLargeInt();
    return resultSet.GetInt(column) == masterField.AsInteger();
  default:
    return resultSet.GetString(column) == masterField.AsString();
  }
}

// Keeps a reference to the field, which must therefore outlive the stream; the blob is shared and
// stays alive through the pointer.
TDbBlobStream::TDbBlobStream(TField &field, std::shared_ptr<IDbBlob> blob, TBlobStreamMode mode)
    : field_(field), blob_(std::move(blob)), mode_(mode) {
  // Plain write mode starts empty, so the old contents are replaced, not extended. A null or empty
  // blob also leaves the stream empty.
  if (mode_ != bmWrite && blob_ && !blob_->IsEmpty()) {
    const std::string bytes = blob_->GetString();
    Write(bytes.data(), static_cast<int64_t>(bytes.size()));
    // Writing left the position at the end, where a first read would return nothing.
    Seek(0, runtime::soBeginning);
  }
}

TDbBlobStream::~TDbBlobStream() {
  // A stream opened for reading changes neither the blob nor the dataset's state.
  if (mode_ == bmRead)
    return;
  // A destructor must not let an exception out, since that would end the program, so errors in
  // saving or in the notification are caught here.
  try {
    if (blob_) {
      // The caller's writes usually leave the position at the end; rewinding lets the blob take
      // the contents from the first byte. The memory stream base is still intact while this body
      // runs.
      Seek(0, runtime::soBeginning);
      // An empty stream clears the blob instead of storing a stream of length zero.
      if (Size() == 0)
        blob_->Clear();
      else
        blob_->SetStream(this);
    }
    // Comes after the blob is updated, so whoever reacts to the event reads the new contents. If
    // the update throws, no event is sent; a field without a dataset has nobody to tell.
    if (field_.DataSet())
      field_.DataSet()->DataEvent(deFieldChange, &field_);
  } catch (const std::exception &e) {
    ApplicationHandleException(this, e);
  }
}
} // namespace vekt::db::components
