#pragma once

#include "base/component.h"
#include "fiscal/services/configuracoes.h"
#include "fiscal/services/dfe_ssl.h"
#include "fiscal/services/integrador.h"
#include "platform/runtime/ini_file.h"
#include "platform/runtime/string_list.h"

#include <exception>
#include <functional>
#include <memory>
#include <string>

namespace vekt::net {
class TVektMail;
}

namespace vekt::fiscal::services {
/// Answers a web-service call in place of the transport: \p Resposta and the
/// two codes are what the transport would have given.
using TVektDFeOnTransmit =
    std::function<void(const std::string &Dados, const std::string &URL,
                       const std::string &SoapAction, const std::string &MimeType,
                       std::string &Resposta, int &HTTPResultCode, int &InternalErrorCode)>;
/// A failed exchange: \p Retentar sends the same request again, \p Tratado
/// ends the call without raising.
using TVektDFeOnTransmitError = std::function<void(
    int HttpError, int InternalError, const std::string &URL, const std::string &DadosEnviados,
    const std::string &SoapAction, bool &Retentar, bool &Tratado)>;
/// The envelope sent and the HTTP status of its exchange.
using TVektDFeOnTransmitted = std::function<void(const std::string &XML, int HTTPResultCode)>;
/// A change of the component's activity.
using TNotifyEvent = std::function<void(runtime::TComponent &Sender)>;

/// Base of the fiscal-document components: owns the configuration tree
/// ("Configuracoes"), the security facade seeded from it and the in-memory
/// service-address INI; finds schema files, saves documents, reports log
/// lines and errors through its events and resolves service addresses.
class TVektDFe : public base::TVektComponent {
public:
  /// A component with a plain TConfiguracoes.
  explicit TVektDFe(runtime::TComponent *owner = nullptr);
  ~TVektDFe() override;

  TConfiguracoes &Configuracoes() const { return *configuracoes_; }
  TDFeSSL &SSL() const { return *ssl_; }

  /// The linked Integrador (not owned): when set, the web services send
  /// through it. It unlinks itself when destroyed.
  TVektIntegrador *Integrador() const { return integrador_; }
  void SetIntegrador(TVektIntegrador *value);
  /// The linked mail component (not owned), forgotten when it goes.
  net::TVektMail *MAIL() const { return mail_; }
  void SetMAIL(net::TVektMail *value);

  /// Sends through MAIL: to \p sPara, with \p sAssunto, \p sMensagem as the
  /// HTML body and its text without tags as the plain body, \p StreamNFe
  /// attached as \p NomeArq, the files of \p Anexos, and the addresses of
  /// \p sCC, \p sBCC and \p sReplyTo. \throws model::EVektDFeException
  /// "Componente VektMail não associado", or the mail component's error.
  virtual void EnviarEmail(const std::string &sPara, const std::string &sAssunto,
                           const runtime::TStringList *sMensagem = nullptr,
                           const runtime::TStringList *sCC = nullptr,
                           const runtime::TStringList *Anexos = nullptr,
                           runtime::TStream *StreamNFe = nullptr, const std::string &NomeArq = "",
                           const runtime::TStringList *sReplyTo = nullptr,
                           const runtime::TStringList *sBCC = nullptr);

  TVektDFeOnTransmit OnTransmit;
  TVektDFeOnTransmitError OnTransmitError;
  TVektDFeOnTransmitted OnTransmitted;
  TNotifyEvent OnStatusChange;
  TVektGravarLog OnGerarLog;
  /// Kept by the facade, which calls it before signing.
  const TDFeSSLAntesDeAssinar &OnAntesDeAssinar() const { return ssl_->AntesDeAssinar; }
  void SetOnAntesDeAssinar(TDFeSSLAntesDeAssinar value) { ssl_->AntesDeAssinar = std::move(value); }

  /// The schema name of a service; empty in the base.
  virtual std::string GetNomeSchema(const std::string &NomeServico) const;
  /// The model name of the service-address sections and folders ("NFe");
  /// empty in the base.
  virtual std::string GetNomeModeloDFe() const { return ""; }
  /// The namespace of the component's documents; empty in the base.
  virtual std::string GetNameSpaceURI() const { return ""; }

