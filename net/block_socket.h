#pragma once

// The blocking socket: one handle, operations that block the calling thread
// until they finish, fail or time out. Each records its outcome in LastError
// (a Winsock code, 0 = success) and raises EVektNetError only when
// RaiseExcept is set. Received bytes an operation did not consume stay in
// the line buffer, so line, exact-count and byte reads mix on one connection.
#include "net/socket_api.h"
#include "platform/runtime/exception.h"
#include "platform/runtime/stream.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace vekt::net {
/// The network library's exception: the Winsock code and its description.
class EVektNetError : public runtime::Exception {
public:
  EVektNetError(std::string message, int errorCode, std::string errorMessage)
      : Exception(std::move(message)), ErrorCode(errorCode), ErrorMessage(std::move(errorMessage)) {}
  int ErrorCode;
  std::string ErrorMessage;
};

/// Raised by nothing on Linux (there is no socket library to load); kept for
/// callers that show it.
inline constexpr const char *kSocketLoadErrorText = "Error loading Socket interface (ws2_32.dll)!";

enum TSocketFamily { SF_Any, SF_IP4, SF_IP6 };

enum THookSocketReason {
  HR_ResolvingBegin,
  HR_ResolvingEnd,
  HR_SocketCreate,
  HR_SocketClose,
  HR_Bind,
  HR_Connect,
  HR_CanRead,
  HR_CanWrite,
  HR_Listen,
  HR_Accept,
  HR_ReadCount,
  HR_WriteCount,
  HR_Wait,
  HR_Error
};
/// The reason's name as written ("HR_Connect").
std::string HookSocketReasonName(THookSocketReason reason);

class TBlockSocket;
using THookSocketStatus =
    std::function<void(TBlockSocket *sender, THookSocketReason reason, const std::string &value)>;
using THookDataFilter = std::function<void(TBlockSocket *sender, std::string &value)>;
using THookCreateSocket = std::function<void(TBlockSocket *sender)>;
using THookMonitor =
    std::function<void(TBlockSocket *sender, bool writing, const void *buffer, int length)>;
using THookHeartbeat = std::function<void(TBlockSocket *sender)>;

enum TNetOptionKind { OptRecvBuffer, OptSendBuffer, OptNonBlock, OptRecvTimeout, OptSendTimeout };

/// A socket option waiting for a handle.
struct TNetOption {
  TNetOptionKind Kind;
  bool Enabled = false;
  int Value = 0;
};

class TBlockSocket {
public:
  TBlockSocket();
  virtual ~TBlockSocket();
  TBlockSocket(const TBlockSocket &) = delete;
  TBlockSocket &operator=(const TBlockSocket &) = delete;

  // Events; unassigned means no call.
  THookSocketStatus OnStatus;
  THookDataFilter OnReadFilter;
  THookCreateSocket OnCreateSocket;
  THookMonitor OnMonitor;
  THookHeartbeat OnHeartbeat;

  // Settings.
  int Tag = 0;
  bool RaiseExcept = false;
  int MaxLineLength = 0;
  int MaxSendBandwidth = 0;
  int MaxRecvBandwidth = 0;
  bool ConvertLineEnd = false;
  bool PreferIP4 = true;
  bool InterPacketTimeout = true;
  int SendMaxChunk = 65536;
  int NonblockSendTimeout = 15000;
  int HeartbeatRate = 0;
  int ConnectionTimeout = 0;
  /// Not owned; the object that owns the socket.
  void *Owner = nullptr;
  /// A request to abandon the current operation; any thread may set it.
  std::atomic<bool> StopFlag{false};

  TSocketFamily Family() const { return family_; }
  virtual void SetFamily(TSocketFamily family) { family_ = family; }

  int Handle() const { return handle_.load(); }
  int LastError() const { return lastError_; }
  const std::string &LastErrorDesc() const { return lastErrorDesc_; }
  bool NonBlocking() const { return nonBlocking_; }
  bool UsesIPv6() const { return usesIPv6_; }
  const std::string &LineBuffer() const { return lineBuffer_; }
  const TAddressRecord &LocalAddr() const { return localAddr_; }
  const TAddressRecord &RemoteAddr() const { return remoteAddr_; }
  void SetRemoteAddr(const TAddressRecord &record) { remoteAddr_ = record; }

  // Addressing.
  void ResolveAddress(TAddressRecord &record, const std::string &ip, const std::string &port);
  void CreateHandle(const TAddressRecord &record);
  void BindAddress(const std::string &ip, const std::string &port);
  void ReadLocalAddress();
  void ReadRemoteAddress();
  void ReadAddresses();
  std::string LocalMachineName();
  void ResolveNameList(const std::string &name, runtime::TStringList &list);
  std::string ResolveNameFirst(const std::string &name);
  uint16_t ResolvePortNumber(const std::string &port);
  std::string ResolveHostName(const std::string &name);

  // Options: queued until a handle exists, then applied in the order made.
  void SetReceiveBufferSize(int bytes);
  void SetSendBufferSize(int bytes);
  void SetNonBlocking(bool value);
  void SetRecvTimeout(int ms);
  void SetSendTimeout(int ms);
  void SetSendRecvTimeout(int ms);
  int QueuedOptionCount() const { return static_cast<int>(queuedOptions_.size()); }

