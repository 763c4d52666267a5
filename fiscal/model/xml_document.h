#pragma once

#include "fiscal/model/xml_handles.h"
#include "platform/runtime/exception.h"
#include "platform/runtime/object_list.h"

#include <memory>
#include <string>
#include <vector>

// libxml2's types; only the .cpp needs them whole.
struct _xmlDoc;
struct _xmlNode;
struct _xmlAttr;
struct _xmlNs;

namespace vekt::fiscal::model {
/// The error of the XML document layer; the message is the user's text.
class EVektXmlException : public runtime::Exception {
public:
  using runtime::Exception::Exception;
};

class TVektXmlDocument;
class TVektXmlNode;

/// libxml2's save flags; a document's save options are their sum.
enum XmlSaveOption : int {
  xsoFormat = 1,
  xsoNoDecl = 2,
  xsoNoEmpty = 4,
  xsoNoXhtml = 8,
  xsoXhtml = 16,
  xsoAsXml = 32,
  xsoAsHtml = 64,
  xsoWsNonSig = 128,
};

/// A list that owns its wrappers, in the order they were added. Destroying a
/// wrapper frees what it wraps, so the lists only grow; only the node that
/// holds them clears them, when it goes.
template <class T> class TVektXmlList {
public:
  int Count() const { return static_cast<int>(items_.size()); }
  /// \throws runtime::EListError for an index outside 0 .. Count-1.
  T &Items(int index) const {
    if (index < 0 || index >= Count())
      runtime::RaiseListIndexError(index);
    return *items_[index];
  }
  T &operator[](int index) const { return Items(index); }
  void Add(std::unique_ptr<T> item) { items_.push_back(std::move(item)); }

  class Iterator {
  public:
    explicit Iterator(typename std::vector<std::unique_ptr<T>>::const_iterator at) : at_(at) {}
    T &operator*() const { return **at_; }
    T *operator->() const { return at_->get(); }
    Iterator &operator++() {
      ++at_;
      return *this;
    }
    bool operator==(const Iterator &other) const = default;

  private:
    typename std::vector<std::unique_ptr<T>>::const_iterator at_;
  };
  Iterator begin() const { return Iterator(items_.begin()); }
  Iterator end() const { return Iterator(items_.end()); }

private:
  friend class TVektXmlNode;
  void Clear() { items_.clear(); }
  std::vector<std::unique_ptr<T>> items_;
};

/// Node wrappers found by a search; the wrappers stay owned by their parent.
using TVektXmlNodeArray = std::vector<TVektXmlNode *>;

/// One attribute of an element; destroying it removes the attribute.
class TVektXmlAttribute {
public:
  TVektXmlAttribute(TVektXmlNode *owner, _xmlAttr *attribute);
  ~TVektXmlAttribute();
  TVektXmlAttribute(const TVektXmlAttribute &) = delete;
  TVektXmlAttribute &operator=(const TVektXmlAttribute &) = delete;

  /// The name, with its namespace prefix when it has one.
  std::string Name() const;
  /// The value, in Windows-1252 (unchanged when libxml2 holds no valid UTF-8).
  std::string Content() const;
  TVektXmlNode *Owner() const { return owner_; }
  _xmlAttr *XmlAttribute() const { return attribute_; }

private:
  friend class TVektXmlNode;
  TVektXmlNode *owner_;
  _xmlAttr *attribute_; // null once its element frees it
};

/// One namespace declaration of an element; destroying it removes and frees it.
class TVektXmlNamespace {
public:
  TVektXmlNamespace(TVektXmlNode *owner, _xmlNs *ns);
  ~TVektXmlNamespace();
  TVektXmlNamespace(const TVektXmlNamespace &) = delete;
  TVektXmlNamespace &operator=(const TVektXmlNamespace &) = delete;

  std::string Href() const;
  /// Empty for the default namespace.
  std::string Prefix() const;

private:
  friend class TVektXmlNode;
  TVektXmlNode *owner_;
  _xmlNs *ns_; // null once its element frees it
};

class TVektXMLAttributeList : public TVektXmlList<TVektXmlAttribute> {
public:
  /// The attribute whose Name is \p name, or null.
  TVektXmlAttribute *Find(const std::string &name) const;
};

class TVektXMLNamespaceList : public TVektXmlList<TVektXmlNamespace> {};

class TVektXMLNodeList : public TVektXmlList<TVektXmlNode> {
public:
  /// The first child whose Name is \p name exactly (prefix included), or null.
  TVektXmlNode *FindByName(const std::string &name) const;
  TVektXmlNodeArray FindAllByName(const std::string &name) const;
  /// The first child whose LocalName is \p name, or null.
  TVektXmlNode *FindByLocalName(const std::string &name) const;
  TVektXmlNodeArray FindAllByLocalName(const std::string &name) const;
};

/// Wraps one libxml2 node and, for an element, its children, attributes and
/// namespace declarations. The wrapper owns its node: destroying it frees the
/// node and everything under it, each libxml2 node exactly once. A node made
/// by CreateElement belongs to its wrapper until AppendChild or SetRoot takes it.
class TVektXmlNode {
public:
  /// Wraps \p node, which must not be wrapped already, and takes it over.
  /// \throws EVektXmlException "XmlDocument não pode ser nulo." or "XmlNode
  /// não pode ser nulo." (what creating an element yields without libxml2).
  TVektXmlNode(TVektXmlDocument *document, _xmlNode *node);
  ~TVektXmlNode();
  TVektXmlNode(const TVektXmlNode &) = delete;
  TVektXmlNode &operator=(const TVektXmlNode &) = delete;

