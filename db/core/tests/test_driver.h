/*
 * Lets the library's shared bases run without a server: statements record their text instead of
 * sending it, and queries are answered from memory. A connection hands its logs to the statements
 * it makes, so a test can read what ran after the statement objects are gone. A prepared statement
 * writes its parameters into the text as marked literals and passes its work to a plain statement,
 * which logs to the same list. The catalog is described by filling its maps, and this comes before
 * the first question about a table, since column and key answers are cached. The fixture at the
 * end ties driver, connection and catalog together.
 */
#pragma once

// A small driver for the tests of the library's bases: a connection that
// records its disconnects, a catalog that answers GetColumns from rows the
// test holds, and a result set over rows held in memory.

#include "db/core/cached_result_set.h"
#include "db/core/connection.h"
#include "db/core/emulated_statement.h"
#include "db/core/identifier_convertor.h"
#include "db/core/messages.h"
#include "db/core/metadata.h"
#include "db/core/result_set.h"
#include "db/core/statement_analyser.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace vekt::db::test {
/// Every text the plain statements of one connection ran, in order.
using TExecutedLog = std::vector<std::string>;

/// A prepared statement as it was executed: its text and parameters.
struct TPreparedRecord {
  // The three fields are copied from the statement's own members at the moment it runs an update.
  std::string sql;
  std::vector<TDbSQLType> types;
  std::vector<std::string> defaults;
};
using TPreparedLog = std::vector<TPreparedRecord>;

/// A plain statement that records each text: a text starting with SELECT
/// answers a virtual result set of one column "n" holding one row per
/// letter of the text after "SELECT "; any other counts \p updateCount rows.
class TTestStatement : public TDbAbstractStatement {
public:
  /// Answers a query instead of the letters when it returns a result set.
  using TAnswer = std::function<std::shared_ptr<IDbResultSet>(const std::string &sql)>;

  // The log is shared with whoever made the statement and must not be null, since each run writes
  // to it unchecked. Without an answer hook, queries fall back to the letters.
  TTestStatement(std::shared_ptr<IDbConnection> connection, const runtime::TStringList *info,
                 std::shared_ptr<TExecutedLog> log, TAnswer answer = nullptr)
      : TDbAbstractStatement(std::move(connection), info), log_(std::move(log)),
        answer_(std::move(answer)) {}

  // The text is logged before it is answered, so a query whose hook throws still shows up in the
  // log.
  std::shared_ptr<IDbResultSet> ExecuteQuery(const std::string &sql) override {
    log_->push_back(sql);
    return Answer(sql);
  }
  // The count is both returned and kept in lastUpdateCount_, so a caller that asks the statement
  // afterwards sees the same number.
  int ExecuteUpdate(const std::string &sql) override {
    log_->push_back(sql);
    lastUpdateCount_ = updateCount;
    return updateCount;
  }
  // The test for SELECT respects case and takes no leading blanks: "select 1" counts as an update
  // here. True means that the rows wait as the last result set, false that lastUpdateCount_ holds
  // the answer.
  bool Execute(const std::string &sql) override {
    log_->push_back(sql);
    if (sql.starts_with("SELECT")) {
      SetLastResultSet(Answer(sql));
      return true;
    }
    lastUpdateCount_ = updateCount;
    return false;
  }
  int updateCount = 1;

private:
  // The hook is asked first and may decline by returning null. A test can thus answer one
  // particular query and leave the others to the letters.
  std::shared_ptr<IDbResultSet> Answer(const std::string &sql) {
    if (answer_)
      if (auto rows = answer_(sql))
        return rows;
    TDbColumnInfoList columns;
    columns.push_back(std::make_unique<TDbColumnInfo>());
    columns[0]->ColumnLabel = "n";
    columns[0]->ColumnType = TDbSQLType::stString;
    columns[0]->Precision = 10;
    // The rows below go in through the set's own insert row, so its type and concurrency are
    // settled before the loop starts.
    auto rows = std::make_shared<TDbVirtualResultSet>(columns, sql);
    rows->SetType(rtScrollInsensitive);
    rows->SetConcurrency(rcUpdatable);
    // Seven is the length of "SELECT ", so "SELECT ab" gives the rows "a" and "b". The minimum
    // keeps the start inside the text, because substr throws when it begins past the end; a bare
    // "SELECT" gives no rows.
    for (char c : sql.substr(std::min<size_t>(sql.size(), 7))) {
      rows->MoveToInsertRow();
      rows->UpdateString(1, std::string(1, c));
      rows->InsertRow();
    }
    // Inserting moves the cursor, so it is put back before the first row and the caller's first
    // step forward lands on row 1.
    rows->BeforeFirst();
    return rows;
  }
  std::shared_ptr<TExecutedLog> log_;
  TAnswer answer_;
};

