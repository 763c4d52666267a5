/*
 * Wraps the POSIX socket calls, the name resolvers and the IP text conversions for the network
 * library. Failures of the system calls and of getaddrinfo go through two tables into one range of
 * Winsock numbers. An address record is filled by a lookup or by the kernel, and its family field
 * then decides the length passed to bind, connect, sendto and getnameinfo. The lookups share one
 * owner type that frees the result list. The text routines touch no socket: they share a bounded
 * number parser and turn IPv6 text into sixteen bytes and back.
 */
#include "net/socket_api.h"

#include "net/utilities.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <netdb.h>
#include <unistd.h>

namespace vekt::net {
// Built on first use, so the lock is ready even when a static initialiser in another file asks for
// it.
static std::mutex &SocketApiLock() {
  static std::mutex lock;
  return lock;
}

static int socketApiUseCount = 0;

bool LoadSocketInterface(const std::string &) {
  std::lock_guard guard(SocketApiLock());
  if (socketApiUseCount == 0)
    ++socketApiUseCount;
  return true;
}

bool UnloadSocketInterface() {
  std::lock_guard guard(SocketApiLock());
  if (socketApiUseCount > 0)
    --socketApiUseCount;
  return true;
}

bool UsesAddrInfoApi(int) { return true; }

// EAGAIN also covers EWOULDBLOCK, which has the same value on Linux, so a second case for it would
// not compile.
int WinsockErrorOf(int errnoValue) {
  switch (errnoValue) {
  case 0: return 0;
  case EINTR: return 10004;
  case EBADF: return 10009;
  case EACCES: return 10013;
  case EFAULT: return 10014;
  case EINVAL: return 10022;
  case EMFILE: return 10024;
  case EAGAIN: return 10035;
  case EINPROGRESS: return 10036;
  case EALREADY: return 10037;
  case ENOTSOCK: return 10038;
  case EDESTADDRREQ: return 10039;
  case EMSGSIZE: return 10040;
  case EPROTOTYPE: return 10041;
  case ENOPROTOOPT: return 10042;
  case EPROTONOSUPPORT: return 10043;
  case ESOCKTNOSUPPORT: return 10044;
  case EOPNOTSUPP: return 10045;
  case EPFNOSUPPORT: return 10046;
  case EAFNOSUPPORT: return 10047;
  case EADDRINUSE: return 10048;
  case EADDRNOTAVAIL: return 10049;
  case ENETDOWN: return 10050;
  case ENETUNREACH: return 10051;
  case ENETRESET: return 10052;
  case ECONNABORTED: return 10053;
  // A write to a connection the peer has dropped gives EPIPE, which callers then see as the same
  // reset.
  case ECONNRESET:
  case EPIPE: return 10054;
  case ENOBUFS: return 10055;
  case EISCONN: return 10056;
  case ENOTCONN: return 10057;
  case ESHUTDOWN: return 10058;
  case ETOOMANYREFS: return 10059;
  case ETIMEDOUT: return 10060;
  case ECONNREFUSED: return 10061;
  case ELOOP: return 10062;
  case ENAMETOOLONG: return 10063;
  case EHOSTDOWN: return 10064;
  case EHOSTUNREACH: return 10065;
  case ENOTEMPTY: return 10066;
  case EUSERS: return 10068;
  case EDQUOT: return 10069;
  case ESTALE: return 10070;
  case EREMOTE: return 10071;
  default: return errnoValue; // no twin: "Other Winsock error (n)"
  }
}

int WinsockErrorOfLookup(int gaiResult) {
  switch (gaiResult) {
  case 0: return 0;
  case EAI_NONAME: return 11001;
  case EAI_AGAIN: return 11002;
  case EAI_FAIL: return 11003;
  case EAI_NODATA:
  case EAI_ADDRFAMILY: return 11004;
  case EAI_FAMILY: return 10047;
  case EAI_SOCKTYPE: return 10044;
  case EAI_SERVICE: return 10109;
  // The cause is in errno here, so nothing that may change errno can run between the lookup and
  // this call.
  case EAI_SYSTEM: return WinsockErrorOf(errno);
  default: return 11003;
  }
}

int LastSocketError() { return WinsockErrorOf(errno); }

socklen_t AddressRecordSize(const TAddressRecord &record) {
  // The family lies at the same place in all three union members, so it can be read before the
  // kind of address is known. A zeroed record has family 0 and gets length 0, which bind and
  // connect refuse.
  switch (record.sa.sa_family) {
  case AF_INET: return sizeof(sockaddr_in);
  case AF_INET6: return sizeof(sockaddr_in6);
  default: return 0;
  }
}

namespace {
// The result list of one getaddrinfo call, freed on every way out.
struct AddrInfoList {
  // Must stay declared before result: members are initialised in this order, and the initialiser
  // of result writes the list through &first. The other way round, the nullptr would overwrite the
  // list and leak it.
  addrinfo *first = nullptr;
  int result = 0;
  AddrInfoList(const char *host, const char *service, const addrinfo &hints)
      : result(::getaddrinfo(host, service, &hints, &first)) {}
  ~AddrInfoList() {
    if (first)
      ::freeaddrinfo(first);
  }
  // A copy would free the same list a second time.
  AddrInfoList(const AddrInfoList &) = delete;
  AddrInfoList &operator=(const AddrInfoList &) = delete;
};

addrinfo Hints(int family, int socketType, int protocol, int flags) {
  // getaddrinfo requires the members not set below to be zero or null.
  addrinfo hints{};
  hints.ai_family = family;
  hints.ai_socktype = socketType;
  hints.ai_protocol = protocol;
  hints.ai_flags = flags;
  return hints;
}

// getaddrinfo takes null as "no service". The pointer belongs to port and lasts only while that
// string lives unchanged.
const char *ServiceOrNull(const std::string &port) { return port.empty() ? nullptr : port.c_str(); }
} // namespace

// One lookup with one hint: the unspecified address binds to every
// interface, the loopback texts name the loopback of the hint's family.
static int LookupAddress(TAddressRecord &record, const std::string &ip, const std::string &port,
                         addrinfo hints) {
  // After a failed lookup the record has family 0 and so reads as no address, not as the previous
  // one.
  std::memset(&record, 0, sizeof record);
  const char *host = ip.c_str();
  const char *service = ServiceOrNull(port);
  // Raw sockets have no ports, and getaddrinfo rejects a service asked for together with SOCK_RAW.
  // This test comes first, so for a raw socket the texts below are looked up as written.
  if (hints.ai_socktype == SOCK_RAW) {
    hints.ai_socktype = 0;
    hints.ai_protocol = 0;
    service = nullptr;
  } else if (ip == "0.0.0.0" || ip == "::0") {
    // With a null host this flag selects the wildcard address; without it, as in the next branch,
    // the answer is the loopback.
    hints.ai_flags |= AI_PASSIVE;
    host = nullptr;
  } else if (ip == "127.0.0.1" || ip == "::1") {
    host = nullptr;
  }
  if (!host && !service)
    service = "0";
  AddrInfoList list(host, service, hints);
  // An address longer than the 28 bytes of the record is not copied.
  if (list.result == 0 && list.first &&
      list.first->ai_addrlen <= static_cast<socklen_t>(sizeof record))
    std::memcpy(&record, list.first->ai_addr, list.first->ai_addrlen);
  return WinsockErrorOfLookup(list.result);
}

int FillAddressRecord(TAddressRecord &record, const std::string &ip, const std::string &port,
                      int family, int protocol, int socketType, bool preferIP4) {
  std::memset(&record, 0, sizeof record);
  // A second of -1 means no second attempt: a caller that names a family gets exactly one lookup.
  int first = family, second = -1;
  if (family == AF_UNSPEC) {
    first = preferIP4 ? AF_INET : AF_INET6;
    second = preferIP4 ? AF_INET6 : AF_INET;
  }
  int result = LookupAddress(record, ip, port, Hints(first, socketType, protocol, 0));
  if (result != 0 && second >= 0) {
    // The second attempt fills its own record, so if it fails too, the caller gets the error of
    // the preferred family. With preferIP4 and an IPv6 literal, the AF_INET lookup fails, the
    // AF_INET6 one succeeds and the answer is 0.
    TAddressRecord other;
    if (LookupAddress(other, ip, port, Hints(second, socketType, protocol, 0)) == 0) {
      record = other;
      result = 0;
    }
  }
  return result;
}

std::string AddressRecordText(const TAddressRecord &record) {
  char host[1025], service[32];
  const socklen_t size = AddressRecordSize(record);
  // The numeric flags keep getnameinfo from asking a name server, so this does not wait on the
  // network.
  if (size == 0 || ::getnameinfo(&record.sa, size, host, sizeof host, service, sizeof service,
                                 NI_NUMERICHOST | NI_NUMERICSERV) != 0)
    return "";
  return host;
}

// Correct for IPv6 as well, because sin_port and sin6_port both follow the family at offset 2. The
// bytes 0x1F 0x90 give 8080.
int AddressRecordPort(const TAddressRecord &record) { return ntohs(record.in4.sin_port); }

int BindTo(int handle, const TAddressRecord &record) {
  return ::bind(handle, &record.sa, AddressRecordSize(record));
}

int ConnectTo(int handle, const TAddressRecord &record) {
  return ::connect(handle, &record.sa, AddressRecordSize(record));
}

int SendDatagramTo(int handle, const void *buffer, int length, int flags,
                   const TAddressRecord &record) {
  TAddressRecord copy = record;
  // MSG_NOSIGNAL makes a broken connection come back as EPIPE; otherwise SIGPIPE would end the
  // process by default.
  return static_cast<int>(
      ::sendto(handle, buffer, length, flags | MSG_NOSIGNAL, &copy.sa, AddressRecordSize(copy)));
}

int RecvDatagramFrom(int handle, void *buffer, int length, int flags, TAddressRecord &record) {
  // Goes in as the room available and comes back as the length written, which is dropped because
  // the family tells it. The record is not cleared first, so it keeps its old content when the
  // call fails.
  socklen_t size = sizeof record;
  return static_cast<int>(::recvfrom(handle, buffer, length, flags, &record.sa, &size));
}

int AcceptFrom(int handle, TAddressRecord &record) {
  socklen_t size = sizeof record;
  // The result is a new handle that the caller must close, or -1.
  return ::accept(handle, &record.sa, &size);
}

int LocalNameOf(int handle, TAddressRecord &record) {
  // If the call fails, the record is left with family 0, for which AddressRecordText gives an
  // empty text.
  std::memset(&record, 0, sizeof record);
  socklen_t size = sizeof record;
  return ::getsockname(handle, &record.sa, &size);
}

int PeerNameOf(int handle, TAddressRecord &record) {
  std::memset(&record, 0, sizeof record);
  socklen_t size = sizeof record;
  return ::getpeername(handle, &record.sa, &size);
}

std::string MachineHostName() {
  char name[255] = {};
  // gethostname may cut a long name without ending it. Passing 254 leaves the last of the 255
  // zeroed bytes as a terminator.
  if (::gethostname(name, 254) != 0)
    return "";
  return std::string(name, ::strnlen(name, sizeof name));
}

void ResolveNameToAddresses(const std::string &name, int family, int protocol, int socketType,
                            runtime::TStringList &list) {
  list.Clear();
  // Asks for both families and filters below, whatever family the caller wants.
  AddrInfoList found(name.c_str(), nullptr, Hints(AF_UNSPEC, socketType, protocol, 0));
  // A failed lookup starts the loop at null, which leads straight to the fallback entry.
  for (addrinfo *item = found.result == 0 ? found.first : nullptr; item; item = item->ai_next) {
    if ((family == AF_INET6 && item->ai_family == AF_INET) ||
        (family == AF_INET && item->ai_family == AF_INET6) ||
        item->ai_addrlen > static_cast<socklen_t>(sizeof(TAddressRecord)))
      continue;
    TAddressRecord record{};
    std::memcpy(&record, item->ai_addr, item->ai_addrlen);
    const std::string text = AddressRecordText(record);
    // One entry per address: without a socket type each comes once per type.
    if (!text.empty() && list.IndexOf(text) < 0)
      list.Add(text);
  }
  // Callers can count on at least one entry.
  if (list.Count() == 0)
    list.Add("0.0.0.0");
}

uint16_t ResolveServicePort(const std::string &port, int, int protocol, int socketType) {
  // The lookup has no host, since just the port matters: "80" and "http" both give 80. An empty
  // port leaves neither host nor service, so the lookup fails and the answer is 0.
  AddrInfoList found(nullptr, ServiceOrNull(port), Hints(AF_UNSPEC, socketType, protocol, AI_PASSIVE));
  if (found.result != 0 || !found.first)
    return 0;
  const sockaddr *address = found.first->ai_addr;
  return address->sa_family == AF_INET6
             ? ntohs(reinterpret_cast<const sockaddr_in6 *>(address)->sin6_port)
             : ntohs(reinterpret_cast<const sockaddr_in *>(address)->sin_port);
}

std::string ResolveAddressToName(const std::string &ip, int, int protocol, int socketType) {
  AddrInfoList found(ip.c_str(), nullptr, Hints(AF_UNSPEC, socketType, protocol, 0));
  if (found.result != 0 || !found.first)
    return ip;
  char host[1025], service[32];
  // Without NI_NUMERICHOST this does a reverse lookup, which may wait on a name server.
  // NI_NUMERICSERV just spares the lookup of the unused service.
  if (::getnameinfo(found.first->ai_addr, found.first->ai_addrlen, host, sizeof host, service,
                    sizeof service, NI_NUMERICSERV) != 0)
    return ip;
  return host;
}

// A decimal (or hexadecimal) number of at most \p max; -1 for an empty text,
// a stray character or a value above \p max, without overflowing.
static long ReadNumber(const std::string &text, int base, long max) {
  if (text.empty())
    return -1;
  long value = 0;
  for (char c : text) {
    int digit;
    if (c >= '0' && c <= '9')
      digit = c - '0';
    else if (base == 16 && c >= 'a' && c <= 'f')
      digit = c - 'a' + 10;
    else if (base == 16 && c >= 'A' && c <= 'F')
      digit = c - 'A' + 10;
    else
      return -1;
    value = value * base + digit;
    // Testing after each digit keeps value within max before the next multiplication. With max
    // 255, "256" goes 2, 25, 256 and stops with -1.
    if (value > max)
      return -1;
  }
  return value;
}

bool IsOctetText(const std::string &text) { return ReadNumber(text, 10, 255) >= 0; }

bool IsIPv4Text(const std::string &text) {
  std::string rest = text;
  // Three parts ended by dots, then the remainder as the fourth. A fifth part leaves a dot in the
  // remainder, which ReadNumber rejects.
  for (int i = 0; i < 3; ++i)
    if (!IsOctetText(FetchPart(rest, ".")))
      return false;
  return IsOctetText(TrimBlanks(rest));
}

bool IsIPv6Text(const std::string &text) {
  if (text == "::")
    return true;
  std::string rest = text;
  int parts = 0, empties = 0;
  std::string part;
  bool lastOk = false;
  while (true) {
    const bool more = rest.find(':') != std::string::npos;
    part = FetchPart(rest, ":");
    ++parts;
    if (part.empty()) {
      // An empty first part is not counted, because "::1" splits into two empty parts and "1". A
      // second counted one would mean two "::" gaps.
      if (parts > 1 && ++empties > 1)
        return false;
      lastOk = false;
    } else {
      if (parts > 8)
        return false;
      std::string group = part;
      if (!more) { // the last part may name a zone
        const size_t percent = group.find('%');
        if (percent != std::string::npos) {
          // The zone is checked as a hexadecimal number and cut off, so "fe80::1%2" goes on with
          // "1" as its last group.
          if (ReadNumber(group.substr(percent + 1), 16, 0xFFFF) < 0)
            return false;
          group.erase(percent);
        }
      }
      if (ReadNumber(group, 16, 0xFFFF) < 0)
        return false;
      lastOk = true;
    }
    if (!more)
      break;
  }
  // The text must end in a group, and a lone number without a colon is not an address.
  return lastOk && (parts > 1 || empties > 0);
}

std::string IPv4ToBytes(const std::string &text) {
  std::string rest = text, bytes;
  for (int i = 0; i < 4; ++i) {
    // A missing or malformed part becomes 0, so the result has four bytes for any input.
    const long value = ReadNumber(FetchPart(rest, "."), 10, 0xFFFFFF);
    bytes += static_cast<char>(value < 0 ? 0 : value & 0xFF);
  }
  return bytes;
}

std::string ExpandIPv6Text(const std::string &text) {
  if (text.empty())
    return "";
  const int colons = CountChar(text, ':');
  if (colons > 7)
    return "";
  // A leading or trailing colon gets a "0" beside it, so that "::" always stands between two
  // groups. The colons were counted before this step.
  std::string expanded = text;
  if (expanded.front() == ':')
    expanded.insert(0, "0");
  if (expanded.back() == ':')
    expanded += "0";
  // For "fe80::1" with 2 colons this builds six ":0", and the replacement gives
  // fe80:0:0:0:0:0:0:1, eight groups. With 7 colons, "::" stands for one zero group.
  std::string zeros;
  for (int i = 0; i < 8 - colons; ++i)
    zeros += ":0";
  return ReplaceAll(expanded, "::", zeros + ":");
}

std::string IPv6TextToBytes(const std::string &text) {
  std::string rest = ExpandIPv6Text(text);
  uint16_t groups[8] = {};
  int count = 0;
  bool any = !rest.empty();
  while (any) {
    // Looked up before FetchPart takes the colon away, so that the last group is still read and
    // the loop then ends.
    any = rest.find(':') != std::string::npos;
    const std::string part = FetchPart(rest, ":");
    if (part == "@")
      break;
    // Keeps a ninth group from being written past the array.
    if (count == 8)
      return std::string(16, '\0');
    const long value = part.empty() ? 0 : ReadNumber(part, 16, 0xFFFF);
    if (value < 0)
      return std::string(16, '\0');
    groups[count++] = static_cast<uint16_t>(value);
  }
  std::string bytes;
  for (uint16_t group : groups) {
    bytes += static_cast<char>(group >> 8);
    bytes += static_cast<char>(group & 0xFF);
  }
  return bytes;
}

std::string IPv6BytesToText(const std::string &bytes) {
  uint16_t groups[8] = {};
  // Short input leaves the remaining groups at zero, and bytes past the sixteenth are ignored.
  for (size_t i = 0; i < 8 && 2 * i + 1 < bytes.size(); ++i)
    groups[i] = static_cast<uint16_t>(static_cast<uint8_t>(bytes[2 * i]) << 8 |
                                      static_cast<uint8_t>(bytes[2 * i + 1]));
  int bestStart = -1, bestLength = 0;
  for (int i = 0; i < 8;) {
    if (groups[i] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && groups[j] == 0)
      ++j;
    // Strictly greater, so the first of equal runs wins.
    if (j - i > bestLength) {
      bestStart = i;
      bestLength = j - i;
    }
    i = j;
  }
  if (bestLength == 8)
    return "::0";
  auto join = [&](int from, int to) {
    std::string text;
    char hex[8];
    for (int i = from; i < to; ++i) {
      std::snprintf(hex, sizeof hex, "%x", groups[i]);
      text += (i > from ? ":" : "") + std::string(hex);
    }
    return text;
  };
  if (bestStart < 0)
    return join(0, 8);
  // For 2001:db8:0:0:0:0:0:1 the run starts at 2 with length 5, giving "2001:db8" + "::" + "1". A
  // run at either end makes that side's join empty.
  return join(0, bestStart) + "::" + join(bestStart + bestLength, 8);
}
} // namespace vekt::net
