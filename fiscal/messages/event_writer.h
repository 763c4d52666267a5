#pragma once

// The event batch writer: the envEvento document of a list of events.

#include "fiscal/messages/event.h"
#include "fiscal/model/xml_writer.h"

#include <cstdint>
#include <memory>
#include <string>

namespace vekt::fiscal::messages {
using TVektXmlNodePtr = std::unique_ptr<model::TVektXmlNode>;

/// Writes an envEvento batch: idLote, then one evento per event with its
/// infEvento, the detEvento of its type and its Signature when the event's
/// signature names a reference. Nothing raises for content: every size,
/// presence, count or check-digit problem is a line of ListaDeAlertas and
/// the document is still complete.
class TEventoNFe : public model::TVektXmlWriter {
public:
  TEventoNFe();

  int64_t idLote = 0;
  TInfEventoCollection Evento;
  /// The event layout version, written into envEvento, every evento, every
  /// verEvento and every detEvento.
  std::string versao;

  /// Clears the alerts and the document, rebuilds both from the events and
  /// keeps the document as one line (Xml). Writes each event's computed Id
  /// back into it. Always true: the caller judges ListaDeAlertas.
  /// \throws model::EVektXmlException when the XML library itself fails.
  bool GerarXml() override;

  model::TVektXmlWriterOptions &GetOpcoes() { return Opcoes(); }
  /// The last generated batch, Windows-1252, without declaration and
  /// without any CR or LF.
  const std::string &Xml() const { return xml_; }

private:
  TVektXmlNodePtr GerarEvento(TInfEventoCollectionItem &item);
  TVektXmlNodePtr GerarInfEvento(TInfEvento &evento);
  TVektXmlNodePtr GerarAutor(const TInfEvento &evento);
  TVektXmlNodePtr GerarDetEvento(const TInfEvento &evento);
  void GerarDetalheNFe(model::TVektXmlNode &det, const TInfEvento &evento);
  void GerarDetalheEntrega(model::TVektXmlNode &det, const TInfEvento &evento);
  void GerarDetalheFornecedor(model::TVektXmlNode &det, const TInfEvento &evento);
  void GerarDetalheAdquirente(model::TVektXmlNode &det, const TInfEvento &evento);
  /// One typed element appended to \p det (see AddNode).
  void AddCampo(model::TVektXmlNode &det, uint8_t tipoCampo, const char *id, const char *tag,
                int16_t min, int16_t max, int16_t ocorrencia, const runtime::Variant &valor,
                const std::string &dsc = "");
  /// cOrgaoAutor, tpAutor and verAplic with the three IDs given.
  void GerarBlocoAutor(model::TVektXmlNode &det, const TDetEvento &d, const char *idOrgao,
                       const char *idTpAutor, const char *idVerAplic);
  void GerarEPEC(model::TVektXmlNode &det, const TInfEvento &evento);
  /// CNPJ, CPF or idEstrangeiro of an EPEC recipient.
  void GerarIdentificacaoDest(model::TVektXmlNode &dest, const TDestinatario &d);
  void GerarItemPedido(model::TVektXmlNode &det, const TDetEvento &d);
  void GerarAutXML(model::TVektXmlNode &det, const TDetEvento &d);
  void GerarDetPag(model::TVektXmlNode &det, const TDetEvento &d);
  void GerarCredPres(model::TVektXmlNode &det, const TDetEvento &d);

  std::string xml_;
};
} // namespace vekt::fiscal::messages
