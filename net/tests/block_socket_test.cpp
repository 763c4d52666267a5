#include <gtest/gtest.h>

#include "net/block_socket.h"

#include "net/tests/peer.h"
#include "platform/runtime/clock.h"
#include "platform/testing/test_support.h"

#include <chrono>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <netinet/in.h>

namespace vekt::net {
namespace {
using testing::ChildProcess;
using testing::Gate;
using testing::PeerConnection;
using testing::ScriptedPeer;

// The base socket with TCP's type and protocol.
class TcpSocket : public TBlockSocket {
public:
  int SocketTypeCode() override { return SOCK_STREAM; }
  int ProtocolCode() override { return IPPROTO_TCP; }
};

class UdpSocket : public TBlockSocket {
public:
  int SocketTypeCode() override { return SOCK_DGRAM; }
  int ProtocolCode() override { return IPPROTO_UDP; }
};

std::string ClosedPort() { return std::to_string(testing::FreeLoopbackPort()); }

TEST(BlockSocket, ErrorDescriptions) {
  EXPECT_EQ(TBlockSocket::GetErrorDesc(0), "");
  EXPECT_EQ(TBlockSocket::GetErrorDesc(12345), "Other Winsock error (12345)");
  EXPECT_EQ(TBlockSocket::GetErrorDesc(10061), "Connection refused");
  EXPECT_EQ(TBlockSocket::GetErrorDesc(11004), "Valid name, no data record of requested type");
  EXPECT_EQ(HookSocketReasonName(HR_ReadCount), "HR_ReadCount");
}

TEST(BlockSocket, LineEndsOfEveryKindInOnePacket) {
  ScriptedPeer peer;
  peer.Serve([](PeerConnection &c) {
    c.Send("a\r\nb\nc\rd\n\re");
    c.ReceiveAll();
  });
  TcpSocket socket;
  socket.ConvertLineEnd = true;
  socket.Connect("127.0.0.1", peer.PortText());
  ASSERT_EQ(socket.LastError(), 0);
  for (const char *line : {"a", "b", "c", "d"})
    EXPECT_EQ(socket.RecvLine(5000), line);
  EXPECT_EQ(socket.LineBuffer(), "e");
  socket.CloseSocket();
}

TEST(BlockSocket, WithoutConvertLineEndOnlyCrLfEndsALine) {
  ScriptedPeer peer;
  peer.Serve([](PeerConnection &c) {
    c.Send("a\nb\r\nc");
    c.ReceiveAll();
  });
  TcpSocket socket;
  socket.Connect("127.0.0.1", peer.PortText());
  EXPECT_EQ(socket.RecvLine(5000), "a\nb");
  EXPECT_EQ(socket.LineBuffer(), "c");
}

TEST(BlockSocket, ALineEndSplitAcrossPacketsGivesNoEmptyLine) {
  ScriptedPeer peer;
  Gate firstRead;
  peer.Serve([&](PeerConnection &c) {
    c.Send("abc\r");
    firstRead.Wait();
    c.Send("\ndef\r\n");
    c.ReceiveAll();
  });
  TcpSocket socket;
  socket.ConvertLineEnd = true;
  socket.Connect("127.0.0.1", peer.PortText());
  EXPECT_EQ(socket.RecvLine(5000), "abc");
  firstRead.Open();
  EXPECT_EQ(socket.RecvLine(5000), "def");
  EXPECT_EQ(socket.LastError(), 0);
}

TEST(BlockSocket, ALineLongerThanMaxLineLengthStaysBuffered) {
  ScriptedPeer peer;
  peer.Serve([](PeerConnection &c) {
    c.Send("0123456789A");
    c.ReceiveAll();
  });
  TcpSocket socket;
  socket.MaxLineLength = 10;
  socket.Connect("127.0.0.1", peer.PortText());
  EXPECT_EQ(socket.RecvLine(5000), "");
  EXPECT_EQ(socket.LastError(), 10055);
  EXPECT_EQ(socket.LineBuffer(), "0123456789A");
}

TEST(BlockSocket, RecvExactLeavesTheRestForTheNextRead) {
  ScriptedPeer peer;
  peer.Serve([](PeerConnection &c) {
    c.Send("0123456789xyz\r\n");
    c.ReceiveAll();
  });
  TcpSocket socket;
  socket.Connect("127.0.0.1", peer.PortText());
  EXPECT_EQ(socket.RecvExactText(10, 5000), "0123456789");
  EXPECT_EQ(socket.RecvLine(5000), "xyz");
  EXPECT_EQ(socket.LastError(), 0);
}

TEST(BlockSocket, APeerCloseEndsTheReadWithTheDataKept) {
  ScriptedPeer peer;
  peer.Serve([](PeerConnection &c) { c.Send("all the data"); });
  TcpSocket socket;
  socket.Connect("127.0.0.1", peer.PortText());
  runtime::TMemoryStream stream;
  socket.RecvStreamUntilClose(stream, 5000);
  EXPECT_EQ(socket.LastError(), 10054);
  EXPECT_EQ(socket.LastErrorDesc(), "Connection reset by peer");
  EXPECT_EQ(stream.DataString(), "all the data");
  // Sending to the closed peer fails the same way, and the process lives on.
  for (int i = 0; i < 10; ++i) {
    socket.SendText("more");
    if (socket.LastError() != 0)
      break;
  }
  EXPECT_EQ(socket.LastError(), 10054);
}

TEST(BlockSocket, ARefusedConnectRaisesWhenAsked) {
  TcpSocket socket;
  socket.RaiseExcept = true;
  try {
    socket.Connect("127.0.0.1", ClosedPort());
    FAIL() << "no exception";
  } catch (const EVektNetError &e) {
    EXPECT_EQ(e.ErrorCode, 10061);
    EXPECT_EQ(e.ErrorMessage, "Connection refused");
    EXPECT_STREQ(e.what(), "VektNet TCP/IP Socket error 10061: Connection refused");
  }
}

TEST(BlockSocket, ARefusedConnectWithATimeoutIsRefusedAtOnce) {
  TcpSocket socket;
  socket.ConnectionTimeout = 600000; // a wait for the time-out would show, even on a loaded machine
  const auto start = std::chrono::steady_clock::now();
  socket.Connect("127.0.0.1", ClosedPort());
  EXPECT_EQ(socket.LastError(), 10061);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(120));
  EXPECT_FALSE(socket.NonBlocking());
}

TEST(BlockSocket, AConnectThatIsNotAnsweredTimesOutAndGoesBackToBlocking) {
  ScriptedPeer full(false, 0);
  TcpSocket first; // fills the backlog: the listener never accepts
  first.Connect("127.0.0.1", full.PortText());
  ASSERT_EQ(first.LastError(), 0);
  TcpSocket socket;
  socket.ConnectionTimeout = 2000;
  socket.Connect("127.0.0.1", full.PortText());
  EXPECT_EQ(socket.LastError(), 10060);
  EXPECT_FALSE(socket.NonBlocking());
  ASSERT_NE(socket.Handle(), -1);
  EXPECT_EQ(::fcntl(socket.Handle(), F_GETFL) & O_NONBLOCK, 0);
}

TEST(BlockSocket, SizePrefixes) {
  ScriptedPeer peer;
  std::string received;
  peer.Serve([&](PeerConnection &c) { received = c.Receive(3 * (4 + 258)); });
  TcpSocket socket;
  socket.Connect("127.0.0.1", peer.PortText());
  const std::string data(258, 'x');
  runtime::TMemoryStream little, big;
  little.WriteBuffer(data.data(), 258);
  little.SetPosition(0);
  big.WriteBuffer(data.data(), 258);
  big.SetPosition(0);
  socket.SendStreamWithSizeLE(little);
  socket.SendStreamWithSize(big);
  socket.SendLengthPrefixed(data);
  peer.Join();
  ASSERT_EQ(received.size(), 3u * 262);
  EXPECT_EQ(received.substr(0, 4), std::string("\x02\x01\x00\x00", 4));
  EXPECT_EQ(received.substr(262, 4), std::string("\x00\x00\x01\x02", 4));
  EXPECT_EQ(received.substr(524, 4), std::string("\x02\x01\x00\x00", 4));
  EXPECT_EQ(received.substr(4, 258), data);
}

TEST(BlockSocket, ReadsWhatTheSizePrefixesAnnounceAndPeeksWithoutTaking) {
  ScriptedPeer peer;
  std::string received;
  peer.Serve([&](PeerConnection &c) {
    c.Send(std::string("\x03\x00\x00\x00"
                       "abc"
                       "\x02\x00\x00\x00"
                       "de"
                       "\x00\x00\x00\x02"
                       "fg",
                       19));
    received = c.Receive(5);
    c.Send("!");
    c.ReceiveAll();
  });
  TcpSocket socket;
  EXPECT_EQ(socket.Family(), SF_Any);
  socket.SetFamily(SF_IP4); // the peer listens on IPv4
  EXPECT_EQ(socket.Family(), SF_IP4);
  socket.Connect("127.0.0.1", peer.PortText());
  EXPECT_EQ(socket.RecvLengthPrefixed(5000), "abc");
  runtime::TMemoryStream little, big;
  socket.RecvStreamWithSizeLE(little, 5000);
  socket.RecvStreamWithSize(big, 5000);
  EXPECT_EQ(little.DataString(), "de");
  EXPECT_EQ(big.DataString(), "fg");
  // The records of both ends, as the kernel gave them.
  EXPECT_EQ(socket.LocalAddr().sa.sa_family, AF_INET);
  EXPECT_EQ(ntohs(socket.RemoteAddr().in4.sin_port), std::stoi(peer.PortText()));
  EXPECT_EQ(ntohs(socket.LocalAddr().in4.sin_port), socket.GetLocalPortNumber());
  socket.SendOneByte(0xfe);
  socket.SendInt32(-2); // little-endian, as the prefixes
  EXPECT_TRUE(socket.CanReadBuffered(60000));
  EXPECT_EQ(socket.PeekOneByte(5000), '!');
  EXPECT_EQ(socket.RecvOneByte(5000), '!'); // the peek left it waiting
  EXPECT_EQ(socket.LastError(), 0);
  socket.CloseSocket();
  peer.Join();
  EXPECT_EQ(received, std::string("\xfe\xfe\xff\xff\xff", 5));
}

TEST(BlockSocket, BindingToAnyAddressAndPortZeroOnAFreshSocketDoesNothing) {
  int events = 0;
  TcpSocket socket;
  socket.OnStatus = [&](TBlockSocket *, THookSocketReason, const std::string &) { ++events; };
  socket.BindAddress("0.0.0.0", "0");
  EXPECT_EQ(socket.Handle(), -1);
  EXPECT_EQ(events, 0);
  EXPECT_EQ(socket.LastError(), 0);
}

TEST(BlockSocket, AQueuedOptionIsAppliedOnceBeforeOnCreateSocket) {
  ScriptedPeer peer;
  peer.Serve([](PeerConnection &c) { c.ReceiveAll(); });
  int seen = 0, created = 0;
  std::vector<THookSocketReason> reasons; // before the socket: its close reports too
  TcpSocket socket;
  socket.SetReceiveBufferSize(65536);
  EXPECT_EQ(socket.QueuedOptionCount(), 1);
  socket.OnStatus = [&](TBlockSocket *, THookSocketReason r, const std::string &) {
    reasons.push_back(r);
  };
  socket.OnCreateSocket = [&](TBlockSocket *s) {
    ++created;
    socklen_t size = sizeof seen;
    ::getsockopt(s->Handle(), SOL_SOCKET, SO_RCVBUF, &seen, &size);
    EXPECT_EQ(s->QueuedOptionCount(), 0);
  };
  socket.Connect("127.0.0.1", peer.PortText());
  EXPECT_EQ(created, 1);
  EXPECT_EQ(seen, 2 * 65536); // Linux reports twice the size asked for
  EXPECT_EQ(reasons.front(), HR_ResolvingBegin);
  EXPECT_EQ(reasons.back(), HR_Connect);
}

TEST(BlockSocket, TheReadFilterMayShortenButNeverLengthen) {
  ScriptedPeer peer;
  Gate next;
  peer.Serve([&](PeerConnection &c) {
    c.Send("abc");
    next.Wait();
    c.Send("defgh");
    c.ReceiveAll();
  });
  TcpSocket socket;
  socket.OnReadFilter = [](TBlockSocket *, std::string &value) { value = value + "LONGER"; };
  socket.Connect("127.0.0.1", peer.PortText());
  EXPECT_EQ(socket.RecvExactText(3, 5000), "abc");
  next.Open();
  socket.OnReadFilter = [](TBlockSocket *, std::string &value) { value = value.substr(1); };
  EXPECT_EQ(socket.RecvAvailable(5000), "efgh");
}

// Connects \p socket to \p peer, which sends "ab" and waits for the close;
// true once the bytes are there to read.
bool ConnectWithTwoBytesWaiting(ScriptedPeer &peer, TcpSocket &socket) {
  peer.Serve([](PeerConnection &c) {
    c.Send("ab");
    c.ReceiveAll();
  });
  socket.Connect("127.0.0.1", peer.PortText());
  return socket.CanRead(120000);
}

// A limit that runs out between two pieces of an exact read (each piece in
// time, the whole not) is a time-out with its description, as a wait's is.
TEST(BlockSocket, RecvExactRunningOutBetweenPiecesIsADescribedTimeOut) {
  ScriptedPeer peer;
  TcpSocket socket;
  ASSERT_TRUE(ConnectWithTwoBytesWaiting(peer, socket));
  socket.InterPacketTimeout = false; // the limit is for the whole read
  // Every reading of the clock moves it ten seconds on.
  runtime::FakeClock clock(runtime::TDateTime(46000.0), std::chrono::seconds(10));
  runtime::ScopedClock scope(clock);
  char buffer[4];
  EXPECT_EQ(socket.RecvExact(buffer, 4, 5000), 2);
  EXPECT_EQ(socket.LastError(), 10060);
  EXPECT_EQ(socket.LastErrorDesc(), "Connection timed out");
}

// The deadline counts on the program's clock: once that clock has passed it,
// a read fails at once with the time-out, however long the wait it asked for
// and though the bytes are already there.
TEST(BlockSocket, TheDeadlineRunsOutOnTheProgramsClock) {
  ScriptedPeer peer;
  TcpSocket socket;
  ASSERT_TRUE(ConnectWithTwoBytesWaiting(peer, socket));
  runtime::FakeClock clock(runtime::TDateTime(46000.0));
  runtime::ScopedClock scope(clock);
  socket.SetDeadline(5000);
  clock.Advance(std::chrono::milliseconds(4999));
  EXPECT_EQ(socket.WithinDeadline(-1), 1);
  EXPECT_EQ(socket.WithinDeadline(120000), 1);
  clock.Advance(std::chrono::milliseconds(1));
  EXPECT_EQ(socket.RecvAvailable(120000), "");
  EXPECT_EQ(socket.LastError(), 10060);
  EXPECT_EQ(socket.LastErrorDesc(), "Connection timed out");
  socket.SetDeadline(0); // no limit: the waiting bytes are read
  EXPECT_EQ(socket.RecvAvailable(120000), "ab");
  EXPECT_EQ(socket.LastError(), 0);
}

TEST(BlockSocket, ThrottlingWaitsInQuarterSecondSlicesOnTheFakeClock) {
  ScriptedPeer peer;
  peer.Serve([](PeerConnection &c) { c.ReceiveAll(); });
  std::vector<std::string> waits;
  TcpSocket socket;
  socket.Connect("127.0.0.1", peer.PortText());
  runtime::FakeClock clock(runtime::TDateTime(46000.0));
  clock.SetMonotonicMs(100000);
  runtime::ScopedClock scope(clock);
  socket.OnStatus = [&](TBlockSocket *, THookSocketReason r, const std::string &v) {
    if (r == HR_Wait)
      waits.push_back(v);
  };
  socket.MaxSendBandwidth = 1000;
  socket.SendText(std::string(700, 'x')); // next send not before +700 ms
  EXPECT_TRUE(waits.empty());
  socket.SendText(std::string(100, 'x'));
  ASSERT_EQ(waits.size(), 1u);
  EXPECT_EQ(waits[0], "700");
  EXPECT_EQ(clock.Slept(), std::chrono::milliseconds(700));
  EXPECT_EQ(socket.LastError(), 0);
}

TEST(BlockSocket, StopFlagEndsAWait) {
  ScriptedPeer peer;
  Gate done;
  peer.Serve([&](PeerConnection &) { done.Wait(); });
  TcpSocket socket;
  socket.Connect("127.0.0.1", peer.PortText());
  socket.HeartbeatRate = 10;
  int beats = 0;
  socket.OnHeartbeat = [&](TBlockSocket *s) {
    if (++beats == 3)
      s->StopFlag = true;
  };
  EXPECT_FALSE(socket.CanRead(60000));
  EXPECT_EQ(beats, 3);
  EXPECT_FALSE(socket.StopFlag);

  socket.OnHeartbeat = nullptr;
  socket.HeartbeatRate = 50;
  std::thread other([&] { socket.StopFlag = true; });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(socket.CanRead(600000));
  other.join();
  EXPECT_FALSE(socket.StopFlag); // taken by the wait, not left for a time-out
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(120));
  done.Open();
}

