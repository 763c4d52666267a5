// The commands that send the selected invoice for authorisation and ask the
// authority for its situation.
#include "app/main_form.h"

#include "app/xml_dom.h"
#include "platform/runtime/exception.h"
#include "platform/runtime/format.h"

#include <memory>
#include <string>

namespace vekt::app {
void TFrmMain::menuEnviarClick(bool edicaoXML) {
  ExecutarComando([this, edicaoXML](TComando &comando) {
    std::unique_ptr<TNfe> nfe = CarregarNotaSelecionada();
    if (nfe->Status != 1 && nfe->Status != 4 && nfe->Status != 7)
      // The closing quote has always been missing from this text.
      throw runtime::Exception(
          runtime::Format("Somente é possível enviar notas nos estados \"%s\", \"%s\" e \"%s",
                          NomeStatus(1), NomeStatus(4), NomeStatus(7)));
    ExigirCertificado();
    if (edicaoXML) {
      nfe->GerarXML(*Certificado);
      std::string xml = nfe->XML;
      if (!Dialogs().EditarXML(xml))
        return;
      // A broken edit is told in the program's words before signing reads it.
      VerificarXmlBemFormado(xml);
      nfe->XML = xml;
      nfe->Assinar();
    }
    comando.IniciarEspera("Enviando a NF-e à Sefaz, aguarde...");
    std::string mensagem;
    // The save of an authorisation marks the sale as invoiced.
    if (nfe->Enviar(*Certificado, Configuracao().Usuario, !edicaoXML, mensagem)) {
      if (Dialogs().Perguntar(mensagem + "\n\n" + "Deseja imprimir o DANFE?"))
        menuImprimirDanfeClick();
    } else {
      Dialogs().MostrarErro(runtime::Format("Problema no envio da NF-e:\n\n%s", mensagem));
    }
  });
}

void TFrmMain::menuConsultarNFenaSefazClick() {
  ExecutarComando([this](TComando &comando) {
    std::unique_ptr<TNfe> nfe = CarregarNotaSelecionada();
    ExigirCertificado();
    comando.IniciarEspera("Consultando a NF-e na Sefaz, aguarde...");
    std::string mensagem;
    nfe->Consultar(*Certificado, Configuracao().Usuario, mensagem);
    Dialogs().MostrarInformacao(mensagem);
  });
}
} // namespace vekt::app
