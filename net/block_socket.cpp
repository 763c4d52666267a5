/*
 * Runs socket calls over one handle with time limits, bandwidth limits, status hooks and
 * Winsock-numbered errors. Most calls open an OperationScope, so that a close from another thread
 * waits for them, and leave their outcome in lastError_ for ReportError, which raises only when
 * RaiseExcept is set. BindAddress or Connect creates the handle when there is none; options set
 * earlier wait in queuedOptions_. Text, line and stream reads go through RecvAvailable, and what
 * they took but did not use stays in lineBuffer_ for the next read. SetDeadline puts one common
 * end on the waits made by WaitFor.
 */
#include "net/block_socket.h"

#include "net/mail_dates.h"
#include "net/utilities.h"
#include "platform/runtime/clock.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vekt::net {
namespace {
struct ErrorText {
  int code;
  const char *text;
};
// GetErrorDesc searches this table from the top, so the first entry of a code wins and the order
// is otherwise free.
constexpr ErrorText kErrorTexts[] = {
#include "net/socket_errors.inc"
};

// Indexed directly by THookSocketReason: the names must stand in the order of the enum's values,
// with one for each.
const char *const kReasonNames[] = {
    "HR_ResolvingBegin", "HR_ResolvingEnd", "HR_SocketCreate", "HR_SocketClose", "HR_Bind",
    "HR_Connect",        "HR_CanRead",      "HR_CanWrite",     "HR_Listen",      "HR_Accept",
    "HR_ReadCount",      "HR_WriteCount",   "HR_Wait",         "HR_Error"};

// lastError_ holds Winsock numbers, not errno values, so system errors have to be translated
// before they are compared with these.
constexpr int kWouldBlock = 10035, kInProgress = 10036, kAborted = 10053;

// Once per process: the socket interface is bound, and a write to a peer
// that has gone (TLS writes use plain write()) fails with EPIPE instead of
// killing the process, unless the program chose its own SIGPIPE handling.
void StartUp() {
  // A function-local static is initialised once even when several threads construct their first
  // socket together.
  static const bool started = [] {
    LoadSocketInterface("");
    struct sigaction current {};
    if (::sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_DFL)
      ::signal(SIGPIPE, SIG_IGN);
    return true;
  }();
  (void)started;
}

int FamilyCode(TSocketFamily family) {
  return family == SF_IP4 ? AF_INET : family == SF_IP6 ? AF_INET6 : AF_UNSPEC;
}
} // namespace

std::string HookSocketReasonName(THookSocketReason reason) { return kReasonNames[reason]; }

TBlockSocket::TBlockSocket() { StartUp(); }

TBlockSocket::~TBlockSocket() {
  // A descendant's destructor has already run its own close; this one
  // closes what is left the base way.
  if (handle_.load() != -1)
    TBlockSocket::CloseSocket();
}

// Scopes nest, since RecvUntil calls RecvAvailable, which calls RecvData. Only the outermost one
// records the thread, and the depth tells when the whole operation is over.
TBlockSocket::OperationScope::OperationScope(TBlockSocket &socket) : socket_(socket) {
  std::lock_guard guard(socket_.busyLock_);
  outermost_ = socket_.busyDepth_ == 0;
  if (outermost_)
    socket_.busyThread_ = std::this_thread::get_id();
  ++socket_.busyDepth_;
}

TBlockSocket::OperationScope::~OperationScope() {
  bool closeNow = false;
  {
    std::lock_guard guard(socket_.busyLock_);
    if (--socket_.busyDepth_ == 0) {
      socket_.busyThread_ = {};
      closeNow = socket_.closePending_;
      socket_.closePending_ = false;
    }
  }
  // Done after the guard is gone, because CloseSocket takes busyLock_ again through
  // DeferCloseToBusyThread. The depth is already 0 by then, so the close is not deferred a second
  // time.
  if (closeNow) {
    try {
      socket_.CloseSocket();
    } catch (...) { // a destructor: the close was asked for, its errors are not news
    }
  }
}

// Answers false when the socket is idle or the caller is the busy thread itself: the caller then
// closes at once. Otherwise the close is left to the end of the running operation and true is
// returned.
bool TBlockSocket::DeferCloseToBusyThread() {
  std::lock_guard guard(busyLock_);
  if (busyDepth_ == 0 || busyThread_ == std::this_thread::get_id())
    return false;
  closePending_ = true;
  StopFlag = true;
  // shutdown wakes a call blocked on the handle but keeps the descriptor number taken. Closing it
  // here could let the system give the same number to another file while the busy thread still
  // uses it.
  const int handle = handle_.load();
  if (handle != -1)
    ::shutdown(handle, SHUT_RDWR);
  return true;
}

void TBlockSocket::Status(THookSocketReason reason, const std::string &value) {
  if (OnStatus)
    OnStatus(this, reason, value);
}

// --- errors ---

