#pragma once
// The event service: a batch of events about invoices (cancellation,
// correction letter, EPEC, the recipient's manifestation and the other
// types) signed one by one, validated, sent to the authority of the first
// event's type, and each accepted event kept as a processed-event document.

#include "fiscal/messages/event_reply.h"
#include "fiscal/messages/event_writer.h"
#include "fiscal/services/nfe_web_service.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vekt::fiscal::services {
/// The address key of an event batch: the authority ("SP", "AN", "SVRS",
/// "SVC-AN"...) and the layout whose service it is.
struct TEnderecoEvento {
  std::string UF;
  model::TLayoutNFe Layout = model::TLayoutNFe::lsRecepcaoEvento;
};
/// Where a batch whose first event has code \p tpEvento on key \p chNFe
/// goes, for the configured emission type, state code and model.
TEnderecoEvento EnderecoDoEvento(const std::string &tpEvento, const std::string &chNFe,
                                 model::TVektTipoEmissao FormaEmissao, int UFCodigo,
                                 model::TModeloDF ModeloConfigurado);

/// Sends the caller's event batch (not owned) and fills each event's reply.
class TNFeEnvEvento : public TNFeWebService {
public:
  TNFeEnvEvento(TVektNFe &AOwner, messages::TEventoNFe &AEvento);
  std::string ClassName() const override { return "TNFeEnvEvento"; }

  /// Also recreates the reply reader.
  void Clear() override;
  /// The authority and layout of the first event's type.
  void DefinirURL() override;
  void DefinirServicoEAction() override;
  void DefinirDadosIntegrador() override;
  /// A working copy of the batch, each event signed on its infEvento, the
  /// batch and every detail validated. \throws EVektNFeException when
  /// either validation fails.
  void DefinirDadosMsg() override;
  /// True for 128; fills each event's reply and keeps (and with
  /// SalvarEvento saves) the processed document of 135, 136 and 155.
  /// \throws EVektNFeException "Resposta sem o evento <type>, sequência <n>,
  /// da chave <key>." when a processed batch's reply has no answer to one of
  /// its events (RespostaDoEvento); nothing of the reply is taken then.
  bool TratarResposta() override;
  std::string GerarMsgLog() override;
  std::string GerarPrefixoArquivo() override;

  int64_t idLote = 0;
  int cStat = 0;
  std::string xMotivo;
  model::TVektTipoAmbiente tpAmb{};
  std::string CNPJ; // of the first event
  std::string IE;   // of the first event's detail
  messages::TRetEventoNFe &EventoRetorno() { return *eventoRetorno_; }
  /// The answer of the last reply to the batch's event number \p posicao
  /// (from 0), as TratarResposta matched it: its processed document in XML
  /// when the event was registered, else the answer's own text. Null when
  /// there is none.
  const messages::TRetInfEvento *RespostaDoEvento(int posicao) const;

private:
  /// The answer of \p retorno to \p evento, the batch's event number
  /// \p posicao (from 0): same key, type and sequence; one that lacks the
  /// type or the sequence is matched by key, and one without a key by its
  /// place. Null when none matches.
  static messages::TRetInfEvento *RespostaDoEvento(messages::TRetEventoNFe &retorno,
                                                   const messages::TInfEvento &evento, int posicao);
  /// The signed batch against its schema, then each detail of \p lote (the
  /// writer's text) against \p schema's.
  void ValidarLote(const std::string &lote, model::TSchemaNFe schema);

  messages::TEventoNFe &evento_; // not owned
  std::unique_ptr<messages::TRetEventoNFe> eventoRetorno_;
  std::vector<std::string> eventosAssinados_; // each evento as signed, UTF-8
  double versao_ = 0;                         // VersaoServico as a number
};
} // namespace vekt::fiscal::services
