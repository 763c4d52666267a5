/*
 * Puts ADO's connection and recordset objects on top of ODBC handles. A connection allocates its
 * handle when constructed and keeps it across Open and Close; SQL runs on a fresh statement handle
 * that passes to a recordset, or is freed at once when no rows are wanted. The recordset describes
 * the columns, then copies the rows into memory, so moving, sorting and reading values need no
 * further driver call. Calls that fail in Check become an EAdoError made from the handle's first
 * diagnostic record, which has to be read before that handle is freed.
 */
#include "db/drivers/ado/plain_ado.h"

#include "db/core/utilities.h"
#include "db/drivers/ado/odbc.h"

#include "platform/runtime/datetime.h"
#include "platform/runtime/text.h"

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace vekt::db::ado {
// ADO's own texts for the failures it detects before any driver is asked.
constexpr const char *SObjectClosed = "Operation is not allowed when the object is closed.";
constexpr const char *SNoCurrentRecord =
    "Either BOF or EOF is True, or the current record has been deleted. Requested operation "
    "requires a current record.";
constexpr const char *SNoTransaction = "No transaction is active.";
constexpr const char *SBadArgument = "Arguments are of the wrong type, are out of acceptable "
                                     "range, or are in conflict with one another.";
constexpr const char *SItemNotFound =
    "Item cannot be found in the collection corresponding to the requested name or ordinal.";

// Narrow and WidePtr reinterpret pointers instead of converting, so a four-byte SQLWCHAR would
// garble the texts; the build stops here instead.
static_assert(sizeof(SQLWCHAR) == sizeof(char16_t), "unixODBC's SQLWCHAR is UTF-16");

static std::u16string Wide(const std::string &cp1252) {
  return runtime::Cp1252ToUtf16(cp1252);
}

// \p length counts characters, not bytes: callers of ODBC functions that report bytes divide by
// sizeof(SQLWCHAR) first.
static std::string Narrow(const SQLWCHAR *text, size_t length) {
  return runtime::Utf16ToCp1252(std::u16string_view(reinterpret_cast<const char16_t *>(text), length));
}

// One environment for the process, made on the first creation and kept.
static SQLHENV Environment() {
  // A static initialiser runs once even when several threads arrive together, and one that throws
  // leaves the variable unset, so the next connection tries again.
  static SQLHENV environment = [] {
    SQLHENV handle = SQL_NULL_HENV;
    SQLRETURN rc = SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &handle);
    if (!SQL_SUCCEEDED(rc))
      throw EAdoSysError(rc, "The ODBC driver manager could not make an environment.");
    // The version must be declared before a connection handle can be allocated from this
    // environment. ODBC 3 behaviour also makes a searched update that touches no row answer
    // SQL_NO_DATA, which Check accepts.
    SQLSetEnvAttr(handle, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    return handle;
  }();
  return environment;
}

// Reads record 1 only. A handle without a record gives "Unspecified error" and a native code of 0
// rather than a second failure.
std::string OdbcDiagnostic(short handleType, void *handle, int *nativeError) {
  SQLWCHAR state[6] = {};
  SQLWCHAR message[SQL_MAX_MESSAGE_LENGTH] = {};
  SQLINTEGER native = 0;
  SQLSMALLINT length = 0;
  SQLRETURN rc = SQLGetDiagRecW(handleType, handle, 1, state, &native, message,
                                SQL_MAX_MESSAGE_LENGTH, &length);
  if (nativeError)
    *nativeError = SQL_SUCCEEDED(rc) ? static_cast<int>(native) : 0;
  if (!SQL_SUCCEEDED(rc))
    return "Unspecified error";
  // When the message was cut, \p length is its full length, not what was stored: with a buffer of
  // 512, a text of 600 characters reports 600 and leaves 511. The clamp keeps Narrow inside the
  // buffer, and a negative length counts as 0.
  return Narrow(message, std::min<size_t>(static_cast<size_t>(std::max<SQLSMALLINT>(length, 0)),
                                          SQL_MAX_MESSAGE_LENGTH - 1));
}

EAdoError OdbcError(short handleType, void *handle) {
  int native = 0;
  std::string message = OdbcDiagnostic(handleType, handle, &native);
  return EAdoError(std::move(message), native);
}

// SQL_SUCCESS_WITH_INFO passes too, so warnings and truncated data raise nothing here; a caller
// that cares looks at the return code or the length itself.
void Connection15::Check(short rc, short handleType, void *handle) {
  if (!SQL_SUCCEEDED(rc) && rc != SQL_NO_DATA)
    throw OdbcError(handleType, handle);
}

void CheckStatement(SQLRETURN rc, SQLHSTMT statement) {
  Connection15::Check(rc, SQL_HANDLE_STMT, statement);
}

// ---- Properties, Field, Fields ----

const Property &Properties::Get_Item(int index) const {
  if (index < 0 || index >= Get_Count())
    throw EAdoError(SItemNotFound);
  return items_[static_cast<size_t>(index)];
}

// Names match without regard to case, and the first match wins. The reference points into this
// collection and must not outlive it, which matters because Connection15::Get_Properties returns
// its collection by value.
const Property &Properties::Get_Item(const std::string &name) const {
  for (const Property &item : items_)
    if (runtime::SameText(item.Get_Name(), name))
      return item;
  throw EAdoError(SItemNotFound);
}

// A field holds no value of its own: it reads its column in the owner's current row. The answer
// changes with each move, and a closed recordset or a position off the rows throws.
const TAdoVariant &Field::Get_Value() const {
  return owner_->Value(index_);
}

// Recordset15::Close destroys the fields, so a reference from here is good only until the
// recordset is closed or opened again.
Field &Fields::Get_Item(int index) {
  if (index < 0 || index >= Get_Count())
    throw EAdoError(SItemNotFound);
  return *items_[static_cast<size_t>(index)];
}

// ---- Connection15 ----

Connection15::Connection15() {
  // The handle is made here rather than in Open, so a connection can be closed and opened again on
  // the same one. If this throws, the destructor does not run and there is nothing to free.
  SQLHDBC handle = SQL_NULL_HDBC;
  SQLRETURN rc = SQLAllocHandle(SQL_HANDLE_DBC, Environment(), &handle);
  if (!SQL_SUCCEEDED(rc))
    throw EAdoSysError(rc, "The ODBC driver manager could not make a connection handle.");
  dbc_ = handle;
}

Connection15::~Connection15() {
  try {
    Close();
  } catch (const EAdoError &) {
    // The handle goes all the same: nothing can be reported from here.
  }
  SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
}

// The value as an ODBC connection string keeps it: in braces with "}"
// doubled when it holds what would end or open something (a ";" inside
// then adds no keyword). Plain values go bare: some drivers (psqlODBC)
// keep braces around a user name as part of it.
static std::string Braced(const std::string &value) {
  // front() and back() need a value that is not empty, so Open skips empty ones. As an example,
  // "a;b}" becomes "{a;b}}}": the first brace opens, the inner one is doubled and the last one
  // closes.
  if (value.find_first_of(";{}=") == std::string::npos && value.front() != ' ' &&
      value.back() != ' ')
    return value;
  std::string text = "{";
  for (char c : value) {
    text += c;
    if (c == '}')
      text += '}';
  }
  return text + "}";
}

void Connection15::Open(const std::string &connectionString, const std::string &user,
                        const std::string &password, int /*options*/) {
  if (connected_)
    throw EAdoError("Operation is not allowed when the object is open.");
  // ODBC takes the first of a repeated keyword: the caller's user and
  // password win over those of the string.
  std::string text;
  // With user "sa" and password "a;b" the text starts "UID=sa;PWD={a;b};" and the caller's string
  // follows.
  if (!user.empty())
    text += "UID=" + Braced(user) + ";";
  if (!password.empty())
    text += "PWD=" + Braced(password) + ";";
  text += connectionString;
  // Set ahead of the connect call, so the mode is known when the connection is made.
  Check(SQLSetConnectAttr(dbc_, SQL_ATTR_ACCESS_MODE,
                          reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(
                              mode_ == adModeRead ? SQL_MODE_READ_ONLY : SQL_MODE_READ_WRITE)),
                          0),
        SQL_HANDLE_DBC, dbc_);
  std::u16string wide = Wide(text);
  SQLWCHAR out[1024];
  SQLSMALLINT outLength = 0;
  // No window and no prompt: an incomplete connection string fails with the driver's diagnostic
  // instead of opening a dialog. The completed string in \p out is not used.
  Check(SQLDriverConnectW(dbc_, nullptr, WidePtr(wide), static_cast<SQLSMALLINT>(wide.size()), out,
                          1024, &outLength, SQL_DRIVER_NOPROMPT),
        SQL_HANDLE_DBC, dbc_);
  connected_ = true;
  inTransaction_ = false;
  // A connection that cannot have the requested level must not stay open, so it is dropped before
  // the error goes on. The result of SQLDisconnect is ignored to keep the first error.
  try {
    ApplyIsolationLevel();
  } catch (...) {
    SQLDisconnect(dbc_);
    connected_ = false;
    throw;
  }
}

