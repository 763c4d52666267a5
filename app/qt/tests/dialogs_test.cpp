/*
 * Drives the modal dialogs behind QtUserDialogs the way a person would, then checks what was
 * shown, the answer returned and the caller's string. A test that opens a dialog first registers
 * its handler with WhenModal or WhenModals, because the opening call returns only once the dialog
 * is closed; the handler types, clicks and has to end the dialog. What the handler sees leaves
 * through captured locals, compared after the call. The save dialog tests also poll through the
 * event loop for what Qt reads on another thread, and send the user's settings to a temporary
 * folder.
 */
#include <gtest/gtest.h>

#include "app/qt/input_dialogs.h"
#include "app/qt/qt_dialogs.h"
#include "app/qt/qt_text.h"
#include "app/qt/tests/qt_test_app.h"
#include "fiscal/model/xml_document.h"

#include "platform/testing/test_support.h"

#include <QApplication>
#include <QFileDialog>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>
#include <QTranslator>
#include <QTreeView>

#include <array>
#include <filesystem>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace vekt::app::qt {
namespace {
class DialogsTest : public ::testing::Test {
protected:
  // The fixture, and dialogs_ with it, is constructed before SetUp runs; widgets are made only in
  // the test bodies, after this call.
  void SetUp() override { TestApplication(); }
  QtUserDialogs dialogs_{nullptr, "VektWin - Emissor de NF-e"};
};

// Sorted, so that a comparison doesn't depend on the order in which the platform lays out the
// buttons: the question box gives "Não", "Sim" wherever each one stands.
QStringList ButtonTexts(QMessageBox &box) {
  QStringList texts;
  for (QAbstractButton *button : box.buttons())
    texts << button->text();
  texts.sort();
  return texts;
}
} // namespace

TEST_F(DialogsTest, BoxesShowPlainTextUnderTheApplicationTitle) {
  QString title, text;
  QStringList buttons;
  Qt::TextFormat format = Qt::AutoText;
  // Copies the box's state into the locals above while the box exists, and hands the box back for
  // the caller to click. The cast to a reference throws if the modal window is anything but a
  // message box.
  auto look = [&](QWidget &modal) {
    auto &box = dynamic_cast<QMessageBox &>(modal);
    // Wide enough for the whole title beside the window manager's buttons,
    // however short the text.
    EXPECT_GE(box.width(), LarguraDoTitulo(box.windowTitle())) << box.text().toStdString();
    title = box.windowTitle();
    text = box.text();
    format = box.textFormat();
    buttons = ButtonTexts(box);
    return &box;
  };
  WhenModal([&](QWidget &modal) { look(modal)->buttons().first()->click(); });
  dialogs_.MostrarErro("<NFe>inválida</NFe>\r\nLinha 2");
  EXPECT_EQ(title, "VektWin - Emissor de NF-e");
  // The literal passed in is in the program's Windows-1252 text, this one in UTF-8 bytes, so the
  // conversion is checked too. CR LF comes out as a single LF, and the tags stay visible as
  // characters.
  EXPECT_EQ(text, QString::fromUtf8("<NFe>inv\xC3\xA1lida</NFe>\nLinha 2"));
  EXPECT_EQ(format, Qt::PlainText);
  EXPECT_EQ(buttons, QStringList{"OK"});

  struct Case {
    const char *press;
    bool answer;
  };
  for (const Case &c : {Case{"Sim", true}, Case{"N\xC3\xA3o", false}}) {
    SCOPED_TRACE(c.press);
    // look runs before the click, so buttons holds this box's labels and not those of the OK box
    // before it. A label that matched no button would leave the box open, as nothing else here
    // closes it.
    WhenModal([&](QWidget &modal) {
      for (QAbstractButton *button : look(modal)->buttons())
        if (button->text() == QString::fromUtf8(c.press))
          button->click();
    });
    EXPECT_EQ(dialogs_.Perguntar("Confirma?"), c.answer);
    EXPECT_EQ(buttons, (QStringList{QString::fromUtf8("N\xC3\xA3o"), "Sim"}));
  }
}

