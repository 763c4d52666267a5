#include <gtest/gtest.h>

#include "db/core/tests/edit_checks.h"
#include "db/postgresql/result_set.h"
#include "db/postgresql/statement.h"
#include "db/postgresql/tests/server.h"
#include "db/postgresql/types.h"

#include "platform/runtime/format.h"
#include "platform/runtime/format_settings.h"
#include "platform/runtime/text.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>
#include <sstream>
#include <string_view>

using namespace vekt;
using namespace vekt::db;
using namespace vekt::db::postgresql;
using namespace vekt::db::postgresql::test;
using vekt::testing::MessageOf;
using enum TDbSQLType;

namespace {
// A schema of its own on the WIN1252 test database, dropped at the end.
class StatementTest : public PostgreSQLTest {
protected:
  void SetUp() override {
    PostgreSQLTest::SetUp();
    connection_ = Connect();
    connection_->Open();
    Exec(*connection_, "DROP SCHEMA IF EXISTS vekt_stmt CASCADE");
    Exec(*connection_, "CREATE SCHEMA vekt_stmt");
  }
  void TearDown() override {
    Exec(*connection_, "DROP SCHEMA vekt_stmt CASCADE");
    connection_->Close();
    PostgreSQLTest::TearDown();
  }
  std::shared_ptr<IDbResultSet> Query(const std::string &sql) {
    statement_ = connection_->CreateStatement();
    return statement_->ExecuteQuery(sql);
  }
  std::shared_ptr<TDbPostgreSQLConnection> connection_;
  std::shared_ptr<IDbStatement> statement_;
};

// The messages the connection sends the server while \p run runs, as
// libpq's trace shows them without their time and length: "Query\t \"...\"".
std::vector<std::string> SentWhile(TDbPostgreSQLConnection &connection,
                                   const std::function<void()> &run) {
  struct Trace {
    explicit Trace(TDbPostgreSQLConnection &connection) : connection(connection) {
      connection.GetPlainDriver()->PQtrace(connection.GetConnectionHandle(), file);
    }
    ~Trace() {
      if (file)
        Stop();
      std::free(text);
    }
    void Stop() {
      connection.GetPlainDriver()->PQuntrace(connection.GetConnectionHandle());
      std::fclose(file);
      file = nullptr;
    }
    TDbPostgreSQLConnection &connection;
    char *text = nullptr;
    size_t size = 0;
    FILE *file = ::open_memstream(&text, &size);
  } trace(connection);
  run();
  trace.Stop();
  // Each line: time, "F" (sent) or "B" (received), length, the message.
  std::vector<std::string> sent;
  std::istringstream lines(std::string(trace.text, trace.size));
  for (std::string line; std::getline(lines, line);) {
    const size_t direction = line.find('\t') + 1;
    const size_t message = line.find('\t', line.find('\t', direction) + 1) + 1;
    if (line.compare(direction, 2, "F\t") == 0)
      sent.push_back(line.substr(message));
  }
  return sent;
}

// Runs \p statement's update; where it must not write, expects the
// refusal in the server's words.
void WriteOrRefuse(IDbPreparedStatement &statement, bool writes) {
  if (writes)
    statement.ExecuteUpdatePrepared();
  else
    EXPECT_EQ(MessageOf<EDbSQLException>([&] { statement.ExecuteUpdatePrepared(); }).substr(0, 17),
              "SQL Error: ERROR:");
}

// The rows of vekt_two_byte as "tag:the value in UTF-8, in hex digits", in
// order.
std::string TwoByteRows(IDbConnection &session) {
  auto statement = session.CreateStatement();
  auto rows = statement->ExecuteQuery(
      "SELECT tag, upper(encode(convert_to(v, 'UTF8'), 'hex')) FROM vekt_two_byte ORDER BY tag");
  std::string text;
  while (rows->Next())
    text += rows->GetString(1) + ":" + rows->GetString(2) + " ";
  rows->Close();
  statement->Close();
  return text;
}

std::string Hex(const std::string &bytes) {
  std::string hex;
  for (char c : bytes)
    hex += runtime::IntToHex(static_cast<unsigned char>(c), 2);
  return hex;
}

std::string AllBytes() {
  std::string all;
  for (int b = 0; b < 256; ++b)
    all += static_cast<char>(b);
  return all;
}

// The first word of each command the connection sends the server while
// \p run runs, leaving out what it reads (SELECT): "BEGIN", "UPDATE" ...
std::vector<std::string> WritesWhile(TDbPostgreSQLConnection &connection,
                                     const std::function<void()> &run) {
  std::vector<std::string> words;
  for (const std::string &message : SentWhile(connection, run))
    if (message.starts_with("Query\t \"")) {
      const std::string word = message.substr(8, message.find_first_of(" \"", 8) - 8);
      if (word != "SELECT")
        words.push_back(word);
    }
  return words;
}
} // namespace

TEST_F(StatementTest, AResultWithoutRows) {
  auto rows = Query("SELECT 1 AS um WHERE false");
  EXPECT_FALSE(rows->Next());
  EXPECT_EQ(MessageOf<EDbSQLException>([&] { rows->IsNull(1); }), "Row data is not available");
  rows->Close();
}

TEST_F(StatementTest, ReadsValuesAsTheServerSendsThem) {
  auto rows =
      Query("SELECT 'ab  '::bpchar(4) AS c, 'ab  '::varchar(40) AS v, 'C:\\\\temp'::text AS t, "
            "true AS yes, false AS no, '$12.50'::varchar AS price, "
            "'2024-12-31 10:20:30'::timestamp AS ts, '10.0.0.0/8'::cidr AS net, "
            "NULL::int4 AS nothing, 'ab'::varchar(2) AS expr");
  ASSERT_TRUE(rows->Next());
  EXPECT_EQ(rows->GetString(1), "ab");
  EXPECT_EQ(rows->GetString(2), "ab  ");
  EXPECT_EQ(rows->GetString(3), "C:\\temp");
  EXPECT_TRUE(rows->GetBoolean(4));
  EXPECT_EQ(rows->GetString(4), "t");
  EXPECT_FALSE(rows->GetBoolean(5));
  EXPECT_DOUBLE_EQ(rows->GetDouble(6), 12.5);
  EXPECT_EQ(rows->GetDate(7).Value(), runtime::EncodeDate(2024, 12, 31).Value());
  EXPECT_NEAR(rows->GetTime(7).Value(), runtime::EncodeTime(10, 20, 30, 0).Value(), 1e-9);
  EXPECT_EQ(rows->GetString(8), "10.0.0.0/8");
  EXPECT_EQ(rows->GetInt(9), 0);
  EXPECT_TRUE(rows->WasNull());
  EXPECT_TRUE(rows->IsNull(9));
  std::shared_ptr<IDbResultSetMetadata> metadata = rows->GetMetadata();
  EXPECT_EQ(metadata->GetPrecision(2), 40);
  EXPECT_EQ(metadata->GetColumnType(8), stString);
  EXPECT_EQ(metadata->GetPrecision(8), 255);
  EXPECT_EQ(metadata->GetPrecision(10), 255); // unsized text
  EXPECT_EQ(metadata->GetColumnType(4), stBoolean);
  rows->Close();
}

TEST_F(StatementTest, LongUnsizedValuesWidenTheirColumn) {
  const std::string long_(600, 'x');
  auto rows = Query("SELECT '" + long_ + "'::varchar AS v");
  EXPECT_EQ(rows->GetMetadata()->GetPrecision(1), 600);
  rows->Close();
}

TEST_F(StatementTest, ByteaArrivesDecodedOnce) {
  Exec(*connection_, "CREATE TABLE vekt_stmt.b (id int, bin bytea)");
  auto insert = connection_->PrepareStatement("INSERT INTO vekt_stmt.b VALUES (?, ?)");
  const std::string bytes[] = {std::string("\x00\x5C\x27", 3), AllBytes()};
  for (int i = 0; i < 3; ++i) {
    runtime::TMemoryStream stream(i < 2 ? bytes[i] : "");
    insert->SetInt(1, i);
    insert->SetBinaryStream(2, i < 2 ? &stream : nullptr);
    insert->ExecuteUpdatePrepared();
  }
  insert->Close();
  EXPECT_EQ(Psql("SELECT encode(bin, 'hex') FROM vekt_stmt.b WHERE id = 0", Env("VEKT_TEST_PG_DB")),
            "005c27\n");
  EXPECT_EQ(Psql("SELECT bin IS NULL FROM vekt_stmt.b WHERE id = 2", Env("VEKT_TEST_PG_DB")),
            "t\n"); // a blob without a value is NULL
  auto rows = Query("SELECT bin FROM vekt_stmt.b ORDER BY id");
  ASSERT_TRUE(rows->Next());
  EXPECT_EQ(rows->GetString(1), bytes[0]);
  ASSERT_TRUE(rows->Next());
  EXPECT_EQ(rows->GetString(1), bytes[1]);
  EXPECT_EQ(rows->GetBytes(1), StringToBytes(bytes[1]));
  EXPECT_EQ(rows->GetBlob(1)->GetString(), bytes[1]);
  EXPECT_EQ(DecodeBytea("a\\000b"), std::string("a\0b", 3)); // the escape form
  rows->Close();
}

