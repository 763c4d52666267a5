/*
 * Checks how element text is turned into typed values: a node and a field-type code go in, and a
 * Variant of the matching kind comes out. The cases reach the conversion through the free
 * function, through a reader that owns its document, and through nodes made by the writer, so that
 * writing and reading stay in step. A process-wide hook can take over a conversion, which is why
 * the test that installs one must remove it. Reading a tax number or a signature builds on the
 * same lookups and shares the tolerance for a null node.
 */
#include <gtest/gtest.h>

#include "fiscal/model/xml_reader.h"

#include "fiscal/model/signature.h"

#include <ostream>
#include <string>

using namespace vekt::fiscal::model;
using vekt::runtime::EncodeDate;
using vekt::runtime::EncodeDateTime;
using vekt::runtime::EncodeTime;
using vekt::runtime::TDateTime;
using vekt::runtime::Variant;

namespace vekt::runtime {
// Failures show the kind and the text of a value.
static void PrintTo(const Variant &value, std::ostream *os) {
  *os << VarTypeAsText(value.VarType()) << " " << VarToStr(value);
}
} // namespace vekt::runtime

namespace {
// The value of the first child \p name of a document holding \p content in it.
Variant Read(const std::string &content, uint8_t tipo) {
  TVektXmlDocument doc;
  // The content is pasted in unescaped, so a case must supply text that is valid inside an
  // element. An ampersand or a left angle bracket would fail in the parser before any conversion
  // ran.
  doc.LoadFromXml("<r><v>" + content + "</v></r>");
  return ReadNodeContent(doc.Root()->Children().FindByName("v"), tipo);
}

class Reader : public TVektXmlReader {
public:
  // Arquivo is handed to LoadFromXml, so in these tests it holds the XML text itself and not a
  // file name.
  bool LerXml() override {
    Document().LoadFromXml(Arquivo);
    return Document().Root() != nullptr;
  }
};
} // namespace

TEST(ReadNodeContent, ConvertsByFieldType) {
  struct Case {
    const char *name;
    std::string content;
    uint8_t tipo;
    Variant expected;
  };
  // Unusable input yields the type's zero value, not an error: "abc" reads as 0.0, and 5000000000
  // exceeds 2147483647, so tcInt gives 0 while tcInt64 keeps it. Integers keep only digits, so
  // "1.234" becomes 1234, whereas reals take a dot or a comma as the decimal mark. A zone suffix
  // is dropped without shifting the time: 07:08:09-03:00 stays 07:08:09.
  const Case cases[] = {
      {"text trimmed", "  a b  ", tcStr, std::string("a b")},
      {"digits as text", " 0123 ", tcEsp, std::string("0123")},
      {"integer", " 00123 ", tcInt, int64_t{123}},
      {"integer keeps its digits", "1.234", tcInt, int64_t{1234}},
      {"integer empty", "", tcInt, int64_t{0}},
      {"integer beyond 32 bits", "5000000000", tcInt, int64_t{0}},
      {"64-bit integer", "5000000000", tcInt64, int64_t{5000000000}},
      {"real", "12.34", tcDe2, 12.34},
      {"real with comma", "12,5", tcDe4, 12.5},
      {"real not a number", "abc", tcDe10, 0.0},
      {"real empty", "", tcDe1, 0.0},
      {"time", "07:08:09", tcHor, EncodeTime(7, 8, 9, 0)},
      {"time without seconds", "07:08", tcHor, EncodeTime(7, 8, 0, 0)},
      {"time digits", "070809", tcHorCFe, EncodeTime(7, 8, 9, 0)},
      {"time empty", "", tcHor, TDateTime()},
      {"Brazilian date", "05/03/2024", tcDatVcto, EncodeDate(2024, 3, 5)},
      {"US date", "03/05/2024", tcDatUSA, EncodeDate(2024, 3, 5)},
      {"date digits day first", "05032024", tcDatBR, EncodeDate(2024, 3, 5)},
      {"date", "2024-03-05", tcDat, EncodeDate(2024, 3, 5)},
      {"date and time with zone", "2024-03-05T07:08:09-03:00", tcDatHor,
       EncodeDateTime(2024, 3, 5, 7, 8, 9, 0)},
      {"date digits", "20240305", tcDatCFe, EncodeDate(2024, 3, 5)},
      {"date empty", "", tcDat, TDateTime()},
      {"true", " TRUE ", tcBoolStr, true},
      {"false", "false", tcBool, false},
      {"other text is false", "1", tcBool, false},
      {"raw text is trimmed too", " a ", tcStrOrig, std::string("a")},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Read(c.content, c.tipo), c.expected);
  }
  // A null node reads like an empty element: empty text, zero date or 0.0, each still of the kind
  // its code asks for. Callers can thus pass a failed lookup straight in.
  EXPECT_EQ(ReadNodeContent(nullptr, tcStr), Variant(std::string()));
  EXPECT_EQ(ReadNodeContent(nullptr, tcDat), Variant(TDateTime()));
  EXPECT_EQ(ReadNodeContent(nullptr, tcDe2), Variant(0.0));
}

TEST(ReadNodeContent, RefusesCodesFrom26) {
  try {
    // The message names the element and repeats its text, so the test needs a real node here and
    // not just a bad code.
    Read("a b", 26);
    ADD_FAILURE() << "no exception";
  } catch (const EVektXmlException &error) {
    EXPECT_EQ(error.Message(), "Node <v> com conteúdo inválido. a b");
  }
  // The null tolerance does not cover an unknown code: it is refused even when there is no node to
  // read.
  EXPECT_THROW(ReadNodeContent(nullptr, 255), EVektXmlException);
}

