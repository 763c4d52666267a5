/*
 * Loads libxml2 at run time with dlopen and offers wrappers that keep libxml2's names and
 * signatures. A wrapper asks Entry for its slot; Entry goes through LibXml2Inicializar, which
 * fills one process-wide table under a lock and publishes it with an atomic flag. When the library
 * or a symbol is absent the wrapper returns null or -1, or does nothing, so callers meet an
 * ordinary failure. Error records and the folder open to schema includes are kept per thread.
 * LibXml2Finalizar undoes the load, so objects obtained from libxml2 have to be freed before it
 * runs.
 */
#include "fiscal/model/libxml2.h"

#include "fiscal/model/schema_cache.h"

#include <libxml/xmlIO.h>

#include <atomic>
#include <climits>
#include <cstdlib>
#include <dlfcn.h>
#include <link.h>
#include <mutex>
#include <type_traits>

namespace vekt::fiscal::model {
// Every entry point, in binding order: libxml2's initialisers, the calls the
// system makes (some bound without a wrapper), the accessors of its per-thread
// globals, and the two entity-loader calls that keep documents from reading
// files. xmlFree is the exported variable that holds the free routine.
#define VEKT_LIBXML2_ENTRIES(X)                                                                    \
  X(xmlInitCharEncodingHandlers)                                                                   \
  X(xmlInitGlobals)                                                                                \
  X(xmlInitThreads)                                                                                \
  X(xmlInitParser)                                                                                 \
  X(xmlCleanupParser)                                                                              \
  X(xmlCleanupThreads)                                                                             \
  X(xmlParseDoc)                                                                                   \
  X(xmlParseFile)                                                                                  \
  X(xmlNewDoc)                                                                                     \
  X(xmlSaveDoc)                                                                                    \
  X(xmlSaveClose)                                                                                  \
  X(xmlSaveToFilename)                                                                             \
  X(xmlDocGetRootElement)                                                                          \
  X(xmlDocSetRootElement)                                                                          \
  X(xmlDocCopyNode)                                                                                \
  X(xmlNewDocNode)                                                                                 \
  X(xmlNewCDataBlock)                                                                              \
  X(xmlDocDumpMemory)                                                                              \
  X(xmlAddChild)                                                                                   \
  X(xmlAddChildList)                                                                               \
  X(xmlC14NDocDumpMemory)                                                                          \
  X(xmlCopyNode)                                                                                   \
  X(xmlNodeGetContent)                                                                             \
  X(xmlNodeSetContent)                                                                             \
  X(xmlNodeAddContent)                                                                             \
  X(xmlNodeSetName)                                                                                \
  X(xmlNewNs)                                                                                      \
  X(xmlSetNs)                                                                                      \
  X(xmlGetNoNsProp)                                                                                \
  X(xmlFreeNs)                                                                                     \
  X(xmlSetProp)                                                                                    \
  X(xmlRemoveProp)                                                                                 \
  X(xmlUnsetNsProp)                                                                                \
  X(xmlUnlinkNode)                                                                                 \
  X(xmlReadMemory)                                                                                 \
  X(xmlFreeNode)                                                                                   \
  X(xmlFreeDoc)                                                                                    \
  X(xmlSchemaNewParserCtxt)                                                                        \
  X(xmlSchemaParse)                                                                                \
  X(xmlSchemaNewValidCtxt)                                                                         \
  X(xmlSchemaValidateDoc)                                                                          \
  X(xmlSchemaFreeParserCtxt)                                                                       \
  X(xmlSchemaFreeValidCtxt)                                                                        \
  X(xmlSchemaFree)                                                                                 \
  X(xmlBufferCreate)                                                                               \
  X(xmlSaveToBuffer)                                                                               \
  X(xmlSaveToIO)                                                                                   \
  X(xmlNodeDump)                                                                                   \
  X(xmlBufferFree)                                                                                 \
  X(xmlGetLastError)                                                                               \
  X(xmlResetLastError)                                                                             \
  X(xmlSetGenericErrorFunc)                                                                        \
  X(xmlSetStructuredErrorFunc)                                                                     \
  X(xmlThrDefSetGenericErrorFunc)                                                                  \
  X(xmlThrDefSetStructuredErrorFunc)                                                               \
  X(xmlC14NExecute)                                                                                \
  X(xmlOutputBufferCreateIO)                                                                       \
  X(xmlOutputBufferClose)                                                                          \
  X(xmlSubstituteEntitiesDefault)                                                                  \
  X(xmlFree)                                                                                       \
  X(__xmlLoadExtDtdDefaultValue)                                                                   \
  X(__xmlIndentTreeOutput)                                                                         \
  X(__xmlSaveNoEmptyTags)                                                                          \
  X(xmlSetExternalEntityLoader)                                                                    \
  X(xmlNoNetExternalEntityLoader)

namespace {
// Slots typed from the -dev headers: if libxml2 changes a signature, this
// stops compiling instead of crashing at run time.
struct Binding {
  // Held while loading, unloading and touching the text fields; the slots are read without it once
  // initialised is true.
  std::mutex lock;
  // Publishes the table: set after the slots are filled and cleared before they are emptied.
  std::atomic<bool> initialised{false};
  void *library = nullptr;
  // Where the next load looks; empty leaves the search to the dynamic linker.
  std::string folder;
  std::string path;
  bool recordMissing = false;
  std::string missing;
#define VEKT_SLOT(name) decltype(&::name) name = nullptr;
  // One null pointer per entry, named after its symbol, so adding a name to the list adds its
  // slot, its binding and its clearing together.
  VEKT_LIBXML2_ENTRIES(VEKT_SLOT)
#undef VEKT_SLOT
};
} // namespace

// A function-local static is built on first use under the language's own guard, so wrappers work
// whatever the start-up order. Binding has no destructor that closes the handle: the library stays
// loaded until LibXml2Finalizar.
static Binding &State() {
  static Binding binding;
  return binding;
}

// The folder an XSD being parsed on this thread may read its includes from
// (resolved, ending in '/'); empty refuses every external entity.
static std::string &AllowedEntityFolder() {
  // Per thread because the entity loader is one for the whole process: a schema parse on one
  // thread must not open its folder to a document parsed on another.
  thread_local std::string folder;
  return folder;
}

// The value 0 to 15 of a hexadecimal digit in either case, -1 for any other character; Unescaped
// relies on the negative result to leave text alone.
static int HexValue(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

// \p uri with its %XX escapes decoded; a '%' that starts no escape stays.
static std::string Unescaped(std::string_view uri) {
  std::string out;
  for (size_t i = 0; i < uri.size(); ++i) {
    // Both digits must lie inside the text, so a '%' in one of the last two places is copied as it
    // is. For "%2G" high is 2 but low is -1, and the '%' stays too.
    const int high = i + 2 < uri.size() && uri[i] == '%' ? HexValue(uri[i + 1]) : -1;
    const int low = high >= 0 ? HexValue(uri[i + 2]) : -1;
    if (low >= 0) {
      // "%20" gives 2 * 16 + 0 = 32, a blank; the two digits are skipped here and the '%' by the
      // loop's own step.
      out += static_cast<char>(high * 16 + low);
      i += 2;
    } else {
      out += uri[i];
    }
  }
  return out;
}

// A document names external entities to read files or reach the network
// (a reply can declare <!ENTITY x SYSTEM "file:///etc/passwd">): refuse them
// all, except the files of the schema folder an XSD is being parsed from.
static xmlParserInputPtr LoadExternalEntity(const char *url, const char *id,
                                            xmlParserCtxtPtr ctxt) {
  // The path strings may throw when memory runs out, and the caller is C code that cannot unwind
  // an exception.
  try {
    const std::string &folder = AllowedEntityFolder();
    // Read straight from the table: this callback only runs inside a libxml2 call, when the slots
    // are already bound.
    auto load = State().xmlNoNetExternalEntityLoader;
    if (folder.empty() || !url || !load)
      return nullptr;
    std::string path = url;
    if (path.rfind("file://", 0) == 0)
      path.erase(0, 7);
    // libxml2 builds the address of an include as a URI: a folder named
    // "Meus Schemas" comes as "Meus%20Schemas".
    char resolved[PATH_MAX];
    // Tried as written first, so a folder whose real name contains "%20" is found, and decoded
    // only if that fails. A file that does not exist fails both ways and is refused. Symbolic
    // links are resolved here as well, so the comparison below sees the real location.
    if (!::realpath(path.c_str(), resolved) && !::realpath(Unescaped(path).c_str(), resolved))
      return nullptr;
    // realpath has removed every "..": what is left is inside the folder or not.
    if (std::string_view(resolved).substr(0, folder.size()) != folder)
      return nullptr;
    // The resolved path is passed on, not the address received, so the loader is given the same
    // path that was compared with the folder.
    return load(resolved, id, ctxt);
  } catch (...) { // nothing may cross libxml2's C frames
    return nullptr;
  }
}

// Opens one folder to this thread's schema includes for the life of the object. If realpath cannot
// resolve it, the setting is left alone, and with no other scope open that means every external
// entity stays refused.
ExternalEntityFolderScope::ExternalEntityFolderScope(const std::string &folder) {
  char resolved[PATH_MAX];
  // The folder is resolved like the files compared with it, or a symbolic link would make them
  // differ. The final '/' ends the prefix at a folder boundary: "/x/schemas/" matches
  // "/x/schemas/a.xsd" but not "/x/schemas2/a.xsd".
  if (::realpath(folder.c_str(), resolved))
    AllowedEntityFolder() = std::string(resolved) + '/';
}

// Clears the setting rather than restoring an earlier one, so a thread should hold one scope at a
// time; an inner scope ending would close the outer one's folder.
ExternalEntityFolderScope::~ExternalEntityFolderScope() {
  AllowedEntityFolder().clear();
}

// The latest error of this thread, written by the structured handler or by SetLibXml2LastError and
// emptied by xmlResetLastError.
static XmlLastError &ThreadLastError() {
  thread_local XmlLastError error;
  return error;
}

// Null while there is neither a code nor a message; a message alone counts as an error. The
// pointer leads to this thread's record, so its content changes with the next error and it must
// not be kept for another thread.
const XmlLastError *LibXml2LastError() {
  const XmlLastError &error = ThreadLastError();
  return error.code != 0 || !error.message.empty() ? &error : nullptr;
}

// Lets callers record a failure of their own where LibXml2LastError will find it. The first-error
// record is not touched.
void SetLibXml2LastError(int code, const std::string &message) {
  ThreadLastError() = {code, message};
}

// Stays as set until xmlResetLastError, so a caller that wants the first error of a particular
// parse must reset before it.
static XmlFirstError &ThreadFirstError() {
  thread_local XmlFirstError error;
  return error;
}

// Only the code decides here, because the handler takes code 0 to mean that nothing is stored yet.
const XmlFirstError *LibXml2FirstError() {
  const XmlFirstError &error = ThreadFirstError();
  return error.code != 0 ? &error : nullptr;
}

// libxml2 writes every error to standard error unless told otherwise: a
// document of a million bad characters would print hundreds of megabytes.
// The structured handler, which every recorded error reaches, keeps the last
// one for the callers' messages instead, and the first one of a parse, where
// it went wrong, for a person's.
static void IgnoreGenericError(void *, const char *, ...) {}
// Runs for errors and warnings alike: the last-error record takes both, the first-error record
// only what is at XML_ERR_ERROR or above. A warning before the real error therefore does not
// occupy the first place.
static void IgnoreStructuredError(void *, xmlErrorPtr error) {
  try {
    if (!error)
      return;
    // libxml2 may leave the message null, and a std::string cannot be built from a null pointer.
    SetLibXml2LastError(error->code, error->message ? error->message : "");
    XmlFirstError &first = ThreadFirstError();
    // The values are given by position and must follow the member order of XmlFirstError; int2,
    // where the parser reports the column, comes before int1.
    if (first.code == 0 && error->level >= XML_ERR_ERROR)
      first = {error->code,          error->line,
               error->int2,          error->int1,
               error->str1 ? error->str1 : "", error->str2 ? error->str2 : ""};
  } catch (...) { // nothing may cross libxml2's C frames
  }
}

// Whether this thread's handlers were replaced by the library now loaded:
// libxml2 keeps them per thread, and a thread that used the library before
// it was loaded got the defaults of that time.
static std::atomic<unsigned> loadCount{0};
// Starts at 0 like loadCount, but the comparison is only made after a load has raised the count to
// 1 or more, so a new thread always differs and installs its handlers.
static thread_local unsigned silencedLoad = 0;

// Installs the two handlers on the calling thread once per load. After an unload and a new load
// the count has moved on, so each thread installs them again at its next call; otherwise this
// costs one comparison.
static void SilenceThisThread(Binding &s) {
  const unsigned load = loadCount.load(std::memory_order_acquire);
  if (silencedLoad == load)
    return;
  if (s.xmlSetGenericErrorFunc)
    s.xmlSetGenericErrorFunc(nullptr, IgnoreGenericError);
  if (s.xmlSetStructuredErrorFunc)
    s.xmlSetStructuredErrorFunc(nullptr, IgnoreStructuredError);
  // Noted even if a setter is missing, since another try against the same load would find the same
  // empty slot.
  silencedLoad = load;
}

// Called with the lock held.
static void Unload(Binding &s) {
  // Lowered before the slots are emptied, so a thread arriving now goes to the lock instead of
  // reading a half-cleared table.
  s.initialised.store(false, std::memory_order_release);
// The slots point into the library's code and must not outlive the dlclose below.
#define VEKT_CLEAR(name) s.name = nullptr;
  VEKT_LIBXML2_ENTRIES(VEKT_CLEAR)
#undef VEKT_CLEAR
  if (s.library)
    ::dlclose(s.library);
  // The folder, the recordMissing choice and the list of missing names are kept: the first two
  // serve the next load, and the list can still be read after this one ends.
  s.library = nullptr;
  s.path.clear();
}

// Makes the library ready for the calling thread: true when it is loaded, even if some symbols
// were not found, and false only when dlopen fails. Every wrapper comes through here, so the usual
// case takes no lock.
bool LibXml2Inicializar() {
  Binding &s = State();
  // The acquire pairs with the release store at the end of the load: a thread that sees true also
  // sees every slot.
  if (s.initialised.load(std::memory_order_acquire)) {
    SilenceThisThread(s);
    return true;
  }
  std::lock_guard guard(s.lock);
  // Another thread may have finished the load while this one waited for the lock. The mutex
  // already orders the memory, so a relaxed read is enough.
  if (s.initialised.load(std::memory_order_relaxed)) {
    SilenceThisThread(s);
    return true;
  }
  // "/opt/xml" gives "/opt/xml/libxml2.so.2". With no folder the bare name has no '/', which makes
  // dlopen search the system's library paths.
  std::string file = s.folder;
  if (!file.empty() && file.back() != '/')
    file += '/';
  file += "libxml2.so.2";
  // RTLD_NOW resolves the library's own references here, so a broken one fails at this point and
  // not in a later call. RTLD_LOCAL keeps its symbols from serving other libraries loaded
  // afterwards.
  s.library = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!s.library) {
    Unload(s);
    return false; // the next call tries again
  }
  // Asks the linker which file it really opened, as a bare name does not tell; if the query fails
  // the path stays empty and the load goes on.
  link_map *map = nullptr;
  if (::dlinfo(s.library, RTLD_DI_LINKMAP, &map) == 0 && map && map->l_name)
    s.path = map->l_name;

  // Emptied only after a successful open, so a failed attempt leaves the previous list readable.
  s.missing.clear();
// Each name written once, so the slot and the symbol cannot disagree; a
// missing entry point stays null.
#define VEKT_BIND(name)                                                                            \
  s.name = reinterpret_cast<decltype(s.name)>(::dlsym(s.library, #name));                          \
  if (!s.name && s.recordMissing)                                                                  \
    s.missing += #name "\r\n";
  // A missing symbol does not stop the load; its wrapper alone fails, and its name is listed,
  // ended by CR LF, if recordMissing was set beforehand.
  VEKT_LIBXML2_ENTRIES(VEKT_BIND)
#undef VEKT_BIND

  if (s.xmlInitCharEncodingHandlers)
    s.xmlInitCharEncodingHandlers();
  if (s.xmlInitGlobals)
    s.xmlInitGlobals();
  if (s.xmlInitThreads)
    s.xmlInitThreads();
  if (s.xmlInitParser)
    s.xmlInitParser();
  // The loader is process-wide in libxml2, so from here on external entities of every parse pass
  // through LoadExternalEntity.
  if (s.xmlSetExternalEntityLoader)
    s.xmlSetExternalEntityLoader(LoadExternalEntity);
  // The defaults of threads that first use the library from now on.
  if (s.xmlThrDefSetGenericErrorFunc)
    s.xmlThrDefSetGenericErrorFunc(nullptr, IgnoreGenericError);
  if (s.xmlThrDefSetStructuredErrorFunc)
    s.xmlThrDefSetStructuredErrorFunc(nullptr, IgnoreStructuredError);
  // Raised before the flag, so a thread that sees the library as ready also sees the new count and
  // replaces its old handlers.
  loadCount.fetch_add(1, std::memory_order_acq_rel);
  s.initialised.store(true, std::memory_order_release); // last: the table is whole
  // The thread defaults set above do not reach a thread that already has its libxml2 globals,
  // which may include this one.
  SilenceThisThread(s);
  return true;
}

// Only looks at the flag: it neither loads the library nor installs this thread's handlers.
bool LibXml2Inicializada() {
  return State().initialised.load(std::memory_order_acquire);
}

// Cleans up and unloads; does nothing when the library is not loaded. No other thread may be
// inside a libxml2 call, because wrappers use their slots without the lock. A wrapper called
// afterwards loads the library again.
void LibXml2Finalizar() {
  Binding &s = State();
  if (!s.initialised.load(std::memory_order_acquire))
    return;
  // Done before taking the lock, which is not recursive.
  ClearSchemaCache(); // while the library that compiled them can free them
  std::lock_guard guard(s.lock);
  // A second caller may have unloaded the library while this one cleared the cache or waited.
  if (!s.initialised.load(std::memory_order_relaxed))
    return;
  // Called through the slots directly, as the lock is held and the wrappers belong to callers
  // outside it.
  if (s.xmlCleanupParser)
    s.xmlCleanupParser();
  if (s.xmlCleanupThreads)
    s.xmlCleanupThreads();
  Unload(s);
}

// Takes effect at the next load; a library already loaded stays until LibXml2Finalizar.
void SetLibXml2Folder(const std::string &folder) {
  Binding &s = State();
  std::lock_guard guard(s.lock);
  s.folder = folder;
}

// Empty while nothing is loaded; asking does not start a load. A copy is returned, so it stays
// usable after the lock is released.
std::string LibXml2Path() {
  Binding &s = State();
  std::lock_guard guard(s.lock);
  return s.path;
}

// Has to be set before the load it is meant to observe, since the names are collected while the
// symbols are bound.
void SetLibXml2RecordMissing(bool record) {
  Binding &s = State();
  std::lock_guard guard(s.lock);
  s.recordMissing = record;
}

std::string LibXml2MissingNames() {
  Binding &s = State();
  std::lock_guard guard(s.lock);
  return s.missing;
}

// The bound entry point, or null when the library or the entry is missing.
template <typename Fn> static Fn Entry(Fn Binding::*slot) {
  // The load check comes first, so the slot is read only after the table is published. A true
  // result still leaves the slot null for a symbol that was not found, which is why each wrapper
  // tests the pointer.
  return LibXml2Inicializar() ? State().*slot : nullptr;
}

// Our wrappers keep libxml2's exact signatures.
#define VEKT_SAME_SIGNATURE(name)                                                                  \
  static_assert(std::is_same_v<decltype(&model::name), decltype(&::name)>, #name);
// A header whose declaration differs from a wrapper stops the build here. xmlFree is left out
// because libxml2 declares it as a variable, so the types cannot match; entries bound without a
// wrapper have nothing to compare.
VEKT_SAME_SIGNATURE(xmlCleanupParser)
VEKT_SAME_SIGNATURE(xmlCleanupThreads)
VEKT_SAME_SIGNATURE(xmlSubstituteEntitiesDefault)
VEKT_SAME_SIGNATURE(xmlParseDoc)
VEKT_SAME_SIGNATURE(xmlNewDoc)
VEKT_SAME_SIGNATURE(xmlSaveDoc)
VEKT_SAME_SIGNATURE(xmlSaveClose)
VEKT_SAME_SIGNATURE(xmlDocGetRootElement)
VEKT_SAME_SIGNATURE(xmlDocSetRootElement)
VEKT_SAME_SIGNATURE(xmlDocCopyNode)
VEKT_SAME_SIGNATURE(xmlNewDocNode)
VEKT_SAME_SIGNATURE(xmlNewCDataBlock)
VEKT_SAME_SIGNATURE(xmlDocDumpMemory)
VEKT_SAME_SIGNATURE(xmlAddChild)
VEKT_SAME_SIGNATURE(xmlAddChildList)
VEKT_SAME_SIGNATURE(xmlC14NDocDumpMemory)
VEKT_SAME_SIGNATURE(xmlCopyNode)
VEKT_SAME_SIGNATURE(xmlNodeGetContent)
VEKT_SAME_SIGNATURE(xmlNodeSetContent)
VEKT_SAME_SIGNATURE(xmlNodeAddContent)
VEKT_SAME_SIGNATURE(xmlNewNs)
VEKT_SAME_SIGNATURE(xmlGetNoNsProp)
VEKT_SAME_SIGNATURE(xmlFreeNs)
VEKT_SAME_SIGNATURE(xmlSetProp)
VEKT_SAME_SIGNATURE(xmlRemoveProp)
VEKT_SAME_SIGNATURE(xmlUnlinkNode)
VEKT_SAME_SIGNATURE(xmlReadMemory)
VEKT_SAME_SIGNATURE(xmlFreeNode)
VEKT_SAME_SIGNATURE(xmlFreeDoc)
VEKT_SAME_SIGNATURE(xmlGetLastError)
VEKT_SAME_SIGNATURE(xmlResetLastError)
VEKT_SAME_SIGNATURE(xmlC14NExecute)
VEKT_SAME_SIGNATURE(xmlOutputBufferCreateIO)
VEKT_SAME_SIGNATURE(xmlOutputBufferClose)
VEKT_SAME_SIGNATURE(xmlSchemaNewParserCtxt)
VEKT_SAME_SIGNATURE(xmlSchemaParse)
VEKT_SAME_SIGNATURE(xmlSchemaNewValidCtxt)
VEKT_SAME_SIGNATURE(xmlSchemaValidateDoc)
VEKT_SAME_SIGNATURE(xmlSchemaFreeParserCtxt)
VEKT_SAME_SIGNATURE(xmlSchemaFreeValidCtxt)
VEKT_SAME_SIGNATURE(xmlSchemaFree)
VEKT_SAME_SIGNATURE(xmlBufferCreate)
VEKT_SAME_SIGNATURE(xmlSaveToBuffer)
VEKT_SAME_SIGNATURE(xmlSaveToIO)
VEKT_SAME_SIGNATURE(xmlNodeDump)
VEKT_SAME_SIGNATURE(xmlBufferFree)
#undef VEKT_SAME_SIGNATURE

void xmlCleanupParser() {
  if (auto f = Entry(&Binding::xmlCleanupParser))
    f();
}

void xmlCleanupThreads() {
  if (auto f = Entry(&Binding::xmlCleanupThreads))
    f();
}

int xmlSubstituteEntitiesDefault(int val) {
  auto f = Entry(&Binding::xmlSubstituteEntitiesDefault);
  return f ? f(val) : -1;
}

// Null means either a failed parse or no library; the error record tells of the former only. The
// document is the caller's, to be released with xmlFreeDoc.
xmlDocPtr xmlParseDoc(const xmlChar *cur) {
  auto f = Entry(&Binding::xmlParseDoc);
  return f ? f(cur) : nullptr;
}

xmlDocPtr xmlNewDoc(const xmlChar *version) {
  auto f = Entry(&Binding::xmlNewDoc);
  return f ? f(version) : nullptr;
}

long xmlSaveDoc(xmlSaveCtxtPtr ctxt, xmlDocPtr doc) {
  auto f = Entry(&Binding::xmlSaveDoc);
  return f ? f(ctxt, doc) : -1;
}

// Closing is what flushes the remaining output, so a buffer or callback target is complete only
// after this call.
int xmlSaveClose(xmlSaveCtxtPtr ctxt) {
  auto f = Entry(&Binding::xmlSaveClose);
  return f ? f(ctxt) : -1;
}

xmlNodePtr xmlDocGetRootElement(const xmlDoc *doc) {
  auto f = Entry(&Binding::xmlDocGetRootElement);
  return f ? f(doc) : nullptr;
}

// Returns the root that was replaced, which is now the caller's to free, so null is also the
// normal answer for a document that had none.
xmlNodePtr xmlDocSetRootElement(xmlDocPtr doc, xmlNodePtr root) {
  auto f = Entry(&Binding::xmlDocSetRootElement);
  return f ? f(doc, root) : nullptr;
}

xmlNodePtr xmlDocCopyNode(xmlNodePtr node, xmlDocPtr doc, int recursive) {
  auto f = Entry(&Binding::xmlDocCopyNode);
  return f ? f(node, doc, recursive) : nullptr;
}

xmlNodePtr xmlNewDocNode(xmlDocPtr doc, xmlNsPtr ns, const xmlChar *name, const xmlChar *content) {
  auto f = Entry(&Binding::xmlNewDocNode);
  return f ? f(doc, ns, name, content) : nullptr;
}

xmlNodePtr xmlNewCDataBlock(xmlDocPtr doc, const xmlChar *content, int len) {
  auto f = Entry(&Binding::xmlNewCDataBlock);
  return f ? f(doc, content, len) : nullptr;
}

// Without the library both outputs are left as they were: set the pointer to null beforehand to
// notice it. The text received is released with xmlFree.
void xmlDocDumpMemory(xmlDocPtr cur, xmlChar **mem, int *size) {
  if (auto f = Entry(&Binding::xmlDocDumpMemory))
    f(cur, mem, size);
}

// libxml2 may merge an added text node into its neighbour and free it, so continue with the
// returned node, not with cur.
xmlNodePtr xmlAddChild(xmlNodePtr parent, xmlNodePtr cur) {
  auto f = Entry(&Binding::xmlAddChild);
  return f ? f(parent, cur) : nullptr;
}

xmlNodePtr xmlAddChildList(xmlNodePtr parent, xmlNodePtr cur) {
  auto f = Entry(&Binding::xmlAddChildList);
  return f ? f(parent, cur) : nullptr;
}

// A negative result is a failure, and when the library is missing docTxtPtr is not written.
int xmlC14NDocDumpMemory(xmlDocPtr doc, xmlNodeSetPtr nodes, int mode,
                         xmlChar **inclusiveNsPrefixes, int withComments, xmlChar **docTxtPtr) {
  auto f = Entry(&Binding::xmlC14NDocDumpMemory);
  return f ? f(doc, nodes, mode, inclusiveNsPrefixes, withComments, docTxtPtr) : -1;
}

xmlNodePtr xmlCopyNode(xmlNodePtr node, int recursive) {
  auto f = Entry(&Binding::xmlCopyNode);
  return f ? f(node, recursive) : nullptr;
}

// The text is a copy, to be released with this namespace's xmlFree; null has to be expected.
xmlChar *xmlNodeGetContent(const xmlNode *cur) {
  auto f = Entry(&Binding::xmlNodeGetContent);
  return f ? f(cur) : nullptr;
}

// The content is read as XML text, so '&' and '<' must come escaped, unlike in xmlNodeAddContent.
void xmlNodeSetContent(xmlNodePtr cur, const xmlChar *content) {
  if (auto f = Entry(&Binding::xmlNodeSetContent))
    f(cur, content);
}

void xmlNodeAddContent(xmlNodePtr cur, const xmlChar *content) {
  if (auto f = Entry(&Binding::xmlNodeAddContent))
    f(cur, content);
}

xmlNsPtr xmlNewNs(xmlNodePtr node, const xmlChar *href, const xmlChar *prefix) {
  auto f = Entry(&Binding::xmlNewNs);
  return f ? f(node, href, prefix) : nullptr;
}

// Null covers an absent attribute as well as a missing library; any other result is released with
// xmlFree.
xmlChar *xmlGetNoNsProp(const xmlNode *node, const xmlChar *name) {
  auto f = Entry(&Binding::xmlGetNoNsProp);
  return f ? f(node, name) : nullptr;
}

void xmlFreeNs(xmlNsPtr cur) {
  if (auto f = Entry(&Binding::xmlFreeNs))
    f(cur);
}

xmlAttrPtr xmlSetProp(xmlNodePtr node, const xmlChar *name, const xmlChar *value) {
  auto f = Entry(&Binding::xmlSetProp);
  return f ? f(node, name, value) : nullptr;
}

// Unlinks the attribute and frees it, so cur must not be used after a successful call.
int xmlRemoveProp(xmlAttrPtr cur) {
  auto f = Entry(&Binding::xmlRemoveProp);
  return f ? f(cur) : -1;
}

// The node leaves its tree but is not freed; it then needs a new parent or xmlFreeNode.
void xmlUnlinkNode(xmlNodePtr cur) {
  if (auto f = Entry(&Binding::xmlUnlinkNode))
    f(cur);
}

xmlDocPtr xmlReadMemory(const char *buffer, int size, const char *url, const char *encoding,
                        int options) {
  auto f = Entry(&Binding::xmlReadMemory);
  return f ? f(buffer, size, url, encoding, options) : nullptr;
}

void xmlFreeNode(xmlNodePtr cur) {
  if (auto f = Entry(&Binding::xmlFreeNode))
    f(cur);
}

void xmlFreeDoc(xmlDocPtr cur) {
  if (auto f = Entry(&Binding::xmlFreeDoc))
    f(cur);
}

// Frees memory with the library's own routine, which need not be the C runtime's free.
void xmlFree(void *mem) {
  // The symbol is a variable: the routine is what it holds.
  xmlFreeFunc *holder = Entry(&Binding::xmlFree);
  if (holder && *holder)
    (*holder)(mem);
}

xmlErrorPtr xmlGetLastError() {
  auto f = Entry(&Binding::xmlGetLastError);
  return f ? f() : nullptr;
}

// Empties both of this thread's records first, so they are fresh even when the library cannot be
// loaded.
void xmlResetLastError() {
  ThreadLastError() = {};
  ThreadFirstError() = {};
  if (auto f = Entry(&Binding::xmlResetLastError))
    f();
}

int xmlC14NExecute(xmlDocPtr doc, xmlC14NIsVisibleCallback is_visible_callback, void *user_data,
                   int mode, xmlChar **inclusive_ns_prefixes, int with_comments,
                   xmlOutputBufferPtr buf) {
  auto f = Entry(&Binding::xmlC14NExecute);
  return f ? f(doc, is_visible_callback, user_data, mode, inclusive_ns_prefixes, with_comments, buf)
           : -1;
}

xmlOutputBufferPtr xmlOutputBufferCreateIO(xmlOutputWriteCallback iowrite,
                                           xmlOutputCloseCallback ioclose, void *ioctx,
                                           xmlCharEncodingHandlerPtr encoder) {
  auto f = Entry(&Binding::xmlOutputBufferCreateIO);
  return f ? f(iowrite, ioclose, ioctx, encoder) : nullptr;
}

// Flushes, calls the close callback if there is one, and frees the buffer.
int xmlOutputBufferClose(xmlOutputBufferPtr out) {
  auto f = Entry(&Binding::xmlOutputBufferClose);
  return f ? f(out) : -1;
}

xmlSchemaParserCtxtPtr xmlSchemaNewParserCtxt(const char *url) {
  auto f = Entry(&Binding::xmlSchemaNewParserCtxt);
  return f ? f(url) : nullptr;
}

xmlSchemaPtr xmlSchemaParse(xmlSchemaParserCtxtPtr ctxt) {
  auto f = Entry(&Binding::xmlSchemaParse);
  return f ? f(ctxt) : nullptr;
}

// The context refers to the schema without owning it, so the schema must outlive it.
xmlSchemaValidCtxtPtr xmlSchemaNewValidCtxt(xmlSchemaPtr schema) {
  auto f = Entry(&Binding::xmlSchemaNewValidCtxt);
  return f ? f(schema) : nullptr;
}

// 0 means valid, so the -1 for a missing library can never be taken as a document that passed.
int xmlSchemaValidateDoc(xmlSchemaValidCtxtPtr ctxt, xmlDocPtr instance) {
  auto f = Entry(&Binding::xmlSchemaValidateDoc);
  return f ? f(ctxt, instance) : -1;
}

void xmlSchemaFreeParserCtxt(xmlSchemaParserCtxtPtr ctxt) {
  if (auto f = Entry(&Binding::xmlSchemaFreeParserCtxt))
    f(ctxt);
}

void xmlSchemaFreeValidCtxt(xmlSchemaValidCtxtPtr ctxt) {
  if (auto f = Entry(&Binding::xmlSchemaFreeValidCtxt))
    f(ctxt);
}

void xmlSchemaFree(xmlSchemaPtr schema) {
  if (auto f = Entry(&Binding::xmlSchemaFree))
    f(schema);
}

xmlBufferPtr xmlBufferCreate() {
  auto f = Entry(&Binding::xmlBufferCreate);
  return f ? f() : nullptr;
}

// The buffer must outlive the save context, and is read after xmlSaveClose.
xmlSaveCtxtPtr xmlSaveToBuffer(xmlBufferPtr buffer, const char *encoding, int options) {
  auto f = Entry(&Binding::xmlSaveToBuffer);
  return f ? f(buffer, encoding, options) : nullptr;
}

xmlSaveCtxtPtr xmlSaveToIO(xmlOutputWriteCallback iowrite, xmlOutputCloseCallback ioclose,
                           void *ioctx, const char *encoding, int options) {
  auto f = Entry(&Binding::xmlSaveToIO);
  return f ? f(iowrite, ioclose, ioctx, encoding, options) : nullptr;
}

int xmlNodeDump(xmlBufferPtr buf, xmlDocPtr doc, xmlNodePtr cur, int level, int format) {
  auto f = Entry(&Binding::xmlNodeDump);
  return f ? f(buf, doc, cur, level, format) : -1;
}

void xmlBufferFree(xmlBufferPtr buf) {
  if (auto f = Entry(&Binding::xmlBufferFree))
    f(buf);
}

// The accessors answer the address of the calling thread's copy.
static void SetGlobal(int *(*Binding::*accessor)(), int value) {
  if (auto f = Entry(accessor))
    if (int *global = f())
      *global = value;
}

void SetXmlLoadExtDtdDefaultValue(int value) {
  SetGlobal(&Binding::__xmlLoadExtDtdDefaultValue, value);
}

void SetXmlIndentTreeOutput(int value) {
  SetGlobal(&Binding::__xmlIndentTreeOutput, value);
}

void SetXmlSaveNoEmptyTags(int value) {
  SetGlobal(&Binding::__xmlSaveNoEmptyTags, value);
}
} // namespace vekt::fiscal::model
