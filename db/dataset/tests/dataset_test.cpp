/*
 * Drives a dataset held in memory through its public calls and checks both the state it ends in
 * and the exact order of hooks and events on the way. The fixture's events and the hooks of
 * TMemoryDataSet push names into one log, and Trace cuts out the part that a single action
 * produced. The fixture hands over a closed dataset, so a test can set handlers, rows or
 * persistent fields before it opens it. Many tests also read Rows directly, which tells what was
 * stored apart from what the fields show.
 */
#include <gtest/gtest.h>

#include "db/dataset/dataset.h"

#include "db/dataset/data_source.h"
#include "db/dataset/tests/memory_dataset.h"
#include "platform/testing/test_support.h"

#include <stdexcept>
#include <string>
#include <vector>

namespace vekt::db::dataset {
namespace {
using runtime::Variant;
using vekt::testing::MessageOf;

// Three products; every event of the dataset goes to the same log as its hooks.
class DataSetTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The last argument makes the column required; this is what a post without an id fails on
    // later.
    ds_.FieldDefs().Add("id", ftInteger, 0, true);
    ds_.FieldDefs().Add("nome", ftString, 20);
    ds_.FieldDefs().Add("valor", ftFloat);
    ds_.FieldDefs().Add("ativo", ftBoolean);
    // At the start the ids equal the record numbers, so Id() also tells the position. Only the
    // second row has a false "ativo", and the filter tests count on that gap in the middle.
    ds_.Rows = {{1, "Arroz", 10.5, true}, {2, "Feijão", 8.25, false}, {3, "Café", 20.0, true}};
    // The outer lambda takes a name and returns the handler that keeps it, so one definition
    // serves all the events below.
    auto record = [this](const char *name) {
      return [this, name](TDataSet &) { ds_.Log.push_back(name); };
    };
    ds_.BeforeOpen = record("BeforeOpen");
    ds_.AfterOpen = record("AfterOpen");
    ds_.BeforeClose = record("BeforeClose");
    ds_.AfterClose = record("AfterClose");
    ds_.BeforeScroll = record("BeforeScroll");
    ds_.AfterScroll = record("AfterScroll");
    ds_.BeforeEdit = record("BeforeEdit");
    ds_.AfterEdit = record("AfterEdit");
    ds_.BeforeInsert = record("BeforeInsert");
    ds_.AfterInsert = record("AfterInsert");
    ds_.OnNewRecord = record("OnNewRecord");
    ds_.BeforePost = record("BeforePost");
    ds_.AfterPost = record("AfterPost");
    ds_.BeforeCancel = record("BeforeCancel");
    ds_.AfterCancel = record("AfterCancel");
    ds_.BeforeDelete = record("BeforeDelete");
    ds_.AfterDelete = record("AfterDelete");
    ds_.BeforeRefresh = record("BeforeRefresh");
    ds_.AfterRefresh = record("AfterRefresh");
  }
  // The log from here on.
  std::vector<std::string> Trace(const std::function<void()> &action) {
    // The result is a copy, so it stays as it was when the next call clears the log. Whatever the
    // test did before the call is left out of the comparison.
    ds_.Log.clear();
    action();
    return ds_.Log;
  }
  // Reads through the field and not from Rows, so it shows which record is loaded in the buffer.
  int Id() { return ds_.FieldByName("id").AsInteger(); }

  TMemoryDataSet ds_;
};

using Steps = std::vector<std::string>;

