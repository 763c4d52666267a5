#include "db/components/dataset_utils.h"
#include "db/dataset/tests/memory_dataset.h"

#include <gtest/gtest.h>

#include <utility>

using namespace vekt::db;
using namespace vekt::db::components;
using namespace vekt::db::dataset;
using enum TDbSQLType;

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
  for (const auto &[sqlType, fieldType] : rows)
    EXPECT_EQ(ConvertDbcToDatasetType(sqlType), fieldType) << static_cast<int>(sqlType);
}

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
  EXPECT_EQ(DefineKeyFields(dataSet), "id,\"nome cliente\",\"data-emissao\",valor");
}

TEST(DbDatasetUtils, FieldsBecomeRowAccessorColumns) {
  TMemoryDataSet dataSet;
  dataSet.FieldDefs().Add("nome", ftString, 60);
  dataSet.FieldDefs().Add("xml", ftWideString, 20000);
  dataSet.FieldDefs().Add("obs", ftWideString, 10240);
  dataSet.FieldDefs().Add("valor", ftCurrency);
  dataSet.Open();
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
