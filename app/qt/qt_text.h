#pragma once

#include "platform/runtime/exception.h"

#include <QApplication>
#include <QString>
#include <QStringList>
#include <QTranslator>

#include <string>

// The application's only crossing between our text and Qt's: nothing else
// builds a QString from bytes or takes bytes out of one.
namespace vekt::app::qt {
/// A Windows-1252 text of ours for the screen; a CR LF shows as one line break.
QString ToQString(const std::string &text);
/// A text of the screen with a character Windows-1252 has no place for.
class ECaracteresNaoAceitos : public runtime::Exception {
public:
  using runtime::Exception::Exception;
};
/// What the user typed, in Windows-1252: composed first (NFC), so that a
/// letter typed as its base and a combining accent is the one letter; line
/// breaks stay as Qt gives them (LF). \throws ECaracteresNaoAceitos naming
/// the code points of the characters that have no place in Windows-1252:
/// nothing turns into another character.
std::string FromQString(const QString &text);
/// The characters of \p text, composed (NFC), that Windows-1252 lacks: each
/// once, in the order they first appear. Empty when FromQString takes it.
QStringList CaracteresNaoAceitos(const QString &text);
/// A UTF-8 document (an XML) for the screen, as it is.
QString Utf8ToQString(const std::string &textUtf8);
/// The screen's text as UTF-8, composed (NFC) as FromQString composes it.
std::string QStringToUtf8(const QString &text);

/// The width a window needs for its title bar to show \p titulo whole: the
/// text in the title bar's font and room for the window manager's buttons.
int LarguraDoTitulo(const QString &titulo);

/// The words of Qt's own dialogs that Debian's Brazilian translation of Qt
/// lacks: Qt 6 asks for the type names of the file dialog's list ("Folder",
/// "Drive"...) under a context of their own, which the translation does not
/// have (it still holds them under the file dialog's).
class TraducaoComplementarQt : public QTranslator {
public:
  QString translate(const char *context, const char *sourceText,
                    const char *disambiguation = nullptr, int n = -1) const override;
  bool isEmpty() const override { return false; }
};

/// The program's QApplication: once Qt is set up it gives the C library back
/// its "C" number format, since Qt takes the machine's locale and no code of
/// ours, libxml2's or libpq's may read "1,5" where "1.5" was meant. Qt's own
/// widgets and dialogs speak Brazilian Portuguese, whatever the machine's
/// language: Qt's translations (Debian's qt6-translations-l10n) with what
/// they lack (TraducaoComplementarQt), and its default locale. Every
/// QApplication, the tests' too, is one of these.
class TAplicacao : public QApplication {
public:
  TAplicacao(int &argc, char **argv);

private:
  TraducaoComplementarQt complementoQt_;
  QTranslator traducaoQt_;
};
} // namespace vekt::app::qt