void Connection15::Close() {
  if (!connected_)
    return;
  if (inTransaction_) // as ADO: closing abandons the transaction
    EndTransaction(SQL_ROLLBACK);
  // Cleared first, so the object counts as closed even when the disconnect reports an error.
  connected_ = false;
  Check(SQLDisconnect(dbc_), SQL_HANDLE_DBC, dbc_);
}

// 0 marks a level without an ODBC counterpart. The SQL_TXN_ values are single bits, so 0 cannot be
// mistaken for one of them.
static SQLULEN OdbcIsolation(int level) {
  switch (level) {
  case adXactReadUncommitted:
    return SQL_TXN_READ_UNCOMMITTED;
  case adXactReadCommitted:
    return SQL_TXN_READ_COMMITTED;
  case adXactRepeatableRead:
    return SQL_TXN_REPEATABLE_READ;
  case adXactSerializable:
    return SQL_TXN_SERIALIZABLE;
  default:
    return 0;
  }
}

// A level set while closed is remembered and applied by Open; on an open connection it takes
// effect at once. adXactChaos is accepted although it maps to 0, because ApplyIsolationLevel reads
// it as no request.
void Connection15::Set_IsolationLevel(int level) {
  if (level != adXactChaos && OdbcIsolation(level) == 0)
    throw EAdoError(SBadArgument);
  isolationLevel_ = level;
  if (connected_)
    ApplyIsolationLevel();
}

void Connection15::ApplyIsolationLevel() {
  if (isolationLevel_ == adXactChaos)
    return; // the driver's own level
  const SQLULEN wanted = OdbcIsolation(isolationLevel_);
  // The driver answers one bit for each level it offers. With read committed (2) and serializable
  // (8) it gives 10; a request for repeatable read (4) then finds 10 & 4 == 0 and is refused.
  SQLUINTEGER offered = 0;
  Check(SQLGetInfo(dbc_, SQL_TXN_ISOLATION_OPTION, &offered, sizeof offered, nullptr),
        SQL_HANDLE_DBC, dbc_);
  // A level the driver lacks is refused here rather than silently raised to
  // another one.
  if ((offered & wanted) == 0)
    throw EAdoError("The driver does not support the requested transaction isolation level.");
  Check(SQLSetConnectAttr(dbc_, SQL_ATTR_TXN_ISOLATION, reinterpret_cast<SQLPOINTER>(wanted), 0),
        SQL_HANDLE_DBC, dbc_);
}

