#pragma once

// The sales database of scripts/with-postgresql: psql as an independent
// reader, the program's connection to it, and a private copy for the tests
// that write.

#include "app/configuration.h"
#include "app/database_object.h"
#include "app/context.h"
#include "app/invoice.h"
#include "db/components/connection.h"
#include "db/components/query.h"
#include "db/postgresql/tests/server.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vekt::app::test {
using db::postgresql::test::Env;

/// The rows \p sql gives in \p database, read by psql as the server's
/// administrator, in Windows-1252; NULL reads as "".
inline std::vector<std::vector<std::string>> PsqlRows(const std::string &sql,
                                                      const std::string &database) {
  int status = 0;
  // Unit and record separators: the texts hold "|" and line breaks.
  const std::string out = vekt::testing::CommandOutput(
      "PGCLIENTENCODING=WIN1252 PGPASSWORD=" +
          vekt::testing::ShellQuote(Env("VEKT_TEST_PG_PASSWORD")) + " " +
          vekt::testing::ShellQuote(Env("VEKT_TEST_PG_PSQL")) +
          " -X -A -t -q -v ON_ERROR_STOP=1 -F " + vekt::testing::ShellQuote("\x1f") + " -R " +
          vekt::testing::ShellQuote("\x1e") + " -h 127.0.0.1 -p " + Env("VEKT_TEST_PG_PORT") +
          " -U " + Env("VEKT_TEST_PG_USER") + " -d " + database + " -c " +
          vekt::testing::ShellQuote(sql),
      &status);
  if (status != 0)
    throw std::runtime_error("psql failed: " + sql);
  std::vector<std::vector<std::string>> rows;
  size_t start = 0;
  while (start < out.size()) {
    size_t end = out.find('\x1e', start);
    if (end == std::string::npos)
      end = out.size();
    std::string line = out.substr(start, end - start);
    if (end == out.size() && !line.empty() && line.back() == '\n') // psql's last line break
      line.pop_back();
    std::vector<std::string> row;
    size_t field = 0;
    for (size_t sep; (sep = line.find('\x1f', field)) != std::string::npos; field = sep + 1)
      row.push_back(line.substr(field, sep - field));
    row.push_back(line.substr(field));
    rows.push_back(std::move(row));
    start = end + 1;
  }
  return rows;
}

/// The one row of \p sql. \throws std::runtime_error for another count.
inline std::vector<std::string> PsqlRow(const std::string &sql, const std::string &database) {
  std::vector<std::vector<std::string>> rows = PsqlRows(sql, database);
  if (rows.size() != 1)
    throw std::runtime_error("not one row: " + sql);
  return rows[0];
}

/// Sets \p conexao up as the program connects to the sales database
/// \p database of the server of scripts/with-postgresql: user vendas, code
/// page WIN1252; closed first, opened by its first statement.
inline void ConectarVendas(db::components::TDbConnection &conexao, const std::string &database) {
  conexao.Disconnect();
  conexao.SetProtocol("postgresql-8.x");
  conexao.SetUser("vendas");
  conexao.SetPassword("velmira.307");
  conexao.SetHostName(Env("VEKT_TEST_PG_HOST"));
  conexao.SetPort(std::stoi(Env("VEKT_TEST_PG_PORT")));
  conexao.SetDatabase(database);
  conexao.Properties().Clear();
  conexao.Properties().Add("codepage=WIN1252");
}

// Invoices of the sales sample loaded as the program does: its connection
// (user vendas, code page WIN1252) and the sample's configuration, which a
// test may change before making an invoice.
class VendasTest : public ::testing::Test {
protected:
  VendasTest() {
    auto configuracao =
        std::make_unique<TConfiguracao>(std::string(VEKT_VENDAS_DIR) + "/configuracao.xml");
    configuracao_ = configuracao.get();
    contexto_ = std::make_unique<TContextoAplicacao>(std::move(configuracao), &conexao_, 7);
    Conectar(Env("VEKT_TEST_PG_VENDAS"));
  }
  void SetUp() override { db::postgresql::RegisterPostgreSQLDriver(); }
  void TearDown() override {
    conexao_.Disconnect();
    db::postgresql::DeregisterPostgreSQLDriver();
  }

