/*
 * Checks the list of an invoice's exchanges with the authority as TComunicacaoDetalhes reads it
 * from a real database. The suite's set-up inserts the rows by psql; each test then calls Abrir
 * with an invoice number and looks at the result through qryComunic.
 */
#include <gtest/gtest.h>

#include "app/communication_history.h"

#include "app/tests/sales_database.h"

namespace vekt::app {
namespace {
// A copy of the sales sample with the exchanges of an invoice of its own
// inserted by psql, in this order.
class ComunicacaoDetalhesTest : public test::VendasCopiaTest {
protected:
  static void SetUpTestSuite() {
    VendasCopiaTest::SetUpTestSuite();
    // User 70 is added for the name lookup; a row already there is left as it is.
    Executar("INSERT INTO vendas.usuario VALUES (70, 'ana.lima') ON CONFLICT DO NOTHING");
    Executar(
        "INSERT INTO vendas.nfecomunicacao (idnotafiscal, tipo, codigoretorno, mensagemretorno,"
        " dataregistro, idusuario, numeroprotocolo) VALUES"
        " (990001, 0, 539, 'Rejeição: Duplicidade de NF-e', '2026-03-02 10:00', 7, ''),"
        " (990001, 1, 100, 'Autorizado o uso da NF-e', '2026-03-02 10:05', 70, '115260000000001'),"
        " (990001, 1, 100, 'De um usuário que não existe', '2026-03-02 10:06', 999, ''),"
        " (990002, 0, 100, 'Outra nota', '2026-03-02 10:07', 7, ''),"
        " (990001, 3, 135, 'Evento registrado e vinculado a NF-e', '2026-03-03 09:00', 7,"
        "  '115260000000002')");
  }
};
} // namespace

TEST_F(ComunicacaoDetalhesTest, ListsTheInvoicesExchangesNewestFirstWithTheirTypeNames) {
  TComunicacaoDetalhes detalhes(conexao_);
  detalhes.Abrir(990001);
  db::dataset::TDataSet &q = detalhes.qryComunic;
  std::vector<std::string> rows;
  for (; !q.Eof(); q.Next())
    rows.push_back(q.FieldByName("TipoComunicacao").AsString() + "|" +
                   q.FieldByName("matricula").AsString() + "|" +
                   q.FieldByName("codigoretorno").AsString() + "|" +
                   q.FieldByName("mensagemretorno").AsString() + "|" +
                   q.FieldByName("numeroprotocolo").AsString());
  // Three of the five inserted rows are listed: the one of user 999, who has no user row, drops
  // out, and the one of 990002 belongs to another invoice. Types 3, 1 and 0 show as names.
  EXPECT_EQ(rows, (std::vector<std::string>{
                      "Carta de Correção|joao.silva|135|Evento registrado e vinculado a "
                      "NF-e|115260000000002",
                      "Busca Resultado|ana.lima|100|Autorizado o uso da NF-e|115260000000001",
                      "Envio|joao.silva|539|Rejeição: Duplicidade de NF-e|",
                  }));
  // The last row is the oldest. A TDateTime counts days, so 10:00 is 10/24 of a day added to the
  // date.
  q.Last();
  EXPECT_EQ(q.FieldByName("dataregistro").AsDateTime(),
            runtime::EncodeDate(2026, 3, 2) + 10.0 / 24);

  // Opened again, the query reads what was stored meanwhile; 0 lists nothing.
  Executar("INSERT INTO vendas.nfecomunicacao (idnotafiscal, tipo, codigoretorno, idusuario,"
           " numeroprotocolo) VALUES (990001, 2, 135, 7, '')");
  detalhes.Abrir(990001);
  EXPECT_EQ(q.FieldByName("TipoComunicacao").AsString(), "Cancelamento");
  detalhes.Abrir(0);
  EXPECT_TRUE(q.IsEmpty());
}

TEST_F(ComunicacaoDetalhesTest, ADatabaseFailureReachesTheCaller) {
  // Connecting and constructing stand outside the EXPECT_THROW, so the failure has to come from
  // Abrir, which must leave the query closed.
  Conectar("vekt_banco_que_nao_existe");
  TComunicacaoDetalhes detalhes(conexao_);
  EXPECT_THROW(detalhes.Abrir(990001), std::exception);
  EXPECT_FALSE(detalhes.qryComunic.Active());
}
} // namespace vekt::app
