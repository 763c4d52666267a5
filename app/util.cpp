/*
 * Cleans texts for fiscal documents, rounds money, writes UTF-8 files and finds the user's
 * temporary folder. The text helpers build on each other: telephone numbers and GTINs start from
 * SomenteNumeros, and TratarTextoXML escapes what LimparTextoXML has already folded. Money takes a
 * similar path: R2 goes through C4 to ArredondarMoeda, which returns through C4 again. Both
 * temporary folder functions build the same path and apply the same check, but only
 * DiretorioTemporario creates anything.
 */
#include "app/util.h"

#include "base/strings.h"
#include "platform/runtime/exception.h"
#include "platform/runtime/files.h"
#include "platform/runtime/format.h"
#include "platform/runtime/text.h"

#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace vekt::app {
// The rounding steps below are those of the x87 unit: a long double with any
// other mantissa would round 1.005 or 50.005 the other way.
static_assert(LDBL_MANT_DIG == 64, "the tax computations need the x87 80-bit format");

std::string SomenteNumeros(std::string_view text) {
  return base::ExtrairDigitos(text);
}

std::string SomenteAlfanumericos(std::string_view text) {
  return base::ExtrairAlfanumericos(text);
}

void ExigirTextoAceitoPelaSefaz(std::string_view texto, const std::string &oQue, std::size_t maximo,
                                TTextoParaSefaz como) {
  // The size is in bytes, which in Windows-1252 is also the number of characters; a text of
  // exactly maximo passes.
  if (texto.size() > maximo)
    throw runtime::Exception(runtime::Format("%s deve ter, no máximo, %d caracteres (tem %d).",
                                             oQue, int(maximo), int(texto.size())));
  std::string nomeados;
  for (std::size_t i = 0; i < texto.size(); ++i) {
    // Plain char may be signed: without the cast, bytes from 0x80 up would be negative and count
    // as control characters.
    const unsigned char c = static_cast<unsigned char>(texto[i]);
    const bool controle = c < 0x20 && como == TTextoParaSefaz::ComoDigitado;
    // A character already seen earlier in the text is skipped, so three "€" are named once.
    if (!(controle || (c >= 0x80 && c <= 0x9F)) ||
        texto.substr(0, i).find(texto[i]) != std::string_view::npos)
      continue;
    nomeados += nomeados.empty() ? "" : ", ";
    // A control character shows nothing: its code point names it.
    nomeados += controle ? "U+" + runtime::IntToHex(c, 4) : "\"" + std::string(1, texto[i]) + "\"";
  }
  if (!nomeados.empty())
    throw runtime::Exception(oQue + " tem caracteres que a SEFAZ não aceita: " + nomeados + ".");
}

std::string LimparGTIN(std::string_view text) {
  std::string digits = SomenteNumeros(text);
  // Zero digits give "" just as a wrong count does, so the caller cannot tell a missing code from
  // a malformed one.
  switch (digits.size()) {
  case 0:
  case 8:
  case 12:
  case 13:
  case 14:
    return digits;
  default:
    return "";
  }
}

std::string FormatarTelefone(std::string_view text, std::string_view codigoArea) {
  std::string r = SomenteNumeros(text);
  // The zero goes before the digits are counted: "012345678" with area "11" becomes "12345678",
  // then "1112345678". A lone "0" stays.
  if (r.size() > 1 && r[0] == '0')
    r.erase(0, 1);
  if (r.size() == 8)
    r.insert(0, codigoArea);
  return r;
}

std::string LimparTextoXML(std::string_view text) {
  // Position by position: the letter in the first string becomes the one at
  // the same place in the second.
  static constexpr std::string_view comAcento = "àèìòùâêîôûãõáéíóúçñÀÈÌÒÙÂÊÎÔÛÃÕÁÉÍÓÚÇÑ";
  static constexpr std::string_view semAcento = "aeiouaeiouaoaeioucnAEIOUAEIOUAOAEIOUCN";
  // Holds only while each accented letter is one byte. In UTF-8 they take two, and the positions
  // in the two strings would no longer pair.
  static_assert(comAcento.size() == 38 && semAcento.size() == 38);
  std::string r(text);
  for (char &c : r) {
    const size_t at = comAcento.find(c);
    if (at != std::string_view::npos)
      c = semAcento[at];
  }
  // The CR LF pair goes first, so "a\r\nb" gives "a;b"; replacing the single characters first
  // would give two semicolons.
  for (const char *quebra : {"\r\n", "\r", "\n"})
    r = runtime::StringReplace(r, quebra, ";", runtime::rfReplaceAll);
  return r;
}

std::string TratarTextoXML(std::string_view text) {
  std::string r = LimparTextoXML(text);
  // "&" first, so the entities made afterwards are not escaped again.
  static constexpr std::pair<std::string_view, std::string_view> troca[] = {
      {"&", "&amp;"}, {"<", "&lt;"}, {">", "&gt;"}, {"\"", "&quot;"}, {"'", "&#39;"},
  };
  for (const auto &[de, para] : troca)
    r = runtime::StringReplace(r, de, para, runtime::rfReplaceAll);
  return r;
}

