#include "app/launcher.h"

#include "platform/runtime/exception.h"
#include "platform/runtime/files.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <linux/close_range.h>
#include <regex>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>

namespace vekt::app {
// Runs in the forked program until exec: only calls that are safe after a
// fork in a process with threads. A failure sends errno through \p erro.
[[noreturn]] static void Executar(char *const argv[], int entrada, int entregue, int erro) {
  setsid(); // the user's terminal signals stay with us
  dup2(entrada, STDIN_FILENO);
  // Whatever we have open (the database's socket, our files) goes at exec,
  // but the descriptor handed over; the error pipe is close-on-exec already.
  close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
  if (entregue >= 0)
    fcntl(entregue, F_SETFD, 0);
  sigset_t nenhum;
  sigemptyset(&nenhum);
  sigprocmask(SIG_SETMASK, &nenhum, nullptr);
  signal(SIGPIPE, SIG_DFL);
  execv(argv[0], argv);
  const int codigo = errno;
  (void)!write(erro, &codigo, sizeof codigo);
  _exit(127);
}

// Closes the descriptor when it goes.
class Descritor {
public:
  explicit Descritor(int fd) : fd_(fd) {}
  ~Descritor() { Fechar(); }
  Descritor(const Descritor &) = delete;
  Descritor &operator=(const Descritor &) = delete;
  int Get() const { return fd_; }
  void Fechar() {
    if (fd_ >= 0)
      ::close(fd_);
    fd_ = -1;
  }

private:
  int fd_;
};

[[noreturn]] static void Falhar(const std::string &programa, int codigo) {
  throw runtime::Exception("Não foi possível iniciar o programa \"" +
                           runtime::TextOfPath(programa) +
                           "\": " + std::generic_category().message(codigo));
}

void ProcessLauncher::Iniciar(const std::vector<std::string> &argumentos, int entregue) {
  if (argumentos.empty())
    throw runtime::Exception("Nenhum programa a iniciar.");
  std::vector<char *> argv;
  for (const std::string &argumento : argumentos)
    argv.push_back(const_cast<char *>(argumento.c_str()));
  argv.push_back(nullptr);

  const Descritor entrada(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  if (entrada.Get() < 0)
    Falhar(argumentos[0], errno);
  int pipeErro[2];
  if (::pipe2(pipeErro, O_CLOEXEC) != 0)
    Falhar(argumentos[0], errno);
  Descritor leitura(pipeErro[0]), escrita(pipeErro[1]);

  // Two forks: the middle process ends at once and is reaped here, so the
  // program is the system's child, not ours, and leaves no zombie behind.
  const pid_t meio = ::fork();
  if (meio == 0) {
    const pid_t programa = ::fork();
    if (programa == 0)
      Executar(argv.data(), entrada.Get(), entregue, escrita.Get());
    if (programa < 0) {
      const int codigo = errno;
      (void)!write(escrita.Get(), &codigo, sizeof codigo);
    }
    _exit(0);
  }
  const int erroFork = errno;
  escrita.Fechar();
  if (meio < 0)
    Falhar(argumentos[0], erroFork);
  while (::waitpid(meio, nullptr, 0) < 0 && errno == EINTR) {
  }
  // End of file once the program runs: the pipe closes at its exec.
  int codigo = 0;
  ssize_t lidos;
  while ((lidos = ::read(leitura.Get(), &codigo, sizeof codigo)) < 0 && errno == EINTR) {
  }
  if (lidos == static_cast<ssize_t>(sizeof codigo))
    Falhar(argumentos[0], codigo);
}

ArquivoParaImpressao::ArquivoParaImpressao(const std::string &pasta, int idNotaFiscal,
                                           std::string_view documentoUtf8) {
  try {
    fd_ = runtime::CreateLockedFile(pasta, std::to_string(idNotaFiscal) + "-", ".xml",
                                    documentoUtf8, nome_);
  } catch (const runtime::EFCreateError &e) {
    throw runtime::EInOutError(e.Message());
  }
}

ArquivoParaImpressao::~ArquivoParaImpressao() {
  // Removed while still locked: no one else can have taken the name.
  if (!entregue_)
    ::unlink(runtime::PathOfText(nome_).c_str());
  ::close(fd_);
}

void ArquivoParaImpressao::Entregar(ProgramLauncher &lancador,
                                    const std::vector<std::string> &argumentos) {
  lancador.Iniciar(argumentos, fd_);
  entregue_ = true;
}

// The names CreateLockedFile gives the print files.
static bool NomeDeArquivoParaImpressao(const std::string &nome) {
  static const std::regex forma("[0-9]+-[A-Za-z0-9]{6}\\.xml");
  return std::regex_match(nome, forma);
}

void LimparArquivosParaImpressao(const std::string &pasta) {
  runtime::RemoveUnlockedFiles(pasta, NomeDeArquivoParaImpressao);
}

std::vector<std::string> LinhaComandoDanfe(const std::string &programa,
                                           const std::string &arquivo) {
  return {programa, "a=" + arquivo, "v=1"};
}

std::vector<std::string> LinhaComandoDanfeContingencia(const std::string &programa,
                                                       const std::string &arquivo) {
  return {programa, "arquivo=" + arquivo};
}
} // namespace vekt::app