// Bytes take the form their marker's target reads, learnt from the server
// inside the caller's transaction without ending it: a marker it cannot
// type, and a text of two statements it cannot prepare, keep the bytea form.
TEST_F(StatementTest, BytesFollowTheirTargetWithinTheTransaction) {
  Exec(*connection_, "CREATE TABLE vekt_stmt.t (txt text, bin bytea)");
  connection_->SetTransactionIsolation(TDbTransactIsolationLevel::tiReadCommitted);
  connection_->SetAutoCommit(false);
  const std::string text = "O'Brien \\x41 \xE7", bytes = AllBytes();
  auto insert = connection_->PrepareStatement("INSERT INTO vekt_stmt.t VALUES (?, ?)");
  insert->SetBytes(1, StringToBytes(text));
  insert->SetBytes(2, StringToBytes(bytes));
  insert->ExecuteUpdatePrepared();
  insert->Close();
  auto untyped = connection_->PrepareStatement("SELECT ? IS NULL, encode(?, 'hex')");
  untyped->SetBytes(1, StringToBytes(bytes));
  untyped->SetBytes(2, StringToBytes("\xFF"));
  auto answer = untyped->ExecuteQueryPrepared();
  ASSERT_TRUE(answer->Next());
  EXPECT_FALSE(answer->GetBoolean(1));
  EXPECT_EQ(answer->GetString(2), "ff");
  answer->Close();
  untyped->Close();
  auto twice = connection_->PrepareStatement("UPDATE vekt_stmt.t SET bin = ?; SELECT 1");
  twice->SetBytes(1, StringToBytes(text));
  twice->ExecuteUpdatePrepared();
  twice->Close();
  auto rows = Query("SELECT txt, bin FROM vekt_stmt.t");
  ASSERT_TRUE(rows->Next());
  EXPECT_EQ(rows->GetString(1), text);
  EXPECT_EQ(rows->GetString(2), text);
  rows->Close();
  // One transaction throughout: rolled back, it leaves nothing.
  connection_->Rollback();
  rows = Query("SELECT count(*) FROM vekt_stmt.t");
  ASSERT_TRUE(rows->Next());
  EXPECT_EQ(rows->GetInt(1), 0);
  rows->Close();
}

// Each run of a text the server refuses to prepare as it stands (a marker
// it cannot type) asks again inside the caller's transaction, is refused
// and rolled back to the savepoint before each next try, and leaves no
// savepoint behind: the one it set is released however the answers went.
TEST_F(StatementTest, AskingLeavesNoSavepoint) {
  Exec(*connection_, "CREATE TABLE vekt_stmt.t (bin bytea)");
  Exec(*connection_, "INSERT INTO vekt_stmt.t VALUES ('a')");
  connection_->SetTransactionIsolation(TDbTransactIsolationLevel::tiReadCommitted);
  connection_->SetAutoCommit(false);
  auto untyped = connection_->PrepareStatement("UPDATE vekt_stmt.t SET bin = ? WHERE ? IS NULL");
  untyped->SetBytes(1, StringToBytes("O'Brien"));
  untyped->SetBytes(2, StringToBytes("x"));
  const std::vector<std::string> sent = SentWhile(*connection_, [&] {
    for (int run = 0; run < 5; ++run)
      EXPECT_EQ(untyped->ExecuteUpdatePrepared(), 0);
  });
  untyped->Close();
  EXPECT_GE(
      std::count(sent.begin(), sent.end(), "Query\t \"ROLLBACK TO SAVEPOINT vekt_byte_markers\""),
      5);
  EXPECT_EQ(MessageOf<EDbSQLException>(
                [&] { Exec(*connection_, "RELEASE SAVEPOINT vekt_byte_markers"); }),
            "SQL Error: ERROR:  savepoint \"vekt_byte_markers\" does not exist");
  connection_->Rollback();
}

// One command holding a dollar-quoted text or a nested comment with ";"
// and "?" inside is one command: its bytes reach bytea as they are (as a
// text cut in two at that ";" they went as a text literal, "\x41" stored
// as the one byte 'A'), and only its real markers take parameters. Each
// text runs twice: asked about, then bound under its guard.
TEST_F(StatementTest, DollarQuotesAndNestedCommentsAreWhole) {
  Exec(*connection_, "CREATE TABLE vekt_stmt.d (id int, bin bytea, note text)");
  struct Case {
    const char *sql;
    const char *note;
  };
  const Case cases[] = {
      {"INSERT INTO vekt_stmt.d VALUES (?, ?, $$a;b$$)", "a;b"},
      {"INSERT INTO vekt_stmt.d VALUES (?, ?, $tag$ $$ ; ' ? -- $tag$)", " $$ ; ' ? -- "},
      {"INSERT INTO vekt_stmt.d /* a /* b */ ; ? */ VALUES (?, ?, 'c')", "c"},
      {"INSERT INTO vekt_stmt.d VALUES (?, ?, '$$;' || $x$?$x$) -- ;", "$$;?"},
  };
  const std::string bytes[] = {"\\x41", std::string("\\x41\0'", 6)};
  const char *hex[] = {"5c783431|", "5c7834310027|"};
  int id = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.sql);
    auto insert = connection_->PrepareStatement(c.sql);
    for (int run = 0; run < 2; ++run) {
      insert->SetInt(1, ++id);
      insert->SetBytes(2, StringToBytes(bytes[run]));
      EXPECT_EQ(insert->ExecuteUpdatePrepared(), 1);
      auto rows = Query("SELECT encode(bin, 'hex'), note FROM vekt_stmt.d WHERE id = " +
                        std::to_string(id));
      ASSERT_TRUE(rows->Next());
      EXPECT_EQ(rows->GetString(1) + "|" + rows->GetString(2), hex[run] + std::string(c.note));
      rows->Close();
    }
    insert->Close();
  }
}

// A "?" inside a dollar-quoted body (jsonb's "has key") is the body's; a
// text with no marker outside needs no parameter.
TEST_F(StatementTest, MarkersInsideBodiesAreNotFilledIn) {
  auto function = connection_->PrepareStatement(
      "CREATE FUNCTION vekt_stmt.has(doc jsonb, key text) RETURNS boolean "
      "LANGUAGE sql AS $body$ SELECT doc ? key $body$");
  function->ExecuteUpdatePrepared();
  function->Close();
  auto block = connection_->PrepareStatement("DO $$ BEGIN IF '{\"k\": 1}'::jsonb ? 'k' THEN "
                                             "CREATE TABLE vekt_stmt.done (n int); END IF; END $$");
  block->ExecuteUpdatePrepared();
  block->Close();
  auto ask = connection_->PrepareStatement(
      "SELECT vekt_stmt.has(?::jsonb, ?), $$?$$, (SELECT count(*) FROM vekt_stmt.done)");
  ask->SetString(1, "{\"a\": 1}");
  ask->SetString(2, "a");
  auto rows = ask->ExecuteQueryPrepared();
  ASSERT_TRUE(rows->Next());
  EXPECT_TRUE(rows->GetBoolean(1));
  EXPECT_EQ(rows->GetString(2), "?");
  EXPECT_EQ(rows->GetInt(3), 0);
  rows->Close();
  ask->Close();
}

