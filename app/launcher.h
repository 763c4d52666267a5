#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vekt::app {
/// Starts the programs the application hands its files to, such as the DANFE
/// printing program, and leaves them running. The commands start programs only
/// through it, so that a test can record what would be started.
class ProgramLauncher {
public:
  virtual ~ProgramLauncher() = default;
  /// Starts the program \p argumentos[0] with the list as its arguments,
  /// \p argumentos[0] included, as the kernel takes them (a Windows-1252 path
  /// passes through runtime::PathOfText first). The program gets our
  /// descriptor \p entregue open, at its number (-1: none), and the lock on
  /// it with it. Returns once the program runs; its end and its result are
  /// not looked at.
  /// \throws runtime::Exception naming the program when it cannot be started.
  virtual void Iniciar(const std::vector<std::string> &argumentos, int entregue) = 0;
};

/// The launcher of the running program: no shell between (the arguments reach
/// the program exactly), standard input from /dev/null, standard output and
/// error shared, no other descriptor of ours inherited than the one handed
/// over, in a session of its own, and never waited for: it is left to the
/// system, so no zombie stays behind when it ends.
class ProcessLauncher final : public ProgramLauncher {
public:
  void Iniciar(const std::vector<std::string> &argumentos, int entregue) override;
};

/// A document for the printing program in a file of its own, which nothing
/// writes again: "<pasta><id>-XXXXXX.xml" (six letters or digits), so no
/// other print, of this window, of another instance of the user's or of the
/// same id in another database, changes it before the program has read it.
/// The file is locked from its creation: by this object, then by the
/// program Entregar starts, which inherits the lock and holds it until it
/// ends; LimparArquivosParaImpressao removes it only after that.
class ArquivoParaImpressao {
public:
  /// The file in \p pasta (text, ending in '/') with \p documentoUtf8.
  /// \throws runtime::EInOutError naming the file when it cannot be written.
  ArquivoParaImpressao(const std::string &pasta, int idNotaFiscal, std::string_view documentoUtf8);
  /// Removes the file when no program was started with it.
  ~ArquivoParaImpressao();
  ArquivoParaImpressao(const ArquivoParaImpressao &) = delete;
  ArquivoParaImpressao &operator=(const ArquivoParaImpressao &) = delete;

  /// The file's name (text).
  const std::string &Nome() const { return nome_; }
  /// Starts \p argumentos through \p lancador with the file's lock: from
  /// then on the file is the program's. \throws what the launcher raises;
  /// the file goes with this object then.
  void Entregar(ProgramLauncher &lancador, const std::vector<std::string> &argumentos);

private:
  std::string nome_;
  int fd_ = -1;
  bool entregue_ = false;
};

/// Removes from \p pasta (text, ending in '/') the print files
/// ArquivoParaImpressao made that no one holds any more: their program ended,
/// or never started, in this run or an earlier one, of this instance or
/// another. A file whose program may still read it stays.
void LimparArquivosParaImpressao(const std::string &pasta);

/// The DANFE printing program's command line for a DANFE, a cancellation or
/// a correction letter: the program, "a=" and the file, then "v=1".
std::vector<std::string> LinhaComandoDanfe(const std::string &programa, const std::string &arquivo);
/// Its command line for the DANFE in contingency: the program, then
/// "arquivo=" and the file.
std::vector<std::string> LinhaComandoDanfeContingencia(const std::string &programa,
                                                       const std::string &arquivo);
} // namespace vekt::app
