// The PostgreSQL server of scripts/with-postgresql through psqlODBC; psql is
// the oracle. Each test works in a schema of its own, dropped at its end.
#include "db/components/connection.h"
#include "db/components/query.h"
#include "db/components/update_sql.h"
#include "db/core/messages.h"
#include "db/core/tests/edit_checks.h"
#include "db/drivers/ado/metadata.h"
#include "db/drivers/ado/statement.h"
#include "db/drivers/ado/tests/fixture.h"

#include "platform/runtime/datetime.h"
#include "platform/runtime/format.h"
#include "platform/runtime/text.h"

#include <cstdlib>
#include <random>

namespace vekt::db::ado::testing {
namespace {
using vekt::testing::CommandOutput;
using vekt::testing::ShellQuote;

// Two ways lead to the same tables: the ADO connection has the test's schema as its search path
// and uses bare names, while psql runs in sessions of its own and must put the schema before each
// name.
class DbAdoPostgreSQL : public DbAdo {
protected:
  void SetUp() override {
    DbAdo::SetUp();
    const char *host = std::getenv("VEKT_TEST_PG_HOST");
    // A failed assertion leaves SetUp at once and the test body does not run, but TearDown still
    // does, with no connection and an empty schema name. The variables read after this one must be
    // set together with the host.
    ASSERT_NE(host, nullptr) << "run the tests through scripts/with-postgresql";
    const std::string port = std::getenv("VEKT_TEST_PG_PORT");
    const std::string user = std::getenv("VEKT_TEST_PG_USER");
    const std::string password = std::getenv("VEKT_TEST_PG_PASSWORD");
    const std::string database = std::getenv("VEKT_TEST_PG_DB_UTF8");
    // These options skip the user's psqlrc, silence command tags and print bare values without
    // headers or alignment, so a result is its text and a newline, such as "2" and a line end. The
    // password travels in the environment, where psql looks for it.
    psql_ = "PGPASSWORD=" + ShellQuote(password) + " " +
            ShellQuote(std::getenv("VEKT_TEST_PG_PSQL")) + " -X -q -At -h " + host + " -p " + port +
            " -U " + ShellQuote(user) + " -d " + ShellQuote(database);
    std::random_device random;
    // A random name keeps runs that share a server from meeting in one schema.
    schema_ = "ado_" + std::to_string(random() % 1000000000);
    Psql("CREATE SCHEMA " + schema_);
    // User and password go beside the connection string, not in it, so tests that open a component
    // connection from the same string must set both themselves.
    runtime::TStringList info;
    info.Add("UID=" + user);
    info.Add("PWD=" + password);
    // psqlODBC runs the ConnSettings text on connecting, so the search path holds for the whole
    // session. One test below replaces this piece by its exact text; a change here has to be made
    // there too.
    connectionString_ = "Driver=" VEKT_ODBC_DRIVERS "/psqlodbcw.so;Server=" + std::string(host) +
                        ";Port=" + port + ";Database=" + database +
                        ";BoolsAsChar=0;ConnSettings=SET search_path TO " + schema_ + ";";
    user_ = user;
    password_ = password;
    connection_ = Connect("zdbc:ado:" + connectionString_, &info);
    // BoolsAsChar=0: psqlODBC then reports booleans as SQL_BIT, not as text.
    connection_->SetReadOnly(false);
    connection_->Open();
  }
  void TearDown() override {
    // The session ends before the schema goes: a lock it still held on a table would keep the DROP
    // waiting. Both checks cover a SetUp that stopped early.
    if (connection_)
      connection_->Close();
    if (!schema_.empty())
      Psql("DROP SCHEMA " + schema_ + " CASCADE");
    DbAdo::TearDown();
  }
  std::string Psql(const std::string &sql) {
    int status = 0;
    // Error output is merged into the result so that a failed command shows the server's message
    // in the test's report.
    std::string output = CommandOutput(psql_ + " -c " + ShellQuote(sql) + " 2>&1", &status);
    EXPECT_EQ(status, 0) << sql << "\n" << output;
    return output;
  }
  std::string psql_, schema_, connectionString_, user_, password_;
  std::shared_ptr<TDbAdoConnection> connection_;
};

TEST_F(DbAdoPostgreSQL, ReadsEveryMappedTypeAsPsqlShowsIt) {
  // The values are picked to show losses: 4294967301 is 2^32 + 5 and would read as 5 if cut to 32
  // bits, the accented text and the euro sign need converting from UTF-8, and the bytes begin with
  // a zero.
  Psql("CREATE TABLE " + schema_ +
       ".t (s SMALLINT, i INTEGER, b BIGINT, r REAL, d DOUBLE PRECISION, n NUMERIC(10,2),"
       " f BOOLEAN, dt DATE, tm TIME, ts TIMESTAMP, c CHAR(6), v VARCHAR(10), x TEXT, y BYTEA);"
       "INSERT INTO " + schema_ +
       ".t VALUES (-3, 70000, 4294967301, 1.5, 2.25, 12345678.25, TRUE, '2024-02-29',"
       " '13:45:30', '2024-02-29 13:45:30', 'abc', 'a\xC3\xA7\xC3\xA3o \xE2\x82\xAC',"
       " 'longo', '\\x00ff10')");
  auto statement = connection_->CreateStatement();
  auto rows = statement->ExecuteQuery("SELECT * FROM t");
  ASSERT_TRUE(rows->Next());
  using enum TDbSQLType;
  // One entry per column in the table's order; columns count from 1, hence the "column - 1" below.
  // REAL is expected as a double like DOUBLE PRECISION, and TEXT and BYTEA as streams where
  // VARCHAR is a string.
  const TDbSQLType types[] = {stShort,  stInteger,  stLong,      stDouble,        stDouble,
                              stBigDecimal, stBoolean, stDate,     stTime,          stTimestamp,
                              stUnicodeString, stUnicodeString, stUnicodeStream, stBinaryStream};
  auto metadata = rows->GetMetadata();
  for (int column = 1; column <= 14; ++column) {
    SCOPED_TRACE(column);
    EXPECT_EQ(metadata->GetColumnType(column), types[column - 1]);
  }
  // Both sides build the same line, "-3|70000|4294967301|t", one from the driver's getters and one
  // in SQL.
  EXPECT_EQ(std::to_string(rows->GetShort(1)) + "|" + std::to_string(rows->GetInt(2)) + "|" +
                std::to_string(rows->GetLong(3)) + "|" + (rows->GetBoolean(7) ? "t" : "f") + "\n",
            Psql("SELECT s || '|' || i || '|' || b || '|' || CASE WHEN f THEN 't' ELSE 'f' END"
                 " FROM " + schema_ + ".t"));
  // These three numbers have exact binary forms, so plain equality holds; the times below are
  // fractions of a day and need the tolerant comparison.
  EXPECT_EQ(rows->GetDouble(4), 1.5);
  EXPECT_EQ(rows->GetDouble(5), 2.25);
  EXPECT_EQ(rows->GetBigDecimal(6), 12345678.25);
  EXPECT_EQ(rows->GetDate(8).Value(), runtime::EncodeDate(2024, 2, 29).Value());
  EXPECT_DOUBLE_EQ(rows->GetTime(9).Value(), runtime::EncodeTime(13, 45, 30, 0).Value());
  EXPECT_DOUBLE_EQ(rows->GetTimestamp(10).Value(),
                   runtime::EncodeDateTime(2024, 2, 29, 13, 45, 30, 0).Value());
  EXPECT_EQ(rows->GetString(11), "abc"); // CHAR(6): the trailing blanks go
  // GetString gives single-byte Windows-1252 text: the two bytes C3 A7 become E7, C3 A3 become E3,
  // and the euro sign's three bytes become 80.
  EXPECT_EQ(rows->GetString(12), "a\xE7\xE3o \x80");
  EXPECT_EQ(rows->GetString(13), "longo");
  const TByteDynArray bytes = rows->GetBytes(14);
  // The length is given because the zero byte at the front would otherwise end the literal at
  // once.
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), std::string("\0\xFF\x10", 3));
  statement->Close();
}

