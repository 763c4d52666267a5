#pragma once

#include "fiscal/model/xml_document.h"
#include "platform/runtime/string_list.h"
#include "platform/runtime/variant.h"

#include <cstdint>
#include <memory>
#include <string>

namespace vekt::fiscal::model {
class TSignature;

/// The field-type codes of AddNode and ReadNodeContent. Callers may pass the
/// numbers; codes 6, 19 and 23 and above give AddNode an element without
/// content, and ReadNodeContent refuses 26 and above.
enum TipoCampoXml : uint8_t {
  tcStr = 0,    // text, trimmed
  tcInt = 1,    // 32-bit integer, zero-padded to Min
  tcInt64 = 2,  // 64-bit integer, zero-padded to Min
  tcDat = 3,    // YYYY-MM-DD
  tcDatHor = 4, // YYYY-MM-DDTHH:NN:SS
  tcEsp = 5,    // digits only
  tcDe1 = 6,    // read as a real only
  tcDe2 = 7,    // decimals, 2 places
  tcDe3 = 8,
  tcDe4 = 9,
  tcDe5 = 10,
  tcDe6 = 11,
  tcDe7 = 12,
  tcDe8 = 13,
  tcDe10 = 14,    // decimals, 10 places
  tcHor = 15,     // HH:NN:SS
  tcDatCFe = 16,  // YYYYMMDD
  tcHorCFe = 17,  // HHNNSS
  tcDatVcto = 18, // DD/MM/YYYY
  tcDatHorCFe = 19,
  tcBoolStr = 20, // "true" / "false"
  tcStrOrig = 21, // text as given, not trimmed
  tcNumStr = 22,  // digit text, zero-padded to Min
  tcDatUSA = 23,  // read only: MM/DD/YYYY
  tcBool = 24,    // read only: boolean
  tcDatBR = 25,   // read only: DDMMYYYY
};

/// Options of a writer; a writer may hand in a subclass with more fields.
class TVektXmlWriterOptions {
public:
  virtual ~TVektXmlWriterOptions() = default;

  char DecimalChar = '.';
  /// Every check runs and alerts are recorded, but no element is created.
  bool SomenteValidar = false;
  bool RetirarEspacos = true;
  bool RetirarAcentos = true;
  /// The caller's wish; AddNode does not read it.
  bool IdentarXML = false;
  /// Integral decimal values written without decimals.
  bool SuprimirDecimais = false;
  std::string FormatoAlerta = "TAG:%TAGNIVEL% ID:%ID%/%TAG%(%DESCRICAO%) - %MSG%.";
  /// Replaces line breaks in text content.
  std::string QuebraLinha = ";";
};

/// The occurrence AddNode takes: an optional element is left out when empty,
/// a required one is written (and its absence reported) all the same.
inline constexpr int16_t kOpcional = 0;
inline constexpr int16_t kObrigatorio = 1;

/// Base of the document writers. It owns a document (no root, saved without
/// declaration and with empty elements as start and end tag), its options and
/// the alert list. Writers never raise for content: each broken rule is one
/// alert line, and the caller judges the list after GerarXml.
class TVektXmlWriter {
public:
  virtual ~TVektXmlWriter();
  TVektXmlWriter(const TVektXmlWriter &) = delete;
  TVektXmlWriter &operator=(const TVektXmlWriter &) = delete;

  runtime::TStringList &ListaDeAlertas() { return listaDeAlertas_; }
  const runtime::TStringList &ListaDeAlertas() const { return listaDeAlertas_; }
  TVektXmlDocument &Document() { return document_; }
  const TVektXmlDocument &Document() const { return document_; }
  TVektXmlWriterOptions &Opcoes() { return *opcoes_; }
  const TVektXmlWriterOptions &Opcoes() const { return *opcoes_; }
  /// Put with ":" before the name of every element made by CreateElement.
  const std::string &Prefixo() const { return prefixo_; }
  void SetPrefixo(std::string value) { prefixo_ = std::move(value); }

  /// A new element of the document, not yet linked, named with Prefixo.
  virtual std::unique_ptr<TVektXmlNode> CreateElement(const std::string &name,
                                                      const std::string &namespaceHref = "",
                                                      const std::string &namespacePrefix = "");
  /// One typed value as one element (see TipoCampoXml), checked for presence,
  /// size and decimals. A date is a TDateTime in \p valor, and money a
  /// Currency, written from its exact digits. \p ocorrencia: negative does nothing, 0 optional, 1
  /// required. \p atributo "name=value" puts one attribute on the element.
  /// With \p parseTextoXML the content is ConteudoDeTexto of the formatted
  /// value. Returns the element for the caller to append, or null when
  /// nothing is written (optional and empty, negative occurrence,
  /// SomenteValidar).
  virtual std::unique_ptr<TVektXmlNode>
  AddNode(uint8_t tipo, const std::string &id, const std::string &tag, int16_t min, int16_t max,
          int16_t ocorrencia, const runtime::Variant &valor, const std::string &descricao = "",
          bool parseTextoXML = true, const std::string &atributo = "");
  /// Builds the document; true when it was built.
  virtual bool GerarXml() = 0;

  /// A CNPJ element for none or more than 11 letters and digits, otherwise a
  /// CPF element, with alerts for wrong check digits or lengths. With
  /// \p completar the number is zero-padded to 14 or 11.
  std::unique_ptr<TVektXmlNode> AddNodeCNPJCPF(const std::string &idCNPJ, const std::string &idCPF,
                                               const std::string &documento, int16_t ocorrencia = 1,
                                               bool completar = true);
  /// A CNPJ element of 14 characters for Brazil (country 1058); an empty
  /// required element for any other country.
  std::unique_ptr<TVektXmlNode> AddNodeCNPJ(const std::string &id, const std::string &cnpj,
                                            int codigoPais = 1058, bool obrigatorio = true);
  /// Records one alert line from FormatoAlerta; nothing for a blank message.
  void AddAlert(const std::string &id, const std::string &tag, const std::string &descricao,
                const std::string &mensagem);
  /// The enveloped XML-DSig Signature element of \p assinatura, values as
  /// they stand (empty values give empty elements).
  std::unique_ptr<TVektXmlNode> AddSignature(const TSignature &assinatura);

protected:
  /// \p opcoes are the derived writer's (TVektXmlWriterOptions when null).
  explicit TVektXmlWriter(std::unique_ptr<TVektXmlWriterOptions> opcoes = nullptr);

private:
  runtime::TStringList listaDeAlertas_;
  std::unique_ptr<TVektXmlWriterOptions> opcoes_;
  TVektXmlDocument document_;
  std::string prefixo_;
};

/// True for the zero date, 1899-12-30.
bool IsDataZero(int ano, int mes, int dia);

/// Text content made fit for a document: accents removed and characters
/// outside printable ASCII blanked, runs of blanks collapsed, line breaks
/// (CR LF, CR, LF) replaced by \p quebraLinha (a blank when it is blank),
/// then trimmed. Normalising the result again gives it unchanged.
std::string NormalizarTexto(bool retirarEspacos, const std::string &texto, bool retirarAcentos,
                            bool trocarQuebraLinha, const std::string &quebraLinha);
/// The content a writer with \p opcoes gives a text field (tcStr, the text
/// normalised) of value \p texto: trimmed, then NormalizarTexto with the
/// options' settings. What a document sent carries of a text: compare with
/// this, never with the text as given.
std::string ConteudoDeTexto(const TVektXmlWriterOptions &opcoes, const std::string &texto);
} // namespace vekt::fiscal::model
