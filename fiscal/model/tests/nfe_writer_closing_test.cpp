// The transport and closing groups and the protocol, written one at a time.

#include <gtest/gtest.h>

#include "fiscal/model/nfe_writer.h"

#include "fiscal/model/tests/nfe_writer_fixture.h"
#include "platform/runtime/datetime.h"

#include <algorithm>
#include <string>
#include <vector>

namespace vekt::fiscal::model {
namespace {
namespace VEKT_UNITY_ID {
using namespace testing;
using runtime::Currency;
using Lines = std::vector<std::string>;

/// Reaches the group writers of the invoice writer.
class Escritor : public TNFeXmlWriter {
public:
  using TNFeXmlWriter::GerarCana;
  using TNFeXmlWriter::GerarExporta;
  using TNFeXmlWriter::GerarInfAdic;
  using TNFeXmlWriter::GerarInfIntermed;
  using TNFeXmlWriter::GerarInfRespTec;
  using TNFeXmlWriter::GerarProtNFe;
  using TNFeXmlWriter::GerarTransp;
  using TNFeXmlWriter::TNFeXmlWriter;
};

// Gives "(nada)" for a null node, so a group the writer left out fits in the same comparison as
// one it wrote.
std::string Texto(const TVektXmlNodePtr &node) {
  return node ? node->OuterXml() : "(nada)";
}

// The rows start from an otherwise empty layout-4.00 invoice, fill what their name says and
// compare both the XML and the alerts, so a stray alert fails a row just as a wrong element does.
TEST(GerarTransp, WritesTheFreightModeAloneAndEachGroupOnlyWhenFilled) {
  struct Case {
    const char *name;
    // A plain function pointer, so the lambdas in the table cannot capture and work on the invoice
    // they are given.
    void (*preencher)(TNFe &);
    std::string esperado;
    // The alert lines in the order they are raised; an empty list means that the row must raise
    // none.
    Lines alertas;
  };
  const Case cases[] = {
      {"nothing but the freight mode",
       [](TNFe &) {},
       "<transp><modFrete>0</modFrete></transp>",
       {}},
      {"a carrier of blanks only",
       [](TNFe &nfe) { nfe.transp.transporta.UF = "  "; },
       "<transp><modFrete>0</modFrete></transp>",
       {}},
      {"an exempt carrier, never validated",
       [](TNFe &nfe) {
         TTransporta &t = nfe.transp.transporta;
         // The punctuation goes: 11.222.333/0001-81 is written as 11222333000181.
         t.CNPJCPF = "11.222.333/0001-81";
         t.xNome = "TRANSPORTES";
         // Written as the word itself, and accepted although the loop below turns the validation
         // of registrations on.
         t.IE = "ISENTO";
         t.UF = "SP";
       },
       "<transp><modFrete>0</modFrete><transporta><CNPJ>11222333000181</CNPJ><xNome>TRANSPORTES"
       "</xNome><IE>ISENTO</IE><UF>SP</UF></transporta></transp>",
       {}},
      {"a state that does not exist",
       [](TNFe &nfe) {
         nfe.transp.transporta.xNome = "T";
         // An invalid state raises an alert but is still written: the writer reports and does not
         // drop the value.
         nfe.transp.transporta.UF = "XX";
       },
       "<transp><modFrete>0</modFrete><transporta><xNome>T</xNome><UF>XX</UF></transporta>"
       "</transp>",
       {"TAG:%TAGNIVEL% ID:X10/UF(Sigla da UF) - Conteúdo inválido."}},
      {"withheld ICMS with the municipality only: zeros and an empty CFOP",
       [](TNFe &nfe) { nfe.transp.retTransp.cMunFG = 9999999; },
       "<transp><modFrete>0</modFrete><retTransp><vServ>0.00</vServ><vBCRet>0.00</vBCRet>"
       "<pICMSRet>0.00</pICMSRet><vICMSRet>0.00</vICMSRet><CFOP/><cMunFG>9999999</cMunFG>"
       "</retTransp></transp>",
       {"TAG:%TAGNIVEL% ID:X16/CFOP(CFOP) - Conteúdo inválido.",
        "TAG:%TAGNIVEL% ID:X16/CFOP(CFOP) - Nenhum valor informado."}},
      {"vehicle, wagon, ferry, volumes and seals",
       [](TNFe &nfe) {
         TTransp &t = nfe.transp;
         t.modFrete = TModFrete::frete1;
         t.veicTransp.placa = "ABC1D23";
         // ZZ is refused for the vehicle as XX is for the carrier; the ID in the alert, X20
         // against X10, tells which of the two was meant.
         t.veicTransp.UF = "ZZ";
         t.vagao = "V1";
         t.balsa = "B1";
         TVolCollectionItem &vol = t.vol.New();
         vol.qVol = 2;
         vol.esp = "CAIXA";
         // Weights take three decimals, so 1.5 becomes 1.500.
         vol.pesoL = Currency(1.5);
         // Each seal gets a lacres element of its own inside the volume, in the order of the list.
         vol.lacres.New().nLacre = "L1";
         vol.lacres.New().nLacre = "L2";
       },
       "<transp><modFrete>1</modFrete><veicTransp><placa>ABC1D23</placa><UF>ZZ</UF>"
       "</veicTransp><vagao>V1</vagao><balsa>B1</balsa><vol><qVol>2</qVol><esp>CAIXA</esp>"
       "<pesoL>1.500</pesoL><lacres><nLacre>L1</nLacre></lacres><lacres><nLacre>L2</nLacre>"
       "</lacres></vol></transp>",
       {"TAG:%TAGNIVEL% ID:X20/UF(Sigla da UF) - Conteúdo inválido."}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TNFe nfe;
    nfe.infNFe.versao = 4.0;
    c.preencher(nfe);
    Escritor writer(nfe);
    // On for all the rows, so that the exempt carrier passes because of its value and not because
    // the check was off.
    writer.Opcoes().ValidarInscricoes = true;
    // The alerts are raised while the group is written, so this call has to come before they are
    // read.
    EXPECT_EQ(Texto(writer.GerarTransp()), c.esperado);
    EXPECT_EQ(Alertas(writer), c.alertas);
  }
}

// Runs two registrations with the option off and on. Of the four combinations only one raises an
// alert: the wrong number while validating.
TEST(GerarTransp, WritesTheCarriersRegistrationAsDigitsAndChecksItOnlyWhenAsked) {
  struct Case {
    const char *ie;
    const char *escrita;
    bool valida;
  };
  // The two numbers differ in their last digit, 4 against 5, which is enough to make the second
  // one invalid. Both lose their dots when written.
  const Case cases[] = {{"110.042.490.114", "110042490114", true},
                        {"110.042.490.115", "110042490115", false}};
  for (const Case &c : cases) {
    for (bool validar : {false, true}) {
      SCOPED_TRACE(std::string(c.ie) + (validar ? " validating" : " not validating"));
      TNFe nfe;
      nfe.infNFe.versao = 4.0;
      nfe.transp.transporta.xNome = "T";
      nfe.transp.transporta.IE = c.ie;
      nfe.transp.transporta.UF = "SP";
      Escritor writer(nfe);
      writer.Opcoes().ValidarInscricoes = validar;
      const std::string xml = Texto(writer.GerarTransp());
      // Holds in the four runs: turning the check on changes the alerts and not what is written,
      // so the wrong number appears as digits too.
      EXPECT_NE(xml.find(std::string("<IE>") + c.escrita + "</IE>"), std::string::npos) << xml;
      EXPECT_EQ(Alertas(writer),
                validar && !c.valida
                    ? Lines{"TAG:%TAGNIVEL% ID:X07/IE(Inscrição Estadual) - Conteúdo inválido."}
                    : Lines{});
    }
  }
}

TEST(GerarTransp, NamesTheTrailerLimitBeforeWritingEveryTrailer) {
  TNFe nfe;
  nfe.infNFe.versao = 4.0;
  // Six trailers, one more than the limit of five that the alert names.
  for (int i = 0; i < 6; ++i)
    nfe.transp.reboque.New().placa = "ABC1234";
  // Only the last trailer gets a bad state, so its alert can be placed against the one for the
  // limit.
  nfe.transp.reboque.Items(5).UF = "XX";
  Escritor writer(nfe);
  TVektXmlNodePtr transp = writer.GerarTransp();
  // The limit is reported and not enforced: the six trailers follow modFrete, none cut off.
  EXPECT_EQ(NomesDosFilhos(*transp),
            (Lines{"modFrete", "reboque", "reboque", "reboque", "reboque", "reboque", "reboque"}));
  // Child 0 is modFrete, so child 6 is the sixth trailer, the one with the bad state.
  EXPECT_EQ(transp->Children()[6].OuterXml(),
            "<reboque><placa>ABC1234</placa><UF>XX</UF></reboque>");
  // The limit comes before the alerts of the trailers themselves.
  EXPECT_EQ(Alertas(writer), (Lines{"TAG:%TAGNIVEL% ID:X22/reboque(Reboque) - Número de "
                                    "ocorrências maior que o máximo permitido - Máximo 5.",
                                    "TAG:%TAGNIVEL% ID:X24/UF(Sigla da UF) - Conteúdo inválido."}));
}

TEST(GerarInfAdic, KeepsTheFieldNameAsGivenAndChecksItTrimmed) {
  TNFe nfe;
  nfe.infNFe.versao = 4.0;
  nfe.infAdic.infCpl = "PEDIDO 12";
  TobsContCollectionItem &longo = nfe.infAdic.obsCont.New();
  longo.xCampo = "123456789012345678901"; // 21 characters
  longo.xTexto = "A";
  // No name is set here. The attribute is still written, as xCampo="", and the alert says that no
  // value was informed.
  TobsContCollectionItem &vazio = nfe.infAdic.obsCont.New();
  vazio.xTexto = "B";
  TobsFiscoCollectionItem &fisco = nfe.infAdic.obsFisco.New();
  // The spaces around the name reach the attribute unchanged, and the list below holds no alert
  // for this entry.
  fisco.xCampo = " Campo ";
  fisco.xTexto = "C";
  TprocRefCollectionItem &proc = nfe.infAdic.procRef.New();
  proc.nProc = "P1";
  proc.indProc = TIndProc::ipr1;
  Escritor writer(nfe);
  EXPECT_EQ(Texto(writer.GerarInfAdic()),
            "<infAdic><infCpl>PEDIDO 12</infCpl><obsCont xCampo=\"123456789012345678901\">"
            "<xTexto>A</xTexto></obsCont><obsCont xCampo=\"\"><xTexto>B</xTexto></obsCont>"
            "<obsFisco xCampo=\" Campo \"><xTexto>C</xTexto></obsFisco><procRef><nProc>P1"
            "</nProc><indProc>1</indProc></procRef></infAdic>");
  // The IDs carry the letter O.
  EXPECT_EQ(Alertas(writer),
            (Lines{"TAG:%TAGNIVEL% ID:ZO5/xCampo(Identificação do Campo) - Tamanho maior que o "
                   "máximo permitido.",
                   "TAG:%TAGNIVEL% ID:ZO5/xCampo(Identificação do Campo) - Nenhum valor "
                   "informado."}));
}

// Overfills the three lists by one entry and spoils the last entry of each, so the order of the
// alerts shows whether a limit is tested before or after the entries are written.
TEST(GerarInfAdic, TestsEachListsLimitWhereItsLayoutDoes) {
  TNFe nfe;
  nfe.infNFe.versao = 4.0;
  for (int i = 0; i < 11; ++i) {
    // Assigns through the reference that New returns, so the new item is filled in place inside
    // the list.
    nfe.infAdic.obsCont.New() = {{"C", "T"}};
    nfe.infAdic.obsFisco.New() = {{"F", "T"}};
  }
  // One more than the 100 that the alert for procRef names; the two lists above hold 11 against a
  // limit of 10.
  for (int i = 0; i < 101; ++i)
    nfe.infAdic.procRef.New().nProc = "P";
  // The last entry of each list brings an alert of its own, to show where
  // each limit is tested.
  nfe.infAdic.obsCont.Items(10).xCampo.clear();
  nfe.infAdic.obsFisco.Items(10).xCampo.clear();
  nfe.infAdic.procRef.Items(100).nProc.clear();
  Escritor writer(nfe);
  TVektXmlNodePtr infAdic = writer.GerarInfAdic();
  // 123 children: the entries beyond the limits are written as well, and infCpl, left empty here,
  // adds no element.
  EXPECT_EQ(infAdic->Children().Count(), 11 + 11 + 101);
  const std::string limite = " - Número de ocorrências maior que o máximo permitido - Máximo ";
  const std::string vazio = " - Nenhum valor informado.";
  // For obsCont and obsFisco the limit comes before the alert of the bad entry; for procRef it
  // comes after it. Moving the test of a limit to the other side of its loop would swap two lines
  // here and fail.
  EXPECT_EQ(
      Alertas(writer),
      (Lines{
          "TAG:%TAGNIVEL% ID:Z04/obsCont(Observações de interesse do Contribuite)" + limite + "10.",
          "TAG:%TAGNIVEL% ID:ZO5/xCampo(Identificação do Campo)" + vazio,
          "TAG:%TAGNIVEL% ID:Z07/obsFisco(Observações de interesse do Fisco)" + limite + "10.",
          "TAG:%TAGNIVEL% ID:ZO8/xCampo(Identificação do Campo)" + vazio,
          "TAG:%TAGNIVEL% ID:Z11/nProc(Identificador do processo ou ato concessório)" + vazio,
          "TAG:%TAGNIVEL% ID:Z10/procRef(Observações de interesse do Fisco)" + limite + "100."}));
}

TEST(GerarCana, NamesTheDailyLimitFrom32Days) {
  // The two sides of the limit: 31 days pass in silence, 32 raise the alert.
  for (int dias : {31, 32}) {
    SCOPED_TRACE(dias);
    TNFe nfe;
    nfe.infNFe.versao = 4.0;
    // Fills the element that comes before the days, which makes the first day child 1 below.
    nfe.cana.safra = "2024/2025";
    for (int i = 1; i <= dias; ++i) {
      TForDiaCollectionItem &dia = nfe.cana.forDia.New();
      dia.dia = i;
      // The quantity repeats the day number, so day 1 is expected as 1 with ten decimals.
      dia.qtde = Currency(i);
    }
    Escritor writer(nfe);
    TVektXmlNodePtr cana = writer.GerarCana();
    EXPECT_EQ(cana->Children()[1].OuterXml(),
              "<forDia dia=\"1\"><qtde>1.0000000000</qtde></forDia>");
    EXPECT_EQ(Alertas(writer),
              dias == 31 ? Lines{}
                         : Lines{"TAG:%TAGNIVEL% ID:ZC04/forDia(Grupo de Fornecimento diário de "
                                 "cana) - Número de ocorrências maior que o máximo permitido - "
                                 "Máximo 31."});
  }
}

// Leaves safra and several totals unset to show what is dropped and what is written as zero: safra
// has no element, while the quantity totals and the money totals appear with ten and two decimals.
TEST(GerarCana, WritesTheMonthsTotalsAndDeductionsInTheirPlaces) {
  TNFe nfe;
  nfe.infNFe.versao = 4.0;
  Tcana &cana = nfe.cana;
  cana.ref = "05/2024";
  cana.qTotMes = 10;
  TDeducCollectionItem &deduc = cana.deduc.New();
  deduc.xDed = "TAXA";
  // The writer copies totals and does not add them up: a deduction of 2 and a vFor of 100 still
  // leave vTotDed and vLiqFor at 0.00, because the test never sets those two.
  deduc.vDed = Currency(2);
  cana.vFor = Currency(100);
  Escritor writer(nfe);
  EXPECT_EQ(Texto(writer.GerarCana()),
            "<cana><ref>05/2024</ref><qTotMes>10.0000000000</qTotMes><qTotAnt>0.0000000000"
            "</qTotAnt><qTotGer>0.0000000000</qTotGer><deduc><xDed>TAXA</xDed><vDed>2.00</vDed>"
            "</deduc><vFor>100.00</vFor><vTotDed>0.00</vTotDed><vLiqFor>0.00</vLiqFor></cana>");
  EXPECT_TRUE(Alertas(writer).empty());
}

TEST(GerarExporta, WritesTheFieldsOfItsLayout) {
  struct Case {
    const char *name;
    double versao;
    // Chooses which pair of fields the loop fills: UFEmbarq with xLocEmbarq when true, UFSaidaPais
    // with xLocExporta when false.
    bool camposAntigos;
    std::string esperado;
  };
  const Case cases[] = {
      {"4.00 with the old fields only: nothing", 4.0, true, "(nada)"},
      {"4.00", 4.0, false,
       "<exporta><UFSaidaPais>SP</UFSaidaPais><xLocExporta>SANTOS</xLocExporta>"
       "<xLocDespacho>PORTO</xLocDespacho></exporta>"},
      {"3.00 with the old fields", 3.0, true,
       "<exporta><UFEmbarq>SP</UFEmbarq><xLocEmbarq>SANTOS</xLocEmbarq></exporta>"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TNFe nfe;
    nfe.infNFe.versao = c.versao;
    // The conditional expressions below yield the field itself, so the assignment lands in one of
    // the two and leaves the other empty.
    TExporta &e = nfe.exporta;
    (c.camposAntigos ? e.UFEmbarq : e.UFSaidaPais) = "SP";
    (c.camposAntigos ? e.xLocEmbarq : e.xLocExporta) = "SANTOS";
    // Set in the three rows on purpose. In 4.00 it does not bring the group out by itself, as the
    // first row shows, and layout 3.00 leaves it out.
    e.xLocDespacho = "PORTO";
    Escritor writer(nfe);
    EXPECT_EQ(Texto(writer.GerarExporta()), c.esperado);
    EXPECT_TRUE(Alertas(writer).empty());
  }
}

TEST(GerarInfIntermed, WritesTheIntermediaryFromLayout400Only) {
  // The nearest layouts on either side of the threshold: 3.1 gives no node, 4.0 gives the group.
  for (double versao : {3.1, 4.0}) {
    SCOPED_TRACE(versao);
    TNFe nfe;
    nfe.infNFe.versao = versao;
    nfe.infIntermed.idCadIntTran = "LOJA";
    Escritor writer(nfe);
    // The CNPJ was not filled, yet its element is written empty; idCadIntTran alone is enough for
    // the group to appear.
    EXPECT_EQ(Texto(writer.GerarInfIntermed()),
              versao < 4 ? "(nada)"
                         : "<infIntermed><CNPJ/><idCadIntTran>LOJA</idCadIntTran></infIntermed>");
  }
}

// One writer goes through five calls, and before each later call something is changed: first
// idCSRT, then the key, then the secret, then the CNPJ. The steps build on each other, so their
// order matters.
TEST(GerarInfRespTec, HashesTheWritersSecretWithTheAccessKey) {
  TNFe nfe;
  nfe.infNFe.versao = 4.0;
  TinfRespTec &resp = nfe.infRespTec;
  resp.CNPJ = "11222333000181";
  resp.xContato = "SUPORTE";
  resp.email = "suporte@vekt.com.br";
  resp.fone = "1133334444";
  resp.idCSRT = 7; // what a read document carried: not written
  resp.hashCSRT = "from another document";
  // The part shared by the expected texts, left without its closing tag so that the hash elements
  // can be added after it.
  const std::string comum = "<infRespTec><CNPJ>11222333000181</CNPJ><xContato>SUPORTE</xContato>"
                            "<email>suporte@vekt.com.br</email><fone>1133334444</fone>";

  Escritor writer(nfe);
  // The key and the secret belong to the writer and not to the invoice. With both set but idCSRT
  // still 0, the identifier and the hash stay out.
  writer.ChaveNFe = "35240511222333000181550010000010011123456787";
  writer.CSRT = "G8063VRTNDMO886SFNK5LDUDEI24XJ22YIPO";
  EXPECT_EQ(Texto(writer.GerarInfRespTec()), comum + "</infRespTec>"); // idCSRT 0

  // A nonzero number brings out both elements, and is padded to two digits: 1 becomes 01.
  writer.idCSRT = 1;
  // Base64 of the SHA-1 of the CSRT followed by the key, as
  // "printf %s CSRTKEY | openssl sha1 -binary | base64" gives it.
  EXPECT_EQ(Texto(writer.GerarInfRespTec()),
            comum + "<idCSRT>01</idCSRT><hashCSRT>axh7vwcyXONK1B5grZH1gabDnZI=</hashCSRT>"
                    "</infRespTec>");
  // Only the key changes, so a different hash proves that the key goes into the digest and that
  // nothing is kept from the call before.
  writer.ChaveNFe = "35240511222333000181550010000010021123456782";
  EXPECT_EQ(Texto(writer.GerarInfRespTec()),
            comum + "<idCSRT>01</idCSRT><hashCSRT>KidY7gb+SdrBsFk0qOaRFO69+cU=</hashCSRT>"
                    "</infRespTec>");
  EXPECT_TRUE(Alertas(writer).empty());

  // idCSRT is still 1, but without a secret there is nothing to hash, and the two elements go
  // together.
  writer.CSRT.clear();
  EXPECT_EQ(Texto(writer.GerarInfRespTec()), comum + "</infRespTec>");
  // The writer was built before this change and still sees it, as it reads the invoice at each
  // call. Without the CNPJ the whole group is left out, although the contact fields are still
  // filled.
  nfe.infRespTec.CNPJ.clear();
  EXPECT_EQ(Texto(writer.GerarInfRespTec()), "(nada)");
}

TEST(GerarInfRespTec, NamesItsElementsWithTheirOwnIds) {
  TNFe nfe;
  nfe.infNFe.versao = 4.0;
  nfe.infRespTec.CNPJ = "11222333000180"; // a wrong check digit
  // Five characters, which is below the minimum; the alert quotes the value in brackets.
  nfe.infRespTec.email = "a@b.c";
  nfe.infRespTec.fone = "1133334444";
  Escritor writer(nfe);
  // The node is discarded, as this test looks at the alerts. xContato is left empty to get the one
  // for a missing value.
  writer.GerarInfRespTec();
  EXPECT_EQ(Alertas(writer),
            (Lines{"TAG:%TAGNIVEL% ID:#82/CNPJ(CNPJ(MF)) - Conteúdo inválido.",
                   "TAG:%TAGNIVEL% ID:#083/xContato(Nome da pessoa a ser contatada) - Nenhum "
                   "valor informado.",
                   "TAG:%TAGNIVEL% ID:#084/email(Endereço de E-mail) - Tamanho menor que o "
                   "mínimo permitido [a@b.c]."}));
}

TEST(GerarProtNFe, WritesTheProtocolWithoutIdAndTheReceiptTimeByLayout) {
  // Fixes the offset so that the expected time does not depend on the zone of the machine; its
  // destructor puts the former settings back.
  FusoFixo fuso;
  struct Case {
    const char *name;
    double versao;
    std::string esperado;
  };
  const Case cases[] = {
      {"4.00: with the state's offset", 4.0,
       "<protNFe versao=\"4.00\"><infProt><tpAmb>2</tpAmb><verAplic>SP_NFE_PL009_V4</verAplic>"
       "<chNFe>35240511222333000181550010000010011123456787</chNFe><dhRecbto>"
       "2024-05-10T14:31:02-03:00</dhRecbto><nProt>135240000000001</nProt><digVal>abc=</digVal>"
       "<cStat>100</cStat><xMotivo>Autorizado o uso da NF-e</xMotivo></infProt></protNFe>"},
      {"3.00: local time without offset", 3.0,
       "<protNFe versao=\"3.00\"><infProt><tpAmb>2</tpAmb><verAplic>SP_NFE_PL009_V4</verAplic>"
       "<chNFe>35240511222333000181550010000010011123456787</chNFe><dhRecbto>"
       "2024-05-10T14:31:02</dhRecbto><nProt>135240000000001</nProt><digVal>abc=</digVal>"
       "<cStat>100</cStat><xMotivo>Autorizado o uso da NF-e</xMotivo></infProt></protNFe>"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TNFe nfe;
    nfe.infNFe.versao = c.versao;
    nfe.ide.cUF = 35;
    TProcNFe &proc = nfe.procNFe;
    proc.tpAmb = TVektTipoAmbiente::taHomologacao;
    proc.verAplic = "SP_NFE_PL009_V4";
    proc.chNFe = "35240511222333000181550010000010011123456787";
    // The same time serves both rows: layout 4.00 appends -03:00 to it, layout 3.00 stops at the
    // seconds.
    proc.dhRecbto = runtime::EncodeDateTime(2024, 5, 10, 14, 31, 2, 0);
    proc.nProt = "135240000000001";
    proc.digVal = "abc=";
    proc.cStat = 100;
    proc.xMotivo = "Autorizado o uso da NF-e";
    Escritor writer(nfe);
    EXPECT_EQ(Texto(writer.GerarProtNFe()), c.esperado);
  }
}

TEST(TNFeXmlWriter, PlacesTheClosingGroupsAfterTheItemsAndTheProtocolAfterTheInvoice) {
  FusoFixo fuso;
  TNFe nfe;
  PreencherNFe(nfe);
  // From here on one field per group is filled, just enough to bring the group out; the test looks
  // at names and order, not at contents.
  nfe.cobr.dup.New().vDup = Currency(1);
  nfe.pag.New().vPag = Currency(1);
  nfe.infIntermed.CNPJ = "11222333000181";
  nfe.infAdic.infCpl = "OBS";
  nfe.exporta.UFSaidaPais = "SP";
  nfe.compra.xPed = "1";
  nfe.cana.safra = "2024";
  nfe.infRespTec.CNPJ = "11222333000181";
  // The protocol number brings out protNFe, which stands beside NFe under the root and not inside
  // it.
  nfe.procNFe.nProt = "135240000000001";
  TNFeXmlWriter writer(nfe);
  writer.GerarXml();
  const TVektXmlNode *root = writer.Document().Root();
  // Stops the test here, since the lines below dereference the root.
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(NomesDosFilhos(*root), (Lines{"NFe", "protNFe"}));
  // Two levels down from the root: its first child is NFe, whose own first child holds the groups
  // of the invoice.
  EXPECT_EQ(NomesDosFilhos(root->Children()[0].Children()[0]),
            (Lines{"ide", "emit", "dest", "det", "total", "transp", "cobr", "pag", "infIntermed",
                   "infAdic", "exporta", "compra", "cana", "infRespTec"}));
}

TEST(TNFeXmlWriter, WritesPaymentsByLayoutAndModel) {
  struct Case {
    const char *name;
    double versao;
    int modelo;
    // The element names expected after transp; an empty list means that no payment is written.
    Lines depoisDoTransporte;
  };
  const Case cases[] = {
      {"4.00 NF-e", 4.0, 55, {"pag"}},
      {"3.10 NFC-e: one pag per payment", 3.1, 65, {"pag", "pag"}},
      {"3.10 NF-e: none", 3.1, 55, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TNFe nfe;
    PreencherNFe(nfe);
    // Has to follow PreencherNFe, which sets layout 4.00 and model 55 and would overwrite the
    // values of the row.
    nfe.infNFe.versao = c.versao;
    nfe.ide.mod = c.modelo;
    nfe.pag.New().vPag = Currency(1);
    // A second payment tells the two shapes apart: layout 4.00 gathers both in a single pag, while
    // 3.10 with model 65 writes pag twice.
    nfe.pag.New().vPag = Currency(2);
    TNFeXmlWriter writer(nfe);
    writer.GerarXml();
    // No protocol is filled here, so the groups are one level nearer to the root than in the test
    // above.
    Lines nomes = NomesDosFilhos(writer.Document().Root()->Children()[0]);
    // Cuts the names up to and including transp. It relies on transp being in the list, because
    // the + 1 steps past the position found.
    nomes.erase(nomes.begin(), std::find(nomes.begin(), nomes.end(), "transp") + 1);
    EXPECT_EQ(nomes, c.depoisDoTransporte);
  }
}
} // namespace VEKT_UNITY_ID
} // namespace
} // namespace vekt::fiscal::model
