/*
 * Checks how an invoice is loaded from PostgreSQL into a TNfe object, by comparing the loaded
 * fields with psql's own reading of the same rows or with known literals. A test gets a loaded
 * invoice from the fixture's Carregar(id), or takes an unloaded one from Nova(id) and calls its
 * Carregar() itself when the load is meant to fail. The fixture's configuration, context and
 * connection are shared state that a load reads, so a test changes them before the load that
 * should see the change. The tests on the copy fixture first alter rows or columns with Executar
 * and then load.
 */
#include <gtest/gtest.h>

#include "app/invoice_db.h"

#include "app/configuration.h"
#include "app/context.h"
#include "app/invoice.h"
#include "app/nfe_util.h"
#include "app/tests/sales_database.h"
#include "app/util.h"
#include "db/components/connection.h"
#include "fiscal/model/xml_document.h"
#include "platform/runtime/datetime.h"
#include "platform/runtime/text.h"

#include <cmath>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace vekt::app {
namespace {
using runtime::Currency;
using runtime::IntToStr;
using test::Env;
using test::PsqlRow;
using test::PsqlRows;
using vekt::testing::MessageOf;

// The version of a stored document is that of the first child of its root;
// what has none there fails, and the loader then takes the configured one.
TEST(VersaoPrimeiroFilho, TheFirstChildsVersaoAttribute) {
  EXPECT_EQ(TNfeUtil::VersaoPrimeiroFilho("<NFe xmlns=\"http://www.portalfiscal.inf.br/nfe\">"
                                          "<infNFe versao=\"4.00\" Id=\"NFe1\"/></NFe>"),
            "4.00");
  // An attribute that is present but empty is a valid answer: the result is "" and the second
  // child's "1" is not consulted.
  EXPECT_EQ(TNfeUtil::VersaoPrimeiroFilho("<a><b versao=\"\"/><c versao=\"1\"/></a>"), "");
  // Neither case may fall back to another node. In the first the version sits on the root, which
  // is not looked at; in the second the blank between the tags is itself a text node, so <b> is
  // not the first child.
  for (const char *xml : {"<nfeProc versao=\"4.00\"><NFe/></nfeProc>", // no attribute
                          "<a> <b versao=\"1\"/></a>"}) {              // the first child is text
    SCOPED_TRACE(xml);
    EXPECT_THROW(TNfeUtil::VersaoPrimeiroFilho(xml), runtime::EVariantTypeCastError);
  }
  // Text that does not parse fails with the XML exception and not with the cast error above, so a
  // caller that wants to fall back to another version has two exception types to expect.
  EXPECT_THROW(TNfeUtil::VersaoPrimeiroFilho(""), fiscal::model::EVektXmlException);
  EXPECT_THROW(TNfeUtil::VersaoPrimeiroFilho("Documento n\xC3\xA3o gerado: <NFe"),
               fiscal::model::EVektXmlException);
}

// The pattern takes "mm" for months and "nn" for minutes. The result has the same shape as to_char
// with 'YYYY-MM-DD HH24:MI:SS', so both sides can be compared as text.
std::string Momento(runtime::TDateTime value) {
  return runtime::FormatDateTime("yyyy-mm-dd hh:nn:ss", value);
}
// Currency holds a whole number of ten-thousandths, so 1.5 gives "15000". The SQL side multiplies
// by 10000 and casts to bigint, which makes the comparison exact and free of decimal formatting.
std::string Raw(Currency value) {
  return IntToStr(value.Raw());
}

using CarregarTest = test::VendasTest;

// Every mapped header value equals psql's reading of its column, cleaned the
// way the document takes it.
TEST_F(CarregarTest, HeaderValuesAreThoseOfTheRow) {
  const std::string db = Env("VEKT_TEST_PG_VENDAS");
  for (int id : {4, 12, 60, 903, 905, 906, 913, 917}) {
    SCOPED_TRACE("invoice " + IntToStr(id));
    std::unique_ptr<TNfe> nfe = Carregar(id);
    const TNfeIdentificacao &ide = nfe->Identificacao;
    const TNfeDestinatario &dest = nfe->Destinatario;
    const TNfeTransporte &transp = nfe->Transporte;
    // Pairs an SQL expression with the loaded value, already turned into text. The expressions
    // become the select list in array order, so result column i belongs to entry i and a new field
    // needs just one new entry.
    struct Campo {
      const char *sql;
      std::string carregado;
      bool tratado = false; // cleaned for the document: psql's reading is cleaned too
    };
    // Amounts are compared in ten-thousandths and weights in thousandths, as integers. Weights are
    // doubles, so they go through llround: a product such as 2499.9999999 must still read as 2500.
    const Campo campos[] = {
        {"to_char(dataemissao, 'YYYY-MM-DD HH24:MI:SS')", Momento(ide.DataEmissao)},
        {"to_char(datasaida, 'YYYY-MM-DD HH24:MI:SS')", Momento(ide.DataSaida)},
        {"numeronotafiscal", IntToStr(ide.Numero)},
        {"serie", IntToStr(ide.Serie)},
        {"codigomodelo", IntToStr(ide.Modelo)},
        {"nfefinalidade", IntToStr(ide.Finalidade)},
        {"nfetipoemissao", IntToStr(ide.TipoEmissao)},
        {"nfestatus", IntToStr(nfe->Status)},
        {"nfechave", ide.Chave},
        {"nfechaveref", ide.ChaveReferenciada},
        {"nfejustcontingencia", ide.JustificativaContingencia},
        {"CASE WHEN transferenciacreditoicms THEN 1 ELSE 0 END",
         IntToStr(nfe->TransferenciaCreditoIcms)},
        {"tipolayout", IntToStr(1 +
                                [&] {
                                  // The invoice points at its company inside the configuration's
                                  // list, so the position is found by comparing addresses. The
                                  // column counts from 1: tipolayout 2 must lead to the entry at
                                  // index 1.
                                  for (int i = 0; i < configuracao_->Empresas.Count(); ++i)
                                    if (&configuracao_->Empresas[i] == nfe->Empresa)
                                      return i;
                                  // With no match the outer sum is 1 + -1 = 0, so a row that names
                                  // a company in the list makes the comparison fail.
                                  return -1;
                                }())},
        {"documentocliente", dest.Documento()},
        {"nomecliente", dest.Nome, true}, // homologation: no customer number
        {"regexp_replace(inscricaoestcliente, '[^0-9]', '', 'g')", dest.IE},
        {"endlogradourocliente", dest.Logradouro, true},
        {"endnumerocliente", dest.Numero, true},
        {"endcomplementocliente", dest.Complemento, true},
        {"bairrocliente", dest.Bairro, true},
        {"m.idmunicipio", IntToStr(dest.CodigoMunicipio)},
        {"m.nome", dest.Municipio, true},
        {"uf.sigla", dest.UF, true},
        {"regexp_replace(cepcliente, '[^0-9]', '', 'g')", dest.CEP},
        {"left(regexp_replace(suframacliente, '[^0-9]', '', 'g'), 9)", dest.Suframa},
        {"regexp_replace(iest, '[^0-9]', '', 'g')", nfe->Emitente.IEST},
        {"mensagemfisco || E'\\r\\n' || obs", nfe->InformacoesComplementares, true},
        {"(desconto * 10000)::bigint", Raw(nfe->Totalizador.ValorDesconto)},
        {"(valorfrete * 10000)::bigint", Raw(nfe->Totalizador.ValorFrete)},
        {"(valorseguro * 10000)::bigint", Raw(nfe->Totalizador.ValorSeguro)},
        {"(valordespesasacessorias * 10000)::bigint", Raw(nfe->Totalizador.ValorOutras)},
        {"CASE transpmodofrete WHEN '0' THEN 0 WHEN '1' THEN 1 ELSE 9 END",
         IntToStr(transp.ModalidadeFrete)},
        {"transprazaosocial", transp.RazaoSocial, true},
        {"transpcnpj", transp.CNPJ, true},
        {"regexp_replace(transpie, '[^0-9]', '', 'g')", transp.IE},
        {"transpendereco", transp.Endereco, true},
        {"transpmunicipio", transp.Municipio, true},
        {"transpuf", transp.UF, true},
        {"veiculoplaca", transp.Placa, true},
        {"veiculouf", transp.UFVeiculo, true},
        {"veiculoantt", transp.RNTC, true},
        {"reboqueplaca", transp.PlacaReboque, true},
        {"reboqueuf", transp.UFReboque, true},
        {"reboqueantt", transp.RNTCReboque, true},
        {"transpvolumes", IntToStr(transp.Volumes)},
        {"(pesoliquido * 1000)::bigint", IntToStr(std::llround(transp.PesoLiquido * 1000))},
        {"(pesobruto * 1000)::bigint", IntToStr(std::llround(transp.PesoBruto * 1000))},
        {"COALESCE(convert_from(nfexml, 'WIN1252'), '')", runtime::Utf8ToCp1252(nfe->XML)},
    };
    std::string sql = "SELECT ";
    // The loop variable is a reference, so its address equals the array's start for the first
    // entry alone, which is the one that gets no comma. Iterating by copy would break this test.
    for (const Campo &campo : campos)
      sql += std::string(&campo == campos ? "" : ", ") + campo.sql;
    // Both joins are inner joins, so an invoice whose municipality or state is missing gives no
    // row at all.
    sql += " FROM vendas.notafiscal nf JOIN vendas.municipio m USING (idmunicipio) "
           "JOIN vendas.uf USING (iduf) WHERE idnotafiscal = " +
           IntToStr(id);
    const std::vector<std::string> linha = PsqlRow(sql, db);
    // Has to stop the test here, because the loop below indexes campos by the number of columns
    // psql returned.
    ASSERT_EQ(linha.size(), std::size(campos));
    // Cleaning is applied to psql's text alone. The loaded value is compared as it stands, so it
    // must have been cleaned by the load already. The SQL expression is printed to show which
    // field differs.
    for (size_t i = 0; i < linha.size(); ++i)
      EXPECT_EQ(campos[i].carregado, campos[i].tratado ? LimparTextoXML(linha[i]) : linha[i])
          << campos[i].sql;
  }
}

// Flattens one row into one string, so that whole lists can be compared as vectors of strings. The
// bar follows every field, even an empty one: {"a", "", "b"} gives "a||b|", and a value that slips
// into the neighbouring field shows up.
std::string Texto(std::initializer_list<std::string> campos) {
  std::string texto;
  for (const std::string &campo : campos)
    texto += campo + "|";
  return texto;
}

// Items, payments, instalments and communications: one entry per row, in the
// statements' order, with psql's reading of the same columns.
TEST_F(CarregarTest, ListsAreThoseOfTheRowsInOrder) {
  const std::string db = Env("VEKT_TEST_PG_VENDAS");
  int listas[4] = {}; // rows seen of each kind: none may be missing from the sample
  for (int id : {3, 4, 8, 10, 12, 902, 903, 917}) {
    SCOPED_TRACE("invoice " + IntToStr(id));
    std::unique_ptr<TNfe> nfe = Carregar(id);
    const std::string where = " WHERE idnotafiscal = " + IntToStr(id);

    // The two lists are reused by the four comparisons below and emptied in between, so that a
    // difference in one kind of row is not reported again with the next.
    std::vector<std::string> esperado, carregado;
    // The column order here must stay in step with the r[] indexes below. Quantities are rounded
    // to four places before scaling, and round() on a numeric takes ties away from zero: 1.03125
    // becomes 1.0313, while the load gives 1.0312. An invoice with such exact halves, like 914,
    // therefore cannot join the list of ids above.
    for (const auto &r : PsqlRows(
             "SELECT p.idproduto, p.codigobarras, inf.descricao, p.ncm, p.cest, "
             "inf.idnaturezaoperacao, inf.unidade, (round(inf.quantidade, 4) * 10000)::bigint, "
             "(inf.valorunidade * 10000)::bigint, (inf.valordesoneracaoicms * 10000)::bigint, "
             "(inf.percentualdiferimento * 10000)::bigint, (inf.icms * 10000)::bigint, "
             "(inf.percentualreducaobcicms * 10000)::bigint, (p.pis * 10000)::bigint, "
             "(p.cofins * 10000)::bigint, (inf.ipi * 10000)::bigint, p.origemmercadoria, "
             "inf.cst, COALESCE(inf.idicmsmotivodesoneracao::text, ''), "
             "p.idsituacaotributariapissaida, (inf.valoricmssubstituicao * 10000)::bigint, "
             "(inf.basecalcicmssubstituicao * 10000)::bigint, inf.infoadicional, "
             "inf.numeropedidocompra, inf.itempedidocompra, p.codigoanp, p.descricaoanp, "
             "left(p.classtribibscbs, 3), p.classtribibscbs, "
             "(COALESCE(p.percibsuf, 0) * 10000)::bigint, "
             "(COALESCE(p.percreducaoaliqibsuf, 0) * 10000)::bigint, "
             "(COALESCE(p.perccbs, 0) * 10000)::bigint, "
             "(COALESCE(p.percreducaoaliqcbs, 0) * 10000)::bigint "
             "FROM vendas.itemnotafiscal inf JOIN vendas.produto p USING (idproduto)" +
                 where + " ORDER BY iditemnotafiscal",
             db))
      esperado.push_back(Texto({r[0],
                                LimparGTIN(r[1]),
                                LimparTextoXML(r[2]),
                                LimparTextoXML(r[3]),
                                LimparTextoXML(r[4]),
                                r[5],
                                LimparTextoXML(r[6]),
                                r[7],
                                r[8],
                                r[9],
                                r[10],
                                r[11],
                                r[12],
                                r[13],
                                r[14],
                                r[15],
                                r[16],
                                r[17],
                                r[18],
                                r[19],
                                r[19],
                                r[20],
                                r[21],
                                r[22],
                                r[23],
                                r[24],
                                r[25],
                                r[26],
                                r[27],
                                r[28],
                                r[29],
                                r[30],
                                r[31],
                                r[32]}));
    // Rounds instead of truncating, because a double times 10000 can land just below the whole
    // number: a rate of 18.0 must give "180000", never "179999".
    auto dec4 = [](double valor) { return IntToStr(std::llround(valor * 10000)); };
    for (const TNfeProdutoItem &i : nfe->Itens) {
      const TUBTrib &ub = i.UBTrib;
      // The fields follow the order of the expected row. There are 34 of them for 33 columns,
      // since CSTPIS and CSTCOFINS are both checked against the one column r[19]. The first three
      // characters of classtribibscbs are expected in ub.CST and the whole code in ub.ClassTrib.
      carregado.push_back(Texto({i.Codigo,
                                 i.CodigoBarras,
                                 i.Descricao,
                                 i.NCM,
                                 i.CEST,
                                 IntToStr(i.CFOP),
                                 i.Unidade,
                                 dec4(i.Quantidade),
                                 Raw(i.ValorUnitario),
                                 Raw(i.ValorDesoneracao),
                                 dec4(i.PercentualDiferimento),
                                 dec4(i.AliquotaICMS),
                                 dec4(i.PercentualReducaoBC),
                                 dec4(i.AliquotaPIS),
                                 dec4(i.AliquotaCOFINS),
                                 dec4(i.AliquotaIPI),
                                 IntToStr(i.Origem),
                                 IntToStr(i.CST),
                                 i.MotivoDesoneracao,
                                 IntToStr(i.CSTPIS),
                                 IntToStr(i.CSTCOFINS),
                                 Raw(i.ValorICMSST),
                                 Raw(i.BaseICMSST),
                                 i.InformacaoAdicional,
                                 i.NumeroPedido,
                                 i.ItemPedido,
                                 i.CodigoANP,
                                 i.DescricaoANP,
                                 ub.CST,
                                 ub.ClassTrib,
                                 dec4(ub.AliquotaIBSUF),
                                 dec4(ub.ReducaoIBSUF),
                                 dec4(ub.AliquotaCBS),
                                 dec4(ub.ReducaoCBS)}));
    }
    EXPECT_EQ(carregado, esperado);
    // The invoice has a single operation description although each item has its own operation; the
    // one expected is that of the item with the lowest iditemnotafiscal.
    EXPECT_EQ(nfe->Identificacao.NaturezaOperacao,
              LimparTextoXML(PsqlRow("SELECT descnaturezaoperacao FROM vendas.itemnotafiscal "
                                     "JOIN vendas.naturezaoperacao USING (idnaturezaoperacao)" +
                                         where + " ORDER BY iditemnotafiscal LIMIT 1",
                                     db)[0]));

    esperado.clear(), carregado.clear();
    // Payment form 1 is expected as "01". ORDER BY 1, 2 refers to the output columns, so rows are
    // sorted by the padded code as text and then by the scaled amount.
    for (const auto &r : PsqlRows("SELECT lpad(idformapagamentonfe::text, 2, '0'), "
                                  "(valor * 10000)::bigint FROM vendas.nfepagamento" +
                                      where + " ORDER BY 1, 2",
                                  db))
      esperado.push_back(Texto({r[0], r[1]}));
    for (const TNfePagamento &p : nfe->Pagamentos)
      carregado.push_back(Texto({p.Forma, Raw(p.Valor)}));
    EXPECT_EQ(carregado, esperado);

    esperado.clear(), carregado.clear();
    // Instalments hang on the sale, not on the invoice, so they are reached through the idsaida
    // the two share. The due date prints without a time, and midnight is added to match what
    // Momento writes.
    for (const auto &r : PsqlRows("SELECT numerofatura, (valororiginal * 10000)::bigint, "
                                  "datavencimento FROM vendas.fatura JOIN vendas.notafiscal "
                                  "USING (idsaida)" +
                                      where + " ORDER BY datavencimento",
                                  db))
      esperado.push_back(Texto({r[0], r[1], r[2] + " 00:00:00"}));
    for (const TNfeFatura &f : nfe->Faturas)
      carregado.push_back(Texto({f.Numero, Raw(f.Valor), Momento(f.Vencimento)}));
    EXPECT_EQ(carregado, esperado);

    esperado.clear(), carregado.clear();
    // Registration time alone could leave the order of two simultaneous communications open, so
    // the id settles ties and the lists can be compared position by position.
    for (const auto &r : PsqlRows(
             "SELECT idnfecomunicacao, to_char(dataregistro, 'YYYY-MM-DD HH24:MI:SS'), idusuario, "
             "textocartacorrecao, to_char(datacartacorrecao, 'YYYY-MM-DD HH24:MI:SS'), "
             "sequencialcartacorrecao, tipo, numerorecibo, codigoretorno, mensagemretorno, "
             "COALESCE(convert_from(xmlretorno, 'WIN1252'), ''), numeroprotocolo "
             "FROM vendas.nfecomunicacao" +
                 where + " ORDER BY dataregistro, idnfecomunicacao",
             db))
      esperado.push_back(
          Texto({r[0], r[1], r[2], r[3], r[4], r[5], r[6], r[7], r[8], r[9], r[10], r[11], "1"}));
    // The last field: loaded, of this invoice, its key not read (nothing asked for it).
    for (const TNfeComunicacao &c : nfe->Comunicacoes)
      carregado.push_back(Texto(
          {IntToStr(c.IdNfeComunicacao), Momento(c.DataRegistro), IntToStr(c.IdUsuario),
           c.TextoCartaCorrecao, Momento(c.DataCorrecao), IntToStr(c.SequencialCorrecao),
           IntToStr(c.Tipo), c.NumeroRecibo, IntToStr(c.CodigoRetorno), c.MensagemRetorno,
           runtime::Utf8ToCp1252(c.XMLRetorno), c.NumeroProtocolo,
           IntToStr(c.Estado == TEstado::Existente && &c.Nfe() == nfe.get() && !c.ChaveLida())}));
    EXPECT_EQ(carregado, esperado);
    listas[0] += nfe->Itens.Count();
    listas[1] += nfe->Pagamentos.Count();
    listas[2] += nfe->Faturas.Count();
    listas[3] += nfe->Comunicacoes.Count();
  }
  // Two empty lists compare as equal, so the checks above would pass without testing anything if
  // the sample lost its rows of one kind. Summed over the invoices, each kind must have at least
  // two.
  for (int linhas : listas)
    EXPECT_GT(linhas, 1);
}

TEST_F(CarregarTest, AMissingRowOrMunicipalityIsNotFoundAndLeavesTheInvoiceAlone) {
  for (int id : {909, 99999}) { // 909's municipality is missing
    SCOPED_TRACE(id);
    std::unique_ptr<TNfe> nfe = Nova(id);
    // The invoice is made with Nova and loaded here, so that the object is still at hand after the
    // exception and its state can be examined.
    EXPECT_EQ(MessageOf<ObjetoNaoEncontradoException>([&] { nfe->Carregar(); }),
              "Objeto não encontrado.");
    // These are the values of a fresh invoice: the load must find the row before it assigns a
    // field, or a caller that catches the exception would be left with a half-filled object.
    EXPECT_EQ(nfe->VersaoLayout, "");
    EXPECT_EQ(nfe->Empresa, nullptr);
    EXPECT_EQ(nfe->Destinatario.Nome, "");
    EXPECT_EQ(nfe->Itens.Count() + nfe->Pagamentos.Count(), 0);
  }
  // The query was freed on that path too.
  EXPECT_EQ(conexao_.DataSetCount(), 0);
}

TEST_F(CarregarTest, WithoutAConnectionNothingIsLoaded) {
  // The load gets its connection through the context, so clearing it there is enough. The refusal
  // must be an exception with a readable message, not a null pointer being followed.
  contexto_->SetConexao(nullptr);
  std::unique_ptr<TNfe> nfe = Nova(4);
  EXPECT_EQ(MessageOf<runtime::EInvalidOperation>([&] { nfe->Carregar(); }),
            "A aplicação não tem conexão com o banco de dados.");
}

// The cases the sample holds, as the invoice objects see them.
TEST_F(CarregarTest, SampleCases) {
  configuracao_->VersaoLayout = "9.99"; // told apart from the stored "4.00"
  {
    std::unique_ptr<TNfe> nfe = Carregar(910); // three rows, one without its product
    EXPECT_EQ(PsqlRow("SELECT count(*) FROM vendas.itemnotafiscal WHERE idnotafiscal = 910",
                      Env("VEKT_TEST_PG_VENDAS"))[0],
              "3");
    ASSERT_EQ(nfe->Itens.Count(), 2);
    // The product total comes from the loaded items, so the row dropped for want of its product
    // does not count in it either.
    EXPECT_EQ(nfe->Totalizador.ValorProdutos(),
              nfe->Itens[0].ValorProduto() + nfe->Itens[1].ValorProduto());
    // Checked while the invoice is still alive: the queries must be released when the load ends,
    // not when the object is destroyed.
    EXPECT_EQ(conexao_.DataSetCount(), 0);
  }
  {
    std::unique_ptr<TNfe> nfe = Carregar(914); // exact halves go to the even digit
    ASSERT_EQ(nfe->Itens.Count(), 2);
    // 1.03125 lies midway between 1.0312 and 1.0313 and goes to the even 2; 1.09375 goes up to
    // 1.0938 because 8 is even. Rounding ties upward would give 1.0313 for the first, so the pair
    // tells the two rules apart.
    EXPECT_EQ(nfe->Itens[0].Quantidade, 1.0312);
    EXPECT_EQ(nfe->Itens[1].Quantidade, 1.0938);
  }
  // The version is looked for in the row's own column, then in the stored document, then in the
  // configuration. The "9.99" set above marks the invoices that reached the last step.
  struct Versao {
    int id;
    const char *versao;
  };
  for (const Versao &v : {Versao{12, "4.00"},                       // nfeversao
                          Versao{4, "4.00"},                        // none: the stored document's
                          Versao{915, "3.10"}, Versao{916, "9.99"}, // not XML: configured
                          Versao{2, "9.99"}}) {                     // never built
    SCOPED_TRACE(v.id);
    EXPECT_EQ(Carregar(v.id)->VersaoLayout, v.versao);
  }
  {
    std::unique_ptr<TNfe> nfe = Carregar(908);
    // Stored at 23:59:59.5: the fraction goes, and with it no rounding into
    // the next day (the document carries whole seconds).
    const std::string base = Env("VEKT_TEST_PG_VENDAS_BASE"); // yyyy-mm-dd
    // The expected day is cut from the base date by position: year at 0, month at 5, day at 8.
    // std::stoi reads base 10 by default, so "08" is 8 and not a bad octal number.
    EXPECT_EQ(nfe->Identificacao.DataEmissao,
              runtime::EncodeDateTime(std::stoi(base.substr(0, 4)), std::stoi(base.substr(5, 2)),
                                      std::stoi(base.substr(8, 2)), 23, 59, 59, 0));
    EXPECT_EQ(nfe->Identificacao.Modelo, 65);
    // The accountants: both columns of a row, blanks trimmed, empty ones skipped.
    EXPECT_EQ(nfe->AutorizadosXML.Text(),
              "27613548007\r\n55884312000105\r\n85351346893\r\n61798046000192\r\n");
  }
  {
    std::unique_ptr<TNfe> nfe = Carregar(906);
    // The line breaks of the stored text, including the one placed between mensagemfisco and obs,
    // come out as ";" after cleaning.
    EXPECT_EQ(nfe->InformacoesComplementares,
              "Venda sujeita a conferencia;Entregar pela manha;Falar com o Sr. Joao;"
              "Portao lateral");
    // The customer's document keeps its mask, while the state registration below is reduced to
    // digits. A caller that needs the bare CNPJ has to strip it.
    EXPECT_EQ(nfe->Destinatario.CNPJ, "33.014.178/0001-40"); // as written
    EXPECT_EQ(nfe->Destinatario.CPF, "");
    EXPECT_EQ(nfe->Destinatario.IE, "151234566");
  }
  {
    std::unique_ptr<TNfe> nfe = Carregar(911);
    // One column feeds both fields, and just one of them is filled: the 11-digit document here
    // lands in CPF, the 14-digit one of invoice 906 in CNPJ.
    EXPECT_EQ(nfe->Destinatario.CPF, "98765432100");
    EXPECT_EQ(nfe->Destinatario.CNPJ, "");
    EXPECT_EQ(nfe->Emitente.CNPJ, "45572343000169");
    // The expected name goes through the same cleaning function, so the test does not depend on
    // what becomes of the accents and the "&".
    EXPECT_EQ(nfe->Emitente.Nome, LimparTextoXML("Tapajós & Filhos Comércio ME"));
    EXPECT_EQ(nfe->Emitente.Telefone, "9335223000");
    EXPECT_EQ(nfe->Emitente.CEP, "68005100");
    EXPECT_EQ(nfe->Identificacao.CodigoMunicipioFatoGerador, 1506807);
  }
  {
    std::unique_ptr<TNfe> nfe = Carregar(5); // "ISENTO" has no digits
    EXPECT_EQ(nfe->Destinatario.IE, "");
  }
  {
    std::unique_ptr<TNfe> nfe = Carregar(901); // credit transfer
    EXPECT_TRUE(nfe->TransferenciaCreditoIcms);
    ASSERT_EQ(nfe->Itens.Count(), 1);
    EXPECT_EQ(nfe->Itens[0].ModalidadeBC, 3);
    // An ordinary invoice for contrast. The temporary pointer lives until the end of the full
    // expression, so the item can be read through it.
    EXPECT_EQ(Carregar(12)->Itens[0].ModalidadeBC, 0);
  }
  {
    std::unique_ptr<TNfe> nfe = Carregar(904); // Simples Nacional, CSOSN 101
    ASSERT_GT(nfe->Itens.Count(), 0);
    for (const TNfeProdutoItem &item : nfe->Itens)
      EXPECT_EQ(item.PercentualCreditoSN, 2.56);
    EXPECT_EQ(Carregar(903)->Itens[0].PercentualCreditoSN, 0); // CRT 3
  }
  {
    std::unique_ptr<TNfe> nfe = Carregar(902); // a return
    EXPECT_TRUE(nfe->Devolucao());
    // An NF-e access key has 44 characters, so a complete key of the returned invoice must be
    // there.
    EXPECT_EQ(nfe->Identificacao.ChaveReferenciada.size(), 44u);
  }
  {
    std::unique_ptr<TNfe> nfe = Carregar(913);
    EXPECT_EQ(nfe->Destinatario.Nome, LimparTextoXML("D'Ávila & Filhos Ltda"));
    // Literals instead of a call to the cleaning function: they pin down that accents are gone
    // from the loaded text, which a comparison through LimparTextoXML alone would not show.
    EXPECT_EQ(nfe->Destinatario.Municipio, "Belem");
    ASSERT_EQ(nfe->Itens.Count(), 1);
    EXPECT_EQ(nfe->Itens[0].Descricao, "Peca plastica 20cm");
    EXPECT_EQ(nfe->Itens[0].CodigoBarras, "7895678901239");
    // By default the item's code is the product id. The test of the configuration's switches shows
    // the other choice, the product's reference.
    EXPECT_EQ(nfe->Itens[0].Codigo, "8");
  }
}

// The configuration's switches, each against the sample.
TEST_F(CarregarTest, ConfigurationSwitches) {
  // Loaded before any switch is touched, as the baseline. Later changes to the configuration do
  // not reach this object, as each effect needs a new load.
  std::unique_ptr<TNfe> padrao = Carregar(4); // two instalments, a sale with a customer number
  ASSERT_EQ(padrao->Faturas.Count(), 2);
  ASSERT_GT(padrao->Itens.Count(), 0);
  EXPECT_EQ(padrao->Identificacao.TipoEmissao, 1);
  const std::string nome = padrao->Destinatario.Nome;

  configuracao_->IncluirFaturas = false;
  configuracao_->RecalcularFaturas = true; // nothing to recompute
  EXPECT_EQ(Carregar(4)->Faturas.Count(), 0);

  configuracao_->IncluirFaturas = true;
  std::unique_ptr<TNfe> recalculada = Carregar(4);
  ASSERT_EQ(recalculada->Faturas.Count(), 2);
  // The comparison is exact, so instalments rounded independently would not pass: 0.03 split into
  // 0.02 and 0.02 adds up to 0.04. Any remainder has to be settled within the instalments.
  EXPECT_EQ(recalculada->Faturas[0].Valor + recalculada->Faturas[1].Valor,
            recalculada->Totalizador.ValorNota());
  // Recomputing replaces the amounts and leaves the instalment's number alone.
  EXPECT_EQ(recalculada->Faturas[0].Numero, padrao->Faturas[0].Numero);

  // These four can be switched together because each shows in a different field: the emission
  // type, the item's code, its barcode and the customer's name.
  configuracao_->UtilizarWebServiceSVCRS = true;
  configuracao_->UtilizarReferenciaProduto = true;
  configuracao_->IncluirCodigoBarrasProduto = false;
  configuracao_->Ambiente = 1; // production: the customer number joins the name
  std::unique_ptr<TNfe> producao = Carregar(4);
  EXPECT_EQ(producao->Identificacao.TipoEmissao, 7);
  // The number is read from the sale, since that is where the customer's id is kept; an invoice
  // without a sale has none to add, as invoice 10 shows below.
  const std::string idcliente = PsqlRow("SELECT idcliente FROM vendas.saida WHERE idsaida = 5004",
                                        Env("VEKT_TEST_PG_VENDAS"))[0];
  EXPECT_EQ(producao->Destinatario.Nome, nome + " (" + idcliente + ")");
  EXPECT_EQ(Carregar(15)->Destinatario.Nome.find('('), std::string::npos); // no customer number
  EXPECT_EQ(Carregar(10)->Destinatario.Nome.find('('), std::string::npos); // no sale
  for (const TNfeProdutoItem &item : producao->Itens) {
    EXPECT_EQ(item.CodigoBarras, "");
    EXPECT_EQ(item.Codigo.size(), 7u) << item.Codigo; // "ARZ-001"
  }

  // The company's CNPJ loses its mask only: an alphanumeric one keeps its letters.
  for (int i = 0; i < configuracao_->Empresas.Count(); ++i)
    configuracao_->Empresas[i].CNPJ = "12.abc.345/01de-35";
  // Letters are also raised to upper case: "12.abc.345/01de-35" loses its dots, slash and hyphen
  // and becomes 14 characters. Every company was given this value, so it does not matter which one
  // invoice 4 belongs to.
  EXPECT_EQ(Carregar(4)->Emitente.CNPJ, "12ABC34501DE35");
}

// The texts of an invoice that come from the database, in one string.
std::string Textos(const TNfe &nfe) {
  const TNfeDestinatario &d = nfe.Destinatario;
  // The documents are included beside the cleaned texts, so one comparison covers both the
  // converted columns and the bytes that must not be converted.
  std::string textos =
      Texto({nfe.InformacoesComplementares, nfe.XML, nfe.XMLAssinado, d.Nome, d.Logradouro,
             d.Numero, d.Complemento, d.Bairro, d.Municipio, nfe.Identificacao.NaturezaOperacao,
             nfe.Transporte.RazaoSocial, nfe.Transporte.Municipio});
  for (const TNfeProdutoItem &i : nfe.Itens)
    textos += Texto({i.Descricao, i.Unidade, i.InformacaoAdicional, i.DescricaoANP});
  for (const TNfeComunicacao &c : nfe.Comunicacoes)
    textos += Texto({c.MensagemRetorno, c.TextoCartaCorrecao, c.XMLRetorno});
  return textos;
}

// The server converts for the connection's code page whatever the database
// holds; documents are bytes and pass untouched.
TEST_F(CarregarTest, Win1252AndUtf8DatabasesGiveTheSameTexts) {
  for (int id : {2, 8, 10, 906, 913, 917}) {
    SCOPED_TRACE(id);
    // Reconnects on every turn, because the previous one left the fixture on the UTF8 database.
    Conectar(Env("VEKT_TEST_PG_VENDAS"));
    const std::string win1252 = Textos(*Carregar(id));
    Conectar(Env("VEKT_TEST_PG_VENDAS_UTF8"));
    EXPECT_EQ(Textos(*Carregar(id)), win1252);
  }
  std::unique_ptr<TNfe> nfe = Carregar(8); // from the UTF8 database
  ASSERT_EQ(nfe->Comunicacoes.Count(), 2);
  // Accents survive here, unlike in an item's description: the server's reply is kept as it was
  // received and is not cleaned for the document.
  EXPECT_EQ(nfe->Comunicacoes[0].MensagemRetorno, "Rejeição: Falha no Schema XML do lote de NFe");
  nfe = Carregar(913);
  // The loop above proves the two databases agree, but they could agree on a wrong text. Known
  // literals settle that.
  EXPECT_EQ(nfe->Destinatario.Nome, LimparTextoXML("D'Ávila & Filhos Ltda"));
  EXPECT_EQ(nfe->Itens[0].Descricao, "Peca plastica 20cm");
}

// Invoices changed for one case each, in a copy of the sample database.
using CarregarCopiaTest = test::VendasCopiaTest;

TEST_F(CarregarCopiaTest, OddValuesOfTheHost) {
  // One batch prepares two invoices before anything is loaded: 12 gets unusual values that are
  // still present, 4 gets NULL in columns of different types.
  Executar("UPDATE vendas.notafiscal SET tiponotafiscal = 's', transpmodofrete = '2', "
           "mensagemfisco = 'A', obs = 'B' WHERE idnotafiscal = 12;"
           "INSERT INTO vendas.nfepagamento VALUES (12, 101, 1.5);"
           "UPDATE vendas.notafiscal SET mensagemfisco = NULL, obs = NULL, serie = NULL, "
           "desconto = NULL, transpvolumes = NULL, pesobruto = NULL, nfexml = NULL, "
           "nfechave = NULL WHERE idnotafiscal = 4;"
           "UPDATE vendas.itemnotafiscal SET icms = NULL, quantidade = NULL, "
           "valorunidade = NULL, infoadicional = NULL WHERE idnotafiscal = 4");
  std::unique_ptr<TNfe> nfe = Carregar(12);
  // The letter is compared with its case: 's' counts as 0, while the "S" of invoice 60 below gives
  // 1. A freight mode other than '0' or '1' likewise falls to 9.
  EXPECT_EQ(nfe->Identificacao.TipoNota, 0);
  EXPECT_EQ(nfe->Transporte.ModalidadeFrete, 9);
  EXPECT_EQ(nfe->InformacoesComplementares, "A;B");
  ASSERT_GT(nfe->Pagamentos.Count(), 1);
  // The added payment is last because the list is ordered by the two-digit code, and "10" sorts
  // after "01". Its amount of 1.5 is 15000 in raw units.
  EXPECT_EQ(nfe->Pagamentos[nfe->Pagamentos.Count() - 1].Forma, "10"); // 101, first two digits
  EXPECT_EQ(nfe->Pagamentos[nfe->Pagamentos.Count() - 1].Valor, Currency::FromRaw(15000));
  EXPECT_EQ(nfe->Pagamentos[0].Forma, "01");

  EXPECT_EQ(Carregar(60)->Identificacao.TipoNota, 1); // "S"
  // NULL reads as "", 0 and the zero moment.
  nfe = Carregar(4);
  // Both texts are NULL and read as "", but the line break that joins them is still added and then
  // cleaned into ";".
  EXPECT_EQ(nfe->InformacoesComplementares, ";");
  EXPECT_EQ(nfe->Identificacao.Serie, 0);
  EXPECT_EQ(nfe->Identificacao.Chave, "");
  EXPECT_TRUE(nfe->Identificacao.DataContingencia.IsZero());
  EXPECT_EQ(nfe->Totalizador.ValorDesconto, Currency());
  EXPECT_EQ(nfe->Transporte.Volumes, 0);
  EXPECT_EQ(nfe->Transporte.PesoBruto, 0);
  EXPECT_EQ(nfe->XML, "");
  EXPECT_EQ(nfe->VersaoLayout, "4.00"); // the configuration's, without a document
  ASSERT_GT(nfe->Itens.Count(), 0);
  EXPECT_EQ(nfe->Itens[0].AliquotaICMS, 0);
  EXPECT_EQ(nfe->Itens[0].Quantidade, 0);
  EXPECT_EQ(nfe->Itens[0].ValorUnitario, Currency());
  EXPECT_EQ(nfe->Itens[0].InformacaoAdicional, "");
  EXPECT_FALSE(Carregar(5)->Identificacao.DataContingencia.IsZero()); // printed in contingency
}

TEST_F(CarregarCopiaTest, ACompanyOutsideTheListFailsWithTheListsIndexError) {
  // The column counts from 1 and the list from 0, so 4 asks for index 3, the number in the message
  // below. The sample's configuration has no company there.
  Executar("UPDATE vendas.notafiscal SET tipolayout = 4 WHERE idnotafiscal = 12");
  std::unique_ptr<TNfe> nfe = Nova(12);
  EXPECT_EQ(MessageOf<runtime::EListError>([&] { nfe->Carregar(); }),
            "List index out of bounds (3)");
  // The lookup failed before the pointer was assigned, so no stale or partial company is left
  // behind, and the query open at that moment was released.
  EXPECT_EQ(nfe->Empresa, nullptr);
  EXPECT_EQ(conexao_.DataSetCount(), 0);
}

// A statement that fails stops the load with the driver's error: what came
// before stays, nothing after it is read, and the query is freed.
TEST_F(CarregarCopiaTest, AFailingStatementStopsTheLoad) {
  // Renaming the column makes the payments statement fail on the server itself, in the middle of a
  // load whose earlier statements succeed.
  Executar("ALTER TABLE vendas.nfepagamento RENAME COLUMN valor TO valorpago");
  std::unique_ptr<TNfe> nfe = Nova(4);
  std::string erro;
  // Catches by the standard base class because what matters is the message, which must name the
  // column, and not the driver's exception type.
  try {
    nfe->Carregar();
  } catch (const std::exception &e) {
    erro = e.what();
  }
  // Restored before the checks, since the load at the end of this test needs the column and so
  // does any later use of this copy.
  Executar("ALTER TABLE vendas.nfepagamento RENAME COLUMN valorpago TO valor");
  EXPECT_NE(erro.find("valor"), std::string::npos) << erro;
  EXPECT_NE(nfe->Destinatario.Nome, "");
  EXPECT_EQ(nfe->Faturas.Count(), 2); // read before the payments
  // Counts cannot be negative, so a sum of 0 means that each of the three lists is empty.
  EXPECT_EQ(nfe->Pagamentos.Count() + nfe->Itens.Count() + nfe->Comunicacoes.Count(), 0);
  EXPECT_EQ(conexao_.DataSetCount(), 0);
  // The failed statement must not spoil what follows: with the column back, a new invoice loads
  // completely.
  EXPECT_EQ(Carregar(4)->Pagamentos.Count(), 1);
}
} // namespace
} // namespace vekt::app
