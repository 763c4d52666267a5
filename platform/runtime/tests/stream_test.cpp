/*
 * Checks a stream over bytes in memory whose reads and writes share one position: they start there
 * and move it on, so the order of the calls decides what comes next. Read hands over what is left,
 * while ReadBuffer and CopyFrom raise when that is too little.
 */
#include <gtest/gtest.h>

#include "platform/runtime/stream.h"
#include "platform/testing/test_support.h"

using namespace vekt::runtime;
using vekt::testing::MessageOf;

TEST(TMemoryStream, ReadsWritesAndSeeksLikeAFile) {
  TMemoryStream stream("abcdef");
  char buffer[8] = {};
  EXPECT_EQ(stream.Read(buffer, 4), 4);
  EXPECT_EQ(std::string(buffer, 4), "abcd");
  EXPECT_EQ(stream.Read(buffer, 8), 2); // only what is left
  EXPECT_EQ(stream.Read(buffer, 8), 0);
  // Three back from the end of six bytes is position 3, so the four bytes written replace def and
  // make seven.
  EXPECT_EQ(stream.Seek(-3, soEnd), 3);
  stream.WriteBuffer("XYZW", 4); // overwrites, then grows
  EXPECT_EQ(stream.DataString(), "abcXYZW");
  stream.SetPosition(9);
  stream.WriteBuffer("!", 1); // a gap reads as zeros
  EXPECT_EQ(stream.DataString(), std::string("abcXYZW\0\0!", 10));
  EXPECT_EQ(stream.Size(), 10);
  EXPECT_EQ(stream.Position(), 10); // Size leaves the position alone
  stream.SetSize(2);
  EXPECT_EQ(stream.Position(), 2);
  EXPECT_EQ(stream.DataString(), "ab");
}

TEST(TMemoryStream, ReadBufferFailsOnShortStreamsAndCopyFromTakesWholeStreams) {
  TMemoryStream source("xyz");
  char buffer[4];
  EXPECT_EQ(MessageOf<EReadError>([&] { source.ReadBuffer(buffer, 4); }), "Stream read error");
  source.SetPosition(2);
  TMemoryStream target;
  EXPECT_EQ(target.CopyFrom(source, 0), 3); // 0: from the start, whatever the position
  EXPECT_EQ(target.DataString(), "xyz");
  source.SetPosition(1);
  // Position 1 of three leaves two bytes, one short of the count.
  EXPECT_THROW(target.CopyFrom(source, 3), EReadError);
}
