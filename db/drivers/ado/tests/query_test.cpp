// The query component over ADO, through SQLite 3's ODBC driver: its texts run
// as written, and the sqlite3 tool tells which rows changed.
#include "db/components/connection.h"
#include "db/components/query.h"
#include "db/core/messages.h"
#include "db/drivers/ado/tests/fixture.h"
#include "platform/runtime/format.h"

using namespace vekt;
using namespace vekt::db;
using namespace vekt::db::ado;
using namespace vekt::db::ado::testing;
using vekt::testing::MessageOf;

namespace {
class DbAdoQuery : public DbAdo {
protected:
  void SetUp() override {
    DbAdo::SetUp();
    RegisterAdoDriver();
    connection_.SetProtocol("ado");
    connection_.SetDatabase(ConnectionString());
    Sqlite3("CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT)");
  }
  void TearDown() override {
    connection_.Disconnect();
    DeregisterAdoDriver();
    DbAdo::TearDown();
  }

  void ThreeOldRows() {
    Sqlite3("DELETE FROM t; INSERT INTO t VALUES (1, 'old'), (2, 'old'), (3, 'old')");
  }

  components::TDbConnection connection_;
};

// A "--" comment ends at its line break, whether the text came before the
// connection or after it: only the row the WHERE names changes.
TEST_F(DbAdoQuery, ALineCommentEndsAtItsLineBreak) {
  const std::string texts[] = {
      "UPDATE t SET v = :v -- note\nWHERE id = :id",
      "UPDATE t SET v = :v -- note\r\nWHERE id = :id -- end",
      "UPDATE t SET v = :v /* a */-- note\nWHERE id = :id",
  };
  for (const std::string &text : texts) {
    for (const bool textFirst : {true, false}) {
      SCOPED_TRACE(text + (textFirst ? " (text first)" : " (connection first)"));
      ThreeOldRows();
      components::TDbQuery query;
      if (textFirst)
        query.SQL().SetText(text);
      query.SetConnection(&connection_);
      if (!textFirst)
        query.SQL().SetText(text);
      query.ParamByName("v").SetAsString("new");
      query.ParamByName("id").SetAsInteger(2);
      query.ExecSQL();
      EXPECT_EQ(query.RowsAffected(), 1);
      EXPECT_EQ(Sqlite3("SELECT id FROM t WHERE v = 'new'"), "2\n");
    }
  }

  ThreeOldRows();
  components::TDbQuery remove;
  remove.SQL().SetText("DELETE FROM t -- every row\nWHERE id = :id");
  remove.SetConnection(&connection_);
  remove.ParamByName("id").SetAsInteger(3);
  remove.ExecSQL();
  EXPECT_EQ(Sqlite3("SELECT id FROM t"), "1\n2\n");

  // SQLite's ODBC driver counts a "?" inside a comment, which reaches it as
  // written, as a marker: the text is refused, nothing run.
  remove.SQL().SetText("DELETE FROM t -- every row?\nWHERE id = :id");
  remove.ParamByName("id").SetAsInteger(2);
  EXPECT_EQ(MessageOf<EAdoError>([&] { remove.ExecSQL(); }),
            runtime::Format(SInputParamCountUnlike, 1, 2));
  EXPECT_EQ(Sqlite3("SELECT id FROM t"), "1\n2\n");

  components::TDbQuery select;
  select.SQL().SetText("SELECT id -- the key\nFROM t WHERE id = :id");
  select.SetConnection(&connection_);
  select.ParamByName("id").SetAsInteger(1);
  select.Open();
  EXPECT_EQ(select.RecordCount(), 1);
  EXPECT_EQ(select.FieldByName("id").AsInteger(), 1);
}

} // namespace
