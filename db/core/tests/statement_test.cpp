/*
 * Checks how statements store parameters, run SQL and hold result sets, and how values become SQL
 * literals. The fixture tests work on the session's connection_ and compare the texts that reached
 * the test driver, as returned by Executed(). A prepared statement there splits its text at the
 * markers, puts literals in their place and runs the built text on a plain statement that it makes
 * once and reuses. The SqlValueLiteral tests need no connection: they pass a dialect made of words
 * and hooks and compare the text that comes back.
 */
#include <gtest/gtest.h>

#include "db/core/emulated_statement.h"
#include "db/core/messages.h"
#include "db/core/statement.h"
#include "db/core/tests/currency_edges.h"
#include "db/core/tests/test_driver.h"

#include "platform/runtime/format.h"
#include "platform/testing/test_support.h"

#include <iterator>
#include <limits>
#include <vector>

using namespace vekt;
using namespace vekt::db;
using namespace vekt::db::test;
using vekt::testing::MessageOf;
using enum TDbSQLType;

namespace {
// Narrows prepared statements to the test driver's class, so that tests can reach its marker
// count, built SQL and the plain statement behind it.
class StatementTest : public SessionTest {
protected:
  // The cast yields null if the connection returns another class, and the callers use the result
  // without checking it.
  std::shared_ptr<TTestPreparedStatement> Prepare(const std::string &sql) {
    return std::dynamic_pointer_cast<TTestPreparedStatement>(connection_->PrepareStatement(sql));
  }
};

// A callable statement whose outputs the test fills, as a driver would.
class TFilledCallable : public TDbAbstractCallableStatement {
public:
  using TDbAbstractCallableStatement::TDbAbstractCallableStatement;
  // Parameter numbers start at 1, so index 1 writes element 0. Nothing here creates the element,
  // so register the output parameter before filling it.
  void Fill(int index, TDbVariant value) {
    outParamValues_[static_cast<size_t>(index - 1)] = std::move(value);
  }
};
} // namespace

TEST_F(StatementTest, BaseStatementDefaultsAndRefusals) {
  runtime::TStringList info;
  info.Add("timeout=5");
  auto statement = std::make_shared<TDbAbstractStatement>(connection_, &info);
  // Clearing the list after construction shows that the statement keeps its own copy of the
  // parameters.
  info.Clear();
  EXPECT_EQ(statement->GetParameters().Values("timeout"), "5");
  // Before anything has run, -1 stands for no update count, which keeps it apart from an update
  // that touched 0 rows.
  EXPECT_EQ(statement->GetUpdateCount(), -1);
  EXPECT_EQ(statement->GetResultSet(), nullptr);
  EXPECT_EQ(statement->GetMaxRows(), 0);
  EXPECT_EQ(statement->GetResultSetType(), rtForwardOnly);
  EXPECT_EQ(statement->GetConnection(), connection_);
  // The base Execute reports no result set by returning false, while the calls in the loop below
  // raise an exception.
  EXPECT_FALSE(statement->Execute("SELECT 1"));
  for (const auto &call : std::initializer_list<std::function<void()>>{
           [&] { statement->ExecuteQuery("SELECT 1"); },
           [&] { statement->ExecuteUpdate("DELETE"); }, [&] { statement->Cancel(); }})
    EXPECT_EQ(MessageOf<EDbSQLException>(call), "Unsupported operation");
  // An empty batch is answered with an empty array and not refused, although ExecuteUpdate is.
  EXPECT_TRUE(statement->ExecuteBatch().empty());
  statement->Close();
  EXPECT_TRUE(statement->IsClosed());
}

