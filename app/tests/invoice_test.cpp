/*
 * Checks the invoice model and its lookup names through Google Test. The invoice cases share a
 * fixture holding the application context: each builds a TNfe on it, fills in items or parties,
 * and compares what the invoice derives from those values. Derived answers are asked for again
 * after their inputs change, so the cases cover recalculation as well as first results. The
 * longest case follows one exchange record through a chain of edits to see when its key is reread
 * and when it is kept. The name lookups need no context and run outside the fixture.
 */
#include <gtest/gtest.h>

#include "app/invoice.h"

#include "app/status.h"

#include <functional>
#include <memory>
#include <string>

namespace vekt::app {
namespace {
using runtime::Currency;

// The fixture's configuration: environment 2, layout "4.00", three companies.
class NfeTest : public ::testing::Test {
protected:
  NfeTest()
      : contexto_(
            std::make_unique<TConfiguracao>(std::string(VEKT_TEST_DATA) + "/configuracao.xml"),
            nullptr, 7) {}

  TNfeProdutoItem &AddItem(TNfe &nfe, int cfop) {
    auto item = std::make_unique<TNfeProdutoItem>(nfe);
    item->CFOP = cfop;
    // The reference is taken before the move, because item is given away in the next call. It
    // stays usable only while the invoice's list keeps the item.
    TNfeProdutoItem &added = *item;
    nfe.Itens.Add(std::move(item));
    return added;
  }

