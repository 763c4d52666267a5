#include "db/postgresql/statement.h"

#include "db/core/cached_result_set.h"
#include "db/core/driver_manager.h"
#include "db/core/messages.h"
#include "db/core/postgresql_utils.h"
#include "db/core/row_accessor.h"
#include "db/core/variant.h"
#include "db/postgresql/result_set.h"
#include "db/postgresql/types.h"
#include "platform/runtime/exception.h"
#include "platform/runtime/format.h"
#include "platform/runtime/numbers.h"
#include "platform/runtime/text.h"

#include <limits>
#include <utility>

namespace vekt::db::postgresql {
using enum TDbSQLType;

namespace {
// The guard of a text refused it: a column changed since the text was asked
// about. The text did not run.
class EDbByteMarkersGuardRefused : public EDbSQLException {
public:
  using EDbSQLException::EDbSQLException;
};
} // namespace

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

void TDbPostgreSQLStatement::BindBytesToNextText(std::vector<std::string> bytes,
                                                 std::string guard) {
  for (const std::string &value : bytes)
    if (value.size() > static_cast<size_t>(std::numeric_limits<int>::max()))
      throw runtime::ERangeError();
  nextBytes_ = std::move(bytes);
  nextGuard_ = std::move(guard);
}

PGresult *TDbPostgreSQLStatement::RunGuarded(const std::string &sql,
                                             const std::vector<std::string> &bytes,
                                             const std::string &guard) {
  // Binary, of no stated type: the server reads each value with the binary
  // input of the type its place has when the text runs, which for bytea
  // (and its domains) takes the bytes as they are and for text converts
  // them from the client's encoding. The guard's description comes first in
  // the same implicit transaction: it sees the tables as the text will, and
  // its failure leaves the text unrun.
  std::vector<const char *> values;
  std::vector<int> lengths;
  for (const std::string &value : bytes) {
    values.push_back(value.data());
    lengths.push_back(static_cast<int>(value.size()));
  }
  const std::vector<int> binary(bytes.size(), 1);
  IDbPostgreSQLPlainDriver &pq = *plainDriver_;
  const bool sent =
      pq.PQenterPipelineMode(handle_) && pq.PQsendDescribePrepared(handle_, guard.c_str()) &&
      pq.PQsendQueryParams(handle_, sql.c_str(), static_cast<int>(bytes.size()), nullptr,
                           values.data(), lengths.data(), binary.data(), 0) &&
      pq.PQpipelineSync(handle_);
  // Each command's result and a null after it, then the sync's; a null
  // after a null: nothing more comes (the connection was lost).
  std::vector<PGresult *> results;
  results.reserve(2);
  for (bool afterNull = false; sent;) {
    PGresult *result = pq.PQgetResult(handle_);
    if (!result) {
      if (afterNull)
        break;
      afterNull = true;
      continue;
    }
    afterNull = false;
    if (pq.PQresultStatus(result) == PGRES_PIPELINE_SYNC) {
      pq.PQclear(result);
      break;
    }
    results.push_back(result);
  }
  pq.PQexitPipelineMode(handle_);
  // The connection's error text need not hold a failure in a pipeline: the
  // results are read for it.
  std::string error;
  bool refused = false;
  for (size_t i = 0; i < results.size() && error.empty(); ++i)
    if (pq.PQresultStatus(results[i]) == PGRES_FATAL_ERROR) {
      error = runtime::Trim(pq.PQresultErrorMessage(results[i]));
      refused = i == 0;
    }
  PGresult *result = error.empty() && results.size() == 2 ? results[1] : nullptr;
  for (PGresult *other : results)
    if (other != result)
      pq.PQclear(other);
  if (result)
    return result;
  if (error.empty()) { // no result: the connection tells why
    CheckPostgreSQLError(connection_.get(), pq, handle_, TDbLoggingCategory::lcExecute, sql);
    return nullptr;
  }
  ReportPostgreSQLError(connection_.get(), pq, TDbLoggingCategory::lcExecute, sql, error);
  if (refused)
    throw EDbByteMarkersGuardRefused(runtime::Format(SSQLError, error));
  throw EDbSQLException(runtime::Format(SSQLError, error));
}

PGresult *TDbPostgreSQLStatement::Run(const std::string &sql) {
  const std::vector<std::string> bytes = std::exchange(nextBytes_, {});
  const std::string guard = std::exchange(nextGuard_, {});
  PGresult *result = nullptr;
  if (!bytes.empty()) {
    result = RunGuarded(sql, bytes, guard);
  } else {
    result = plainDriver_->PQexec(handle_, sql.c_str());
    try {
      CheckPostgreSQLError(connection_.get(), *plainDriver_, handle_, TDbLoggingCategory::lcExecute,
                           sql);
    } catch (...) {
      plainDriver_->PQclear(result);
      throw;
    }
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

std::shared_ptr<IDbTokenizer> TDbPostgreSQLPreparedStatement::GetSqlTokenizer() {
  return dynamic_cast<IDbPostgreSQLConnection &>(*connection_).GetSessionTokenizer();
}

bool TDbPostgreSQLPreparedStatement::IsByteMarker(size_t paramIndex) const {
  const TDbSQLType type = inParamTypes_[paramIndex];
  const TDbVariant &value = inParamValues_[paramIndex];
  if ((type != stBytes && type != stBinaryStream) || SoftVariantManager()->IsNull(value))
    return false;
  if (type == stBytes)
    return true;
  auto connection = std::dynamic_pointer_cast<IDbPostgreSQLConnection>(connection_);
  if (connection && connection->IsOidAsBlob())
    return false;
  // An empty stream is written NULL.
  auto blob = std::dynamic_pointer_cast<IDbBlob>(SoftVariantManager()->GetAsInterface(value));
  return blob && !blob->IsEmpty();
}

const std::string &TDbPostgreSQLPreparedStatement::ShapeOfByteMarkers() {
  // Made again only when other markers hold bytes: every run of a statement
  // asks for it.
  std::vector<bool> byteMarkers(static_cast<size_t>(inParamCount_));
  for (size_t i = 0; i < byteMarkers.size(); ++i)
    byteMarkers[i] = IsByteMarker(i);
  if (byteMarkers == shapeMarkers_ && !shape_.empty())
    return shape_;
  shape_.clear();
  size_t marker = 0;
  int number = 0;
  for (const std::string &piece : GetSqlPieces())
    if (piece != "?")
      shape_ += piece;
    else
      shape_ += marker < byteMarkers.size() && byteMarkers[marker++]
                    ? "$" + std::to_string(++number)
                    : std::string("NULL");
  shapeMarkers_ = std::move(byteMarkers);
  return shape_;
}

std::string TDbPostgreSQLPreparedStatement::BuildSQL() {
  CheckParamCount();
  boundBytes_.clear();
  byteMarkerOffsets_.clear();
  std::string sql;
  int position = 0;
  for (const std::string &piece : GetSqlPieces()) {
    if (piece != "?") {
      sql += piece;
      continue;
    }
    const size_t at = sql.size(), bytes = boundBytes_.size();
    sql += GetParamLiteral(position++);
    if (boundBytes_.size() > bytes)
      byteMarkerOffsets_.push_back(at);
  }
  return sql;
}

std::string TDbPostgreSQLPreparedStatement::BuildBoundSQL() {
  std::string sql = BuildSQL();
  if (boundBytes_.empty())
    return sql;
  auto &connection = dynamic_cast<IDbPostgreSQLConnection &>(*connection_);
  // No literal is read as the same bytes by bytea and by text, and a column
  // may change its type under a text at any time, here or in another
  // session. So bytes go bound, read by the type the server gives their
  // place when the text runs, where the text's guard holds them to places
  // that read bytes as bytes or as text; else they are written in the form
  // the server answers for their place now, asked of the text as it runs.
  const std::string &shape = ShapeOfByteMarkers();
  std::string guard = connection.GetByteMarkersGuard(shape);
  if (!guard.empty()) {
    dynamic_cast<TDbPostgreSQLStatement &>(*GetExecStatement())
        .BindBytesToNextText(std::exchange(boundBytes_, {}), std::move(guard));
    return sql;
  }
  byteForms_ = connection.AskByteMarkers(shape, sql, byteMarkerOffsets_);
  sql = BuildSQL();
  byteForms_.clear();
  return sql;
}

template <class TRun>
auto TDbPostgreSQLPreparedStatement::RunBound(TRun run) -> decltype(run(std::string())) {
  try {
    return run(BuildBoundSQL());
  } catch (const EDbByteMarkersGuardRefused &) {
    dynamic_cast<IDbPostgreSQLConnection &>(*connection_).ForgetByteMarkersGuard(shape_);
    if (!connection_->GetAutoCommit())
      throw;
  }
  return run(BuildBoundSQL());
}

std::shared_ptr<IDbResultSet> TDbPostgreSQLPreparedStatement::ExecuteQueryPrepared() {
  return RunBound([this](const std::string &sql) { return ExecuteQuery(sql); });
}

int TDbPostgreSQLPreparedStatement::ExecuteUpdatePrepared() {
  return RunBound([this](const std::string &sql) { return ExecuteUpdate(sql); });
}

bool TDbPostgreSQLPreparedStatement::ExecutePrepared() {
  return RunBound([this](const std::string &sql) { return Execute(sql); });
}

std::string TDbPostgreSQLPreparedStatement::GetParamLiteral(int paramIndex) {
  if (paramIndex >= inParamCount_)
    throw EDbSQLException(SInputParamCountLess);
  const auto index = static_cast<size_t>(paramIndex);
  const auto quote = [this](const std::string &text, TDbSQLType type) {
    if (type != stBytes && type != stBinaryStream)
      return EscapeToSqlLiteral(text, *plainDriver_, handle_);
    boundBytes_.push_back(text);
    if (byteForms_.empty())
      return "$" + std::to_string(boundBytes_.size());
    // Typed: where the server infers nothing else (a CTE's VALUES) an
    // untyped literal is text.
    return byteForms_[boundBytes_.size() - 1] == TDbByteForm::Bytea
               ? ByteaToSqlLiteral(text) + "::bytea"
               : EscapeToSqlLiteral(text, *plainDriver_, handle_);
  };
  // Typed, so that arithmetic and comparisons read them as the numbers the
  // unquoted digits of other values are.
  TDbLiteralDialect dialect{"TRUE",
                            "FALSE",
                            IsoDateTimeText,
                            true,
                            quote,
                            nullptr,
                            {"'NaN'::float8", "'Infinity'::float8", "'-Infinity'::float8"},
                            {}};
  if (inParamValues_[index].VType == TDbVariantType::vtUnicodeString)
    dialect.Encoding =
        PostgreSQLClientEncoding(plainDriver_->PQparameterStatus(handle_, "client_encoding"));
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

const TDbResolverParameters &TDbPostgreSQLCachedResolver::ReturnedColumns() {
  if (returnedColumnsKnown_)
    return returnedColumns_;
  auto &connection = dynamic_cast<IDbPostgreSQLConnection &>(*connection_);
  if (PostgreSQLInsertMayReturn(connection, connection.GetServerMajorVersion(),
                                connection.GetServerMinorVersion(), ResolveTableName()))
    for (int i = 1; i <= metadata_->GetColumnCount(); ++i) {
      const TDbSQLType type = metadata_->GetColumnType(i);
      const bool defaulted =
          !metadata_->GetTableName(i).empty() && !metadata_->GetColumnName(i).empty() &&
          !metadata_->GetDefaultValue(i).empty() && type != stUnknown && type != stAsciiStream &&
          type != stUnicodeStream && type != stBinaryStream;
      if (defaulted || IsKeyColumn(i))
        returnedColumns_.emplace_back(i, metadata_->GetColumnName(i), type, true, "");
    }
  returnedColumnsKnown_ = true;
  return returnedColumns_;
}

void TDbPostgreSQLCachedResolver::PostUpdates(const std::shared_ptr<IDbCachedResultSet> &sender,
                                              TDbRowUpdateType updateType,
                                              TDbRowAccessor &oldRowAccessor,
                                              TDbRowAccessor &newRowAccessor) {
  if (updateType != TDbRowUpdateType::utInserted || ReturnedColumns().empty()) {
    TDbGenericCachedResolver::PostUpdates(sender, updateType, oldRowAccessor, newRowAccessor);
    return;
  }
  const std::string table = ResolveTableName();
  TDbResolverParameters parameters;
  CollectInsertColumns(parameters);
  // A key the row leaves null is the server's to make: an identity has no
  // default to compute before, and a null sent would be refused.
  std::erase_if(parameters, [&](const TDbResolverParameter &parameter) {
    return IsKeyColumn(parameter.ColumnIndex) && newRowAccessor.IsNull(parameter.ColumnIndex);
  });
  std::shared_ptr<IDbPreparedStatement> statement = connection_->PrepareStatement(
      InsertStatementOf(table, parameters) + " RETURNING " + QuotedNames(returnedColumns_));
  BindParameters(*statement, parameters, oldRowAccessor, newRowAccessor);
  std::shared_ptr<IDbResultSet> values = statement->ExecuteQueryPrepared();
  // A query is never committed: in autocommit this one is, as any update.
  if (connection_->GetAutoCommit())
    connection_->Commit();
  TakeReturned(values.get(), newRowAccessor);
  if (values)
    values->Close();
  statement->Close();
}

void TDbPostgreSQLCachedResolver::TakeReturned(IDbResultSet *values, TDbRowAccessor &row) {
  AfterWrite([&] {
    for (const TDbResolverParameter &column : returnedColumns_)
      if (IsKeyColumn(column.ColumnIndex))
        row.SetNull(column.ColumnIndex); // none until the server tells it
    if (!values || !values->Next())
      return; // a trigger skipped the row: nothing was written
    for (size_t j = 0; j < returnedColumns_.size(); ++j) {
      const TDbResolverParameter &column = returnedColumns_[j];
      const int from = static_cast<int>(j) + 1;
      CopyColumnValue(*values, from, row, column.ColumnIndex, column.ColumnType);
      // A time past the second, kept as a row read keeps it.
      if ((column.ColumnType == stTime || column.ColumnType == stTimestamp) && !values->WasNull())
        row.SetMicroseconds(column.ColumnIndex, values->GetMicroseconds(from));
    }
  });
}

std::string
TDbPostgreSQLCachedResolver::BuildDefaultsQuery(const TDbResolverParameters &defaultColumns) {
  const std::string query = TDbGenericCachedResolver::BuildDefaultsQuery(defaultColumns);
  // Without the table: one evaluation (one sequence value), one row.
  const size_t from = query.rfind(" FROM ");
  return from == std::string::npos ? query : query.substr(0, from);
}

int64_t TDbPostgreSQLSequence::Ask(const char *function) {
  auto &connection = dynamic_cast<IDbPostgreSQLConnection &>(*GetConnection());
  std::shared_ptr<IDbStatement> statement = connection.CreateStatement();
  const std::string name =
      EscapeToSqlLiteral(GetName(), *connection.GetPlainDriver(), connection.GetConnectionHandle());
  std::shared_ptr<IDbResultSet> rows =
      statement->ExecuteQuery(runtime::Format("SELECT %s(%s)", function, name));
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
