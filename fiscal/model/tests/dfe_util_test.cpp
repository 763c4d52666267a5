/*
 * Checks the 44-character access key from both sides, building it from its fields and reading or
 * validating it, and then the validators of the codes and documents found in fiscal files. Most
 * tests walk a table of cases and name the current row through SCOPED_TRACE, so a failure tells
 * which input caused it. The two sample keys below serve as expected results for the builder and
 * as input for the check digit, the validator and the readers. Tests that replace the time zone
 * hook or the clock do so through a scoped object, so that later tests do not see the change.
 */
#include <gtest/gtest.h>

#include "fiscal/model/dfe_util.h"

#include "base/time_zone.h"
#include "platform/runtime/clock.h"
#include "platform/runtime/exception.h"

#include <string>

using namespace vekt::fiscal::model;
using vekt::runtime::EncodeDateTime;

namespace {
// Keys whose check digits were worked out apart from this code.
const std::string kChave = "35240111222333000181550010000001231123456780";
// Splits into 35, 2401, 12ABC34501DE35, 55, 001, 000000123, 1, 12345678 and the check digit 1. It
// differs from the key above only in the issuer and the check digit.
const std::string kChaveAlfanumerica = "35240112ABC34501DE35550010000001231123456781";
// The middle of a month, so that no time zone shift can move the key's 2401 to another month.
const auto kEmissao = EncodeDateTime(2024, 1, 15, 10, 30, 0, 0);
} // namespace