  // Invoices refer to this object rather than to a copy, so it must outlive them. Google Test
  // builds a new fixture for each test, and the invoices are locals of the test body, so they are
  // gone before it is destroyed.
  TContextoAplicacao contexto_;
};

TEST_F(NfeTest, ANewInvoiceIsEmptyWithItsDefaults) {
  TNfe nfe(contexto_, 42, "1.2.3", "3.10", 65);
  EXPECT_EQ(&nfe.Contexto(), &contexto_);
  EXPECT_EQ(nfe.IdNotaFiscal, 42);
  EXPECT_EQ(nfe.VersaoLayout, "3.10"); // the argument, not the configuration's "4.00"
  EXPECT_EQ(nfe.VersaoAplicativo, "1.2.3");
  EXPECT_EQ(nfe.Identificacao.VersaoProcesso(), "VektNfe_1.2.3");
  EXPECT_EQ(nfe.Identificacao.Modelo, 65);
  // Comes from the configuration, since no constructor argument carries it.
  EXPECT_EQ(nfe.Identificacao.Ambiente, 2);
  EXPECT_EQ(nfe.Identificacao.TipoImpressao, 1);
  EXPECT_EQ(nfe.Identificacao.TipoEmissao, 1);
  EXPECT_EQ(nfe.Identificacao.Finalidade, 1);
  EXPECT_EQ(nfe.Identificacao.IndicadorConsumidorFinal(), 1);
  EXPECT_EQ(nfe.Identificacao.IndicadorPresenca(), 1);
  EXPECT_FALSE(nfe.Devolucao());
  EXPECT_EQ(nfe.Emitente.CodigoPais, 1058);
  EXPECT_EQ(nfe.Emitente.Pais, "Brasil");
  EXPECT_EQ(nfe.Destinatario.CodigoPais, 0);
  // Counts cannot be negative, so a sum of zero proves that each of the five lists is empty.
  EXPECT_EQ(nfe.Itens.Count() + nfe.Faturas.Count() + nfe.Pagamentos.Count() +
                nfe.Comunicacoes.Count() + nfe.AutorizadosXML.Count(),
            0);
  EXPECT_EQ(nfe.XML, "");
  EXPECT_EQ(nfe.XMLAssinado, "");
  EXPECT_EQ(nfe.Status, 0);
  EXPECT_EQ(nfe.Empresa, nullptr);
  EXPECT_EQ(nfe.Totalizador.ValorFrete + nfe.Totalizador.ValorSeguro +
                nfe.Totalizador.ValorDesconto + nfe.Totalizador.ValorII +
                nfe.Totalizador.ValorOutras,
            Currency(0));
  EXPECT_EQ(nfe.Transporte.ModalidadeFrete, 0);

  // Devolucao() follows the current Finalidade: 1 gave false above, and 4 gives true with no other
  // call in between.
  nfe.Identificacao.Finalidade = 4;
  EXPECT_TRUE(nfe.Devolucao());
  nfe.VersaoAplicativo = "2.0";
  EXPECT_EQ(nfe.Identificacao.VersaoProcesso(), "VektNfe_2.0");

  const TNfeProdutoItem &item = AddItem(nfe, 5102);
  EXPECT_EQ(&item.Nfe(), &nfe);
  EXPECT_EQ(item.ValorDesconto, Currency(0));
  EXPECT_EQ(item.PercentualCreditoSN, 0);
  EXPECT_EQ(item.UBTrib.CST, "");
}

TEST_F(NfeTest, DestinoOperacaoComesFromTheFirstItemsCfop) {
  // The thousands digit decides: 2 and 6 give 2, 3 and 7 give 3, 1 and 5 give 1. 999 has no such
  // digit and falls back to 1, as does an invoice without items.
  const struct {
    int cfop; // 0: no items
    int destino;
  } cases[] = {{0, 1}, {6102, 2}, {2102, 2}, {7101, 3}, {3101, 3}, {5102, 1}, {1102, 1}, {999, 1}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.cfop);
    TNfe nfe(contexto_, 1, "1", "4.00", 55);
    if (c.cfop) {
      AddItem(nfe, c.cfop);
      // With 5102 first the expected result is 1, while reading this second item instead would
      // give 2.
      AddItem(nfe, 6102); // only the first counts
    }
    EXPECT_EQ(nfe.Identificacao.DestinoOperacao(), c.destino);
  }
}

TEST_F(NfeTest, IndicadorIEOfTheRecipient) {
  // A CPF takes precedence, even beside a CNPJ: the result is then 2 for CFOP 6102 and 9 for 5102,
  // whatever the IE holds. With a CNPJ alone, a filled IE gives 1, while an empty one or "isento",
  // regardless of surrounding spaces, gives 9. With neither document the IE is ignored and the
  // result is 9.
  const struct {
    const char *name;
    const char *cnpj;
    const char *cpf;
    const char *ie;
    int cfop;
    const char *indicador;
  } cases[] = {
      {"CPF, interstate", "", "12345678909", "", 6102, "2"},
      {"CPF, internal", "", "12345678909", "", 5102, "9"},
      {"CPF with an IE, internal", "", "12345678909", "123", 5102, "9"},
      {"CNPJ, isento", "11222333000181", "", " isento ", 5102, "9"},
      {"CNPJ, IE", "11222333000181", "", "123", 6102, "1"},
      {"CNPJ, no IE", "11222333000181", "", "", 5102, "9"},
      {"CNPJ and CPF, interstate", "11222333000181", "12345678909", "123", 6102, "2"},
      {"no document", "", "", "123", 5102, "9"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    TNfe nfe(contexto_, 1, "1", "4.00", 55);
    AddItem(nfe, c.cfop);
    nfe.Destinatario.CNPJ = c.cnpj;
    nfe.Destinatario.CPF = c.cpf;
    nfe.Destinatario.IE = c.ie;
    EXPECT_EQ(nfe.Destinatario.IndicadorIE(), c.indicador);
  }
}

TEST_F(NfeTest, DocumentsPaymentsAndExchanges) {
  TNfe nfe(contexto_, 1, "1", "4.00", 55);
  nfe.Destinatario.CPF = "12345678909";
  EXPECT_EQ(nfe.Destinatario.Documento(), "12345678909");
  // The CPF is still set here, so this shows that the CNPJ wins when both are present. Transporte
  // follows the same order below.
  nfe.Destinatario.CNPJ = "11222333000181";
  EXPECT_EQ(nfe.Destinatario.Documento(), "11222333000181");
  nfe.Transporte.CPF = "1";
  EXPECT_EQ(nfe.Transporte.Documento(), "1");
  nfe.Transporte.CNPJ = "2";
  EXPECT_EQ(nfe.Transporte.Documento(), "2");

  // Forma keeps at most the first two characters: "0399" becomes "03", and the shorter "1" is left
  // as it is, without padding.
  EXPECT_EQ(TNfePagamento("0399", Currency(5)).Forma, "03");
  EXPECT_EQ(TNfePagamento("1", Currency(5)).Forma, "1");
  EXPECT_EQ(TNfePagamento("01", Currency(5)).Valor, Currency(5));

  const TNfeComunicacao nova(nfe);
  EXPECT_EQ(nova.Estado, TEstado::Novo);
  EXPECT_EQ(&nova.Nfe(), &nfe);
  EXPECT_EQ(nova.IdNfeComunicacao, 0);
  // The numeric arguments all differ (9, 7, 2, 3, 135), as do the two dates, so a swapped pair in
  // the long parameter list would fail one of the checks below.
  const auto lida = TNfeComunicacao::CreateCarregado(
      nfe, 9, runtime::TDateTime(45000.5), 7, "texto", runtime::TDateTime(45001), 2, 3, "rec", 135,
      "Evento registrado", "<retEvento/>", "135250000000001");
  EXPECT_EQ(lida->Estado, TEstado::Existente);
  EXPECT_EQ(lida->IdNfeComunicacao, 9);
  EXPECT_EQ(lida->DataRegistro, runtime::TDateTime(45000.5));
  EXPECT_EQ(lida->IdUsuario, 7);
  EXPECT_EQ(lida->TextoCartaCorrecao, "texto");
  EXPECT_EQ(lida->DataCorrecao, runtime::TDateTime(45001));
  EXPECT_EQ(lida->SequencialCorrecao, 2);
  EXPECT_EQ(lida->Tipo, 3);
  EXPECT_EQ(lida->NumeroRecibo, "rec");
  EXPECT_EQ(lida->CodigoRetorno, 135);
  EXPECT_EQ(lida->MensagemRetorno, "Evento registrado");
  EXPECT_EQ(lida->XMLRetorno, "<retEvento/>");
  EXPECT_EQ(lida->NumeroProtocolo, "135250000000001");
  nfe.Comunicacoes.Add(
      TNfeComunicacao::CreateCarregado(nfe, 1, {}, 0, "", {}, 0, 0, "", 0, "", "", ""));
  EXPECT_EQ(&nfe.Comunicacoes[0].Nfe(), &nfe);
}

// A record's key (ChaveDaTroca) is read when first asked, not when it is
// loaded, and kept; any change of its type, code, reason or document is read
// anew, also a document of the same size written over the one it held.
TEST_F(NfeTest, ARecordsKeyFollowsEveryChangeOfItsAnswer) {
  TNfe nfe(contexto_, 1, "1", "4.00", 55);
  const auto documento = [](const std::string &chave) {
    return "<NFe xmlns=\"http://www.portalfiscal.inf.br/nfe\"><infNFe versao=\"4.00\" Id=\"NFe" +
           chave + "\"/></NFe>";
  };
  // a and b have equal length and differ only in the last digit, so the documents built from them
  // have the same size too.
  const std::string a = "15250311222333000181550010000010121000000001";
  const std::string b = "15250311222333000181550010000010121000000002";
  const std::string nomeada = "43180906929383000163550010000000261000010301";
  const auto registro = TNfeComunicacao::CreateCarregado(nfe, 9, {}, 7, "", {}, 0, 0, "", 5001,
                                                         "Pedido enviado", documento(a), "");
  EXPECT_FALSE(registro->ChaveLida());
  TNfeComunicacao outro(nfe);
  outro.XMLRetorno = documento(b);
  // The cases run in order on the same record and their changes add up, so reordering them changes
  // the expected keys. After the second case the document holds b. The third sets code 539 and a
  // message naming another key, which then wins over the document. The fourth changes only Tipo to
  // 1, and the key comes from the document again, hence b.
  const struct {
    const char *nome;
    std::function<void(TNfeComunicacao &)> mudar;
    std::string chave;
  } casos[] = {
      {"as loaded", [](TNfeComunicacao &) {}, a},
      {"another document of the same size",
       [&](TNfeComunicacao &c) { c.XMLRetorno = outro.XMLRetorno; }, b},
      {"a duplicate naming its key",
       [&](TNfeComunicacao &c) {
         c.CodigoRetorno = 539;
         c.MensagemRetorno = "Rejeição: Duplicidade de NF-e [chNFe: " + nomeada + "]";
       },
       nomeada},
      {"a consultation", [](TNfeComunicacao &c) { c.Tipo = 1; }, b},
      {"no document", [](TNfeComunicacao &c) { c.XMLRetorno.clear(); }, ""},
      {"a text that is no document", [](TNfeComunicacao &c) { c.XMLRetorno = "<NFe"; }, ""},
  };
  for (const auto &caso : casos) {
    SCOPED_TRACE(caso.nome);
    caso.mudar(*registro);
    // Must come before Chave(), since that call does the reading and turns ChaveLida() true.
    EXPECT_FALSE(registro->ChaveLida()); // read when asked
    EXPECT_EQ(registro->Chave(), caso.chave);
    // Holds for the last two cases as well: an empty key counts as read, so it is distinct from a
    // key not yet asked for.
    EXPECT_TRUE(registro->ChaveLida()); // kept
    EXPECT_EQ(registro->Chave(), caso.chave);
  }
  // A copy holds the record's text and the key read from it; documents
  // written into the copy are read anew, however many were written unread.
  for (int vezes = 1; vezes <= 8; ++vezes) {
    SCOPED_TRACE(vezes);
    // Each round starts from a fresh copy whose key has already been read as empty, so a stale
    // answer would show up as "".
    TNfeComunicacao copia(*registro);
    for (int vez = 1; vez <= vezes; ++vez)
      copia.XMLRetorno = documento(vez % 2 ? a : b);
    // Writes alternate a, b, a and so on, so an odd count ends on a and an even one on b. Even
    // counts matter too: two unread writes must not pass for no change.
    EXPECT_EQ(copia.Chave(), vezes % 2 ? a : b);
  }
  // Writing into the copies leaves the original record's text and key alone.
  EXPECT_EQ(registro->Chave(), "");
}

TEST(NomesTest, StatusCommunicationAndEnvironmentNames) {
  EXPECT_EQ(NomeStatus(0), "N/A");
  EXPECT_EQ(NomeStatus(4), "Processada ERRO");
  EXPECT_EQ(NomeStatus(7), "Impressa Contingência");
  EXPECT_EQ(NomeStatus(8), "Denegada");
  // Codes just outside the known range, on either side, give an empty name, unlike 0, which has
  // the name "N/A".
  EXPECT_EQ(NomeStatus(9), "");
  EXPECT_EQ(NomeStatus(-1), "");
  EXPECT_EQ(NomeTipoComunicacao(0), "Envio");
  EXPECT_EQ(NomeTipoComunicacao(1), "Busca Resultado");
  EXPECT_EQ(NomeTipoComunicacao(2), "Cancelamento");
  EXPECT_EQ(NomeTipoComunicacao(3), "Carta de Correção");
  EXPECT_EQ(NomeTipoComunicacao(4), "");
  EXPECT_EQ(NomeAmbiente(1), "Produção");
  EXPECT_EQ(NomeAmbiente(2), "Homologação");
}
} // namespace
} // namespace vekt::app
