/*
 * Keeps certificates as plain files in a folder per location and store name. An entry is a group
 * of files named after the certificate's thumbprint: .pem holds the certificate and its issuers,
 * .key a private key, .pkcs11 the address of a key on a token. Listing reads only the .pem files,
 * so certificates come back without a key until WithPrivateKey looks for one beside them. Writers
 * put the key file down before the .pem that makes the entry visible, and removal goes through the
 * same names. Absent files are normal results, while unreadable or refused keys throw
 * ECertStoreError.
 */
#include "platform/certstore/store.h"

#include "platform/runtime/files.h"
#include "platform/runtime/secret.h"
#include "platform/runtime/text.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace vekt::certstore {
static std::string HomeFolder() {
  if (const char *home = std::getenv("HOME"); home && *home)
    return home;
  if (const passwd *entry = ::getpwuid(::getuid()); entry && entry->pw_dir)
    return entry->pw_dir;
  return "/";
}

// VEKTNFE_CERTSTORE overrides both locations: with "/tmp/t" the machine's stores lie under
// /tmp/t/local-machine and the user's under /tmp/t/current-user. A variable that is set but empty
// counts as unset, here and for XDG_DATA_HOME.
static std::string LocationRoot(StoreLocation location) {
  bool machine = location == StoreLocation::LocalMachine;
  if (const char *root = std::getenv("VEKTNFE_CERTSTORE"); root && *root)
    return std::string(root) + (machine ? "/local-machine" : "/current-user");
  if (machine)
    return "/etc/vektnfe/certs";
  const char *data = std::getenv("XDG_DATA_HOME");
  return (data && *data ? std::string(data) : HomeFolder() + "/.local/share") + "/vektnfe/certs";
}

// A store name is one folder name: no path may be smuggled in through it.
static bool ValidStoreName(std::string_view name) {
  // The explicit length 2 keeps the NUL in the set of refused characters; without it the literal
  // would end at the slash.
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string_view("/\0", 2)) == std::string_view::npos;
}

// Does not check the name itself: Open and Create pass it through ValidStoreName first.
std::string StoreFolder(StoreLocation location, std::string_view name) {
  return LocationRoot(location) + "/" + runtime::PathOfText(name);
}

static std::string SystemMessage(int error) {
  return std::generic_category().message(error);
}

static bool IsFolder(const std::string &path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Creates nothing. The folder needs read permission to be listed and search permission for the
// files in it to be opened; lacking either gives the same std::nullopt as a missing folder.
std::optional<Store> Store::Open(StoreLocation location, std::string_view name) {
  if (!ValidStoreName(name))
    return std::nullopt;
  std::string folder = StoreFolder(location, name);
  if (!IsFolder(folder) || ::access(folder.c_str(), R_OK | X_OK) != 0)
    return std::nullopt;
  return Store(std::move(folder));
}

// Creates \p path and its missing parents, each new one 0700.
static void CreateFolders(const std::string &path) {
  // An existing folder ends the recursion and keeps its mode. With only /a present, /a/b/c first
  // creates /a/b, then itself.
  if (path.empty() || IsFolder(path))
    return;
  std::string::size_type slash = path.find_last_of('/');
  if (slash != std::string::npos && slash > 0)
    CreateFolders(path.substr(0, slash));
  // EEXIST is accepted because another process may create the folder between the check above and
  // this call.
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
    throw ECertStoreError("Não foi possível criar a pasta \"" + runtime::TextOfPath(path) + "\". " +
                          SystemMessage(errno));
  ::chmod(path.c_str(), 0700); // whatever the umask says
}

Store Store::Create(StoreLocation location, std::string_view name) {
  if (!ValidStoreName(name))
    throw ECertStoreError("Nome de repositório de certificados inválido: \"" + std::string(name) +
                          "\".");
  std::string folder = StoreFolder(location, name);
  CreateFolders(folder);
  return Store(std::move(folder));
}

// The whole file, or std::nullopt with errno set. The bytes are read
// straight into the buffer returned, and a buffer outgrown is cleansed: a
// key file leaves no copy behind in memory.
static std::optional<std::string> ReadWholeFile(int fd) {
  struct stat info;
  const size_t size =
      ::fstat(fd, &info) == 0 && info.st_size > 0 ? static_cast<size_t>(info.st_size) : 0;
  // A 100-byte file gets 101 bytes: the first read can take all 100, and the next still has room
  // for one and returns 0, the end. An empty or unknown size still gives one byte, so doubling
  // always grows the buffer.
  std::string out(size + 1, '\0'); // one more: the end is seen without growing
  size_t done = 0;
  for (;;) {
    if (done == out.size()) { // the file grew meanwhile
      std::string larger(out.size() * 2, '\0');
      std::memcpy(larger.data(), out.data(), done);
      runtime::Cleanse(out);
      out.swap(larger);
    }
    const ssize_t n = ::read(fd, out.data() + done, out.size() - done);
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0) {
      // Cleansing could change errno, which callers turn into their message.
      const int error = errno;
      runtime::Cleanse(out);
      errno = error;
      return std::nullopt;
    }
    if (n == 0)
      break;
    done += static_cast<size_t>(n);
  }
  out.resize(done);
  return out;
}

