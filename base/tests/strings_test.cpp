#include "base/strings.h"

#include <gtest/gtest.h>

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
    EXPECT_EQ(DecodificarUtf8Condicional(c.utf8, false), c.utf8);
  }
}

TEST(ConverterAnsiParaUtf8, EncodesEachByteOnceAndComesBack) {
  EXPECT_EQ(ConverterAnsiParaUtf8("São"), "S\xC3\xA3o");
  EXPECT_EQ(ConverterAnsiParaUtf8("\x80"), "\xE2\x82\xAC");
  EXPECT_EQ(ConverterAnsiParaUtf8(""), "");
  std::string every;
  for (int c = 1; c < 256; ++c)
    every += static_cast<char>(c);
  EXPECT_EQ(ConverterUtf8ParaAnsi(ConverterAnsiParaUtf8(every)), every);
}

TEST(ConverterParaTextoNativo, KeepsTheBytes) {
  const std::string text = "Não \x80\x81\xFF";
  EXPECT_EQ(ConverterParaTextoNativo(text), text);
  EXPECT_EQ(ConverterTextoNativoParaAnsi(text), text);
}