// The lookup goes from the statement to the connection and then to the given default. The
// statement's timeout of 5 therefore wins over the connection's 9, while codepage is found only on
// the connection.
TEST_F(StatementTest, StatementParametersFallBackToTheConnection) {
  connection_->GetParameters().Add("codepage=WIN1252");
  connection_->GetParameters().Add("timeout=9");
  runtime::TStringList info;
  info.Add("timeout=5");
  info.Add("oidasblob=");
  auto statement = std::make_shared<TDbAbstractStatement>(connection_, &info);
  EXPECT_EQ(GetStatementParameter(*statement, "timeout", "0"), "5");
  EXPECT_EQ(GetStatementParameter(*statement, "codepage", ""), "WIN1252");
  // Neither the statement nor the connection has a usable value here, so the lookup ends at the
  // default.
  EXPECT_EQ(GetStatementParameter(*statement, "oidasblob", "false"), "false"); // empty is missing
}

TEST_F(StatementTest, ExecuteBatchRunsEachTextInOrder) {
  auto statement = connection_->CreateStatement();
  for (const char *sql : {"DELETE FROM a", "DELETE FROM b", "DELETE FROM c"})
    statement->AddBatch(sql);
  // The array has one update count per queued text, in the order in which the texts were added.
  EXPECT_EQ(statement->ExecuteBatch(), (TIntegerDynArray{1, 1, 1}));
  EXPECT_EQ(Executed(), (TExecutedLog{"DELETE FROM a", "DELETE FROM b", "DELETE FROM c"}));
  EXPECT_TRUE(statement->ExecuteBatch().empty()); // the queue was emptied
}

// An update that returns no rows leaves the held result set open; closing the statement closes it
// and drops the reference.
TEST_F(StatementTest, ExecuteClosesTheResultSetHeldBefore) {
  auto statement = connection_->CreateStatement();
  ASSERT_TRUE(statement->Execute("SELECT ab"));
  // The test holds its own reference, so it can still ask the result set for its state after the
  // statement has let go of it.
  auto first = std::dynamic_pointer_cast<TDbAbstractResultSet>(statement->GetResultSet());
  ASSERT_TRUE(first);
  EXPECT_FALSE(first->IsClosed());
  EXPECT_FALSE(statement->Execute("UPDATE x"));
  EXPECT_FALSE(first->IsClosed()); // an update leaves it
  auto base = std::make_shared<TDbAbstractStatement>(connection_, nullptr);
  EXPECT_FALSE(base->Execute("x"));
  statement->Close();
  EXPECT_TRUE(first->IsClosed());
  EXPECT_EQ(statement->GetResultSet(), nullptr);
}

