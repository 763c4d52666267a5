/*
 * Sends requests over OpenSSL with one HTTP object that is reused from call to call. Executar has
 * ConfigurarConexao reset and fill that object, then copies the reply's body, headers and codes
 * into the base class's members. Failures leave their text in erro_, which GetDescricaoErro uses
 * when the socket has no description. The trusted authorities are gathered into one temporary file
 * that lives as long as this object.
 */
#include "fiscal/services/http_openssl.h"

#include "fiscal/model/dfe_exception.h"
#include "fiscal/services/dfe_ssl.h"
#include "net/ssl_lib.h"
#include "net/utilities.h"
#include "platform/runtime/files.h"
#include "platform/runtime/format.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace vekt::fiscal::services {
using model::EVektDFeException;

namespace {
const char kUserAgent[] = "VektNet OpenSSL Vekt/1.0";
const char kSistema[] = "/etc/ssl/certs/ca-certificates.crt";

// A file that cannot be opened gives an empty text, not an error, so a missing system bundle
// merely adds no authorities.
std::string LerArquivo(const std::filesystem::path &path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}
} // namespace

TDFeHttpOpenSSL::TDFeHttpOpenSSL(TDFeSSL &dfeSSL)
    : TDFeSSLHttpClass(dfeSSL), http_(std::make_unique<net::THTTPSend>()) {}

TDFeHttpOpenSSL::~TDFeHttpOpenSSL() {
  if (!arquivoCA_.empty())
    ::unlink(arquivoCA_.c_str());
}

// The text is stored before throwing so that it can still be asked for after the exception was
// caught.
void TDFeHttpOpenSSL::Falhar(const std::string &texto) {
  erro_ = texto;
  throw EVektDFeException(texto);
}

// The method the TLS plug-in will ask the library for: a library without it
// cannot speak that protocol at all.
void TDFeHttpOpenSSL::VerificarSSLType() {
  const net::TSSLType tipo = dfeSSL_.SSLType();
  const SSL_METHOD *method = nullptr;
  switch (tipo) {
  case net::LT_SSLv2:
    method = net::SslLibMethodSSLv2();
    break;
  case net::LT_SSLv3:
    method = net::SslLibMethodSSLv3();
    break;
  case net::LT_TLSv1:
    method = net::SslLibMethodTLSv1();
    break;
  case net::LT_TLSv1_1:
    method = net::SslLibMethodTLSv1_1();
    break;
  case net::LT_TLSv1_2:
    method = net::SslLibMethodTLSv1_2();
    break;
  default:
    method = net::SslLibMethodTLS();
    // Libraries before 1.1 have no general TLS method; their SSLv23 method is the one that
    // negotiates the version.
    if (!method && !net::SslLibIsVersion11OrLater())
      method = net::SslLibMethodSSLv23();
    break;
  }
  if (!method)
    Falhar(
        runtime::Format("%s, não suporta %s", net::SslLibVersionText(0), net::SSLTypeName(tipo)));
}

// Written again only when the trusted folder changes; private to the process.
std::string TDFeHttpOpenSSL::ArquivoAutoridades() {
  const std::string pasta = dfeSSL_.PathCertificadosConfiaveis();
  // Only the folder's name is compared, so certificates added to the same folder are not noticed
  // until the name changes.
  if (!arquivoCA_.empty() && pasta == pastaCA_)
    return arquivoCA_;
  std::string pem = LerArquivo(kSistema);
  std::error_code error;
  const std::string pastaNoDisco = runtime::PathOfText(pasta);
  // The error_code overloads make a missing or unreadable folder contribute nothing instead of
  // throwing.
  if (!pasta.empty() && std::filesystem::is_directory(pastaNoDisco, error))
    for (const auto &entry : std::filesystem::directory_iterator(pastaNoDisco, error))
      if (entry.is_regular_file(error))
        pem += "\n" + LerArquivo(entry.path());
  if (arquivoCA_.empty()) {
    std::string modelo = (std::filesystem::temp_directory_path() / "vekt-ca-XXXXXX").string();
    // mkstemp creates the file and writes the unique name over the six X characters, so modelo
    // holds the real path afterwards.
    const int fd = ::mkstemp(modelo.data());
    if (fd < 0)
      Falhar("Erro ao criar arquivo de Autoridades Certificadoras");
    ::close(fd);
    arquivoCA_ = modelo;
  }
  // The same file is emptied and filled again after a folder change, so the destructor has a
  // single path to remove.
  std::ofstream(arquivoCA_, std::ios::binary | std::ios::trunc) << pem;
  pastaCA_ = pasta;
  return arquivoCA_;
}

