// Whole invoices written by the writer, signed by the xmlsec1 tool with a
// certificate made by openssl, and checked against the official schemas: the
// package the program ships (Schemas) and, for an invoice without reform
// groups, the layout before the reform (PL_009o).

#include <gtest/gtest.h>

#include "fiscal/model/nfe_writer.h"

#include "fiscal/model/municipios.h"
#include "fiscal/model/tests/nfe_fixtures.h"
#include "fiscal/model/tests/nfe_writer_fixture.h"
#include "platform/testing/test_support.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace vekt::fiscal::model {
namespace {
using namespace testing;
namespace fs = std::filesystem;

const std::string kSchemas = VEKT_SCHEMAS_DIR;
const std::string kSchemaSemReforma = VEKT_TEST_DATA "/PL_009o/nfe_v4.00.xsd";

/// Runs \p command; its exit status, with stdout and stderr in \p output.
int Executar(const std::string &command, std::string &output) {
  output.clear();
  std::unique_ptr<FILE, int (*)(FILE *)> pipe(::popen((command + " 2>&1").c_str(), "r"), ::pclose);
  if (!pipe)
    return -1;
  char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe.get())) > 0;)
    output.append(buffer, n);
  const int status = ::pclose(pipe.release());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string Ler(const fs::path &file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

/// A folder of its own for the suite, with a key and a self-signed certificate
/// made by openssl; removed at the end.
class NFeFixtures : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    temp_ = std::make_unique<vekt::testing::TempFolder>();
    pasta_ = temp_->Path();
    std::string output;
    ASSERT_EQ(Executar("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "
                       "'/C=BR/O=VEKT TESTES/CN=VEKT COMERCIO DE TESTES LTDA:11222333000181' "
                       "-keyout '" +
                           (pasta_ / "chave.pem").string() + "' -out '" +
                           (pasta_ / "certificado.pem").string() + "'",
                       output),
              0)
        << output;
  }
  static void TearDownTestSuite() { temp_.reset(); }

  /// Writes \p nfe with a Signature template, signs it with xmlsec1 and
  /// answers the signed file; the writer's alerts go to \p alertas. With
  /// \p pastaMunicipios the writer completes municipalities from the IBGE
  /// cache in that folder.
  static fs::path EscreverAssinado(TNFe &nfe, const std::string &nome,
                                   std::vector<std::string> &alertas, bool retirarAcentos = true,
                                   const std::string &pastaMunicipios = "") {
    const std::string xml = EscreverParaAssinar(nfe, alertas, retirarAcentos, pastaMunicipios);
    const fs::path modeloXml = pasta_ / (nome + ".xml");
    const fs::path assinado = pasta_ / (nome + "-assinado.xml");
    std::ofstream(modeloXml, std::ios::binary) << xml;
    std::string output;
    EXPECT_EQ(Executar("xmlsec1 --sign --privkey-pem '" + (pasta_ / "chave.pem").string() + "," +
                           (pasta_ / "certificado.pem").string() +
                           "' --id-attr:Id infNFe --output '" + assinado.string() + "' '" +
                           modeloXml.string() + "'",
                       output),
              0)
        << output;
    return assinado;
  }

  static bool AssinaturaConfere(const fs::path &arquivo, std::string &output) {
    return Executar("xmlsec1 --verify --trusted-pem '" + (pasta_ / "certificado.pem").string() +
                        "' --id-attr:Id infNFe '" + arquivo.string() + "'",
                    output) == 0;
  }

  static bool SchemaAceita(const std::string &schema, const fs::path &arquivo,
                           std::string &output) {
    return Executar("xmllint --noout --schema '" + schema + "' '" + arquivo.string() + "'",
                    output) == 0;
  }

  static std::unique_ptr<vekt::testing::TempFolder> temp_;
  static fs::path pasta_;
};

std::unique_ptr<vekt::testing::TempFolder> NFeFixtures::temp_;
fs::path NFeFixtures::pasta_;