  /// The text between the first "_v" and ".xsd" ("4.00" of "nfe_v4.00.xsd");
  /// empty without "_v".
  virtual std::string ExtrairVersaoSchema(const std::string &NomeArquivo) const;
  /// "4.00": two decimals and a point; empty for 0 and below.
  virtual std::string FormatarVersao(double Versao) const;
  /// The number of the text, with a point or a comma; 0 when it is none.
  virtual double StrToVersao(const std::string &Texto) const;
  /// The XSD file of \p NomeSchema in Arquivos.PathSchemas: the file of
  /// exactly \p Versao (name compared without case), else the newest one not
  /// above it whose name starts with \p NomeSchema + "_v" exactly. \p Versao
  /// becomes the version found (0 for none) and \p Arquivo the folder + the
  /// file's name as listed (empty for none). The folder's list is read once
  /// per folder. Nothing happens for an empty \p NomeSchema.
  /// \throws model::EVektDFeException "Nenhum arquivo de Schema encontrado na
  /// pasta: " + CRLF + folder.
  virtual void LocalizarArquivoSchema(const std::string &NomeSchema, double &Versao,
                                      std::string &Arquivo);

  /// Writes \p ConteudoXML, "<-><->" markers removed, as UTF-8 with a
  /// declaration (a text that is not UTF-8 is converted) to the folder of
  /// \p NomeArquivo, else \p aPath, else Arquivos.PathSalvar, creating it. The
  /// file is replaced whole. A failure goes through the log; handled, the
  /// result is false. \throws model::EVektDFeException ("Nome de arquivo não
  /// informado" for a name without file part).
  bool Gravar(const std::string &NomeArquivo, const std::string &ConteudoXML,
              bool ConteudoEhUTF8 = false, const std::string &aPath = "");
  /// Gives \p ALogLine to OnGerarLog; \p Tratado is what the handler says.
  void GerarLog(const std::string &ALogLine, bool &Tratado);
  /// Logs "ERRO: " + the message (\p AMsg, CRLF, \p E's message) and raises
  /// it as EVektDFeException unless the handler marks it handled.
  void GerarException(const std::string &AMsg, const std::exception *E = nullptr);

  /// Copies WebServices.Params (loaded first when empty) into the in-memory
  /// INI; with \p AApenasSeNaoLido, only the first time.
  virtual void LerParamsIni(bool AApenasSeNaoLido = false);
  /// The value of the key \p NomeServico + "_" + version of \p Secao with the
  /// highest version not above \p Versao, or of the bare key \p NomeServico;
  /// \p Versao becomes the version found (0 for the bare key). A missing
  /// section leaves \p Versao and gives an empty \p Valor.
  void LerChaveServico(const std::string &Secao, const std::string &NomeServico, double &Versao,
                       std::string &Valor);
  /// The URL, namespace and SOAP action of a service for a model, state (or
  /// authority) and environment, following "Usar" redirections; \p Versao
  /// becomes the version found, lowered to the newest schema file present.
  /// \throws model::EVektDFeException for an empty model or state, a
  /// circular redirection, a missing section, no URL and no "Usar".
  void LerServicoDeParams(const std::string &ModeloDFe, const std::string &UF,
                          model::TVektTipoAmbiente Ambiente, const std::string &NomeServico,
                          double &Versao, std::string &URL, std::string &Servico,
                          std::string &SoapAction);
  virtual std::string LerURLDeParams(const std::string &ModeloDFe, const std::string &UF,
                                     model::TVektTipoAmbiente Ambiente,
                                     const std::string &NomeServico, double Versao);
  virtual double LerVersaoDeParams(const std::string &ModeloDFe, const std::string &UF,
                                   model::TVektTipoAmbiente Ambiente,
                                   const std::string &NomeServico, double Versao);

protected:
  void Notification(runtime::TComponent *component, runtime::TOperation operation) override;
  /// A derived component hands its configuration factory to this constructor:
  /// a virtual call from here would never reach it. The facade is seeded
  /// with the base's GetNameSpaceURI; a derived component sets its own.
  using TCreateConfiguracoes = std::function<std::unique_ptr<TConfiguracoes>(TVektDFe &)>;
  TVektDFe(runtime::TComponent *owner, const TCreateConfiguracoes &createConfiguracoes);

private:
  TVektIntegrador *integrador_ = nullptr;
  net::TVektMail *mail_ = nullptr;
  // The facade first: it outlives the configuration that forwards to it.
  std::unique_ptr<TDFeSSL> ssl_;
  runtime::TStringList listaDeArquivosSchema_;
  std::string pathDosSchemas_; // the folder the list was read from
  std::unique_ptr<TConfiguracoes> configuracoes_;
  runtime::TMemIniFile iniParams_;
  bool iniParamsCarregado_ = false;
  const std::string separadorVersao_ = "_v";
};
} // namespace vekt::fiscal::services
