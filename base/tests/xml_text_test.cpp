/*
 * Checks the XML text helpers: escaping and decoding references, handling declarations and
 * encodings, finding and stripping tags. Most tests walk a table of rows and compare exact bytes,
 * so even odd results are part of what callers get. Accented literals have to be single
 * Windows-1252 bytes, while UTF-8 is spelled with \x escapes; if the accents turned into UTF-8,
 * the conversion and one-byte checks would fail.
 */
#include <gtest/gtest.h>

#include "base/xml_text.h"

#include "base/strings.h"
#include "platform/runtime/text.h"

using namespace vekt::base;

// The ampersand goes first: escaped after the others, a<b would become a&lt;b and then a&amp;lt;b.
// Existing references are not recognised, so &amp; turns into &amp;amp;. When escaping, the UTF-8
// flag makes no difference, hence both values are checked.
TEST(ConverterEntidadesXML, EscapesAmpersandFirst) {
  struct Case {
    const char *name, *text, *expected;
  };
  const Case cases[] = {
      {"markup characters", "a<b & \"c\" 'd'>", "a&lt;b &amp; &quot;c&quot; &#39;d&#39;&gt;"},
      {"existing reference escaped again", "&amp;", "&amp;amp;"},
      {"accents untouched", "Ação", "Ação"},
      {"empty", "", ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ConverterEntidadesXML(c.text, false, false), c.expected);
    EXPECT_EQ(ConverterEntidadesXML(c.text, false, true), c.expected);
  }
}

// Replacement is sequential: &amp;lt; becomes &lt; and then <, so &amp; has to be handled before
// &lt;. References outside a fixed list, such as &ntilde;, stay. With the UTF-8 flag the result is
// UTF-8 for either input encoding, and UTF-8 input is not encoded twice.
TEST(ConverterEntidadesXML, UnescapesInItsFixedOrder) {
  struct Case {
    const char *name;
    std::string text;
    bool utf8;
    std::string expected;
  };
  const Case cases[] = {
      {"basic references", "&lt;a&gt; &amp; &quot;x&quot; &#39;y&apos; &#45;", false,
       "<a> & \"x\" 'y' -"},
      {"accents", "&Ccedil;&atilde;o &eacute; &Uuml;", false, "Ção é Ü"},
      {"not in the list: kept", "&ntilde; &egrave; &#233;", false, "&ntilde; &egrave; &#233;"},
      {"escaped twice ends as the sign", "&amp;lt;", false, "<"},
      {"round trip", "a &lt; b &amp;&amp; c", false, "a < b && c"},
      {"utf-8 in, utf-8 out", "S&atilde;o \xC3\xA9", true, "S\xC3\xA3o \xC3\xA9"},
      {"utf-8 flag on Windows-1252 text", "S\xE3o &amp;", true, "S\xC3\xA3o &"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ConverterEntidadesXML(c.text, true, c.utf8), c.expected);
  }
  // The round trip holds because this text has no reference of its own; a literal &lt; would come
  // back as <.
  const std::string plain = "<nfe a=\"1\">Tom & 'Jerry'</nfe>";
  EXPECT_EQ(ConverterEntidadesXML(ConverterEntidadesXML(plain, false, false), true, false), plain);
}

TEST(SubstituirSePresente, ReplacesEveryOccurrence) {
  EXPECT_EQ(SubstituirSePresente("a.b.c", ".", ","), "a,b,c");
  EXPECT_EQ(SubstituirSePresente("abc", "x", ","), "abc");
  EXPECT_EQ(SubstituirSePresente("abc", "", ","), "abc");
}

