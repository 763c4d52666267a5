/*
 * Routes a batch of events to an authority, builds and signs its message and carries the reply
 * back into the caller's batch. DefinirURL takes the address, layout, version and environment from
 * the first event. DefinirDadosMsg relies on those values, so it must run after it. The signed
 * text of each event is kept in eventosAssinados_ by its place in the batch, and TratarResposta
 * joins it with the answer to form the processed document. The events must therefore keep their
 * order and number between sending and reading the reply.
 */
#include "fiscal/services/event_service.h"

#include "base/files.h"
#include "base/numbers.h"
#include "base/states.h"
#include "base/strings.h"
#include "base/xml_text.h"
#include "fiscal/model/dfe_util.h"
#include "fiscal/model/nfe_writer.h"
#include "fiscal/services/nfe_exception.h"
#include "platform/runtime/format.h"
#include "platform/runtime/text.h"

#include <algorithm>
#include <array>
#include <vector>

namespace vekt::fiscal::services {
using model::TLayoutNFe;
using model::TModeloDF;

namespace {
constexpr const char *kDSigNamespace = "http://www.w3.org/2000/09/xmldsig#";

bool EntreOsCodigos(const std::string &codigo, std::initializer_list<const char *> codigos) {
  return std::any_of(codigos.begin(), codigos.end(),
                     [&](const char *c) { return codigo == c; });
}

/// The state letters of the key's first two digits.
std::string UFDaChave(const std::string &chNFe) {
  // A key that begins with 35 looks up state code 35. With fewer than two digits the result is
  // empty, and std::stoi is never given an empty text.
  const std::string digitos = base::ExtrairDigitos(chNFe);
  return digitos.size() >= 2 ? base::SiglaDaUF(std::stoi(digitos.substr(0, 2))) : "";
}

TModeloDF ModeloDaChave(const std::string &chNFe, TModeloDF padrao) {
  const std::string chave = runtime::Trim(chNFe);
  bool ok = false;
  // The model follows the state (2), year and month (4) and CNPJ (14), so it starts at offset 20
  // and needs at least 22 characters. The key is trimmed but not reduced to digits, because
  // dropping letters would shift that offset.
  if (chave.size() >= 22) {
    const TModeloDF modelo = model::StrToModeloDF(ok, chave.substr(20, 2));
    if (ok)
      return modelo;
  }
  // Reached when the key is too short or its two characters name no known model.
  return padrao;
}

/// Restores what writing the caller's batch as the working one changed.
class LoteDeTrabalho {
public:
  // Must be constructed before the first write to the batch, as it records the values found at
  // that moment.
  explicit LoteDeTrabalho(messages::TEventoNFe &lote)
      : lote_(lote), idLote_(lote.idLote), versao_(lote.versao), opcoes_(lote.GetOpcoes()) {
    for (const auto &item : lote.Evento)
      ambientes_.push_back(item.InfEvento.tpAmb);
  }
  // Runs also when writing the XML throws, so the caller gets the batch's own values back on
  // failure too.
  ~LoteDeTrabalho() {
    lote_.idLote = idLote_;
    lote_.versao = versao_;
    lote_.GetOpcoes() = opcoes_;
    // Environments are matched to events by position, and both counts bound the loop in case the
    // batch changed size meanwhile.
    for (int i = 0; i < lote_.Evento.Count() && i < static_cast<int>(ambientes_.size()); ++i)
      lote_.Evento[i].InfEvento.tpAmb = ambientes_[i];
  }
  // A copy would restore the batch a second time, possibly over later changes.
  LoteDeTrabalho(const LoteDeTrabalho &) = delete;
  LoteDeTrabalho &operator=(const LoteDeTrabalho &) = delete;

private:
  messages::TEventoNFe &lote_;
  int64_t idLote_;
  std::string versao_;
  model::TVektXmlWriterOptions opcoes_;
  std::vector<model::TVektTipoAmbiente> ambientes_;
};
} // namespace

// The rules run in order and a later one overrides an earlier one. Type 110111 on a key of state
// 35 in normal emission keeps the key's state. Type 211110 is first moved to "AN", since it is not
// in the list of types that stay, and then to "SVRS" by the last list. A type found in no list
// stays at "AN".
TEnderecoEvento EnderecoDoEvento(const std::string &tpEvento, const std::string &chNFe,
                                 model::TVektTipoEmissao FormaEmissao, int UFCodigo,
                                 TModeloDF ModeloConfigurado) {
  TEnderecoEvento endereco;
  endereco.Layout = TLayoutNFe::lsRecepcaoEvento;
  if (FormaEmissao == model::TVektTipoEmissao::teSVCAN)
    endereco.UF = "SVC-AN";
  else if (FormaEmissao == model::TVektTipoEmissao::teSVCRS)
    endereco.UF = "SVC-RS";
  else
    endereco.UF = UFDaChave(chNFe);

  // Returns early because 110140 is missing from the next list and would otherwise go to "AN". The
  // authority chosen above from the emission type or the key is kept.
  if (tpEvento == "110140" && UFCodigo == 35 && ModeloConfigurado == TModeloDF::moNFCe) {
    endereco.Layout = TLayoutNFe::lsEventoEPEC;
    return endereco;
  }
  if (!EntreOsCodigos(tpEvento,
                      {"110110", "110111", "111500", "111501", "111502", "111503", "110112"})) {
    endereco.Layout = TLayoutNFe::lsRecepcaoEventoAN;
    endereco.UF = "AN";
  }
  if (EntreOsCodigos(tpEvento, {"110192", "110193"})) {
    // The layout is set again here and in the branches below because the previous step has already
    // changed it to the one for "AN".
    endereco.Layout = TLayoutNFe::lsRecepcaoEvento;
    endereco.UF = "SVRS";
  } else if (EntreOsCodigos(tpEvento, {"110750", "110751"})) {
    endereco.Layout = TLayoutNFe::lsRecepcaoEvento;
    // The key's own model decides, and the configured one serves only when the key does not tell.
    // The consumer invoice goes to the state of its key, even if the emission type had selected a
    // contingency authority above.
    endereco.UF = ModeloDaChave(chNFe, ModeloConfigurado) == TModeloDF::moNFCe ? UFDaChave(chNFe)
                                                                              : "SVRS";
  } else if (EntreOsCodigos(tpEvento, {"110001", "112110", "112120", "112130", "112140", "211110",
                                       "211120", "211124", "211128", "211130", "211140", "211150",
                                       "212110", "212120", "112150"})) {
    endereco.Layout = TLayoutNFe::lsRecepcaoEvento;
    endereco.UF = "SVRS";
  }
  return endereco;
}

// Keeps a reference to the caller's batch, which must outlive this object. Clear also creates the
// reply object, which the other methods dereference without a null check.
TNFeEnvEvento::TNFeEnvEvento(TVektNFe &AOwner, messages::TEventoNFe &AEvento)
    : TNFeWebService(AOwner), evento_(AEvento) {
  TNFeEnvEvento::Clear();
}

// Leaves idLote, tpAmb and versao_ as they are; the last two are assigned by DefinirURL.
void TNFeEnvEvento::Clear() {
  TNFeWebService::Clear();
  status_ = TStatusNFe::stEvento;
  layout_ = TLayoutNFe::lsRecepcaoEvento;
  ArqEnv = "ped-eve";
  ArqResp = "eve";
  cStat = 0;
  xMotivo.clear();
  CNPJ.clear();
  IE.clear();
  eventosAssinados_.clear();
  // The former reply is destroyed, so pointers obtained from RespostaDoEvento or references from
  // EventoRetorno must not be used after this.
  eventoRetorno_ = std::make_unique<messages::TRetEventoNFe>();
}

void TNFeEnvEvento::DefinirURL() {
  layout_ = TLayoutNFe::lsRecepcaoEvento;
  const TGeralConfNFe &geral = configuracoesNFe_.Geral();
  double versao = model::VersaoDFToDbl(geral.VersaoDF());
  std::string tpEvento, chNFe;
  TModeloDF modelo = geral.ModeloDF();
  // With an empty batch the type and key stay empty, tpAmb keeps its earlier value and the address
  // falls to "AN".
  if (evento_.Evento.Count() > 0) {
    const messages::TInfEvento &primeiro = evento_.Evento[0].InfEvento;
    CNPJ = primeiro.CNPJ;
    tpAmb = primeiro.tpAmb;
    IE = primeiro.detEvento.IE;
    tpEvento = primeiro.TipoEvento();
    chNFe = primeiro.chNFe;
    // This model, read from the key, only picks the "NFCe" or "NFe" section of the address lookup.
    // EnderecoDoEvento receives the configured model instead.
    modelo = ExtrairModeloChaveAcesso(chNFe);
  }
  const TEnderecoEvento endereco =
      EnderecoDoEvento(tpEvento, chNFe, geral.FormaEmissao(),
                       configuracoesNFe_.WebServices().UFCodigo(), geral.ModeloDF());
  layout_ = endereco.Layout;
  URL.clear();
  dfeOwner_.LerServicoDeParams(modelo == TModeloDF::moNFCe ? "NFCe" : "NFe", endereco.UF, tpAmb,
                               model::LayoutNFeToStr(layout_), versao, URL, Servico, SoapAction);
  // The text and the number come from the same variable after the lookup, so the version written
  // in the XML and the one used to find the schemas agree.
  VersaoServico = model::VersaoComoTexto(versao);
  versao_ = versao;
}

void TNFeEnvEvento::DefinirServicoEAction() {
  // Below 4.00 both values are replaced, whatever the lookup found. From 4.00 on only the empty
  // ones are filled, so an address from the parameters wins.
  if (configuracoesNFe_.Geral().VersaoDF() < model::TVersaoDF::ve400) {
    Servico = GetUrlWsd() + "RecepcaoEvento";
    SoapAction = Servico;
    return;
  }
  // Servico has to be settled first, since the default action is built by adding
  // "/nfeRecepcaoEvento" to it.
  if (Servico.empty())
    Servico = GetUrlWsd() + "NFeRecepcaoEvento4";
  if (SoapAction.empty())
    SoapAction = Servico + "/nfeRecepcaoEvento";
}

void TNFeEnvEvento::DefinirDadosIntegrador() {
  TNFeWebService::DefinirDadosIntegrador();
  TVektIntegrador *integrador = dfeOwner_.Integrador();
  if (!integrador)
    return;
  // Only the first event is examined, and the invoice parameters come from the first loaded
  // invoice. Without a loaded invoice just the method name is set.
  if (evento_.Evento.Count() > 0 && evento_.Evento[0].InfEvento.TipoEvento() == "110111" &&
      vektNFe_.NotasFiscais().Count() > 0)
    DefinirParametrosNFCeIntegrador(*integrador, vektNFe_.NotasFiscais().Items(0).NFe);
  DefinirMetodoIntegrador("RecepcaoEvento");
}

void TNFeEnvEvento::DefinirDadosMsg() {
  std::string lote;
  model::TSchemaNFe schema = model::TSchemaNFe::schErro;
  {
    // The inner block ends as soon as the XML text is copied to lote, which restores the caller's
    // batch. A later failure in signing or validation then finds it already restored.
    LoteDeTrabalho trabalho(evento_);
    evento_.idLote = idLote;
    evento_.versao = VersaoServico;
    for (auto &item : evento_.Evento) {
      // Every event is written with the environment of the first one, because the whole batch goes
      // to a single address.
      item.InfEvento.tpAmb = tpAmb;
      bool ok = false;
      // Type 110111 is looked up as "e110111". An empty batch never gets here and leaves schErro,
      // which makes ValidarLote throw.
      const model::TSchemaNFe doTipo =
          model::StrEventoToSchemaNFe(ok, "e" + item.InfEvento.TipoEvento());
      // The last event decides the detail schema.
      schema = ok ? doTipo : model::TSchemaNFe::schErro;
    }
    AjustarOpcoesWriter(evento_.GetOpcoes());
    evento_.GerarXml();
    lote = evento_.Xml();
  }

  // The writer's text is Windows-1252: the events go to the signer in UTF-8.
  const auto inicio = lote.find("<evento ");
  // Everything before the first event is the batch's opening, with its idLote. If there is no
  // event, the whole text lands here.
  const std::string cabecalho = lote.substr(0, inicio);
  std::string eventos;
  if (inicio != std::string::npos) {
    const auto fim = lote.rfind("</envEvento>");
    // The batch's closing tag is cut off because it is added again after the signed events.
    eventos = base::ConverterAnsiParaUtf8(
        lote.substr(inicio, fim == std::string::npos || fim < inicio ? std::string::npos
                                                                     : fim - inicio));
  }
  std::string assinados;
  eventosAssinados_.clear();
  for (auto fim = eventos.find("</evento>"); fim != std::string::npos;
       fim = eventos.find("</evento>")) {
    // 9 is the length of the closing evento tag. Each pass takes one whole event off the front, so
    // the next search finds the following one and the loop ends when none remains.
    const std::string um = eventos.substr(0, fim + 9);
    eventos.erase(0, fim + 9);
    AssinarXML(um, "evento", "", "", "", "Falha ao assinar o Envio de Evento ", "infEvento");
    // AssinarXML leaves its result in DadosMsg, which the next pass overwrites, so it is copied
    // out at once. The kept copy loses its declaration because it is later placed inside another
    // document.
    eventosAssinados_.push_back(base::RemoverDeclaracaoXML(DadosMsg, true));
    assinados += DadosMsg;
  }
  // An XML declaration may stand only at the very start, so the batch's opening goes in just after
  // it, giving declaration, opening, events and closing tag.
  const auto declaracao = assinados.find("?>");
  if (declaracao != std::string::npos)
    DadosMsg = assinados.substr(0, declaracao + 2) + cabecalho + assinados.substr(declaracao + 2) +
               "</envEvento>";
  else
    DadosMsg = cabecalho + assinados + "</envEvento>";
  ValidarLote(lote, schema);
}

void TNFeEnvEvento::ValidarLote(const std::string &lote, model::TSchemaNFe schema) {
  std::string erro;
  const std::string arquivoLote = vektNFe_.GetArquivoSchemaServico(layout_, versao_);
  // The complete signed message is checked first, and the details are looked at only if it passes
  // and the event type has a schema.
  if (dfeOwner_.SSL().Validar(DadosMsg, arquivoLote, erro) &&
      schema != model::TSchemaNFe::schErro) {
    const std::string arquivoDetalhe = vektNFe_.GerarNomeArqSchema(schema, versao_);
    const std::string eventos = base::ConverterAnsiParaUtf8(lote);
    // Searching from inicio + 1 steps past the event just checked; from inicio it would find the
    // same one forever.
    for (auto inicio = eventos.find("<evento "); inicio != std::string::npos;
         inicio = eventos.find("<evento ", inicio + 1)) {
      const auto fim = eventos.find("</evento>", inicio);
      const std::string um = eventos.substr(inicio, fim == std::string::npos ? fim : fim - inicio);
      // The detail has its own schema, so its content is wrapped again as a separate root element
      // with the version and namespace.
      const std::string detalhe =
          "<detEvento versao=\"" + VersaoServico + "\" xmlns=\"" + model::NFeNamespace + "\">" +
          base::ConteudoDaTag(um, "detEvento", false, false, false) +
          "</detEvento>";
      if (!dfeOwner_.SSL().Validar(detalhe, arquivoDetalhe, erro))
        throw EVektNFeException("Falha na validação dos dados do Evento: " + erro);
    }
    return;
  }
  // A failed batch validation keeps its own message. This text covers a batch that passed but
  // whose event type has no schema.
  if (schema == model::TSchemaNFe::schErro && erro.empty())
    erro = "Schema do Evento não foi definido";
  throw EVektNFeException("Falha na validação da Mensagem do Evento: " + erro);
}

messages::TRetInfEvento *TNFeEnvEvento::RespostaDoEvento(messages::TRetEventoNFe &retorno,
                                                         const messages::TInfEvento &evento,
                                                         int posicao) {
  // An exact match returns at once, even after a weaker one was noted. For sequence 2, answers
  // with sequences 1, 0 and 2 on the same key and type yield the third; without it, the one with
  // 0, and the one with 1 is never taken.
  messages::TRetInfEvento *daChave = nullptr;
  for (auto &item : retorno.retEvento) {
    messages::TRetInfEvento &resposta = item.RetInfEvento;
    if (resposta.chNFe != evento.chNFe)
      continue;
    const bool semTipoOuSequencia =
        resposta.tpEvento == model::TtpEvento::NaoMapeado || resposta.nSeqEvento == 0;
    if (!semTipoOuSequencia && resposta.tpEvento == evento.tpEvento &&
        resposta.nSeqEvento == evento.nSeqEvento)
      return &resposta;
    if (semTipoOuSequencia && !daChave)
      daChave = &resposta;
  }
  // The authority may leave the key out of a rejection: such an answer in
  // the event's place is its answer.
  if (!daChave && posicao < retorno.retEvento.Count() &&
      retorno.retEvento[posicao].RetInfEvento.chNFe.empty())
    daChave = &retorno.retEvento[posicao].RetInfEvento;
  return daChave;
}

const messages::TRetInfEvento *TNFeEnvEvento::RespostaDoEvento(int posicao) const {
  if (posicao < 0 || posicao >= evento_.Evento.Count())
    return nullptr;
  // Repeats the matching of TratarResposta on the stored reply, so it finds the same element whose
  // XML and file name were filled there.
  return RespostaDoEvento(*eventoRetorno_, evento_.Evento[posicao].InfEvento, posicao);
}

bool TNFeEnvEvento::TratarResposta() {
  evento_.idLote = idLote;
  // Read into a separate object, so an exception below leaves the previous reply, status and batch
  // results untouched.
  auto lido = std::make_unique<messages::TRetEventoNFe>();
  LerRetWS(*lido, {"nfeRecepcaoEventoResult", "nfeRecepcaoEventoNFResult", "nfeResultMsg"});
  // A processed batch answers each of its events: a reply without the
  // answer to one is about other events, and nothing of it is taken.
  std::vector<messages::TRetInfEvento *> respostas;
  // For a status other than 128 the loop does not run and respostas stays empty, which is fine
  // because the method returns before using it.
  for (int i = 0; lido->cStat == 128 && i < evento_.Evento.Count(); ++i) {
    const messages::TInfEvento &evento = evento_.Evento[i].InfEvento;
    respostas.push_back(RespostaDoEvento(*lido, evento, i));
    if (!respostas.back())
      throw EVektNFeException("Resposta sem o evento " + evento.TipoEvento() + ", sequência " +
                              runtime::IntToStr(evento.nSeqEvento) + ", da chave " + evento.chNFe +
                              ".");
  }
  // Only ownership moves, not the object itself, so the pointers in respostas remain valid.
  eventoRetorno_ = std::move(lido);
  cStat = eventoRetorno_->cStat;
  xMotivo = eventoRetorno_->xMotivo;
  Msg = xMotivo;
  tpAmb = eventoRetorno_->tpAmb;
  if (cStat != 128)
    return false;

  const std::string versao = vektNFe_.LerVersaoServico(TLayoutNFe::lsRecepcaoEvento);
  TArquivosConfNFe &arquivos = configuracoesNFe_.Arquivos();
  for (int i = 0; i < evento_.Evento.Count(); ++i) {
    messages::TInfEventoCollectionItem &item = evento_.Evento[i];
    messages::TRetInfEvento *resposta = respostas[i];
    messages::TRetInfEvento &registro = item.RetInfEvento;
    // Copied for rejected events too, so the caller sees the status and reason of each one.
    registro.tpAmb = resposta->tpAmb;
    registro.nProt = resposta->nProt;
    registro.dhRegEvento = resposta->dhRegEvento;
    registro.cStat = resposta->cStat;
    registro.xMotivo = resposta->xMotivo;
    if (resposta->cStat != 135 && resposta->cStat != 136 && resposta->cStat != 155)
      continue;
    const std::string assinado =
        i < static_cast<int>(eventosAssinados_.size()) ? eventosAssinados_[i] : "";
    // Built from the signed text rather than written anew, because a changed infEvento would no
    // longer match its signature. The answer's XML must be read here, before it is replaced below.
    std::string documento =
        "<procEventoNFe versao=\"" + versao + "\" xmlns=\"" + model::NFeNamespace +
        "\"><evento versao=\"" + versao + "\">" +
        base::ConteudoDaTag(assinado, "infEvento", true, false, false) + "<Signature xmlns=\"" +
        kDSigNamespace + "\">" + base::ConteudoDaTag(assinado, "Signature", false, false, false) +
        "</Signature></evento><retEvento versao=\"" + versao + "\">" + resposta->XML +
        "</retEvento></procEventoNFe>";
    if (arquivos.SalvarEvento()) {
      // The Id without its "ID"; an alphanumeric key keeps its letters.
      const std::string nome = model::LimparChave(item.InfEvento.Id) + "-procEventoNFe.xml";
      const std::string pasta =
          arquivos.GetPathEvento(evento_.Evento[0].InfEvento.tpEvento, item.InfEvento.CNPJ, IE);
      // If saving fails, the file names are left alone and the document is still kept in memory.
      if (dfeOwner_.Gravar(nome, documento, true, pasta)) {
        resposta->NomeArquivo = base::IncluirBarraFinal(pasta) + nome;
        registro.NomeArquivo = resposta->NomeArquivo;
      }
    }
    // Kept as saved: UTF-8 under its declaration.
    documento = std::string(base::DeclaracaoXmlUtf8) + documento;
    resposta->XML = documento;
    registro.XML = documento;
  }
  return true;
}

std::string TNFeEnvEvento::GerarMsgLog() {
  std::string log = runtime::Format(
      "Versão Layout: %s \r\nAmbiente: %s \r\nVersão Aplicativo: %s \r\nStatus Código: %s "
      "\r\nStatus Descrição: %s \r\n",
      eventoRetorno_->versao, model::TpAmbToStr(eventoRetorno_->tpAmb), eventoRetorno_->verAplic,
      runtime::IntToStr(eventoRetorno_->cStat), eventoRetorno_->xMotivo);
  // Only the first answer's time is logged, even for a batch of several events.
  if (eventoRetorno_->retEvento.Count() > 0)
    log += runtime::Format("Recebimento: %s \r\n",
                           TextoDataHora(eventoRetorno_->retEvento[0].RetInfEvento.dhRegEvento));
  return log;
}

std::string TNFeEnvEvento::GerarPrefixoArquivo() { return runtime::IntToStr(idLote); }
} // namespace vekt::fiscal::services
