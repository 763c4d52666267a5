/*
 * Pads, searches, classifies, cleans, wraps and splits text byte by byte, with no state kept
 * between calls. Positions follow Pos, PosEx and Copy: they count from 1, and 0 means not found,
 * whereas the std::string_view calls used beside them count from 0. The public functions are thin
 * layers over a few workers: the zero-padding ones end in PreencherAEsquerda, the extraction of
 * digits and alphanumerics in Filter, and both field splitters in SplitFields.
 */
#include "base/strings.h"

#include "platform/runtime/text.h"

#include <algorithm>

namespace vekt::base {
using runtime::CharAt;
using runtime::Copy;
using runtime::Pos;
using runtime::PosEx;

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

char ByteParaCaractere(uint8_t code) {
  return static_cast<char>(code);
}

int ComprimentoDoTexto(std::string_view text) {
  return static_cast<int>(text.size());
}

std::string PreencherADireita(std::string_view text, int n, char fill) {
  const int length = ComprimentoDoTexto(text);
  if (length < n)
    return std::string(text) + runtime::StringOfChar(fill, n - length);
  return Copy(text, 1, n);
}

std::string PreencherAEsquerda(std::string_view text, int n, char fill) {
  const int length = ComprimentoDoTexto(text);
  if (length < n)
    return runtime::StringOfChar(fill, n - length) + std::string(text);
  return Copy(text, 1, n);
}

std::string ZerosAEsquerda(std::string_view text, int n) {
  return PreencherAEsquerda(runtime::Trim(text), n, '0');
}

// A value with more than n characters loses its last digits, not its first: 12345 to 3 gives
// "123".
std::string InteiroComZeros(int64_t value, int n) {
  return ZerosAEsquerda(runtime::IntToStr(value), n);
}

std::string TextoDeEspacos(int n) {
  return runtime::StringOfChar(' ', n);
}

std::string TextoOuPadrao(std::string_view text, std::string_view defaultText, bool trimFirst) {
  const bool empty = trimFirst ? runtime::Trim(text).empty() : text.empty();
  return std::string(empty ? defaultText : text);
}

int PosicaoDaUltimaOcorrencia(std::string_view sub, std::string_view text) {
  if (sub.empty())
    return 0;
  size_t found = text.rfind(sub);
  return found == std::string_view::npos ? 0 : static_cast<int>(found) + 1;
}

int ContarOcorrencias(std::string_view text, std::string_view sub) {
  int count = 0;
  // Resuming one character after the hit, not after the whole of sub, is what counts overlaps:
  // "aa" in "aaaa" hits at 1, 2 and 3.
  for (int hit = Pos(sub, text); hit > 0; hit = PosEx(sub, text, hit + 1))
    ++count;
  return count;
}

std::string ExtrairTextoEntre(std::string_view text, std::string_view startMarker,
                              std::string_view endMarker, bool includeMarkers) {
  const int start = Pos(startMarker, text);
  if (start == 0)
    return {};
  // For "x<v>12</v>" between "<v>" and "</v>" the start is 2. Without markers the tail begins at
  // 5, the end marker is at 3 of it and 2 characters are taken, "12"; with markers the tail begins
  // at 2, the end marker is at 6 and 6 - 1 + 4 = 9 characters are taken.
  const int tailStart = includeMarkers ? start : start + ComprimentoDoTexto(startMarker);
  const std::string tail = Copy(text, tailStart);
  const int end = Pos(endMarker, tail);
  if (end == 0)
    return {};
  return includeMarkers ? Copy(tail, 1, end - 1 + ComprimentoDoTexto(endMarker))
                        : Copy(tail, 1, end - 1);
}

char DetectarSeparador(std::string_view text, std::string_view candidates) {
  if (candidates.empty())
    candidates = ";,|";
  // The order of the candidates decides, not that of the text: "a|b;c" gives ';' by default.
  for (char c : candidates)
    if (text.find(c) != std::string_view::npos)
      return c;
  return ' ';
}

bool IniciaComItemDaLista(std::string_view text, std::string_view list) {
  // The bar put in front lets one search cover both the start of the text and what follows a '|'
  // inside it.
  const std::string barText = std::string("|").append(text);
  while (!list.empty()) {
    // Drops the '|' that opens the item, without checking it, so the list must begin with one. The
    // closing '|' is left in place below and opens the next item: "|AB|CD|" gives "AB", leaves
    // "|CD|", then gives "CD".
    list.remove_prefix(1);
    const size_t bar = list.find('|');
    if (bar == std::string_view::npos)
      continue; // an item without its closing '|' is never matched
    const std::string_view item = list.substr(0, bar);
    list.remove_prefix(bar);
    // An empty item, as in "||", is skipped because a lone '|' would match whatever the text is.
    if (!item.empty() && Pos(std::string("|").append(item), barText) > 0)
      return true;
  }
  return false;
}

bool EhLetra(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool EhDigito(char c) {
  return c >= '0' && c <= '9';
}

bool EhLetraOuDigito(char c) {
  return EhLetra(c) || EhDigito(c);
}

bool EhCaractereBase64(char c) {
  return EhLetraOuDigito(c) || c == '+' || c == '/';
}

bool EhAlfanumerico(std::string_view text) {
  for (char c : text)
    if (!EhLetraOuDigito(c))
      return false;
  return true;
}

bool EhNumerico(std::string_view text) {
  if (text.empty())
    return false;
  for (char c : text)
    if (!EhDigito(c))
      return false;
  return true;
}

bool EhBase64(std::string_view text) {
  if (text.empty() || text.size() % 4 != 0)
    return false;
  // The length check guarantees at least four characters here, so back() has one to read on both
  // rounds.
  for (int padding = 0; padding < 2 && text.back() == '='; ++padding)
    text.remove_suffix(1);
  for (char c : text)
    if (!EhCaractereBase64(c))
      return false; // a third '=' from the end lands here too
  return true;
}

template <typename Keep> static std::string Filter(std::string_view text, Keep keep) {
  std::string result;
  for (char c : text)
    if (keep(c))
      result += c;
  return result;
}

std::string ExtrairDigitos(std::string_view text) {
  return Filter(text, EhDigito);
}

std::string ExtrairAlfanumericos(std::string_view text) {
  return Filter(text, EhLetraOuDigito);
}

bool CaractereNoConjunto(char c, const CharSet &set) {
  // Where char is signed, a code above 127 is negative and would turn into an index outside the
  // set without the cast.
  return set.test(static_cast<unsigned char>(c));
}

char CaractereSemAcento(char c) {
  // Codes 192..255 in order: À..Ö × Ø..ß à..ö ÷ ø..ÿ.
  static constexpr std::string_view unaccented = "AAAAAAACEEEEIIIIDNOOOOOx0UUUUYbB"
                                                 "aaaaaaaceeeeiiiionooooo/0uuuuyby";
  // The table is indexed by code - 192 without a further check, so it must hold exactly 64
  // entries: 'ç' is 231, entry 39, 'c'.
  static_assert(unaccented.size() == 64);
  const unsigned char code = static_cast<unsigned char>(c);
  return code >= 192 ? unaccented[code - 192] : c;
}

std::string RemoverAcentos(std::string_view text) {
  std::string result(text);
  for (char &c : result) {
    // Accents go first, or the range test would blank the accented letters. Codes 127 to 191 have
    // no unaccented form here and do become blanks.
    c = CaractereSemAcento(c);
    const unsigned char code = static_cast<unsigned char>(c);
    if (code != 8 && code != '\n' && code != '\r' && (code < 32 || code > 126))
      c = ' ';
  }
  return result;
}

static std::string ReplaceAll(std::string_view text, std::string_view from, std::string_view to) {
  return runtime::StringReplace(text, from, to, runtime::rfReplaceAll);
}

std::string TrocarQuebrasDeLinha(std::string_view text, std::string_view newBreak) {
  if (runtime::Trim(text).empty())
    return std::string(text);
  // Pairs are folded before lone CRs, or each CR LF would count as two breaks. Going through LF
  // also lets newBreak itself contain CR or LF without being replaced again.
  std::string result = ReplaceAll(ReplaceAll(text, "\r\n", "\n"), "\r", "\n");
  return newBreak == "\n" ? result : ReplaceAll(result, "\n", newBreak);
}

std::string RemoverQuebraFinal(std::string_view text, std::string_view terminator) {
  if (terminator.empty())
    terminator = "\r\n";
  if (text.ends_with(terminator))
    text.remove_suffix(terminator.size());
  return std::string(text);
}

std::string TrechoInicial(std::string_view text, std::size_t maxBytes) {
  if (text.size() <= maxBytes)
    return std::string(text);
  std::size_t cut = maxBytes;
  // Back to the lead byte of a sequence the cut falls inside, so the start
  // stays readable text.
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80 && maxBytes - cut < 3)
    --cut;
  return std::string(text.substr(0, cut)) + " [...] (" + std::to_string(text.size()) + " bytes)";
}

std::string QuebrarEmLinhas(std::string_view text, int columns, int maxLines, bool pad) {
  // Below one column no line would take a character and the loop would never
  // end.
  columns = std::max(columns, 1);
  const std::string unixText = ReplaceAll(text, "\r\n", "\n");
  std::string_view s = unixText;
  std::string result;
  for (int lines = 0; (maxLines == 0 || lines < maxLines) && !s.empty(); ++lines) {
    // From here p is the position just after the line's last character. A break at columns + 1 is
    // kept as it is, so a line that fills the width exactly consumes its LF and leaves no empty
    // line: "abc\nde" at 3 gives "abc" and "de".
    int p = Pos("\n", s);
    if (p > columns + 1)
      p = columns + 1;
    if (p == 0)
      p = std::min(ComprimentoDoTexto(s), columns) + 1;
    // Never break right after "<" or "</": the tag would be split in the log.
    if (CharAt(s, p - 1) == '<' || (CharAt(s, p - 2) == '<' && CharAt(s, p - 1) == '/'))
      p += 2;
    const int skip = CharAt(s, p) == '\n' ? 1 : 0;
    const std::string line = Copy(s, 1, p - 1);
    result += pad ? PreencherADireita(line, columns, ' ') : line;
    result += '\n';
    // Each round removes at least one character, since p is 1 only when the line is empty and its
    // LF is skipped; that ends the loop. The two extra characters after "<" can put p past the
    // end, hence the min.
    s.remove_prefix(std::min(s.size(), static_cast<size_t>(p + skip - 1)));
  }
  if (result.empty())
    result = (pad ? TextoDeEspacos(columns) : std::string()) + "\n";
  return result;
}

// The quote is only recognised where the scan expects it (nextQuote): a quote
// in the middle of a field leaves it behind, so no later quoted field is seen.
static TSplitResult SplitFields(std::string_view text, char delimiter, char quote) {
  TSplitResult fields;
  const int length = ComprimentoDoTexto(text);
  if (length == 0)
    return fields;
  const std::string_view quoteText(&quote, 1), delimiterText(&delimiter, 1);
  // nextQuote holds the position of the next quote, and length + 1 stands for none. A quote equal
  // to the delimiter switches quoting off.
  int nextQuote = quote == delimiter ? length + 1 : Pos(quoteText, text);
  if (nextQuote == 0)
    nextQuote = length + 1;
  int from = 1;
  while (from <= length) {
    int stop;
    // In a;"b;c";d the second field starts at 3, where the quote is: from becomes 4, the closing
    // quote is at 7 and "b;c" is taken, inner delimiter included.
    if (from == nextQuote) {
      ++from;
      stop = PosEx(quoteText, text, from);
      nextQuote = stop;
    } else {
      stop = PosEx(delimiterText, text, from);
    }
    // No closing quote or no further delimiter: the field runs to the end of the text.
    if (stop == 0)
      stop = length + 1;
    fields.push_back(Copy(text, from, stop - from));
    // The field ended at its closing quote, so stop moves one further, onto the delimiter expected
    // there; in the example from 7 to 8, and the next field starts at 9.
    if (stop == nextQuote) {
      nextQuote = PosEx(quoteText, text, stop + 1);
      ++stop;
    }
    from = stop + 1;
  }
  return fields;
}

int SepararCamposDelimitados(std::string_view text, char delimiter, runtime::TStringList &list,
                             char quote) {
  const TSplitResult fields = SplitFields(text, delimiter, quote);
  for (const std::string &field : fields)
    list.Add(field);
  return static_cast<int>(fields.size());
}

TSplitResult DividirTexto(char delimiter, std::string_view text) {
  return SplitFields(text, delimiter, '"');
}
} // namespace vekt::base
