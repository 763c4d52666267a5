/*
 * Resolves the client library's entry points by name into a slot table on one shared loader, so
 * calls made through the plain driver find their address by enum index.
 */
#include "db/drivers/oracle/plain_driver.h"

#include "db/core/interfaces.h"

#include <memory>

namespace vekt::db::oracle {
// The names are generated from the same macro list as the enum, so an entry's number finds both
// its name and its slot.
static const char *const EntryNames[OracleEntryCount] = {
#define VEKT_NAME(name) #name,
    VEKT_OCI_ENTRIES(VEKT_NAME)
#undef VEKT_NAME
};

bool TDbOracleNativeLibraryLoader::Load() {
  bool loaded = TDbNativeLibraryLoader::Load();
  for (size_t i = 0; i < OracleEntryCount; ++i)
    slots_[i] = GetAddress(EntryNames[i]);
  return loaded;
}

static std::unique_ptr<TDbOracleNativeLibraryLoader> &LoaderCell() {
  static std::unique_ptr<TDbOracleNativeLibraryLoader> loader =
      std::make_unique<TDbOracleNativeLibraryLoader>(std::vector<std::string>{OracleLibraryName});
  return loader;
}

TDbOracleNativeLibraryLoader &OracleLoader() {
  return *LoaderCell();
}

void SetOracleLibraryNames(std::vector<std::string> names) {
  // Replacing the loader destroys the old object, so references from OracleLoader must not be kept
  // across this call.
  if (!LoaderCell()->IsLoaded())
    LoaderCell() = std::make_unique<TDbOracleNativeLibraryLoader>(std::move(names));
}

void TDbOracle9iPlainDriver::Initialize() {
  TDbOracleNativeLibraryLoader &loader = OracleLoader();
  if (loader.IsLoaded())
    return;
  loader.LoadIfNeeded();
  OCIInitialize(OCI_THREADED, nullptr, nullptr, nullptr, nullptr);
}

void *TDbOracle9iPlainDriver::EntryPoint(TDbOracleEntry entry) const {
  const TDbOracleNativeLibraryLoader &loader = OracleLoader();
  if (void *address = loader.Slot(entry))
    return address;
  RaiseMissingEntryPoint(EntryNames[static_cast<size_t>(entry)], loader);
}
} // namespace vekt::db::oracle