void TBlockSocket::ClearLastError() {
  lastError_ = 0;
  lastErrorDesc_.clear();
}

// Call it right after the system call it judges, before another call can replace the error. A
// result other than -1, 0 included, clears the last error.
int TBlockSocket::CheckResult(int callResult) {
  ClearLastError();
  if (callResult == -1) {
    lastError_ = LastSocketError();
    lastErrorDesc_ = GetErrorDescEx();
  }
  return lastError_;
}

// A would-block or in-progress code stays in lastError_ but is neither announced nor raised, as it
// only means the call has not finished. With RaiseExcept set nothing after this call runs on an
// error, so callers put their state in order first.
void TBlockSocket::ReportError() {
  lastErrorDesc_ = GetErrorDescEx();
  if (lastError_ == 0 || lastError_ == kWouldBlock || lastError_ == kInProgress)
    return;
  Status(HR_Error, std::to_string(lastError_) + "," + lastErrorDesc_);
  if (RaiseExcept)
    throw EVektNetError("VektNet TCP/IP Socket error " + std::to_string(lastError_) + ": " +
                            lastErrorDesc_,
                        lastError_, lastErrorDesc_);
}

bool TBlockSocket::CheckStopFlag() {
  if (OnHeartbeat && HeartbeatRate != 0)
    OnHeartbeat(this);
  // The exchange consumes the request: one stop ends one operation, and the next one starts with
  // the flag down.
  if (!StopFlag.exchange(false))
    return false;
  lastError_ = kAborted;
  ReportError();
  return true;
}

std::string TBlockSocket::GetErrorDesc(int code) {
  if (code == 0)
    return "";
  for (const ErrorText &entry : kErrorTexts)
    if (entry.code == code)
      return entry.text;
  return "Other Winsock error (" + std::to_string(code) + ")";
}

std::string TBlockSocket::GetErrorDescEx() { return GetErrorDesc(lastError_); }

// --- addressing ---

void TBlockSocket::ResolveAddress(TAddressRecord &record, const std::string &ip,
                                  const std::string &port) {
  Status(HR_ResolvingBegin, ip + ":" + port);
  ClearLastError();
  // While there is no handle and no fixed family, a literal address settles the family. An
  // existing handle already has one, so family_ is then passed on as it is.
  TSocketFamily family = family_;
  if (handle_.load() == -1 && family == SF_Any) {
    if (IsIPv4Text(ip))
      family = SF_IP4;
    else if (IsIPv6Text(ip))
      family = SF_IP6;
  }
  lastError_ = FillAddressRecord(record, ip, port, FamilyCode(family), ProtocolCode(),
                                 SocketTypeCode(), PreferIP4);
  Status(HR_ResolvingEnd, AddressRecordText(record) + ":" +
                              std::to_string(AddressRecordPort(record)));
}

void TBlockSocket::CreateHandle(const TAddressRecord &record) {
  // A stop or an error left from an earlier connection must not end the new one. With a handle
  // already open, this reset is all the method does.
  StopFlag = false;
  ClearLastError();
  if (handle_.load() != -1)
    return;
  lineBuffer_.clear();
  usesIPv6_ = record.sa.sa_family == AF_INET6;
  const int handle = ::socket(record.sa.sa_family, SocketTypeCode() | SOCK_CLOEXEC, ProtocolCode());
  if (handle == -1)
    lastError_ = LastSocketError();
  handle_ = handle;
  ReportError();
  Status(HR_SocketCreate, usesIPv6_ ? "IPv6" : "IPv4");
  if (handle == -1)
    return;
  // Newest first in the queue: applied from the back, in the order made.
  std::vector<TNetOption> queued;
  // Swapped out first, so the queue is empty before the options are applied and a later handle
  // does not get them again.
  queued.swap(queuedOptions_);
  for (auto option = queued.rbegin(); option != queued.rend(); ++option)
    ApplyOption(*option);
  if (OnCreateSocket)
    OnCreateSocket(this);
}

void TBlockSocket::BindAddress(const std::string &ip, const std::string &port) {
  OperationScope scope(*this);
  ClearLastError();
  // Any address with any port asks for nothing the system would not choose itself, so no handle is
  // made. Connect can then still pick IPv4 or IPv6 from the peer's address.
  if (handle_.load() == -1 && family_ == SF_Any && ip == "0.0.0.0" && port == "0")
    return;
  TAddressRecord record;
  ResolveAddress(record, ip, port);
  if (lastError_ == 0) {
    if (handle_.load() == -1)
      CreateHandle(record);
    if (lastError_ == 0) {
      CheckResult(BindTo(handle_, record));
      // With port "0" the system picks the port at bind time, and reading the address back is how
      // GetLocalPortNumber learns it.
      ReadLocalAddress();
      lineBuffer_.clear();
    }
  }
  ReportError();
  Status(HR_Bind, ip + ":" + port);
}

