// The checks a send makes before it builds anything (TNfe::RetomarAutorizacao,
// then TNfe::EnvioPendente: the rule for a number in use over the invoice's
// stored records), on invoices of the sales sample holding 0, 30 and 300
// stored records, timed turn about with one RSA-2048 signature
// ("assinaturas": the checks' time over the signature's); the load of such an
// invoice, which reads no record's key, and the load followed by the checks,
// which read each record's key once, as a send does; and the voiding form's
// check of
// a range of 1,000 invoices. Each record pair is a send left without an
// answer, its signed document of a key of its own, and the consultation of
// that key that found it unknown (217), so every record is read and nothing
// is in use but the range's last invoice. The run adds the invoices (9700,
// 9730 and 10000; 20001 to 21000 for the range). Needs the test server of
// scripts/with-postgresql; without its variables the benchmarks report
// themselves skipped.

#include "app/inutilizacao.h"
#include "app/invoice.h"
#include "app/user_dialogs.h"
#include "base/strings.h"
#include "bench/check.h"
#include "bench/interleaved.h"
#include "bench/rsa_signature.h"
#include "bench/sales_database.h"
#include "db/components/query.h"
#include "db/components/ro_dataset.h"
#include "platform/runtime/datetime.h"
#include "platform/runtime/exception.h"
#include "platform/testing/test_support.h"

#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {
using namespace vekt;
using namespace vekt::app;

constexpr int kPrimeiraDaFaixa = 20001, kNotasDaFaixa = 1000, kNumeroInicial = 700001;

/// The sample database with the run's invoices, for the whole run.
struct Historicos : bench::BaseDeVendas {
  Historicos() {
    if (!missing.empty())
      return;
    // A signed NF-e of the layout, in Windows-1252 as the program stores
    // documents, and its key, which each record's copy replaces.
    documento = base::ConverterUtf8ParaAnsi(vekt::testing::ReadBytes(VEKT_NFE_SAMPLE));
    const std::size_t id = documento.find("Id=\"NFe");
    chave = documento.substr(id + 7, 44);
    db::components::TDbReadOnlyQuery nota;
    nota.SetConnection(&conexao);
    nota.SQL().SetText("SELECT tipolayout, codigomodelo, serie FROM vendas.notafiscal "
                       "WHERE idnotafiscal = 12");
    nota.Open();
    empresa = nota.Fields(0).AsInteger() - 1;
    modelo = nota.Fields(1).AsString();
    serie = nota.Fields(2).AsString();
    Executar({"DELETE FROM vendas.nfecomunicacao WHERE idnotafiscal IN (9700, 9730, 10000) OR "
              "idnotafiscal BETWEEN 20001 AND 21000",
              "DELETE FROM vendas.notafiscal WHERE idnotafiscal IN (9700, 9730, 10000) OR "
              "idnotafiscal BETWEEN 20001 AND 21000"});
    for (const int registros : {0, 30, 300})
      AdicionarNotas(9700 + registros, 1, registros / 2, 0);
    AdicionarNotas(kPrimeiraDaFaixa, kNotasDaFaixa, 1, kNumeroInicial);
    // The range's last invoice is under way: the check reads every invoice
    // before it refuses the range.
    Executar({"DELETE FROM vendas.nfecomunicacao WHERE tipo = 1 AND idnotafiscal = " +
              std::to_string(kPrimeiraDaFaixa + kNotasDaFaixa - 1)});
  }

