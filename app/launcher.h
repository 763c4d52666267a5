#pragma once

#include <string>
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
  /// passes through runtime::PathOfText first). Returns once the program runs;
  /// its end and its result are not looked at.
  /// \throws runtime::Exception naming the program when it cannot be started.
  virtual void Iniciar(const std::vector<std::string> &argumentos) = 0;
};

/// The launcher of the running program: no shell between (the arguments reach
/// the program exactly), standard input from /dev/null, standard output and
/// error shared, no other descriptor of ours inherited, in a session of its
/// own, and never waited for: it is left to the system, so no zombie stays
/// behind when it ends.
class ProcessLauncher final : public ProgramLauncher {
public:
  void Iniciar(const std::vector<std::string> &argumentos) override;
};

/// The DANFE printing program's command line for a DANFE, a cancellation or
/// a correction letter: the program, "a=" and the file, then "v=1".
std::vector<std::string> LinhaComandoDanfe(const std::string &programa, const std::string &arquivo);
/// Its command line for the DANFE in contingency: the program, then
/// "arquivo=" and the file.
std::vector<std::string> LinhaComandoDanfeContingencia(const std::string &programa,
                                                       const std::string &arquivo);
} // namespace vekt::app
