// The det groups of the NF-e writer: prod with its lists and specific
// products, imposto with the taxes other than ICMS, impostoDevol and obsItem.
#include <gtest/gtest.h>

#include "fiscal/model/nfe_writer.h"

#include "fiscal/model/tests/nfe_writer_fixture.h"

#include "fiscal/model/dfe_util.h"
#include "platform/runtime/datetime.h"
#include "platform/runtime/text.h"

#include <functional>
#include <sstream>

namespace vekt::fiscal::model {
namespace {
namespace VEKT_UNITY_ID {
using runtime::Currency;
using runtime::EncodeDate;
using runtime::EncodeDateTime;

// This number shows up spelled out in expected XML, as CNPJFab, CNPJProd and the CNPJ of a DI, and
// it also goes into the access keys of the export test. Changing it here means changing those
// strings too.
constexpr const char *CNPJEmitente = "11222333000181";

// The shared invoice, of layout \p versao and model \p modelo: one plain item
// without GTIN or optional values.
std::unique_ptr<TNFe> NovaNota(double versao = 4.0, int modelo = 55) {
  // The caller owns the note and gets a fresh one on each call, so a case can alter it freely
  // without touching the next case. The layout and model are set after the fixture has filled the
  // note, so they override whatever it chose.
  auto nfe = std::make_unique<TNFe>();
  testing::PreencherNFe(*nfe);
  nfe->infNFe.versao = versao;
  nfe->ide.mod = modelo;
  // The fixture's additional item text is dropped so that it does not appear among the children of
  // det. A test that wants infAdProd sets its own text, as the full item test does.
  nfe->det.Items(0).infAdProd.clear();
  return nfe;
}

// Writes the whole document, then the det elements again on their own, so
// that the alert list holds only what the items raised.
class Escritor : public TNFeXmlWriter {
public:
  // The writer works on the caller's note and not on a copy: tests read back values that writing
  // has changed, and the COFINS test alters the note between two writes. The note must therefore
  // outlive the writer.
  explicit Escritor(TNFe &nfe) : TNFeXmlWriter(nfe) {}

  // Call this after the note is complete and before any query below, since those read dets_ and
  // the alert list as the last call left them. It may be called again after the model changes; the
  // new elements then replace the old ones.
  void Escrever() {
    GerarXml();
    // The clearing has to stand between the two passes. Before GerarXml it would let the alerts of
    // the whole document through; after GerarDet it would wipe the ones the tests look at. Without
    // it, the item alerts of the first pass would be there twice.
    ListaDeAlertas().Clear();
    // This pass runs on a model the first pass has already changed, for instance with cEnq filled
    // in as 999, so values the writer stores have to give the same output when written a second
    // time.
    dets_ = GerarDet();
  }

  /// The element at \p caminho ("prod", "imposto/PIS") under det \p item, or
  /// the det itself; "" when it is not there.
  std::string Xml(const std::string &caminho = "", int item = 0) const {
    // An expected "" therefore asserts that the element is absent. An element that is present but
    // empty gives a tag such as <cEAN/>, so the two cases cannot be confused.
    const TVektXmlNode *node = No(caminho, item);
    return node ? node->OuterXml() : "";
  }

  /// The names of the children of the element at \p caminho, blank-separated.
  std::string Filhos(const std::string &caminho, int item = 0) const {
    // The order of the names is the order in the XML, so comparing this string checks both
    // presence and sequence. A missing element and one without children both give "", unlike in
    // Xml.
    std::string nomes;
    if (const TVektXmlNode *node = No(caminho, item))
      for (const std::string &nome : testing::NomesDosFilhos(*node))
        nomes += (nomes.empty() ? "" : " ") + nome;
    return nomes;
  }

  int Contar(const std::string &caminho, const std::string &nome, int item = 0) const {
    // Looks at direct children only, so to count adi the path must lead to its DI. A path that
    // does not exist gives 0.
    int n = 0;
    if (const TVektXmlNode *node = No(caminho, item))
      for (const TVektXmlNode &filho : node->Children())
        n += filho.Name() == nome;
    // The comparison yields true or false, which adds 1 or 0 to the count.
    return n;
  }

  // Read from the writer at each call, in the order the alerts were raised, which follows the
  // order of the elements.
  std::vector<std::string> Alertas() const { return testing::Alertas(*this); }

  /// The alerts that hold \p trecho ("ID:Q" for the PIS group's), in order.
  std::vector<std::string> AlertasCom(const std::string &trecho) const {
    // The search covers the whole alert text, not just its ID. "ID:O" picks the IPI alerts by
    // their prefix, while "cListServ" matches on the tag and the limit test matches on a piece of
    // the message.
    std::vector<std::string> alertas;
    for (const std::string &alerta : Alertas())
      if (alerta.find(trecho) != std::string::npos)
        alertas.push_back(alerta);
    return alertas;
  }

private:
  // Item counts from 0, so item 1 is the second det. There are no elements to find until Escrever
  // has run.
  const TVektXmlNode *No(const std::string &caminho, int item) const {
    const TVektXmlNode *node = dets_.at(item).get();
    std::istringstream partes(caminho);
    // Each round goes one level down, so "imposto/PIS" takes two steps from det. An empty path
    // gives getline nothing to read and leaves the det itself. The test of node comes first, so
    // the walk ends at the first name that is not found instead of following a null pointer.
    for (std::string parte; node && std::getline(partes, parte, '/');)
      node = node->Children().FindByName(parte);
    return node;
  }

