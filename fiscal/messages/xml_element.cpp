/*
 * Reads typed values from XML elements that may be absent and turns their texts into numbers. A
 * lookup hands on a node or null together with the search mode, so lookups can be chained and
 * absence is dealt with where the value is read. Integers take one of two routes: the model's
 * lenient conversion, or the strict NumeroDoTexto, on which CodigoDaResposta builds its exception.
 * Money and doubles share one parser that tries both decimal separators.
 */
#include "fiscal/messages/xml_element.h"

#include "base/strings.h"
#include "base/xml_text.h"
#include "fiscal/model/xml_reader.h"
#include "fiscal/model/xml_writer.h"
#include "platform/runtime/exception.h"
#include "platform/runtime/numbers.h"
#include "platform/runtime/text.h"

namespace vekt::fiscal::messages {
using model::TVektXmlNode;

XmlElement XmlElement::operator[](const std::string &name) const {
  // Indexing an absent element gives another absent one, so a chain such as a["b"]["c"] needs no
  // test between its steps.
  if (!node_)
    return XmlElement(nullptr, busca_);
  const model::TVektXMLNodeList &children = node_->Children();
  return XmlElement(busca_ == Busca::PorNome ? children.FindByName(name)
                                             : children.FindByLocalName(name),
                    busca_);
}

std::vector<XmlElement> XmlElement::Todos(const std::string &name) const {
  std::vector<XmlElement> result;
  if (!node_)
    return result;
  const model::TVektXMLNodeList &children = node_->Children();
  for (TVektXmlNode *child : busca_ == Busca::PorNome ? children.FindAllByName(name)
                                                      : children.FindAllByLocalName(name))
    result.emplace_back(child, busca_);
  return result;
}

bool XmlElement::TemAtributos() const {
  return node_ && node_->Attributes().Count() > 0;
}

std::string XmlElement::Atributo(const std::string &name) const {
  return node_ ? model::ReadAttributeContent(node_->Attributes().Find(name)) : "";
}

bool XmlElement::TemAtributo(const std::string &name) const {
  return node_ && node_->Attributes().Find(name) != nullptr;
}

std::string XmlElement::Texto() const {
  return node_ ? runtime::Trim(node_->Content()) : "";
}

std::string XmlElement::OuterXml() const {
  return node_ ? node_->OuterXml() : "";
}

std::string XmlElement::Str(const std::string &name) const {
  return (*this)[name].Texto();
}

int XmlElement::Int(const std::string &name) const {
  return static_cast<int>(model::ReadNodeContent((*this)[name].node_, model::tcInt).AsInt64());
}

std::optional<NumeroNomeado> XmlElement::Numero(const std::string &name) const {
  const XmlElement filho = (*this)[name];
  // Absence and bad content stay apart: no child gives no number at all, while an empty or garbled
  // child gives one that has a text but no Valor.
  if (!filho)
    return std::nullopt;
  return NumeroDoTexto(filho.Texto());
}

int XmlElement::Codigo(const std::string &name) const {
  return CodigoDaResposta(name, Str(name));
}

NumeroNomeado NumeroDoTexto(const std::string &texto) {
  NumeroNomeado numero{runtime::Trim(texto), std::nullopt};
  // The digit test comes first so that a sign is refused; the conversion then settles the range.
  // "007" gives 7, while "-7" and "99999999999" keep their text and get no Valor.
  if (int valor = 0; base::EhNumerico(numero.Texto) && runtime::TryStrToInt(numero.Texto, valor))
    numero.Valor = valor;
  return numero;
}

int CodigoDaResposta(const std::string &nome, const std::string &texto) {
  const NumeroNomeado numero = NumeroDoTexto(texto);
  // Empty text must be let through before the Valor test, because it has no Valor either and would
  // throw. So "" gives 0, "100" gives 100 and "10x" throws.
  if (numero.Texto.empty())
    return 0;
  if (!numero.Valor)
    throw ENumeroDaResposta(nome + " \"" + numero.Texto + "\" não é um número inteiro.");
  return *numero.Valor;
}

std::string MotivoDaFalha(const std::exception &e) {
  // Other exceptions, such as a date that cannot be converted, give "" here, so the caller learns
  // of the failure but gets no reason.
  const auto *numero = dynamic_cast<const ENumeroDaResposta *>(&e);
  return numero ? numero->Message() : "";
}

int64_t XmlElement::Int64(const std::string &name) const {
  return model::ReadNodeContent((*this)[name].node_, model::tcInt64).AsInt64();
}

runtime::Currency XmlElement::Cur(const std::string &name) const {
  return TextoParaCurrency(Str(name));
}

double XmlElement::Dbl(const std::string &name) const {
  return TextoParaDouble(Str(name));
}

runtime::TDateTime XmlElement::Dat(const std::string &name) const {
  return model::ReadNodeContent((*this)[name].node_, model::tcDatHor).AsDateTime();
}

runtime::TDateTime XmlElement::Hor(const std::string &name) const {
  return model::ReadNodeContent((*this)[name].node_, model::tcHor).AsDateTime();
}

std::string Escapar(const std::string &texto) {
  return base::ConverterEntidadesXML(texto, false, false);
}

// Documents write '.'; a ',' comes from hand-made files.
template <class T, class Try> static T LerNumero(const std::string &texto, Try tentar) {
  T value{};
  if (texto.empty())
    return value;
  runtime::TFormatSettings settings = runtime::FormatSettings();
  // The point is tried first, so a text that could be read both ways takes it as the decimal mark:
  // "1.234" is a little over one, not a thousand.
  for (char separator : {'.', ','}) {
    settings.DecimalSeparator = separator;
    settings.ThousandSeparator = separator == '.' ? ',' : '.';
    if (tentar(texto, value, settings))
      return value;
  }
  throw runtime::EConvertError("'" + texto + "' is not a valid floating point value");
}

runtime::Currency TextoParaCurrency(const std::string &texto) {
  return LerNumero<runtime::Currency>(
      texto, [](const std::string &t, runtime::Currency &v, const runtime::TFormatSettings &s) {
        // Parsed straight to Currency, without a double in between that could not hold most
        // decimal fractions exactly.
        return runtime::TryStrToCurr(t, v, s);
      });
}

double TextoParaDouble(const std::string &texto) {
  return LerNumero<double>(
      texto, [](const std::string &t, double &v, const runtime::TFormatSettings &s) {
        return runtime::TryStrToFloat(t, v, s);
      });
}
} // namespace vekt::fiscal::messages
