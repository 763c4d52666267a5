/*
 * Runs a text or a stored procedure through ODBC and hands back a recordset, or none. Setting the
 * connection, text or type drops a statement already prepared, since it was made for the old ones.
 * Execute gets the parameter list, prepares if needed, turns each parameter into a Bound buffer,
 * binds those by address, runs, and copies the outputs back into the parameters. A prepared
 * statement serves one run: Execute takes it over and either frees it or passes it to the
 * recordset. Type numbers steer both Bind and ReadBack, so the two must change together.
 */
#include "db/drivers/ado/command.h"

#include "db/core/messages.h"
#include "db/core/utilities.h"
#include "db/drivers/ado/odbc.h"
#include "platform/runtime/datetime.h"
#include "platform/runtime/format.h"
#include "platform/runtime/text.h"

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vekt::db::ado {
Parameter &Parameters::Get_Item(int index) const {
  if (index < 0 || index >= Get_Count())
    throw EAdoError(
        "Item cannot be found in the collection corresponding to the requested name or ordinal.");
  return *items_[static_cast<size_t>(index)];
}

_Command::~_Command() {
  FreePrepared();
}

void _Command::FreePrepared() {
  if (preparedStatement_)
    SQLFreeHandle(SQL_HANDLE_STMT, preparedStatement_);
  // Cleared so that a second call does nothing and GetParameterInfo answers that nothing is
  // prepared.
  preparedStatement_ = nullptr;
}

void _Command::Set_ActiveConnection(std::shared_ptr<Connection15> connection) {
  // Freed first: connection_ may be the last owner of the connection the statement was made on,
  // and ODBC wants statements gone before their connection.
  FreePrepared();
  connection_ = std::move(connection);
}

void _Command::Set_CommandText(const std::string &text) {
  FreePrepared();
  text_ = text;
}

void _Command::Set_CommandType(int type) {
  FreePrepared();
  type_ = type;
}

static void RequireConnection(const std::shared_ptr<Connection15> &connection) {
  if (!connection || connection->Get_State() != adStateOpen)
    throw EAdoError("The connection cannot be used to perform this operation. It is either closed "
                    "or invalid in this context.");
}

// Asks the driver's catalog for the columns of the procedure and appends a parameter for each row
// that describes one. The statement is freed both at the normal end and when a call throws.
void _Command::FillProcedureParameters() {
  RequireConnection(connection_);
  SQLHSTMT statement = connection_->NewStatementHandle();
  std::u16string name = runtime::Cp1252ToUtf16(text_);
  try {
    CheckStatement(SQLProcedureColumnsW(statement, nullptr, 0, nullptr, 0, WidePtr(name),
                                        static_cast<SQLSMALLINT>(name.size()), nullptr, 0),
                   statement);
    for (;;) {
      SQLRETURN rc = SQLFetch(statement);
      if (rc == SQL_NO_DATA)
        break;
      CheckStatement(rc, statement);
      SQLWCHAR columnName[256] = {};
      SQLLEN length = 0;
      SQLSMALLINT columnType = 0, dataType = 0;
      SQLINTEGER columnSize = 0;
      SQLLEN indicator = 0;
      // Columns 4, 5, 6 and 8 of SQLProcedureColumns are name, kind, data type and size. They are
      // read in ascending order, which a driver may insist on.
      SQLGetData(statement, 4, SQL_C_WCHAR, columnName, sizeof columnName, &length);
      SQLGetData(statement, 5, SQL_C_SSHORT, &columnType, 0, &indicator);
      SQLGetData(statement, 6, SQL_C_SSHORT, &dataType, 0, &indicator);
      if (!SQL_SUCCEEDED(SQLGetData(statement, 8, SQL_C_SLONG, &columnSize, 0, &indicator)) ||
          indicator == SQL_NULL_DATA)
        columnSize = 0;
      const int direction = AdoParamDirection(columnType);
      if (direction == 0)
        continue; // a column of the procedure's result, no parameter
      // length counts bytes; it may exceed the buffer when a name was cut, or be negative for
      // null. With two-byte units, 600 gives 300 and is held to 255, leaving out the terminator; a
      // negative length gives an empty name.
      const size_t units =
          length > 0 ? std::min<size_t>(static_cast<size_t>(length) / sizeof(SQLWCHAR), 255) : 0;
      parameters_.Append(CreateParameter(
          runtime::Utf16ToCp1252(std::u16string_view(reinterpret_cast<char16_t *>(columnName), units)),
          AdoTypeOfOdbc(dataType, false), direction, columnSize, TAdoVariant()));
    }
  } catch (...) {
    SQLFreeHandle(SQL_HANDLE_STMT, statement);
    throw;
  }
  SQLFreeHandle(SQL_HANDLE_STMT, statement);
}

Parameters &_Command::Get_Parameters() {
  // The list is filled once and then kept. The stored procedure branch must not prepare, because
  // Prepare builds its text through OdbcText, which calls back here.
  if (!parametersFilled_) {
    if (type_ == adCmdStoredProc) {
      FillProcedureParameters();
      parametersFilled_ = true;
    } else if (prepared_ && connection_ && connection_->Get_State() == adStateOpen) {
      int count = 0;
      // A text can be prepared from here, as OdbcText returns it without asking for parameters.
      if (GetParameterInfo(count) == DB_E_NOTPREPARED) {
        Prepare(0);
        GetParameterInfo(count);
      }
      // Parameters already appended by the caller stay and only the missing ones are added: one
      // present and three markers give Param2 and Param3. Type 200 has no case of its own in Bind,
      // so these go as text.
      for (int i = parameters_.Get_Count(); i < count; ++i)
        parameters_.Append(CreateParameter("Param" + std::to_string(i + 1), 200, adParamInput, 0,
                                           TAdoVariant()));
      parametersFilled_ = true;
    }
  }
  return parameters_;
}

std::string _Command::OdbcText() {
  if (type_ != adCmdStoredProc)
    return text_;
  Parameters &parameters = Get_Parameters();
  // A return value plus two others gives {? = call name(?,?)}, while no parameters at all give
  // {call name} without parentheses. The return value leads the call wherever it stands in the
  // list, and Execute orders its buffers to match.
  bool returnValue = false;
  int markers = 0;
  for (int i = 0; i < parameters.Get_Count(); ++i) {
    if (parameters.Get_Item(i).Get_Direction() == adParamReturnValue)
      returnValue = true;
    else
      ++markers;
  }
  std::string call = returnValue ? "{? = call " : "{call ";
  call += text_;
  if (markers > 0) {
    call += "(";
    for (int i = 0; i < markers; ++i)
      call += i ? ",?" : "?";
    call += ")";
  }
  return call + "}";
}

uint32_t _Command::GetParameterInfo(int &count) {
  count = 0;
  if (!preparedStatement_)
    return DB_E_NOTPREPARED;
  SQLSMALLINT markers = 0;
  CheckStatement(SQLNumParams(preparedStatement_, &markers), preparedStatement_);
  count = markers;
  return 0;
}

void _Command::Prepare(int /*expectedRuns*/) {
  RequireConnection(connection_);
  FreePrepared();
  SQLHSTMT statement = connection_->NewStatementHandle();
  std::u16string text = runtime::Cp1252ToUtf16(OdbcText());
  SQLRETURN rc = SQLPrepareW(statement, WidePtr(text), static_cast<SQLINTEGER>(text.size()));
  // The message lives on the handle, so it is read before the handle is freed. preparedStatement_
  // is set only on success, which leaves the command unprepared after a failure.
  if (!SQL_SUCCEEDED(rc)) {
    std::string message = OdbcDiagnostic(SQL_HANDLE_STMT, statement);
    SQLFreeHandle(SQL_HANDLE_STMT, statement);
    throw EAdoError(message);
  }
  preparedStatement_ = statement;
}

namespace {
// One parameter's buffer, alive until the outputs are read back.
struct Bound {
  SQLSMALLINT cType = SQL_C_WCHAR;
  SQLSMALLINT sqlType = SQL_WVARCHAR;
  SQLULEN columnSize = 1;
  SQLSMALLINT digits = 0;
  // Bytes in the form cType names; for an output, also the room the driver writes into.
  std::string data;
  // Length in bytes or SQL_NULL_DATA. The driver reads it at execution and overwrites it for an
  // output.
  SQLLEN indicator = 0;
};
} // namespace

static void Put(Bound &bound, const void *value, size_t size) {
  bound.data.assign(static_cast<const char *>(value), size);
  bound.indicator = static_cast<SQLLEN>(size);
}

static void BindInteger(Bound &bound, int type, const TAdoVariant &value, bool null) {
  // These three go as 64 bits: 3000000000 as type 19 would not survive a signed 32-bit buffer.
  if (type == 19 || type == 20 || type == 21) {
    bound.cType = SQL_C_SBIGINT;
    bound.sqlType = SQL_BIGINT;
    const int64_t v = null ? 0 : value.AsInt64();
    Put(bound, &v, sizeof v);
    return;
  }
  bound.cType = SQL_C_SLONG;
  bound.sqlType = type == 2 ? SQL_SMALLINT : SQL_INTEGER;
  // A null still stores a zero of full width, because ReserveOutputRoom takes the room of an
  // output from it.
  const SQLINTEGER v = null ? 0 : static_cast<SQLINTEGER>(value.AsInt64());
  Put(bound, &v, sizeof v);
}

// Types 4 and 5 both travel as a double; ReadBack tells them apart again by the type.
static void BindFloat(Bound &bound, const TAdoVariant &value, bool null) {
  bound.cType = SQL_C_DOUBLE;
  bound.sqlType = SQL_DOUBLE;
  const double v = null ? 0 : value.AsDouble();
  Put(bound, &v, sizeof v);
}

// The digits of a currency (its four decimals) or of a decimal, which a
// double would cut to 15 or 17, as text the driver reads exactly.
static void BindExactNumber(Bound &bound, int type, const TAdoVariant &value, bool null) {
  std::string digits;
  if (!null)
    digits = type == 6 || value.Kind() == vtCy ? CurrencyToSqlText(value.Value().AsCurrency())
             : value.Kind() == vtDecimal       ? value.AsString()
                                               : FloatToSqlText(value.AsDouble());
  // Precision counts digits only, without sign or point: -12.50 gives scale 2 and precision 4. A
  // null has no digits and declares precision 1 and scale 0, unless the type is 6.
  const size_t point = digits.find('.');
  const size_t scale = point == std::string::npos ? 0 : digits.size() - point - 1;
  const size_t precision =
      std::count_if(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
  bound.cType = SQL_C_CHAR;
  bound.sqlType = type == 131 ? SQL_NUMERIC : SQL_DECIMAL;
  // A currency's column is NUMERIC(19,4); an output may answer any number.
  bound.columnSize = type == 6 ? 19 : std::max<SQLULEN>(precision, 1);
  bound.digits = static_cast<SQLSMALLINT>(type == 6 ? 4 : scale);
  Put(bound, digits.data(), digits.size());
}

static void BindBoolean(Bound &bound, const TAdoVariant &value, bool null) {
  bound.cType = SQL_C_BIT;
  bound.sqlType = SQL_BIT;
  const unsigned char v = null ? 0 : value.AsBoolean();
  Put(bound, &v, sizeof v);
}

// As text: ODBC's time structure holds no fraction of a second.
static void BindTimeOfDay(Bound &bound, const TAdoVariant &value, bool null) {
  bound.cType = SQL_C_WCHAR;
  bound.sqlType = SQL_TYPE_TIME;
  bound.columnSize = 15; // to the microsecond
  bound.digits = 6;
  // Cuts the first 11 characters, the length of a date such as 2024-01-31 and a separator, to
  // leave the time. The 15 above is hh:mm:ss with a point and six digits.
  const std::u16string text =
      runtime::Cp1252ToUtf16(null ? std::string() : DayTimeToSqlText(value.AsMoment()).substr(11));
  Put(bound, text.data(), text.size() * sizeof(char16_t));
}

static void BindMoment(Bound &bound, const TAdoVariant &value, bool null) {
  bound.cType = SQL_C_TYPE_TIMESTAMP;
  bound.sqlType = SQL_TYPE_TIMESTAMP;
  bound.columnSize = 26; // to the microsecond
  bound.digits = 6;
  const SQL_TIMESTAMP_STRUCT v = OdbcTimestamp(null ? TDbDayTime{} : value.AsMoment());
  Put(bound, &v, sizeof v);
}

static void BindBytes(Bound &bound, int type, const TAdoVariant &value, bool null) {
  bound.cType = SQL_C_BINARY;
  bound.sqlType = type == 205 ? SQL_LONGVARBINARY : SQL_VARBINARY;
  const std::string bytes = null ? std::string() : value.AsBytes();
  Put(bound, bytes.data(), bytes.size());
  // An empty value still declares one byte, since drivers may refuse a column size of 0.
  bound.columnSize = std::max<SQLULEN>(bytes.size(), 1);
}

static void BindText(Bound &bound, int type, const TAdoVariant &value, bool null) {
  bound.cType = SQL_C_WCHAR;
  bound.sqlType = type == 201 || type == 203 ? SQL_WLONGVARCHAR : SQL_WVARCHAR;
  const std::u16string text = null ? std::u16string() : value.AsWideString();
  // The indicator counts bytes and the column size counts units: abc gives 6 and 3.
  Put(bound, text.data(), text.size() * sizeof(char16_t));
  bound.columnSize = std::max<SQLULEN>(text.size(), 1);
}

// Room for what the procedure may answer into an output parameter.
static void ReserveOutputRoom(Bound &bound, int size) {
  // Text and binary get at least 255 units of two bytes plus a terminator: size 0 reserves 512
  // bytes, size 300 reserves 602. Fixed-width types keep the width their value already has.
  const size_t room = bound.cType == SQL_C_WCHAR || bound.cType == SQL_C_BINARY
                          ? std::max<size_t>(static_cast<size_t>(std::max(size, 0)), 255) * 2 + 2
                      : bound.cType == SQL_C_CHAR ? 64 // any decimal's digits, sign and point
                                                  : bound.data.size();
  // Never shrinks, as an input/output parameter may carry a value longer than its declared size.
  // The indicator keeps the length of the input, not of the room.
  bound.data.resize(std::max(room, bound.data.size()));
  bound.columnSize = std::max<SQLULEN>(bound.columnSize, static_cast<SQLULEN>(std::max(size, 0)));
}

// The C and SQL types of an ADO type, and the value in the C type's form.
static Bound Bind(const Parameter &parameter) {
  Bound bound;
  const int type = parameter.Get_Type();
  const TAdoVariant &value = parameter.Get_Value();
  const bool output = parameter.Get_Direction() != adParamInput;
  const bool null = value.IsNull() || value.IsEmpty();
  switch (type) {
  case 2:
  case 3:
  case 16:
  case 17:
  case 18:
  case 19:
  case 20:
  case 21:
    BindInteger(bound, type, value, null);
    break;
  case 4:
  case 5:
    BindFloat(bound, value, null);
    break;
  case 6:
  case 14:
  case 131:
  case 139:
    BindExactNumber(bound, type, value, null);
    break;
  case 11:
    BindBoolean(bound, value, null);
    break;
  case 134:
    if (output) // an answer comes as a timestamp
      BindMoment(bound, value, null);
    else
      BindTimeOfDay(bound, value, null);
    break;
  case 7:
  case 64:
  case 133:
  case 135:
    BindMoment(bound, value, null);
    break;
  case 128:
  case 204:
  case 205:
    BindBytes(bound, type, value, null);
    break;
  default:
    BindText(bound, type, value, null);
    break;
  }
  // Set after the helpers, since Put has just written a length there.
  if (null)
    bound.indicator = SQL_NULL_DATA;
  if (output)
    ReserveOutputRoom(bound, parameter.Get_Size());
  return bound;
}

// The variant kind of an integer output parameter: 32 bits unless the type
// says otherwise.
static TAdoVarType ParameterIntegerKind(int adoType) {
  switch (adoType) {
  case 2:
    return vtI2;
  case 16:
    return vtI1;
  case 17:
    return vtUI1;
  case 18:
    return vtUI2;
  case 19:
    return vtUI4;
  case 20:
    return vtI8;
  case 21:
    return vtUI8;
  default:
    return vtI4;
  }
}

// The output value of \p bound, of the kind ADO gives for \p adoType.
static TAdoVariant ReadBack(const Bound &bound, int adoType) {
  if (bound.indicator == SQL_NULL_DATA)
    return TAdoVariant::Null();
  const char *data = bound.data.data();
  switch (bound.cType) {
  case SQL_C_SLONG: {
    SQLINTEGER v = 0;
    std::memcpy(&v, data, sizeof v);
    return {ParameterIntegerKind(adoType), int64_t{v}};
  }
  case SQL_C_SBIGINT: {
    int64_t v = 0;
    std::memcpy(&v, data, sizeof v);
    return {ParameterIntegerKind(adoType), v};
  }
  case SQL_C_DOUBLE: {
    double v = 0;
    std::memcpy(&v, data, sizeof v);
    return adoType == 4 ? TAdoVariant(vtR4, v) : TAdoVariant(vtR8, v);
  }
  case SQL_C_CHAR: { // the digits of a currency or a decimal
    // After a cut answer the indicator can exceed the buffer, and a negative "no total" becomes
    // huge as size_t; the minimum covers both.
    const std::string digits =
        bound.data.substr(0, std::min(bound.data.size(), static_cast<size_t>(bound.indicator)));
    if (adoType != 6)
      return {vtDecimal, digits};
    // Digits that do not parse as a currency are answered as a decimal, so the number is kept.
    runtime::Currency currency;
    return TrySqlTextToCurrency(digits, currency) ? TAdoVariant(vtCy, currency)
                                                  : TAdoVariant(vtDecimal, digits);
  }
  case SQL_C_BIT:
    return TAdoVariant::Boolean(data[0] != 0);
  case SQL_C_TYPE_TIMESTAMP: {
    SQL_TIMESTAMP_STRUCT t{};
    std::memcpy(&t, data, sizeof t);
    return OdbcMoment(t);
  }
  case SQL_C_BINARY:
    return TAdoVariant::Bytes(
        bound.data.substr(0, std::min(bound.data.size(), static_cast<size_t>(bound.indicator))));
  default: {
    // The last two bytes are left for the terminator. In a 512-byte buffer an answer of 300 units
    // reports 600, and the minimum of 510 yields the 255 units that fit.
    const size_t bytes = std::min(bound.data.size() - 2, static_cast<size_t>(bound.indicator));
    std::u16string text(bytes / 2, u'\0');
    std::memcpy(text.data(), data, text.size() * 2);
    return TAdoVariant::WideText(std::move(text));
  }
  }
}

std::shared_ptr<Recordset15> _Command::Execute(TAdoVariant &recordsAffected, int options,
                                              int maxRecords) {
  RequireConnection(connection_);
  Parameters &parameters = Get_Parameters();
  if (!preparedStatement_)
    Prepare(0);
  SQLHSTMT statement = preparedStatement_;
  // The statement now belongs to this run; the next run prepares again.
  preparedStatement_ = nullptr;
  std::vector<Bound> bound;
  bound.reserve(static_cast<size_t>(parameters.Get_Count()));
  try {
    SQLSMALLINT markers = 0;
    CheckStatement(SQLNumParams(statement, &markers), statement);
    // ODBC's markers are the parameters in order; a procedure's return
    // value is the first marker of its call.
    std::vector<Parameter *> ordered;
    for (int i = 0; i < parameters.Get_Count(); ++i)
      if (parameters.Get_Item(i).Get_Direction() == adParamReturnValue)
        ordered.insert(ordered.begin(), &parameters.Get_Item(i));
      else
        ordered.push_back(&parameters.Get_Item(i));
    // A value without its marker, or a marker without its value, is a
    // statement read otherwise than its writer meant (a marker inside a
    // comment): it runs nothing.
    if (ordered.size() != static_cast<size_t>(markers))
      throw EAdoError(runtime::Format(SInputParamCountUnlike, static_cast<int>(ordered.size()),
                                      static_cast<int>(markers)));
    for (Parameter *parameter : ordered)
      bound.push_back(Bind(*parameter));
    // SQLBindParameter keeps addresses into these elements until the run, so none may move once
    // bound: all are pushed first and bound in this second loop.
    for (size_t i = 0; i < bound.size(); ++i) {
      Bound &b = bound[i];
      CheckStatement(SQLBindParameter(statement, static_cast<SQLUSMALLINT>(i + 1),
                                      OdbcParamDirection(ordered[i]->Get_Direction()), b.cType,
                                      b.sqlType, b.columnSize, b.digits, b.data.data(),
                                      static_cast<SQLLEN>(b.data.size()), &b.indicator),
                     statement);
    }
    SQLRETURN rc = SQLExecute(statement);
    // SQL_NO_DATA is no failure: an update or delete that touches no row answers with it.
    if (!SQL_SUCCEEDED(rc) && rc != SQL_NO_DATA)
      CheckStatement(rc, statement);
    // Done while the buffers still live; the bindings are dropped right after, since the statement
    // may outlast them in the recordset.
    for (size_t i = 0; i < bound.size(); ++i)
      if (ordered[i]->Get_Direction() != adParamInput)
        ordered[i]->Set_Value(ReadBack(bound[i], ordered[i]->Get_Type()));
    // Every value went at the execution: later results need no buffer.
    SQLFreeStmt(statement, SQL_RESET_PARAMS);
  } catch (...) {
    SQLFreeHandle(SQL_HANDLE_STMT, statement);
    throw;
  }
  // -1 has every bit set and would pass the mask, so it is ruled out first.
  if (options != -1 && (options & adExecuteNoRecords)) {
    SQLLEN count = -1;
    SQLRowCount(statement, &count);
    recordsAffected = TAdoVariant::Integer(static_cast<int32_t>(count));
    SQLFreeHandle(SQL_HANDLE_STMT, statement);
    return nullptr;
  }
  auto recordset = CoRecordset::Create();
  recordset->Set_MaxRecords(maxRecords);
  recordset->OpenStatement(connection_, statement, recordsAffected);
  return recordset;
}

std::shared_ptr<_Command> CoCommand::Create() {
  return std::make_shared<_Command>();
}
} // namespace vekt::db::ado
