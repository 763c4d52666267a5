/*
 * Checks the reader that cuts groups, fields and attributes out of XML by searching its text.
 * LerArquivo fills Arquivo, and ExtrairGrupo at level N searches level N-1, with Arquivo as level
 * 0, then stores what it finds both in NiveisDeGrupo and in Grupo. LerCampo and LerAtributo look
 * only at Grupo, so the latest extraction decides what they see and outer levels must be extracted
 * before inner ones. Field conversion first passes through a hook shared by the whole process,
 * which a test sets through a scope object. The last test reads back XML produced by the writer.
 */
#include <gtest/gtest.h>

#include "base/leitor.h"

#include "base/exception.h"
#include "base/tests/program_separators.h"
#include "base/tests/xml_check.h"
#include "platform/runtime/datetime.h"
#include "platform/runtime/exception.h"
#include "platform/runtime/string_list.h"
#include "platform/testing/test_support.h"

#include <string>

using namespace vekt::base;
using vekt::runtime::EncodeDate;
using vekt::runtime::EncodeDateTime;
using vekt::runtime::EncodeTime;
using vekt::runtime::TDateTime;
using vekt::runtime::Variant;
using vekt::testing::MessageOf;

namespace {
TLeitor LeitorDe(const std::string &arquivo) {
  TLeitor leitor;
  // EXPECT is used because the ASSERT macros return without a value and cannot stand in a function
  // that returns one. A failed load is therefore recorded and the test goes on.
  EXPECT_TRUE(leitor.LerArquivo(arquivo));
  return leitor;
}

// Sets the field hook for one test and clears it after.
class ConversorScope {
public:
  explicit ConversorScope(TConversorDeCampo conversor) {
    ConversorDeCampo() = std::move(conversor);
  }
  // The hook is set to null, not put back to what it was, so two of these scopes must not be
  // nested.
  ~ConversorScope() { ConversorDeCampo() = nullptr; }
  // A copy would clear the hook in its own destructor while the original scope was still in use.
  ConversorScope(const ConversorScope &) = delete;
  ConversorScope &operator=(const ConversorScope &) = delete;
};
} // namespace

TEST(LerArquivo, JoinsTheLinesWithCrLf) {
  TLeitor leitor = LeitorDe(VEKT_TEST_DATA "/retConsSitNFe.xml");
  EXPECT_TRUE(
      leitor.Arquivo.starts_with("<?xml version='1.0' encoding='UTF-8'?>\r\n<retConsSitNFe"));
  // The last line gets a CrLf as well, so the text ends with a line break after the closing tag.
  EXPECT_TRUE(leitor.Arquivo.ends_with("</retConsSitNFe>\r\n"));
  // A missing file raises instead of returning false, so checking the result of LerArquivo does
  // not cover that case.
  EXPECT_THROW(leitor.LerArquivo(VEKT_TEST_DATA "/nao-existe.xml"), vekt::runtime::EFOpenError);
}

TEST(ExtrairGrupo, FindsEachOccurrenceOfAGroup) {
  TLeitor leitor = LeitorDe(VEKT_TEST_DATA "/retConsReciNFe.xml");
  const std::string reply = leitor.ExtrairGrupo(1, "retConsReciNFe");
  EXPECT_TRUE(reply.starts_with(
      "<retConsReciNFe xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"4.00\">\r\n"));
  EXPECT_TRUE(reply.ends_with("</protNFe>\r\n</retConsReciNFe>"));
  // The returned text and Grupo are the same, so callers may use either one.
  EXPECT_EQ(leitor.Grupo, reply);
  EXPECT_EQ(leitor.LerCampo(tdcInteiro, "cStat").AsInteger(), 104);

  struct Case {
    int ocorrencia;
    const char *chave; // empty: no such occurrence
  };
  const Case cases[] = {
      {1, "35240512345678000190550010000000011000000012"},
      {2, "35240512345678000190550010000000021000000025"},
      {3, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.ocorrencia);
    // The blanks around the tag name are ignored. Occurrences count from 1 within level 1, and
    // each call searches that level from its start, so earlier level 2 results do not shift the
    // count.
    const std::string protocolo = leitor.ExtrairGrupo(2, " protNFe ", "", c.ocorrencia);
    // For the third occurrence Grupo has become empty, so the key reads as empty text rather than
    // as the one left from the second.
    EXPECT_EQ(leitor.LerCampo(tdcTexto, "chNFe").AsString(), c.chave);
    if (*c.chave) {
      EXPECT_TRUE(protocolo.starts_with("<protNFe versao=\"4.00\">"));
      EXPECT_TRUE(protocolo.ends_with("</protNFe>"));
      EXPECT_TRUE(XmlBemFormado(protocolo));
    } else {
      EXPECT_EQ(protocolo, "");
      EXPECT_EQ(leitor.Grupo, "");
    }
  }
  // Each level reads the one above it, which kept the reply.
  EXPECT_EQ(leitor.NiveisDeGrupo[1], reply);
  EXPECT_EQ(leitor.NiveisDeGrupo[0], leitor.Arquivo);
}