/// Literals that show where each came from: <value>, NULL for a null.
class TTestPreparedStatement : public TDbEmulatedPreparedStatement {
public:
  // The log is required, while the list of prepared records may be null, which turns that
  // recording off.
  TTestPreparedStatement(std::shared_ptr<IDbConnection> connection, std::string sql,
                         const runtime::TStringList *info, std::shared_ptr<TExecutedLog> log,
                         std::shared_ptr<TPreparedLog> prepared = nullptr)
      : TDbEmulatedPreparedStatement(std::move(connection), std::move(sql), info),
        log_(std::move(log)), prepared_(std::move(prepared)) {}
  // The record is taken before the base runs the update, so an execution that throws is still
  // listed. Only updates are recorded here; a prepared query leaves its trace in the text log
  // alone.
  int ExecuteUpdatePrepared() override {
    if (prepared_)
      prepared_->push_back({sql_, inParamTypes_, inParamDefaultValues_});
    return TDbEmulatedPreparedStatement::ExecuteUpdatePrepared();
  }
  // Counts the calls of MakeExecStatement, so a test can tell whether several executions shared
  // one inner statement.
  int execStatementsMade = 0;
  // Keeps the newest inner statement within reach, for instance to change its updateCount before
  // the next execution.
  std::shared_ptr<TTestStatement> lastMade;

protected:
  // The inner statement writes to the same log but gets no answer hook, so its queries return the
  // letters even when the connection has a hook set.
  std::shared_ptr<IDbStatement> MakeExecStatement() override {
    ++execStatementsMade;
    lastMade = std::make_shared<TTestStatement>(GetConnection(), &info_, log_);
    return lastMade;
  }
  // The index counts from zero: with two parameters, 0 and 1 are valid and 2 throws. The check
  // comes first because the value is then read from the vector without one.
  std::string GetParamLiteral(int paramIndex) override {
    if (paramIndex >= inParamCount_)
      throw EDbSQLException(SInputParamCountLess);
    const TDbVariant &value = inParamValues_[static_cast<size_t>(paramIndex)];
    if (value.VType == TDbVariantType::vtNull)
      return "NULL";
    // The angle brackets keep a text holding the word NULL apart from a real null: the first reads
    // <NULL>, the second NULL.
    return "<" + SoftVariantManager()->GetAsString(value) + ">";
  }

private:
  std::shared_ptr<TExecutedLog> log_;
  std::shared_ptr<TPreparedLog> prepared_;
};

