/*
 * Holds the plain data of the invoice items as structs nested by value, without checks or
 * arithmetic. TDetCollection is the top: each of its items pairs a TProd with a TImposto, and
 * repeating groups below them are ModelList collections. As no group is a pointer, none can be
 * null; one that does not apply is still there with its initial values, so code that writes it has
 * to judge by content. Amounts are Currency, apart from the two unit prices of TProd, the presumed
 * credits and the reform groups, which are double.
 */
#pragma once

// The items of an invoice: product data and item taxes.

#include "fiscal/model/enums.h"
#include "fiscal/model/model_list.h"
#include "fiscal/model/nfe_reform.h"
#include "platform/runtime/currency.h"
#include "platform/runtime/datetime.h"

#include <cstdint>
#include <string>
#include <utility>

namespace vekt::fiscal::model {
using runtime::Currency;
using runtime::TDateTime;

/// An observation: a field name (written as an attribute) and its text.
struct ObservationFields {
  std::string xCampo;
  std::string xTexto;
};

// Adds nothing to its base. An item holds at most one observation of each kind, while the
// invoice-level ones in nfe_totals.h are lists.
struct TobsItem : ObservationFields {};

struct TAdiCollectionItem {
  int nAdicao = 0;
  int nSeqAdic = 0;
  std::string cFabricante;
  Currency vDescDI;
  std::string nDraw;
};
struct TAdiCollection : ModelList<TAdiCollectionItem> {};

struct TDICollectionItem {
  std::string nDI;
  TDateTime dDI;
  std::string xLocDesemb;
  std::string UFDesemb;
  TDateTime dDesemb;
  TTpViaTransp tpViaTransp{};
  Currency vAFRMM;
  TTpIntermedio tpIntermedio{};
  std::string CNPJCPF; // acquirer or ordering party
  std::string UFTerceiro;
  std::string cExportador;
  // Held by value, so the additions are destroyed together with their declaration.
  TAdiCollection adi;
};
struct TDICollection : ModelList<TDICollectionItem> {};

struct TdetExportCollectionItem {
  std::string nDraw;
  std::string nRE;
  std::string chNFe;
  Currency qExport;
};
struct TdetExportCollection : ModelList<TdetExportCollectionItem> {};

struct TRastroCollectionItem {
  std::string nLote;
  Currency qLote;
  TDateTime dFab;
  TDateTime dVal;
  std::string cAgreg;
};
struct TRastroCollection : ModelList<TRastroCollectionItem> {};

// Present in every TProd, so an item that is no vehicle carries it too, with empty texts and zero
// numbers.
struct TveicProd {
  TTpOp tpOp{};
  std::string chassi;
  std::string cCor;
  std::string xCor;
  std::string pot;
  std::string cilin; // CM3 in layouts before 2.00
  std::string pesoL;
  std::string pesoB;
  std::string nSerie;
  std::string tpComb;
  std::string nMotor;
  std::string CMT; // CMKG in layouts before 2.00
  std::string dist;
  int anoMod = 0;
  int anoFab = 0;
  std::string tpPint;
  int tpVeic = 0;
  int espVeic = 0;
  std::string VIN;
  TCondVeic condVeic{};
  std::string cMod;
  std::string cCorDENATRAN;
  int lota = 0;
  int tpRest = 0;
};

struct TMedCollectionItem {
  std::string cProdANVISA;
  std::string xMotivoIsencao;
  std::string nLote;
  Currency qLote;
  TDateTime dFab;
  TDateTime dVal;
  Currency vPMC;
};
struct TMedCollection : ModelList<TMedCollectionItem> {};

struct TArmaCollectionItem {
  TTpArma tpArma{};
  std::string nSerie;
  std::string nCano;
  std::string descr;
};
struct TArmaCollection : ModelList<TArmaCollectionItem> {};

struct TCIDE {
  Currency qBCProd;
  Currency vAliqProd;
  Currency vCIDE;
};

struct TICMSComb {
  Currency vBCICMS;
  Currency vICMS;
  Currency vBCICMSST;
  Currency vICMSST;
};

struct TICMSInter {
  Currency vBCICMSSTDest;
  Currency vICMSSTDest;
};

struct TICMSCons {
  Currency vBCICMSSTCons;
  Currency vICMSSTCons;
  // Separate from UFCons of TComb: setting one leaves the other as it was.
  std::string UFCons;
};

struct Tencerrante {
  int nBico = 0;
  int nBomba = 0;
  int nTanque = 0;
  Currency vEncIni;
  Currency vEncFin;
};

struct TorigCombCollectionItem {
  TIndImport indImport{};
  int cUFOrig = 0;
  Currency pOrig;
};
struct TorigCombCollection : ModelList<TorigCombCollectionItem> {};

struct TComb {
  int cProdANP = 0;
  Currency pMixGN;
  std::string descANP;
  Currency pGLP;
  Currency pGNn;
  Currency pGNi;
  Currency vPart;
  std::string CODIF;
  Currency qTemp;
  std::string UFCons;
  TCIDE CIDE;
  TICMSComb ICMSComb;
  TICMSInter ICMSInter;
  TICMSCons ICMSCons;
  Tencerrante encerrante;
  Currency pBio;
  TorigCombCollection origComb;

