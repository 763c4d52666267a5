/*
 * Reads the replies to a batch submission and to a receipt query, and writes the query between
 * them. The nRec from the first reply is what the caller puts into the query; nothing here copies
 * it across. The batch reply is parsed into a document tree, while the query reply is cut out of
 * its text group by group. Both readers store fields as they go, turn a standard exception into
 * false and pass it to MotivoDaFalha for MsgErro.
 */
#include "fiscal/messages/protocol.h"

#include "fiscal/messages/xml_element.h"

#include <exception>

namespace vekt::fiscal::messages {
using namespace model;

bool TretEnvDFe::LerXml() {
  MsgErro.clear();
  if (XmlRetorno.empty())
    return false;
  try {
    document_.LoadFromXml(XmlRetorno);
    const XmlElement raiz(document_.Root(), Busca::PorNomeLocal);
    versao = raiz.Atributo("versao");
    tpAmb = StrToTipoAmbiente(raiz.Str("tpAmb"));
    cUF = raiz.Codigo("cUF");
    verAplic = raiz.Str("verAplic");
    cStat = raiz.Codigo("cStat");
    xMotivo = raiz.Str("xMotivo");
    // A reply without infRec leaves the earlier receipt data in place, which matters when the
    // object is used for a second reply.
    if (const XmlElement rec = raiz["infRec"]) {
      infRec.nRec = rec.Str("nRec");
      infRec.dhRecbto = rec.Dat("dhRecbto");
      infRec.tMed = rec.Codigo("tMed");
    }
    // The authority writes the receipt time at the root; inside infRec it
    // comes only from older programs.
    if (raiz["dhRecbto"])
      infRec.dhRecbto = raiz.Dat("dhRecbto");
    return true;
  } catch (const std::exception &e) {
    MsgErro = MotivoDaFalha(e);
    return false;
  }
}

bool TConsReciDFe::GerarXml() {
  Gerador.ArquivoFormatoXML.clear();
  // With the suffix "NFe" the root is consReciNFe, followed by the namespace and version
  // attributes. The closing call repeats the name alone.
  Gerador.GravarGrupo("consReci" + sufixo_ + " " + namespaceAtributo_ + " versao=\"" + versao_ +
                      "\"");
  Gerador.GravarCampo(base::tdcTexto, "BP03", "tpAmb", 1, 1, 1, TpAmbToStr(tpAmb),
                      "Identificação do Ambiente");
  Gerador.GravarCampo(base::tdcNumerico, "BP04", "nRec ", 15, 15, 1, nRec, "Numero do recibo");
  Gerador.GravarGrupo("/consReci" + sufixo_);
  // The whole alert list is counted, not just what this call added.
  return Gerador.ListaDeAlertas.Count() == 0;
}

bool TRetConsReciDFe::LerXml() {
  MsgErro.clear();
  try {
    const std::string raiz = "retConsReci" + sufixo_, prot = "prot" + sufixo_;
    Leitor.Grupo = Leitor.Arquivo;
    const std::string grupo = Leitor.ExtrairGrupo(1, raiz);
    if (grupo.empty())
      return false;
    versao = Leitor.LerAtributo("versao", raiz);
    // The header's fields are read before the first protocol, whose fields
    // have the same names.
    Leitor.Grupo = grupo.substr(0, grupo.find("<" + prot));
    auto texto = [&](const std::string &tag) {
      return Leitor.LerCampo(base::tdcTexto, tag).AsString();
    };
    auto inteiro = [&](const std::string &tag) { return CodigoDaResposta(tag, texto(tag)); };
    bool ok = false;
    tpAmb = StrToTpAmb(ok, texto("tpAmb"));
    verAplic = texto("verAplic");
    nRec = texto("nRec");
    cStat = inteiro("cStat");
    xMotivo = texto("xMotivo");
    cUF = inteiro("cUF");
    cMsg = inteiro("cMsg");
    xMsg = texto("xMsg");

    for (int i = 1; cStat == 104; ++i) {
      const std::string grupo = Leitor.ExtrairGrupo(1, prot, "", i);
      if (grupo.empty())
        break;
      TProtDFeCollectionItem &item = ProtDFe.New();
      item.XMLprotDFe = grupo;
      // The item is already in the list by now, so a protocol without infProt still counts as one,
      // with only its XMLprotDFe filled.
      if (Leitor.ExtrairGrupo(2, "infProt").empty())
        continue;
      item.Id = Leitor.LerAtributo("Id", "infProt");
      item.tpAmb = StrToTpAmb(ok, texto("tpAmb"));
      item.verAplic = texto("verAplic");
      item.chDFe = texto("ch" + sufixo_);
      item.dhRecbto = Leitor.LerCampo(base::tdcDataHora, "dhRecbto").AsDateTime();
      item.nProt = texto("nProt");
      item.digVal = texto("digVal");
      item.cStat = inteiro("cStat");
      item.xMotivo = texto("xMotivo");
      item.cMsg = inteiro("cMsg");
      item.xMsg = texto("xMsg");
    }
    return true;
  } catch (const std::exception &e) {
    MsgErro = MotivoDaFalha(e);
    return false;
  }
}
} // namespace vekt::fiscal::messages
