#pragma once

// The service-status query (consStatServ) and the taxpayer-register query
// (ConsCad), with their replies.

#include "fiscal/model/enums.h"
#include "fiscal/model/model_list.h"
#include "fiscal/model/xml_document.h"
#include "platform/runtime/datetime.h"

#include <string>

namespace vekt::fiscal::messages {
using runtime::TDateTime;

class TConsStatServ {
public:
  /// \p namespaceAtributo is the whole xmlns attribute; \p sufixo completes
  /// the root name ("" for the NF-e); \p gerarcUF decides whether cUF is sent.
  TConsStatServ(std::string versao, std::string namespaceAtributo, std::string sufixo,
                bool gerarcUF)
      : versao_(std::move(versao)), namespaceAtributo_(std::move(namespaceAtributo)),
        sufixo_(std::move(sufixo)), gerarcUF_(gerarcUF) {}

  model::TVektTipoAmbiente tpAmb{};
  int cUF = 0;

  /// One line, no declaration.
  std::string GerarXml() const;

private:
  std::string versao_;
  std::string namespaceAtributo_;
  std::string sufixo_;
  bool gerarcUF_;
};

/// The reply to a status query, whatever its root is named.
class TRetConsStatServ {
public:
  explicit TRetConsStatServ(std::string tag = "") : Tag(std::move(tag)) {}

  std::string versao;
  model::TVektTipoAmbiente tpAmb{};
  TDateTime dhRecbto;
  int cStat = 0;
  std::string xMotivo;
  int cUF = 0;
  std::string verAplic;
  int tMed = 0; // seconds
  TDateTime dhRetorno;
  std::string xObs;
  std::string Tag; // given by the caller, not used in reading
  std::string XmlRetorno; // the reply to read (UTF-8)
  std::string MsgErro;    // why the last read stopped on a code or number, else empty

  /// Never raises: false for an empty or malformed reply, a tpAmb that is
  /// missing or not "1"/"2", or a code or number that is not a whole number.
  bool LerXml();

private:
  model::TVektXmlDocument document_;
};

class TConsCad {
public:
  std::string UF;
  std::string IE;
  std::string CNPJ;
  std::string CPF;
  std::string versao;

  /// One line, no declaration; the first of IE, CNPJ and CPF that is set
  /// identifies the taxpayer (CPF, maybe empty, when none is).
  std::string GerarXml() const;
};

struct TInfCadCollectionItem {
  std::string IE;
  std::string CNPJ;
  std::string CPF;
  std::string UF;
  int cSit = 0;
  int indCredNFe = 0;
  int indCredCTe = 0;
  std::string xNome;
  std::string xFant;
  std::string xRegApur;
  int CNAE = 0;
  TDateTime dIniAtiv;
  TDateTime dUltSit;
  TDateTime dBaixa;
  std::string IEUnica;
  std::string IEAtual;
  std::string xLgr;
  std::string nro;
  std::string xCpl;
  std::string xBairro;
  int cMun = 0;
  std::string xMun;
  std::string CEP;
};
struct TInfCadCollection : model::ModelList<TInfCadCollectionItem> {};

/// The reply to a register query, whatever its root is named.
class TRetConsCad {
public:
  std::string versao;
  std::string verAplic;
  int cStat = 0;
  std::string xMotivo;
  std::string UF;
  std::string IE;
  std::string CNPJ;
  std::string CPF;
  TDateTime dhCons;
  int cUF = 0;
  TInfCadCollection InfCad; // replaced by every read of an infCons
  std::string XmlRetorno;   // the reply to read (UTF-8)
  std::string MsgErro;      // why the last read stopped on a code or number, else empty

  /// Never raises: false for an empty or malformed reply, or a code or number
  /// that is not a whole number. A CNPJ shorter than 14 characters and a CPF
  /// of 10 or fewer are zero-filled.
  bool LerXml();

private:
  model::TVektXmlDocument document_;
};
} // namespace vekt::fiscal::messages