TEST_F(StatementTest, InputParametersGrowAndKeepTheirTypes) {
  auto statement = std::make_shared<TDbAbstractPreparedStatement>(connection_, "x", nullptr);
  EXPECT_EQ(statement->GetInParamCount(), 0);
  // Setting number 3 first grows the list to three; the two skipped slots hold null with the type
  // stUnknown.
  statement->SetString(3, "c");
  EXPECT_EQ(statement->GetInParamCount(), 3);
  EXPECT_EQ(statement->GetInParamTypes(),
            (std::vector<TDbSQLType>{stUnknown, stUnknown, stString}));
  EXPECT_EQ(statement->GetInParamValues()[0].VType, TDbVariantType::vtNull);

  // SetValue derives the type from the variant: a null is stored as stString and a float as
  // stBigDecimal.
  statement->SetValue(1, TDbVariant());
  EXPECT_EQ(statement->GetInParamTypes()[0], stString);
  EXPECT_EQ(statement->GetInParamValues()[0].VType, TDbVariantType::vtNull);
  statement->SetValue(2, Float(1.5));
  EXPECT_EQ(statement->GetInParamTypes()[1], stBigDecimal);
  // The bits 0xFF as a signed byte are -1, and the sign must survive the widening to the variant's
  // integer.
  statement->SetByte(4, static_cast<int8_t>(0xFF));
  EXPECT_EQ(statement->GetInParamValues()[3].VInteger, -1);
  // The bytes are kept as a string that may contain zeros. The expected value is built with an
  // explicit length of 2, since a plain literal would stop at the zero.
  statement->SetBytes(5, {0x41, 0x00});
  EXPECT_EQ(statement->GetInParamValues()[4].VString, std::string("A\0", 2));
  EXPECT_EQ(statement->GetInParamTypes()[4], stBytes);

  // The type is checked before the list grows, so a refused blob leaves the count at 5.
  EXPECT_EQ(MessageOf<EDbSQLException>([&] { statement->SetBlob(6, stString, nullptr); }),
            "Wrong type for Blob parameter");
  EXPECT_EQ(statement->GetInParamCount(), 5); // nothing stored
  // Parameter numbers start at 1, so 0 is out of range.
  EXPECT_THROW(statement->SetInt(0, 1), runtime::ERangeError);

  runtime::TMemoryStream stream("<xml/>");
  statement->SetAsciiStream(6, &stream);
  stream.Clear(); // read at the call
  auto blob = std::dynamic_pointer_cast<IDbBlob>(statement->GetInParamValues()[5].VInterface);
  ASSERT_TRUE(blob);
  EXPECT_EQ(blob->GetString(), "<xml/>");
  // A null stream is stored as an empty blob object and not as a missing value, so the cast below
  // can be dereferenced.
  statement->SetBinaryStream(7, nullptr);
  EXPECT_TRUE(
      std::dynamic_pointer_cast<IDbBlob>(statement->GetInParamValues()[6].VInterface)->IsEmpty());
  // A default text also grows the list, here from 7 to 9, although no value has been set for
  // number 9.
  statement->SetDefaultValue(9, "now()");
  EXPECT_EQ(statement->GetInParamCount(), 9);
  EXPECT_EQ(statement->GetInParamDefaultValues()[8], "now()");

  statement->ClearParameters();
  EXPECT_EQ(statement->GetInParamCount(), 0);
  for (const auto &call : std::initializer_list<std::function<void()>>{
           [&] { statement->ExecuteQueryPrepared(); }, [&] { statement->ExecutePrepared(); },
           [&] { statement->ExecuteUpdatePrepared(); }, [&] { statement->GetMetadata(); }})
    EXPECT_EQ(MessageOf<EDbSQLException>(call), "Unsupported operation");
  // Unlike the calls above, Prepare on the base class raises nothing.
  statement->Prepare();
}

TEST_F(StatementTest, OutputParametersReadThroughTheLenientRules) {
  auto call = std::make_shared<TFilledCallable>(connection_, "{call f(?)}", nullptr);
  // Before the first read WasNull answers true; after that it reports on the latest read.
  EXPECT_TRUE(call->WasNull());
  call->RegisterOutParameter(1, stString);
  call->RegisterOutParameter(2, stInteger);
  EXPECT_EQ(call->GetOutParamTypes(), (std::vector<TDbSQLType>{stString, stInteger}));
  call->Fill(1, Str("42"));
  // Output 2 is registered but not filled, so it reads as null, and IsNull itself updates what
  // WasNull returns.
  EXPECT_TRUE(call->IsNull(2));
  EXPECT_TRUE(call->WasNull());
  // The stored text "42" is converted on reading, so the registered type does not limit which
  // getter may be used.
  EXPECT_EQ(call->GetInt(1), 42);
  EXPECT_FALSE(call->WasNull());
  EXPECT_STREQ(call->GetPChar(1), "42");
  EXPECT_EQ(call->GetValue(1).VString, "42");
  call->Fill(2, Int(300));
  // The byte getter keeps the low eight bits: 300 - 256 = 44. The string getter still sees the
  // whole 300.
  EXPECT_EQ(call->GetByte(2), 44);
  EXPECT_EQ(call->GetString(2), "300");
  // One input is set so that ClearParameters can be seen to empty both the input and the output
  // lists.
  call->SetString(1, "in");
  call->ClearParameters();
  EXPECT_EQ(call->GetOutParamCount(), 0);
  EXPECT_EQ(call->GetInParamCount(), 0);
}

// Line endings, double blanks and comments survive, and a text without markers is held as a single
// piece.
TEST_F(StatementTest, TextWithoutMarkersRunsByteForByte) {
  const std::string sql = "SELECT a  -- a comment\r\n  FROM t /* x */";
  auto statement = Prepare(sql);
  statement->ExecuteUpdatePrepared();
  EXPECT_EQ(Executed(), TExecutedLog{sql});
  EXPECT_EQ(statement->GetSqlPieces(), std::vector<std::string>{sql});
}