TEST_F(DialogsTest, MultiLineInputReturnsCrLfAndCancelKeepsTheText) {
  // In and out parameter of the three calls below, which build on one another: the first replaces
  // it, the cancelled one must leave it alone, the last empties it.
  std::string texto = "Linha 1\r\nLinha 2";
  QString shown, caption;
  WhenModal([&](QWidget &modal) {
    auto &form = dynamic_cast<TFrmInputMultlines &>(modal);
    caption = form.windowTitle();
    EXPECT_GE(form.width(), LarguraDoTitulo(caption));
    shown = form.memoTexto->toPlainText();
    form.memoTexto->clear();
    form.memoTexto->insertPlainText(
        QString::fromUtf8("Corre\xC3\xA7\xC3\xA3o")); // not ASCII: no key

    // Return starts a new line in the editor, which the dialog hands back as CR LF: "Correção",
    // Return, "fim" becomes "Correção\r\nfim". On the way in the opposite happens, the CR LF of
    // texto being shown as a single LF.
    QTest::keyClick(form.memoTexto, Qt::Key_Return);
    QTest::keyClicks(form.memoTexto, "fim");
    form.btOk->click();
  });
  EXPECT_TRUE(dialogs_.InputMultilinhas("Digite o texto da Carta de Correção", texto));
  EXPECT_EQ(caption, ToQString("Digite o texto da Carta de Correção"));
  EXPECT_EQ(shown, "Linha 1\nLinha 2");
  EXPECT_EQ(texto, "Correção\r\nfim");

  WhenModal([](QWidget &modal) {
    auto &form = dynamic_cast<TFrmInputMultlines &>(modal);
    QTest::keyClicks(form.memoTexto, "perdido");
    form.btCancelar->click();
  });
  EXPECT_FALSE(dialogs_.InputMultilinhas("Carta", texto));
  EXPECT_EQ(texto, "Correção\r\nfim");

  WhenModal([](QWidget &modal) {
    auto &form = dynamic_cast<TFrmInputMultlines &>(modal);
    form.memoTexto->clear();
    form.btOk->click();
  });
  // An empty text confirmed with OK is still an answer: the result is true and texto becomes
  // empty. Only the return value tells this from Cancelar.
  EXPECT_TRUE(dialogs_.InputMultilinhas("Carta", texto));
  EXPECT_EQ(texto, "");
}

// Tab leaves the text for the OK button, typing nothing into it; Enter, a
// line of the text, still types.
namespace {
// oQue is text of the program's code page and goes through ToQString; nomeados has to be UTF-8,
// since it quotes the very characters that code page can't hold.
QString Recusa(const char *oQue, const char *nomeados) {
  return ToQString(std::string(oQue) +
                   " tem caracteres que o programa não pode gravar nem enviar: ") +
         QString::fromUtf8(nomeados) + ToQString(".\nApague-os ou troque-os por outros.");
}
} // namespace