TEST_F(DataSetTest, OpenAndCloseRunTheirHooksAndEventsInOrder) {
  // The first record is read before AfterOpen runs, so that handler can already use the fields.
  // AfterScroll follows even though no BeforeScroll was sent.
  EXPECT_EQ(Trace([&] { ds_.Open(); }),
            (Steps{"BeforeOpen", "InternalOpen", "InternalInitFieldDefs", "GetRecord 1",
                   "AfterOpen", "AfterScroll"}));
  EXPECT_EQ(ds_.State(), dsBrowse);
  EXPECT_TRUE(ds_.DefaultFields());
  ASSERT_EQ(ds_.FieldCount(), 4);
  EXPECT_EQ(ds_.Fields(1).FieldName(), "nome");
  // FieldNo counts columns from 1 and Index counts fields from 0, so the second field gives 2 and
  // 1. TMemoryDataSet relies on this when it takes FieldNo() - 1 as the place in a row.
  EXPECT_EQ(ds_.Fields(1).FieldNo(), 2);
  EXPECT_EQ(ds_.Fields(1).Index(), 1);
  EXPECT_TRUE(ds_.Fields(0).Required());
  EXPECT_EQ(ds_.RecNo(), 1);
  EXPECT_TRUE(ds_.Bof());
  EXPECT_FALSE(ds_.Eof());
  EXPECT_EQ(ds_.RecordCount(), 3);

  EXPECT_EQ(Trace([&] { ds_.Close(); }), (Steps{"BeforeClose", "InternalClose", "AfterClose"}));
  EXPECT_EQ(ds_.State(), dsInactive);
  EXPECT_EQ(ds_.FieldCount(), 0); // default fields go with the cursor
  // A second close finds the dataset inactive and runs neither hook nor event. The destructor of
  // TMemoryDataSet closes too, whether or not a test has done so.
  EXPECT_EQ(Trace([&] { ds_.Close(); }), Steps{});
}

TEST_F(DataSetTest, OpenOnNoRowsSetsBothFlagsAndStaysPut) {
  ds_.Rows.clear();
  // With no row there is nothing to fetch or to scroll to, so both "GetRecord" and AfterScroll are
  // missing from the log.
  EXPECT_EQ(Trace([&] { ds_.Open(); }),
            (Steps{"BeforeOpen", "InternalOpen", "InternalInitFieldDefs", "AfterOpen"}));
  EXPECT_TRUE(ds_.IsEmpty());
  EXPECT_TRUE(ds_.Bof());
  EXPECT_TRUE(ds_.Eof());
  EXPECT_EQ(ds_.RecordCount(), 0);
  // MoveBy returns the records really passed, which is 0 here, and does not raise.
  EXPECT_EQ(ds_.MoveBy(1), 0);
  // The fields exist without a record and read as null; a null text converts to an empty string.
  EXPECT_TRUE(ds_.FieldByName("id").IsNull());
  EXPECT_EQ(ds_.FieldByName("nome").AsString(), "");
  EXPECT_EQ(MessageOf<EDatabaseError>([&] { ds_.Delete(); }), SDataSetEmpty);
  ds_.Edit(); // nothing to edit: a new record
  EXPECT_EQ(ds_.State(), dsInsert);
  // The pending new record counts as a record, so IsEmpty turns false until Cancel drops it and
  // both end flags come back.
  EXPECT_FALSE(ds_.IsEmpty());
  ds_.Cancel();
  EXPECT_TRUE(ds_.IsEmpty());
  EXPECT_TRUE(ds_.Bof() && ds_.Eof());
}

// The short row still has its id, so the read gets past the first column and fails on the second,
// where at() throws. The exception reaches the caller only after InternalClose has run, and
// AfterOpen is not sent. The default fields made for this open are gone as well.
TEST_F(DataSetTest, AFirstRowThatCannotBeReadClosesTheCursorAgain) {
  const std::vector<Variant> arroz = ds_.Rows[0];
  ds_.Rows[0].resize(1); // a row short of its columns: reading it throws
  // The exception is caught inside the traced action; if it left Trace, the log could not be
  // returned.
  EXPECT_EQ(Trace([&] { EXPECT_THROW(ds_.Open(), std::out_of_range); }),
            (Steps{"BeforeOpen", "InternalOpen", "InternalInitFieldDefs", "GetRecord 1",
                   "InternalClose"}));
  EXPECT_EQ(ds_.State(), dsInactive);
  EXPECT_EQ(ds_.FieldCount(), 0);
  // With the row whole again a plain Open works, so the failed one left nothing behind that blocks
  // the next.
  ds_.Rows[0] = arroz;
  ds_.Open();
  EXPECT_EQ(ds_.FieldByName("nome").AsString(), "Arroz");
}