  // \p quantas copies of invoice 12 from id \p primeira (numbered from
  // \p numero, or as 12 when 0), status 4, the document stored signed under
  // a key of their own, each with \p pares sends and consultations.
  void AdicionarNotas(int primeira, int quantas, int pares, int numero) {
    db::components::TDbQuery sql;
    sql.SetConnection(&conexao);
    const auto executar = [&](const std::string &comando) {
      sql.SQL().SetText(comando);
      for (const auto &[nome, valor] : std::map<std::string, int>{
               {"primeira", primeira}, {"quantas", quantas}, {"pares", pares}, {"numero", numero}})
        if (comando.find(":" + nome) != std::string::npos)
          sql.ParamByName(nome).SetAsInteger(valor);
      for (const auto &[nome, valor] :
           std::map<std::string, std::string>{{"chave", chave}, {"documento", documento}})
        if (comando.find(":" + nome) != std::string::npos)
          sql.ParamByName(nome).SetAsString(valor);
      sql.ExecSQL();
    };
    executar("CREATE TEMP TABLE copias AS SELECT nf.*, n FROM vendas.notafiscal nf, "
             "generate_series(0, :quantas - 1) n WHERE nf.idnotafiscal = 12");
    executar("UPDATE copias SET idnotafiscal = :primeira + n, numeronotafiscal = CASE WHEN "
             ":numero = 0 THEN numeronotafiscal ELSE :numero + n END, nfestatus = 4, nfechave = "
             "substr(:chave, 1, 34) || '9' || lpad(CAST(n AS text), 9, '0')");
    executar("UPDATE copias SET nfexmlassinado = "
             "convert_to(replace(:documento, :chave, nfechave), 'WIN1252')");
    executar("ALTER TABLE copias DROP COLUMN n");
    executar("INSERT INTO vendas.notafiscal SELECT * FROM copias");
    executar("DROP TABLE copias");
    executar(
        "INSERT INTO vendas.nfecomunicacao (idnotafiscal, tipo, codigoretorno, mensagemretorno, "
        "xmlretorno, idusuario, numeroprotocolo) SELECT :primeira + n, t.tipo, CASE t.tipo WHEN 0 "
        "THEN 5001 ELSE 217 END, CASE t.tipo WHEN 0 THEN 'Pedido enviado à SEFAZ, ainda sem "
        "resposta.' ELSE 'Rejeição: NF-e não consta na base de dados da SEFAZ' END, convert_to("
        "CASE t.tipo WHEN 0 THEN replace(:documento, :chave, k.chave) ELSE '<?xml version=\"1.0\" "
        "encoding=\"UTF-8\"?><retConsSitNFe xmlns=\"http://www.portalfiscal.inf.br/nfe\" "
        "versao=\"4.00\"><tpAmb>2</tpAmb><verAplic>SVRS</verAplic><cStat>217</cStat><xMotivo>"
        "Rejeição: NF-e não consta na base de dados da SEFAZ</xMotivo><cUF>15</cUF><dhRecbto>"
        "2025-03-14T10:00:00-03:00</dhRecbto><chNFe>' || k.chave || '</chNFe></retConsSitNFe>' "
        "END, 'WIN1252'), 7, '' FROM generate_series(0, :quantas - 1) n, generate_series(1, "
        ":pares) p, LATERAL (SELECT substr(:chave, 1, 34) || lpad(CAST(n * 1000 + p AS text), 10, "
        "'0') AS chave) k, (VALUES (0), (1)) t(tipo) ORDER BY n, p, t.tipo");
  }

  std::string documento, chave, modelo, serie;
  int empresa = 0;
};

Historicos &OsHistoricos() {
  static Historicos historicos;
  return historicos;
}

// The checks of a send on invoice 9700 + N, loaded with its N records,
// against one signature. Both checks find nothing: nothing to resume,
// nothing under way.
void BM_VerificacoesAntesDoEnvio(benchmark::State &state) {
  Historicos &historicos = OsHistoricos();
  if (bench::SkippedFor(state, historicos.missing))
    return;
  const int registros = static_cast<int>(state.range(0));
  std::unique_ptr<TNfe> nfe = historicos.Carregada(9700 + registros);
  if (!bench::Require(state, nfe->Comunicacoes.Count() == registros, "records not loaded"))
    return;
  bench::AssinaturaRsa assinatura;
  bench::Interleaved tempos;
  for (auto _ : state) {
    bool verificada = false, assinada = false;
    tempos.First([&] {
      std::string mensagem;
      verificada = !nfe->RetomarAutorizacao(mensagem) && !nfe->EnvioPendente();
    });
    tempos.Second([&] { assinada = assinatura.Assinar(); });
    if (!bench::Require(state, verificada && assinada, "a check found something, or no signature"))
      break;
  }
  tempos.Report(state, "verificacoes", "assinatura", "assinaturas");
}
BENCHMARK(BM_VerificacoesAntesDoEnvio)->Arg(0)->Arg(30)->Arg(300)->Unit(benchmark::kMicrosecond);