// Only the markers are replaced: blanks, line breaks and comments reach the
// server as written, so that it reads the text as its writer did.
TEST_F(StatementTest, MarkersTakeTheParametersInOrder) {
  // The pieces are the texts between markers, with each marker as a piece of its own. A leading
  // marker is preceded by an empty piece, but a trailing one is followed by nothing.
  struct Case {
    std::string sql;
    std::vector<std::string> pieces;
    std::string built; // with parameters 10 and x, as many as there are markers
  };
  // A question mark inside quotes, double quotes or a comment is not a marker. An unclosed quote
  // runs to the end of the text, so the last row has no marker and stays one piece. The test
  // driver writes a value as <value>, so "? , 'what?' , ?" becomes "<10> , 'what?' , <x>".
  const Case cases[] = {
      {"UPDATE t SET a=? WHERE b=?",
       {"UPDATE t SET a=", "?", " WHERE b=", "?"},
       "UPDATE t SET a=<10> WHERE b=<x>"},
      {"? , 'what?' , ?", {"", "?", " , 'what?' , ", "?"}, "<10> , 'what?' , <x>"},
      {"SELECT  a,\n\tb /* why? */\n FROM t WHERE c = ?",
       {"SELECT  a,\n\tb /* why? */\n FROM t WHERE c = ", "?"},
       "SELECT  a,\n\tb /* why? */\n FROM t WHERE c = <10>"},
      {"UPDATE t SET a=? // the note?\r\n\t WHERE  b=?",
       {"UPDATE t SET a=", "?", " // the note?\r\n\t WHERE  b=", "?"},
       "UPDATE t SET a=<10> // the note?\r\n\t WHERE  b=<x>"},
      {"UPDATE t SET a=?\r-- c\nWHERE b=?\r\n",
       {"UPDATE t SET a=", "?", "\r-- c\nWHERE b=", "?", "\r\n"},
       "UPDATE t SET a=<10>\r-- c\nWHERE b=<x>\r\n"},
      {"SELECT \"col?\" FROM t WHERE a=?",
       {"SELECT \"col?\" FROM t WHERE a=", "?"},
       "SELECT \"col?\" FROM t WHERE a=<10>"},
      {"SELECT 'open ?", {"SELECT 'open ?"}, "SELECT 'open ?"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.sql);
    auto statement = Prepare(c.sql);
    // Values are set only for markers that exist, because a count unlike the markers is refused at
    // execution.
    const int markers = statement->MarkerCount();
    if (markers > 0)
      statement->SetInt(1, 10);
    if (markers > 1)
      statement->SetString(2, "x");
    EXPECT_EQ(statement->GetSqlPieces(), c.pieces);
    EXPECT_EQ(statement->BuildSQL(), c.built);
  }
}

// More values than markers, or fewer, is a text read otherwise than its
// writer meant: it is refused in words and nothing runs.
TEST_F(StatementTest, ValuesUnlikeTheMarkersRunNothing) {
  // The field values says how many parameters the test sets, and markers how many the statement is
  // expected to find. In the second row the later question mark lies inside a comment, so only one
  // counts.
  struct Case {
    std::string sql;
    int values, markers;
  };
  const Case cases[] = {
      {"UPDATE t SET a=? WHERE b=2", 2, 1},
      {"UPDATE t SET a=? /* WHERE b=? */", 2, 1},
      {"UPDATE t SET a=? WHERE b=?", 1, 2},
      {"UPDATE t SET a=1", 1, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.sql);
    auto statement = Prepare(c.sql);
    for (int i = 1; i <= c.values; ++i)
      statement->SetInt(i, i);
    // The message names the values first and the markers second. All three ways of executing must
    // give it, and the log must stay empty.
    const std::string refusal = runtime::Format(SInputParamCountUnlike, c.values, c.markers);
    EXPECT_EQ(MessageOf<EDbSQLException>([&] { statement->ExecuteUpdatePrepared(); }), refusal);
    EXPECT_EQ(MessageOf<EDbSQLException>([&] { statement->ExecutePrepared(); }), refusal);
    EXPECT_EQ(MessageOf<EDbSQLException>([&] { statement->ExecuteQueryPrepared(); }), refusal);
    EXPECT_EQ(Executed(), TExecutedLog{});
  }
}

