/*
 * Checks document numbers of many kinds by cleaning the text, picking the rule for its kind and
 * comparing the check digits typed with those computed. Verificar drives the process: it clears
 * the last outcome, cleans the document, dispatches to one rule and then reports by return value,
 * handler or exception. The rules return nothing; they write a message into mensagemDeErro_ on
 * failure, so an empty message means valid. Many of them share the calculator calcDigito_, whose
 * weights must be reset before each use because settings survive from one rule to the next. The
 * free functions at the end wrap a temporary validator or calculator, or punctuate a number for
 * display.
 */
#include "base/validator.h"

#include "base/states.h"
#include "base/strings.h"
#include "platform/runtime/text.h"

#include <algorithm>

namespace vekt::base {
using runtime::IntToStr;

namespace {
// Both bounds are inclusive and are compared with the CEP as text. That agrees with numeric order
// only while the bounds have eight digits like the CEP itself, so keep leading zeros in them.
struct CepRange {
  const char *first;
  const char *last;
  const char *uf;
};
} // namespace

#include "base/validator_tables.inc"

// The span refers to the very table that ValidarPrefixoGTIN searches; nothing is copied.
std::span<const TRangePrefixGTIN> GtinPrefixRanges() {
  return PrefixRanges;
}

// Reduces a weighted product for modulo 10: 8 times 2 is 16, which counts as 1 + 6 = 7. Zero or a
// negative value gives 0.
static int SumOfDecimalDigits(int value) {
  int sum = 0;
  for (; value > 0; value /= 10)
    sum += value % 10;
  return sum;
}

// Walks the text from right to left, multiplying by a cycling weight, and subtracts the remainder
// from the modulus. With weights 2 to 9, "123" gives 3*2 + 2*3 + 1*4 = 16; 16 % 11 is 5, so the
// digit is 6. An empty text sums to 0 and gives digit 0.
void TVektCalcDigito::CalcularDigito() {
  somaPonderada_ = 0;
  restoFinal_ = 0;
  digitoResultado_ = 0;
  // The default pesoAtual_ of 0 lies outside 2 to 9, so the walk starts at pesoInicial_. With
  // falling weights the condition cannot hold, and pesoAtual_ has no effect.
  int weight = pesoInicial_ <= pesoAtual_ && pesoAtual_ <= pesoFinal_ ? pesoAtual_ : pesoInicial_;
  for (auto c = numero_.rbegin(); c != numero_.rend(); ++c) {
    int value = (static_cast<unsigned char>(*c) - 48) * weight;
    if (metodoDigito_ == mdModulo10 && value > 9)
      value = SumOfDecimalDigits(value);
    somaPonderada_ += value;
    // Falling weights restart once they drop under pesoFinal_: from 2 to 1 the sequence is 2, 1,
    // 2, 1. Rising ones restart once they pass it.
    if (pesoFinal_ < pesoInicial_) {
      if (--weight < pesoFinal_)
        weight = pesoInicial_;
    } else if (++weight > pesoFinal_) {
      weight = pesoInicial_;
    }
  }
  // mdModulo11 and mdModulo11Alt word the same digit in two ways: a
  // remainder of 0 or 1 would give 11 or 10, which become 0.
  const int modulus = metodoDigito_ == mdModulo10 ? 10 : 11;
  restoFinal_ = static_cast<int>(somaPonderada_ % modulus);
  digitoResultado_ = modulus - restoFinal_;
  // Under modulo 10 this catches a remainder of 0, which would otherwise give the two-character
  // digit 10.
  if (digitoResultado_ >= 10)
    digitoResultado_ = 0;
}

// The rules call this before setting weights of their own, since a limit or method left by an
// earlier document would change the digit. The results of the last calculation also stay until the
// next one.
void TVektCalcDigito::RestaurarPadroes() {
  pesoInicial_ = 2;
  pesoFinal_ = 9;
  pesoAtual_ = 0;
  metodoDigito_ = mdModulo11;
}

// Indexed by tipoDocto_, so the names must stand in the order of TVektValTipoDocto.
static constexpr const char *kNomes[] = {
    "CPF",
    "CNPJ",
    "UF",
    "Inscrição Estadual",
    "Número de Cheque",
    "PIS",
    "CEP",
    "Número de Cartão",
    "SUFRAMA",
    "GTIN",
    "Renavam",
    "E-Mail",
    "Carteira Nacional de Habilitação",
    "Prefixo do Código GTIN",
    "CAEPF",
    "Placa",
    "Número Cartão Nacional do SUS",
};
// Catches a kind added without a name, but not two names in the wrong order.
static_assert(std::size(kNomes) == docCNS + 1);

TVektValidador::TVektValidador(runtime::TComponent *owner) : TVektComponent(owner) {}

// Setting the same text again keeps the message and digits of the last check. The cleaning uses
// the kind and ignored characters in force now; if these change later, DocumentoLimpo is out of
// date until Verificar runs.
void TVektValidador::SetDocumento(const std::string &value) {
  if (value == documento_)
    return;
  documento_ = value;
  mensagemDeErro_ = "Função Validar não foi chamada";
  digitoApurado_.clear();
  documentoLimpo_ = LimparDocumento(documento_);
}

std::string TVektValidador::LimparDocumento(std::string_view text) const {
  if (tipoDocto_ == docEmail)
    return runtime::Trim(text);
  std::string kept;
  for (char c : text)
    if (ignorarChar_.find(c) == std::string::npos)
      kept += c;
  // Trimming comes last because dropping a character can expose a blank: "- 123" becomes " 123"
  // and then "123". Blanks inside the text stay unless ignorarChar_ lists them.
  return runtime::Trim(runtime::UpperCase(kept));
}

bool TVektValidador::Verificar() {
  // Must come before anything else, because the kind indexes kNomes and an unknown one would match
  // no case and so pass as valid. This exception does not depend on raiseExcept_.
  if (tipoDocto_ < docCPF || tipoDocto_ > docCNS)
    throw runtime::Exception("Tipo de documento informado inválido!");
  mensagemDeErro_.clear();
  // Cleaned again because the kind or ignored characters may have changed since SetDocumento. It
  // also discards the zeros a previous run may have padded in.
  documentoLimpo_ = LimparDocumento(documento_);
  digitoApurado_.clear();
  // Empty text never reaches a rule, which lets the rules use back() and size() - 1 without
  // testing for it.
  if (documentoLimpo_.empty()) {
    if (permiteVazio_)
      return true;
    mensagemDeErro_ = std::string(kNomes[tipoDocto_]) + " não pode ser vazio.";
  } else {
    switch (tipoDocto_) {
    case docCPF:
      ValidarCPF();
      break;
    case docCNPJ:
      ValidarCNPJ();
      break;
    case docUF:
      ValidarUF(documentoLimpo_);
      break;
    case docInscEst:
      ValidarIE();
      break;
    case docNumCheque:
      ValidarCheque();
      break;
    case docPIS:
      ValidarPIS();
      break;
    case docCEP:
      ValidarCEP();
      break;
    case docCartaoCredito:
      ValidarCartaoCredito();
      break;
    case docSuframa:
      ValidarSuframa();
      break;
    case docGTIN:
      ValidarGTIN();
      break;
    case docRenavam:
      ValidarRenavam();
      break;
    case docEmail:
      ValidarEmail();
      break;
    case docCNH:
      ValidarCNH();
      break;
    case docPrefixoGTIN:
      ValidarPrefixoGTIN();
      break;
    case docCAEPF:
      ValidarCAEPF();
      break;
    case docPlacaMercosul:
      ValidarPlaca();
      break;
    case docCNS:
      ValidarCNS();
      break;
    }
  }
  if (mensagemDeErro_.empty())
    return true;
  // The handler runs before the throw, so it receives the message even when raiseExcept_ is set.
  if (onMsgErro_)
    onMsgErro_(mensagemDeErro_);
  if (raiseExcept_)
    throw runtime::Exception(mensagemDeErro_);
  return false;
}

// Pads a short number only: cutting a longer one to the kind's length would
// validate a number other than the one typed.
void TVektValidador::PadTo(int length) {
  if (ajustarTamanho_ && ComprimentoDoTexto(documentoLimpo_) < length)
    documentoLimpo_ = PreencherAEsquerda(documentoLimpo_, length, '0');
}

// Resets the shared calculator first, so the weights are 2 to 9 whatever the previous rule chose.
int TVektValidador::Modulo11(const std::string &numero) {
  calcDigito_.RestaurarPadroes();
  calcDigito_.SetNumero(numero);
  calcDigito_.CalcularDigito();
  return calcDigito_.DigitoResultado();
}

// The rule must store digitoApurado_ before calling this, as the optional suffix is read from it.
void TVektValidador::SetWrongDigit(std::string message, std::string_view label) {
  if (exibeDigitoCorreto_)
    message += std::string(label) + digitoApurado_;
  mensagemDeErro_ = std::move(message);
}

static bool IsDigits(const std::string &text, size_t length) {
  return text.size() == length && EhNumerico(text);
}

// True for an empty text too, since the predicate then never runs; the callers have already
// required 11 digits.
static bool OneDigitRepeated(const std::string &text) {
  return std::all_of(text.begin(), text.end(), [&](char c) { return c == text[0]; });
}

// Expects 0 to 9; a 10 would become the character after '9', not two digits.
static char DigitChar(int digit) {
  return static_cast<char>('0' + digit);
}

void TVektValidador::ValidarCPF() {
  PadTo(11);
  const std::string &d = documentoLimpo_;
  if (!IsDigits(d, 11)) {
    mensagemDeErro_ = "CPF deve ter 11 dígitos. (Apenas números)";
    return;
  }
  // Eleven equal digits satisfy the arithmetic below, so they need a test of their own. For nine
  // ones the sum is 54, the remainder 10 and the digit 1, and the second digit comes out as 1 as
  // well.
  if (OneDigitRepeated(d)) {
    mensagemDeErro_ = "CPF inválido !";
    return;
  }
  calcDigito_.RestaurarPadroes();
  // The second digit weighs ten characters, so the weights must run from 2 to 11 without
  // restarting. For "123456789" the first sum is 210, remainder 1, digit 0; with that 0 appended
  // the sum is 255, remainder 2, digit 9, giving "09".
  calcDigito_.SetPesoFinal(11);
  calcDigito_.SetNumero(d.substr(0, 9));
  calcDigito_.CalcularDigito();
  const char d1 = DigitChar(calcDigito_.DigitoResultado());
  calcDigito_.SetNumero(d.substr(0, 9) + d1);
  calcDigito_.CalcularDigito();
  digitoApurado_ = {d1, DigitChar(calcDigito_.DigitoResultado())};
  if (d.substr(9) != digitoApurado_)
    SetWrongDigit("CPF inválido.", ".. Dígito calculado: ");
}

// The weights restart after 9, so the leftmost of the 12 characters gets 5, and 6 in the second
// pass, where d1 takes the weight 2.
std::pair<int, int> TVektValidador::TwoModulo11(const std::string &first12) {
  const int d1 = Modulo11(first12);
  return {d1, Modulo11(first12 + DigitChar(d1))};
}

void TVektValidador::ValidarCNPJ() {
  PadTo(14);
  const std::string &d = documentoLimpo_;
  // Letters are allowed, and cleaning has put them in upper case, which matters because the
  // character code is weighed: 'A' counts 17 but 'a' would count 49. The last two positions are
  // compared with computed digits, so a letter there fails.
  if (d.size() != 14 || !EhAlfanumerico(d)) {
    mensagemDeErro_ = "CNPJ deve ter 14 dígitos. (Apenas números)";
    return;
  }
  // Twelve zeros sum to 0 and yield the digits "00", so this number would otherwise pass.
  if (d == std::string(14, '0')) {
    mensagemDeErro_ = "CNPJ inválido.";
    return;
  }
  const auto [d1, d2] = TwoModulo11(d.substr(0, 12));
  digitoApurado_ = {DigitChar(d1), DigitChar(d2)};
  if (d.substr(12) != digitoApurado_)
    SetWrongDigit("CNPJ inválido.", ".. Digito calculado: ");
}

// Serves docUF and the complement of docCEP. It writes a message only on failure, so a caller that
// goes on afterwards must test mensagemDeErro_.
void TVektValidador::ValidarUF(const std::string &uf) {
  // The 27 states and EX (abroad), matched whole: a text such as "AC,AL" is no UF.
  if (CodigoDaUF(uf) == 0 && uf != "EX")
    mensagemDeErro_ = "UF inválido: " + uf;
}

void TVektValidador::ValidarCheque() {
  const std::string &d = documentoLimpo_;
  if (!EhNumerico(d)) {
    mensagemDeErro_ = "Digite apenas os números do Cheque";
    return;
  }
  // The last character is the check digit of all that precede it, whatever the length. A lone
  // digit leaves nothing to weigh, so only "0" matches.
  const int digit = Modulo11(d.substr(0, d.size() - 1));
  digitoApurado_ = IntToStr(digit);
  if (d.back() != DigitChar(digit))
    SetWrongDigit("Número de Cheque inválido.", ".. Dígito correto: ");
}

void TVektValidador::ValidarPIS() {
  PadTo(11);
  const std::string &d = documentoLimpo_;
  if (!IsDigits(d, 11)) {
    mensagemDeErro_ = "PIS deve ter 11 dígitos. (Apenas números)";
    return;
  }
  // Over ten digits the weights 2 to 9 restart, so the first digit of the number gets 3 and the
  // second 2.
  calcDigito_.RestaurarPadroes();
  calcDigito_.SetMetodoDigito(mdModulo11Alt);
  calcDigito_.SetNumero(d.substr(0, 10));
  calcDigito_.CalcularDigito();
  digitoApurado_ = IntToStr(calcDigito_.DigitoResultado());
  if (d[10] != DigitChar(calcDigito_.DigitoResultado()))
    SetWrongDigit("PIS inválido.", ".. Dígito calculado: ");
}

void TVektValidador::ValidarCEP() {
  PadTo(8);
  const std::string &d = documentoLimpo_;
  if (!IsDigits(d, 8)) {
    mensagemDeErro_ = "CEP deve ter 8 dígitos. (Apenas números)";
    return;
  }
  // The trimmed text replaces the stored complement, so Complemento returns it afterwards.
  complemento_ = runtime::Trim(complemento_);
  if (!complemento_.empty()) {
    ValidarUF(complemento_);
    if (!mensagemDeErro_.empty())
      return;
  }
  // Without a UF any range will do; with one, the CEP must fall in a range of that UF.
  for (const CepRange &range : CepRanges)
    if ((complemento_.empty() || complemento_ == range.uf) && d >= range.first && d <= range.last)
      return;
  mensagemDeErro_ =
      complemento_.empty() ? "CEP inválido !" : "CEP inválido para " + complemento_ + " !";
}

void TVektValidador::ValidarCartaoCredito() {
  const std::string &d = documentoLimpo_;
  if (!EhNumerico(d)) {
    mensagemDeErro_ = "Cartão deve ter apenas Números";
    return;
  }
  // Luhn: the weights 2, 1, 2, ... start at the digit left of the check
  // digit, so that numbers of every length are weighed alike.
  calcDigito_.RestaurarPadroes();
  // An initial weight above the final one selects falling weights. For the payload "18", 8*2 = 16
  // counts as 7 and 1*1 as 1; the sum 8 gives the digit 2, so "182" passes.
  calcDigito_.SetPesoInicial(2);
  calcDigito_.SetPesoFinal(1);
  calcDigito_.SetMetodoDigito(mdModulo10);
  calcDigito_.SetNumero(d.substr(0, d.size() - 1));
  calcDigito_.CalcularDigito();
  digitoApurado_ = IntToStr(calcDigito_.DigitoResultado());
  if (d.back() != DigitChar(calcDigito_.DigitoResultado()))
    SetWrongDigit("Numero do Cartão Inválido.", ".. Dígito calculado: ");
}

void TVektValidador::ValidarSuframa() {
  const std::string &d = documentoLimpo_;
  // At least nine digits are needed for the check digit at d[8] to exist; it is computed from the
  // eight before it.
  if (d.size() <= 8 || !EhNumerico(d)) {
    mensagemDeErro_ = "Código SUFRAMA deve ter no mínimo 9 dígitos. (Apenas números)";
    return;
  }
  const int digit = Modulo11(d.substr(0, 8));
  digitoApurado_ = IntToStr(digit);
  if (d[8] != DigitChar(digit))
    SetWrongDigit("Número SUFRAMA inválido.", " Dígito calculado: ");
}

// Weights 3 and 1 alternating from the right end of the payload.
static int GtinDigit(std::string_view digits) {
  // Padding to 13 puts the rightmost digit at index 12, an even one, so it weighs 3 for every
  // payload length. "7891234" sums to 78 and gives the digit 2.
  const std::string padded = PreencherAEsquerda(digits, 13, '0');
  int sum = 0;
  for (size_t i = 0; i < padded.size(); ++i)
    sum += (padded[i] - '0') * (i % 2 == 0 ? 3 : 1);
  // The outer remainder turns 10 into 0 when the sum is a multiple of 10.
  return (10 - sum % 10) % 10;
}

void TVektValidador::ValidarGTIN() {
  const std::string &d = documentoLimpo_;
  if (!EhNumerico(d)) {
    mensagemDeErro_ = "Código GTIN inválido, o código GTIN deve conter somente números.";
    return;
  }
  if (d.size() != 8 && d.size() != 12 && d.size() != 13 && d.size() != 14) {
    mensagemDeErro_ = "Código GTIN inválido, o código GTIN deve ter 8, 12, 13 ou 14 caracteres.";
    return;
  }
  const int digit = GtinDigit(std::string_view(d).substr(0, d.size() - 1));
  digitoApurado_ = IntToStr(digit);
  if (d.back() != DigitChar(digit))
    SetWrongDigit("Código GTIN inválido.", " Dígito calculado: ");
}

void TVektValidador::ValidarRenavam() {
  PadTo(11);
  const std::string &d = documentoLimpo_;
  if (!IsDigits(d, 11)) {
    mensagemDeErro_ = "RENAVAM deve ter 11 dígitos. (Apenas números)";
    return;
  }
  // Written from the left, these are the weights 2 to 9 taken from the right end and restarted for
  // the first two digits.
  static constexpr int kWeights[10] = {3, 2, 9, 8, 7, 6, 5, 4, 3, 2};
  int sum = 0;
  for (int i = 0; i < 10; ++i)
    sum += (d[i] - '0') * kWeights[i];
  // Multiplying by 10 modulo 11 is the same as negating, so this equals 11 minus the remainder: a
  // sum of 16 gives 160 % 11 = 6. A sum of 12 gives 10, which becomes 0.
  int digit = sum * 10 % 11;
  if (digit == 10)
    digit = 0;
  digitoApurado_ = IntToStr(digit);
  if (d[10] != DigitChar(digit))
    SetWrongDigit("RENAVAM inválido.", ".. Dígito calculado: ");
}

static bool EmailWellFormed(const std::string &email) {
  // Accented letters, blanks and the punctuation mail systems treat specially.
  static constexpr std::string_view kForbidden =
      " àâêôûãõáéíóúçüñýÀÂÊÔÛÃÕÁÉÍÓÚÇÜÑÝ*;:\\|#$%&§!()][{}<>"
      "\x98\x88\xB4\xAA\xBA+\xB9\xB2\xB3";
  const size_t at = email.find('@');
  if (at == std::string::npos || email.find('@', at + 1) != std::string::npos)
    return false;
  if (email.find('.') == std::string::npos || email.find("..") != std::string::npos)
    return false;
  // The '@' found above guarantees a non-empty text, which front() and back() require.
  for (char edge : {email.front(), email.back()})
    if (edge == '.' || edge == '@')
      return false;
  // '@' is neither first nor last, so both of its neighbours exist.
  if (email[at - 1] == '.' || email[at + 1] == '.' || email.find('.', at + 1) == std::string::npos)
    return false;
  return email.find_first_of(kForbidden) == std::string::npos;
}

void TVektValidador::ValidarEmail() {
  if (documento_.size() < 8)
    mensagemDeErro_ = "e-mail não pode conter menos do que 8 caracteres!";
  else if (!EmailWellFormed(documento_))
    mensagemDeErro_ = "e-mail inválido!";
}

void TVektValidador::ValidarCNH() {
  const std::string &d = documentoLimpo_;
  if (!IsDigits(d, 11)) {
    mensagemDeErro_ = "C.N.H. deve ter 11 dígitos. (Apenas números)";
    return;
  }
  if (OneDigitRepeated(d)) {
    mensagemDeErro_ = "C.N.H. não deve conter números repetidos !";
    return;
  }
  // The first sum weighs the nine digits 9 down to 1, the second 1 up to 9. "123456789" gives 165
  // and 285, with remainders 0 and 10, so its digits are "00".
  int s1 = 0;
  int s2 = 0;
  for (int i = 1; i <= 9; ++i) {
    s1 += (d[i - 1] - '0') * (10 - i);
    s2 += (d[i - 1] - '0') * i;
  }
  int d1 = s1 % 11;
  // Must be read before d1 is zeroed below. When the first remainder is 10, the second digit drops
  // by 2: a remainder of 5 becomes 3, while 1 becomes -1, wraps to 10 and ends as 0.
  const int correction = d1 == 10 ? -2 : 0;
  if (d1 > 9)
    d1 = 0;
  int d2 = s2 % 11 + correction;
  if (d2 < 0)
    d2 += 11;
  if (d2 > 9)
    d2 = 0;
  if (d.substr(9) != std::string{DigitChar(d1), DigitChar(d2)})
    mensagemDeErro_ = "C.N.H. Inválida !!";
}

void TVektValidador::ValidarPrefixoGTIN() {
  // The whole number must pass as a GTIN first; this also ensures that the conversions below see
  // only digits.
  ValidarGTIN();
  if (!mensagemDeErro_.empty())
    return;
  // A GTIN-8 padded to 14 begins with six zeros; its prefix follows them.
  const std::string t = PreencherAEsquerda(runtime::Trim(documentoLimpo_), 14, '0');
  // Index 0 of the padded text is the extra leading position of a 14-digit code, so the prefix
  // starts at 1: "7891234567895" becomes "07891234567895" and gives 789.
  const int prefix =
      std::stoi(t.substr(0, 6)) != 0 ? std::stoi(t.substr(1, 3)) : std::stoi(t.substr(6, 3));
  // Both ends are inclusive, and the restricted flag is not consulted, so restricted ranges are
  // accepted too.
  for (const TRangePrefixGTIN &range : PrefixRanges)
    if (prefix >= range.first && prefix <= range.last)
      return;
  mensagemDeErro_ =
      "Prefixo \"" + IntToStr(prefix) + "\" do GTIN \"" + documento_ + "\" informado inválido";
}

void TVektValidador::ValidarCAEPF() {
  PadTo(14);
  const std::string &d = documentoLimpo_;
  if (!IsDigits(d, 14)) {
    mensagemDeErro_ = "CAEPF deve ter 14 dígitos. (Apenas números)";
    return;
  }
  // The rule below would expect "12" here and refuse the number anyway; stopping early leaves
  // DigitoApurado empty.
  if (d == std::string(14, '0')) {
    mensagemDeErro_ = "CAEPF inválido.";
    return;
  }
  const auto [d1, d2] = TwoModulo11(d.substr(0, 12));
  // The two digits are read as one number and shifted by 12, keeping the last two places: 9 and 5
  // give 95 + 12 = 107, hence "07". The largest value is 111, so one subtraction is enough, and
  // the zero padding keeps the text comparable.
  int value = d1 * 10 + d2 + 12;
  if (value >= 100)
    value -= 100;
  digitoApurado_ = ZerosAEsquerda(IntToStr(value), 2);
  if (d.substr(12) != digitoApurado_)
    SetWrongDigit("CAEPF inválido.", ".. Digito calculado: ");
}

void TVektValidador::ValidarPlaca() {
  if (documentoLimpo_.size() != 7 || !EhAlfanumerico(documentoLimpo_))
    mensagemDeErro_ = "Placa deve ter 7 dígitos. (Somente letras e números)";
}

void TVektValidador::ValidarCNS() {
  PadTo(15);
  const std::string &d = documentoLimpo_;
  if (d.size() != 15) {
    mensagemDeErro_ = "O número do Cartão Nacional do SUS deve ter 15 dígitos";
    return;
  }
  // Stays false for a first character other than 1, 2, 7, 8 or 9.
  bool valid = false;
  calcDigito_.RestaurarPadroes();
  // Fifteen characters are weighed up to 15, so the weights must not restart after 9.
  calcDigito_.SetPesoFinal(15);
  if (d[0] == '1' || d[0] == '2') {
    // The first 11 characters, then "000" and their digit, or "001" and a
    // digit recomputed when the remainder is 10.
    const std::string base = d.substr(0, 11);
    // Starting at 5 gives the eleven characters the weights 5 to 15, the same ones they carry when
    // all fifteen positions are weighed from 1.
    calcDigito_.SetPesoInicial(5);
    calcDigito_.SetNumero(base);
    calcDigito_.CalcularDigito();
    const std::string expected =
        calcDigito_.RestoFinal() == 10
            ? base + "001" + IntToStr(11 - (calcDigito_.SomaPonderada() + 2) % 11)
            : base + "000" + IntToStr(calcDigito_.DigitoResultado());
    valid = d == expected;
  } else if (d[0] == '7' || d[0] == '8' || d[0] == '9') {
    // Here all fifteen characters are weighed, 1 at the right end and 15 at the left, and the sum
    // itself must be divisible by 11; no digit is computed for comparison.
    calcDigito_.SetPesoInicial(1);
    calcDigito_.SetNumero(d);
    calcDigito_.CalcularDigito();
    valid = calcDigito_.RestoFinal() == 0;
  }
  if (!valid)
    mensagemDeErro_ = "O número do Cartão Nacional do SUS informado é inválido!";
}

std::string VerificarDocumento(TVektValTipoDocto tipo, const std::string &documento,
                               const std::string &complemento) {
  // A new validator for each call keeps messages and settings from passing between checks.
  TVektValidador validador;
  validador.SetTipoDocto(tipo);
  validador.SetDocumento(documento);
  validador.SetComplemento(complemento);
  try {
    return validador.Verificar() ? std::string() : validador.MensagemDeErro();
  } catch (const runtime::Exception &error) { // a kind outside the enumeration
    // An unknown kind is reported as text like an invalid document, so the caller needs no handler
    // for it.
    return error.Message();
  }
}

std::string VerificarCPF(const std::string &documento) {
  return VerificarDocumento(docCPF, documento, "");
}

std::string VerificarCNPJ(const std::string &documento) {
  return VerificarDocumento(docCNPJ, documento, "");
}

std::string VerificarInscricaoEstadual(const std::string &ie, const std::string &uf) {
  return VerificarDocumento(docInscEst, ie, uf);
}

std::string VerificarGTIN(const std::string &codigo) {
  return VerificarDocumento(docGTIN, codigo, "");
}

// Punctuation is left out of the count: a CPF written 000.000.000-00 has 14 characters but counts
// as 11.
std::string VerificarCPFouCNPJ(const std::string &documento) {
  // Letters count with the digits: an alphanumeric CNPJ may hold fewer than 12 digits.
  return ExtrairAlfanumericos(documento).size() > 11 ? VerificarCNPJ(documento)
                                                     : VerificarCPF(documento);
}

std::string MascararCPF(std::string_view text) {
  // Padding guarantees the 11 characters that the substr positions need: "123456789" becomes
  // "001.234.567-89".
  const std::string d = PreencherAEsquerda(ExtrairDigitos(text), 11, '0');
  return d.substr(0, 3) + '.' + d.substr(3, 3) + '.' + d.substr(6, 3) + '-' + d.substr(9, 2);
}

std::string MascararCNPJ(std::string_view text) {
  const std::string d = PreencherAEsquerda(ExtrairAlfanumericos(text), 14, '0');
  return d.substr(0, 2) + '.' + d.substr(2, 3) + '.' + d.substr(5, 3) + '/' + d.substr(8, 4) + '-' +
         d.substr(12, 2);
}

std::string MascararCPFouCNPJ(std::string_view text) {
  // Counting without punctuation means that a number already masked gets the same mask again.
  switch (ExtrairAlfanumericos(text).size()) {
  case 11:
    return MascararCPF(text);
  case 14:
    return MascararCNPJ(text);
  default:
    return std::string(text);
  }
}

// Uses its own calculator, so no validator is disturbed. An empty text gives "0".
std::string DigitoModulo11(std::string_view text, int pesoInicial, int pesoFinal) {
  TVektCalcDigito calc;
  calc.SetNumero(std::string(text));
  calc.SetPesoInicial(pesoInicial);
  calc.SetPesoFinal(pesoFinal);
  calc.SetMetodoDigito(mdModulo11);
  calc.CalcularDigito();
  return IntToStr(calc.DigitoResultado());
}
} // namespace vekt::base
