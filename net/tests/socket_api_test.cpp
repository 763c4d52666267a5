/*
 * Pins down the address helpers, the mapping to Winsock error codes and the name lookups.
 * Conversions and error codes are compared with literal results and need no socket. Lookups use
 * numeric loopback addresses, local service names, a helper process with a private hosts file, or
 * a name too long for DNS. Each test builds its own records and lists, so the order of the tests
 * does not matter.
 */
#include <gtest/gtest.h>

#include "net/socket_api.h"

#include "platform/testing/test_support.h"

#include <netdb.h>

namespace vekt::net {
namespace {
TEST(IPTexts, IPv4AndIPv6Texts) {
  for (const char *yes : {"192.168.0.1", " 10.0.0.1", "0.0.0.0", "255.255.255.255"})
    EXPECT_TRUE(IsIPv4Text(yes)) << yes;
  for (const char *no : {"192.168.0", "1.2.3.4.5", "256.1.1.1", "", "a.b.c.d", "1..2.3"})
    EXPECT_FALSE(IsIPv4Text(no)) << no;
  // A zone suffix such as "%12" is accepted, but "%10000" below is not. This check is also
  // narrower than the expansion: "1::" is refused here, while ExpandIPv6Text turns it into eight
  // groups.
  for (const char *yes : {"::", "::1", "fe80::1%12", "2001:db8::1", "1:2:3:4:5:6:7:8", "FE80::A"})
    EXPECT_TRUE(IsIPv6Text(yes)) << yes;
  for (const char *no : {"1::2::3", "1:2:3:4:5:6:7:8:9", "1::", "::ffff:1.2.3.4", "12345::1",
                         "1", "", "fe80::1%10000", "::123456789abcdef012345"})
    EXPECT_FALSE(IsIPv6Text(no)) << no;
  EXPECT_FALSE(IsOctetText(""));
  // Twenty digits do not fit in 64 bits, so an overflowing number has to give false too.
  EXPECT_FALSE(IsOctetText("99999999999999999999"));
  // The length 4 is given because the third byte is zero; without it the expected string would end
  // after two bytes.
  EXPECT_EQ(IPv4ToBytes("192.168.0.1"), std::string("\xC0\xA8\x00\x01", 4));
}

TEST(IPTexts, ExpandingAndConvertingIPv6) {
  // Two groups are written, so "::" stands for the six zero groups missing from eight.
  EXPECT_EQ(ExpandIPv6Text("1::2"), "1:0:0:0:0:0:0:2");
  EXPECT_EQ(ExpandIPv6Text("::1"), "0:0:0:0:0:0:0:1");
  EXPECT_EQ(ExpandIPv6Text("1::"), "1:0:0:0:0:0:0:0");
  EXPECT_EQ(ExpandIPv6Text(""), "");
  EXPECT_EQ(ExpandIPv6Text("1:2:3:4:5:6:7:8:9"), "");
  EXPECT_EQ(ExpandIPv6Text("1:2:3:4:5:6:7:8"), "1:2:3:4:5:6:7:8");

  auto bytes = [](std::initializer_list<int> groups) {
    std::string out;
    for (int g : groups) {
      out += static_cast<char>(g >> 8);
      out += static_cast<char>(g & 0xFF);
    }
    return out;
  };
  // Both zero runs are two groups long, and the first one is shortened.
  EXPECT_EQ(IPv6BytesToText(bytes({0x2001, 0xdb8, 0, 0, 1, 0, 0, 1})), "2001:db8::1:0:0:1");
  EXPECT_EQ(IPv6BytesToText(bytes({0, 0, 0, 0, 0, 0, 0, 0})), "::0");
  EXPECT_EQ(IPv6BytesToText(bytes({1, 0, 2, 3, 4, 5, 6, 7})), "1::2:3:4:5:6:7");
  // The run of three at the end wins over the earlier run of two, so the length counts before the
  // position.
  EXPECT_EQ(IPv6BytesToText(bytes({0, 0, 1, 0, 2, 0, 0, 0})), "0:0:1:0:2::");
  EXPECT_EQ(IPv6BytesToText(bytes({0, 0, 0, 0, 0, 0, 0, 1})), "::1");
  EXPECT_EQ(IPv6BytesToText(bytes({1, 0, 0, 0, 0, 0, 0, 0})), "1::");
  EXPECT_EQ(IPv6BytesToText(bytes({0xfe80, 0, 0, 0, 0, 0, 1, 2})), "fe80::1:2");
  EXPECT_EQ(IPv6TextToBytes("2001:db8::1"), bytes({0x2001, 0xdb8, 0, 0, 0, 0, 0, 1}));
  // Refused text gives sixteen zero bytes, which are also the bytes of "::", so the result alone
  // does not show a failure.
  EXPECT_EQ(IPv6TextToBytes("::ffff:1.2.3.4"), std::string(16, '\0'));
  EXPECT_EQ(IPv6TextToBytes("123456789012345678901::1"), std::string(16, '\0'));
}

TEST(SocketErrors, ErrnoAndLookupResultsBecomeWinsockCodes) {
  EXPECT_EQ(WinsockErrorOf(ECONNREFUSED), 10061);
  EXPECT_EQ(WinsockErrorOf(EPIPE), 10054);
  EXPECT_EQ(WinsockErrorOf(ECONNRESET), 10054);
  EXPECT_EQ(WinsockErrorOf(EAGAIN), 10035);
  EXPECT_EQ(WinsockErrorOf(EINPROGRESS), 10036);
  EXPECT_EQ(WinsockErrorOf(ETIMEDOUT), 10060);
  EXPECT_EQ(WinsockErrorOfLookup(EAI_NONAME), 11001);
  EXPECT_EQ(WinsockErrorOfLookup(EAI_SERVICE), 10109);
  EXPECT_EQ(WinsockErrorOfLookup(EAI_FAMILY), 10047);
}

TEST(Resolvers, LoopbackAndServices) {
  TAddressRecord record;
  ASSERT_EQ(FillAddressRecord(record, "127.0.0.1", "8080", AF_INET, IPPROTO_TCP, SOCK_STREAM, true), 0);
  EXPECT_EQ(AddressRecordText(record), "127.0.0.1");
  EXPECT_EQ(AddressRecordPort(record), 8080);
  EXPECT_EQ(AddressRecordSize(record), 16u);
  ASSERT_EQ(FillAddressRecord(record, "::1", "25", AF_INET6, IPPROTO_TCP, SOCK_STREAM, true), 0);
  EXPECT_EQ(AddressRecordText(record), "::1");
  EXPECT_EQ(AddressRecordSize(record), 28u);
  EXPECT_EQ(ResolveServicePort("443", AF_UNSPEC, IPPROTO_TCP, SOCK_STREAM), 443);
  EXPECT_EQ(ResolveServicePort("http", AF_UNSPEC, IPPROTO_TCP, SOCK_STREAM), 80);
  // An unknown service is reported as port 0, not as an error code.
  EXPECT_EQ(ResolveServicePort("no-such-service", AF_UNSPEC, IPPROTO_TCP, SOCK_STREAM), 0);
  runtime::TStringList list;
  ResolveNameToAddresses("127.0.0.1", AF_UNSPEC, IPPROTO_TCP, SOCK_STREAM, list);
  ASSERT_EQ(list.Count(), 1);
  EXPECT_EQ(list[0], "127.0.0.1");
  EXPECT_FALSE(MachineHostName().empty());
}

// A name with both kinds of address, from a hosts file of the test's own:
// nss_wrapper answers the lookups, so nothing leaves the machine.
TEST(Resolvers, FamilyZeroFollowsThePreferenceForANameWithBothAddresses) {
  vekt::testing::TempFolder folder;
  vekt::testing::WriteBytes(folder.File("hosts"), "127.0.0.1 both.vekt.test\n::1 both.vekt.test\n");
  // LD_PRELOAD takes effect only when a process starts, so the lookups run in a helper program.
  // The sanitizer's link order check must be off, since the preloaded library comes before its
  // runtime.
  const std::string run = "ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0 "
                          "LD_PRELOAD=libnss_wrapper.so NSS_WRAPPER_HOSTS=" +
                          vekt::testing::ShellQuote(folder.File("hosts")) + " " VEKT_RESOLVE_TOOL " ";
  // The output is the result code and the address. With family 0 the last argument picks IPv4 for
  // 1 and IPv6 for 0; family 2, AF_INET, overrides it below.
  EXPECT_EQ(vekt::testing::CommandOutput(run + "fill both.vekt.test 0 1"), "0 127.0.0.1\n");
  EXPECT_EQ(vekt::testing::CommandOutput(run + "fill both.vekt.test 0 0"), "0 ::1\n");
  EXPECT_EQ(vekt::testing::CommandOutput(run + "fill both.vekt.test 2 0"), "0 127.0.0.1\n");
  const std::string list = vekt::testing::CommandOutput(run + "list both.vekt.test");
  EXPECT_NE(list.find("127.0.0.1\n"), std::string::npos) << list;
  EXPECT_NE(list.find("::1\n"), std::string::npos) << list;
}

// A label longer than 63 bytes cannot be put into a DNS query, so the
// lookup fails here without asking any server.
TEST(Resolvers, ANameThatDoesNotResolveGivesTheUnspecifiedAddress) {
  const std::string name = std::string(70, 'x') + ".vekt.test";
  runtime::TStringList list;
  ResolveNameToAddresses(name, AF_UNSPEC, IPPROTO_TCP, SOCK_STREAM, list);
  ASSERT_EQ(list.Count(), 1);
  // A failed lookup still adds one entry, so callers cannot test for an empty list.
  EXPECT_EQ(list[0], "0.0.0.0");
  TAddressRecord record;
  EXPECT_NE(FillAddressRecord(record, name, "80", AF_UNSPEC, IPPROTO_TCP, SOCK_STREAM, true), 0);
  EXPECT_EQ(ResolveAddressToName(name, AF_UNSPEC, IPPROTO_TCP, SOCK_STREAM), name);
}

// Linux has the socket calls and the protocol-independent name functions
// built in: loading and releasing nest and never fail, below zero included.
TEST(SocketInterface, LoadsAndReleasesNestedAndKnowsTheNameFunctions) {
  EXPECT_TRUE(LoadSocketInterface());
  EXPECT_TRUE(LoadSocketInterface("ws2_32.dll"));
  // Two loads are followed by three releases, so the last one goes below zero.
  for (int i = 0; i < 3; ++i)
    EXPECT_TRUE(UnloadSocketInterface());
  EXPECT_TRUE(LoadSocketInterface());
  for (int family : {0, AF_INET, 23})
    EXPECT_TRUE(UsesAddrInfoApi(family)) << family;
}
} // namespace
} // namespace vekt::net
