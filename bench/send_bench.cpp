// The road of one invoice: built, signed, validated and sent over TLS to the
// tax-authority simulator (started once, its checks off, answering every
// invoice as authorised at once), each phase alone and the whole send, for
// an NF-e of 1 and of 50 items. Run from a Release build.

#include "fiscal/model/tests/nfe_fixtures.h"
#include "fiscal/services/web_services.h"
#include "tools/sefaz-simulator/testing/simulator_process.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>

namespace {
using namespace vekt::fiscal;
using services::NotaFiscal;
using services::TVektNFe;

/// The simulator and its configuration files, kept for the whole run.
struct Autoridade {
  Autoridade() : sim(vekt::sefazsim::testing::SimulatorSettings{false, false, "11222333000181", {}}) {
    pasta = std::filesystem::temp_directory_path() / ("vekt-send-bench-" + std::to_string(sim.Port()));
    std::filesystem::create_directories(pasta / "confiaveis");
    std::filesystem::copy_file(sim.PkiFile("ca.pem"), pasta / "confiaveis" / "ca.pem",
                               std::filesystem::copy_options::overwrite_existing);
    sim.WriteIni((pasta / "servicos.ini").string(), "SP", "b");
    // Every invoice authorised, however often the same one comes back.
    sim.Control("b", "protocolos=100\n");
  }
  ~Autoridade() { std::filesystem::remove_all(pasta); }

  vekt::sefazsim::testing::SimulatorProcess sim;
  std::filesystem::path pasta;
};

Autoridade &AutoridadeDoProcesso() {
  static Autoridade autoridade;
  return autoridade;
}

/// A component set up for the simulator with one invoice of \p itens items.
std::unique_ptr<TVektNFe> Componente(int itens) {
  Autoridade &autoridade = AutoridadeDoProcesso();
  auto nfe = std::make_unique<TVektNFe>();
  services::TConfiguracoesNFe &c = nfe->Configuracoes();
  c.Arquivos().SetIniServicos((autoridade.pasta / "servicos.ini").string());
  c.Arquivos().SetPathSchemas(std::string(VEKT_SCHEMAS_DIR) + "/");
  c.Arquivos().SetSalvar(false);
  c.Geral().SetSalvar(false);
  c.Geral().SetSSLCryptLib(services::cryWinCrypt);
  c.Geral().SetSSLXmlSignLib(services::xsLibXml2);
  c.Geral().SetSSLHttpLib(services::httpWinHttp);
  c.Certificados().SetArquivoPFX(autoridade.sim.PkiFile("cliente.pfx"));
  c.Certificados().SetSenha("1234");
  c.WebServices().SetUF("SP");
  c.WebServices().SetAmbiente(model::TVektTipoAmbiente::taHomologacao);
  c.WebServices().SetPathCertificadosConfiaveis((autoridade.pasta / "confiaveis").string());
  c.WebServices().TimeZoneConf().SetModoDeteccao(vekt::base::tzManual);
  c.WebServices().TimeZoneConf().SetTimeZoneStr("-03:00");

  model::TNFe &invoice = nfe->NotasFiscais().Add().NFe;
  model::testing::PreencherCabecalho(invoice, 55, model::TRegimeTributario::crt3);
  model::testing::PreencherDestinatario(invoice);
  for (int i = 1; i <= itens; ++i)
    model::testing::NovoItem(invoice, "P" + std::to_string(i), "PRODUTO " + std::to_string(i),
                             10 + i);
  model::testing::Fechar(invoice, model::TModFrete::frete9);
  // Warm: the certificate loaded, the schema set compiled, the connection known.
  nfe->EnviarLote("1", false, true);
  return nfe;
}

void BM_Build(benchmark::State &state) {
  auto nfe = Componente(static_cast<int>(state.range(0)));
  NotaFiscal &nota = nfe->NotasFiscais().Items(0);
  for (auto _ : state)
    benchmark::DoNotOptimize(nota.GerarXML());
}

void BM_Sign(benchmark::State &state) {
  auto nfe = Componente(static_cast<int>(state.range(0)));
  NotaFiscal &nota = nfe->NotasFiscais().Items(0);
  for (auto _ : state)
    nota.Assinar();
}

void BM_Validate(benchmark::State &state) {
  auto nfe = Componente(static_cast<int>(state.range(0)));
  NotaFiscal &nota = nfe->NotasFiscais().Items(0);
  nota.Assinar();
  for (auto _ : state)
    nota.Validar();
}

void BM_Send(benchmark::State &state) {
  auto nfe = Componente(static_cast<int>(state.range(0)));
  nfe->NotasFiscais().Items(0).Assinar();
  for (auto _ : state)
    benchmark::DoNotOptimize(nfe->WebServices().Envia("1", true));
}

void BM_Whole(benchmark::State &state) {
  auto nfe = Componente(static_cast<int>(state.range(0)));
  for (auto _ : state)
    benchmark::DoNotOptimize(nfe->EnviarLote("1", false, true));
}

BENCHMARK(BM_Build)->Arg(1)->Arg(50)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sign)->Arg(1)->Arg(50)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Validate)->Arg(1)->Arg(50)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Send)->Arg(1)->Arg(50)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Whole)->Arg(1)->Arg(50)->Unit(benchmark::kMillisecond)->UseRealTime();
} // namespace
