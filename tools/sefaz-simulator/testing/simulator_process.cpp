/*
 * Starts the simulator as a child, learns its port from the first line it prints into a pipe, and
 * speaks to it over TLS with a small blocking client. The constructor prepares a private folder
 * and the argument list; Start launches from that list at first and again on Restart, so the data
 * folder carries over while the port may change. Control goes through Exchange, whereas Log reads
 * the files the child leaves in the folder. The child has to be ended before its folder is
 * removed. RunSimulator covers runs that end by themselves, and the PKI cache uses it.
 */
#include "tools/sefaz-simulator/testing/simulator_process.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace vekt::sefazsim::testing {
namespace {
// A file that cannot be opened gives an empty string, not an error, so a log entry lacking one of
// its files still comes back with that field empty.
std::string ReadAll(const std::string &path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

/// Starts the program with \p arguments; its standard output into \p out
/// (when not negative), standard error into \p errorFile.
pid_t Spawn(const std::vector<std::string> &arguments, int out, const std::string &errorFile) {
  // The argument array is complete before the fork, so the child allocates nothing between fork
  // and exec, where another thread's heap lock could be held for ever.
  std::vector<char *> argv;
  std::string program = SimulatorProcess::Program();
  argv.push_back(program.data());
  // execv takes pointers to writable text. They point into these copies, which are all made before
  // the first address is taken and must live until the exec.
  std::vector<std::string> copies = arguments;
  for (auto &argument : copies)
    argv.push_back(argument.data());
  argv.push_back(nullptr);
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGTERM); // never outlives the test
    // The death signal covers only a parent that dies after prctl. If it died between fork and
    // that call, the child already has another parent, and this comparison notices it.
    if (getppid() != parent)
      _exit(127);
    // dup2 clears close-on-exec on the new descriptor, so standard output survives the exec while
    // the pipe's own two ends close.
    if (out >= 0)
      dup2(out, STDOUT_FILENO);
    // Truncated at each start: after a Restart the file holds the messages of the latest run only.
    const int err = open(errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (err >= 0)
      dup2(err, STDERR_FILENO);
    execv(argv[0], argv.data());
    // Reached only when the exec failed. _exit leaves alone the exit handlers and unflushed
    // buffers inherited from the test process.
    _exit(127);
  }
  return pid;
}

/// Waits up to \p limit for \p pid; true when it ended.
bool WaitFor(pid_t pid, std::chrono::milliseconds limit, int *status = nullptr) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  int result = 0;
  for (;;) {
    const pid_t done = waitpid(pid, &result, WNOHANG);
    // An error from waitpid, such as a child already reaped, also counts as ended, or the loop
    // would run to its limit for nothing.
    if (done == pid || done < 0) {
      // A child ended by a signal has no exit code; -1 keeps it apart from a normal exit with 0.
      if (status)
        *status = WIFEXITED(result) ? WEXITSTATUS(result) : -1;
      return true;
    }
    if (std::chrono::steady_clock::now() > deadline)
      return false;
    // Polling a child's exit: no event to wait on short of SIGCHLD handling.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// Frees what Exchange has acquired so far on whichever path it leaves, exceptions included.
// SSL_set_fd does not hand over the descriptor, so it is closed here, after the SSL object that
// uses it.
struct Connection {
  int fd = -1;
  SSL_CTX *context = nullptr;
  SSL *ssl = nullptr;
  ~Connection() {
    if (ssl)
      SSL_free(ssl);
    if (context)
      SSL_CTX_free(context);
    if (fd >= 0)
      close(fd);
  }
};

/// Whether \p text holds a whole HTTP response (head and announced body).
bool WholeResponse(const std::string &text) {
  const auto end = text.find("\r\n\r\n");
  if (end == std::string::npos)
    return false;
  std::string head = text.substr(0, end);
  // Header names ignore case; the search below is in lower case.
  std::transform(head.begin(), head.end(), head.begin(), ::tolower);
  // The leading line break ties the match to the start of a header line, so a name merely ending
  // in the same words does not count. The status line comes first, so even the first header has a
  // break before it.
  const auto at = head.find("\r\ncontent-length:");
  // Without an announced length the reply never counts as whole, and Exchange reads on until the
  // connection ends.
  if (at == std::string::npos)
    return false;
  // 17 is the length of the searched text, line break included, and stoul skips the space after
  // it. For "HTTP/1.1 200 OK", "Content-Length: 3" and the body "abc", the head ends at 34, so 34
  // + 4 + 3 = 41 bytes are needed.
  return text.size() >= end + 4 + std::stoul(head.substr(at + 17));
}
} // namespace

std::string SimulatorProcess::Program() { return VEKT_SEFAZ_SIMULATOR; }

// Gives -1 when the program was ended by a signal or still runs after two minutes, so callers need
// only compare with 0. Its standard output stays that of the test.
int RunSimulator(const std::vector<std::string> &arguments) {
  const pid_t pid = Spawn(arguments, -1, "/dev/null");
  int status = -1;
  WaitFor(pid, std::chrono::minutes(2), &status);
  return status;
}

namespace {
/// The PKIs this test program made, one a CNPJ, removed when it ends.
class PkiCache {
public:
  ~PkiCache() {
    std::error_code ignored;
    if (!folder_.empty())
      std::filesystem::remove_all(folder_, ignored);
  }
  // The lock is held while the keys are made, so a second thread asking for the same CNPJ waits
  // and then finds the folder instead of making it twice.
  std::string Folder(const std::string &cnpj) {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (folder_.empty()) {
      std::string pattern = (std::filesystem::temp_directory_path() / "vekt-pki-XXXXXX").string();
      if (!mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp falhou");
      folder_ = pattern;
    }
    const std::string pki = folder_ + "/" + cnpj;
    // The folder's existence is the only sign that a PKI is complete. That is why a failed run
    // removes what it left: the next call then tries again instead of taking half a PKI.
    if (!std::filesystem::exists(pki) &&
        RunSimulator({"--criar-pki", pki, "--cnpj", cnpj}) != 0) {
      std::error_code ignored;
      std::filesystem::remove_all(pki, ignored);
      throw std::runtime_error("o simulador não criou a PKI de teste");
    }
    return pki;
  }

private:
  std::mutex mutex_;
  std::string folder_;
};

// Three RSA keys take a second or two to make: each simulator of a test
// program gets its own copy of the one PKI made for its CNPJ.
std::string PkiOfTheProgram(const std::string &cnpj) {
  // Made on first use and destroyed at normal program exit, which is when the folders go.
  static PkiCache cache;
  return cache.Folder(cnpj);
}
} // namespace

SimulatorProcess::SimulatorProcess(SimulatorSettings settings) {
  std::string pattern =
      (std::filesystem::temp_directory_path() / "vekt-sefaz-XXXXXX").string();
  if (!mkdtemp(pattern.data()))
    throw std::runtime_error("mkdtemp falhou");
  folder_ = pattern;
  // Without the recursive option this copies the files directly in the folder, not the contents of
  // subfolders.
  std::filesystem::copy(PkiOfTheProgram(settings.cnpj), folder_ + "/pki");
  // Port 0 leaves the choice to the system, so instances running side by side do not compete for
  // one; Start reads back which it became.
  arguments_ = {"--pasta", folder_ + "/dados", "--pki", folder_ + "/pki", "--porta",
                "0",       "--tempo-max",      "900"};
  if (settings.tls13Only)
    arguments_.push_back("--tls13");
  if (!settings.verify)
    arguments_.push_back("--sem-verificacao");
  arguments_.insert(arguments_.end(), settings.extraArguments.begin(),
                    settings.extraArguments.end());
  // A constructor that throws gets no destructor call, so the folder has to be removed here.
  try {
    Start();
  } catch (...) {
    RemoveFolder();
    throw;
  }
}

void SimulatorProcess::Start() {
  int pipeFds[2];
  // Close-on-exec keeps a simulator started by another thread from inheriting the write end, which
  // would hold back the end-of-file Start relies on.
  if (pipe2(pipeFds, O_CLOEXEC) != 0)
    throw std::runtime_error("pipe falhou");
  pid_ = Spawn(arguments_, pipeFds[1], folder_ + "/stderr.txt");
  // With the parent's write end closed, a child that dies early makes read return 0, and the loop
  // ends at once instead of after 30 seconds.
  close(pipeFds[1]);
  std::string line;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    pollfd waiting{pipeFds[0], POLLIN, 0};
    // Each wait lasts at most 200 ms, so the deadline is looked at again even when the child
    // prints nothing.
    if (poll(&waiting, 1, 200) <= 0)
      continue;
    char chunk[64];
    const ssize_t count = read(pipeFds[0], chunk, sizeof chunk);
    if (count <= 0)
      break;
    line.append(chunk, static_cast<std::size_t>(count));
  }
  close(pipeFds[0]);
  // "porta=43127" followed by a line break gives 43127, as atoi stops at the break. Another text,
  // or none, gives 0 and is treated as a failed start.
  port_ = line.rfind("porta=", 0) == 0 ? std::atoi(line.c_str() + 6) : 0;
  if (port_ <= 0) {
    // The messages are read before throwing, because the constructor then deletes the folder that
    // holds them.
    const std::string error = ReadAll(folder_ + "/stderr.txt");
    Kill();
    throw std::runtime_error("o simulador não começou a escutar: " + error);
  }
}

SimulatorProcess::~SimulatorProcess() {
  Kill();
  RemoveFolder();
}

void SimulatorProcess::Kill(bool killed) {
  if (pid_ > 0) {
    kill(pid_, killed ? SIGKILL : SIGTERM);
    // A stopped process keeps SIGTERM pending until it is continued; without this the wait below
    // would run its full 20 seconds.
    kill(pid_, SIGCONT); // a paused one too
    if (!WaitFor(pid_, std::chrono::seconds(20))) {
      kill(pid_, SIGKILL);
      WaitFor(pid_, std::chrono::seconds(5));
    }
    // Once reaped, the number may be given to another process, so it must not be signalled again.
    // The -1 also turns a repeated Kill into a no-op.
    pid_ = -1;
  }
}

void SimulatorProcess::RemoveFolder() {
  if (!folder_.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
    folder_.clear();
  }
}

void SimulatorProcess::Restart(bool killed) {
  Kill(killed);
  Start();
}

void SimulatorProcess::Pause() const {
  kill(pid_, SIGSTOP);
}

void SimulatorProcess::Resume() const {
  kill(pid_, SIGCONT);
}

// Built from the current port: an address kept from before a Restart leads to the old one.
std::string SimulatorProcess::Origin() const {
  return "https://127.0.0.1:" + std::to_string(port_);
}

std::string SimulatorProcess::Url(const std::string &prefix, const std::string &service) const {
  return Origin() + "/" + prefix + "/" + service;
}

std::string SimulatorProcess::PkiFile(const std::string &name) const {
  return folder_ + "/pki/" + name;
}

std::string SimulatorProcess::PrefixFolder(const std::string &prefix) const {
  const auto path = folder_ + "/dados/" + prefix;
  std::filesystem::create_directories(path + "/log");
  return path;
}

// An empty reply, as from a failed connection or handshake, also lacks the 200 and throws.
void SimulatorProcess::Control(const std::string &prefix, const std::string &lines) const {
  const std::string request = "POST /_controle/" + prefix + " HTTP/1.1\r\nHost: 127.0.0.1:" +
                              std::to_string(port_) + "\r\nContent-Length: " +
                              std::to_string(lines.size()) + "\r\nConnection: close\r\n\r\n" + lines;
  const auto reply = Exchange({request});
  if (reply.rfind("HTTP/1.1 200", 0) != 0)
    throw std::runtime_error("controle recusado: " + reply);
}

std::vector<LoggedExchange> SimulatorProcess::Log(const std::string &prefix) const {
  std::vector<std::string> stems;
  const auto folder = folder_ + "/dados/" + prefix + "/log";
  // No folder yet means nothing was logged, and the result is an empty list.
  if (std::filesystem::is_directory(folder))
    for (const auto &entry : std::filesystem::directory_iterator(folder)) {
      const auto name = entry.path().filename().string();
      // The details file stands for its exchange: "000001-detalhes.txt" gives the stem "000001",
      // from which the other two names are built.
      const auto at = name.find("-detalhes.txt");
      if (at != std::string::npos)
        stems.push_back(folder + "/" + name.substr(0, at));
    }
  // Directory order is unspecified; sorting the zero-padded names restores the order of the
  // exchanges.
  std::sort(stems.begin(), stems.end());
  std::vector<LoggedExchange> log;
  for (const auto &stem : stems)
    log.push_back({ReadAll(stem + "-pedido.http"), ReadAll(stem + "-resposta.http"),
                   ReadAll(stem + "-detalhes.txt")});
  return log;
}

void SimulatorProcess::WriteIni(const std::string &path, const std::string &uf,
                                const std::string &prefix) const {
  if (RunSimulator({"--escrever-ini", path, "--uf", uf, "--prefixo", prefix, "--porta",
                    std::to_string(port_)}) != 0)
    throw std::runtime_error("o simulador não escreveu o INI");
}

std::string SimulatorProcess::Exchange(const std::vector<std::string> &pieces,
                                       bool withCertificate) const {
  Connection connection;
  connection.fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port_));
  if (connect(connection.fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0)
    return {};
  const int yes = 1;
  // Without this, small writes could be held back and joined, and the pieces would not leave one
  // by one.
  setsockopt(connection.fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
  timeval limit{30, 0};
  // A silent server makes SSL_read fail after 30 seconds, and what had arrived by then is
  // returned.
  setsockopt(connection.fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  connection.context = SSL_CTX_new(TLS_client_method());
  SSL_CTX_load_verify_locations(connection.context, PkiFile("ca.pem").c_str(), nullptr);
  SSL_CTX_set_verify(connection.context, SSL_VERIFY_PEER, nullptr);
  // The certificate goes in before the key, which is checked against it, and both before SSL_new,
  // which takes over the context's settings.
  if (withCertificate &&
      (SSL_CTX_use_certificate_file(connection.context, PkiFile("cliente.pem").c_str(),
                                    SSL_FILETYPE_PEM) != 1 ||
       SSL_CTX_use_PrivateKey_file(connection.context, PkiFile("cliente.key").c_str(),
                                   SSL_FILETYPE_PEM) != 1))
    throw std::runtime_error("certificado de cliente de teste ilegível");
  connection.ssl = SSL_new(connection.context);
  SSL_set_fd(connection.ssl, connection.fd);
  SSL_set1_host(connection.ssl, "127.0.0.1");
  if (SSL_connect(connection.ssl) != 1) {
    // The error queue belongs to the thread; entries left in it could mislead its next OpenSSL
    // call.
    ERR_clear_error();
    return {};
  }
  // A failed write ends the sending but not the exchange: the server may have refused early and
  // its reply may still be readable.
  for (const auto &piece : pieces)
    if (SSL_write(connection.ssl, piece.data(), static_cast<int>(piece.size())) <= 0)
      break;
  std::string reply;
  char chunk[16384];
  while (!WholeResponse(reply)) {
    const int count = SSL_read(connection.ssl, chunk, sizeof chunk);
    if (count <= 0)
      break;
    reply.append(chunk, static_cast<std::size_t>(count));
  }
  ERR_clear_error();
  return reply;
}
} // namespace vekt::sefazsim::testing
