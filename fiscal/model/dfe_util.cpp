/*
 * Builds, takes apart and checks the 44-character access key of fiscal documents, and validates
 * the codes and registration numbers that go with them. Key readers mostly clean the key first and
 * then pick fields by position, counted from 1; the model at positions 21 and 22 decides how the
 * rest is laid out. Validation recomputes the check digit before it looks at the fields and the
 * issuer. The remaining validators are independent of each other and rest on lookup tables, check
 * digits or the current year.
 */
#include "fiscal/model/dfe_util.h"

#include "base/strings.h"
#include "base/time_zone.h"
#include "base/validator.h"
#include "platform/runtime/numbers.h"
#include "platform/runtime/text.h"

#include <algorithm>
#include <random>

namespace vekt::fiscal::model {
#include "fiscal/model/dfe_tables.inc"

template <size_t N> static bool Contains(const int (&table)[N], int value) {
  return std::find(std::begin(table), std::end(table), value) != std::end(table);
}

// The decimal text of a number in a field of fixed width: zeros in front, or
// only its first characters when it is longer.
static std::string Field(std::string_view text, int width) {
  return base::PreencherAEsquerda(runtime::Trim(text), width, '0');
}

static std::string Field(int64_t value, int width) {
  return Field(runtime::IntToStr(value), width);
}

std::string LimparChave(std::string_view chave) {
  // Skipping to the first digit drops a prefix such as "NFe", whose letters would otherwise
  // survive, since letters inside the key are kept. A text without digits gives "".
  const auto first = std::find_if(chave.begin(), chave.end(), base::EhDigito);
  return runtime::UpperCase(base::ExtrairAlfanumericos(chave.substr(first - chave.begin())));
}

// Weights 2 to 9 from the right; each character counts its code minus 48, so
// a digit counts itself and a letter of the CNPJ as the CNPJ's own digit does.
static int DigitoChave(std::string_view chave43) {
  return runtime::StrToInt(base::DigitoModulo11(chave43, 2, 9));
}

// A number read from characters of the key; \p fallback when they are not digits.
static int64_t NumeroEm(std::string_view chave, int index, int count, int64_t fallback = 0) {
  // When the characters are not all digits, as where a letter stands, the caller gets the fallback
  // instead of an exception.
  const std::string text = runtime::Copy(chave, index, count);
  return base::EhNumerico(text) ? runtime::StrToInt64(text) : fallback;
}

std::string MontarChaveAcesso(int codigoUF, const std::string &documento, int serie,
                              runtime::TDateTime emissao, int64_t numero, int tipoEmissao,
                              int codigoNumerico, int modelo, int digitoPrefixo) {
  // Both -1 and 0 ask for a drawn code; any other negative value is written as zeros without a
  // draw.
  if (codigoNumerico == -1)
    codigoNumerico = 0;
  if (codigoNumerico == 0)
    codigoNumerico = SortearCodigoNumerico(numero, 8);
  else if (codigoNumerico < 0)
    codigoNumerico = 0;

  // The key carries the year and month in the issuer's state, so an invoice issued near midnight
  // at a month's end must be converted before formatting.
  const runtime::TDateTime local = base::DataHoraLocalCodigoUF(codigoUF, emissao);
  // The widths add up to 35: 2 + 4 + 14 + 2 + 3 + 9 + 1. The eight characters added below make 43,
  // and the check digit makes 44. The readers further down depend on these positions, and a CPF
  // gets three zeros in front to fill its 14.
  std::string chave = Field(codigoUF, 2) + runtime::FormatDateTime("yymm", local) +
                      Field(LimparCNPJCPF(documento), 14) + Field(modelo, 2) + Field(serie, 3) +
                      Field(numero, 9) + Field(tipoEmissao, 1);
  if (digitoPrefixo < 0)
    chave += Field(codigoNumerico, 8);
  else
    chave += Field(digitoPrefixo, 1) + Field(codigoNumerico, 7);
  return chave + runtime::IntToStr(DigitoChave(chave));
}

// One generator for the process, seeded once: a code drawn from it does not
// follow from the time the invoice was written.
static std::mt19937 &Gerador() {
  static std::mt19937 generator{std::random_device{}()};
  return generator;
}

int SortearCodigoNumerico(int64_t numero, int digitos) {
  // Nine digits is the most whose largest value, 999999999, still fits an int.
  digitos = std::clamp(digitos, 1, 9);
  const int limite = std::stoi(std::string(digitos, '9'));
  // The upper bound leaves out the number made of nines alone: eight digits draw from 0 to
  // 99999998.
  std::uniform_int_distribution<int> distribution(0, limite - 1);
  int codigo;
  do
    codigo = distribution(Gerador());
  while (!CodigoNumericoPermitido(codigo, numero, digitos));
  return codigo;
}

bool CodigoNumericoPermitido(int codigo, int64_t numero, int digitos) {
  // A code equal to the document's number is refused at every width; the tables of forbidden codes
  // exist for seven and eight digits.
  if (codigo == numero)
    return false;
  if (digitos == 7)
    return !Contains(kCodigosProibidos7, codigo);
  if (digitos == 8)
    return !Contains(kCodigosProibidos8, codigo);
  return true;
}

bool CalcularDigitoChaveAcesso(std::string_view chave, int &digito) {
  const std::string limpa = LimparChave(chave);
  digito = 0;
  if (limpa.size() < 43)
    return false;
  // A longer key still gets the digit of its first 43 characters, but the answer is false: true
  // means that exactly 43 were given.
  digito = DigitoChave(std::string_view(limpa).substr(0, 43));
  return limpa.size() == 43;
}

bool ChaveAcessoValida(std::string_view chave) {
  try {
    const std::string limpa = LimparChave(chave);
    if (limpa.size() != 44)
      return false;
    // Letters belong only to an alphanumeric CNPJ's first twelve characters.
    for (size_t i = 0; i < limpa.size(); ++i)
      if (!base::EhDigito(limpa[i]) && (i < 6 || i >= 18))
        return false;
    int digito;
    // The loop above has already refused a letter in the last place, so subtracting '0' gives a
    // digit from 0 to 9.
    if (!CalcularDigitoChaveAcesso(limpa.substr(0, 43), digito) || digito != limpa[43] - '0')
      return false;
    if (!CodigoUFValido(static_cast<int>(NumeroEm(limpa, 1, 2))) ||
        !AnoMesValido(runtime::Copy(limpa, 3, 4)))
      return false;
    const std::string documento = CNPJCPFDaChave(limpa);
    return documento.size() == 11 ? CPFValido(documento) : CNPJValido(documento);
  } catch (const std::exception &) {
    return false;
  }
}

std::string ModeloDaChave(std::string_view chave) {
  // Takes the key as given, unlike the other readers: a prefix or separators would shift position
  // 21, so pass a cleaned key.
  return runtime::Copy(chave, 21, 2);
}

int CodigoUFDaChave(std::string_view chave) {
  return static_cast<int>(NumeroEm(LimparChave(chave), 1, 2));
}

// Model 59 keys carry a 9-digit series and no emission type.
static bool EhModelo59(const std::string &limpa) {
  return runtime::Copy(limpa, 21, 2) == "59";
}

static int SerieDe(const std::string &limpa) {
  // In model 59 the series fills positions 23 to 31; elsewhere it ends at 25, followed by the
  // number up to 34 and the emission type at 35.
  return static_cast<int>(EhModelo59(limpa) ? NumeroEm(limpa, 23, 9) : NumeroEm(limpa, 23, 3));
}

static int TipoEmissaoDe(const std::string &limpa) {
  return EhModelo59(limpa) ? 0 : static_cast<int>(NumeroEm(limpa, 35, 1));
}

std::string CNPJCPFDaChave(std::string_view chave) {
  const std::string limpa = LimparChave(chave);
  const int64_t modelo = NumeroEm(limpa, 21, 2);
  const int serie = SerieDe(limpa);
  const int tipo = TipoEmissaoDe(limpa);
  bool cpf = false;
  if (modelo == 55 || modelo == 65)
    cpf = tipo == 3 ? NumeroEm(limpa, 30, 1) == 2 : serie >= 910 && serie <= 969;
  else if (modelo == 57)
    cpf = tipo == 3;
  else if (modelo == 58)
    cpf = serie >= 920 && serie <= 969;
  // A CPF lies behind three padding zeros in the 14-character field that starts at 7, hence
  // position 10.
  return cpf ? runtime::Copy(limpa, 10, 11) : runtime::Copy(limpa, 7, 14);
}

int SerieDaChave(std::string_view chave) {
  return SerieDe(LimparChave(chave));
}

int TipoEmissaoDaChave(std::string_view chave) {
  return TipoEmissaoDe(LimparChave(chave));
}

int CodigoNumericoDaChave(std::string_view chave) {
  const std::string limpa = LimparChave(chave);
  const int modelo = runtime::StrToInt(runtime::Copy(limpa, 21, 2));
  if (modelo == 59)
    return static_cast<int>(NumeroEm(limpa, 38, 6));
  // These models hold the extra digit that MontarChaveAcesso writes for digitoPrefixo at position
  // 36, so the code starts one later and has seven digits.
  if (modelo == 62 || modelo == 66 || modelo == 99)
    return static_cast<int>(NumeroEm(limpa, 37, 7));
  return static_cast<int>(NumeroEm(limpa, 36, 8));
}

int DigitoDaChave(std::string_view chave) {
  const std::string limpa = LimparChave(chave);
  // Takes the last character whatever the length, so a key cut short gives its own last digit; a
  // letter or an empty key gives 0.
  return limpa.empty() ? 0 : static_cast<int>(NumeroEm(limpa, static_cast<int>(limpa.size()), 1));
}

bool CodigoUFValido(int codigoUF) {
  return Contains(kCodigosUF, codigoUF);
}

bool SiglaUFValida(std::string_view uf) {
  static constexpr std::string_view kSiglas =
      ".AC.AL.AP.AM.BA.CE.DF.ES.GO.MA.MT.MS.MG.PA.PB.PR.PE.PI.RJ.RN.RS.RO.RR.SC.SP.SE.TO.EX.";
  // The dots around each code force a whole match: "A" is not found, and a text with a dot of its
  // own, such as "AC.AL", is refused first. Lower case does not match.
  return !uf.empty() && uf.find('.') == std::string_view::npos &&
         kSiglas.find("." + std::string(uf) + ".") != std::string_view::npos;
}

bool CodigoMunicipioValido(int codigo) {
  if (codigo == 9999999)
    return true;
  const std::string texto = runtime::IntToStr(codigo);
  for (int excecao : kMunicipiosExcecao)
    if (texto.substr(0, 6) == runtime::IntToStr(excecao).substr(0, 6))
      return Contains(kMunicipiosExcecao, codigo);
  // The length test has to come first, because the digit loop below reads seven characters.
  if (texto.size() != 7 || !CodigoUFValido(std::stoi(texto.substr(0, 2))) ||
      texto.substr(2, 4) == "0000")
    return false;
  static constexpr int kPesos[] = {1, 2, 1, 2, 1, 2, 0};
  int soma = 0;
  for (int i = 0; i < 7; ++i) {
    const int produto = (texto[i] - '0') * kPesos[i];
    // The digits of a two-digit product are added. For 3550308 the products 3, 10, 5, 0, 3, 0 sum
    // to 12, the remainder is 2 and the digit 8. The last weight is 0, which keeps the check digit
    // out of its own sum.
    soma += produto >= 10 ? produto / 10 + produto % 10 : produto;
  }
  const int resto = soma % 10;
  return texto[6] - '0' == (resto == 0 ? 0 : 10 - resto);
}

int CodigoPaisValido(int codigo) {
  if (codigo < 0)
    return -1;
  // Only the last four digits count. The answer is 1 for a listed code, 0 for an unlisted one with
  // a correct check digit, and -1 otherwise.
  const std::string texto = runtime::IntToStr(codigo % 10000);
  const std::string c = base::ZerosAEsquerda(texto, 4);
  if (Contains(kCodigosPais, std::stoi(c)))
    return 1;
  const int resto = (4 * (c[0] - '0') + 3 * (c[1] - '0') + 2 * (c[2] - '0')) % 11;
  const int digito = c[3] - '0';
  // Remainders 0 and 1 would ask for 11 or 10, which no digit can be, so 0 stands for them. For
  // 1058 the sum is 14, the remainder 3 and the digit 8.
  return digito == 11 - resto || (resto < 2 && digito == 0) ? 0 : -1;
}

bool AnoMesValido(std::string_view anoMes) {
  if (anoMes.size() != 4 || !base::EhNumerico(anoMes))
    return false;
  const int mes = std::stoi(std::string(anoMes.substr(2)));
  return mes >= 1 && mes <= 12;
}

bool ModeloNFReferenciadaValido(int modelo, double versao) {
  return modelo == 1 || (modelo == 2 && versao >= 4.00);
}

bool ItemListaServicoValido(int item) {
  return Contains(kItensListaServico, item);
}

// Whether the two-digit year \p ano lies within \p margem of the current year.
static bool AnoProximo(std::string_view ano, int margem) {
  // The text must be digits already, since std::stoi throws on others; both callers make sure of
  // it. In 2024 a margin of 1 accepts 23 to 25.
  const int atual = runtime::CurrentYear() % 100;
  const int valor = std::stoi(std::string(ano));
  return valor >= atual - margem && valor <= atual + margem;
}

bool RegistroExportacaoValido(std::string_view numero) {
  if (numero.empty() || numero == "000000000000")
    return true;
  if (numero.size() != 12 || !base::EhNumerico(numero) || !AnoProximo(numero.substr(0, 2), 1))
    return false;
  const int sequencia = std::stoi(std::string(numero.substr(9)));
  return sequencia >= 1 && sequencia <= 999;
}

bool AtoDrawbackValido(std::string_view numero) {
  std::string digitos = base::ExtrairDigitos(numero);
  // An 11-digit number loses its first two digits, after which both forms are year first, check
  // digit last.
  if (digitos.size() == 11)
    digitos = digitos.substr(2);
  return digitos.size() == 9 && AnoProximo(std::string_view(digitos).substr(0, 2), 2) &&
         base::DigitoModulo11(digitos.substr(0, 8), 2, 9) == digitos.substr(8);
}

bool RECOPIValido(std::string_view numero) {
  const std::string digitos = base::ExtrairDigitos(numero);
  return digitos.size() == 20 &&
         base::DigitoModulo11(digitos.substr(0, 18), 1, 18) == digitos.substr(18, 1) &&
         base::DigitoModulo11(digitos.substr(0, 19), 1, 19) == digitos.substr(19, 1);
}

bool NVEValido(std::string_view codigo) {
  return codigo.size() == 6 && base::EhLetra(codigo[0]) && base::EhLetra(codigo[1]) &&
         base::EhNumerico(codigo.substr(2));
}

std::string LimparCNPJCPF(std::string_view documento) {
  return runtime::UpperCase(base::ExtrairAlfanumericos(documento));
}

bool CNPJValido(const std::string &cnpj) {
  // The verifier answers with an error text, so an empty one means valid; the CPF and state
  // registration checks work the same way.
  return base::VerificarCNPJ(cnpj).empty();
}

bool CPFValido(const std::string &cpf) {
  return base::VerificarCPF(cpf).empty();
}

// By the count of letters and digits, so that an alphanumeric CNPJ, which may
// hold fewer than twelve digits, is still checked as a CNPJ.
bool CNPJCPFValido(const std::string &documento) {
  return base::ExtrairAlfanumericos(documento).size() > 11 ? CNPJValido(documento)
                                                           : CPFValido(documento);
}

bool InscricaoEstadualValida(const std::string &ie, const std::string &uf) {
  return base::VerificarInscricaoEstadual(ie, uf).empty();
}

bool SUFRAMAValida(std::string_view numero) {
  const std::string digitos = base::ExtrairDigitos(numero);
  if (digitos.size() < 9)
    return false;
  int soma = 0;
  for (int i = 0; i < 8; ++i)
    soma += (digitos[i] - '0') * (9 - i);
  int digito = 11 - soma % 11;
  if (digito > 9)
    digito = 0;
  return digitos[8] - '0' == digito;
}

bool EhTextoNumerico(std::string_view texto) {
  return base::EhNumerico(texto);
}

std::string NumeroEnderecoComZeros(bool completar, std::string_view numero) {
  std::string texto = runtime::Trim(numero);
  // Only short plain numbers are filled: "7" becomes "007", while "12A" and "1234" stay. Blanks at
  // the ends go even when completar is false.
  if (completar && base::EhNumerico(texto) && texto.size() < 3)
    texto = base::ZerosAEsquerda(texto, 3);
  return texto;
}
} // namespace vekt::fiscal::model
