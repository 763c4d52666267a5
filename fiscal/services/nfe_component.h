#pragma once

#include "fiscal/messages/event_writer.h"
#include "fiscal/messages/voiding.h"
#include "fiscal/model/enums.h"
#include "fiscal/services/configuracoes_nfe.h"
#include "fiscal/services/dfe.h"
#include "fiscal/services/nfe_exception.h"
#include "fiscal/services/notas_fiscais.h"

#include <cstdint>
#include <memory>
#include <string>

namespace vekt::fiscal::services {
class TVektDFeDANFeReport;
class TWebServices;

/// What the component is doing; the web services set their own value while
/// they run.
enum class TStatusNFe : std::uint8_t {
  stIdle,
  stStatusServico,
  stRecepcao,
  stRetRecepcao,
  stConsulta,
  stCancelamento,
  stInutilizacao,
  stRecibo,
  stCadastro,
  stEmail,
  stCCe,
  stEvento,
  stConsNFeDest,
  stDownloadNFe,
  stAdmCSC,
  stDistDFe,
  stEnvioWebService
};

/// A correction letter's events.
struct TCartaCorrecao {
  messages::TEventoNFe Evento;
};

/// The NF-e / NFC-e component: holds the invoices, signs, validates and
/// sends them, and answers the web services' questions about layouts,
/// addresses and schema files.
class TVektNFe : public TVektDFe {
public:
  explicit TVektNFe(runtime::TComponent *owner = nullptr);
  ~TVektNFe() override;

  TConfiguracoesNFe &Configuracoes() const {
    return static_cast<TConfiguracoesNFe &>(TVektDFe::Configuracoes());
  }
  TNotasFiscais &NotasFiscais() const { return *notasFiscais_; }
  TCartaCorrecao &CartaCorrecao() const { return *cartaCorrecao_; }
  /// The event batch EnviarEvento sends; kept until the caller clears it.
  messages::TEventoNFe &EventoNFe() const { return *eventoNFe_; }
  /// The voiding request, kept for the caller.
  messages::TinutNFe &InutNFe() const { return *inutNFe_; }
  /// The web-service objects, one per service.
  TWebServices &WebServices() const { return *webServices_; }

  /// The linked DANFE report, or null; not owned.
  TVektDFeDANFeReport *DANFE() const { return danfe_; }
  /// Links \p value both ways, unlinking the previous report.
  void SetDANFE(TVektDFeDANFeReport *value);

  TStatusNFe Status() const { return status_; }
  /// Stores a changed value and calls OnStatusChange.
  void SetStatus(TStatusNFe AStatus);

  /// TVektDFe::EnviarEmail with the status stEmail, back to stIdle also
  /// when it fails.
  void EnviarEmail(const std::string &sPara, const std::string &sAssunto,
                   const runtime::TStringList *sMensagem = nullptr,
                   const runtime::TStringList *sCC = nullptr,
                   const runtime::TStringList *Anexos = nullptr,
                   runtime::TStream *StreamNFe = nullptr, const std::string &NomeArq = "",
                   const runtime::TStringList *sReplyTo = nullptr,
                   const runtime::TStringList *sBCC = nullptr) override;

  /// EnviarLote with the batch number as text.
  bool Enviar(int64_t ALote, bool AImprimir = true, bool ASincrono = false, bool AZipado = false);
  /// Sends the loaded invoices: refuses an empty batch and one of more than
  /// 50 through GerarException (a handled error goes on), signs and
  /// validates every invoice (a validation failure raises EVektNFeException
  /// whatever the log handler says), sends them (TWebServices::Envia) and
  /// with \p AImprimir prints the confirmed invoices through a linked DANFE.
  bool EnviarLote(const std::string &ALote, bool AImprimir = true, bool ASincrono = false,
                  bool AZipado = false);

  /// Consults the protocol of key \p AChave (the loaded invoices are
  /// dropped first), else of every loaded invoice, which takes what the
  /// authority answers; \p AExtrairEventos saves the events found. No key
  /// and no invoice is reported through GerarException. True: the outcome is
  /// read from WebServices().Consulta() and the invoices. \throws
  /// EVektNFeException for an invalid key, before anything is sent.
  bool Consultar(const std::string &AChave = "", bool AExtrairEventos = false);
  /// Sends EventoNFe as batch \p AIdLote: refuses an empty batch and one of
  /// more than 20 through GerarException; completes each event (sequence 0
  /// made 1, the configured environment, and from the loaded invoice of its
  /// key the author, the key and a cancellation's protocol, asked of the
  /// authority when the invoice lacks it). A failed send or consultation is
  /// reported with the service's message.
  bool EnviarEvento(int64_t AIdLote);

