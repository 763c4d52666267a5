#include "fiscal/services/xml_sign_document.h"

#include "base/strings.h"
#include "fiscal/model/dfe_exception.h"
#include "fiscal/model/libxml2.h"
#include "fiscal/model/schema_cache.h"
#include "fiscal/model/xml_handles.h"
#include "fiscal/model/xml_signature.h"
#include "platform/runtime/text.h"

#include <algorithm>
#include <cctype>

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
  _xmlDoc *parsed = doc.get();
  return std::unique_ptr<XmlSignDocument>(new XmlSignDocument(std::move(doc), parsed));
}

std::unique_ptr<XmlSignDocument> XmlSignDocument::Borrow(_xmlDoc *doc) {
  return std::unique_ptr<XmlSignDocument>(new XmlSignDocument(nullptr, doc));
}

namespace {
// The next node of the tree under \p top in document order, after \p node.
xmlNodePtr NextInDocumentOrder(xmlNodePtr node, const xmlNode *top) {
  if (node->children && node->type == XML_ELEMENT_NODE)
    return node->children;
  while (node != top && !node->next)
    node = node->parent;
  return node == top ? nullptr : node->next;
}

// Character data whose text reads back the same through the serialiser and
// the parser: no line break (the signer deletes them from a text, and the
// parser turns CR into LF) and no other control character but the tab.
bool PlainCharacterData(std::string_view text) {
  for (unsigned char c : text)
    if (c < 0x20 && c != '\t')
      return false;
  return true;
}

// An attribute value: the serialiser writes tab, CR and LF as references,
// which read back as they were; other control characters cannot be written.
bool PlainAttributeValue(std::string_view text) {
  for (unsigned char c : text)
    if (c < 0x20 && c != '\t' && c != '\r' && c != '\n')
      return false;
  return true;
}

std::string_view Text(const xmlChar *text) {
  return text ? std::string_view(reinterpret_cast<const char *>(text)) : std::string_view();
}

// The value of \p attr as one text (libxml2 may keep it as several nodes).
std::string AttributeValue(xmlAttrPtr attr) {
  return model::TakeXmlText(model::xmlNodeGetContent(reinterpret_cast<xmlNodePtr>(attr)));
}

// The default namespace declared on \p node or its nearest ancestor.
xmlNsPtr DefaultNamespace(const xmlNode *node) {
  for (; node && node->type == XML_ELEMENT_NODE; node = node->parent)
    for (xmlNsPtr ns = node->nsDef; ns; ns = ns->next)
      if (!ns->prefix)
        return ns->href && *ns->href ? ns : nullptr;
  return nullptr;
}
} // namespace

bool XmlSignDocument::ReadsBackAsParsed() {
  xmlNodePtr root = Root();
  if (!root)
    return false;
  for (xmlNodePtr node = root; node; node = NextInDocumentOrder(node, root)) {
    switch (node->type) {
    case XML_ELEMENT_NODE:
      if (Text(node->name).find(':') != std::string_view::npos)
        return false;
      for (xmlAttrPtr attr = node->properties; attr; attr = attr->next) {
        const std::string_view name = Text(attr->name);
        if (attr->ns || name.find(':') != std::string_view::npos || name.starts_with("xmlns") ||
            !PlainAttributeValue(AttributeValue(attr)))
          return false;
      }
      break;
    case XML_TEXT_NODE:
      if (!PlainCharacterData(Text(node->content)))
        return false;
      break;
    case XML_CDATA_SECTION_NODE:
      if (!PlainCharacterData(Text(node->content)) ||
          Text(node->content).find("]]>") != std::string_view::npos)
        return false;
      break;
    default:
      return false;
    }
  }
  for (xmlNodePtr node = root; node; node = NextInDocumentOrder(node, root))
    if (node->type == XML_ELEMENT_NODE && !node->ns)
      node->ns = DefaultNamespace(node);
  return true;
}

