#pragma once

// The distribution of documents of interest by the national environment
// (distDFeInt): the request by last sequence number (NSU), by one NSU or by
// access key, and the reply with each docZip unpacked and read as a summary,
// a processed document or a processed event, named for saving.

#include "fiscal/messages/xml_element.h"
#include "fiscal/model/enums.h"
#include "fiscal/model/model_list.h"
#include "fiscal/model/xml_document.h"
#include "platform/runtime/currency.h"
#include "platform/runtime/datetime.h"

#include <cstdint>
#include <string>

namespace vekt::fiscal::messages {
using runtime::TDateTime;

class TDistDFeInt {
public:
  /// \p namespaceAtributo is the whole xmlns attribute; \p tagGrupoMsg, when
  /// not empty, wraps the request; \p tagConsChDFe and \p tagchDFe name the
  /// key query ("consChNFe", "chNFe"); \p gerarcUFAutor writes cUFAutor.
  TDistDFeInt(std::string versao, std::string namespaceAtributo, std::string tagGrupoMsg,
              std::string tagConsChDFe, std::string tagchDFe, bool gerarcUFAutor);

  model::TVektTipoAmbiente tpAmb{};
  int cUFAutor = 0;
  std::string CNPJCPF;
  std::string ultNSU;
  std::string NSU;
  std::string chDFe;

  /// One line, no declaration. CNPJCPF keeps its letters and digits, filled
  /// with zeros to 11 (CPF) or 14 (CNPJ), and is stored back as sent. NSU
  /// wins over the key, the key over ultNSU. A sequence number is sent with
  /// 15 digits; a text that is no number of at most 15 digits goes as zero.
  std::string GerarXml();

private:
  std::string versao_;
  std::string namespaceAtributo_;
  std::string tagGrupoMsg_;
  std::string tagConsChDFe_;
  std::string tagchDFe_;
  bool gerarcUFAutor_;
};

/// The summary of a document, or what a processed document says of itself.
struct TresDFe {
  std::string chDFe;
  std::string CNPJCPF;
  std::string xNome;
  std::string IE;
  TDateTime dhEmi;
  model::TTipoNFe tpNF{};
  runtime::Currency vNF;
  std::string digVal;
  TDateTime dhRecbto;
  std::string nProt;
  model::TSituacaoDocumento cSitDFe{};
};

/// The summary of an event.
struct TresEvento {
  int cOrgao = 0;
  std::string CNPJCPF;
  std::string chDFe;
  TDateTime dhEvento;
  model::TtpEvento tpEvento{};
  int nSeqEvento = 0;
  std::string xEvento;
  TDateTime dhRecbto;
  std::string nProt;
};

struct TDetEventoCTe {
  std::string chCTe;
  model::TModalTransporte modal{};
  TDateTime dhEmi;
  std::string nProt;
  TDateTime dhRecbto;
};

struct TDetEventoEmit {
  std::string CNPJ;
  std::string IE;
  std::string xNome;
};

struct TitensAverbadosCollectionItem {
  TDateTime dhEmbarque;
  TDateTime dhAverbacao;
  std::string nDue;
  int nItem = 0;
  int nItemDue = 0;
  double qItem = 0;
  int motAlteracao = 0;
};
struct TitensAverbadosCollection : model::ModelList<TitensAverbadosCollectionItem> {};

struct TprocEvento_DetEvento {
  std::string versao;
  std::string descEvento;
  std::string nProt;
  std::string xJust;
  std::string xCorrecao;
  model::TTpAutor tpAutor{};
  std::string verAplic;
  TDetEventoCTe CTe;
  TDetEventoEmit emit;
  TitensAverbadosCollection itensAverbados;
};

struct TprocEvento_RetInfEvento {
  std::string Id;
  model::TVektTipoAmbiente tpAmb{};
  std::string verAplic;
  int cOrgao = 0;
  int cStat = 0;
  std::string xMotivo;
  std::string chDFe;
  model::TtpEvento tpEvento{};
  std::string xEvento;
  int nSeqEvento = 0;
  std::string CNPJDest;
  TDateTime dhRegEvento;
  std::string nProt;
};

/// A processed event: the event, its detail and the authority's reply.
struct TprocEvento {
  std::string Id;
  model::TVektTipoAmbiente tpAmb{};
  std::string CNPJ;
  std::string chDFe;
  TDateTime dhEvento;
  model::TtpEvento tpEvento{};
  int nSeqEvento = 0;
  std::string verEvento;
  TprocEvento_DetEvento detEvento;
  TprocEvento_RetInfEvento RetinfEvento;
};

struct TdocZipCollectionItem {
  std::string NSU;
  model::TSchemaDFe schema{};
  std::string InfZip; // the packed document, Base64 as received
  TresDFe resDFe;
  TresEvento resEvento;
  TprocEvento procEvento;
  std::string XML;     // the unpacked document (UTF-8) with an XML declaration
  std::string NomeArq; // folder + "/" + file name; empty when it has no name
};
struct TdocZipCollection : model::ModelList<TdocZipCollectionItem> {};

/// The folders distributed documents go to: the owning component's download
/// folders, which it creates. The date is the document's (its emission or
/// event date, 0 when it has none): the owner decides whether it divides them.
class PastasDistribuicao {
public:
  virtual ~PastasDistribuicao() = default;
  virtual std::string PastaDocumento(const std::string &xNome, const std::string &CNPJCPF,
                                     const std::string &IE, TDateTime data) = 0;
  virtual std::string PastaEvento(model::TtpEvento tpEvento, const std::string &xNome,
                                  const std::string &CNPJCPF, const std::string &IE,
                                  TDateTime data) = 0;
};

/// The file name of a distributed document by its schema: its key (or event
/// Id) as LimparChave gives it, an alphanumeric CNPJ's letters kept, and the
/// kind's ending, "-resNFe.xml", "-nfe.xml"... Empty for a kind without a
/// name, and when the key has no digit: a name comes only from letters and
/// digits, so no reply can lead a file out of its folder.
std::string NomeArquivoDistribuido(const TdocZipCollectionItem &item);

/// Everything unpacked from one reply, in bytes: the largest reply body the
/// transports take. The docZips of one reply share it.
constexpr int64_t kLimiteDescompactadoResposta = 50 * 1024 * 1024;

/// The reply, whatever its root is named.
class TRetDistDFeInt {
public:
  /// \p pastas gives the items' folders (none: names without folder); it
  /// must outlive the reader. \p sufixo ("NFe") completes the element names
  /// ("resNFe", "chNFe", "nfeProc", "procEventoNFe").
  TRetDistDFeInt(PastasDistribuicao *pastas, std::string sufixo)
      : pastas_(pastas), sufixo_(std::move(sufixo)) {}