  void Conectar(const std::string &database) { ConectarVendas(conexao_, database); }

  std::unique_ptr<TNfe> Nova(int id) {
    return std::make_unique<TNfe>(*contexto_, id, "1.0", "", 55);
  }
  std::unique_ptr<TNfe> Carregar(int id) {
    std::unique_ptr<TNfe> nfe = Nova(id);
    nfe->Carregar();
    return nfe;
  }

  db::components::TDbConnection conexao_;
  TConfiguracao *configuracao_; // owned by contexto_
  std::unique_ptr<TContextoAplicacao> contexto_;
};

/// Runs \p enquanto while another session on \p database holds the locks
/// \p travas take ("SELECT ... FOR UPDATE", "LOCK TABLE ..."), as a station
/// stopped inside its save would. With \p limite seconds (0: none) that
/// session ends once idle that long in its transaction, its locks with it: a
/// wait the program does not bound ends then.
inline void ComTravas(const std::string &database, const std::vector<std::string> &travas,
                      int limite, const std::function<void()> &enquanto) {
  db::components::TDbConnection parada;
  ConectarVendas(parada, database);
  TObjetoDb(parada).EmTransacao([&] {
    db::components::TDbQuery query;
    query.SetConnection(&parada);
    query.SQL().SetText("SET idle_in_transaction_session_timeout = '" + std::to_string(limite) +
                        "s'");
    query.ExecSQL();
    for (const std::string &trava : travas) {
      query.SQL().SetText(trava);
      if (trava.rfind("SELECT", 0) == 0)
        query.Open();
      else
        query.ExecSQL();
    }
    enquanto();
  });
}

/// ComTravas on the row of invoice \p id.
inline void ComNotaTravada(const std::string &database, int id, int limite,
                           const std::function<void()> &enquanto) {
  ComTravas(database,
            {"SELECT idnotafiscal FROM vendas.notafiscal WHERE idnotafiscal = " +
             std::to_string(id) + " FOR UPDATE"},
            limite, enquanto);
}

/// Returns once \p sessoes sessions on \p database wait for a lock, or after a
/// minute: the server looks, every 50 ms.
inline void EsperarTravadas(const std::string &database, int sessoes) {
  PsqlRows("DO $$BEGIN FOR i IN 1..1200 LOOP PERFORM pg_stat_clear_snapshot(); "
           "EXIT WHEN (SELECT count(*) FROM pg_stat_activity WHERE datname = current_database() "
           "AND wait_event_type = 'Lock') >= " +
               std::to_string(sessoes) + "; PERFORM pg_sleep(0.05); END LOOP; END$$",
           database);
}

/// The server ends \p conexao's session on \p database, asked from another
/// session, as a server restarted or a network lost would; waits until it
/// has ended. The program notices only on its next statement.
inline void EncerrarSessao(db::components::TDbConnection &conexao, const std::string &database) {
  db::components::TDbQuery sessao;
  sessao.SetConnection(&conexao);
  sessao.SQL().SetText("SELECT pg_backend_pid()");
  sessao.Open();
  const std::string pid = sessao.Fields(0).AsString();
  sessao.Close();
  ASSERT_EQ(PsqlRow("SELECT pg_terminate_backend(" + pid + ", 10000)", database)[0], "t");
}

