#include <gtest/gtest.h>

#include "fiscal/model/enums.h"
#include "platform/testing/test_support.h"

#include <functional>
#include <regex>
#include <set>
#include <string>

// The code tables against the enumeration facets of the official layout
// package (PL_010d in Schemas: the 4.00 layout with the tax-reform groups), read by
// xmllint. Where the tables deliberately differ from the package, the row
// names the difference; anything else that differs fails.
using namespace vekt::fiscal::model;
using vekt::testing::CommandOutput;
using Codes = std::set<std::string>;

static const char kSchemaFiles[] = VEKT_SCHEMAS_DIR "/leiauteNFe_v4.00.xsd " VEKT_SCHEMAS_DIR
                                   "/tiposBasico_v4.00.xsd " VEKT_SCHEMAS_DIR
                                   "/DFeTiposBasicos_v1.00.xsd";

// The values of every attribute \p name="..." that xmllint printed.
static Codes Attributes(const std::string &output, const std::string &name) {
  Codes values;
  const std::regex attribute(" " + name + "=\"([^\"]*)\"");
  for (std::sregex_iterator it(output.begin(), output.end(), attribute), end; it != end; ++it)
    values.insert((*it)[1]);
  return values;
}

static std::string XPath(const std::string &expression) {
  return CommandOutput("xmllint --xpath \"" + expression + "\" " + kSchemaFiles + " 2>/dev/null");
}

// The values of every \p facet (enumeration, pattern) of the elements named
// \p element below an element or type named \p scope (any, when empty):
// written inline or in the simple type the element names.
static Codes Facets(const std::string &scope, const std::string &element,
                    const std::string &facet) {
  const std::string elements = (scope.empty() ? "" : "//*[@name='" + scope + "']") +
                               "//*[local-name()='element'][@name='" + element + "']";
  const std::string values = "//*[local-name()='" + facet + "']/@value";
  std::string expression = elements + values;
  for (const std::string &type : Attributes(XPath(elements + "/@type"), "type"))
    expression += " | //*[local-name()='simpleType'][@name='" + type.substr(type.find(':') + 1) +
                  "']" + values;
  return Attributes(XPath(expression), "value");
}

// The codes a converter writes for the values of E; the empty code means
// "not informed" and is no facet.
template <typename E> static Codes Written(std::string (*toStr)(E)) {
  Codes codes;
  for (const EnumName<E> &entry : EnumInfo<E>::Names)
    if (!toStr(entry.Value).empty())
      codes.insert(toStr(entry.Value));
  return codes;
}

// The codes of CSTIS, which has a reader only: taken from the value names
// (type prefix + code, the convention of enums.h) and proven by reading them.
static Codes ReadCSTIS() {
  Codes codes;
  for (const EnumName<TCSTIS> &entry : EnumInfo<TCSTIS>::Names) {
    if (entry.Value == TCSTIS::cisNenhum)
      continue;
    const std::string code(entry.Name.substr(3));
    EXPECT_EQ(StrToCSTIS(code), entry.Value) << entry.Name;
    codes.insert(code);
  }
  return codes;
}

static std::string Join(const Codes &codes) {
  std::string text;
  for (const std::string &code : codes)
    text += (text.empty() ? "" : " ") + code;
  return text;
}

static Codes Minus(const Codes &a, const Codes &b) {
  Codes result;
  for (const std::string &code : a)
    if (!b.count(code))
      result.insert(code);
  return result;
}

