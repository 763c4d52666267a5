#pragma once
// Test certificates made by the openssl tool (make_fixtures.sh) once per test
// process, and a store root of its own for each test. The including target
// defines VEKT_MAKE_FIXTURES as the script's path.

#include "platform/testing/test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

namespace vekt::certstore::testing {
namespace fs = std::filesystem;

/// A new folder the caller removes (the app tests' store root); tests here
/// take a TempFolder.
inline std::string MakeTempDir() {
  std::string dir = (fs::temp_directory_path() / "vekt-certs-XXXXXX").string();
  if (!::mkdtemp(dir.data()))
    throw std::runtime_error("mkdtemp failed");
  return dir;
}

/// The folder holding the generated certificates; removed when the process ends.
inline const std::string &FixtureDir() {
  struct Fixtures {
    ::vekt::testing::TempFolder folder;
    std::string dir = folder.Path();
    Fixtures() {
      std::string command = std::string(VEKT_MAKE_FIXTURES) + " '" + dir + "' >/dev/null 2>&1";
      if (std::system(command.c_str()) != 0)
        throw std::runtime_error("make_fixtures.sh failed");
    }
  };
  static Fixtures fixtures;
  return fixtures.dir;
}

inline std::string ReadBytes(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

inline void WriteBytes(const std::string &path, const std::string &bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

/// A fixture file's bytes, by name ("ecnpj.pfx").
inline std::string Fixture(const std::string &name) {
  return ReadBytes(FixtureDir() + "/" + name);
}

/// Standard output of a shell command; the exit status in \p status.
inline std::string RunCommand(const std::string &command, int *status = nullptr) {
  std::string out;
  FILE *pipe = ::popen(command.c_str(), "r");
  if (!pipe)
    return out;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
    out.append(buffer, n);
  int rc = ::pclose(pipe);
  if (status)
    *status = WEXITSTATUS(rc);
  return out;
}

/// Points VEKTNFE_CERTSTORE at an empty folder of its own for one test.
class StoreRootTest : public ::testing::Test {
protected:
  void SetUp() override { ::setenv("VEKTNFE_CERTSTORE", root_.c_str(), 1); }
  void TearDown() override { ::unsetenv("VEKTNFE_CERTSTORE"); }
  ::vekt::testing::TempFolder rootFolder_;
  std::string root_ = rootFolder_.Path();
};
} // namespace vekt::certstore::testing
