// Runs the resolvers for the tests in a process of its own, so the tests can
// give it a hosts file through nss_wrapper (which must be preloaded).
//   resolve_tool fill NAME FAMILY PREFER_IP4   -> "<code> <address>"
//   resolve_tool list NAME                    -> the addresses, one a line
#include "net/socket_api.h"

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char **argv) {
  using namespace vekt::net;
  const std::string mode = argc > 2 ? argv[1] : "";
  if (mode == "fill" && argc == 5) {
    TAddressRecord record;
    const int code = FillAddressRecord(record, argv[2], "80", std::atoi(argv[3]), IPPROTO_TCP,
                                       SOCK_STREAM, std::string(argv[4]) == "1");
    std::printf("%d %s\n", code, AddressRecordText(record).c_str());
    return 0;
  }
  if (mode == "list") {
    vekt::runtime::TStringList list;
    ResolveNameToAddresses(argv[2], AF_UNSPEC, IPPROTO_TCP, SOCK_STREAM, list);
    for (int i = 0; i < list.Count(); ++i)
      std::printf("%s\n", list[i].c_str());
    return 0;
  }
  return 2;
}