// Every dialog a person types into refuses, at OK, characters Windows-1252
// lacks, naming them, and shows itself again as the person left it; a letter
// typed as its base and a combining accent is taken as the letter, and the
// code page's edges (€, Œ, ÿ) exactly.
TEST_F(DialogsTest, TypedDialogsRefuseWhatTheCodePageLacksAndShowTheTextAgain) {
  QString recusa, deNovo;
  std::string texto = "inicial";
  // The three handlers meet three windows in turn, all within one InputBox call: the dialog with
  // the bad text, the refusal box, whose text goes to recusa, and the dialog shown again. A
  // refusal therefore doesn't return to the caller.
  WhenModals({[](QWidget &modal) {
                auto &dialog = dynamic_cast<QInputDialog &>(modal);
                dialog.setTextValue(QString::fromUtf8("Pedido \xE5\x8F\x91\xE7\xA5\xA8 errado"));
                dialog.accept();
              },
              ReadBox(recusa),
              [&](QWidget &modal) {
                auto &dialog = dynamic_cast<QInputDialog &>(modal);
                deNovo = dialog.textValue();
                // An e followed by U+0301 fits the code page only once composed into é, as the
                // accent alone has no place there. Composition must thus come before the check, or
                // this text would be refused as well.
                dialog.setTextValue(QString::fromUtf8("Pedido errado e\xCC\x81 \xE2\x82\xAC "
                                                      "\xC5\x92 \xC3\xBF"));
                dialog.accept();
              }});
  EXPECT_TRUE(dialogs_.InputBox("Justificativa", "Digite", texto));
  EXPECT_EQ(
      recusa.toStdString(),
      Recusa("O texto", "\"\xE5\x8F\x91\" (U+53D1), \"\xE7\xA5\xA8\" (U+7968)").toStdString());
  EXPECT_EQ(deNovo, QString::fromUtf8("Pedido \xE5\x8F\x91\xE7\xA5\xA8 errado"));
  EXPECT_EQ(texto, "Pedido errado é € Œ ÿ");

  WhenModals(
      {[](QWidget &modal) {
         auto &form = dynamic_cast<TFrmInputMultlines &>(modal);
         // The ç and the line break pass; the two Hebrew letters and the emoji don't. U+1F600
         // takes two UTF-16 units in a QString, yet must be named once, as one character with its
         // full code point.
         form.memoTexto->setPlainText(
             QString::fromUtf8("Endere\xC3\xA7o\n\xD7\xA2\xD7\x91 \xF0\x9F\x98\x80"));
         form.btOk->click();
       },
       ReadBox(recusa),
       [](QWidget &modal) { dynamic_cast<TFrmInputMultlines &>(modal).btCancelar->click(); }});
  // Cancelling after a refusal is an ordinary cancel: false, with texto still holding what
  // InputBox stored above.
  EXPECT_FALSE(dialogs_.InputMultilinhas("Carta", texto));
  EXPECT_EQ(recusa.toStdString(),
            Recusa("O texto", "\"\xD7\xA2\" (U+05E2), \"\xD7\x91\" (U+05D1), \"\xF0\x9F\x98\x80\" "
                              "(U+1F600)")
                .toStdString());
  EXPECT_EQ(texto, "Pedido errado é € Œ ÿ");

  std::string xml = "<NFe><xNome>Loja</xNome></NFe>";
  WhenModals({[](QWidget &modal) {
                auto &editor = dynamic_cast<TFrmEdicaoXML &>(modal);
                editor.memoXML->setPlainText(
                    QString::fromUtf8("<NFe><xNome>Loja \xE5\x8F\x91</xNome></NFe>"));
                editor.btnSalvar->click();
              },
              ReadBox(recusa),
              [&](QWidget &modal) {
                auto &editor = dynamic_cast<TFrmEdicaoXML &>(modal);
                deNovo = editor.memoXML->toPlainText();
                editor.memoXML->setPlainText(QString::fromUtf8("<NFe><xNome>Lojac\xCC\xA7"
                                                               "a \xE2\x82\xAC</xNome></NFe>"));
                editor.btnSalvar->click();
              }});
  EXPECT_TRUE(dialogs_.EditarXML(xml));
  EXPECT_EQ(recusa.toStdString(), Recusa("O XML", "\"\xE5\x8F\x91\" (U+53D1)").toStdString());
  EXPECT_EQ(deNovo, QString::fromUtf8("<NFe><xNome>Loja \xE5\x8F\x91</xNome></NFe>"));
  // The XML comes back in UTF-8, unlike the other dialogs' text: c with U+0327 becomes the bytes
  // C3 A7, and the euro sign E2 82 AC. The literal is split because the letter a is also a
  // hexadecimal digit and would be read as part of the escape before it.
  EXPECT_EQ(xml, "<NFe><xNome>Loja\xC3\xA7"
                 "a \xE2\x82\xAC</xNome></NFe>"); // composed

  vekt::testing::TempFolder pasta;
  std::string arquivo = pasta.File("4711.xml");
  WhenModals({[&](QWidget &modal) {
                auto &dialog = dynamic_cast<QFileDialog &>(modal);
                // fileNameEdit is the object name inside Qt's own file dialog. With a native
                // dialog there would be no such child, and findChild would return null.
                dialog.findChild<QLineEdit *>("fileNameEdit")
                    ->setText(QString::fromUtf8(pasta.File("nota \xE5\x8F\x91.xml").c_str()));
                // accept is protected in QFileDialog but public in QDialog. The call through the
                // base is virtual, so the file dialog's own handling of the typed name still runs.
                static_cast<QDialog &>(dialog).accept();
              },
              ReadBox(recusa),
              [&](QWidget &modal) {
                auto &dialog = dynamic_cast<QFileDialog &>(modal);
                dialog.findChild<QLineEdit *>("fileNameEdit")
                    ->setText(ToQString(pasta.File("nota € Œ ÿ.xml")));
                static_cast<QDialog &>(dialog).accept();
              }});
  ASSERT_TRUE(dialogs_.SalvarArquivo("Salvar XML", "Arquivos XML (*.xml)", arquivo));
  EXPECT_EQ(recusa.toStdString(),
            Recusa("O nome do arquivo", "\"\xE5\x8F\x91\" (U+53D1)").toStdString());
  EXPECT_EQ(arquivo, pasta.File("nota € Œ ÿ.xml"));
}

