// The NFC-e QR code and the consumer's consultation address of TVektNFe.

#include "base/states.h"
#include "base/strings.h"
#include "base/time_zone.h"
#include "fiscal/model/dfe_util.h"
#include "fiscal/model/enum_rules.h"
#include "fiscal/services/nfe_component.h"
#include "net/codecs.h"
#include "platform/runtime/currency.h"
#include "platform/runtime/numbers.h"
#include "platform/runtime/text.h"

#include <algorithm>

namespace vekt::fiscal::services {
using model::TVersaoQrCode;

// The QR version follows the invoice layout first. Any layout but 4.00 gives veqr000, which
// GetURLQRCode sends to the V1 builder through its default branch. Under 4.00 a configured veqr000
// becomes veqr100, and other values pass unchanged.
model::TVersaoQrCode TVektNFe::GetVersaoQRCode(TVersaoQrCode AVersaoQrCode,
                                               model::TVersaoDF AVersaoDF) {
  if (AVersaoDF != model::TVersaoDF::ve400)
    return TVersaoQrCode::veqr000;
  return AVersaoQrCode == TVersaoQrCode::veqr000 ? TVersaoQrCode::veqr100 : AVersaoQrCode;
}

static std::string HexaMaiusculo(const std::string &bytes) {
  static const char digitos[] = "0123456789ABCDEF";
  std::string hexa;
  for (unsigned char c : bytes) {
    hexa += digitos[c >> 4];
    hexa += digitos[c & 15];
  }
  return hexa;
}

// The hash stays in upper case for every state, because HexaDoEstado is applied to the parameters
// and not to this result. A SHA-1 digest of 20 bytes gives 40 characters.
static std::string Sha1Hexa(const std::string &texto) {
  return HexaMaiusculo(net::Sha1Digest(texto));
}

// Money with two decimals and a point.
static std::string Valor(runtime::Currency valor) {
  runtime::TFormatSettings ponto;
  ponto.DecimalSeparator = '.';
  return runtime::FormatCurr("0.00", valor, ponto);
}

// These states read the hexadecimal parameters in lower case.
static std::string HexaDoEstado(int cUF, const std::string &hexa) {
  return cUF == 35 || cUF == 41 || cUF == 50 ? runtime::LowerCase(hexa) : hexa;
}

// The CSC identifier as a number; 0 when it is none.
static int64_t IdCSCNumero(const std::string &idCSC) {
  int64_t id = 0;
  return runtime::TryStrToInt64(runtime::Trim(idCSC), id) ? id : 0;
}

// The letters of an alphanumeric CNPJ are part of it.
static std::string Destinatario(const model::TNFe &NFe) {
  return runtime::Trim(NFe.dest.idEstrangeiro.empty() ? model::LimparCNPJCPF(NFe.dest.CNPJCPF)
                                                      : NFe.dest.idEstrangeiro);
}

// The emission type is the 35th digit of the key; 9 is offline.
static bool Offline(const std::string &chave) {
  // The size test comes first so that a short or empty key counts as not offline instead of being
  // read past its end. Index 34 is the 35th digit counted from 0.
  return chave.size() > 34 && chave[34] == '9';
}

static std::string Dia(const model::TNFe &NFe) {
  return runtime::FormatDateTime("dd", NFe.ide.dEmi);
}

std::string TVektNFe::URLNFCe(int cUF, model::TVektTipoAmbiente ambiente, const std::string &chave,
                              double versao) {
  // A state without the address, or without a section, gives an empty one:
  // the code is still made, and the authority judges it.
  try {
    return LerURLDeParams("NFCe", base::SiglaDaUF(cUF), ambiente, chave, versao);
  } catch (const model::EVektDFeException &) {
    return "";
  }
}

// A configured CSC is returned as it stands. Without one the call logs a warning and builds a
// substitute, so the code is still produced. The key opens with 2 digits of state and 4 of year
// and month, hence the start at 6. With identifier "1" the result is 8 key characters, "VK" and
// "000001". The min keeps substr from throwing on a key shorter than 6.
std::string TVektNFe::TokenCSC(const std::string &chave) {
  const TGeralConfNFe &geral = Configuracoes().Geral();
  if (!geral.CSC().empty())
    return geral.CSC();
  bool tratado = false;
  GerarLog("QR Code da NFC-e " + chave +
               " gerado sem CSC: informe o CSC, a SEFAZ rejeitará este QR Code",
           tratado);
  // The issuer's CNPJ root, a constant and the CSC identifier: 16 characters.
  return chave.substr(std::min<size_t>(6, chave.size()), 8) + "VK" +
         base::InteiroComZeros(IdCSCNumero(geral.IdCSC()), 6);
}

std::string TVektNFe::GetURLQRCode(const model::TNFe &NFe) {
  bool ok = false;
  const TVersaoQrCode versao = GetVersaoQRCode(Configuracoes().Geral().VersaoQRCode(),
                                               model::DblToVersaoDF(ok, NFe.infNFe.versao));
  switch (versao) {
  case TVersaoQrCode::veqr200:
    return GetURLQRCodeV2(NFe);
  case TVersaoQrCode::veqr300:
    return GetURLQRCodeV3(NFe);
  default:
    return GetURLQRCodeV1(NFe);
  }
}

std::string TVektNFe::GetURLQRCodeV1(const model::TNFe &NFe) {
  const std::string chave = model::LimparChave(NFe.infNFe.Id);
  // Version 1 pads the identifier to six digits, so "1" and "000001" both give "000001"; version 2
  // writes it without leading zeros.
  const std::string id = base::InteiroComZeros(IdCSCNumero(Configuracoes().Geral().IdCSC()), 6);
  // The date is sent as the hexadecimal of its text, two digits per character: a year starting
  // "20" starts here as "3230".
  const std::string emissao = HexaDoEstado(
      NFe.ide.cUF, HexaMaiusculo(base::DataHoraISOComFusoCodigoUF(NFe.ide.cUF, NFe.ide.dEmi)));
  // DigestValue is converted byte by byte as it is held, with no decoding first.
  const std::string digest = HexaDoEstado(NFe.ide.cUF, HexaMaiusculo(NFe.Signature.DigestValue));
  const std::string destinatario = Destinatario(NFe);
  // The hash below covers this exact string, so names, order and number format must stay the same
  // in the text that is hashed and the text in the URL. The recipient's parameter is left out
  // entirely when there is none.
  const std::string params =
      "chNFe=" + chave + "&nVersao=100&tpAmb=" + model::TpAmbToStr(NFe.ide.tpAmb) +
      (destinatario.empty() ? "" : "&cDest=" + destinatario) + "&dhEmi=" + emissao +
      "&vNF=" + Valor(NFe.total.ICMSTot.vNF) + "&vICMS=" + Valor(NFe.total.ICMSTot.vICMS) +
      "&digVal=" + digest + "&cIdToken=";
  // The token goes into the hash only; the URL carries its identifier and not the token itself.
  const std::string hash = Sha1Hexa(params + id + TokenCSC(chave));
  const std::string url = URLNFCe(NFe.ide.cUF, NFe.ide.tpAmb, "URL-QRCode", 1);
  return url + (url.find('?') == std::string::npos ? "?" : "&") + params + id +
         "&cHashQRCode=" + hash;
}

std::string TVektNFe::GetURLQRCodeV2(const model::TNFe &NFe) {
  const std::string chave = model::LimparChave(NFe.infNFe.Id);
  const std::string id = std::to_string(IdCSCNumero(Configuracoes().Geral().IdCSC()));
  // Fields have no names here and are known by position. The string ends in a bar because the
  // identifier is appended straight after it, both for the hash and for the URL.
  std::string params = chave + "|2|" + model::TpAmbToStr(NFe.ide.tpAmb) + "|";
  // An offline invoice also carries its emission day, total and digest. Online ones go without
  // them.
  if (Offline(chave))
    params += Dia(NFe) + "|" + Valor(NFe.total.ICMSTot.vNF) + "|" +
              HexaDoEstado(NFe.ide.cUF, HexaMaiusculo(NFe.Signature.DigestValue)) + "|";
  const std::string hash = Sha1Hexa(params + id + TokenCSC(chave));
  const std::string url = URLNFCe(NFe.ide.cUF, NFe.ide.tpAmb, "URL-QRCode", 2);
  // The state's address may already end its path with "?p="; adding it a second time would corrupt
  // the parameter.
  return url + (url.find("?p=") == std::string::npos ? "?p=" : "") + params + id + "|" + hash;
}

std::string TVektNFe::GetURLQRCodeV3(const model::TNFe &NFe) {
  const std::string chave = model::LimparChave(NFe.infNFe.Id);
  // Version 3 uses neither the CSC nor its identifier. An online code is just key, version and
  // environment, with no closing bar.
  std::string params = chave + "|3|" + model::TpAmbToStr(NFe.ide.tpAmb);
  if (Offline(chave)) {
    const std::string destinatario = Destinatario(NFe);
    std::string tipo;
    if (!NFe.dest.idEstrangeiro.empty())
      tipo = "3";
    if (destinatario.size() == 11)
      tipo = "2";
    if (destinatario.size() == 14)
      tipo = "1";
    // Type and recipient keep their places even when empty. Without a recipient the text ends in
    // two bars, so the fields after them do not shift.
    params += "|" + Dia(NFe) + "|" + Valor(NFe.total.ICMSTot.vNF) + "|" + tipo + "|" + destinatario;
    // The signature covers all the fields before it, so it has to come last. It is computed on the
    // text without the bar that then separates it, and needs a certificate whose key can sign.
    params += "|" + SSL().CalcHash(params, dgstSHA1, hoBase64, true);
  }
  const std::string url = URLNFCe(NFe.ide.cUF, NFe.ide.tpAmb, "URL-QRCode", 3);
  return url + (url.find("?p=") == std::string::npos ? "?p=" : "") + params;
}

std::string TVektNFe::GetURLConsultaNFCe(int AUFCodigo, model::TVektTipoAmbiente AAmbiente,
                                         double AVersao) {
  bool ok = false;
  const TVersaoQrCode versao =
      GetVersaoQRCode(Configuracoes().Geral().VersaoQRCode(), model::DblToVersaoDF(ok, AVersao));
  // The address is looked up by the QR code version in force, not by AVersao, which only takes
  // part in choosing that version.
  return URLNFCe(AUFCodigo, AAmbiente, "URL-ConsultaNFCe", model::VersaoQrCodeToDbl(versao));
}
} // namespace vekt::fiscal::services
