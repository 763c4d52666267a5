#include "fiscal/model/enum_rules.h"

#include "platform/runtime/exception.h"
#include "platform/runtime/text.h"

#include <algorithm>
#include <cmath>

namespace vekt::fiscal::model {
std::string CSOSNIcmsToSufixoGrupo(TCSOSNIcms value) {
  // The writer shares one group between codes whose fields are the same.
  static constexpr EnumPair<TCSOSNIcms> kSufixos[] = {
      {"101", TCSOSNIcms::csosn101}, {"102", TCSOSNIcms::csosn102}, {"102", TCSOSNIcms::csosn103},
      {"201", TCSOSNIcms::csosn201}, {"202", TCSOSNIcms::csosn202}, {"202", TCSOSNIcms::csosn203},
      {"102", TCSOSNIcms::csosn300}, {"102", TCSOSNIcms::csosn400}, {"500", TCSOSNIcms::csosn500},
      {"900", TCSOSNIcms::csosn900},
  };
  return BuscarTextoPorEnum<TCSOSNIcms>(value, kSufixos);
}

TSchemaDFe StrToSchemaDFe(std::string_view text) {
  std::string name(text.substr(0, text.find('_'))); // the whole text without "_"
  if (!name.starts_with("sch"))
    name.insert(0, "sch");
  for (const EnumName<TSchemaDFe> &entry : EnumInfo<TSchemaDFe>::Names)
    if (runtime::SameText(entry.Name, name))
      return entry.Value;
  throw runtime::Exception("\"" + name + "\" não é um valor TSchemaDFe válido.");
}

std::string SchemaNFeToStr(TSchemaNFe value) {
  std::string_view name = EnumToName(value);
  return std::string(name.substr(std::min<std::size_t>(3, name.size())));
}

std::string ModeloDFToPrefixo(TModeloDF value) {
  return value == TModeloDF::moNFCe ? "NFCe" : "NFe";
}

int VersionHundredths(double version) {
  if (std::isnan(version))
    return 0;
  // Clamped first, so the conversion to int is always defined.
  return static_cast<int>(std::lround(std::clamp(version, -1e6, 1e6) * 100));
}

TVersaoDF DblToVersaoDF(bool &ok, double version) {
  ok = true;
  // The highest version reached, the lowest one below them all.
  const int hundredths = VersionHundredths(version);
  TVersaoDF result = TVersaoDF::ve200;
  for (const EnumName<TVersaoDF> &entry : EnumInfo<TVersaoDF>::Names)
    if (hundredths >= VersionHundredths(VersaoDFToDbl(entry.Value)))
      result = entry.Value;
  return result;
}
} // namespace vekt::fiscal::model
