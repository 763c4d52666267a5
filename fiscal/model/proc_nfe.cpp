/*
 * Joins a signed invoice and its authorisation protocol into one nfeProc document. GerarXml drives
 * the work: when neither piece is given, LerDosArquivos reads the invoice and gets the protocol
 * from a receipt reply, a consultation reply or the object's own fields. Failures travel as alerts
 * in Gerador.ListaDeAlertas instead of return values, so GerarXml looks at that list after reading
 * and again before writing. The invoice's key has to be read before the protocol, because the
 * receipt route searches by chNFe and the field route writes it.
 */
#include "fiscal/model/proc_nfe.h"

#include "base/leitor.h"
#include "base/states.h"
#include "base/strings.h"
#include "base/time_zone.h"
#include "base/xml_text.h"
#include "platform/runtime/files.h"
#include "platform/runtime/numbers.h"
#include "platform/runtime/text.h"

#include <string>
#include <string_view>

namespace vekt::fiscal::model {
// The value is already XML text in its source, so unlike Element this neither escapes nor converts
// it. The delimiters are left out of the extraction and put back here, which is why an absent cMsg
// still gives "<cMsg></cMsg>".
std::string ExtrairTagCompleta(std::string_view tag, std::string_view xml) {
  const std::string start = "<" + std::string(tag) + ">";
  const std::string end = "</" + std::string(tag) + ">";
  return start + base::ExtrairTextoEntre(xml, start, end, false) + end;
}

// Our text as XML content: markup escaped, Windows-1252 turned into the
// document's UTF-8.
static std::string XmlContent(std::string_view text) {
  return base::ConverterAnsiParaUtf8(base::ConverterEntidadesXML(text, false, false));
}

static std::string Element(std::string_view tag, std::string_view text) {
  return "<" + std::string(tag) + ">" + XmlContent(text) + "</" + std::string(tag) + ">";
}

// Leaves infProt and protNFe open: the caller adds the child elements and closes both with
// ProtNFeEnd.
static std::string ProtNFeStart(std::string_view versao, std::string_view id) {
  return "<protNFe versao=\"" + XmlContent(versao) + "\"><infProt Id=\"" + XmlContent(id) + "\">";
}

static constexpr std::string_view ProtNFeEnd = "</infProt></protNFe>";

// Needs chNFe to be set already. A reply without any protNFe group returns an empty text and
// raises no alert here; GerarXml then reports the empty protocol.
std::string TProcNFe::ProtocoloDoRecibo() {
  if (!runtime::FileExists(ArquivoRetConsReci)) {
    Gerador.RegistrarAlerta("XR06", "PROTOCOLO", "PROTOCOLO", "Arquivo não encontrado");
    return "";
  }
  base::TLeitor leitor;
  leitor.LerArquivo(ArquivoRetConsReci);
  // Marks where the alerts of this search begin. A match removes only those added after it, so an
  // earlier alert, such as a missing invoice file, still stops GerarXml.
  const int alertsBefore = Gerador.ListaDeAlertas.Count();
  for (int i = 1; !leitor.ExtrairGrupo(1, "protNFe", "", i).empty(); ++i) {
    // A reply may carry the protocols of several invoices: only the one of
    // this invoice's key, with a protocol number, is taken.
    const std::string key = leitor.LerCampo(base::tdcTexto, "chNFe").AsString();
    const std::string number = leitor.LerCampo(base::tdcTexto, "nProt").AsString();
    if (key == chNFe && !runtime::Trim(number).empty()) {
      nProt = number;
      std::string protocol = leitor.Grupo;
      // An infProt without an Id gets one made from its number: nProt 135240000000001 gives
      // Id="ID135240000000001". A group that already has the attribute is kept as it came.
      if (protocol.find("infProt Id") == std::string::npos) {
        const std::string n = base::ExtrairTextoEntre(protocol, "<nProt>", "</nProt>", false);
        protocol =
            base::SubstituirSePresente(protocol, "<infProt>", "<infProt Id=\"ID" + n + "\">");
      }
      // The groups of other invoices were no failure.
      while (Gerador.ListaDeAlertas.Count() > alertsBefore)
        Gerador.ListaDeAlertas.Delete(Gerador.ListaDeAlertas.Count() - 1);
      return protocol;
    }
    Gerador.RegistrarAlerta("XR01", "PROTOCOLO/NFe", "Numero do protocolo",
                            "Nenhum valor informado");
  }
  return "";
}

std::string TProcNFe::ProtocoloDaConsulta() {
  if (!runtime::FileExists(ArquivoRetConsSit)) {
    Gerador.RegistrarAlerta("XR06", "SITUAÇÃO", "SITUAÇÃO", "Arquivo não encontrado");
    return "";
  }
  const std::string reply = runtime::ReadFileBytes(ArquivoRetConsSit);
  const std::string status =
      runtime::Trim(base::ExtrairTextoEntre(reply, "<cStat>", "</cStat>", false));
  // A cancelled invoice answers with its cancellation record in place of the
  // authorisation; the protocol built still calls it infProt.
  const bool cancelled = status == "101" || status == "151" || status == "155";
  // The opening names are matched without their ">", so that an element carrying attributes is
  // found as well.
  const std::string section = cancelled
                                  ? base::ExtrairTextoEntre(reply, "<infCanc", "</infCanc>", true)
                                  : base::ExtrairTextoEntre(reply, "<infProt", "</infProt>", true);
  const std::string n = base::ExtrairTextoEntre(section, "<nProt>", "</nProt>", false);
  // The date and number come from the chosen section, so a cancelled invoice shows those of its
  // cancellation. The other values are the first occurrences in the whole reply.
  return ProtNFeStart(versao, "ID" + n) + ExtrairTagCompleta("tpAmb", reply) +
         ExtrairTagCompleta("verAplic", reply) + ExtrairTagCompleta("chNFe", reply) +
         ExtrairTagCompleta("dhRecbto", section) + ExtrairTagCompleta("nProt", section) +
         ExtrairTagCompleta("digVal", reply) + ExtrairTagCompleta("cStat", reply) +
         ExtrairTagCompleta("xMotivo", reply) + ExtrairTagCompleta("cMsg", reply) +
         ExtrairTagCompleta("xMsg", reply) + std::string(ProtNFeEnd);
}

std::string TProcNFe::ProtocoloDosCampos() const {
  const std::string id = nProt.find("ID") != std::string::npos ? nProt : "ID" + nProt;
  std::string received = base::DataHoraParaISO(dhRecbto);
  // Layout "2.00" sorts below "3.10" and gets the bare date and time; "4.00" sorts above it and
  // gets the state's UTC offset appended.
  if (versao >= "3.10") { // compared as text, as the layout versions are written
    std::string uf = verAplic.substr(0, 2);
    // The authority's contingency services answer for the invoice's state.
    if (uf == "SV")
      uf = base::SiglaDaUF(runtime::StrToIntDef(chNFe.substr(0, 2), 0));
    received += base::FusoHorarioDaUF(uf, dhRecbto);
  }
  return ProtNFeStart(versao, id) + Element("tpAmb", TpAmbToStr(tpAmb)) +
         Element("verAplic", verAplic) + Element("chNFe", chNFe) + Element("dhRecbto", received) +
         Element("nProt", nProt) + Element("digVal", digVal) +
         Element("cStat", runtime::IntToStr(cStat)) + Element("xMotivo", xMotivo) +
         Element("cMsg", runtime::IntToStr(cMsg)) + Element("xMsg", xMsg) + std::string(ProtNFeEnd);
}

void TProcNFe::LerDosArquivos() {
  std::string invoice;
  if (runtime::FileExists(ArquivoNFe))
    invoice = runtime::ReadFileBytes(ArquivoNFe);
  else
    Gerador.RegistrarAlerta("XR04", "NFE", "NFE", "Arquivo não encontrado");
  // Replaces whatever key the caller had set. With no invoice file the text is empty, so the key
  // becomes empty and a second alert follows.
  chNFe = base::ExtrairTextoEntre(invoice, "Id=\"NFe", "\"", false);
  if (runtime::Trim(chNFe).empty())
    Gerador.RegistrarAlerta("XR01", "ID/NFE", "Numero da chave da NFe", "Nenhum valor informado");

  // The route depends on which names are set, not on which files exist. With both set no route
  // runs, and the protocol stays empty for GerarXml to report.
  const bool recibo = !ArquivoRetConsReci.empty(), consulta = !ArquivoRetConsSit.empty();
  std::string protocol;
  if (!recibo && !consulta) {
    if (!chNFe.empty() || !nProt.empty())
      protocol = ProtocoloDosCampos();
    else
      Gerador.RegistrarAlerta("XR06", "RECIBO/SITUAÇÃO", "RECIBO/SITUAÇÃO",
                              "Arquivo não encontrado");
  } else if (recibo && !consulta) {
    protocol = ProtocoloDoRecibo();
  } else if (consulta && !recibo) {
    protocol = ProtocoloDaConsulta();
  }
  // Both pieces are stored even when alerts were raised. A later GerarXml reads the files again
  // only if both are empty.
  XmlNFe = invoice;
  XmlProtNFe = protocol;
}

bool TProcNFe::GerarXml() {
  // Alerts left from an earlier call would make the checks below fail, so they go first.
  Gerador.ListaDeAlertas.Clear();
  Gerador.ArquivoFormatoXML.clear();
  if (XmlNFe.empty() && XmlProtNFe.empty())
    LerDosArquivos();
  if (Gerador.ListaDeAlertas.Count() > 0)
    return false;

  // Both pieces are needed; the invoice is the NFe element alone, without a
  // declaration or any wrapper around it.
  const std::string invoice = base::ExtrairTextoEntre(XmlNFe, "<NFe xmlns", "</NFe>", true);
  if (XmlNFe.empty())
    Gerador.RegistrarAlerta("XR01", "NFE", "XML da NFe", "Nenhum valor informado");
  else if (invoice.empty())
    Gerador.RegistrarAlerta("XR01", "NFE", "XML da NFe", "Grupo NFe não encontrado");
  if (XmlProtNFe.empty())
    Gerador.RegistrarAlerta("XR01", "PROTNFE", "XML do protocolo", "Nenhum valor informado");
  if (Gerador.ListaDeAlertas.Count() > 0)
    return false;

  Gerador.GravarGrupo("?xml version=\"1.0\" encoding=\"UTF-8\"?", "", false);
  Gerador.GravarGrupo("nfeProc versao=\"" + XmlContent(versao) +
                          "\" xmlns=\"http://www.portalfiscal.inf.br/nfe\"",
                      "", true);
  // The invoice is written as text, exactly as extracted, since a change to its signed content
  // would no longer match the digest in its signature.
  Gerador.GravarTexto(invoice);
  Gerador.GravarTexto(XmlProtNFe);
  Gerador.GravarGrupo("/nfeProc", "", true);
  return true;
}
} // namespace vekt::fiscal::model
