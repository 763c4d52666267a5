#pragma once

// A small driver for the tests of the library's bases: a connection that
// records its disconnects, a catalog that answers GetColumns from rows the
// test holds, and a result set over rows held in memory.

#include "db/core/cached_result_set.h"
#include "db/core/connection.h"
#include "db/core/emulated_statement.h"
#include "db/core/identifier_convertor.h"
#include "db/core/messages.h"
#include "db/core/result_set.h"
#include "db/core/statement_analyser.h"

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace vekt::db::test {
/// Every text the plain statements of one connection ran, in order.
using TExecutedLog = std::vector<std::string>;

/// A plain statement that records each text: a text starting with SELECT
/// answers a virtual result set of one column "n" holding one row per
/// letter of the text after "SELECT "; any other counts \p updateCount rows.
class TTestStatement : public TDbAbstractStatement {
public:
  TTestStatement(std::shared_ptr<IDbConnection> connection, const runtime::TStringList *info,
                 std::shared_ptr<TExecutedLog> log)
      : TDbAbstractStatement(std::move(connection), info), log_(std::move(log)) {}

  std::shared_ptr<IDbResultSet> ExecuteQuery(const std::string &sql) override {
    log_->push_back(sql);
    return Answer(sql);
  }
  int ExecuteUpdate(const std::string &sql) override {
    log_->push_back(sql);
    lastUpdateCount_ = updateCount;
    return updateCount;
  }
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
  std::shared_ptr<IDbResultSet> Answer(const std::string &sql) {
    TDbColumnInfoList columns;
    columns.push_back(std::make_unique<TDbColumnInfo>());
    columns[0]->ColumnLabel = "n";
    columns[0]->ColumnType = TDbSQLType::stString;
    columns[0]->Precision = 10;
    auto rows = std::make_shared<TDbVirtualResultSet>(columns, sql);
    rows->SetType(rtScrollInsensitive);
    rows->SetConcurrency(rcUpdatable);
    for (char c : sql.substr(std::min<size_t>(sql.size(), 7))) {
      rows->MoveToInsertRow();
      rows->UpdateString(1, std::string(1, c));
      rows->InsertRow();
    }
    rows->BeforeFirst();
    return rows;
  }
  std::shared_ptr<TExecutedLog> log_;
};

/// Literals that show where each came from: <value>, NULL for a null.
class TTestPreparedStatement : public TDbEmulatedPreparedStatement {
public:
  TTestPreparedStatement(std::shared_ptr<IDbConnection> connection, std::string sql,
                         const runtime::TStringList *info, std::shared_ptr<TExecutedLog> log)
      : TDbEmulatedPreparedStatement(std::move(connection), std::move(sql), info),
        log_(std::move(log)) {}
  int execStatementsMade = 0;
  std::shared_ptr<TTestStatement> lastMade;

protected:
  std::shared_ptr<IDbStatement> MakeExecStatement() override {
    ++execStatementsMade;
    lastMade = std::make_shared<TTestStatement>(GetConnection(), &info_, log_);
    return lastMade;
  }
  std::string GetParamLiteral(int paramIndex) override {
    if (paramIndex >= inParamCount_)
      throw EDbSQLException(SInputParamCountLess);
    const TDbVariant &value = inParamValues_[static_cast<size_t>(paramIndex)];
    if (value.VType == TDbVariantType::vtNull)
      return "NULL";
    return "<" + SoftVariantManager()->GetAsString(value) + ">";
  }

private:
  std::shared_ptr<TExecutedLog> log_;
};

class TTestConnection : public TDbAbstractConnection {
public:
  using TDbAbstractConnection::TDbAbstractConnection;
  ~TTestConnection() override {
    if (!IsClosed())
      Close();
  }
  void Close() override {
    if (!IsClosed())
      ++*disconnects;
    TDbAbstractConnection::Close();
  }
  std::shared_ptr<int> disconnects = std::make_shared<int>(0);
  std::shared_ptr<TExecutedLog> executed = std::make_shared<TExecutedLog>();

protected:
  std::shared_ptr<IDbStatement> CreateRegularStatement(const runtime::TStringList *info) override {
    return std::make_shared<TTestStatement>(Self(), info, executed);
  }
  std::shared_ptr<IDbPreparedStatement>
  CreatePreparedStatement(const std::string &sql, const runtime::TStringList *info) override {
    return std::make_shared<TTestPreparedStatement>(Self(), sql, info, executed);
  }

private:
  std::shared_ptr<IDbConnection> Self() {
    return std::dynamic_pointer_cast<IDbConnection>(shared_from_this());
  }

public:
  /// Gives the connection a test catalog of its own.
  template <class Catalog> Catalog &InstallCatalog() {
    auto catalog = std::make_unique<Catalog>(this);
    Catalog &result = *catalog;
    metadata_ = std::move(catalog);
    return result;
  }
};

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
    ParseConnectionUrl(url, info, host, port, database, user, password, parameters);
    lastInfo = info ? info->Text() : "(none)";
    auto self = std::dynamic_pointer_cast<IDbDriver>(shared_from_this());
    auto connection = std::make_shared<TTestConnection>(self, url, host, port, database, user,
                                                        password, &parameters, nullptr);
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
  ~TTestRowsResultSet() override { Close(); }

  void AddColumn(const std::string &label, TDbSQLType type) {
    auto column = std::make_unique<TDbColumnInfo>();
    column->ColumnLabel = label;
    column->ColumnType = type;
    columnsInfo_.push_back(std::move(column));
  }
  void AddRow(std::vector<TDbVariant> values) {
    rows_.push_back(std::move(values));
    lastRowNo_ = static_cast<int>(rows_.size());
  }
  bool MoveAbsolute(int row) override {
    CheckClosed();
    if (row < 0)
      row = 0;
    rowNo_ = row > lastRowNo_ ? lastRowNo_ + 1 : row;
    return rowNo_ >= 1 && rowNo_ <= lastRowNo_;
  }
  bool IsNull(int columnIndex) override {
    CheckColumnConversion(columnIndex, TDbSQLType::stString);
    return Value(columnIndex).VType == TDbVariantType::vtNull;
  }
  std::string GetString(int columnIndex) override {
    CheckColumnConversion(columnIndex, TDbSQLType::stString);
    return Read(columnIndex).VString;
  }
  bool GetBoolean(int columnIndex) override { return Read(columnIndex).VBoolean; }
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

private:
  const TDbVariant &Value(int columnIndex) {
    if (rowNo_ < 1 || rowNo_ > lastRowNo_)
      throw EDbSQLException(SRowDataIsNotAvailable);
    return rows_[static_cast<size_t>(rowNo_ - 1)][static_cast<size_t>(columnIndex - 1)];
  }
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
  void CalculateDefaults(const std::shared_ptr<IDbCachedResultSet> &,
                         TDbRowAccessor &rowAccessor) override {
    calls.push_back("defaults " + Row(rowAccessor));
  }
  void PostUpdates(const std::shared_ptr<IDbCachedResultSet> &, TDbRowUpdateType updateType,
                   TDbRowAccessor &oldRow, TDbRowAccessor &newRow) override {
    if (fail)
      throw std::runtime_error("post failed");
    static const char *const names[] = {"unm", "upd", "ins", "del"};
    calls.push_back(std::string(names[static_cast<int>(updateType)]) + " " + Row(oldRow) + " -> " +
                    Row(newRow));
  }
  static std::string Row(TDbRowAccessor &accessor) {
    std::string text;
    for (int i = 1; i <= accessor.GetColumnCount(); ++i) {
      bool isNull;
      const std::string value = accessor.GetString(i, isNull);
      text += (i > 1 ? "," : "") + (isNull ? std::string("null") : value);
    }
    return text;
  }
  std::vector<std::string> calls;
  bool fail = false;
};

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
inline TDbVariant Null() {
  return TDbVariant();
}

