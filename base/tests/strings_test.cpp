/*
 * Checks the text helpers one group at a time: conversion between UTF-8 and Windows-1252, padding,
 * searching, character classes, accents, line breaks, wrapping and splitting. Most tests run a
 * table of cases in which SCOPED_TRACE names the failing row. The accented literals count as one
 * byte per character, so lengths and positions are in bytes, while UTF-8 input is spelled out with
 * escapes.
 */
#include <gtest/gtest.h>

#include "base/strings.h"

using namespace vekt::base;

TEST(ConverterUtf8ParaAnsi, DecodesUtf8AndReturnsAnythingElseUnchanged) {
  struct Case {
    const char *name;
    std::string utf8;
    std::string ansi; // plain literals are compiled to Windows-1252
  };
  const Case cases[] = {
      {"ascii passes through", "NFe 4.00", "NFe 4.00"},
      {"two-byte letters", "S\xC3\xA3o Jo\xC3\xA3o", "São João"},
      {"euro sign", "\xE2\x82\xAC 10", "\x80 10"},
      {"outside Windows-1252", "\xE2\x88\x9E", "?"},
      {"not utf-8: unchanged", "S\xE3o", "S\xE3o"},
      {"truncated sequence: unchanged", "ab\xC3", "ab\xC3"},
      {"empty", "", ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ConverterUtf8ParaAnsi(c.utf8), c.ansi);
    EXPECT_EQ(DecodificarUtf8Condicional(c.utf8, true), c.ansi);
    // With false the text comes back as it was, even where it is valid UTF-8.
    EXPECT_EQ(DecodificarUtf8Condicional(c.utf8, false), c.utf8);
  }
}

TEST(ConverterAnsiParaUtf8, EncodesEachByteOnceAndComesBack) {
  EXPECT_EQ(ConverterAnsiParaUtf8("São"), "S\xC3\xA3o");
  EXPECT_EQ(ConverterAnsiParaUtf8("\x80"), "\xE2\x82\xAC");
  EXPECT_EQ(ConverterAnsiParaUtf8(""), "");
  std::string every;
  // The counter is an int because a char could never reach 256. The text holds each byte from 1 to
  // 255, including those Windows-1252 assigns no character, such as 0x81, and these must survive
  // the round trip too.
  for (int c = 1; c < 256; ++c)
    every += static_cast<char>(c);
  EXPECT_EQ(ConverterUtf8ParaAnsi(ConverterAnsiParaUtf8(every)), every);
}

TEST(ConverterParaTextoNativo, KeepsTheBytes) {
  const std::string text = "Não \x80\x81\xFF";
  EXPECT_EQ(ConverterParaTextoNativo(text), text);
  EXPECT_EQ(ConverterTextoNativoParaAnsi(text), text);
}

// A width is exact: a shorter text is filled up and a longer one loses its end, on whichever side
// the padding goes. PreencherAEsquerda("abcde", 3, '*') therefore gives "abc", not "cde", and
// InteiroComZeros(-5, 3) fills the two characters of "-5" up to "0-5".
TEST(Padding, PadsBelowTheWidthAndKeepsTheFirstCharactersAbove) {
  struct Case {
    const char *name;
    std::string actual, expected;
  };
  const Case cases[] = {
      {"right: padded", PreencherADireita("ab", 5, '.'), "ab..."},
      {"right: cut", PreencherADireita("abcde", 3, '.'), "abc"},
      {"right: exact", PreencherADireita("abc", 3, '.'), "abc"},
      {"right: negative width", PreencherADireita("abc", -1, '.'), ""},
      {"left: padded", PreencherAEsquerda("ab", 5, '*'), "***ab"},
      {"left: first characters, not last", PreencherAEsquerda("abcde", 3, '*'), "abc"},
      {"left: default blank", PreencherAEsquerda("7", 3), "  7"},
      {"zeros: trimmed first", ZerosAEsquerda("  42 ", 5), "00042"},
      {"zeros: longer text cut", ZerosAEsquerda("12345", 3), "123"},
      {"integer", InteiroComZeros(42, 6), "000042"},
      {"integer: zeros before the sign", InteiroComZeros(-5, 3), "0-5"},
      {"integer: 64-bit", InteiroComZeros(9000000000000000000, 20), "09000000000000000000"},
      {"blanks", TextoDeEspacos(3), "   "},
      {"no blanks", TextoDeEspacos(0), ""},
      {"default for blanks trimmed", TextoOuPadrao("  ", "x", true), "x"},
      {"blanks kept untrimmed", TextoOuPadrao("  ", "x", false), "  "},
      {"default for empty", TextoOuPadrao("", "x", false), "x"},
      {"text kept untrimmed", TextoOuPadrao(" a ", "x", true), " a "},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.actual, c.expected);
  }
  EXPECT_EQ(ByteParaCaractere(0xE3), 'ã');
  // One byte per character gives 4; the same word in UTF-8 would take 6 bytes.
  EXPECT_EQ(ComprimentoDoTexto("Ação"), 4);
}

