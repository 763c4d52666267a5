/*
 * Turns an XML document into typed settings and a list of companies. The constructor walks the
 * root's child elements and dispatches on their names; small helpers fetch one attribute and
 * convert it, and LerEmpresa assembles a whole company from an element and its address. The values
 * are copied out, so the document is needed only during construction.
 */
#include "app/configuration.h"

#include "app/variant_convert.h"
#include "app/xml_dom.h"
#include "platform/runtime/exception.h"

#include <memory>

namespace vekt::app {
// This helper and the three after it differ only in the target type. None supplies a default, so a
// missing or unconvertible attribute ends the load with an exception.
static std::string Texto(const TVektXmlNode &element, const char *name) {
  return VariantParaTexto(AttributeValue(element, name));
}
static int Inteiro(const TVektXmlNode &element, const char *name) {
  return VariantParaInteiro(AttributeValue(element, name));
}
static bool Booleano(const TVektXmlNode &element, const char *name) {
  return VariantParaBooleano(AttributeValue(element, name));
}
static double Real(const TVektXmlNode &element, const char *name) {
  return VariantParaReal(AttributeValue(element, name));
}

// Every value is converted before the company is made: one bad attribute and
// nothing of it is appended. Locals keep the file's reading order, which
// decides which error a file with several faults reports.
static std::unique_ptr<TDadosEmpresa> LerEmpresa(const TVektXmlNode &empresa) {
  const std::string ie = Texto(empresa, "IE");
  const std::string razaoSocial = Texto(empresa, "Razaosocial");
  const std::string fantasia = Texto(empresa, "Fantasia");
  const std::string telefone = Texto(empresa, "Telefone");
  const std::string fax = Texto(empresa, "Fax");
  // The address is a child element rather than attributes. It is sought after Fax, so a bad Fax is
  // reported before a missing Endereco, and it must be checked before the reads below dereference
  // it.
  const TVektXmlNode *endereco = empresa.Children().FindByName("Endereco");
  if (!endereco)
    throw runtime::Exception("O elemento Endereco da Empresa não foi encontrado.");
  const std::string municipio = Texto(*endereco, "Municipio");
  const std::string uf = Texto(*endereco, "Uf");
  const std::string logradouro = Texto(*endereco, "Logradouro");
  const std::string numero = Texto(*endereco, "Numero");
  const std::string complemento = Texto(*endereco, "Complemento");
  const std::string bairro = Texto(*endereco, "Bairro");
  const std::string cep = Texto(*endereco, "Cep");
  // The contact name is an attribute of the company element, not of Endereco, although it ends up
  // among the address members.
  const std::string nomeContato = Texto(empresa, "NomeContato");
  const int codigoUf = Inteiro(*endereco, "CodigoUf");
  const int codigoMunicipio = Inteiro(*endereco, "CodigoMunicipio");
  const double redutor = Real(empresa, "RedutorBaseCalculoIcms");
  const int crt = Inteiro(empresa, "CRT");
  const double percentualCreditoSN = Real(empresa, "PercentualCreditoSN");
  // Read last, so a bad CNPJ is reported only when the other attributes were sound.
  const std::string cnpj = Texto(empresa, "CNPJ");
  // The argument order differs from the reading order: here codigoMunicipio precedes codigoUf. The
  // four empty strings fill chaveNfeUtil, email, im and suframa, which are not read from the file.
  return std::make_unique<TDadosEmpresa>(cnpj, ie, razaoSocial, fantasia, telefone, fax, municipio,
                                         uf, logradouro, numero, complemento, bairro, cep,
                                         nomeContato, codigoMunicipio, codigoUf, "", "", "", "",
                                         redutor, crt, percentualCreditoSN);
}

TConfiguracao::TConfiguracao(const std::string &fileName) {
  // The document owns its nodes, so root and the node references below are valid only while dom
  // lives.
  const std::unique_ptr<XmlDom> dom = XmlDom::LoadFromFile(fileName);
  const TVektXmlNode *root = dom->DocumentElement();
  // A document without a root element is accepted and leaves the defaults, with no companies.
  if (!root)
    return;
  for (int i = 0; i < root->Children().Count(); ++i) {
    const TVektXmlNode &node = root->Children()[i];
    // Nodes that are not elements, such as whitespace text or XML comments, are passed over before
    // their name is looked at.
    if (!IsElement(node))
      continue;
    const std::string name = node.Name();
    if (name == "Empresa") {
      // The company is complete before Add runs, and its place in the list follows the order of
      // the Empresa elements.
      Empresas.Add(LerEmpresa(node));
    } else if (name == "Sessao") {
      Host = Texto(node, "Host");
      Database = Texto(node, "Database");
      Porta = Inteiro(node, "Porta");
      Usuario = Inteiro(node, "Usuario");
    } else if (name == "Nfe") {
      Ambiente = Inteiro(node, "Ambiente");
      CaminhoUnidanfe = Texto(node, "CaminhoUnidanfe");
      IncluirFaturas = Booleano(node, "IncluirFaturas");
      RecalcularFaturas = Booleano(node, "RecalcularFaturas");
      PermitirEdicaoXML = Booleano(node, "PermitirEdicaoXML");
      PermitirReimpressaoDanfe = Booleano(node, "PermitirReimpressaoDanfe");
      IncluirCodigoBarrasProduto = Booleano(node, "IncluirCodigoBarrasProduto");
      UtilizarReferenciaProduto = Booleano(node, "UtilizarReferenciaProduto");
      UtilizarWebServiceSVCRS = Booleano(node, "UtilizarWebServiceSVCRS");
      UtilizarWinHttp = Booleano(node, "UtilizarWinHttp");
      VersaoLayout = Texto(node, "VersaoLayout");
    }
  }
}
} // namespace vekt::app
