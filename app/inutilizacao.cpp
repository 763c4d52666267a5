#include "app/inutilizacao.h"

#include "app/context.h"
#include "app/database_object.h"
#include "app/invoice.h"
#include "app/invoice_db.h"
#include "app/log.h"
#include "app/nfe_component.h"
#include "app/status.h"
#include "app/user_dialogs.h"
#include "app/util.h"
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

#include <algorithm>
#include <cstdint>
#include <exception>
#include <memory>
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
  case TUsoDoNumero::TDecisao::Inutilizada:
    return "já inutilizada na SEFAZ";
  case TUsoDoNumero::TDecisao::Nenhuma:
    break;
  }
  // 0: an exchange that failed without an answer the program could take.
  return uso.CodigoEmCurso == 5001 || uso.CodigoEmCurso == 0
             ? "envio sem resposta"
             : runtime::Format("envio sem decisão da SEFAZ (%d)", uso.CodigoEmCurso);
}

// A blank around a number: Trim's, and the no-break space, which shows as
// one and comes with numbers copied from web pages and spreadsheets.
bool BrancoEmVolta(char c) {
  return runtime::IsBlank(c) || c == '\xA0';
}

// The number typed into \p campo: decimal digits, blanks around them, at
// most \p algarismos of them without the leading zeros (its column or the
// authority's schema). StrToInt would also read "$1F", "x1F", "0x1F", a sign
// and blanks inside. \throws runtime::Exception naming the field.
int NumeroDigitado(const InutilizacaoView &view, TCampoInutilizacao campo, std::size_t algarismos) {
  const std::string texto = view.Texto(campo);
  std::size_t inicio = 0, fim = texto.size();
  while (inicio < fim && BrancoEmVolta(texto[inicio]))
    ++inicio;
  while (fim > inicio && BrancoEmVolta(texto[fim - 1]))
    --fim;
  const std::string numero = texto.substr(inicio, fim - inicio);
  if (numero.empty())
    throw runtime::Exception(
        runtime::Format("O campo \"%s\" deve ser preenchido.", NomeDoCampo(campo)));
  if (!std::all_of(numero.begin(), numero.end(), runtime::IsDigit))
    throw runtime::Exception(runtime::Format("O campo \"%s\" aceita só algarismos (0 a 9): \"%s\".",
                                             NomeDoCampo(campo), texto));
  if (numero.size() - std::min(numero.find_first_not_of('0'), numero.size()) > algarismos)
    throw runtime::Exception(
        runtime::Format("O campo \"%s\" aceita no máximo %d algarismos: \"%s\".",
                        NomeDoCampo(campo), int(algarismos), texto));
  return runtime::StrToInt(numero); // leading zeros and all: it fits
}

// Refuses, before anything is sent, a range holding numbers already voided
// in the authority's environment \p ambiente.
// \throws runtime::Exception "A numeração informada já está inutilizada: "
// naming those ranges, in the words the success names its range with, and
// their protocols; the database's errors.
void ExigirFaixaNaoInutilizada(const TContextoAplicacao &contexto, int ambiente,
                               const std::string &cnpj, int ano, int modelo, int serie,
                               int numInicial, int numFinal) {
  std::string nomeadas;
  for (const std::unique_ptr<TNfeInutiliza> &faixa :
       TNfeDb(ConexaoDoContexto(contexto))
           .FaixasInutilizadas(cnpj, ambiente, ano, modelo, serie, numInicial, numFinal))
    nomeadas += (nomeadas.empty() ? "" : "; ") + NumerosDaInutilizacao(*faixa) +
                (faixa->Protocolo.empty() ? "" : ", protocolo " + faixa->Protocolo);
  if (!nomeadas.empty())
    throw runtime::Exception("A numeração informada já está inutilizada: " + nomeadas + ".");
}

// The record of a voiding of numInicial..numFinal as the person asked for it.
std::unique_ptr<TNfeInutiliza> NovoRegistro(int idUsuario, int numInicial, int numFinal, int ano,
                                            int modelo, int serie,
                                            const std::string &justificativa) {
  auto registro = std::make_unique<TNfeInutiliza>();
  registro->IdUsuario = idUsuario;
  registro->NumeracaoInicial = numInicial;
  registro->NumeracaoFinal = numFinal;
  registro->Ano = ano;
  registro->Modelo = IntToStr(modelo);
  registro->Serie = serie;
  registro->Justificativa = justificativa;
  return registro;
}

