#include "app/nfe_util.h"

#include "app/variant_convert.h"
#include "app/xml_dom.h"

namespace vekt::app {
std::string TNfeUtil::VersaoPrimeiroFilho(const std::string &xml) {
  const std::unique_ptr<XmlDom> documento = XmlDom::LoadFromXml(xml);
  const TVektXmlNode *raiz = documento->DocumentElement();
  if (!raiz)
    return "";
  const TVektXmlNode *filho = FirstChild(*raiz);
  return VariantParaTexto(filho ? AttributeValue(*filho, "versao") : runtime::Null());
}
} // namespace vekt::app
