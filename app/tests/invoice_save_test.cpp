#include <gtest/gtest.h>

#include "app/invoice_db.h"

#include "app/invoice.h"
#include "app/status.h"
#include "app/tests/sales_database.h"
#include "base/files.h"
#include "db/components/query.h"
#include "platform/runtime/datetime.h"
#include "platform/runtime/text.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vekt::app {
namespace {
using runtime::IntToStr;
using test::PsqlRow;
using test::PsqlRows;
using vekt::testing::MessageOf;

// Lower-case hexadecimal of bytes, as psql's encode(..., 'hex').
std::string Hex(const std::string &bytes) {
  std::string hex;
  for (unsigned char c : bytes)
    hex += runtime::LowerCase(runtime::IntToHex(c, 2));
  return hex;
}

// A document with characters the Windows-1252 code page holds ("ç", "€") and
// the quotes a literal must escape, in UTF-8.
const std::string kDocumento = "<NFe xmlns=\"http://www.portalfiscal.inf.br/nfe\">"
                               "<infNFe versao=\"4.00\" Id=\"NFe"
                               "15250311222333000181550010000010121000000001\">"
                               "<xNome>A\xC3\xA7o D'\\Lima \xE2\x82\xAC 10</xNome>"
                               "</infNFe></NFe>";

std::unique_ptr<TNfeComunicacao> NovaComunicacao(TNfe &nfe, int codigo, std::string mensagem,
                                                 uint8_t tipo = 0) {
  auto comunicacao = std::make_unique<TNfeComunicacao>(nfe);
  comunicacao->Tipo = tipo;
  comunicacao->CodigoRetorno = codigo;
  comunicacao->MensagemRetorno = std::move(mensagem);
  comunicacao->IdUsuario = 7;
  return comunicacao;
}

// A correction letter of \p nfe, as its command makes it before it is sent.
std::unique_ptr<TNfeComunicacao> Carta(TNfe &nfe, int sequencia, std::string texto) {
  auto carta = NovaComunicacao(nfe, 0, "", 3);
  carta->SequencialCorrecao = sequencia;
  carta->TextoCartaCorrecao = std::move(texto);
  carta->DataCorrecao = runtime::EncodeDateTime(2025, 3, 14, 10, 0, 0, 0);
  return carta;
}

// \p comunicacao answered as a registered event of protocol \p nProt.
void Registrar(TNfeComunicacao &comunicacao, const std::string &nProt) {
  comunicacao.CodigoRetorno = 135;
  comunicacao.MensagemRetorno = "Evento registrado e vinculado a NF-e";
  comunicacao.NumeroProtocolo = nProt;
  comunicacao.XMLRetorno = "<procEventoNFe><nProt>" + nProt + "</nProt></procEventoNFe>";
}

// Runs \p sql on \p conexao, as the program's own statements go.
void ExecutarNaConexao(db::components::TDbConnection &conexao, const std::string &sql) {
  db::components::TDbQuery query;
  query.SetConnection(&conexao);
  query.SQL().SetText(sql);
  query.ExecSQL();
}

class SalvarTest : public test::VendasCopiaTest {
protected:
  // The day's log, where a save refused writes why.
  void SetUp() override {
    VendasCopiaTest::SetUp();
    std::filesystem::create_directories(logs_);
  }
  void TearDown() override {
    std::filesystem::remove_all(logs_);
    VendasCopiaTest::TearDown();
  }

