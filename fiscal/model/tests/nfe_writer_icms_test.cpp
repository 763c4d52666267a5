/*
 * Checks the ICMS group of one item, its XML and its alerts, across tax codes, regimes, states,
 * layout versions and writer options. The rows of each table change a shared sample invoice
 * through a function, and Verificar takes them through the same path: fill, prepare, write,
 * compare. IcmsWriter writes the whole invoice first and then the group once more, so that the
 * alerts compared come from the group alone. The finished document is also passed to xmllint,
 * which must be installed for these tests to pass.
 */
#include <gtest/gtest.h>

#include "fiscal/model/nfe_writer.h"

#include "fiscal/model/tests/nfe_writer_fixture.h"

#include <functional>
#include <string>
#include <vector>

namespace vekt::fiscal::model {
namespace {
using namespace testing;

/// Writes the ICMS group of the first item into the document.
class IcmsWriter : public TNFeXmlWriter {
public:
  using TNFeXmlWriter::TNFeXmlWriter;

  /// The ICMS element, in UTF-8 (an empty element as one tag), after writing
  /// the invoice.
  std::string Icms() {
    // Comes first because it builds the document, whose root the group is appended to below.
    GerarXml();
    // Drops the alerts of the full pass. Without this, the expected list would also hold those of
    // the rest of the invoice, and those of this group twice.
    ListaDeAlertas().Clear();
    // Index 0 is the one item that PreencherNFe adds. The document takes the new node, and the
    // returned pointer is used to serialize it from there.
    TVektXmlNode *icms = Document().Root()->AppendChild(GerarICMS(0));
    return icms->OuterXml();
  }
};

struct Case {
  const char *name;
  // A std::function and not a plain pointer, because the helper for rejections 938 and 906 returns
  // lambdas that capture.
  std::function<void(TNFe &, TNFeXmlWriterOptions &)> preparar;
  std::string icms;
  // Empty by default, so a row that lists no alerts demands that there be none.
  std::vector<std::string> alertas = {};
};

void Verificar(const Case &c) {
  SCOPED_TRACE(c.name);
  // The full invoice carries an issue time, so the offset is fixed to keep the document
  // independent of the machine's zone.
  FusoFixo fuso;
  TNFe nfe;
  PreencherNFe(nfe);
  // Built before the row is prepared, since the row also sets options of the writer; its later
  // changes to the invoice are seen when the XML is generated.
  IcmsWriter writer(nfe);
  c.preparar(nfe, writer.Opcoes());
  EXPECT_EQ(writer.Icms(), c.icms);
  EXPECT_EQ(Alertas(writer), c.alertas);
  // Tests the whole document, with the group appended a second time under the root.
  EXPECT_TRUE(BemFormado(Xml(writer)));
}

// Reaches the item that PreencherNFe adds, so it must be called after that function has run.
TICMS &Icms(TNFe &nfe) {
  return nfe.det.Items(0).imposto.ICMS;
}

// The sample starts with regime crt3 and CST 41, and the rows move away from that. They show that
// the name of the group and the code inside it are separate choices: 60rep is written as CST 60 in
// ICMSST under 4.00, but in ICMS60 under 3.10.
TEST(TNFeXmlWriterICMS, ChoosesTheGroupByRegimeAndCode) {
  const Case cases[] = {
      {"Simples Nacional MEI with 102 and no origin",
       [](TNFe &nfe, TNFeXmlWriterOptions &) {
         nfe.emit.CRT = TRegimeTributario::crt4;
         // Without an origin the orig element is left out altogether, where the other rows write
         // 0.
         Icms(nfe).orig = TOrigemMercadoria::origNenhum;
         Icms(nfe).CSOSN = TCSOSNIcms::csosn102;
       },
       "<ICMS><ICMSSN102><CSOSN>102</CSOSN></ICMSSN102></ICMS>"},
      {"single-phase 02 whatever the regime",
       [](TNFe &nfe, TNFeXmlWriterOptions &) {
         // The same regime as in the row above, but the CST decides here and leads to ICMS02 in
         // place of a Simples Nacional group.
         nfe.emit.CRT = TRegimeTributario::crt4;
         Icms(nfe).CST = TCSTIcms::cst02;
         Icms(nfe).qBCMono = Currency(10);
         Icms(nfe).adRemICMS = Currency(1.2345);
         // Given by the row and written as it stands: 10 times 1.2345 would be 12.345. Quantity
         // and rate take four decimals, the value two.
         Icms(nfe).vICMSMono = Currency(12.35);
       },
       "<ICMS><ICMS02><orig>0</orig><CST>02</CST><qBCMono>10.0000</qBCMono>"
       "<adRemICMS>1.2345</adRemICMS><vICMSMono>12.35</vICMSMono></ICMS02></ICMS>"},
      {"60rep in 4.00",
       [](TNFe &nfe, TNFeXmlWriterOptions &) { Icms(nfe).CST = TCSTIcms::cst60rep; },
       "<ICMS><ICMSST><orig>0</orig><CST>60</CST><vBCSTRet>0.00</vBCSTRet>"
       "<vICMSSTRet>0.00</vICMSSTRet><vBCSTDest>0.00</vBCSTDest>"
       "<vICMSSTDest>0.00</vICMSSTDest></ICMSST></ICMS>"},
      {"60rep in 3.10",
       [](TNFe &nfe, TNFeXmlWriterOptions &) {
         nfe.infNFe.versao = 3.1;
         Icms(nfe).CST = TCSTIcms::cst60rep;
       },
       "<ICMS><ICMS60><orig>0</orig><CST>60</CST><vBCSTRet>0.00</vBCSTRet>"
       "<vICMSSTRet>0.00</vICMSSTRet><vBCSTDest>0.00</vBCSTDest>"
       "<vICMSSTDest>0.00</vICMSSTDest></ICMS60></ICMS>"},
      {"41rep in 3.10",
       [](TNFe &nfe, TNFeXmlWriterOptions &) {
         nfe.infNFe.versao = 3.1;
         // Goes to ICMSST under 3.10 too, unlike 60rep in the row above, and is written as plain
         // 41.
         Icms(nfe).CST = TCSTIcms::cst41rep;
         Icms(nfe).vBCSTRet = Currency(5);
         // A retained FCP rate set alone is written alone, between the retained and the
         // destination values, without a base or an amount beside it.
         Icms(nfe).pFCPSTRet = Currency(2);
       },
       "<ICMS><ICMSST><orig>0</orig><CST>41</CST><vBCSTRet>5.00</vBCSTRet>"
       "<vICMSSTRet>0.00</vICMSSTRet><pFCPSTRet>2.0000</pFCPSTRet><vBCSTDest>0.00</vBCSTDest>"
       "<vICMSSTDest>0.00</vICMSSTDest></ICMSST></ICMS>"},
      {"91 has no group of its own",
       [](TNFe &nfe, TNFeXmlWriterOptions &) { Icms(nfe).CST = TCSTIcms::cst91; },
       "<ICMS><ICMS><orig>0</orig><CST>90</CST></ICMS></ICMS>"},
      {"80 writes only its codes",
       [](TNFe &nfe, TNFeXmlWriterOptions &) { Icms(nfe).CST = TCSTIcms::cst80; },
       "<ICMS><ICMS80><orig>0</orig><CST>80</CST></ICMS80></ICMS>"},
      {"no CST",
       [](TNFe &nfe, TNFeXmlWriterOptions &) { Icms(nfe).CST = TCSTIcms::cstNenhum; },
       "<ICMS><ICMS><orig>0</orig><CST/></ICMS></ICMS>",
       {"TAG:%TAGNIVEL% ID:N12/CST(Código da situação tributária) - Nenhum valor informado."}},
      {"empty CSOSN",
       [](TNFe &nfe, TNFeXmlWriterOptions &) { nfe.emit.CRT = TRegimeTributario::crt1; },
       "<ICMS><ICMSSN><orig>0</orig><CSOSN/></ICMSSN></ICMS>",
       {"TAG:%TAGNIVEL% ID:N12a/CSOSN(Código de Situação da Operação – Simples Nacional) - "
        "Nenhum valor informado."}},
  };
  for (const Case &c : cases)
    Verificar(c);
}

// The same CST 51 is written short or in full depending on the issuer's state. For São Paulo, the
// state of the sample, zero values are left out; for the codes 33 and 41 they are written as
// zeros.
TEST(TNFeXmlWriterICMS, WritesTheDeferralGroupByState) {
  const Case cases[] = {
      {"51 in São Paulo with zeros",
       [](TNFe &nfe, TNFeXmlWriterOptions &) { Icms(nfe).CST = TCSTIcms::cst51; },
       "<ICMS><ICMS51><orig>0</orig><CST>51</CST><modBC>0</modBC></ICMS51></ICMS>"},
      {"51 without modBC",
       [](TNFe &nfe, TNFeXmlWriterOptions &) {
         Icms(nfe).CST = TCSTIcms::cst51;
         // With this value modBC goes as well, and only the origin and the CST remain.
         Icms(nfe).modBC = TModBC::mbcNenhum;
       },
       "<ICMS><ICMS51><orig>0</orig><CST>51</CST></ICMS51></ICMS>"},
      {"51 in Rio de Janeiro",
       [](TNFe &nfe, TNFeXmlWriterOptions &) {
         // Replaces the 35 of the sample. From here the whole block is expected, with zeros for
         // what the row does not set.
         nfe.ide.cUF = 33;
         Icms(nfe).CST = TCSTIcms::cst51;
         // Has its own place between pRedBC and vBC, and is absent from the row for Paraná, which
         // does not set it.
         Icms(nfe).cBenefRBC = "RJ123456";
         Icms(nfe).pDif = Currency(100);
       },
       "<ICMS><ICMS51><orig>0</orig><CST>51</CST><modBC>0</modBC><pRedBC>0.0000</pRedBC>"
       "<cBenefRBC>RJ123456</cBenefRBC><vBC>0.00</vBC><pICMS>0.0000</pICMS>"
       "<vICMSOp>0.00</vICMSOp><pDif>100.0000</pDif><vICMSDif>0.00</vICMSDif>"
       "<vICMS>0.00</vICMS></ICMS51></ICMS>"},
      {"51 in Paraná with deferred FCP",
       [](TNFe &nfe, TNFeXmlWriterOptions &) {
         nfe.ide.cUF = 41;
         Icms(nfe).CST = TCSTIcms::cst51;
         // The rate alone brings out the pair: pFCPDif as 1.0000 and vFCPDif as 0.00.
         Icms(nfe).pFCPDif = Currency(1);
       },
       "<ICMS><ICMS51><orig>0</orig><CST>51</CST><modBC>0</modBC><pRedBC>0.0000</pRedBC>"
       "<vBC>0.00</vBC><pICMS>0.0000</pICMS><vICMSOp>0.00</vICMSOp><pDif>0.0000</pDif>"
       "<vICMSDif>0.00</vICMSDif><vICMS>0.00</vICMS><pFCPDif>1.0000</pFCPDif>"
       "<vFCPDif>0.00</vFCPDif></ICMS51></ICMS>"},
  };
  for (const Case &c : cases)
    Verificar(c);
}

// Forcing writes elements that would be left out for being zero. Option 938 brings vBCSTRet, pST,
// vICMSSubstituto and vICMSSTRet; option 906 brings the four effective values, and asks for a
// final consumer too.
TEST(TNFeXmlWriterICMS, ForcesTheElementsOfRejections938And906) {
  // Builds the preparation of a row from the environment, the final-consumer flag and the two
  // options, so that the rows differ just in these four.
  const auto cst60 = [](TVektTipoAmbiente ambiente, TForcarGeracaoTag f938, TIndFinal final,
                        TForcarGeracaoTag f906) {
    // Captures by copy, because the returned function runs after the parameters of this call are
    // gone.
    return [=](TNFe &nfe, TNFeXmlWriterOptions &opcoes) {
      nfe.ide.tpAmb = ambiente;
      nfe.ide.indFinal = final;
      opcoes.ForcarGerarTagRejeicao938 = f938;
      opcoes.ForcarGerarTagRejeicao906 = f906;
      Icms(nfe).CST = TCSTIcms::cst60;
    };
  };
  const auto hom = TVektTipoAmbiente::taHomologacao;
  const auto prod = TVektTipoAmbiente::taProducao;
  // Switches one option off, so that a row shows the effect of the other alone.
  const auto nunca = TForcarGeracaoTag::fgtNunca;
  // What CST 60 gives when nothing is forced: its values are zero, so just the codes are left.
  // Three rows expect this.
  const std::string apenasCodigos = "<ICMS><ICMS60><orig>0</orig><CST>60</CST></ICMS60></ICMS>";
  const Case cases[] = {
      {"938 in homologation only, homologation",
       cst60(hom, TForcarGeracaoTag::fgtSomenteHomologacao, TIndFinal::ifin0, nunca),
       "<ICMS><ICMS60><orig>0</orig><CST>60</CST><vBCSTRet>0.00</vBCSTRet><pST>0.0000</pST>"
       "<vICMSSubstituto>0.00</vICMSSubstituto><vICMSSTRet>0.00</vICMSSTRet></ICMS60></ICMS>"},
      {"938 in homologation only, production",
       cst60(prod, TForcarGeracaoTag::fgtSomenteHomologacao, TIndFinal::ifin0, nunca),
       apenasCodigos},
      {"938 in production only, production",
       cst60(prod, TForcarGeracaoTag::fgtSomenteProducao, TIndFinal::ifin0, nunca),
       "<ICMS><ICMS60><orig>0</orig><CST>60</CST><vBCSTRet>0.00</vBCSTRet><pST>0.0000</pST>"
       "<vICMSSubstituto>0.00</vICMSSubstituto><vICMSSTRet>0.00</vICMSSTRet></ICMS60></ICMS>"},
      {"906 without a final consumer",
       cst60(prod, nunca, TIndFinal::ifin0, TForcarGeracaoTag::fgtSempre), apenasCodigos},
      {"906 for a final consumer",
       cst60(prod, nunca, TIndFinal::ifin1, TForcarGeracaoTag::fgtSempre),
       "<ICMS><ICMS60><orig>0</orig><CST>60</CST><pRedBCEfet>0.0000</pRedBCEfet>"
       "<vBCEfet>0.00</vBCEfet><pICMSEfet>0.0000</pICMSEfet><vICMSEfet>0.00</vICMSEfet>"
       "</ICMS60></ICMS>"},
      {"906 in homologation only, production",
       cst60(prod, nunca, TIndFinal::ifin1, TForcarGeracaoTag::fgtSomenteHomologacao),
       apenasCodigos},
      {"500 with 938 always",
       [](TNFe &nfe, TNFeXmlWriterOptions &opcoes) {
         // Leads to the CSOSN branch, where the same four elements are forced into ICMSSN500. The
         // sample is in production, and fgtSempre holds there as well.
         nfe.emit.CRT = TRegimeTributario::crt1;
         opcoes.ForcarGerarTagRejeicao938 = TForcarGeracaoTag::fgtSempre;
         Icms(nfe).CSOSN = TCSOSNIcms::csosn500;
       },
       "<ICMS><ICMSSN500><orig>0</orig><CSOSN>500</CSOSN><vBCSTRet>0.00</vBCSTRet>"
       "<pST>0.0000</pST><vICMSSubstituto>0.00</vICMSSubstituto><vICMSSTRet>0.00</vICMSSTRet>"
       "</ICMSSN500></ICMS>"},
  };
  for (const Case &c : cases)
    Verificar(c);
}

TEST(TNFeXmlWriterICMS, WritesSubstitutionAndSharingBlocks) {
  const Case cases[] = {
      {"10part without UFST",
       [](TNFe &nfe, TNFeXmlWriterOptions &) {
         Icms(nfe).CST = TCSTIcms::cst10part;
         // Has two decimals and stands after vBC in ICMSPart; in the row for 70 below it has four
         // and stands before vBC.
         Icms(nfe).pRedBC = Currency(10);
       },
       "<ICMS><ICMSPart><orig>0</orig><CST>10</CST><modBC>0</modBC><vBC>0.00</vBC>"
       "<pRedBC>10.00</pRedBC><pICMS>0.0000</pICMS><vICMS>0.00</vICMS><modBCST>0</modBCST>"
       "<vBCST>0.00</vBCST><pICMSST>0.0000</pICMSST><vICMSST>0.00</vICMSST>"
       "<pBCOp>0.0000</pBCOp><UFST/></ICMSPart></ICMS>",
       {"TAG:%TAGNIVEL% ID:N24/UFST(UF para qual é devido o ICMS ST) - Nenhum valor informado."}},
      {"10 with FCP, FCP-ST and ST relief",
       [](TNFe &nfe, TNFeXmlWriterOptions &) {
         TICMS &icms = Icms(nfe);
         icms.CST = TCSTIcms::cst10;
         icms.modBCST = TModBCST::mbcst4;
         icms.vBC = Currency(100);
         icms.pICMS = Currency(18);
         icms.vICMS = Currency(18);
         // One nonzero value is enough for its trio: the FCP base and rate follow as zeros.
         icms.vFCP = Currency(2);
         // The same rule for the FCP on substitution, this time started by the rate: base and
         // amount appear as 0.00.
         icms.pFCPST = Currency(1);
         // The relief is written together with its reason, at the end of the group.
         icms.vICMSSTDeson = Currency(3);
         icms.motDesICMSST = TMotDesICMS::mdi9;
       },
       "<ICMS><ICMS10><orig>0</orig><CST>10</CST><modBC>0</modBC><vBC>100.00</vBC>"
       "<pICMS>18.0000</pICMS><vICMS>18.00</vICMS><vBCFCP>0.00</vBCFCP><pFCP>0.0000</pFCP>"
       "<vFCP>2.00</vFCP><modBCST>4</modBCST><vBCST>0.00</vBCST><pICMSST>0.0000</pICMSST>"
       "<vICMSST>0.00</vICMSST><vBCFCPST>0.00</vBCFCPST><pFCPST>1.0000</pFCPST>"
       "<vFCPST>0.00</vFCPST><vICMSSTDeson>3.00</vICMSSTDeson><motDesICMSST>9</motDesICMSST>"
       "</ICMS10></ICMS>"},
      {"90 with ST only",
       [](TNFe &nfe, TNFeXmlWriterOptions &) {
         Icms(nfe).CST = TCSTIcms::cst90;
         // The base for substitution brings out the ST block, with a zero rate and amount. vBC
         // stays at zero, so the block of the operation itself is absent.
         Icms(nfe).vBCST = Currency(100);
         Icms(nfe).pMVAST = Currency(40);
       },
       "<ICMS><ICMS90><orig>0</orig><CST>90</CST><modBCST>0</modBCST><pMVAST>40.00</pMVAST>"
       "<vBCST>100.00</vBCST><pICMSST>0.0000</pICMSST><vICMSST>0.00</vICMSST></ICMS90></ICMS>"},
      {"90part with its own values",
       [](TNFe &nfe, TNFeXmlWriterOptions &) {
         Icms(nfe).CST = TCSTIcms::cst90part;
         // The reverse of the row above: vBC brings out the operation's own block and the ST block
         // is left out.
         Icms(nfe).vBC = Currency(10);
         Icms(nfe).UFST = "MG";
         // Filled to show that it has no effect: ICMSPart is expected without any FCP element.
         Icms(nfe).vFCP = Currency(1);
       },
       "<ICMS><ICMSPart><orig>0</orig><CST>90</CST><modBC>0</modBC><vBC>10.00</vBC>"
       "<pICMS>0.0000</pICMS><vICMS>0.00</vICMS><pBCOp>0.0000</pBCOp><UFST>MG</UFST>"
       "</ICMSPart></ICMS>"},
      {"70 with the FCP under its own IDs and relief",
       [](TNFe &nfe, TNFeXmlWriterOptions &) {
         // No FCP value is set and none is expected; what this row covers is the relief, which
         // follows the ST block with its reason.
         nfe.infNFe.versao = 3.1;
         Icms(nfe).CST = TCSTIcms::cst70;
         Icms(nfe).vICMSDeson = Currency(4);
         Icms(nfe).motDesICMS = TMotDesICMS::mdi3;
       },
       "<ICMS><ICMS70><orig>0</orig><CST>70</CST><modBC>0</modBC><pRedBC>0.0000</pRedBC>"
       "<vBC>0.00</vBC><pICMS>0.0000</pICMS><vICMS>0.00</vICMS><modBCST>0</modBCST>"
       "<vBCST>0.00</vBCST><pICMSST>0.0000</pICMSST><vICMSST>0.00</vICMSST>"
       "<vICMSDeson>4.00</vICMSDeson><motDesICMS>3</motDesICMS></ICMS70></ICMS>"},
      {"201 with credit",
       [](TNFe &nfe, TNFeXmlWriterOptions &) {
         nfe.emit.CRT = TRegimeTributario::crt1;
         Icms(nfe).CSOSN = TCSOSNIcms::csosn201;
         // The rate brings the credit amount along: 2.5000 is followed by vCredICMSSN as 0.00.
         Icms(nfe).pCredSN = Currency(2.5);
       },
       "<ICMS><ICMSSN201><orig>0</orig><CSOSN>201</CSOSN><modBCST>0</modBCST>"
       "<vBCST>0.00</vBCST><pICMSST>0.0000</pICMSST><vICMSST>0.00</vICMSST>"
       "<pCredSN>2.5000</pCredSN><vCredICMSSN>0.00</vCredICMSSN></ICMSSN201></ICMS>"},
      {"900 without values",
       [](TNFe &nfe, TNFeXmlWriterOptions &) {
         nfe.emit.CRT = TRegimeTributario::crt1;
         // With no values set just the codes remain, whereas 201 in the row above writes its ST
         // block even when it is zero.
         Icms(nfe).CSOSN = TCSOSNIcms::csosn900;
       },
       "<ICMS><ICMSSN900><orig>0</orig><CSOSN>900</CSOSN></ICMSSN900></ICMS>"},
  };
  for (const Case &c : cases)
    Verificar(c);
}

// Sets the same codes under several layouts. A field that a layout does not know is ignored
// without an alert, which is why some rows fill fields that are missing from the XML they expect.
TEST(TNFeXmlWriterICMS, FollowsTheLayoutVersion) {
  const Case cases[] = {
      {"40 in 3.10 without relief",
       [](TNFe &nfe, TNFeXmlWriterOptions &) {
         nfe.infNFe.versao = 3.1;
         Icms(nfe).CST = TCSTIcms::cst40;
       },
       "<ICMS><ICMS40><orig>0</orig><CST>40</CST></ICMS40></ICMS>"},
      {"41 in 4.00 with relief",
       [](TNFe &nfe, TNFeXmlWriterOptions &) {
         // Codes 40, 41 and 50 share the ICMS40 group; the CST inside tells them apart.
         Icms(nfe).CST = TCSTIcms::cst41;
         Icms(nfe).vICMSDeson = Currency(7);
         Icms(nfe).motDesICMS = TMotDesICMS::mdi9;
         Icms(nfe).indDeduzDeson = TIndicadorOpcional::opc1;
       },
       "<ICMS><ICMS40><orig>0</orig><CST>41</CST><vICMSDeson>7.00</vICMSDeson>"
       "<motDesICMS>9</motDesICMS><indDeduzDeson>1</indDeduzDeson></ICMS40></ICMS>"},
      {"50 in 2.00 with zero ICMS and a reason",
       [](TNFe &nfe, TNFeXmlWriterOptions &) {
         nfe.infNFe.versao = 2.0;
         Icms(nfe).CST = TCSTIcms::cst50;
         // A reason alone is not written in 2.00 while the ICMS is zero. The next row sets vICMS
         // to 3 and gets both elements.
         Icms(nfe).motDesICMS = TMotDesICMS::mdi9;
       },
       "<ICMS><ICMS40><orig>0</orig><CST>50</CST></ICMS40></ICMS>"},
      {"40 in 2.00 with ICMS",
       [](TNFe &nfe, TNFeXmlWriterOptions &) {
         nfe.infNFe.versao = 2.0;
         Icms(nfe).CST = TCSTIcms::cst40;
         Icms(nfe).vICMS = Currency(3);
         Icms(nfe).motDesICMS = TMotDesICMS::mdi9;
       },
       "<ICMS><ICMS40><orig>0</orig><CST>40</CST><vICMS>3.00</vICMS>"
       "<motDesICMS>9</motDesICMS></ICMS40></ICMS>"},
      {"00 in 3.10 has no FCP",
       [](TNFe &nfe, TNFeXmlWriterOptions &) {
         nfe.infNFe.versao = 3.1;
         Icms(nfe).CST = TCSTIcms::cst00;
         Icms(nfe).pICMS = Currency(18);
         // Filled but left out, as 3.10 has no FCP in this group. The 4.00 row further down sets
         // the same 2 and gets pFCP and vFCP.
         Icms(nfe).pFCP = Currency(2);
       },
       "<ICMS><ICMS00><orig>0</orig><CST>00</CST><modBC>0</modBC><vBC>0.00</vBC>"
       "<pICMS>18.0000</pICMS><vICMS>0.00</vICMS></ICMS00></ICMS>"},
      {"00 in 2.00 has two-decimal rates",
       [](TNFe &nfe, TNFeXmlWriterOptions &) {
         nfe.infNFe.versao = 2.0;
         Icms(nfe).CST = TCSTIcms::cst00;
         // The same 18 as in the row above, written as 18.00 here and as 18.0000 in 3.10.
         Icms(nfe).pICMS = Currency(18);
       },
       "<ICMS><ICMS00><orig>0</orig><CST>00</CST><modBC>0</modBC><vBC>0.00</vBC>"
       "<pICMS>18.00</pICMS><vICMS>0.00</vICMS></ICMS00></ICMS>"},
      {"00 in 4.00 with FCP",
       [](TNFe &nfe, TNFeXmlWriterOptions &) {
         Icms(nfe).CST = TCSTIcms::cst00;
         Icms(nfe).pFCP = Currency(2);
       },
       "<ICMS><ICMS00><orig>0</orig><CST>00</CST><modBC>0</modBC><vBC>0.00</vBC>"
       "<pICMS>0.0000</pICMS><vICMS>0.00</vICMS><pFCP>2.0000</pFCP><vFCP>0.00</vFCP>"
       "</ICMS00></ICMS>"},
      {"60 below 2.00",
       [](TNFe &nfe, TNFeXmlWriterOptions &) {
         // Below 2.00 the group uses the names vBCST and vICMSST, and writes both even though they
         // are zero.
         nfe.infNFe.versao = 1.1;
         Icms(nfe).CST = TCSTIcms::cst60;
       },
       "<ICMS><ICMS60><orig>0</orig><CST>60</CST><vBCST>0.00</vBCST><vICMSST>0.00</vICMSST>"
       "</ICMS60></ICMS>"},
      {"60 in 3.10 keeps retained FCP and effective values out",
       [](TNFe &nfe, TNFeXmlWriterOptions &) {
         nfe.infNFe.versao = 3.1;
         Icms(nfe).CST = TCSTIcms::cst60;
         // This one does get written and brings vICMSSTRet along. The three fields set after it
         // must leave no trace in 3.10.
         Icms(nfe).vBCSTRet = Currency(1);
         Icms(nfe).pST = Currency(1);
         Icms(nfe).vFCPSTRet = Currency(1);
         Icms(nfe).vBCEfet = Currency(1);
       },
       "<ICMS><ICMS60><orig>0</orig><CST>60</CST><vBCSTRet>1.00</vBCSTRet>"
       "<vICMSSTRet>0.00</vICMSSTRet></ICMS60></ICMS>"},
      {"60 in 4.00 with retained FCP and effective values",
       [](TNFe &nfe, TNFeXmlWriterOptions &) {
         Icms(nfe).CST = TCSTIcms::cst60;
         // One value in each of two blocks brings both out in full. The retained ST block has no
         // value, so it is missing here.
         Icms(nfe).vFCPSTRet = Currency(1);
         Icms(nfe).vBCEfet = Currency(1);
       },
       "<ICMS><ICMS60><orig>0</orig><CST>60</CST><vBCFCPSTRet>0.00</vBCFCPSTRet>"
       "<pFCPSTRet>0.0000</pFCPSTRet><vFCPSTRet>1.00</vFCPSTRet><pRedBCEfet>0.0000</pRedBCEfet>"
       "<vBCEfet>1.00</vBCEfet><pICMSEfet>0.0000</pICMSEfet><vICMSEfet>0.00</vICMSEfet>"
       "</ICMS60></ICMS>"},
  };
  for (const Case &c : cases)
    Verificar(c);
}

TEST(TNFeXmlWriterICMS, WritesTheSinglePhaseFuelGroups) {
  const Case cases[] = {
      {"53 with full deferral",
       [](TNFe &nfe, TNFeXmlWriterOptions &) {
         Icms(nfe).CST = TCSTIcms::cst53;
         // At exactly 100 the rate has two decimals and vICMSMono is left out, as nothing remains
         // to be charged. The next row, at 12.5, gets four decimals and the amount.
         Icms(nfe).pDif = Currency(100);
       },
       "<ICMS><ICMS53><orig>0</orig><CST>53</CST><qBCMono>0.0000</qBCMono>"
       "<pDif>100.00</pDif></ICMS53></ICMS>"},
      {"53 with partial deferral",
       [](TNFe &nfe, TNFeXmlWriterOptions &) {
         Icms(nfe).CST = TCSTIcms::cst53;
         Icms(nfe).pDif = Currency(12.5);
         Icms(nfe).vICMSMono = Currency(8);
       },
       "<ICMS><ICMS53><orig>0</orig><CST>53</CST><qBCMono>0.0000</qBCMono>"
       "<pDif>12.5000</pDif><vICMSMono>8.00</vICMSMono></ICMS53></ICMS>"},
      {"15 with a zero reduction",
       [](TNFe &nfe, TNFeXmlWriterOptions &) {
         Icms(nfe).CST = TCSTIcms::cst15;
         // A quantity above zero also brings pRedAdRem as 0.00 and motRedAdRem as 1, although
         // neither is set. The row without a quantity writes the same group without these two.
         Icms(nfe).qBCMono = Currency(1);
       },
       "<ICMS><ICMS15><orig>0</orig><CST>15</CST><qBCMono>1.0000</qBCMono>"
       "<adRemICMS>0.0000</adRemICMS><vICMSMono>0.00</vICMSMono>"
       "<qBCMonoReten>0.0000</qBCMonoReten><adRemICMSReten>0.0000</adRemICMSReten>"
       "<vICMSMonoReten>0.00</vICMSMonoReten><pRedAdRem>0.00</pRedAdRem>"
       "<motRedAdRem>1</motRedAdRem></ICMS15></ICMS>"},
      {"15 without quantity",
       [](TNFe &nfe, TNFeXmlWriterOptions &) { Icms(nfe).CST = TCSTIcms::cst15; },
       "<ICMS><ICMS15><orig>0</orig><CST>15</CST><qBCMono>0.0000</qBCMono>"
       "<adRemICMS>0.0000</adRemICMS><vICMSMono>0.00</vICMSMono>"
       "<qBCMonoReten>0.0000</qBCMonoReten><adRemICMSReten>0.0000</adRemICMSReten>"
       "<vICMSMonoReten>0.00</vICMSMonoReten></ICMS15></ICMS>"},
      {"61",
       [](TNFe &nfe, TNFeXmlWriterOptions &) {
         // Under this regime the other rows write a CSOSN group, but CST 61 still leads to ICMS61.
         nfe.emit.CRT = TRegimeTributario::crt1;
         Icms(nfe).CST = TCSTIcms::cst61;
         Icms(nfe).vICMSMonoRet = Currency(3);
       },
       "<ICMS><ICMS61><orig>0</orig><CST>61</CST><qBCMonoRet>0.0000</qBCMonoRet>"
       "<adRemICMSRet>0.0000</adRemICMSRet><vICMSMonoRet>3.00</vICMSMonoRet></ICMS61></ICMS>"},
  };
  // The checks in Verificar do not stop the test, so a failing row is reported by its name and the
  // remaining ones still run.
  for (const Case &c : cases)
    Verificar(c);
}
} // namespace
} // namespace vekt::fiscal::model
