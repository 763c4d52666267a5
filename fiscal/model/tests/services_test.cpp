/*
 * Checks the conversions between the enumerations of the fiscal model and the names, codes and
 * numbers that stand for them. The text readers return a value even for input they refuse and
 * report success through their ok argument, so the tests look at both. A service name leads to a
 * layout, a layout to a schema, and a schema to its name or, for events, to a stem made of the
 * letter e and the event code. The tests share no state.
 */
#include <gtest/gtest.h>

#include "fiscal/model/enum_rules.h"
#include "fiscal/model/enums.h"

#include <cmath>
#include <limits>

using namespace vekt::fiscal::model;

TEST(LayoutNFe, ServiceNamesAndSchemas) {
  bool ok = false;
  EXPECT_EQ(StrToLayoutNFe(ok, "nfeautorizacao"), TLayoutNFe::lsNfeAutorizacao);
  EXPECT_TRUE(ok);
  // Three layouts share the event service; reading its name gives the last.
  EXPECT_EQ(StrToLayoutNFe(ok, "RecepcaoEvento"), TLayoutNFe::lsRecepcaoEventoAN);
  EXPECT_TRUE(ok);
  for (TLayoutNFe v : {TLayoutNFe::lsRecepcaoEvento1, TLayoutNFe::lsRecepcaoEvento,
                       TLayoutNFe::lsRecepcaoEventoAN}) {
    EXPECT_EQ(LayoutNFeToStr(v), "RecepcaoEvento");
    EXPECT_EQ(LayoutNFeToSchemaNFe(v), TSchemaNFe::schenvEvento);
  }
  // An unknown name still returns a layout, so only ok tells it from a real match. ok holds true
  // from the calls above, which proves that the reader itself writes false.
  EXPECT_EQ(StrToLayoutNFe(ok, "Inexistente"), TLayoutNFe::lsNfeRecepcao);
  EXPECT_FALSE(ok);
  EXPECT_EQ(LayoutNFeToStr(TLayoutNFe::lsNFeDistribuicaoDFe), "NFeDistribuicaoDFe");
  EXPECT_EQ(LayoutNFeToSchemaNFe(TLayoutNFe::lsNfeAutorizacao), TSchemaNFe::schNfe);
  EXPECT_EQ(LayoutNFeToSchemaNFe(TLayoutNFe::lsNfeRecepcao), TSchemaNFe::schNfe);
  EXPECT_EQ(LayoutNFeToSchemaNFe(TLayoutNFe::lsEventoEPEC), TSchemaNFe::scheventoEPEC);
  EXPECT_EQ(LayoutNFeToSchemaNFe(static_cast<TLayoutNFe>(17)), TSchemaNFe::schErro);
}

