#pragma once

#include "app/configuration.h"
#include "fiscal/services/web_service.h"

#include <functional>
#include <string>
#include <utility>

namespace vekt::fiscal::services {
class TVektNFe;
}

namespace vekt::app {
/// Sets \p componente up the way every invoice command, the voiding dialog
/// and the certificate picker use it: with UtilizarWinHttp the store's
/// crypto, the WinHttp transport and libxml2 signing over TLS 1.2 (without it
/// the Capicom preset, which the component refuses); accents removed; model
/// NF-e, NFC-e invoices included; the configured layout version ("2.00",
/// "3.00", "3.10", "4.00", anything else 2.00); instalment fields required;
/// the first company's state; 180-second waits and time-out, adjusted to the
/// authority's answer; production when \p ambiente is 1, else homologation.
/// Everything else keeps the component's defaults; no certificate is chosen.
/// \throws fiscal::model::EVektDFeException "Suporte a libCapicom foi
/// desativado por compilação {$DEFINE DFE_SEM_CAPICOM}" without
/// UtilizarWinHttp; runtime::EListError without companies.
/// The security libraries alone, as ConfigurarComponenteNFe sets them: what
/// the certificate picker needs. \throws as ConfigurarComponenteNFe without
/// UtilizarWinHttp.
void ConfigurarBibliotecasSeguranca(fiscal::services::TVektNFe &componente,
                                    const TConfiguracao &configuracao);
void ConfigurarComponenteNFe(fiscal::services::TVektNFe &componente,
                             const TConfiguracao &configuracao, int ambiente);

/// Makes \p componente report its log lines and transmission failures to
/// \p dono's TratarLogVekt and TratarErroTransmissao; \p dono outlives it.
template <class Componente, class Dono> void LigarTratadores(Componente &componente, Dono &dono) {
  componente.OnGerarLog = [&dono](const std::string &linha, bool &tratado) {
    dono.TratarLogVekt(linha, tratado);
  };
  componente.OnTransmitError = [&dono](int httpError, int internalError, const std::string &url,
                                       const std::string &dados, const std::string &soapAction,
                                       bool &retentar, bool &tratado) {
    dono.TratarErroTransmissao(httpError, internalError, url, dados, soapAction, retentar, tratado);
  };
}

/// Runs \p acao as \p servico's AntesDeTransmitir (just before its request
/// leaves) while it lives, before what was set there, which runs after it
/// and is set again after.
class AntesDeTransmitir {
public:
  AntesDeTransmitir(fiscal::services::TDFeWebService &servico, std::function<void()> acao)
      : servico_(servico), anterior_(servico.AntesDeTransmitir) {
    servico_.AntesDeTransmitir = [this, acao = std::move(acao)] {
      acao();
      if (anterior_)
        anterior_();
    };
  }
  ~AntesDeTransmitir() { servico_.AntesDeTransmitir = anterior_; }
  AntesDeTransmitir(const AntesDeTransmitir &) = delete;
  AntesDeTransmitir &operator=(const AntesDeTransmitir &) = delete;

private:
  fiscal::services::TDFeWebService &servico_;
  std::function<void()> anterior_;
};
} // namespace vekt::app
