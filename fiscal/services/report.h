#pragma once

#include "base/component.h"
#include "fiscal/model/enums.h"
#include "fiscal/model/nfe.h"
#include "platform/runtime/stream.h"

#include <string>

namespace vekt::fiscal::services {
class TVektNFe;

/// How quantities and unit prices are formatted: by their number of
/// decimals, or by the masks.
enum class TDetFormato : std::uint8_t { tdetInteger, tdetMascara };
/// Which taxes a DANFE shows.
enum class TTributos : std::uint8_t { trbNenhum, trbNormal, trbSeparadamente };
/// Where a DANFE shows an item's additional information.
enum class TinfAdcProd : std::uint8_t { infNenhum, infDescricao, infSeparadamente };

/// The decimals of quantities, unit prices and rates on a printed document.
/// The setters clamp the counts: qCom and Aliquota to 0..4, vUnCom to 0..10.
class TCasasDecimais : public runtime::TComponent {
public:
  explicit TCasasDecimais(runtime::TComponent *owner) : runtime::TComponent(owner) {}

  TDetFormato Formato() const { return formato_; }
  void SetFormato(TDetFormato value) { formato_ = value; }
  int qCom() const { return qCom_; }
  void SetqCom(int value);
  int vUnCom() const { return vUnCom_; }
  void SetvUnCom(int value);
  const std::string &MaskqCom() const { return maskqCom_; }
  void SetMaskqCom(const std::string &value) { maskqCom_ = value; }
  const std::string &MaskvUnCom() const { return maskvUnCom_; }
  void SetMaskvUnCom(const std::string &value) { maskvUnCom_ = value; }
  int Aliquota() const { return aliquota_; }
  void SetAliquota(int value);
  const std::string &MaskAliquota() const { return maskAliquota_; }
  void SetMaskAliquota(const std::string &value) { maskAliquota_ = value; }

private:
  TDetFormato formato_ = TDetFormato::tdetInteger;
  int qCom_ = 2, vUnCom_ = 2, aliquota_ = 2;
  std::string maskqCom_ = ",0.00", maskvUnCom_ = ",0.00", maskAliquota_ = ",0.00";
};

/// Where and how large the issuer's logo is drawn when it is expanded.
class TExpandeLogoMarcaConfig : public runtime::TComponent {
public:
  explicit TExpandeLogoMarcaConfig(runtime::TComponent *owner) : runtime::TComponent(owner) {}

  int Altura = 0, Esquerda = 0, Topo = 0, Largura = 0;
  bool Dimensionar = false;
  bool Esticar = true;
};

/// Base of the components that print fiscal documents: printer, copies,
/// PDF folder and name, margins, logo and the number formats.
class TVektDFeReport : public base::TVektComponent {
public:
  /// Creates the two owned sub-components, "CasasDecimais" and
  /// "ExpandeLogoMarcaConfig".
  explicit TVektDFeReport(runtime::TComponent *owner = nullptr);

  /// The class name that the "not implemented" messages carry.
  virtual std::string ClassName() const { return "TVektDFeReport"; }

  std::string Impressora;
  const std::string &NomeDocumento() const { return nomeDocumento_; }
  /// Trimmed; a folder part becomes the PDF folder, ".pdf" is added to a
  /// name without extension; an empty name leaves the document name as it was.
  void SetNomeDocumento(const std::string &value);
  int NumCopias() const { return numCopias_; }
  /// Negative values are ignored.
  void SetNumCopias(int value);
  bool MostraPreview = true;
  bool MostraSetup = false;
  bool MostraStatus = true;
  /// The stored folder trimmed, or the executable's folder + "pdf/"; with
  /// UsaSeparadorPathPDF, passed through GetSeparadorPathPDF and ended by "/".
  std::string PathPDF();
  /// Trimmed; a value with a file extension gives its file name to
  /// NomeDocumento and keeps the folder; a folder is stored ending in "/".
  void SetPathPDF(const std::string &value);
  /// The file a concrete report wrote last.
  const std::string &ArquivoPDF() const { return arquivoPDF_; }
  bool UsaSeparadorPathPDF = false;
  std::string Logo;
  /// A credit line naming this program.
  std::string Sistema;
  std::string Usuario, Site, Email;
  double MargemInferior = 8;
  double MargemSuperior = 8;
  double MargemEsquerda = 6;
  double MargemDireita = 5.1;
  bool ExpandeLogoMarca = false;
  TExpandeLogoMarcaConfig &ExpandeLogoMarcaConfig() const { return *expandeLogoMarcaConfig_; }
  TCasasDecimais &CasasDecimais() const { return *casasDecimais_; }
  bool AlterarEscalaPadrao = false;
  int NovaEscala = 96;

