#pragma once

#include "fiscal/messages/xml_element.h"
#include "fiscal/model/nfe.h"
#include "fiscal/model/xml_reader.h"

namespace vekt::fiscal::messages {
/// Reads an NFe or nfeProc document of layout 2.00 to 4.00 back into a TNFe:
/// each element into the field the writer writes it from. Documents of other
/// issuers are read as they stand: unknown elements are passed over, and
/// only strict codes, malformed numbers and dates and a broken frame fail.
class TNFeXmlReader : public model::TVektXmlReader {
public:
  /// \p nfe is not owned; the lists the reader appends to (NFref, autXML,
  /// det, reboque, vol, gPagAntecipado, defensivo) should start empty.
  explicit TNFeXmlReader(model::TNFe *nfe) : NFe(nfe) {}

  /// Reads Arquivo (UTF-8) into NFe; true when read. What was read before a
  /// failure stays in the model.
  /// \throws runtime::Exception "Destino não informado, informe a classe
  /// [TNFe] de destino.", "Arquivo xml da Nfe não carregado.", "Arquivo xml
  /// incorreto.", "Não encontrei o atributo: Id", "Não encontrei o atributo:
  /// versao"; base::EVektException from the strict code conversions;
  /// runtime::EConvertError for a malformed number or date;
  /// model::EVektXmlException for a document that does not parse.
  bool LerXml() override;

  model::TNFe *NFe;

private:
  bool VersaoAoMenos(double versao) const { return NFe->infNFe.versao >= versao - 1e-9; }

  void LerProtNFe(XmlElement protNFe);
  void LerIde(XmlElement ide);
  void LerNFref(XmlElement ref);
  void LerEmit(XmlElement emit);
  void LerAvulsa(XmlElement avulsa);
  void LerDest(XmlElement dest);
  void LerLocal(XmlElement local, model::PlaceFields &campos);
  void LerTotal(XmlElement total);
  void LerICMSTot(XmlElement icmsTot, model::TICMSTot &i);
  void LerISSQNtot(XmlElement issqnTot, model::TISSQNtot &i);
  void LerIBSCBSTot(XmlElement ibscbsTot, model::TIBSCBSTot &r);
  void LerTransp(XmlElement transp);
  void LerCobrPag(XmlElement infNFe);
  void LerInfAdic(XmlElement infAdic);
  void LerCana(XmlElement cana);
  void LerAgropecuario(XmlElement agropecuario);

  // Items and taxes.
  void LerDet(XmlElement det);
  void LerProd(XmlElement prod, model::TProd &p);
  // The lists of prod are emptied, then filled from its children.
  void LerDI(XmlElement prod, model::TDICollection &lista);
  void LerDetExport(XmlElement prod, model::TdetExportCollection &lista);
  void LerRastro(XmlElement prod, model::TRastroCollection &lista);
  void LerVeicProd(XmlElement veicProd, model::TveicProd &vp);
  void LerMed(XmlElement prod, model::TMedCollection &lista);
  void LerArma(XmlElement prod, model::TArmaCollection &lista);
  void LerComb(XmlElement comb, model::TComb &c);
  void LerImposto(XmlElement imposto, model::TImposto &i);
  void LerICMS(XmlElement icms, model::TICMS &c);
  void LerICMSUFDest(XmlElement icmsUFDest, model::TICMSUFDest &d);
  void LerIPI(XmlElement ipi, model::TIPI &c);
  void LerISSQN(XmlElement issqn, model::TISSQN &s);
  void LerIS(XmlElement is, model::TgIS &s);
  void LerIBSCBS(XmlElement ibscbs, model::TIBSCBS &c);
  void LerGIBSCBS(XmlElement gIBSCBS, model::TgIBSCBS &t);
  void LerGIBSCBSMono(XmlElement gIBSCBSMono, model::TgIBSCBSMono &m);
};

/// Companions kept for the component's interface: they only hold their
/// invoice and have no reading or writing of their own.
class TNFeIniReader {
public:
  explicit TNFeIniReader(model::TNFe &nfe) : NFe(nfe) {}
  model::TNFe &NFe;
};

class TNFeJSONReader {
public:
  explicit TNFeJSONReader(model::TNFe &nfe) : NFe(nfe) {}
  model::TNFe &NFe;
};

class TNFeJSONWriter {
public:
  explicit TNFeJSONWriter(model::TNFe &nfe) : NFe(nfe) {}
  model::TNFe &NFe;
};
} // namespace vekt::fiscal::messages