TEST_F(DialogsTest, TabMovesTheFocusOutOfTheMultiLineInput) {
  std::string texto;
  bool noOk = false;
  WhenModal([&](QWidget &modal) {
    auto &form = dynamic_cast<TFrmInputMultlines &>(modal);
    QTest::keyClicks(form.memoTexto, "Peso");
    QTest::keyClick(form.memoTexto, Qt::Key_Tab);
    // focusWidget gives the form's focused child even when the window isn't active. The keys that
    // follow are sent straight to memoTexto, so they reach it although the focus has moved on, and
    // the result shows that Tab left no character behind.
    noOk = form.focusWidget() == form.btOk;
    QTest::keyClick(form.memoTexto, Qt::Key_Return);
    QTest::keyClicks(form.memoTexto, "bruto");
    form.btOk->click();
  });
  EXPECT_TRUE(dialogs_.InputMultilinhas("Carta", texto));
  EXPECT_EQ(texto, "Peso\r\nbruto");
  EXPECT_TRUE(noOk);
}

TEST_F(DialogsTest, XmlEditorFormatsSelectsAllAndSavesOnlyWithSalvar) {
  const std::string xml =
      "<?xml version=\"1.0\" "
      "encoding=\"UTF-8\"?><NFe><infNFe><xNome>S\xC3\xA3o</xNome></infNFe></NFe>";
  std::string edited = xml;
  QString shown;
  bool allSelected = false;
  WhenModal([&](QWidget &modal) {
    auto &editor = dynamic_cast<TFrmEdicaoXML &>(modal);
    shown = editor.memoXML->toPlainText();
    QTest::keyClick(editor.memoXML, Qt::Key_A, Qt::ControlModifier);
    // Lengths are compared, not texts, because selectedText marks line breaks with U+2029 where
    // toPlainText uses LF. Both count one character per break.
    allSelected = editor.memoXML->textCursor().selectedText().size() == shown.size();
    editor.reject(); // closed without "&Salvar"
  });
  EXPECT_FALSE(dialogs_.EditarXML(edited));
  // The editor showed the indented layout, but closing it without saving leaves the caller's
  // one-line XML untouched.
  EXPECT_EQ(edited, xml);
  EXPECT_TRUE(allSelected);
  EXPECT_TRUE(shown.contains(QString::fromUtf8("\n    <xNome>S\xC3\xA3o</xNome>\n")))
      << shown.toStdString();

  WhenModal([](QWidget &modal) {
    auto &editor = dynamic_cast<TFrmEdicaoXML &>(modal);
    QTest::keyClick(editor.memoXML, Qt::Key_End, Qt::ControlModifier);
    QTest::keyClicks(editor.memoXML, "<!-- x -->");
    editor.btnSalvar->click();
  });
  EXPECT_TRUE(dialogs_.EditarXML(edited));
  // The formatted text ends with a line break, so what is typed at its end lands on a line of its
  // own. Saving returns the indented layout, with LF line ends and the typed comment.
  EXPECT_NE(edited.find("</NFe>\n<!-- x -->"), std::string::npos) << edited;
  EXPECT_NE(edited.find("S\xC3\xA3o"), std::string::npos);
}

