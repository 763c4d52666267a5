/*
 * Finds a client library by trying candidate file names with dlopen, holds it by handle and looks
 * up symbols in it with dlsym. LoadIfNeeded goes through the virtual Load, so a derived loader's
 * extra steps run with it, and a failed search leaves handle and flag unset, so a later call
 * searches again.
 */
#include "db/core/native_loader.h"

#include "db/core/interfaces.h"
#include "db/core/messages.h"
#include "platform/runtime/exception.h"
#include "platform/runtime/format.h"

#include <dlfcn.h>

namespace vekt::db {
TDbNativeLibraryLoader::~TDbNativeLibraryLoader() {
  // A virtual call in a destructor reaches this class's own FreeNativeLibrary, not an override of
  // a derived loader.
  if (loaded_)
    FreeNativeLibrary();
}

bool TDbNativeLibraryLoader::LoadNativeLibrary() {
  if (handle_) // held already: keep it rather than lose its reference
    return loaded_ = true;
  std::string tried;
  {
    for (const std::string &name : libraryNames_) {
      // RTLD_NOLOAD answers a library already in the process and counts a
      // reference, so FreeNativeLibrary releases only what was taken here.
      handle_ = ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
      if (!handle_)
        handle_ = ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
      if (handle_) {
        loaded_ = true;
        break;
      }
      // Names a, b and c, none loadable, give "a, b, c" for the message.
      tried += tried.empty() ? name : ", " + name;
    }
  }
  if (!loaded_)
    throw runtime::Exception(runtime::Format(SLoadLibraryError, tried));
  return true;
}

void TDbNativeLibraryLoader::FreeNativeLibrary() {
  if (handle_ && loaded_)
    ::dlclose(handle_);
  // Cleared so that GetAddress answers null and a second call closes nothing.
  handle_ = nullptr;
  loaded_ = false;
}

bool TDbNativeLibraryLoader::Load() {
  return LoadNativeLibrary();
}

void TDbNativeLibraryLoader::LoadIfNeeded() {
  if (!loaded_)
    Load();
}

void *TDbNativeLibraryLoader::GetAddress(const char *name) const {
  return handle_ ? ::dlsym(handle_, name) : nullptr;
}
void RaiseMissingEntryPoint(const char *name, const TDbNativeLibraryLoader &loader) {
  std::string files;
  for (const std::string &file : loader.GetLibraryNames())
    files += (files.empty() ? "" : ", ") + file;
  throw EDbSQLException(runtime::Format("Entry point %s is not found in %s", name, files));
}
} // namespace vekt::db
