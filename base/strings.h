#pragma once

#include "platform/runtime/string_list.h"

#include <bitset>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The fiscal library's text helpers. Text is Windows-1252 bytes; UTF-8 exists
// only as the byte content of a string at the edges (XML, SOAP, files).
namespace vekt::base {
/// The text unchanged: library literals and program strings are both
/// Windows-1252. Every library message passes through it before it is shown.
std::string ConverterParaTextoNativo(std::string_view text);
/// An unchanged copy.
std::string ConverterTextoNativoParaAnsi(std::string_view text);
/// Windows-1252 text encoded as UTF-8.
std::string ConverterAnsiParaUtf8(std::string_view text);
/// UTF-8 decoded to Windows-1252 (a character outside it becomes '?'). When
/// that gives an empty text (empty input, or input that is not valid UTF-8)
/// the input is returned unchanged.
std::string ConverterUtf8ParaAnsi(std::string_view text);
/// ConverterUtf8ParaAnsi when \p isUtf8 is set, otherwise the text unchanged.
std::string DecodificarUtf8Condicional(std::string_view text, bool isUtf8);
/// The character with the code \p code.
char ByteParaCaractere(uint8_t code);
/// The length in characters (bytes).
int ComprimentoDoTexto(std::string_view text);

/// Below \p n characters: the text followed by fill characters up to \p n;
/// otherwise its first \p n characters (empty for \p n below 1).
std::string PreencherADireita(std::string_view text, int n, char fill = ' ');
/// Below \p n characters: fill characters, then the text; otherwise its
/// first (not last) \p n characters.
std::string PreencherAEsquerda(std::string_view text, int n, char fill = ' ');
/// The trimmed text padded with zeros on the left to \p n characters.
std::string ZerosAEsquerda(std::string_view text, int n);
/// ZerosAEsquerda of the decimal text of \p value: -5 to 3 gives "0-5".
std::string InteiroComZeros(int64_t value, int n);
/// \p n blanks (none for \p n below 1).
std::string TextoDeEspacos(int n);
/// \p defaultText when \p text (trimmed first when \p trimFirst) is empty;
/// otherwise \p text as given, untrimmed.
std::string TextoOuPadrao(std::string_view text, std::string_view defaultText, bool trimFirst);

/// Position of the last occurrence of \p sub in \p text, overlapping ones
/// included; 0 when there is none or \p sub is empty.
int PosicaoDaUltimaOcorrencia(std::string_view sub, std::string_view text);
/// Number of occurrences of \p sub, overlapping ones included ("aa" occurs 3
/// times in "aaaa"); 0 for an empty \p sub.
int ContarOcorrencias(std::string_view text, std::string_view sub);
/// The text between the first \p startMarker and the first \p endMarker after
/// it, the markers included when \p includeMarkers. Empty when either marker
/// is missing.
std::string ExtrairTextoEntre(std::string_view text, std::string_view startMarker,
                              std::string_view endMarker, bool includeMarkers);
/// The first of \p candidates, in their order, that occurs in \p text
/// (";,|" when \p candidates is empty); a blank when none occurs.
char DetectarSeparador(std::string_view text, std::string_view candidates = ";,|");
/// Whether \p text begins with (or contains '|' followed by) an item of
/// \p list, written "|item1|item2|". An item without a closing '|' never matches.
bool IniciaComItemDaLista(std::string_view text, std::string_view list);

/// ASCII classes: accented letters belong to none.
bool EhLetra(char c);
bool EhDigito(char c);
bool EhLetraOuDigito(char c);
/// A letter, a digit, '+' or '/'.
bool EhCaractereBase64(char c);
/// Every character is a letter or a digit; True for an empty text.
bool EhAlfanumerico(std::string_view text);
/// Not empty and every character a digit.
bool EhNumerico(std::string_view text);
/// A length that is a multiple of 4 made of base64 characters, with at most
/// two '=' at the end.
bool EhBase64(std::string_view text);
/// The digits of the text, in order.
std::string ExtrairDigitos(std::string_view text);
/// The letters and digits of the text, in order.
std::string ExtrairAlfanumericos(std::string_view text);
/// A set of characters indexed by code.
using CharSet = std::bitset<256>;
bool CaractereNoConjunto(char c, const CharSet &set);

/// The unaccented form of a letter of codes 192..255 (Ø and ø become the digit
/// zero, ß 'B', × 'x', ÷ '/'); lower codes unchanged.
char CaractereSemAcento(char c);
/// Accents removed, then every character other than backspace, LF, CR and
/// 32..126 becomes a blank; the length is kept.
std::string RemoverAcentos(std::string_view text);
/// CR LF and lone CR become LF, then every LF becomes \p newBreak. A text with
/// nothing but blanks and breaks is returned unchanged.
std::string TrocarQuebrasDeLinha(std::string_view text, std::string_view newBreak);
/// The text without one trailing \p terminator (CR LF when empty).
std::string RemoverQuebraFinal(std::string_view text, std::string_view terminator = "\r\n");
/// Wraps the text in lines of \p columns characters (at least 1), each
/// followed by LF, for logging. A line never ends just after "<" or "</": it
/// takes two more characters. At most \p maxLines lines (0: no limit); with
/// \p pad each line is padded or cut to \p columns. An empty text gives one
/// (padded) empty line.
std::string QuebrarEmLinhas(std::string_view text, int columns, int maxLines, bool pad);
/// The start of \p text for a message: the whole text when it has at most
/// \p maxBytes bytes, else its first \p maxBytes (less a UTF-8 sequence the
/// cut would split) followed by " [...] (" + its size + " bytes)".
std::string TrechoInicial(std::string_view text, std::size_t maxBytes);

/// Appends to \p list (not cleared) the fields of \p text split at \p delimiter
/// and answers how many. Consecutive delimiters give empty fields, a trailing
/// one no empty last field. A field that begins with \p quote runs to the next
/// quote, delimiters included (no escape); the character after the closing
/// quote is taken as the delimiter; an unclosed quote takes the rest. A quote in
/// the middle of a field is not recognised, nor any quoted field after it.
int SepararCamposDelimitados(std::string_view text, char delimiter, runtime::TStringList &list,
                             char quote);
using TSplitResult = std::vector<std::string>;
/// The fields of SepararCamposDelimitados with the quote '"'.
TSplitResult DividirTexto(char delimiter, std::string_view text);
} // namespace vekt::base