void TBlockSocket::ReadLocalAddress() { LocalNameOf(handle_, localAddr_); }
void TBlockSocket::ReadRemoteAddress() { PeerNameOf(handle_, remoteAddr_); }
void TBlockSocket::ReadAddresses() {
  ReadLocalAddress();
  ReadRemoteAddress();
}

std::string TBlockSocket::LocalMachineName() {
  const std::string name = MachineHostName();
  return name.empty() ? "127.0.0.1" : name;
}

void TBlockSocket::ResolveNameList(const std::string &name, runtime::TStringList &list) {
  ResolveNameToAddresses(name, FamilyCode(family_), ProtocolCode(), SocketTypeCode(), list);
}

std::string TBlockSocket::ResolveNameFirst(const std::string &name) {
  runtime::TStringList list;
  ResolveNameList(name, list);
  return list.Count() > 0 ? list[0] : "";
}

uint16_t TBlockSocket::ResolvePortNumber(const std::string &port) {
  return ResolveServicePort(port, FamilyCode(family_), ProtocolCode(), SocketTypeCode());
}

// A name that is no literal address is first resolved to its first address, and that address is
// then looked up in reverse.
std::string TBlockSocket::ResolveHostName(const std::string &name) {
  const std::string ip = IsIPv4Text(name) || IsIPv6Text(name) ? name : ResolveNameFirst(name);
  return ResolveAddressToName(ip, FamilyCode(family_), ProtocolCode(), SocketTypeCode());
}

// --- options ---

void TBlockSocket::ApplyOption(const TNetOption &option) {
  const int handle = handle_.load();
  switch (option.Kind) {
  case OptRecvBuffer:
  case OptSendBuffer: {
    const int value = option.Value;
    ::setsockopt(handle, SOL_SOCKET, option.Kind == OptRecvBuffer ? SO_RCVBUF : SO_SNDBUF, &value,
                 sizeof value);
    break;
  }
  case OptNonBlock: {
    const int flags = ::fcntl(handle, F_GETFL);
    if (flags != -1)
      ::fcntl(handle, F_SETFL, option.Enabled ? flags | O_NONBLOCK : flags & ~O_NONBLOCK);
    // Remembered because Connect switches the mode for its own wait and has to put the caller's
    // choice back.
    nonBlocking_ = option.Enabled;
    break;
  }
  case OptRecvTimeout:
  case OptSendTimeout: {
    // Milliseconds split into seconds and microseconds: 1500 gives 1 s and 500 * 1000 = 500000 µs.
    timeval value{option.Value / 1000, (option.Value % 1000) * 1000};
    ::setsockopt(handle, SOL_SOCKET, option.Kind == OptRecvTimeout ? SO_RCVTIMEO : SO_SNDTIMEO,
                 &value, sizeof value);
    break;
  }
  }
}

// Without a handle the option goes to the front of the queue, which CreateHandle walks from the
// back, so the last value set for an option is also the last applied.
void TBlockSocket::QueueOrApply(TNetOption option) {
  if (handle_.load() == -1)
    queuedOptions_.insert(queuedOptions_.begin(), option);
  else
    ApplyOption(option);
}

void TBlockSocket::SetReceiveBufferSize(int bytes) { QueueOrApply({OptRecvBuffer, false, bytes}); }
void TBlockSocket::SetSendBufferSize(int bytes) { QueueOrApply({OptSendBuffer, false, bytes}); }
void TBlockSocket::SetNonBlocking(bool value) { QueueOrApply({OptNonBlock, value, 0}); }
void TBlockSocket::SetRecvTimeout(int ms) { QueueOrApply({OptRecvTimeout, false, ms}); }
void TBlockSocket::SetSendTimeout(int ms) { QueueOrApply({OptSendTimeout, false, ms}); }
void TBlockSocket::SetSendRecvTimeout(int ms) {
  SetSendTimeout(ms);
  SetRecvTimeout(ms);
}

// --- handle ---

void TBlockSocket::AdoptHandle(int handle) {
  handle_ = handle;
  ReadAddresses();
  usesIPv6_ = remoteAddr_.sa.sa_family == AF_INET6;
}

void TBlockSocket::CloseHandleNow() {
  // The exchange lets one caller alone get the descriptor; a second close sees -1 and cannot close
  // a number the system has since reused. lineBuffer_ is left alone, so bytes already received can
  // still be read until CreateHandle clears them.
  const int handle = handle_.exchange(-1);
  if (handle != -1)
    ::close(handle);
  queuedOptions_.clear();
  Status(HR_SocketClose, "");
}

void TBlockSocket::ForceClose() {
  if (DeferCloseToBusyThread())
    return;
  CloseHandleNow();
}

void TBlockSocket::CloseSocket() { TBlockSocket::ForceClose(); }

