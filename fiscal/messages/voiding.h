#pragma once

// The voiding of a range of invoice numbers: the request inutNFe and its
// reply retInutNFe.

#include "fiscal/messages/xml_element.h"
#include "fiscal/model/enums.h"
#include "fiscal/model/signature.h"
#include "fiscal/model/xml_document.h"
#include "platform/runtime/datetime.h"

#include <optional>
#include <string>

namespace vekt::fiscal::messages {
class TRetInutNFe {
public:
  std::string versao;
  std::string Id;
  model::TVektTipoAmbiente tpAmb{};
  std::string verAplic;
  int cStat = 0;
  std::string xMotivo;
  std::string xJust;
  int cUF = 0;
  // The range the reply names: the schema lets it leave out each of these
  // (absent, or CNPJ empty), and a series may be 0. Each is read whole: one
  // that is no number, or is past an int, equals no request's.
  std::optional<NumeroNomeado> ano;
  std::string CNPJ; // CNPJ or CPF
  std::optional<NumeroNomeado> mod;
  std::optional<NumeroNomeado> serie;
  std::optional<NumeroNomeado> nNFIni;
  std::optional<NumeroNomeado> nNFFin;
  runtime::TDateTime dhRecbto;
  std::string nProt;
  std::string XmlRetorno; // the reply to read (UTF-8)
  std::string MsgErro;    // why the last read stopped on a code, else empty

  /// Whether the reply names the range's numbers, both ends.
  bool NomeiaFaixa() const { return nNFIni && nNFFin; }

  /// Reads retInutNFe itself or wrapped (procInutNFe). Never raises: false
  /// for an empty or malformed reply, or a cStat or cUF that is not a whole
  /// number; what was read before stays.
  bool LerXml();

private:
  model::TVektXmlDocument document_;
};

class TinutNFe {
public:
  model::TVektTipoAmbiente tpAmb{};
  int cUF = 0;
  int ano = 0; // four digits or two; two after GerarXml
  // Only its letters and digits count (LimparCNPJCPF); in state 51 it may be a CPF.
  std::string CNPJ;
  int mod = 0;
  int serie = 0;
  int nNFIni = 0;
  int nNFFin = 0;
  std::string xJust;
  std::string Id; // computed by GerarXml
  std::string versao;
  TRetInutNFe RetInutNFe;
  model::TSignature Signature; // written only when its URI is set

  /// The Id its fields make: "ID", the state, the year's last two digits,
  /// the issuer (a CPF after "000"), model, series and range, zero-padded.
  std::string GerarId() const;
  /// Computes Id, reduces ano to two digits and answers the request: one
  /// line, no declaration, texts escaped.
  std::string GerarXml();
};
} // namespace vekt::fiscal::messages
