/*
 * Turns the text of XML nodes and attributes into typed values and picks the identity number and
 * signature parts out of a document tree. Lookups go by local name and a missing node or attribute
 * reads as empty text, so callers can chain them without checking for null. Conversion trims the
 * text, offers it to the process-wide hook and only then chooses by type code.
 */
#include "fiscal/model/xml_reader.h"

#include "base/date_text.h"
#include "base/strings.h"
#include "fiscal/model/signature.h"
#include "fiscal/model/xml_signature.h"
#include "platform/runtime/numbers.h"
#include "platform/runtime/text.h"

namespace vekt::fiscal::model {
using runtime::TDateTime;

// Built on first use, so code that runs during static initialisation can already assign it.
TReadNodeContentHook &ReadNodeContentHook() {
  static TReadNodeContentHook hook;
  return hook;
}

// Positions count from 1, as Copy counts them.
static int Part(const std::string &text, int index, int count) {
  return runtime::StrToInt(runtime::Copy(text, index, count));
}

// Numbers in documents use '.'; a ',' is accepted from hand-made files.
static double ReadReal(const std::string &text) {
  double value = 0;
  // A local copy: changing the separator here leaves the process-wide settings alone.
  runtime::TFormatSettings settings = runtime::FormatSettings();
  // "12.5" is read on the first pass; "12,5" fails there and gives 12.5 on the second. Text that
  // fails both passes reads as 0, with no exception.
  for (char separator : {'.', ','}) {
    settings.DecimalSeparator = separator;
    if (runtime::TryStrToFloat(text, value, settings))
      return value;
  }
  return 0;
}

runtime::Variant ReadNodeContent(TVektXmlNode *node, uint8_t tipo) {
  const std::string text = node ? runtime::Trim(node->Content()) : "";
  // Asked before any check of the type code, so a hook also sees null nodes and codes that would
  // throw below. When it returns false, whatever it left in the value is dropped.
  if (const TReadNodeContentHook &hook = ReadNodeContentHook()) {
    runtime::Variant value;
    if (hook(node, tipo, text, value))
      return value;
  }
  switch (tipo) {
  case tcStr:
  case tcEsp:
  case tcStrOrig:
  case tcNumStr:
    return text;
  case tcInt:
    // Widened so that tcInt and tcInt64 give the same variant type.
    return int64_t{runtime::StrToIntDef(base::ExtrairDigitos(text), 0)};
  case tcInt64:
    return runtime::StrToInt64Def(base::ExtrairDigitos(text), 0);
  case tcDe1:
  case tcDe2:
  case tcDe3:
  case tcDe4:
  case tcDe5:
  case tcDe6:
  case tcDe7:
  case tcDe8:
  case tcDe10:
    return ReadReal(text);
  case tcBoolStr:
  case tcBool:
    return runtime::LowerCase(text) == "true";
  default:
    break;
  }
  // Stands before the empty test: an unknown code throws even for a node without content.
  if (tipo > tcDatBR)
    throw EVektXmlException("Node <" + (node ? node->Name() : std::string()) +
                            "> com conteúdo inválido. " + text);
  // The fixed positions below need text to cut, so an empty date or time leaves here as the zero
  // date.
  if (text.empty())
    return TDateTime();
  switch (tipo) {
  case tcHor:
    // Seconds are optional: "14:30" reads as 14:30:00.
    return runtime::EncodeTime(Part(text, 1, 2), Part(text, 4, 2),
                               runtime::StrToIntDef(runtime::Copy(text, 7, 2), 0), 0);
  case tcHorCFe:
    return runtime::EncodeTime(Part(text, 1, 2), Part(text, 3, 2), Part(text, 5, 2), 0);
  case tcDatVcto:
    return runtime::EncodeDate(Part(text, 7, 4), Part(text, 4, 2), Part(text, 1, 2));
  case tcDatUSA:
    return runtime::EncodeDate(Part(text, 7, 4), Part(text, 1, 2), Part(text, 4, 2));
  case tcDatBR:
    // No separators: "31122024" gives year 2024 from position 5, month 12 from 3 and day 31 from
    // 1.
    return runtime::EncodeDate(Part(text, 5, 4), Part(text, 3, 2), Part(text, 1, 2));
  default: // tcDat, tcDatHor, tcDatCFe, tcDatHorCFe
    return base::InterpretarDataHora(text, "YYYY/MM/DD");
  }
}

std::string ReadAttributeContent(TVektXmlAttribute *attribute) {
  return attribute ? runtime::Trim(attribute->Content()) : "";
}

static std::string ChildText(TVektXmlNode *node, const std::string &name) {
  TVektXmlNode *child = node ? node->Children().FindByLocalName(name) : nullptr;
  return child ? child->Content() : "";
}

std::string ReadNodeCNPJCPF(TVektXmlNode *node) {
  const std::string cnpj = ChildText(node, "CNPJ");
  // Trimmed only for the test; the text returned keeps its blanks.
  return runtime::Trim(cnpj).empty() ? ChildText(node, "CPF") : cnpj;
}

// Signing programs lay the Base64 values out on lines of their own.
static std::string ChildBase64(TVektXmlNode *node, const std::string &name) {
  return runtime::Trim(ChildText(node, name));
}

void ReadSignatureNode(TVektXmlNode *node, TSignature &assinatura) {
  if (!node)
    return;
  // Without SignedInfo or Reference, URI and DigestValue keep what the caller had in them, while
  // SignatureValue is overwritten in any case, with empty text when its element is absent.
  if (TVektXmlNode *signedInfo = node->Children().FindByLocalName("SignedInfo"))
    if (TVektXmlNode *reference = signedInfo->Children().FindByLocalName("Reference")) {
      assinatura.URI = ReadAttributeContent(reference->Attributes().Find("URI"));
      assinatura.DigestValue = ChildBase64(reference, "DigestValue");
    }
  assinatura.SignatureValue = ChildBase64(node, "SignatureValue");
  if (TVektXmlNode *keyInfo = node->Children().FindByLocalName("KeyInfo"))
    assinatura.X509Certificate =
        ChildBase64(keyInfo->Children().FindByLocalName("X509Data"), "X509Certificate");
}

TVektXmlNode *FindSignatureNode(TVektXmlNode *node) {
  if (!node)
    return nullptr;
  // A Signature of another namespace is passed over, and the search goes on among its siblings.
  for (TVektXmlNode *child : node->Children().FindAllByLocalName("Signature"))
    if (child->NamespaceURI() == XmlDSigNamespace)
      return child;
  return nullptr;
}
} // namespace vekt::fiscal::model
