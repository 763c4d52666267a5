#include "db/postgresql/statement.h"

#include "db/core/cached_result_set.h"
#include "db/core/driver_manager.h"
#include "db/core/messages.h"
#include "db/core/variant.h"
#include "db/postgresql/result_set.h"
#include "db/postgresql/types.h"
#include "platform/runtime/exception.h"
#include "platform/runtime/format.h"
#include "platform/runtime/numbers.h"

#include <limits>
#include <utility>

namespace vekt::db::postgresql {
using enum TDbSQLType;

TDbPostgreSQLStatement::TDbPostgreSQLStatement(
    std::shared_ptr<IDbPostgreSQLPlainDriver> plainDriver, PGconn *handle,
    const runtime::TStringList *info, std::shared_ptr<IDbConnection> connection)
    : TDbAbstractStatement(std::move(connection), info), handle_(handle),
      plainDriver_(std::move(plainDriver)) {
  resultSetType_ = rtScrollInsensitive;
  const std::string oidAsBlob = info_.Values("oidasblob");
  if (!oidAsBlob.empty())
    oidAsBlob_ = TextToBool(oidAsBlob);
  else if (auto pg = std::dynamic_pointer_cast<IDbPostgreSQLConnection>(connection_))
    oidAsBlob_ = pg->IsOidAsBlob();
  else
    oidAsBlob_ = false;
}

TDbPostgreSQLStatement::~TDbPostgreSQLStatement() {
  TDbPostgreSQLStatement::Close();
}

void TDbPostgreSQLStatement::BindBytesToNextText(std::vector<std::string> bytes) {
  for (const std::string &value : bytes)
    if (value.size() > static_cast<size_t>(std::numeric_limits<int>::max()))
      throw runtime::ERangeError();
  nextBytes_ = std::move(bytes);
}

PGresult *TDbPostgreSQLStatement::Run(const std::string &sql) {
  const std::vector<std::string> bytes = std::exchange(nextBytes_, {});
  PGresult *result = nullptr;
  if (bytes.empty()) {
    result = plainDriver_->PQexec(handle_, sql.c_str());
  } else {
    // Binary, of no stated type: the server reads each value with the
    // binary input of the type its place has when the text runs, which for
    // bytea (and its domains) takes the bytes as they are and for text
    // converts them from the client's encoding.
    std::vector<const char *> values;
    std::vector<int> lengths;
    for (const std::string &value : bytes) {
      values.push_back(value.data());
      lengths.push_back(static_cast<int>(value.size()));
    }
    const std::vector<int> binary(bytes.size(), 1);
    result = plainDriver_->PQexecParams(handle_, sql.c_str(), static_cast<int>(bytes.size()),
                                        nullptr, values.data(), lengths.data(), binary.data(), 0);
  }
  try {
    CheckPostgreSQLError(connection_.get(), *plainDriver_, handle_, TDbLoggingCategory::lcExecute,
                         sql);
  } catch (...) {
    plainDriver_->PQclear(result);
    throw;
  }
  DriverManager()->LogMessage(TDbLoggingCategory::lcExecute, plainDriver_->GetProtocol(), sql);
  return result;
}

std::shared_ptr<IDbResultSet> TDbPostgreSQLStatement::CreateResultSet(const std::string &sql,
                                                                      PGresult *result) {
  auto self = std::dynamic_pointer_cast<IDbStatement>(shared_from_this());
  auto native = std::make_shared<TDbPostgreSQLResultSet>(plainDriver_, self, sql, handle_, result);
  if (resultSetConcurrency_ != rcUpdatable)
    return native;
  auto cached = std::make_shared<TDbCachedResultSet>(native, sql, nullptr);
  cached->SetConcurrency(rcUpdatable);
  cached->SetResolver(std::make_shared<TDbPostgreSQLCachedResolver>(self, native->GetMetadata()));
  return cached;
}

void TDbPostgreSQLStatement::CommitWhenAutoCommit() {
  if (connection_->GetAutoCommit())
    connection_->Commit();
}

std::shared_ptr<IDbResultSet> TDbPostgreSQLStatement::ExecuteQuery(const std::string &sql) {
  PGresult *result = Run(sql);
  return result ? CreateResultSet(sql, result) : nullptr;
}

int TDbPostgreSQLStatement::ExecuteUpdate(const std::string &sql) {
  PGresult *result = Run(sql);
  int count = -1;
  if (result) {
    count = runtime::StrToIntDef(plainDriver_->PQcmdTuples(result), 0);
    plainDriver_->PQclear(result);
  }
  CommitWhenAutoCommit();
  return count;
}

bool TDbPostgreSQLStatement::Execute(const std::string &sql) {
  PGresult *result = Run(sql);
  if (result && plainDriver_->PQresultStatus(result) == PGRES_TUPLES_OK) {
    SetLastResultSet(CreateResultSet(sql, result));
    return true;
  }
  lastUpdateCount_ = result ? runtime::StrToIntDef(plainDriver_->PQcmdTuples(result), 0) : 0;
  plainDriver_->PQclear(result);
  CommitWhenAutoCommit();
  return false;
}

TDbPostgreSQLPreparedStatement::TDbPostgreSQLPreparedStatement(
    std::shared_ptr<IDbPostgreSQLPlainDriver> plainDriver, PGconn *handle,
    const runtime::TStringList *info, const std::string &sql,
    std::shared_ptr<IDbConnection> connection)
    : TDbEmulatedPreparedStatement(std::move(connection), sql, info), handle_(handle),
      plainDriver_(std::move(plainDriver)) {
  resultSetType_ = rtScrollInsensitive;
}

TDbPostgreSQLPreparedStatement::~TDbPostgreSQLPreparedStatement() {
  TDbPostgreSQLPreparedStatement::Close();
}

std::shared_ptr<IDbStatement> TDbPostgreSQLPreparedStatement::MakeExecStatement() {
  return std::make_shared<TDbPostgreSQLStatement>(plainDriver_, handle_, &info_, connection_);
}

bool TDbPostgreSQLPreparedStatement::IsByteMarker(size_t paramIndex) const {
  const TDbSQLType type = inParamTypes_[paramIndex];
  auto connection = std::dynamic_pointer_cast<IDbPostgreSQLConnection>(connection_);
  return (type == stBytes ||
          (type == stBinaryStream && !(connection && connection->IsOidAsBlob()))) &&
         !SoftVariantManager()->IsNull(inParamValues_[paramIndex]);
}

bool TDbPostgreSQLPreparedStatement::BindsBytes() {
  std::vector<bool> byteMarkers(static_cast<size_t>(inParamCount_));
  for (size_t i = 0; i < byteMarkers.size(); ++i)
    byteMarkers[i] = IsByteMarker(i);
  // A no is asked again: the table may have been made since.
  if (byteMarkers != askedMarkers_ || !bindsBytes_) {
    bindsBytes_ = CanBindByteMarkers(byteMarkers);
    askedMarkers_ = std::move(byteMarkers);
  }
  return bindsBytes_;
}

bool TDbPostgreSQLPreparedStatement::CanBindByteMarkers(const std::vector<bool> &byteMarkers) {
  // No literal is read as the same bytes by bytea and by text (the server
  // reads a literal with the input of its target, and assigns bytea to a
  // text column as its hex text), and the type a column had when a text
  // was asked about may have changed since, here or in another session. So
  // bytes go bound, typed by the server at each run; it is only asked, once
  // a session for each text and set of byte markers, whether it can type
  // them at all.
  auto connection = std::dynamic_pointer_cast<IDbPostgreSQLConnection>(connection_);
  if (!connection)
    return false;
  std::string sql;
  size_t marker = 0;
  int number = 0;
  for (const std::string &piece : GetSqlPieces())
    if (piece != "?")
      sql += piece;
    else
      sql += marker < byteMarkers.size() && byteMarkers[marker++] ? "$" + std::to_string(++number)
                                                                  : std::string("NULL");
  return connection->CanBindParameters(sql);
}

std::string TDbPostgreSQLPreparedStatement::BuildSQL() {
  boundBytes_.clear();
  return TDbEmulatedPreparedStatement::BuildSQL();
}

std::string TDbPostgreSQLPreparedStatement::BuildBoundSQL() {
  std::string sql = BuildSQL();
  dynamic_cast<TDbPostgreSQLStatement &>(*GetExecStatement())
      .BindBytesToNextText(std::exchange(boundBytes_, {}));
  return sql;
}

std::shared_ptr<IDbResultSet> TDbPostgreSQLPreparedStatement::ExecuteQueryPrepared() {
  return ExecuteQuery(BuildBoundSQL());
}

int TDbPostgreSQLPreparedStatement::ExecuteUpdatePrepared() {
  return ExecuteUpdate(BuildBoundSQL());
}

bool TDbPostgreSQLPreparedStatement::ExecutePrepared() {
  return Execute(BuildBoundSQL());
}

std::string TDbPostgreSQLPreparedStatement::GetParamLiteral(int paramIndex) {
  if (paramIndex >= inParamCount_)
    throw EDbSQLException(SInputParamCountLess);
  const auto index = static_cast<size_t>(paramIndex);
  const auto quote = [this](const std::string &text, TDbSQLType type) {
    if (type != stBytes && type != stBinaryStream)
      return EscapeToSqlLiteral(text);
    if (!BindsBytes())
      return ByteaToSqlLiteral(text);
    boundBytes_.push_back(text);
    return "$" + std::to_string(boundBytes_.size());
  };
  // Typed, so that arithmetic and comparisons read them as the numbers the
  // unquoted digits of other values are.
  TDbLiteralDialect dialect{"TRUE",
                            "FALSE",
                            IsoDateTimeText,
                            true,
                            quote,
                            nullptr,
                            {"'NaN'::float8", "'Infinity'::float8", "'-Infinity'::float8"}};
  auto connection = std::dynamic_pointer_cast<IDbPostgreSQLConnection>(connection_);
  if (connection && connection->IsOidAsBlob()) {
    dialect.BinaryStream = [this](const IDbBlob &blob) {
      std::unique_ptr<runtime::TStream> stream = blob.GetStream();
      TDbPostgreSQLBlob largeObject(plainDriver_, nullptr, 0, handle_, 0);
      largeObject.SetStream(stream.get());
      largeObject.WriteBlob();
      return std::to_string(largeObject.GetBlobOid());
    };
  }
  return SqlValueLiteral(inParamValues_[index], inParamTypes_[index], dialect);
}

bool TDbPostgreSQLCachedResolver::IsKeyCandidate(int columnIndex) {
  // Unlike the generic rule, text columns (stAsciiStream) qualify.
  const TDbSQLType type = metadata_->GetColumnType(columnIndex);
  return IsSearchableColumn(columnIndex) && type != stUnknown && type != stUnicodeStream &&
         type != stBinaryStream;
}

std::string
TDbPostgreSQLCachedResolver::BuildDefaultsQuery(const TDbResolverParameters &defaultColumns) {
  const std::string query = TDbGenericCachedResolver::BuildDefaultsQuery(defaultColumns);
  // Without the table: one evaluation (one sequence value), one row.
  const size_t from = query.rfind(" FROM ");
  return from == std::string::npos ? query : query.substr(0, from);
}

int64_t TDbPostgreSQLSequence::Ask(const char *function) {
  std::shared_ptr<IDbStatement> statement = GetConnection()->CreateStatement();
  std::shared_ptr<IDbResultSet> rows = statement->ExecuteQuery(
      runtime::Format("SELECT %s(%s)", function, EscapeToSqlLiteral(GetName())));
  int64_t value = 0;
  if (rows) {
    if (rows->Next())
      value = rows->GetLong(1);
    rows->Close();
  }
  statement->Close();
  return value;
}

int64_t TDbPostgreSQLSequence::GetCurrentValue() {
  return Ask("CURRVAL");
}

int64_t TDbPostgreSQLSequence::GetNextValue() {
  return Ask("NEXTVAL");
}
} // namespace vekt::db::postgresql
