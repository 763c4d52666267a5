/*
 * Turns one changed row of a cached result set into an INSERT, UPDATE or DELETE on the single
 * table behind it, and makes sure that an update or delete reaches exactly that row. PostUpdates
 * drives the path: a Build method collects parameters and SQL text, BindParameters fills the
 * markers in the same order, and the count of matched rows is judged afterwards. BuildWhereClause
 * leaves the condition, its parameters and its table in the row fields, which the later checks
 * read, so it must run before them for each row. Column lists that depend only on the metadata are
 * collected once and reused. The rest fills column defaults and reads generated keys into the row.
 */
#include "db/core/resolver.h"

#include "db/core/connection.h"
#include "db/core/identifier_convertor.h"
#include "db/core/messages.h"
#include "db/core/utilities.h"
#include "platform/runtime/format.h"
#include "platform/runtime/text.h"

#include <algorithm>
#include <cmath>

namespace vekt::db {
using enum TDbSQLType;

static bool IsStreamType(TDbSQLType type) {
  return type == stAsciiStream || type == stUnicodeStream || type == stBinaryStream;
}

TDbGenericCachedResolver::TDbGenericCachedResolver(const std::shared_ptr<IDbStatement> &statement,
                                                   std::shared_ptr<IDbResultSetMetadata> metadata)
    : connection_(statement->GetConnection()), metadata_(std::move(metadata)),
      databaseMetadata_(connection_->GetMetadata()),
      identifierConvertor_(std::make_shared<TDbDefaultIdentifierConvertor>(databaseMetadata_)) {
  // With no statement parameters, defaults are calculated, only changed columns are written and
  // the row is sought by its key. Any text other than "all", in whatever case, leaves the narrower
  // update and where modes on.
  calcDefaults_ = TextToBool(GetStatementParameter(*statement, "defaults", "true"));
  updateAll_ = runtime::UpperCase(GetStatementParameter(*statement, "update", "changed")) == "ALL";
  whereAll_ = runtime::UpperCase(GetStatementParameter(*statement, "where", "keyonly")) == "ALL";
}

std::string TDbGenericCachedResolver::ComposeTableName(const std::string &catalog,
                                                       const std::string &schema,
                                                       const std::string &table) const {
  // A column without a table, such as a computed one, gives an empty name, which ResolveTableName
  // skips. Otherwise the parts present are quoted one by one and joined by dots: schema s and
  // table t without a catalog give the quoted s, a dot and the quoted t.
  if (table.empty())
    return "";
  std::string result = identifierConvertor_->Quote(table);
  if (!schema.empty())
    result = identifierConvertor_->Quote(schema) + "." + result;
  if (!catalog.empty())
    result = identifierConvertor_->Quote(catalog) + "." + result;
  return result;
}

// Every column that names a table must name the same one, compared with its catalog and schema. A
// join of two tables is refused at the first column that differs, and a query with no table column
// is refused at the end, so callers get a usable name or an exception.
std::string TDbGenericCachedResolver::ResolveTableName() {
  std::string result;
  for (int i = 1; i <= metadata_->GetColumnCount(); ++i) {
    const std::string name = ComposeTableName(
        metadata_->GetCatalogName(i), metadata_->GetSchemaName(i), metadata_->GetTableName(i));
    if (name.empty())
      continue;
    if (result.empty())
      result = name;
    else if (name != result)
      throw EDbSQLException(SCannotUpdateComplexQuery);
  }
  if (result.empty())
    throw EDbSQLException(SCannotUpdateThisQueryType);
  return result;
}

bool TDbGenericCachedResolver::IsSearchableColumn(int columnIndex) {
  return !metadata_->GetTableName(columnIndex).empty() &&
         !metadata_->GetColumnName(columnIndex).empty() && metadata_->IsSearchable(columnIndex);
}

// Columns of unknown or stream type are kept out of the comparison by value, so a change another
// session made to one of them does not stop the row from being found.
bool TDbGenericCachedResolver::IsKeyCandidate(int columnIndex) {
  const TDbSQLType type = metadata_->GetColumnType(columnIndex);
  return IsSearchableColumn(columnIndex) && type != stUnknown && !IsStreamType(type);
}

bool TDbGenericCachedResolver::IsWritableColumn(int columnIndex) {
  return !metadata_->GetTableName(columnIndex).empty() &&
         !metadata_->GetColumnName(columnIndex).empty() && metadata_->IsWritable(columnIndex);
}

void TDbGenericCachedResolver::CollectInsertColumns(TDbResolverParameters &parameters) {
  // The list depends on the metadata alone, so it is filled by the first insert and copied for
  // later ones. Columns that are not writable are left out, and each entry is marked to take its
  // value from the new row.
  if (insertColumns_.empty())
    for (int i = 1; i <= metadata_->GetColumnCount(); ++i)
      if (IsWritableColumn(i))
        insertColumns_.emplace_back(i, metadata_->GetColumnName(i), metadata_->GetColumnType(i),
                                    true, "");
  parameters.insert(parameters.end(), insertColumns_.begin(), insertColumns_.end());
}

// With "update" set to all, every writable column is set; otherwise only those whose value differs
// between the two buffers. The second list belongs to one row and so is not cached. It may come
// out empty, which BuildUpdateStatement takes as nothing to write.
void TDbGenericCachedResolver::CollectUpdateColumns(TDbResolverParameters &parameters,
                                                    TDbRowAccessor &oldRowAccessor,
                                                    TDbRowAccessor &newRowAccessor) {
  if (updateAll_) {
    if (updateColumns_.empty())
      for (int i = 1; i <= metadata_->GetColumnCount(); ++i)
        if (IsWritableColumn(i))
          updateColumns_.emplace_back(i, metadata_->GetColumnName(i), metadata_->GetColumnType(i),
                                      true, "");
    parameters.insert(parameters.end(), updateColumns_.begin(), updateColumns_.end());
    return;
  }
  for (int i = 1; i <= metadata_->GetColumnCount(); ++i)
    if (IsWritableColumn(i) &&
        newRowAccessor.CompareBuffers(oldRowAccessor.GetRowBuffer(), newRowAccessor.GetRowBuffer(),
                                      {i}, {true}) != 0)
      parameters.emplace_back(i, metadata_->GetColumnName(i), metadata_->GetColumnType(i), true,
                              "");
}

// These columns identify a row by its values when the key cannot. They are marked as old values,
// since the server still holds what was read before the edit.
const TDbResolverParameters &TDbGenericCachedResolver::KeyCandidateColumns() {
  if (keyCandidateColumns_.empty())
    for (int i = 1; i <= metadata_->GetColumnCount(); ++i)
      if (IsKeyCandidate(i))
        keyCandidateColumns_.emplace_back(i, metadata_->GetColumnName(i),
                                          metadata_->GetColumnType(i), false, "");
  return keyCandidateColumns_;
}

const TDbResolverParameters &TDbGenericCachedResolver::KeyColumns() {
  // A flag of its own marks the key as read, because an empty list is a valid answer: a table
  // without a usable key would otherwise be asked about for each row.
  if (keyColumnsRead_)
    return keyColumns_;
  // Called for its check alone: once it passes, the first column that names a table speaks for the
  // whole query, and the loop below may stop there.
  ResolveTableName();
  std::string catalog, schema, table;
  for (int i = 1; i <= metadata_->GetColumnCount() && table.empty(); ++i) {
    table = metadata_->GetTableName(i);
    schema = metadata_->GetSchemaName(i);
    catalog = metadata_->GetCatalogName(i);
  }
  std::shared_ptr<IDbResultSet> keys = databaseMetadata_->GetPrimaryKeys(catalog, schema, table);
  while (keys->Next()) {
    // The fourth column of the primary key list is the column's name. It is matched against the
    // name in the table, not the label in the query, and the position found is what the row
    // accessors need.
    const std::string key = keys->GetString(4);
    int found = 0;
    for (int i = 1; i <= metadata_->GetColumnCount() && !found; ++i)
      if (metadata_->GetColumnName(i) == key && metadata_->GetTableName(i) == table)
        found = i;
    if (!found) { // a key column outside the select list: no key at all
      // Part of a key may match several rows. With key (a, b) and only a selected, the list is
      // emptied and the row is sought by all its comparable values instead.
      keyColumns_.clear();
      break;
    }
    keyColumns_.emplace_back(found, key, stUnknown, false, "");
  }
  keys->Close();
  keyColumnsRead_ = true;
  return keyColumns_;
}

bool TDbGenericCachedResolver::IsKeyColumn(int columnIndex) {
  const TDbResolverParameters &keys = KeyColumns();
  return std::any_of(keys.begin(), keys.end(),
                     [&](const auto &key) { return key.ColumnIndex == columnIndex; });
}

// Appends the WHERE columns behind whatever the list holds and returns how many were added, which
// BuildWhereClause needs to find where they begin. After two SET columns, a one-column key gives 1
// and stands at position 2.
size_t TDbGenericCachedResolver::CollectWhereKeyColumns(TDbResolverParameters &parameters,
                                                        TDbRowAccessor &oldRowAccessor) {
  const TDbResolverParameters &keys = KeyColumns();
  // The choice is made once for the resolver; what a null in one row's key changes is added to the
  // parameters below and not to the kept list.
  if (whereColumns_.empty()) {
    // Asked with "where" ALL too: every key column among the WHERE columns
    // finds one row at most.
    if (!whereAll_ && !keys.empty()) {
      whereColumns_ = keys;
      whereByKey_ = true;
    } else {
      whereColumns_ = KeyCandidateColumns();
      // A key column that is no key candidate, for instance one that is not searchable, is missing
      // from this list, and then the values do not prove that only one row matches.
      whereByKey_ = !keys.empty() && std::all_of(keys.begin(), keys.end(), [&](const auto &key) {
        return std::any_of(whereColumns_.begin(), whereColumns_.end(),
                           [&](const auto &where) { return where.ColumnIndex == key.ColumnIndex; });
      });
    }
  }
  const size_t first = parameters.size();
  parameters.insert(parameters.end(), whereColumns_.begin(), whereColumns_.end());
  // A key column may hold null where the server lets it (SQLite), in more
  // rows than one: such a row is found by every value read too, as in a
  // table without a key, not by the null alone. The key stays among them,
  // so its null still makes the change counted, or refused where the key
  // cannot hold one.
  const auto among = [&](const TDbResolverParameter &column) {
    return std::any_of(whereColumns_.begin(), whereColumns_.end(),
                       [&](const auto &where) { return where.ColumnIndex == column.ColumnIndex; });
  };
  if (std::any_of(keys.begin(), keys.end(),
                  [&](const auto &key) { return oldRowAccessor.IsNull(key.ColumnIndex); }))
    for (const TDbResolverParameter &candidate : KeyCandidateColumns())
      if (!among(candidate))
        parameters.push_back(candidate);
  return parameters.size() - first;
}

// Expects the WHERE columns to be the last whereCount entries of the parameters. Writes one
// comparison for each, takes the null ones out of the list, and keeps the result for CountRows and
// the checks around the statement. When the key does not settle the row, the condition is written
// twice and its parameters are doubled to match.
std::string TDbGenericCachedResolver::BuildWhereClause(const std::string &table,
                                                       TDbResolverParameters &parameters,
                                                       size_t whereCount,
                                                       TDbRowAccessor &oldRowAccessor) {
  // Without a WHERE column the statement would reach every row of the table.
  if (whereCount == 0)
    throw EDbSQLException(SCannotUpdateThisQueryType);
  std::string condition, asRead;
  // Starts from what holds for the column list; a null in a key column of this row turns it off
  // below.
  rowByKey_ = whereByKey_;
  const size_t first = parameters.size() - whereCount;
  size_t position = first;
  while (position < parameters.size()) {
    const TDbResolverParameter &parameter = parameters[position];
    const std::string name = identifierConvertor_->Quote(parameter.ColumnName);
    if (!condition.empty()) {
      condition += " AND ";
      asRead += " AND ";
    }
    bool isNull;
    // Read only for its null flag; the text is dropped.
    oldRowAccessor.GetString(parameter.ColumnIndex, isNull);
    if (isNull) {
      // No row holds a null there: the server's key was not told.
      const bool key = IsKeyColumn(parameter.ColumnIndex);
      if (metadata_->IsAutoIncrement(parameter.ColumnIndex) ||
          (key && metadata_->IsNullable(parameter.ColumnIndex) == 0))
        throw EDbSQLException(SRowKeyNotKnown);
      condition += name + " IS NULL ";
      asRead += name + " IS NULL ";
      if (key)
        rowByKey_ = false;
      // IS NULL has no marker, so its parameter goes, and position stays put because the next
      // entry has moved into it. Values a = 1 and b null give "a=? AND b IS NULL " with one
      // parameter left.
      parameters.erase(parameters.begin() + static_cast<std::ptrdiff_t>(position));
    } else {
      // An empty answer means the column compares the same both ways. If that holds for all
      // columns, the two texts are equal and the reading check is skipped.
      const std::string read = ColumnAsRead(name, oldRowAccessor, parameter.ColumnIndex);
      condition += name + "=?";
      asRead += (read.empty() ? name : read) + "=?";
      ++position;
    }
  }
  rowTable_ = table;
  rowCondition_ = condition;
  rowAsRead_ = asRead == condition ? "" : asRead;
  // Copied before the list is doubled below, so it holds one set of values for one occurrence of
  // the condition.
  rowParameters_.assign(parameters.begin() + static_cast<std::ptrdiff_t>(first), parameters.end());
  if (rowByKey_)
    return " WHERE " + condition;
  // Read values may match another row as well: the statement changes the
  // row only while it is the one row that holds them, and changes nothing
  // otherwise. COUNT(*) keeps the derived table from being merged into the
  // statement, which MySQL refuses for its own table.
  parameters.insert(parameters.end(), rowParameters_.begin(), rowParameters_.end());
  // The condition stands here twice, so its values are bound twice. One SET column and two WHERE
  // columns give 1 + 2 + 2 = 5 markers, in the order of the parameter list.
  return runtime::Format(
      " WHERE %s AND (SELECT vekt_count FROM (SELECT COUNT(*) AS vekt_count FROM %s WHERE %s) "
      "vekt_rows)=1",
      condition, table, condition);
}

// This class knows no difference between a value as read and as stored. An override that returns
// an expression for the column makes PostUpdates run CheckReadAsStored before the change.
std::string TDbGenericCachedResolver::ColumnAsRead(const std::string &, TDbRowAccessor &, int) {
  return "";
}

// The suffix follows each name: columns a and b with "=?" give the quoted names as a=?,b=? for a
// SET list, and with an empty suffix a plain list.
static std::string JoinNames(const TDbResolverParameters &parameters,
                             const IDbIdentifierConvertor &convertor, const char *suffix) {
  std::string result;
  for (const TDbResolverParameter &parameter : parameters)
    result += (result.empty() ? "" : ",") + convertor.Quote(parameter.ColumnName) + suffix;
  return result;
}

std::string TDbGenericCachedResolver::QuotedNames(const TDbResolverParameters &parameters) const {
  return JoinNames(parameters, *identifierConvertor_, "");
}

std::string
TDbGenericCachedResolver::InsertStatementOf(const std::string &table,
                                            const TDbResolverParameters &parameters) const {
  // SQL has no empty column list, so a row without columns is written as defaults.
  // BuildInsertStatement answers with an empty text in that case and does not come here.
  if (parameters.empty())
    return "INSERT INTO " + table + " DEFAULT VALUES";
  std::string markers;
  for (size_t i = 0; i < parameters.size(); ++i)
    markers += i ? ",?" : "?";
  return runtime::Format("INSERT INTO %s (%s) VALUES (%s)", table, QuotedNames(parameters),
                         markers);
}

std::string TDbGenericCachedResolver::BuildInsertStatement(TDbResolverParameters &parameters) {
  const std::string table = ResolveTableName();
  CollectInsertColumns(parameters);
  return parameters.empty() ? "" : InsertStatementOf(table, parameters);
}

std::string TDbGenericCachedResolver::BuildUpdateStatement(TDbResolverParameters &parameters,
                                                           TDbRowAccessor &oldRowAccessor,
                                                           TDbRowAccessor &newRowAccessor) {
  const std::string table = ResolveTableName();
  CollectUpdateColumns(parameters, oldRowAccessor, newRowAccessor);
  if (parameters.empty())
    return "";
  // The SET text is made before the WHERE columns join the same list, or they would be set as
  // well. Appending them afterwards also keeps the parameters in the order of the markers.
  std::string sql = runtime::Format("UPDATE %s SET %s", table,
                                    JoinNames(parameters, *identifierConvertor_, "=?"));
  const size_t whereCount = CollectWhereKeyColumns(parameters, oldRowAccessor);
  return sql + BuildWhereClause(table, parameters, whereCount, oldRowAccessor);
}

std::string TDbGenericCachedResolver::BuildDeleteStatement(TDbResolverParameters &parameters,
                                                           TDbRowAccessor &oldRowAccessor) {
  const std::string table = ResolveTableName();
  // The list is empty on entry, so all of it belongs to the WHERE clause.
  const size_t whereCount = CollectWhereKeyColumns(parameters, oldRowAccessor);
  return "DELETE FROM " + table + BuildWhereClause(table, parameters, whereCount, oldRowAccessor);
}

// Binds the time the server holds: the one shown with the microseconds read
// beside it. A double's days hold every microsecond only until 2079-06-05;
// past that, a statement that takes exact times takes it so, and any other
// refuses it, never let find another row.
static void BindHeldTime(IDbPreparedStatement &statement, int index, TDbSQLType type,
                         TDbRowAccessor &row, int column, const std::string &columnName) {
  bool isNull;
  const runtime::TDateTime shown =
      type == stTime ? row.GetTime(column, isNull) : row.GetTimestamp(column, isNull);
  const int32_t microseconds = row.GetMicroseconds(column, isNull);
  // With nothing beside it, the shown time is already the full value and is bound as it is.
  if (microseconds == 0) {
    type == stTime ? statement.SetTime(index, shown) : statement.SetTimestamp(index, shown);
    return;
  }
  // Adds the microseconds in whole numbers, then goes to a double and back to see whether they
  // survive. Only a value that returns with the same day and time is bound as a plain date-time.
  const TDbDayTime expected = SplitDateTime(shown, kMicrosecondsPerSecond);
  const TDbDayTime exact{expected.Day, expected.Time + microseconds};
  const runtime::TDateTime held = JoinDateTime(exact, kMicrosecondsPerSecond);
  const TDbDayTime written = SplitDateTime(held, kMicrosecondsPerSecond);
  if (written.Day.Value() == exact.Day.Value() && written.Time == exact.Time)
    type == stTime ? statement.SetTime(index, held) : statement.SetTimestamp(index, held);
  else if (auto *exactTimes = dynamic_cast<IDbExactTimeParameters *>(&statement))
    exactTimes->SetDayTime(index, type, exact);
  else
    throw EDbSQLException(runtime::Format(STimeNotWrittenExactly, DateTimeToSqlText(shown),
                                          static_cast<int>(microseconds), columnName));
}

// Reads the column by the getter of its type and binds it by the matching setter. The getter also
// reports null, and a null replaces the value just bound after the switch. An unknown type binds
// nothing, as its null flag stays false.
void BindColumnValue(IDbPreparedStatement &statement, int index, TDbRowAccessor &row, int column,
                     TDbSQLType type, const std::string &columnName) {
  bool isNull = false;
  switch (type) {
  case stBoolean:
    statement.SetBoolean(index, row.GetBoolean(column, isNull));
    break;
  case stByte:
    statement.SetByte(index, row.GetByte(column, isNull));
    break;
  case stShort:
    statement.SetShort(index, row.GetShort(column, isNull));
    break;
  case stInteger:
    statement.SetInt(index, row.GetInt(column, isNull));
    break;
  case stLong:
    statement.SetLong(index, row.GetLong(column, isNull));
    break;
  case stFloat:
    statement.SetFloat(index, row.GetFloat(column, isNull));
    break;
  case stDouble:
    statement.SetDouble(index, row.GetDouble(column, isNull));
    break;
  case stBigDecimal:
    statement.SetBigDecimal(index, row.GetBigDecimal(column, isNull));
    break;
  case stString:
    statement.SetString(index, row.GetString(column, isNull));
    break;
  case stUnicodeString:
    statement.SetUnicodeString(index, row.GetUnicodeString(column, isNull));
    break;
  case stBytes:
    statement.SetBytes(index, row.GetBytes(column, isNull));
    break;
  case stDate:
    statement.SetDate(index, row.GetDate(column, isNull));
    break;
  case stTime:
  case stTimestamp:
    // Null is asked first here, since BindHeldTime keeps its null flag to itself and would bind a
    // time for a null column.
    isNull = row.IsNull(column);
    if (!isNull)
      BindHeldTime(statement, index, type, row, column, columnName);
    break;
  case stAsciiStream:
  case stUnicodeStream:
  case stBinaryStream:
    statement.SetBlob(index, type, row.GetBlob(column, isNull));
    break;
  case stUnknown:
    break;
  }
  if (isNull)
    statement.SetNull(index, type);
}

void TDbGenericCachedResolver::BindParameters(IDbPreparedStatement &statement,
                                              const TDbResolverParameters &parameters,
                                              TDbRowAccessor &oldRowAccessor,
                                              TDbRowAccessor &newRowAccessor) {
  // Markers count from 1 and the list from 0, so entry 0 goes to marker 1. Each entry says which
  // row it reads: SET and INSERT values come from the new one, WHERE values from the old one, even
  // where one column appears in both.
  for (size_t k = 0; k < parameters.size(); ++k) {
    const int index = static_cast<int>(k) + 1;
    const int column = parameters[k].ColumnIndex;
    if (calcDefaults_)
      statement.SetDefaultValue(index, metadata_->GetDefaultValue(column));
    BindColumnValue(statement, index, parameters[k].NewValue ? newRowAccessor : oldRowAccessor,
                    column, metadata_->GetColumnType(column), parameters[k].ColumnName);
  }
}

// Sends one row's change to the server. The order matters: building the SQL sets the row fields,
// the reading check uses them before anything is changed, and the count of matched rows is judged
// after the statement is closed.
void TDbGenericCachedResolver::PostUpdates(const std::shared_ptr<IDbCachedResultSet> &,
                                           TDbRowUpdateType updateType,
                                           TDbRowAccessor &oldRowAccessor,
                                           TDbRowAccessor &newRowAccessor) {
  if (updateType == TDbRowUpdateType::utDeleted &&
      TDbRowAccessor::GetUpdateType(oldRowAccessor.GetRowBuffer()) ==
          static_cast<uint8_t>(TDbRowUpdateType::utInserted))
    return; // never reached the server
  TDbResolverParameters parameters;
  std::string sql;
  switch (updateType) {
  case TDbRowUpdateType::utModified:
    sql = BuildUpdateStatement(parameters, oldRowAccessor, newRowAccessor);
    break;
  case TDbRowUpdateType::utInserted:
    sql = BuildInsertStatement(parameters);
    break;
  case TDbRowUpdateType::utDeleted:
    sql = BuildDeleteStatement(parameters, oldRowAccessor);
    break;
  default:
    break;
  }
  // Nothing to write: no writable column changed, there is none to insert, or the update type is
  // none of the three.
  if (sql.empty())
    return;
  // An insert builds no WHERE clause, so the row fields may still describe an earlier row; the
  // type is tested to keep them out of it.
  if (updateType != TDbRowUpdateType::utInserted && !rowAsRead_.empty())
    CheckReadAsStored(oldRowAccessor, newRowAccessor);
  std::shared_ptr<IDbPreparedStatement> statement = connection_->PrepareStatement(sql);
  BindParameters(*statement, parameters, oldRowAccessor, newRowAccessor);
  // For an update or delete, 1 is the expected count, while 0 or 2 is refused below. A negative
  // count is not judged, and neither is an insert's.
  const int matched = statement->ExecuteUpdatePrepared();
  statement->Close();
  // An edit that reached no row is lost, not saved.
  if (updateType != TDbRowUpdateType::utInserted && matched >= 0 && matched != 1)
    RefuseRowNotFound(oldRowAccessor, newRowAccessor);
}

// Counts rows of the table BuildWhereClause last worked on, with the values it kept. The bindings
// say how often its condition's markers occur in the text given: two parameters and 2 bindings
// fill four markers.
int64_t TDbGenericCachedResolver::CountRows(const std::string &condition, int bindings,
                                            TDbRowAccessor &oldRowAccessor,
                                            TDbRowAccessor &newRowAccessor) {
  std::shared_ptr<IDbPreparedStatement> count = connection_->PrepareStatement(
      runtime::Format("SELECT COUNT(*) FROM %s WHERE %s", rowTable_, condition));
  TDbResolverParameters parameters;
  for (int i = 0; i < bindings; ++i)
    parameters.insert(parameters.end(), rowParameters_.begin(), rowParameters_.end());
  BindParameters(*count, parameters, oldRowAccessor, newRowAccessor);
  std::shared_ptr<IDbResultSet> rows = count->ExecuteQueryPrepared();
  // No result set, or one without a row, counts as 0.
  const int64_t result = rows && rows->Next() ? rows->GetLong(1) : 0;
  if (rows)
    rows->Close();
  count->Close();
  return result;
}

void TDbGenericCachedResolver::CheckReadAsStored(TDbRowAccessor &oldRowAccessor,
                                                 TDbRowAccessor &newRowAccessor) {
  // The row read is among the rows that read as its values. When one of
  // them does not hold them, whether it is the row read cannot be told;
  // when all do, the values read are the ones stored. Asked before the
  // change: a conversion in it would fail it in a strict session.
  const int64_t holding = CountRows(rowCondition_, 1, oldRowAccessor, newRowAccessor);
  // The second count takes in the rows of the first, so it can only be equal or larger. One row
  // holding the values and two found by either form means that another row merely reads alike, and
  // the change is refused.
  if (CountRows("(" + rowCondition_ + ") OR (" + rowAsRead_ + ")", 2, oldRowAccessor,
                newRowAccessor) > holding)
    throw EDbSQLException(SRowTextMayHaveLostLetters);
}

void TDbGenericCachedResolver::RefuseRowNotFound(TDbRowAccessor &oldRowAccessor,
                                                 TDbRowAccessor &newRowAccessor) {
  // Not found, or not told apart from another row?
  const int64_t holding =
      rowByKey_ ? 0 : CountRows(rowCondition_, 1, oldRowAccessor, newRowAccessor);
  // A key finds one row at most, so nothing is counted for it. Otherwise a count of 3 tells the
  // user that three rows hold the same values, and any count up to 1 is reported as a row changed
  // or deleted meanwhile.
  if (holding > 1)
    throw EDbSQLException(runtime::Format(SRowNotTheOnlyOne, static_cast<int>(holding)));
  throw EDbSQLException(SRowChangedOrDeleted);
}

// Lets the server work out the default expressions in one query. An empty expression becomes NULL
// so that result column j still belongs to entry j of the list.
std::string
TDbGenericCachedResolver::BuildDefaultsQuery(const TDbResolverParameters &defaultColumns) {
  if (defaultColumns.empty())
    return "";
  std::string expressions;
  for (const TDbResolverParameter &column : defaultColumns)
    expressions += (expressions.empty() ? "" : ",") +
                   (column.DefaultValue.empty() ? std::string("NULL") : column.DefaultValue);
  return "SELECT " + expressions + " FROM " + ResolveTableName();
}

// Reads one value by its type and stores it in the row. For plain text and ASCII streams the same
// string call serves. The null test comes after the read, because WasNull speaks of the value last
// read; a type that is not filled returns before it and leaves the row's column alone.
void CopyColumnValue(IDbResultSet &values, int from, TDbRowAccessor &row, int column,
                     TDbSQLType type) {
  switch (type) {
  case stBoolean:
    row.SetBoolean(column, values.GetBoolean(from));
    break;
  case stByte:
    row.SetByte(column, values.GetByte(from));
    break;
  case stShort:
    row.SetShort(column, values.GetShort(from));
    break;
  case stInteger:
    row.SetInt(column, values.GetInt(from));
    break;
  case stLong:
    row.SetLong(column, values.GetLong(from));
    break;
  case stFloat:
    row.SetFloat(column, values.GetFloat(from));
    break;
  case stDouble:
    row.SetDouble(column, values.GetDouble(from));
    break;
  case stBigDecimal:
    row.SetBigDecimal(column, values.GetBigDecimal(from));
    break;
  case stString:
  case stAsciiStream:
    row.SetString(column, values.GetString(from));
    break;
  case stUnicodeString:
    row.SetUnicodeString(column, values.GetUnicodeString(from));
    break;
  case stBytes:
    row.SetBytes(column, values.GetBytes(from));
    break;
  case stDate:
    row.SetDate(column, values.GetDate(from));
    break;
  case stTime:
    row.SetTime(column, values.GetTime(from));
    break;
  case stTimestamp:
    row.SetTimestamp(column, values.GetTimestamp(from));
    break;
  default:
    return; // unicode and binary streams are not filled
  }
  if (values.WasNull())
    row.SetNull(column);
}

void TDbGenericCachedResolver::CalculateDefaults(const std::shared_ptr<IDbCachedResultSet> &,
                                                 TDbRowAccessor &rowAccessor) {
  if (!calcDefaults_)
    return;
  TDbResolverParameters defaultColumns;
  for (int i = 1; i <= metadata_->GetColumnCount(); ++i) {
    std::string defaultValue;
    // Only columns that are still null and belong to a table are filled, so a value already
    // entered is kept. The default is fetched last, and only for those.
    if (rowAccessor.IsNull(i) && !metadata_->GetTableName(i).empty() &&
        !(defaultValue = metadata_->GetDefaultValue(i)).empty())
      defaultColumns.emplace_back(i, metadata_->GetColumnName(i), metadata_->GetColumnType(i), true,
                                  defaultValue);
  }
  const std::string sql = BuildDefaultsQuery(defaultColumns);
  if (sql.empty())
    return;
  std::shared_ptr<IDbStatement> statement = connection_->CreateStatement();
  try {
    std::shared_ptr<IDbResultSet> defaults = statement->ExecuteQuery(sql);
    // One row is enough, and the rest are not read. Without any, the columns stay null.
    if (defaults->Next()) {
      const int count = defaults->GetMetadata()->GetColumnCount();
      // Bounded by both counts, so that a result of another width reads past neither side.
      for (int j = 1; j <= count && j <= static_cast<int>(defaultColumns.size()); ++j) {
        const TDbResolverParameter &column = defaultColumns[static_cast<size_t>(j - 1)];
        // Caught for each column, so one default that fails does not keep the others from being
        // filled.
        try {
          CopyColumnValue(*defaults, j, rowAccessor, column.ColumnIndex, column.ColumnType);
        } catch (const std::exception &) {
          // A default that does not fit its column is left to the server.
        }
      }
    }
    defaults->Close();
  } catch (...) {
    // Failures of the query itself go on to the caller once the statement is closed.
    statement->Close();
    throw;
  }
  statement->Close();
}

// Gives the position of the first auto-increment column of an integer type, or 0 for none, which
// is no valid position as columns count from 1.
int TDbGenericCachedResolver::FirstIntegerAutoIncrementColumn() const {
  for (int i = 1; i <= metadata_->GetColumnCount(); ++i) {
    const TDbSQLType type = metadata_->GetColumnType(i);
    if (metadata_->IsAutoIncrement(i) &&
        (type == stByte || type == stShort || type == stInteger || type == stLong))
      return i;
  }
  return 0;
}

// Reads the first column of the query's result into the row as a 64-bit number. If the query gives
// several rows, the last one stays. It runs inside AfterWrite because the row has been written by
// then.
void TDbGenericCachedResolver::ReadGeneratedKey(const std::string &sql, int columnIndex,
                                                TDbRowAccessor &rowAccessor) {
  AfterWrite([&] {
    ForEachRow(*connection_, sql,
               [&](IDbResultSet &key) { rowAccessor.SetLong(columnIndex, key.GetLong(1)); });
  });
}

// Runs a step that follows a successful write and turns its failure into an exception of its own
// type, so that a caller can tell it from a write that failed. The message is kept, and so is the
// code of a database error; any other error gets -1.
void TDbGenericCachedResolver::AfterWrite(const std::function<void()> &step) {
  try {
    step();
  } catch (const std::exception &error) {
    const auto *sqlError = dynamic_cast<const EDbSQLThrowable *>(&error);
    throw EDbWrittenRowException(sqlError ? sqlError->ErrorCode() : -1, error.what());
  }
}
} // namespace vekt::db
