// Building an invoice of the sales sample the way a send does: loaded from the
// database (TNfe::Carregar), the component's model filled, the document
// generated, then signed; each phase alone and the whole GerarXML, for the
// sample's invoices of 1 item (12) and 50 items (912), both of the
// certificate's company, and of 500 items (9500, invoice 912 ten times over,
// added by the run), with the 500 items' build timed against the 50's. The e-CNPJ test
// certificate is imported into a store of the run's own before the loop.
// Needs the test server of scripts/with-postgresql (run as
// scripts/with-postgresql build/.../bench/vekt_bench); without its variables
// the benchmarks report themselves skipped.

#include "app/invoice.h"
#include "bench/check.h"
#include "bench/interleaved.h"
#include "bench/sales_database.h"
#include "fiscal/model/nfe.h"
#include "fiscal/services/nfe_component.h"
#include "platform/certstore/store.h"
#include "platform/certstore/tests/fixtures.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace {
using namespace vekt;
using namespace vekt::app;

/// The sample database (bench/sales_database.h), with the store certificate
/// and invoice 9500, for the whole run.
struct Vendas : bench::BaseDeVendas {
  Vendas() {
    if (!missing.empty())
      return;
    ::setenv("VEKTNFE_CERTSTORE", raiz.Path().c_str(), 1);
    serie = certstore::ImportPfx(certstore::testing::Fixture("ecnpj.pfx"), "1234").SerialNumber();
    AddFiveHundredItemInvoice();
  }
  // Invoice 9500: invoice 912 with its fifty items ten times over, so that
  // growth in items can be read against the same kinds of item.
  void AddFiveHundredItemInvoice() {
    Executar(
        {"DELETE FROM vendas.itemnotafiscal WHERE idnotafiscal = 9500",
         "DELETE FROM vendas.nfepagamento WHERE idnotafiscal = 9500",
         "DELETE FROM vendas.notafiscal WHERE idnotafiscal = 9500",
         "CREATE TEMP TABLE nota9500 AS SELECT * FROM vendas.notafiscal WHERE idnotafiscal = 912",
         "UPDATE nota9500 SET idnotafiscal = 9500",
         "INSERT INTO vendas.notafiscal SELECT * FROM nota9500",
         "CREATE TEMP TABLE itens9500 AS SELECT i.*, copia FROM vendas.itemnotafiscal i, "
         "generate_series(0, 9) copia WHERE idnotafiscal = 912",
         "UPDATE itens9500 SET idnotafiscal = 9500, "
         "iditemnotafiscal = 950000 + copia * 100 + iditemnotafiscal % 100",
         "ALTER TABLE itens9500 DROP COLUMN copia",
         "INSERT INTO vendas.itemnotafiscal SELECT * FROM itens9500",
         "CREATE TEMP TABLE pagamento9500 AS SELECT * FROM vendas.nfepagamento "
         "WHERE idnotafiscal = 912",
         "UPDATE pagamento9500 SET idnotafiscal = 9500, valor = 10 * valor",
         "INSERT INTO vendas.nfepagamento SELECT * FROM pagamento9500",
         "DROP TABLE nota9500, itens9500, pagamento9500"});
  }

  vekt::testing::TempFolder raiz;
  std::string serie;
};

Vendas &TheSample() {
  static Vendas vendas;
  return vendas;
}

const char *Itens(int id) {
  return id == 12 ? "1 item" : id == 912 ? "50 items" : "500 items";
}

int ItemCount(int id) {
  return id == 12 ? 1 : id == 912 ? 50 : 500;
}

enum Fase { fCarregar, fPreencher, fGerar, fAssinar, fGerarXML };

