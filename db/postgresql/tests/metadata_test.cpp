/*
 * Checks what the PostgreSQL metadata object reports about tables, columns, keys, privileges and
 * functions, and how updatable results use that knowledge. CatalogTest builds a schema of its own
 * for each test and drops it afterwards, so names and sequence values are known beforehand.
 * Answers are compared with fixed rows, with what Psql reads from the server, or with the exact
 * SQL text in log_. The metadata caches answers, so a test that changes the catalog, the reported
 * version or a session setting calls ClearCache before asking the same question again.
 */
#include <gtest/gtest.h>

#include "db/postgresql/metadata.h"
#include "db/postgresql/tests/server.h"

#include <algorithm>
#include <functional>
#include <vector>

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
  // The base set-up runs first, and the schema is dropped before it is created because an
  // interrupted run may have left one. The order of the statements matters: the view reads nfe, so
  // it comes after that table. The last table has a quote in its name to test how names are
  // written into queries.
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
  // The schema goes while the connection is still open, and the base class cleans up last, in the
  // reverse order of SetUp. CASCADE also removes what the single tests added to the schema.
  void TearDown() override {
    Exec(*connection_, "DROP SCHEMA vekt_cat CASCADE");
    connection_->Close();
    PostgreSQLTest::TearDown();
  }
  // Collects one column of the whole result as text. A null cannot be told from an empty string
  // here; tests that care ask IsNullByName.
  static std::vector<std::string> Column(IDbResultSet &rows, const char *name) {
    std::vector<std::string> values;
    // Rewinding first lets several columns be read one after another from the same result set.
    rows.BeforeFirst();
    while (rows.Next())
      values.push_back(rows.GetStringByName(name));
    return values;
  }
  std::shared_ptr<TDbPostgreSQLConnection> connection_;
  std::shared_ptr<IDbDatabaseMetadata> metadata_;
};
} // namespace

// These answers describe the product and need none of the tables. The identifier rules go
// together: since unquoted names are stored in lower case, the convertor has to quote a name with
// capitals or the server would look for notafiscal.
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
  // An empty column pattern means every column, and the rows come in the order of the table's
  // definition, which the indexes below rely on.
  auto columns = metadata_->GetColumns("", "vekt_cat", "nfe", "");
  EXPECT_EQ(Column(*columns, "COLUMN_NAME"),
            (std::vector<std::string>{"id", "nome", "valor", "qtd", "emissao"}));
  // The size has two sources. Types with a declared length or precision report it, 30 for
  // varchar(30) and 10 for numeric(10,2); the others report their storage length in bytes, 4 for
  // int4 and 8 for timestamp.
  EXPECT_EQ(Column(*columns, "COLUMN_SIZE"), (std::vector<std::string>{"4", "30", "10", "4", "8"}));
  EXPECT_EQ(Column(*columns, "DECIMAL_DIGITS")[2], "2");
  // Numeric counts in decimal digits, so its radix is 10. The varchar column has none and reads as
  // empty.
  EXPECT_EQ(Column(*columns, "NUM_PREC_RADIX"),
            (std::vector<std::string>{"2", "", "10", "2", "2"}));
  // A serial column is an int4 whose default calls its sequence, so the default text names the
  // sequence together with its schema.
  EXPECT_EQ(Column(*columns, "COLUMN_DEF")[0], "nextval('vekt_cat.nfe_id_seq'::regclass)");
  EXPECT_EQ(Column(*columns, "COLUMN_DEF")[4], "now()");
  // The column id is not nullable although its definition does not say so, because the primary key
  // implies it.
  EXPECT_EQ(Column(*columns, "NULLABLE"), (std::vector<std::string>{"0", "0", "1", "1", "1"}));
  EXPECT_EQ(Column(*columns, "DATA_TYPE")[2], std::to_string(static_cast<int>(stDouble)));
  // The quote in the table name must be escaped on its way into the query, or this call would fail
  // with a syntax error.
  EXPECT_EQ(Column(*metadata_->GetColumns("", "vekt_cat", "o'brien", ""), "COLUMN_NAME"),
            std::vector<std::string>{"x"});
}

// The cache must also remember empty answers. The table item has no key, and a cache that treated
// "no rows" as "not asked yet" would query the server again each time.
TEST_F(CatalogTest, PrimaryKeysAreAskedOnce) {
  EXPECT_EQ(Column(*metadata_->GetPrimaryKeys("", "vekt_cat", "nfe"), "COLUMN_NAME"),
            std::vector<std::string>{"id"});
  EXPECT_TRUE(Column(*metadata_->GetPrimaryKeys("", "vekt_cat", "item"), "COLUMN_NAME").empty());
  // Cleared after the first question about item, so that any command sent by the second one would
  // show.
  log_->commands.clear();
  EXPECT_TRUE(Column(*metadata_->GetPrimaryKeys("", "vekt_cat", "item"), "COLUMN_NAME").empty());
  EXPECT_TRUE(log_->commands.empty()); // from the cache
}

TEST_F(CatalogTest, TablesByType) {
  EXPECT_EQ(Column(*metadata_->GetTables("", "vekt_cat", "%", {"VIEW"}), "TABLE_NAME"),
            std::vector<std::string>{"resumo"});
  // An empty list of types asks for every type, which brings in the index and the sequence that
  // the serial primary key created. Rows are sorted by type and then by name, so nfe_pkey, an
  // INDEX, comes first.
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
  // The name is also a LIKE pattern, and its quote has to reach the server as an ordinary
  // character.
  EXPECT_EQ(Column(*metadata_->GetTables("", "vekt_cat", "o'brien", {"TABLE"}), "TABLE_NAME"),
            std::vector<std::string>{"o'brien"});
  EXPECT_EQ(Column(*metadata_->GetTableTypes(), "TABLE_TYPE").size(), 11u);
  // An empty name asks for all sequences of the schema; the next check shows that a name with a
  // quote that matches nothing gives no rows and no error.
  EXPECT_EQ(Column(*metadata_->GetSequences("", "vekt_cat", ""), "SEQUENCE_NAME"),
            std::vector<std::string>{"nfe_id_seq"});
  EXPECT_TRUE(Column(*metadata_->GetSequences("", "vekt_cat", "it's"), "SEQUENCE_NAME").empty());
}

