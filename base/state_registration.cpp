// The docInscEst rule of TVektValidador: every state's registration number is
// checked by one engine from a row of data (length, position mask, and the
// weights, modulus and transform of one or two check digits).
#include "base/validator.h"

#include "base/strings.h"
#include "platform/runtime/text.h"

namespace vekt::base {
using runtime::IntToStr;

namespace {
/// Which numbers a row serves; the first row of the state that holds wins.
enum class IeWhen { Always, LengthIs, TextBelow, TextBetween, TextFrom, StartsWithP };

/// Numbers whose typed length lies from minLength to maxLength are first
/// left-padded with zeros to \p to (0: no padding).
struct IePadding {
  int minLength;
  int maxLength;
  int to;
};

/// One check digit: weights of the last 14 positions, modulus (0: no such
/// digit) and transform letters.
struct IeDigit {
  int weights[14];
  int modulus;
  const char *transform;
};

struct IeRule {
  const char *ufs; // "SC,SE" where states share a rule
  IeWhen when;
  int whenLength;
  const char *from;
  const char *to;
  IePadding padding;
  int length;
  const char *mask[14]; // entries of the last 14 positions; empty for a blank
  IeDigit first;        // the digit at "DVX"
  IeDigit second;       // the digit at "DVY"
  int substitute10;
  int substitute11;
};
} // namespace

// Bahia: modulus 10 when the second character is one of these, else 11.
static constexpr int kModulusBySecondCharacter = -1;
static constexpr std::string_view kBahiaModulus10 = "0123458";

#include "base/state_registration_rules.inc"

static bool ServesUf(const IeRule &rule, const std::string &uf) {
  return (std::string(",") + rule.ufs + ",").find(',' + uf + ',') != std::string::npos;
}

static bool Holds(const IeRule &rule, const std::string &typed) {
  switch (rule.when) {
  case IeWhen::Always:
    return true;
  case IeWhen::LengthIs:
    return static_cast<int>(typed.size()) == rule.whenLength;
  case IeWhen::TextBelow:
    return typed < rule.to;
  case IeWhen::TextBetween:
    return typed >= rule.from && typed <= rule.to;
  case IeWhen::TextFrom:
    return typed >= rule.from;
  case IeWhen::StartsWithP:
    return typed[0] == 'P';
  }
  return false;
}

static const IeRule *FindRule(const std::string &uf, const std::string &typed) {
  for (const IeRule &rule : IeRules)
    if (ServesUf(rule, uf) && Holds(rule, typed))
      return &rule;
  return nullptr;
}

static bool Matches(char c, std::string_view entry) {
  if (entry.empty())
    return c == ' ';
  if (entry == "DVX" || entry == "DVY")
    return EhDigito(c);
  if (entry.size() == 3 && entry[1] == '-')
    return c >= entry[0] && c <= entry[2];
  if (entry.find(',') != std::string_view::npos) {
    for (size_t i = 0; i < entry.size(); i += 2)
      if (entry[i] == c)
        return true;
    return false;
  }
  return entry.size() == 1 && c == entry[0];
}

// The digit a rule computes over the 14 positions of \p p.
static int ComputeDigit(const IeRule &rule, const IeDigit &digit, const std::string &p) {
  const std::string_view transform = digit.transform;
  const auto has = [&](char letter) { return transform.find(letter) != std::string_view::npos; };
  int modulus = digit.modulus;
  if (modulus == kModulusBySecondCharacter)
    modulus = kBahiaModulus10.find(p[14 - rule.length + 1]) != std::string_view::npos ? 10 : 11;
  int sum = 0;
  int tens = 0; // the tens of every product, for "A"
  for (int i = 0; i < 14; ++i) {
    if (!EhDigito(p[i]))
      continue; // blanks before the number and the 'P' of rural SP count nothing
    const int product = (p[i] - '0') * digit.weights[i];
    sum += product;
    tens += product / 10;
  }
  if (has('A'))
    sum += tens; // sum mod 10 becomes the sum of the products' digits
  else if (has('B'))
    sum *= 10;
  else if (has('C'))
    sum += 5 + 4 * rule.substitute11;
  int r = sum % modulus;
  if (has('E'))
    r = modulus - r;
  if (r == 10)
    r = rule.substitute10;
  else if (r == 11)
    r = rule.substitute11;
  return r;
}

static bool ValidCharacters(const std::string &ie) {
  return EhNumerico(std::string_view(ie).substr(1)) && (EhDigito(ie[0]) || ie[0] == 'P');
}

static bool GoiasPrefix(const std::string &ie) {
  const int prefix = EhNumerico(ie.substr(0, 2)) ? std::stoi(ie.substr(0, 2)) : 0;
  return prefix == 10 || prefix == 11 || (prefix >= 20 && prefix <= 29);
}

void TVektValidador::ValidarIE() {
  std::string d = documentoLimpo_;
  if (d == "ISENTO")
    return;
  if (complemento_.empty()) {
    mensagemDeErro_ = "Informe a UF no campo Complemento";
    return;
  }
  ValidarUF(complemento_);
  if (!mensagemDeErro_.empty())
    return;
  if (!ValidCharacters(d)) {
    mensagemDeErro_ = "Caracteres inválidos na Inscrição Estadual";
    return;
  }

  // A state without a row (EX) expects length 0, so every number fails the size check.
  const IeRule *rule = FindRule(complemento_, d);
  const int length = rule ? rule->length : 0;
  // Goiás: a wrong prefix makes the number invalid, but a later failure
  // says more and replaces it.
  if (complemento_ == "GO" && !GoiasPrefix(d))
    mensagemDeErro_ = "Prefixo IE Inválido 10 ou 11 / 20 a 29";
  if (rule && rule->padding.to > 0 && static_cast<int>(d.size()) >= rule->padding.minLength &&
      static_cast<int>(d.size()) <= rule->padding.maxLength)
    d = PreencherAEsquerda(d, rule->padding.to, '0');
  // Pads a short number only: a longer one must fail the size check.
  if (ajustarTamanho_ && static_cast<int>(d.size()) < length)
    d = PreencherAEsquerda(d, length, '0');
  documentoLimpo_ = d;

  if (length == 0 || static_cast<int>(d.size()) != length) {
    mensagemDeErro_ = "Tamanho inválido: Esperado " + IntToStr(length) +
                      " caracteres, mas foram digitados somente " + IntToStr(d.size()) +
                      " caracteres.";
  } else {
    const std::string p = PreencherAEsquerda(d, 14, ' ');
    int x = -1;
    int y = -1;
    bool masked = true;
    for (int i = 0; i < 14 && masked; ++i) {
      const std::string_view entry = rule->mask[i];
      if (!Matches(p[i], entry)) {
        mensagemDeErro_ = "Dígito " + IntToStr(i + 1 - (14 - length)) + " deveria ser " +
                          std::string(entry) + " ";
        masked = false;
      } else if (entry == "DVX") {
        x = p[i] - '0';
      } else if (entry == "DVY") {
        y = p[i] - '0';
      }
    }
    const std::pair<const IeDigit *, int> digits[] = {{&rule->first, x}, {&rule->second, y}};
    for (const auto &[digit, typed] : digits) {
      if (!masked || digit->modulus == 0)
        break;
      const int computed = ComputeDigit(*rule, *digit, p);
      digitoApurado_ = IntToStr(computed);
      if (computed != typed) {
        mensagemDeErro_ = "Dígito verificador inválido.";
        if (exibeDigitoCorreto_)
          mensagemDeErro_ += ".. Calculado: " + digitoApurado_;
        break;
      }
    }
  }
  if (!mensagemDeErro_.empty())
    mensagemDeErro_ = "Insc.Estadual inválida para " + complemento_ + " " + mensagemDeErro_;
}
} // namespace vekt::base