// Two-byte client encodings, whose letters may end in the byte of a
// backslash (0x5C), here before a quote and beside a real backslash: every
// shape a value reaches the SQL text in keeps each letter (a text marker,
// bytes written as text, the dataset's edit of a row found by its values, a
// DELETE), and a catalog call finds a name that ends in such a letter. From
// a session in each encoding on the UTF-8 database.
TEST_F(PostgreSQLTest, TwoByteEncodingsKeepEveryLetter) {
  struct Case {
    const char *codepage;
    std::string letter, utf8;
  };
  const Case cases[] = {
      {"SJIS", "\x83\x5C", "\xE3\x82\xBD"}, // Katakana So
      {"BIG5", "\xA5\x5C", "\xE5\x8A\x9F"}, // gong, merit
      {"GBK", "\x81\x5C", "\xE4\xB9\x97"},  // cheng, to ride
      {"GB18030", "\x81\x5C", "\xE4\xB9\x97"}, {"UHC", "\x81\x41", "\xEA\xB0\x82"}, // Hangul gakk
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.codepage);
    const auto value = [](const std::string &letter) {
      return letter + "'" + letter + "\\" + letter;
    };
    const std::string stored = Hex(value(c.utf8)), changed = Hex(c.utf8 + c.utf8);
    auto session =
        Connect({std::string("codepage=") + c.codepage}, "", Env("VEKT_TEST_PG_DB_UTF8"));
    session->Open();
    Exec(*session, "DROP TABLE IF EXISTS vekt_two_byte; "
                   "CREATE TABLE vekt_two_byte (tag int, v text, bin bytea)");
    auto insert = session->PrepareStatement("INSERT INTO vekt_two_byte (tag, v) VALUES (?, ?)");
    for (int tag = 1; tag <= 3; ++tag) { // bytes twice: asked about, then bound
      insert->SetInt(1, tag);
      if (tag == 1)
        insert->SetString(2, value(c.letter));
      else
        insert->SetBytes(2, StringToBytes(value(c.letter)));
      insert->ExecuteUpdatePrepared();
    }
    insert->Close();
    EXPECT_EQ(TwoByteRows(*session), "1:" + stored + " 2:" + stored + " 3:" + stored + " ");

    auto rows = vekt::db::testing::OpenEditable(*session, "vekt_two_byte WHERE tag = 1", "");
    rows->UpdateInt(1, 4);
    rows->UpdateString(2, c.letter + c.letter);
    rows->UpdateRow();
    rows->Close();
    auto remove = session->PrepareStatement("DELETE FROM vekt_two_byte WHERE v = ?");
    remove->SetString(1, value(c.letter));
    EXPECT_EQ(remove->ExecuteUpdatePrepared(), 2);
    remove->Close();
    EXPECT_EQ(TwoByteRows(*session), "4:" + changed + " ");

    // The session's own texts are read by its characters too: such a letter
    // before a closing quote ends the quote, in a text as written and in one
    // written with a value, where the ";" after it parts two commands whose
    // bytes reach bytea as they are.
    auto quoted = session->PrepareStatement("UPDATE vekt_two_byte SET v = '" + c.letter +
                                            "' || ? WHERE tag = ?");
    quoted->SetString(1, "'");
    quoted->SetInt(2, 4);
    EXPECT_EQ(quoted->ExecuteUpdatePrepared(), 1);
    quoted->Close();
    auto twice = session->PrepareStatement(
        "UPDATE vekt_two_byte SET v = v || ?, bin = ? WHERE tag = 4; SELECT 1");
    twice->SetString(1, c.letter);
    twice->SetBytes(2, StringToBytes("\\x41"));
    twice->ExecuteUpdatePrepared();
    twice->Close();
    EXPECT_EQ(TwoByteRows(*session), "4:" + Hex(c.utf8 + "'" + c.utf8) + " ");
    auto bytes = session->CreateStatement();
    auto bin = bytes->ExecuteQuery("SELECT encode(bin, 'hex') FROM vekt_two_byte");
    ASSERT_TRUE(bin->Next());
    EXPECT_EQ(bin->GetString(1), "5c783431");
    bin->Close();
    bytes->Close();

    const std::string name = "vekt_" + c.letter;
    Exec(*session, "DROP TABLE IF EXISTS \"" + name + "\"; CREATE TABLE \"" + name + "\" (n int)");
    auto tables = session->GetMetadata()->GetTables("", "", name, {});
    ASSERT_TRUE(tables->Next());
    EXPECT_EQ(tables->GetStringByName("TABLE_NAME"), name);
    tables->Close();
    Exec(*session, "DROP TABLE \"" + name + "\"; DROP TABLE vekt_two_byte");
    session->Close();
  }
}
// Texts are cut as the server reads them, in a session of each client
// encoding on the UTF-8 database: a quoted name takes no backslash escape,
// every byte above 127 is a letter of a name ('$' may follow it, as in
// "café$$"), and in the two-byte encodings a letter ending in the byte of a
// backslash is one character of a name, of a dollar quote's tag and after
// an escaping backslash. Each text holds one real marker and a bytes one,
// whose bytes reach bytea as they are only when its text is taken for the
// one command it is; a marker seen inside a quote, or one lost to a quote
// read on, fails the run.
TEST_F(PostgreSQLTest, TextsAreCutAsTheServerReadsThem) {
  struct Case {
    const char *codepage;
    std::string letter;
  };
  const Case cases[] = {{"UTF8", "\xC3\xA9"},           {"WIN1252", "\xE9"},  {"SJIS", "\x83\x5C"},
                        {"SHIFT_JIS_2004", "\x83\x5C"}, {"BIG5", "\xA5\x5C"}, {"GBK", "\x81\x5C"},
                        {"GB18030", "\x81\x5C"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.codepage);
    const std::string &l = c.letter;
    auto session =
        Connect({std::string("codepage=") + c.codepage}, "", Env("VEKT_TEST_PG_DB_UTF8"));
    session->Open();
    struct Text {
      std::string sql, first;
    };
    const Text texts[] = {
        {"SELECT \"a\\\" , ?, encode(?, 'hex') FROM (SELECT 'n' AS \"a\\\") t", "n"},
        {"SELECT 'n' AS caf" + l + "$$, ?, encode(?, 'hex')", "n"},
        {"SELECT 'n' AS " + l + "$$, ?, encode(?, 'hex')", "n"},
        {"SELECT E'\\" + l + "', ?, encode(?, 'hex')", l},
        {"SELECT '\\" + l + "' || '?;', ?, encode(?, 'hex')", l + "?;"},
        {"SELECT $" + l + "$ ? ; '$" + l + "$, ?, encode(?, 'hex')", " ? ; '"},
        {"SELECT $a" + l + "$" + l + "$$a" + l + "$, ?, encode(?, 'hex')", l + "$"},
        {"SELECT \"" + l + "\", ?, encode(?, 'hex') FROM (SELECT ';' AS \"" + l + "\") t", ";"},
    };
    for (const Text &text : texts) {
      SCOPED_TRACE(text.sql);
      auto statement = session->PrepareStatement(text.sql);
      for (int run = 0; run < 2; ++run) { // asked about, then bound
        statement->SetString(1, "x");
        statement->SetBytes(2, StringToBytes("\\x41"));
        std::string row;
        try {
          auto rows = statement->ExecuteQueryPrepared();
          for (int column = 1; column <= 3 && (column > 1 || rows->Next()); ++column)
            row += rows->GetString(column) + "|";
          rows->Close();
        } catch (const EDbSQLException &error) {
          row = error.what();
        }
        EXPECT_EQ(row, text.first + "|x|5c783431|");
      }
      statement->Close();
    }
    session->Close();
  }
}

// A text's byte markers are asked about, as the text is written, once a
// session: the next statement of the same text and the same byte parameters
// sends the server the description of the text's guard, its command and its
// bytes alone, in one exchange, and its bytes still take the form of their
// target. A new session asks again.
TEST_F(StatementTest, EachTextIsAskedAboutOnceASession) {
  Exec(*connection_, "CREATE TABLE vekt_stmt.t (id int, txt text, bin bytea)");
  connection_->SetTransactionIsolation(TDbTransactIsolationLevel::tiReadCommitted);
  connection_->SetAutoCommit(false);
  const std::string text = "O'Brien \\x41 \xE7";
  const auto insert = [&](int id) {
    auto statement = connection_->PrepareStatement("INSERT INTO vekt_stmt.t VALUES (?, ?, ?)");
    statement->SetInt(1, id);
    statement->SetBytes(2, StringToBytes(text));
    statement->SetBytes(3, StringToBytes(text));
    statement->ExecuteUpdatePrepared();
    statement->Close();
  };
  const auto asked = [](const std::vector<std::string> &sent, int id) {
    const std::string text = "VALUES (" + std::to_string(id) + ", $1, $2)";
    return std::any_of(sent.begin(), sent.end(), [&](const std::string &message) {
      return message.starts_with("Parse") && message.find(text) != std::string::npos;
    });
  };
  EXPECT_TRUE(asked(SentWhile(*connection_, [&] { insert(1); }), 1));
  const std::vector<std::string> sent = SentWhile(*connection_, [&] { insert(2); });
  std::vector<std::string> kinds;
  for (const std::string &message : sent)
    kinds.push_back(message.substr(0, message.find('\t')));
  EXPECT_EQ(kinds,
            (std::vector<std::string>{"Describe", "Parse", "Bind", "Describe", "Execute", "Sync"}));
  ASSERT_EQ(sent.size(), 6u);
  EXPECT_TRUE(sent[0].starts_with("Describe\t S \"vekt_bytes_")) << sent[0];
  EXPECT_EQ(sent[1], "Parse\t \"\" \"INSERT INTO vekt_stmt.t VALUES (2, $1, $2)\" 0");
  auto rows = Query("SELECT txt, bin FROM vekt_stmt.t ORDER BY id");
  for (int row = 1; row <= 2; ++row) {
    ASSERT_TRUE(rows->Next());
    EXPECT_EQ(rows->GetString(1), text);
    EXPECT_EQ(rows->GetString(2), text);
  }
  rows->Close();
  connection_->Commit();
  connection_->Close();
  connection_->Open();
  EXPECT_TRUE(asked(SentWhile(*connection_, [&] { insert(3); }), 3));
}

