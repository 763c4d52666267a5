/*
 * Adapts ADO's cursor and variants to the result set interface of the database layer. Open has to
 * run before anything else and the constructor calls it; it fills the column descriptions and
 * columnCount_, which later bounds the column numbers. A getter reaches its value through
 * CheckNull, which records the null state, and then FieldValue, which fetches the variant to
 * convert. firstRowPending_ ties Open to the moves, since a fresh recordset already stands on its
 * first row. Close drops the recordset, after which Next and GetRow report no row.
 */
#include "db/drivers/ado/result_set.h"

#include "db/core/driver_manager.h"
#include "db/core/messages.h"
#include "db/core/utilities.h"
#include "db/drivers/ado/utils.h"
#include "platform/runtime/format.h"

#include <string>

namespace vekt::db::ado {
using enum TDbSQLType;

TDbAdoResultSet::TDbAdoResultSet(std::shared_ptr<IDbStatement> statement,
                                 std::shared_ptr<Recordset15> recordset, const std::string &sql)
    : TDbAbstractResultSet(std::move(statement), sql), recordset_(std::move(recordset)) {
  // The virtual call resolves to this class's Open while the constructor runs. recordset_ is
  // already set by the initializer list, which Open needs.
  Open();
}

TDbAdoResultSet::~TDbAdoResultSet() {
  // Qualified because virtual dispatch in a destructor stops at this class anyway.
  TDbAdoResultSet::Close();
}

// Whether field 0 has the property at all: ADO's providers differ in it.
static bool HasProperty(const Properties &properties, const char *name) {
  for (int i = 0; i < properties.Get_Count(); ++i)
    if (properties.Get_Item(i).Get_Name() == name)
      return true;
  return false;
}

// Codes that are not listed count as unsigned, including those of types that are no numbers.
static bool IsSignedAdoType(int adoType) {
  switch (adoType) {
  case 2:
  case 3:
  case 4:
  case 5:
  case 6:
  case 14:
  case 16:
  case 20:
  case 131:
    return true;
  default:
    return false;
  }
}

void TDbAdoResultSet::Open() {
  if (!recordset_ || recordset_->Get_State() == adStateClosed)
    throw EDbSQLException(SCanNotRetrieveResultsetData);
  std::vector<TAdoColumnInfo> records = recordset_->GetColumnInfo();
  // Open may run again on the same object, so descriptions of an earlier run are dropped first.
  columnsInfo_.clear();
  Fields &fields = recordset_->Get_Fields();
  columnCount_ = fields.Get_Count();
  const bool hasAutoIncrement =
      columnCount_ > 0 && HasProperty(fields.Get_Item(0).Get_Properties(), "ISAUTOINCREMENT");
  // The bookmark column has no field: the records after it match the fields.
  size_t first = !records.empty() && records[0].Ordinal == 0 ? 1 : 0;
  for (int i = 0; i < columnCount_; ++i) {
    Field &field = fields.Get_Item(i);
    const size_t record = first + static_cast<size_t>(i);
    // Records beyond the bookmark pair up by position: with ordinals 0, 1, 2 and two fields, field
    // 0 takes records[1]. A field without a record gets flags 0 and so counts as read-only and
    // searchable.
    const uint32_t flags = record < records.size() ? records[record].Flags : 0;
    auto column = std::make_unique<TDbColumnInfo>();
    column->ColumnLabel = field.Get_Name();
    column->ColumnName = field.Get_Name();
    const int adoType = field.Get_Type();
    column->ColumnType = AdoTypeToSqlType(static_cast<int16_t>(adoType));
    // A negative defined size is taken as 0.
    const int size = field.Get_DefinedSize() < 0 ? 0 : field.Get_DefinedSize();
    column->ColumnDisplaySize = size;
    column->Precision = size;
    column->Currency = adoType == 6;
    column->AutoIncrement =
        hasAutoIncrement && field.Get_Properties().Get_Item("ISAUTOINCREMENT").Get_Value().AsBoolean();
    column->Signed = IsSignedAdoType(adoType);
    const bool mayWrite = (flags & (DBCOLUMNFLAGS_WRITE | DBCOLUMNFLAGS_WRITEUNKNOWN)) != 0;
    const bool hasBaseColumn =
        HasProperty(field.Get_Properties(), "BASECOLUMNNAME") &&
        !field.Get_Properties().Get_Item("BASECOLUMNNAME").Get_Value().IsNull();
    // Writable and ReadOnly are not opposites: a column that may be written but names no base
    // column, such as a computed one, is neither. An auto-increment column is ReadOnly whatever
    // its flags say.
    column->Writable = mayWrite && hasBaseColumn && !column->AutoIncrement;
    column->ReadOnly = !(mayWrite && !column->AutoIncrement);
    column->Searchable = (flags & DBCOLUMNFLAGS_ISLONG) == 0;
    // Long text is declared as a stream type; long columns of other types keep the type they have.
    if (flags & DBCOLUMNFLAGS_ISLONG) {
      if (column->ColumnType == stString)
        column->ColumnType = stAsciiStream;
      else if (column->ColumnType == stUnicodeString)
        column->ColumnType = stUnicodeStream;
    }
    columnsInfo_.push_back(std::move(column));
  }
  // Tells Next not to step off the row the recordset already stands on.
  firstRowPending_ = true;
  TDbAbstractResultSet::Open();
}

bool TDbAdoResultSet::Next() {
  if (!recordset_ || closed_)
    return false;
  // Both ends at once mean an empty recordset, where there is no row to move to.
  if (recordset_->Get_BOF() && recordset_->Get_EOF())
    return false;
  // With three rows, the first call stays on row 1, the second and third move on, and the fourth
  // reaches the end and returns false. Later calls find EOF and no longer move, since ADO raises
  // an error on a move past it.
  if (recordset_->Get_BOF())
    recordset_->MoveFirst();
  else if (!recordset_->Get_EOF() && !firstRowPending_)
    recordset_->MoveNext();
  firstRowPending_ = false;
  return !recordset_->Get_EOF();
}

int TDbAdoResultSet::GetRow() const {
  if (!recordset_ || closed_ || recordset_->Get_EOF() || recordset_->Get_BOF())
    return -1;
  return recordset_->Get_AbsolutePosition();
}

bool TDbAdoResultSet::MoveAbsolute(int row) {
  CheckClosed();
  if (recordset_->Get_EOF() || recordset_->Get_BOF())
    recordset_->MoveFirst();
  // Row 1 is an offset of 0 from the first bookmark, so row 3 moves by 2.
  if (row >= 1)
    recordset_->Move(row - 1, adBookmarkFirst);
  else
    recordset_->Move(-row - 1, adBookmarkLast);
  // The cursor now stands where the caller asked, so a following Next has to step on from there
  // instead of staying.
  firstRowPending_ = false;
  return !recordset_->Get_EOF() && !recordset_->Get_BOF();
}

void TDbAdoResultSet::Close() {
  recordset_.reset();
  TDbAbstractResultSet::Close();
}

const TAdoVariant &TDbAdoResultSet::FieldValue(int columnIndex) {
  CheckClosed();
  // Callers count columns from 1 and ADO's fields from 0: column 1 reads item 0, and columnCount_
  // is the last number accepted.
  if (columnIndex < 1 || columnIndex > columnCount_)
    throw EDbSQLException(runtime::Format(SColumnIsNotAccessable, columnIndex));
  return recordset_->Get_Fields().Get_Item(columnIndex - 1).Get_Value();
}

bool TDbAdoResultSet::CheckNull(int columnIndex) {
  const TAdoVariant &value = FieldValue(columnIndex);
  // Getters come through here before they convert, so WasNull speaks of the column read last. An
  // Empty variant counts as null too.
  lastWasNull_ = value.IsNull() || value.IsEmpty();
  return lastWasNull_;
}

bool TDbAdoResultSet::IsNull(int columnIndex) {
  return CheckNull(columnIndex);
}

// Only the space character is cut: "ab  " becomes "ab", a text of spaces becomes empty, and
// trailing tabs or line ends stay.
template <class Text> static Text WithoutTrailingBlanks(Text text) {
  size_t end = text.size();
  while (end > 0 && text[end - 1] == ' ')
    --end;
  text.resize(end);
  return text;
}

std::string TDbAdoResultSet::GetString(int columnIndex) {
  if (CheckNull(columnIndex))
    return "";
  return WithoutTrailingBlanks(FieldValue(columnIndex).AsString());
}

std::u16string TDbAdoResultSet::GetUnicodeString(int columnIndex) {
  if (CheckNull(columnIndex))
    return u"";
  return WithoutTrailingBlanks(FieldValue(columnIndex).AsWideString());
}

bool TDbAdoResultSet::GetBoolean(int columnIndex) {
  if (CheckNull(columnIndex))
    return false;
  try {
    return FieldValue(columnIndex).AsBoolean();
  } catch (const runtime::EVariantError &) {
    return false;
  }
}

int8_t TDbAdoResultSet::GetByte(int columnIndex) {
  // Narrows what GetInt returns, so nulls and values that do not convert are 0 here as well.
  return static_cast<int8_t>(GetInt(columnIndex));
}

int16_t TDbAdoResultSet::GetShort(int columnIndex) {
  return static_cast<int16_t>(GetInt(columnIndex));
}

int32_t TDbAdoResultSet::GetInt(int columnIndex) {
  if (CheckNull(columnIndex))
    return 0;
  try {
    return FieldValue(columnIndex).AsInteger();
  } catch (const runtime::EVariantError &) {
    return 0;
  }
}

int64_t TDbAdoResultSet::GetLong(int columnIndex) {
  if (CheckNull(columnIndex))
    return 0;
  try {
    return FieldValue(columnIndex).AsInt64();
  } catch (const runtime::EVariantError &) {
    return 0;
  }
}

// Shared by the floating-point getters, and by DateTimeValue for values that are not dates.
double TDbAdoResultSet::FloatValue(int columnIndex) {
  if (CheckNull(columnIndex))
    return 0;
  try {
    return FieldValue(columnIndex).AsDouble();
  } catch (const runtime::Exception &) { // a variant's error, or a decimal's digits
    return 0;
  }
}

float TDbAdoResultSet::GetFloat(int columnIndex) {
  return static_cast<float>(FloatValue(columnIndex));
}

double TDbAdoResultSet::GetDouble(int columnIndex) {
  return FloatValue(columnIndex);
}

// The way through text avoids FloatValue's double, which would turn 18446744073709551615 into
// 18446744073709551616.
Extended TDbAdoResultSet::GetBigDecimal(int columnIndex) {
  // Every unsigned 64-bit value is whole in an Extended, not in a double.
  if (!CheckNull(columnIndex) && FieldValue(columnIndex).Kind() == vtUI8)
    return static_cast<Extended>(std::stoull(FieldValue(columnIndex).AsString()));
  return FloatValue(columnIndex);
}

TByteDynArray TDbAdoResultSet::GetBytes(int columnIndex) {
  if (CheckNull(columnIndex))
    return {};
  const std::string bytes = FieldValue(columnIndex).AsBytes();
  // Copied by range, so zero bytes inside the value are kept.
  return TByteDynArray(bytes.begin(), bytes.end());
}

// A date's microseconds past its second are kept exact beside the getters'
// whole seconds: a double's days carry them only until 2079.
runtime::TDateTime TDbAdoResultSet::DateTimeValue(int columnIndex) {
  // The mask drops the flag bits above the variant's base type before the comparison. A null goes
  // on to FloatValue and comes out as 0.
  if (CheckNull(columnIndex) || (FieldValue(columnIndex).Kind() & 0x0FFF) != vtDate)
    return runtime::TDateTime(FloatValue(columnIndex));
  TDbDayTime moment = FieldValue(columnIndex).AsMoment();
  // A Time of 5250000 microseconds is cut to 5000000; GetMicroseconds returns the 250000 taken off
  // here.
  moment.Time -= moment.Time % kMicrosecondsPerSecond;
  return JoinDateTime(moment, kMicrosecondsPerSecond);
}

runtime::TDateTime TDbAdoResultSet::GetDate(int columnIndex) {
  return DateTimeValue(columnIndex);
}

runtime::TDateTime TDbAdoResultSet::GetTime(int columnIndex) {
  return DateTimeValue(columnIndex);
}

runtime::TDateTime TDbAdoResultSet::GetTimestamp(int columnIndex) {
  return DateTimeValue(columnIndex);
}

int32_t TDbAdoResultSet::GetMicroseconds(int columnIndex) {
  // Uses the same test as DateTimeValue: a value read there as a plain number has no separate
  // microseconds.
  if (CheckNull(columnIndex) || (FieldValue(columnIndex).Kind() & 0x0FFF) != vtDate)
    return 0;
  return static_cast<int32_t>(FieldValue(columnIndex).AsMoment().Time % kMicrosecondsPerSecond);
}

std::shared_ptr<IDbBlob> TDbAdoResultSet::GetBlob(int columnIndex) {
  if (CheckNull(columnIndex))
    return nullptr;
  const TAdoVariant &value = FieldValue(columnIndex);
  // A null pointer can mean a null column or a value of another kind, such as an integer; WasNull
  // is true only for the first.
  if (value.Kind() != vtBstr && value.Kind() != vtString && !value.IsByteArray())
    return nullptr;
  const std::string bytes = value.AsBytes();
  return std::make_shared<TDbAbstractBlob>(bytes.data(), static_cast<int>(bytes.size()));
}
} // namespace vekt::db::ado
