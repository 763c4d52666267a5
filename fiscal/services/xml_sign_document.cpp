#include "fiscal/services/xml_sign_document.h"

#include "base/strings.h"
#include "fiscal/model/dfe_exception.h"
#include "fiscal/model/libxml2.h"
#include "fiscal/model/xml_signature.h"
#include "platform/runtime/text.h"

#include <climits>
#include <filesystem>

namespace vekt::fiscal::services {
using model::EVektDFeException;

namespace {
struct FreeDoc {
  void operator()(xmlDoc *doc) const { model::xmlFreeDoc(doc); }
};
using DocPtr = std::unique_ptr<xmlDoc, FreeDoc>;

struct FreeBuffer {
  void operator()(xmlBuffer *buffer) const { model::xmlBufferFree(buffer); }
};
using BufferPtr = std::unique_ptr<xmlBuffer, FreeBuffer>;

struct FreeSchemaParser {
  void operator()(xmlSchemaParserCtxt *ctxt) const { model::xmlSchemaFreeParserCtxt(ctxt); }
};
struct FreeSchema {
  void operator()(xmlSchema *schema) const { model::xmlSchemaFree(schema); }
};
struct FreeSchemaValidator {
  void operator()(xmlSchemaValidCtxt *ctxt) const { model::xmlSchemaFreeValidCtxt(ctxt); }
};
} // namespace

static const xmlChar *XmlText(const std::string &utf8) {
  return reinterpret_cast<const xmlChar *>(utf8.c_str());
}

static std::string AsString(const xmlChar *utf8) {
  return utf8 ? reinterpret_cast<const char *>(utf8) : "";
}

static std::string BufferText(const xmlBuffer *buffer) {
  return buffer && buffer->content
             ? std::string(reinterpret_cast<const char *>(buffer->content), buffer->use)
             : "";
}

std::string XmlErrorDetail(const std::string &message) {
  xmlErrorPtr error = model::LibXml2Inicializada() ? model::xmlGetLastError() : nullptr;
  if (!error)
    return message;
  std::string detail = message + " --> " + runtime::IntToStr(error->code);
  if (error->message)
    detail += " - " + base::ConverterUtf8ParaAnsi(error->message);
  return detail;
}

std::string LocalName(std::string_view name) {
  size_t colon = name.find(':');
  return std::string(colon == std::string_view::npos ? name : name.substr(colon + 1));
}

// Documents are never read with entity substitution or a DTD, and never from
// the network: those are per-parse options, so no other parse of the process
// changes. External entities are refused by the binding's loader anyway.
static xmlDocPtr ParseUtf8(std::string_view xmlUtf8) {
  if (xmlUtf8.size() > static_cast<size_t>(INT_MAX))
    return nullptr;
  return model::xmlReadMemory(xmlUtf8.data(), static_cast<int>(xmlUtf8.size()), nullptr, nullptr,
                              XML_PARSE_NONET);
}

std::unique_ptr<XmlSignDocument> XmlSignDocument::Parse(std::string_view xmlUtf8) {
  xmlDocPtr doc = ParseUtf8(xmlUtf8);
  if (!doc)
    return nullptr;
  return std::unique_ptr<XmlSignDocument>(new XmlSignDocument(doc));
}

XmlSignDocument::~XmlSignDocument() {
  model::xmlFreeDoc(doc_);
}

_xmlNode *XmlSignDocument::Root() const {
  return model::xmlDocGetRootElement(doc_);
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

static std::string C14N(xmlDocPtr doc) {
  xmlChar *out = nullptr;
  int size = model::xmlC14NDocDumpMemory(doc, nullptr, 0 /* C14N 1.0 */, nullptr, 0, &out);
  if (size < 0 || !out) {
    if (out)
      model::xmlFree(out);
    throw EVektDFeException("Erro ao aplicar transformação C14N");
  }
  std::string text(reinterpret_cast<const char *>(out), static_cast<size_t>(size));
  model::xmlFree(out);
  return text;
}

std::string XmlSignDocument::CanonicalizeDocument() const {
  return C14N(doc_);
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

static bool IsXmlAttribute(const xmlAttr *attr) {
  return attr->ns && AsString(attr->ns->href) == AsString(XML_XML_NAMESPACE);
}

std::string XmlSignDocument::CanonicalizeNode(_xmlNode *node) const {
  // A verifier canonicalises the element inside its document, where it sees
  // every namespace in scope and the xml:* attributes of its ancestors. The
  // copy, alone in a document of its own, must carry them itself: the
  // closest declaration of each prefix wins, as in the document.
  DocPtr copyDoc(model::xmlNewDoc(reinterpret_cast<const xmlChar *>("1.0")));
  xmlNodePtr copy = copyDoc ? model::xmlDocCopyNode(node, copyDoc.get(), 1) : nullptr;
  if (!copy)
    throw EVektDFeException("Erro ao selecionar os elementos do XML.");
  model::xmlDocSetRootElement(copyDoc.get(), copy);
  for (xmlNodePtr up = node->parent; up && up->type == XML_ELEMENT_NODE; up = up->parent) {
    for (xmlNsPtr ns = up->nsDef; ns; ns = ns->next)
      model::xmlNewNs(copy, ns->href, ns->prefix); // refused when the prefix is declared
    for (xmlAttrPtr attr = up->properties; attr; attr = attr->next) {
      if (!IsXmlAttribute(attr))
        continue;
      bool present = false;
      for (xmlAttrPtr own = copy->properties; own; own = own->next)
        present |= IsXmlAttribute(own) && AsString(own->name) == AsString(attr->name);
      if (present)
        continue;
      xmlChar *value = model::xmlNodeGetContent(reinterpret_cast<xmlNodePtr>(attr));
      model::xmlSetProp(copy, XmlText("xml:" + AsString(attr->name)), value);
      if (value)
        model::xmlFree(value);
    }
  }
  return C14N(copyDoc.get());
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

void XmlSignDocument::RemoveNode(_xmlNode *node) {
  model::xmlUnlinkNode(node);
  model::xmlFreeNode(node);
}

_xmlNode *XmlSignDocument::InsertSignature(std::string_view templateUtf8,
                                           std::string_view docElement) {
  std::string wrapped = "<a>" + std::string(templateUtf8) + "</a>";
  DocPtr templateDoc(ParseUtf8(wrapped));
  xmlNodePtr wrapper = templateDoc ? model::xmlDocGetRootElement(templateDoc.get()) : nullptr;
  if (!wrapper)
    throw EVektDFeException(XmlErrorDetail("Erro: Falha ao interpretar o XML \"xmlParseDoc\""));
  xmlNodePtr target = FindNode(Root(), LocalName(docElement));
  if (!target)
    throw EVektDFeException("Nenhum elemento encontrado");
  xmlNodePtr first = nullptr;
  for (xmlNodePtr child = wrapper->children; child; child = child->next) {
    xmlNodePtr copy = model::xmlDocCopyNode(child, doc_, 1);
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
  if (!node)
    return "";
  xmlChar *content = model::xmlNodeGetContent(node);
  std::string text = AsString(content);
  if (content)
    model::xmlFree(content);
  return text;
}

std::string XmlSignDocument::Attribute(_xmlNode *node, const char *name) {
  if (!node)
    return "";
  xmlChar *value = model::xmlGetNoNsProp(node, reinterpret_cast<const xmlChar *>(name));
  std::string text = AsString(value);
  if (value)
    model::xmlFree(value);
  return text;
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
  BufferPtr buffer(model::xmlBufferCreate());
  if (!buffer || model::xmlNodeDump(buffer.get(), doc_, node, 0, 0) < 0)
    throw EVektDFeException(XmlErrorDetail("Erro ao serializar o XML"));
  return BufferText(buffer.get());
}

std::string XmlSignDocument::Xml(bool declaration) const {
  BufferPtr buffer(model::xmlBufferCreate());
  int options = XML_SAVE_NO_EMPTY | (declaration ? 0 : XML_SAVE_NO_DECL);
  xmlSaveCtxtPtr save = buffer ? model::xmlSaveToBuffer(buffer.get(), "UTF-8", options) : nullptr;
  if (!save)
    throw EVektDFeException(XmlErrorDetail("Erro ao serializar o XML"));
  long written = model::xmlSaveDoc(save, doc_);
  if (model::xmlSaveClose(save) < 0 || written < 0)
    throw EVektDFeException(XmlErrorDetail("Erro ao serializar o XML"));
  std::string text = BufferText(buffer.get());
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
  DocPtr doc(ParseUtf8(xmlUtf8));
  if (!doc || !model::xmlDocGetRootElement(doc.get())) {
    msgErro = XmlErrorDetail("Erro: Falha ao interpretar o XML \"xmlParseDoc\"");
    return false;
  }
  std::unique_ptr<xmlSchemaParserCtxt, FreeSchemaParser> parser;
  std::unique_ptr<xmlSchema, FreeSchema> schema;
  {
    // The schema's includes and imports are read from its own folder and
    // from nowhere else; the document was parsed before, with every
    // external entity refused.
    std::filesystem::path folder = std::filesystem::path(arqSchema).parent_path();
    model::ExternalEntityFolderScope scope(folder.empty() ? "." : folder.string());
    parser.reset(model::xmlSchemaNewParserCtxt(arqSchema.c_str()));
    if (!parser) {
      msgErro = XmlErrorDetail(
          "Error: não foi possivel criar um contexto de validação para o Schema");
      return false;
    }
    schema.reset(model::xmlSchemaParse(parser.get()));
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
  if (model::xmlSchemaValidateDoc(validator.get(), doc.get()) == 0)
    return true;
  msgErro = XmlErrorDetail("");
  if (msgErro.empty())
    msgErro = "Erro indefinido, ao validar o Documento com o Schema";
  return false;
}
} // namespace vekt::fiscal::services
