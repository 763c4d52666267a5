#pragma once
// The authority's side of one HTTP request: the control path, the faults on
// demand, static files and the SOAP 1.2 dispatch to the service handlers,
// with the independent checks of each request document.

#include "tools/sefaz-simulator/http.h"
#include "tools/sefaz-simulator/oracle.h"
#include "tools/sefaz-simulator/services.h"
#include "tools/sefaz-simulator/state.h"

#include <memory>
#include <string>
#include <vector>

namespace vekt::sefazsim {
/// What the TLS layer learnt of the client.
struct ClientInfo {
  std::string subject;
  std::string cnpj; ///< digits; empty when the certificate holds none
  std::string tls;  ///< "TLSv1.2"...
  std::string address;
  bool resumed = false; ///< the TLS session was resumed
};

/// What to do with the connection.
struct Reply {
  std::string bytes; ///< the whole HTTP response
  bool close = false;
  bool drop = false; ///< close without answering
  int delayMs = 0;   ///< wait before answering (or dropping)
};

struct SimulatorOptions {
  std::string dataFolder;
  std::string schemasFolder;
  std::vector<std::string> trustedPem; ///< CAs of the signers' certificates
  bool verify = true;                  ///< schema and signature checks
};

class Simulator {
public:
  explicit Simulator(SimulatorOptions options);

  /// The authority ("https://127.0.0.1:PORT") used in absolute locations.
  void SetOrigin(std::string origin) { origin_ = std::move(origin); }

  /// Answers \p request, received as the bytes \p raw, and logs both.
  Reply Handle(const HttpRequest &request, const std::string &raw, const ClientInfo &client);
  /// Answers a request that could not be read whole (400, 411, 413, 431): the
  /// connection closes after it.
  static Reply Refuse(int status, const std::string &text);

private:
  Reply Control(PrefixState &prefix, const HttpRequest &request);
  Reply Fault(const HttpRequest &request, const Scenario &scenario, bool &handled);
  Reply StaticFile(PrefixState &prefix, const std::vector<std::string> &segments);
  Reply Soap(PrefixState &prefix, const HttpRequest &request, const ClientInfo &client,
             const std::string &section, std::string &details);

  SimulatorOptions options_;
  std::string origin_;
  PrefixRegistry prefixes_;
  Oracle oracle_;
  std::vector<ServiceInfo> services_;
};

/// A SOAP 1.2 Fault envelope with \p reason.
std::string SoapFaultEnvelope(const std::string &code, const std::string &reason);
/// The reply envelope: \p document inside \p element in namespace \p ns.
std::string ResultEnvelope(const std::string &ns, const std::string &document,
                           const std::string &element = "nfeResultMsg");
} // namespace vekt::sefazsim
