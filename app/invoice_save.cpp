// The writing half of TNfeDb and the invoice objects' wrappers around it.
#include "app/invoice_db.h"

#include "app/invoice.h"
#include "app/nfe_util.h"
#include "app/status.h"
#include "base/strings.h"
#include "db/components/query.h"
#include "db/components/ro_dataset.h"
#include "fiscal/model/dfe_util.h"
#include "platform/runtime/exception.h"
#include "platform/runtime/format.h"

#include <algorithm>
#include <array>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace vekt::app {
using db::components::TDbQuery;
using db::components::TDbReadOnlyQuery;

static const char *const kSqlSalvar =
    "UPDATE vendas.notafiscal SET nfexml = :nfexml, nfexmlassinado = :nfexmlassinado, "
    "nfestatus = :nfestatus, nfetipoemissao = :nfetipoemissao, nfechave = :nfechave, "
    "nfedatacontingencia = :nfedatacontingencia, nfejustcontingencia = :nfejustcontingencia\n"
    "WHERE idnotafiscal = :idnotafiscal";

// The invoice row locked for the save's transaction: no other station's save
// runs between this read and the commit. The server queues the stations'
// saves in the order they came; the wait is bounded for the transaction.
static const char *const kSqlEsperaTrava = "SET LOCAL lock_timeout = %d";
static const char *const kSqlTravarNota =
    "SELECT nfestatus, nfechave FROM vendas.notafiscal WHERE idnotafiscal = :idnotafiscal "
    "FOR UPDATE";
// A row, unless another transaction holds the invoice's lock.
static const char *const kSqlNotaLivre =
    "SELECT 1 FROM vendas.notafiscal WHERE idnotafiscal = :idnotafiscal FOR UPDATE SKIP LOCKED";

// The invoice's communications in the order the database gave them, as the
// loader lists them: no clock decides.
static const char *const kSqlComunicacoesGravadas =
    "SELECT idnfecomunicacao, tipo, codigoretorno, numeroprotocolo FROM vendas.nfecomunicacao\n"
    "WHERE idnotafiscal = :idnotafiscal\n"
    "ORDER BY idnfecomunicacao";

static const char *const kSqlInserirComunicacao =
    "INSERT INTO vendas.nfecomunicacao(idnfecomunicacao, idnotafiscal, tipo, numerorecibo, "
    "codigoretorno, mensagemretorno, xmlretorno, idusuario, numeroprotocolo, textocartacorrecao, "
    "datacartacorrecao, sequencialcartacorrecao) VALUES (:idnfecomunicacao, :idnotafiscal, :tipo, "
    ":numerorecibo, :codigoretorno, :mensagemretorno, :xmlretorno, :idusuario, :numeroprotocolo, "
    ":textocartacorrecao, :datacartacorrecao, :sequencialcartacorrecao)";

// Only while the row still holds what was read of it: another station's
// answer in it is never written over.
static const char *const kSqlAtualizarComunicacao =
    "UPDATE vendas.nfecomunicacao\n"
    "SET idnotafiscal = :idnotafiscal,\n"
    "    tipo = :tipo,\n"
    "    numerorecibo = :numerorecibo,\n"
    "    codigoretorno = :codigoretorno,\n"
    "    mensagemretorno = :mensagemretorno,\n"
    "    xmlretorno = :xmlretorno,\n"
    "    idusuario = :idusuario,\n"
    "    numeroprotocolo = :numeroprotocolo,\n"
    "    textocartacorrecao = :textocartacorrecao,\n"
    "    datacartacorrecao = :datacartacorrecao,\n"
    "    sequencialcartacorrecao = "
    ":sequencialcartacorrecao\n"
    "WHERE idnfecomunicacao = :idnfecomunicacao\n"
    "      AND codigoretorno = :codigolido AND COALESCE(mensagemretorno, '') = :mensagemlida\n"
    "      AND COALESCE(numeroprotocolo, '') = :protocololido";

static const char *const kSqlInserirInutilizacao =
    "INSERT INTO vendas.nfeinutilizacao(idnfeinutilizacao, idusuario, numeracaoinicial, "
    "numeracaofinal, ano, modelo, serie, justificativa, codigoretorno, mensagemretorno, xmldados, "
    "xmlresposta, xmlretorno, protocolo) VALUES (:idnfeinutilizacao, :idusuario, "
    ":numeracaoinicial, :numeracaofinal, :ano, :modelo, :serie, :justificativa, :codigoretorno, "
    ":mensagemretorno, :xmldados, :xmlresposta, :xmlretorno, :protocolo)";

static const char *const kSqlAtualizarInutilizacao =
    "UPDATE vendas.nfeinutilizacao\n"
    "SET idusuario = :idusuario,\n"
    "    numeracaoinicial = :numeracaoinicial,\n"
    "    numeracaofinal = :numeracaofinal,\n"
    "    ano = :ano,\n"
    "    modelo = :modelo,\n"
    "    serie = :serie,\n"
    "    justificativa = :justificativa,\n"
    "    codigoretorno = :codigoretorno,\n"
    "    mensagemretorno = :mensagemretorno,\n"
    "    xmldados = :xmldados,\n"
    "    xmlresposta = :xmlresposta,\n"
    "    xmlretorno = :xmlretorno,\n"
    "    protocolo = :protocolo\n"
    "WHERE idnfeinutilizacao = :idnfeinutilizacao\n"
    "      AND codigoretorno = :codigolido\n"
    "      AND COALESCE(xmldados, '') = :xmldadoslido";

int AnoDoPedido(int ano) {
  return ano % 100;
}

// The condition that a voiding's row is of the year :anodopedido
// (ParametrosDoPedido): the row holds its year as typed, AnoDoPedido the
// digits its request carries.
static const char *const kSqlAnoDoPedido = "mod(ano, 100) = :anodopedido";
// The condition that a voiding's stored request is of the authority's
// environment :ambiente (ParametrosDoPedido): the request document holds it
// only inside, as it holds the issuer.
static const char *const kSqlAmbienteDoPedido = "position(:ambiente IN xmldados) > 0";

// The attempt is told by its request's Id, which names the issuer and the
// range, and its environment.
static const char *const kSqlConfirmarInutilizacao =
    "UPDATE vendas.nfeinutilizacao SET codigoretorno = 102, mensagemretorno = :mensagemretorno\n"
    "WHERE codigoretorno = 5001 AND idnfeinutilizacao <> :idnfeinutilizacao\n"
    "      AND numeracaoinicial = :numeracaoinicial AND numeracaofinal = :numeracaofinal\n"
    "      AND %s AND modelo = :modelo AND serie = :serie\n"
    "      AND position(:identificacao IN xmldados) > 0 AND %s";