TEST(SchemaFacets, CodeTablesMatchTheLayoutPackage) {
  ASSERT_FALSE(CommandOutput("xmllint --version 2>&1").empty()) << "xmllint (libxml2-utils) is needed";
  struct Case {
    const char *scope;
    const char *element;
    Codes ours;
    Codes onlyInSchema; // known differences, kept on purpose
    Codes onlyInOurs;
  };
  const Case cases[] = {
      {"", "tpAmb", Written(TpAmbToStr), {}, {}},
      {"ide", "tpEmis", Written(TpEmisToStr), {}, {"8"}}, // SVC-SP
      {"ide", "tpImp", Written(TipoImpressaoToStr), {}, {}},
      {"ide", "procEmi", Written(ProcessoEmissaoToStr), {"4"}, {}},
      {"ide", "tpNF", Written(TpNFToStr), {}, {}},
      {"ide", "idDest", Written(IdDestToStr), {}, {}},
      {"ide", "indFinal", Written(IndFinalToStr), {}, {}},
      {"ide", "indPres", Written(IndPresToStr), {}, {}},
      {"ide", "indIntermed", Written(IndIntermedToStr), {}, {}},
      {"ide", "finNFe", Written(FinNFeToStr), {}, {}},
      {"ide", "tpNFDebito", Written(TpNFDebitoToStr), {}, {}},
      {"ide", "tpNFCredito", Written(TpNFCreditoToStr), {}, {}},
      {"emit", "CRT", Written(CRTToStr), {}, {}},
      {"dest", "indIEDest", Written(IndIEDestToStr), {}, {}},
      {"", "orig", Written(OrigemMercadoriaToStr), {}, {"9"}},
      {"", "CSOSN", Written(CSOSNToStr), {}, {}},
      // SN picks the Simples Nacional groups and is never written; 45, 80 and 81
      // are other document kinds' codes; the rest are newer than the package.
      {"ICMS",
       "CST",
       Written(CSTIcmsToStr),
       {},
       {"01", "12", "13", "14", "21", "45", "72", "73", "74", "80", "81", "SN"}},
      {"", "modBC", Written(ModBCToStr), {}, {}},
      {"", "modBCST", Written(ModBCSTToStr), {}, {}},
      {"", "motDesICMS", Written(MotDesICMSToStr), {}, {"2"}},
      {"", "motRedAdRem", Written(MotRedAdRemToStr), {}, {}},
      {"TIpi", "CST", Written(IPICSTToStr), {}, {}},
      {"PIS", "CST", Written(CSTPISToStr), {}, {}},
      {"COFINS", "CST", Written(CSTCofinsToStr), {}, {}},
      {"", "indSomaPISST", Written(IndSomaPISSTToStr), {}, {}},
      {"", "indSomaCOFINSST", Written(IndSomaCOFINSSTToStr), {}, {}},
      {"ISSQN", "indISS", Written(IndISSToStr), {}, {}},
      {"ISSQN", "indIncentivo", Written(IndIncentivoToStr), {}, {}},
      {"ISSQNtot", "cRegTrib", Written(CRegTribToStr), {}, {"0"}}, // none
      {"prod", "indTot", Written(IndTotToStr), {}, {}},
      {"prod", "indEscala", Written(IndEscalaToStr), {}, {}},
      {"DI", "tpViaTransp", Written(TpViaTranspToStr), {}, {}},
      {"DI", "tpIntermedio", Written(TpIntermedioToStr), {}, {}},
      {"veicProd", "tpOp", Written(TpOpToStr), {}, {}},
      {"veicProd", "condVeic", Written(CondVeicToStr), {}, {}},
      {"arma", "tpArma", Written(TpArmaToStr), {}, {}},
      {"origComb", "indImport", Written(IndImportToStr), {}, {}},
      {"procRef", "indProc", Written(IndProcToStr), {}, {}},
      {"procRef", "tpAto", Written(TpAtoToStr), {}, {}},
      {"transp", "modFrete", Written(ModFreteToStr), {}, {}},
      {"detPag", "indPag", Written(IndicadorPagamentoToStrDireto), {}, {"2"}},
      {"detPag", "tPag", Written(TPagToStr), {}, {}},
      {"card", "tpIntegra", Written(TpIntegraToStr), {}, {}},
      {"card", "tBand", Written(TBandToStr), {}, {}},
      {"guiaTransito", "tpGuia", Written(TpGuiaToStr), {}, {}},
      {"TTribNFe", "CST", Written(CSTIBSCBSToStr), {}, {}},
      {"TIS", "CSTIS", ReadCSTIS(), {}, {}},
      {"", "cCredPres", Written(CCredPresToStr), {}, {}},
      {"", "tpEnteGov", Written(TpEnteGovToStr), {}, {}},
      {"", "tpOperGov", Written(TpOperGovToStr), {}, {}},
      {"", "tpCredPresIBSZFM", Written(TpCredPresIBSZFMToStr), {}, {}},
      {"", "indBemMovelUsado", Written(IndicadorOpcionalToStr), {}, {"0"}},
      {"", "indDoacao", Written(IndicadorOpcionalToStr), {}, {"0"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.scope) + "/" + c.element);
    Codes schema = Facets(c.scope, c.element, "enumeration");
    if (schema.empty()) {
      // Only a pattern: every code we write must match it.
      const Codes patterns = Facets(c.scope, c.element, "pattern");
      if (patterns.empty()) {
        ADD_FAILURE() << "no facets found";
        continue;
      }
      schema = Codes();
      for (const std::string &code : c.ours)
        for (const std::string &pattern : patterns)
          if (std::regex_match(code, std::regex(pattern)))
            schema.insert(code);
    }
    EXPECT_EQ(Join(Minus(schema, c.ours)), Join(c.onlyInSchema)) << "codes only in the schema";
    EXPECT_EQ(Join(Minus(c.ours, schema)), Join(c.onlyInOurs)) << "codes only in our table";
  }
}
