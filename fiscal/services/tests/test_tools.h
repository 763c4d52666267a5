#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <sys/wait.h>

// What the tests of this library share: a scratch folder, files, and the
// real tools (openssl, xmllint, xmlsec1) run as the shell runs them.
namespace vekt::fiscal::services::testing {
struct CommandResult {
  int status = -1; // the exit code
  std::string output;
};

/// Runs \p command under /bin/sh; stdout and stderr together in the output.
inline CommandResult RunCommand(const std::string &command) {
  CommandResult result;
  std::unique_ptr<FILE, int (*)(FILE *)> pipe(::popen((command + " 2>&1").c_str(), "r"), ::pclose);
  if (!pipe)
    return result;
  char chunk[4096];
  size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, pipe.get())) > 0)
    result.output.append(chunk, got);
  int raw = ::pclose(pipe.release());
  result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return result;
}

inline void WriteFile(const std::string &path, const std::string &bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  ASSERT_TRUE(out.good()) << path;
}

inline std::string ReadFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

/// A fresh folder per test, removed afterwards.
class ScratchFolder : public ::testing::Test {
protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "vekt-sign-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string Path(const std::string &name) const { return dir_ + "/" + name; }
  std::string dir_;
};
} // namespace vekt::fiscal::services::testing