// The ranges voided (102) that share a number with :inicial..:final.
static const char *const kSqlFaixasInutilizadas =
    "SELECT numeracaoinicial, numeracaofinal, ano, modelo, serie, protocolo\n"
    "FROM vendas.nfeinutilizacao\n"
    "WHERE codigoretorno = 102 AND %s AND modelo = :modelo AND serie = :serie\n"
    "      AND numeracaoinicial <= :final AND numeracaofinal >= :inicial\n"
    "      AND position(:emitente IN xmldados) > 0 AND %s\n"
    "ORDER BY numeracaoinicial, idnfeinutilizacao";

// The row of a voiding's attempt, locked for the transaction storing its
// answer: every station storing an answer to it waits its turn here.
static const char *const kSqlTravarInutilizacao =
    "SELECT codigoretorno, COALESCE(xmldados, '') = :xmldados, numeracaoinicial, numeracaofinal, "
    "ano, modelo, serie, idusuario\n"
    "FROM vendas.nfeinutilizacao WHERE idnfeinutilizacao = :idnfeinutilizacao FOR UPDATE";

// The answer a voiding's attempt got, in its own row or, by its protocol, in
// any: another station may have stored it from the file this one kept.
static const char *const kSqlInutilizacaoGravada =
    "SELECT count(*) FROM vendas.nfeinutilizacao\n"
    "WHERE codigoretorno = :codigoretorno\n"
    "      AND ((idnfeinutilizacao = :idnfeinutilizacao AND COALESCE(protocolo, '') = :protocolo)\n"
    "           OR (:protocolo <> '' AND protocolo = :protocolo))";

static const char *const kSqlMarcarCancelada =
    "UPDATE vendas.notafiscal SET cancelada = true WHERE idnotafiscal = :idnotafiscal";

static const char *const kSqlMarcarSaidaComNota =
    "UPDATE vendas.saida SET nf = true WHERE idsaida = (SELECT idsaida FROM vendas.notafiscal "
    "WHERE idnotafiscal = :idnotafiscal)";

// The stored replies by the authority's codes, whose sets (app/invoice.h)
// fill the lists.
static const char *const kSqlRetornoAutorizacao = "SELECT xmlretorno\n"
                                                  "FROM vendas.nfecomunicacao\n"
                                                  "WHERE idnotafiscal = :idnotafiscal\n"
                                                  "      AND tipo IN (0, 1)\n"
                                                  "      AND codigoretorno IN (%s)\n"
                                                  "      AND LENGTH(xmlretorno) > 0\n"
                                                  "ORDER BY idnfecomunicacao\n"
                                                  "LIMIT 1";

static const char *const kSqlRetornoCancelamento =
    "SELECT xmlretorno\n"
    "FROM vendas.nfecomunicacao\n"
    "WHERE idnotafiscal = :idnotafiscal\n"
    "      AND ((tipo = 2 AND codigoretorno IN (%s)) OR\n"
    "           (tipo = 1 AND codigoretorno IN (%s)))\n"
    "      AND LENGTH(xmlretorno) > 0\n"
    "ORDER BY idnfecomunicacao DESC\n"
    "LIMIT 1";

static const char *const kSqlRetornoCartaCorrecao = "SELECT xmlretorno\n"
                                                    "FROM vendas.nfecomunicacao\n"
                                                    "WHERE idnotafiscal = :idnotafiscal\n"
                                                    "      AND tipo = 3\n"
                                                    "      AND codigoretorno IN (%s)\n"
                                                    "      AND LENGTH(xmlretorno) > 0\n"
                                                    "ORDER BY idnfecomunicacao DESC\n"
                                                    "LIMIT 1";

// The codes of \p conjunto, for a statement ("100, 150"): the authority's
// have three digits.
static std::string ListaDeCodigos(bool (*conjunto)(int)) {
  std::string lista;
  for (int codigo = 100; codigo <= 999; ++codigo)
    if (conjunto(codigo))
      lista += (lista.empty() ? "" : ", ") + std::to_string(codigo);
  return lista;
}

// A document for a bytea column: its Windows-1252 bytes. Text that is not
// UTF-8 (a stored row of another program, read back) keeps its own bytes.
static std::string DocumentoParaColuna(const std::string &documento) {
  return base::ConverterUtf8ParaAnsi(documento);
}

// \p texto cut to a column of \p tamanho characters: a text the authority or
// the transport gave must never make its record fail. Windows-1252 has one
// byte a character, so any cut falls between two.
static std::string NaColuna(const std::string &texto, std::size_t tamanho) {
  return texto.substr(0, tamanho);
}

TNfeComunicacao::TLinha TNfeComunicacao::Linha() const {
  return {Tipo,
          NaColuna(NumeroRecibo, 15),
          CodigoRetorno,
          NaColuna(MensagemRetorno, 300),
          XMLRetorno,
          IdUsuario,
          NaColuna(NumeroProtocolo, 15),
          TextoCartaCorrecao,
          DataCorrecao,
          SequencialCorrecao};
}

// A query of this object's connection holding \p sql.
static void Preparar(TDbQuery &query, db::components::TDbConnection &conexao, const char *sql) {
  query.SetConnection(&conexao);
  query.SQL().SetText(sql);
}

static void ExecutarComIdNotaFiscal(db::components::TDbConnection &conexao, const char *sql,
                                    int idNotaFiscal) {
  TDbQuery query;
  Preparar(query, conexao, sql);
  query.ParamByName("idnotafiscal").SetAsInteger(idNotaFiscal);
  query.ExecSQL();
}

// Locks the invoice row for the transaction and reads it into \p nota,
// waiting at most TNfeDb::kEsperaTrava for another station's save.
static void TravarNota(db::components::TDbConnection &conexao, int idNotaFiscal,
                       TDbReadOnlyQuery &nota) {
  TDbQuery espera;
  Preparar(espera, conexao, runtime::Format(kSqlEsperaTrava, TNfeDb::kEsperaTrava).c_str());
  espera.ExecSQL();
  nota.SetConnection(&conexao);
  nota.SQL().SetText(kSqlTravarNota);
  nota.ParamByName("idnotafiscal").SetAsInteger(idNotaFiscal);
  nota.Open();
  if (nota.IsEmpty())
    TObjetoDb::ErroObjetoNaoEncontrado();
}

