#include "db/postgresql/metadata.h"
#include "db/postgresql/tests/server.h"

#include <gtest/gtest.h>

using namespace vekt;
using namespace vekt::db;
using namespace vekt::db::postgresql;
using namespace vekt::db::postgresql::test;
using vekt::testing::MessageOf;
using enum TDbSQLType;

namespace {
// Tables of a schema of their own on the WIN1252 test database.
class CatalogTest : public PostgreSQLTest {
protected:
  void SetUp() override {
    PostgreSQLTest::SetUp();
    connection_ = Connect();
    connection_->Open();
    for (const char *sql :
         {"DROP SCHEMA IF EXISTS vekt_cat CASCADE", "CREATE SCHEMA vekt_cat",
          "CREATE TABLE vekt_cat.nfe (id serial PRIMARY KEY, nome varchar(30) NOT NULL, "
          "valor numeric(10,2), qtd int4, emissao timestamp DEFAULT now())",
          "CREATE TABLE vekt_cat.item (id int4, nfe int4, descricao varchar(40))",
          "CREATE VIEW vekt_cat.resumo AS SELECT id, nome FROM vekt_cat.nfe",
          "CREATE TABLE vekt_cat.\"o'brien\" (x int4)"})
      Exec(*connection_, sql);
    metadata_ = connection_->GetMetadata();
  }
  void TearDown() override {
    Exec(*connection_, "DROP SCHEMA vekt_cat CASCADE");
    connection_->Close();
    PostgreSQLTest::TearDown();
  }
  static std::vector<std::string> Column(IDbResultSet &rows, const char *name) {
    std::vector<std::string> values;
    rows.BeforeFirst();
    while (rows.Next())
      values.push_back(rows.GetStringByName(name));
    return values;
  }
  std::shared_ptr<TDbPostgreSQLConnection> connection_;
  std::shared_ptr<IDbDatabaseMetadata> metadata_;
};
} // namespace

TEST_F(CatalogTest, AnswersAsPostgreSQL) {
  EXPECT_EQ(metadata_->GetDatabaseProductName(), "PostgreSQL");
  EXPECT_EQ(metadata_->GetDriverVersion(), "1.1");
  EXPECT_TRUE(metadata_->StoresLowerCaseIdentifiers());
  EXPECT_FALSE(metadata_->StoresMixedCaseIdentifiers());
  EXPECT_TRUE(metadata_->SupportsUnionAll());
  EXPECT_EQ(metadata_->GetMaxTableNameLength(), 64);
  EXPECT_EQ(metadata_->GetMaxStatementLength(), 0);
  EXPECT_FALSE(metadata_->SupportsTransactionIsolationLevel(TDbTransactIsolationLevel::tiNone));
  // Lower-case storage: a name with capitals needs quotes.
  EXPECT_EQ(metadata_->GetIdentifierConvertor()->Quote("NotaFiscal"), "\"NotaFiscal\"");
}

TEST_F(CatalogTest, ColumnsCarryTheirSizesAndDefaults) {
  auto columns = metadata_->GetColumns("", "vekt_cat", "nfe", "");
  EXPECT_EQ(Column(*columns, "COLUMN_NAME"),
            (std::vector<std::string>{"id", "nome", "valor", "qtd", "emissao"}));
  EXPECT_EQ(Column(*columns, "COLUMN_SIZE"), (std::vector<std::string>{"4", "30", "10", "4", "8"}));
  EXPECT_EQ(Column(*columns, "DECIMAL_DIGITS")[2], "2");
  EXPECT_EQ(Column(*columns, "NUM_PREC_RADIX"),
            (std::vector<std::string>{"2", "", "10", "2", "2"}));
  EXPECT_EQ(Column(*columns, "COLUMN_DEF")[0], "nextval('vekt_cat.nfe_id_seq'::regclass)");
  EXPECT_EQ(Column(*columns, "COLUMN_DEF")[4], "now()");
  EXPECT_EQ(Column(*columns, "NULLABLE"), (std::vector<std::string>{"0", "0", "1", "1", "1"}));
  EXPECT_EQ(Column(*columns, "DATA_TYPE")[2], std::to_string(static_cast<int>(stDouble)));
  EXPECT_EQ(Column(*metadata_->GetColumns("", "vekt_cat", "o'brien", ""), "COLUMN_NAME"),
            std::vector<std::string>{"x"});
}

TEST_F(CatalogTest, PrimaryKeysAreAskedOnce) {
  EXPECT_EQ(Column(*metadata_->GetPrimaryKeys("", "vekt_cat", "nfe"), "COLUMN_NAME"),
            std::vector<std::string>{"id"});
  EXPECT_TRUE(Column(*metadata_->GetPrimaryKeys("", "vekt_cat", "item"), "COLUMN_NAME").empty());
  log_->commands.clear();
  EXPECT_TRUE(Column(*metadata_->GetPrimaryKeys("", "vekt_cat", "item"), "COLUMN_NAME").empty());
  EXPECT_TRUE(log_->commands.empty()); // from the cache
}