void TBlockSocket::Connect(const std::string &ip, const std::string &port) {
  OperationScope scope(*this);
  TAddressRecord record;
  ResolveAddress(record, ip, port);
  if (lastError_ == 0) {
    if (handle_.load() == -1)
      CreateHandle(record);
    if (lastError_ == 0) {
      // Negative means no limit at all: neither a ConnectionTimeout nor a deadline is set. A
      // deadline alone is enough to take the timed path below.
      const int limit = WithinDeadline(ConnectionTimeout > 0 ? ConnectionTimeout : -1);
      if (limit < 0) {
        CheckResult(ConnectTo(handle_, record));
      } else {
        const bool wasNonBlocking = nonBlocking_;
        // A blocking connect could not be cut short. In non-blocking mode it returns at once as in
        // progress, and CanWrite does the waiting within the limit.
        ApplyOption({OptNonBlock, true, 0});
        CheckResult(ConnectTo(handle_, record));
        if (lastError_ == kInProgress || lastError_ == kWouldBlock) {
          if (!CanWrite(limit)) {
            lastError_ = FailedWaitCode();
          } else {
            // A refused connect makes the socket writable too: its outcome
            // is in SO_ERROR.
            int error = 0;
            socklen_t size = sizeof error;
            if (::getsockopt(handle_, SOL_SOCKET, SO_ERROR, &error, &size) == -1)
              error = errno;
            lastError_ = WinsockErrorOf(error);
          }
        }
        // Restored on success and failure alike, and before ReportError, which may raise and would
        // leave the handle in the wrong mode.
        ApplyOption({OptNonBlock, wasNonBlocking, 0});
      }
      if (lastError_ == 0)
        ReadAddresses();
    }
  }
  // Bytes and half line breaks of an earlier connection must not run into the first line of this
  // one.
  lineBuffer_.clear();
  skipLeadingLF_ = skipLeadingCR_ = false;
  ReportError();
  Status(HR_Connect, ip + ":" + port);
}

void TBlockSocket::Listen() {
  OperationScope scope(*this);
  CheckResult(::listen(handle_, SOMAXCONN));
  ReadAddresses();
  ReportError();
  Status(HR_Listen, "");
}

// Answers the new connection's handle, which the caller owns, or -1. The peer's address lands in
// remoteAddr_ of this listening socket. FD_CLOEXEC keeps the handle from being inherited by
// programs the process starts.
int TBlockSocket::Accept() {
  OperationScope scope(*this);
  ClearLastError();
  const int accepted = AcceptFrom(handle_, remoteAddr_);
  if (accepted == -1)
    lastError_ = LastSocketError();
  else
    ::fcntl(accepted, F_SETFD, FD_CLOEXEC);
  ReportError();
  Status(HR_Accept, "");
  return accepted;
}

// --- sending ---

void TBlockSocket::Throttle(int length, int limit, uint32_t &nextTick) {
  if (StopFlag || limit <= 0)
    return;
  const uint32_t now = TickCountMs();
  // The signed difference stays right when the 32-bit tick counter wraps around, where a plain
  // comparison of the two ticks would not.
  if (static_cast<int32_t>(nextTick - now) > 0) {
    const uint32_t wait = nextTick - now;
    Status(HR_Wait, std::to_string(wait));
    // The wait is slept in short parts so that StopFlag can end it: 620 ms become 120 ms and then
    // two rounds of 250.
    SleepMs(wait % 250);
    for (uint32_t i = 0; i < wait / 250 && !StopFlag; ++i)
      SleepMs(250);
  }
  nextTick = TickCountMs() + static_cast<uint32_t>(static_cast<int64_t>(length * 1000.0 / limit));
}

int TBlockSocket::SendPiece(const char *bytes, int length) {
  int count = static_cast<int>(::send(handle_, bytes, length, MSG_NOSIGNAL));
  CheckResult(count);
  // A full send buffer on a non-blocking handle gets one wait and one more try. If that fails too,
  // the error stays in lastError_ and SendData stops there.
  if (lastError_ == kWouldBlock) {
    if (CanWrite(NonblockSendTimeout)) {
      count = static_cast<int>(::send(handle_, bytes, length, MSG_NOSIGNAL));
      CheckResult(count);
    } else {
      lastError_ = FailedWaitCode();
    }
  }
  return count;
}

// Answers the bytes handed to the system, which is less than length after an error. A short send
// is no error: the loop goes on from the first byte not yet taken.
int TBlockSocket::SendData(const void *buffer, int length) {
  OperationScope scope(*this);
  if (CheckStopFlag())
    return 0;
  ClearLastError();
  if (OnMonitor)
    OnMonitor(this, true, buffer, length);
  const char *bytes = static_cast<const char *>(buffer);
  int sent = 0;
  while (sent < length) {
    const int piece = std::min(SendMaxChunk, length - sent);
    if (piece <= 0)
      break;
    Throttle(piece, MaxSendBandwidth, nextSendTick_);
    const int count = SendPiece(bytes + sent, piece);
    if (lastError_ != 0)
      break;
    sent += count;
    Status(HR_WriteCount, std::to_string(count));
  }
  ReportError();
  return sent;
}

