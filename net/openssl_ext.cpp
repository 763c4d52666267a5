/*
 * Finds OpenSSL functions at run time through one shared binding and covers differences between
 * library generations. A wrapper fetches its function by slot number and, where it is missing,
 * falls back to the old structure layouts, a fixed error text or an empty result. The version
 * tests build on the number or text that the loaded library reports. PEMToDER stands apart, as it
 * works on text alone.
 */
#include "net/openssl_ext.h"

#include "net/codecs.h"
#include "platform/runtime/text.h"

#include <cstring>

namespace vekt::net {
namespace {
// The certificate and extension layouts of OpenSSL before 1.1, read only
// when such a library lacks the accessor.
struct Validity10 {
  ASN1_TIME *notBefore;
  ASN1_TIME *notAfter;
};
// Ends at validity, the last field read. The fields before it fix its offset, so their order and
// size must stay as they are.
struct CertInfo10 {
  ASN1_INTEGER *version;
  ASN1_INTEGER *serialNumber;
  void *signature;
  X509_NAME *issuer;
  Validity10 *validity;
};
struct Cert10 {
  CertInfo10 *certInfo;
};
struct Extension10 {
  ASN1_OBJECT *object;
  int critical;
  ASN1_OCTET_STRING *value;
};
} // namespace

static constexpr OpenSSLEntry kExtEntries[] = {VEKT_OPENSSLEXT_SSL_ENTRIES(
    VEKT_OPENSSL_SSL_ENTRY) VEKT_OPENSSLEXT_CRYPTO_ENTRIES(VEKT_OPENSSL_CRYPTO_ENTRY)};
// Catches an entry or slot added on one side only; a different order would pass unnoticed.
static_assert(std::size(kExtEntries) == openssl_ext::kSlotCount);

static void OnExtLocking(int mode, int n, const char *, int);

static OpenSSLBinding &ExtBinding() {
  using namespace openssl_ext;
  // Built on the first call and shared by the functions here; C++ makes that construction happen
  // once even with several threads.
  static OpenSSLBinding binding(kExtEntries,
                                {.libraryInit = k_SSL_library_init,
                                 .loadErrorStrings = k_SSL_load_error_strings,
                                 .randScreen = k_RAND_screen,
                                 .addAllAlgorithms = k_OpenSSL_add_all_algorithms,
                                 .numLocks = k_CRYPTO_num_locks,
                                 .setLockingCallback = k_CRYPTO_set_locking_callback,
                                 .versionNum = k_OpenSSL_version_num,
                                 .cleanUps = {k_EVP_cleanup},
                                 .errRemoveState = k_ERR_remove_state},
                                &OnExtLocking, true);
  return binding;
}

static void OnExtLocking(int mode, int n, const char *, int) {
  ExtBinding().Locks().Apply(mode, n);
}

bool EnsureOpenSSLExtLoaded() {
  return ExtBinding().EnsureBound();
}

bool OpenSSLExtRelease() {
  ExtBinding().Release();
  return true;
}

std::string OpenSSLExtVersionHex() { return OpenSSLVersionHex(openssl_ext::OpenSSL_version_num()); }

bool IsOpenSSL11OrLater() { return VersionTextIs11OrLater(OpenSSLExtVersionHex()); }

std::string OpenSSLExtVersionText() {
  if (openssl_ext::OpenSSL_version_num() > 0) {
    const std::string hex = OpenSSLExtVersionHex();
    return hex.substr(0, 2) + "." + hex.substr(2, 2) + "." + hex.substr(4, 2) + "." +
           hex.substr(6, 3);
  }
  // Without a number, the second word of the text is taken: in "Lib 1.2.3 x" the blanks are at 3
  // and 9, which gives 1.2.3.
  const std::string text = openssl_ext::OpenSSL_version(0);
  const size_t blank = text.find(' ');
  if (blank == std::string::npos)
    return "";
  const size_t next = text.find(' ', blank + 1);
  return runtime::Trim(text.substr(blank, next == std::string::npos ? std::string::npos
                                                                    : next - blank));
}

// A major part of 03 gives 3 and passes, 01 does not. An empty text or a character that is no
// digit gives false.
bool IsOpenSSL3OrLater() {
  const std::string text = OpenSSLExtVersionText();
  const std::string major = text.substr(0, text.find('.'));
  int value = 0;
  for (char c : major) {
    if (c < '0' || c > '9')
      return false;
    value = value * 10 + (c - '0');
  }
  return !major.empty() && value > 2;
}

namespace openssl_ext {
void *Bound(int slot) {
  return ExtBinding().Bound(slot);
}

bool SlotFilled(int slot) {
  return ExtBinding().Slot(slot) != nullptr;
}

OpenSSLLockList &LockList() {
  return ExtBinding().Locks();
}

bool LegacyProviderLoaded() {
  return ExtBinding().Providers().LegacyLoaded();
}

// Nothing checks that slot and Fn belong together; a wrong pair would call the function with the
// wrong signature.
template <typename Fn> static Fn *ExtBound(int slot) {
  return reinterpret_cast<Fn *>(Bound(slot));
}

std::string OpenSSL_version(int type) {
  auto f = ExtBound<decltype(::OpenSSL_version)>(k_OpenSSL_version);
  const char *text = f ? f(type) : nullptr;
  return text ? text : "";
}

const ASN1_TIME *X509_get0_notAfter(const X509 *cert) {
  if (!cert)
    return nullptr;
  if (auto f = ExtBound<decltype(::X509_get0_notAfter)>(k_X509_get0_notAfter))
    return f(cert);
  // Reached only when the accessor is missing, which marks the old layout; on a newer library
  // these offsets would be wrong.
  auto old = reinterpret_cast<const Cert10 *>(cert);
  return old->certInfo && old->certInfo->validity ? old->certInfo->validity->notAfter : nullptr;
}

ASN1_OCTET_STRING *X509_EXTENSION_get_data(X509_EXTENSION *extension) {
  if (!extension)
    return nullptr;
  if (auto f = ExtBound<decltype(::X509_EXTENSION_get_data)>(k_X509_EXTENSION_get_data))
    return f(extension);
  return reinterpret_cast<Extension10 *>(extension)->value;
}

int BIO_read(BIO *bio, std::string &buffer, int size) {
  return ReadBio(ExtBound<decltype(::BIO_read)>(k_BIO_read), bio, buffer, size);
}

void ERR_error_string_n(unsigned long code, std::string &buffer, size_t size) {
  buffer.assign(size, '\0');
  if (auto f = ExtBound<decltype(::ERR_error_string_n)>(k_ERR_error_string_n)) {
    if (size > 0)
      f(code, buffer.data(), size);
  } else {
    buffer = "Failed to load OpenSSL library";
  }
  // The library ends its text with a zero byte; the rest of the buffer is cut off here.
  buffer.resize(std::strlen(buffer.c_str()));
}
} // namespace openssl_ext

bool IsPEMText(const std::string &text) {
  const size_t begin = text.find("BEGIN");
  return begin != std::string::npos && text.find("END", begin) != std::string::npos;
}

static bool ContainsAny(const std::string &line, std::initializer_list<const char *> marks) {
  for (const char *mark : marks)
    if (line.find(mark) != std::string::npos)
      return true;
  return false;
}

// Only the first block whose start line matches one of the marks below is decoded; without such a
// line nothing is gathered.
std::string PEMToDER(const std::string &text) {
  if (!IsPEMText(text))
    return "";
  std::string gathered;
  bool inside = false;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find_first_of("\r\n", start);
    if (end == std::string::npos)
      end = text.size();
    const std::string line = text.substr(start, end - start);
    start = end < text.size() && text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n'
                ? end + 2
                : end + 1;
    const std::string upper = runtime::UpperCase(line);
    if (!inside) {
      inside = ContainsAny(upper, {"BEGIN CERTIFICATE", "BEGIN RSA", "BEGIN PRIVATE"});
      continue;
    }
    if (ContainsAny(upper, {"END CERTIFICATE", "END RSA", "END PRIVATE"}))
      break;
    if (runtime::Trim(line).empty())
      gathered.clear(); // the header lines of a key end at a blank line
    else
      gathered += line;
  }
  return Base64Decode(gathered);
}

std::string LastOpenSSLErrorText() {
  // Takes the oldest entry off the OpenSSL error queue, so a second call reports the next one; 0
  // means the queue was empty.
  const unsigned long code = openssl_ext::ERR_get_error();
  std::string buffer;
  openssl_ext::ERR_error_string_n(code, buffer, 1024);
  return "Error: " + std::to_string(code) + " - " + buffer;
}
} // namespace vekt::net
