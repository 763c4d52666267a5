#pragma once

#include <string>
#include <string_view>

namespace vekt::app {
/// What the application reads out of stored invoice documents. Each call
/// parses the UTF-8 text it is given, reads from it and drops it; a document
/// without a root element gives "", and so does an empty text (a stored answer
/// that is missing) except for VersaoPrimeiroFilho, which fails on it.
/// \throws fiscal::model::EVektXmlException with the parser's message when the
/// text does not parse.
class TNfeUtil {
public:
  /// The document element serialised with its content, without the XML
  /// declaration, in UTF-8.
  static std::string XMLElementoRaiz(const std::string &xml);
  /// The "versao" attribute of the first child node of the document element.
  /// \throws runtime::EVariantTypeCastError when the first child has no "versao".
  static std::string VersaoPrimeiroFilho(const std::string &xml);
  /// The protNFe child of the document element serialised, in UTF-8; "" when
  /// there is none.
  static std::string XMLProtNFe(const std::string &xml);
  /// A procEventoNFe document itself; otherwise the procEventoNFe child of the
  /// document element, or the procEventoNFe inside that child when it holds one
  /// (the combined NFeDFe of a consultation), serialised in UTF-8; "" when
  /// there is no such child.
  static std::string XMLProcEventoNFe(const std::string &xml);
  /// The access key of an NFe document: the 44 characters after "NFe" in the
  /// Id of the infNFe child of the document element; "" without infNFe or Id.
  static std::string ChaveNFe(const std::string &xml);
  /// The key a stored exchange's document is about: that of an NFe document
  /// (ChaveNFe), else the first chNFe element in document order (an
  /// answer's protocol, a consultation's key, an event's); "" without one.
  static std::string ChaveDoRegistro(const std::string &xml);
  /// The protocol number of an answer: nProt of the infProt of the protNFe
  /// child of the document element; "" without one.
  static std::string NumeroProtNFe(const std::string &xml);
  /// The protocol number of the first cancellation the authority registered
  /// in the document, in document order: nProt of an infEvento of a
  /// retEvento whose tpEvento is 110111 and whose cStat is one of a
  /// registered event (EventoRegistrado); "" without one.
  static std::string NumeroProtCancelamento(const std::string &xml);
};

/// The nfeProc document handed to the printing program and saved for the
/// user: the UTF-8 declaration, then nfeProc of version \p versao in the NF-e
/// namespace holding \p partesUtf8 as they are, with nothing between; no line
/// break at the end. Empty parts still get the wrapper.
std::string DocumentoNfeProc(std::string_view versao, std::string_view partesUtf8);
} // namespace vekt::app
