#pragma once
// Invoices of the sales sample authorised, cancelled and corrected by the
// tax-authority simulator through the invoice's own operations: the stored
// documents the printing and saving commands read.

#include "app/invoice.h"
#include "app/tests/sales_database.h"
#include "platform/testing/test_support.h"
#include "tools/sefaz-simulator/testing/simulator_process.h"

#include <memory>
#include <string>

namespace vekt::app::test {
class AutoridadeSimulada;

/// A copy of the sales sample and one simulated authority for the test suite,
/// the simulator's client certificate in the user's store.
class SimuladorTest : public VendasCopiaTest {
protected:
  static void SetUpTestSuite();
  static void TearDownTestSuite();
  void SetUp() override;

  /// Invoice \p id loaded, built and signed with the simulator's client
  /// certificate, sent (TNfe::Enviar) and authorised: status 3 and the send's
  /// communication (type 0, code 100, the retEnviNFe reply) stored.
  std::unique_ptr<TNfe> Autorizada(int id);
  /// Cancels the authorised \p nfe (TNfe::Cancelar): status 6 and the
  /// communication (type 2, code 135, the procEventoNFe) stored.
  void Cancelar(TNfe &nfe);
  /// Stores \p nfe as the contingency print leaves it: emission type 2 with
  /// the clock's moment and a reason, built and signed, status 7.
  void ImprimirEmContingencia(TNfe &nfe);
  /// Sends the next correction letter of \p nfe with \p texto
  /// (TNfe::EnviarCartaCorrecao); its procEventoNFe.
  std::string CorrigirCarta(TNfe &nfe, const std::string &texto);
  /// The suite's simulated authority (app/tests/simulated_authority.h).
  static AutoridadeSimulada &Autoridade() { return *autoridade_; }
  /// The suite's simulator; its prefix "p" answers for the sample's state.
  static sefazsim::testing::SimulatorProcess &Simulador();
  /// The simulator's CA certificate, which signed the client certificate.
  static std::string CertificadoCA() { return Simulador().PkiFile("ca.pem"); }
  /// Points the fiscal component of \p nfe at the simulator, with the
  /// certificate chosen.
  void Apontar(TNfe &nfe) const;

  /// The client certificate, by its serial number in the user's store.
  TNfeCertificado certificado_{""};

private:
  static inline AutoridadeSimulada *autoridade_ = nullptr;
};
} // namespace vekt::app::test
