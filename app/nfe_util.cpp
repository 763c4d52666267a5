/*
 * Reads pieces out of stored NF-e documents and joins them into the nfeProc files saved for the
 * user. The extractions parse through LerRaiz, usually by way of LerParte, which answers "" for an
 * empty text, and pass the root to a small reader that returns text. The TNfe methods at the end
 * wrap an invoice with the protocol of its stored answer, or a cancellation event alone, through
 * DocumentoNfeProc and write the result to disk.
 */
#include "app/nfe_util.h"

#include "app/invoice.h"
#include "app/util.h"
#include "app/variant_convert.h"
#include "app/xml_dom.h"
#include "base/strings.h"
#include "base/xml_text.h"
#include "fiscal/messages/xml_element.h"
#include "fiscal/model/nfe_writer.h"

#include <functional>
#include <optional>

namespace vekt::app {
// Runs \p ler on the root of \p xml; "" for a document without a root.
static std::string LerRaiz(const std::string &xml,
                           const std::function<std::string(const TVektXmlNode &)> &ler) {
  // The tree lives only until this function returns, so ler must hand back text of its own and
  // keep no node or reference into it.
  const std::unique_ptr<XmlDom> documento = XmlDom::LoadFromXml(xml);
  const TVektXmlNode *raiz = documento->DocumentElement();
  return raiz ? ler(*raiz) : "";
}

// The extractions take a missing stored answer, an empty text, as a document
// without a root.
static std::string LerParte(const std::string &xml,
                            const std::function<std::string(const TVektXmlNode &)> &ler) {
  return xml.empty() ? "" : LerRaiz(xml, ler);
}

static std::string FilhoSerializado(const TVektXmlNode &pai, const std::string &nome) {
  const TVektXmlNode *filho = pai.Children().FindByName(nome);
  return filho ? filho->OuterXml() : "";
}

std::string TNfeUtil::XMLElementoRaiz(const std::string &xml) {
  return LerParte(xml, [](const TVektXmlNode &raiz) { return raiz.OuterXml(); });
}

std::string TNfeUtil::VersaoPrimeiroFilho(const std::string &xml) {
  // Goes to LerRaiz directly, so an empty text reaches the parser. A missing child and a missing
  // attribute both become Null, which VariantParaTexto refuses.
  return LerRaiz(xml, [](const TVektXmlNode &raiz) {
    const TVektXmlNode *filho = FirstChild(raiz);
    return VariantParaTexto(filho ? AttributeValue(*filho, "versao") : runtime::Null());
  });
}

std::string TNfeUtil::XMLProtNFe(const std::string &xml) {
  return LerParte(xml, [](const TVektXmlNode &raiz) { return FilhoSerializado(raiz, "protNFe"); });
}

std::string TNfeUtil::XMLProcEventoNFe(const std::string &xml) {
  return LerParte(xml, [](const TVektXmlNode &raiz) {
    if (raiz.Name() == "procEventoNFe")
      return raiz.OuterXml();
    const TVektXmlNode *filho = raiz.Children().FindByName("procEventoNFe");
    if (!filho)
      return std::string();
    // A nested element of the same name is preferred to its wrapper: the outer one is returned
    // only when it holds no inner procEventoNFe.
    const TVektXmlNode *interno = filho->Children().FindByName("procEventoNFe");
    return (interno ? interno : filho)->OuterXml();
  });
}

// The key of an NFe document element: "" without infNFe or Id.
static std::string ChaveDaRaizNFe(const TVektXmlNode &raiz) {
  const TVektXmlNode *infNFe = raiz.Children().FindByName("infNFe");
  const runtime::Variant valor = infNFe ? AttributeValue(*infNFe, "Id") : runtime::Null();
  // Null is tested first because VariantParaTexto throws on it, and a missing Id has to give ""
  // here.
  const std::string id = valor.IsNull() ? "" : VariantParaTexto(valor);
  // The prefix is skipped by position and not compared. An Id of 47 characters gives the last 44;
  // one of 3 or fewer gives "".
  return id.size() > 3 ? id.substr(3, 44) : ""; // "NFe" and the 44 characters
}

std::string TNfeUtil::ChaveNFe(const std::string &xml) {
  return LerParte(xml, ChaveDaRaizNFe);
}

// The first element at or below \p no, in document order, that \p aceita
// takes; null when there is none.
static const TVektXmlNode *PrimeiroQue(const TVektXmlNode &no,
                                       const std::function<bool(const TVektXmlNode &)> &aceita) {
  // The node is tested before its children, and each child's subtree is finished before the next
  // child, which is what makes the result the first in document order.
  if (aceita(no))
    return &no;
  for (const TVektXmlNode &filho : no.Children())
    if (const TVektXmlNode *achado = IsElement(filho) ? PrimeiroQue(filho, aceita) : nullptr)
      return achado;
  return nullptr;
}

std::string TNfeUtil::ChaveDoRegistro(const std::string &xml) {
  return LerParte(xml, [](const TVektXmlNode &raiz) {
    const std::string chave = ChaveDaRaizNFe(raiz);
    if (!chave.empty())
      return chave;
    const TVektXmlNode *chNFe =
        PrimeiroQue(raiz, [](const TVektXmlNode &no) { return no.Name() == "chNFe"; });
    return chNFe ? chNFe->Content() : "";
  });
}

std::string TNfeUtil::NumeroProtNFe(const std::string &xml) {
  return LerParte(xml, [](const TVektXmlNode &raiz) {
    const TVektXmlNode *protNFe = raiz.Children().FindByName("protNFe");
    const TVektXmlNode *infProt = protNFe ? protNFe->Children().FindByName("infProt") : nullptr;
    const TVektXmlNode *nProt = infProt ? infProt->Children().FindByName("nProt") : nullptr;
    return nProt ? nProt->Content() : "";
  });
}

// The text of the child \p nome of \p no; "" without one.
static std::string TextoDoFilho(const TVektXmlNode &no, const std::string &nome) {
  const TVektXmlNode *filho = no.Children().FindByName(nome);
  return filho ? filho->Content() : "";
}

std::string TNfeUtil::NumeroProtCancelamento(const std::string &xml) {
  return LerParte(xml, [](const TVektXmlNode &raiz) {
    // The conditions must hold in the same infEvento: another tpEvento, or a cStat that is not a
    // number or not that of a registered event, sends the search on to the next retEvento.
    const TVektXmlNode *registro = PrimeiroQue(raiz, [](const TVektXmlNode &no) {
      if (no.Name() != "retEvento")
        return false;
      const TVektXmlNode *inf = no.Children().FindByName("infEvento");
      const std::optional<int> codigo =
          inf ? fiscal::messages::NumeroDoTexto(TextoDoFilho(*inf, "cStat")).Valor : std::nullopt;
      return inf && TextoDoFilho(*inf, "tpEvento") == "110111" && codigo &&
             EventoRegistrado(*codigo);
    });
    // infEvento is used untested because the search accepts only a retEvento that has one.
    return registro ? TextoDoFilho(*registro->Children().FindByName("infEvento"), "nProt") : "";
  });
}

// versao is escaped and converted from ANSI before it enters the attribute; partesUtf8 is inserted
// raw, so it has to be serialised UTF-8 elements already, without a declaration of their own.
std::string DocumentoNfeProc(std::string_view versao, std::string_view partesUtf8) {
  std::string documento(base::DeclaracaoXmlUtf8);
  documento += "<nfeProc versao=\"";
  documento += base::ConverterAnsiParaUtf8(base::ConverterEntidadesXML(versao, false, false));
  documento += "\" xmlns=\"";
  documento += fiscal::model::NFeNamespace;
  documento += "\">";
  documento += partesUtf8;
  documento += "</nfeProc>";
  return documento;
}

// The invoice goes first and its protocol second. XMLElementoRaiz drops the document's
// declaration, since the wrapper brings its own. Without a stored protocol the result holds the
// invoice alone.
static std::string DuasPartes(TNfe &nfe, const std::string &documento) {
  const std::string nfeXml = TNfeUtil::XMLElementoRaiz(documento);
  const std::string protNFe = TNfeUtil::XMLProtNFe(nfe.XMLRetornoAutorizacao());
  return DocumentoNfeProc(nfe.VersaoLayout, nfeXml + protNFe);
}

std::string TNfe::NfeProc() {
  return DuasPartes(*this, XML);
}

std::string TNfe::NfeProcAssinado() {
  return DuasPartes(*this, XMLAssinado);
}

std::string TNfe::NfeProcCancelamento() {
  return DocumentoNfeProc(VersaoLayout, TNfeUtil::XMLProcEventoNFe(XMLRetornoCancelamento()));
}

// The document is whole before the file is touched: one that does not parse
// leaves the previous file as it was.
void TNfe::SalvarNfeProc(const std::string &arquivo) {
  SalvarArquivoUTF8(arquivo, NfeProc());
}

void TNfe::SalvarNfeProcAssinado(const std::string &arquivo) {
  SalvarArquivoUTF8(arquivo, NfeProcAssinado());
}

void TNfe::SalvarNfeProcCancelamento(const std::string &arquivo) {
  SalvarArquivoUTF8(arquivo, NfeProcCancelamento());
}
} // namespace vekt::app
