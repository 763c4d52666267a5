#include "db/drivers/ado/metadata.h"

#include "db/drivers/ado/tests/fixture.h"

namespace vekt::db::ado::testing {
namespace {
class DbAdoMetadata : public DbAdo {
protected:
  void SetUp() override {
    DbAdo::SetUp();
    // The constraints feed the tests below: nome is the one NOT NULL column, cliente has one
    // unique and one plain index, and nota refers to cliente.
    Sqlite3("CREATE TABLE cliente (id INTEGER PRIMARY KEY, nome VARCHAR(40) NOT NULL,"
            " cidade VARCHAR(30) DEFAULT 'Curitiba');"
            "CREATE UNIQUE INDEX cliente_nome ON cliente (nome);"
            "CREATE INDEX cliente_cidade ON cliente (cidade);"
            "CREATE TABLE nota (numero INTEGER PRIMARY KEY,"
            " cliente INTEGER REFERENCES cliente (id));"
            "CREATE VIEW nomes AS SELECT nome FROM cliente;");
    connection_ = OpenWritable();
    // The tests need the ADO class itself for SupportsSchema, BuildRestrictions and
    // OpenSchemaRowset; a result of another type would leave this pointer null.
    metadata_ = std::dynamic_pointer_cast<TDbAdoDatabaseMetadata>(connection_->GetMetadata());
  }
  /// The texts of \p column, row by row, joined by "|".
  static std::string Column(IDbResultSet &rows, const char *column) {
    std::string text;
    // Rewinding first lets a test read several columns of the same result set, one call after
    // another.
    rows.BeforeFirst();
    // A null reads as "null" and an empty text as nothing, so three rows of empty text give "||"
    // and three nulls give "null|null|null".
    for (bool first = true; rows.Next(); first = false)
      text += (first ? "" : "|") +
              (rows.IsNullByName(column) ? std::string("null") : rows.GetStringByName(column));
    return text;
  }
  std::shared_ptr<TDbAdoConnection> connection_;
  std::shared_ptr<TDbAdoDatabaseMetadata> metadata_;
};

TEST_F(DbAdoMetadata, GivesTheFixedAnswers) {
  EXPECT_EQ(metadata_->GetDatabaseProductName(), "ado");
  // The one answer here that is not a constant: it must match what the live ADO connection
  // reports.
  EXPECT_EQ(metadata_->GetDatabaseProductVersion(),
            connection_->GetAdoConnection()->Get_Version());
  EXPECT_EQ(metadata_->GetIdentifierQuoteString(), "[]");
  EXPECT_EQ(metadata_->GetDriverVersion(), "1.0");
  EXPECT_EQ(metadata_->GetDriverName(), "Vekt Database Connectivity Driver for Microsoft ADO");
  EXPECT_EQ(metadata_->GetTimeDateFunctions(),
            "DATEADD,DATEDIFF,DATENAME,DATEPART,DAY,GETDATE,MONTH,YEAR");
  EXPECT_EQ(metadata_->GetNumericFunctions(),
            "ABS,ACOS,ASIN,ATAN,ATN2,CEILING,COS,COT,DEGREES,EXP,FLOOR,LOG,LOG10,PI,POWER,RADIANS,"
            "RAND,ROUND,SIGN,SIN,SQUARE,SQRT,TAN");
  EXPECT_EQ(metadata_->GetSchemaTerm(), "owner");
  EXPECT_EQ(metadata_->GetExtraNameCharacters(), "@$#");
  EXPECT_EQ(Column(*metadata_->GetTableTypes(), "TABLE_TYPE"),
            "ALIAS|TABLE|SYNONYM|SYSTEM TABLE|VIEW|GLOBAL TEMPORARY|LOCAL TEMPORARY|SYSTEM VIEW");
}

TEST_F(DbAdoMetadata, BuildsRestrictionsFromWhatTheDriverTakes) {
  // Every restriction ends in ";", so no restrictions at all ("") differs from a single Empty one
  // ("(empty);").
  auto texts = [](const std::vector<TAdoVariant> &restrictions) {
    std::string text;
    for (const TAdoVariant &r : restrictions)
      text += (r.IsEmpty() ? std::string("(empty)") : r.AsString()) + ";";
    return text;
  };
  ASSERT_TRUE(metadata_->SupportsSchema(20));
  // An empty text becomes an Empty variant, the others go as text. The last argument is the list's
  // highest index in these calls: 3 for four values, -1 for none.
  EXPECT_EQ(texts(metadata_->BuildRestrictions(20, {"", "dbo", "cli%", "TABLE,VIEW"}, 3)),
            "(empty);dbo;cli%;TABLE,VIEW;");
  // Indexes take catalog, schema and table (0, 1, 4): the index name and
  // type go as Empty even when given.
  EXPECT_EQ(texts(metadata_->BuildRestrictions(12, {"c", "s", "idx", "1", "t"}, 4)),
            "c;s;(empty);(empty);t;");
  EXPECT_EQ(texts(metadata_->BuildRestrictions(20, {}, -1)), "");
  EXPECT_FALSE(metadata_->SupportsSchema(39)); // trustees: not in the list
  // An unsupported schema gives an empty list and a null rowset instead of an error, so a caller
  // has to test the pointer before reading.
  EXPECT_TRUE(metadata_->BuildRestrictions(39, {"x"}, 0).empty());
  EXPECT_EQ(metadata_->OpenSchemaRowset(39, {"x"}, 0), nullptr);
}

TEST_F(DbAdoMetadata, TablesOfTheAskedTypesAreCachedUnderTheirKey) {
  auto tables = metadata_->GetTables("", "", "%", {"TABLE", "VIEW"});
  // Rows come by type before name: by name alone, nomes would stand between cliente and nota.
  EXPECT_EQ(Column(*tables, "TABLE_NAME"), "cliente|nota|nomes");
  EXPECT_EQ(Column(*tables, "TABLE_TYPE"), "TABLE|TABLE|VIEW");
  EXPECT_EQ(Column(*metadata_->GetTables("", "", "%", {"VIEW"}), "TABLE_NAME"), "nomes");
  // The same question again answers from the cache, without the new table.
  Sqlite3("CREATE TABLE nova (n INTEGER)");
  // The table nova is in the file by now, yet this list of types was asked before and its stored
  // rows come back.
  EXPECT_EQ(Column(*metadata_->GetTables("", "", "%", {"TABLE", "VIEW"}), "TABLE_NAME"),
            "cliente|nota|nomes");
  // TABLE alone is a new key, so this call reaches the database and finds nova.
  EXPECT_EQ(Column(*metadata_->GetTables("", "", "%", {"TABLE"}), "TABLE_NAME"),
            "cliente|nota|nova");
}

TEST_F(DbAdoMetadata, ColumnsComeInOrdinalOrderAsTheTableInfoPragmaShows) {
  auto columns = metadata_->GetColumns("", "", "cliente", "%");
  EXPECT_EQ(Column(*columns, "COLUMN_NAME"), "id|nome|cidade");
  std::string pragma = Sqlite3("SELECT group_concat(name, '|') FROM pragma_table_info('cliente')");
  // The tool ends its output with a newline, which the joined column lacks.
  EXPECT_EQ(Column(*columns, "COLUMN_NAME") + "\n", pragma);
  EXPECT_EQ(Column(*columns, "ORDINAL_POSITION"), "1|2|3");
  // Two bars are three empty texts: catalog and schema are empty here, not null.
  EXPECT_EQ(Column(*columns, "TABLE_CAT"), "||");
  EXPECT_EQ(Column(*columns, "TABLE_SCHEM"), "||");
  EXPECT_EQ(Column(*columns, "DATA_TYPE"), "null|null|null");
  EXPECT_EQ(Column(*columns, "NULLABLE"),
            Sqlite3("SELECT group_concat(CASE WHEN \"notnull\" THEN 0 ELSE 1 END, '|')"
                    " FROM pragma_table_info('cliente')")
                .substr(0, 5));
}

TEST_F(DbAdoMetadata, AUniqueIndexIsNotNonUnique) {
  auto indexes = metadata_->GetIndexInfo("", "", "cliente", false, false);
  std::string found;
  indexes->BeforeFirst();
  while (indexes->Next())
    found += indexes->GetStringByName("INDEX_NAME") + "=" +
             (indexes->GetBooleanByName("NON_UNIQUE") ? "1" : "0") + ";";
  // pragma index_list: name and unique flag of each named index.
  const std::string pragma = Sqlite3("SELECT name || '=' || (1 - \"unique\") FROM"
                                     " pragma_index_list('cliente') WHERE origin = 'c'");
  // Looking for each pair inside the text leaves the order of the indexes, and further ones, open.
  EXPECT_NE(found.find("cliente_nome=0;"), std::string::npos) << found;
  EXPECT_NE(found.find("cliente_cidade=1;"), std::string::npos) << found;
  EXPECT_NE(pragma.find("cliente_nome=0"), std::string::npos);
}

TEST_F(DbAdoMetadata, PrimaryAndForeignKeys) {
  EXPECT_EQ(Column(*metadata_->GetPrimaryKeys("", "", "cliente"), "COLUMN_NAME"), "id");
  // The row is seen from nota, the table holding the reference: PK columns name the table referred
  // to, FK columns the one referring.
  auto imported = metadata_->GetImportedKeys("", "", "nota");
  EXPECT_EQ(Column(*imported, "PKTABLE_NAME"), "cliente");
  EXPECT_EQ(Column(*imported, "PKCOLUMN_NAME"), "id");
  EXPECT_EQ(Column(*imported, "FKCOLUMN_NAME"), "cliente");
  // Imported keys are the cross reference with no primary table.
  EXPECT_EQ(Column(*metadata_->GetCrossReference("", "", "", "", "", "nota"), "FKTABLE_NAME"),
            "nota");
}
} // namespace
} // namespace vekt::db::ado::testing
