// Sending an invoice for authorisation and asking the authority for its
// situation: each exchange becomes a communication of the invoice, whose
// answer decides the invoice's status.
#include "app/invoice.h"

#include "app/log.h"
#include "app/xml_dom.h"
#include "base/strings.h"
#include "fiscal/model/enums.h"
#include "fiscal/services/nfe_component.h"
#include "fiscal/services/web_services.h"
#include "platform/runtime/datetime.h"
#include "platform/runtime/exception.h"
#include "platform/runtime/format.h"
#include "platform/runtime/numbers.h"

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

// Whether the newest exchange of \p nfe left unknown what the authority made
// of the stored document: a send or consultation with no readable reply.
static bool SemResposta(const TNfe &nfe) {
  if (nfe.Comunicacoes.Count() == 0 || nfe.Gravado.XMLAssinado.empty())
    return false;
  const TNfeComunicacao &ultima = nfe.Comunicacoes[nfe.Comunicacoes.Count() - 1];
  return ultima.CodigoRetorno == 5001 ||
         (ultima.Tipo == 1 && ultima.CodigoRetorno >= 0 && ultima.CodigoRetorno <= 99);
}

// The first step of a send whose previous exchange got no reply: consults the
// stored document's key. True when that settles the send (\p mensagem is the
// consultation's); false when the authority does not know the key, the
// editing path's document (\p gerar false) then signed again into the
// component for the send.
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

bool TNfe::Enviar(const TNfeCertificado &certificado, int idUsuario, bool gerar,
                  std::string &mensagem) {
  GravarLog("Enviando NFe id=" + IntToStr(IdNotaFiscal) +
            ", numero=" + IntToStr(Identificacao.Numero));
  ValidarDestinatario();
  if (SemResposta(*this) &&
      ConsultarEnvioSemResposta(*this, certificado, idUsuario, gerar, mensagem)) {
    const int codigo = Comunicacoes[Comunicacoes.Count() - 1].CodigoRetorno;
    return codigo == 100 || codigo == 150;
  }
  if (gerar)
    GerarXML(certificado);

  MensagemErroTransmissao.clear();
  ComponenteNFe->Configuracoes().Certificados().SetNumeroSerie(certificado.NumeroSerie);
  try {
    ComponenteNFe->Enviar(IdNotaFiscal, true, true, false);
  } catch (const std::exception &e) {
    GravarLog(std::string("Erro no envio: ") + e.what());
    throw;
  }

  fiscal::services::TWebServices &ws = ComponenteNFe->WebServices();
  const fiscal::services::TNFeRecepcao &recepcao = ws.Recepcao();
  // A reply the component could not read carries no status code: that is a
  // failed transmission too, never "0" with an empty reason.
  if (MensagemErroTransmissao.empty() && recepcao.cStat == 0) {
    GravarLog("RetornoWS: " + Ansi(recepcao.RetornoWS));
    MensagemErroTransmissao = RespostaInvalida(recepcao.RetornoWS, recepcao.RetWS);
  }

  auto comunicacao = std::make_unique<TNfeComunicacao>(*this);
  comunicacao->Tipo = 0;
  comunicacao->IdUsuario = idUsuario;
  comunicacao->DataRegistro = runtime::Now();
  if (!MensagemErroTransmissao.empty()) {
    GravarLog("Erro no envio: " + MensagemErroTransmissao);
    comunicacao->CodigoRetorno = 5001;
    comunicacao->MensagemRetorno = MensagemErroTransmissao;
  } else {
    const std::string protocolo = ComponenteNFe->NotasFiscais().Items(0).NFe.procNFe.nProt;
    GravarLog("RetWS: " + Ansi(recepcao.RetWS));
    GravarLog("RetornoWS: " + Ansi(recepcao.RetornoWS));
    GravarLog("tpAmb: " + fiscal::model::TipoAmbienteToStr(recepcao.tpAmb));
    GravarLog("verAplic: " + recepcao.verAplic);
    GravarLog("cStat: " + IntToStr(recepcao.cStat));
    GravarLog("cUF: " + IntToStr(recepcao.cUF));
    GravarLog("xMotivo: " + recepcao.xMotivo);
    GravarLog("Recibo: " + recepcao.Recibo());
    GravarLog("DadosMsg: " + Ansi(recepcao.DadosMsg));
    GravarLog("Protocolo: " + protocolo);
    comunicacao->XMLRetorno = recepcao.RetWS;
    comunicacao->NumeroRecibo = ws.RetRecepcao().Recibo();
    comunicacao->NumeroProtocolo = protocolo;
    comunicacao->CodigoRetorno = recepcao.cStat;
    comunicacao->MensagemRetorno = recepcao.xMotivo;
  }

  const int codigo = comunicacao->CodigoRetorno;
  bool autorizada = false;
  switch (codigo) {
  case 100:
  case 150:
    autorizada = true;
    Status = 3;
    mensagem = Format("%d - %s\n\nProtocolo: %s.", codigo, comunicacao->MensagemRetorno,
                      comunicacao->NumeroProtocolo);
    break;
  case 110:
  case 301:
  case 302:
    Status = 8;
    mensagem = Format("Resultado do processamento: %d - %s", codigo, comunicacao->MensagemRetorno);
    break;
  default:
    mensagem = Format("Falha no envio da NFe.\n\n%d - %s", codigo, comunicacao->MensagemRetorno);
  }
  Comunicacoes.Add(std::move(comunicacao));
  Salvar();
  return autorizada;
}

bool TNfe::Consultar(const TNfeCertificado &certificado, int idUsuario, std::string &mensagem) {
  GravarLog("Consultando NFe id=" + IntToStr(IdNotaFiscal) +
            ", numero=" + IntToStr(Identificacao.Numero));
  if (XMLAssinado.empty())
    throw runtime::Exception("A NF-e não possui chave formada. Tente enviá-la novamente.");
  fiscal::services::TNotasFiscais &notas = ComponenteNFe->NotasFiscais();
  notas.Clear();
  notas.LoadFromString(XMLAssinado);

  MensagemErroTransmissao.clear();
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
  // No reply, or one without a status code: still code 0 (a failed call,
  // the status stays), but the reason says what went wrong, as the send's does.
  if (MensagemErroTransmissao.empty() && consulta.cStat == 0)
    MensagemErroTransmissao = RespostaInvalida(consulta.RetornoWS, consulta.RetWS);

  auto comunicacao = std::make_unique<TNfeComunicacao>(*this);
  comunicacao->Tipo = 1;
  comunicacao->IdUsuario = idUsuario;
  comunicacao->DataRegistro = runtime::Now();
  if (!MensagemErroTransmissao.empty()) {
    GravarLog("Erro no envio: " + MensagemErroTransmissao);
    comunicacao->CodigoRetorno = 0;
    comunicacao->MensagemRetorno = MensagemErroTransmissao;
  } else {
    comunicacao->CodigoRetorno = consulta.cStat;
    comunicacao->MensagemRetorno = consulta.xMotivo;
    comunicacao->XMLRetorno = consulta.RetWS;
    comunicacao->LerRetornoConsulta();
  }
  comunicacao->AvaliarRetornoConsulta(Status, mensagem, consulta);
  Comunicacoes.Add(std::move(comunicacao));
  Salvar();
  return true;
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
  default:
    if (codigo >= 0 && codigo <= 99) {
      mensagem = Format("Falha na chamada do Web Service: %d - %s", codigo, MensagemRetorno);
      return false;
    }
    status = 4;
    mensagem = Format("NF-e não autorizada: %d - %s", codigo, MensagemRetorno);
    return false;
  }
}
} // namespace vekt::app
