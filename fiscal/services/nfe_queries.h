#pragma once
// The services that ask about or void numbers rather than send invoices: the
// consultation of an invoice's protocol and events (consSitNFe), the voiding
// of a number range (inutNFe) and the taxpayer register (ConsCad).

#include "fiscal/messages/consultation.h"
#include "fiscal/messages/status_register.h"
#include "fiscal/model/proc_nfe.h"
#include "fiscal/services/nfe_web_service.h"

#include <memory>
#include <string>

namespace vekt::fiscal::messages {
class TRetInutNFe;
} // namespace vekt::fiscal::messages

namespace vekt::fiscal::services {
/// The consultation of one access key. With loaded invoices, the invoice of
/// the key takes the protocol (and the nfeProc) the authority gives; the
/// events found can be saved.
class TNFeConsulta : public TNFeWebService {
public:
  TNFeConsulta(TVektNFe &AOwner, TNotasFiscais &ANotasFiscais);
  std::string ClassName() const override { return "TNFeConsulta"; }

  /// Also makes new protocol, cancellation and event records.
  void Clear() override;
  /// The digits of \p AValue. \throws EVektNFeException "Chave "<value>"
  /// inválida." when they are no valid access key.
  void SetNFeChave(const std::string &AValue);
  const std::string &NFeChave() const { return nfeChave_; }

  /// The authority of the key's state (or of the contingency), the model of
  /// the key, the environment of the first loaded invoice.
  void DefinirURL() override;
  void DefinirServicoEAction() override;
  void DefinirDadosIntegrador() override;
  void DefinirDadosMsg() override;
  std::string GerarUFSoap() override;
  /// True for an authorised (100, 150) or cancelled (101, 135, 151, 155)
  /// invoice. \throws EVektNFeException as ConferirResposta, nothing of the
  /// reply taken then.
  bool TratarResposta() override;
  std::string GerarMsgLog() override;
  std::string GerarPrefixoArquivo() override { return nfeChave_; }

  bool ExtrairEventos = false;
  std::string Protocolo;
  runtime::TDateTime DhRecbto;
  std::string xMotivo;
  std::string versao;
  model::TVektTipoAmbiente tpAmb{};
  std::string verAplic;
  int cStat = 0;
  int cUF = 0;
  /// The invoice and its events as one document (NFeDFe); empty without events.
  std::string XMLDFe;
  /// The events of the reply as lines for people; empty without events.
  std::string ResumoEventos;

  /// The protocol of the last reply.
  model::TProcNFe &procNFe() { return *procNFe_; }
  messages::TRetCancNFe &retCancNFe() { return *retCancNFe_; }
  messages::TRetEventoNFeCollection &procEventoNFe() { return *procEventoNFe_; }
  const messages::TRetEventoNFeCollection &procEventoNFe() const { return *procEventoNFe_; }

private:
  /// A reply is taken only for the key asked for and its invoice.
  /// \throws EVektNFeException "Resposta da consulta sobre outra chave: " +
  /// the key, when the reply or its protocol names another; as
  /// ConferirProtocoloDaAutorizacao for an authorisation without protocol;
  /// "DigestValue do documento <key> não confere." when Geral.ValidarDigest
  /// finds the loaded invoice's digest differs from the protocol's.
  void ConferirResposta(const messages::TRetConsSitNFe &retorno) const;
  // The steps of reading a reply. The first three copy a cancellation found
  // in retCancNFe, the protocol, and the events (with their summary); the
  // first and the third answer whether they found a cancellation, whose
  // protocol, time and reason then stand for the reply's.
  bool LerCancelamento(const messages::TRetConsSitNFe &retorno);
  void LerProtocolo(const messages::TRetConsSitNFe &retorno);
  /// Takes the reply's event list over.
  bool LerEventos(messages::TRetConsSitNFe &retorno);
  /// The loaded invoice of the key takes what the reply says of it: its
  /// protocol record and document, the combined document XMLDFe when the
  /// reply has \p eventos (of version \p versaoEventos), and its files.
  void AtualizarNota(NotaFiscal &nota, const std::string &versaoRetorno, const std::string &eventos,
                     const std::string &versaoEventos);
  /// A cancelled invoice's record from the reply, its document written again
  /// (Geral.AtualizarXMLCancelado).
  void AnotarCancelamento(NotaFiscal &nota);
  /// The reply's protocol into the invoice's record, and its nfeProc document
  /// built with the protocol element \p protNFe.
  void AtualizarProtocolo(NotaFiscal &nota, const std::string &protNFe,
                          const std::string &versaoRetorno);
  /// Saves XMLDFe beside the invoice, the invoice itself and, with
  /// ExtrairEventos, the events.
  void SalvarNota(NotaFiscal &nota, const std::string &eventos, const std::string &versaoEventos);
  /// Saves each procEventoNFe of \p eventos (the reply's text from the first
  /// one on) as its own document of version \p versaoEventos.
  void SalvarEventos(const std::string &eventos, const std::string &versaoEventos);

