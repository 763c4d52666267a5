#include <gtest/gtest.h>

#include "platform/certstore/tests/fixtures.h"

using namespace vekt::certstore::testing;
using vekt::testing::CommandOutput;

using ToolTest = StoreRootTest;

// Runs the tool with \p input on its standard input; output and error together.
// \p environment ("NAME=value ") goes before the tool.
static std::string Tool(const std::string &args, const std::string &input, int *status,
                        const std::string &environment = "") {
  return CommandOutput("printf '%s\\n' '" + input + "' | " + environment + VEKT_CERTSTORE_TOOL " " +
                        args + " 2>&1",
                    status);
}

TEST_F(ToolTest, ImportListAndRemove) {
  int status = -1;
  const std::string pfx = FixtureDir() + "/ecnpj-legacy.pfx";
  std::string out = Tool("import '" + pfx + "'", "1234", &status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find("0080A1B2C3D4"), std::string::npos) << out;

  out = Tool("list", "", &status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find("S\xC3\xA9rie:      0080A1B2C3D4"), std::string::npos) << out;
  EXPECT_NE(out.find("CNPJ/CPF:   11222333000181"), std::string::npos) << out;
  EXPECT_NE(out.find("Validade:   01/01/2025 00:00:00 a 31/12/2034 23:59:59"), std::string::npos)
      << out;

  // The accented password typed in UTF-8 opens the file protected with it.
  out = Tool("--store Outro import '" + FixtureDir() + "/ecnpj-accent.pfx'",
             "Senha \xC3\xA7\xC3\xA9", &status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_TRUE(fs::exists(root_ + "/current-user/Outro"));

  out = Tool("remove 0080A1B2C3D4", "", &status);
  EXPECT_EQ(status, 0) << out;
  out = Tool("remove 0080A1B2C3D4", "", &status);
  EXPECT_EQ(status, 1) << out;
  EXPECT_NE(out.find("n\xC3\xA3o encontrado"), std::string::npos) << out;
}

TEST_F(ToolTest, ErrorsAreReportedWithTheirExitStatus) {
  struct Case {
    const char *name;
    std::string args, input;
    int status;
    const char *text;
  };
  const Case cases[] = {
      {"wrong password", "import '" + FixtureDir() + "/ecnpj.pfx'", "4321", 1, "senha"},
      {"not a pfx", "import '" + FixtureDir() + "/ecnpj.pem'", "1234", 1, "PFX"},
      {"missing file", "import '" + FixtureDir() + "/nada.pfx'", "1234", 1, "nada.pfx"},
      {"missing store", "--local-machine list", "", 1, "local-machine/My"},
      {"no command", "", "", 2, "Uso:"},
      {"unknown option", "--x list", "", 2, "Uso:"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    int status = -1;
    std::string out = Tool(c.args, c.input, &status);
    EXPECT_EQ(status, c.status) << out;
    EXPECT_NE(out.find(c.text), std::string::npos) << out;
  }
  EXPECT_FALSE(fs::exists(root_ + "/current-user/My"));
}

// The store's folder is a path (UTF-8) and its name text: the tool shows the
// folder of an accented root and store name once, in the terminal's UTF-8,
// and the folder on disk is named in UTF-8.
TEST_F(ToolTest, AnAccentedFolderIsShownAsItIsNamed) {
  const std::string root = root_ + "/jo\xC3\xA3o";
  int status = -1;
  const std::string out =
      Tool("--store 'A\xC3\xA7\xC3\xA3o' import '" + FixtureDir() + "/ecnpj-legacy.pfx'", "1234",
           &status, "VEKTNFE_CERTSTORE='" + root + "' ");
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find("importado em " + root + "/current-user/A\xC3\xA7\xC3\xA3o:"),
            std::string::npos)
      << out;
  EXPECT_TRUE(fs::is_directory(root + "/current-user/A\xC3\xA7\xC3\xA3o"));
}