std::optional<std::string> XmlSignDocument::ReferenceId(std::string_view docElement,
                                                        std::string_view idAttr) const {
  // The text search starts at the root's start tag: what comes before it is
  // the declaration. It ends at the first "name=", which the serialiser
  // writes only in start tags, as name="value" with the value escaped.
  xmlNodePtr root = Root();
  if (!root || docElement.empty() || AsString(root->name) != docElement)
    return std::nullopt;
  const std::string wanted = std::string(idAttr.empty() ? "Id" : idAttr) + "=";
  xmlNodePtr first = root->children;
  while (first && first->type == XML_TEXT_NODE && Text(first->content).empty())
    first = first->next;
  for (const xmlNode *element : {root, first}) {
    if (!element || element->type != XML_ELEMENT_NODE)
      return std::nullopt;
    for (xmlNsPtr ns = element->nsDef; ns; ns = ns->next)
      if (Text(ns->href).find(wanted) != std::string_view::npos ||
          ("xmlns" + std::string(ns->prefix ? ":" : "") + std::string(Text(ns->prefix)) + "=")
              .ends_with(wanted))
        return std::nullopt;
    for (xmlAttrPtr attr = element->properties; attr; attr = attr->next) {
      const std::string value = AttributeValue(attr);
      if ((std::string(Text(attr->name)) + "=").ends_with(wanted)) {
        // Read from the text, the value is what the serialiser wrote.
        if (value.find_first_of("&<>\"\t\r\n") != std::string::npos)
          return std::nullopt;
        return value;
      }
      if (value.find(wanted) != std::string::npos)
        return std::nullopt;
    }
  }
  return std::nullopt;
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

} // namespace

namespace {
// A namespace name with a scheme: libxml2's canonicaliser refuses relative ones.
bool AbsoluteUri(std::string_view uri) {
  const size_t colon = uri.find(':');
  if (colon == std::string_view::npos || colon == 0 ||
      !std::isalpha(static_cast<unsigned char>(uri[0])))
    return false;
  for (char c : uri.substr(0, colon))
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.')
      return false;
  return true;
}

// The default namespace an element declares: its name, "" for none; nothing
// for a declaration the direct writer does not render (a prefixed one, one
// that undeclares the default, one whose name is relative).
std::optional<std::string_view> DeclaredDefault(const xmlNode *element) {
  std::string_view declared;
  for (const xmlNs *ns = element->nsDef; ns; ns = ns->next) {
    if (ns->prefix || !AbsoluteUri(Text(ns->href)))
      return std::nullopt;
    declared = Text(ns->href);
  }
  return declared;
}

// Canonical XML 1.0 of a subtree, written straight from it. It renders the
// shape the writers and the signature template build: unprefixed elements,
// attributes without namespace whose values are text, character data and
// CDATA, default namespace declarations only, and the same above the apex.
// At any other node the writer gives up: libxml2's canonicaliser, which
// walks the whole document asking for each node, takes that subtree.
class PlainCanonicalWriter {
public:
  explicit PlainCanonicalWriter(const xmlNode *without) : without_(without) {}

  std::optional<std::string> Write(const xmlNode *apex) {
    // What the apex inherits: the closest default namespace declared above
    // it, and no xml:* attribute (none may be there).
    std::string_view inherited;
    for (const xmlNode *up = apex->parent; up && up->type == XML_ELEMENT_NODE; up = up->parent) {
      const std::optional<std::string_view> declared = DeclaredDefault(up);
      if (!declared)
        return std::nullopt;
      for (const xmlAttr *attr = up->properties; attr; attr = attr->next)
        if (attr->ns)
          return std::nullopt;
      if (inherited.empty())
        inherited = *declared;
    }
    if (!Element(apex, inherited, true))
      return std::nullopt;
    return std::move(out_);
  }

private:
  // \p scope is the default namespace in scope at the parent, already
  // rendered there unless \p apex.
  bool Element(const xmlNode *element, std::string_view scope, bool apex) {
    if (element->type != XML_ELEMENT_NODE || (element->ns && element->ns->prefix))
      return false;
    const std::optional<std::string_view> declared = DeclaredDefault(element);
    if (!declared)
      return false;
    const std::string_view own = declared->empty() ? scope : *declared;
    const std::string_view name = Text(element->name);
    out_ += '<';
    out_ += name;
    if (!own.empty() && (apex || own != scope)) {
      out_ += " xmlns=\"";
      Escaped(own, true);
      out_ += '"';
    }
    if (!Attributes(element))
      return false;
    out_ += '>';
    for (const xmlNode *child = element->children; child; child = child->next) {
      if (child == without_)
        continue;
      switch (child->type) {
      case XML_ELEMENT_NODE:
        if (!Element(child, own, false))
          return false;
        break;
      case XML_TEXT_NODE:
      case XML_CDATA_SECTION_NODE:
        Escaped(Text(child->content), false);
        break;
      default:
        return false;
      }
    }
    out_ += "</";
    out_ += name;
    out_ += '>';
    return true;
  }