  /// Replaces the origins with \p value's items; the previous ones are freed.
  void SetorigComb(TorigCombCollection value) { origComb = std::move(value); }
};

struct TNVECollectionItem {
  std::string NVE;
};
struct TNVECollection : ModelList<TNVECollectionItem> {};

struct TCredPresumidoCollectionItem {
  std::string cCredPresumido;
  // Rate and value are doubles here, unlike pBio or pOrig of the fuel group, which are Currency.
  double pCredPresumido = 0;
  double vCredPresumido = 0;
};
struct TCredPresumidoCollection : ModelList<TCredPresumidoCollectionItem> {};

struct TProd {
  std::string cProd;
  // GerarDet writes this number, not the position in the list, so inserting or moving an item
  // renumbers nothing.
  int nItem = 0; // the nItem attribute of det
  std::string cEAN;
  std::string xProd;
  std::string NCM;
  std::string EXTIPI;
  std::string CFOP;
  std::string uCom;
  Currency qCom;
  // A double keeps more places than Currency: a unit price of 0.123456 would be reduced to four
  // places there.
  double vUnCom = 0;
  Currency vProd;
  std::string cEANTrib;
  std::string uTrib;
  Currency qTrib;
  double vUnTrib = 0;
  Currency vFrete;
  Currency vSeg;
  Currency vDesc;
  Currency vOutro;
  TIndTot indTot{};
  TDICollection DI;
  std::string xPed;
  std::string nItemPed;
  TdetExportCollection detExport;
  TRastroCollection rastro;
  TveicProd veicProd;
  TMedCollection med;
  TArmaCollection arma;
  TComb comb;
  std::string nRECOPI;
  std::string nFCI;
  TNVECollection NVE;
  std::string CEST;
  // Starts at the named none value; empty braces would select whichever enumerator has the value
  // zero.
  TEscalaRelevante indEscala = TEscalaRelevante::escNenhum;
  std::string CNPJFab;
  std::string cBenef;
  std::string cBarra;
  std::string cBarraTrib;
  TCredPresumidoCollection gCred;
  TIndicadorOpcional indBemMovelUsado{};
  // TCredPresIBSZFM has a field of the same name and type; neither follows the other.
  TTpCredPresIBSZFM tpCredPresIBSZFM{};

