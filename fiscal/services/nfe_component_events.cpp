// The component's send of its event batch, and its protocol consultation.

#include "fiscal/services/nfe_component.h"

#include "fiscal/model/dfe_util.h"
#include "fiscal/services/web_services.h"
#include "platform/runtime/text.h"

namespace vekt::fiscal::services {
bool TVektNFe::EnviarEvento(int64_t AIdLote) {
  messages::TEventoNFe &lote = EventoNFe();
  // GerarException returns when the error is handled, and then the batch still goes to the
  // service, here with no event in it.
  if (lote.Evento.Count() == 0)
    GerarException("ERRO: Nenhum Evento adicionado ao Lote");
  if (lote.Evento.Count() > 20)
    GerarException("ERRO: Conjunto de Eventos transmitidos (máximo de 20) excedido. Quantidade "
                   "atual: " +
                   runtime::IntToStr(lote.Evento.Count()));

  TNFeEnvEvento &servico = WebServices().EnvEvento();
  servico.idLote = AIdLote;
  // Events are completed in place, so the filled values stay in EventoNFe after the send. Sequence
  // and environment are set even with no invoice loaded; the rest needs an invoice to copy from.
  for (auto &item : lote.Evento) {
    messages::TInfEvento &evento = item.InfEvento;
    if (evento.nSeqEvento == 0)
      evento.nSeqEvento = 1;
    evento.tpAmb = Configuracoes().WebServices().Ambiente();
    if (NotasFiscais().Count() == 0)
      continue;
    const std::string chave = model::LimparChave(evento.chNFe);
    // An event without a key takes the first loaded invoice, so two such events in one batch both
    // refer to invoice 0. A key that is given must match a loaded invoice.
    NotaFiscal *nota = chave.empty() ? &NotasFiscais().Items(0) : NotasFiscais().NotaDaChave(chave);
    if (!nota) {
      GerarException("Não existe NFe com a chave [" + chave + "] carregada");
      continue; // handled: the event goes as the caller filled it
    }
    if (runtime::Trim(evento.CNPJ).empty())
      evento.CNPJ = nota->NFe.emit.CNPJCPF;
    // The key has to be filled before the protocol step, because the consultation below asks by
    // evento.chNFe.
    if (evento.chNFe.empty())
      evento.chNFe = nota->NumID();
    if (evento.tpEvento == model::TtpEvento::Cancelamento &&
        runtime::Trim(evento.detEvento.nProt).empty()) {
      evento.detEvento.nProt = nota->NFe.procNFe.nProt;
      // An invoice loaded without its protocol: the authority tells it.
      if (runtime::Trim(evento.detEvento.nProt).empty()) {
        TNFeConsulta &consulta = WebServices().Consulta();
        consulta.SetNFeChave(evento.chNFe);
        // A failed consultation whose error is handled does not stop the batch: the event takes
        // whatever Protocolo the service then holds.
        if (!consulta.Executar())
          GerarException(consulta.Msg);
        evento.detEvento.nProt = consulta.Protocolo;
      }
    }
  }

  const bool resultado = servico.Executar();
  if (!resultado)
    GerarException(servico.Msg);
  return resultado;
}

bool TVektNFe::Consultar(const std::string &AChave, bool AExtrairEventos) {
  if (NotasFiscais().Count() == 0 && AChave.empty())
    GerarException("ERRO: Nenhuma Nota Fiscal Eletrônica ou Chave Informada!");
  TNFeConsulta &consulta = WebServices().Consulta();
  consulta.ExtrairEventos = AExtrairEventos;
  // Each outcome is read from the service and the invoices, not from here.
  if (!AChave.empty()) {
    // With a key given, the loaded invoices are dropped before the query, so the reply cannot be
    // matched to one of them. A caller that still needs them must keep its own copy.
    NotasFiscais().Clear();
    consulta.SetNFeChave(AChave);
    consulta.Executar();
    return true;
  }
  // The same service object serves each invoice in turn, so after the loop its fields describe the
  // last query; earlier outcomes have to be read from the invoices.
  for (int i = 0; i < NotasFiscais().Count(); ++i) {
    consulta.SetNFeChave(NotasFiscais().Items(i).NumID());
    consulta.Executar();
  }
  return true;
}
} // namespace vekt::fiscal::services