TEST_F(CatalogTest, QueriesLearnTheirColumnsFromTheCatalog) {
  auto statement = connection_->CreateStatement();
  // Both tables have a column named id, so the names alone cannot tell which table a column came
  // from. The tables are empty, which does not matter: the description of the columns comes
  // without any row.
  auto rows = statement->ExecuteQuery(
      "SELECT n.id, i.id, n.nome, 1 + 1 AS dois FROM vekt_cat.nfe n, vekt_cat.item i");
  std::shared_ptr<IDbResultSetMetadata> columns = rows->GetMetadata();
  EXPECT_EQ(columns->GetTableName(1), "nfe");
  EXPECT_EQ(columns->GetTableName(2), "item");
  // The two id columns differ here: the key of nfe answers 0, no nulls, and the plain column of
  // item answers 1.
  EXPECT_EQ(columns->IsNullable(1), 0);
  EXPECT_EQ(columns->IsNullable(2), 1);
  EXPECT_EQ(columns->GetDefaultValue(1), "nextval('vekt_cat.nfe_id_seq'::regclass)");
  EXPECT_TRUE(columns->IsWritable(3));
  // A computed column belongs to no table, so its table name is empty.
  EXPECT_EQ(columns->GetTableName(4), "");
  rows->Close();
  statement->Close();
}

TEST_F(CatalogTest, UpdatableResultsPostThroughTheResolver) {
  // These two rows take the values 1 and 2 from the sequence, which is why the row inserted
  // through the result set below gets 3.
  Exec(*connection_, "INSERT INTO vekt_cat.nfe (nome, valor) VALUES ('a', 1.5), ('b', NULL)");
  auto statement = connection_->CreateStatement();
  // The concurrency is set before the query runs, because the result set is created by
  // ExecuteQuery.
  statement->SetResultSetConcurrency(rcUpdatable);
  auto rows =
      statement->ExecuteQuery("SELECT id, nome, valor, emissao FROM vekt_cat.nfe ORDER BY id");
  ASSERT_TRUE(rows->Next());
  rows->UpdateString(2, "a2");
  rows->UpdateRow();
  ASSERT_TRUE(rows->Next());
  rows->DeleteRow();
  // The new row is given only its nome; id and emissao have to come from the defaults of the
  // table.
  rows->MoveToInsertRow();
  rows->UpdateString(2, "novo");
  rows->InsertRow();
  EXPECT_EQ(rows->GetInt(1), 3); // the sequence advanced by one for the defaults
  rows->Close();
  statement->Close();
  // Row 1 has its new name, row 2 is gone and row 3 has a time although none was given, so the
  // insert used the default now().
  EXPECT_EQ(Psql("SELECT id || ':' || nome || ':' || (emissao IS NOT NULL) FROM vekt_cat.nfe "
                 "ORDER BY id",
                 Env("VEKT_TEST_PG_DB")),
            "1:a2:true\n3:novo:true\n");
  // Had the default of id been evaluated twice, once to show it and once in the INSERT, the
  // sequence would stand at 4.
  EXPECT_EQ(Psql("SELECT last_value FROM vekt_cat.nfe_id_seq", Env("VEKT_TEST_PG_DB")), "3\n");
}

// With no row to copy from, the defaults still have to be found through the catalog. The id of the
// new row is 1, the first value of a sequence nobody has used yet.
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
  // The arguments are declared without names, so the driver has to make some up: they are numbered
  // from zero, $0 and $1, although the body of the function calls them $1 and $2.
  Exec(*connection_, "CREATE FUNCTION vekt_cat.soma(int4, int4) RETURNS int4 AS "
                     "'SELECT $1 + $2' LANGUAGE sql");
  EXPECT_EQ(Column(*metadata_->GetProcedures("", "vekt_cat", ""), "PROCEDURE_NAME"),
            std::vector<std::string>{"soma"});
  // The first row describes the result, named returnValue, and the arguments follow in order.
  // COLUMN_TYPE tells them apart: 4 for the result and 1 for the arguments.
  auto columns = metadata_->GetProcedureColumns("", "vekt_cat", "soma", "");
  EXPECT_EQ(Column(*columns, "COLUMN_NAME"), (std::vector<std::string>{"returnValue", "$0", "$1"}));
  EXPECT_EQ(Column(*columns, "COLUMN_TYPE"), (std::vector<std::string>{"4", "1", "1"}));
  EXPECT_EQ(Column(*columns, "TYPE_NAME"), (std::vector<std::string>{"int4", "int4", "int4"}));
  auto types = metadata_->GetTypeInfo();
  bool found = false;
  types->BeforeFirst();
  // Walks the whole list of types and looks at int4 only, since the number and order of the other
  // types depend on the server.
  while (types->Next())
    if (types->GetStringByName("TYPE_NAME") == "int4")
      found = types->GetShortByName("DATA_TYPE") == static_cast<int16_t>(stInteger);
  EXPECT_TRUE(found);
}

