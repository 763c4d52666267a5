#pragma once
// vektnfe-danfe: a simplified stand-in for the DANFE printing program the
// application starts. It reads the file it is given (the application's file
// of that print, which stays until this program ends) and writes what a
// DANFE would show as a plain PDF.

#include <string>
#include <vector>

namespace vekt::danfe {
enum class Tipo { Danfe, Contingencia, Cancelamento, CartaCorrecao };

/// The command line: "a=FILE" with an optional "v=1", or "arquivo=FILE" (the
/// contingency print).
struct Pedido {
  std::string arquivo; ///< as the kernel takes it
  bool contingencia = false;
};
/// \throws runtime::Exception with the usage for anything else.
Pedido LerArgumentos(const std::vector<std::string> &argumentos);

/// What one document shows, in Windows-1252.
struct Representacao {
  Tipo tipo = Tipo::Danfe;
  std::string chave;
  int sequencia = 0;               ///< of an event
  std::vector<std::string> linhas; ///< in order; "" is a blank line
};
/// Reads an nfeProc (the invoice, or a cancellation's or correction letter's
/// processed event in it), a bare procEventoNFe or a consultation's NFeDFe.
/// \throws runtime::Exception naming the file when it cannot be read or holds
/// no document of these kinds; the readers' errors for a broken document.
Representacao Ler(const Pedido &pedido);

/// "-danfe.pdf", "-contingencia.pdf", "-cancelamento.pdf" or "-cce-N.pdf"
/// after the key, in VEKTNFE_DANFE_PASTA when it is set, else beside the file.
std::string ArquivoPdf(const Pedido &pedido, const Representacao &documento);

/// The line on every page.
inline constexpr const char *kAviso = "Representação simplificada: não substitui o DANFE";
} // namespace vekt::danfe
