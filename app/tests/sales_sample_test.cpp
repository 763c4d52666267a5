#include <gtest/gtest.h>

#include "app/tests/sales_database.h"
#include "base/validator.h"

#include <set>
#include <string>

namespace vekt::app {
namespace {
using test::Env;
using test::PsqlRow;
using test::PsqlRows;

// The documents of the sample as the program reads them pass the project's
// validator: a wrong check digit would be refused by the authority later.
TEST(SalesSample, DocumentsPassTheValidator) {
  const std::string db = Env("VEKT_TEST_PG_VENDAS");
  int documentos = 0;
  for (const auto &row :
       PsqlRows("SELECT DISTINCT nf.documentocliente, nf.cepcliente, uf.sigla "
                "FROM vendas.notafiscal nf JOIN vendas.municipio m USING (idmunicipio) "
                "JOIN vendas.uf USING (iduf) "
                "UNION SELECT transpcnpj, '', '' FROM vendas.notafiscal WHERE transpcnpj <> '' "
                "UNION SELECT trim(cpf), '', '' FROM vendas.contabilista WHERE trim(cpf) <> '' "
                "UNION SELECT cnpj, '', '' FROM vendas.contabilista WHERE cnpj <> ''",
                db)) {
    SCOPED_TRACE(row[0]);
    EXPECT_EQ(base::VerificarCPFouCNPJ(row[0]), "");
    if (!row[1].empty()) {
      EXPECT_EQ(base::VerificarDocumento(base::docCEP, row[1], row[2]), "") << row[1];
    }
    ++documentos;
  }
  EXPECT_GE(documentos, 20);
  const auto gtins =
      PsqlRows("SELECT codigobarras FROM vendas.produto WHERE codigobarras <> ''", db);
  ASSERT_GE(gtins.size(), 10u);
  for (const auto &row : gtins)
    EXPECT_EQ(base::VerificarGTIN(row[0]), "") << row[0];
}

// What the tests and the demonstration rely on being in the sample.
TEST(SalesSample, HoldsEveryStatusModelCompanyAndTheEdgeInvoices) {
  const std::string db = Env("VEKT_TEST_PG_VENDAS");
  EXPECT_EQ(PsqlRow("SELECT string_agg(DISTINCT nfestatus::text, ',' ORDER BY nfestatus::text), "
                    "string_agg(DISTINCT codigomodelo, ','), "
                    "string_agg(DISTINCT tipolayout::text, ',') FROM vendas.notafiscal",
                    db),
            (std::vector<std::string>{"0,1,2,3,4,5,6,7,8", "55,65", "1,2,3"}));
  // The month's invoices on the 31 days before the base date; the base
  // date's are 901 to 917 alone (the day the program opens on), the last at
  // its end.
  const std::string base = Env("VEKT_TEST_PG_VENDAS_BASE");
  EXPECT_EQ(PsqlRow("SELECT min(dataemissao)::date, max(dataemissao)::date FROM vendas.notafiscal "
                    "WHERE idnotafiscal < 900",
                    db),
            PsqlRow("SELECT DATE '" + base + "' - 31, DATE '" + base + "' - 1", db));
  EXPECT_EQ(PsqlRow("SELECT min(idnotafiscal), max(idnotafiscal), max(dataemissao) "
                    "FROM vendas.notafiscal WHERE dataemissao >= DATE '" +
                        base + "'",
                    db),
            (std::vector<std::string>{"901", "917", base + " 23:59:59.5"}));
  EXPECT_EQ(PsqlRow("SELECT min(n), max(n) FROM (SELECT count(*) AS n FROM vendas.itemnotafiscal "
                    "GROUP BY idnotafiscal) x",
                    db),
            (std::vector<std::string>{"1", "50"}));
  // Status 3 to 8 rows come from an earlier system: no documents.
  EXPECT_EQ(PsqlRow("SELECT count(*) FROM vendas.notafiscal WHERE nfestatus >= 3 AND "
                    "(nfexml IS NOT NULL OR nfexmlassinado IS NOT NULL)",
                    db)[0],
            "0");
  // The same rows in the UTF-8 copy, whose texts the server converts.
  const std::string sql = "SELECT nomecliente, obs FROM vendas.notafiscal ORDER BY idnotafiscal";
  EXPECT_EQ(PsqlRows(sql, db), PsqlRows(sql, Env("VEKT_TEST_PG_VENDAS_UTF8")));
  EXPECT_EQ(PsqlRow("SELECT nomecliente FROM vendas.notafiscal WHERE idnotafiscal = 913", db)[0],
            "D'Ávila & Filhos Ltda");
}
} // namespace
} // namespace vekt::app
