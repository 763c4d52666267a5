// The events an authorised invoice can receive: its cancellation and its
// correction letters, each recorded as a communication before it is sent
// through the invoice's fiscal component, the answer completing the record.
#include "app/invoice.h"

#include "app/nfe_component.h"
#include "app/nfe_util.h"
#include "app/util.h"
#include "base/strings.h"
#include "base/xml_text.h"
#include "fiscal/model/xml_writer.h"
#include "fiscal/services/nfe_component.h"
#include "fiscal/services/web_services.h"
#include "platform/runtime/exception.h"
#include "platform/runtime/format.h"
#include "platform/runtime/text.h"

#include <cassert>
#include <exception>
#include <functional>
#include <memory>
#include <vector>

namespace vekt::app {
using base::ConverterUtf8ParaAnsi;
using fiscal::model::TtpEvento;
using runtime::IntToStr;

namespace {
/// What the authority answered for the one event of a batch.
struct RespostaEvento {
  int cStat = 0;
  std::string xMotivo;
  std::string nProt;
  std::string xml; ///< UTF-8: the procEventoNFe of a registered event
};

// The answer to the batch's one event, which the service matched to it by
// key, type and sequence (it takes a processed batch's reply only with
// one). A batch refused as a whole (a schema failure, a service stopped)
// has no answer per event: its own code and reason stand for it, so the
// refusal is recorded instead of failing on a missing item.
RespostaEvento LerResposta(const fiscal::services::TNFeEnvEvento &servico) {
  RespostaEvento resposta;
  const fiscal::messages::TRetInfEvento *inf =
      servico.cStat == 128 ? servico.RespostaDoEvento(0) : nullptr;
  if (!inf) {
    resposta.cStat = servico.cStat;
    resposta.xMotivo = servico.xMotivo;
    return resposta;
  }
  resposta.cStat = inf->cStat;
  resposta.xMotivo = inf->xMotivo;
  resposta.nProt = inf->nProt;
  resposta.xml = inf->XML;
  return resposta;
}

// A new event in the component's batch IdNotaFiscal, which is emptied first.
fiscal::messages::TInfEvento &NovoEvento(fiscal::services::TVektNFe &componente, int idLote) {
  fiscal::messages::TEventoNFe &lote = componente.EventoNFe();
  lote.Evento.Clear();
  lote.idLote = idLote;
  return lote.Evento.New().InfEvento;
}

// Runs EnviarEvento with the chosen certificate. The component fills,
// signs and validates the event first; \p pedido is recorded as under way
// (RegistrarPedido) only then, just before the event is posted, so a
// failure before that stores nothing. A raised failure is logged after
// \p prefixo, kept in the record when there is one, and goes on.
// \returns the record.
TNfeComunicacao &EnviarEvento(TNfe &nfe, const TNfeCertificado &certificado,
                              std::unique_ptr<TNfeComunicacao> pedido, const char *prefixo) {
  TNfeComunicacao *comunicacao = nullptr;
  const AntesDeTransmitir registrar(nfe.ComponenteNFe->WebServices().EnvEvento(), [&] {
    comunicacao = &nfe.RegistrarPedido(std::move(pedido));
    nfe.IniciarTroca();
  });
  nfe.ComponenteNFe->Configuracoes().Certificados().SetNumeroSerie(certificado.NumeroSerie);
  try {
    nfe.ComponenteNFe->EnviarEvento(nfe.IdNotaFiscal);
  } catch (const std::exception &e) {
    nfe.GravarLog(prefixo + std::string(e.what()));
    if (comunicacao)
      nfe.AnotarFalhaDoPedido(*comunicacao, e.what());
    throw;
  }
  // The service either posts, or raises before it does.
  assert(comunicacao && "the event batch returned without being posted");
  return *comunicacao;
}

// The communication of an exchange that gave no answer, logged: 5001 with
// \p motivo.
void RegistrarFalha(const TNfe &nfe, TNfeComunicacao &comunicacao, const std::string &motivo) {
  nfe.GravarLog("Erro no envio: " + motivo);
  comunicacao.XMLRetorno.clear();
  comunicacao.NumeroRecibo.clear();
  comunicacao.CodigoRetorno = 5001;
  comunicacao.MensagemRetorno = motivo;
}

// The answer's lines of the log, then its values in the communication. A
// reply the component took no answer from (unreadable, or about other
// events) is a failed transmission (5001) saying so.
void RegistrarResposta(TNfe &nfe, TNfeComunicacao &comunicacao) {
  const fiscal::services::TNFeEnvEvento &servico = nfe.ComponenteNFe->WebServices().EnvEvento();
  nfe.GravarLog("RetWS: " + ConverterUtf8ParaAnsi(servico.RetWS));
  nfe.GravarLog("RetornoWS: " + ConverterUtf8ParaAnsi(servico.RetornoWS));
  if (const std::string falha = nfe.FalhaDaTroca(servico, servico.cStat); !falha.empty()) {
    RegistrarFalha(nfe, comunicacao, falha);
    return;
  }
  const RespostaEvento resposta = LerResposta(servico);
  nfe.GravarLog("RetInfEvento: " + ConverterUtf8ParaAnsi(resposta.xml));
  nfe.GravarLog("cStat: " + IntToStr(resposta.cStat));
  nfe.GravarLog("nProt: " + resposta.nProt);
  nfe.GravarLog("xMotivo: " + resposta.xMotivo);
  comunicacao.XMLRetorno = resposta.xml;
  comunicacao.NumeroRecibo.clear();
  comunicacao.NumeroProtocolo = resposta.nProt;
  comunicacao.CodigoRetorno = resposta.cStat;
  comunicacao.MensagemRetorno = resposta.xMotivo;
}

// The authority's reply that registered \p evento; null when none did.
const fiscal::messages::TRetInfEvento *Registro(const fiscal::messages::TRetEventoNFe &evento) {
  for (const auto &item : evento.retEvento)
    if (EventoRegistrado(item.RetInfEvento.cStat))
      return &item.RetInfEvento;
  return nullptr;
}

// Whether a communication of \p tipo already holds the event of protocol \p nProt.
bool Registrado(const TNfe &nfe, uint8_t tipo, const std::string &nProt) {
  for (const TNfeComunicacao &c : nfe.Comunicacoes)
    if (c.Tipo == tipo && c.NumeroProtocolo == nProt)
      return true;
  return false;
}

// Whether two letter texts are one as the authority keeps them: as the
// event writer writes them with the component's settings (the ends, accents,
// runs of blanks, line breaks), through the writer's own function.
bool MesmoTexto(TNfe &nfe, const std::string &a, const std::string &b) {
  fiscal::model::TVektXmlWriterOptions opcoes;
  nfe.ComponenteNFe->WebServices().EnvEvento().AjustarOpcoesWriter(opcoes);
  return fiscal::model::ConteudoDeTexto(opcoes, a) == fiscal::model::ConteudoDeTexto(opcoes, b);
}

// A NUL would cut the letter where it stands (in its record, in the log) and
// the event's schema takes no other control character; line breaks, which
// the writer replaces, may stay.
void ExigirSemCaracteresDeControle(const std::string &texto) {
  for (std::size_t i = 0; i < texto.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(texto[i]);
    if ((c < 32 && c != '\r' && c != '\n') || c == 127)
      throw runtime::Exception(
          runtime::Format("O texto da Carta de Correção contém um caractere de controle (código "
                          "%d, na posição %d), que não pode ser enviado.",
                          static_cast<int>(c), i + 1));
  }
}

// The registered \p evento, whose reply is \p registro, as the answer of
// \p destino.
void AnotarRegistro(TNfeComunicacao &destino, const fiscal::messages::TRetEventoNFe &evento,
                    const fiscal::messages::TRetInfEvento &registro) {
  destino.XMLRetorno = evento.XmlEvento.rfind("<?xml", 0) == 0
                           ? evento.XmlEvento
                           : std::string(base::DeclaracaoXmlUtf8) + evento.XmlEvento;
  destino.NumeroRecibo.clear();
  destino.NumeroProtocolo = registro.nProt;
  destino.CodigoRetorno = registro.cStat;
  destino.MensagemRetorno = registro.xMotivo;
}

// Logs that the authority holds \p evento, registered by \p registro.
void LogarRegistro(const TNfe &nfe, const fiscal::messages::TRetEventoNFe &evento,
                   const fiscal::messages::TRetInfEvento &registro) {
  nfe.GravarLog(
      "Evento já registrado na SEFAZ: " + fiscal::model::TpEventoToStr(evento.InfEvento.tpEvento) +
      ", sequência " + IntToStr(evento.InfEvento.nSeqEvento) + ", nProt: " + registro.nProt);
}

// Whether \p registro, holding a registration, got it in this command: a
// record made now, or one whose row held something else.
bool RegistradoAgora(const TNfeComunicacao &registro) {
  return registro.Estado == TEstado::Novo || registro.Linha() != registro.Gravado;
}

// What the person reads of where the registration of \p evento ("o
// cancelamento", "esta Carta de Correção") that a repeated event (573) found
// went, \p registro holding it; "" when it was recorded before.
std::string OndeFoiGravado(const TNfeComunicacao &registro, const char *evento) {
  if (!RegistradoAgora(registro))
    return "";
  return runtime::Format(registro.Estado == TEstado::Novo
                             ? "\n\nA SEFAZ já tinha registrado %s, protocolo %s, pedido por um "
                               "envio que esta NF-e não registrou: o registro foi gravado no "
                               "histórico."
                             : "\n\nA SEFAZ já tinha registrado %s, protocolo %s, pedido por um "
                               "envio anterior que ficou sem resposta: o registro foi gravado no "
                               "histórico, nesse envio.",
                         evento, registro.NumeroProtocolo);
}

// A repeated event (573): the authority holds one with its sequence already,
// perhaps the one an earlier attempt sent and never recorded. The key is
// consulted (that consultation recorded and judged as any), and each event
// of \p tipo the authority registered that the invoice's records lack is
// recorded once, as if its reply had come: into the oldest earlier attempt
// of it left without an answer (5001: a cancellation, or a letter of its
// sequence and text), else as a communication of its own; never into
// \p comunicacao, which the authority refused as a repeat. A cancellation
// the consultation found is so recorded by FecharCancelamentosPendentes.
// Without a signed document to consult with, or an answer, nothing is.
// \returns the record holding the registration of \p comunicacao's event (a
// letter of \p sequencia and its text), null when none does.
const TNfeComunicacao *RegistrarEventosDaSefaz(TNfe &nfe, const TNfeCertificado &certificado,
                                               int idUsuario, const TNfeComunicacao &comunicacao,
                                               TtpEvento tipo, int sequencia) {
  if (nfe.XMLAssinado.empty())
    return nullptr;
  std::string mensagem;
  if (nfe.RegistrarConsulta(certificado, idUsuario, mensagem).CodigoRetorno == 0)
    return nullptr;
  const auto daCarta = [&](int sequenciaPedida, const std::string &textoPedido,
                           int sequenciaRegistrada, const std::string &textoRegistrado) {
    return tipo != TtpEvento::CCe || (sequenciaPedida == sequenciaRegistrada &&
                                      MesmoTexto(nfe, textoPedido, textoRegistrado));
  };
  for (const auto &item : nfe.ComponenteNFe->WebServices().Consulta().procEventoNFe()) {
    const fiscal::messages::TRetEventoNFe &evento = item.RetEventoNFe;
    const fiscal::messages::TRetInfEvento *registro = Registro(evento);
    if (evento.InfEvento.tpEvento != tipo || !registro ||
        Registrado(nfe, comunicacao.Tipo, registro->nProt))
      continue;
    const std::string &texto = evento.InfEvento.detEvento.xCorrecao;
    const int sequenciaRegistrada = evento.InfEvento.nSeqEvento;
    TNfeComunicacao *destino = nullptr;
    for (TNfeComunicacao &anterior : nfe.Comunicacoes)
      if (&anterior != &comunicacao && anterior.Tipo == comunicacao.Tipo &&
          anterior.CodigoRetorno == 5001 &&
          daCarta(anterior.SequencialCorrecao, anterior.TextoCartaCorrecao, sequenciaRegistrada,
                  texto)) {
        destino = &anterior;
        break;
      }
    if (!destino) {
      auto outra = nfe.NovaComunicacao(comunicacao.Tipo, idUsuario);
      if (tipo == TtpEvento::CCe) {
        outra->TextoCartaCorrecao = texto;
        outra->DataCorrecao = evento.InfEvento.dhEvento;
        outra->SequencialCorrecao = sequenciaRegistrada;
      }
      destino = outra.get();
      nfe.Comunicacoes.Add(std::move(outra));
    }
    LogarRegistro(nfe, evento, *registro);
    AnotarRegistro(*destino, evento, *registro);
  }
  for (int i = nfe.Comunicacoes.Count() - 1; i >= 0; --i) {
    const TNfeComunicacao &registrada = nfe.Comunicacoes[i];
    if (registrada.Tipo == comunicacao.Tipo && EventoRegistrado(registrada.CodigoRetorno) &&
        daCarta(sequencia, comunicacao.TextoCartaCorrecao, registrada.SequencialCorrecao,
                registrada.TextoCartaCorrecao))
      return &registrada;
  }
  return nullptr;
}
} // namespace

void TNfe::FecharCancelamentosPendentes(const TNfeComunicacao &consulta,
                                        const fiscal::services::TNFeConsulta &servico) {
  const fiscal::messages::TRetEventoNFe *evento = nullptr;
  const fiscal::messages::TRetInfEvento *registro = nullptr;
  for (const auto &item : servico.procEventoNFe())
    if (item.RetEventoNFe.InfEvento.tpEvento == TtpEvento::Cancelamento &&
        (registro = Registro(item.RetEventoNFe))) {
      evento = &item.RetEventoNFe;
      break;
    }
  if (registro && Registrado(*this, 2, registro->nProt))
    registro = nullptr; // a record holds it: the others keep their own answers
  else if (registro)
    LogarRegistro(*this, *evento, *registro);
  for (TNfeComunicacao &cancelamento : Comunicacoes) {
    if (cancelamento.Tipo != 2 || cancelamento.CodigoRetorno != 5001)
      continue;
    // One registration is one record: the oldest attempt takes it.
    if (registro) {
      AnotarRegistro(cancelamento, *evento, *registro);
      registro = nullptr;
    } else {
      cancelamento.CodigoRetorno = consulta.CodigoRetorno;
      cancelamento.MensagemRetorno = consulta.MensagemRetorno;
      cancelamento.XMLRetorno = consulta.XMLRetorno;
      cancelamento.NumeroRecibo.clear();
      cancelamento.NumeroProtocolo.clear();
    }
  }
}

std::string TNfe::ProtocoloAutorizacao() const {
  for (int i = Comunicacoes.Count() - 1; i >= 0; --i) {
    const TNfeComunicacao &c = Comunicacoes[i];
    if ((c.Tipo == 0 || c.Tipo == 1) && CodigoAutorizado(c.CodigoRetorno))
      return c.NumeroProtocolo;
  }
  return "";
}

int TNfe::UltimoSequencialCorrecao() const {
  int ultimo = 0;
  for (const TNfeComunicacao &c : Comunicacoes)
    if (c.Tipo == 3 && EventoRegistrado(c.CodigoRetorno) && c.SequencialCorrecao > ultimo)
      ultimo = c.SequencialCorrecao;
  return ultimo;
}

bool TNfe::Cancelar(const TNfeCertificado &certificado, const std::string &justificativa,
                    std::string &mensagem, int idUsuario) {
  GravarLog("Cancelando NFe id=" + IntToStr(IdNotaFiscal) +
            ", numero=" + IntToStr(Identificacao.Numero) + ", Justificativa: " + justificativa);
  fiscal::services::TNotasFiscais &notas = ComponenteNFe->NotasFiscais();
  notas.Clear();
  // Without a protocol of ours the component asks the authority for it.
  if (notas.LoadFromString(XMLAssinado))
    notas.Items(0).NFe.procNFe.nProt = ProtocoloAutorizacao();
  fiscal::messages::TInfEvento &evento = NovoEvento(*ComponenteNFe, IdNotaFiscal);
  evento.dhEvento = runtime::Now();
  evento.tpEvento = TtpEvento::Cancelamento;
  evento.detEvento.xJust = justificativa;
  TNfeComunicacao &comunicacao = EnviarEvento(*this, certificado, NovaComunicacao(2, idUsuario),
                                              "Erro no pedido de cancelamento: ");
  if (!MensagemErroTransmissao.empty()) {
    RegistrarFalha(*this, comunicacao, MensagemErroTransmissao);
  } else {
    GravarLog("XML: " + ConverterUtf8ParaAnsi(ComponenteNFe->WebServices().EnvEvento().DadosMsg));
    RegistrarResposta(*this, comunicacao);
  }
  const TNfeComunicacao *registro =
      comunicacao.CodigoRetorno == 573
          ? RegistrarEventosDaSefaz(*this, certificado, idUsuario, comunicacao,
                                    TtpEvento::Cancelamento, 1)
          : nullptr;
  const bool ok = CancelamentoAceito(comunicacao.CodigoRetorno);
  if (ok) {
    Status = 6;
    mensagem = (comunicacao.CodigoRetorno == 573
                    ? "Duplicidade de Evento - Provavelmente a NFe já está cancelada na SEFAZ.\n"
                    : "NFe cancelada com sucesso.\n") +
               comunicacao.MensagemRetorno +
               (registro ? OndeFoiGravado(*registro, "o cancelamento") : "");
  } else {
    mensagem = runtime::Format("Falha no cancelamento da NF-e.\n%d - %s", comunicacao.CodigoRetorno,
                               comunicacao.MensagemRetorno);
  }
  // The invoice is marked cancelled with the record of its cancellation, or not at all.
  GravarResposta(mensagem);
  return ok;
}

bool TNfe::EnviarCartaCorrecao(const TNfeCertificado &certificado, int idUsuario,
                               std::string &documento, std::string &mensagem,
                               runtime::TDateTime data, const std::string &texto) {
  ExigirSemCaracteresDeControle(texto);
  GravarLog("Enviando Carta de Correção para  NFe id=" + IntToStr(IdNotaFiscal) +
            ", numero=" + IntToStr(Identificacao.Numero) + ", Texto: " + texto +
            ", Data Correção: " + runtime::DateToStr(data));
  const int sequencial = UltimoSequencialCorrecao() + 1;
  ComponenteNFe->NotasFiscais().Clear();
  fiscal::messages::TInfEvento &evento = NovoEvento(*ComponenteNFe, IdNotaFiscal);
  evento.chNFe = Chave();
  evento.CNPJ = Emitente.CNPJ;
  evento.dhEvento = data;
  evento.tpEvento = TtpEvento::CCe;
  evento.nSeqEvento = sequencial;
  evento.detEvento.xCorrecao = texto;
  evento.detEvento.SetxCondUso(""); // the standard conditions of use
  std::unique_ptr<TNfeComunicacao> pedido = NovaComunicacao(3, idUsuario);
  pedido->TextoCartaCorrecao = texto;
  pedido->DataCorrecao = data;
  pedido->SequencialCorrecao = sequencial;
  TNfeComunicacao &comunicacao =
      EnviarEvento(*this, certificado, std::move(pedido), "Erro no envio da carta: ");
  if (!MensagemErroTransmissao.empty())
    RegistrarFalha(*this, comunicacao, MensagemErroTransmissao);
  else
    RegistrarResposta(*this, comunicacao);
  // A repeat whose very letter the authority registered before is that
  // letter, wherever its registration is recorded.
  const TNfeComunicacao *registro =
      comunicacao.CodigoRetorno == 573
          ? RegistrarEventosDaSefaz(*this, certificado, idUsuario, comunicacao, TtpEvento::CCe,
                                    sequencial)
          : nullptr;
  const TNfeComunicacao &resposta = registro ? *registro : comunicacao;
  documento = resposta.XMLRetorno;
  // Registered, linked or not, in time or not: the save takes it so.
  const bool registrada = EventoRegistrado(resposta.CodigoRetorno);
  mensagem = registrada ? "Carta de Correção enviada com sucesso.\n" + resposta.MensagemRetorno +
                              (registro ? OndeFoiGravado(*registro, "esta Carta de Correção") : "")
                        : runtime::Format("Falha no envio da Carta de Correção.\n%d - %s",
                                          comunicacao.CodigoRetorno, comunicacao.MensagemRetorno);
  GravarResposta(mensagem);
  return registrada;
}

std::string TNfe::NfeProcCartaCorrecao() {
  const std::string documento = XMLRetornoCartaCorrecao();
  return documento.empty() ? ""
                           : DocumentoNfeProc(VersaoLayout, TNfeUtil::XMLProcEventoNFe(documento));
}

bool TNfe::SalvarNfeProcCartaCorrecao(const std::string &arquivo) {
  const std::string documento = NfeProcCartaCorrecao();
  if (documento.empty())
    return false;
  SalvarArquivoUTF8(arquivo, documento);
  return true;
}
} // namespace vekt::app
