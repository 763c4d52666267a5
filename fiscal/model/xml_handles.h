#pragma once

// What every user of libxml2 in the tree shares: the owning handles, the
// crossings between our strings and libxml2's, the parse of outside text and
// the message of libxml2's last error. Texts named ...Utf8 are libxml2's
// bytes; messages are Windows-1252.
#include <libxml/xmlstring.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

// libxml2's types; only the .cpp files need them whole.
struct _xmlDoc;
struct _xmlBuffer;

namespace vekt::fiscal::model {
struct FreeXmlDoc {
  void operator()(_xmlDoc *doc) const;
};
using XmlDocPtr = std::unique_ptr<_xmlDoc, FreeXmlDoc>;

struct FreeXmlBuffer {
  void operator()(_xmlBuffer *buffer) const;
};
using XmlBufferPtr = std::unique_ptr<_xmlBuffer, FreeXmlBuffer>;

/// The message of every failed parse of a document.
inline constexpr char MsgFalhaInterpretarXml[] = "Erro: Falha ao interpretar o XML \"xmlParseDoc\"";

inline const xmlChar *XmlText(const std::string &utf8) {
  return reinterpret_cast<const xmlChar *>(utf8.c_str());
}
/// \p utf8 copied; empty for null.
inline std::string AsString(const xmlChar *utf8) {
  return utf8 ? reinterpret_cast<const char *>(utf8) : "";
}
/// \p utf8 copied and handed back to libxml2; empty for null.
std::string TakeXmlText(xmlChar *utf8);
/// What \p buffer holds, empty for null.
std::string BufferText(const _xmlBuffer *buffer);
/// libxml2's output callback that appends to the std::string \p text.
int AppendToString(void *text, const char *bytes, int size);
/// \p doc written by libxml2's serialiser with the save \p options, in
/// UTF-8 (a declaration names "UTF-8"), straight into the string; nothing
/// when libxml2 fails (LastXmlError then tells why).
std::optional<std::string> SaveXmlUtf8(_xmlDoc *doc, int options);

/// Parses the whole of \p xmlUtf8, its length and not its first NUL telling
/// where it ends (a NUL inside is an error). Never substitutes entities,
/// reads a DTD or reaches the network; \p options adds libxml2's parse
/// options. Null on failure; LastXmlError and XmlErrorDetail then tell why.
XmlDocPtr ParseXmlUtf8(std::string_view xmlUtf8, int options = 0);

/// libxml2's last error of this thread in our text: its message alone; empty
/// when there is none; what is missing when the library cannot be loaded.
std::string LastXmlError();
/// \p message completed with libxml2's last error of this thread when there
/// is one: " --> " + its code + (when it has a text) " - " + the text.
std::string XmlErrorDetail(const std::string &message);
} // namespace vekt::fiscal::model