// A prefix of -1 leaves the eight-digit code whole. Punctuation in the CNPJ is dropped and its
// letters are raised to capitals before the layout.
TEST(MontarChaveAcesso, LaysOutTheFieldsAndAppendsTheCheckDigit) {
  struct Case {
    const char *name;
    int uf;
    std::string documento;
    int serie;
    int64_t numero;
    int codigo;
    int prefixo;
    std::string chave;
  };
  // States 35 and 91 share the check digit 0 for different reasons. With weights 2 to 9 from the
  // right, the first key sums to 462, which leaves remainder 0 modulo 11; changing 35 to 91 adds
  // 12, and 474 leaves remainder 1. Both remainders give 0.
  const Case cases[] = {
      {"formatted CNPJ", 35, "11.222.333/0001-81", 1, 123, 12345678, -1, kChave},
      {"alphanumeric CNPJ keeps its letters", 35, "12.abc.345/01de-35", 1, 123, 12345678, -1,
       kChaveAlfanumerica},
      {"state 91", 91, "11222333000181", 1, 123, 12345678, -1,
       "91240111222333000181550010000001231123456780"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(MontarChaveAcesso(c.uf, c.documento, c.serie, kEmissao, c.numero, 1, c.codigo, 55,
                                c.prefixo),
              c.chave);
  }
}

// The offsets used here follow the layout counted from 0: issuer at 6, model at 20, series at 22,
// number at 25, emission type at 34, code at 35 and check digit at 43.
TEST(MontarChaveAcesso, PadsOrCutsEachFieldToItsWidth) {
  // A CPF issuer: three zeros, then its eleven digits.
  const std::string cpf = MontarChaveAcesso(35, "123.456.789-09", 920, kEmissao, 5, 1, 7, 55);
  ASSERT_EQ(cpf.size(), 44u);
  EXPECT_EQ(cpf.substr(6, 14), "00012345678909");
  EXPECT_EQ(cpf.substr(22, 3), "920");
  EXPECT_EQ(cpf.substr(25, 9), "000000005");
  EXPECT_EQ(cpf.substr(35, 8), "00000007");

  // A prefix digit takes the first position of the code, which keeps its first 7 digits.
  EXPECT_EQ(
      MontarChaveAcesso(35, "11222333000181", 1, kEmissao, 1, 1, 12345678, 55, 2).substr(35, 8),
      "21234567");
  // A code of -2 or less is written as zeros.
  EXPECT_EQ(MontarChaveAcesso(35, "11222333000181", 1, kEmissao, 1, 1, -5, 55).substr(35, 8),
            "00000000");
  // A number longer than its field keeps its first digits.
  EXPECT_EQ(MontarChaveAcesso(35, "11222333000181", 1234, kEmissao, 1, 1, 1, 55).substr(22, 3),
            "123");
}

// Replaces the time zone hook to show that the builder asks for the local time of the key's state
// before it takes the year and month.
TEST(MontarChaveAcesso, TakesTheYearAndMonthOfTheStatesLocalTime) {
  // Clears the hook when the test ends, also when an assertion leaves it early; otherwise later
  // tests would call a lambda whose captured variable is gone.
  struct Restore {
    ~Restore() { vekt::base::AjusteDataHoraUFExterno() = nullptr; }
  } restore;
  std::string uf;
  // 23:30 on the last day of the month in Brasilia is already the next month elsewhere.
  vekt::base::AjusteDataHoraUFExterno() = [&](const std::string &sigla, std::string &offset,
                                              vekt::runtime::TDateTime value) {
    // Records which state was asked for: code 13 has to arrive as "AM".
    uf = sigla;
    offset = "-02:00";
    // One hour as a fraction of a day. 31 January 23:30 becomes 1 February 00:30, so the key
    // carries 2402 instead of 2401.
    return value + 1.0 / 24;
  };
  const auto emissao = EncodeDateTime(2024, 1, 31, 23, 30, 0, 0);
  EXPECT_EQ(MontarChaveAcesso(13, "11222333000181", 1, emissao, 1, 1, 1, 55).substr(2, 4), "2402");
  EXPECT_EQ(uf, "AM");
}

// Both 0 and -1 ask for a drawn code, unlike -2 and below, which give zeros. The draw is random,
// so it is repeated 50 times for each value.
TEST(MontarChaveAcesso, DrawsAnAllowedCodeForZeroOrMinusOne) {
  for (int codigo : {0, -1}) {
    SCOPED_TRACE(codigo);
    for (int i = 0; i < 50; ++i) {
      const std::string chave =
          MontarChaveAcesso(35, "11222333000181", 1, kEmissao, 12345678, 1, codigo, 55);
      // Stops at a malformed key, because the code read from it below would mean nothing.
      ASSERT_TRUE(ChaveAcessoValida(chave)) << chave;
      const int cNF = CodigoNumericoDaChave(chave);
      EXPECT_TRUE(CodigoNumericoPermitido(cNF, 12345678, 8)) << cNF;
      EXPECT_LT(cNF, 99999999);
    }
  }
}

// The width is part of the question, since a code is judged with its leading zeros. 123456 is
// refused with 7 digits, where it reads 0123456, but allowed with 8; 11111111 is refused with 8
// and allowed with 7. A code equal to the invoice number is refused as well, as 4242 shows.
TEST(CodigoNumericoPermitido, RefusesTheNumberAndTheListedCodes) {
  struct Case {
    int codigo;
    int64_t numero;
    int digitos;
    bool permitido;
  };
  const Case cases[] = {
      {0, 1, 8, false},       {11111111, 1, 8, false}, {12345678, 1, 8, false},
      {1234567, 1, 8, false}, {90123456, 1, 8, false}, {123456, 1, 7, false},
      {9012345, 1, 7, false}, {123456, 1, 8, true},    {11111111, 1, 7, true},
      {4242, 4242, 8, false}, {4242, 4243, 8, true},   {87654321, 1, 8, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.codigo << " " << c.numero << " " << c.digitos);
    EXPECT_EQ(CodigoNumericoPermitido(c.codigo, c.numero, c.digitos), c.permitido);
  }
  // Drawn codes must pass the same rule, here for number 5 and 7 digits. The value of seven nines
  // is never to be drawn.
  for (int i = 0; i < 200; ++i) {
    const int codigo = SortearCodigoNumerico(5, 7);
    ASSERT_TRUE(CodigoNumericoPermitido(codigo, 5, 7)) << codigo;
    ASSERT_LT(codigo, 9999999);
  }
}

// The answer and the digit are separate results: a key of 44 characters is refused, yet the digit
// of its first 43 is still handed back.
TEST(CalcularDigitoChaveAcesso, ComputesTheDigitAndAcceptsOnly43Characters) {
  struct Case {
    const char *name;
    std::string chave;
    bool result;
    int digito;
  };
  // The alphanumeric key sums to 802, with A counted as 17 and B as 18; the remainder is 10, so
  // the digit is 11 - 10 = 1. The two remainder rows differ only in the last character, 2 or 8,
  // which moves the sum from 319 to 331 and the remainder from 0 to 1.
  const Case cases[] = {
      {"43 digits", kChave.substr(0, 43), true, 0},
      {"alphanumeric CNPJ weighs code minus 48", kChaveAlfanumerica.substr(0, 43), true, 1},
      {"remainder 0 gives 0", "3524011122233300018155001000000123110000002", true, 0},
      {"remainder 1 gives 0", "3524011122233300018155001000000123110000008", true, 0},
      {"an Id's letters are not part of the key", "NFe" + kChave.substr(0, 43), true, 0},
      {"44 digits: computed, but refused",
       "3524011122233300018155001000000123110000008"
       "5",
       false, 0},
      {"44 digits: the digit of the first 43", kChaveAlfanumerica, false, 1},
      {"too short", "352401", false, 0},
      {"empty", "", false, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Starts at a value no key can give, so the rows that expect 0 prove that the digit is set
    // even when the key is refused.
    int digito = -1;
    EXPECT_EQ(CalcularDigitoChaveAcesso(c.chave, digito), c.result);
    EXPECT_EQ(digito, c.digito);
  }
}

// A key may come with its NFe prefix, with blanks or with lower-case CNPJ letters. A letter is
// accepted only inside the issuer's field.
TEST(ChaveAcessoValida, ChecksDigitStateMonthAndIssuer) {
  struct Case {
    const char *name;
    std::string chave;
    bool valida;
  };
  const Case cases[] = {
      {"valid", kChave, true},
      {"as an Id", "NFe" + kChave, true},
      {"formatted with blanks", "3524 0111 2223 3300 0181 5500 1000 0001 2311 2345 6780", true},
      {"state 91", "91240111222333000181550010000001231123456780", true},
      {"alphanumeric CNPJ", kChaveAlfanumerica, true},
      {"lower-case CNPJ letters", "35240112abc34501de35550010000001231123456781", true},
      {"wrong check digit", kChave.substr(0, 43) + "1", false},
      {"43 digits", kChave.substr(0, 43), false},
      {"state 99", "99240111222333000181550010000001231123456780", false},
      // Same fields with month 13 and a wrong CNPJ; their check digits are right.
      {"month 13", "35241311222333000181550010000001231123456780", false},
      {"wrong CNPJ digits", "35240111222333000182550010000001231123456782", false},
      {"letter outside the CNPJ", "35240111222333000181550010000001231A23456780", false},
      {"empty", "", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ChaveAcessoValida(c.chave), c.valida);
  }
  // The month-13 and wrong-CNPJ rows fail for that reason alone.
  int digito;
  // Month 13 in place of 01 adds 8 + 14 = 22 to the weighted sum, a multiple of 11, so the check
  // digit stays 0 and only the month can refuse the key.
  ASSERT_TRUE(CalcularDigitoChaveAcesso("3524131122233300018155001000000123112345678", digito));
  EXPECT_EQ(digito, 0);
  // The builder does not judge the CNPJ, so it can produce this key. The last CNPJ digit rises
  // from 1 to 2 with weight 9, the sum becomes 471, the remainder 9 and the check digit 2.
  EXPECT_EQ(MontarChaveAcesso(35, "11222333000182", 1, kEmissao, 123, 1, 12345678, 55),
            "35240111222333000182550010000001231123456782");
}

// The readers take fields by position, and the model at positions 21 and 22 decides where some of
// them lie and whether the issuer is a CPF.
TEST(ChaveAcessoReaders, ReadTheFieldsByModel) {
  EXPECT_EQ(ModeloDaChave(kChave), "55");
  EXPECT_EQ(CodigoUFDaChave("NFe" + kChave), 35);
  EXPECT_EQ(SerieDaChave(kChave), 1);
  EXPECT_EQ(TipoEmissaoDaChave(kChave), 1);
  EXPECT_EQ(CodigoNumericoDaChave("NFe" + kChave), 12345678);
  EXPECT_EQ(DigitoDaChave("NFe" + kChave), 0);
  EXPECT_EQ(CNPJCPFDaChave(kChave), "11222333000181");
  EXPECT_EQ(CNPJCPFDaChave(kChaveAlfanumerica), "12ABC34501DE35");
  EXPECT_EQ(CodigoNumericoDaChave(kChaveAlfanumerica), 12345678);

  struct Case {
    const char *name;
    std::string chave;
    std::string documento;
  };
  // Positions 7-20 hold 000 then the CPF 12345678909.
  const std::string cpfPart = "00012345678909";
  // In a model 55 key of type 3, digit 30 decides and the series does not: series 920 with a 0
  // there still gives the 14-digit field. The rows all end in check digit 0 although their fields
  // differ, so the readers do not depend on a correct one.
  const Case cases[] = {
      {"55, series 920: CPF",
       "352401" + cpfPart +
           "55920000000123"
           "1"
           "123456780",
       "12345678909"},
      {"55, series 1: CNPJ",
       "352401" + cpfPart +
           "55001000000123"
           "1"
           "123456780",
       cpfPart},
      {"65, series 969: CPF",
       "352401" + cpfPart +
           "65969000000123"
           "1"
           "123456780",
       "12345678909"},
      {"55, type 3, digit 30 is 2: CPF",
       "352401" + cpfPart +
           "55001000020123"
           "3"
           "123456780",
       "12345678909"},
      {"55, type 3, digit 30 is 0: CNPJ",
       "352401" + cpfPart +
           "55920000000123"
           "3"
           "123456780",
       cpfPart},
      {"57, type 3: CPF",
       "352401" + cpfPart +
           "57001000000123"
           "3"
           "123456780",
       "12345678909"},
      {"58, series 920: CPF",
       "352401" + cpfPart +
           "58920000000123"
           "1"
           "123456780",
       "12345678909"},
      {"59: CNPJ",
       "352401" + cpfPart +
           "59920000000123"
           "1"
           "123456780",
       cpfPart},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CNPJCPFDaChave(c.chave), c.documento);
  }

  // Model 59: 9-digit series, no emission type, 6-digit code; 62/66/99: 7 digits.
  const std::string sat = "352401" + cpfPart +
                          "59"
                          "123456789"
                          "000000"
                          "654321"
                          "0";
  // The key is 6 + 14 + 2 + 9 + 6 + 6 + 1 = 44 characters long. The emission type is answered as 0
  // because this model has no such field.
  EXPECT_EQ(SerieDaChave(sat), 123456789);
  EXPECT_EQ(TipoEmissaoDaChave(sat), 0);
  EXPECT_EQ(CodigoNumericoDaChave(sat), 654321);
  // Of the eight characters 97654321 the first is not part of the code in model 62, which leaves
  // 7654321.
  EXPECT_EQ(CodigoNumericoDaChave("352401" + cpfPart +
                                  "62001000000123"
                                  "1"
                                  "97654321"
                                  "0"),
            7654321);
  // These 20 characters end before the code, and reading it throws. The state reader instead
  // answers 0 for text that is no number.
  EXPECT_THROW(CodigoNumericoDaChave("352401" + cpfPart), vekt::runtime::EConvertError);
  EXPECT_EQ(CodigoUFDaChave("AB"), 0);
}

TEST(CodigoMunicipioValido, ChecksStateDigitsAndExceptions) {
  struct Case {
    int codigo;
    bool valido;
  };
  // The last digit checks the first six, multiplied by 1 and 2 in turn with the digits of each
  // product added. For 355030 that is 3 + 1 + 5 + 0 + 3 + 0 = 12, and 8 completes 20, so 3550308
  // passes and 3550307 fails. 2201919 and 5203962 break this rule and pass as exceptions.
  const Case cases[] = {
      {9999999, true}, {2201919, true},  {5203962, true},   {2201910, false},
      {3550308, true}, {3550307, false}, {3500008, false},  {9950308, false},
      {355030, false}, {0, false},       {-3550308, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.codigo);
    EXPECT_EQ(CodigoMunicipioValido(c.codigo), c.valido);
  }
}

// There are three answers: 1 for a code in the table, 0 for one outside it whose check digit fits,
// and -1 for the rest.
TEST(CodigoPaisValido, KnownCheckedOrInvalid) {
  struct Case {
    int codigo;
    int result;
  };
  // With weights 4, 3 and 2, 1007 sums to 4 and needs 11 - 4 = 7, which it has, but the table
  // lacks it, so the answer is 0. 1059 sums to 14, remainder 3, and would need 8, so it is -1.
  const Case cases[] = {
      {1058, 1},
      {1007, 0},
      {1059, -1},
      {132, 1},
      {-1, -1},
      // Known codes whose check digit is wrong are valid through the table only.
      {9950, 1},
      {1504, 1},
      {1508, 1},
      {4525, 1},
      {3595, 1},
      {4885, 1},
      {4985, 1},
      {5780, 1},
      {6781, 1},
      {699, 1},
      {7370, 1},
      {7600, 1},
      {21058, 1},
      {0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.codigo);
    EXPECT_EQ(CodigoPaisValido(c.codigo), c.result);
  }
}

TEST(DocumentValidators, AnswerByTheirRules) {
  EXPECT_TRUE(CodigoUFValido(35));
  // 90 and 91 are accepted although no state has these codes.
  EXPECT_TRUE(CodigoUFValido(90));
  EXPECT_TRUE(CodigoUFValido(91));
  EXPECT_FALSE(CodigoUFValido(10));

  struct Case {
    const char *name;
    bool result;
    bool expected;
  };
  // The validators run while this table is filled, so an exception in one ends the test before any
  // row is compared. "AC.AL" makes sure that two joined abbreviations do not pass as one. Service
  // codes are written without their point, so 101 stands for 1.01 and 14 is incomplete.
  const Case cases[] = {
      {"UF EX", SiglaUFValida("EX"), true},
      {"UF SP", SiglaUFValida("SP"), true},
      {"UF lower case", SiglaUFValida("ex"), false},
      {"UF empty", SiglaUFValida(""), false},
      {"UF two joined", SiglaUFValida("AC.AL"), false},
      {"AAMM 2401", AnoMesValido("2401"), true},
      {"AAMM 2412", AnoMesValido("2412"), true},
      {"AAMM month 13", AnoMesValido("2413"), false},
      {"AAMM month 0", AnoMesValido("2400"), false},
      {"AAMM short", AnoMesValido("241"), false},
      {"AAMM letters", AnoMesValido("24a1"), false},
      {"model 1 under 3.10", ModeloNFReferenciadaValido(1, 3.10), true},
      {"model 2 under 3.10", ModeloNFReferenciadaValido(2, 3.10), false},
      {"model 2 under 4.00", ModeloNFReferenciadaValido(2, 4.00), true},
      {"model 3", ModeloNFReferenciadaValido(3, 4.00), false},
      {"service 1401", ItemListaServicoValido(1401), true},
      {"service 101", ItemListaServicoValido(101), true},
      {"service 4001", ItemListaServicoValido(4001), true},
      {"service 1707 is not listed", ItemListaServicoValido(1707), false},
      {"service 14.01 as 14", ItemListaServicoValido(14), false},
      {"NVE", NVEValido("Ab1234"), true},
      {"NVE digit first", NVEValido("1B1234"), false},
      {"NVE long", NVEValido("AB12345"), false},
      {"SUFRAMA", SUFRAMAValida("10.0123.457"), true},
      {"SUFRAMA wrong digit", SUFRAMAValida("100123458"), false},
      {"SUFRAMA short", SUFRAMAValida("10012345"), false},
      {"RECOPI", RECOPIValido("20120101000000000133"), true},
      {"RECOPI wrong last", RECOPIValido("20120101000000000134"), false},
      {"RECOPI short", RECOPIValido("2012010100000000013"), false},
      {"CNPJ", CNPJValido("11.222.333/0001-81"), true},
      {"CNPJ alphanumeric", CNPJValido("12.ABC.345/01DE-35"), true},
      {"CNPJ wrong", CNPJValido("11222333000182"), false},
      {"CPF", CPFValido("123.456.789-09"), true},
      {"CPF wrong", CPFValido("12345678900"), false},
      {"CNPJ or CPF: CPF", CNPJCPFValido("12345678909"), true},
      {"CNPJ or CPF: alphanumeric CNPJ", CNPJCPFValido("12ABC34501DE35"), true},
      {"CNPJ or CPF: wrong", CNPJCPFValido("11222333000182"), false},
      {"IE of SP", InscricaoEstadualValida("110.042.490.114", "SP"), true},
      {"IE of SP, wrong", InscricaoEstadualValida("110.042.490.115", "SP"), false},
      {"numeric text", EhTextoNumerico("0123"), true},
      {"numeric text empty", EhTextoNumerico(""), false},
      {"numeric text sign", EhTextoNumerico("-1"), false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.result, c.expected);
  }
}

// The accepted years move with the current date, so the clock is fixed in the middle of 2026, far
// enough from New Year that no time zone changes the year.
TEST(DocumentValidators, ExportAndDrawbackYearsFollowTheClock) {
  vekt::runtime::FakeClock clock(vekt::runtime::EncodeDateTime(2026, 6, 1, 12, 0, 0, 0));
  vekt::runtime::ScopedClock scoped(clock);
  struct Case {
    const char *name;
    bool result;
    bool expected;
  };
  // An export record starts with a two-digit year, and 25, 26 and 27 pass while 24 does not. A
  // sequence of 000 is refused unless the whole number is zeros, which counts as not filled in,
  // like an empty text. The drawback number is accepted with a year of two digits or of four.
  const Case cases[] = {
      {"RE empty", RegistroExportacaoValido(""), true},
      {"RE zeros", RegistroExportacaoValido("000000000000"), true},
      {"RE this year", RegistroExportacaoValido("260000000001"), true},
      {"RE last year", RegistroExportacaoValido("250000000999"), true},
      {"RE next year", RegistroExportacaoValido("270000000001"), true},
      {"RE two years ago", RegistroExportacaoValido("240000000001"), false},
      {"RE sequence 000", RegistroExportacaoValido("260000000000"), false},
      {"RE 11 digits", RegistroExportacaoValido("26000000001"), false},
      {"drawback", AtoDrawbackValido("261234560"), true},
      {"drawback with 11 digits", AtoDrawbackValido("20261234560"), true},
      {"drawback wrong digit", AtoDrawbackValido("261234561"), false},
      {"drawback three years off", AtoDrawbackValido("231234564"), false},
      {"drawback 10 digits", AtoDrawbackValido("2612345600"), false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.result, c.expected);
  }
  // The same two numbers passed in 2026. Only the clock has moved, so their refusal in 2030 comes
  // from the year alone.
  clock.SetUtc(vekt::runtime::EncodeDateTime(2030, 6, 1, 12, 0, 0, 0));
  EXPECT_FALSE(RegistroExportacaoValido("260000000001"));
  EXPECT_FALSE(AtoDrawbackValido("261234560"));
}

// Blanks around the number are removed whether or not padding is asked for. Only texts made of
// digits are filled to three places, so "5A" keeps its length, "1234" is not cut and an empty
// number stays empty.
TEST(NumeroEnderecoComZeros, PadsShortNumbersOnlyWhenAsked) {
  struct Case {
    bool completar;
    const char *numero;
    const char *result;
  };
  const Case cases[] = {
      {true, "5", "005"},   {true, " 12 ", "012"}, {true, "123", "123"}, {true, "1234", "1234"},
      {true, "S/N", "S/N"}, {true, " 5A", "5A"},   {false, " 5 ", "5"},  {true, "", ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.numero);
    EXPECT_EQ(NumeroEnderecoComZeros(c.completar, c.numero), c.result);
  }
}
