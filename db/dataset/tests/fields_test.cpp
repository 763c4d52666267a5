/*
 * Checks how the field classes turn the bytes of a record into values and back. The fixture opens
 * a memory dataset whose single row has a column of each tested type, and the tests reach the
 * fields by name through F. Tests that write call Edit first, because a field takes a value only
 * while its dataset is being edited. Reading the field back shows the record buffer, and Rows
 * shows the result after Post. The last test uses a field that belongs to no dataset.
 */
#include <gtest/gtest.h>

#include "db/dataset/fields.h"

#include "db/dataset/tests/memory_dataset.h"
#include "platform/testing/test_support.h"

#include <string>

namespace vekt::db::dataset {
namespace {
using runtime::Variant;
using vekt::testing::MessageOf;

// One record with a column of every type the framework makes fields for.
class FieldsTest : public ::testing::Test {
protected:
  void SetUp() override {
    ds_.FieldDefs().Add("texto", ftString, 5);
    ds_.FieldDefs().Add("pequeno", ftSmallint);
    ds_.FieldDefs().Add("inteiro", ftInteger);
    ds_.FieldDefs().Add("grande", ftLargeint);
    ds_.FieldDefs().Add("logico", ftBoolean);
    ds_.FieldDefs().Add("real", ftFloat);
    ds_.FieldDefs().Add("moeda", ftCurrency);
    ds_.FieldDefs().Add("data", ftDate);
    ds_.FieldDefs().Add("hora", ftTime);
    ds_.FieldDefs().Add("momento", ftDateTime);
    ds_.FieldDefs().Add("memo", ftMemo);
    ds_.FieldDefs().Add("largo", ftWideString, 4);
    // The values must stand in the order of the definitions above. A TDateTime counts days, with
    // the time of day as the fraction: 45321 is 30/01/2024, 0.5 is noon, and 45321.75 is 18:00 on
    // that date.
    ds_.Rows = {{"abc", 12, 123456, int64_t{5000000000}, true, 1.25, 10.5,
                 runtime::TDateTime(45321), runtime::TDateTime(0.5), runtime::TDateTime(45321.75),
                 "linha 1\r\nlinha 2", "ação"}};
    ds_.Open();
  }
  TField &F(const char *name) { return ds_.FieldByName(name); }
  TMemoryDataSet ds_;
};

TEST_F(FieldsTest, DefaultFieldsHaveTheClassOfTheirType) {
  EXPECT_NE(dynamic_cast<TStringField *>(&F("texto")), nullptr);
  EXPECT_NE(dynamic_cast<TSmallintField *>(&F("pequeno")), nullptr);
  EXPECT_NE(dynamic_cast<TLargeintField *>(&F("grande")), nullptr);
  // The cast to a reference throws when the class is wrong, so this line checks the class as well
  // as the flag.
  EXPECT_TRUE(dynamic_cast<TFloatField &>(F("moeda")).Currency);
  EXPECT_FALSE(dynamic_cast<TFloatField &>(F("real")).Currency);
  EXPECT_NE(dynamic_cast<TMemoField *>(&F("memo")), nullptr);
  EXPECT_NE(dynamic_cast<TWideStringField *>(&F("largo")), nullptr);
  struct Size {
    const char *name;
    int dataSize, displayWidth;
  };
  // Text needs room for its terminator: 5 characters take 6 bytes, and 4 wide ones take 4 * 2 + 2
  // = 10. The memo has size 0 because its text is kept outside the record.
  const Size sizes[] = {{"texto", 6, 5},   {"pequeno", 2, 6}, {"inteiro", 4, 11},
                        {"grande", 8, 15}, {"logico", 2, 5},  {"real", 8, 10},
                        {"moeda", 10, 10}, {"data", 8, 10},   {"momento", 8, 18},
                        {"memo", 0, 10},   {"largo", 10, 4}};
  for (const Size &s : sizes) {
    SCOPED_TRACE(s.name);
    EXPECT_EQ(F(s.name).DataSize(), s.dataSize);
    EXPECT_EQ(F(s.name).DisplayWidth(), s.displayWidth);
  }
}

TEST_F(FieldsTest, ReadsEachValueInEveryForm) {
  EXPECT_EQ(F("texto").AsVariant(), Variant("abc"));
  EXPECT_EQ(F("pequeno").AsInteger(), 12);
  EXPECT_EQ(F("pequeno").AsString(), "12");
  EXPECT_DOUBLE_EQ(F("inteiro").AsFloat(), 123456);
  EXPECT_EQ(F("grande").AsLargeInt(), 5000000000);
  EXPECT_EQ(F("grande").AsVariant(), Variant(int64_t{5000000000}));
  // 5000000000 is above the 32-bit limit, and the field raises where it could have cut the number.
  EXPECT_THROW(F("grande").AsInteger(), EDatabaseError); // does not fit 32 bits
  EXPECT_TRUE(F("logico").AsBoolean());
  EXPECT_EQ(F("logico").AsString(), "True");
  EXPECT_EQ(F("logico").AsInteger(), 1);
  EXPECT_EQ(F("real").AsString(), "1,25");
  EXPECT_EQ(F("real").AsCurrency(), runtime::Currency(1.25));
  EXPECT_DOUBLE_EQ(F("moeda").AsFloat(), 10.5);
  // Only DisplayText adds the currency sign and two decimals; AsString of a float field gives the
  // bare number.
  EXPECT_EQ(F("moeda").DisplayText(), "R$ 10,50");
  EXPECT_EQ(F("real").DisplayText(), "1,25");
  EXPECT_EQ(F("data").AsString(), "30/01/2024");
  EXPECT_EQ(F("hora").AsString(), "12:00:00");
  EXPECT_EQ(F("momento").AsString(), "30/01/2024 18:00:00");
  EXPECT_EQ(F("momento").AsVariant(), Variant(runtime::TDateTime(45321.75)));
  EXPECT_EQ(F("memo").AsString(), "linha 1\r\nlinha 2");
  EXPECT_EQ(F("memo").AsVariant(), Variant("linha 1\r\nlinha 2")); // blobs as text
  EXPECT_EQ(F("largo").AsString(), "ação");
  // The variant keeps the wide text as UTF-16, while AsString converts it.
  EXPECT_EQ(F("largo").AsVariant(), Variant(std::u16string(u"a\u00e7\u00e3o")));
  // A form that makes no sense for the type raises an error naming the field and the form asked
  // for.
  EXPECT_EQ(MessageOf<EDatabaseError>([&] { F("data").AsBoolean(); }),
            "Campo 'data' não pode ser acessado como tipo Boolean");
  EXPECT_THROW(F("logico").AsDateTime(), EDatabaseError);
}

TEST_F(FieldsTest, WritesAreConvertedCheckedAndCut) {
  ds_.Edit();
  struct Case {
    const char *name;
    std::function<void()> write;
    const char *field;
    Variant stored;
  };
  // Each case writes through one setter and names the field to read back. A write that does not
  // fit a text field is cut, so eight letters become five, while 2.5 is stored as 2 in an integer.
  const Case cases[] = {
      {"text cut to the size", [&] { F("texto").SetAsString("abcdefgh"); }, "texto", "abcde"},
      {"integer into text", [&] { F("texto").SetAsInteger(42); }, "texto", "42"},
      {"text into integer", [&] { F("inteiro").SetAsString("-17"); }, "inteiro", -17},
      {"float rounded into integer", [&] { F("inteiro").SetAsFloat(2.5); }, "inteiro", 2},
      {"boolean by its prefix", [&] { F("logico").SetAsString("f"); }, "logico", false},
      {"boolean by its text", [&] { F("logico").SetAsString("TRUE"); }, "logico", true},
      {"currency into float", [&] { F("real").SetAsCurrency(runtime::Currency(3.75)); }, "real",
       3.75},
      {"text into date", [&] { F("data").SetAsString("01/02/2024"); }, "data",
       runtime::TDateTime(45323)},
      {"empty text clears", [&] { F("inteiro").SetAsString(""); }, "inteiro", runtime::Null()},
      {"variant integer", [&] { F("grande").SetAsVariant(Variant(7)); }, "grande", int64_t{7}},
      {"variant null", [&] { F("real").SetAsVariant(runtime::Null()); }, "real", runtime::Null()},
      {"wide text cut", [&] { F("largo").SetAsVariant(Variant(std::u16string(u"\u03a9mega"))); },
       "largo", Variant(std::u16string(u"\u03a9meg"))},
      {"memo through its stream", [&] { F("memo").SetAsString("novo"); }, "memo", "novo"},
  };
  // The cases share one record and run in order, so a later write to the same field replaces an
  // earlier one.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    c.write();
    EXPECT_EQ(F(c.field).AsVariant(), c.stored);
  }
  EXPECT_EQ(F("largo").AsString(), "?meg"); // '?' where Windows-1252 has no letter
  ds_.Post();
  // The memo text reaches the row only if its write stream has already handed its bytes to the
  // record.
  EXPECT_EQ(ds_.Rows[0][10], Variant("novo"));
  // "inteiro" was written three times, as -17, 2 and empty text; the last one counts and is stored
  // as null.
  EXPECT_EQ(ds_.Rows[0][2], Variant(runtime::Null()));
}

TEST_F(FieldsTest, RangesAndTextsAreRefusedWithTheFieldsName) {
  ds_.Edit();
  // 40000 does not fit 16 bits; without limits of its own the field checks the range of its type.
  EXPECT_EQ(MessageOf<EDatabaseError>([&] { F("pequeno").SetAsInteger(40000); }),
            "40000 não é um valor válido para o campo 'pequeno'. O intervalo permitido é de "
            "-32768 a 32767");
  auto &inteiro = dynamic_cast<TIntegerField &>(F("inteiro"));
  // These limits narrow the range further and are themselves allowed: 9 passes and 10 is refused.
  inteiro.MinValue = 1;
  inteiro.MaxValue = 9;
  EXPECT_THROW(inteiro.SetAsInteger(10), EDatabaseError);
  inteiro.SetAsInteger(9);
  EXPECT_EQ(MessageOf<EDatabaseError>([&] { F("logico").SetAsString("sim"); }),
            "'sim' não é um valor lógico válido para o campo 'logico'");
  // Text that is no number fails in the conversion, so the error is EConvertError and not
  // EDatabaseError.
  EXPECT_THROW(F("inteiro").SetAsString("abc"), runtime::EConvertError);
  const std::string before = F("texto").AsString();
  // The length is given because a plain literal would end at the zero byte and pass as "a".
  EXPECT_EQ(MessageOf<EDatabaseError>([&] { F("texto").SetAsString(std::string("a\0b", 3)); }),
            "Campo 'texto' não guarda um texto com byte zero no meio");
  EXPECT_EQ(F("texto").AsString(), before);
  EXPECT_EQ(F("pequeno").AsInteger(), 12); // refused values change nothing
  EXPECT_TRUE(F("logico").AsBoolean());
}

TEST_F(FieldsTest, ValidationSeesTheNewValueAndMayRefuseIt) {
  std::string seen;
  // The handler reads the new value through the field itself, before it is accepted. Throwing
  // refuses it: the old value stays and OnChange does not run.
  F("texto").OnValidate = [&](TField &field) {
    seen = field.AsString();
    if (seen == "erro")
      throw EDatabaseError("valor recusado");
  };
  int changes = 0;
  F("texto").OnChange = [&](TField &) { ++changes; };
  ds_.Edit();
  F("texto").SetAsString("novo");
  EXPECT_EQ(seen, "novo");
  EXPECT_EQ(changes, 1);
  EXPECT_THROW(F("texto").SetAsString("erro"), EDatabaseError);
  EXPECT_EQ(F("texto").AsString(), "novo");
  EXPECT_EQ(changes, 1);
  // Clearing is validated like any write, so the handler sees empty text after the earlier "erro".
  F("texto").Clear();
  EXPECT_EQ(seen, "");
  EXPECT_TRUE(F("texto").IsNull());

  F("inteiro").SetReadOnly(true);
  // The field's own flag refuses the write even though the dataset is being edited.
  EXPECT_EQ(MessageOf<EDatabaseError>([&] { F("inteiro").SetAsInteger(1); }),
            "Campo 'inteiro' não pode ser modificado");
}

TEST(Field, WithoutADatasetRaisesAndTypeNamesFollowTheEnumeration) {
  TIntegerField field;
  field.SetFieldName("solto");
  EXPECT_EQ(MessageOf<EDatabaseError>([&] { field.AsInteger(); }), "Campo 'solto' não tem dataset");
  // A field without an owner has no position, which -1 stands for.
  EXPECT_EQ(field.Index(), -1);
  // The name is that of the enumeration without its "ft".
  EXPECT_EQ(FieldTypeName(ftBlob), "Blob");
  EXPECT_EQ(FieldTypeName(ftFMTBcd), "FMTBcd");
  EXPECT_TRUE(IsBlobType(ftTypedBinary));
  EXPECT_FALSE(IsBlobType(ftCursor));
  // A type with no field class gives null and no error, so a caller has to check the result.
  EXPECT_EQ(CreateFieldOfType(ftWord, 0), nullptr);
}
} // namespace
} // namespace vekt::db::dataset
