#pragma once

#include "app/configuration.h"

#include <memory>
#include <utility>

namespace vekt::db {
class IDbConnection;
}

namespace vekt::app {
/// What the main window holds for the whole run and lends to every command,
/// business object and dialog that needs the configuration, the database or
/// the user: it outlives them all.
class TContextoAplicacao {
public:
  TContextoAplicacao(std::unique_ptr<TConfiguracao> configuracao,
                     std::shared_ptr<db::IDbConnection> conexao, int idUsuario)
      : configuracao_(std::move(configuracao)), conexao_(std::move(conexao)),
        idUsuario_(idUsuario) {}

  const TConfiguracao &Configuracao() const { return *configuracao_; }
  /// The sales database; null until the main window connects.
  const std::shared_ptr<db::IDbConnection> &Conexao() const { return conexao_; }
  void SetConexao(std::shared_ptr<db::IDbConnection> conexao) { conexao_ = std::move(conexao); }
  /// The user's id in the host sales system.
  int IdUsuario() const { return idUsuario_; }

private:
  std::unique_ptr<TConfiguracao> configuracao_;
  std::shared_ptr<db::IDbConnection> conexao_;
  int idUsuario_ = 0;
};
} // namespace vekt::app
