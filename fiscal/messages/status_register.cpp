/*
 * Builds two query texts by joining strings and reads their replies into public fields. A caller
 * fills a request's fields and takes GerarXml's text; later it puts the answer in XmlRetorno and
 * calls LerXml, which parses it and copies elements one by one. Both readers follow one pattern:
 * MsgErro is cleared, an empty reply gives false with no message, and an exception becomes MsgErro
 * and false. Fields copied before a failure keep their new values.
 */
#include "fiscal/messages/status_register.h"

#include "fiscal/messages/protocol.h"
#include "fiscal/messages/xml_element.h"
#include "platform/runtime/text.h"

#include <exception>

namespace vekt::fiscal::messages {
using namespace model;

std::string TConsStatServ::GerarXml() const {
  // sufixo_ is written in the opening and the closing tag, which must match. namespaceAtributo_
  // goes in unescaped because it is already a whole attribute, quotes included.
  return "<consStatServ" + sufixo_ + " " + namespaceAtributo_ + " versao=\"" + Escapar(versao_) +
         "\"><tpAmb>" + TpAmbToStr(tpAmb) + "</tpAmb>" +
         (gerarcUF_ ? "<cUF>" + std::to_string(cUF) + "</cUF>" : "") +
         "<xServ>STATUS</xServ></consStatServ" + sufixo_ + ">";
}

bool TRetConsStatServ::LerXml() {
  MsgErro.clear();
  if (XmlRetorno.empty())
    return false;
  try {
    document_.LoadFromXml(XmlRetorno);
    const XmlElement raiz(document_.Root(), Busca::PorNomeLocal);
    versao = raiz.Atributo("versao");
    // A value refused here ends the read with versao already replaced, while cStat and the fields
    // below still hold what they held before the call.
    tpAmb = StrToTipoAmbiente(raiz.Str("tpAmb"));
    verAplic = raiz.Str("verAplic");
    cStat = raiz.Codigo("cStat");
    xMotivo = raiz.Str("xMotivo");
    cUF = raiz.Codigo("cUF");
    dhRecbto = raiz.Dat("dhRecbto");
    tMed = raiz.Codigo("tMed");
    dhRetorno = raiz.Dat("dhRetorno");
    xObs = raiz.Str("xObs");
    return true;
  } catch (const std::exception &e) {
    MsgErro = MotivoDaFalha(e);
    return false;
  }
}

std::string TConsCad::GerarXml() const {
  std::string identificacao;
  if (!IE.empty())
    identificacao = "<IE>" + Escapar(IE) + "</IE>";
  else if (!CNPJ.empty())
    identificacao = "<CNPJ>" + Escapar(CNPJ) + "</CNPJ>";
  else
    identificacao = "<CPF>" + Escapar(CPF) + "</CPF>";
  return "<ConsCad " + std::string(NFeNamespaceAtributo) + " versao=\"" + Escapar(versao) +
         "\"><infCons><xServ>CONS-CAD</xServ><UF>" + Escapar(UF) + "</UF>" + identificacao +
         "</infCons></ConsCad>";
}

// Replies drop leading zeros of some documents.
static std::string CNPJCompleto(const std::string &cnpj) {
  // A 13-character "1222333000181" becomes "01222333000181". An empty text stays empty, so an
  // absent CNPJ does not turn into fourteen zeros.
  return !cnpj.empty() && cnpj.size() < 14 ? runtime::ZeroPadLeft(cnpj, 14) : cnpj;
}
static std::string CPFCompleto(const std::string &cpf) {
  return !cpf.empty() && cpf.size() <= 10 ? runtime::ZeroPadLeft(cpf, 11) : cpf;
}

bool TRetConsCad::LerXml() {
  MsgErro.clear();
  if (XmlRetorno.empty())
    return false;
  try {
    document_.LoadFromXml(XmlRetorno);
    const XmlElement raiz(document_.Root(), Busca::PorNomeLocal);
    versao = raiz.Atributo("versao");
    const XmlElement cons = raiz["infCons"];
    // A reply without infCons counts as read: only versao changes, and InfCad and the other fields
    // keep their earlier contents.
    if (!cons)
      return true;
    CNPJ = CNPJCompleto(cons.Str("CNPJ"));
    CPF = CPFCompleto(cons.Str("CPF"));
    verAplic = cons.Str("verAplic");
    cStat = cons.Codigo("cStat");
    xMotivo = cons.Str("xMotivo");
    UF = cons.Str("UF");
    IE = cons.Str("IE");
    dhCons = cons.Dat("dhCons");
    cUF = cons.Codigo("cUF");

    // Cleared only after the header fields were read, so a bad cStat or cUF leaves the previous
    // list in place.
    InfCad.Clear();
    for (const XmlElement &cad : cons.Todos("infCad")) {
      // The item joins the list before its fields are read; a bad number further down leaves it
      // there partly filled.
      TInfCadCollectionItem &item = InfCad.New();
      item.CNPJ = CNPJCompleto(cad.Str("CNPJ"));
      item.CPF = CPFCompleto(cad.Str("CPF"));
      item.IE = cad.Str("IE");
      item.UF = cad.Str("UF");
      item.cSit = cad.Codigo("cSit");
      item.indCredNFe = cad.Codigo("indCredNFe");
      item.indCredCTe = cad.Codigo("indCredCTe");
      item.xNome = cad.Str("xNome");
      item.xFant = cad.Str("xFant");
      item.xRegApur = cad.Str("xRegApur");
      item.CNAE = cad.Codigo("CNAE");
      item.dIniAtiv = cad.Dat("dIniAtiv");
      item.dUltSit = cad.Dat("dUltSit");
      item.dBaixa = cad.Dat("dBaixa");
      item.IEUnica = cad.Str("IEUnica");
      item.IEAtual = cad.Str("IEAtual");
      if (const XmlElement ender = cad["ender"]) {
        item.xLgr = ender.Str("xLgr");
        item.nro = ender.Str("nro");
        item.xCpl = ender.Str("xCpl");
        item.xBairro = ender.Str("xBairro");
        item.cMun = ender.Codigo("cMun");
        item.xMun = ender.Str("xMun");
        item.CEP = ender.Str("CEP");
      }
    }
    return true;
  } catch (const std::exception &e) {
    MsgErro = MotivoDaFalha(e);
    return false;
  }
}
} // namespace vekt::fiscal::messages