// A stop that comes between the rounds of a wait abandons the call that
// waited: each receive says 10053, not 10060 (its limit is minutes away).
TEST(BlockSocket, AReceiveStoppedInItsWaitIsAbandonedNotTimedOut) {
  ScriptedPeer peer;
  Gate done;
  peer.Serve([&](PeerConnection &) { done.Wait(); });
  TcpSocket socket;
  socket.Connect("127.0.0.1", peer.PortText());
  ASSERT_EQ(socket.LastError(), 0);
  socket.HeartbeatRate = 600000;
  socket.OnHeartbeat = [](TBlockSocket *s) { s->StopFlag = true; };
  struct Case {
    const char *name;
    std::function<void()> receive;
  };
  char buffer[4];
  const Case cases[] = {
      {"RecvLine", [&] { EXPECT_EQ(socket.RecvLine(1200000), ""); }},
      {"RecvAvailable", [&] { EXPECT_EQ(socket.RecvAvailable(1200000), ""); }},
      {"RecvOneByte", [&] { EXPECT_EQ(socket.RecvOneByte(1200000), 0); }},
      {"RecvExact", [&] { EXPECT_EQ(socket.RecvExact(buffer, 4, 1200000), 0); }},
      {"PeekOneByte", [&] { EXPECT_EQ(socket.PeekOneByte(1200000), 0); }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    c.receive();
    EXPECT_EQ(socket.LastError(), 10053);
    EXPECT_FALSE(socket.StopFlag);
  }
  // The wait alone answers False and leaves the code to its caller.
  EXPECT_FALSE(socket.CanRead(1200000));
  EXPECT_EQ(socket.LastError(), 0);
  done.Open();
}

TEST(BlockSocket, ACloseFromAnotherThreadEndsABlockedReceiveAtOnce) {
  ScriptedPeer peer;
  Gate done;
  peer.Serve([&](PeerConnection &) { done.Wait(); }); // accepts and stays silent
  TcpSocket socket;
  socket.Connect("127.0.0.1", peer.PortText());
  ASSERT_EQ(socket.LastError(), 0);
  Gate inside;
  socket.HeartbeatRate = 600000; // one beat at the start of the wait, then 10 min polls
  socket.OnHeartbeat = [&](TBlockSocket *) { inside.Open(); };
  std::string line = "unset";
  int error = 0;
  const auto start = std::chrono::steady_clock::now();
  std::thread reader([&] {
    line = socket.RecvLine(1200000);
    error = socket.LastError();
  });
  ASSERT_TRUE(inside.Wait());
  socket.CloseSocket(); // the reader is inside: only shut down
  reader.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(120));
  EXPECT_EQ(line, "");
  // Ended by the close: abandoned (the stop seen between two polls) or
  // reset (the shutdown seen by the poll), never timed out.
  EXPECT_TRUE(error == 10053 || error == 10054) << error;
  EXPECT_EQ(socket.Handle(), -1); // closed by the reader as it left
  done.Open();
}

