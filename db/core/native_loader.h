#pragma once

#include <string>
#include <vector>

// Loads a client library by a list of candidate file names, the first that
// can be had winning. Each driver's loader derives from it and resolves its
// entry points in Load.
namespace vekt::db {
class TDbNativeLibraryLoader {
public:
  /// Nothing is loaded yet.
  explicit TDbNativeLibraryLoader(std::vector<std::string> libraryNames)
      : libraryNames_(std::move(libraryNames)) {}
  virtual ~TDbNativeLibraryLoader();
  TDbNativeLibraryLoader(const TDbNativeLibraryLoader &) = delete;
  TDbNativeLibraryLoader &operator=(const TDbNativeLibraryLoader &) = delete;

  /// A library already in the process is taken first (with a reference of
  /// its own), else the name is loaded by the system's search.
  /// \throws runtime::Exception "None of the dynamic libraries can be found: %s"
  /// naming every name tried, joined by ", "; the loader stays unloaded.
  virtual bool LoadNativeLibrary();
  /// Releases the library when loaded; the loader is unloaded after it.
  virtual void FreeNativeLibrary();
  /// LoadNativeLibrary here; drivers resolve their entry points after it.
  virtual bool Load();
  /// Load, once.
  virtual void LoadIfNeeded();

  /// The entry point \p name, or null when the library lacks it or nothing
  /// is loaded.
  void *GetAddress(const char *name) const;

  bool IsLoaded() const { return loaded_; }
  void *GetHandle() const { return handle_; }
  const std::vector<std::string> &GetLibraryNames() const { return libraryNames_; }

private:
  std::vector<std::string> libraryNames_;
  void *handle_ = nullptr;
  bool loaded_ = false;
};

/// \throws EDbSQLException "Entry point %s is not found in %s" with \p name
/// and the loader's file names, joined by ", ".
[[noreturn]] void RaiseMissingEntryPoint(const char *name, const TDbNativeLibraryLoader &loader);
} // namespace vekt::db
