#include <gtest/gtest.h>

#include "base/validator.h"

using namespace vekt::base;

namespace {
// A validator of state registrations with the computed digit in its messages.
struct Ie {
  explicit Ie(const std::string &uf) {
    validador.SetTipoDocto(docInscEst);
    validador.SetComplemento(uf);
    validador.SetExibeDigitoCorreto(true);
  }
  std::string Check(const std::string &ie) {
    validador.SetDocumento(ie);
    const bool valid = validador.Verificar();
    EXPECT_EQ(valid, validador.MensagemDeErro().empty()) << validador.MensagemDeErro();
    return validador.MensagemDeErro();
  }
  TVektValidador validador;
};
} // namespace

// One number per rule of every state, worked out by hand: S is the weighted
// sum over the rule's weights, r its remainder; "E" rules take modulus - r,
// and 10 or 11 become the rule's substitutes (0 unless the row says so). The
// wrong number changes the last check digit (X, or Y where there are two);
// the message must name the digit worked out here.
TEST(InscricaoEstadual, EveryRuleAcceptsItsNumberAndRejectsAWrongDigit) {
  struct Case {
    const char *uf;
    const char *valid;
    const char *wrong;
    const char *computed; // the digit the wrong number should carry
  };
  const Case cases[] = {
      // AC, 9: 0*9+1*8+2*7+3*6+4*5+5*4+6*3+7*2 = 112, r 2, 11-2 = 9.
      {"AC", "01.234.567-9", "012345670", "9"},
      // AC, 13: X: 0*4+1*3+0*2+0*9+4*8+8*7+2*6+3*5+0*4+0*3+1*2 = 120, r 10, 11-10 = 1;
      // Y: 0*5+1*4+0*3+0*2+4*9+8*8+2*7+3*6+0*5+0*4+1*3+1*2 = 141, r 9, 11-9 = 2.
      {"AC", "01.004.823/001-12", "0100482300113", "2"},
      // AL: 2*9+4*8+4*2 = 58, *10 = 580, r 8 (no subtraction).
      {"AL", "240000048", "240000049", "8"},
      // AP below 030170010: 3*8+1*6+2*5+3*4+4*3+5*2 = 74, +5 = 79, r 2, 11-2 = 9.
      {"AP", "030123459", "030123458", "9"},
      // AP 030170010..030190229: 3*8+1*6+7*5+7*2 = 79, +9 = 88, r 0, 11-0 = 11 -> 1.
      {"AP", "030170071", "030170070", "1"},
      // AP from 030190230: 3*8+1*6+9*5+2*3+4*2 = 89 (nothing added), r 1, 11-1 = 10 -> 0.
      {"AP", "030190240", "030190241", "0"},
      // AM: 9*(9+8+7+6+5+4+3+2) = 396, r 0, 11-0 = 11 -> 0.
      {"AM", "999999990", "999999991", "0"},
      // BA, second character 0 (modulus 10): X (9th): 1*8+3*2 = 14, r 4, 10-4 = 6;
      // Y (8th): 1*9+3*3+6*2 = 30, r 0, 10-0 = 10 -> 0.
      {"BA", "1000003-06", "100000316", "0"},
      // CE: 6*8+1*2 = 50, r 6, 11-6 = 5.
      {"CE", "06000001-5", "060000016", "5"},
      // DF: X: 7*3+3*2+1*5+1*2 = 34, r 1, 11-1 = 10 -> 0;
      // Y: 7*4+3*3+1*6+1*3+0*2 = 46, r 2, 11-2 = 9.
      {"DF", "07300001001-09", "0730000100108", "9"},
      // ES: 8*8+2*7+5*6+6*5+3*3+5*2 = 157, r 3, 11-3 = 8.
      {"ES", "082560358", "082560359", "8"},
      // GO 101031050..101199979: 1*9+1*7+3*5+1*4+5*2 = 45, r 1, 11-1 = 10 -> 1.
      {"GO", "10.103.105-1", "101031050", "1"},
      // GO, any other: 1*9+9*7+8*6+7*5+6*4+5*3+4*2 = 202, r 4, 11-4 = 7.
      {"GO", "10.987.654-7", "109876548", "7"},
      // MA: 1*9+2*8+3*3+8*2 = 50, r 6, 11-6 = 5.
      {"MA", "120000385", "120000386", "5"},
      // MT: 1*9+3*8+1*2 = 35, r 2, 11-2 = 9.
      {"MT", "0013000001-9", "00130000018", "9"},
      // MS: 2*9+8*8+3*7+1*6+1*5+5*4+9*3+4*2 = 169, r 4, 11-4 = 7.
      {"MS", "283115947", "283115946", "7"},
      // MG: X: products 0,12,2,3,0,7,18,0,8,0,0 = 50, plus their tens 1+1 = 52, r 2,
      // 10-2 = 8; Y: 6*2+2*11+3*10+7*8+9*7+4*5+8*2 = 219, r 10, 11-10 = 1.
      {"MG", "062.307.904/0081", "0623079040082", "1"},
      // PA: 1*9+5*8+9*(7+6+5+4+3+2) = 292, r 6, 11-6 = 5.
      {"PA", "15-999999-5", "159999994", "5"},
      // PB: 1*9+6*8+1*7+2*6+3*5+4*4+5*3+6*2 = 134, r 2, 11-2 = 9.
      {"PB", "161234569", "161234560", "9"},
      // PR: X: 1*3+2*2+3*7+4*6+5*5+6*4+7*3+8*2 = 138, r 6, 11-6 = 5;
      // Y: 1*4+2*3+3*2+4*7+5*6+6*5+7*4+8*3+5*2 = 166, r 1, 11-1 = 10 -> 0.
      {"PR", "123.45678-50", "1234567851", "0"},
      // PE, 14: 1*5+8*4+1*3+1*9+4*2 = 57, r 2, 11-2 = 9.
      {"PE", "18.1.001.0000004-9", "18100100000048", "9"},
      // PE, 9: X: 3*7+2*6+1*5+4*4+1*3+8*2 = 73, r 7, 11-7 = 4;
      // Y: 3*8+2*7+1*6+4*5+1*4+8*3+4*2 = 100, r 1, 11-1 = 10 -> 0.
      {"PE", "0321418-40", "032141841", "0"},
      // PI: 1*9+9*8+3*7+1*5+6*4+5*3+6*2 = 158, r 4, 11-4 = 7.
      {"PI", "19.301.656-7", "193016568", "7"},
      // RJ: 9*(2+7+6+5+4+3+2) = 261, r 8, 11-8 = 3.
      {"RJ", "99.999.99-3", "99999994", "3"},
      // RN, 9: 2*9+4*6+4*3 = 54, *10 = 540, r 1.
      {"RN", "20.040.040-1", "200400402", "1"},
      // RN, 10: 2*10+4*6+4*3 = 56, *10 = 560, r 10 -> 0.
      {"RN", "20.0.040.040-0", "2000400401", "0"},
      // RS: 2*2+2*9+4*8+3*7+6*6+5*5+8*4+7*3+9*2 = 207, r 9, 11-9 = 2.
      {"RS", "224/3658792", "2243658793", "2"},
      // RO, 9 (the first three digits weigh 0): 6*6+2*5+5*4+2*3+1*2 = 74, r 8, 11-8 = 3.
      {"RO", "101.62521-3", "101625214", "3"},
      // RO, 14: the same products, 74, r 8, 11-8 = 3.
      {"RO", "0000000062521-3", "00000000625214", "3"},
      // RR, modulus 9 kept as it is: 2*1+4*2+6*5+6*6+2*7+8*8 = 154, r 1.
      {"RR", "24006628-1", "240066282", "1"},
      // SC: 2*9+5*8+1*7+4*5+8*3+5*2 = 119, r 9, 11-9 = 2.
      {"SC", "251.040.852", "251040853", "2"},
      // SE shares the row: 2*9+7*8+1*7+2*6+3*5+4*4+5*3+6*2 = 151, r 8, 11-8 = 3.
      {"SE", "27123456-3", "271234564", "3"},
      // SP rural, X the 10th: 1*3+1*4+4*7+2*8+4*10 = 91, r 3 (kept).
      {"SP", "P-01100424.3/002", "P011004244002", "3"},
      // SP: X (9th): 1*1+1*3+4*6+2*7+4*8+9*10 = 164, r 10 -> 0;
      // Y (12th): 1*3+1*2+4*8+2*7+4*6+9*5+1*3+1*2 = 125, r 4.
      {"SP", "110.042.490.114", "110042490115", "4"},
      // TO, 11 (3rd and 4th weigh 0): 2*9+9*8+2*6+2*5+7*4+8*3+3*2 = 170, r 5, 11-5 = 6.
      {"TO", "29.01.022783-6", "29010227835", "6"},
      // TO, 9: 1*9+2*8+3*7+4*6+5*5+6*4+7*3+8*2 = 156, r 2, 11-2 = 9.
      {"TO", "123456789", "123456788", "9"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.uf) + " " + c.valid);
    Ie ie(c.uf);
    EXPECT_EQ(ie.Check(c.valid), "");
    EXPECT_EQ(ie.Check(c.wrong), std::string("Insc.Estadual inválida para ") + c.uf +
                                     " Dígito verificador inválido... Calculado: " + c.computed);
    EXPECT_EQ(ie.validador.DigitoApurado(), c.computed);
  }
}

