/*
 * Checks the helpers that stand between a dataset's fields and the database side: type maps in
 * both directions, key field text, column descriptions, field lists written as text, lookup
 * indices and the blob stream. Everything runs on in-memory datasets, so no server is needed. The
 * datasets are opened before use, as the helpers work on the fields made from the definitions.
 * Field numbers in list text count from 0, while lookup indices count from 1.
 */
#include <gtest/gtest.h>

#include "db/components/connection.h"
#include "db/components/dataset_utils.h"
#include "db/dataset/tests/memory_dataset.h"
#include "platform/testing/test_support.h"

#include <utility>

using namespace vekt::db;
using namespace vekt::db::components;
using namespace vekt::db::dataset;
using enum TDbSQLType;
using vekt::testing::MessageOf;

// Several database types share one field type, so the way back may not return the start: stByte
// gives ftSmallint, which maps back to stShort, and stFloat gives ftFloat, which maps back to
// stDouble.
TEST(DbDatasetUtils, MapsDatabaseTypesToFieldTypes) {
  const std::pair<TDbSQLType, TFieldType> rows[] = {{stBoolean, ftBoolean},
                                                    {stByte, ftSmallint},
                                                    {stShort, ftSmallint},
                                                    {stInteger, ftInteger},
                                                    {stLong, ftLargeint},
                                                    {stFloat, ftFloat},
                                                    {stDouble, ftFloat},
                                                    {stBigDecimal, ftFloat},
                                                    {stString, ftString},
                                                    {stUnicodeString, ftWideString},
                                                    {stUnicodeStream, ftWideString},
                                                    {stBytes, ftBytes},
                                                    {stDate, ftDate},
                                                    {stTime, ftTime},
                                                    {stTimestamp, ftDateTime},
                                                    {stAsciiStream, ftMemo},
                                                    {stBinaryStream, ftBlob},
                                                    {stUnknown, ftUnknown}};
  // The type goes into the failure message as a number, since the loop would not otherwise tell
  // which row failed.
  for (const auto &[sqlType, fieldType] : rows)
    EXPECT_EQ(ConvertDbcToDatasetType(sqlType), fieldType) << static_cast<int>(sqlType);
}

// A field type with no counterpart, such as ftWord or ftBCD, gives stUnknown and not an error, so
// callers have to check for it.
TEST(DbDatasetUtils, MapsFieldTypesToDatabaseTypes) {
  const std::pair<TFieldType, TDbSQLType> rows[] = {
      {ftString, stString},       {ftSmallint, stShort},
      {ftInteger, stInteger},     {ftAutoInc, stInteger},
      {ftBoolean, stBoolean},     {ftFloat, stDouble},
      {ftCurrency, stBigDecimal}, {ftDate, stDate},
      {ftTime, stTime},           {ftDateTime, stTimestamp},
      {ftBytes, stBytes},         {ftBlob, stBinaryStream},
      {ftMemo, stAsciiStream},    {ftWideString, stUnicodeString},
      {ftLargeint, stLong},       {ftWord, stUnknown},
      {ftBCD, stUnknown},         {ftVariant, stUnknown}};
  for (const auto &[fieldType, sqlType] : rows)
    EXPECT_EQ(ConvertDatasetToDbcType(fieldType), sqlType) << static_cast<int>(fieldType);
}

TEST(DbDatasetUtils, KeyFieldsLeaveBlobsOutAndQuoteOddNames) {
  TMemoryDataSet dataSet;
  dataSet.FieldDefs().Add("id", ftInteger);
  dataSet.FieldDefs().Add("nome cliente", ftString, 60);
  dataSet.FieldDefs().Add("foto", ftBlob);
  dataSet.FieldDefs().Add("data-emissao", ftDateTime);
  dataSet.FieldDefs().Add("obs", ftMemo);
  dataSet.FieldDefs().Add("hash", ftBytes, 16);
  dataSet.FieldDefs().Add("valor", ftFloat);
  dataSet.Open();
  // Of seven fields four remain: the blob, the memo and the bytes field are left out. Names with a
  // blank or a hyphen are quoted, and the order is that of the dataset.
  EXPECT_EQ(DefineKeyFields(dataSet), "id,\"nome cliente\",\"data-emissao\",valor");
}

