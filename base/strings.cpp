#include "base/strings.h"

#include "platform/runtime/text.h"

namespace vekt::base {
std::string ConverterParaTextoNativo(std::string_view text) {
  return std::string(text);
}

std::string ConverterTextoNativoParaAnsi(std::string_view text) {
  return std::string(text);
}

std::string ConverterAnsiParaUtf8(std::string_view text) {
  return runtime::Cp1252ToUtf8(text);
}

std::string ConverterUtf8ParaAnsi(std::string_view text) {
  // Text that is not UTF-8 is taken to be Windows-1252 already.
  std::string ansi = runtime::Utf8ToCp1252(text);
  return ansi.empty() ? std::string(text) : ansi;
}

std::string DecodificarUtf8Condicional(std::string_view text, bool isUtf8) {
  return isUtf8 ? ConverterUtf8ParaAnsi(text) : std::string(text);
}
} // namespace vekt::base
