/*
 * Posts requests through a replaceable component and turns unsuitable replies into exceptions.
 * Executar configures the current component, runs it and copies back its codes and headers.
 * Abortar may swap the component meanwhile, so the pointer is read and replaced under lock_.
 */
#include "fiscal/services/http_indy.h"

#include "fiscal/services/dfe_ssl.h"
#include "platform/runtime/format.h"
#include "platform/runtime/text.h"

namespace vekt::fiscal::services {
TVektSoapReqResp::TVektSoapReqResp() {
  userAgent_ = "SOAP Vekt/1.0";
}

bool TVektSoapReqResp::ReceiveResponse() {
  if (!TVektWinINetReqResp::ReceiveResponse())
    return false;
  const int32_t status = GetHttpResultCode();
  const bool redirecionado = status == 301 || status == 302 || status == 303 || status == 307;
  // Status 500 passes so that the SOAP Fault in its body can be read. Other codes from 300 up are
  // refused, 304 among them, unless they are one of the four redirections.
  if (status >= 300 && status != 500 && !redirecionado) {
    // "HTTP/1.1 404 Not Found": the text after the code.
    std::string texto = HeaderResp().Count() > 0 ? HeaderResp()[0] : std::string();
    // The first pass leaves "404 Not Found" and the second "Not Found". A line with too few blanks
    // ends as an empty text.
    for (int skip = 0; skip < 2 && !texto.empty(); ++skip) {
      const auto blank = texto.find(' ');
      texto = blank == std::string::npos ? std::string() : texto.substr(blank + 1);
    }
    throw ESOAPHTTPException(runtime::Format("%s (%d) - '%s'", texto, status, URL()));
  }
  contentType_ = HeaderResp().FieldValue("Content-Type");
  // The whole value is compared in lower case, so "Text/HTML" is refused, while one followed by a
  // charset is not equal and passes.
  const std::string tipo = runtime::LowerCase(contentType_);
  if (tipo == "text/plain" || tipo == "text/html")
    throw ESOAPHTTPException(runtime::Format(
        "Received content of invalid Content-Type setting: %s - SOAP expects \"text/xml\"",
        contentType_));
  return true;
}

TDFeHttpIndy::TDFeHttpIndy(TDFeSSL &dfeSSL)
    : TDFeSSLHttpClass(dfeSSL), reqResp_(std::make_shared<TVektSoapReqResp>()) {}

std::shared_ptr<TVektSoapReqResp> TDFeHttpIndy::ReqResp() const {
  std::lock_guard guard(lock_);
  return reqResp_;
}

void TDFeHttpIndy::ConfigurarConexao() {
  TDFeSSLHttpClass::ConfigurarConexao();
  TVektWinReqResp &request = *ReqResp();
  // Must come first, since it would undo the settings below. With no proxy host configured, the
  // proxy settings stay at these defaults.
  request.RestoreDefaults();
  if (!dfeSSL_.ProxyHost().empty()) {
    request.SetProxyHost(dfeSSL_.ProxyHost());
    request.SetProxyPort(dfeSSL_.ProxyPort());
    request.SetProxyUser(dfeSSL_.ProxyUser());
    request.SetProxyPass(dfeSSL_.ProxyPass());
  }
  request.SetURL(url_);
  request.SetMethod(method_.empty() ? "POST" : method_);
  // The MIME type replaces the Content-Type whole.
  request.SetMimeType(mimeType_);
  request.SetCharset("");
  request.SetSOAPAction(soapAction_);
  request.HeaderReq().AddStrings(headerReq_);
  // A null context means that no client certificate is presented.
  request.SetCertContext(dfeSSL_.UseCertificateHTTP() ? dfeSSL_.CertContextWinApi() : nullptr);
  request.SetTimeOut(dfeSSL_.TimeOut());
  request.SetVerifyServer(dfeSSL_.VerificarCertificadoServidor());
  request.SetTrustedFolder(dfeSSL_.PathCertificadosConfiaveis());
  request.SetData(dataReq_.DataString());
}

void TDFeHttpIndy::Executar() {
  ConfigurarConexao();
  const std::shared_ptr<TVektSoapReqResp> request = ReqResp();
  // The component reports no status: a body is taken for success.
  auto codigos = [&] {
    internalErrorCode_ = request->InternalErrorCode();
    httpResultCode_ = dataResp_.Size() > 0 ? 200 : 0;
  };
  dataReq_.SetPosition(0);
  try {
    request->Execute(dataResp_);
  } catch (...) {
    // The codes are recorded on failure as well, before the original exception goes on to the
    // caller.
    codigos();
    throw;
  }
  codigos();
  headerResp_.SetText(request->HeaderResp().Text());
}

// The running exchange keeps its component until it returns.
void TDFeHttpIndy::Abortar() {
  std::lock_guard guard(lock_);
  // The old component is aborted before it is replaced, both under the lock, so ReqResp never
  // returns the aborted one afterwards.
  reqResp_->Abort();
  reqResp_ = std::make_shared<TVektSoapReqResp>();
}
} // namespace vekt::fiscal::services