// Whether another transaction holds the lock of the invoice row now. False
// also when that cannot be told (the connection lost).
static bool NotaTravada(TObjetoDb &db, int idNotaFiscal) {
  bool travada = false;
  try {
    // A transaction of its own: the lock it may take goes with it.
    db.EmTransacao([&] {
      TDbReadOnlyQuery livre;
      livre.SetConnection(&db.Conexao());
      livre.SQL().SetText(kSqlNotaLivre);
      livre.ParamByName("idnotafiscal").SetAsInteger(idNotaFiscal);
      livre.Open();
      travada = livre.IsEmpty();
    });
  } catch (const std::exception &) {
    return false;
  }
  return travada;
}

// The id and code of each communication, oldest first, by its kind
// (EspecieDaComunicacao).
using Registros = std::array<std::vector<std::pair<int, int>>, 3>;

// A record of a type this program does not know is of no kind it compares.
static void Registrar(Registros &registros, int tipo, int id, int codigo) {
  if (tipo >= 0 && tipo <= 3)
    registros[EspecieDaComunicacao(static_cast<uint8_t>(tipo))].emplace_back(id, codigo);
}

// What the database holds of the invoice's records: each kind's, and the
// id of each that has a protocol, by its type and protocol.
struct RegistrosGravados {
  Registros porEspecie;
  std::multimap<std::pair<int, std::string>, int> protocolos;
};

static RegistrosGravados LerRegistrosGravados(db::components::TDbConnection &conexao,
                                              int idNotaFiscal) {
  TDbReadOnlyQuery query;
  query.SetConnection(&conexao);
  query.SQL().SetText(kSqlComunicacoesGravadas);
  query.ParamByName("idnotafiscal").SetAsInteger(idNotaFiscal);
  RegistrosGravados gravados;
  for (query.Open(); !query.Eof(); query.Next()) {
    const int tipo = query.Fields(1).AsInteger();
    const int id = query.Fields(0).AsInteger();
    Registrar(gravados.porEspecie, tipo, id, query.Fields(2).AsInteger());
    if (const std::string protocolo = query.Fields(3).AsString(); !protocolo.empty())
      gravados.protocolos.emplace(std::make_pair(tipo, protocolo), id);
  }
  return gravados;
}

// The same as \p nfe read or wrote them.
static Registros RegistrosConhecidos(const TNfe &nfe) {
  Registros registros;
  for (const TNfeComunicacao &comunicacao : nfe.Comunicacoes)
    if (comunicacao.Estado == TEstado::Existente)
      Registrar(registros, comunicacao.Tipo, comunicacao.IdNfeComunicacao,
                comunicacao.Gravado.CodigoRetorno);
  return registros;
}

static NotaAlteradaException Alterada(int status, const std::string &chave) {
  return NotaAlteradaException(
      runtime::Format("A NF-e foi alterada em outra estação. Situação atual: \"%s\".",
                      NomeStatus(status)),
      status, chave);
}

// Whether the database, holding \p status, \p chave and \p gravados, still
// holds what \p nfe knows of it: another station's send, consultation, print
// or event since then would be overwritten (an authorisation lost, a key
// under way replaced). Its sends and consultations decide whether a send is
// unsettled; a new cancellation or correction letter also depends on the
// records of its kind (a sequence, an event under way or registered).
static bool Inalterada(const TNfe &nfe, int status, const std::string &chave,
                       const Registros &gravados) {
  if (status != nfe.Gravado.Status || chave != nfe.Gravado.Chave)
    return false;
  std::array<bool, 3> comparar{true, false, false};
  for (const TNfeComunicacao &comunicacao : nfe.Comunicacoes)
    if (comunicacao.Estado == TEstado::Novo)
      comparar[EspecieDaComunicacao(comunicacao.Tipo)] = true;
  const Registros conhecidos = RegistrosConhecidos(nfe);
  for (std::size_t especie = 0; especie < comparar.size(); ++especie)
    if (comparar[especie] && gravados[especie] != conhecidos[especie])
      return false;
  return true;
}

// Runs \p gravar in one transaction of \p db; when it fails, the
// communications of \p nfe are as they were (state and what their rows
// hold), since none of their statements was kept.
static void EmTransacaoDasComunicacoes(TObjetoDb &db, TNfe &nfe,
                                       const std::function<void()> &gravar) {
  std::vector<std::tuple<TEstado, int, TNfeComunicacao::TLinha>> antes;
  for (const TNfeComunicacao &comunicacao : nfe.Comunicacoes)
    antes.emplace_back(comunicacao.Estado, comunicacao.IdNfeComunicacao, comunicacao.Gravado);
  try {
    db.EmTransacao(gravar);
  } catch (...) {
    for (std::size_t i = 0; i < antes.size(); ++i) {
      TNfeComunicacao &comunicacao = nfe.Comunicacoes[static_cast<int>(i)];
      comunicacao.Estado = std::get<0>(antes[i]);
      comunicacao.IdNfeComunicacao = std::get<1>(antes[i]);
      comunicacao.Gravado = std::move(std::get<2>(antes[i]));
    }
    throw;
  }
}

// Runs \p gravar, given the invoice row locked (TravarNota), in one
// transaction of the communications of \p nfe (EmTransacaoDasComunicacoes).
// A lock not had in time while another station holds it is told so.
static void EmTransacaoTravada(TObjetoDb &db, TNfe &nfe,
                               const std::function<void(const TDbReadOnlyQuery &)> &gravar) {
  bool travada = false;
  try {
    EmTransacaoDasComunicacoes(db, nfe, [&] {
      TDbReadOnlyQuery nota;
      TravarNota(db.Conexao(), nfe.IdNotaFiscal, nota);
      travada = true;
      gravar(nota);
    });
  } catch (const ObjetoNaoEncontradoException &) {
    throw;
  } catch (const std::exception &) {
    // The server ended the wait (its words are its locale's): the lock
    // itself says why.
    if (!travada && NotaTravada(db, nfe.IdNotaFiscal))
      throw NotaEmGravacaoException("A NF-e está sendo gravada em outra estação. Tente novamente.");
    throw;
  }
}

