#include "base/exception.h"
#include "fiscal/messages/nfe_reader.h"
#include "fiscal/model/nfe_writer.h"
#include "fuzz/fuzz_target.h"

#include <stdexcept>
#include <string>

namespace vekt::fuzz {
// The errors the reader documents for a document it cannot read.
static bool NFeReaderError(const runtime::Exception &error) {
  return IsPlain(error, {"Destino não informado", "Arquivo xml da Nfe não carregado.",
                         "Arquivo xml incorreto.", "Não encontrei o atributo: "}) ||
         Is<base::EVektException>(error) || Is<runtime::EConvertError>(error) ||
         Is<fiscal::model::EVektXmlException>(error);
}

// Reads \p xml into \p nfe; whether it was read.
static bool ReadNFe(const std::string &xml, fiscal::model::TNFe &nfe) {
  fiscal::messages::TNFeXmlReader reader(&nfe);
  reader.Arquivo = xml;
  return reader.LerXml();
}

static std::string WriteNFe(fiscal::model::TNFe &nfe) {
  fiscal::model::TNFeXmlWriter writer(nfe);
  writer.GerarXml();
  return writer.Document().GetXml();
}
} // namespace vekt::fuzz

// A document the reader takes is written, read and written again: the reader
// must read whatever the writer writes, and the two writings must be the
// same, or a field is lost or changed on its way through.
VEKT_FUZZ_TARGET(nfe_reader) {
  using namespace vekt;
  fiscal::model::TNFe nfe;
  bool read = false;
  fuzz::ExpectDocumentedErrors(
      [&] { read = fuzz::ReadNFe(std::string(fuzz::InputText(data, size)), nfe); },
      fuzz::NFeReaderError);
  if (!read)
    return 0;
  const std::string written = fuzz::WriteNFe(nfe);
  fiscal::model::TNFe again;
  if (!fuzz::ReadNFe(written, again))
    throw std::logic_error("the reader refused what the writer wrote");
  const std::string rewritten = fuzz::WriteNFe(again);
  if (rewritten != written) {
    size_t at = 0;
    while (at < written.size() && written[at] == rewritten[at])
      ++at;
    throw std::logic_error("written, read and written again, the document changed at byte " +
                           std::to_string(at) + ": \"" + written.substr(at, 60) + "\" became \"" +
                           rewritten.substr(at, 60) + "\"");
  }
  return 0;
}
