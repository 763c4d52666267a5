// The writing half of TNfeDb and the invoice objects' wrappers around it.
#include "app/invoice_db.h"

#include "app/invoice.h"
#include "app/nfe_util.h"
#include "app/status.h"
#include "base/strings.h"
#include "db/components/query.h"
#include "platform/runtime/exception.h"
#include "platform/runtime/format.h"

#include <exception>
#include <memory>

#include <string>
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
// runs between this read and the commit.
static const char *const kSqlTravarNota =
    "SELECT nfestatus, nfechave FROM vendas.notafiscal WHERE idnotafiscal = :idnotafiscal "
    "FOR UPDATE";

// The newest send or consultation, in the order the loader lists them.
static const char *const kSqlUltimaTroca =
    "SELECT idnfecomunicacao, codigoretorno FROM vendas.nfecomunicacao\n"
    "WHERE idnotafiscal = :idnotafiscal AND tipo IN (0, 1)\n"
    "ORDER BY dataregistro DESC, idnfecomunicacao DESC\n"
    "LIMIT 1";

static const char *const kSqlInserirComunicacao =
    "INSERT INTO vendas.nfecomunicacao(idnfecomunicacao, idnotafiscal, tipo, numerorecibo, "
    "codigoretorno, mensagemretorno, xmlretorno, idusuario, numeroprotocolo, textocartacorrecao, "
    "datacartacorrecao, sequencialcartacorrecao) VALUES (:idnfecomunicacao, :idnotafiscal, :tipo, "
    ":numerorecibo, :codigoretorno, :mensagemretorno, :xmlretorno, :idusuario, :numeroprotocolo, "
    ":textocartacorrecao, :datacartacorrecao, :sequencialcartacorrecao)";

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
    "WHERE idnfecomunicacao = :idnfecomunicacao";

static const char *const kSqlInserirInutilizacao =
    "INSERT INTO vendas.nfeinutilizacao(idnfeinutilizacao, idusuario, numeracaoinicial, "
    "numeracaofinal, ano, modelo, serie, justificativa, codigoretorno, mensagemretorno, xmldados, "
    "xmlresposta, xmlretorno, protocolo) VALUES (:idnfeinutilizacao, :idusuario, "
    ":numeracaoinicial, :numeracaofinal, :ano, :modelo, :serie, :justificativa, :codigoretorno, "
    ":mensagemretorno, :xmldados, :xmlresposta, :xmlretorno, :protocolo)";

static const char *const kSqlAtualizarInutilizacao = "UPDATE vendas.nfeinutilizacao\n"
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
                                                     "WHERE idnfeinutilizacao = :idnfeinutilizacao";

static const char *const kSqlMarcarCancelada =
    "UPDATE vendas.notafiscal SET cancelada = true WHERE idnotafiscal = :idnotafiscal";

static const char *const kSqlMarcarSaidaComNota =
    "UPDATE vendas.saida SET nf = true WHERE idsaida = (SELECT idsaida FROM vendas.notafiscal "
    "WHERE idnotafiscal = :idnotafiscal)";

static const char *const kSqlRetornoAutorizacao = "SELECT xmlretorno\n"
                                                  "FROM vendas.nfecomunicacao\n"
                                                  "WHERE idnotafiscal = :idnotafiscal\n"
                                                  "      AND tipo IN (0, 1)\n"
                                                  "      AND codigoretorno IN (100, 150)\n"
                                                  "      AND LENGTH(xmlretorno) > 0\n"
                                                  "ORDER BY dataregistro\n"
                                                  "LIMIT 1";

static const char *const kSqlRetornoCancelamento =
    "SELECT xmlretorno\n"
    "FROM vendas.nfecomunicacao\n"
    "WHERE idnotafiscal = :idnotafiscal\n"
    "      AND ((tipo = 2 AND codigoretorno = 135) OR\n"
    "           (tipo = 1 AND codigoretorno = 101))\n"
    "      AND LENGTH(xmlretorno) > 0\n"
    "ORDER BY dataregistro DESC\n"
    "LIMIT 1";