// Writes \p comunicacao when the command made or changed it: a Novo one is
// inserted with an id from its sequence; an Existente one is updated while
// its row still holds the code, reason and protocol read. A Deletado one is
// refused before any statement. \returns false when the row had changed,
// nothing written.
static bool GravarComunicacao(TObjetoDb &db, TNfeComunicacao &comunicacao) {
  if (comunicacao.Estado == TEstado::Deletado)
    TObjetoDb::ErroObjetoDeletado();
  const TNfeComunicacao::TLinha linha = comunicacao.Linha();
  const bool nova = comunicacao.Estado == TEstado::Novo;
  if (!nova && linha == comunicacao.Gravado)
    return true;
  TDbQuery query;
  Preparar(query, db.Conexao(), nova ? kSqlInserirComunicacao : kSqlAtualizarComunicacao);
  if (nova)
    comunicacao.IdNfeComunicacao =
        db.ProximoValorSequencia("vendas.nfecomunicacao_idnfecomunicacao_seq");
  query.ParamByName("idnfecomunicacao").SetAsInteger(comunicacao.IdNfeComunicacao);
  query.ParamByName("idnotafiscal").SetAsInteger(comunicacao.Nfe().IdNotaFiscal);
  query.ParamByName("tipo").SetAsInteger(linha.Tipo);
  query.ParamByName("numerorecibo").SetAsString(linha.NumeroRecibo);
  query.ParamByName("codigoretorno").SetAsInteger(linha.CodigoRetorno);
  query.ParamByName("mensagemretorno").SetAsString(linha.MensagemRetorno);
  query.ParamByName("xmlretorno").SetAsBlob(DocumentoParaColuna(linha.XMLRetorno));
  query.ParamByName("idusuario").SetAsInteger(linha.IdUsuario);
  query.ParamByName("numeroprotocolo").SetAsString(linha.NumeroProtocolo);
  query.ParamByName("textocartacorrecao").SetAsString(linha.TextoCartaCorrecao);
  query.ParamByName("datacartacorrecao").SetAsDateTime(linha.DataCorrecao);
  query.ParamByName("sequencialcartacorrecao").SetAsInteger(linha.SequencialCorrecao);
  if (!nova) {
    query.ParamByName("codigolido").SetAsInteger(comunicacao.Gravado.CodigoRetorno);
    query.ParamByName("mensagemlida").SetAsString(comunicacao.Gravado.MensagemRetorno);
    query.ParamByName("protocololido").SetAsString(comunicacao.Gravado.NumeroProtocolo);
  }
  query.ExecSQL();
  if (!nova && query.RowsAffected() != 1)
    return false;
  comunicacao.Estado = TEstado::Existente;
  comunicacao.Gravado = linha;
  return true;
}

// Writes the state columns of \p nfe's row, its status \p status and its
// key \p chave.
static void GravarColunas(db::components::TDbConnection &conexao, const TNfe &nfe, int status,
                          const std::string &chave) {
  TDbQuery query;
  Preparar(query, conexao, kSqlSalvar);
  query.ParamByName("idnotafiscal").SetAsInteger(nfe.IdNotaFiscal);
  query.ParamByName("nfexml").SetAsBlob(DocumentoParaColuna(nfe.XML));
  query.ParamByName("nfexmlassinado").SetAsBlob(DocumentoParaColuna(nfe.XMLAssinado));
  query.ParamByName("nfestatus").SetAsInteger(status);
  query.ParamByName("nfetipoemissao").SetAsInteger(nfe.Identificacao.TipoEmissao);
  query.ParamByName("nfechave").SetAsString(chave);
  db::dataset::TParam &contingencia = query.ParamByName("nfedatacontingencia");
  contingencia.SetAsDateTime(nfe.Identificacao.DataContingencia);
  if (nfe.Identificacao.DataContingencia.IsZero())
    contingencia.Clear(); // NULL, still a date-time
  query.ParamByName("nfejustcontingencia").SetAsString(nfe.Identificacao.JustificativaContingencia);
  query.ExecSQL();
}

std::optional<uint8_t> StatusComDesfecho(const TDesfecho &desfecho, int status,
                                         const std::string &chave) {
  using TTipo = TDesfecho::TTipo;
  if (desfecho.Tipo == TTipo::Nenhum)
    return std::nullopt;
  if (desfecho.Tipo == TTipo::Carta)
    return static_cast<uint8_t>(status);
  const uint8_t alvo = desfecho.Tipo == TTipo::Autorizada ? 3
                       : desfecho.Tipo == TTipo::Denegada ? 8
                                                          : 6;
  // Not yet settled (created, not authorised, printed in contingency): the
  // authority's answer settles it, whatever document another station stored.
  if (!StatusDecidido(status))
    return alvo;
  if (chave != desfecho.Chave)
    return std::nullopt;
  // The authority cancels only what it authorised: a late authorisation of
  // the key another station has cancelled since leaves it cancelled.
  if (status == alvo || (alvo == 3 && (status == 5 || status == 6)))
    return static_cast<uint8_t>(status);
  // Only an authorised invoice can be cancelled.
  if (alvo == 6 && status != 8)
    return alvo;
  return std::nullopt;
}

// What \p comunicacao's answer settles about the invoice.
static TDesfecho::TTipo DesfechoDe(const TNfeComunicacao &comunicacao) {
  using TTipo = TDesfecho::TTipo;
  const int codigo = comunicacao.CodigoRetorno;
  switch (comunicacao.Tipo) {
  case 0:
  case 1:
    // A send closed by a consultation's answer holds that answer's code.
    return CodigoAutorizado(codigo)  ? TTipo::Autorizada
           : CodigoDenegado(codigo)  ? TTipo::Denegada
           : CodigoCancelado(codigo) ? TTipo::Cancelada
                                     : TTipo::Nenhum;
  case 2:
    return CancelamentoAceito(codigo) ? TTipo::Cancelada : TTipo::Nenhum;
  case 3:
    return EventoRegistrado(codigo) ? TTipo::Carta : TTipo::Nenhum;
  default:
    return TTipo::Nenhum;
  }
}

// Whether the database, holding \p gravados, holds \p comunicacao's answer
// already: its row the same code, and its protocol, when it has one, in a
// record of its type.
static bool RespostaGravada(const RegistrosGravados &gravados, const TNfeComunicacao &comunicacao) {
  const TNfeComunicacao::TLinha linha = comunicacao.Linha();
  if (!linha.NumeroProtocolo.empty() &&
      gravados.protocolos.count({linha.Tipo, linha.NumeroProtocolo}) == 0)
    return false;
  for (const auto &especie : gravados.porEspecie)
    for (const auto &[id, codigo] : especie)
      if (id == comunicacao.IdNfeComunicacao)
        return codigo == linha.CodigoRetorno;
  return false;
}

