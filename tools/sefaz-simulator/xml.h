#pragma once
// libxml2, linked directly: the simulator's own parsing, independent of the
// program's XML layer, so one fault cannot hide on both sides.

#include <libxml/tree.h>

#include <memory>
#include <string>
#include <vector>

namespace vekt::sefazsim {
struct FreeXmlDoc {
  void operator()(xmlDoc *doc) const { xmlFreeDoc(doc); }
};
using XmlDocPtr = std::unique_ptr<xmlDoc, FreeXmlDoc>;

/// Parses \p text without network access and without printing; null when it
/// is not well formed.
XmlDocPtr ParseXml(const std::string &text);
/// The local name of \p node.
std::string LocalName(const xmlNode *node);
/// The namespace URI of \p node (empty when none).
std::string NamespaceOf(const xmlNode *node);
/// The first element child of \p node (null when none).
xmlNode *FirstElement(xmlNode *node);
/// The first element child of \p node with local name \p name.
xmlNode *Child(xmlNode *node, const std::string &name);
/// The trimmed text of the child of \p node at the "/"-separated local-name
/// \p path ("ide/tpAmb"); empty when absent.
std::string ChildText(xmlNode *node, const std::string &path);
/// Every element under \p node (itself included) with local name \p name.
std::vector<xmlNode *> Descendants(xmlNode *node, const std::string &name);
/// The text content of \p node.
std::string TextOf(const xmlNode *node);
/// The attribute \p name of \p node (empty when absent).
std::string Attribute(const xmlNode *node, const std::string &name);
/// \p node and its subtree serialised as they are (no declaration, none of
/// the namespaces its ancestors declare).
std::string NodeText(xmlNode *node);
/// \p node and its subtree as a document of its own, with none of the
/// namespaces its ancestors declare; null when it is no document alone.
XmlDocPtr ExtractDocument(xmlNode *node);
} // namespace vekt::sefazsim
