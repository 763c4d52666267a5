#pragma once

// The protocol consultation: the request consSitNFe and its reply
// retConsSitNFe, which also reads the reply of a synchronous authorisation
// once its root is renamed.

#include "fiscal/messages/event_reply.h"
#include "fiscal/messages/protocol.h"

#include <memory>
#include <string>

namespace vekt::fiscal::messages {
class TConsSitNFe {
public:
  model::TVektTipoAmbiente tpAmb{};
  std::string chNFe; // written as stored
  std::string versao;

  /// One line, no declaration; the key's markup characters escaped.
  std::string GerarXml() const;
};

/// The old-style cancellation result of a consultation reply.
struct TRetCancNFe {
  std::string XML; // not filled by the reader
  model::TVektTipoAmbiente tpAmb{};
  TDateTime dhRecbto;
  int cStat = 0;
  int cUF = 0;
  std::string chNFe;
  std::string verAplic;
  std::string nProt;
  std::string xMotivo;
};

struct TRetEventoNFeCollectionItem {
  TRetEventoNFe RetEventoNFe;
};
struct TRetEventoNFeCollection : model::ModelList<TRetEventoNFeCollectionItem> {};

class TRetConsSitNFe {
public:
  /// \p versao is the layout version the protocol record is built with.
  explicit TRetConsSitNFe(const std::string &versao);

  std::string versao;
  model::TVektTipoAmbiente tpAmb{};
  std::string verAplic;
  int cStat = 0;
  std::string xMotivo;
  int cUF = 0;
  TDateTime dhRecbto;
  std::string chNFe;
  TProcDFe protNFe;
  TRetCancNFe retCancNFe;
  std::string nRec;
  std::string XMLprotNFe; // the protNFe element as found, serialised
  /// Made anew by every read; null before the first.
  std::unique_ptr<TRetEventoNFeCollection> procEventoNFe;
  std::string XmlRetorno; // the reply to read (UTF-8)
  std::string MsgErro;    // why the last read stopped on a code or number, else empty

  /// Never raises: false for an empty or malformed reply, or one whose codes
  /// and numbers (its events' too) are not whole numbers; what was read
  /// before stays. The status decides what is read: the protocol for 100,
  /// 101, 104, 150, 151, 155; the cancellation for 101, 151, 155; the events
  /// always.
  bool LerXml();

private:
  model::TVektXmlDocument document_;
};
} // namespace vekt::fiscal::messages
