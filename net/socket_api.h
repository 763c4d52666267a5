#pragma once

// The socket interface over the C library's POSIX sockets: the address
// record every socket keeps for its two ends, the resolvers, and the IP text
// routines. Errors are Winsock numbers, the codes the rest of the network
// library reports (10061 for a refused connect, 11001 for an unknown host).
#include "platform/runtime/string_list.h"

#include <cstdint>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>

namespace vekt::net {
/// One end of a socket: an IPv4 (16 bytes) or IPv6 (28 bytes) address.
union TAddressRecord {
  sockaddr sa;
  sockaddr_in in4;
  sockaddr_in6 in6;
};
static_assert(sizeof(sockaddr_in) == 16 && sizeof(sockaddr_in6) == 28 &&
              sizeof(TAddressRecord) == 28);

/// Counted for nesting; Linux has no socket library to load, so both always
/// succeed.
bool LoadSocketInterface(const std::string &libraryName = "");
bool UnloadSocketInterface();
/// The protocol-independent name functions are always there.
bool UsesAddrInfoApi(int family);

/// Winsock codes more than one part of the library reports by name: a
/// connection the peer reset, a send or answer past its room, a limit run out.
inline constexpr int kReset = 10054, kNoBuffers = 10055, kTimedOut = 10060;

/// errno (or a getaddrinfo result) as its Winsock twin.
int WinsockErrorOf(int errnoValue);
int WinsockErrorOfLookup(int gaiResult);
/// The last socket error of this thread (errno) as a Winsock code.
int LastSocketError();

/// 16 for IPv4, 28 for IPv6, 0 otherwise.
socklen_t AddressRecordSize(const TAddressRecord &record);
/// Fills \p record for \p ip and \p port; family 0 tries IPv4 then IPv6
/// (\p preferIP4) or the other way about. Answers 0 or a Winsock code.
int FillAddressRecord(TAddressRecord &record, const std::string &ip, const std::string &port,
                      int family, int protocol, int socketType, bool preferIP4);
/// The numeric address, or empty.
std::string AddressRecordText(const TAddressRecord &record);
int AddressRecordPort(const TAddressRecord &record);

// The calls that need the record's length; -1 with errno set on failure.
int BindTo(int handle, const TAddressRecord &record);
int ConnectTo(int handle, const TAddressRecord &record);
int SendDatagramTo(int handle, const void *buffer, int length, int flags,
                   const TAddressRecord &record);
int RecvDatagramFrom(int handle, void *buffer, int length, int flags, TAddressRecord &record);
int AcceptFrom(int handle, TAddressRecord &record);
int LocalNameOf(int handle, TAddressRecord &record);
int PeerNameOf(int handle, TAddressRecord &record);

/// The machine's host name.
std::string MachineHostName();

/// Every address of \p name (numeric texts), IPv4 or IPv6 only when \p family
/// asks for one; the single entry "0.0.0.0" when there is none.
void ResolveNameToAddresses(const std::string &name, int family, int protocol, int socketType,
                            runtime::TStringList &list);
/// The port of a service name or number; 0 when unknown.
uint16_t ResolveServicePort(const std::string &port, int family, int protocol, int socketType);
/// The host name of an address; the text itself when there is none.
std::string ResolveAddressToName(const std::string &ip, int family, int protocol, int socketType);

bool IsOctetText(const std::string &text);
bool IsIPv4Text(const std::string &text);
bool IsIPv6Text(const std::string &text);
/// Four bytes of a dotted text.
std::string IPv4ToBytes(const std::string &text);
/// The text with "::" written out as zero groups; empty for an empty text
/// or one with more than 7 colons.
std::string ExpandIPv6Text(const std::string &text);
/// 16 bytes, network order; all zero for a text that is not an address.
std::string IPv6TextToBytes(const std::string &text);
/// The shortest text: the longest run of zero groups (the first of equal
/// runs) as "::"; all zeros give "::0".
std::string IPv6BytesToText(const std::string &bytes);
} // namespace vekt::net
