#include "fiscal/model/xml_document.h"

#include "base/strings.h"
#include "fiscal/model/libxml2.h"
#include "fiscal/model/xml_handles.h"
#include "platform/runtime/text.h"

#include <string_view>

namespace vekt::fiscal::model {
// Our names for libxml2's flags, value for value.
#define VEKT_SAME_FLAG(ours, theirs) static_assert(static_cast<int>(ours) == (theirs));
VEKT_SAME_FLAG(xsoFormat, XML_SAVE_FORMAT)
VEKT_SAME_FLAG(xsoNoDecl, XML_SAVE_NO_DECL)
VEKT_SAME_FLAG(xsoNoEmpty, XML_SAVE_NO_EMPTY)
VEKT_SAME_FLAG(xsoNoXhtml, XML_SAVE_NO_XHTML)
VEKT_SAME_FLAG(xsoXhtml, XML_SAVE_XHTML)
VEKT_SAME_FLAG(xsoAsXml, XML_SAVE_AS_XML)
VEKT_SAME_FLAG(xsoAsHtml, XML_SAVE_AS_HTML)
VEKT_SAME_FLAG(xsoWsNonSig, XML_SAVE_WSNONSIG)
#undef VEKT_SAME_FLAG

// The one crossing between our Windows-1252 text and libxml2's UTF-8.
static std::string ToUtf8(std::string_view text) {
  return base::ConverterAnsiParaUtf8(text);
}
static std::string FromUtf8(const xmlChar *utf8) {
  return utf8 ? base::ConverterUtf8ParaAnsi(reinterpret_cast<const char *>(utf8)) : "";
}

// A text libxml2 allocated, converted and handed back to it.
static std::string TakeFromUtf8(xmlChar *utf8) {
  return base::ConverterUtf8ParaAnsi(TakeXmlText(utf8));
}

static std::string QualifiedName(const xmlChar *name, const xmlNs *ns) {
  std::string local = FromUtf8(name);
  if (ns && ns->prefix)
    return FromUtf8(ns->prefix) + ':' + local;
  return local;
}


TVektXmlAttribute::TVektXmlAttribute(TVektXmlNode *owner, _xmlAttr *attribute)
    : owner_(owner), attribute_(attribute) {}

TVektXmlAttribute::~TVektXmlAttribute() {
  if (attribute_)
    model::xmlRemoveProp(attribute_);
}

std::string TVektXmlAttribute::Name() const {
  return QualifiedName(attribute_->name, attribute_->ns);
}

// Read from the attribute node itself, so an attribute in a namespace
// (xsi:schemaLocation) has its value too.
std::string TVektXmlAttribute::Content() const {
  return TakeFromUtf8(model::xmlNodeGetContent(reinterpret_cast<xmlNode *>(attribute_)));
}

TVektXmlNamespace::TVektXmlNamespace(TVektXmlNode *owner, _xmlNs *ns) : owner_(owner), ns_(ns) {}

TVektXmlNamespace::~TVektXmlNamespace() {
  if (!ns_)
    return;
  for (xmlNs **link = &owner_->XmlNode()->nsDef; *link; link = &(*link)->next)
    if (*link == ns_) {
      *link = ns_->next;
      break;
    }
  ns_->next = nullptr; // xmlFreeNs frees this declaration only
  model::xmlFreeNs(ns_);
}

std::string TVektXmlNamespace::Href() const {
  return FromUtf8(ns_->href);
}
std::string TVektXmlNamespace::Prefix() const {
  return FromUtf8(ns_->prefix);
}

TVektXmlAttribute *TVektXMLAttributeList::Find(const std::string &name) const {
  for (TVektXmlAttribute &attribute : *this)
    if (attribute.Name() == name)
      return &attribute;
  return nullptr;
}

TVektXmlNode *TVektXMLNodeList::FindByName(const std::string &name) const {
  for (TVektXmlNode &node : *this)
    if (node.Name() == name)
      return &node;
  return nullptr;
}

TVektXmlNodeArray TVektXMLNodeList::FindAllByName(const std::string &name) const {
  TVektXmlNodeArray found;
  for (TVektXmlNode &node : *this)
    if (node.Name() == name)
      found.push_back(&node);
  return found;
}

TVektXmlNode *TVektXMLNodeList::FindByLocalName(const std::string &name) const {
  for (TVektXmlNode &node : *this)
    if (node.LocalName() == name)
      return &node;
  return nullptr;
}

TVektXmlNodeArray TVektXMLNodeList::FindAllByLocalName(const std::string &name) const {
  TVektXmlNodeArray found;
  for (TVektXmlNode &node : *this)
    if (node.LocalName() == name)
      found.push_back(&node);
  return found;
}

TVektXmlNode::TVektXmlNode(TVektXmlDocument *document, _xmlNode *node)
    : document_(document), node_(node) {
  if (!document)
    throw EVektXmlException("XmlDocument não pode ser nulo.");
  if (!node)
    throw EVektXmlException("XmlNode não pode ser nulo.");
  // Only an element owns what is below it: an entity reference's children
  // belong to the entity's declaration and are freed with the document.
  if (node->type != XML_ELEMENT_NODE)
    return;
  for (xmlNs *ns = node->nsDef; ns; ns = ns->next)
    namespaces_.Add(std::make_unique<TVektXmlNamespace>(this, ns));
  for (xmlNode *child = node->children; child; child = child->next)
    children_.Add(std::make_unique<TVektXmlNode>(document, child));
  for (xmlAttr *attribute = node->properties; attribute; attribute = attribute->next)
    if (attribute->type == XML_ATTRIBUTE_NODE)
      attributes_.Add(std::make_unique<TVektXmlAttribute>(this, attribute));
}

// The element is unlinked, so that its parent no longer reaches it, and
// freed with everything under it in one call; the wrappers below go without
// freeing what libxml2 frees there.
TVektXmlNode::~TVektXmlNode() {
  if (!node_)
    return; // merged away by libxml2 (AppendChild)
  ForgetSubtree();
  model::xmlUnlinkNode(node_);
  model::xmlFreeNode(node_);
}

void TVektXmlNode::ForgetSubtree() {
  for (TVektXmlNode &child : children_) {
    child.ForgetSubtree();
    child.node_ = nullptr;
  }
  for (TVektXmlAttribute &attribute : attributes_)
    attribute.attribute_ = nullptr;
  for (TVektXmlNamespace &ns : namespaces_)
    ns.ns_ = nullptr;
  children_.Clear();
  attributes_.Clear();
  namespaces_.Clear();
}

void TVektXmlNode::SetDocument(TVektXmlDocument *document) {
  // A subtree is always of one document: when this node is already there,
  // so is everything below it, and appending a group does not walk it again.
  if (document_ == document)
    return;
  document_ = document;
  for (TVektXmlNode &child : children_)
    child.SetDocument(document);
}

std::string TVektXmlNode::Name() const {
  return QualifiedName(node_->name, node_->ns);
}

std::string TVektXmlNode::LocalName() const {
  std::string name = Name();
  const size_t colon = name.find(':');
  return colon == std::string::npos ? name : name.substr(colon + 1);
}

std::string TVektXmlNode::NamespaceURI() const {
  return node_->ns ? FromUtf8(node_->ns->href) : "";
}

std::string TVektXmlNode::Content() const {
  return TakeFromUtf8(model::xmlNodeGetContent(node_));
}

std::string TVektXmlNode::OuterXml() const {
  XmlBufferPtr buffer(model::xmlBufferCreate());
  if (!buffer)
    return "";
  model::xmlNodeDump(buffer.get(), node_->doc, node_, 0, 0);
  return BufferText(buffer.get());
}

void TVektXmlNode::SetContent(const std::string &text) {
  // A CDATA section only when the text is one whole section: markers anywhere
  // else are the user's characters and are written escaped like the rest.
  constexpr std::string_view open = "<![CDATA[", close = "]]>";
  std::string_view view = text;
  if (view.size() >= open.size() + close.size() && view.starts_with(open) &&
      view.ends_with(close)) {
    std::string_view inner = view.substr(open.size(), view.size() - open.size() - close.size());
    if (inner.find(close) == std::string_view::npos) {
      AppendChild(document_->CreateCDATA(std::string(inner)));
      return;
    }
  }
  model::xmlNodeAddContent(node_, XmlText(ToUtf8(text)));
}

TVektXmlNode *TVektXmlNode::AddChild(const std::string &name, const std::string &namespaceHref,
                                     const std::string &namespacePrefix) {
  return AppendChild(document_->CreateElement(name, namespaceHref, namespacePrefix));
}

TVektXmlNode *TVektXmlNode::AppendChild(std::unique_ptr<TVektXmlNode> node) {
  if (!node)
    return nullptr;
  xmlNode *linked = model::xmlAddChild(node_, node->node_);
  if (!linked)
    return nullptr; // not linked: the wrapper still owns its node and frees it
  if (linked != node->node_) {
    // libxml2 merged the text into an adjacent text node and freed it: the
    // wrapper must not free it again. The merged node keeps (or gets) a wrapper.
    node->node_ = nullptr;
    node.reset();
    if (linked == node_)
      return this;
    for (TVektXmlNode &child : children_)
      if (child.node_ == linked)
        return &child;
    node = std::make_unique<TVektXmlNode>(document_, linked);
  }
  node->SetDocument(document_);
  TVektXmlNode *child = node.get();
  children_.Add(std::move(node));
  return child;
}

void TVektXmlNode::SetAttribute(const std::string &name, const std::string &value) {
  xmlAttr *attribute = model::xmlSetProp(node_, XmlText(ToUtf8(name)), XmlText(ToUtf8(value)));
  if (!attribute)
    throw EVektXmlException("Erro ao adicionar atributo");
  // Setting an attribute again reuses its node: one wrapper, one removal.
  for (TVektXmlAttribute &known : attributes_)
    if (known.XmlAttribute() == attribute)
      return;
  attributes_.Add(std::make_unique<TVektXmlAttribute>(this, attribute));
}

void TVektXmlNode::AddNamespace(const std::string &href, const std::string &prefix) {
  const std::string trimmedHref = runtime::Trim(href);
  if (trimmedHref.empty())
    throw EVektXmlException("Erro Namespace não pode ser vazio ou nulo");
  const std::string trimmedPrefix = runtime::Trim(prefix);
  const std::string hrefUtf8 = ToUtf8(trimmedHref), prefixUtf8 = ToUtf8(trimmedPrefix);
  xmlNs *ns = model::xmlNewNs(node_, XmlText(hrefUtf8),
                              trimmedPrefix.empty() ? nullptr : XmlText(prefixUtf8));
  if (!ns)
    throw EVektXmlException("Erro ao adicionar namespace");
  namespaces_.Add(std::make_unique<TVektXmlNamespace>(this, ns));
}

TVektXmlDocument::TVektXmlDocument(const std::string &rootName, const std::string &namespaceHref,
                                   const std::string &namespacePrefix) {
  LibXml2Inicializar(); // without the library the calls below answer null
  doc_.reset(model::xmlNewDoc(BAD_CAST "1.0"));
  if (!rootName.empty())
    SetRoot(CreateElement(rootName, namespaceHref, namespacePrefix));
}

TVektXmlDocument::~TVektXmlDocument() = default;

void TVektXmlDocument::SetRoot(std::unique_ptr<TVektXmlNode> node) {
  root_.reset();
  if (!node)
    return;
  model::xmlDocSetRootElement(doc_.get(), node->XmlNode());
  node->SetDocument(this);
  root_ = std::move(node);
}

void TVektXmlDocument::Clear() {
  root_.reset();
}

std::unique_ptr<TVektXmlNode> TVektXmlDocument::CreateElement(const std::string &name,
                                                              const std::string &namespaceHref,
                                                              const std::string &namespacePrefix) {
  auto node = std::make_unique<TVektXmlNode>(
      this, model::xmlNewDocNode(doc_.get(), nullptr, XmlText(ToUtf8(name)), nullptr));
  if (!namespaceHref.empty())
    node->AddNamespace(namespaceHref, namespacePrefix);
  return node;
}

std::unique_ptr<TVektXmlNode> TVektXmlDocument::CreateCDATA(const std::string &text) {
  const std::string utf8 = ToUtf8(text);
  return std::make_unique<TVektXmlNode>(
      this, model::xmlNewCDataBlock(doc_.get(), XmlText(utf8), static_cast<int>(utf8.size())));
}

std::string TVektXmlDocument::GetXml() const {
  std::optional<std::string> text = SaveXmlUtf8(doc_.get(), saveOptions_);
  if (!text)
    throw EVektXmlException(LastXmlError());
  return std::move(*text);
}

void TVektXmlDocument::LoadFromXml(const std::string &xmlUtf8) {
  XmlDocPtr parsed = ParseXmlUtf8(xmlUtf8);
  if (!parsed)
    throw EVektXmlException(LastXmlError());
  root_.reset(); // the previous tree, then the previous document: each freed once
  doc_ = std::move(parsed);
  xmlNode *root = model::xmlDocGetRootElement(doc_.get());
  if (!root)
    throw EVektXmlException(LastXmlError());
  root_ = std::make_unique<TVektXmlNode>(this, root);
}
} // namespace vekt::fiscal::model
