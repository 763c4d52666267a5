/*
 * Asks the national distribution service for documents of interest to a taxpayer, and lists and
 * saves what comes back. The request is made from the public query fields; the reply goes to a
 * reader that calls back into this object for the folder of each document or event. TratarResposta
 * then walks the items read, writes those the configuration wants kept and judges the call by its
 * status code. Clear must have run before a reply is handled, since it creates the reader and the
 * file list; the constructor does this once.
 */
#include "fiscal/services/nfe_distribution.h"

#include "base/xml_text.h"
#include "fiscal/messages/protocol.h"
#include "fiscal/model/enum_rules.h"
#include "fiscal/model/nfe_writer.h"
#include "fiscal/services/configuracoes_nfe.h"
#include "platform/runtime/format.h"
#include "platform/runtime/text.h"

namespace vekt::fiscal::services {
using model::TSchemaDFe;

TDistribuicaoDFe::TDistribuicaoDFe(TVektNFe &AOwner) : TNFeWebService(AOwner) {
  TDistribuicaoDFe::Clear();
}

void TDistribuicaoDFe::Clear() {
  TNFeWebService::Clear();
  status_ = TStatusNFe::stDistDFe;
  layout_ = model::TLayoutNFe::lsNFeDistribuicaoDFe;
  ArqEnv = "con-dist-dfe";
  ArqResp = "dist-dfe";
  ElementoDados = "nfeDistDFeInteresse";
  // An empty element name, unlike the CSC service, which sets one for its SOAP header.
  ElementoCabecalho.clear();
  listaArqs_ = std::make_unique<runtime::TStringList>();
  // The reader gets this object as its source of folders, through PastaDocumento and PastaEvento.
  // A new one per Clear keeps documents of an earlier reply out of the next.
  retDistDFeInt_ = std::make_unique<messages::TRetDistDFeInt>(
      static_cast<messages::PastasDistribuicao *>(this), "NFe");
}

void TDistribuicaoDFe::DefinirURL() {
  // Starts as the configured layout version and may be changed by the lookup, so VersaoServico is
  // written only afterwards. The address is looked up under "AN" and not under the configured
  // state, with the model taken from the key in chNFe.
  double versao = model::VersaoDFToDbl(configuracoesNFe_.Geral().VersaoDF());
  VersaoServico.clear();
  URL.clear();
  Servico.clear();
  SoapAction.clear();
  vektNFe_.LerServicoDeParams(model::ModeloDFToPrefixo(ExtrairModeloChaveAcesso(chNFe)), "AN",
                              configuracoesNFe_.WebServices().Ambiente(),
                              model::LayoutNFeToStr(layout_), versao, URL, Servico, SoapAction);
  VersaoServico = model::VersaoComoTexto(versao);
}

void TDistribuicaoDFe::DefinirServicoEAction() {
  Servico = GetUrlWsd() + "NFeDistribuicaoDFe";
  SoapAction = Servico + "/nfeDistDFeInteresse";
}

void TDistribuicaoDFe::DefinirDadosMsg() {
  messages::TDistDFeInt pedido(VersaoServico, messages::NFeNamespaceAtributo, "nfeDadosMsg",
                               "consChNFe", "chNFe", true);
  pedido.tpAmb = configuracoesNFe_.WebServices().Ambiente();
  pedido.cUFAutor = cUFAutor;
  pedido.CNPJCPF = CNPJCPF;
  pedido.ultNSU = runtime::Trim(ultNSU);
  pedido.NSU = runtime::Trim(NSU);
  pedido.chDFe = runtime::Trim(chNFe);
  DadosMsg = pedido.GerarXml();
}

runtime::TDateTime TDistribuicaoDFe::DataDaPasta(runtime::TDateTime data) const {
  // Decides which date the folder is built from: for a document issued in March and fetched in
  // April, the March date with EmissaoPathNFe on, otherwise the current April one.
  return configuracoesNFe_.Arquivos().EmissaoPathNFe() ? data : runtime::Now();
}

std::string TDistribuicaoDFe::PastaDocumento(const std::string &xNome, const std::string &CNPJCPF,
                                             const std::string &IE, runtime::TDateTime data) {
  return configuracoesNFe_.Arquivos().GetPathDownload(xNome, CNPJCPF, IE, DataDaPasta(data));
}

std::string TDistribuicaoDFe::PastaEvento(model::TtpEvento tpEvento, const std::string &xNome,
                                          const std::string &CNPJCPF, const std::string &IE,
                                          runtime::TDateTime data) {
  return configuracoesNFe_.Arquivos().GetPathDownloadEvento(tpEvento, xNome, CNPJCPF, IE,
                                                            DataDaPasta(data));
}

bool TDistribuicaoDFe::TratarResposta() {
  // What the reader took in before a failure is still saved: each document
  // stands on its own.
  ExtrairRetWS({"nfeDistDFeInteresseResult", "nfeResultMsg"});
  // The reader parses what ExtrairRetWS left in RetWS, so the extraction has to come first.
  retDistDFeInt_->XmlRetorno = RetWS;
  retDistDFeInt_->LerXml();
  const messages::TRetDistDFeInt &retorno = *retDistDFeInt_;

  const TArquivosConfNFe &arquivos = configuracoesNFe_.Arquivos();
  for (int i = 0; i < retorno.docZip.Count(); ++i) {
    const messages::TdocZipCollectionItem &item = retorno.docZip.Items(i);
    // Reset for each item, so a skipped one does not keep its predecessor's name. After the loop
    // NomeArq belongs to the last item, or is empty if that one was skipped.
    NomeArq.clear();
    if (item.XML.empty())
      continue;
    const bool evento =
        item.schema == TSchemaDFe::schresEvento || item.schema == TSchemaDFe::schprocEventoNFe;
    const bool documento =
        item.schema == TSchemaDFe::schresNFe || item.schema == TSchemaDFe::schprocNFe;
    // The reader named the item in the folders this service gives it.
    if (!(evento || documento) || item.NomeArq.empty())
      continue;
    NomeArq = item.NomeArq;
    // The name is listed even if the file is not written. With Salvar on and SalvarEvento off, an
    // invoice summary is listed and saved, while an event is listed only.
    listaArqs_->Add(NomeArq);
    if (arquivos.Salvar() && (documento || arquivos.SalvarEvento()))
      dfeOwner_.Gravar(NomeArq, item.XML, true);
  }
  // The status decides; a reading that stopped short says why beside it.
  Msg = retorno.xMotivo;
  if (!retorno.MsgErro.empty())
    Msg += "\r\n" + retorno.MsgErro;
  // Any other status gives false, though documents found in the reply have already been listed and
  // possibly saved by then.
  return retorno.cStat == 137 || retorno.cStat == 138;
}

std::string TDistribuicaoDFe::GerarMsgLog() {
  const messages::TRetDistDFeInt &r = *retDistDFeInt_;
  return runtime::Format(
      "Versão Layout: %s \r\nAmbiente: %s \r\nVersão Aplicativo: %s \r\nStatus Código: %s \r\n"
      "Status Descrição: %s \r\nResposta: %s \r\nÚltimo NSU: %s \r\nMáximo NSU: %s \r\n",
      r.versao, model::TpAmbToStr(r.tpAmb), r.verAplic, runtime::IntToStr(r.cStat), r.xMotivo,
      TextoDataHora(r.dhResp), r.ultNSU, r.maxNSU);
}

std::string TDistribuicaoDFe::GerarMsgErro(const std::exception &) {
  return "WebService Distribuição de DFe:\r\n- Inativo ou Inoperante tente novamente.";
}
} // namespace vekt::fiscal::services
