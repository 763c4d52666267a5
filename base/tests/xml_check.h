#pragma once

#include "base/strings.h"
#include "platform/testing/test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

// Runs the real xmllint over a document the tests built: what the writer
// produces must be XML that another parser accepts.
inline ::testing::AssertionResult XmlBemFormado(const std::string &xml) {
  const vekt::testing::TempFolder temp;
  const std::string path = temp.Path() + "/documento.xml";
  std::ofstream(path, std::ios::binary) << vekt::base::ConverterAnsiParaUtf8(xml);
  const std::string command = "xmllint --noout '" + path + "' 2>&1";
  const int status = std::system(command.c_str());
  if (status == 0)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "xmllint refused (status " << status << "):\n" << xml;
}