  // In the order of their names' bytes, the canonical order of attributes
  // without namespace.
  bool Attributes(const xmlNode *element) {
    attributes_.clear();
    for (const xmlAttr *attr = element->properties; attr; attr = attr->next) {
      if (attr->ns)
        return false;
      for (const xmlNode *part = attr->children; part; part = part->next)
        if (part->type != XML_TEXT_NODE)
          return false;
      attributes_.push_back(attr);
    }
    std::sort(attributes_.begin(), attributes_.end(),
              [](const xmlAttr *a, const xmlAttr *b) { return Text(a->name) < Text(b->name); });
    for (const xmlAttr *attr : attributes_) {
      out_ += ' ';
      out_ += Text(attr->name);
      out_ += "=\"";
      for (const xmlNode *part = attr->children; part; part = part->next)
        Escaped(Text(part->content), true);
      out_ += '"';
    }
    return true;
  }

  // The reference canonical XML writes for \p c, null for the character
  // itself: in attribute values '"', tab and LF are escaped too, in
  // character data '>'.
  static const char *Reference(char c, bool attribute) {
    switch (c) {
    case '&':
      return "&amp;";
    case '<':
      return "&lt;";
    case '\r':
      return "&#xD;";
    case '>':
      return attribute ? nullptr : "&gt;";
    case '"':
      return attribute ? "&quot;" : nullptr;
    case '\t':
      return attribute ? "&#x9;" : nullptr;
    case '\n':
      return attribute ? "&#xA;" : nullptr;
    default:
      return nullptr;
    }
  }

  // Runs without a character to escape are appended whole.
  void Escaped(std::string_view text, bool attribute) {
    size_t run = 0;
    for (size_t i = 0; i < text.size(); ++i)
      if (const char *reference = Reference(text[i], attribute)) {
        out_.append(text.substr(run, i - run));
        out_ += reference;
        run = i + 1;
      }
    out_.append(text.substr(run));
  }

  const xmlNode *without_;
  std::string out_;
  std::vector<const xmlAttr *> attributes_;
};
} // namespace

std::optional<std::string> CanonicalizePlainSubtree(const _xmlNode *apex, const _xmlNode *without) {
  if (!apex || apex == without)
    return std::nullopt;
  return PlainCanonicalWriter(without).Write(apex);
}

std::string CanonicalizeByLibXml2(_xmlDoc *doc, const _xmlNode *node, const _xmlNode *without) {
  // A verifier canonicalises the element inside its document, where it sees
  // every namespace in scope and the xml:* attributes of its ancestors:
  // libxml2 does the same over the subset, without a copy.
  std::string text;
  Subset subset{node, without};
  xmlOutputBufferPtr out =
      model::xmlOutputBufferCreateIO(model::AppendToString, nullptr, &text, nullptr);
  if (!out)
    throw EVektDFeException("Erro ao aplicar transformação C14N");
  const int done =
      model::xmlC14NExecute(doc, IsVisible, &subset, 0 /* C14N 1.0 */, nullptr, 0, out);
  if (model::xmlOutputBufferClose(out) < 0 || done < 0)
    throw EVektDFeException("Erro ao aplicar transformação C14N");
  return text;
}

std::string XmlSignDocument::CanonicalizeNode(_xmlNode *node, _xmlNode *without) const {
  if (std::optional<std::string> plain = CanonicalizePlainSubtree(node, without))
    return std::move(*plain);
  return CanonicalizeByLibXml2(doc_, node, without);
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
  if (!buffer || model::xmlNodeDump(buffer.get(), doc_, node, 0, 0) < 0)
    throw EVektDFeException(XmlErrorDetail("Erro ao serializar o XML"));
  return model::BufferText(buffer.get());
}

std::string XmlSignDocument::Xml(bool declaration) const {
  std::optional<std::string> saved =
      model::SaveXmlUtf8(doc_, XML_SAVE_NO_EMPTY | (declaration ? 0 : XML_SAVE_NO_DECL));
  if (!saved)
    throw EVektDFeException(XmlErrorDetail("Erro ao serializar o XML"));
  std::string text = std::move(*saved);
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
  return ValidarComSchema(doc.get(), arqSchema, msgErro);
}

bool ValidarComSchema(_xmlDoc *doc, const std::string &arqSchema, std::string &msgErro) {
  msgErro.clear();
  // The document was parsed or built first, with every external entity
  // refused; the schema is compiled once for the process and shared.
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
  if (model::xmlSchemaValidateDoc(validator.get(), doc) == 0)
    return true;
  msgErro = XmlErrorDetail("");
  if (msgErro.empty())
    msgErro = "Erro indefinido, ao validar o Documento com o Schema";
  return false;
}
} // namespace vekt::fiscal::services