// A text the server refused to prepare is asked about again, by the
// statement that met the refusal and by a new one: once its table is made,
// bytes for its text column go as text, not as bytea's hex text.
TEST_F(StatementTest, ARefusedTextIsAskedAboutAgain) {
  const std::string sql = "INSERT INTO vekt_stmt.later VALUES (?)";
  const auto insert = [&](IDbPreparedStatement &statement) {
    statement.SetBytes(1, StringToBytes("O'Brien"));
    statement.ExecuteUpdatePrepared();
  };
  auto refused = connection_->PrepareStatement(sql);
  EXPECT_THROW(insert(*refused), EDbSQLException);
  Exec(*connection_, "CREATE TABLE vekt_stmt.later (txt text)");
  insert(*refused);
  insert(*connection_->PrepareStatement(sql));
  refused->Close();
  auto rows = Query("SELECT txt FROM vekt_stmt.later");
  for (int row = 1; row <= 2; ++row) {
    ASSERT_TRUE(rows->Next());
    EXPECT_EQ(rows->GetString(1), "O'Brien");
  }
  EXPECT_FALSE(rows->Next());
  rows->Close();
}

// Bytes reach their column as it is when they are written, whatever
// happened to it since the session first wrote through the same text: its
// type changed by this session (inside its transaction) or by another, the
// table made again, search_path switched to another schema's table; a
// domain is written as its base type. Each case writes once, changes the
// table, then writes through the same statement and through a new one, from
// a WIN1252 session on the WIN1252 and on the UTF-8 database.
TEST_F(PostgreSQLTest, BytesReachTheirColumnAsItIsAtEachWrite) {
  struct Case {
    const char *name;
    const char *column; // the type of column v of table t
    const char *change; // run between the writes
    bool elsewhere;     // by another session
  };
  const Case cases[] = {
      {"text to bytea here", "text", "ALTER TABLE t ALTER v TYPE bytea USING NULL", false},
      {"text to bytea elsewhere", "text", "ALTER TABLE t ALTER v TYPE bytea USING NULL", true},
      {"bytea to text here", "bytea", "ALTER TABLE t ALTER v TYPE text USING NULL", false},
      {"bytea to text elsewhere", "bytea", "ALTER TABLE t ALTER v TYPE text USING NULL", true},
      {"made again as bytea", "text", "DROP TABLE t; CREATE TABLE t (id int, v bytea)", true},
      {"made again as text", "bytea", "DROP TABLE t; CREATE TABLE t (id int, v text)", false},
      {"search_path to a bytea t", "text",
       "CREATE TABLE vekt_bytes2.t (id int, v bytea); SET search_path = vekt_bytes2", false},
      {"search_path to a text t", "bytea",
       "CREATE TABLE vekt_bytes2.t (id int, v text); SET search_path = vekt_bytes2", false},
      {"text to a domain over bytea elsewhere", "text",
       "ALTER TABLE t ALTER v TYPE bytes_d USING NULL", true},
      {"domain over bytea", "bytes_d", "", false},
      {"domain over text", "text_d", "", false},
  };
  // Read by bytea's escape input, "\101" would be "A"; in a WIN1252 session
  // on the UTF-8 database, a text of the letters is converted.
  const std::string bytes = "O'a\\101b \xE7\xE3o";
  const std::string sql = "INSERT INTO t VALUES (?, ?)";
  for (const std::string &database : {Env("VEKT_TEST_PG_DB"), Env("VEKT_TEST_PG_DB_UTF8")})
    for (const Case &c : cases) {
      SCOPED_TRACE(database + ": " + c.name);
      auto session = Connect({"codepage=WIN1252"}, "", database);
      auto other = Connect({"codepage=WIN1252"}, "", database);
      session->Open();
      other->Open();
      Exec(*session, "DROP SCHEMA IF EXISTS vekt_bytes, vekt_bytes2 CASCADE");
      Exec(*session, "CREATE SCHEMA vekt_bytes; CREATE SCHEMA vekt_bytes2; "
                     "CREATE DOMAIN vekt_bytes.bytes_d AS bytea; "
                     "CREATE DOMAIN vekt_bytes.text_d AS text");
      for (TDbPostgreSQLConnection *connection : {session.get(), other.get()})
        Exec(*connection, "SET search_path = vekt_bytes");
      Exec(*session, std::string("CREATE TABLE t (id int, v ") + c.column + ")");
      if (!c.elsewhere) {
        session->SetTransactionIsolation(TDbTransactIsolationLevel::tiReadCommitted);
        session->SetAutoCommit(false);
      }
      const auto write = [&](IDbPreparedStatement &statement, int id) {
        statement.SetInt(1, id);
        statement.SetBytes(2, StringToBytes(bytes));
        statement.ExecuteUpdatePrepared();
      };
      auto before = session->PrepareStatement(sql);
      write(*before, 1);
      if (*c.change)
        Exec(c.elsewhere ? *other : *session, c.change);
      write(*before, 2);
      auto after = session->PrepareStatement(sql);
      write(*after, 3);
      auto statement = session->CreateStatement();
      auto rows = statement->ExecuteQuery("SELECT id, v FROM t WHERE id > 1 ORDER BY id");
      for (int id = 2; id <= 3; ++id) {
        ASSERT_TRUE(rows->Next());
        EXPECT_EQ(rows->GetInt(1), id);
        EXPECT_EQ(rows->GetString(2), bytes);
      }
      EXPECT_FALSE(rows->Next());
      rows->Close();
      before->Close();
      after->Close();
      statement->Close();
      session->Close();
      Exec(*other, "DROP SCHEMA vekt_bytes, vekt_bytes2 CASCADE");
      other->Close();
    }
}

// Bytes reach every column with their meaning: bytea and a domain over it
// take them as they are, text-like columns as the text they spell, and any
// other type reads that text with its own input or refuses it in words;
// never another type's binary form (825373492 for '1234' in an int, true
// for 'f', a jsonb without its leading byte). Each value is written twice
// through one statement: first as the server answers for the text, then
// bound where the text keeps a guard.
TEST_F(StatementTest, BytesKeepTheirMeaningInEveryColumn) {
  Exec(*connection_, "CREATE DOMAIN vekt_stmt.bytes_d AS bytea; "
                     "CREATE DOMAIN vekt_stmt.text_d AS text");
  struct Case {
    const char *column;
    std::string bytes;
    const char *stored; // as the server prints it; null: refused in words
  };
  const Case cases[] = {
      {"int", "1234", "1234"},
      {"bigint", "12345678", "12345678"},
      {"float8", "1.500000", "1.5"},
      {"boolean", "f", "false"},
      {"boolean", "0", "false"},
      {"jsonb", "{\"a\": 1}", "{\"a\": 1}"},
      {"jsonb", "\x01{\"a\": 1}", nullptr},
      {"int", "12x4", nullptr},
      {"text", "a\xE7\xE3o \x80", "a\xE7\xE3o \x80"},
      {"varchar(4)", "abcd", "abcd"},
      {"vekt_stmt.text_d", "O'Brien \\x41", "O'Brien \\x41"},
      {"bytea", std::string("a\0\\'", 4), "\\x61005c27"},
      {"vekt_stmt.bytes_d", std::string("a\0\\'", 4), "\\x61005c27"},
  };
  int table = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.column) + " from " + c.bytes);
    const std::string name = "vekt_stmt.m" + std::to_string(++table);
    Exec(*connection_, "CREATE TABLE " + name + " (id int, v " + c.column + ")");
    auto insert = connection_->PrepareStatement("INSERT INTO " + name + " VALUES (?, ?)");
    for (int id = 1; id <= 2; ++id) {
      insert->SetInt(1, id);
      insert->SetBytes(2, StringToBytes(c.bytes));
      WriteOrRefuse(*insert, c.stored);
    }
    insert->Close();
    auto rows = Query("SELECT v::text FROM " + name + " ORDER BY id");
    for (int id = 1; c.stored && id <= 2; ++id) {
      ASSERT_TRUE(rows->Next());
      EXPECT_EQ(rows->GetString(1), c.stored);
    }
    EXPECT_FALSE(rows->Next());
    rows->Close();
  }
}

// Bytes keep their meaning after the column changed its type under the
// text that writes them, here or in another session: the text's guard
// refuses before the text runs, and in autocommit the bytes are written as
// the server answers anew; inside a transaction the refusal stands, in
// words, and nothing is written.
TEST_F(PostgreSQLTest, BytesKeepTheirMeaningWhenTheColumnChanges) {
  struct Case {
    const char *name;
    const char *change;
    std::string bytes;
    const char *stored;
  };
  const Case cases[] = {
      {"text to int", "ALTER TABLE vekt_changed ALTER v TYPE int USING NULL", "1234", "1234"},
      {"text to bigint", "ALTER TABLE vekt_changed ALTER v TYPE bigint USING NULL", "12345678",
       "12345678"},
      {"text to boolean", "ALTER TABLE vekt_changed ALTER v TYPE boolean USING NULL", "f", "false"},
      {"made again as float8",
       "DROP TABLE vekt_changed; CREATE TABLE vekt_changed (id int, v float8)", "1.500000", "1.5"},
  };
  for (bool autoCommit : {true, false})
    for (const Case &c : cases) {
      SCOPED_TRACE(std::string(c.name) + (autoCommit ? "" : " in a transaction"));
      auto session = Connect();
      auto other = Connect();
      session->Open();
      other->Open();
      Exec(*session, "DROP TABLE IF EXISTS vekt_changed; "
                     "CREATE TABLE vekt_changed (id int, v text)");
      if (!autoCommit) {
        session->SetTransactionIsolation(TDbTransactIsolationLevel::tiReadCommitted);
        session->SetAutoCommit(false);
      }
      auto insert = session->PrepareStatement("INSERT INTO vekt_changed VALUES (?, ?)");
      for (int id = 1; id <= 2; ++id) { // the second is bound, under the guard
        insert->SetInt(1, id);
        insert->SetBytes(2, StringToBytes("O'Brien"));
        insert->ExecuteUpdatePrepared();
      }
      session->Commit();
      Exec(*other, c.change);
      insert->SetInt(1, 3);
      insert->SetBytes(2, StringToBytes(c.bytes));
      WriteOrRefuse(*insert, autoCommit);
      if (!autoCommit)
        session->Rollback();
      EXPECT_EQ(Psql("SELECT v::text FROM vekt_changed WHERE id = 3", Env("VEKT_TEST_PG_DB")),
                autoCommit ? std::string(c.stored) + "\n" : "");
      insert->Close();
      session->Close();
      Exec(*other, "DROP TABLE vekt_changed");
      other->Close();
    }
}