// Whether a record of the database other than \p comunicacao's own row holds
// the event it registers (a cancellation's or a letter's protocol): one
// registration is one record, whichever station wrote it first.
static bool EventoGravadoEmOutro(const RegistrosGravados &gravados,
                                 const TNfeComunicacao &comunicacao) {
  if (EspecieDaComunicacao(comunicacao.Tipo) == 0)
    return false;
  const TNfeComunicacao::TLinha linha = comunicacao.Linha();
  if (linha.NumeroProtocolo.empty())
    return false;
  const auto [inicio, fim] = gravados.protocolos.equal_range({linha.Tipo, linha.NumeroProtocolo});
  for (auto registro = inicio; registro != fim; ++registro)
    if (comunicacao.Estado == TEstado::Novo || registro->second != comunicacao.IdNfeComunicacao)
      return true;
  return false;
}

// Writes \p comunicacao, made or changed by the command, beside what the
// database holds (\p gravados), counting in \p destino where its answer
// went. An event another record holds already is not written again. A
// record whose row another station changed keeps that station's answer;
// with \p copiar this one, unless the database holds it already or it is
// still under way (5001), goes in as a record of its own: nothing the
// authority answered is dropped. \returns false when the row had changed
// and \p copiar is false, nothing written.
static bool GravarAoLadoDe(TObjetoDb &db, TNfeComunicacao &comunicacao,
                           const RegistrosGravados &gravados, bool copiar,
                           TRespostasGravadas &destino) {
  const bool alterada =
      comunicacao.Estado != TEstado::Existente || comunicacao.Linha() != comunicacao.Gravado;
  if (!alterada)
    return true;
  if (EventoGravadoEmOutro(gravados, comunicacao)) {
    ++destino.EventosDaOutra;
    return true;
  }
  if (GravarComunicacao(db, comunicacao)) {
    ++destino.NoRegistro;
    return true;
  }
  if (!copiar)
    return false;
  if (RespostaGravada(gravados, comunicacao)) {
    ++(EspecieDaComunicacao(comunicacao.Tipo) == 0 ? destino.DaOutra : destino.EventosDaOutra);
  } else if (comunicacao.CodigoRetorno != 5001) {
    comunicacao.Estado = TEstado::Novo;
    GravarComunicacao(db, comunicacao);
    ++destino.Novas;
  }
  return true;
}

int TNfeDb::Salvar(TNfe &nfe, const TDesfecho *desfecho, TRespostasGravadas *destino) {
  const std::string chave = nfe.Chave();
  int encontrado = -1; // the status another station stored, when applied over
  uint8_t status = nfe.Status;
  bool linhaGravada = true;
  std::string chaveGravada;
  // One transaction: an invoice stored as authorised without the exchange
  // that holds its protocol would lose the authorisation.
  EmTransacaoTravada(*this, nfe, [&](const TDbReadOnlyQuery &nota) {
    const int statusGravado = nota.FieldByName("nfestatus").AsInteger();
    chaveGravada = nota.FieldByName("nfechave").AsString();
    const RegistrosGravados gravados = LerRegistrosGravados(Conexao(), nfe.IdNotaFiscal);
    if (!Inalterada(nfe, statusGravado, chaveGravada, gravados.porEspecie)) {
      const std::optional<uint8_t> aplicado =
          desfecho ? StatusComDesfecho(*desfecho, statusGravado, chaveGravada) : std::nullopt;
      if (!aplicado)
        throw Alterada(statusGravado, chaveGravada);
      encontrado = statusGravado;
      status = *aplicado;
      linhaGravada = desfecho->Tipo != TDesfecho::TTipo::Carta && status != statusGravado;
    }
    if (linhaGravada)
      GravarColunas(Conexao(), nfe, status, chave);
    if (status == 6)
      MarcarCancelada(nfe);
    // Whichever command found the authorisation (a send, a resend's or a
    // user's consultation, or a cancellation, which only an authorised
    // invoice can have), its sale is invoiced with it: a sale left open
    // beside an authorised invoice could be invoiced again.
    if (status == 3 || status == 6 ||
        (encontrado >= 0 && desfecho->Tipo == TDesfecho::TTipo::Autorizada))
      MarcarSaidaComNota(nfe);
    // Saving an answer, a record another station changed meanwhile keeps
    // that station's answer and this one goes in beside it.
    TRespostasGravadas gravadas;
    for (TNfeComunicacao &comunicacao : nfe.Comunicacoes)
      if (!GravarAoLadoDe(*this, comunicacao, gravados, desfecho != nullptr, gravadas))
        throw Alterada(statusGravado, chaveGravada);
    if (destino)
      *destino = gravadas;
  });
  nfe.Status = status;
  if (linhaGravada) {
    nfe.MarcarGravado(chave);
  } else {
    nfe.Gravado.Status = status;
    nfe.Gravado.Chave = chaveGravada;
  }
  return encontrado;
}

TRespostasGravadas TNfeDb::SalvarComunicacoesAlteradas(TNfe &nfe) {
  TRespostasGravadas gravadas;
  EmTransacaoTravada(*this, nfe, [&](const TDbReadOnlyQuery &) {
    gravadas = {};
    const RegistrosGravados gravados = LerRegistrosGravados(Conexao(), nfe.IdNotaFiscal);
    for (TNfeComunicacao &comunicacao : nfe.Comunicacoes)
      if (comunicacao.Estado == TEstado::Existente ||
          DesfechoDe(comunicacao) != TDesfecho::TTipo::Nenhum)
        GravarAoLadoDe(*this, comunicacao, gravados, true, gravadas);
  });
  return gravadas;
}

// The statement that saves \p objeto: for a Novo one the insert, its id taken
// from \p sequencia first; for an Existente one the update. A Deletado one is
// refused before any statement runs.
static const char *GravacaoDe(TObjetoDb &db, TObjetoNegocio &objeto, int &id, const char *sequencia,
                              const char *inserir, const char *atualizar) {
  if (objeto.Estado == TEstado::Deletado)
    TObjetoDb::ErroObjetoDeletado();
  if (objeto.Estado != TEstado::Novo)
    return atualizar;
  id = db.ProximoValorSequencia(sequencia);
  return inserir;
}

