// Sending an invoice for authorisation and asking the authority for its
// situation: each exchange becomes a communication of the invoice, whose
// answer decides the invoice's status. A send is recorded, with its key and
// signed document, before its request leaves; only an answer about that key
// settles it.
#include "app/invoice.h"

#include "app/nfe_util.h"
#include "app/status.h"
#include "app/xml_dom.h"
#include "base/strings.h"
#include "fiscal/messages/xml_element.h"
#include "fiscal/model/dfe_util.h"
#include "fiscal/model/enums.h"
#include "fiscal/model/nfe.h"
#include "fiscal/model/xml_document.h"
#include "fiscal/services/nfe_component.h"
#include "fiscal/services/web_services.h"
#include "platform/runtime/exception.h"
#include "platform/runtime/format.h"
#include "platform/runtime/numbers.h"
#include "platform/runtime/text.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace vekt::app {
using runtime::Format;
using runtime::IntToStr;

// The log is Windows-1252; the component's documents are UTF-8.
static std::string Ansi(const std::string &documento) {
  return base::ConverterUtf8ParaAnsi(documento);
}

void TNfe::ValidarDestinatario() const {
  if (Destinatario.CodigoMunicipio <= 0)
    throw runtime::Exception("O código de município do destinatário é inválido.");
}

// Whether \p codigo, the answer to an exchange of type \p tipo (0 send, 1
// consultation), says what became of the key: authorised or denied, and for
// a consultation also cancelled or unknown to the authority. Any other
// answer (a service paused, a request refused, no answer) leaves the key as
// it was, its document perhaps authorised.
static bool DecideAChave(uint8_t tipo, int codigo) {
  return CodigoAutorizado(codigo) || CodigoDenegado(codigo) ||
         (tipo == 1 && (CodigoCancelado(codigo) || codigo == 217));
}

// The key a duplicate's reason names ("... [chNFe: 35...]"); "" when it
// names none.
static std::string ChaveNomeada(const std::string &motivo) {
  const std::size_t rotulo = motivo.find("chNFe:");
  if (rotulo == std::string::npos)
    return "";
  const std::size_t inicio = motivo.find_first_not_of(' ', rotulo + 6);
  const std::string chave = inicio == std::string::npos ? "" : motivo.substr(inicio, 44);
  return fiscal::model::ChaveAcessoValida(chave) ? chave : "";
}

std::string ChaveDaTroca(uint8_t tipo, int codigo, const std::string &mensagem,
                         const std::string &xml) {
  if (tipo == 0 && DuplicidadeComOutraChave(codigo))
    if (std::string nomeada = ChaveNomeada(mensagem); !nomeada.empty())
      return nomeada;
  try {
    return TNfeUtil::ChaveDoRegistro(xml);
  } catch (const fiscal::model::EVektXmlException &) {
    return ""; // a text that is no document names no key
  }
}

TUsoDoNumero UsoDoNumero(const std::vector<TTrocaDaNota> &trocas, const std::string &chaveGravada) {
  using TDecisao = TUsoDoNumero::TDecisao;
  // The keys the invoice holds: those a record naming none may be about.
  // The set answers whether one is there, in time that does not grow with
  // the number of keys an invoice of many resends holds.
  std::vector<std::string> chaves;
  std::unordered_set<std::string> vistas;
  const auto incluir = [&](const std::string &chave) {
    if (!chave.empty() && vistas.insert(chave).second)
      chaves.push_back(chave);
  };
  incluir(chaveGravada);
  for (const TTrocaDaNota &troca : trocas)
    incluir(troca.Chave);
  // Each send under way: the keys whose "not found" it still waits for.
  struct TEnvio {
    std::vector<std::string> chaves;
    int codigo;
  };
  std::vector<TEnvio> emCurso;
  TUsoDoNumero uso;
  for (const TTrocaDaNota &troca : trocas) {
    const int codigo = troca.Codigo;
    if (troca.Tipo > 1)
      continue;
    const TDecisao decisao = CodigoAutorizado(codigo)                     ? TDecisao::Autorizada
                             : CodigoDenegado(codigo)                     ? TDecisao::Denegada
                             : troca.Tipo == 1 && CodigoCancelado(codigo) ? TDecisao::Cancelada
                             : codigo == 206                              ? TDecisao::Inutilizada
                                                                          : TDecisao::Nenhuma;
    if (decisao != TDecisao::Nenhuma) {
      uso.Decisao = decisao;
      emCurso.clear();
    } else if (troca.Tipo == 0) {
      if (!CodigoRecusado(codigo))
        emCurso.push_back({troca.Chave.empty()
                               ? (chaves.empty() ? std::vector<std::string>{""} : chaves)
                               : std::vector<std::string>{troca.Chave},
                           codigo});
    } else if (codigo == 217 && (!troca.Chave.empty() || chaves.size() <= 1)) {
      const std::string chave = !troca.Chave.empty() ? troca.Chave
                                : chaves.empty()     ? ""
                                                     : chaves.front();
      for (TEnvio &envio : emCurso)
        std::erase(envio.chaves, chave);
      std::erase_if(emCurso, [](const TEnvio &envio) { return envio.chaves.empty(); });
    }
  }
  for (auto envio = emCurso.rbegin(); envio != emCurso.rend(); ++envio)
    for (const std::string &chave : envio->chaves)
      if (std::find(uso.ChavesEmCurso.begin(), uso.ChavesEmCurso.end(), chave) ==
          uso.ChavesEmCurso.end())
        uso.ChavesEmCurso.push_back(chave);
  if (!emCurso.empty())
    uso.CodigoEmCurso = emCurso.back().codigo;
  return uso;
}