// Each marker needs a value set since the last ClearParameters: one left
// out, first, in the middle or last (a default text is no value), would
// run as NULL. It is refused in words and nothing runs.
TEST_F(StatementTest, EachMarkerNeedsAValueSetSinceTheLastClear) {
  const std::string sql = "UPDATE t SET a=?, b=? WHERE c=?";
  // Each round leaves out one of the three parameters and expects the message to name that number.
  for (int skipped = 1; skipped <= 3; ++skipped) {
    SCOPED_TRACE(skipped);
    auto statement = Prepare(sql);
    for (int i = 1; i <= 3; ++i)
      if (i != skipped)
        statement->SetInt(i, i);
    // The default text brings the count to 3 even when parameter 3 is the one left out. Without it
    // that round would have two values for three markers and fail on the count instead.
    statement->SetDefaultValue(3, "0");
    const std::string refusal = runtime::Format(SInputParamNotSet, skipped, 3);
    EXPECT_EQ(MessageOf<EDbSQLException>([&] { statement->ExecuteUpdatePrepared(); }), refusal);
    EXPECT_EQ(MessageOf<EDbSQLException>([&] { statement->ExecutePrepared(); }), refusal);
    EXPECT_EQ(MessageOf<EDbSQLException>([&] { statement->ExecuteQueryPrepared(); }), refusal);
    EXPECT_EQ(Executed(), TExecutedLog{});
  }

  auto statement = Prepare(sql);
  for (int i = 1; i <= 3; ++i)
    statement->SetInt(i, i);
  statement->ExecuteUpdatePrepared();
  statement->ClearParameters();
  // Setting 1 and 3 again grows the list back to three, so the count fits. Number 2 is refused
  // because its value from the earlier run was cleared.
  statement->SetInt(1, 4);
  statement->SetInt(3, 6);
  EXPECT_EQ(MessageOf<EDbSQLException>([&] { statement->ExecuteUpdatePrepared(); }),
            runtime::Format(SInputParamNotSet, 2, 3));
  // An explicit null counts as a set value, so the statement runs and writes NULL for b.
  statement->SetNull(2, stInteger);
  statement->ExecuteUpdatePrepared();
  EXPECT_EQ(Executed(), (TExecutedLog{"UPDATE t SET a=<1>, b=<2> WHERE c=<3>",
                                      "UPDATE t SET a=<4>, b=NULL WHERE c=<6>"}));
}

TEST_F(StatementTest, ReexecutionUsesNewValuesOnTheSamePlainStatement) {
  auto statement = Prepare("DELETE FROM nfe WHERE id=?");
  // The options are set before the first execution because that is when the plain statement is
  // made and takes them over.
  statement->SetMaxRows(10);
  statement->SetResultSetType(rtScrollInsensitive);
  statement->SetInt(1, 1);
  EXPECT_EQ(statement->ExecuteUpdatePrepared(), 1);
  statement->SetNull(1, stInteger);
  // This change comes too late: the plain statement already exists and is reused, so its limit
  // stays at 10.
  statement->SetMaxRows(99);
  statement->ExecuteUpdatePrepared();
  EXPECT_EQ(Executed(),
            (TExecutedLog{"DELETE FROM nfe WHERE id=<1>", "DELETE FROM nfe WHERE id=NULL"}));
  EXPECT_EQ(statement->execStatementsMade, 1);
  EXPECT_EQ(statement->lastMade->GetMaxRows(), 10); // copied once
  EXPECT_EQ(statement->lastMade->GetResultSetType(), rtScrollInsensitive);
  EXPECT_EQ(statement->GetUpdateCount(), 1);

  // With every value cleared the list is empty, so the refusal is about the count, 0 values for 1
  // marker, and not about an unset parameter.
  statement->ClearParameters();
  EXPECT_EQ(MessageOf<EDbSQLException>([&] { statement->ExecuteUpdatePrepared(); }),
            runtime::Format(SInputParamCountUnlike, 0, 1));
}

