// Core files of a process that holds a private key, searched for the key:
// the key_holder program loads it as the signing programs do and aborts.
#include <gtest/gtest.h>

#include "platform/certstore/secret.h"
#include "platform/certstore/store.h"

#include "platform/certstore/tests/fixtures.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <algorithm>
#include <cstring>
#include <sstream>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace vekt::certstore;
using namespace vekt::certstore::testing;
using vekt::runtime::NoCoreDumps;
using vekt::testing::ReadBytes;
using vekt::testing::TempFolder;

namespace {
/// A named run of bytes that must not be found.
struct KeyPiece {
  std::string name, bytes;
};
} // namespace

/// What a core must not hold of the key in \p pem: each line of the PEM
/// text, and the private exponent and both primes, most significant byte
/// first (as encoded) and least significant first (as OpenSSL computes
/// with them).
static std::vector<KeyPiece> PiecesOf(const std::string &pem) {
  std::vector<KeyPiece> pieces;
  std::istringstream lines(pem);
  int number = 0;
  for (std::string line; std::getline(lines, line);)
    if (++number > 1 && line.rfind("-----", 0) != 0)
      pieces.push_back({"PEM line " + std::to_string(number), line});
  BIO *bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  EVP_PKEY *key = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  EXPECT_NE(key, nullptr);
  for (const char *name :
       {OSSL_PKEY_PARAM_RSA_D, OSSL_PKEY_PARAM_RSA_FACTOR1, OSSL_PKEY_PARAM_RSA_FACTOR2}) {
    BIGNUM *number = nullptr;
    EXPECT_EQ(EVP_PKEY_get_bn_param(key, name, &number), 1) << name;
    std::string bytes(static_cast<size_t>(BN_num_bytes(number)), '\0');
    BN_bn2bin(number, reinterpret_cast<unsigned char *>(bytes.data()));
    BN_free(number);
    pieces.push_back({std::string(name) + ", most significant first", bytes});
    std::reverse(bytes.begin(), bytes.end());
    pieces.push_back({std::string(name) + ", least significant first", bytes});
  }
  EVP_PKEY_free(key);
  return pieces;
}

/// The names of the pieces found in \p file.
static std::vector<std::string> PiecesIn(const std::string &file,
                                         const std::vector<KeyPiece> &pieces) {
  const std::string bytes = ReadBytes(file);
  std::vector<std::string> found;
  for (const KeyPiece &piece : pieces)
    if (::memmem(bytes.data(), bytes.size(), piece.bytes.data(), piece.bytes.size()))
      found.push_back(piece.name);
  return found;
}

/// The core_pattern, and why core files cannot be had beside the dumped
/// process (empty when they can).
static std::string CoresElsewhere() {
  std::string pattern = ReadBytes("/proc/sys/kernel/core_pattern");
  pattern.erase(pattern.find_last_not_of("\n") + 1);
  if (pattern.empty() || pattern.front() == '|' || pattern.find('/') != std::string::npos)
    return "the kernel writes core files to \"" + pattern + "\", not beside the process";
  return "";
}

namespace {
class KeyInCoreFiles : public StoreRootTest {
protected:
  /// Runs key_holder with \p args in a new folder; the core file it left
  /// there, or empty.
  std::string CoreOf(const std::vector<std::string> &args) {
    const std::string folder = folders_.File(std::to_string(++runs_));
    fs::create_directory(folder);
    std::vector<std::string> argv = {VEKT_KEY_HOLDER};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char *> pointers;
    for (std::string &arg : argv)
      pointers.push_back(arg.data());
    pointers.push_back(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
      if (::chdir(folder.c_str()) == 0)
        ::execv(pointers[0], pointers.data());
      ::_exit(127);
    }
    int status = 0;
    EXPECT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT)
        << "key_holder ended with status " << status;
    for (const auto &entry : fs::directory_iterator(folder))
      return entry.path().string();
    return "";
  }

  TempFolder folders_;
  int runs_ = 0;
};
} // namespace

TEST_F(KeyInCoreFiles, NoCoreHoldsTheKeyWhileItIsHeldOrAfter) {
  if (const std::string elsewhere = CoresElsewhere(); !elsewhere.empty())
    GTEST_SKIP() << "Not checked: " << elsewhere << '.';
  if (CoreOf({"none"}).empty()) {
    rlimit limit{};
    ::getrlimit(RLIMIT_CORE, &limit);
    GTEST_SKIP() << "Not checked: this system writes no core files (core size limit "
                 << limit.rlim_max << ").";
  }
  ImportPfx(Fixture("ecnpj.pfx"), "1234");
  const std::vector<KeyPiece> pieces = PiecesOf(Fixture("ecnpj.key"));
  const std::string pfx = FixtureDir() + "/ecnpj.pfx";
  struct Case {
    const char *name;
    std::vector<std::string> args;
    bool dumped; // no core while a key is held; one again once it is gone
  };
  const Case cases[] = {
      {"store key, held", {"store", "hold"}, false},
      {"store key, released", {"store", "release"}, true},
      {"PFX, held", {"pfx", pfx, "hold"}, false},
      {"PFX, released", {"pfx", pfx, "release"}, true},
      {"PFX imported, released", {"import", pfx, "release"}, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string core = CoreOf(c.args);
    EXPECT_EQ(!core.empty(), c.dumped);
    if (!core.empty()) {
      EXPECT_EQ(PiecesIn(core, pieces), std::vector<std::string>{});
      fs::remove(core); // tens of megabytes each
    }
  }
}

TEST(NoCoreDumps, TheProcessIsDumpableAgainWhenTheLastHolderGoes) {
  ASSERT_EQ(::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0), 1);
  {
    const NoCoreDumps first;
    EXPECT_EQ(::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0), 0);
    {
      const NoCoreDumps second = first;
      EXPECT_EQ(::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0), 0);
    }
    EXPECT_EQ(::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0), 0);
  }
  EXPECT_EQ(::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0), 1);

  // A key keeps the process safe for as long as anything holds it.
  Certificate withKey = LoadPfx(Fixture("ecnpj.pfx"), "1234");
  EVP_PKEY *lent = withKey.NativeKey();
  EVP_PKEY_up_ref(lent); // as a TLS context takes it
  withKey = Certificate::FromDer(withKey.Der());
  EXPECT_EQ(::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0), 0);
  EVP_PKEY_free(lent);
  EXPECT_EQ(::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0), 1);
}
