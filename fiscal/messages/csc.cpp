/*
 * Writes the request that manages the NFC-e security codes and reads its reply. LerXml parses
 * XmlRetorno, takes the header fields and then adds one item to the list for each dadosCsc
 * element; an exception on the way ends it with false.
 */
#include "fiscal/messages/csc.h"

#include "fiscal/messages/protocol.h"
#include "fiscal/messages/xml_element.h"
#include "platform/runtime/text.h"

#include <exception>

namespace vekt::fiscal::messages {
using namespace model;

std::string TAdmCSCNFCe::GerarXml() const {
  // Stays empty unless the operation is iop3, so other requests carry no dadosCsc group at all.
  // The id is padded to six digits: 1 is sent as 000001.
  std::string dados;
  if (indOp == TIndOp::iop3)
    dados = "<dadosCsc><idCsc>" + runtime::ZeroPadLeft(std::to_string(idCsc), 6) +
            "</idCsc><codigoCsc>" + Escapar(codigoCsc) + "</codigoCsc></dadosCsc>";
  return "<admCscNFCe " + std::string(NFeNamespaceAtributo) + " versao=\"" + Escapar(versao) +
         "\"><tpAmb>" + TpAmbToStr(tpAmb) + "</tpAmb><indOp>" + IndOpToStr(indOp) +
         "</indOp><raizCNPJ>" + Escapar(raizCNPJ) + "</raizCNPJ>" + dados + "</admCscNFCe>";
}

bool TRetAdmCSCNFCe::LerXml() {
  MsgErro.clear();
  if (XmlRetorno.empty())
    return false;
  try {
    document_.LoadFromXml(XmlRetorno);
    const XmlElement raiz(document_.Root(), Busca::PorNomeLocal);
    versao = raiz.Atributo("versao");
    bool ok = false;
    // The default goes in before the attempt, so a text that names no environment leaves it
    // standing.
    tpAmb = TVektTipoAmbiente::taProducao;
    TryStrToTipoAmbiente(raiz.Str("tpAmb"), tpAmb);
    indOp = StrToIndOp(ok, raiz.Str("indOp"));
    if (!ok)
      indOp = TIndOp::iop1;
    cStat = raiz.Codigo("cStat");
    xMotivo = raiz.Str("xMotivo");
    dadosCsc.Clear();
    for (const XmlElement &dados : raiz.Todos("dadosCsc")) {
      TRetdadosCscCollectionItem &item = dadosCsc.New();
      item.idCsc = dados.Codigo("idCsc");
      item.codigoCsc = dados.Str("codigoCsc");
    }
    return true;
  } catch (const std::exception &e) {
    MsgErro = MotivoDaFalha(e);
    return false;
  }
}
} // namespace vekt::fiscal::messages
