#include "fiscal/messages/consultation.h"
#include "fiscal/messages/csc.h"
#include "fiscal/messages/distribution.h"
#include "fiscal/messages/event_reply.h"
#include "fiscal/messages/protocol.h"
#include "fiscal/messages/status_register.h"
#include "fiscal/messages/voiding.h"
#include "fuzz/fuzz_target.h"

// The first byte picks the reply reader; the rest is the reply. Every reader
// answers false for a reply it cannot read, and never raises.
VEKT_FUZZ_TARGET(authority_reply) {
  using namespace vekt::fiscal::messages;
  if (size == 0)
    return 0;
  const std::string reply(vekt::fuzz::InputText(data + 1, size - 1));
  const auto read = [&](auto &&ret) {
    ret.XmlRetorno = reply;
    ret.LerXml();
  };
  return vekt::fuzz::ExpectNoErrors([&] {
    switch (data[0] % 9) {
    case 0:
      return read(TRetEventoNFe());
    case 1:
      return read(TRetConsStatServ("retConsStatServ"));
    case 2: {
      TRetConsReciDFe ret("NFe");
      ret.Leitor.Arquivo = reply;
      ret.LerXml();
      return;
    }
    case 3:
      return read(TretEnvDFe());
    case 4:
      return read(TRetConsSitNFe("4.00"));
    case 5:
      return read(TRetDistDFeInt(nullptr, "NFe"));
    case 6:
      return read(TRetConsCad());
    case 7:
      return read(TRetInutNFe());
    default:
      return read(TRetAdmCSCNFCe());
    }
  });
}