// Positions count from 1 and 0 means not found. In "aaaa" the text "aa" begins at 1, 2 and 3, so
// the last position is 3 and the count is 3; a search that resumed after each hit would count only
// 2.
TEST(Searching, CountsOverlappingOccurrences) {
  struct Case {
    const char *sub, *text;
    int last, count;
  };
  const Case cases[] = {
      {"aa", "aaaa", 3, 3}, {"ab", "xabyab", 5, 2}, {"z", "abc", 0, 0},
      {"", "abc", 0, 0},    {"abc", "ab", 0, 0},    {"a", "a", 1, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.sub) + " in " + c.text);
    // The two functions take their arguments in opposite order: the searched text comes second
    // here and first in the count.
    EXPECT_EQ(PosicaoDaUltimaOcorrencia(c.sub, c.text), c.last);
    EXPECT_EQ(ContarOcorrencias(c.text, c.sub), c.count);
  }
}

TEST(ExtrairTextoEntre, NeedsBothMarkersInOrder) {
  struct Case {
    const char *name, *text, *start, *end;
    bool include;
    const char *expected;
  };
  // The end marker is looked for only after the start marker, so the leading "</a>" of the third
  // case is passed over and the answer is "1". A missing marker gives an empty text even when the
  // markers are to be included.
  const Case cases[] = {
      {"between", "x<a>1</a>y", "<a>", "</a>", false, "1"},
      {"with markers", "x<a>1</a>y", "<a>", "</a>", true, "<a>1</a>"},
      {"first start, first end after it", "</a><a>1</a><a>2</a>", "<a>", "</a>", false, "1"},
      {"no end after the start", "</a>x<a>1", "<a>", "</a>", false, ""},
      {"no end after the start, included", "</a>x<a>1", "<a>", "</a>", true, ""},
      {"no start", "x</a>", "<a>", "</a>", false, ""},
      {"empty start", "x</a>", "", "</a>", false, ""},
      {"empty between", "[]", "[", "]", false, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ExtrairTextoEntre(c.text, c.start, c.end, c.include), c.expected);
  }
}

TEST(DetectarSeparador, FollowsTheOrderOfTheCandidates) {
  // The comma comes first in the text, yet the semicolon is the answer: the rank among the
  // candidates decides, not the position. Listing the comma first, as in ",;", turns the result
  // round, and a blank is the answer when no candidate occurs.
  EXPECT_EQ(DetectarSeparador("a,b;c", ""), ';');
  EXPECT_EQ(DetectarSeparador("a,b|c"), ',');
  EXPECT_EQ(DetectarSeparador("a,b;c", ",;"), ',');
  EXPECT_EQ(DetectarSeparador("a\tb", "\t"), '\t');
  EXPECT_EQ(DetectarSeparador("abc"), ' ');
  EXPECT_EQ(DetectarSeparador(""), ' ');
}

TEST(IniciaComItemDaLista, MatchesOnlyClosedItemsAtTheStartOrAfterABar) {
  struct Case {
    const char *text, *list;
    bool expected;
  };
  // An item counts only with a bar on both sides, so "prod" is not found in "|det|prod" nor "det"
  // in "det|". The text may go on after the item, as "detExport" does, but must hold all of it:
  // "de" does not match "det". In "a|det" the item matches after the bar in the text.
  const Case cases[] = {
      {"detExport", "|det|prod|", true},
      {"prod", "|det|prod|", true},
      {"prod", "|det|prod", false},
      {"xdet", "|det|", false},
      {"a|det", "|det|", true},
      {"det", "||", false},
      {"det", "", false},
      {"", "|det|", false},
      {"de", "|det|", false},
      {"det", "det|", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.text) + " in " + c.list);
    EXPECT_EQ(IniciaComItemDaLista(c.text, c.list), c.expected);
  }
}