TUsoDoNumero TNfe::UsoDoNumero() const {
  std::vector<TTrocaDaNota> trocas;
  for (const TNfeComunicacao &troca : Comunicacoes)
    if (troca.Tipo <= 1)
      trocas.push_back({troca.Tipo, troca.CodigoRetorno, troca.Chave()});
  return app::UsoDoNumero(trocas, Gravado.Chave);
}

bool TNfe::EnvioPendente() const {
  return !Gravado.XMLAssinado.empty() && (UsoDoNumero().EmCurso() || DecisaoSemChave());
}

// The signed document a send record carried: it is kept in the record from
// before the request leaves until an answer replaces it. "" for a record
// holding an answer, or made without it.
static std::string DocumentoDoEnvio(const TNfeComunicacao &comunicacao) {
  return comunicacao.Tipo == 0 && comunicacao.CodigoRetorno == 5001 ? comunicacao.XMLRetorno.Texto()
                                                                    : "";
}

// The access key of a stored document; "" when it is none.
static std::string ChaveDoDocumento(const std::string &documento) {
  try {
    return TNfeUtil::ChaveNFe(documento);
  } catch (const fiscal::model::EVektXmlException &) {
    return ""; // a text that is no document carries no key
  }
}

// Whether a consultation's \p codigo settles the invoice: authorised, denied
// or cancelled.
static bool DecideANota(int codigo) {
  return codigo != 217 && DecideAChave(1, codigo);
}

// Whether \p nfe, whose records are about \p chaves (in their order), holds
// no key but \p chave: its stored key and its records' name no other.
static bool SoAChave(const TNfe &nfe, const std::vector<std::string_view> &chaves,
                     std::string_view chave) {
  return (nfe.Gravado.Chave.empty() || nfe.Gravado.Chave == chave) &&
         std::all_of(chaves.begin(), chaves.end(),
                     [&](std::string_view outra) { return outra.empty() || outra == chave; });
}

// The keys the records of \p nfe are about, in their order; each lives in
// its record while the record is not changed.
static std::vector<std::string_view> ChavesDosRegistros(const TNfe &nfe) {
  std::vector<std::string_view> chaves;
  for (const TNfeComunicacao &troca : nfe.Comunicacoes)
    chaves.push_back(troca.Chave());
  return chaves;
}

// Whether \p troca holds a cancellation: an event the authority registered
// or took as a repeat, or a consultation that found the invoice cancelled.
static bool RegistraCancelamento(const TNfeComunicacao &troca) {
  return (troca.Tipo == 2 && CancelamentoAceito(troca.CodigoRetorno)) ||
         (troca.Tipo == 1 && CodigoCancelado(troca.CodigoRetorno));
}

// The newest record of \p nfe that \p registra says settled \p chave: one
// about that key, or one naming no key when nothing else the invoice holds
// (its stored key, its other records) names another.
template <class Registra>
static const TNfeComunicacao *RegistroDaChave(const TNfe &nfe, const std::string &chave,
                                              Registra registra) {
  const std::vector<std::string_view> chaves = ChavesDosRegistros(nfe);
  const bool umaChave = SoAChave(nfe, chaves, chave);
  for (int i = nfe.Comunicacoes.Count() - 1; i >= 0; --i)
    if (registra(nfe.Comunicacoes[i]) && (chaves[i] == chave || (chaves[i].empty() && umaChave)))
      return &nfe.Comunicacoes[i];
  return nullptr;
}

