#pragma once
// Invoices of the sales sample authorised, cancelled and corrected by the
// tax-authority simulator through the invoice's own fiscal component, each
// reply recorded as a communication the way the send and the events record
// theirs: the stored documents the printing and saving commands read.

#include "app/invoice.h"
#include "app/tests/sales_database.h"
#include "tools/sefaz-simulator/testing/simulator_process.h"

#include <memory>
#include <string>

namespace vekt::app::test {
class SimuladorTest : public VendasCopiaTest {
protected:
  static void SetUpTestSuite();
  static void TearDownTestSuite();
  void SetUp() override;
  void TearDown() override;

  /// Invoice \p id loaded, built and signed with the simulator's client
  /// certificate, sent (TNfe::Enviar) and authorised: status 3 and the send's
  /// communication (type 0, code 100, the retEnviNFe reply) stored.
  std::unique_ptr<TNfe> Autorizada(int id);
  /// Sends the cancellation of the authorised \p nfe: status 6 and the
  /// communication (type 2, code 135, the procEventoNFe) stored.
  void Cancelar(TNfe &nfe);
  /// Sends correction letter \p sequencia of \p nfe with \p texto and stores
  /// its communication (type 3, code 135, the procEventoNFe).
  void CorrigirCarta(TNfe &nfe, int sequencia, const std::string &texto);
  /// The simulator's CA certificate, which signed the client certificate.
  static std::string CertificadoCA() { return simulador_->PkiFile("ca.pem"); }
  /// The suite's simulator; its prefix "p" answers for the sample's state.
  static sefazsim::testing::SimulatorProcess &Simulador() { return *simulador_; }
  /// Points the fiscal component of \p nfe at the simulator, with the
  /// certificate chosen.
  void Apontar(TNfe &nfe) const;

  TNfeCertificado certificado_{""};

private:
  static std::string Logs();
  void EnviarEvento(TNfe &nfe, uint8_t tipo);

  static inline sefazsim::testing::SimulatorProcess *simulador_ = nullptr;
  static inline vekt::testing::TempFolder *pasta_ = nullptr;
  vekt::testing::TempFolder loja_; // the user's certificate store
};
} // namespace vekt::app::test