// Times through ADO carry their microseconds both ways: a change finds the
// row of its microsecond, never the one beside it holding the whole second,
// at every date a double's days carry microseconds to and past.
TEST_F(DbAdoPostgreSQL, EditsFindTheRowOfEveryMicrosecond) {
  // Each case gives a label, a column type, a value with a fraction and its neighbour at the whole
  // second, the row an edit would hit if the fraction were lost.
  vekt::db::testing::CheckEditsFindTheRowOfAFraction(
      *connection_, {{"400 microseconds in 2026", "timestamp(6)", "'2026-12-16 08:00:00.000400'",
                      "'2026-12-16 08:00:00'"},
                     {"a microsecond of a time", "time(6)", "'10:20:30.000001'", "'10:20:30'"},
                     {"a microsecond in 2079", "timestamp(6)", "'2079-06-06 00:00:00.000001'",
                      "'2079-06-06 00:00:00'"},
                     {"a microsecond in 0001", "timestamp(6)", "'0001-01-01 10:20:30.000001'",
                      "'0001-01-01 10:20:30'"},
                     {"the last microsecond of 9999", "timestamp(6)",
                      "'9999-12-31 23:59:59.999999'", "'9999-12-31 23:59:59'"}});
  vekt::db::testing::CheckEditsOfRandomMicroseconds(*connection_, "timestamp(6)",
                                                    {1, 2026, 2079, 9999}, 40);
}

