#pragma once

// NF-e events in memory: one event (TInfEvento and its detail TDetEvento), its
// signature and its reply (TRetInfEvento), and the event list of a batch.
// Amounts named money are four-place Currency; the other decimals are doubles.

#include "fiscal/model/enums.h"
#include "fiscal/model/model_list.h"
#include "fiscal/model/nfe_reform.h"
#include "fiscal/model/signature.h"
#include "platform/runtime/currency.h"
#include "platform/runtime/datetime.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace vekt::fiscal::messages {
using model::ModelList;
using runtime::Currency;
using runtime::TDateTime;

/// The conditions of use of a correction letter, which xCondUso takes when
/// set to "".
extern const std::string_view CondicoesDeUsoCCe;

struct TDestinatario {
  std::string UF;
  std::string CNPJCPF;
  std::string idEstrangeiro;
  std::string IE;
};

struct TitemPedidoCollectionItem {
  Currency qtdeItem;
  int numItem = 0;
};
struct TitemPedidoCollection : ModelList<TitemPedidoCollectionItem> {};

struct TautXMLCollectionItem {
  std::string CNPJCPF;
};
struct TautXMLCollection : ModelList<TautXMLCollectionItem> {};

struct TdetPagCollectionItem {
  model::TIndicadorPagamento indPag = model::TIndicadorPagamento::ipagNenhum;
  model::TTPag tPag{};
  std::string xPag;
  Currency vPag;
  TDateTime dPag;
  std::string CNPJPag;
  std::string UFPag;
  std::string CNPJIF;
  // 255 lies outside the brands: no tBand unless one is chosen.
  model::TTBand tBand = static_cast<model::TTBand>(255);
  std::string cAut;
  std::string CNPJReceb;
  std::string UFReceb;
};
struct TdetPagCollection : ModelList<TdetPagCollectionItem> {};

/// The IBS or the CBS part of a presumed credit.
struct TgIBSgCBS {
  model::TcCredPres cCredPres{};
  double pCredPres = 0;
  double vCredPres = 0;
};

struct TgCredPresCollectionItem {
  int nItem = 0;
  double vBC = 0;
  TgIBSgCBS gIBS;
  TgIBSgCBS gCBS;
};
struct TgCredPresCollection : ModelList<TgCredPresCollectionItem> {};

struct TgControleEstoque {
  double qConsumo = 0;
  std::string uConsumo;
};

struct TgConsumoCollectionItem {
  int nItem = 0;
  double vIBS = 0;
  double vCBS = 0;
  TgControleEstoque gControleEstoque;
  model::TDFeReferenciado DFeReferenciado;
};
struct TgConsumoCollection : ModelList<TgConsumoCollectionItem> {};

struct TgControleEstoquePerecimento {
  double qPerecimento = 0;
  std::string uPerecimento;
};

struct TgPerecimentoCollectionItem {
  int nItem = 0;
  double vIBS = 0;
  double vCBS = 0;
  TgControleEstoquePerecimento gControleEstoque;
};
struct TgPerecimentoCollection : ModelList<TgPerecimentoCollectionItem> {};

struct TgControleEstoqueImobilizacao {
  double qImobilizado = 0;
  std::string uImobilizado;
};

struct TgImobilizacaoCollectionItem {
  int nItem = 0;
  double vIBS = 0;
  double vCBS = 0;
  TgControleEstoqueImobilizacao gControleEstoque;
};
struct TgImobilizacaoCollection : ModelList<TgImobilizacaoCollectionItem> {};

struct TgControleEstoqueComb {
  double qComb = 0;
  std::string uComb;
};

struct TgConsumoCombCollectionItem {
  int nItem = 0;
  double vIBS = 0;
  double vCBS = 0;
  TgControleEstoqueComb gControleEstoque;
};
struct TgConsumoCombCollection : ModelList<TgConsumoCombCollectionItem> {};

struct TgCreditoCollectionItem {
  int nItem = 0;
  double vCredIBS = 0;
  double vCredCBS = 0;
};
struct TgCreditoCollection : ModelList<TgCreditoCollectionItem> {};

struct TgControleEstoqueZFM {
  double qtde = 0;
  std::string unidade;
};

struct TgConsumoZFMCollectionItem {
  int nItem = 0;
  double vIBS = 0;
  double vCBS = 0;
  TgControleEstoqueZFM gControleEstoque;
};
struct TgConsumoZFMCollection : ModelList<TgConsumoZFMCollectionItem> {};

struct TgControleEstoquePerecimentoForn {
  double qPerecimento = 0;
  std::string uPerecimento;
  double vCBS = 0;
  double vIBS = 0;
};

struct TgPerecimentoFornCollectionItem {
  int nItem = 0;
  double vIBS = 0;
  double vCBS = 0;
  TgControleEstoquePerecimentoForn gControleEstoque;
};
struct TgPerecimentoFornCollection : ModelList<TgPerecimentoFornCollectionItem> {};

struct TgControleEstoqueItemNaoFornecido {
  double qNaoFornecida = 0;
  std::string uNaoFornecida;
};

struct TgItemNaoFornecidoCollectionItem {
  int nItem = 0;
  double vIBS = 0;
  double vCBS = 0;
  TgControleEstoqueItemNaoFornecido gControleEstoque;
};
struct TgItemNaoFornecidoCollection : ModelList<TgItemNaoFornecidoCollectionItem> {};

