/*
 * Checks the validator of Brazilian documents, cards, product codes and e-mail addresses, from the
 * weighted-sum calculator under it to the one-call functions above it. A validator object takes a
 * kind, a document and options; Verificar then applies that kind's rule and leaves a message,
 * empty when the document is valid, along with the check digits it worked out. These results
 * belong to the last document set, so they are read after Verificar and before the next document.
 * Where a table needs an object, each row gets a new one and inherits no settings.
 */
#include <gtest/gtest.h>

#include "base/validator.h"

#include "platform/testing/test_support.h"

#include <algorithm>
#include <set>
#include <vector>

using namespace vekt::base;
using vekt::runtime::Exception;
using vekt::testing::MessageOf;

// From the right end, each character's value is multiplied by a weight that walks from PesoInicial
// to PesoFinal and then starts again. In the modulus 10 rows a product above 9 loses 9, the same
// as adding its two digits: 16 becomes 7. The digit is the modulus minus the remainder, or 0 where
// that would give 10 or more.
TEST(TVektCalcDigito, WeighsFromTheRightEnd) {
  struct Case {
    const char *name;
    std::string numero;
    // PesoInicial may be above PesoFinal, and then the weights fall: 2, 1, 2, 1. PesoAtual, when
    // it lies inside the range, is where the weights start: 5 gives 5, 6, 7 for three digits. 0
    // and 10 lie outside 2 to 9 and leave the start at PesoInicial.
    int pesoInicial, pesoFinal, pesoAtual;
    TMetodoDigito metodo;
    int soma, resto, digito;
  };
  const Case cases[] = {
      // 3*2 + 2*3 + 1*4 = 16, r 5, 11-5 = 6.
      {"rising weights", "123", 2, 9, 0, mdModulo11, 16, 5, 6},
      {"same digit, other wording", "123", 2, 9, 0, mdModulo11Alt, 16, 5, 6},
      // 9*2+8*3+7*4+6*5+5*6+4*7+3*8+2*9, then back to 2: 1*2; 202, r 4, 11-4 = 7.
      {"weights start over after the last", "123456789", 2, 9, 0, mdModulo11, 202, 4, 7},
      {"remainder 1 gives 0", "6", 2, 9, 0, mdModulo11, 12, 1, 0},
      {"remainder 0 gives 0", "0", 2, 9, 0, mdModulo11Alt, 0, 0, 0},
      // 'A' counts 65 - 48 = 17: 17*2 = 34, r 1.
      {"a letter weighs its code minus 48", "A", 2, 9, 0, mdModulo11, 34, 1, 0},
      // 3*5 + 2*6 + 1*7 = 34.
      {"PesoAtual inside the weights", "123", 2, 9, 5, mdModulo11, 34, 1, 0},
      {"PesoAtual outside is ignored", "123", 2, 9, 10, mdModulo11, 16, 5, 6},
      // Luhn of 7992739871: 1*2, 7, 8*2=16 -> 7, 9, 3*2, 7, 2*2, 9, 9*2=18 -> 9, 7 = 67.
      {"falling weights, modulus 10", "7992739871", 2, 1, 0, mdModulo10, 67, 7, 3},
      // 9*2 = 18 -> 9, 1*1: 10.
      {"modulus 10 of a multiple of 10", "19", 2, 1, 0, mdModulo10, 10, 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TVektCalcDigito calc;
    calc.SetNumero(c.numero);
    calc.SetPesoInicial(c.pesoInicial);
    calc.SetPesoFinal(c.pesoFinal);
    calc.SetPesoAtual(c.pesoAtual);
    calc.SetMetodoDigito(c.metodo);
    calc.CalcularDigito();
    // The sum and the remainder are compared as well because the digit alone can hide a wrong sum:
    // under modulus 11, remainders 0 and 1 both give 0.
    EXPECT_EQ(calc.SomaPonderada(), c.soma);
    EXPECT_EQ(calc.RestoFinal(), c.resto);
    EXPECT_EQ(calc.DigitoResultado(), c.digito);
  }
}

TEST(TVektCalcDigito, RestaurarPadroesKeepsTheNumber) {
  TVektCalcDigito calc;
  calc.SetNumero("123");
  // Each value differs from its default, so a setting that was not restored would show.
  calc.SetPesoInicial(5);
  calc.SetPesoFinal(15);
  calc.SetPesoAtual(7);
  calc.SetMetodoDigito(mdModulo10);
  calc.RestaurarPadroes();
  EXPECT_EQ(calc.PesoInicial(), 2);
  EXPECT_EQ(calc.PesoFinal(), 9);
  EXPECT_EQ(calc.PesoAtual(), 0);
  EXPECT_EQ(calc.MetodoDigito(), mdModulo11);
  EXPECT_EQ(calc.Numero(), "123");
}

TEST(DigitoModulo11, UsesTheGivenWeights) {
  // The one-call form gives the digit as text. The sum is 3*2 + 2*3 + 1*4 = 16, the remainder 5,
  // and 11 - 5 = 6.
  EXPECT_EQ(DigitoModulo11("123", 2, 9), "6");
  EXPECT_EQ(DigitoModulo11("6", 2, 9), "0"); // remainder 1
  EXPECT_EQ(DigitoModulo11("0", 2, 9), "0"); // remainder 0
  // An access key's 43 digits, weights 2 to 9 repeating.
  EXPECT_EQ(DigitoModulo11("5206043300991100250655012000000780026730161", 2, 9), "5");
}

// Every kind's rule: valid documents, each message, and the computed digits.
TEST(TVektValidador, ChecksEveryKindOfDocument) {
  struct Case {
    TVektValTipoDocto kind;
    std::string documento;
    std::string message; // empty: valid
    // Empty is an expectation too: no digits may be reported when a document is refused before the
    // calculation, nor for kinds that do not report them, such as CNH and CNS.
    std::string digito = "";
    std::string complemento = "";
  };
  // Many rows sit right beside a rule. Dots, slashes and dashes are dropped before the check but
  // inner blanks are not, so the card number with blanks is refused and the one with dashes
  // passes. "AC,AL" holds two valid codes and must still be refused as a whole. A number refused
  // for its length or its characters reports no digits, while one with a wrong ending reports the
  // right digits.
  const Case cases[] = {
      // CPF 111.444.777: d1 1*10+1*9+1*8+4*7+4*6+4*5+7*4+7*3+7*2 = 162, r 8, 3;
      // d2 1*11+1*10+1*9+4*8+4*7+4*6+7*5+7*4+7*3+3*2 = 204, r 6, 5.
      {docCPF, "111.444.777-35", "", "35"},
      {docCPF, "111.444.777-36", "CPF inválido.", "35"},
      {docCPF, "11111111111", "CPF inválido !"},
      {docCPF, "99999999999", "CPF inválido !"},
      {docCPF, "1114447773", "CPF deve ter 11 dígitos. (Apenas números)"},
      {docCPF, "111444777A5", "CPF deve ter 11 dígitos. (Apenas números)"},
      // CNPJ 11.222.333/0001: d1 1*2+0*3+0*4+0*5+3*6+3*7+3*8+2*9+2*2+2*3+1*4+1*5 = 102,
      // r 3, 8; d2 with 8 in front of the weights: 120, r 10, 1.
      {docCNPJ, "11.222.333/0001-81", "", "81"},
      {docCNPJ, "11222333000182", "CNPJ inválido.", "81"},
      {docCNPJ, "00000000000000", "CNPJ inválido."},
      {docCNPJ, "1122233300018", "CNPJ deve ter 14 dígitos. (Apenas números)"},
      {docCNPJ, "11222333000#81", "CNPJ deve ter 14 dígitos. (Apenas números)"},
      // 12ABC34501DE: letters weigh code - 48 (A 17 ... E 21). d1: E*2+D*3+1*4+0*5+5*6+
      // 4*7+3*8+C*9+B*2+A*3+2*4+1*5 = 459, r 8, 3; d2: 3*2+E*3+D*4+1*5+0*6+5*7+4*8+3*9+
      // C*2+B*3+A*4+2*5+1*6 = 424, r 6, 5.
      {docCNPJ, "12.ABC.345/01DE-35", "", "35"},
      {docCNPJ, "12.abc.345/01de-35", "", "35"},
      {docCNPJ, "12ABC34501DE36", "CNPJ inválido.", "35"},
      {docUF, "SP", ""},
      {docUF, "ex", ""}, // cleaned to upper case
      {docUF, "XX", "UF inválido: XX"},
      {docUF, "AC,AL", "UF inválido: AC,AL"},
      // Cheque 123456: 6*2+5*3+4*4+3*5+2*6+1*7 = 77, r 0, digit 0.
      {docNumCheque, "1234560", "", "0"},
      {docNumCheque, "1234561", "Número de Cheque inválido.", "0"},
      {docNumCheque, "12a", "Digite apenas os números do Cheque"},
      // PIS 1205637641: 1*2+4*3+6*4+7*5+3*6+6*7+5*8+0*9+2*2+1*3 = 180, r 4, 7.
      {docPIS, "120.56376.41-7", "", "7"},
      {docPIS, "12056376418", "PIS inválido.", "7"},
      {docPIS, "1205637641", "PIS deve ter 11 dígitos. (Apenas números)"},
      {docCEP, "01310-100", "", "", "SP"},
      {docCEP, "20040-020", "CEP inválido para SP !", "", "SP"},
      {docCEP, "20040-020", ""},
      {docCEP, "01310-100", ""},
      {docCEP, "01310-100", "UF inválido: XX", "", "XX"},
      {docCEP, "01310-100", "UF inválido: sp", "", "sp"},
      {docCEP, "00999-999", "CEP inválido !"},
      {docCEP, "78900-000", "CEP inválido !"},
      {docCEP, "78900-000", "CEP inválido para MT !", "", "MT"},
      {docCEP, "1310100", "CEP deve ter 8 dígitos. (Apenas números)"},
      // 411111111111111 from the right: seven 1s doubled (14), seven single (7),
      // 4*2 = 8: 29, r 9, 1.
      {docCartaoCredito, "4111 1111 1111 1111", "Cartão deve ter apenas Números"},
      {docCartaoCredito, "4111-1111-1111-1111", "", "1"},
      {docCartaoCredito, "4111111111111112", "Numero do Cartão Inválido.", "1"},
      // 37828224631000 from the right: 0,0,0,1,6,6,8,2,4,8,4,8,14 -> 5,3 = 55, r 5, 5.
      // Weighed from the left it would ask for 3.
      {docCartaoCredito, "378282246310005", "", "5"},
      {docCartaoCredito, "378282246310003", "Numero do Cartão Inválido.", "5"},
      // SUFRAMA 10123456: 6*2+5*3+4*4+3*5+2*6+1*7+0*8+1*9 = 86, r 9, 2.
      {docSuframa, "101234562", "", "2"},
      {docSuframa, "101234562999", "", "2"}, // digits after the ninth are not checked
      {docSuframa, "101234563", "Número SUFRAMA inválido.", "2"},
      {docSuframa, "10123456", "Código SUFRAMA deve ter no mínimo 9 dígitos. (Apenas números)"},
      // GTIN-8 9638507 padded to 13: odd positions 0+0+0+9+3+5+7 = 24 (*3 = 72), even
      // 0+0+0+6+8+0 = 14: 86, 4.
      {docGTIN, "96385074", "", "4"},
      // 789100031550: odd 7+9+0+0+1+5 = 22... padded 0789100031550: odd 0+8+1+0+3+5+0
      // = 17 (*3 = 51), even 7+9+0+0+1+5 = 22: 73, 7.
      {docGTIN, "7891000315507", "", "7"},
      // UPC 03600029145 padded 0003600029145: odd 0+0+6+0+2+1+5 = 14 (42), even
      // 0+3+0+0+9+4 = 16: 58, 2.
      {docGTIN, "036000291452", "", "2"},
      // 1789123456789: odd 1+8+1+3+5+7+9 = 34 (102), even 7+9+2+4+6+8 = 36: 138, 2.
      {docGTIN, "17891234567892", "", "2"},
      {docGTIN, "7891000315508", "Código GTIN inválido.", "7"},
      {docGTIN, "78910003155",
       "Código GTIN inválido, o código GTIN deve ter 8, 12, 13 ou 14 caracteres."},
      {docGTIN, "789A", "Código GTIN inválido, o código GTIN deve conter somente números."},
      // RENAVAM 0063988496: 6*9+3*8+9*7+8*6+8*5+4*4+9*3+6*2 = 284, *10 = 2840, r 2.
      {docRenavam, "00639884962", "", "2"},
      {docRenavam, "00639884963", "RENAVAM inválido.", "2"},
      {docRenavam, "639884962", "RENAVAM deve ter 11 dígitos. (Apenas números)"},
      {docEmail, "fulano@empresa.com.br", ""},
      {docEmail, "a@b.com", "e-mail não pode conter menos do que 8 caracteres!"},
      {docEmail, "fulano@@empresa.com", "e-mail inválido!"},
      {docEmail, "fulano@x@empresa.com", "e-mail inválido!"},
      {docEmail, "fulano.empresa.com", "e-mail inválido!"},
      {docEmail, "fulano@empresa", "e-mail inválido!"},
      {docEmail, "fulano.x@empresa", "e-mail inválido!"},
      {docEmail, "fulano..x@empresa.com", "e-mail inválido!"},
      {docEmail, ".fulano@empresa.com", "e-mail inválido!"},
      {docEmail, "fulano@empresa.com.", "e-mail inválido!"},
      {docEmail, "fulano.@empresa.com", "e-mail inválido!"},
      {docEmail, "fulano@.empresa.com", "e-mail inválido!"},
      {docEmail, "joão@empresa.com.br", "e-mail inválido!"},
      {docEmail, "fulano+x@empresa.com", "e-mail inválido!"},
      {docEmail, "fulano x@empresa.com", "e-mail inválido!"},
      {docEmail, " fulano@empresa.com", "e-mail inválido!"}, // checked as typed
      {docEmail,
       "ful\xAA"
       "no@empresa.com",
       "e-mail inválido!"},
      // CNH 123456789: s1 1*9+2*8+...+9*1 = 165, r 0; s2 1*1+2*2+...+9*9 = 285,
      // r 10 -> 0.
      {docCNH, "12345678900", ""},
      // 100000001: s1 = 9+1 = 10 -> d1 0 and a correction of -2; s2 = 1+9 = 10, 10-2 = 8.
      {docCNH, "10000000108", ""},
      {docCNH, "12345678901", "C.N.H. Inválida !!"},
      {docCNH, "11111111111", "C.N.H. não deve conter números repetidos !"},
      {docCNH, "1234567890", "C.N.H. deve ter 11 dígitos. (Apenas números)"},
      {docPrefixoGTIN, "7891000315507", "", "7"},
      {docPrefixoGTIN, "036000291452", "", "2"}, // prefix 003
      // 140000000000 padded: odd 0+4+0+0+0+0+0 = 4 (12), even 1+0+0+0+0+0 = 1: 13, 7.
      {docPrefixoGTIN, "1400000000007",
       "Prefixo \"140\" do GTIN \"1400000000007\" informado inválido", "7"},
      // GTIN-8 1400000: odd 1+0+0+0 = 1 (3), even 4+0+0 = 4: 7, 3; its prefix follows
      // the six zeros of the padded number.
      {docPrefixoGTIN, "1400.0003", "Prefixo \"140\" do GTIN \"1400.0003\" informado inválido",
       "3"},
      {docPrefixoGTIN, "96385074", "", "4"}, // 963: restricted, still a prefix
      {docPrefixoGTIN, "7891000315508", "Código GTIN inválido.", "7"},
      // CAEPF 123456789012: d1 2*2+1*3+0*4+9*5+8*6+7*7+6*8+5*9+4*2+3*3+2*4+1*5 = 272,
      // r 8, 3; d2 3*2+2*3+1*4+0*5+9*6+8*7+7*8+6*9+5*2+4*3+3*4+2*5+1*6 = 286, r 0, 0;
      // 3*10 + 0 + 12 = 42.
      {docCAEPF, "123456789012/42", "", "42"},
      {docCAEPF, "12345678901243", "CAEPF inválido.", "42"},
      // 000000000001: d1 1*2 = 2, r 2, 9; d2 9*2+1*3 = 21, r 10, 1; 91 + 12 = 103 -> 03.
      {docCAEPF, "00000000000103", "", "03"},
      {docCAEPF, "00000000000000", "CAEPF inválido."},
      {docCAEPF, "0000000000010", "CAEPF deve ter 14 dígitos. (Apenas números)"},
      {docPlacaMercosul, "ABC1D23", ""},
      {docPlacaMercosul, "abc-1234", ""},
      {docPlacaMercosul, "ABC 1D2", "Placa deve ter 7 dígitos. (Somente letras e números)"},
      {docPlacaMercosul, "ABC1D2", "Placa deve ter 7 dígitos. (Somente letras e números)"},
      // CNS rule A, 12345678901 with weights 5 to 15 from the right: 1*5+0*6+9*7+8*8+7*9+
      // 6*10+5*11+4*12+3*13+2*14+1*15 = 440, r 0, digit 0: 12345678901 000 0.
      {docCNS, "123456789010000", ""},
      // 20000000000: 2*15 = 30, r 8, digit 3.
      {docCNS, "200000000000003", ""},
      {docCNS, "200000000000004", "O número do Cartão Nacional do SUS informado é inválido!"},
      // Rule B, weights 1 to 15 from the right: 5*1 + 7*15 = 110, r 0.
      {docCNS, "700000000000005", ""},
      {docCNS, "700000000000006", "O número do Cartão Nacional do SUS informado é inválido!"},
      {docCNS, "300000000000005", "O número do Cartão Nacional do SUS informado é inválido!"},
      {docCNS, "70000000000005", "O número do Cartão Nacional do SUS deve ter 15 dígitos"},
  };
  for (const Case &c : cases) {
    // The complement is part of the label because the same CEP appears with several states.
    SCOPED_TRACE(std::to_string(c.kind) + " " + c.documento + " " + c.complemento);
    TVektValidador v;
    // The kind is set before the document because it decides how the document is cleaned.
    v.SetTipoDocto(c.kind);
    v.SetDocumento(c.documento);
    v.SetComplemento(c.complemento);
    EXPECT_EQ(v.Verificar(), c.message.empty());
    EXPECT_EQ(v.MensagemDeErro(), c.message);
    // Filled for valid documents too; for a wrong ending it holds the right one, 35 for the CPF
    // that ends in 36.
    EXPECT_EQ(v.DigitoApurado(), c.digito);
  }
}

TEST(TVektValidador, PropertiesStartAtTheirDefaults) {
  TVektValidador validador;
  EXPECT_EQ(validador.TipoDocto(), docCPF);
  EXPECT_FALSE(validador.ExibeDigitoCorreto());
  EXPECT_EQ(validador.IgnorarChar(), "./-");
  EXPECT_FALSE(validador.AjustarTamanho());
  EXPECT_FALSE(validador.PermiteVazio());
  // No handler is set at first, and the getter then tests false. The assertion further down stops
  // the test before an empty handler could be called.
  EXPECT_FALSE(validador.OnMsgErro());
  int calls = 0;
  validador.SetOnMsgErro([&](const std::string &) { ++calls; });
  ASSERT_TRUE(validador.OnMsgErro());
  validador.OnMsgErro()("CPF inválido");
  EXPECT_EQ(calls, 1);
}

// With the option on, a wrong check digit is followed by a label and the right digits. The label
// and the dots before it vary by kind and are compared exactly: cheques say "Dígito correto", and
// SUFRAMA and GTIN have one dot where the others have three. A document refused before the
// calculation keeps its plain message.
TEST(TVektValidador, ExibeDigitoCorretoAppendsTheLabelAndTheDigits) {
  struct Case {
    TVektValTipoDocto kind;
    std::string documento;
    std::string message;
  };
  const Case cases[] = {
      {docCPF, "111.444.777-36", "CPF inválido... Dígito calculado: 35"},
      {docCNPJ, "11222333000182", "CNPJ inválido... Digito calculado: 81"},
      {docNumCheque, "1234561", "Número de Cheque inválido... Dígito correto: 0"},
      {docPIS, "12056376418", "PIS inválido... Dígito calculado: 7"},
      {docCartaoCredito, "4111111111111112", "Numero do Cartão Inválido... Dígito calculado: 1"},
      {docSuframa, "101234563", "Número SUFRAMA inválido. Dígito calculado: 2"},
      {docGTIN, "7891000315508", "Código GTIN inválido. Dígito calculado: 7"},
      {docRenavam, "00639884963", "RENAVAM inválido... Dígito calculado: 2"},
      {docCAEPF, "12345678901243", "CAEPF inválido... Digito calculado: 42"},
      {docCPF, "11111111111", "CPF inválido !"}, // no digit was computed
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.documento);
    TVektValidador v;
    v.SetTipoDocto(c.kind);
    v.SetExibeDigitoCorreto(true);
    v.SetDocumento(c.documento);
    EXPECT_FALSE(v.Verificar());
    EXPECT_EQ(v.MensagemDeErro(), c.message);
  }
}

