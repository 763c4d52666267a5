/*
 * Gathers helpers for version texts, masked folder listings, text and log files, and the details
 * of the running program. ListarArquivos and ExisteArquivo share one folder walk, VisitMatches,
 * and differ in the callback they give it. File writing goes through EscreverArquivoTexto, which
 * decides between leaving the file alone, appending and replacing it; GravarLinhaDeLog adds the
 * rule that no failure reaches the caller. Names are converted between text and the kernel's form
 * around the system calls of the folder walk. The decompression functions at the end only forward
 * to base/compress.h.
 */
#include "base/files.h"

#include "base/compress.h"
#include "base/date_text.h"
#include "base/strings.h"
#include "platform/runtime/clock.h"
#include "platform/runtime/exception.h"
#include "platform/runtime/files.h"
#include "platform/runtime/text.h"

#include <cerrno>
#include <cmath>
#include <dirent.h>
#include <filesystem>
#include <fnmatch.h>
#include <memory>
#include <sys/stat.h>

namespace vekt::base {
namespace fs = std::filesystem;

// Numeric parts are padded to nine digits so that comparing them as text follows their value: "9"
// becomes "000000009" and sorts before "000000010". An empty part counts as zero, which makes
// "1.2" equal to "1.2.0". Other parts are compared as plain text.
std::string NormalizarParteDeVersao(std::string_view parte) {
  if (parte.empty())
    return std::string(9, '0');
  const std::string trimmed = runtime::Trim(parte);
  return EhNumerico(trimmed) ? PreencherAEsquerda(trimmed, 9, '0') : trimmed;
}

// Each differing part adds or subtracts 10 to the power of the separators still to its right, so
// the leftmost difference decides the sign. "1.10.0" against "1.9.5" gives 0 + 10 - 1 = 9:
// positive, the first is newer.
double CompararVersoes(std::string_view versaoA, std::string_view versaoB, char separador) {
  if (runtime::Trim(versaoA) == runtime::Trim(versaoB))
    return 0;
  const std::string_view sep(&separador, 1);
  // Counted before the loop, because nextPart consumes versaoA and versaoB as it goes. The larger
  // count makes the loop cover the longer version.
  int k = std::max(ContarOcorrencias(versaoA, sep), ContarOcorrencias(versaoB, sep));
  // The next part of \p rest, which then starts after its separator; a text
  // that has run out keeps giving empty parts.
  auto nextPart = [separador](std::string_view &rest) {
    const size_t end = rest.find(separador);
    const std::string_view part = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    return part;
  };
  double result = 0;
  for (; k >= 0; --k) {
    const int order = runtime::CompareStr(NormalizarParteDeVersao(nextPart(versaoA)),
                                          NormalizarParteDeVersao(nextPart(versaoB)));
    if (order > 0)
      result += std::pow(10.0, k);
    else if (order < 0)
      result -= std::pow(10.0, k);
  }
  return result;
}

std::string XorComChave(std::string_view texto, std::string_view chave) {
  std::string result(texto);
  if (texto.empty() || chave.empty())
    return result;
  for (size_t i = 0; i < result.size(); ++i) {
    const char key = chave[i % chave.size()];
    // A byte equal to its key byte is kept, since the XOR would turn it into NUL. The second pass
    // with the same key keeps it again, so text without NUL bytes comes back unchanged.
    if (result[i] != key)
      result[i] = static_cast<char>(result[i] ^ key);
  }
  return result;
}

std::string IncluirBarraFinal(std::string_view caminho) {
  std::string path = runtime::Trim(caminho);
  // An empty path stays empty; with a '/' added it would name the root folder.
  if (!path.empty() && path.back() != '/')
    path += '/';
  return path;
}

std::string PastaDoAplicativo() {
  // On Linux this link points to the running executable. The error_code form reports a failed read
  // without throwing, and the answer is then empty.
  std::error_code error;
  const fs::path exe = fs::read_symlink("/proc/self/exe", error);
  return error ? std::string()
               : IncluirBarraFinal(runtime::TextOfPath(exe.parent_path().string()));
}

namespace {
// Lets unique_ptr close the folder on each way out of VisitMatches, including an exception from
// the callback.
struct CloseDir {
  void operator()(DIR *dir) const { ::closedir(dir); }
};
} // namespace

// Calls \p visit(folder, name) for every entry of the mask's folder that
// matches its last part and has no ".." in its name, in the system's order,
// until it answers false. The folder part keeps its final '/'. The mask and
// what \p visit gets are text; the match is made on the kernel's names.
template <typename Visit> static void VisitMatches(const std::string &mascara, Visit visit) {
  const size_t slash = mascara.rfind('/');
  // "/tmp/a*.xml" splits into folder "/tmp/" and pattern "a*.xml". A mask without '/' has an empty
  // folder: "." is opened, but the callback still gets "".
  const std::string folder = slash == std::string::npos ? "" : mascara.substr(0, slash + 1);
  const std::string pattern = runtime::PathOfText(mascara.substr(folder.size()));
  std::unique_ptr<DIR, CloseDir> dir(
      ::opendir(folder.empty() ? "." : runtime::PathOfText(folder).c_str()));
  // A folder that cannot be opened counts as one without matches, not as an error.
  if (!dir)
    return;
  while (const dirent *entry = ::readdir(dir.get())) {
    const std::string name = entry->d_name;
    // With flags 0 a '*' also matches a leading '.', so hidden names are included.
    if (name.find("..") == std::string::npos && ::fnmatch(pattern.c_str(), name.c_str(), 0) == 0 &&
        !visit(folder, runtime::TextOfPath(name)))
      return;
  }
}

// The entry's modification time as local "yyyymmddhhnnss": sorted as text it
// sorts by time. An entry that cannot be read, or whose time the calendar
// cannot hold, sorts first.
static std::string CompactModificationTime(const std::string &path) {
  struct stat info;
  if (::stat(runtime::PathOfText(path).c_str(), &info) == 0) {
    // Caught here so that one entry with an unusable time does not end the whole listing.
    try {
      return DataHoraCompacta(runtime::UnixToDateTime(info.st_mtime, false));
    } catch (const runtime::EConvertError &) {
    }
  }
  return std::string(14, '0');
}

// An ordenacao of 0 keeps the system's order, 1 sorts by modification time and other values sort
// by the item's text. An ordem of 2 reverses the sorted list; it has no effect when ordenacao is
// 0.
void ListarArquivos(const std::string &mascara, runtime::TStringList &lista, bool incluirPasta,
                    uint8_t ordenacao, uint8_t ordem) {
  lista.Clear();
  VisitMatches(mascara, [&](const std::string &folder, const std::string &name) {
    std::string item = (incluirPasta ? folder : "") + name;
    // The time goes in front as a sort key, as in "20240315102030|a.xml". It is read through
    // folder + name, even when the item itself leaves the folder out.
    if (ordenacao == 1)
      item = CompactModificationTime(folder + name) + "|" + item;
    lista.Add(std::move(item));
    return true;
  });
  if (ordenacao == 0)
    return;
  lista.Sort();
  runtime::TStringList sorted;
  for (int i = 0; i < lista.Count(); ++i) {
    std::string item = lista[i];
    // The key holds no '|', so cutting at the first one leaves a '|' in the file name intact.
    if (ordenacao == 1)
      item.erase(0, item.find('|') + 1);
    if (ordem == 2)
      sorted.Insert(0, std::move(item));
    else
      sorted.Add(std::move(item));
  }
  lista = std::move(sorted);
}

bool ExisteArquivo(const std::string &mascara) {
  bool found = false;
  VisitMatches(mascara, [&](const std::string &, const std::string &) {
    found = true;
    // One match is enough, so false ends the walk.
    return false;
  });
  return found;
}

void EscreverArquivoTexto(const std::string &arquivo, std::string_view texto, bool anexar,
                          bool adicionarQuebra, bool criarPastas) {
  if (arquivo.empty())
    return;
  const bool exists = runtime::FileExists(arquivo);
  // Empty text leaves an existing file as it is, even without anexar, so this function cannot be
  // used to empty a file. A missing file is still created.
  if (exists && texto.empty())
    return;
  std::string bytes(texto);
  if (adicionarQuebra)
    bytes += "\r\n";
  // Appending needs an existing file; with anexar on a missing one, control falls through to the
  // creation below.
  if (exists && anexar) {
    runtime::AppendFileBytes(arquivo, bytes);
    return;
  }
  if (!exists && criarPastas) {
    const std::string folder = fs::path(arquivo).parent_path().string();
    // A folder that cannot be made shows as the file's creation error below.
    if (!folder.empty() && !runtime::DirectoryExists(folder))
      runtime::ForceDirectories(folder);
  }
  runtime::WriteFileAtomically(arquivo, bytes);
}

void GravarArquivoTexto(const std::string &arquivo, std::string_view texto, bool criarPastas) {
  EscreverArquivoTexto(arquivo, texto, false, false, criarPastas);
}

// With traduzirControles, line breaks inside texto become "[CR][LF]" and the record stays on one
// line; the real break is added afterwards by EscreverArquivoTexto. Since the function is
// noexcept, an exception that got past the catch would end the program.
void GravarLinhaDeLog(const std::string &arquivo, std::string_view texto,
                      bool traduzirControles) noexcept {
  if (arquivo.empty())
    return;
  try {
    EscreverArquivoTexto(
        arquivo, traduzirControles ? TraduzirCaracteresDeControle(texto) : std::string(texto), true,
        true, false);
  } catch (...) {
    // Logging must never stop the operation it records.
  }
}

std::string TraduzirCaracteresDeControle(std::string_view texto) {
  static const char *const names[32] = {
      "[NUL]", "[SOH]", "[STX]", "[ETX]", nullptr, "[ENQ]", "[ACK]", nullptr,
      "[BS]",  "[TAB]", "[LF]",  nullptr, "[FF]",  "[CR]",  nullptr, nullptr,
      nullptr, "[WAK]", nullptr, nullptr, nullptr, "[NAK]", nullptr, nullptr,
      nullptr, nullptr, nullptr, "[ESC]", "[FS]",  "[GS]",  nullptr, nullptr};
  std::string result;
  result.reserve(texto.size());
  for (const char c : texto) {
    // A plain char may be negative for bytes above 127, which would pass the test below 32 and
    // index before the table.
    const auto code = static_cast<unsigned char>(c);
    if (code >= 32 && code <= 126)
      result += c;
    else if (code < 32 && names[code])
      result += names[code];
    else
      result.append("[").append(std::to_string(code)).append("]");
  }
  return result;
}

std::string CodigoDeErroHex(int32_t codigo) {
  // Zero stands for the thread's current errno, so call this right after the failure, before
  // another call changes it. The unsigned cast below makes -1 "FFFFFFFF".
  const int32_t code = codigo == 0 ? errno : codigo;
  return runtime::IntToHex(static_cast<uint32_t>(code), 8);
}

std::string VersaoDoArquivo(const std::string &arquivo) {
  std::error_code error;
  // Only the running executable has a version to give. The comparison is by file identity, so a
  // link to it also counts, and a path that cannot be examined gives "".
  if (arquivo.empty() || !fs::equivalent(runtime::PathOfText(arquivo), "/proc/self/exe", error) ||
      error)
    return "";
  return VEKT_FILE_VERSION;
}

// The limit counts unpacked bytes, with 0 for none, and exceptions from the decompression reach
// the caller.
std::string DescompactarStreamParaTexto(runtime::TStream &stream, int64_t limite) {
  return DescomprimirStreamParaTexto(stream, limite);
}

std::string DescompactarTexto(std::string_view texto, int64_t limite) {
  return DescomprimirTexto(texto, limite);
}
} // namespace vekt::base
