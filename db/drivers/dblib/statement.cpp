/*
 * Runs SQL batches and stored procedure calls over a DB-Library handle and turns what comes back
 * into cached result sets and update counts. A run first sends its work, then collects the results
 * into a list before returning, and that list is handed out from the front one entry at a time.
 * The plain and the callable statement share this collecting code and differ in how they send and
 * in when they ask for a missing row count. The handle belongs to the connection, so a new batch
 * drops whatever an earlier one left on it; order of calls therefore matters throughout.
 */
#include "db/drivers/dblib/statement.h"

#include "db/core/cached_result_set.h"
#include "db/core/client_text.h"
#include "db/core/driver_manager.h"
#include "db/core/messages.h"
#include "db/core/utilities.h"
#include "db/drivers/dblib/connection.h"
#include "db/drivers/dblib/result_set.h"
#include "db/drivers/dblib/utils.h"
#include "platform/runtime/currency.h"
#include "platform/runtime/datetime.h"
#include "platform/runtime/exception.h"
#include "platform/runtime/format.h"
#include "platform/runtime/text.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace vekt::db::dblib {
using enum TDbLoggingCategory;
using enum TDbSQLType;

// Returns the handle with the batch executed but its results still unread; the caller goes on with
// dbResults. The text sent may differ from sql, while errors and the log get sql as the caller
// wrote it.
void *SendBatch(IDbDBLibConnection &connection, const std::string &sql) {
  void *handle = connection.GetConnectionHandle();
  IDbDBLibPlainDriver &plainDriver = *connection.GetPlainDriver();
  // Results left over from an earlier batch would block a new command on the same handle.
  if (plainDriver.dbCancel(handle) != 1)
    connection.CheckDBLibError(lcExecute, sql);
  std::string text;
  if (plainDriver.GetProtocol() == "mssql") {
    // The server takes a backslash right before a line end as a continuation and drops both, so
    // the backslash is doubled to survive.
    text = DoubleBackslashesBeforeLineEnds(sql);
  } else {
    text = sql;
    static const std::string alwaysTrue = " AND NULL IS NULL";
    // The search resumes at the place of the erased text, so repeats in a row go too: "A=1 AND
    // NULL IS NULL AND NULL IS NULL" becomes "A=1".
    for (size_t at = text.find(alwaysTrue); at != std::string::npos; at = text.find(alwaysTrue, at))
      text.erase(at, alwaysTrue.size());
  }
  if (plainDriver.dbCmd(handle, text.c_str()) != 1)
    connection.CheckDBLibError(lcExecute, sql);
  if (plainDriver.dbSqlExec(handle) != 1)
    connection.CheckDBLibError(lcExecute, sql);
  DriverManager()->LogMessage(lcExecute, plainDriver.GetProtocol(), sql);
  return handle;
}

// Returns the count of the last result without rows: -1 when the library did not know it, -2 when
// there was no such result. A later result with rows does not change it: an update of 3 rows
// followed by a select gives 3. Callers take -1 as the sign to call AskRowCount.
int TDbDBLibResults::Collect(const std::shared_ptr<IDbStatement> &statement,
                             IDbDBLibConnection &connection, void *handle, const std::string &sql,
                             int concurrency) {
  List.clear();
  IDbDBLibPlainDriver &plainDriver = *connection.GetPlainDriver();
  int lastCount = -2;
  // Failure ends the loop just as the end of the results does; the error check after the loop
  // tells them apart.
  while (plainDriver.dbResults(handle) == 1) {
    if (plainDriver.dbCmdRow(handle) == 1) {
      // Opens on the handle's current result, so it has to be made before the next dbResults call
      // moves on.
      auto native = std::make_shared<TDbDBLibResultSet>(statement, sql);
      native->SetConcurrency(rcReadOnly);
      auto resolver = std::make_shared<TDbDBLibCachedResolver>(statement, native->GetMetadata());
      auto cached = std::make_shared<TDbCachedResultSet>(native, sql, resolver);
      cached->SetType(rtScrollInsensitive);
      // The rows must be in the cache before the handle advances, since the native set can't go
      // back to them.
      cached->Last(); // reads every row of this result
      cached->BeforeFirst();
      cached->SetConcurrency(concurrency);
      List.push_back(cached);
    } else {
      lastCount = plainDriver.dbCount(handle);
      // An unknown count is not listed, because -1 from TakeNext means that nothing is left.
      if (lastCount > -1)
        List.push_back(std::make_shared<TDbUpdateCount>(lastCount));
    }
    // Drops rows still pending for this result, so that dbResults can go on to the next.
    plainDriver.dbCanQuery(handle);
  }
  connection.CheckDBLibError(lcOther, "FETCHRESULTS");
  return lastCount;
}