  TVektXmlDocument *Document() const { return document_; }
  _xmlNode *XmlNode() const { return node_; }
  /// The element name, with its namespace prefix when it has one.
  std::string Name() const;
  /// The part of Name after the first ':' (all of it when there is none).
  std::string LocalName() const;
  /// The URI of the element's namespace, whatever its prefix; empty when none.
  std::string NamespaceURI() const;
  /// The text content, in Windows-1252 (unchanged when not valid UTF-8).
  std::string Content() const;
  /// The node and its children serialised without indentation, in UTF-8.
  std::string OuterXml() const;

  /// Adds \p text (Windows-1252) as character data, escaped on output. A text
  /// that is exactly one CDATA section ("<![CDATA[" ... "]]>", no "]]>" inside)
  /// becomes a CDATA child holding what is between the markers.
  void SetContent(const std::string &text);
  /// Creates an element (see TVektXmlDocument::CreateElement) and appends it.
  TVektXmlNode *AddChild(const std::string &name, const std::string &namespaceHref = "",
                         const std::string &namespacePrefix = "");
  /// Links \p node as the last child and takes it over. Answers the child's
  /// wrapper: when libxml2 merges a text node into an adjacent one, the
  /// wrapper of that one. Null when \p node is null or libxml2 refuses it
  /// (the node is then freed).
  TVektXmlNode *AppendChild(std::unique_ptr<TVektXmlNode> node);
  /// Sets the attribute \p name to \p value (Windows-1252); setting it again
  /// replaces the value. \throws EVektXmlException "Erro ao adicionar atributo".
  void SetAttribute(const std::string &name, const std::string &value);
  /// Declares a namespace on this element; an empty (after trimming) \p prefix
  /// declares the default one. The element's own namespace does not change.
  /// \throws EVektXmlException "Erro Namespace não pode ser vazio ou nulo" for
  /// an empty \p href, "Erro ao adicionar namespace" when libxml2 refuses it
  /// (the prefix is declared already).
  void AddNamespace(const std::string &href, const std::string &prefix = "");

  const TVektXMLNodeList &Children() const { return children_; }
  const TVektXMLAttributeList &Attributes() const { return attributes_; }
  const TVektXMLNamespaceList &Namespaces() const { return namespaces_; }

private:
  friend class TVektXmlDocument;
  void SetDocument(TVektXmlDocument *document);
  /// Drops every wrapper under this element, each left without its libxml2
  /// node: freeing this element's node frees them all.
  void ForgetSubtree();

  TVektXmlDocument *document_;
  _xmlNode *node_;
  TVektXMLNamespaceList namespaces_;
  TVektXMLNodeList children_;
  TVektXMLAttributeList attributes_;
};

/// Owns one libxml2 document and the wrapper of its root element. Neither
/// copied nor moved: every node wrapper points to its document.
class TVektXmlDocument {
public:
  /// A version "1.0" document; with \p rootName, its root element, declaring
  /// \p namespaceHref when given. Without libxml2 the document is empty, and
  /// asking for a root raises "XmlNode não pode ser nulo.".
  explicit TVektXmlDocument(const std::string &rootName = "", const std::string &namespaceHref = "",
                            const std::string &namespacePrefix = "");
  ~TVektXmlDocument();
  TVektXmlDocument(const TVektXmlDocument &) = delete;
  TVektXmlDocument &operator=(const TVektXmlDocument &) = delete;

  /// The root element's wrapper, or null.
  TVektXmlNode *Root() const { return root_.get(); }
  /// Frees the previous root and makes \p node the root.
  void SetRoot(std::unique_ptr<TVektXmlNode> node);
  /// Frees the root; the document has none afterwards.
  void Clear();

  /// A new element not yet linked anywhere, with \p namespaceHref declared
  /// when given. \throws EVektXmlException as TVektXmlNode and AddNamespace.
  std::unique_ptr<TVektXmlNode> CreateElement(const std::string &name,
                                              const std::string &namespaceHref = "",
                                              const std::string &namespacePrefix = "");
  /// A new CDATA section holding \p text (Windows-1252), not yet linked.
  std::unique_ptr<TVektXmlNode> CreateCDATA(const std::string &text);

  /// The whole document, serialised as UTF-8 with the save options.
  /// \throws EVektXmlException with libxml2's message, or "Não foi possível
  /// carregar a biblioteca LibXml2." when the library is missing.
  std::string GetXml() const;
  /// Parses \p xmlUtf8 and replaces the document, freeing the previous one.
  /// On a parse failure the previous document stays; a document without a
  /// root stays loaded without one. Never reads external entities.
  /// \throws EVektXmlException as GetXml.
  void LoadFromXml(const std::string &xmlUtf8);

  /// The sum of XmlSaveOption flags; xsoFormat + xsoAsXml (33) by default.
  int SaveOptions() const { return saveOptions_; }
  void SetSaveOptions(int options) { saveOptions_ = options; }

  _xmlDoc *XmlDoc() const { return doc_.get(); }

private:
  // Declared in this order so the root (and its tree) goes before the document.
  XmlDocPtr doc_;
  std::unique_ptr<TVektXmlNode> root_;
  int saveOptions_ = xsoFormat | xsoAsXml;
};
} // namespace vekt::fiscal::model
