#pragma once

// The authority's answers to number voidings on their way into the sales
// database: each stored once, in a transaction of its own that holds its
// attempt's row. One the database could not take is kept in the program
// folder, in a file written whole that names its database, until it is
// stored there; a file that holds no such answer is set aside, whole.

#include "platform/runtime/exception.h"

#include <cstddef>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vekt::app {
class TContextoAplicacao;
class TNfeInutiliza;

/// The database a voiding belongs to: the sales database's server, port and
/// name, and the authority's environment (TConfiguracao::Ambiente).
struct BancoDaInutilizacao {
  std::string Servidor;
  int Porta = 0;
  std::string Banco;
  int Ambiente = 0;
  bool operator==(const BancoDaInutilizacao &) const = default;
};
/// The database \p contexto's connection reaches, in its configuration's
/// environment.
BancoDaInutilizacao BancoDoContexto(const TContextoAplicacao &contexto);
/// \p banco as the person reads it: "banco vendas no servidor 127.0.0.1,
/// porta 5432, ambiente de Homologação".
std::string NomeDoBanco(const BancoDaInutilizacao &banco);

/// An answer of the authority to a voiding that could not be stored, with
/// the issuer its request named: kept until it is stored, as that issuer's.
struct TInutilizacaoPendente {
  std::unique_ptr<TNfeInutiliza> Registro;
  std::string CNPJ;
  /// The file of PastaInutilizacoesPendentes that keeps it; "" when none
  /// could be written (only the dialog holds it then).
  std::string Arquivo;
  /// The database of the attempt it answers; none for a file of an earlier
  /// version, which named none: whether its row holds its request tells.
  std::optional<BancoDaInutilizacao> Banco;
  /// The authority's environment its request names (1 production, 2
  /// homologation).
  int Ambiente = 0;
};

/// A kept answer that is not the answer to its attempt's row in this
/// database: the row is not there, or holds another request or range.
/// The message says which, in the person's words.
class InutilizacaoDivergenteException : public runtime::Exception {
public:
  using runtime::Exception::Exception;
};

/// A file that holds no kept answer that could be stored: unreadable,
/// incomplete, or disagreeing with the documents it holds. The message says
/// why, in the person's words.
class InutilizacaoIlegivelException : public runtime::Exception {
public:
  using runtime::Exception::Exception;
};

/// The program folder's "Inutilizacoes/", where the answers not stored yet
/// wait for the next attempt of any voiding or the program's next start.
std::string PastaInutilizacoesPendentes();
/// Its "Separadas/": the files that held no answer that could be stored,
/// moved there whole.
std::string PastaInutilizacoesSeparadas();
/// The largest file read as a kept answer: its documents take a few
/// kilobytes.
inline constexpr std::size_t kTamanhoInutilizacaoPendente = 1 << 20;

/// Whether \p registro holds an answer of the authority: not a failure
/// without one (5001), nor one the component could not take (0).
bool RespostaDaSefaz(const TNfeInutiliza &registro);
/// \p registro's range as every message names it: "números 10 a 12 (ano
/// 2026, modelo 55, série 1)", the year as typed.
std::string NumerosDaInutilizacao(const TNfeInutiliza &registro);
/// What the authority answered about \p registro's range, with its protocol,
/// as the person reads it when it could not be stored.
std::string RespostaDaInutilizacao(const TNfeInutiliza &registro);

/// Stores \p registro, the authority's answer to a voiding recorded under
/// way, in one transaction that first locks the attempt's row (waiting at
/// most TNfeDb::kEsperaTrava for another station's) and checks that it
/// holds \p registro's request, range and user: into that row while it holds what
/// this station wrote there (TNfeDb::SalvarInutilizacao); when another
/// station settled it meanwhile, an answer of the authority goes in as a
/// record of its own unless the database holds it already
/// (TNfeDb::InutilizacaoGravada), and a failure (none came, or none could
/// be taken: 5001, 0) is dropped. A 563 confirms the earlier attempts of
/// that very request in the authority's environment \p ambiente, the one it
/// names (TNfeDb::ConfirmarInutilizacaoEmCurso). However many
/// stations store one answer at once, it is stored once. \p mensagem takes
/// the text for the person. \returns whether the range is voided: 102, or
/// a 563 that found such an attempt. \p jaGravada, when given, tells
/// whether the database held the answer already, nothing added.
/// \throws InutilizacaoDivergenteException when the row does not hold the
/// request, or the database's errors: nothing stored, \p registro as it was.
bool GravarRespostaInutilizacao(const TContextoAplicacao &contexto, TNfeInutiliza &registro,
                                int ambiente, std::string &mensagem, bool *jaGravada = nullptr);

