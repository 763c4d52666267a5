// The text a server runs is the caller's, byte for byte, only the markers
// replaced: on every server the tests start, in each client encoding that
// reads texts otherwise, and through ADO over the ODBC drivers of
// PostgreSQL, MariaDB and SQLite. What each statement changed is counted by
// the server.
#include <gtest/gtest.h>

#include "db/components/connection.h"
#include "db/components/query.h"
#include "db/components/tests/server_targets.h"
#include "db/components/update_sql.h"
#include "db/core/messages.h"
#include "platform/runtime/format.h"
#include "platform/runtime/text.h"
#include "platform/testing/test_support.h"

#include <functional>
#include <string>
#include <vector>

namespace {
namespace VEKT_UNITY_ID {
using namespace vekt;
using namespace vekt::db;
using namespace vekt::db::components;
using namespace vekt::db::components::test;

// What a run left: "refused" when it raised, then each row it changed as
// "id v=... w=... n=...", naming only the columns it changed, or "id gone".
const char *const kRefused = "refused";

// Every row changed alike: \p change after each id.
std::string EveryRow(const std::string &change) {
  std::string rows;
  for (int id = 1; id <= 5; ++id)
    rows += runtime::Format("%s%d %s", id > 1 ? ", " : "", id, change);
  return rows;
}

class DbStatementText : public TargetTest {
protected:
  void SetUp() override {
    TargetTest::SetUp();
    DropTableIfThere(connection_, GetParam().reading, "vekt_text");
    Run("CREATE TABLE vekt_text (id INTEGER NOT NULL PRIMARY KEY, v VARCHAR(20), w VARCHAR(20), "
        "n INTEGER, e INTEGER)");
  }

  void TearDown() override {
    if (connection_.Connected())
      Run("DROP TABLE vekt_text");
    TargetTest::TearDown();
  }

  /// Rows 1 to 5 with v and w 'old', n and e 1.
  void FiveOldRows() {
    Run("DELETE FROM vekt_text");
    for (int id = 1; id <= 5; ++id)
      Run(runtime::Format("INSERT INTO vekt_text (id, v, w, n, e) VALUES (%d, 'old', 'old', 1, 1)",
                          id));
  }

  /// The rows the server holds changed, as kRefused's comment says.
  std::string Changes() {
    auto statement = connection_.DbcConnection()->CreateStatement();
    auto rows = statement->ExecuteQuery("SELECT id, v, w, n FROM vekt_text ORDER BY id");
    std::string changes;
    int id = 1; // the next row of the five
    const auto gone = [&](int upTo) {
      for (; id < upTo; ++id)
        changes += (changes.empty() ? "" : ", ") + std::to_string(id) + " gone";
    };
    while (rows->Next()) {
      gone(rows->GetInt(1));
      ++id;
      std::string change;
      if (rows->GetString(2) != "old")
        change += " v=" + rows->GetString(2);
      if (rows->GetString(3) != "old")
        change += " w=" + rows->GetString(3);
      if (rows->GetInt(4) != 1)
        change += runtime::Format(" n=%d", rows->GetInt(4));
      if (!change.empty())
        changes += (changes.empty() ? "" : ", ") + std::to_string(rows->GetInt(1)) + change;
    }
    gone(6);
    rows->Close();
    statement->Close();
    return changes;
  }

  /// Row 2 through a query whose update object is \p update: v edited to
  /// 'new' and posted, or with \p deletes the row deleted.
  void PostThrough(TDbUpdateSQL &update, bool deletes = false) {
    TDbQuery query;
    query.SetConnection(&connection_);
    query.SQL().SetText("SELECT id, v FROM vekt_text WHERE id = 2");
    query.Open();
    query.SetUpdateObject(&update);
    if (deletes) {
      query.Delete();
      return;
    }
    query.Edit();
    query.FieldByName("v").SetAsString("new");
    query.Post();
  }

