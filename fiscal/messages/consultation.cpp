/*
 * Writes the request that asks for a document's status by its key, and reads the reply into
 * fields. The caller puts the reply in XmlRetorno and calls LerXml, which takes the common fields
 * first, because the status code among them decides whether the protocol and cancellation groups
 * are read. Each event is handed to its own reader. An exception ends the read with false, its
 * reason going through MsgErro.
 */
#include "fiscal/messages/consultation.h"


#include <algorithm>
#include <exception>
#include <initializer_list>

namespace vekt::fiscal::messages {
using namespace model;

static bool Um(int cStat, std::initializer_list<int> codigos) {
  return std::find(codigos.begin(), codigos.end(), cStat) != codigos.end();
}

std::string TConsSitNFe::GerarXml() const {
  return "<consSitNFe " + std::string(NFeNamespaceAtributo) + " versao=\"" +
         Escapar(versao) + "\"><tpAmb>" + TpAmbToStr(tpAmb) +
         "</tpAmb><xServ>CONSULTAR</xServ><chNFe>" +
         Escapar(chNFe) + "</chNFe></consSitNFe>";
}

TRetConsSitNFe::TRetConsSitNFe(const std::string &versao)
    : protNFe(versao, NFeNamespaceAtributo, "nfeProc", "NFe") {}

bool TRetConsSitNFe::LerXml() {
  MsgErro.clear();
  if (XmlRetorno.empty())
    return false;
  try {
    bool ok = false;
    document_.LoadFromXml(XmlRetorno);
    const XmlElement raiz(document_.Root(), Busca::PorNomeLocal);
    versao = raiz.Atributo("versao");
    verAplic = raiz.Str("verAplic");
    tpAmb = StrToTpAmb(ok, raiz.Str("tpAmb"));
    cUF = raiz.Codigo("cUF");
    nRec = raiz.Str("nRec");
    cStat = raiz.Codigo("cStat");
    xMotivo = raiz.Str("xMotivo");
    dhRecbto = raiz.Dat("dhRecbto");
    chNFe = raiz.Str("chNFe");

    // The status has to be read by now. 101, 151 and 155 are also in the cancellation's list
    // below, so such a reply can fill both groups, while 100, 104 and 150 fill only this one.
    if (const XmlElement prot = raiz["protNFe"]; prot && Um(cStat, {100, 101, 104, 150, 151, 155})) {
      XMLprotNFe = prot.OuterXml();
      if (const XmlElement inf = prot["infProt"]) {
        protNFe.tpAmb = StrToTpAmb(ok, inf.Str("tpAmb"));
        protNFe.verAplic = inf.Str("verAplic");
        protNFe.chDFe = inf.Str("chNFe");
        protNFe.dhRecbto = inf.Dat("dhRecbto");
        protNFe.nProt = inf.Str("nProt");
        protNFe.digVal = inf.Str("digVal");
        protNFe.cStat = inf.Codigo("cStat");
        protNFe.xMotivo = inf.Str("xMotivo");
        protNFe.cMsg = inf.Codigo("cMsg");
        protNFe.xMsg = inf.Str("xMsg");
      }
    }

    // Zeroed ahead of the test, so a reply without a cancellation does not show the status of an
    // earlier read. The other fields are not reset: look at cStat before using them.
    retCancNFe.cStat = 0;
    if (const XmlElement canc = raiz["retCancNFe"]["infCanc"]; canc && Um(cStat, {101, 151, 155})) {
      retCancNFe.tpAmb = StrToTpAmb(ok, canc.Str("tpAmb"));
      retCancNFe.verAplic = canc.Str("verAplic");
      retCancNFe.cStat = canc.Codigo("cStat");
      retCancNFe.xMotivo = canc.Str("xMotivo");
      retCancNFe.cUF = canc.Codigo("cUF");
      retCancNFe.chNFe = canc.Str("chNFe");
      retCancNFe.dhRecbto = canc.Dat("dhRecbto");
      retCancNFe.nProt = canc.Str("nProt");
    }

    // Replaces the collection of the previous read, which is destroyed here; references to its
    // items do not survive a new LerXml.
    procEventoNFe = std::make_unique<TRetEventoNFeCollection>();
    for (const XmlElement &proc : raiz.Todos("procEventoNFe")) {
      TRetEventoNFe &evento = procEventoNFe->New().RetEventoNFe;
      evento.XmlRetorno = proc.OuterXml();
      evento.XmlEvento = evento.XmlRetorno;
      // A broken event does not fail the consultation, unless a code or
      // number of the authority's in it is no number.
      if (!evento.LerXml() && !evento.MsgErro.empty())
        throw ENumeroDaResposta(evento.MsgErro);
    }
    return true;
  } catch (const std::exception &e) {
    // An event's error thrown in the loop above lands here as well, so it is reported like an
    // error in the reply's own fields.
    MsgErro = MotivoDaFalha(e);
    return false;
  }
}
} // namespace vekt::fiscal::messages