TEST_F(DataSetTest, NavigationKeepsTheFlagsAndTheRecordAtTheEnds) {
  ds_.Open();
  EXPECT_EQ(Trace([&] { ds_.Next(); }), (Steps{"BeforeScroll", "GetRecord 2", "AfterScroll"}));
  EXPECT_FALSE(ds_.Bof());
  ds_.Next();
  EXPECT_EQ(Id(), 3);
  // Standing on the last record is not yet the end: Eof is set when a move tries to go past it.
  EXPECT_FALSE(ds_.Eof());
  // Past the last: the end flag, the same record, no new read.
  EXPECT_EQ(Trace([&] { ds_.Next(); }), (Steps{"BeforeScroll", "AfterScroll"}));
  EXPECT_TRUE(ds_.Eof());
  EXPECT_EQ(Id(), 3);
  EXPECT_EQ(ds_.RecNo(), 3);
  // BeforeScroll is sent before the end is noticed, so it appears alone. Handlers can't count on
  // an AfterScroll for each BeforeScroll.
  EXPECT_EQ(Trace([&] { ds_.Next(); }), (Steps{"BeforeScroll"})); // already at the end
  ds_.Prior();
  EXPECT_EQ(Id(), 2);
  EXPECT_FALSE(ds_.Eof());
  // From record 2 only one step back is possible, so a request for -5 returns -1 and sets Bof.
  EXPECT_EQ(ds_.MoveBy(-5), -1);
  EXPECT_TRUE(ds_.Bof());
  EXPECT_EQ(Id(), 1);
  EXPECT_EQ(ds_.MoveBy(2), 2);
  EXPECT_EQ(Id(), 3);
  ds_.First();
  EXPECT_TRUE(ds_.Bof());
  EXPECT_EQ(Id(), 1);
  // Last sets Eof at once, unlike reaching the same record with Next; First does the same with
  // Bof.
  ds_.Last();
  EXPECT_TRUE(ds_.Eof());
  EXPECT_FALSE(ds_.Bof());
  EXPECT_EQ(Id(), 3);
  ds_.SetRecNo(2);
  EXPECT_EQ(Id(), 2);

  // One row: after Next both flags are set by different moves, yet it is not empty.
  ds_.Close();
  ds_.Rows.resize(1);
  ds_.Open();
  // The open leaves Bof set on the only record. The move that finds nothing further clears it and
  // sets Eof, so just one of the two flags holds.
  ds_.Next();
  EXPECT_TRUE(ds_.Eof());
  EXPECT_FALSE(ds_.Bof());
  EXPECT_FALSE(ds_.IsEmpty());
}

TEST_F(DataSetTest, EditPostAndCancelRunInOrderAndKeepOrDropTheChange) {
  ds_.Open();
  ds_.Next();
  // Edit fetches nothing: it works on the record already in the buffer, and Modified stays false
  // until a field is written.
  EXPECT_EQ(Trace([&] { ds_.Edit(); }), (Steps{"BeforeEdit", "InternalEdit", "AfterEdit"}));
  EXPECT_EQ(ds_.State(), dsEdit);
  EXPECT_FALSE(ds_.Modified());
  ds_.FieldByName("nome").SetAsString("Feijão preto");
  EXPECT_TRUE(ds_.Modified());
  // The write so far has changed only the buffer. InternalPost copies it to Rows, and the record
  // is then read again, so the fields show what was really stored.
  EXPECT_EQ(Trace([&] { ds_.Post(); }),
            (Steps{"BeforePost", "InternalPost", "GetRecord 2", "AfterPost"}));
  EXPECT_EQ(ds_.State(), dsBrowse);
  EXPECT_EQ(ds_.Rows[1][1], Variant("Feijão preto"));
  EXPECT_EQ(ds_.FieldByName("nome").AsString(), "Feijão preto");

  ds_.Edit();
  ds_.FieldByName("valor").SetAsFloat(1);
  // Cancel restores the old values by reading the row again, which is how 8.25 replaces the 1 in
  // the buffer.
  EXPECT_EQ(Trace([&] { ds_.Cancel(); }),
            (Steps{"BeforeCancel", "InternalCancel", "GetRecord 2", "AfterCancel"}));
  EXPECT_DOUBLE_EQ(ds_.FieldByName("valor").AsFloat(), 8.25);
  EXPECT_EQ(ds_.Rows[1][2], Variant(8.25));

  // Leaving a changed record posts it; an unchanged one is cancelled.
  ds_.Edit();
  ds_.FieldByName("valor").SetAsFloat(9);
  ds_.Next();
  EXPECT_EQ(ds_.Rows[1][2], Variant(9.0));
  ds_.Edit();
  // The Next above left the cursor on record 3. The cancel rereads record 3 in full before the
  // scroll starts, and only then is record 2 fetched.
  EXPECT_EQ(Trace([&] { ds_.Prior(); }),
            (Steps{"BeforeCancel", "InternalCancel", "GetRecord 3", "AfterCancel", "BeforeScroll",
                   "GetRecord 2", "AfterScroll"}));
}

