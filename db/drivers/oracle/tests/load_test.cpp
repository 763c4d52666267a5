// The binding's first load, in a process of its own: the vendor's library is
// not on this machine, so the first Initialize fails and the next, pointed
// at the test library, loads it.
#include <gtest/gtest.h>

#include "db/drivers/oracle/plain_driver.h"

#include "db/core/interfaces.h"
#include "db/drivers/oracle/tests/fake_control.h"
#include "platform/runtime/exception.h"
#include "platform/testing/test_support.h"

using namespace vekt;
using namespace vekt::db;
using namespace vekt::db::oracle;
using vekt::testing::MessageOf;

TEST(DbOracleBinding, LoadsOnFirstUseOnceAndRetriesAfterAFailure) {
  TDbOracle9iPlainDriver driver;
  EXPECT_EQ(driver.GetProtocol(), "oracle-9i");
  EXPECT_EQ(driver.GetDescription(), "Native Plain Driver for Oracle 9i");
  EXPECT_EQ(MessageOf<runtime::Exception>([&] { driver.Initialize(); }),
            "None of the dynamic libraries can be found: libclntsh.so");
  EXPECT_FALSE(OracleLoader().IsLoaded());

  SetOracleLibraryNames({"libvekt_fakeoci_nolobs.so"});
  driver.Initialize();
  ASSERT_TRUE(OracleLoader().IsLoaded());
  oracle::testing::Fake fake;
  EXPECT_EQ(fake.Log(), "OCIInitialize 1\n");
  driver.Initialize();
  TDbOracle9iPlainDriver().Initialize();
  EXPECT_EQ(fake.Log(), "OCIInitialize 1\n");

  // Bound by the loader, reached through the binding.
  OCIEnv *environment = nullptr;
  EXPECT_EQ(driver.OCIEnvInit(&environment, OCI_DEFAULT, 0, nullptr), OCI_SUCCESS);
  EXPECT_EQ(driver.OCIHandleFree(environment, OCI_HTYPE_ENV), OCI_SUCCESS);
  EXPECT_EQ(driver.OCIHandleFree(environment, OCI_HTYPE_ENV), OCI_INVALID_HANDLE);
  // This build of the test library has no large objects.
  EXPECT_EQ(MessageOf<EDbSQLException>([&] { driver.OCILobTrim(nullptr, nullptr, nullptr, 0); }),
            "Entry point OCILobTrim is not found in libvekt_fakeoci_nolobs.so");
}
