#pragma once
// The send of a batch of invoices for authorisation (enviNFe), the queries of
// its receipt (consReciNFe) and the attachment of each protocol to its
// invoice, with the nfeProc document it makes.

#include "fiscal/messages/consultation.h"
#include "fiscal/messages/protocol.h"
#include "fiscal/services/nfe_web_service.h"

#include <memory>
#include <string>

namespace vekt::fiscal::services {
/// Sends the invoices of a container as one batch. An NFC-e batch holds one
/// invoice and is always synchronous.
class TNFeRecepcao : public TNFeWebService {
public:
  TNFeRecepcao(TVektNFe &AOwner, TNotasFiscais &ANotasFiscais);
  std::string ClassName() const override { return "TNFeRecepcao"; }

  /// Also makes new reply readers.
  void Clear() override;
  /// Refuses too many invoices (through GerarException); the batch's layout
  /// version comes from its first invoice.
  void InicializarServico() override;
  /// \throws EVektNFeException when the first invoice's environment is not
  /// the configured one.
  void DefinirURL() override;
  void DefinirServicoEAction() override;
  void DefinirDadosIntegrador() override;
  /// The enviNFe batch (Base64 of its gzip when Zipado); more than 512000
  /// characters are reported through GerarException.
  void DefinirDadosMsg() override;
  /// Asynchronous: true for a receipt (103). Synchronous: true when the
  /// batch was processed (104) and its invoice authorised, the protocol
  /// then attached to the invoice. \throws EVektNFeException, nothing of the
  /// reply taken then, for a protocol about no invoice of the batch
  /// ("Protocolo de outra chave: " + its key), one whose digest differs
  /// (Geral.ValidarDigest: "DigestValue do documento <key> não confere.") and
  /// an authorisation without protocol (ConferirProtocoloDaAutorizacao).
  bool TratarResposta() override;
  std::string GerarMsgLog() override;
  /// The batch id; a synchronous send names its reply after the receipt when
  /// there is one ("pro-rec"), else after the batch ("pro-lot").
  std::string GerarPrefixoArquivo() override;

  std::string Lote() const { return runtime::Trim(lote_); }
  void SetLote(const std::string &value) { lote_ = value; }
  std::string Recibo() const { return runtime::Trim(recibo_); }
  const messages::TretEnvDFe &Retorno() const { return *nfeRetorno_; }

  std::string versao;
  model::TVektTipoAmbiente tpAmb{};
  std::string verAplic;
  int cStat = 0;
  int cUF = 0;
  std::string xMotivo;
  runtime::TDateTime dhRecbto;
  int TMed = 0;
  std::string Protocolo;
  bool Sincrono = false;
  bool Zipado = false;

private:
  // Whether the reply is read as the protocol itself.
  bool LeituraSincrona() const;

  std::string lote_, recibo_;
  TNotasFiscais &notasFiscais_;
  model::TVersaoDF versaoDF_ = model::TVersaoDF::ve400;
  std::unique_ptr<messages::TRetConsSitNFe> nfeRetornoSincrono_;
  std::unique_ptr<messages::TretEnvDFe> nfeRetorno_;
};

/// What the receipt query of the polling and the single query share: the
/// address of the batch's invoices, the consReciNFe request and the reading
/// of its reply.
class TNFeConsultaRecibo : public TNFeWebService {
public:
  TNFeConsultaRecibo(TVektNFe &AOwner, TNotasFiscais &ANotasFiscais);

  void Clear() override;
  void InicializarServico() override;
  void DefinirURL() override;
  void DefinirServicoEAction() override;
  void DefinirDadosIntegrador() override;
  void DefinirDadosMsg() override;
  /// Reads the reply into the fields; true when its status is \p
  /// StatusVerdadeiro (set by the subclass).
  bool TratarResposta() override;

  std::string Recibo() const { return runtime::Trim(recibo_); }
  void SetRecibo(const std::string &value) { recibo_ = value; }
  /// The reply of the last query.
  const messages::TRetConsReciDFe &Retorno() const { return *retConsReciDFe_; }

  std::string versao;
  model::TVektTipoAmbiente tpAmb{};
  std::string verAplic;
  int cStat = 0;
  int cUF = 0;
  std::string xMotivo;
  int cMsg = 0;
  std::string xMsg;

protected:
  /// The first seven lines of the log message; \p completa adds cMsg and xMsg.
  std::string MensagemDoLog(bool completa) const;

  TNotasFiscais &notasFiscais_;
  std::unique_ptr<messages::TRetConsReciDFe> retConsReciDFe_;
  int StatusVerdadeiro = 104;

private:
  std::string recibo_;
  model::TVersaoDF versaoDF_ = model::TVersaoDF::ve400;
};

/// Polls a receipt until its batch is processed, then attaches each
/// protocol to its invoice.
class TNFeRetRecepcao : public TNFeConsultaRecibo {
public:
  TNFeRetRecepcao(TVektNFe &AOwner, TNotasFiscais &ANotasFiscais);
  std::string ClassName() const override { return "TNFeRetRecepcao"; }

  /// Waits WebServices.AguardarConsultaRet, then queries while the batch is
  /// in processing (105): at most Tentativas + 1 queries, a pause of at least
  /// one second between two. True when the batch was processed (104) and at
  /// least one invoice authorised. Every pause is the process clock's Sleep.
  bool Executar() override;
  /// Also empties the protocol records that the previous reply attached.
  void Clear() override;
  /// The component's status stays while the polling goes on.
  void FinalizarServico() override;
  std::string GerarMsgLog() override;
  std::string GerarPrefixoArquivo() override { return Recibo(); }
  /// Attaches the protocols of a processed batch; Msg lists the invoices
  /// that were not authorised ("Nota(s) não confirmadas:"). \throws
  /// EVektNFeException as TNFeRecepcao::TratarResposta for a protocol about
  /// another document, before any is attached.
  bool TratarRespostaFinal();

  std::string Protocolo;
  std::string ChaveNFe;
};

/// One receipt query, without polling and without touching the invoices.
class TNFeRecibo : public TNFeConsultaRecibo {
public:
  TNFeRecibo(TVektNFe &AOwner, TNotasFiscais &ANotasFiscais);
  std::string ClassName() const override { return "TNFeRecibo"; }

  void Clear() override;
  std::string GerarMsgLog() override { return MensagemDoLog(false); }
  std::string GerarPrefixoArquivo() override { return TDFeWebService::GerarPrefixoArquivo(); }
};
} // namespace vekt::fiscal::services
