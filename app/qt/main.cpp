// The program vektnfe: started by the sales system with the path of its
// configuration file.

#include "app/qt/main_window.h"
#include "app/qt/qt_text.h"
#include "db/postgresql/connection.h"

#include <string>
#include <vector>

int main(int argc, char **argv) {
  using namespace vekt::app;
  qt::TAplicacao aplicacao(argc, argv);
  aplicacao.setApplicationName(qt::ToQString(kTituloAplicacao));
  vekt::db::postgresql::RegisterPostgreSQLDriver();
  int codigo = 0;
  {
    qt::MainWindow janela;
    if (!janela.Iniciar(std::vector<std::string>(argv, argv + argc))) {
      codigo = janela.CodigoSaida();
    } else {
      janela.showMaximized();
      codigo = aplicacao.exec();
    }
  } // the window closes its connection before the driver goes
  vekt::db::postgresql::DeregisterPostgreSQLDriver();
  return codigo;
}