  // Stores the text as given, with no check of its length or digits.
  void SetCFOP(std::string value) { CFOP = std::move(value); }
};

/// One group for every CST and CSOSN variant of the item's ICMS.
struct TICMS {
  TOrigemMercadoria orig{};
  // CST and CSOSN both exist at all times and both start at their zero value, so having a value
  // does not show which of them applies.
  TCSTIcms CST{};
  TCSOSNIcms CSOSN{};
  TModBC modBC{};
  Currency pRedBC;
  Currency vBC;
  Currency pICMS;
  Currency vICMS;
  TModBCST modBCST{};
  Currency pMVAST;
  Currency pRedBCST;
  Currency vBCST;
  Currency pICMSST;
  Currency vICMSST;
  std::string UFST;
  Currency pBCOp;
  Currency vBCSTRet;
  Currency vICMSSTRet;
  TMotDesICMS motDesICMS{};
  Currency pCredSN;
  Currency vCredICMSSN;
  Currency vBCSTDest;
  Currency vICMSSTDest;
  Currency vICMSDeson;
  Currency vICMSOp;
  Currency pDif;
  Currency vICMSDif;
  Currency vBCFCP;
  Currency pFCP;
  Currency vFCP;
  Currency vBCFCPST;
  Currency pFCPST;
  Currency vFCPST;
  Currency vBCFCPSTRet;
  Currency pFCPSTRet;
  Currency vFCPSTRet;
  Currency pST;
  Currency pRedBCEfet;
  Currency vBCEfet;
  Currency pICMSEfet;
  Currency vICMSEfet;
  Currency vICMSSubstituto;
  Currency vICMSSTDeson;
  // Shares its enum with motDesICMS, so the compiler will not notice if the two are swapped.
  TMotDesICMS motDesICMSST{};
  Currency vFCPDif;
  Currency vFCPEfet;
  Currency pFCPDif;
  Currency adRemICMS;
  Currency vICMSMono;
  Currency adRemICMSReten;
  Currency vICMSMonoReten;
  Currency vICMSMonoDif;
  Currency adRemICMSRet;
  Currency vICMSMonoRet;
  Currency qBCMono;
  Currency qBCMonoReten;
  Currency pRedAdRem;
  TMotRedAdRem motRedAdRem{};
  Currency vICMSMonoOp;
  Currency qBCMonoRet;
  TIndicadorOpcional indDeduzDeson{};
  std::string cBenefRBC;
};

struct TIPI {
  std::string clEnq;
  std::string CNPJProd;
  std::string cSelo;
  // Twelve digits, such as 999999999999, exceed a 32-bit int, which ends at 2147483647.
  int64_t qSelo = 0; // up to 12 digits
  std::string cEnq;
  TIPICST CST{};
  Currency vBC;
  Currency qUnid;
  Currency vUnid;
  Currency pIPI;
  Currency vIPI;
};

struct TII {
  Currency vBC;
  Currency vDespAdu;
  Currency vII;
  Currency vIOF;
};

struct TPIS {
  TCSTPIS CST{};
  Currency vBC;
  Currency pPIS;
  Currency vPIS;
  Currency qBCProd;
  Currency vAliqProd;
};

// The value comes last here, while TPIS has it right after the rate. Initialising by position in
// TPIS order would still compile, but vPIS would land in qBCProd.
struct TPISST {
  Currency vBC;
  Currency pPIS;
  Currency qBCProd;
  Currency vAliqProd;
  Currency vPIS;
  TSomaPISST indSomaPISST{};
};

// The rate comes before the quantity here, unlike TPIS: copy by name.
struct TCOFINS {
  TCSTCofins CST{};
  Currency vBC;
  Currency pCOFINS;
  Currency vCOFINS;
  Currency vAliqProd;
  Currency qBCProd;
};

// Follows the field order of TPISST, not that of TCOFINS.
struct TCOFINSST {
  Currency vBC;
  Currency pCOFINS;
  Currency qBCProd;
  Currency vAliqProd;
  Currency vCOFINS;
  TSomaCOFINSST indSomaCOFINSST{};
};

struct TISSQN {
  Currency vBC;
  Currency vAliq;
  Currency vISSQN;
  int cMunFG = 0;
  std::string cListServ;
  TCSitTrib cSitTrib{}; // layouts 2.00 to 3.00 only
  Currency vDeducao;
  Currency vOutro;
  Currency vDescIncond;
  Currency vDescCond;
  Currency vISSRet;
  TExigibilidadeISS indISS{};
  std::string cServico;
  int cMun = 0;
  int cPais = 0;
  std::string nProcesso;
  TIncentivoFiscal indIncentivo{};
};

struct TICMSUFDest {
  Currency vBCUFDest;
  Currency vBCFCPUFDest;
  Currency pFCPUFDest;
  Currency pICMSUFDest;
  Currency pICMSInter;
  Currency pICMSInterPart;
  Currency vFCPUFDest;
  Currency vICMSUFDest;
  Currency vICMSUFRemet;
};

// All tax groups sit side by side, ICMS next to ISSQN included. Nothing here rules out a
// combination, so the choice falls to the code that reads them.
struct TImposto {
  Currency vTotTrib;
  TICMS ICMS;
  TIPI IPI;
  TII II;
  TPIS PIS;
  TPISST PISST;
  TCOFINS COFINS;
  TCOFINSST COFINSST;
  TISSQN ISSQN;
  TICMSUFDest ICMSUFDest;
  // IS and IBSCBS hold doubles and the groups above hold Currency, so a sum across them mixes two
  // numeric types.
  TgIS IS;
  TIBSCBS IBSCBS;
};

struct TDetCollectionItem {
  TProd prod;
  TImposto imposto;
  Currency pDevol; // impostoDevol, written only when above zero
  // GerarDet tests pDevol alone: with pDevol at zero, a value set here does not bring the
  // impostoDevol group into the XML.
  Currency vIPIDevol;
  std::string infAdProd;
  TobsItem obsCont;
  TobsItem obsFisco;
  // Filled from outside; nothing here derives it from vProd, vDesc or the taxes.
  Currency vItem;
  TDFeReferenciado DFeReferenciado;
};
/// The items in output order; an item's number is its prod.nItem.
struct TDetCollection : ModelList<TDetCollectionItem> {};
} // namespace vekt::fiscal::model
