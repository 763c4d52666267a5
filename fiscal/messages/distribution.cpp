/*
 * Builds the distDFeInt query and reads its reply, whose documents arrive packed in docZip
 * elements. LerXml takes the header fields, then LerDocZip unpacks each document within a byte
 * budget shared by the whole reply, and LerDocumento picks a reader by the name of the root
 * element. The file name comes last, because it is made from fields those readers fill. The suffix
 * in sufixo_ completes the element names, so the same readers serve several kinds of document. An
 * exception in one document ends the read, and the items added so far stay in docZip.
 */
#include "fiscal/messages/distribution.h"

#include "base/compress.h"
#include "base/files.h"
#include "base/strings.h"
#include "base/xml_text.h"
#include "fiscal/messages/protocol.h"
#include "fiscal/model/dfe_util.h"
#include "fiscal/model/enum_rules.h"
#include "fiscal/model/event_registry.h"
#include "net/codecs.h"
#include "platform/runtime/exception.h"
#include "platform/runtime/format.h"
#include "platform/runtime/text.h"

#include <algorithm>
#include <exception>

namespace vekt::fiscal::messages {
using model::TSchemaDFe;

TDistDFeInt::TDistDFeInt(std::string versao, std::string namespaceAtributo, std::string tagGrupoMsg,
                         std::string tagConsChDFe, std::string tagchDFe, bool gerarcUFAutor)
    : versao_(std::move(versao)), namespaceAtributo_(std::move(namespaceAtributo)),
      tagGrupoMsg_(std::move(tagGrupoMsg)), tagConsChDFe_(std::move(tagConsChDFe)),
      tagchDFe_(std::move(tagchDFe)), gerarcUFAutor_(gerarcUFAutor) {}

// Sequence numbers reach 15 digits: a 32-bit reading would send a large one
// as zero and start the query again from the beginning.
static std::string NSUComZeros(const std::string &texto) {
  // Text with anything but digits counts as no number: "12a" and an empty text both give fifteen
  // zeros.
  const std::string digitos = base::ExtrairDigitos(texto);
  if (texto.empty() || digitos != texto)
    return std::string(15, '0');
  // Leading zeros go before the length is judged, so a 17-character text of fourteen zeros and 123
  // is still accepted and comes out as 000000000000123. More than 15 significant digits give
  // zeros.
  const std::size_t inicio = digitos.find_first_not_of('0');
  const std::string significativos = inicio == std::string::npos ? "" : digitos.substr(inicio);
  if (significativos.size() > 15)
    return std::string(15, '0');
  return runtime::ZeroPadLeft(significativos, 15);
}

std::string TDistDFeInt::GerarXml() {
  // Punctuation goes first, then the length decides the kind: up to 11 characters are padded as a
  // CPF, so 123456789 becomes 00123456789, and 12 or 13 are padded to the 14 of a CNPJ. Letters
  // are kept, as a CNPJ may hold them.
  std::string documento = base::ExtrairAlfanumericos(runtime::Trim(CNPJCPF));
  if (!documento.empty() && documento.size() <= 11)
    documento = base::PreencherAEsquerda(documento, 11, '0');
  else if (!documento.empty() && documento.size() != 14)
    documento = base::PreencherAEsquerda(documento, 14, '0');
  // The cleaned number is stored back, so the caller sees the one that was sent; this is why the
  // method is not const.
  CNPJCPF = documento;
  const std::string tagDocumento = documento.size() == 14 ? "CNPJ" : "CPF";

  // Exactly one query goes out, by precedence: a single NSU, then a key, then everything after
  // ultNSU. A leftover NSU therefore hides a key set later; an empty ultNSU starts from zero.
  std::string consulta;
  if (!NSU.empty())
    consulta = "<consNSU><NSU>" + NSUComZeros(NSU) + "</NSU></consNSU>";
  else if (!chDFe.empty())
    consulta = "<" + tagConsChDFe_ + "><" + tagchDFe_ + ">" + Escapar(chDFe) + "</" + tagchDFe_ +
               "></" + tagConsChDFe_ + ">";
  else
    consulta = "<distNSU><ultNSU>" + NSUComZeros(ultNSU) + "</ultNSU></distNSU>";

  std::string texto = "<distDFeInt " + namespaceAtributo_ + " versao=\"" + Escapar(versao_) +
                      "\"><tpAmb>" + model::TpAmbToStr(tpAmb) + "</tpAmb>";
  if (gerarcUFAutor_ && cUFAutor > 0)
    texto += "<cUFAutor>" + std::to_string(cUFAutor) + "</cUFAutor>";
  texto +=
      "<" + tagDocumento + ">" + documento + "</" + tagDocumento + ">" + consulta + "</distDFeInt>";
  // The wrapper is optional: an empty group tag leaves distDFeInt as the outermost element.
  if (!tagGrupoMsg_.empty())
    texto = "<" + tagGrupoMsg_ + ">" + texto + "</" + tagGrupoMsg_ + ">";
  return texto;
}

// Gives the bare file name, without a folder, from the fields that the item's schema says are
// filled. An empty result means that the document gets no file name.
std::string NomeArquivoDistribuido(const TdocZipCollectionItem &item) {
  std::string nome, fim;
  switch (item.schema) {
  case TSchemaDFe::schresNFe:
    nome = item.resDFe.chDFe;
    fim = "-resNFe.xml";
    break;
  // The name joins event code, key and a sequence of at least two digits, so sequence 1 ends in 01
  // and two events of one document stay apart.
  case TSchemaDFe::schresEvento:
    // The key decides: the code and sequence alone name nothing.
    if (!model::LimparChave(item.resEvento.chDFe).empty())
      nome = model::TpEventoToStr(item.resEvento.tpEvento) + item.resEvento.chDFe +
             runtime::Format("%.2d", item.resEvento.nSeqEvento);
    fim = "-resEventoNFe.xml";
    break;
  case TSchemaDFe::schprocNFe:
    nome = item.resDFe.chDFe;
    fim = "-nfe.xml";
    break;
  case TSchemaDFe::schprocEventoNFe:
    nome = item.procEvento.Id;
    fim = "-procEventoNFe.xml";
    break;
  // The three kinds share one ending, since the key in front already tells the documents apart.
  case TSchemaDFe::schprocCTe:
  case TSchemaDFe::schprocCTeOS:
  case TSchemaDFe::schprocGTVe:
    nome = item.resDFe.chDFe;
    fim = "-cte.xml";
    break;
  case TSchemaDFe::schprocEventoCTe:
    nome = item.procEvento.Id;
    fim = "-procEventoCTe.xml";
    break;
  case TSchemaDFe::schprocMDFe:
    nome = item.resDFe.chDFe;
    fim = "-mdfe.xml";
    break;
  case TSchemaDFe::schprocEventoMDFe:
    nome = item.procEvento.Id;
    fim = "-procEventoMDFe.xml";
    break;
  // Schemas without a naming rule give no name, and LerDocZip then leaves NomeArq unset.
  default:
    return "";
  }
  // Letters and digits only, so the reply names no path; an alphanumeric
  // CNPJ's letters stay, or two keys that differ in them would share a file.
  nome = model::LimparChave(nome);
  // The ending is added after the cleaning, which would strip its dash and dot. An empty key gives
  // no name rather than a file called by the ending alone.
  return nome.empty() ? "" : nome + fim;
}

std::string TRetDistDFeInt::Pasta(const TdocZipCollectionItem &item) const {
  if (!pastas_)
    return "";
  const TresDFe &res = item.resDFe;
  switch (item.schema) {
  // Events are filed by their type and their own date, not by the date of the document they refer
  // to.
  case TSchemaDFe::schresEvento:
    return pastas_->PastaEvento(item.resEvento.tpEvento, res.xNome, item.resEvento.CNPJCPF, res.IE,
                                item.resEvento.dhEvento);
  case TSchemaDFe::schprocEventoNFe:
  case TSchemaDFe::schprocEventoCTe:
  case TSchemaDFe::schprocEventoMDFe:
    return pastas_->PastaEvento(item.procEvento.tpEvento, res.xNome, item.procEvento.CNPJ, res.IE,
                                item.procEvento.dhEvento);
  // These have no folder, in line with NomeArquivoDistribuido, which has no name for them either.
  // A schema given a name there needs its folder settled here.
  case TSchemaDFe::schresCTe:
  case TSchemaDFe::schresMDFe:
  case TSchemaDFe::schresBPe:
  case TSchemaDFe::schprocBPe:
  case TSchemaDFe::schprocEventoBPe:
  case TSchemaDFe::schprocCTeSimp:
    return "";
  // Whatever is left is filed by the party's name, number and IE and by the emission date, so
  // resDFe must have been read before.
  default:
    return pastas_->PastaDocumento(res.xNome, res.CNPJCPF, res.IE, res.dhEmi);
  }
}

// CNPJ wins when both are present; CPF is looked up only when CNPJ is empty.
static std::string CNPJouCPF(const XmlElement &grupo) {
  const std::string cnpj = grupo.Str("CNPJ");
  return cnpj.empty() ? grupo.Str("CPF") : cnpj;
}

bool TRetDistDFeInt::LerXml() {
  // Cleared before the first return, so even an empty reply leaves no documents from the previous
  // read.
  docZip.Clear();
  MsgErro.clear();
  cStat = 0; // a status that is no number leaves none: nothing was delivered
  if (XmlRetorno.empty())
    return false;
  try {
    document_.LoadFromXml(XmlRetorno);
    const XmlElement raiz(document_.Root(), Busca::PorNomeLocal);
    versao = raiz.Atributo("versao");
    // Set before the attempt, so an unknown text leaves this value instead of that of an earlier
    // read.
    tpAmb = model::TVektTipoAmbiente::taProducao;
    model::TryStrToTipoAmbiente(raiz.Str("tpAmb"), tpAmb);
    verAplic = raiz.Str("verAplic");
    cStat = raiz.Codigo("cStat");
    xMotivo = raiz.Str("xMotivo");
    dhResp = raiz.Dat("dhResp");
    ultNSU = raiz.Str("ultNSU");
    maxNSU = raiz.Str("maxNSU");
    // Left for last: when a document cannot be read, the status and the NSU limits of the reply
    // are already in place.
    LerDocZip(raiz["loteDistDFeInt"]);
    return true;
  } catch (const std::exception &e) {
    // Takes the text of whatever was thrown, so malformed XML and a damaged docZip both give a
    // reason here.
    MsgErro = e.what();
    return false;
  }
}

// A real document unpacks to a few KB, a few hundred at most (the authority
// takes no invoice above 500 KB); a few KB of packed text can unpack to
// gigabytes, so each one stops at four times the largest real one.
constexpr int64_t kLimiteDocZip = 2 * 1024 * 1024;

// The unpacked bytes of docZip \p item, within what is left of the reply's
// budget (\p restante, which it takes from).
static std::string DescompactarDocZip(const TdocZipCollectionItem &item, int64_t &restante) {
  // The decoder would skip stray characters: a damaged text must fail here.
  if (!base::EhBase64(item.InfZip))
    throw runtime::Exception("docZip do NSU " + item.NSU + " não está em Base64.");
  // Prepared here because two places below report it: a budget already used up, and one that runs
  // out during the unpacking.
  const std::string esgotado = "Os documentos da resposta passam de " +
                               std::to_string(kLimiteDescompactadoResposta / (1024 * 1024)) +
                               " MB descompactados: leitura interrompida no docZip do NSU " +
                               item.NSU + ".";
  if (restante <= 0) // 0 would be no limit at all to the decompression
    throw runtime::Exception(esgotado);
  // The tighter of the two limits applies. With 3 MB left a document may take 2 MB; if it takes
  // 1.5 MB, the next one may take only the remaining 1.5 MB.
  const int64_t limite = std::min(kLimiteDocZip, restante);
  try {
    std::string texto = base::DescompactarTexto(net::Base64Decode(item.InfZip), limite);
    // Charged by the unpacked size, as that is what fills the memory.
    restante -= static_cast<int64_t>(texto.size());
    return texto;
  } catch (const base::EZLimiteDescompressao &) {
    // Tells the two causes apart: a limit below the document's own means that the reply's budget
    // was the one that ran out; otherwise this document alone is too large.
    if (limite < kLimiteDocZip)
      throw runtime::Exception(esgotado);
    throw runtime::Exception("docZip do NSU " + item.NSU + " passa de " +
                             std::to_string(kLimiteDocZip / (1024 * 1024)) + " MB descompactado.");
  }
}

void TRetDistDFeInt::LerDocZip(const XmlElement &lote) {
  // A full budget for each reply; it is passed by reference, so every document takes its share
  // from the same amount.
  int64_t restante = kLimiteDescompactadoResposta;
  for (const XmlElement &zip : lote.Todos("docZip")) {
    // Added before the unpacking, so a document that fails stays in the list with its NSU, schema
    // and packed text.
    TdocZipCollectionItem &item = docZip.New();
    item.NSU = zip.Atributo("NSU");
    item.schema = model::StrToSchemaDFe(zip.Atributo("schema"));
    item.InfZip = zip.Texto();
    // Has to come before the file name, since the key, event Id and dates used there are filled in
    // here.
    LerDocumento(DescompactarDocZip(item, restante), item);
    const std::string nome = NomeArquivoDistribuido(item);
    if (!nome.empty())
      item.NomeArq = base::IncluirBarraFinal(Pasta(item)) + nome;
  }
}

void TRetDistDFeInt::LerDocumento(const std::string &texto, TdocZipCollectionItem &item) {
  // Lives only for this call; the readers copy values out of it and must not keep an XmlElement in
  // the item.
  model::TVektXmlDocument documento;
  documento.LoadFromXml(texto);
  const XmlElement raiz(documento.Root(), Busca::PorNomeLocal);
  const std::string nomeRaiz = documento.Root()->Name();
  // The processed documents spell the suffix in lower case: NFe gives the root nfeProc, CTe gives
  // cteProc.
  const std::string minusculo = runtime::LowerCase(sufixo_);
  // Kept as unpacked, so the saved file is what the authority sent.
  item.XML = base::InserirDeclaracaoXML(texto, base::DeclaracaoXmlUtf8);

  // The root's name chooses the reader, whatever the schema attribute says. With the suffix NFe,
  // resNFe goes to LerResDFe and procEventoNFe to LerProcEvento. An unknown root is no error: the
  // item keeps its XML and the other fields stay unread.
  if (nomeRaiz == "res" + sufixo_)
    LerResDFe(raiz, item.resDFe);
  else if (nomeRaiz == "resEvento")
    LerResEvento(raiz, item.resEvento);
  else if (nomeRaiz == minusculo + "Proc" || nomeRaiz == minusculo + "OSProc" ||
           nomeRaiz == minusculo + "SimpProc" || nomeRaiz == "GTVeProc")
    LerProcDFe(raiz, item.resDFe);
  else if (nomeRaiz == "procEvento" + sufixo_)
    LerProcEvento(raiz, item.procEvento);
}

void TRetDistDFeInt::LerResDFe(const XmlElement &raiz, TresDFe &res) const {
  bool ok = false;
  res.chDFe = raiz.Str("ch" + sufixo_);
  res.CNPJCPF = CNPJouCPF(raiz);
  res.xNome = raiz.Str("xNome");
  res.IE = raiz.Str("IE");
  res.dhEmi = raiz.Dat("dhEmi");
  // Assigned only when the code is known, so an absent or strange one leaves the field's present
  // value alone; cSitNFe below works the same way.
  if (const model::TTipoNFe tpNF = model::StrToTpNF(ok, raiz.Str("tpNF")); ok)
    res.tpNF = tpNF;
  res.vNF = raiz.Cur("vNF");
  res.digVal = raiz.Str("digVal");
  res.dhRecbto = raiz.Dat("dhRecbto");
  res.nProt = raiz.Str("nProt");
  if (const model::TSituacaoDocumento sit = model::StrToCSitNFe(ok, raiz.Str("cSitNFe")); ok)
    res.cSitDFe = sit;
}

void TRetDistDFeInt::LerResEvento(const XmlElement &raiz, TresEvento &res) const {
  bool ok = false;
  res.cOrgao = raiz.Codigo("cOrgao");
  res.CNPJCPF = CNPJouCPF(raiz);
  res.chDFe = raiz.Str("ch" + sufixo_);
  res.dhEvento = raiz.Dat("dhEvento");
  res.tpEvento = model::StrToTpEventoDFe(ok, raiz.Str("tpEvento"), sufixo_);
  res.nSeqEvento = raiz.Codigo("nSeqEvento");
  res.xEvento = raiz.Str("xEvento");
  res.dhRecbto = raiz.Dat("dhRecbto");
  res.nProt = raiz.Str("nProt");
}

// Fills the same structure as a summary does, but from the full document: the parties and values
// come from the signed part and the protocol data from the group beside it.
void TRetDistDFeInt::LerProcDFe(const XmlElement &raiz, TresDFe &res) const {
  bool ok = false;
  const XmlElement dfe = raiz[sufixo_];
  // CTe is the exception in spelling: its group is infCte, where the others repeat the suffix as
  // it is, as in infNFe.
  const XmlElement inf = dfe["inf" + (sufixo_ == "CTe" ? std::string("Cte") : sufixo_)];
  const std::string id = inf.Atributo("Id");
  // The Id is a prefix followed by the 44-character key: NFe and a key make 47 characters, so the
  // cut starts at 3. An Id of 44 or fewer is taken whole, which also keeps substr within range.
  res.chDFe = id.size() > 44 ? id.substr(id.size() - 44) : id;
  const XmlElement ide = inf["ide"];
  res.dhEmi = ide.Dat("dhEmi");
  // Falls back to dEmi when dhEmi gave no date; the folder of the document depends on this date.
  if (res.dhEmi.IsZero())
    res.dhEmi = ide.Dat("dEmi");
  if (const model::TTipoNFe tpNF = model::StrToTpNF(ok, ide.Str("tpNF")); ok)
    res.tpNF = tpNF;
  const XmlElement emit = inf["emit"];
  res.CNPJCPF = CNPJouCPF(emit);
  res.xNome = emit.Str("xNome");
  res.IE = emit.Str("IE");
  // Each kind of document has its value in a different group. If neither group is there, vNF keeps
  // what it had; if both were, vPrest would win, being read last.
  if (const XmlElement total = inf["total"]["ICMSTot"])
    res.vNF = total.Cur("vNF");
  if (const XmlElement prestacao = inf["vPrest"])
    res.vNF = prestacao.Cur("vTPrest");
  const XmlElement prot = raiz["prot" + sufixo_]["infProt"];
  res.digVal = prot.Str("digVal");
  res.dhRecbto = prot.Dat("dhRecbto");
  res.nProt = prot.Str("nProt");
}

void TRetDistDFeInt::LerProcEvento(const XmlElement &raiz, TprocEvento &proc) const {
  bool ok = false;
  // The element is called plain evento in some layouts and carries the suffix in others, as in
  // eventoCTe, so the second name is tried only when the first is absent.
  XmlElement evento = raiz["evento"];
  if (!evento)
    evento = raiz["evento" + sufixo_];
  const XmlElement inf = evento["infEvento"];
  proc.Id = inf.Atributo("Id");
  model::TryStrToTipoAmbiente(inf.Str("tpAmb"), proc.tpAmb);
  proc.CNPJ = CNPJouCPF(inf);
  proc.chDFe = inf.Str("ch" + sufixo_);
  proc.dhEvento = inf.Dat("dhEvento");
  proc.tpEvento = model::StrToTpEventoDFe(ok, inf.Str("tpEvento"), sufixo_);
  proc.nSeqEvento = inf.Codigo("nSeqEvento");
  proc.verEvento = inf.Str("verEvento");

  // The details are read from inside infEvento, while the answer below sits in a sibling of the
  // event under the root.
  LerDetEvento(inf["detEvento"], proc.detEvento);

  // The same two spellings as for the event itself: retEvento, then the one with the suffix.
  XmlElement retorno = raiz["retEvento"];
  if (!retorno)
    retorno = raiz["retEvento" + sufixo_];
  LerRetEvento(retorno["infEvento"], proc.RetinfEvento);
}

void TRetDistDFeInt::LerDetEvento(const XmlElement &det, TprocEvento_DetEvento &detEvento) {
  bool ok = false;
  detEvento.versao = det.Atributo("versao");
  detEvento.descEvento = det.Str("descEvento");
  detEvento.nProt = det.Str("nProt");
  detEvento.xJust = det.Str("xJust");
  detEvento.xCorrecao = det.Str("xCorrecao");
  if (const model::TTpAutor tpAutor = model::StrToTpAutor(ok, det.Str("tpAutor")); ok)
    detEvento.tpAutor = tpAutor;
  detEvento.verAplic = det.Str("verAplic");
  // A group that is absent is passed over, so its fields keep their defaults; emit below is
  // treated alike.
  if (const XmlElement cte = det["CTe"]) {
    detEvento.CTe.chCTe = cte.Str("chCTe");
    if (const model::TModalTransporte modal = model::StrToModal(ok, cte.Str("modal")); ok)
      detEvento.CTe.modal = modal;
    detEvento.CTe.dhEmi = cte.Dat("dhEmi");
    detEvento.CTe.nProt = cte.Str("nProt");
    detEvento.CTe.dhRecbto = cte.Dat("dhRecbto");
  }
  if (const XmlElement emit = det["emit"]) {
    detEvento.emit.CNPJ = emit.Str("CNPJ");
    detEvento.emit.IE = emit.Str("IE");
    detEvento.emit.xNome = emit.Str("xNome");
  }
  // The loop only adds, so clearing first keeps a second read into the same structure from
  // doubling the list.
  detEvento.itensAverbados.Clear();
  for (const XmlElement &averbado : det.Todos("itensAverbados")) {
    TitensAverbadosCollectionItem &novo = detEvento.itensAverbados.New();
    novo.dhEmbarque = averbado.Dat("dhEmbarque");
    novo.dhAverbacao = averbado.Dat("dhAverbacao");
    novo.nDue = averbado.Str("nDue");
    novo.nItem = averbado.Int("nItem");
    novo.nItemDue = averbado.Int("nItemDue");
    novo.qItem = averbado.Dbl("qItem");
    novo.motAlteracao = averbado.Int("motAlteracao");
  }
}

// Reads the authority's answer to one event. The cStat taken here concerns that event alone and is
// separate from the status of the whole reply.
void TRetDistDFeInt::LerRetEvento(const XmlElement &ret, TprocEvento_RetInfEvento &r) const {
  bool ok = false;
  r.Id = ret.Atributo("Id");
  model::TryStrToTipoAmbiente(ret.Str("tpAmb"), r.tpAmb);
  r.verAplic = ret.Str("verAplic");
  r.cOrgao = ret.Codigo("cOrgao");
  r.cStat = ret.Codigo("cStat");
  r.xMotivo = ret.Str("xMotivo");
  r.chDFe = ret.Str("ch" + sufixo_);
  r.tpEvento = model::StrToTpEventoDFe(ok, ret.Str("tpEvento"), sufixo_);
  r.xEvento = ret.Str("xEvento");
  r.nSeqEvento = ret.Codigo("nSeqEvento");
  r.CNPJDest = ret.Str("CNPJDest");
  r.dhRegEvento = ret.Dat("dhRegEvento");
  r.nProt = ret.Str("nProt");
}
} // namespace vekt::fiscal::messages
