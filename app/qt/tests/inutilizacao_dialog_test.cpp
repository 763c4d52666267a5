// The voiding window driven by its keys on the offscreen platform, voiding
// through the tax-authority simulator into a copy of the sales database.

#include <gtest/gtest.h>

#include "app/qt/inutilizacao_dialog.h"

#include "app/inutilizacao.h"
#include "app/invoice.h"
#include "app/qt/qt_dialogs.h"
#include "app/qt/qt_text.h"
#include "app/qt/tests/qt_test_app.h"
#include "app/tests/sales_database.h"
#include "app/tests/simulated_authority.h"
#include "fiscal/services/nfe_component.h"
#include "fiscal/services/web_services.h"
#include "platform/runtime/datetime.h"
#include "platform/runtime/files.h"
#include "platform/runtime/text.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <filesystem>
#include <functional>
#include <memory>
#include <utility>

namespace vekt::app::qt {
namespace {
class InutilizacaoDialogTest : public test::VendasCopiaTest {
protected:
  void SetUp() override {
    VendasCopiaTest::SetUp();
    EsquecerGuardadas();
    TestApplication();
    janela_ = std::make_unique<TFrmInutilizacaoDialog>(
        *contexto_, dialogs_, [this] { return &certificado_; },
        [this](const std::exception &e) { dialogs_.MostrarErro(e.what()); },
        [this](const std::string &mensagem) {
          esperas_.push_back(mensagem);
          if (aoEsperar_)
            aoEsperar_();
        });
    autoridade_.Apontar(*janela_->Form->ComponenteNFe);
    janela_->show();
    QApplication::setActiveWindow(janela_.get());
  }

  void TearDown() override {
    janela_.reset();
    EsquecerGuardadas();
    VendasCopiaTest::TearDown();
  }
  static void EsquecerGuardadas() {
    std::filesystem::remove_all(runtime::PathOfText(PastaInutilizacoesPendentes()));
  }
  /// The next request leaves after the server ended the window's database
  /// session: the authority's answer cannot be stored.
  void EncerrarAoTransmitir() {
    janela_->Form->ComponenteNFe->WebServices().Inutilizacao().AntesDeTransmitir =
        [this, feito = false]() mutable {
          if (!std::exchange(feito, true))
            test::EncerrarSessao(conexao_, copia_);
        };
  }
  /// Answers the next box with its button \p botao; its text.
  static void Responder(const char *botao, QString &texto) {
    WhenModal([botao, &texto](QWidget &modal) {
      auto &box = dynamic_cast<QMessageBox &>(modal);
      texto = box.text();
      for (QAbstractButton *b : box.buttons())
        if (b->text() == ToQString(botao))
          b->click();
    });
  }

  /// Presses OK with the keyboard and answers the box it shows; its text.
  QString Confirmar() {
    QString texto;
    WhenModal([&](QWidget &modal) {
      auto &box = dynamic_cast<QMessageBox &>(modal);
      texto = box.text();
      box.buttons().first()->click();
    });
    janela_->btOk->setFocus();
    QTest::keyClick(janela_->btOk, Qt::Key_Return);
    return texto;
  }