// Whatever the shape of the text, bytes reach a text column as the text
// they spell and bytea as they are, never as bytea's hex text: two
// commands in one text, a CTE whose VALUES the server types from the
// literal beside the marker, a typed literal (DATE ?) beside the marker.
TEST_F(StatementTest, BytesKeepTheirMeaningWhateverTheTextsShape) {
  Exec(*connection_, "CREATE TABLE vekt_stmt.s (id int, txt text, bin bytea, day date)");
  const std::string text = "a\xE7\xE3o \x80", bytes("\0\\'\xFF", 4);
  struct Case {
    const char *name;
    const char *sql; // markers: id, then the bytes, then the day when it has one
    bool toText;
  };
  const Case cases[] = {
      {"two commands, text", "INSERT INTO vekt_stmt.s (id, txt) VALUES (?, ?); SELECT 1", true},
      {"two commands, bytea", "SELECT 1; INSERT INTO vekt_stmt.s (id, bin) VALUES (?, ?)", false},
      {"a CTE, text",
       "WITH x(i, b) AS (VALUES (?, ?)) INSERT INTO vekt_stmt.s (id, txt) SELECT i, b FROM x",
       true},
      {"a CTE, bytea",
       "WITH x(i, b) AS (VALUES (?, ?)) INSERT INTO vekt_stmt.s (id, bin) SELECT i, b FROM x",
       false},
      {"DATE ?, text", "INSERT INTO vekt_stmt.s (id, txt, day) VALUES (?, ?, DATE ?)", true},
      {"DATE ?, bytea", "INSERT INTO vekt_stmt.s (id, bin, day) VALUES (?, ?, DATE ?)", false},
  };
  int id = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    auto statement = connection_->PrepareStatement(c.sql);
    for (int run = 0; run < 2; ++run) {
      statement->SetInt(1, ++id);
      statement->SetBytes(2, StringToBytes(c.toText ? text : bytes));
      if (std::string_view(c.sql).ends_with("DATE ?)"))
        statement->SetDate(3, runtime::EncodeDate(2024, 2, 29));
      EXPECT_NO_THROW(statement->ExecuteUpdatePrepared());
      auto rows = Query(runtime::Format("SELECT txt, bin FROM vekt_stmt.s WHERE id = %d", id));
      const bool written = rows->Next(); // every case runs, whichever fails
      EXPECT_TRUE(written);
      if (written) {
        EXPECT_EQ(rows->GetString(c.toText ? 1 : 2), c.toText ? text : bytes);
      }
      rows->Close();
    }
    statement->Close();
  }
}

// Bytes go to bytea as they are and to a text column as a text in the
// client's encoding: bytes no text there can hold (a zero byte; on the UTF-8
// database, a byte WIN1252 leaves undefined) are refused in the server's
// words and leave no row. No bytes are an empty value, not NULL.
TEST_F(PostgreSQLTest, BytesATextCannotHoldAreRefusedInWords) {
  struct Case {
    const char *name;
    std::string bytes;
    bool win1252Holds, utf8Holds;
  };
  const Case cases[] = {{"a zero byte", std::string("a\0b", 3), false, false},
                        {"0x81", "a\x81", true, false},
                        {"nothing", "", true, true}};
  for (const std::string &database : {Env("VEKT_TEST_PG_DB"), Env("VEKT_TEST_PG_DB_UTF8")}) {
    SCOPED_TRACE(database);
    auto session = Connect({"codepage=WIN1252"}, "", database);
    session->Open();
    Exec(*session, "DROP TABLE IF EXISTS vekt_refused; "
                   "CREATE TABLE vekt_refused (id int, txt text, bin bytea)");
    auto toBytea = session->PrepareStatement("INSERT INTO vekt_refused (id, bin) VALUES (?, ?)");
    auto toText = session->PrepareStatement("INSERT INTO vekt_refused (id, txt) VALUES (?, ?)");
    const bool utf8 = database == Env("VEKT_TEST_PG_DB_UTF8");
    int id = 0;
    for (const Case &c : cases) {
      SCOPED_TRACE(c.name);
      toBytea->SetInt(1, ++id);
      toBytea->SetBytes(2, StringToBytes(c.bytes));
      toBytea->ExecuteUpdatePrepared();
      toText->SetInt(1, ++id);
      toText->SetBytes(2, StringToBytes(c.bytes));
      WriteOrRefuse(*toText, utf8 ? c.utf8Holds : c.win1252Holds);
    }
    toBytea->Close();
    toText->Close();
    auto statement = session->CreateStatement();
    auto rows = statement->ExecuteQuery("SELECT id, txt, bin FROM vekt_refused ORDER BY id");
    id = 0;
    for (const Case &c : cases) {
      SCOPED_TRACE(c.name);
      ASSERT_TRUE(rows->Next());
      EXPECT_EQ(rows->GetInt(1), ++id);
      EXPECT_EQ(rows->GetString(3), c.bytes);
      EXPECT_FALSE(rows->IsNull(3));
      ++id;
      if (utf8 ? c.utf8Holds : c.win1252Holds) {
        ASSERT_TRUE(rows->Next());
        EXPECT_EQ(rows->GetInt(1), id);
        EXPECT_EQ(rows->GetString(2), c.bytes);
        EXPECT_FALSE(rows->IsNull(2));
      }
    }
    EXPECT_FALSE(rows->Next());
    rows->Close();
    Exec(*session, "DROP TABLE vekt_refused");
    statement->Close();
    session->Close();
  }
}

// Texts read in place give what their copies give; dates and times are read
// by the shape of their text, ISO or compact.
TEST_F(StatementTest, CellsReadInPlaceAsTheirCopies) {
  auto rows = Query("SELECT 'ab  '::bpchar(4), ''::bpchar(3), NULL::text, "
                    "decode('00ff41', 'hex'), 'Ação'::varchar, '2024-12-31'::date, "
                    "'10:20:30'::time, '20241231102030'::varchar, "
                    "'2024-12-31 10:20:30.25'::timestamp");
  ASSERT_TRUE(rows->Next());
  struct Case {
    int column;
    std::string text;
    bool null;
  };
  const Case cases[] = {{1, "ab", false},
                        {2, "", false},
                        {3, "", true},
                        {4,
                         std::string("\0\xFF"
                                     "A",
                                     3),
                         false},
                        {5, "Ação", false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.column);
    EXPECT_EQ(rows->GetStringView(c.column), c.text);
    EXPECT_EQ(rows->WasNull(), c.null);
    EXPECT_EQ(rows->GetString(c.column), c.text);
    EXPECT_EQ(rows->GetPChar(c.column), c.text.substr(0, c.text.find('\0')));
  }
  const double day = runtime::EncodeDate(2024, 12, 31).Value();
  const double time = runtime::EncodeTime(10, 20, 30, 0).Value();
  EXPECT_EQ(rows->GetDate(6).Value(), day);
  EXPECT_EQ(rows->GetTimestamp(6).Value(), day);
  EXPECT_NEAR(rows->GetTime(7).Value(), time, 1e-9);
  EXPECT_EQ(rows->GetDate(8).Value(), day); // compact
  EXPECT_NEAR(rows->GetTime(8).Value(), time, 1e-9);
  EXPECT_NEAR(rows->GetTimestamp(8).Value(), day + time, 1e-9);
  EXPECT_NEAR(rows->GetTimestamp(9).Value(), day + time, 1e-9); // to the second
  EXPECT_EQ(rows->GetDate(9).Value(), day);
  rows->Close();
}