const TNfeComunicacao *TNfe::Autorizacao(const std::string &chave) const {
  return RegistroDaChave(*this, chave, [](const TNfeComunicacao &troca) {
    return troca.Tipo <= 1 && CodigoAutorizado(troca.CodigoRetorno);
  });
}

const TNfeComunicacao *TNfe::Cancelamento(const std::string &chave) const {
  return RegistroDaChave(*this, chave, RegistraCancelamento);
}

bool TNfe::DecisaoSemChave() const {
  const std::vector<std::string_view> chaves = ChavesDosRegistros(*this);
  const auto primeira = std::find_if(chaves.begin(), chaves.end(),
                                     [](std::string_view chave) { return !chave.empty(); });
  const std::string_view chave = !Gravado.Chave.empty()     ? Gravado.Chave
                                 : primeira != chaves.end() ? *primeira
                                                            : std::string_view();
  if (SoAChave(*this, chaves, chave))
    return false;
  for (int i = 0; i < Comunicacoes.Count(); ++i) {
    const TNfeComunicacao &troca = Comunicacoes[i];
    if (chaves[i].empty() &&
        (RegistraCancelamento(troca) || (troca.Tipo <= 1 && CodigoDenegado(troca.CodigoRetorno))))
      return true;
  }
  return false;
}

// The protocol of the cancellation \p registro holds: an event's own, or
// that of the registered cancellation event a consultation's answer carries
// (its protocol number is the authorisation's); "" when it carries none.
static std::string ProtocoloDoCancelamento(const TNfeComunicacao &registro) {
  if (registro.Tipo == 2 && EventoRegistrado(registro.CodigoRetorno))
    return registro.NumeroProtocolo;
  try {
    return TNfeUtil::NumeroProtCancelamento(registro.XMLRetorno);
  } catch (const fiscal::model::EVektXmlException &) {
    return ""; // a text that is no document carries none
  }
}

// " (protocolo N)" naming \p protocolo; "" for none.
static std::string EntreParenteses(const std::string &protocolo) {
  return protocolo.empty() ? "" : " (protocolo " + protocolo + ")";
}

bool TNfe::RetomarAutorizacao(std::string &mensagem) {
  // A cancellation or denial no key claims may be the stored key's: only
  // the authority can tell (EnvioPendente).
  if (Gravado.XMLAssinado.empty() || StatusDecidido(Status) || DecisaoSemChave())
    return false;
  // A cancellation outranks the authorisation it ended.
  const TNfeComunicacao *cancelamento = Cancelamento(Gravado.Chave);
  const TNfeComunicacao *registro = cancelamento ? cancelamento : Autorizacao(Gravado.Chave);
  if (!registro)
    return false;
  const std::string protocolo =
      cancelamento ? ProtocoloDoCancelamento(*cancelamento) : registro->NumeroProtocolo;
  GravarLog(std::string(cancelamento ? "Cancelamento gravado" : "Autorização de uso gravada") +
            " para a chave " + Gravado.Chave + ", protocolo: " + protocolo);
  // The stored document stays, whatever was built since.
  XML = Gravado.XML;
  XMLAssinado = Gravado.XMLAssinado;
  Identificacao.Chave = Gravado.Chave;
  Status = cancelamento ? 6 : 3;
  mensagem = Format(cancelamento ? "A NF-e tem cancelamento gravado e volta à situação \"%s\"."
                                 : "A NF-e já tem autorização de uso gravada e volta à situação "
                                   "\"%s\".",
                    NomeStatus(Status)) +
             (protocolo.empty() ? "" : "\n\nProtocolo: " + protocolo + ".");
  GravarResposta(mensagem);
  return true;
}

void TNfe::FecharEnviosPendentes(const TNfeComunicacao &decisao, const std::string &chave) {
  for (TNfeComunicacao &envio : Comunicacoes) {
    if (&envio == &decisao || envio.Tipo != 0 || envio.CodigoRetorno != 5001)
      continue;
    if (!chave.empty() && ChaveDoDocumento(DocumentoDoEnvio(envio)) == chave) {
      envio.CodigoRetorno = decisao.CodigoRetorno;
      envio.MensagemRetorno = decisao.MensagemRetorno;
      envio.NumeroProtocolo = decisao.NumeroProtocolo;
      envio.NumeroRecibo = decisao.NumeroRecibo;
      envio.XMLRetorno = decisao.XMLRetorno;
    } else {
      // Its document can no longer be authorised: the number is settled.
      envio.CodigoRetorno = 0;
      envio.MensagemRetorno =
          Format("Sem resposta; substituído pelo documento de chave %s (%d - %s).", chave,
                 decisao.CodigoRetorno, decisao.MensagemRetorno);
    }
  }
}