TEST_F(DbAdoPostgreSQL, ABigintBeyond32BitsArrivesWhole) {
  Psql("CREATE TABLE " + schema_ + ".t (b BIGINT)");
  auto insert = connection_->PrepareStatement("INSERT INTO t (b) VALUES (?)");
  // The shift is done in 64 bits, as an int cannot be shifted by 32. The sum is 4294967301; a
  // parameter cut to 32 bits would store 5.
  insert->SetLong(1, (int64_t{1} << 32) + 5);
  EXPECT_EQ(insert->ExecuteUpdatePrepared(), 1);
  EXPECT_EQ(Psql("SELECT b FROM " + schema_ + ".t"), "4294967301\n");
}

// psqlODBC takes a value the statement has no marker for: it is refused
// before anything runs, never dropped.
TEST_F(DbAdoPostgreSQL, MoreValuesThanMarkersRunNothing) {
  Psql("CREATE TABLE " + schema_ + ".t (id INTEGER, v TEXT); INSERT INTO " + schema_ +
       ".t VALUES (1, 'old'), (2, 'old'), (3, 'old')");
  // With no line break after it, the comment swallows the WHERE and its "?", leaving one marker
  // for the two values set below.
  auto update = connection_->PrepareStatement("UPDATE t SET v = ? -- note WHERE id = ?");
  update->SetString(1, "new");
  update->SetInt(2, 2);
  EXPECT_EQ(vekt::testing::MessageOf<EAdoError>([&] { update->ExecuteUpdatePrepared(); }),
            runtime::Format(SInputParamCountUnlike, 2, 1));
  // Had the statement run with the first value alone, there would be no WHERE and all three rows
  // would read "new".
  EXPECT_EQ(Psql("SELECT count(*) FROM " + schema_ + ".t WHERE v = 'new'"), "0\n");
}

// The query component through psqlODBC, its text given before the
// connection: the "--" comment ends at its line, and only the row the WHERE
// names changes.
TEST_F(DbAdoPostgreSQL, AQueryWithALineCommentChangesOnlyItsRow) {
  Psql("CREATE TABLE " + schema_ + ".t (id INTEGER, v TEXT); INSERT INTO " + schema_ +
       ".t VALUES (1, 'old'), (2, 'old'), (3, 'old')");
  // The component finds its driver by the protocol name "ado", so the driver has to be registered,
  // unlike in SetUp, where the fixture's own driver object makes the connection.
  RegisterAdoDriver();
  components::TDbConnection connection;
  connection.SetProtocol("ado");
  connection.SetDatabase(connectionString_);
  connection.SetUser(user_);
  connection.SetPassword(password_);
  components::TDbQuery query;
  query.SQL().SetText("UPDATE t SET v = :v -- note\nWHERE id = :id");
  query.SetConnection(&connection);
  query.ParamByName("v").SetAsString("new");
  query.ParamByName("id").SetAsInteger(2);
  query.ExecSQL();
  EXPECT_EQ(query.RowsAffected(), 1);
  EXPECT_EQ(
      Psql("SELECT string_agg(id::text, ',' ORDER BY id) FROM " + schema_ + ".t WHERE v = 'new'"),
      "2\n");
  // The connection closes while its driver is still registered.
  connection.Disconnect();
  DeregisterAdoDriver();
}

