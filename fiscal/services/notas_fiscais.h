#pragma once

#include "fiscal/messages/nfe_reader.h"
#include "fiscal/model/nfe.h"
#include "fiscal/model/nfe_ini_writer.h"
#include "fiscal/model/nfe_writer.h"
#include "platform/runtime/component.h"
#include "platform/runtime/object_list.h"

#include <string>

namespace vekt::fiscal::services {
class TVektNFe;
class TConfiguracoesNFe;

/// One invoice of the NF-e component: its model with the writer and reader
/// over it, and the texts that travel (generated, signed, loaded).
class NotaFiscal {
public:
  /// The model starts with the program's defaults and the component's
  /// model, layout, environment, emission type and DANFE print type.
  explicit NotaFiscal(TVektNFe &owner);
  NotaFiscal(const NotaFiscal &) = delete;
  NotaFiscal &operator=(const NotaFiscal &) = delete;

  model::TNFe NFe;

  /// Writes the model with the configured writer options; XMLOriginal, which
  /// is returned, declares UTF-8. A NomeArq already set follows a new key.
  /// \throws model::EVektXmlException from the document layer.
  std::string GerarXML();
  /// Checks the issuer against the certificate (unless the facade's
  /// before-signing hook is set), generates, signs, fills the model's
  /// signature group and, with Arquivos.Salvar, saves the signed text.
  /// \throws model::EVektDFeException from the facade.
  void Assinar();
  /// Validates the signed (else the generated) text against the layout's
  /// XSD file. \throws EVektNFeException with ErroValidacao, or
  /// ErroValidacaoCompleto when Geral.ExibirErroSchema.
  void Validar();
  /// Loads the model from \p AXMLString (see SetXMLOriginal); always true.
  /// \throws what the reader raises for a broken document.
  bool LerXML(const std::string &AXMLString);
  bool CarregarXML(const std::string &AXMLString) { return LerXML(AXMLString); }
  /// Saves XMLOriginal (generated first when empty) under
  /// CalcularNomeArquivoCompleto, which becomes NomeArq.
  bool GravarXML(const std::string &NomeArquivo = "", const std::string &PathArquivo = "");
  /// The access key + "-nfe.xml". \throws EVektNFeException "ID Inválido.
  /// Impossível Salvar XML" without a key.
  std::string CalcularNomeArquivo() const;
  /// The invoice folder of the file settings, ending in "/".
  std::string CalcularPathArquivo() const;
  std::string CalcularNomeArquivoCompleto(const std::string &NomeArquivo = "",
                                          const std::string &PathArquivo = "") const;
  /// Prints through the component's DANFE. \throws EVektNFeException
  /// "Componente DANFe não associado." (or DANFCe) without one.
  void Imprimir();

  const std::string &XMLOriginal() const { return xmlOriginal_; }
  /// Stores \p AValue with a UTF-8 declaration: a text that declares UTF-8
  /// as it is, one without declaration that is valid UTF-8 with non-ASCII
  /// letters as UTF-8, anything else converted from Windows-1252.
  /// XMLAssinado becomes the same text when it holds a signature, else empty.
  void SetXMLOriginal(const std::string &AValue);
  /// The signed text; an invoice not yet signed is signed first.
  const std::string &XMLAssinado();
  void SetXMLAssinado(const std::string &AValue);
  const std::string &Alertas() const { return alertas_; }
  const std::string &ErroValidacao() const { return erroValidacao_; }
  const std::string &ErroValidacaoCompleto() const { return erroValidacaoCompleto_; }
  const std::string &NomeArq() const { return nomeArq_; }

  /// The protocol's status is 100 or 150.
  bool Confirmada() const;
  bool Processada() const { return Confirmada(); }
  int cStat() const { return NFe.procNFe.cStat; }
  const std::string &Msg() const { return NFe.procNFe.xMotivo; }
  /// The access key of infNFe.Id, with an alphanumeric CNPJ's letters.
  std::string NumID() const;

private:
  TVektNFe &owner_;
  TConfiguracoesNFe &configuracoes_;
  model::TNFeXmlWriter writer_{NFe};
  messages::TNFeXmlReader reader_{&NFe};
  messages::TNFeIniReader iniReader_{NFe};
  model::TNFeIniWriter iniWriter_{NFe};
  messages::TNFeJSONReader jsonReader_{NFe};
  messages::TNFeJSONWriter jsonWriter_{NFe};
  std::string xmlOriginal_, xmlAssinado_, alertas_;
  std::string erroValidacao_, erroValidacaoCompleto_, nomeArq_;
  // XMLOriginal, and XMLAssinado when set, are the text of the writer's
  // document as it stands: validation may read the tree instead.
  bool textoDoDocumento_ = false;

  /// Writes the model into the writer's document with the configured
  /// options, without its text: NomeArq and Alertas follow it.
  void GerarDocumento();
  /// XMLOriginal becomes the text of the writer's document as it stands.
  const std::string &TextoDoDocumento();
  /// The writer's document is an NFe element declaring its namespace.
  bool DocumentoEhNFe() const;
};

/// The invoices of an NF-e component.
class TNotasFiscais : public runtime::TObjectList<NotaFiscal> {
public:
  /// \throws EVektNFeException "AOwner deve ser do tipo TVektNFe" when
  /// \p owner is not an NF-e component.
  explicit TNotasFiscais(runtime::TComponent *owner);

  /// A new invoice at the end.
  NotaFiscal &Add();
  NotaFiscal &GetItem(int index) { return Items(index); }
  void Assinar();
  void Validar();
  void GerarNFe();
  /// Adds one invoice per NFe or nfeProc document of \p AXMLString (a
  /// UTF-8 byte-order mark dropped), generating each with \p AGerarNFe.
  /// True when the list then holds any invoice.
  bool LoadFromString(const std::string &AXMLString, bool AGerarNFe = false);
  /// The first invoice whose access key is \p chave (as stored or as an Id);
  /// null when none.
  NotaFiscal *NotaDaChave(const std::string &chave);
  /// Writes \p nota's XMLOriginal again: over its file NomeArq when that
  /// exists, and under its default name when that is another file.
  void RegravarNota(NotaFiscal &nota);

private:
  TVektNFe &vektNFe_;
};
} // namespace vekt::fiscal::services
