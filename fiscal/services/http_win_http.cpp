/*
 * Carries the facade's settings into a request object chosen once, at construction, and runs the
 * exchange through it. Executar configures the request anew each time, so a facade setting changed
 * between two calls takes effect, and copies the result codes back whether the exchange succeeds
 * or fails.
 */
#include "fiscal/services/http_win_http.h"

#include "fiscal/services/dfe_ssl.h"

namespace vekt::fiscal::services {
TDFeHttpWinHttp::TDFeHttpWinHttp(TDFeSSL &dfeSSL) : TDFeSSLHttpClass(dfeSSL) {
  if (dfeSSL.SSLHttpLib() == httpWinINet)
    reqResp_ = std::make_unique<TVektWinINetReqResp>();
  else
    reqResp_ = std::make_unique<TVektWinHTTPReqResp>();
}

void TDFeHttpWinHttp::ConfigurarConexao() {
  TDFeSSLHttpClass::ConfigurarConexao();
  TVektWinReqResp &request = *reqResp_;
  // The request object is reused from one exchange to the next, so the reset has to come ahead of
  // the setters.
  request.RestoreDefaults();
  request.SetProxyHost(dfeSSL_.ProxyHost());
  request.SetProxyPort(dfeSSL_.ProxyPort());
  request.SetProxyUser(dfeSSL_.ProxyUser());
  request.SetProxyPass(dfeSSL_.ProxyPass());
  request.SetURL(url_);
  request.SetMethod(method_);
  request.SetMimeType(mimeType_);
  request.SetSOAPAction(soapAction_);
  request.HeaderReq().AddStrings(headerReq_);
  request.SetCertContext(dfeSSL_.UseCertificateHTTP() ? dfeSSL_.CertContextWinApi() : nullptr);
  request.SetSSLType(dfeSSL_.SSLType());
  request.SetTimeOut(dfeSSL_.TimeOut());
  request.SetVerifyServer(dfeSSL_.VerificarCertificadoServidor());
  request.SetTrustedFolder(dfeSSL_.PathCertificadosConfiaveis());
  if (dataReq_.Size() > 0)
    request.SetData(dataReq_.DataString());
}

std::string TDFeHttpWinHttp::GetDescricaoErro() {
  return reqResp_->GetErrorMessage(reqResp_->InternalErrorCode());
}

void TDFeHttpWinHttp::Executar() {
  ConfigurarConexao();
  try {
    reqResp_->Execute(dataResp_);
  } catch (...) {
    // Copied before the rethrow, so whoever catches the exception can still read both codes; the
    // response headers are taken only on success.
    httpResultCode_ = reqResp_->HttpResultCode();
    internalErrorCode_ = reqResp_->InternalErrorCode();
    throw;
  }
  httpResultCode_ = reqResp_->HttpResultCode();
  internalErrorCode_ = reqResp_->InternalErrorCode();
  headerResp_.SetText(reqResp_->HeaderResp().Text());
}

void TDFeHttpWinHttp::Abortar() { reqResp_->Abort(); }
} // namespace vekt::fiscal::services