TEST(SchemaNFe, NamesAndEventStems) {
  struct Case {
    TSchemaNFe value;
    const char *name;
    const char *stem;
  };
  // The first three schemas have no event stem and must give an empty text; the others give e and
  // the code, such as e110111.
  const Case cases[] = {
      {TSchemaNFe::schNfe, "Nfe", ""},
      {TSchemaNFe::schenvEvento, "envEvento", ""},
      {TSchemaNFe::schErro, "Erro", ""},
      {TSchemaNFe::schcancNFe, "cancNFe", "e110111"},
      {TSchemaNFe::schEnvCCe, "EnvCCe", "e110110"},
      {TSchemaNFe::schCancGenerico, "CancGenerico", "e110001"},
      {TSchemaNFe::schAtualizacaoDataPrevisaoEntrega, "AtualizacaoDataPrevisaoEntrega", "e112150"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(SchemaNFeToStr(c.value), c.name);
    EXPECT_EQ(SchemaNFeToStrEvento(c.value), c.stem);
  }
  EXPECT_EQ(SchemaNFeToStr(static_cast<TSchemaNFe>(50)), "");
  // The way the component turns a service name into a schema name.
  bool ok = false;
  EXPECT_EQ(SchemaNFeToStr(LayoutNFeToSchemaNFe(StrToLayoutNFe(ok, "NfeConsultaCadastro"))),
            "consCad");
}

TEST(SchemaNFe, EveryEventStemIsTheCodeOfTheEventOfThatName) {
  // schCancSubst and the like are named apart from their event; the others
  // carry the event's own name after "sch".
  for (const auto &entry : EnumInfo<TSchemaNFe>::Names) {
    const std::string stem = SchemaNFeToStrEvento(entry.Value);
    TtpEvento evento{};
    // An entry is compared only when it has a stem and its name without the prefix is also an
    // event name. evento is filled by TryNameToEnum and used only after that succeeded.
    if (stem.empty() || !TryNameToEnum(SchemaNFeToStr(entry.Value), evento))
      continue;
    SCOPED_TRACE(entry.Name);
    EXPECT_EQ(stem, "e" + TpEventoToStr(evento));
  }
}

TEST(ModeloDF, CodesAndPrefix) {
  bool ok = false;
  EXPECT_EQ(StrToModeloDF(ok, "65"), TModeloDF::moNFCe);
  EXPECT_TRUE(ok);
  // A refused code comes back as moNFe, the same value a valid one can give, so callers must look
  // at ok.
  EXPECT_EQ(StrToModeloDF(ok, "57"), TModeloDF::moNFe);
  EXPECT_FALSE(ok);
  EXPECT_EQ(ModeloDFToStr(TModeloDF::moNFCe), "65");
  EXPECT_EQ(ModeloDFToPrefixo(TModeloDF::moNFCe), "NFCe");
  EXPECT_EQ(ModeloDFToPrefixo(TModeloDF::moNFe), "NFe");
  EXPECT_EQ(ModeloDFToPrefixo(static_cast<TModeloDF>(9)), "NFe");
}

TEST(VersaoDF, TextsNumbersAndThresholds) {
  // Starts true so that the refusal has to be written by the reader. The text needs both decimals:
  // 4.0 is not read as 4.00 but falls back to ve200.
  bool ok = true;
  EXPECT_EQ(StrToVersaoDF(ok, "4.0"), TVersaoDF::ve200);
  EXPECT_FALSE(ok);
  EXPECT_EQ(StrToVersaoDF(ok, "3.10"), TVersaoDF::ve310);
  EXPECT_TRUE(ok);
  EXPECT_EQ(VersaoDFToStr(TVersaoDF::ve400), "4.00");
  EXPECT_EQ(VersaoDFToDbl(TVersaoDF::ve310), 3.1);
  EXPECT_EQ(VersaoDFToDbl(static_cast<TVersaoDF>(4)), 0);
  EXPECT_EQ(VersaoQrCodeToDbl(TVersaoQrCode::veqr000), 0);
  EXPECT_EQ(VersaoQrCodeToDbl(TVersaoQrCode::veqr200), 2);

  struct Case {
    double number;
    TVersaoDF value;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // A number gives the highest version it reaches once rounded to hundredths: 3.05 stays at ve300,
  // 3.99 at ve310, while 3.099999999 counts as 3.10. What lies below 2, and NaN, gives ve200;
  // infinity gives ve400.
  const Case cases[] = {
      {2, TVersaoDF::ve200},           {2.5, TVersaoDF::ve200},  {2.99, TVersaoDF::ve200},
      {3, TVersaoDF::ve300},           {3.05, TVersaoDF::ve300}, {3.1, TVersaoDF::ve310},
      {3.0 + 0.1, TVersaoDF::ve310}, // 3.1000000000000001: no raw double compare
      {3.099999999, TVersaoDF::ve310}, {3.99, TVersaoDF::ve310}, {4.0, TVersaoDF::ve400},
      {5, TVersaoDF::ve400},           {-1, TVersaoDF::ve200},   {nan, TVersaoDF::ve200},
      {inf, TVersaoDF::ve400},         {-inf, TVersaoDF::ve200},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.number);
    // Hides the outer ok and starts false, so each row proves that the converter sets it, even for
    // NaN and the infinities.
    bool ok = false;
    EXPECT_EQ(DblToVersaoDF(ok, c.number), c.value);
    EXPECT_TRUE(ok);
  }
  // Every version's own number and text come back to it.
  for (const auto &entry : EnumInfo<TVersaoDF>::Names) {
    EXPECT_EQ(DblToVersaoDF(ok, VersaoDFToDbl(entry.Value)), entry.Value);
    EXPECT_EQ(StrToVersaoDF(ok, VersaoDFToStr(entry.Value)), entry.Value);
  }
}

// The rounding absorbs binary noise: 0.1 + 0.2 is slightly above 0.3 and still gives 30. NaN
// becomes 0 and a huge number stops at 100000000, since neither could be converted to an integer
// as it is.
TEST(VersionHundredths, RoundsToWholeHundredths) {
  EXPECT_EQ(VersionHundredths(3.1), 310);
  EXPECT_EQ(VersionHundredths(4.0), 400);
  EXPECT_EQ(VersionHundredths(0.1 + 0.2), 30);
  EXPECT_EQ(VersionHundredths(std::nan("")), 0);
  EXPECT_EQ(VersionHundredths(1e300), 100000000);
}
