#include "fiscal/services/web_services.h"

#include "fiscal/model/dfe_util.h"

namespace vekt::fiscal::services {
TWebServices::TWebServices(TVektNFe &AOwner)
    : owner_(AOwner), statusServico_(std::make_unique<TNFeStatusServico>(AOwner)),
      recepcao_(std::make_unique<TNFeRecepcao>(AOwner, AOwner.NotasFiscais())),
      retRecepcao_(std::make_unique<TNFeRetRecepcao>(AOwner, AOwner.NotasFiscais())),
      recibo_(std::make_unique<TNFeRecibo>(AOwner, AOwner.NotasFiscais())),
      consulta_(std::make_unique<TNFeConsulta>(AOwner, AOwner.NotasFiscais())),
      inutilizacao_(std::make_unique<TNFeInutilizacao>(AOwner)),
      consultaCadastro_(std::make_unique<TNFeConsultaCadastro>(AOwner)),
      envEvento_(std::make_unique<TNFeEnvEvento>(AOwner, AOwner.EventoNFe())),
      administrarCSCNFCe_(std::make_unique<TAdministrarCSCNFCe>(AOwner)),
      distribuicaoDFe_(std::make_unique<TDistribuicaoDFe>(AOwner)),
      envioWebService_(std::make_unique<TNFeEnvioWebService>(AOwner)) {}

bool TWebServices::Envia(const std::string &ALote, bool ASincrono, bool AZipado) {
  recepcao_->Clear();
  retRecepcao_->Clear();
  recepcao_->SetLote(ALote);
  recepcao_->Sincrono = ASincrono;
  recepcao_->Zipado = AZipado;
  const bool recebido = recepcao_->Executar();
  const bool aConsultar = !recepcao_->Recibo().empty() && recepcao_->cStat == 103;
  // A synchronous batch (an NFC-e always is) answered with a receipt is no
  // failure: it is polled. Answered with its protocol, there is nothing to poll.
  const bool sincrono = ASincrono || recepcao_->Sincrono;
  if (!recebido && !(sincrono && aConsultar))
    recepcao_->GerarException(recepcao_->Msg);
  if (sincrono && !aConsultar)
    return true;
  retRecepcao_->SetRecibo(recepcao_->Recibo());
  if (!retRecepcao_->Executar())
    retRecepcao_->GerarException(retRecepcao_->Msg);
  return true;
}

void TWebServices::Inutiliza(const std::string &ACNPJ, const std::string &AJustificativa, int AAno,
                             int AModelo, int ASerie, int ANumInicial, int ANumFinal) {
  // An alphanumeric CNPJ keeps its letters: they tell two issuers apart.
  const std::string cnpj = model::LimparCNPJCPF(ACNPJ);
  if (!model::CNPJCPFValido(cnpj))
    throw EVektNFeException("CNPJ: " + cnpj + ", inválido.");
  TNFeInutilizacao &servico = *inutilizacao_;
  servico.CNPJ = cnpj;
  servico.Ano = AAno;
  servico.Modelo = AModelo;
  servico.Serie = ASerie;
  servico.NumeroInicial = ANumInicial;
  servico.NumeroFinal = ANumFinal;
  servico.SetJustificativa(AJustificativa);
  if (!servico.Executar())
    servico.GerarException(servico.Msg);
}
} // namespace vekt::fiscal::services
