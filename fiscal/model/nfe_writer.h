#pragma once

// The layout-4.00 NF-e writer (older layouts 2.00 to 3.10 chosen by
// infNFe.versao). Each group writer builds its element, or a list of them, and
// hands it to its caller to append; nothing raises for bad content: every
// broken rule is a line of ListaDeAlertas.
//
// The group writers live in several sources, one per family of groups:
//   nfe_writer.cpp         the frame, ide, emit, addresses, dest, places, det
//   nfe_writer_icms.cpp    ICMS
//   nfe_writer_prod.cpp    prod and its specific groups
//   nfe_writer_taxes.cpp   imposto and the other item taxes
//   nfe_writer_total.cpp   total, cobr, pag
//   nfe_writer_closing.cpp transp, infIntermed, infAdic, exporta, compra, cana,
//                          infRespTec, protNFe
//   nfe_writer_reform.cpp  the tax-reform groups

#include "fiscal/model/enums.h"
#include "fiscal/model/nfe.h"
#include "fiscal/model/xml_writer.h"

#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace vekt::fiscal::model {
/// The namespace of the NF-e documents.
inline constexpr const char *NFeNamespace = "http://www.portalfiscal.inf.br/nfe";

/// When the Signature group is written (see TNFeXmlWriter::GerarXml).
enum class TGeracaoAssinatura : std::uint8_t { gaSempre, gaNunca, gaSeAssinado, gaSeNaoAssinado };

class TNFeXmlWriterOptions : public TVektXmlWriterOptions {
public:
  /// Pads a one- or two-digit numeric address number to three digits.
  bool CompletarNumeroEndereco = false;
  /// Writes the IPI group also for items without IPI.
  bool GerarIPINaoTributado = true;
  /// Completes a missing municipality code or name from the IBGE list.
  bool NormatizarMunicipios = false;
  TGeracaoAssinatura ModoAssinatura = TGeracaoAssinatura::gaSeAssinado;
  /// Folder of the IBGE municipality cache used by NormatizarMunicipios.
  std::string PathArquivoMunicipios;
  /// Checks the state registrations and SUFRAMA, recording alerts.
  bool ValidarInscricoes = false;
  /// Checks the service-list item of ISSQN.
  bool ValidarListaServicos = false;
  /// The fields of fat are required.
  bool CamposFatObrigatorios = true;
  TForcarGeracaoTag ForcarGerarTagRejeicao938 = TForcarGeracaoTag::fgtNunca;
  TForcarGeracaoTag ForcarGerarTagRejeicao906 = TForcarGeracaoTag::fgtNunca;
};

using TVektXmlNodePtr = std::unique_ptr<TVektXmlNode>;
using TVektXmlNodes = std::vector<TVektXmlNodePtr>;

/// Appends \p nodes to \p parent in their order.
void AppendNodes(TVektXmlNode &parent, TVektXmlNodes nodes);
/// A layout version as the versao attributes write it: "4.00".
std::string VersaoComoTexto(double versao);
/// The alert message of a list longer than its layout's \p limite.
std::string LimiteExcedido(int limite);
/// Whether \p value is above zero, the test of the amounts a group writes
/// only when given.
inline bool Positivo(runtime::Currency value) {
  return value > runtime::Currency();
}

/// Writes one TNFe as an NFe document, or as nfeProc when the invoice carries
/// its authorisation protocol (procNFe.nProt).
class TNFeXmlWriter : public TVektXmlWriter {
public:
  /// \p nfe is not owned and must outlive the writer.
  explicit TNFeXmlWriter(TNFe &nfe);

  /// Rebuilds the document from the model and writes back into it infNFe.Id,
  /// ide.cDV, ide.cNF, Signature.URI (when the group is written), dest.xNome
  /// in homologation and dest.indIEDest before layout 3.10. Always answers
  /// false: the caller judges the result by ListaDeAlertas.
  /// \throws EVektXmlException from the document layer.
  bool GerarXml() override;

  TNFeXmlWriterOptions &Opcoes();
  const TNFeXmlWriterOptions &Opcoes() const;

  /// (cMun, xMun, UF) to write for an address in country \p cPais: the values
  /// given in Brazil (1058), else (9999999, "EXTERIOR", "EX").
  std::tuple<int, std::string, std::string>
  NormalizarMunicipio(int cMun, const std::string &xMun, const std::string &UF, int cPais) const;

