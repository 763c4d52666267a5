// The events an authorised invoice can receive: its cancellation and its
// correction letters, each sent through the invoice's fiscal component and
// recorded as a communication.
#include "app/invoice.h"

#include "app/nfe_util.h"
#include "app/util.h"
#include "base/strings.h"
#include "fiscal/services/nfe_component.h"
#include "fiscal/services/web_services.h"
#include "platform/runtime/format.h"
#include "platform/runtime/text.h"

#include <exception>
#include <memory>

namespace vekt::app {
using base::ConverterUtf8ParaAnsi;
using runtime::IntToStr;

namespace {
/// What the authority answered for the one event of a batch.
struct RespostaEvento {
  int cStat = 0;
  std::string xMotivo;
  std::string nProt;
  std::string xml; ///< UTF-8: the procEventoNFe of a registered event
};

// The first event's answer. A batch refused as a whole (a schema failure, a
// service stopped) has no answer per event: its own code and reason stand
// for it, so the refusal is recorded instead of failing on a missing item.
RespostaEvento LerResposta(fiscal::services::TNFeEnvEvento &servico) {
  RespostaEvento resposta;
  fiscal::messages::TRetEventoNFe &retorno = servico.EventoRetorno();
  if (retorno.retEvento.Count() == 0) {
    resposta.cStat = servico.cStat;
    resposta.xMotivo = servico.xMotivo;
    return resposta;
  }
  const fiscal::messages::TRetInfEvento &inf = retorno.retEvento[0].RetInfEvento;
  resposta.cStat = inf.cStat;
  resposta.xMotivo = inf.xMotivo;
  resposta.nProt = inf.nProt;
  resposta.xml = inf.XML;
  return resposta;
}

// A new event in the component's batch IdNotaFiscal, which is emptied first.
fiscal::messages::TInfEvento &NovoEvento(fiscal::services::TVektNFe &componente, int idLote) {
  fiscal::messages::TEventoNFe &lote = componente.EventoNFe();
  lote.Evento.Clear();
  lote.idLote = idLote;
  return lote.Evento.New().InfEvento;
}

// Runs EnviarEvento with the chosen certificate; a raised failure is logged
// after \p prefixo and goes on.
void EnviarEvento(TNfe &nfe, const TNfeCertificado &certificado, const char *prefixo) {
  nfe.MensagemErroTransmissao.clear();
  nfe.ComponenteNFe->Configuracoes().Certificados().SetNumeroSerie(certificado.NumeroSerie);
  try {
    nfe.ComponenteNFe->EnviarEvento(nfe.IdNotaFiscal);
  } catch (const std::exception &e) {
    nfe.GravarLog(prefixo + std::string(e.what()));
    throw;
  }
}

// The communication of a failed transmission, logged.
void RegistrarFalhaTransmissao(const TNfe &nfe, TNfeComunicacao &comunicacao) {
  nfe.GravarLog("Erro no envio: " + nfe.MensagemErroTransmissao);
  comunicacao.XMLRetorno.clear();
  comunicacao.NumeroRecibo.clear();
  comunicacao.CodigoRetorno = 5001;
  comunicacao.MensagemRetorno = nfe.MensagemErroTransmissao;
}

// The answer's lines of the log, then its values in the communication.
RespostaEvento RegistrarResposta(const TNfe &nfe, TNfeComunicacao &comunicacao) {
  fiscal::services::TNFeEnvEvento &servico = nfe.ComponenteNFe->WebServices().EnvEvento();
  const RespostaEvento resposta = LerResposta(servico);
  nfe.GravarLog("RetWS: " + ConverterUtf8ParaAnsi(servico.RetWS));
  nfe.GravarLog("RetornoWS: " + ConverterUtf8ParaAnsi(servico.RetornoWS));
  nfe.GravarLog("RetInfEvento: " + ConverterUtf8ParaAnsi(resposta.xml));
  nfe.GravarLog("cStat: " + IntToStr(resposta.cStat));
  nfe.GravarLog("nProt: " + resposta.nProt);
  nfe.GravarLog("xMotivo: " + resposta.xMotivo);
  comunicacao.XMLRetorno = resposta.xml;
  comunicacao.NumeroRecibo.clear();
  comunicacao.NumeroProtocolo = resposta.nProt;
  comunicacao.CodigoRetorno = resposta.cStat;
  comunicacao.MensagemRetorno = resposta.xMotivo;
  return resposta;
}

bool CancelamentoAceito(int codigo) {
  return codigo == 101 || codigo == 135 || codigo == 151 || codigo == 155 || codigo == 573;
}
} // namespace

std::string TNfe::ProtocoloAutorizacao() const {
  for (int i = Comunicacoes.Count() - 1; i >= 0; --i) {
    const TNfeComunicacao &c = Comunicacoes[i];
    if ((c.Tipo == 0 || c.Tipo == 1) && (c.CodigoRetorno == 100 || c.CodigoRetorno == 150))
      return c.NumeroProtocolo;
  }
  return "";
}

int TNfe::UltimoSequencialCorrecao() const {
  int ultimo = 0;
  for (const TNfeComunicacao &c : Comunicacoes)
    if (c.Tipo == 3 && c.CodigoRetorno == 135 && c.SequencialCorrecao > ultimo)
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
  evento.tpEvento = fiscal::model::TtpEvento::Cancelamento;
  evento.detEvento.xJust = justificativa;
  EnviarEvento(*this, certificado, "Erro no pedido de cancelamento: ");

  auto comunicacao = std::make_unique<TNfeComunicacao>(*this);
  comunicacao->Tipo = 2;
  comunicacao->IdUsuario = idUsuario;
  comunicacao->DataRegistro = runtime::Now();
  if (!MensagemErroTransmissao.empty()) {
    RegistrarFalhaTransmissao(*this, *comunicacao);
  } else {
    GravarLog("XML: " + ConverterUtf8ParaAnsi(ComponenteNFe->WebServices().EnvEvento().DadosMsg));
    RegistrarResposta(*this, *comunicacao);
  }
  const bool ok = CancelamentoAceito(comunicacao->CodigoRetorno);
  if (ok) {
    Status = 6;
    mensagem = (comunicacao->CodigoRetorno == 573
                    ? "Duplicidade de Evento - Provavelmente a NFe já está cancelada na SEFAZ.\n"
                    : "NFe cancelada com sucesso.\n") +
               comunicacao->MensagemRetorno;
  } else {
    mensagem = runtime::Format("Falha no cancelamento da NF-e.\n%d - %s",
                               comunicacao->CodigoRetorno, comunicacao->MensagemRetorno);
  }
  Comunicacoes.Add(std::move(comunicacao));
  Salvar();
  return ok;
}

bool TNfe::EnviarCartaCorrecao(const TNfeCertificado &certificado, int idUsuario,
                               std::string &documento, std::string &mensagem,
                               runtime::TDateTime data, const std::string &texto) {
  GravarLog("Enviando Carta de Correção para  NFe id=" + IntToStr(IdNotaFiscal) +
            ", numero=" + IntToStr(Identificacao.Numero) + ", Texto: " + texto +
            ", Data Correção: " + runtime::DateToStr(data));
  const int sequencial = UltimoSequencialCorrecao() + 1;
  ComponenteNFe->NotasFiscais().Clear();
  fiscal::messages::TInfEvento &evento = NovoEvento(*ComponenteNFe, IdNotaFiscal);
  evento.chNFe = Chave();
  evento.CNPJ = Emitente.CNPJ;
  evento.dhEvento = data;
  evento.tpEvento = fiscal::model::TtpEvento::CCe;
  evento.nSeqEvento = sequencial;
  evento.detEvento.xCorrecao = texto;
  evento.detEvento.SetxCondUso(""); // the standard conditions of use
  EnviarEvento(*this, certificado, "Erro no envio da carta: ");

  auto comunicacao = std::make_unique<TNfeComunicacao>(*this);
  comunicacao->Tipo = 3;
  comunicacao->IdUsuario = idUsuario;
  comunicacao->DataRegistro = runtime::Now();
  comunicacao->TextoCartaCorrecao = texto;
  comunicacao->DataCorrecao = data;
  comunicacao->SequencialCorrecao = sequencial;
  if (!MensagemErroTransmissao.empty()) {
    RegistrarFalhaTransmissao(*this, *comunicacao);
    documento.clear();
  } else {
    documento = RegistrarResposta(*this, *comunicacao).xml;
  }
  const int codigo = comunicacao->CodigoRetorno;
  mensagem = codigo == 135
                 ? "Carta de Correção enviada com sucesso.\n" + comunicacao->MensagemRetorno
                 : runtime::Format("Falha no envio da Carta de Correção.\n%d - %s", codigo,
                                   comunicacao->MensagemRetorno);
  Comunicacoes.Add(std::move(comunicacao));
  Salvar();
  return codigo == 135;
}

bool TNfe::SalvarNfeProcCartaCorrecao(const std::string &arquivo) {
  const std::string documento = XMLRetornoCartaCorrecao();
  if (documento.empty())
    return false;
  SalvarArquivoUTF8(arquivo, DocumentoNfeProc(VersaoLayout, TNfeUtil::XMLProcEventoNFe(documento)));
  return true;
}
} // namespace vekt::app