// Short numbers get zeros in front up to the length of their kind; the longer one is left as it is
// and refused. Padding does not make a number valid: 1222333000181 becomes 01222333000181, whose
// first weighted sum is 97, remainder 9, so the first check digit would have to be 2 and not 8.
TEST(TVektValidador, AjustarTamanhoPadsShortNumbersOnly) {
  struct Case {
    TVektValTipoDocto kind;
    std::string documento;
    std::string limpo;
    bool valid;
  };
  const Case cases[] = {
      // 012.345.678-90: d1 1*9+2*8+3*7+4*6+5*5+6*4+7*3+8*2 = 156, r 2, 9;
      // d2 1*10+2*9+...+8*3+9*2 = 210, r 1, 0.
      {docCPF, "1234567890", "01234567890", true},
      // Cut to its first 11 digits it would pass as 01234567890.
      {docCPF, "012345678901", "012345678901", false},
      {docCNPJ, "1222333000181", "01222333000181", false},
      {docCNPJ, "11.222.333/0001-81", "11222333000181", true},
      {docPIS, "12056376417", "12056376417", true},
      {docCEP, "1310-100", "01310100", true},
      {docRenavam, "639884962", "00639884962", true},
      {docCAEPF, "103", "00000000000103", true},
      {docCNS, "70000000000005", "070000000000005", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.documento);
    TVektValidador v;
    v.SetTipoDocto(c.kind);
    v.SetAjustarTamanho(true);
    v.SetDocumento(c.documento);
    EXPECT_EQ(v.Verificar(), c.valid) << v.MensagemDeErro();
    EXPECT_EQ(v.DocumentoLimpo(), c.limpo);
  }
}

