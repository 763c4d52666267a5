/*
 * Sends a batch of invoices for authorisation and, when the answer is only a receipt, queries that
 * receipt until the batch leaves processing. Both kinds of request take layout version, address
 * and service names from the batch's first invoice, so the version is settled first, then the URL
 * and layout, then the service names and the message. A synchronous reply brings the protocol at
 * once, while an asynchronous one leaves a receipt number and the protocols come with the later
 * query. On both paths a protocol is matched to an invoice of the batch before it is attached. The
 * request objects hold a reference to the caller's invoice list and write protocol records and new
 * document texts into it.
 */
#include "fiscal/services/nfe_authorisation.h"

#include "base/compress.h"
#include "base/numbers.h"
#include "base/states.h"
#include "base/strings.h"
#include "base/xml_text.h"
#include "fiscal/model/dfe_util.h"
#include "fiscal/model/enum_rules.h"
#include "fiscal/model/nfe_writer.h"
#include "fiscal/model/proc_nfe.h"
#include "net/codecs.h"
#include "platform/runtime/clock.h"
#include "platform/runtime/files.h"
#include "platform/runtime/format.h"
#include "platform/runtime/numbers.h"
#include "platform/runtime/text.h"

#include <algorithm>
#include <vector>

namespace vekt::fiscal::services {
using model::TLayoutNFe;
using model::TModeloDF;
using model::TVersaoDF;
using runtime::IntToStr;

namespace {
// Limit in bytes for DadosMsg as sent, so a zipped batch is measured after compression and Base64.
// 512000 / 1024 is the 500 of the error text; the division there drops the remainder, so 512001
// bytes are refused with a reported size of 500.
constexpr std::size_t TamanhoMaximoDados = 512000;

// The layout version of a batch: the configured one without invoices, else
// its first invoice's.
TVersaoDF VersaoDoLote(TNotasFiscais &notas, const TConfiguracoesNFe &configuracoes) {
  // An empty list is a valid case, because Items(0) below needs at least one invoice.
  if (notas.Count() == 0)
    return configuracoes.Geral().VersaoDF();
  bool ok = false;
  return model::DblToVersaoDF(ok, notas.Items(0).NFe.infNFe.versao);
}

// The address of a batch's service: the model, state and environment of its
// first invoice (the configured ones without invoices), the authorisation
// layout when it applies. \p cUF receives the state.
void DefinirURLDoLote(TNFeWebService &servico, TVektNFe &owner, TNotasFiscais &notas,
                      TVersaoDF versaoDF, TLayoutNFe autorizacao, TLayoutNFe recepcao,
                      TLayoutNFe &layout, int &cUF) {
  const TConfiguracoesNFe &configuracoes = owner.Configuracoes();
  TModeloDF modelo = configuracoes.Geral().ModeloDF();
  cUF = configuracoes.WebServices().UFCodigo();
  if (notas.Count() > 0) {
    // The first invoice speaks for the whole batch: model, state and environment of the later ones
    // are not compared here.
    const model::TNFe &primeira = notas.Items(0).NFe;
    bool ok = false;
    modelo = model::StrToModeloDF(ok, IntToStr(primeira.ide.mod));
    cUF = primeira.ide.cUF;
    // Checked before the address lookup, so a batch whose first invoice was built for one
    // environment is never given the other environment's address.
    if (primeira.ide.tpAmb != configuracoes.WebServices().Ambiente())
      throw EVektNFeException("Ambiente do XML (tpAmb) é diferente do configurado no Componente "
                              "(Configuracoes.WebServices.Ambiente)");
  }
  // Emptied before the lookup, so that no address or version of an earlier call can stay behind.
  servico.VersaoServico.clear();
  servico.URL.clear();
  // The choice is handed back in layout, which DefinirServicoEAction later tests to name the
  // service; the URL and the service name thus follow the same decision.
  layout = TVektNFe::UsaLayoutAutorizacao(versaoDF, modelo, cUF) ? autorizacao : recepcao;
  double versao = model::VersaoDFToDbl(versaoDF);
  owner.TVektDFe::LerServicoDeParams(model::ModeloDFToPrefixo(modelo),
                                     owner.Autorizador(base::SiglaDaUF(cUF)),
                                     configuracoes.WebServices().Ambiente(),
                                     model::LayoutNFeToStr(layout), versao, servico.URL,
                                     servico.Servico, servico.SoapAction);
  // DefinirDadosMsg writes this text into the request and AnexarProtocolo into the nfeProc
  // document, so the address has to be settled before either runs.
  servico.VersaoServico = model::VersaoComoTexto(versao);
}

// The invoice of \p notas that protocol \p chDFe, \p digVal is about, its
// digest compared (exactly) when Geral.ValidarDigest. A protocol about no
// invoice of the batch says nothing of it.
NotaFiscal &NotaDoProtocolo(TVektNFe &owner, TNotasFiscais &notas, const std::string &chDFe,
                            const std::string &digVal) {
  // The returned reference points into the batch's list, so what the caller writes through it
  // changes the invoice itself.
  NotaFiscal *nota = notas.NotaDaChave(chDFe);
  if (!nota)
    throw EVektNFeException("Protocolo de outra chave: " + chDFe);
  // A protocol without a digest passes even with ValidarDigest on, since there is nothing to
  // compare.
  if (owner.Configuracoes().Geral().ValidarDigest() && !digVal.empty() &&
      digVal != nota->NFe.Signature.DigestValue)
    throw EVektNFeException("DigestValue do documento " + nota->NumID() + " não confere.");
  return *nota;
}

// Attaches protocol \p p to invoice \p nota, which NotaDoProtocolo found: the
// protocol record filled and, with \p gerarProc, the nfeProc document built as
// the invoice's text and saved.
void AnexarProtocolo(TNFeWebService &servico, TVektNFe &owner, NotaFiscal &nota,
                     const messages::TProtDFeCollectionItem &p, bool gerarProc) {
  const TConfiguracoesNFe &configuracoes = owner.Configuracoes();

  // The record is filled before gerarProc is looked at, so a refused invoice also keeps the status
  // and reason it was given.
  model::TProcNFe &proc = nota.NFe.procNFe;
  proc.tpAmb = p.tpAmb;
  proc.verAplic = p.verAplic;
  proc.chNFe = p.chDFe;
  proc.dhRecbto = p.dhRecbto;
  proc.nProt = p.nProt;
  proc.digVal = p.digVal;
  proc.cStat = p.cStat;
  proc.xMotivo = p.xMotivo;
  proc.cMsg = p.cMsg;
  proc.xMsg = p.xMsg;
  proc.XmlProtNFe = p.XMLprotDFe;
  if (!gerarProc)
    return;

  model::TProcNFe documento;
  // The declaration has to go because the invoice becomes an element inside nfeProc, and XML
  // allows a declaration only at the very start of a document.
  documento.XmlNFe = base::RemoverDeclaracaoXML(nota.XMLAssinado(), false);
  documento.XmlProtNFe = p.XMLprotDFe;
  documento.versao = servico.VersaoServico;
  servico.AjustarOpcoes(documento.Gerador.Opcoes);
  documento.GerarXml();
  // From here on the invoice's text is the nfeProc document, even when the settings below keep it
  // from being saved.
  nota.SetXMLOriginal(documento.Gerador.ArquivoFormatoXML);

  const TArquivosConfNFe &arquivos = configuracoes.Arquivos();
  // Saving needs Salvar; with SalvarApenasNFeProcessadas it also needs a status that
  // CstatProcessado accepts.
  if (!arquivos.Salvar() ||
      (arquivos.SalvarApenasNFeProcessadas() && !TVektNFe::CstatProcessado(nota.cStat())))
    return;
  owner.NotasFiscais().RegravarNota(nota);
}
} // namespace

// Batch authorisation.

TNFeRecepcao::TNFeRecepcao(TVektNFe &AOwner, TNotasFiscais &ANotasFiscais)
    : TNFeWebService(AOwner), notasFiscais_(ANotasFiscais) {
  // Besides the plain fields this creates both reply objects, which GerarMsgLog dereferences
  // without a null check.
  TNFeRecepcao::Clear();
}

void TNFeRecepcao::Clear() {
  TNFeWebService::Clear();
  status_ = TStatusNFe::stRecepcao;
  // A starting value only: DefinirURL replaces it with the layout that fits the batch's version,
  // model and state.
  layout_ = TLayoutNFe::lsNfeRecepcao;
  ArqEnv = "env-lot";
  ArqResp = "rec";
  versao.clear();
  verAplic.clear();
  cStat = 0;
  xMotivo.clear();
  dhRecbto = {};
  TMed = 0;
  Protocolo.clear();
  recibo_.clear();
  tpAmb = configuracoesNFe_.WebServices().Ambiente();
  cUF = configuracoesNFe_.WebServices().UFCodigo();
  // New reply objects are made on each reset, so nothing read from an earlier reply can show up in
  // the log of the next one.
  nfeRetornoSincrono_ = std::make_unique<messages::TRetConsSitNFe>(VersaoServico);
  nfeRetorno_ = std::make_unique<messages::TretEnvDFe>();
}

void TNFeRecepcao::InicializarServico() {
  const int quantidade = notasFiscais_.Count();
  if (configuracoesNFe_.Geral().ModeloDF() == TModeloDF::moNFCe) {
    // The configured model, not the invoices', decides here. For NFC-e synchronous sending is
    // forced whatever the caller set, and the batch may hold one invoice at most; otherwise the
    // limit is 50.
    Sincrono = true;
    if (quantidade > 1)
      GerarException("ERRO: Conjunto de NFC-e transmitidas (máximo de 1 NFC-e) excedido. "
                     "Quantidade atual: " +
                     IntToStr(quantidade));
  } else if (quantidade > 50) {
    GerarException("ERRO: Conjunto de NF-e transmitidas (máximo de 50 NF-e) excedido. "
                   "Quantidade atual: " +
                   IntToStr(quantidade));
  }
  // Settled ahead of the steps that depend on it: the header test below, the address, the service
  // names and the choice of how the reply is read.
  versaoDF_ = VersaoDoLote(notasFiscais_, configuracoesNFe_);
  TNFeWebService::InicializarServico();
  ElementoCabecalho = versaoDF_ < TVersaoDF::ve400 ? headerElement_ : "";
}

void TNFeRecepcao::DefinirURL() {
  DefinirURLDoLote(*this, vektNFe_, notasFiscais_, versaoDF_, TLayoutNFe::lsNfeAutorizacao,
                   TLayoutNFe::lsNfeRecepcao, layout_, cUF);
  // Equal to the first invoice's tpAmb when there is one, since DefinirURLDoLote throws on a
  // difference.
  tpAmb = configuracoesNFe_.WebServices().Ambiente();
}

void TNFeRecepcao::DefinirServicoEAction() {
  // Relies on layout_ as DefinirURL left it. The old reception layout is tested first, so the
  // version matters only for the authorisation layout: below ve400 the name is NfeAutorizacao,
  // from ve400 on NFeAutorizacao4.
  if (layout_ == TLayoutNFe::lsNfeRecepcao) {
    Servico = GetUrlWsd() + "NfeRecepcao2";
    SoapAction = Servico;
  } else if (versaoDF_ < TVersaoDF::ve400) {
    Servico = GetUrlWsd() + "NfeAutorizacao";
    SoapAction = Servico;
  } else {
    DefinirServicoPadrao("NFeAutorizacao4", "nfeAutorizacaoLote");
  }
  if (Zipado) {
    // Only the action gets the suffix, Servico stays as it is, so this must follow the naming
    // above. Below ve400 an action ending in NfeAutorizacao becomes one ending in
    // NfeAutorizacaoLoteZip; from ve400 on the ending is ZIP.
    SoapAction += versaoDF_ < TVersaoDF::ve400 ? "LoteZip" : "ZIP";
    ElementoDados = "nfeDadosMsgZip";
  } else {
    ElementoDados = "nfeDadosMsg";
  }
}

void TNFeRecepcao::DefinirDadosIntegrador() {
  TNFeWebService::DefinirDadosIntegrador();
  TVektIntegrador *integrador = dfeOwner_.Integrador();
  if (!integrador || notasFiscais_.Count() == 0)
    return;
  // The parameters come from the first invoice, which is why an empty batch returns above with
  // only the base class's data set.
  DefinirParametrosNFCeIntegrador(*integrador, notasFiscais_.Items(0).NFe);
  DefinirMetodoIntegrador("NfeAutorizacaoLote12");
}

void TNFeRecepcao::DefinirDadosMsg() {
  std::string sincrono;
  // One of the three conditions is enough to write indSinc; a batch that meets none goes out
  // without the element, not with a 0.
  if (layout_ == TLayoutNFe::lsNfeAutorizacao ||
      configuracoesNFe_.Geral().ModeloDF() == TModeloDF::moNFCe || versaoDF_ >= TVersaoDF::ve310)
    sincrono = std::string("<indSinc>") + (Sincrono ? "1" : "0") + "</indSinc>";
  std::string notas;
  // Each invoice is cut out of its signed text rather than written anew, because a changed byte
  // could break the signature. The cut starts right after "<NFe", so the attributes of that tag
  // are kept, and the tag ends are put back around it.
  for (int i = 0; i < notasFiscais_.Count(); ++i)
    notas +=
        "<NFe" +
        base::ExtrairTextoEntre(notasFiscais_.Items(i).XMLAssinado(), "<NFe", "</NFe>", false) +
        "</NFe>";
  DadosMsg = "<enviNFe xmlns=\"" + std::string(model::NFeNamespace) + "\" versao=\"" +
             VersaoServico + "\"><idLote>" + Lote() + "</idLote>" + sincrono + notas +
             "</enviNFe>";
  // The declaration goes inside the compressed data, as the receiver unpacks a document of its
  // own; the unzipped message is left without one here.
  if (Zipado)
    DadosMsg = net::Base64Encode(
        base::ComprimirTextoGZip(std::string(base::DeclaracaoXmlUtf8) + DadosMsg));
  if (DadosMsg.size() > TamanhoMaximoDados)
    GerarException("Tamanho do XML de Dados superior a 500 Kbytes. Tamanho atual: " +
                   IntToStr(static_cast<int64_t>(DadosMsg.size() / 1024)) + " Kbytes");
  // A receipt from an earlier sending must not be taken for this batch's, as GerarPrefixoArquivo
  // names files by it.
  recibo_.clear();
}

bool TNFeRecepcao::LeituraSincrona() const {
  // Sincrono alone is not enough: with a model other than NFC-e and a version below ve310 the
  // reply is still read as a receipt. TratarResposta, GerarMsgLog and GerarPrefixoArquivo share
  // this test, so they agree on which reply object is filled.
  return Sincrono && (configuracoesNFe_.Geral().ModeloDF() == TModeloDF::moNFCe ||
                      versaoDF_ >= TVersaoDF::ve310);
}

bool TNFeRecepcao::TratarResposta() {
  const std::vector<std::string> elementos = {"nfeAutorizacaoLoteResult",
                                              "nfeAutorizacaoResult",
                                              "nfeAutorizacaoLoteZipResult",
                                              "nfeResultMsg",
                                              "nfeResultMsgZip",
                                              "nfeRecepcaoLote2Result"};
  // Asynchronous path: success means only that the batch was taken in with status 103. No invoice
  // is touched; recibo_ carries the number needed to ask for the result.
  if (!LeituraSincrona()) {
    const messages::TretEnvDFe &retorno = LerRetWS(nfeRetorno_, elementos);
    versao = retorno.versao;
    tpAmb = retorno.tpAmb;
    verAplic = retorno.verAplic;
    cStat = retorno.cStat;
    xMotivo = retorno.xMotivo;
    Msg = xMotivo;
    cUF = retorno.cUF;
    dhRecbto = retorno.infRec.dhRecbto;
    TMed = retorno.infRec.tMed;
    recibo_ = retorno.infRec.nRec;
    return cStat == 103;
  }

  // The synchronous reply reads as a consultation reply.
  ExtrairRetWS(elementos);
  // Works on a copy, so RetWS keeps the reply as received. Either possible root name is replaced
  // in opening and closing tags alike, ignoring case, which lets one reader handle both forms.
  std::string texto = RetWS;
  if (runtime::Pos("retenvinfe", runtime::LowerCase(texto)) > 0)
    texto = runtime::StringReplace(texto, "retEnviNFe", "retConsSitNFe",
                                   runtime::rfReplaceAll | runtime::rfIgnoreCase);
  else if (runtime::Pos("retconsrecinfe", runtime::LowerCase(texto)) > 0)
    texto = runtime::StringReplace(texto, "retConsReciNFe", "retConsSitNFe",
                                   runtime::rfReplaceAll | runtime::rfIgnoreCase);
  // Read into a local object first: if reading or one of the checks below throws, the member still
  // holds the empty reply made by Clear.
  auto lido = std::make_unique<messages::TRetConsSitNFe>(VersaoServico);
  lido->XmlRetorno = texto;
  if (!lido->LerXml())
    RespostaIlegivel(lido->MsgErro);
  // A protocol about another document, or a status of authorisation
  // without one, is refused before anything of the reply is taken.
  const messages::TProcDFe &protocolo = lido->protNFe;
  // The invoice is null only when the reply has neither a protocol status nor a key. A protocol
  // with just one of the two still goes through the check against the batch.
  NotaFiscal *nota =
      protocolo.cStat == 0 && protocolo.chDFe.empty()
          ? nullptr
          : &NotaDoProtocolo(vektNFe_, notasFiscais_, protocolo.chDFe, protocolo.digVal);
  // The protocol's own status is checked when there is one, else the header's.
  ConferirProtocoloDaAutorizacao(protocolo.cStat > 0 ? protocolo.cStat : lido->cStat,
                                 protocolo.nProt);
  // Moving the pointer does not move the object it owns, so the reference protocolo taken above
  // stays valid.
  nfeRetornoSincrono_ = std::move(lido);
  const messages::TRetConsSitNFe &retorno = *nfeRetornoSincrono_;
  versao = retorno.versao;
  tpAmb = retorno.tpAmb;
  verAplic = retorno.verAplic;
  dhRecbto = retorno.dhRecbto;
  recibo_ = retorno.nRec;
  // A receipt given to a synchronous batch sits in infRec.
  if (recibo_.empty())
    recibo_ = base::ConteudoDaTag(texto, "nRec", false, true, false);
  cUF = retorno.cUF;
  // The protocol outranks the header: header 104 with protocol 100 gives cStat 100, while a header
  // 225 without a protocol gives 225. The reason text falls back in the same way, but on its own
  // emptiness.
  cStat = protocolo.cStat > 0 ? protocolo.cStat : retorno.cStat;
  xMotivo = !protocolo.xMotivo.empty() ? protocolo.xMotivo : retorno.xMotivo;
  Msg = xMotivo;
  // Tests the header through retorno.cStat, because the field cStat may already hold the
  // protocol's status. With a protocol status that CstatProcessado refuses, the answer is false
  // and the invoice's record stays untouched; the outcome is then in cStat and xMotivo.
  const bool autorizada = retorno.cStat == 104 && TVektNFe::CstatProcessado(protocolo.cStat);
  if (autorizada) {
    Protocolo = protocolo.nProt;
    if (nota) {
      // The consultation reply has another protocol type than the receipt query, so the values are
      // copied into the one AnexarProtocolo takes.
      messages::TProtDFeCollectionItem p;
      // The header of the reply gives the environment and the application.
      p.tpAmb = retorno.tpAmb;
      p.verAplic = retorno.verAplic;
      p.chDFe = protocolo.chDFe;
      p.dhRecbto = protocolo.dhRecbto;
      p.nProt = protocolo.nProt;
      p.digVal = protocolo.digVal;
      p.cStat = protocolo.cStat;
      p.xMotivo = protocolo.xMotivo;
      p.cMsg = protocolo.cMsg;
      p.xMsg = protocolo.xMsg;
      p.XMLprotDFe = retorno.XMLprotNFe;
      // The document can be built unconditionally, as CstatProcessado was already part of
      // autorizada.
      AnexarProtocolo(*this, vektNFe_, *nota, p, true);
    }
  }
  return autorizada;
}

std::string TNFeRecepcao::GerarMsgLog() {
  // The synchronous log shows the protocol's status and reason, not the header's, so a reply
  // without a protocol logs status 0 even though cStat holds the header's.
  if (LeituraSincrona()) {
    const messages::TRetConsSitNFe &retorno = *nfeRetornoSincrono_;
    return runtime::Format("Versão Layout: %s \r\nAmbiente: %s \r\nVersão Aplicativo: %s \r\n"
                           "Status Código: %s \r\nStatus Descrição: %s \r\nUF: %s \r\n"
                           "dhRecbto: %s \r\nchNFe: %s \r\n",
                           retorno.versao, model::TpAmbToStr(retorno.tpAmb), retorno.verAplic,
                           IntToStr(retorno.protNFe.cStat), retorno.protNFe.xMotivo,
                           base::SiglaDaUF(retorno.cUF), TextoDataHora(retorno.dhRecbto),
                           retorno.chNFe);
  }
  const messages::TretEnvDFe &retorno = *nfeRetorno_;
  return runtime::Format("Versão Layout: %s \r\nAmbiente: %s \r\nVersão Aplicativo: %s \r\n"
                         "Status Código: %s \r\nStatus Descrição: %s \r\nUF: %s \r\n"
                         "Recibo: %s \r\nRecebimento: %s \r\nTempo Médio: %s \r\n",
                         retorno.versao, model::TpAmbToStr(retorno.tpAmb), retorno.verAplic,
                         IntToStr(retorno.cStat), retorno.xMotivo, base::SiglaDaUF(retorno.cUF),
                         retorno.infRec.nRec, TextoDataHora(retorno.infRec.dhRecbto),
                         IntToStr(retorno.infRec.tMed));
}

std::string TNFeRecepcao::GerarPrefixoArquivo() {
  // Besides giving the prefix, this method sets ArqResp for synchronous replies: pro-rec when
  // named by receipt, pro-lot when named by batch. An asynchronous batch keeps the rec that Clear
  // set.
  if (!LeituraSincrona())
    return Lote();
  if (!Recibo().empty()) {
    ArqResp = "pro-rec";
    return Recibo();
  }
  ArqResp = "pro-lot";
  return Lote();
}

// Receipt queries.

TNFeConsultaRecibo::TNFeConsultaRecibo(TVektNFe &AOwner, TNotasFiscais &ANotasFiscais)
    : TNFeWebService(AOwner), notasFiscais_(ANotasFiscais) {}

void TNFeConsultaRecibo::Clear() {
  TNFeWebService::Clear();
  layout_ = TLayoutNFe::lsNfeRetRecepcao;
  ArqEnv = "ped-rec";
  ArqResp = "pro-rec";
  versao.clear();
  verAplic.clear();
  xMotivo.clear();
  cStat = 0;
  xMsg.clear();
  cMsg = 0;
  tpAmb = configuracoesNFe_.WebServices().Ambiente();
  cUF = configuracoesNFe_.WebServices().UFCodigo();
  // Replaces the previous reply and its protocols, so whatever still needs them has to run before
  // this method, as TNFeRetRecepcao::Clear does.
  retConsReciDFe_ = std::make_unique<messages::TRetConsReciDFe>("NFe");
}

void TNFeConsultaRecibo::InicializarServico() {
  // Taken from the batch's invoices again, so that the query uses the same layout version as the
  // sending.
  versaoDF_ = VersaoDoLote(notasFiscais_, configuracoesNFe_);
  TNFeWebService::InicializarServico();
  ElementoCabecalho = versaoDF_ < TVersaoDF::ve400 ? headerElement_ : "";
}

void TNFeConsultaRecibo::DefinirURL() {
  // Same selection as for the sending, but between the two layouts that return results.
  DefinirURLDoLote(*this, vektNFe_, notasFiscais_, versaoDF_, TLayoutNFe::lsNfeRetAutorizacao,
                   TLayoutNFe::lsNfeRetRecepcao, layout_, cUF);
  tpAmb = configuracoesNFe_.WebServices().Ambiente();
}

void TNFeConsultaRecibo::DefinirServicoEAction() {
  // Mirrors the naming in TNFeRecepcao and likewise needs layout_ from DefinirURL; the query has
  // no zipped form here.
  if (layout_ == TLayoutNFe::lsNfeRetRecepcao) {
    Servico = GetUrlWsd() + "NfeRetRecepcao2";
    SoapAction = Servico;
  } else if (versaoDF_ < TVersaoDF::ve400) {
    Servico = GetUrlWsd() + "NfeRetAutorizacao";
    SoapAction = Servico;
  } else {
    DefinirServicoPadrao("NFeRetAutorizacao4", "nfeRetAutorizacaoLote");
  }
}

void TNFeConsultaRecibo::DefinirDadosIntegrador() {
  TNFeWebService::DefinirDadosIntegrador();
  DefinirVersaoEMetodoIntegrador("NfeRetAutorizacaoLote12");
}

void TNFeConsultaRecibo::DefinirDadosMsg() {
  messages::TConsReciDFe consulta(VersaoServico, messages::NFeNamespaceAtributo, "NFe");
  // Uses the environment DefinirURL stored, so the address must be settled before the message is
  // built.
  consulta.tpAmb = tpAmb;
  consulta.nRec = Recibo();
  AjustarOpcoes(consulta.Gerador.Opcoes);
  consulta.GerarXml();
  DadosMsg = consulta.Gerador.ArquivoFormatoXML;
}

bool TNFeConsultaRecibo::TratarResposta() {
  ExtrairRetWS({"nfeRetAutorizacaoResult", "nfeRetAutorizacaoLoteResult", "nfeResultMsg",
                "nfeRetRecepcao2Result"});

  messages::TRetConsReciDFe &retorno = *retConsReciDFe_;
  // The reader is given Windows-1252 text, with entities converted first while the reply is still
  // UTF-8. TratarRespostaFinal turns the protocol's XML back into UTF-8 before it is attached.
  retorno.Leitor.Arquivo =
      base::ConverterUtf8ParaAnsi(base::ConverterEntidadesXML(RetWS, true, true));
  if (!retorno.LerXml()) // cStat stays as Clear left it: no protocol is taken
    RespostaIlegivel(retorno.MsgErro);
  versao = retorno.versao;
  tpAmb = retorno.tpAmb;
  verAplic = retorno.verAplic;
  cStat = retorno.cStat;
  cUF = retorno.cUF;
  xMotivo = retorno.xMotivo;
  Msg = xMotivo;
  cMsg = retorno.cMsg;
  xMsg = retorno.xMsg;
  // What true means depends on the derived class: TNFeRetRecepcao sets 105, so there it says that
  // the batch is still being processed, not that it succeeded.
  return cStat == StatusVerdadeiro;
}

std::string TNFeConsultaRecibo::MensagemDoLog(bool completa) const {
  const messages::TRetConsReciDFe &retorno = *retConsReciDFe_;
  std::string mensagem = runtime::Format(
      "Versão Layout: %s \r\nAmbiente: %s \r\nVersão Aplicativo: %s \r\nRecibo: %s \r\n"
      "Status Código: %s \r\nStatus Descrição: %s \r\nUF: %s \r\n",
      retorno.versao, model::TpAmbToStr(retorno.tpAmb), retorno.verAplic, retorno.nRec,
      IntToStr(retorno.cStat), retorno.xMotivo, base::SiglaDaUF(retorno.cUF));
  if (completa)
    mensagem += runtime::Format("cMsg: %s \r\nxMsg: %s \r\n", IntToStr(retorno.cMsg), retorno.xMsg);
  return mensagem;
}

TNFeRetRecepcao::TNFeRetRecepcao(TVektNFe &AOwner, TNotasFiscais &ANotasFiscais)
    : TNFeConsultaRecibo(AOwner, ANotasFiscais) {
  StatusVerdadeiro = 105; // the polling goes on while the batch is in processing
  TNFeRetRecepcao::Clear();
}

void TNFeRetRecepcao::Clear() {
  // The protocols the previous reply attached go: a repeated send starts
  // from empty protocol records.
  if (retConsReciDFe_) {
    // Has to come before the base Clear, which replaces the reply object and with it the list of
    // keys to look up. During construction there is no reply yet, hence the null test above.
    const messages::TProtDFeCollection &protocolos = retConsReciDFe_->ProtDFe;
    for (int i = 0; i < protocolos.Count(); ++i) {
      // The key is normalised by LimparChave so that it can be compared with NumID.
      const std::string chave = model::LimparChave(protocolos.Items(i).chDFe);
      for (int j = 0; j < notasFiscais_.Count(); ++j) {
        NotaFiscal &nota = notasFiscais_.Items(j);
        if (nota.NumID() != chave)
          continue;
        model::TProcNFe &proc = nota.NFe.procNFe;
        proc.verAplic.clear();
        proc.chNFe.clear();
        proc.dhRecbto = {};
        proc.nProt.clear();
        proc.digVal.clear();
        proc.cStat = 0;
        proc.xMotivo.clear();
        proc.cMsg = 0;
        proc.xMsg.clear();
      }
    }
  }
  TNFeConsultaRecibo::Clear();
  status_ = TStatusNFe::stRetRecepcao;
  Protocolo.clear();
  ChaveNFe.clear();
}

void TNFeRetRecepcao::FinalizarServico() {
  // The status is left alone here; Executar sets it back to stIdle once, after the last query.
  RestaurarOpcoes();
}

bool TNFeRetRecepcao::Executar() {
  vektNFe_.SetStatus(TStatusNFe::stRetRecepcao);
  try {
    const TWebServicesConf &webServices = configuracoesNFe_.WebServices();
    runtime::Sleep(webServices.AguardarConsultaRet());
    // The pause between queries never drops below 1000: a configured 200 gives 1000, a configured
    // 3000 stays.
    const uint32_t intervalo = std::max<uint32_t>(1000, webServices.IntervaloTentativas());
    int tentativa = 0;
    bool processando = TDFeWebService::Executar();
    // The first query is not counted as an attempt, so Tentativas = 3 allows up to four queries.
    while (processando && tentativa < webServices.Tentativas()) {
      runtime::Sleep(intervalo);
      ++tentativa;
      processando = TDFeWebService::Executar();
    }
  } catch (...) {
    // The status is restored before the error goes on, otherwise the component would keep showing
    // stRetRecepcao after a failed query.
    vektNFe_.SetStatus(TStatusNFe::stIdle);
    throw;
  }
  vektNFe_.SetStatus(TStatusNFe::stIdle);
  // The protocols are handled only for status 104. A batch still at 105 when the attempts run out
  // gives false, with no protocol attached.
  return cStat == 104 && TratarRespostaFinal();
}

bool TNFeRetRecepcao::TratarRespostaFinal() {
  const messages::TProtDFeCollection &protocolos = retConsReciDFe_->ProtDFe;
  // Every protocol is checked before anything is taken: one about another
  // document makes the whole reply suspect.
  std::vector<NotaFiscal *> notas;
  // The pointers are stored in the order of the protocols, so notas[i] belongs to protocol i in
  // the loop that attaches them. A throw here leaves all invoices unchanged.
  for (int i = 0; i < protocolos.Count(); ++i)
    notas.push_back(&NotaDoProtocolo(vektNFe_, notasFiscais_, protocolos.Items(i).chDFe,
                                     protocolos.Items(i).digVal));
  if (protocolos.Count() > 0) {
    Msg = protocolos.Items(0).xMotivo;
    xMotivo = Msg;
  }
  for (int i = 0; i < protocolos.Count(); ++i) {
    // A copy, so that the conversion does not alter the stored reply and could not be applied to
    // it twice.
    messages::TProtDFeCollectionItem p = protocolos.Items(i);
    // The reader gives the protocol as it read it, in Windows-1252.
    p.XMLprotDFe = base::ConverterAnsiParaUtf8(p.XMLprotDFe);
    // A protocol whose status is not a processed one fills the record only; no nfeProc document is
    // built and the invoice keeps its text.
    AnexarProtocolo(*this, vektNFe_, *notas[i], p, TVektNFe::CstatProcessado(p.cStat));
  }

  bool algumaConfirmada = false;
  std::string naoConfirmadas;
  // Runs over the invoices, not the protocols, so one that got no protocol in this reply is judged
  // too, by the status it holds.
  for (int i = 0; i < notasFiscais_.Count(); ++i) {
    const NotaFiscal &nota = notasFiscais_.Items(i);
    if (TVektNFe::CstatConfirmada(nota.cStat()))
      algumaConfirmada = true;
    else
      naoConfirmadas += IntToStr(nota.NFe.ide.nNF) + "->" + IntToStr(nota.cStat()) + "-" +
                        nota.Msg() + "\r\n";
  }
  // Replaces the first protocol's reason set above. Invoice 15 with status 539 and message X adds
  // the line "15->539-X".
  if (!naoConfirmadas.empty())
    Msg = "Nota(s) não confirmadas:\r\n" + naoConfirmadas;

  if (protocolos.Count() > 0) {
    // Key, number and status come from the first protocol alone, whatever the others say. Status
    // 104 is overwritten here, so code after Executar sees the first invoice's result instead of
    // the batch's.
    ChaveNFe = protocolos.Items(0).chDFe;
    Protocolo = protocolos.Items(0).nProt;
    cStat = protocolos.Items(0).cStat;
  }
  // True as soon as one invoice is confirmed; the caller finds the remaining ones listed in Msg.
  return algumaConfirmada;
}

std::string TNFeRetRecepcao::GerarMsgLog() {
  return MensagemDoLog(true);
}

TNFeRecibo::TNFeRecibo(TVektNFe &AOwner, TNotasFiscais &ANotasFiscais)
    : TNFeConsultaRecibo(AOwner, ANotasFiscais) {
  TNFeRecibo::Clear();
}

void TNFeRecibo::Clear() {
  TNFeConsultaRecibo::Clear();
  // The base Clear sets no status, so each derived class sets its own after calling it.
  status_ = TStatusNFe::stRecibo;
}
} // namespace vekt::fiscal::services