// An update object's text is read as the session reads it, which the
// session is asked when it opens: with standard_conforming_strings on (the
// server's default) a backslash escapes nothing, so the ";" after 'C:\'
// ends a statement; off, the backslash escapes the quote and the rest of
// the text is one literal, no marker in it, which the server refuses whole.
TEST_F(DbAdoPostgreSQL, UpdateObjectsAreCutAsTheSessionReadsBackslashes) {
  Psql("CREATE TABLE " + schema_ + ".t (id INTEGER PRIMARY KEY, v TEXT, w TEXT); INSERT INTO " +
       schema_ + ".t VALUES (1, 'old', 'old')");
  RegisterAdoDriver();
  const std::string searchPath = "ConnSettings=SET search_path TO " + schema_ + ";";
  for (const bool standard : {true, false}) {
    SCOPED_TRACE(standard ? "standard strings" : "backslash escapes");
    components::TDbConnection connection;
    connection.SetProtocol("ado");
    // The second pass needs two statements in ConnSettings; the braces keep the ";" between them
    // from ending the value. If the replaced text did not match, the string would stay as it was
    // and the check of the setting below would fail.
    connection.SetDatabase(
        standard ? connectionString_
                 : runtime::StringReplace(connectionString_, searchPath,
                                          "ConnSettings={SET search_path TO " + schema_ +
                                              ";SET standard_conforming_strings TO off};",
                                          runtime::rfReplaceAll));
    connection.SetUser(user_);
    connection.SetPassword(password_);
    components::TDbUpdateSQL update;
    // The SQL holds one backslash. Where it escapes the quote, the first literal runs on to the
    // quote before x, and the quote after x opens another that never closes; both take in every
    // marker and the ";", which leaves one statement without parameters.
    update.ModifySQL().SetText("UPDATE t SET v = 'C:\\' || :v WHERE id = :OLD_id; "
                               "UPDATE t SET w = 'x' WHERE id = :OLD_id");
    components::TDbQuery query;
    query.SetConnection(&connection);
    query.SQL().SetText("SELECT id, v FROM t");
    query.Open();
    // This asks the component's own session, to prove that each pass really runs under the setting
    // it names before the counts are compared.
    auto setting = connection.DbcConnection()->CreateStatement()->ExecuteQuery(
        "SELECT current_setting('standard_conforming_strings')");
    ASSERT_TRUE(setting->Next());
    EXPECT_EQ(setting->GetString(1), standard ? "on" : "off");
    setting->Close();
    query.SetUpdateObject(&update);
    // OLD_id stands in both statements but counts once, so the standard reading has two
    // parameters, not three.
    EXPECT_EQ(update.ModifySQL().StatementCount(), standard ? 2 : 1);
    EXPECT_EQ(update.ModifySQL().ParamCount(), standard ? 2 : 0); // v and OLD_id
    if (standard) { // the other text the server refuses as one
      // Post must run both statements: the first joins the backslash text and "new", the second
      // sets w, a column the query never selected, so psql's "x" shows that it ran.
      query.Edit();
      query.FieldByName("v").SetAsString("new");
      query.Post();
      EXPECT_EQ(Psql("SELECT v || ' ' || w FROM " + schema_ + ".t"), "C:\\new x\n");
    }
    query.Close();
    // Each pass ends its session, since the setting belongs to the connection and the next pass
    // needs a new one.
    connection.Disconnect();
  }
  DeregisterAdoDriver();
}

TEST_F(DbAdoPostgreSQL, APreparedBatchReturnsItsSelectAPlainOneNothing) {
  Psql("CREATE TABLE " + schema_ + ".t (n INTEGER); INSERT INTO " + schema_ +
       ".t VALUES (1), (2)");
  const std::string batch = "UPDATE t SET n = n + 10; SELECT n FROM t ORDER BY n";
  auto prepared = connection_->PrepareStatement(batch);
  // The prepared path gets past the UPDATE, which yields no rows, to the SELECT's result; its
  // first row is 1 + 10 = 11.
  auto rows = prepared->ExecuteQueryPrepared();
  ASSERT_NE(rows, nullptr);
  ASSERT_TRUE(rows->Next());
  EXPECT_EQ(rows->GetInt(1), 11);
  prepared->Close();
  auto plain = connection_->CreateStatement();
  // Null means no result set here, not that nothing ran: the UPDATE is applied a second time, so
  // the rows end at 21 and 22.
  EXPECT_EQ(plain->ExecuteQuery(batch), nullptr);
  EXPECT_EQ(Psql("SELECT string_agg(n::text, ',' ORDER BY n) FROM " + schema_ + ".t"),
            "21,22\n");
}

TEST_F(DbAdoPostgreSQL, ABooleanOutputParameterReadsAsABoolean) {
  Psql("CREATE FUNCTION " + schema_ +
       ".positivo(IN valor INTEGER, OUT sim BOOLEAN) AS 'SELECT valor > 0' LANGUAGE SQL");
  auto call = connection_->PrepareCall("positivo");
  // Parameters count in the function's order, IN and OUT alike, so valor is 1 and sim is 2.
  call->RegisterOutParameter(2, TDbSQLType::stBoolean);
  call->SetInt(1, 5);
  call->ExecutePrepared();
  EXPECT_TRUE(call->GetBoolean(2));
  EXPECT_FALSE(call->WasNull());
  // The same call runs again with a new input and without registering the output anew. False is
  // also what a null could read as, so WasNull tells the two apart.
  call->SetInt(1, -5);
  call->ExecutePrepared();
  EXPECT_FALSE(call->GetBoolean(2));
  EXPECT_FALSE(call->WasNull());
  call->Close();
}