// Appends the server's own count for the last statement to the list. It sends a new batch, which
// cancels what is on the handle, so earlier results must already be collected. With no row to
// read, the entry holds -1.
void TDbDBLibResults::AskRowCount(const std::shared_ptr<IDbStatement> &statement,
                                  IDbDBLibConnection &connection) {
  IDbDBLibPlainDriver &plainDriver = *connection.GetPlainDriver();
  void *handle = nullptr;
  int count = -1;
  try {
    handle = SendBatch(connection, "select @@rowcount");
    if (plainDriver.dbResults(handle) == 1) {
      TDbDBLibResultSet rows(statement, "select @@rowcount");
      if (rows.Next())
        count = rows.GetInt(1);
      rows.Close();
    }
    List.push_back(std::make_shared<TDbUpdateCount>(count));
  } catch (...) {
    // The handle is still null when SendBatch itself threw; otherwise the half-read query is
    // cancelled before the error goes on.
    if (handle)
      plainDriver.dbCancel(handle);
    throw;
  }
  plainDriver.dbCancel(handle);
  connection.CheckDBLibError(lcOther, "FETCHRESULTS");
}

// Moves the first list entry into ResultSet or UpdateCount. There are three outcomes: true with a
// result set and a count of 0; false with a count of 0 or more; false with -1, which is the end. A
// false alone therefore does not mean that the list is empty.
bool TDbDBLibResults::TakeNext() {
  ResultSet.reset();
  UpdateCount = -1;
  if (List.empty())
    return false;
  std::shared_ptr<IInterface> first = List.front();
  List.erase(List.begin());
  if (auto resultSet = std::dynamic_pointer_cast<IDbResultSet>(first)) {
    ResultSet = resultSet;
    UpdateCount = 0;
    return true;
  }
  // Collect and AskRowCount list only result sets and update counts, so what is not the one is the
  // other.
  UpdateCount = std::dynamic_pointer_cast<IDbUpdateCount>(first)->GetCount();
  return false;
}

// The connection must be a DB-Library one, as its handle is asked for at once.
TDbDBLibStatement::TDbDBLibStatement(std::shared_ptr<IDbConnection> connection,
                                     const runtime::TStringList *info)
    : TDbAbstractStatement(connection, info),
      dbLibConnection_(std::dynamic_pointer_cast<IDbDBLibConnection>(connection)),
      handle_(dbLibConnection_->GetConnectionHandle()) {
  resultSetType_ = rtScrollInsensitive;
}

TDbDBLibStatement::~TDbDBLibStatement() {
  TDbDBLibStatement::Close();
}

void TDbDBLibStatement::InternalExecuteStatement(const std::string &sql) {
  // Takes the handle anew at each send, in case the connection has another one since construction.
  handle_ = SendBatch(*dbLibConnection_, sql);
}

void TDbDBLibStatement::FetchResults() {
  // The result sets hold the statement as a shared pointer, so it must itself be owned by one.
  auto self = std::dynamic_pointer_cast<IDbStatement>(shared_from_this());
  // Only -1 asks the server; -2, a batch of nothing but row results, needs no count.
  if (results_.Collect(self, *dbLibConnection_, handle_, sql_, resultSetConcurrency_) == -1)
    results_.AskRowCount(self, *dbLibConnection_);
}