TEST_F(DataSetTest, InsertAppendAndDeletePlaceTheRecords) {
  ds_.Open();
  ds_.Next();
  // The scroll events lie inside the insert events: BeforeInsert comes before BeforeScroll, and
  // AfterInsert before AfterScroll. OnNewRecord runs before AfterInsert, so defaults set there are
  // in place by then.
  EXPECT_EQ(Trace([&] { ds_.Insert(); }), (Steps{"BeforeInsert", "BeforeScroll", "InternalInsert",
                                                 "OnNewRecord", "AfterInsert", "AfterScroll"}));
  EXPECT_TRUE(ds_.FieldByName("id").IsNull()); // a clean record
  ds_.FieldByName("id").SetAsInteger(10);
  ds_.FieldByName("nome").SetAsString("Sal");
  // The cursor was on row index 1, so the new row goes there and "Feijão" moves to index 2. The
  // index stays the same, and "GetRecord 2" therefore loads the new record.
  EXPECT_EQ(Trace([&] { ds_.Post(); }),
            (Steps{"BeforePost", "InternalPost", "InternalAddRecord insert", "GetRecord 2",
                   "AfterPost"}));
  ASSERT_EQ(ds_.Rows.size(), 4u);
  EXPECT_EQ(ds_.Rows[1][0], Variant(10)); // before the record that was current
  EXPECT_EQ(Id(), 10);

  // Append stores at the end wherever the cursor is, and the cursor follows to the new last row.
  ds_.Append();
  ds_.FieldByName("id").SetAsInteger(11);
  ds_.Post();
  EXPECT_EQ(ds_.Rows.back()[0], Variant(11));
  EXPECT_EQ(Id(), 11);

  ds_.First();
  // Erasing the first row moves the next one into its place, so reading position 1 again gives id
  // 10.
  EXPECT_EQ(Trace([&] { ds_.Delete(); }), (Steps{"BeforeDelete", "BeforeScroll", "InternalDelete",
                                                 "GetRecord 1", "AfterDelete", "AfterScroll"}));
  EXPECT_EQ(Id(), 10);
  // Three rows at the start, two added and one deleted make four.
  EXPECT_EQ(ds_.Rows.size(), 4u);
  // Deleting while inserting only cancels the new record.
  ds_.Insert();
  ds_.Delete();
  EXPECT_EQ(ds_.Rows.size(), 4u);
  EXPECT_EQ(ds_.State(), dsBrowse);
}

TEST_F(DataSetTest, PostChecksRequiredFieldsAndHonoursTheErrorEvent) {
  ds_.Open();
  ds_.Append();
  ds_.FieldByName("nome").SetAsString("Sem código");
  // The required check raises before anything is stored, so Rows keeps its three rows.
  EXPECT_EQ(MessageOf<EDatabaseError>([&] { ds_.Post(); }), "Campo 'id' precisa de um valor");
  EXPECT_EQ(ds_.State(), dsInsert); // still editing: nothing lost
  EXPECT_EQ(ds_.Rows.size(), 3u);

  // The handler fixes the record and asks for a retry; then it aborts.
  ds_.OnPostError = [](TDataSet &dataSet, const EDatabaseError &, TDataAction &action) {
    dataSet.FieldByName("id").SetAsInteger(99);
    action = daRetry;
  };
  // The first attempt fails on the null id, the handler fills in 99, and daRetry makes Post try
  // again. No exception reaches this call.
  ds_.Post();
  EXPECT_EQ(ds_.Rows.back()[0], Variant(99));
  ds_.Append();
  ds_.OnPostError = [](TDataSet &, const EDatabaseError &, TDataAction &action) {
    action = daAbort;
  };
  // With daAbort the caller gets EAbort in place of the database error, and the new record stays
  // open for input.
  EXPECT_THROW(ds_.Post(), runtime::EAbort);
  EXPECT_EQ(ds_.State(), dsInsert);
}

