#pragma once

#include "app/database_object.h"

namespace vekt::app {
class TNfe;

/// Reads and writes one invoice's rows in the sales database.
class TNfeDb : public TObjetoDb {
public:
  using TObjetoDb::TObjetoDb;

  /// Fills \p nfe, whose IdNotaFiscal is set, from its invoice row, its
  /// instalments (when the configuration includes them), payments, items,
  /// the accountants and its stored communications, then recomputes the
  /// instalments when the configuration asks to. Items whose product or
  /// operation nature is missing are left out.
  /// \throws ObjetoNaoEncontradoException "Objeto não encontrado." when the
  /// invoice row, its municipality or its state is missing: \p nfe is then
  /// untouched. Database and conversion errors pass unchanged; what was
  /// loaded before them stays in \p nfe.
  void Carregar(TNfe &nfe);
};
} // namespace vekt::app
