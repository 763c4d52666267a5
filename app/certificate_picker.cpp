/*
 * Lets the user pick a certificate from a temporary in-memory table. The security libraries are
 * configured before the store is read, the usable entries are copied into the table, and the
 * dialog returns the chosen row's values, from which the serial number is taken.
 */
#include "app/certificate_picker.h"

#include "app/client_dataset.h"
#include "app/configuration.h"
#include "app/nfe_component.h"
#include "app/user_dialogs.h"
#include "fiscal/services/nfe_component.h"
#include "platform/runtime/datetime.h"

#include <cmath>

namespace vekt::app {
using namespace db::dataset;

bool SelecionarCertificadoStore(const TConfiguracao &configuracao, UserDialogs &dialogs,
                                std::string &numeroSerie) {
  TClientDataSet dados;
  TField &fNumeroSerie = CriarCampoTexto(fkData, dados, 255, "NumeroSerie");
  TField &fCNPJ = CriarCampoTexto(fkData, dados, 255, "CNPJ");
  TField &fRazaoSocial = CriarCampoTexto(fkData, dados, 1000, "RazaoSocial");
  TField &fDataVenc = CriarCampoData(fkData, dados, "DataVenc");
  TField &fCertificadora = CriarCampoTexto(fkData, dados, 1000, "Certificadora");
  // Set while the dataset is closed, this only stores the name; opening resolves it, and each Post
  // then inserts its row by expiry date.
  dados.SetIndexFieldNames("DataVenc");
  dados.CreateDataSet();

  fiscal::services::TVektNFe componente;
  ConfigurarBibliotecasSeguranca(componente, configuracao);
  fiscal::services::TDFeSSL &ssl = componente.SSL();
  ssl.LerCertificadosStore();
  // Whole days are compared: with today at 45000, an expiry of 45000.75 truncates to 45000 and
  // stays, while 44999.9 is dropped.
  const double hoje = std::trunc(runtime::Date().Value());
  for (int i = 0; i < ssl.ListaCertificados().Count(); ++i) {
    const fiscal::services::TDadosCertificado &certificado = ssl.ListaCertificados().Items(i);
    if (certificado.CNPJ().empty())
      continue;
    // By day: a certificate expiring later today is still offered.
    if (std::trunc(certificado.DataVenc().Value()) < hoje)
      continue;
    dados.Append();
    fNumeroSerie.SetAsString(certificado.NumeroSerie());
    fCNPJ.SetAsString(certificado.CNPJ());
    fRazaoSocial.SetAsString(certificado.RazaoSocial());
    fDataVenc.SetAsDateTime(certificado.DataVenc());
    fCertificadora.SetAsString(certificado.Certificadora());
    dados.Post();
  }

  std::vector<runtime::Variant> valores;
  if (!dialogs.ListaDeValores(dados, 2, true, {0, 110, 300, 80, 120},
                              {"", "CNPJ", "Certificado Digital", "Vencimento", "Certificadora"},
                              valores))
    return false;
  // Values follow the order in which the fields were created, so index 0 is NumeroSerie, the
  // column given width 0 and no title.
  numeroSerie = valores.at(0).AsString();
  return true;
}
} // namespace vekt::app
