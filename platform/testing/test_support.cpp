#include "platform/testing/test_support.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <utility>

namespace vekt::testing {
TempFolder::TempFolder()
    : path_((std::filesystem::temp_directory_path() / "vekt-XXXXXX").string()) {
  if (!::mkdtemp(path_.data()))
    throw std::runtime_error("cannot create a folder from " + path_);
}

TempFolder::~TempFolder() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string CommandOutput(const std::string &command, int *status) {
  std::string out;
  FILE *pipe = ::popen(command.c_str(), "r");
  if (!pipe) {
    if (status)
      *status = -1;
    return out;
  }
  std::array<char, 65536> buffer;
  while (size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe))
    out.append(buffer.data(), n);
  const int rc = ::pclose(pipe);
  if (status)
    *status = rc != -1 && WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  return out;
}

std::string PythonOutput(const std::string &script, const std::string &argument) {
  const TempFolder temp;
  WriteBytes(temp.File("script.py"), script);
  int status = 0;
  const std::string out = CommandOutput("/usr/bin/python3 " + ShellQuote(temp.File("script.py")) +
                                            " " + ShellQuote(argument),
                                        &status);
  EXPECT_EQ(status, 0) << script << out;
  return out;
}

std::string ReadBytes(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void WriteBytes(const std::string &path, const std::string &bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  if (!out.flush())
    throw std::runtime_error("cannot write " + path);
}

std::string ShellQuote(const std::string &text) {
  std::string quoted = "'";
  for (char c : text)
    quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

namespace {
/// A figure of /proc/self/status ("VmRSS", "VmHWM") in bytes; -1 without it.
int64_t StatusFigure(const std::string &name) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind(name + ":", 0) == 0)
      return std::stoll(line.substr(name.size() + 1)) * 1024; // "  1234 kB"
  return -1;
}
} // namespace

int64_t ResetPeakMemory() {
  // "5" sets the peak back to the resident size now.
  std::ofstream reset("/proc/self/clear_refs");
  if (!(reset << "5" << std::flush))
    return -1;
  return StatusFigure("VmRSS");
}

int64_t PeakMemory() {
  return StatusFigure("VmHWM");
}

namespace {
void PutEnvironment(const std::string &name, const std::optional<std::string> &value) {
  if (value)
    ::setenv(name.c_str(), value->c_str(), 1);
  else
    ::unsetenv(name.c_str());
}
} // namespace

ScopedEnvironment::ScopedEnvironment(std::string name, const std::optional<std::string> &value)
    : name_(std::move(name)) {
  if (const char *old = std::getenv(name_.c_str()))
    before_ = old;
  PutEnvironment(name_, value);
}

ScopedEnvironment::~ScopedEnvironment() { PutEnvironment(name_, before_); }

namespace {
// The port a TCP socket bound to 127.0.0.1:port gets (port 0: one the system
// picks), then lets go; 0 when someone holds it.
int BindLoopback(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  int bound = 0;
  if (::bind(fd, reinterpret_cast<sockaddr *>(&address), size) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &size) == 0)
    bound = ntohs(address.sin_port);
  ::close(fd);
  return bound;
}
} // namespace

int FreeLoopbackPort() {
  // Below the system's range for outgoing connections: a port from it (what
  // port 0 gives) can go to any client socket on the machine before the
  // server the test starts binds it.
  int low = 0;
  std::ifstream("/proc/sys/net/ipv4/ip_local_port_range") >> low;
  if (low > 11000) {
    std::random_device seed;
    std::mt19937 pick(seed());
    std::uniform_int_distribution<int> port(10000, low - 1);
    for (int tries = 0; tries < 200; ++tries)
      if (const int bound = BindLoopback(port(pick)))
        return bound;
  }
  return BindLoopback(0);
}

ChildProcess::ChildProcess(const std::vector<std::string> &argv, const std::string &logFile,
                           int cpuSeconds) {
  std::vector<char *> args;
  for (const std::string &arg : argv)
    args.push_back(const_cast<char *>(arg.c_str()));
  args.push_back(nullptr);
  pid_ = ::fork();
  if (pid_ == 0) {
    const int log = ::open(logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int none = ::open("/dev/null", O_RDONLY);
    ::dup2(none, 0);
    ::dup2(log, 1);
    ::dup2(log, 2);
    if (cpuSeconds > 0) {
      // Soft and hard alike: SIGKILL at the limit, no core file.
      const rlimit limit{static_cast<rlim_t>(cpuSeconds), static_cast<rlim_t>(cpuSeconds)};
      ::setrlimit(RLIMIT_CPU, &limit);
    }
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
}

ChildProcess::~ChildProcess() {
  if (pid_ <= 0)
    return;
  ::kill(pid_, SIGTERM);
  // A program can take the signal and stay: socat puts off one that comes
  // while it logs, then waits for a datagram that never comes. Killed after
  // a grace, it cannot hang the test. (pidfd_open by system call: Debian 12's
  // <sys/pidfd.h> declares it without C linkage.)
  const int process = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
  if (process >= 0) {
    pollfd ended{process, POLLIN, 0};
    if (::poll(&ended, 1, 5000) == 0)
      ::kill(pid_, SIGKILL);
    ::close(process);
  }
  ::waitpid(pid_, nullptr, 0);
}

bool ChildProcess::WaitForTcpPort(int port) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < deadline) {
    if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
      pid_ = -1;
      return false;
    }
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool up = ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    ::close(fd);
    if (up)
      return true;
    // The program is starting: give it a moment (a readiness poll, not a
    // test waiting for time to pass).
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}
} // namespace vekt::testing
