// libvekt_sqlite28.so through dlopen, as a 2.8 client sees it, against files
// the sqlite3 tool writes and reads.
#include <gtest/gtest.h>

#include "db/drivers/sqlite/sqlite28.h"

#include "platform/testing/test_support.h"

#include <dlfcn.h>

#include <string>
#include <vector>

namespace {
namespace VEKT_UNITY_ID {
namespace {
using vekt::testing::CommandOutput;
using vekt::testing::ShellQuote;

// Loads the library anew for each test and looks its functions up by name, so the declarations in
// sqlite28.h serve only for their types. The database is a file in a temporary folder, which the
// sqlite3 tool opens too.
class DbSQLiteShim : public ::testing::Test {
protected:
  void SetUp() override {
    // RTLD_NOW resolves the library's functions at once, so a missing dependency shows here and
    // not in the middle of a test. RTLD_LOCAL keeps its names from being used to resolve those of
    // libraries loaded later.
    library_ = dlopen("libvekt_sqlite28.so", RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library_, nullptr) << dlerror();
  }
  void TearDown() override {
    // The database is closed first, because the closing function lives in the library that dlclose
    // may unload. A test that closes it itself must set db_ to null.
    if (db_)
      Fn<decltype(sqlite_close)>("sqlite_close")(db_);
    if (library_)
      dlclose(library_);
  }

  // F is a function type taken with decltype from the header, which gives the untyped address from
  // dlsym its signature. A missing name is reported as a failure, but null is still returned, and
  // calling that would crash the test.
  template <class F> F *Fn(const char *name) {
    auto *address = reinterpret_cast<F *>(dlsym(library_, name));
    EXPECT_NE(address, nullptr) << name;
    return address;
  }

  void Sqlite3(const std::string &sql) {
    int status = 0;
    CommandOutput("sqlite3 " + ShellQuote(File()) + " " + ShellQuote(sql), &status);
    // A failed ASSERT leaves only this helper; the calling test runs on.
    ASSERT_EQ(status, 0) << sql;
  }

  std::string File() const { return folder_.File("shim.db"); }

  ::sqlite *Open(const std::string &file = "") {
    char *error = nullptr;
    // The handle is kept in db_ for TearDown to close, so a test should call Open once: a second
    // call would overwrite the first handle without closing it.
    db_ =
        Fn<decltype(sqlite_open)>("sqlite_open")((file.empty() ? File() : file).c_str(), 0, &error);
    EXPECT_EQ(error, nullptr) << error;
    return db_;
  }

  /// The rows of \p sql, each value or "<null>", joined by "|".
  std::vector<std::string> Rows(const std::string &sql) {
    sqlite_vm *vm = nullptr;
    char *error = nullptr;
    EXPECT_EQ(
        Fn<decltype(sqlite_compile)>("sqlite_compile")(db_, sql.c_str(), nullptr, &vm, &error),
        SQLITE_OK);
    std::vector<std::string> rows;
    int count = 0;
    const char **values = nullptr;
    const char **names = nullptr;
    // The loop stops at any code but SQLITE_ROW, an error included. The finalize below tells the
    // two apart, since it gives SQLITE_OK only after a clean end.
    while (Fn<decltype(sqlite_step)>("sqlite_step")(vm, &count, &values, &names) == SQLITE_ROW) {
      std::string row;
      for (int i = 0; i < count; ++i)
        row += (i ? "|" : "") + std::string(values[i] ? values[i] : "<null>");
      rows.push_back(row);
    }
    EXPECT_EQ(Fn<decltype(sqlite_finalize)>("sqlite_finalize")(vm, &error), SQLITE_OK);
    return rows;
  }

