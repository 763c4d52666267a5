#pragma once

#include "app/launcher.h"
#include "platform/testing/test_support.h"

#include <string>
#include <vector>

namespace vekt::app::test {
/// The launcher in a command's test: it starts nothing and records each
/// argument list with the bytes of the file an "a=" or "arquivo=" argument
/// names, read at that moment (the next print overwrites the file).
class RecordingLauncher : public ProgramLauncher {
public:
  struct Chamada {
    std::vector<std::string> argumentos;
    std::string arquivo; ///< the file's bytes; "" without such an argument
  };

  void Iniciar(const std::vector<std::string> &argumentos) override {
    Chamada chamada{argumentos, ""};
    for (const std::string &argumento : argumentos)
      for (const char *prefixo : {"a=", "arquivo="})
        if (argumento.starts_with(prefixo))
          chamada.arquivo = vekt::testing::ReadBytes(argumento.substr(std::string(prefixo).size()));
    Chamadas.push_back(std::move(chamada));
  }

  std::vector<Chamada> Chamadas;
};
} // namespace vekt::app::test
