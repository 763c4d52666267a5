/*
 * Checks what data links and data sources report as an in-memory dataset opens, moves, is edited
 * and closes. A recording link turns each notification into a short text, so a test can compare a
 * whole sequence, order included. Other tests cover nested disabling of controls, circular links
 * between datasets, a dataset destroyed before its source, and the events that tie a detail to its
 * master.
 */
#include <gtest/gtest.h>

#include "db/dataset/data_source.h"

#include "db/dataset/tests/memory_dataset.h"
#include "platform/testing/test_support.h"

#include <string>
#include <vector>

namespace vekt::db::dataset {
namespace {
using vekt::testing::MessageOf;
using Events = std::vector<std::string>;

// A link that writes down what it hears.
class RecordingLink : public TDataLink {
public:
  Events events;

protected:
  void ActiveChanged() override { events.push_back(Active() ? "active" : "inactive"); }
  void RecordChanged(const TField *field) override {
    // A null field is written as "-", which keeps a change of the whole record apart from a change
    // to one field.
    events.push_back("record " + (field ? field->FieldName() : std::string("-")));
  }
  void DataSetChanged() override { events.push_back("changed"); }
  void DataSetScrolled(int distance) override {
    events.push_back("scrolled " + std::to_string(distance));
  }
  void EditingChanged() override { events.push_back(Editing() ? "editing" : "browsing"); }
  void UpdateData() override { events.push_back("update"); }
};

// Leaves the dataset closed, so each test can attach its links first and hear the opening.
void Fill(TMemoryDataSet &ds) {
  ds.FieldDefs().Add("id", ftInteger);
  ds.FieldDefs().Add("nome", ftString, 10);
  ds.Rows = {{1, "a"}, {2, "b"}, {3, "c"}};
}

TEST(TDataLink, HearsTheDatasetsChangesInOrder) {
  TMemoryDataSet ds;
  Fill(ds);
  TDataSource source;
  RecordingLink link;
  link.SetDataSource(&source);
  source.SetDataSet(&ds);
  EXPECT_FALSE(link.Active());
  std::vector<TDataSetState> states;
  source.OnStateChange = [&](TDataSource &s) { states.push_back(s.State()); };

  ds.Open();
  ds.Next();
  ds.Edit();
  ds.FieldByName("nome").SetAsString("x");
  ds.Post();
  ds.Close();
  // The order matters here: "update" comes before "browsing", so a link can hand over pending
  // input while the dataset is still in edit state.
  EXPECT_EQ(link.events, (Events{"active", "scrolled 1", "editing", "record -", "record nome",
                                 "update", "browsing", "changed", "inactive"}));
  // Moving to the next row and changing a field add no entry, as neither changes the state.
  EXPECT_EQ(states, (std::vector<TDataSetState>{dsBrowse, dsEdit, dsBrowse, dsInactive}));

  // A disabled source makes its links inactive.
  ds.Open();
  link.events.clear();
  source.SetEnabled(false);
  // Moves while the source is disabled. No "scrolled 1" may appear, neither now nor once the
  // source is enabled again.
  ds.Next();
  source.SetEnabled(true);
  EXPECT_EQ(link.events, (Events{"inactive", "active"}));
  ds.Close();
}

TEST(TDataLink, NestedDisablingHoldsEveryEventUntilTheLastEnable) {
  TMemoryDataSet ds;
  Fill(ds);
  TDataSource source;
  source.SetDataSet(&ds);
  RecordingLink link;
  link.SetDataSource(&source);
  ds.Open();
  link.events.clear();
  ds.DisableControls();
  ds.DisableControls();
  ds.Next();
  ds.Last();
  // One of two disables is still open, so the moves made by Next and Last must stay unreported.
  ds.EnableControls();
  EXPECT_TRUE(ds.ControlsDisabled());
  EXPECT_TRUE(link.events.empty());
  ds.EnableControls();
  EXPECT_FALSE(ds.ControlsDisabled());
  EXPECT_EQ(link.events, (Events{"changed"})); // one refresh for everything
  ds.Close();
}

TEST(TDataSource, RefusesACircularLinkAndForgetsAGoneDataset) {
  struct DetailDataSet : TMemoryDataSet {
    TDataSource *master = nullptr;
    TDataSource *GetDataSource() const override { return master; }
  };
  DetailDataSet a, b;
  TDataSource sourceOfA, sourceOfB;
  sourceOfA.SetDataSet(&a);
  b.master = &sourceOfA; // b follows a
  sourceOfB.SetDataSet(&b);
  // From sourceOfA the chain reaches a, which has no master, and ends without meeting b. From
  // sourceOfB it runs through b and sourceOfA to a, so the next check is true.
  EXPECT_FALSE(b.IsLinkedTo(&sourceOfA)); // b may follow a
  EXPECT_TRUE(a.IsLinkedTo(&sourceOfB));  // a may not follow b: b follows a
  a.master = &sourceOfB;                  // the circle, made by hand
  EXPECT_TRUE(a.IsLinkedTo(&sourceOfA));
  // b already takes its master from sourceOfA, so giving that source b as its dataset would make b
  // follow itself.
  EXPECT_EQ(MessageOf<EDatabaseError>([&] { sourceOfA.SetDataSet(&b); }), SCircularDataLink);
  a.master = nullptr;

  TDataSource orphan;
  RecordingLink link;
  link.SetDataSource(&orphan);
  {
    // The inner scope destroys the dataset while the source and its link live on; the source must
    // then drop its pointer and report itself inactive.
    TMemoryDataSet gone;
    Fill(gone);
    orphan.SetDataSet(&gone);
    gone.Open();
    gone.Close();
  }
  EXPECT_EQ(orphan.DataSet(), nullptr);
  EXPECT_EQ(orphan.State(), dsInactive);
}

TEST(TMasterDataLink, ReportsMasterMovesAndKeyChangesOnly) {
  TMemoryDataSet master, detail;
  Fill(master);
  Fill(detail);
  TDataSource source;
  source.SetDataSet(&master);
  TMasterDataLink link(detail);
  Events events;
  link.OnMasterChange = [&] { events.push_back("change"); };
  link.OnMasterDisable = [&] { events.push_back("disable"); };
  // The key is named before there is a source, so the name can only be matched to a field later,
  // once the master is open.
  link.SetFieldNames("id");
  link.SetDataSource(&source);
  detail.Open();
  master.Open();
  // ASSERT stops the test here on a wrong size, before the next line indexes the list.
  ASSERT_EQ(link.Fields().size(), 1u);
  EXPECT_EQ(link.Fields()[0], &master.FieldByName("id"));
  master.Next();
  master.Edit();
  master.FieldByName("nome").SetAsString("z"); // not a key: the detail stays
  master.FieldByName("id").SetAsInteger(9);
  master.Post();
  master.Close();
  // Five changes, then one disable from closing the master. Writing "nome" must add nothing, or
  // the count would be off.
  EXPECT_EQ(events, (Events{"change", "change", "change", "change", "change", "disable"}));
  EXPECT_TRUE(link.Fields().empty());

  master.Open();
  // With the master open, an unknown key name is refused at once.
  EXPECT_THROW(link.SetFieldNames("codigo"), EDatabaseError);
  master.Close();
  detail.Close();
}
} // namespace
} // namespace vekt::db::dataset