  // Owns the elements of the last write. Pointers handed out by No lead into it and must not be
  // kept across another call of Escrever.
  TVektXmlNodes dets_;
};

// An element as a fragment shows it: an empty one as a single tag.
std::string Elemento(const std::string &tag, const std::string &texto) {
  // No characters are escaped here, so it suits plain texts. With the text "SEM GTIN" and the tag
  // cEAN it gives <cEAN>SEM GTIN</cEAN>, and with "" it gives <cEAN/>.
  return texto.empty() ? "<" + tag + "/>" : "<" + tag + ">" + texto + "</" + tag + ">";
}

std::string Alerta(const std::string &id, const std::string &tag, const std::string &descricao,
                   const std::string &mensagem) {
  // %TAGNIVEL% is expected literally, as the writer leaves it in the list. The full stop is added
  // here, so a message passed with its own, such as the GTIN ones, is expected to end in two.
  // Alerta("K01", "med", "Numero do item", Vazio) gives "TAG:%TAGNIVEL% ID:K01/med(Numero do item)
  // - Nenhum valor informado."
  return "TAG:%TAGNIVEL% ID:" + id + "/" + tag + "(" + descricao + ") - " + mensagem + ".";
}

// One field can draw both this text and Vazio: an empty UFDesemb or chNFe is first reported as
// missing and then as invalid, in that order.
const std::string Invalido = "Conteúdo inválido";
const std::string Vazio = "Nenhum valor informado";
std::string Maximo(int n) {
  // The number has to stay at the very end, because the list test cuts it off to get a search text
  // that fits every limit.
  return "Número de ocorrências maior que o máximo permitido - Máximo " + std::to_string(n);
}

using Ajuste = std::function<void(TNFe &)>;

// The field name becomes the xCampo attribute and the text the xTexto element. Either may be
// empty, which the observation cases use.
TobsItem Obs(const std::string &campo, const std::string &texto) {
  TobsItem obs;
  obs.xCampo = campo;
  obs.xTexto = texto;
  return obs;
}

// Returns a reference into the note, so assignments through it reach the writer. The index counts
// from 0, while the item number that the fixture receives for a second item is 2.
TProd &Prod(TNFe &nfe, int item = 0) {
  return nfe.det.Items(item).prod;
}
TImposto &Imposto(TNFe &nfe, int item = 0) {
  return nfe.det.Items(item).imposto;
}

// ---- prod

TEST(GerarProd, WritesTheElementsInLayoutOrder) {
  // Each case is compared with the complete prod element, so an element that is added, dropped,
  // moved or formatted with other decimals makes it fail.
  struct Case {
    const char *name;
    double versao;
    Ajuste ajuste;
    std::string prod;
  };
  const Case cases[] = {
      {"plain item: zero optional values left out, vProd zero written", 4.0,
       [](TNFe &nfe) {
         // A zero vProd still has to appear as 0.00, whereas zero values such as vFrete are left
         // out. The dot in the CFOP tests the clean-up: 5.102 is written as 5102.
         Prod(nfe).vProd = Currency();
         Prod(nfe).CFOP = "5.102";
       },
       "<prod><cProd>001</cProd><cEAN>SEM GTIN</cEAN><xProd>PRODUTO</xProd><NCM>73181500</NCM>"
       "<CFOP>5102</CFOP><uCom>UN</uCom><qCom>1.0000</qCom><vUnCom>10.0000000000</vUnCom>"
       "<vProd>0.00</vProd><cEANTrib>SEM GTIN</cEANTrib><uTrib>UN</uTrib><qTrib>1.0000</qTrib>"
       "<vUnTrib>10.0000000000</vUnTrib><indTot>1</indTot></prod>"},
      {"every optional element of 4.00", 4.0,
       [](TNFe &nfe) {
         // The order of these assignments does not matter. The writer decides the sequence, so
         // cBarra lands right after cEAN and NVE between NCM and CEST.
         TProd &p = Prod(nfe);
         p.cEAN = "7891000315507";
         p.cEANTrib = "7891000315507";
         p.cBarra = "ABC123";
         p.cBarraTrib = "XYZ789";
         p.NVE.New().NVE = "AB1234";
         // Just the digits are written, giving 2803800. Having digits here is also what lets
         // indEscala and CNPJFab through, as the next case shows.
         p.CEST = "28.038.00";
         p.indEscala = TEscalaRelevante::escN;
         p.CNPJFab = CNPJEmitente;
         p.cBenef = "SP123456";
         p.tpCredPresIBSZFM = TTpCredPresIBSZFM::zfm2;
         p.EXTIPI = "01";
         p.vFrete = Currency(1);
         p.vSeg = Currency(2);
         p.vDesc = Currency(3);
         p.vOutro = Currency(4);
         p.indTot = TIndTot::itot0;
         p.indBemMovelUsado = TIndicadorOpcional::opc1;
         p.xPed = "PED-9";
         // The hyphen goes but the leading zero stays: 0-12 becomes 012, which a conversion to a
         // number would turn into 12.
         p.nItemPed = "0-12";
         p.nFCI = "B01F70AF-10BF-4B1F-848C-65FF57F616FE";
         TRastroCollectionItem &r = p.rastro.New();
         r.nLote = "L1";
         // Batch quantities carry three decimals, so 5 is expected as 5.000, unlike qCom with four
         // and vUnCom with ten.
         r.qLote = Currency(5);
         r.dFab = EncodeDate(2024, 1, 2);
         r.dVal = EncodeDate(2026, 1, 2);
       },
       "<prod><cProd>001</cProd><cEAN>7891000315507</cEAN><cBarra>ABC123</cBarra>"
       "<xProd>PRODUTO</xProd><NCM>73181500</NCM><NVE>AB1234</NVE><CEST>2803800</CEST>"
       "<indEscala>N</indEscala><CNPJFab>11222333000181</CNPJFab><cBenef>SP123456</cBenef>"
       "<tpCredPresIBSZFM>2</tpCredPresIBSZFM><EXTIPI>01</EXTIPI><CFOP>5102</CFOP>"
       "<uCom>UN</uCom><qCom>1.0000</qCom><vUnCom>10.0000000000</vUnCom><vProd>10.00</vProd>"
       "<cEANTrib>7891000315507</cEANTrib><cBarraTrib>XYZ789</cBarraTrib><uTrib>UN</uTrib>"
       "<qTrib>1.0000</qTrib><vUnTrib>10.0000000000</vUnTrib><vFrete>1.00</vFrete>"
       "<vSeg>2.00</vSeg><vDesc>3.00</vDesc><vOutro>4.00</vOutro><indTot>0</indTot>"
       "<indBemMovelUsado>1</indBemMovelUsado><xPed>PED-9</xPed><nItemPed>012</nItemPed>"
       "<nFCI>B01F70AF-10BF-4B1F-848C-65FF57F616FE</nFCI><rastro><nLote>L1</nLote>"
       "<qLote>5.000</qLote><dFab>2024-01-02</dFab><dVal>2026-01-02</dVal></rastro></prod>"},
      {"4.00 without CEST digits: no CEST, indEscala or CNPJFab", 4.0,
       [](TNFe &nfe) {
         // A CEST without digits counts as missing, and it takes indEscala and CNPJFab with it
         // even though both are set to usable values below.
         Prod(nfe).CEST = "-";
         Prod(nfe).indEscala = TEscalaRelevante::escS;
         Prod(nfe).CNPJFab = CNPJEmitente;
       },
       "<prod><cProd>001</cProd><cEAN>SEM GTIN</cEAN><xProd>PRODUTO</xProd><NCM>73181500</NCM>"
       "<CFOP>5102</CFOP><uCom>UN</uCom><qCom>1.0000</qCom><vUnCom>10.0000000000</vUnCom>"
       "<vProd>10.00</vProd><cEANTrib>SEM GTIN</cEANTrib><uTrib>UN</uTrib><qTrib>1.0000</qTrib>"
       "<vUnTrib>10.0000000000</vUnTrib><indTot>1</indTot></prod>"},
      {"3.10: CEST after the NCM, no indEscala, cBenef, indBemMovelUsado or rastro", 3.1,
       [](TNFe &nfe) {
         // Everything set here except the CEST must vanish in this layout, CNPJFab included,
         // although the CEST has digits. The expected text also shows empty cEAN and cEANTrib
         // tags, since SEM GTIN is not filled in for 3.10.
         TProd &p = Prod(nfe);
         p.CEST = "28.038.00";
         p.indEscala = TEscalaRelevante::escS;
         p.CNPJFab = CNPJEmitente;
         p.cBenef = "SP123456";
         p.indBemMovelUsado = TIndicadorOpcional::opc1;
         p.rastro.New().nLote = "L1";
       },
       "<prod><cProd>001</cProd><cEAN/><xProd>PRODUTO</xProd><NCM>73181500</NCM>"
       "<CEST>2803800</CEST><CFOP>5102</CFOP><uCom>UN</uCom><qCom>1.0000</qCom>"
       "<vUnCom>10.0000000000</vUnCom><vProd>10.00</vProd><cEANTrib/><uTrib>UN</uTrib>"
       "<qTrib>1.0000</qTrib><vUnTrib>10.0000000000</vUnTrib><indTot>1</indTot></prod>"},
  };
  for (const Case &c : cases) {
    // Adds the case name to a failure message; without it a failed comparison in the loop would
    // not tell which case it came from.
    SCOPED_TRACE(c.name);
    auto nfe = NovaNota(c.versao);
    // The change is applied after NovaNota and before writing, so it may overwrite what the
    // fixture set.
    c.ajuste(*nfe);
    Escritor escritor(*nfe);
    escritor.Escrever();
    EXPECT_EQ(escritor.Xml("prod"), c.prod);
    // Compares the whole list, so the accepted values of these cases must raise nothing at all
    // from the item.
    EXPECT_EQ(escritor.Alertas(), std::vector<std::string>{});
  }
}

TEST(GerarProd, WritesSemGTINForItemsIssuedFromSecondDecember2018) {
  struct Case {
    const char *name;
    double versao;
    runtime::TDateTime emissao;
    std::string codigo; // written and kept in the model, cEAN and cEANTrib alike
  };
  // The first two cases lie one minute apart on either side of the change. The third has a much
  // later date but an older layout, which shows that the date alone is not enough to get SEM GTIN.
  const Case cases[] = {
      {"2 December 2018, midnight", 4.0, EncodeDateTime(2018, 12, 2, 0, 0, 0, 0), "SEM GTIN"},
      {"1 December 2018, last minute", 4.0, EncodeDateTime(2018, 12, 1, 23, 59, 0, 0), ""},
      {"layout 3.10", 3.1, EncodeDateTime(2024, 5, 10, 10, 0, 0, 0), ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    auto nfe = NovaNota(c.versao);
    nfe->ide.dEmi = c.emissao;
    // A single blank has to count as no code. cEANTrib is left as the fixture has it, so both an
    // empty and a blank value go through the same rule.
    Prod(*nfe).cEAN = " ";
    Escritor escritor(*nfe);
    escritor.Escrever();
    EXPECT_EQ(escritor.Xml("prod/cEAN"), Elemento("cEAN", c.codigo));
    EXPECT_EQ(escritor.Xml("prod/cEANTrib"), Elemento("cEANTrib", c.codigo));
    // Trimmed because the model may keep the blank when nothing is filled in: " " becomes "", the
    // expected code of the last two cases. cEANTrib was not given a blank and is compared as it
    // is.
    EXPECT_EQ(runtime::Trim(Prod(*nfe).cEAN), c.codigo);
    EXPECT_EQ(Prod(*nfe).cEANTrib, c.codigo);
    EXPECT_EQ(escritor.Alertas(), std::vector<std::string>{});
  }
}

TEST(GerarProd, AlertsAWrongGTINAndWritesItUnchanged) {
  auto nfe = NovaNota();
  // With the weights 1 and 3 in turn, the first twelve digits add up to 73, so 7 is needed to
  // reach 80. The length of 13 is right, which leaves the check digit as the sole reason for the
  // alert.
  Prod(*nfe).cEAN = "7891000315508"; // the check digit is 7
  // Fails on its length of two before any check digit matters, so the longer message that lists
  // the accepted lengths is expected.
  Prod(*nfe).cEANTrib = "12";
  Escritor escritor(*nfe);
  escritor.Escrever();
  EXPECT_EQ(escritor.Xml("prod/cEAN"), "<cEAN>7891000315508</cEAN>");
  EXPECT_EQ(escritor.Xml("prod/cEANTrib"), "<cEANTrib>12</cEANTrib>");
  // Alerts come in element order, cEAN before cEANTrib, and both messages bring their own full
  // stop in addition to the one from Alerta.
  EXPECT_EQ(escritor.Alertas(), (std::vector<std::string>{
                                    Alerta("I03", "cEAN", "Código de Barra do Item",
                                           "Código GTIN inválido."),
                                    Alerta("I12", "cEANTrib", "Código de Barra do Item Tributação",
                                           "Código GTIN inválido, o código GTIN deve ter 8, 12, "
                                           "13 ou 14 caracteres."),
                                }));
}

TEST(GerarProd, HomologationDescriptionOnlyOnItemOneOfAnNFCe) {
  struct Case {
    const char *name;
    int modelo;
    TVektTipoAmbiente ambiente;
    std::string item1;
  };
  const std::string homologacao =
      "NOTA FISCAL EMITIDA EM AMBIENTE DE HOMOLOGACAO - SEM VALOR FISCAL";
  // The first case meets both conditions, and each of the others breaks one of them, so neither
  // the model nor the environment alone may replace the description.
  const Case cases[] = {
      {"NFC-e in homologation", 65, TVektTipoAmbiente::taHomologacao, homologacao},
      {"NFC-e in production", 65, TVektTipoAmbiente::taProducao, "PRODUTO"},
      {"NF-e in homologation", 55, TVektTipoAmbiente::taHomologacao, "PRODUTO"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    auto nfe = NovaNota(4.0, c.modelo);
    nfe->ide.tpAmb = c.ambiente;
    // A second item is needed to see that the replacement stops after the first. The fixture is
    // given item number 2, while the helpers address the same item by index 1.
    testing::PreencherItem(nfe->det.New(), 2);
    Prod(*nfe, 1).xProd = "Porca";
    Escritor escritor(*nfe);
    escritor.Escrever();
    EXPECT_EQ(escritor.Xml("prod/xProd", 0), "<xProd>" + c.item1 + "</xProd>");
    // The replaced description is also stored in the note, so code that reads xProd after writing
    // sees the homologation text and no longer the original one.
    EXPECT_EQ(Prod(*nfe, 0).xProd, c.item1);
    EXPECT_EQ(escritor.Xml("prod/xProd", 1), "<xProd>Porca</xProd>");
  }
}

TEST(GerarProd, ChecksNVEAndRECOPI) {
  struct Case {
    const char *name;
    Ajuste ajuste;
    std::vector<std::string> alertas;
  };
  const std::string dscNVE = "Nomenclatura de Valor Aduaneiro e Estatística";
  // The NVE samples all have six characters, so the alerts come from the pattern and not from the
  // length. The two wrong ones miss it by one letter, too few in A12345 and too many in ABC123.
  const Case cases[] = {
      {"two letters and four digits", [](TNFe &nfe) { Prod(nfe).NVE.New().NVE = "AB1234"; }, {}},
      {"one letter and five digits",
       [](TNFe &nfe) { Prod(nfe).NVE.New().NVE = "A12345"; },
       {Alerta("I05a", "NVE", dscNVE, Invalido)}},
      {"three letters and three digits",
       [](TNFe &nfe) { Prod(nfe).NVE.New().NVE = "ABC123"; },
       {Alerta("I05a", "NVE", dscNVE, Invalido)}},
      {"RECOPI whose check digits fail",
       [](TNFe &nfe) { Prod(nfe).nRECOPI = "20240510123456789012"; },
       {Alerta("L109", "nRECOPI", "Número do RECOPI", Invalido)}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    auto nfe = NovaNota();
    c.ajuste(*nfe);
    Escritor escritor(*nfe);
    escritor.Escrever();
    EXPECT_EQ(escritor.Alertas(), c.alertas);
  }
}

TEST(GerarProd, ImportDeclarations) {
  struct Case {
    const char *name;
    // The route decides whether a zero vAFRMM is written. Both cases leave the amount unset and
    // differ in this field, and a UFTerceiro is added in the second one.
    TTpViaTransp via;
    std::string ufTerceiro;
    std::string di;
    std::vector<std::string> alertas;
  };
  const Case cases[] = {
      {"maritime route: a zero vAFRMM is written",
       TTpViaTransp::via1,
       "",
       "<DI><nDI>DI-1</nDI><dDI>2024-05-02</dDI><xLocDesemb>Santos</xLocDesemb>"
       "<UFDesemb>SP</UFDesemb><dDesemb>2024-05-03</dDesemb><tpViaTransp>1</tpViaTransp>"
       "<vAFRMM>0.00</vAFRMM><tpIntermedio>1</tpIntermedio><CNPJ>11222333000181</CNPJ>"
       "<cExportador>EXP</cExportador><adi><nAdicao>1</nAdicao><nSeqAdic>1</nSeqAdic>"
       "<cFabricante>FAB</cFabricante></adi></DI>",
       {}},
      {"road route: vAFRMM left out; a wrong third-party state",
       TTpViaTransp::via7,
       "XX",
       "<DI><nDI>DI-1</nDI><dDI>2024-05-02</dDI><xLocDesemb>Santos</xLocDesemb>"
       "<UFDesemb>SP</UFDesemb><dDesemb>2024-05-03</dDesemb><tpViaTransp>7</tpViaTransp>"
       "<tpIntermedio>1</tpIntermedio><CNPJ>11222333000181</CNPJ><UFTerceiro>XX</UFTerceiro>"
       "<cExportador>EXP</cExportador><adi><nAdicao>1</nAdicao><nSeqAdic>1</nSeqAdic>"
       "<cFabricante>FAB</cFabricante></adi></DI>",
       {Alerta("I23e", "UFTerceiro", "Sigla da UF", Invalido)}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    auto nfe = NovaNota();
    TDICollectionItem &di = Prod(*nfe).DI.New();
    di.nDI = "DI-1";
    di.dDI = EncodeDate(2024, 5, 2);
    di.xLocDesemb = "Santos";
    di.UFDesemb = "SP";
    di.dDesemb = EncodeDate(2024, 5, 3);
    di.tpViaTransp = c.via;
    // One model field serves companies and persons; this 14-digit value is expected under the tag
    // CNPJ. tpIntermedio is not assigned in this test and must still come out as 1, its value in a
    // new entry.
    di.CNPJCPF = CNPJEmitente;
    // A wrong state is reported but still written as given, and an empty one leaves the element
    // out without an alert.
    di.UFTerceiro = c.ufTerceiro;
    di.cExportador = "EXP";
    TAdiCollectionItem &adi = di.adi.New();
    adi.nAdicao = 1;
    adi.nSeqAdic = 1;
    adi.cFabricante = "FAB";
    Escritor escritor(*nfe);
    escritor.Escrever();
    EXPECT_EQ(escritor.Xml("prod/DI"), c.di);
    EXPECT_EQ(escritor.Alertas(), c.alertas);
  }
}

TEST(GerarProd, ImportDeclarationOfLayout2AndItsChecks) {
  auto nfe = NovaNota(2.0);
  TDICollectionItem &di = Prod(*nfe).DI.New();
  // The route and the CNPJ below are filled in to show that layout 2.00 ignores them: neither
  // appears in the expected DI, and no alert mentions them.
  di.tpViaTransp = TTpViaTransp::via1;
  di.CNPJCPF = CNPJEmitente;
  // The rest of the addition stays empty. A zero nAdicao is left out while a zero nSeqAdic is
  // written as 0, and the empty cFabricante gives an empty tag with an alert.
  di.adi.New().nDraw = "123";
  Escritor escritor(*nfe);
  escritor.Escrever();
  EXPECT_EQ(escritor.Xml("prod/DI"), "<DI><nDI/><dDI/><xLocDesemb/><UFDesemb/>"
                                     "<dDesemb/><cExportador/><adi><nSeqAdic>0</nSeqAdic>"
                                     "<cFabricante/><nDraw>123</nDraw></adi></DI>");
  // The list follows the order of the elements, and a field can appear twice: UFDesemb is both
  // missing and invalid, and the three-digit nDraw is both too short and invalid. Elements written
  // empty are thus reported, not suppressed.
  EXPECT_EQ(
      escritor.Alertas(),
      (std::vector<std::string>{
          Alerta("I19", "nDI", "Numero do Documento de Importação DI/DSI/DA", Vazio),
          Alerta("I20", "dDI", "Data de registro da DI/DSI/DA", Vazio),
          Alerta("I21", "xLocDesemb", "Local de Desembaraço", Vazio),
          Alerta("I22", "UFDesemb", "Sigla da UF onde ocorreu o Desembaraço Aduaneiro", Vazio),
          Alerta("I22", "UFDesemb", "Sigla da UF onde ocorreu o Desembaraço Aduaneiro", Invalido),
          Alerta("I23", "dDesemb", "Data do Desembaraço Aduaneiro", Vazio),
          Alerta("I24", "cExportador", "Código do exportador", Vazio),
          Alerta("I28", "cFabricante", "Fabricante", Vazio),
          Alerta("I29a", "nDraw", "Número do Drawback",
                 "Tamanho menor que o mínimo permitido [123]"),
          Alerta("I29a", "nDraw", "Número do Drawback", Invalido),
      }));
}

TEST(GerarProd, ExportDetails) {
  // The keys are checked when written, so they are built with the library's own function instead
  // of typed in. The cases expect no alert for them.
  const std::string chave =
      MontarChaveAcesso(35, CNPJEmitente, 1, EncodeDate(2024, 5, 10), 7, 1, 12345678, 55);
  // The CNPJ here contains letters. Its case passes the key in lower case with the prefix NFe and
  // expects it back in capitals without the prefix, so stripping everything but digits would break
  // it.
  const std::string alfanumerica =
      MontarChaveAcesso(35, "12ABC34501DE35", 1, EncodeDate(2024, 5, 10), 7, 1, 12345678, 55);
  const std::string dscNRE = "Número do Registro de Exportação";
  const std::string dscChave = "Chave de acesso das NF-e referenciadas";
  struct Case {
    const char *name;
    std::string nRE;
    std::string chNFe;
    std::string detExport;
    std::vector<std::string> alertas;
  };
  // nDraw is the same short value in every case, so the two I51 alerts head each list. What varies
  // is which of nRE and chNFe is filled: either one is enough for exportInd, and the other is then
  // written as an empty tag. An empty nRE draws one alert, an empty chNFe two.
  const Case cases[] = {
      {"drawback only: no exportInd",
       "",
       "",
       "<detExport><nDraw>123</nDraw></detExport>",
       {Alerta("I51", "nDraw", "Número do Drawback", "Tamanho menor que o mínimo permitido [123]"),
        Alerta("I51", "nDraw", "Número do Drawback", Invalido)}},
      {"key only: an empty nRE, and the export registry accepts it",
       "",
       chave,
       "<detExport><nDraw>123</nDraw><exportInd><nRE/><chNFe>" + chave +
           "</chNFe><qExport>2.0000</qExport></exportInd></detExport>",
       {Alerta("I51", "nDraw", "Número do Drawback", "Tamanho menor que o mínimo permitido [123]"),
        Alerta("I51", "nDraw", "Número do Drawback", Invalido),
        Alerta("I53", "nRE", dscNRE, Vazio)}},
      {"the key of an alphanumeric CNPJ, given as an Id, is written with its letters",
       "000000000000",
       "NFe" + runtime::LowerCase(alfanumerica),
       "<detExport><nDraw>123</nDraw><exportInd><nRE>000000000000</nRE><chNFe>" + alfanumerica +
           "</chNFe><qExport>2.0000</qExport></exportInd></detExport>",
       {Alerta("I51", "nDraw", "Número do Drawback", "Tamanho menor que o mínimo permitido [123]"),
        Alerta("I51", "nDraw", "Número do Drawback", Invalido)}},
      {"registry only: the empty key is refused",
       "000000000000",
       "",
       "<detExport><nDraw>123</nDraw><exportInd><nRE>000000000000</nRE><chNFe/>"
       "<qExport>2.0000</qExport></exportInd></detExport>",
       {Alerta("I51", "nDraw", "Número do Drawback", "Tamanho menor que o mínimo permitido [123]"),
        Alerta("I51", "nDraw", "Número do Drawback", Invalido),
        Alerta("I54", "chNFe", dscChave, Vazio), Alerta("I54", "chNFe", dscChave, Invalido)}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    auto nfe = NovaNota();
    TdetExportCollectionItem &exp = Prod(*nfe).detExport.New();
    exp.nDraw = "123";
    exp.nRE = c.nRE;
    exp.chNFe = c.chNFe;
    // Set in every case, yet the first one expects no exportInd: a quantity by itself does not
    // bring the group in.
    exp.qExport = Currency(2);
    Escritor escritor(*nfe);
    escritor.Escrever();
    EXPECT_EQ(escritor.Xml("prod/detExport"), c.detExport);
    EXPECT_EQ(escritor.Alertas(), c.alertas);
  }
}

/// Appends n empty entries to one of the item's lists.
template <auto Lista> void AcrescentarVazios(TProd &prod, int n) {
  // Lista is a pointer to a member of TProd, so one template serves all lists whose entries may
  // stay empty. The count goes down to 0 and must not be negative on entry.
  while (n--)
    (prod.*Lista).New();
}

TEST(GerarProd, ListsAreWrittenWholeWithOneAlertAboveTheirLimit) {
  struct Case {
    const char *name;
    // Receives the number of entries to add. Some lists need more than empty entries, either a
    // valid value in each one or a parent that gets written at all.
    std::function<void(TProd &, int)> encher;
    std::string caminho; // where the entries are
    std::string elemento;
    int limite;
    std::string alertaId;
    std::string alertaTag;
    std::string descricao;
  };
  const Case cases[] = {
      {"NVE",
       [](TProd &p, int n) {
         // The entries carry a code that passes the NVE check, so the limit alert is the one this
         // list should raise.
         while (n--)
           p.NVE.New().NVE = "AB1234";
       },
       "prod", "NVE", 8, "I05a", "NVE", "Numero do item"},
      {"DI",
       [](TProd &p, int n) {
         while (n--) {
           // Only the state is filled in. The other empty fields raise alerts of their own for
           // each DI, which is why the test filters the list before comparing.
           TDICollectionItem &di = p.DI.New();
           di.UFDesemb = "SP";
         }
       },
       "prod", "DI", 100, "I18", "DI", "Numero do item"},
      {"adi of one DI",
       [](TProd &p, int n) {
         // All additions go into one DI, because the limit applies to each declaration on its own.
         TDICollectionItem &di = p.DI.New();
         while (n--)
           di.adi.New();
       },
       "prod/DI", "adi", 999, "I25", "adi", "Numero do item"},
      {"detExport", AcrescentarVazios<&TProd::detExport>, "prod", "detExport", 500, "I50",
       "detExport", "Numero do item"},
      {"rastro", AcrescentarVazios<&TProd::rastro>, "prod", "rastro", 500, "I80", "rastro",
       "Numero do item"},
      {"gCred", AcrescentarVazios<&TProd::gCred>, "prod", "gCred", 4, "I05g", "gCred",
       "Quantidade de Documento Fiscal"},
      {"arma", AcrescentarVazios<&TProd::arma>, "prod", "arma", 500, "L01", "arma",
       "Numero do item"},
      {"origComb",
       [](TProd &p, int n) {
         // Without an ANP code the comb element is not written, and there would be no origComb to
         // count.
         p.comb.cProdANP = 320102001;
         p.comb.UFCons = "SP";
         while (n--)
           p.comb.origComb.New();
       },
       "prod/comb", "origComb", 30, "LA18", "origComb", ""},
  };
  // Cutting the last character, the digit 0, leaves the message up to "Máximo ". That piece finds
  // a limit alert whatever its number, so an alert with a wrong limit is caught too.
  const std::string limite = Maximo(0).substr(0, Maximo(0).size() - 1);
  for (const Case &c : cases) {
    // Tests both sides of the boundary. For NVE, 8 entries must pass in silence and 9 must raise
    // the alert.
    for (int n : {c.limite, c.limite + 1}) {
      SCOPED_TRACE(std::string(c.name) + " x" + std::to_string(n));
      auto nfe = NovaNota();
      c.encher(Prod(*nfe), n);
      Escritor escritor(*nfe);
      escritor.Escrever();
      // Entries beyond the limit are not cut off: 9 NVE are all written, and the alert is the sole
      // consequence.
      EXPECT_EQ(escritor.Contar(c.caminho, c.elemento), n);
      if (n > c.limite) {
        const std::string alerta = Alerta(c.alertaId, c.alertaTag, c.descricao, Maximo(c.limite));
        EXPECT_EQ(escritor.AlertasCom(limite), std::vector<std::string>{alerta});
        // The alert must follow those of the single entries, and nothing written later in the det
        // may raise another. If the fixture gained a value that draws an alert in imposto, for
        // example, this line would fail for every list.
        EXPECT_EQ(escritor.Alertas().back(), alerta) << "the limit alert comes last";
      } else {
        EXPECT_EQ(escritor.AlertasCom(limite), std::vector<std::string>{});
      }
    }
  }
}

TEST(GerarProd, PresumedCredits) {
  struct Case {
    const char *name;
    double versao;
    std::string gCred;
  };
  const Case cases[] = {
      {"4.00", 4.0,
       "<gCred><cCredPresumido>SP000123</cCredPresumido><pCredPresumido>2.5000</pCredPresumido>"
       "<vCredPresumido>0.75</vCredPresumido></gCred>"},
      {"3.10: not written", 3.1, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    auto nfe = NovaNota(c.versao);
    TCredPresumidoCollectionItem &cred = Prod(*nfe).gCred.New();
    cred.cCredPresumido = "SP000123";
    // The rate is written with four decimals and the amount with two, so 2.5 gives 2.5000 and 0.75
    // stays 0.75.
    cred.pCredPresumido = 2.5;
    cred.vCredPresumido = 0.75;
    Escritor escritor(*nfe);
    escritor.Escrever();
    EXPECT_EQ(escritor.Xml("prod/gCred"), c.gCred);
    if (!c.gCred.empty()) {
      // Checks that the group stands directly between NCM and CFOP. This works because the item
      // has no NVE, CEST or other element that belongs there; adding one to the fixture would
      // break the match without any error in the writer.
      EXPECT_NE(escritor.Filhos("prod").find("NCM gCred CFOP"), std::string::npos)
          << escritor.Filhos("prod");
    }
  }
}

// ---- veicProd, med, arma, comb

TEST(GerarVeicProd, WritesTheVehicleOnlyWithAChassis) {
  // All cases fill the same vehicle, so the differences come from the layout and the chassis
  // alone. The last case shows that a blank chassis suppresses the group although every other
  // field has a value.
  struct Case {
    const char *name;
    double versao;
    std::string chassi;
    std::string veicProd;
  };
  const Case cases[] = {
      {"4.00", 4.0, "9BWZZZ377VT004251",
       "<veicProd><tpOp>1</tpOp><chassi>9BWZZZ377VT004251</chassi><cCor>01</cCor>"
       "<xCor>Azul</xCor><pot>110</pot><cilin>1600</cilin><pesoL>1000</pesoL>"
       "<pesoB>1200</pesoB><nSerie>S1</nSerie><tpComb>16</tpComb><nMotor>M1</nMotor>"
       "<CMT>000001500</CMT><dist>2500</dist><anoMod>2024</anoMod><anoFab>2023</anoFab>"
       "<tpPint>S</tpPint><tpVeic>6</tpVeic><espVeic>1</espVeic><VIN>N</VIN>"
       "<condVeic>1</condVeic><cMod>123456</cMod><cCorDENATRAN>02</cCorDENATRAN>"
       "<lota>5</lota><tpRest>0</tpRest></veicProd>"},
      {"before 2.00: CM3 and CMKG", 1.1, "9BWZZZ377VT004251",
       "<veicProd><tpOp>1</tpOp><chassi>9BWZZZ377VT004251</chassi><cCor>01</cCor>"
       "<xCor>Azul</xCor><pot>110</pot><CM3>1600</CM3><pesoL>1000</pesoL>"
       "<pesoB>1200</pesoB><nSerie>S1</nSerie><tpComb>16</tpComb><nMotor>M1</nMotor>"
       "<CMKG>000001500</CMKG><dist>2500</dist><anoMod>2024</anoMod><anoFab>2023</anoFab>"
       "<tpPint>S</tpPint><tpVeic>6</tpVeic><espVeic>1</espVeic><VIN>N</VIN>"
       "<condVeic>1</condVeic><cMod>123456</cMod></veicProd>"},
      {"blank chassis", 4.0, "  ", ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    auto nfe = NovaNota(c.versao);
    TveicProd &v = Prod(*nfe).veicProd;
    v.chassi = c.chassi;
    v.cCor = "01";
    v.xCor = "Azul";
    v.pot = "110";
    // One model field has two tags: cilin, or CM3 before layout 2.00. CMT below works the same way
    // and becomes CMKG.
    v.cilin = "1600";
    v.pesoL = "1000";
    v.pesoB = "1200";
    v.nSerie = "S1";
    v.tpComb = "16";
    v.nMotor = "M1";
    // Kept as text, so the leading zeros must survive into the XML.
    v.CMT = "000001500";
    v.dist = "2500";
    v.anoMod = 2024;
    v.anoFab = 2023;
    v.tpPint = "S";
    v.tpVeic = 6;
    v.espVeic = 1;
    v.VIN = "N";
    v.cMod = "123456";
    // This field and lota are filled in for the old layout as well, where the element has to end
    // with cMod.
    v.cCorDENATRAN = "02";
    v.lota = 5;
    Escritor escritor(*nfe);
    escritor.Escrever();
    EXPECT_EQ(escritor.Xml("prod/veicProd"), c.veicProd);
    EXPECT_EQ(escritor.Alertas(), std::vector<std::string>{});
  }
}

TEST(GerarMed, OneMedicineFrom4AndBatchDataBefore) {
  struct Case {
    const char *name;
    double versao;
    std::string med;
    std::vector<std::string> alertas;
  };
  const Case cases[] = {
      {"4.00: ANVISA code, limit 1",
       4.0,
       "<med><cProdANVISA>1234567890123</cProdANVISA><xMotivoIsencao>Isento</xMotivoIsencao>"
       "<vPMC>9.90</vPMC></med>",
       {Alerta("K01", "med", "Numero do item", Maximo(1))}},
      {"3.10: the batch, up to 500",
       3.1,
       "<med><nLote>L7</nLote><qLote>1.500</qLote><dFab>2024-01-02</dFab><dVal>2025-01-02</dVal>"
       "<vPMC>9.90</vPMC></med>",
       {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    auto nfe = NovaNota(c.versao);
    // Two entries are one more than layout 4.00 accepts and well within what 3.10 does, so the
    // same data raises the alert in one case and none in the other. Both entries are written
    // either way.
    for (int i = 0; i < 2; ++i) {
      TMedCollectionItem &med = Prod(*nfe).med.New();
      // Each entry carries the fields of both layouts. 4.00 must pick the ANVISA code and the
      // exemption reason, 3.10 the batch, quantity and dates; vPMC belongs to both.
      med.cProdANVISA = "1234567890123";
      med.xMotivoIsencao = "Isento";
      med.nLote = "L7";
      med.qLote = Currency(1.5);
      med.dFab = EncodeDate(2024, 1, 2);
      med.dVal = EncodeDate(2025, 1, 2);
      med.vPMC = Currency(9.9);
    }
    Escritor escritor(*nfe);
    escritor.Escrever();
    EXPECT_EQ(escritor.Contar("prod", "med"), 2);
    EXPECT_EQ(escritor.Xml("prod/med"), c.med);
    EXPECT_EQ(escritor.Alertas(), c.alertas);
  }
}

TEST(GerarArma, WritesEachWeapon) {
  auto nfe = NovaNota();
  TArmaCollectionItem &arma = Prod(*nfe).arma.New();
  arma.tpArma = TTpArma::arma1;
  arma.nSerie = "A1";
  arma.nCano = "C1";
  arma.descr = "Pistola";
  Escritor escritor(*nfe);
  escritor.Escrever();
  EXPECT_EQ(escritor.Xml("prod/arma"), "<arma><tpArma>1</tpArma><nSerie>A1</nSerie>"
                                       "<nCano>C1</nCano><descr>Pistola</descr></arma>");
  // Takes the text after the last blank, that is the last child of prod, to show that the weapon
  // comes after the general elements such as indTot.
  EXPECT_EQ(escritor.Filhos("prod").substr(escritor.Filhos("prod").rfind(' ') + 1), "arma");
}

TEST(GerarComb, FuelGroup) {
  struct Case {
    const char *name;
    double versao;
    Ajuste ajuste;
    std::string comb;
    std::vector<std::string> alertas;
  };
  // The code 320102001 stands for the fuels without gas shares and 210203001 for LPG. Below 2.00
  // the form depends on the ICMS values: any of them brings in ICMSComb and its companions, and
  // none leaves the plain UFCons.
  const Case cases[] = {
      {"no ANP code: nothing", 4.0, [](TNFe &nfe) { Prod(nfe).comb.cProdANP = 0; }, "", {}},
      {"LPG: a whole share with two places, another with four, zero written",
       4.0,
       [](TNFe &nfe) {
         TComb &c = Prod(nfe).comb;
         // This code makes the writer add the three gas shares and vPart. pGNi is not set and must
         // still appear as 0.0000, while a share of exactly 100 has two decimals and 60.5 has
         // four.
         c.cProdANP = 210203001;
         c.pGLP = Currency(100);
         c.pGNn = Currency(60.5);
         c.vPart = Currency(10);
       },
       "<comb><cProdANP>210203001</cProdANP><descANP>GLP</descANP><pGLP>100.00</pGLP>"
       "<pGNn>60.5000</pGNn><pGNi>0.0000</pGNi><vPart>10.00</vPart><UFCons>SP</UFCons></comb>",
       {}},
      {"other ANP code: no shares; CODIF, qTemp, CIDE, encerrante, pBio, origComb",
       4.0,
       [](TNFe &nfe) {
         TComb &c = Prod(nfe).comb;
         // pGLP and vPart are filled as in the LPG case but must be left out here, because the ANP
         // code is another one.
         c.pGLP = Currency(100);
         c.vPart = Currency(10);
         c.CODIF = "123";
         c.qTemp = Currency(1.5);
         // One non-zero value is enough for the CIDE group, which then also writes its zero
         // fields.
         c.CIDE.qBCProd = Currency(2);
         c.encerrante.nBico = 3;
         c.encerrante.nTanque = 1;
         c.encerrante.vEncIni = Currency(100);
         c.encerrante.vEncFin = Currency(150.5);
         c.pBio = Currency(12);
         TorigCombCollectionItem &o = c.origComb.New();
         o.indImport = TIndImport::imp1;
         o.cUFOrig = 35;
         o.pOrig = Currency(100);
       },
       "<comb><cProdANP>320102001</cProdANP><descANP>GLP</descANP><CODIF>123</CODIF>"
       "<qTemp>1.5000</qTemp><UFCons>SP</UFCons><CIDE><qBCProd>2.0000</qBCProd>"
       "<vAliqProd>0.0000</vAliqProd><vCIDE>0.00</vCIDE></CIDE><encerrante><nBico>3</nBico>"
       "<nTanque>1</nTanque><vEncIni>100.000</vEncIni><vEncFin>150.500</vEncFin>"
       "</encerrante><pBio>12.0000</pBio><origComb><indImport>1</indImport>"
       "<cUFOrig>35</cUFOrig><pOrig>100.0000</pOrig></origComb></comb>",
       {}},
      {"a state that is none: alert tag UFcons",
       4.0,
       [](TNFe &nfe) { Prod(nfe).comb.UFCons = "XY"; },
       "<comb><cProdANP>320102001</cProdANP><descANP>GLP</descANP><UFCons>XY</UFCons></comb>",
       {Alerta("L120", "UFcons", "Sigla da UF de consumo", Invalido)}},
      {"3.10: pMixGN instead of descANP",
       3.1,
       [](TNFe &nfe) { Prod(nfe).comb.pMixGN = Currency(3); },
       "<comb><cProdANP>320102001</cProdANP><pMixGN>3.0000</pMixGN><UFCons>SP</UFCons></comb>",
       {}},
      {"before 2.00 with ICMS values: the old form",
       1.1,
       [](TNFe &nfe) {
         TComb &c = Prod(nfe).comb;
         // A single ICMS amount switches to the old form, in which ICMSComb is written whole with
         // zeros. The consumption state then comes from ICMSCons, RJ, and the SP set on comb does
         // not appear.
         c.ICMSComb.vICMS = Currency(5);
         c.CIDE.vCIDE = Currency(1);
         c.ICMSCons.UFCons = "RJ";
       },
       "<comb><cProdANP>320102001</cProdANP><CIDE><qBCProd>0.0000</qBCProd>"
       "<vAliqProd>0.0000</vAliqProd><vCIDE>1.00</vCIDE></CIDE><ICMSComb><vBCICMS>0.00"
       "</vBCICMS><vICMS>5.00</vICMS><vBCICMSST>0.00</vBCICMSST><vICMSST>0.00</vICMSST>"
       "</ICMSComb><ICMSCons><vBCICMSSTCons>0.00</vBCICMSSTCons><vICMSSTCons>0.00"
       "</vICMSSTCons><UFCons>RJ</UFCons></ICMSCons></comb>",
       {}},
      {"before 2.00 with interstate values only",
       1.1,
       [](TNFe &nfe) { Prod(nfe).comb.ICMSInter.vICMSSTDest = Currency(2); },
       "<comb><cProdANP>320102001</cProdANP><ICMSComb><vBCICMS>0.00</vBCICMS><vICMS>0.00"
       "</vICMS><vBCICMSST>0.00</vBCICMSST><vICMSST>0.00</vICMSST></ICMSComb><ICMSInter>"
       "<vBCICMSSTDest>0.00</vBCICMSSTDest><vICMSSTDest>2.00</vICMSSTDest></ICMSInter></comb>",
       {}},
      {"before 2.00 without ICMS values: the current form",
       1.1,
       [](TNFe &) {},
       "<comb><cProdANP>320102001</cProdANP><UFCons>SP</UFCons></comb>",
       {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    auto nfe = NovaNota(c.versao);
    TComb &comb = Prod(*nfe).comb;
    comb.cProdANP = 320102001;
    comb.descANP = "GLP";
    comb.UFCons = "SP";
    // Runs after the common values, so a case can override them: one sets the code to 0 and
    // another replaces the state. descANP is set for all cases, yet only the 4.00 ones expect it.
    c.ajuste(*nfe);
    Escritor escritor(*nfe);
    escritor.Escrever();
    EXPECT_EQ(escritor.Xml("prod/comb"), c.comb);
    EXPECT_EQ(escritor.Alertas(), c.alertas);
  }
}

// ---- imposto

void ComIBSCBS(TNFe &nfe) {
  // The CST and the classification are all the group cases set to make IBSCBS appear. No amounts
  // are needed, since the test looks at group names and not at their content.
  Imposto(nfe).IBSCBS.CST = TCSTIBSCBS::cib000;
  Imposto(nfe).IBSCBS.cClassTrib = "000001";
}

TEST(GerarImposto, ChoosesTheGroupsByDocumentAndItem) {
  struct Case {
    const char *name;
    Ajuste ajuste;
    std::string grupos;
  };
  // The names are compared in order, so the cases also fix the sequence: IPI before ISSQN, II
  // after ICMS, each ST group after its own tax, and IBSCBS last.
  const Case cases[] = {
      {"goods", [](TNFe &) {}, "ICMS PIS COFINS"},
      {"credit note of kind 01: only the reform's taxes",
       [](TNFe &nfe) {
         // Together with kind 01 this purpose drops ICMS, PIS and COFINS but keeps vTotTrib. The
         // same purpose with kind 03, further down, keeps them, so the purpose alone does not
         // decide.
         nfe.ide.finNFe = TFinNFe::fin5;
         nfe.ide.tpNFCredito = TtpNFCredito::cred01;
         Imposto(nfe).vTotTrib = Currency(1);
         ComIBSCBS(nfe);
       },
       "vTotTrib IBSCBS"},
      {"debit note: no item taxes", [](TNFe &nfe) { nfe.ide.finNFe = TFinNFe::fin6; }, ""},
      {"credit note of kind 03: every tax, the reform's last",
       [](TNFe &nfe) {
         nfe.ide.finNFe = TFinNFe::fin5;
         nfe.ide.tpNFCredito = TtpNFCredito::cred03;
         ComIBSCBS(nfe);
       },
       "ICMS PIS COFINS IBSCBS"},
      {"service item of 4.00: ISSQN instead of ICMS",
       [](TNFe &nfe) {
         Imposto(nfe).ISSQN.cListServ = "14.01";
         // Gives IPI a base so that the group is written. With CST 00 and all values at zero it
         // would be left out, as the IPI test shows.
         Imposto(nfe).IPI.vBC = Currency(10);
         ComIBSCBS(nfe);
       },
       "IPI ISSQN PIS COFINS IBSCBS"},
      {"import: II", [](TNFe &nfe) { Prod(nfe).CFOP = "3102"; }, "ICMS II PIS COFINS"},
      {"interstate sale to a final consumer: ICMSUFDest",
       [](TNFe &nfe) {
         // The share is the one field of the group that is set, and it is enough to bring
         // ICMSUFDest in. The bases below do the same for the two ST groups.
         Imposto(nfe).ICMSUFDest.pICMSInterPart = Currency(100);
         Imposto(nfe).PISST.vBC = Currency(1);
         Imposto(nfe).COFINSST.vBC = Currency(1);
       },
       "ICMS PIS PISST COFINS COFINSST ICMSUFDest"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    auto nfe = NovaNota();
    c.ajuste(*nfe);
    Escritor escritor(*nfe);
    escritor.Escrever();
    EXPECT_EQ(escritor.Filhos("imposto"), c.grupos);
  }
}

TEST(GerarImposto, ServiceItemByLayout) {
  struct Case {
    const char *name;
    double versao;
    std::string cListServ;
    TCSitTrib cSitTrib;
    std::string grupos;
    std::vector<std::string> alertas;
  };
  const std::string dsc = "Lista Prestação de Serviços";
  // What makes an item a service depends on the layout. A filled cListServ is enough in 4.00 but
  // not in 3.00, where the item stays goods with ICMS; in 2.00 a cSitTrib is set and gives ISSQN.
  const Case cases[] = {
      {"14.01 is a listed item", 4.0, "14.01", TCSitTrib::sittNenhum, "ISSQN PIS COFINS", {}},
      {"14.10 is listed too", 4.0, "14.10", TCSitTrib::sittNenhum, "ISSQN PIS COFINS", {}},
      {"14.14 is not",
       4.0,
       "14.14",
       TCSitTrib::sittNenhum,
       "ISSQN PIS COFINS",
       {Alerta("U06", "cListServ", dsc, Invalido)}},
      {"3.00 with cListServ alone: goods",
       3.0,
       "1401",
       TCSitTrib::sittNenhum,
       "ICMS PIS COFINS",
       {}},
      {"2.00: cSitTrib makes the service item",
       2.0,
       "1401",
       TCSitTrib::sittN,
       "ISSQN PIS COFINS",
       {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    auto nfe = NovaNota(c.versao);
    TISSQN &issqn = Imposto(*nfe).ISSQN;
    issqn.cListServ = c.cListServ;
    issqn.cSitTrib = c.cSitTrib;
    issqn.cMunFG = 3550308;
    Escritor escritor(*nfe);
    // Turns on the check of cListServ against the list of services, which the alert for 14.14
    // needs. 14.10 guards against the zero at the end being lost or refused.
    escritor.Opcoes().ValidarListaServicos = true;
    escritor.Escrever();
    EXPECT_EQ(escritor.Filhos("imposto"), c.grupos);
    // Looks at this field's alerts alone, since the rest of the service data is left empty here.
    EXPECT_EQ(escritor.AlertasCom("cListServ"), c.alertas);
  }
}

TEST(GerarISSQN, ElementsByLayout) {
  struct Case {
    const char *name;
    double versao;
    std::string issqn;
  };
  const Case cases[] = {
      {"2.00: cSitTrib, rates with two places", 2.0,
       "<ISSQN><vBC>100.00</vBC><vAliq>5.00</vAliq><vISSQN>5.00</vISSQN><cMunFG>3550308</cMunFG>"
       "<cListServ>1401</cListServ><cSitTrib>N</cSitTrib></ISSQN>"},
      {"3.10: the deductions and indicators", 3.1,
       "<ISSQN><vBC>100.00</vBC><vAliq>5.0000</vAliq><vISSQN>5.00</vISSQN>"
       "<cMunFG>3550308</cMunFG><cListServ>14.01</cListServ><vDeducao>1.00</vDeducao>"
       "<vISSRet>2.00</vISSRet><indISS>1</indISS><cServico>S1</cServico><cMun>3550308</cMun>"
       "<cPais>1058</cPais><nProcesso>P1</nProcesso><indIncentivo>2</indIncentivo></ISSQN>"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    auto nfe = NovaNota(c.versao);
    TISSQN &issqn = Imposto(*nfe).ISSQN;
    // The service code is given in the style of each layout, without the dot for 2.00, and is
    // expected back unchanged.
    issqn.cListServ = c.versao < 3.1 ? "1401" : "14.01";
    // In 2.00 this value is needed and written as N. In 3.10 the element is gone, although the
    // model still holds the value.
    issqn.cSitTrib = TCSitTrib::sittN;
    issqn.vBC = Currency(100);
    issqn.vAliq = Currency(5);
    issqn.vISSQN = Currency(5);
    issqn.cMunFG = 3550308;
    // This value and the ones below are filled in for both layouts; 2.00 must leave them out.
    // indISS is not assigned and still comes out as 1 in 3.10.
    issqn.vDeducao = Currency(1);
    issqn.vISSRet = Currency(2);
    issqn.cServico = "S1";
    issqn.cMun = 3550308;
    issqn.cPais = 1058;
    issqn.nProcesso = "P1";
    issqn.indIncentivo = TIncentivoFiscal::inc2;
    Escritor escritor(*nfe);
    escritor.Escrever();
    EXPECT_EQ(escritor.Xml("imposto/ISSQN"), c.issqn);
    EXPECT_EQ(escritor.Alertas(), std::vector<std::string>{});
  }
}

TEST(GerarISSQN, AlertsAnUnknownMunicipality) {
  auto nfe = NovaNota();
  Imposto(*nfe).ISSQN.cListServ = "14.01";
  // Differs only in its last digit from 3550308, which the layout test writes without an alert. A
  // check on the length or the state prefix would not notice the difference.
  Imposto(*nfe).ISSQN.cMunFG = 3550301;
  Escritor escritor(*nfe);
  escritor.Escrever();
  EXPECT_EQ(escritor.Alertas(), (std::vector<std::string>{
                                    Alerta("U05", "cMunFG", "Código do Município FG", Invalido)}));
}

TEST(GerarIPI, WhenAndHowTheGroupIsWritten) {
  struct Case {
    const char *name;
    int modelo;
    bool naoTributado;
    Ajuste ajuste;
    std::string ipi;
    std::vector<std::string> alertas;
  };
  const std::string cst = "Código da situação tributária ";
  const Case cases[] = {
      {"NFC-e: never",
       65,
       true,
       [](TNFe &nfe) {
         // The base and the framing code would bring the group in on an NF-e, and the option is on
         // as well. The model 65 must override all three.
         Imposto(nfe).IPI.vBC = Currency(100);
         Imposto(nfe).IPI.cEnq = "999";
       },
       "",
       {}},
      {"untaxed, option off: nothing",
       55,
       false,
       [](TNFe &nfe) { Imposto(nfe).IPI.CST = TIPICST::ipi53; },
       "",
       {}},
      {"untaxed, option on: IPINT",
       55,
       true,
       [](TNFe &nfe) { Imposto(nfe).IPI.CST = TIPICST::ipi53; },
       "<IPI><cEnq>999</cEnq><IPINT><CST>53</CST></IPINT></IPI>",
       {}},
      {"CST 00 with nothing: nothing", 55, true, [](TNFe &) {}, "", {}},
      {"CST 00 with a base",
       55,
       true,
       [](TNFe &nfe) {
         TIPI &ipi = Imposto(nfe).IPI;
         ipi.vBC = Currency(100);
         ipi.pIPI = Currency(10);
         ipi.vIPI = Currency(10);
         // The producer and seal fields are optional and come before cEnq. cEnq is not set here
         // and is written as 999; clEnq is set but must not appear in 4.00.
         ipi.CNPJProd = CNPJEmitente;
         ipi.cSelo = "SELO";
         ipi.qSelo = 3;
         ipi.clEnq = "C";
       },
       "<IPI><CNPJProd>11222333000181</CNPJProd><cSelo>SELO</cSelo><qSelo>3</qSelo>"
       "<cEnq>999</cEnq><IPITrib><CST>00</CST><vBC>100.00</vBC><pIPI>10.0000</pIPI>"
       "<vIPI>10.00</vIPI></IPITrib></IPI>",
       {}},
      {"both forms: the alert and the per-unit form",
       55,
       true,
       [](TNFe &nfe) {
         TIPI &ipi = Imposto(nfe).IPI;
         ipi.CST = TIPICST::ipi50;
         ipi.cEnq = "101";
         // One field of the percentage form is enough for the conflict with the per-unit form. The
         // per-unit form is then written, 2 units at 1.25 making 2.50, and pIPI is left out.
         ipi.pIPI = Currency(10);
         ipi.qUnid = Currency(2);
         ipi.vUnid = Currency(1.25);
         ipi.vIPI = Currency(2.5);
       },
       "<IPI><cEnq>101</cEnq><IPITrib><CST>50</CST><qUnid>2.0000</qUnid>"
       "<vUnid>1.2500</vUnid><vIPI>2.50</vIPI></IPITrib></IPI>",
       {Alerta("O07", "IPITrib", "IPI Tributável",
               "As TAG <vBC> e <pIPI> não podem ser informadas em conjunto com as TAG <qUnid> e "
               "<vUnid>")}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    auto nfe = NovaNota(4.0, c.modelo);
    c.ajuste(*nfe);
    Escritor escritor(*nfe);
    // Goes through the writer's options, so it has to be set before Escrever.
    escritor.Opcoes().GerarIPINaoTributado = c.naoTributado;
    escritor.Escrever();
    EXPECT_EQ(escritor.Xml("imposto/IPI"), c.ipi);
    EXPECT_EQ(escritor.AlertasCom("ID:O"), c.alertas);
  }
}

TEST(GerarIPI, KeepsTheDefaultFramingInTheModel) {
  auto nfe = NovaNota(3.1);
  Imposto(*nfe).IPI.vBC = Currency(100);
  Imposto(*nfe).IPI.clEnq = "C";
  Escritor escritor(*nfe);
  escritor.Escrever();
  // The test never assigns cEnq, so the 999 was stored by the writer. It stays in the note after
  // writing, and later users of the model will find it there.
  EXPECT_EQ(Imposto(*nfe).IPI.cEnq, "999");
  // Layout 3.10 still writes clEnq, which the 4.00 case of the previous test leaves out.
  EXPECT_EQ(escritor.Xml("imposto/IPI"),
            "<IPI><clEnq>C</clEnq><cEnq>999</cEnq><IPITrib><CST>00</CST><vBC>100.00</vBC>"
            "<pIPI>0.0000</pIPI><vIPI>0.00</vIPI></IPITrib></IPI>");
}

TEST(GerarII, ImportsAlwaysGetTheGroup) {
  struct Case {
    const char *name;
    std::string cfop;
    Currency vIOF;
    std::string ii;
  };
  // CFOP codes that begin with 3 are imports, and for them the group is written even with nothing
  // but zeros. For a domestic code one non-zero amount is needed, here the IOF, and the other
  // three are then written as zeros.
  const Case cases[] = {
      {"CFOP 3102 with zeros", "3102", Currency(),
       "<II><vBC>0.00</vBC><vDespAdu>0.00</vDespAdu><vII>0.00</vII><vIOF>0.00</vIOF></II>"},
      {"domestic with IOF", "5102", Currency(1),
       "<II><vBC>0.00</vBC><vDespAdu>0.00</vDespAdu><vII>0.00</vII><vIOF>1.00</vIOF></II>"},
      {"domestic with zeros", "5102", Currency(), ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    auto nfe = NovaNota();
    Prod(*nfe).CFOP = c.cfop;
    Imposto(*nfe).II.vIOF = c.vIOF;
    Escritor escritor(*nfe);
    escritor.Escrever();
    EXPECT_EQ(escritor.Xml("imposto/II"), c.ii);
  }
}

TEST(GerarPIS, SubgroupByCST) {
  struct Case {
    const char *name;
    int modelo;
    TCSTPIS cst;
    Ajuste ajuste;
    std::string pis;
    std::vector<std::string> alertas;
  };
  // The first and fourth cases have the same zeros and CST and differ in the model: the NFC-e
  // drops the whole group, the NF-e writes it. On an NFC-e this applies to CST 01 but not to 07 or
  // 49, which are written without amounts.
  const Case cases[] = {
      {"NFC-e, CST 01, zeros: nothing", 65, TCSTPIS::pis01, [](TNFe &) {}, "", {}},
      {"NFC-e, CST 07: NT",
       65,
       TCSTPIS::pis07,
       [](TNFe &) {},
       "<PIS><PISNT><CST>07</CST></PISNT></PIS>",
       {}},
      {"NFC-e, CST 49, zeros: Outr",
       65,
       TCSTPIS::pis49,
       [](TNFe &) {},
       "<PIS><PISOutr><CST>49</CST><vBC>0.00</vBC><pPIS>0.0000</pPIS><vPIS>0.00</vPIS>"
       "</PISOutr></PIS>",
       {}},
      {"NF-e, CST 01, zeros: Aliq",
       55,
       TCSTPIS::pis01,
       [](TNFe &) {},
       "<PIS><PISAliq><CST>01</CST><vBC>0.00</vBC><pPIS>0.0000</pPIS><vPIS>0.00</vPIS>"
       "</PISAliq></PIS>",
       {}},
      {"CST 03: Qtde",
       55,
       TCSTPIS::pis03,
       [](TNFe &nfe) {
         // The amounts agree with each other: 10 units at 0.50 make 5.00. The quantity and the
         // rate have four decimals, the tax has two.
         Imposto(nfe).PIS.qBCProd = Currency(10);
         Imposto(nfe).PIS.vAliqProd = Currency(0.5);
         Imposto(nfe).PIS.vPIS = Currency(5);
       },
       "<PIS><PISQtde><CST>03</CST><qBCProd>10.0000</qBCProd><vAliqProd>0.5000</vAliqProd>"
       "<vPIS>5.00</vPIS></PISQtde></PIS>",
       {}},
      {"CST 99 with both forms: the alert and the quantity form",
       55,
       TCSTPIS::pis99,
       [](TNFe &nfe) {
         // A base from the percentage form and a quantity from the other form, both non-zero, are
         // the conflict. The quantity form is written with its missing rate as zero, and vBC does
         // not appear.
         Imposto(nfe).PIS.vBC = Currency(10);
         Imposto(nfe).PIS.qBCProd = Currency(10);
       },
       "<PIS><PISOutr><CST>99</CST><qBCProd>10.0000</qBCProd><vAliqProd>0.0000</vAliqProd>"
       "<vPIS>0.00</vPIS></PISOutr></PIS>",
       {Alerta("Q05", "PISOutr", "Grupo PIS outras operações",
               "As TAG <vBC> e <pPIS> não podem ser informadas em conjunto com as TAG "
               "<qBCProd> e <vAliqProd>")}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    auto nfe = NovaNota(4.0, c.modelo);
    Imposto(*nfe).PIS.CST = c.cst;
    // COFINS keeps one CST for all cases, so what varies between them is the PIS data and the
    // model. Its own alerts carry another ID and are not in the filtered list.
    Imposto(*nfe).COFINS.CST = TCSTCofins::cof07;
    c.ajuste(*nfe);
    Escritor escritor(*nfe);
    escritor.Escrever();
    EXPECT_EQ(escritor.Xml("imposto/PIS"), c.pis);
    EXPECT_EQ(escritor.AlertasCom("ID:Q"), c.alertas);
  }
}

TEST(GerarCOFINS, SameRulesWithItsOwnTexts) {
  auto nfe = NovaNota(2.0);
  TCOFINS &cofins = Imposto(*nfe).COFINS;
  cofins.CST = TCSTCofins::cof98;
  // A rate from the percentage form and one from the quantity form are set with both bases at
  // zero, which shows that the rates alone cause the conflict.
  cofins.pCOFINS = Currency(3);
  cofins.vAliqProd = Currency(1);
  cofins.vCOFINS = Currency(4);
  Escritor escritor(*nfe);
  escritor.Escrever();
  EXPECT_EQ(escritor.Xml("imposto/COFINS"),
            "<COFINS><COFINSOutr><CST>98</CST><qBCProd>0.0000</qBCProd><vAliqProd>1.0000"
            "</vAliqProd><vCOFINS>4.00</vCOFINS></COFINSOutr></COFINS>");
  EXPECT_EQ(escritor.AlertasCom("ID:S"),
            (std::vector<std::string>{
                Alerta("S05", "COFINSOutr", "Grupo PIS outras operações",
                       "As TAG <vBC> e <pCOFINS> não podem ser informadas em conjunto com as TAG "
                       "<qBCProd> e <vAliqProd>")}));

  // The reference still leads into the note the writer works on, so the second write sees this
  // change. vAliqProd keeps its 1 from above, yet CST 02 uses the percentage form alone and
  // ignores it. The rate has two decimals in layout 2.00.
  cofins.CST = TCSTCofins::cof02;
  cofins.vBC = Currency(100);
  escritor.Escrever();
  EXPECT_EQ(escritor.Xml("imposto/COFINS"),
            "<COFINS><COFINSAliq><CST>02</CST><vBC>100.00</vBC><pCOFINS>3.00</pCOFINS>"
            "<vCOFINS>4.00</vCOFINS></COFINSAliq></COFINS>");
}

TEST(GerarPISST, OneFormOrNone) {
  struct Case {
    const char *name;
    double versao;
    TPISST st;
    std::string pisst;
    std::vector<std::string> alertas;
  };
  const std::string mensagem = "As TAG <vBC> e <pPIS> não podem ser informadas em conjunto com as "
                               "TAG <qBCProd> e <vAliqProd>";
  // Takes whole numbers, in the order base, rate, quantity, unit rate, tax and indicator. The
  // first two belong to the percentage form and the next two to the quantity form.
  auto st = [](int vBC, int pPIS, int qBCProd, int vAliqProd, int vPIS, TSomaPISST ind) {
    TPISST s;
    s.vBC = Currency(vBC);
    s.pPIS = Currency(pPIS);
    s.qBCProd = Currency(qBCProd);
    s.vAliqProd = Currency(vAliqProd);
    s.vPIS = Currency(vPIS);
    s.indSomaPISST = ind;
    return s;
  };
  // A form is chosen by its base or its rate. In the second case both are present, and 5 units at
  // 2 give the 10.00 that is written; in the last one a tax and an indicator without base or rate
  // produce no group.
  const Case cases[] = {
      {"percentage form with its indicator",
       4.0,
       st(100, 1, 0, 0, 1, TSomaPISST::spis1),
       "<PISST><vBC>100.00</vBC><pPIS>1.0000</pPIS><vPIS>1.00</vPIS>"
       "<indSomaPISST>1</indSomaPISST></PISST>",
       {}},
      {"both forms: quantity wins, with the alert",
       4.0,
       st(100, 0, 5, 2, 10, TSomaPISST::spisNenhum),
       "<PISST><qBCProd>5.0000</qBCProd><vAliqProd>2.0000</vAliqProd><vPIS>10.00</vPIS></PISST>",
       {Alerta("R01", "PISST", "Grupo PIS outras operações", mensagem)}},
      {"indicator before 4.00: not written",
       3.1,
       st(0, 0, 5, 0, 0, TSomaPISST::spis0),
       "<PISST><qBCProd>5.0000</qBCProd><vAliqProd>0.0000</vAliqProd><vPIS>0.00</vPIS></PISST>",
       {}},
      {"only the value: nothing", 4.0, st(0, 0, 0, 0, 10, TSomaPISST::spis1), "", {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    auto nfe = NovaNota(c.versao);
    Imposto(*nfe).PISST = c.st;
    Escritor escritor(*nfe);
    escritor.Escrever();
    EXPECT_EQ(escritor.Xml("imposto/PISST"), c.pisst);
    EXPECT_EQ(escritor.AlertasCom("ID:R"), c.alertas);
  }
}

TEST(GerarCOFINSST, SameRulesWithItsOwnTexts) {
  auto nfe = NovaNota();
  TCOFINSST &st = Imposto(*nfe).COFINSST;
  // As with COFINS, one rate from each form is enough for the alert, and the quantity form wins
  // with a zero quantity.
  st.pCOFINS = Currency(3);
  st.vAliqProd = Currency(1);
  st.vCOFINS = Currency(4);
  // The value 0 is a real answer and must be written. It differs from having no indicator, for
  // which the PISST test expects no element.
  st.indSomaCOFINSST = TSomaCOFINSST::scof0;
  Escritor escritor(*nfe);
  escritor.Escrever();
  EXPECT_EQ(escritor.Xml("imposto/COFINSST"),
            "<COFINSST><qBCProd>0.0000</qBCProd><vAliqProd>1.0000</vAliqProd>"
            "<vCOFINS>4.00</vCOFINS><indSomaCOFINSST>0</indSomaCOFINSST></COFINSST>");
  EXPECT_EQ(escritor.Alertas(),
            (std::vector<std::string>{
                Alerta("T01", "COFINSST", "Grupo de COFINS Substituição Tributária",
                       "As TAG <vBC> e <pCOFINS> não podem ser informadas em conjunto com as TAG "
                       "<qBCProd> e <vAliqProd>")}));
}

TEST(GerarICMSUFDest, ElementsByLayout) {
  struct Case {
    const char *name;
    double versao;
    std::string grupo;
  };
  const Case cases[] = {
      {"4.00 with the FCP base", 4.0,
       "<ICMSUFDest><vBCUFDest>100.00</vBCUFDest><vBCFCPUFDest>100.00</vBCFCPUFDest>"
       "<pFCPUFDest>2.0000</pFCPUFDest><pICMSUFDest>18.0000</pICMSUFDest>"
       "<pICMSInter>12.00</pICMSInter><pICMSInterPart>100.0000</pICMSInterPart>"
       "<vFCPUFDest>2.00</vFCPUFDest><vICMSUFDest>6.00</vICMSUFDest>"
       "<vICMSUFRemet>0.00</vICMSUFRemet></ICMSUFDest>"},
      {"3.10", 3.1,
       "<ICMSUFDest><vBCUFDest>100.00</vBCUFDest><pFCPUFDest>2.0000</pFCPUFDest>"
       "<pICMSUFDest>18.0000</pICMSUFDest><pICMSInter>12.00</pICMSInter>"
       "<pICMSInterPart>100.0000</pICMSInterPart><vFCPUFDest>2.00</vFCPUFDest>"
       "<vICMSUFDest>6.00</vICMSUFDest><vICMSUFRemet>0.00</vICMSUFRemet></ICMSUFDest>"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    auto nfe = NovaNota(c.versao);
    TICMSUFDest &uf = Imposto(*nfe).ICMSUFDest;
    // The numbers fit together: the rates differ by 18 - 12 = 6, so a base of 100 gives 6.00 for
    // the destination state at a share of 100, and the fund gets 2 percent, 2.00. vICMSUFRemet is
    // not set and is written as 0.00.
    uf.vBCUFDest = Currency(100);
    // Filled in for both layouts, but 3.10 has no element for it and must leave it out without an
    // alert.
    uf.vBCFCPUFDest = Currency(100);
    uf.pFCPUFDest = Currency(2);
    uf.pICMSUFDest = Currency(18);
    // This rate is written with two decimals, 12.00, while the other rates of the group have four.
    uf.pICMSInter = Currency(12);
    uf.pICMSInterPart = Currency(100);
    uf.vFCPUFDest = Currency(2);
    uf.vICMSUFDest = Currency(6);
    Escritor escritor(*nfe);
    escritor.Escrever();
    EXPECT_EQ(escritor.Xml("imposto/ICMSUFDest"), c.grupo);
  }
}

TEST(GerarICMSUFDest, AlertsWithTheFundDescriptionsAsTheyStand) {
  auto nfe = NovaNota();
  TICMSUFDest &uf = Imposto(*nfe).ICMSUFDest;
  // Needed to have the group written; the fund values below would otherwise have to bring it in by
  // themselves.
  uf.pICMSInterPart = Currency(100);
  // Six digits before the decimals are too many for this rate. The alert quotes the number in
  // brackets without decimals, [123456], and the amount below is treated the same way.
  uf.pFCPUFDest = Currency(123456);
  uf.vFCPUFDest = Currency(900000000000000);
  Escritor escritor(*nfe);
  escritor.Escrever();
  const std::string maior = "Tamanho maior que o máximo permitido";
  EXPECT_EQ(escritor.Alertas(),
            (std::vector<std::string>{
                Alerta("NA05", "pFCPUFDest",
                       "Alíquota do ICMS realtivo ao Fundo de Combate à Pobreza",
                       maior + " [123456]"),
                Alerta("NA13", "vFCPUFDest", "Valor do ICMS realtivo ao Fundo de Combate à Pobreza",
                       maior + " [900000000000000]"),
            }));
}

TEST(GerarImpostoDevol, WrittenForReturnedGoods) {
  struct Case {
    const char *name;
    Currency pDevol;
    std::string devol;
  };
  const Case cases[] = {
      {"half returned", Currency(50),
       "<impostoDevol><pDevol>50.00</pDevol><IPI><vIPIDevol>3.00</vIPIDevol></IPI>"
       "</impostoDevol>"},
      {"nothing returned", Currency(), ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    auto nfe = NovaNota();
    nfe->det.Items(0).pDevol = c.pDevol;
    // Set in both cases, so the second one shows that a returned IPI without a returned percentage
    // is dropped.
    nfe->det.Items(0).vIPIDevol = Currency(3);
    Escritor escritor(*nfe);
    escritor.Escrever();
    EXPECT_EQ(escritor.Xml("impostoDevol"), c.devol);
  }
}

TEST(GerarObsItem, ObservationsWithTheirFieldNames) {
  struct Case {
    const char *name;
    TobsItem cont;
    TobsItem fisco;
    std::string obsItem;
    std::vector<std::string> alertas;
  };
  const std::string dsc = "Identificação do Campo";
  // Whether an observation is written depends on its text and not on its name. A blank text is
  // enough to get it written, but comes out as an empty tag with an alert. An empty name gives an
  // empty attribute and an alert, and the name of 21 characters is written in full despite its
  // alert.
  const Case cases[] = {
      {"no texts: nothing", Obs("Campo", ""), Obs("Campo", ""), "", {}},
      {"a blank text is written, and alerted",
       Obs("", ""),
       Obs("Campo", " "),
       "<obsItem><obsFisco xCampo=\"Campo\"><xTexto/></obsFisco></obsItem>",
       {Alerta("VA07", "xTexto", "Conteúdo do Campo", Vazio)}},
      {"an empty field name",
       Obs("", "A"),
       Obs("", ""),
       "<obsItem><obsCont xCampo=\"\"><xTexto>A</xTexto>"
       "</obsCont></obsItem>",
       {Alerta("VA03", "xCampo", dsc, Vazio)}},
      {"both, the tax office's name too long",
       Obs("Lote", "L1"),
       Obs("123456789012345678901", "F"),
       "<obsItem><obsCont xCampo=\"Lote\"><xTexto>L1</xTexto></obsCont>"
       "<obsFisco xCampo=\"123456789012345678901\"><xTexto>F</xTexto></obsFisco></obsItem>",
       {Alerta("VA06", "xCampo", dsc, "Tamanho maior que o máximo permitido")}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    auto nfe = NovaNota();
    nfe->det.Items(0).obsCont = c.cont;
    nfe->det.Items(0).obsFisco = c.fisco;
    Escritor escritor(*nfe);
    escritor.Escrever();
    EXPECT_EQ(escritor.Xml("obsItem"), c.obsItem);
    EXPECT_EQ(escritor.Alertas(), c.alertas);
  }
}

// ---- the whole item

TEST(GerarDet, AFullItemIsWellFormedXml) {
  // Puts the optional groups together in one item, with markup characters in several texts. An
  // unescaped & or < in any of them would make the document unreadable for a parser, which
  // comparisons of small fragments might not show.
  auto nfe = NovaNota();
  TDetCollectionItem &det = nfe->det.Items(0);
  det.prod.cProd = "<P&1>";
  det.prod.xProd = "Óleo \"diesel\" & aditivo";
  // The chassis, the ANP code and the list entries below each bring in their group, so all four
  // specific products end up in the same prod.
  det.prod.veicProd.chassi = "9BWZZZ377VT004251";
  det.prod.comb.cProdANP = 320102001;
  det.prod.comb.UFCons = "SP";
  det.prod.med.New().cProdANVISA = "1234567";
  det.prod.arma.New().descr = "<arma>";
  det.imposto.IPI.vBC = Currency(1);
  // Without a returned percentage there would be no impostoDevol among the children compared
  // below.
  det.pDevol = Currency(10);
  // The field name is written as an attribute and the text as element content, so this covers
  // escaping in both places.
  det.obsCont = Obs("C&C", "texto <livre>");
  det.infAdProd = "LOTE 7";
  Escritor escritor(*nfe);
  escritor.Escrever();
  // The empty path selects the det itself. Its children must come in this sequence, with infAdProd
  // before obsItem.
  EXPECT_EQ(escritor.Filhos(""), "prod imposto impostoDevol infAdProd obsItem");

  // Checks that the result can be parsed, not that the texts come back unchanged.
  EXPECT_TRUE(testing::BemFormado(testing::Xml(escritor)));
}
} // namespace VEKT_UNITY_ID
} // namespace
} // namespace vekt::fiscal::model