// A document of two blanks counts as empty, and this is reported before the kind's own rules are
// tried. The message starts with the kind's name; the state passed along makes no difference.
TEST(TVektValidador, EmptyDocumentIsNamedByItsKind) {
  struct Case {
    TVektValTipoDocto kind;
    const char *message;
  };
  const Case cases[] = {
      {docCPF, "CPF não pode ser vazio."},
      {docCNPJ, "CNPJ não pode ser vazio."},
      {docUF, "UF não pode ser vazio."},
      {docInscEst, "Inscrição Estadual não pode ser vazio."},
      {docNumCheque, "Número de Cheque não pode ser vazio."},
      {docPIS, "PIS não pode ser vazio."},
      {docCEP, "CEP não pode ser vazio."},
      {docCartaoCredito, "Número de Cartão não pode ser vazio."},
      {docSuframa, "SUFRAMA não pode ser vazio."},
      {docGTIN, "GTIN não pode ser vazio."},
      {docRenavam, "Renavam não pode ser vazio."},
      {docEmail, "E-Mail não pode ser vazio."},
      {docCNH, "Carteira Nacional de Habilitação não pode ser vazio."},
      {docPrefixoGTIN, "Prefixo do Código GTIN não pode ser vazio."},
      {docCAEPF, "CAEPF não pode ser vazio."},
      {docPlacaMercosul, "Placa não pode ser vazio."},
      {docCNS, "Número Cartão Nacional do SUS não pode ser vazio."},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_EQ(VerificarDocumento(c.kind, "  ", "SP"), c.message);
  }
}