// Copies the entry taken into the base class's fields as well, which TakeNext alone does not do.
bool TDbDBLibStatement::GetMoreResults() {
  const bool more = results_.TakeNext();
  SetLastResultSet(results_.ResultSet);
  lastUpdateCount_ = results_.UpdateCount;
  return more;
}

void TDbDBLibStatement::Run(const std::string &sql) {
  try {
    InternalExecuteStatement(sql);
    FetchResults();
  } catch (...) {
    // Tells the connection of the failure before the exception goes on to the caller.
    if (auto *connection = dynamic_cast<TDbDBLibConnection *>(dbLibConnection_.get()))
      connection->NoteStatementFailure();
    throw;
  }
}

// Uses up the whole list and returns the last result set, or null if there was none: from a count
// of 2, set A and set B it returns B.
std::shared_ptr<IDbResultSet> TDbDBLibStatement::ExecuteQuery(const std::string &sql) {
  sql_ = sql;
  std::shared_ptr<IDbResultSet> last;
  try {
    Run(sql);
    // A count of 0 or more keeps the loop going past results without rows.
    while (results_.TakeNext() || results_.UpdateCount != -1)
      if (results_.ResultSet)
        last = results_.ResultSet;
  } catch (...) {
    results_.ResultSet.reset();
    throw;
  }
  // Lets go of the statement's own reference, so the caller's is the one that counts.
  results_.ResultSet.reset();
  return last;
}

// Looks at the first result only: its count, 0 if it has rows, -1 if there is none. Later results
// stay in the list for GetMoreResults.
int TDbDBLibStatement::ExecuteUpdate(const std::string &sql) {
  sql_ = sql;
  Run(sql);
  results_.TakeNext();
  results_.ResultSet.reset();
  return results_.UpdateCount;
}

bool TDbDBLibStatement::Execute(const std::string &sql) {
  sql_ = sql;
  Run(sql);
  return GetMoreResults();
}

TDbDBLibPreparedStatementEmulated::TDbDBLibPreparedStatementEmulated(
    std::shared_ptr<IDbConnection> connection, const std::string &sql,
    const runtime::TStringList *info)
    : TDbEmulatedPreparedStatement(std::move(connection), sql, info) {
  resultSetType_ = rtScrollInsensitive;
}

TDbDBLibPreparedStatementEmulated::~TDbDBLibPreparedStatementEmulated() {
  TDbDBLibPreparedStatementEmulated::Close();
}

// The emulated statement puts its parameters into the text as literals, so a plain statement can
// run it.
std::shared_ptr<IDbStatement> TDbDBLibPreparedStatementEmulated::MakeExecStatement() {
  return std::make_shared<TDbDBLibStatement>(connection_, &info_);
}

// The index counts from 0; a parameter beyond those set up is refused rather than sent as null.
std::string TDbDBLibPreparedStatementEmulated::GetParamLiteral(int paramIndex) {
  if (paramIndex >= inParamCount_)
    throw EDbSQLException(SInputParamCountLess);
  const auto index = static_cast<size_t>(paramIndex);
  return PrepareSQLParameter(inParamValues_[index], inParamTypes_[index]);
}

TDbDBLibCallableStatement::TDbDBLibCallableStatement(std::shared_ptr<IDbConnection> connection,
                                                     const std::string &sql,
                                                     const runtime::TStringList *info)
    : TDbAbstractCallableStatement(connection, sql, info),
      dbLibConnection_(std::dynamic_pointer_cast<IDbDBLibConnection>(connection)),
      handle_(dbLibConnection_->GetConnectionHandle()) {
  resultSetType_ = rtScrollInsensitive;
}

TDbDBLibCallableStatement::~TDbDBLibCallableStatement() {
  TDbDBLibCallableStatement::Close();
}

