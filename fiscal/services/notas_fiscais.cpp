/*
 * Holds each invoice both as a model and as XML text and keeps the two in step. Reading fills the
 * model from a text; generating builds the writer's tree from the model and writes it out; signing
 * and validating work on that tree when they can, else on the text. The flag textoDoDocumento_
 * says that the current text is the tree written out, so both text setters clear it, and it is set
 * only after the tree has produced the text. The list cuts a loaded text into invoices, finds them
 * by key and rewrites their files.
 */
#include "fiscal/services/notas_fiscais.h"

#include "base/files.h"
#include "base/leitor.h"
#include "base/strings.h"
#include "base/time_zone.h"
#include "base/xml_text.h"
#include "fiscal/model/dfe_util.h"
#include "fiscal/model/enum_rules.h"
#include "fiscal/model/xml_signature.h"
#include "fiscal/services/nfe_component.h"
#include "fiscal/services/report.h"
#include "platform/runtime/files.h"
#include "platform/runtime/text.h"

#include <optional>
#include <string_view>

namespace vekt::fiscal::services {
// The configured values are copied once, here: changing the model, version, environment or form of
// issue later does not reach an invoice that already exists.
NotaFiscal::NotaFiscal(TVektNFe &owner) : owner_(owner), configuracoes_(owner.Configuracoes()) {
  model::TIde &ide = NFe.ide;
  ide.tpNF = model::TTipoNFe::tn1;
  ide.indPag = model::TIndicadorPagamento{};
  ide.verProc = "VektNFe";
  NFe.emit.enderEmit.nro = "SEM NUMERO"; // the addresses start in Brazil already

  const TGeralConfNFe &geral = configuracoes_.Geral();
  ide.mod = geral.ModeloDFCodigo();
  NFe.infNFe.versao = model::VersaoDFToDbl(geral.VersaoDF());
  ide.tpAmb = configuracoes_.WebServices().Ambiente();
  ide.tpEmis = geral.FormaEmissao();
  if (TVektDFeDANFeReport *danfe = owner.DANFE())
    ide.tpImp = danfe->TipoDANFE();
}

std::string NotaFiscal::GerarXML() {
  GerarDocumento();
  return TextoDoDocumento();
}

// Builds the tree only: xmlOriginal_ keeps its former text until TextoDoDocumento or Assinar
// replaces it. The options are copied on each call, so a changed configuration counts from the
// next generation on.
void NotaFiscal::GerarDocumento() {
  // Kept because the writer may give the invoice another Id, and the file name is made from the
  // Id.
  const std::string idAnterior = NFe.infNFe.Id;
  const TGeralConfNFe &geral = configuracoes_.Geral();
  const TArquivosConfNFe &arquivos = configuracoes_.Arquivos();
  model::TNFeXmlWriterOptions &opcoes = writer_.Opcoes();
  opcoes.FormatoAlerta = geral.FormatoAlerta();
  opcoes.RetirarAcentos = geral.RetirarAcentos();
  opcoes.RetirarEspacos = geral.RetirarEspacos();
  opcoes.IdentarXML = geral.IdentarXML();
  opcoes.NormatizarMunicipios = arquivos.NormatizarMunicipios();
  opcoes.PathArquivoMunicipios = arquivos.PathArquivoMunicipios();
  opcoes.CamposFatObrigatorios = geral.CamposFatObrigatorios();
  opcoes.ForcarGerarTagRejeicao938 = geral.ForcarGerarTagRejeicao938();
  opcoes.ForcarGerarTagRejeicao906 = geral.ForcarGerarTagRejeicao906();
  opcoes.QuebraLinha = configuracoes_.WebServices().QuebradeLinha();
  base::ConfiguracaoFusoHorario().Assign(configuracoes_.WebServices().TimeZoneConf());
  writer_.idCSRT = configuracoes_.RespTec().IdCSRT();
  writer_.CSRT = configuracoes_.RespTec().CSRT();

  writer_.GerarXml();
  // The new name stays in the old folder: from "/a/b.xml" the part up to the last slash, "/a/", is
  // passed on. Without a slash, npos + 1 wraps to 0, the folder is empty and the configured path
  // is used.
  if (!nomeArq_.empty() && NFe.infNFe.Id != idAnterior)
    nomeArq_ = CalcularNomeArquivoCompleto("", nomeArq_.substr(0, nomeArq_.find_last_of('/') + 1));
  alertas_ = writer_.ListaDeAlertas().Text();
}

const std::string &NotaFiscal::TextoDoDocumento() {
  // The document layer wrote UTF-8: declared as such, it is not converted again.
  SetXMLOriginal(std::string(base::DeclaracaoXmlUtf8) + writer_.Document().GetXml());
  // Must follow SetXMLOriginal, which clears the flag; the other way round Validar would parse the
  // text instead of using the tree.
  textoDoDocumento_ = true;
  return xmlOriginal_;
}

// Bytes that are valid UTF-8 and hold a letter beyond ASCII: a text of the
// XML default encoding, not one of the program's own Windows-1252 texts.
static bool PareceUtf8(const std::string &texto) {
  bool naoAscii = false;
  for (unsigned char c : texto)
    naoAscii = naoAscii || c >= 0x80;
  // The converted text is dropped, only success counts: "é" as C3 A9 passes, while a lone E9
  // before an ASCII letter is no UTF-8. Pure ASCII answers false, as it reads the same in both
  // encodings.
  std::string ansi;
  return naoAscii && runtime::TryUtf8ToCp1252(texto, ansi);
}

// Also decides the signed text: an unsigned AValue empties xmlAssinado_, so the next XMLAssinado()
// signs again.
void NotaFiscal::SetXMLOriginal(const std::string &AValue) {
  textoDoDocumento_ = false;
  // Such a text only gets the declaration put in front. Taken for Windows-1252 and converted once
  // more, the bytes C3 A9 of "é" would become C3 83 C2 A9.
  if (base::ObterDeclaracaoXML(AValue).empty() && PareceUtf8(AValue))
    xmlOriginal_ = std::string(base::DeclaracaoXmlUtf8) + AValue;
  else
    xmlOriginal_ = base::GarantirDeclaracaoUtf8(AValue);
  xmlAssinado_ = model::XmlEstaAssinado(xmlOriginal_) ? xmlOriginal_ : std::string();
}

void NotaFiscal::SetXMLAssinado(const std::string &AValue) {
  // Validar prefers the signed text, and this one did not come from the tree. xmlOriginal_ is left
  // as it is, so the two texts may differ from here on.
  textoDoDocumento_ = false;
  xmlAssinado_ = AValue;
}

// Signs on first use, so this getter can throw, replace both texts and write a file.
const std::string &NotaFiscal::XMLAssinado() {
  if (xmlAssinado_.empty())
    Assinar();
  return xmlAssinado_;
}

// Generates the tree, signs it, stores the signed text in both members, copies the signature
// values into the model, completes an NFC-e and saves the file if configured. The model's values
// come last because they are read from the signed text.
void NotaFiscal::Assinar() {
  TDFeSSL &ssl = owner_.SSL();
  // An application that edits the text before signing answers for it itself.
  if (!ssl.AntesDeAssinar)
    ssl.ValidarCNPJCertificado(NFe.emit.CNPJCPF);
  // The writer's tree is signed as it stands, neither written out before
  // nor read again; what the signer cannot sign so gets the tree's text.
  GerarDocumento();
  // Stays empty when the signer cannot work on the tree; the text is then written out and signed
  // instead.
  std::optional<std::string> daArvore;
  try {
    daArvore = ssl.AssinarDocumento(writer_.Document().XmlDoc(),
                                    std::string(base::DeclaracaoXmlUtf8), "NFe", "infNFe");
  } catch (...) {
    // A signature that failed leaves XMLOriginal the generated text, as
    // signing the text does; the tree may hold half a signature.
    GerarXML();
    textoDoDocumento_ = false;
    throw;
  }
  if (!daArvore)
    TextoDoDocumento();
  textoDoDocumento_ = false;
  const std::string assinado =
      daArvore ? std::move(*daArvore) : ssl.Assinar(xmlOriginal_, "NFe", "infNFe");
  xmlAssinado_ = assinado;
  xmlOriginal_ = assinado;
  // True only if the signature went into the tree. After signing the text the tree is still
  // unsigned, and validating it would check another document.
  textoDoDocumento_ = daArvore.has_value();

  // The signature the tree was given is its root's last child: the values are
  // read from it alone, not from the whole invoice again.
  base::TLeitor leitor;
  // The blank after the name matters: without it the search from the end would stop at
  // "<SignatureValue".
  const size_t assinatura = daArvore ? assinado.rfind("<Signature ") : std::string::npos;
  leitor.Arquivo = assinatura == std::string::npos ? assinado : assinado.substr(assinatura);
  leitor.Grupo = leitor.Arquivo;
  NFe.Signature.URI = leitor.LerAtributo("URI=", "<Reference");
  NFe.Signature.DigestValue = leitor.LerCampo(base::tdcTexto, "DigestValue").AsString();
  NFe.Signature.SignatureValue = leitor.LerCampo(base::tdcTexto, "SignatureValue").AsString();
  NFe.Signature.X509Certificate = leitor.LerCampo(base::tdcTexto, "X509Certificate").AsString();

  // GerarXML passes through SetXMLOriginal, so both texts are replaced here. The signature values
  // must already be in the model, as the writer takes them from there.
  if (NFe.ide.mod == 65) {
    NFe.infNFeSupl.qrCode = owner_.GetURLQRCode(NFe);
    // Compared in whole hundredths, so that 4.00 is 400 and 3.10 is 310, free of rounding in the
    // floating-point version.
    if (model::VersionHundredths(NFe.infNFe.versao) >= 400)
      NFe.infNFeSupl.urlChave =
          owner_.GetURLConsultaNFCe(NFe.ide.cUF, NFe.ide.tpAmb, NFe.infNFe.versao);
    // Written again: the stored signature and the supplementary group go in,
    // and infNFe comes out as it was signed.
    GerarXML();
  }

  const TArquivosConfNFe &arquivos = configuracoes_.Arquivos();
  if (arquivos.Salvar() && !arquivos.SalvarApenasNFeProcessadas())
    owner_.Gravar(nomeArq_.empty() ? CalcularNomeArquivoCompleto() : nomeArq_,
                  base::GarantirDeclaracaoUtf8(xmlAssinado_), true);
}

// Checks the signed text if there is one, else the original. Success returns quietly; a failure is
// stored in a short and a complete message, and the configuration picks which one is thrown.
void NotaFiscal::Validar() {
  const std::string &texto = xmlAssinado_.empty() ? xmlOriginal_ : xmlAssinado_;
  bool ok = false;
  const model::TModeloDF modelo =
      NFe.ide.mod == 65 ? model::TModeloDF::moNFCe : model::TModeloDF::moNFe;
  const model::TVersaoDF versao = model::DblToVersaoDF(ok, NFe.infNFe.versao);
  const model::TLayoutNFe layout = TVektNFe::UsaLayoutAutorizacao(versao, modelo, NFe.ide.cUF)
                                       ? model::TLayoutNFe::lsNfeAutorizacao
                                       : model::TLayoutNFe::lsNfeRecepcao;

  std::string erro;
  bool valido = false;
  // The text is the writer's tree written out: the tree is validated as it
  // stands, without parsing its text again.
  std::optional<bool> daArvore;
  // An answer left empty means the tree could not be checked, and the NFe element is cut out of
  // the text instead.
  if (textoDoDocumento_ && DocumentoEhNFe())
    daArvore = owner_.SSL().ValidarDocumento(
        writer_.Document().XmlDoc(), owner_.GetArquivoSchemaServico(layout, NFe.infNFe.versao),
        erro);
  std::string elemento =
      daArvore ? std::string() : base::ConteudoDaTag(texto, "NFe", true, false, false);
  if (daArvore) {
    valido = *daArvore;
  } else if (elemento.empty()) {
    erro = "NFe não encontrada no XML";
  } else {
    const auto fimDaAbertura = elemento.find('>');
    // In a processed document the namespace may stand only on the outer element and is lost when
    // NFe is cut out. Position 4 is just behind "<NFe", so "<NFe>" becomes "<NFe xmlns=...>".
    if (elemento.substr(0, fimDaAbertura).find("xmlns") == std::string::npos)
      elemento.insert(4, std::string(" xmlns=\"") + model::NFeNamespace + "\"");
    // The declaration of the whole text goes in front again, so the cut element keeps its stated
    // encoding.
    elemento = base::ObterDeclaracaoXML(texto) + elemento;
    valido = owner_.SSL().Validar(elemento,
                                  owner_.GetArquivoSchemaServico(layout, NFe.infNFe.versao), erro);
  }
  if (valido)
    return;
  erroValidacao_ =
      "Falha na validação dos dados da nota: " + std::to_string(NFe.ide.nNF) + "\r\n" + alertas_;
  erroValidacaoCompleto_ = erroValidacao_ + "\r\n" + erro;
  throw EVektNFeException(configuracoes_.Geral().ExibirErroSchema() ? erroValidacaoCompleto_
                                                                    : erroValidacao_);
}

bool NotaFiscal::DocumentoEhNFe() const {
  // As the text's NFe element is validated: in its namespace, declared on it.
  const model::TVektXmlNode *raiz = writer_.Document().Root();
  return raiz && raiz->Name() == "NFe" && raiz->Namespaces().Count() > 0;
}

// Reads the stored text, not the argument, so the reader gets it with its declaration settled. A
// signed text also fills xmlAssinado_.
bool NotaFiscal::LerXML(const std::string &AXMLString) {
  SetXMLOriginal(AXMLString);
  reader_.Arquivo = xmlOriginal_;
  reader_.LerXml();
  return true;
}

bool NotaFiscal::GravarXML(const std::string &NomeArquivo, const std::string &PathArquivo) {
  // Generated before the name is worked out, since the writer may set the Id that the name is made
  // from.
  if (xmlOriginal_.empty())
    GerarXML();
  nomeArq_ = CalcularNomeArquivoCompleto(NomeArquivo, PathArquivo);
  return owner_.Gravar(nomeArq_, base::GarantirDeclaracaoUtf8(xmlOriginal_), true);
}

std::string NotaFiscal::NumID() const {
  return model::LimparChave(NFe.infNFe.Id);
}

// The Id is required: without it every such invoice would share the name "-nfe.xml", so an empty
// one throws.
std::string NotaFiscal::CalcularNomeArquivo() const {
  const std::string chave = NumID();
  if (chave.empty())
    throw EVektNFeException("ID Inválido. Impossível Salvar XML");
  return chave + "-nfe.xml";
}

std::string NotaFiscal::CalcularPathArquivo() const {
  TArquivosConfNFe &arquivos = configuracoes_.Arquivos();
  // With today's date, the same invoice can belong to another folder on a later day; RegravarNota
  // compares full names for that reason.
  const runtime::TDateTime data = arquivos.EmissaoPathNFe() ? NFe.ide.dEmi : runtime::Now();
  return base::IncluirBarraFinal(
      arquivos.GetPathNFe(data, NFe.emit.CNPJCPF, NFe.emit.IE, NFe.ide.mod));
}

// A name holding a slash is returned unchanged and PathArquivo is ignored: "/a/x.xml" stays, while
// "x.xml" with "/tmp" gives "/tmp/x.xml".
std::string NotaFiscal::CalcularNomeArquivoCompleto(const std::string &NomeArquivo,
                                                    const std::string &PathArquivo) const {
  const std::string nome = NomeArquivo.empty() ? CalcularNomeArquivo() : NomeArquivo;
  if (nome.find('/') != std::string::npos)
    return nome;
  const std::string pasta =
      PathArquivo.empty() ? CalcularPathArquivo() : base::IncluirBarraFinal(PathArquivo);
  return pasta + nome;
}

void NotaFiscal::Imprimir() {
  TVektDFeDANFeReport *danfe = owner_.DANFE();
  if (!danfe)
    throw EVektNFeException("Componente DA" + owner_.GetNomeModeloDFe() + " não associado.");
  danfe->ImprimirDANFE(&NFe);
}

bool NotaFiscal::Confirmada() const {
  return TVektNFe::CstatConfirmada(NFe.procNFe.cStat);
}

// A null owner fails the cast as well and throws, so no list exists without its component.
static TVektNFe &ComponenteNFe(runtime::TComponent *owner) {
  auto *nfe = dynamic_cast<TVektNFe *>(owner);
  if (!nfe)
    throw EVektNFeException("AOwner deve ser do tipo TVektNFe");
  return *nfe;
}

TNotasFiscais::TNotasFiscais(runtime::TComponent *owner) : vektNFe_(ComponenteNFe(owner)) {}

// The list owns the new invoice; the reference is good only while the invoice stays in the list.
NotaFiscal &TNotasFiscais::Add() {
  return Items(runtime::TObjectList<NotaFiscal>::Add(std::make_unique<NotaFiscal>(vektNFe_)));
}

// The first failure throws and ends the loop: invoices before it are signed, those after it
// untouched.
void TNotasFiscais::Assinar() {
  for (int i = 0; i < Count(); ++i)
    Items(i).Assinar();
}

void TNotasFiscais::Validar() {
  for (int i = 0; i < Count(); ++i)
    Items(i).Validar();
}

void TNotasFiscais::GerarNFe() {
  for (int i = 0; i < Count(); ++i)
    Items(i).GerarXML();
}

// Adds to what the list already holds, and the result speaks for the whole list, earlier invoices
// included.
bool TNotasFiscais::LoadFromString(const std::string &AXMLString, bool AGerarNFe) {
  std::string resto = AXMLString;
  if (!runtime::Trim(resto).empty() && base::IniciaComBomUtf8(resto))
    resto.erase(0, 3);
  // Converted before the split, because the declaration stands once at the top and later pieces
  // would come without it.
  resto = base::ConverterXmlUtf8ParaAnsi(resto);

  // A piece ends with the processed document that holds the next NFe, else
  // with that NFe: an NFe followed by an nfeProc stays two pieces.
  for (auto fimNFe = resto.find("</NFe>"); fimNFe != std::string::npos;
       fimNFe = resto.find("</NFe>")) {
    std::string fim = "</NFe>";
    auto at = fimNFe;
    for (const char *fimProc : {"</nfeProc>", "</procNFe>"}) {
      const auto proc = resto.find(fimProc, fimNFe);
      // In "<nfeProc><NFe>…</NFe></nfeProc><NFe>" the next "<NFe" lies beyond the closing nfeProc,
      // so the piece runs to there. In "<NFe>…</NFe><nfeProc><NFe>" it lies before, so the piece
      // ends at the first "</NFe>". With no further NFe, npos is larger than any position and the
      // test holds too.
      if (proc != std::string::npos && resto.find("<NFe", fimNFe) > proc) {
        fim = fimProc;
        at = proc;
        break;
      }
    }
    const std::string parte = resto.substr(0, at + fim.size());
    resto = runtime::Trim(resto.substr(at + fim.size()));
    NotaFiscal &nota = Add();
    nota.LerXML(parte);
    if (AGerarNFe)
      nota.GerarXML();
  }
  return Count() > 0;
}

// Both sides go through LimparChave, so a key matches with or without its "NFe" prefix. The first
// match wins; null means none.
NotaFiscal *TNotasFiscais::NotaDaChave(const std::string &chave) {
  const std::string limpa = model::LimparChave(chave);
  for (int i = 0; i < Count(); ++i)
    if (Items(i).NumID() == limpa)
      return &Items(i);
  return nullptr;
}

// Overwrites the file the invoice came from if it still exists, then saves under the calculated
// name unless that is the same file. After the second save NomeArq() is the calculated name, so
// the next rewrite goes there.
void TNotasFiscais::RegravarNota(NotaFiscal &nota) {
  std::string regravado;
  if (!nota.NomeArq().empty() && runtime::FileExists(nota.NomeArq())) {
    vektNFe_.Gravar(nota.NomeArq(), nota.XMLOriginal(), true);
    regravado = nota.NomeArq();
  }
  if (nota.CalcularNomeArquivoCompleto() != regravado)
    nota.GravarXML();
}
} // namespace vekt::fiscal::services
