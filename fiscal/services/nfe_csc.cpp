/*
 * Sends one request about a taxpayer's NFC-e security codes and keeps the reply for the caller.
 * The caller fills the public fields, DefinirDadosMsg turns them into XML, and TratarResposta
 * reads the answer into the reader that Clear created.
 */
#include "fiscal/services/nfe_csc.h"

#include "fiscal/services/configuracoes_nfe.h"
#include "platform/runtime/format.h"

namespace vekt::fiscal::services {
TAdministrarCSCNFCe::TAdministrarCSCNFCe(TVektNFe &AOwner) : TNFeWebService(AOwner) {
  TAdministrarCSCNFCe::Clear();
}

// The request fields are not reset here, so they carry over to the next call unless the caller
// changes them. The reader is replaced, which invalidates a reference obtained earlier from
// RetAdmCSCNFCe().
void TAdministrarCSCNFCe::Clear() {
  TNFeWebService::Clear();
  status_ = TStatusNFe::stAdmCSC;
  layout_ = model::TLayoutNFe::lsAdministrarCSCNFCe;
  ArqEnv = "ped-csc";
  ArqResp = "csc";
  retAdmCSCNFCe_ = std::make_unique<messages::TRetAdmCSCNFCe>();
}

void TAdministrarCSCNFCe::InicializarServico() {
  TNFeWebService::InicializarServico();
  ElementoCabecalho = "nfeCabecMsg";
}

void TAdministrarCSCNFCe::DefinirServicoEAction() {
  Servico = GetUrlWsd() + "CscNFCe";
  // Built from Servico, so it must follow the line above.
  SoapAction = Servico + "/admCscNFCe";
}

void TAdministrarCSCNFCe::DefinirDadosMsg() {
  messages::TAdmCSCNFCe pedido;
  pedido.versao = VersaoServico;
  pedido.tpAmb = configuracoesNFe_.WebServices().Ambiente();
  pedido.indOp = indOp;
  pedido.raizCNPJ = RaizCNPJ;
  pedido.idCsc = idCsc;
  pedido.codigoCsc = codigoCsc;
  DadosMsg = pedido.GerarXml();
}

bool TAdministrarCSCNFCe::TratarResposta() {
  LerRetWS(retAdmCSCNFCe_, {"admCscNFCeResult"});
  Msg = retAdmCSCNFCe_->xMotivo;
  const int cStat = retAdmCSCNFCe_->cStat;
  // Both ends count: 150 and 153 succeed, 149 and 154 do not. Msg is set either way.
  return cStat >= 150 && cStat <= 153;
}

std::string TAdministrarCSCNFCe::GerarMsgLog() {
  const messages::TRetAdmCSCNFCe &r = *retAdmCSCNFCe_;
  return runtime::Format("Versão Layout: %s \r\nAmbiente: %s \r\nStatus Código: %s \r\n"
                         "Status Descrição: %s \r\n",
                         r.versao, model::TpAmbToStr(r.tpAmb), runtime::IntToStr(r.cStat),
                         r.xMotivo);
}

std::string TAdministrarCSCNFCe::GerarMsgErro(const std::exception &) {
  return "WebService Administrar CSC da NFC-e:\r\n- Inativo ou Inoperante tente novamente.";
}
} // namespace vekt::fiscal::services