int Connection15::BeginTrans() {
  if (!connected_)
    throw EAdoError(SObjectClosed);
  if (inTransaction_)
    throw EAdoError("Only one transaction can be active on this session.");
  // ODBC has no call to begin a transaction: with autocommit off the next statement starts one,
  // and it lasts until EndTransaction.
  Check(SQLSetConnectAttr(dbc_, SQL_ATTR_AUTOCOMMIT,
                          reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(SQL_AUTOCOMMIT_OFF)), 0),
        SQL_HANDLE_DBC, dbc_);
  inTransaction_ = true;
  // The nesting level as ADO reports it; it stays 1 because a second begin is refused above.
  return 1;
}

void Connection15::EndTransaction(short completion) {
  if (!connected_)
    throw EAdoError(SObjectClosed);
  if (!inTransaction_)
    throw EAdoError(SNoTransaction);
  // If this fails, inTransaction_ stays true and the caller can still try to roll back.
  Check(SQLEndTran(SQL_HANDLE_DBC, dbc_, completion), SQL_HANDLE_DBC, dbc_);
  inTransaction_ = false;
  // Autocommit comes back only after the transaction has ended: ODBC commits an open transaction
  // when autocommit is switched on, so the other order would commit what a rollback is meant to
  // discard.
  Check(SQLSetConnectAttr(dbc_, SQL_ATTR_AUTOCOMMIT,
                          reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(SQL_AUTOCOMMIT_ON)), 0),
        SQL_HANDLE_DBC, dbc_);
}

void Connection15::CommitTrans() {
  EndTransaction(SQL_COMMIT);
}

void Connection15::RollbackTrans() {
  EndTransaction(SQL_ROLLBACK);
}

// The caller owns the handle and must free it or hand it to a recordset. A failed allocation is
// looked up on the connection handle, as there is no statement to ask.
void *Connection15::NewStatementHandle() {
  if (!connected_)
    throw EAdoError(SObjectClosed);
  SQLHSTMT statement = SQL_NULL_HSTMT;
  Check(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &statement), SQL_HANDLE_DBC, dbc_);
  return statement;
}

// Runs \p sql on a new statement handle, which the caller owns; freed here
// when the run fails.
static SQLHSTMT ExecuteDirect(Connection15 &connection, const std::string &sql) {
  SQLHSTMT statement = connection.NewStatementHandle();
  std::u16string wide = Wide(sql);
  SQLRETURN rc = SQLExecDirectW(statement, WidePtr(wide), static_cast<SQLINTEGER>(wide.size()));
  if (!SQL_SUCCEEDED(rc) && rc != SQL_NO_DATA) {
    // The diagnostic lives on the handle, so the error is built before the handle is freed.
    EAdoError error = OdbcError(SQL_HANDLE_STMT, statement);
    SQLFreeHandle(SQL_HANDLE_STMT, statement);
    throw error;
  }
  return statement;
}

std::shared_ptr<Recordset15> Connection15::Execute(const std::string &commandText,
                                                   TAdoVariant &recordsAffected, int options) {
  SQLHSTMT statement = ExecuteDirect(*this, commandText);
  // The caller wants no rows: the count goes out and the statement is freed, along with whatever
  // further results a batch has. The count stays -1 when the driver gives none.
  if (options & adExecuteNoRecords) {
    SQLLEN count = -1;
    SQLRowCount(statement, &count);
    recordsAffected = TAdoVariant::Integer(static_cast<int32_t>(count));
    SQLFreeHandle(SQL_HANDLE_STMT, statement);
    return nullptr;
  }
  auto recordset = CoRecordset::Create();
  // shared_from_this needs a connection held by a shared_ptr, as CoConnection::Create makes it.
  // The recordset owns the statement from here on, even if OpenStatement throws: the handle is
  // stored before the result is read, and the destructor frees it.
  recordset->OpenStatement(shared_from_this(), statement, recordsAffected);
  return recordset;
}

std::string Connection15::Get_DefaultDatabase() const {
  if (!connected_)
    return "";
  SQLWCHAR name[512] = {};
  SQLINTEGER length = 0;
  Check(SQLGetConnectAttrW(dbc_, SQL_ATTR_CURRENT_CATALOG, name, sizeof name, &length),
        SQL_HANDLE_DBC, dbc_);
  // The length comes back in bytes and can exceed the buffer when the name was cut. A name of 6
  // characters reports 12 and is halved to 6; 511 is the most that fits before the end mark.
  const size_t units = std::min<size_t>(static_cast<size_t>(std::max<SQLINTEGER>(length, 0)) /
                                            sizeof(SQLWCHAR),
                                        511);
  return Narrow(name, units);
}

void Connection15::Set_DefaultDatabase(const std::string &name) {
  if (!connected_)
    throw EAdoError(SObjectClosed);
  std::u16string wide = Wide(name);
  // This length is counted in bytes, unlike the character counts that SQLDriverConnectW and
  // SQLExecDirectW take.
  Check(SQLSetConnectAttrW(dbc_, SQL_ATTR_CURRENT_CATALOG, WidePtr(wide),
                           static_cast<SQLINTEGER>(wide.size() * sizeof(SQLWCHAR))),
        SQL_HANDLE_DBC, dbc_);
}

// Answers the version of the ODBC driver manager; the server's own is the "DBMS Version" property.
std::string Connection15::Get_Version() const {
  char version[64] = {};
  SQLSMALLINT length = 0;
  Check(SQLGetInfo(dbc_, SQL_DM_VER, version, sizeof version, &length), SQL_HANDLE_DBC, dbc_);
  return version;
}

// A failed query gives an empty text, so one item the driver cannot answer does not spoil the
// whole property list.
static std::string InfoText(SQLHDBC dbc, SQLUSMALLINT type) {
  SQLWCHAR text[256] = {};
  SQLSMALLINT length = 0;
  if (!SQL_SUCCEEDED(SQLGetInfoW(dbc, type, text, sizeof text, &length)))
    return "";
  return Narrow(text, std::min<size_t>(static_cast<size_t>(std::max<SQLSMALLINT>(length, 0)) /
                                           sizeof(SQLWCHAR),
                                       255));
}