// The editor is never shown here; FormatarXML works on whatever memoXML holds.
TEST_F(DialogsTest, XmlEditorFormatsTheTextTheUserLeftInIt) {
  TFrmEdicaoXML editor;
  editor.memoXML->setPlainText(
      QString::fromUtf8("<?xml version=\"1.0\" encoding=\"UTF-8\"?><NFe><infNFe>"
                        "<xNome>S\xC3\xA3o</xNome></infNFe></NFe>"));
  editor.FormatarXML();
  const QString shown = editor.memoXML->toPlainText();
  EXPECT_TRUE(shown.contains(QString::fromUtf8("<infNFe>\n    <xNome>S\xC3\xA3o</xNome>\n")))
      << shown.toStdString();
  editor.FormatarXML(); // a formatted text stays as it is
  EXPECT_EQ(editor.memoXML->toPlainText(), shown);
}

TEST_F(DialogsTest, XmlEditorRefusesATextThatDoesNotParseBeforeShowing) {
  std::string xml = "<NFe><infNFe></NFe>";
  // No handler is registered, as the parse has to fail before a window opens; a dialog that did
  // open would wait here with nobody to close it.
  EXPECT_THROW(dialogs_.EditarXML(xml), fiscal::model::EVektXmlException);
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  EXPECT_EQ(xml, "<NFe><infNFe></NFe>");
}

namespace {
// Runs \p olhar once the file list of \p dialog shows its files: Qt reads
// the folder on a thread of its own, so the event loop turns until then.
void QuandoListado(QFileDialog &dialog, std::function<void(QTreeView &)> olhar) {
  // Each try is a new zero timer and not a loop, so the event loop can deliver what the reading
  // thread found. The dialog is the timer's context: once it is destroyed, a pending try is
  // dropped. A folder that stays empty is polled until then.
  QTimer::singleShot(0, &dialog, [&dialog, olhar = std::move(olhar)]() mutable {
    auto *lista = dialog.findChild<QTreeView *>("treeView");
    if (!lista || lista->model()->rowCount(lista->rootIndex()) == 0) {
      QuandoListado(dialog, std::move(olhar));
      return;
    }
    olhar(*lista);
  });
}

// Qt keeps the file dialog's columns in the user's settings: a fresh user's,
// in \p pasta, while it lives.
class UsuarioNovo {
public:
  // setPath acts on the whole process and only on QSettings objects made later, so this must exist
  // before the dialog does. Declare it after pasta, so that it goes first and the folder is still
  // there while the settings point to it.
  explicit UsuarioNovo(const vekt::testing::TempFolder &pasta) {
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                       ToQString(pasta.File("config")));
  }
  // QSettings has no getter for the path, so the standard location is worked out anew instead of
  // being restored from a saved value.
  ~UsuarioNovo() {
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                       QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation));
  }
};

