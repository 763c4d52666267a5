#include "app/qt/qt_text.h"

#include "base/strings.h"

#include <QFontMetrics>
#include <QLibraryInfo>
#include <QLocale>

#include <clocale>
#include <cstring>

namespace vekt::app::qt {
QString ToQString(const std::string &text) {
  QString result = QString::fromStdString(base::ConverterAnsiParaUtf8(text));
  result.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  return result;
}

std::string FromQString(const QString &text) {
  return base::ConverterUtf8ParaAnsi(text.toStdString());
}

QString Utf8ToQString(const std::string &textUtf8) {
  return QString::fromStdString(textUtf8);
}

std::string QStringToUtf8(const QString &text) {
  return text.toStdString();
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
