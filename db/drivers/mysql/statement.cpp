/*
 * Runs SQL text on the connection's client handle and turns the outcome into result sets or update
 * counts. Run sends, checks and logs the text and tells whether rows wait; the execute methods
 * then build a result set through CreateResultSet or take a count. The client keeps only the
 * latest outcome on the handle, so rows or count must be taken before anything else runs there.
 * The prepared statement writes its parameters as literals, escaped by the client, and supplies a
 * plain statement on the same handle to execute the finished text.
 */
#include "db/drivers/mysql/statement.h"

#include "db/core/cached_result_set.h"
#include "db/core/connection.h"
#include "db/core/driver_manager.h"
#include "db/core/messages.h"
#include "db/core/mysql_utils.h"
#include "db/core/utilities.h"
#include "db/core/variant.h"
#include "db/drivers/mysql/connection.h"
#include "db/drivers/mysql/result_set.h"
#include "platform/runtime/exception.h"
#include "platform/runtime/text.h"

#include <climits>
#include <string_view>
#include <utility>
#include <vector>

namespace vekt::db::mysql {
using enum TDbSQLType;

TDbMySQLStatement::TDbMySQLStatement(std::shared_ptr<IDbMySQLPlainDriver> plainDriver,
                                     PMYSQL handle, const runtime::TStringList *info,
                                     std::shared_ptr<IDbConnection> connection)
    : TDbAbstractStatement(std::move(connection), info), handle_(handle),
      plainDriver_(std::move(plainDriver)) {
  resultSetType_ = rtScrollInsensitive;
  // Read once, after the base has received info: how this statement fetches rows is fixed for its
  // lifetime.
  useResult_ = TextToBool(GetStatementParameter(*this, "useresult", "false"));
}

TDbMySQLStatement::~TDbMySQLStatement() {
  // A destructor reaches no override of a derived class, and the qualified call says so. The
  // client handle stays open, since the connection owns it.
  TDbMySQLStatement::Close();
}

bool TDbMySQLStatement::Run(const std::string &sql) {
  // With its length: a zero byte in a value must not end the text.
  if (plainDriver_->ExecRealQuery(handle_, sql.data(), sql.size()) != 0) {
    // The error is raised inside a try only so that its code can be read here; the same exception
    // then travels on to the caller.
    try {
      RaiseMySQLError(*plainDriver_, handle_, TDbLoggingCategory::lcExecute, sql);
    } catch (const EDbSQLException &error) {
      // Asked once the error is read: the question is a statement too.
      if (auto *connection = dynamic_cast<TDbMySQLConnection *>(connection_.get()))
        connection->NoteStatementFailure(error.ErrorCode());
      throw;
    }
  }
  DriverManager()->LogMessage(TDbLoggingCategory::lcExecute, plainDriver_->GetProtocol(), sql);
  return plainDriver_->GetStatus(handle_) != 0;
}

// Narrows the client's 64-bit count to int: 2147483647 passes, while 2147483648 raises ERangeError
// instead of turning negative.
static int UpdateCount(uint64_t count) {
  if (count > static_cast<uint64_t>(INT_MAX))
    throw runtime::ERangeError();
  return static_cast<int>(count);
}

int TDbMySQLStatement::AffectedRows() {
  return UpdateCount(plainDriver_->GetAffectedRows(handle_));
}

std::shared_ptr<IDbResultSet> TDbMySQLStatement::CreateResultSet(const std::string &sql) {
  // shared_from_this needs the statement itself to be held by a shared_ptr, so a statement on the
  // stack cannot open a result set.
  auto self = std::dynamic_pointer_cast<IDbStatement>(shared_from_this());
  auto native = std::make_shared<TDbMySQLResultSet>(plainDriver_, self, sql, handle_, useResult_);
  // With the default scrollable type, "useresult" fails this test even for a read-only statement
  // and leads to the cache; a forward-only one gets the native rows.
  if (resultSetConcurrency_ == rcReadOnly && (!useResult_ || resultSetType_ == rtForwardOnly))
    return native;
  // Updatable, or scrollable over rows that come one by one: the cache.
  auto resolver = std::make_shared<TDbMySQLCachedResolver>(self, native->GetMetadata());
  auto cached = std::make_shared<TDbCachedResultSet>(native, sql, resolver);
  // The concurrency is passed on rather than assumed updatable, because read-only statements get
  // here too when they scroll over rows that come one by one.
  cached->SetConcurrency(resultSetConcurrency_);
  return cached;
}

std::shared_ptr<IDbResultSet> TDbMySQLStatement::ExecuteQuery(const std::string &sql) {
  if (!Run(sql))
    throw EDbSQLException(SCanNotOpenResultSet);
  return CreateResultSet(sql);
}

int TDbMySQLStatement::ExecuteUpdate(const std::string &sql) {
  int count;
  if (!Run(sql)) {
    count = AffectedRows();
  } else if (PMYSQL_RES result = plainDriver_->StoreResult(handle_)) {
    const uint64_t rows = plainDriver_->GetRowCount(result);
    // Freed before the count is checked: UpdateCount may throw, and the stored rows would then
    // leak.
    plainDriver_->FreeResult(result);
    count = UpdateCount(rows);
  } else {
    count = AffectedRows();
  }
  // Reached only with a valid count; when the range check throws, the previous update count stays.
  lastUpdateCount_ = count;
  return count;
}

bool TDbMySQLStatement::Execute(const std::string &sql) {
  if (Run(sql)) {
    SetLastResultSet(CreateResultSet(sql));
    return true;
  }
  lastUpdateCount_ = AffectedRows();
  return false;
}

TDbMySQLPreparedStatement::TDbMySQLPreparedStatement(
    std::shared_ptr<IDbMySQLPlainDriver> plainDriver, PMYSQL handle, const std::string &sql,
    const runtime::TStringList *info, std::shared_ptr<IDbConnection> connection)
    : TDbEmulatedPreparedStatement(std::move(connection), sql, info), handle_(handle),
      plainDriver_(std::move(plainDriver)) {
  resultSetType_ = rtScrollInsensitive;
}

TDbMySQLPreparedStatement::~TDbMySQLPreparedStatement() {
  TDbMySQLPreparedStatement::Close();
}

std::shared_ptr<IDbStatement> TDbMySQLPreparedStatement::MakeExecStatement() {
  // Passing info_ on lets the inner statement's constructor find "useresult", so the option holds
  // for prepared queries as well.
  return std::make_shared<TDbMySQLStatement>(plainDriver_, handle_, &info_, connection_);
}

std::string EscapeMySQLQuoted(IDbMySQLPlainDriver &plainDriver, PMYSQL handle,
                              const std::string &text) {
  // mysql_escape_string knows neither the character set nor the server's
  // NO_BACKSLASH_ESCAPES mode, and a value could close its quotes: the
  // connection's own escaping knows both.
  std::vector<char> buffer(2 * text.size() + 1);
  // The client may double every byte and adds a closing zero, hence 2 * size + 1: the three bytes
  // a'b get 7 and come back as the four of a\'b. The returned length is used because a value may
  // itself hold zero bytes. An empty text gives ''.
  const unsigned long length =
      plainDriver.RealEscapeString(handle, buffer.data(), text.data(), text.size());
  return "'" + std::string(buffer.data(), length) + "'";
}

std::string TDbMySQLPreparedStatement::EscapeQuoted(const std::string &text) {
  return EscapeMySQLQuoted(*plainDriver_, handle_, text);
}

// "SET CHARACTER SET" makes the server convert every text from the client's
// character set to the database's, bytes included: the introducer keeps
// binary values as they are.
static const std::string BinaryIntroducer = "_binary";

std::string TDbMySQLPreparedStatement::GetParamLiteral(int paramIndex) {
  if (paramIndex >= inParamCount_)
    throw EDbSQLException(SInputParamCountLess);
  const auto index = static_cast<size_t>(paramIndex);
  const TDbVariant &value = inParamValues_[index];
  if (DefaultVariantManager()->IsNull(value)) {
    const std::string &defaultValue = inParamDefaultValues_[index];
    // The default enters the SQL as it stands, without escaping, so a text default must bring its
    // own quotes.
    if (!defaultValue.empty() && TextToBool(GetStatementParameter(*this, "defaults", "true")))
      return defaultValue;
    return "NULL";
  }
  // MySQL's DOUBLE holds neither NaN nor the infinities.
  return ValueLiteral(
      index,
      [this](const std::string &text, TDbSQLType type) {
        // The three bytes a'b become _binary'a\'b' as a binary value and 'a\'b' as a text.
        return type == stBinaryStream || type == stBytes ? BinaryIntroducer + EscapeQuoted(text)
                                                         : EscapeQuoted(text);
      },
      {nullptr, nullptr, nullptr},
      value.VType == TDbVariantType::vtUnicodeString ? ClientEncoding() : TDbClientEncoding());
}

const TDbClientEncoding &TDbMySQLPreparedStatement::ClientEncoding() {
  if (!clientEncoding_) {
    std::string name;
    // This is a query on the same connection, so it has to finish before the statement's own SQL
    // is sent. If it throws, nothing is remembered and the next call asks again.
    ForEachRow(*connection_, "SELECT @@character_set_client",
               [&](IDbResultSet &rows) { name = rows.GetString(1); });
    clientEncoding_ = MySQLClientEncoding(name);
  }
  return *clientEncoding_;
}

TDbClientEncoding MySQLClientEncoding(const std::string &name) {
  // Lower case is for comparing only; the result carries the name as the server spelled it.
  const std::string server = runtime::LowerCase(name);
  if (server.empty() || server == "latin1" || server == "binary")
    return {name, ""};
  // The names iconv spells otherwise; the rest (cp1250, sjis, gbk, big5...)
  // it takes as they are.
  static constexpr std::pair<std::string_view, std::string_view> kIconvNames[] = {
      {"utf8", "UTF-8"},         {"utf8mb3", "UTF-8"},       {"utf8mb4", "UTF-8"},
      {"ujis", "EUC-JP"},        {"eucjpms", "EUC-JP-MS"},   {"euckr", "EUC-KR"},
      {"latin2", "ISO-8859-2"},  {"latin5", "ISO-8859-9"},   {"latin7", "ISO-8859-13"},
      {"greek", "ISO-8859-7"},   {"hebrew", "ISO-8859-8"},   {"koi8r", "KOI8-R"},
      {"koi8u", "KOI8-U"},       {"tis620", "TIS-620"},      {"macroman", "MACINTOSH"},
      {"armscii8", "ARMSCII-8"}, {"geostd8", "GEORGIAN-PS"}, {"macce", "MAC-CENTRALEUROPE"}};
  for (const auto &[mysql, iconv] : kIconvNames)
    if (server == mysql)
      return {name, std::string(iconv)};
  // For example, cp1250 goes to iconv as CP1250.
  return {name, runtime::UpperCase(server)};
}
} // namespace vekt::db::mysql
