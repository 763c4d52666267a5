// A stand-in for libxml2.so.2 that lacks xmlSchemaValidateDoc: the binding
// must still serve every other entry point from it. Each function records its
// name and answers 42, so a test sees which one ran and that the result came
// back unchanged. The functions take no parameters; the callers' arguments are
// simply ignored, as the platform's C calling convention allows.
#include <cstdint>

extern "C" {
const char *vektFakeLastCall = "";
int vektFakeInitParserCalls = 0;
int vektFakeGlobal = 0;

#define FAKE(name)                                                                                 \
  intptr_t name() {                                                                                \
    vektFakeLastCall = #name;                                                                      \
    return 42;                                                                                     \
  }

intptr_t xmlInitParser() {
  ++vektFakeInitParserCalls;
  return 0;
}

FAKE(xmlInitCharEncodingHandlers)
FAKE(xmlInitGlobals)
FAKE(xmlInitThreads)
FAKE(xmlCleanupParser)
FAKE(xmlCleanupThreads)
FAKE(xmlParseDoc)
FAKE(xmlParseFile)
FAKE(xmlNewDoc)
FAKE(xmlSaveDoc)
FAKE(xmlSaveClose)
FAKE(xmlSaveToFilename)
FAKE(xmlDocGetRootElement)
FAKE(xmlDocSetRootElement)
FAKE(xmlDocCopyNode)
FAKE(xmlNewDocNode)
FAKE(xmlNewCDataBlock)
FAKE(xmlDocDumpMemory)
FAKE(xmlAddChild)
FAKE(xmlAddChildList)
FAKE(xmlC14NDocDumpMemory)
FAKE(xmlCopyNode)
FAKE(xmlNodeGetContent)
FAKE(xmlNodeSetContent)
FAKE(xmlNodeAddContent)
FAKE(xmlNodeSetName)
FAKE(xmlNewNs)
FAKE(xmlSetNs)
FAKE(xmlGetNoNsProp)
FAKE(xmlFreeNs)
FAKE(xmlSetProp)
FAKE(xmlRemoveProp)
FAKE(xmlUnsetNsProp)
FAKE(xmlUnlinkNode)
FAKE(xmlReadMemory)
FAKE(xmlFreeNode)
FAKE(xmlFreeDoc)
FAKE(xmlSchemaNewParserCtxt)
FAKE(xmlSchemaParse)
FAKE(xmlSchemaNewValidCtxt)
FAKE(xmlSchemaFreeParserCtxt)
FAKE(xmlSchemaFreeValidCtxt)
FAKE(xmlSchemaFree)
FAKE(xmlBufferCreate)
FAKE(xmlSaveToBuffer)
FAKE(xmlSaveToIO)
FAKE(xmlNodeDump)
FAKE(xmlBufferFree)
FAKE(xmlGetLastError)
FAKE(xmlResetLastError)
FAKE(xmlSetGenericErrorFunc)
FAKE(xmlSetStructuredErrorFunc)
FAKE(xmlThrDefSetGenericErrorFunc)
FAKE(xmlThrDefSetStructuredErrorFunc)
FAKE(xmlC14NExecute)
FAKE(xmlOutputBufferCreateIO)
FAKE(xmlOutputBufferClose)
FAKE(xmlSubstituteEntitiesDefault)
FAKE(xmlSetExternalEntityLoader)
FAKE(xmlNoNetExternalEntityLoader)

static void FakeFree(void *) {
  vektFakeLastCall = "xmlFree";
}
void (*xmlFree)(void *) = FakeFree;

#define FAKE_GLOBAL(name)                                                                          \
  int *name() {                                                                                    \
    vektFakeLastCall = #name;                                                                      \
    return &vektFakeGlobal;                                                                        \
  }
FAKE_GLOBAL(__xmlLoadExtDtdDefaultValue)
FAKE_GLOBAL(__xmlIndentTreeOutput)
FAKE_GLOBAL(__xmlSaveNoEmptyTags)
}