void TBlockSocket::SendOneByte(uint8_t value) { SendData(&value, 1); }

void TBlockSocket::SendText(const std::string &bytes) {
  SendData(bytes.data(), static_cast<int>(bytes.size()));
}

// Lowest byte first, whatever the machine's own order: 0x01020304 becomes 04 03 02 01. RecvInt32
// is the inverse.
static std::string Int32LE(int32_t value) {
  const uint32_t v = static_cast<uint32_t>(value);
  return {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
          static_cast<char>(v >> 24)};
}

void TBlockSocket::SendInt32(int32_t value) { SendText(Int32LE(value)); }

void TBlockSocket::SendLengthPrefixed(const std::string &bytes) {
  // Joined into one text, so that the prefix is not sent as a small piece of its own.
  SendText(Int32LE(static_cast<int32_t>(bytes.size())) + bytes);
}

void TBlockSocket::SendStreamData(runtime::TStream &stream, bool withSize, bool littleEndian) {
  std::string prefix;
  if (withSize) {
    // The size counts from the stream's current position, because that is where the loop below
    // starts to read.
    const int32_t size = static_cast<int32_t>(stream.Size() - stream.Position());
    prefix = littleEndian ? Int32LE(size) : EncodeLongBE(static_cast<uint32_t>(size));
  }
  std::string piece(std::max(SendMaxChunk, 1), '\0');
  bool first = true;
  while (true) {
    const int64_t count = stream.Read(piece.data(), static_cast<int64_t>(piece.size()));
    // An empty stream still has to send its size, so the first round goes on when there is a
    // prefix. With 10 bytes left and pieces of 4, the rounds send the prefix with 4 bytes, then 4,
    // then 2.
    if (count <= 0 && !(first && !prefix.empty()))
      break;
    SendText((first ? prefix : std::string()) + piece.substr(0, std::max<int64_t>(count, 0)));
    first = false;
    if (lastError_ != 0 || count <= 0)
      break;
  }
}

void TBlockSocket::SendStreamPlain(runtime::TStream &stream) { SendStreamData(stream, false, false); }
void TBlockSocket::SendStreamWithSizeLE(runtime::TStream &stream) {
  SendStreamData(stream, true, true);
}
void TBlockSocket::SendStreamWithSize(runtime::TStream &stream) {
  SendStreamData(stream, true, false);
}

// --- receiving ---

int TBlockSocket::RawRecv(void *buffer, int length, int flags) {
  return static_cast<int>(::recv(handle_, buffer, length, flags));
}

// The filter may change or shorten the data but not lengthen it: the caller's buffer has room for
// count bytes, so a longer result is cut to that.
void TBlockSocket::ApplyReadFilter(void *buffer, int &count) {
  if (!OnReadFilter || count <= 0)
    return;
  std::string value(static_cast<const char *>(buffer), count);
  OnReadFilter(this, value);
  if (static_cast<int>(value.size()) > count)
    value.resize(count);
  count = static_cast<int>(value.size());
  std::memcpy(buffer, value.data(), value.size());
}

int TBlockSocket::RecvData(void *buffer, int length) {
  OperationScope scope(*this);
  if (CheckStopFlag())
    return 0;
  Throttle(length, MaxRecvBandwidth, nextRecvTick_);
  int count = RawRecv(buffer, length, 0);
  // On a stream, recv answers 0 once the peer has closed its side. That is turned into an error
  // code so that reading loops end.
  if (count == 0)
    lastError_ = kReset;
  else
    CheckResult(count);
  ReportError();
  if (count > 0) {
    Status(HR_ReadCount, std::to_string(count));
    // The monitor sees the bytes as they came from the socket, before OnReadFilter changes them.
    if (OnMonitor)
      OnMonitor(this, false, buffer, count);
    ApplyReadFilter(buffer, count);
  }
  return count;
}

std::string TBlockSocket::RecvAvailable(int ms) {
  OperationScope scope(*this);
  std::string result;
  ClearLastError();
  // Bytes an earlier read left over come first, without touching the socket; reading new ones
  // before them would break their order.
  if (!lineBuffer_.empty()) {
    result.swap(lineBuffer_);
  } else if (WithinDeadline(-1) == 0) {
    lastError_ = kTimedOut;
  } else {
    std::this_thread::yield();
    recvWaitMs_ = ms;
    // Data already waiting is taken without a poll, so ms counts only when there is nothing to
    // read yet.
    int waiting = BytesWaiting();
    bool read = waiting > 0;
    if (!read) {
      if (CanRead(ms)) {
        waiting = BytesWaiting();
        if (waiting == 0)
          lastError_ = kReset; // readable with nothing to read: the peer closed
        read = waiting > 0;
      } else if (lastError_ == 0) {
        lastError_ = FailedWaitCode();
      }
    }
    if (read) {
      result.resize(waiting);
      const int count = RecvData(result.data(), waiting);
      result.resize(count > 0 ? count : 0);
    }
    recvWaitMs_ = -1;
  }
  // Finishes a line break that was split between two pieces. After "abc\r" ended a line, a next
  // piece "\ndef" loses its "\n"; without this it would read as an additional empty line.
  if (ConvertLineEnd && !result.empty()) {
    if (skipLeadingLF_ && result.front() == '\n')
      result.erase(0, 1);
    else if (skipLeadingCR_ && result.front() == '\r')
      result.erase(0, 1);
    skipLeadingLF_ = skipLeadingCR_ = false;
  }
  ReportError();
  return result;
}

