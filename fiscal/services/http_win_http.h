#pragma once
// The HTTP plug-in of the security facade over the request/response transport.

#include "fiscal/services/plugins.h"
#include "fiscal/services/win_req_resp.h"

#include <memory>

namespace vekt::fiscal::services {
/// Copies the facade's settings into its request object and runs the
/// exchange: the WinINet-like object when the facade's SSLHttpLib is
/// httpWinINet at creation, else the WinHTTP-like one.
class TDFeHttpWinHttp : public TDFeSSLHttpClass {
public:
  explicit TDFeHttpWinHttp(TDFeSSL &dfeSSL);

  std::string ClassName() const override { return "TDFeHttpWinHttp"; }
  void ConfigurarConexao() override;
  std::string GetDescricaoErro() override;
  void Executar() override;
  /// From any thread: the running exchange fails with "Conexão foi abortada".
  void Abortar() override;

  TVektWinReqResp &ReqResp() { return *reqResp_; }

private:
  std::unique_ptr<TVektWinReqResp> reqResp_;
};
} // namespace vekt::fiscal::services
