/*
 * Tests a binding that loads libxml2 at run time instead of linking to it. A wrapper call loads
 * the library from the configured folder on first use, then forwards to it, or answers a fixed
 * fallback when the library or that one entry point is absent. The folder and the loaded library
 * are process-wide state, so the fixture unloads around each test and each test sets the folder it
 * needs before its first call. An empty folder, a fake library and the real one provide the
 * different conditions. The last tests check which files a schema may be read from.
 */
#include <gtest/gtest.h>

#include "fiscal/model/libxml2.h"

#include "platform/testing/test_support.h"

#include <cstdint>
#include <cstdio>
#include <dlfcn.h>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
namespace vekt::fiscal::model {
namespace {
using vekt::testing::TempFolder;
// Every test here starts and ends with the library unloaded, so each one
// controls from which folder the next load comes.
class LibXml2Binding : public ::testing::Test {
protected:
  void SetUp() override {
    LibXml2Finalizar();
    SetLibXml2RecordMissing(false);
  }
  void TearDown() override {
    LibXml2Finalizar();
    SetLibXml2Folder("");
    SetLibXml2RecordMissing(false);
  }

  // One call of every wrapper, answering its result as an integer (0 for
  // the wrappers without one).
  struct Call {
    // Has to be the exact entry point name, since it is compared with the name the fake library
    // records when it is called.
    const char *name;
    std::function<intptr_t()> run;
    std::optional<intptr_t> fallback; // none for the wrappers without a result
  };
  // A wrapper missing from this table is not covered by the tests that loop over it. Nearly all
  // pointers passed are null, so the table is meant for runs without a library or with the fake
  // one, which ignores its arguments. The comma expressions give wrappers without a result an
  // integer 0, and p turns returned pointers into integers for comparison.
  static std::vector<Call> EveryWrapper() {
    auto p = [](const void *result) { return reinterpret_cast<intptr_t>(result); };
    return {
        {"xmlCleanupParser", [] { return model::xmlCleanupParser(), 0; }, {}},
        {"xmlCleanupThreads", [] { return model::xmlCleanupThreads(), 0; }, {}},
        {"xmlSubstituteEntitiesDefault", [] { return model::xmlSubstituteEntitiesDefault(0); }, -1},
        {"xmlParseDoc", [p] { return p(model::xmlParseDoc(BAD_CAST "<a/>")); }, 0},
        {"xmlNewDoc", [p] { return p(model::xmlNewDoc(BAD_CAST "1.0")); }, 0},
        {"xmlSaveDoc", [] { return model::xmlSaveDoc(nullptr, nullptr); }, -1},
        {"xmlSaveClose", [] { return model::xmlSaveClose(nullptr); }, -1},
        {"xmlDocGetRootElement", [p] { return p(model::xmlDocGetRootElement(nullptr)); }, 0},
        {"xmlDocSetRootElement", [p] { return p(model::xmlDocSetRootElement(nullptr, nullptr)); },
         0},
        {"xmlDocCopyNode", [p] { return p(model::xmlDocCopyNode(nullptr, nullptr, 1)); }, 0},
        {"xmlNewDocNode",
         [p] { return p(model::xmlNewDocNode(nullptr, nullptr, BAD_CAST "a", nullptr)); }, 0},
        {"xmlNewCDataBlock", [p] { return p(model::xmlNewCDataBlock(nullptr, BAD_CAST "a", 1)); },
         0},
        {"xmlDocDumpMemory",
         [] { return model::xmlDocDumpMemory(nullptr, nullptr, nullptr), 0; },
         {}},
        {"xmlAddChild", [p] { return p(model::xmlAddChild(nullptr, nullptr)); }, 0},
        {"xmlAddChildList", [p] { return p(model::xmlAddChildList(nullptr, nullptr)); }, 0},
        {"xmlC14NDocDumpMemory",
         [] { return model::xmlC14NDocDumpMemory(nullptr, nullptr, 0, nullptr, 0, nullptr); }, -1},
        {"xmlCopyNode", [p] { return p(model::xmlCopyNode(nullptr, 1)); }, 0},
        {"xmlNodeGetContent", [p] { return p(model::xmlNodeGetContent(nullptr)); }, 0},
        {"xmlNodeSetContent", [] { return model::xmlNodeSetContent(nullptr, nullptr), 0; }, {}},
        {"xmlNodeAddContent", [] { return model::xmlNodeAddContent(nullptr, nullptr), 0; }, {}},
        {"xmlNewNs", [p] { return p(model::xmlNewNs(nullptr, nullptr, nullptr)); }, 0},
        {"xmlGetNoNsProp", [p] { return p(model::xmlGetNoNsProp(nullptr, nullptr)); }, 0},
        {"xmlFreeNs", [] { return model::xmlFreeNs(nullptr), 0; }, {}},
        {"xmlSetProp", [p] { return p(model::xmlSetProp(nullptr, nullptr, nullptr)); }, 0},
        {"xmlRemoveProp", [] { return model::xmlRemoveProp(nullptr); }, -1},
        {"xmlUnlinkNode", [] { return model::xmlUnlinkNode(nullptr), 0; }, {}},
        {"xmlReadMemory", [p] { return p(model::xmlReadMemory("<a/>", 4, nullptr, nullptr, 0)); },
         0},
        {"xmlFreeNode", [] { return model::xmlFreeNode(nullptr), 0; }, {}},
        {"xmlFreeDoc", [] { return model::xmlFreeDoc(nullptr), 0; }, {}},
        {"xmlFree", [] { return model::xmlFree(nullptr), 0; }, {}},
        {"xmlGetLastError", [p] { return p(model::xmlGetLastError()); }, 0},
        {"xmlResetLastError", [] { return model::xmlResetLastError(), 0; }, {}},
        {"xmlC14NExecute",
         [] { return model::xmlC14NExecute(nullptr, nullptr, nullptr, 0, nullptr, 0, nullptr); },
         -1},
        {"xmlOutputBufferCreateIO",
         [p] { return p(model::xmlOutputBufferCreateIO(nullptr, nullptr, nullptr, nullptr)); }, 0},
        {"xmlOutputBufferClose", [] { return model::xmlOutputBufferClose(nullptr); }, -1},
        {"xmlSchemaNewParserCtxt", [p] { return p(model::xmlSchemaNewParserCtxt("x.xsd")); }, 0},
        {"xmlSchemaParse", [p] { return p(model::xmlSchemaParse(nullptr)); }, 0},
        {"xmlSchemaNewValidCtxt", [p] { return p(model::xmlSchemaNewValidCtxt(nullptr)); }, 0},
        {"xmlSchemaValidateDoc", [] { return model::xmlSchemaValidateDoc(nullptr, nullptr); }, -1},
        {"xmlSchemaFreeParserCtxt", [] { return model::xmlSchemaFreeParserCtxt(nullptr), 0; }, {}},
        {"xmlSchemaFreeValidCtxt", [] { return model::xmlSchemaFreeValidCtxt(nullptr), 0; }, {}},
        {"xmlSchemaFree", [] { return model::xmlSchemaFree(nullptr), 0; }, {}},
        {"xmlBufferCreate", [p] { return p(model::xmlBufferCreate()); }, 0},
        {"xmlSaveToBuffer", [p] { return p(model::xmlSaveToBuffer(nullptr, "UTF-8", 0)); }, 0},
        {"xmlSaveToIO",
         [p] { return p(model::xmlSaveToIO(nullptr, nullptr, nullptr, "UTF-8", 0)); }, 0},
        {"xmlNodeDump", [] { return model::xmlNodeDump(nullptr, nullptr, nullptr, 0, 0); }, -1},
        {"xmlBufferFree", [] { return model::xmlBufferFree(nullptr), 0; }, {}},
        {"__xmlLoadExtDtdDefaultValue", [] { return SetXmlLoadExtDtdDefaultValue(6), 0; }, {}},
        {"__xmlIndentTreeOutput", [] { return SetXmlIndentTreeOutput(1), 0; }, {}},
        {"__xmlSaveNoEmptyTags", [] { return SetXmlSaveNoEmptyTags(1), 0; }, {}},
    };
  }
};

// The fake library's own variables, reached the way the binding reaches it.
struct FakeLibrary {
  // RTLD_NOLOAD makes dlopen return a handle only if the library is already in the process. A null
  // handle therefore means that the binding has not loaded it, and this object can never be what
  // brings it in. It has to be created after the load it inspects.
  FakeLibrary() {
    handle = ::dlopen(VEKT_FAKE_LIBXML2_DIR "/libxml2.so.2", RTLD_NOW | RTLD_NOLOAD);
    if (handle) {
      lastCall = static_cast<const char **>(::dlsym(handle, "vektFakeLastCall"));
      initParserCalls = static_cast<int *>(::dlsym(handle, "vektFakeInitParserCalls"));
      global = static_cast<int *>(::dlsym(handle, "vektFakeGlobal"));
    }
  }
  // A successful dlopen adds a reference even with RTLD_NOLOAD. Without this dlclose the fake
  // would stay mapped after LibXml2Finalizar, and later tests would see its old counters.
  ~FakeLibrary() {
    if (handle)
      ::dlclose(handle);
  }
  void *handle = nullptr;
  // Points at the variable inside the library, so a test can reset it as well as read it. The
  // handle held here keeps that memory mapped.
  const char **lastCall = nullptr;
  int *initParserCalls = nullptr;
  int *global = nullptr;
};
} // namespace

// The fallbacks only make sense if the program can start without libxml2, which a linked
// dependency would prevent. ldd also lists indirect dependencies, so one that came in through
// another library is found too.
TEST(LibXml2Linking, TestExecutableDoesNotLinkLibXml2) {
  char exe[4096];
  // readlink does not terminate the text, so one byte of the buffer is kept free for the '\0'
  // written below. A failure returns -1 and stops at the assertion before that value is used as an
  // index.
  ssize_t length = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
  ASSERT_GT(length, 0);
  exe[length] = '\0';
  std::string output;
  FILE *ldd = ::popen(("ldd '" + std::string(exe) + "'").c_str(), "r");
  ASSERT_NE(ldd, nullptr);
  char chunk[512];
  while (size_t n = std::fread(chunk, 1, sizeof chunk, ldd))
    output.append(chunk, n);
  ASSERT_EQ(::pclose(ldd), 0) << output;
  EXPECT_NE(output.find("libc.so"), std::string::npos) << output; // ldd did list the libraries
  EXPECT_EQ(output.find("libxml2"), std::string::npos) << output;
}

// Failing to load is not final. Every wrapper first runs without a library and must return its
// fallback, or simply return if it has no result, and leave the binding unloaded. Once the folder
// is changed, an ordinary xmlNewDoc call loads the library with no explicit LibXml2Inicializar.
TEST_F(LibXml2Binding, MissingLibraryAnswersFallbacksUntilItIsThere) {
  TempFolder empty;
  SetLibXml2Folder(empty.Path());
  EXPECT_FALSE(LibXml2Inicializar());
  for (const Call &call : EveryWrapper()) {
    SCOPED_TRACE(call.name);
    intptr_t result = call.run();
    if (call.fallback) {
      EXPECT_EQ(result, *call.fallback);
    }
    EXPECT_FALSE(LibXml2Inicializada());
  }
  EXPECT_EQ(LibXml2Path(), "");

  // The folder of the real library, without the trailing '/': the next call loads it.
  SetLibXml2Folder(VEKT_REAL_LIBXML2_DIR);
  xmlDocPtr doc = model::xmlNewDoc(BAD_CAST "1.0");
  ASSERT_NE(doc, nullptr);
  EXPECT_TRUE(LibXml2Inicializada());
  EXPECT_EQ(LibXml2Path(), VEKT_REAL_LIBXML2_DIR "/libxml2.so.2");
  model::xmlFreeDoc(doc);
}

TEST_F(LibXml2Binding, MissingEntryPointFallsBackAloneWhileTheRestServe) {
  SetLibXml2Folder(VEKT_FAKE_LIBXML2_DIR "/");
  // Has to be switched on before the load, because the missing names are collected while the entry
  // points are being resolved. Each name in the list ends with "\r\n".
  SetLibXml2RecordMissing(true);
  ASSERT_TRUE(LibXml2Inicializar());
  EXPECT_EQ(LibXml2MissingNames(), "xmlSchemaValidateDoc\r\n");
  EXPECT_EQ(LibXml2Path(), VEKT_FAKE_LIBXML2_DIR "/libxml2.so.2");
  FakeLibrary fake;
  ASSERT_NE(fake.handle, nullptr) << "the binding did not load the fake library";
  ASSERT_TRUE(fake.lastCall && fake.global);

  for (const Call &call : EveryWrapper()) {
    SCOPED_TRACE(call.name);
    *fake.lastCall = "";
    *fake.global = 0;
    // The record and the global were cleared just before, so what is found afterwards comes from
    // this call and not from the load or the previous row.
    intptr_t result = call.run();
    if (std::string(call.name) == "xmlSchemaValidateDoc") {
      EXPECT_EQ(result, -1);
      EXPECT_STREQ(*fake.lastCall, "");
      continue;
    }
    // Shows that each wrapper reaches its own entry point; two swapped bindings would both return
    // 42 and pass the result check alone.
    EXPECT_STREQ(*fake.lastCall, call.name);
    if (call.fallback) {
      // 42 differs from both fallbacks, 0 and -1, so a wrapper that fell back by mistake cannot
      // pass.
      EXPECT_EQ(result, 42); // libxml2's result, unchanged
    }
    if (call.name[0] == '_') { // the global setters store their argument
      // The table passes 6, 1 and 1 to these setters, all different from the 0 stored before the
      // call. A zero argument there would make this check fail.
      EXPECT_NE(*fake.global, 0);
    }
  }
}

// Eight threads make the first call at nearly the same time. The load must happen once, and no
// thread may get a fallback because another one is still loading.
TEST_F(LibXml2Binding, ConcurrentFirstUseLoadsOnce) {
  SetLibXml2Folder(VEKT_FAKE_LIBXML2_DIR);
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  std::vector<intptr_t> results(8);
  for (size_t i = 0; i < results.size(); ++i)
    threads.emplace_back([&, i] {
      // Holds the threads until all have been created; otherwise the first could finish loading
      // before the last one starts. Each thread writes only its own slot of a vector that is
      // already full size, so the results need no lock.
      while (!go.load())
        std::this_thread::yield();
      results[i] = reinterpret_cast<intptr_t>(model::xmlParseDoc(BAD_CAST "<a/>"));
    });
  go.store(true);
  for (std::thread &t : threads)
    t.join();
  FakeLibrary fake;
  ASSERT_NE(fake.initParserCalls, nullptr);
  EXPECT_EQ(*fake.initParserCalls, 1);
  for (intptr_t result : results)
    EXPECT_EQ(result, 42);
}

// Unloading must really remove the library from the process and not just mark the binding as
// unloaded.
TEST_F(LibXml2Binding, FinalizarUnloadsAndTheNextCallLoadsAgain) {
  SetLibXml2Folder(VEKT_FAKE_LIBXML2_DIR);
  ASSERT_TRUE(LibXml2Inicializar());
  LibXml2Finalizar();
  EXPECT_FALSE(LibXml2Inicializada());
  EXPECT_EQ(LibXml2Path(), "");
  {
    FakeLibrary fake;
    EXPECT_EQ(fake.handle, nullptr) << "still loaded after LibXml2Finalizar";
  }
  // No explicit initialisation here: the wrapper itself loads the library again, and 42 shows that
  // the call reached it.
  EXPECT_EQ(model::xmlSaveClose(nullptr), 42);
  FakeLibrary fake;
  ASSERT_NE(fake.initParserCalls, nullptr);
  // The counter lives in the library and starts at 0 with each load. Had the first copy stayed
  // mapped, it would now be 2.
  EXPECT_EQ(*fake.initParserCalls, 1); // a fresh copy, initialised once
}
// Opening files for a schema is refused unless an ExternalEntityFolderScope is alive and covers
// their folder. The same parse is tried with no scope, with a scope on another folder, and with
// the right one.
TEST_F(LibXml2Binding, FilesAreReadOnlyForASchemaInsideItsFolderScope) {
  const std::string xsd = std::string(VEKT_TEST_DATA "/schemas/nota.xsd");
  // The parser context is freed as soon as parsing is done, since the schema does not depend on
  // it. On a refused read the schema is null.
  auto parse = [&] {
    xmlSchemaParserCtxtPtr context = model::xmlSchemaNewParserCtxt(xsd.c_str());
    xmlSchemaPtr schema = model::xmlSchemaParse(context);
    model::xmlSchemaFreeParserCtxt(context);
    return schema;
  };
  EXPECT_EQ(parse(), nullptr) << "read outside any scope";
  {
    TempFolder other;
    ExternalEntityFolderScope scope(other.Path());
    EXPECT_EQ(parse(), nullptr) << "read outside its scope";
  }
  // The include (tipos.xsd) is read too: the number pattern comes from it.
  ExternalEntityFolderScope scope(VEKT_TEST_DATA "/schemas");
  xmlSchemaPtr schema = parse();
  ASSERT_NE(schema, nullptr);
  xmlSchemaValidCtxtPtr validator = model::xmlSchemaNewValidCtxt(schema);
  // "12" must pass and "012" must fail. Checking both matters: validation errors and the -1
  // fallback are also nonzero, so the failing case alone would pass even if validation never
  // worked.
  for (auto [number, valid] : {std::pair{"12", true}, std::pair{"012", false}}) {
    SCOPED_TRACE(number);
    const std::string xml =
        std::string("<nota xmlns=\"urn:vekt:teste\"><numero>") + number + "</numero></nota>";
    xmlDocPtr doc = model::xmlParseDoc(BAD_CAST xml.c_str());
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(model::xmlSchemaValidateDoc(validator, doc) == 0, valid);
    model::xmlFreeDoc(doc);
  }
  // The validation context refers to the schema, so it is freed first.
  model::xmlSchemaFreeValidCtxt(validator);
  model::xmlSchemaFree(schema);
}
} // namespace vekt::fiscal::model