// The key under way of an unsettled send: the newest of those the rule
// keeps under way (UsoDoNumero) that a stored document carries, the send
// records' (each keeps the document it carried until an answer replaces
// it) or the invoice's; else the key of the stored document.
static std::string ChaveEmCurso(const TNfe &nfe) {
  std::vector<std::string> documentadas = {ChaveDoDocumento(nfe.Gravado.XMLAssinado)};
  for (const TNfeComunicacao &troca : nfe.Comunicacoes)
    documentadas.push_back(ChaveDoDocumento(DocumentoDoEnvio(troca)));
  for (const std::string &chave : nfe.UsoDoNumero().ChavesEmCurso)
    if (!chave.empty() &&
        std::find(documentadas.begin(), documentadas.end(), chave) != documentadas.end())
      return chave;
  return documentadas.front();
}

// Makes \p nfe the \p documento the authority decided about under \p chave,
// when it holds another (the one \p qual): \p mensagem then tells first that
// this one replaces it.
static void TomarDocumento(TNfe &nfe, const std::string &documento, const std::string &chave,
                           const char *qual, std::string &mensagem) {
  if (documento == nfe.XMLAssinado)
    return;
  const std::string substituida = nfe.Chave();
  nfe.AdotarDocumento(documento);
  mensagem = Format("A SEFAZ tem a NF-e de chave %s, de um envio anterior: ela substitui o "
                    "documento %s (chave %s), que não tem validade.\n\n",
                    chave, qual, substituida) +
             mensagem;
}

const TNfeComunicacao *TNfe::ConsultarChave(const TNfeCertificado &certificado, int idUsuario,
                                            const std::string &chave,
                                            const std::vector<std::string> &outros,
                                            std::string &documento, std::string &mensagem) {
  std::vector<std::string> documentos;
  const auto incluir = [&](const std::string &candidato) {
    if (!candidato.empty() && ChaveDoDocumento(candidato) == chave &&
        std::find(documentos.begin(), documentos.end(), candidato) == documentos.end())
      documentos.push_back(candidato);
  };
  for (int i = Comunicacoes.Count() - 1; i >= 0; --i)
    incluir(DocumentoDoEnvio(Comunicacoes[i]));
  for (const std::string &outro : outros)
    incluir(outro);
  const TNfeComunicacao *consulta = nullptr;
  for (const std::string &candidato : documentos) {
    documento = candidato;
    consulta = &RegistrarConsulta(certificado, idUsuario, mensagem, candidato);
    if (consulta->CodigoRetorno != 0 || !MensagemErroTransmissao.empty())
      break;
  }
  return consulta;
}

void TNfe::AdotarDocumento(const std::string &documento) {
  fiscal::services::TNotasFiscais &notas = ComponenteNFe->NotasFiscais();
  notas.Clear();
  notas.LoadFromString(documento);
  const fiscal::model::TIde &ide = notas.Items(0).NFe.ide;
  XML = documento;
  XMLAssinado = documento;
  Identificacao.Chave = ChaveDoDocumento(documento);
  Identificacao.TipoEmissao =
      static_cast<uint8_t>(runtime::StrToInt(fiscal::model::TpEmisToStr(ide.tpEmis)));
  Identificacao.DataContingencia = ide.dhCont;
  Identificacao.JustificativaContingencia = ide.xJust;
}

