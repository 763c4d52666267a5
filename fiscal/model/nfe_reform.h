/*
 * Nests small value groups into larger ones, up to TIBSCBS for one item and TIBSCBSTot for the
 * invoice, which the item and total headers embed in TImposto and TTotal. Sub-groups such as
 * TgDif, TgDevTrib and TgRed are shared as types, not as objects, so each tax has its own copy.
 * Nothing is computed or checked here: bases, rates, values and totals stay as they were set, and
 * keeping them consistent is up to the code that fills them.
 */
#pragma once

// The groups of the consumption-tax reform (IBS, CBS and the selective tax IS).
// Every value, base, rate and quantity here is a double, unlike the four-place
// money of the older groups.

#include "fiscal/model/enums.h"
#include "fiscal/model/model_list.h"
#include "platform/runtime/datetime.h"

#include <string>

namespace vekt::fiscal::model {
// Under ide.

struct TgCompraGov {
  TtpEnteGov tpEnteGov{};
  double pRedutor = 0;
  TtpOperGov tpOperGov{};
};

struct TgPagAntecipadoCollectionItem {
  std::string refNFe;
};
struct TgPagAntecipadoCollection : ModelList<TgPagAntecipadoCollectionItem> {};

// Under an item.

struct TgIS {
  TCSTIS CSTIS{};
  std::string cClassTribIS;
  double vBCIS = 0;
  double pIS = 0;
  double pISEspec = 0;
  std::string uTrib;
  double qTrib = 0;
  double vIS = 0;
};

// nItem starts at 0, so a reference that names no item can be told from one to item 1.
struct TDFeReferenciado {
  std::string chaveAcesso;
  int nItem = 0;
};

struct TgDif {
  double pDif = 0;
  double vDif = 0;
};

struct TgDevTrib {
  double vDevTrib = 0;
};

struct TgRed {
  double pRedAliq = 0;
  double pAliqEfet = 0;
};

struct TgIBSUF {
  double pIBSUF = 0;
  TgDif gDif;
  TgDevTrib gDevTrib;
  TgRed gRed;
  double vIBSUF = 0;
};

struct TgIBSMun {
  double pIBSMun = 0;
  TgDif gDif;
  TgDevTrib gDevTrib;
  TgRed gRed;
  double vIBSMun = 0;
};

struct TgCBS {
  double pCBS = 0;
  TgDif gDif;
  TgDevTrib gDevTrib;
  TgRed gRed;
  double vCBS = 0;
};

struct TgTribRegular {
  TCSTIBSCBS CSTReg{};
  std::string cClassTribReg;
  double pAliqEfetRegIBSUF = 0;
  double vTribRegIBSUF = 0;
  double pAliqEfetRegIBSMun = 0;
  double vTribRegIBSMun = 0;
  double pAliqEfetRegCBS = 0;
  double vTribRegCBS = 0;
};

struct TgTribCompraGov {
  double pAliqIBSUF = 0;
  double vTribIBSUF = 0;
  double pAliqIBSMun = 0;
  double vTribIBSMun = 0;
  double pAliqCBS = 0;
  double vTribCBS = 0;
};

// vIBS is stored apart from vIBSUF and vIBSMun in the groups below it: changing one of those parts
// does not update it.
struct TgIBSCBS {
  double vBC = 0;
  double vIBS = 0;
  TgIBSUF gIBSUF;
  TgIBSMun gIBSMun;
  TgCBS gCBS;
  TgTribRegular gTribRegular;
  TgTribCompraGov gTribCompraGov;
};

// Both rates come before both values here, whereas TgMonoReten and TgMonoRet alternate rate and
// value. As all fields are doubles, a copy by position would compile and put adRemCBS into
// vIBSMonoReten.
struct TgMonoPadrao {
  double qBCMono = 0;
  double adRemIBS = 0;
  double adRemCBS = 0;
  double vIBSMono = 0;
  double vCBSMono = 0;
};

struct TgMonoReten {
  double qBCMonoReten = 0;
  double adRemIBSReten = 0;
  double vIBSMonoReten = 0;
  double adRemCBSReten = 0;
  double vCBSMonoReten = 0;
};

struct TgMonoRet {
  double qBCMonoRet = 0;
  double adRemIBSRet = 0;
  double vIBSMonoRet = 0;
  double adRemCBSRet = 0;
  double vCBSMonoRet = 0;
};

struct TgMonoDif {
  double pDifIBS = 0;
  double vIBSMonoDif = 0;
  double pDifCBS = 0;
  double vCBSMonoDif = 0;
};

struct TgIBSCBSMono {
  TgMonoPadrao gMonoPadrao;
  TgMonoReten gMonoReten;
  TgMonoRet gMonoRet;
  TgMonoDif gMonoDif;
  double vTotIBSMonoItem = 0;
  double vTotCBSMonoItem = 0;
};

// vCBS comes before vIBS here, while the XML has vIBS first: fill by name.
struct TgTransfCred {
  double vCBS = 0;
  double vIBS = 0;
};

// Only the year and month of competApur are meaningful; vCBS before vIBS as in
// TgTransfCred.
struct TgAjusteCompet {
  runtime::TDateTime competApur;
  double vCBS = 0;
  double vIBS = 0;
};

/// An item's credit reversal; the totals use the same group.
struct TgEstornoCred {
  double vIBSEstCred = 0;
  double vCBSEstCred = 0;
};

// Serves IBS and CBS alike, so the field names carry no tax; the member name in TgCredPresOper
// tells them apart.
struct TgIBSCBSCredPres {
  double pCredPres = 0;
  double vCredPres = 0;
  double vCredPresCondSus = 0;
};

struct TgCredPresOper {
  double vBCCredPres = 0;
  TcCredPres cCredPres{};
  TgIBSCBSCredPres gIBSCredPres;
  TgIBSCBSCredPres gCBSCredPres;
};

struct TCredPresIBSZFM {
  runtime::TDateTime competApur; // year and month
  TTpCredPresIBSZFM tpCredPresIBSZFM{};
  double vCredPresIBSZFM = 0;
};

// The alternatives exist side by side: filling gIBSCBSMono does not clear gIBSCBS, so code that
// reuses an item has to reset the group it no longer wants.
struct TIBSCBS {
  TCSTIBSCBS CST{};
  std::string cClassTrib;
  TIndicadorOpcional indDoacao{};
  TgIBSCBS gIBSCBS;
  TgIBSCBSMono gIBSCBSMono;
  TgTransfCred gTransfCred;
  TgAjusteCompet gAjusteCompet;
  TgEstornoCred gEstornoCred;
  TgCredPresOper gCredPresOper;
  TCredPresIBSZFM gCredPresIBSZFM;
};

// Totals.

struct TgIBSUFTot {
  double vDif = 0;
  double vDevTrib = 0;
  double vIBSUF = 0;
};

struct TgIBSMunTot {
  double vDif = 0;
  double vDevTrib = 0;
  double vIBSMun = 0;
};

struct TgIBSTot {
  TgIBSUFTot gIBSUF;
  TgIBSMunTot gIBSMun;
  double vIBS = 0;
  double vCredPres = 0;
  double vCredPresCondSus = 0;
};

// Flat, unlike TgIBSTot, which keeps vDif and vDevTrib once in gIBSUF and once in gIBSMun.
struct TgCBSTot {
  double vDif = 0;
  double vDevTrib = 0;
  double vCBS = 0;
  double vCredPres = 0;
  double vCredPresCondSus = 0;
};

// Holds values only, IBS and CBS in turn; the quantities and rates behind them are kept per item
// in TgIBSCBSMono.
struct TgMono {
  double vIBSMono = 0;
  double vCBSMono = 0;
  double vIBSMonoReten = 0;
  double vCBSMonoReten = 0;
  double vIBSMonoRet = 0;
  double vCBSMonoRet = 0;
};

struct TIBSCBSTot {
  double vBCIBSCBS = 0;
  TgIBSTot gIBS;
  TgCBSTot gCBS;
  TgMono gMono;
  TgEstornoCred gEstornoCred;
};
} // namespace vekt::fiscal::model
