#include <gtest/gtest.h>

#include "base/http_header.h"

using namespace vekt::base;

TEST(THttpHeader, FindsFieldsByPrefixAndTrimsTheirValues) {
  THttpHeader header;
  header.Add("Content-Type:   text/xml  ");
  header.Add("SOAPAction");
  header.Add("Host: a\t\r");
  header.Add("content-length: 10");
  header.Add("Content-Type: text/plain");
  header.Add("X: a: b");
  struct Case {
    const char *name;
    int index;
    std::string value;
  };
  const Case cases[] = {
      {"Content", 0, "text/xml"},      // prefix test: nothing needs to follow
      {"Content-Type", 0, "text/xml"}, // the first of two lines
      {"Content-Length", -1, ""},      // letter case counts
      {"content-length: 10", 3, "10"}, // the whole line is a prefix too
      {"SOAPAction", 1, ""},           // no colon, no value
      {"Host", 2, "a"},                // control characters trimmed
      {"X", 5, "a: b"},                // after the first colon
      {"", -1, ""},
      {"Accept", -1, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(header.FindFieldIndex(c.name), c.index);
    EXPECT_EQ(header.FieldValue(c.name), c.value);
  }
  EXPECT_EQ(header.FieldValueAt(6), "");
  EXPECT_EQ(header.FieldValueAt(-1), "");
}

TEST(THttpHeader, PutFieldReplacesTheFirstLineOrAppends) {
  THttpHeader header;
  header.Add("Accept: */*");
  EXPECT_EQ(header.PutField("Content-Type", "text/xml"), 1);
  EXPECT_EQ(header[1], "Content-Type: text/xml");
  header.Add("Content-Type: extra");
  EXPECT_EQ(header.PutField("Content-Type", "application/soap+xml"), 1);
  EXPECT_EQ(header[1], "Content-Type: application/soap+xml");
  EXPECT_EQ(header[2], "Content-Type: extra"); // later duplicates stay
  EXPECT_EQ(header.Count(), 3);
  EXPECT_EQ(header.Text(),
            "Accept: */*\r\nContent-Type: application/soap+xml\r\nContent-Type: extra\r\n");
}