TEnvioConsultado TNfe::ConsultarEnvioPendente(const TNfeCertificado &certificado, int idUsuario,
                                              std::string &mensagem) {
  const std::string chave = ChaveEmCurso(*this);
  GravarLog(std::string(UsoDoNumero().EmCurso() ? "Envio anterior sem resposta"
                                                : "Decisão gravada sem chave") +
            "; consultando a chave " + chave);
  // The answer is saved with the stored documents: one built since (the
  // editing path's) waits aside.
  const std::string xml = XML, assinado = XMLAssinado, chaveAtual = Identificacao.Chave;
  XML = Gravado.XML;
  XMLAssinado = Gravado.XMLAssinado;
  Identificacao.Chave = Gravado.Chave;
  const auto restaurar = [&] {
    XML = xml;
    XMLAssinado = assinado;
    Identificacao.Chave = chaveAtual;
  };
  const bool contingencia = Status == 7;
  TEnvioConsultado resultado;
  try {
    std::string documento;
    const TNfeComunicacao *consulta =
        ConsultarChave(certificado, idUsuario, chave, {XMLAssinado}, documento, mensagem);
    if (!consulta)
      throw runtime::Exception("A NF-e não possui chave formada. Tente enviá-la novamente.");
    const int codigo = consulta->CodigoRetorno;
    // An authorisation or cancellation held outranks a "not found"
    // (RegistrarConsulta).
    resultado =
        DecideANota(codigo) || (codigo == 217 && (Cancelamento(chave) || Autorizacao(chave)))
            ? TEnvioConsultado::Decidido
        : codigo == 217 ? TEnvioConsultado::Desconhecido
                        : TEnvioConsultado::SemResposta;
    if (resultado == TEnvioConsultado::Decidido)
      TomarDocumento(*this, documento, chave,
                     contingencia ? "impresso em contingência" : "gravado depois", mensagem);
    // A document printed in contingency stays the one to send, and to print
    // again: the DANFE handed out carries its key.
    if (resultado == TEnvioConsultado::Desconhecido && contingencia)
      Status = 7;
    if (resultado == TEnvioConsultado::SemResposta) {
      // A send recorded without its document (by an older version): the
      // record takes it, as the stored one may be replaced before an answer.
      for (int i = Comunicacoes.Count() - 1; i >= 0; --i)
        if (TNfeComunicacao &envio = Comunicacoes[i]; envio.Tipo == 0) {
          if (envio.CodigoRetorno == 5001 && envio.XMLRetorno.empty())
            envio.XMLRetorno = XMLAssinado;
          break;
        }
    }
    GravarResposta(mensagem);
  } catch (...) {
    // Whatever failed, the person's document (an edit not stored) is kept.
    restaurar();
    throw;
  }
  if (resultado != TEnvioConsultado::Decidido)
    restaurar();
  return resultado;
}

// Signs and validates the component's invoice, as the component's send
// would, so that the document and key stored before the send are those that
// leave: the batch is then posted as it is. A failure is logged as the
// send's; nothing is stored then.
static void PrepararEnvio(TNfe &nfe, const TNfeCertificado &certificado) {
  fiscal::services::TNotasFiscais &notas = nfe.ComponenteNFe->NotasFiscais();
  nfe.ComponenteNFe->Configuracoes().Certificados().SetNumeroSerie(certificado.NumeroSerie);
  try {
    if (notas.Count() == 0)
      throw runtime::Exception("Nenhuma NF-e adicionada ao Lote");
    notas.Assinar();
    notas.Validar();
  } catch (const std::exception &e) {
    nfe.GravarLog(std::string("Erro no envio: ") + e.what());
    throw;
  }
  fiscal::services::NotaFiscal &nota = notas.Items(0);
  nfe.XMLAssinado = nota.XMLAssinado();
  nfe.Identificacao.Chave = nota.NumID();
}

