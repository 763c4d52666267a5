#pragma once

#include <string>

namespace vekt::app {
/// The day's log file: the executable's folder + "Logs/VektNfe." + yyyymmdd
/// of the clock's today + ".log".
std::string ArquivoDeLog();
/// Appends "[" + DateTimeToStr(now) + "] " + \p texto + CR LF to the day's log
/// file, creating the file, never the folder. The text is written as it is
/// (Windows-1252, line breaks of its own included); the file is opened and
/// closed around the line.
/// \throws runtime::EFCreateError naming the file with the system's reason
/// (a missing Logs folder, a read-only file...).
void GravarLog(const std::string &texto);

// The two handlers every fiscal component of the program reports to (an
// invoice's and the voiding dialog's).

/// Logs the component's line after "Log gerado pelo Vekt: " and marks it
/// handled, so its errors ("ERRO: ...") never raise: the callers judge by the
/// status codes.
void RegistrarLogVekt(const std::string &linha, bool &tratado);
/// RegistrarLogVekt, keeping in \p primeiroErro, while it is empty, the first
/// line of the component's first error ("ERRO: ..."): it says why a reply gave
/// no answer, the later ones report its consequences.
void RegistrarLogVekt(const std::string &linha, bool &tratado, std::string &primeiroErro);
/// Logs a failed exchange in six lines, marks it handled and not to be
/// retried, and answers the text for the user, which ends with the internal
/// error code.
std::string RegistrarErroTransmissao(int httpError, int internalError, const std::string &url,
                                     const std::string &dadosEnviados,
                                     const std::string &soapAction, bool &retentar, bool &tratado);
/// How the text for a reply that cannot be taken begins.
inline constexpr const char *kRespostaInvalida = "Resposta inválida do webservice: ";
/// The text for a reply the component did not take: kRespostaInvalida and
/// what was wrong: empty, without the service's result in \p respostaSoap,
/// a \p retorno without a status code, each with at most 200 characters of
/// the start of what came, bytes that are no text shown by their codes
/// (never half a code); else \p motivo, the component's reason for refusing
/// it, or without one "retorno ilegível: " and the start of \p retorno.
std::string RespostaInvalida(const std::string &respostaSoap, const std::string &retorno,
                             const std::string &motivo = "");
} // namespace vekt::app