// The load of invoice 9700 + N, as opening or printing it loads it; with
// \p verificar followed by the checks of a send, which read each record's key.
void CarregarComRegistros(benchmark::State &state, bool verificar) {
  Historicos &historicos = OsHistoricos();
  if (bench::SkippedFor(state, historicos.missing))
    return;
  const int registros = static_cast<int>(state.range(0));
  for (auto _ : state) {
    const std::unique_ptr<TNfe> nfe = historicos.Carregada(9700 + registros);
    std::string mensagem;
    if (!bench::Require(state, nfe->Comunicacoes.Count() == registros, "records not loaded") ||
        !bench::Require(state,
                        !verificar || (!nfe->RetomarAutorizacao(mensagem) && !nfe->EnvioPendente()),
                        "a check found something"))
      break;
  }
}
void BM_CarregarComRegistros(benchmark::State &state) {
  CarregarComRegistros(state, false);
}
BENCHMARK(BM_CarregarComRegistros)->Arg(0)->Arg(30)->Arg(300)->Unit(benchmark::kMillisecond);
void BM_CarregarEVerificar(benchmark::State &state) {
  CarregarComRegistros(state, true);
}
BENCHMARK(BM_CarregarEVerificar)->Arg(0)->Arg(30)->Arg(300)->Unit(benchmark::kMillisecond);

/// The voiding dialog's fields, as the person filled them.
class Formulario : public InutilizacaoView {
public:
  std::string Texto(TCampoInutilizacao campo) const override { return textos.at(campo); }
  void SetTexto(TCampoInutilizacao campo, const std::string &texto) override {
    textos[campo] = texto;
  }
  void SetEmpresas(const std::vector<std::string> &) override {}
  int EmpresaSelecionada() const override { return empresa; }
  void SetOkHabilitado(bool) override {}
  void MostrarEspera(const std::string &) override {}
  void Fechar() override {}

  std::map<TCampoInutilizacao, std::string> textos;
  int empresa = 0;
};

/// No box is shown: the check refuses the range before any would be.
class SemCaixas : public UserDialogs {
public:
  void MostrarErro(const std::string &) override {}
  void MostrarInformacao(const std::string &) override {}
  void MostrarMensagem(const std::string &) override {}
  bool Perguntar(const std::string &) override { return false; }
  bool InputBox(const std::string &, const std::string &, std::string &) override { return false; }
  bool InputMultilinhas(const std::string &, std::string &) override { return false; }
  bool EditarXML(std::string &) override { return false; }
  bool SalvarArquivo(const std::string &, const std::string &, std::string &) override {
    return false;
  }
  bool ListaDeValores(db::dataset::TDataSet &, int, bool, const std::vector<int> &,
                      const std::vector<std::string> &, std::vector<runtime::Variant> &) override {
    return false;
  }

protected:
  void IniciarEspera() override {}
  void TerminarEspera() noexcept override {}
};

// The voiding form's OK on the 1,000 invoices' range: it reads every
// invoice's records and refuses the range for the last one.
void BM_VerificacaoDaFaixaInutilizada(benchmark::State &state) {
  Historicos &historicos = OsHistoricos();
  if (bench::SkippedFor(state, historicos.missing))
    return;
  Formulario formulario;
  SemCaixas caixas;
  const TNfeCertificado certificado("0");
  TFrmInutilizacao inutilizacao(formulario, *historicos.contexto, caixas,
                                [&] { return &certificado; });
  formulario.empresa = historicos.empresa;
  formulario.textos[TCampoInutilizacao::edNumInicial] = std::to_string(kNumeroInicial);
  formulario.textos[TCampoInutilizacao::edNumFinal] =
      std::to_string(kNumeroInicial + kNotasDaFaixa - 1);
  formulario.textos[TCampoInutilizacao::edModelo] = historicos.modelo;
  formulario.textos[TCampoInutilizacao::edSerie] = historicos.serie;
  formulario.textos[TCampoInutilizacao::edJustificativa] = "Numeração pulada por falha";
  const std::string usada =
      ": " + std::to_string(kNumeroInicial + kNotasDaFaixa - 1) + " (Processada ERRO, envio sem";
  for (auto _ : state) {
    const std::string erro =
        vekt::testing::MessageOf<runtime::Exception>([&] { inutilizacao.btOkClick(); });
    if (!bench::Require(state, erro.find(usada) != std::string::npos, "not refused: " + erro))
      break;
  }
}
BENCHMARK(BM_VerificacaoDaFaixaInutilizada)->Unit(benchmark::kMillisecond);
} // namespace
