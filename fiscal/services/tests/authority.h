#pragma once
// The tax-authority simulator with a facade that trusts it and presents its
// client certificate: what the tests of the transport and of the sends share.

#include "fiscal/services/dfe_ssl.h"
#include "fiscal/services/http_win_http.h"
#include "platform/testing/test_support.h"
#include "tools/sefaz-simulator/testing/simulator_process.h"

#include <filesystem>
#include <memory>
#include <string>

namespace vekt::fiscal::services::testing {
using sefazsim::testing::SimulatorProcess;
using sefazsim::testing::SimulatorSettings;

inline const std::string kStatusNs = "http://www.portalfiscal.inf.br/nfe/wsdl/NFeStatusServico4";
inline const std::string kAction = kStatusNs + "/nfeStatusServicoNF";
inline const std::string kSoapType = "application/soap+xml; charset=utf-8";
inline const std::string kEnvelope =
    "<soap12:Envelope xmlns:soap12=\"http://www.w3.org/2003/05/soap-envelope\"><soap12:Body>"
    "<nfeDadosMsg xmlns=\"" +
    kStatusNs +
    "\"><consStatServ xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"4.00\"><tpAmb>2</tpAmb>"
    "<cUF>35</cUF><xServ>STATUS</xServ></consStatServ></nfeDadosMsg></soap12:Body></"
    "soap12:Envelope>";

/// Makes \p ssl present the simulator's client PFX and trust the CA
/// certificates of \p trustedFolder.
inline void ConfigureFor(TDFeSSL &ssl, const SimulatorProcess &sim,
                         const std::string &trustedFolder, TSSLHttpLib lib = httpWinHttp) {
  ssl.SetSSLCryptLib(cryWinCrypt);
  ssl.SetArquivoPFX(sim.PkiFile("cliente.pfx"));
  ssl.SetSenha("1234");
  ssl.SetPathCertificadosConfiaveis(trustedFolder);
  ssl.SetSSLHttpLib(lib);
  ssl.SetTimeOut(10000);
}

/// A simulator, a folder trusting its CA, and a facade with its client PFX.
struct Authority {
  explicit Authority(SimulatorSettings settings = {}, TSSLHttpLib lib = httpWinHttp)
      : sim(settings) {
    std::filesystem::copy_file(sim.PkiFile("ca.pem"), trusted.File("ca.pem"));
    ConfigureFor(ssl, sim, trusted.Path(), lib);
    http = std::make_unique<TDFeHttpWinHttp>(ssl);
  }
  std::string Send(const std::string &url, const std::string &body = kEnvelope, bool check = true) {
    return http->Enviar(body, url, kAction, kSoapType, "", check);
  }

  SimulatorProcess sim;
  vekt::testing::TempFolder trusted;
  TDFeSSL ssl;
  std::unique_ptr<TDFeHttpWinHttp> http;
};

inline std::string HeadOf(const std::string &request) {
  return request.substr(0, request.find("\r\n\r\n") + 2);
}
inline std::string BodyOf(const std::string &request) {
  return request.substr(request.find("\r\n\r\n") + 4);
}
} // namespace vekt::fiscal::services::testing