namespace {
// The declared maximum for texts and bytes, the largest 32-bit value; the actual size goes in
// DataLength.
constexpr int MaxText = 2147483647;

// One argument as the library takes it: its bytes stay here until the call.
struct TRpcArgument {
  int Type;
  // -1 for types whose size is fixed, and for typed nulls.
  int32_t MaxLength;
  int32_t DataLength;
  std::string Bytes;
  // Makes SendParameters pass a null pointer instead of Bytes, which tells a null from an empty
  // text.
  bool Null;
};

// Copies the value's bytes as they lie in memory, so T must have exactly the width the type code
// implies.
template <class T> TRpcArgument Fixed(int type, T value) {
  return {type, -1, -1, std::string(reinterpret_cast<const char *>(&value), sizeof value), false};
}

TRpcArgument Text(int type, std::string text, bool emptyIsNull) {
  if (text.empty() && emptyIsNull)
    return {type, 0, 0, "", true};
  // An empty text goes as its terminating zero byte.
  const auto length = static_cast<int32_t>(text.empty() ? 1 : text.size());
  // The length is computed before this line because the move may leave text empty.
  return {type, MaxText, length, std::move(text), false};
}

std::string DateTimeText(runtime::TDateTime value, const char *format) {
  return runtime::FormatDateTime(format, value);
}

// A big decimal of four decimals, a currency, as the server's money: its
// value in ten-thousandths, the high half first, each half as the machine
// keeps it. A float would keep 15 of its 19 digits.
TRpcArgument Money(runtime::Currency value) {
  // The unsigned cast keeps the bit pattern of negatives. 1.5 is raw 15000: high 0, low 15000.
  // -0.0001 is raw -1: high -1, low 4294967295.
  const auto raw = static_cast<uint64_t>(value.Raw());
  const auto high = static_cast<int32_t>(raw >> 32);
  const auto low = static_cast<uint32_t>(raw);
  std::string bytes(reinterpret_cast<const char *>(&high), sizeof high);
  bytes.append(reinterpret_cast<const char *>(&low), sizeof low);
  return {60, -1, -1, std::move(bytes), false};
}

TRpcArgument BigDecimal(const TDbVariant &value) {
  const Extended number = SoftVariantManager()->GetAsFloat(value);
  runtime::Currency currency;
  // A value that does not fit four decimals goes as a double instead, with about 15 digits.
  if (TryFourDecimals(number, currency))
    return Money(currency);
  return Fixed<double>(62, static_cast<double>(number));
}

// An output-only parameter (no value given) is sent as its output type's
// empty value (0, an empty text), which is what the soft conversions of a
// null give.
TRpcArgument Argument(const TDbVariant &value, TDbSQLType type, int parameter, bool outputOnly) {
  const IDbVariantManager &soft = *SoftVariantManager();
  if (!outputOnly && DefaultVariantManager()->IsNull(value)) {
    // A wide text has no code of its own: it goes as a text does.
    const int code = ConvertSqlTypeToTDSType(type);
    return {code < 0 ? 47 : code, -1, 0, "", true};
  }
  switch (type) {
  case stBoolean:
    return Fixed<uint8_t>(48, soft.GetAsBoolean(value) ? 1 : 0);
  case stByte:
    return Fixed<uint8_t>(48, static_cast<uint8_t>(soft.GetAsInteger(value)));
  case stShort:
    return Fixed<int16_t>(52, static_cast<int16_t>(soft.GetAsInteger(value)));
  case stInteger:
    return Fixed<int32_t>(56, static_cast<int32_t>(soft.GetAsInteger(value)));
  case stLong: {
    // The library's widest integer argument is 32 bits: a larger value is
    // refused rather than cut.
    const int64_t wide = soft.GetAsInteger(value);
    // 2147483647 is still sent; 2147483648 throws, and the message names the parameter's position.
    if (wide < std::numeric_limits<int32_t>::min() || wide > std::numeric_limits<int32_t>::max())
      throw runtime::ERangeError(
          runtime::Format("Range check error: parameter %d does not fit 32 bits", parameter));
    return Fixed<int32_t>(56, static_cast<int32_t>(wide));
  }
  case stFloat:
    return Fixed<float>(59, static_cast<float>(soft.GetAsFloat(value)));
  case stDouble:
    return Fixed<double>(62, static_cast<double>(soft.GetAsFloat(value)));
  case stBigDecimal:
    return BigDecimal(value);
  case stString:
  case stUnicodeString: // Windows-1252, as the server's char
    return Text(47, ParamText(value, {}), false);
  case stDate:
    // The server reads eight digits without separators the same way under any language or date
    // order setting.
    return Text(47, DateTimeText(soft.GetAsDateTime(value), "yyyymmdd"), false);
  case stTime:
    // The colons are quoted so that they stay colons whatever time separator is set; the last one
    // leads to the milliseconds, as in 14:05:09:007.
    return Text(47, DateTimeText(soft.GetAsDateTime(value), "hh\":\"nn\":\"ss\":\"zzz"), false);
  case stTimestamp:
    return Text(47, DateTimeText(soft.GetAsDateTime(value), "yyyymmdd hh\":\"nn\":\"ss\":\"zzz"),
                false);
  case stBytes:
    // Unlike a string, an empty value here goes as a null, and so does an output with no value
    // given.
    return Text(45, soft.GetAsString(value), true);
  case stAsciiStream:
  case stUnicodeStream:
  case stBinaryStream: {
    auto blob = std::dynamic_pointer_cast<IDbBlob>(soft.GetAsInterface(value));
    // A missing blob and an empty one both end up as a null argument.
    std::string bytes = blob && !blob->IsEmpty() ? blob->GetString() : "";
    return Text(type == stBinaryStream ? 45 : 47, std::move(bytes), true);
  }
  default:
    return {47, 0, 0, "", true};
  }
}
} // namespace