TEST_F(DbAdoPostgreSQL, TheCatalogAgreesWithInformationSchema) {
  Psql("CREATE TABLE " + schema_ + ".cliente (id INTEGER PRIMARY KEY, nome VARCHAR(40));"
       "CREATE TABLE " + schema_ + ".nota (numero INTEGER PRIMARY KEY,"
       " cliente INTEGER REFERENCES " + schema_ + ".cliente (id));"
       "CREATE UNIQUE INDEX nota_cliente ON " + schema_ + ".nota (cliente)");
  auto metadata = connection_->GetMetadata();
  // Joins with commas and adds a newline, the shape string_agg has when psql prints it. Rewinding
  // first allows a second column to be read from the same rows, as the imported keys need.
  auto join = [](IDbResultSet &rows, const char *column) {
    std::string text;
    rows.BeforeFirst();
    for (bool first = true; rows.Next(); first = false)
      text += (first ? "" : ",") + rows.GetStringByName(column);
    return text + "\n";
  };
  // The order counts as well: the driver's tables must come sorted by name, as the SQL sorts them.
  EXPECT_EQ(join(*metadata->GetTables("", schema_, "%", {"TABLE"}), "TABLE_NAME"),
            Psql("SELECT string_agg(table_name, ',' ORDER BY table_name) FROM"
                 " information_schema.tables WHERE table_schema = '" + schema_ + "'"));
  EXPECT_EQ(join(*metadata->GetColumns("", schema_, "cliente", "%"), "COLUMN_NAME"),
            Psql("SELECT string_agg(column_name, ',' ORDER BY ordinal_position) FROM"
                 " information_schema.columns WHERE table_schema = '" + schema_ +
                 "' AND table_name = 'cliente'"));
  EXPECT_EQ(join(*metadata->GetPrimaryKeys("", schema_, "nota"), "COLUMN_NAME"),
            Psql("SELECT string_agg(k.column_name, ',') FROM"
                 " information_schema.key_column_usage k JOIN"
                 " information_schema.table_constraints c USING (constraint_schema,"
                 " constraint_name) WHERE c.constraint_type = 'PRIMARY KEY' AND"
                 " k.table_schema = '" + schema_ + "' AND k.table_name = 'nota'"));
  auto imported = metadata->GetImportedKeys("", schema_, "nota");
  EXPECT_EQ(join(*imported, "PKTABLE_NAME"), "cliente\n");
  // The schema holds a single foreign key, so the SQL needs no filter on the table.
  EXPECT_EQ(join(*imported, "FKCOLUMN_NAME"),
            Psql("SELECT string_agg(k.column_name, ',') FROM"
                 " information_schema.key_column_usage k JOIN"
                 " information_schema.table_constraints c USING (constraint_schema,"
                 " constraint_name) WHERE c.constraint_type = 'FOREIGN KEY' AND"
                 " k.table_schema = '" + schema_ + "'"));
  auto indexes = metadata->GetIndexInfo("", schema_, "nota", false, false);
  // The primary key of nota has an index of its own, so the loop picks by name; without this flag
  // the test would pass even if nota_cliente were not listed.
  bool uniqueSeen = false;
  indexes->BeforeFirst();
  while (indexes->Next())
    if (indexes->GetStringByName("INDEX_NAME") == "nota_cliente") {
      uniqueSeen = true;
      EXPECT_FALSE(indexes->GetBooleanByName("NON_UNIQUE"));
    }
  EXPECT_TRUE(uniqueSeen);
  // This is the schema's one routine, so both lists hold a single name and need no ordering.
  Psql("CREATE FUNCTION " + schema_ + ".dobro(v INTEGER) RETURNS INTEGER AS 'SELECT v * 2'"
       " LANGUAGE SQL");
  EXPECT_EQ(join(*metadata->GetProcedures("", schema_, "%"), "PROCEDURE_NAME"),
            Psql("SELECT string_agg(routine_name, ',') FROM information_schema.routines"
                 " WHERE routine_schema = '" + schema_ + "'"));
}
} // namespace
} // namespace vekt::db::ado::testing