// The document is not blank as typed; it becomes empty once the ignored characters are gone.
// RaiseExcept is on, so had this been treated as an error, Verificar would have thrown instead of
// returning true.
TEST(TVektValidador, PermiteVazioAcceptsWhatCleaningEmptiesWithoutAnEvent) {
  TVektValidador v;
  int events = 0;
  v.SetOnMsgErro([&](const std::string &) { ++events; });
  v.SetPermiteVazio(true);
  v.SetRaiseExcept(true);
  v.SetDocumento("./-");
  EXPECT_TRUE(v.Verificar());
  EXPECT_EQ(v.MensagemDeErro(), "");
  EXPECT_EQ(events, 0);
}

TEST(TVektValidador, InvalidDocumentGoesToTheEventThenToTheException) {
  TVektValidador v;
  std::vector<std::string> heard;
  v.SetOnMsgErro([&](const std::string &mensagem) { heard.push_back(mensagem); });
  v.SetDocumento("11111111111");
  // RaiseExcept is off by default, so an invalid document is reported by the return value, the
  // message and the handler.
  EXPECT_FALSE(v.Verificar());
  v.SetRaiseExcept(true);
  EXPECT_EQ(MessageOf<Exception>([&] { v.Verificar(); }), "CPF inválido !");
  // The second entry proves the order: that call to Verificar ended in an exception, so the
  // handler must have run before the throw.
  EXPECT_EQ(heard, (std::vector<std::string>{"CPF inválido !", "CPF inválido !"}));

  v.SetDocumento("111.444.777-35");
  EXPECT_TRUE(v.Verificar());
  // A valid document calls no handler, so the count stays at two.
  EXPECT_EQ(heard.size(), 2u);
}