  vekt::testing::TempFolder folder_;
  void *library_ = nullptr;
  ::sqlite *db_ = nullptr;
};

TEST_F(DbSQLiteShim, StepsGiveTextsNamesAndDeclaredTypes) {
  Sqlite3("CREATE TABLE t (a INTEGER, b, c VARCHAR(10)); INSERT INTO t VALUES (7, NULL, 'x');"
          "INSERT INTO t VALUES (8, 2.5, 'y');");
  Open();
  auto compile = Fn<decltype(sqlite_compile)>("sqlite_compile");
  auto step = Fn<decltype(sqlite_step)>("sqlite_step");
  auto finalize = Fn<decltype(sqlite_finalize)>("sqlite_finalize");
  const char *sql = "SELECT a, b, c FROM t ORDER BY a; SELECT 1";
  const char *tail = nullptr;
  sqlite_vm *vm = nullptr;
  char *error = nullptr;
  ASSERT_EQ(compile(db_, sql, &tail, &vm, &error), SQLITE_OK);
  // The tail begins right after the first semicolon, so the blank before the second statement is
  // kept.
  EXPECT_STREQ(tail, " SELECT 1");
  int count = 0;
  const char **values = nullptr;
  const char **names = nullptr;
  ASSERT_EQ(step(vm, &count, &values, &names), SQLITE_ROW);
  ASSERT_EQ(count, 3);
  EXPECT_STREQ(names[0], "a");
  EXPECT_STREQ(names[2], "c");
  // The declared types follow the names; b has none.
  EXPECT_STREQ(names[3], "INTEGER");
  EXPECT_EQ(names[4], nullptr);
  // The type of column i stands at count + i, so that of c is at 3 + 2 = 5, and names holds twice
  // as many entries as count says.
  EXPECT_STREQ(names[5], "VARCHAR(10)");
  // Values arrive as texts whatever their stored kind: the integer 7 comes as "7", and a null as a
  // null pointer.
  EXPECT_STREQ(values[0], "7");
  EXPECT_EQ(values[1], nullptr);
  EXPECT_STREQ(values[2], "x");
  ASSERT_EQ(step(vm, &count, &values, &names), SQLITE_ROW);
  EXPECT_STREQ(values[1], "2.5");
  // At the end the names stay and the values go.
  ASSERT_EQ(step(vm, &count, &values, &names), SQLITE_DONE);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(values, nullptr);
  ASSERT_NE(names, nullptr);
  EXPECT_STREQ(names[1], "b");
  EXPECT_EQ(finalize(vm, &error), SQLITE_OK);

  // A statement without columns answers none.
  ASSERT_EQ(compile(db_, "DELETE FROM t WHERE a = 7", nullptr, &vm, &error), SQLITE_OK);
  EXPECT_EQ(step(vm, &count, &values, &names), SQLITE_DONE);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(names, nullptr);
  EXPECT_EQ(values, nullptr);
  EXPECT_EQ(finalize(vm, &error), SQLITE_OK);
  // The count is asked of the database, not of the vm, and still holds after the vm is finalized;
  // one row had a = 7.
  EXPECT_EQ(Fn<decltype(sqlite_changes)>("sqlite_changes")(db_), 1);
}

TEST_F(DbSQLiteShim, CatalogPragmasAnswerIn28Forms) {
  Sqlite3("CREATE TABLE \"it's\" (id INTEGER PRIMARY KEY, code TEXT UNIQUE,"
          " name TEXT NOT NULL DEFAULT 'abc', note TEXT DEFAULT 'it''s', n NUMERIC DEFAULT 0);"
          "CREATE INDEX by_name ON \"it's\" (name, code);"
          "CREATE TABLE pair (a INTEGER, b TEXT, PRIMARY KEY (a, b));");
  Open();
  // The fields are number, name, type, not null, default and key. Defaults come as plain values,
  // abc and it's, where SQLite 3 itself gives the quoted literal.
  EXPECT_EQ(Rows("PRAGMA table_info('it''s')"),
            (std::vector<std::string>{"0|id|INTEGER|0|<null>|1", "1|code|TEXT|0|<null>|0",
                                      "2|name|TEXT|1|abc|0", "3|note|TEXT|0|it's|0",
                                      "4|n|NUMERIC|0|0|0"}));
  // SQLite 3 numbers the columns of a key; 2.8 flagged them.
  EXPECT_EQ(Rows("PRAGMA table_info(pair)"),
            (std::vector<std::string>{"0|a|INTEGER|0|<null>|1", "1|b|TEXT|0|<null>|1"}));
  // Only number, name and uniqueness are given. The index behind UNIQUE appears under a name of
  // the form (table autoindex n); id adds none, because an INTEGER PRIMARY KEY is the row id
  // itself.
  EXPECT_EQ(Rows("PRAGMA index_list('it''s')"),
            (std::vector<std::string>{"0|by_name|0", "1|(it's autoindex 1)|1"}));
  // The name handed out by index_list must be accepted back here, although SQLite 3 knows that
  // index by another name.
  EXPECT_EQ(Rows("PRAGMA index_info('(it''s autoindex 1)')"),
            (std::vector<std::string>{"0|1|code"}));
  EXPECT_EQ(Rows("pragma INDEX_INFO(by_name)"), (std::vector<std::string>{"0|2|name", "1|1|code"}));
}

TEST_F(DbSQLiteShim, AFailingStepGivesItsCodeAndFinalizeItsMessage) {
  Sqlite3("CREATE TABLE t (a TEXT UNIQUE); INSERT INTO t VALUES ('x');");
  Open();
  sqlite_vm *vm = nullptr;
  char *error = nullptr;
  ASSERT_EQ(Fn<decltype(sqlite_compile)>("sqlite_compile")(db_, "INSERT INTO t VALUES ('x')",
                                                           nullptr, &vm, &error),
            SQLITE_OK);
  int count = 0;
  const char **values = nullptr;
  const char **names = nullptr;
  EXPECT_EQ(Fn<decltype(sqlite_step)>("sqlite_step")(vm, &count, &values, &names),
            SQLITE_CONSTRAINT);
  EXPECT_EQ(Fn<decltype(sqlite_finalize)>("sqlite_finalize")(vm, &error), SQLITE_CONSTRAINT);
  ASSERT_NE(error, nullptr);
  EXPECT_STREQ(error, "UNIQUE constraint failed: t.a");
  // The message belongs to the caller and must go back through the library's own sqlite_freemem.
  Fn<decltype(sqlite_freemem)>("sqlite_freemem")(error);

  // A compile error comes with its message; exec stops at the failing one.
  EXPECT_EQ(Fn<decltype(sqlite_compile)>("sqlite_compile")(db_, "SELEC 1", nullptr, &vm, &error),
            SQLITE_ERROR);
  ASSERT_NE(error, nullptr);
  EXPECT_STREQ(error, "near \"SELEC\": syntax error");
  Fn<decltype(sqlite_freemem)>("sqlite_freemem")(error);
  EXPECT_EQ(Fn<decltype(sqlite_exec)>("sqlite_exec")(
                db_,
                "INSERT INTO t VALUES ('y'); INSERT INTO t VALUES ('x'); INSERT INTO t "
                "VALUES ('z')",
                nullptr, nullptr, &error),
            SQLITE_CONSTRAINT);
  Fn<decltype(sqlite_freemem)>("sqlite_freemem")(error);
  // The 'y' stays, because its statement had committed by itself before 'x' failed; 'z' was never
  // run.
  EXPECT_EQ(Rows("SELECT a FROM t ORDER BY a"), (std::vector<std::string>{"x", "y"}));
}

TEST_F(DbSQLiteShim, ExecAndGetTableHandOutNamesAndTypes) {
  Sqlite3("CREATE TABLE t (a INTEGER, b TEXT); INSERT INTO t VALUES (1, 'one');"
          "INSERT INTO t VALUES (2, NULL);");
  Open();
  std::vector<std::string> seen;
  // The lambda captures nothing, so that it converts to the plain function pointer sqlite_exec
  // takes; the vector travels through arg instead.
  auto callback = [](void *arg, int count, char **values, char **names) {
    auto &out = *static_cast<std::vector<std::string> *>(arg);
    for (int i = 0; i < count; ++i)
      out.push_back(std::string(names[i]) + ":" + names[count + i] + "=" +
                    (values[i] ? values[i] : "<null>"));
    // Zero lets sqlite_exec go on to the next row; any other value would stop it.
    return 0;
  };
  char *error = nullptr;
  ASSERT_EQ(Fn<decltype(sqlite_exec)>("sqlite_exec")(db_, "SELECT a, b FROM t ORDER BY a", callback,
                                                     &seen, &error),
            SQLITE_OK);
  EXPECT_EQ(seen, (std::vector<std::string>{"a:INTEGER=1", "b:TEXT=one", "a:INTEGER=2",
                                            "b:TEXT=<null>"}));

  char **table = nullptr;
  int rows = 0;
  int columns = 0;
  ASSERT_EQ(Fn<decltype(sqlite_get_table)>("sqlite_get_table")(db_, "SELECT b, a FROM t ORDER BY a",
                                                               &table, &rows, &columns, &error),
            SQLITE_OK);
  // The row count leaves out the names, which fill the first row of the table. Column c of data
  // row r, counted from 1, is at r * columns + c: the null b of row 2 is at 2 * 2 + 0 = 4 and its
  // a at 5.
  ASSERT_EQ(rows, 2);
  ASSERT_EQ(columns, 2);
  EXPECT_STREQ(table[0], "b");
  EXPECT_STREQ(table[2], "one");
  EXPECT_EQ(table[4], nullptr);
  EXPECT_STREQ(table[5], "2");
  Fn<decltype(sqlite_free_table)>("sqlite_free_table")(table);
}

TEST_F(DbSQLiteShim, OpenFailsForAMissingFolderAndForAFileThatIsNoDatabase) {
  auto open = Fn<decltype(sqlite_open)>("sqlite_open");
  auto freemem = Fn<decltype(sqlite_freemem)>("sqlite_freemem");
  char *error = nullptr;
  EXPECT_EQ(open(folder_.File("missing/x.db").c_str(), 0, &error), nullptr);
  ASSERT_NE(error, nullptr);
  EXPECT_STREQ(error, "unable to open database file");
  freemem(error);
  // SQLite 3 reads a file's header only on first access, so refusing this one already in
  // sqlite_open means the library has to touch the file there.
  vekt::testing::WriteBytes(folder_.File("text.db"), std::string(2048, 'x'));
  // The pointer still holds the freed message and must be cleared, or the check after the next
  // open could pass on it.
  error = nullptr;
  EXPECT_EQ(open(folder_.File("text.db").c_str(), 0, &error), nullptr);
  ASSERT_NE(error, nullptr);
  EXPECT_STREQ(error, "file is not a database");
  freemem(error);
}

TEST_F(DbSQLiteShim, AVMOutlivesItsClosedDatabase) {
  Sqlite3("CREATE TABLE t (a); INSERT INTO t VALUES (1); INSERT INTO t VALUES (2);");
  Open();
  sqlite_vm *vm = nullptr;
  char *error = nullptr;
  ASSERT_EQ(
      Fn<decltype(sqlite_compile)>("sqlite_compile")(db_, "SELECT a FROM t", nullptr, &vm, &error),
      SQLITE_OK);
  int count = 0;
  const char **values = nullptr;
  const char **names = nullptr;
  ASSERT_EQ(Fn<decltype(sqlite_step)>("sqlite_step")(vm, &count, &values, &names), SQLITE_ROW);
  // The vm still stands on a row when its database is closed, so what it uses must stay alive
  // until its own finalize.
  Fn<decltype(sqlite_close)>("sqlite_close")(db_);
  // Keeps TearDown from closing the same handle a second time.
  db_ = nullptr;
  // Under AddressSanitizer: nothing freed is touched, nothing leaks.
  EXPECT_EQ(Fn<decltype(sqlite_finalize)>("sqlite_finalize")(vm, &error), SQLITE_OK);
}

TEST_F(DbSQLiteShim, LeavesOutWhatSQLite3CannotGive) {
  // Calls dlsym directly, because Fn would report each missing name as a failure.
  for (const char *name :
       {"sqlite_open_encrypted", "sqlite_rekey", "sqlite_create_function",
        "sqlite_create_aggregate", "sqlite_function_type", "sqlite_set_result_string",
        "sqlite_set_result_int", "sqlite_set_result_double", "sqlite_set_result_error",
        "sqlite_user_data", "sqlite_aggregate_context", "sqlite_aggregate_count",
        "sqlite_busy_handler", "sqlite_libencoding"})
    EXPECT_EQ(dlsym(library_, name), nullptr) << name;
  EXPECT_STREQ(Fn<decltype(sqlite_error_string)>("sqlite_error_string")(SQLITE_BUSY),
               "database is locked");
  EXPECT_EQ(Fn<decltype(sqlite_complete)>("sqlite_complete")("SELECT 1;"), 1);
  // The semicolon here lies inside a string that is never closed, so the statement is not
  // complete.
  EXPECT_EQ(Fn<decltype(sqlite_complete)>("sqlite_complete")("SELECT 'a;"), 0);
}
} // namespace
} // namespace VEKT_UNITY_ID
} // namespace
