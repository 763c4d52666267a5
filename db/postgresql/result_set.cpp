/*
 * Turns a finished libpq result into a result set and reads large objects through blobs. Open
 * takes the column descriptions and row count from the PGresult; MoveAbsolute then sets the
 * current row, and the getters pass through Cell, which picks the text of one value and notes
 * whether it was null. Values are parsed from the server's text on each call, with special paths
 * for bytea, money and dates. The result set owns the PGresult and frees it in Close, but only
 * borrows the connection. Blobs made from an oid fetch their bytes on first use, over that same
 * connection.
 */
#include "db/postgresql/result_set.h"

#include "db/core/messages.h"
#include "db/core/mysql_utils.h"
#include "db/postgresql/types.h"
#include "platform/runtime/format.h"
#include "platform/runtime/numbers.h"
#include "platform/runtime/text.h"

#include <cmath>

namespace vekt::db::postgresql {
using enum TDbSQLType;

constexpr int kLoReadMode = 0x40000;
constexpr int kLoWriteMode = 0x20000;
// The read and write bits together: 0x40000 + 0x20000.
constexpr int kLoReadWriteMode = 0x60000;
// Bytes moved by one lo_read or lo_write call, and the size of the stack buffer in ReadBlob.
constexpr int kLoPiece = 1024;
constexpr Oid kMoneyOid = 790;
constexpr Oid kBpcharOid = 1042;
constexpr Oid kVarcharOid = 1043;

// "yyyy-mm-dd..." by its dashes, as the server writes dates and timestamps.
static bool StartsWithIsoDate(std::string_view text) {
  // The length test comes first, so that indexes 4 and 7 exist. "2024-05-06 10:20:30" passes,
  // "20240506102030" does not.
  return text.size() >= 10 && text[4] == '-' && text[7] == '-';
}

// "hh:mm:ss" anywhere in the text.
static bool HoldsIsoTime(std::string_view text) {
  // Written as i + 8 <= size because size() - 8 would wrap round for texts under eight characters.
  // In "2024-05-06 10:20:30" the match comes at i = 11, with colons at 13 and 16.
  for (size_t i = 0; i + 8 <= text.size(); ++i)
    if (text[i + 2] == ':' && text[i + 5] == ':')
      return true;
  return false;
}

// The texts of dates a TDateTime does not hold: the infinities, years
// before Christ ("0044-03-15 BC") and years of five digits ("10000-01-01").
static bool OutsideTheYearsHeld(std::string_view text) {
  if (text == "infinity" || text == "-infinity" || text.ends_with(" BC"))
    return true;
  size_t digits = 0;
  while (digits < text.size() && runtime::IsDigit(text[digits]))
    ++digits;
  // The dash after the digits is what makes them a year: "10000-01-01" has five digits and a dash,
  // while the compact "20240506102030" has fourteen and none, so it is let through.
  return digits > 4 && digits < text.size() && text[digits] == '-';
}

std::string DecodeBytea(const std::string &text) {
  // PostgreSQL 9.0 and later send hex; the escape form never begins with
  // "\x", since a backslash byte is sent doubled there.
  if (text.size() >= 2 && text[0] == '\\' && text[1] == 'x') {
    std::string bytes;
    // Two digits make one byte: "\x4142" gives 4 * 16 + 1 = 65 and 4 * 16 + 2 = 66, that is "AB".
    // The bound i + 1 keeps the second digit inside the text, and a bare "\x" gives no bytes.
    for (size_t i = 2; i + 1 < text.size(); i += 2) {
      const int high = runtime::HexDigitValue(text[i]);
      const int low = runtime::HexDigitValue(text[i + 1]);
      if (high < 0 || low < 0)
        break;
      bytes += static_cast<char>(high * 16 + low);
    }
    return bytes;
  }
  return UnescapeSqlText(text);
}

// A blob made from an oid starts with no data and gets it in ReadBlob. The connection is borrowed,
// so it must still be open when that happens.
TDbPostgreSQLBlob::TDbPostgreSQLBlob(std::shared_ptr<IDbPostgreSQLPlainDriver> plainDriver,
                                     const void *data, int size, PGconn *handle, Oid blobOid)
    : TDbAbstractBlob(data, size), plainDriver_(std::move(plainDriver)), handle_(handle),
      blobOid_(blobOid) {}

bool TDbPostgreSQLBlob::IsEmpty() const {
  // Reading fills the blob's own data, hence the const_cast in a const method. Without it an
  // object not fetched yet would look empty.
  const_cast<TDbPostgreSQLBlob *>(this)->ReadBlob();
  return TDbAbstractBlob::IsEmpty();
}

std::unique_ptr<runtime::TStream> TDbPostgreSQLBlob::GetStream() const {
  const_cast<TDbPostgreSQLBlob *>(this)->ReadBlob();
  return TDbAbstractBlob::GetStream();
}

std::shared_ptr<IDbBlob> TDbPostgreSQLBlob::Clone() const {
  // The clone names the same large object over the same connection; no second object is made on
  // the server.
  return std::make_shared<TDbPostgreSQLBlob>(plainDriver_, data_.data(), size_, handle_, blobOid_);
}

void TDbPostgreSQLBlob::ReadBlob() {
  // Bytes already set or fetched must not be overwritten by the stored object, and oid 0 means
  // there is no object to open.
  if (updated_ || blobOid_ < 1)
    return;
  // The server ties the descriptor to the current transaction, so opening, reading and closing
  // belong in the same one.
  const int descriptor = plainDriver_->lo_open(handle_, blobOid_, kLoReadMode);
  CheckPostgreSQLError(nullptr, *plainDriver_, handle_, TDbLoggingCategory::lcOther,
                       "Read Large Object");
  if (descriptor < 0) {
    SetStream(nullptr);
    return;
  }
  runtime::TMemoryStream stream;
  char buffer[kLoPiece];
  int read;
  do {
    read = plainDriver_->lo_read(handle_, descriptor, buffer, kLoPiece);
    if (read > 0)
      stream.WriteBuffer(buffer, read);
  } while (read == kLoPiece);
  plainDriver_->lo_close(handle_, descriptor);
  SetStream(&stream); // marks the blob updated: the object is read once
}

void TDbPostgreSQLBlob::WriteBlob() {
  // Asks the base class on purpose: this class's own IsEmpty would first fetch the object from the
  // server. Empty data is stored as oid 0, with no object created.
  if (TDbAbstractBlob::IsEmpty()) {
    blobOid_ = 0;
    return;
  }
  const auto check = [&](const char *what) {
    CheckPostgreSQLError(nullptr, *plainDriver_, handle_, TDbLoggingCategory::lcOther, what);
  };
  // An oid already present is written to again, so references to it stay valid; only a blob
  // without one gets a new object.
  if (blobOid_ == 0) {
    blobOid_ = plainDriver_->lo_creat(handle_, kLoReadWriteMode);
    check("Create Large Object");
  }
  const int descriptor = plainDriver_->lo_open(handle_, blobOid_, kLoWriteMode);
  check("Open Large Object");
  // For 2500 bytes the offsets are 0, 1024 and 2048, and the last piece is min(1024, 452) = 452
  // bytes. Each piece is checked before the next is sent.
  for (int offset = 0; offset < size_; offset += kLoPiece) {
    plainDriver_->lo_write(handle_, descriptor, data_.data() + offset,
                           static_cast<size_t>(std::min(kLoPiece, size_ - offset)));
    check("Write Large Object");
  }
  plainDriver_->lo_close(handle_, descriptor);
  check("Close Large Object");
}

TDbPostgreSQLResultSet::TDbPostgreSQLResultSet(
    std::shared_ptr<IDbPostgreSQLPlainDriver> plainDriver, std::shared_ptr<IDbStatement> statement,
    const std::string &sql, PGconn *handle, PGresult *result)
    : TDbAbstractResultSet(std::move(statement), sql), plainDriver_(std::move(plainDriver)),
      handle_(handle), queryHandle_(result) {
  resultSetConcurrency_ = rcReadOnly;
  // Open reads queryHandle_ and the concurrency, so both are set before it.
  Open();
}

TDbPostgreSQLResultSet::~TDbPostgreSQLResultSet() {
  // Named with its class because virtual dispatch in a destructor goes no further down than this
  // class anyway.
  TDbPostgreSQLResultSet::Close();
}

bool TDbPostgreSQLResultSet::OidAsBlob() const {
  const std::shared_ptr<IDbStatement> statement = GetStatement();
  auto connection =
      statement ? std::dynamic_pointer_cast<IDbPostgreSQLConnection>(statement->GetConnection())
                : nullptr;
  // False as well when there is no statement or its connection is of another kind.
  return connection && connection->IsOidAsBlob();
}

int TDbPostgreSQLResultSet::SessionCharacterBytes() const {
  // Null with a library that has no PQparameterStatus; it is then handed to MaxCharacterBytes as
  // it is.
  const char *encoding = plainDriver_->PQparameterStatus(handle_, "client_encoding");
  // A client in SQL_ASCII gets the server's bytes unconverted.
  if (encoding && std::string_view(encoding) == "SQL_ASCII")
    encoding = plainDriver_->PQparameterStatus(handle_, "server_encoding");
  return MaxCharacterBytes(encoding);
}

void TDbPostgreSQLResultSet::Open() {
  if (resultSetConcurrency_ == rcUpdatable)
    throw EDbSQLException(SLiveQueryIsNotSupported);
  if (!queryHandle_)
    throw EDbSQLException(SCanNotRetrieveResultsetData);
  auto connection =
      std::dynamic_pointer_cast<IDbPostgreSQLConnection>(GetStatement()->GetConnection());
  // Set before the columns are described, since the search for the longest value runs over this
  // many rows.
  lastRowNo_ = plainDriver_->PQntuples(queryHandle_);
  columnsInfo_.clear();
  columnOids_.clear();
  // varchar(n) and char(n) count characters; a buffer counts bytes.
  const int characterBytes = SessionCharacterBytes();
  for (int i = 0; i < plainDriver_->PQnfields(queryHandle_); ++i) {
    auto column = std::make_unique<TDbColumnInfo>();
    column->ColumnLabel = plainDriver_->PQfname(queryHandle_, i);
    column->Nullable = 1;
    const Oid type = plainDriver_->PQftype(queryHandle_, i);
    columnOids_.push_back(type);
    // A precision set in this chain is not 0, so the derivation from modifier and size further
    // down leaves it alone.
    if (type == kByteaOid && connection->IsOidAsBlob())
      column->Precision = 256;
    else if (type == 19 || type == 1186)
      column->Precision = 32;
    else if (type == 24)
      column->Precision = 10;
    else if (type == kMoneyOid)
      column->Currency = true;
    column->ColumnType = PostgreSQLTypeOidToSQLType(*connection, type);
    if (column->ColumnType == stUnknown) {
      // json, xml, uuid, arrays, timetz...: their text, unsized.
      column->ColumnType = stString;
      column->ReadOnly = true;
    } else if (column->Precision == 0) {
      // varchar(20) has modifier 24 and size -1, so max(20, -1, 0) = 20; with four bytes to a
      // character the next step makes it 80. A text column has -1 for both, so max(-5, -1, 0) = 0,
      // which marks it as unsized.
      column->Precision = std::max(
          {plainDriver_->PQfmod(queryHandle_, i) - 4, plainDriver_->PQfsize(queryHandle_, i), 0});
      if (type == kBpcharOid || type == kVarcharOid)
        column->Precision *= characterBytes;
    }
    // varchar(n) and char(n) are bounded by their size; the other texts
    // (unsized, json, name, interval...) are as wide as their longest value,
    // and unsized ones take 255 bytes at least, so that the row buffers of
    // cached result sets and datasets cut nothing.
    const bool sizedByType = (type == kBpcharOid || type == kVarcharOid) && column->Precision > 0 &&
                             column->ColumnLabel != "expr";
    if (column->ColumnType == stString && !sizedByType) {
      // The start value is the least width: an unsized column whose longest value has 40 bytes
      // gets 255, one with 3000 gets 3000. A column that already has a precision, such as 32,
      // starts at 0 and only grows if a value is longer.
      int longest = column->Precision == 0 || column->ColumnLabel == "expr" ? 255 : 0;
      for (int row = 0; row < lastRowNo_; ++row)
        longest = std::max(longest, plainDriver_->PQgetlength(queryHandle_, row, i));
      column->Precision = std::max(column->Precision, longest);
    }
    columnsInfo_.push_back(std::move(column));
  }
  TDbAbstractResultSet::Open();
}

void TDbPostgreSQLResultSet::Close() {
  // Frees the memory that the views from Cell and GetStringView point into, so none may be used
  // after this. Setting the pointer to null makes a second Close, such as the destructor's,
  // harmless.
  if (queryHandle_)
    plainDriver_->PQclear(queryHandle_);
  queryHandle_ = nullptr;
  // Only forgotten, not finished: the connection belongs to others, and blobs handed out earlier
  // keep their own copy of the pointer.
  handle_ = nullptr;
  TDbAbstractResultSet::Close();
}

void TDbPostgreSQLResultSet::CheckRow() const {
  // Row 0 and row lastRowNo_ + 1 are legal cursor positions before and after the data, but have no
  // values to read.
  if (closed_ || rowNo_ < 1 || rowNo_ > lastRowNo_)
    throw EDbSQLException(SRowDataIsNotAvailable);
}

bool TDbPostgreSQLResultSet::IsNull(int columnIndex) {
  CheckRow();
  // Rows and columns count from 1 in this class and from 0 in libpq. Unlike Cell, this leaves
  // lastWasNull_ untouched.
  return plainDriver_->PQgetisnull(queryHandle_, rowNo_ - 1, columnIndex - 1) != 0;
}

std::string_view TDbPostgreSQLResultSet::Cell(int columnIndex) {
  CheckRow();
  const int row = rowNo_ - 1, column = columnIndex - 1;
  // Built with the length from libpq and without a copy: the view points into the PGresult.
  std::string_view text(plainDriver_->PQgetvalue(queryHandle_, row, column),
                        static_cast<size_t>(plainDriver_->PQgetlength(queryHandle_, row, column)));
  // Only an empty text can stand for a null.
  lastWasNull_ = text.empty() && plainDriver_->PQgetisnull(queryHandle_, row, column) != 0;
  if (columnOids_[static_cast<size_t>(columnIndex - 1)] == kBpcharOid) // pads with blanks
    text = text.substr(0, text.find_last_not_of(' ') + 1);
  return text;
}

std::string TDbPostgreSQLResultSet::GetString(int columnIndex) {
  return std::string(GetStringView(columnIndex));
}

std::string_view TDbPostgreSQLResultSet::GetStringView(int columnIndex) {
  CheckColumnConversion(columnIndex, stString);
  const std::string_view text = Cell(columnIndex);
  if (columnOids_[static_cast<size_t>(columnIndex - 1)] != kByteaOid)
    return text;
  // The decoded bytes need a home for the returned view. The next bytea value read replaces them,
  // so such a view is good only until then.
  temporaryBuffer_ = DecodeBytea(std::string(text));
  return temporaryBuffer_;
}

bool TDbPostgreSQLResultSet::GetBoolean(int columnIndex) {
  CheckColumnConversion(columnIndex, stBoolean);
  const std::string text = runtime::UpperCase(Cell(columnIndex));
  // The server writes booleans as "t" and "f". Number texts other than zero count as true too, and
  // a null, being an empty text, gives false.
  return text == "Y" || text == "YES" || text == "T" || text == "TRUE" ||
         runtime::StrToIntDef(text, 0) != 0;
}

int8_t TDbPostgreSQLResultSet::GetByte(int columnIndex) {
  CheckColumnConversion(columnIndex, stByte);
  return static_cast<int8_t>(runtime::StrToIntDef(Cell(columnIndex), 0));
}

int16_t TDbPostgreSQLResultSet::GetShort(int columnIndex) {
  CheckColumnConversion(columnIndex, stShort);
  return static_cast<int16_t>(runtime::StrToIntDef(Cell(columnIndex), 0));
}

int32_t TDbPostgreSQLResultSet::GetInt(int columnIndex) {
  CheckColumnConversion(columnIndex, stInteger);
  return runtime::StrToIntDef(Cell(columnIndex), 0);
}

int64_t TDbPostgreSQLResultSet::GetLong(int columnIndex) {
  CheckColumnConversion(columnIndex, stLong);
  return runtime::StrToInt64Def(Cell(columnIndex), 0);
}

Extended TDbPostgreSQLResultSet::ReadNumber(int columnIndex) {
  const std::string_view text = Cell(columnIndex);
  // A null money value has an empty text and takes the plain path with its default of 0; sent to
  // the money reader it could end in the exception meant for unreadable amounts.
  if (columnOids_[static_cast<size_t>(columnIndex - 1)] != kMoneyOid || lastWasNull_)
    return SqlTextToFloatDef(text, 0);
  Extended value = 0;
  if (!TryMoneyTextToFloat(text, value))
    throw EDbSQLException(runtime::Format(SMoneyNotReadable, columnIndex, std::string(text)));
  return value;
}

float TDbPostgreSQLResultSet::GetFloat(int columnIndex) {
  CheckColumnConversion(columnIndex, stFloat);
  return static_cast<float>(ReadNumber(columnIndex));
}

double TDbPostgreSQLResultSet::GetDouble(int columnIndex) {
  CheckColumnConversion(columnIndex, stDouble);
  return static_cast<double>(ReadNumber(columnIndex));
}

Extended TDbPostgreSQLResultSet::GetBigDecimal(int columnIndex) {
  CheckColumnConversion(columnIndex, stBigDecimal);
  return ReadNumber(columnIndex);
}

TByteDynArray TDbPostgreSQLResultSet::GetBytes(int columnIndex) {
  CheckColumnConversion(columnIndex, stBytes);
  // Goes through GetStringView so that bytea arrives decoded, not as the server's hex or escape
  // text.
  return StringToBytes(GetStringView(columnIndex));
}

runtime::TDateTime TDbPostgreSQLResultSet::ReadDateTime(int columnIndex,
                                                        bool (*iso)(std::string_view)) {
  const std::string_view text = Cell(columnIndex);
  // Tested before either parser sees the text, so a date that TDateTime cannot hold is reported
  // with its column, type and text.
  if (OutsideTheYearsHeld(text))
    throw EDbSQLException(
        runtime::Format(SDateOutsideYears, columnIndex,
                        SQLTypeName(columnsInfo_[static_cast<size_t>(columnIndex - 1)]->ColumnType),
                        std::string(text)));
  // The caller's test picks the parser: GetDate asks for a date in front, GetTime for a time
  // anywhere, GetTimestamp for either.
  return iso(text) ? SqlTextToDateTime(text) : CompactTimestampToDateTime(std::string(text));
}

runtime::TDateTime TDbPostgreSQLResultSet::GetDate(int columnIndex) {
  CheckColumnConversion(columnIndex, stDate);
  // The whole part of a TDateTime is the day and the fraction the time, so trunc leaves midnight
  // of that day.
  return runtime::TDateTime(std::trunc(ReadDateTime(columnIndex, StartsWithIsoDate).Value()));
}

runtime::TDateTime TDbPostgreSQLResultSet::GetTime(int columnIndex) {
  CheckColumnConversion(columnIndex, stTime);
  return runtime::TDateTime(TimeOfDayPart(ReadDateTime(columnIndex, HoldsIsoTime).Value()));
}

// A time column's text ("23:59:59.999999", "10:20:30-03") is a moment of
// the first day, as GetTime reads it; only a date-less text of other digits
// is the compact form.
static bool StartsWithIsoDateOrTime(std::string_view text) {
  return StartsWithIsoDate(text) || HoldsIsoTime(text);
}

runtime::TDateTime TDbPostgreSQLResultSet::GetTimestamp(int columnIndex) {
  CheckColumnConversion(columnIndex, stTimestamp);
  return ReadDateTime(columnIndex, StartsWithIsoDateOrTime);
}

int32_t TDbPostgreSQLResultSet::GetMicroseconds(int columnIndex) {
  CheckColumnConversion(columnIndex, stTimestamp);
  // Works on the text itself and skips the check of years made in ReadDateTime.
  return SqlTextMicroseconds(Cell(columnIndex));
}

std::shared_ptr<IDbBlob> TDbPostgreSQLResultSet::GetBlob(int columnIndex) {
  CheckBlobColumn(columnIndex);
  CheckRow();
  if (columnsInfo_[static_cast<size_t>(columnIndex - 1)]->ColumnType == stBinaryStream &&
      OidAsBlob()) {
    const std::string_view text = Cell(columnIndex);
    // Read as 64 bits because an Oid is unsigned: 3000000000 is a valid one but too large for
    // int32_t. A null becomes oid 0, for which ReadBlob fetches nothing.
    const Oid oid = lastWasNull_ ? 0 : static_cast<Oid>(runtime::StrToInt64Def(text, 0));
    return std::make_shared<TDbPostgreSQLBlob>(plainDriver_, nullptr, 0, handle_, oid);
  }
  const std::string_view value = GetStringView(columnIndex);
  // lastWasNull_ was set by the GetStringView call just above, so the order matters. It keeps a
  // null apart from a value of zero length.
  if (lastWasNull_)
    return std::make_shared<TDbAbstractBlob>();
  return std::make_shared<TDbAbstractBlob>(value.data(), static_cast<int>(value.size()));
}

bool TDbPostgreSQLResultSet::MoveAbsolute(int row) {
  CheckClosed();
  if (maxRows_ > 0 && row > maxRows_)
    return false;
  if (row < 0)
    row = std::max(lastRowNo_ + row + 1, 0);
  // Compared after a negative row has been resolved, so that the direction is judged by the real
  // target. Staying on the current row is allowed.
  if (resultSetType_ == rtForwardOnly && row < rowNo_)
    RaiseForwardOnly();
  // One past the last row is still accepted as the position after the data; anything farther is
  // refused and leaves the cursor where it was.
  if (row > lastRowNo_ + 1)
    return false;
  rowNo_ = row;
  // Positions 0 and lastRowNo_ + 1 are taken up but answer false, which is what ends a loop over
  // the rows.
  return row >= 1 && row <= lastRowNo_;
}
} // namespace vekt::db::postgresql
