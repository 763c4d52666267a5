#pragma once

// The administration of the NFC-e security codes (admCscNFCe): query, new
// code and revocation, with the reply and its list of codes.

#include "fiscal/model/enums.h"
#include "fiscal/model/model_list.h"
#include "fiscal/model/xml_document.h"

#include <string>

namespace vekt::fiscal::messages {
class TAdmCSCNFCe {
public:
  std::string versao;
  model::TVektTipoAmbiente tpAmb{};
  model::TIndOp indOp{};
  std::string raizCNPJ;
  int idCsc = 0;
  std::string codigoCsc;

  /// One line, no declaration; the code goes only with a revocation (iop3).
  std::string GerarXml() const;
};

struct TRetdadosCscCollectionItem {
  int idCsc = 0;
  std::string codigoCsc;
};
struct TRetdadosCscCollection : model::ModelList<TRetdadosCscCollectionItem> {};

/// The reply, whatever its root is named.
class TRetAdmCSCNFCe {
public:
  std::string versao;
  model::TVektTipoAmbiente tpAmb{};
  model::TIndOp indOp{};
  int cStat = 0;
  std::string xMotivo;
  TRetdadosCscCollection dadosCsc; // replaced by every read
  std::string XmlRetorno;          // the reply to read (UTF-8)
  std::string MsgErro;             // why the last read stopped on a code or number, else empty

  /// Never raises: false for an empty or malformed reply, or a code or number
  /// that is not a whole number. An unknown tpAmb or indOp reads as the first
  /// value.
  bool LerXml();

private:
  model::TVektXmlDocument document_;
};
} // namespace vekt::fiscal::messages
