#include "net/tests/peer.h"

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vekt::net::testing {
void Gate::Open() {
  std::lock_guard guard(lock_);
  open_ = true;
  changed_.notify_all();
}

bool Gate::Wait() {
  std::unique_lock guard(lock_);
  return changed_.wait_for(guard, std::chrono::seconds(30), [&] { return open_; });
}

void PeerConnection::Send(const std::string &bytes) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0)
      return;
    sent += n;
  }
}

std::string PeerConnection::ReceiveUntil(const std::string &terminator) {
  std::string data;
  char c;
  while (data.size() < terminator.size() ||
         data.compare(data.size() - terminator.size(), terminator.size(), terminator) != 0) {
    if (::recv(fd_, &c, 1, 0) != 1)
      break;
    data += c;
  }
  return data;
}

std::string PeerConnection::Receive(size_t count) {
  std::string data(count, '\0');
  size_t got = 0;
  while (got < count) {
    const ssize_t n = ::recv(fd_, data.data() + got, count - got, 0);
    if (n <= 0)
      break;
    got += n;
  }
  data.resize(got);
  return data;
}

std::string PeerConnection::ReceiveAll() {
  std::string data;
  char buffer[4096];
  ssize_t n;
  while ((n = ::recv(fd_, buffer, sizeof buffer, 0)) > 0)
    data.append(buffer, n);
  return data;
}

ScriptedPeer::ScriptedPeer(bool ipv6, int backlog) {
  listenFd_ = ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM, 0);
  const int on = 1;
  ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_storage address{};
  socklen_t size;
  if (ipv6) {
    auto &in6 = reinterpret_cast<sockaddr_in6 &>(address);
    in6.sin6_family = AF_INET6;
    in6.sin6_addr = in6addr_loopback;
    size = sizeof in6;
  } else {
    auto &in4 = reinterpret_cast<sockaddr_in &>(address);
    in4.sin_family = AF_INET;
    in4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    size = sizeof in4;
  }
  if (::bind(listenFd_, reinterpret_cast<sockaddr *>(&address), size) != 0 ||
      ::listen(listenFd_, backlog) != 0)
    throw std::runtime_error("scripted peer: cannot listen");
  ::getsockname(listenFd_, reinterpret_cast<sockaddr *>(&address), &size);
  port_ = ntohs(reinterpret_cast<sockaddr_in &>(address).sin_port);
}

ScriptedPeer::~ScriptedPeer() {
  ::shutdown(listenFd_, SHUT_RDWR);
  Join();
  ::close(listenFd_);
}

void ScriptedPeer::Serve(Script script, int connections) {
  thread_ = std::thread([this, script, connections] {
    for (int i = 0; i < connections; ++i) {
      const int fd = ::accept(listenFd_, nullptr, nullptr);
      if (fd < 0)
        return;
      const int on = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
      PeerConnection connection(fd);
      script(connection);
      ::close(fd);
    }
  });
}

void ScriptedPeer::Join() {
  if (thread_.joinable())
    thread_.join();
}

ScriptedPeer::Script Converse(std::vector<std::string> replies, std::string &received) {
  return [replies, &received](PeerConnection &c) {
    c.Send(replies[0] + "\r\n");
    for (size_t i = 1; i < replies.size(); ++i) {
      const std::string line = c.ReceiveUntil("\r\n");
      received += line;
      if (line.empty())
        return;
      c.Send(replies[i] + "\r\n");
      if (replies[i].starts_with("354") && i + 1 < replies.size()) {
        received += c.ReceiveUntil("\r\n.\r\n");
        c.Send(replies[++i] + "\r\n");
      }
    }
    received += c.ReceiveAll();
  };
}

} // namespace vekt::net::testing
