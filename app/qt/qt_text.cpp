#include "app/qt/qt_text.h"

#include "base/strings.h"
#include "platform/runtime/text.h"

#include <QFontMetrics>
#include <QLibraryInfo>
#include <QLocale>
#include <QStringView>

#include <clocale>
#include <cstring>

namespace vekt::app::qt {
QString ToQString(const std::string &text) {
  QString result = QString::fromStdString(base::ConverterAnsiParaUtf8(text));
  result.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  return result;
}

// As a person reads it: "c" followed by a combining cedilla is "ç", which
// Windows-1252 has. Every character of Windows-1252 is its own composition.
static QString Composto(const QString &text) {
  return text.normalized(QString::NormalizationForm_C);
}

std::string FromQString(const QString &text) {
  std::string result;
  for (const char32_t codigo : Composto(text).toUcs4()) {
    const int byte = runtime::CodePointToCp1252(codigo);
    if (byte < 0) {
      std::string nomeados;
      for (const QString &caractere : CaracteresNaoAceitos(text))
        nomeados +=
            (nomeados.empty() ? "U+" : ", U+") + runtime::IntToHex(caractere.toUcs4().value(0), 4);
      throw ECaracteresNaoAceitos(
          "O texto tem caracteres que o programa não pode gravar nem enviar: " + nomeados + ".");
    }
    result += static_cast<char>(byte);
  }
  return result;
}

QStringList CaracteresNaoAceitos(const QString &text) {
  QStringList fora;
  for (const char32_t codigo : Composto(text).toUcs4())
    if (runtime::CodePointToCp1252(codigo) < 0) {
      // Not QString::fromUcs4, which takes a leading U+FEFF for a byte-order
      // mark and drops it: the character would be named "" and U+0000.
      const QString caractere = QStringView(QChar::fromUcs4(codigo)).toString();
      if (!fora.contains(caractere))
        fora << caractere;
    }
  return fora;
}

QString Utf8ToQString(const std::string &textUtf8) {
  return QString::fromStdString(textUtf8);
}

std::string QStringToUtf8(const QString &text) {
  return Composto(text).toStdString();
}

int LarguraDoTitulo(const QString &titulo) {
  // The icon and three buttons of a common title bar, and its margins.
  constexpr int kBotoes = 160;
  return QFontMetrics(QApplication::font("QMdiSubWindowTitleBar")).horizontalAdvance(titulo) +
         kBotoes;
}

namespace {
struct PalavraQt {
  const char *contexto, *texto, *traducao;
};
// The words Debian's translation has under "QFileDialog", as it has them.
constexpr PalavraQt kPalavrasQt[] = {
    {"QAbstractFileIconProvider", "Drive", "Unidade"},
    {"QAbstractFileIconProvider", "Folder", "Pasta"},
    {"QAbstractFileIconProvider", "Shortcut", "Atalho"},
    {"QAbstractFileIconProvider", "Unknown", "Desconhecido"},
};
} // namespace

QString TraducaoComplementarQt::translate(const char *context, const char *sourceText, const char *,
                                          int) const {
  if (!context || !sourceText)
    return {};
  for (const PalavraQt &palavra : kPalavrasQt)
    if (std::strcmp(context, palavra.contexto) == 0 && std::strcmp(sourceText, palavra.texto) == 0)
      return ToQString(palavra.traducao);
  return {};
}

TAplicacao::TAplicacao(int &argc, char **argv) : QApplication(argc, argv) {
  std::setlocale(LC_NUMERIC, "C");
  const QLocale brasil(QLocale::Portuguese, QLocale::Brazil);
  QLocale::setDefault(brasil);
  // Without the package Qt's texts stay in English: nothing else is lost.
  if (traducaoQt_.load(brasil, "qtbase", "_", QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    // The last installed is asked first: Debian's, then what it lacks.
    installTranslator(&complementoQt_);
    installTranslator(&traducaoQt_);
  }
}
} // namespace vekt::app::qt