TEST_F(DataSetTest, WritesOutsideEditingAndOnAReadOnlyDatasetAreRefused) {
  ds_.Open();
  // Writing to a field does not start an edit by itself; in dsBrowse it raises and the row stays
  // untouched.
  EXPECT_EQ(MessageOf<EDatabaseError>([&] { ds_.FieldByName("nome").SetAsString("x"); }),
            SNotEditing);
  EXPECT_EQ(ds_.Rows[0][1], Variant("Arroz"));
  ds_.Close();
  ds_.ReadOnlyData = true;
  ds_.Open();
  EXPECT_EQ(MessageOf<EDatabaseError>([&] { ds_.Edit(); }), SDataSetReadOnly);
  EXPECT_EQ(MessageOf<EDatabaseError>([&] { ds_.Append(); }), SDataSetReadOnly);
  // The refusal comes before the state changes, so the dataset is still browsing after both
  // attempts.
  EXPECT_EQ(ds_.State(), dsBrowse);
}

TEST_F(DataSetTest, FieldsByNameAndPositionRaiseWhenMissing) {
  // The name is put before the messages below. An unnamed dataset gives the bare text, as the test
  // for a missing column further down shows.
  ds_.SetName("Produtos");
  ds_.Open();
  EXPECT_EQ(&ds_.FieldByName("NOME"), &ds_.Fields(1)); // letter case ignored
  // FindField answers null for an unknown name where FieldByName raises, so it suits optional
  // columns.
  EXPECT_EQ(ds_.FindField("preco"), nullptr);
  EXPECT_EQ(MessageOf<EDatabaseError>([&] { ds_.FieldByName("preco"); }),
            "Produtos: Campo 'preco' não encontrado");
  // Four fields have the positions 0 to 3, so 4 is the first one out of range.
  EXPECT_THROW(ds_.Fields(4), runtime::EListError);
  // Names are split at semicolons, and the blank after one is ignored.
  EXPECT_EQ(ds_.GetFieldList("id; valor").size(), 2u);
  // Fields can be added only while the dataset is closed.
  EXPECT_EQ(MessageOf<EDatabaseError>([&] { ds_.AddField(std::make_unique<TIntegerField>()); }),
            "Produtos: " + std::string(SDataSetOpen));
}

