#pragma once

#include "db/core/entry_call.h"
#include "db/core/native_loader.h"
#include "db/core/object.h"
#include "db/core/plain_driver.h"

#include <ibase.h> // the client's declarations only: the library is opened at run time

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The Interbase/Firebird client library, opened at run time by four bindings
// (Interbase 5 and 6, Firebird 1.0 and 1.5), each with its own loader and
// its own entry-point slots over the same file. A plain driver offers every
// entry point as an operation of the same name, arguments and result.
namespace vekt::db::interbase {
/// The entry points in the order of the plain driver's operations.
#define VEKT_INTERBASE_ENTRIES(X)                                                                  \
  X(isc_attach_database)                                                                           \
  X(isc_detach_database)                                                                           \
  X(isc_drop_database)                                                                             \
  X(isc_database_info)                                                                             \
  X(isc_array_gen_sdl)                                                                             \
  X(isc_array_get_slice)                                                                           \
  X(isc_array_lookup_bounds)                                                                       \
  X(isc_array_lookup_desc)                                                                         \
  X(isc_array_set_desc)                                                                            \
  X(isc_array_put_slice)                                                                           \
  X(isc_free)                                                                                      \
  X(isc_sqlcode)                                                                                   \
  X(isc_sql_interprete)                                                                            \
  X(isc_interprete)                                                                                \
  X(isc_start_transaction)                                                                         \
  X(isc_start_multiple)                                                                            \
  X(isc_rollback_transaction)                                                                      \
  X(isc_rollback_retaining)                                                                        \
  X(isc_commit_retaining)                                                                          \
  X(isc_commit_transaction)                                                                        \
  X(isc_dsql_allocate_statement)                                                                   \
  X(isc_dsql_alloc_statement2)                                                                     \
  X(isc_dsql_describe)                                                                             \
  X(isc_dsql_describe_bind)                                                                        \
  X(isc_dsql_execute)                                                                              \
  X(isc_dsql_execute2)                                                                             \
  X(isc_dsql_execute_immediate)                                                                    \
  X(isc_dsql_fetch)                                                                                \
  X(isc_dsql_free_statement)                                                                       \
  X(isc_dsql_prepare)                                                                              \
  X(isc_dsql_set_cursor_name)                                                                      \
  X(isc_dsql_sql_info)                                                                             \
  X(isc_open_blob2)                                                                                \
  X(isc_create_blob2)                                                                              \
  X(isc_blob_info)                                                                                 \
  X(isc_close_blob)                                                                                \
  X(isc_cancel_blob)                                                                               \
  X(isc_get_segment)                                                                               \
  X(isc_put_segment)                                                                               \
  X(isc_event_block)                                                                               \
  X(isc_event_counts)                                                                              \
  X(isc_cancel_events)                                                                             \
  X(isc_que_events)                                                                                \
  X(isc_decode_date)                                                                               \
  X(isc_encode_date)                                                                               \
  X(isc_vax_integer)                                                                               \
  X(isc_decode_sql_date)                                                                           \
  X(isc_decode_sql_time)                                                                           \
  X(isc_decode_timestamp)                                                                          \
  X(isc_encode_sql_date)                                                                           \
  X(isc_encode_sql_time)                                                                           \
  X(isc_encode_timestamp)

enum class TDbInterbaseEntry : uint8_t {
#define VEKT_ENTRY(name) name,
  VEKT_INTERBASE_ENTRIES(VEKT_ENTRY)
#undef VEKT_ENTRY
};
constexpr size_t InterbaseEntryCount = 52;

/// The four bindings, one per client version.
enum class TDbInterbaseVersion : uint8_t { Interbase5, Interbase6, Firebird10, Firebird15 };

/// The file the bindings open.
inline const std::string InterbaseLibraryName = "libfbclient.so.2";

class IDbInterbasePlainDriver;

/// One operation of a plain driver: its binding's entry point, called with
/// the entry point's own arguments.
template <class F>
using TDbInterbaseCall = TDbEntryCall<IDbInterbasePlainDriver, TDbInterbaseEntry, F>;

/// The client library of one binding. Operations return what the library
/// returns: errors stay in the status vector for CheckInterbaseError.
class IDbInterbasePlainDriver : public virtual IDbPlainDriver {
public:
  /// The bound entry point. \throws EDbSQLException naming the entry point
  /// and the library when the library lacks it (or is not loaded); the
  /// Interbase 5 binding raises runtime::Exception for what that version
  /// lacks.
  virtual void *EntryPoint(TDbInterbaseEntry entry) const = 0;

// isc_interprete is deprecated in favour of fb_interpret, which older
// clients lack.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#define VEKT_OPERATION(name)                                                                       \
  const TDbInterbaseCall<decltype(::name)> name{*this, TDbInterbaseEntry::name};
  VEKT_INTERBASE_ENTRIES(VEKT_OPERATION)
#undef VEKT_OPERATION
#pragma GCC diagnostic pop

protected:
  IDbInterbasePlainDriver() = default;
};

class IDbInterbase5PlainDriver : public virtual IDbInterbasePlainDriver {};
class IDbInterbase6PlainDriver : public virtual IDbInterbasePlainDriver {};
class IDbFirebird10PlainDriver : public virtual IDbInterbasePlainDriver {};
class IDbFirebird15PlainDriver : public virtual IDbInterbasePlainDriver {};

/// Loads the library and binds its binding's entry points: 45 for Interbase
/// 5 (and isc_rollback_retaining when the library has it), all 52 for the
/// others. A name the library lacks leaves its slot empty.
class TDbInterbaseNativeLibraryLoader : public TDbNativeLibraryLoader {
public:
  TDbInterbaseNativeLibraryLoader(TDbInterbaseVersion version, std::vector<std::string> names);
  bool Load() override;
  /// The slot of \p entry: null until bound, or when the library lacks it.
  void *Slot(TDbInterbaseEntry entry) const { return slots_[static_cast<size_t>(entry)]; }
  TDbInterbaseVersion Version() const { return version_; }

private:
  TDbInterbaseVersion version_;
  std::array<void *, InterbaseEntryCount> slots_{};
};

/// The Firebird bindings' loader: the same loading, a class of its own.
class TDbFirebirdNativeLibraryLoader : public TDbInterbaseNativeLibraryLoader {
public:
  using TDbInterbaseNativeLibraryLoader::TDbInterbaseNativeLibraryLoader;
};

/// The process-wide loader of \p version, made on first use (not loaded).
TDbInterbaseNativeLibraryLoader &InterbaseLoader(TDbInterbaseVersion version);
/// Replaces the file names of \p version's loader; only before its first
/// load (tests).
void SetInterbaseLibraryNames(TDbInterbaseVersion version, std::vector<std::string> names);

/// A plain driver over its version's loader and slots.
class TDbInterbasePlainDriverBase : public TDbAbstractObject,
                                    public virtual IDbInterbasePlainDriver {
public:
  std::string GetProtocol() const override;
  std::string GetDescription() const override;
  void Initialize() override;
  void *EntryPoint(TDbInterbaseEntry entry) const override;

protected:
  explicit TDbInterbasePlainDriverBase(TDbInterbaseVersion version) : version_(version) {}

private:
  TDbInterbaseVersion version_;
};

/// Interbase 5 has no SQL date and time codecs: they raise without calling
/// the library.
class TDbInterbase5PlainDriver : public TDbInterbasePlainDriverBase,
                                 public virtual IDbInterbase5PlainDriver {
public:
  TDbInterbase5PlainDriver() : TDbInterbasePlainDriverBase(TDbInterbaseVersion::Interbase5) {}
  void *EntryPoint(TDbInterbaseEntry entry) const override;
};

class TDbInterbase6PlainDriver : public TDbInterbasePlainDriverBase,
                                 public virtual IDbInterbase6PlainDriver {
public:
  TDbInterbase6PlainDriver() : TDbInterbasePlainDriverBase(TDbInterbaseVersion::Interbase6) {}
};

class TDbFirebird10PlainDriver : public TDbInterbasePlainDriverBase,
                                 public virtual IDbFirebird10PlainDriver {
public:
  TDbFirebird10PlainDriver() : TDbInterbasePlainDriverBase(TDbInterbaseVersion::Firebird10) {}
};

class TDbFirebird15PlainDriver : public TDbInterbasePlainDriverBase,
                                 public virtual IDbFirebird15PlainDriver {
public:
  TDbFirebird15PlainDriver() : TDbInterbasePlainDriverBase(TDbInterbaseVersion::Firebird15) {}
};
} // namespace vekt::db::interbase
