#pragma once

#include "fiscal/model/enums.h"
#include "platform/runtime/datetime.h"

#include <string>

namespace vekt::fiscal::model {
/// The authorisation protocol of one invoice.
class TProcNFe {
public:
  std::string ArquivoNFe;
  std::string ArquivoRetConsReci;
  std::string ArquivoRetConsSit;
  TVektTipoAmbiente tpAmb{};
  std::string verAplic;
  std::string chNFe;
  runtime::TDateTime dhRecbto;
  std::string nProt;
  std::string digVal;
  int cStat = 0;
  std::string xMotivo;
  std::string versao; // such as "4.00"
  int cMsg = 0;
  std::string xMsg;
  std::string XmlNFe;
  std::string XmlProtNFe;
};
} // namespace vekt::fiscal::model