// Slot 0 is kept for the procedure's return status, so arguments start at slot 1. They go without
// names and are matched by position, so no slot may be left out.
void TDbDBLibCallableStatement::SendParameters(IDbDBLibPlainDriver &plainDriver, void *handle) {
  std::vector<TRpcArgument> arguments;
  std::vector<uint8_t> statuses;
  for (int i = 1; i < inParamCount_; ++i) {
    const auto index = static_cast<size_t>(i);
    const TDbSQLType outType = index < outParamTypes_.size() ? outParamTypes_[index] : stUnknown;
    // A value set null, whatever type it was given (stUnknown too), is a
    // NULL; only one never set is an output's empty value.
    const bool outputOnly = !inParamSet_[index];
    // An output that was given no input type borrows the type it was registered with.
    const TDbSQLType type = inParamTypes_[index] == stUnknown ? outType : inParamTypes_[index];
    // Status 1 marks the parameter as one whose value the server returns.
    statuses.push_back(outType != stUnknown ? 1 : 0);
    if (type == stUnknown) {
      // Neither an input nor an output type is known; a null still holds the position for the
      // arguments after it.
      arguments.push_back({47, 0, 0, "", true});
      statuses.back() = 0;
    } else {
      arguments.push_back(Argument(inParamValues_[index], type, i + 1, outputOnly));
    }
  }
  // A second loop, because pointers may be taken only once the vector has stopped growing: growth
  // moves the strings, and a short string keeps its bytes inside itself.
  for (size_t i = 0; i < arguments.size(); ++i) {
    TRpcArgument &argument = arguments[i];
    uint8_t *value = argument.Null ? nullptr : reinterpret_cast<uint8_t *>(argument.Bytes.data());
    plainDriver.dbRpcParam(handle, nullptr, statuses[i], argument.Type, argument.MaxLength,
                           argument.DataLength, value);
  }
}

