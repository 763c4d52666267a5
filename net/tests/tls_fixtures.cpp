/*
 * Shells out to openssl to build keys and certificates in one temporary folder, then hands tests a
 * shared object that locates them by name. The first request for that object creates the folder
 * and runs the commands in sequence; later requests return it as it stands. Later commands read
 * files written by earlier ones, so their order matters.
 */
#include <gtest/gtest.h>

#include "net/tests/tls_fixtures.h"

#include "platform/testing/test_support.h"

#include <memory>

namespace vekt::net::testing {
std::string RunTool(const std::string &command) {
  int status = 0;
  std::string output = vekt::testing::CommandOutput(command, &status);
  // A failed command is recorded without stopping, so the caller still gets the output and later
  // commands still run.
  EXPECT_EQ(status, 0) << command;
  return output;
}

static void Make(const std::string &dir) {
  const std::string cd = "cd " + vekt::testing::ShellQuote(dir) + " && ";
  auto key = [&](const std::string &name) {
    RunTool(cd + "openssl genrsa -out " + name + ".key 2048 2>/dev/null");
  };
  auto ca = [&](const std::string &name, const std::string &subject) {
    key(name);
    RunTool(cd + "openssl req -x509 -new -key " + name + ".key -subj '" + subject +
        "' -days 3650 -out " + name + ".pem 2>/dev/null");
  };
  // Signs with ca.pem and ca.key, so the "ca" pair has to exist before the first call.
  auto signedBy = [&](const std::string &name, const std::string &subject,
                      const std::string &extension) {
    key(name);
    RunTool(cd + "openssl req -new -key " + name + ".key -subj '" + subject + "' -out " + name +
        ".csr 2>/dev/null");
    // The extension is printf's format inside single quotes, so it must hold neither a percent
    // sign nor a quote.
    RunTool(cd + "printf '" + extension + "\\n' > " + name + ".ext && openssl x509 -req -in " + name +
        ".csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 365 -extfile " + name +
        ".ext -out " + name + ".pem 2>/dev/null");
    RunTool(cd + "openssl x509 -in " + name + ".pem -outform DER -out " + name + ".der");
    RunTool(cd + "openssl pkcs8 -topk8 -nocrypt -in " + name + ".key -outform DER -out " + name +
        ".key.der");
    RunTool(cd + "openssl pkcs12 -export -in " + name + ".pem -inkey " + name + ".key -passout pass:1234 -out " +
        name + ".pfx");
    RunTool(cd + "openssl pkcs12 -export -legacy -in " + name + ".pem -inkey " + name +
        ".key -passout pass:1234 -out " + name + "-legacy.pfx");
  };
  ca("ca", "/C=BR/O=Vekt Teste/CN=Vekt Teste CA");
  ca("otherca", "/C=BR/O=Outra/CN=Outra CA");
  signedBy("server", "/C=BR/O=Vekt Teste/CN=localhost",
           "subjectAltName=DNS:localhost,IP:127.0.0.1,IP:::1");
  signedBy("client", "/C=BR/O=Vekt Teste/CN=Cliente Teste", "extendedKeyUsage=clientAuth");
}

const TlsFixtures &Fixtures() {
  static std::unique_ptr<vekt::testing::TempFolder> folder;
  static TlsFixtures fixtures;
  // A null folder marks the first call. It is set before Make runs, so failed commands are not
  // tried again.
  if (!folder) {
    folder = std::make_unique<vekt::testing::TempFolder>();
    fixtures.folder = folder->Path();
    Make(fixtures.folder);
  }
  return fixtures;
}
} // namespace vekt::net::testing