  /// A limit on everything the socket does from now on, for one whole
  /// exchange: every wait is cut to the time left, and a read that is still
  /// receiving when the time is up fails with 10060 however steadily the
  /// bytes come. It counts on the program's clock (runtime::CurrentClock).
  /// 0 or less removes it.
  void SetDeadline(int ms);
  /// \p ms cut to the time the deadline leaves (-1, no limit, becomes that
  /// time); \p ms itself without a deadline.
  int WithinDeadline(int ms) const;
  /// The limit the running buffered read allows for each wait (-1: none); a
  /// TLS plug-in waits this long for the rest of a record.
  int RecvWaitMs() const { return recvWaitMs_; }

  // Errors.
  void ClearLastError();
  /// Records \p code as the outcome of the last operation: a protocol client
  /// that ends a read on a limit of its own.
  void SetLastError(int code) { lastError_ = code; }
  int CheckResult(int callResult);
  void ReportError();
  bool CheckStopFlag();
  static std::string GetErrorDesc(int code);
  virtual std::string GetErrorDescEx();

  virtual void AdoptHandle(int handle);
  /// Orderly close; from another thread while this one is inside an
  /// operation, only shuts the connection down (see ForceClose).
  virtual void CloseSocket();
  /// Closes the handle and drops the queued options. Called from another
  /// thread while a thread is inside an operation of this socket, it shuts
  /// the connection down both ways and sets StopFlag: the blocked call fails
  /// at once and that thread closes the handle as it leaves.
  virtual void ForceClose();
  virtual void Connect(const std::string &ip, const std::string &port);
  virtual void Listen();
  virtual int Accept();

  virtual int SendData(const void *buffer, int length);
  void SendOneByte(uint8_t value);
  void SendText(const std::string &bytes);
  void SendInt32(int32_t value);
  void SendLengthPrefixed(const std::string &bytes);
  void SendStreamData(runtime::TStream &stream, bool withSize, bool littleEndian);
  void SendStreamPlain(runtime::TStream &stream);
  void SendStreamWithSizeLE(runtime::TStream &stream);
  void SendStreamWithSize(runtime::TStream &stream);

  virtual int RecvData(void *buffer, int length);
  int RecvExact(void *buffer, int length, int ms);
  std::string RecvExactText(int length, int ms);
  uint8_t RecvOneByte(int ms);
  int32_t RecvInt32(int ms);
  std::string RecvLine(int ms);
  std::string RecvUntil(int ms, const std::string &terminator);
  std::string RecvAvailable(int ms);
  std::string RecvLengthPrefixed(int ms);
  void RecvStreamUntilClose(runtime::TStream &stream, int ms);
  void RecvStreamWithSizeLE(runtime::TStream &stream, int ms);
  void RecvStreamWithSize(runtime::TStream &stream, int ms);
  int PeekData(void *buffer, int length);
  uint8_t PeekOneByte(int ms);
  virtual int BytesWaiting();
  /// Reads and drops whatever is waiting (before a close).
  void DrainInput();

  virtual std::string GetLocalAddress();
  virtual std::string GetRemoteAddress();
  virtual int GetLocalPortNumber();
  virtual int GetRemotePortNumber();

  bool PollReadable(int ms);
  bool PollWritable(int ms);
  bool CanRead(int ms);
  bool CanReadBuffered(int ms);
  bool CanWrite(int ms);

  int SendDataTo(const void *buffer, int length);
  int RecvDataFrom(void *buffer, int length);

  virtual int SocketTypeCode() { return 0; }
  virtual int ProtocolCode() { return 0; }

  /// Marks the calling thread as inside an operation of this socket for its
  /// lifetime; the outermost one performs a close another thread asked for.
  /// A protocol client holds one for a whole exchange, so that a close from
  /// another thread never frees what the exchange is using.
  class OperationScope {
  public:
    explicit OperationScope(TBlockSocket &socket);
    ~OperationScope();
    OperationScope(const OperationScope &) = delete;
    OperationScope &operator=(const OperationScope &) = delete;

  private:
    TBlockSocket &socket_;
    bool outermost_;
  };

protected:
  /// True (and the connection shut down) when another thread is inside an
  /// operation: the caller must leave the closing to that thread.
  bool DeferCloseToBusyThread();
  void Status(THookSocketReason reason, const std::string &value);
  void Throttle(int length, int limit, uint32_t &nextTick);
  void ApplyOption(const TNetOption &option);
  void QueueOrApply(TNetOption option);
  int RawRecv(void *buffer, int length, int flags);
  /// Sends one piece of at most SendMaxChunk bytes; sets LastError.
  virtual int SendPiece(const char *bytes, int length);
  void ApplyReadFilter(void *buffer, int &count);

  bool skipLeadingLF_ = false;
  bool skipLeadingCR_ = false;
  uint32_t nextSendTick_ = 0;
  uint32_t nextRecvTick_ = 0;

private:
  void CloseHandleNow();
  bool PollHandle(int ms, short events);
  bool WaitFor(int ms, bool writing);
  /// The code of a wait that answered False without an error of its own:
  /// abandoned (StopFlag, a close from another thread) or timed out.
  int FailedWaitCode() const;

  TSocketFamily family_ = SF_Any;
  TAddressRecord localAddr_{};
  TAddressRecord remoteAddr_{};
  std::string lineBuffer_;
  bool nonBlocking_ = false;
  bool usesIPv6_ = false;
  std::vector<TNetOption> queuedOptions_; // newest first
  std::atomic<int> handle_{-1};
  int lastError_ = 0;
  std::string lastErrorDesc_;
  std::optional<uint64_t> deadline_; // on the program clock's monotonic count
  int recvWaitMs_ = -1;
  bool waitStopped_ = false; // the last WaitFor ended on StopFlag

  std::mutex busyLock_;
  std::thread::id busyThread_;
  int busyDepth_ = 0;
  bool closePending_ = false;
};
} // namespace vekt::net
