#pragma once

#include <string>
#include <string_view>

// The enveloped XML-DSig signature of the fiscal documents: its template and
// the text functions around it. Text is Windows-1252 (XML as text).
namespace vekt::fiscal::model {
/// The digest of a signature; the template knows SHA-1, SHA-256 and SHA-512.
enum TSSLDgst { dgstMD2, dgstMD4, dgstMD5, dgstRMD160, dgstSHA, dgstSHA1, dgstSHA256, dgstSHA512 };

inline constexpr const char *XmlDSigNamespace = "http://www.w3.org/2000/09/xmldsig#";
/// Canonical XML 1.0, without comments.
inline constexpr const char *XmlDSigC14N = "http://www.w3.org/TR/2001/REC-xml-c14n-20010315";
inline constexpr const char *XmlDSigEnveloped =
    "http://www.w3.org/2000/09/xmldsig#enveloped-signature";
inline constexpr const char *XmlDSigRsaSha1 = "http://www.w3.org/2000/09/xmldsig#rsa-sha1";
inline constexpr const char *XmlDSigSha1 = "http://www.w3.org/2000/09/xmldsig#sha1";
inline constexpr const char *XmlDSigRsaSha256 = "http://www.w3.org/2001/04/xmldsig-more#rsa-sha256";
inline constexpr const char *XmlDSigRsaSha512 = "http://www.w3.org/2001/04/xmldsig-more#rsa-sha512";
inline constexpr const char *XmlDSigSha256 = "http://www.w3.org/2001/04/xmlenc#sha256";
inline constexpr const char *XmlDSigSha512 = "http://www.w3.org/2001/04/xmlenc#sha512";

/// True when the text holds "<signature", letters in any case.
bool XmlEstaAssinado(std::string_view xml);
/// The one-line text of an empty enveloped Signature that references "#" +
/// \p id (an empty \p id gives URI=""), for the signer to fill. \p
/// extraSignature and \p extraSignatureValue go raw into those start tags;
/// \p comX509 adds an empty X509Data/X509Certificate to KeyInfo. dgstSHA256
/// and dgstSHA512 choose those algorithms, anything else SHA-1.
std::string GerarTemplateAssinatura(const std::string &id, bool comX509,
                                    const std::string &extraSignature, TSSLDgst digest,
                                    const std::string &extraSignatureValue);
/// The value of attribute \p atributo ("Id" when empty), searched from the
/// first "<" + \p elemento (from the start when it is empty or absent).
/// Empty when the attribute is absent.
/// \throws EVektDFeException "Não encontrei inicio do URI: aspas inicial" or
/// "...: aspas final" when its opening or closing double quote is missing.
std::string ObterURIAssinatura(std::string_view xml, const std::string &elemento,
                               const std::string &atributo = "");
/// The document's declaration followed by element \p nome: as written when it
/// declares a namespace itself, otherwise its content wrapped in \p nome
/// declaring \p ns. Empty when the element is absent or empty.
std::string ObterElementoComNamespace(std::string_view xml, const std::string &nome,
                                      const std::string &ns);
/// The hashCSRT of the technical-responsible group: Base64 of the SHA-1 of
/// \p csrt followed by \p chave (28 characters).
std::string CalcularHashCSRT(std::string_view csrt, std::string_view chave);
} // namespace vekt::fiscal::model