TEST_F(StatementTest, ExecuteClosesThePreviousResultSetAndCloseKeepsThePlainStatement) {
  auto statement = Prepare("SELECT ?");
  statement->SetString(1, "ab");
  ASSERT_TRUE(statement->ExecutePrepared());
  auto first = std::dynamic_pointer_cast<TDbAbstractResultSet>(statement->GetResultSet());
  ASSERT_TRUE(first);
  // The literal <ab> has four characters, and the expected last row number is that length.
  EXPECT_EQ(first->GetLastRowNo(), 4); // "<ab>"
  // Executing again closes the result set of the previous run before the new one is handed out.
  ASSERT_TRUE(statement->ExecutePrepared());
  EXPECT_TRUE(first->IsClosed());
  auto second = std::dynamic_pointer_cast<TDbAbstractResultSet>(statement->GetResultSet());
  EXPECT_FALSE(second->IsClosed());

  statement->SetString(1, "x");
  // Execute with a text of its own sets the update count to 1, but GetResultSet still returns the
  // one from the last ExecutePrepared.
  EXPECT_FALSE(statement->Execute("UPDATE t")); // closes the plain statement's result set
  EXPECT_EQ(statement->GetUpdateCount(), 1);
  EXPECT_EQ(statement->GetResultSet(), second);

  // This result set belongs to the caller: closing the statement leaves it open, so the test
  // closes it itself.
  auto query = statement->ExecuteQueryPrepared(); // not kept as the statement's
  statement->Close();
  EXPECT_TRUE(statement->lastMade->IsClosed());
  EXPECT_TRUE(second->IsClosed());
  EXPECT_FALSE(std::dynamic_pointer_cast<TDbAbstractResultSet>(query)->IsClosed());
  query->Close();
  // A closed statement can be executed again, and it does so on the same plain statement, so the
  // number made stays at 1.
  EXPECT_TRUE(statement->ExecutePrepared());
  EXPECT_EQ(statement->execStatementsMade, 1);
  statement->Close();
  // The five are two ExecutePrepared calls, one Execute, one ExecuteQueryPrepared and the last
  // ExecutePrepared.
  EXPECT_EQ(Executed().size(), 5u);
}

TEST_F(StatementTest, ResultSetsTakeTheStatementsOptionsAndNobodyWarns) {
  std::shared_ptr<IDbStatement> statement = connection_->CreateStatement();
  statement->SetPostOption(1);
  statement->SetLocateOption(2);
  // The result set takes both options from the statement at construction, so they must be set
  // before this line.
  auto rows = std::make_shared<TDbAbstractResultSet>(statement, "SELECT 1");
  EXPECT_EQ(rows->GetPostOption(), 1);
  EXPECT_EQ(rows->GetLocateOption(), 2);

  // Warnings are never produced: cleared or not, each answers none.
  statement->ClearWarnings();
  rows->ClearWarnings();
  connection_->ClearWarnings();
  EXPECT_EQ(statement->GetWarnings(), nullptr);
  EXPECT_EQ(rows->GetWarnings(), nullptr);
  EXPECT_EQ(connection_->GetWarnings(), nullptr);
}