TEST_F(DataSetTest, PersistentFieldsAreBoundAndCheckedAgainstTheColumns) {
  struct Case {
    const char *name;
    // A factory and not a finished field: the cases are const, a unique_ptr can't be copied out of
    // them, and the dataset takes over the field that is made.
    std::function<std::unique_ptr<TField>()> make;
    std::string message; // empty: accepted
  };
  const Case cases[] = {
      {"smallint reads an integer column", [] { return std::make_unique<TSmallintField>(); }, ""},
      {"currency reads a float column", [] { return std::make_unique<TCurrencyField>(); }, ""},
      {"string for an integer column", [] { return std::make_unique<TStringField>(10); },
       "Campo 'Código' não é do tipo esperado"},
      {"date for an integer column", [] { return std::make_unique<TDateField>(); },
       "Campo 'Código' não é do tipo esperado"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TMemoryDataSet ds;
    ds.FieldDefs().Add("id", ftInteger);
    ds.FieldDefs().Add("valor", ftFloat);
    ds.Rows = {{7, 1.5}};
    std::unique_ptr<TField> field = c.make();
    // The case name picks the column: only "currency..." starts with "cu" and goes to "valor", the
    // rest go to "id". Renaming a case can therefore change what it tests.
    field->SetFieldName(c.name[0] == 'c' && c.name[1] == 'u' ? "valor" : "id");
    // The label is what the messages show in place of the field name, hence 'Código' in the
    // expected texts.
    field->SetDisplayLabel(field->FieldName() == "id" ? "Código" : "");
    ds.AddField(std::move(field));
    if (c.message.empty()) {
      ds.Open();
      EXPECT_FALSE(ds.DefaultFields());
      EXPECT_EQ(ds.FieldCount(), 1); // only the persistent one
      // The text has a decimal comma and no currency sign, even for the currency field.
      EXPECT_EQ(ds.Fields(0).AsString(), ds.Fields(0).FieldName() == "id" ? "7" : "1,5");
      ds.Close();
      EXPECT_EQ(ds.FieldCount(), 1); // kept across close
    } else {
      EXPECT_EQ(MessageOf<EDatabaseError>([&] { ds.Open(); }), c.message);
      // A field that does not fit its column makes the whole open fail, and the dataset is
      // inactive afterwards.
      EXPECT_FALSE(ds.Active());
    }
  }
  TMemoryDataSet bytes;
  bytes.FieldDefs().Add("hash", ftBytes, 16);
  // In the message the expected size is the field's own, 8, and the actual one is the column's,
  // 16.
  bytes.AddField(std::make_unique<TBytesField>(8)).SetFieldName("hash");
  EXPECT_EQ(MessageOf<EDatabaseError>([&] { bytes.Open(); }),
            "Tamanho sem combinação para campo ' hash ', esperando: 8 atual: 16");
  TMemoryDataSet missing;
  missing.FieldDefs().Add("id", ftInteger);
  missing.AddField(std::make_unique<TIntegerField>()).SetFieldName("codigo");
  EXPECT_EQ(MessageOf<EDatabaseError>([&] { missing.Open(); }), "Campo 'codigo' não encontrado");
}

TEST_F(DataSetTest, CalculatedFieldsAreClearedThenComputedForEachRecordRead) {
  auto dobro = std::make_unique<TFloatField>();
  dobro->SetFieldName("dobro");
  dobro->SetFieldKind(fkCalculated);
  ds_.AddField(std::make_unique<TIntegerField>()).SetFieldName("id");
  ds_.AddField(std::make_unique<TFloatField>()).SetFieldName("valor");
  // The dataset owns the field now and dobro is empty after the move, so the handler below must
  // use the returned reference.
  TField &calculated = ds_.AddField(std::move(dobro));
  std::vector<std::string> seen;
  ds_.OnCalcFields = [&](TDataSet &dataSet) {
    seen.push_back(std::to_string(dataSet.FieldByName("id").AsInteger()) +
                   (calculated.IsNull() ? " cleared" : " stale"));
    // This state lets the handler write a calculated field although the dataset is not being
    // edited.
    EXPECT_EQ(dataSet.State(), dsCalcFields);
    calculated.SetAsFloat(dataSet.FieldByName("valor").AsFloat() * 2);
  };
  ds_.Open();
  // Number 0 means that no column stands behind the field; code that takes FieldNo() - 1 as a
  // column must skip such fields first.
  EXPECT_EQ(calculated.FieldNo(), 0);
  // Twice the "valor" of the loaded record: 10.5 gives 21 here, and 8.25 gives 16.5 after Next.
  EXPECT_DOUBLE_EQ(calculated.AsFloat(), 21);
  ds_.Next();
  EXPECT_DOUBLE_EQ(calculated.AsFloat(), 16.5);
  EXPECT_EQ(seen, (Steps{"1 cleared", "2 cleared"}));
  // A data field's change computes them again while editing.
  ds_.Edit();
  // The handler runs on the write itself, so 4 already gives 8 before the record is posted.
  ds_.FieldByName("valor").SetAsFloat(4);
  EXPECT_DOUBLE_EQ(calculated.AsFloat(), 8);
  EXPECT_TRUE(ds_.Modified()); // the calculation did not reset it
  ds_.Post();
  EXPECT_DOUBLE_EQ(calculated.AsFloat(), 8);
}

TEST_F(DataSetTest, BookmarksReturnToTheirRecord) {
  ds_.Open();
  ds_.Next();
  const TBookmark second = ds_.GetBookmark();
  ds_.Last();
  const TBookmark third = ds_.GetBookmark();
  // The order follows the position of the records: negative when the first argument lies earlier.
  EXPECT_LT(ds_.CompareBookmarks(second, third), 0);
  EXPECT_GT(ds_.CompareBookmarks(third, second), 0);
  EXPECT_TRUE(ds_.BookmarkValid(second));
  // Going to a bookmark is a scroll like any other, and only the target record is read.
  EXPECT_EQ(Trace([&] { ds_.GotoBookmark(second); }),
            (Steps{"BeforeScroll", "GetRecord 2", "AfterScroll"}));
  EXPECT_EQ(Id(), 2);
  ds_.Append();
  EXPECT_EQ(ds_.GetBookmark(), ""); // a new record has none yet
  ds_.Cancel();
  ds_.Close();
  // A bookmark counts as valid only while the dataset is open, even though its row still exists.
  EXPECT_FALSE(ds_.BookmarkValid(second));
}

TEST_F(DataSetTest, LocateAndLookupMatchOneOrSeveralKeys) {
  ds_.Open();
  struct Case {
    const char *name;
    std::string fields;
    Variant values;
    // The first flag ignores letter case, the second accepts a key that is only the start of the
    // text.
    TLocateOptions options;
    int id; // 0: not found
  };
  const Case cases[] = {
      {"integer key", "id", 3, {}, 3},
      {"integer key as text", "id", "2", {}, 2},
      {"exact text", "nome", "Café", {}, 3},
      {"text differs in case", "nome", "café", {}, 0},
      {"case ignored", "nome", "CAFÉ", {true, false}, 3},
      {"partial key", "nome", "Fei", {false, true}, 2},
      {"partial, case ignored", "nome", "arr", {true, true}, 1},
      {"float within 0.00001", "valor", 8.250001, {}, 2},
      {"two keys", "ativo;valor", Variant::Array(runtime::varVariant, 0, {true, 20.0}), {}, 3},
      {"two keys, no row",
       "ativo;valor",
       Variant::Array(runtime::varVariant, 0, {false, 20.0}),
       {},
       0},
      {"null key", "id", runtime::Null(), {}, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts on record 1, so a failed search can be checked for leaving the cursor
    // there.
    ds_.SetRecNo(1);
    EXPECT_EQ(ds_.Locate(c.fields, c.values, c.options), c.id != 0);
    // Found must agree with the result. Where the expected id is 1, the position alone could not
    // tell a hit from a miss.
    EXPECT_EQ(ds_.Found(), c.id != 0);
    EXPECT_EQ(Id(), c.id != 0 ? c.id : 1); // not found: where it was
  }
  ds_.Last();
  EXPECT_EQ(ds_.Lookup("id", 2, "nome"), Variant("Feijão"));
  // One result field gives a plain value; several give an array in the order of the names.
  EXPECT_EQ(ds_.Lookup("id", 2, "nome;valor"),
            Variant::Array(runtime::varVariant, 0, {"Feijão", 8.25}));
  EXPECT_TRUE(ds_.Lookup("id", 7, "nome").IsNull());
  EXPECT_EQ(Id(), 3); // the cursor did not move
  // Two fields with a single value raise an error; the search does not fall back to the first
  // field.
  EXPECT_EQ(MessageOf<EDatabaseError>([&] { ds_.Locate("id;nome", 1); }), SKeyValueCount);
}

TEST_F(DataSetTest, AFilterHandlerHidesRecordsAndItsErrorsGoToTheApplication) {
  ds_.OnFilterRecord = [](TDataSet &dataSet, bool &accept) {
    // In this state the fields show the row being tested and not the current record.
    EXPECT_EQ(dataSet.State(), dsFilter);
    accept = dataSet.FieldByName("ativo").AsBoolean();
  };
  ds_.Open();
  EXPECT_EQ(ds_.RecordCount(), 3); // Filtered is off: the handler is ignored
  // From here the count and the moves see only rows 1 and 3, so Next goes straight from id 1 to id
  // 3.
  ds_.SetFilteredValue(true);
  EXPECT_TRUE(ds_.Filtered());
  EXPECT_EQ(Id(), 1);
  ds_.Next();
  EXPECT_EQ(Id(), 3);
  EXPECT_EQ(ds_.RecordCount(), 2);

  std::string reported;
  SetApplicationExceptionHandler([&](const void *sender, const std::exception &e) {
    reported = e.what();
    EXPECT_EQ(sender, &ds_);
  });
  // It throws before it touches accept, which starts as true, so the row counts as accepted.
  ds_.OnFilterRecord = [](TDataSet &, bool &) { throw EDatabaseError("filtro quebrado"); };
  ds_.First();
  // Takes the handler out before the test ends, because it refers to the local variable reported.
  SetApplicationExceptionHandler(nullptr);
  EXPECT_EQ(reported, "filtro quebrado");
  EXPECT_EQ(Id(), 1); // the record stays visible as the handler left it
}

TEST_F(DataSetTest, FindOperationsWalkWithTheFilterAndSetTheFoundFlag) {
  ds_.OnFilterRecord = [](TDataSet &dataSet, bool &accept) {
    accept = dataSet.FieldByName("ativo").AsBoolean();
  };
  ds_.Open();
  EXPECT_TRUE(ds_.FindLast());
  EXPECT_EQ(Id(), 3);
  // From row 3 the search passes row 2, which the filter refuses, and stops at row 1.
  EXPECT_TRUE(ds_.FindPrior());
  EXPECT_EQ(Id(), 1);
  // Nothing lies before row 1: Found turns false and the cursor stays on its record.
  EXPECT_FALSE(ds_.FindPrior());
  EXPECT_FALSE(ds_.Found());
  EXPECT_EQ(Id(), 1);
  EXPECT_TRUE(ds_.FindNext());
  EXPECT_EQ(Id(), 3);
  EXPECT_TRUE(ds_.FindFirst());
  EXPECT_EQ(Id(), 1);
  EXPECT_FALSE(ds_.Filtered()); // forced on for the search only
}

TEST_F(DataSetTest, RefreshRereadsTheCurrentRecord) {
  ds_.Open();
  ds_.Next();
  ds_.Rows[1][1] = "Lentilha"; // changed behind the dataset's back
  // The fields show the old name until the record is fetched again, which happens after
  // InternalRefresh.
  EXPECT_EQ(Trace([&] { ds_.Refresh(); }),
            (Steps{"BeforeRefresh", "InternalRefresh", "GetRecord 2", "AfterRefresh"}));
  EXPECT_EQ(ds_.FieldByName("nome").AsString(), "Lentilha");
}

TEST_F(DataSetTest, LookupFieldsTakeTheirValueFromAnotherDataset) {
  TMemoryDataSet categorias;
  categorias.FieldDefs().Add("codigo", ftInteger);
  categorias.FieldDefs().Add("descricao", ftString, 30);
  categorias.Rows = {{1, "Grãos"}, {2, "Bebidas"}};
  categorias.Open();
  ds_.AddField(std::make_unique<TIntegerField>()).SetFieldName("id");
  ds_.AddField(std::make_unique<TBooleanField>()).SetFieldName("ativo");
  auto categoria = std::make_unique<TStringField>(30);
  categoria->SetFieldName("categoria");
  categoria->SetFieldKind(fkLookup);
  // The field only points to the other dataset, which must outlive its use here.
  categoria->LookupDataSet = &categorias;
  // The "id" of the current record is searched in "codigo" there, and "descricao" of the match
  // becomes the value: id 2 gives "Bebidas".
  categoria->KeyFields = "id";
  categoria->LookupKeyFields = "codigo";
  categoria->LookupResultField = "descricao";
  TField &lookup = ds_.AddField(std::move(categoria));
  ds_.Open();
  EXPECT_EQ(lookup.AsString(), "Grãos");
  ds_.Next();
  EXPECT_EQ(lookup.AsString(), "Bebidas");
  ds_.Next();
  EXPECT_TRUE(lookup.IsNull()); // no category 3
  // Closes while categorias still exists; ds_ belongs to the fixture and lives longer than this
  // local dataset.
  ds_.Close();
}
} // namespace
} // namespace vekt::db::dataset