TEST(InscricaoEstadual, AnswersBeforeTheStateRule) {
  struct Case {
    const char *name;
    std::string uf;
    std::string ie;
    std::string message;
  };
  const Case cases[] = {
      {"ISENTO for a state", "SP", "ISENTO", ""},
      {"ISENTO in any case", "MG", "isento", ""},
      {"ISENTO without a state", "", "Isento", ""},
      {"no state", "", "110042490114", "Informe a UF no campo Complemento"},
      {"lower-case state", "sp", "110042490114", "UF inválido: sp"},
      {"unknown state", "XX", "110042490114", "UF inválido: XX"},
      {"two states in one", "SP,RJ", "110042490114", "UF inválido: SP,RJ"},
      {"a letter inside", "SP", "1100424A0114", "Caracteres inválidos na Inscrição Estadual"},
      {"one character", "SP", "5", "Caracteres inválidos na Inscrição Estadual"},
      {"P is the only letter", "SP", "X01100424", "Caracteres inválidos na Inscrição Estadual"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(VerificarInscricaoEstadual(c.ie, c.uf), c.message);
  }
}

TEST(InscricaoEstadual, ReportsLengthAndMaskFailuresInTheStateMessage) {
  struct Case {
    const char *name;
    std::string uf;
    std::string ie;
    std::string message; // after "Insc.Estadual inválida para " + uf + " "
  };
  const Case cases[] = {
      {"abroad has no rule", "EX", "123456",
       "Tamanho inválido: Esperado 0 caracteres, mas foram digitados somente 6 caracteres."},
      {"too long: same wording", "AM", "9999999900",
       "Tamanho inválido: Esperado 9 caracteres, mas foram digitados somente 10 caracteres."},
      {"MT pads 9 digits only", "MT", "0130000019",
       "Tamanho inválido: Esperado 11 caracteres, mas foram digitados somente 10 caracteres."},
      {"MA second digit", "MA", "130000385", "Dígito 2 deveria ser 2 "},
      {"P before another state's number", "MA", "P20000383", "Dígito 1 deveria ser 1 "},
      {"list entry", "PA", "145999995", "Dígito 2 deveria ser 5,6,7,8,9 "},
      {"range entry", "PE", "18000100000049", "Dígito 3 deveria ser 1-9 "},
      {"SP rural without P", "SP", "0011004243002",
       "Tamanho inválido: Esperado 12 caracteres, mas foram digitados somente 13 caracteres."},
      {"TO list entry", "TO", "29410227836", "Dígito 3 deveria ser 0,9 "},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(VerificarInscricaoEstadual(c.ie, c.uf),
              "Insc.Estadual inválida para " + c.uf + " " + c.message);
  }
}

TEST(InscricaoEstadual, WrongDigitMessageNamesTheDigitOnlyWhenAsked) {
  EXPECT_EQ(VerificarInscricaoEstadual("110042490115", "SP"),
            "Insc.Estadual inválida para SP Dígito verificador inválido.");
}

TEST(InscricaoEstadual, PadsBahiaAndMatoGrossoBeforeChecking) {
  struct Case {
    const char *name;
    std::string uf;
    std::string ie;
    std::string cleaned;
    bool valid;
  };
  const Case cases[] = {
      // Padded 012345663, second character 1: modulus 10. X: 1*7+2*6+3*5+4*4+5*3+6*2
      // = 77, r 7, 10-7 = 3; Y: 1*8+2*7+3*6+4*5+5*4+6*3+3*2 = 104, r 4, 10-4 = 6.
      {"BA modulus 10", "BA", "123456-63", "012345663", true},
      // Padded 061234557, second character 6: modulus 11. X: 6*7+1*6+2*5+3*4+4*3+5*2
      // = 92, r 4, 11-4 = 7; Y: 6*8+1*7+2*6+3*5+4*4+5*3+7*2 = 127, r 6, 11-6 = 5.
      // With modulus 10, X would be 10-2 = 8.
      {"BA modulus 11", "BA", "6123455-7", "061234557", true},
      {"MT 9 digits padded to 11", "MT", "130000019", "00130000019", true},
      {"BA padding does not make a wrong number right", "BA", "12345673", "012345673", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Ie ie(c.uf);
    EXPECT_EQ(ie.Check(c.ie).empty(), c.valid) << ie.validador.MensagemDeErro();
    EXPECT_EQ(ie.validador.DocumentoLimpo(), c.cleaned);
  }
}

TEST(InscricaoEstadual, AjustarTamanhoPadsShortNumbersOnly) {
  Ie ie("AM");
  ie.validador.SetAjustarTamanho(true);
  // 099999994: 9*(8+7+6+5+4+3+2) = 315, r 7, 11-7 = 4.
  EXPECT_EQ(ie.Check("99999994"), "");
  EXPECT_EQ(ie.validador.DocumentoLimpo(), "099999994");
  // Cutting 9999999900 to nine characters would accept 999999990.
  EXPECT_EQ(ie.Check("9999999900"),
            "Insc.Estadual inválida para AM Tamanho inválido: Esperado 9 caracteres, mas foram "
            "digitados somente 10 caracteres.");
}

TEST(InscricaoEstadual, GoiasPrefixMessageStandsUnlessAnotherCheckFails) {
  const std::string prefix =
      "Insc.Estadual inválida para GO Prefixo IE Inválido 10 ou 11 / 20 a 29";
  // 151234566: 1*9+5*8+1*7+2*6+3*5+4*4+5*3+6*2 = 126, r 5, 11-5 = 6: digits right.
  EXPECT_EQ(VerificarInscricaoEstadual("151234566", "GO"), prefix);
  EXPECT_EQ(VerificarInscricaoEstadual("151234567", "GO"),
            "Insc.Estadual inválida para GO Dígito verificador inválido.");
  EXPECT_EQ(VerificarInscricaoEstadual("15123456", "GO"),
            "Insc.Estadual inválida para GO Tamanho inválido: Esperado 9 caracteres, mas foram "
            "digitados somente 8 caracteres.");
  // 20 to 29 and 10, 11 are accepted prefixes; 109876547 is worked out above.
  EXPECT_EQ(VerificarInscricaoEstadual("109876547", "GO"), "");
}