// Runs \p olhar with the type the file list shows for \p nome, once it shows
// one (Qt reads the types on a thread of its own).
void QuandoTipo(QFileDialog &dialog, const QString &nome, std::function<void(QString)> olhar) {
  QTimer::singleShot(0, &dialog, [&dialog, nome, olhar = std::move(olhar)]() mutable {
    if (auto *lista = dialog.findChild<QTreeView *>("treeView"))
      for (int linha = 0; linha < lista->model()->rowCount(lista->rootIndex()); ++linha) {
        const QModelIndex item = lista->model()->index(linha, 0, lista->rootIndex());
        const QString tipo = item.siblingAtColumn(2).data().toString();
        if (item.data().toString() == nome && !tipo.isEmpty()) {
          // Returning at once matters: olhar may change the dialog's directory, and the loop would
          // then go on over a list that is no longer the same. Without a match, or while the type
          // is still blank, another try is scheduled.
          olhar(tipo);
          return;
        }
      }
    QuandoTipo(dialog, nome, std::move(olhar));
  });
}

// Every text Qt asks its translators for while this one is installed: asked
// first, it answers none. Qt asks from its file reading thread too.
class Consultas : public QTranslator {
public:
  Consultas() { QCoreApplication::installTranslator(this); }
  ~Consultas() override { QCoreApplication::removeTranslator(this); }
  // With no file loaded the base class would report an empty translator, for which
  // installTranslator returns false.
  bool isEmpty() const override { return false; }
  QString translate(const char *contexto, const char *texto, const char *desambiguacao,
                    int) const override {
    const std::lock_guard<std::mutex> trava(mutex_);
    vistas_.insert({contexto, texto, desambiguacao ? desambiguacao : ""});
    // A null string, not merely an empty one, sends Qt on to the next translator; the dialog keeps
    // its real words while they are recorded.
    return {};
  }
  // Copied under the lock, since the file reading thread may be adding a text at the same moment.
  std::set<std::array<std::string, 3>> Vistas() const {
    const std::lock_guard<std::mutex> trava(mutex_);
    return vistas_;
  }

private:
  mutable std::mutex mutex_;
  mutable std::set<std::array<std::string, 3>> vistas_;
};
} // namespace

// Every word of Qt's own save dialog is Portuguese: each text it asks for is
// in Debian's translation or in the program's own; the type names of its
// list (a folder, the computer's drive) too, which Debian's lacks.
TEST_F(DialogsTest, EveryWordOfTheSaveDialogIsPortuguese) {
  vekt::testing::TempFolder pasta;
  UsuarioNovo usuario(pasta);
  ASSERT_TRUE(std::filesystem::create_directory(pasta.File("notas")));
  vekt::testing::WriteBytes(pasta.File("4711.xml"), "<nfeProc/>");
  QString pastaTipo, raizTipo;
  std::set<std::array<std::string, 3>> vistas;
  {
    // Installed before the dialog is built, so texts asked for during construction are caught. The
    // block removes it again before the translations are looked up below.
    Consultas consultas;
    WhenModal([&](QWidget &modal) {
      auto &dialog = dynamic_cast<QFileDialog &>(modal);
      // Its context menu and the header's are made with it: their texts are asked now.
      QuandoTipo(dialog, "notas", [&](QString tipo) {
        pastaTipo = tipo;
        dialog.setDirectory(QString()); // the computer: its drives
        // The drive is sought only once the folder's type is known, as changing directory replaces
        // the list. reject comes last because it lets SalvarArquivo return.
        QuandoTipo(dialog, "/", [&](QString tipo) {
          raizTipo = tipo;
          dialog.reject();
        });
      });
    });
    std::string arquivo = pasta.File("4711.xml");
    EXPECT_FALSE(dialogs_.SalvarArquivo("Salvar XML",
                                        "Arquivos XML (*.xml);;Todos os Arquivos (*.*)", arquivo));
    vistas = consultas.Vistas();
  }
  EXPECT_EQ(pastaTipo.toStdString(), "Pasta");
  EXPECT_EQ(raizTipo.toStdString(), "Unidade");

  QTranslator debian;
  ASSERT_TRUE(debian.load(QLocale(QLocale::Portuguese, QLocale::Brazil), "qtbase", "_",
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath)));
  const TraducaoComplementarQt complemento;
  std::vector<std::string> semTraducao;
  for (const auto &[contexto, texto, desambiguacao] : vistas) {
    // Consultas stores a missing disambiguation as an empty string; it is turned back into null
    // for the lookup.
    const char *d = desambiguacao.empty() ? nullptr : desambiguacao.c_str();
    if (debian.translate(contexto.c_str(), texto.c_str(), d).isEmpty() &&
        complemento.translate(contexto.c_str(), texto.c_str(), d).isEmpty())
      semTraducao.push_back(contexto + ": " + texto);
  }
  // Guards the next check, which would also pass if no text had been recorded at all.
  EXPECT_GT(vistas.size(), 30u); // the dialog's labels, buttons, menus, tips, columns
  EXPECT_EQ(semTraducao, std::vector<std::string>{});
}