// Whether \p pendente answers a request of \p registro's range of \p cnpj:
// the same issuer, range, year (its two digits, which the request carries),
// model and series.
bool MesmaFaixa(const TInutilizacaoPendente &pendente, const TNfeInutiliza &registro,
                const std::string &cnpj) {
  const TNfeInutiliza &r = *pendente.Registro;
  return fiscal::model::LimparCNPJCPF(pendente.CNPJ) == fiscal::model::LimparCNPJCPF(cnpj) &&
         r.NumeracaoInicial == registro.NumeracaoInicial &&
         r.NumeracaoFinal == registro.NumeracaoFinal &&
         AnoDoPedido(r.Ano) == AnoDoPedido(registro.Ano) && r.Modelo == registro.Modelo &&
         r.Serie == registro.Serie;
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

const char *NomeDoCampo(TCampoInutilizacao campo) {
  switch (campo) {
  case TCampoInutilizacao::edNumInicial:
    return "Num. Inicial";
  case TCampoInutilizacao::edNumFinal:
    return "Num. Final";
  case TCampoInutilizacao::edAno:
    return "Ano";
  case TCampoInutilizacao::edModelo:
    return "Mod.";
  case TCampoInutilizacao::edSerie:
    return "Série";
  case TCampoInutilizacao::edJustificativa:
    break;
  }
  return "Justificativa";
}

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
  if (PodeFechar())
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
  const std::string justificativa = texto(TCampoInutilizacao::edJustificativa);
  if (runtime::Trim(justificativa).size() < 15)
    throw runtime::Exception("A justificativa deve ter, pelo menos, 15 caracteres.");
  // Its column's size, and the authority's limit; stored and sent as typed.
  ExigirTextoAceitoPelaSefaz(justificativa, "A justificativa", 255, TTextoParaSefaz::ComoDigitado);
  // The numbers' limits: the authority's nine digits, its three of a series,
  // the model's column of two.
  const int numInicial = NumeroDigitado(view_, TCampoInutilizacao::edNumInicial, 9);
  const int numFinal = NumeroDigitado(view_, TCampoInutilizacao::edNumFinal, 9);
  if (!(numInicial > 0 && numFinal >= numInicial))
    throw runtime::Exception(runtime::Format("O intervalo informado é inválido (%s a %s).",
                                             texto(TCampoInutilizacao::edNumInicial),
                                             texto(TCampoInutilizacao::edNumFinal)));
  const int ano = NumeroDigitado(view_, TCampoInutilizacao::edAno, 4);
  if (runtime::YearOf(runtime::Date()) < ano)
    throw runtime::Exception("O ano informado não pode ser maior que o ano atual.");
  const int modelo = NumeroDigitado(view_, TCampoInutilizacao::edModelo, 2);
  const int serie = NumeroDigitado(view_, TCampoInutilizacao::edSerie, 3);
  const TDadosEmpresa &empresa = contexto_.Configuracao().Empresas[view_.EmpresaSelecionada()];
  const TNfeCertificado *certificado = verificarCertificado_();
  if (!certificado)
    throw runtime::Exception("É necessário selecionar o certificado digital.");
  ExigirNumeracaoLivre(empresa.CNPJ, modelo, serie, numInicial, numFinal);
  // An answer this dialog holds of this very range goes in first
  // (Inutilizar) and tells the outcome, even where another station stored
  // it meanwhile from its file; any other range is checked as ever.
  const std::unique_ptr<TNfeInutiliza> faixa =
      NovoRegistro(0, numInicial, numFinal, ano, modelo, serie, justificativa);
  if (std::none_of(pendentes_.begin(), pendentes_.end(), [&](const TInutilizacaoPendente &p) {
        return MesmaFaixa(p, *faixa, empresa.CNPJ);
      }))
    ExigirFaixaNaoInutilizada(contexto_, BancoDoContexto(contexto_).Ambiente, empresa.CNPJ, ano,
                              modelo, serie, numInicial, numFinal);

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

bool TFrmInutilizacao::GravarResposta(TInutilizacaoPendente pendente, std::string &mensagem) {
  try {
    bool inutilizada = false;
    std::string texto;
    switch (GravarInutilizacaoPendente(contexto_, pendente, texto, inutilizada)) {
    case DestinoDaPendente::Gravada:
    case DestinoDaPendente::JaGravada:
      mensagem = texto;
      return inutilizada;
    case DestinoDaPendente::Separada:
      // Its row holds another request: it can never be stored there.
      throw InutilizacaoDivergenteException(texto);
    case DestinoDaPendente::Levada:
      // Its file, set aside by another station, is told there.
      mensagem = texto;
      break;
    case DestinoDaPendente::Deixada:
      break; // a file of an earlier version, maybe another database's
    }
    return false;
  } catch (const InutilizacaoDivergenteException &) {
    throw;
  } catch (const std::exception &e) {
    GravarLog("Erro ao gravar a resposta: " + std::string(e.what()));
    const TNfeInutiliza &registro = *pendente.Registro;
    const std::string resposta = RespostaDaInutilizacao(registro);
    const char *const pedido = "o pedido ficou gravado como enviado à SEFAZ, sem resposta";
    if (!RespostaDaSefaz(registro))
      // Nothing to keep: the attempt stays under way, as recorded.
      std::throw_with_nested(
          RespostaNaoGravadaException(resposta, std::string(pedido) + ".",
                                      "Pressione OK para repetir a inutilização.", e.what()));
    const std::string gravado =
        "a resposta não foi gravada; " + std::string(pedido) + ", e a resposta " +
        (pendente.Arquivo.empty() ? "só fica guardada enquanto esta janela estiver aberta."
                                  : "ficou guardada neste computador.");
    // Repeating helps once the database is back; what it refused waits for
    // what it will take.
    const std::string instrucao =
        SemBancoDeDados(e, contexto_)
            ? "Pressione OK para repetir a inutilização e gravar a resposta."
            : InstrucaoDaRecusa(pendente);
    pendentes_.push_back(std::move(pendente));
    // The database's error stays inside: a lost connection is told as such.
    std::throw_with_nested(RespostaNaoGravadaException(resposta, gravado, instrucao, e.what()));
  }
}

bool TFrmInutilizacao::GravarPendentes(const TNfeInutiliza &registro, const std::string &cnpj,
                                       std::string &mensagem) {
  // This dialog's, then those the folder keeps for this database that it
  // does not hold. Those of another database are told at the program's start.
  std::vector<TInutilizacaoPendente> aGravar = std::move(pendentes_);
  pendentes_.clear();
  InutilizacoesGuardadas guardadas = LerInutilizacoesPendentes(contexto_);
  for (TInutilizacaoPendente &guardada : guardadas.Pendentes)
    if (std::none_of(aGravar.begin(), aGravar.end(),
                     [&](const TInutilizacaoPendente &p) { return p.Arquivo == guardada.Arquivo; }))
      aGravar.push_back(std::move(guardada));
  std::vector<std::string> avisos = std::move(guardadas.Separadas);
  bool inutilizada = false;
  for (std::size_t i = 0; i < aGravar.size(); ++i) {
    const bool mesmaFaixa = MesmaFaixa(aGravar[i], registro, cnpj);
    std::string texto;
    try {
      if (GravarResposta(std::move(aGravar[i]), texto) && mesmaFaixa) {
        inutilizada = true;
        mensagem = texto;
      }
    } catch (const InutilizacaoDivergenteException &e) {
      avisos.push_back(e.what());
    } catch (const RespostaNaoGravadaException &e) {
      // Refused: that one waits, told, and the others and the voiding go on.
      if (!SemBancoDeDados(e, contexto_)) {
        avisos.push_back(e.what());
        continue;
      }
      // Without the database nothing is stored: the rest wait with it, and
      // nothing is sent.
      for (std::size_t j = i + 1; j < aGravar.size(); ++j)
        pendentes_.push_back(std::move(aGravar[j]));
      throw;
    }
  }
  if (!avisos.empty()) {
    std::string texto;
    for (const std::string &aviso : avisos)
      texto += (texto.empty() ? "" : "\n\n") + aviso;
    dialogs_.MostrarErro(texto);
  }
  return inutilizada;
}

bool TFrmInutilizacao::PodeFechar() {
  if (pendentes_.empty())
    return true;
  std::string texto = "A SEFAZ respondeu e a resposta ainda não foi gravada no banco de dados:";
  bool semArquivo = false;
  for (const TInutilizacaoPendente &pendente : pendentes_) {
    texto += "\n" + RespostaDaInutilizacao(*pendente.Registro);
    semArquivo = semArquivo || pendente.Arquivo.empty();
  }
  texto += semArquivo ? "\n\nNão foi possível guardá-la neste computador: fechando a janela, ela "
                        "se perde (o protocolo fica só no log do dia)."
                      : "\n\nEla fica guardada neste computador e será gravada na próxima "
                        "inutilização ou quando o programa for aberto de novo.";
  return dialogs_.Perguntar(texto + "\n\nFechar a janela assim mesmo?");
}

bool TFrmInutilizacao::Inutilizar(const TNfeCertificado &certificado, int idUsuario,
                                  std::string &mensagem, int numFinal, int numInicial, int serie,
                                  int modelo, int ano, const std::string &justificativa,
                                  const std::string &cnpj) {
  GravarLog("Inutilização de numeração. CNPJ=" + cnpj + ", Justificativa=" + justificativa +
            ", Ano=" + IntToStr(ano) + ", Modelo=" + IntToStr(modelo) +
            ", Serie=" + IntToStr(serie) + ", NumeracaoInicial=" + IntToStr(numInicial) +
            ", NumeracaoFinal=" + IntToStr(numFinal));
  std::unique_ptr<TNfeInutiliza> registro =
      NovoRegistro(idUsuario, numInicial, numFinal, ano, modelo, serie, justificativa);
  // The answers earlier attempts could not store go in first, each as its
  // own issuer's: a range the authority voided then needs no new request.
  if (GravarPendentes(*registro, cnpj, mensagem))
    return true;
  MensagemErroTransmissao.clear();
  MensagemErroComponente.clear();
  ComponenteNFe->Configuracoes().Certificados().SetNumeroSerie(certificado.NumeroSerie);
  fiscal::services::TWebServices &servicos = ComponenteNFe->WebServices();
  fiscal::services::TNFeInutilizacao &servico = servicos.Inutilizacao();
  {
    // Recorded under way once the request is built and signed, just before
    // it leaves: an answer lost with the database is found out by the next
    // attempt of the range (563).
    const AntesDeTransmitir registrar(servico, [&] {
      registro->Codigoretorno = 5001;
      registro->MensagemRetorno = "Pedido enviado à SEFAZ, ainda sem resposta.";
      registro->XMLDados = servico.DadosMsg;
      try {
        (void)registro->Salvar(contexto_); // a new row: nothing to compare
      } catch (const std::exception &e) {
        GravarLog("Erro ao gravar o pedido: " + std::string(e.what()));
        std::throw_with_nested(runtime::Exception(
            std::string("Nada foi enviado à SEFAZ: o pedido não pôde ser gravado no banco de "
                        "dados.\n") +
            e.what()));
      }
    });
    try {
      servicos.Inutiliza(cnpj, justificativa, ano, modelo, serie, numInicial, numFinal);
    } catch (const std::exception &e) {
      GravarLog("Erro no pedido de cancelamento: " + std::string(e.what()));
      throw;
    }
  }

  if (!MensagemErroTransmissao.empty()) {
    // The request kept: the authority may have voided the range all the same.
    GravarLog("Erro no envio: " + MensagemErroTransmissao);
    registro->Codigoretorno = 5001;
    registro->MensagemRetorno = MensagemErroTransmissao;
  } else {
    GravarLog("RetWS: " + ConverterUtf8ParaAnsi(servico.RetWS));
    GravarLog("RetornoWS: " + ConverterUtf8ParaAnsi(servico.RetornoWS));
    GravarLog("nProt: " + servico.Protocolo);
    GravarLog("cStat: " + IntToStr(servico.cStat));
    GravarLog("xMotivo: " + servico.xMotivo);
    registro->Codigoretorno = servico.cStat;
    registro->XMLDados = servico.DadosMsg;
    if (servico.cStat == 0) {
      // Nothing of a reply the component refused is taken: the log holds it.
      registro->MensagemRetorno =
          RespostaInvalida(servico.RetornoWS, servico.RetWS, MensagemErroComponente);
    } else {
      registro->MensagemRetorno = servico.xMotivo;
      registro->XMLResposta = servico.RetWS;
      registro->XMLRetorno = servico.RetornoWS;
      registro->Protocolo = servico.Protocolo;
    }
  }
  const BancoDaInutilizacao banco = BancoDoContexto(contexto_);
  return GravarResposta({std::move(registro), cnpj, "", banco, banco.Ambiente}, mensagem);
}
} // namespace vekt::app
