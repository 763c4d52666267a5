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

int AppendToString(void *text, const char *bytes, int size) {
  static_cast<std::string *>(text)->append(bytes, static_cast<size_t>(size));
  return size;
}

std::optional<std::string> SaveXmlUtf8(_xmlDoc *doc, int options) {
  // Written to the string as libxml2 flushes: no buffer of libxml2's to grow
  // and then copy whole.
  std::string text;
  xmlSaveCtxtPtr save = model::xmlSaveToIO(AppendToString, nullptr, &text, "UTF-8", options);
  if (!save)
    return std::nullopt;
  const long saved = model::xmlSaveDoc(save, doc);
  // Closing writes out what the context still holds: a failure there loses
  // the end of the text as surely as one in the save.
  if (model::xmlSaveClose(save) < 0 || saved < 0)
    return std::nullopt;
  return text;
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