int TBlockSocket::RecvExact(void *buffer, int length, int ms) {
  OperationScope scope(*this);
  ClearLastError();
  if (length <= 0)
    return 0;
  char *out = static_cast<char *>(buffer);
  int copied = 0;
  std::string data;
  size_t used = 0;
  bool ranOut = false;
  while (true) {
    const uint32_t t0 = TickCountMs();
    data = RecvAvailable(ms);
    // The last piece may hold more than is wanted. For 10 bytes arriving as 4 and 9, the second
    // round copies 6 and the 3 left over go to lineBuffer_.
    used = std::min(data.size(), static_cast<size_t>(length - copied));
    std::memcpy(out + copied, data.data(), used);
    copied += static_cast<int>(used);
    if (lastError_ != 0 || copied >= length)
      break;
    // With InterPacketTimeout each piece may take the full ms. Without it ms is a budget for the
    // whole read, and the time of each round is taken off.
    if (!InterPacketTimeout) {
      ms -= static_cast<int>(TickDifference(t0, TickCountMs()));
      if (ms <= 0) {
        lastError_ = kTimedOut;
        ranOut = true;
        break;
      }
    }
  }
  lineBuffer_ = data.substr(used);
  // The limit ran out between two pieces: described (and raised) as a wait
  // that runs out is, not left with the last piece's empty description.
  if (ranOut)
    ReportError();
  return copied;
}

// Gives the text or, after an error, an empty string. A length below 1 answers empty without
// reading, so a negative length received by RecvLengthPrefixed ends here.
std::string TBlockSocket::RecvExactText(int length, int ms) {
  if (length < 1)
    return "";
  std::string result(length, '\0');
  const int count = RecvExact(result.data(), length, ms);
  if (lastError_ != 0)
    return "";
  result.resize(count);
  return result;
}

// Builds the number from the last byte down to the first, as the lowest byte is sent first. 0 also
// stands for a failed read, so callers check the last error.
int32_t TBlockSocket::RecvInt32(int ms) {
  const std::string bytes = RecvExactText(4, ms);
  if (lastError_ != 0 || bytes.size() != 4)
    return 0;
  uint32_t value = 0;
  for (int i = 3; i >= 0; --i)
    value = value << 8 | static_cast<uint8_t>(bytes[i]);
  return static_cast<int32_t>(value);
}

std::string TBlockSocket::RecvLengthPrefixed(int ms) {
  const int32_t length = RecvInt32(ms);
  return lastError_ == 0 ? RecvExactText(length, ms) : "";
}

std::string TBlockSocket::RecvUntil(int ms, const std::string &terminator) {
  OperationScope scope(*this);
  ClearLastError();
  if (terminator.empty())
    return "";
  // In this mode a lone CR or a lone LF ends a line as well as the pair, which is why the length
  // of the break found is kept apart from the terminator's.
  const bool crlfMode = ConvertLineEnd && terminator == "\r\n";
  std::string collected;
  size_t endAt = std::string::npos, endLength = 0;
  while (true) {
    const uint32_t t0 = TickCountMs();
    collected += RecvAvailable(ms);
    if (lastError_ != 0)
      break;
    if (crlfMode) {
      std::string found;
      const int at = FindLineEnd(collected, found);
      if (at > 0) {
        // FindLineEnd counts positions from 1, with 0 for none. In "ab\ncd" it gives 3, so the
        // line is the 2 bytes before it and "cd" remains.
        endAt = at - 1;
        endLength = found.size();
        // A lone CR or LF as the last byte: its partner may follow.
        skipLeadingLF_ = found == "\r";
        skipLeadingCR_ = found == "\n";
      }
    } else {
      // The search covers all that was collected, not just the new piece, so a terminator split
      // between two pieces is found.
      endAt = collected.find(terminator);
      endLength = terminator.size();
    }
    if (MaxLineLength != 0 && collected.size() > static_cast<size_t>(MaxLineLength)) {
      lastError_ = kNoBuffers;
      endAt = std::string::npos;
      break;
    }
    if (endAt != std::string::npos)
      break;
    if (!InterPacketTimeout) {
      ms -= static_cast<int>(TickDifference(t0, TickCountMs()));
      if (ms <= 0) {
        lastError_ = kTimedOut;
        break;
      }
    }
  }
  std::string result;
  if (endAt != std::string::npos) {
    result = collected.substr(0, endAt);
    collected.erase(0, endAt + endLength);
  }
  // Whatever follows the terminator serves the next read. After a time-out this is the whole
  // unfinished text, so a later call can go on with the same line.
  lineBuffer_ = collected;
  ReportError();
  return result;
}

