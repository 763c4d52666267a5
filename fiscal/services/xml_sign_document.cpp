#include "fiscal/services/xml_sign_document.h"

#include "base/strings.h"
#include "fiscal/model/dfe_exception.h"
#include "fiscal/model/libxml2.h"
#include "fiscal/model/schema_cache.h"
#include "fiscal/model/xml_handles.h"
#include "fiscal/model/xml_signature.h"
#include "platform/runtime/text.h"

namespace vekt::fiscal::services {
using model::AsString;
using model::EVektDFeException;
using model::XmlBufferPtr;
using model::XmlDocPtr;
using model::XmlErrorDetail;
using model::XmlText;

namespace {
struct FreeSchemaValidator {
  void operator()(xmlSchemaValidCtxt *ctxt) const { model::xmlSchemaFreeValidCtxt(ctxt); }
};
} // namespace

std::string LocalName(std::string_view name) {
  size_t colon = name.find(':');
  return std::string(colon == std::string_view::npos ? name : name.substr(colon + 1));
}

std::unique_ptr<XmlSignDocument> XmlSignDocument::Parse(std::string_view xmlUtf8) {
  XmlDocPtr doc = model::ParseXmlUtf8(xmlUtf8);
  if (!doc)
    return nullptr;
  return std::unique_ptr<XmlSignDocument>(new XmlSignDocument(std::move(doc)));
}

_xmlNode *XmlSignDocument::Root() const {
  return model::xmlDocGetRootElement(doc_.get());
}

static bool Matches(const xmlNode *node, std::string_view name, std::string_view ns) {
  if (node->type != XML_ELEMENT_NODE || AsString(node->name) != name)
    return false;
  return ns.empty() || (node->ns && AsString(node->ns->href) == ns);
}

_xmlNode *XmlSignDocument::FindNode(_xmlNode *start, std::string_view name, std::string_view ns) {
  if (!start)
    return nullptr;
  if (runtime::Trim(name).empty() || Matches(start, name, ns))
    return start;
  // Depth first, each child's subtree before the next child; iterative, so a
  // deep document cannot exhaust the stack.
  xmlNodePtr node = start->children;
  while (node) {
    if (Matches(node, name, ns))
      return node;
    if (node->children && node->type == XML_ELEMENT_NODE) {
      node = node->children;
      continue;
    }
    while (node && !node->next) {
      node = node->parent;
      if (node == start)
        return nullptr;
    }
    if (node)
      node = node->next;
  }
  return nullptr;
}

namespace {
// The document subset canonicalised: \p apex and its descendants (the whole
// document when null), less the subtree of \p without.
struct Subset {
  const xmlNode *apex;
  const xmlNode *without;

