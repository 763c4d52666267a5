#include "fiscal/services/web_services.h"

namespace vekt::fiscal::services {
TWebServices::TWebServices(TVektNFe &AOwner)
    : FOwner(AOwner), FStatusServico(std::make_unique<TNFeStatusServico>(AOwner)),
      FRecepcao(std::make_unique<TNFeRecepcao>(AOwner, AOwner.NotasFiscais())),
      FRetRecepcao(std::make_unique<TNFeRetRecepcao>(AOwner, AOwner.NotasFiscais())),
      FRecibo(std::make_unique<TNFeRecibo>(AOwner, AOwner.NotasFiscais())),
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
} // namespace vekt::fiscal::services
