#include "fiscal/services/libxml2_signer.h"

#include "base/strings.h"
#include "base/xml_text.h"
#include "fiscal/model/dfe_exception.h"
#include "fiscal/model/libxml2.h"
#include "fiscal/model/xml_handles.h"
#include "fiscal/model/xml_signature.h"
#include "fiscal/services/dfe_ssl.h"
#include "fiscal/services/xml_sign_document.h"
#include "net/codecs.h"
#include "platform/runtime/stream.h"
#include "platform/runtime/text.h"

namespace vekt::fiscal::services {
using model::EVektDFeException;
using model::MsgFalhaInterpretarXml;
using model::XmlErrorDetail;

TDFeSSLXmlSignLibXml2::TDFeSSLXmlSignLibXml2(TDFeSSL &dfeSSL) : TDFeSSLXmlSignClass(dfeSSL) {}

// Nothing process-wide is switched here: entity substitution, DTD loading and
// the empty-tag form are options of each parse and each save, so no other
// document of the process is read or written differently.
void TDFeSSLXmlSignLibXml2::Inicializar() {
  if (inicializado_)
    return;
  if (!model::LibXml2Inicializar())
    throw EVektDFeException("Erro ao inicializar a Biblioteca LibXML2");
  inicializado_ = true;
}

void TDFeSSLXmlSignLibXml2::VerificarValoresPadrao(std::string &SignatureNode,
                                                   std::string &SelectionNamespaces) {
  SignatureNode = "Signature";
  SelectionNamespaces = model::XmlDSigNamespace;
}

static bool TerminaCom(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// CR LF, CR and LF are deleted from content, CDATA and comments. Inside a tag
// a line break may be the only blank between a name and an attribute, so
// there it becomes one space: what the parser reads there anyway, also in an
// attribute value.
static std::string SemQuebrasDeLinha(std::string_view xml) {
  enum { Conteudo, Marcacao, CData, Comentario } modo = Conteudo;
  char aspas = 0;
  std::string out;
  out.reserve(xml.size());
  for (size_t i = 0; i < xml.size(); ++i) {
    const char c = xml[i];
    if (c == '\r' || c == '\n') {
      if (c == '\r' && i + 1 < xml.size() && xml[i + 1] == '\n')
        ++i;
      if (modo == Marcacao)
        out += ' ';
      continue;
    }
    out += c;
    switch (modo) {
    case Conteudo:
      if (c == '<')
        modo = xml.compare(i, 9, "<![CDATA[") == 0 ? CData
               : xml.compare(i, 4, "<!--") == 0    ? Comentario
                                                   : Marcacao;
      break;
    case Marcacao:
      if (aspas) {
        if (c == aspas)
          aspas = 0;
      } else if (c == '"' || c == '\'') {
        aspas = c;
      } else if (c == '>') {
        modo = Conteudo;
      }
      break;
    case CData:
      if (c == '>' && TerminaCom(out, "]]>"))
        modo = Conteudo;
      break;
    case Comentario:
      if (c == '>' && TerminaCom(out, "-->"))
        modo = Conteudo;
      break;
    }
  }
  return out;
}

static _xmlNode *NoDaAssinatura(_xmlNode *assinatura, const char *nome) {
  _xmlNode *node = XmlSignDocument::FindNode(assinatura, nome);
  if (!node)
    throw EVektDFeException(std::string("Node ") + nome + " não encontrado");
  return node;
}

// The signature element's own nodes are searched below it; SignatureNode and
// SelectionNamespaces are always "Signature" and the XML-DSig namespace.
std::string TDFeSSLXmlSignLibXml2::Assinar(const std::string &ConteudoXML,
                                           const std::string &docElement,
                                           const std::string &infElement,
                                           const std::string & /*SignatureNode*/,
                                           const std::string & /*SelectionNamespaces*/,
                                           const std::string &IdSignature,
                                           const std::string &IdAttr,
                                           const std::string &IdSignatureValue) {
  Inicializar();
  // The text is copied once on the way in (the writer's declares UTF-8):
  // without its line breaks, since the text returned has none and the
  // element signed must be the element returned.
  const bool declaraUtf8 = base::DeclaraUtf8(ConteudoXML);
  std::string comDeclaracao;
  if (!declaraUtf8)
    comDeclaracao = std::string(base::DeclaracaoXmlUtf8) +
                    base::RemoverDeclaracaoXML(ConteudoXML, false);
  const std::string xml = SemQuebrasDeLinha(declaraUtf8 ? ConteudoXML : comDeclaracao);

  const std::string id = model::ObterURIAssinatura(xml, docElement, IdAttr);
  std::unique_ptr<XmlSignDocument> doc = XmlSignDocument::Parse(xml);
  if (!doc)
    throw EVektDFeException(XmlErrorDetail(MsgFalhaInterpretarXml));
  if (_xmlNode *antiga = doc->FindSignatureNode(infElement))
    XmlSignDocument::RemoveNode(antiga);
  AssinarArvore(*doc, id, docElement, infElement, IdSignature, IdSignatureValue);
  return doc->Xml(declaraUtf8);
}

std::optional<std::string> TDFeSSLXmlSignLibXml2::AssinarDocumento(_xmlDoc *documento,
                                                                   const std::string &docElement,
                                                                   const std::string &infElement,
                                                                   const std::string &IdAttr) {
  Inicializar();
  std::unique_ptr<XmlSignDocument> doc = XmlSignDocument::Borrow(documento);
  // A signature already in the tree is its builder's to free: that tree goes
  // through its text, where the old signature is replaced.
  const std::optional<std::string> id = doc->ReferenceId(docElement, IdAttr);
  if (!id || !doc->ReadsBackAsParsed() || doc->FindSignatureNode(infElement))
    return std::nullopt;
  AssinarArvore(*doc, *id, docElement, infElement, "", "");
  return doc->Xml(true);
}

void TDFeSSLXmlSignLibXml2::AssinarArvore(XmlSignDocument &doc, const std::string &id,
                                          const std::string &docElement,
                                          const std::string &infElement,
                                          const std::string &IdSignature,
                                          const std::string &IdSignatureValue) {
  // The canonical text goes into the stream hashed, not copied there.
  runtime::TMemoryStream digerido(id.empty() ? doc.CanonicalizeDocument()
                                             : doc.CanonicalizeElement(infElement));

  const TSSLDgst digest = dfeSSL_.SSLDgst();
  const std::string modelo = model::GerarTemplateAssinatura(
      id, true, IdSignature, digest, IdSignatureValue);
  _xmlNode *assinatura = doc.InsertSignature(modelo, docElement);

  XmlSignDocument::SetContent(NoDaAssinatura(assinatura, "DigestValue"),
                              dfeSSL_.CalcHashStream(digerido, digest, hoBase64, false));
  const std::string signedInfo = doc.CanonicalizeNode(NoDaAssinatura(assinatura, "SignedInfo"));
  _xmlNode *signatureValue = NoDaAssinatura(assinatura, "SignatureValue");
  XmlSignDocument::SetContent(signatureValue, dfeSSL_.CalcHash(signedInfo, digest, hoBase64, true));
  XmlSignDocument::SetContent(NoDaAssinatura(assinatura, "X509Certificate"),
                              dfeSSL_.DadosCertificado().DERBase64());
}

bool TDFeSSLXmlSignLibXml2::Validar(const std::string &ConteudoXML, const std::string &ArqSchema,
                                    std::string &MsgErro) {
  Inicializar();
  return ValidarComSchema(ConteudoXML, ArqSchema, MsgErro);
}

std::optional<bool> TDFeSSLXmlSignLibXml2::ValidarDocumento(_xmlDoc *documento,
                                                            const std::string &ArqSchema,
                                                            std::string &MsgErro) {
  Inicializar();
  if (!XmlSignDocument::Borrow(documento)->ReadsBackAsParsed())
    return std::nullopt;
  return ValidarComSchema(documento, ArqSchema, MsgErro);
}

namespace {
// The certificate of a checked signature must not stay in the facade in
// place of the one configured for signing.
struct DescarregarAoSair {
  TDFeSSL &ssl;
  ~DescarregarAoSair() {
    try {
      ssl.DescarregarCert();
    } catch (...) { // nothing leaves a destructor
    }
  }
};
} // namespace

// The digest a Reference's DigestMethod names, among those the template writes.
static TSSLDgst DigestDoMetodo(const std::string &algorithm) {
  const std::pair<const char *, TSSLDgst> metodos[] = {
      {model::XmlDSigSha1, dgstSHA1},
      {model::XmlDSigSha256, dgstSHA256},
      {model::XmlDSigSha512, dgstSHA512},
  };
  for (const auto &[uri, digest] : metodos)
    if (algorithm == uri)
      return digest;
  throw EVektDFeException("Digest Algorithm, \"" + base::ConverterUtf8ParaAnsi(algorithm) +
                          "\" não suportado");
}

bool TDFeSSLXmlSignLibXml2::ValidarAssinatura(const std::string &ConteudoXML, std::string &MsgErro,
                                              const std::string &infElement,
                                              const std::string & /*SignatureNode*/,
                                              const std::string & /*SelectionNamespaces*/,
                                              const std::string & /*IdSignature*/,
                                              const std::string &IdAttr) {
  Inicializar();
  MsgErro.clear();
  DescarregarAoSair descarregar{dfeSSL_};
  std::unique_ptr<XmlSignDocument> doc = XmlSignDocument::Parse(ConteudoXML);
  if (!doc) {
    MsgErro = XmlErrorDetail(MsgFalhaInterpretarXml);
    return false;
  }
  if (!doc->Root()) {
    MsgErro = "Erro: Falha ao localizar o nó Raiz";
    return false;
  }
  _xmlNode *assinatura = doc->FindSignatureNode(infElement);
  if (!assinatura) {
    MsgErro = "Erro: Falha ao localizar o nó de Assinatura";
    return false;
  }

  // The parts are read from the tree: the order of attributes and the
  // namespace prefix are the choice of whoever signed. The reference is
  // digested with the hash its DigestMethod names, SignedInfo checked with
  // the one SignatureMethod names: a signer may pair them as it likes.
  _xmlNode *reference = NoDaAssinatura(assinatura, "Reference");
  const std::string uri = XmlSignDocument::Attribute(reference, "URI");
  const TSSLDgst digestReferencia = DigestDoMetodo(
      XmlSignDocument::Attribute(NoDaAssinatura(reference, "DigestMethod"), "Algorithm"));
  const TSSLDgst digestAssinatura = LerDigestAlgorithm(doc->NodeXml(assinatura));
  const std::string digestValue =
      net::Base64Decode(XmlSignDocument::Content(NoDaAssinatura(assinatura, "DigestValue")));
  const std::string signatureValue =
      net::Base64Decode(XmlSignDocument::Content(NoDaAssinatura(assinatura, "SignatureValue")));
  const std::string certificado =
      runtime::Trim(XmlSignDocument::Content(NoDaAssinatura(assinatura, "X509Certificate")));

  // What is digested is what the URI names, as a verifier follows it: the
  // one element whose Id is the URI after its '#', or the whole document for
  // an empty URI. Whichever element bears the name infElement is no proof.
  _xmlNode *referenciado = nullptr;
  if (!uri.empty()) {
    const std::string id = uri.substr(1);
    const std::string idAnsi = base::ConverterUtf8ParaAnsi(id);
    if (uri[0] != '#') {
      MsgErro = "Erro: A referência \"" + base::ConverterUtf8ParaAnsi(uri) +
                "\" da assinatura não aponta para um elemento do documento";
      return false;
    }
    const std::vector<_xmlNode *> elementos =
        doc->ElementsWithAttribute(IdAttr.empty() ? "Id" : IdAttr, id);
    if (elementos.empty()) {
      MsgErro = "Erro: Nenhum elemento com Id \"" + idAnsi + "\", referenciado pela assinatura";
      return false;
    }
    if (elementos.size() > 1) {
      MsgErro = "Erro: Mais de um elemento com Id \"" + idAnsi + "\", referenciado pela assinatura";
      return false;
    }
    referenciado = elementos.front();
  }
  // The enveloped-signature transform: the signature is no part of what it signs.
  const std::string digerido = doc->CanonicalizeNode(referenciado, assinatura);
  if (!dfeSSL_.ValidarHash(digerido, digestReferencia, digestValue, false)) {
    MsgErro = "DigestValue não confere. Conteúdo de \"" + infElement + "\" foi alterado";
    return false;
  }

  if (certificado.empty())
    throw EVektDFeException("Node X509Certificate não encontrado");
  // Without the document's certificate the check would fall back on the
  // configured one, and answer for a certificate the document does not carry.
  if (!dfeSSL_.CarregarCertificadoPublico(certificado)) {
    MsgErro = "Certificado da assinatura inválido";
    return false;
  }
  // SignedInfo of the signature found: a document may hold others before it.
  const std::string signedInfo = doc->CanonicalizeNode(NoDaAssinatura(assinatura, "SignedInfo"));
  if (!dfeSSL_.ValidarHash(signedInfo, digestAssinatura, signatureValue, true)) {
    MsgErro = "SignatureValue não confere. \"SignedInfo\" foi alterado ou o certificado não é o "
              "da assinatura";
    return false;
  }
  return true;
}
} // namespace vekt::fiscal::services
