#pragma once

#include "platform/runtime/exception.h"

#include <exception>
#include <functional>
#include <string>
#include <utility>

namespace vekt::db::components {
class TDbConnection;
}

namespace vekt::app {
class TContextoAplicacao;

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

  /// The next value of the sequence \p nomeSequencia ("vendas.x_seq").
  /// Database errors pass unchanged: a record must not be inserted with a
  /// made-up id.
  int ProximoValorSequencia(const std::string &nomeSequencia);
  /// Runs \p gravar in one transaction of the connection: what it writes is
  /// committed together or, when it raises, not at all; its error passes on
  /// (a failing rollback, as on a lost connection, does not hide it).
  void EmTransacao(const std::function<void()> &gravar);
  /// \throws runtime::Exception "Objetos deletados não podem ser salvos."
  [[noreturn]] static void ErroObjetoDeletado();
  /// \throws ObjetoNaoEncontradoException "Objeto não encontrado."
  [[noreturn]] static void ErroObjetoNaoEncontrado();

private:
  db::components::TDbConnection *conexao_;
};

/// Closes \p conexao when its server connection was lost (the server went
/// away, or ended it), so the next statement opens a new one: the lost one
/// would fail every later statement. Its datasets close with it.
/// \returns whether it was lost.
bool FecharConexaoPerdida(db::components::TDbConnection &conexao);

/// The authority answered and its answer could not be stored: told in
/// parts, so that a box can say, in order, what the authority did, what was
/// stored and what was not, and what to do. The database's error is nested
/// (std::throw_with_nested), so that a lost connection is told as such.
class RespostaNaoGravadaException : public runtime::Exception {
public:
  /// what(): \p resposta, then "A resposta não pôde ser gravada no banco
  /// de dados: " with \p erro, then \p instrucao.
  RespostaNaoGravadaException(std::string resposta, std::string gravado, std::string instrucao,
                              const std::string &erro)
      : runtime::Exception(resposta + "\n\nA resposta não pôde ser gravada no banco de dados: " +
                           erro + "\n" + instrucao),
        Resposta(std::move(resposta)), Gravado(std::move(gravado)), Instrucao(std::move(instrucao)),
        Erro(erro) {}

  std::string Resposta;  ///< what the authority did, with its protocol
  std::string Gravado;   ///< what was stored and what was not, lower case
  std::string Instrucao; ///< the one thing to do
  std::string Erro;      ///< the database's text
};

/// What an error tells of a connection's link to its server.
enum class TFalhaConexao {
  Nenhuma,  // no database error, or the link stands
  Perdida,  // lost under it: the server ended it or went away
  NaoAberta // it could not be opened
};
/// What \p erro tells of \p conexao's link, asked of the connection itself
/// right after the failure: a database error while the link is lost, or
/// while there is none because opening it failed; also such an error nested
/// in a wrapper that says what was left undone (std::throw_with_nested).
TFalhaConexao FalhaDaConexao(const std::exception &erro,
                             const db::components::TDbConnection &conexao);

/// The main window's connection that \p contexto lends, closed first when
/// it was lost (FecharConexaoPerdida).
/// \throws runtime::EInvalidOperation "A aplicação não tem conexão com o banco
/// de dados." when it has none yet.
db::components::TDbConnection &ConexaoDoContexto(const TContextoAplicacao &contexto);
} // namespace vekt::app
