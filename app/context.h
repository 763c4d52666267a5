#pragma once

#include "app/configuration.h"

#include <memory>
#include <utility>

namespace vekt::db::components {
class TDbConnection;
}

namespace vekt::app {
/// What the main window holds for the whole run and lends to every command,
/// business object and dialog that needs the configuration, the database or
/// the user: it outlives them all.
class TContextoAplicacao {
public:
  TContextoAplicacao(std::unique_ptr<TConfiguracao> configuracao,
                     db::components::TDbConnection *conexao, int idUsuario)
      : configuracao_(std::move(configuracao)), conexao_(conexao), idUsuario_(idUsuario) {}

  const TConfiguracao &Configuracao() const { return *configuracao_; }
  /// The sales database's connection component, owned by the main window;
  /// null until it makes it.
  db::components::TDbConnection *Conexao() const { return conexao_; }
  void SetConexao(db::components::TDbConnection *conexao) { conexao_ = conexao; }
  /// The user's id in the host sales system.
  int IdUsuario() const { return idUsuario_; }

private:
  std::unique_ptr<TConfiguracao> configuracao_;
  db::components::TDbConnection *conexao_ = nullptr;
  int idUsuario_ = 0;
};
} // namespace vekt::app