TEST(ExtrairGrupo, DescendsLevelByLevel) {
  TLeitor leitor = LeitorDe(VEKT_TEST_DATA "/retConsSitNFe.xml");
  leitor.ExtrairGrupo(1, "retConsSitNFe");
  leitor.ExtrairGrupo(2, "procEventoNFe");
  leitor.ExtrairGrupo(3, "retEvento");
  leitor.ExtrairGrupo(4, "infEvento");
  EXPECT_EQ(leitor.LerCampo(tdcInteiro, "cStat").AsInteger(), 135);
  // Level 2 is still stored, so level 3 can be replaced without extracting it again. Level 4 must
  // then be repeated, because its old text came from retEvento; both parents hold an infEvento,
  // and level 3 decides which one is found.
  leitor.ExtrairGrupo(3, "evento");
  leitor.ExtrairGrupo(4, "infEvento");
  EXPECT_EQ(leitor.LerAtributo("Id"), "ID1101114324051234567800019055001000000001100000001201");
  EXPECT_EQ(leitor.LerCampo(tdcTexto, "xJust").AsString(), "Erro na digitação do pedido");
  EXPECT_EQ(leitor.LerCampo(tdcTexto, "nProt").AsString(), "143240001234567");
  // Level 2 still holds procEventoNFe: a field outside it is not there.
  leitor.Grupo = leitor.NiveisDeGrupo[2];
  EXPECT_EQ(leitor.LerCampo(tdcInteiro, "tpAmb").AsInteger(), 0);
}

