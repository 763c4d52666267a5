/*
 * Answers questions about a result set's columns, working on the column descriptions that the
 * result set itself owns. Getters for facts that the catalog can supply go through LoadedColumn,
 * whose first use runs LoadColumns; the others read the description as it stands. Loading analyses
 * the SQL text, expands stars, matches the query's fields to the columns and copies catalog facts
 * into the same descriptions. The catalog rows of each table are cached and shared by star
 * expansion and name searches, so every scan has to rewind them first.
 */
#include "db/core/identifier_convertor.h"
#include "db/core/result_set.h"

#include "platform/runtime/text.h"

namespace vekt::db {
using enum TDbSQLType;

// The initialisers of identifierConvertor_ and loaded_ read the member, not the moved-from
// parameter, which works because metadata_ is declared before them. With no metadata, loaded_
// starts true, so LoadColumns never runs and never dereferences the null pointer.
TDbAbstractResultSetMetadata::TDbAbstractResultSetMetadata(
    std::shared_ptr<IDbDatabaseMetadata> metadata, std::string sql,
    TDbAbstractResultSet *parentResultSet)
    : metadata_(std::move(metadata)), sql_(std::move(sql)),
      identifierConvertor_(std::make_shared<TDbDefaultIdentifierConvertor>(metadata_)),
      resultSet_(parentResultSet), loaded_(!metadata_) {}

// Column numbers are 1-based. Column 0 wraps to a huge index, so at() throws std::out_of_range for
// it just as for a number past the end.
TDbColumnInfo &TDbAbstractResultSetMetadata::Column(int column) {
  return *resultSet_->GetColumnsInfo().at(static_cast<size_t>(column - 1));
}

TDbColumnInfo &TDbAbstractResultSetMetadata::LoadedColumn(int column) {
  if (!loaded_)
    LoadColumns();
  return Column(column);
}

int TDbAbstractResultSetMetadata::GetColumnCount() {
  return static_cast<int>(resultSet_->GetColumnsInfo().size());
}
bool TDbAbstractResultSetMetadata::IsAutoIncrement(int c) {
  return LoadedColumn(c).AutoIncrement;
}
bool TDbAbstractResultSetMetadata::IsCaseSensitive(int c) {
  return LoadedColumn(c).CaseSensitive;
}
bool TDbAbstractResultSetMetadata::IsSearchable(int c) {
  return LoadedColumn(c).Searchable;
}
// LoadColumns does not fill this fact, so reading it costs no catalog query.
bool TDbAbstractResultSetMetadata::IsCurrency(int c) {
  return Column(c).Currency;
}
int TDbAbstractResultSetMetadata::IsNullable(int c) {
  return LoadedColumn(c).Nullable;
}
bool TDbAbstractResultSetMetadata::IsSigned(int c) {
  return Column(c).Signed;
}
int TDbAbstractResultSetMetadata::GetColumnDisplaySize(int c) {
  return Column(c).ColumnDisplaySize;
}
std::string TDbAbstractResultSetMetadata::GetColumnName(int c) {
  return LoadedColumn(c).ColumnName;
}
std::string TDbAbstractResultSetMetadata::GetSchemaName(int c) {
  return LoadedColumn(c).SchemaName;
}
int TDbAbstractResultSetMetadata::GetPrecision(int c) {
  return Column(c).Precision;
}
int TDbAbstractResultSetMetadata::GetScale(int c) {
  return Column(c).Scale;
}
std::string TDbAbstractResultSetMetadata::GetTableName(int c) {
  return LoadedColumn(c).TableName;
}
std::string TDbAbstractResultSetMetadata::GetCatalogName(int c) {
  return LoadedColumn(c).CatalogName;
}
TDbSQLType TDbAbstractResultSetMetadata::GetColumnType(int c) {
  return Column(c).ColumnType;
}
std::string TDbAbstractResultSetMetadata::GetColumnTypeName(int c) {
  return Column(c).GetColumnTypeName();
}
bool TDbAbstractResultSetMetadata::IsReadOnly(int c) {
  return LoadedColumn(c).ReadOnly;
}
bool TDbAbstractResultSetMetadata::IsWritable(int c) {
  return LoadedColumn(c).Writable;
}
bool TDbAbstractResultSetMetadata::IsDefinitelyWritable(int c) {
  return LoadedColumn(c).DefinitelyWritable;
}
std::string TDbAbstractResultSetMetadata::GetDefaultValue(int c) {
  return LoadedColumn(c).DefaultValue;
}

std::string TDbAbstractResultSetMetadata::GetColumnLabel(int column) {
  if (!columnsLabels_) {
    // Built once: repeats are counted over the labels as the columns carry
    // them, before any renaming.
    auto labels = std::make_unique<runtime::TStringList>();
    const TDbColumnInfoList &columns = resultSet_->GetColumnsInfo();
    // Labels "id", "id", "", "" become "id", "id_1", "Column", "Column_1". The comparison is
    // case-sensitive, so "ID" after "id" does not count as a repeat.
    for (size_t i = 0; i < columns.size(); ++i) {
      const std::string &label = columns[i]->ColumnLabel;
      int repeats = 0;
      for (size_t j = 0; j < i; ++j)
        repeats += columns[j]->ColumnLabel == label;
      std::string unique = label.empty() ? "Column" : label;
      if (repeats > 0)
        unique += "_" + std::to_string(repeats);
      labels->Add(unique);
    }
    // Stored only when complete, so an exception while building leaves the list unset and the next
    // call starts again.
    columnsLabels_ = std::move(labels);
  }
  return columnsLabels_->Get(column - 1);
}

std::shared_ptr<IDbResultSet>
TDbAbstractResultSetMetadata::GetTableColumns(const TDbTableRef &tableRef) {
  const std::string key = tableRef.FullName();
  if (auto found = tableColumns_.find(key); found != tableColumns_.end())
    return found->second;
  // The result set handed out is the cached one, not a copy: its cursor stands wherever the last
  // reader left it.
  std::shared_ptr<IDbResultSet> columns =
      metadata_->GetColumns(tableRef.Catalog, tableRef.Schema, tableRef.Table, "");
  tableColumns_[key] = columns; // kept also when empty: one catalog query per table
  return columns;
}

bool TDbAbstractResultSetMetadata::ReadColumnByName(const std::string &fieldName,
                                                    const TDbTableRef &tableRef,
                                                    TDbColumnInfo &columnInfo) {
  std::shared_ptr<IDbResultSet> columns = GetTableColumns(tableRef);
  if (!columns)
    return false;
  bool found = false;
  columns->BeforeFirst();
  // Testing found before Next keeps the cursor on the matching row, which the reads below depend
  // on.
  while (!found && columns->Next())
    found = columns->GetString(4) == fieldName;
  // The second pass ignores case and runs only when no exact match exists, so a table with both
  // "Id" and "ID" still gives the column that was spelled out.
  if (!found) {
    const std::string upper = runtime::AnsiUpperCase(fieldName);
    columns->BeforeFirst();
    while (!found && columns->Next())
      found = runtime::AnsiUpperCase(columns->GetString(4)) == upper;
  }
  if (!found)
    return false;

  columnInfo.CatalogName = columns->GetString(1);
  columnInfo.SchemaName = columns->GetString(2);
  columnInfo.TableName = columns->GetString(3);
  // Keeps the spelling the caller searched with, which can differ in case from the catalog's.
  columnInfo.ColumnName = fieldName;
  // From here on a null in the catalog row leaves the existing value of the description in place.
  if (!columns->IsNull(5))
    columnInfo.ColumnType = static_cast<TDbSQLType>(columns->GetShort(5));
  if (!columns->IsNull(11))
    columnInfo.Nullable = static_cast<uint8_t>(columns->GetInt(11));
  const std::pair<int, bool TDbColumnInfo::*> flags[] = {
      {19, &TDbColumnInfo::AutoIncrement},      {20, &TDbColumnInfo::CaseSensitive},
      {21, &TDbColumnInfo::Searchable},         {22, &TDbColumnInfo::Writable},
      {23, &TDbColumnInfo::DefinitelyWritable}, {24, &TDbColumnInfo::ReadOnly}};
  for (const auto &[index, member] : flags)
    if (!columns->IsNull(index))
      columnInfo.*member = columns->GetBoolean(index);
  if (!columns->IsNull(13))
    columnInfo.DefaultValue = columns->GetString(13);
  return true;
}

bool TDbAbstractResultSetMetadata::ReadColumnByRef(const TDbFieldRef *fieldRef,
                                                   TDbColumnInfo &columnInfo) {
  // Cleared even when nothing is found afterwards: FillColumnInfoFromSchema takes an empty
  // ColumnName as the sign that the reference led nowhere.
  columnInfo.CatalogName.clear();
  columnInfo.SchemaName.clear();
  columnInfo.TableName.clear();
  columnInfo.ColumnName.clear();
  if (fieldRef && fieldRef->IsField && fieldRef->TableRef)
    return ReadColumnByName(fieldRef->Field, *fieldRef->TableRef, columnInfo);
  return false;
}

void TDbAbstractResultSetMetadata::FillColumnInfoFromSchema(int fieldIndex,
                                                            TDbColumnInfo &columnInfo,
                                                            IDbSelectSchema &selectSchema) {
  const TDbFieldRef *field =
      selectSchema.LinkFieldByIndexAndShortName(fieldIndex, columnInfo.ColumnLabel);
  ReadColumnByRef(field, columnInfo);
  if (!columnInfo.ColumnName.empty())
    return;
  // Fallback for a field without a usable table reference: the tables of the query are tried in
  // order and the first one having a column of that name wins. If none has it, the place names
  // stay empty.
  const std::string name = field ? field->Field : columnInfo.ColumnLabel;
  for (int i = 0; i < selectSchema.GetTableCount(); ++i)
    if (ReadColumnByName(name, *selectSchema.GetTable(i), columnInfo))
      return;
}

void TDbAbstractResultSetMetadata::LoadColumns() {
  std::shared_ptr<IDbDriver> driver = metadata_->GetConnection()->GetDriver();
  std::shared_ptr<IDbTokenizer> tokenizer = driver->GetTokenizer();
  std::shared_ptr<IDbSelectSchema> schema =
      driver->GetStatementAnalyser()->DefineSelectSchemaFromQuery(*tokenizer, sql_);
  if (schema) {
    // Has to come before the star loop, which skips any star whose TableRef is not set.
    schema->LinkReferences(identifierConvertor_);
    // A "*" tied to a table becomes that table's columns, in catalog order.
    for (int i = 0; i < schema->GetFieldCount();) {
      TDbFieldRef *star = schema->GetField(i);
      if (star->Field != "*" || !star->TableRef) {
        ++i;
        continue;
      }
      const TDbTableRef &table = *star->TableRef;
      int inserted = 0;
      if (std::shared_ptr<IDbResultSet> columns = GetTableColumns(table)) {
        columns->BeforeFirst();
        while (columns->Next()) {
          auto field = std::make_unique<TDbFieldRef>();
          field->Catalog = table.Catalog;
          field->Schema = table.Schema;
          field->Table = table.Table;
          field->Field = columns->GetString(4);
          field->TableRef = star->TableRef;
          // Each insertion goes in front of the star and pushes it back by one, so the new fields
          // keep catalog order.
          schema->InsertField(i + inserted++, std::move(field));
        }
      }
      // The star goes last, since table and TableRef are read through it until here. For a, t.*, b
      // with two columns in t, i is 1, the new fields take 1 and 2, and i becomes 3, which is b.
      // With no columns the star just disappears and i already points at the next field.
      schema->DeleteField(star);
      i += inserted;
    }
    TDbColumnInfoList &columns = resultSet_->GetColumnsInfo();
    // Positions are trusted only if the counts agree. With 2 fields against 4 columns, an index
    // could pair a column with the wrong field, so -1 asks for a match by label alone.
    const bool byPosition = schema->GetFieldCount() == static_cast<int>(columns.size());
    for (size_t i = 0; i < columns.size(); ++i)
      FillColumnInfoFromSchema(byPosition ? static_cast<int>(i) + 1 : -1, *columns[i], *schema);
  }
  // Reached only without an exception, so a throw above means another attempt on the next call. A
  // query that yields no schema still counts as loaded and keeps its descriptions unchanged.
  loaded_ = true;
}
} // namespace vekt::db