/// One column of the catalog: name, type, nullability, writability, default.
struct TTestCatalogColumn {
  std::string name;
  TDbSQLType type;
  int nullable;
  bool writable;
  std::string defaultValue;
};

/// A catalog whose GetColumns answers from tables the test describes, and
/// whose identifier answers the test may set; it counts its GetColumns calls
/// and fails them while told to. Every other answer is not needed here.
class TTestDatabaseMetadata : public virtual IDbDatabaseMetadata {
public:
  explicit TTestDatabaseMetadata(IDbConnection *connection) : connection_(connection) {}

  void AddTable(const std::string &schema, const std::string &table,
                std::vector<TTestCatalogColumn> columns) {
    tables[schema + "." + table] = std::move(columns);
  }

  std::shared_ptr<IDbResultSet> GetColumns(const std::string &catalog, const std::string &schema,
                                           const std::string &table, const std::string &) override {
    ++getColumnsCalls;
    if (failGetColumns)
      throw EDbSQLException("catalog unavailable");
    auto rows = std::make_shared<TTestRowsResultSet>(nullptr, "");
    const char *labels[] = {
        "TABLE_CAT",        "TABLE_SCHEM",    "TABLE_NAME",         "COLUMN_NAME",
        "DATA_TYPE",        "TYPE_NAME",      "COLUMN_SIZE",        "BUFFER_LENGTH",
        "DECIMAL_DIGITS",   "NUM_PREC_RADIX", "NULLABLE",           "REMARKS",
        "COLUMN_DEF",       "SQL_DATA_TYPE",  "SQL_DATETIME_SUB",   "CHAR_OCTET_LENGTH",
        "ORDINAL_POSITION", "IS_NULLABLE",    "AUTO_INCREMENT",     "CASE_SENSITIVE",
        "SEARCHABLE",       "WRITABLE",       "DEFINITELYWRITABLE", "READONLY"};
    for (const char *label : labels)
      rows->AddColumn(label, TDbSQLType::stString);
    const std::string schemaName = schema.empty() ? "public" : schema;
    auto found = tables.find(schemaName + "." + table);
    if (found != tables.end())
      for (const TTestCatalogColumn &c : found->second) {
        std::vector<TDbVariant> row(24);
        row[0] = Str(catalog);
        row[1] = Str(schemaName);
        row[2] = Str(table);
        row[3] = Str(c.name);
        row[4] = Int(static_cast<int>(c.type));
        row[10] = Int(c.nullable);
        row[12] = c.defaultValue.empty() ? Null() : Str(c.defaultValue);
        row[18] = Bool(false);
        row[19] = Bool(true);
        row[20] = Bool(true);
        row[21] = Bool(c.writable);
        row[22] = Bool(false);
        row[23] = Bool(!c.writable);
        rows->AddRow(std::move(row));
      }
    rows->Open();
    return rows;
  }
  std::shared_ptr<IDbConnection> GetConnection() override {
    return std::dynamic_pointer_cast<IDbConnection>(
        dynamic_cast<TDbAbstractObject *>(connection_)->shared_from_this());
  }
  std::shared_ptr<IDbIdentifierConvertor> GetIdentifierConvertor() override {
    return std::make_shared<TDbDefaultIdentifierConvertor>(GetConnection()->GetMetadata());
  }

