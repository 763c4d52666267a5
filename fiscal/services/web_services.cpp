#include "fiscal/services/web_services.h"

#include "base/strings.h"
#include "base/validator.h"

namespace vekt::fiscal::services {
TWebServices::TWebServices(TVektNFe &AOwner)
    : FOwner(AOwner), FStatusServico(std::make_unique<TNFeStatusServico>(AOwner)),
      FRecepcao(std::make_unique<TNFeRecepcao>(AOwner, AOwner.NotasFiscais())),
      FRetRecepcao(std::make_unique<TNFeRetRecepcao>(AOwner, AOwner.NotasFiscais())),
      FRecibo(std::make_unique<TNFeRecibo>(AOwner, AOwner.NotasFiscais())),
      FConsulta(std::make_unique<TNFeConsulta>(AOwner, AOwner.NotasFiscais())),
      FInutilizacao(std::make_unique<TNFeInutilizacao>(AOwner)),
      FConsultaCadastro(std::make_unique<TNFeConsultaCadastro>(AOwner)),
      FEnvEvento(std::make_unique<TNFeEnvEvento>(AOwner, AOwner.EventoNFe())),
      FAdministrarCSCNFCe(std::make_unique<TAdministrarCSCNFCe>(AOwner)),
      FDistribuicaoDFe(std::make_unique<TDistribuicaoDFe>(AOwner)),
      FEnvioWebService(std::make_unique<TNFeEnvioWebService>(AOwner)) {}

bool TWebServices::Envia(const std::string &ALote, bool ASincrono, bool AZipado) {
  FRecepcao->Clear();
  FRetRecepcao->Clear();
  FRecepcao->SetLote(ALote);
  FRecepcao->Sincrono = ASincrono;
  FRecepcao->Zipado = AZipado;
  const bool recebido = FRecepcao->Executar();
  const bool aConsultar = !FRecepcao->Recibo().empty() && FRecepcao->cStat == 103;
  // A synchronous batch (an NFC-e always is) answered with a receipt is no
  // failure: it is polled. Answered with its protocol, there is nothing to poll.
  const bool sincrono = ASincrono || FRecepcao->Sincrono;
  if (!recebido && !(sincrono && aConsultar))
    FRecepcao->GerarException(FRecepcao->Msg);
  if (sincrono && !aConsultar)
    return true;
  FRetRecepcao->SetRecibo(FRecepcao->Recibo());
  if (!FRetRecepcao->Executar())
    FRetRecepcao->GerarException(FRetRecepcao->Msg);
  return true;
}

void TWebServices::Inutiliza(const std::string &ACNPJ, const std::string &AJustificativa, int AAno,
                             int AModelo, int ASerie, int ANumInicial, int ANumFinal) {
  const std::string cnpj = base::ExtrairDigitos(ACNPJ);
  const bool valido =
      cnpj.size() > 11 ? base::VerificarCNPJ(cnpj).empty() : base::VerificarCPF(cnpj).empty();
  if (!valido)
    throw EVektNFeException("CNPJ: " + cnpj + ", inválido.");
  TNFeInutilizacao &servico = *FInutilizacao;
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
