/*
 * Builds the request that voids a range of invoice numbers as concatenated text, and reads the
 * reply into fields. The request's Id is made from the same fields as its elements, with the
 * issuer's document cleaned the same way, so the two agree. The reply is parsed into a document
 * the object keeps, then read element by element; a garbled status or state code stops the read.
 */
#include "fiscal/messages/voiding.h"

#include "base/strings.h"
#include "fiscal/messages/protocol.h"
#include "fiscal/messages/xml_element.h"
#include "fiscal/model/dfe_util.h"
#include "fiscal/model/xml_reader.h"
#include "platform/runtime/text.h"

#include <exception>

namespace vekt::fiscal::messages {
using namespace model;

// Writes valor unescaped, so free text must pass through Escapar first, as xJust does.
static std::string Elemento(const std::string &tag, const std::string &valor) {
  return "<" + tag + ">" + valor + "</" + tag + ">";
}

// Mato Grosso takes an individual issuer's CPF in place of the CNPJ.
static bool EmitenteCPF(int cUF, const std::string &documento) {
  return cUF == 51 && documento.size() == 11;
}

std::string TinutNFe::GerarId() const {
  const std::string documento = LimparCNPJCPF(CNPJ);
  // Padding to four digits before taking the last two makes 2024 and 24 both give "24", so the Id
  // is the same before and after GerarXml shortens ano.
  return "ID" + base::InteiroComZeros(cUF, 2) + runtime::Copy(base::InteiroComZeros(ano, 4), 3, 2) +
         (EmitenteCPF(cUF, documento) ? "000" : "") + documento + base::InteiroComZeros(mod, 2) +
         base::InteiroComZeros(serie, 3) + base::InteiroComZeros(nNFIni, 9) +
         base::InteiroComZeros(nNFFin, 9);
}

std::string TinutNFe::GerarXml() {
  const std::string documento = LimparCNPJCPF(CNPJ);
  const bool cpf = EmitenteCPF(cUF, documento);
  Id = GerarId();
  if (ano > 2000)
    ano -= 2000;

  std::string xml =
      "<inutNFe " + std::string(NFeNamespaceAtributo) + " versao=\"" + Escapar(versao) +
      "\"><infInut Id=\"" + Escapar(Id) + "\">" + Elemento("tpAmb", TpAmbToStr(tpAmb)) +
      "<xServ>INUTILIZAR</xServ>" + Elemento("cUF", std::to_string(cUF)) +
      Elemento("ano", std::to_string(ano)) + Elemento(cpf ? "CPF" : "CNPJ", documento) +
      Elemento("mod", std::to_string(mod)) + Elemento("serie", std::to_string(serie)) +
      Elemento("nNFIni", std::to_string(nNFIni)) + Elemento("nNFFin", std::to_string(nNFFin)) +
      Elemento("xJust", Escapar(xJust)) + "</infInut>";
  if (!Signature.URI.empty()) {
    // The signature has to be generated before its text is read; it goes after infInut, still
    // inside inutNFe.
    Signature.GerarXml();
    xml += Signature.Gerador.ArquivoFormatoXML;
  }
  return xml + "</inutNFe>";
}

bool TRetInutNFe::LerXml() {
  MsgErro.clear();
  if (XmlRetorno.empty())
    return false;
  try {
    document_.LoadFromXml(XmlRetorno);
    const XmlElement raiz(document_.Root(), Busca::PorNomeLocal);
    versao = raiz.Atributo("versao");
    const XmlElement ret = raiz["retInutNFe"] ? raiz["retInutNFe"] : raiz;
    if (const XmlElement inf = ret["infInut"]) {
      bool ok = false;
      Id = inf.Atributo("Id");
      tpAmb = StrToTpAmb(ok, inf.Str("tpAmb"));
      verAplic = inf.Str("verAplic");
      cStat = inf.Codigo("cStat");
      xMotivo = inf.Str("xMotivo");
      cUF = inf.Codigo("cUF");
      // From here a bad number no longer stops the read: Numero keeps its text without a value,
      // where Codigo above would throw.
      ano = inf.Numero("ano");
      CNPJ = ReadNodeCNPJCPF(inf.Node());
      mod = inf.Numero("mod");
      serie = inf.Numero("serie");
      nNFIni = inf.Numero("nNFIni");
      nNFFin = inf.Numero("nNFFin");
      dhRecbto = inf.Dat("dhRecbto");
      nProt = inf.Str("nProt");
      xJust = inf.Str("xJust");
    }
    return true;
  } catch (const std::exception &e) {
    MsgErro = MotivoDaFalha(e);
    return false;
  }
}
} // namespace vekt::fiscal::messages
