#pragma once

// An invoice that the writer turns into a sound document, and the checks the
// writer tests share.

#include "base/time_zone.h"
#include "fiscal/model/nfe.h"
#include "fiscal/model/nfe_writer.h"
#include "fiscal/model/xml_document.h"
#include "platform/runtime/datetime.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace vekt::fiscal::model::testing {
/// Fixes the offsets written beside date-times to -03:00 for the scope.
class FusoFixo {
public:
  FusoFixo() : anterior_(base::ConfiguracaoFusoHorario()) {
    base::ConfiguracaoFusoHorario().SetModoDeteccao(base::tzManual);
    base::ConfiguracaoFusoHorario().SetTimeZoneStr("-03:00");
  }
  ~FusoFixo() { base::ConfiguracaoFusoHorario().Assign(anterior_); }
  FusoFixo(const FusoFixo &) = delete;
  FusoFixo &operator=(const FusoFixo &) = delete;

private:
  base::TTimeZoneConf anterior_;
};

/// Item \p nItem, one unit of a product exempt from ICMS, that raises no alert.
inline void PreencherItem(TDetCollectionItem &item, int nItem) {
  TProd &prod = item.prod;
  prod.nItem = nItem;
  prod.cProd = "001";
  prod.xProd = "PRODUTO";
  prod.NCM = "73181500";
  prod.CFOP = "5102";
  prod.uCom = "UN";
  prod.qCom = runtime::Currency(1);
  prod.vUnCom = 10;
  prod.vProd = runtime::Currency(10);
  prod.uTrib = "UN";
  prod.qTrib = runtime::Currency(1);
  prod.vUnTrib = 10;
  item.imposto.ICMS.CST = TCSTIcms::cst41;
}

/// The São Paulo issuer every writer fixture shares: the fields of a
/// layout-4.00 header and emitter that no fixture varies.
inline void PreencherEmissorSP(TNFe &nfe) {
  nfe.infNFe.versao = 4.0;
  TIde &ide = nfe.ide;
  ide.cUF = 35;
  ide.serie = 1;
  ide.tpNF = TTipoNFe::tn1;
  ide.idDest = TIdDest::idd1;
  ide.cMunFG = 3550308;
  ide.tpEmis = TVektTipoEmissao::teNormal;
  ide.finNFe = TFinNFe::fin1;
  ide.indPres = TIndPres::ipres1;
  ide.procEmi = TVektProcessoEmissao::pe0;
  ide.verProc = "VektNfe 1.0";

  TEmit &emit = nfe.emit;
  emit.CNPJCPF = "11222333000181";
  emit.enderEmit.xLgr = "RUA DAS FLORES";
  emit.enderEmit.nro = "100";
  emit.enderEmit.xBairro = "CENTRO";
  emit.enderEmit.cMun = 3550308;
  emit.enderEmit.xMun = "SAO PAULO";
  emit.enderEmit.UF = "SP";
  emit.enderEmit.CEP = 1001000;
  emit.IE = "110042490114";
}

/// A layout-4.00 NF-e of a São Paulo issuer with one item.
inline void PreencherNFe(TNFe &nfe) {
  PreencherEmissorSP(nfe);
  TIde &ide = nfe.ide;
  ide.cNF = 12345678;
  ide.natOp = "VENDA";
  ide.mod = 55;
  ide.nNF = 1001;
  ide.dEmi = runtime::EncodeDateTime(2024, 5, 10, 14, 30, 0, 0);
  ide.tpImp = TVektTipoImpressao::tiRetrato;
  ide.tpAmb = TVektTipoAmbiente::taProducao;
  ide.indFinal = TIndFinal::ifin0;
  nfe.emit.xNome = "EMPRESA EMITENTE LTDA";
  nfe.emit.CRT = TRegimeTributario::crt3;

  TDest &dest = nfe.dest;
  dest.CNPJCPF = "11144477735";
  dest.xNome = "CLIENTE FINAL";
  dest.enderDest.xLgr = "AVENIDA BRASIL";
  dest.enderDest.nro = "2";
  dest.enderDest.xBairro = "JARDIM";
  dest.enderDest.cMun = 3304557;
  dest.enderDest.xMun = "RIO DE JANEIRO";
  dest.enderDest.UF = "RJ";
  dest.enderDest.CEP = 20000000;
  dest.indIEDest = TindIEDest::ied9;

  PreencherItem(nfe.det.New(), 1);
  nfe.det.Items(0).infAdProd = "LOTE 7";
}

/// The whole document in UTF-8.
inline std::string Xml(const TNFeXmlWriter &writer) {
  return writer.Document().GetXml();
}

/// Whether xmllint finds \p xmlUtf8 well formed.
inline bool BemFormado(const std::string &xmlUtf8) {
  const std::filesystem::path file = std::filesystem::temp_directory_path() /
                                     ("vekt_nfe_writer_" + std::to_string(::getpid()) + ".xml");
  std::ofstream(file, std::ios::binary) << xmlUtf8;
  const int status = std::system(("xmllint --noout '" + file.string() + "' 2>&1").c_str());
  std::filesystem::remove(file);
  return status == 0;
}

/// The names of the element children of \p node, in order.
inline std::vector<std::string> NomesDosFilhos(const TVektXmlNode &node) {
  std::vector<std::string> names;
  for (const TVektXmlNode &child : node.Children())
    names.push_back(child.Name());
  return names;
}

/// The alert lines, in order.
inline std::vector<std::string> Alertas(const TNFeXmlWriter &writer) {
  std::vector<std::string> lines;
  for (int i = 0; i < writer.ListaDeAlertas().Count(); ++i)
    lines.push_back(writer.ListaDeAlertas().Strings(i));
  return lines;
}
} // namespace vekt::fiscal::model::testing
