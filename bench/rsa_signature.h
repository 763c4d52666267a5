#pragma once

// One RSA-2048 PKCS#1 v1.5 SHA-1 signature of a SignedInfo-sized text, the
// unit the sends and the checks before them are reported in: timed in the
// same run as what it measures, so that both see the same machine.

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <memory>
#include <string>

namespace vekt::bench {
class AssinaturaRsa {
public:
  AssinaturaRsa() : key_(EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", size_t{2048}), EVP_PKEY_free) {}
  /// Signs the text once; false when it failed.
  bool Assinar() {
    std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX *)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    unsigned char signature[512];
    size_t size = sizeof signature;
    if (!key_ || EVP_DigestSignInit(ctx.get(), nullptr, EVP_sha1(), nullptr, key_.get()) != 1 ||
        EVP_DigestSign(ctx.get(), signature, &size,
                       reinterpret_cast<const unsigned char *>(texto_.data()), texto_.size()) != 1)
      return false;
    benchmark::DoNotOptimize(signature);
    return true;
  }

private:
  std::unique_ptr<EVP_PKEY, void (*)(EVP_PKEY *)> key_;
  const std::string texto_ = std::string(600, 'x');
};
} // namespace vekt::bench
