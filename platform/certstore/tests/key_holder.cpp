// A process that holds a private key and then aborts, for the tests that
// search its core file for the key:
//   key_holder none                  no key at all (cores can be had here?)
//   key_holder store hold|release    the key of the only entry of the
//                                    current user's store "My"
//   key_holder pfx FILE hold|release the key of FILE, password "1234"
//   key_holder import FILE release   FILE imported into that store
// The key signs once; "hold" aborts with it, "release" lets it go first.
// The core goes to the working folder.
#include "platform/certstore/store.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/resource.h>

using namespace vekt::certstore;

static std::string ReadFile(const char *path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The sanitizers lower the limit when they start; the test allows cores.
static void AllowCores() {
  rlimit limit;
  if (::getrlimit(RLIMIT_CORE, &limit) == 0) {
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_CORE, &limit);
  }
}

static Certificate Load(const std::string &mode, const char *file) {
  if (mode == "pfx")
    return LoadPfx(ReadFile(file), "1234");
  if (mode == "import")
    ImportPfx(ReadFile(file), "1234");
  const Store store = *Store::Open(StoreLocation::CurrentUser, "My");
  return store.WithPrivateKey(store.Certificates().at(0));
}

int main(int argc, char **argv) {
  AllowCores();
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "none")
    std::abort();
  if (argc < 3)
    return 2;
  const bool release = std::string(argv[argc - 1]) == "release";
  {
    const Certificate certificate = Load(mode, argc > 3 ? argv[2] : nullptr);
    Hash hash(DigestAlgorithm::SHA256);
    hash.Update("<infNFe/>");
    if (certificate.SignDigest(DigestAlgorithm::SHA256, hash.Final()).empty())
      return 1;
    if (!release)
      std::abort();
  }
  std::abort();
}