std::string TBlockSocket::RecvLine(int ms) {
  std::string line = RecvUntil(ms, "\r\n");
  return lastError_ != 0 ? "" : line;
}

uint8_t TBlockSocket::RecvOneByte(int ms) {
  OperationScope scope(*this);
  ClearLastError();
  // A whole piece may be fetched for a single byte; the rest stays in lineBuffer_ and the
  // following calls are served from there.
  if (lineBuffer_.empty())
    lineBuffer_ = RecvAvailable(ms);
  uint8_t value = 0;
  if (lastError_ == 0 && !lineBuffer_.empty()) {
    value = static_cast<uint8_t>(lineBuffer_.front());
    lineBuffer_.erase(0, 1);
  }
  ReportError();
  return value;
}

int TBlockSocket::PeekData(void *buffer, int length) {
  OperationScope scope(*this);
  // MSG_PEEK leaves the bytes in the system's queue, so the next RecvData gets them again.
  const int count = RawRecv(buffer, length, MSG_PEEK);
  CheckResult(count);
  ReportError();
  return count;
}

uint8_t TBlockSocket::PeekOneByte(int ms) {
  uint8_t value = 0;
  if (CanRead(ms)) {
    PeekData(&value, 1);
  } else {
    lastError_ = FailedWaitCode();
    ReportError();
  }
  return value;
}

void TBlockSocket::RecvStreamUntilClose(runtime::TStream &stream, int ms) {
  while (true) {
    const std::string data = RecvAvailable(ms);
    // Written before the error is looked at, so data that came together with an error is not lost.
    // The loop ends on an error code, and the peer's normal close is one of them.
    if (!data.empty())
      stream.WriteBuffer(data.data(), static_cast<int64_t>(data.size()));
    if (lastError_ != 0)
      break;
  }
}

static void RecvSized(TBlockSocket &socket, runtime::TStream &stream, int ms, bool bigEndian) {
  int32_t size = socket.RecvInt32(ms);
  // RecvInt32 reads lowest byte first, so a size sent highest byte first must be turned round: 00
  // 00 00 0A reads as 0x0A000000 and becomes 10.
  if (bigEndian)
    size = static_cast<int32_t>(SwapByteOrder(static_cast<uint32_t>(size)));
  if (socket.LastError() != 0)
    return;
  const int chunk = std::max(socket.SendMaxChunk, 1);
  // Read in pieces, so that the announced size is not allocated at once: 10 bytes with pieces of 4
  // come as 4, 4 and 2. A size of zero or less reads nothing.
  for (int32_t left = size; left > 0 && socket.LastError() == 0;) {
    const int piece = std::min<int32_t>(left, chunk);
    const std::string bytes = socket.RecvExactText(piece, ms);
    if (socket.LastError() != 0)
      break;
    stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    left -= piece;
  }
}

void TBlockSocket::RecvStreamWithSizeLE(runtime::TStream &stream, int ms) {
  RecvSized(*this, stream, ms, false);
}

void TBlockSocket::RecvStreamWithSize(runtime::TStream &stream, int ms) {
  RecvSized(*this, stream, ms, true);
}

int TBlockSocket::BytesWaiting() {
  int count = 0;
  if (::ioctl(handle_, FIONREAD, &count) == -1)
    return 0;
  // The cap bounds the buffer RecvAvailable allocates for one read; what lies beyond it waits for
  // the next call.
  return std::min(count, 65536);
}

void TBlockSocket::DrainInput() {
  SleepMs(1);
  try {
    while (!lineBuffer_.empty() || BytesWaiting() >= 1) {
      RecvAvailable(0);
      if (lastError_ != 0)
        break;
    }
  } catch (...) { // draining before a close: nothing to report
  }
  // The error that ended the draining is dropped, so the caller's close starts with a clean state.
  ClearLastError();
}

// --- addresses of the connection ---

std::string TBlockSocket::GetLocalAddress() { return AddressRecordText(localAddr_); }
// The address getters answer from the stored records, without asking the system, so they tell what
// the last connect, accept or datagram call left there.
std::string TBlockSocket::GetRemoteAddress() { return AddressRecordText(remoteAddr_); }
int TBlockSocket::GetLocalPortNumber() { return AddressRecordPort(localAddr_); }
int TBlockSocket::GetRemotePortNumber() { return AddressRecordPort(remoteAddr_); }

// --- waiting ---

bool TBlockSocket::PollReadable(int ms) { return PollHandle(ms, POLLIN); }

