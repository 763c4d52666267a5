/*
 * Runs the Python server as a child process on a free loopback port and learns what it has read
 * from a file the server appends to. The constructor builds the whole command line, starts the
 * process and waits for its port, so the outcome is settled when it returns. Data, key,
 * certificate, log and request lines all live in the one temporary folder.
 */
#include "platform/testing/misbehaving_server.h"

#include <algorithm>
#include <filesystem>

namespace vekt::testing {
namespace {
const char *ModeName(Misbehaviour what) {
  switch (what) {
  case Misbehaviour::Silent: return "silent";
  case Misbehaviour::SilentAfterHandshake: return "tls";
  case Misbehaviour::Drip: return "drip";
  case Misbehaviour::Oversized: return "big";
  case Misbehaviour::Raw: return "raw";
  case Misbehaviour::EndlessHeaders: return "headers";
  case Misbehaviour::GzipWithoutHeader: return "gzip";
  case Misbehaviour::RedirectChain: return "redirect";
  case Misbehaviour::DocZips: return "doczips";
  }
  return "";
}
} // namespace

MisbehavingServer::MisbehavingServer(Misbehaviour what, const std::string &data, bool tls)
    : port_(FreeLoopbackPort()), tls_(tls) {
  std::string arg = data;
  // These bytes go through a file: ChildProcess passes each argument as a C string, which a zero
  // byte would cut short.
  if (what == Misbehaviour::Drip || what == Misbehaviour::Raw) {
    arg = folder_.File("data");
    WriteBytes(arg, data);
  }
  // The arguments are positional, so "-" holds the place of empty data and the request file stays
  // fifth after the script.
  std::vector<std::string> argv = {"/usr/bin/python3", VEKT_TESTING_DIR "/misbehaving_server.py",
                                   std::to_string(port_), ModeName(what), arg.empty() ? "-" : arg,
                                   folder_.File("requests")};
  if (tls) {
    std::filesystem::create_directory(TrustedFolder());
    const std::string cert = TrustedFolder() + "/server.pem", key = folder_.File("server.key");
    int status = -1;
    CommandOutput("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes "
                  "-days 2 -subj /CN=localhost -addext "
                  "subjectAltName=DNS:localhost,IP:127.0.0.1 -keyout " +
                      ShellQuote(key) + " -out " + ShellQuote(cert) + " 2>/dev/null",
                  &status);
    // No process is started then, and ready_ stays false.
    if (status != 0)
      return;
    argv.push_back(cert);
    argv.push_back(key);
  }
  process_ = std::make_unique<ChildProcess>(argv, folder_.File("server.log"), kCpuSeconds);
  ready_ = process_->WaitForTcpPort(port_);
}

// process_ is declared after folder_ and so destroyed first: the server has ended before its
// folder is removed.
MisbehavingServer::~MisbehavingServer() = default;

std::string MisbehavingServer::Url(const std::string &path) const {
  return (tls_ ? "https://127.0.0.1:" : "http://127.0.0.1:") + std::to_string(port_) + path;
}

int MisbehavingServer::Requests() const {
  const std::string lines = ReadBytes(folder_.File("requests"));
  // One line stands for one request; before the file exists it reads as empty, which counts 0.
  return static_cast<int>(std::count(lines.begin(), lines.end(), '\n'));
}

void MisbehavingServer::Stop() { process_.reset(); }
} // namespace vekt::testing