  std::string Valor(const std::string &sql) { return PsqlRow(sql, copia_)[0]; }
  std::string Comunicacoes(int id) {
    return Valor("SELECT count(*) FROM vendas.nfecomunicacao WHERE idnotafiscal = " + IntToStr(id));
  }
  const std::string logs_ = base::PastaDoAplicativo() + "Logs";
};

TEST_F(SalvarTest, StateColumnsAndANewCommunicationInsertedOnceThenUpdated) {
  std::unique_ptr<TNfe> nfe = Carregar(11);
  ASSERT_EQ(nfe->Identificacao.Chave, ""); // never sent: the key comes from XML
  nfe->XML = kDocumento;
  nfe->XMLAssinado = kDocumento + "<!-- assinado -->";
  nfe->Status = 3;
  nfe->Identificacao.TipoEmissao = 9;
  nfe->Identificacao.JustificativaContingencia = "Sem conexão";
  const std::string antes = Comunicacoes(11);
  nfe->Comunicacoes.Add(NovaComunicacao(*nfe, 100, "Autorizado o uso da NF-e"));
  nfe->Comunicacoes[0].XMLRetorno = kDocumento;
  nfe->Salvar();

  const std::string where = " FROM vendas.notafiscal WHERE idnotafiscal = 11";
  EXPECT_EQ(PsqlRow("SELECT encode(nfexml, 'hex'), encode(nfexmlassinado, 'hex'), nfestatus, "
                    "nfetipoemissao, nfechave, nfedatacontingencia IS NULL, nfejustcontingencia" +
                        where,
                    copia_),
            (std::vector<std::string>{Hex(runtime::Utf8ToCp1252(kDocumento)),
                                      Hex(runtime::Utf8ToCp1252(nfe->XMLAssinado)), "3", "9",
                                      "15250311222333000181550010000010121000000001", "t",
                                      "Sem conexão"}));
  const TNfeComunicacao &nova = nfe->Comunicacoes[0];
  EXPECT_EQ(nova.Estado, TEstado::Existente);
  EXPECT_EQ(IntToStr(nova.IdNfeComunicacao),
            Valor("SELECT last_value FROM vendas.nfecomunicacao_idnfecomunicacao_seq"));
  const std::string linha =
      " FROM vendas.nfecomunicacao WHERE idnfecomunicacao = " + IntToStr(nova.IdNfeComunicacao);
  // Not a correction letter: the zero moment and sequence 0; no protocol: ''.
  EXPECT_EQ(PsqlRow("SELECT idnotafiscal, tipo, codigoretorno, mensagemretorno, idusuario, "
                    "numeroprotocolo IS NOT NULL AND numeroprotocolo = '', datacartacorrecao, "
                    "sequencialcartacorrecao, dataregistro IS NOT NULL, encode(xmlretorno, 'hex')" +
                        linha,
                    copia_),
            (std::vector<std::string>{"11", "0", "100", "Autorizado o uso da NF-e", "7", "t",
                                      "1899-12-30 00:00:00", "0", "t",
                                      Hex(runtime::Utf8ToCp1252(kDocumento))}));

  // Saved again: the same row is updated, none is added.
  nfe->Comunicacoes[0].MensagemRetorno = "Autorizado";
  nfe->Identificacao.DataContingencia = runtime::EncodeDateTime(2025, 3, 14, 10, 5, 30, 0);
  nfe->Salvar();
  EXPECT_EQ(Comunicacoes(11), IntToStr(std::stoi(antes) + 1));
  EXPECT_EQ(Valor("SELECT mensagemretorno" + linha), "Autorizado");
  EXPECT_EQ(Valor("SELECT nfedatacontingencia" + where), "2025-03-14 10:05:30");

  // Read back, the documents are the UTF-8 ones saved.
  std::unique_ptr<TNfe> lida = Carregar(11);
  EXPECT_EQ(lida->XML, kDocumento);
  EXPECT_EQ(lida->Comunicacoes[lida->Comunicacoes.Count() - 1].XMLRetorno, kDocumento);
  EXPECT_EQ(lida->Identificacao.Chave, "15250311222333000181550010000010121000000001");
}

// Bytes another program wrote, even those Windows-1252 leaves unassigned,
// come back as they were from a record a save writes again (its reason
// changed here) and from the invoice row.
TEST_F(SalvarTest, StoredBytesSurviveASave) {
  Executar("UPDATE vendas.nfecomunicacao SET xmlretorno = '\\x3c613e819d8fe93c2f613e' "
           "WHERE idnotafiscal = 3 AND tipo = 0;"
           "UPDATE vendas.notafiscal SET nfexmlassinado = '\\x3c613ee9' WHERE idnotafiscal = 3");
  std::unique_ptr<TNfe> nfe = Carregar(3);
  ASSERT_EQ(nfe->Comunicacoes.Count(), 2);
  ASSERT_EQ(nfe->Comunicacoes[0].Tipo, 0);
  nfe->Comunicacoes[0].MensagemRetorno = "Lote recebido";
  nfe->Salvar();
  EXPECT_EQ(Valor("SELECT mensagemretorno FROM vendas.nfecomunicacao WHERE idnfecomunicacao = " +
                  IntToStr(nfe->Comunicacoes[0].IdNfeComunicacao)),
            "Lote recebido");
  EXPECT_EQ(PsqlRows("SELECT encode(xmlretorno, 'hex') FROM vendas.nfecomunicacao "
                     "WHERE idnotafiscal = 3 ORDER BY idnfecomunicacao",
                     copia_),
            (std::vector<std::vector<std::string>>{{"3c613e819d8fe93c2f613e"}, {""}}));
  EXPECT_EQ(Valor("SELECT encode(nfexmlassinado, 'hex') FROM vendas.notafiscal "
                  "WHERE idnotafiscal = 3"),
            "3c613ee9");
  // A document that is not UTF-8 at all is stored as its bytes, not emptied.
  nfe->XML = "<a>\xE9</a>";
  nfe->Salvar();
  EXPECT_EQ(Valor("SELECT encode(nfexml, 'hex') FROM vendas.notafiscal WHERE idnotafiscal = 3"),
            "3c613ee93c2f613e");
}

// A save is all or nothing: a failing statement, a refused record or a
// connection lost between statements leaves the stored invoice as it was.
TEST_F(SalvarTest, ASaveIsAllOrNothing) {
  const std::string where = " FROM vendas.notafiscal WHERE idnotafiscal = 20";
  const std::vector<std::string> guardada =
      PsqlRow("SELECT nfestatus, nfechave, encode(nfexmlassinado, 'hex')" + where, copia_);
  const std::string antes = Comunicacoes(20);
  const struct {
    const char *nome;
    std::function<void(TNfe &)> preparar;
    const char *erro;
  } casos[] = {
      {"a communication the database refuses",
       [](TNfe &nfe) {
         Executar("ALTER TABLE vendas.nfecomunicacao ADD CONSTRAINT recusar999 "
                  "CHECK (codigoretorno <> 999)");
         nfe.Comunicacoes.Add(NovaComunicacao(nfe, 204, "Primeira"));
         nfe.Comunicacoes.Add(NovaComunicacao(nfe, 999, "Recusada"));
         nfe.Comunicacoes.Add(NovaComunicacao(nfe, 100, "Terceira"));
       },
       "recusar999"},
      {"a deleted communication",
       [](TNfe &nfe) {
         nfe.Comunicacoes.Add(NovaComunicacao(nfe, 100, "Autorizado"));
         nfe.Comunicacoes[0].Estado = TEstado::Deletado;
       },
       "Objetos deletados não podem ser salvos."},
      // The server goes away once the invoice row is written, as the insert
      // of the exchange that holds the protocol reaches it.
      {"the connection lost between the statements",
       [](TNfe &nfe) {
         Derrubar("BEFORE INSERT ON vendas.nfecomunicacao FOR EACH ROW");
         nfe.Comunicacoes.Add(NovaComunicacao(nfe, 100, "Autorizado o uso da NF-e"));
         nfe.Comunicacoes[nfe.Comunicacoes.Count() - 1].NumeroProtocolo = "115250000000001";
       },
       "terminating connection"},
  };
  for (const auto &caso : casos) {
    SCOPED_TRACE(caso.nome);
    Conectar(copia_);
    std::unique_ptr<TNfe> nfe = Carregar(20);
    const int carregadas = nfe->Comunicacoes.Count();
    caso.preparar(*nfe);
    nfe->XML = kDocumento;
    nfe->XMLAssinado = kDocumento + "<!-- assinado -->";
    nfe->Status = 3;
    const std::string erro = MessageOf<std::exception>([&] { nfe->Salvar(); });
    EXPECT_NE(erro.find(caso.erro), std::string::npos) << erro;
    EXPECT_EQ(PsqlRow("SELECT nfestatus, nfechave, encode(nfexmlassinado, 'hex')" + where, copia_),
              guardada);
    EXPECT_EQ(Comunicacoes(20), antes);
    for (int i = carregadas; i < nfe->Comunicacoes.Count(); ++i) {
      if (nfe->Comunicacoes[i].Estado != TEstado::Deletado) {
        EXPECT_EQ(nfe->Comunicacoes[i].Estado, TEstado::Novo) << i;
      }
    }
  }
  EXPECT_EQ(conexao_.DataSetCount(), 0);

  // With the server back, the same save stores everything at once.
  DerrubarNao("vendas.nfecomunicacao");
  Executar("ALTER TABLE vendas.nfecomunicacao DROP CONSTRAINT recusar999");
  Conectar(copia_);
  std::unique_ptr<TNfe> nfe = Carregar(20);
  nfe->Comunicacoes.Add(NovaComunicacao(*nfe, 100, "Autorizado o uso da NF-e"));
  nfe->XML = kDocumento;
  nfe->Status = 3;
  nfe->Salvar();
  EXPECT_EQ(Valor("SELECT nfestatus" + where), "3");
  EXPECT_EQ(Comunicacoes(20), IntToStr(std::stoi(antes) + 1));
}

// Another station saved the invoice after this one loaded it: this save
// stores nothing over it, whether the other changed the status, the key, or
// the newest send (one recorded under way, or the answer to one: whether a
// send is unsettled is read in the save's own transaction). Loaded again,
// the same save goes through.
TEST_F(SalvarTest, NothingIsStoredOverAnotherStationsSave) {
  test::OutraEstacao outra(copia_);
  const int id = 22;
  const std::string where = " FROM vendas.notafiscal WHERE idnotafiscal = 22";
  // The invoice row, and its sale's mark: an authorisation's save sets it.
  const std::string linha = "SELECT nf.nfestatus, nf.nfechave, encode(nf.nfexml, 'hex'), s.nf "
                            "FROM vendas.notafiscal nf LEFT JOIN vendas.saida s USING (idsaida) "
                            "WHERE nf.idnotafiscal = 22";
  const auto enviar = [](TNfe &nfe, int codigo) {
    nfe.Comunicacoes.Add(NovaComunicacao(nfe, codigo, "Envio"));
  };
  const struct {
    const char *nome;
    std::function<void(TNfe &)> antes, depois; // the other station's, around this one's load
  } casos[] = {
      {"the status", nullptr, [](TNfe &nfe) { nfe.Status = nfe.Status == 5 ? 4 : 5; }},
      {"the key", nullptr,
       [](TNfe &nfe) { nfe.Identificacao.Chave = "15250311222333000181550010000010121000000001"; }},
      {"a send under way", nullptr, [&](TNfe &nfe) { enviar(nfe, 5001); }},
      {"the answer to the send under way", [&](TNfe &nfe) { enviar(nfe, 5001); },
       [](TNfe &nfe) { nfe.Comunicacoes[nfe.Comunicacoes.Count() - 1].CodigoRetorno = 539; }},
  };
  for (const auto &caso : casos) {
    SCOPED_TRACE(caso.nome);
    if (caso.antes) {
      std::unique_ptr<TNfe> antes = outra.Carregar(id);
      caso.antes(*antes);
      antes->Salvar();
    }
    std::unique_ptr<TNfe> nfe = Carregar(id);
    std::unique_ptr<TNfe> outraNfe = outra.Carregar(id);
    caso.depois(*outraNfe);
    outraNfe->Salvar();
    const std::vector<std::string> gravada = PsqlRow(linha, copia_);
    const std::string comunicacoes = Comunicacoes(id);

    nfe->XML = kDocumento;
    nfe->Status = 3;
    enviar(*nfe, 100);
    EXPECT_EQ(MessageOf<NotaAlteradaException>([&] { nfe->Salvar(); }),
              "A NF-e foi alterada em outra estação. Situação atual: \"" +
                  NomeStatus(outraNfe->Status) + "\".");
    EXPECT_EQ(PsqlRow(linha, copia_), gravada);
    EXPECT_EQ(Comunicacoes(id), comunicacoes);
    EXPECT_EQ(nfe->Comunicacoes[nfe->Comunicacoes.Count() - 1].Estado, TEstado::Novo);
  }
  std::unique_ptr<TNfe> nfe = Carregar(id);
  nfe->Status = 4;
  nfe->Salvar();
  nfe->Status = 1; // and again: the first save is what it knows now
  nfe->Salvar();
  EXPECT_EQ(Valor("SELECT nfestatus" + where), "1");
}

// This station loaded the invoice while the other's correction letter was
// under way; the other then stored its registration. Whatever this station
// does next writes only what its command changed: the other's letter stays
// registered, printable, and its sequence taken. A command that depends on
// the letters (another letter) or changes that very record is refused.
TEST_F(SalvarTest, AStaleSaveLeavesAnotherStationsRecordsAsItStoredThem) {
  test::OutraEstacao outra(copia_);
  const struct {
    const char *nome;
    int id;
    std::function<void(TNfe &)> comando; // this station's
    bool gravado;
  } casos[] = {
      {"a print", 31,
       [](TNfe &nfe) {
         nfe.Status = 5;
         nfe.Salvar();
       },
       true},
      {"a consultation", 32,
       [](TNfe &nfe) {
         nfe.Comunicacoes.Add(NovaComunicacao(nfe, 100, "Autorizado o uso da NF-e", 1));
         nfe.Salvar();
       },
       true},
      {"a cancellation under way", 33,
       [](TNfe &nfe) { nfe.RegistrarPedido(NovaComunicacao(nfe, 0, "", 2)); }, true},
      {"a letter of the same sequence", 34,
       [](TNfe &nfe) {
         nfe.RegistrarPedido(Carta(nfe, nfe.UltimoSequencialCorrecao() + 1, "Outro texto"));
       },
       false},
      {"the other's record changed", 35,
       [](TNfe &nfe) {
         nfe.Comunicacoes[nfe.Comunicacoes.Count() - 1].MensagemRetorno = "Sem resposta";
         nfe.Salvar();
       },
       false},
  };
  for (const auto &caso : casos) {
    SCOPED_TRACE(caso.nome);
    const std::string id = IntToStr(caso.id);
    Executar("DELETE FROM vendas.nfecomunicacao WHERE idnotafiscal = " + id);
    std::unique_ptr<TNfe> daOutra = outra.Carregar(caso.id);
    TNfeComunicacao &carta =
        daOutra->RegistrarPedido(Carta(*daOutra, 1, "Onde se lê Rua A, leia-se Rua B"));
    std::unique_ptr<TNfe> nfe = Carregar(caso.id);
    ASSERT_EQ(nfe->Comunicacoes.Count(), 1);
    Registrar(carta, "135250000000001");
    std::string mensagem = "Carta de Correção enviada com sucesso.";
    daOutra->GravarResposta(mensagem);
    const std::string linha =
        "SELECT tipo, codigoretorno, numeroprotocolo, sequencialcartacorrecao, "
        "length(xmlretorno) > 0 FROM vendas.nfecomunicacao "
        "WHERE idnotafiscal = " +
        id + " ORDER BY idnfecomunicacao";
    const std::vector<std::string> registrada = {"3", "135", "135250000000001", "1", "t"};
    ASSERT_EQ(PsqlRow(linha + " LIMIT 1", copia_), registrada);
    const std::string status =
        Valor("SELECT nfestatus FROM vendas.notafiscal WHERE idnotafiscal = " + id);

    if (caso.gravado) {
      caso.comando(*nfe);
    } else {
      EXPECT_NE(MessageOf<NotaAlteradaException>([&] {
                  caso.comando(*nfe);
                }).find("A NF-e foi alterada em outra estação."),
                std::string::npos);
      EXPECT_EQ(Valor("SELECT nfestatus FROM vendas.notafiscal WHERE idnotafiscal = " + id),
                status);
      EXPECT_EQ(Comunicacoes(caso.id), "1");
      // Nor do the records it changed go in alone.
      const TRespostasGravadas gravadas = TNfeDb(conexao_).SalvarComunicacoesAlteradas(*nfe);
      EXPECT_EQ(gravadas.NoRegistro + gravadas.Novas, 0);
    }
    EXPECT_EQ(PsqlRow(linha + " LIMIT 1", copia_), registrada);
    std::unique_ptr<TNfe> lida = Carregar(caso.id);
    EXPECT_EQ(lida->UltimoSequencialCorrecao(), 1);
    EXPECT_EQ(lida->XMLRetornoCartaCorrecao(),
              "<procEventoNFe><nProt>135250000000001</nProt></procEventoNFe>");
  }
}

// The other station's letter was registered while this station's own, of
// the same sequence, was under way: the authority refused this one as a
// repeated event (573) and its consultation found the other's letter,
// which this station's records did not hold. It is not recorded a second
// time; this station's request is closed with its answer.
TEST_F(SalvarTest, ALetterAnotherStationRegisteredIsNotRecordedTwice) {
  test::OutraEstacao outra(copia_);
  const int id = 36;
  Executar("DELETE FROM vendas.nfecomunicacao WHERE idnotafiscal = 36");
  const std::string textoDaOutra = "Onde se lê Rua A, leia-se Rua B";
  std::unique_ptr<TNfe> daOutra = outra.Carregar(id);
  TNfeComunicacao &cartaDaOutra = daOutra->RegistrarPedido(Carta(*daOutra, 1, textoDaOutra));
  std::unique_ptr<TNfe> nfe = Carregar(id);
  TNfeComunicacao &carta = nfe->RegistrarPedido(Carta(*nfe, 1, "Peso bruto correto: 10 kg"));
  Registrar(cartaDaOutra, "135250000000002");
  std::string mensagem = "Carta de Correção enviada com sucesso.";
  daOutra->GravarResposta(mensagem);

  carta.CodigoRetorno = 573;
  carta.MensagemRetorno = "Rejeição: Duplicidade de Evento";
  auto encontrada = Carta(*nfe, 1, textoDaOutra);
  Registrar(*encontrada, "135250000000002");
  nfe->Comunicacoes.Add(std::move(encontrada));
  mensagem = "Falha no envio da Carta de Correção.\n573 - Rejeição: Duplicidade de Evento";
  const std::string respondida = mensagem;
  nfe->GravarResposta(mensagem);
  EXPECT_EQ(mensagem, respondida + "\n\nOutra estação já tinha gravado no histórico desta NF-e o "
                                   "evento que a SEFAZ registrou: ele não foi gravado de novo.");
  EXPECT_EQ(Historico(id), (std::vector<std::string>{"3/135", "3/573"}));
  EXPECT_EQ(Valor("SELECT count(*) FROM vendas.nfecomunicacao WHERE numeroprotocolo = "
                  "'135250000000002'"),
            "1");
}

// A save that fails leaves the records as they were, their ids too: here
// the registration of a cancellation whose request another station changed
// went in as a record of its own, with an id of its own, before a later
// record was refused. Saved again, the registration goes in once, beside
// the other station's change.
TEST_F(SalvarTest, AFailedSavePutsTheRecordsIdsBack) {
  const int id = 39;
  test::OutraEstacao outra(copia_);
  std::unique_ptr<TNfe> nfe = Carregar(id);
  TNfeComunicacao &pedido = nfe->RegistrarPedido(NovaComunicacao(*nfe, 0, "", 2));
  const int idPedido = pedido.IdNfeComunicacao;
  std::unique_ptr<TNfe> daOutra = outra.Carregar(id);
  daOutra->Comunicacoes[daOutra->Comunicacoes.Count() - 1].MensagemRetorno = "Revisado";
  daOutra->Salvar();
  const std::string antes = Comunicacoes(id);

  Registrar(pedido, "135250000000007");
  nfe->Comunicacoes.Add(NovaComunicacao(*nfe, 999, "Recusada pelo banco", 1));
  nfe->Status = 6;
  Executar("ALTER TABLE vendas.nfecomunicacao ADD CONSTRAINT recusar999 "
           "CHECK (codigoretorno <> 999)");
  std::string mensagem = "NFe cancelada com sucesso.";
  const std::string erro = MessageOf<runtime::Exception>([&] { nfe->GravarResposta(mensagem); });
  Executar("ALTER TABLE vendas.nfecomunicacao DROP CONSTRAINT recusar999");
  EXPECT_NE(erro.find("recusar999"), std::string::npos) << erro;
  EXPECT_EQ(pedido.Estado, TEstado::Existente);
  EXPECT_EQ(pedido.IdNfeComunicacao, idPedido);
  EXPECT_EQ(Comunicacoes(id), antes);

  nfe->Comunicacoes.Delete(nfe->Comunicacoes.Count() - 1);
  mensagem = "NFe cancelada com sucesso.";
  nfe->GravarResposta(mensagem);
  EXPECT_EQ(Historico(id, std::stoi(antes) - 1), (std::vector<std::string>{"2/5001", "2/135"}));
  EXPECT_EQ(Valor("SELECT mensagemretorno FROM vendas.nfecomunicacao WHERE idnfecomunicacao = " +
                  IntToStr(idPedido)),
            "Revisado");
  EXPECT_EQ(Valor("SELECT count(*) FROM vendas.nfecomunicacao WHERE numeroprotocolo = "
                  "'135250000000007'"),
            "1");
  EXPECT_EQ(Valor("SELECT nfestatus FROM vendas.notafiscal WHERE idnotafiscal = 39"), "6");
}

// What another station stored meanwhile, against what this command's
// answers settled about key K: a change that agrees with them takes their
// status; one that contradicts them refuses them.
TEST(StatusComDesfecho, TheAnswerAppliesOverWhatAgreesWithIt) {
  using TTipo = TDesfecho::TTipo;
  const std::string k = "K", outra = "K2";
  const struct {
    TTipo tipo;
    int status;
    std::string chave;
    std::optional<uint8_t> esperado;
  } casos[] = {
      {TTipo::Nenhum, 3, k, std::nullopt},
      // A letter never changes the invoice, whatever it reads.
      {TTipo::Carta, 5, k, 5},
      {TTipo::Carta, 6, outra, 6},
      // Not settled yet, whatever document another station stored: settled now.
      {TTipo::Autorizada, 1, k, 3},
      {TTipo::Autorizada, 4, k, 3},
      {TTipo::Autorizada, 7, outra, 3},
      {TTipo::Cancelada, 4, outra, 6},
      {TTipo::Denegada, 1, k, 8},
      // Settled: only the same key, in a situation that follows.
      {TTipo::Autorizada, 3, k, 3},
      {TTipo::Autorizada, 5, k, 5},
      // The authority cancels only what it authorised: a late authorisation.
      {TTipo::Autorizada, 6, k, 6},
      {TTipo::Autorizada, 6, outra, std::nullopt},
      {TTipo::Autorizada, 8, k, std::nullopt},
      {TTipo::Autorizada, 3, outra, std::nullopt},
      {TTipo::Cancelada, 3, k, 6},
      {TTipo::Cancelada, 5, k, 6},
      {TTipo::Cancelada, 6, k, 6},
      {TTipo::Cancelada, 8, k, std::nullopt},
      {TTipo::Cancelada, 5, outra, std::nullopt},
      {TTipo::Denegada, 8, k, 8},
      {TTipo::Denegada, 3, k, std::nullopt},
  };
  for (const auto &caso : casos) {
    SCOPED_TRACE(std::to_string(static_cast<int>(caso.tipo)) + " over " +
                 std::to_string(caso.status) + "/" + caso.chave);
    EXPECT_EQ(StatusComDesfecho({caso.tipo, k}, caso.status, caso.chave), caso.esperado);
  }
}

// The newest record is the one the database took last (its id), whatever
// the clock of the session that wrote it: this station's session runs an
// hour behind the other's (Manaus and Belém), so its records are older by
// their time. It is never taken for changed by another station, and the
// loader lists its records last.
TEST_F(SalvarTest, TheNewestRecordIsTheDatabasesWhateverTheSessionsClock) {
  const int id = 37;
  test::OutraEstacao outra(copia_);
  ExecutarNaConexao(conexao_, "SET TIME ZONE 'America/Manaus'");
  std::unique_ptr<TNfe> daOutra = outra.Carregar(id);
  daOutra->Comunicacoes.Add(NovaComunicacao(*daOutra, 217, "Rejeição: NF-e não consta", 1));
  daOutra->Salvar();
  const int consulta = daOutra->Comunicacoes[daOutra->Comunicacoes.Count() - 1].IdNfeComunicacao;

  std::unique_ptr<TNfe> nfe = Carregar(id);
  TNfeComunicacao &envio = nfe->RegistrarPedido(NovaComunicacao(*nfe, 0, ""));
  envio.CodigoRetorno = 100;
  envio.MensagemRetorno = "Autorizado o uso da NF-e";
  nfe->Status = 3;
  std::string mensagem = "100 - Autorizado o uso da NF-e";
  nfe->GravarResposta(mensagem);
  EXPECT_EQ(mensagem, "100 - Autorizado o uso da NF-e");
  EXPECT_EQ(Valor("SELECT nfestatus FROM vendas.notafiscal WHERE idnotafiscal = 37"), "3");
  EXPECT_EQ(Valor("SELECT e.dataregistro < c.dataregistro FROM vendas.nfecomunicacao e, "
                  "vendas.nfecomunicacao c WHERE e.idnfecomunicacao = " +
                  IntToStr(envio.IdNfeComunicacao) +
                  " AND c.idnfecomunicacao = " + IntToStr(consulta)),
            "t");
  const std::unique_ptr<TNfe> lidas[] = {Carregar(id), outra.Carregar(id)};
  for (const std::unique_ptr<TNfe> &lida : lidas) {
    ASSERT_GE(lida->Comunicacoes.Count(), 2);
    EXPECT_EQ(lida->Comunicacoes[lida->Comunicacoes.Count() - 1].IdNfeComunicacao,
              envio.IdNfeComunicacao);
  }
}

// A station stopped inside its save (frozen, or its connection gone) holds
// the invoice's row: another station's save waits for it a few seconds, then
// stores nothing and says why; once the row is free, the same save goes in.
TEST_F(SalvarTest, AStationInsideItsSaveIsWaitedForABoundedTime) {
  const std::string where = " FROM vendas.notafiscal WHERE idnotafiscal = 38";
  std::unique_ptr<TNfe> nfe = Carregar(38);
  const std::string status = Valor("SELECT nfestatus" + where);
  nfe->Status = 5;
  nfe->Comunicacoes.Add(NovaComunicacao(*nfe, 100, "Autorizado o uso da NF-e", 1));
  // Were the wait unbounded, the stopped station would end after 20 s and
  // the save would go in behind it.
  std::string erro;
  test::ComNotaTravada(copia_, 38, 20,
                       [&] { erro = MessageOf<std::exception>([&] { nfe->Salvar(); }); });
  EXPECT_EQ(erro, "A NF-e está sendo gravada em outra estação. Tente novamente.");
  EXPECT_EQ(Valor("SELECT nfestatus" + where), status);
  EXPECT_EQ(nfe->Comunicacoes[nfe->Comunicacoes.Count() - 1].Estado, TEstado::Novo);
  nfe->Salvar();
  EXPECT_EQ(Valor("SELECT nfestatus" + where), "5");
}

// What the authority or the transport gave is cut to its column rather than
// fail the record that holds an answer: the reason (300), the receipt and
// the protocol (15); a voiding's reason and protocol alike.
TEST_F(SalvarTest, TextsFromTheAuthorityAreCutToTheirColumns) {
  std::unique_ptr<TNfe> nfe = Carregar(21);
  nfe->Comunicacoes.Add(NovaComunicacao(*nfe, 5001, std::string(299, 'a') + "ção"));
  TNfeComunicacao &comunicacao = nfe->Comunicacoes[nfe->Comunicacoes.Count() - 1];
  comunicacao.NumeroRecibo = "1512500000000019999";
  comunicacao.NumeroProtocolo = "1152500000000018888";
  nfe->Salvar();
  EXPECT_EQ(PsqlRow("SELECT mensagemretorno, numerorecibo, numeroprotocolo FROM "
                    "vendas.nfecomunicacao WHERE idnfecomunicacao = " +
                        IntToStr(comunicacao.IdNfeComunicacao),
                    copia_),
            (std::vector<std::string>{std::string(299, 'a') + "ç", "151250000000001",
                                      "115250000000001"}));

  TNfeInutiliza inutiliza;
  inutiliza.Modelo = "55";
  inutiliza.MensagemRetorno = std::string(310, 'r');
  inutiliza.Protocolo = "1152500000012349";
  EXPECT_TRUE(inutiliza.Salvar(*contexto_));
  EXPECT_EQ(PsqlRow("SELECT length(mensagemretorno), protocolo FROM vendas.nfeinutilizacao "
                    "WHERE idnfeinutilizacao = " +
                        IntToStr(inutiliza.IdNfeInutilizacao),
                    copia_),
            (std::vector<std::string>{"300", "115250000001234"}));
}

// A failing sequence read reaches the caller and nothing is inserted, instead
// of a row with id -1.
TEST_F(SalvarTest, AFailingSequenceReadInsertsNothing) {
  Executar("ALTER TABLE vendas.nfecomunicacao ALTER COLUMN idnfecomunicacao DROP DEFAULT;"
           "DROP SEQUENCE vendas.nfecomunicacao_idnfecomunicacao_seq");
  std::unique_ptr<TNfe> nfe = Carregar(20);
  const std::string antes = Comunicacoes(20);
  auto comunicacao = NovaComunicacao(*nfe, 100, "Autorizado");
  std::string erro;
  try {
    comunicacao->Salvar();
  } catch (const std::exception &e) {
    erro = e.what();
  }
  Executar("SET ROLE vendas;"
           "CREATE SEQUENCE vendas.nfecomunicacao_idnfecomunicacao_seq "
           "OWNED BY vendas.nfecomunicacao.idnfecomunicacao;"
           "SELECT setval('vendas.nfecomunicacao_idnfecomunicacao_seq', "
           "(SELECT max(idnfecomunicacao) FROM vendas.nfecomunicacao));"
           "ALTER TABLE vendas.nfecomunicacao ALTER COLUMN idnfecomunicacao "
           "SET DEFAULT nextval('vendas.nfecomunicacao_idnfecomunicacao_seq')");
  EXPECT_NE(erro.find("nfecomunicacao_idnfecomunicacao_seq"), std::string::npos) << erro;
  EXPECT_EQ(comunicacao->Estado, TEstado::Novo);
  EXPECT_EQ(Comunicacoes(20), antes);
  EXPECT_EQ(Valor("SELECT count(*) FROM vendas.nfecomunicacao WHERE idnfecomunicacao < 0"), "0");
}

// Two exchanges saved within the same second load back in their order.
TEST_F(SalvarTest, CommunicationsLoadBackInInsertionOrder) {
  std::unique_ptr<TNfe> nfe = Carregar(24);
  const int antes = nfe->Comunicacoes.Count();
  for (const char *mensagem : {"Lote recebido", "Autorizado"}) {
    nfe->Comunicacoes.Add(NovaComunicacao(*nfe, 100, mensagem));
    nfe->Comunicacoes[nfe->Comunicacoes.Count() - 1].Salvar();
  }
  std::unique_ptr<TNfe> lida = Carregar(24);
  ASSERT_EQ(lida->Comunicacoes.Count(), antes + 2);
  EXPECT_EQ(lida->Comunicacoes[antes].MensagemRetorno, "Lote recebido");
  EXPECT_EQ(lida->Comunicacoes[antes + 1].MensagemRetorno, "Autorizado");
  EXPECT_LT(lida->Comunicacoes[antes].IdNfeComunicacao,
            lida->Comunicacoes[antes + 1].IdNfeComunicacao);
}

// An authorised invoice's save invoices its sale; a cancelled one's marks the
// invoice cancelled, and its sale invoiced as the authorisation left it.
TEST_F(SalvarTest, FlagsOfTheInvoiceAndItsSale) {
  const auto flags = [&](int id) {
    return Valor("SELECT cancelada::text || s.nf::text FROM vendas.notafiscal "
                 "JOIN vendas.saida s USING (idsaida) WHERE idnotafiscal = " +
                 IntToStr(id));
  };
  std::unique_ptr<TNfe> nfe = Carregar(26);
  ASSERT_EQ(flags(26), "falsefalse");
  nfe->Status = 4;
  nfe->Salvar();
  EXPECT_EQ(flags(26), "falsefalse");
  nfe->Status = 3;
  nfe->Salvar();
  EXPECT_EQ(flags(26), "falsetrue");
  nfe->Status = 6;
  nfe->Salvar();
  EXPECT_EQ(flags(26), "truetrue");
  // Cancelled before its authorisation was ever stored (learned by a
  // consultation): the same end.
  std::unique_ptr<TNfe> cancelada = Carregar(27);
  ASSERT_EQ(flags(27), "falsefalse");
  cancelada->Status = 6;
  cancelada->Salvar();
  EXPECT_EQ(flags(27), "truetrue");
  EXPECT_EQ(Valor("SELECT count(*) FROM vendas.notafiscal WHERE cancelada AND idnotafiscal "
                  "NOT IN (26, 27) AND nfestatus <> 6"),
            "0");
}

TEST_F(SalvarTest, StoredRepliesByKindAndOrder) {
  // Invoice 916 has no exchanges: each reader finds nothing, then its row.
  std::unique_ptr<TNfe> nfe = Carregar(916);
  EXPECT_EQ(nfe->XMLRetornoAutorizacao() + nfe->XMLRetornoCancelamento() +
                nfe->XMLRetornoCartaCorrecao(),
            "");
  Executar("INSERT INTO vendas.nfecomunicacao (idnotafiscal, tipo, codigoretorno, xmlretorno, "
           "dataregistro, numeroprotocolo) VALUES "
           "(916, 0, 100, '', '2025-03-14 10:00', '')," // empty: never counts
           "(916, 0, 100, convert_to('<a>envio</a>', 'WIN1252'), '2025-03-14 10:01', ''),"
           "(916, 1, 150, convert_to('<a>busca</a>', 'WIN1252'), '2025-03-14 10:02', ''),"
           "(916, 1, 101, convert_to('<a>cancelada</a>', 'WIN1252'), '2025-03-14 11:00', ''),"
           "(916, 3, 135, convert_to('<a>carta 1</a>', 'WIN1252'), '2025-03-14 12:00', ''),"
           "(916, 3, 135, convert_to('<a>carta 2 é</a>', 'WIN1252'), '2025-03-14 13:00', ''),"
           "(916, 3, 573, convert_to('<a>carta recusada</a>', 'WIN1252'), '2025-03-14 14:00', '')");
  EXPECT_EQ(nfe->XMLRetornoAutorizacao(), "<a>envio</a>");
  EXPECT_EQ(nfe->XMLRetornoCancelamento(), "<a>cancelada</a>"); // a query that found it cancelled
  EXPECT_EQ(nfe->XMLRetornoCartaCorrecao(), "<a>carta 2 \xC3\xA9</a>");
  Executar("INSERT INTO vendas.nfecomunicacao (idnotafiscal, tipo, codigoretorno, xmlretorno, "
           "dataregistro, numeroprotocolo) VALUES "
           "(916, 2, 135, convert_to('<a>evento</a>', 'WIN1252'), '2025-03-14 11:30', ''),"
           "(916, 2, 135, '', '2025-03-14 15:00', '')");
  EXPECT_EQ(nfe->XMLRetornoCancelamento(), "<a>evento</a>");
  // The order is the database's (the ids), not the clock of the session that
  // wrote a row: these came last from a session an hour behind.
  Executar("INSERT INTO vendas.nfecomunicacao (idnotafiscal, tipo, codigoretorno, xmlretorno, "
           "dataregistro, numeroprotocolo) VALUES "
           "(916, 3, 135, convert_to('<a>carta 3</a>', 'WIN1252'), '2025-03-14 09:00', ''),"
           "(916, 0, 100, convert_to('<a>envio tardio</a>', 'WIN1252'), '2025-03-14 09:00', '')");
  EXPECT_EQ(nfe->XMLRetornoCartaCorrecao(), "<a>carta 3</a>");
  EXPECT_EQ(nfe->XMLRetornoAutorizacao(), "<a>envio</a>");
  EXPECT_EQ(conexao_.DataSetCount(), 0);
}

TEST_F(SalvarTest, AVoidingRequestWithItsDocuments) {
  const int antes = std::stoi(Valor("SELECT count(*) FROM vendas.nfeinutilizacao"));
  TNfeInutiliza inutiliza;
  inutiliza.IdUsuario = 8;
  inutiliza.NumeracaoInicial = 1010;
  inutiliza.NumeracaoFinal = 1015;
  inutiliza.Ano = 25;
  inutiliza.Modelo = "55";
  inutiliza.Serie = 1;
  inutiliza.Justificativa = "Falha no sistema de numeração";
  inutiliza.Codigoretorno = 102;
  inutiliza.MensagemRetorno = "Inutilização de número homologado";
  inutiliza.XMLDados = "<inutNFe>a\xC3\xA7\xC3\xA3o</inutNFe>";
  inutiliza.XMLResposta = "<retInutNFe>\xE2\x82\xAC</retInutNFe>";
  inutiliza.XMLRetorno = "<procInutNFe/>";
  inutiliza.Protocolo = "115250000001234";
  EXPECT_TRUE(inutiliza.Salvar(*contexto_));
  EXPECT_EQ(inutiliza.Estado, TEstado::Existente);
  const std::string linha = " FROM vendas.nfeinutilizacao WHERE idnfeinutilizacao = " +
                            IntToStr(inutiliza.IdNfeInutilizacao);
  EXPECT_EQ(IntToStr(inutiliza.IdNfeInutilizacao),
            Valor("SELECT last_value FROM vendas.nfeinutilizacao_idnfeinutilizacao_seq"));
  EXPECT_EQ(PsqlRow("SELECT idusuario, numeracaoinicial, numeracaofinal, ano, modelo, serie, "
                    "justificativa, codigoretorno, mensagemretorno, encode(xmldados, 'hex'), "
                    "encode(xmlresposta, 'hex'), encode(xmlretorno, 'hex'), protocolo" +
                        linha,
                    copia_),
            (std::vector<std::string>{
                "8", "1010", "1015", "25", "55", "1", "Falha no sistema de numeração", "102",
                "Inutilização de número homologado", Hex("<inutNFe>ação</inutNFe>"),
                Hex("<retInutNFe>\x80</retInutNFe>"), Hex("<procInutNFe/>"), "115250000001234"}));
  // Saved again, the same row is updated.
  inutiliza.Codigoretorno = 563;
  EXPECT_TRUE(inutiliza.Salvar(*contexto_));
  EXPECT_EQ(Valor("SELECT count(*) FROM vendas.nfeinutilizacao"), IntToStr(antes + 1));
  EXPECT_EQ(Valor("SELECT codigoretorno" + linha), "563");
  // Only while the row holds what this station wrote: another station's
  // code, or another request, in it stays.
  const struct {
    const char *caso, *mudanca;
  } casos[] = {{"another code", "codigoretorno = 102"},
               {"another request", "xmldados = convert_to('<inutNFe/>', 'WIN1252')"}};
  for (const auto &caso : casos) {
    SCOPED_TRACE(caso.caso);
    const std::vector<std::string> antesDaOutra =
        PsqlRow("SELECT codigoretorno, encode(xmldados, 'hex')" + linha, copia_);
    Executar(std::string("UPDATE vendas.nfeinutilizacao SET ") + caso.mudanca + linha.substr(28));
    const std::vector<std::string> daOutra =
        PsqlRow("SELECT codigoretorno, encode(xmldados, 'hex'), protocolo" + linha, copia_);
    inutiliza.Codigoretorno = 5001;
    inutiliza.Protocolo = "";
    EXPECT_FALSE(inutiliza.Salvar(*contexto_));
    EXPECT_EQ(PsqlRow("SELECT codigoretorno, encode(xmldados, 'hex'), protocolo" + linha, copia_),
              daOutra);
    Executar("UPDATE vendas.nfeinutilizacao SET codigoretorno = " + antesDaOutra[0] +
             ", xmldados = decode('" + antesDaOutra[1] + "', 'hex')" + linha.substr(28));
  }
  inutiliza.Estado = TEstado::Deletado;
  EXPECT_EQ(MessageOf<runtime::Exception>([&] { (void)inutiliza.Salvar(*contexto_); }),
            "Objetos deletados não podem ser salvos.");
}

TEST_F(SalvarTest, ChaveFromTheStoredKeyOrTheDocument) {
  std::unique_ptr<TNfe> nfe = Nova(1);
  EXPECT_EQ(nfe->Chave(), ""); // no document
  nfe->XML = "<NFe><ide/></NFe>";
  EXPECT_EQ(nfe->Chave(), ""); // no infNFe
  nfe->XML = kDocumento;
  EXPECT_EQ(nfe->Chave(), "15250311222333000181550010000010121000000001");
  nfe->Identificacao.Chave = "15250311222333000181550010000010121999999999";
  EXPECT_EQ(nfe->Chave(), "15250311222333000181550010000010121999999999");
}
} // namespace
} // namespace vekt::app
