/*
 * Takes connection URLs apart and supplies the shared behaviour that database drivers and
 * connections inherit. A URL is split into host, port, database and options, which a driver can
 * hand to its connection's constructor. OpenConnection then runs the driver's hooks in a fixed
 * order, and statement requests end in three Create... hooks that throw until a driver overrides
 * them. A group of statements is bracketed by BeginAllOrNothing and EndAllOrNothing, which use a
 * savepoint or a transaction of the group's own. The groups share the autocommit setting with the
 * rest of the connection, and two flags carry the news of a lost transaction from NoteFailure to
 * the next Commit.
 */
#include "db/core/connection.h"

#include "db/core/driver_manager.h"
#include "db/core/messages.h"
#include "db/core/sql_tokenizers.h"
#include "platform/runtime/format.h"
#include "platform/runtime/numbers.h"
#include "platform/runtime/text.h"

#include <algorithm>
#include <iterator>
#include <string_view>
#include <utility>

namespace vekt::db {
[[noreturn]] static void RaiseIncorrectUrl(const std::string &url) {
  throw EDbSQLException(runtime::Format(SIncorrectConnectionURL, url));
}

// A host or database holds any character: those that would end its part of
// a URL go escaped, '%' too, so that the escapes read back whole. Only these
// escapes are read: any other '%' stays the character it always was.
struct TUrlEscape {
  char character;
  std::string_view code;
};
// Codes must stay three characters long and in upper case: UnescapeUrlPart compares upper-cased
// three-character pieces and skips by that length.
static constexpr TUrlEscape kUrlEscapes[] = {
    {'%', "%25"}, {'/', "%2F"}, {':', "%3A"}, {'?', "%3F"}};

// Each character in escaped needs a row in kUrlEscapes, because the lookup result is used without
// a check for the end of the table.
static std::string EscapeUrlPart(const std::string &value, std::string_view escaped) {
  std::string result;
  for (char c : value) {
    if (escaped.find(c) == std::string_view::npos)
      result += c;
    else
      result += std::find_if(std::begin(kUrlEscapes), std::end(kUrlEscapes), [c](const auto &e) {
                  return e.character == c;
                })->code;
  }
  return result;
}

std::string EscapeUrlHost(const std::string &host) {
  return EscapeUrlPart(host, "%/:?");
}

// The database part runs up to '?', so '/' and ':' inside it end nothing and can stay readable, as
// in a file path.
std::string EscapeUrlDatabase(const std::string &database) {
  return EscapeUrlPart(database, "%?");
}

// Reads from left to right once, so text that came out of an escape is not read again: "%252F"
// gives '%' and then the plain "2F", hence "%2F" and not "/".
static std::string UnescapeUrlPart(std::string_view text) {
  std::string result;
  for (size_t i = 0; i < text.size(); ++i) {
    // Upper-casing lets "%2f" match as well as "%2F". Near the end of the text substr returns
    // fewer than three characters, which match no code, so a trailing "%2" is kept as it stands.
    const std::string code = runtime::UpperCase(std::string(text.substr(i, 3)));
    const auto escape = std::find_if(std::begin(kUrlEscapes), std::end(kUrlEscapes),
                                     [&](const TUrlEscape &e) { return e.code == code; });
    if (escape == std::end(kUrlEscapes)) {
      result += text[i];
    } else {
      result += escape->character;
      // Together with the loop's own step this passes the three characters of the code.
      i += 2;
    }
  }
  return result;
}

void ParseConnectionUrl(const std::string &url, const runtime::TStringList *info, std::string &host,
                        int &port, std::string &database, std::string &user, std::string &password,
                        runtime::TStringList &resultInfo) {
  host = "localhost";
  port = 0;
  database.clear();
  user.clear();
  password.clear();
  resultInfo.Clear();

  // The "zdbc:" prefix was checked by the driver's AcceptsURL.
  std::string rest = url.size() > 5 ? url.substr(5) : std::string();
  size_t colon = rest.find(':');
  if (colon == std::string::npos)
    RaiseIncorrectUrl(url);
  rest.erase(0, colon + 1); // the protocol is the driver's business

  // Without "//" there is no host part: host stays "localhost", port stays 0, and the text up to
  // '?' is the database with its '%' sequences untouched.
  const bool escaped = rest.starts_with("//");
  if (escaped) {
    rest.erase(0, 2);
    size_t end = rest.find_first_of("/:?");
    if (end == std::string::npos)
      RaiseIncorrectUrl(url);
    // The host is decoded after the raw text was cut, so an escaped ':' or '/' in it cannot be
    // taken for a delimiter.
    host = UnescapeUrlPart(std::string_view(rest).substr(0, end));
    rest.erase(0, end);
    if (rest.starts_with(':')) {
      rest.erase(0, 1);
      end = rest.find_first_of("/?");
      if (end == std::string::npos)
        RaiseIncorrectUrl(url);
      port = runtime::StrToInt(rest.substr(0, end));
      rest.erase(0, end);
    }
    // A '/' must follow the host or port even when the database is empty; "//db?UID=ann" is
    // rejected here.
    if (!rest.starts_with('/'))
      RaiseIncorrectUrl(url);
    rest.erase(0, 1);
  }

  // With no '?' the position is npos, and substr then takes the whole remainder as the database.
  size_t question = rest.find('?');
  database = rest.substr(0, question);
  if (escaped)
    database = UnescapeUrlPart(database);
  if (question != std::string::npos)
    AssignSplitText(resultInfo, std::string_view(rest).substr(question + 1), ";");
  if (info)
    resultInfo.AddStrings(*info);

  // UID is looked up in the merged list before username is considered, so UID=bob in info beats
  // username=ann in the URL. PWD and password work the same way.
  user = resultInfo.Values("UID");
  if (user.empty())
    user = resultInfo.Values("username");
  password = resultInfo.Values("PWD");
  if (password.empty())
    password = resultInfo.Values("password");
}

std::string ResolveConnectionProtocol(const std::string &url, const TStringDynArray &protocols) {
  size_t first = url.find(':');
  size_t second = first == std::string::npos ? first : url.find(':', first + 1);
  if (second == std::string::npos || second == first + 1)
    RaiseIncorrectUrl(url);
  std::string protocol = url.substr(first + 1, second - first - 1);
  for (const std::string &name : protocols)
    if (name == protocol)
      return name;
  throw EDbSQLException(runtime::Format(SUnsupportedProtocol, protocol));
}

std::string GetStatementParameter(IDbStatement &statement, const std::string &key,
                                  const std::string &defaultValue) {
  std::string value = statement.GetParameters().Values(key);
  if (value.empty()) {
    // The connection is asked for when the statement has no value of its own, and a null
    // connection simply leads to the default.
    if (std::shared_ptr<IDbConnection> connection = statement.GetConnection())
      value = connection->GetParameters().Values(key);
  }
  return value.empty() ? defaultValue : value;
}

void ForEachRow(IDbConnection &connection, const std::string &sql,
                const std::function<void(IDbResultSet &)> &each) {
  std::shared_ptr<IDbStatement> statement = connection.CreateStatement();
  // Declared outside the try block so that the handler can close the rows if Next or the callback
  // throws. A null result set is treated as having no rows.
  std::shared_ptr<IDbResultSet> rows;
  try {
    rows = statement->ExecuteQuery(sql);
    while (rows && rows->Next())
      each(*rows);
  } catch (...) {
    if (rows)
      rows->Close();
    statement->Close();
    throw;
  }
  if (rows)
    rows->Close();
  statement->Close();
}

// The switch is on the requested type, and each case lists the column types it accepts. A
// timestamp column can thus be read as a date or a time, while a time column cannot be read as a
// date.
bool CanConvertSQLType(TDbSQLType columnType, TDbSQLType requested) {
  using enum TDbSQLType;
  const auto in = [columnType](std::initializer_list<TDbSQLType> types) {
    for (TDbSQLType t : types)
      if (t == columnType)
        return true;
    return false;
  };
  switch (requested) {
  case stBoolean:
  case stByte:
  case stShort:
  case stInteger:
  case stLong:
  case stFloat:
  case stDouble:
  case stBigDecimal:
    // This range test depends on the declaration order of TDbSQLType: moving or inserting
    // enumerators between stBoolean and stUnicodeString changes which columns read as numbers.
    return columnType >= stBoolean && columnType <= stUnicodeString;
  case stString:
  case stUnicodeString:
    return true;
  case stBytes:
    return in({stString, stUnicodeString, stBytes, stAsciiStream, stUnicodeStream, stBinaryStream});
  case stDate:
    return in({stString, stUnicodeString, stDate, stTimestamp});
  case stTime:
    return in({stString, stUnicodeString, stTime, stTimestamp});
  case stTimestamp:
    return in({stString, stUnicodeString, stDate, stTime, stTimestamp});
  case stAsciiStream:
  case stUnicodeStream:
  case stBinaryStream:
    return columnType == requested;
  case stUnknown:
    break;
  }
  return false;
}

std::string SQLTypeName(TDbSQLType sqlType) {
  // The enumerator's value is the index, so the names must keep the order of TDbSQLType. Values
  // beyond the table fall back to "Unknown".
  static const char *const names[] = {
      "Unknown", "Boolean", "Byte",       "Short",       "Integer",       "Long",
      "Float",   "Double",  "BigDecimal", "String",      "UnicodeString", "Bytes",
      "Date",    "Time",    "Timestamp",  "AsciiStream", "UnicodeStream", "BinaryStream"};
  size_t index = static_cast<size_t>(sqlType);
  return index < std::size(names) ? names[index] : "Unknown";
}

// A new exception is thrown rather than the caught one, so handlers further up see EDbSQLException
// and not the original derived type. The pointer form of the cast yields null for a foreign
// exception instead of throwing.
void ReraiseAsSQLException(const std::exception &error) {
  if (const auto *sql = dynamic_cast<const EDbSQLThrowable *>(&error))
    throw EDbSQLException::CreateWithCode(sql->ErrorCode(), sql->Message());
  throw EDbSQLException(error.what());
}

std::shared_ptr<IDbConnection> TDbAbstractDriver::Connect(const std::string &,
                                                          const runtime::TStringList *) {
  return nullptr;
}

bool TDbAbstractDriver::AcceptsURL(const std::string &url) const {
  for (const std::string &protocol : GetSupportedProtocols())
    if (url.starts_with("zdbc:" + protocol + ":"))
      return true;
  return false;
}

std::unique_ptr<runtime::TStringList>
TDbAbstractDriver::GetPropertyInfo(const std::string &, const runtime::TStringList *) const {
  return nullptr;
}

std::shared_ptr<IDbTokenizer> TDbAbstractDriver::GetTokenizer() {
  if (!tokenizer_)
    tokenizer_ = std::make_shared<TDbGenericSQLTokenizer>();
  return tokenizer_;
}

std::shared_ptr<IDbStatementAnalyser> TDbAbstractDriver::GetStatementAnalyser() {
  if (!analyser_)
    analyser_ = std::make_shared<TDbGenericStatementAnalyser>();
  return analyser_;
}

// The URL itself is not kept; its parts arrive already split. The copy of info is made first
// because the fallbacks for user and password read from it.
TDbAbstractConnection::TDbAbstractConnection(std::shared_ptr<IDbDriver> driver, const std::string &,
                                             std::string host, int port, std::string database,
                                             std::string user, std::string password,
                                             const runtime::TStringList *info,
                                             std::unique_ptr<IDbDatabaseMetadata> metadata)
    : driver_(std::move(driver)), hostName_(std::move(host)), port_(port),
      database_(std::move(database)), user_(std::move(user)), password_(std::move(password)),
      metadata_(std::move(metadata)) {
  if (info)
    info_.AddStrings(*info);
  if (user_.empty())
    user_ = info_.Values("username");
  if (password_.empty())
    password_ = info_.Values("password");
}

// The forms without info call the same hooks as the WithInfo forms but pass null, so a driver's
// hook must cope with a null info.
std::shared_ptr<IDbStatement> TDbAbstractConnection::CreateStatement() {
  return CreateRegularStatement(nullptr);
}

std::shared_ptr<IDbPreparedStatement>
TDbAbstractConnection::PrepareStatement(const std::string &sql) {
  return CreatePreparedStatement(sql, nullptr);
}

std::shared_ptr<IDbCallableStatement> TDbAbstractConnection::PrepareCall(const std::string &sql) {
  return CreateCallableStatement(sql, nullptr);
}

std::shared_ptr<IDbStatement>
TDbAbstractConnection::CreateStatementWithInfo(const runtime::TStringList *info) {
  return CreateRegularStatement(info);
}

std::shared_ptr<IDbPreparedStatement>
TDbAbstractConnection::PrepareStatementWithInfo(const std::string &sql,
                                                const runtime::TStringList *info) {
  return CreatePreparedStatement(sql, info);
}

std::shared_ptr<IDbCallableStatement>
TDbAbstractConnection::PrepareCallWithInfo(const std::string &sql,
                                           const runtime::TStringList *info) {
  return CreateCallableStatement(sql, info);
}

std::shared_ptr<IDbStatement>
TDbAbstractConnection::CreateRegularStatement(const runtime::TStringList *) {
  throw EDbSQLException(SUnsupportedOperation);
}

std::shared_ptr<IDbPreparedStatement>
TDbAbstractConnection::CreatePreparedStatement(const std::string &, const runtime::TStringList *) {
  throw EDbSQLException(SUnsupportedOperation);
}

std::shared_ptr<IDbCallableStatement>
TDbAbstractConnection::CreateCallableStatement(const std::string &, const runtime::TStringList *) {
  throw EDbSQLException(SUnsupportedOperation);
}

std::shared_ptr<IDbEventNotifier> TDbAbstractConnection::CreateEventNotifier(const std::string &) {
  throw EDbSQLException(SUnsupportedOperation);
}

std::shared_ptr<IDbSequence> TDbAbstractConnection::CreateSequence(const std::string &, int) {
  throw EDbSQLException(SUnsupportedOperation);
}

// The user is named but the password is left out, so it does not reach the log through this text.
std::string TDbAbstractConnection::ConnectLogText() const {
  return runtime::Format("CONNECT TO \"%s\" AS USER \"%s\"", database_, user_);
}

void TDbAbstractConnection::OpenConnection(const std::string &protocol) {
  if (!IsClosed())
    return;
  // Built before the attempt, because AttachToServer needs the same text to log a failure.
  const std::string logText = ConnectLogText();
  AttachToServer(logText);
  DriverManager()->LogMessage(TDbLoggingCategory::lcConnect, protocol, logText);
  // Set before SetUpSession so that its work meets an open connection; BeginAllOrNothing, for one,
  // declines while IsClosed is true.
  closed_ = false;
  // A loss noted in the previous session must not make the first Commit of this one fail.
  transactionLost_ = failureEndedTransaction_ = false;
  try {
    SetUpSession();
  } catch (...) {
    closed_ = true;
    DetachFromServer();
    throw;
  }
}

void TDbAbstractConnection::AttachToServer(const std::string &) {
  throw EDbSQLException(SUnsupportedOperation);
}

// One name: a group never holds another.
static constexpr const char *kGroupSavepoint = "vekt_all_or_nothing";

// Goes through CreateStatement, so a driver that wants groups run by commands must override
// CreateRegularStatement.
void TDbAbstractConnection::RunGroupCommand(const std::string &sql) {
  std::shared_ptr<IDbStatement> statement = CreateStatement();
  try {
    statement->ExecuteUpdate(sql);
  } catch (...) {
    statement->Close();
    throw;
  }
  statement->Close();
}

// A false result means no group was started. That includes a call made while one is running: the
// outer group stays as it is.
bool TDbAbstractConnection::BeginAllOrNothing(TDbGroupSpan span) {
  // Cleared even when no group starts, so that TransactionEndedByFailure speaks of failures after
  // this call.
  failureEndedTransaction_ = false;
  if (IsClosed() || groupWay_ != TDbAllOrNothingWay::None ||
      (span == TDbGroupSpan::Statement && !FailureAbortsTransaction()) ||
      (span == TDbGroupSpan::Rows && !GroupsRows()))
    return false;
  const TDbAllOrNothingWay way = AllOrNothingWay();
  if (way == TDbAllOrNothingWay::Savepoint) {
    RunGroupCommand(std::string("SAVEPOINT ") + kGroupSavepoint);
  } else if (way == TDbAllOrNothingWay::OwnTransaction) {
    // The caller's setting is saved and autocommit turned off before the begin command runs; if
    // that command fails, the setting is put back and no group exists.
    groupAutoCommit_ = std::exchange(autoCommit_, false);
    try {
      BeginOwnTransaction();
    } catch (...) {
      autoCommit_ = groupAutoCommit_;
      throw;
    }
  }
  // Recorded after the opening command has succeeded, so a failed SAVEPOINT leaves no group behind
  // to end.
  groupWay_ = way;
  return way != TDbAllOrNothingWay::None;
}

bool TDbAbstractConnection::EndAllOrNothing(bool keep) {
  // The group is marked as over before a command runs, so an exception below does not block the
  // next BeginAllOrNothing. With no group running, nothing is sent and the result is true.
  const TDbAllOrNothingWay way = std::exchange(groupWay_, TDbAllOrNothingWay::None);
  bool left = false;
  if (way == TDbAllOrNothingWay::Savepoint) {
    if (!keep) { // back to before the group; the caller's transaction goes on
      RunGroupCommand(std::string("ROLLBACK TO SAVEPOINT ") + kGroupSavepoint);
      left = UndoLeftChanges();
    }
    // Needed after an undo too: rolling back to a savepoint leaves that savepoint defined.
    RunGroupCommand(std::string("RELEASE SAVEPOINT ") + kGroupSavepoint);
  } else if (way == TDbAllOrNothingWay::OwnTransaction) {
    try {
      // Runs while autocommit is still off, since Commit or Rollback may depend on that; the
      // caller's setting returns afterwards on success and on failure.
      EndOwnTransaction(keep);
      left = !keep && UndoLeftChanges();
    } catch (...) {
      autoCommit_ = groupAutoCommit_;
      throw;
    }
    autoCommit_ = groupAutoCommit_;
  }
  return !left;
}

void TDbAbstractConnection::BeginOwnTransaction() {
  if (const TDbTransactionCommands *commands = OwnTransactionCommands())
    RunGroupCommand(commands->begin);
}

// Without a command table this calls the virtual Commit and Rollback, which throw in the base, so
// such a driver must override both.
void TDbAbstractConnection::EndOwnTransaction(bool keep) {
  if (const TDbTransactionCommands *commands = OwnTransactionCommands())
    RunGroupCommand(keep ? commands->commit : commands->rollback);
  else if (keep)
    Commit();
  else
    Rollback();
}

// Reading the answer also clears it, so a second call returns false. The caller now knows of the
// loss, and the next Commit need not refuse on its account.
bool TDbAbstractConnection::TransactionEndedByFailure() {
  if (!std::exchange(failureEndedTransaction_, false))
    return false;
  transactionLost_ = false; // told
  return true;
}

// During a group's own transaction autoCommit_ is false whatever the caller chose, so the saved
// value is the one to report.
bool TDbAbstractConnection::CallerAutoCommit() const {
  return groupWay_ == TDbAllOrNothingWay::OwnTransaction ? groupAutoCommit_ : autoCommit_;
}

// With ended false an earlier loss stays noted. If the caller has autocommit on and a group's own
// transaction fails, groupAutoCommit_ is true and neither flag is set.
void TDbAbstractConnection::NoteFailure(bool ended) {
  // In the caller's autocommit the transaction ended held no more than the
  // failed statement, or a group's own, which its undo tells.
  if (ended && !CallerAutoCommit())
    failureEndedTransaction_ = transactionLost_ = true;
}

void TDbAbstractConnection::RefuseCommitWhenLost() {
  if (!transactionLost_)
    return;
  // What ran since went into a transaction the caller never began: it goes
  // too, so that nothing of the caller's is written.
  Rollback();
  // Reset after Rollback has returned: if Rollback throws, the flag stays and the next Commit is
  // refused as well.
  transactionLost_ = false;
  throw EDbSQLException(SCommitRolledBack);
}

void TDbAbstractConnection::Commit() {
  throw EDbSQLException(SUnsupportedOperation);
}

void TDbAbstractConnection::Rollback() {
  throw EDbSQLException(SUnsupportedOperation);
}

// The returned pointer shares the connection's reference count but points at the metadata, so
// holding it keeps the connection alive. The connection must itself be owned by a shared_ptr for
// shared_from_this to work, which rules out calling this from a constructor.
std::shared_ptr<IDbDatabaseMetadata> TDbAbstractConnection::GetMetadata() {
  if (!metadata_)
    return nullptr;
  return std::shared_ptr<IDbDatabaseMetadata>(shared_from_this(), metadata_.get());
}
} // namespace vekt::db