// A closed connection gives an empty collection, so looking up a name in it throws instead of
// answering a default.
Properties Connection15::Get_Properties() const {
  Properties properties;
  if (!connected_)
    return properties;
  properties.Add("DBMS Name", TAdoVariant::WideText(InfoText(dbc_, SQL_DBMS_NAME)));
  properties.Add("DBMS Version", TAdoVariant::WideText(InfoText(dbc_, SQL_DBMS_VER)));
  // Preset to mixed, so a failed call below ends as code 8.
  SQLUSMALLINT identifierCase = SQL_IC_MIXED;
  SQLGetInfo(dbc_, SQL_IDENTIFIER_CASE, &identifierCase, sizeof identifierCase, nullptr);
  // OLE DB's DBPROPVAL_IC_* codes.
  const int codes[] = {0, 1, 2, 4, 8}; // by SQL_IC_UPPER (1) .. SQL_IC_MIXED (4)
  // ODBC numbers the cases 1 to 4 while the OLE DB codes are bits: a case-sensitive database gives
  // 3 and becomes 4, a mixed one gives 4 and becomes 8. Entry 0 only fills the table, and a value
  // outside 1 to 4 counts as 8.
  properties.Add("Identifier Case Sensitivity",
                 TAdoVariant::Integer(identifierCase >= 1 && identifierCase <= 4
                                          ? codes[identifierCase]
                                          : 8));
  return properties;
}

// ---- Recordset15 ----

struct Recordset15::Column {
  SQLSMALLINT odbcType = 0;
  // Derived from the ADO type by Describe; it decides which branch of FetchRows reads the column.
  SQLSMALLINT cType = 0;
  bool isLong = false;
  SQLLEN updatable = SQL_ATTR_READWRITE_UNKNOWN;
};

Recordset15::~Recordset15() {
  Close();
}

void Recordset15::CheckOpen() const {
  if (!open_)
    throw EAdoError(SObjectClosed);
}

void Recordset15::Open(const std::string &source, std::shared_ptr<Connection15> connection,
                       int /*cursorType*/, int /*lockType*/, int /*options*/) {
  if (open_)
    throw EAdoError("Operation is not allowed when the object is open.");
  // A null \p connection keeps the one already set.
  if (connection)
    connection_ = std::move(connection);
  if (!connection_ || connection_->Get_State() != adStateOpen)
    throw EAdoError("The connection cannot be used to perform this operation. It is either closed "
                    "or invalid in this context.");
  TAdoVariant recordsAffected;
  // Only the first result is read, and its affected count is dropped; NextRecordset gets to the
  // ones behind it.
  OpenStatement(connection_, ExecuteDirect(*connection_, source), recordsAffected);
}

// Takes ownership of \p statement, which must have been executed and have its results unread. What
// the recordset held before is released first.
void Recordset15::OpenStatement(std::shared_ptr<Connection15> connection, void *statement,
                                TAdoVariant &recordsAffected) {
  Close();
  connection_ = std::move(connection);
  statement_ = statement;
  ReadResult(recordsAffected);
}

// Fills the recordset with ready rows and no statement. Each row needs a value for each field, in
// field order, because Value indexes the row without checking.
void Recordset15::OpenRows(std::shared_ptr<Connection15> connection,
                           std::vector<TAdoFieldDef> fields,
                           std::vector<std::vector<TAdoVariant>> rows) {
  Close();
  connection_ = std::move(connection);
  for (size_t i = 0; i < fields.size(); ++i) {
    auto field = std::make_unique<Field>();
    // A raw back pointer that Get_Value reads through, so the recordset must stay at one address
    // while it has fields.
    field->owner_ = this;
    field->index_ = static_cast<int>(i);
    field->name_ = fields[i].Name;
    field->type_ = fields[i].Type;
    fields_.items_.push_back(std::move(field));
    columns_.push_back(Column{0, 0, false, SQL_ATTR_READONLY});
  }
  rows_ = std::move(rows);
  order_.resize(rows_.size());
  for (size_t i = 0; i < order_.size(); ++i)
    order_[i] = i;
  open_ = true;
  // Positions count from 1: 0 lies before the first row, and the row count plus one lies behind
  // the last.
  position_ = rows_.empty() ? 0 : 1;
}

// May be called repeatedly, or on a recordset that was not opened. Freeing the statement drops its
// unread results as well. connection_ stays, so Open can run again without being given a
// connection.
void Recordset15::Close() {
  if (statement_)
    SQLFreeHandle(SQL_HANDLE_STMT, statement_);
  statement_ = nullptr;
  open_ = false;
  fields_.items_.clear();
  columns_.clear();
  rows_.clear();
  order_.clear();
  position_ = 0;
}

void Recordset15::ReadResult(TAdoVariant &recordsAffected) {
  SQLSMALLINT count = 0;
  CheckStatement(SQLNumResultCols(statement_, &count), statement_);
  // No columns means an update or the like. statement_ is kept, so NextRecordset can still step
  // on, for example to the SELECT behind an UPDATE in one batch.
  if (count == 0) {
    SQLLEN affected = -1;
    SQLRowCount(statement_, &affected);
    recordsAffected = TAdoVariant::Integer(static_cast<int32_t>(affected));
    return; // a statement without rows: the recordset stays closed
  }
  recordsAffected = TAdoVariant::Integer(-1);
  // Describe chooses the C types that FetchRows reads with, so it must run first. open_ is set
  // last, so a failure in either leaves the recordset closed.
  Describe();
  FetchRows();
  open_ = true;
  position_ = rows_.empty() ? 0 : 1;
}