// The send's answer, logged, into \p comunicacao (recorded before the send):
// its code, reason, reply, receipt and protocol; 5001 with what went wrong
// when the transport failed or the component took no answer from the reply
// (FalhaDaTroca), never "0" with an empty reason, the record then keeping
// the document it carried.
static void RegistrarRespostaEnvio(TNfe &nfe, TNfeComunicacao &comunicacao) {
  using fiscal::services::TDFeWebService;
  fiscal::services::TWebServices &ws = nfe.ComponenteNFe->WebServices();
  const fiscal::services::TNFeRecepcao &recepcao = ws.Recepcao();
  const fiscal::services::NotaFiscal &nota = nfe.ComponenteNFe->NotasFiscais().Items(0);
  // A batch the authority answered with a receipt was polled: the receipt's
  // reply holds the answer about the invoice.
  const fiscal::services::TNFeRetRecepcao &retRecepcao = ws.RetRecepcao();
  const bool consultado = recepcao.cStat == 103 && retRecepcao.cStat != 0;
  const TDFeWebService &servico =
      consultado ? static_cast<const TDFeWebService &>(retRecepcao) : recepcao;
  const int cStat = consultado ? retRecepcao.cStat : recepcao.cStat;
  const std::string &xMotivo = consultado ? retRecepcao.xMotivo : recepcao.xMotivo;
  const std::string falha = nfe.FalhaDaTroca(servico, cStat);
  comunicacao.NumeroRecibo.clear();
  comunicacao.NumeroProtocolo.clear();
  if (!falha.empty()) {
    if (nfe.MensagemErroTransmissao.empty())
      nfe.GravarLog("RetornoWS: " + Ansi(servico.RetornoWS));
    nfe.GravarLog("Erro no envio: " + falha);
    comunicacao.CodigoRetorno = 5001;
    comunicacao.MensagemRetorno = falha;
    return;
  }
  const std::string &retorno = servico.RetWS;
  // The component attaches only an authorisation's protocol to the invoice;
  // a denial's is kept from the answer, which the component has read.
  const std::string protocolo =
      CodigoDenegado(cStat) ? TNfeUtil::NumeroProtNFe(retorno) : nota.NFe.procNFe.nProt;
  nfe.GravarLog("RetWS: " + Ansi(retorno));
  nfe.GravarLog("RetornoWS: " + Ansi(recepcao.RetornoWS));
  nfe.GravarLog("tpAmb: " + fiscal::model::TipoAmbienteToStr(recepcao.tpAmb));
  nfe.GravarLog("verAplic: " + recepcao.verAplic);
  nfe.GravarLog("cStat: " + IntToStr(cStat));
  nfe.GravarLog("cUF: " + IntToStr(recepcao.cUF));
  nfe.GravarLog("xMotivo: " + xMotivo);
  nfe.GravarLog("Recibo: " + recepcao.Recibo());
  nfe.GravarLog("DadosMsg: " + Ansi(recepcao.DadosMsg));
  nfe.GravarLog("Protocolo: " + protocolo);
  comunicacao.XMLRetorno = retorno;
  comunicacao.NumeroRecibo = retRecepcao.Recibo();
  comunicacao.NumeroProtocolo = protocolo;
  comunicacao.CodigoRetorno = cStat;
  comunicacao.MensagemRetorno = xMotivo;
}

// A duplicate (204 for this key, DuplicidadeComOutraChave for the key its
// reason names) may be a document an earlier send left with the authority:
// that key is consulted with the documents stored for it (ConsultarChave,
// also with \p anterior, the document stored before this send) and, when the
// authority authorised, denied or cancelled it, the invoice becomes that
// document. \p mensagem
// then tells so; true when authorised.
static bool SeguirDuplicidade(TNfe &nfe, const TNfeCertificado &certificado, int idUsuario,
                              const TNfeComunicacao &envio, const std::string &anterior,
                              bool contingencia, std::string &mensagem) {
  const std::string chave =
      envio.CodigoRetorno == 204 ? nfe.Identificacao.Chave : ChaveNomeada(envio.MensagemRetorno);
  if (chave.empty())
    return false;
  nfe.GravarLog("Duplicidade de NF-e; consultando a chave " + chave);
  std::string documento, consultada;
  const TNfeComunicacao *consulta = nfe.ConsultarChave(
      certificado, idUsuario, chave, {nfe.XMLAssinado, anterior}, documento, consultada);
  if (!consulta) {
    mensagem += Format("\n\nO documento da chave %s não está gravado nesta NF-e.", chave);
    return false;
  }
  if (consulta->CodigoRetorno == 217 || !DecideAChave(1, consulta->CodigoRetorno)) {
    mensagem += "\n\n" + consultada;
    return false;
  }
  mensagem = consultada;
  TomarDocumento(nfe, documento, chave, contingencia ? "impresso em contingência" : "enviado agora",
                 mensagem);
  return nfe.Status == 3;
}