TEST(TVektValidador, KindOutsideTheEnumerationRaises) {
  TVektValidador v;
  // One past docCNS, to land just outside the kinds; the -1 below tries the other side.
  v.SetTipoDocto(static_cast<TVektValTipoDocto>(docCNS + 1));
  v.SetDocumento("123");
  // RaiseExcept was not set, yet this throws: an unknown kind is a mistake in the call, not an
  // invalid document. EXPECT_THROW checks the type alone, so the message is compared inside and
  // the exception is thrown again for the macro to see.
  EXPECT_THROW(
      {
        try {
          v.Verificar();
        } catch (const Exception &error) {
          EXPECT_EQ(error.Message(), "Tipo de documento informado inválido!");
          throw;
        }
      },
      Exception);
  // The one-call function does not let the exception out; its text comes back as the result.
  EXPECT_EQ(VerificarDocumento(static_cast<TVektValTipoDocto>(-1), "1", ""),
            "Tipo de documento informado inválido!");
}

TEST(TVektValidador, NewDocumentResetsTheResults) {
  TVektValidador v;
  v.SetExibeDigitoCorreto(true);
  v.SetDocumento("111.444.777-36");
  EXPECT_FALSE(v.Verificar());
  EXPECT_EQ(v.DigitoApurado(), "35");

  v.SetDocumento("111.444.777-36"); // the same value changes nothing
  EXPECT_EQ(v.MensagemDeErro(), "CPF inválido... Dígito calculado: 35");
  EXPECT_EQ(v.DigitoApurado(), "35");

  // A different document clears the message and the digits at once. Until Verificar runs, the
  // message says that it was not called, so an old verdict cannot be taken for the new document's.
  // The cleaned text is ready without Verificar.
  v.SetDocumento(" 111.444.777-35 ");
  EXPECT_EQ(v.MensagemDeErro(), "Função Validar não foi chamada");
  EXPECT_EQ(v.DigitoApurado(), "");
  EXPECT_EQ(v.DocumentoLimpo(), "11144477735");
}