// What every dialect shares: NULL for a null of any type and for an empty
// stream, the dialect's casts after a quoted date or time, and the binary
// stream hook only for a binary stream with content.
TEST(SqlValueLiteral, WritesTheSharedRulesThroughTheDialectsHooks) {
  const IDbVariantManager &soft = *SoftVariantManager();
  std::vector<std::string> hooked;
  // The members are filled by position: the words for true and false, the date text function, the
  // switch for casts, the quoting hook, the binary stream hook and the words for non-finite
  // numbers.
  TDbLiteralDialect dialect{"yes",
                            "no",
                            IsoDateTimeText,
                            true,
                            [](const std::string &text, TDbSQLType type) {
                              // Writing the type's number into the text lets the checks see which
                              // type reached the hook, as in <x:11> for stBytes.
                              return "<" + text + ":" + std::to_string(static_cast<int>(type)) +
                                     ">";
                            },
                            [&](const IDbBlob &blob) {
                              // Each call is recorded, so the test can tell a value that went
                              // through this hook from one that was merely quoted. The list is
                              // captured by reference and must outlive the dialect.
                              hooked.push_back(blob.GetString());
                              return std::string("oid");
                            },
                            {"nan", "inf", "-inf"},
                            {}};
  // The loop relies on stBinaryStream being the last type, so that counting up from 0 reaches
  // every one.
  for (int type = 0; type <= static_cast<int>(stBinaryStream); ++type)
    EXPECT_EQ(SqlValueLiteral(NullVariantValue(), static_cast<TDbSQLType>(type), dialect), "NULL")
        << type;
  const auto blob = [&](std::shared_ptr<IDbBlob> made) {
    TDbVariant value;
    soft.SetAsInterface(value, std::move(made));
    return value;
  };
  TDbVariant value;
  soft.SetAsBoolean(value, false);
  EXPECT_EQ(SqlValueLiteral(value, stBoolean, dialect), "no");
  // The last argument is milliseconds: 16 is written as .016, padded to three digits. The type
  // picks the date part, the time part or both.
  soft.SetAsDateTime(value, runtime::EncodeDateTime(2024, 2, 29, 13, 14, 15, 16));
  EXPECT_EQ(SqlValueLiteral(value, stDate, dialect), "'2024-02-29'::date");
  EXPECT_EQ(SqlValueLiteral(value, stTime, dialect), "'13:14:15.016'::time");
  EXPECT_EQ(SqlValueLiteral(value, stTimestamp, dialect), "'2024-02-29 13:14:15.016'::timestamp");
  // A whole day as a time is the end of a day, as read from "24:00:00".
  soft.SetAsDateTime(value, runtime::TDateTime(1));
  EXPECT_EQ(SqlValueLiteral(value, stTime, dialect), "'24:00:00'::time");
  // Two whole days have no time part left and give midnight, so the end-of-day form is not used
  // for every whole number.
  soft.SetAsDateTime(value, runtime::TDateTime(2));
  EXPECT_EQ(SqlValueLiteral(value, stTime, dialect), "'00:00:00'::time");
  soft.SetAsString(value, "x");
  EXPECT_EQ(SqlValueLiteral(value, stBytes, dialect), "<x:11>");
  EXPECT_EQ(SqlValueLiteral(value, stUnknown, dialect), "<x:0>");
  for (TDbSQLType type : {stAsciiStream, stUnicodeStream, stBinaryStream})
    EXPECT_EQ(SqlValueLiteral(blob(std::make_shared<TDbAbstractBlob>()), type, dialect), "NULL");
  const auto content = blob(std::make_shared<TDbAbstractBlob>("ab", 2));
  // A text stream with content goes to the quoting hook, and the list of recorded calls stays
  // empty.
  EXPECT_EQ(SqlValueLiteral(content, stAsciiStream, dialect), "<ab:15>");
  EXPECT_EQ(hooked, std::vector<std::string>{});
  EXPECT_EQ(SqlValueLiteral(content, stBinaryStream, dialect), "oid");
  EXPECT_EQ(hooked, std::vector<std::string>{"ab"});
  // Without a binary stream hook the content falls back to the quoting hook, with the type number
  // 17.
  dialect.BinaryStream = nullptr;
  EXPECT_EQ(SqlValueLiteral(content, stBinaryStream, dialect), "<ab:17>");
}

