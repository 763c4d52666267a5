/*
 * Converts mail header text to and from RFC 2047 encoded words. Decoding looks for "=?", finds the
 * end of that word, decodes its data, converts the charset and goes on from there. Encoding runs
 * the other way: charset first, then quoted-printable, then cutting into words at blanks. A blank
 * at a cut is kept inside its word as "_", since decoding drops the blanks between words.
 */
#include "net/encoded_words.h"

#include "net/codecs.h"
#include "net/utilities.h"

namespace vekt::net {
// The "?=" that ends the word starting at \p start (its "=?"): the first '?'
// followed by '=' that is at least the third '?' after the "=?". npos when
// there is none.
static size_t WordEnd(std::string_view text, size_t start) {
  int marks = 0;
  // In "=?utf-8?Q?=41?=" the second '?' is followed by the '=' of "=41"; counting to three keeps
  // it from being taken for the end.
  for (size_t i = start + 2; i < text.size(); ++i)
    if (text[i] == '?' && ++marks >= 3 && i + 1 < text.size() && text[i + 1] == '=')
      return i + 2;
  return std::string_view::npos;
}

static bool IsBlank(std::string_view text) {
  for (const char c : text)
    if (static_cast<unsigned char>(c) > ' ')
      return false;
  return true;
}

// The text of one word, or the word itself when it is of no known form.
static std::string DecodeWord(std::string_view word, TMimeChar target) {
  std::string inside(word.substr(2, word.size() - 4));
  std::string charset = FetchRaw(inside, "?");
  const std::string encoding = FetchRaw(inside, "?");
  charset = charset.substr(0, charset.find('*')); // an RFC 2231 language tag
  const TMimeChar kind = CharsetForIconvName(charset);
  if (encoding == "B" || encoding == "b")
    return ConvertCharset(Base64Decode(inside), kind, target);
  if (encoding == "Q" || encoding == "q") {
    // Done before QPDecode so that an encoded underscore survives: "a_b=5Fc" gives "a b_c".
    for (char &c : inside)
      if (c == '_')
        c = ' ';
    return ConvertCharset(QPDecode(inside), kind, target);
  }
  return std::string(word);
}

std::string DecodeEncodedWords(std::string_view text, TMimeChar target) {
  std::string result;
  size_t from = 0;
  bool afterWord = false;
  for (;;) {
    const size_t start = text.find("=?", from);
    const size_t end = start == std::string_view::npos ? start : WordEnd(text, start);
    if (end == std::string_view::npos)
      break;
    const std::string_view before = text.substr(from, start - from);
    // Blanks ahead of the first word are ordinary text and stay.
    if (!(afterWord && IsBlank(before)))
      result += before;
    result += DecodeWord(text.substr(start, end - start), target);
    from = end;
    afterWord = true;
  }
  result += text.substr(from);
  return result;
}

std::string EncodeAsEncodedWords(std::string_view text, TMimeChar source, TMimeChar mail) {
  const std::string encoded = QPEncodeSafe(ConvertCharset(text, source, mail));
  const std::string name = IconvCharsetName(mail);
  std::string result;
  std::string word;
  const auto flush = [&] {
    if (!result.empty())
      result += ' ';
    result += "=?" + name + "?Q?" + word + "?=";
    word.clear();
  };
  for (const char c : encoded) {
    if (c != ' ') {
      word += c;
      continue;
    }
    word += '_';
    // The length counts encoded characters, so a "=XX" is three. Without a blank a word is never
    // cut, however long it gets.
    if (word.size() > 32)
      flush();
  }
  // Empty text still gives one word, with no data in it.
  if (!word.empty() || result.empty())
    flush();
  return result;
}

bool NeedsEncodedWords(std::string_view text) {
  static constexpr std::string_view specials = "\"(),/:;<=>?@[\\]";
  for (const char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b >= 0x7F || specials.find(c) != std::string_view::npos)
      return true;
  }
  return false;
}

std::string EncodeHeaderText(std::string_view text, TMimeChar source, TMimeChar mail) {
  return NeedsEncodedWords(text) ? EncodeAsEncodedWords(text, source, mail) : std::string(text);
}

std::string EncodeAddressWithName(std::string_view text, TMimeChar source, TMimeChar mail) {
  const std::string address = EmailAddressOf(text);
  const std::string name = EmailDescriptionOf(text);
  if (name.empty())
    return address;
  // A '"' or '\' makes NeedsEncodedWords answer true, so a name written plainly cannot end the
  // quotes early.
  return '"' + EncodeHeaderText(name, source, mail) + "\" <" + address + '>';
}
} // namespace vekt::net