TEST(DbDatasetUtils, FieldsBecomeRowAccessorColumns) {
  TMemoryDataSet dataSet;
  dataSet.FieldDefs().Add("nome", ftString, 60);
  // A wide string's declared size decides its column type: 20000 becomes a stream, while 10240 in
  // the next field still counts as a plain string.
  dataSet.FieldDefs().Add("xml", ftWideString, 20000);
  dataSet.FieldDefs().Add("obs", ftWideString, 10240);
  dataSet.FieldDefs().Add("valor", ftCurrency);
  dataSet.Open();
  // Only this field gets a label of its own. The last column shows the fallback, where the label
  // is the field's name.
  dataSet.Fields(0).SetDisplayLabel("Nome");
  const TDbColumnInfoList columns = ConvertFieldsToColumnInfo(dataSet);
  ASSERT_EQ(columns.size(), 4u);
  EXPECT_EQ(columns[0]->ColumnType, stString);
  EXPECT_EQ(columns[0]->ColumnName, "nome");
  EXPECT_EQ(columns[0]->ColumnLabel, "Nome");
  EXPECT_EQ(columns[0]->Precision, 60);
  EXPECT_EQ(columns[1]->ColumnType, stUnicodeStream);
  EXPECT_EQ(columns[2]->ColumnType, stUnicodeString);
  EXPECT_EQ(columns[3]->ColumnType, stBigDecimal);
  EXPECT_EQ(columns[3]->ColumnLabel, "valor");
}

namespace {
// Fields id, nome, "valor total" and one named DESC, then a calculated one.
class FieldListTest : public ::testing::Test {
protected:
  void SetUp() override {
    dataSet_.FieldDefs().Add("id", ftInteger);
    dataSet_.FieldDefs().Add("nome", ftString, 20);
    dataSet_.FieldDefs().Add("valor total", ftFloat);
    // A field named like the sort keyword, to make the parser tell a name from a direction by its
    // place.
    dataSet_.FieldDefs().Add("DESC", ftInteger);
    dataSet_.Open();
  }
  // Joins the names with commas, so that one string comparison checks both the choice of fields
  // and their order.
  std::string Names(const std::vector<TField *> &fields) {
    std::string names;
    for (const TField *field : fields)
      names += (names.empty() ? "" : ",") + field->FieldName();
    return names;
  }
  TMemoryDataSet dataSet_;
};
} // namespace

TEST_F(FieldListTest, NamesNumbersAndSeparators) {
  // Numbers count from 0, so "0;2" picks the first and third fields. Comma and semicolon both part
  // entries, quotes hold a name with a blank together, and case does not matter. Empty text gives
  // no fields.
  const std::pair<const char *, const char *> rows[] = {
      {"0;2", "id,valor total"},
      {"nome, \"valor total\"", "nome,valor total"},
      {"ID;Nome", "id,nome"},
      {"3", "DESC"},
      {"", ""},
  };
  for (const auto &[text, names] : rows) {
    SCOPED_TRACE(text);
    // Starts as the opposite of the expected result, so the check fails if the call does not set
    // it.
    bool onlyData = false;
    EXPECT_EQ(Names(DefineFields(dataSet_, text, onlyData)), names);
    EXPECT_TRUE(onlyData);
  }
  bool onlyData = true;
  EXPECT_EQ(MessageOf<EDbDatabaseError>([&] { DefineFields(dataSet_, "id+nome", onlyData); }),
            "Incorrect symbol in field list \"+\".");
  // The fields are numbered 0 to 3, so 4 is just past the end and is reported like a bad symbol.
  // An unknown name, below, raises the dataset's EDatabaseError instead.
  EXPECT_EQ(MessageOf<EDbDatabaseError>([&] { DefineFields(dataSet_, "4", onlyData); }),
            "Incorrect symbol in field list \"4\".");
  EXPECT_EQ(MessageOf<EDatabaseError>([&] { DefineFields(dataSet_, "codigo", onlyData); }),
            "Campo 'codigo' não encontrado");
}

