/*
 * Reaches certificates and keys on PKCS#11 tokens through libp11. A URI becomes a TokenUri, whose
 * module path selects an entry of a process-wide table and whose label and serial select a slot in
 * it. After Open, the TokenKey operations take that module's lock and look the slot up again, so
 * handles of one module take turns. The usual order is Open, Login, PrivateKey, Logout; the key is
 * fetched on first use and cached until the logout. Module errors are drained from OpenSSL's error
 * queue, then thrown as ETokenError or reduced to a plain false or a skipped entry.
 */
#include "platform/certstore/token.h"

#include "platform/runtime/text.h"

#include <libp11.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/x509.h>

#include <map>
#include <mutex>

namespace vekt::certstore {
// ---- URIs

static bool Unreserved(unsigned char c) {
  // The ranges are spelled out so that the locale has no say: a byte such as 0xE9 is escaped
  // everywhere.
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

// Every byte outside the unreserved set escaped (\p all: every byte), and
// \p keep left as it is.
static std::string PercentEncode(std::string_view bytes, bool all, char keep = 0) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) {
    // A keep of 0 means that nothing extra is kept, so a zero byte in the input is still written
    // as %00.
    if (!all && (Unreserved(c) || (keep && c == static_cast<unsigned char>(keep)))) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      // The byte is unsigned, which keeps both indexes within 0 to 15. For example, 0xE9 gives 14
      // and 9, written "E9".
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

static std::optional<std::string> PercentDecode(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    // Two digits must follow the percent sign: "%0" has size 2 and fails at i = 0, while "%41" has
    // size 3 and passes.
    if (i + 2 >= text.size())
      return std::nullopt;
    const int high = runtime::HexDigitValue(text[i + 1]);
    const int low = runtime::HexDigitValue(text[i + 2]);
    if (high < 0 || low < 0)
      return std::nullopt;
    out += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return out;
}

// Calls \p visit(name, value) for each "name=value" of \p text split at \p separator.
template <class Visit>
static bool ForEachAttribute(std::string_view text, char separator, Visit visit) {
  // An empty text is valid and visits nothing, and one separator at the end is accepted. An empty
  // pair in the middle, as in "a=1;;b=2", has no "=" and fails.
  while (!text.empty()) {
    const size_t end = text.find(separator);
    const std::string_view pair = text.substr(0, end);
    const size_t equals = pair.find('=');
    if (equals == std::string_view::npos)
      return false;
    std::optional<std::string> value = PercentDecode(pair.substr(equals + 1));
    if (!value)
      return false;
    // Pairs are visited as they are read, so some may have been delivered when a later one fails.
    // The caller must then discard what it gathered.
    visit(pair.substr(0, equals), *value);
    // The test for npos is needed because npos + 1 wraps to 0, and the loop would read the same
    // text forever.
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
  }
  return true;
}

std::optional<TokenUri> TokenUri::Parse(std::string_view text) {
  constexpr std::string_view scheme = "pkcs11:";
  if (text.substr(0, scheme.size()) != scheme)
    return std::nullopt;
  text.remove_prefix(scheme.size());
  // The split is made before decoding, so a question mark inside a value survives as long as it is
  // written %3F. When an attribute is repeated, the last one wins.
  const size_t question = text.find('?');
  TokenUri uri;
  const bool path = ForEachAttribute(text.substr(0, question), ';', [&](auto name, auto value) {
    if (name == "token")
      uri.Token = value;
    else if (name == "serial")
      uri.Serial = value;
    else if (name == "object")
      uri.Object = value;
    else if (name == "id")
      uri.Id = value;
  });
  const bool query = question == std::string_view::npos ||
                     ForEachAttribute(text.substr(question + 1), '&', [&](auto name, auto value) {
                       if (name == "module-path")
                         uri.ModulePath = value;
                     });
  if (!path || !query)
    return std::nullopt;
  return uri;
}

std::string TokenUri::Text() const {
  std::string text = "pkcs11:token=" + PercentEncode(Token, false);
  if (!Serial.empty())
    text += ";serial=" + PercentEncode(Serial, false);
  if (!Object.empty())
    text += ";object=" + PercentEncode(Object, false);
  // The id is binary, so every byte is escaped: "A" is written %41. Token, id and module path are
  // written even when empty, unlike serial and object.
  text += ";id=" + PercentEncode(Id, true) + ";type=private";
  // '/' needs no escape in a query (RFC 3986): the path stays readable.
  const std::string path = PercentEncode(ModulePath, false, '/');
  return text + "?module-path=" + path;
}

// ---- Failures

ETokenError ETokenError::FromCode(unsigned long code, std::string message) {
  // Codes not listed keep their value under Failure. A wrong PIN, for instance, arrives as Failure
  // with Code 0xA0, which callers compare with CkrPinIncorrect.
  switch (code) {
  case 0x30: // CKR_DEVICE_ERROR
  case 0x32: // CKR_DEVICE_REMOVED
  case 0xB3: // CKR_SESSION_HANDLE_INVALID: the token's sessions went with it
  case 0xE0: // CKR_TOKEN_NOT_PRESENT
  case 0xE1: // CKR_TOKEN_NOT_RECOGNIZED
    return ETokenError(Kind::TokenAbsent, code, std::move(message));
  case 0x60: // CKR_KEY_HANDLE_INVALID
  case 0x82: // CKR_OBJECT_HANDLE_INVALID
    return ETokenError(Kind::KeyUnusable, code, std::move(message));
  default:
    return ETokenError(Kind::Failure, code, std::move(message));
  }
}

// ---- Modules

// The PKCS#11 code of libp11's last failure, 0 when it reported none; the
// error queue is emptied either way.
static unsigned long TakeModuleCode() {
  unsigned long code = 0;
  // The queue yields its oldest error first, so the last PKCS#11 code found is the newest. The
  // queue belongs to the thread, so this must run on the thread whose libp11 call failed.
  while (unsigned long error = ERR_get_error())
    if (ERR_GET_LIB(error) == ERR_get_CKR_code())
      code = ERR_GET_REASON(error);
  return code;
}

namespace {
/// One loaded module with its slot list, used under its lock.
struct Module {
  std::mutex lock;
  PKCS11_CTX *ctx = nullptr;
  PKCS11_SLOT *slots = nullptr;
  unsigned int count = 0;

  Module() = default;
  Module(const Module &) = delete;
  Module &operator=(const Module &) = delete;
  // The slots need a live context, so they go first, then the module is unloaded and the context
  // freed. This runs only for a module that failed to load or to list its slots, since stored ones
  // are never destroyed.
  ~Module() {
    if (slots)
      PKCS11_release_all_slots(ctx, slots, count);
    if (ctx) {
      PKCS11_CTX_unload(ctx);
      PKCS11_CTX_free(ctx);
    }
  }

  /// The slot of the token named by \p uri, or null.
  PKCS11_SLOT *FindToken(const TokenUri &uri) {
    for (unsigned int i = 0; i < count; ++i) {
      const PKCS11_TOKEN *token = slots[i].token;
      // The label is tested for null before it is compared, because comparing a std::string with a
      // null pointer is undefined. An empty serial in the URI matches any token with the label,
      // and the first match wins.
      if (token && token->initialized && token->label && uri.Token == token->label &&
          (uri.Serial.empty() || (token->serialnr && uri.Serial == token->serialnr)))
        return &slots[i];
    }
    return nullptr;
  }
};

/// Every module loaded in the process, by file; kept until its end and
/// never unloaded: at exit a module's own static objects may be destroyed
/// before ours (softhsm2 then crashes in C_CloseAllSessions), and the end of
/// the process closes its sessions anyway.
struct Modules {
  std::mutex lock;
  std::map<std::string, std::unique_ptr<Module>> byPath;
};
} // namespace

static Modules &LoadedModules() {
  static Modules &modules = *new Modules;
  return modules;
}

// A module that fails to load is not kept: the next call tries again.
static Module &LoadModule(const std::string &path) {
  Modules &modules = LoadedModules();
  // The table stays locked during the load, so two threads asking for the same path cannot load it
  // twice. This lock is separate from each module's own.
  std::lock_guard guard(modules.lock);
  if (auto found = modules.byPath.find(path); found != modules.byPath.end())
    return *found->second;
  auto module = std::make_unique<Module>();
  module->ctx = PKCS11_CTX_new();
  if (!module->ctx || PKCS11_CTX_load(module->ctx, path.c_str()) != 0) {
    const unsigned long code = TakeModuleCode();
    if (module->ctx)
      PKCS11_CTX_free(module->ctx);
    // Nothing was loaded, so the context is freed without an unload. Setting it to null keeps the
    // destructor from touching it again.
    module->ctx = nullptr;
    throw ETokenError(ETokenError::Kind::ModuleNotLoaded, code,
                      "Não foi possível carregar o módulo PKCS#11 \"" + path + "\".");
  }
  if (PKCS11_enumerate_slots(module->ctx, &module->slots, &module->count) != 0) {
    const unsigned long code = TakeModuleCode();
    throw ETokenError(ETokenError::Kind::ModuleNotLoaded, code,
                      "O módulo PKCS#11 \"" + path + "\" não listou suas leitoras.");
  }
  // Moving the unique_ptr does not move the Module, so this reference stays valid, as do the
  // pointers that Impl keeps.
  Module &loaded = *module;
  modules.byPath.emplace(path, std::move(module));
  return loaded;
}

static bool SameId(const unsigned char *id, size_t size, const std::string &wanted) {
  // The sizes are compared first, so std::equal never reads past wanted. The cast matters where
  // char is signed: there 0xFF would compare as -1.
  return size == wanted.size() &&
         std::equal(id, id + size, wanted.begin(),
                    [](unsigned char a, char b) { return a == static_cast<unsigned char>(b); });
}

// The key objects of \p token with \p id: private ones first (visible only
// after a login on most tokens), then public ones.
static PKCS11_KEY *FindKey(PKCS11_TOKEN *token, const std::string &id, bool privateOnly) {
  PKCS11_KEY *keys = nullptr;
  unsigned int count = 0;
  if (PKCS11_enumerate_keys(token, &keys, &count) == 0) {
    for (unsigned int i = 0; i < count; ++i)
      if (SameId(keys[i].id, keys[i].id_len, id))
        return &keys[i];
  }
  // Reached after a failed listing and also when no id matched. The queue is emptied so that an
  // old error is not taken for the cause of a later failure.
  TakeModuleCode();
  if (privateOnly)
    return nullptr;
  if (PKCS11_enumerate_public_keys(token, &keys, &count) == 0) {
    for (unsigned int i = 0; i < count; ++i)
      if (SameId(keys[i].id, keys[i].id_len, id))
        return &keys[i];
  }
  TakeModuleCode();
  return nullptr;
}

// ---- Token keys

struct TokenKey::Impl {
  // Not owned: modules stay in the table until the process ends, so the pointer outlives every
  // handle.
  Module *module = nullptr;
  mutable EVP_PKEY *key = nullptr; // fetched on first use, dropped at logout

  void DropKey() const {
    EVP_PKEY_free(key);
    key = nullptr;
  }
};

TokenKey::TokenKey(std::unique_ptr<Impl> impl, TokenUri uri)
    : impl_(std::move(impl)), uri_(std::move(uri)) {}

TokenKey::~TokenKey() {
  // Freeing the key can reach into the module, so it happens under the lock. The token's login is
  // left as it is, since other handles may share it.
  std::lock_guard guard(impl_->module->lock);
  impl_->DropKey();
}

[[noreturn]] static void RaiseTokenAbsent(const TokenUri &uri) {
  throw ETokenError(ETokenError::Kind::TokenAbsent, 0,
                    "O token \"" + uri.Token + "\" não está presente.");
}

std::shared_ptr<TokenKey> TokenKey::Open(const TokenUri &uri) {
  auto impl = std::make_unique<Impl>();
  impl->module = &LoadModule(uri.ModulePath);
  {
    // The lock ends with this block, before the TokenKey exists. If building the shared_ptr
    // failed, it would delete the TokenKey, whose destructor takes the same lock.
    std::lock_guard guard(impl->module->lock);
    if (!impl->module->FindToken(uri))
      RaiseTokenAbsent(uri);
  }
  return std::shared_ptr<TokenKey>(new TokenKey(std::move(impl), uri));
}

bool TokenKey::KeyPresent() const {
  std::lock_guard guard(impl_->module->lock);
  PKCS11_SLOT *slot = impl_->module->FindToken(uri_);
  // Public key objects count too, so the answer can be yes before a login, when private ones are
  // usually hidden.
  return slot && FindKey(slot->token, uri_.Id, false);
}

bool TokenKey::LoggedIn() const {
  std::lock_guard guard(impl_->module->lock);
  PKCS11_SLOT *slot = impl_->module->FindToken(uri_);
  int loggedIn = 0;
  if (!slot || PKCS11_is_logged_in(slot, 0, &loggedIn) != 0) {
    TakeModuleCode();
    return false;
  }
  return loggedIn != 0;
}

void TokenKey::Login(std::string &pin) {
  std::string pinUtf8 = runtime::Cp1252ToUtf8(pin);
  OPENSSL_cleanse(pin.data(), pin.size());
  pin.clear();
  std::lock_guard guard(impl_->module->lock);
  PKCS11_SLOT *slot = impl_->module->FindToken(uri_);
  // With no slot, -1 stands in for a result so that the converted PIN is wiped before either
  // failure is thrown. The caller's string is already empty by then.
  const int result = slot ? PKCS11_login(slot, 0, pinUtf8.c_str()) : -1;
  OPENSSL_cleanse(pinUtf8.data(), pinUtf8.size());
  if (!slot)
    RaiseTokenAbsent(uri_);
  if (result == 0)
    return;
  const unsigned long code = TakeModuleCode();
  // Another handle of the same token may have logged in before, and that login serves this one as
  // well.
  if (code != CkrUserAlreadyLoggedIn)
    throw ETokenError::FromCode(code, "O token \"" + uri_.Token + "\" recusou o login.");
}

void TokenKey::Logout() {
  std::lock_guard guard(impl_->module->lock);
  // The key goes before the login it depends on, and before the token is looked up, so no handle
  // remains cached even when the logout fails.
  impl_->DropKey();
  PKCS11_SLOT *slot = impl_->module->FindToken(uri_);
  if (!slot)
    RaiseTokenAbsent(uri_);
  if (PKCS11_logout(slot) != 0) {
    const unsigned long code = TakeModuleCode();
    throw ETokenError::FromCode(code, "O token \"" + uri_.Token + "\" recusou o logout.");
  }
}

EVP_PKEY *TokenKey::PrivateKey() const {
  std::lock_guard guard(impl_->module->lock);
  PKCS11_SLOT *slot = impl_->module->FindToken(uri_);
  if (!slot) {
    impl_->DropKey();
    RaiseTokenAbsent(uri_);
  }
  // Stays 0 when the query fails, which then counts as not logged in.
  int loggedIn = 0;
  if (PKCS11_is_logged_in(slot, 0, &loggedIn) != 0)
    TakeModuleCode();
  // Without a login the key is not there to use: say so in the token's
  // own terms rather than as a missing key.
  if (!loggedIn && slot->token->loginRequired) {
    // The key may still be cached here if another handle ended the shared login, so it is dropped
    // before the error is thrown.
    impl_->DropKey();
    throw ETokenError(ETokenError::Kind::Failure, CkrUserNotLoggedIn,
                      "O token \"" + uri_.Token + "\" exige login para usar a chave.");
  }
  if (impl_->key)
    return impl_->key;
  PKCS11_KEY *key = FindKey(slot->token, uri_.Id, true);
  // Only a private key object will do, since a public one cannot sign. A failed search leaves
  // null, so the next call searches again.
  impl_->key = key ? PKCS11_get_private_key(key) : nullptr;
  if (!impl_->key) {
    // When no object had the id, FindKey has already emptied the queue and the code is 0. A code
    // remains only when PKCS11_get_private_key failed.
    const unsigned long code = TakeModuleCode();
    throw ETokenError(ETokenError::Kind::KeyUnusable, code,
                      "A chave do certificado não foi encontrada no token \"" + uri_.Token + "\".");
  }
  return impl_->key;
}

std::vector<TokenCertificate> TokenCertificates(const std::string &modulePath,
                                                const std::string &tokenLabel) {
  Module &module = LoadModule(modulePath);
  std::lock_guard guard(module.lock);
  std::vector<TokenCertificate> out;
  for (unsigned int s = 0; s < module.count; ++s) {
    PKCS11_TOKEN *token = module.slots[s].token;
    if (!token || !token->initialized || !token->label ||
        (!tokenLabel.empty() && tokenLabel != token->label))
      continue;
    PKCS11_CERT *certs = nullptr;
    unsigned int count = 0;
    // A token whose certificates cannot be read is passed over, so one bad token does not hide the
    // others.
    if (PKCS11_enumerate_certs(token, &certs, &count) != 0) {
      TakeModuleCode();
      continue;
    }
    for (unsigned int c = 0; c < count; ++c) {
      const PKCS11_CERT &cert = certs[c];
      // The id is the only link between a certificate and its key, so a certificate without one
      // cannot be paired.
      if (!cert.x509 || cert.id_len == 0)
        continue;
      const std::string id(reinterpret_cast<const char *>(cert.id), cert.id_len);
      if (!FindKey(token, id, false))
        continue;
      // Object takes the certificate's label, not the key's. Lookups go by Id, so a difference
      // between the two does no harm.
      TokenUri uri{token->label, token->serialnr ? token->serialnr : "",
                   cert.label ? cert.label : "", id, modulePath};
      out.push_back({Certificate::FromNative(cert.x509, nullptr, nullptr), std::move(uri)});
    }
  }
  return out;
}

unsigned long LastModuleCode() {
  // Reading empties the queue, so a second call straight afterwards returns 0.
  return TakeModuleCode();
}
} // namespace vekt::certstore
