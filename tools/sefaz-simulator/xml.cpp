/*
 * Parses XML with libxml2 and reads the resulting tree through small lookups that return node
 * pointers or copied strings. Node pointers refer into the document's tree, so they are usable
 * only while that document lives. Name searches compare local names and ignore the namespace,
 * which callers can check separately through NamespaceOf.
 */
#include "tools/sefaz-simulator/xml.h"

#include "tools/sefaz-simulator/text.h"

#include <libxml/parser.h>

namespace vekt::sefazsim {
namespace {
const char *Chars(const xmlChar *text) { return reinterpret_cast<const char *>(text); }
} // namespace

XmlDocPtr ParseXml(const std::string &text) {
  // XML_PARSE_NONET forbids network access while parsing, and the other two flags keep libxml2
  // from printing its diagnostics.
  return XmlDocPtr(xmlReadMemory(text.data(), static_cast<int>(text.size()), nullptr, nullptr,
                                 XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
}

std::string LocalName(const xmlNode *node) { return node && node->name ? Chars(node->name) : ""; }

std::string NamespaceOf(const xmlNode *node) {
  return node && node->ns && node->ns->href ? Chars(node->ns->href) : "";
}

xmlNode *FirstElement(xmlNode *node) {
  for (auto *child = node ? node->children : nullptr; child; child = child->next)
    if (child->type == XML_ELEMENT_NODE)
      return child;
  return nullptr;
}

xmlNode *Child(xmlNode *node, const std::string &name) {
  for (auto *child = node ? node->children : nullptr; child; child = child->next)
    if (child->type == XML_ELEMENT_NODE && LocalName(child) == name)
      return child;
  return nullptr;
}

std::string ChildText(xmlNode *node, const std::string &path) {
  // A missing step makes node null, and Child passes null on, so the path "a/b" without an "a"
  // ends as an empty string.
  for (const auto &step : Split(path, '/'))
    node = Child(node, step);
  return node ? Trim(TextOf(node)) : "";
}

std::vector<xmlNode *> Descendants(xmlNode *node, const std::string &name) {
  std::vector<xmlNode *> found;
  if (!node)
    return found;
  // The starting node itself can match, and the search continues below a match, so nested
  // namesakes are also returned, in document order.
  if (node->type == XML_ELEMENT_NODE && LocalName(node) == name)
    found.push_back(node);
  for (auto *child = node->children; child; child = child->next) {
    auto below = Descendants(child, name);
    found.insert(found.end(), below.begin(), below.end());
  }
  return found;
}

std::string TextOf(const xmlNode *node) {
  xmlChar *content = xmlNodeGetContent(node);
  std::string text = content ? Chars(content) : "";
  // libxml2 allocated this buffer for the caller, so it is released once the text is copied.
  xmlFree(content);
  return text;
}

std::string Attribute(const xmlNode *node, const std::string &name) {
  xmlChar *value = xmlGetProp(node, reinterpret_cast<const xmlChar *>(name.c_str()));
  // A missing attribute and an empty one both give an empty string.
  std::string text = value ? Chars(value) : "";
  xmlFree(value);
  return text;
}

std::string NodeText(xmlNode *node) {
  xmlBuffer *buffer = xmlBufferCreate();
  // Level 0 and format 0 add no indentation, so the whitespace stays as it is in the tree.
  xmlNodeDump(buffer, node->doc, node, 0, 0);
  std::string text(Chars(xmlBufferContent(buffer)), xmlBufferLength(buffer));
  xmlBufferFree(buffer);
  return text;
}

XmlDocPtr ExtractDocument(xmlNode *node) {
  // The subtree's own text, parsed alone: a document that relied on a
  // namespace declared by the envelope does not parse, as at the authority.
  return ParseXml(NodeText(node));
}
} // namespace vekt::sefazsim
