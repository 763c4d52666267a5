// The printing commands of the main window: the DANFE, the DANFE in
// contingency, and saving the processed invoice.
#include "app/main_form.h"

#include "app/launcher.h"
#include "app/util.h"
#include "platform/runtime/exception.h"
#include "platform/runtime/files.h"
#include "platform/runtime/format.h"

#include <string>

namespace vekt::app {
void TFrmMain::VerificarUnidanfe() const {
  if (!runtime::FileExists(Configuracao().CaminhoUnidanfe))
    throw runtime::Exception("O aplicativo Unidanfe não foi encontrado!");
}

void TFrmMain::ImprimirArquivo(ArquivoParaImpressao &arquivo) {
  arquivo.Entregar(*Lancador, LinhaComandoDanfe(runtime::PathOfText(Configuracao().CaminhoUnidanfe),
                                                runtime::PathOfText(arquivo.Nome())));
}

void TFrmMain::menuImprimirDanfeClick() {
  ExecutarComando([this](TComando &comando) {
    VerificarUnidanfe();
    std::unique_ptr<TNfe> nfe = CarregarNotaSelecionada();
    if (nfe->Status != 3 && nfe->Status != 5 && nfe->Status != 6)
      throw runtime::Exception("Somente podem ser impressas notas com status \"Processada OK\", "
                               "\"Impressa\" e \"Cancelada\".");
    if (nfe->Status == 5 && !Configuracao().PermitirReimpressaoDanfe)
      throw runtime::Exception("Não é permitida reimpressão de Danfe.");
    comando.AtualizarAoTerminar();
    ArquivoParaImpressao arquivo = ArquivoTemporarioXML(
        *nfe, nfe->Status == 6 ? nfe->NfeProcCancelamento() : nfe->NfeProcAssinado());
    if (nfe->Status == 3)
      nfe->Status = 5;
    // Stored first: a DANFE is handed out only for what the database holds
    // (another station may have changed the invoice since it was loaded).
    nfe->Salvar();
    ImprimirArquivo(arquivo);
  });
}

void TFrmMain::menuImprimirDanfeEmContingenciaClick() {
  ExecutarComando([this](TComando &comando) {
    VerificarUnidanfe();
    std::unique_ptr<TNfe> nfe = CarregarNotaSelecionada();
    // 7 too: the contingency print may be repeated.
    if (nfe->Status != 1 && nfe->Status != 7)
      throw runtime::Exception(
          "Somente podem ser impressas EM CONTINGÊNCIA notas com status \"Criada\".");
    // A number the authority authorised is never printed under another key.
    if (std::string mensagem; nfe->RetomarAutorizacao(mensagem)) {
      comando.AtualizarAoTerminar();
      Dialogs().MostrarInformacao("Nada foi impresso em contingência.\n\n" + mensagem);
      return;
    }
    if (!dialogs_.Perguntar(
            "A T E N Ç Ã O\r\n\r\nVocê selecionou a impressão em modo de CONTINGÊNCIA.\r\n"
            "Certifique que utilizará o Formulário de Segurança para impressão de Documento "
            "Auxiliar de Documento Fiscal Eletrônico (FS-DA), e que realizará o POSTERIOR ENVIO "
            "da NF-e à Sefaz.\r\n\r\nTem certeza que deseja continuar?"))
      throw runtime::EAbort();
    std::string justificativa;
    if (!dialogs_.InputBox("Justificativa",
                           "Digite a justificativa para a impressão em contingência",
                           justificativa))
      throw runtime::EAbort();
    if (justificativa.size() < 15)
      throw runtime::Exception("A justificativa para entrada em contingência deve ter, no "
                               "mínimo, 15 caracteres.");
    // Its column's size, and the authority's limit.
    ExigirTextoAceitoPelaSefaz(justificativa, "A justificativa para entrada em contingência", 256);
    ExigirCertificado();
    // A send without an answer may have left a document the authority
    // holds: it is asked first, and what it decided is taken instead.
    if (nfe->EnvioPendente()) {
      comando.IniciarEspera("Consultando a NF-e na Sefaz, aguarde...");
      std::string mensagem;
      if (nfe->ConsultarEnvioPendente(*Certificado, Configuracao().Usuario, mensagem) ==
          TEnvioConsultado::Decidido) {
        Dialogs().MostrarInformacao("Nada foi impresso em contingência: a SEFAZ já respondeu "
                                    "sobre o envio anterior.\n\n" +
                                    mensagem);
        return;
      }
    }
    nfe->Identificacao.TipoEmissao = 2; // contingency on the security form
    nfe->Identificacao.DataContingencia = runtime::Now();
    nfe->Identificacao.JustificativaContingencia = justificativa;
    nfe->GerarXML(*Certificado);
    comando.AtualizarAoTerminar();
    ArquivoParaImpressao arquivo = ArquivoTemporarioXML(*nfe, nfe->NfeProc());
    // The key on the security form must be the one stored: nothing is
    // printed when the save is refused.
    nfe->Status = 7;
    nfe->Salvar();
    arquivo.Entregar(*Lancador, LinhaComandoDanfeContingencia(
                                    runtime::PathOfText(Configuracao().CaminhoUnidanfe),
                                    runtime::PathOfText(arquivo.Nome())));
  });
}

void TFrmMain::menuSalvarXMLClick() {
  ExecutarComando([this](TComando &) {
    std::unique_ptr<TNfe> nfe = CarregarNotaSelecionada();
    std::string arquivo = runtime::Format("%d.xml", nfe->IdNotaFiscal);
    if (!dialogs_.SalvarArquivo("Salvar XML", "Arquivos XML (*.xml);;Todos os Arquivos (*.*)",
                                arquivo))
      return;
    // The signed document when there is one: only a signed NFe (and an NFC-e
    // with its QR code) makes a processed invoice the recipient can take.
    if (nfe->XMLAssinado.empty())
      nfe->SalvarNfeProc(arquivo);
    else
      nfe->SalvarNfeProcAssinado(arquivo);
  });
}
} // namespace vekt::app