  std::string GetIdentifierQuoteString() override { return quote; }
  std::string GetSQLKeywords() override { return keywords; }
  bool StoresUpperCaseIdentifiers() override { return storesUpper; }
  bool StoresLowerCaseIdentifiers() override { return storesLower; }
  bool StoresMixedCaseIdentifiers() override { return storesMixed; }
  bool StoresUpperCaseQuotedIdentifiers() override { return storesUpperQuoted; }
  bool StoresLowerCaseQuotedIdentifiers() override { return storesLowerQuoted; }
  bool StoresMixedCaseQuotedIdentifiers() override { return storesMixedQuoted; }

  std::map<std::string, std::vector<TTestCatalogColumn>> tables;
  int getColumnsCalls = 0;
  bool failGetColumns = false;
  std::string quote = "\"";
  std::string keywords;
  bool storesUpper = true, storesLower = true, storesMixed = true;
  bool storesUpperQuoted = false, storesLowerQuoted = false, storesMixedQuoted = false;

  bool AllProceduresAreCallable() override { return Unused<bool>(); }
  bool AllTablesAreSelectable() override { return Unused<bool>(); }
  std::string GetURL() override { return Unused<std::string>(); }
  std::string GetUserName() override { return Unused<std::string>(); }
  bool IsReadOnly() override { return Unused<bool>(); }
  bool NullsAreSortedHigh() override { return Unused<bool>(); }
  bool NullsAreSortedLow() override { return Unused<bool>(); }
  bool NullsAreSortedAtStart() override { return Unused<bool>(); }
  bool NullsAreSortedAtEnd() override { return Unused<bool>(); }
  std::string GetDatabaseProductName() override { return Unused<std::string>(); }
  std::string GetDatabaseProductVersion() override { return Unused<std::string>(); }
  std::string GetDriverName() override { return Unused<std::string>(); }
  std::string GetDriverVersion() override { return Unused<std::string>(); }
  int GetDriverMajorVersion() override { return Unused<int>(); }
  int GetDriverMinorVersion() override { return Unused<int>(); }
  bool UsesLocalFiles() override { return Unused<bool>(); }
  bool UsesLocalFilePerTable() override { return Unused<bool>(); }
  bool SupportsMixedCaseIdentifiers() override { return Unused<bool>(); }
  bool SupportsMixedCaseQuotedIdentifiers() override { return Unused<bool>(); }
  std::string GetNumericFunctions() override { return Unused<std::string>(); }
  std::string GetStringFunctions() override { return Unused<std::string>(); }
  std::string GetSystemFunctions() override { return Unused<std::string>(); }
  std::string GetTimeDateFunctions() override { return Unused<std::string>(); }
  std::string GetSearchStringEscape() override { return Unused<std::string>(); }
  std::string GetExtraNameCharacters() override { return Unused<std::string>(); }
  bool SupportsAlterTableWithAddColumn() override { return Unused<bool>(); }
  bool SupportsAlterTableWithDropColumn() override { return Unused<bool>(); }
  bool SupportsColumnAliasing() override { return Unused<bool>(); }
  bool NullPlusNonNullIsNull() override { return Unused<bool>(); }
  bool SupportsConvert() override { return Unused<bool>(); }
  bool SupportsConvertBetween(TDbSQLType, TDbSQLType) override { return Unused<bool>(); }
  bool SupportsTableCorrelationNames() override { return Unused<bool>(); }
  bool SupportsDifferentTableCorrelationNames() override { return Unused<bool>(); }
  bool SupportsExpressionsInOrderBy() override { return Unused<bool>(); }
  bool SupportsOrderByUnrelated() override { return Unused<bool>(); }
  bool SupportsGroupBy() override { return Unused<bool>(); }
  bool SupportsGroupByUnrelated() override { return Unused<bool>(); }
  bool SupportsGroupByBeyondSelect() override { return Unused<bool>(); }
  bool SupportsLikeEscapeClause() override { return Unused<bool>(); }
  bool SupportsMultipleResultSets() override { return Unused<bool>(); }
  bool SupportsMultipleTransactions() override { return Unused<bool>(); }
  bool SupportsNonNullableColumns() override { return Unused<bool>(); }
  bool SupportsMinimumSQLGrammar() override { return Unused<bool>(); }
  bool SupportsCoreSQLGrammar() override { return Unused<bool>(); }
  bool SupportsExtendedSQLGrammar() override { return Unused<bool>(); }
  bool SupportsANSI92EntryLevelSQL() override { return Unused<bool>(); }
  bool SupportsANSI92IntermediateSQL() override { return Unused<bool>(); }
  bool SupportsANSI92FullSQL() override { return Unused<bool>(); }
  bool SupportsIntegrityEnhancementFacility() override { return Unused<bool>(); }
  bool SupportsOuterJoins() override { return Unused<bool>(); }
  bool SupportsFullOuterJoins() override { return Unused<bool>(); }
  bool SupportsLimitedOuterJoins() override { return Unused<bool>(); }
  std::string GetSchemaTerm() override { return Unused<std::string>(); }
  std::string GetProcedureTerm() override { return Unused<std::string>(); }
  std::string GetCatalogTerm() override { return Unused<std::string>(); }
  bool IsCatalogAtStart() override { return Unused<bool>(); }
  std::string GetCatalogSeparator() override { return Unused<std::string>(); }
  bool SupportsSchemasInDataManipulation() override { return Unused<bool>(); }
  bool SupportsSchemasInProcedureCalls() override { return Unused<bool>(); }
  bool SupportsSchemasInTableDefinitions() override { return Unused<bool>(); }
  bool SupportsSchemasInIndexDefinitions() override { return Unused<bool>(); }
  bool SupportsSchemasInPrivilegeDefinitions() override { return Unused<bool>(); }
  bool SupportsCatalogsInDataManipulation() override { return Unused<bool>(); }
  bool SupportsCatalogsInProcedureCalls() override { return Unused<bool>(); }
  bool SupportsCatalogsInTableDefinitions() override { return Unused<bool>(); }
  bool SupportsCatalogsInIndexDefinitions() override { return Unused<bool>(); }
  bool SupportsCatalogsInPrivilegeDefinitions() override { return Unused<bool>(); }
  bool SupportsPositionedDelete() override { return Unused<bool>(); }
  bool SupportsPositionedUpdate() override { return Unused<bool>(); }
  bool SupportsSelectForUpdate() override { return Unused<bool>(); }
  bool SupportsStoredProcedures() override { return Unused<bool>(); }
  bool SupportsSubqueriesInComparisons() override { return Unused<bool>(); }
  bool SupportsSubqueriesInExists() override { return Unused<bool>(); }
  bool SupportsSubqueriesInIns() override { return Unused<bool>(); }
  bool SupportsSubqueriesInQuantifieds() override { return Unused<bool>(); }
  bool SupportsCorrelatedSubqueries() override { return Unused<bool>(); }
  bool SupportsUnion() override { return Unused<bool>(); }
  bool SupportsUnionAll() override { return Unused<bool>(); }
  bool SupportsOpenCursorsAcrossCommit() override { return Unused<bool>(); }
  bool SupportsOpenCursorsAcrossRollback() override { return Unused<bool>(); }
  bool SupportsOpenStatementsAcrossCommit() override { return Unused<bool>(); }
  bool SupportsOpenStatementsAcrossRollback() override { return Unused<bool>(); }
  int GetMaxBinaryLiteralLength() override { return Unused<int>(); }
  int GetMaxCharLiteralLength() override { return Unused<int>(); }
  int GetMaxColumnNameLength() override { return Unused<int>(); }
  int GetMaxColumnsInGroupBy() override { return Unused<int>(); }
  int GetMaxColumnsInIndex() override { return Unused<int>(); }
  int GetMaxColumnsInOrderBy() override { return Unused<int>(); }
  int GetMaxColumnsInSelect() override { return Unused<int>(); }
  int GetMaxColumnsInTable() override { return Unused<int>(); }
  int GetMaxConnections() override { return Unused<int>(); }
  int GetMaxCursorNameLength() override { return Unused<int>(); }
  int GetMaxIndexLength() override { return Unused<int>(); }
  int GetMaxSchemaNameLength() override { return Unused<int>(); }
  int GetMaxProcedureNameLength() override { return Unused<int>(); }
  int GetMaxCatalogNameLength() override { return Unused<int>(); }
  int GetMaxRowSize() override { return Unused<int>(); }
  bool DoesMaxRowSizeIncludeBlobs() override { return Unused<bool>(); }
  int GetMaxStatementLength() override { return Unused<int>(); }
  int GetMaxStatements() override { return Unused<int>(); }
  int GetMaxTableNameLength() override { return Unused<int>(); }
  int GetMaxTablesInSelect() override { return Unused<int>(); }
  int GetMaxUserNameLength() override { return Unused<int>(); }
  TDbTransactIsolationLevel GetDefaultTransactionIsolation() override {
    return Unused<TDbTransactIsolationLevel>();
  }
  bool SupportsTransactions() override { return Unused<bool>(); }
  bool SupportsTransactionIsolationLevel(TDbTransactIsolationLevel) override {
    return Unused<bool>();
  }
  bool SupportsDataDefinitionAndDataManipulationTransactions() override { return Unused<bool>(); }
  bool SupportsDataManipulationTransactionsOnly() override { return Unused<bool>(); }
  bool DataDefinitionCausesTransactionCommit() override { return Unused<bool>(); }
  bool DataDefinitionIgnoredInTransactions() override { return Unused<bool>(); }
  std::shared_ptr<IDbResultSet> GetProcedures(const std::string &, const std::string &,
                                              const std::string &) override {
    return Unused<std::shared_ptr<IDbResultSet>>();
  }
  std::shared_ptr<IDbResultSet> GetProcedureColumns(const std::string &, const std::string &,
                                                    const std::string &,
                                                    const std::string &) override {
    return Unused<std::shared_ptr<IDbResultSet>>();
  }
  std::shared_ptr<IDbResultSet> GetTables(const std::string &, const std::string &,
                                          const std::string &, const TStringDynArray &) override {
    return Unused<std::shared_ptr<IDbResultSet>>();
  }
  std::shared_ptr<IDbResultSet> GetSchemas() override {
    return Unused<std::shared_ptr<IDbResultSet>>();
  }
  std::shared_ptr<IDbResultSet> GetCatalogs() override {
    return Unused<std::shared_ptr<IDbResultSet>>();
  }
  std::shared_ptr<IDbResultSet> GetTableTypes() override {
    return Unused<std::shared_ptr<IDbResultSet>>();
  }
  std::shared_ptr<IDbResultSet> GetColumnPrivileges(const std::string &, const std::string &,
                                                    const std::string &,
                                                    const std::string &) override {
    return Unused<std::shared_ptr<IDbResultSet>>();
  }
  std::shared_ptr<IDbResultSet> GetTablePrivileges(const std::string &, const std::string &,
                                                   const std::string &) override {
    return Unused<std::shared_ptr<IDbResultSet>>();
  }
  std::shared_ptr<IDbResultSet> GetBestRowIdentifier(const std::string &, const std::string &,
                                                     const std::string &, int, bool) override {
    return Unused<std::shared_ptr<IDbResultSet>>();
  }
  std::shared_ptr<IDbResultSet> GetVersionColumns(const std::string &, const std::string &,
                                                  const std::string &) override {
    return Unused<std::shared_ptr<IDbResultSet>>();
  }
  std::shared_ptr<IDbResultSet> GetPrimaryKeys(const std::string &, const std::string &,
                                               const std::string &) override {
    return Unused<std::shared_ptr<IDbResultSet>>();
  }
  std::shared_ptr<IDbResultSet> GetImportedKeys(const std::string &, const std::string &,
                                                const std::string &) override {
    return Unused<std::shared_ptr<IDbResultSet>>();
  }
  std::shared_ptr<IDbResultSet> GetExportedKeys(const std::string &, const std::string &,
                                                const std::string &) override {
    return Unused<std::shared_ptr<IDbResultSet>>();
  }
  std::shared_ptr<IDbResultSet> GetCrossReference(const std::string &, const std::string &,
                                                  const std::string &, const std::string &,
                                                  const std::string &,
                                                  const std::string &) override {
    return Unused<std::shared_ptr<IDbResultSet>>();
  }
  std::shared_ptr<IDbResultSet> GetTypeInfo() override {
    return Unused<std::shared_ptr<IDbResultSet>>();
  }
  std::shared_ptr<IDbResultSet> GetIndexInfo(const std::string &, const std::string &,
                                             const std::string &, bool, bool) override {
    return Unused<std::shared_ptr<IDbResultSet>>();
  }
  std::shared_ptr<IDbResultSet> GetSequences(const std::string &, const std::string &,
                                             const std::string &) override {
    return Unused<std::shared_ptr<IDbResultSet>>();
  }
  bool SupportsResultSetType(int) override { return Unused<bool>(); }
  bool SupportsResultSetConcurrency(int, int) override { return Unused<bool>(); }
  bool SupportsBatchUpdates() override { return Unused<bool>(); }
  std::shared_ptr<IDbResultSet> GetUDTs(const std::string &, const std::string &,
                                        const std::string &, const TIntegerDynArray &) override {
    return Unused<std::shared_ptr<IDbResultSet>>();
  }
  void ClearCache() override { return Unused<void>(); }

private:
  template <class T> static T Unused() {
    throw EDbSQLException("not answered by the test catalog");
  }
  IDbConnection *connection_;
};
} // namespace vekt::db::test