// The mapping does not run both ways: ADO's return value 4 goes out as SQL_PARAM_OUTPUT, which
// AdoParamDirection reads as 2.
short OdbcParamDirection(int adoDirection) {
  switch (adoDirection) {
  case 2: // adParamOutput
    return SQL_PARAM_OUTPUT;
  case 3: // adParamInputOutput
    return SQL_PARAM_INPUT_OUTPUT;
  case 4: // adParamReturnValue
    return SQL_PARAM_OUTPUT;
  default:
    return SQL_PARAM_INPUT;
  }
}

int AdoParamDirection(short odbcColumnType) {
  switch (odbcColumnType) {
  case SQL_PARAM_INPUT:
    return 1;
  case SQL_PARAM_INPUT_OUTPUT:
    return 3;
  case SQL_PARAM_OUTPUT:
    return 2;
  case SQL_RETURN_VALUE:
    return 4;
  default:
    return 0;
  }
}

// An unlisted ODBC type counts as wide text, which FetchType then reads as SQL_C_WCHAR. \p
// isUnsigned matters for the integer types only.
int AdoTypeOfOdbc(short odbcType, bool isUnsigned) {
  switch (odbcType) {
  case SQL_CHAR:
    return 129;
  case SQL_VARCHAR:
    return 200;
  case SQL_LONGVARCHAR:
    return 201;
  case SQL_WCHAR:
    return 130;
  case SQL_WVARCHAR:
    return 202;
  case SQL_WLONGVARCHAR:
    return 203;
  case SQL_DECIMAL:
  case SQL_NUMERIC:
    return 131;
  case SQL_TINYINT:
    return isUnsigned ? 17 : 16;
  case SQL_SMALLINT:
    return isUnsigned ? 18 : 2;
  case SQL_INTEGER:
    return isUnsigned ? 19 : 3;
  case SQL_BIGINT:
    return isUnsigned ? 21 : 20;
  case SQL_REAL:
    return 4;
  case SQL_FLOAT:
  case SQL_DOUBLE:
    return 5;
  case SQL_BIT:
    return 11;
  case SQL_BINARY:
    return 128;
  case SQL_VARBINARY:
    return 204;
  case SQL_LONGVARBINARY:
    return 205;
  // The ODBC 2 codes of the date and time types stand beside the ODBC 3 ones, so a driver that
  // reports either gets the same ADO type.
  case SQL_TYPE_DATE:
  case SQL_DATE:
    return 133;
  case SQL_TYPE_TIME:
  case SQL_TIME:
    return 134;
  case SQL_TYPE_TIMESTAMP:
  case SQL_TIMESTAMP:
    return 135;
  case SQL_GUID:
    return 72;
  default:
    return 202;
  }
}

// The C type each ADO type is fetched as.
static SQLSMALLINT FetchType(int adoType) {
  switch (adoType) {
  // These fit a signed 64-bit integer, the unsigned 32-bit type included, so one branch of
  // FetchRows serves them and FieldIntegerKind puts the narrower kind back.
  case 2:
  case 3:
  case 16:
  case 17:
  case 18:
  case 19:
  case 20:
    return SQL_C_SBIGINT;
  case 21:
    return SQL_C_UBIGINT;
  case 4:
  case 5:
    return SQL_C_DOUBLE;
  case 11:
    return SQL_C_BIT;
  // Fetched as text to keep the exact digits, which a double could round.
  case 131:
    return SQL_C_CHAR;
  // A plain date shares the timestamp form: ODBC sets the time to zero when it converts one.
  case 133:
  case 135:
    return SQL_C_TYPE_TIMESTAMP;
  case 134:
    return SQL_C_TYPE_TIME;
  case 128:
  case 204:
  case 205:
    return SQL_C_BINARY;
  default:
    return SQL_C_WCHAR;
  }
}

// The variant kind of a fetched integer column: 64 bits unless the type is
// narrower.
static TAdoVarType FieldIntegerKind(int adoType) {
  switch (adoType) {
  case 2:
    return vtI2;
  case 3:
    return vtI4;
  case 16:
    return vtI1;
  case 17:
    return vtUI1;
  case 18:
    return vtUI2;
  case 19:
    return vtUI4;
  default:
    return vtI8;
  }
}

// An attribute the driver does not support reads as empty, which Describe records as Null.
static std::string TextAttribute(SQLHSTMT statement, SQLUSMALLINT column, SQLUSMALLINT field) {
  SQLWCHAR text[256] = {};
  SQLSMALLINT length = 0;
  if (!SQL_SUCCEEDED(SQLColAttributeW(statement, column, field, text, sizeof text, &length,
                                      nullptr)))
    return "";
  return Narrow(text, std::min<size_t>(static_cast<size_t>(std::max<SQLSMALLINT>(length, 0)) /
                                           sizeof(SQLWCHAR),
                                       255));
}

// \p fallback comes back when the driver cannot answer, so an optional attribute does not fail the
// query.
static SQLLEN NumericAttribute(SQLHSTMT statement, SQLUSMALLINT column, SQLUSMALLINT field,
                               SQLLEN fallback) {
  SQLLEN value = fallback;
  if (!SQL_SUCCEEDED(SQLColAttributeW(statement, column, field, nullptr, 0, nullptr, &value)))
    return fallback;
  return value;
}

