/*
 * Writes the address INI as plain text, section by section, for the NFe and then the NFCe. Each
 * address names the section it stands in, so the two delegating sections, which hold only "Usar",
 * lead to requests that show the SVRS path.
 */
#include "tools/sefaz-simulator/ini_writer.h"

#include <vector>

namespace vekt::sefazsim {
namespace {
/// The versioned service keys of an address section.
const std::vector<std::string> kServiceKeys = {
    "NfeAutorizacao_4.00",     "NFeRetAutorizacao_4.00",  "NfeConsultaProtocolo_4.00",
    "NfeStatusServico_4.00",   "NfeInutilizacao_4.00",    "NfeConsultaCadastro_2.00",
    "RecepcaoEvento_4.00",     "RecepcaoEvento_1.00",     "EventoEPEC_1.00",
    "NfeDownloadNF_1.00",      "NFeDistribuicaoDFe_1.01", "AdministrarCSCNFCe_1.00"};
/// The NFC-e address keys, versioned and bare.
const std::vector<std::string> kUrlKeys = {"URL-QRCode_2.00", "URL-ConsultaNFCe_2.00",
                                           "URL-QRCode", "URL-ConsultaNFCe"};

// The version is cut from the path but kept in the key: "RecepcaoEvento_4.00" and
// "RecepcaoEvento_1.00" both lead to ".../RecepcaoEvento". Keys without "_" are used whole,
// because find then gives npos.
std::string Section(const std::string &name, const std::string &base) {
  std::string text = "[" + name + "]\n";
  for (const auto &key : kServiceKeys)
    text += key + "=" + base + name + "/" + key.substr(0, key.find('_')) + "\n";
  for (const auto &key : kUrlKeys)
    text += key + "=" + base + name + "/" + key.substr(0, key.find('_')) + "\n";
  return text + "\n";
}
} // namespace

std::string ServiceIni(const std::string &uf, const std::string &delegating,
                       const std::string &prefix, const std::string &origin) {
  // Ends in a slash because Section appends its name directly.
  const std::string base = origin + "/" + prefix + "/";
  std::string text = ";;;;;;;;;;;;;; ENDERECOS DA NFe ;;;;;;;;;;;;;;;;\n";
  text += "; Simulador da SEFAZ em " + origin + ", prefixo " + prefix + " (homologacao)\n\n";
  text += Section("NFe_" + uf + "_H", base);
  // No addresses here on purpose of the format: the section only refers to NFe_SVRS_H, written
  // next.
  text += "[NFe_" + delegating + "_H]\nUsar=NFe_SVRS_H\n\n";
  text += Section("NFe_SVRS_H", base);
  text += Section("NFe_AN_H", base);
  text += Section("NFe_SVC-AN_H", base);
  text += Section("NFe_SVC-RS_H", base);
  text += ";;;;;;;;;;;;;; ENDERECOS DA NFCe ;;;;;;;;;;;;;;;;\n\n";
  text += Section("NFCe_" + uf + "_H", base);
  text += "[NFCe_" + delegating + "_H]\nUsar=NFCe_SVRS_H\n\n";
  text += Section("NFCe_SVRS_H", base);
  return text;
}
} // namespace vekt::sefazsim
