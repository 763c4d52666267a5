#include <gtest/gtest.h>

#include "platform/certstore/store.h"

#include "platform/certstore/tests/fixtures.h"

#include <sys/stat.h>

using namespace vekt::certstore;
using namespace vekt::certstore::testing;
using vekt::testing::ReadBytes;
using vekt::testing::WriteBytes;

static unsigned Mode(const std::string &path) {
  struct stat info;
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

static std::vector<std::string> FilesIn(const std::string &folder) {
  std::vector<std::string> names;
  if (fs::exists(folder))
    for (const auto &entry : fs::directory_iterator(folder))
      names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(StoreFolder, RootsFollowTheEnvironment) {
  ::unsetenv("VEKTNFE_CERTSTORE");
  ::setenv("XDG_DATA_HOME", "/data/ana", 1);
  EXPECT_EQ(StoreFolder(StoreLocation::CurrentUser, "My"), "/data/ana/vektnfe/certs/My");
  ::unsetenv("XDG_DATA_HOME");
  const std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
  ::setenv("HOME", "/home/ana", 1);
  EXPECT_EQ(StoreFolder(StoreLocation::CurrentUser, "My"),
            "/home/ana/.local/share/vektnfe/certs/My");
  ::setenv("HOME", home.c_str(), 1);
  EXPECT_EQ(StoreFolder(StoreLocation::LocalMachine, "Root"), "/etc/vektnfe/certs/Root");
  ::setenv("VEKTNFE_CERTSTORE", "/tmp/x", 1);
  EXPECT_EQ(StoreFolder(StoreLocation::CurrentUser, "My"), "/tmp/x/current-user/My");
  EXPECT_EQ(StoreFolder(StoreLocation::LocalMachine, "My"), "/tmp/x/local-machine/My");
  ::unsetenv("VEKTNFE_CERTSTORE");
}

using StoreTest = StoreRootTest;

TEST_F(StoreTest, ImportWritesAnEntryThatListsWithoutItsKey) {
  EXPECT_FALSE(Store::Open(StoreLocation::CurrentUser, "My"));
  Certificate imported = ImportPfx(Fixture("ecnpj-legacy.pfx"), "1234");
  const std::string folder = root_ + "/current-user/My";
  const std::string thumb = imported.Thumbprint();
  EXPECT_EQ(FilesIn(folder), (std::vector<std::string>{thumb + ".key", thumb + ".pem"}));
  EXPECT_EQ(Mode(root_ + "/current-user"), 0700u);
  EXPECT_EQ(Mode(folder), 0700u);
  EXPECT_EQ(Mode(folder + "/" + thumb + ".key"), 0600u);
  EXPECT_EQ(ReadBytes(folder + "/" + thumb + ".pem"), Fixture("ecnpj.pem") + Fixture("ca.pem"));
  EXPECT_NE(ReadBytes(folder + "/" + thumb + ".key").find("-----BEGIN PRIVATE KEY-----"),
            std::string::npos);

  std::optional<Store> store = Store::Open(StoreLocation::CurrentUser, "My");
  ASSERT_TRUE(store);
  EXPECT_FALSE(Store::Open(StoreLocation::LocalMachine, "My"));
  std::vector<Certificate> listed = store->Certificates();
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].SerialNumber(), "0080A1B2C3D4");
  EXPECT_FALSE(listed[0].HasPrivateKey());
  Certificate withKey = store->WithPrivateKey(listed[0]);
  EXPECT_TRUE(withKey.HasPrivateKey());
  EXPECT_NE(withKey.NativeChain(), nullptr);

  // Importing again replaces the entry; a second certificate adds one.
  ImportPfx(Fixture("ecnpj.pfx"), "1234");
  ImportPfx(Fixture("expired.pfx"), "1234");
  EXPECT_EQ(store->Certificates().size(), 2u);
}

