#pragma once

#include "platform/runtime/stream.h"
#include "platform/runtime/string_list.h"

#include <cstdint>
#include <string>
#include <string_view>

// Files, folders, versions and small text helpers of the fiscal library.
// Paths use '/'; masks are shell patterns (fnmatch) on the last path part.
namespace vekt::base {
/// A version part made comparable: digits padded with zeros on the left to
/// nine (a longer number keeps its first nine), other parts trimmed; an
/// empty part is nine zeros.
std::string NormalizarParteDeVersao(std::string_view parte);
/// Compares dotted versions part by part: positive when \p versaoA is newer,
/// negative when older, 0 when equal (4.16.0.0 equals 4.16; 4.16 is newer
/// than 4.9). The magnitude is 10 to the power of the first differing
/// part's distance from the last part.
double CompararVersoes(std::string_view versaoA, std::string_view versaoB, char separador = '.');

/// XORs \p texto with \p chave repeated along it, leaving a character that
/// equals its key character unchanged so that no NUL is produced; applied
/// twice it gives back any text without NULs. An empty text or key gives the
/// text unchanged.
std::string XorComChave(std::string_view texto, std::string_view chave);

/// The folder of the running executable, with its final '/'.
std::string PastaDoAplicativo();
/// \p caminho trimmed, with a final '/' added when missing; empty stays empty.
std::string IncluirBarraFinal(std::string_view caminho);

/// Fills \p lista with the entries (files and folders) whose name matches
/// \p mascara, skipping names with "..". With \p incluirPasta each carries
/// the mask's folder. \p ordenacao 0 keeps the system's order, 1 sorts by
/// modification time then name, anything else by name (case-insensitive);
/// \p ordem 2 reverses a sorted list.
void ListarArquivos(const std::string &mascara, runtime::TStringList &lista, bool incluirPasta,
                    uint8_t ordenacao, uint8_t ordem);
/// True when an entry matches \p mascara (the entry "." included).
bool ExisteArquivo(const std::string &mascara);

/// Writes \p texto (and CR LF with \p adicionarQuebra) to \p arquivo: at its
/// end when it exists and \p anexar is set, otherwise replacing it whole (a
/// new file is written beside it and renamed over it, so a crash never
/// leaves half a file). Does nothing for an empty name, or for an empty text
/// when the file exists. \p criarPastas creates the missing folders of a new
/// file. \throws runtime::EFCreateError or runtime::EFOpenError with the
/// system's reason.
void EscreverArquivoTexto(const std::string &arquivo, std::string_view texto, bool anexar,
                          bool adicionarQuebra, bool criarPastas);
/// EscreverArquivoTexto replacing the file, without a line break.
void GravarArquivoTexto(const std::string &arquivo, std::string_view texto,
                        bool criarPastas = false);
/// Appends \p texto and CR LF to \p arquivo, with its control characters
/// spelled out when \p traduzirControles. Never raises: a log line that
/// cannot be written is lost.
void GravarLinhaDeLog(const std::string &arquivo, std::string_view texto,
                      bool traduzirControles = false) noexcept;
/// Spells out every character outside 32..126: "[CR]", "[LF]", "[WAK]"...
/// by name where it has one, else "[" + its code + "]".
std::string TraduzirCaracteresDeControle(std::string_view texto);
/// \p codigo as eight upper-case hex digits (as unsigned 32 bits); 0 stands
/// for the calling thread's last system error (errno).
std::string CodigoDeErroHex(int32_t codigo);
/// The version compiled into the program ("major.minor.release.build") when
/// \p arquivo is the running executable; empty for any other file, since
/// Linux executables carry no version resource.
std::string VersaoDoArquivo(const std::string &arquivo);

/// DescomprimirStreamParaTexto and DescomprimirTexto, under the names the
/// fiscal library calls.
std::string DescompactarStreamParaTexto(runtime::TStream &stream, int64_t limite = 0);
std::string DescompactarTexto(std::string_view texto, int64_t limite = 0);
} // namespace vekt::base
