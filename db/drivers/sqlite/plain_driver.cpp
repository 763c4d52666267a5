/*
 * Binds the SQLite 2.8 library's functions by name at run time, through one loader shared by the
 * process. Initialize loads the library if needed, and EntryPoint then takes each address from the
 * loader's slots, or throws if the slot is empty.
 */
#include "db/drivers/sqlite/plain_driver.h"

#include "db/core/interfaces.h"
#include "platform/runtime/format.h"

#include <memory>

namespace vekt::db::sqlite {
// Built from the same list as the enum, so an entry's value is the index of both its name and its
// slot.
static const char *const EntryNames[SQLiteEntryCount] = {
#define VEKT_NAME(name) #name,
    VEKT_SQLITE_ENTRIES(VEKT_NAME)
#undef VEKT_NAME
};

std::vector<std::string> SQLiteLibraryNames() {
  return {"libsqlite.so.0", "libvekt_sqlite28.so"};
}

bool TDbSQLiteNativeLibraryLoader::Load() {
  bool loaded = TDbNativeLibraryLoader::Load();
  for (size_t i = 0; i < SQLiteEntryCount; ++i)
    slots_[i] = GetAddress(EntryNames[i]);
  return loaded;
}

static std::unique_ptr<TDbSQLiteNativeLibraryLoader> &LoaderCell() {
  static std::unique_ptr<TDbSQLiteNativeLibraryLoader> loader =
      std::make_unique<TDbSQLiteNativeLibraryLoader>();
  return loader;
}

TDbSQLiteNativeLibraryLoader &SQLiteLoader() {
  return *LoaderCell();
}

// Destroys the old loader, so references from SQLiteLoader must be fetched again; once a library
// is loaded, the call changes nothing.
void SetSQLiteLibraryNames(std::vector<std::string> names) {
  if (!LoaderCell()->IsLoaded())
    LoaderCell() = std::make_unique<TDbSQLiteNativeLibraryLoader>(std::move(names));
}

void TDbSQLite28PlainDriver::Initialize() {
  SQLiteLoader().LoadIfNeeded();
}

void *TDbSQLite28PlainDriver::EntryPoint(TDbSQLiteEntry entry) const {
  const TDbSQLiteNativeLibraryLoader &loader = SQLiteLoader();
  if (void *address = loader.Slot(entry))
    return address;
  std::string files;
  for (const std::string &name : loader.GetLibraryNames())
    files += (files.empty() ? "" : ", ") + name;
  throw EDbSQLException(runtime::Format("Entry point %s is not found in %s",
                                        EntryNames[static_cast<size_t>(entry)], files));
}
} // namespace vekt::db::sqlite