  using TVektDFe::LerServicoDeParams;
  /// The address, namespace and SOAP action of \p ALayout for the configured
  /// model, state ("SVC-AN"/"SVC-RS" in those contingencies) and
  /// environment; \p AVersao becomes the version found.
  void LerServicoDeParams(model::TLayoutNFe ALayout, double &AVersao, std::string &AURL,
                          std::string &AServico, std::string &ASoapAction);
  /// The authority that answers for state \p AUF: "SVC-AN" or "SVC-RS" in
  /// those contingencies, else the state itself.
  std::string Autorizador(const std::string &AUF) const;
  /// The version of \p ALayout in the service-address INI for the configured
  /// state, "4.00".
  std::string LerVersaoServico(model::TLayoutNFe ALayout);
  /// Whether the layout of the authorisation services applies: from 3.10,
  /// except an NFC-e of 3.10 in state 13.
  static bool UsaLayoutAutorizacao(model::TVersaoDF AVersao, model::TModeloDF AModelo,
                                   int AUFCodigo);
  /// The XSD file of \p ALayout's documents (see LocalizarArquivoSchema).
  std::string GetArquivoSchemaServico(model::TLayoutNFe ALayout, double AVersao);
  /// The XSD file of an event-detail schema: the schema folder, "e" and the
  /// event code ("NFe" too for schEnvEPEC), "_v", the version; empty for 0.
  std::string GerarNomeArqSchema(model::TSchemaNFe ASchema, double AVersao);

  /// The schema name of a service ("Nfe", "envEvento"); empty for none.
  std::string GetNomeSchema(const std::string &AServico) const override;
  /// "NFCe" for moNFCe, else "NFe".
  std::string GetNomeModeloDFe() const override;
  std::string GetNameSpaceURI() const override;

  /// The QR-code version in force: the configured one for layout 4.00
  /// (veqr000 taken as veqr100), veqr000 for older layouts.
  static model::TVersaoQrCode GetVersaoQRCode(model::TVersaoQrCode AVersaoQrCode,
                                              model::TVersaoDF AVersaoDF);
  /// The NFC-e QR-code text of \p NFe for the version in force of its
  /// layout (1 for version 0). An empty CSC gives a code made with a
  /// substitute token, and a log line saying so; a missing address gives
  /// the parameters alone. \throws model::EVektDFeException from the
  /// facade when version 3 signs an offline invoice without a certificate.
  std::string GetURLQRCode(const model::TNFe &NFe);
  std::string GetURLQRCodeV1(const model::TNFe &NFe);
  std::string GetURLQRCodeV2(const model::TNFe &NFe);
  std::string GetURLQRCodeV3(const model::TNFe &NFe);
  /// The consumer's consultation address ("URL-ConsultaNFCe") of a state,
  /// environment and layout; empty when the INI has none.
  std::string GetURLConsultaNFCe(int AUFCodigo, model::TVektTipoAmbiente AAmbiente, double AVersao);

  /// Authorised: 100 and 150.
  static bool CstatConfirmada(int AValue);
  static bool CstatProcessado(int AValue);
  /// Cancelled: 101, 135, 151 and 155.
  static bool CstatCancelada(int AValue);

protected:
  void Notification(runtime::TComponent *component, runtime::TOperation operation) override;

private:
  // The NFC-e address \p chave of \p versao; empty when there is none.
  std::string URLNFCe(int cUF, model::TVektTipoAmbiente ambiente, const std::string &chave,
                      double versao);
  // The CSC, or the substitute token of an invoice without one.
  std::string TokenCSC(const std::string &chave);

  std::unique_ptr<TNotasFiscais> notasFiscais_;
  std::unique_ptr<TCartaCorrecao> cartaCorrecao_;
  std::unique_ptr<messages::TEventoNFe> eventoNFe_;
  std::unique_ptr<messages::TinutNFe> inutNFe_;
  std::unique_ptr<TWebServices> webServices_;
  TVektDFeDANFeReport *danfe_ = nullptr; // not owned
  TStatusNFe status_ = TStatusNFe::stIdle;
};
} // namespace vekt::fiscal::services