// Fills fields_ and columns_ in step: entry i - 1 of both belongs to ODBC's column i, which counts
// from 1. FetchRows relies on the two having the same order.
void Recordset15::Describe() {
  SQLSMALLINT count = 0;
  CheckStatement(SQLNumResultCols(statement_, &count), statement_);
  for (SQLUSMALLINT i = 1; i <= static_cast<SQLUSMALLINT>(count); ++i) {
    SQLWCHAR name[256] = {};
    SQLSMALLINT nameLength = 0, odbcType = 0, digits = 0, nullable = 0;
    SQLULEN size = 0;
    CheckStatement(SQLDescribeColW(statement_, i, name, 256, &nameLength, &odbcType, &size, &digits,
                                   &nullable),
                   statement_);
    const bool isUnsigned = NumericAttribute(statement_, i, SQL_DESC_UNSIGNED, SQL_FALSE) == SQL_TRUE;
    auto field = std::make_unique<Field>();
    field->owner_ = this;
    field->index_ = i - 1;
    field->name_ = Narrow(name, std::min<size_t>(static_cast<size_t>(std::max<SQLSMALLINT>(nameLength, 0)), 255));
    field->type_ = AdoTypeOfOdbc(odbcType, isUnsigned);
    // A long column can report a size beyond int: 4294967295 is stored as 2147483647.
    field->definedSize_ = static_cast<int>(
        std::min<SQLULEN>(size, static_cast<SQLULEN>(std::numeric_limits<int>::max())));
    const bool autoIncrement =
        NumericAttribute(statement_, i, SQL_DESC_AUTO_UNIQUE_VALUE, SQL_FALSE) == SQL_TRUE;
    const std::string baseColumn = TextAttribute(statement_, i, SQL_DESC_BASE_COLUMN_NAME);
    field->properties_.Add("ISAUTOINCREMENT", TAdoVariant::Boolean(autoIncrement));
    field->properties_.Add("BASECOLUMNNAME", baseColumn.empty() ? TAdoVariant::Null()
                                                                : TAdoVariant::WideText(baseColumn));
    const std::string baseTable = TextAttribute(statement_, i, SQL_DESC_BASE_TABLE_NAME);
    field->properties_.Add("BASETABLENAME", baseTable.empty() ? TAdoVariant::Null()
                                                              : TAdoVariant::WideText(baseTable));
    Column column;
    column.odbcType = odbcType;
    column.cType = FetchType(field->type_);
    column.isLong = odbcType == SQL_LONGVARCHAR || odbcType == SQL_WLONGVARCHAR ||
                    odbcType == SQL_LONGVARBINARY;
    column.updatable =
        NumericAttribute(statement_, i, SQL_DESC_UPDATABLE, SQL_ATTR_READWRITE_UNKNOWN);
    columns_.push_back(column);
    fields_.items_.push_back(std::move(field));
  }
}

// Reads a text or binary value in pieces: ODBC gives a long value a buffer
// at a time. \p terminator is the bytes ODBC keeps for its end mark.
static bool ReadVariable(SQLHSTMT statement, SQLUSMALLINT column, SQLSMALLINT cType,
                         size_t terminator, std::string &bytes) {
  char chunk[8192];
  const size_t room = sizeof chunk - terminator;
  bytes.clear();
  for (;;) {
    SQLLEN indicator = 0;
    SQLRETURN rc = SQLGetData(statement, column, cType, chunk, sizeof chunk, &indicator);
    // The calls before have already handed out the whole value.
    if (rc == SQL_NO_DATA)
      return true;
    CheckStatement(rc, statement);
    // False means SQL NULL. An empty value returns true with no bytes, so the two stay apart.
    if (indicator == SQL_NULL_DATA)
      return false;
    // With a one-byte end mark 8191 bytes fit. A text of 10000 bytes first reports 10000 and adds
    // 8191, then reports the 1809 left and ends with SQL_SUCCESS. SQL_NO_TOTAL is negative, so it
    // is tested before the cast.
    const size_t got = (indicator == SQL_NO_TOTAL || static_cast<size_t>(indicator) > room)
                           ? room
                           : static_cast<size_t>(indicator);
    bytes.append(chunk, got);
    if (rc == SQL_SUCCESS)
      return true;
  }
}

TAdoVariant OdbcMoment(const SQL_TIMESTAMP_STRUCT &t) {
  runtime::TDateTime day{};
  if (!runtime::TryEncodeDate(t.year, t.month, t.day, day))
    day = runtime::TDateTime{};
  // A time field out of range turns the whole time into midnight, while the day is kept; an
  // impossible day likewise leaves a valid time alone.
  const bool time = t.hour < 24 && t.minute < 60 && t.second < 60 && t.fraction < 1000000000;
  // 10:20:30 gives (10 * 60 + 20) * 60 + 30 = 37230 seconds; with a fraction of 1000 nanoseconds
  // the moment's time is 37230000001 microseconds.
  const int64_t seconds = (t.hour * 60 + t.minute) * 60 + t.second;
  return TAdoVariant::Moment({day, time ? seconds * kMicrosecondsPerSecond + t.fraction / 1000 : 0});
}

SQL_TIMESTAMP_STRUCT OdbcTimestamp(const TDbDayTime &moment) {
  int year = 0, month = 0, day = 0;
  runtime::DecodeDate(moment.Day, year, month, day);
  // Undoes OdbcMoment: 37230000001 microseconds give 37230 seconds, so hour 10, minute 620 % 60 =
  // 20 and second 30, and the 1 left over becomes 1000 nanoseconds. The time must lie within one
  // day, as nothing carries into the date.
  const int64_t seconds = moment.Time / kMicrosecondsPerSecond;
  SQL_TIMESTAMP_STRUCT t{};
  t.year = static_cast<SQLSMALLINT>(year);
  t.month = static_cast<SQLUSMALLINT>(month);
  t.day = static_cast<SQLUSMALLINT>(day);
  t.hour = static_cast<SQLUSMALLINT>(seconds / 3600);
  t.minute = static_cast<SQLUSMALLINT>(seconds / 60 % 60);
  t.second = static_cast<SQLUSMALLINT>(seconds % 60);
  t.fraction = static_cast<SQLUINTEGER>(moment.Time % kMicrosecondsPerSecond * 1000);
  return t;
}

// A time of day's text ("10:20:30.000001") as a date exact to the
// microsecond on 1899-12-30.
static TAdoVariant TimeOfDayMoment(const std::string &text) {
  const int64_t seconds = std::llround(TimeOfDayPart(SqlTextToDateTime(text).Value()) * 86400);
  return TAdoVariant::Moment({runtime::TDateTime{}, seconds * kMicrosecondsPerSecond + SqlTextMicroseconds(text)});
}