// Fills slot 0 with the return status and the others with the output values. The server sends
// these after the rows, so the results must have been read first, and no new batch may come
// between.
void TDbDBLibCallableStatement::ReadReturnValues(IDbDBLibPlainDriver &plainDriver, void *handle) {
  const IDbVariantManager &soft = *SoftVariantManager();
  if (outParamCount_ < 1)
    SetOutParamCount(1);
  TDbVariant status;
  // Without a return status slot 0 stays null.
  if (plainDriver.dbHasRetStat(handle))
    soft.SetAsInteger(status, plainDriver.dbRetStatus(handle));
  outParamValues_[0] = status;
  int number = 0;
  for (int i = 1; i < outParamCount_; ++i) {
    const auto index = static_cast<size_t>(i);
    if (outParamTypes_[index] == stUnknown)
      continue;
    // The library numbers only the returned parameters, from 1. With slot 1 an input and slots 2
    // and 3 outputs, the outputs are numbers 1 and 2.
    ++number;
    TDbVariant value;
    const uint8_t *data = plainDriver.dbRetData(handle, number);
    // No data means a null output, and the value is left null.
    if (data) {
      int type = plainDriver.dbRetType(handle, number);
      const int32_t length = plainDriver.dbRetLen(handle, number);
      uint8_t converted[8] = {};
      if (type == 58 || type == 122) { // the short forms, widened first
        const int wide = type == 58 ? 61 : 60;
        plainDriver.dbConvert(handle, type, data, length, wide, converted, 8);
        // The buffer is declared outside this block because data points into it for the rest of
        // the pass.
        data = converted;
        type = wide;
      }
      switch (type) {
      case 45:
      case 47:
        // Built from the length, as the data may hold zero bytes and need not end in one.
        soft.SetAsString(value, std::string(reinterpret_cast<const char *>(data),
                                            static_cast<size_t>(length)));
        break;
      case 48:
        soft.SetAsInteger(value, data[0]);
        break;
      case 50:
        soft.SetAsBoolean(value, data[0] != 0);
        break;
      case 52: {
        int16_t v;
        // Copied rather than read through a cast pointer, since the library's buffer need not be
        // aligned for the type; the cases below do the same.
        std::memcpy(&v, data, 2);
        soft.SetAsInteger(value, v);
        break;
      }
      case 56: {
        int32_t v;
        std::memcpy(&v, data, 4);
        soft.SetAsInteger(value, v);
        break;
      }
      case 127: {
        int64_t v;
        std::memcpy(&v, data, 8);
        soft.SetAsInteger(value, v);
        break;
      }
      case 59: {
        float v;
        std::memcpy(&v, data, 4);
        soft.SetAsFloat(value, v);
        break;
      }
      case 62: {
        double v;
        std::memcpy(&v, data, 8);
        soft.SetAsFloat(value, v);
        break;
      }
      case 60: { // the high half, then the low half, in ten-thousandths
        int32_t high;
        uint32_t low;
        std::memcpy(&high, data, 4);
        std::memcpy(&low, data + 4, 4);
        // The inverse of Money, in floating point: high -1 and low 4294957296 make -10000, which
        // is -1.0.
        soft.SetAsFloat(value, (static_cast<int64_t>(high) * 4294967296.0 + low) / 10000.0);
        break;
      }
      case 61: {
        int32_t days;
        uint32_t ticks;
        std::memcpy(&days, data, 4);
        std::memcpy(&ticks, data + 4, 4);
        // The server counts days from 1 January 1900, TDateTime from 30 December 1899, hence the
        // 2. Ticks are 1/300 second, 25920000 to a day: 0 days and 12960000 ticks give 2.5, noon
        // on 1 January 1900.
        soft.SetAsDateTime(value, runtime::TDateTime(days + 2 + ticks / 25920000.0));
        break;
      }
      case 106:
      case 108: {
        double v = 0;
        // The library converts exact decimals to a double, so digits beyond about 15 are rounded.
        plainDriver.dbConvert(handle, type, data, length, 62, reinterpret_cast<uint8_t *>(&v), 8);
        soft.SetAsFloat(value, v);
        break;
      }
      default:
        break; // null
      }
    }
    outParamValues_[index] = value;
  }
}

