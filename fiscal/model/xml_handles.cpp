#include "fiscal/model/xml_handles.h"

#include "base/strings.h"
#include "fiscal/model/libxml2.h"
#include "platform/runtime/text.h"

#include <climits>

namespace vekt::fiscal::model {
void FreeXmlDoc::operator()(_xmlDoc *doc) const {
  model::xmlFreeDoc(doc);
}

void FreeXmlBuffer::operator()(_xmlBuffer *buffer) const {
  model::xmlBufferFree(buffer);
}

std::string TakeXmlText(xmlChar *utf8) {
  std::string text = AsString(utf8);
  if (utf8)
    model::xmlFree(utf8);
  return text;
}

std::string BufferText(const xmlBuffer *buffer) {
  return buffer && buffer->content
             ? std::string(reinterpret_cast<const char *>(buffer->content), buffer->use)
             : "";
}

XmlDocPtr ParseXmlUtf8(std::string_view xmlUtf8, int options) {
  model::xmlResetLastError(); // a failure below must not show an older error
  // libxml2 stops at a NUL as at the end of the text: what follows would be
  // silently dropped.
  if (xmlUtf8.find('\0') != std::string_view::npos) {
    SetLibXml2LastError(XML_ERR_INVALID_CHAR, "Char 0x0 out of allowed range\n");
    return nullptr;
  }
  if (xmlUtf8.size() > static_cast<size_t>(INT_MAX)) {
    SetLibXml2LastError(XML_ERR_NO_MEMORY, "Document too large\n");
    return nullptr;
  }
  return XmlDocPtr(model::xmlReadMemory(xmlUtf8.data(), static_cast<int>(xmlUtf8.size()), nullptr,
                                        nullptr, options | XML_PARSE_NONET));
}

std::string LastXmlError() {
  if (!LibXml2Inicializada())
    return "Não foi possível carregar a biblioteca LibXml2.";
  const XmlLastError *error = LibXml2LastError();
  return error ? base::ConverterUtf8ParaAnsi(error->message) : "";
}

std::string XmlErrorDetail(const std::string &message) {
  const XmlLastError *error = LibXml2Inicializada() ? LibXml2LastError() : nullptr;
  if (!error)
    return message;
  std::string detail = message + " --> " + runtime::IntToStr(error->code);
  if (!error->message.empty())
    detail += " - " + base::ConverterUtf8ParaAnsi(error->message);
  return detail;
}
} // namespace vekt::fiscal::model
