#pragma once

// libxml2, opened at run time. The declarations come from the library's own
// headers; nothing links it. Callers write model::xmlParseDoc(...): unqualified
// the call is ambiguous with the header's function, and ::xmlParseDoc is not
// linked at all.
#include <libxml/c14n.h>
#include <libxml/globals.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlIO.h>
#include <libxml/xmlerror.h>
#include <libxml/xmlsave.h>
#include <libxml/xmlschemas.h>

#include <string>

namespace vekt::fiscal::model {
/// Loads "libxml2.so.2" (from the library folder when one is set), binds its
/// entry points by name and initialises it; does nothing once that succeeded.
/// A missing entry point is no failure: only its wrapper answers its fallback.
/// Installs the external entity loader that refuses every entity, so no parse
/// reads a file or the network, and error handlers that print nothing and
/// keep each thread's last error (LibXml2LastError). False when the library cannot be loaded; the
/// next call tries again. Safe to call from several threads.
bool LibXml2Inicializar();
/// Whether the library is loaded and initialised; never tries to load it.
bool LibXml2Inicializada();
/// Frees the compiled schemas of the cache, cleans libxml2 up and unloads
/// it. Only for a process that no longer holds any libxml2 object (no
/// document, node, buffer or schema); nothing calls it at exit.
void LibXml2Finalizar();

/// The last error libxml2 reported on this thread (or a caller recorded), as
/// libxml2 gives it: the message in UTF-8, usually ending in a line break.
struct XmlLastError {
  int code = 0;
  std::string message;
};
/// This thread's last error; null when there is none since xmlResetLastError.
const XmlLastError *LibXml2LastError();
/// Records an error found before libxml2 saw the text, as if libxml2 had.
void SetLibXml2LastError(int code, const std::string &messageUtf8);

/// Where a parse first went wrong, for a message to a person: the cause,
/// where later errors are often its consequences. As libxml2 gives it: the
/// line, the column (0 when unknown), its names in UTF-8 and its number.
struct XmlFirstError {
  int code = 0, line = 0, column = 0, int1 = 0;
  std::string str1, str2;
};
/// This thread's first error (not a warning) since xmlResetLastError; null
/// when there is none.
const XmlFirstError *LibXml2FirstError();

/// The folder the library file is taken from; empty (the default) leaves the
/// search to the dynamic loader. A missing trailing '/' is added. Used by the
/// next load.
void SetLibXml2Folder(const std::string &folder);
/// Full path of the loaded library as the dynamic loader reports it; empty
/// when not loaded.
std::string LibXml2Path();
/// When on, every entry point not found at the next load is recorded.
void SetLibXml2RecordMissing(bool record);
/// The entry points not found by the last load, each followed by CR LF.
std::string LibXml2MissingNames();

/// While alive, lets the external entity loader of this thread read local
/// files inside \p folder (the includes and imports of an XSD file in that
/// folder); every other entity stays refused. Scopes do not nest.
class ExternalEntityFolderScope {
public:
  explicit ExternalEntityFolderScope(const std::string &folder);
  ~ExternalEntityFolderScope();
  ExternalEntityFolderScope(const ExternalEntityFolderScope &) = delete;
  ExternalEntityFolderScope &operator=(const ExternalEntityFolderScope &) = delete;
};

// One wrapper per entry point the system calls. Each loads the library when
// needed and returns libxml2's result unchanged; without the library or the
// entry point it returns -1 (the int results noted), 0 / null (pointers) or
// does nothing.
void xmlCleanupParser();
void xmlCleanupThreads();
int xmlSubstituteEntitiesDefault(int val); // -1
xmlDocPtr xmlParseDoc(const xmlChar *cur);
xmlDocPtr xmlNewDoc(const xmlChar *version);
long xmlSaveDoc(xmlSaveCtxtPtr ctxt, xmlDocPtr doc); // -1
int xmlSaveClose(xmlSaveCtxtPtr ctxt);               // -1
xmlNodePtr xmlDocGetRootElement(const xmlDoc *doc);
xmlNodePtr xmlDocSetRootElement(xmlDocPtr doc, xmlNodePtr root);
xmlNodePtr xmlDocCopyNode(xmlNodePtr node, xmlDocPtr doc, int recursive);
xmlNodePtr xmlNewDocNode(xmlDocPtr doc, xmlNsPtr ns, const xmlChar *name, const xmlChar *content);
xmlNodePtr xmlNewCDataBlock(xmlDocPtr doc, const xmlChar *content, int len);
void xmlDocDumpMemory(xmlDocPtr cur, xmlChar **mem, int *size);
xmlNodePtr xmlAddChild(xmlNodePtr parent, xmlNodePtr cur);
xmlNodePtr xmlAddChildList(xmlNodePtr parent, xmlNodePtr cur);
int xmlC14NDocDumpMemory(xmlDocPtr doc, xmlNodeSetPtr nodes, int mode,
                         xmlChar **inclusiveNsPrefixes, int withComments,
                         xmlChar **docTxtPtr); // -1
xmlNodePtr xmlCopyNode(xmlNodePtr node, int recursive);
xmlChar *xmlNodeGetContent(const xmlNode *cur);
void xmlNodeSetContent(xmlNodePtr cur, const xmlChar *content);
void xmlNodeAddContent(xmlNodePtr cur, const xmlChar *content);
xmlNsPtr xmlNewNs(xmlNodePtr node, const xmlChar *href, const xmlChar *prefix);
xmlChar *xmlGetNoNsProp(const xmlNode *node, const xmlChar *name);
void xmlFreeNs(xmlNsPtr cur);
xmlAttrPtr xmlSetProp(xmlNodePtr node, const xmlChar *name, const xmlChar *value);
int xmlRemoveProp(xmlAttrPtr cur); // -1
void xmlUnlinkNode(xmlNodePtr cur);
xmlDocPtr xmlReadMemory(const char *buffer, int size, const char *url, const char *encoding,
                        int options);
void xmlFreeNode(xmlNodePtr cur);
void xmlFreeDoc(xmlDocPtr cur);
/// Calls the free routine held in libxml2's exported xmlFree variable.
void xmlFree(void *mem);
xmlErrorPtr xmlGetLastError();
/// Also forgets this thread's LibXml2LastError.
void xmlResetLastError();
int xmlC14NExecute(xmlDocPtr doc, xmlC14NIsVisibleCallback is_visible_callback, void *user_data,
                   int mode, xmlChar **inclusive_ns_prefixes, int with_comments,
                   xmlOutputBufferPtr buf); // -1
xmlOutputBufferPtr xmlOutputBufferCreateIO(xmlOutputWriteCallback iowrite,
                                           xmlOutputCloseCallback ioclose, void *ioctx,
                                           xmlCharEncodingHandlerPtr encoder);
int xmlOutputBufferClose(xmlOutputBufferPtr out); // -1
xmlSchemaParserCtxtPtr xmlSchemaNewParserCtxt(const char *url);
xmlSchemaPtr xmlSchemaParse(xmlSchemaParserCtxtPtr ctxt);
xmlSchemaValidCtxtPtr xmlSchemaNewValidCtxt(xmlSchemaPtr schema);
int xmlSchemaValidateDoc(xmlSchemaValidCtxtPtr ctxt, xmlDocPtr instance); // -1
void xmlSchemaFreeParserCtxt(xmlSchemaParserCtxtPtr ctxt);
void xmlSchemaFreeValidCtxt(xmlSchemaValidCtxtPtr ctxt);
void xmlSchemaFree(xmlSchemaPtr schema);
xmlBufferPtr xmlBufferCreate();
xmlSaveCtxtPtr xmlSaveToBuffer(xmlBufferPtr buffer, const char *encoding, int options);
xmlSaveCtxtPtr xmlSaveToIO(xmlOutputWriteCallback iowrite, xmlOutputCloseCallback ioclose,
                           void *ioctx, const char *encoding, int options);
int xmlNodeDump(xmlBufferPtr buf, xmlDocPtr doc, xmlNodePtr cur, int level, int format); // -1
void xmlBufferFree(xmlBufferPtr buf);

/// Store \p value into libxml2's global of the same name (for this thread,
/// as libxml2 keeps them).
void SetXmlLoadExtDtdDefaultValue(int value);
void SetXmlIndentTreeOutput(int value);
void SetXmlSaveNoEmptyTags(int value);
} // namespace vekt::fiscal::model
