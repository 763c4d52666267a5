#pragma once

#include "db/components/ro_dataset.h"

#include <string>

namespace vekt::db::components {
class TDbConnection;
}

namespace vekt::app {
/// The stored exchanges of one invoice with the tax authority, newest first;
/// communications of a user unknown to the sales system are not listed.
extern const char *const SqlComunicacao;

/// The history dialog's data, apart from its window: qryComunic with its
/// fields (tipo, dataregistro, matricula, codigoretorno, mensagemretorno,
/// numeroprotocolo and the calculated TipoComunicacao) on \p conexao, which
/// outlives it.
class TComunicacaoDetalhes {
public:
  explicit TComunicacaoDetalhes(db::components::TDbConnection &conexao);

  /// Reads the history of invoice \p id again (0 lists nothing).
  /// \throws the database layer's error; the query is then closed.
  void Abrir(int id);
  void qryComunicCalcFields(db::dataset::TDataSet &dataSet);

  db::components::TDbReadOnlyQuery qryComunic;
};
} // namespace vekt::app