// Its counter and logs are held by shared pointers, so a test can copy one of them, drop the
// connection and still read the result.
class TTestConnection : public TDbAbstractConnection {
public:
  using TDbAbstractConnection::TDbAbstractConnection;
  // Closing has to happen in this destructor: once the base destructor runs, a virtual call no
  // longer reaches the Close below, and the disconnect would go uncounted.
  ~TTestConnection() override {
    if (!IsClosed())
      Close();
  }
  // Counts only the change from open to closed, so a second Close adds nothing. The state is read
  // before the base call, which would otherwise have changed it already.
  void Close() override {
    if (!IsClosed())
      ++*disconnects;
    TDbAbstractConnection::Close();
  }
  std::shared_ptr<int> disconnects = std::make_shared<int>(0);
  std::shared_ptr<TExecutedLog> executed = std::make_shared<TExecutedLog>();
  /// How the plain statements answer queries; null for the letters.
  TTestStatement::TAnswer answer;
  /// Every prepared statement executed for an update.
  std::shared_ptr<TPreparedLog> prepared = std::make_shared<TPreparedLog>();

protected:
  // The hook is copied into the statement at this point. Setting the connection's answer later
  // affects the statements created after that, not those already handed out.
  std::shared_ptr<IDbStatement> CreateRegularStatement(const runtime::TStringList *info) override {
    return std::make_shared<TTestStatement>(Self(), info, executed, answer);
  }
  // Both logs are passed on: one for the finished texts, one for the text with its separate
  // parameters.
  std::shared_ptr<IDbPreparedStatement>
  CreatePreparedStatement(const std::string &sql, const runtime::TStringList *info) override {
    return std::make_shared<TTestPreparedStatement>(Self(), sql, info, executed, prepared);
  }

private:
  // Works only while a shared pointer owns the connection; on a connection that lives on the
  // stack, or from within its constructor, shared_from_this throws.
  std::shared_ptr<IDbConnection> Self() {
    return std::dynamic_pointer_cast<IDbConnection>(shared_from_this());
  }

public:
  /// Gives the connection a test catalog of its own.
  template <class Catalog> Catalog &InstallCatalog() {
    // The catalog gets a plain pointer back to its owner. The returned reference lasts as long as
    // the connection keeps this catalog, so installing another one ends its use.
    auto catalog = std::make_unique<Catalog>(this);
    // The reference is taken before the move, since the local pointer is empty afterwards.
    Catalog &result = *catalog;
    metadata_ = std::move(catalog);
    return result;
  }
};

// Like the connection, the driver must be owned by a shared pointer, because Connect passes itself
// on through shared_from_this.
class TTestDriver : public TDbAbstractDriver {
public:
  explicit TTestDriver(TStringDynArray protocols) : protocols_(std::move(protocols)) {}
  TStringDynArray GetSupportedProtocols() const override { return protocols_; }
  std::shared_ptr<IDbConnection> Connect(const std::string &url,
                                         const runtime::TStringList *info) override {
    ResolveConnectionProtocol(url, protocols_);
    std::string host, database, user, password;
    int port;
    runtime::TStringList parameters;
    // This call fills the host, port, database, user and password declared above; port has no
    // value until then.
    ParseConnectionUrl(url, info, host, port, database, user, password, parameters);
    // A missing list is written as "(none)", so that a test can tell it from a list that was
    // passed but holds nothing.
    lastInfo = info ? info->Text() : "(none)";
    auto self = std::dynamic_pointer_cast<IDbDriver>(shared_from_this());
    // The parameters are a local list passed by address, so the connection may use that pointer
    // only until Connect returns.
    auto connection = std::make_shared<TTestConnection>(self, url, host, port, database, user,
                                                        password, &parameters, nullptr);
    // The connection is returned open, so dropping the last pointer to it counts as one
    // disconnect.
    connection->Open();
    return connection;
  }
  std::string lastInfo;

private:
  TStringDynArray protocols_;
};

/// Rows of values held in memory, scrollable; the columns are described by
/// the caller. Getters read the value through the lenient variant rules of
/// the row's own kind, enough for the catalog and comparison tests.
class TTestRowsResultSet : public TDbAbstractResultSet {
public:
  TTestRowsResultSet(std::shared_ptr<IDbStatement> statement, const std::string &sql)
      : TDbAbstractResultSet(std::move(statement), sql) {
    SetType(rtScrollInsensitive);
  }
  /// Column facts completed from \p catalog.
  TTestRowsResultSet(const std::string &sql, std::shared_ptr<IDbDatabaseMetadata> catalog)
      : TDbAbstractResultSet(
            nullptr, sql,
            std::make_unique<TDbAbstractResultSetMetadata>(std::move(catalog), sql, this)) {
    SetType(rtScrollInsensitive);
  }
  // Closes while rows_ and this class's overrides still exist; in the base destructor both would
  // be gone.
  ~TTestRowsResultSet() override { Close(); }