TEST_F(NFeFixtures, EveryInvoiceIsSignedAndAcceptedByTheOfficialSchemas) {
  struct Case {
    const char *nome;
    void (*preencher)(TNFe &);
    bool comReforma;
    bool processada;
  };
  const Case cases[] = {
      {"nfe-regime-normal", NFeRegimeNormal, false, false},
      {"nfe-autorizada", NFeAutorizada, false, true},
      {"nfce-simples-nacional", NFCeSimplesNacional, false, false},
      {"nfe-reforma-tributaria", NFeReformaTributaria, true, false},
      {"nfe-importacao-combustivel-veiculo", NFeImportacaoCombustivelVeiculo, false, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.nome);
    FusoFixo fuso;
    TNFe nfe;
    c.preencher(nfe);
    std::vector<std::string> alertas;
    const fs::path assinado = EscreverAssinado(nfe, c.nome, alertas);
    EXPECT_EQ(alertas, std::vector<std::string>{});

    std::string output;
    EXPECT_TRUE(AssinaturaConfere(assinado, output)) << output;
    const std::string schema = kSchemas + (c.processada ? "/procNFe_v4.00.xsd" : "/nfe_v4.00.xsd");
    EXPECT_TRUE(SchemaAceita(schema, assinado, output)) << output;
    // The layout before the reform takes the invoice exactly when it has no
    // reform groups.
    if (!c.processada) {
      EXPECT_EQ(SchemaAceita(kSchemaSemReforma, assinado, output), !c.comReforma) << output;
    }

    const std::string xml = Ler(assinado);
    EXPECT_EQ(xml.find("<IBSCBS>") != std::string::npos, c.comReforma);
    // xmlsec1 puts a declaration first.
    EXPECT_EQ(xml.find(c.processada ? "\n<nfeProc " : "\n<NFe "), xml.find('\n'));
  }
}

TEST_F(NFeFixtures, AccentsKeptWhenTheirRemovalIsOff) {
  FusoFixo fuso;
  TNFe nfe;
  NFeComAcentos(nfe);
  std::vector<std::string> alertas;
  const fs::path assinado = EscreverAssinado(nfe, "nfe-com-acentos", alertas, false);
  EXPECT_EQ(alertas, std::vector<std::string>{});
  std::string output;
  EXPECT_TRUE(AssinaturaConfere(assinado, output)) << output;
  EXPECT_TRUE(SchemaAceita(kSchemas + "/nfe_v4.00.xsd", assinado, output)) << output;
  EXPECT_TRUE(SchemaAceita(kSchemaSemReforma, assinado, output)) << output;
  // The writer's own text is UTF-8 (xmlsec1 rewrites it with character
  // references, which the signature's canonical form turns back).
  const std::string xml = Ler(assinado.parent_path() / "nfe-com-acentos.xml");
  EXPECT_NE(xml.find("<xLgr>AVENIDA S\xC3\x83O JO\xC3\x83O</xLgr>"), std::string::npos) << xml;
  EXPECT_NE(xml.find("<xProd>P\xC3\x83O DE QUEIJO CONGELADO &lt;1 KG&gt;</xProd>"),
            std::string::npos);
  EXPECT_NE(xml.find("<infCpl>Observa\xC3\xA7\xC3\xA3o: entregar \xC3\xA0s 8h; n\xC3\xA3o "
                     "dobrar.</infCpl>"),
            std::string::npos);
}

TEST_F(NFeFixtures, ABrokenInvoiceFailsBothChecks) {
  FusoFixo fuso;
  TNFe nfe;
  NFeRegimeNormal(nfe);
  std::vector<std::string> alertas;
  const fs::path assinado = EscreverAssinado(nfe, "nfe-quebrada", alertas);
  std::string xml = Ler(assinado);
  std::string output;
  ASSERT_TRUE(AssinaturaConfere(assinado, output)) << output;

  // A total that is no number, after signing.
  const std::string vNF = "<vNF>1750.00</vNF>";
  const size_t at = xml.find(vNF);
  ASSERT_NE(at, std::string::npos);
  xml.replace(at, vNF.size(), "<vNF>1.750,00</vNF>");
  const fs::path quebrado = assinado.parent_path() / "nfe-quebrada-alterada.xml";
  std::ofstream(quebrado, std::ios::binary) << xml;
  // Each tool must reach its own verdict: a tool that did not run fails too.
  EXPECT_FALSE(AssinaturaConfere(quebrado, output)) << output;
  EXPECT_NE(output.find("FAIL"), std::string::npos) << output;
  EXPECT_FALSE(SchemaAceita(kSchemas + "/nfe_v4.00.xsd", quebrado, output)) << output;
  EXPECT_NE(output.find("Element '{http://www.portalfiscal.inf.br/nfe}vNF'"), std::string::npos)
      << output;
}