  TNotasFiscais &notasFiscais_;
  std::string nfeChave_;
  std::unique_ptr<model::TProcNFe> procNFe_;
  std::unique_ptr<messages::TRetCancNFe> retCancNFe_;
  std::unique_ptr<messages::TRetEventoNFeCollection> procEventoNFe_;
};

/// The voiding of a range of invoice numbers; filled by TWebServices::Inutiliza.
class TNFeInutilizacao : public TNFeWebService {
public:
  explicit TNFeInutilizacao(TVektNFe &AOwner);
  std::string ClassName() const override { return "TNFeInutilizacao"; }

  void Clear() override;
  /// Trimmed; an empty or short (under 15 characters) text is reported
  /// through GerarException and, when handled, kept all the same.
  void SetJustificativa(const std::string &AValue);
  const std::string &Justificativa() const { return justificativa_; }

  /// \throws EVektNFeException "Modelo Inválido: " + Modelo for a model
  /// other than 55 and 65.
  void DefinirURL() override;
  void DefinirServicoEAction() override;
  void DefinirDadosIntegrador() override;
  /// The request in UTF-8, signed on infInut.
  void DefinirDadosMsg() override;
  /// True for 102; 102 and 563 keep (and with Arquivos.Salvar save) the
  /// processed voiding document in NomeArquivo when the reply names the
  /// range's numbers. \throws EVektNFeException, nothing of the reply taken
  /// then, as ConferirResposta.
  bool TratarResposta() override;
  std::string GerarMsgLog() override;
  /// The request's Id without its "ID" (LimparChave): an alphanumeric CNPJ's
  /// letters stay.
  std::string GerarPrefixoArquivo() override;

  std::string ID;
  std::string Protocolo;
  int Modelo = 0;
  int Serie = 0;
  std::string CNPJ;
  int Ano = 0;
  int NumeroInicial = 0;
  int NumeroFinal = 0;
  std::string versao;
  model::TVektTipoAmbiente tpAmb{};
  std::string verAplic;
  int cStat = 0;
  std::string xMotivo;
  int cUF = 0;
  runtime::TDateTime dhRecbto;
  std::string NomeArquivo;
  std::string XML_ProcInutNFe;

private:
  /// A reply is taken only about the range asked for, compared on what it
  /// names: a field it leaves out (the schema lets it leave out each) is no
  /// difference. \throws EVektNFeException "Resposta sobre outra
  /// inutilização: " and what it names ("CNPJ %s, ano %s, modelo %s, série
  /// %s, números %s a %s.", the fields it names) when one differs;
  /// "Inutilização homologada sem a faixa de números inutilizada." for a 102
  /// that does not name both numbers of its range.
  void ConferirResposta(const messages::TRetInutNFe &retorno) const;

  std::string justificativa_;
};

/// The taxpayer register of a state: set UF and one of IE, CNPJ, CPF.
class TNFeConsultaCadastro : public TNFeWebService {
public:
  explicit TNFeConsultaCadastro(TVektNFe &AOwner);
  std::string ClassName() const override { return "TNFeConsultaCadastro"; }

  /// Also a new reply reader.
  void Clear() override;
  /// Layout 4.00 in MT sends the request in the body element "consultaCadastro".
  void InicializarServico() override;
  /// Puts the body element back.
  void FinalizarServico() override;
  /// The configured state when UF is empty.
  void DefinirURL() override;
  void DefinirServicoEAction() override;
  void DefinirDadosIntegrador() override;
  /// The request; in MT at layout 4.00 wrapped in nfeDadosMsg.
  void DefinirDadosMsg() override;
  std::string GerarUFSoap() override;
  /// True for 111 (one establishment) and 112 (several).
  bool TratarResposta() override;
  std::string GerarMsgLog() override;

  std::string versao;
  std::string verAplic;
  int cStat = 0;
  std::string xMotivo;
  std::string UF;
  std::string IE;
  std::string CNPJ;
  std::string CPF;
  int cUF = 0;
  runtime::TDateTime dhCons;

  messages::TRetConsCad &RetConsCad() { return *retConsCad_; }

private:
  // At layout 4.00 in MT the request goes in another body element.
  bool ElementoMT() const;

  std::string elementoDados_; // as it was before InicializarServico
  std::unique_ptr<messages::TRetConsCad> retConsCad_;
};
} // namespace vekt::fiscal::services
