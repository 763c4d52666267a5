/*
 * Runs one web-service call as a fixed sequence that subclasses fill in through virtual methods.
 * Executar sets up address and action, has the request put in DadosMsg, wraps it into
 * EnvelopeSoap, saves, transmits and hands over to TratarResposta. RetornoWS holds the reply as
 * received, RetWS the part ExtrairRetWS cuts out of it. The base versions of the address, action,
 * request and reply steps only report that they are missing, so a working service overrides them.
 */
#include "fiscal/services/web_service.h"

#include "base/strings.h"
#include "base/time_zone.h"
#include "base/xml_text.h"
#include "fiscal/model/dfe_exception.h"
#include "fiscal/model/xml_signature.h"
#include "fiscal/services/integrador.h"
#include "net/codecs.h"
#include "platform/runtime/datetime.h"
#include "platform/runtime/text.h"

namespace vekt::fiscal::services {
using model::EVektDFeException;

TDFeExibirMensagem &ExibirMensagemWebService() {
  static TDFeExibirMensagem exibir;
  return exibir;
}

// The owner and its configuration are held by reference and must outlive the service. Clear is
// virtual, but called from a constructor it runs this class's version, not a subclass's.
TDFeWebService::TDFeWebService(TVektDFe &AOwner)
    : NamespacesEnvelope("xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
                         "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
                         "xmlns:soap12=\"http://www.w3.org/2003/05/soap-envelope\""),
      dfeOwner_(AOwner), configuracoes_(AOwner.Configuracoes()) {
  Clear();
}

void TDFeWebService::Clear() {
  DadosMsg.clear();
  RetornoWS.clear();
  RetWS.clear();
  Msg.clear();
  if (TVektIntegrador *integrador = dfeOwner_.Integrador())
    integrador->Clear();
}

// The owner's log gets every non-empty message. The user sees it only if the log handler left
// tratado false, Exibir and Visualizar are on and the hook is filled; calling an empty
// std::function would throw.
void TDFeWebService::FazerLog(const std::string &AMsg, bool Exibir) {
  if (AMsg.empty())
    return;
  bool tratado = false;
  dfeOwner_.GerarLog(AMsg, tratado);
  if (!tratado && Exibir && configuracoes_.WebServices().Visualizar() && ExibirMensagemWebService())
    ExibirMensagemWebService()(AMsg);
}

void TDFeWebService::GerarException(const std::string &AMsg, const std::exception *E) {
  dfeOwner_.GerarException(AMsg, E);
}

bool TDFeWebService::Executar() {
  bool resultado = false;
  FazerLog("Inicio " + ClassName(), false);
  // Stands outside the try, so a service that fails to initialise ends without FinalizarServico.
  // Past this point FinalizarServico runs once on either way out.
  InicializarServico();
  try {
    // A failure while the request is built is not the transmission's: it
    // goes to the caller as it is.
    DefinirDadosMsg();
    if (UsaIntegrador())
      DefinirDadosIntegrador();
    DefinirEnvelopeSoap();
    SalvarEnvio();
    if (AntesDeTransmitir)
      AntesDeTransmitir();
    try {
      // The reply is logged and saved whatever happened to it.
      const auto finalizarResposta = [this] {
        FazerLog(GerarMsgLog(), true);
        SalvarResposta();
      };
      try {
        EnviarDados();
        resultado = TratarResposta();
        if (dfeOwner_.OnTransmitted)
          dfeOwner_.OnTransmitted(EnvelopeSoap, httpResultCode_);
      } catch (...) {
        finalizarResposta();
        throw;
      }
      finalizarResposta();
    } catch (const EVektDFeException &e) {
      // The program's own exceptions keep their message and are rethrown unchanged; the handler
      // below reports the other standard ones with the text of GerarMsgErro.
      bool tratado = false;
      dfeOwner_.GerarLog("ERRO: " + std::string(e.what()), tratado);
      if (!tratado)
        throw;
    } catch (const std::exception &e) {
      // OnTransmitted, the log or the saving may raise after TratarResposta has already given
      // true, so the result is taken back.
      resultado = false;
      GerarException(GerarMsgErro(e), &e);
    }
  } catch (...) {
    FinalizarServico();
    throw;
  }
  FinalizarServico();
  return resultado;
}

void TDFeWebService::InicializarServico() {
  Clear();
  DefinirURL();
  if (URL.empty())
    GerarException("URL não definida para: " + ClassName());
  DefinirServicoEAction();
  if (Servico.empty())
    GerarException("Servico não definido para: " + ClassName());
  if (SoapAction.empty())
    GerarException("SoapAction não definido para: " + ClassName());
  // An asterisk passes the empty check above, which stops a service that forgot its action, and is
  // then blanked so that an empty action is transmitted.
  if (SoapAction == "*")
    SoapAction.clear();
}

void TDFeWebService::DefinirServicoEAction() {
  Servico.clear();
  SoapAction.clear();
  GerarException("DefinirServicoEAction não implementado para: " + ClassName());
}

void TDFeWebService::DefinirURL() {
  GerarException("DefinirURL não implementado para: " + ClassName());
}

void TDFeWebService::DefinirDadosMsg() {
  DadosMsg.clear();
  GerarException("DefinirDadosMsg não implementado para: " + ClassName());
}

// VersaoServico has to be set by now. EnviarDados later adds the parameter dados, the envelope in
// Base64, at each attempt.
void TDFeWebService::DefinirDadosIntegrador() {
  TVektIntegrador *integrador = dfeOwner_.Integrador();
  if (!integrador)
    return;
  integrador->Parametros().Clear();
  integrador->Parametros().SetValues("versaoDados", VersaoServico);
  integrador->Parametros().SetValues("cUF",
                                     runtime::IntToStr(configuracoes_.WebServices().UFCodigo()));
}

// With the default names, soap12:Header holds nfeCabecMsg and soap12:Body holds nfeDadosMsg, both
// in the Servico namespace. DadosMsg goes in unescaped, so it must be well-formed and carry no XML
// declaration, which may stand only at the start of a document. An empty ElementoCabecalho drops
// the header, and GerarVersaoDadosSoap is then not called.
void TDFeWebService::DefinirEnvelopeSoap() {
  const std::string &p = PrefixoSoap;
  std::string envelope = "<" + p + ":Envelope " + NamespacesEnvelope + ">";
  if (!ElementoCabecalho.empty())
    envelope += "<" + p + ":Header><" + ElementoCabecalho + " xmlns=\"" + Servico + "\">" +
                GerarCabecalhoSoap() + "</" + ElementoCabecalho + "></" + p + ":Header>";
  envelope += "<" + p + ":Body><" + ElementoDados + " xmlns=\"" + Servico + "\">" + DadosMsg +
              "</" + ElementoDados + "></" + p + ":Body></" + p + ":Envelope>";
  EnvelopeSoap = envelope;
}

std::string TDFeWebService::GerarCabecalhoSoap() {
  return GerarUFSoap() + GerarVersaoDadosSoap();
}

std::string TDFeWebService::GerarUFSoap() {
  return "<cUF>" + runtime::IntToStr(configuracoes_.WebServices().UFCodigo()) + "</cUF>";
}

std::string TDFeWebService::GerarVersaoDadosSoap() {
  GerarException("GerarVersaoDadosSoap não implementado para: " + ClassName());
  return "";
}

bool TDFeWebService::TratarResposta() {
  GerarException("TratarResposta não implementado para: " + ClassName());
  return false;
}

void TDFeWebService::EnviarDados() {
  RetWS.clear();
  RetornoWS.clear();
  httpResultCode_ = 0;

  const TCertificadosConf &certificados = configuracoes_.Certificados();
  // The expiry date matters only when a certificate is configured by serial number, PFX data or
  // PFX file and the validity check is on. It is tested before the first attempt, so an expired
  // certificate sends nothing.
  if ((!certificados.NumeroSerie().empty() || !certificados.DadosPFX().empty() ||
       !certificados.ArquivoPFX().empty()) &&
      certificados.VerificarValidade()) {
    const runtime::TDateTime vencimento = dfeOwner_.SSL().CertDataVenc();
    if (runtime::Now() > vencimento)
      throw EVektDFeException("Data de Validade do Certificado já expirou: " +
                              runtime::FormatDateTime("dd/mm/yyyy", vencimento));
  }

  // Sent as UTF-8 with its declaration, converted once; a signed envelope
  // is UTF-8 already, and converting it would break the signature.
  if ((MimeType.empty() || runtime::LowerCase(MimeType).find("xml") != std::string::npos) &&
      !EnvelopeSoap.empty() && !model::XmlEstaAssinado(EnvelopeSoap))
    EnvelopeSoap = base::GarantirDeclaracaoUtf8(EnvelopeSoap);

  bool retentar = false;
  do {
    retentar = false;
    bool tratado = false;
    RetornoWS.clear();
    RetWS.clear();
    int httpResultCode = 0, internalErrorCode = 0;
    try {
      if (dfeOwner_.OnTransmit) {
        dfeOwner_.OnTransmit(EnvelopeSoap, URL, SoapAction, MimeType, RetornoWS, httpResultCode,
                             internalErrorCode);
        if (internalErrorCode != 0)
          throw EVektDFeException("Erro ao Transmitir");
      } else if (TVektIntegrador *integrador = dfeOwner_.Integrador()) {
        integrador->Parametros().SetValues("dados", net::Base64Encode(EnvelopeSoap));
        integrador->Enviar(true);
        // The reply is the seventh field; a shorter answer carries the
        // Integrador's message in the third, when there is one.
        const runtime::TStringList &respostas = integrador->Respostas();
        if (respostas.Count() >= 7) {
          // Strings counts from zero, so index 6 is the seventh field. An empty field, or one that
          // is not Base64, is taken as it stands.
          const std::string &campo = respostas.Strings(6);
          RetornoWS = !campo.empty() && base::EhBase64(campo) ? net::Base64Decode(campo) : campo;
        } else if (respostas.Count() >= 3) {
          throw EVektDFeException(respostas.Strings(2));
        } else {
          throw EVektDFeException("Resposta do Integrador inválida");
        }
      } else {
        TDFeSSL &ssl = dfeOwner_.SSL();
        try {
          RetornoWS = ssl.Enviar(EnvelopeSoap, URL, SoapAction, MimeType, CabecalhoAutorizacao,
                                 ValidarCodigoHTTP);
        } catch (...) {
          // The codes are fetched on failure too, because the outer handler passes them to
          // OnTransmitError and tests for 10060.
          httpResultCode = ssl.HTTPResultCode();
          internalErrorCode = ssl.InternalErrorCode();
          throw;
        }
        httpResultCode = ssl.HTTPResultCode();
        internalErrorCode = ssl.InternalErrorCode();
      }
      httpResultCode_ = httpResultCode;
    } catch (...) {
      httpResultCode_ = httpResultCode;
      if (dfeOwner_.OnTransmitError)
        dfeOwner_.OnTransmitError(httpResultCode, internalErrorCode, URL, EnvelopeSoap, SoapAction,
                                  retentar, tratado);
      if (internalErrorCode == 10060)
        throw model::EVektDFeExceptionTimeOut("Connection Time Out");
      // With tratado set and retentar not, the loop ends normally and Executar goes on to
      // TratarResposta. On the facade path RetornoWS is then still empty, as it is assigned only
      // when Enviar returns.
      if (!retentar && !tratado)
        throw;
    }
  } while (retentar);
}

// Runs before transmission, so the request is saved even if sending fails. Both names share one
// prefix: prefix-ArqEnv.xml takes the bare request, prefix-ArqEnv-soap.xml the envelope, each
// under its own setting.
void TDFeWebService::SalvarEnvio() {
  if (ArqEnv.empty())
    return;
  const std::string prefixo = GerarPrefixoArquivo();
  if (configuracoes_.Geral().Salvar())
    dfeOwner_.Gravar(prefixo + "-" + ArqEnv + ".xml", DadosMsg, model::XmlEstaAssinado(DadosMsg));
  if (configuracoes_.WebServices().Salvar())
    dfeOwner_.Gravar(prefixo + "-" + ArqEnv + "-soap.xml", EnvelopeSoap,
                     model::XmlEstaAssinado(EnvelopeSoap));
}

void TDFeWebService::SalvarResposta() {
  if (ArqResp.empty())
    return;
  const std::string prefixo = GerarPrefixoArquivo();
  if (configuracoes_.Geral().Salvar())
    dfeOwner_.Gravar(prefixo + "-" + ArqResp + ".xml", RetWS, true);
  if (configuracoes_.WebServices().Salvar())
    dfeOwner_.Gravar(prefixo + "-" + ArqResp + "-soap.xml", RetornoWS, true);
}

// In this format nn stands for minutes and mm for the month: at 14:05:09 the prefix ends in
// 140509.
std::string TDFeWebService::GerarPrefixoArquivo() {
  return runtime::FormatDateTime("yyyymmddhhnnss", runtime::Now());
}

void TDFeWebService::ExtrairRetWS(const std::vector<std::string> &Elementos, bool Exato) {
  RetWS = base::ConteudoDaPrimeiraTagEncontrada(Elementos, RetornoWS, false, !Exato, !Exato);
  VerificarSemResposta();
}

void TDFeWebService::VerificarSemResposta() {
  if (!RetWS.empty())
    return;
  std::string mensagem = "Erro ao obter resposta do webservice.";
  if (!RetornoWS.empty())
    mensagem += "\r\n" + base::TrechoInicial(RetornoWS, kMaxRespostaEmMensagem);
  // Thrown directly, not through GerarException; when TratarResposta raises it, Executar's first
  // handler logs it.
  throw EVektDFeException(mensagem);
}

void TDFeWebService::RespostaIlegivel(const std::string &motivo) const {
  throw EVektDFeException("Resposta do webservice ilegível" +
                          (motivo.empty() ? std::string(".") : ": " + motivo) + "\r\n" +
                          base::TrechoInicial(RetWS, kMaxRespostaEmMensagem));
}

std::string TDFeWebService::GetUrlWsd() {
  return dfeOwner_.GetNameSpaceURI() + "/wsdl/";
}

// Mind the order: infElement is last here but third in Assinar. DadosMsg is assigned only once
// signing has succeeded, so a failure leaves its earlier content in place.
void TDFeWebService::AssinarXML(const std::string &AXML, const std::string &docElement,
                                const std::string &SignatureNode,
                                const std::string &SelectionNamespaces,
                                const std::string &IdSignature, const std::string &MsgErro,
                                const std::string &infElement) {
  try {
    DadosMsg = dfeOwner_.SSL().Assinar(AXML, docElement, infElement, SignatureNode,
                                       SelectionNamespaces, IdSignature);
  } catch (const std::exception &e) {
    GerarException(MsgErro + (MsgErro.empty() ? "" : "\r\n") + e.what());
  }
}

// The field writer's and the document writer's options have the same names.
template <class Opcoes> static void CopiarOpcoes(const TConfiguracoes &conf, Opcoes &opcoes) {
  const TGeralConf &geral = conf.Geral();
  opcoes.FormatoAlerta = geral.FormatoAlerta();
  opcoes.RetirarAcentos = geral.RetirarAcentos();
  opcoes.RetirarEspacos = geral.RetirarEspacos();
  opcoes.IdentarXML = geral.IdentarXML();
  // The one option taken from the web-service settings instead of the general ones.
  opcoes.QuebraLinha = conf.WebServices().QuebradeLinha();
}

void TDFeWebService::AjustarOpcoes(base::TGeradorOpcoes &Opcoes) {
  CopiarOpcoes(configuracoes_, Opcoes);
  // AjustarOpcoesWriter has no such step, so a service that calls only that one keeps whatever
  // time zone was set before.
  base::ConfiguracaoFusoHorario().Assign(configuracoes_.WebServices().TimeZoneConf());
}

void TDFeWebService::AjustarOpcoesWriter(model::TVektXmlWriterOptions &Opcoes) {
  CopiarOpcoes(configuracoes_, Opcoes);
}
} // namespace vekt::fiscal::services