  // Columns are numbered from 1 in the order they are added, and the values of each row must
  // follow that order. The default precision of 40 equals the size the test catalog reports for a
  // string column.
  void AddColumn(const std::string &label, TDbSQLType type, int precision = 40) {
    auto column = std::make_unique<TDbColumnInfo>();
    column->ColumnLabel = label;
    column->ColumnType = type;
    column->Precision = precision;
    columnsInfo_.push_back(std::move(column));
  }
  // Keeps lastRowNo_ equal to the number of rows, which MoveAbsolute and Value rely on. The row's
  // length is not checked, so it must bring one value for each column.
  void AddRow(std::vector<TDbVariant> values) {
    rows_.push_back(std::move(values));
    lastRowNo_ = static_cast<int>(rows_.size());
  }
  // Row 0 stands before the first row and lastRowNo_ + 1 after the last. With three rows, a move
  // to 5 stops at 4 and returns false. A negative number goes to 0 and is not counted back from
  // the end.
  bool MoveAbsolute(int row) override {
    CheckClosed();
    if (row < 0)
      row = 0;
    rowNo_ = row > lastRowNo_ ? lastRowNo_ + 1 : row;
    return rowNo_ >= 1 && rowNo_ <= lastRowNo_;
  }
  // Reads through Value and not Read, so asking about one column leaves lastWasNull_ as the last
  // getter set it.
  bool IsNull(int columnIndex) override {
    CheckColumnConversion(columnIndex, TDbSQLType::stString);
    return Value(columnIndex).VType == TDbVariantType::vtNull;
  }
  std::string GetString(int columnIndex) override {
    CheckColumnConversion(columnIndex, TDbSQLType::stString);
    return Read(columnIndex).VString;
  }
  // The getters return the matching field of the variant as it stands, with no conversion: a value
  // made by Int(5) has its 5 in VInteger, which Str leaves alone. The test must therefore store
  // the kind it means to read.
  bool GetBoolean(int columnIndex) override { return Read(columnIndex).VBoolean; }
  // The cast keeps the low 16 bits, so 70000 reads as 4464; GetInt does the same with 32 bits.
  int16_t GetShort(int columnIndex) override {
    return static_cast<int16_t>(Read(columnIndex).VInteger);
  }
  int32_t GetInt(int columnIndex) override {
    return static_cast<int32_t>(Read(columnIndex).VInteger);
  }
  int64_t GetLong(int columnIndex) override { return Read(columnIndex).VInteger; }
  Extended GetBigDecimal(int columnIndex) override { return Read(columnIndex).VFloat; }
  std::u16string GetUnicodeString(int columnIndex) override {
    return Read(columnIndex).VUnicodeString;
  }
  runtime::TDateTime GetTimestamp(int columnIndex) override { return Read(columnIndex).VDateTime; }
  /// A blob held as the value is answered itself; a text becomes a new blob.
  std::shared_ptr<IDbBlob> GetBlob(int columnIndex) override {
    CheckBlobColumn(columnIndex);
    // Read also sets lastWasNull_, which decides below whether the new blob gets any text.
    const TDbVariant &value = Read(columnIndex);
    // The cast gives null both for an empty interface and for one that is no blob, and either case
    // goes on to a new blob.
    if (auto blob = std::dynamic_pointer_cast<IDbBlob>(value.VInterface))
      return blob;
    auto blob = std::make_shared<TDbAbstractBlob>();
    if (!lastWasNull_)
      blob->SetString(value.VString);
    return blob;
  }

private:
  // Throws when the cursor stands before the first or after the last row. Rows and columns count
  // from 1, the vectors from 0: row 2, column 1 is rows_[1][0].
  const TDbVariant &Value(int columnIndex) {
    if (rowNo_ < 1 || rowNo_ > lastRowNo_)
      throw EDbSQLException(SRowDataIsNotAvailable);
    return rows_[static_cast<size_t>(rowNo_ - 1)][static_cast<size_t>(columnIndex - 1)];
  }
  // The way in for the getters: it notes whether the value was null, so that the caller can ask
  // after the read.
  const TDbVariant &Read(int columnIndex) {
    const TDbVariant &value = Value(columnIndex);
    lastWasNull_ = value.VType == TDbVariantType::vtNull;
    return value;
  }
  std::vector<std::vector<TDbVariant>> rows_;
};