TEST_F(StatementTest, MovesOverTheRowsLibpqHolds) {
  auto rows = Query("SELECT generate_series(1, 3) AS n");
  EXPECT_TRUE(rows->MoveAbsolute(-1));
  EXPECT_EQ(rows->GetInt(1), 3);
  EXPECT_FALSE(rows->MoveAbsolute(-5));
  EXPECT_TRUE(rows->IsBeforeFirst());
  EXPECT_FALSE(rows->MoveAbsolute(4));
  EXPECT_TRUE(rows->IsAfterLast());
  EXPECT_FALSE(rows->MoveAbsolute(5));
  EXPECT_EQ(rows->GetRow(), 4);
  rows->Close();

  auto statement = connection_->CreateStatement();
  statement->SetResultSetType(rtForwardOnly);
  auto forward = statement->ExecuteQuery("SELECT generate_series(1, 3) AS n");
  while (forward->Next()) {
  }
  EXPECT_EQ(MessageOf<EDbSQLException>([&] { forward->MoveAbsolute(1); }),
            "Operation is not allowed in FORWARD ONLY mode");
  forward->Close();
}

TEST_F(StatementTest, ParametersBecomeLiterals) {
  const runtime::FormatSettingsScope settings;
  runtime::FormatSettings().DecimalSeparator = ',';
  auto statement = connection_->PrepareStatement(
      "SELECT 'it\\'s ?' AS q, ? AS a, ? AS b, ? AS c, ? AS d, ? AS e, ? AS f, ? AS g");
  statement->SetString(1, "O'Brien");
  statement->SetString(2, "C:\\dir");
  statement->SetInt(3, 42);
  statement->SetDouble(4, 1.5);
  statement->SetDate(5, runtime::EncodeDate(2024, 1, 31));
  statement->SetTimestamp(6, runtime::EncodeDateTime(2024, 1, 31, 8, 5, 9, 0));
  statement->SetNull(7, stInteger);
  auto rows = statement->ExecuteQueryPrepared();
  ASSERT_TRUE(rows->Next());
  EXPECT_EQ(rows->GetString(1), "it's ?");
  EXPECT_EQ(rows->GetString(2), "O'Brien");
  EXPECT_EQ(rows->GetString(3), "C:\\dir");
  EXPECT_EQ(rows->GetInt(4), 42);
  EXPECT_EQ(rows->GetString(5), "1.5");
  EXPECT_EQ(rows->GetString(6), "2024-01-31");
  EXPECT_EQ(rows->GetString(7), "2024-01-31 08:05:09");
  EXPECT_TRUE(rows->IsNull(8));
  rows->Close();
  EXPECT_EQ(log_->commands.back(),
            "SELECT 'it\\'s ?' AS q, E'O\\047Brien' AS a, E'C:\\134dir' AS b, 42 AS c, 1.5 AS d, "
            "'2024-01-31'::date AS e, '2024-01-31 08:05:09'::timestamp AS f, NULL AS g");
  statement->Close();
}

// NaN and the infinities go as PostgreSQL's own words, typed as numbers:
// stored in float8, real and numeric, found again by a comparison as a row
// is found when it is changed, and read back as themselves.
TEST_F(StatementTest, NonFiniteNumbersAreTheServersWords) {
  Exec(*connection_, "CREATE TABLE vekt_stmt.n (id int, f float8, r real, num numeric)");
  const double values[] = {std::numeric_limits<double>::quiet_NaN(),
                           std::numeric_limits<double>::infinity(),
                           -std::numeric_limits<double>::infinity()};
  auto insert = connection_->PrepareStatement("INSERT INTO vekt_stmt.n VALUES (?, ?, ?, ?)");
  auto find = connection_->PrepareStatement(
      "SELECT count(*), max(f * 2) FROM vekt_stmt.n WHERE f = ? AND r = ? AND num = ?");
  for (int id = 0; id < 3; ++id) {
    const double value = values[id];
    SCOPED_TRACE(value);
    insert->SetInt(1, id);
    insert->SetDouble(2, value);
    insert->SetFloat(3, static_cast<float>(value));
    insert->SetBigDecimal(4, value);
    insert->ExecuteUpdatePrepared();
    find->SetDouble(1, value);
    find->SetFloat(2, static_cast<float>(value));
    find->SetBigDecimal(3, value);
    auto rows = find->ExecuteQueryPrepared();
    ASSERT_TRUE(rows->Next());
    EXPECT_EQ(rows->GetInt(1), 1);
    const double doubled = rows->GetDouble(2);
    EXPECT_TRUE(std::isnan(value) ? std::isnan(doubled) : doubled == value);
    rows->Close();
  }
  insert->Close();
  find->Close();
  EXPECT_EQ(Psql("SELECT f, r, num FROM vekt_stmt.n ORDER BY id", Env("VEKT_TEST_PG_DB")),
            "NaN|NaN|NaN\nInfinity|Infinity|Infinity\n-Infinity|-Infinity|-Infinity\n");
}

// A row is found again by its key, or, in a table without one, by the
// values it was read with: times (a fraction of a second kept beside what is
// read), NaN and the infinities are found; a numeric past a double's digits
// is not, and the change is refused, as it is for one of two equal rows.
TEST_F(StatementTest, EditsAreSavedOnlyOnTheirOwnRow) {
  Exec(*connection_, "SET search_path = vekt_stmt");
  vekt::db::testing::CheckEditsFindTheirRows(
      *connection_,
      {{"a time to the second", "time(6)", "'23:59:59'", true},
       {"a moment to the second", "timestamp(6)", "'2024-02-29 13:45:10'", true},
       {"a time to the microsecond", "time(6)", "'23:59:59.999999'", true},
       {"a time with half a second", "time(6)", "'10:20:30.5'", true},
       {"a moment to the microsecond", "timestamp(6)", "'2024-02-29 13:45:10.123456'", true},
       {"NaN", "float8", "'NaN'", true},
       {"infinity", "float8", "'Infinity'", true},
       {"minus infinity", "float8", "'-Infinity'", true},
       {"a numeric NaN", "numeric", "'NaN'", true},
       {"a numeric infinity", "numeric", "'Infinity'", true},
       {"a numeric past a double's digits", "numeric(38,3)", "12345678901234567890.123", false},
       {"a text", "varchar(10)", "'O''Brien'", true}});
}

// A time is read to the second, but a change finds the row that holds its
// fraction, never the one beside it holding the whole second.
TEST_F(StatementTest, EditsFindTheRowOfAFractionOfASecond) {
  Exec(*connection_, "SET search_path = vekt_stmt");
  vekt::db::testing::CheckEditsFindTheRowOfAFraction(
      *connection_,
      {{"half a second", "timestamp(6)", "'2024-02-29 10:20:30.5'", "'2024-02-29 10:20:30'"},
       {"a microsecond", "time(6)", "'10:20:30.000001'", "'10:20:30'"},
       {"the microseconds of a day's end", "time(6)", "'23:59:59.999999'", "'23:59:59'"},
       {"a moment with its zone", "timestamptz", "'2024-02-29 10:20:30.123456-03'",
        "'2024-02-29 10:20:30-03'"},
       {"a moment past 2079", "timestamp(6)", "'2100-01-01 10:20:30.25'", "'2100-01-01 10:20:30'"},
       {"a moment before 1899", "timestamp(6)", "'1600-03-01 10:20:30.75'",
        "'1600-03-01 10:20:30'"},
       // From 2079-06-05 a double's days no longer tell every microsecond
       // apart; late in 9999 only tens of them.
       {"a microsecond no double carries", "timestamp(6)", "'2079-06-05 12:47:00.421936'",
        "'2079-06-05 12:47:00'"},
       {"a microsecond late in 9999", "timestamp(6)", "'9999-12-31 23:59:59.123457'",
        "'9999-12-31 23:59:59'"}});
}

// Posting the row cache is all or nothing: a transaction of its own where
// statements commit one by one (autocommit, or no level: no transaction),
// a savepoint in the caller's transaction, which goes on after a failure.
TEST_F(StatementTest, PostingTheRowCacheIsAllOrNothing) {
  Exec(*connection_, "SET search_path = vekt_stmt");
  using enum TDbTransactIsolationLevel;
  vekt::db::testing::CheckPostsAllOrNothing(
      *connection_, {{"autocommit, no level", true, tiNone, true},
                     {"autocommit, read committed", true, tiReadCommitted, true},
                     {"autocommit off, no level", false, tiNone, true},
                     {"the caller's transaction", false, tiReadCommitted, true},
                     {"the caller's transaction, serializable", false, tiSerializable, true}});
}