/// Writes \p pendente whole into its file of PastaInutilizacoesPendentes
/// (a temporary file, flushed, then renamed: a crash leaves the old file or
/// the new one), named by its database and row, so the files of two
/// databases never share a name. Every value reads back as written.
/// \returns its path. \throws runtime::EFCreateError when it cannot be
/// written; std::logic_error for one with no database.
std::string GuardarInutilizacaoPendente(const TInutilizacaoPendente &pendente);
/// The answer \p arquivo keeps. What is taken comes from the request and the
/// authority's answer the file holds: range, year, model, series, issuer,
/// environment, code, reason and protocol are read from them and checked
/// against each other and against the file's other fields, the
/// justification against the request's; the reply's
/// whole text must be a document too. Only a regular file of at most
/// kTamanhoInutilizacaoPendente bytes is read.
/// \throws InutilizacaoIlegivelException for a file that is no such answer
/// (also a link, a folder or a FIFO); std::nullopt when nothing is there
/// any more (another station took it).
std::optional<TInutilizacaoPendente> LerInutilizacaoPendente(const std::string &arquivo);

/// The answer \p texto, a kept answer's file \p arquivo, holds: as
/// LerInutilizacaoPendente, once the file is read.
/// \throws InutilizacaoIlegivelException for a text that is no such answer.
TInutilizacaoPendente LerTextoDaInutilizacaoPendente(const std::string &texto,
                                                     const std::string &arquivo);

/// What the program folder keeps for a database.
struct InutilizacoesGuardadas {
  /// Its answers, and those of files that name no database, oldest first.
  std::vector<TInutilizacaoPendente> Pendentes;
  /// For the person: each file that held no answer, which is set aside
  /// whole, saying where it went and what to do; not one another station
  /// set aside first (it tells).
  std::vector<std::string> Separadas;
  /// For the person: each file of another database or environment, left
  /// as it is.
  std::vector<std::string> DeOutroBanco;
};
/// Reads every file of PastaInutilizacoesPendentes for \p contexto's
/// database (BancoDoContexto), setting aside those that hold no answer.
InutilizacoesGuardadas LerInutilizacoesPendentes(const TContextoAplicacao &contexto);

/// How storing a kept answer ended (GravarInutilizacaoPendente).
enum class DestinoDaPendente {
  Gravada,   ///< stored; its file removed
  JaGravada, ///< the database held it already (a copy's, another station's): its file removed
  Separada,  ///< its row does not hold its request: its file set aside
  Levada,    ///< as Separada, but another station set its file aside first (and told)
  Deixada    ///< of a file that names no database, whose row is not here: left
};
/// Stores \p pendente (GravarRespostaInutilizacao). \p texto takes what the
/// person reads: the stored answer's message, \p inutilizada then telling
/// whether its range is voided; or where its file is and what to do; or,
/// Levada, only that its row disagrees. A pendente without a file is written
/// into PastaInutilizacoesSeparadas when its row disagrees.
/// \throws the database's errors, \p pendente kept as it was.
DestinoDaPendente GravarInutilizacaoPendente(const TContextoAplicacao &contexto,
                                             TInutilizacaoPendente &pendente, std::string &texto,
                                             bool &inutilizada);
/// Whether \p erro, failing a store, left \p contexto without its database
/// (its connection lost, or never opened) rather than refused by it: asked
/// of the connection without closing it.
bool SemBancoDeDados(const std::exception &erro, const TContextoAplicacao &contexto);
/// What will help when the database refused to store \p pendente: where it
/// is kept, and that it will be stored once the database takes it.
std::string InstrucaoDaRecusa(const TInutilizacaoPendente &pendente);

/// What the program's start did with the kept answers
/// (GravarInutilizacoesPendentes), for the person.
struct GravacaoDasPendentes {
  /// Each answer stored (RespostaDaInutilizacao); one the database held
  /// already is not told again.
  std::vector<std::string> Gravadas;
  /// Each file not stored: set aside, of another database, or refused by
  /// the database; what it is and what will help.
  std::vector<std::string> Avisos;
};
/// At the program's start: stores each answer the folder keeps for this
/// database on its own (GravarInutilizacaoPendente); one the database
/// refuses stays and is told, and the others go on. Once the connection is
/// lost, or could not be opened, the rest wait, logged.
GravacaoDasPendentes GravarInutilizacoesPendentes(const TContextoAplicacao &contexto);
} // namespace vekt::app
