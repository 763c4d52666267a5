/*
 * Builds an invoice and its exchange records and derives small values from their fields. The
 * constructor makes the fiscal component, configures it and binds its handlers to the invoice, so
 * that log lines and transport errors of an exchange reach two message fields here. IniciarTroca
 * empties both before a request, the handlers fill them, and FalhaDaTroca reads them afterwards.
 * Each exchange record also caches the key read from its answer.
 */
#include "app/invoice.h"

#include "app/log.h"
#include "app/nfe_component.h"
#include "fiscal/services/nfe_component.h"
#include "fiscal/services/web_service.h"
#include "platform/runtime/datetime.h"
#include "platform/runtime/text.h"

#include <iterator>
#include <utility>

namespace vekt::app {
std::string NomeTipoComunicacao(int tipo) {
  return tipo >= 0 && tipo < static_cast<int>(std::size(kNomesTipoComunicacao))
             ? kNomesTipoComunicacao[tipo]
             : "";
}

std::string NomeAmbiente(int ambiente) {
  return kNomesAmbiente[ambiente == 1 ? 0 : 1];
}

int TNfeIdentificacao::DestinoOperacao() const {
  if (nfe_->Itens.Count() == 0)
    return 1;
  // Integer division leaves the CFOP's first digit: 6102 gives 6, so 2; 5102 gives 5, so 1. Later
  // items are not looked at.
  switch (nfe_->Itens[0].CFOP / 1000) {
  case 2:
  case 6:
    return 2;
  case 3:
  case 7:
    return 3;
  default:
    return 1;
  }
}

std::string TNfeIdentificacao::VersaoProcesso() const {
  return "VektNfe_" + nfe_->VersaoAplicativo;
}

std::string TNfePessoa::IndicadorIE() const {
  // Tested before the CNPJ, so a CPF wins here when both are filled. A CPF alone in any other
  // operation falls through to "9".
  if (!CPF.empty() && nfe_->Identificacao.DestinoOperacao() == 2)
    return "2";
  if (!CNPJ.empty()) {
    if (IE.empty() || runtime::UpperCase(runtime::Trim(IE)) == "ISENTO")
      return "9";
    return "1";
  }
  return "9";
}

std::unique_ptr<TNfeComunicacao> TNfeComunicacao::CreateCarregado(
    TNfe &nfe, int idNfeComunicacao, runtime::TDateTime dataRegistro, int idUsuario,
    std::string textoCartaCorrecao, runtime::TDateTime dataCorrecao, int sequencialCorrecao,
    uint8_t tipo, std::string numeroRecibo, int codigoRetorno, std::string mensagemRetorno,
    std::string xmlRetorno, std::string numeroProtocolo) {
  auto c = std::make_unique<TNfeComunicacao>(nfe);
  c->Estado = TEstado::Existente;
  c->IdNfeComunicacao = idNfeComunicacao;
  c->DataRegistro = dataRegistro;
  c->IdUsuario = idUsuario;
  c->TextoCartaCorrecao = std::move(textoCartaCorrecao);
  c->DataCorrecao = dataCorrecao;
  c->SequencialCorrecao = sequencialCorrecao;
  c->Tipo = tipo;
  c->NumeroRecibo = std::move(numeroRecibo);
  c->CodigoRetorno = codigoRetorno;
  c->MensagemRetorno = std::move(mensagemRetorno);
  c->XMLRetorno = std::move(xmlRetorno);
  c->NumeroProtocolo = std::move(numeroProtocolo);
  // Taken last, once every field is set: a save compares Linha() with this copy, and an earlier
  // one would make an unchanged record look edited.
  c->Gravado = c->Linha();
  return c;
}

bool TNfeComunicacao::ChaveLida() const {
  // Comparing the document's write number spares comparing its whole text; rewriting even the same
  // text counts as a change.
  return chaveLida_ && chaveLida_->Tipo == Tipo && chaveLida_->Codigo == CodigoRetorno &&
         chaveLida_->Mensagem == MensagemRetorno && chaveLida_->Versao == XMLRetorno.Versao();
}

const std::string &TNfeComunicacao::Chave() const {
  if (!ChaveLida())
    chaveLida_ = TChaveLida{Tipo, CodigoRetorno, MensagemRetorno, XMLRetorno.Versao(),
                            ChaveDaTroca(Tipo, CodigoRetorno, MensagemRetorno, XMLRetorno)};
  return chaveLida_->Chave;
}

TNfe::TNfe(const TContextoAplicacao &contexto, int idNotaFiscal, std::string versaoAplicativo,
           std::string versaoLayout, int modelo)
    : contexto_(&contexto), VersaoLayout(std::move(versaoLayout)),
      VersaoAplicativo(std::move(versaoAplicativo)), Identificacao(*this, modelo), Emitente(*this),
      Destinatario(*this), Totalizador(*this), IdNotaFiscal(idNotaFiscal) {
  Identificacao.Ambiente = static_cast<uint8_t>(contexto.Configuracao().Ambiente);
  Emitente.CodigoPais = 1058;
  Emitente.Pais = "Brasil";
  ComponenteNFe = std::make_unique<fiscal::services::TVektNFe>();
  // Reads the environment set above, so that assignment must come first.
  ConfigurarComponenteNFe(*ComponenteNFe, contexto.Configuracao(), Identificacao.Ambiente);
  LigarTratadores(*ComponenteNFe, *this);
}

// Defined here because the header only forward-declares TVektNFe, which the unique_ptr member
// needs complete to delete.
TNfe::~TNfe() = default;

void TNfe::GravarLog(const std::string &texto) const {
  app::GravarLog(texto);
}

// The record is not added to Comunicacoes; the caller owns it until it hands it over.
std::unique_ptr<TNfeComunicacao> TNfe::NovaComunicacao(uint8_t tipo, int idUsuario) {
  auto comunicacao = std::make_unique<TNfeComunicacao>(*this);
  comunicacao->Tipo = tipo;
  comunicacao->IdUsuario = idUsuario;
  comunicacao->DataRegistro = runtime::Now();
  return comunicacao;
}

// A transport message left from an earlier exchange would make FalhaDaTroca report failure even
// for a reply with code 100.
void TNfe::IniciarTroca() {
  MensagemErroTransmissao.clear();
  MensagemErroComponente.clear();
}

std::string TNfe::FalhaDaTroca(const fiscal::services::TDFeWebService &servico, int cStat) const {
  // The transport failure comes first, whatever cStat holds.
  if (!MensagemErroTransmissao.empty())
    return MensagemErroTransmissao;
  if (cStat != 0)
    return "";
  return RespostaInvalida(servico.RetornoWS, servico.RetWS, MensagemErroComponente);
}

void TNfe::TratarLogVekt(const std::string &linha, bool &tratado) {
  RegistrarLogVekt(linha, tratado, MensagemErroComponente);
}

void TNfe::TratarErroTransmissao(int httpError, int internalError, const std::string &url,
                                 const std::string &dadosEnviados, const std::string &soapAction,
                                 bool &retentar, bool &tratado) {
  MensagemErroTransmissao = RegistrarErroTransmissao(httpError, internalError, url, dadosEnviados,
                                                     soapAction, retentar, tratado);
}
} // namespace vekt::app