TEST(ExtrairGrupo, MatchesTagsExactly) {
  struct Case {
    const char *name, *arquivo, *tag, *tagFim;
    const char *expected;
  };
  // Group names are matched with their case, unlike field names in LerCampo. A name must end where
  // the tag's name ends, so NFe does not match <NFeX>, and a group whose closing tag is absent
  // counts as not found.
  const Case cases[] = {
      {"case matters", "<NFe><a>1</a></NFe>", "nfe", "", ""},
      {"plain start tag", "x<NFe><a>1</a></NFe>y", "NFe", "", "<NFe><a>1</a></NFe>"},
      {"start tag with attributes", "<NFe xmlns=\"n\"><a/></NFe>", "NFe", "",
       "<NFe xmlns=\"n\"><a/></NFe>"},
      {"a longer name is another tag", "<NFeX><a/></NFeX>", "NFe", "", ""},
      {"own closing tag", "<a><b>1</b></c>", "a", "c", "<a><b>1</b></c>"},
      {"trailing blanks dropped", "<a> 1 </a>", "a", "", "<a> 1 </a>"},
      {"missing closing tag", "<retorno><cStat>104</cStat>", "retorno", "", ""},
      {"missing closing tag, attributes", "<retorno versao=\"4.00\"><cStat>1</cStat>", "retorno",
       "", ""},
      {"missing group", "<a>1</a>", "b", "", ""},
      {"empty text", "", "a", "", ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TLeitor leitor;
    leitor.Arquivo = c.arquivo;
    // The level and Grupo are filled beforehand to show what a failed search leaves behind.
    leitor.NiveisDeGrupo.Put(1, "antes");
    leitor.Grupo = "antes";
    const std::string grupo = leitor.ExtrairGrupo(1, c.tag, c.tagFim, 1);
    EXPECT_EQ(grupo, c.expected);
    EXPECT_EQ(leitor.Grupo, c.expected);
    // A failed search empties Grupo but keeps the stored level. A later call one level deeper
    // would therefore search the old text, so callers have to check the result before descending.
    EXPECT_EQ(leitor.NiveisDeGrupo[1], *c.expected ? c.expected : "antes");
  }
}

TEST(ExtrairGrupo, UnclosedGroupEndsTheOccurrences) {
  TLeitor leitor;
  // The third p opens but has no closing tag after it. The second is still found, and asking for
  // the third or a fourth gives empty text.
  leitor.Arquivo = "<r><p><n>1</n></p><p><n>2</n></p><p><n>3</n></r>";
  EXPECT_EQ(leitor.ExtrairGrupo(1, "p", "", 2), "<p><n>2</n></p>");
  EXPECT_EQ(leitor.ExtrairGrupo(1, "p", "", 3), "");
  EXPECT_EQ(leitor.ExtrairGrupo(1, "p", "", 4), "");
}

TEST(ExtrairGrupo, LevelOutsideTheListRaises) {
  TLeitor leitor;
  leitor.Arquivo = "<a><b>1</b></a>";
  // Level 10 is the deepest one accepted. It finds nothing here because the level above it was not
  // filled, although the group exists in Arquivo.
  leitor.ExtrairGrupo(10, "a");
  EXPECT_EQ(leitor.Grupo, ""); // level 9 is empty
  for (int nivel : {11, 0, -1}) {
    SCOPED_TRACE(nivel);
    // Reset in each round to show that an invalid level raises before Grupo is touched.
    leitor.Grupo = "antes";
    EXPECT_THROW(leitor.ExtrairGrupo(nivel, "a"), vekt::runtime::EStringListError);
    EXPECT_EQ(leitor.Grupo, "antes");
  }
  EXPECT_EQ(MessageOf<vekt::runtime::EStringListError>([&] { leitor.ExtrairGrupo(11, "a"); }),
            "List index out of bounds (11)");
}

TEST(LerCampo, FindsFieldsInAnyCase) {
  TLeitor leitor;
  leitor.Grupo = "<infProt Id=\"ID1\">\r\n  <cStat>  100 </cStat>\r\n"
                 "  <xMotivo lang=\"pt\">Autorizado &amp; ok</xMotivo>\r\n"
                 "  <nProt/>\r\n  <Obs>1 &lt; 2</Obs><vazio></vazio><neg>-104</neg>\r\n</infProt>";
  struct Case {
    const char *name;
    TTipoDeCampo tipo;
    const char *tag, *limite;
    Variant expected;
  };
  // Integer kinds keep only digits, so -104 reads as 104. Entities are decoded for tdcTexto but
  // left alone for tdcNumerico: "1 &lt; 2" stays as written. A limit hides fields that stand after
  // it, so Obs is not found with cStat as its limit, while a limit that is absent from the group
  // restricts nothing.
  const Case cases[] = {
      {"upper-cased name", tdcInteiro, "CSTAT", "", 100},
      {"trimmed text", tdcTexto, " cstat ", "", "100"},
      {"start tag with attributes", tdcTexto, "xMotivo", "", "Autorizado & ok"},
      {"digits as written", tdcNumerico, "Obs", "", "1 &lt; 2"},
      {"entities decoded", tdcTexto, "obs", "", "1 < 2"},
      {"self-closing element", tdcTexto, "nProt", "", ""},
      {"empty element", tdcInteiro, "vazio", "", 0},
      {"sign dropped", tdcInteiro, "neg", "", 104},
      {"64-bit", tdcInteiro64, "neg", "", int64_t{104}},
      {"absent integer", tdcInteiro, "cMsg", "", 0},
      {"absent text", tdcTexto, "xMsg", "", ""},
      {"before its limit", tdcInteiro, "cStat", "Obs", 100},
      {"after its limit", tdcTexto, "Obs", "cStat", ""},
      {"absent limit", tdcInteiro, "cStat", "xyz", 100},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(leitor.LerCampo(c.tipo, c.tag, c.limite), c.expected);
  }
}

TEST(LerCampo, ReadsDatesAndTimes) {
  // Date-times are counted in days with the time as a fraction, which is why the case without
  // seconds subtracts 30.0 / 86400.
  const double instante = EncodeDateTime(2024, 5, 6, 10, 20, 30, 0).Value();
  struct Case {
    const char *name;
    TTipoDeCampo tipo;
    const char *conteudo;
    Variant expected;
  };
  // The offset after an ISO time is ignored: 10:20:30-03:00 reads as 10:20:30 unshifted. In the
  // day-first form the time may follow a blank, a T or nothing at all. Empty content gives zero
  // instead of an error.
  const Case cases[] = {
      {"ISO with offset", tdcDataHora, "2024-05-06T10:20:30-03:00", instante},
      {"day first, blank", tdcDataHora, "06/05/2024 10:20:30", instante},
      {"day first, T", tdcDataHora, "06/05/2024T10:20:30", instante},
      {"day first, hour at once", tdcDataHora, "06/05/202410:20:30", instante},
      {"no seconds", tdcDataHora, "2024-05-06T10:20", instante - 30.0 / 86400},
      {"empty date-time", tdcDataHora, "", 0.0},
      {"date", tdcData, "2024-05-06", EncodeDate(2024, 5, 6)},
      {"empty date", tdcData, "", TDateTime()},
      {"time", tdcHora, "10:20:30", EncodeTime(10, 20, 30, 0)},
      {"compact date", tdcDataCompacta, "20240506", EncodeDate(2024, 5, 6)},
      {"compact time", tdcHoraCompacta, "102030", EncodeTime(10, 20, 30, 0)},
      {"Brazilian date", tdcDataBR, "06/05/2024", EncodeDate(2024, 5, 6)},
      {"compact Brazilian date", tdcDataBRCompacta, "06052024", EncodeDate(2024, 5, 6)},
      {"compact date-time", tdcDataHoraCompacta, "20240506102030", instante},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TLeitor leitor;
    leitor.Grupo = std::string("<d>") + c.conteudo + "</d>";
    const Variant lido = leitor.LerCampo(c.tipo, "d");
    // The type is compared as well as the value, since a date-time is expected as a plain double
    // and a date as a TDateTime.
    EXPECT_EQ(lido.VarType(), c.expected.VarType());
    // The tolerance of 1e-9 days is about 0.09 milliseconds, far finer than the one-second
    // resolution of the texts.
    EXPECT_NEAR(lido.AsDouble(), c.expected.AsDouble(), 1e-9);
  }
}

TEST(LerCampo, DigitsThatAreNoDateRaise) {
  struct Case {
    TTipoDeCampo tipo;
    const char *conteudo;
  };
  // Content that is present must be complete and real: 2024-02-30 has the right shape but is no
  // calendar day, and a date-time kind given only a date raises, although empty content would read
  // as zero.
  const Case cases[] = {
      {tdcData, "2024-xx-06"},
      {tdcData, "2024-02-30"},
      {tdcDataHora, "2024-05-06"},
      {tdcDataHora, "06/05/2024 25:00:00"},
      {tdcHora, "1020"},
      {tdcDataCompacta, "2024"},
      {tdcDataHoraCompacta, "20240506"},
      {tdcDataBRCompacta, "06.05.2024"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.conteudo);
    TLeitor leitor;
    leitor.Grupo = std::string("<d>") + c.conteudo + "</d>";
    EXPECT_THROW(leitor.LerCampo(c.tipo, "d"), vekt::runtime::EConvertError);
  }
}

TEST(LerCampo, ReadsDecimalsWithOrWithoutImpliedPlaces) {
  ProgramSeparators separators;
  struct Case {
    const char *name;
    bool intString;
    TTipoDeCampo tipo;
    const char *conteudo;
    double expected;
  };
  // With FloatIsIntString the text is pure digits and the kind supplies the places: 12345 as
  // tdcDecimal2 is 12345 / 100 = 123.45. Without it the separator in the text counts, so
  // tdcDecimal3 reads "1,5" as 1.5, and unreadable text gives 0.
  const Case cases[] = {
      {"implied places", true, tdcDecimal2, "12345", 123.45},
      {"ten implied places", true, tdcDecimal10, "12345", 0.0000012345},
      {"written places", false, tdcDecimal2, "123.45", 123.45},
      {"decimal comma", false, tdcDecimal3, "1,5", 1.5},
      {"not a number", false, tdcDecimal2, "abc", 0},
      {"empty", false, tdcDecimal4, "", 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TLeitor leitor;
    leitor.FloatIsIntString = c.intString;
    leitor.Grupo = std::string("<v>") + c.conteudo + "</v>";
    EXPECT_DOUBLE_EQ(leitor.LerCampo(c.tipo, "v").AsDouble(), c.expected);
  }
}

TEST(LerCampo, EachDecimalKindImpliesItsOwnPlaces) {
  struct Case {
    TTipoDeCampo tipo;
    double expected; // of the digits 12345678901
  };
  // Each kind divides the same digits by its own power of ten: tdcDecimal8 gives 12345678901 /
  // 100000000 = 123.45678901. The digits are long enough for a wrong number of places to show.
  const Case cases[] = {
      {tdcDecimal1, 1234567890.1}, {tdcDecimal2, 123456789.01}, {tdcDecimal3, 12345678.901},
      {tdcDecimal4, 1234567.8901}, {tdcDecimal5, 123456.78901}, {tdcDecimal6, 12345.678901},
      {tdcDecimal7, 1234.5678901}, {tdcDecimal8, 123.45678901}, {tdcDecimal10, 1.2345678901},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(static_cast<int>(c.tipo));
    TLeitor leitor;
    leitor.FloatIsIntString = true;
    leitor.Grupo = "<v>12345678901</v>";
    EXPECT_DOUBLE_EQ(leitor.LerCampo(c.tipo, "v").AsDouble(), c.expected);
  }
}

TEST(LerCampo, KindsItDoesNotReadRaise) {
  TLeitor leitor;
  leitor.Grupo = "<x>true</x>";
  // The kinds are cast from plain numbers so that values not named in these tests are tried too.
  // The message quotes the tag in upper case, whatever case the caller used.
  for (int tipo : {20, 21, 22, 23, 24, 26, 255}) {
    SCOPED_TRACE(tipo);
    EXPECT_EQ(MessageOf<EVektException>([&] { leitor.LerCampo(TTipoDeCampo(tipo), "x"); }),
              "Tag <X> com conteúdo inválido. true");
  }
}

TEST(LerCampo, WhatEachKindMakesOfContentItCannotRead) {
  ProgramSeparators separators;
  // The three outcomes a caller has to expect: a value, an EConvertError from the conversion, or
  // an EVektException from the reader for a kind it does not handle.
  enum Desfecho { Valor, ErroDeConversao, ErroDoLeitor };
  struct Case {
    const char *name;
    TTipoDeCampo tipo;
    bool intString;
    const char *conteudo;
    Desfecho desfecho;
    Variant expected; // for Valor
  };
  // Integers gather the digits wherever they stand, so "1,5" becomes 15 and "x9y8" becomes 98. The
  // same letters under tdcDecimal2 give 0.0 with written places but raise with implied ones.
  const Case cases[] = {
      {"text as it is", tdcTexto, false, "abc &amp; 1,5", Valor, "abc & 1,5"},
      {"numeric as written", tdcNumerico, false, "abc", Valor, "abc"},
      {"integer of letters", tdcInteiro, false, "abc", Valor, 0},
      {"integer of a decimal", tdcInteiro, false, "1,5", Valor, 15},
      {"64-bit of mixed text", tdcInteiro64, false, "x9y8", Valor, int64_t{98}},
      {"decimal of letters", tdcDecimal2, false, "abc", Valor, 0.0},
      {"implied places of letters", tdcDecimal2, true, "abc", ErroDeConversao, {}},
      {"implied places of a decimal", tdcDecimal4, true, "1,5", ErroDeConversao, {}},
      {"date of letters", tdcData, false, "abcd-ef-gh", ErroDeConversao, {}},
      {"time of letters", tdcHora, false, "ab:cd:ef", ErroDeConversao, {}},
      {"date-time of letters", tdcDataHora, false, "abc", ErroDeConversao, {}},
      {"Brazilian date of letters", tdcDataBR, false, "ab/cd/efgh", ErroDeConversao, {}},
      {"boolean", tdcBooleano, false, "true", ErroDoLeitor, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TLeitor leitor;
    leitor.FloatIsIntString = c.intString;
    leitor.Grupo = std::string("<v>") + c.conteudo + "</v>";
    switch (c.desfecho) {
    case Valor:
      EXPECT_EQ(leitor.LerCampo(c.tipo, "v"), c.expected);
      break;
    case ErroDeConversao:
      EXPECT_THROW(leitor.LerCampo(c.tipo, "v"), vekt::runtime::EConvertError);
      break;
    case ErroDoLeitor:
      EXPECT_EQ(MessageOf<EVektException>([&] { leitor.LerCampo(c.tipo, "v"); }),
                std::string("Tag <V> com conteúdo inválido. ") + c.conteudo);
      break;
    }
  }
}

TEST(LerCampo, OffersEveryFieldToTheHookFirst) {
  // Declared before the scope so that it outlives the hook, which holds a reference to it.
  std::string vistos;
  // The hook receives the tag in upper case and the content already trimmed. Returning true makes
  // resultado the answer; returning false leaves the field to the normal conversion.
  ConversorScope scope([&vistos](TTipoDeCampo tipo, const std::string &tag,
                                 const std::string &conteudo, Variant &resultado) {
    vistos += std::to_string(tipo) + ":" + tag + "=" + conteudo + ";";
    if (tag != "TPEVENTO")
      return false;
    resultado = "evento " + conteudo;
    return true;
  });
  TLeitor leitor;
  leitor.Grupo = "<e><tpEvento> 110111 </tpEvento><x>true</x><n>7</n></e>";
  // The hook's value wins even over the requested kind: an integer was asked for and a text comes
  // back.
  EXPECT_EQ(leitor.LerCampo(tdcInteiro, "tpEvento"), Variant("evento 110111"));
  EXPECT_EQ(leitor.LerCampo(tdcInteiro, "n"), Variant(7));
  EXPECT_THROW(leitor.LerCampo(tdcBooleano, "x"), EVektException);
  // The boolean appears here although its read raised, which shows that the hook is asked before
  // the kind is rejected.
  EXPECT_EQ(vistos, "1:TPEVENTO=110111;1:N=7;24:X=true;");
}

TEST(LerAtributo, ReadsQuotedValues) {
  struct Case {
    const char *name, *grupo, *atributo, *tag, *expected;
  };
  // The quote that opens a value must also close it, so "it's" keeps its apostrophe, and a value
  // without quotes reads as empty. When a tag is given the search starts at it, giving 2.00
  // instead of 1.00; a tag that is not there is ignored and the whole group is searched.
  const Case cases[] = {
      {"single quotes", "<retConsStatServ versao='4.00' xmlns='n'>", "versao", "", "4.00"},
      {"double quotes", "<protNFe versao=\"4.00\">", " versao ", "", "4.00"},
      {"missing", "<protNFe versao=\"4.00\">", "Id", "", ""},
      {"empty name", "<protNFe versao=\"4.00\">", " ", "", ""},
      {"blank before the equals sign", "<a Id = \"x1\">", "Id", "", "x1"},
      {"name given with its equals sign", "<a Id=\"x1\">", "Id=", "", "x1"},
      {"after its tag", "<a versao=\"1.00\"><b versao=\"2.00\"/></a>", "versao", "<b", "2.00"},
      {"tag absent", "<a versao=\"1.00\"/>", "versao", "<b", "1.00"},
      {"single quote first", "<a x='1' y=\"2\">", "x", "", "1"},
      {"double quote first", "<a x=\"it's\">", "x", "", "it's"},
      {"no quotes", "<a x=1>", "x", "", ""},
      {"empty value", "<a x=\"\">", "x", "", ""},
      {"entities decoded", "<a x=\"a &amp; b\">", "x", "", "a & b"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TLeitor leitor;
    leitor.Grupo = c.grupo;
    EXPECT_EQ(leitor.LerAtributo(c.atributo, c.tag), c.expected);
  }
}

TEST(UltimaPosicao, FindsTheLastOccurrence) {
  EXPECT_EQ(TLeitor::UltimaPosicao(">", "<a><b>"), 6);
  // Positions count from 1, with 0 for not found, and matches may overlap: the last "aa" in "aaaa"
  // starts at 3.
  EXPECT_EQ(TLeitor::UltimaPosicao("aa", "aaaa"), 3);
  EXPECT_EQ(TLeitor::UltimaPosicao("x", "abc"), 0);
  EXPECT_EQ(TLeitor::UltimaPosicao("", "abc"), 0);
  EXPECT_EQ(TLeitor::PosicaoDesde("a", "abca", 2), 4);
  // A start beyond the end of the text is allowed and finds nothing.
  EXPECT_EQ(TLeitor::PosicaoDesde("a", "abca", 5), 0);
}

TEST(TLeitor, ReadsBackWhatTheWriterWrote) {
  ProgramSeparators separators;
  const TDateTime recebido = EncodeDateTime(2024, 5, 6, 10, 20, 30, 0);
  TGerador gerador;
  // The attributes travel inside the group name when opening, while closing takes the bare name
  // after a slash. Groups have to be closed in reverse order for the XML to be well formed.
  gerador.GravarGrupo("protNFe versao=\"4.00\"");
  gerador.GravarGrupo("infProt Id=\"ID135240001234567\"");
  gerador.GravarCampo(tdcInteiro, "PR03", "tpAmb", 1, 1, 1, 2);
  gerador.GravarCampo(tdcDataHora, "PR07", "dhRecbto", 19, 19, 1, recebido);
  gerador.GravarCampo(tdcDecimal2, "PR08", "vNF", 1, 15, 1, 1234.5);
  gerador.GravarCampo(tdcTexto, "PR09", "xMotivo", 1, 255, 1, "Peças & acessórios");
  // Written but not read back below, because the reader raises for boolean fields.
  gerador.GravarCampo(tdcBooleano, "PR10", "ok", 0, 5, 1, true);
  gerador.GravarGrupo("/infProt");
  gerador.GravarGrupo("/protNFe");
  // Stops before reading if the writer raised alerts, so that a writing problem is not reported as
  // a reading one.
  ASSERT_EQ(gerador.ListaDeAlertas.Count(), 0);
  ASSERT_TRUE(XmlBemFormado(gerador.ArquivoFormatoXML));

  TLeitor leitor;
  leitor.Arquivo = gerador.ArquivoFormatoXML;
  ASSERT_NE(leitor.ExtrairGrupo(1, "protNFe"), "");
  EXPECT_EQ(leitor.LerAtributo("versao"), "4.00");
  leitor.ExtrairGrupo(2, "infProt");
  EXPECT_EQ(leitor.LerAtributo("Id"), "ID135240001234567");
  EXPECT_EQ(leitor.LerCampo(tdcInteiro, "tpAmb").AsInteger(), 2);
  EXPECT_NEAR(leitor.LerCampo(tdcDataHora, "dhRecbto").AsDouble(), recebido.Value(), 1e-9);
  EXPECT_DOUBLE_EQ(leitor.LerCampo(tdcDecimal2, "vNF").AsDouble(), 1234.5);
  // The round trip loses accents on the writer's side, since the reader returns accented text
  // intact when a file contains it. The ampersand survives.
  EXPECT_EQ(leitor.LerCampo(tdcTexto, "xMotivo").AsString(), "Pecas & acessorios");
}
