#include "platform/certstore/secret.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <mutex>

namespace vekt::certstore {
// OpenSSL calls this for every key it frees, after the key's own memory was
// cleared: the hold of a counted key goes with it.
static void ReleaseWithKey(void *, void *hold, CRYPTO_EX_DATA *, int, long, void *) {
  delete static_cast<runtime::NoCoreDumps *>(hold);
}

static int KeyHoldIndex() {
  static const int index = CRYPTO_get_ex_new_index(CRYPTO_EX_INDEX_EVP_PKEY, 0, nullptr, nullptr,
                                                   nullptr, ReleaseWithKey);
  return index;
}

void NoCoreDumpsWhileKeyLives(EVP_PKEY *key) {
  static std::mutex lock; // two threads giving the same key count it once
  const int index = KeyHoldIndex();
  if (!key || index < 0)
    return;
  std::lock_guard guard(lock);
  if (EVP_PKEY_get_ex_data(key, index))
    return;
  auto *hold = new runtime::NoCoreDumps;
  if (!EVP_PKEY_set_ex_data(key, index, hold))
    delete hold;
}

// OpenSSL 3 frees some copies of the keys it decodes (the DER read out of a
// PEM text, of a PKCS#8 or PKCS#12 structure) without clearing them. All of
// OpenSSL's memory goes through these, so every block it frees or moves is
// cleared first and a key let go leaves nothing behind.
static void *AllocateForOpenSsl(size_t size, const char *, int) {
  return std::malloc(size);
}

static void FreeClearedForOpenSsl(void *block, const char *, int) {
  if (!block)
    return;
  OPENSSL_cleanse(block, ::malloc_usable_size(block));
  std::free(block);
}

static void *ReallocateClearedForOpenSsl(void *block, size_t size, const char *file, int line) {
  if (!block)
    return std::malloc(size);
  if (size == 0) {
    FreeClearedForOpenSsl(block, file, line);
    return nullptr;
  }
  void *moved = std::malloc(size);
  if (moved) {
    std::memcpy(moved, block, std::min(size, ::malloc_usable_size(block)));
    FreeClearedForOpenSsl(block, file, line);
  }
  return moved;
}

// OpenSSL takes them only before its first allocation: they are given while
// the program starts, before any of its code has run.
[[maybe_unused]] static const bool openSslFreesCleared = CRYPTO_set_mem_functions(
    AllocateForOpenSsl, ReallocateClearedForOpenSsl, FreeClearedForOpenSsl);
} // namespace vekt::certstore
