#pragma once

#include <string>
#include <string_view>
#include <vector>

// Text-level XML work that needs no parser: entities, the XML declaration,
// the content of an element found by its tag name, markup removal. Text is
// Windows-1252 unless a function says it works on UTF-8 bytes. None raises.
namespace vekt::base {
/// The declaration GarantirDeclaracaoUtf8 writes.
inline constexpr std::string_view DeclaracaoXmlUtf8 = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";

/// The text unchanged when \p oldText does not occur; otherwise every
/// occurrence replaced by \p newText.
std::string SubstituirSePresente(std::string_view text, std::string_view oldText,
                                 std::string_view newText);
/// Escaping: '&' (first, so existing references are escaped again), '<', '>',
/// '"' and '\'' become references; \p utf8 is not used. Unescaping: a fixed list
/// of references, "&amp;" first (so "&amp;lt;" ends as "<"); with \p utf8 the
/// text is decoded from UTF-8 first and encoded back after.
std::string ConverterEntidadesXML(std::string_view text, bool unescape, bool utf8);
/// Whether the first 50 characters, in lower case, hold "encoding" with the
/// first "utf-8" after it.
bool DeclaraUtf8(std::string_view text);
/// Whether \p bytes begin with the UTF-8 byte-order mark EF BB BF.
bool IniciaComBomUtf8(std::string_view bytes);
/// The text unchanged when DeclaraUtf8; otherwise DeclaracaoXmlUtf8 followed by
/// the text, without its first declaration, converted to UTF-8.
std::string GarantirDeclaracaoUtf8(std::string_view text);
/// The first "<?" up to the next "?>" after it, both included; empty when there
/// is none.
std::string ObterDeclaracaoXML(std::string_view text);
/// The text without the first occurrence (or every one, with \p all) of its
/// declaration's exact text; unchanged without a declaration.
std::string RemoverDeclaracaoXML(std::string_view text, bool all);
/// \p declaration followed by the text, when the declaration is "<?...?>" and
/// the text has none of its own; otherwise the text unchanged.
std::string InserirDeclaracaoXML(std::string_view text, std::string_view declaration);
/// A document that declares UTF-8 decoded to Windows-1252 without its first
/// declaration; anything else unchanged.
std::string ConverterXmlUtf8ParaAnsi(std::string_view text);
/// The content of the first element \p tagName, written plainly or with
/// attributes (a self-closing element gives empty); with \p includeTags the
/// element with both tags. With \p anyPrefix an element written with a
/// namespace prefix (ns2:tagName) is found too. The closing tag is the first
/// in the text: the element must not be nested in another of its name. Empty
/// when it is not found.
std::string ConteudoDaTag(std::string_view text, std::string_view tagName, bool includeTags,
                          bool anyPrefix, bool ignoreCase);
/// ConteudoDaTag, trimmed, of the first of \p tagNames that gives a non-empty
/// result; empty when none does.
std::string ConteudoDaPrimeiraTagEncontrada(const std::vector<std::string> &tagNames,
                                            std::string_view text, bool includeTags, bool anyPrefix,
                                            bool ignoreCase);
/// The next markup run "<...>" at or after \p start, in lower case, with its
/// position in \p tagPosition; a '<' left open before another '<' is skipped.
/// Empty, and \p tagPosition 0, when there is none.
std::string ProximaTag(std::string_view text, int start, int &tagPosition);
/// The text without its markup runs; an unclosed '<' stays.
std::string RemoverMarcacoes(std::string_view text);
/// A value read from XML: a CDATA section loses only its markers; otherwise the
/// five basic references and "&#x" references are decoded (each pair of hex
/// digits one byte). Trimmed.
std::string DecodificarTextoXml(std::string_view text);
/// The character of a named reference ("&eacute;" gives 'é', "&nbsp;" a plain
/// blank); the reference unchanged when it is not known.
std::string EntidadeParaCaractere(std::string_view reference);
/// Decodes named, decimal and hex references; a numeric reference gives the
/// low 8 bits of its number. Unknown or unreadable references stay as written.
std::string DecodificarEntidades(std::string_view text);
} // namespace vekt::base
