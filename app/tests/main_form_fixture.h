#pragma once

// Start-up of the main window on the sales database of scripts/with-postgresql:
// the sample's configuration pointed at the test server, its base date, and
// the window's part played by a script.

#include "app/main_form.h"
#include "app/tests/recording_launcher.h"
#include "base/xml_text.h"
#include "db/postgresql/tests/server.h"
#include "platform/runtime/datetime.h"
#include "platform/runtime/files.h"
#include "platform/runtime/text.h"
#include "platform/testing/test_support.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace vekt::app::test {
/// The sample's configuration (VEKT_VENDAS_DIR/configuracao.xml), read as it is.
inline std::string ConfiguracaoVendasXml() {
  return vekt::testing::ReadBytes(std::string(VEKT_VENDAS_DIR) + "/configuracao.xml");
}

/// The sample's configuration pointed at the test server, with \p trocas
/// applied to its text (pairs of what and by what, in Windows-1252), written
/// into \p pasta; its path.
inline std::string
ConfiguracaoVendas(const vekt::testing::TempFolder &pasta,
                   std::vector<std::pair<std::string, std::string>> trocas = {}) {
  using db::postgresql::test::Env;
  std::string xml = ConfiguracaoVendasXml();
  trocas.insert(trocas.begin(),
                {{"Host=\"127.0.0.1\"", "Host=\"" + Env("VEKT_TEST_PG_HOST") + "\""},
                 {"Database=\"vendas\"", "Database=\"" + Env("VEKT_TEST_PG_VENDAS") + "\""},
                 {"Porta=\"5432\"", "Porta=\"" + Env("VEKT_TEST_PG_PORT") + "\""}});
  for (auto [de, para] : trocas) {
    de = runtime::Cp1252ToUtf8(de); // the file is UTF-8, the tests' texts are not
    para = runtime::Cp1252ToUtf8(para);
    const size_t at = xml.find(de);
    if (at == std::string::npos)
      throw std::runtime_error("not in the configuration: " + de);
    xml.replace(at, de.size(), para);
  }
  const std::string arquivo = pasta.File("configuracao.xml");
  runtime::WriteFileAtomically(arquivo, xml);
  return arquivo;
}

/// Starts \p form on the copy \p copia of the sample, the printing program at
/// \p unidanfe (a kernel path), with \p trocas; its configuration is written
/// into \p pasta. The launcher is recorded and the certificate \p numeroSerie
/// chosen. \returns the launcher.
inline RecordingLauncher &
IniciarNaCopia(TFrmMain &form, const vekt::testing::TempFolder &pasta, const std::string &copia,
               const std::string &unidanfe, const std::string &numeroSerie,
               std::vector<std::pair<std::string, std::string>> trocas = {}) {
  using db::postgresql::test::Env;
  trocas.insert(
      trocas.begin(),
      {{"Database=\"" + Env("VEKT_TEST_PG_VENDAS") + "\"", "Database=\"" + copia + "\""},
       {"CaminhoUnidanfe=\"/opt/unidanfe/unidanfe\"",
        "CaminhoUnidanfe=\"" +
            base::ConverterEntidadesXML(runtime::TextOfPath(unidanfe), false, false) + "\""}});
  EXPECT_TRUE(form.FormCreate({"vektnfe", ConfiguracaoVendas(pasta, std::move(trocas))}));
  auto lancador = std::make_unique<RecordingLauncher>();
  RecordingLauncher &gravador = *lancador;
  form.Lancador = std::move(lancador);
  form.Certificado = TNfeCertificado(numeroSerie);
  return gravador;
}

/// The day the sample's invoices lead up to.
inline runtime::TDateTime DataBaseVendas() {
  const std::string base = db::postgresql::test::Env("VEKT_TEST_PG_VENDAS_BASE"); // yyyy-mm-dd
  return runtime::EncodeDate(std::stoi(base.substr(0, 4)), std::stoi(base.substr(5, 2)),
                             std::stoi(base.substr(8, 2)));
}

/// The window in a test: the search bar's values are set by the test, and what
/// TFrmMain shows is recorded; a refresh of the grid and the history window go
/// into the dialogs' log, so their order against the boxes shows.
class ScriptedMainView : public MainView {
public:
  explicit ScriptedMainView(std::vector<std::string> &log) : log_(log) {}
  runtime::TDateTime DataInicial() const override { return inicial; }
  runtime::TDateTime DataFinal() const override { return final; }
  void SetDatas(runtime::TDateTime i, runtime::TDateTime f) override {
    inicial = i;
    final = f;
  }
  bool ModeloNFCe() const override { return nfce; }
  void SetCaption(const std::string &texto) override { caption = texto; }
  void SetPainelStatus(int painel, const std::string &texto) override {
    paineis.at(painel) = texto;
  }
  void SetEnviarEdicaoXMLVisivel(bool visivel) override { enviarEdicaoXML = visivel; }
  void SetComandosNotaHabilitados(bool habilitados) override { comandosNota = habilitados; }
  void GradeAtualizada() override { log_.push_back("Grade"); }
  void MostrarEspera(const std::string &mensagem) override { esperas.push_back(mensagem); }
  void MostrarHistorico(int id) override { log_.push_back("Historico: " + std::to_string(id)); }
  void MostrarInutilizacao() override { log_.push_back("Inutilizacao"); }
  void Fechar() override { log_.push_back("Fechar"); }

  runtime::TDateTime inicial, final;
  bool nfce = false;
  std::string caption = "VektWin NF-e 4.0";
  std::array<std::string, 2> paineis;
  std::optional<bool> enviarEdicaoXML;
  bool comandosNota = true;
  /// Every status-bar text of a wait, "" when it ended.
  std::vector<std::string> esperas;

private:
  std::vector<std::string> &log_;
};

/// The grid of \p form on every date, on the row of invoice \p id.
inline void SelecionarNota(TFrmMain &form, ScriptedMainView &view, int id) {
  view.inicial = runtime::EncodeDate(2000, 1, 1);
  view.final = runtime::EncodeDate(2100, 1, 1);
  form.AtualizarGrade();
  for (form.qryNF.First(); !form.qryNF.Eof(); form.qryNF.Next())
    if (form.qryNF.FieldByName("idnotafiscal").AsInteger() == id)
      break;
  ASSERT_FALSE(form.qryNF.Eof()) << id;
}
} // namespace vekt::app::test