TEST(CharacterClasses, AreAsciiOnly) {
  for (int code = 0; code < 256; ++code) {
    // Codes from 128 up turn negative where char is signed; they must still fall into none of the
    // classes.
    const char c = static_cast<char>(code);
    const bool letter = (code >= 'A' && code <= 'Z') || (code >= 'a' && code <= 'z');
    const bool digit = code >= '0' && code <= '9';
    SCOPED_TRACE(code);
    EXPECT_EQ(EhLetra(c), letter);
    EXPECT_EQ(EhDigito(c), digit);
    EXPECT_EQ(EhLetraOuDigito(c), letter || digit);
    EXPECT_EQ(EhCaractereBase64(c), letter || digit || c == '+' || c == '/');
  }
  struct Case {
    const char *text;
    bool alphanumeric, numeric;
    const char *digits, *alphanumerics;
  };
  // An empty text is alphanumeric but not numeric, so a caller that needs content has to test for
  // it apart from EhAlfanumerico. Accented letters belong to no class, which is why "Ação 1" is
  // reduced to "Ao1".
  const Case cases[] = {
      {"", true, false, "", ""},
      {"0123", true, true, "0123", "0123"},
      {"ab12", true, false, "12", "ab12"},
      {"12.345-6", false, false, "123456", "123456"},
      {"Ação 1", false, false, "1", "Ao1"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(EhAlfanumerico(c.text), c.alphanumeric);
    EXPECT_EQ(EhNumerico(c.text), c.numeric);
    EXPECT_EQ(ExtrairDigitos(c.text), c.digits);
    EXPECT_EQ(ExtrairAlfanumericos(c.text), c.alphanumerics);
  }
}

TEST(EhBase64, AllowsAtMostTwoPaddingCharactersAtTheEnd) {
  struct Case {
    const char *text;
    bool expected;
  };
  // The length must be a multiple of four, which rules out "QUJDR", and '=' may stand only in the
  // last two places: "Q===" has one too many and "Q=QQ" has it before other characters.
  const Case cases[] = {
      {"QUJD", true},  {"QQ==", true},     {"QUI=", true},  {"Q===", false},
      {"====", false}, {"QUJDR", false},   {"", false},     {"Q=QQ", false},
      {"a+/9", true},  {"QUJDRA==", true}, {"QU-D", false}, {"QUJ\xE3", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(EhBase64(c.text), c.expected);
  }
}

TEST(CaractereNoConjunto, TestsTheCodeInTheSet) {
  CharSet set;
  set.set('a').set(0xE3).set(0);
  EXPECT_TRUE(CaractereNoConjunto('a', set));
  // As a signed char this is negative, so the lookup has to go by the unsigned code 0xE3, which is
  // the bit set above.
  EXPECT_TRUE(CaractereNoConjunto('ã', set));
  EXPECT_TRUE(CaractereNoConjunto('\0', set));
  EXPECT_FALSE(CaractereNoConjunto('b', set));
  EXPECT_FALSE(CaractereNoConjunto('\xFF', set));
}

TEST(CaractereSemAcento, MapsTheUpperHalfByTheAccentTable) {
  // Each accented character beside its unaccented form.
  const std::string_view pairs = "ÀAÁAÂAÃAÄAÅAÆAÇCÈEÉEÊEËEÌIÍIÎIÏIÐDÑNÒOÓOÔOÕOÖO×xØ0ÙUÚUÛUÜUÝYÞbßB"
                                 "àaáaâaãaäaåaæaçcèeéeêeëeìiíiîiïiðoñnòoóoôoõoöo÷/ø0ùuúuûuüuýyþbÿy";
  // The 64 codes from 192 to 255 make 64 pairs of one byte each. Were the literal stored as UTF-8
  // it would be longer, and the assertion stops the test before the loop reads misaligned pairs.
  ASSERT_EQ(pairs.size(), 128u);
  for (size_t i = 0; i < pairs.size(); i += 2) {
    SCOPED_TRACE(static_cast<int>(static_cast<unsigned char>(pairs[i])));
    EXPECT_EQ(static_cast<unsigned char>(pairs[i]), 192 + i / 2); // every code, in order
    EXPECT_EQ(CaractereSemAcento(pairs[i]), pairs[i + 1]);
  }
  for (int code = 0; code < 192; ++code)
    EXPECT_EQ(CaractereSemAcento(static_cast<char>(code)), static_cast<char>(code)) << code;
}

TEST(RemoverAcentos, KeepsTheLengthAndBlanksWhatIsNotPlainText) {
  struct Case {
    const char *name;
    std::string text, expected;
  };
  // Each character gives exactly one, so positions in the result still match the text: the degree
  // sign in "10° 1ª" becomes a blank of its own beside the blank already there. The text with a
  // zero byte needs its length, 5, because a plain literal would end at that byte.
  const Case cases[] = {
      {"accents", "Ação Ñandú", "Acao Nandu"},
      {"degree, ordinals, section, euro", "10° 1ª 2º §3 €", "10  1  2   3  "},
      {"tab blanked, LF CR and backspace kept", "a\tb\nc\rd\be", "a b\nc\rd\be"},
      {"controls and DEL", std::string("a\0b\x1F\x7F", 5), "a b  "},
      {"empty", "", ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(RemoverAcentos(c.text), c.expected);
  }
}

TEST(TrocarQuebrasDeLinha, NormalisesEveryBreakKind) {
  struct Case {
    const char *name, *text, *newBreak, *expected;
  };
  // CR LF counts as one break, so "A\r\nB" gives a single bar, while LF CR gives two. A text of
  // nothing but blanks and breaks comes back untouched, without any replacement.
  const Case cases[] = {
      {"to bar", "A\r\nB\rC\nD", "|", "A|B|C|D"},
      {"to LF", "A\r\nB\rC\nD", "\n", "A\nB\nC\nD"},
      {"to CR LF", "A\nB\r\n", "\r\n", "A\r\nB\r\n"},
      {"LF CR is two breaks", "A\n\rB", "|", "A||B"},
      {"only blanks and breaks: unchanged", " \r\n \r", "|", " \r\n \r"},
      {"empty", "", "|", ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(TrocarQuebrasDeLinha(c.text, c.newBreak), c.expected);
  }
}

TEST(RemoverQuebraFinal, RemovesOneTrailingTerminator) {
  EXPECT_EQ(RemoverQuebraFinal("a\r\n\r\n"), "a\r\n");
  EXPECT_EQ(RemoverQuebraFinal("a\r\n", ""), "a");
  // The default terminator is the pair CR LF and has to match whole, so a lone LF stays.
  EXPECT_EQ(RemoverQuebraFinal("a\n"), "a\n");
  EXPECT_EQ(RemoverQuebraFinal("a;;", ";"), "a;");
  EXPECT_EQ(RemoverQuebraFinal("\r\n"), "");
  EXPECT_EQ(RemoverQuebraFinal(""), "");
}

TEST(QuebrarEmLinhas, WrapsAtTheColumnsAndKeepsTagOpeningsWhole) {
  struct Case {
    const char *name;
    std::string text;
    int columns, maxLines;
    bool pad;
    std::string expected;
  };
  const std::string x200(200, 'x');
  // Each line ends in LF, the last one too, so even an empty text gives "\n". A line limit of 0
  // means no limit: 200 characters at 80 columns give lines of 80, 80 and 40, and a limit of 2
  // drops the last 40. A cut that would fall right after '<' or "</" moves two characters on, so
  // "abc<" becomes "abc<de" at width 4.
  const Case cases[] = {
      {"empty", "", 80, 20, false, "\n"},
      {"empty padded", "", 4, 20, true, "    \n"},
      {"200 characters at 80", x200, 80, 0, false,
       std::string(80, 'x') + "\n" + std::string(80, 'x') + "\n" + std::string(40, 'x') + "\n"},
      {"line limit", x200, 80, 2, false, std::string(80, 'x') + "\n" + std::string(80, 'x') + "\n"},
      {"breaks kept, CR LF taken as LF", "ab\r\ncd\nef", 80, 0, false, "ab\ncd\nef\n"},
      {"break exactly after the width", "abcd\nef", 4, 0, false, "abcd\nef\n"},
      {"empty lines", "\n\na", 4, 0, false, "\n\na\n"},
      {"padded", "ab\ncdefgh", 4, 0, true, "ab  \ncdef\ngh  \n"},
      {"not after '<'", "abc<de>fg", 4, 0, false, "abc<de\n>fg\n"},
      {"not after \"</\"", "ab</c>de", 4, 0, false, "ab</c>\nde\n"},
      {"lengthened line cut back when padded", "abc<de>fg", 4, 0, true, "abc<\n>fg \n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(QuebrarEmLinhas(c.text, c.columns, c.maxLines, c.pad), c.expected);
  }
}

TEST(TrechoInicial, KeepsAShortTextAndCutsALongOneWhereACharacterBegins) {
  struct Case {
    const char *name;
    std::string text;
    std::size_t max;
    std::string expected;
  };
  // The size limits only the kept text; the mark and the full length in bytes come on top of it.
  // In "S\xC3\xA3o Paulo" a limit of 2 falls between C3 and A3, so the cut moves back to 1 and
  // only "S" remains, while a limit of 3 keeps the whole letter.
  const Case cases[] = {
      {"shorter", "abc", 4, "abc"},
      {"exactly the size", "abcd", 4, "abcd"},
      {"longer", "abcdef", 4, "abcd [...] (6 bytes)"},
      {"empty", "", 0, ""},
      // "ã" is C3 A3 in UTF-8: a cut after C3 keeps neither byte.
      {"inside a UTF-8 sequence", "S\xC3\xA3o Paulo", 2, "S [...] (10 bytes)"},
      {"after a UTF-8 sequence", "S\xC3\xA3o Paulo", 3, "S\xC3\xA3 [...] (10 bytes)"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(TrechoInicial(c.text, c.max), c.expected);
  }
}

TEST(QuebrarEmLinhas, TakesAWidthBelowOneAsOne) {
  // Zero or negative columns once gave empty lines without end.
  for (int columns : {0, -3}) {
    SCOPED_TRACE(columns);
    EXPECT_EQ(QuebrarEmLinhas("abc", columns, 0, false), "a\nb\nc\n");
    EXPECT_EQ(QuebrarEmLinhas("ab", columns, 0, true), "a\nb\n");
    // The padding uses the corrected width as well, hence one blank.
    EXPECT_EQ(QuebrarEmLinhas("", columns, 0, true), " \n");
  }
  // At width 1 the second line would end right after '<', so it takes two more characters and
  // becomes "<bc".
  EXPECT_EQ(QuebrarEmLinhas("a<bc", 1, 0, false), "a\n<bc\n");
}

TEST(DividirTexto, SplitsFieldsAndQuotedFields) {
  struct Case {
    const char *name;
    char delimiter;
    const char *text;
    TSplitResult expected;
  };
  // A delimiter at the end opens no further field, so "a," gives one, while one at the start or
  // next to another leaves an empty field. A lone quote still gives one empty field, but an empty
  // text gives none. An unclosed quote takes all that is left, delimiters included.
  const Case cases[] = {
      {"empty fields between delimiters", ',', "a,,b", {"a", "", "b"}},
      {"leading delimiter", ',', ",a", {"", "a"}},
      {"no empty last field", ',', "a,", {"a"}},
      {"quoted field keeps delimiters", ',', "\"x,y\",z", {"x,y", "z"}},
      {"quoted fields in a row", ';', "\"a;b\";\"c\";d", {"a;b", "c", "d"}},
      {"unclosed quote takes the rest", ',', "a,\"b,c", {"a", "b,c"}},
      {"quote inside a field not recognised", ',', "a\"b,\"c,d\"", {"a\"b", "\"c", "d\""}},
      {"lone quote", ',', "\"", {""}},
      {"empty text", ',', "", {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DividirTexto(c.delimiter, c.text), c.expected);
  }
}

TEST(SepararCamposDelimitados, AppendsToTheListAndCountsWhatItAppended) {
  vekt::runtime::TStringList list;
  list.Add("kept");
  // The result counts the fields of this call only, not the "kept" already in the list.
  EXPECT_EQ(SepararCamposDelimitados("a,,b", ',', list, '"'), 3);
  EXPECT_EQ(SepararCamposDelimitados("\"x,y\",z", ',', list, '"'), 2);
  EXPECT_EQ(SepararCamposDelimitados("", ',', list, '"'), 0);
  EXPECT_EQ(SepararCamposDelimitados("'p;q';r", ';', list, '\''), 2);
  // A quote equal to the delimiter quotes nothing.
  EXPECT_EQ(SepararCamposDelimitados("s|t", '|', list, '|'), 2);
  const char *expected[] = {"kept", "a", "", "b", "x,y", "z", "p;q", "r", "s", "t"};
  // The calls add 3, 2, 0, 2 and 2 fields to the one kept, which makes 10. A different count ends
  // the test here, before the loop reads past the expected values.
  ASSERT_EQ(list.Count(), 10);
  for (int i = 0; i < list.Count(); ++i)
    EXPECT_EQ(list[i], expected[i]) << i;
}
