#pragma once

// The messages on the road of an invoice sent for authorisation: the reply to
// a batch (retEnviNFe), the receipt query and its reply (consReciNFe,
// retConsReciNFe), and the protocol record of one invoice.

#include "base/gerador.h"
#include "base/leitor.h"
#include "fiscal/model/enums.h"
#include "fiscal/model/model_list.h"
#include "fiscal/model/xml_document.h"
#include "platform/runtime/datetime.h"

#include <string>

namespace vekt::fiscal::messages {
using runtime::TDateTime;

/// The whole xmlns attribute of the NF-e documents.
inline constexpr const char *NFeNamespaceAtributo = "xmlns=\"http://www.portalfiscal.inf.br/nfe\"";

/// The protocol of one document, as a protNFe element holds it.
class TProcDFe {
public:
  /// The texts the processed document is built with: the layout version, the
  /// namespace attribute, the processed-document tag ("nfeProc") and the
  /// document tag ("NFe").
  TProcDFe(std::string versao, std::string namespaceAtributo, std::string tagProc,
           std::string tagDocumento)
      : Versao(std::move(versao)), NamespaceAtributo(std::move(namespaceAtributo)),
        TagProc(std::move(tagProc)), TagDocumento(std::move(tagDocumento)) {}

  std::string Versao;
  std::string NamespaceAtributo;
  std::string TagProc;
  std::string TagDocumento;

  model::TVektTipoAmbiente tpAmb{};
  std::string verAplic;
  std::string chDFe;
  TDateTime dhRecbto;
  std::string nProt;
  std::string digVal;
  int cStat = 0;
  std::string xMotivo;
  int cMsg = 0;
  std::string xMsg;
};

struct TInfRec {
  std::string nRec;
  TDateTime dhRecbto;
  int tMed = 0; // seconds
};

/// The reply to a batch submission: a receipt, or for a synchronous batch
/// the header of the protocols.
class TretEnvDFe {
public:
  std::string versao;
  model::TVektTipoAmbiente tpAmb{};
  int cStat = 0;
  int cUF = 0;
  std::string verAplic;
  std::string xMotivo;
  TInfRec infRec;
  std::string XmlRetorno; // the reply to read (UTF-8)
  std::string MsgErro;    // why the last read stopped on a code or number, else empty

  /// Never raises: false for an empty or malformed reply, a tpAmb that is
  /// missing or not "1"/"2", or a code or number that is not a whole number;
  /// what was read before stays.
  bool LerXml();

private:
  model::TVektXmlDocument document_;
};

/// The receipt query consReciNFe.
class TConsReciDFe {
public:
  /// \p namespaceAtributo is the whole xmlns attribute; \p sufixo ("NFe")
  /// completes the root name.
  TConsReciDFe(std::string versao, std::string namespaceAtributo, std::string sufixo)
      : versao_(std::move(versao)), namespaceAtributo_(std::move(namespaceAtributo)),
        sufixo_(std::move(sufixo)) {}

  base::TGerador Gerador; // receives the request in ArquivoFormatoXML, and its alerts
  model::TVektTipoAmbiente tpAmb{};
  std::string nRec;

  /// Writes the request into Gerador, whose text is emptied first; true when
  /// no alert was collected (a receipt that is not 15 characters is one).
  bool GerarXml();

private:
  std::string versao_;
  std::string namespaceAtributo_;
  std::string sufixo_;
};

struct TProtDFeCollectionItem {
  std::string Id;
  model::TVektTipoAmbiente tpAmb{};
  std::string verAplic;
  std::string chDFe;
  TDateTime dhRecbto;
  std::string nProt;
  std::string digVal;
  int cStat = 0;
  std::string xMotivo;
  std::string XMLprotDFe; // the whole prot group as found in the reply
  int cMsg = 0;
  std::string xMsg;
};
struct TProtDFeCollection : model::ModelList<TProtDFeCollectionItem> {};

/// The reply to a receipt query, read over the text-based field reader.
class TRetConsReciDFe {
public:
  /// \p sufixo ("NFe") completes the names retConsReci, prot and ch.
  explicit TRetConsReciDFe(std::string sufixo) : sufixo_(std::move(sufixo)) {}

  base::TLeitor Leitor; // the caller puts the reply in Leitor.Arquivo
  std::string versao;
  model::TVektTipoAmbiente tpAmb{};
  std::string verAplic;
  std::string nRec;
  int cStat = 0;
  std::string xMotivo;
  int cUF = 0;
  int cMsg = 0;
  std::string xMsg;
  /// The protocols, read only when cStat is 104, appended across reads.
  TProtDFeCollection ProtDFe;
  std::string MsgErro; // why the last read stopped on a code or number, else empty

  /// Never raises: false without the reply's root group, on a failed
  /// conversion or a code or number that is not a whole number; what was
  /// read before stays.
  bool LerXml();

private:
  std::string sufixo_;
};
} // namespace vekt::fiscal::messages
