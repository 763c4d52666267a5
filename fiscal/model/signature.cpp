/*
 * Writes an XML-DSig Signature group from four ready values; nothing is hashed or signed here.
 * GerarXml sends the elements to Gerador in document order, where a name starting with "/" closes
 * a group and one ending in "/" is an empty element.
 */
#include "fiscal/model/signature.h"

#include <cstdint>
#include <limits>
#include <string>

namespace vekt::fiscal::model {
// Names the method for both SignedInfo and the second transform, so the two stay the same.
static constexpr const char *C14N = "http://www.w3.org/TR/2001/REC-xml-c14n-20010315";

void TSignature::Assign(const TSignature &source) {
  URI = source.URI;
  DigestValue = source.DigestValue;
  SignatureValue = source.SignatureValue;
  X509Certificate = source.X509Certificate;
}

bool TSignature::GerarXml() {
  base::TGerador &g = Gerador;
  g.ArquivoFormatoXML.clear();
  g.Opcoes.TagVaziaNoFormatoResumido = false;
  // These open groups share a line with their parent's children, so they are
  // written one indentation level lower.
  g.TagsSemIdentacao = "|Reference URI|SignatureMethod|Transform "
                       "Algorithm=\"http://www.w3.org/TR/|/Transforms|/Reference|";

  g.GravarGrupo("Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\"", "XS01");
  g.GravarGrupo("SignedInfo", "XS02");
  g.GravarGrupo(std::string("CanonicalizationMethod Algorithm=\"") + C14N + "\"/", "XS03");
  g.GravarGrupo("SignatureMethod Algorithm=\"http://www.w3.org/2000/09/xmldsig#rsa-sha1\"/",
                "XS05");
  g.GravarGrupo("Reference URI=\"" + URI + "\"", "XS07");
  g.GravarGrupo("Transforms", "XS10");
  // The order of the transforms matters: the Signature element is taken out first, and what
  // remains is then canonicalized.
  g.GravarGrupo("Transform Algorithm=\"http://www.w3.org/2000/09/xmldsig#enveloped-signature\"/",
                "SX12");
  g.GravarGrupo(std::string("Transform Algorithm=\"") + C14N + "\"/", "SX12");
  g.GravarGrupo("/Transforms");
  g.GravarGrupo("DigestMethod Algorithm=\"http://www.w3.org/2000/09/xmldsig#sha1\"/", "XS15");
  // A SHA-1 digest is 20 bytes, or 28 Base64 characters, and a 2048-bit RSA signature takes 344,
  // so 999 leaves room for both.
  g.GravarCampo(base::tdcTexto, "XS17", "DigestValue", 0, 999, 1, DigestValue, "Digest Value",
                false);
  g.GravarGrupo("/Reference");
  g.GravarGrupo("/SignedInfo");
  g.GravarCampo(base::tdcTexto, "XS18", "SignatureValue", 0, 999, 1, SignatureValue,
                "Signature Value", false);
  g.GravarGrupo("KeyInfo", "XS19");
  g.GravarGrupo("X509Data", "XS20");
  // A 2048-bit certificate alone runs past 1,200 Base64 characters: the
  // certificate is limited only by what a field size can say.
  g.GravarCampo(base::tdcTexto, "XS21", "X509Certificate", 0, std::numeric_limits<int16_t>::max(),
                1, X509Certificate, "X509 Certificate", false);
  g.GravarGrupo("/X509Data");
  g.GravarGrupo("/KeyInfo");
  g.GravarGrupo("/Signature");
  // The alert list is not cleared at the start, so an alert from an earlier call also gives false.
  return g.ListaDeAlertas.Count() == 0;
}
} // namespace vekt::fiscal::model
