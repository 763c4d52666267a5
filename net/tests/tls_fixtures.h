#pragma once
// Certificates made by the openssl tool once per test run: a test CA, a
// server certificate for "localhost", a client certificate as PEM, DER and
// PKCS#12 (modern and the older RC2-40 format, password "1234"), and a
// second CA that signed neither.
#include <string>

namespace vekt::net::testing {
struct TlsFixtures {
  std::string folder;
  std::string File(const std::string &name) const { return folder + "/" + name; }
};

/// The fixtures, made on first use in a folder that lives for the process.
const TlsFixtures &Fixtures();

/// Runs \p command with /bin/sh; fails the current test when its status is
/// not 0. Returns its standard output.
std::string RunTool(const std::string &command);
} // namespace vekt::net::testing