TEST(ReadNodeContent, TheHookMaySupplyTheValue) {
  // The hook outlives this test, so a destructor clears it even if a read throws; otherwise later
  // tests would run with it in place.
  struct Restore {
    ~Restore() { ReadNodeContentHook() = nullptr; }
  } restore;
  ReadNodeContentHook() = [](TVektXmlNode *node, uint8_t tipo, const std::string &texto,
                             Variant &valor) {
    // Returning false leaves the value to the built-in conversion, as the tcInt64 read below
    // shows.
    if (tipo != tcInt)
      return false;
    valor = std::string(node->Name() + ":" + texto);
    return true;
  };
  // The result "v:7" shows that the hook receives text already trimmed, and that it may return a
  // kind other than the one the code implies.
  EXPECT_EQ(Read(" 7 ", tcInt), Variant(std::string("v:7")));
  EXPECT_EQ(Read(" 7 ", tcInt64), Variant(int64_t{7}));
}

TEST(ReadNodeContent, ReadsWhatAddNodeWrote) {
  struct Writer : TVektXmlWriter {
    Writer() : TVektXmlWriter(nullptr) {}
    // GerarXml only has to exist so that the class can be instantiated; the test calls AddNode
    // directly.
    bool GerarXml() override { return true; }
  } writer;
  const TDateTime when = EncodeDateTime(2024, 3, 5, 7, 8, 9, 0);
  struct Case {
    uint8_t tipo;
    Variant written, read;
  };
  // Reading returns what the written format preserved, not the original value. tcDat loses the
  // time, tcHorCFe loses the date, and 1.2345 with three places comes back as 1.235.
  const Case cases[] = {
      {tcDatHor, when, when},
      {tcDat, when, EncodeDate(2024, 3, 5)},
      {tcDatVcto, when, EncodeDate(2024, 3, 5)},
      {tcHorCFe, when, EncodeTime(7, 8, 9, 0)},
      {tcDe3, 1.2345, 1.235},
      {tcInt, int64_t{42}, int64_t{42}},
      {tcBoolStr, true, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(static_cast<int>(c.tipo));
    // The limits 0 to 99 are wide enough for these values, so the size rules play no part. The
    // node is read as built, without being serialised in between.
    std::unique_ptr<TVektXmlNode> node = writer.AddNode(c.tipo, "A", "v", 0, 99, 1, c.written);
    EXPECT_EQ(ReadNodeContent(node.get(), c.tipo), c.read);
  }
}

TEST(ReadNodeContent, AReaderReadsItsOwnDocumentsNodesTheSameWay) {
  Reader reader;
  reader.Arquivo = "<r><qCom> 2.5000 </qCom><nItem>07</nItem></r>";
  ASSERT_TRUE(reader.LerXml());
  TVektXmlNode *root = reader.Document().Root();
  EXPECT_EQ(reader.ReadContent(root->Children().FindByName("qCom"), tcDe4), Variant(2.5));
  EXPECT_EQ(reader.ReadContent(root->Children().FindByName("nItem"), tcInt), Variant(int64_t{7}));
  // FindByName returns null for the absent child, and ReadContent turns that into empty text.
  EXPECT_EQ(reader.ReadContent(root->Children().FindByName("falta"), tcStr),
            Variant(std::string()));
}

TEST(ReadNodeCNPJCPF, TakesTheCNPJOrElseTheCPF) {
  struct Case {
    const char *xml, *result;
  };
  // A CNPJ element holding only blanks counts as absent, so the second case falls through to the
  // CPF. With neither present the result is empty text and not an exception.
  const Case cases[] = {
      {"<e><CNPJ>11222333000181</CNPJ></e>", "11222333000181"},
      {"<e><CNPJ> </CNPJ><CPF>12345678909</CPF></e>", "12345678909"},
      {"<e><CPF>12345678909</CPF></e>", "12345678909"},
      {"<e/>", ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.xml);
    Reader reader;
    reader.Arquivo = c.xml;
    ASSERT_TRUE(reader.LerXml());
    EXPECT_EQ(reader.ReadCNPJCPF(reader.Document().Root()), c.result);
    EXPECT_EQ(ReadNodeCNPJCPF(reader.Document().Root()), c.result);
  }
  EXPECT_EQ(ReadNodeCNPJCPF(nullptr), "");
}

TEST(ReadSignatureNode, ReadsPrefixedElementsAndIgnoresNull) {
  TVektXmlDocument doc;
  doc.LoadFromXml("<ds:Signature xmlns:ds=\"http://www.w3.org/2000/09/xmldsig#\"><ds:SignedInfo>"
                  "<ds:Reference URI=\" #NFe1 \"><ds:DigestValue>ZA==</ds:DigestValue>"
                  "</ds:Reference></ds:SignedInfo><ds:SignatureValue>c2ln</ds:SignatureValue>"
                  "<ds:KeyInfo><ds:X509Data><ds:X509Certificate>Y2VydA==</ds:X509Certificate>"
                  "</ds:X509Data></ds:KeyInfo></ds:Signature>");
  TSignature assinatura;
  // The elements are found although they carry the ds prefix, and the attribute value is trimmed:
  // " #NFe1 " is stored without its blanks.
  ReadSignatureNode(doc.Root(), assinatura);
  EXPECT_EQ(assinatura.URI, "#NFe1");
  EXPECT_EQ(assinatura.DigestValue, "ZA==");
  EXPECT_EQ(assinatura.SignatureValue, "c2ln");
  EXPECT_EQ(assinatura.X509Certificate, "Y2VydA==");

  // A null node leaves the structure as it was instead of clearing it, so a caller reusing one
  // structure keeps the earlier values.
  ReadSignatureNode(nullptr, assinatura);
  EXPECT_EQ(assinatura.URI, "#NFe1");
  EXPECT_EQ(ReadAttributeContent(nullptr), "");
}
