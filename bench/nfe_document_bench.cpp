// The path of one invoice: the writer builds it, the libxml2 signer signs it
// and validates it against the official schemas. Beside them, the floor: one
// RSA-2048 PKCS#1 v1.5 SHA-1 signature by OpenSSL with the same key, which
// signing cannot go below. Compare within one run: build + sign + validate
// of a 1-item and a 50-item invoice against RsaSignatureFloor, and the
// component's path timed turn about with one signature
// (DocumentPathInSignatures reports the ratio). A day's work,
// 1,000 invoices one after another, shows whether memory stays flat.
#include "bench/check.h"
#include "bench/interleaved.h"
#include "fiscal/model/tests/nfe_fixtures.h"
#include "fiscal/services/dfe_ssl.h"
#include "fiscal/services/libxml2_signer.h"
#include "fiscal/services/tests/nfe_component_fixture.h"
#include "platform/certstore/tests/fixtures.h"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>

using namespace vekt;
using namespace vekt::fiscal;

namespace {
const std::string kSchema = VEKT_SCHEMAS_DIR "/nfe_v4.00.xsd";

// The facade with the e-CNPJ loaded, and its libxml2 signer.
struct Signer {
  services::TDFeSSL ssl;
  services::TDFeSSLXmlSignLibXml2 xmlSign{ssl};
  Signer() {
    ssl.SetSSLCryptLib(services::cryWinCrypt);
    ssl.SetDadosPFX(certstore::testing::Fixture("ecnpj.pfx"));
    ssl.SetSenha("1234");
    ssl.CarregarCertificadoSeNecessario();
  }
};

void Fill(model::TNFe &nfe, int items) {
  using namespace model::testing;
  PreencherCabecalho(nfe, 55, model::TRegimeTributario::crt3);
  PreencherDestinatario(nfe);
  for (int i = 1; i <= items; ++i)
    NovoItem(nfe, "PROD" + std::to_string(i), "PRODUTO DE TESTE " + std::to_string(i), 10 + i);
  Fechar(nfe, model::TModFrete::frete9);
}

std::string Build(model::TNFe &nfe) {
  model::TNFeXmlWriter writer(nfe);
  writer.Opcoes().ModoAssinatura = model::TGeracaoAssinatura::gaSempre;
  writer.GerarXml();
  return writer.Document().GetXml();
}

std::string Sign(Signer &signer, const std::string &xml) {
  return signer.xmlSign.Assinar(xml, "NFe", "infNFe", "", "", "", "", "");
}

// False, the benchmark failed with the validator's message, for an invoice
// the schema refuses.
bool Validate(Signer &signer, const std::string &xml, benchmark::State &state) {
  std::string msg;
  const bool valid = signer.xmlSign.Validar(xml, kSchema, msg);
  return bench::Require(state, valid, "invalid invoice: " + msg);
}

void BuildInvoice(benchmark::State &state) {
  model::testing::FusoFixo fuso;
  model::TNFe nfe;
  Fill(nfe, static_cast<int>(state.range(0)));
  for (auto _ : state)
    if (!bench::Require(state, bench::IsWholeInvoice(Build(nfe)), "no invoice written"))
      break;
}

void SignInvoice(benchmark::State &state) {
  model::testing::FusoFixo fuso;
  Signer signer;
  model::TNFe nfe;
  Fill(nfe, static_cast<int>(state.range(0)));
  const std::string xml = Build(nfe);
  for (auto _ : state)
    if (!bench::Require(state, bench::IsSigned(Sign(signer, xml)), "not signed"))
      break;
}

void ValidateInvoice(benchmark::State &state) {
  model::testing::FusoFixo fuso;
  Signer signer;
  model::TNFe nfe;
  Fill(nfe, static_cast<int>(state.range(0)));
  const std::string xml = Sign(signer, Build(nfe));
  // Compiles the schema before the timed loop.
  if (!bench::Require(state, bench::IsSigned(xml), "not signed") || !Validate(signer, xml, state))
    return;
  for (auto _ : state)
    if (!Validate(signer, xml, state))
      break;
}

void BuildSignValidate(benchmark::State &state) {
  model::testing::FusoFixo fuso;
  Signer signer;
  model::TNFe nfe;
  Fill(nfe, static_cast<int>(state.range(0)));
  const auto path = [&] {
    const std::string xml = Sign(signer, Build(nfe));
    return bench::Require(state, bench::IsSigned(xml), "not signed") &&
           Validate(signer, xml, state);
  };
  if (!path())
    return;
  for (auto _ : state)
    if (!path())
      break;
}

// The process's resident memory now, in MiB.
double ResidentMiB() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) /
         (1024.0 * 1024.0);
}

