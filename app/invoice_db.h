#pragma once

#include "app/database_object.h"
#include "platform/runtime/exception.h"

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vekt::app {
class TNfe;
class TNfeComunicacao;
struct TDesfecho;
class TNfeInutiliza;

/// The year a voiding's request carries for the year typed (two digits or
/// four): its last two digits. Voidings are of one year when theirs agree.
int AnoDoPedido(int ano);

/// The invoice was changed by another station (another program instance)
/// after the command loaded it: nothing was stored.
class NotaAlteradaException : public runtime::Exception {
public:
  using runtime::Exception::Exception;
  /// What the database holds now, when the save read it: the status (-1
  /// when unknown) and the key.
  NotaAlteradaException(const std::string &mensagem, int status, std::string chave)
      : runtime::Exception(mensagem), Status(status), Chave(std::move(chave)) {}

  int Status = -1;
  std::string Chave;
};

/// Another station was saving the invoice and kept it longer than a save
/// waits (TNfeDb::kEsperaTrava): nothing was stored.
class NotaEmGravacaoException : public NotaAlteradaException {
public:
  using NotaAlteradaException::NotaAlteradaException;
};

/// Where a save put the answers its command's records hold, beside what
/// another station stored (TNfeDb::Salvar).
struct TRespostasGravadas {
  int NoRegistro = 0; ///< into the record the command made or completed
  /// Inserted as records of their own: another station had changed the
  /// records they completed.
  int Novas = 0;
  /// Held by the database already, in the record another station wrote:
  /// the same answer of a send or consultation in its row...
  int DaOutra = 0;
  /// ...or an event's registration (its protocol), which is one record.
  int EventosDaOutra = 0;
};

/// Reads and writes one invoice's rows in the sales database.
class TNfeDb : public TObjetoDb {
public:
  using TObjetoDb::TObjetoDb;

  /// Fills \p nfe, whose IdNotaFiscal is set, from its invoice row, its
  /// instalments (when the configuration includes them), payments, items,
  /// the accountants and its stored communications, then recomputes the
  /// instalments when the configuration asks to. Items whose product or
  /// operation nature is missing are left out.
  /// \throws ObjetoNaoEncontradoException "Objeto não encontrado." when the
  /// invoice row, its municipality or its state is missing: \p nfe is then
  /// untouched. Database and conversion errors pass unchanged; what was
  /// loaded before them stays in \p nfe.
  void Carregar(TNfe &nfe);

  // Each operation below runs on its own queries and commits on its own.
  // Documents (UTF-8 inside) are stored as Windows-1252 bytes, a character
  // outside it as "?"; a text that is not UTF-8 is stored as its own bytes.
  // Database errors pass unchanged.

  /// How long a save waits for another station's save of the same invoice,
  /// in milliseconds.
  static constexpr int kEsperaTrava = 5000;

  /// Writes the invoice's XML and state columns, a cancelled invoice (status
  /// 6) also its cancellation flag (MarcarCancelada), an authorised or
  /// cancelled one (status 3 or 6) also its sale as invoiced
  /// (MarcarSaidaComNota), then the
  /// communications this command made or changed (SalvarComunicacao: a
  /// record merely loaded is not written), all in one transaction: on any
  /// failure nothing is stored (the communications stay as they were) and
  /// the error passes on. The invoice row is locked first, waiting at most
  /// kEsperaTrava for another station's save, and written only while the
  /// database still holds what \p nfe knows of it (TNfe::Gravado: status
  /// and key; the id and code of each send and consultation, so also
  /// whether a send is unsettled; with a new cancellation or correction
  /// letter, those of its kind too, whose sequence and registrations it
  /// follows); \p nfe then knows what it wrote.
  /// When the database holds something else and \p desfecho, what the
  /// authority settled in this command, agrees with it (StatusComDesfecho),
  /// that is applied instead: the row takes the status it gives, with the
  /// documents of \p nfe, unless it holds it already or only a letter was
  /// registered (then the row stays as stored); the flags follow the status
  /// (an authorisation also marks the sale).
  /// The communications this command made or changed are written beside
  /// what the database holds: an event whose registration (its protocol) a
  /// record of its type holds already is not written again, in that record
  /// or another; with \p desfecho (an answer being saved), a changed record
  /// whose row another station changed keeps that station's answer, and this
  /// one, unless the row holds the same (code, and protocol in a record of
  /// its type) or it is still under way (5001), is inserted as a new record:
  /// nothing the authority answered is dropped, whatever else that station
  /// changed. \p destino counts where they went. \p nfe then holds the
  /// status written. \returns the status the database held when so; -1 when
  /// nothing had changed.
  /// \throws NotaAlteradaException "A NF-e foi alterada em outra estação.
  /// Situação atual: "<status name>"." when another station changed it (a
  /// record's row, without \p desfecho), with what the database holds;
  /// NotaEmGravacaoException "A NF-e está sendo gravada em outra estação.
  /// Tente novamente." when the wait ends; ObjetoNaoEncontradoException when
  /// its row is gone.
  int Salvar(TNfe &nfe, const TDesfecho *desfecho = nullptr, TRespostasGravadas *destino = nullptr);
  /// Writes only the communications of \p nfe this command changed that are
  /// stored already (an answer into the request it recorded under way, a
  /// send closed by an answer about its key), and the new ones holding an
  /// answer that settles something (an authorisation, a denial, a
  /// cancellation, a letter registered), as Salvar writes them with an
  /// answer, in one transaction under the invoice's lock: the history keeps
  /// what the authority answered when the invoice's own save was refused.
  /// \returns where they went. \throws as Salvar, but for a changed invoice.
  TRespostasGravadas SalvarComunicacoesAlteradas(TNfe &nfe);
  /// Inserts a Novo communication with an id from its sequence (then it is
  /// Existente); updates an Existente one only when its fields differ from
  /// what its row held (TNfeComunicacao::Gravado) and only while the row
  /// still holds that code, reason and protocol. The receipt, the reason
  /// and the protocol are cut to their columns (15, 300 and 15 characters),
  /// as are a voiding's reason and protocol below.
  /// \throws runtime::Exception "Objetos deletados não podem ser salvos." for
  /// a Deletado one, before any statement; NotaAlteradaException "A
  /// comunicação foi alterada em outra estação." when its row changed.
  void SalvarComunicacao(TNfeComunicacao &comunicacao);
  /// The same for a number voiding request, whose update changes its row
  /// only while the row holds what this station wrote (its Gravado code and
  /// request): a failure of an attempt stored late never takes back what
  /// another station settled there. \returns false, nothing written, when
  /// the row no longer does.
  [[nodiscard]] bool SalvarInutilizacao(TNfeInutiliza &inutiliza);
  /// \p repetida, a voiding the authority refused as a repeat (563) of a
  /// request it voided in the authority's environment \p ambiente (1
  /// production, 2 homologation): the earlier attempts of that very request
  /// (its range, its year by AnoDoPedido, \p identificacao, the Id its stored
  /// request document carries, and its environment) still recorded under way
  /// (5001) become voided (102, saying why; their protocol stays unknown). A
  /// request of another range, issuer or environment is left as it is; none
  /// is confirmed when \p identificacao is empty. \returns how many.
  int ConfirmarInutilizacaoEmCurso(const TNfeInutiliza &repetida, const std::string &identificacao,
                                   int ambiente);
  /// The ranges of \p cnpj this database holds as voided (102: an answer of
  /// the authority, or an attempt a repeat's 563 confirmed) in the
  /// authority's environment \p ambiente (1 production, 2 homologation), of
  /// \p modelo, \p serie and the year of \p ano (AnoDoPedido), that share a
  /// number with \p numInicial to \p numFinal, by their first number: each
  /// with its range, year as typed, model, series and protocol.
  std::vector<std::unique_ptr<TNfeInutiliza>> FaixasInutilizadas(const std::string &cnpj,
                                                                 int ambiente, int ano, int modelo,
                                                                 int serie, int numInicial,
                                                                 int numFinal);
  /// What the row of a voiding's attempt holds.
  struct TLinhaInutilizacao {
    int Codigoretorno = 0;
    bool MesmoPedido = false; ///< it holds the request the attempt recorded
    int NumeracaoInicial = 0, NumeracaoFinal = 0, Ano = 0;
    std::string Modelo;
    int Serie = 0;
    int IdUsuario = 0;
  };
  /// Locks the row of \p inutiliza's attempt (its IdNfeInutilizacao) for the
  /// transaction the caller holds, waiting at most kEsperaTrava for another
  /// station's, and reads it; MesmoPedido compares its request with the one
  /// \p inutiliza recorded (its Gravado one). \returns none when there is no
  /// such row.
  std::optional<TLinhaInutilizacao> TravarInutilizacao(const TNfeInutiliza &inutiliza);
  /// Whether the database holds \p inutiliza's answer already: its code in
  /// its own row with its protocol, or its protocol in any row.
  bool InutilizacaoGravada(const TNfeInutiliza &inutiliza);
  /// Sets notafiscal.cancelada.
  void MarcarCancelada(const TNfe &nfe);
  /// Sets saida.nf of the invoice's sale.
  void MarcarSaidaComNota(const TNfe &nfe);
  /// The oldest reply of a send or result query that authorised the invoice
  /// (CodigoAutorizado).
  std::string XMLRetornoAutorizacao(const TNfe &nfe);
  /// The newest registered cancellation event (EventoRegistrado), or result
  /// query that found the invoice cancelled (CodigoCancelado).
  std::string XMLRetornoCancelamento(const TNfe &nfe);
  /// The newest registered correction letter (EventoRegistrado).
  std::string XMLRetornoCartaCorrecao(const TNfe &nfe);
  // The readers answer the stored UTF-8 document, or "" when no row with a
  // document matches.
};
} // namespace vekt::app
