#pragma once

// The sample sales database of scripts/with-postgresql as the program reaches
// it: its connection (user vendas, code page WIN1252), the sample's
// configuration and the program's Logs folder, for the whole run. Without
// the server's variables nothing connects and the benchmarks report
// themselves skipped.

#include "app/configuration.h"
#include "app/context.h"
#include "app/invoice.h"
#include "base/files.h"
#include "bench/server.h"
#include "db/components/connection.h"
#include "db/components/query.h"
#include "db/postgresql/connection.h"
#include "platform/runtime/files.h"

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace vekt::bench {
struct BaseDeVendas {
  BaseDeVendas() {
    missing = MissingVariable({"VEKT_TEST_PG_HOST", "VEKT_TEST_PG_PORT", "VEKT_TEST_PG_VENDAS"},
                              "scripts/with-postgresql");
    if (!missing.empty())
      return;
    db::postgresql::RegisterPostgreSQLDriver();
    conexao.SetProtocol("postgresql-8.x");
    conexao.SetUser("vendas");
    conexao.SetPassword("velmira.307");
    conexao.SetHostName(Variable("VEKT_TEST_PG_HOST"));
    conexao.SetPort(std::atoi(Variable("VEKT_TEST_PG_PORT")));
    conexao.SetDatabase(Variable("VEKT_TEST_PG_VENDAS"));
    conexao.Properties().Add("codepage=WIN1252");
    contexto = std::make_unique<app::TContextoAplicacao>(
        std::make_unique<app::TConfiguracao>(VEKT_VENDAS_CONFIGURACAO), &conexao, 7);
    runtime::ForceDirectories(base::PastaDoAplicativo() + "Logs");
  }
  BaseDeVendas(const BaseDeVendas &) = delete;
  BaseDeVendas &operator=(const BaseDeVendas &) = delete;

  /// Runs \p comandos, one statement each, in order.
  void Executar(const std::vector<std::string> &comandos) {
    db::components::TDbQuery sql;
    sql.SetConnection(&conexao);
    for (const std::string &comando : comandos) {
      sql.SQL().SetText(comando);
      sql.ExecSQL();
    }
  }
  /// Invoice \p id loaded as the program loads it.
  std::unique_ptr<app::TNfe> Carregada(int id) const {
    auto nfe = std::make_unique<app::TNfe>(*contexto, id, "1.0", "", 55);
    nfe->Carregar();
    return nfe;
  }

  db::components::TDbConnection conexao;
  std::unique_ptr<app::TContextoAplicacao> contexto;
  std::string missing; ///< why nothing connects; "" when it does
};
} // namespace vekt::bench