TEST(BlockSocket, IPv6Loopback) {
  ScriptedPeer peer(true);
  peer.Serve([](PeerConnection &c) { c.Send(c.ReceiveUntil("\r\n")); });
  TcpSocket socket;
  socket.Connect("::1", peer.PortText());
  ASSERT_EQ(socket.LastError(), 0);
  EXPECT_TRUE(socket.UsesIPv6());
  EXPECT_EQ(socket.GetRemoteAddress(), "::1");
  EXPECT_EQ(socket.GetRemotePortNumber(), peer.Port());
  socket.SendText("ping\r\n");
  EXPECT_EQ(socket.RecvLine(5000), "ping");
}

TEST(BlockSocket, DatagramsThroughSocatsEcho) {
  vekt::testing::TempFolder folder;
  const int port = testing::FreeLoopbackPort();
  ChildProcess socat({"socat", "UDP4-RECVFROM:" + std::to_string(port) + ",bind=127.0.0.1,fork",
                      "PIPE"},
                     folder.File("socat.log"));
  UdpSocket socket;
  TAddressRecord echo;
  socket.ResolveAddress(echo, "127.0.0.1", std::to_string(port));
  socket.CreateHandle(echo);
  ASSERT_EQ(socket.LastError(), 0);
  std::string answer;
  // socat may still be starting: ask again until it answers.
  for (int i = 0; i < 100 && answer.empty(); ++i) {
    socket.SetRemoteAddr(echo);
    socket.SendDataTo("hello", 5);
    if (socket.CanRead(100)) {
      char buffer[64];
      const int count = socket.RecvDataFrom(buffer, sizeof buffer);
      answer.assign(buffer, count > 0 ? count : 0);
    }
  }
  EXPECT_EQ(answer, "hello");
  EXPECT_EQ(socket.GetRemoteAddress(), "127.0.0.1"); // the sender, from RecvDataFrom
}