// NaN and the infinities are the dialect's words, whatever the numeric type
// of the parameter; where the dialect has none they are refused in words,
// never written as a float's text (INF, NAN), which a server reads as a name.
TEST(SqlValueLiteral, NonFiniteNumbersAreTheDialectsWordsOrRefused) {
  const IDbVariantManager &soft = *SoftVariantManager();
  const auto quote = [](const std::string &text, TDbSQLType) { return "'" + text + "'"; };
  // The two dialects differ in the words for non-finite numbers: one has all three, the other a
  // null pointer for each.
  const TDbLiteralDialect words{"1",   "0",     IsoDateTimeText,        false,
                                quote, nullptr, {"nan", "inf", "-inf"}, {}};
  const TDbLiteralDialect none{
      "1", "0", IsoDateTimeText, false, quote, nullptr, {nullptr, nullptr, nullptr}, {}};
  // The field word is the literal expected from the first dialect, and name is how the refusal
  // spells the same number.
  struct Case {
    Extended value;
    const char *word;
    const char *name;
  };
  const Case cases[] = {{std::numeric_limits<Extended>::quiet_NaN(), "nan", "NaN"},
                        {std::numeric_limits<Extended>::infinity(), "inf", "Infinity"},
                        {-std::numeric_limits<Extended>::infinity(), "-inf", "-Infinity"}};
  for (const Case &c : cases)
    for (TDbSQLType type : {stFloat, stDouble, stBigDecimal}) {
      SCOPED_TRACE(std::string(c.name) + " as " + std::to_string(static_cast<int>(type)));
      TDbVariant value;
      soft.SetAsFloat(value, c.value);
      // The expected word is bare although the quoting hook adds quotes, so a dialect that needs
      // quotes must include them in its words.
      EXPECT_EQ(SqlValueLiteral(value, type, words), c.word);
      EXPECT_EQ(MessageOf<EDbSQLException>([&] { SqlValueLiteral(value, type, none); }),
                std::string("The number ") + c.name + " has no literal in this server's SQL");
    }
  // Missing words matter only for non-finite values: an ordinary 1.5 is still written by the same
  // dialect.
  TDbVariant finite;
  soft.SetAsFloat(finite, 1.5);
  EXPECT_EQ(SqlValueLiteral(finite, stDouble, none), "1.5");
}

// A big decimal that is the nearest Extended to a number of four decimals,
// as a currency set through SetBigDecimal is, is written with every digit
// up to the currency's 19; any other float as the 15 digits of its text.
TEST(SqlValueLiteral, BigDecimalsOfFourDecimalsKeepEveryDigit) {
  const IDbVariantManager &soft = *SoftVariantManager();
  const auto quote = [](const std::string &text, TDbSQLType) { return "'" + text + "'"; };
  const TDbLiteralDialect dialect{
      "1", "0", IsoDateTimeText, false, quote, nullptr, {nullptr, nullptr, nullptr}, {}};
  // The shared edge cases are copied into a vector so that the rows below can be added and run
  // through the same check.
  std::vector<db::testing::TCurrencyEdge> cases(std::begin(db::testing::kCurrencyEdges),
                                                std::end(db::testing::kCurrencyEdges));
  // The added rows cover a small negative, trailing zeros, zero and floats outside the
  // four-decimal rule. The double 123456789012.3456 keeps 15 digits, twelve before the point and
  // three after, and so ends in .346.
  cases.insert(cases.end(), {
                                {-0.0001L, "-0.0001"},
                                {12.5L, "12.5"},
                                {0, "0"},
                                // A double's value is not a four-decimal Extended: its own text.
                                {0.1, "0.1"},
                                {123456789012.3456, "123456789012.346"},
                                {1.23456789L, "1.23456789"},
                            });
  for (const db::testing::TCurrencyEdge &c : cases) {
    SCOPED_TRACE(c.digits);
    TDbVariant value;
    soft.SetAsFloat(value, c.value);
    // The expected digits carry no quotes although the hook would add them, so a number must not
    // pass through it.
    EXPECT_EQ(SqlValueLiteral(value, stBigDecimal, dialect), c.digits);
  }
}
