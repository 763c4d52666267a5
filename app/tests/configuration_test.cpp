/*
 * Checks how TConfiguracao reads its XML file and how the conversions in variant_convert turn
 * attribute texts into typed values. One fixture file holds the good case; the other file tests
 * derive theirs from it by replacing a piece of text, so each failure comes from one known change.
 * Failures are compared by their full message wherever the program itself words it. The last test
 * calls the conversions directly, to cover more forms than the fixture can hold.
 */
#include <gtest/gtest.h>

#include "app/configuration.h"

#include "app/variant_convert.h"
#include "fiscal/model/xml_document.h"
#include "platform/runtime/exception.h"
#include "platform/testing/test_support.h"

#include <string>
#include <vector>

namespace vekt::app {
namespace {
using runtime::EVariantTypeCastError;
using testing::MessageOf;

const std::string kFixture = std::string(VEKT_TEST_DATA) + "/configuracao.xml";

// Builds the expected conversion error: "Null" as the source type stands for an attribute that is
// absent, "String" for one whose text cannot be converted.
std::string CastMessage(const char *from, const char *to) {
  return std::string("Não é possível converter tipo de variant (") + from + ") em tipo (" + to +
         ")";
}

// The fixture with every \p from replaced by \p to, written as a file of its own.
class ConfiguracaoTest : public ::testing::Test {
protected:
  // Works on the raw bytes, so a variant may be malformed XML. A piece of text that is not in the
  // fixture is reported, as the case would otherwise run on an unchanged file.
  std::string Variant(const std::string &from, const std::string &to) {
    std::string text = testing::ReadBytes(kFixture);
    EXPECT_NE(text.find(from), std::string::npos) << from;
    // The search resumes after the inserted text, so a replacement that contains the searched text
    // is not replaced again without end.
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
      text.replace(at, from.size(), to);
    const std::string path = folder_.File("variant" + std::to_string(++count_) + ".xml");
    testing::WriteBytes(path, text);
    return path;
  }
  testing::TempFolder folder_;
  // Numbers the files, so one test can keep several variants side by side.
  int count_ = 0;
};

TEST_F(ConfiguracaoTest, ReadsSessionSettingsAndCompaniesInFileOrder) {
  int status = -1;
  // The status starts at -1 so that it cannot pass for success unless the command sets it.
  testing::CommandOutput("xmllint --noout " + testing::ShellQuote(kFixture), &status);
  EXPECT_EQ(status, 0); // the fixture is a well-formed file of its own

  const TConfiguracao c(kFixture);
  EXPECT_EQ(c.Host, "127.0.0.1");
  EXPECT_EQ(c.Database, "vendas");
  EXPECT_EQ(c.Porta, 5432);
  // The fixture writes this attribute as " 7"; blanks around an integer are ignored.
  EXPECT_EQ(c.Usuario, 7);
  // The second Nfe wins.
  EXPECT_EQ(c.Ambiente, 2);
  EXPECT_EQ(c.CaminhoUnidanfe, "/opt/unidanfe");
  EXPECT_EQ(c.VersaoLayout, "4.00");
  EXPECT_TRUE(c.IncluirFaturas);             // "true"
  EXPECT_FALSE(c.RecalcularFaturas);         // "FALSE"
  EXPECT_FALSE(c.PermitirEdicaoXML);         // "0"
  EXPECT_TRUE(c.PermitirReimpressaoDanfe);   // "1"
  EXPECT_TRUE(c.IncluirCodigoBarrasProduto); // " 2 "
  EXPECT_FALSE(c.UtilizarReferenciaProduto); // "False"
  EXPECT_TRUE(c.UtilizarWebServiceSVCRS);    // "TRUE"
  EXPECT_TRUE(c.UtilizarWinHttp);            // "-1"

  ASSERT_EQ(c.Empresas.Count(), 3);
  const TDadosEmpresa &e = c.Empresas[0];
  EXPECT_EQ(e.Estado, TEstado::Existente);
  EXPECT_EQ(e.CNPJ, "12345678000195");
  EXPECT_EQ(e.IE, "150000001");
  // The parser resolves the escaped ampersand, so the name arrives as plain text.
  EXPECT_EQ(e.RazaoSocial, "Comércio Belém & Filhos Ltda");
  EXPECT_EQ(e.Fantasia, "Loja éxito"); // "&#233;"
  EXPECT_EQ(e.Telefone, "9132220000");
  EXPECT_EQ(e.Fax, "");
  EXPECT_EQ(e.Cidade, "Belém");
  EXPECT_EQ(e.Uf, "PA");
  EXPECT_EQ(e.EnderecoLogradouro, "Av. Nazaré");
  EXPECT_EQ(e.EnderecoNumero, "100");
  EXPECT_EQ(e.EnderecoComplemento, "Sala 2");
  EXPECT_EQ(e.EnderecoBairro, "Nazaré");
  EXPECT_EQ(e.EnderecoCep, "66035000");
  EXPECT_EQ(e.EnderecoNomecontato, "João");
  EXPECT_EQ(e.CodigoMunicipio, 1501402);
  EXPECT_EQ(e.CodigoUf, 15);
  EXPECT_EQ(e.ChaveNfeUtil, "");
  EXPECT_EQ(e.Email, "");
  EXPECT_EQ(e.IM, "");
  EXPECT_EQ(e.Suframa, "");
  EXPECT_DOUBLE_EQ(e.RedutorBaseCalculoIcms, 0.5); // "0,5"
  EXPECT_EQ(e.CRT, 3);
  EXPECT_DOUBLE_EQ(e.PercentualCreditoSN, 1.25); // "1.25"

  // The first Endereco counts; the order of the file is kept.
  EXPECT_EQ(c.Empresas[1].Cidade, "Ananindeua");
  EXPECT_DOUBLE_EQ(c.Empresas[1].PercentualCreditoSN, 2.56);
  EXPECT_EQ(c.Empresas[2].RazaoSocial, "Terceira");
  EXPECT_EQ(c.Empresas[2].CRT, 2);
  // A negative reducer is kept as read; the reading sets no lower limit at zero.
  EXPECT_DOUBLE_EQ(c.Empresas[2].RedutorBaseCalculoIcms, -100);
}

TEST_F(ConfiguracaoTest, AnyRootNameAndTheFileEncodingsGiveTheSameTexts) {
  struct Case {
    const char *name;
    std::string path;
  };
  // Without the leading "<" the search text fits both the opening and the closing tag, so the root
  // stays balanced.
  std::vector<Case> cases = {{"root Parametros", Variant("Configuracao>", "Parametros>")}};
  for (const char *encoding : {"ISO-8859-1", "windows-1252"}) {
    const std::string path = folder_.File(std::string(encoding) + ".xml");
    // Only the declaration changes here and the bytes are still UTF-8; iconv then converts them to
    // match it. Without both steps the declaration and the contents would disagree.
    const std::string declared =
        Variant("encoding=\"UTF-8\"", std::string("encoding=\"") + encoding + "\"");
    int status = 0;
    testing::CommandOutput("iconv -f UTF-8 -t " + std::string(encoding) + " " +
                               testing::ShellQuote(declared) + " > " + testing::ShellQuote(path),
                           &status);
    ASSERT_EQ(status, 0) << encoding;
    // These are the UTF-8 bytes of "Belém"; in both target encodings the "é" is a single byte, so
    // finding them would mean that nothing was converted.
    ASSERT_EQ(testing::ReadBytes(path).find("Bel\xC3\xA9m"),
              std::string::npos); // really re-encoded
    cases.push_back({encoding, path});
  }
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const TConfiguracao read(c.path);
    // Stops the test on a wrong count, because the lines below index into the list.
    ASSERT_EQ(read.Empresas.Count(), 3);
    EXPECT_EQ(read.Empresas[0].Cidade, "Belém");
    EXPECT_EQ(read.Empresas[0].RazaoSocial, "Comércio Belém & Filhos Ltda");
    EXPECT_EQ(read.Empresas[0].EnderecoNomecontato, "João");
    EXPECT_EQ(read.Empresas[1].Cidade, "Ananindeua");
    EXPECT_EQ(read.Porta, 5432);
  }
}

TEST_F(ConfiguracaoTest, AMissingOrUnconvertibleAttributeFailsTheWholeRead) {
  struct Case {
    const char *name;
    std::string from, to;
    std::string message;
  };
  // Attribute names are case-sensitive, so renaming Razaosocial to RazaoSocial makes it count as
  // absent. A real number may have a comma or a point but not both, which is why "1.234,5" fails.
  // The last case is no conversion error: the renamed element leaves its company without an
  // address.
  const Case cases[] = {
      {"Empresa without Fax", " Fax=\"\" NomeContato=\"Jo", " NomeContato=\"Jo",
       CastMessage("Null", "String")},
      {"RazaoSocial is not Razaosocial", "Razaosocial=\"Segunda", "RazaoSocial=\"Segunda",
       CastMessage("Null", "String")},
      {"boolean sim", "PermitirEdicaoXML=\"0\"", "PermitirEdicaoXML=\"sim\"",
       CastMessage("String", "Boolean")},
      {"port with letters", "Porta=\"5432\"", "Porta=\"54x\"", CastMessage("String", "Integer")},
      {"hexadecimal port", "Porta=\"5432\"", "Porta=\"$10\"", CastMessage("String", "Integer")},
      {"missing user", " Usuario=\" 7\"", "", CastMessage("Null", "Integer")},
      {"thousands separator", "CRT=\"3\" PercentualCreditoSN=\"1.25\"",
       "CRT=\"3\" PercentualCreditoSN=\"1.234,5\"", CastMessage("String", "Double")},
      {"missing address code", " CodigoUf=\"15\" CodigoMunicipio=\"1501402\"",
       " CodigoMunicipio=\"1501402\"", CastMessage("Null", "Integer")},
      {"Empresa without Endereco", "<Endereco Municipio=\"Castanhal\"",
       "<Outro Municipio=\"Castanhal\"", "O elemento Endereco da Empresa não foi encontrado."},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = Variant(c.from, c.to);
    // Caught as the base Exception, since the table mixes conversion errors with the error for the
    // absent Endereco.
    EXPECT_EQ(MessageOf<runtime::Exception>([&] { TConfiguracao read(path); }), c.message);
  }
  const std::string noFax = Variant(" Fax=\"\" NomeContato=\"Jo", " NomeContato=\"Jo");
  // The table compares messages only; this pins the exact type of a conversion failure.
  EXPECT_THROW(TConfiguracao read(noFax), EVariantTypeCastError);
}

TEST_F(ConfiguracaoTest, ABrokenOrMissingFileNamesTheFile) {
  // A second Porta in the same element breaks XML's rule of unique attributes, so the parser
  // rejects the file before any value is converted.
  const std::string broken = Variant("<Sessao Host", "<Sessao Porta=\"1\" Host");
  const std::string message =
      MessageOf<fiscal::model::EVektXmlException>([&] { TConfiguracao read(broken); });
  // Position 0 means the message has to begin with the file's name; the parser's own reason
  // follows it.
  EXPECT_EQ(message.find("Arquivo \"" + broken + "\" inválido: "), 0u) << message;
  EXPECT_NE(message.find("Attribute Porta redefined"), std::string::npos) << message;

  // No file is written under this name, so opening it is what fails.
  const std::string missing = folder_.File("nenhum.xml");
  const std::string missingMessage =
      MessageOf<runtime::EFOpenError>([&] { TConfiguracao read(missing); });
  EXPECT_NE(missingMessage.find(missing), std::string::npos) << missingMessage;
}

TEST(VariantConversion, ReadsTheConfigurationsValueForms) {
  using runtime::Variant;
  struct IntegerCase {
    const char *text;
    bool ok;
    int value;
  };
  // 2147483647 is the largest 32-bit signed integer; one more is refused and does not wrap round
  // to a negative number. A sign and outer blanks are accepted, while a decimal part, a
  // hexadecimal prefix or an inner blank is not.
  const IntegerCase integers[] = {{"42", true, 42},         {" -7 ", true, -7},
                                  {"+3", true, 3},          {"2147483647", true, 2147483647},
                                  {"2147483648", false, 0}, {"", false, 0},
                                  {"-", false, 0},          {"1.0", false, 0},
                                  {"0x10", false, 0},       {"1 2", false, 0}};
  for (const IntegerCase &c : integers) {
    SCOPED_TRACE(c.text);
    if (c.ok)
      EXPECT_EQ(VariantParaInteiro(Variant(c.text)), c.value);
    else
      EXPECT_EQ(MessageOf<EVariantTypeCastError>([&] { VariantParaInteiro(Variant(c.text)); }),
                CastMessage("String", "Integer"));
  }
  struct BooleanCase {
    const char *text;
    int value; // -1: fails
  };
  // Any of these whole numbers other than 0 counts as true, "2" and "-1" included. Of the words,
  // only true and false are taken, in any case; "sim" and "yes" fail and do not fall back to
  // false.
  const BooleanCase booleans[] = {{"true", 1}, {"FALSE", 0}, {"tRuE", 1}, {"0", 0}, {"1", 1},
                                  {"2", 1},    {"-1", 1},    {"sim", -1}, {"", -1}, {"yes", -1}};
  for (const BooleanCase &c : booleans) {
    SCOPED_TRACE(c.text);
    if (c.value >= 0)
      EXPECT_EQ(VariantParaBooleano(Variant(c.text)), c.value == 1);
    else
      EXPECT_EQ(MessageOf<EVariantTypeCastError>([&] { VariantParaBooleano(Variant(c.text)); }),
                CastMessage("String", "Boolean"));
  }
  struct RealCase {
    const char *text;
    bool ok;
    double value;
  };
  // Either a comma or a point marks the decimals, so "0,5" and "0.5" are equal. Texts with both
  // are refused in either order, so a thousands separator is never taken for a decimal one.
  const RealCase reals[] = {{"0,5", true, 0.5},   {"0.5", true, 0.5},    {"12", true, 12},
                            {" 1,5 ", true, 1.5}, {"1.234,5", false, 0}, {"1,234.5", false, 0},
                            {"abc", false, 0},    {"", false, 0}};
  for (const RealCase &c : reals) {
    SCOPED_TRACE(c.text);
    if (c.ok)
      EXPECT_DOUBLE_EQ(VariantParaReal(Variant(c.text)), c.value);
    else
      EXPECT_EQ(MessageOf<EVariantTypeCastError>([&] { VariantParaReal(Variant(c.text)); }),
                CastMessage("String", "Double"));
  }
  EXPECT_EQ(VariantParaTexto(Variant("")), "");
  // A null fails like an unconvertible text, but the message names "Null" as the source type,
  // which tells an absent attribute from a badly written one.
  EXPECT_EQ(MessageOf<EVariantTypeCastError>([] { VariantParaReal(runtime::Null()); }),
            CastMessage("Null", "Double"));
  EXPECT_EQ(MessageOf<EVariantTypeCastError>([] { VariantParaBooleano(runtime::Null()); }),
            CastMessage("Null", "Boolean"));
}
} // namespace
} // namespace vekt::app
