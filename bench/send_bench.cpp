// The road of one invoice: built, signed, validated and sent over TLS to the
// tax-authority simulator (started once, its checks off, answering every
// invoice as authorised at once), each phase alone and the whole send, for
// an NF-e of 1 and of 50 items. The sends check that every answer is 100 and
// report their time in RSA-2048 signatures measured between them, in the
// same run ("assinaturas"): the first send of a component (connection,
// handshake, certificate store) and the ones after it. Run from a Release
// build.

#include "bench/check.h"
#include "bench/rsa_signature.h"
#include "fiscal/model/tests/nfe_fixtures.h"
#include "fiscal/services/web_services.h"
#include "tools/sefaz-simulator/testing/simulator_process.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

namespace {
using namespace vekt::fiscal;
using services::NotaFiscal;
using services::TVektNFe;

/// The simulator and its configuration files, kept for the whole run.
struct Autoridade {
  Autoridade()
      : sim(vekt::sefazsim::testing::SimulatorSettings{false, false, "11222333000181", {}}) {
    pasta =
        std::filesystem::temp_directory_path() / ("vekt-send-bench-" + std::to_string(sim.Port()));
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

/// A component set up for the simulator with one invoice of \p itens items,
/// warmed by a whole send, or with \p semEnvio by signing and validating only
/// (its transport has never connected).
std::unique_ptr<TVektNFe> Componente(int itens, bool semEnvio = false) {
  Autoridade &autoridade = AutoridadeDoProcesso();
  auto nfe = std::make_unique<TVektNFe>();
  services::TConfiguracoesNFe &c = nfe->Configuracoes();
  c.Arquivos().SetIniServicos((autoridade.pasta / "servicos.ini").string());
  c.Arquivos().SetPathSchemas(VEKT_SCHEMAS_DIR "/");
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
  if (semEnvio) {
    nfe->NotasFiscais().Items(0).Assinar();
    nfe->NotasFiscais().Items(0).Validar();
  } else if (!nfe->EnviarLote("1", false, true) || nfe->WebServices().Recepcao().cStat != 100) {
    throw std::runtime_error("the first send was not authorised");
  }
  return nfe;
}

using Relogio = std::chrono::steady_clock;

double Segundos(Relogio::duration d) {
  return std::chrono::duration<double>(d).count();
}

/// One signature's time (bench/rsa_signature.h), or a negative one when it
/// failed.
double TempoDeAssinatura(vekt::bench::AssinaturaRsa &assinatura) {
  const auto inicio = Relogio::now();
  return assinatura.Assinar() ? Segundos(Relogio::now() - inicio) : -1;
}

/// Runs \p preparar untimed, times \p enviar (which answers the status) as
/// the iteration, then one signature; fails the benchmark on any status but
/// 100. The counter "assinaturas" is the sends' time over the signatures'.
template <class Preparo, class Envio>
void MedirEnvios(benchmark::State &state, Preparo preparar, Envio enviar) {
  vekt::bench::AssinaturaRsa assinatura;
  double envios = 0, assinaturas = 0;
  for (auto _ : state) {
    preparar();
    const auto inicio = Relogio::now();
    const int status = enviar();
    const double tempo = Segundos(Relogio::now() - inicio);
    state.SetIterationTime(tempo);
    const double unidade = TempoDeAssinatura(assinatura);
    if (!vekt::bench::Require(state, status == 100,
                              "answer " + std::to_string(status) + ", not 100") ||
        !vekt::bench::Require(state, unidade >= 0, "signature failed"))
      return;
    envios += tempo;
    assinaturas += unidade;
  }
  if (assinaturas > 0)
    state.counters["assinaturas"] = envios / assinaturas;
}

void BM_Build(benchmark::State &state) {
  auto nfe = Componente(static_cast<int>(state.range(0)));
  NotaFiscal &nota = nfe->NotasFiscais().Items(0);
  for (auto _ : state)
    if (!vekt::bench::Require(state, vekt::bench::IsWholeInvoice(nota.GerarXML()),
                              "no invoice written"))
      break;
}

// The signature group is emptied before each signing, so each one must fill
// it anew.
void BM_Sign(benchmark::State &state) {
  auto nfe = Componente(static_cast<int>(state.range(0)));
  NotaFiscal &nota = nfe->NotasFiscais().Items(0);
  for (auto _ : state) {
    nota.NFe.Signature = model::TSignature();
    nota.Assinar();
    if (!vekt::bench::Require(state, !nota.NFe.Signature.SignatureValue.empty(), "not signed"))
      break;
  }
}

// Validar raises for an invoice the schemas refuse, which ends the run.
void BM_Validate(benchmark::State &state) {
  auto nfe = Componente(static_cast<int>(state.range(0)));
  NotaFiscal &nota = nfe->NotasFiscais().Items(0);
  nota.Assinar();
  for (auto _ : state)
    nota.Validar();
}

// The sends after the first: the connection and its TLS session are kept.
void BM_Send(benchmark::State &state) {
  auto nfe = Componente(static_cast<int>(state.range(0)));
  nfe->NotasFiscais().Items(0).Assinar();
  MedirEnvios(
      state, [] {},
      [&] {
        nfe->WebServices().Envia("1", true);
        return nfe->WebServices().Recepcao().cStat;
      });
}

// The first send of a component: connection, handshake, certificate store.
void BM_FirstSend(benchmark::State &state) {
  std::unique_ptr<TVektNFe> nfe;
  MedirEnvios(
      state, [&] { nfe = Componente(static_cast<int>(state.range(0)), true); },
      [&] {
        nfe->WebServices().Envia("1", true);
        return nfe->WebServices().Recepcao().cStat;
      });
}

void BM_Whole(benchmark::State &state) {
  auto nfe = Componente(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    const bool sent = nfe->EnviarLote("1", false, true);
    const int status = nfe->WebServices().Recepcao().cStat;
    if (!vekt::bench::Require(state, sent && status == 100,
                              "answer " + std::to_string(status) + ", not 100"))
      break;
  }
}

BENCHMARK(BM_Build)->Arg(1)->Arg(50)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sign)->Arg(1)->Arg(50)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Validate)->Arg(1)->Arg(50)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Send)->Arg(1)->Arg(50)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_FirstSend)->Arg(1)->Arg(50)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_Whole)->Arg(1)->Arg(50)->Unit(benchmark::kMillisecond)->UseRealTime();
} // namespace
