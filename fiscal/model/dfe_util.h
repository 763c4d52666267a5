#pragma once

#include "platform/runtime/datetime.h"

#include <cstdint>
#include <string>
#include <string_view>

// The access key of the electronic fiscal documents and the checks the
// document writers run before they record "Conteúdo inválido". Text is
// Windows-1252; nothing here raises for bad input unless it says so.
namespace vekt::fiscal::model {
// ---- Access key: cUF(2) AAMM(4) CNPJ/CPF(14) mod(2) serie(3) nNF(9)
// tpEmis(1) cNF(8) cDV(1). The issuer's CNPJ may hold upper-case letters
// (alphanumeric CNPJ); every other position is a digit.

/// The 44-character key. The emission date-time goes through the state's
/// adjustment (DataHoraLocalCodigoUF) before its "YYMM" is taken; the issuer
/// document keeps its letters and digits, left-padded with zeros to 14 (a
/// CPF gets three zeros). Numbers are padded to their width, or cut to their
/// first characters when longer. \p codigoNumerico 0 draws a code
/// (SortearCodigoNumerico), -1 counts as 0 and so draws too, -2 or less is
/// written as zeros. With \p digitoPrefixo 0..9 the code field is that digit
/// followed by the first 7 digits of the code.
std::string MontarChaveAcesso(int codigoUF, const std::string &documento, int serie,
                              runtime::TDateTime emissao, int64_t numero, int tipoEmissao,
                              int codigoNumerico, int modelo, int digitoPrefixo = -1);
/// A random code of \p digitos digits (7 or 8) that CodigoNumericoPermitido
/// accepts for \p numero. The generator is seeded once per process from the
/// system's entropy source, so the code cannot be guessed from the time.
int SortearCodigoNumerico(int64_t numero, int digitos);
/// False when \p codigo equals the document number or one of the twenty codes
/// refused for \p digitos digits (repeated digits, ascending runs, zero).
bool CodigoNumericoPermitido(int codigo, int64_t numero, int digitos);
/// The modulo-11 digit of the first 43 characters of the key (weights 2 to 9
/// from the right; a letter of the CNPJ weighs its code minus 48). True only
/// for exactly 43 characters; \p digito is 0 when fewer than 43.
bool CalcularDigitoChaveAcesso(std::string_view chave, int &digito);
/// True for a 44-character key whose check digit, state code, year-month and
/// issuer document (CNPJ or CPF) check; letters only in the CNPJ.
bool ChaveAcessoValida(std::string_view chave);

// The readers take the key as stored or as an Id ("NFe3519..."): letters
// before the first digit, blanks and punctuation are dropped.

/// The key of a text as stored or as an Id: an Id's letters ("NFe", "CTe",
/// "ID") go, as do blanks and punctuation; the letters of an alphanumeric
/// CNPJ stay, in upper case. What keys are compared and printed as.
std::string LimparChave(std::string_view chave);

/// Characters 21-22 of \p chave exactly as given.
std::string ModeloDaChave(std::string_view chave);
/// The state code, 0 when not numeric.
int CodigoUFDaChave(std::string_view chave);
/// The issuer document: the 11 CPF digits (an individual issuer by the
/// model's rules) or the 14-character CNPJ.
std::string CNPJCPFDaChave(std::string_view chave);
/// The series (9 digits for model 59, 3 otherwise), 0 when not numeric.
int SerieDaChave(std::string_view chave);
/// The emission type (digit 35), 0 for model 59 or when not a digit.
int TipoEmissaoDaChave(std::string_view chave);
/// The numeric code: 6 digits for model 59, 7 for models 62, 66 and 99,
/// 8 otherwise; 0 when not numeric.
/// \throws runtime::EConvertError when the model is not a number.
int CodigoNumericoDaChave(std::string_view chave);
/// The check digit (the last character), 0 when not a digit.
int DigitoDaChave(std::string_view chave);

// ---- Validators

bool CodigoUFValido(int codigoUF);
/// The 27 states and "EX", in upper case.
bool SiglaUFValida(std::string_view uf);
/// 9999999, a listed new municipality, or a 7-digit code of a valid state
/// whose last digit checks.
bool CodigoMunicipioValido(int codigo);
/// 1 for a known country, 0 for an unknown code whose check digit is right,
/// -1 otherwise; valid means 1 or 0.
int CodigoPaisValido(int codigo);
/// "AAMM" with a month 01..12.
bool AnoMesValido(std::string_view anoMes);
/// Model 1, or model 2 from layout 4.00.
bool ModeloNFReferenciadaValido(int modelo, double versao);
/// An item of the service list, 14.01 given as 1401.
bool ItemListaServicoValido(int item);
/// Empty, all zeros, or 12 digits whose year is within one of the current
/// year (runtime clock) and whose last three are not 000.
bool RegistroExportacaoValido(std::string_view numero);
/// 9 digits (or 11, of which the last 9 count) whose year is within two of
/// the current year (runtime clock) and whose last digit checks.
bool AtoDrawbackValido(std::string_view numero);
/// 20 digits whose two last digits check.
bool RECOPIValido(std::string_view numero);
/// Two letters and four digits.
bool NVEValido(std::string_view codigo);
/// A CNPJ or CPF as documents and file names carry it: its letters (an
/// alphanumeric CNPJ's) and digits, letters in upper case; masks and blanks go.
std::string LimparCNPJCPF(std::string_view documento);
bool CNPJValido(const std::string &cnpj);
bool CPFValido(const std::string &cpf);
/// CNPJValido for more than 11 letters and digits, else CPFValido.
bool CNPJCPFValido(const std::string &documento);
bool InscricaoEstadualValida(const std::string &ie, const std::string &uf);
/// At least 9 digits, the ninth checking the first eight.
bool SUFRAMAValida(std::string_view numero);
/// Not empty and only the digits 0 to 9.
bool EhTextoNumerico(std::string_view texto);
/// The trimmed address number; with \p completar a number of one or two
/// digits is padded to three ("5" -> "005").
std::string NumeroEnderecoComZeros(bool completar, std::string_view numero);
} // namespace vekt::fiscal::model
