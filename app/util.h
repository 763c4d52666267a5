#pragma once

#include "platform/runtime/currency.h"

#include <cstddef>
#include <string>
#include <string_view>

// The application's text and money helpers: database texts cleaned before they
// enter a fiscal document, money rounded the way the tax computations need,
// UTF-8 files and the user's private temporary folder. They keep no state.
namespace vekt::app {
/// The digits "0".."9" of the text, in order.
std::string SomenteNumeros(std::string_view text);
/// The ASCII letters and digits of the text, in order.
std::string SomenteAlfanumericos(std::string_view text);
/// The digits of a GTIN when there are 0, 8, 12, 13 or 14 of them; otherwise "".
std::string LimparGTIN(std::string_view text);
/// The digits of a telephone without one leading "0" (when more than one digit
/// is left), with \p codigoArea put in front of exactly eight digits.
std::string FormatarTelefone(std::string_view text, std::string_view codigoArea);
/// The text as a fiscal document takes it: the Portuguese accents folded, line
/// breaks as ";", and "&", "<", ">", '"' and "'" escaped. Other accented
/// letters stay.
std::string TratarTextoXML(std::string_view text);
/// TratarTextoXML without the escaping: the texts the invoice model takes,
/// whose writer escapes them once.
std::string LimparTextoXML(std::string_view text);
/// How a typed text reaches the authority.
enum class TTextoParaSefaz {
  Dobrado,     ///< through the documents' folding, which makes control characters blanks
  ComoDigitado ///< as typed (a voiding's justification), control characters too
};
/// Refuses a text typed for the authority longer than \p maximo characters
/// (its column's or the authority's limit), or with characters its
/// documents' pattern (the blank to "ÿ") lacks: those of Windows-1252's 80
/// to 9F ("€", "Œ", the curly quotes and dashes...), which the authority
/// would refuse or the accent folding turn into blanks; and for a text sent
/// as typed, the control characters below the blank (tabs, line breaks),
/// named by code point. \throws runtime::Exception "<oQue> deve ter, no
/// máximo, ..." or "<oQue> tem caracteres que a SEFAZ não aceita: " naming
/// each once.
void ExigirTextoAceitoPelaSefaz(std::string_view texto, const std::string &oQue, std::size_t maximo,
                                TTextoParaSefaz como = TTextoParaSefaz::Dobrado);
/// The user's private folder for temporary files, as text ending in "/":
/// $XDG_RUNTIME_DIR/vektnfe/ when that is set, else $TMPDIR (or /tmp) +
/// /vektnfe-<uid>/. Created with mode 0700 on first use.
/// \throws runtime::EInOutError naming the folder when it cannot be created, or
/// when what is there is not a folder (a symbolic link included), belongs to
/// another user or is open to others: another user could plant files there.
std::string DiretorioTemporario();
/// The folder DiretorioTemporario gives when it is there already and fit for
/// use; "" otherwise. Nothing is created.
std::string DiretorioTemporarioExistente();
/// Money truncated to four decimals, which money always has: the value itself.
runtime::Currency TruncarMoeda(runtime::Currency valor);
/// Money rounded to two decimals through the double nearest to it and the
/// double nearest to 0.01, as the tax computations round: 1.005 gives 1.00,
/// 50.005 gives 50.01.
runtime::Currency ArredondarMoeda(runtime::Currency valor);
/// Creates or replaces \p fileName with the UTF-8 text \p textoUtf8 (the
/// documents the fiscal component gives), with no byte-order mark and no line
/// break added. Readers see the old file or the new one, never part of one.
/// \throws runtime::EInOutError naming the file with the system's reason.
void SalvarArquivoUTF8(const std::string &fileName, std::string_view textoUtf8);

/// The tax computations work in x87 extended precision.
using Extended = long double;
/// Money as an extended value.
Extended ParaExtended(runtime::Currency valor);
/// An extended value as money: the nearest ten-thousandth, halves to even.
/// \throws runtime::EInvalidOp when it is not finite or out of range.
runtime::Currency C4(Extended x);
/// ArredondarMoeda(C4(x)): every tax base, amount and total.
runtime::Currency R2(Extended x);
} // namespace vekt::app
