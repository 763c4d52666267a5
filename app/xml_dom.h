#pragma once

#include "fiscal/model/xml_document.h"
#include "platform/runtime/variant.h"

#include <memory>
#include <string>

// What the application reads out of XML: its configuration file, stored
// answers and documents. A document is loaded for one task and dropped after
// it; nothing is kept between calls.
namespace vekt::app {
using fiscal::model::TVektXmlNode;

/// One parsed document. Its nodes (TVektXmlNode: Name, Children by index and
/// count, Children().FindByName for an exact name, Content for the text in
/// Windows-1252, OuterXml for the element without declaration in UTF-8) live
/// as long as it does.
class XmlDom {
public:
  /// Parses the file's bytes, so its own declaration decides the encoding
  /// (UTF-8 when it names none).
  /// \throws runtime::EFOpenError naming the file when it cannot be read;
  /// fiscal::model::EVektXmlException "Arquivo \"%s\" inválido: %s" with
  /// libxml2's message when it is not well formed.
  static std::unique_ptr<XmlDom> LoadFromFile(const std::string &fileName);
  /// Parses \p xml (UTF-8 unless its declaration names another encoding).
  /// \throws fiscal::model::EVektXmlException with libxml2's message.
  static std::unique_ptr<XmlDom> LoadFromXml(const std::string &xml);

  /// The root element, or null when the document has none.
  TVektXmlNode *DocumentElement() const { return document_.Root(); }

private:
  XmlDom() = default;
  fiscal::model::TVektXmlDocument document_;
};

/// Whether \p node is an element (not text, a comment or an instruction).
bool IsElement(const TVektXmlNode &node);
/// The first child node of \p node (of any kind), or null.
TVektXmlNode *FirstChild(const TVektXmlNode &node);
/// The attribute \p name of \p element as a string variant in Windows-1252
/// (a character outside it becomes '?'); Null when the element lacks it.
runtime::Variant AttributeValue(const TVektXmlNode &element, const std::string &name);

/// Parses \p xml only to see that it is well formed. \throws
/// fiscal::model::EVektXmlException with ErroXmlEmPortugues when it is not.
void VerificarXmlBemFormado(const std::string &xml);
/// The last parse error of libxml2 on this thread as the program says it to a
/// person: "XML inválido na linha L, coluna C: " and what is wrong, in
/// Portuguese (the errors a hand edit makes by name, any other by libxml2's
/// number).
std::string ErroXmlEmPortugues();

/// \p xml with each element on a line of its own, nested ones indented by two
/// blanks. Blank text between elements is dropped first, so an indented
/// document is indented anew, not twice. The declaration keeps its version,
/// encoding and standalone, and the output is written in that encoding;
/// without a declaration in \p xml, none is written (and the output is UTF-8).
/// \throws fiscal::model::EVektXmlException with ErroXmlEmPortugues when \p xml
/// does not parse.
std::string FormatXml(const std::string &xml);
} // namespace vekt::app
