#include "fiscal/messages/nfe_reader.h"
#include "fuzz/fuzz_target.h"

VEKT_FUZZ_TARGET(nfe_reader) {
  return vekt::fuzz::ExpectDocumentedErrors([&] {
    vekt::fiscal::model::TNFe nfe;
    vekt::fiscal::messages::TNFeXmlReader reader(&nfe);
    reader.Arquivo = vekt::fuzz::InputText(data, size);
    reader.LerXml();
  });
}
