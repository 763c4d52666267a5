#pragma once

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

// A new, empty folder under the system's temporary folder for one test; it
// goes, with everything in it, when the object does.
class TempFolder {
public:
  TempFolder() {
    if (!::mkdtemp(path_.data()))
      throw std::runtime_error("cannot create a folder from " + path_);
  }
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempFolder(const TempFolder &) = delete;
  TempFolder &operator=(const TempFolder &) = delete;

  const std::string &Path() const { return path_; }

private:
  std::string path_ = (std::filesystem::temp_directory_path() / "vekt-XXXXXX").string();
};