TEST(DeclaraUtf8, LooksForTheEncodingInTheFirst50Characters) {
  struct Case {
    const char *name;
    std::string text;
    bool expected;
  };
  // The value must follow the word encoding and end within the first 50 characters. In
  // encoding="UTF-8" it takes characters 11 to 15, so after 35 spaces it ends at 50 and is found,
  // after 36 it ends at 51 and is missed. The utf-8 inside the ISO-8859-1 document also ends at
  // 51.
  const Case cases[] = {
      {"declaration", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><a/>", true},
      {"lower case, apostrophes", "<?xml version='1.0' encoding='utf-8'?>", true},
      {"other encoding", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>utf-8</a>", false},
      {"no declaration", "<a>utf-8</a>", false},
      {"utf-8 before encoding only", "<?xml utf-8 encoding=\"x\"?>", false},
      {"encoding past character 50",
       "<?xml version=\"1.0\"                     encoding=\"UTF-8\"?>", false},
      {"utf-8 cut at character 50", std::string(36, ' ') + "encoding=\"UTF-8\"", false},
      {"utf-8 ending at character 50", std::string(35, ' ') + "encoding=\"UTF-8\"", true},
      {"empty", "", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DeclaraUtf8(c.text), c.expected);
  }
  EXPECT_TRUE(IniciaComBomUtf8("\xEF\xBB\xBF<a/>"));
  EXPECT_TRUE(IniciaComBomUtf8("\xEF\xBB\xBF"));
  EXPECT_FALSE(IniciaComBomUtf8("\xEF\xBB"));
  EXPECT_FALSE(IniciaComBomUtf8("<a/>"));
}

TEST(Declaration, ReadsRemovesAndInsertsTheFirstProcessingInstruction) {
  const std::string decl = "<?xml version=\"1.0\"?>";
  // The instruction runs from the first <? to the next ?> and may start anywhere. The two marks
  // cannot share a question mark, so <?> yields nothing, as does an unclosed instruction.
  EXPECT_EQ(ObterDeclaracaoXML(decl + "<a/>"), decl);
  EXPECT_EQ(ObterDeclaracaoXML("x<?pi a?>y?>"), "<?pi a?>");
  EXPECT_EQ(ObterDeclaracaoXML("<?>"), "");
  EXPECT_EQ(ObterDeclaracaoXML("<?xml"), "");
  EXPECT_EQ(ObterDeclaracaoXML("<a/>"), "");

  struct Case {
    const char *name;
    std::string text;
    bool all;
    std::string expected;
  };
  // The first instruction's text is the search key: with the flag set, each identical copy goes,
  // but a different one such as <?pi?> stays.
  const Case removals[] = {
      {"first", decl + "<a>" + decl + "</a>", false, "<a>" + decl + "</a>"},
      {"every copy of the same text", decl + "<a>" + decl + "</a>", true, "<a></a>"},
      {"only the first one's text", decl + "<?pi?>", true, "<?pi?>"},
      {"no declaration", "<a/>", true, "<a/>"},
  };
  for (const Case &c : removals) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(RemoverDeclaracaoXML(c.text, c.all), c.expected);
  }

  EXPECT_EQ(InserirDeclaracaoXML("<a/>", decl), decl + "<a/>");
  EXPECT_EQ(InserirDeclaracaoXML(decl + "<a/>", "<?xml?>"), decl + "<a/>");
  EXPECT_EQ(InserirDeclaracaoXML("<a/>", "<xml?>"), "<a/>");
  EXPECT_EQ(InserirDeclaracaoXML("<a/>", "<?xml"), "<a/>");
}

// Text that does not declare UTF-8 is taken as Windows-1252, even if its bytes are already UTF-8:
// \xC3\xA3 is then read as two characters and becomes \xC3\x83\xC2\xA3. Another declaration is
// replaced, not kept beside the new one.
TEST(GarantirDeclaracaoUtf8, DeclaresAndConvertsOnlyWhatDoesNotDeclareUtf8) {
  const std::string utf8Decl(DeclaracaoXmlUtf8);
  struct Case {
    const char *name;
    std::string text, expected;
  };
  const Case cases[] = {
      {"declared: unchanged", utf8Decl + "<a>S\xC3\xA3o</a>", utf8Decl + "<a>S\xC3\xA3o</a>"},
      {"no declaration", "<a>São</a>", utf8Decl + "<a>S\xC3\xA3o</a>"},
      {"utf-8 without declaration is converted again", "<a>S\xC3\xA3o</a>",
       utf8Decl + "<a>S\xC3\x83\xC2\xA3o</a>"},
      {"other declaration replaced", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>é</a>",
       utf8Decl + "<a>\xC3\xA9</a>"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(GarantirDeclaracaoUtf8(c.text), c.expected);
  }
}

// Decoding also drops the declaration, which makes a second call a no-op: the text no longer
// declares UTF-8 and comes back unchanged.
TEST(ConverterXmlUtf8ParaAnsi, DecodesDocumentsThatDeclareUtf8) {
  const std::string utf8Decl(DeclaracaoXmlUtf8);
  EXPECT_EQ(ConverterXmlUtf8ParaAnsi(utf8Decl + "<a>S\xC3\xA3o</a>"), "<a>São</a>");
  EXPECT_EQ(ConverterXmlUtf8ParaAnsi("<a>S\xC3\xA3o</a>"), "<a>S\xC3\xA3o</a>");
  EXPECT_EQ(
      ConverterXmlUtf8ParaAnsi(ConverterXmlUtf8ParaAnsi(GarantirDeclaracaoUtf8("<a>Ação</a>"))),
      "<a>Ação</a>");
}

TEST(ConteudoDaTag, FindsTheElementByItsExactName) {
  const std::string reply = "<ret><cStat>100</cStat><xMotivo a=\"1\">Autorizado</xMotivo></ret>";
  const std::string prefixed = "<ns2:ret><ns2:cStat>100</ns2:cStat></ns2:ret>";
  struct Case {
    const char *name;
    std::string text, tag;
    bool include, anyPrefix, ignoreCase;
    std::string expected;
  };
  // The flags are, in order: include the tags, accept any prefix, ignore case. The name must end
  // at > or a space, so a line break after it prevents a match. Unclosed and self-closing elements
  // give an empty result even with tags included, so callers cannot tell them from a missing
  // element.
  const Case cases[] = {
      {"content", reply, "cStat", false, false, false, "100"},
      {"with both tags", reply, "cStat", true, false, false, "<cStat>100</cStat>"},
      {"with attributes", reply, "xMotivo", false, false, false, "Autorizado"},
      {"with attributes, tags included", reply, "xMotivo", true, false, false,
       "<xMotivo a=\"1\">Autorizado</xMotivo>"},
      {"shorter name", reply, "cSta", false, false, false, ""},
      {"longer name skipped", "<cStatX>1</cStatX><cStat>2</cStat>", "cStat", false, false, false,
       "2"},
      {"self-closing", "<a><cStat/></a>", "cStat", false, false, false, ""},
      {"self-closing, tags included", "<a><cStat/></a>", "cStat", true, false, false, ""},
      {"name followed by a line break", "<cStat\n>1</cStat>", "cStat", false, false, false, ""},
      {"case differs", reply, "CSTAT", false, false, false, ""},
      {"ignore case", reply, "CSTAT", false, false, true, "100"},
      {"ignore case keeps the text's case", "<A>Ação</A>", "a", false, false, true, "Ação"},
      {"missing", reply, "nProt", false, true, false, ""},
      {"missing closing tag", "<a><cStat>100", "cStat", false, false, false, ""},
      {"missing closing tag, tags included", "<cStat>100 and more", "cStat", true, false, false,
       ""},
      {"prefix not looked for", prefixed, "cStat", false, false, false, ""},
      {"any prefix", prefixed, "cStat", false, true, false, "100"},
      {"any prefix, tags included", prefixed, "cStat", true, true, false,
       "<ns2:cStat>100</ns2:cStat>"},
      {"empty content", "<a></a>", "a", false, false, false, ""},
      {"empty text", "", "a", false, true, true, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ConteudoDaTag(c.text, c.tag, c.include, c.anyPrefix, c.ignoreCase), c.expected);
  }
}

// Names are tried in turn: x is absent and a holds only blanks, so b wins and its content is
// trimmed to 2.
TEST(ConteudoDaPrimeiraTagEncontrada, TakesTheFirstNonEmptyTrimmedContent) {
  const std::string reply = "<r><a>  </a><b> 2 </b><c>3</c></r>";
  EXPECT_EQ(ConteudoDaPrimeiraTagEncontrada({"x", "a", "b", "c"}, reply, false, false, false), "2");
  EXPECT_EQ(ConteudoDaPrimeiraTagEncontrada({"x", "y"}, reply, false, false, false), "");
  EXPECT_EQ(ConteudoDaPrimeiraTagEncontrada({}, reply, false, false, false), "");
}

TEST(ProximaTag, FindsTheNextClosedMarkupRun) {
  struct Case {
    const char *text;
    int start, position;
    const char *expected;
  };
  // Positions count from 1 and 0 means not found; a start of 0 works like 1. The run begins at the
  // last < before the closing >, so a<b<c>d gives <c> at 4. The tag is returned in lower case.
  const Case cases[] = {
      {"a<B>c", 1, 2, "<b>"}, {"a<b>c<D>", 3, 6, "<d>"}, {"a<b<c>d", 1, 4, "<c>"},
      {"a<b", 1, 0, ""},      {"abc", 1, 0, ""},         {"a>b<c", 1, 0, ""},
      {"<a>", 0, 1, "<a>"},   {"<a>", 2, 0, ""},         {"", 1, 0, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.text) + " from " + std::to_string(c.start));
    // Starting at -1 shows that the position is written even when nothing is found.
    int position = -1;
    EXPECT_EQ(ProximaTag(c.text, c.start, position), c.expected);
    EXPECT_EQ(position, c.position);
  }
}

TEST(RemoverMarcacoes, RemovesEveryClosedRun) {
  struct Case {
    const char *text, *expected;
  };
  // The text is not scanned again after a removal: <<>> loses its inner <> and the outer pair that
  // then meets stays.
  const Case cases[] = {
      {"a<b>c</b>d", "acd"},
      {"a<b>c</b>d<", "acd<"},
      {"<p><i>x</i></p>", "x"},
      {"a<b<c>d", "a<bd"},
      {"1 > 0", "1 > 0"},
      {"<<>>", "<>"},
      {"", ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(RemoverMarcacoes(c.text), c.expected);
  }
}

TEST(DecodificarTextoXml, DecodesValuesReadFromXml) {
  struct Case {
    const char *name;
    std::string text, expected;
  };
  // Hexadecimal digits are read in pairs, one byte each, so &#x4142; gives AB and the odd last
  // digit of &#x414; is dropped. A CDATA section loses its markers but its content is not decoded,
  // so the &lt; inside it survives.
  const Case cases[] = {
      {"basic references", " a &lt; b &amp;&amp; &quot;c&quot; &#39;d&#39; &gt; ",
       "a < b && \"c\" 'd' >"},
      {"hex reference", "caf&#xE9;", "café"},
      {"hex pairs, each a byte", "&#x4142;", "AB"},
      {"every occurrence", "&#x41;&#x41;-&#x41;", "AA-A"},
      {"odd last digit dropped", "&#x414;", "A"},
      {"not hex: the digits", "&#xZZ;", "ZZ"},
      {"no semicolon: to the end", "a&#x41", "aA"},
      {"empty digits", "a&#x;b", "ab"},
      {"escaped once only: &amp; first", "&amp;lt;", "<"},
      {"decimal references kept", "&#233;", "&#233;"},
      {"CDATA loses only its markers", " <![CDATA[a &lt; b]]> ", "a &lt; b"},
      {"only the first CDATA", "<![CDATA[a]]><![CDATA[b]]>", "a<![CDATA[b]]>"},
      {"empty", "", ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DecodificarTextoXml(c.text), c.expected);
  }
}

// The lookup takes the whole reference, with & and ;, and hands back unknown ones unchanged. Names
// are case-sensitive. &apos; is not in this table, although ConverterEntidadesXML decodes it.
TEST(EntidadeParaCaractere, KnowsTheNamedTable) {
  struct Case {
    const char *reference, *expected;
  };
  const Case cases[] = {
      {"&nbsp;", " "},
      {"&amp;", "&"},
      {"&lt;", "<"},
      {"&gt;", ">"},
      {"&quot;", "\""},
      {"&#39;", "'"},
      {"&cent;", "¢"},
      {"&pound;", "£"},
      {"&yen;", "¥"},
      {"&euro;", "€"},
      {"&copy;", "©"},
      {"&reg;", "®"},
      {"&apos;", "&apos;"},
      {"&Aring;", "&Aring;"},
      {"&aelig;", "&aelig;"},
      {"&Ntilde;", "&Ntilde;"},
      {"&yacute;", "&yacute;"},
      {"&EACUTE;", "&EACUTE;"},
      {"amp", "amp"},
      {"", ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.reference);
    EXPECT_EQ(EntidadeParaCaractere(c.reference), c.expected);
  }
  // The 23 accented letters in both cases, against the case and accent tables.
  const char *letters[] = {"A", "A", "A", "A", "A", "C", "E", "E", "E", "E", "I", "I",
                           "I", "I", "O", "O", "O", "O", "O", "U", "U", "U", "U"};
  // Paired with letters by index: entry 5 joins C and cedil into &Ccedil;. Both arrays and the
  // loop's 23 must change together.
  const char *accents[] = {"grave", "acute", "circ",  "tilde", "uml",   "cedil", "grave", "acute",
                           "circ",  "uml",   "grave", "acute", "circ",  "uml",   "grave", "acute",
                           "circ",  "tilde", "uml",   "grave", "acute", "circ",  "uml"};
  for (int i = 0; i < 23; ++i) {
    const std::string upper = std::string("&") + letters[i] + accents[i] + ";";
    const std::string lower =
        std::string("&").append(vekt::runtime::LowerCase(letters[i])) + accents[i] + ";";
    SCOPED_TRACE(upper);
    const std::string u = EntidadeParaCaractere(upper), l = EntidadeParaCaractere(lower);
    // An unknown reference would come back whole, so a size of one proves it was found before its
    // character is examined.
    ASSERT_EQ(u.size(), 1u);
    ASSERT_EQ(l.size(), 1u);
    // Accented capitals start at 192 in Windows-1252. Without the cast, a signed char would make
    // these bytes negative.
    EXPECT_GE(static_cast<unsigned char>(u[0]), 192);
    EXPECT_EQ(vekt::runtime::AnsiUpperChar(l[0]), u[0]);
    EXPECT_EQ(CaractereSemAcento(u[0]), letters[i][0]);
    EXPECT_EQ(DecodificarEntidades(lower), l);
  }
}

TEST(DecodificarEntidades, DecodesNamedAndNumericReferences) {
  struct Case {
    const char *name, *text, *expected;
  };
  // Here the number is read whole and reduced to one byte: decimal 321 and hexadecimal 141 both
  // give 321 - 256 = 65, the letter A. DecodificarTextoXml takes hexadecimal digits pair by pair
  // instead. Unreadable, signed or too large numbers are copied through as they stand.
  const Case cases[] = {
      {"decimal", "&#65;", "A"},
      {"hex", "&#x41;&#X41;", "AA"},
      {"named", "caf&eacute;", "café"},
      {"unknown named kept", "&foo; &ntilde;", "&foo; &ntilde;"},
      {"decimal above 255 wraps", "&#321;", "A"},
      {"hex above 255 wraps", "&#x141;", "A"},
      {"lone ampersand", "a & b", "a & b"},
      {"ampersand up to a later semicolon", "a & b;", "a & b;"},
      {"unreadable decimal kept", "&#1a; &#; &#-1;", "&#1a; &#; &#-1;"},
      {"unreadable hex kept", "&#xG1; &#x;", "&#xG1; &#x;"},
      {"too large kept", "&#99999999999;", "&#99999999999;"},
      {"reference after text", "x&amp;y&lt;z", "x&y<z"},
      {"only a semicolon", "&;", "&;"},
      {"empty", "", ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DecodificarEntidades(c.text), c.expected);
  }
}
