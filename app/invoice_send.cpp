// Sending an invoice for authorisation and asking the authority for its
// situation: each exchange becomes a communication of the invoice, whose
// answer decides the invoice's status. A send is recorded, with its key and
// signed document, before its request leaves; only an answer about that key
// settles it.
#include "app/invoice.h"

#include "app/xml_dom.h"
#include "base/strings.h"
#include "fiscal/model/enums.h"
#include "fiscal/services/nfe_component.h"
#include "fiscal/services/web_services.h"
#include "platform/runtime/exception.h"
#include "platform/runtime/format.h"
#include "platform/runtime/numbers.h"
#include "platform/runtime/text.h"

#include <exception>
#include <memory>
#include <string>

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
  switch (codigo) {
  case 100:
  case 150:
  case 110:
  case 301:
  case 302:
    return true;
  case 101:
  case 151:
  case 155:
  case 217:
    return tipo == 1;
  default:
    return false;
  }
}

// Whether the stored document's key is unsettled: its newest send or
// consultation got no answer about it (a send recorded before it left
// stands as 5001 until its answer is stored).
static bool EnvioPendente(const TNfe &nfe) {
  if (nfe.Gravado.XMLAssinado.empty())
    return false;
  for (int i = nfe.Comunicacoes.Count() - 1; i >= 0; --i) {
    const TNfeComunicacao &c = nfe.Comunicacoes[i];
    if (c.Tipo == 0 || c.Tipo == 1)
      return !DecideAChave(c.Tipo, c.CodigoRetorno);
  }
  return false;
}

// The first step of a send whose stored key is unsettled: consults that key.
// True when that settles the send (\p mensagem is the consultation's); false
// when the authority does not know the key, the editing path's document
// (\p gerar false) then signed again into the component for the send.
static bool ConsultarEnvioSemResposta(TNfe &nfe, const TNfeCertificado &certificado,
                                      int idUsuario, bool gerar, std::string &mensagem) {
  nfe.GravarLog("Envio anterior sem resposta; consultando a chave " + nfe.Gravado.Chave);
  // The editing path has built a new document already: the stored one is
  // what the authority may hold.
  const std::string xml = nfe.XML, chave = nfe.Identificacao.Chave;
  nfe.XML = nfe.Gravado.XML;
  nfe.XMLAssinado = nfe.Gravado.XMLAssinado;
  nfe.Identificacao.Chave = nfe.Gravado.Chave;
  nfe.Consultar(certificado, idUsuario, mensagem);
  if (nfe.Comunicacoes[nfe.Comunicacoes.Count() - 1].CodigoRetorno != 217)
    return true;
  // Unknown to the authority: the send goes on with a new document.
  if (!gerar) {
    nfe.XML = xml;
    nfe.Identificacao.Chave = chave;
    nfe.Assinar();
  }
  return false;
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
// (FalhaDaTroca), never "0" with an empty reason.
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
  comunicacao.XMLRetorno.clear();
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
  const std::string protocolo = nota.NFe.procNFe.nProt;
  const std::string &retorno = servico.RetWS;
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

bool TNfe::Enviar(const TNfeCertificado &certificado, int idUsuario, bool gerar,
                  std::string &mensagem) {
  GravarLog("Enviando NFe id=" + IntToStr(IdNotaFiscal) +
            ", numero=" + IntToStr(Identificacao.Numero));
  ValidarDestinatario();
  if (EnvioPendente(*this) &&
      ConsultarEnvioSemResposta(*this, certificado, idUsuario, gerar, mensagem)) {
    const int codigo = Comunicacoes[Comunicacoes.Count() - 1].CodigoRetorno;
    return codigo == 100 || codigo == 150;
  }
  if (gerar)
    GerarXML(certificado);
  PrepararEnvio(*this, certificado);
  TNfeComunicacao &comunicacao = RegistrarPedido(NovaComunicacao(0, idUsuario));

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
  switch (codigo) {
  case 100:
  case 150:
    autorizada = true;
    Status = 3;
    mensagem = Format("%d - %s\n\nProtocolo: %s.", codigo, comunicacao.MensagemRetorno,
                      comunicacao.NumeroProtocolo);
    break;
  case 110:
  case 301:
  case 302:
    Status = 8;
    mensagem = Format("Resultado do processamento: %d - %s", codigo, comunicacao.MensagemRetorno);
    break;
  default:
    mensagem = Format("Falha no envio da NFe.\n\n%d - %s", codigo, comunicacao.MensagemRetorno);
  }
  GravarResposta(mensagem);
  return autorizada;
}

bool TNfe::Consultar(const TNfeCertificado &certificado, int idUsuario, std::string &mensagem) {
  RegistrarConsulta(certificado, idUsuario, mensagem);
  Salvar();
  return true;
}

TNfeComunicacao &TNfe::RegistrarConsulta(const TNfeCertificado &certificado, int idUsuario,
                                         std::string &mensagem) {
  GravarLog("Consultando NFe id=" + IntToStr(IdNotaFiscal) +
            ", numero=" + IntToStr(Identificacao.Numero));
  if (XMLAssinado.empty())
    throw runtime::Exception("A NF-e não possui chave formada. Tente enviá-la novamente.");
  fiscal::services::TNotasFiscais &notas = ComponenteNFe->NotasFiscais();
  notas.Clear();
  notas.LoadFromString(XMLAssinado);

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
  comunicacao->AvaliarRetornoConsulta(Status, mensagem, consulta);
  TNfeComunicacao &registrada = *comunicacao;
  Comunicacoes.Add(std::move(comunicacao));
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
  int codigo = 0;
  if (!cStat || !xMotivo || !runtime::TryStrToInt(cStat->Content(), codigo))
    return;
  CodigoRetorno = codigo;
  MensagemRetorno = xMotivo->Content();
  const TVektXmlNode *protNFe = raiz->Children().FindByName("protNFe");
  const TVektXmlNode *infProt = protNFe ? protNFe->Children().FindByName("infProt") : nullptr;
  if (const TVektXmlNode *nProt = infProt ? infProt->Children().FindByName("nProt") : nullptr)
    NumeroProtocolo = nProt->Content();
}

bool TNfeComunicacao::AvaliarRetornoConsulta(uint8_t &status, std::string &mensagem,
                                             const fiscal::services::TNFeConsulta &consulta) {
  const int codigo = CodigoRetorno;
  switch (codigo) {
  // Out of time is still authorised or cancelled: the send, the cancellation
  // and the stored-answer readers take 150, 151 and 155 so.
  case 100:
  case 150:
    status = 3;
    mensagem = Format("Resultado do processamento: %d - %s\n"
                      "Número do protocolo de autorização de uso: %s",
                      codigo, MensagemRetorno, NumeroProtocolo);
    return true;
  case 101:
  case 151:
  case 155:
    status = 6;
    mensagem = Format("NF-e Cancelada: %d - %s", codigo, MensagemRetorno);
    XMLRetorno = consulta.XMLDFe;
    return true;
  case 110:
  case 301:
  case 302:
    status = 8;
    mensagem = Format("Resultado do processamento: %d - %s\n"
                      "Número do protocolo de denegação de uso: %s",
                      codigo, MensagemRetorno, NumeroProtocolo);
    return true;
  case 217:
    status = 4;
    mensagem = Format("NF-e não autorizada: %d - %s", codigo, MensagemRetorno);
    return false;
  default:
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
}
} // namespace vekt::app
