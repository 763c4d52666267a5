#pragma once
// What every test executable shares: a scratch folder, the message of an
// expected exception, a command's output, and whole-file reads and writes.
// Linked into each library's tests through vekt_add_tests, with the shared
// main that pins the time zone and the locale.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vekt::testing {
/// A new, empty folder under the system's temporary folder; it goes, with
/// everything in it, when the object does.
class TempFolder {
public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder &) = delete;
  TempFolder &operator=(const TempFolder &) = delete;

  const std::string &Path() const { return path_; }
  /// The path of \p name inside the folder (nothing is created).
  std::string File(const std::string &name) const { return path_ + "/" + name; }

private:
  std::string path_;
};

/// The message of the \p E that \p call raises, or "(no exception)". An
/// exception of any other class goes on to the test, which then fails.
template <class E, class Call> std::string MessageOf(Call &&call) {
  try {
    call();
  } catch (const E &e) {
    return e.what();
  }
  return "(no exception)";
}

/// What a shell command writes to its standard output (empty when it cannot
/// start); its exit status in \p status when given (-1 when it did not exit).
std::string CommandOutput(const std::string &command, int *status = nullptr);

/// What python3 prints running the program \p script with \p argument; a
/// run that does not exit with 0 fails the current test, with what it printed.
/// Tests run Debian's /usr/bin/python3: it has the modules scripts/test
/// installs, and a version manager's shim found first on PATH (pyenv's) may
/// lack them and costs half a second of processor time a start.
std::string PythonOutput(const std::string &script, const std::string &argument);

/// A file's bytes; empty when it cannot be read.
std::string ReadBytes(const std::string &path);
/// Writes \p bytes as the whole file. \throws std::runtime_error when it cannot.
void WriteBytes(const std::string &path, const std::string &bytes);

/// \p text quoted as one word for /bin/sh.
std::string ShellQuote(const std::string &text);

/// An environment variable set (or, with std::nullopt, removed) for the
/// object's life; the value it had before, or its absence, comes back after.
class ScopedEnvironment {
public:
  ScopedEnvironment(std::string name, const std::optional<std::string> &value);
  ~ScopedEnvironment();
  ScopedEnvironment(const ScopedEnvironment &) = delete;
  ScopedEnvironment &operator=(const ScopedEnvironment &) = delete;

private:
  std::string name_;
  std::optional<std::string> before_;
};

/// The process's resident memory now, in bytes, with its peak set back to
/// it; -1 where the system gives no such figures.
int64_t ResetPeakMemory();
/// The process's largest resident memory since the last reset, in bytes; -1
/// where the system gives no such figure.
int64_t PeakMemory();

/// How far the process's resident memory rose, in bytes, while \p call ran:
/// its peak less what it held before (memory the sanitizers keep after a
/// release counts too); -1 where the system gives no such figures.
template <class Call> int64_t MemoryRise(Call &&call) {
  const int64_t before = ResetPeakMemory();
  call();
  const int64_t peak = PeakMemory();
  return before < 0 || peak < 0 ? -1 : peak - before;
}

/// A port on 127.0.0.1 nothing holds at the time of the call, below the
/// system's range for outgoing connections (none of those can take it).
int FreeLoopbackPort();

/// A server program run for one test (socat, the proxies, openssl s_server):
/// started with fork and exec, its output in \p logFile, ended by its process
/// id (SIGTERM, SIGKILL after 5 s, then waited for) when the object goes.
/// With \p cpuSeconds the system ends it once it has used that much processor
/// time.
class ChildProcess {
public:
  ChildProcess(const std::vector<std::string> &argv, const std::string &logFile,
               int cpuSeconds = 0);
  ~ChildProcess();
  ChildProcess(const ChildProcess &) = delete;
  ChildProcess &operator=(const ChildProcess &) = delete;
  /// Waits until something accepts TCP connections on 127.0.0.1:\p port (at
  /// most 30 s, room for a loaded machine); false when the program ended or
  /// never listened.
  bool WaitForTcpPort(int port);

private:
  int pid_ = -1;
};
} // namespace vekt::testing
