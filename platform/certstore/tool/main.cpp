// vektnfe-certstore: imports, lists and removes the certificates of the
// store that VektNfe signs with.
#include "platform/certstore/store.h"
#include "platform/runtime/datetime.h"
#include "platform/runtime/files.h"
#include "platform/runtime/secret.h"
#include "platform/runtime/text.h"

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <string>
#include <termios.h>
#include <unistd.h>
#include <vector>

using namespace vekt;
using certstore::StoreLocation;

// The terminal speaks UTF-8; our texts are Windows-1252.
static void Print(std::ostream &out, const std::string &text) {
  out << runtime::Cp1252ToUtf8(text) << '\n';
}

// Goes the other way from Print: arguments and typed text come in as UTF-8 and are wanted in
// Windows-1252, so "São" shrinks from the bytes 53 C3 A3 6F to 53 E3 6F. When the conversion
// reports failure, the bytes are used just as they came.
static std::string FromTerminal(const std::string &utf8) {
  std::string text;
  return runtime::TryUtf8ToCp1252(utf8, text) ? text : utf8;
}

// Returns the exit status so that main can end with it directly: 2 for a malformed command line,
// against 1 for a command that failed.
static int Usage() {
  Print(std::cerr, "Uso: vektnfe-certstore [--local-machine] [--store NOME] COMANDO\n"
                   "  import ARQUIVO.pfx   importa o certificado e sua chave (a senha é lida do "
                   "terminal ou, sem terminal, da primeira linha da entrada)\n"
                   "  add-token --module ARQUIVO.so [--token RÓTULO]\n"
                   "                       registra os certificados do token (A3) que têm chave "
                   "privada; nenhum PIN é pedido\n"
                   "  list                 lista os certificados do repositório\n"
                   "  remove SERIE         remove o certificado de número de série SERIE\n"
                   "O repositório padrão é \"My\" do usuário atual.");
  return 2;
}

