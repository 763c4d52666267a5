#pragma once

#include "fiscal/services/plugins.h"

#include <optional>
#include <string>

struct _xmlDoc;

namespace vekt::fiscal::services {
class XmlSignDocument;

/// The XML-signature plug-in over libxml2: enveloped XML-DSig signatures over
/// one element of a document (canonical XML 1.0 by libxml2, the digest and
/// the RSA signature by the facade's crypto plug-in), their check, and XSD
/// validation. Texts in and out are the documents' UTF-8 bytes; messages are
/// Windows-1252. Every call parses a document of its own and frees it.
class TDFeSSLXmlSignLibXml2 : public TDFeSSLXmlSignClass {
public:
  explicit TDFeSSLXmlSignLibXml2(TDFeSSL &dfeSSL);

  std::string ClassName() const override { return "TDFeSSLXmlSignLibXml2"; }

  /// Signs the element \p infElement (the attribute \p IdAttr, "Id" when
  /// empty, first found after "<" + \p docElement gives the reference; with
  /// none the whole document is signed) and appends the Signature as the
  /// last child of \p docElement, replacing the element's old signature.
  /// Line breaks are removed before parsing, so the text signed is the text
  /// returned. A text that declares UTF-8 comes back with a declaration, any
  /// other without. Prefixes before ':' in element names are ignored.
  /// \throws EVektDFeException for a text that is no XML, a missing element,
  /// or the crypto plug-in's errors.
  std::string Assinar(const std::string &ConteudoXML, const std::string &docElement,
                      const std::string &infElement, const std::string &SignatureNode,
                      const std::string &SelectionNamespaces, const std::string &IdSignature,
                      const std::string &IdAttr, const std::string &IdSignatureValue) override;
  /// Signs, in place, the document a writer built in this process, as
  /// Assinar signs its text (declaration, then the tree's serialisation):
  /// the text answered is the one Assinar answers for that text, declaring
  /// UTF-8. Nothing, and the tree unsigned, when the tree would not read back
  /// from its text as it stands (see XmlSignDocument::ReadsBackAsParsed),
  /// when its start tags do not settle the reference, or when it holds a
  /// signature already: the caller signs the text then.
  /// \throws EVektDFeException as Assinar.
  std::optional<std::string> AssinarDocumento(_xmlDoc *documento, const std::string &docElement,
                                              const std::string &infElement,
                                              const std::string &IdAttr = "");
  /// Validates against the XSD file \p ArqSchema, which may include only files
  /// of its own folder. False with \p MsgErro for a text that is no XML, a
  /// schema that is no XSD ("Erro: Schema inválido ..."), or a document the
  /// schema refuses (libxml2's last error: " --> " + code + " - " + text).
  bool Validar(const std::string &ConteudoXML, const std::string &ArqSchema,
               std::string &MsgErro) override;
  /// Validar for the document a writer built in this process (signed or not
  /// by AssinarDocumento), with the answer and message Validar gives for its
  /// text; nothing when the tree would not read back from its text as it
  /// stands.
  std::optional<bool> ValidarDocumento(_xmlDoc *documento, const std::string &ArqSchema,
                                       std::string &MsgErro);
  /// Checks the digest of \p infElement and the signature of SignedInfo with
  /// the certificate the Signature carries. False with \p MsgErro for a text
  /// that is no XML, without a root or a signature, or whose element was
  /// changed. The facade's certificate is unloaded on every path, so the
  /// configured one is loaded again on its next use.
  /// \throws EVektDFeException for a signature missing its parts, or the
  /// crypto plug-in's errors.
  bool ValidarAssinatura(const std::string &ConteudoXML, std::string &MsgErro,
                         const std::string &infElement, const std::string &SignatureNode,
                         const std::string &SelectionNamespaces, const std::string &IdSignature,
                         const std::string &IdAttr) override;
  /// Sets "Signature" and the XML-DSig namespace, whatever they were.
  virtual void VerificarValoresPadrao(std::string &SignatureNode, std::string &SelectionNamespaces);

private:
  /// Signs \p doc (without a signature of \p infElement) over the element
  /// whose Id is \p id, the whole document for an empty one, and appends the
  /// Signature as the last child of \p docElement.
  void AssinarArvore(XmlSignDocument &doc, const std::string &id, const std::string &docElement,
                     const std::string &infElement, const std::string &IdSignature,
                     const std::string &IdSignatureValue);
  /// Loads libxml2 once. \throws EVektDFeException "Erro ao inicializar a
  /// Biblioteca LibXML2".
  void Inicializar();
  bool inicializado_ = false;
};
} // namespace vekt::fiscal::services
