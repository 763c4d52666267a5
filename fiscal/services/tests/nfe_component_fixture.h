#pragma once

#include "fiscal/model/tests/nfe_fixtures.h"
#include "fiscal/services/nfe_component.h"
#include "fiscal/services/tests/test_tools.h"
#include "tools/sefaz-simulator/testing/simulator_process.h"

#include <filesystem>

#include <string>
#include <vector>

namespace vekt::fiscal::services::testing {
/// Sets \p nfe up as the application does: the e-CNPJ test certificate,
/// libxml2 signing, São Paulo homologation at -03:00, the official schemas
/// and the carried service addresses only; documents are saved in
/// \p pathSalvar (not at all when empty).
inline void ConfigurarComponente(TVektNFe &nfe, const std::string &pathSalvar) {
  TConfiguracoesNFe &c = nfe.Configuracoes();
  c.Arquivos().SetIniServicos(" ");
  c.Arquivos().SetPathSchemas(std::string(VEKT_SCHEMAS_DIR) + "/");
  c.Arquivos().SetPathSalvar(pathSalvar);
  c.Arquivos().SetSalvar(!pathSalvar.empty());
  c.Geral().SetSSLCryptLib(cryWinCrypt);
  c.Geral().SetSSLXmlSignLib(xsLibXml2);
  c.Certificados().SetDadosPFX(certstore::testing::Fixture("ecnpj.pfx"));
  c.Certificados().SetSenha("1234");
  c.WebServices().SetUF("SP");
  c.WebServices().SetAmbiente(model::TVektTipoAmbiente::taHomologacao);
  c.WebServices().TimeZoneConf().SetModoDeteccao(base::tzManual);
  c.WebServices().TimeZoneConf().SetTimeZoneStr("-03:00");
}

/// Points \p nfe, configured by ConfigurarComponente, at the simulator \p sim
/// (prefix \p prefixo) as the issuer of state \p uf: the simulator's address
/// file written into \p pasta, its client certificate presented, its CA
/// trusted.
inline void ConfigurarParaSimulador(TVektNFe &nfe, const sefazsim::testing::SimulatorProcess &sim,
                                    const std::string &pasta, const std::string &uf = "SP",
                                    const std::string &prefixo = "p") {
  TConfiguracoesNFe &c = nfe.Configuracoes();
  std::filesystem::create_directories(pasta + "/confiaveis");
  std::filesystem::copy_file(sim.PkiFile("ca.pem"), pasta + "/confiaveis/ca.pem",
                             std::filesystem::copy_options::overwrite_existing);
  sim.WriteIni(pasta + "/servicos.ini", uf, prefixo);
  c.Arquivos().SetIniServicos(pasta + "/servicos.ini");
  c.Certificados().SetDadosPFX("");
  c.Certificados().SetArquivoPFX(sim.PkiFile("cliente.pfx"));
  c.Certificados().SetSenha("1234");
  c.Geral().SetSSLHttpLib(httpWinHttp);
  c.WebServices().SetUF(uf);
  c.WebServices().SetPathCertificadosConfiaveis(pasta + "/confiaveis");
  c.WebServices().SetTimeOut(20000);
}

/// A component configured by ConfigurarComponente, saving in the test's
/// folder, with the checks of the real tools.
class NFeComponentFixture : public ScratchFolder {
protected:
  void SetUp() override { ConfigurarComponente(nfe_, Path("docs")); }

  /// xmlsec1's verdict on the signature of infNFe.
  bool XmlsecVerifies(const std::string &xml) {
    WriteBytes(Path("signed.xml"), xml);
    int status = -1;
    CommandOutput("xmlsec1 --verify --trusted-pem " + certstore::testing::FixtureDir() +
                   "/ca.pem --id-attr:Id " + model::NFeNamespace + ":infNFe " + Path("signed.xml") +
                   " >/dev/null 2>&1",
               &status);
    return status == 0;
  }

  /// xmllint's verdict by \p schema (a file of the official schemas), its
  /// messages in \p saida.
  bool XmllintValidates(const std::string &xml, const std::string &schema,
                        std::string *saida = nullptr) {
    WriteBytes(Path("doc.xml"), xml);
    int status = -1;
    const std::string out = CommandOutput("xmllint --noout --schema " + std::string(VEKT_SCHEMAS_DIR) +
                                           "/" + schema + " " + Path("doc.xml") + " 2>&1",
                                       &status);
    if (saida)
      *saida = out;
    return status == 0;
  }

  model::testing::FusoFixo fuso_;
  TVektNFe nfe_;
  std::vector<std::string> log_;
};
} // namespace vekt::fiscal::services::testing