static const char *const kSqlRetornoCartaCorrecao = "SELECT xmlretorno\n"
                                                    "FROM vendas.nfecomunicacao\n"
                                                    "WHERE idnotafiscal = :idnotafiscal\n"
                                                    "      AND tipo = 3\n"
                                                    "      AND codigoretorno = 135\n"
                                                    "      AND LENGTH(xmlretorno) > 0\n"
                                                    "ORDER BY dataregistro DESC\n"
                                                    "LIMIT 1";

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

// Locks the invoice row and checks that it still holds what \p nfe knows of
// it: another station's send, consultation, print or event since then would
// be overwritten (an authorisation lost, a key under way replaced).
static void ExigirNaoAlterada(db::components::TDbConnection &conexao, const TNfe &nfe) {
  TDbReadOnlyQuery nota;
  nota.SetConnection(&conexao);
  nota.SQL().SetText(kSqlTravarNota);
  nota.ParamByName("idnotafiscal").SetAsInteger(nfe.IdNotaFiscal);
  nota.Open();
  if (nota.IsEmpty())
    TObjetoDb::ErroObjetoNaoEncontrado();
  const int status = nota.FieldByName("nfestatus").AsInteger();
  bool alterada =
      status != nfe.Gravado.Status || nota.FieldByName("nfechave").AsString() != nfe.Gravado.Chave;
  TDbReadOnlyQuery troca;
  troca.SetConnection(&conexao);
  troca.SQL().SetText(kSqlUltimaTroca);
  troca.ParamByName("idnotafiscal").SetAsInteger(nfe.IdNotaFiscal);
  troca.Open();
  const int id = troca.IsEmpty() ? 0 : troca.Fields(0).AsInteger();
  const int codigo = troca.IsEmpty() ? 0 : troca.Fields(1).AsInteger();
  alterada = alterada || id != nfe.Gravado.IdUltimaTroca || codigo != nfe.Gravado.CodigoUltimaTroca;
  if (alterada)
    throw NotaAlteradaException(runtime::Format(
        "A NF-e foi alterada em outra estação. Situação atual: \"%s\".", NomeStatus(status)));
}

void TNfeDb::Salvar(TNfe &nfe, bool marcarCancelada) {
  std::vector<TNfeComunicacao *> novas;
  for (TNfeComunicacao &comunicacao : nfe.Comunicacoes)
    if (comunicacao.Estado == TEstado::Novo)
      novas.push_back(&comunicacao);
  const std::string chave = nfe.Chave();
  // One transaction: an invoice stored as authorised without the exchange
  // that holds its protocol would lose the authorisation.
  try {
    EmTransacao([&] {
      ExigirNaoAlterada(Conexao(), nfe);
      TDbQuery query;
      Preparar(query, Conexao(), kSqlSalvar);
      query.ParamByName("idnotafiscal").SetAsInteger(nfe.IdNotaFiscal);
      query.ParamByName("nfexml").SetAsBlob(DocumentoParaColuna(nfe.XML));
      query.ParamByName("nfexmlassinado").SetAsBlob(DocumentoParaColuna(nfe.XMLAssinado));
      query.ParamByName("nfestatus").SetAsInteger(nfe.Status);
      query.ParamByName("nfetipoemissao").SetAsInteger(nfe.Identificacao.TipoEmissao);
      query.ParamByName("nfechave").SetAsString(chave);
      db::dataset::TParam &contingencia = query.ParamByName("nfedatacontingencia");
      contingencia.SetAsDateTime(nfe.Identificacao.DataContingencia);
      if (nfe.Identificacao.DataContingencia.IsZero())
        contingencia.Clear(); // NULL, still a date-time
      query.ParamByName("nfejustcontingencia")
          .SetAsString(nfe.Identificacao.JustificativaContingencia);
      query.ExecSQL();
      if (marcarCancelada)
        MarcarCancelada(nfe);
      // Whichever command found the authorisation (a send, a resend's or a
      // user's consultation), its sale is invoiced with it: a sale left
      // open beside an authorised invoice could be invoiced again.
      if (nfe.Status == 3)
        MarcarSaidaComNota(nfe);
      for (TNfeComunicacao &comunicacao : nfe.Comunicacoes)
        SalvarComunicacao(comunicacao);
    });
  } catch (...) {
    // Nothing was stored: the next save inserts them again.
    for (TNfeComunicacao *comunicacao : novas)
      comunicacao->Estado = TEstado::Novo;
    throw;
  }
  nfe.MarcarGravado(chave);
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
  TDbQuery query;
  Preparar(query, Conexao(),
           GravacaoDe(*this, comunicacao, comunicacao.IdNfeComunicacao,
                      "vendas.nfecomunicacao_idnfecomunicacao_seq", kSqlInserirComunicacao,
                      kSqlAtualizarComunicacao));
  query.ParamByName("idnfecomunicacao").SetAsInteger(comunicacao.IdNfeComunicacao);
  query.ParamByName("idnotafiscal").SetAsInteger(comunicacao.Nfe().IdNotaFiscal);
  query.ParamByName("tipo").SetAsInteger(comunicacao.Tipo);
  query.ParamByName("numerorecibo").SetAsString(NaColuna(comunicacao.NumeroRecibo, 15));
  query.ParamByName("codigoretorno").SetAsInteger(comunicacao.CodigoRetorno);
  query.ParamByName("mensagemretorno").SetAsString(NaColuna(comunicacao.MensagemRetorno, 300));
  query.ParamByName("xmlretorno").SetAsBlob(DocumentoParaColuna(comunicacao.XMLRetorno));
  query.ParamByName("idusuario").SetAsInteger(comunicacao.IdUsuario);
  query.ParamByName("numeroprotocolo").SetAsString(NaColuna(comunicacao.NumeroProtocolo, 15));
  query.ParamByName("textocartacorrecao").SetAsString(comunicacao.TextoCartaCorrecao);
  query.ParamByName("datacartacorrecao").SetAsDateTime(comunicacao.DataCorrecao);
  query.ParamByName("sequencialcartacorrecao").SetAsInteger(comunicacao.SequencialCorrecao);
  query.ExecSQL();
  comunicacao.Estado = TEstado::Existente;
}

