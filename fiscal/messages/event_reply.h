#pragma once

#include "fiscal/messages/event.h"
#include "fiscal/messages/xml_element.h"
#include "fiscal/model/signature.h"
#include "fiscal/model/xml_document.h"

#include <cstdint>
#include <string>

namespace vekt::fiscal::messages {
/// The reply to one event, owned by a reply list item.
struct TRetInfEventoCollectionItem {
  TRetInfEvento RetInfEvento;
};
struct TRetInfEventoCollection : ModelList<TRetInfEventoCollectionItem> {};

/// Reads the documents of the event road back into the event model: a batch
/// reply (retEnvEvento), a processed event (procEventoNFe), a batch as sent
/// (envEvento), one evento, and the NFeDFe wrapper. Lists are appended to,
/// never cleared, so reading a second document adds to them.
class TRetEventoNFe {
public:
  int64_t idLote = 0;
  std::string versao;
  model::TVektTipoAmbiente tpAmb{};
  std::string verAplic;
  int cStat = 0;
  int cOrgao = 0;
  std::string xMotivo;
  TRetInfEventoCollection retEvento;
  TInfEvento InfEvento;
  model::TSignature Signature;
  std::string XmlEvento; // the processed event a consultation reply held
  std::string XmlRetorno;    // the text to read (UTF-8), set by the caller
  std::string MsgErro;       // why the last read stopped on a code or number, else empty

  /// Never raises: false for an empty or malformed text, a missing level of
  /// NFeDFe, a strict code that does not convert or an authority's code or
  /// number that is not a whole number; what was read before stays.
  bool LerXml();

private:
  void LerInfEvento(XmlElement infEvento);
  void LerRetEnvEvento(XmlElement retEnvEvento);
  void LerRetInfEvento(XmlElement infEvento);
  void LerDetalhe(XmlElement detEvento);
  void LerCamposDetalhe(XmlElement detEvento);
  void LerGruposDetalhe(XmlElement detEvento);
  void LerCamposReforma(XmlElement detEvento);
  void LerGruposFornecedor(XmlElement detEvento);
  void LerGruposAdquirente(XmlElement detEvento);

  model::TVektXmlDocument document_;
};
} // namespace vekt::fiscal::messages
