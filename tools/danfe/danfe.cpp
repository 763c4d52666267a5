/*
 * Turns the XML of an NF-e, or of its cancellation or correction event, into the lines of text of
 * its printed form, and works out the name of the PDF. LerArgumentos makes the request from the
 * command line, and Ler reads the file it names. LerDocumento looks at the root element to choose
 * between LerNFe and LerEvento, each of which fills a Representacao with type, access key and
 * lines. ArquivoPdf builds the name from that result, so it relies on the key check Ler makes
 * before returning.
 */
#include "tools/danfe/danfe.h"

#include "app/nfe_util.h"
#include "app/xml_dom.h"
#include "base/numbers.h"
#include "fiscal/messages/event_reply.h"
#include "fiscal/messages/nfe_reader.h"
#include "fiscal/services/report.h"
#include "platform/runtime/datetime.h"
#include "platform/runtime/exception.h"
#include "platform/runtime/files.h"
#include "platform/runtime/text.h"

#include <cstdlib>

namespace vekt::danfe {
namespace m = fiscal::model;

Pedido LerArgumentos(const std::vector<std::string> &argumentos) {
  Pedido pedido;
  bool a = false, arquivo = false, v = false, outro = false;
  for (const std::string &argumento : argumentos) {
    // A repeated argument fails the "not seen yet" test and falls through to outro, so "a=x.xml
    // a=y.xml" is refused rather than the last one winning.
    if (argumento.starts_with("a=") && !a) {
      a = true;
      pedido.arquivo = argumento.substr(2);
    } else if (argumento.starts_with("arquivo=") && !arquivo) {
      arquivo = true;
      pedido.arquivo = argumento.substr(8);
    } else if (argumento == "v=1" && !v) {
      v = true;
    } else {
      outro = true;
    }
  }
  // a == arquivo holds both when neither form was given and when both were, so exactly one must be
  // present. v=1 is accepted only beside a=, and changes nothing in the request.
  if (outro || a == arquivo || (arquivo && v) || pedido.arquivo.empty())
    throw runtime::Exception("Uso: vektnfe-danfe a=ARQUIVO [v=1] | arquivo=ARQUIVO");
  // The form of the argument alone decides this: arquivo= asks for the contingency version, a= for
  // the ordinary one.
  pedido.contingencia = arquivo;
  return pedido;
}

// The 44 digits in groups of four, as printed under the bar code.
static std::string ChaveEmGrupos(const std::string &chave) {
  std::string grupos;
  // The key is not yet checked when this runs, so no length is assumed: substr shortens the last
  // group. 44 digits give 11 groups and 10 blanks, 54 characters.
  for (size_t i = 0; i < chave.size(); i += 4)
    grupos += (i ? " " : "") + chave.substr(i, 4);
  return grupos;
}

// A zero date means the document has none and prints as nothing. In the mask, mm is the month and
// nn the minutes.
static std::string DataHora(runtime::TDateTime valor) {
  return valor.IsZero() ? "" : runtime::FormatDateTime("dd/mm/yyyy hh:nn:ss", valor);
}

static std::string Dinheiro(runtime::Currency valor) {
  return base::FormatarFloatBrasileiro(valor.ToDouble());
}

// Without a number the date is ignored, even when there is one; a number without a date stands
// alone, with no trailing blank.
static std::string Protocolo(const std::string &numero, runtime::TDateTime quando) {
  if (numero.empty())
    return "sem protocolo";
  return quando.IsZero() ? numero : numero + " " + DataHora(quando);
}

static Representacao LerNFe(const std::string &xml, bool contingencia) {
  m::TNFe nfe;
  // The reader holds a pointer to nfe and fills it in LerXml, so nfe must outlive it and is read
  // only after that call succeeds.
  fiscal::messages::TNFeXmlReader leitor(&nfe);
  leitor.Arquivo = xml;
  if (!leitor.LerXml())
    throw runtime::Exception("Arquivo xml incorreto.");
  // The report base gives the DANFE's formats of numbers and documents: the
  // quantity and unit price with the decimals the document has (up to its 4
  // and 10), never fewer than 2.
  const fiscal::services::TVektDFeDANFeReport formatos;
  // The settings are changed through the reference formatos hands out, and must be in place before
  // the items below are formatted.
  fiscal::services::TCasasDecimais &casas = formatos.CasasDecimais();
  casas.SetFormato(fiscal::services::TDetFormato::tdetMascara);
  casas.SetMaskqCom(",0.00##");
  casas.SetMaskvUnCom(",0.00########");
  Representacao r;
  r.tipo = contingencia ? Tipo::Contingencia : Tipo::Danfe;
  // The Id attribute is the key after the letters "NFe": 47 characters leave 44. Without the
  // prefix it is taken whole, and Ler judges what is left.
  r.chave = nfe.infNFe.Id.starts_with("NFe") ? nfe.infNFe.Id.substr(3) : nfe.infNFe.Id;
  std::vector<std::string> &l = r.linhas;
  l.push_back(contingencia ? "DANFE em contingência - FS-DA (Formulário de Segurança)"
                           : "DANFE - Documento Auxiliar da Nota Fiscal Eletrônica");
  l.push_back("Emitente: " + nfe.emit.xNome + formatos.TextoCNPJCPF(nfe.emit.CNPJCPF));
  l.push_back("Destinatário: " + nfe.dest.xNome + formatos.TextoCNPJCPF(nfe.dest.CNPJCPF));
  l.push_back("Modelo: " + runtime::IntToStr(nfe.ide.mod) + "   Série: " +
              runtime::IntToStr(nfe.ide.serie) + "   Número: " + runtime::IntToStr(nfe.ide.nNF));
  l.push_back("Emissão: " + DataHora(nfe.ide.dEmi));
  l.push_back("Chave de acesso: " + ChaveEmGrupos(r.chave));
  l.push_back("Protocolo de autorização: " + Protocolo(nfe.procNFe.nProt, nfe.procNFe.dhRecbto));
  // This follows what the document itself records, not the contingencia argument: either the date
  // or the justification is enough to print the line.
  if (!nfe.ide.dhCont.IsZero() || !nfe.ide.xJust.empty())
    l.push_back("Em contingência desde " + DataHora(nfe.ide.dhCont) + ": " + nfe.ide.xJust);
  l.push_back("");
  l.push_back("Itens");
  for (const m::TDetCollectionItem &det : nfe.det) {
    const m::TProd &p = det.prod;
    l.push_back(runtime::IntToStr(p.nItem) + "  " + p.cProd + "  " + p.xProd + "  " +
                formatos.FormatarQuantidade(p.qCom.ToDouble()) + " " + p.uCom + " x " +
                formatos.FormatarValorUnitario(p.vUnCom) + " = " + Dinheiro(p.vProd));
  }
  l.push_back("");
  const auto &t = nfe.total.ICMSTot;
  l.push_back("Valor dos produtos: " + Dinheiro(t.vProd));
  l.push_back("Base de cálculo do ICMS: " + Dinheiro(t.vBC) +
              "   Valor do ICMS: " + Dinheiro(t.vICMS));
  l.push_back("Frete: " + Dinheiro(t.vFrete) + "   Seguro: " + Dinheiro(t.vSeg) +
              "   Desconto: " + Dinheiro(t.vDesc) + "   Outras despesas: " + Dinheiro(t.vOutro));
  l.push_back("Valor total da nota: " + Dinheiro(t.vNF));
  l.push_back("");
  l.push_back("Informações adicionais: " + formatos.TextoInfComplementar(nfe.infAdic));
  return r;
}

// Takes the event together with its registration reply, as XMLProcEventoNFe extracts it. The type
// is settled first because the title, the closing lines and the PDF's name all depend on it; an
// event other than a cancellation or a correction is refused.
static Representacao LerEvento(const std::string &procEvento) {
  fiscal::messages::TRetEventoNFe evento;
  evento.XmlRetorno = procEvento;
  if (!evento.LerXml())
    throw runtime::Exception("Evento ilegível.");
  const fiscal::messages::TInfEvento &e = evento.InfEvento;
  Representacao r;
  if (e.tpEvento == m::TtpEvento::Cancelamento)
    r.tipo = Tipo::Cancelamento;
  else if (e.tpEvento == m::TtpEvento::CCe)
    r.tipo = Tipo::CartaCorrecao;
  else
    throw runtime::Exception("O evento " + e.TipoEvento() + " não tem representação.");
  r.chave = e.chNFe;
  // Tells apart the PDFs of successive corrections to one NF-e, which share the same key.
  r.sequencia = e.nSeqEvento;
  const fiscal::services::TVektDFeDANFeReport formatos;
  std::vector<std::string> &l = r.linhas;
  l.push_back(r.tipo == Tipo::Cancelamento ? "Cancelamento de NF-e"
                                           : "Carta de Correção Eletrônica");
  l.push_back("Autor:" + formatos.TextoCNPJCPF(e.CNPJ));
  l.push_back("Chave de acesso: " + ChaveEmGrupos(r.chave));
  l.push_back("Evento: " + e.TipoEvento() + " - " + e.detEvento.descEvento);
  l.push_back("Sequência: " + runtime::IntToStr(e.nSeqEvento));
  l.push_back("Data do evento: " + DataHora(e.dhEvento));
  // The reply list can be empty, so its first entry is taken only after the count is checked;
  // without one the line reads "sem protocolo".
  const fiscal::messages::TRetInfEvento *registro =
      evento.retEvento.Count() > 0 ? &evento.retEvento[0].RetInfEvento : nullptr;
  l.push_back("Protocolo do evento: " +
              (registro ? Protocolo(registro->nProt, registro->dhRegEvento) : Protocolo("", {})));
  l.push_back("");
  // The protocol here is that of the NF-e being cancelled, while the one printed above belongs to
  // the event's own registration.
  if (r.tipo == Tipo::Cancelamento) {
    l.push_back("Protocolo de autorização da NF-e: " + e.detEvento.nProt);
    l.push_back("Justificativa: " + e.detEvento.xJust);
  } else {
    l.push_back("Correção: " + e.detEvento.xCorrecao);
    l.push_back("");
    l.push_back("Condições de uso: " + e.detEvento.xCondUso());
  }
  return r;
}

static Representacao LerDocumento(const std::string &xml, bool contingencia) {
  const std::unique_ptr<app::XmlDom> dom = app::XmlDom::LoadFromXml(xml);
  const fiscal::model::TVektXmlNode *raiz = dom->DocumentElement();
  // An nfeProc counts as an NF-e only when it really contains one; any other root, or none, goes
  // on to the search for an event.
  const bool nfe = raiz && (raiz->Name() == "NFe" ||
                            (raiz->Name() == "nfeProc" && raiz->Children().FindByName("NFe")));
  if (nfe)
    return LerNFe(xml, contingencia);
  const std::string procEvento = app::TNfeUtil::XMLProcEventoNFe(xml);
  if (procEvento.empty())
    throw runtime::Exception("não há NF-e nem evento.");
  // The contingency choice is not passed on: an event is printed the same way whichever argument
  // named the file.
  return LerEvento(procEvento);
}

Representacao Ler(const Pedido &pedido) {
  // The argument is the kernel's path; the file functions take text.
  const std::string xml = runtime::ReadFileBytes(runtime::TextOfPath(pedido.arquivo));
  // The file is read before the try, so a read failure keeps its own message. Whatever goes wrong
  // from here on, the key check included, is reported with the file's name in front.
  try {
    Representacao documento = LerDocumento(xml, pedido.contingencia);
    // The key names the PDF: nothing but its 44 digits may reach the path.
    if (documento.chave.size() != 44 ||
        documento.chave.find_first_not_of("0123456789") != std::string::npos)
      throw runtime::Exception("chave de acesso inválida: " + documento.chave);
    return documento;
  } catch (const std::exception &e) {
    throw runtime::Exception("Arquivo \"" + runtime::TextOfPath(pedido.arquivo) +
                             "\" não pode ser impresso: " + e.what());
  }
}

// A non-empty VEKTNFE_DANFE_PASTA wins over the folder of the XML. With neither a setting nor a
// slash in the path, pasta stays empty and the name is relative to the current folder.
std::string ArquivoPdf(const Pedido &pedido, const Representacao &documento) {
  std::string pasta;
  if (const char *configurada = std::getenv("VEKTNFE_DANFE_PASTA"); configurada && *configurada)
    pasta = std::string(configurada) + "/";
  else if (const size_t barra = pedido.arquivo.rfind('/'); barra != std::string::npos)
    pasta = pedido.arquivo.substr(0, barra + 1);
  // Up to and including the slash: "notas/x.xml" gave "notas/", and "/x.xml" gave "/", so the key
  // can follow directly.
  switch (documento.tipo) {
  case Tipo::Danfe:
    return pasta + documento.chave + "-danfe.pdf";
  case Tipo::Contingencia:
    return pasta + documento.chave + "-contingencia.pdf";
  case Tipo::Cancelamento:
    return pasta + documento.chave + "-cancelamento.pdf";
  // Leaves the switch for the return below, which adds the sequence: the second correction of an
  // NF-e ends in "-cce-2.pdf" and does not overwrite the first.
  case Tipo::CartaCorrecao:
    break;
  }
  return pasta + documento.chave + "-cce-" + std::to_string(documento.sequencia) + ".pdf";
}
} // namespace vekt::danfe
