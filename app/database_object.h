#pragma once

#include "platform/runtime/exception.h"

namespace vekt::db::components {
class TDbConnection;
}

namespace vekt::app {
/// A requested row does not exist.
class ObjetoNaoEncontradoException : public runtime::Exception {
public:
  using runtime::Exception::Exception;
};

/// The base of the application's database access objects: each one lends the
/// main window's connection for one operation and owns nothing.
class TObjetoDb {
public:
  explicit TObjetoDb(db::components::TDbConnection &conexao) : conexao_(&conexao) {}

  db::components::TDbConnection &Conexao() const { return *conexao_; }

  /// \throws ObjetoNaoEncontradoException "Objeto não encontrado."
  [[noreturn]] static void ErroObjetoNaoEncontrado();

private:
  db::components::TDbConnection *conexao_;
};
} // namespace vekt::app