// A post of one row is one statement, all or nothing by itself: in
// autocommit the server gets that statement alone, with no transaction of
// the post's own, for an insert, an edit and a delete. In the caller's
// transaction, where a failed statement would leave the transaction
// refusing every later one, it goes under a savepoint. A post of two rows
// keeps its group.
TEST_F(StatementTest, APostOfOneStatementRunsAsItself) {
  Exec(*connection_, "CREATE TABLE vekt_stmt.p (id int PRIMARY KEY, v text)");
  Exec(*connection_, "INSERT INTO vekt_stmt.p VALUES (1, 'a'), (2, 'b')");
  using enum TDbTransactIsolationLevel;
  struct Case {
    const char *name;
    bool autoCommit;
    TDbTransactIsolationLevel level;
    std::vector<std::string> group;
    bool savepoint; // around a post of one statement
  };
  for (const Case &c :
       {Case{"autocommit", true, tiNone, {"BEGIN", "UPDATE", "UPDATE", "COMMIT"}, false},
        Case{"the caller's transaction",
             false,
             tiReadCommitted,
             {"SAVEPOINT", "UPDATE", "UPDATE", "RELEASE"},
             true}}) {
    SCOPED_TRACE(c.name);
    connection_->SetTransactionIsolation(c.level);
    connection_->SetAutoCommit(c.autoCommit);
    auto statement = connection_->CreateStatement();
    statement->SetResultSetConcurrency(rcUpdatable);
    statement->SetResultSetType(rtScrollInsensitive);
    auto rows = statement->ExecuteQuery("SELECT id, v FROM vekt_stmt.p ORDER BY id");
    auto cached = std::dynamic_pointer_cast<IDbCachedResultSet>(rows);
    ASSERT_TRUE(cached);
    ASSERT_TRUE(rows->Last()); // every row read: the new one comes last
    const auto alone = [&](const std::string &write) {
      return c.savepoint ? std::vector<std::string>{"SAVEPOINT", write, "RELEASE"}
                         : std::vector<std::string>{write};
    };
    EXPECT_EQ(WritesWhile(*connection_,
                          [&] {
                            rows->MoveToInsertRow();
                            rows->UpdateInt(1, 3);
                            rows->UpdateString(2, "c");
                            rows->InsertRow();
                          }),
              alone("INSERT"));
    EXPECT_EQ(WritesWhile(*connection_, [&] { rows->DeleteRow(); }), alone("DELETE"));
    ASSERT_TRUE(rows->First());
    EXPECT_EQ(WritesWhile(*connection_,
                          [&] {
                            rows->UpdateString(2, "x");
                            rows->UpdateRow();
                          }),
              alone("UPDATE"));
    cached->SetCachedUpdates(true);
    for (int row = 1; row <= 2; ++row) {
      rows->MoveAbsolute(row);
      rows->UpdateString(2, std::string(c.name, 1));
      rows->UpdateRow();
    }
    EXPECT_EQ(WritesWhile(*connection_, [&] { cached->PostUpdates(); }), c.group);
    rows->Close();
    statement->Close();
    if (!c.autoCommit)
      connection_->Commit();
    EXPECT_EQ(Psql("SELECT string_agg(id || v, ',' ORDER BY id) FROM vekt_stmt.p",
                   Env("VEKT_TEST_PG_DB")),
              std::string("1") + c.name[0] + ",2" + c.name[0] + "\n");
    connection_->SetAutoCommit(true);
    connection_->SetTransactionIsolation(tiNone);
  }
}

// Without "beginreq" a level opens no transaction block: a post of one
// statement takes no savepoint there, which the server would refuse.
TEST_F(StatementTest, APostOutsideATransactionBlockTakesNoSavepoint) {
  Exec(*connection_, "CREATE TABLE vekt_stmt.nb (id int PRIMARY KEY, v text)");
  Exec(*connection_, "INSERT INTO vekt_stmt.nb VALUES (1, 'a')");
  auto connection = Connect({"beginreq=N"});
  connection->SetTransactionIsolation(TDbTransactIsolationLevel::tiReadCommitted);
  connection->SetAutoCommit(false);
  connection->Open();
  auto statement = connection->CreateStatement();
  statement->SetResultSetConcurrency(rcUpdatable);
  auto rows = statement->ExecuteQuery("SELECT id, v FROM vekt_stmt.nb");
  ASSERT_TRUE(rows->Next());
  EXPECT_EQ(WritesWhile(*connection,
                        [&] {
                          rows->UpdateString(2, "b");
                          rows->UpdateRow();
                        }),
            std::vector<std::string>{"UPDATE"});
  rows->Close();
  statement->Close();
  EXPECT_EQ(Psql("SELECT v FROM vekt_stmt.nb", Env("VEKT_TEST_PG_DB")), "b\n");
  connection->Close();
}

// Times with microseconds at random, the year's edge cases among them: a
// change finds its row at every date.
TEST_F(StatementTest, EditsFindTheRowOfEveryMicrosecond) {
  Exec(*connection_, "SET search_path = vekt_stmt");
  vekt::db::testing::CheckEditsOfRandomMicroseconds(*connection_, "timestamp(6)",
                                                    {1900, 2026, 2078, 2079, 2100, 9999}, 200);
}

// The literal of each remaining type, as the server then reads it back;
// bytes the server can type in their place are bound to the text.
TEST_F(StatementTest, EachTypeBecomesItsLiteral) {
  auto statement =
      std::dynamic_pointer_cast<TDbEmulatedPreparedStatement>(connection_->PrepareStatement(
          "SELECT ?, ?, ?, encode(?, 'hex'), ?, encode(?, 'hex'), ?, ?, ?"));
  ASSERT_TRUE(statement);
  statement->SetBoolean(1, true);
  statement->SetBoolean(2, false);
  statement->SetTime(3, runtime::EncodeTime(8, 5, 9, 7));
  statement->SetBytes(4, {0x00, 0xff, 0x27});
  runtime::TMemoryStream text("it's");
  statement->SetAsciiStream(5, &text);
  runtime::TMemoryStream bytes(std::string("\0\\", 2));
  statement->SetBinaryStream(6, &bytes);
  statement->SetBinaryStream(7, nullptr);
  statement->SetUnicodeString(8, u"a\u00e7\u00e3o");
  statement->SetNull(9, stBoolean);
  EXPECT_EQ(statement->BuildSQL(),
            "SELECT TRUE, FALSE, '08:05:09.007'::time, encode($1, 'hex'), E'it\\047s', "
            "encode($2, 'hex'), NULL, E'a\xe7\xe3o', NULL"); // bytes bound when it runs
  auto rows = statement->ExecuteQueryPrepared();
  ASSERT_TRUE(rows->Next());
  EXPECT_TRUE(rows->GetBoolean(1));
  EXPECT_FALSE(rows->GetBoolean(2));
  EXPECT_EQ(rows->GetString(3), "08:05:09.007");
  EXPECT_EQ(rows->GetString(4), "00ff27");
  EXPECT_EQ(rows->GetString(5), "it's");
  EXPECT_EQ(rows->GetString(6), "005c");
  EXPECT_TRUE(rows->IsNull(7));
  EXPECT_EQ(rows->GetString(8), "a\xe7\xe3o");
  EXPECT_TRUE(rows->IsNull(9));
  rows->Close();
  statement->Close();
}

TEST_F(StatementTest, UpdatesCountAndCommitInAutoCommit) {
  Exec(*connection_, "CREATE TABLE vekt_stmt.n (id int)");
  Exec(*connection_, "INSERT INTO vekt_stmt.n VALUES (1), (2)");
  auto statement = connection_->CreateStatement();
  EXPECT_FALSE(statement->Execute("UPDATE vekt_stmt.n SET id = id + 10"));
  EXPECT_EQ(statement->GetUpdateCount(), 2);
  connection_->SetTransactionIsolation(TDbTransactIsolationLevel::tiReadCommitted);
  log_->commands.clear();
  EXPECT_EQ(statement->ExecuteUpdate("DELETE FROM vekt_stmt.n WHERE id = 11"), 1);
  EXPECT_EQ(log_->commands,
            (std::vector<std::string>{"DELETE FROM vekt_stmt.n WHERE id = 11", "COMMIT", "BEGIN",
                                      "SET TRANSACTION ISOLATION LEVEL READ COMMITTED"}));
  EXPECT_EQ(Psql("SELECT id FROM vekt_stmt.n", Env("VEKT_TEST_PG_DB")), "12\n");
  EXPECT_EQ(MessageOf<EDbSQLException>([&] {
              statement->ExecuteUpdate("DELETE FROM nowhere");
            }).substr(0, 17),
            "SQL Error: ERROR:");
  statement->Close();
  connection_->SetTransactionIsolation(TDbTransactIsolationLevel::tiNone);
}

TEST_F(StatementTest, SequencesAnswerTheirValues) {
  Exec(*connection_, "CREATE SEQUENCE vekt_stmt.s START 5");
  auto sequence = connection_->CreateSequence("vekt_stmt.s", 1);
  EXPECT_EQ(sequence->GetNextValue(), 5);
  EXPECT_EQ(sequence->GetNextValue(), 6);
  EXPECT_EQ(sequence->GetCurrentValue(), 6);
  auto quoted = connection_->CreateSequence("it's", 1);
  EXPECT_EQ(MessageOf<EDbSQLException>([&] { quoted->GetNextValue(); }).substr(0, 17),
            "SQL Error: ERROR:");
}