void TNfeDb::SalvarComunicacao(TNfeComunicacao &comunicacao) {
  if (!GravarComunicacao(*this, comunicacao))
    throw NotaAlteradaException("A comunicação foi alterada em outra estação.");
}

// A voiding record's id, range, model and series, as its statements name
// them.
static void ParametrosDaFaixa(TDbQuery &query, const TNfeInutiliza &inutiliza) {
  query.ParamByName("idnfeinutilizacao").SetAsInteger(inutiliza.IdNfeInutilizacao);
  query.ParamByName("numeracaoinicial").SetAsInteger(inutiliza.NumeracaoInicial);
  query.ParamByName("numeracaofinal").SetAsInteger(inutiliza.NumeracaoFinal);
  query.ParamByName("modelo").SetAsString(inutiliza.Modelo);
  query.ParamByName("serie").SetAsInteger(inutiliza.Serie);
}

// The <tpAmb> element, whole, of a voiding's request in the authority's
// environment \p ambiente, as the request's writer makes it.
static std::string ElementoDoAmbiente(int ambiente) {
  return "<tpAmb>" + std::to_string(ambiente) + "</tpAmb>";
}

// The values of kSqlAnoDoPedido and kSqlAmbienteDoPedido in \p query: the
// year typed \p ano, the environment \p ambiente.
static void ParametrosDoPedido(db::components::TDbAbstractRODataset &query, int ano, int ambiente) {
  query.ParamByName("anodopedido").SetAsInteger(AnoDoPedido(ano));
  query.ParamByName("ambiente").SetAsBlob(ElementoDoAmbiente(ambiente));
}

bool TNfeDb::SalvarInutilizacao(TNfeInutiliza &inutiliza) {
  TDbQuery query;
  const bool atualizar = inutiliza.Estado == TEstado::Existente;
  Preparar(query, Conexao(),
           GravacaoDe(*this, inutiliza, inutiliza.IdNfeInutilizacao,
                      "vendas.nfeinutilizacao_idnfeinutilizacao_seq", kSqlInserirInutilizacao,
                      kSqlAtualizarInutilizacao));
  if (atualizar) {
    query.ParamByName("codigolido").SetAsInteger(inutiliza.Gravado.Codigoretorno);
    query.ParamByName("xmldadoslido").SetAsBlob(DocumentoParaColuna(inutiliza.Gravado.XMLDados));
  }
  query.ParamByName("idusuario").SetAsInteger(inutiliza.IdUsuario);
  ParametrosDaFaixa(query, inutiliza);
  query.ParamByName("ano").SetAsInteger(inutiliza.Ano);
  query.ParamByName("justificativa").SetAsString(inutiliza.Justificativa);
  query.ParamByName("codigoretorno").SetAsInteger(inutiliza.Codigoretorno);
  query.ParamByName("mensagemretorno").SetAsString(NaColuna(inutiliza.MensagemRetorno, 300));
  query.ParamByName("xmldados").SetAsBlob(DocumentoParaColuna(inutiliza.XMLDados));
  query.ParamByName("xmlresposta").SetAsBlob(DocumentoParaColuna(inutiliza.XMLResposta));
  query.ParamByName("xmlretorno").SetAsBlob(DocumentoParaColuna(inutiliza.XMLRetorno));
  query.ParamByName("protocolo").SetAsString(NaColuna(inutiliza.Protocolo, 15));
  query.ExecSQL();
  if (atualizar && query.RowsAffected() == 0)
    return false;
  inutiliza.Estado = TEstado::Existente;
  inutiliza.Gravado.Codigoretorno = inutiliza.Codigoretorno;
  inutiliza.Gravado.XMLDados = inutiliza.XMLDados;
  return true;
}

int TNfeDb::ConfirmarInutilizacaoEmCurso(const TNfeInutiliza &repetida,
                                         const std::string &identificacao, int ambiente) {
  if (identificacao.empty())
    return 0; // an empty text is inside every document
  TDbQuery query;
  Preparar(
      query, Conexao(),
      runtime::Format(kSqlConfirmarInutilizacao, kSqlAnoDoPedido, kSqlAmbienteDoPedido).c_str());
  query.ParamByName("mensagemretorno")
      .SetAsString(NaColuna(runtime::Format("Inutilização de número homologado: a SEFAZ respondeu "
                                            "a um novo pedido da mesma faixa: %d - %s",
                                            repetida.Codigoretorno, repetida.MensagemRetorno),
                            300));
  ParametrosDaFaixa(query, repetida);
  ParametrosDoPedido(query, repetida.Ano, ambiente);
  query.ParamByName("identificacao").SetAsBlob(identificacao);
  query.ExecSQL();
  return query.RowsAffected();
}

std::vector<std::unique_ptr<TNfeInutiliza>>
TNfeDb::FaixasInutilizadas(const std::string &cnpj, int ambiente, int ano, int modelo, int serie,
                           int numInicial, int numFinal) {
  TDbReadOnlyQuery faixas;
  faixas.SetConnection(&Conexao());
  faixas.SQL().SetText(
      runtime::Format(kSqlFaixasInutilizadas, kSqlAnoDoPedido, kSqlAmbienteDoPedido));
  ParametrosDoPedido(faixas, ano, ambiente);
  faixas.ParamByName("modelo").SetAsString(std::to_string(modelo));
  faixas.ParamByName("serie").SetAsInteger(serie);
  faixas.ParamByName("inicial").SetAsInteger(numInicial);
  faixas.ParamByName("final").SetAsInteger(numFinal);
  // The request's <CNPJ> (or <CPF>) element, whole.
  faixas.ParamByName("emitente").SetAsBlob(">" + fiscal::model::LimparCNPJCPF(cnpj) + "</");
  faixas.Open();
  std::vector<std::unique_ptr<TNfeInutiliza>> inutilizadas;
  for (; !faixas.Eof(); faixas.Next()) {
    auto faixa = std::make_unique<TNfeInutiliza>();
    faixa->Estado = TEstado::Existente;
    faixa->NumeracaoInicial = faixas.Fields(0).AsInteger();
    faixa->NumeracaoFinal = faixas.Fields(1).AsInteger();
    faixa->Ano = faixas.Fields(2).AsInteger();
    faixa->Modelo = faixas.Fields(3).AsString();
    faixa->Serie = faixas.Fields(4).AsInteger();
    faixa->Codigoretorno = 102;
    faixa->Protocolo = faixas.Fields(5).AsString();
    inutilizadas.push_back(std::move(faixa));
  }
  return inutilizadas;
}

