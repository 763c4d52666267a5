// One invoice command run as the main window runs it, in a process of its
// own, for the tests that kill it part-way through or run stations side by
// side:
//   vekt_app_comando enviar|cancelar|carta|consultar|imprimir DATABASE ID SERIAL [TIMEOUT]
// sends, cancels, sends the correction letter below of, consults or stores
// as printed (the DANFE's print without the printing program) invoice ID of
// the sales database DATABASE on the server of scripts/with-postgresql,
// with the certificate SERIAL of the user's store, waiting at most TIMEOUT
// milliseconds for each answer (the program's own time-out when none); the
// authority is the one installed in the program's folder
// (AutoridadeSimulada::InstalarNaPastaDoPrograma).
// It writes the message for the user and ends with 0 when the authority
// accepted (or the print was stored), 1 when not, 2 on an error (its message
// written).
//   vekt_app_comando guardadas DATABASE 0 SERIAL
// stores the voiding answers kept in the program's folder, as the program's
// start does (GravarInutilizacoesPendentes): it writes what it stored and
// what it told, and ends with 0.

#include "app/configuration.h"
#include "app/context.h"
#include "app/inutilizacao_pendente.h"
#include "app/invoice.h"
#include "app/tests/sales_database.h"
#include "db/components/connection.h"
#include "db/postgresql/connection.h"
#include "fiscal/services/nfe_component.h"
#include "platform/runtime/datetime.h"
#include "platform/runtime/exception.h"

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
  if (comando == "enviar") {
    // As the window's send refuses it.
    if (nfe.Status != 1 && nfe.Status != 4 && nfe.Status != 7)
      throw vekt::runtime::Exception("Somente é possível enviar notas nos estados \"Criada\", "
                                     "\"Processada ERRO\" e \"Impressa Contingência");
    return nfe.Enviar(certificado, 7, true, mensagem);
  }
  if (comando == "cancelar")
    return nfe.Cancelar(certificado, "Pedido cancelado pelo cliente", mensagem, 7);
  if (comando == "consultar")
    return nfe.Consultar(certificado, 7, mensagem);
  if (comando == "imprimir") {
    if (nfe.Status != 3 && nfe.Status != 5 && nfe.Status != 6)
      throw vekt::runtime::Exception("Somente podem ser impressas notas com status \"Processada "
                                     "OK\", \"Impressa\" e \"Cancelada\".");
    if (nfe.Status == 3)
      nfe.Status = 5;
    nfe.Salvar();
    return true;
  }
  std::string documento;
  return nfe.EnviarCartaCorrecao(certificado, 7, documento, mensagem, vekt::runtime::Now(),
                                 kTextoCarta);
}
} // namespace

int main(int argc, char **argv) {
  using namespace vekt;
  if (argc != 5 && argc != 6) {
    std::cout << "uso: vekt_app_comando enviar|cancelar|carta|consultar|imprimir|guardadas BANCO "
                 "ID SERIE [TEMPO]\n";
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
    if (comando == "guardadas") {
      const app::GravacaoDasPendentes feito = app::GravarInutilizacoesPendentes(contexto);
      for (const std::string &texto : feito.Gravadas)
        std::cout << "Gravada: " << texto << "\n";
      for (const std::string &texto : feito.Avisos)
        std::cout << "Aviso: " << texto << "\n";
      resultado = 0;
    } else {
      app::TNfe nfe(contexto, std::atoi(argv[3]), "1.0", "", 55);
      nfe.Carregar();
      if (argc == 6)
        nfe.ComponenteNFe->Configuracoes().WebServices().SetTimeOut(std::atoi(argv[5]));
      std::string mensagem;
      resultado = Executar(nfe, comando, app::TNfeCertificado(argv[4]), mensagem) ? 0 : 1;
      std::cout << mensagem << "\n";
    }
  } catch (const std::exception &e) {
    std::cout << e.what() << "\n";
  }
  conexao.Disconnect();
  db::postgresql::DeregisterPostgreSQLDriver();
  return resultado;
}
