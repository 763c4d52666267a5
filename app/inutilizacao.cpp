#include "app/inutilizacao.h"

#include "app/context.h"
#include "app/database_object.h"
#include "app/invoice.h"
#include "app/log.h"
#include "app/nfe_component.h"
#include "app/status.h"
#include "app/user_dialogs.h"
#include "base/strings.h"
#include "base/validator.h"
#include "db/components/ro_dataset.h"
#include "fiscal/model/dfe_util.h"
#include "fiscal/services/nfe_component.h"
#include "fiscal/services/web_services.h"
#include "platform/runtime/datetime.h"
#include "platform/runtime/exception.h"
#include "platform/runtime/format.h"
#include "platform/runtime/numbers.h"
#include "platform/runtime/text.h"

#include <cstdint>
#include <exception>
#include <string>
#include <utility>
#include <vector>

namespace vekt::app {
using base::ConverterUtf8ParaAnsi;
using runtime::IntToStr;

namespace {
// The branches of one company share its name: the CNPJ tells them apart, so
// that a range is not voided for the wrong one.
std::vector<std::string> NomesDasEmpresas(const TConfiguracao &configuracao) {
  std::vector<std::string> nomes;
  for (const TDadosEmpresa &empresa : configuracao.Empresas) {
    int mesmoNome = 0;
    for (const TDadosEmpresa &outra : configuracao.Empresas)
      mesmoNome += outra.RazaoSocial == empresa.RazaoSocial;
    nomes.push_back(mesmoNome > 1
                        ? empresa.RazaoSocial + " (" + base::MascararCPFouCNPJ(empresa.CNPJ) + ")"
                        : empresa.RazaoSocial);
  }
  return nomes;
}

// The invoices of the range with their stored keys, each with its sends and
// consultations, oldest first, and what their records say of the key they
// are about: those in use are told by their status and by the rule for a
// number in use (UsoDoNumero). The issuers are put in by the caller, as
// numbers.
constexpr const char *kSqlNumeros =
    "SELECT nf.idnotafiscal, nf.numeronotafiscal, nf.nfestatus, nf.nfechave, c.tipo, "
    "c.codigoretorno, c.mensagemretorno, c.xmlretorno\n"
    "FROM vendas.notafiscal nf LEFT JOIN vendas.nfecomunicacao c ON c.idnotafiscal = "
    "nf.idnotafiscal AND c.tipo IN (0, 1)\n"
    "WHERE nf.codigomodelo = :modelo AND nf.serie = :serie AND nf.numeronotafiscal BETWEEN "
    ":inicial AND :final AND nf.tipolayout IN (%s)\n"
    "ORDER BY nf.numeronotafiscal, nf.idnotafiscal, c.idnfecomunicacao";
// Sent (status 2), authorised (then perhaps printed, cancelled or denied) or
// printed in contingency.
bool StatusEmUso(int status) {
  return status == 2 || status == 3 || status == 5 || status == 6 || status == 7 || status == 8;
}
// How many of them the refusal names; the rest it counts.
constexpr int kNumerosNomeados = 10;
// Why a number whose status does not say it is in use: what its records say.
std::string MotivoDoUso(const TUsoDoNumero &uso) {
  switch (uso.Decisao) {
  case TUsoDoNumero::TDecisao::Autorizada:
    return "autorização de uso gravada";
  case TUsoDoNumero::TDecisao::Denegada:
    return "denegação de uso gravada";
  case TUsoDoNumero::TDecisao::Cancelada:
    return "cancelamento gravado";
  case TUsoDoNumero::TDecisao::Nenhuma:
    break;
  }
  // 0: an exchange that failed without an answer the program could take.
  return uso.CodigoEmCurso == 5001 || uso.CodigoEmCurso == 0
             ? "envio sem resposta"
             : runtime::Format("envio sem decisão da SEFAZ (%d)", uso.CodigoEmCurso);
}

/// The wait's text while it lives.
class TextoDeEspera {
public:
  TextoDeEspera(InutilizacaoView &view, const std::string &mensagem) : view_(view) {
    view_.MostrarEspera(mensagem);
  }
  ~TextoDeEspera() { view_.MostrarEspera(""); }
  TextoDeEspera(const TextoDeEspera &) = delete;
  TextoDeEspera &operator=(const TextoDeEspera &) = delete;

private:
  InutilizacaoView &view_;
};
} // namespace

TFrmInutilizacao::TFrmInutilizacao(InutilizacaoView &view, const TContextoAplicacao &contexto,
                                   UserDialogs &dialogs, VerificarCertificado verificarCertificado)
    : view_(view), contexto_(contexto), dialogs_(dialogs),
      verificarCertificado_(std::move(verificarCertificado)) {
  const TConfiguracao &configuracao = contexto.Configuracao();
  view_.SetEmpresas(NomesDasEmpresas(configuracao));
  view_.SetTexto(TCampoInutilizacao::edAno, IntToStr(runtime::YearOf(runtime::Date())));
  ComponenteNFe = std::make_unique<fiscal::services::TVektNFe>();
  // As an invoice's; the required instalment fields, which voiding has none
  // of, are the component's default anyway.
  ConfigurarComponenteNFe(*ComponenteNFe, configuracao, configuracao.Ambiente);
  LigarTratadores(*ComponenteNFe, *this);
}

TFrmInutilizacao::~TFrmInutilizacao() = default;

void TFrmInutilizacao::GravarLog(const std::string &texto) const {
  app::GravarLog(texto);
}

void TFrmInutilizacao::TratarLogVekt(const std::string &linha, bool &tratado) {
  RegistrarLogVekt(linha, tratado, MensagemErroComponente);
}

void TFrmInutilizacao::TratarErroTransmissao(int httpError, int internalError,
                                             const std::string &url,
                                             const std::string &dadosEnviados,
                                             const std::string &soapAction, bool &retentar,
                                             bool &tratado) {
  MensagemErroTransmissao = RegistrarErroTransmissao(httpError, internalError, url, dadosEnviados,
                                                     soapAction, retentar, tratado);
}

void TFrmInutilizacao::btCancelarClick() {
  view_.Fechar();
}

void TFrmInutilizacao::btOkClick() {
  UserDialogs::Ampulheta ampulheta(dialogs_);
  view_.SetOkHabilitado(false);
  // btOk comes back however the attempt ends.
  struct Reabilitar {
    InutilizacaoView &view;
    ~Reabilitar() { view.SetOkHabilitado(true); }
  } reabilitar{view_};

  const auto texto = [this](TCampoInutilizacao campo) { return view_.Texto(campo); };
  const auto numero = [&](TCampoInutilizacao campo) {
    return runtime::StrToInt(runtime::Trim(texto(campo)));
  };
  const std::string justificativa = texto(TCampoInutilizacao::edJustificativa);
  if (runtime::Trim(justificativa).size() < 15)
    throw runtime::Exception("A justificativa deve ter, pelo menos, 15 caracteres.");
  const std::string textoInicial = texto(TCampoInutilizacao::edNumInicial);
  const std::string textoFinal = texto(TCampoInutilizacao::edNumFinal);
  const int numInicial = runtime::StrToInt(textoInicial);
  const int numFinal = runtime::StrToInt(textoFinal);
  if (!(numInicial > 0 && numFinal >= numInicial))
    throw runtime::Exception(
        runtime::Format("O intervalo informado é inválido (%s a %s).", textoInicial, textoFinal));
  if (runtime::YearOf(runtime::Date()) < runtime::StrToInt(texto(TCampoInutilizacao::edAno)))
    throw runtime::Exception("O ano informado não pode ser maior que o ano atual.");
  const TDadosEmpresa &empresa = contexto_.Configuracao().Empresas[view_.EmpresaSelecionada()];
  const TNfeCertificado *certificado = verificarCertificado_();
  if (!certificado)
    throw runtime::Exception("É necessário selecionar o certificado digital.");
  const int serie = numero(TCampoInutilizacao::edSerie);
  const int modelo = numero(TCampoInutilizacao::edModelo);
  const int ano = numero(TCampoInutilizacao::edAno);
  ExigirNumeracaoLivre(empresa.CNPJ, modelo, serie, numInicial, numFinal);

  std::string mensagem;
  bool ok = false;
  {
    TextoDeEspera espera(view_, "Inutilizando a numeração na Sefaz, aguarde...");
    ok = Inutilizar(*certificado, contexto_.Configuracao().Usuario, mensagem, numFinal, numInicial,
                    serie, modelo, ano, justificativa, empresa.CNPJ);
  }
  if (ok) {
    dialogs_.MostrarInformacao(mensagem);
    view_.Fechar();
  } else {
    dialogs_.MostrarErro("Erro: " + mensagem);
  }
}

void TFrmInutilizacao::ExigirNumeracaoLivre(const std::string &cnpj, int modelo, int serie,
                                            int numInicial, int numFinal) const {
  // The issuer of an invoice is its company's position in the configuration:
  // every company of this CNPJ.
  std::string empresas;
  const TConfiguracao &configuracao = contexto_.Configuracao();
  for (int i = 0; i < configuracao.Empresas.Count(); ++i)
    if (fiscal::model::LimparCNPJCPF(configuracao.Empresas[i].CNPJ) ==
        fiscal::model::LimparCNPJCPF(cnpj))
      empresas += (empresas.empty() ? "" : ", ") + IntToStr(i + 1);
  db::components::TDbReadOnlyQuery notas;
  notas.SetConnection(&ConexaoDoContexto(contexto_));
  notas.SQL().SetText(runtime::Format(kSqlNumeros, empresas));
  notas.ParamByName("modelo").SetAsString(base::InteiroComZeros(modelo, 2));
  notas.ParamByName("serie").SetAsInteger(serie);
  notas.ParamByName("inicial").SetAsInteger(numInicial);
  notas.ParamByName("final").SetAsInteger(numFinal);
  notas.Open();
  std::string nomeados;
  int usadas = 0;
  while (!notas.Eof()) {
    const int id = notas.Fields(0).AsInteger();
    const std::string numero = notas.Fields(1).AsString();
    const int status = notas.Fields(2).AsInteger();
    const std::string chave = notas.Fields(3).AsString();
    std::vector<TTrocaDaNota> trocas;
    for (; !notas.Eof() && notas.Fields(0).AsInteger() == id; notas.Next())
      if (!notas.Fields(4).IsNull()) {
        const auto tipo = static_cast<uint8_t>(notas.Fields(4).AsInteger());
        const int codigo = notas.Fields(5).AsInteger();
        // Documents are stored as Windows-1252 bytes; inside they are UTF-8.
        trocas.push_back({tipo, codigo,
                          ChaveDaTroca(tipo, codigo, notas.Fields(6).AsString(),
                                       base::ConverterAnsiParaUtf8(notas.Fields(7).AsString()))});
      }
    const TUsoDoNumero uso = UsoDoNumero(trocas, chave);
    const bool pelaSituacao = StatusEmUso(status);
    if ((pelaSituacao || uso.EmUso()) && ++usadas <= kNumerosNomeados)
      nomeados += (nomeados.empty() ? "" : ", ") + numero + " (" + NomeStatus(status) +
                  (pelaSituacao ? "" : ", " + MotivoDoUso(uso)) + ")";
  }
  if (usadas == 0)
    return;
  if (usadas > kNumerosNomeados)
    nomeados += " e mais " + IntToStr(usadas - kNumerosNomeados);
  throw runtime::Exception(
      "A numeração informada inclui notas já usadas, que não podem ser inutilizadas: " + nomeados +
      ".");
}

bool TFrmInutilizacao::Inutilizar(const TNfeCertificado &certificado, int idUsuario,
                                  std::string &mensagem, int numFinal, int numInicial, int serie,
                                  int modelo, int ano, const std::string &justificativa,
                                  const std::string &cnpj) {
  GravarLog("Inutilização de numeração. CNPJ=" + cnpj + ", Justificativa=" + justificativa +
            ", Ano=" + IntToStr(ano) + ", Modelo=" + IntToStr(modelo) +
            ", Serie=" + IntToStr(serie) + ", NumeracaoInicial=" + IntToStr(numInicial) +
            ", NumeracaoFinal=" + IntToStr(numFinal));
  MensagemErroTransmissao.clear();
  MensagemErroComponente.clear();
  ComponenteNFe->Configuracoes().Certificados().SetNumeroSerie(certificado.NumeroSerie);
  fiscal::services::TWebServices &servicos = ComponenteNFe->WebServices();
  try {
    servicos.Inutiliza(cnpj, justificativa, ano, modelo, serie, numInicial, numFinal);
  } catch (const std::exception &e) {
    GravarLog("Erro no pedido de cancelamento: " + std::string(e.what()));
    throw;
  }

  TNfeInutiliza registro;
  registro.IdUsuario = idUsuario;
  registro.NumeracaoInicial = numInicial;
  registro.NumeracaoFinal = numFinal;
  registro.Ano = ano;
  registro.Modelo = IntToStr(modelo);
  registro.Serie = serie;
  registro.Justificativa = justificativa;
  if (!MensagemErroTransmissao.empty()) {
    GravarLog("Erro no envio: " + MensagemErroTransmissao);
    registro.Codigoretorno = 5001;
    registro.MensagemRetorno = MensagemErroTransmissao;
  } else {
    const fiscal::services::TNFeInutilizacao &servico = servicos.Inutilizacao();
    GravarLog("RetWS: " + ConverterUtf8ParaAnsi(servico.RetWS));
    GravarLog("RetornoWS: " + ConverterUtf8ParaAnsi(servico.RetornoWS));
    GravarLog("nProt: " + servico.Protocolo);
    GravarLog("cStat: " + IntToStr(servico.cStat));
    GravarLog("xMotivo: " + servico.xMotivo);
    registro.Codigoretorno = servico.cStat;
    registro.XMLDados = servico.DadosMsg;
    if (servico.cStat == 0) {
      // Nothing of a reply the component refused is taken: the log holds it.
      registro.MensagemRetorno =
          RespostaInvalida(servico.RetornoWS, servico.RetWS, MensagemErroComponente);
    } else {
      registro.MensagemRetorno = servico.xMotivo;
      registro.XMLResposta = servico.RetWS;
      registro.XMLRetorno = servico.RetornoWS;
      registro.Protocolo = servico.Protocolo;
    }
  }
  const bool ok = registro.Codigoretorno == 102;
  mensagem = runtime::Format(ok ? "Inutilização de numeração homologado com sucesso.\n%d - %s"
                                : "Falha na inutilização de numeração.\n%d - %s",
                             registro.Codigoretorno, registro.MensagemRetorno);
  registro.Salvar(contexto_);
  return ok;
}
} // namespace vekt::app
