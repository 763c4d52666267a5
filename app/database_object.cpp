#include "app/database_object.h"

namespace vekt::app {
void TObjetoDb::ErroObjetoNaoEncontrado() {
  throw ObjetoNaoEncontradoException("Objeto não encontrado.");
}
} // namespace vekt::app