TEST_F(FieldListTest, SortDirectionsFollowTheirField) {
  struct Row {
    const char *text, *names;
    std::vector<bool> ascending;
  };
  // A direction belongs to the field before it, and a field without one sorts ascending. The third
  // row shows that a direction also ends its entry, with no separator needed, and the last that
  // numbers and lower case work too.
  const Row rows[] = {
      {"nome DESC, id", "nome,id", {false, true}},
      {"DESC, id desc", "DESC,id", {true, false}}, // first, DESC is a name
      {"id ASC nome", "id,nome", {true, true}},
      {"0 desc;1", "id,nome", {false, true}},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.text);
    std::vector<bool> ascending;
    bool onlyData = false;
    EXPECT_EQ(Names(DefineSortedFields(dataSet_, row.text, ascending, onlyData)), row.names);
    EXPECT_EQ(ascending, row.ascending);
    EXPECT_TRUE(onlyData);
  }
}

TEST_F(FieldListTest, LookupTableIsFieldOrder) {
  const TDbFieldsLookupTable table = CreateFieldsLookupTable(dataSet_);
  ASSERT_EQ(table.size(), 4u);
  // Indices count from 1, so Fields(2) is 3.
  EXPECT_EQ(DefineFieldIndex(table, &dataSet_.Fields(2)), 3);
  TMemoryDataSet other;
  other.FieldDefs().Add("id", ftInteger);
  other.Open();
  // The other dataset's field is also called id, yet it is not found: the table goes by the field
  // object, not by its name.
  EXPECT_EQ(DefineFieldIndex(table, &other.Fields(0)), -1);
  // The result follows the order asked for, not that of the table: the fourth field gives 4, then
  // the first gives 1.
  EXPECT_EQ(DefineFieldIndices(table, {&dataSet_.Fields(3), &dataSet_.Fields(0)}),
            (std::vector<int>{4, 1}));
  EXPECT_TRUE(DefineFieldIndices(table, {}).empty());
}

// The stream hands its bytes to the blob when it goes, and tells the field.
TEST_F(FieldListTest, BlobStreamReplacesTheBlobWhenItGoes) {
  int changes = 0;
  dataSet_.Fields(1).OnChange = [&](TField &) { ++changes; };
  // The blob is shared, so the test can still look into it after each stream is gone.
  auto blob = std::make_shared<TDbAbstractBlob>("abc", 3);
  {
    TDbBlobStream stream(dataSet_.Fields(1), blob, bmRead);
    EXPECT_EQ(stream.DataString(), "abc");
    EXPECT_EQ(stream.Position(), 0);
  }
  EXPECT_EQ(changes, 0); // reading changes nothing
  {
    TDbBlobStream stream(dataSet_.Fields(1), blob, bmReadWrite);
    // Moves past the existing "abc", so that "de" is appended and does not overwrite anything.
    stream.Seek(0, vekt::runtime::soEnd);
    stream.WriteBuffer("de", 2);
    EXPECT_EQ(blob->GetString(), "abc"); // not before the stream goes
  }
  EXPECT_EQ(blob->GetString(), "abcde");
  EXPECT_EQ(changes, 1);
  {
    TDbBlobStream stream(dataSet_.Fields(1), blob, bmWrite);
    EXPECT_EQ(stream.Size(), 0); // writing starts afresh
  }
  // Nothing was written, yet the stream still handed over its empty content when it went. Opening
  // with bmWrite alone is thus enough to clear the blob, and it counts as a change.
  EXPECT_TRUE(blob->IsEmpty());
  EXPECT_EQ(changes, 2);
}
