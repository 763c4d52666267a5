/*
 * Checks the report base class, its digit-count sub-component and the DANFE specialisation through
 * the values and texts they return, without drawing a page. Several tests keep one report and
 * change its settings step by step, so a later expectation can depend on an earlier setter and the
 * statements cannot be freely reordered. DANFEGravador replaces the printing step with a recorder,
 * which makes the cancelled state visible and lets a test choose the class name the report gives.
 * The last tests link reports to a TVektNFe, whose configuration and invoices then influence
 * separators and the PDF folder.
 */
#include <gtest/gtest.h>

#include "fiscal/services/report.h"

#include "base/files.h"
#include "fiscal/model/tests/nfe_fixtures.h"
#include "fiscal/services/nfe_component.h"
#include "fiscal/services/tests/test_tools.h"
#include "platform/runtime/numbers.h"
#include "platform/testing/test_support.h"

#include <functional>
#include <memory>

namespace vekt::fiscal::services {
namespace {
using model::TCSOSNIcms;
using model::TCSTIcms;
using model::TRegimeTributario;
using testing::NFeMessageOf;

TEST(TVektDFeReport, DefaultsAndSubComponents) {
  TVektDFeDANFeReport r;
  EXPECT_EQ(r.NumCopias(), 1);
  EXPECT_TRUE(r.MostraPreview);
  EXPECT_FALSE(r.MostraSetup);
  EXPECT_DOUBLE_EQ(r.MargemDireita, 5.1);
  EXPECT_EQ(r.NovaEscala, 96);
  EXPECT_NE(r.Sistema.find("VektNfe"), std::string::npos);
  EXPECT_EQ(r.CasasDecimais().Name(), "CasasDecimais");
  EXPECT_EQ(r.ExpandeLogoMarcaConfig().Name(), "ExpandeLogoMarcaConfig");
  // The lookup ignores case, and comparing addresses proves that it returns the sub-component
  // itself rather than an equal copy.
  EXPECT_EQ(r.FindComponent("casasdecimais"), &r.CasasDecimais());
  EXPECT_TRUE(r.ExpandeLogoMarcaConfig().Esticar);
  EXPECT_EQ(r.TipoDANFE(), model::TVektTipoImpressao::tiRetrato);
  EXPECT_EQ(r.ImprimeTributos, TTributos::trbNormal);
  EXPECT_EQ(r.ExibeInforAdicProduto, TinfAdcProd::infDescricao);
  EXPECT_EQ(r.VektNFe(), nullptr);

  r.SetNumCopias(3);
  // A negative count is ignored and the earlier 3 stays, whereas zero is accepted as a real value.
  r.SetNumCopias(-1);
  EXPECT_EQ(r.NumCopias(), 3);
  r.SetNumCopias(0);
  EXPECT_EQ(r.NumCopias(), 0);
}

TEST(TCasasDecimais, CountsAreClamped) {
  // One input goes through all three setters; the other fields are the results expected for each,
  // since their upper limits differ.
  struct Case {
    int valor, qCom, vUnCom, aliquota;
  };
  // Quantity and rate stop at 4 digits and the unit value at 10, so 7 becomes 4, 7 and 4. The row
  // with -1 shows the lower limit of 0.
  const Case cases[] = {{7, 4, 7, 4}, {12, 4, 10, 4}, {-1, 0, 0, 0}, {3, 3, 3, 3}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.valor);
    // A new object for each row keeps a digit count from the previous row from hiding a setter
    // that did nothing.
    TCasasDecimais casas(nullptr);
    casas.SetqCom(c.valor);
    casas.SetvUnCom(c.valor);
    casas.SetAliquota(c.valor);
    EXPECT_EQ(casas.qCom(), c.qCom);
    EXPECT_EQ(casas.vUnCom(), c.vUnCom);
    EXPECT_EQ(casas.Aliquota(), c.aliquota);
  }
}

TEST(TVektDFeReport, PdfFolderAndDocumentName) {
  TVektDFeReport r;
  EXPECT_EQ(r.PathPDF(), base::PastaDoAplicativo() + "pdf/");

  // Outer spaces are trimmed, then the path is split: the folder goes to PathPDF and nota.pdf
  // becomes the document name. A last part without an extension, as in /tmp/outra, counts as a
  // folder and leaves the name alone.
  r.SetPathPDF("  /tmp/notas/nota.pdf ");
  EXPECT_EQ(r.PathPDF(), "/tmp/notas/");
  EXPECT_EQ(r.NomeDocumento(), "nota.pdf");
  r.SetPathPDF("/tmp/outra");
  EXPECT_EQ(r.PathPDF(), "/tmp/outra/");
  EXPECT_EQ(r.NomeDocumento(), "nota.pdf");

  // A name without an extension gets .pdf, one that has an extension keeps it, and an empty name
  // is ignored.
  r.SetNomeDocumento("nota");
  EXPECT_EQ(r.NomeDocumento(), "nota.pdf");
  r.SetNomeDocumento("relatorio.txt");
  EXPECT_EQ(r.NomeDocumento(), "relatorio.txt");
  r.SetNomeDocumento("");
  EXPECT_EQ(r.NomeDocumento(), "relatorio.txt");
  // A folder in the name moves to the PDF folder.
  r.SetNomeDocumento("/srv/pdf/danfe");
  EXPECT_EQ(r.PathPDF(), "/srv/pdf/");
  EXPECT_EQ(r.NomeDocumento(), "danfe.pdf");
  // With a trailing slash there is no name part, so only the folder changes and danfe.pdf remains.
  r.SetNomeDocumento("/srv/vazio/");
  EXPECT_EQ(r.PathPDF(), "/srv/vazio/");
  EXPECT_EQ(r.NomeDocumento(), "danfe.pdf");

  // Without a linked component the folder hook changes nothing.
  TVektDFeDANFeReport d;
  d.SetPathPDF("/tmp/x");
  d.UsaSeparadorPathPDF = true;
  EXPECT_EQ(d.PathPDF(), "/tmp/x/");
}

TEST(TVektDFeReport, NumbersInTheBrazilianFormat) {
  // The process-wide settings say '.', as the application sets them: the
  // report keeps to the Brazilian format anyway.
  runtime::FormatSettingsScope escopo;
  // These separators are the reverse of the expected ones, so a formatter that read the
  // process-wide settings would give 1,234.500 instead of 1.234,500 and fail here.
  runtime::FormatSettings().DecimalSeparator = '.';
  runtime::FormatSettings().ThousandSeparator = ',';
  TVektDFeReport r;
  TCasasDecimais &casas = r.CasasDecimais();
  // Passing false drops the decimals of a whole number only: 5 gives "5", while 5.5 further down
  // still shows the full three digits.
  EXPECT_EQ(r.FormatarQuantidade(5, false), "5");
  EXPECT_EQ(r.FormatarQuantidade(5), "5,00");
  casas.SetqCom(3);
  EXPECT_EQ(r.FormatarQuantidade(5.5, false), "5,500");
  EXPECT_EQ(r.FormatarQuantidade(1234.5), "1.234,500");
  casas.SetvUnCom(4);
  EXPECT_EQ(r.FormatarValorUnitario(1500), "1.500,0000");
  EXPECT_EQ(r.FormatarAliquota(18), "18,00");

  // From here the masks decide the digits instead of the counts. Masks are written with '.' for
  // decimals and ',' for thousands, but the output uses the Brazilian signs.
  casas.SetFormato(TDetFormato::tdetMascara);
  casas.SetMaskqCom("0.0");
  casas.SetMaskvUnCom("#,##0.000");
  casas.SetMaskAliquota("0");
  // The half is rounded away from zero: 2.25 gives 2,3, where rounding to even would give 2,2.
  EXPECT_EQ(r.FormatarQuantidade(2.25, false), "2,3");
  // For a whole number the false argument also overrides the mask, which alone would give 2,0.
  EXPECT_EQ(r.FormatarQuantidade(2, false), "2");
  EXPECT_EQ(r.FormatarValorUnitario(12345.6789), "12.345,679");
  EXPECT_EQ(r.FormatarAliquota(17.5), "18");

  // The same texts the runtime's FormatFloat gives under Brazilian settings.
  const runtime::TFormatSettings brasil;
  EXPECT_EQ(r.FormatarValorUnitario(12345.6789),
            runtime::FormatFloat("#,##0.000", 12345.6789, brasil));
  // Leaving mask mode brings back the count of 3 set earlier by SetqCom, hence the three zeros in
  // the equivalent mask.
  casas.SetFormato(TDetFormato::tdetInteger);
  EXPECT_EQ(r.FormatarQuantidade(1234.5), runtime::FormatFloat(",0.000", 1234.5, brasil));
}

TEST(TVektDFeDANFeReport, PrintOperationsAreNotImplementedHere) {
  TVektDFeDANFeReport r;
  model::TNFe nfe;
  runtime::TMemoryStream stream;
  // The name is the one expected inside the error message, so overloads with and without a stream
  // share it.
  struct Case {
    const char *nome;
    std::function<void()> chamada;
  };
  // The lambdas hold references to the report, invoice and stream above. The last row expects the
  // name ImprimirDANFE because ImprimirDANFECancelado delegates the printing to that method.
  const Case cases[] = {
      {"ImprimirDANFE", [&] { r.ImprimirDANFE(&nfe); }},
      {"ImprimirDANFEResumido", [&] { r.ImprimirDANFEResumido(); }},
      {"ImprimirDANFEPDF", [&] { r.ImprimirDANFEPDF(); }},
      {"ImprimirDANFEPDF", [&] { r.ImprimirDANFEPDF(stream); }},
      {"ImprimirDANFEResumidoPDF", [&] { r.ImprimirDANFEResumidoPDF(); }},
      {"ImprimirDANFEResumidoPDF", [&] { r.ImprimirDANFEResumidoPDF(stream); }},
      {"ImprimirEVENTO", [&] { r.ImprimirEVENTO(); }},
      {"ImprimirEVENTOPDF", [&] { r.ImprimirEVENTOPDF(); }},
      {"ImprimirEVENTOPDF", [&] { r.ImprimirEVENTOPDF(stream); }},
      {"ImprimirINUTILIZACAO", [&] { r.ImprimirINUTILIZACAO(); }},
      {"ImprimirINUTILIZACAOPDF", [&] { r.ImprimirINUTILIZACAOPDF(); }},
      {"ImprimirINUTILIZACAOPDF", [&] { r.ImprimirINUTILIZACAOPDF(stream); }},
      {"ImprimirCupomVerde", [&] { r.ImprimirCupomVerde(); }},
      {"ImprimirDANFE", [&] { r.ImprimirDANFECancelado(&nfe); }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.nome);
    EXPECT_EQ(NFeMessageOf(c.chamada),
              std::string(c.nome) + " não implementado em: TVektDFeDANFeReport");
    // This matters most for the last row: the flag must be reset even when printing fails with an
    // exception, or the next invoice would be printed as cancelled.
    EXPECT_FALSE(r.Cancelado());
  }
}

// A concrete report that records what it printed.
class DANFEGravador : public TVektDFeDANFeReport {
public:
  using TVektDFeDANFeReport::TVektDFeDANFeReport;
  // The name is a plain field so that a test can make the report answer as another class, which
  // changes how PathPDF counts invoices.
  std::string ClassName() const override { return nome; }
  // The flag is read during the call, because it is already reset by the time
  // ImprimirDANFECancelado returns.
  void ImprimirDANFE(model::TNFe *NFe) override { impressas.push_back({NFe, Cancelado()}); }
  std::string nome = "DANFEGravador";
  // Holds the invoice pointer and the cancelled flag of each call, in call order. The invoices are
  // not owned.
  std::vector<std::pair<model::TNFe *, bool>> impressas;
};

TEST(TVektDFeDANFeReport, CancelledFlagHoldsOnlyWhilePrinting) {
  DANFEGravador r;
  model::TNFe nfe;
  r.ImprimirDANFECancelado(&nfe);
  r.ImprimirDANFE(&nfe);
  // Stops the test here if a call is missing, since the next lines index both entries.
  ASSERT_EQ(r.impressas.size(), 2u);
  EXPECT_TRUE(r.impressas[0].second);
  EXPECT_FALSE(r.impressas[1].second);
  EXPECT_FALSE(r.Cancelado());
}

TEST(TVektDFeDANFeReport, TextFunctions) {
  TVektDFeDANFeReport r;
  EXPECT_EQ(r.TextoQuebraLinha(), "\r\n");
  r.QuebraLinhaEmDetalhamentos = false;
  EXPECT_EQ(r.TextoQuebraLinha(), " - ");

  EXPECT_EQ(r.TextoCodigoProduto("7891234567895", " ABC "), "ABC");
  // The bar code now takes precedence, but an empty one or the literal "SEM GTIN" falls back to
  // the product code.
  r.ImprimeCodigoEan = true;
  EXPECT_EQ(r.TextoCodigoProduto(" 7891234567895 ", "ABC"), "7891234567895");
  EXPECT_EQ(r.TextoCodigoProduto("SEM GTIN", "ABC"), "ABC");
  EXPECT_EQ(r.TextoCodigoProduto("", "ABC"), "ABC");

  EXPECT_EQ(r.TextoNomeEmitente("RAZAO", "FANTASIA"), "RAZAO");
  r.ImprimeNomeFantasia = true;
  EXPECT_EQ(r.TextoNomeEmitente("RAZAO", "FANTASIA"), "FANTASIA");
  EXPECT_EQ(r.TextoNomeEmitente("RAZAO", ""), "RAZAO");

  // The two lines are joined by a fixed line break, even though QuebraLinhaEmDetalhamentos is
  // still false here. A second part that is blank after trimming adds no break.
  EXPECT_EQ(r.TextoDuasLinhas(" UM ", " DOIS "), "UM\r\nDOIS");
  EXPECT_EQ(r.TextoDuasLinhas(" UM ", "  "), "UM");
  EXPECT_EQ(r.TextoQuantidades(2, 0), "2,00");
  // A second quantity gets its own line only when it is not zero.
  EXPECT_EQ(r.TextoQuantidades(2, 1.5), "2,00\r\n1,50");
  EXPECT_EQ(r.TextoValoresUnitarios(10, 0), "10,00");
  EXPECT_EQ(r.TextoValoresUnitarios(10, 9.99), "10,00\r\n9,99");

  // The length selects label and mask: 14 digits for CNPJ, 11 for CPF. The leading space belongs
  // to the result, and an empty number gives no label.
  EXPECT_EQ(r.TextoCNPJCPF("11222333000181"), " CNPJ: 11.222.333/0001-81");
  EXPECT_EQ(r.TextoCNPJCPF("11144477735"), " CPF: 111.444.777-35");
  EXPECT_EQ(r.TextoCNPJCPF(""), "");

  EXPECT_EQ(r.TextoValorItem(10, 100), "100,00");
  r.ImprimeTotalLiquido = true;
  // With the net total switched on, the first argument is subtracted from the second: 1100 - 10 =
  // 1.090,00.
  EXPECT_EQ(r.TextoValorItem(10, 1100), "1.090,00");
  // While the switch is off, the text is a formatted zero, not an empty string.
  EXPECT_EQ(r.TextoTributosItem(12.5), "0,00");
  r.ExibeTotalTributosItem = true;
  EXPECT_EQ(r.TextoTributosItem(12.5), "12,50");
}

TEST(TVektDFeDANFeReport, CSTOrCSOSNByRegime) {
  TVektDFeDANFeReport r;
  struct Case {
    TRegimeTributario crt;
    TCSTIcms cst;
    const char *texto;
  };
  // Regimes 1 and 4 print the CSOSN and regimes 2 and 3 the CST. CST 02, 15, 53 and 61 are
  // exceptions that win even under regime 1; 60rep and 01 are not.
  const Case cases[] = {
      {TRegimeTributario::crt1, TCSTIcms::cst00, "102"},
      {TRegimeTributario::crt4, TCSTIcms::cst00, "102"},
      {TRegimeTributario::crt3, TCSTIcms::cst00, "00"},
      {TRegimeTributario::crt2, TCSTIcms::cst60, "60"},
      {TRegimeTributario::crt1, TCSTIcms::cst02, "02"},
      {TRegimeTributario::crt1, TCSTIcms::cst15, "15"},
      {TRegimeTributario::crt1, TCSTIcms::cst53, "53"},
      {TRegimeTributario::crt1, TCSTIcms::cst61, "61"},
      {TRegimeTributario::crt1, TCSTIcms::cst60rep, "102"},
      {TRegimeTributario::crt1, TCSTIcms::cst01, "102"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.texto);
    // The CSOSN is always 102, so the text alone tells which of the two codes was chosen.
    EXPECT_EQ(r.TextoCSTouCSOSN(c.crt, TCSOSNIcms::csosn102, c.cst), c.texto);
  }
}

TEST(TVektDFeDANFeReport, AdditionalInformationTexts) {
  TVektDFeDANFeReport r;
  model::TInfAdic inf;
  EXPECT_EQ(r.TextoInfComplementar(inf), "");
  EXPECT_EQ(r.TextoObsContribuinte(inf), "");
  EXPECT_EQ(r.TextoProcessosReferenciados(inf), "");
  inf.infCpl = "PEDIDO 4711\r\n";
  EXPECT_EQ(r.TextoInfComplementar(inf), "PEDIDO 4711");
  inf.infAdFisco = "FISCO";
  // Once there is text for the tax authority, the complementary text ends with a separator. One
  // already present is not doubled, as the last case shows.
  EXPECT_EQ(r.TextoInfComplementar(inf), "PEDIDO 4711|");
  EXPECT_EQ(r.TextoInfFisco(inf), "FISCO");
  inf.infCpl = "PEDIDO 4711|";
  EXPECT_EQ(r.TextoInfComplementar(inf), "PEDIDO 4711|");

  auto &obs = inf.obsCont.New();
  obs.xCampo = "Vendedor";
  obs.xTexto = "MARIA";
  auto &obs2 = inf.obsCont.New();
  obs2.xCampo = "Loja";
  obs2.xTexto = "2";
  // Every entry is followed by the separator, the last one included, and a single space closes the
  // text.
  EXPECT_EQ(r.TextoObsContribuinte(inf), "Vendedor: MARIA|Loja: 2| ");
  r.ImprimeInfContr = false;
  EXPECT_EQ(r.TextoObsContribuinte(inf), "");
  auto &fisco = inf.obsFisco.New();
  fisco.xCampo = "Regime";
  fisco.xTexto = "ESPECIAL";
  // ImprimeInfContr is still false here: it silences the taxpayer's notes only.
  EXPECT_EQ(r.TextoObsFisco(inf), "Regime: ESPECIAL| ");

  auto &p1 = inf.procRef.New();
  p1.nProc = "123";
  p1.indProc = model::TIndProc::ipr0;
  auto &p2 = inf.procRef.New();
  p2.nProc = "456";
  p2.indProc = model::TIndProc::ipr1;
  EXPECT_EQ(r.TextoProcessosReferenciados(inf),
            "PROCESSO OU ATO CONCESSÓRIO Nº: 123 - ORIGEM: SEFAZ|"
            "PROCESSO OU ATO CONCESSÓRIO Nº: 456 - ORIGEM: JUSTIÇA FEDERAL| ");
}

TEST(TVektDFeDANFeReport, ItemTexts) {
  TVektDFeDANFeReport r;
  model::TNFe nfe;
  auto &item = nfe.det.New();
  item.infAdProd = " LOTE 7|validade 2027 ";
  item.prod.xPed = "4711";
  item.prod.nItemPed = "3";
  // The item text is trimmed, starts with a line break and has its '|' turned into another. The
  // index counts from 0, so 1 is past the single item and gives an empty text.
  EXPECT_EQ(r.TextoInfAdicProduto(nfe, 0), "\r\nLOTE 7\r\nvalidade 2027");
  EXPECT_EQ(r.TextoInfAdicProduto(nfe, 1), "");
  r.ExibeInforAdicProduto = TinfAdcProd::infSeparadamente;
  EXPECT_EQ(r.TextoInfAdicProduto(nfe, 0), "");

  EXPECT_EQ(r.TextoPedidoItem(nfe, 0), "");
  r.ImprimeXPedNItemPed = true;
  EXPECT_EQ(r.TextoPedidoItem(nfe, 0), "\r\nN.Pedido = 4711  N.Item = 3");
  r.QuebraLinhaEmDetalhamentos = false;
  EXPECT_EQ(r.TextoPedidoItem(nfe, 0), " - N.Pedido = 4711  N.Item = 3");
  item.prod.xPed.clear();
  item.prod.nItemPed.clear();
  // With order and item number both empty, even the leading separator is left out.
  EXPECT_EQ(r.TextoPedidoItem(nfe, 0), "");
}

TEST(TVektDFeDANFeReport, LinksToOneNFeComponent) {
  TVektNFe nfe;
  runtime::TComponent outro;
  auto danfe = std::make_unique<TVektDFeDANFeReport>();
  // Any other component type is refused with an error, and the report stays unlinked.
  EXPECT_EQ(NFeMessageOf([&] { danfe->SetVektNFe(&outro); }),
            "VektDANFE.NFE deve ser do tipo TVektNFe");
  EXPECT_EQ(danfe->VektNFe(), nullptr);

  danfe->SetVektNFe(&nfe);
  EXPECT_EQ(nfe.DANFE(), danfe.get());
  // The line separator is now the component's.
  nfe.Configuracoes().WebServices().SetQuebradeLinha("#");
  model::TInfAdic inf;
  inf.procRef.New().nProc = "1";
  // Only the '|' is replaced by '#'; the closing space stays. The origin was not set, and its
  // default gives SEFAZ.
  EXPECT_EQ(danfe->TextoProcessosReferenciados(inf),
            "PROCESSO OU ATO CONCESSÓRIO Nº: 1 - ORIGEM: SEFAZ# ");

  // From the component's side, a second report replaces the first.
  DANFEGravador segundo;
  nfe.SetDANFE(&segundo);
  EXPECT_EQ(danfe->VektNFe(), nullptr);
  EXPECT_EQ(segundo.VektNFe(), &nfe);
  // The same exclusivity holds from the report's side: linking the first report again pushes the
  // second one out.
  danfe->SetVektNFe(&nfe);
  EXPECT_EQ(segundo.VektNFe(), nullptr);
  EXPECT_EQ(nfe.DANFE(), danfe.get());

  // Either side going away clears the other's reference.
  danfe.reset();
  EXPECT_EQ(nfe.DANFE(), nullptr);
  auto nfe2 = std::make_unique<TVektNFe>();
  segundo.SetVektNFe(nfe2.get());
  nfe2.reset();
  EXPECT_EQ(segundo.VektNFe(), nullptr);
}

TEST(TVektDFeDANFeReport, PdfFolderOfTheInvoice) {
  vekt::testing::TempFolder pasta;
  model::testing::FusoFixo fuso;
  TVektNFe nfe;
  TArquivosConfNFe &arquivos = nfe.Configuracoes().Arquivos();
  // Together these switches build the path CNPJ/model/month, with the month taken from the issue
  // date of the invoice.
  arquivos.SetSepararPorCNPJ(true);
  arquivos.SetSepararPorModelo(true);
  arquivos.SetEmissaoPathNFe(true);
  arquivos.SetSepararPorMes(true);
  DANFEGravador danfe;
  danfe.SetVektNFe(&nfe);
  danfe.SetPathPDF(pasta.Path());
  danfe.UsaSeparadorPathPDF = true;
  EXPECT_EQ(danfe.PathPDF(), pasta.Path() + "/"); // no invoice: the folder as it is

  for (int nNF : {1, 2}) {
    NotaFiscal &nota = nfe.NotasFiscais().Add();
    model::testing::NFCeSimplesNacional(nota.NFe);
    nota.NFe.ide.nNF = nNF;
  }
  // The second invoice differs in CNPJ and month, so the resulting folder shows which invoice was
  // consulted.
  nfe.NotasFiscais().Items(1).NFe.emit.CNPJCPF = "11444777000161";
  nfe.NotasFiscais().Items(1).NFe.ide.dEmi = runtime::EncodeDateTime(2026, 7, 1, 9, 0, 0, 0);
  EXPECT_EQ(danfe.PathPDF(), pasta.Path() + "/11222333000181/NFCe/202605/");
  danfe.IndexImpressaoIndividual = 1;
  // Here the index counts from 0, so 1 selects the second invoice: 11444777000161 and 202607.
  EXPECT_EQ(danfe.PathPDF(), pasta.Path() + "/11444777000161/NFCe/202607/");
  // The reports that count their invoice from 1.
  danfe.nome = "TVektNFeDANFEFR";
  EXPECT_EQ(danfe.PathPDF(), pasta.Path() + "/11222333000181/NFCe/202605/");
  danfe.IndexImpressaoIndividual = 0;
  // For a report counting from 1, index 0 also falls on the first invoice instead of going below
  // the list; 2 then reaches the second.
  EXPECT_EQ(danfe.PathPDF(), pasta.Path() + "/11222333000181/NFCe/202605/");
  danfe.IndexImpressaoIndividual = 2;
  EXPECT_EQ(danfe.PathPDF(), pasta.Path() + "/11444777000161/NFCe/202607/");
}
} // namespace
} // namespace vekt::fiscal::services
