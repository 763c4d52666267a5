// The event commands of the main window: cancelling an invoice, sending and
// reprinting its correction letter, and voiding a range of numbers.
#include "app/main_form.h"

#include "app/util.h"
#include "platform/runtime/exception.h"
#include "platform/runtime/format.h"
#include "platform/runtime/text.h"

namespace vekt::app {
namespace {
// The question for an invoice whose status the event does not expect; false
// when the user does not go on.
bool ConfirmarStatus(UserDialogs &dialogs, const TNfe &nfe, const char *pergunta) {
  // Statuses 3 and 5 pass without a question because the || stops there; for any other status,
  // such as 6, the %s in pergunta becomes that status's name and the user's answer decides.
  return nfe.Status == 3 || nfe.Status == 5 ||
         dialogs.Perguntar(runtime::Format(pergunta, NomeStatus(nfe.Status)));
}
} // namespace

// The checks and dialogs come before IniciarEspera, so backing out or failing in one of them sends
// nothing and does not ask for a grid refresh.
void TFrmMain::menuCancelarNFeClick() {
  ExecutarComando([this](TComando &comando) {
    std::unique_ptr<TNfe> nfe = CarregarNotaSelecionada();
    if (!ConfirmarStatus(dialogs_, *nfe,
                         "A NF-e encontra-se no status %s.\nTem certeza que deseja cancelá-la?"))
      return;
    ExigirCertificado();
    std::string justificativa;
    if (!dialogs_.InputBox("Justificativa", "Digite a justificativa para o cancelamento da NF-e",
                           justificativa))
      return;
    if (justificativa.size() < 15)
      throw runtime::Exception(
          "A justificativa de cancelamento deve ter, no mínimo, 15 caracteres.");
    // The authority's schema takes at most 255.
    ExigirTextoAceitoPelaSefaz(justificativa, "A justificativa de cancelamento", 255);
    comando.IniciarEspera("Enviando o cancelamento da NF-e à Sefaz, aguarde...");
    std::string mensagem;
    // On false, mensagem is shown as the error and nothing is printed; the grid is still
    // refreshed, since IniciarEspera has already run.
    if (!nfe->Cancelar(*Certificado, justificativa, mensagem, Configuracao().Usuario)) {
      dialogs_.MostrarErro("Erro: " + mensagem);
      return;
    }
    dialogs_.MostrarInformacao(mensagem);
    // The cancellation has succeeded by now, so a failure to write the file or start the printing
    // program is shown as an error but does not undo it.
    ArquivoParaImpressao arquivo = ArquivoTemporarioXML(*nfe, nfe->NfeProcCancelamento());
    ImprimirArquivo(arquivo);
  });
}

void TFrmMain::menuEnviarCartaCorrecaoClick() {
  ExecutarComando([this](TComando &comando) {
    std::unique_ptr<TNfe> nfe = CarregarNotaSelecionada();
    if (!ConfirmarStatus(dialogs_, *nfe,
                         "A NF-e encontra-se no status %s.\nPara enviar Carta de Correção, a nota "
                         "tem que estar autorizada.\nDeseja continuar?"))
      return;
    ExigirCertificado();
    std::string texto;
    if (!LerTextoMultilinhas("Digite o texto da Carta de Correção", texto))
      return;
    // Counted as typed, each line break two characters.
    if (texto.size() < 15 || texto.size() > 1000)
      throw runtime::Exception("O texto da Carta de Correção deve ter entre 15 e 1000 caracteres.");
    ExigirTextoAceitoPelaSefaz(texto, "O texto da Carta de Correção", 1000);
    // Done after the length checks, which stay valid because "\r\n" and "; " are both two
    // characters: "a\r\nb" and "a; b" each count 4.
    texto = runtime::StringReplace(texto, "\r\n", "; ", runtime::rfReplaceAll);
    comando.IniciarEspera("Enviando a Carta de Correção à Sefaz, aguarde...");
    std::string documento, mensagem;
    // The text goes out on one line, and documento comes back with the event that is printed
    // below.
    if (!nfe->EnviarCartaCorrecao(*Certificado, Configuracao().Usuario, documento, mensagem,
                                  runtime::Now(), texto)) {
      dialogs_.MostrarErro("Erro: " + mensagem);
      return;
    }
    dialogs_.MostrarInformacao(mensagem);
    // The event itself: the printing program reads a bare procEventoNFe too.
    ArquivoParaImpressao arquivo = ArquivoTemporarioXML(*nfe, documento);
    ImprimirArquivo(arquivo);
  });
}

void TFrmMain::ImprimirCartadeCorreo1Click() {
  ExecutarComando([this](TComando &comando) {
    // Marked before the checks, so the grid is refreshed even when the printing program is not
    // found or there is no letter to print.
    comando.AtualizarAoTerminar();
    VerificarUnidanfe();
    std::unique_ptr<TNfe> nfe = CarregarNotaSelecionada();
    const std::string carta = nfe->NfeProcCartaCorrecao();
    // An empty document means the invoice has no stored letter; this is told in a plain message,
    // not raised as an error.
    if (carta.empty()) {
      dialogs_.MostrarMensagem("Carta de Correção não encontrada!");
      return;
    }
    ArquivoParaImpressao arquivo = ArquivoTemporarioXML(*nfe, carta);
    ImprimirArquivo(arquivo);
  });
}

void TFrmMain::InutilizaodeNumerao1Click() {
  // The dialog does its own work, so the TComando goes unused and no refresh is requested here;
  // ExecutarComando still replaces a lost connection first and shows any failure that escapes the
  // dialog.
  ExecutarComando([this](TComando &) { view_.MostrarInutilizacao(); });
}
} // namespace vekt::app
