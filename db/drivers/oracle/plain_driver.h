#pragma once

#include "db/core/entry_call.h"
#include "db/core/native_loader.h"
#include "db/core/object.h"
#include "db/core/plain_driver.h"
#include "db/drivers/oracle/oci.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// The Oracle Call Interface, opened at run time from the vendor's client
// library: one loader binding the 32 entry points the driver calls, and the
// plain driver that exposes them.
namespace vekt::db::oracle {
enum class TDbOracleEntry : uint8_t {
#define VEKT_ENTRY(name) name,
  VEKT_OCI_ENTRIES(VEKT_ENTRY)
#undef VEKT_ENTRY
};
constexpr size_t OracleEntryCount = 32;

/// The file the binding opens.
inline const std::string OracleLibraryName = "libclntsh.so";

/// The client library's entry points, each called with its own arguments
/// and returning its status unchanged: nothing is checked, logged or
/// converted here.
class IDbOraclePlainDriver : public virtual IDbPlainDriver {
public:
  /// The bound entry point. \throws EDbSQLException naming the entry point
  /// and the library when the library lacks it (or is not loaded).
  virtual void *EntryPoint(TDbOracleEntry entry) const = 0;

#define VEKT_OPERATION(name)                                                                       \
  const TDbEntryCall<IDbOraclePlainDriver, TDbOracleEntry, decltype(::name)> name{                 \
      *this, TDbOracleEntry::name};
  VEKT_OCI_ENTRIES(VEKT_OPERATION)
#undef VEKT_OPERATION

protected:
  IDbOraclePlainDriver() = default;
};

/// Loads the library and binds the entry points; a name the library lacks
/// leaves its slot empty.
class TDbOracleNativeLibraryLoader : public TDbNativeLibraryLoader {
public:
  using TDbNativeLibraryLoader::TDbNativeLibraryLoader;
  bool Load() override;
  /// The slot of \p entry: null until bound, or when the library lacks it.
  void *Slot(TDbOracleEntry entry) const { return slots_[static_cast<size_t>(entry)]; }

private:
  std::array<void *, OracleEntryCount> slots_{};
};

/// The process-wide loader, made on first use (not loaded).
TDbOracleNativeLibraryLoader &OracleLoader();
/// Replaces the loader's file names; only before its first successful load
/// (tests point it at their own library).
void SetOracleLibraryNames(std::vector<std::string> names);

/// "oracle-9i" over the process-wide loader.
class TDbOracle9iPlainDriver : public TDbAbstractObject, public virtual IDbOraclePlainDriver {
public:
  std::string GetProtocol() const override { return "oracle-9i"; }
  std::string GetDescription() const override { return "Native Plain Driver for Oracle 9i"; }
  /// Loads the library the first time (a failure leaves it unloaded, so the
  /// next call tries again), then OCIInitialize in threaded mode; later
  /// calls do nothing.
  void Initialize() override;
  void *EntryPoint(TDbOracleEntry entry) const override;
};
} // namespace vekt::db::oracle
