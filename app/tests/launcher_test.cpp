#include <gtest/gtest.h>

#include "app/launcher.h"

#include "platform/runtime/exception.h"
#include "platform/testing/test_support.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace vekt::app {
namespace {
using vekt::testing::MessageOf;

TEST(LinhaComandoDanfe, TheProgramThenItsArgumentsEachOneWhole) {
  const std::string programa = "/opt/uni danfe/\"unidanfe\" 'x'";
  const std::string arquivo = "/tmp/vektnfe-0//4711.xml";
  EXPECT_EQ(LinhaComandoDanfe(programa, arquivo),
            (std::vector<std::string>{programa, "a=" + arquivo, "v=1"}));
  EXPECT_EQ(LinhaComandoDanfeContingencia(programa, arquivo),
            (std::vector<std::string>{programa, "arquivo=" + arquivo}));
}

// What the started program reports through a FIFO: its arguments, its
// standard input, whether it holds a descriptor the test left open and the
// one handed over.
class ProcessLauncherTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_EQ(::mkfifo(fifo_.c_str(), 0600), 0);
    // A descriptor without close-on-exec, far above what the shell uses.
    aberto_ = ::fcntl(::open("/dev/null", O_RDONLY | O_CLOEXEC), F_DUPFD, 50);
    ASSERT_GE(aberto_, 50);
    // The one handed over, close-on-exec as ours are.
    vekt::testing::WriteBytes(entregueArquivo_, "");
    entregue_ =
        ::fcntl(::open(entregueArquivo_.c_str(), O_RDONLY | O_CLOEXEC), F_DUPFD_CLOEXEC, 60);
    ASSERT_GE(entregue_, 60);
    vekt::testing::WriteBytes(programa_,
                              "#!/bin/sh\n"
                              "{ for a in \"$0\" \"$@\"; do printf '%s\\036' \"$a\"; done\n"
                              "  readlink /proc/$$/fd/0\n"
                              "  [ -e /proc/$$/fd/" +
                                  std::to_string(aberto_) +
                                  " ] && echo herdado\n"
                                  "  readlink /proc/$$/fd/" +
                                  std::to_string(entregue_) +
                                  "\n"
                                  "} > '" +
                                  fifo_ + "'\n");
    ASSERT_EQ(::chmod(programa_.c_str(), 0700), 0);
  }
  void TearDown() override {
    ::close(aberto_);
    ::close(entregue_);
  }

  // Everything the program writes until it closes the FIFO; fails after 30 s
  // (room for a loaded machine) without a whole report.
  std::string Relatorio(int fd) {
    const auto prazo = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    std::string recebido;
    for (;;) {
      const auto resta = std::chrono::duration_cast<std::chrono::milliseconds>(
          prazo - std::chrono::steady_clock::now());
      pollfd p{fd, POLLIN, 0};
      if (resta.count() <= 0 || ::poll(&p, 1, static_cast<int>(resta.count())) == 0) {
        ADD_FAILURE() << "no whole report before the deadline: " << recebido;
        return recebido;
      }
      char buffer[4096];
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n > 0)
        recebido.append(buffer, static_cast<size_t>(n));
      else if (n == 0 && !recebido.empty())
        return recebido; // the writer closed
    }
  }

  vekt::testing::TempFolder pasta_;
  const std::string fifo_ = pasta_.File("relatorio");
  const std::string entregueArquivo_ = pasta_.File("entregue");
  // Blanks and both quotes: the list reaches the program without a shell.
  const std::string programa_ = pasta_.File("uni danfe \"v2\" 'a'.sh");
  int aberto_ = -1, entregue_ = -1;
};

TEST_F(ProcessLauncherTest, TheListArrivesExactlyWithInputFromDevNullAndNoChildLeft) {
  const int fd = ::open(fifo_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  const std::string arquivo = pasta_.File("nota $HOME `x` ;\n2.xml");
  ProcessLauncher().Iniciar(LinhaComandoDanfe(programa_, arquivo), entregue_);
  // Not waited for, and already not ours: the middle process was reaped and
  // the program belongs to the system, so no child of this process is left.
  errno = 0;
  EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);

  // The handed descriptor, and no other of ours.
  const std::string relatorio = Relatorio(fd);
  ::close(fd);
  EXPECT_EQ(relatorio,
            programa_ + "\036a=" + arquivo + "\036v=1\036/dev/null\n" + entregueArquivo_ + "\n");
}

TEST_F(ProcessLauncherTest, AProgramThatCannotStartIsAnErrorNamingIt) {
  ASSERT_EQ(::chmod(programa_.c_str(), 0600), 0);
  const std::string nenhum = pasta_.File("nenhum");
  for (const std::string &programa : {programa_, nenhum}) {
    SCOPED_TRACE(programa);
    const std::string mensagem = MessageOf<runtime::Exception>([&] {
      ProcessLauncher().Iniciar({programa, "v=1"}, -1);
    });
    EXPECT_EQ(mensagem.rfind("Não foi possível iniciar o programa \"" + programa + "\": ", 0), 0u)
        << mensagem;
  }
  errno = 0;
  EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
}
} // namespace
} // namespace vekt::app