  std::string versao;
  model::TVektTipoAmbiente tpAmb{};
  std::string verAplic;
  int cStat = 0;
  std::string xMotivo;
  TDateTime dhResp;
  std::string ultNSU;
  std::string maxNSU;
  TdocZipCollection docZip; // replaced by every read
  std::string XmlRetorno;   // the reply to read (UTF-8)
  std::string MsgErro;      // why the last read stopped; empty when it did not

  /// Never raises: false for an empty reply; false, with the reason in
  /// MsgErro, for a malformed reply, an authority's code or number that is no
  /// whole number, or a docZip that cannot be read (not Base64, a corrupt
  /// stream, a schema name that is no TSchemaDFe, a document that is no XML,
  /// one that unpacks to more than 2 MB, or past what is left of
  /// kLimiteDescompactadoResposta); the items before it stay, and the one it
  /// stopped at, unread. An unknown tpAmb reads as production.
  bool LerXml();

private:
  void LerDocZip(const XmlElement &lote);
  void LerDocumento(const std::string &texto, TdocZipCollectionItem &item);
  // One per kind of document; children are found by local name.
  void LerResDFe(const XmlElement &raiz, TresDFe &res) const;
  void LerResEvento(const XmlElement &raiz, TresEvento &res) const;
  void LerProcDFe(const XmlElement &raiz, TresDFe &res) const;
  void LerProcEvento(const XmlElement &raiz, TprocEvento &proc) const;
  static void LerDetEvento(const XmlElement &det, TprocEvento_DetEvento &detEvento);
  void LerRetEvento(const XmlElement &ret, TprocEvento_RetInfEvento &r) const;
  std::string Pasta(const TdocZipCollectionItem &item) const;

  PastasDistribuicao *pastas_;
  std::string sufixo_;
  model::TVektXmlDocument document_;
};
} // namespace vekt::fiscal::messages