/// Records each call with the rows as texts ("ins a,b -> c,d"; null reads
/// "null") and fails while told to.
class TTestResolver : public TDbAbstractObject, public virtual IDbCachedResolver {
public:
  // Only logs the call and leaves the row's values unchanged; the fail switch has no effect here.
  void CalculateDefaults(const std::shared_ptr<IDbCachedResultSet> &,
                         TDbRowAccessor &rowAccessor) override {
    calls.push_back("defaults " + Row(rowAccessor));
  }
  void PostUpdates(const std::shared_ptr<IDbCachedResultSet> &, TDbRowUpdateType updateType,
                   TDbRowAccessor &oldRow, TDbRowAccessor &newRow) override {
    // Throws before anything is logged, so a failed post leaves no entry and a later retry appears
    // as a single one.
    if (fail)
      throw std::runtime_error("post failed");
    // Indexed by the numeric value of the update type, so the names must stay in the order of that
    // enumeration.
    static const char *const names[] = {"unm", "upd", "ins", "del"};
    calls.push_back(std::string(names[static_cast<int>(updateType)]) + " " + Row(oldRow) + " -> " +
                    Row(newRow));
  }
  int StatementsPerRow(TDbRowUpdateType) override { return statementsPerRow; }
  static std::string Row(TDbRowAccessor &accessor) {
    std::string text;
    for (int i = 1; i <= accessor.GetColumnCount(); ++i) {
      bool isNull;
      // Read in a statement of its own, because isNull is set by this call and must be known
      // before the next line tests it. A row of 1, null and x becomes "1,null,x".
      const std::string value = accessor.GetString(i, isNull);
      text += (i > 1 ? "," : "") + (isNull ? std::string("null") : value);
    }
    return text;
  }
  std::vector<std::string> calls;
  // May be switched between posts, so a test can let one fail and the next succeed on the same
  // resolver.
  bool fail = false;
  int statementsPerRow = 1;
};

// This and the helpers after it set the type and the one field that belongs to it; the other
// fields keep their defaults.
inline TDbVariant Str(const std::string &text) {
  TDbVariant v;
  v.VType = TDbVariantType::vtString;
  v.VString = text;
  return v;
}
inline TDbVariant Int(int64_t value) {
  TDbVariant v;
  v.VType = TDbVariantType::vtInteger;
  v.VInteger = value;
  return v;
}
inline TDbVariant Bool(bool value) {
  TDbVariant v;
  v.VType = TDbVariantType::vtBoolean;
  v.VBoolean = value;
  return v;
}
inline TDbVariant Float(Extended value) {
  TDbVariant v;
  v.VType = TDbVariantType::vtFloat;
  v.VFloat = value;
  return v;
}
// Relies on a default variant being of the null type, which is what IsNull and Read test for.
inline TDbVariant Null() {
  return TDbVariant();
}

/// One column of the catalog: name, type, nullability, writability, default.
struct TTestCatalogColumn {
  std::string name;
  TDbSQLType type;
  // Passed on unchanged as the NULLABLE value, hence a number and not a bool.
  int nullable;
  bool writable;
  // Empty means that the column has no default, so an empty text cannot be described as one.
  std::string defaultValue;
  bool blob = false; // not searchable
};

/// A catalog that answers GetColumns, GetPrimaryKeys and GetIndexInfo from
/// tables the test describes, as a driver does (cached per key); it counts
/// the catalog reads and fails GetColumns while told to. Its identifier
/// answers may be set.
class TTestDatabaseMetadata : public TDbAbstractDatabaseMetadata {
public:
  // The URL names the same protocol, host and database that the SessionTest fixture uses.
  explicit TTestDatabaseMetadata(IDbConnection *connection)
      : TDbAbstractDatabaseMetadata(connection, "zdbc:test-1://h/d") {}

  // Adding a table again replaces its columns, but an answer already cached for that table keeps
  // the old ones.
  void AddTable(const std::string &schema, const std::string &table,
                std::vector<TTestCatalogColumn> columns) {
    tables[schema + "." + table] = std::move(columns);
  }

