// The main window's event commands driven with typed text on the offscreen
// platform, sending to the tax-authority simulator and storing in a copy of
// the sales database: what the person typed reaches both exactly, or
// neither, refused in words.

#include <gtest/gtest.h>

#include "app/qt/input_dialogs.h"
#include "app/qt/tests/main_window_fixture.h"
#include "app/tests/recording_launcher.h"
#include "app/tests/simulated_authority.h"
#include "platform/runtime/text.h"

#include <QInputDialog>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vekt::app::qt {
namespace {
namespace apptest = app::test;
using db::postgresql::test::Env;

// Of the second company, whose CNPJ root is the certificate's.
constexpr int kIdNota = 4;

class TextoDigitadoTest : public test::MainWindowFixture {
protected:
  static void SetUpTestSuite() { copia_ = apptest::CriarCopiaVendas(); }
  static void TearDownTestSuite() { apptest::DescartarCopiaVendas(copia_); }
  void SetUp() override {
    MainWindowFixture::SetUp();
    autoridade_.InstalarNaPastaDoPrograma();
    temporarios_.emplace("XDG_RUNTIME_DIR", pasta_.Path()); // the temporary files' folder
    apptest::PsqlRows("DELETE FROM vendas.nfecomunicacao WHERE idnotafiscal = " +
                          std::to_string(kIdNota),
                      copia_);
    {
      apptest::OutraEstacao estacao(copia_);
      std::unique_ptr<TNfe> nfe = estacao.Carregar(kIdNota);
      autoridade_.Autorizar(*nfe);
    }
    MainWindow &janela = Iniciar(
        {{"Database=\"" + Env("VEKT_TEST_PG_VENDAS") + "\"", "Database=\"" + copia_ + "\""}});
    auto lancador = std::make_unique<apptest::RecordingLauncher>();
    lancador_ = lancador.get();
    janela.Form.Lancador = std::move(lancador);
    janela.Form.Certificado = TNfeCertificado(autoridade_.NumeroSerie);
    Periodo(janela, runtime::EncodeDate(2000, 1, 1), runtime::EncodeDate(2100, 1, 1));
    ASSERT_TRUE(janela.Form.qryNF.Locate("idnotafiscal", runtime::Variant(kIdNota)));
    trocas_ = Trocas();
  }
  void TearDown() override {
    MainWindowFixture::TearDown();
    temporarios_.reset();
  }

  std::size_t Trocas() const {
    return autoridade_.sim.Log(apptest::AutoridadeSimulada::kPrefixo).size();
  }
  /// The invoice's communications after its authorisation: tipo/codigo and
  /// the letter's text.
  static std::vector<std::vector<std::string>> Comunicacoes() {
    return apptest::PsqlRows(
        "SELECT tipo || '/' || codigoretorno, COALESCE(textocartacorrecao, '') FROM "
        "vendas.nfecomunicacao WHERE idnotafiscal = " +
            std::to_string(kIdNota) + " AND tipo <> 0 ORDER BY idnfecomunicacao",
        copia_);
  }
  apptest::AutoridadeSimulada autoridade_;
  std::optional<vekt::testing::ScopedEnvironment> temporarios_;
  apptest::RecordingLauncher *lancador_ = nullptr;
  std::size_t trocas_ = 0;
  static inline std::string copia_;
};
} // namespace

