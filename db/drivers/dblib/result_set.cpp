/*
 * Reads rows directly from the connection's DB-Library handle, one at a time and forward only.
 * Construction opens the set and records each column's native type; Next moves the library to a
 * row, and the getters read that row through Data. The numeric and date getters go through Read,
 * which copies or converts the value. Getters that convert then ask the connection to report what
 * the library collected. The resolver at the end fetches the generated key after a cached insert.
 */
#include "db/drivers/dblib/result_set.h"

#include "db/core/cached_result_set.h"
#include "db/core/messages.h"
#include "db/core/row_accessor.h"
#include "db/drivers/dblib/utils.h"
#include "platform/runtime/format.h"

#include <cmath>
#include <cstring>

namespace vekt::db::dblib {
using enum TDbLoggingCategory;

namespace {
constexpr int TextType = 35, CharType = 47, ImageType = 34, TinyIntType = 48, BitType = 50,
              SmallIntType = 52, IntType = 56, RealType = 59, FloatType = 62, DateTimeType = 61;
constexpr int32_t ConvertedTextSize = 4001;
// 24 * 60 * 60 seconds times 300 gives 25,920,000.
constexpr double TicksPerDay = 25920000.0; // three-hundredths of a second

// The text without its trailing blanks.
std::string WithoutTrailingBlanks(const uint8_t *data, int32_t length) {
  // Only blanks at the end go: "ab  " with length 4 becomes "ab", and a value of blanks alone
  // becomes an empty string.
  while (length > 0 && data[length - 1] == ' ')
    --length;
  return std::string(reinterpret_cast<const char *>(data), static_cast<size_t>(length));
}
} // namespace

// The handle is the connection's and is only borrowed here. The set describes whatever result is
// current on it, so the command must have been executed before construction.
TDbDBLibResultSet::TDbDBLibResultSet(std::shared_ptr<IDbStatement> statement,
                                     const std::string &sql)
    : TDbAbstractResultSet(statement, sql),
      connection_(std::dynamic_pointer_cast<IDbDBLibConnection>(statement->GetConnection())),
      plainDriver_(connection_->GetPlainDriver()), handle_(connection_->GetConnectionHandle()) {
  TDbDBLibResultSet::Open();
}

TDbDBLibResultSet::~TDbDBLibResultSet() {
  TDbDBLibResultSet::Close();
}

void TDbDBLibResultSet::Open() {
  if (plainDriver_->dbCmdRow(handle_) != 1)
    throw EDbSQLException(SCanNotRetrieveResultsetData);
  columnsInfo_.clear();
  const int count = plainDriver_->dbNumCols(handle_);
  // Columns are numbered from 1, so one extra entry lets the column number be the index. Three
  // columns take four entries, and entry 0 is unused.
  nativeTypes_.assign(static_cast<size_t>(count) + 1, 0);
  for (int i = 1; i <= count; ++i) {
    const int type = plainDriver_->dbColType(handle_, i);
    nativeTypes_[static_cast<size_t>(i)] = type;
    auto column = std::make_unique<TDbColumnInfo>();
    const char *name = plainDriver_->dbColName(handle_, i);
    column->ColumnLabel = column->ColumnName = name ? name : "";
    column->ColumnType = ConvertTDSTypeToSqlType(type);
    column->Currency = type == 60 || type == 110 || type == 122;
    column->Precision = plainDriver_->dbColLen(handle_, i);
    column->Scale = 0;
    // A tinyint holds 0 to 255, so it is the one type marked unsigned.
    column->Signed = type != TinyIntType;
    columnsInfo_.push_back(std::move(column));
  }
  TDbAbstractResultSet::Open();
}

// Forgets the handle without closing it, because the connection goes on using it.
void TDbDBLibResultSet::Close() {
  handle_ = nullptr;
  nativeTypes_.clear();
  TDbAbstractResultSet::Close();
}

bool TDbDBLibResultSet::Next() {
  if (closed_)
    return false;
  if (plainDriver_->GetProtocol() == "mssql" && plainDriver_->dbDead(handle_))
    return false;
  const int status = plainDriver_->dbNextRow(handle_);
  // dbnextrow returns -1 for a regular row and 0 for a failure. A failure raises through the
  // connection when something was collected, and otherwise ends the rows like the remaining codes.
  if (status == -1)
    return true;
  if (status == 0)
    connection_->CheckDBLibError(lcOther, "NEXT");
  return false; // no more rows, a full buffer, or a compute row
}

bool TDbDBLibResultSet::MoveAbsolute(int) {
  throw EDbSQLException(SUnsupportedOperation);
}

// Checks the column number, then returns the library's own pointer, valid only until the next row.
// It also sets lastWasNull_, so each read, IsNull included, replaces the answer of the one before.
const uint8_t *TDbDBLibResultSet::Data(int columnIndex, int32_t &length) {
  CheckClosed();
  if (columnIndex < 1 || columnIndex > static_cast<int>(columnsInfo_.size()))
    throw EDbSQLException(runtime::Format(SColumnIsNotAccessable, columnIndex));
  const uint8_t *data = plainDriver_->dbData(handle_, columnIndex);
  length = plainDriver_->dbDatLen(handle_, columnIndex);
  lastWasNull_ = data == nullptr;
  return data;
}

// Delivers the value as the requested type and returns false for NULL, leaving the buffer as it
// was.
bool TDbDBLibResultSet::Read(int columnIndex, int type, void *buffer, int32_t size,
                             const char *logWord) {
  int32_t length;
  const uint8_t *data = Data(columnIndex, length);
  if (data) {
    const int native = nativeTypes_[static_cast<size_t>(columnIndex)];
    // With equal types exactly size bytes are copied, so size must be that type's width. Otherwise
    // the library converts: GetInt on a smallint column has native 52 and type 56, and dbConvert
    // fills the 4 bytes.
    if (native == type)
      std::memcpy(buffer, data, static_cast<size_t>(size));
    else
      plainDriver_->dbConvert(handle_, native, data, length, type,
                              static_cast<uint8_t *>(buffer), size);
  }
  connection_->CheckDBLibError(lcOther, logWord);
  return data != nullptr;
}

bool TDbDBLibResultSet::IsNull(int columnIndex) {
  int32_t length;
  return Data(columnIndex, length) == nullptr;
}

std::string TDbDBLibResultSet::GetString(int columnIndex) {
  int32_t length;
  const uint8_t *data = Data(columnIndex, length);
  std::string text;
  if (data) {
    const int native = nativeTypes_[static_cast<size_t>(columnIndex)];
    // Character data loses its trailing blanks, while image data below keeps every byte, since a
    // trailing 0x20 there is content. Other types are first converted to characters.
    if (native == TextType || native == CharType) {
      text = WithoutTrailingBlanks(data, length);
    } else if (native == ImageType) {
      text.assign(reinterpret_cast<const char *>(data), static_cast<size_t>(length));
    } else {
      uint8_t converted[ConvertedTextSize];
      const int32_t size = plainDriver_->dbConvert(handle_, native, data, length, CharType,
                                                   converted, ConvertedTextSize);
      // A failed conversion returns -1, which the clamp turns into length 0. The text is then
      // empty and the check below reports the error.
      text = WithoutTrailingBlanks(converted, std::clamp(size, 0, ConvertedTextSize));
    }
  }
  connection_->CheckDBLibError(lcOther, "GETSTRING");
  return text;
}

bool TDbDBLibResultSet::GetBoolean(int columnIndex) {
  uint8_t value = 0;
  return Read(columnIndex, BitType, &value, 1, "GETBOOLEAN") && value != 0;
}

int8_t TDbDBLibResultSet::GetByte(int columnIndex) {
  uint8_t value = 0;
  return Read(columnIndex, TinyIntType, &value, 1, "GETBYTE") ? static_cast<int8_t>(value) : 0;
}

int16_t TDbDBLibResultSet::GetShort(int columnIndex) {
  int16_t value = 0;
  return Read(columnIndex, SmallIntType, &value, 2, "GETSHORT") ? value : 0;
}

int32_t TDbDBLibResultSet::GetInt(int columnIndex) {
  int32_t value = 0;
  return Read(columnIndex, IntType, &value, 4, "GETINT") ? value : 0;
}

int64_t TDbDBLibResultSet::GetLong(int columnIndex) {
  return GetInt(columnIndex);
}

float TDbDBLibResultSet::GetFloat(int columnIndex) {
  float value = 0;
  return Read(columnIndex, RealType, &value, 4, "GETFLOAT") ? value : 0;
}

double TDbDBLibResultSet::GetDouble(int columnIndex) {
  double value = 0;
  return Read(columnIndex, FloatType, &value, 8, "GETDOUBLE") ? value : 0;
}

Extended TDbDBLibResultSet::GetBigDecimal(int columnIndex) {
  return GetDouble(columnIndex);
}

TByteDynArray TDbDBLibResultSet::GetBytes(int columnIndex) {
  int32_t length;
  const uint8_t *data = Data(columnIndex, length);
  connection_->CheckDBLibError(lcOther, "GETBYTES");
  // A negative length would become a huge size_t, so it counts as 0.
  TByteDynArray bytes(static_cast<size_t>(std::max(length, 0)));
  if (data)
    std::memcpy(bytes.data(), data, bytes.size());
  return bytes;
}

runtime::TDateTime TDbDBLibResultSet::GetTimestamp(int columnIndex) {
  // The day count from 1900-01-01, then three-hundredths of a second.
  uint8_t value[8] = {};
  if (!Read(columnIndex, DateTimeType, value, 8, "GETTIMESTAMP"))
    return runtime::TDateTime();
  int32_t days;
  uint32_t ticks;
  std::memcpy(&days, value, 4);
  std::memcpy(&ticks, value + 4, 4);
  // TDateTime counts from 1899-12-30, which makes 1900-01-01 day 2. For days = 1 and ticks =
  // 12,960,000 the sum is 1 + 2 + 0.5 = 3.5, noon on 1900-01-02; GetDate keeps the 3 and GetTime
  // the 0.5.
  return runtime::TDateTime(days + 2 + ticks / TicksPerDay);
}

runtime::TDateTime TDbDBLibResultSet::GetDate(int columnIndex) {
  return runtime::TDateTime(std::trunc(GetTimestamp(columnIndex).Value()));
}

runtime::TDateTime TDbDBLibResultSet::GetTime(int columnIndex) {
  const double stamp = GetTimestamp(columnIndex).Value();
  return runtime::TDateTime(stamp - std::trunc(stamp));
}

std::shared_ptr<IDbBlob> TDbDBLibResultSet::GetBlob(int columnIndex) {
  CheckBlobColumn(columnIndex);
  int32_t length;
  const uint8_t *data = Data(columnIndex, length);
  // A NULL column gives a blob object built without data, not a null pointer.
  if (!data)
    return std::make_shared<TDbAbstractBlob>();
  return std::make_shared<TDbAbstractBlob>(data, length);
}

void TDbDBLibCachedResolver::PostUpdates(const std::shared_ptr<IDbCachedResultSet> &sender,
                                         TDbRowUpdateType updateType,
                                         TDbRowAccessor &oldRowAccessor,
                                         TDbRowAccessor &newRowAccessor) {
  // The row is posted first, because the identity query below must follow the insert it asks
  // about.
  TDbGenericCachedResolver::PostUpdates(sender, updateType, oldRowAccessor, newRowAccessor);
  // -1 means not yet searched and 0 means no such column, so the metadata is scanned only once per
  // resolver.
  if (autoColumnIndex_ == -1) {
    autoColumnIndex_ = 0;
    for (int i = 1; i <= metadata_->GetColumnCount(); ++i)
      if (metadata_->IsAutoIncrement(i)) {
        autoColumnIndex_ = i;
        break;
      }
  }
  // A key is fetched only for an insert whose auto-increment column was left null; a value
  // supplied by the caller stays.
  if (updateType != TDbRowUpdateType::utInserted || autoColumnIndex_ <= 0 ||
      !oldRowAccessor.IsNull(autoColumnIndex_))
    return;
  ReadGeneratedKey("SELECT @@IDENTITY", autoColumnIndex_, newRowAccessor);
}
} // namespace vekt::db::dblib