std::optional<TNfeDb::TLinhaInutilizacao>
TNfeDb::TravarInutilizacao(const TNfeInutiliza &inutiliza) {
  TDbQuery espera;
  Preparar(espera, Conexao(), runtime::Format(kSqlEsperaTrava, kEsperaTrava).c_str());
  espera.ExecSQL();
  TDbReadOnlyQuery linha;
  linha.SetConnection(&Conexao());
  linha.SQL().SetText(kSqlTravarInutilizacao);
  linha.ParamByName("idnfeinutilizacao").SetAsInteger(inutiliza.IdNfeInutilizacao);
  linha.ParamByName("xmldados").SetAsBlob(DocumentoParaColuna(inutiliza.Gravado.XMLDados));
  linha.Open();
  if (linha.IsEmpty())
    return std::nullopt;
  return TLinhaInutilizacao{linha.Fields(0).AsInteger(), linha.Fields(1).AsBoolean(),
                            linha.Fields(2).AsInteger(), linha.Fields(3).AsInteger(),
                            linha.Fields(4).AsInteger(), linha.Fields(5).AsString(),
                            linha.Fields(6).AsInteger(), linha.Fields(7).AsInteger()};
}

bool TNfeDb::InutilizacaoGravada(const TNfeInutiliza &inutiliza) {
  TDbReadOnlyQuery query;
  query.SetConnection(&Conexao());
  query.SQL().SetText(kSqlInutilizacaoGravada);
  query.ParamByName("codigoretorno").SetAsInteger(inutiliza.Codigoretorno);
  query.ParamByName("idnfeinutilizacao").SetAsInteger(inutiliza.IdNfeInutilizacao);
  query.ParamByName("protocolo").SetAsString(NaColuna(inutiliza.Protocolo, 15));
  query.Open();
  return query.Fields(0).AsInteger() > 0;
}

void TNfeDb::MarcarCancelada(const TNfe &nfe) {
  ExecutarComIdNotaFiscal(Conexao(), kSqlMarcarCancelada, nfe.IdNotaFiscal);
}

void TNfeDb::MarcarSaidaComNota(const TNfe &nfe) {
  ExecutarComIdNotaFiscal(Conexao(), kSqlMarcarSaidaComNota, nfe.IdNotaFiscal);
}

static std::string LerRetorno(db::components::TDbConnection &conexao, const std::string &sql,
                              int idNotaFiscal) {
  TDbReadOnlyQuery query;
  query.SetConnection(&conexao);
  query.SQL().SetText(sql);
  query.ParamByName("idnotafiscal").SetAsInteger(idNotaFiscal);
  query.Open();
  return query.IsEmpty() ? "" : base::ConverterAnsiParaUtf8(query.Fields(0).AsString());
}

std::string TNfeDb::XMLRetornoAutorizacao(const TNfe &nfe) {
  return LerRetorno(Conexao(),
                    runtime::Format(kSqlRetornoAutorizacao, ListaDeCodigos(CodigoAutorizado)),
                    nfe.IdNotaFiscal);
}

std::string TNfeDb::XMLRetornoCancelamento(const TNfe &nfe) {
  return LerRetorno(Conexao(),
                    runtime::Format(kSqlRetornoCancelamento, ListaDeCodigos(EventoRegistrado),
                                    ListaDeCodigos(CodigoCancelado)),
                    nfe.IdNotaFiscal);
}

std::string TNfeDb::XMLRetornoCartaCorrecao(const TNfe &nfe) {
  return LerRetorno(Conexao(),
                    runtime::Format(kSqlRetornoCartaCorrecao, ListaDeCodigos(EventoRegistrado)),
                    nfe.IdNotaFiscal);
}

std::string TNfe::Chave() const {
  if (!Identificacao.Chave.empty())
    return Identificacao.Chave;
  return TNfeUtil::ChaveNFe(XML);
}

void TNfe::MarcarGravado(const std::string &chave) {
  Gravado.XML = XML;
  Gravado.XMLAssinado = XMLAssinado;
  Gravado.Chave = chave;
  Gravado.Status = Status;
}

void TNfe::Salvar() {
  TNfeDb(ConexaoDoContexto(Contexto())).Salvar(*this);
}

TNfeComunicacao &TNfe::RegistrarPedido(std::unique_ptr<TNfeComunicacao> pedido) {
  // 5001 is what a send without a readable answer has always stored: until
  // the answer replaces it, the next attempt asks the authority first.
  pedido->CodigoRetorno = 5001;
  pedido->MensagemRetorno = "Pedido enviado à SEFAZ, ainda sem resposta.";
  TNfeComunicacao &registrado = *pedido;
  Comunicacoes.Add(std::move(pedido));
  try {
    Salvar();
  } catch (const NotaAlteradaException &e) {
    Comunicacoes.Delete(Comunicacoes.Count() - 1);
    GravarLog(std::string("Pedido não enviado: ") + e.what());
    throw NotaAlteradaException(std::string("Nada foi enviado à SEFAZ.\n") + e.what(), e.Status,
                                e.Chave);
  } catch (const std::exception &e) {
    Comunicacoes.Delete(Comunicacoes.Count() - 1);
    GravarLog(std::string("Erro ao gravar o pedido: ") + e.what());
    // The database's error stays inside: a lost connection is told as such.
    std::throw_with_nested(runtime::Exception(
        std::string(
            "Nada foi enviado à SEFAZ: o pedido não pôde ser gravado no banco de dados.\n") +
        e.what()));
  }
  return registrado;
}

// After the invoice's save was refused (\p recusa): what the authority
// answered still goes into the history (TNfeDb::SalvarComunicacoesAlteradas);
// not while another station is inside its save, which would keep this one
// waiting again. \returns where it went.
static TRespostasGravadas GravarSoAsComunicacoes(TNfe &nfe, const NotaAlteradaException &recusa) {
  if (dynamic_cast<const NotaEmGravacaoException *>(&recusa))
    return {};
  try {
    return TNfeDb(ConexaoDoContexto(nfe.Contexto())).SalvarComunicacoesAlteradas(nfe);
  } catch (const std::exception &e) {
    nfe.GravarLog(std::string("Erro ao gravar as comunicações: ") + e.what());
    return {};
  }
}