namespace vekt::fiscal::model {
// libxml2 names the included files as URIs ("Meus%20Schemas/tipos.xsd"): a
// schema folder with a blank or an accent in its name still reads them.
TEST_F(LibXml2Binding, SchemaFolderNamesNeedNoEscaping) {
  TempFolder parent;
  // The names cover a blank, an accented letter given as its UTF-8 bytes, and a percent sign.
  // "100%25" already looks like an escape: decoding the given path would turn it into "100%", a
  // folder that does not exist.
  for (const char *name : {"Meus Schemas", "Vers\xC3\xA3o 4.00", "100%25"}) {
    SCOPED_TRACE(name);
    const fs::path folder = fs::path(parent.Path()) / name;
    fs::create_directory(folder);
    // Both files are needed, since nota.xsd includes tipos.xsd and the include is where escaped
    // names come in.
    for (const char *file : {"nota.xsd", "tipos.xsd"})
      fs::copy_file(fs::path(VEKT_TEST_DATA "/schemas") / file, folder / file);
    // One scope per round, ended before the next folder is tried, so no folder is covered by the
    // scope of an earlier one.
    ExternalEntityFolderScope scope(folder.string());
    xmlSchemaParserCtxtPtr context =
        model::xmlSchemaNewParserCtxt((folder / "nota.xsd").string().c_str());
    xmlSchemaPtr schema = model::xmlSchemaParse(context);
    model::xmlSchemaFreeParserCtxt(context);
    EXPECT_NE(schema, nullptr);
    // The expectation above does not stop the loop, so the remaining names are still tried after a
    // failure. The schema may then be null here, which libxml2 ignores.
    model::xmlSchemaFree(schema);
  }
}
} // namespace vekt::fiscal::model