  test::AutoridadeSimulada autoridade_;
  TNfeCertificado certificado_{autoridade_.NumeroSerie};
  QtUserDialogs dialogs_{nullptr, "VektNFe"};
  std::unique_ptr<TFrmInutilizacaoDialog> janela_;
  std::vector<std::string> esperas_;
  std::function<void()> aoEsperar_; ///< at each change of the wait text
};

TEST_F(InutilizacaoDialogTest, TextsAndEnterMovingThroughTheFieldsEscCloses) {
  TFrmInutilizacaoDialog &j = *janela_;
  EXPECT_EQ(j.windowTitle(), ToQString("Inutilização de Numeração"));
  QStringList rotulos;
  for (QLabel *label : j.findChildren<QLabel *>())
    rotulos << label->text();
  rotulos.sort();
  EXPECT_EQ(rotulos, (QStringList{"Ano:", "Empresa:", ToQString("Justificativa:"),
                                  "Mod.:", "Num. Final:", "Num. Inicial:", ToQString("Série:")}));
  EXPECT_EQ(j.edNumInicial->text(), "1");
  EXPECT_EQ(j.edModelo->text(), "55");
  EXPECT_EQ(j.edAno->text(), QString::number(runtime::YearOf(runtime::Date())));
  ASSERT_EQ(j.cbEmpresas->count(), 3);
  EXPECT_EQ(j.cbEmpresas->currentIndex(), 0);
  EXPECT_EQ(j.cbEmpresas->itemText(1), ToQString("Comercial Guamá Ltda (11.222.333/0002-62)"));
  EXPECT_EQ(j.cbEmpresas->itemText(2), ToQString("Tapajós & Filhos Comércio ME"));
  EXPECT_TRUE(j.btOk->isDefault());

  j.edNumInicial->setFocus();
  QWidget *ordem[] = {j.edNumFinal, j.edAno, j.edModelo, j.edSerie, j.edJustificativa, j.btOk};
  for (QWidget *proximo : ordem) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_EQ(QApplication::focusWidget(), proximo) << proximo->metaObject()->className();
  }
  EXPECT_TRUE(j.isVisible()); // Enter never pressed OK on the way
  QTest::keyClick(j.edSerie, Qt::Key_Escape);
  EXPECT_FALSE(j.isVisible());
  EXPECT_EQ(j.result(), QDialog::Rejected);
}

TEST_F(InutilizacaoDialogTest, AnErrorKeepsTheWindowOpenAnd102ClosesIt) {
  TFrmInutilizacaoDialog &j = *janela_;
  j.edJustificativa->setText("Numeracao pulada por falha no sistema");
  j.edNumInicial->setText("10");
  j.edNumFinal->setText("9");
  EXPECT_EQ(Confirmar(), ToQString("O intervalo informado é inválido (10 a 9)."));
  EXPECT_TRUE(j.isVisible());
  EXPECT_TRUE(j.btOk->isEnabled());
  EXPECT_EQ(j.edNumFinal->text(), "9");

  j.cbEmpresas->setCurrentIndex(1);
  j.edNumFinal->setText("12");
  EXPECT_EQ(Confirmar(), ToQString("Inutilização de numeração homologado com sucesso.\n"
                                   "102 - Inutilização de número homologado"));
  EXPECT_FALSE(j.isVisible());
  EXPECT_EQ(j.result(), QDialog::Accepted);
  EXPECT_EQ(esperas_,
            (std::vector<std::string>{"Inutilizando a numeração na Sefaz, aguarde...", ""}));
  EXPECT_EQ(test::PsqlRow("SELECT numeracaoinicial, numeracaofinal, codigoretorno FROM "
                          "vendas.nfeinutilizacao ORDER BY idnfeinutilizacao DESC LIMIT 1",
                          copia_),
            (std::vector<std::string>{"10", "12", "102"}));
  EXPECT_NE(autoridade_.sim.Log(test::AutoridadeSimulada::kPrefixo)[0].request.find(
                "<CNPJ>11222333000262</CNPJ>"),
            std::string::npos);
}
// The desktop's close button pressed while the voiding waits for the
// authority: the window stays for the refusal that follows, and closes when
// nothing runs.
TEST_F(InutilizacaoDialogTest, ACloseWhileTheAuthorityIsAwaitedWaitsForTheVoiding) {
  TFrmInutilizacaoDialog &j = *janela_;
  j.edJustificativa->setText("Numeracao pulada por falha no sistema");
  j.edNumFinal->setText("3");
  autoridade_.Controlar("cStat.NfeInutilizacao=241");
  aoEsperar_ = [&] {
    if (esperas_.size() == 1) {
      EXPECT_FALSE(j.close());
    }
  };
  EXPECT_EQ(Confirmar(), ToQString("Erro: Falha na inutilização de numeração.\n"
                                   "241 - Rejeição: situação simulada"));
  EXPECT_TRUE(j.isVisible());
  EXPECT_EQ(esperas_.size(), 2u);
  EXPECT_TRUE(j.close());
  EXPECT_FALSE(j.isVisible());
  EXPECT_EQ(j.result(), QDialog::Rejected);
}
// The authority's answer not stored (the database lost while it answered):
// the box says to repeat the voiding, and the Enter that answers it leaves
// OK the focused default button, so the next Enter repeats it, which stores
// the kept answer, protocol and all, and sends nothing.
TEST_F(InutilizacaoDialogTest, AfterTheNotStoredBoxEnterRepeatsTheVoiding) {
  TFrmInutilizacaoDialog &j = *janela_;
  j.edJustificativa->setText("Numeracao pulada por falha no sistema");
  j.edNumInicial->setText("61");
  j.edNumFinal->setText("62");
  EncerrarAoTransmitir();
  const QString erro = Confirmar();
  EXPECT_TRUE(erro.startsWith(ToQString("A SEFAZ respondeu ao pedido de inutilização dos números "
                                        "61 a 62 (")))
      << erro.toStdString();
  EXPECT_TRUE(erro.contains(ToQString("Pressione OK para repetir a inutilização")))
      << erro.toStdString();
  ASSERT_TRUE(j.isVisible());
  EXPECT_EQ(j.focusWidget(), j.btOk);
  EXPECT_TRUE(j.btOk->isDefault());
  const std::size_t trocas = autoridade_.sim.Log(test::AutoridadeSimulada::kPrefixo).size();

  QString texto;
  WhenModal([&](QWidget &modal) {
    texto = dynamic_cast<QMessageBox &>(modal).text();
    modal.close();
  });
  QTest::keyClick(j.focusWidget(), Qt::Key_Return);
  EXPECT_EQ(texto, ToQString("Inutilização de numeração homologado com sucesso.\n"
                             "102 - Inutilização de número homologado"));
  EXPECT_FALSE(j.isVisible());
  EXPECT_EQ(autoridade_.sim.Log(test::AutoridadeSimulada::kPrefixo).size(), trocas);
  const std::vector<std::string> linha =
      test::PsqlRow("SELECT codigoretorno, length(protocolo) FROM vendas.nfeinutilizacao WHERE "
                    "numeracaoinicial = 61",
                    copia_);
  EXPECT_EQ(linha, (std::vector<std::string>{"102", "15"}));
}

// Holding an answer not stored, every way of closing asks first: Esc, the
// window's close button, Enter on Cancelar. "Não" keeps the window; "Sim"
// closes it and the answer waits on this computer for the next start.
TEST_F(InutilizacaoDialogTest, ClosingWithAnAnswerNotStoredAsksFirst) {
  TFrmInutilizacaoDialog &j = *janela_;
  j.edJustificativa->setText("Numeracao pulada por falha no sistema");
  j.edNumInicial->setText("64");
  j.edNumFinal->setText("64");
  EncerrarAoTransmitir();
  Confirmar();
  ASSERT_EQ(LerInutilizacoesPendentes(*contexto_).Pendentes.size(), 1u);
  const std::pair<const char *, std::function<void()>> modos[] = {
      {"Esc", [&] { QTest::keyClick(j.edSerie, Qt::Key_Escape); }},
      {"close button", [&] { EXPECT_FALSE(j.close()); }},
      {"Enter on Cancelar",
       [&] {
         j.btCancelar->setFocus();
         QTest::keyClick(j.btCancelar, Qt::Key_Return);
       }},
  };
  for (const auto &[modo, fechar] : modos) {
    SCOPED_TRACE(modo);
    QString pergunta;
    Responder("Não", pergunta);
    fechar();
    EXPECT_TRUE(pergunta.startsWith(
        ToQString("A SEFAZ respondeu e a resposta ainda não foi gravada no banco de dados:\n"
                  "A SEFAZ respondeu ao pedido de inutilização dos números 64 a 64 (")))
        << pergunta.toStdString();
    EXPECT_TRUE(pergunta.endsWith(ToQString("Fechar a janela assim mesmo?")));
    EXPECT_TRUE(j.isVisible());
  }
  QString pergunta;
  Responder("Sim", pergunta);
  QTest::keyClick(j.edSerie, Qt::Key_Escape);
  EXPECT_FALSE(j.isVisible());
  EXPECT_EQ(j.result(), QDialog::Rejected);
  EXPECT_EQ(LerInutilizacoesPendentes(*contexto_).Pendentes.size(), 1u);
}
} // namespace
} // namespace vekt::app::qt