  TNFe &NFe;
  /// Set by GerarXml: infNFe.versao is 3.10 or more.
  bool Usar4Decimais = false;
  /// Set by GerarXml: field type of rates, four decimals from 3.10, else two.
  TipoCampoXml FormatoValor4ou2 = tcDe2;
  /// Set by GerarXml: field type of unit prices, ten decimals from 2.00.
  TipoCampoXml FormatoValor10ou4 = tcDe4;
  /// The access key computed by GerarXml.
  std::string ChaveNFe;
  /// The technical responsible's secret (CSRT) and its identifier; set by the
  /// owner, used for hashCSRT.
  int idCSRT = 0;
  std::string CSRT;
  /// Cleared by GerarXml, set once an item wrote its IBSCBS group.
  bool IBSCBSGerado = false;

protected:
  /// The maximum size of a rate: 7 from layout 3.10 (four decimals), else 5.
  int TamanhoAliquota() const { return Usar4Decimais ? 7 : 5; }
  /// Whether infNFe.versao is \p versao or later.
  bool VersaoAoMenos(double versao) const;

  // Frame and header groups.
  TVektXmlNodePtr GerarInfNFe();
  TVektXmlNodePtr GerarIde();
  TVektXmlNodes GerarIdeNFref();
  TVektXmlNodePtr GerarRefNF(const TRefNF &refNF);
  TVektXmlNodePtr GerarRefNFP(const TRefNFP &refNFP);
  TVektXmlNodePtr GerarRefECF(const TRefECF &refECF);
  TVektXmlNodePtr GerarEmit();
  /// enderEmit, or enderDest when \p destinatario.
  TVektXmlNodePtr GerarEndereco(const AddressFields &endereco, bool destinatario);
  TVektXmlNodePtr GerarAvulsa();
  TVektXmlNodePtr GerarDest();
  /// retirada (IDs F..) or entrega (IDs G..); nothing when xLgr is blank.
  TVektXmlNodePtr GerarLocal(const std::string &tag, const PlaceFields &local, char idLetra);
  TVektXmlNodes GerarAutXML();
  TVektXmlNodes GerarDet();
  TVektXmlNodePtr GerarInfNFeSupl();
  TVektXmlNodePtr GerarAgropecuario();
  std::string NumeroEndereco(const std::string &nro) const;
  /// A date-time with the UTC offset of the issuer's state.
  std::string DataHoraComFuso(runtime::TDateTime value) const;

  // ICMS.
  TVektXmlNodePtr GerarICMS(int Item);
  bool DeveGerarTagRejeicao938() const;
  bool DeveGerarTagRejeicao906() const;

  // Product group and its specific groups.
  TVektXmlNodePtr GerarProd(int Item);
  void GerarProdIdentificacao(int Item, TVektXmlNode &prod);
  void GerarProdValores(int Item, TVektXmlNode &prod);
  /// cEAN or cEANTrib; may set \p codigo to "SEM GTIN".
  TVektXmlNodePtr GerarCodigoBarras(std::string &codigo, const char *id, const char *tag,
                                    const char *descricao);
  TVektXmlNodes GerarNVE(int Item);
  TVektXmlNodes GerarDI(int Item);
  TVektXmlNodes GerarAdi(int Item, int DI);
  TVektXmlNodes GerarDetExport(int Item);
  TVektXmlNodes GerarRastro(int Item);
  TVektXmlNodePtr GerarVeicProd(int Item);
  TVektXmlNodes GerarMed(int Item);
  TVektXmlNodes GerarArma(int Item);
  TVektXmlNodePtr GerarComb(int Item);
  TVektXmlNodePtr GerarCIDE(int Item);
  TVektXmlNodePtr GerarEncerrante(int Item);
  TVektXmlNodes GerarOrigComb(int Item);
  TVektXmlNodePtr GerarICMSComb(int Item);
  TVektXmlNodePtr GerarICMSInter(int Item);
  TVektXmlNodePtr GerarICMSCons(int Item);

  // The other item taxes.
  TVektXmlNodePtr GerarImposto(int Item);
  TVektXmlNodePtr GerarIPI(int Item);
  TVektXmlNodePtr GerarII(int Item);
  TVektXmlNodePtr GerarPIS(int Item);
  TVektXmlNodePtr GerarPISST(int Item);
  TVektXmlNodePtr GerarCOFINS(int Item);
  TVektXmlNodePtr GerarCOFINSST(int Item);
  TVektXmlNodePtr GerarISSQN(int Item);
  TVektXmlNodePtr GerarICMSUFDest(int Item);
  TVektXmlNodePtr GerarImpostoDevol(int Item);
  TVektXmlNodePtr GerarObsItem(int Item);
  void GerarGCred(int Item, TVektXmlNodes &Nodes);

