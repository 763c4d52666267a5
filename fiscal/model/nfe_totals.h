/*
 * Stores what an invoice carries once instead of per item, as plain structs held by value. Larger
 * groups such as TTotal, TTransp, TCobr and TInfAdic contain the smaller ones, and repeating parts
 * such as volumes, instalments and payments are ModelList collections. No total is computed from
 * the items: each figure is what the filling code put there, so a change to an item calls for new
 * totals as well. Amounts are Currency, except for the reform totals, vNFTot and the monthly
 * quantities of Tcana.
 */
#pragma once

// The groups after the items: totals, transport, billing, payment and the
// closing groups.

#include "fiscal/model/enums.h"
#include "fiscal/model/model_list.h"
#include "fiscal/model/nfe_items.h"
#include "fiscal/model/nfe_reform.h"
#include "platform/runtime/currency.h"
#include "platform/runtime/datetime.h"

#include <cstdint>
#include <string>

namespace vekt::fiscal::model {
using runtime::Currency;
using runtime::TDateTime;

// Field order as kept by the application; the XML puts the monophase values
// right after vFCPSTRet.
struct TICMSTot {
  Currency vBC;
  Currency vICMS;
  Currency vICMSDeson;
  Currency vFCPUFDest;
  Currency vICMSUFDest;
  Currency vICMSUFRemet;
  Currency vFCP;
  Currency vBCST;
  Currency vST;
  Currency vFCPST;
  Currency vFCPSTRet;
  Currency vProd;
  Currency vFrete;
  Currency vSeg;
  Currency vDesc;
  Currency vII;
  Currency vIPI;
  Currency vIPIDevol;
  Currency vPIS;
  Currency vCOFINS;
  Currency vOutro;
  Currency vNF;
  Currency vTotTrib;
  Currency vICMSMono;
  Currency vICMSMonoReten;
  Currency vICMSMonoRet;
  // The three qBC fields are quantities, yet they are held as Currency and so keep four places.
  Currency qBCMono;
  Currency qBCMonoReten;
  Currency qBCMonoRet;
};

struct TISSQNtot {
  Currency vServ;
  Currency vBC;
  Currency vISS;
  Currency vPIS;
  Currency vCOFINS;
  TDateTime dCompet;
  Currency vDeducao;
  Currency vOutro;
  Currency vDescIncond;
  Currency vDescCond;
  Currency vISSRet;
  TRegimeEspecialISSQN cRegTrib{};
};

struct TretTrib {
  Currency vRetPIS;
  Currency vRetCOFINS;
  Currency vRetCSLL;
  Currency vBCIRRF;
  Currency vIRRF;
  Currency vBCRetPrev;
  Currency vRetPrev;
};

struct TISTot {
  double vIS = 0;
};

struct TTotal {
  TICMSTot ICMSTot;
  TISSQNtot ISSQNtot;
  TretTrib retTrib;
  TISTot ISTot;
  TIBSCBSTot IBSCBSTot;
  // Stored beside ICMSTot.vNF and not derived from it; whoever changes one has to set the other
  // too.
  double vNFTot = 0; // including IBS, CBS and IS
};

struct TTransporta {
  std::string CNPJCPF;
  std::string xNome;
  std::string IE;
  std::string xEnder;
  std::string xMun;
  std::string UF;
};

struct TretTransp {
  Currency vServ;
  Currency vBCRet;
  Currency pICMSRet;
  Currency vICMSRet;
  std::string CFOP;
  int cMunFG = 0;
};

/// A vehicle's plate, state and RNTC (the towing vehicle and each trailer).
struct VehicleFields {
  std::string placa;
  std::string UF;
  std::string RNTC;
};

// Has the same fields as a trailer but its own type, so the single towing vehicle and a trailer
// item cannot be assigned to each other by mistake.
struct TveicTransp : VehicleFields {};

struct TReboqueCollectionItem : VehicleFields {};
struct TReboqueCollection : ModelList<TReboqueCollectionItem> {};

struct TLacresCollectionItem {
  std::string nLacre;
};
struct TLacresCollection : ModelList<TLacresCollectionItem> {};

struct TVolCollectionItem {
  // A 32-bit int ends at ten digits; fifteen, such as 999999999999999, need the 64-bit type.
  int64_t qVol = 0; // up to 15 digits
  std::string esp;
  std::string marca;
  std::string nVol;
  Currency pesoL;
  Currency pesoB;
  // The seals belong to their volume, so removing the volume removes them as well.
  TLacresCollection lacres;
};
struct TVolCollection : ModelList<TVolCollectionItem> {};

struct TTransp {
  TModFrete modFrete{};
  TTransporta transporta;
  TretTransp retTransp;
  TveicTransp veicTransp;
  TVolCollection vol;
  TReboqueCollection reboque;
  std::string vagao;
  std::string balsa;
};

struct TFat {
  std::string nFat;
  Currency vOrig;
  Currency vDesc;
  // Not worked out from the other two: with vOrig 100 and vDesc 10 it stays zero until the filling
  // code sets 90.
  Currency vLiq;
};

struct TDupCollectionItem {
  std::string nDup;
  TDateTime dVenc;
  Currency vDup;
};
struct TDupCollection : ModelList<TDupCollectionItem> {};

struct TCobr {
  TFat fat;
  TDupCollection dup;
};

struct TpagCollectionItem {
  TTPag tPag{};
  std::string xPag;
  Currency vPag;
  TTipoIntegracaoPagamento tpIntegra{};
  std::string CNPJ;
  // 255 lies outside the brands and converts to no code: no tBand unless chosen.
  TTBand tBand = static_cast<TTBand>(255);
  std::string cAut;
  // The explicit none value lets a payment whose indicator was not set be told from one where it
  // was.
  TIndicadorPagamento indPag = TIndicadorPagamento::ipagNenhum;
  TDateTime dPag;
  std::string CNPJPag;
  std::string UFPag;
  std::string CNPJReceb;
  std::string idTermPag;
};
/// The payment group pag: its detPag items and the change given.
struct TpagCollection : ModelList<TpagCollectionItem> {
  // One figure for the whole group, kept beside the items and not in one of them. Copying the
  // object into a plain ModelList would drop it.
  Currency vTroco;
};

struct TinfIntermed {
  std::string CNPJ;
  std::string idCadIntTran;
};

// Unrelated to TobsFiscoCollectionItem as a type, although the fields are the same, so an item of
// one list cannot slip into the other.
struct TobsContCollectionItem : ObservationFields {};
struct TobsContCollection : ModelList<TobsContCollectionItem> {};

struct TobsFiscoCollectionItem : ObservationFields {};
struct TobsFiscoCollection : ModelList<TobsFiscoCollectionItem> {};

struct TprocRefCollectionItem {
  std::string nProc;
  TIndProc indProc{};
  TTpAto tpAto{};
};
struct TprocRefCollection : ModelList<TprocRefCollectionItem> {};

struct TInfAdic {
  std::string infAdFisco;
  std::string infCpl;
  TobsContCollection obsCont;
  TobsFiscoCollection obsFisco;
  TprocRefCollection procRef;
};

struct TExporta {
  std::string UFEmbarq;
  std::string xLocEmbarq;
  std::string UFSaidaPais;
  std::string xLocExporta;
  std::string xLocDespacho;
};

struct TCompra {
  std::string xNEmp;
  std::string xPed;
  std::string xCont;
};

struct TForDiaCollectionItem {
  // A plain int: nothing in this struct holds it to 1 to 31.
  int dia = 0; // written as an attribute
  Currency qtde;
};
struct TForDiaCollection : ModelList<TForDiaCollectionItem> {};

struct TDeducCollectionItem {
  std::string xDed;
  Currency vDed;
};
struct TDeducCollection : ModelList<TDeducCollectionItem> {};

// The month's quantities are doubles; the values are money.
struct Tcana {
  std::string safra;
  std::string ref;
  TForDiaCollection forDia;
  double qTotMes = 0;
  double qTotAnt = 0;
  double qTotGer = 0;
  TDeducCollection deduc;
  // The three values are entries of their own: adding a row to deduc changes neither vTotDed nor
  // vLiqFor.
  Currency vFor;
  Currency vTotDed;
  Currency vLiqFor;
};
} // namespace vekt::fiscal::model
