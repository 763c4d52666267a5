/*
 * Gives the NF-e and NFC-e component its lifetime, report link, status, batch send and lookups of
 * service addresses and schema files. A send empties the two reception services, checks the batch
 * size, then signs, validates and transmits the loaded invoices, and last prints the confirmed
 * ones. The lookups take model, state, environment and version from the configuration at each
 * call, so a changed setting shows in the next one. Limits are reported through GerarException,
 * which can return when the error is handled.
 */
#include "fiscal/services/nfe_component.h"

#include "base/files.h"
#include "fiscal/model/enum_rules.h"
#include "fiscal/model/nfe_writer.h"
#include "fiscal/services/report.h"
#include "fiscal/services/web_services.h"

namespace vekt::fiscal::services {
using model::TLayoutNFe;

// Members are built in the order the header declares them, so webServices_ comes last and is
// destroyed first, while the invoices and event batches it can reach through the component still
// exist. The namespace is set in the body because a virtual call made during the base's
// construction does not reach this class's override.
TVektNFe::TVektNFe(runtime::TComponent *owner)
    : TVektDFe(owner, [](TVektDFe &dfe) { return std::make_unique<TConfiguracoesNFe>(&dfe); }),
      notasFiscais_(std::make_unique<TNotasFiscais>(this)),
      cartaCorrecao_(std::make_unique<TCartaCorrecao>()),
      eventoNFe_(std::make_unique<messages::TEventoNFe>()),
      inutNFe_(std::make_unique<messages::TinutNFe>()),
      webServices_(std::make_unique<TWebServices>(*this)) {
  // The base seeded the facade with its own (empty) namespace.
  SSL().SetNameSpaceURI(GetNameSpaceURI());
}

TVektNFe::~TVektNFe() {
  // The report is not owned and may outlive the component, so the link is undone while the members
  // are still alive.
  SetDANFE(nullptr);
}

void TVektNFe::SetDANFE(TVektDFeDANFeReport *value) {
  if (value == danfe_)
    return;
  if (TVektDFeDANFeReport *anterior = danfe_) {
    // Cleared before the old report is told to let go: should that call come back with
    // SetDANFE(nullptr), the equality check above ends it.
    danfe_ = nullptr;
    RemoveFreeNotification(anterior);
    if (anterior->VektNFe() == this)
      anterior->SoltarVektNFe();
  }
  // Stored before SetVektNFe for the same reason: a call back with this report finds it already
  // linked and returns.
  danfe_ = value;
  if (value) {
    FreeNotification(value);
    if (value->VektNFe() != this)
      value->SetVektNFe(this);
  }
}

void TVektNFe::Notification(runtime::TComponent *component, runtime::TOperation operation) {
  TVektDFe::Notification(component, operation);
  if (operation == runtime::opRemove && danfe_ && component == danfe_)
    danfe_ = nullptr;
}

void TVektNFe::SetStatus(TStatusNFe AStatus) {
  if (AStatus == status_)
    return;
  // Stored before the event fires, so a handler that reads Status() sees the new value.
  status_ = AStatus;
  if (OnStatusChange)
    OnStatusChange(*this);
}

void TVektNFe::EnviarEmail(const std::string &sPara, const std::string &sAssunto,
                           const runtime::TStringList *sMensagem, const runtime::TStringList *sCC,
                           const runtime::TStringList *Anexos, runtime::TStream *StreamNFe,
                           const std::string &NomeArq, const runtime::TStringList *sReplyTo,
                           const runtime::TStringList *sBCC) {
  SetStatus(TStatusNFe::stEmail);
  try {
    TVektDFe::EnviarEmail(sPara, sAssunto, sMensagem, sCC, Anexos, StreamNFe, NomeArq, sReplyTo,
                          sBCC);
  } catch (...) {
    SetStatus(TStatusNFe::stIdle);
    throw;
  }
  SetStatus(TStatusNFe::stIdle);
}

bool TVektNFe::Enviar(int64_t ALote, bool AImprimir, bool ASincrono, bool AZipado) {
  return EnviarLote(std::to_string(ALote), AImprimir, ASincrono, AZipado);
}

bool TVektNFe::EnviarLote(const std::string &ALote, bool AImprimir, bool ASincrono, bool AZipado) {
  // Emptied before the checks, so a refused batch does not leave the previous send's reply to be
  // read as its own.
  webServices_->Recepcao().Clear();
  webServices_->RetRecepcao().Clear();
  const int quantidade = notasFiscais_->Count();
  if (quantidade <= 0)
    GerarException("ERRO: Nenhuma NF-e adicionada ao Lote");
  if (quantidade > 50)
    GerarException("ERRO: Conjunto de NF-e transmitidas (máximo de 50 NF-e) excedido. "
                   "Quantidade atual: " +
                   std::to_string(quantidade));
  // Signing comes first, so what is validated and sent is the signed invoice. An exception from
  // either step leaves before anything is transmitted.
  notasFiscais_->Assinar();
  notasFiscais_->Validar();
  const bool resultado = webServices_->Envia(ALote, ASincrono, AZipado);
  // Printing depends on each invoice's own confirmation and not on resultado: with three invoices
  // of which two are confirmed, those two are printed whatever the send returned.
  if (AImprimir && danfe_) {
    for (int i = 0; i < notasFiscais_->Count(); ++i) {
      NotaFiscal &nota = notasFiscais_->Items(i);
      if (nota.Confirmada())
        nota.Imprimir();
    }
  }
  return resultado;
}

void TVektNFe::LerServicoDeParams(TLayoutNFe ALayout, double &AVersao, std::string &AURL,
                                  std::string &AServico, std::string &ASoapAction) {
  TConfiguracoesNFe &configuracoes = Configuracoes();
  const std::string uf = Autorizador(configuracoes.WebServices().UF());
  // AVersao is input as well as output: it enters the base lookup as the configured layout
  // version, while the caller's value is ignored. The texts are emptied so that nothing of an
  // earlier lookup stays in them.
  AVersao = model::VersaoDFToDbl(configuracoes.Geral().VersaoDF());
  AURL.clear();
  AServico.clear();
  ASoapAction.clear();
  TVektDFe::LerServicoDeParams(GetNomeModeloDFe(), uf, configuracoes.WebServices().Ambiente(),
                               model::LayoutNFeToStr(ALayout), AVersao, AURL, AServico,
                               ASoapAction);
}

std::string TVektNFe::Autorizador(const std::string &AUF) const {
  switch (Configuracoes().Geral().FormaEmissao()) {
  case model::TVektTipoEmissao::teSVCAN:
    return "SVC-AN";
  case model::TVektTipoEmissao::teSVCRS:
    return "SVC-RS";
  default:
    return AUF;
  }
}

std::string TVektNFe::LerVersaoServico(TLayoutNFe ALayout) {
  TConfiguracoesNFe &configuracoes = Configuracoes();
  const double versao = LerVersaoDeParams(
      GetNomeModeloDFe(), configuracoes.WebServices().UF(), configuracoes.WebServices().Ambiente(),
      model::LayoutNFeToStr(ALayout), model::VersaoDFToDbl(configuracoes.Geral().VersaoDF()));
  return model::VersaoComoTexto(versao);
}

bool TVektNFe::UsaLayoutAutorizacao(model::TVersaoDF AVersao, model::TModeloDF AModelo,
                                    int AUFCodigo) {
  // State 13 is an exception for NFC-e in 3.10 alone: there the answer is false, while an NF-e of
  // 3.10 or an NFC-e of 4.00 in the same state gives true. The comparison below relies on the enum
  // listing versions in ascending order.
  if (AVersao == model::TVersaoDF::ve310 && AModelo == model::TModeloDF::moNFCe)
    return AUFCodigo != 13;
  return AVersao >= model::TVersaoDF::ve310;
}

std::string TVektNFe::GetArquivoSchemaServico(TLayoutNFe ALayout, double AVersao) {
  const std::string nome = GetNomeSchema(model::LayoutNFeToStr(ALayout));
  if (nome.empty())
    return "";
  std::string arquivo;
  LocalizarArquivoSchema(nome, AVersao, arquivo);
  return arquivo;
}

std::string TVektNFe::GerarNomeArqSchema(model::TSchemaNFe ASchema, double AVersao) {
  // Version 0 means no version is known, so no path is made up. Otherwise 1.0 ends the name in
  // "_v1.00.xsd", and schEnvEPEC puts "NFe" or "NFCe" before that ending.
  if (AVersao == 0)
    return "";
  return base::IncluirBarraFinal(Configuracoes().Arquivos().PathSchemas()) +
         model::SchemaNFeToStrEvento(ASchema) +
         (ASchema == model::TSchemaNFe::schEnvEPEC ? GetNomeModeloDFe() : "") + "_v" +
         model::VersaoComoTexto(AVersao) + ".xsd";
}

std::string TVektNFe::GetNomeSchema(const std::string &AServico) const {
  bool ok = false;
  // The text goes to a layout and from there to its schema. A name that matches no layout clears
  // ok and gives an empty result, which GetArquivoSchemaServico takes as no file to look for.
  const TLayoutNFe layout = model::StrToLayoutNFe(ok, AServico);
  return ok ? model::SchemaNFeToStr(model::LayoutNFeToSchemaNFe(layout)) : "";
}

std::string TVektNFe::GetNomeModeloDFe() const {
  return Configuracoes().Geral().ModeloDF() == model::TModeloDF::moNFCe ? "NFCe" : "NFe";
}

std::string TVektNFe::GetNameSpaceURI() const {
  return model::NFeNamespace;
}

bool TVektNFe::CstatConfirmada(int AValue) {
  return AValue == 100 || AValue == 150;
}
bool TVektNFe::CstatProcessado(int AValue) {
  return AValue == 100 || AValue == 150;
}
bool TVektNFe::CstatCancelada(int AValue) {
  return AValue == 101 || AValue == 135 || AValue == 151 || AValue == 155;
}
} // namespace vekt::fiscal::services