/// The type-specific detail of an event; each field feeds the element of its
/// name.
class TDetEvento {
public:
  std::string descEvento; // filled by the reader; the writer uses the event's DescEvento
  std::string xCorrecao;
  std::string nProt;
  std::string xJust;
  int cOrgaoAutor = 0;
  model::TTpAutor tpAutor{};
  std::string verAplic;
  TDateTime dhEmi;
  model::TTipoNFe tpNF{};
  std::string IE;
  TDestinatario dest;
  Currency vNF;
  Currency vICMS;
  Currency vST;
  TitemPedidoCollection itemPedido;
  std::string idPedidoCancelado;
  std::string chNFeRef;
  TDateTime dhEntrega;
  std::string nDoc;
  std::string xNome;
  double latGPS = 0;
  double longGPS = 0;
  std::string hashComprovante;
  TDateTime dhHashComprovante;
  std::string nProtEvento;
  TautXMLCollection autXML;
  // Empty code by default: written only when chosen.
  model::TTpAutorizacao tpAutorizacao = model::TTpAutorizacao::tpautNenhum;
  TDateTime dhTentativaEntrega;
  int nTentativa = 0;
  model::TTpMotivo tpMotivo{};
  std::string xJustMotivo;
  std::string hashTentativaEntrega;
  TDateTime dhHashTentativaEntrega;
  std::string UF; // gives the offset of the delivery-failure dates; not written
  TdetPagCollection detPag;
  std::string tpEventoAut;
  TgCredPresCollection gCredPres;
  TgConsumoCollection gConsumo;
  TgPerecimentoCollection gPerecimento;
  TgImobilizacaoCollection gImobilizacao;
  TgConsumoCombCollection gConsumoComb;
  TgCreditoCollection gCredito;
  TgConsumoZFMCollection gConsumoZFM;
  TgPerecimentoFornCollection gPerecimentoForn;
  TgItemNaoFornecidoCollection gItemNaoFornecido;
  TDateTime dPrevEntrega;

  const std::string &xCondUso() const { return xCondUso_; }
  /// "" stores the correction letter's conditions of use; any other text
  /// is stored as it is.
  void SetxCondUso(const std::string &value);
  model::TIndAceitacao indAceitacao() const { return indAceitacao_; }
  void SetindAceitacao(model::TIndAceitacao value) { indAceitacao_ = value; }

private:
  std::string xCondUso_;
  model::TIndAceitacao indAceitacao_{};
};

/// One event.
class TInfEvento {
public:
  std::string Id; // overwritten by the batch writer with the computed Id
  model::TVektTipoAmbiente tpAmb{};
  std::string CNPJ; // of the author, CNPJ or CPF; digits taken when written
  std::string chNFe;
  TDateTime dhEvento;
  model::TtpEvento tpEvento{};
  int nSeqEvento = 0;
  std::string versaoEvento; // read from replies; the writer uses the batch version
  TDetEvento detEvento;

  /// The stored state code, or when it is 0 the first two characters of the
  /// key as a number (0 when they are not digits).
  int cOrgao() const;
  void SetcOrgao(int value) { cOrgao_ = value; }
  /// The six-digit code of tpEvento; "" when it has none.
  std::string TipoEvento() const;
  /// The fixed description of the event type; "" for a type without one.
  std::string DescEvento() const;

private:
  int cOrgao_ = 0;
};

struct TRetchNFePendCollectionItem {
  std::string ChavePend;
};
struct TRetchNFePendCollection : ModelList<TRetchNFePendCollectionItem> {};

/// The authority's reply to one event.
struct TRetInfEvento {
  std::string Id;
  model::TVektTipoAmbiente tpAmb{};
  std::string verAplic;
  int cOrgao = 0;
  int cStat = 0;
  std::string xMotivo;
  std::string chNFe;
  model::TtpEvento tpEvento{};
  std::string xEvento;
  int nSeqEvento = 0;
  std::string CNPJDest; // CNPJ or CPF of the recipient
  std::string emailDest;
  int cOrgaoAutor = 0;
  TDateTime dhRegEvento;
  std::string nProt;
  TRetchNFePendCollection chNFePend;
  std::string XML; // the reply's infEvento element, serialised; the processed event once built
  std::string NomeArquivo; // where the processed event was saved
};

/// One event of a batch with its signature and its reply.
struct TInfEventoCollectionItem {
  TInfEvento InfEvento;
  model::TSignature Signature;
  TRetInfEvento RetInfEvento;
};
/// The events of a batch; Add is New, the application's entry.
struct TInfEventoCollection : ModelList<TInfEventoCollectionItem> {};

/// A row of the description table: the codes it covers (blank-separated)
/// and, for a code two event types share, the type it belongs to.
struct TDescricaoEvento {
  std::string_view Codigos;
  std::string_view Texto;
  model::TtpEvento Tipo = model::TtpEvento::NaoMapeado; // NaoMapeado: any type of the code
};
/// The fixed event descriptions, in the table's order.
std::span<const TDescricaoEvento> DescricoesDeEvento();
} // namespace vekt::fiscal::messages
