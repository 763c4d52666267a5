/*
 * Builds and reads signature-related XML as plain text, with no parser: searches by position find
 * the pieces and concatenation puts them together. Positions count from 1 and 0 means not found,
 * which the functions test before cutting. The functions share no state and can be called in any
 * order.
 */
#include "fiscal/model/xml_signature.h"

#include "base/xml_text.h"
#include "fiscal/model/dfe_exception.h"
#include "net/codecs.h"
#include "platform/runtime/text.h"

#include <algorithm>

namespace vekt::fiscal::model {
bool XmlEstaAssinado(std::string_view xml) {
  // Must stay in lower case, since the comparison lowers only the document's characters.
  static constexpr std::string_view procurado = "<signature";
  // Compared in place, with no lower-cased copy of a large document; only an
  // ASCII capital lowers to an ASCII letter.
  const auto igual = [](char a, char b) { return (a >= 'A' && a <= 'Z' ? a - 'A' + 'a' : a) == b; };
  return std::search(xml.begin(), xml.end(), procurado.begin(), procurado.end(), igual) != xml.end();
}

static std::string Method(const char *name, const char *algorithm) {
  return std::string("<") + name + " Algorithm=\"" + algorithm + "\" />";
}

std::string GerarTemplateAssinatura(const std::string &id, bool comX509,
                                    const std::string &extraSignature, TSSLDgst digest,
                                    const std::string &extraSignatureValue) {
  // SHA-1 is the fallback for every digest not named below. Both algorithms change together, so
  // the signature and the reference digest use the same hash.
  const char *signatureMethod = XmlDSigRsaSha1;
  const char *digestMethod = XmlDSigSha1;
  if (digest == dgstSHA256) {
    signatureMethod = XmlDSigRsaSha256;
    digestMethod = XmlDSigSha256;
  } else if (digest == dgstSHA512) {
    signatureMethod = XmlDSigRsaSha512;
    digestMethod = XmlDSigSha512;
  }
  // The extra texts follow the tag directly, so a caller's attribute needs its own leading blank.
  // The enveloped transform comes before canonicalisation, as it takes the Signature itself out of
  // what is digested.
  return std::string("<Signature xmlns=\"") + XmlDSigNamespace + "\"" + extraSignature + ">" +
         "<SignedInfo>" + Method("CanonicalizationMethod", XmlDSigC14N) +
         Method("SignatureMethod", signatureMethod) + "<Reference URI=\"" +
         (id.empty() ? "" : "#" + id) + "\">" + "<Transforms>" +
         Method("Transform", XmlDSigEnveloped) + Method("Transform", XmlDSigC14N) +
         "</Transforms>" + Method("DigestMethod", digestMethod) +
         "<DigestValue></DigestValue></Reference></SignedInfo>" + "<SignatureValue" +
         extraSignatureValue + "></SignatureValue>" + "<KeyInfo>" +
         (comX509 ? "<X509Data><X509Certificate></X509Certificate></X509Data>" : "") +
         "</KeyInfo></Signature>";
}

std::string ObterURIAssinatura(std::string_view xml, const std::string &elemento,
                               const std::string &atributo) {
  const std::string nome = atributo.empty() ? "Id" : atributo;
  int inicio = elemento.empty() ? 0 : runtime::Pos("<" + elemento, xml);
  // An element that is not found is no error: the search then covers the whole text.
  if (inicio == 0)
    inicio = 1;
  const int posAtributo = runtime::PosEx(nome + "=", xml, inicio);
  if (posAtributo == 0)
    return "";
  // Adding 2 lands on the "=" of "Id=" and never beyond the quote of a longer name. In <a Id="X1">
  // the name is at 4, the quotes at 7 and 10, and the copy takes 2 characters from 8.
  const int abre = runtime::PosEx("\"", xml, posAtributo + 2);
  if (abre == 0)
    throw EVektDFeException("Não encontrei inicio do URI: aspas inicial");
  const int fecha = runtime::PosEx("\"", xml, abre + 1);
  if (fecha == 0)
    throw EVektDFeException("Não encontrei inicio do URI: aspas final");
  return runtime::Copy(xml, abre + 1, fecha - abre - 1);
}

std::string ObterElementoComNamespace(std::string_view xml, const std::string &nome,
                                      const std::string &ns) {
  // Matches only when xmlns comes right after the name; other layouts take the rebuilding branch
  // below.
  const std::string abertura = "<" + nome + " xmlns";
  const std::string fechamento = "</" + nome + ">";
  std::string elemento;
  const int inicio = runtime::Pos(abertura, xml);
  const int fim = inicio > 0 ? runtime::PosEx(fechamento, xml, inicio) : 0;
  if (fim > 0) {
    // The closing tag's length is added so that the copy includes it.
    elemento = runtime::Copy(xml, inicio, fim + static_cast<int>(fechamento.size()) - inicio);
  } else {
    const std::string conteudo = base::ConteudoDaTag(xml, nome, false, true, true);
    // The rebuilt start tag carries the namespace and no other attribute.
    if (!conteudo.empty())
      elemento = "<" + nome + " xmlns=\"" + ns + "\">" + conteudo + fechamento;
  }
  // An absent element gives empty text, not a lone declaration.
  return elemento.empty() ? "" : base::ObterDeclaracaoXML(xml) + elemento;
}

std::string CalcularHashCSRT(std::string_view csrt, std::string_view chave) {
  // The order of the two parts matters to the hash. Base64 encodes the 20 digest bytes themselves,
  // not their hexadecimal text, hence 28 characters.
  return net::Base64Encode(net::Sha1Digest(std::string(csrt) + std::string(chave)));
}
} // namespace vekt::fiscal::model