namespace {
// A connection to the test server that reports the version a test sets, so
// the texts written for older servers can be read from the command log.
class TVersionedConnection : public TDbPostgreSQLConnection {
public:
  using TDbPostgreSQLConnection::TDbPostgreSQLConnection;
  // The metadata asks the connection for its version when it builds a query, so overriding these
  // two methods is enough to change the text it sends.
  int GetServerMajorVersion() override { return major; }
  int GetServerMinorVersion() override { return minor; }
  // Starts as a 15, the real version of the test server, and a test lowers it only after the
  // connection is open.
  int major = 15;
  int minor = 0;
};
} // namespace

TEST_F(CatalogTest, OlderServersGetTheirOwnTexts) {
  runtime::TStringList info;
  info.Add("username=" + Env("VEKT_TEST_PG_USER"));
  info.Add("password=" + Env("VEKT_TEST_PG_PASSWORD"));
  auto plain = std::make_shared<TDbPostgreSQL8xPlainDriver>();
  // Built directly, not through the driver manager, because the test needs its own connection
  // class. The user and password arguments are empty; the credentials travel in info.
  auto old = std::make_shared<TVersionedConnection>(
      connection_->GetDriver(), Url(), plain, Env("VEKT_TEST_PG_HOST"),
      std::stoi(Env("VEKT_TEST_PG_PORT")), Env("VEKT_TEST_PG_DB"), "", "", &info);
  old->Open();
  std::shared_ptr<IDbDatabaseMetadata> metadata = old->GetMetadata();
  // Runs one metadata call and returns the last command in the log. This depends on a command
  // being logged even when the server refuses it, as a current server does with columns such as
  // adsrc that it no longer has.
  const auto sent = [&](const std::function<void()> &call) {
    try {
      call();
    } catch (const EDbSQLException &) {
      // The server refuses what it no longer has; the text is what counts.
    }
    return log_->commands.back();
  };
  struct Case {
    int major, minor;
    std::function<void()> call;
    std::string text;
  };
  // Each version stands for one branch of the query builder. At 7.2 and below the catalog tables
  // are written without a schema and the schema column is NULL or empty, since schemas came with
  // 7.3; from then on names are qualified with pg_catalog. The 7.4 case also shows a quote escaped
  // as \047, and the 6.5 case shows REMARKS as NULL without the join for descriptions. The texts
  // are compared character by character, so even the doubled blanks count.
  const Case cases[] = {
      {7, 2, [&] { metadata->GetSchemas(); },
       "SELECT ''::text AS TABLE_SCHEM ORDER BY TABLE_SCHEM"},
      {7, 2, [&] { metadata->GetCatalogs(); },
       "SELECT datname AS TABLE_CAT FROM pg_database ORDER BY TABLE_CAT"},
      {7, 2, [&] { metadata->GetTypeInfo(); }, " SELECT typname FROM pg_type "},
      {7, 2, [&] { metadata->GetPrimaryKeys("", "", "nfe"); },
       "SELECT NULL AS TABLE_CAT, NULL AS TABLE_SCHEM,  ct.relname AS TABLE_NAME, a.attname AS "
       "COLUMN_NAME,  a.attnum AS KEY_SEQ, ci.relname AS PK_NAME  FROM pg_class ct, pg_class ci, "
       "pg_attribute a, pg_index i  WHERE ct.oid=i.indrelid AND ci.oid=i.indexrelid  AND "
       "a.attrelid=ci.oid AND i.indisprimary  AND ct.relname = E'nfe'  ORDER BY table_name, "
       "pk_name, "
       "key_seq "},
      {7, 1, [&] { metadata->GetColumns("", "", "nfe", ""); },
       "SELECT NULL::text AS "
       "nspname,c.relname,a.attname,a.atttypid,a.attnotnull,a.atttypmod,a.attlen,a.attnum,def."
       "adsrc,dsc.description  FROM pg_class c JOIN pg_attribute a ON (a.attrelid=c.oid)  LEFT "
       "JOIN pg_attrdef def ON (a.attrelid=def.adrelid AND a.attnum = def.adnum) LEFT JOIN "
       "pg_description dsc ON (a.oid=dsc.objoid) WHERE a.attnum > 0 AND c.relname LIKE E'nfe' AND "
       "a.attname LIKE E'%' ORDER BY nspname,relname,attnum "},
      {7, 4, [&] { metadata->GetColumns("", "vekt_cat", "o'brien", "x"); },
       "SELECT "
       "n.nspname,c.relname,a.attname,a.atttypid,a.attnotnull,a.atttypmod,a.attlen,a.attnum,def."
       "adsrc,dsc.description  FROM pg_catalog.pg_namespace n  JOIN pg_catalog.pg_class c ON "
       "(c.relnamespace = n.oid)  JOIN pg_catalog.pg_attribute a ON (a.attrelid=c.oid)  LEFT JOIN "
       "pg_catalog.pg_attrdef def ON (a.attrelid=def.adrelid AND a.attnum = def.adnum) LEFT JOIN "
       "pg_catalog.pg_description dsc ON (c.oid=dsc.objoid AND a.attnum = dsc.objsubid)  LEFT JOIN "
       "pg_catalog.pg_class dc ON (dc.oid=dsc.classoid AND dc.relname='pg_class') LEFT JOIN "
       "pg_catalog.pg_namespace dn ON (dc.relnamespace=dn.oid AND dn.nspname='pg_catalog')  WHERE "
       "a.attnum > 0 AND NOT a.attisdropped  AND n.nspname LIKE E'vekt_cat' AND c.relname LIKE "
       "E'o\\047brien' AND a.attname LIKE E'x' ORDER BY nspname,relname,attnum "},
      {7, 2, [&] { metadata->GetProcedures("", "", "soma"); },
       "SELECT NULL AS PROCEDURE_CAT, NULL AS PROCEDURE_SCHEM, p.proname AS PROCEDURE_NAME, NULL "
       "AS "
       "RESERVED1, NULL AS RESERVED2, NULL AS RESERVED3, d.description AS REMARKS, 2 AS "
       "PROCEDURE_TYPE FROM pg_proc p LEFT JOIN pg_description d ON (p.oid=d.objoid)  LEFT JOIN "
       "pg_class c ON (d.classoid=c.oid AND c.relname='pg_proc')  WHERE p.proname LIKE E'soma' "
       "ORDER "
       "BY PROCEDURE_NAME "},
      {6, 5, [&] { metadata->GetProcedures("", "", ""); },
       "SELECT NULL AS PROCEDURE_CAT, NULL AS PROCEDURE_SCHEM, p.proname AS PROCEDURE_NAME, NULL "
       "AS "
       "RESERVED1, NULL AS RESERVED2, NULL AS RESERVED3, NULL AS REMARKS, 2 AS PROCEDURE_TYPE FROM "
       "pg_proc p WHERE p.proname LIKE E'%'  ORDER BY PROCEDURE_NAME "},
      {7, 2, [&] { metadata->GetProcedureColumns("", "", "soma", ""); },
       "SELECT NULL AS nspname,p.proname,p.prorettype,p.proargtypes,t.typtype,t.typrelid FROM "
       "pg_proc p, pg_type t WHERE p.prorettype=t.oid AND p.proname LIKE E'soma' ORDER BY "
       "p.proname "},
      {7, 0, [&] { metadata->GetTables("", "", "nfe", {"VIEW"}); },
       "SELECT NULL AS TABLE_CAT, NULL AS TABLE_SCHEM, c.relname AS TABLE_NAME,  CASE  WHEN "
       "c.relname LIKE E'pg\\\\_toast\\\\_%' THEN CASE c.relkind WHEN 'r' THEN 'SYSTEM TOAST "
       "TABLE' "
       "WHEN 'i' THEN 'SYSTEM TOAST INDEX' ELSE NULL END  WHEN c.relname LIKE E'pg\\\\_temp\\\\_%' "
       "THEN CASE c.relkind WHEN 'r' THEN 'TEMPORARY TABLE' WHEN 'i' THEN 'TEMPORARY INDEX' ELSE "
       "NULL END  WHEN c.relname LIKE E'pg\\\\_%' THEN CASE c.relkind WHEN 'r' THEN 'SYSTEM TABLE' "
       "WHEN 'v' THEN 'SYSTEM VIEW' WHEN 'i' THEN 'SYSTEM INDEX' ELSE NULL END  ELSE CASE "
       "c.relkind WHEN 'r' THEN 'TABLE' WHEN 'i' THEN 'INDEX' WHEN 'S' THEN 'SEQUENCE' WHEN 'v' "
       "THEN 'VIEW' ELSE NULL END  END  AS TABLE_TYPE, NULL AS REMARKS FROM pg_class c WHERE true  "
       "AND c.relname LIKE E'nfe' AND (false  OR (  c.relkind = 'v' AND c.relname NOT LIKE "
       "E'pg\\\\_%'  )  ) ORDER BY TABLE_TYPE,TABLE_NAME "},
      // Foreign keys from the referential-integrity triggers, before 9.0.
      {8, 4, [&] { metadata->GetImportedKeys("", "vekt_cat", "entrega"); },
       "SELECT DISTINCT n1.nspname as pnspname,n2.nspname as fnspname, c1.relname as prelname, c2."
       "relname as frelname, t1.tgconstrname, a.attnum as keyseq, ic.relname as fkeyname, t1.tgdef"
       "errable, t1.tginitdeferred, t1.tgnargs,t1.tgargs, p1.proname as updaterule, p2.proname as "
       "deleterule  FROM pg_catalog.pg_namespace n1 JOIN pg_catalog.pg_class c1 ON (c1.relnamespac"
       "e = n1.oid) JOIN pg_catalog.pg_index i ON (c1.oid=i.indrelid) JOIN pg_catalog.pg_class ic "
       "ON (i.indexrelid=ic.oid) JOIN pg_catalog.pg_attribute a ON (ic.oid=a.attrelid), pg_catalog"
       ".pg_namespace n2  JOIN pg_catalog.pg_class c2 ON (c2.relnamespace=n2.oid),  pg_catalog.pg_"
       "trigger t1 JOIN pg_catalog.pg_proc p1 ON (t1.tgfoid=p1.oid), pg_catalog.pg_trigger t2  JOI"
       "N pg_catalog.pg_proc p2 ON (t2.tgfoid=p2.oid) WHERE (t1.tgrelid=c1.oid AND t1.tgisconstrai"
       "nt AND t1.tgconstrrelid=c2.oid AND p1.proname LIKE E'RI\\\\_FKey\\\\_%\\\\_upd') AND (t2.tg"
       "relid=c1.oid AND t2.tgisconstraint AND t2.tgconstrrelid=c2.oid AND p2.proname LIKE E'RI\\\\"
       "_FKey\\\\_%\\\\_del') AND i.indisprimary  AND n2.nspname = E'vekt_cat' AND "
       "c2.relname=E'entr"
       "ega' ORDER BY pnspname, prelname, keyseq"},
      {7, 2, [&] { metadata->GetExportedKeys("", "vekt_cat", "cliente"); },
       "SELECT DISTINCT NULL::text as pnspname, NULL::text as fnspname, c1.relname as prelname, c2"
       ".relname as frelname, t1.tgconstrname, a.attnum as keyseq, ic.relname as fkeyname, t1.tgde"
       "ferrable, t1.tginitdeferred, t1.tgnargs,t1.tgargs, p1.proname as updaterule, p2.proname as"
       " deleterule  FROM pg_class c1 JOIN pg_index i ON (c1.oid=i.indrelid)  JOIN pg_class ic ON "
       "(i.indexrelid=ic.oid) JOIN pg_attribute a ON (ic.oid=a.attrelid), pg_class c2, pg_trigger "
       "t1  JOIN pg_proc p1 ON (t1.tgfoid=p1.oid), pg_trigger t2  JOIN pg_proc p2 ON (t2.tgfoid=p2"
       ".oid) WHERE (t1.tgrelid=c1.oid AND t1.tgisconstraint AND t1.tgconstrrelid=c2.oid AND p1.pr"
       "oname LIKE E'RI\\\\_FKey\\\\_%\\\\_upd') AND (t2.tgrelid=c1.oid AND t2.tgisconstraint AND t"
       "2.tgconstrrelid=c2.oid AND p2.proname LIKE E'RI\\\\_FKey\\\\_%\\\\_del') AND i.indisprimary"
       " AND c1.relname=E'cliente' ORDER BY frelname, keyseq"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    // The version is set before the call and read during it, so one connection and one metadata
    // object serve all the cases.
    old->major = c.major;
    old->minor = c.minor;
    // An answer from the cache would send nothing, and the last logged command would then still be
    // that of the case before.
    metadata->ClearCache();
    EXPECT_EQ(sent(c.call), c.text);
  }
  // Back to the pg_catalog form of the query. The element type oid is 4 bytes long, so the server
  // computes -1/4, and integer division cuts that to 0.
  old->major = 15;
  // oidvector has been variable-length (typlen -1) for years: the division answers 0.
  EXPECT_EQ(metadata->GetMaxColumnsInIndex(), 0);
  EXPECT_EQ(log_->commands.back(),
            " SELECT t1.typlen/t2.typlen FROM  pg_catalog.pg_namespace n, pg_catalog.pg_type t1, "
            "pg_catalog.pg_type t2 WHERE t1.typnamespace=n.oid AND n.nspname='pg_catalog' AND  "
            "t1.typelem=t2.oid AND t1.typname='oidvector' ");
  old->Close();
}

TEST_F(CatalogTest, WithoutAKeyTextColumnsFindTheRow) {
  // The table has no primary key, so the resolver has nothing but the old values of the columns to
  // find the row by.
  Exec(*connection_, "CREATE TABLE vekt_cat.obs (codigo int4, texto text, nota varchar(10))");
  Exec(*connection_,
       "INSERT INTO vekt_cat.obs VALUES (NULL, 'linha ''um''', 'a'), (2, 'dois', 'b')");
  auto statement = connection_->CreateStatement();
  statement->SetResultSetConcurrency(rcUpdatable);
  // Sorted by nota, so the first row is the one with a null codigo and a quote in its text, the
  // two values that are hardest to write into a condition.
  auto rows = statement->ExecuteQuery("SELECT codigo, texto, nota FROM vekt_cat.obs ORDER BY nota");
  ASSERT_TRUE(rows->Next());
  rows->UpdateString(3, "A");
  rows->UpdateRow();
  // Found by its values only while it is the one row that holds them, in
  // one statement, its text as the resolver wrote it.
  const std::string condition = "codigo IS NULL  AND texto=E'linha \\047um\\047' AND nota=E'a'";
  // A reference to the log, not a copy, so it shows the commands as they stand now.
  const std::vector<std::string> &sent = log_->commands;
  // Stops the test here if nothing was logged, because back() on an empty vector is undefined.
  ASSERT_GE(sent.size(), 1u);
  // SET carries the new value 'A' while the condition carries the old 'a'. The condition appears
  // twice: once to pick the row and once inside the count, which must be 1, so two identical rows
  // would leave the statement without effect. A null is compared with IS NULL, since codigo = NULL
  // would match nothing.
  EXPECT_EQ(sent.back(), "UPDATE vekt_cat.obs SET nota=E'A' WHERE " + condition +
                             " AND (SELECT vekt_count FROM (SELECT COUNT(*) AS vekt_count FROM "
                             "vekt_cat.obs WHERE " +
                             condition + ") vekt_rows)=1");
  rows->Close();
  statement->Close();
  // The row with the null codigo is listed first and has the new value; the other row is
  // unchanged.
  EXPECT_EQ(
      Psql("SELECT nota FROM vekt_cat.obs ORDER BY codigo NULLS FIRST", Env("VEKT_TEST_PG_DB")),
      "A\nb\n");
}

TEST(PostgreSQLAccessLists, ItemsAndPrivilegeNames) {
  struct Case {
    const char *text;
    std::vector<std::string> items;
  };
  // The text form of a PostgreSQL array of access items. An empty text gives no items, while "{}"
  // gives one empty item. An item in double quotes loses them, its \" becomes a plain quote, and a
  // comma inside it does not split it: {"x,y=r/o",z=a/o} has two items, not three.
  const Case cases[] = {
      {"", {}},
      {"{}", {""}},
      {"{owner=arwdRxt/owner,=r/owner}", {"owner=arwdRxt/owner", "=r/owner"}},
      {"{vekt=arwdDxt/vekt,\"\\\"Bob\\\"=r/vekt\",\"a b=w/vekt\"}",
       {"vekt=arwdDxt/vekt", "\"Bob\"=r/vekt", "a b=w/vekt"}},
      {"{\"x,y=r/o\",z=a/o}", {"x,y=r/o", "z=a/o"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    // A new list for each case, so that items of the case before cannot be counted again.
    runtime::TStringList list;
    TDbPostgreSQLDatabaseMetadata::ParseAclArray(list, c.text);
    std::vector<std::string> items;
    for (int i = 0; i < list.Count(); ++i)
      items.push_back(list[i]);
    EXPECT_EQ(items, c.items);
  }
  std::string names;
  // Upper and lower case are different privileges: r is SELECT but R is RULE, x is REFERENCES but
  // X is EXECUTE, t is TRIGGER but T is CREATE TEMP. A letter without a name, here D, gives
  // UNKNOWN.
  for (char letter : std::string("arwdRxtXUCTD"))
    names += TDbPostgreSQLDatabaseMetadata::GetPrivilegeName(letter) + ",";
  EXPECT_EQ(names, "INSERT,SELECT,UPDATE,DELETE,RULE,REFERENCES,TRIGGER,EXECUTE,USAGE,CREATE,"
                   "CREATE TEMP,UNKNOWN,");
}

// GRANTs to alice, "Bob" and PUBLIC, read back through the catalog and
// compared with the server's own information_schema.
TEST_F(CatalogTest, PrivilegesAsTheServerListsThem) {
  // Roles outlive the schema, so those of an interrupted run are dropped first. That works because
  // SetUp has already dropped the schema and with it their grants on its tables. Bob is quoted to
  // keep the capital, which also puts quotes into the access list.
  for (const char *sql :
       {"DROP ROLE IF EXISTS alice", "DROP ROLE IF EXISTS \"Bob\"", "CREATE ROLE alice",
        "CREATE ROLE \"Bob\"", "GRANT SELECT, UPDATE ON vekt_cat.nfe TO \"Bob\"",
        "GRANT SELECT ON vekt_cat.nfe TO alice", "GRANT SELECT ON vekt_cat.nfe TO PUBLIC"})
    Exec(*connection_, sql);
  // The test user created the tables and so owns them, which makes it the grantor of every row.
  const std::string owner = Env("VEKT_TEST_PG_USER");
  std::shared_ptr<IDbResultSet> rows = metadata_->GetTablePrivileges("", "vekt_cat", "nfe");
  std::vector<std::string> answer;
  // One row comes out for each grantee and privilege, so Bob's single item with two letters gives
  // two rows. The owner's rows say YES for grantable and those of the others NO.
  while (rows->Next()) {
    EXPECT_EQ(rows->GetStringByName("TABLE_SCHEM"), "vekt_cat");
    EXPECT_EQ(rows->GetStringByName("GRANTOR"), owner);
    EXPECT_TRUE(rows->IsNullByName("TABLE_CAT"));
    answer.push_back(rows->GetStringByName("GRANTEE") + " " + rows->GetStringByName("PRIVILEGE") +
                     " " + rows->GetStringByName("IS_GRANTABLE"));
  }
  // The items sorted as text: PUBLIC's (an empty grantee) first, alice before
  // Bob, each item's letters in the stored order.
  const std::vector<std::string> expected = {
      "PUBLIC SELECT NO",        "alice SELECT NO",     "Bob SELECT NO",
      "Bob UPDATE NO",           owner + " INSERT YES", owner + " SELECT YES",
      owner + " UPDATE YES",     owner + " DELETE YES", owner + " UNKNOWN YES",
      owner + " REFERENCES YES", owner + " TRIGGER YES"};
  // Compares the order too: the items are sorted as text, but the letters inside an item keep the
  // order in which the server stores them.
  EXPECT_EQ(answer, expected);
  // The same grants as information_schema has them (TRUNCATE is UNKNOWN here).
  EXPECT_EQ(Psql("SELECT grantee || ' ' || privilege_type FROM "
                 "information_schema.table_privileges WHERE table_schema = 'vekt_cat' AND "
                 "table_name = 'nfe' AND grantee <> '" +
                     owner + "' ORDER BY 1",
                 Env("VEKT_TEST_PG_DB")),
            "Bob SELECT\nBob UPDATE\nPUBLIC SELECT\nalice SELECT\n");

  // Column privileges: one row per column and grant, the items as stored.
  rows = metadata_->GetColumnPrivileges("", "vekt_cat", "nfe", "nome");
  std::vector<std::string> columns;
  while (rows->Next())
    columns.push_back(rows->GetStringByName("COLUMN_NAME") + " " +
                      rows->GetStringByName("GRANTEE") + " " + rows->GetStringByName("PRIVILEGE"));
  // Guards the access to columns[0] below.
  ASSERT_GE(columns.size(), 4u);
  // Unlike the table privileges, these items are not sorted: the owner's item is stored first and
  // its first letter is a, INSERT.
  EXPECT_EQ(columns[0], "nome " + owner + " INSERT");
  EXPECT_EQ(
      std::count_if(columns.begin(), columns.end(),
                    [](const std::string &c) { return c.find(" Bob ") != std::string::npos; }),
      2);

  // Default rights (a null list) and an emptied list give no rows.
  EXPECT_FALSE(metadata_->GetTablePrivileges("", "vekt_cat", "item")->Next());
  // Revoking the owner's rights turns the null access list, which stands for the defaults, into an
  // empty one. The query below confirms that the server now stores {}.
  Exec(*connection_, "REVOKE ALL ON vekt_cat.item FROM " + owner);
  EXPECT_EQ(Psql("SELECT relacl FROM pg_class WHERE relname = 'item' AND relnamespace = "
                 "'vekt_cat'::regnamespace",
                 Env("VEKT_TEST_PG_DB")),
            "{}\n");
  // The table item was asked about a moment ago; without this the next check would read the cached
  // answer and not the emptied list.
  metadata_->ClearCache();
  EXPECT_FALSE(metadata_->GetTablePrivileges("", "vekt_cat", "item")->Next());
  // The server refuses to drop a role that still holds privileges, so the grants go first.
  // TearDown would remove the table too late for that.
  Exec(*connection_, "REVOKE ALL ON vekt_cat.nfe FROM alice, \"Bob\", PUBLIC");
  Exec(*connection_, "DROP ROLE alice");
  Exec(*connection_, "DROP ROLE \"Bob\"");
}

TEST_F(CatalogTest, VersionColumnIsCtidForAnyTable) {
  // The last name is a table that does not exist. It gets the same row as the others, because the
  // answer is fixed and the catalog is not consulted.
  for (const char *table : {"nfe", "item", "nao_existe"}) {
    SCOPED_TRACE(table);
    std::shared_ptr<IDbResultSet> rows = metadata_->GetVersionColumns("", "vekt_cat", table);
    ASSERT_TRUE(rows->Next());
    EXPECT_EQ(rows->GetStringByName("COLUMN_NAME"), "ctid");
    EXPECT_EQ(rows->GetStringByName("TYPE_NAME"), "tid");
    // The type tid has no SQL type of its own in the mapping, so DATA_TYPE is stUnknown while
    // TYPE_NAME still gives its name.
    EXPECT_EQ(rows->GetShortByName("DATA_TYPE"), static_cast<int16_t>(stUnknown));
    EXPECT_EQ(rows->GetShortByName("PSEUDO_COLUMN"), 2);
    EXPECT_TRUE(rows->IsNullByName("SCOPE"));
    EXPECT_TRUE(rows->IsNullByName("COLUMN_SIZE"));
    EXPECT_FALSE(rows->Next());
  }
}

// Foreign keys of every action and deferrability, against
// information_schema's view of the same constraints.
TEST_F(CatalogTest, ForeignKeysFromTheConstraintCatalog) {
  // The referenced tables come first, since a foreign key needs its target. Between them the
  // constraints use all five actions and all three kinds of deferrability, and the key of pedido
  // has two columns, to check how a composite key is reported.
  for (const char *sql :
       {"CREATE TABLE vekt_cat.pedido (loja int4, numero int4, PRIMARY KEY (loja, numero))",
        "CREATE TABLE vekt_cat.cliente (id int4 PRIMARY KEY)",
        "CREATE TABLE vekt_cat.entrega (id int4, loja int4, numero int4, cliente int4, "
        "CONSTRAINT entrega_pedido FOREIGN KEY (loja, numero) REFERENCES vekt_cat.pedido ON "
        "DELETE CASCADE, CONSTRAINT entrega_cliente FOREIGN KEY (cliente) REFERENCES "
        "vekt_cat.cliente ON UPDATE SET NULL ON DELETE RESTRICT DEFERRABLE INITIALLY DEFERRED)",
        "CREATE TABLE vekt_cat.aviso (cliente int4 REFERENCES vekt_cat.cliente ON UPDATE CASCADE "
        "ON DELETE SET DEFAULT DEFERRABLE)"})
    Exec(*connection_, sql);
  // Turns each row into one line so that a whole answer can be compared at once: key column <-
  // foreign column, position in the key, u and the update rule, d and the delete rule, both
  // constraint names and the deferrability. It reads on from the current position, so it needs a
  // fresh result set.
  const auto rowsOf = [](IDbResultSet &rows) {
    std::vector<std::string> lines;
    while (rows.Next())
      lines.push_back(
          rows.GetStringByName("PKTABLE_SCHEM") + "." + rows.GetStringByName("PKTABLE_NAME") + "." +
          rows.GetStringByName("PKCOLUMN_NAME") + " <- " + rows.GetStringByName("FKTABLE_NAME") +
          "." + rows.GetStringByName("FKCOLUMN_NAME") + " " +
          std::to_string(rows.GetShortByName("KEY_SEQ")) + " u" +
          std::to_string(rows.GetShortByName("UPDATE_RULE")) + " d" +
          std::to_string(rows.GetShortByName("DELETE_RULE")) + " " +
          rows.GetStringByName("FK_NAME") + " " + rows.GetStringByName("PK_NAME") + " " +
          std::to_string(rows.GetShortByName("DEFERRABILITY")));
    return lines;
  };
  // The codes follow from the constraints above. For the rules CASCADE is 0, RESTRICT 1, SET NULL
  // 2, NO ACTION 3 and SET DEFAULT 4; entrega_pedido names no update action, hence u3. For
  // deferrability 5 is initially deferred, 6 deferrable but initially immediate and 7 not
  // deferrable. A composite key gives one row per column, numbered from 1.
  EXPECT_EQ(rowsOf(*metadata_->GetImportedKeys("", "vekt_cat", "entrega")),
            (std::vector<std::string>{
                "vekt_cat.cliente.id <- entrega.cliente 1 u2 d1 entrega_cliente cliente_pkey 5",
                "vekt_cat.pedido.loja <- entrega.loja 1 u3 d0 entrega_pedido pedido_pkey 7",
                "vekt_cat.pedido.numero <- entrega.numero 2 u3 d0 entrega_pedido pedido_pkey 7"}));
  // Seen from the referenced table the rows are ordered by the referencing one, so aviso comes
  // before entrega. The name aviso_cliente_fkey was made by the server, because that constraint
  // was declared without one.
  EXPECT_EQ(rowsOf(*metadata_->GetExportedKeys("", "vekt_cat", "cliente")),
            (std::vector<std::string>{
                "vekt_cat.cliente.id <- aviso.cliente 1 u0 d4 aviso_cliente_fkey cliente_pkey 6",
                "vekt_cat.cliente.id <- entrega.cliente 1 u2 d1 entrega_cliente cliente_pkey 5"}));
  // One constraint links these tables, but it spans two columns and so gives two rows.
  EXPECT_EQ(
      rowsOf(*metadata_->GetCrossReference("", "vekt_cat", "pedido", "", "vekt_cat", "entrega"))
          .size(),
      2u);
  // The server's own view of the same keys: columns by position, rules by name.
  EXPECT_EQ(Psql("SELECT k.constraint_name || ' ' || k.column_name || ' ' || k.ordinal_position "
                 "|| ' ' || r.update_rule || ' ' || r.delete_rule FROM "
                 "information_schema.key_column_usage k JOIN "
                 "information_schema.referential_constraints r USING (constraint_schema, "
                 "constraint_name) WHERE k.table_schema = 'vekt_cat' AND k.table_name = "
                 "'entrega' ORDER BY 1",
                 Env("VEKT_TEST_PG_DB")),
            "entrega_cliente cliente 1 SET NULL RESTRICT\n"
            "entrega_pedido loja 1 NO ACTION CASCADE\n"
            "entrega_pedido numero 2 NO ACTION CASCADE\n");
}

// Texts an attacker may pass as patterns and names: each catalog call runs
// its catalog query only, whatever the session's string setting says. A
// pattern's lone escape at its end is an error on the server once a name
// matches what comes before it, as the canary's column xml does "x\\": with
// its index the server tests only the name "x", so the scans read every name.
TEST_F(CatalogTest, HostilePatternsStayTexts) {
  Exec(*connection_, "CREATE TABLE vekt_cat.canary (id int4, xml text)");
  Exec(*connection_, "SET enable_indexscan = off");
  Exec(*connection_, "SET enable_bitmapscan = off");
  // The two rows are the witness for the end of the test: if one of the texts ran as a command,
  // the table would be missing and the final count would fail.
  Exec(*connection_, "INSERT INTO vekt_cat.canary VALUES (1), (2)");
  // The texts try different ways out of a literal: a quote alone, a quote behind a backslash, a
  // lone backslash at the end, dollar quotes and the start of a comment. The last one holds bytes
  // outside ASCII. Those with OR would return rows if they were read as SQL, and those with DROP
  // would remove the canary.
  const std::string hostile[] = {"x\\'; DROP TABLE vekt_cat.canary; --",
                                 "nosuch\\' OR true --",
                                 "x'; DROP TABLE vekt_cat.canary; --",
                                 "nosuch' OR 'a'='a",
                                 "x\\",
                                 "$$; DROP TABLE vekt_cat.canary; $$",
                                 "/* x",
                                 "a\xE7\xE3o \x80"};
  using TCall = std::function<std::shared_ptr<IDbResultSet>(const std::string &)>;
  // Each entry puts the same text into the schema, name and column arguments its call has. The two
  // entries that leave some arguments empty are there because an empty argument widens the search,
  // so the remaining text is compared with more names.
  const std::pair<const char *, TCall> calls[] = {
      {"tables", [&](auto &t) { return metadata_->GetTables("", t, t, {}); }},
      {"tables by name", [&](auto &t) { return metadata_->GetTables(t, "", t, {"TABLE"}); }},
      {"columns", [&](auto &t) { return metadata_->GetColumns("", t, t, t); }},
      {"columns of any table", [&](auto &t) { return metadata_->GetColumns("", "", "", t); }},
      {"procedures", [&](auto &t) { return metadata_->GetProcedures("", t, t); }},
      {"procedure columns", [&](auto &t) { return metadata_->GetProcedureColumns("", t, t, t); }},
      {"primary keys", [&](auto &t) { return metadata_->GetPrimaryKeys("", t, t); }},
      {"index info", [&](auto &t) { return metadata_->GetIndexInfo("", t, t, false, true); }},
      {"sequences", [&](auto &t) { return metadata_->GetSequences("", t, t); }},
      {"table privileges", [&](auto &t) { return metadata_->GetTablePrivileges("", t, t); }},
      {"column privileges", [&](auto &t) { return metadata_->GetColumnPrivileges("", t, t, t); }},
      {"best row", [&](auto &t) { return metadata_->GetBestRowIdentifier("", t, t, 0, true); }},
      {"imported keys", [&](auto &t) { return metadata_->GetImportedKeys("", t, t); }},
      {"exported keys", [&](auto &t) { return metadata_->GetExportedKeys("", t, t); }},
      {"cross reference",
       [&](auto &t) { return metadata_->GetCrossReference("", t, t, "", t, t); }},
  };
  // The setting decides whether a backslash in a plain '...' literal is an escape or an ordinary
  // character, so a text escaped for one reading could end the literal early under the other. An
  // E'' literal reads the same under both.
  for (const char *setting : {"off", "on"}) {
    Exec(*connection_, std::string("SET standard_conforming_strings = ") + setting);
    // Without this the second round would find the answers of the first in the cache and would not
    // test the other setting.
    metadata_->ClearCache();
    for (const std::string &text : hostile)
      for (const auto &[name, call] : calls) {
        // The trace names the call, the text and the setting, since the loops give no other hint
        // about which combination failed.
        SCOPED_TRACE(std::string(name) + " with " + text + ", standard strings " + setting);
        std::shared_ptr<IDbResultSet> rows;
        // A text that broke the syntax of its query would show here as an exception. ASSERT leaves
        // the test at once, because the rows would be unusable.
        ASSERT_NO_THROW(rows = call(text));
        int count = 0;
        while (rows && rows->Next())
          ++count;
        // An extra row would mean that the text had changed the condition of the query, as
        // "nosuch' OR 'a'='a" would do if its quotes were taken as the end of the literal.
        EXPECT_EQ(count, 0); // no name holds these texts
      }
  }
  EXPECT_EQ(Psql("SELECT count(*) FROM vekt_cat.canary", Env("VEKT_TEST_PG_DB")), "2\n");
}