/// Another station on a sales database: a program instance of its own, with
/// its own connection (user 8) to \p database, loading its own invoices.
class OutraEstacao {
public:
  explicit OutraEstacao(const std::string &database)
      : contexto_(
            std::make_unique<TConfiguracao>(std::string(VEKT_VENDAS_DIR) + "/configuracao.xml"),
            &conexao_, 8) {
    ConectarVendas(conexao_, database);
  }
  ~OutraEstacao() { conexao_.Disconnect(); }
  OutraEstacao(const OutraEstacao &) = delete;
  OutraEstacao &operator=(const OutraEstacao &) = delete;

  /// Invoice \p id as this station loads it.
  std::unique_ptr<TNfe> Carregar(int id) {
    auto nfe = std::make_unique<TNfe>(contexto_, id, "1.0", "", 55);
    nfe->Carregar();
    return nfe;
  }

private:
  db::components::TDbConnection conexao_;
  TContextoAplicacao contexto_;
};

/// A copy of the sample, for a test suite that writes; its name, which ends
/// in \p sufixo.
inline std::string CriarCopiaVendas(const std::string &sufixo = "") {
  const std::string copia = "vekt_vendas_copia_" + std::to_string(::getpid()) + sufixo;
  PsqlRows("CREATE DATABASE " + copia + " TEMPLATE " + Env("VEKT_TEST_PG_VENDAS_MODELO") +
               " OWNER vendas",
           "postgres");
  // Settings of a database are not copied with it.
  PsqlRows("ALTER DATABASE " + copia + " SET timezone = 'America/Belem'", "postgres");
  return copia;
}

inline void DescartarCopiaVendas(const std::string &copia) {
  PsqlRows("DROP DATABASE IF EXISTS " + copia + " WITH (FORCE)", "postgres");
}

/// Another copy of the sample beside the suite's, dropped with this object.
class OutraCopiaVendas {
public:
  OutraCopiaVendas() : Nome(CriarCopiaVendas("_outra")) {}
  ~OutraCopiaVendas() { DescartarCopiaVendas(Nome); }
  OutraCopiaVendas(const OutraCopiaVendas &) = delete;
  OutraCopiaVendas &operator=(const OutraCopiaVendas &) = delete;

  const std::string Nome;
};

// The same on a copy of the sample made for the test suite and dropped after it.
class VendasCopiaTest : public VendasTest {
protected:
  static void SetUpTestSuite() { copia_ = CriarCopiaVendas(); }
  static void TearDownTestSuite() { DescartarCopiaVendas(copia_); }
  VendasCopiaTest() { Conectar(copia_); }

  static void Executar(const std::string &sql) { PsqlRows(sql, copia_); }

  /// tipo/codigoretorno of the communications of invoice \p id, oldest
  /// first, after the first \p desde.
  static std::vector<std::string> Historico(int id, int desde = 0) {
    std::vector<std::string> linhas;
    for (const auto &linha : PsqlRows(
             "SELECT tipo || '/' || codigoretorno FROM "
             "vendas.nfecomunicacao WHERE idnotafiscal = " +
                 std::to_string(id) + " ORDER BY idnfecomunicacao OFFSET " + std::to_string(desde),
             copia_))
      linhas.push_back(linha[0]);
    return linhas;
  }

  /// Makes the statement that \p quando names (a trigger's timing, table,
  /// level and condition: "BEFORE INSERT ON vendas.x FOR EACH ROW") kill its
  /// own connection, as a server restarted or a network lost would, until
  /// DerrubarNao(table).
  static void Derrubar(const std::string &quando) {
    Executar("CREATE OR REPLACE FUNCTION vendas.derrubar() RETURNS trigger LANGUAGE plpgsql AS "
             "$$BEGIN PERFORM pg_terminate_backend(pg_backend_pid()); RETURN NEW; END$$;"
             "CREATE TRIGGER derrubar " +
             quando + " EXECUTE FUNCTION vendas.derrubar()");
  }
  static void DerrubarNao(const std::string &tabela) {
    Executar("DROP TRIGGER derrubar ON " + tabela);
  }

  static inline std::string copia_;
};
} // namespace vekt::app::test