// The helpers behind the tests above. A server's port comes from below the
// range of outgoing connections, which could take it before the server binds
// it; a server that stays after SIGTERM (socat, when the signal comes while
// it logs) is killed instead of hanging the test that started it.
TEST(BlockSocket, TestServersPortsAndEnd) {
  int low = 0;
  std::ifstream("/proc/sys/net/ipv4/ip_local_port_range") >> low;
  const int port = testing::FreeLoopbackPort();
  if (low > 11000) {
    EXPECT_GE(port, 10000);
    EXPECT_LT(port, low);
  }
  vekt::testing::TempFolder folder;
  {
    ChildProcess stubborn({"/usr/bin/python3", "-c",
                           "import signal, socket, sys, time\n"
                           "signal.signal(signal.SIGTERM, signal.SIG_IGN)\n"
                           "s = socket.socket()\n"
                           "s.bind(('127.0.0.1', int(sys.argv[1])))\n"
                           "s.listen()\n"
                           "time.sleep(600)\n",
                           std::to_string(port)},
                          folder.File("stubborn.log"));
    ASSERT_TRUE(stubborn.WaitForTcpPort(port));
  }
  TcpSocket socket;
  socket.Connect("127.0.0.1", std::to_string(port));
  EXPECT_EQ(socket.LastError(), 10061); // gone: nothing listens there now
}
} // namespace
} // namespace vekt::net
