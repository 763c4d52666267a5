#pragma once
// Runs the tax-authority simulator as a child process for a test: a fresh
// folder with its own test PKI, a free port on 127.0.0.1, started on
// construction (returns once it listens) and stopped on destruction. Safe
// under ctest -j: nothing is shared between two instances. The child also
// ends by itself when the test process dies or after 15 minutes.

#include <string>
#include <sys/types.h>
#include <vector>

namespace vekt::sefazsim::testing {
struct SimulatorSettings {
  bool tls13Only = false;
  bool verify = true;               ///< schema and signature checks
  std::string cnpj = "11222333000181"; ///< the client certificate's CNPJ
  std::vector<std::string> extraArguments;
};

/// One logged exchange.
struct LoggedExchange {
  std::string request; ///< bytes as received
  std::string reply;   ///< bytes as sent (empty when the connection was dropped)
  std::string details; ///< "name=value" lines: caminho, cliente, cnpj, tls, servico, rejeicao...
};

class SimulatorProcess {
public:
  explicit SimulatorProcess(SimulatorSettings settings = {});
  ~SimulatorProcess();
  SimulatorProcess(const SimulatorProcess &) = delete;
  SimulatorProcess &operator=(const SimulatorProcess &) = delete;

  int Port() const { return port_; }
  /// "https://127.0.0.1:PORT".
  std::string Origin() const;
  /// Origin + "/" + prefix + "/" + service (the address of a service).
  std::string Url(const std::string &prefix, const std::string &service) const;
  /// The test PKI: "ca.pem", "cliente.pem", "cliente.key", "cliente.pfx"
  /// (password "1234"), "servidor.pem"...
  std::string PkiFile(const std::string &name) const;
  /// The folder of \p prefix: files put there are served by GET.
  std::string PrefixFolder(const std::string &prefix) const;
  /// Sends control lines to \p prefix. \throws std::runtime_error when the
  /// simulator refuses them.
  void Control(const std::string &prefix, const std::string &lines) const;
  /// Every exchange logged for \p prefix, in order.
  std::vector<LoggedExchange> Log(const std::string &prefix) const;
  /// Writes the service-address INI of \p uf for \p prefix into \p path.
  void WriteIni(const std::string &path, const std::string &uf, const std::string &prefix) const;

  /// Sends \p pieces over one TLS connection with the test client
  /// certificate, each piece as its own write, and returns everything read
  /// until the reply is whole or the connection closes. Empty when the
  /// handshake fails. \p withCertificate false connects without one.
  std::string Exchange(const std::vector<std::string> &pieces, bool withCertificate = true) const;

  /// The simulator's path, for tests that start it themselves.
  static std::string Program();

  /// Stops the simulator and starts it again on the same folder, as after
  /// a machine's restart; it listens on another port then. \p killed: ended
  /// by SIGKILL, as a crash ends it, with no chance to put anything away.
  void Restart(bool killed = false);
  /// Stops the simulator where it is (SIGSTOP) until Resume: the system
  /// still takes connections, nothing answers them.
  void Pause() const;
  void Resume() const;

private:
  void Start();
  void Kill(bool killed = false);
  void RemoveFolder();

  std::string folder_;
  std::vector<std::string> arguments_;
  pid_t pid_ = -1;
  int port_ = 0;
};

/// Runs the simulator program with \p arguments and waits; its exit status.
int RunSimulator(const std::vector<std::string> &arguments);
} // namespace vekt::sefazsim::testing
