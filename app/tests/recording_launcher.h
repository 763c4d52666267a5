#pragma once

#include <gtest/gtest.h>

#include "app/launcher.h"
#include "platform/testing/test_support.h"

#include <regex>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace vekt::app::test {
/// The launcher in a command's test: it starts nothing and records each
/// argument list with the file an "a=" or "arquivo=" argument names, read at
/// that moment, and whether the descriptor handed over is that file's.
class RecordingLauncher : public ProgramLauncher {
public:
  struct Chamada {
    std::vector<std::string> argumentos;
    std::string caminho; ///< the file an argument names; "" without one
    std::string arquivo; ///< its bytes
    bool entregue = false;
  };

  void Iniciar(const std::vector<std::string> &argumentos, int entregue) override {
    Chamada chamada{argumentos, "", "", false};
    for (const std::string &argumento : argumentos)
      for (const std::string prefixo : {"a=", "arquivo="})
        if (argumento.starts_with(prefixo))
          chamada.caminho = argumento.substr(prefixo.size());
    if (!chamada.caminho.empty()) {
      chamada.arquivo = vekt::testing::ReadBytes(chamada.caminho);
      struct stat nomeado, aberto;
      chamada.entregue = ::stat(chamada.caminho.c_str(), &nomeado) == 0 &&
                         ::fstat(entregue, &aberto) == 0 && nomeado.st_ino == aberto.st_ino &&
                         nomeado.st_dev == aberto.st_dev;
    }
    Chamadas.push_back(std::move(chamada));
  }

  std::vector<Chamada> Chamadas;
};

/// Whether \p chamada started \p programa on a print file of its own of
/// invoice \p id in the folder \p pasta (ending in '/'),
/// "<pasta><id>-XXXXXX.xml", and handed it over, with the DANFE's command
/// line or with the contingency's.
inline ::testing::AssertionResult ImpressaoDe(const RecordingLauncher::Chamada &chamada,
                                              const std::string &programa, const std::string &pasta,
                                              int id, bool contingencia = false) {
  const std::string inicio = pasta + std::to_string(id) + "-";
  const std::vector<std::string> linha =
      contingencia ? LinhaComandoDanfeContingencia(programa, chamada.caminho)
                   : LinhaComandoDanfe(programa, chamada.caminho);
  if (chamada.argumentos != linha || !chamada.caminho.starts_with(inicio) ||
      !std::regex_match(chamada.caminho.substr(inicio.size()), std::regex("[A-Za-z0-9]{6}\\.xml")))
    return ::testing::AssertionFailure()
           << "another command line: " << chamada.argumentos.back() << " with " << chamada.caminho;
  if (!chamada.entregue)
    return ::testing::AssertionFailure() << chamada.caminho << " not handed over";
  return ::testing::AssertionSuccess();
}
} // namespace vekt::app::test