void Recordset15::FetchRows() {
  const SQLUSMALLINT count = static_cast<SQLUSMALLINT>(columns_.size());
  for (;;) {
    // A limit of 0 or less means none. The test comes ahead of the fetch, so no row beyond the
    // limit is asked for.
    if (maxRecords_ > 0 && rows_.size() >= static_cast<size_t>(maxRecords_))
      break;
    SQLRETURN rc = SQLFetch(statement_);
    if (rc == SQL_NO_DATA)
      break;
    CheckStatement(rc, statement_);
    std::vector<TAdoVariant> row;
    row.reserve(count);
    // Columns are read from left to right, since ODBC does not oblige a driver to serve SQLGetData
    // in another order.
    for (SQLUSMALLINT i = 1; i <= count; ++i) {
      const Column &column = columns_[i - 1];
      const int adoType = fields_.items_[i - 1]->type_;
      SQLLEN indicator = 0;
      switch (column.cType) {
      case SQL_C_SBIGINT: {
        int64_t value = 0;
        CheckStatement(SQLGetData(statement_, i, SQL_C_SBIGINT, &value, sizeof value, &indicator),
                       statement_);
        // The indicator tells a NULL, not the value, which would read as 0. The number is held in
        // 64 bits, with the column's own kind as its label.
        row.push_back(indicator == SQL_NULL_DATA ? TAdoVariant::Null()
                                                 : TAdoVariant(FieldIntegerKind(adoType), value));
        break;
      }
      case SQL_C_UBIGINT: {
        uint64_t value = 0;
        CheckStatement(SQLGetData(statement_, i, SQL_C_UBIGINT, &value, sizeof value, &indicator),
                       statement_);
        row.push_back(indicator == SQL_NULL_DATA ? TAdoVariant::Null()
                                                 : TAdoVariant::UInt64(value));
        break;
      }
      case SQL_C_DOUBLE: {
        double value = 0;
        CheckStatement(SQLGetData(statement_, i, SQL_C_DOUBLE, &value, sizeof value, &indicator),
                       statement_);
        row.push_back(indicator == SQL_NULL_DATA
                          ? TAdoVariant::Null()
                          : TAdoVariant(adoType == 4 ? vtR4 : vtR8, value));
        break;
      }
      case SQL_C_BIT: {
        unsigned char value = 0;
        CheckStatement(SQLGetData(statement_, i, SQL_C_BIT, &value, sizeof value, &indicator),
                       statement_);
        row.push_back(indicator == SQL_NULL_DATA ? TAdoVariant::Null()
                                                 : TAdoVariant::Boolean(value != 0));
        break;
      }
      case SQL_C_TYPE_TIMESTAMP: {
        SQL_TIMESTAMP_STRUCT value{};
        CheckStatement(SQLGetData(statement_, i, SQL_C_TYPE_TIMESTAMP, &value, sizeof value,
                                  &indicator),
                       statement_);
        row.push_back(indicator == SQL_NULL_DATA ? TAdoVariant::Null() : OdbcMoment(value));
        break;
      }
      case SQL_C_TYPE_TIME: { // as text: ODBC's time structure holds no fraction
        std::string text;
        row.push_back(ReadVariable(statement_, i, SQL_C_CHAR, 1, text) ? TimeOfDayMoment(text)
                                                                       : TAdoVariant::Null());
        break;
      }
      case SQL_C_CHAR: {
        std::string digits;
        // The digits go in unchanged under the decimal kind; TAdoVariant::AsDouble parses them
        // when a number is wanted.
        row.push_back(ReadVariable(statement_, i, SQL_C_CHAR, 1, digits)
                          ? TAdoVariant(vtDecimal, digits)
                          : TAdoVariant::Null());
        break;
      }
      case SQL_C_BINARY: {
        std::string bytes;
        // Binary data has no end mark, so the whole buffer can be used.
        row.push_back(ReadVariable(statement_, i, SQL_C_BINARY, 0, bytes)
                          ? TAdoVariant::Bytes(std::move(bytes))
                          : TAdoVariant::Null());
        break;
      }
      default: {
        std::string bytes;
        if (!ReadVariable(statement_, i, SQL_C_WCHAR, sizeof(SQLWCHAR), bytes)) {
          row.push_back(TAdoVariant::Null());
          // Leaves the switch only; the loop goes on with the next column.
          break;
        }
        // The pieces were gathered as bytes, two to a character, and are copied into a real
        // char16_t string rather than read through a cast pointer.
        std::u16string text(bytes.size() / sizeof(char16_t), u'\0');
        std::copy(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(text.size() * 2),
                  reinterpret_cast<char *>(text.data()));
        row.push_back(TAdoVariant::WideText(std::move(text)));
        break;
      }
      }
    }
    rows_.push_back(std::move(row));
  }
  // The list starts as the fetch order; Set_Sort rearranges it and leaves rows_ alone.
  order_.resize(rows_.size());
  for (size_t i = 0; i < order_.size(); ++i)
    order_[i] = i;
}

const TAdoVariant &Recordset15::Value(int field) const {
  CheckOpen();
  if (Get_BOF() || Get_EOF())
    throw EAdoError(SNoCurrentRecord);
  // order_ leads from the position to the row: with order_ {1, 2, 0}, position 1 reads rows_[1].
  // \p field is not checked here; Field::Get_Value passes the field's own index.
  return rows_[order_[static_cast<size_t>(position_ - 1)]][static_cast<size_t>(field)];
}

bool Recordset15::Get_BOF() const {
  CheckOpen();
  // An empty recordset is at both ends at once, so a loop that runs until Get_EOF does nothing.
  return rows_.empty() || position_ < 1;
}

bool Recordset15::Get_EOF() const {
  CheckOpen();
  return rows_.empty() || position_ > static_cast<int>(rows_.size());
}