bool TNfe::Enviar(const TNfeCertificado &certificado, int idUsuario, bool gerar,
                  std::string &mensagem) {
  GravarLog("Enviando NFe id=" + IntToStr(IdNotaFiscal) +
            ", numero=" + IntToStr(Identificacao.Numero));
  if (RetomarAutorizacao(mensagem))
    return Status == 3;
  ValidarDestinatario();
  const bool contingencia = Status == 7;
  const std::string anterior = Gravado.XMLAssinado;
  if (EnvioPendente()) {
    switch (ConsultarEnvioPendente(certificado, idUsuario, mensagem)) {
    case TEnvioConsultado::Decidido:
      return Status == 3;
    case TEnvioConsultado::SemResposta:
      if (!gerar)
        mensagem += "\n\nO XML editado não foi enviado: edite-o novamente ao repetir o envio.";
      return false;
    case TEnvioConsultado::Desconhecido:
      // The consultation used the component: the edited document goes back.
      if (!gerar)
        Assinar();
      break;
    }
  }
  if (gerar)
    GerarXML(certificado);
  PrepararEnvio(*this, certificado);
  std::unique_ptr<TNfeComunicacao> pedido = NovaComunicacao(0, idUsuario);
  // Until its answer, the record keeps the document it carries: the
  // authority may hold it even after another document is stored.
  pedido->XMLRetorno = XMLAssinado;
  TNfeComunicacao &comunicacao = RegistrarPedido(std::move(pedido));

  IniciarTroca();
  try {
    // Signed and validated above: posted as it is, synchronous and not
    // zipped, as the component's own send would (with no report linked, it
    // would print nothing).
    ComponenteNFe->WebServices().Envia(IntToStr(IdNotaFiscal), true, false);
  } catch (const std::exception &e) {
    GravarLog(std::string("Erro no envio: ") + e.what());
    AnotarFalhaDoPedido(comunicacao, e.what());
    throw;
  }
  RegistrarRespostaEnvio(*this, comunicacao);

  const int codigo = comunicacao.CodigoRetorno;
  bool autorizada = false;
  if (DecideAChave(0, codigo))
    FecharEnviosPendentes(comunicacao, Identificacao.Chave);
  if (CodigoAutorizado(codigo)) {
    autorizada = true;
    Status = 3;
    mensagem = Format("%d - %s\n\nProtocolo: %s.", codigo, comunicacao.MensagemRetorno,
                      comunicacao.NumeroProtocolo);
  } else if (CodigoDenegado(codigo)) {
    Status = 8;
    mensagem = Format("Resultado do processamento: %d - %s", codigo, comunicacao.MensagemRetorno);
  } else {
    mensagem = Format("Falha no envio da NFe.\n\n%d - %s", codigo, comunicacao.MensagemRetorno);
    if (codigo == 204 || DuplicidadeComOutraChave(codigo))
      autorizada = SeguirDuplicidade(*this, certificado, idUsuario, comunicacao, anterior,
                                     contingencia, mensagem);
  }
  GravarResposta(mensagem);
  return autorizada;
}

bool TNfe::Consultar(const TNfeCertificado &certificado, int idUsuario, std::string &mensagem) {
  RegistrarConsulta(certificado, idUsuario, mensagem);
  GravarResposta(mensagem);
  return true;
}

TNfeComunicacao &TNfe::RegistrarConsulta(const TNfeCertificado &certificado, int idUsuario,
                                         std::string &mensagem) {
  return RegistrarConsulta(certificado, idUsuario, mensagem, XMLAssinado);
}

TNfeComunicacao &TNfe::RegistrarConsulta(const TNfeCertificado &certificado, int idUsuario,
                                         std::string &mensagem, const std::string &documento) {
  GravarLog("Consultando NFe id=" + IntToStr(IdNotaFiscal) +
            ", numero=" + IntToStr(Identificacao.Numero));
  if (documento.empty())
    throw runtime::Exception("A NF-e não possui chave formada. Tente enviá-la novamente.");
  fiscal::services::TNotasFiscais &notas = ComponenteNFe->NotasFiscais();
  notas.Clear();
  notas.LoadFromString(documento);

  IniciarTroca();
  ComponenteNFe->Configuracoes().Certificados().SetNumeroSerie(certificado.NumeroSerie);
  try {
    ComponenteNFe->Consultar();
  } catch (const std::exception &e) {
    // The text the program has always logged here, though this is no cancellation.
    GravarLog(std::string("Erro no pedido de cancelamento: ") + e.what());
    throw;
  }

  const fiscal::services::TNFeConsulta &consulta = ComponenteNFe->WebServices().Consulta();
  GravarLog("Protocolo: " + consulta.Protocolo);
  GravarLog("RetWS: " + Ansi(consulta.RetWS));
  GravarLog("RetornoWS: " + Ansi(consulta.RetornoWS));
  GravarLog("cStat: " + IntToStr(consulta.cStat));
  GravarLog("XMotivo: " + consulta.xMotivo);
  // No answer taken (the transport failed, the reply was unreadable or
  // about another document): still code 0, a failed call whose status
  // stays, the reason saying what went wrong, as the send's does.
  const std::string falha = FalhaDaTroca(consulta, consulta.cStat);
  std::unique_ptr<TNfeComunicacao> comunicacao = NovaComunicacao(1, idUsuario);
  if (!falha.empty()) {
    GravarLog("Erro no envio: " + falha);
    comunicacao->CodigoRetorno = 0;
    comunicacao->MensagemRetorno = falha;
  } else {
    comunicacao->CodigoRetorno = consulta.cStat;
    comunicacao->MensagemRetorno = consulta.xMotivo;
    comunicacao->XMLRetorno = consulta.RetWS;
    comunicacao->LerRetornoConsulta();
  }
  const uint8_t antes = Status;
  comunicacao->AvaliarRetornoConsulta(Status, mensagem, consulta);
  TNfeComunicacao &registrada = *comunicacao;
  Comunicacoes.Add(std::move(comunicacao));
  const std::string chave = ChaveDoDocumento(documento);
  if (DecideANota(registrada.CodigoRetorno)) {
    FecharEnviosPendentes(registrada, chave);
    if (CodigoCancelado(registrada.CodigoRetorno))
      FecharCancelamentosPendentes(registrada, consulta);
  } else if (registrada.CodigoRetorno == 217) {
    // "Not found" may come before an authorisation reaches the service that
    // answers it, never after one: what is held stands, a cancellation over
    // the authorisation it ended.
    if (const TNfeComunicacao *cancelamento = Cancelamento(chave)) {
      Status = 6;
      mensagem +=
          Format("\n\nO cancelamento desta chave está gravado%s e prevalece: a NF-e "
                 "continua \"%s\".",
                 EntreParenteses(ProtocoloDoCancelamento(*cancelamento)), NomeStatus(Status));
    } else if (const TNfeComunicacao *autorizacao = Autorizacao(chave)) {
      Status = antes == 3 || antes == 5 || antes == 6 ? antes : 3;
      mensagem += Format("\n\nA autorização de uso desta chave está gravada (protocolo %s) e "
                         "prevalece: a NF-e continua \"%s\".",
                         autorizacao->NumeroProtocolo, NomeStatus(Status));
    }
  }
  return registrada;
}

