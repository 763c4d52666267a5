#pragma once
// The HTTP plug-in of httpOpenSSL: the network library's HTTP client over
// its OpenSSL TLS sockets, the PFX as client certificate.

#include "fiscal/services/plugins.h"
#include "net/http_send.h"

#include <memory>
#include <string>

namespace vekt::fiscal::services {
/// Runs each exchange through one THTTPSend. The server's certificate is
/// checked (chain against the system's authorities and the trusted folder,
/// and the host name) unless the facade turns that off. Every exception is
/// an EVektDFeException whose text is kept for GetDescricaoErro.
class TDFeHttpOpenSSL : public TDFeSSLHttpClass {
public:
  explicit TDFeHttpOpenSSL(TDFeSSL &dfeSSL);
  ~TDFeHttpOpenSSL() override;

  std::string ClassName() const override { return "TDFeHttpOpenSSL"; }
  /// \throws EVektDFeException "%s, não suporta %s" (the OpenSSL version and
  /// the SSLType's name) when the library lacks that protocol's method, or
  /// the crypto plug-in's refusal of PFX bytes.
  void ConfigurarConexao() override;
  /// The socket's last error text, else the last error raised here.
  std::string GetDescricaoErro() override;
  /// \throws EVektDFeException "Erro Interno: %d\r\nErro HTTP: %d\r\nURL: %s"
  /// + CRLF + GetDescricaoErro when the exchange fails.
  void Executar() override;
  /// From any thread: closes the socket, so a running exchange fails.
  void Abortar() override;

  net::THTTPSend &HTTPSend() { return *http_; }

private:
  [[noreturn]] void Falhar(const std::string &texto);
  void VerificarSSLType();
  /// A file of the system's authorities and those of the trusted folder.
  std::string ArquivoAutoridades();

  std::unique_ptr<net::THTTPSend> http_;
  std::string erro_;
  std::string arquivoCA_, pastaCA_;
};
} // namespace vekt::fiscal::services
