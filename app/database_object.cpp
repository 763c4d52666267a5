/*
 * Gives stored objects their shared database work: sequence values, transactions and common
 * errors. Free functions also classify a failure by the state of the connection and close a lost
 * one before it is lent out.
 */
#include "app/database_object.h"

#include "app/context.h"
#include "db/components/connection.h"
#include "db/components/query.h"
#include "db/core/interfaces.h"

#include <exception>

namespace vekt::app {
// Each call advances the sequence, so a number taken for a save that is later abandoned leaves a
// gap.
int TObjetoDb::ProximoValorSequencia(const std::string &nomeSequencia) {
  db::components::TDbQuery query;
  query.SetConnection(conexao_);
  query.SQL().SetText("SELECT NEXTVAL(:nomesequence)");
  query.ParamByName("nomesequence").SetAsString(nomeSequencia);
  query.Open();
  return query.Fields(0).AsInteger();
}

void TObjetoDb::EmTransacao(const std::function<void()> &gravar) {
  using enum db::TDbTransactIsolationLevel;
  db::components::TDbConnection &conexao = *conexao_;
  // Without an isolation level the server commits every statement on its
  // own: the transaction needs one for its length.
  const db::TDbTransactIsolationLevel nivel = conexao.TransactIsolationLevel();
  if (nivel == tiNone)
    conexao.SetTransactIsolationLevel(tiReadCommitted);
  // Resets the level only if it was raised above; a level chosen by the caller stays as it was.
  const auto restaurar = [&] {
    if (nivel == tiNone)
      conexao.SetTransactIsolationLevel(tiNone);
  };
  try {
    conexao.StartTransaction();
    gravar();
    conexao.Commit();
  } catch (...) {
    // Errors from the rollback are swallowed so that the rethrow below still carries the original
    // failure.
    try {
      conexao.Rollback();
    } catch (...) {
      // Nothing to undo, or the connection went with its transaction.
    }
    try {
      restaurar();
    } catch (...) {
    }
    throw;
  }
  // Outside the try block, so an error here cannot trigger a rollback after the commit.
  restaurar();
}

void TObjetoDb::ErroObjetoDeletado() {
  throw runtime::Exception("Objetos deletados não podem ser salvos.");
}

void TObjetoDb::ErroObjetoNaoEncontrado() {
  throw ObjetoNaoEncontradoException("Objeto não encontrado.");
}

bool FecharConexaoPerdida(db::components::TDbConnection &conexao) {
  if (!conexao.Connected() || !conexao.DbcConnection()->IsLost())
    return false;
  conexao.Disconnect();
  return true;
}

TFalhaConexao FalhaDaConexao(const std::exception &erro,
                             const db::components::TDbConnection &conexao) {
  if (!dynamic_cast<const db::EDbSQLThrowable *>(&erro)) {
    // A save's own words around the database's error (std::throw_with_nested)
    // tell what was left undone; the error inside tells what happened.
    const auto *envolvido = dynamic_cast<const std::nested_exception *>(&erro);
    // The null check matters because rethrow_nested calls std::terminate when nothing is nested.
    if (!envolvido || !envolvido->nested_ptr())
      return TFalhaConexao::Nenhuma;
    try {
      envolvido->rethrow_nested();
    } catch (const std::exception &interno) {
      // Recursion unwraps one layer at a time until a database error or the innermost exception is
      // reached.
      return FalhaDaConexao(interno, conexao);
    } catch (...) {
    }
    return TFalhaConexao::Nenhuma;
  }
  // Tested first, so the underlying connection is consulted only when the component is connected.
  if (!conexao.Connected())
    return TFalhaConexao::NaoAberta;
  return conexao.DbcConnection()->IsLost() ? TFalhaConexao::Perdida : TFalhaConexao::Nenhuma;
}

db::components::TDbConnection &ConexaoDoContexto(const TContextoAplicacao &contexto) {
  if (!contexto.Conexao())
    throw runtime::EInvalidOperation("A aplicação não tem conexão com o banco de dados.");
  FecharConexaoPerdida(*contexto.Conexao());
  return *contexto.Conexao();
}
} // namespace vekt::app
