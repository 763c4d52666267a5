#pragma once

#include "fiscal/model/xml_handles.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// libxml2's types; only the .cpp needs them whole.
struct _xmlNode;

// The tree work of the libxml2 signer: parsing, finding nodes, canonical XML
// 1.0 of an element, the signature template and serialising. Texts going into
// and out of the tree are UTF-8 bytes; messages are Windows-1252.
namespace vekt::fiscal::services {
/// The part of \p name after the first ':' (all of it when there is none).
std::string LocalName(std::string_view name);

/// One parsed document, freed with the object. Parsing never substitutes
/// entities, never reads a DTD and never reaches a file or the network: the
/// external entity loader of the binding refuses them all.
class XmlSignDocument {
public:
  /// The document of \p xmlUtf8, or null when it is no well-formed XML
  /// (model::XmlErrorDetail then tells why).
  static std::unique_ptr<XmlSignDocument> Parse(std::string_view xmlUtf8);
  /// Works on \p doc in place; \p doc stays its owner's and outlives the object.
  static std::unique_ptr<XmlSignDocument> Borrow(_xmlDoc *doc);

  _xmlDoc *Doc() const { return doc_; }

  /// Whether this tree, built in memory, is what parsing its own text would
  /// give as far as canonical XML, signing and schema validation see. A tree
  /// fails when its text would read back otherwise or be refused: a line
  /// break in character data (which the signer deletes from a text),
  /// another control character, an entity reference, a comment or
  /// processing instruction, a prefixed name or a namespace declaration
  /// written as an attribute. For a tree that passes, every unprefixed
  /// element without a namespace takes the default namespace in scope, as a
  /// parser gives it; a tree that fails is left as it was.
  bool ReadsBackAsParsed();
  /// The reference identifier model::ObterURIAssinatura would find in the
  /// text of this tree (the value of the first "\p idAttr=" after
  /// "<" + \p docElement), when the root is \p docElement and the start tags
  /// of the root and of its first child settle it; nothing when they do not.
  std::optional<std::string> ReferenceId(std::string_view docElement,
                                         std::string_view idAttr) const;
  /// The root element, or null.
  _xmlNode *Root() const;

  /// \p start itself when its local name is \p name (and, with a non-empty
  /// \p ns, its namespace is \p ns), else the first such element of its
  /// subtree in document order; \p start for a blank name; null when none.
  static _xmlNode *FindNode(_xmlNode *start, std::string_view name, std::string_view ns = {});

  /// Canonical XML 1.0 (no comments) of the element \p name (after its
  /// prefix) found from the root, or of the whole document when the name is
  /// empty. \throws EVektDFeException "Erro: Falha ao localizar o nó Raiz",
  /// "Erro: Falha ao localizar o nó de Assinatura" or as CanonicalizeNode.
  std::string CanonicalizeElement(std::string_view name) const;
  /// Canonical XML 1.0 of \p node as the apex of a document subset, read in
  /// place: it keeps the namespaces and xml:* attributes it inherits from its
  /// ancestors. A null \p node stands for the whole document. The subtree of
  /// \p without is left out (an enveloped signature's own element). A subtree
  /// of the plain shape is written by CanonicalizePlainSubtree, any other by
  /// libxml2. \throws EVektDFeException "Erro ao aplicar transformação C14N".
  std::string CanonicalizeNode(_xmlNode *node, _xmlNode *without = nullptr) const;
  /// Canonical XML 1.0 of the whole document.
  std::string CanonicalizeDocument() const;

  /// The XML-DSig Signature element that belongs to \p infElement: searched
  /// among the children of its parent from the last one back to it, then
  /// after it; without the element, the root's last child or a sibling of
  /// the root. Null when none.
  _xmlNode *FindSignatureNode(std::string_view infElement) const;
  /// The elements whose attribute \p name (without namespace) is \p valueUtf8,
  /// in document order.
  std::vector<_xmlNode *> ElementsWithAttribute(std::string_view name,
                                                std::string_view valueUtf8) const;
  /// Unlinks and frees \p node.
  static void RemoveNode(_xmlNode *node);
  /// Appends the elements of \p templateUtf8 (a Signature element's text) as
  /// the last children of \p docElement found from the root (the root itself
  /// when empty) and answers the first one. \throws EVektDFeException
  /// "Nenhum elemento encontrado", or the parse message for a template that
  /// is no XML.
  _xmlNode *InsertSignature(std::string_view templateUtf8, std::string_view docElement);

  /// The content of \p node, UTF-8; empty for null.
  static std::string Content(_xmlNode *node);
  /// The value of \p node's attribute \p name (without namespace), UTF-8;
  /// empty for null or when absent.
  static std::string Attribute(_xmlNode *node, const char *name);
  /// Replaces the content of \p node with \p textUtf8 (escaped as needed).
  static void SetContent(_xmlNode *node, std::string_view textUtf8);
  /// \p node serialised alone, without indentation, UTF-8.
  std::string NodeXml(_xmlNode *node) const;
  /// The whole document, UTF-8, empty elements written with both tags; with
  /// \p declaration it starts with the declaration of version "1.0" and
  /// encoding "UTF-8". The line breaks the serialiser writes after the
  /// declaration and at the end are left out.
  std::string Xml(bool declaration) const;

private:
  XmlSignDocument(model::XmlDocPtr owned, _xmlDoc *doc) : owned_(std::move(owned)), doc_(doc) {}
  model::XmlDocPtr owned_; // null for a borrowed document
  _xmlDoc *doc_;
};

/// Canonical XML 1.0 of \p apex (an element) without the subtree of
/// \p without, as XmlSignDocument::CanonicalizeNode gives it, written
/// straight from the tree in one walk of the subtree. It renders elements
/// without prefix, attributes without namespace, character data and CDATA
/// under default namespace declarations (absolute names), in the subtree and
/// above it: the shape the writers and the signature template build. Nothing
/// for any other shape.
std::optional<std::string> CanonicalizePlainSubtree(const _xmlNode *apex, const _xmlNode *without);

/// Canonical XML 1.0 of the subset CanonicalizeNode names, by libxml2's
/// canonicaliser over \p doc, whatever its shape.
/// \throws EVektDFeException "Erro ao aplicar transformação C14N".
std::string CanonicalizeByLibXml2(_xmlDoc *doc, const _xmlNode *node, const _xmlNode *without);

/// Validates \p xmlUtf8 against the XSD file \p arqSchema. The schema may
/// include and import only files of its own folder. False with \p msgErro
/// for a document that is no XML, a schema that cannot be read or is no XSD,
/// and a document the schema refuses (then libxml2's last error alone,
/// starting with " --> " and its code).
bool ValidarComSchema(std::string_view xmlUtf8, const std::string &arqSchema,
                      std::string &msgErro);
/// The same for the document \p doc, parsed or built in memory.
bool ValidarComSchema(_xmlDoc *doc, const std::string &arqSchema, std::string &msgErro);
} // namespace vekt::fiscal::services
