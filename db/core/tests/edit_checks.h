#pragma once

#include "db/core/cached_result_set.h"
#include "db/core/interfaces.h"
#include "platform/runtime/string_list.h"
#include "platform/testing/test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <initializer_list>
#include <limits>
#include <memory>
#include <random>
#include <set>
#include <string>

// Checks shared by the drivers' tests: the rows the row cache read, found
// again by their key or, without one, by their values when they are changed
// or deleted; numbers a column cannot hold, refused before they are stored.
namespace vekt::db::testing {
struct EditCase {
  const char *name;
  std::string columnType;
  /// The value as an SQL literal.
  std::string literal;
  /// The change is saved; otherwise it is refused in words.
  bool saved;
  /// An info line of the statement ("update=all"), or none.
  const char *option = "";
};

/// Runs \p sql on a new statement of \p connection.
inline void RunSql(IDbConnection &connection, const std::string &sql) {
  auto statement = connection.CreateStatement();
  statement->ExecuteUpdate(sql);
  statement->Close();
}

/// The tags of \p table, in order, as the server holds them.
inline std::string TagsOf(IDbConnection &connection, const std::string &table) {
  auto statement = connection.CreateStatement();
  auto rows = statement->ExecuteQuery("SELECT tag FROM " + table + " ORDER BY tag");
  std::string tags;
  while (rows->Next())
    tags += (tags.empty() ? "" : " ") + std::to_string(rows->GetInt(1));
  rows->Close();
  statement->Close();
  return tags;
}

/// The rows of \p sql in the row cache, changes posted with the statement
/// option \p option ("update=all") or none.
inline std::shared_ptr<IDbResultSet>
OpenUpdatable(IDbConnection &connection, const std::string &sql, const char *option = "") {
  runtime::TStringList info;
  if (*option)
    info.Add(option);
  auto statement = connection.CreateStatementWithInfo(&info);
  statement->SetResultSetConcurrency(rcUpdatable);
  statement->SetResultSetType(rtScrollInsensitive);
  return statement->ExecuteQuery(sql);
}

/// The rows of \p table (tag, v) in the row cache, on the first row.
inline std::shared_ptr<IDbResultSet> OpenEditable(IDbConnection &connection,
                                                  const std::string &table, const char *option) {
  auto rows = OpenUpdatable(connection, "SELECT tag, v FROM " + table, option);
  EXPECT_TRUE(rows->Next());
  return rows;
}

/// Each value alone in a table without a key (tag 1, the value): changing
/// its row's tag to 2 is saved, or refused in words with the row as it
/// was, never reported saved while the row stays. Then two equal rows:
/// neither can be changed or deleted alone, and both stay. Last, a row of a
/// keyed table deleted behind the cache: changing it is refused. Each
/// table has a name of its own, as the catalog's answers are kept by name.
inline void CheckEditsFindTheirRows(IDbConnection &connection,
                                    std::initializer_list<EditCase> cases) {
  int number = 0;
  for (const EditCase &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string table = "vekt_keyless" + std::to_string(++number);
    RunSql(connection, "CREATE TABLE " + table + " (tag INTEGER, v " + c.columnType + ")");
    RunSql(connection, "INSERT INTO " + table + " VALUES (1, " + c.literal + ")");
    auto rows = OpenEditable(connection, table, c.option);
    rows->UpdateInt(1, 2);
    if (c.saved)
      rows->UpdateRow();
    else
      EXPECT_EQ(vekt::testing::MessageOf<EDbSQLException>([&] { rows->UpdateRow(); }),
                "The row was changed or deleted by another user");
    EXPECT_EQ(rows->GetInt(1), c.saved ? 2 : 1);
    rows->Close();
    EXPECT_EQ(TagsOf(connection, table), c.saved ? "2" : "1");
    RunSql(connection, "DROP TABLE " + table);
  }
  const std::string table = "vekt_keyless_twice";
  RunSql(connection, "CREATE TABLE " + table + " (tag INTEGER, v VARCHAR(10))");
  RunSql(connection, "INSERT INTO " + table + " VALUES (1, 'a')");
  RunSql(connection, "INSERT INTO " + table + " VALUES (1, 'a')");
  const std::string twoRows =
      "2 rows hold the values of the row, which cannot be told apart: nothing was changed";
  auto rows = OpenEditable(connection, table, "");
  rows->UpdateInt(1, 2);
  EXPECT_EQ(vekt::testing::MessageOf<EDbSQLException>([&] { rows->UpdateRow(); }), twoRows);
  EXPECT_EQ(vekt::testing::MessageOf<EDbSQLException>([&] { rows->DeleteRow(); }), twoRows);
  EXPECT_FALSE(rows->RowDeleted());
  rows->Close();
  EXPECT_EQ(TagsOf(connection, table), "1 1");
  RunSql(connection, "DROP TABLE " + table);

  const std::string keyed = "vekt_keyed";
  RunSql(connection, "CREATE TABLE " + keyed + " (tag INTEGER PRIMARY KEY, v VARCHAR(10))");
  RunSql(connection, "INSERT INTO " + keyed + " VALUES (1, 'a')");
  rows = OpenEditable(connection, keyed, "");
  RunSql(connection, "DELETE FROM " + keyed);
  rows->UpdateString(2, "b");
  EXPECT_EQ(vekt::testing::MessageOf<EDbSQLException>([&] { rows->UpdateRow(); }),
            "The row was changed or deleted by another user");
  EXPECT_EQ(rows->GetString(2), "a");
  rows->Close();
  RunSql(connection, "DROP TABLE " + keyed);
}
struct FractionCase {
  const char *name;
  std::string columnType;
  /// Literals of a value with a fraction of a second and of its whole second.
  std::string fraction, whole;
};

/// Runs \p sql on a new statement of \p connection; its one row's first column as text.
inline std::string SelectText(IDbConnection &connection, const std::string &sql) {
  auto statement = connection.CreateStatement();
  auto rows = statement->ExecuteQuery(sql);
  std::string text = rows->Next() ? rows->GetString(1) : "(no row)";
  rows->Close();
  statement->Close();
  return text;
}

/// A row whose time holds a fraction of a second, which is read to the
/// second, beside one holding that whole second, in a table without a key
/// and in one keyed by the time: the row read is the one changed and then
/// deleted, whatever "update" says, and keeps its fraction. The tables
/// stay: each test's database or schema is its own.
inline void CheckEditsFindTheRowOfAFraction(IDbConnection &connection,
                                            std::initializer_list<FractionCase> cases) {
  int number = 0;
  for (const FractionCase &c : cases)
    for (const char *key : {"", " PRIMARY KEY"})
      for (const char *option : {"", "update=all"}) {
        SCOPED_TRACE(std::string(c.name) + key + " " + option);
        const std::string table = "vekt_fraction" + std::to_string(++number);
        RunSql(connection, "CREATE TABLE " + table + " (t " + c.columnType +
                               (*key ? " NOT NULL" : "") + key + ", v VARCHAR(10))");
        RunSql(connection, "INSERT INTO " + table + " VALUES (" + c.fraction + ", 'a')");
        RunSql(connection, "INSERT INTO " + table + " VALUES (" + c.whole + ", 'a')");
        auto rows =
            OpenUpdatable(connection, "SELECT t, v FROM " + table + " ORDER BY t DESC", option);
        ASSERT_TRUE(rows->Next()); // the fraction's row
        rows->UpdateString(2, "b");
        rows->UpdateRow();
        const std::string values = "SELECT v FROM " + table + " WHERE t = ";
        EXPECT_EQ(SelectText(connection, values + c.fraction), "b");
        EXPECT_EQ(SelectText(connection, values + c.whole), "a");
        rows->UpdateString(2, "c"); // found again as it was written
        rows->UpdateRow();
        EXPECT_EQ(SelectText(connection, values + c.fraction), "c");
        rows->DeleteRow();
        EXPECT_EQ(SelectText(connection, values + c.fraction), "(no row)");
        EXPECT_EQ(SelectText(connection, values + c.whole), "a");
        rows->Close();
      }
}

/// \p count rows of times with microseconds drawn at random (a fixed seed)
/// in each of \p years, in a column of \p columnType, in a table keyed by
/// the time and in one without a key: each row's change is saved on that
/// row, read back in the server's order, at every date, past the dates where
/// a double's days carry every microsecond (2079-06-05) too.
inline void CheckEditsOfRandomMicroseconds(IDbConnection &connection, const std::string &columnType,
                                           std::initializer_list<int> years, int count) {
  std::mt19937 random(2026);
  const auto draw = [&](int from, int to) {
    return std::uniform_int_distribution<int>(from, to)(random);
  };
  for (const int year : years)
    for (const char *key : {"", " PRIMARY KEY"}) {
      SCOPED_TRACE(std::to_string(year) + key);
      std::set<std::string> times;
      while (static_cast<int>(times.size()) < count) {
        char text[40];
        std::snprintf(text, sizeof text, "'%04d-%02d-%02d %02d:%02d:%02d.%06d'", year, draw(1, 12),
                      draw(1, 28), draw(0, 23), draw(0, 59), draw(0, 59), draw(1, 999999));
        times.insert(text);
      }
      const std::string table = "vekt_micro" + std::to_string(year) + (*key ? "k" : "");
      RunSql(connection, "CREATE TABLE " + table + " (t " + columnType + " NOT NULL" + key +
                             ", v VARCHAR(10))");
      std::string values;
      for (const std::string &time : times)
        values += (values.empty() ? "" : ", ") + ("(" + time + ", 'a')");
      RunSql(connection, "INSERT INTO " + table + " VALUES " + values);
      auto rows = OpenUpdatable(connection, "SELECT t, v FROM " + table + " ORDER BY t");
      while (rows->Next()) {
        rows->UpdateString(2, "b");
        rows->UpdateRow();
      }
      rows->Close();
      std::string held;
      auto statement = connection.CreateStatement();
      auto read = statement->ExecuteQuery("SELECT v FROM " + table + " ORDER BY t");
      while (read->Next())
        held += read->GetString(1);
      read->Close();
      statement->Close();
      EXPECT_EQ(held, std::string(times.size(), 'b'));
      RunSql(connection, "DROP TABLE " + table);
    }
}

/// How a connection is set when its row cache posts, and whether a failed
/// post is undone whole there.
struct PostSetUp {
  const char *name;
  bool autoCommit;
  TDbTransactIsolationLevel level;
  bool undone;
};

/// Three changed rows posted together, the third refused by the server (a
/// key taken): where the set-up allows, nothing is written and every change
/// stays pending, to be posted again once mended; elsewhere the message
/// names the two rows written, which stay written. In the caller's
/// transaction the transaction goes on and is committed after.
inline void CheckPostsAllOrNothing(IDbConnection &connection,
                                   std::initializer_list<PostSetUp> setUps) {
  const auto values = [&](const std::string &table) {
    return SelectText(connection, "SELECT v FROM " + table + " WHERE tag = 1") +
           SelectText(connection, "SELECT v FROM " + table + " WHERE tag = 2") +
           SelectText(connection, "SELECT v FROM " + table + " WHERE tag = 3");
  };
  int number = 0;
  for (const PostSetUp &c : setUps) {
    SCOPED_TRACE(c.name);
    const std::string table = "vekt_post" + std::to_string(++number);
    RunSql(connection,
           "CREATE TABLE " + table + " (tag INTEGER NOT NULL PRIMARY KEY, v VARCHAR(10))");
    RunSql(connection, "INSERT INTO " + table + " VALUES (1, 'a')");
    RunSql(connection, "INSERT INTO " + table + " VALUES (2, 'b')");
    RunSql(connection, "INSERT INTO " + table + " VALUES (3, 'c')");
    connection.SetTransactionIsolation(c.level);
    connection.SetAutoCommit(c.autoCommit);
    auto rows = OpenUpdatable(connection, "SELECT tag, v FROM " + table + " ORDER BY tag");
    auto cached = std::dynamic_pointer_cast<IDbCachedResultSet>(rows);
    ASSERT_TRUE(cached);
    cached->SetCachedUpdates(true);
    for (const char *value : {"x", "y"}) {
      ASSERT_TRUE(rows->Next());
      rows->UpdateString(2, value);
      rows->UpdateRow();
    }
    ASSERT_TRUE(rows->Next());
    rows->UpdateInt(1, 1); // taken
    rows->UpdateRow();
    const std::string message =
        vekt::testing::MessageOf<EDbSQLException>([&] { cached->PostUpdates(); });
    if (c.undone) {
      EXPECT_EQ(message.find("stay written"), std::string::npos) << message;
      EXPECT_EQ(values(table), "abc");
      cached->RevertRecord(); // the third row mended: the other two go in
      cached->PostUpdates();
    } else {
      EXPECT_NE(message.find(". This connection cannot undo the changes posted with it: 2 of "
                             "these 3 were written before it and stay written (row 1 updated, "
                             "row 2 updated)"),
                std::string::npos)
          << message;
      cached->RevertRecord();
    }
    EXPECT_FALSE(cached->IsPendingUpdates());
    rows->Close();
    if (!c.autoCommit)
      connection.Commit();
    EXPECT_EQ(values(table), "xyc");
    connection.SetAutoCommit(true);
    connection.SetTransactionIsolation(TDbTransactIsolationLevel::tiNone);
  }
}

/// NaN and each infinity, given as a double, a float and a big decimal for
/// each of the \p columns columns of the table n (the others 1), refused
/// with \p message of the column and the number's name; n stays empty.
inline void CheckNonFiniteNumbersAreRefused(
    IDbConnection &connection, int columns,
    const std::function<std::string(int column, const std::string &name)> &message) {
  std::string markers = "?";
  for (int column = 2; column <= columns; ++column)
    markers += ", ?";
  auto insert = connection.PrepareStatement("INSERT INTO n VALUES (" + markers + ")");
  for (const double value :
       {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
        -std::numeric_limits<double>::infinity()})
    for (int column = 1; column <= columns; ++column)
      for (int kind = 0; kind < 3; ++kind) {
        const std::string name = std::isnan(value) ? "NaN" : value > 0 ? "Infinity" : "-Infinity";
        SCOPED_TRACE(name + " in column " + std::to_string(column) + " as " +
                     (kind == 0   ? "a double"
                      : kind == 1 ? "a float"
                                  : "a big decimal"));
        for (int other = 1; other <= columns; ++other)
          insert->SetInt(other, 1);
        if (kind == 0)
          insert->SetDouble(column, value);
        else if (kind == 1)
          insert->SetFloat(column, static_cast<float>(value));
        else
          insert->SetBigDecimal(column, value);
        EXPECT_EQ(
            vekt::testing::MessageOf<EDbSQLException>([&] { insert->ExecuteUpdatePrepared(); }),
            message(column, name));
      }
  insert->Close();
  EXPECT_EQ(SelectText(connection, "SELECT COUNT(*) FROM n"), "0");
}
} // namespace vekt::db::testing
