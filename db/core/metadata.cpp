/*
 * Answers questions about a database's catalog with in-memory result sets and keeps them for
 * repeated questions. A question becomes a text key; CachedAnswer looks the key up and, on a miss,
 * runs a fill function that creates an empty set from a numbered column layout and adds rows from
 * a query, a fixed list or other catalog answers. The cache stores a clone and hands out further
 * clones, so a caller can move or close its own answer without touching the stored one. Result
 * sets and yes/no facts stay in two maps until ClearCache empties them.
 */
#include "db/core/metadata.h"

#include "db/core/connection.h"
#include "db/core/identifier_convertor.h"

#include <algorithm>
#include <array>

namespace vekt::db {
using enum TDbSQLType;

namespace {
// NewVirtualResultSet copies this into both the display size and the precision of a column;
// columns of other types carry 0.
constexpr int S = 255; // every string column of a layout

// Shared by the best-row-identifier and version-column answers.
const TDbMetadataColumnDefs &RowIdentifierColumns() {
  // A function-local static is built once, on the first call, and lives until the program ends, so
  // the returned reference stays valid. The same holds for the other layout functions.
  static const TDbMetadataColumnDefs columns = {
      {"SCOPE", stShort, 0},          {"COLUMN_NAME", stString, S},
      {"DATA_TYPE", stShort, 0},      {"TYPE_NAME", stString, S},
      {"COLUMN_SIZE", stInteger, 0},  {"BUFFER_LENGTH", stInteger, 0},
      {"DECIMAL_DIGITS", stShort, 0}, {"PSEUDO_COLUMN", stShort, 0}};
  return columns;
}

// Shared by the imported-key, exported-key and cross-reference answers.
const TDbMetadataColumnDefs &KeyReferenceColumns() {
  // The first four columns name the referenced side of the key and the next four the referencing
  // side. The three answers differ in which rows they hold, not in their columns, so one
  // definition keeps them alike.
  static const TDbMetadataColumnDefs columns = {
      {"PKTABLE_CAT", stString, S},  {"PKTABLE_SCHEM", stString, S},
      {"PKTABLE_NAME", stString, S}, {"PKCOLUMN_NAME", stString, S},
      {"FKTABLE_CAT", stString, S},  {"FKTABLE_SCHEM", stString, S},
      {"FKTABLE_NAME", stString, S}, {"FKCOLUMN_NAME", stString, S},
      {"KEY_SEQ", stShort, 0},       {"UPDATE_RULE", stShort, 0},
      {"DELETE_RULE", stShort, 0},   {"FK_NAME", stString, S},
      {"PK_NAME", stString, S},      {"DEFERRABILITY", stShort, 0}};
  return columns;
}

// Layout 2, procedure columns.
const TDbMetadataColumnDefs &ProcedureColumnsLayout() {
  static const TDbMetadataColumnDefs columns = {
      {"PROCEDURE_CAT", stString, S},  {"PROCEDURE_SCHEM", stString, S},
      {"PROCEDURE_NAME", stString, S}, {"COLUMN_NAME", stString, S},
      {"COLUMN_TYPE", stShort, 0},     {"DATA_TYPE", stShort, 0},
      {"TYPE_NAME", stString, S},      {"PRECISION", stInteger, 0},
      {"LENGTH", stInteger, 0},        {"SCALE", stShort, 0},
      {"RADIX", stShort, 0},           {"NULLABLE", stShort, 0},
      {"REMARKS", stString, S}};
  return columns;
}

// Layout 7, columns.
const TDbMetadataColumnDefs &ColumnsLayout() {
  // DECIMAL_DIGITS is an integer here but a short in RowIdentifierColumns, so GetBestRowIdentifier
  // has to narrow it when it carries the value over.
  static const TDbMetadataColumnDefs columns = {{"TABLE_CAT", stString, S},
                                                {"TABLE_SCHEM", stString, S},
                                                {"TABLE_NAME", stString, S},
                                                {"COLUMN_NAME", stString, S},
                                                {"DATA_TYPE", stShort, 0},
                                                {"TYPE_NAME", stString, S},
                                                {"COLUMN_SIZE", stInteger, 0},
                                                {"BUFFER_LENGTH", stInteger, 0},
                                                {"DECIMAL_DIGITS", stInteger, 0},
                                                {"NUM_PREC_RADIX", stInteger, 0},
                                                {"NULLABLE", stInteger, 0},
                                                {"REMARKS", stString, S},
                                                {"COLUMN_DEF", stString, S},
                                                {"SQL_DATA_TYPE", stInteger, 0},
                                                {"SQL_DATETIME_SUB", stInteger, 0},
                                                {"CHAR_OCTET_LENGTH", stInteger, 0},
                                                {"ORDINAL_POSITION", stInteger, 0},
                                                {"IS_NULLABLE", stString, S},
                                                {"AUTO_INCREMENT", stBoolean, 0},
                                                {"CASE_SENSITIVE", stBoolean, 0},
                                                {"SEARCHABLE", stBoolean, 0},
                                                {"WRITABLE", stBoolean, 0},
                                                {"DEFINITELYWRITABLE", stBoolean, 0},
                                                {"READONLY", stBoolean, 0}};
  return columns;
}

// Layout 16, type info.
const TDbMetadataColumnDefs &TypeInfoLayout() {
  // TypeInfoAnswer fills these columns by name and leaves some unwritten, so a renamed column here
  // needs the same change there.
  static const TDbMetadataColumnDefs columns = {
      {"TYPE_NAME", stString, S},         {"DATA_TYPE", stShort, 0},
      {"PRECISION", stInteger, 0},        {"LITERAL_PREFIX", stString, S},
      {"LITERAL_SUFFIX", stString, S},    {"CREATE_PARAMS", stString, S},
      {"NULLABLE", stShort, 0},           {"CASE_SENSITIVE", stBoolean, 0},
      {"SEARCHABLE", stShort, 0},         {"UNSIGNED_ATTRIBUTE", stBoolean, 0},
      {"FIXED_PREC_SCALE", stBoolean, 0}, {"AUTO_INCREMENT", stBoolean, 0},
      {"LOCAL_TYPE_NAME", stString, S},   {"MINIMUM_SCALE", stShort, 0},
      {"MAXIMUM_SCALE", stShort, 0},      {"SQL_DATA_TYPE", stInteger, 0},
      {"SQL_DATETIME_SUB", stInteger, 0}, {"NUM_PREC_RADIX", stInteger, 0}};
  return columns;
}

// Layout 17, index info.
const TDbMetadataColumnDefs &IndexInfoLayout() {
  // An index over several columns takes one row for each of them, all with the same INDEX_NAME;
  // GetBestRowIdentifier relies on this to gather the columns of one index.
  static const TDbMetadataColumnDefs columns = {{"TABLE_CAT", stString, S},
                                                {"TABLE_SCHEM", stString, S},
                                                {"TABLE_NAME", stString, S},
                                                {"NON_UNIQUE", stBoolean, 0},
                                                {"INDEX_QUALIFIER", stString, S},
                                                {"INDEX_NAME", stString, S},
                                                {"TYPE", stShort, 0},
                                                {"ORDINAL_POSITION", stShort, 0},
                                                {"COLUMN_NAME", stString, S},
                                                {"ASC_OR_DESC", stString, S},
                                                {"CARDINALITY", stInteger, 0},
                                                {"PAGES", stInteger, 0},
                                                {"FILTER_CONDITION", stString, S}};
  return columns;
}

// The catalog layouts, as drivers fill them: column names and types.
const std::array<TDbMetadataColumnDefs, kCatalogLayoutCount> &Layouts() {
  // The position in the array is the layout number less one, so a new layout belongs at the end:
  // one put in the middle would shift every number after it. With too few entries the last layouts
  // would be empty; with too many the array does not compile.
  static const std::array<TDbMetadataColumnDefs, kCatalogLayoutCount> layouts = {{
      // 1 procedures
      {{"PROCEDURE_CAT", stString, S},
       {"PROCEDURE_SCHEM", stString, S},
       {"PROCEDURE_NAME", stString, S},
       {"RESERVED1", stString, S},
       {"RESERVED2", stString, S},
       {"RESERVED3", stString, S},
       {"REMARKS", stString, S},
       {"PROCEDURE_TYPE", stShort, 0}},
      // 2 procedure columns
      ProcedureColumnsLayout(),
      // 3 tables
      {{"TABLE_CAT", stString, S},
       {"TABLE_SCHEM", stString, S},
       {"TABLE_NAME", stString, S},
       {"TABLE_TYPE", stString, S},
       {"REMARKS", stString, S}},
      // 4 schemas
      {{"TABLE_SCHEM", stString, S}},
      // 5 catalogs
      {{"TABLE_CAT", stString, S}},
      // 6 table types
      {{"TABLE_TYPE", stString, S}},
      // 7 columns
      ColumnsLayout(),
      // 8 column privileges
      {{"TABLE_CAT", stString, S},
       {"TABLE_SCHEM", stString, S},
       {"TABLE_NAME", stString, S},
       {"COLUMN_NAME", stString, S},
       {"GRANTOR", stString, S},
       {"GRANTEE", stString, S},
       {"PRIVILEGE", stString, S},
       {"IS_GRANTABLE", stString, S}},
      // 9 table privileges
      {{"TABLE_CAT", stString, S},
       {"TABLE_SCHEM", stString, S},
       {"TABLE_NAME", stString, S},
       {"GRANTOR", stString, S},
       {"GRANTEE", stString, S},
       {"PRIVILEGE", stString, S},
       {"IS_GRANTABLE", stString, S}},
      // 10 best row identifier, 11 version columns
      RowIdentifierColumns(),
      RowIdentifierColumns(),
      // 12 primary keys
      {{"TABLE_CAT", stString, S},
       {"TABLE_SCHEM", stString, S},
       {"TABLE_NAME", stString, S},
       {"COLUMN_NAME", stString, S},
       {"KEY_SEQ", stShort, 0},
       {"PK_NAME", stString, S}},
      // 13 imported keys, 14 exported keys, 15 cross reference
      KeyReferenceColumns(),
      KeyReferenceColumns(),
      KeyReferenceColumns(),
      // 16 type info
      TypeInfoLayout(),
      // 17 index info
      IndexInfoLayout(),
      // 18 sequences
      {{"SEQUENCE_CAT", stString, S},
       {"SEQUENCE_SCHEM", stString, S},
       {"SEQUENCE_NAME", stString, S}},
      // 19 user-defined types
      {{"TYPE_CAT", stString, S},
       {"TYPE_SCHEM", stString, S},
       {"TYPE_NAME", stString, S},
       {"CLASS_NAME", stString, S},
       {"DATA_TYPE", stShort, 0},
       {"REMARKS", stString, S}},
  }};
  return layouts;
}

// Typed copy of one column of the current row of \p source into the insert
// row of \p destination; streams travel as strings.
void CopyColumn(IDbResultSet &source, IDbResultSet &destination, int column, TDbSQLType type) {
  // The type picks a matching getter and setter, so numbers, dates and bytes are not turned into
  // text and back on the way. Both sides use the same column number.
  switch (type) {
  case stBoolean:
    destination.UpdateBoolean(column, source.GetBoolean(column));
    break;
  case stByte:
    destination.UpdateByte(column, source.GetByte(column));
    break;
  case stShort:
    destination.UpdateShort(column, source.GetShort(column));
    break;
  case stInteger:
    destination.UpdateInt(column, source.GetInt(column));
    break;
  case stLong:
    destination.UpdateLong(column, source.GetLong(column));
    break;
  case stFloat:
    destination.UpdateFloat(column, source.GetFloat(column));
    break;
  case stDouble:
    destination.UpdateDouble(column, source.GetDouble(column));
    break;
  case stBigDecimal:
    destination.UpdateBigDecimal(column, source.GetBigDecimal(column));
    break;
  case stUnicodeString:
    destination.UpdateUnicodeString(column, source.GetUnicodeString(column));
    break;
  case stBytes:
    destination.UpdateBytes(column, source.GetBytes(column));
    break;
  case stDate:
    destination.UpdateDate(column, source.GetDate(column));
    break;
  case stTime:
    destination.UpdateTime(column, source.GetTime(column));
    break;
  case stTimestamp:
    destination.UpdateTimestamp(column, source.GetTimestamp(column));
    break;
  // Takes plain strings and the stream types, and also any type without a case of its own, all
  // read as text.
  default:
    destination.UpdateString(column, source.GetString(column));
  }
  // WasNull speaks of the value read last, so it has to follow the getter with no other read
  // between. Without this step a null would be kept as whatever value the getter returned for it.
  if (source.WasNull())
    destination.UpdateNull(column);
}

// A typed copy of the current row of \p source as a new row of \p destination.
void AppendRow(IDbResultSet &source, IDbResultSet &destination) {
  // Columns are matched by position, not by name, and the types come from the source. The
  // destination therefore needs its columns in the source's order, and at least as many of them.
  std::shared_ptr<IDbResultSetMetadata> metadata = source.GetMetadata();
  // The updates go to the insert row and become a row of the set only with InsertRow. The
  // destination has to be updatable at this point.
  destination.MoveToInsertRow();
  for (int i = 1; i <= metadata->GetColumnCount(); ++i)
    CopyColumn(source, destination, i, metadata->GetColumnType(i));
  destination.InsertRow();
}
} // namespace

// Layout numbers start at 1: 3 reads element 2, the tables layout. For 0 the index -1 becomes a
// huge unsigned number, and at() throws std::out_of_range for it as for a number past the end.
const TDbMetadataColumnDefs &CatalogLayout(int layout) {
  return Layouts().at(static_cast<size_t>(layout - 1));
}

std::string
TDbAbstractDatabaseMetadata::CacheKey(std::string_view call,
                                      std::initializer_list<std::string_view> arguments) {
  // Each argument adds a colon even when it is empty, so its position still counts: "get-x" with
  // "" and "t" gives "get-x::t", while "t" and "" give "get-x:t:".
  std::string key(call);
  for (std::string_view argument : arguments)
    (key += ':') += argument;
  return key;
}

std::string TDbAbstractDatabaseMetadata::ListKey(const TStringDynArray &items) {
  // The list "a", "b" gives ":a:b" and an empty list gives an empty text. The order of the items
  // counts, so the same items in another order make another key.
  std::string key;
  for (const std::string &item : items)
    key += ":" + item;
  return key;
}

std::string TDbAbstractDatabaseMetadata::ListKey(const TIntegerDynArray &items) {
  // The colon keeps the numbers apart: 1 and 12 give ":1:12", 11 and 2 give ":11:2", where bare
  // digits would read 112 for both.
  std::string key;
  for (int item : items)
    key += ":" + std::to_string(item);
  return key;
}

std::string TDbAbstractDatabaseMetadata::GetUserName() {
  // "UID" wins over "username"; an empty "UID" counts as not given.
  std::string user = GetInfo().Values("UID");
  return user.empty() ? GetInfo().Values("username") : user;
}

std::shared_ptr<IDbConnection> TDbAbstractDatabaseMetadata::GetConnection() {
  // Takes a shared pointer from the connection's existing owner, since a new one around the same
  // object would delete it a second time. The connection must derive from TDbAbstractObject, or
  // the reference cast throws std::bad_cast, and must already be held by a shared_ptr, or
  // shared_from_this throws.
  return std::dynamic_pointer_cast<IDbConnection>(
      dynamic_cast<TDbAbstractObject &>(*connection_).shared_from_this());
}

std::shared_ptr<IDbIdentifierConvertor> TDbAbstractDatabaseMetadata::GetIdentifierConvertor() {
  return std::make_shared<TDbDefaultIdentifierConvertor>(connection_->GetMetadata());
}

void TDbAbstractDatabaseMetadata::ClearCache() {
  // Needed once the catalog may have changed, since no entry expires by itself. Answers already
  // handed out stay usable, because they are separate from the stored clones.
  cachedResultSets_.clear();
  cachedFacts_.clear();
}

bool TDbAbstractDatabaseMetadata::CachedFact(const std::string &key,
                                             const std::function<bool()> &ask) {
  // The test is whether the key is present, not whether the fact is true, so a remembered false
  // also saves the question. If ask throws, nothing is stored and the next call asks again.
  if (auto found = cachedFacts_.find(key); found != cachedFacts_.end())
    return found->second;
  const bool fact = ask();
  cachedFacts_.emplace(key, fact);
  return fact;
}

std::shared_ptr<TDbVirtualResultSet>
TDbAbstractDatabaseMetadata::NewVirtualResultSet(int layout) const {
  // Builds an empty set with the columns of the layout, in layout order, which lets CopyColumn and
  // UpdateString address them by number.
  TDbColumnInfoList columns;
  for (const TDbMetadataColumnDef &def : CatalogLayout(layout)) {
    auto column = std::make_unique<TDbColumnInfo>();
    column->ColumnLabel = def.Name;
    column->ColumnType = def.SQLType;
    column->ColumnDisplaySize = def.Length;
    column->Precision = def.Length;
    columns.push_back(std::move(column));
  }
  auto result = std::make_shared<TDbVirtualResultSet>(columns, "");
  result->SetType(rtScrollInsensitive);
  // Left updatable so that the caller can insert rows.
  result->SetConcurrency(rcUpdatable);
  return result;
}

std::shared_ptr<TDbVirtualResultSet> TDbAbstractDatabaseMetadata::CopyToVirtualResultSet(
    IDbResultSet &source, std::shared_ptr<TDbVirtualResultSet> destination) const {
  // Rows can only be added while the destination is updatable, so it is made read-only after the
  // last one. Copying begins after the source's current position, so a caller that wants all rows
  // rewinds the source first, as CloneCachedResultSet does.
  destination->SetType(rtScrollInsensitive);
  destination->SetConcurrency(rcUpdatable);
  while (source.Next())
    AppendRow(source, *destination);
  // Puts the cursor before the first row, so that the receiver's first Next lands on row 1 and not
  // behind the copied rows.
  destination->BeforeFirst();
  destination->SetConcurrency(rcReadOnly);
  return destination;
}

std::shared_ptr<IDbResultSet> TDbAbstractDatabaseMetadata::CopiedQuery(int layout,
                                                                       const std::string &sql) {
  // For queries whose columns already stand in the layout's order: rows are copied by position
  // with the query's own types. Nothing is cached here; a caller that wants that wraps the call in
  // CachedAnswer. Where rows need reshaping, CatalogFromQuery takes a function for it.
  std::shared_ptr<TDbVirtualResultSet> answer = NewVirtualResultSet(layout);
  ForEachRow(sql, [&](IDbResultSet &row) { AppendRow(row, *answer); });
  answer->BeforeFirst();
  answer->SetConcurrency(rcReadOnly);
  return answer;
}

std::shared_ptr<TDbVirtualResultSet>
TDbAbstractDatabaseMetadata::CloneCachedResultSet(IDbResultSet &resultSet) const {
  // Rebuilds the column list from the metadata, then copies all rows. The source's cursor moves
  // although the method is const, so one set must not be cloned by two threads at once.
  std::shared_ptr<IDbResultSetMetadata> metadata = resultSet.GetMetadata();
  TDbColumnInfoList columns;
  for (int i = 1; i <= metadata->GetColumnCount(); ++i) {
    auto column = std::make_unique<TDbColumnInfo>();
    column->ColumnLabel = metadata->GetColumnLabel(i);
    column->ColumnType = metadata->GetColumnType(i);
    // NewVirtualResultSet gives both sizes the same number, so the precision can serve for the
    // two.
    column->ColumnDisplaySize = metadata->GetPrecision(i);
    column->Precision = metadata->GetPrecision(i);
    columns.push_back(std::move(column));
  }
  resultSet.BeforeFirst();
  auto clone =
      CopyToVirtualResultSet(resultSet, std::make_shared<TDbVirtualResultSet>(columns, ""));
  // The copy leaves the source behind its last row. Rewinding it lets the stored set be cloned
  // again, and hands a freshly filled answer to its caller at the start.
  resultSet.BeforeFirst();
  return clone;
}

void TDbAbstractDatabaseMetadata::AddResultSetToCache(const std::string &key,
                                                      IDbResultSet &resultSet) {
  // An entry already under this key is replaced. The clone is complete before it is assigned, so a
  // failed copy does not leave half an answer in the map.
  cachedResultSets_[key] = CloneCachedResultSet(resultSet);
}

std::shared_ptr<IDbResultSet>
TDbAbstractDatabaseMetadata::GetResultSetFromCache(const std::string &key) const {
  // A null pointer tells CachedAnswer to fill; a stored answer with no rows is still an answer and
  // comes back as an empty set.
  auto found = cachedResultSets_.find(key);
  if (found == cachedResultSets_.end() || !found->second)
    return nullptr;
  return CloneCachedResultSet(*found->second);
}

std::shared_ptr<IDbResultSet> TDbAbstractDatabaseMetadata::CachedAnswer(
    const std::string &key, const std::function<std::shared_ptr<IDbResultSet>()> &fill) {
  if (std::shared_ptr<IDbResultSet> cached = GetResultSetFromCache(key))
    return cached;
  // fill may ask other catalog questions that add to the same map, as GetBestRowIdentifier does;
  // no iterator is held across the call. It must return a set and not null, because the answer is
  // dereferenced next. If it throws, nothing is stored.
  std::shared_ptr<IDbResultSet> answer = fill();
  AddResultSetToCache(key, *answer);
  return answer;
}

std::shared_ptr<IDbResultSet> TDbAbstractDatabaseMetadata::CatalogQuery(int layout,
                                                                        const std::string &key) {
  // Gives the answer stored under the key or, without one, a set with the right columns and no
  // rows, which is then stored too.
  return CachedAnswer(key, [&] { return NewVirtualResultSet(layout); });
}

std::shared_ptr<IDbResultSet>
TDbAbstractDatabaseMetadata::TypeInfoAnswer(std::span<const TDbTypeInfoRow> types) {
  // The key holds nothing of the list, so the first list given decides the answer until the cache
  // is cleared.
  return CachedAnswer("get-type-info", [&] {
    std::shared_ptr<TDbVirtualResultSet> answer = NewVirtualResultSet(16);
    for (const TDbTypeInfoRow &type : types) {
      answer->MoveToInsertRow();
      answer->UpdateStringByName("TYPE_NAME", type.Name);
      // The type travels as the number of its enum value; GetBestRowIdentifier turns such a number
      // back into the enum in the same way.
      answer->UpdateShortByName("DATA_TYPE", static_cast<int16_t>(type.SQLType));
      // A negative precision means there is none and leaves the column unwritten; 0 is a value and
      // is written.
      if (type.Precision >= 0)
        answer->UpdateIntByName("PRECISION", type.Precision);
      // The listed types get a single quote before and after as the marks of their literals. The
      // others, such as numbers, leave both columns unwritten.
      switch (type.SQLType) {
      case stString:
      case stBytes:
      case stDate:
      case stTime:
      case stTimestamp:
      case stAsciiStream:
      case stBinaryStream:
        answer->UpdateStringByName("LITERAL_PREFIX", "'");
        answer->UpdateStringByName("LITERAL_SUFFIX", "'");
        break;
      default:
        break;
      }
      answer->UpdateShortByName("NULLABLE", 1);
      answer->UpdateBooleanByName("CASE_SENSITIVE", false);
      answer->UpdateShortByName("SEARCHABLE", 0);
      answer->UpdateBooleanByName("FIXED_PREC_SCALE", false);
      // Wrapping the name in a std::string makes this a comparison of characters and not of
      // pointers. Case counts, so "integer" would not match.
      answer->UpdateBooleanByName("AUTO_INCREMENT", std::string(type.Name) == "INTEGER");
      answer->UpdateIntByName("NUM_PREC_RADIX", 10);
      answer->InsertRow();
    }
    return answer;
  });
}

std::shared_ptr<IDbResultSet>
TDbAbstractDatabaseMetadata::TableTypesAnswer(std::initializer_list<const char *> types) {
  return CachedAnswer("get-table-types", [&] {
    std::shared_ptr<TDbVirtualResultSet> answer = NewVirtualResultSet(6);
    for (const char *type : types) {
      answer->MoveToInsertRow();
      // Layout 6 has a single column, so its number is enough.
      answer->UpdateString(1, type);
      answer->InsertRow();
    }
    answer->BeforeFirst();
    return answer;
  });
}

std::shared_ptr<IDbResultSet>
TDbAbstractDatabaseMetadata::CatalogFromQuery(int layout, const std::string &key,
                                              const std::string &sql, const TDbCatalogRows &add,
                                              const std::function<void(IDbResultSet &)> &then) {
  // For queries whose rows do not match the layout: add receives each query row and decides what
  // to insert for it, so one row may give none, one or several.
  return CachedAnswer(key, [&] {
    std::shared_ptr<TDbVirtualResultSet> answer = NewVirtualResultSet(layout);
    ForEachRow(sql, [&](IDbResultSet &row) { add(row, *answer); });
    answer->BeforeFirst();
    // The second pass is optional, and calling an empty std::function would throw. The set is
    // rewound before it, so that it can walk all rows with Next, and again after it for the
    // receiver.
    if (then) {
      then(*answer);
      answer->BeforeFirst();
    }
    return answer;
  });
}

void TDbAbstractDatabaseMetadata::ForEachRow(const std::string &sql,
                                             const std::function<void(IDbResultSet &)> &each) {
  // The qualifier is needed: inside the class the plain name finds this method, not the function
  // of the namespace.
  db::ForEachRow(*GetConnection(), sql, each);
}

std::shared_ptr<IDbResultSet> TDbAbstractDatabaseMetadata::GetBestRowIdentifier(
    const std::string &catalog, const std::string &schema, const std::string &table, int scope,
    bool nullable) {
  // All five arguments are in the key, so answers asked for with different scope or nullable
  // values are stored apart.
  const std::string key =
      CacheKey("get-best-row-identifier",
               {catalog, schema, table, std::to_string(scope), BoolKey(nullable)});
  return CachedAnswer(key, [&] {
    std::shared_ptr<TDbVirtualResultSet> result = NewVirtualResultSet(10);

    std::vector<std::string> keyColumns;
    std::shared_ptr<IDbResultSet> keys = GetPrimaryKeys(catalog, schema, table);
    while (keys->Next())
      keyColumns.push_back(keys->GetStringByName("COLUMN_NAME"));
    keys->Close();
    if (keyColumns.empty()) {
      // The first unique index reported stands in for a primary key.
      std::shared_ptr<IDbResultSet> indexes = GetIndexInfo(catalog, schema, table, true, false);
      // Next has already moved to the first row, hence do-while: a plain while would skip it. With
      // rows (ux_a, x), (ux_a, y), (ux_b, z) the name ux_a is taken and the key columns become x
      // and y.
      if (indexes->Next()) {
        const std::string index = indexes->GetStringByName("INDEX_NAME");
        do
          if (indexes->GetStringByName("INDEX_NAME") == index)
            keyColumns.push_back(indexes->GetStringByName("COLUMN_NAME"));
        while (indexes->Next());
      }
      indexes->Close();
    }

    // The keys give only names, while types and sizes come from the column list. Rows thus follow
    // the order of that list and not of the key: key (b, a) on a table with a before b gives a,
    // then b.
    std::shared_ptr<IDbResultSet> columns = GetColumns(catalog, schema, table, "");
    while (columns->Next()) {
      const std::string name = columns->GetStringByName("COLUMN_NAME");
      const auto type = static_cast<TDbSQLType>(columns->GetShortByName("DATA_TYPE"));
      // With a key, only its columns pass. With neither a primary key nor a unique index, the
      // whole row has to identify itself, except for byte and stream columns, which are left out.
      if (!keyColumns.empty()) {
        if (std::find(keyColumns.begin(), keyColumns.end(), name) == keyColumns.end())
          continue;
      } else if (type == stBytes || type == stAsciiStream || type == stUnicodeStream ||
                 type == stBinaryStream) {
        continue;
      }
      result->MoveToInsertRow();
      result->UpdateShortByName("SCOPE", 2);
      result->UpdateStringByName("COLUMN_NAME", name);
      result->UpdateShortByName("DATA_TYPE", static_cast<int16_t>(type));
      result->UpdateStringByName("TYPE_NAME", columns->GetStringByName("TYPE_NAME"));
      result->UpdateIntByName("COLUMN_SIZE", columns->GetIntByName("COLUMN_SIZE"));
      result->UpdateIntByName("BUFFER_LENGTH", columns->GetIntByName("BUFFER_LENGTH"));
      // Read as an integer and narrowed, because the columns layout and this one give
      // DECIMAL_DIGITS different types.
      result->UpdateShortByName("DECIMAL_DIGITS",
                                static_cast<int16_t>(columns->GetIntByName("DECIMAL_DIGITS")));
      result->UpdateShortByName("PSEUDO_COLUMN", 1);
      result->InsertRow();
    }
    columns->Close();
    // No rewind is needed before returning, because CachedAnswer clones the set for the cache and
    // that puts its cursor back before the first row.
    return result;
  });
}
} // namespace vekt::db
