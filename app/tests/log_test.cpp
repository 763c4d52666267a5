/*
 * Checks how log entries are dated and stored, and which errors an invoice's component passes on
 * to the log. LogTest empties the Logs folder and installs a fake clock, so the file name and the
 * prefix of an entry follow from the moment set with Agora. ComponenteTest adds a context over a
 * configuration file; the handlers of an invoice built from it write to the same log and keep a
 * short message on the invoice. The setup test changes the configuration between invoices and
 * reads the result off the newly built component.
 */
#include <gtest/gtest.h>

#include "app/log.h"

#include "app/configuration.h"
#include "app/context.h"
#include "app/invoice.h"
#include "base/files.h"
#include "fiscal/model/dfe_exception.h"
#include "fiscal/services/nfe_component.h"
#include "platform/runtime/clock.h"
#include "platform/runtime/files.h"
#include "platform/testing/test_support.h"

#include <filesystem>
#include <memory>
#include <string>

namespace vekt::app {
namespace {
using fiscal::model::TVersaoDF;
using vekt::testing::MessageOf;
using vekt::testing::ReadBytes;

// The expectations on the component's settings rest on the contents of this file, so editing it
// can break them.
const std::string kConfiguracao =
    std::string(VEKT_TEST_DATA) + "/../../../tools/vendas/configuracao.xml";

// The program's Logs folder beside the test executable, made empty for each
// test and removed after it; the clock is the test's, at a moment in UTC
// (the tests run in São Paulo, UTC-3).
class LogTest : public ::testing::Test {
protected:
  void SetUp() override {
    // Clears what an interrupted run may have left; remove_all accepts a folder that does not
    // exist.
    std::filesystem::remove_all(pasta_);
    std::filesystem::create_directory(pasta_);
  }
  void TearDown() override { std::filesystem::remove_all(pasta_); }

  // Takes UTC, while the log shows local time three hours earlier: 02:59:59 on 1 February is
  // logged as 23:59:59 on 31 January, in January's file.
  void Agora(int ano, int mes, int dia, int hora, int minuto, int segundo) {
    relogio_.SetUtc(runtime::EncodeDateTime(ano, mes, dia, hora, minuto, segundo, 0));
  }
  // Compares the bytes as stored, so line ends must match as CR LF and accented text would appear
  // in the file's own encoding.
  std::string Ler(const std::string &nome) { return ReadBytes(pasta_ + "/" + nome); }

  // This is the folder the program itself logs to, not a temporary one. Two of these tests running
  // at once from the same place would delete each other's files.
  const std::string pasta_ = base::PastaDoAplicativo() + "Logs";
  runtime::FakeClock relogio_{runtime::EncodeDateTime(2025, 1, 31, 12, 0, 0, 0)};
  // Declared after relogio_, which it refers to, so it is also destroyed before it.
  runtime::ScopedClock clock_{relogio_};
};

TEST_F(LogTest, OneFilePerDayAndTheDateAloneAtMidnight) {
  Agora(2025, 2, 1, 2, 59, 59); // 31/01 23:59:59 here
  GravarLog("primeira");
  // A line break inside the text is stored as it is: one entry with one prefix spans two lines,
  // and the second has no date of its own.
  GravarLog("com\r\nquebra");
  Agora(2025, 2, 1, 3, 0, 0); // midnight
  GravarLog("segunda");
  EXPECT_EQ(Ler("VektNfe.20250131.log"),
            "[31/01/2025 23:59:59] primeira\r\n[31/01/2025 23:59:59] com\r\nquebra\r\n");
  // At exactly 00:00:00 the prefix drops the time and keeps the date.
  EXPECT_EQ(Ler("VektNfe.20250201.log"), "[01/02/2025] segunda\r\n");
  EXPECT_EQ(ArquivoDeLog(), pasta_ + "/VektNfe.20250201.log");
}

TEST_F(LogTest, AMissingFolderOrAFileThatCannotBeWrittenFails) {
  // 15:00 UTC is noon of the same day here, so ArquivoDeLog() names one path throughout the test,
  // and the directory made under that name stands where the log file should be.
  Agora(2025, 2, 1, 15, 0, 0);
  std::filesystem::create_directory(ArquivoDeLog()); // no file can be opened there
  EXPECT_EQ(MessageOf<runtime::EFCreateError>([] { GravarLog("x"); }),
            "Cannot create file \"" + ArquivoDeLog() + "\". Is a directory");
  std::filesystem::remove_all(pasta_);
  const std::string erro = MessageOf<runtime::EFCreateError>([] { GravarLog("x"); });
  EXPECT_EQ(erro, "Cannot create file \"" + ArquivoDeLog() + "\". No such file or directory");
  EXPECT_FALSE(runtime::DirectoryExists(pasta_)); // never created
}

// An invoice's component reports to the invoice's handlers.
class ComponenteTest : public LogTest {
protected:
  ComponenteTest() {
    auto configuracao = std::make_unique<TConfiguracao>(kConfiguracao);
    // The raw pointer is taken before the move, which leaves the local unique_ptr empty. Tests use
    // it to change the configuration that the context now owns.
    configuracao_ = configuracao.get();
    contexto_ = std::make_unique<TContextoAplicacao>(std::move(configuracao), nullptr, 7);
  }
  // Builds a new invoice over the shared context. A test that changes configuracao_ calls this
  // again to see the change in the component.
  std::unique_ptr<TNfe> Nova(int modelo = 55) {
    return std::make_unique<TNfe>(*contexto_, 1, "1.0", "4.00", modelo);
  }

