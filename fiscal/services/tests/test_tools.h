#pragma once

#include "fiscal/model/dfe_exception.h"
#include "fiscal/services/nfe_exception.h"
#include "platform/certstore/tests/fixtures.h"
#include "platform/runtime/tests/temp_folder.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

// What the tests of this library share beyond the certificate fixtures: a
// folder of its own for the files the real tools (xmllint, xmlsec1) read.
namespace vekt::fiscal::services::testing {
using certstore::testing::ReadBytes;
using certstore::testing::RunCommand;
using certstore::testing::WriteBytes;

// The message of the EVektDFeException that \p action raises, or a note that
// it raised none.
inline std::string MessageOf(const std::function<void()> &action) {
  try {
    action();
  } catch (const model::EVektDFeException &e) {
    return e.what();
  }
  return "(no EVektDFeException)";
}

// The same for the NF-e component's EVektNFeException.
inline std::string NFeMessageOf(const std::function<void()> &action) {
  try {
    action();
  } catch (const EVektNFeException &e) {
    return e.what();
  }
  return "(no EVektNFeException)";
}

class ScratchFolder : public ::testing::Test {
protected:
  std::string Path(const std::string &name) const { return folder_.Path() + "/" + name; }

private:
  TempFolder folder_;
};
} // namespace vekt::fiscal::services::testing
