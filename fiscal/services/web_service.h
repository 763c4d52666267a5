#pragma once
// The life of one tax-authority web-service call: address, request, SOAP 1.2
// envelope, saving, transmission (facade, OnTransmit or Integrador) with its
// retries, the reply and the end-of-call step.

#include "base/gerador.h"
#include "fiscal/model/xml_writer.h"
#include "fiscal/services/dfe.h"

#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vekt::fiscal::services {
/// Shows a log message to the user when WebServices.Visualizar is on: the
/// application fills it (its dialog); empty, nothing is shown.
using TDFeExibirMensagem = std::function<void(const std::string &Mensagem)>;
/// The process-wide hook, empty at start.
TDFeExibirMensagem &ExibirMensagemWebService();

/// Base of every web-service client. Executar runs the call; a subclass
/// gives the address, the service and action, the request and reads the
/// reply. Failures are reported through the owner (log "ERRO: " + message,
/// raised unless the log handler marks them handled).
class TDFeWebService {
public:
  explicit TDFeWebService(TVektDFe &AOwner);
  virtual ~TDFeWebService() = default;
  TDFeWebService(const TDFeWebService &) = delete;
  TDFeWebService &operator=(const TDFeWebService &) = delete;

  /// The class name that messages carry.
  virtual std::string ClassName() const { return "TDFeWebService"; }

  virtual void FazerLog(const std::string &AMsg, bool Exibir);
  virtual void GerarException(const std::string &AMsg, const std::exception *E = nullptr);
  /// Clear, the address, the service and the action; "*" as action sends none.
  virtual void InicializarServico();
  virtual void DefinirServicoEAction();
  virtual void DefinirURL();
  virtual void DefinirDadosMsg();
  /// The Integrador's parameters: versaoDados and cUF.
  virtual void DefinirDadosIntegrador();
  virtual void DefinirEnvelopeSoap();
  virtual void SalvarEnvio();
  /// Transmits EnvelopeSoap into RetornoWS: through the owner's OnTransmit,
  /// else the linked Integrador, else the facade; OnTransmitError may ask
  /// for the same envelope again, or end the call without reply.
  /// \throws model::EVektDFeException ("Data de Validade do Certificado já
  /// expirou: " + date, the transport's report), EVektDFeExceptionTimeOut
  /// "Connection Time Out" for a socket time-out (10060).
  virtual void EnviarDados();
  virtual bool TratarResposta();
  virtual void SalvarResposta();
  virtual void FinalizarServico() {}
  /// \throws model::EVektDFeException "Erro ao obter resposta do webservice."
  /// (+ CRLF + the start of RetornoWS when there is one) when RetWS is empty.
  virtual void VerificarSemResposta();
  virtual std::string GetUrlWsd();
  /// Signs \p xml into DadosMsg; a failure is reported with \p MsgErro in front.
  virtual void AssinarXML(const std::string &AXML, const std::string &docElement,
                          const std::string &SignatureNode, const std::string &SelectionNamespaces,
                          const std::string &IdSignature, const std::string &MsgErro,
                          const std::string &infElement);
  virtual std::string GerarMsgLog() { return ""; }
  virtual std::string GerarMsgErro(const std::exception &) { return ""; }
  virtual std::string GerarCabecalhoSoap();
  virtual std::string GerarVersaoDadosSoap();
  virtual std::string GerarUFSoap();
  /// The time as "yyyymmddhhnnss".
  virtual std::string GerarPrefixoArquivo();
  /// Empties DadosMsg, RetornoWS, RetWS and Msg, and the Integrador's parameters.
  virtual void Clear();
  /// One whole call: the result of TratarResposta; false after an
  /// unexpected error that the log handler marked handled. What building the
  /// request or AntesDeTransmitir raises goes to the caller as it is.
  virtual bool Executar();

  bool UsaIntegrador() const { return dfeOwner_.Integrador() != nullptr; }
  /// The owner's writer settings into \p Opcoes; also makes the web
  /// services' time zone the process-wide one.
  void AjustarOpcoes(base::TGeradorOpcoes &Opcoes);
  void AjustarOpcoesWriter(model::TVektXmlWriterOptions &Opcoes);

  std::string PrefixoSoap = "soap12";
  std::string NamespacesEnvelope;
  std::string ElementoCabecalho = "nfeCabecMsg";
  std::string ElementoDados = "nfeDadosMsg";
  std::string DadosMsg;
  std::string EnvelopeSoap;
  std::string RetornoWS;
  std::string RetWS;
  std::string Msg;
  std::string URL;
  std::string VersaoServico;
  std::string ArqEnv;
  std::string ArqResp;
  std::string Servico;
  std::string SoapAction;
  std::string MimeType;
  std::string CabecalhoAutorizacao;
  bool ValidarCodigoHTTP = true;
  /// Run by Executar once the request is built, signed, validated and saved,
  /// just before it is transmitted: what it raises ends the call with
  /// nothing sent. Empty, nothing runs.
  std::function<void()> AntesDeTransmitir;

protected:
  /// How every reply is opened: RetWS := the content of the first of
  /// \p Elementos that RetornoWS holds with some text (any namespace prefix
  /// and case, or neither with \p Exato), then VerificarSemResposta.
  void ExtrairRetWS(const std::vector<std::string> &Elementos, bool Exato = false);
  /// ExtrairRetWS, then \p leitor, a fresh reader, reads RetWS whole.
  /// \throws model::EVektDFeException (RespostaIlegivel) when it cannot:
  /// what it took in before the failure is not to be trusted, so a reader
  /// the service keeps is read through the overload below.
  template <class Leitor>
  Leitor &LerRetWS(Leitor &leitor, const std::vector<std::string> &Elementos) {
    ExtrairRetWS(Elementos);
    leitor.XmlRetorno = RetWS;
    if (!leitor.LerXml())
      RespostaIlegivel(leitor.MsgErro);
    return leitor;
  }
  /// LerRetWS into a new reader that takes the place of \p guardado once it
  /// has read the reply whole: after a failure the last reply stays kept.
  template <class Leitor>
  Leitor &LerRetWS(std::unique_ptr<Leitor> &guardado, const std::vector<std::string> &Elementos) {
    auto lido = std::make_unique<Leitor>();
    LerRetWS(*lido, Elementos);
    guardado = std::move(lido);
    return *guardado;
  }
  /// \throws model::EVektDFeException "Resposta do webservice ilegível."
  /// followed by CRLF and the start of RetWS (kMaxRespostaEmMensagem); with
  /// a \p motivo (the reader's MsgErro), ":", a blank and it in place of the
  /// full stop.
  [[noreturn]] void RespostaIlegivel(const std::string &motivo = "") const;

  TVektDFe &dfeOwner_;
  TConfiguracoes &configuracoes_;
  /// The HTTP status of the last exchange, whoever answered it.
  int httpResultCode_ = 0;
};
} // namespace vekt::fiscal::services
