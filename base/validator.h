#pragma once

#include "base/component.h"

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace vekt::base {
/// The kinds of document TVektValidador checks.
enum TVektValTipoDocto : int {
  docCPF,
  docCNPJ,
  docUF,
  docInscEst,
  docNumCheque,
  docPIS,
  docCEP,
  docCartaoCredito,
  docSuframa,
  docGTIN,
  docRenavam,
  docEmail,
  docCNH,
  docPrefixoGTIN,
  docCAEPF,
  docPlacaMercosul,
  docCNS,
};

/// How TVektCalcDigito turns its weighted sum into a digit.
enum TMetodoDigito { mdModulo11, mdModulo11Alt, mdModulo10 };

/// Receives the message of a document found invalid.
using TVektValidadorMsg = std::function<void(const std::string &Mensagem)>;

/// Weighted check digit of a text: each character counts its code minus 48
/// ('A' is 17) times a weight that starts at the right end.
class TVektCalcDigito {
public:
  const std::string &Numero() const { return numero_; }
  void SetNumero(std::string value) { numero_ = std::move(value); }
  int PesoInicial() const { return pesoInicial_; }
  void SetPesoInicial(int value) { pesoInicial_ = value; }
  /// Below PesoInicial, the weights fall from PesoInicial to PesoFinal;
  /// otherwise they rise. Either way they start over after PesoFinal.
  int PesoFinal() const { return pesoFinal_; }
  void SetPesoFinal(int value) { pesoFinal_ = value; }
  /// The first weight when it lies from PesoInicial to PesoFinal.
  int PesoAtual() const { return pesoAtual_; }
  void SetPesoAtual(int value) { pesoAtual_ = value; }
  TMetodoDigito MetodoDigito() const { return metodoDigito_; }
  void SetMetodoDigito(TMetodoDigito value) { metodoDigito_ = value; }

  int64_t SomaPonderada() const { return somaPonderada_; }
  int RestoFinal() const { return restoFinal_; }
  int DigitoResultado() const { return digitoResultado_; }

  /// Computes SomaPonderada, RestoFinal and DigitoResultado of Numero.
  void CalcularDigito();
  /// Weights 2 to 9, PesoAtual 0, mdModulo11; Numero stays.
  void RestaurarPadroes();

private:
  std::string numero_;
  int pesoInicial_ = 2;
  int pesoFinal_ = 9;
  int pesoAtual_ = 0;
  TMetodoDigito metodoDigito_ = mdModulo11;
  int64_t somaPonderada_ = 0;
  int restoFinal_ = 0;
  int digitoResultado_ = 0;
};

/// One range of three-digit GS1 prefixes; restricted ranges are not assigned
/// to a GS1 member organisation (internal numbers, ISSN, ISBN, coupons...).
struct TRangePrefixGTIN {
  int first;
  int last;
  bool restricted;
  const char *description; // empty where no organisation is named
};

/// The 127 prefix ranges docPrefixoGTIN accepts, in search order.
std::span<const TRangePrefixGTIN> GtinPrefixRanges();

/// Validates one document number of a kind. Verificar answers whether it is
/// valid; an invalid one leaves its message in MensagemDeErro, goes to
/// OnMsgErro and, with RaiseExcept, is raised as runtime::Exception.
class TVektValidador : public TVektComponent {
public:
  explicit TVektValidador(runtime::TComponent *owner = nullptr);

  TVektValTipoDocto TipoDocto() const { return tipoDocto_; }
  void SetTipoDocto(TVektValTipoDocto value) { tipoDocto_ = value; }
  const std::string &Documento() const { return documento_; }
  /// A new value resets MensagemDeErro to "Função Validar não foi chamada",
  /// empties DigitoApurado and cleans the value into DocumentoLimpo.
  void SetDocumento(const std::string &value);
  /// The UF of docInscEst (required) and docCEP (optional), in upper case.
  const std::string &Complemento() const { return complemento_; }
  void SetComplemento(std::string value) { complemento_ = std::move(value); }
  bool ExibeDigitoCorreto() const { return exibeDigitoCorreto_; }
  void SetExibeDigitoCorreto(bool value) { exibeDigitoCorreto_ = value; }
  /// Characters dropped from Documento before validation ("./-").
  const std::string &IgnorarChar() const { return ignorarChar_; }
  void SetIgnorarChar(std::string value) { ignorarChar_ = std::move(value); }
  /// Left-pads a short number with zeros to its kind's length; a longer one
  /// is left as it is, to fail the length rule.
  bool AjustarTamanho() const { return ajustarTamanho_; }
  void SetAjustarTamanho(bool value) { ajustarTamanho_ = value; }
  bool PermiteVazio() const { return permiteVazio_; }
  void SetPermiteVazio(bool value) { permiteVazio_ = value; }
  bool RaiseExcept() const { return raiseExcept_; }
  void SetRaiseExcept(bool value) { raiseExcept_ = value; }
  const TVektValidadorMsg &OnMsgErro() const { return onMsgErro_; }
  void SetOnMsgErro(TVektValidadorMsg handler) { onMsgErro_ = std::move(handler); }

  /// The document the rules work on: cleaned, and padded by a rule that pads.
  const std::string &DocumentoLimpo() const { return documentoLimpo_; }
  /// The last message; empty after a successful Verificar.
  const std::string &MensagemDeErro() const { return mensagemDeErro_; }
  /// The check digits the last rule computed.
  const std::string &DigitoApurado() const { return digitoApurado_; }

  /// For docEmail the text trimmed; otherwise without the characters of
  /// IgnorarChar, ASCII letters in upper case, trimmed.
  std::string LimparDocumento(std::string_view text) const;
  /// \throws runtime::Exception with the message when invalid and
  /// RaiseExcept is set, or "Tipo de documento informado inválido!" for a
  /// kind outside the enumeration.
  bool Verificar();

private:
  void ValidarCPF();
  void ValidarCNPJ();
  void ValidarUF(const std::string &uf);
  void ValidarIE(); // state_registration.cpp
  void ValidarCheque();
  void ValidarPIS();
  void ValidarCEP();
  void ValidarCartaoCredito();
  void ValidarSuframa();
  void ValidarGTIN();
  void ValidarRenavam();
  void ValidarEmail();
  void ValidarCNH();
  void ValidarPrefixoGTIN();
  void ValidarCAEPF();
  void ValidarPlaca();
  void ValidarCNS();

  void PadTo(int length);
  int Modulo11(const std::string &numero);
  /// d1 of the 12 characters, then d2 of them followed by d1 (CNPJ, CAEPF).
  std::pair<int, int> TwoModulo11(const std::string &first12);
  void SetWrongDigit(std::string message, std::string_view label);

  TVektValTipoDocto tipoDocto_ = docCPF;
  std::string documento_;
  std::string complemento_;
  bool exibeDigitoCorreto_ = false;
  std::string ignorarChar_ = "./-";
  bool ajustarTamanho_ = false;
  bool permiteVazio_ = false;
  bool raiseExcept_ = false;
  TVektValidadorMsg onMsgErro_;
  std::string documentoLimpo_;
  std::string mensagemDeErro_;
  std::string digitoApurado_;
  TVektCalcDigito calcDigito_;
};

/// The message of a temporary validator of the kind (RaiseExcept and
/// PermiteVazio off), or an empty text when the document is valid.
std::string VerificarDocumento(TVektValTipoDocto tipo, const std::string &documento,
                               const std::string &complemento);
std::string VerificarCPF(const std::string &documento);
std::string VerificarCNPJ(const std::string &documento);
std::string VerificarInscricaoEstadual(const std::string &ie, const std::string &uf);
std::string VerificarGTIN(const std::string &codigo);
/// VerificarCNPJ when the document holds more than 11 letters and digits (an
/// alphanumeric CNPJ included), else VerificarCPF.
std::string VerificarCPFouCNPJ(const std::string &documento);

/// The digits, left-padded with zeros to 11 or cut to the first 11, as 000.000.000-00.
std::string MascararCPF(std::string_view text);
/// The letters and digits, left-padded with zeros to 14 or cut to the first
/// 14, as 00.000.000/0000-00.
std::string MascararCNPJ(std::string_view text);
/// MascararCPF for 11 letters and digits, MascararCNPJ for 14, else the text.
std::string MascararCPFouCNPJ(std::string_view text);
/// The mod-11 check digit of \p text with the weights from \p pesoInicial to
/// \p pesoFinal, as decimal text.
std::string DigitoModulo11(std::string_view text, int pesoInicial, int pesoFinal);
} // namespace vekt::base