bool TBlockSocket::PollWritable(int ms) { return PollHandle(ms, POLLOUT); }

bool TBlockSocket::PollHandle(int ms, short events) {
  pollfd entry{handle_.load(), events, 0};
  int result;
  // A signal interrupts poll without the handle being ready, so the wait is started again with the
  // same limit.
  do
    result = ::poll(&entry, 1, ms < 0 ? -1 : ms);
  while (result == -1 && errno == EINTR);
  ClearLastError();
  if (result == -1)
    lastError_ = LastSocketError();
  // Zero means the time ran out, and lastError_ stays 0 for it; callers then take the code from
  // FailedWaitCode. An error state on the handle also counts as ready, which is how Connect
  // notices a refusal.
  return result > 0;
}

// On the program's clock, as the socket's other counts of elapsed time are,
// so that a test moves the clock instead of waiting for a deadline to pass.
void TBlockSocket::SetDeadline(int ms) {
  if (ms > 0)
    deadline_ = runtime::CurrentClock().MonotonicMs() + static_cast<uint64_t>(ms);
  else
    deadline_.reset();
}

// Cuts ms to the time left, with a negative ms meaning no limit. With 800 ms left, -1 and 5000
// both become 800 and 300 stays; once the deadline has passed the answer is 0, which makes a poll
// return at once.
int TBlockSocket::WithinDeadline(int ms) const {
  if (!deadline_)
    return ms;
  const uint64_t now = runtime::CurrentClock().MonotonicMs();
  const uint64_t left = *deadline_ > now ? *deadline_ - now : 0;
  const int leftMs = static_cast<int>(std::min<uint64_t>(left, std::numeric_limits<int>::max()));
  return ms < 0 ? leftMs : std::min(ms, leftMs);
}

// A wait in heartbeat rounds; StopFlag ends it between rounds.
bool TBlockSocket::WaitFor(int ms, bool writing) {
  OperationScope scope(*this);
  ms = WithinDeadline(ms);
  auto poll = writing ? &TBlockSocket::PollWritable : &TBlockSocket::PollReadable;
  int rounds = 0, first = ms;
  // The remainder is polled first and the rounds of HeartbeatRate follow: 1050 at a rate of 500
  // starts with 50. A wait without limit is not divided; the shutdown in DeferCloseToBusyThread is
  // what wakes it.
  if (HeartbeatRate != 0 && ms != -1) {
    rounds = ms / HeartbeatRate;
    first = ms % HeartbeatRate;
  }
  // Cleared for each wait, so that FailedWaitCode speaks of the latest one alone.
  waitStopped_ = false;
  bool result = (this->*poll)(first);
  for (int i = 0; !result && i <= rounds; ++i) {
    if (OnHeartbeat && HeartbeatRate != 0)
      OnHeartbeat(this);
    if (StopFlag.exchange(false)) {
      waitStopped_ = true; // no code here: the caller's failed wait says 10053
      return false;
    }
    result = (this->*poll)(HeartbeatRate);
  }
  ReportError();
  if (result)
    Status(writing ? HR_CanWrite : HR_CanRead, "");
  return result;
}

int TBlockSocket::FailedWaitCode() const {
  // A stop that lands between the wait's rounds (a close from another
  // thread) is an abandoned call, never a time-out.
  return waitStopped_ ? kAborted : kTimedOut;
}

bool TBlockSocket::CanRead(int ms) { return WaitFor(ms, false); }

bool TBlockSocket::CanReadBuffered(int ms) { return !lineBuffer_.empty() || CanRead(ms); }

bool TBlockSocket::CanWrite(int ms) { return WaitFor(ms, true); }

// --- datagrams ---

int TBlockSocket::SendDataTo(const void *buffer, int length) {
  OperationScope scope(*this);
  if (CheckStopFlag())
    return 0;
  if (OnMonitor)
    OnMonitor(this, true, buffer, length);
  // A datagram goes out whole: cutting it into SendMaxChunk pieces, as SendData does, would make
  // several messages of it.
  Throttle(length, MaxSendBandwidth, nextSendTick_);
  const int count = SendDatagramTo(handle_, buffer, length, 0, remoteAddr_);
  CheckResult(count);
  ReportError();
  Status(HR_WriteCount, std::to_string(count));
  return count;
}

int TBlockSocket::RecvDataFrom(void *buffer, int length) {
  OperationScope scope(*this);
  if (CheckStopFlag())
    return 0;
  Throttle(length, MaxRecvBandwidth, nextRecvTick_);
  // The sender's address replaces remoteAddr_, so a following SendDataTo answers whoever sent this
  // datagram.
  const int count = RecvDatagramFrom(handle_, buffer, length, 0, remoteAddr_);
  CheckResult(count);
  ReportError();
  Status(HR_ReadCount, std::to_string(count));
  if (OnMonitor && count > 0)
    OnMonitor(this, false, buffer, count);
  return count;
}
} // namespace vekt::net
