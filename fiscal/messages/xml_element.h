#pragma once

#include "fiscal/model/xml_document.h"
#include "platform/runtime/currency.h"
#include "platform/runtime/datetime.h"
#include "platform/runtime/exception.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vekt::fiscal::messages {
/// How a child element is looked up: by its name as written (a prefixed
/// element is not found) or by its name after the prefix.
enum class Busca : std::uint8_t { PorNome, PorNomeLocal };

/// A number as a reply names it: its text, trimmed, and its value when the
/// text is a whole number that fits an int (decimal digits alone; leading
/// zeros make the same number). A sign, a blank, a fraction or a value past
/// an int leave it without one, so it equals no number.
struct NumeroNomeado {
  std::string Texto;
  std::optional<int> Valor;

  bool operator==(int numero) const { return Valor == numero; }
};

/// \p texto as a number the authority names, read whole: blanks around it
/// dropped, then decimal digits alone that fit an int.
NumeroNomeado NumeroDoTexto(const std::string &texto);

/// A code or number of a reply that is no whole number: nothing is to be
/// decided on the reply. The message names the element and its text.
class ENumeroDaResposta : public runtime::Exception {
public:
  using Exception::Exception;
};

/// The code or number \p nome of a reply, from its text \p texto read whole
/// (NumeroDoTexto); 0 when the text is empty, as for an absent element.
/// \throws ENumeroDaResposta for any other text.
int CodigoDaResposta(const std::string &nome, const std::string &texto);
/// Why a reply reader stopped on \p e, to tell beside "ilegível": the
/// message of an ENumeroDaResposta, empty for anything else.
std::string MotivoDaFalha(const std::exception &e);

/// A possibly absent element, read with the conversions every message reader
/// shares. Children are found by the lookup of the element they come from. A
/// missing element reads as the empty value of its kind: "", 0, the zero
/// date. Numbers and dates are read from their trimmed text; a text that is
/// not one raises runtime::EConvertError.
class XmlElement {
public:
  XmlElement() = default;
  explicit XmlElement(model::TVektXmlNode *node, Busca busca = Busca::PorNome)
      : node_(node), busca_(busca) {}

  model::TVektXmlNode *Node() const { return node_; }
  explicit operator bool() const { return node_ != nullptr; }
  /// The same element with children looked up by \p busca.
  XmlElement Com(Busca busca) const { return XmlElement(node_, busca); }

  /// The first child named \p name (absent when this element is).
  XmlElement operator[](const std::string &name) const;
  /// Every child named \p name, in document order.
  std::vector<XmlElement> Todos(const std::string &name) const;
  /// Whether the element has attributes at all.
  bool TemAtributos() const;
  /// The trimmed value of the attribute, "" when absent.
  std::string Atributo(const std::string &name) const;
  /// Whether the attribute exists.
  bool TemAtributo(const std::string &name) const;

  /// The trimmed text of the element itself.
  std::string Texto() const;
  /// The element and its children serialised, in UTF-8; "" when absent.
  std::string OuterXml() const;

  // Typed values of the child \p name.
  std::string Str(const std::string &name) const;
  /// The number its digits make ("-5" is 5, "1,5" is 15); 0 without any or
  /// past an int, for documents of other programs. The authority's codes and
  /// numbers are read whole, by Codigo or Numero.
  int Int(const std::string &name) const;
  /// The child as a reply names it, read whole; none when it is absent.
  std::optional<NumeroNomeado> Numero(const std::string &name) const;
  /// The child as a code or number of the authority's reply, read whole:
  /// CodigoDaResposta of its text (0 when absent or empty).
  /// \throws ENumeroDaResposta.
  int Codigo(const std::string &name) const;
  int64_t Int64(const std::string &name) const;
  /// Money read from the text's own digits, rounded to four places.
  runtime::Currency Cur(const std::string &name) const;
  double Dbl(const std::string &name) const;
  /// A date "YYYY-MM-DD" or a date-time with or without its UTC offset (the
  /// offset is dropped: the value is the local time written).
  runtime::TDateTime Dat(const std::string &name) const;
  /// "hh:nn:ss".
  runtime::TDateTime Hor(const std::string &name) const;

private:
  model::TVektXmlNode *node_ = nullptr;
  Busca busca_ = Busca::PorNome;
};

/// What a model's lenient code conversion (StrTo<Tipo>) gives for \p texto:
/// an unknown code gives the type's first value.
template <class F> auto Codigo(F converter, const std::string &texto) {
  bool ok = false;
  return converter(ok, texto);
}

/// \p texto fit for element content or an attribute value of a request built
/// by concatenation: '&', '<', '>', '"' and '\'' become references, so digits
/// and plain words come out unchanged.
std::string Escapar(const std::string &texto);
/// The text as money: '.' or ',' as the decimal separator, four places kept
/// exactly, more rounded; "" is 0. \throws runtime::EConvertError.
runtime::Currency TextoParaCurrency(const std::string &texto);
/// The text as a double: '.' or ','; "" is 0. \throws runtime::EConvertError.
double TextoParaDouble(const std::string &texto);
} // namespace vekt::fiscal::messages
