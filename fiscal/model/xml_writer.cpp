#include "fiscal/model/xml_writer.h"

#include "base/strings.h"
#include "fiscal/model/dfe_texts.h"
#include "fiscal/model/dfe_util.h"
#include "fiscal/model/signature.h"
#include "fiscal/model/xml_signature.h"
#include "platform/runtime/decimal.h"
#include "platform/runtime/format_settings.h"
#include "platform/runtime/numbers.h"
#include "platform/runtime/text.h"

#include <cmath>
#include <limits>

namespace vekt::fiscal::model {
using runtime::TDateTime;
using runtime::TFloatRec;

bool IsDataZero(int ano, int mes, int dia) {
  return ano == 1899 && mes == 12 && dia == 30;
}

std::string NormalizarTexto(bool retirarEspacos, const std::string &texto, bool retirarAcentos,
                            bool trocarQuebraLinha, const std::string &quebraLinha) {
  // Every field value passes here: one pass gives what the steps would one
  // after the other (accents, then runs of spaces, then line breaks, then
  // the ends), without a copy per step. Runs of spaces are collapsed in what
  // is written, the break text included, so that normalising again changes
  // nothing.
  const auto blank = [](char c) { return static_cast<unsigned char>(c) <= 32; };
  const auto semAcento = [&](char c) {
    if (!retirarAcentos)
      return c;
    c = base::CaractereSemAcento(c);
    const unsigned char code = static_cast<unsigned char>(c);
    return code != 8 && code != '\n' && code != '\r' && (code < 32 || code > 126) ? ' ' : c;
  };
  // A document goes on one line: a break left in would be dropped there and
  // join the words on either side, so a blank break text becomes a blank. The
  // break text is written as the text is, and holds no break of its own.
  std::string quebra;
  for (char c : quebraLinha)
    quebra += c == '\r' || c == '\n' ? ' ' : semAcento(c);
  if (runtime::Trim(quebra).empty())
    quebra = " ";
  std::string result;
  result.reserve(texto.size());
  const auto escrever = [&](char c) {
    if (!(retirarEspacos && c == ' ' && !result.empty() && result.back() == ' '))
      result += c;
  };
  bool visivel = false;
  for (std::size_t i = 0; i < texto.size(); ++i) {
    const char c = semAcento(texto[i]);
    visivel = visivel || !blank(c);
    if (trocarQuebraLinha && (c == '\r' || c == '\n')) {
      if (c == '\r' && i + 1 < texto.size() && texto[i + 1] == '\n')
        ++i;
      for (char q : quebra)
        escrever(q);
    } else {
      escrever(c);
    }
  }
  // A text of blanks has no break replaced: it ends empty.
  if (!visivel)
    return "";
  std::size_t fim = result.size();
  while (fim > 0 && blank(result[fim - 1]))
    --fim;
  std::size_t inicio = 0;
  while (inicio < fim && blank(result[inicio]))
    ++inicio;
  return result.substr(inicio, fim - inicio);
}

std::string ConteudoDeTexto(const TVektXmlWriterOptions &opcoes, const std::string &texto) {
  return NormalizarTexto(opcoes.RetirarEspacos, runtime::Trim(texto), opcoes.RetirarAcentos, true,
                         opcoes.QuebraLinha);
}

// ---- Formatting one value by its field type

namespace {
struct Formatted {
  std::string text;
  bool empty = false;
};
} // namespace

// A number with 15 significant digits at most (a money value exactly), or
// false when the value cannot be read as one.
static bool ValueAsDecimal(const runtime::Variant &value, TFloatRec &number) {
  switch (value.VarType()) {
  case runtime::varString: {
    const std::string text = runtime::Trim(value.AsString());
    if (!runtime::ParseDecimal(text, runtime::FormatSettings().DecimalSeparator, number) &&
        !runtime::ParseDecimal(text, '.', number))
      return false;
    number = runtime::RoundDigits(number, runtime::FloatPrecision);
    return true;
  }
  case runtime::varInt64:
    number = runtime::ScaledToDecimal(value.AsInt64(), 0);
    return true;
  case runtime::varCurrency:
    number = runtime::ScaledToDecimal(value.AsCurrency().Raw(), 4);
    return true;
  case runtime::varDouble:
  case runtime::varDate: {
    const double d = value.AsDouble();
    if (!std::isfinite(d))
      return false;
    number = runtime::FloatToDecimal(d);
    return true;
  }
  default: // a boolean, empty or null is no number
    return false;
  }
}

// Digits after the point: zero has none and Digits carries no trailing zeros.
static int DecimalPlaces(const TFloatRec &number) {
  return std::max(0, static_cast<int>(number.Digits.size()) - number.Exponent);
}

// \p number written with exactly \p places decimals (none: no separator);
// it must be rounded to \p places already.
static std::string FixedText(const TFloatRec &number, int places, char separator) {
  const int size = static_cast<int>(number.Digits.size());
  auto digitAt = [&](int index) { return index >= 0 && index < size ? number.Digits[index] : '0'; };
  std::string text = number.Negative && !number.IsZero() ? "-" : "";
  if (number.Exponent <= 0)
    text += '0';
  for (int i = 0; i < number.Exponent; ++i)
    text += digitAt(i);
  if (places > 0) {
    text += separator;
    for (int i = 0; i < places; ++i)
      text += digitAt(number.Exponent + i);
  }
  return text;
}

static TDateTime ValueAsDateTime(const runtime::Variant &value) {
  TDateTime result;
  switch (value.VarType()) {
  case runtime::varDate:
    return value.AsDateTime();
  case runtime::varInt64:
  case runtime::varDouble:
  case runtime::varCurrency: {
    const double d = value.AsDouble();
    return std::isfinite(d) ? TDateTime(d) : TDateTime();
  }
  case runtime::varString:
    return runtime::TryStrToDateTime(runtime::Trim(value.AsString()), result) ? result
                                                                              : TDateTime();
  default:
    return TDateTime();
  }
}

static bool ValueAsInteger(const runtime::Variant &value, int64_t &integer) {
  switch (value.VarType()) {
  case runtime::varString:
    return runtime::TryStrToInt64(runtime::Trim(value.AsString()), integer);
  case runtime::varInt64:
    integer = value.AsInt64();
    return true;
  case runtime::varDouble: {
    const double d = value.AsDouble();
    if (!std::isfinite(d) || d != std::trunc(d) || std::fabs(d) > 9e18)
      return false;
    integer = static_cast<int64_t>(d);
    return true;
  }
  case runtime::varCurrency: {
    const int64_t raw = value.AsCurrency().Raw();
    if (raw % runtime::Currency::Scale != 0)
      return false;
    integer = raw / runtime::Currency::Scale;
    return true;
  }
  default: // dates and booleans are no integers here
    return false;
  }
}

static bool ValueAsBoolean(const runtime::Variant &value) {
  switch (value.VarType()) {
  case runtime::varBoolean:
    return value.AsBoolean();
  case runtime::varString:
    return runtime::SameText(runtime::Trim(value.AsString()), "true");
  case runtime::varInt64:
  case runtime::varDouble:
  case runtime::varCurrency:
  case runtime::varDate:
    return value.AsDouble() != 0;
  default:
    return false;
  }
}

// Zeros in front up to \p min characters; a longer text stays whole, so that
// the size rule still sees it.
static std::string ZerosAte(const std::string &text, int min) {
  return static_cast<int>(text.size()) < min ? base::ZerosAEsquerda(text, min) : text;
}

static std::string Two(int value) {
  return base::InteiroComZeros(value, 2);
}

// Date and time parts of a field; an unreadable date-time counts as the zero date.
static Formatted FormatDateTimeField(uint8_t tipo, TDateTime value) {
  int year, month, day, hour, minute, second, msec;
  try {
    runtime::DecodeDateTime(value, year, month, day, hour, minute, second, msec);
  } catch (const std::exception &) {
    return {"", true};
  }
  const std::string y = base::InteiroComZeros(year, 4);
  const bool noDate = IsDataZero(year, month, day);
  const bool noTime = hour == 0 && minute == 0 && second == 0;
  switch (tipo) {
  case tcDat:
    return {y + "-" + Two(month) + "-" + Two(day), noDate};
  case tcDatHor:
    return {y + "-" + Two(month) + "-" + Two(day) + "T" + Two(hour) + ":" + Two(minute) + ":" +
                Two(second),
            noDate};
  case tcHor:
    return {Two(hour) + ":" + Two(minute) + ":" + Two(second), noTime};
  case tcDatCFe:
    return {y + Two(month) + Two(day), noDate};
  case tcHorCFe:
    return {Two(hour) + Two(minute) + Two(second), noTime};
  default: // tcDatVcto
    return {Two(day) + "/" + Two(month) + "/" + y, noDate};
  }
}

// A decimal field of tcDe2 to tcDe10, \p min digits at least; \p alerta
// says when the value has more places than its type.
static Formatted FormatDecimalField(uint8_t tipo, const runtime::Variant &valor,
                                    const TVektXmlWriterOptions &opcoes, int min,
                                    int16_t ocorrencia, std::string &alerta) {
  const int places = tipo == tcDe10 ? 10 : tipo - tcDe2 + 2;
  TFloatRec number;
  if (!ValueAsDecimal(valor, number))
    number = TFloatRec();
  if (DecimalPlaces(number) > places)
    alerta = std::string(ErrMsgMaximoDecimais) + " " + runtime::IntToStr(places);
  Formatted value;
  if (opcoes.SuprimirDecimais && DecimalPlaces(number) == 0)
    value.text = FixedText(number, 0, opcoes.DecimalChar);
  else
    value.text = FixedText(runtime::RoundDecimals(number, places), places, opcoes.DecimalChar);
  value.text = ZerosAte(value.text, min);
  value.empty = number.IsZero() && ocorrencia == 0;
  return value;
}

// What is wrong with the size of a formatted field, with the value given
// when it has one; empty when nothing is.
static std::string SizeAlert(const Formatted &value, const runtime::Variant &valor, int min,
                             int max, int16_t ocorrencia) {
  std::string mensagem;
  const int length = static_cast<int>(value.text.size());
  if (ocorrencia == 1 && value.empty && min > 0)
    mensagem = ErrMsgVazio;
  if (mensagem.empty() && length < min && length > 1)
    mensagem = ErrMsgMenor;
  if (length > max)
    mensagem = ErrMsgMaior;
  if (!mensagem.empty() && mensagem != ErrMsgVazio && !value.empty)
    mensagem += " [" + runtime::VarToStr(valor) + "]";
  return mensagem;
}

std::unique_ptr<TVektXmlNode>
TVektXmlWriter::AddNode(uint8_t tipo, const std::string &idIn, const std::string &tagIn,
                        int16_t min16, int16_t max16, int16_t ocorrencia,
                        const runtime::Variant &valor, const std::string &descricao,
                        bool parseTextoXML, const std::string &atributoIn) {
  if (ocorrencia < 0)
    return nullptr;
  const std::string id = runtime::Trim(idIn);
  const std::string tag = runtime::Trim(tagIn);
  const std::string atributo = runtime::Trim(atributoIn);
  int min = min16;
  int max = max16;
  Formatted value;

  switch (tipo) {
  case tcStr:
  case tcStrOrig: {
    const std::string text = runtime::VarToStr(valor);
    value.text = tipo == tcStr ? runtime::Trim(text) : text;
    value.empty = value.text.empty();
    break;
  }
  case tcNumStr:
    value.text = ZerosAte(runtime::Trim(runtime::VarToStr(valor)), min);
    value.empty = runtime::Trim(runtime::VarToStr(valor)).empty();
    break;
  case tcEsp:
    value.text = runtime::Trim(runtime::VarToStr(valor));
    value.empty = value.text.empty();
    // An optional field left empty is no content at all, not a wrong one.
    if (!base::EhNumerico(value.text) && !(value.empty && ocorrencia == 0))
      AddAlert(id, tag, descricao, ErrMsgInvalido);
    break;
  case tcInt:
  case tcInt64: {
    int64_t integer = 0;
    if (!ValueAsInteger(valor, integer) ||
        (tipo == tcInt && (integer < std::numeric_limits<int32_t>::min() ||
                           integer > std::numeric_limits<int32_t>::max())))
      integer = 0;
    value.text = ZerosAte(runtime::IntToStr(integer), min);
    value.empty = integer == 0 && ocorrencia == 0;
    break;
  }
  case tcDat:
  case tcDatHor:
  case tcHor:
  case tcDatCFe:
  case tcHorCFe:
  case tcDatVcto:
    value = FormatDateTimeField(tipo, ValueAsDateTime(valor));
    break;
  case tcDe2:
  case tcDe3:
  case tcDe4:
  case tcDe5:
  case tcDe6:
  case tcDe7:
  case tcDe8:
  case tcDe10: {
    // The sizes count the decimal character, unless it may be left out.
    if (!Opcoes().SuprimirDecimais) {
      ++min;
      ++max;
    }
    std::string alerta;
    value = FormatDecimalField(tipo, valor, Opcoes(), min, ocorrencia, alerta);
    AddAlert(id, tag, descricao, alerta);
    break;
  }
  case tcBoolStr:
    value.text = ValueAsBoolean(valor) ? "true" : "false";
    break;
  default: // not written by the writers: an element without content
    break;
  }

  AddAlert(id, tag, descricao, SizeAlert(value, valor, min, max, ocorrencia));

  if (Opcoes().SomenteValidar || (ocorrencia == 0 && value.empty))
    return nullptr;
  std::unique_ptr<TVektXmlNode> node = CreateElement(tag);
  if (value.empty)
    return node;
  const std::string content = parseTextoXML ? ConteudoDeTexto(Opcoes(), value.text) : value.text;
  if (!content.empty())
    node->SetContent(content);
  const int equals = runtime::Pos("=", atributo);
  if (equals > 1) {
    const std::string name = runtime::Trim(runtime::Copy(atributo, 1, equals - 1));
    if (!name.empty())
      node->SetAttribute(name, runtime::Trim(runtime::Copy(atributo, equals + 1)));
  }
  return node;
}

// ---- The writer

TVektXmlWriter::TVektXmlWriter(std::unique_ptr<TVektXmlWriterOptions> opcoes)
    : opcoes_(opcoes ? std::move(opcoes) : std::make_unique<TVektXmlWriterOptions>()) {
  document_.SetSaveOptions(xsoNoDecl | xsoNoEmpty);
}

TVektXmlWriter::~TVektXmlWriter() = default;

std::unique_ptr<TVektXmlNode> TVektXmlWriter::CreateElement(const std::string &name,
                                                            const std::string &namespaceHref,
                                                            const std::string &namespacePrefix) {
  return document_.CreateElement(prefixo_.empty() ? name : prefixo_ + ":" + name, namespaceHref,
                                 namespacePrefix);
}

void TVektXmlWriter::AddAlert(const std::string &id, const std::string &tag,
                              const std::string &descricao, const std::string &mensagem) {
  if (runtime::Trim(mensagem).empty())
    return;
  std::string line = opcoes_->FormatoAlerta;
  const std::pair<const char *, std::string> fields[] = {
      {"%TAG%", tag}, {"%ID%", id}, {"%MSG%", mensagem}, {"%DESCRICAO%", runtime::Trim(descricao)}};
  for (const auto &[marker, text] : fields)
    line = runtime::StringReplace(line, marker, text, runtime::rfReplaceAll);
  listaDeAlertas_.Add(line);
}

std::unique_ptr<TVektXmlNode> TVektXmlWriter::AddNodeCNPJCPF(const std::string &idCNPJ,
                                                             const std::string &idCPF,
                                                             const std::string &documento,
                                                             int16_t ocorrencia, bool completar) {
  std::string text = LimparCNPJCPF(documento);
  std::unique_ptr<TVektXmlNode> node;
  // Only shorter numbers are padded: a longer one keeps its length for the alert.
  auto padTo = [&](int width) { text = ZerosAte(text, width); };
  if (text.empty() || text.size() > 11) {
    if (completar && text.size() != 14 && (ocorrencia == 1 || !text.empty()))
      padTo(14);
    node = AddNode(tcStr, idCNPJ, "CNPJ", 0, 14, ocorrencia, text);
    if (!text.empty() && !CNPJValido(text))
      AddAlert(idCNPJ, "CNPJ", "CNPJ", ErrMsgInvalido);
  } else {
    if (completar)
      padTo(11);
    node = AddNode(tcStr, idCPF, "CPF", 0, 11, ocorrencia, text);
    if (!CPFValido(text))
      AddAlert(idCPF, "CPF", "CPF", ErrMsgInvalido);
  }
  if (!text.empty() && text.size() != 11 && text.size() != 14)
    AddAlert(idCNPJ + "-" + idCPF, "CNPJ-CPF", "CNPJ/CPF", ErrMsgInvalido);
  return node;
}

std::unique_ptr<TVektXmlNode> TVektXmlWriter::AddNodeCNPJ(const std::string &id,
                                                          const std::string &cnpj, int codigoPais,
                                                          bool obrigatorio) {
  if (codigoPais != 1058)
    return AddNode(tcStr, id, "CNPJ", 0, 0, kObrigatorio, std::string());
  const std::string text = LimparCNPJCPF(cnpj);
  // As text, not digits only: an alphanumeric CNPJ is checked by its own
  // digits below, and an empty optional one is no error.
  std::unique_ptr<TVektXmlNode> node =
      AddNode(tcStr, id, "CNPJ", 14, 14, obrigatorio ? 1 : 0, text, DscCNPJ);
  if (!text.empty() && !CNPJValido(text))
    AddAlert(id, "CNPJ", DscCNPJ, ErrMsgInvalido);
  return node;
}

std::unique_ptr<TVektXmlNode> TVektXmlWriter::AddSignature(const TSignature &assinatura) {
  std::unique_ptr<TVektXmlNode> signature = document_.CreateElement("Signature", XmlDSigNamespace);
  TVektXmlNode *signedInfo = signature->AddChild("SignedInfo");
  signedInfo->AddChild("CanonicalizationMethod")->SetAttribute("Algorithm", XmlDSigC14N);
  signedInfo->AddChild("SignatureMethod")->SetAttribute("Algorithm", XmlDSigRsaSha1);
  TVektXmlNode *reference = signedInfo->AddChild("Reference");
  reference->SetAttribute("URI", assinatura.URI);
  TVektXmlNode *transforms = reference->AddChild("Transforms");
  transforms->AddChild("Transform")->SetAttribute("Algorithm", XmlDSigEnveloped);
  transforms->AddChild("Transform")->SetAttribute("Algorithm", XmlDSigC14N);
  reference->AddChild("DigestMethod")->SetAttribute("Algorithm", XmlDSigSha1);
  auto addValue = [](TVektXmlNode *parent, const char *name, const std::string &value) {
    TVektXmlNode *child = parent->AddChild(name);
    if (!value.empty())
      child->SetContent(value);
  };
  addValue(reference, "DigestValue", assinatura.DigestValue);
  addValue(signature.get(), "SignatureValue", assinatura.SignatureValue);
  addValue(signature->AddChild("KeyInfo")->AddChild("X509Data"), "X509Certificate",
           assinatura.X509Certificate);
  return signature;
}
} // namespace vekt::fiscal::model
