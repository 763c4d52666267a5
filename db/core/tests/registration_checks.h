#pragma once

#include "db/core/driver_manager.h"

#include <gtest/gtest.h>

#include <string>

// The check every driver's registration functions share.
namespace vekt::db::testing {
/// Registered (twice), the manager holds one more driver, the one both
/// \p url and \p otherUrl find; deregistered (twice), it holds none of it.
inline void ExpectRegistersOneDriver(void (*registerDriver)(), void (*deregisterDriver)(),
                                     const std::string &url, const std::string &otherUrl) {
  const int before = DriverManager()->GetDrivers()->GetCount();
  registerDriver();
  registerDriver(); // the process keeps one
  EXPECT_EQ(DriverManager()->GetDrivers()->GetCount(), before + 1);
  std::shared_ptr<IDbDriver> driver = DriverManager()->GetDriver(url);
  EXPECT_NE(driver, nullptr);
  EXPECT_EQ(DriverManager()->GetDriver(otherUrl), driver);
  deregisterDriver();
  deregisterDriver(); // gone already: nothing changes
  EXPECT_EQ(DriverManager()->GetDrivers()->GetCount(), before);
  EXPECT_EQ(DriverManager()->GetDriver(url), nullptr);
}
} // namespace vekt::db::testing