void TNfeDb::SalvarInutilizacao(TNfeInutiliza &inutiliza) {
  TDbQuery query;
  Preparar(query, Conexao(),
           GravacaoDe(*this, inutiliza, inutiliza.IdNfeInutilizacao,
                      "vendas.nfeinutilizacao_idnfeinutilizacao_seq", kSqlInserirInutilizacao,
                      kSqlAtualizarInutilizacao));
  query.ParamByName("idnfeinutilizacao").SetAsInteger(inutiliza.IdNfeInutilizacao);
  query.ParamByName("idusuario").SetAsInteger(inutiliza.IdUsuario);
  query.ParamByName("numeracaoinicial").SetAsInteger(inutiliza.NumeracaoInicial);
  query.ParamByName("numeracaofinal").SetAsInteger(inutiliza.NumeracaoFinal);
  query.ParamByName("ano").SetAsInteger(inutiliza.Ano);
  query.ParamByName("modelo").SetAsString(inutiliza.Modelo);
  query.ParamByName("serie").SetAsInteger(inutiliza.Serie);
  query.ParamByName("justificativa").SetAsString(inutiliza.Justificativa);
  query.ParamByName("codigoretorno").SetAsInteger(inutiliza.Codigoretorno);
  query.ParamByName("mensagemretorno").SetAsString(NaColuna(inutiliza.MensagemRetorno, 300));
  query.ParamByName("xmldados").SetAsBlob(DocumentoParaColuna(inutiliza.XMLDados));
  query.ParamByName("xmlresposta").SetAsBlob(DocumentoParaColuna(inutiliza.XMLResposta));
  query.ParamByName("xmlretorno").SetAsBlob(DocumentoParaColuna(inutiliza.XMLRetorno));
  query.ParamByName("protocolo").SetAsString(NaColuna(inutiliza.Protocolo, 15));
  query.ExecSQL();
  inutiliza.Estado = TEstado::Existente;
}

void TNfeDb::MarcarCancelada(const TNfe &nfe) {
  ExecutarComIdNotaFiscal(Conexao(), kSqlMarcarCancelada, nfe.IdNotaFiscal);
}

