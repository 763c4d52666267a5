#pragma once

#include "platform/certstore/tests/fixtures.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

// What the tests of this library share beyond the certificate fixtures: a
// scratch folder for the files the real tools (xmllint, xmlsec1) read.
namespace vekt::fiscal::services::testing {
using certstore::testing::ReadBytes;
using certstore::testing::RunCommand;
using certstore::testing::WriteBytes;

/// A fresh folder per test, removed afterwards.
class ScratchFolder : public ::testing::Test {
protected:
  void SetUp() override { dir_ = certstore::testing::MakeTempDir(); }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string Path(const std::string &name) const { return dir_ + "/" + name; }
  std::string dir_;
};
} // namespace vekt::fiscal::services::testing