// The SQL text is just the procedure's name. Returns true when the first result has rows.
bool TDbDBLibCallableStatement::ExecutePrepared() {
  handle_ = dbLibConnection_->GetConnectionHandle();
  IDbDBLibPlainDriver &plainDriver = *dbLibConnection_->GetPlainDriver();
  const std::string procedure = runtime::Trim(sql_);
  if (plainDriver.dbRpcInit(handle_, procedure.c_str(), 0) != 1)
    dbLibConnection_->CheckDBLibError(lcOther, "EXECUTEPREPARED:dbRPCInit");
  SendParameters(plainDriver, handle_);
  if (plainDriver.dbRpcExec(handle_) != 1)
    dbLibConnection_->CheckDBLibError(lcOther, "EXECUTEPREPARED:dbRPCExec");
  // The order matters: return values arrive after the results, and asking for the row count sends
  // a new batch that would discard them. A count asked for here joins the end of the list, after
  // the first entry has been taken.
  FetchResults();
  const bool rows = GetMoreResults();
  ReadReturnValues(plainDriver, handle_);
  FetchRowCount();
  DriverManager()->LogMessage(lcExecute, plainDriver.GetProtocol(),
                              runtime::Format("EXEC %s", sql_));
  return rows;
}

// Only remembers the count, where the plain statement asks at once; FetchRowCount does that after
// the return values are read.
void TDbDBLibCallableStatement::FetchResults() {
  auto self = std::dynamic_pointer_cast<IDbStatement>(shared_from_this());
  lastCount_ = results_.Collect(self, *dbLibConnection_, handle_, sql_, resultSetConcurrency_);
}

void TDbDBLibCallableStatement::FetchRowCount() {
  if (lastCount_ == -1)
    results_.AskRowCount(std::dynamic_pointer_cast<IDbStatement>(shared_from_this()),
                         *dbLibConnection_);
}

bool TDbDBLibCallableStatement::GetMoreResults() {
  const bool more = results_.TakeNext();
  SetLastResultSet(results_.ResultSet);
  lastUpdateCount_ = results_.UpdateCount;
  return more;
}

// Returns the first result set, not the last as ExecuteQuery of the plain statement does: from a
// count of 2, set A and set B it returns A, and B stays for GetMoreResults. Null if no result has
// rows.
std::shared_ptr<IDbResultSet> TDbDBLibCallableStatement::ExecuteQueryPrepared() {
  if (!ExecutePrepared())
    while (!GetMoreResults() && results_.UpdateCount != -1) {
    }
  std::shared_ptr<IDbResultSet> rows = results_.ResultSet;
  results_.ResultSet.reset();
  return rows;
}

// When rows come first, the result after them supplies the count: a set followed by a count of 3
// gives 3, a set alone -1.
int TDbDBLibCallableStatement::ExecuteUpdatePrepared() {
  if (ExecutePrepared())
    GetMoreResults();
  results_.ResultSet.reset();
  return results_.UpdateCount;
}

// Keeps at least as many output slots as input slots.
void TDbDBLibCallableStatement::SetInParamCount(int newCount) {
  TDbAbstractCallableStatement::SetInParamCount(newCount);
  if (outParamCount_ < newCount)
    SetOutParamCount(newCount);
}

void TDbDBLibCallableStatement::RegisterOutParameter(int index, TDbSQLType sqlType) {
  TDbAbstractCallableStatement::RegisterOutParameter(index, sqlType);
  // SendParameters walks the input slots, so an output needs one even with no value given. The
  // index counts from 1: registering 3 makes three slots, and slot 2 is its own.
  if (inParamCount_ < index)
    TDbAbstractCallableStatement::SetInParamCount(index);
}
} // namespace vekt::db::dblib
