#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

// Every schema the program ships compiles from its folder alone: a file left
// out or a type defined twice would only show when a document is validated.
static std::string XmllintSchema(const std::string &schema) {
  const std::string command = "echo '<x/>' | xmllint --noout --schema '" + schema + "' - 2>&1";
  std::unique_ptr<FILE, int (*)(FILE *)> pipe(::popen(command.c_str(), "r"), ::pclose);
  std::string output;
  char buffer[4096];
  for (size_t n; pipe && (n = std::fread(buffer, 1, sizeof buffer, pipe.get())) > 0;)
    output.append(buffer, n);
  return output;
}

TEST(SchemasFolder, EverySchemaCompilesFromItsFolder) {
  int schemas = 0;
  for (const auto &entry : std::filesystem::directory_iterator(VEKT_SCHEMAS_DIR)) {
    if (entry.path().extension() != ".xsd")
      continue;
    SCOPED_TRACE(entry.path().filename().string());
    ++schemas;
    // A schema that compiled goes on to reject the stand-in document; a
    // missing xmllint or a broken schema never gets that far.
    const std::string output = XmllintSchema(entry.path().string());
    EXPECT_EQ(output.find("failed to compile"), std::string::npos) << output;
    EXPECT_NE(output.find("- fails to validate"), std::string::npos) << output;
  }
  EXPECT_GT(schemas, 0);
}
