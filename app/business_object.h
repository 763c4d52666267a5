#pragma once

namespace vekt::app {
/// Where a stored record stands: not yet in the database, in it, or not to be
/// saved. The savers insert a Novo record, update an Existente one and refuse
/// a Deletado one.
enum class TEstado { Novo = 0, Existente = 1, Deletado = 2 };

/// The base of the application's stored records.
class TObjetoNegocio {
public:
  virtual ~TObjetoNegocio() = default;

  TEstado Estado = TEstado::Novo;
};
} // namespace vekt::app