// Qt's own save dialog in Portuguese, its sizes and dates written as in
// Brazil, its size, type and date columns never cut.
TEST_F(DialogsTest, TheSaveDialogSpeaksPortugueseWithItsColumnsWhole) {
  vekt::testing::TempFolder pasta;
  UsuarioNovo usuario(pasta);
  vekt::testing::WriteBytes(pasta.File("4711.xml"), std::string(3072, ' '));
  const QDateTime quando(QDate(2024, 3, 5), QTime(14, 7));
  // The file clock's epoch need not be that of QDateTime, so the time is set by distance from now:
  // for a past date secsTo is negative and takes now back to 14:07 on 5 March 2024.
  std::filesystem::last_write_time(
      pasta.File("4711.xml"),
      std::filesystem::file_time_type::clock::now() +
          std::chrono::seconds(QDateTime::currentDateTime().secsTo(quando)));
  QStringList textos;
  QStringList linha;
  bool colunasInteiras = false;
  WhenModal([&](QWidget &modal) {
    auto &dialog = dynamic_cast<QFileDialog &>(modal);
    for (QLabel *label : dialog.findChildren<QLabel *>())
      textos << label->text();
    for (QPushButton *botao : dialog.findChildren<QPushButton *>())
      textos << botao->text();
    QuandoListado(dialog, [&](QTreeView &lista) {
      for (int coluna = 0; coluna < 4; ++coluna)
        linha << lista.model()->index(0, coluna, lista.rootIndex()).data().toString();
      // sizeHintForColumn is protected in QTreeView and public in its base; the virtual call still
      // gets the tree's answer.
      QAbstractItemView &vista = lista;
      colunasInteiras = true;
      // Starts at 1, leaving out the name column. A column is whole when it is at least as wide as
      // the larger of its heading and its contents.
      for (int coluna = 1; coluna < 4; ++coluna)
        colunasInteiras &=
            lista.header()->sectionSize(coluna) >=
            std::max(lista.header()->sectionSizeHint(coluna), vista.sizeHintForColumn(coluna));
      // Another name typed, then "&Salvar".
      dialog.findChild<QLineEdit *>("fileNameEdit")->setText(ToQString(pasta.File("novo.xml")));
      static_cast<QDialog &>(dialog).accept();
    });
  });
  std::string arquivo = pasta.File("4711.xml");
  ASSERT_TRUE(dialogs_.SalvarArquivo("Salvar XML", "Arquivos XML (*.xml);;Todos os Arquivos (*.*)",
                                     arquivo));
  EXPECT_EQ(arquivo, pasta.File("novo.xml"));
  for (const char *texto :
       {"Procurar em:", "&Nome do arquivo:", "Arquivos do tipo:", "&Salvar", "Cancelar"})
    EXPECT_TRUE(textos.contains(QString::fromUtf8(texto)))
        << texto << " in " << textos.join("|").toStdString();
  // 3072 bytes are 3 × 1024, hence 3,00 KiB with the decimal comma; the date is written day first,
  // with a 24-hour time.
  EXPECT_EQ(linha.join(" | ").toStdString(),
            "4711.xml | 3,00 KiB | Documento XML | 05/03/2024 14:07");
  EXPECT_TRUE(colunasInteiras);
}
} // namespace vekt::app::qt