// Runs one phase of the build of invoice \p id, timing only that phase;
// answers whether it did its work: every item loaded or filled, the invoice
// written, signed.
bool RunPhase(benchmark::State &state, Vendas &vendas, TNfe &nfe, int id, Fase fase) {
  fiscal::services::TNotasFiscais &notas = nfe.ComponenteNFe->NotasFiscais();
  switch (fase) {
  case fCarregar:
    return vendas.Carregada(id)->Itens.Count() == ItemCount(id);
  case fPreencher:
    notas.Clear();
    nfe.PreencherNFe(notas.Add().NFe);
    return notas.Items(0).NFe.det.Count() == ItemCount(id);
  case fGerar:
  case fAssinar:
    state.PauseTiming();
    notas.Clear();
    nfe.PreencherNFe(notas.Add().NFe);
    if (fase == fAssinar)
      notas.GerarNFe();
    state.ResumeTiming();
    if (fase == fGerar) {
      notas.GerarNFe();
      return bench::IsWholeInvoice(notas.Items(0).XMLOriginal());
    }
    notas.Assinar();
    return !notas.Items(0).NFe.Signature.SignatureValue.empty();
  case fGerarXML:
    nfe.XMLAssinado.clear();
    nfe.GerarXML(TNfeCertificado(vendas.serie));
    return bench::IsSigned(nfe.XMLAssinado);
  }
  return false;
}

void BM_InvoiceBuild(benchmark::State &state) {
  Vendas &vendas = TheSample();
  if (bench::SkippedFor(state, vendas.missing))
    return;
  const int id = static_cast<int>(state.range(0));
  const Fase fase = static_cast<Fase>(state.range(1));
  std::unique_ptr<TNfe> nfe = vendas.Carregada(id);
  nfe->ComponenteNFe->Configuracoes().Certificados().SetNumeroSerie(vendas.serie);
  static const char *const nomes[] = {"Carregar", "Preencher", "Gerar", "Assinar", "GerarXML"};
  for (auto _ : state)
    if (!bench::Require(state, RunPhase(state, vendas, *nfe, id, fase),
                        std::string(nomes[fase]) + " did not do its work"))
      break;
  state.SetLabel(std::string(nomes[fase]) + ", " + Itens(id));
}
BENCHMARK(BM_InvoiceBuild)
    ->ArgsProduct({{12, 912, 9500}, {fCarregar, fPreencher, fGerar, fAssinar, fGerarXML}})
    ->Unit(benchmark::kMillisecond);

// The NF-e built from the invoice of 500 items and from the one of 50, turn
// about: the model filled (Preencher) or filled and written (Gerar).
// "ratio" is the 500 items' time over the 50's; linear growth makes it 10.
void BM_InvoiceBuild500Over50(benchmark::State &state) {
  Vendas &vendas = TheSample();
  if (bench::SkippedFor(state, vendas.missing))
    return;
  const bool gerar = state.range(0) == fGerar;
  std::unique_ptr<TNfe> quinhentos = vendas.Carregada(9500), cinquenta = vendas.Carregada(912);
  // Whether the model holds every item and, with gerar, the invoice was
  // written.
  auto construir = [gerar](TNfe &nfe, int itens) {
    fiscal::services::TNotasFiscais &notas = nfe.ComponenteNFe->NotasFiscais();
    notas.Clear();
    fiscal::services::NotaFiscal &nota = notas.Add();
    nfe.PreencherNFe(nota.NFe);
    if (gerar)
      notas.GerarNFe();
    return nota.NFe.det.Count() == itens && (!gerar || bench::IsWholeInvoice(nota.XMLOriginal()));
  };
  vekt::bench::Interleaved timing;
  for (auto _ : state) {
    bool built500 = false, built50 = false;
    timing.First([&] { built500 = construir(*quinhentos, 500); });
    timing.Second([&] { built50 = construir(*cinquenta, 50); });
    if (!bench::Require(state, built500 && built50, "an invoice was not built whole"))
      break;
  }
  timing.Report(state, "items500", "items50", "ratio");
  state.SetLabel(gerar ? "Gerar" : "Preencher");
}
BENCHMARK(BM_InvoiceBuild500Over50)->Arg(fPreencher)->Arg(fGerar)->Unit(benchmark::kMillisecond);
} // namespace