  // Totals, billing and payment.
  TVektXmlNodePtr GerarTotal();
  TVektXmlNodePtr GerarICMSTot();
  TVektXmlNodePtr GerarISSQNtot();
  TVektXmlNodePtr GerarRetTrib();
  TVektXmlNodePtr GerarCobr();
  TVektXmlNodePtr GerarFat();
  TVektXmlNodes GerarDup();
  TVektXmlNodes GerarPag();

  // Transport and closing groups.
  TVektXmlNodePtr GerarTransp();
  TVektXmlNodePtr GerarTransporta();
  TVektXmlNodePtr GerarRetTransp();
  TVektXmlNodePtr GerarVeicTransp();
  TVektXmlNodes GerarReboque();
  TVektXmlNodes GerarVol();
  TVektXmlNodes GerarLacres(int Volume);
  TVektXmlNodePtr GerarInfIntermed();
  TVektXmlNodePtr GerarInfAdic();
  TVektXmlNodes GerarObsCont();
  TVektXmlNodes GerarObsFisco();
  TVektXmlNodes GerarProcRef();
  TVektXmlNodePtr GerarExporta();
  TVektXmlNodePtr GerarCompra();
  TVektXmlNodePtr GerarCana();
  TVektXmlNodes GerarForDia();
  TVektXmlNodes GerarDeduc();
  TVektXmlNodePtr GerarInfRespTec();
  TVektXmlNodePtr GerarProtNFe();

  // Tax-reform groups.
  TVektXmlNodePtr GerarGCompraGov();
  TVektXmlNodePtr GerarGPagAntecipado();
  TVektXmlNodePtr GerarIBSCBS(const TIBSCBS &IBSCBS);
  TVektXmlNodePtr GerarGIBSCBS(const TgIBSCBS &gIBSCBS);
  TVektXmlNodePtr GerarGIBSUF(const TgIBSUF &gIBSUF);
  TVektXmlNodePtr GerarGIBSMun(const TgIBSMun &gIBSMun);
  TVektXmlNodePtr GerarGCBS(const TgCBS &gCBS);
  TVektXmlNodePtr GerarGDif(const TgDif &gDif);
  TVektXmlNodePtr GerarGDevTrib(const TgDevTrib &gDevTrib);
  TVektXmlNodePtr GerarGRed(const TgRed &gRed);
  TVektXmlNodePtr GerarGTribRegular(const TgTribRegular &gTribRegular);
  TVektXmlNodePtr GerarGTribCompraGov(const TgTribCompraGov &gTribCompraGov);
  TVektXmlNodePtr GerarGIBSCBSMono(const TgIBSCBSMono &gIBSCBSMono);
  TVektXmlNodePtr GerarGMonoPadrao(const TgMonoPadrao &gMonoPadrao);
  TVektXmlNodePtr GerarGMonoReten(const TgMonoReten &gMonoReten);
  TVektXmlNodePtr GerarGMonoRet(const TgMonoRet &gMonoRet);
  TVektXmlNodePtr GerarGMonoDif(const TgMonoDif &gMonoDif);
  TVektXmlNodePtr GerarGTransfCred(const TgTransfCred &gTransfCred);
  TVektXmlNodePtr GerarGAjusteCompet(const TgAjusteCompet &gAjusteCompet);
  TVektXmlNodePtr GerarGEstornoCred(const TgEstornoCred &gEstornoCred);
  TVektXmlNodePtr GerarGCredPresOper(const TgCredPresOper &gCredPresOper);
  TVektXmlNodePtr GerarGCredPres(const TgIBSCBSCredPres &credPres, const std::string &Grupo);
  TVektXmlNodePtr GerarGCredPresIBSZFM(const TCredPresIBSZFM &gCredPresIBSZFM);
  TVektXmlNodePtr GerarDFeReferenciado(const TDFeReferenciado &DFeReferenciado);
  TVektXmlNodePtr GerarIBSCBSTot(const TIBSCBSTot &IBSCBSTot);
  TVektXmlNodePtr GerarGIBSTot(const TgIBSTot &gIBS);
  TVektXmlNodePtr GerarGIBSUFTot(const TgIBSUFTot &gIBSUF);
  TVektXmlNodePtr GerarGIBSMunTot(const TgIBSMunTot &gIBSMun);
  TVektXmlNodePtr GerarGCBSTot(const TgCBSTot &gCBS);
  TVektXmlNodePtr GerarGMono(const TgMono &gMono);
  TVektXmlNodePtr GerarGEstornoCredTot(const TgEstornoCred &gEstornoCred);
};

} // namespace vekt::fiscal::model
