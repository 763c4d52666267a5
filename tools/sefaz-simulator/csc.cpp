// The NFC-e security codes. The request has no official schema: its
// elements are checked one by one, and a bad request gets 215.

#include "tools/sefaz-simulator/services.h"
#include "tools/sefaz-simulator/text.h"
#include "tools/sefaz-simulator/xml.h"

#include <map>

namespace vekt::sefazsim {
namespace {
// dados goes in unescaped because it is XML already, built by Dados, which escapes the code
// itself.
std::string CscReply(ServiceCall &call, const std::string &indOp, int cStat,
                     const std::string &xMotivo, const std::string &dados = "") {
  Note(call, "csc=" + std::to_string(cStat));
  return std::string("<retAdmCscNFCe xmlns=\"") + kNfeNamespace +
         "\" versao=\"1.00\"><tpAmb>2</tpAmb><indOp>" + indOp + "</indOp><cStat>" +
         std::to_string(cStat) + "</cStat><xMotivo>" + XmlEscape(xMotivo) + "</xMotivo>" + dados +
         "</retAdmCscNFCe>";
}

std::string Dados(const std::string &id, const std::string &codigo) {
  return "<dadosCsc><idCsc>" + id + "</idCsc><codigoCsc>" + XmlEscape(codigo) +
         "</codigoCsc></dadosCsc>";
}

bool OnlyDigits(const std::string &text, std::size_t size) {
  return text.size() == size && Digits(text) == text;
}

/// Why the request is not a well-formed admCscNFCe; empty when it is.
std::string Check(xmlNode *root) {
  if (Attribute(root, "versao") != "1.00")
    return "versao diferente de 1.00";
  // The child names are compared as a whole list, so a missing, extra, repeated or misplaced
  // element fails in one step. dadosCsc belongs to operation 3 alone.
  std::vector<std::string> names;
  for (xmlNode *child = FirstElement(root); child; child = xmlNextElementSibling(child))
    names.push_back(LocalName(child));
  const std::string indOp = ChildText(root, "indOp");
  const std::vector<std::string> expected =
      indOp == "3" ? std::vector<std::string>{"tpAmb", "indOp", "raizCNPJ", "dadosCsc"}
                   : std::vector<std::string>{"tpAmb", "indOp", "raizCNPJ"};
  if (names != expected)
    return "elementos fora da ordem ou do indOp";
  // An unknown operation with the three common elements passes the list above and is caught here.
  if (indOp != "1" && indOp != "2" && indOp != "3")
    return "indOp inválido: " + indOp;
  if (!OnlyDigits(ChildText(root, "raizCNPJ"), 8))
    return "raizCNPJ sem 8 dígitos";
  if (indOp == "3") {
    if (!OnlyDigits(ChildText(root, "dadosCsc/idCsc"), 6))
      return "idCsc sem 6 dígitos";
    const auto codigo = ChildText(root, "dadosCsc/codigoCsc");
    if (codigo.size() < 16 || codigo.size() > 36)
      return "codigoCsc com tamanho inválido";
  }
  return {};
}
} // namespace

std::string AdministrarCsc(ServiceCall &call) {
  xmlNode *root = xmlDocGetRootElement(call.doc);
  const std::string indOp = ChildText(root, "indOp");
  // The form is checked before a forced code is looked at, so a malformed request gets 215 even
  // then.
  if (const auto why = Check(root); !why.empty()) {
    Note(call, "rejeicao=215 " + why);
    return CscReply(call, indOp, 215, "Rejeição: Falha no schema XML");
  }
  if (const int forced = call.prefix.ForcedCStat(call.service.name))
    return CscReply(call, indOp, forced, "Situação simulada");
  const std::string raiz = ChildText(root, "raizCNPJ");
  return call.prefix.WithData([&](AuthorityData &data) {
    // The codes of the root are kept as "root:id" -> code.
    const std::string prefixo = raiz + ":";
    if (indOp == "1") {
      std::string dados;
      // The keys are in order, so those of one root stand together: start at the first key not
      // below "12345678:" and stop at the first with another beginning.
      for (auto at = data.csc.lower_bound(prefixo);
           at != data.csc.end() && at->first.compare(0, prefixo.size(), prefixo) == 0; ++at)
        dados += Dados(at->first.substr(prefixo.size()), at->second);
      return CscReply(call, indOp, 150, "Consulta de CSC realizada com sucesso", dados);
    }
    if (indOp == "2") {
      // The ids are padded to six digits, so their text order is their numeric order and the last
      // one seen is the highest. After "000002" the new id is "000003"; a root without codes
      // starts at "000001".
      int ultimo = 0;
      for (auto at = data.csc.lower_bound(prefixo);
           at != data.csc.end() && at->first.compare(0, prefixo.size(), prefixo) == 0; ++at)
        ultimo = std::stoi(at->first.substr(prefixo.size()));
      std::string id = std::to_string(ultimo + 1);
      id = std::string(6 - id.size(), '0') + id;
      // 3 + 8 + 6 + 8 = 25 characters, within the 16 to 36 that Check demands when the code comes
      // back to be revoked.
      const std::string codigo = "CSC" + raiz + id + "SIMULADO";
      data.csc[prefixo + id] = codigo;
      return CscReply(call, indOp, 151, "Solicitação de novo CSC realizada com sucesso",
                      Dados(id, codigo));
    }
    const std::string id = ChildText(root, "dadosCsc/idCsc");
    const auto found = data.csc.find(prefixo + id);
    // Revoking takes both the id and its exact code; a wrong code gets the same 462 as an unknown
    // id.
    if (found == data.csc.end() || found->second != ChildText(root, "dadosCsc/codigoCsc"))
      return CscReply(call, indOp, 462, "Rejeição: CSC não encontrado para o contribuinte");
    // New ids follow the highest one still stored, so an id revoked from the end is given out
    // again.
    data.csc.erase(found);
    return CscReply(call, indOp, 152, "Revogação de CSC realizada com sucesso");
  });
}
} // namespace vekt::sefazsim
