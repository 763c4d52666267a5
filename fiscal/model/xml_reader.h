#pragma once

#include "fiscal/model/xml_document.h"
#include "fiscal/model/xml_writer.h"
#include "platform/runtime/variant.h"

#include <functional>
#include <string>

namespace vekt::fiscal::model {
class TSignature;

/// Supplies the value of a node in place of ReadNodeContent's conversion:
/// (node, type, trimmed text, value out) -> true when it set the value.
using TReadNodeContentHook = std::function<bool(TVektXmlNode *node, uint8_t tipo,
                                                const std::string &texto, runtime::Variant &valor)>;
/// The process-wide hook, empty at start; assign an empty function to remove it.
TReadNodeContentHook &ReadNodeContentHook();

/// The trimmed content of \p node converted by \p tipo (TipoCampoXml): text,
/// a 64-bit integer, a double, a TDateTime or a boolean. A null node reads as
/// empty content: "", 0, the zero date or false.
/// \throws EVektXmlException "Node <name> com conteúdo inválido. text" for
/// codes 26 and above; runtime::EConvertError for a date that does not exist.
runtime::Variant ReadNodeContent(TVektXmlNode *node, uint8_t tipo);
/// The trimmed value, empty for a null attribute.
std::string ReadAttributeContent(TVektXmlAttribute *attribute);
/// The text of the child CNPJ, or of the child CPF when CNPJ is blank.
std::string ReadNodeCNPJCPF(TVektXmlNode *node);
/// Fills \p assinatura from a Signature element (children found by local
/// name, so "ds:" prefixes read too; values trimmed of the layout's
/// blanks and line breaks); nothing for a null node.
void ReadSignatureNode(TVektXmlNode *node, TSignature &assinatura);
/// The XML-DSig Signature child of \p node, whatever prefix its namespace
/// has; null when none (or \p node is null).
TVektXmlNode *FindSignatureNode(TVektXmlNode *node);

/// Base of the document readers: the owner puts the XML text in Arquivo,
/// and LerXml loads it into Document.
class TVektXmlReader {
public:
  virtual ~TVektXmlReader() = default;

  /// The XML text to read.
  std::string Arquivo;
  TVektXmlDocument &Document() { return document_; }

  virtual bool LerXml() = 0;

  runtime::Variant ReadContent(TVektXmlNode *node, uint8_t tipo) const {
    return ReadNodeContent(node, tipo);
  }
  std::string ReadCNPJCPF(TVektXmlNode *node) const { return ReadNodeCNPJCPF(node); }

private:
  TVektXmlDocument document_;
};
} // namespace vekt::fiscal::model
