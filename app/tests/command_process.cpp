// One invoice command run as the main window runs it, in a process of its
// own, for the tests that kill it part-way through:
//   vekt_app_comando enviar|cancelar|carta DATABASE ID SERIAL
// sends, cancels or sends the correction letter below of invoice ID of the
// sales database DATABASE on the server of scripts/with-postgresql, with the
// certificate SERIAL of the user's store; the authority is the one installed
// in the program's folder (AutoridadeSimulada::InstalarNaPastaDoPrograma).
// It writes the message for the user and ends with 0 when the authority
// accepted, 1 when not, 2 on an error (its message written).

#include "app/configuration.h"
#include "app/context.h"
#include "app/invoice.h"
#include "app/tests/sales_database.h"
#include "db/components/connection.h"
#include "db/postgresql/connection.h"
#include "platform/runtime/datetime.h"

#include <cstdlib>
#include <exception>
#include <iostream>
#include <memory>
#include <string>

namespace {
/// The letter a test sends, and sends again after a kill.
constexpr const char *kTextoCarta = "Peso bruto correto: 10 kg; volumes: 2";

bool Executar(vekt::app::TNfe &nfe, const std::string &comando,
              const vekt::app::TNfeCertificado &certificado, std::string &mensagem) {
  if (comando == "enviar")
    return nfe.Enviar(certificado, 7, true, mensagem);
  if (comando == "cancelar")
    return nfe.Cancelar(certificado, "Pedido cancelado pelo cliente", mensagem, 7);
  std::string documento;
  return nfe.EnviarCartaCorrecao(certificado, 7, documento, mensagem, vekt::runtime::Now(),
                                 kTextoCarta);
}
} // namespace

int main(int argc, char **argv) {
  using namespace vekt;
  if (argc != 5) {
    std::cout << "uso: vekt_app_comando enviar|cancelar|carta BANCO ID SERIE\n";
    return 2;
  }
  const std::string comando = argv[1];
  db::postgresql::RegisterPostgreSQLDriver();
  db::components::TDbConnection conexao;
  int resultado = 2;
  try {
    app::test::ConectarVendas(conexao, argv[2]);
    app::TContextoAplicacao contexto(
        std::make_unique<app::TConfiguracao>(std::string(VEKT_VENDAS_DIR) + "/configuracao.xml"),
        &conexao, 7);
    app::TNfe nfe(contexto, std::atoi(argv[3]), "1.0", "", 55);
    nfe.Carregar();
    std::string mensagem;
    resultado = Executar(nfe, comando, app::TNfeCertificado(argv[4]), mensagem) ? 0 : 1;
    std::cout << mensagem << "\n";
  } catch (const std::exception &e) {
    std::cout << e.what() << "\n";
  }
  conexao.Disconnect();
  db::postgresql::DeregisterPostgreSQLDriver();
  return resultado;
}