// What the person reads of where the answers went beside another station's
// change, \p naNota when the invoice took them too: an answer held already
// is told when it is all the history took, or an event's registration.
static std::string DestinoDasRespostas(const TRespostasGravadas &gravadas, bool naNota) {
  std::string texto;
  if (!naNota)
    texto = gravadas.NoRegistro + gravadas.Novas > 0
                ? "\n\nA resposta foi gravada só no histórico de comunicações, não na NF-e."
            : gravadas.DaOutra + gravadas.EventosDaOutra > 0
                ? "\n\nA resposta já estava gravada no histórico de "
                  "comunicações por outra estação; a NF-e não foi alterada."
                : "\n\nA resposta não foi gravada.";
  if (gravadas.Novas > 0)
    texto += "\n\nOutra estação alterou um registro desta NF-e que esta resposta completava: a "
             "resposta foi gravada no histórico como um registro novo.";
  else if (naNota && gravadas.EventosDaOutra > 0)
    texto += "\n\nOutra estação já tinha gravado no histórico desta NF-e o evento que a SEFAZ "
             "registrou: ele não foi gravado de novo.";
  return texto;
}

TDesfecho TNfe::Desfecho() const {
  TDesfecho desfecho{TDesfecho::TTipo::Nenhum, Chave()};
  for (const TNfeComunicacao &comunicacao : Comunicacoes) {
    if (comunicacao.Estado == TEstado::Existente && comunicacao.Linha() == comunicacao.Gravado)
      continue; // as stored: not this command's
    const TDesfecho::TTipo tipo = DesfechoDe(comunicacao);
    if (tipo != TDesfecho::TTipo::Carta ? tipo != TDesfecho::TTipo::Nenhum
                                        : desfecho.Tipo == TDesfecho::TTipo::Nenhum)
      desfecho.Tipo = tipo;
  }
  return desfecho;
}

// What another station stored (\p status, \p chave), over which \p desfecho
// was applied, giving \p aplicado, tells the person beyond the answer: the
// very outcome it brought, when this command changed the status (\p mudou); an
// authorisation that finds the key cancelled since; a letter that finds
// another key settled or its own denied. "" for nothing to tell.
static std::string DiferencaDaOutraEstacao(const TDesfecho &desfecho, int status,
                                           const std::string &chave, int aplicado, bool mudou) {
  using TTipo = TDesfecho::TTipo;
  if (desfecho.Tipo == TTipo::Carta) {
    if (!(StatusDecidido(status) && chave != desfecho.Chave) &&
        !(status == 8 && chave == desfecho.Chave))
      return "";
    return runtime::Format("\n\nAtenção: outra estação gravou esta NF-e como \"%s\", com a "
                           "chave %s, o que contradiz a Carta de Correção registrada pela SEFAZ "
                           "para a chave %s: ela foi gravada só no histórico.",
                           NomeStatus(status), chave, desfecho.Chave);
  }
  if (desfecho.Tipo == TTipo::Autorizada && status == 6)
    return runtime::Format("\n\nOutra estação já gravou o cancelamento desta NF-e: a autorização "
                           "foi gravada no histórico e a NF-e continua \"%s\".",
                           NomeStatus(status));
  // The same key authorised, denied or cancelled: nothing is wrong.
  if (!mudou || aplicado != status)
    return "";
  return runtime::Format("\n\nOutra estação já gravou esta situação da NF-e: \"%s\".",
                         NomeStatus(status));
}

void TNfe::GravarResposta(std::string &mensagem) {
  const TDesfecho desfecho = Desfecho();
  const bool mudou = Status != Gravado.Status;
  try {
    TRespostasGravadas gravadas;
    const int outra = TNfeDb(ConexaoDoContexto(Contexto())).Salvar(*this, &desfecho, &gravadas);
    if (outra >= 0)
      mensagem += DiferencaDaOutraEstacao(desfecho, outra, Gravado.Chave, Status, mudou);
    mensagem += DestinoDasRespostas(gravadas, true);
  } catch (const NotaAlteradaException &e) {
    // What the other station stored stands.
    const TRespostasGravadas gravadas = GravarSoAsComunicacoes(*this, e);
    GravarLog(std::string("Resposta não gravada: ") + e.what());
    throw NotaAlteradaException(mensagem + DestinoDasRespostas(gravadas, false) + "\n" + e.what(),
                                e.Status, e.Chave);
  } catch (const std::exception &e) {
    GravarLog(std::string("Erro ao gravar a resposta: ") + e.what());
    // A request recorded before it left stays as it was: under way.
    const bool pedidoGravado =
        std::any_of(Comunicacoes.begin(), Comunicacoes.end(), [](const TNfeComunicacao &c) {
          return c.Estado == TEstado::Existente && c.Gravado.CodigoRetorno == 5001 &&
                 c.Linha() != c.Gravado;
        });
    std::throw_with_nested(RespostaNaoGravadaException(
        mensagem,
        pedidoGravado ? "nada da resposta foi gravado; o pedido ficou gravado como enviado à "
                        "SEFAZ, sem resposta."
                      : "nada da resposta foi gravado.",
        "Repita a operação para gravar a resposta da SEFAZ.", e.what()));
  }
}

void TNfe::AnotarFalhaDoPedido(TNfeComunicacao &pedido, const std::string &motivo) {
  pedido.MensagemRetorno = motivo;
  try {
    Salvar();
  } catch (const NotaAlteradaException &e) {
    GravarSoAsComunicacoes(*this, e);
  } catch (const std::exception &e) {
    // The request stays recorded under way; the caller's failure is the one to tell.
    GravarLog(std::string("Erro ao gravar a falha do pedido: ") + e.what());
  }
}

std::string TNfe::XMLRetornoAutorizacao() {
  return TNfeDb(ConexaoDoContexto(Contexto())).XMLRetornoAutorizacao(*this);
}

std::string TNfe::XMLRetornoCancelamento() {
  return TNfeDb(ConexaoDoContexto(Contexto())).XMLRetornoCancelamento(*this);
}

std::string TNfe::XMLRetornoCartaCorrecao() {
  return TNfeDb(ConexaoDoContexto(Contexto())).XMLRetornoCartaCorrecao(*this);
}

void TNfeComunicacao::Salvar() {
  TNfeDb(ConexaoDoContexto(Nfe().Contexto())).SalvarComunicacao(*this);
}

bool TNfeInutiliza::Salvar(const TContextoAplicacao &contexto) {
  return TNfeDb(ConexaoDoContexto(contexto)).SalvarInutilizacao(*this);
}
} // namespace vekt::app
