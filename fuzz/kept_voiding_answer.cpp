#include "app/inutilizacao_pendente.h"
#include "app/invoice.h"
#include "fuzz/fuzz_target.h"

#include <string>

// A voiding answer kept in the program folder, as the program's start reads
// it: a file that holds no such answer is refused in words, nothing else.
VEKT_FUZZ_TARGET(kept_voiding_answer) {
  return vekt::fuzz::ExpectDocumentedErrors(
      [&] {
        (void)vekt::app::LerTextoDaInutilizacaoPendente(
            std::string(vekt::fuzz::InputText(data, size)), "Inutilizacoes/fuzz.ini");
      },
      [](const vekt::runtime::Exception &error) {
        return vekt::fuzz::Is<vekt::app::InutilizacaoIlegivelException>(error);
      });
}