TEST_F(StatementTest, LargeObjectsHoldBinaryStreamsWithOidAsBlob) {
  // Large-object descriptors live within a transaction.
  auto blobs = Connect({"oidasblob=true"});
  blobs->SetTransactionIsolation(TDbTransactIsolationLevel::tiReadCommitted);
  blobs->Open();
  Exec(*blobs, "CREATE TABLE vekt_stmt.lo (id int, data oid)");
  auto insert = blobs->PrepareStatement("INSERT INTO vekt_stmt.lo VALUES (?, ?)");
  for (int i = 1; i <= 2; ++i) {
    runtime::TMemoryStream stream(AllBytes());
    insert->SetInt(1, i);
    insert->SetBinaryStream(2, &stream);
    insert->ExecuteUpdatePrepared();
  }
  insert->Close();
  auto statement = blobs->CreateStatement();
  auto rows = statement->ExecuteQuery("SELECT data FROM vekt_stmt.lo ORDER BY id");
  ASSERT_TRUE(rows->Next());
  auto first = std::dynamic_pointer_cast<IDbPostgreSQLBlob>(rows->GetBlob(1));
  ASSERT_TRUE(first);
  EXPECT_EQ(first->GetStream()->Size(), 256);
  EXPECT_EQ(first->GetString(), AllBytes());
  ASSERT_TRUE(rows->Next());
  EXPECT_NE(std::dynamic_pointer_cast<IDbPostgreSQLBlob>(rows->GetBlob(1))->GetBlobOid(),
            first->GetBlobOid()); // a new object per execution
  rows->Close();
  statement->Close();
  blobs->Close();
}

// Every text and byte string arrives byte for byte, written as parameters and
// as the driver's literals, on the WIN1252 and the UTF-8 database, with the
// session's standard_conforming_strings off (as the driver sets it) and on.
TEST_F(PostgreSQLTest, ValuesRoundTripUnderEitherStringSetting) {
  const std::string texts[] = {"O'Brien", "it\\'s", "''",      "ends in \\",           "a -- b",
                               "a /* b",  "a; b",   "$$ a $$", "a\xE7\xE3o \xE7 \x80", ""};
  std::string megabyte(1 << 20, '\0');
  for (size_t i = 0; i < megabyte.size(); ++i)
    megabyte[i] = static_cast<char>(i * 7 % 251);
  const std::string blobs[] = {std::string("a\0b", 3), std::string("\x81\x8D\x00\xFF\\'", 6),
                               "\\x41", megabyte};
  for (const std::string &database : {Env("VEKT_TEST_PG_DB"), Env("VEKT_TEST_PG_DB_UTF8")})
    for (const char *setting : {"off", "on"}) {
      SCOPED_TRACE(database + ", standard strings " + setting);
      runtime::TStringList info;
      info.Add("username=" + Env("VEKT_TEST_PG_USER"));
      info.Add("password=" + Env("VEKT_TEST_PG_PASSWORD"));
      info.Add("codepage=WIN1252");
      auto connection = std::dynamic_pointer_cast<TDbPostgreSQLConnection>(
          DriverManager()->GetConnectionWithParams(Url("postgresql-8.x", database), &info));
      connection->Open();
      Exec(*connection, std::string("SET standard_conforming_strings = ") + setting);
      Exec(*connection, "DROP TABLE IF EXISTS vekt_roundtrip");
      Exec(*connection, "CREATE TABLE vekt_roundtrip (id int, txt text, bin bytea, "
                        "price numeric(18,4))");
      auto insert = connection->PrepareStatement("INSERT INTO vekt_roundtrip VALUES (?, ?, ?, ?)");
      auto literal = connection->CreateStatement();
      int id = 0;
      for (const std::string &text : texts) {
        insert->SetInt(1, ++id);
        insert->SetString(2, text);
        insert->SetNull(3, stBinaryStream);
        insert->SetBigDecimal(4, 1234.5678);
        insert->ExecuteUpdatePrepared();
        literal->ExecuteUpdate("INSERT INTO vekt_roundtrip VALUES (" + std::to_string(++id) + ", " +
                               EscapeToSqlLiteral(text, *connection->GetPlainDriver(),
                                                  connection->GetConnectionHandle()) +
                               ", NULL, -0.0001)");
      }
      for (const std::string &blob : blobs) {
        runtime::TMemoryStream stream(blob);
        insert->SetInt(1, ++id);
        insert->SetNull(2, stString);
        insert->SetBinaryStream(3, &stream);
        insert->SetNull(4, stBigDecimal);
        insert->ExecuteUpdatePrepared();
        insert->SetInt(1, ++id);
        insert->SetBytes(3, StringToBytes(blob));
        insert->ExecuteUpdatePrepared();
        literal->ExecuteUpdate("INSERT INTO vekt_roundtrip VALUES (" + std::to_string(++id) +
                               ", NULL, " + ByteaToSqlLiteral(blob) + ", NULL)");
      }
      // A NUL cannot be in a PostgreSQL text: refused, nothing stored.
      insert->SetInt(1, ++id);
      insert->SetString(2, std::string("a\0b", 3));
      insert->SetNull(3, stBinaryStream);
      EXPECT_THROW(insert->ExecuteUpdatePrepared(), EDbSQLException);
      insert->Close();

      auto rows = literal->ExecuteQuery(
          "SELECT id, txt, bin, price, octet_length(bin) FROM vekt_roundtrip ORDER BY id");
      for (const std::string &text : texts)
        for (const char *path : {"parameter", "literal"}) {
          SCOPED_TRACE(std::string(path) + " " + text);
          ASSERT_TRUE(rows->Next());
          EXPECT_EQ(rows->GetString(2), text);
          EXPECT_FALSE(rows->IsNull(2)); // the empty text is not NULL
          EXPECT_EQ(rows->GetString(4), path[0] == 'p' ? "1234.5678" : "-0.0001");
        }
      for (const std::string &blob : blobs)
        for (const char *path : {"stream", "bytes", "literal"}) {
          SCOPED_TRACE(std::string(path) + " blob of " + std::to_string(blob.size()));
          ASSERT_TRUE(rows->Next());
          EXPECT_TRUE(rows->IsNull(2));
          EXPECT_EQ(rows->GetInt(5), static_cast<int>(blob.size()));
          EXPECT_TRUE(rows->GetBlob(3)->GetString() == blob); // not printed: a megabyte
          EXPECT_TRUE(rows->IsNull(4));
        }
      EXPECT_FALSE(rows->Next());
      rows->Close();
      Exec(*connection, "DROP TABLE vekt_roundtrip");
      literal->Close();
      connection->Close();
    }
}

// varchar(n) and char(n) are sized by their declaration in bytes of what
// the session receives; a client in SQL_ASCII receives the server's bytes
// unconverted, so five letters of two bytes in UTF-8 fill a varchar(5) with
// ten, and the row cache keeps all ten.
TEST_F(PostgreSQLTest, SizedTextsFitTheBytesTheSessionReceives) {
  const std::string letters = "\xC3\xA7\xC3\xA7\xC3\xA7\xC3\xA7\xC3\xA7";
  for (const char *codepage : {"UTF8", "SQL_ASCII"}) {
    SCOPED_TRACE(codepage);
    runtime::TStringList info;
    info.Add("username=" + Env("VEKT_TEST_PG_USER"));
    info.Add("password=" + Env("VEKT_TEST_PG_PASSWORD"));
    info.Add(std::string("codepage=") + codepage);
    auto connection =
        std::dynamic_pointer_cast<TDbPostgreSQLConnection>(DriverManager()->GetConnectionWithParams(
            Url("postgresql-8.x", Env("VEKT_TEST_PG_DB_UTF8")), &info));
    auto statement = connection->CreateStatement();
    statement->SetResultSetConcurrency(rcUpdatable);
    auto rows = statement->ExecuteQuery("SELECT '" + letters + "'::varchar(5) AS word, '" +
                                        letters + "'::char(5) AS fixed");
    ASSERT_TRUE(rows->Next());
    EXPECT_EQ(rows->GetString(1), letters);
    EXPECT_EQ(rows->GetString(2), letters);
    rows->Close();
    statement->Close();
    connection->Close();
  }
}

// A statement keeps the result set of its last Execute and the result set
// names its statement: dropping both without Close frees both, and dropping
// the statement alone closes the result set it gave out.
TEST_F(StatementTest, DroppingAStatementAndItsResultSetFreesBoth) {
  for (int concurrency : {rcReadOnly, rcUpdatable}) {
    SCOPED_TRACE(concurrency);
    auto statement = connection_->CreateStatement();
    statement->SetResultSetConcurrency(concurrency);
    ASSERT_TRUE(statement->Execute("SELECT 1 AS um"));
    auto rows = statement->GetResultSet();
    ASSERT_TRUE(rows->Next());
    EXPECT_EQ(rows->GetStatement(), statement);
    const std::weak_ptr<IDbStatement> weakStatement = statement;
    const std::weak_ptr<IDbResultSet> weakRows = rows;
    statement.reset();
    EXPECT_TRUE(weakStatement.expired());
    EXPECT_EQ(MessageOf<EDbSQLException>([&] { rows->Next(); }),
              "Operation is not allowed for closed dataset");
    rows.reset();
    EXPECT_TRUE(weakRows.expired());
  }
  auto statement = connection_->CreateStatement();
  ASSERT_TRUE(statement->Execute("SELECT 1 AS um"));
  const std::weak_ptr<IDbResultSet> weakRows = statement->GetResultSet();
  statement.reset(); // its result set never taken
  EXPECT_TRUE(weakRows.expired());
}