void TNfeDb::MarcarSaidaComNota(const TNfe &nfe) {
  ExecutarComIdNotaFiscal(Conexao(), kSqlMarcarSaidaComNota, nfe.IdNotaFiscal);
}

static std::string LerRetorno(db::components::TDbConnection &conexao, const char *sql,
                              int idNotaFiscal) {
  TDbReadOnlyQuery query;
  query.SetConnection(&conexao);
  query.SQL().SetText(sql);
  query.ParamByName("idnotafiscal").SetAsInteger(idNotaFiscal);
  query.Open();
  return query.IsEmpty() ? "" : base::ConverterAnsiParaUtf8(query.Fields(0).AsString());
}

std::string TNfeDb::XMLRetornoAutorizacao(const TNfe &nfe) {
  return LerRetorno(Conexao(), kSqlRetornoAutorizacao, nfe.IdNotaFiscal);
}

std::string TNfeDb::XMLRetornoCancelamento(const TNfe &nfe) {
  return LerRetorno(Conexao(), kSqlRetornoCancelamento, nfe.IdNotaFiscal);
}

std::string TNfeDb::XMLRetornoCartaCorrecao(const TNfe &nfe) {
  return LerRetorno(Conexao(), kSqlRetornoCartaCorrecao, nfe.IdNotaFiscal);
}

std::string TNfe::Chave() const {
  if (!Identificacao.Chave.empty())
    return Identificacao.Chave;
  return TNfeUtil::ChaveNFe(XML);
}

const TNfeComunicacao *TNfe::UltimaTroca() const {
  for (int i = Comunicacoes.Count() - 1; i >= 0; --i)
    if (Comunicacoes[i].Tipo == 0 || Comunicacoes[i].Tipo == 1)
      return &Comunicacoes[i];
  return nullptr;
}

void TNfe::MarcarGravado(const std::string &chave) {
  const TNfeComunicacao *troca = UltimaTroca();
  Gravado.XML = XML;
  Gravado.XMLAssinado = XMLAssinado;
  Gravado.Chave = chave;
  Gravado.Status = Status;
  Gravado.IdUltimaTroca = troca ? troca->IdNfeComunicacao : 0;
  Gravado.CodigoUltimaTroca = troca ? troca->CodigoRetorno : 0;
}

void TNfe::Salvar(bool marcarCancelada) {
  TNfeDb(ConexaoDoContexto(Contexto())).Salvar(*this, marcarCancelada);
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
    throw NotaAlteradaException(std::string("Nada foi enviado à SEFAZ.\n") + e.what());
  } catch (const std::exception &e) {
    Comunicacoes.Delete(Comunicacoes.Count() - 1);
    GravarLog(std::string("Erro ao gravar o pedido: ") + e.what());
    throw runtime::Exception(
        std::string(
            "Nada foi enviado à SEFAZ: o pedido não pôde ser gravado no banco de dados.\n") +
        e.what());
  }
  return registrado;
}

void TNfe::GravarResposta(const std::string &mensagem, bool marcarCancelada) {
  try {
    Salvar(marcarCancelada);
  } catch (const NotaAlteradaException &e) {
    // What the other station stored stands; this answer is in the log.
    GravarLog(std::string("Resposta não gravada: ") + e.what());
    throw NotaAlteradaException(mensagem + "\n\nA resposta não foi gravada.\n" + e.what());
  } catch (const std::exception &e) {
    GravarLog(std::string("Erro ao gravar a resposta: ") + e.what());
    throw runtime::Exception(mensagem +
                             "\n\nA resposta não pôde ser gravada no banco de dados: " + e.what() +
                             "\nRepita a operação ou consulte a NF-e na SEFAZ para registrá-la.");
  }
}

void TNfe::AnotarFalhaDoPedido(TNfeComunicacao &pedido, const std::string &motivo) {
  pedido.MensagemRetorno = motivo;
  try {
    Salvar();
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

void TNfeInutiliza::Salvar(const TContextoAplicacao &contexto) {
  TNfeDb(ConexaoDoContexto(contexto)).SalvarInutilizacao(*this);
}
} // namespace vekt::app