// 1,000 invoices of 5 items, each built, signed and validated as a new one.
// After the first 100 the caches (schema, certificate, libxml2's) are warm:
// what grows after that stays with every invoice.
void ThousandInvoicesMemory(benchmark::State &state) {
  model::testing::FusoFixo fuso;
  Signer signer;
  for (auto _ : state) {
    double after100 = 0;
    for (int i = 1; i <= 1000; ++i) {
      model::TNFe nfe;
      Fill(nfe, 5);
      nfe.ide.nNF = i;
      if (!Validate(signer, Sign(signer, Build(nfe)), state))
        return;
      if (i == 100)
        after100 = ResidentMiB();
    }
    const double after1000 = ResidentMiB();
    state.counters["rss_after_100_MiB"] = after100;
    state.counters["rss_after_1000_MiB"] = after1000;
    state.counters["growth_100_to_1000_MiB"] = after1000 - after100;
  }
}

// One signature of a SignedInfo-sized text with the e-CNPJ's key.
class RsaSignature {
public:
  RsaSignature() {
    std::unique_ptr<FILE, int (*)(FILE *)> file(
        std::fopen((certstore::testing::FixtureDir() + "/ecnpj.key").c_str(), "r"), std::fclose);
    if (file)
      key_.reset(PEM_read_PrivateKey(file.get(), nullptr, nullptr, nullptr));
  }
  bool Loaded() const { return key_ != nullptr; }
  bool Sign() {
    std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX *)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    size_t size = sizeof signature_;
    const bool signed_ =
        EVP_DigestSignInit(ctx.get(), nullptr, EVP_sha1(), nullptr, key_.get()) == 1 &&
        EVP_DigestSign(ctx.get(), signature_, &size,
                       reinterpret_cast<const unsigned char *>(text_.data()), text_.size()) == 1;
    benchmark::DoNotOptimize(signature_);
    return signed_;
  }

private:
  std::unique_ptr<EVP_PKEY, void (*)(EVP_PKEY *)> key_{nullptr, EVP_PKEY_free};
  const std::string text_ = std::string(600, 'x');
  unsigned char signature_[512];
};

void RsaSignatureFloor(benchmark::State &state) {
  RsaSignature rsa;
  if (!bench::Require(state, rsa.Loaded(), "no key"))
    return;
  for (auto _ : state)
    if (!bench::Require(state, rsa.Sign(), "signature failed"))
      break;
}

// The component's own path of one invoice, as the program takes it: the
// NotaFiscal of a configured TVektNFe generates, signs (the writer's tree
// handed to the signer) and validates (the signed tree handed to the
// validator), timed turn about with one RSA signature. "signatures" is the
// path's time in signatures; each signed text is checked to hold one
// signature and each validation to pass.
void DocumentPathInSignatures(benchmark::State &state) {
  model::testing::FusoFixo fuso;
  services::TVektNFe componente;
  services::testing::ConfigurarComponente(componente, "");
  services::NotaFiscal &nota = componente.NotasFiscais().Add();
  Fill(nota.NFe, static_cast<int>(state.range(0)));
  RsaSignature rsa;
  if (!bench::Require(state, rsa.Loaded(), "no key"))
    return;
  const auto path = [&] {
    nota.NFe.Signature = model::TSignature(); // a new invoice each time
    nota.Assinar();
    nota.Validar();
  };
  try {
    path(); // certificate, schema and libxml2 loaded before the timed loop
    bench::Interleaved timing;
    for (auto _ : state) {
      bool assinou = false;
      timing.First(path);
      timing.Second([&] { assinou = rsa.Sign(); });
      if (!bench::Require(state, assinou && bench::IsSigned(nota.XMLAssinado()), "not signed"))
        break;
    }
    timing.Report(state, "path", "signature", "signatures");
  } catch (const std::exception &e) {
    bench::Require(state, false, e.what());
  }
}
} // namespace

BENCHMARK(RsaSignatureFloor);
BENCHMARK(DocumentPathInSignatures)->Arg(1)->Arg(50)->Unit(benchmark::kMillisecond);
BENCHMARK(BuildInvoice)->Arg(1)->Arg(50);
BENCHMARK(SignInvoice)->Arg(1)->Arg(50);
BENCHMARK(ValidateInvoice)->Arg(1)->Arg(50);
BENCHMARK(BuildSignValidate)->Arg(1)->Arg(50);
BENCHMARK(ThousandInvoicesMemory)->Iterations(1)->Unit(benchmark::kMillisecond);