std::vector<Certificate> Store::Certificates() const {
  std::vector<std::string> names;
  if (DIR *dir = ::opendir(folder_.c_str())) {
    while (const dirent *entry = ::readdir(dir)) {
      std::string_view name = entry->d_name;
      // The size test leaves out a file called just ".pem", and the dot test hidden files.
      if (name.size() > 4 && name.front() != '.' && name.substr(name.size() - 4) == ".pem")
        names.emplace_back(name);
    }
    ::closedir(dir);
  }
  // readdir promises no order; sorting by file name makes the list repeatable.
  std::sort(names.begin(), names.end());
  std::vector<Certificate> out;
  for (const std::string &name : names) {
    int fd = ::open((folder_ + "/" + name).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
      continue;
    std::optional<std::string> pem = ReadWholeFile(fd);
    ::close(fd);
    if (!pem)
      continue;
    try {
      out.push_back(Certificate::FromPem(*pem));
    } catch (const ECertStoreError &) {
      // not an entry of ours: the other certificates are still listed
    }
  }
  return out;
}

// The whole of a small file of the store; std::nullopt when it is absent.
static std::optional<std::string> ReadEntryFile(const std::string &path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0 && errno == ENOENT)
    return std::nullopt;
  if (fd < 0)
    throw ECertStoreError("Não foi possível abrir \"" + runtime::TextOfPath(path) + "\". " +
                          SystemMessage(errno));
  std::optional<std::string> bytes = ReadWholeFile(fd);
  // Saved before close can overwrite it; it has meaning only when the read failed.
  int error = errno;
  ::close(fd);
  if (!bytes)
    throw ECertStoreError("Não foi possível ler \"" + runtime::TextOfPath(path) + "\". " +
                          SystemMessage(error));
  return bytes;
}

static std::shared_ptr<TokenKey> OpenTokenEntry(const std::string &path) {
  std::optional<std::string> text = ReadEntryFile(path);
  if (!text)
    return nullptr;
  // Trimming drops the newline that AddToken writes after the address.
  std::optional<TokenUri> uri = TokenUri::Parse(runtime::Trim(*text));
  if (!uri)
    throw ECertStoreError("O arquivo \"" + runtime::TextOfPath(path) +
                          "\" não contém um endereço PKCS#11 válido.");
  return TokenKey::Open(*uri);
}

// Looks only at which files exist, without opening them, so File may be reported for a key that
// WithPrivateKey then refuses. A token wins when both files are there, the same order
// WithPrivateKey follows.
KeyStorage Store::KeyOf(const Certificate &certificate) const {
  const std::string stem = folder_ + "/" + certificate.Thumbprint();
  if (::access((stem + ".pkcs11").c_str(), F_OK) == 0)
    return KeyStorage::Token;
  if (::access((stem + ".key").c_str(), F_OK) == 0)
    return KeyStorage::File;
  return KeyStorage::None;
}

