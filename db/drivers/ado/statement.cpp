#include "db/drivers/ado/statement.h"

#include "db/core/cached_result_set.h"
#include "db/core/client_text.h"
#include "db/core/driver_manager.h"
#include "db/core/messages.h"
#include "db/core/utilities.h"
#include "db/core/variant.h"
#include "db/drivers/ado/connection.h"
#include "db/drivers/ado/resolver.h"
#include "db/drivers/ado/result_set.h"
#include "db/drivers/ado/utils.h"
#include "platform/runtime/currency.h"
#include "platform/runtime/format.h"
#include "platform/runtime/text.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>

namespace vekt::db::ado {
using enum TDbSQLType;
using enum TDbLoggingCategory;

TDbAdoStatement::TDbAdoStatement(std::shared_ptr<IDbPlainDriver> plainDriver,
                                 const runtime::TStringList *info,
                                 std::shared_ptr<IDbConnection> connection)
    : TDbAbstractCallableStatement(std::move(connection), "", info),
      plainDriver_(std::move(plainDriver)) {}

TDbAdoStatement::~TDbAdoStatement() {
  TDbAdoStatement::Close();
}

bool TDbAdoStatement::IsSelect(const std::string &sql) {
  size_t start = 0;
  while (start < sql.size() && static_cast<unsigned char>(sql[start]) <= 32)
    ++start;
  return runtime::UpperCase(sql.substr(start, 6)) == "SELECT";
}

std::shared_ptr<Connection15> TDbAdoStatement::AdoConnection() const {
  return std::dynamic_pointer_cast<IDbAdoConnection>(connection_)->GetAdoConnection();
}

template <class Action> bool TDbAdoStatement::Logged(Action action) {
  bool result = false;
  try {
    result = action();
  } catch (const std::exception &error) {
    DriverManager()->LogError(lcExecute, plainDriver_->GetProtocol(), sql_, 0, error.what());
    if (auto *connection = dynamic_cast<TDbAdoConnection *>(connection_.get()))
      connection->NoteStatementFailure(error);
    throw;
  }
  DriverManager()->LogMessage(lcExecute, plainDriver_->GetProtocol(), sql_);
  return result;
}

bool TDbAdoStatement::Execute(const std::string &sql) {
  lastResultSet_.reset();
  lastUpdateCount_ = -1;
  sql_ = sql;
  return Logged([this, &sql] {
    int recordsAffected = 0;
    if (IsSelect(sql)) {
      recordset_ = CoRecordset::Create();
      recordset_->Set_MaxRecords(maxRows_);
      recordset_->Open(sql, AdoConnection(), 3, 3, 32);
    } else {
      // ADO is told that no records are wanted: a text that is no SELECT
      // gives no rows here, whatever it returns.
      TAdoVariant affected;
      recordset_ = AdoConnection()->Execute(sql, affected, adExecuteNoRecords);
      recordsAffected = affected.AsInteger();
    }
    return FetchResult(recordsAffected);
  });
}

bool TDbAdoStatement::FetchResult(int recordsAffected) {
  if (recordset_ && (recordset_->Get_State() & adStateOpen)) {
    auto self = std::dynamic_pointer_cast<IDbStatement>(shared_from_this());
    auto native = std::make_shared<TDbAdoResultSet>(self, recordset_, sql_);
    if (resultSetConcurrency_ == rcUpdatable) {
      auto resolver = std::make_shared<TDbAdoCachedResolver>(
          dynamic_cast<const IDbAdoConnection &>(*connection_), self, native->GetMetadata());
      lastResultSet_ = std::make_shared<TDbCachedResultSet>(native, sql_, resolver);
    } else {
      lastResultSet_ = native;
    }
    return true;
  }
  lastUpdateCount_ = recordsAffected;
  return false;
}

bool TDbAdoStatement::GetMoreResults() {
  lastResultSet_.reset();
  lastUpdateCount_ = -1;
  if (!recordset_)
    return false;
  TAdoVariant affected = TAdoVariant::Integer(-1);
  recordset_ = recordset_->NextRecordset(affected);
  return FetchResult(affected.IsEmpty() ? -1 : affected.AsInteger());
}

std::shared_ptr<IDbResultSet> TDbAdoStatement::ExecuteQuery(const std::string &sql) {
  lastResultSet_.reset();
  lastUpdateCount_ = -1;
  if (!Execute(sql))
    while (!GetMoreResults() && lastUpdateCount_ >= 0) {
    }
  // The caller's alone: kept here too, it and this statement, which it
  // names, would keep each other alive.
  return std::exchange(lastResultSet_, nullptr);
}

int TDbAdoStatement::ExecuteUpdate(const std::string &sql) {
  lastResultSet_.reset();
  lastUpdateCount_ = -1;
  Execute(sql);
  return lastUpdateCount_;
}

void TDbAdoStatement::Close() {
  TDbAbstractStatement::Close();
  recordset_.reset();
}

// ---- prepared ----

TDbAdoPreparedStatement::TDbAdoPreparedStatement(std::shared_ptr<IDbPlainDriver> plainDriver,
                                                 const runtime::TStringList *info,
                                                 const std::string &sql,
                                                 std::shared_ptr<IDbConnection> connection)
    : TDbAdoStatement(std::move(plainDriver), info, std::move(connection)),
      command_(CoCommand::Create()) {
  command_->Set_CommandText(sql);
  sql_ = sql;
  command_->Set_ActiveConnection(AdoConnection());
  command_->Set_Prepared(true);
}

void TDbAdoPreparedStatement::Close() {
  TDbAdoStatement::Close();
  command_.reset();
}

// The markers of a text command as its driver counts them, the text
// prepared first when it is not. \throws EAdoError, the driver's refusal of
// the text.
static int CountMarkers(_Command &command) {
  int count = 0;
  if (command.GetParameterInfo(count) == DB_E_NOTPREPARED) {
    command.Prepare(0);
    command.GetParameterInfo(count);
  }
  return count;
}

// The parameters the command has already: a procedure's from its
// collection, a text's from the driver's count of markers. A failure
// counts none.
static int CountParameters(_Command &command) {
  try {
    if (command.Get_CommandType() == adCmdStoredProc)
      return command.Get_Parameters().Get_Count();
    return CountMarkers(command);
  } catch (const EAdoError &) {
    return 0;
  }
}

// A stream parameter as the value of its content: a text, a wide text or
// bytes, retyped so; a stream never given (a null blob) is a null one.
static TDbVariant StreamContent(TDbSQLType &sqlType, const TDbVariant &value) {
  const IDbVariantManager &soft = *SoftVariantManager();
  TDbVariant content;
  if (auto blob = std::dynamic_pointer_cast<IDbBlob>(soft.GetAsInterface(value))) {
    if (sqlType == stAsciiStream)
      soft.SetAsString(content, blob->GetString());
    else if (sqlType == stUnicodeStream)
      soft.SetAsUnicodeString(content, blob->GetUnicodeString());
    else
      soft.SetAsString(content, BytesToString(blob->GetBytes()));
  }
  sqlType = sqlType == stAsciiStream     ? stString
            : sqlType == stUnicodeStream ? stUnicodeString
                                         : stBytes;
  return content;
}

// The digits of \p value when it is a whole number of 64 bits, signed or
// not (an unsigned key past 2^63 among them); else empty.
static std::string WholeDigits(Extended value) {
  if (!(std::fabs(value) < 18446744073709551616.0L) || std::truncl(value) != value)
    return "";
  return (value < 0 ? "-" : "") + std::to_string(static_cast<uint64_t>(std::fabs(value)));
}

// The OLE value of \p value. A big decimal of four decimals, a currency,
// goes as ADO's currency, which holds all its digits, and a whole one as
// its digits; a double would not hold them.
static TAdoVariant OleValue(const TDbVariant &value, TDbSQLType sqlType) {
  switch (value.VType) {
  case TDbVariantType::vtNull:
    return TAdoVariant::Null();
  case TDbVariantType::vtBoolean:
    return TAdoVariant::Boolean(value.VBoolean);
  case TDbVariantType::vtInteger:
    // A value outside 32 bits goes whole, as a 64-bit integer: cut to its
    // low half it would store another number.
    return value.VInteger >= std::numeric_limits<int32_t>::min() &&
                   value.VInteger <= std::numeric_limits<int32_t>::max()
               ? TAdoVariant::Integer(static_cast<int32_t>(value.VInteger))
               : TAdoVariant::Int64(value.VInteger);
  case TDbVariantType::vtFloat: {
    runtime::Currency currency;
    if (sqlType == stBigDecimal && TryFourDecimals(value.VFloat, currency))
      return {vtCy, currency};
    if (const std::string digits = WholeDigits(value.VFloat);
        sqlType == stBigDecimal && !digits.empty())
      return {vtDecimal, digits};
    return TAdoVariant::Double(static_cast<double>(value.VFloat));
  }
  case TDbVariantType::vtString:
    return TAdoVariant::AnsiText(value.VString);
  case TDbVariantType::vtUnicodeString:
    return TAdoVariant::WideText(value.VUnicodeString);
  case TDbVariantType::vtDateTime:
    return TAdoVariant::Date(value.VDateTime);
  default:
    return {};
  }
}

// The size ADO gives a text or bytes (0 for other types); an empty one is
// sent as null.
static int SizeOfValue(TDbSQLType sqlType, const TDbVariant &value, TAdoVariant &ole) {
  const IDbVariantManager &soft = *SoftVariantManager();
  int size = 0;
  if (sqlType == stString || sqlType == stUnicodeString) {
    size = static_cast<int>(sqlType == stString ? soft.GetAsString(value).size()
                                                : soft.GetAsUnicodeString(value).size());
    if (size == 0) {
      size = 1;
      ole = TAdoVariant::Null();
    }
  } else if (sqlType == stBytes) {
    const TByteDynArray bytes = StringToBytes(soft.GetAsString(value));
    size = static_cast<int>(bytes.size());
    ole = size == 0 ? TAdoVariant::Null() : TAdoVariant::Bytes(BytesToString(bytes));
  }
  return size;
}

// Refuses, before anything is sent, a value the ODBC driver would store as
// another. NaN or an infinity: as a fixed-point number on any server
// (MariaDB's driver stored 0, SQLite's NULL), as a float where the native
// drivers find no word for it in the server's SQL (MariaDB's driver stored
// 0 in a DECIMAL, SQLite's NULL for NaN). A text of ill-formed UTF-16
// (psqlODBC made a lone surrogate and the next unit one character), or
// holding a zero character where the driver cuts it there (psqlODBC, as
// PostgreSQL holds none, and SQLite's).
static void RefuseValueNotTakenWhole(int index, TDbSQLType boundType, const TDbVariant &value,
                                     const std::string &server) {
  if (value.VType == TDbVariantType::vtFloat && !std::isfinite(value.VFloat)) {
    const std::string name = NonFiniteName(value.VFloat);
    if (boundType == stBigDecimal)
      throw EDbSQLException(runtime::Format(SNonFiniteIsNotExact, index, name));
    if (runtime::SameText(server, "MariaDB") || runtime::SameText(server, "MySQL") ||
        (runtime::SameText(server, "SQLite") && std::isnan(value.VFloat)))
      throw EDbSQLException(runtime::Format(SNonFiniteHasNoLiteral, name));
  }
  if (boundType != stString && boundType != stUnicodeString)
    return;
  bool zero = false;
  if (value.VType == TDbVariantType::vtUnicodeString) {
    RefuseLoneSurrogates(value.VUnicodeString, TDbClientEncoding{"UTF-16", ""});
    zero = value.VUnicodeString.find(u'\0') != std::u16string::npos;
  } else if (value.VType == TDbVariantType::vtString) {
    zero = value.VString.find('\0') != std::string::npos;
  }
  if (zero && (runtime::SameText(server, "PostgreSQL") || runtime::SameText(server, "SQLite")))
    throw EDbSQLException(runtime::Format(SParamTextCutAtZero, index, server));
}

void TDbAdoPreparedStatement::SetInParam(int index, TDbSQLType sqlType, const TDbVariant &value) {
  const int count = CountParameters(*command_);
  TDbSQLType boundType = sqlType;
  const bool stream =
      sqlType == stAsciiStream || sqlType == stUnicodeStream || sqlType == stBinaryStream;
  const TDbVariant given = stream ? StreamContent(boundType, value) : value;
  RefuseValueNotTakenWhole(index, boundType, given,
                           dynamic_cast<const IDbAdoConnection &>(*connection_).GetServerName());
  TAdoVariant ole = OleValue(given, boundType);
  const int size = SizeOfValue(boundType, given, ole);
  // A time of day keeps its type: it is bound otherwise than a date.
  const int adoType = ole.IsNull() || boundType == stTime ? SqlTypeToAdoType(boundType)
                                                          : VariantTypeToAdoType(ole.Kind());
  Parameters &parameters = command_->Get_Parameters();
  if (count < index) {
    parameters.Append(command_->CreateParameter("P" + std::to_string(index), adoType, adParamInput,
                                                size, ole));
  } else {
    Parameter &parameter = parameters.Get_Item(index - 1);
    parameter.Set_Type(adoType);
    parameter.Set_Size(size);
    parameter.Set_Value(ole);
  }
  // The command has a parameter for each marker, whether set or not: the
  // values set are counted, to tell one missing.
  TDbAdoStatement::SetInParam(index, boundType, value);
}

void TDbAdoPreparedStatement::ClearParameters() {
  // Not value by value through SetInParam, which would retype them. Values
  // were set only on a command whose parameters are there already.
  if (command_ && inParamCount_ > 0) {
    Parameters &parameters = command_->Get_Parameters();
    for (int i = 0; i < parameters.Get_Count(); ++i)
      parameters.Get_Item(i).Set_Value(TAdoVariant());
  }
  SetInParamCount(0);
  SetOutParamCount(0);
}

void TDbAdoPreparedStatement::SetDayTime(int index, TDbSQLType sqlType, const TDbDayTime &value) {
  // Typed and counted as the nearest date; the command then takes it exact.
  const TAdoVariant exact = TAdoVariant::Moment(value);
  TDbVariant nearest;
  SoftVariantManager()->SetAsDateTime(nearest, exact.AsDateTime());
  SetInParam(index, sqlType, nearest);
  command_->Get_Parameters().Get_Item(index - 1).Set_Value(exact);
}

bool TDbAdoPreparedStatement::ExecutePrepared() {
  lastResultSet_.reset();
  lastUpdateCount_ = -1;
  return Logged([this] {
    // A marker left without its value would run as NULL. A procedure's
    // markers are made from its parameters.
    if (command_->Get_CommandType() != adCmdStoredProc) {
      const std::string refusal = ParamValuesRefusal(CountMarkers(*command_));
      if (!refusal.empty())
        throw EAdoError(refusal);
    }
    TAdoVariant affected = TAdoVariant::Integer(-1);
    recordset_ = command_->Execute(affected, -1, IsSelect(sql_) ? maxRows_ : 0);
    return FetchResult(affected.IsEmpty() ? -1 : affected.AsInteger());
  });
}

std::shared_ptr<IDbResultSet> TDbAdoPreparedStatement::ExecuteQueryPrepared() {
  lastResultSet_.reset();
  lastUpdateCount_ = -1;
  if (!ExecutePrepared())
    while (!GetMoreResults() && lastUpdateCount_ >= 0) {
    }
  return std::exchange(lastResultSet_, nullptr); // the caller's alone, as above
}

int TDbAdoPreparedStatement::ExecuteUpdatePrepared() {
  ExecutePrepared();
  return lastUpdateCount_;
}

// ---- callable ----

TDbAdoCallableStatement::TDbAdoCallableStatement(std::shared_ptr<IDbPlainDriver> plainDriver,
                                                 const runtime::TStringList *info,
                                                 const std::string &sql,
                                                 std::shared_ptr<IDbConnection> connection)
    : TDbAdoPreparedStatement(std::move(plainDriver), info, sql, std::move(connection)) {
  command_->Set_CommandType(adCmdStoredProc);
}

TDbVariant TDbAdoCallableStatement::GetOutParam(int index) {
  TDbVariant result;
  lastWasNull_ = true;
  if (index > outParamCount_ || index < 1)
    return result;
  const TAdoVariant &value = command_->Get_Parameters().Get_Item(index - 1).Get_Value();
  const IDbVariantManager &soft = *SoftVariantManager();
  switch (value.Kind() & 0x0FFF) {
  case vtI2:
  case vtI4:
  case vtI1:
  case vtUI1:
  case vtUI2:
  case vtUI4:
  case vtI8:
  case vtUI8:
    soft.SetAsInteger(result, value.AsInt64());
    break;
  case vtR4:
  case vtR8:
  case vtCy:
  case vtDecimal: // the currency and decimal kinds are numbers too
    soft.SetAsFloat(result, value.AsDouble());
    break;
  case vtBool:
    soft.SetAsBoolean(result, value.AsBoolean());
    break;
  case vtDate:
    soft.SetAsDateTime(result, value.AsDateTime());
    break;
  case vtBstr:
  case vtString:
    soft.SetAsString(result, value.AsString());
    break;
  default:
    break;
  }
  lastWasNull_ = result.VType == TDbVariantType::vtNull;
  return result;
}
} // namespace vekt::db::ado
