/*
 * Holds what the crypto, HTTP and XML signature plug-ins have in common, and throws an error
 * naming the class for operations a plug-in does not offer. CarregarCertificado unloads the old
 * certificate, picks one source and confirms the result; files and downloads are first turned into
 * bytes in DadosPFX and then take the path of CarregarCertificadoDeDadosPFX, which the concrete
 * class supplies. The settings live in the facade dfeSSL_, and assigning DadosPFX there clears the
 * other sources, so they must be read beforehand. On the HTTP side, Enviar fills the request
 * fields, has Executar run and turns the response fields into a result or a single error report.
 */
#include "fiscal/services/plugins.h"

#include "base/strings.h"
#include "fiscal/model/dfe_exception.h"
#include "fiscal/services/dfe_ssl.h"
#include "platform/runtime/clock.h"
#include "platform/runtime/datetime.h"
#include "platform/runtime/files.h"
#include "platform/runtime/format.h"
#include "platform/runtime/text.h"

#include <filesystem>
#include <sys/stat.h>

namespace vekt::fiscal::services {
using model::EVektDFeException;

void RaiseNaoSuportado(const std::string &operacao, const std::string &classe) {
  throw EVektDFeException("\"" + operacao + "\" não suportado em: " + classe);
}

TDFeSSLCryptClass::TDFeSSLCryptClass(TDFeSSL &dfeSSL) : dfeSSL_(dfeSSL) {}

void TDFeSSLCryptClass::RaiseNaoSuportado(const std::string &operacao) const {
  // The qualifier is needed: the plain name would find this one-argument member and hide the free
  // function.
  services::RaiseNaoSuportado(operacao, ClassName());
}

// Null means that the plug-in has no store handle to offer, so callers have to check for it.
const certstore::Certificate *TDFeSSLCryptClass::GetCertContextWinApi() {
  return nullptr;
}

std::string TDFeSSLCryptClass::GetDadosPFX() {
  return dfeSSL_.DadosPFX();
}

void TDFeSSLCryptClass::CarregarCertificadoDeArquivoPFX() {
  const std::string arquivo = dfeSSL_.ArquivoPFX();
  if (!runtime::FileExists(arquivo))
    throw EVektDFeException("Arquivo: " + arquivo + " não encontrado");
  std::string dados;
  // Read errors are rethrown as EVektDFeException, so callers have one type to catch for a missing
  // and for an unreadable file.
  try {
    dados = runtime::ReadFileBytes(arquivo);
  } catch (const runtime::Exception &e) {
    throw EVektDFeException(e.Message());
  }
  dfeSSL_.SetDadosPFX(dados); // clears the other sources
  CarregarCertificadoDeDadosPFX();
}

// The local date of the file's last change; 0 when it cannot be read.
static runtime::TDateTime DataDoArquivo(const std::string &arquivo) {
  struct stat info;
  // The zero date lies before today, so a copy whose date cannot be read counts as old.
  if (::stat(runtime::PathOfText(arquivo).c_str(), &info) != 0)
    return {};
  return runtime::UnixToDateTime(info.st_mtime, false);
}

// Loading assigns DadosPFX, whose setter clears the address and the cache
// path in the facade: both are copied first.
void TDFeSSLCryptClass::CarregarCertificadoDeURLPFX() {
  // A failure leaves nothing loaded: neither the cache read first nor a
  // certificate of another company.
  try {
    BaixarCertificadoDeURLPFX();
  } catch (...) {
    DescarregarCert();
    throw;
  }
}

// Tries the cached copy first, and otherwise downloads, loads and checks the new certificate. The
// cache is written last, so a download that is refused leaves the earlier copy in place.
void TDFeSSLCryptClass::BaixarCertificadoDeURLPFX() {
  const std::string cache = dfeSSL_.ArquivoPFX();
  const std::string url = dfeSSL_.URLPFX();
  std::string cnpjAtual;
  if (!cache.empty() && runtime::FileExists(cache)) {
    CarregarCertificadoDeArquivoPFX();
    LerInfoCertificadoCarregado();
    // Remembered to compare with the download. It stays empty without a cached copy, and the
    // comparison is then skipped.
    cnpjAtual = dadosCertificado_.CNPJ();
    // Whole days are compared: an end 16 days ahead lets the copy be used as it is, while one 15
    // days ahead requires a file written today.
    const runtime::TDateTime hoje = runtime::Date();
    // A certificate close to its end is used only while the copy is from
    // today, so a renewed one on the server is fetched once a day.
    if (runtime::DateOf(dadosCertificado_.DataVenc()) - hoje > 15 ||
        runtime::DateOf(DataDoArquivo(cache)) >= hoje)
      return;
  }

  std::string dados;
  int32_t status = 0;
  const bool usarCertificado = dfeSSL_.UseCertificateHTTP();
  // The download goes out without a client certificate. The caller's setting is put back on both
  // ways out, before the status is looked at.
  dfeSSL_.SetUseCertificateHTTP(false);
  try {
    dados = dfeSSL_.HTTPGet(url);
    status = dfeSSL_.HTTPResultCode();
  } catch (...) {
    dfeSSL_.SetUseCertificateHTTP(usarCertificado);
    throw;
  }
  dfeSSL_.SetUseCertificateHTTP(usarCertificado);
  // Only 200 to 202 pass, so a 204 or a redirect that reaches this point is an error too.
  if (status < 200 || status > 202)
    throw EVektDFeException(
        runtime::Format("Http erro %d, baixando Certificado de %s", status, url));
  const std::string invalido = runtime::Format("Certificado obtido de %s é inválido", url);
  if (dados.empty())
    throw EVektDFeException(invalido);
  // Whatever goes wrong while loading, a wrong password included, is reported as an invalid
  // certificate from this address; the original message is dropped.
  try {
    dfeSSL_.SetDadosPFX(dados);
    dfeSSL_.DescarregarCert();
    CarregarCertificadoDeDadosPFX();
    LerInfoCertificadoCarregado();
  } catch (const std::exception &) {
    throw EVektDFeException(invalido);
  }
  // Checked before the cache is written, so another company's certificate does not replace the
  // copy. The caller then unloads it.
  if (!cnpjAtual.empty() && dadosCertificado_.CNPJ() != cnpjAtual)
    throw EVektDFeException(
        runtime::Format("CNPJ do Certificado obtido de %s é diferente do CNPJ atual", url));
  if (!cache.empty()) {
    // The copy holds a private key: only its owner reads it, and a reader
    // finds the old copy or the new one, never part of one.
    runtime::ForceDirectories(std::filesystem::path(cache).parent_path().string());
    // A failed write also fails the whole load: the exception passes through
    // CarregarCertificadoDeURLPFX, which unloads the new certificate.
    try {
      runtime::WriteFileAtomically(cache, dados, 0600);
    } catch (const runtime::Exception &e) {
      throw EVektDFeException(e.Message());
    }
  }
}

// The file and download paths end here as well, so a plug-in that does not override this can load
// from none of the three.
void TDFeSSLCryptClass::CarregarCertificadoDeDadosPFX() {
  throw EVektDFeException("\"CarregarCertificadoDeDadosPFX\" não implementado em: " + ClassName());
}

// TDFeOpenSSL keeps this refusal, so with only NumeroSerie configured its loading ends in this
// exception.
void TDFeSSLCryptClass::CarregarCertificadoDeNumeroSerie() {
  RaiseNaoSuportado("CarregarCertificadoDeNumeroSerie");
}

void TDFeSSLCryptClass::Clear() {
  dadosCertificado_.Clear();
  listaCertificados_.Clear();
}

std::string TDFeSSLCryptClass::CalcHash(runtime::TStream &, TSSLDgst, bool) {
  RaiseNaoSuportado("CalcHash");
}

bool TDFeSSLCryptClass::ValidarHash(runtime::TStream &, TSSLDgst, const std::string &, bool) {
  RaiseNaoSuportado("ValidarHash");
}

// Clear is virtual, so a derived class empties its own data as well. With certificadoLido_ false,
// the next CarregarCertificadoSeNecessario loads again.
void TDFeSSLCryptClass::DescarregarCert() {
  Clear();
  certificadoLido_ = false;
}

std::string TDFeSSLCryptClass::SelecionarCertificado() {
  RaiseNaoSuportado("SelecionarCertificado");
}

void TDFeSSLCryptClass::LerCertificadosStore() {
  RaiseNaoSuportado("LerCertificadosStore");
}

bool TDFeSSLCryptClass::CarregarCertificadoPublico(const std::string &) {
  RaiseNaoSuportado("CarregarCertificadoPublico");
}

// The address comes first: ArquivoPFX set beside it is the download's cache.
void TDFeSSLCryptClass::CarregarCertificado() {
  // Unloading comes before the choice of source, so after a failure the previous certificate is
  // not used by mistake.
  DescarregarCert();
  Clear();
  // Exactly one source is used, the first that is set: with both DadosPFX and ArquivoPFX filled,
  // the file is not read.
  if (!dfeSSL_.URLPFX().empty())
    CarregarCertificadoDeURLPFX();
  else if (!dfeSSL_.DadosPFX().empty())
    CarregarCertificadoDeDadosPFX();
  else if (!dfeSSL_.ArquivoPFX().empty())
    CarregarCertificadoDeArquivoPFX();
  else if (!dfeSSL_.NumeroSerie().empty())
    CarregarCertificadoDeNumeroSerie();
  else
    throw EVektDFeException("DadosPFX, ArquivoPFX, URLPFX ou NumeroSerie não especificados !");
  LerInfoCertificadoCarregado();
  // Set last, so an exception in any step above leaves it false and the next request tries to load
  // again.
  certificadoLido_ = true;
}

void TDFeSSLCryptClass::CarregarCertificadoSeNecessario() {
  if (!certificadoLido_)
    CarregarCertificado();
}

// A serial number shows that data has been read, also from a public certificate, and then the
// configured source is not loaded. GetCertCNPJ uses the same test.
runtime::TDateTime TDFeSSLCryptClass::GetCertDataVenc() {
  if (dadosCertificado_.NumeroSerie().empty())
    CarregarCertificadoSeNecessario();
  return dadosCertificado_.DataVenc();
}

std::string TDFeSSLCryptClass::GetCertCNPJ() {
  if (dadosCertificado_.NumeroSerie().empty())
    CarregarCertificadoSeNecessario();
  return dadosCertificado_.CNPJ();
}

// Resets the answer and the codes of the previous request only; the body and headers that Enviar
// has prepared must survive.
void TDFeSSLHttpClass::ConfigurarConexao() {
  dataResp_.Clear();
  httpResultCode_ = 0;
  internalErrorCode_ = 0;
}

void TDFeSSLHttpClass::Clear() {
  dataReq_.Clear();
  dataResp_.Clear();
  headerReq_.Clear();
  headerResp_.Clear();
  httpResultCode_ = 0;
  internalErrorCode_ = 0;
  url_.clear();
  method_.clear();
  mimeType_.clear();
  soapAction_.clear();
}

// Executar takes no arguments, so the method and address have to be in the fields before it runs.
// Enviar's error report reads the address from there too.
void TDFeSSLHttpClass::ExecutarMetodo(const std::string &Method, const std::string &URL) {
  method_ = Method;
  url_ = URL;
  Executar();
}

std::string TDFeSSLHttpClass::Enviar(const std::string &ConteudoXML, const std::string &URL,
                                     const std::string &SoapAction, const std::string &MimeType,
                                     const std::string &AuthorizationHeader,
                                     bool CheckResponseCode) {
  // Cleared even when there is no content, so a GET does not carry the body of an earlier POST.
  dataReq_.Clear();
  std::string method = "GET";
  if (!ConteudoXML.empty()) {
    method = "POST";
    dataReq_.WriteBuffer(ConteudoXML.data(), static_cast<int64_t>(ConteudoXML.size()));
  }
  // Without this, the Authorization of an earlier call would go out with a request that passes
  // none.
  headerReq_.Clear();
  if (!AuthorizationHeader.empty())
    headerReq_.PutField("Authorization", AuthorizationHeader);
  soapAction_ = SoapAction;
  mimeType_ = MimeType;
  // "answered" tells whether the transport returned at all: after an exception the body is left
  // out of the report. "failed" also covers a refused status.
  bool answered = false, failed = false;
  // Whatever fails, and however, the caller gets one report with the codes,
  // the address and the body: the failure's own message is dropped.
  try {
    ExecutarMetodo(method, URL);
    answered = true;
    // Without CheckResponseCode, a reply with status 500 is not an error here, and its body is
    // returned like any other.
    failed = CheckResponseCode && (httpResultCode_ < 200 || httpResultCode_ > 202);
  } catch (...) {
    failed = true;
  }
  // Only the start of the body: a refused one may be as large as the
  // transport takes, and the report goes on to logs and records.
  if (failed)
    throw EVektDFeException(
        "Erro Interno: " + runtime::IntToStr(internalErrorCode_) +
        "\r\nErro HTTP: " + runtime::IntToStr(httpResultCode_) + "\r\nURL: " + url_ + "\r\n" +
        GetDescricaoErro() + "\r\n" +
        (answered ? base::TrechoInicial(dataResp_.DataString(), kMaxRespostaEmMensagem) : ""));
  // The caller gets the whole body; the cut to kMaxRespostaEmMensagem applies to the error report
  // alone.
  return dataResp_.DataString();
}

std::string TDFeSSLXmlSignClass::Assinar(const std::string &, const std::string &,
                                         const std::string &, const std::string &,
                                         const std::string &, const std::string &,
                                         const std::string &, const std::string &) {
  throw EVektDFeException(ClassName() + ".Assinar, não implementado");
}

bool TDFeSSLXmlSignClass::Validar(const std::string &, const std::string &, std::string &MsgErro) {
  // Emptied before the exception, so the caller is not left with the message of an earlier
  // validation.
  MsgErro.clear();
  RaiseNaoSuportado("Validar", ClassName());
}

bool TDFeSSLXmlSignClass::ValidarAssinatura(const std::string &, std::string &, const std::string &,
                                            const std::string &, const std::string &,
                                            const std::string &, const std::string &) {
  RaiseNaoSuportado("ValidarAssinatura", ClassName());
}

// Searches the text instead of parsing the XML: the algorithm is what stands between the fixed
// prefix and the next quote. The attribute must therefore follow the element name after one space
// and use double quotes.
TSSLDgst TDFeSSLXmlSignClass::LerDigestAlgorithm(const std::string &XML) {
  static const char dsig[] = "SignatureMethod Algorithm=\"http://www.w3.org/2000/09/xmldsig#";
  static const char dsigMore[] =
      "SignatureMethod Algorithm=\"http://www.w3.org/2001/04/xmldsig-more#";
  std::string nome = runtime::LowerCase(base::ExtrairTextoEntre(XML, dsig, "\"", false));
  // RSA with SHA-1 is named in the older namespace, SHA-256 and SHA-512 in the "more" one, so the
  // second is searched only when the first gives nothing.
  if (nome.empty())
    nome = runtime::LowerCase(base::ExtrairTextoEntre(XML, dsigMore, "\"", false));
  if (nome.empty())
    throw EVektDFeException("Não foi possivel recuperar o \"Digest Algorithm\" do XML");
  if (nome == "rsa-sha1")
    return dgstSHA1;
  if (nome == "rsa-sha256")
    return dgstSHA256;
  if (nome == "rsa-sha512")
    return dgstSHA512;
  // A name that was found but is not handled, such as "rsa-sha384", is refused by name, apart from
  // the case above where none was found.
  throw EVektDFeException("Digest Algorithm, \"" + nome + "\" não suportado");
}
} // namespace vekt::fiscal::services