TEST_F(CatalogTest, TablesByType) {
  EXPECT_EQ(Column(*metadata_->GetTables("", "vekt_cat", "%", {"VIEW"}), "TABLE_NAME"),
            std::vector<std::string>{"resumo"});
  auto all = metadata_->GetTables("", "vekt_cat", "%", {});
  EXPECT_EQ(Column(*all, "TABLE_NAME"), (std::vector<std::string>{"nfe_pkey", "nfe_id_seq", "item",
                                                                  "nfe", "o'brien", "resumo"}));
  EXPECT_EQ(Column(*all, "TABLE_TYPE"),
            (std::vector<std::string>{"INDEX", "SEQUENCE", "TABLE", "TABLE", "TABLE", "VIEW"}));
  // System relations are not tables.
  EXPECT_TRUE(
      Column(*metadata_->GetTables("", "pg_catalog", "pg_class", {"TABLE"}), "TABLE_NAME").empty());
  EXPECT_EQ(
      Column(*metadata_->GetTables("", "pg_catalog", "pg_class", {"SYSTEM TABLE"}), "TABLE_NAME"),
      std::vector<std::string>{"pg_class"});
  EXPECT_EQ(Column(*metadata_->GetTables("", "vekt_cat", "o'brien", {"TABLE"}), "TABLE_NAME"),
            std::vector<std::string>{"o'brien"});
  EXPECT_EQ(Column(*metadata_->GetTableTypes(), "TABLE_TYPE").size(), 11u);
  EXPECT_EQ(Column(*metadata_->GetSequences("", "vekt_cat", ""), "SEQUENCE_NAME"),
            std::vector<std::string>{"nfe_id_seq"});
  EXPECT_TRUE(Column(*metadata_->GetSequences("", "vekt_cat", "it's"), "SEQUENCE_NAME").empty());
}

TEST_F(CatalogTest, QueriesLearnTheirColumnsFromTheCatalog) {
  auto statement = connection_->CreateStatement();
  auto rows = statement->ExecuteQuery(
      "SELECT n.id, i.id, n.nome, 1 + 1 AS dois FROM vekt_cat.nfe n, vekt_cat.item i");
  std::shared_ptr<IDbResultSetMetadata> columns = rows->GetMetadata();
  EXPECT_EQ(columns->GetTableName(1), "nfe");
  EXPECT_EQ(columns->GetTableName(2), "item");
  EXPECT_EQ(columns->IsNullable(1), 0);
  EXPECT_EQ(columns->IsNullable(2), 1);
  EXPECT_EQ(columns->GetDefaultValue(1), "nextval('vekt_cat.nfe_id_seq'::regclass)");
  EXPECT_TRUE(columns->IsWritable(3));
  EXPECT_EQ(columns->GetTableName(4), "");
  rows->Close();
  statement->Close();
}

TEST_F(CatalogTest, UpdatableResultsPostThroughTheResolver) {
  Exec(*connection_, "INSERT INTO vekt_cat.nfe (nome, valor) VALUES ('a', 1.5), ('b', NULL)");
  auto statement = connection_->CreateStatement();
  statement->SetResultSetConcurrency(rcUpdatable);
  auto rows =
      statement->ExecuteQuery("SELECT id, nome, valor, emissao FROM vekt_cat.nfe ORDER BY id");
  ASSERT_TRUE(rows->Next());
  rows->UpdateString(2, "a2");
  rows->UpdateRow();
  ASSERT_TRUE(rows->Next());
  rows->DeleteRow();
  rows->MoveToInsertRow();
  rows->UpdateString(2, "novo");
  rows->InsertRow();
  EXPECT_EQ(rows->GetInt(1), 3); // the sequence advanced by one for the defaults
  rows->Close();
  statement->Close();
  EXPECT_EQ(Psql("SELECT id || ':' || nome || ':' || (emissao IS NOT NULL) FROM vekt_cat.nfe "
                 "ORDER BY id",
                 Env("VEKT_TEST_PG_DB")),
            "1:a2:true\n3:novo:true\n");
  EXPECT_EQ(Psql("SELECT last_value FROM vekt_cat.nfe_id_seq", Env("VEKT_TEST_PG_DB")), "3\n");
}

TEST_F(CatalogTest, DefaultsComeEvenFromAnEmptyTable) {
  auto statement = connection_->CreateStatement();
  statement->SetResultSetConcurrency(rcUpdatable);
  auto rows = statement->ExecuteQuery("SELECT id, nome FROM vekt_cat.nfe");
  rows->MoveToInsertRow();
  rows->UpdateString(2, "primeira");
  rows->InsertRow();
  EXPECT_EQ(rows->GetInt(1), 1);
  rows->Close();
  statement->Close();
  EXPECT_EQ(Psql("SELECT id || nome FROM vekt_cat.nfe", Env("VEKT_TEST_PG_DB")), "1primeira\n");
}

TEST_F(CatalogTest, FunctionsTheirColumnsAndTypes) {
  Exec(*connection_, "CREATE FUNCTION vekt_cat.soma(int4, int4) RETURNS int4 AS "
                     "'SELECT $1 + $2' LANGUAGE sql");
  EXPECT_EQ(Column(*metadata_->GetProcedures("", "vekt_cat", ""), "PROCEDURE_NAME"),
            std::vector<std::string>{"soma"});
  auto columns = metadata_->GetProcedureColumns("", "vekt_cat", "soma", "");
  EXPECT_EQ(Column(*columns, "COLUMN_NAME"), (std::vector<std::string>{"returnValue", "$0", "$1"}));
  EXPECT_EQ(Column(*columns, "COLUMN_TYPE"), (std::vector<std::string>{"4", "1", "1"}));
  EXPECT_EQ(Column(*columns, "TYPE_NAME"), (std::vector<std::string>{"int4", "int4", "int4"}));
  auto types = metadata_->GetTypeInfo();
  bool found = false;
  types->BeforeFirst();
  while (types->Next())
    if (types->GetStringByName("TYPE_NAME") == "int4")
      found = types->GetShortByName("DATA_TYPE") == static_cast<int16_t>(stInteger);
  EXPECT_TRUE(found);
}
