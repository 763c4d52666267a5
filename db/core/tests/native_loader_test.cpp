/*
 * Checks how a driver's client library is found, loaded on demand and released, using real shared
 * libraries of the system. The loader tries its names in order and keeps the first that opens.
 * InProcess asks the dynamic linker itself, so the tests see whether a library is really mapped
 * and not only what the loader believes.
 */
#include <gtest/gtest.h>

#include "db/core/native_loader.h"
#include "platform/runtime/exception.h"

#include "platform/testing/test_support.h"

#include <dlfcn.h>

using namespace vekt;
using namespace vekt::db;
using vekt::testing::MessageOf;

namespace {
// Counts its loads, as a driver's loader that resolves entry points would.
class TCountingLoader : public TDbNativeLibraryLoader {
public:
  using TDbNativeLibraryLoader::TDbNativeLibraryLoader;
  bool Load() override {
    // Counted before the attempt, so loads that fail are counted too.
    ++loads;
    return TDbNativeLibraryLoader::Load();
  }
  int loads = 0;
};

bool InProcess(const char *name) {
  // RTLD_NOLOAD opens nothing new: it gives a handle only for a library already in the process.
  // That handle still holds a reference, so it must be closed or the probe itself would keep the
  // library mapped.
  void *handle = ::dlopen(name, RTLD_NOW | RTLD_NOLOAD);
  if (handle)
    ::dlclose(handle);
  return handle != nullptr;
}
} // namespace

TEST(NativeLibraryLoader, TakesTheFirstNameThatLoadsAndFreesIt) {
  ASSERT_FALSE(InProcess("libxml2.so.2")) << "the tests must not link libxml2";
  TCountingLoader loader({"libvekt-missing.so.1", "libxml2.so.2"});
  EXPECT_FALSE(loader.IsLoaded());
  EXPECT_EQ(loader.GetAddress("xmlParseDoc"), nullptr); // nothing loaded yet
  loader.LoadIfNeeded();
  // The second call finds the library loaded and does not reach Load, so the count stays 1.
  loader.LoadIfNeeded();
  EXPECT_EQ(loader.loads, 1);
  EXPECT_TRUE(loader.IsLoaded());
  EXPECT_TRUE(InProcess("libxml2.so.2"));
  EXPECT_NE(loader.GetAddress("xmlParseDoc"), nullptr);
  EXPECT_EQ(loader.GetAddress("vektNoSuchEntryPoint"), nullptr); // not an error

  loader.FreeNativeLibrary();
  EXPECT_FALSE(loader.IsLoaded());
  EXPECT_EQ(loader.GetHandle(), nullptr);
  EXPECT_FALSE(InProcess("libxml2.so.2")); // every reference taken was given back
  loader.FreeNativeLibrary();              // unloaded: nothing happens
  EXPECT_FALSE(loader.IsLoaded());
}

TEST(NativeLibraryLoader, ALibraryAlreadyInTheProcessKeepsItsCounts) {
  ASSERT_TRUE(InProcess("libstdc++.so.6"));
  {
    TDbNativeLibraryLoader loader({"libstdc++.so.6"});
    loader.LoadIfNeeded();
    // The mangled name of std::terminate(), which libstdc++ exports.
    EXPECT_NE(loader.GetAddress("_ZSt9terminatev"), nullptr);
  } // the destructor frees its own reference only
  EXPECT_TRUE(InProcess("libstdc++.so.6"));
}

TEST(NativeLibraryLoader, NamesEveryCandidateWhenNoneLoads) {
  TCountingLoader loader({"libvekt-missing.so.1", "libvekt-missing.so.2"});
  EXPECT_EQ(MessageOf<runtime::Exception>([&] { loader.LoadIfNeeded(); }),
            "None of the dynamic libraries can be found: libvekt-missing.so.1, "
            "libvekt-missing.so.2");
  EXPECT_FALSE(loader.IsLoaded());
  EXPECT_THROW(loader.LoadIfNeeded(), runtime::Exception); // tried again from the first
  // A failure is not remembered: both calls reached Load.
  EXPECT_EQ(loader.loads, 2);
}