  bool Contains(const xmlNode *node) const {
    for (; node; node = node->parent) {
      if (node == without)
        return false;
      if (node == apex)
        return true;
    }
    return !apex;
  }
};

// libxml2 asks for elements, text and the like with their parent, and for
// attributes and namespace declarations with the element that holds them.
int IsVisible(void *subset, xmlNodePtr node, xmlNodePtr parent) {
  const auto *s = static_cast<const Subset *>(subset);
  const bool held = node->type == XML_NAMESPACE_DECL || node->type == XML_ATTRIBUTE_NODE;
  return s->Contains(held ? parent : node) ? 1 : 0;
}

int Append(void *text, const char *bytes, int size) {
  static_cast<std::string *>(text)->append(bytes, static_cast<size_t>(size));
  return size;
}
} // namespace

std::string XmlSignDocument::CanonicalizeNode(_xmlNode *node, _xmlNode *without) const {
  // A verifier canonicalises the element inside its document, where it sees
  // every namespace in scope and the xml:* attributes of its ancestors:
  // libxml2 does the same over the subset, without a copy.
  std::string text;
  Subset subset{node, without};
  xmlOutputBufferPtr out = model::xmlOutputBufferCreateIO(Append, nullptr, &text, nullptr);
  if (!out)
    throw EVektDFeException("Erro ao aplicar transformação C14N");
  const int done = model::xmlC14NExecute(doc_.get(), IsVisible, &subset, 0 /* C14N 1.0 */, nullptr,
                                         0, out);
  if (model::xmlOutputBufferClose(out) < 0 || done < 0)
    throw EVektDFeException("Erro ao aplicar transformação C14N");
  return text;
}

std::string XmlSignDocument::CanonicalizeDocument() const {
  return CanonicalizeNode(nullptr);
}

std::string XmlSignDocument::CanonicalizeElement(std::string_view name) const {
  std::string local = LocalName(name);
  if (local.empty())
    return CanonicalizeDocument();
  xmlNodePtr root = Root();
  if (!root)
    throw EVektDFeException("Erro: Falha ao localizar o nó Raiz");
  xmlNodePtr node = FindNode(root, local);
  if (!node)
    throw EVektDFeException("Erro: Falha ao localizar o nó de Assinatura");
  return CanonicalizeNode(node);
}

static bool IsSignature(const xmlNode *node) {
  return Matches(node, "Signature", model::XmlDSigNamespace);
}

_xmlNode *XmlSignDocument::FindSignatureNode(std::string_view infElement) const {
  xmlNodePtr root = Root();
  if (!root)
    return nullptr;
  std::string local = LocalName(infElement);
  xmlNodePtr signedNode = local.empty() ? nullptr : FindNode(root, local);
  if (signedNode && signedNode->parent && signedNode->parent->type == XML_ELEMENT_NODE) {
    for (xmlNodePtr node = signedNode->parent->last; node && node != signedNode; node = node->prev)
      if (IsSignature(node))
        return node;
  }
  if (signedNode)
    for (xmlNodePtr node = signedNode->next; node; node = node->next)
      if (IsSignature(node))
        return node;
  if (root->last && IsSignature(root->last))
    return root->last;
  for (xmlNodePtr node = root->next; node; node = node->next)
    if (IsSignature(node))
      return node;
  return nullptr;
}

std::vector<_xmlNode *> XmlSignDocument::ElementsWithAttribute(std::string_view name,
                                                               std::string_view valueUtf8) const {
  std::vector<_xmlNode *> found;
  const std::string attribute(name);
  for (xmlNodePtr node = Root(); node;) {
    if (node->type == XML_ELEMENT_NODE) {
      for (xmlAttrPtr attr = node->properties; attr; attr = attr->next)
        if (!attr->ns && AsString(attr->name) == attribute &&
            model::TakeXmlText(model::xmlNodeGetContent(reinterpret_cast<xmlNodePtr>(attr))) ==
                valueUtf8)
          found.push_back(node);
    }
    // Document order, iteratively: a deep document cannot exhaust the stack.
    if (node->children && node->type == XML_ELEMENT_NODE) {
      node = node->children;
      continue;
    }
    while (node && !node->next)
      node = node->parent && node->parent->type == XML_ELEMENT_NODE ? node->parent : nullptr;
    if (node)
      node = node->next;
  }
  return found;
}

void XmlSignDocument::RemoveNode(_xmlNode *node) {
  model::xmlUnlinkNode(node);
  model::xmlFreeNode(node);
}

_xmlNode *XmlSignDocument::InsertSignature(std::string_view templateUtf8,
                                           std::string_view docElement) {
  std::string wrapped = "<a>" + std::string(templateUtf8) + "</a>";
  XmlDocPtr templateDoc = model::ParseXmlUtf8(wrapped);
  xmlNodePtr wrapper = templateDoc ? model::xmlDocGetRootElement(templateDoc.get()) : nullptr;
  if (!wrapper)
    throw EVektDFeException(XmlErrorDetail(model::MsgFalhaInterpretarXml));
  xmlNodePtr target = FindNode(Root(), LocalName(docElement));
  if (!target)
    throw EVektDFeException("Nenhum elemento encontrado");
  xmlNodePtr first = nullptr;
  for (xmlNodePtr child = wrapper->children; child; child = child->next) {
    xmlNodePtr copy = model::xmlDocCopyNode(child, doc_.get(), 1);
    if (!copy || !model::xmlAddChild(target, copy)) {
      if (copy)
        model::xmlFreeNode(copy);
      throw EVektDFeException("Nenhum elemento encontrado");
    }
    if (!first && copy->type == XML_ELEMENT_NODE)
      first = copy;
  }
  if (!first)
    throw EVektDFeException("Nenhum elemento encontrado");
  return first;
}

std::string XmlSignDocument::Content(_xmlNode *node) {
  return node ? model::TakeXmlText(model::xmlNodeGetContent(node)) : "";
}

std::string XmlSignDocument::Attribute(_xmlNode *node, const char *name) {
  return node ? model::TakeXmlText(
                    model::xmlGetNoNsProp(node, reinterpret_cast<const xmlChar *>(name)))
              : "";
}

void XmlSignDocument::SetContent(_xmlNode *node, std::string_view textUtf8) {
  // xmlNodeSetContent reads entity references in what it is given; the
  // values set here are base64, but escape anyway so no text is misread.
  std::string escaped;
  for (char c : textUtf8) {
    switch (c) {
    case '&':
      escaped += "&amp;";
      break;
    case '<':
      escaped += "&lt;";
      break;
    case '>':
      escaped += "&gt;";
      break;
    default:
      escaped += c;
    }
  }
  model::xmlNodeSetContent(node, XmlText(escaped));
}

std::string XmlSignDocument::NodeXml(_xmlNode *node) const {
  XmlBufferPtr buffer(model::xmlBufferCreate());
  if (!buffer || model::xmlNodeDump(buffer.get(), doc_.get(), node, 0, 0) < 0)
    throw EVektDFeException(XmlErrorDetail("Erro ao serializar o XML"));
  return model::BufferText(buffer.get());
}

std::string XmlSignDocument::Xml(bool declaration) const {
  XmlBufferPtr buffer(model::xmlBufferCreate());
  int options = XML_SAVE_NO_EMPTY | (declaration ? 0 : XML_SAVE_NO_DECL);
  xmlSaveCtxtPtr save = buffer ? model::xmlSaveToBuffer(buffer.get(), "UTF-8", options) : nullptr;
  if (!save)
    throw EVektDFeException(XmlErrorDetail("Erro ao serializar o XML"));
  long written = model::xmlSaveDoc(save, doc_.get());
  if (model::xmlSaveClose(save) < 0 || written < 0)
    throw EVektDFeException(XmlErrorDetail("Erro ao serializar o XML"));
  std::string text = model::BufferText(buffer.get());
  // The serialiser ends the declaration and every top-level node with a line
  // break of its own; those are no content. A line break inside an element
  // came from the document and is signed as it stands, so it stays.
  if (declaration) {
    size_t end = text.find("?>");
    if (end != std::string::npos && end + 2 < text.size() && text[end + 2] == '\n')
      text.erase(end + 2, 1);
  }
  while (!text.empty() && text.back() == '\n')
    text.pop_back();
  return text;
}

bool ValidarComSchema(std::string_view xmlUtf8, const std::string &arqSchema,
                      std::string &msgErro) {
  msgErro.clear();
  XmlDocPtr doc = model::ParseXmlUtf8(xmlUtf8);
  if (!doc || !model::xmlDocGetRootElement(doc.get())) {
    msgErro = XmlErrorDetail(model::MsgFalhaInterpretarXml);
    return false;
  }
  // The document was parsed first, with every external entity refused; the
  // schema is compiled once for the process and shared.
  model::SchemaFailure failure;
  std::shared_ptr<xmlSchema> schema = model::CompiledSchema(arqSchema, failure);
  if (failure == model::SchemaFailure::Context) {
    msgErro =
        XmlErrorDetail("Error: não foi possivel criar um contexto de validação para o Schema");
    return false;
  }
  if (!schema) {
    msgErro = XmlErrorDetail("Erro: Schema inválido");
    return false;
  }
  std::unique_ptr<xmlSchemaValidCtxt, FreeSchemaValidator> validator(
      model::xmlSchemaNewValidCtxt(schema.get()));
  if (!validator) {
    msgErro = XmlErrorDetail("Erro: Não foi possivel criar um contexto para o Schema");
    return false;
  }
  model::xmlResetLastError();
  if (model::xmlSchemaValidateDoc(validator.get(), doc.get()) == 0)
    return true;
  msgErro = XmlErrorDetail("");
  if (msgErro.empty())
    msgErro = "Erro indefinido, ao validar o Documento com o Schema";
  return false;
}
} // namespace vekt::fiscal::services