void Recordset15::MoveFirst() {
  CheckOpen();
  position_ = rows_.empty() ? 0 : 1;
}

void Recordset15::MoveNext() {
  // Get_EOF also throws for a closed recordset. A step from the last row is allowed and lands on
  // EOF; the step after that throws.
  if (Get_EOF())
    throw EAdoError(SNoCurrentRecord);
  ++position_;
}

void Recordset15::Move(int records, int start) {
  CheckOpen();
  const int count = static_cast<int>(rows_.size());
  // A \p start other than the two bookmarks below counts from the current position.
  int from = position_;
  if (start == adBookmarkFirst)
    from = 1;
  else if (start == adBookmarkLast)
    from = count;
  // Overshooting stops at the ends instead of throwing: with 5 rows, moving 10 from position 2
  // gives 12, which is held to 6, the EOF position.
  position_ = std::clamp(from + records, 0, count + 1);
}

int Recordset15::Get_AbsolutePosition() const {
  // BOF is tested first, so an empty recordset answers -2 although it is at EOF too.
  if (Get_BOF())
    return -2; // adPosBOF
  if (Get_EOF())
    return -3; // adPosEOF
  return position_;
}

int Recordset15::Get_RecordCount() const {
  CheckOpen();
  return static_cast<int>(rows_.size());
}

// Moves the statement on to its next result and closes this recordset, so its rows and fields must
// be used before the call.
std::shared_ptr<Recordset15> Recordset15::NextRecordset(TAdoVariant &recordsAffected) {
  // A recordset made by OpenRows, or a closed one that gave up its statement, ends here and leaves
  // \p recordsAffected as it was.
  if (!statement_)
    return nullptr;
  SQLHSTMT statement = statement_;
  SQLRETURN rc = SQLMoreResults(statement);
  if (rc == SQL_NO_DATA) {
    recordsAffected = TAdoVariant::Integer(-1);
    Close();
    return nullptr;
  }
  if (!SQL_SUCCEEDED(rc)) {
    // Built before Close frees the handle that carries the diagnostic.
    EAdoError error = OdbcError(SQL_HANDLE_STMT, statement);
    Close();
    throw error;
  }
  statement_ = nullptr; // the next recordset owns it now
  Close();
  auto next = CoRecordset::Create();
  // The new recordset comes back closed when the next result is only a count; NextRecordset on it
  // goes on from there.
  next->OpenStatement(connection_, statement, recordsAffected);
  return next;
}

static int CompareValues(const TAdoVariant &a, const TAdoVariant &b) {
  // Null sorts before other values: a null \p a gives 0 - 1 = -1, a null \p b gives 1, and two
  // nulls are equal.
  if (a.IsNull() || b.IsNull())
    return static_cast<int>(b.IsNull()) - static_cast<int>(a.IsNull());
  // The kind of \p a decides for both, as Set_Sort compares values of one column.
  switch (a.Kind()) {
  case vtBstr:
  case vtString:
    return runtime::WideCompareStr(a.AsWideString(), b.AsWideString());
  default: {
    const double x = a.AsDouble(), y = b.AsDouble();
    return x < y ? -1 : x > y ? 1 : 0;
  }
  }
}

void Recordset15::Set_Sort(const std::string &criteria) {
  CheckOpen();
  // Each sort starts again from the fetch order, so rows with equal keys keep the order the driver
  // gave, whatever sort came before.
  for (size_t i = 0; i < order_.size(); ++i)
    order_[i] = i;
  std::string name = runtime::Trim(criteria);
  // An empty criterion only restores the fetch order. The position number stays, so it may now
  // stand on another row.
  if (name.empty())
    return;
  bool descending = false;
  const size_t blank = name.find(' ');
  // One column is taken: "name desc" splits at the first blank into column and direction, and a
  // second part other than DESC means ascending.
  if (blank != std::string::npos) {
    descending = runtime::SameText(runtime::Trim(name.substr(blank)), "DESC");
    name.resize(blank);
  }
  int field = -1;
  // The search does not stop at a match, so of two columns with the same name the last is used.
  for (int i = 0; i < fields_.Get_Count(); ++i)
    if (runtime::SameText(fields_.items_[static_cast<size_t>(i)]->name_, name))
      field = i;
  if (field < 0)
    throw EAdoError(SItemNotFound);
  // Descending turns the test round rather than reversing the list, so equal rows stay in fetch
  // order; nulls then come last.
  std::stable_sort(order_.begin(), order_.end(), [&](size_t x, size_t y) {
    const int c = CompareValues(rows_[x][static_cast<size_t>(field)],
                                rows_[y][static_cast<size_t>(field)]);
    return descending ? c > 0 : c < 0;
  });
  MoveFirst();
}

std::vector<TAdoColumnInfo> Recordset15::GetColumnInfo() const {
  CheckOpen();
  std::vector<TAdoColumnInfo> columns;
  columns.push_back({0, 0}); // client cursors add a bookmark column first
  for (size_t i = 0; i < columns_.size(); ++i) {
    uint32_t flags = 0;
    // A read-only column gets neither write flag, which keeps it apart from one whose driver could
    // not tell.
    if (columns_[i].updatable == SQL_ATTR_WRITE)
      flags |= DBCOLUMNFLAGS_WRITE;
    else if (columns_[i].updatable == SQL_ATTR_READWRITE_UNKNOWN)
      flags |= DBCOLUMNFLAGS_WRITEUNKNOWN;
    if (columns_[i].isLong)
      flags |= DBCOLUMNFLAGS_ISLONG;
    // Ordinals are the field index plus one, because 0 belongs to the bookmark.
    columns.push_back({static_cast<int>(i + 1), flags});
  }
  return columns;
}

std::shared_ptr<Connection15> CoConnection::Create() {
  return std::make_shared<Connection15>();
}

std::shared_ptr<Recordset15> CoRecordset::Create() {
  return std::make_shared<Recordset15>();
}
} // namespace vekt::db::ado
