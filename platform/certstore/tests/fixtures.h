#pragma once
// Test certificates made by the openssl tool (make_fixtures.sh) once per test
// process, and a store root of its own for each test. The including target
// defines VEKT_MAKE_FIXTURES as the script's path.

#include "platform/testing/test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace vekt::certstore::testing {
namespace fs = std::filesystem;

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

/// A fixture file's bytes, by name ("ecnpj.pfx").
inline std::string Fixture(const std::string &name) {
  return ::vekt::testing::ReadBytes(FixtureDir() + "/" + name);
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
