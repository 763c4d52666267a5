/*
 * Finds the client library's functions by name and hands out their addresses for each supported
 * server version. One loader per version is created on first use and shared by the plain drivers
 * of that version. Initialize loads the library and fills the loader's slots, and EntryPoint then
 * reads a slot and raises an error when it is empty. The Interbase 5 driver refuses the entry
 * points that came later, apart from a retaining rollback if the library has one.
 */
#include "db/drivers/interbase/plain_driver.h"

#include "db/core/interfaces.h"
#include "platform/runtime/exception.h"

namespace vekt::db::interbase {
using E = TDbInterbaseEntry;

// Indexed by the entry's enum value, so names and enum must keep the same order.
static const char *const EntryNames[InterbaseEntryCount] = {
#define VEKT_NAME(name) #name,
    VEKT_INTERBASE_ENTRIES(VEKT_NAME)
#undef VEKT_NAME
};

// The seven entry points that came with Interbase 6.
static bool SinceInterbase6(TDbInterbaseEntry entry) {
  // The comparison relies on enum order: an entry added after isc_decode_sql_date also counts as
  // new in Interbase 6 and is not looked up for Interbase 5.
  return entry == E::isc_rollback_retaining || entry >= E::isc_decode_sql_date;
}

TDbInterbaseNativeLibraryLoader::TDbInterbaseNativeLibraryLoader(TDbInterbaseVersion version,
                                                                 std::vector<std::string> names)
    : TDbNativeLibraryLoader(std::move(names)), version_(version) {}

bool TDbInterbaseNativeLibraryLoader::Load() {
  bool loaded = TDbNativeLibraryLoader::Load();
  for (size_t i = 0; i < InterbaseEntryCount; ++i) {
    auto entry = static_cast<TDbInterbaseEntry>(i);
    // Interbase 5 binds its 45 names; isc_rollback_retaining is looked up
    // apart, for the connection's rollback.
    if (version_ == TDbInterbaseVersion::Interbase5 && SinceInterbase6(entry) &&
        entry != E::isc_rollback_retaining)
      continue;
    // A name that is not found does not change the returned result; it shows only when EntryPoint
    // is asked for it.
    slots_[i] = GetAddress(EntryNames[i]);
  }
  return loaded;
}

static std::unique_ptr<TDbInterbaseNativeLibraryLoader> MakeLoader(TDbInterbaseVersion version,
                                                                   std::vector<std::string> names) {
  if (version == TDbInterbaseVersion::Firebird10 || version == TDbInterbaseVersion::Firebird15)
    return std::make_unique<TDbFirebirdNativeLibraryLoader>(version, std::move(names));
  return std::make_unique<TDbInterbaseNativeLibraryLoader>(version, std::move(names));
}

static std::unique_ptr<TDbInterbaseNativeLibraryLoader> &LoaderCell(TDbInterbaseVersion version) {
  // The cells are indexed by the version's enum value, so a fifth version needs a larger array.
  static std::array<std::unique_ptr<TDbInterbaseNativeLibraryLoader>, 4> loaders;
  auto &cell = loaders[static_cast<size_t>(version)];
  if (!cell)
    cell = MakeLoader(version, {InterbaseLibraryName});
  return cell;
}

TDbInterbaseNativeLibraryLoader &InterbaseLoader(TDbInterbaseVersion version) {
  return *LoaderCell(version);
}

void SetInterbaseLibraryNames(TDbInterbaseVersion version, std::vector<std::string> names) {
  auto &cell = LoaderCell(version);
  // Once the library is loaded the new names are ignored, which keeps addresses already handed out
  // valid. Before that, the old loader is destroyed and replaced.
  if (!cell->IsLoaded())
    cell = MakeLoader(version, std::move(names));
}

std::string TDbInterbasePlainDriverBase::GetProtocol() const {
  // The order follows the version enum, as in GetDescription: the value 2 gives "firebird-1.0".
  static const char *const protocols[] = {"interbase-5", "interbase-6", "firebird-1.0",
                                          "firebird-1.5"};
  return protocols[static_cast<size_t>(version_)];
}

std::string TDbInterbasePlainDriverBase::GetDescription() const {
  static const char *const descriptions[] = {
      "Native Plain Driver for Interbase 5+", "Native Plain Driver for Interbase 6+",
      "Native Plain Driver for Firebird", "Native Plain Driver for Firebird 1.5"};
  return descriptions[static_cast<size_t>(version_)];
}

void TDbInterbasePlainDriverBase::Initialize() {
  InterbaseLoader(version_).LoadIfNeeded();
}

void *TDbInterbasePlainDriverBase::EntryPoint(TDbInterbaseEntry entry) const {
  // Nothing is loaded here, so Initialize has to run first or the slots are still unfilled.
  const TDbInterbaseNativeLibraryLoader &loader = InterbaseLoader(version_);
  if (void *address = loader.Slot(entry))
    return address;
  RaiseMissingEntryPoint(EntryNames[static_cast<size_t>(entry)], loader);
}

void *TDbInterbase5PlainDriver::EntryPoint(TDbInterbaseEntry entry) const {
  // The texts of the library's own version: two name the timestamp codecs
  // "..._sql_timestamp".
  const char *missing = nullptr;
  switch (entry) {
  case E::isc_decode_sql_date:
    missing = "isc_decode_sql_date";
    break;
  case E::isc_decode_sql_time:
    missing = "isc_decode_sql_time";
    break;
  case E::isc_decode_timestamp:
    missing = "isc_decode_sql_timestamp";
    break;
  case E::isc_encode_sql_date:
    missing = "isc_encode_sql_date";
    break;
  case E::isc_encode_sql_time:
    missing = "isc_encode_sql_time";
    break;
  case E::isc_encode_timestamp:
    missing = "isc_encode_sql_timestamp";
    break;
  case E::isc_rollback_retaining:
    // This entry is optional in an Interbase 5 library, so its slot is tried before the call is
    // refused.
    if (void *address = InterbaseLoader(TDbInterbaseVersion::Interbase5).Slot(entry))
      return address;
    missing = "isc_rollback_retaining";
    break;
  default:
    // The remaining entries exist in Interbase 5 too and take the common lookup.
    return TDbInterbasePlainDriverBase::EntryPoint(entry);
  }
  throw runtime::Exception(std::string("This version does not support ") + missing);
}
} // namespace vekt::db::interbase