// The prompt goes to stderr, which keeps stdout for results. An empty line or end of input gives
// an empty password, not an error.
static runtime::Secret ReadPassword() {
  std::string line;
  if (::isatty(STDIN_FILENO)) {
    std::cerr << "Senha do PFX: " << std::flush;
    termios saved;
    // Only settings that were really read may be written back; on failure saved holds nothing
    // usable and the echo is left alone.
    bool restore = ::tcgetattr(STDIN_FILENO, &saved) == 0;
    if (restore) {
      termios quiet = saved;
      // Only the echo bit changes, so line editing still works while typing. TCSAFLUSH also
      // discards keys pressed before the prompt, which would otherwise become part of the
      // password.
      quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
      ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    std::getline(std::cin, line);
    if (restore)
      ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    // With echo off the user's Enter did not move the cursor, so the line is ended here.
    std::cerr << '\n';
  } else {
    std::getline(std::cin, line);
  }
  // getline drops only the '\n'; input with CRLF endings would leave "1234\r", which is a
  // different password.
  if (!line.empty() && line.back() == '\r')
    line.pop_back();
  const runtime::Secret typed(std::move(line));
  return runtime::Secret(FromTerminal(typed.Bytes()));
}

static std::string ReadFile(const std::string &path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    throw certstore::ECertStoreError("Não foi possível abrir \"" + runtime::TextOfPath(path) +
                                     "\": " + std::strerror(errno));
  std::string out;
  char buffer[8192];
  ssize_t n;
  // read may deliver less than a full buffer, so only 0 (end of file) or -1 (error) ends the loop.
  while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
    out.append(buffer, static_cast<size_t>(n));
  ::close(fd);
  // Tested after the close, so the descriptor is released on both paths; a partial read is never
  // returned. An empty file gives an empty string.
  if (n < 0)
    throw certstore::ECertStoreError("Não foi possível ler \"" + runtime::TextOfPath(path) + "\".");
  return out;
}

// With the default storage the type line is left out, as import does; any value other than None
// and Token prints as A1.
static void Describe(const certstore::Certificate &certificate,
                     certstore::KeyStorage storage = certstore::KeyStorage::None) {
  Print(std::cout, "Série:      " + certificate.SerialNumber());
  Print(std::cout, "Impressão:  " + certificate.Thumbprint());
  Print(std::cout, "Titular:    " + certificate.SubjectName());
  Print(std::cout, "Emissor:    " + certificate.IssuerName());
  Print(std::cout, "CNPJ/CPF:   " + certificate.HolderDocument());
  if (storage != certstore::KeyStorage::None)
    Print(std::cout, std::string("Tipo:       ") +
                         (storage == certstore::KeyStorage::Token ? "A3 (token)" : "A1 (arquivo)"));
  Print(std::cout,
        "Validade:   " + runtime::FormatDateTime("dd/mm/yyyy hh:nn:ss", certificate.NotBefore()) +
            " a " + runtime::FormatDateTime("dd/mm/yyyy hh:nn:ss", certificate.NotAfter()));
}

int main(int argc, char **argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  StoreLocation location = StoreLocation::CurrentUser;
  std::string storeName = "My";
  size_t i = 0;
  // Options count only before the command. In "--store Backup list" the inner ++i takes "Backup"
  // and the loop stops at index 2, the command. A final "--store" with no value ends in Usage.
  for (; i < args.size() && args[i].rfind("--", 0) == 0; ++i) {
    if (args[i] == "--local-machine")
      location = StoreLocation::LocalMachine;
    else if (args[i] == "--store" && i + 1 < args.size())
      storeName = FromTerminal(args[++i]);
    else
      return Usage();
  }
  if (i >= args.size())
    return Usage();
  const std::string command = args[i];
  // Kept as raw bytes: file paths must reach the system unchanged, so each command converts only
  // the operands that are text.
  const std::vector<std::string> operands(args.begin() + static_cast<long>(i) + 1, args.end());
  try {
    if (command == "import" && operands.size() == 1) {
      const runtime::NoCoreDumps noCoreDumps; // the password, then the key, are in memory
      // Read before the password is asked for, so an unreadable file fails without a prompt.
      std::string pfx = ReadFile(operands[0]);
      // The temporary Secret lives until the end of this full expression, so its bytes stay valid
      // throughout ImportPfx.
      certstore::Certificate imported =
          certstore::ImportPfx(pfx, ReadPassword().Bytes(), location, storeName);
      Print(std::cout, "Certificado importado em " +
                           runtime::TextOfPath(certstore::StoreFolder(location, storeName)) + ":");
      Describe(imported);
      return 0;
    }
    if (command == "list" && operands.empty()) {
      std::optional<certstore::Store> store = certstore::Store::Open(location, storeName);
      // A missing store is an error with status 1, while an existing empty one prints nothing and
      // returns 0.
      if (!store) {
        Print(std::cerr, "Repositório não encontrado: " +
                             runtime::TextOfPath(certstore::StoreFolder(location, storeName)));
        return 1;
      }
      bool first = true;
      for (const certstore::Certificate &certificate : store->Certificates()) {
        if (!first)
          std::cout << '\n';
        first = false;
        Describe(certificate, store->KeyOf(certificate));
      }
      return 0;
    }
    if (command == "add-token") {
      std::string module, token;
      // Each option consumes the operand after it; if one is repeated, the last value wins. The
      // module is a path and stays unconverted, the token label is text.
      for (size_t k = 0; k < operands.size(); ++k) {
        if (operands[k] == "--module" && k + 1 < operands.size())
          module = operands[++k];
        else if (operands[k] == "--token" && k + 1 < operands.size())
          token = FromTerminal(operands[++k]);
        else
          return Usage();
      }
      if (module.empty())
        return Usage();
      const std::vector<certstore::TokenCertificate> found =
          certstore::TokenCertificates(module, token);
      if (found.empty()) {
        Print(std::cerr, "Nenhum certificado com chave privada foi encontrado no token.");
        return 1;
      }
      // Created only once the token has yielded something, so an empty result returns before this
      // call.
      const certstore::Store store = certstore::Store::Create(location, storeName);
      for (const certstore::TokenCertificate &entry : found) {
        store.AddToken(entry);
        Print(std::cout, "Certificado do token \"" + entry.uri.Token + "\" registrado em " +
                             runtime::TextOfPath(store.Folder()) + ":");
        Describe(entry.certificate, certstore::KeyStorage::Token);
      }
      return 0;
    }
    if (command == "remove" && operands.size() == 1) {
      std::optional<certstore::Store> store = certstore::Store::Open(location, storeName);
      // A missing store counts as zero removals and so gives the same "not found" answer as an
      // unknown serial number.
      int removed = store ? store->Remove(FromTerminal(operands[0])) : 0;
      if (removed == 0) {
        Print(std::cerr,
              "Certificado Série: \"" + FromTerminal(operands[0]) + "\", não encontrado!");
        return 1;
      }
      Print(std::cout, "Certificados removidos: " + runtime::IntToStr(removed));
      return 0;
    }
  } catch (const std::exception &error) {
    Print(std::cerr, error.what());
    return 1;
  }
  // Reached by an unknown command or a wrong operand count, such as "remove" alone or "list"
  // followed by anything.
  return Usage();
}