void TNfeComunicacao::LerRetornoConsulta() {
  if (XMLRetorno.empty())
    return;
  const std::unique_ptr<XmlDom> documento = XmlDom::LoadFromXml(XMLRetorno);
  const TVektXmlNode *raiz = documento->DocumentElement();
  if (!raiz)
    return;
  const TVektXmlNode *cStat = raiz->Children().FindByName("cStat");
  const TVektXmlNode *xMotivo = raiz->Children().FindByName("xMotivo");
  // The code read whole: "+100" or "100x" is no code at all.
  const std::optional<int> codigo =
      cStat ? fiscal::messages::NumeroDoTexto(cStat->Content()).Valor : std::nullopt;
  if (!codigo || !xMotivo)
    return;
  CodigoRetorno = *codigo;
  MensagemRetorno = xMotivo->Content();
  const TVektXmlNode *protNFe = raiz->Children().FindByName("protNFe");
  const TVektXmlNode *infProt = protNFe ? protNFe->Children().FindByName("infProt") : nullptr;
  if (const TVektXmlNode *nProt = infProt ? infProt->Children().FindByName("nProt") : nullptr)
    NumeroProtocolo = nProt->Content();
}

bool TNfeComunicacao::AvaliarRetornoConsulta(uint8_t &status, std::string &mensagem,
                                             const fiscal::services::TNFeConsulta &consulta) {
  const int codigo = CodigoRetorno;
  // Out of time is still authorised or cancelled, as every reader takes it.
  if (CodigoAutorizado(codigo)) {
    status = 3;
    mensagem = Format("Resultado do processamento: %d - %s\n"
                      "Número do protocolo de autorização de uso: %s",
                      codigo, MensagemRetorno, NumeroProtocolo);
    return true;
  }
  if (CodigoCancelado(codigo)) {
    status = 6;
    mensagem = Format("NF-e Cancelada: %d - %s", codigo, MensagemRetorno);
    XMLRetorno = consulta.XMLDFe;
    return true;
  }
  if (CodigoDenegado(codigo)) {
    status = 8;
    mensagem = Format("Resultado do processamento: %d - %s\n"
                      "Número do protocolo de denegação de uso: %s",
                      codigo, MensagemRetorno, NumeroProtocolo);
    return true;
  }
  if (codigo == 217) {
    status = 4;
    mensagem = Format("NF-e não autorizada: %d - %s", codigo, MensagemRetorno);
    return false;
  }
  if (codigo >= 0 && codigo <= 99) {
    mensagem = Format("Falha na chamada do Web Service: %d - %s", codigo, MensagemRetorno);
    return false;
  }
  // A service paused or overloaded, a request refused: nothing is known of
  // the invoice, which may be authorised; only an answer about it decides.
  mensagem =
      Format("A SEFAZ não informou a situação da NF-e agora: %d - %s", codigo, MensagemRetorno);
  return false;
}
} // namespace vekt::app
