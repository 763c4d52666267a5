// Statements reach the server with the meaning they were written with:
// dollar quotes and nested comments are whole, markers stand only where the
// server reads SQL, and values are escaped by the characters of the
// session's client encoding.
#include <gtest/gtest.h>

#include "db/core/tests/edit_checks.h"
#include "db/postgresql/statement.h"
#include "db/postgresql/tests/server.h"

#include "platform/runtime/text.h"

using namespace vekt;
using namespace vekt::db;
using namespace vekt::db::postgresql;
using namespace vekt::db::postgresql::test;
using vekt::testing::MessageOf;

namespace {
namespace VEKT_UNITY_ID {
// A schema of its own on the WIN1252 test database, dropped at the end.
class SqlTextTest : public PostgreSQLTest {
protected:
  void SetUp() override {
    PostgreSQLTest::SetUp();
    connection_ = Connect();
    connection_->Open();
    Exec(*connection_, "DROP SCHEMA IF EXISTS vekt_text CASCADE");
    Exec(*connection_, "CREATE SCHEMA vekt_text");
  }
  void TearDown() override {
    Exec(*connection_, "DROP SCHEMA vekt_text CASCADE");
    connection_->Close();
    PostgreSQLTest::TearDown();
  }
  /// The first row of \p sql, its columns joined by "|".
  std::string FirstRow(const std::string &sql) {
    auto statement = connection_->CreateStatement();
    auto rows = statement->ExecuteQuery(sql);
    std::string row;
    if (rows->Next())
      for (int i = 1; i <= rows->GetMetadata()->GetColumnCount(); ++i)
        row += (i > 1 ? "|" : "") + rows->GetString(i);
    rows->Close();
    statement->Close();
    return row;
  }
  std::shared_ptr<TDbPostgreSQLConnection> connection_;
};

// One command holding a dollar-quoted text or a nested comment with ";"
// and "?" inside is one command: its bytes reach bytea as they are (as a
// text cut in two at that ";" they went as a text literal, "\x41" stored
// as the one byte 'A'), and only its real markers take parameters. Each
// text runs twice: asked about, then bound under its guard.
TEST_F(SqlTextTest, DollarQuotesAndNestedCommentsAreWhole) {
  Exec(*connection_, "CREATE TABLE vekt_text.d (id int, bin bytea, note text)");
  struct Case {
    const char *sql;
    const char *note;
  };
  const Case cases[] = {
      {"INSERT INTO vekt_text.d VALUES (?, ?, $$a;b$$)", "a;b"},
      {"INSERT INTO vekt_text.d VALUES (?, ?, $tag$ $$ ; ' ? -- $tag$)", " $$ ; ' ? -- "},
      {"INSERT INTO vekt_text.d /* a /* b */ ; ? */ VALUES (?, ?, 'c')", "c"},
      {"INSERT INTO vekt_text.d VALUES (?, ?, '$$;' || $x$?$x$) -- ;", "$$;?"},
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
      EXPECT_EQ(FirstRow("SELECT encode(bin, 'hex'), note FROM vekt_text.d WHERE id = " +
                         std::to_string(id)),
                hex[run] + std::string(c.note));
    }
    insert->Close();
  }
}

// A "?" inside a dollar-quoted body (jsonb's "has key") is the body's; a
// text with no marker outside needs no parameter.
TEST_F(SqlTextTest, MarkersInsideBodiesAreNotFilledIn) {
  auto function = connection_->PrepareStatement(
      "CREATE FUNCTION vekt_text.has(doc jsonb, key text) RETURNS boolean "
      "LANGUAGE sql AS $body$ SELECT doc ? key $body$");
  function->ExecuteUpdatePrepared();
  function->Close();
  auto block = connection_->PrepareStatement("DO $$ BEGIN IF '{\"k\": 1}'::jsonb ? 'k' THEN "
                                             "CREATE TABLE vekt_text.done (n int); END IF; END $$");
  block->ExecuteUpdatePrepared();
  block->Close();
  auto ask = connection_->PrepareStatement(
      "SELECT vekt_text.has(?::jsonb, ?), $$?$$, (SELECT count(*) FROM vekt_text.done)");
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
} // namespace VEKT_UNITY_ID
} // namespace