TEST(TVektValidador, LimparDocumento) {
  TVektValidador v;
  // The ends are trimmed, letters become upper case and the characters in IgnorarChar, by default
  // "./-", are removed. The blank before the e is inside the text, so it stays.
  EXPECT_EQ(v.LimparDocumento(" 12.ab/c-d e "), "12ABCD E");
  // Replaces the whole set instead of adding to it: blanks now go, while the dot, slash and dash
  // stay.
  v.SetIgnorarChar(" ");
  EXPECT_EQ(v.LimparDocumento(" 12.ab/c-d e "), "12.AB/C-DE");
  v.SetTipoDocto(docEmail);
  // An e-mail keeps its letter case. Its outer blanks are trimmed here, yet Verificar refuses an
  // address with a leading blank, since it checks the text as typed.
  EXPECT_EQ(v.LimparDocumento(" Fulano@Empresa.com "), "Fulano@Empresa.com");
}

TEST(TVektValidador, CepComplementIsTrimmedAndKept) {
  TVektValidador v;
  v.SetTipoDocto(docCEP);
  // The blanks are trimmed but the letter case is not changed, as the refused "sp" in the large
  // table shows. 20040-020 is an RJ number, so it passes here and is refused for SP there.
  v.SetComplemento(" RJ ");
  v.SetDocumento("20040-020");
  EXPECT_TRUE(v.Verificar()) << v.MensagemDeErro();
  EXPECT_EQ(v.Complemento(), "RJ");
}