  std::shared_ptr<IDbResultSet> GetColumns(const std::string &catalog, const std::string &schema,
                                           const std::string &table,
                                           const std::string &columnPattern) override {
    // The key uses the arguments as given, so an empty schema and "public" are cached apart,
    // although both read the same table.
    const std::string key =
        runtime::Format("get-columns:%s:%s:%s:%s", catalog, schema, table, columnPattern);
    if (auto cached = GetResultSetFromCache(key))
      return cached;
    // Counted before the failure check, so a failed read counts too. A cached answer returns
    // earlier: it neither counts nor fails.
    ++getColumnsCalls;
    if (failGetColumns)
      throw EDbSQLException("catalog unavailable");
    auto rows = NewVirtualResultSet(7);
    const std::string schemaName = schema.empty() ? "public" : schema;
    int position = 0;
    // A table that was never added yields an empty set, which is cached like any other. The column
    // pattern is part of the key but filters nothing here.
    for (const TTestCatalogColumn &c : Table(schemaName, table)) {
      rows->MoveToInsertRow();
      rows->UpdateStringByName("TABLE_CAT", catalog);
      rows->UpdateStringByName("TABLE_SCHEM", schemaName);
      rows->UpdateStringByName("TABLE_NAME", table);
      rows->UpdateStringByName("COLUMN_NAME", c.name);
      rows->UpdateShortByName("DATA_TYPE", static_cast<int16_t>(c.type));
      rows->UpdateStringByName("TYPE_NAME", SQLTypeName(c.type));
      // Strings report a size of 40 and other types 4, whatever the column's description says.
      rows->UpdateIntByName("COLUMN_SIZE", c.type == TDbSQLType::stString ? 40 : 4);
      rows->UpdateIntByName("NULLABLE", c.nullable);
      // Skipped for an empty default, so COLUMN_DEF stays as the new row had it.
      if (!c.defaultValue.empty())
        rows->UpdateStringByName("COLUMN_DEF", c.defaultValue);
      rows->UpdateIntByName("ORDINAL_POSITION", ++position);
      rows->UpdateBooleanByName("AUTO_INCREMENT", false);
      rows->UpdateBooleanByName("CASE_SENSITIVE", true);
      rows->UpdateBooleanByName("SEARCHABLE", !c.blob);
      // One flag drives three columns: writable gives true, true and false, read-only the reverse.
      rows->UpdateBooleanByName("WRITABLE", c.writable);
      rows->UpdateBooleanByName("DEFINITELYWRITABLE", c.writable);
      rows->UpdateBooleanByName("READONLY", !c.writable);
      rows->InsertRow();
    }
    // Rewound before the set goes to the cache and the caller, as filling it leaves the cursor on
    // an inserted row.
    rows->BeforeFirst();
    AddResultSetToCache(key, *rows);
    return rows;
  }
  // Unlike GetColumns, this puts no "public" in place of an empty schema: the entry in primaryKeys
  // must use the schema exactly as the caller passes it.
  std::shared_ptr<IDbResultSet> GetPrimaryKeys(const std::string &catalog,
                                               const std::string &schema,
                                               const std::string &table) override {
    const std::string key = runtime::Format("get-primary-keys:%s:%s:%s", catalog, schema, table);
    if (auto cached = GetResultSetFromCache(key))
      return cached;
    ++getPrimaryKeysCalls;
    auto rows = NewVirtualResultSet(12);
    int sequence = 0;
    // Looking up a table without keys adds an empty entry to the map and gives a set with no rows.
    for (const std::string &column : primaryKeys[schema + "." + table]) {
      rows->MoveToInsertRow();
      rows->UpdateStringByName("TABLE_SCHEM", schema);
      rows->UpdateStringByName("TABLE_NAME", table);
      rows->UpdateStringByName("COLUMN_NAME", column);
      // Incremented before use, so the first key column gets 1; the order of the vector is the
      // order of the key.
      rows->UpdateShortByName("KEY_SEQ", static_cast<int16_t>(++sequence));
      rows->InsertRow();
    }
    rows->BeforeFirst();
    AddResultSetToCache(key, *rows);
    return rows;
  }
  std::shared_ptr<IDbResultSet> GetIndexInfo(const std::string &catalog, const std::string &schema,
                                             const std::string &table, bool unique,
                                             bool approximate) override {
    // The base answers only while no index is described for any table. After the first entry, a
    // table without one gets an empty set instead. These answers are not cached, so later changes
    // show at once.
    if (uniqueIndexes.empty())
      return TDbAbstractDatabaseMetadata::GetIndexInfo(catalog, schema, table, unique, approximate);
    auto rows = NewVirtualResultSet(17);
    for (const auto &[index, column] : uniqueIndexes[schema + "." + table]) {
      rows->MoveToInsertRow();
      rows->UpdateStringByName("TABLE_NAME", table);
      // Echoes the question: a search for unique indexes marks its rows as not non-unique. An
      // index over two columns is described by two pairs with the same index name.
      rows->UpdateBooleanByName("NON_UNIQUE", !unique);
      rows->UpdateStringByName("INDEX_NAME", index);
      rows->UpdateStringByName("COLUMN_NAME", column);
      rows->InsertRow();
    }
    rows->BeforeFirst();
    return rows;
  }

