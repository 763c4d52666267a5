#pragma once

#include "base/gerador.h"
#include "fiscal/model/enums.h"
#include "platform/runtime/datetime.h"

#include <string>
#include <string_view>

namespace vekt::fiscal::model {
/// The authorisation protocol of one invoice, and the builder of its nfeProc
/// document (the signed NFe followed by its protNFe).
class TProcNFe {
public:
  base::TGerador Gerador; // receives the document and the alerts
  // Read only when both XmlNFe and XmlProtNFe are empty: the invoice file, and
  // at most one of the two reply files the protocol is taken from.
  std::string ArquivoNFe;
  std::string ArquivoRetConsReci;
  std::string ArquivoRetConsSit;
  TVektTipoAmbiente tpAmb{};
  std::string verAplic;
  std::string chNFe;
  runtime::TDateTime dhRecbto; // local time of the state
  std::string nProt;
  std::string digVal;
  int cStat = 0;
  std::string xMotivo;
  std::string versao; // put in the versao attributes, such as "4.00"
  int cMsg = 0;
  std::string xMsg;
  std::string XmlNFe;     // UTF-8
  std::string XmlProtNFe; // UTF-8

  /// Builds the nfeProc document into Gerador.ArquivoFormatoXML, which is
  /// emptied first. With XmlNFe and XmlProtNFe empty, the invoice is read from
  /// ArquivoNFe and the protocol taken from the receipt reply, the
  /// consultation reply or, with neither file named, built from the fields
  /// (their texts escaped and converted to UTF-8); from a receipt reply only
  /// the protNFe of the invoice's key that carries a protocol number is taken.
  /// XmlNFe and XmlProtNFe then receive the two pieces. A missing file, key, protocol or NFe
  /// element is an alert, and nothing is built. Answers whether Gerador.ListaDeAlertas is empty at
  /// the end. \throws runtime::EFOpenError when an existing file cannot be read.
  bool GerarXml();

private:
  void LerDosArquivos();
  std::string ProtocoloDoRecibo();
  std::string ProtocoloDaConsulta();
  std::string ProtocoloDosCampos() const;
};

/// The element \p tag with the text between the first "<tag>" and the next
/// "</tag>" of \p xml: an empty element when the tag is absent.
std::string ExtrairTagCompleta(std::string_view tag, std::string_view xml);
} // namespace vekt::fiscal::model