static std::string PastaTemporariaBase() {
  const std::string runtimeDir = runtime::EnvironmentText("XDG_RUNTIME_DIR");
  if (!runtimeDir.empty())
    return runtimeDir + "/vektnfe/";
  const std::string tmp = runtime::EnvironmentText("TMPDIR");
  // The user id keeps the folders of different users apart in a shared directory. Both forms of
  // the path end in "/", which PastaNoKernel relies on when it cuts the last character.
  return (tmp.empty() ? "/tmp" : tmp) + "/vektnfe-" + std::to_string(geteuid()) + "/";
}

[[noreturn]] static void RecusarPasta(const std::string &path, const std::string &reason) {
  throw runtime::EInOutError("A pasta temporária \"" + path + "\" não pode ser usada: " + reason);
}

// Why the folder (a kernel path) cannot be used; "" when it can. lstat: a
// link planted where the folder should be is refused, not followed.
static std::string PastaRecusada(const std::string &folder) {
  struct stat st {};
  // A folder that does not exist ends here with the system's reason, which is how
  // DiretorioTemporarioExistente comes to answer "".
  if (lstat(folder.c_str(), &st) != 0)
    return std::generic_category().message(errno);
  if (!S_ISDIR(st.st_mode))
    return "não é uma pasta.";
  if (st.st_uid != geteuid())
    return "pertence a outro usuário.";
  // The mask covers every permission of group and others: 0700 passes, 0750 is refused.
  if ((st.st_mode & 077) != 0)
    return "está aberta a outros usuários.";
  return "";
}

// Without the final "/": lstat would follow a link named "vektnfe/".
static std::string PastaNoKernel(const std::string &path) {
  return runtime::PathOfText(path.substr(0, path.size() - 1));
}

std::string DiretorioTemporario() {
  const std::string path = PastaTemporariaBase();
  const std::string folder = PastaNoKernel(path);
  // EEXIST is the usual case after the first run and goes on to the check below, which decides
  // whether what is there can be used. Only the last level is created, so a missing parent folder
  // is an error.
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
    RecusarPasta(path, std::generic_category().message(errno));
  if (const std::string motivo = PastaRecusada(folder); !motivo.empty())
    RecusarPasta(path, motivo);
  return path;
}

std::string DiretorioTemporarioExistente() {
  const std::string path = PastaTemporariaBase();
  return PastaRecusada(PastaNoKernel(path)).empty() ? path : "";
}

runtime::Currency TruncarMoeda(runtime::Currency valor) {
  return valor;
}

runtime::Currency ArredondarMoeda(runtime::Currency valor) {
  const double centesimo = 0.01;
  const double v = valor.ToDouble();
  // The double for 1.005 lies slightly below it, so the quotient falls just under 100.5 and goes
  // to 100 cents, hence 1.00. Doing this step in decimal or with another precision would change
  // results at the half cent.
  const Extended inteiro = std::nearbyintl(static_cast<Extended>(v) / centesimo);
  // The cast to double drops the tiny excess that the inexact 0.01 brings into the product, before
  // C4 takes it to ten-thousandths.
  const double produto = static_cast<double>(inteiro * centesimo);
  return C4(produto);
}

void SalvarArquivoUTF8(const std::string &fileName, std::string_view textoUtf8) {
  try {
    runtime::WriteFileAtomically(fileName, textoUtf8);
  } catch (const runtime::EFCreateError &e) {
    // Callers get the exception type the temporary folder functions also use, with the message
    // unchanged; other exceptions pass through as they are.
    throw runtime::EInOutError(e.Message());
  }
}

Extended ParaExtended(runtime::Currency valor) {
  // A 64-bit raw value fits the 64-bit mantissa exactly, so the division is the only step that can
  // round.
  return static_cast<Extended>(valor.Raw()) / runtime::Currency::Scale;
}

runtime::Currency C4(Extended x) {
  // With the default rounding mode a tie goes to the even neighbour: 0.03125 is 312.5
  // ten-thousandths and gives 0.0312. The negated range test after it also catches NaN, for which
  // both comparisons are false.
  const Extended raw = std::nearbyintl(x * runtime::Currency::Scale);
  // Both bounds are powers of two, exact in extended precision.
  if (!(raw >= -0x1p63L && raw < 0x1p63L))
    throw runtime::EInvalidOp();
  return runtime::Currency::FromRaw(static_cast<int64_t>(raw));
}

runtime::Currency R2(Extended x) {
  // Rounding twice is part of the result: 50.00496 becomes 50.0050 in C4 and then 50.01, where a
  // single rounding to cents would give 50.00.
  return ArredondarMoeda(C4(x));
}
} // namespace vekt::app
