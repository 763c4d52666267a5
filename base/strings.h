#pragma once

#include <string>
#include <string_view>

// The fiscal library's text helpers. Text is Windows-1252 bytes; UTF-8 exists
// only as the byte content of a string at the edges (XML, SOAP, files).
namespace vekt::base {
/// The text unchanged: library literals and program strings are both
/// Windows-1252. Every library message passes through it before it is shown.
std::string ConverterParaTextoNativo(std::string_view text);
/// An unchanged copy.
std::string ConverterTextoNativoParaAnsi(std::string_view text);
/// Windows-1252 text encoded as UTF-8.
std::string ConverterAnsiParaUtf8(std::string_view text);
/// UTF-8 decoded to Windows-1252 (a character outside it becomes '?'). When
/// that gives an empty text (empty input, or input that is not valid UTF-8)
/// the input is returned unchanged.
std::string ConverterUtf8ParaAnsi(std::string_view text);
/// ConverterUtf8ParaAnsi when \p isUtf8 is set, otherwise the text unchanged.
std::string DecodificarUtf8Condicional(std::string_view text, bool isUtf8);
} // namespace vekt::base
