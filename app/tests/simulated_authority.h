#pragma once

// The tax-authority simulator as the application meets it: the user's
// certificate store holding the simulator's client certificate (which signs
// and presents itself), and the application's components pointed at the
// simulator as the issuers' state, with the official schemas and the day's
// log folder beside the test program.

#include "app/invoice.h"
#include "base/files.h"
#include "fiscal/services/nfe_component.h"
#include "platform/certstore/store.h"
#include "platform/testing/test_support.h"
#include "tools/sefaz-simulator/testing/simulator_process.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <sstream>
#include <string>

namespace vekt::app::test {
class AutoridadeSimulada {
public:
  explicit AutoridadeSimulada(sefazsim::testing::SimulatorSettings settings = {})
      : sim(std::move(settings)) {
    ::setenv("VEKTNFE_CERTSTORE", loja_.Path().c_str(), 1);
    NumeroSerie = certstore::ImportPfx(vekt::testing::ReadBytes(sim.PkiFile("cliente.pfx")), "1234")
                      .SerialNumber();
    std::filesystem::create_directories(pasta_.File("confiaveis"));
    std::filesystem::copy_file(sim.PkiFile("ca.pem"), pasta_.File("confiaveis/ca.pem"));
    sim.WriteIni(pasta_.File("servicos.ini"), "PA", kPrefixo);
    std::filesystem::remove_all(logs_);
    std::filesystem::create_directory(logs_);
  }
  ~AutoridadeSimulada() {
    if (instalado_)
      for (const char *nome : {"VektNFeServicos.ini", "ICP-Brasil", "Schemas", "Docs"})
        std::filesystem::remove_all(base::PastaDoAplicativo() + nome);
    std::filesystem::remove_all(logs_);
    ::unsetenv("VEKTNFE_CERTSTORE");
  }
  AutoridadeSimulada(const AutoridadeSimulada &) = delete;
  AutoridadeSimulada &operator=(const AutoridadeSimulada &) = delete;

  /// Points \p componente, set up by the application, at the simulator; the
  /// documents it saves go to a folder of the test.
  void Apontar(fiscal::services::TVektNFe &componente) const {
    fiscal::services::TConfiguracoesNFe &c = componente.Configuracoes();
    c.Arquivos().SetIniServicos(pasta_.File("servicos.ini"));
    c.Arquivos().SetPathSchemas(VEKT_SCHEMAS_DIR "/");
    c.Arquivos().SetPathSalvar(pasta_.File("docs"));
    c.WebServices().SetPathCertificadosConfiaveis(pasta_.File("confiaveis"));
  }
  /// As Apontar, the addresses of production leading to the simulator too:
  /// it is the homologation authority, and answers a request of production
  /// with 252.
  void ApontarComProducao(fiscal::services::TVektNFe &componente) const {
    Apontar(componente);
    const std::string homologacao = vekt::testing::ReadBytes(pasta_.File("servicos.ini"));
    std::istringstream linhas(homologacao);
    std::string producao;
    for (std::string linha; std::getline(linhas, linha); producao += linha + "\n")
      if (linha.ends_with("_H]") || (linha.starts_with("Usar=") && linha.ends_with("_H")))
        linha[linha.rfind("_H") + 1] = 'P';
    vekt::testing::WriteBytes(pasta_.File("servicos-producao.ini"), homologacao + producao);
    componente.Configuracoes().Arquivos().SetIniServicos(pasta_.File("servicos-producao.ini"));
  }

  /// Installs the simulator as the program finds its authority when nothing
  /// is set: the service addresses, the trusted CA and the schemas in the
  /// test program's folder; removed again with this object. For the commands,
  /// whose invoices set up their components themselves.
  void InstalarNaPastaDoPrograma() {
    const std::string pasta = base::PastaDoAplicativo();
    std::filesystem::copy_file(pasta_.File("servicos.ini"), pasta + "VektNFeServicos.ini",
                               std::filesystem::copy_options::overwrite_existing);
    std::filesystem::remove_all(pasta + "ICP-Brasil");
    std::filesystem::copy(pasta_.File("confiaveis"), pasta + "ICP-Brasil");
    std::filesystem::remove(pasta + "Schemas");
    std::filesystem::create_directory_symlink(VEKT_SCHEMAS_DIR, pasta + "Schemas");
    instalado_ = true;
  }

  /// Sends \p nfe (loaded), built and signed with the client certificate,
  /// as the send command does (TNfe::Enviar): the simulator authorises it,
  /// status 3 and the send's communication are stored. Its protocol.
  std::string Autorizar(TNfe &nfe) const {
    Apontar(*nfe.ComponenteNFe);
    std::string mensagem;
    EXPECT_TRUE(
        nfe.Enviar(TNfeCertificado(NumeroSerie), nfe.Contexto().IdUsuario(), true, mensagem))
        << mensagem;
    return nfe.ProtocoloAutorizacao();
  }

  /// The simulator's control lines ("cStat.nfeinutilizacao=...", "falha=...").
  void Controlar(const std::string &linhas) const { sim.Control(kPrefixo, linhas); }
  /// What the simulator logged: every exchange's details, in order.
  std::string Detalhes() const {
    std::string todos;
    for (const auto &troca : sim.Log(kPrefixo))
      todos += troca.details + "\n";
    return todos;
  }
  /// A file of the test's folder (nothing is created).
  std::string Arquivo(const std::string &nome) const { return pasta_.File(nome); }
  /// The day's log of the program.
  std::string Log() const {
    std::string todos;
    for (const auto &arquivo : std::filesystem::directory_iterator(logs_))
      todos += vekt::testing::ReadBytes(arquivo.path().string());
    return todos;
  }
  /// xmlsec1's verdict on the signature of \p elemento (an Id-carrying
  /// element of the NF-e namespace) in the UTF-8 document \p xml.
  bool Verifica(const std::string &xml, const std::string &elemento) const {
    const std::string arquivo = pasta_.File("verificar.xml");
    vekt::testing::WriteBytes(arquivo, xml);
    int status = -1;
    vekt::testing::CommandOutput("xmlsec1 --verify --trusted-pem " + sim.PkiFile("ca.pem") +
                                     " --id-attr:Id http://www.portalfiscal.inf.br/nfe:" +
                                     elemento + " " + arquivo + " 2>&1",
                                 &status);
    return status == 0;
  }
  /// xmllint's verdict on \p xml against the official \p schema.
  bool Valida(const std::string &xml, const std::string &schema) const {
    const std::string arquivo = pasta_.File("validar.xml");
    vekt::testing::WriteBytes(arquivo, xml);
    int status = -1;
    vekt::testing::CommandOutput("xmllint --noout --schema " + std::string(VEKT_SCHEMAS_DIR) + "/" +
                                     schema + " " + arquivo + " 2>&1",
                                 &status);
    return status == 0;
  }

  static constexpr const char *kPrefixo = "p";
  sefazsim::testing::SimulatorProcess sim;
  std::string NumeroSerie; ///< of the client certificate in the user's store

private:
  vekt::testing::TempFolder loja_;
  vekt::testing::TempFolder pasta_;
  const std::string logs_ = base::PastaDoAplicativo() + "Logs";
  bool instalado_ = false;
};
} // namespace vekt::app::test
