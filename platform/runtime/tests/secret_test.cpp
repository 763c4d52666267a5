// The keeping of key bytes: buffers cleansed as they are let go, and the
// process kept from core dumps while key bytes are held.
#include <gtest/gtest.h>

#include "platform/runtime/secret.h"

#include <string>
#include <sys/prctl.h>

using namespace vekt::runtime;

TEST(Secret, CleansesWhatItLeavesBehind) {
  std::string text = "short";
  const char *inside = text.data(); // a short text lives in the object
  Secret secret(std::move(text));
  EXPECT_EQ(secret.Bytes(), "short");
  EXPECT_EQ(std::string(inside, 5), std::string(5, '\0'));
  Secret moved(std::move(secret));
  EXPECT_EQ(moved.Bytes(), "short");
  EXPECT_EQ(std::string(secret.Bytes().data(), 5), std::string(5, '\0'));

  std::string longText(100, 'k');
  const std::string::size_type capacity = longText.capacity();
  Cleanse(longText);
  EXPECT_TRUE(longText.empty());
  EXPECT_EQ(longText.capacity(), capacity);
  EXPECT_EQ(std::string(longText.data(), 100), std::string(100, '\0'));
}

TEST(KeyBytes, HoldTheProcessFromCoreDumpsWhileNotEmpty) {
  const auto dumpable = [] { return ::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0) == 1; };
  ASSERT_TRUE(dumpable());
  {
    KeyBytes pfx;
    EXPECT_TRUE(dumpable());
    pfx.Set("pfx bytes");
    EXPECT_FALSE(dumpable());
    pfx.Set("other bytes");
    EXPECT_EQ(pfx.Bytes(), "other bytes");
    EXPECT_FALSE(dumpable());
    pfx.Set("");
    EXPECT_TRUE(dumpable());
    pfx.Set("again");
    EXPECT_FALSE(dumpable());
  }
  EXPECT_TRUE(dumpable()); // let go with the object
}