  /// The folder of a PDF about to be written; the base gives \p APath as it is.
  virtual std::string GetSeparadorPathPDF(const std::string &APath);
  /// A quantity in the Brazilian format: by MaskqCom or qCom decimals when it
  /// has a fraction or \p dForcarDecimais, else its plain text ("5").
  virtual std::string FormatarQuantidade(double dValor, bool dForcarDecimais = true) const;
  /// A unit price by MaskvUnCom or vUnCom decimals.
  virtual std::string FormatarValorUnitario(double dValor) const;
  /// A rate by MaskAliquota or Aliquota decimals.
  virtual std::string FormatarAliquota(double dValor) const;

protected:
  std::string arquivoPDF_;

private:
  std::string nomeDocumento_;
  int numCopias_ = 1;
  std::string pathPDF_;
  TCasasDecimais *casasDecimais_;                   // owned as a component
  TExpandeLogoMarcaConfig *expandeLogoMarcaConfig_; // owned as a component
};

/// Base of the DANFE printers (NF-e and NFC-e auxiliary documents): the link
/// to an NF-e component, the print operations a concrete report overrides
/// (here they all raise EVektNFeException "<name> não implementado em:
/// <class>") and the texts of the printed fields.
class TVektDFeDANFeReport : public TVektDFeReport {
public:
  explicit TVektDFeDANFeReport(runtime::TComponent *owner = nullptr);
  ~TVektDFeDANFeReport() override;

  std::string ClassName() const override { return "TVektDFeDANFeReport"; }

  TVektNFe *VektNFe() const { return vektNFe_; }
  /// Links this report and \p value both ways, unlinking the previous
  /// component. \throws EVektNFeException "VektDANFE.NFE deve ser do
  /// tipo TVektNFe" for a component of another class.
  void SetVektNFe(runtime::TComponent *value);

  model::TVektTipoImpressao TipoDANFE() const { return tipoDANFE_; }
  virtual void SetTipoDANFE(model::TVektTipoImpressao value) { tipoDANFE_ = value; }
  bool QuebraLinhaEmDetalhamentos = true;
  bool ImprimeTotalLiquido = false;
  TTributos ImprimeTributos = TTributos::trbNormal;
  bool ExibeICMSDesoneradoComoDesconto = false;
  bool ExibeTotalTributosItem = false;
  TinfAdcProd ExibeInforAdicProduto = TinfAdcProd::infDescricao;
  bool ImprimeCodigoEan = false;
  bool ImprimeInfContr = true;
  bool ImprimeNomeFantasia = false;
  bool ImprimeXPedNItemPed = false;
  /// Set only while ImprimirDANFECancelado runs.
  bool Cancelado() const { return cancelado_; }
  /// The invoice of NotasFiscais whose PDF folder GetSeparadorPathPDF gives.
  int IndexImpressaoIndividual = 0;

  /// The invoice folder of the linked component (its file settings, the
  /// invoice's issuer, date and model), or \p APath without one.
  std::string GetSeparadorPathPDF(const std::string &APath) override;