// A certificate with neither key file is returned unchanged, so the caller has to ask
// HasPrivateKey.
Certificate Store::WithPrivateKey(const Certificate &certificate) const {
  if (std::shared_ptr<TokenKey> key =
          OpenTokenEntry(folder_ + "/" + certificate.Thumbprint() + ".pkcs11"))
    return certificate.WithTokenKey(std::move(key));
  const std::string path = folder_ + "/" + certificate.Thumbprint() + ".key";
  // O_NOFOLLOW makes a symbolic link in the key's place an error instead of opening its target.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0 && errno == ENOENT)
    return certificate;
  if (fd < 0)
    throw ECertStoreError("Não foi possível abrir a chave privada \"" + runtime::TextOfPath(path) +
                          "\". " + SystemMessage(errno));
  struct stat info;
  // Checked on the open descriptor, so the mode belongs to the very file read below. Any group or
  // other bit refuses the key: 0600 and 0400 pass, 0640 leaves 040 and fails.
  if (::fstat(fd, &info) != 0 || (info.st_mode & 077) != 0) {
    ::close(fd);
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
    throw ECertStoreError("A chave privada \"" + runtime::TextOfPath(path) + "\" tem permissões " +
                          mode +
                          ": outros usuários podem lê-la. Ela foi recusada; restrinja-a ao dono "
                          "com \"chmod 600\".");
  }
  const runtime::NoCoreDumps whileRead; // until the key itself holds the process
  std::optional<std::string> bytes = ReadWholeFile(fd);
  int error = errno;
  ::close(fd);
  if (!bytes)
    throw ECertStoreError("Não foi possível ler a chave privada \"" + runtime::TextOfPath(path) +
                          "\". " + SystemMessage(error));
  // Takes over the buffer just read rather than copying the key text.
  const runtime::Secret pem(std::move(*bytes));
  return certificate.WithPrivateKey(pem.Bytes());
}

// Writes \p bytes whole or not at all: a reader finds the old file or the
// new one, never a part of one.
static void WriteEntryFile(const std::string &path, std::string_view bytes, mode_t mode) {
  if (const int error = runtime::WriteKernelFileAtomically(path, bytes, mode))
    throw ECertStoreError("Não foi possível gravar o arquivo \"" + runtime::TextOfPath(path) +
                          "\". " + runtime::AtomicWriteErrorText(error));
}

// A certificate whose key is on a token throws ENoPrivateKey here before anything is written,
// since such a key cannot be exported; AddToken is the way in for it.
void Store::Add(const Certificate &certificate) const {
  const std::string stem = folder_ + "/" + certificate.Thumbprint();
  if (certificate.HasPrivateKey())
    WriteEntryFile(stem + ".key", certificate.PrivateKeyPem().Bytes(), 0600);
  WriteEntryFile(stem + ".pem", certificate.ChainPem(), 0644);
}

// Stores the token's address, never its key. The .pem comes last, so a failed write of the address
// does not list a new entry.
void Store::AddToken(const TokenCertificate &entry) const {
  const std::string stem = folder_ + "/" + entry.certificate.Thumbprint();
  (void)runtime::RemoveKernelFile(stem + ".key"); // one key per entry: the token's now
  WriteEntryFile(stem + ".pkcs11", entry.uri.Text() + "\n", 0600);
  WriteEntryFile(stem + ".pem", entry.certificate.ChainPem(), 0644);
}

int Store::Remove(std::string_view serialNumber) const {
  std::string wanted;
  for (char c : serialNumber)
    if (static_cast<unsigned char>(c) > ' ') // blanks and tabs, wherever they are
      wanted += c;
  // SerialNumber gives upper-case hexadecimal, so "00 a1 b2" becomes "00A1B2" and matches. A
  // leading 00 byte is part of the serial and must be given.
  wanted = runtime::UpperCase(wanted);
  int removed = 0;
  for (const Certificate &certificate : Certificates()) {
    if (certificate.SerialNumber() != wanted)
      continue;
    const std::string stem = folder_ + "/" + certificate.Thumbprint();
    // The keys first: no key is left without its entry.
    (void)runtime::RemoveKernelFile(stem + ".key");
    (void)runtime::RemoveKernelFile(stem + ".pkcs11");
    // Counts only entries whose .pem was really removed. The loop goes on after a match, as
    // different issuers may use the same serial number.
    if (runtime::RemoveKernelFile(stem + ".pem") == 0)
      ++removed;
  }
  return removed;
}

// A wrong password or a file that is not a PFX throws from LoadPfx, before the store folder is
// even created.
Certificate ImportPfx(std::string_view pfx, std::string_view password, StoreLocation location,
                      std::string_view name) {
  Certificate certificate = LoadPfx(pfx, password); // every check before any write
  Store::Create(location, name).Add(certificate);
  return certificate;
}
} // namespace vekt::certstore
