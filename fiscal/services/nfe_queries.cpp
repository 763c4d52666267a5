/*
 * Three SOAP services share one shape here: invoice consultation, voiding of a number range and
 * taxpayer register lookup. Clear resets the results but leaves the caller's input, the Definir
 * methods settle address, service name and message, and TratarResposta turns the reply into
 * fields, Msg and a success flag. The first two compare the reply with the request before copying
 * any of it. The consultation also updates the loaded invoice with the same key and writes its
 * events to disk, while the voiding stores request and reply together as one document.
 */
#include "fiscal/services/nfe_queries.h"

#include "base/date_text.h"
#include "base/files.h"
#include "base/states.h"
#include "base/strings.h"
#include "base/xml_text.h"
#include "fiscal/messages/voiding.h"
#include "fiscal/model/dfe_util.h"
#include "fiscal/model/enum_rules.h"
#include "fiscal/model/nfe_writer.h"
#include "platform/runtime/format.h"
#include "platform/runtime/numbers.h"
#include "platform/runtime/text.h"


namespace vekt::fiscal::services {
using model::TLayoutNFe;
using model::TModeloDF;
using model::TVersaoDF;
using runtime::IntToStr;

namespace {
constexpr char Q = '"';

// The events of a consultation reply: its text from the first procEventoNFe
// up to the reply's end, and the version the first of them declares.
struct EventosDaResposta {
  std::string texto;
  std::string versao;
};

// Works on the raw text, so the events keep the form in which they were received. With no event
// both members stay empty, and callers test texto for that.
EventosDaResposta ExtrairEventosDaResposta(const std::string &resposta) {
  EventosDaResposta eventos;
  const auto inicio = resposta.find("<procEventoNFe");
  if (inicio == std::string::npos)
    return eventos;
  const auto fim = resposta.find("</retConsSitNFe", inicio);
  // Without the closing tag the length is npos, and substr then takes everything to the end.
  eventos.texto = resposta.substr(inicio, fim == std::string::npos ? fim : fim - inicio);
  const std::string marca = std::string("versao=") + Q;
  if (const auto versao = eventos.texto.find(marca); versao != std::string::npos) {
    const auto de = versao + marca.size();
    // The value runs from just after the opening quote to the next one: versao="1.00" gives 1.00.
    // If the closing quote is missing, the count is huge and substr stops at the end of the text.
    eventos.versao = eventos.texto.substr(de, eventos.texto.find(Q, de) - de);
  }
  return eventos;
}

// "YYYY-MM-DD" at the start of \p texto as a date; 0 when it is none.
runtime::TDateTime DataDoEvento(const std::string &texto) {
  try {
    // A full timestamp such as 2024-05-10T08:30:00-03:00 is cut to its first ten characters,
    // 2024-05-10, before it is parsed. A parse error becomes the zero date, so one bad event does
    // not stop the others from being saved.
    return base::TextoParaDataHora(texto.substr(0, 10), "yyyy-mm-dd");
  } catch (const std::exception &) {
    return {};
  }
}
} // namespace

// Consultation.

TNFeConsulta::TNFeConsulta(TVektNFe &AOwner, TNotasFiscais &ANotasFiscais)
    : TNFeWebService(AOwner), notasFiscais_(ANotasFiscais) {
  // Qualified because a virtual call in a constructor does not reach a derived class; this makes
  // plain which Clear runs.
  TNFeConsulta::Clear();
}

void TNFeConsulta::Clear() {
  // The base goes first, so that the status, layout and file names set below are the ones that
  // remain. nfeChave_ is not reset, which lets a key set beforehand survive until the request is
  // built.
  TNFeWebService::Clear();
  status_ = TStatusNFe::stConsulta;
  layout_ = TLayoutNFe::lsNfeConsultaProtocolo;
  ArqEnv = "ped-sit";
  ArqResp = "sit";
  Protocolo.clear();
  DhRecbto = {};
  xMotivo.clear();
  versao.clear();
  verAplic.clear();
  cStat = 0;
  XMLDFe.clear();
  ResumoEventos.clear();
  tpAmb = configuracoesNFe_.WebServices().Ambiente();
  cUF = configuracoesNFe_.WebServices().UFCodigo();
  // Fresh objects rather than null pointers: TratarResposta and GerarMsgLog dereference procNFe_
  // without a test, even when no reply has been read.
  procNFe_ = std::make_unique<model::TProcNFe>();
  retCancNFe_ = std::make_unique<messages::TRetCancNFe>();
  procEventoNFe_ = std::make_unique<messages::TRetEventoNFeCollection>();
}

void TNFeConsulta::SetNFeChave(const std::string &AValue) {
  if (AValue == nfeChave_)
    return;
  // The key is stored cleaned, and the later comparisons with reply keys rely on that. An invalid
  // key throws before the assignment, so the previous one stays in place.
  const std::string chave = model::LimparChave(AValue);
  if (!model::ChaveAcessoValida(chave))
    throw EVektNFeException("Chave " + std::string(1, Q) + AValue + Q + " inválida.");
  nfeChave_ = chave;
}

void TNFeConsulta::DefinirURL() {
  // The first two digits of an access key are the state code: a key starting with 35 is looked up
  // as SP, whatever state is configured. Text that is not a number gives 0.
  cUF = runtime::StrToIntDef(nfeChave_.substr(0, 2), 0);
  // With invoices loaded, the first one decides the environment for the query; the configuration
  // counts just when the list is empty.
  tpAmb = notasFiscais_.Count() == 0 ? configuracoesNFe_.WebServices().Ambiente()
                                     : notasFiscais_.Items(0).NFe.ide.tpAmb;
  LerEndereco(model::ModeloDFToPrefixo(ExtrairModeloChaveAcesso(nfeChave_)),
              vektNFe_.Autorizador(base::SiglaDaUF(cUF)), tpAmb);
}

void TNFeConsulta::DefinirServicoEAction() {
  // From 4.00 on, service and method have separate names. Before that the action equals the
  // service name, and Bahia's older service lacks the 2 at the end.
  if (configuracoesNFe_.Geral().VersaoDF() >= TVersaoDF::ve400) {
    DefinirServicoPadrao("NFeConsultaProtocolo4", "nfeConsultaNF");
    return;
  }
  if (ServicoAntigoDaBahia())
    Servico = GetUrlWsd() + "NfeConsulta";
  else
    Servico = GetUrlWsd() + "NfeConsulta2";
  SoapAction = Servico;
}

void TNFeConsulta::DefinirDadosIntegrador() {
  TNFeWebService::DefinirDadosIntegrador();
  DefinirVersaoEMetodoIntegrador("NfeConsulta2Soap12");
}

void TNFeConsulta::DefinirDadosMsg() {
  messages::TConsSitNFe consulta;
  consulta.tpAmb = tpAmb;
  consulta.chNFe = nfeChave_;
  consulta.versao = VersaoServico;
  DadosMsg = consulta.GerarXml();
}

std::string TNFeConsulta::GerarUFSoap() {
  return "<cUF>" + IntToStr(cUF) + "</cUF>";
}

bool TNFeConsulta::TratarResposta() {
  messages::TRetConsSitNFe retorno(VersaoServico);
  LerRetWS(retorno, {"NfeConsultaNF2Result", "NfeConsultaNFResult", "nfeResultMsg"});
  // Must come before the copying below: it throws when the reply is about another key, and the
  // result fields then keep their earlier values.
  ConferirResposta(retorno);
  versao = retorno.versao;
  tpAmb = retorno.tpAmb;
  verAplic = retorno.verAplic;
  cStat = retorno.cStat;
  xMotivo = retorno.xMotivo;
  cUF = retorno.cUF;
  Msg = xMotivo;

  // The cancellation is found in the older retCancNFe or among the events.
  bool cancelamento = LerCancelamento(retorno);
  // LerCancelamento, LerProtocolo and LerEventos run in this order on purpose. A cancellation
  // event overwrites the Protocolo, DhRecbto and Msg taken from retCancNFe, and the test after
  // them needs procNFe_ already filled.
  LerProtocolo(retorno);
  if (LerEventos(retorno))
    cancelamento = true;
  // The authorisation's number and date are used just when no cancellation was found; otherwise
  // they would replace those of the cancellation.
  if (!cancelamento && !procNFe_->nProt.empty()) {
    Protocolo = procNFe_->nProt;
    DhRecbto = procNFe_->dhRecbto;
    Msg = procNFe_->xMotivo;
  }

  if (!TVektNFe::CstatProcessado(cStat) && !TVektNFe::CstatCancelada(cStat))
    return false;
  // Taken from RetWS, not from the parsed collection, because the saved files and XMLDFe need the
  // XML itself.
  const EventosDaResposta eventos = ExtrairEventosDaResposta(RetWS);
  // With no invoice loaded there is nothing to update, so at most the events are saved. With
  // invoices loaded but none of this key, nothing is updated or saved and the result is still
  // true.
  if (notasFiscais_.Count() == 0) {
    if (ExtrairEventos && configuracoesNFe_.Arquivos().SalvarEvento() && !eventos.texto.empty())
      SalvarEventos(eventos.texto, eventos.versao);
  } else if (NotaFiscal *nota = notasFiscais_.NotaDaChave(nfeChave_)) {
    AtualizarNota(*nota, retorno.versao, eventos.texto, eventos.versao);
  }
  return true;
}

void TNFeConsulta::ConferirResposta(const messages::TRetConsSitNFe &retorno) const {
  // The key may appear in the reply itself and in its protocol. An empty one is accepted as
  // unstated; one that is present must equal the requested key once cleaned.
  for (const std::string &chave : {retorno.chNFe, retorno.protNFe.chDFe})
    if (!chave.empty() && model::LimparChave(chave) != nfeChave_)
      throw EVektNFeException("Resposta da consulta sobre outra chave: " + chave);
  ConferirProtocoloDaAutorizacao(retorno.cStat, retorno.protNFe.nProt);
  // This service compares the digests without case.
  const std::string &digVal = retorno.protNFe.digVal;
  // This may be null when the key is not among the loaded invoices, so the digest test starts with
  // the pointer. It also needs ValidarDigest and a digest on both sides.
  const NotaFiscal *nota = notasFiscais_.NotaDaChave(nfeChave_);
  if (nota && configuracoesNFe_.Geral().ValidarDigest() && !digVal.empty() &&
      !nota->NFe.Signature.DigestValue.empty() &&
      runtime::UpperCase(digVal) != runtime::UpperCase(nota->NFe.Signature.DigestValue))
    throw EVektNFeException("DigestValue do documento " + nota->NumID() + " não confere.");
}

bool TNFeConsulta::LerCancelamento(const messages::TRetConsSitNFe &retorno) {
  // A status of zero or less means that the reply carried no retCancNFe. The fields then stay as
  // they were, for the events or the protocol to fill.
  if (retorno.retCancNFe.cStat <= 0)
    return false;
  *retCancNFe_ = retorno.retCancNFe;
  Protocolo = retorno.retCancNFe.nProt;
  DhRecbto = retorno.retCancNFe.dhRecbto;
  Msg = retorno.xMotivo;
  return true;
}

// Copies the protocol even when the reply has none. Its number is then empty, which is what
// TratarResposta tests before using it.
void TNFeConsulta::LerProtocolo(const messages::TRetConsSitNFe &retorno) {
  const messages::TProcDFe &protocolo = retorno.protNFe;
  model::TProcNFe &proc = *procNFe_;
  proc.tpAmb = protocolo.tpAmb;
  proc.verAplic = protocolo.verAplic;
  proc.chNFe = protocolo.chDFe;
  proc.dhRecbto = protocolo.dhRecbto;
  proc.nProt = protocolo.nProt;
  proc.digVal = protocolo.digVal;
  proc.cStat = protocolo.cStat;
  proc.xMotivo = protocolo.xMotivo;
  proc.cMsg = protocolo.cMsg;
  proc.xMsg = protocolo.xMsg;
  // The version is that of the whole reply, not of the protocol inside it.
  proc.versao = retorno.versao;
}

bool TNFeConsulta::LerEventos(messages::TRetConsSitNFe &retorno) {
  if (!retorno.procEventoNFe || retorno.procEventoNFe->Count() == 0)
    return false;
  bool cancelamento = false;
  // Ownership moves to this object, which is why the parameter is not const; retorno holds no
  // events afterwards. When there are none, the early return leaves the empty collection made by
  // Clear.
  procEventoNFe_ = std::move(retorno.procEventoNFe);
  ResumoEventos = "=====================================================\r\n"
                  "================== Eventos da NF-e ==================\r\n"
                  "=====================================================\r\n\r\n"
                  "Quantidade total de eventos: " +
                  IntToStr(procEventoNFe_->Count());
  for (auto &item : *procEventoNFe_) {
    const messages::TInfEvento &evento = item.RetEventoNFe.InfEvento;
    // One event can have several registrations, and each adds a block to the summary. The total
    // above counts events, so the two numbers can differ.
    for (const auto &resposta : item.RetEventoNFe.retEvento) {
      const messages::TRetInfEvento &r = resposta.RetInfEvento;
      ResumoEventos +=
          "\r\n\r\n" + runtime::Format("Número de sequência: %s \r\nCódigo do evento: %s \r\n"
                                       "Descrição do evento: %s \r\nStatus do evento: %s \r\n"
                                       "Descrição do status: %s \r\nProtocolo: %s \r\n"
                                       "Data/Hora do registro: %s ",
                                       IntToStr(evento.nSeqEvento), evento.TipoEvento(),
                                       evento.DescEvento(), IntToStr(r.cStat), r.xMotivo, r.nProt,
                                       TextoDataHora(r.dhRegEvento));
      const std::string codigo = model::TpEventoToStr(r.tpEvento);
      // 110111 is the cancellation and 110112 the cancellation by substitution. If several are
      // present, the last one read supplies Protocolo, DhRecbto and Msg.
      if (codigo == "110111" || codigo == "110112") {
        cancelamento = true;
        Protocolo = r.nProt;
        DhRecbto = r.dhRegEvento;
        Msg = r.xMotivo;
      }
    }
  }
  return cancelamento;
}

void TNFeConsulta::AtualizarNota(NotaFiscal &nota, const std::string &versaoRetorno,
                                 const std::string &eventos, const std::string &versaoEventos) {
  const model::TProcNFe &proc = *procNFe_;
  const bool cancelada = TVektNFe::CstatCancelada(cStat);
  const std::string protNFe = base::ConteudoDaTag(RetWS, "protNFe", true, false, false);
  const bool atualizarCancelada = configuracoesNFe_.Geral().AtualizarXMLCancelado();
  // The decision takes three steps. A protocol in the reply asks for an update; a cancelled
  // invoice with AtualizarXMLCancelado off withdraws it; a processed protocol status then restores
  // it. So a cancelled invoice with that option off can still receive its authorisation protocol,
  // through AtualizarProtocolo rather than AnotarCancelamento.
  bool atualizar = !protNFe.empty();
  if (cancelada && !atualizarCancelada)
    atualizar = false;
  if (TVektNFe::CstatProcessado(proc.cStat))
    atualizar = true;

  if (atualizar) {
    if (cancelada && atualizarCancelada)
      AnotarCancelamento(nota);
    else
      AtualizarProtocolo(nota, protNFe, versaoRetorno);
  }
  // A cancelled invoice keeps the status of the consultation, whatever
  // status its authorisation protocol carried.
  nota.NFe.procNFe.cStat = cStat;

  // Built after the update above, so the invoice text placed inside already carries the new
  // protocol or cancellation. Without events XMLDFe stays empty, and SalvarNota writes no such
  // file.
  if (!eventos.empty())
    XMLDFe = std::string(base::DeclaracaoXmlUtf8) + "<NFeDFe><procNFe versao=" + Q + versaoRetorno +
             Q + ">" + base::ConteudoDaTag(nota.XMLOriginal(), "nfeProc", false, false, false) +
             "</procNFe><procEventoNFe versao=" + Q + versaoEventos + Q + ">" + eventos +
             "</procEventoNFe></NFeDFe>";

  if (atualizar && configuracoesNFe_.Arquivos().Salvar())
    SalvarNota(nota, eventos, versaoEventos);
}

// Puts the cancellation's number and date, left in Protocolo and DhRecbto by the reading methods,
// where the authorisation's were.
void TNFeConsulta::AnotarCancelamento(NotaFiscal &nota) {
  model::TProcNFe &registro = nota.NFe.procNFe;
  registro.tpAmb = tpAmb;
  registro.verAplic = verAplic;
  registro.chNFe = nfeChave_;
  registro.dhRecbto = DhRecbto;
  registro.nProt = Protocolo;
  registro.xMotivo = xMotivo;
  registro.cStat = cStat;
  // Last, because the XML is generated again from the fields set above.
  nota.GerarXML();
}

// Unlike AnotarCancelamento, this keeps the invoice's existing text and joins the protocol to it.
// The status is not copied here, since AtualizarNota sets it right afterwards in both cases.
void TNFeConsulta::AtualizarProtocolo(NotaFiscal &nota, const std::string &protNFe,
                                      const std::string &versaoRetorno) {
  const model::TProcNFe &proc = *procNFe_;
  model::TProcNFe &registro = nota.NFe.procNFe;
  registro.tpAmb = proc.tpAmb;
  registro.verAplic = proc.verAplic;
  registro.chNFe = proc.chNFe;
  registro.dhRecbto = proc.dhRecbto;
  registro.nProt = proc.nProt;
  registro.digVal = proc.digVal;
  registro.xMotivo = proc.xMotivo;
  registro.cMsg = proc.cMsg;
  registro.xMsg = proc.xMsg;
  model::TProcNFe documento;
  // The declaration has to go because the invoice becomes an inner element, and XML allows a
  // declaration just at the start of a document.
  documento.XmlNFe = base::RemoverDeclaracaoXML(nota.XMLOriginal(), false);
  documento.XmlProtNFe =
      runtime::StringReplace(protNFe, "'", std::string(1, Q), runtime::rfReplaceAll);
  // A reply without a version falls back to that of the service, so the joined document still
  // declares one.
  documento.versao = versaoRetorno.empty() ? VersaoServico : versaoRetorno;
  AjustarOpcoes(documento.Gerador.Opcoes);
  documento.GerarXml();
  nota.SetXMLOriginal(documento.Gerador.ArquivoFormatoXML);
}

void TNFeConsulta::SalvarNota(NotaFiscal &nota, const std::string &eventos,
                              const std::string &versaoEventos) {
  TArquivosConfNFe &arquivos = configuracoesNFe_.Arquivos();
  // The emission date or today's picks the folder, and the NFeDFe file goes there.
  const runtime::TDateTime data = arquivos.EmissaoPathNFe() ? nota.NFe.ide.dEmi : runtime::Now();
  const std::string pasta =
      arquivos.GetPathNFe(data, nota.NFe.emit.CNPJCPF, nota.NFe.emit.IE, nota.NFe.ide.mod);
  if (!XMLDFe.empty())
    dfeOwner_.Gravar(nfeChave_ + "-NFeDFe.xml", XMLDFe, true, pasta);
  notasFiscais_.RegravarNota(nota);
  // SalvarEvento is not tested here; SalvarEventos does that itself for each event.
  if (ExtrairEventos && !eventos.empty())
    SalvarEventos(eventos, versaoEventos);
}

void TNFeConsulta::SalvarEventos(const std::string &eventos, const std::string &versaoEventos) {
  TArquivosConfNFe &arquivos = configuracoesNFe_.Arquivos();
  const std::string abertura = "<procEventoNFe", fechamento = "</procEventoNFe>";
  for (std::size_t de = 0;;) {
    // Each search starts from the previous result and passes npos on, so a missing opening tag,
    // bracket or closing tag ends the loop without saving a partial event.
    const auto inicio = eventos.find(abertura, de);
    const auto fimAbertura = inicio == std::string::npos ? inicio : eventos.find('>', inicio);
    const auto fim =
        fimAbertura == std::string::npos ? fimAbertura : eventos.find(fechamento, fimAbertura);
    if (fim == std::string::npos)
      break;
    de = fim + fechamento.size();
    // The opening tag is rebuilt with version and namespace, since the original may have inherited
    // the namespace from an element around it. The inner content is copied unchanged. All events
    // receive versaoEventos, the version of the first.
    const std::string documento =
        abertura + " versao=" + Q + versaoEventos + Q + " xmlns=" + Q + model::NFeNamespace + Q +
        ">" + eventos.substr(fimAbertura + 1, fim - fimAbertura - 1) + fechamento;

    // The event Id without its "ID" names the file. The reply is not trusted
    // with a path: anything but its 52 letters and digits (a key's CNPJ may
    // hold letters) gives the time instead.
    std::string nome;
    if (const auto id = documento.find("Id="); id != std::string::npos) {
      // Six skips Id="ID and the 52 that follow are event type, key and sequence: 6 + 44 + 2. For
      // a first cancellation that is 110111, the key and 01.
      nome = documento.substr(id + 6, 52);
      if (nome.size() != 52 || !base::EhAlfanumerico(nome))
        nome.clear();
    }
    if (nome.empty())
      nome = runtime::FormatDateTime("yyyymmddhhnnss", runtime::Now());

    bool ok = false;
    const model::TtpEvento tipo = model::StrToTpEventoNFe(
        ok, base::ConteudoDaTag(documento, "tpEvento", false, false, false));
    // An event's author has a CNPJ or a CPF; the second is looked up when the first is empty.
    std::string cnpj = base::ConteudoDaTag(documento, "CNPJ", false, false, false);
    if (cnpj.empty())
      cnpj = base::ConteudoDaTag(documento, "CPF", false, false, false);
    const std::string pasta = arquivos.GetPathEvento(
        tipo, cnpj, "",
        DataDoEvento(base::ConteudoDaTag(documento, "dhEvento", false, false, false)));
    if (arquivos.SalvarEvento())
      dfeOwner_.Gravar(nome + "-procEventoNFe.xml", documento, true, pasta);
  }
}

std::string TNFeConsulta::GerarMsgLog() {
  return runtime::Format("Versão Layout: %s \r\nIdentificador: %s \r\nAmbiente: %s \r\n"
                         "Versão Aplicativo: %s \r\nStatus Código: %s \r\n"
                         "Status Descrição: %s \r\nUF: %s \r\nChave Acesso: %s \r\n"
                         "Recebimento: %s \r\nProtocolo: %s \r\nDigest Value: %s \r\n",
                         versao, nfeChave_, model::TpAmbToStr(tpAmb), verAplic, IntToStr(cStat),
                         xMotivo, base::SiglaDaUF(cUF), nfeChave_, TextoDataHora(DhRecbto),
                         Protocolo, procNFe_->digVal);
}

// Voiding of a number range.

TNFeInutilizacao::TNFeInutilizacao(TVektNFe &AOwner) : TNFeWebService(AOwner) {
  // As in the consultation, the call is qualified because it runs during construction.
  TNFeInutilizacao::Clear();
}

void TNFeInutilizacao::Clear() {
  TNFeWebService::Clear();
  status_ = TStatusNFe::stInutilizacao;
  layout_ = TLayoutNFe::lsNfeInutilizacao;
  ArqEnv = "ped-inu";
  ArqResp = "inu";
  // What the caller set (CNPJ, numbers, justification) stays for the call.
  ID.clear();
  Protocolo.clear();
  versao.clear();
  verAplic.clear();
  cStat = 0;
  xMotivo.clear();
  dhRecbto = {};
  NomeArquivo.clear();
  XML_ProcInutNFe.clear();
  tpAmb = configuracoesNFe_.WebServices().Ambiente();
  cUF = configuracoesNFe_.WebServices().UFCodigo();
}

void TNFeInutilizacao::SetJustificativa(const std::string &AValue) {
  // The length is measured after trimming, so padding does not help: four letters and eleven
  // spaces count as 4 and are refused, while exactly 15 pass.
  const std::string texto = runtime::Trim(AValue);
  if (texto.empty())
    GerarException("Informar uma Justificativa para Inutilização de numeração da Nota Fiscal "
                   "Eletronica");
  if (texto.size() < 15)
    GerarException("A Justificativa para Inutilização de numeração da Nota Fiscal Eletronica "
                   "deve ter no minimo 15 caracteres");
  justificativa_ = texto;
}

void TNFeInutilizacao::DefinirURL() {
  // The model is checked before the lookup, because the address is chosen by the prefix derived
  // from it.
  bool ok = false;
  const TModeloDF modelo = model::StrToModeloDF(ok, IntToStr(Modelo));
  if (!ok)
    throw EVektNFeException("Modelo Inválido: " + IntToStr(Modelo));
  // The configured state, even in a contingency.
  LerEndereco(model::ModeloDFToPrefixo(modelo), configuracoesNFe_.WebServices().UF(),
              configuracoesNFe_.WebServices().Ambiente());
}

void TNFeInutilizacao::DefinirServicoEAction() {
  if (configuracoesNFe_.Geral().VersaoDF() >= TVersaoDF::ve400) {
    DefinirServicoPadrao("NFeInutilizacao4", "nfeInutilizacaoNF");
    return;
  }
  if (ServicoAntigoDaBahia()) {
    // For Bahia's older service a name already present is kept and just the action is derived from
    // it; in the other branch both are assigned anew.
    if (Servico.empty())
      Servico = GetUrlWsd() + "NfeInutilizacao";
    SoapAction = Servico + "/NfeInutilizacao";
  } else {
    Servico = GetUrlWsd() + "NfeInutilizacao2";
    SoapAction = Servico;
  }
}

void TNFeInutilizacao::DefinirDadosIntegrador() {
  TNFeWebService::DefinirDadosIntegrador();
  DefinirVersaoEMetodoIntegrador("NfeInutilizacao2Soap12");
}

void TNFeInutilizacao::DefinirDadosMsg() {
  messages::TinutNFe pedido;
  // Environment and state come from the configuration, not from tpAmb and cUF, which
  // TratarResposta overwrites with the reply's values.
  pedido.tpAmb = configuracoesNFe_.WebServices().Ambiente();
  pedido.cUF = configuracoesNFe_.WebServices().UFCodigo();
  pedido.ano = Ano;
  pedido.CNPJ = CNPJ;
  pedido.mod = Modelo;
  pedido.serie = Serie;
  pedido.nNFIni = NumeroInicial;
  pedido.nNFFin = NumeroFinal;
  pedido.xJust = justificativa_;
  pedido.versao = VersaoServico;
  // The writer's text is Windows-1252; the signature is made over UTF-8.
  AssinarXML(base::ConverterAnsiParaUtf8(pedido.GerarXml()), "inutNFe", "", "", "",
             "Falha ao assinar Inutilização Nota Fiscal Eletrônica ", "infInut");
  // It goes inside the envelope, and later inside ProcInutNFe.
  DadosMsg = base::RemoverDeclaracaoXML(DadosMsg, true);
  // Read once GerarXml has run, as nothing here assigns it. GerarPrefixoArquivo builds the file
  // name from ID, so it must be set before the reply is handled.
  ID = pedido.Id;
}

bool TNFeInutilizacao::TratarResposta() {
  messages::TRetInutNFe retorno;
  LerRetWS(retorno, {"nfeInutilizacaoNF2Result", "nfeInutilizacaoNFResult", "nfeResultMsg"});
  // Throws on a mismatch, before any field changes and before a document is stored for the wrong
  // range.
  ConferirResposta(retorno);
  versao = retorno.versao;
  tpAmb = retorno.tpAmb;
  verAplic = retorno.verAplic;
  cStat = retorno.cStat;
  xMotivo = retorno.xMotivo;
  Msg = xMotivo;
  cUF = retorno.cUF;
  dhRecbto = retorno.dhRecbto;
  Protocolo = retorno.nProt;

  // 563: the range was voided before; its document is kept all the same,
  // when the reply says which range that is.
  if ((cStat == 102 || cStat == 563) && retorno.NomeiaFaixa()) {
    // Joins the signed request, already without its declaration, to the reply, so that one file
    // proves both what was asked and what was answered.
    XML_ProcInutNFe = std::string(base::DeclaracaoXmlUtf8) + "<ProcInutNFe versao=" + Q +
                      VersaoServico + Q + " xmlns=" + Q + model::NFeNamespace + Q + ">" + DadosMsg +
                      RetWS + "</ProcInutNFe>";
    TArquivosConfNFe &arquivos = configuracoesNFe_.Arquivos();
    bool ok = false;
    const TModeloDF modelo = model::StrToModeloDF(ok, IntToStr(Modelo));
    const std::string pasta = arquivos.GetPathInu(arquivos.SepararPorCNPJ() ? CNPJ : "", "",
                                                  ok ? model::ModeloDFToPrefixo(modelo) : "");
    const std::string nome = GerarPrefixoArquivo() + "-procInutNFe.xml";
    // Set even when Salvar is off, so it tells where the document belongs, not that it exists.
    NomeArquivo = base::IncluirBarraFinal(pasta) + nome;
    if (arquivos.Salvar())
      dfeOwner_.Gravar(nome, XML_ProcInutNFe, true, pasta);
  }
  // A 563 has its document kept above but still returns false; 102, the approved voiding, is the
  // one success.
  return cStat == 102;
}

void TNFeInutilizacao::ConferirResposta(const messages::TRetInutNFe &retorno) const {
  // The schema lets a reply leave out each field of the range: one it leaves
  // out says nothing of another voiding, one it names must be the request's
  // (a number that is none, or is past an int, is no request's). The year
  // goes as two digits.
  std::string nomeados; // what the reply names, for the message
  bool outra = false;
  // Matching fields are listed too, and one difference is enough to set outra for good. Asking for
  // year 24, series 1 and getting year 23, series 1 gives "ano 23, série 1" in the message.
  const auto nomear = [&](const std::string &campo, bool difere) {
    nomeados += (nomeados.empty() ? "" : ", ") + campo;
    outra = outra || difere;
  };
  // As the reply wrote it: an empty one shows.
  const auto texto = [](const messages::NumeroNomeado &numero) {
    return numero.Texto.empty() ? std::string("\"\"") : numero.Texto;
  };
  const auto conferir = [&](const char *nome, const std::optional<messages::NumeroNomeado> &numero,
                            int pedido) {
    if (numero)
      nomear(std::string(nome) + " " + texto(*numero), *numero != pedido);
  };
  if (!retorno.CNPJ.empty()) {
    // Both sides are cleaned before comparing, so punctuation makes no difference. Eleven
    // characters are labelled as a CPF in the message.
    const std::string documento = model::LimparCNPJCPF(retorno.CNPJ);
    nomear((documento.size() == 11 ? "CPF " : "CNPJ ") + retorno.CNPJ,
           documento != model::LimparCNPJCPF(CNPJ));
  }
  // Ano may be given in full or short: 2024 % 100 and 24 % 100 are both 24.
  conferir("ano", retorno.ano, Ano % 100);
  conferir("modelo", retorno.mod, Modelo);
  conferir("série", retorno.serie, Serie);
  // A complete range is shown as one item, and either end differing is a mismatch. Otherwise each
  // end is checked alone, if present.
  if (retorno.NomeiaFaixa()) {
    nomear("números " + texto(*retorno.nNFIni) + " a " + texto(*retorno.nNFFin),
           *retorno.nNFIni != NumeroInicial || *retorno.nNFFin != NumeroFinal);
  } else {
    conferir("número inicial", retorno.nNFIni, NumeroInicial);
    conferir("número final", retorno.nNFFin, NumeroFinal);
  }
  if (outra)
    throw EVektNFeException("Resposta sobre outra inutilização: " + nomeados + ".");
  // A range is voided only by a reply that says which.
  if (retorno.cStat == 102 && !retorno.NomeiaFaixa())
    throw EVektNFeException("Inutilização homologada sem a faixa de números inutilizada.");
}

std::string TNFeInutilizacao::GerarMsgLog() {
  return runtime::Format("Versão Layout: %s \r\nAmbiente: %s \r\nVersão Aplicativo: %s \r\n"
                         "Status Código: %s \r\nStatus Descrição: %s \r\nUF: %s \r\n"
                         "Recebimento: %s \r\n",
                         versao, model::TpAmbToStr(tpAmb), verAplic, IntToStr(cStat), xMotivo,
                         base::SiglaDaUF(cUF), TextoDataHora(dhRecbto));
}

std::string TNFeInutilizacao::GerarPrefixoArquivo() {
  // The Id without its "ID"; an alphanumeric CNPJ keeps its letters, or the
  // voidings of two such issuers of one range would share a file.
  return model::LimparChave(ID);
}

// Taxpayer register.

TNFeConsultaCadastro::TNFeConsultaCadastro(TVektNFe &AOwner) : TNFeWebService(AOwner) {
  TNFeConsultaCadastro::Clear();
}

void TNFeConsultaCadastro::Clear() {
  TNFeWebService::Clear();
  status_ = TStatusNFe::stCadastro;
  layout_ = TLayoutNFe::lsNfeConsultaCadastro;
  ArqEnv = "ped-cad";
  ArqResp = "cad";
  versao.clear();
  verAplic.clear();
  cStat = 0;
  xMotivo.clear();
  // Zero until a reply names a state; the one being asked about is UF, which is kept along with
  // IE, CNPJ and CPF.
  cUF = 0;
  dhCons = {};
  retConsCad_ = std::make_unique<messages::TRetConsCad>();
}

// Mato Grosso from 4.00 on takes its data inside a consultaCadastro element. InicializarServico
// and DefinirDadosMsg both ask here, so that element name and message body agree.
bool TNFeConsultaCadastro::ElementoMT() const {
  return configuracoesNFe_.Geral().VersaoDF() >= TVersaoDF::ve400 && runtime::UpperCase(UF) == "MT";
}

void TNFeConsultaCadastro::InicializarServico() {
  TNFeWebService::InicializarServico();
  // Saved before it may be changed, so that FinalizarServico can put it back and the special name
  // does not pass to the next call.
  elementoDados_ = ElementoDados;
  if (ElementoMT())
    ElementoDados = "consultaCadastro";
}

void TNFeConsultaCadastro::FinalizarServico() {
  TNFeWebService::FinalizarServico();
  ElementoDados = elementoDados_;
}

void TNFeConsultaCadastro::DefinirURL() {
  // The configured state is written into UF itself, so DefinirDadosMsg and GerarUFSoap see it too,
  // and it stays for later calls.
  if (UF.empty())
    UF = configuracoesNFe_.WebServices().UF();
  LerEndereco(vektNFe_.GetNomeModeloDFe(), UF, configuracoesNFe_.WebServices().Ambiente());
}

void TNFeConsultaCadastro::DefinirServicoEAction() {
  if (configuracoesNFe_.Geral().VersaoDF() >= TVersaoDF::ve400) {
    DefinirServicoPadrao("CadConsultaCadastro4", "consultaCadastro");
    return;
  }
  Servico = GetUrlWsd() + "CadConsultaCadastro2";
  SoapAction = Servico;
}

void TNFeConsultaCadastro::DefinirDadosIntegrador() {
  TNFeWebService::DefinirDadosIntegrador();
  DefinirMetodoIntegrador("CadConsultaCadastro2Soap12");
}

void TNFeConsultaCadastro::DefinirDadosMsg() {
  messages::TConsCad consulta;
  consulta.UF = UF;
  consulta.IE = IE;
  consulta.CNPJ = CNPJ;
  consulta.CPF = CPF;
  consulta.versao = VersaoServico;
  DadosMsg = consulta.GerarXml();
  // ElementoDados has taken the name consultaCadastro for this state, so the usual nfeDadosMsg
  // wrapper is added by hand inside it.
  if (ElementoMT())
    DadosMsg = "<nfeDadosMsg>" + DadosMsg + "</nfeDadosMsg>";
}

std::string TNFeConsultaCadastro::GerarUFSoap() {
  // Derived from UF because cUF is a result, zero before the reply: SP gives 35.
  return "<cUF>" + IntToStr(base::CodigoDaUF(UF)) + "</cUF>";
}

bool TNFeConsultaCadastro::TratarResposta() {
  // The reply is read into retConsCad_ and therefore outlives this method, with the records it
  // found; the fields below are copies of its header.
  const messages::TRetConsCad &retorno =
      LerRetWS(retConsCad_, {"consultaCadastroResult", "consultaCadastro2Result", "nfeResultMsg",
                             "consultaCadastro4Result"});
  versao = retorno.versao;
  verAplic = retorno.verAplic;
  cStat = retorno.cStat;
  xMotivo = retorno.xMotivo;
  Msg = xMotivo;
  dhCons = retorno.dhCons;
  cUF = retorno.cUF;
  // 111 means one record found and 112 more than one; other statuses count as failure, though
  // their text is already in Msg.
  return cStat == 111 || cStat == 112;
}

std::string TNFeConsultaCadastro::GerarMsgLog() {
  return runtime::Format("Versão Layout: %s \r\nVersão Aplicativo: %s \r\nStatus Código: %s \r\n"
                         "Status Descrição: %s \r\nUF: %s \r\nConsulta: %s \r\n",
                         versao, verAplic, IntToStr(cStat), xMotivo, base::SiglaDaUF(cUF),
                         TextoDataHora(dhCons));
}
} // namespace vekt::fiscal::services