TEST_F(NFeFixtures, KeysOfEitherCNPJAreWrittenWholeSignedAndAccepted) {
  FusoFixo fuso;
  const auto emissao = runtime::EncodeDate(2026, 4, 2);
  const std::string numerica =
      MontarChaveAcesso(35, "11222333000181", 1, emissao, 7, 1, 12345678, 55);
  const std::string alfanumerica =
      MontarChaveAcesso(35, "12ABC34501DE35", 1, emissao, 7, 1, 12345678, 55);
  struct Case {
    const char *emitente;
    const std::string &referida; // the key the invoice refers to and exports under
  };
  const Case cases[] = {{"11222333000181", alfanumerica}, {"12ABC34501DE35", numerica}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.emitente);
    TNFe nfe;
    NFeRegimeNormal(nfe);
    nfe.emit.CNPJCPF = c.emitente;
    nfe.ide.NFref.New().refNFe = c.referida;
    TdetExportCollectionItem &exportacao = nfe.det.Items(0).prod.detExport.New();
    exportacao.nRE = "000000000000";
    exportacao.chNFe = c.referida;
    exportacao.qExport = runtime::Currency(1);
    std::vector<std::string> alertas;
    const fs::path assinado =
        EscreverAssinado(nfe, std::string("nfe-chaves-") + c.emitente, alertas);
    EXPECT_EQ(alertas, std::vector<std::string>{});

    std::string output;
    EXPECT_TRUE(AssinaturaConfere(assinado, output)) << output;
    EXPECT_TRUE(SchemaAceita(kSchemas + "/nfe_v4.00.xsd", assinado, output)) << output;
    const std::string xml = Ler(assinado);
    EXPECT_NE(xml.find("<refNFe>" + c.referida + "</refNFe>"), std::string::npos) << xml;
    EXPECT_NE(xml.find("<chNFe>" + c.referida + "</chNFe>"), std::string::npos);
    EXPECT_NE(xml.find("<Reference URI=\"#" + nfe.infNFe.Id + "\">"), std::string::npos);
  }
}

TEST_F(NFeFixtures, MunicipalitiesCompletedFromTheListStillPassTheSchema) {
  // The list from a cache of every state; a download would fail at once.
  LiberarIBGECompartilhado();
  fs::copy_file(VEKT_IBGE_DATA "/VektIBGE.txt", pasta_ / "VektIBGE.txt",
                fs::copy_options::overwrite_existing);
  IBGECompartilhado(pasta_.string()).URLServico = "https://127.0.0.1:1";
  FusoFixo fuso;
  TNFe nfe;
  NFeRegimeNormal(nfe);
  nfe.emit.enderEmit.cMun = 0;
  nfe.emit.enderEmit.xMun = "São Paulo";
  nfe.dest.enderDest.xMun = "";
  nfe.dest.enderDest.UF = "";
  std::vector<std::string> alertas;
  const fs::path assinado = EscreverAssinado(nfe, "nfe-municipios", alertas, true, pasta_.string());
  LiberarIBGECompartilhado();
  EXPECT_EQ(alertas, std::vector<std::string>{});
  std::string output;
  EXPECT_TRUE(AssinaturaConfere(assinado, output)) << output;
  EXPECT_TRUE(SchemaAceita(kSchemas + "/nfe_v4.00.xsd", assinado, output)) << output;
  const std::string xml = Ler(assinado);
  EXPECT_NE(xml.find("<cMun>3550308</cMun><xMun>Sao Paulo</xMun><UF>SP</UF>"), std::string::npos);
  EXPECT_NE(xml.find("<cMun>3304557</cMun><xMun>Rio de Janeiro</xMun><UF>RJ</UF>"),
            std::string::npos);
}
} // namespace
} // namespace vekt::fiscal::model
