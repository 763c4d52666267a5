/*
 * Checks the conversions between the codes written in fiscal documents and the enum values that
 * stand for them, in both directions. Three styles of reading are held apart: lookups that report
 * through an ok flag and fall back to a default, strict reads that raise EVektException, and Try
 * reads that answer false and keep the caller's value. The cases sit in tables, and a loop runs
 * each row under SCOPED_TRACE so that a failure names its row. Ordinals are compared as plain
 * integers where one table has to cover several enum types. The later tests cover the name tables,
 * the CSOSN group suffixes, the state codes and the schema names, which raise a different
 * exception class.
 */
#include <gtest/gtest.h>

#include "fiscal/model/enum_rules.h"
#include "fiscal/model/enums.h"

#include "base/exception.h"

#include "platform/testing/test_support.h"

#include <functional>
#include <string>
#include <string_view>
#include <utility>

using namespace vekt::fiscal::model;
using vekt::base::EVektException;

using vekt::testing::MessageOf;

// Works on a small pair list of its own, so the search rules are tested apart from the real code
// tables. "Azul" matches both the second and the third pair when case is ignored, and the third
// one decides: Cor::Azul, not Cor::Verde.
TEST(LookupFamily, LastMatchWinsIgnoringCaseAndFirstPairIsTheDefault) {
  enum class Cor : std::uint8_t { Nenhuma, Azul, Verde };
  // "azul" twice: the later pair must win; "ç" folds with Windows-1252 rules.
  const EnumPair<Cor> pairs[] = {
      {"", Cor::Nenhuma}, {"AZUL", Cor::Verde}, {"azul", Cor::Azul}, {"Maçã", Cor::Verde}};
  struct Case {
    const char *text;
    Cor value;
    bool ok;
  };
  // The empty text is a real entry here and reads with ok true, while "roxo" gives the same value
  // with ok false, so only the flag separates a match from the default. "azul " fails because
  // blanks are not trimmed.
  const Case cases[] = {
      {"Azul", Cor::Azul, true},     {"MAÇÃ", Cor::Verde, true},     {"", Cor::Nenhuma, true},
      {"roxo", Cor::Nenhuma, false}, {"azul ", Cor::Nenhuma, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    // The flag starts as the opposite of what is expected, so a lookup that forgot to write it
    // would fail in every row.
    bool ok = !c.ok;
    EXPECT_EQ(BuscarEnumPorTexto<Cor>(ok, c.text, pairs), c.value);
    EXPECT_EQ(ok, c.ok);
  }
  // Value to text: the last pair naming the value; none gives "".
  EXPECT_EQ(BuscarTextoPorEnum<Cor>(Cor::Verde, pairs), "Maçã");
  // Any number up to 255 is a legal value of an enum based on std::uint8_t, so the cast of 7 is
  // well defined even though no enumerator and no pair has it.
  EXPECT_EQ(BuscarTextoPorEnum<Cor>(static_cast<Cor>(7), pairs), "");
  bool ok = true;
  // With no pairs there is no first pair to supply the default, so the answer is the
  // value-initialised enum, here Nenhuma. The flag starts true to show that the lookup clears it.
  EXPECT_EQ(BuscarEnumPorTexto<Cor>(ok, "x", std::span<const EnumPair<Cor>>()), Cor{});
  EXPECT_FALSE(ok);
}

// A strict read accepts a code only as it is spelled in its table. Its error text joins the type
// name and the rejected input unchanged, so callers can see a stray blank or an empty value in the
// message.
TEST(StrictFamily, ReadsExactCodesAndRaisesNamingTheType) {
  EXPECT_EQ(StrToTipoAmbiente("1"), TVektTipoAmbiente::taProducao);
  EXPECT_EQ(StrToTipoAmbiente("2"), TVektTipoAmbiente::taHomologacao);
  struct Case {
    const char *name;
    // Holds the call instead of its result, so the exception is raised while MessageOf runs it and
    // not while the table is built.
    std::function<void()> call;
    const char *message;
  };
  // The inputs are near misses: "1 " has a blank too many, "10PART" differs from the valid
  // "10part" only in case, "01" has a zero too many for tpGuia, and "00" is shorter than
  // three-digit IBS/CBS codes such as "011".
  const Case cases[] = {
      {"trailing space", [] { StrToTipoAmbiente("1 "); },
       "Valor string inválido para TVektTipoAmbiente: 1 "},
      {"empty", [] { StrToTipoAmbiente(""); }, "Valor string inválido para TVektTipoAmbiente: "},
      {"case counts", [] { StrToCSTIcms("10PART"); },
       "Valor string inválido para TCSTIcms: 10PART"},
      {"no value-to-text twin", [] { StrToTipoEmissao("0"); },
       "Valor string inválido para TVektTipoEmissao: 0"},
      {"indPag", [] { StrToIndicadorPagamento("3"); },
       "Valor string inválido para TIndicadorPagamento: 3"},
      {"tpGuia is not zero-padded", [] { StrToTpGuia("01"); },
       "Valor string inválido para TtpGuia: 01"},
      {"CSTIS", [] { StrToCSTIS("0"); }, "Valor string inválido para TCSTIS: 0"},
      {"IBS/CBS", [] { StrToCSTIBSCBS("00"); }, "Valor string inválido para TCSTIBSCBS: 00"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(MessageOf<EVektException>(c.call), c.message);
  }
  // The Try forms answer false and leave the caller's value alone.
  TVektTipoAmbiente ambiente = TVektTipoAmbiente::taHomologacao;
  // Both failed reads use the same variable, which starts as taHomologacao. A read that cleared
  // its output or set a default before checking the text would be caught by the comparison after
  // them.
  EXPECT_FALSE(TryStrToTipoAmbiente("1 ", ambiente));
  EXPECT_FALSE(TryStrToTipoAmbiente("", ambiente));
  EXPECT_EQ(ambiente, TVektTipoAmbiente::taHomologacao);
}

// Reads \p text with \p tryRead into a value that starts at \p start; the
// ordinal of the value it ends with, and what the read answered.
template <typename E>
std::pair<bool, int> TryRead(bool (*tryRead)(std::string_view, E &), std::string_view text,
                             E start) {
  // The read works on a copy and the caller gets the final ordinal back, so rows for unrelated
  // enum types can share the result type std::pair<bool, int>.
  E value = start;
  const bool ok = tryRead(text, value);
  return {ok, Ordinal(value)};
}

// Each row makes two independent reads from the same starting value. For CSOSN, "900" must replace
// csosn101 with csosn900, while "90" must answer false and leave csosn101, whose ordinal is 1.
TEST(TryFamily, ReadsEachTypesCodesAndKeepsTheValueOnAnUnknownText) {
  struct Case {
    const char *name;
    // The lambda fixes the enum type, its Try function and the starting value, so the loop only
    // has to pass a text.
    std::function<std::pair<bool, int>(std::string_view)> read;
    const char *code;
    int ordinal; // of the value the code names
    const char *unknown;
  };
  // Each read starts from the type's second value, which no code below names.
  const Case cases[] = {
      {"tpImp",
       [](auto t) { return TryRead(TryStrToTipoImpressao, t, TVektTipoImpressao::tiRetrato); }, "4",
       Ordinal(TVektTipoImpressao::tiNFCe), "6"},
      {"tpEmis",
       [](auto t) { return TryRead(TryStrToTipoEmissao, t, TVektTipoEmissao::teContingencia); },
       "9", Ordinal(TVektTipoEmissao::teOffLine), "0"},
      {"procEmi",
       [](auto t) { return TryRead(TryStrToProcessoEmissao, t, TVektProcessoEmissao::pe1); }, "3",
       Ordinal(TVektProcessoEmissao::pe3), "4"},
      {"tpNF", [](auto t) { return TryRead(TryStrToTipoNFe, t, TTipoNFe::tn1); }, "0",
       Ordinal(TTipoNFe::tn0), "2"},
      {"orig",
       [](auto t) { return TryRead(TryStrToOrigemMercadoria, t, TOrigemMercadoria::orig1); }, "",
       Ordinal(TOrigemMercadoria::origNenhum), "10"},
      {"CSOSN", [](auto t) { return TryRead(TryStrToCSOSNIcms, t, TCSOSNIcms::csosn101); }, "900",
       Ordinal(TCSOSNIcms::csosn900), "90"},
      {"CST PIS", [](auto t) { return TryRead(TryStrToCSTPIS, t, TCSTPIS::pis02); }, "49",
       Ordinal(TCSTPIS::pis49), "48"},
      {"CST COFINS", [](auto t) { return TryRead(TryStrToCSTCofins, t, TCSTCofins::cof02); }, "99",
       Ordinal(TCSTCofins::cof99), "9"},
      {"indIEDest", [](auto t) { return TryRead(TryStrToIndIEDest, t, TindIEDest::ied2); }, "9",
       Ordinal(TindIEDest::ied9), "3"},
      {"tpEnteGov", [](auto t) { return TryRead(TryStrToTpEnteGov, t, TtpEnteGov::eg1); }, "4",
       Ordinal(TtpEnteGov::eg4), "5"},
      {"tpOperGov", [](auto t) { return TryRead(TryStrToTpOperGov, t, TtpOperGov::og1); }, "2",
       Ordinal(TtpOperGov::og2), "02"},
      {"CST IBS/CBS", [](auto t) { return TryRead(TryStrToCSTIBSCBS, t, TCSTIBSCBS::cib000); },
       "011", Ordinal(TCSTIBSCBS::cib011), "11"},
      {"cCredPres", [](auto t) { return TryRead(TryStrToCCredPres, t, TcCredPres::ccp01); }, "13",
       Ordinal(TcCredPres::ccp13), "14"},
      {"indAceitacao", [](auto t) { return TryRead(TryStrToIndAceitacao, t, TIndAceitacao::ace1); },
       "0", Ordinal(TIndAceitacao::ace0), " 0"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.read(c.code), std::make_pair(true, c.ordinal));
    // The expected 1 is the ordinal of the starting value. A new row therefore has to start from
    // the value with ordinal 1, or this check fails although the converter is right.
    EXPECT_EQ(c.read(c.unknown), std::make_pair(false, 1));
  }
}

// Compares two sets of converters for the same type. TryStrToCSTIcms and StrToCSTIcms tell
// "10part" from "10PART", whereas StrToICMSCST ignores case. Writing loses information in both
// sets, because several values share one XML code.
TEST(CSTIcms, KeyCodesReadAndXmlCodesWrite) {
  TCSTIcms cst = TCSTIcms::cst00;
  EXPECT_TRUE(TryStrToCSTIcms("10", cst));
  EXPECT_EQ(cst, TCSTIcms::cst10); // the first code, never "10part"
  EXPECT_FALSE(TryStrToCSTIcms("10PART", cst));
  EXPECT_EQ(StrToCSTIcms("10part"), TCSTIcms::cst10part);
  // Values that share one XML code: the CST element cannot tell them apart.
  for (TCSTIcms v : {TCSTIcms::cst90, TCSTIcms::cst91, TCSTIcms::cst90part})
    EXPECT_EQ(CSTIcmsToStr(v), "90") << EnumToName(v);
  // Writing and reading back is not a round trip for the shared code: cst91 writes "90", and "90"
  // reads as cst90. Code that needs the exact value has to keep it and not rebuild it from the
  // text.
  EXPECT_EQ(StrToCSTIcms("90"), TCSTIcms::cst90);

  bool ok = false;
  EXPECT_EQ(StrToICMSCST(ok, "10PART"), TCSTIcms::cst10part);
  EXPECT_TRUE(ok);
  EXPECT_EQ(StrToICMSCST(ok, "90"), TCSTIcms::cst90);
  EXPECT_TRUE(ok);
  // The lookup lists stop before ordinal 25.
  EXPECT_EQ(StrToICMSCST(ok, "01"), TCSTIcms::cstNenhum);
  EXPECT_FALSE(ok);
  // The same value gives different texts: the lookup writer has no pair for cst01 and answers "",
  // while CSTIcmsToStr writes "01". Swapping one writer for the other would silently lose the
  // code.
  EXPECT_EQ(ICMSCSTToStr(TCSTIcms::cst01), "");
  EXPECT_EQ(CSTIcmsToStr(TCSTIcms::cst01), "01");
  EXPECT_EQ(ICMSCSTToStr(TCSTIcms::cst91), "90");
  EXPECT_EQ(ICMSCSTToStr(TCSTIcms::cst61), "61");
}

// The default of a lookup is the value of its first pair, which need not be the type's "none"
// value. For modBCST, "" is listed and reads as ordinal 255 with ok true, but the unlisted "7"
// gives ordinal 0 with ok false. For CRT both cases give ordinal 2, and only the flag differs.
TEST(LookupConverters, DefaultsFollowThePairLists) {
  struct Case {
    const char *name;
    std::function<int(bool &)> read;
    int ordinal;
    bool ok;
  };
  // The ordinals are positions in the enum, not the numbers in the codes: indTot "1" has ordinal
  // 0, and tpAutor "8" and "9" have 6 and 5. Reordering enumerators breaks these rows even when
  // the codes stay right. "2b" and "n" also show that these lookups ignore case.
  const Case cases[] = {
      {"cRegTrib 0 is none", [](bool &ok) { return Ordinal(StrToCRegTrib(ok, "0")); }, 6, true},
      {"cRegTrib unknown", [](bool &ok) { return Ordinal(StrToCRegTrib(ok, "7")); }, 6, false},
      {"tpEmis empty", [](bool &ok) { return Ordinal(StrToTpEmis(ok, "")); }, 0, false},
      {"orig empty", [](bool &ok) { return Ordinal(StrToOrig(ok, "")); }, 10, true},
      {"CRT empty", [](bool &ok) { return Ordinal(StrToCRT(ok, "")); }, 2, true},
      {"CRT unknown", [](bool &ok) { return Ordinal(StrToCRT(ok, "5")); }, 2, false},
      {"indTot unknown", [](bool &ok) { return Ordinal(StrToIndTot(ok, "x")); }, 1, false},
      {"indTot 1", [](bool &ok) { return Ordinal(StrToIndTot(ok, "1")); }, 0, true},
      {"modBCST empty", [](bool &ok) { return Ordinal(StrToModBCST(ok, "")); }, 255, true},
      {"modBCST unknown", [](bool &ok) { return Ordinal(StrToModBCST(ok, "7")); }, 0, false},
      {"motDesICMS 16", [](bool &ok) { return Ordinal(StrToMotDesICMS(ok, "16")); }, 12, true},
      {"motDesICMS empty", [](bool &ok) { return Ordinal(StrToMotDesICMS(ok, "")); }, 255, true},
      {"tBand 99", [](bool &ok) { return Ordinal(StrToTBand(ok, "99")); }, 27, true},
      {"tBand empty", [](bool &ok) { return Ordinal(StrToTBand(ok, "")); }, 255, true},
      {"tBand unknown", [](bool &ok) { return Ordinal(StrToTBand(ok, "28")); }, 0, false},
      {"refECF 2b", [](bool &ok) { return Ordinal(StrToRefECFMod(ok, "2b")); }, 1, true},
      {"cSitTrib n", [](bool &ok) { return Ordinal(StrToCSitTrib(ok, "n")); }, 1, true},
      {"tPag 91", [](bool &ok) { return Ordinal(StrToTPag(ok, "91")); }, 21, true},
      {"tpAutor 8", [](bool &ok) { return Ordinal(StrToTpAutor(ok, "8")); }, 6, true},
      {"tpAutor 9", [](bool &ok) { return Ordinal(StrToTpAutor(ok, "9")); }, 5, true},
      {"tpOp 0", [](bool &ok) { return Ordinal(StrToTpOp(ok, "0")); }, 3, true},
      {"IPI CST 01", [](bool &ok) { return Ordinal(StrToIPICST(ok, "01")); }, 4, true},
      {"indEscala empty", [](bool &ok) { return Ordinal(StrToIndEscala(ok, "")); }, 2, true},
      {"tpViaTransp 13", [](bool &ok) { return Ordinal(StrToTpViaTransp(ok, "13")); }, 12, true},
      {"modal 06", [](bool &ok) { return Ordinal(StrToModal(ok, "06")); }, 5, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    bool ok = !c.ok;
    EXPECT_EQ(c.read(ok), c.ordinal);
    EXPECT_EQ(ok, c.ok);
  }
}

// Writing fails quietly: a value without a pair, or a number outside the enum, gives "" and no
// exception. Since "none" values such as bandNenhum write "" too, the text alone does not show
// which of the two happened.
TEST(ValueToText, WritesTheCodeOfEachPairList) {
  struct Case {
    // Filled while the table is built, so all converters have run before the first comparison. The
    // trace below can show only the expected text, because a row has no name.
    std::string got;
    const char *expected;
  };
  const Case cases[] = {
      {TpEmisToStr(TVektTipoEmissao::teOffLine), "9"},
      {TipoNFeToStr(TTipoNFe::tn0), "0"},
      {TipoNFeToStr(TTipoNFe::tn1), "1"},
      {CRegTribToStr(TRegimeEspecialISSQN::ret0), "0"},
      {CRTToStr(TRegimeTributario::crt3), "3"}, // the later of the two pairs naming it
      {CRTToStr(TRegimeTributario::crt4), "4"},
      {IndTotToStr(TIndTot::itot1), "1"},
      {IndTotToStr(TIndTot::itot0), "0"},
      {ModBCSTToStr(TModBCST::mbcstNenhum), ""},
      {MotDesICMSToStr(TMotDesICMS::mdi90), "90"},
      {TBandToStr(TTBand::bandNenhum), ""},
      {TBandToStr(TTBand::band99), "99"},
      {TPagToStr(TTPag::pag20), "20"},
      {TpAutorToStr(TTpAutor::aut9), "9"},
      {TpNFDebitoToStr(TtpNFDebito::debNenhum), ""},
      {TpNFDebitoToStr(TtpNFDebito::deb08), "08"},
      {IndicadorPagamentoToStrDireto(TIndicadorPagamento::ipagNenhum), ""},
      {IndicadorPagamentoToStr(TIndicadorPagamento::ipag2), "2"},
      {IndProcToDescricao(TIndProc::ipr9), "OUTROS"},
      {IndProcToDescricao(TIndProc::ipr1), "JUSTIÇA FEDERAL"},
      {CSTPISToStr(TCSTPIS::pis99), "99"},
      {CSTCofinsToStr(TCSTCofins::cof49), "49"},
      {TpIntegraToStr(TTipoIntegracaoPagamento::tipNenhum), ""},
      {CSTIBSCBSToStr(TCSTIBSCBS::cib830), "830"},
      {TpCredPresIBSZFMToStr(TTpCredPresIBSZFM::zfm4), "4"},
      // A number read from a file that is no value of the type writes nothing.
      {TipoAmbienteToStr(static_cast<TVektTipoAmbiente>(2)), ""},
      {TpEventoToStr(static_cast<TtpEvento>(200)), ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(c.got, c.expected);
  }
}

// An empty text is not an error for every strict converter. indPag and tpCredPresIBSZFM list "" as
// the code of their "none" value, while StrToTipoAmbiente raises on it. The closing loop walks the
// whole indPag name table, so a value added there is compared in both writers as well.
TEST(StrictNFeConverters, ReadTheirTables) {
  EXPECT_EQ(StrToIndicadorPagamento(""), TIndicadorPagamento::ipagNenhum);
  EXPECT_EQ(StrToTpGuia("1"), TtpGuia::guia1);
  EXPECT_EQ(StrToCSTIS("000"), TCSTIS::cis000);
  EXPECT_EQ(StrToTpNFCredito("05"), TtpNFCredito::cred05);
  EXPECT_EQ(StrToTpCredPresIBSZFM(""), TTpCredPresIBSZFM::zfmNenhum);
  // The lookup twin of indPag writes what the direct one writes.
  for (const auto &entry : EnumInfo<TIndicadorPagamento>::Names)
    EXPECT_EQ(IndicadorPagamentoToStr(entry.Value), IndicadorPagamentoToStrDireto(entry.Value));
}

// Samples the tables that link enumerators to their names. The "none" values checked here sit at
// 255, away from the other ordinals, so an ordinal cannot be taken as an index without care: 7
// lies below 255 and still names no TModBCST value.
TEST(NameTables, HoldEveryValueOnceInOrder) {
  EXPECT_EQ(EnumToName(TModBCST::mbcstNenhum), "mbcstNenhum");
  EXPECT_EQ(Ordinal(TModBCST::mbcstNenhum), 255);
  EXPECT_EQ(Ordinal(TMotDesICMS::mdiNenhum), 255);
  EXPECT_EQ(Ordinal(TTBand::bandNenhum), 255);
  EXPECT_EQ(EnumToName(static_cast<TModBCST>(7)), "");
  TSchemaNFe schema = TSchemaNFe::schErro;
  EXPECT_TRUE(TryNameToEnum("schAtualizacaoDataPrevisaoEntrega", schema));
  // Pins the position of one schema value. Inserting an enumerator before it shifts the ordinal
  // and fails here.
  EXPECT_EQ(Ordinal(schema), 49);
  // Names match only in their exact case, unlike the texts given to the lookup converters.
  EXPECT_FALSE(TryNameToEnum("schatualizacaodataprevisaoentrega", schema));
  EXPECT_EQ(EnumInfo<TCSTIcms>::TypeName, "TCSTIcms");
}

// Several CSOSN values share one XML group, so the suffix is not always the value's own code. 102,
// 103, 300 and 400 all give "102", and 202 and 203 give "202". 101, 201, 500 and 900 keep their
// own, and the "none" value has no suffix.
TEST(CSOSNIcmsToSufixoGrupo, NamesTheSharedGroup) {
  struct Case {
    TCSOSNIcms value;
    const char *sufixo;
  };
  const Case cases[] = {
      {TCSOSNIcms::csosnNenhum, ""}, {TCSOSNIcms::csosn101, "101"}, {TCSOSNIcms::csosn102, "102"},
      {TCSOSNIcms::csosn103, "102"}, {TCSOSNIcms::csosn201, "201"}, {TCSOSNIcms::csosn202, "202"},
      {TCSOSNIcms::csosn203, "202"}, {TCSOSNIcms::csosn300, "102"}, {TCSOSNIcms::csosn400, "102"},
      {TCSOSNIcms::csosn500, "500"}, {TCSOSNIcms::csosn900, "900"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(EnumToName(c.value));
    EXPECT_EQ(CSOSNIcmsToSufixoGrupo(c.value), c.sufixo);
  }
}

// An unknown number gives an empty text and no exception. The sign counts: -35 is not read as 35,
// the code of SP.
TEST(SiglaUFDoCodigo, AnswersKnownCodesOnly) {
  EXPECT_EQ(SiglaUFDoCodigo(35), "SP");
  EXPECT_EQ(SiglaUFDoCodigo(12), "AC");
  EXPECT_EQ(SiglaUFDoCodigo(17), "TO");
  EXPECT_EQ(SiglaUFDoCodigo(53), "DF");
  EXPECT_EQ(SiglaUFDoCodigo(91), "");
  EXPECT_EQ(SiglaUFDoCodigo(-35), "");
}

// The text is cut at its first "_", gets the prefix "sch" unless it already starts with it, and is
// then looked up without regard to case. "PROCNFE_v4.00.xsd" becomes "PROCNFE", then "schPROCNFE",
// which matches schprocNFe. "schprocNFe" has no "_" and already has the prefix, so it stays as it
// is.
TEST(StrToSchemaDFe, ReadsTheSchemaAttribute) {
  struct Case {
    const char *text;
    TSchemaDFe value;
  };
  const Case cases[] = {
      {"resEvento_v1.01.xsd", TSchemaDFe::schresEvento},
      {"schprocNFe", TSchemaDFe::schprocNFe},
      {"PROCNFE_v4.00.xsd", TSchemaDFe::schprocNFe},
      {"procEventoNFe_v1.00.xsd", TSchemaDFe::schprocEventoNFe},
      {"resNFe_v1.01.xsd_x", TSchemaDFe::schresNFe}, // cut at the first "_"
      {"procCTeSimp_v4.00.xsd", TSchemaDFe::schprocCTeSimp},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(StrToSchemaDFe(c.text), c.value);
  }
  // The general class, not the fiscal one: callers catch it apart.
  const auto raise = [] { StrToSchemaDFe("nota_v1.00.xsd"); };
  EXPECT_EQ(MessageOf<vekt::runtime::Exception>(raise),
            "\"schnota\" não é um valor TSchemaDFe válido.");
  // Written out by hand to check the class as well as the message. The handler for EVektException
  // has to come first: if that class derives from vekt::runtime::Exception, the general handler
  // would take it too and hide the difference. An empty text still gets the prefix, hence "sch" in
  // the message.
  try {
    StrToSchemaDFe("");
    ADD_FAILURE() << "no exception";
  } catch (const EVektException &) {
    ADD_FAILURE() << "raised the fiscal class";
  } catch (const vekt::runtime::Exception &e) {
    EXPECT_STREQ(e.what(), "\"sch\" não é um valor TSchemaDFe válido.");
  }
  // "SCH" is no "sch" prefix: the text is looked up as "schSCHprocNFe".
  EXPECT_EQ(MessageOf<vekt::runtime::Exception>([] { StrToSchemaDFe("SCHprocNFe"); }),
            "\"schSCHprocNFe\" não é um valor TSchemaDFe válido.");
}