TEST(TVektValidador, EmailRefusesEachForbiddenCharacter) {
  // Blank, the accented letters, the punctuation, then the Windows-1252 codes
  // 152, 136, 180, 170, 186, 43, 185, 178 and 179.
  const std::string forbidden = " àâêôûãõáéíóúçüñýÀÂÊÔÛÃÕÁÉÍÓÚÇÜÑÝ*;:\\|#$%&§!()][{}<>"
                                "\x98\x88\xB4\xAA\xBA+\xB9\xB2\xB3";
  // The loop takes one byte at a time. In UTF-8 an accented letter is two bytes, such as 0xC3 0xA0
  // for à, and each of them has to be refused even when it stands alone.
  for (char c : forbidden) {
    // Cast to unsigned char first, since plain char may be signed and would show 0xAA as -86
    // instead of 170.
    SCOPED_TRACE(static_cast<int>(static_cast<unsigned char>(c)));
    EXPECT_EQ(VerificarDocumento(docEmail, std::string("ful") + c + "ano@empresa.com.br", ""),
              "e-mail inválido!");
  }
  // Underscore, dash, digit, apostrophe and capitals have to stay allowed. The shortest address
  // has 12 characters, so the minimum of 8 does not interfere.
  for (const char *allowed :
       {"fulano_de-tal@empresa.com.br", "fulano9@em-presa.com", "Ful'ano@x.io"}) {
    SCOPED_TRACE(allowed);
    EXPECT_EQ(VerificarDocumento(docEmail, allowed, ""), "");
  }
}

TEST(GtinPrefixRanges, HoldTheRestrictedRangesInSearchOrder) {
  const auto ranges = GtinPrefixRanges();
  ASSERT_EQ(ranges.size(), 127u);
  EXPECT_EQ(ranges.front().first, 0);
  EXPECT_EQ(ranges.back().last, 999);
  // A set, so the comparison does not depend on where the restricted ranges stand in the table.
  std::set<std::pair<int, int>> restricted;
  for (const TRangePrefixGTIN &r : ranges) {
    EXPECT_LE(r.first, r.last);
    if (r.restricted)
      restricted.insert({r.first, r.last});
  }
  const std::set<std::pair<int, int>> expected = {{20, 29},   {40, 49},   {50, 59},   {200, 299},
                                                  {950, 950}, {951, 951}, {960, 969}, {977, 977},
                                                  {978, 979}, {980, 980}, {981, 984}, {990, 999}};
  EXPECT_EQ(restricted, expected);
  EXPECT_STREQ(ranges[std::size(ranges) - 1].description, "GS1 Coupon identification");
}

