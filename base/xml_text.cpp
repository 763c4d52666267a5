/*
 * Treats XML as plain text, searching and replacing in it without building a tree. Positions from
 * Pos and PosEx count from 1, with 0 for not found, while the string_view searches count from 0.
 * GarantirDeclaracaoUtf8 and ConverterXmlUtf8ParaAnsi ask DeclaraUtf8 whether to convert, and the
 * declaration functions rest on ObterDeclaracaoXML. Entity work walks tables of EntityRow, whose
 * order matters wherever one replacement feeds the next. No state is kept between calls.
 */
#include "base/xml_text.h"

#include "base/quick_replace.h"
#include "base/strings.h"
#include "platform/runtime/text.h"

#include <algorithm>
#include <cstdint>
#include <optional>

namespace vekt::base {
using runtime::CharAt;
using runtime::Copy;
using runtime::Pos;
using runtime::PosEx;

namespace {
// Declared ahead of the included tables because they are read as rows of this type. The view does
// not own its text, so a row needs storage that outlives it, such as a literal.
struct EntityRow {
  std::string_view reference;
  char character;
};
} // namespace

#include "base/entity_tables.inc"

// Escaped in this order, '&' first so that existing references are escaped
// again; decoded from values in the same order.
static constexpr EntityRow BasicReferences[] = {
    {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&#39;", '\''}};

static int Length(std::string_view text) {
  return static_cast<int>(text.size());
}

std::string SubstituirSePresente(std::string_view text, std::string_view oldText,
                                 std::string_view newText) {
  if (Pos(oldText, text) == 0)
    return std::string(text);
  return QuickReplace(text, oldText, newText, runtime::rfReplaceAll);
}

std::string ConverterEntidadesXML(std::string_view text, bool unescape, bool utf8) {
  if (!unescape) {
    std::string result(text);
    for (const EntityRow &row : BasicReferences)
      result = SubstituirSePresente(result, std::string_view(&row.character, 1), row.reference);
    return result;
  }
  // The table's characters are single bytes, so UTF-8 text has to be decoded before the
  // replacements; a lone byte above 7F put among UTF-8 sequences would make the text invalid. The
  // return encodes it back.
  std::string result = DecodificarUtf8Condicional(text, utf8);
  for (const EntityRow &row : UnescapeOrder)
    result = SubstituirSePresente(result, row.reference, std::string_view(&row.character, 1));
  return utf8 ? ConverterAnsiParaUtf8(result) : result;
}

bool DeclaraUtf8(std::string_view text) {
  const std::string head = runtime::LowerCase(Copy(text, 1, 50));
  const int encoding = Pos("encoding", head);
  // In DeclaracaoXmlUtf8 "encoding" starts at 21 and "utf-8" at 31, so the answer is true. A
  // "utf-8" ahead of "encoding" makes it false, even if another follows.
  return encoding > 0 && Pos("utf-8", head) > encoding;
}

bool IniciaComBomUtf8(std::string_view bytes) {
  return bytes.starts_with("\xEF\xBB\xBF");
}

std::string GarantirDeclaracaoUtf8(std::string_view text) {
  if (DeclaraUtf8(text))
    return std::string(text);
  // An old declaration is dropped first, so that the result does not carry a second one naming
  // another encoding.
  return std::string(DeclaracaoXmlUtf8) + ConverterAnsiParaUtf8(RemoverDeclaracaoXML(text, false));
}

std::string ObterDeclaracaoXML(std::string_view text) {
  const int start = Pos("<?", text);
  if (start == 0)
    return {};
  // The search starts past the "<?", so its question mark cannot also serve as the start of "?>".
  const int end = PosEx("?>", text, start + 2);
  if (end == 0)
    return {};
  // The 2 takes in the "?>" itself: for "<?a?>" start is 1 and end is 4, which gives 5 characters.
  return Copy(text, start, end + 2 - start);
}

std::string RemoverDeclaracaoXML(std::string_view text, bool all) {
  const std::string declaration = ObterDeclaracaoXML(text);
  if (declaration.empty())
    return std::string(text);
  return QuickReplace(text, declaration, "", all ? runtime::rfReplaceAll : 0);
}

std::string InserirDeclaracaoXML(std::string_view text, std::string_view declaration) {
  if (declaration.starts_with("<?") && declaration.ends_with("?>") &&
      ObterDeclaracaoXML(text).empty())
    return std::string(declaration) + std::string(text);
  return std::string(text);
}

std::string ConverterXmlUtf8ParaAnsi(std::string_view text) {
  if (!DeclaraUtf8(text))
    return std::string(text);
  // The declaration goes because it would still name UTF-8 over bytes that are now Windows-1252.
  return RemoverDeclaracaoXML(ConverterUtf8ParaAnsi(text), false);
}

std::string ConteudoDaTag(std::string_view text, std::string_view tagName, bool includeTags,
                          bool anyPrefix, bool ignoreCase) {
  // Case mapping keeps the length: positions in the copies are positions in text.
  const std::string work = ignoreCase ? runtime::AnsiUpperCase(text) : std::string(text);
  const std::string name = ignoreCase ? runtime::AnsiUpperCase(tagName) : std::string(tagName);
  const int nameLength = Length(name);

  // The name must end at a blank or '>': a longer name with the same start, a
  // self-closing tag or a name followed by a line break is not this element.
  const std::string openTag = std::string("<").append(name);
  int from = Pos(openTag, work);
  while (from > 0) {
    // The character just past the name: for "<nome>" at 1 with a name of 4, position 6, the '>'.
    const char after = CharAt(work, from + 1 + nameLength);
    if (after == ' ' || after == '>')
      break;
    from = PosEx(openTag, work, from + 1);
  }

  int end = 0;
  std::string result;
  if (from > 0 && includeTags) {
    // No closing tag, no element: never a piece of the text up to a guessed end.
    const int slash = Pos(std::string("/").append(name), work);
    if (slash > 0) {
      end = slash + nameLength + 1; // the '>' of "</name>"
      result = Copy(text, from, end - from + 1);
    }
  } else if (from > 0) {
    const int gt = PosEx(">", work, from);
    end = Pos(std::string("/").append(name).append(">"), work);
    // Here end is the '/' of the closing tag, so the content stops before end - 1, its '<'. For
    // "<a>x</a>" gt is 3 and end is 6: one character is copied from position 4.
    if (end > 0)
      result = Copy(text, gt + 1, end - 1 - (gt + 1));
  }
  // Tests end and not result, so an element found with empty content is an answer and does not
  // start the search for a prefix.
  if (end > 0 || !anyPrefix)
    return result;

  const int colon = Pos(std::string(":").append(tagName), text);
  // 0 means no prefixed name, and a colon at 1 leaves no room for a prefix.
  if (colon <= 1)
    return {};
  int prefixStart = colon - 1;
  // Walks back to just after the '<': for "<ns2:a>" the colon is at 5 and the walk stops at 2,
  // giving "ns2".
  while (prefixStart > 1 && CharAt(text, prefixStart - 1) != '<')
    --prefixStart;
  const std::string prefix = Copy(text, prefixStart, colon - prefixStart);
  // Searches again with the prefix as part of the name, so both tags must carry it. Passing false
  // for anyPrefix limits the recursion to one level.
  return ConteudoDaTag(text, prefix + ":" + std::string(tagName), includeTags, false, ignoreCase);
}

std::string ConteudoDaPrimeiraTagEncontrada(const std::vector<std::string> &tagNames,
                                            std::string_view text, bool includeTags, bool anyPrefix,
                                            bool ignoreCase) {
  for (const std::string &name : tagNames) {
    std::string content =
        runtime::Trim(ConteudoDaTag(text, name, includeTags, anyPrefix, ignoreCase));
    // The content is already trimmed, so an element holding only blanks counts as empty and the
    // next name is tried.
    if (!content.empty())
      return content;
  }
  return {};
}

std::string ProximaTag(std::string_view text, int start, int &tagPosition) {
  tagPosition = 0;
  const int open = PosEx("<", text, std::max(start, 1));
  if (open == 0)
    return {};
  const int close = PosEx(">", text, open + 1);
  if (close == 0)
    return {};
  // Takes the last '<' before the '>': in "a < b <i>" open is 3 and close is 9, but the tag starts
  // at 7. The + 1 turns the index into a position.
  tagPosition = static_cast<int>(text.rfind('<', static_cast<size_t>(close - 1))) + 1;
  return runtime::LowerCase(Copy(text, tagPosition, close - tagPosition + 1));
}

std::string RemoverMarcacoes(std::string_view text) {
  std::string result(text);
  int position = 1;
  for (;;) {
    // position can be both arguments because start is taken by value, before ProximaTag sets
    // tagPosition to 0.
    const std::string tag = ProximaTag(result, position, position);
    if (position == 0)
      return result;
    // position stays put, since the text after the tag has moved there. The lower-case tag serves
    // only for its length.
    runtime::Delete(result, position, Length(tag));
  }
}

static bool IsHexDigit(char c) {
  return runtime::HexDigitValue(c) >= 0;
}

// "&#x...;": each pair of hex digits is one byte; an odd last digit is dropped.
static std::string HexPairsToBytes(std::string_view digits) {
  if (!std::all_of(digits.begin(), digits.end(), IsHexDigit))
    return std::string(digits);
  std::string bytes;
  for (size_t i = 0; i + 1 < digits.size(); i += 2)
    bytes += static_cast<char>(runtime::HexDigitValue(digits[i]) * 16 +
                               runtime::HexDigitValue(digits[i + 1]));
  return bytes;
}

std::string DecodificarTextoXml(std::string_view text) {
  std::string result(text);
  if (Pos("<![CDATA[", result) > 0) {
    result = QuickReplace(result, "<![CDATA[", "", 0);
    result = QuickReplace(result, "]]>", "", 0);
    // Returns before any decoding, so references beside or inside the CDATA section stay as
    // written.
    return runtime::Trim(result);
  }
  for (const EntityRow &row : BasicReferences)
    result = SubstituirSePresente(result, row.reference, std::string_view(&row.character, 1));
  // Every round replaces a reference by something shorter, so this ends.
  for (int start = Pos("&#x", result); start > 0; start = Pos("&#x", result)) {
    // For "&#x41;" at 1 end is 6, and the two digits from position 4 give the byte 41, an 'A'.
    // Without a ';' the rest of the text is taken as digits.
    int end = PosEx(";", result, start);
    if (end == 0)
      end = Length(result) + 1;
    const std::string reference = Copy(result, start, end - start + 1);
    result =
        QuickReplace(result, reference, HexPairsToBytes(Copy(result, start + 3, end - start - 3)),
                     runtime::rfReplaceAll);
  }
  return runtime::Trim(result);
}

std::string EntidadeParaCaractere(std::string_view reference) {
  for (const EntityRow &row : NamedEntities)
    if (row.reference == reference)
      return std::string(1, row.character);
  return std::string(reference);
}

// The number of a numeric reference, or nothing when the digits cannot be read.
// Decimal numbers are read up to the largest Integer, hex ones up to 32 bits.
static std::optional<uint32_t> ReadNumber(std::string_view digits, int base) {
  if (digits.empty())
    return std::nullopt;
  const uint64_t limit = base == 10 ? INT32_MAX : UINT32_MAX;
  uint64_t value = 0;
  for (char c : digits) {
    if (base == 10 ? !EhDigito(c) : !IsHexDigit(c))
      return std::nullopt;
    // value is at most 32 bits wide before each step, so the 64-bit product cannot overflow before
    // the limit is checked.
    value = value * static_cast<uint64_t>(base) + static_cast<uint64_t>(runtime::HexDigitValue(c));
    if (value > limit)
      return std::nullopt;
  }
  return static_cast<uint32_t>(value);
}

std::string DecodificarEntidades(std::string_view text) {
  std::string result;
  size_t i = 0;
  while (i < text.size()) {
    const size_t semicolon = text[i] == '&' ? text.find(';', i) : std::string_view::npos;
    if (semicolon == std::string_view::npos) {
      result += text[i++];
      continue;
    }
    const std::string_view reference = text.substr(i, semicolon - i + 1);
    if (reference.size() > 2 && reference[1] == '#') {
      const bool hex = reference.size() >= 4 && (reference[2] == 'x' || reference[2] == 'X');
      const size_t digitsStart = hex ? 3 : 2;
      const std::optional<uint32_t> number = ReadNumber(
          reference.substr(digitsStart, reference.size() - digitsStart - 1), hex ? 16 : 10);
      // "&#233;" gives the byte E9, and "&#8364;", which is 20AC in hex, gives AC.
      if (number)
        result += static_cast<char>(*number & 0xFF);
      else
        result += reference;
    } else {
      result += EntidadeParaCaractere(reference);
    }
    // Goes on after the ';', so decoded output is not read again: "&#38;lt;" ends as "&lt;", not
    // "<".
    i = semicolon + 1;
  }
  return result;
}
} // namespace vekt::base
