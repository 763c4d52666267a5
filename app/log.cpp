#include "app/log.h"

#include "base/files.h"
#include "base/strings.h"
#include "platform/runtime/datetime.h"
#include "platform/runtime/exception.h"
#include "platform/runtime/files.h"
#include "platform/runtime/text.h"

#include <cerrno>
#include <fcntl.h>
#include <string_view>
#include <system_error>
#include <unistd.h>

namespace vekt::app {
std::string ArquivoDeLog() {
  return base::PastaDoAplicativo() + "Logs/" +
         runtime::FormatDateTime("\"VektNfe.\"yyyymmdd\".log\"", runtime::Now());
}

void GravarLog(const std::string &texto) {
  const std::string arquivo = ArquivoDeLog();
  const std::string linha = "[" + runtime::DateTimeToStr(runtime::Now()) + "] " + texto + "\r\n";
  // One write in append mode: a line is never split by another writer's.
  const int fd =
      ::open(runtime::PathOfText(arquivo).c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  int erro = fd < 0 ? errno : 0;
  for (size_t escrito = 0; !erro && escrito < linha.size();) {
    const ssize_t n = ::write(fd, linha.data() + escrito, linha.size() - escrito);
    if (n < 0 && errno != EINTR)
      erro = errno;
    else if (n > 0)
      escrito += static_cast<size_t>(n);
  }
  if (fd >= 0 && ::close(fd) != 0 && !erro)
    erro = errno;
  if (erro)
    throw runtime::EFCreateError("Cannot create file \"" + arquivo + "\". " +
                                 std::generic_category().message(erro));
}

void RegistrarLogVekt(const std::string &linha, bool &tratado) {
  GravarLog("Log gerado pelo Vekt: " + linha);
  tratado = true;
}

void RegistrarLogVekt(const std::string &linha, bool &tratado, std::string &primeiroErro) {
  RegistrarLogVekt(linha, tratado);
  // What follows the error's first line quotes the reply, which the log holds already.
  constexpr std::string_view kErro = "ERRO: ";
  if (primeiroErro.empty() && linha.starts_with(kErro))
    primeiroErro = linha.substr(kErro.size(), linha.find_first_of("\r\n") - kErro.size());
}

std::string RegistrarErroTransmissao(int httpError, int internalError, const std::string &url,
                                     const std::string &dadosEnviados,
                                     const std::string &soapAction, bool &retentar, bool &tratado) {
  GravarLog("Erro na comunicação com o webservice!");
  GravarLog("HttpError: " + runtime::IntToStr(httpError));
  GravarLog("InternalError: " + runtime::IntToStr(internalError));
  GravarLog("URL: " + url);
  GravarLog("DadosEnviados: " + dadosEnviados);
  GravarLog("SoapAction: " + soapAction);
  retentar = false;
  tratado = true;
  return "Falha de comunicação com a SEFA. Tente novamente mais tarde.\r\nCódigo: " +
         runtime::IntToStr(internalError);
}

// The start of \p texto, bytes that are no text shown by their codes: cut
// after the codes are written, so that binary replies, each byte several
// characters, stay short, and before a code that would be cut in half.
static std::string InicioLegivel(const std::string &texto) {
  constexpr std::size_t kTamanho = 200;
  std::string inicio =
      base::TraduzirCaracteresDeControle(base::ConverterUtf8ParaAnsi(texto.substr(0, kTamanho)));
  if (inicio.size() > kTamanho) {
    inicio.resize(kTamanho);
    const std::size_t codigo = inicio.rfind('[');
    if (codigo != std::string::npos && inicio.find(']', codigo) == std::string::npos)
      inicio.resize(codigo);
  }
  return inicio;
}

std::string RespostaInvalida(const std::string &respostaSoap, const std::string &retorno,
                             const std::string &motivo) {
  if (respostaSoap.empty())
    return kRespostaInvalida + std::string("resposta vazia.");
  if (retorno.empty())
    return kRespostaInvalida +
           ("resposta sem o retorno do serviço: " + InicioLegivel(respostaSoap));
  if (retorno.find("cStat>") == std::string::npos)
    return kRespostaInvalida + ("retorno sem código de status: " + InicioLegivel(retorno));
  // The code is there: the component could not read the rest, or refused it.
  return kRespostaInvalida +
         (motivo.empty() ? "retorno ilegível: " + InicioLegivel(retorno) : motivo);
}
} // namespace vekt::app
