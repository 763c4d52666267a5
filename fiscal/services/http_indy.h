#pragma once
// The HTTP plug-in of httpIndy: the HTTPS transport in the manner of a SOAP
// HTTP component, which judges each reply by its status and content type.

#include "fiscal/services/plugins.h"
#include "fiscal/services/win_req_resp.h"

#include <memory>
#include <mutex>
#include <string>

namespace vekt::fiscal::services {
/// A reply the SOAP component refuses.
class ESOAPHTTPException : public runtime::Exception {
public:
  using runtime::Exception::Exception;
};

/// The transport as a SOAP HTTP component: the MIME type is the whole
/// Content-Type, the system's TLS versions, no bypass of the local host for
/// a proxy. A reply of status 300 or more (500, a SOAP Fault, excepted; the
/// redirections are followed) fails with "%s (%d) - '%s'" (the status text,
/// the status, the address), and one whose Content-Type is "text/plain" or
/// "text/html" with "Received content of invalid Content-Type setting: %s -
/// SOAP expects "text/xml"", before its body is read. Each reply is judged
/// on its own: a refused one does not refuse the next request.
class TVektSoapReqResp : public TVektWinINetReqResp {
public:
  TVektSoapReqResp();
  bool ReceiveResponse() override;
  /// The Content-Type of the last reply received; empty before the first.

private:
  std::string contentType_;
};

/// Posts through a TVektSoapReqResp with the facade's proxy, time-out,
/// client certificate and server-certificate check. HTTPResultCode is 200
/// when a body arrived and 0 otherwise, whatever the status was.
class TDFeHttpIndy : public TDFeSSLHttpClass {
public:
  explicit TDFeHttpIndy(TDFeSSL &dfeSSL);

  std::string ClassName() const override { return "TDFeHttpIndy"; }
  void ConfigurarConexao() override;
  /// \throws the component's ESOAPHTTPException or EVektWinReqResp.
  void Executar() override;
  /// From any thread: the running exchange fails, and the next one goes
  /// through a new component.
  void Abortar() override;

  /// The component the next exchange uses.
  std::shared_ptr<TVektSoapReqResp> ReqResp() const;

private:
  mutable std::mutex lock_; // guards the pointer, which Abortar replaces
  std::shared_ptr<TVektSoapReqResp> reqResp_;
};
} // namespace vekt::fiscal::services
