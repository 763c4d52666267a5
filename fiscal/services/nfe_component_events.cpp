// The component's send of its event batch.

#include "fiscal/services/nfe_component.h"

#include "base/strings.h"
#include "fiscal/services/web_services.h"
#include "platform/runtime/text.h"

namespace vekt::fiscal::services {
namespace {
/// The first loaded invoice whose access key is \p chave; null when none.
NotaFiscal *NotaDaChave(TNotasFiscais &notas, const std::string &chave) {
  for (int i = 0; i < notas.Count(); ++i)
    if (notas.Items(i).NumID() == chave)
      return &notas.Items(i);
  return nullptr;
}
} // namespace

bool TVektNFe::EnviarEvento(int64_t AIdLote) {
  messages::TEventoNFe &lote = EventoNFe();
  if (lote.Evento.Count() == 0)
    GerarException("ERRO: Nenhum Evento adicionado ao Lote");
  if (lote.Evento.Count() > 20)
    GerarException("ERRO: Conjunto de Eventos transmitidos (máximo de 20) excedido. Quantidade "
                   "atual: " +
                   runtime::IntToStr(lote.Evento.Count()));

  TNFeEnvEvento &servico = WebServices().EnvEvento();
  servico.idLote = AIdLote;
  for (auto &item : lote.Evento) {
    messages::TInfEvento &evento = item.InfEvento;
    if (evento.nSeqEvento == 0)
      evento.nSeqEvento = 1;
    evento.tpAmb = Configuracoes().WebServices().Ambiente();
    if (NotasFiscais().Count() == 0)
      continue;
    const std::string chave = base::ExtrairDigitos(evento.chNFe);
    NotaFiscal *nota = chave.empty() ? &NotasFiscais().Items(0) : NotaDaChave(NotasFiscais(), chave);
    if (!nota) {
      GerarException("Não existe NFe com a chave [" + chave + "] carregada");
      continue; // handled: the event goes as the caller filled it
    }
    if (runtime::Trim(evento.CNPJ).empty())
      evento.CNPJ = nota->NFe.emit.CNPJCPF;
    if (evento.chNFe.empty())
      evento.chNFe = nota->NumID();
    if (evento.tpEvento == model::TtpEvento::Cancelamento &&
        runtime::Trim(evento.detEvento.nProt).empty())
      evento.detEvento.nProt = nota->NFe.procNFe.nProt;
  }

  const bool resultado = servico.Executar();
  if (!resultado)
    GerarException(servico.Msg);
  return resultado;
}
} // namespace vekt::fiscal::services
