/*
 * Wraps the base web-service call with what an NF-e service needs: saved and restored connection
 * options, an address looked up by model, authority, environment and layout version, and default
 * names for whatever that lookup leaves empty. A subclass's Clear sets layout_ and status_, which
 * steer the lookup and the status the component shows while the call runs. InicializarServico has
 * to come before FinalizarServico, since the latter writes back what the former saved. The
 * service-status query follows the same path, from its request to the reading of its reply.
 */
#include "fiscal/services/nfe_web_service.h"

#include "base/date_text.h"
#include "base/numbers.h"
#include "base/states.h"
#include "base/strings.h"
#include "base/summer_time.h"
#include "base/xml_text.h"
#include "fiscal/messages/protocol.h"
#include "fiscal/messages/status_register.h"
#include "fiscal/model/dfe_util.h"
#include "fiscal/model/nfe_writer.h"
#include "platform/runtime/format.h"
#include "platform/runtime/text.h"

#include <cmath>

namespace vekt::fiscal::services {
using model::TLayoutNFe;
using model::TVersaoDF;
using runtime::IntToStr;

TNFeWebService::TNFeWebService(TVektNFe &AOwner)
    : TDFeWebService(AOwner), vektNFe_(AOwner), configuracoesNFe_(AOwner.Configuracoes()) {}

// A subclass calls this first and sets its own status_ and layout_ afterwards; in the other order
// its status would be lost to stIdle.
void TNFeWebService::Clear() {
  TDFeWebService::Clear();
  status_ = TStatusNFe::stIdle;
  dfeOwner_.SSL().SetUseCertificateHTTP(true);
}

void TNFeWebService::InicializarServico() {
  TDFeWebService::InicializarServico();
  oldUseCert_ = dfeOwner_.SSL().UseCertificateHTTP();
  // Saved before the element may be cleared; saved later, RestaurarOpcoes would put back an empty
  // header at layout 4.00.
  headerElement_ = ElementoCabecalho;
  if (configuracoesNFe_.Geral().VersaoDF() >= TVersaoDF::ve400)
    ElementoCabecalho.clear();
  vektNFe_.SetStatus(status_);
}

// Relies on a preceding InicializarServico: without one it writes the members' initial values, a
// true flag and an empty element.
void TNFeWebService::RestaurarOpcoes() {
  dfeOwner_.SSL().SetUseCertificateHTTP(oldUseCert_);
  ElementoCabecalho = headerElement_;
}

void TNFeWebService::FinalizarServico() {
  RestaurarOpcoes();
  vektNFe_.SetStatus(TStatusNFe::stIdle);
}

void TNFeWebService::DefinirURL() {
  LerEndereco(vektNFe_.GetNomeModeloDFe(),
              vektNFe_.Autorizador(configuracoesNFe_.WebServices().UF()),
              configuracoesNFe_.WebServices().Ambiente());
}

void TNFeWebService::LerEndereco(const std::string &AModelo, const std::string &AUF,
                                 model::TVektTipoAmbiente AAmbiente) {
  // Emptied first because DefinirServicoPadrao fills only empty fields: a name left from an
  // earlier call would otherwise pass for a configured one.
  VersaoServico.clear();
  URL.clear();
  Servico.clear();
  SoapAction.clear();
  double versao = model::VersaoDFToDbl(configuracoesNFe_.Geral().VersaoDF());
  // The qualified name calls the base component's member, not one of the same name in TVektNFe.
  // The version text is taken from versao only after the call.
  vektNFe_.TVektDFe::LerServicoDeParams(AModelo, AUF, AAmbiente, model::LayoutNFeToStr(layout_),
                                        versao, URL, Servico, SoapAction);
  VersaoServico = model::VersaoComoTexto(versao);
}

// All four conditions must hold; 29 is the state code of Bahia, so a contingency issue or an NFC-e
// there gets the usual names.
bool TNFeWebService::ServicoAntigoDaBahia() const {
  const TGeralConfNFe &geral = configuracoesNFe_.Geral();
  return configuracoesNFe_.WebServices().UFCodigo() == 29 &&
         geral.ModeloDF() == model::TModeloDF::moNFe && geral.VersaoDF() == TVersaoDF::ve310 &&
         geral.FormaEmissao() == model::TVektTipoEmissao::teNormal;
}

std::string TNFeWebService::GerarVersaoDadosSoap() {
  // Covers a header asked for before LerEndereco has run, or one whose version was cleared since.
  if (VersaoServico.empty())
    VersaoServico = vektNFe_.LerVersaoServico(layout_);
  return "<versaoDados>" + VersaoServico + "</versaoDados>";
}

void TNFeWebService::DefinirDadosIntegrador() {
  TDFeWebService::DefinirDadosIntegrador();
  if (TVektIntegrador *integrador = dfeOwner_.Integrador())
    integrador->SetNomeComponente(runtime::UpperCase(vektNFe_.GetNomeModeloDFe()));
}

void TNFeWebService::DefinirMetodoIntegrador(const std::string &AMetodo) {
  if (TVektIntegrador *integrador = dfeOwner_.Integrador())
    integrador->SetNomeMetodo(AMetodo, configuracoesNFe_.WebServices().Ambiente() ==
                                           model::TVektTipoAmbiente::taHomologacao);
}

void TNFeWebService::DefinirVersaoEMetodoIntegrador(const std::string &AMetodo) {
  if (TVektIntegrador *integrador = dfeOwner_.Integrador()) {
    integrador->Parametros().SetValues("versaoDados",
                                       model::VersaoDFToStr(configuracoesNFe_.Geral().VersaoDF()));
    DefinirMetodoIntegrador(AMetodo);
  }
}

// An invoice issued on 5 March 2024 at 14:07:09 and worth 1234.5 gives "20240305140709" and
// "1234.50", with a point whatever the system's decimal separator is.
void TNFeWebService::DefinirParametrosNFCeIntegrador(TVektIntegrador &integrador,
                                                     const model::TNFe &nfe) {
  runtime::TStringList &parametros = integrador.Parametros();
  parametros.SetValues("versaoDados", model::VersaoComoTexto(nfe.infNFe.versao));
  parametros.SetValues("NumeroNFCe", model::LimparChave(nfe.infNFe.Id));
  parametros.SetValues("DataHoraNFCeGerado", runtime::FormatDateTime("yyyymmddhhnnss", nfe.ide.dEmi));
  parametros.SetValues("ValorNFCe", base::FloatParaTexto(nfe.total.ICMSTot.vNF.ToDouble(), '.', "0.00"));
}

// Each field is filled on its own, Servico first because the action is built on it. With both
// empty, "NFeStatusServico4" and "nfeStatusServicoNF" give an action ending in
// "NFeStatusServico4/nfeStatusServicoNF"; a configured Servico also becomes the start of a missing
// action.
void TNFeWebService::DefinirServicoPadrao(const std::string &AWsdl, const std::string &AOperacao) {
  if (Servico.empty())
    Servico = GetUrlWsd() + AWsdl;
  if (SoapAction.empty())
    SoapAction = Servico + "/" + AOperacao;
}

void TNFeWebService::EnviarDados() {
  TVektIntegrador *integrador = dfeOwner_.Integrador();
  // The configured model decides, not the message, so ModeloDF must match the documents being
  // sent.
  if (!integrador || configuracoesNFe_.Geral().ModeloDF() != model::TModeloDF::moNFe) {
    TDFeWebService::EnviarDados();
    return;
  }
  // Only the NFC-e goes through the Integrador: linked again however it ends.
  dfeOwner_.SetIntegrador(nullptr);
  try {
    TDFeWebService::EnviarDados();
  } catch (...) {
    dfeOwner_.SetIntegrador(integrador);
    throw;
  }
  dfeOwner_.SetIntegrador(integrador);
}

// Expects the bare key: a prefix such as "NFe" would shift the characters read. Index 20 with
// length 2 covers characters 21-22, hence the minimum of 22; a shorter text or an unknown model
// falls back to the configuration.
model::TModeloDF TNFeWebService::ExtrairModeloChaveAcesso(const std::string &AChaveNFe) const {
  const std::string chave = runtime::Trim(AChaveNFe);
  bool ok = false;
  if (chave.size() >= 22) {
    const model::TModeloDF modelo = model::StrToModeloDF(ok, chave.substr(20, 2));
    if (ok)
      return modelo;
  }
  return configuracoesNFe_.Geral().ModeloDF();
}

std::string TNFeWebService::TextoDataHora(runtime::TDateTime AValue) {
  return AValue.IsZero() ? "" : base::DataHoraParaTexto("DD/MM/YYYY hh:nn:ss", AValue);
}

void TNFeWebService::ConferirProtocoloDaAutorizacao(int cStat, const std::string &nProt) {
  // A protocol made only of blanks counts as missing; a status that is no authorisation passes
  // without one.
  if (TVektNFe::CstatProcessado(cStat) && runtime::Trim(nProt).empty())
    throw EVektNFeException("Autorização sem o protocolo (protNFe).");
}

// Service status.

TNFeStatusServico::TNFeStatusServico(TVektNFe &AOwner) : TNFeWebService(AOwner) {
  TNFeStatusServico::Clear();
}

// The environment and state start from the configuration, so until a reply is read they show what
// would be asked.
void TNFeStatusServico::Clear() {
  TNFeWebService::Clear();
  status_ = TStatusNFe::stStatusServico;
  layout_ = TLayoutNFe::lsNfeStatusServico;
  ArqEnv = "ped-sta";
  ArqResp = "sta";
  versao.clear();
  verAplic.clear();
  cStat = 0;
  xMotivo.clear();
  dhRecbto = {};
  TMed = 0;
  dhRetorno = {};
  xObs.clear();
  tpAmb = configuracoesNFe_.WebServices().Ambiente();
  cUF = configuracoesNFe_.WebServices().UFCodigo();
}

void TNFeStatusServico::DefinirServicoEAction() {
  if (configuracoesNFe_.Geral().VersaoDF() < TVersaoDF::ve400) {
    if (ServicoAntigoDaBahia()) {
      Servico = GetUrlWsd() + "NfeStatusServico";
      SoapAction = Servico + "/NfeStatusServicoNF";
    } else {
      Servico = GetUrlWsd() + "NfeStatusServico2";
      SoapAction = Servico;
    }
    return;
  }
  DefinirServicoPadrao("NFeStatusServico4", "nfeStatusServicoNF");
}

void TNFeStatusServico::DefinirDadosIntegrador() {
  TNFeWebService::DefinirDadosIntegrador();
  DefinirVersaoEMetodoIntegrador("NfeStatusServico2Soap12");
}

// Takes its layout version from VersaoServico, so the address has to be looked up before the
// request is built.
void TNFeStatusServico::DefinirDadosMsg() {
  messages::TConsStatServ consulta(VersaoServico, messages::NFeNamespaceAtributo, "", true);
  consulta.tpAmb = configuracoesNFe_.WebServices().Ambiente();
  consulta.cUF = configuracoesNFe_.WebServices().UFCodigo();
  DadosMsg = consulta.GerarXml();
}

bool TNFeStatusServico::TratarResposta() {
  messages::TRetConsStatServ retorno;
  LerRetWS(retorno, {"nfeStatusServicoNF2Result", "NfeStatusServicoNFResult", "nfeResultMsg"});
  versao = retorno.versao;
  tpAmb = retorno.tpAmb;
  verAplic = retorno.verAplic;
  cStat = retorno.cStat;
  xMotivo = retorno.xMotivo;
  cUF = retorno.cUF;

  // The SVRS servers have answered an hour ahead outside summer time.
  dhRecbto = retorno.dhRecbto;
  // Date-times count in days: 50.0 / (24 * 60) is 50 minutes and 1.0 / 24 one hour. A reply
  // stamped 15:00 and read at 14:00 is 60 minutes off and becomes 14:00, while a clock a few
  // minutes apart is left alone. The state comes from cUF, which must be taken from the reply
  // before this test.
  if (runtime::LowerCase(URL).find(HostSVRS) != std::string::npos &&
      std::abs(dhRecbto - runtime::Now()) > 50.0 / (24 * 60) &&
      !base::EmHorarioDeVerao(base::SiglaDaUF(cUF), dhRecbto))
    dhRecbto = dhRecbto - 1.0 / 24;

  TMed = retorno.tMed;
  dhRetorno = retorno.dhRetorno;
  xObs = retorno.xObs;
  Msg = xMotivo + "\r\n" + xObs;
  // The wait is kept in milliseconds, so a TMed of 2 sets 2000. It goes into the shared
  // configuration and therefore also affects later calls.
  if (configuracoesNFe_.WebServices().AjustaAguardaConsultaRet())
    configuracoesNFe_.WebServices().SetAguardarConsultaRet(static_cast<uint32_t>(TMed) * 1000);
  return cStat == 107;
}

std::string TNFeStatusServico::GerarMsgLog() {
  return runtime::Format("Versão Layout: %s \r\nAmbiente: %s\r\nVersão Aplicativo: %s \r\n"
                         "Status Código: %s\r\nStatus Descrição: %s\r\nUF: %s\r\n"
                         "Recebimento: %s\r\nTempo Médio: %s\r\nRetorno: %s\r\n"
                         "Observação: %s\r\n",
                         versao, model::TpAmbToStr(tpAmb), verAplic, IntToStr(cStat), xMotivo,
                         base::SiglaDaUF(cUF), TextoDataHora(dhRecbto), IntToStr(TMed),
                         TextoDataHora(dhRetorno), xObs);
}

// The exception is left out on purpose of the text: whatever failed, the user reads the same
// message.
std::string TNFeStatusServico::GerarMsgErro(const std::exception &) {
  return "WebService Consulta Status serviço:\r\n- Inativo ou Inoperante tente novamente.";
}
} // namespace vekt::fiscal::services