TEST_F(StoreTest, FailedImportLeavesTheStoreUnchanged) {
  ImportPfx(Fixture("ecpf.pfx"), "1234", StoreLocation::LocalMachine, "Trabalho");
  const std::string folder = root_ + "/local-machine/Trabalho";
  const std::vector<std::string> before = FilesIn(folder);
  EXPECT_THROW(ImportPfx(Fixture("ecnpj.pfx"), "errada", StoreLocation::LocalMachine, "Trabalho"),
               EWrongPassword);
  EXPECT_THROW(ImportPfx(Fixture("ecnpj.pem"), "1234", StoreLocation::LocalMachine, "Trabalho"),
               ENotPfx);
  EXPECT_EQ(FilesIn(folder), before);
  EXPECT_THROW(ImportPfx(Fixture("ecnpj.pfx"), "errada"), EWrongPassword);
  EXPECT_FALSE(fs::exists(root_ + "/current-user")); // not even the store was created
}

TEST_F(StoreTest, KeyReadableByOthersIsRefused) {
  Certificate imported = ImportPfx(Fixture("ecnpj.pfx"), "1234");
  Store store = *Store::Open(StoreLocation::CurrentUser, "My");
  const std::string key = store.Folder() + "/" + imported.Thumbprint() + ".key";
  for (unsigned mode : {0640u, 0604u, 0660u, 0700u}) {
    SCOPED_TRACE(mode);
    ::chmod(key.c_str(), mode);
    if (mode & 077) {
      try {
        store.WithPrivateKey(store.Certificates().at(0));
        ADD_FAILURE() << "an open key was accepted";
      } catch (const ECertStoreError &e) {
        EXPECT_NE(std::string(e.what()).find("chmod 600"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find(key), std::string::npos) << e.what();
      }
    } else {
      EXPECT_TRUE(store.WithPrivateKey(store.Certificates().at(0)).HasPrivateKey());
    }
  }
  // Without a key file the certificate comes back as it was.
  fs::remove(key);
  EXPECT_FALSE(store.WithPrivateKey(store.Certificates().at(0)).HasPrivateKey());
}

TEST_F(StoreTest, RemoveDeletesEveryEntryOfTheSerial) {
  ImportPfx(Fixture("ecnpj.pfx"), "1234");
  ImportPfx(Fixture("ecpf.pfx"), "1234");
  Store store = *Store::Open(StoreLocation::CurrentUser, "My");
  EXPECT_EQ(store.Remove("80A1B2C3D4"), 0); // the leading 00 is part of the number
  EXPECT_EQ(store.Remove(" 00 80a1 b2c3d4 "), 1);
  std::vector<Certificate> left = store.Certificates();
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].SerialNumber(), "1234");
  EXPECT_EQ(FilesIn(store.Folder()).size(), 2u); // no orphan key
  EXPECT_EQ(store.Remove("1234"), 1);
  EXPECT_TRUE(FilesIn(store.Folder()).empty());
}

// An import killed while it wrote the key leaves the key's bytes beside the
// entry under a temporary name; removing the certificate takes them too.
TEST_F(StoreTest, RemoveTakesTheKeyAKilledImportLeft) {
  Certificate imported = ImportPfx(Fixture("ecnpj.pfx"), "1234");
  Store store = *Store::Open(StoreLocation::CurrentUser, "My");
  const std::string stem = store.Folder() + "/" + imported.Thumbprint();
  WriteBytes(stem + ".key.vekt.tmp", ReadBytes(stem + ".key"));
  WriteBytes(stem + ".pem.vekt.tmp", ReadBytes(stem + ".pem"));
  EXPECT_EQ(store.Remove(imported.SerialNumber()), 1);
  EXPECT_EQ(FilesIn(store.Folder()), std::vector<std::string>{});
}

TEST_F(StoreTest, NamesAndStrayFiles) {
  for (const char *name : {"", ".", "..", "../My", "a/b"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(Store::Open(StoreLocation::CurrentUser, name));
    EXPECT_THROW(Store::Create(StoreLocation::CurrentUser, name), ECertStoreError);
  }
  Store store = Store::Create(StoreLocation::CurrentUser, "My");
  WriteBytes(store.Folder() + "/lixo.pem", "not a certificate");
  WriteBytes(store.Folder() + "/notas.txt", "x");
  ImportPfx(Fixture("nodoc.pfx"), "1234");
  ASSERT_EQ(store.Certificates().size(), 1u);
  EXPECT_EQ(store.Certificates()[0].SerialNumber(), "7F");
}
