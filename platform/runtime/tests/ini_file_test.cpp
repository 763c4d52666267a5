/*
 * Checks TMemIniFile as a store of sections and keys that is filled from lines or a file, read
 * with defaults, edited and turned back into text. Tests load it through SetStrings, the path
 * constructor or the write methods, then look at the result through the readers, GetStrings or the
 * bytes on disk. Edits stay in memory until UpdateFile, so the order of write, UpdateFile and
 * reread matters.
 */
#include <gtest/gtest.h>

#include "platform/runtime/ini_file.h"

#include "platform/testing/test_support.h"

using namespace vekt::runtime;
using vekt::testing::ReadBytes;
using vekt::testing::TempFolder;
using vekt::testing::WriteBytes;

// Splits one literal into lines, at \r\n and at a bare \n alike; the first test mixes both.
static TStringList Lines(const std::string &text) {
  TStringList lines;
  lines.SetText(text);
  return lines;
}

TEST(TMemIniFile, ReadsSectionsAndKeysWithoutCaseSkippingComments) {
  TMemIniFile ini;
  // A key before the first header belongs to no section, and a line without '=' gives no key.
  // Spaces around '=' are dropped, and the first '=' splits the line, so x=1=2 reads as 1=2.
  ini.SetStrings(Lines("; header\r\n"
                       "orphan=1\r\n"
                       "[NFe_SP_P]\r\n"
                       "NfeAutorizacao_4.00 = https://a\r\n"
                       ";NfeAutorizacao_4.00=https://commented\r\n"
                       "Usar=\r\n"
                       "no key line\r\n"
                       "[Other]\n"
                       "x=1=2\n"
                       "[nfe_sp_p]\n"
                       "Tail=t\n"));
  EXPECT_TRUE(ini.SectionExists("NFE_SP_P"));
  EXPECT_FALSE(ini.SectionExists("orphan"));
  EXPECT_EQ(ini.ReadString("nfe_sp_p", "NFEAUTORIZACAO_4.00", "?"), "https://a");
  // A key that is present but empty gives the empty text; the default is for a missing key.
  EXPECT_EQ(ini.ReadString("NFe_SP_P", "Usar", "?"), "");
  EXPECT_EQ(ini.ReadString("NFe_SP_P", "missing", "?"), "?");
  EXPECT_EQ(ini.ReadString("Other", "x", "?"), "1=2");
  TStringList keys;
  ini.ReadSection("NFE_SP_P", keys); // the repeated section joined the first
  EXPECT_EQ(keys.CommaText(), "NfeAutorizacao_4.00,Usar,Tail");
  // The list still holds the key names from above: ReadSections replaces its content. The section
  // keeps its first spelling, not the later nfe_sp_p.
  ini.ReadSections(keys);
  EXPECT_EQ(keys.CommaText(), "NFe_SP_P,Other");
}

TEST(TMemIniFile, TypedValuesAndDefaults) {
  TMemIniFile ini;
  ini.WriteBool("DFe", "On", true);
  ini.WriteBool("DFe", "Off", false);
  ini.WriteInteger("DFe", "N", -42);
  ini.WriteString("DFe", "Text", "abc");
  EXPECT_EQ(ini.ReadString("DFe", "On", ""), "1");
  EXPECT_EQ(ini.ReadString("DFe", "Off", ""), "0");
  EXPECT_TRUE(ini.ReadBool("DFe", "On", false));
  EXPECT_FALSE(ini.ReadBool("DFe", "Off", true));
  EXPECT_TRUE(ini.ReadBool("DFe", "Missing", true));
  EXPECT_TRUE(ini.ReadBool("DFe", "Text", true)); // not a number: the default
  EXPECT_EQ(ini.ReadInteger("DFe", "N", 0), -42);
  EXPECT_EQ(ini.ReadInteger("DFe", "Text", 7), 7);
}

TEST(TMemIniFile, WritingKeepsOrderAndReplacesInPlace) {
  TMemIniFile ini;
  ini.WriteString("B", "k1", "1");
  ini.WriteString("A", "k", "x");
  ini.WriteString("B", "k2", "2");
  // Finds section B and key k1 despite the case, and changes the value while keeping their place
  // and first spelling.
  ini.WriteString("b", "K1", "one");
  TStringList lines;
  ini.GetStrings(lines);
  // A blank line stands between sections but not after the last, so erasing A below removes the
  // separator too.
  EXPECT_EQ(lines.Text(), "[B]\r\nk1=one\r\nk2=2\r\n\r\n[A]\r\nk=x\r\n");
  ini.DeleteKey("B", "K2");
  ini.EraseSection("a");
  ini.GetStrings(lines);
  EXPECT_EQ(lines.Text(), "[B]\r\nk1=one\r\n");
}

TEST(TMemIniFile, FileIsReadAtStartAndWrittenWholeByUpdateFile) {
  TempFolder temp;
  const std::string path = temp.File("conf.ini");
  EXPECT_FALSE(TMemIniFile(path).SectionExists("DFe")); // missing file: empty
  WriteBytes(path, "[DFe]\r\nUF=SP\r\n");
  TMemIniFile ini(path);
  EXPECT_EQ(ini.ReadString("dfe", "uf", ""), "SP");
  ini.WriteString("DFe", "UF", "PR");
  EXPECT_EQ(ReadBytes(path), "[DFe]\r\nUF=SP\r\n"); // nothing written before UpdateFile
  ini.UpdateFile();
  EXPECT_EQ(ReadBytes(path), "[DFe]\r\nUF=PR\r\n");
  EXPECT_EQ(TMemIniFile(path).ReadString("DFe", "UF", ""), "PR");
}
