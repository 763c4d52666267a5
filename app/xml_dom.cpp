#include "app/xml_dom.h"

#include "base/strings.h"
#include "fiscal/model/libxml2.h"
#include "fiscal/model/xml_handles.h"
#include "platform/runtime/files.h"

#include <string_view>

namespace vekt::app {
using fiscal::model::EVektXmlException;

std::unique_ptr<XmlDom> XmlDom::LoadFromFile(const std::string &fileName) {
  const std::string bytes = runtime::ReadFileBytes(fileName);
  try {
    return LoadFromXml(bytes);
  } catch (const EVektXmlException &e) {
    throw EVektXmlException("Arquivo \"" + fileName + "\" inválido: " + e.what());
  }
}

std::unique_ptr<XmlDom> XmlDom::LoadFromXml(const std::string &xml) {
  std::unique_ptr<XmlDom> dom(new XmlDom);
  dom->document_.LoadFromXml(xml);
  return dom;
}

bool IsElement(const TVektXmlNode &node) {
  return node.XmlNode()->type == XML_ELEMENT_NODE;
}

TVektXmlNode *FirstChild(const TVektXmlNode &node) {
  return node.Children().Count() > 0 ? &node.Children()[0] : nullptr;
}

runtime::Variant AttributeValue(const TVektXmlNode &element, const std::string &name) {
  const fiscal::model::TVektXmlAttribute *attribute = element.Attributes().Find(name);
  return attribute ? runtime::Variant(attribute->Content()) : runtime::Null();
}

// Whether the text opens with an XML declaration (after a UTF-8 byte order mark).
static bool HasDeclaration(std::string_view xml) {
  if (xml.starts_with("\xEF\xBB\xBF"))
    xml.remove_prefix(3);
  return xml.size() > 5 && xml.starts_with("<?xml") &&
         (xml[5] == ' ' || xml[5] == '\t' || xml[5] == '\r' || xml[5] == '\n');
}

std::string FormatXml(const std::string &xml) {
  fiscal::model::LibXml2Inicializar(); // without it the parse answers null
  fiscal::model::XmlDocPtr doc = fiscal::model::ParseXmlUtf8(xml, XML_PARSE_NOBLANKS);
  if (!doc)
    throw EVektXmlException(fiscal::model::LastXmlError());
  fiscal::model::XmlBufferPtr buffer(fiscal::model::xmlBufferCreate());
  int options = XML_SAVE_FORMAT;
  if (!HasDeclaration(xml))
    options |= XML_SAVE_NO_DECL;
  // No encoding of our own: libxml2 then writes the document's declared one.
  xmlSaveCtxt *save =
      buffer ? fiscal::model::xmlSaveToBuffer(buffer.get(), nullptr, options) : nullptr;
  const long saved = fiscal::model::xmlSaveDoc(save, doc.get());
  if (fiscal::model::xmlSaveClose(save) == -1 || saved == -1 || !buffer->content)
    throw EVektXmlException(fiscal::model::LastXmlError());
  return std::string(reinterpret_cast<const char *>(buffer->content), buffer->use);
}
} // namespace vekt::app