// A letter with characters the code page lacks is refused at OK, naming
// them, and shown again; nothing is sent or stored. Written again, its
// accents typed as combining marks, it is sent (the letter's accents folded,
// as its document does) and stored as typed.
TEST_F(TextoDigitadoTest, TheCorrectionLetterIsStoredExactlyOrNotSent) {
  QString recusaQt, respostaQt, deNovo;
  WhenModals({[](QWidget &modal) {
                auto &form = dynamic_cast<TFrmInputMultlines &>(modal);
                form.memoTexto->setPlainText(
                    QString::fromUtf8("Corre\xC3\xA7\xC3\xA3o do endere\xC3\xA7o \xE5\x8F\x91\xE7"
                                      "\xA5\xA8 \xED\x85\x8C\xEC\x8A\xA4\xED\x8A\xB8 \xD7\xA2\xD7"
                                      "\x91\xD7\xA8\xD7\x99\xD7\xAA"));
                form.btOk->click();
              },
              ReadBox(recusaQt),
              [&](QWidget &modal) {
                auto &form = dynamic_cast<TFrmInputMultlines &>(modal);
                deNovo = form.memoTexto->toPlainText();
                form.memoTexto->setPlainText(
                    QString::fromUtf8("Correc\xCC\xA7"
                                      "a\xCC\x83o do endere\xC3\xA7o: rua Hy\xCC\x88"));
                form.btOk->click();
              },
              ReadBox(respostaQt)});
  janela_->menuEnviarCartaCorrecao->trigger();
  const std::string recusa = recusaQt.toStdString(), resposta = respostaQt.toStdString();

  EXPECT_EQ(recusa.rfind("O texto tem caracteres que o programa n\xC3\xA3o pode gravar nem enviar: "
                         "\"\xE5\x8F\x91\" (U+53D1), \"\xE7\xA5\xA8\" (U+7968), \"\xED\x85\x8C\" "
                         "(U+D14C), ",
                         0),
            0u)
      << recusa;
  EXPECT_NE(recusa.find("\"\xD7\xAA\" (U+05EA)."), std::string::npos) << recusa;
  EXPECT_TRUE(deNovo.contains(QString::fromUtf8("\xE5\x8F\x91"))); // as the person left it
  EXPECT_EQ(resposta.rfind("Carta de Corre\xC3\xA7\xC3\xA3o enviada com sucesso.", 0), 0u)
      << resposta;
  ASSERT_EQ(Trocas(), trocas_ + 1);
  const std::string pedido =
      autoridade_.sim.Log(apptest::AutoridadeSimulada::kPrefixo).back().request;
  EXPECT_NE(pedido.find("<xCorrecao>Correcao do endereco: rua Hy</xCorrecao>"), std::string::npos)
      << pedido;
  EXPECT_EQ(Comunicacoes(),
            (std::vector<std::vector<std::string>>{{"3/135", "Correção do endereço: rua Hÿ"}}));
}

// A cancellation's justification with an emoji is refused at OK and the
// dialog shown again; one of 256 characters is refused naming the limit.
// Neither reaches the authority or the database.
TEST_F(TextoDigitadoTest, ARefusedCancellationIsNeverSent) {
  QString recusa, limite;
  WhenModals({[](QWidget &modal) {
                auto &dialog = dynamic_cast<QInputDialog &>(modal);
                dialog.setTextValue(QString::fromUtf8("Cancelada a pedido \xF0\x9F\x98\x80"));
                dialog.accept();
              },
              ReadBox(recusa),
              [](QWidget &modal) { dynamic_cast<QInputDialog &>(modal).reject(); }});
  janela_->menuCancelarNFe->trigger();
  EXPECT_EQ(recusa.toStdString(),
            "O texto tem caracteres que o programa n\xC3\xA3o pode gravar nem enviar: "
            "\"\xF0\x9F\x98\x80\" (U+1F600).\nApague-os ou troque-os por outros.");

  WhenModals({[](QWidget &modal) {
                auto &dialog = dynamic_cast<QInputDialog &>(modal);
                dialog.setTextValue(QString(256, QChar('x')));
                dialog.accept();
              },
              ReadBox(limite)});
  janela_->menuCancelarNFe->trigger();
  EXPECT_EQ(limite.toStdString(),
            "A justificativa de cancelamento deve ter, no m\xC3\xA1ximo, 255 caracteres "
            "(tem 256).");
  EXPECT_EQ(Trocas(), trocas_);
  EXPECT_TRUE(Comunicacoes().empty());
  EXPECT_EQ(apptest::PsqlRow("SELECT nfestatus FROM vendas.notafiscal WHERE idnotafiscal = " +
                                 std::to_string(kIdNota),
                             copia_)[0],
            "3");
}
} // namespace vekt::app::qt