TEST(GtinPrefix, EveryPrefixOutsideTheRangesIsRejected) {
  // The three-digit prefixes the 127 ranges leave out.
  const std::pair<int, int> gaps[] = {
      {140, 199}, {381, 382}, {384, 384}, {386, 386}, {388, 388}, {390, 399}, {441, 449},
      {472, 473}, {510, 519}, {522, 527}, {532, 534}, {536, 538}, {550, 559}, {561, 568},
      {580, 589}, {591, 593}, {595, 598}, {602, 602}, {605, 607}, {610, 610}, {612, 612},
      {614, 614}, {617, 617}, {630, 639}, {650, 689}, {710, 728}, {747, 749}, {751, 753},
      {756, 758}, {772, 772}, {774, 774}, {776, 776}, {781, 783}, {785, 785}, {787, 788},
      {791, 799}, {851, 857}, {861, 864}, {866, 866}, {881, 883}, {886, 887}, {889, 889},
      {891, 892}, {894, 895}, {897, 898}, {920, 929}, {952, 954}, {956, 957}, {959, 959},
      {970, 976}, {985, 989}};
  TVektValidador gtin; // gives each GTIN-13 its check digit
  gtin.SetTipoDocto(docGTIN);
  for (int prefix = 0; prefix <= 999; ++prefix) {
    const std::string number = std::to_string(prefix);
    // Three digits of prefix and nine fixed ones: 7 becomes 007123456789.
    const std::string payload = std::string(3 - number.size(), '0') + number + "123456789";
    // The final 0 just fills the thirteenth place. The verdict is ignored, because Verificar works
    // out the right digit whether or not 0 fits: for 140123456789 the sum is 29*3 + 21 = 108, so
    // the digit is 2.
    gtin.SetDocumento(payload + "0");
    gtin.Verificar();
    const std::string code = payload + gtin.DigitoApurado();
    SCOPED_TRACE(code);
    // Both ends of a gap belong to it, so 140 and 199 are refused while 139 and 200 pass.
    const bool inGap = std::any_of(std::begin(gaps), std::end(gaps), [&](auto gap) {
      return prefix >= gap.first && prefix <= gap.second;
    });
    // With the right check digit in place, a refusal can only be about the prefix. The expected
    // message uses the prefix without padding, which is enough because the gaps start at 140.
    EXPECT_EQ(VerificarDocumento(docPrefixoGTIN, code, ""),
              inGap ? "Prefixo \"" + number + "\" do GTIN \"" + code + "\" informado inválido"
                    : "");
  }
}

// VerificarCPFouCNPJ goes by the length of the cleaned text: the rows of 10 and 11 characters are
// judged as CPF, those of 12 and 14 as CNPJ. Letters count too, so 12ABC34501DE35, with nine
// digits among its 14 characters, is a CNPJ.
TEST(OneShotFunctions, VerifyWithDefaultSettings) {
  struct Case {
    const char *name;
    std::string result;
    std::string expected;
  };
  const Case cases[] = {
      {"CPF with dots and dash", VerificarCPF("111.444.777-35"), ""},
      {"CPF of equal digits", VerificarCPF("222.222.222-22"), "CPF inválido !"},
      {"CPF of 10 digits", VerificarCPF("1114447773"), "CPF deve ter 11 dígitos. (Apenas números)"},
      {"empty CPF", VerificarCPF(""), "CPF não pode ser vazio."},
      {"CNPJ", VerificarCNPJ("11.222.333/0001-81"), ""},
      {"wrong CNPJ", VerificarCNPJ("11.222.333/0001-80"), "CNPJ inválido."},
      {"IE", VerificarInscricaoEstadual("110.042.490.114", "SP"), ""},
      {"GTIN", VerificarGTIN("96385074"), ""},
      {"11 digits: CPF", VerificarCPFouCNPJ("111.444.777-35"), ""},
      {"12 digits: CNPJ", VerificarCPFouCNPJ("111.444.777-350"),
       "CNPJ deve ter 14 dígitos. (Apenas números)"},
      {"14 digits: CNPJ", VerificarCPFouCNPJ("11.222.333/0001-81"), ""},
      // Nine digits and five letters: a CNPJ, not a short CPF.
      {"alphanumeric CNPJ", VerificarCPFouCNPJ("12.ABC.345/01DE-35"), ""},
      {"wrong alphanumeric CNPJ", VerificarCPFouCNPJ("12.ABC.345/01DE-36"), "CNPJ inválido."},
      {"10 digits: CPF", VerificarCPFouCNPJ("1114447773"),
       "CPF deve ter 11 dígitos. (Apenas números)"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.result, c.expected);
  }
}

// Masking formats without verifying. A short number gets zeros in front, so 123 becomes
// 000.000.001-23, and MascararCPF drops what follows the eleventh digit. MascararCPFouCNPJ picks
// the mask by length, 11 or 14 characters, and gives the 12 digits and the empty text back
// unchanged. Letters keep the case they were typed in.
TEST(Mascarar, FormatsCpfAndCnpj) {
  struct Case {
    std::string result;
    std::string expected;
  };
  const Case cases[] = {
      {MascararCPF("11144477735"), "111.444.777-35"},
      {MascararCPF("123"), "000.000.001-23"},
      {MascararCPF("111.444.777-35999"), "111.444.777-35"}, // the first 11 digits
      {MascararCNPJ("11222333000181"), "11.222.333/0001-81"},
      {MascararCNPJ("12abc34501de35"), "12.abc.345/01de-35"},
      {MascararCNPJ("181"), "00.000.000/0001-81"},
      {MascararCPFouCNPJ("111 444 777 35"), "111.444.777-35"},
      {MascararCPFouCNPJ("12ABC34501DE35"), "12.ABC.345/01DE-35"},
      {MascararCPFouCNPJ("111444777350"), "111444777350"},
      {MascararCPFouCNPJ(""), ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(c.result, c.expected);
  }
}