void TDFeHttpOpenSSL::ConfigurarConexao() {
  TDFeSSLHttpClass::ConfigurarConexao();
  net::THTTPSend &http = *http_;
  // Clears what the previous request left in the shared object, so it has to precede the settings
  // and headers below.
  http.ResetState();
  erro_.clear();
  http.ProxyHost = dfeSSL_.ProxyHost();
  http.ProxyPort = dfeSSL_.ProxyPort();
  http.ProxyUser = dfeSSL_.ProxyUser();
  http.ProxyPass = dfeSSL_.ProxyPass();
  http.MimeType = mimeType_;
  http.UserAgent = kUserAgent;
  http.Protocol = "1.1";
  if (!soapAction_.empty())
    http.Headers().Add("SOAPAction: \"" + soapAction_ + "\"");
  for (int i = 0; i < headerReq_.Count(); ++i)
    http.Headers().Add(headerReq_[i]);

  net::TTCPBlockSocket &sock = http.Sock();
  net::TCustomSSL &ssl = sock.SSL();
  if (dfeSSL_.UseCertificateHTTP()) {
    try {
      ssl.PFX.Set(dfeSSL_.SSLCryptClass().GetDadosPFX());
    } catch (const EVektDFeException &e) {
      // The text is noted for GetDescricaoErro, and the rethrow keeps the original exception.
      erro_ = e.Message();
      throw;
    }
    ssl.KeyPassword.Set(dfeSSL_.Senha());
  } else {
    // Emptied explicitly, otherwise the certificate and password of an earlier request could
    // remain in use.
    ssl.PFX.Set("");
    ssl.KeyPassword.Set("");
  }
  // Checked before connecting, so an unsupported protocol is reported by name instead of as a
  // failed handshake.
  VerificarSSLType();
  ssl.SSLType = dfeSSL_.SSLType();
  ssl.VerifyCert = dfeSSL_.VerificarCertificadoServidor();
  // The authorities file is prepared only when the server is to be verified, which spares the disk
  // work otherwise.
  ssl.SetCertCAFile(ssl.VerifyCert ? ArquivoAutoridades() : std::string());
  ssl.SNIHost = ssl.VerifyCert ? net::SplitUrl(url_).Host : std::string();

  const int timeOut = dfeSSL_.TimeOut();
  http.Timeout = timeOut;
  sock.SetSendTimeout(timeOut);
  sock.SetRecvTimeout(timeOut);
  sock.ConnectionTimeout = timeOut;
  sock.NonblockSendTimeout = timeOut;
  sock.SocksTimeout = timeOut;
  sock.HTTPTunnelTimeout = timeOut;
  sock.InterPacketTimeout = false;
  if (dataReq_.Size() > 0) {
    const std::string body = dataReq_.DataString();
    http.Document().WriteBuffer(body.data(), static_cast<int64_t>(body.size()));
  }
  http.AddPortNumberToHost = false;
}

std::string TDFeHttpOpenSSL::GetDescricaoErro() {
  const std::string descricao = http_->Sock().LastErrorDesc();
  // The socket's description comes first; erro_ covers failures that happened before the socket
  // was used.
  return descricao.empty() ? erro_ : descricao;
}

void TDFeHttpOpenSSL::Executar() {
  ConfigurarConexao();
  const bool ok = http_->ExecuteRequest(method_, url_);
  // Both codes are copied before the check because the error message and the caller need them on
  // failure too. The status itself is not judged: if the exchange succeeded, any status is left to
  // the caller.
  httpResultCode_ = http_->ResultCode();
  internalErrorCode_ = http_->Sock().LastError();
  if (!ok)
    Falhar(runtime::Format("Erro Interno: %d\r\nErro HTTP: %d\r\nURL: %s", internalErrorCode_,
                           httpResultCode_, url_) +
           "\r\n" + GetDescricaoErro());
  runtime::TMemoryStream &document = http_->Document();
  // Size counts from the start of the stream, so the position must be at the start for the whole
  // body to be read.
  document.SetPosition(0);
  const std::string body = net::StreamReadString(document, document.Size());
  dataResp_.WriteBuffer(body.data(), static_cast<int64_t>(body.size()));
  dataResp_.SetPosition(0);
  headerResp_.SetText(http_->Headers().Text());
}

void TDFeHttpOpenSSL::Abortar() {
  // Closes only the connection. The HTTP object stays, so Executar can still read its codes and a
  // later request can reuse it.
  http_->Sock().CloseSocket();
}
} // namespace vekt::fiscal::services