  // These answers read public fields on each call, so a test can change the quoting or case rules
  // at any moment.
  std::string GetIdentifierQuoteString() override { return quote; }
  std::string GetSQLKeywords() override { return keywords; }
  bool StoresUpperCaseIdentifiers() override { return storesUpper; }
  bool StoresLowerCaseIdentifiers() override { return storesLower; }
  bool StoresMixedCaseIdentifiers() override { return storesMixed; }
  bool StoresUpperCaseQuotedIdentifiers() override { return storesUpperQuoted; }
  bool StoresLowerCaseQuotedIdentifiers() override { return storesLowerQuoted; }
  bool StoresMixedCaseQuotedIdentifiers() override { return storesMixedQuoted; }

  /// What a driver's cache keeps under \p key, for the tests.
  std::shared_ptr<IDbResultSet> Cached(const std::string &key) const {
    return GetResultSetFromCache(key);
  }

  // The three maps share the key form "schema.table", such as "public.orders".
  std::map<std::string, std::vector<TTestCatalogColumn>> tables;
  std::map<std::string, std::vector<std::string>> primaryKeys;
  std::map<std::string, std::vector<std::pair<std::string, std::string>>> uniqueIndexes;
  int getColumnsCalls = 0;
  int getPrimaryKeysCalls = 0;
  bool failGetColumns = false;
  std::string quote = "\"";
  std::string keywords;
  // The flags are independent, and nothing here keeps a test from setting several at once, as the
  // defaults do.
  bool storesUpper = true, storesLower = true, storesMixed = true;
  bool storesUpperQuoted = false, storesLowerQuoted = false, storesMixedQuoted = false;

private:
  // Uses find, so that asking for an unknown table does not add it to the map. It returns a copy,
  // which the caller may loop over freely.
  std::vector<TTestCatalogColumn> Table(const std::string &schema, const std::string &table) {
    auto found = tables.find(schema + "." + table);
    return found == tables.end() ? std::vector<TTestCatalogColumn>{} : found->second;
  }
};
/// A fixture base: a connection of the test driver with a test catalog.
class SessionTest : public ::testing::Test {
protected:
  // Each member is built from the one before, so their order of declaration matters. The
  // connection is made directly and not through Connect, so Open is not called on it here.
  SessionTest()
      : driver_(std::make_shared<TTestDriver>(TStringDynArray{"test-1"})),
        connection_(std::make_shared<TTestConnection>(driver_, "", "h", 0, "d", "u", "p", nullptr,
                                                      nullptr)),
        catalog_(&connection_->InstallCatalog<TTestDatabaseMetadata>()) {}
  const TExecutedLog &Executed() const { return *connection_->executed; }

  std::shared_ptr<TTestDriver> driver_;
  std::shared_ptr<TTestConnection> connection_;
  // Owned by the connection and valid only as long as connection_ keeps this catalog.
  TTestDatabaseMetadata *catalog_;
};
} // namespace vekt::db::test