  /// kRefused for a run that raised, followed by the rows it changed.
  std::string Outcome(const std::function<void()> &run) {
    FiveOldRows();
    std::string refused;
    try {
      run();
    } catch (const runtime::Exception &) {
      refused = kRefused;
    }
    const std::string changes = Changes();
    return refused + (!refused.empty() && !changes.empty() ? " " : "") + changes;
  }
};

// The ways a query and an update object get their text and their session.
enum class TOrder { TextFirst, ConnectionFirst, ConnectionChanged, UpdateObject };

std::string OrderName(TOrder order) {
  switch (order) {
  case TOrder::TextFirst:
    return "text before the connection";
  case TOrder::ConnectionFirst:
    return "connection before the text";
  case TOrder::ConnectionChanged:
    return "text cut for another connection first";
  default:
    return "an update object given its text before it is attached";
  }
}

// What a statement does on each server; null where it is not the server's
// SQL.
struct TOutcomes {
  const char *postgresql = nullptr, *mariadb = nullptr, *firebird = nullptr, *sqlite = nullptr;
};

const char *OutcomeOn(const TOutcomes &outcomes, TReading reading) {
  switch (reading) {
  case TReading::PostgreSQL:
    return outcomes.postgresql;
  case TReading::MariaDB:
    return outcomes.mariadb;
  case TReading::Firebird:
    return outcomes.firebird;
  default:
    return outcomes.sqlite;
  }
}

// What a text does on a target whose ODBC driver counts the markers
// otherwise than its server reads them; with \p lineBreak only, unless null.
struct TOdbcOutcome {
  std::string target;
  const char *lineBreak;
  const char *outcome;
};

// A statement of a caller, with ":v" set to 'new' and ":id" to 2; "{LB}"
// stands for a line break, which reaches the server as given. What it does
// depends on how the server reads it.
struct TShape {
  const char *name;
  const char *text;
  TOutcomes outcomes;
  /// Where a lone CR in place of "{LB}" changes what the server does
  /// (MariaDB and SQLite end no line comment there); null: as above.
  TOutcomes loneCR = {};
  std::vector<TOdbcOutcome> odbc = {};
};

/// What \p shape does on \p target with \p lineBreak, "{LB}" in it
/// replaced by the line break.
std::string Expected(const TShape &shape, const TServerTarget &target,
                     const std::string &lineBreak) {
  const char *outcome = OutcomeOn(shape.outcomes, target.reading);
  if (lineBreak == "\r" && OutcomeOn(shape.loneCR, target.reading))
    outcome = OutcomeOn(shape.loneCR, target.reading);
  for (const TOdbcOutcome &odbc : shape.odbc)
    if (odbc.target == target.name && (!odbc.lineBreak || odbc.lineBreak == lineBreak))
      outcome = odbc.outcome;
  return runtime::StringReplace(outcome, "{LB}", lineBreak, runtime::rfReplaceAll);
}

TEST_P(DbStatementText, QueriesRunTheTextAsWritten) {
  const std::string every = EveryRow("v=new"), everyN5 = EveryRow("v=new n=5");
  const TShape shapes[] = {
      // psqlODBC ends a "--" comment at LF only: it counts one marker where
      // its server reads two.
      {"a line comment",
       "UPDATE vekt_text SET v = :v -- c{LB}WHERE id = :id",
       {"2 v=new", "2 v=new", "2 v=new", "2 v=new"},
       {.mariadb = every.c_str(), .sqlite = every.c_str()},
       {{"AdoPostgreSQL", "\r", kRefused}}},
      // PostgreSQL nests comments: the OR is inside. MariaDB refuses the
      // "--" after it; Firebird and SQLite end the comment at the first
      // "*/", and the OR, as the text says there, reaches every row.
      {"a nested comment",
       "UPDATE vekt_text SET v = :v WHERE id = :id /* a /* b */ OR id > 0 --*/",
       {"2 v=new", kRefused, every.c_str(), every.c_str()}},
      {"a hash comment",
       "UPDATE vekt_text SET v = :v # c{LB}WHERE id = :id",
       {kRefused, "2 v=new", kRefused, kRefused},
       {.mariadb = every.c_str()}},
      {"two slashes, no comment anywhere",
       "UPDATE vekt_text SET v = :v // c WHERE id = :id",
       {kRefused, kRefused, kRefused, kRefused}},
      {"MariaDB's executable comment",
       "UPDATE vekt_text SET v = :v /*! , w = 'y' */ WHERE id = :id",
       {"2 v=new", "2 v=new w=y", "2 v=new", "2 v=new"}},
      {"two minus signs before a name",
       "UPDATE vekt_text SET v = :v, n = 5 --n{LB}WHERE id = :id",
       {"2 v=new n=5", "2 v=new n=6", "2 v=new n=5", "2 v=new n=5"},
       {.sqlite = everyN5.c_str()},
       {{"AdoPostgreSQL", "\r", kRefused}}},
      {"a dollar quote",
       "UPDATE vekt_text SET v = $q$-- :x{LB}$q$ || :v WHERE id = :id",
       {.postgresql = "2 v=-- :x{LB}new"}},
  };
  for (const TShape &shape : shapes) {
    if (!OutcomeOn(shape.outcomes, GetParam().reading))
      continue;
    for (const char *lineBreak : {"\n", "\r\n", "\r"}) {
      const std::string text =
          runtime::StringReplace(shape.text, "{LB}", lineBreak, runtime::rfReplaceAll);
      const std::string expected = Expected(shape, GetParam(), lineBreak);
      for (TOrder order : {TOrder::TextFirst, TOrder::ConnectionFirst, TOrder::ConnectionChanged,
                           TOrder::UpdateObject}) {
        SCOPED_TRACE(std::string(shape.name) + ", " + OrderName(order) + ", line break " +
                     runtime::StringReplace(
                         runtime::StringReplace(lineBreak, "\r", "CR", runtime::rfReplaceAll), "\n",
                         "LF", runtime::rfReplaceAll));
        TDbConnection elsewhere; // a session of another tokenizer, never opened
        elsewhere.SetProtocol("sqlite");
        elsewhere.SetDatabase(folder_.File("elsewhere.db"));
        EXPECT_EQ(Outcome([&] {
                    TDbUpdateSQL update;
                    TDbQuery query;
                    if (order == TOrder::UpdateObject) {
                      update.ModifySQL().SetText(text);
                      PostThrough(update);
                      return;
                    }
                    if (order == TOrder::ConnectionChanged)
                      query.SetConnection(&elsewhere);
                    if (order != TOrder::ConnectionFirst)
                      query.SQL().SetText(text);
                    query.SetConnection(&connection_);
                    if (order == TOrder::ConnectionFirst)
                      query.SQL().SetText(text);
                    query.ParamByName("v").SetAsString("new");
                    if (dataset::TParam *id = query.Params().FindParam("id"))
                      id->SetAsInteger(2);
                    query.ExecSQL();
                  }),
                  expected);
      }
    }
  }
}

// An update object's text is cut into statements only at a ";" its server
// reads as the end of one: a ";" inside a comment is no cut, and through
// ADO the server is the one its ODBC driver names. Each text is given
// with LF, CR LF and a lone CR for "{LB}"; ":id" is the row's old id.
// SQLite's ODBC driver refuses a ";" in a comment: "only one SQL statement
// allowed"; psqlODBC ends a "--" comment at LF only.
TEST_P(DbStatementText, UpdateObjectsAreCutWhereTheServerEndsAStatement) {
  const std::string every = EveryRow("v=new");
  const struct {
    TShape shape;
    bool deletes; // DeleteSQL for a deleted row, else ModifySQL for an edit
  } posts[] = {
      {{"a semicolon in a hash comment",
        "UPDATE vekt_text SET v = :v # note; see{LB}WHERE id = :OLD_id",
        {kRefused, "2 v=new", kRefused, kRefused},
        {.mariadb = every.c_str()}},
       false},
      {{"a delete with a semicolon in a hash comment",
        "DELETE FROM vekt_text # gone; kept{LB}WHERE id = :OLD_id",
        {kRefused, "2 gone", kRefused, kRefused},
        {.mariadb = "1 gone, 2 gone, 3 gone, 4 gone, 5 gone"}},
       true},
      {{"a semicolon in a line comment",
        "UPDATE vekt_text SET v = :v -- note; see{LB}WHERE id = :OLD_id",
        {"2 v=new", "2 v=new", "2 v=new", "2 v=new"},
        {.mariadb = every.c_str(), .sqlite = every.c_str()},
        {{"AdoPostgreSQL", "\r", kRefused}, {"AdoSQLite", nullptr, kRefused}}},
       false},
      {{"a semicolon in a block comment",
        "UPDATE vekt_text SET v = :v /* note;{LB}see */ WHERE id = :OLD_id",
        {"2 v=new", "2 v=new", "2 v=new", "2 v=new"},
        {},
        {{"AdoSQLite", nullptr, kRefused}}},
       false},
      // A backslash escapes the quote where the session says so: in the
      // drivers' PostgreSQL sessions and on MariaDB, not in a PostgreSQL
      // session of psqlODBC (standard_conforming_strings on), nor on
      // Firebird and SQLite, where the ";" then ends a statement.
      {{"a backslash before a quote",
        "UPDATE vekt_text SET v = 'C:\\' || :v WHERE id = :OLD_id; UPDATE vekt_text SET w = 'x' "
        "WHERE id = :OLD_id",
        {kRefused, kRefused, "2 v=C:\\new w=x", "2 v=C:\\new w=x"},
        {},
        {{"AdoPostgreSQL", nullptr, "2 v=C:\\new w=x"}}},
       false},
      {{"a semicolon in a dollar quote",
        "UPDATE vekt_text SET v = $q$a;{LB}b$q$ WHERE id = :OLD_id",
        {.postgresql = "2 v=a;{LB}b"}},
       false},
  };
  for (const auto &post : posts) {
    if (!OutcomeOn(post.shape.outcomes, GetParam().reading))
      continue;
    for (const char *lineBreak : {"\n", "\r\n", "\r"}) {
      const std::string text =
          runtime::StringReplace(post.shape.text, "{LB}", lineBreak, runtime::rfReplaceAll);
      SCOPED_TRACE(std::string(post.shape.name) + ": " + text);
      EXPECT_EQ(Outcome([&] {
                  TDbUpdateSQL update;
                  (post.deletes ? update.DeleteSQL() : update.ModifySQL()).SetText(text);
                  PostThrough(update, post.deletes);
                }),
                Expected(post.shape, GetParam(), lineBreak));
    }
  }
}

// A literal written over lines is the server's with its line breaks as
// given, on every path a text takes: a query, an update object, a
// read-only query, and lines added one at a time (joined by LF).
TEST_P(DbStatementText, LineBreaksInsideLiteralsReachTheServerAsWritten) {
  for (const char *lineBreak : {"\n", "\r", "\r\n", "\n\r", "\r\r\n"}) {
    const std::string literal = std::string("a") + lineBreak + "b";
    SCOPED_TRACE(runtime::StringReplace(
        runtime::StringReplace(lineBreak, "\r", "CR ", runtime::rfReplaceAll), "\n", "LF ",
        runtime::rfReplaceAll));
    EXPECT_EQ(Outcome([&] {
                TDbQuery query;
                query.SetConnection(&connection_);
                query.SQL().SetText("UPDATE vekt_text SET w = '" + literal + "' WHERE id = :id");
                query.ParamByName("id").SetAsInteger(2);
                query.ExecSQL();
              }),
              "2 w=" + literal);
    EXPECT_EQ(Outcome([&] {
                TDbUpdateSQL update;
                update.ModifySQL().SetText("UPDATE vekt_text SET v = :v, w = '" + literal +
                                           "' WHERE id = :OLD_id");
                PostThrough(update);
              }),
              "2 v=new w=" + literal);
    TDbReadOnlyQuery select;
    select.SetConnection(&connection_);
    select.SQL().SetText("SELECT '" + literal + "' AS x FROM vekt_text WHERE id = :id");
    select.ParamByName("id").SetAsInteger(2);
    select.Open();
    EXPECT_EQ(select.FieldByName("x").AsString(), literal);
    select.Close();
  }
  EXPECT_EQ(Outcome([&] {
              TDbQuery query;
              query.SetConnection(&connection_);
              query.SQL().Add("UPDATE vekt_text SET w = 'a");
              query.SQL().Add("b' WHERE id = :id");
              query.ParamByName("id").SetAsInteger(2);
              query.ExecSQL();
            }),
            "2 w=a\nb");
}

// The expression with which a statement asks its server for the text the
// server received: the server's own reading; null where it has none.
const char *ReceivedTextOf(TReading reading) {
  switch (reading) {
  case TReading::PostgreSQL:
    return "current_query()";
  case TReading::MariaDB:
    return "(SELECT info FROM information_schema.processlist WHERE id = connection_id())";
  case TReading::Firebird:
    return "(SELECT mon$sql_text FROM mon$statements WHERE mon$attachment_id = "
           "current_connection AND mon$state = 1)";
  default:
    return nullptr;
  }
}

// \p text with each CR LF, LF CR and lone CR an LF.
std::string LineFeeds(const std::string &text) {
  std::string feeds;
  for (size_t i = 0; i < text.size(); ++i) {
    const bool pair = i + 1 < text.size() && (text[i] == '\r' || text[i] == '\n') &&
                      (text[i + 1] == '\r' || text[i + 1] == '\n') && text[i] != text[i + 1];
    feeds += text[i] == '\r' ? '\n' : text[i];
    i += pair ? 1 : 0;
  }
  return feeds;
}

// A text reaches its server byte for byte, only the marker replaced:
// blanks, tabs, every kind of line break and the comments between them, on
// a prepared statement and a read-only query alike. Each server that can
// tell says what it received; each returns the literal written over lines.
TEST_P(DbStatementText, TextsReachTheServerByteForByte) {
  const char *received = ReceivedTextOf(GetParam().reading);
  const std::string from = GetParam().reading == TReading::Firebird ? " FROM rdb$database" : "";
  for (const std::string lineBreak : {"\n", "\r", "\r\n", "\n\r"}) {
    const std::string literal = "a" + lineBreak + "b";
    // Everything before the marker; what a driver writes in its place may
    // be a literal, or a marker of the server's.
    const std::string head = "SELECT  " + std::string(received ? received : "''") + " AS q,\t'" +
                             literal + "' AS w," + lineBreak + "  /* c," + lineBreak +
                             " d */\tCAST(";
    for (const bool prepared : {true, false}) {
      SCOPED_TRACE(runtime::StringReplace(
                       runtime::StringReplace(lineBreak, "\r", "CR ", runtime::rfReplaceAll), "\n",
                       "LF ", runtime::rfReplaceAll) +
                   (prepared ? "prepared statement" : "read-only query"));
      std::string text, value;
      if (prepared) {
        auto statement =
            connection_.DbcConnection()->PrepareStatement(head + "? AS CHAR(3)) AS v" + from);
        statement->SetString(1, "x");
        auto rows = statement->ExecuteQueryPrepared();
        ASSERT_TRUE(rows->Next());
        text = rows->GetString(1);
        value = rows->GetString(2);
        rows->Close();
        statement->Close();
      } else {
        TDbReadOnlyQuery query;
        query.SetConnection(&connection_);
        query.SQL().SetText(head + ":v AS CHAR(3)) AS v" + from);
        query.ParamByName("v").SetAsString("x");
        query.Open();
        text = query.FieldByName("q").AsString();
        value = query.FieldByName("w").AsString();
        query.Close();
      }
      if (received) {
        // Firebird keeps its copy of the text with each line break an LF;
        // the literal shows what it read.
        const std::string said = GetParam().reading == TReading::Firebird ? LineFeeds(head) : head;
        EXPECT_EQ(text.substr(0, said.size()), said);
      }
      EXPECT_EQ(value, literal);
    }
  }
}

// A prepared statement runs its text with each line break as given, and
// refuses values more or fewer than the markers as the server reads them,
// running nothing.
TEST_P(DbStatementText, PreparedStatementsRunTheTextAsWrittenAndCountTheirValues) {
  struct TCase {
    TShape shape;
    const char *lineBreak;
    std::vector<int> ids; // the values after 'new'
  };
  const TCase cases[] = {
      {{"a line comment",
        "UPDATE vekt_text SET v = ? -- c{LB}WHERE id = ?",
        {"2 v=new", "2 v=new", "2 v=new", "2 v=new"}},
       "\n",
       {2}},
      {{"a line comment",
        "UPDATE vekt_text SET v = ? -- c{LB}WHERE id = ?",
        {"2 v=new", "2 v=new", "2 v=new", "2 v=new"}},
       "\r\n",
       {2}},
      // MariaDB and SQLite end the comment at LF only: the second marker is
      // inside it, and its value is refused. So does psqlODBC, which counts
      // the markers before PostgreSQL reads them.
      {{"a line comment",
        "UPDATE vekt_text SET v = ? -- c{LB}WHERE id = ?",
        {"2 v=new", kRefused, "2 v=new", kRefused},
        {},
        {{"AdoPostgreSQL", nullptr, kRefused}}},
       "\r",
       {2}},
      // "e--" after a point is a name and a comment, no number: the "?" in
      // the comment is no marker. SQLite's ODBC driver counts it.
      {{"a name and a comment after a point",
        "UPDATE vekt_text SET v = ? WHERE vekt_text.e-- ?{LB}= 1 AND id = ?",
        {"2 v=new", "2 v=new", "2 v=new", "2 v=new"},
        {},
        {{"AdoSQLite", nullptr, kRefused}}},
       "\n",
       {2}},
      {{"a value without its marker",
        "UPDATE vekt_text SET v = ? WHERE id = 2",
        {kRefused, kRefused, kRefused, kRefused}},
       "",
       {3}},
      {{"a marker without its value",
        "UPDATE vekt_text SET v = ? WHERE id = ?",
        {kRefused, kRefused, kRefused, kRefused}},
       "",
       {}},
  };
  for (const TCase &c : cases) {
    const std::string text =
        runtime::StringReplace(c.shape.text, "{LB}", c.lineBreak, runtime::rfReplaceAll);
    SCOPED_TRACE(std::string(c.shape.name) + ": " + text);
    EXPECT_EQ(Outcome([&] {
                auto statement = connection_.DbcConnection()->PrepareStatement(text);
                statement->SetString(1, "new");
                for (size_t i = 0; i < c.ids.size(); ++i)
                  statement->SetInt(static_cast<int>(i) + 2, c.ids[i]);
                try {
                  statement->ExecuteUpdatePrepared();
                } catch (const runtime::Exception &) {
                  statement->Close();
                  throw;
                }
                statement->Close();
              }),
              Expected(c.shape, GetParam(), c.lineBreak));
  }
}

// A statement runs only when each of its markers has a value set since the
// last ClearParameters: one left out, first, in the middle or last, would
// run as NULL; it is refused in words and nothing runs. After
// ClearParameters the values of the run before are gone.
TEST_P(DbStatementText, EachMarkerNeedsAValueSetSinceTheLastClear) {
  const std::string text = "UPDATE vekt_text SET v = ?, n = ? WHERE id = ?";
  // The refusal of a run of \p statement, in its words; "ran" when it ran.
  const auto refusalOf = [](IDbPreparedStatement &statement) -> std::string {
    try {
      statement.ExecuteUpdatePrepared();
    } catch (const runtime::Exception &error) {
      return error.what();
    }
    return "ran";
  };
  for (int skipped = 1; skipped <= 3; ++skipped) {
    SCOPED_TRACE(runtime::Format("value %d left out", skipped));
    FiveOldRows();
    auto statement = connection_.DbcConnection()->PrepareStatement(text);
    if (skipped != 1)
      statement->SetString(1, "new");
    if (skipped != 2)
      statement->SetInt(2, 7);
    if (skipped != 3)
      statement->SetInt(3, 2);
    EXPECT_EQ(refusalOf(*statement), skipped == 3 ? runtime::Format(SInputParamCountUnlike, 2, 3)
                                                  : runtime::Format(SInputParamNotSet, skipped, 3));
    statement->Close();
    EXPECT_EQ(Changes(), "");
  }

  FiveOldRows();
  auto statement = connection_.DbcConnection()->PrepareStatement(text);
  statement->SetString(1, "new");
  statement->SetInt(2, 7);
  statement->SetInt(3, 2);
  EXPECT_EQ(refusalOf(*statement), "ran");
  statement->ClearParameters();
  statement->SetString(1, "newer");
  statement->SetInt(2, 8);
  EXPECT_EQ(refusalOf(*statement), runtime::Format(SInputParamCountUnlike, 2, 3));
  statement->ClearParameters();
  statement->SetString(1, "newer");
  statement->SetInt(3, 3);
  EXPECT_EQ(refusalOf(*statement), runtime::Format(SInputParamNotSet, 2, 3));
  statement->SetInt(2, 8);
  EXPECT_EQ(refusalOf(*statement), "ran");
  statement->Close();
  EXPECT_EQ(Changes(), "2 v=new n=7, 3 v=newer n=8");
}

INSTANTIATE_TEST_SUITE_P(Servers, DbStatementText, ::testing::ValuesIn(ServerTargets()),
                         [](const ::testing::TestParamInfo<TServerTarget> &info) {
                           return info.param.name;
                         });
} // namespace VEKT_UNITY_ID
} // namespace
