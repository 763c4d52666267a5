#pragma once

// The in-memory NF-e / NFC-e invoice: plain groups named after their XML tags,
// each member named after the element or attribute written from it. Groups are
// held by value and never absent; whether one is written is the writer's call.
// Lists own their items.

#include "fiscal/model/enums.h"
#include "fiscal/model/model_list.h"
#include "fiscal/model/nfe_items.h"
#include "fiscal/model/nfe_reform.h"
#include "fiscal/model/nfe_totals.h"
#include "fiscal/model/proc_nfe.h"
#include "fiscal/model/signature.h"
#include "platform/runtime/datetime.h"

#include <string>

namespace vekt::fiscal::model {
using runtime::Currency;
using runtime::TDateTime;

struct TinfNFe {
  std::string Id; // "NFe" and the access key
  // 2.0, 3.0, 3.1 or 4.0; 0.0 (the start value) picks the oldest layout
  // variants, so anything that writes sets it.
  double versao = 0;
};

struct TRefNF {
  int cUF = 0;
  std::string AAMM;
  std::string CNPJ;
  int mod = 0;
  int serie = 0;
  int nNF = 0;
};

struct TRefNFP {
  int cUF = 0;
  std::string AAMM;
  std::string CNPJCPF;
  std::string IE;
  std::string mod; // two-digit model code
  int serie = 0;
  int nNF = 0;
};

struct TRefECF {
  TRefECFMod mod{};
  std::string nECF;
  std::string nCOO;
};

struct TNFrefCollectionItem {
  std::string refNFe;
  std::string refNFeSig; // written when refNFe is empty
  std::string refCTe;
  TRefNF refNF;
  TRefECF refECF;
  TRefNFP refNFP;
};
struct TNFrefCollection : ModelList<TNFrefCollectionItem> {};

struct TIde {
  int cUF = 0;
  int cNF = 0;
  std::string natOp;
  TIndicadorPagamento indPag{}; // layouts before 4.00
  int mod = 0;                  // 55 or 65, the code itself
  int serie = 0;
  int nNF = 0;
  // Local date-times of the issuer's state; the writer adds the state's offset.
  TDateTime dEmi;
  TDateTime dSaiEnt;
  TDateTime hSaiEnt; // layouts before 3.00
  TTipoNFe tpNF{};
  TIdDest idDest{};
  int cMunFG = 0;
  TNFrefCollection NFref;
  TVektTipoImpressao tpImp{};
  TVektTipoEmissao tpEmis{};
  int cDV = 0;
  TVektTipoAmbiente tpAmb{};
  TFinNFe finNFe{};
  TIndFinal indFinal{};
  TIndPres indPres{};
  TIndIntermed indIntermed{};
  TVektProcessoEmissao procEmi{};
  std::string verProc;
  TDateTime dhCont;
  std::string xJust;
  int cMunFGIBS = 0;
  TtpNFDebito tpNFDebito{};
  TtpNFCredito tpNFCredito{};
  TgCompraGov gCompraGov;
  TgPagAntecipadoCollection gPagAntecipado;
  TDateTime dPrevEntrega;
};

/// The addresses of the issuer and of the recipient; the country starts as
/// Brazil.
struct AddressFields {
  std::string xLgr;
  std::string nro;
  std::string xCpl;
  std::string xBairro;
  int cMun = 0;
  std::string xMun;
  std::string UF;
  int CEP = 0;
  int cPais = 1058;
  std::string xPais = "BRASIL";
  std::string fone;
};

struct TenderEmit : AddressFields {};
struct TEnderDest : AddressFields {};

struct TEmit {
  std::string CNPJCPF;
  std::string xNome;
  std::string xFant;
  TenderEmit enderEmit;
  std::string IE;
  std::string IEST;
  std::string IM;
  std::string CNAE;
  TRegimeTributario CRT = TRegimeTributario::crt3; // code "3"
};

struct TAvulsa {
  std::string CNPJ;
  std::string xOrgao;
  std::string matr;
  std::string xAgente;
  std::string fone;
  std::string UF;
  std::string nDAR;
  TDateTime dEmi;
  Currency vDAR;
  std::string repEmi;
  TDateTime dPag;
};

struct TDest {
  std::string CNPJCPF;
  std::string idEstrangeiro;
  std::string xNome;
  TEnderDest enderDest;
  TindIEDest indIEDest{};
  std::string IE;
  std::string ISUF;
  std::string IM;
  std::string email;
};

/// The pick-up and delivery places; unlike the addresses of emit and dest,
/// the country starts empty.
struct PlaceFields {
  std::string CNPJCPF;
  std::string xNome;
  std::string xLgr;
  std::string nro;
  std::string xCpl;
  std::string xBairro;
  int cMun = 0;
  std::string xMun;
  std::string UF;
  int CEP = 0;
  int cPais = 0;
  std::string xPais;
  std::string fone;
  std::string email;
  std::string IE;
};

struct TRetirada : PlaceFields {};
struct TEntrega : PlaceFields {};

struct TautXMLCollectionItem {
  std::string CNPJCPF;
};
struct TautXMLCollection : ModelList<TautXMLCollectionItem> {};

struct TinfNFeSupl {
  std::string qrCode;
  std::string urlChave;
};

// The writer signs with its own CSRT settings; idCSRT and hashCSRT are what a
// read document carried.
struct TinfRespTec {
  std::string CNPJ;
  std::string xContato;
  std::string email;
  std::string fone;
  int idCSRT = 0;
  std::string hashCSRT;
};

struct TdefensivoCollectionItem {
  std::string nReceituario;
  std::string CPFRespTec;
};
struct TdefensivoCollection : ModelList<TdefensivoCollectionItem> {};

struct TguiaTransito {
  std::string UFGuia;
  TtpGuia tpGuia{};
  std::string serieGuia;
  std::string nGuia;
};

struct Tagropecuario {
  TdefensivoCollection defensivo;
  TguiaTransito guiaTransito;
};

/// One invoice. Not copyable: its lists own their items.
class TNFe {
public:
  TNFe() = default;
  TNFe(const TNFe &) = delete;
  TNFe &operator=(const TNFe &) = delete;

  TinfNFe infNFe;
  TIde ide;
  TEmit emit;
  TAvulsa avulsa;
  TDest dest;
  TRetirada retirada;
  TEntrega entrega;
  TDetCollection det;
  TTotal total;
  TTransp transp;
  TCobr cobr;
  TpagCollection pag;
  TinfIntermed infIntermed;
  TInfAdic infAdic;
  TExporta exporta;
  TCompra compra;
  Tcana cana;
  TSignature Signature;
  TProcNFe procNFe;
  TautXMLCollection autXML;
  TinfNFeSupl infNFeSupl;
  TinfRespTec infRespTec;
  Tagropecuario agropecuario;
};
} // namespace vekt::fiscal::model