  TConfiguracao *configuracao_; // owned by contexto_
  std::unique_ptr<TContextoAplicacao> contexto_;
};

TEST_F(ComponenteTest, TheComponentsLogAndTransmissionErrorsGoToTheLog) {
  Agora(2025, 3, 14, 13, 30, 5);
  std::unique_ptr<TNfe> nfe = Nova();
  // Starts false, so that true afterwards shows the handler set it.
  bool tratado = false;
  nfe->ComponenteNFe->GerarLog("ERRO: Nenhuma NF-e adicionada ao Lote", tratado);
  EXPECT_TRUE(tratado);
  EXPECT_EQ(
      Ler("VektNfe.20250314.log"),
      "[14/03/2025 10:30:05] Log gerado pelo Vekt: ERRO: Nenhuma NF-e adicionada ao Lote\r\n");
  // An error the component raises unless handled: handled, so it does not.
  EXPECT_NO_THROW(nfe->ComponenteNFe->GerarException("Falha ao assinar"));
  // The first error of the exchange is kept, without what it quotes, until
  // the next exchange starts.
  EXPECT_EQ(nfe->MensagemErroComponente, "Nenhuma NF-e adicionada ao Lote");
  nfe->IniciarTroca();
  nfe->ComponenteNFe->GerarLog("ERRO: Resposta do webservice ilegível.\r\n<retEnviNFe>", tratado);
  // The "ERRO: " prefix and everything from the line break on are dropped, so the quoted XML does
  // not reach the message.
  EXPECT_EQ(nfe->MensagemErroComponente, "Resposta do webservice ilegível.");

  // Removes the earlier entries, so that the comparison below sees just the lines of the
  // transmission error.
  std::filesystem::remove(pasta_ + "/VektNfe.20250314.log");
  // Both flags start opposite to what is expected, so the checks prove that the handler wrote
  // them.
  bool retentar = true;
  tratado = false;
  nfe->ComponenteNFe->OnTransmitError(500, 12002, "https://nfe.sefa.pa.gov.br/ws", "<soap/>",
                                      "nfeAutorizacaoLote", retentar, tratado);
  EXPECT_TRUE(tratado);
  EXPECT_FALSE(retentar);
  // The person sees the internal code, 12002; the HTTP status 500, the URL and the data sent go to
  // the log alone, one dated entry for each.
  EXPECT_EQ(nfe->MensagemErroTransmissao,
            "Falha de comunicação com a SEFA. Tente novamente mais tarde.\r\nCódigo: 12002");
  // Read as a person would, through iconv.
  EXPECT_EQ(vekt::testing::CommandOutput("iconv -f WINDOWS-1252 -t UTF-8 " + pasta_ +
                                         "/VektNfe.20250314.log"),
            "[14/03/2025 10:30:05] Erro na comunica\xC3\xA7\xC3\xA3o com o webservice!\r\n"
            "[14/03/2025 10:30:05] HttpError: 500\r\n"
            "[14/03/2025 10:30:05] InternalError: 12002\r\n"
            "[14/03/2025 10:30:05] URL: https://nfe.sefa.pa.gov.br/ws\r\n"
            "[14/03/2025 10:30:05] DadosEnviados: <soap/>\r\n"
            "[14/03/2025 10:30:05] SoapAction: nfeAutorizacaoLote\r\n");

  // Without the folder the handler fails, and so the operation that logs.
  std::filesystem::remove_all(pasta_);
  EXPECT_THROW(nfe->ComponenteNFe->GerarLog("x", tratado), runtime::EFCreateError);
}

TEST_F(ComponenteTest, TheComponentIsSetUpFromTheConfiguration) {
  using namespace fiscal::services;
  std::unique_ptr<TNfe> nfe = Nova(65);
  const TConfiguracoesNFe &c = nfe->ComponenteNFe->Configuracoes();
  EXPECT_EQ(c.Geral().SSLCryptLib(), cryWinCrypt);
  EXPECT_EQ(c.Geral().SSLHttpLib(), httpWinHttp);
  EXPECT_EQ(c.Geral().SSLXmlSignLib(), xsLibXml2);
  EXPECT_EQ(c.WebServices().SSLType(), net::LT_TLSv1_2);
  EXPECT_TRUE(c.Geral().RetirarAcentos());
  EXPECT_EQ(c.Geral().ModeloDF(), fiscal::model::TModeloDF::moNFe); // for NFC-e too
  EXPECT_EQ(c.Geral().VersaoDF(), TVersaoDF::ve400);
  EXPECT_TRUE(c.Geral().CamposFatObrigatorios());
  EXPECT_EQ(c.WebServices().UF(), "PA");
  EXPECT_EQ(c.WebServices().AguardarConsultaRet(), 180000u);
  EXPECT_EQ(c.WebServices().TimeOut(), 180000);
  EXPECT_TRUE(c.WebServices().AjustaAguardaConsultaRet());
  EXPECT_EQ(c.WebServices().Ambiente(), fiscal::model::TVektTipoAmbiente::taHomologacao);

  // The file as loaded gave taHomologacao; with 1, the invoices built below must give taProducao.
  configuracao_->Ambiente = 1;
  struct Versao {
    const char *texto;
    TVersaoDF versao;
  };
  // Texts are matched exactly: "4.0" is not "4.00" and falls back to ve200, as an empty text does.
  // Nova passes "4.00" each time, so the version seen comes from VersaoLayout and not from that
  // argument.
  for (const Versao &v : {Versao{"2.00", TVersaoDF::ve200}, Versao{"3.00", TVersaoDF::ve300},
                          Versao{"3.10", TVersaoDF::ve310}, Versao{"4.0", TVersaoDF::ve200},
                          Versao{"", TVersaoDF::ve200}}) {
    SCOPED_TRACE(v.texto);
    configuracao_->VersaoLayout = v.texto;
    nfe = Nova();
    EXPECT_EQ(nfe->ComponenteNFe->Configuracoes().Geral().VersaoDF(), v.versao);
    EXPECT_EQ(nfe->ComponenteNFe->Configuracoes().WebServices().Ambiente(),
              fiscal::model::TVektTipoAmbiente::taProducao);
  }

  // The exception comes out of Nova() itself, so this choice is refused while the invoice is being
  // built, before any use of the component.
  configuracao_->UtilizarWinHttp = false;
  EXPECT_EQ(MessageOf<fiscal::model::EVektDFeException>([&] { Nova(); }),
            "Suporte a libCapicom foi desativado por compilação {$DEFINE DFE_SEM_CAPICOM}");
}
} // namespace
} // namespace vekt::app
