#pragma once

#include "base/strings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

// Runs the real xmllint over a document the tests built: what the writer
// produces must be XML that another parser accepts.
inline ::testing::AssertionResult XmlBemFormado(const std::string &xml) {
  namespace fs = std::filesystem;
  const fs::path path =
      fs::temp_directory_path() / ("vekt-xml-" + std::to_string(::getpid()) + ".xml");
  {
    std::ofstream out(path, std::ios::binary);
    out << vekt::base::ConverterAnsiParaUtf8(xml);
  }
  const std::string command = "xmllint --noout '" + path.string() + "' 2>&1";
  const int status = std::system(command.c_str());
  fs::remove(path);
  if (status == 0)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "xmllint refused (status " << status << "):\n" << xml;
}
