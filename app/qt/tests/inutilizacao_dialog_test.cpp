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
#include "platform/runtime/format.h"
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
using runtime::IntToStr;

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

  /// The exchanges the simulator had.
  std::size_t Trocas() const {
    return autoridade_.sim.Log(test::AutoridadeSimulada::kPrefixo).size();
  }
  /// The records of the sales copy.
  static int Registros() {
    return std::stoi(test::PsqlRow("SELECT count(*) FROM vendas.nfeinutilizacao", copia_)[0]);
  }
  /// The newest record's \p colunas.
  static std::vector<std::string> UltimoRegistro(const std::string &colunas) {
    return test::PsqlRow("SELECT " + colunas +
                             " FROM vendas.nfeinutilizacao ORDER BY idnfeinutilizacao DESC LIMIT 1",
                         copia_);
  }
  /// The window made again, \p ambiente its configuration's environment (1
  /// production, 2 homologation), the addresses of both leading to the
  /// simulator.
  void ReabrirNoAmbiente(int ambiente) {
    configuracao_->Ambiente = ambiente;
    janela_ = std::make_unique<TFrmInutilizacaoDialog>(
        *contexto_, dialogs_, [this] { return &certificado_; },
        [this](const std::exception &e) { dialogs_.MostrarErro(e.what()); },
        [](const std::string &) {});
    autoridade_.ApontarComProducao(*janela_->Form->ComponenteNFe);
    janela_->show();
    QApplication::setActiveWindow(janela_.get());
  }
  /// The fields of a voiding of \p inicial to \p final.
  void Faixa(const QString &inicial, const QString &final) {
    janela_->edJustificativa->setText("Numeracao pulada por falha no sistema");
    janela_->edNumInicial->setText(inicial);
    janela_->edNumFinal->setText(final);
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
  const QString sucesso = Confirmar();
  EXPECT_EQ(sucesso.toStdString(),
            ToQString("Inutilização de numeração homologado com sucesso.\nInutilizados os números "
                      "10 a 12 (ano " +
                      IntToStr(runtime::YearOf(runtime::Date())) +
                      ", modelo 55, série 1), protocolo " + UltimoRegistro("protocolo")[0] +
                      ".\n102 - Inutilização de número homologado")
                .toStdString());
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
  EXPECT_TRUE(texto.startsWith(ToQString("Inutilização de numeração homologado com sucesso.\n"
                                         "Inutilizados os números 61 a 62 (")))
      << texto.toStdString();
  EXPECT_TRUE(texto.endsWith(ToQString("102 - Inutilização de número homologado")));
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

// Characters the code page lacks, typed into any field, are named (as shown
// and by code point) before anything is read: nothing is sent or stored, the
// window stays on that field with the text as typed.
TEST_F(InutilizacaoDialogTest, EveryFieldRefusesCharactersTheCodePageLacks) {
  TFrmInutilizacaoDialog &j = *janela_;
  const struct {
    QLineEdit *campo;
    const char *nome;
    QString texto, nomeados;
  } casos[] = {
      {j.edJustificativa, "Justificativa",
       QString::fromUtf8("Numera\xC3\xA7\xC3\xA3o \xE5\x8F\x91\xE7\xA5\xA8 \xD7\xA2\xD7\x91 "
                         "\xF0\x9F\x98\x80 \xE5\x8F\x91"),
       QString::fromUtf8("\"\xE5\x8F\x91\" (U+53D1), \"\xE7\xA5\xA8\" (U+7968), \"\xD7\xA2\" "
                         "(U+05E2), \"\xD7\x91\" (U+05D1), \"\xF0\x9F\x98\x80\" (U+1F600)")},
      // Full-width digits, as an input method types them.
      {j.edNumInicial, "Num. Inicial", QString::fromUtf8("\xEF\xBC\x91\xEF\xBC\x92"),
       QString::fromUtf8("\"\xEF\xBC\x91\" (U+FF11), \"\xEF\xBC\x92\" (U+FF12)")},
      // An accent no letter of the code page carries stays one of its own.
      {j.edSerie, "Série", QString::fromUtf8("1\xCC\x81"),
       QString::fromUtf8("\"\xCC\x81\" (U+0301)")},
  };
  for (const auto &caso : casos) {
    SCOPED_TRACE(caso.nome);
    Faixa("51", "51");
    caso.campo->setText(caso.texto);
    EXPECT_EQ(Confirmar().toStdString(),
              (ToQString(std::string("O campo \"") + caso.nome +
                         "\" tem caracteres que o programa não pode gravar nem enviar: ") +
               caso.nomeados + ToQString(".\nApague-os ou troque-os por outros."))
                  .toStdString());
    EXPECT_TRUE(j.isVisible());
    EXPECT_EQ(j.focusWidget(), caso.campo);
    EXPECT_EQ(caso.campo->text(), caso.texto);
    caso.campo->setText(caso.campo == j.edSerie ? "1" : "");
  }
  EXPECT_EQ(Trocas(), 0u);
  EXPECT_TRUE(esperas_.empty());
  EXPECT_EQ(test::PsqlRow("SELECT count(*) FROM vendas.nfeinutilizacao WHERE numeracaoinicial = 51",
                          copia_)[0],
            "0");
}

// A letter typed as its base and a combining accent is the letter; the code
// page's own characters at its edges pass the window exactly: "ÿ" is sent and
// stored as typed, accents too (a voiding keeps them), while "€", "Œ" and
// control characters, which the authority's pattern (the blank to "ÿ")
// lacks, are named before anything is sent.
TEST_F(InutilizacaoDialogTest, ComposedAccentsAndTheCodePagesEdgesAreTakenExactly) {
  TFrmInutilizacaoDialog &j = *janela_;
  Faixa("52", "52");
  j.edJustificativa->setText(
      QString::fromUtf8("Numera\xC3\xA7\xC3\xA3o pulada: \xE2\x82\xAC 10 \xC5\x92 \xE2\x82\xAC"));
  EXPECT_EQ(FromQString(Confirmar()),
            "A justificativa tem caracteres que a SEFAZ não aceita: \"€\", \"Œ\".");
  // A voiding sends its text unfolded: a pasted tab or line break is no
  // character of that pattern either.
  j.edJustificativa->setText(ToQString("Numeração\tpulada\tpor falha\n"));
  EXPECT_EQ(FromQString(Confirmar()),
            "A justificativa tem caracteres que a SEFAZ não aceita: U+0009, U+000A.");
  EXPECT_EQ(Trocas(), 0u);
  // "Numeração" with its cedilla and tilde typed as combining marks.
  j.edJustificativa->setText(QString::fromUtf8("Numerac\xCC\xA7"
                                               "a\xCC\x83o pulada: \xC3\xBF"));
  const std::string resposta = FromQString(Confirmar());
  EXPECT_EQ(resposta.rfind("Inutilização de numeração homologado com sucesso.", 0), 0u) << resposta;
  const std::string typed = "Numeração pulada: ÿ";
  EXPECT_EQ(UltimoRegistro("justificativa, codigoretorno"),
            (std::vector<std::string>{typed, "102"}));
  EXPECT_NE(autoridade_.sim.Log(test::AutoridadeSimulada::kPrefixo)
                .back()
                .request.find("<xJust>" + runtime::Cp1252ToUtf8(typed) + "</xJust>"),
            std::string::npos);
}

// A number field takes decimal digits, with blanks around them only: the
// hexadecimal StrToInt reads, signs and inner blanks are refused naming the
// field, and so are more digits than the authority takes.
TEST_F(InutilizacaoDialogTest, NumberFieldsTakeDecimalDigitsOnly) {
  TFrmInutilizacaoDialog &j = *janela_;
  const struct {
    QLineEdit *campo;
    const char *nome;
    const char *texto;
  } campos[] = {{j.edNumInicial, "Num. Inicial", nullptr},
                {j.edNumFinal, "Num. Final", nullptr},
                {j.edAno, "Ano", nullptr},
                {j.edModelo, "Mod.", nullptr},
                {j.edSerie, "Série", nullptr}};
  const char *const recusados[] = {"x4B1", "$4B2", "0x9", "X9", "+5", "-5", "1 2", "5,0", "1e3"};
  for (const auto &campo : campos)
    for (const char *texto : recusados) {
      SCOPED_TRACE(std::string(campo.nome) + " " + texto);
      Faixa("53", "53");
      j.edAno->setText(QString::number(runtime::YearOf(runtime::Date())));
      j.edModelo->setText("55");
      j.edSerie->setText("1");
      campo.campo->setText(texto);
      EXPECT_EQ(FromQString(Confirmar()), std::string("O campo \"") + campo.nome +
                                              "\" aceita só algarismos (0 a 9): \"" + texto +
                                              "\".");
    }
  const struct {
    QLineEdit *campo;
    const char *texto, *erro;
  } limites[] = {
      {j.edNumFinal, "1234567890",
       "O campo \"Num. Final\" aceita no máximo 9 algarismos: \"1234567890\"."},
      {j.edSerie, "1000", "O campo \"Série\" aceita no máximo 3 algarismos: \"1000\"."},
      {j.edModelo, "155", "O campo \"Mod.\" aceita no máximo 2 algarismos: \"155\"."},
      {j.edAno, "   ", "O campo \"Ano\" deve ser preenchido."},
  };
  for (const auto &limite : limites) {
    SCOPED_TRACE(limite.texto);
    Faixa("53", "53");
    j.edAno->setText(QString::number(runtime::YearOf(runtime::Date())));
    j.edModelo->setText("55");
    j.edSerie->setText("1");
    limite.campo->setText(limite.texto);
    EXPECT_EQ(FromQString(Confirmar()), limite.erro);
  }
  EXPECT_EQ(Trocas(), 0u);
  const int antes = Registros();

  // Blanks around the digits, and leading zeros, are the number.
  Faixa(" 054 ", "000000000054\t");
  j.edAno->setText(QString::number(runtime::YearOf(runtime::Date())));
  j.edModelo->setText(" 55");
  j.edSerie->setText("001 ");
  EXPECT_EQ(FromQString(Confirmar())
                .rfind("Inutilização de numeração homologado com sucesso.\n"
                       "Inutilizados os números 54 a 54 (ano ",
                       0),
            0u);
  EXPECT_EQ(Registros(), antes + 1);
  EXPECT_EQ(UltimoRegistro("numeracaoinicial, numeracaofinal, modelo, serie, codigoretorno"),
            (std::vector<std::string>{"54", "54", "55", "1", "102"}));
  const std::string pedido = autoridade_.sim.Log(test::AutoridadeSimulada::kPrefixo).back().request;
  EXPECT_NE(pedido.find("<serie>1</serie><nNFIni>54</nNFIni><nNFFin>54</nNFFin>"),
            std::string::npos)
      << pedido;
}

// The justification's column and the authority both take 255 characters:
// 256 are refused naming the limit, before anything is sent or stored; 255
// are sent and stored whole.
TEST_F(InutilizacaoDialogTest, AJustificationOf255IsSentAnd256Refused) {
  TFrmInutilizacaoDialog &j = *janela_;
  const std::string longa = "Numeracao pulada por falha no sistema " + std::string(217, 'x');
  ASSERT_EQ(longa.size(), 255u);
  Faixa("56", "56");
  j.edJustificativa->setText(ToQString(longa + "y"));
  EXPECT_EQ(FromQString(Confirmar()),
            "A justificativa deve ter, no máximo, 255 caracteres (tem 256).");
  EXPECT_EQ(Trocas(), 0u);
  const int antes = Registros();
  j.edJustificativa->setText(ToQString(longa));
  EXPECT_EQ(FromQString(Confirmar()).rfind("Inutilização de numeração homologado com sucesso.", 0),
            0u);
  EXPECT_EQ(Registros(), antes + 1);
  EXPECT_EQ(UltimoRegistro("justificativa, codigoretorno"),
            (std::vector<std::string>{longa, "102"}));
  EXPECT_NE(autoridade_.sim.Log(test::AutoridadeSimulada::kPrefixo)
                .back()
                .request.find("<xJust>" + longa + "</xJust>"),
            std::string::npos);
}

// A range the database holds as voided (the authority's 102, or an attempt
// a repeat's 563 confirmed) is refused before anything is sent, naming what
// is voided; another branch's same range is its own. The success box names
// the range voided.
TEST_F(InutilizacaoDialogTest, ARangeHeldAsVoidedIsRefusedBeforeAnythingIsSent) {
  const std::string ano = QString::number(runtime::YearOf(runtime::Date())).toStdString();
  Faixa("71", "72");
  const QString sucesso = Confirmar();
  const std::string protocolo = UltimoRegistro("protocolo")[0];
  ASSERT_EQ(protocolo.size(), 15u);
  EXPECT_EQ(FromQString(sucesso), "Inutilização de numeração homologado com sucesso.\nInutilizados "
                                  "os números 71 a 72 (ano " +
                                      ano + ", modelo 55, série 1), protocolo " + protocolo +
                                      ".\n102 - Inutilização de número homologado");

  // As a confirmed 563 leaves an attempt: 102 without a protocol.
  test::PsqlRows("INSERT INTO vendas.nfeinutilizacao (idusuario, numeracaoinicial, "
                 "numeracaofinal, ano, modelo, serie, justificativa, codigoretorno, "
                 "mensagemretorno, xmldados, protocolo) VALUES (7, 74, 74, " +
                     ano +
                     ", '55', 1, 'Numeracao pulada por falha', 102, 'confirmada', "
                     "convert_to('<inutNFe><infInut><tpAmb>2</tpAmb><CNPJ>11222333000181</CNPJ>"
                     "</infInut></inutNFe>', 'WIN1252'), '')",
                 copia_);
  ReabrirNoAmbiente(2);
  const std::size_t trocas = Trocas();
  const int registros = Registros();
  Faixa("70", "74");
  EXPECT_EQ(FromQString(Confirmar()),
            "A numeração informada já está inutilizada: números 71 a 72 (ano " + ano +
                ", modelo 55, série 1), protocolo " + protocolo + "; números 74 a 74 (ano " + ano +
                ", modelo 55, série 1).");
  EXPECT_EQ(Trocas(), trocas);
  EXPECT_EQ(Registros(), registros);
  EXPECT_TRUE(janela_->isVisible());

  // The second branch's CNPJ: nothing of it is voided.
  janela_->cbEmpresas->setCurrentIndex(1);
  Faixa("71", "72");
  EXPECT_EQ(FromQString(Confirmar()).rfind("Inutilização de numeração homologado com sucesso.", 0),
            0u);
  EXPECT_EQ(Trocas(), trocas + 1);
}

// The year typed with two digits is the range voided with four: refused
// before anything is sent. The same numbers in production are production's
// own: they go to its authority (the simulator, of homologation, refuses
// the environment).
TEST_F(InutilizacaoDialogTest, AVoidedRangeIsTheSameWhateverDigitsItsYearHasInItsEnvironmentOnly) {
  const int ano = runtime::YearOf(runtime::Date());
  Faixa("81", "81");
  janela_->edAno->setText(QString::number(ano));
  EXPECT_EQ(FromQString(Confirmar()).rfind("Inutilização de numeração homologado com sucesso.", 0),
            0u);
  const std::string protocolo = UltimoRegistro("protocolo")[0];
  const std::size_t trocas = Trocas();
  const int registros = Registros();
  ReabrirNoAmbiente(2);
  Faixa("81", "81");
  janela_->edAno->setText(QString::number(ano % 100));
  EXPECT_EQ(FromQString(Confirmar()),
            "A numeração informada já está inutilizada: números 81 a 81 (ano " +
                std::to_string(ano) + ", modelo 55, série 1), protocolo " + protocolo + ".");
  EXPECT_TRUE(janela_->isVisible());
  EXPECT_EQ(janela_->edAno->text(), QString::number(ano % 100));
  EXPECT_EQ(Trocas(), trocas);
  EXPECT_EQ(Registros(), registros);

  ReabrirNoAmbiente(1);
  Faixa("81", "81");
  EXPECT_EQ(FromQString(Confirmar()),
            "Erro: Falha na inutilização de numeração.\n252 - Rejeição: Ambiente informado diverge "
            "do Ambiente de recebimento");
  ASSERT_EQ(Trocas(), trocas + 1);
  EXPECT_NE(autoridade_.sim.Log(test::AutoridadeSimulada::kPrefixo)
                .back()
                .request.find("<tpAmb>1</tpAmb>"),
            std::string::npos);
  EXPECT_EQ(UltimoRegistro("numeracaoinicial, codigoretorno"),
            (std::vector<std::string>{"81", "252"}));
}

// What the person cannot see is named all the same: a zero-width no-break
// space (U+FEFF, pasted from web pages) wherever it is in the justification,
// by its code point; nothing is sent. Blanks of any kind around the digits
// of a number (a no-break space, a figure space) are blanks.
TEST_F(InutilizacaoDialogTest, InvisibleCharactersAreNamedBlanksAroundNumbersAreBlanks) {
  TFrmInutilizacaoDialog &j = *janela_;
  const QString bom(QChar(0xFEFF));
  const QString justificativa = ToQString("Numeracao pulada por falha no sistema");
  const QString casos[] = {bom + justificativa, justificativa.left(9) + bom + justificativa.mid(9),
                           justificativa + bom};
  for (const QString &caso : casos) {
    SCOPED_TRACE(caso.indexOf(bom));
    Faixa("57", "57");
    j.edJustificativa->setText(caso);
    EXPECT_EQ(Confirmar().toStdString(),
              (ToQString("O campo \"Justificativa\" tem caracteres que o programa não pode gravar "
                         "nem enviar: \"") +
               bom + ToQString("\" (U+FEFF).\nApague-os ou troque-os por outros."))
                  .toStdString());
    EXPECT_EQ(j.focusWidget(), j.edJustificativa);
    EXPECT_EQ(j.edJustificativa->text(), caso);
  }
  EXPECT_EQ(Trocas(), 0u);
  EXPECT_TRUE(esperas_.empty());

  const QString nbsp(QChar(0x00A0)), figura(QChar(0x2007));
  Faixa(nbsp + "57" + figura, figura + "57" + nbsp);
  j.edAno->setText(figura + QString::number(runtime::YearOf(runtime::Date())) + nbsp);
  j.edSerie->setText(nbsp + figura + "1");
  const QString resposta = Confirmar();
  EXPECT_TRUE(resposta.startsWith(ToQString("Inutilização de numeração homologado com sucesso.\n"
                                            "Inutilizados os números 57 a 57 (")))
      << resposta.toStdString();
  EXPECT_EQ(UltimoRegistro("numeracaoinicial, numeracaofinal, serie, codigoretorno"),
            (std::vector<std::string>{"57", "57", "1", "102"}));
}

// The authority's 563 says the range was voided by an earlier request: told
// so, naming the range, not as a failure of the voiding.
TEST_F(InutilizacaoDialogTest, A563IsToldAsWhatItSays) {
  const std::string ano = QString::number(runtime::YearOf(runtime::Date())).toStdString();
  autoridade_.Controlar("cStat.nfeinutilizacao=563");
  Faixa("59", "59");
  EXPECT_EQ(FromQString(Confirmar()),
            "Erro: Os números 59 a 59 (ano " + ano +
                ", modelo 55, série 1) já estavam inutilizados na SEFAZ por um pedido anterior, "
                "cuja resposta não está gravada neste banco de dados.\n563 - Rejeição: situação "
                "simulada");
  EXPECT_EQ(UltimoRegistro("numeracaoinicial, codigoretorno"),
            (std::vector<std::string>{"59", "563"}));
}
} // namespace
} // namespace vekt::app::qt