  virtual void ImprimirDANFE(model::TNFe *NFe = nullptr);
  /// ImprimirDANFE with Cancelado set; cleared again on every path.
  virtual void ImprimirDANFECancelado(model::TNFe *NFe = nullptr);
  virtual void ImprimirDANFEResumido(model::TNFe *NFe = nullptr);
  virtual void ImprimirDANFEPDF(model::TNFe *NFe = nullptr);
  virtual void ImprimirDANFEPDF(runtime::TStream &AStream, model::TNFe *NFe = nullptr);
  virtual void ImprimirDANFEResumidoPDF(model::TNFe *NFe = nullptr);
  virtual void ImprimirDANFEResumidoPDF(runtime::TStream &AStream, model::TNFe *NFe = nullptr);
  virtual void ImprimirEVENTO(model::TNFe *NFe = nullptr);
  virtual void ImprimirEVENTOPDF(model::TNFe *NFe = nullptr);
  virtual void ImprimirEVENTOPDF(runtime::TStream &AStream, model::TNFe *NFe = nullptr);
  virtual void ImprimirINUTILIZACAO(model::TNFe *NFe = nullptr);
  virtual void ImprimirINUTILIZACAOPDF(model::TNFe *NFe = nullptr);
  virtual void ImprimirINUTILIZACAOPDF(runtime::TStream &AStream, model::TNFe *NFe = nullptr);
  virtual void ImprimirCupomVerde(model::TNFe *NFe = nullptr);

  /// CRLF with QuebraLinhaEmDetalhamentos, else " - ".
  virtual std::string TextoQuebraLinha() const;
  /// The EAN when ImprimeCodigoEan and it is neither empty nor "SEM GTIN",
  /// else the product code; trimmed.
  virtual std::string TextoCodigoProduto(const std::string &cEAN, const std::string &cProd) const;
  virtual std::string TextoNomeEmitente(const std::string &xNome, const std::string &xFant) const;
  virtual std::string TextoDuasLinhas(const std::string &ALinha1, const std::string &ALinha2) const;
  virtual std::string TextoQuantidades(double AQuant1, double AQuant2) const;
  virtual std::string TextoValoresUnitarios(double AValor1, double AValor2) const;
  virtual std::string TextoInfComplementar(const model::TInfAdic &AInfAdic) const;
  /// " CNPJ: " or " CPF: " and the masked document; empty for none.
  virtual std::string TextoCNPJCPF(const std::string &ADoc) const;
  virtual std::string TextoInfAdicProduto(const model::TNFe &ANFe, int AIndex) const;
  virtual std::string TextoPedidoItem(const model::TNFe &ANFe, int AIndex) const;
  virtual std::string TextoInfFisco(const model::TInfAdic &AInfAdic) const;
  virtual std::string TextoObsContribuinte(const model::TInfAdic &AInfAdic) const;
  virtual std::string TextoObsFisco(const model::TInfAdic &AInfAdic) const;
  virtual std::string TextoProcessosReferenciados(const model::TInfAdic &AInfAdic) const;
  virtual std::string TextoValorItem(double AvDesc, double AvProd) const;
  virtual std::string TextoCSTouCSOSN(model::TRegimeTributario ACRT, model::TCSOSNIcms ACSOSN,
                                      model::TCSTIcms ACST) const;
  virtual std::string TextoTributosItem(double AvTotTrib) const;

protected:
  void Notification(runtime::TComponent *component, runtime::TOperation operation) override;
  /// "|", or the linked component's line break.
  std::string SeparadorDeLinha() const;

private:
  // Called by the NF-e component, which already holds the other end.
  friend class TVektNFe;
  void SoltarVektNFe() { vektNFe_ = nullptr; }

  [[noreturn]] void NaoImplementado(const std::string &operacao) const;

  TVektNFe *vektNFe_ = nullptr; // not owned
  model::TVektTipoImpressao tipoDANFE_ = model::TVektTipoImpressao::tiRetrato;
  bool cancelado_ = false;
};
} // namespace vekt::fiscal::services
