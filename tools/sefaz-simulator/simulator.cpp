/*
 * Turns one parsed HTTP request into the bytes of its reply. Handle takes the prefix from the path
 * and passes the request to Control or, after taking a scenario, to Fault and then StaticFile or
 * Soap; the exchange is then written to that prefix's log. Soap unpacks the envelope, matches it
 * with the service table and runs the schema, signature, environment and CNPJ checks in that
 * order, calling the handler only if none of them has produced a rejection. SOAP problems are
 * thrown as SoapError and become Faults in a single catch.
 */
#include "tools/sefaz-simulator/simulator.h"

#include "tools/sefaz-simulator/codec.h"
#include "tools/sefaz-simulator/text.h"
#include "tools/sefaz-simulator/xml.h"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace vekt::sefazsim {
namespace {
const char *const kSoapNamespace = "http://www.w3.org/2003/05/soap-envelope";
const char *const kSoapType = "application/soap+xml; charset=utf-8";

/// A SOAP problem: answered with HTTP 500 and a Fault.
struct SoapError {
  std::string code; ///< "soap:Sender" or "soap:Receiver"
  // Sent to the client, escaped, and also written to the log as the "fault=" line.
  std::string reason;
};

// The header written into the bytes and the close flag read by the server come from the same
// keepAlive, so what the client is told and what happens agree.
Reply Response(int status, const std::string &type, const std::string &body, bool keepAlive) {
  Reply reply;
  reply.bytes = BuildResponse(status, type, body, keepAlive);
  reply.close = !keepAlive;
  return reply;
}

Reply FaultReply(const SoapError &error, bool keepAlive) {
  return Response(500, kSoapType, SoapFaultEnvelope(error.code, error.reason), keepAlive);
}

/// The SOAP action of the request: the SOAPAction header (quotes taken off,
/// doubled quotes undone), else the "action" parameter of the Content-Type.
std::string ActionOf(const HttpRequest &request) {
  // A SOAPAction header wins even when it is empty; the Content-Type is then not looked at.
  if (auto header = request.Header("SOAPAction")) {
    std::string action = Trim(*header);
    // The size test keeps a lone quote from counting as both the opening and the closing one.
    if (action.size() >= 2 && action.front() == '"' && action.back() == '"') {
      action = action.substr(1, action.size() - 2);
      std::string undone;
      // Keeps the first quote of each pair and skips the second: a""b becomes a"b.
      for (std::size_t i = 0; i < action.size(); ++i) {
        undone += action[i];
        if (action[i] == '"' && i + 1 < action.size() && action[i + 1] == '"')
          ++i;
      }
      action = undone;
    }
    return action;
  }
  // For example application/soap+xml; charset=utf-8; action="x" gives x. The 7 below is the length
  // of "action=".
  for (const auto &parameter : Split(request.Header("Content-Type").value_or(""), ';')) {
    const auto text = Trim(parameter);
    if (StartsWithNoCase(text, "action=")) {
      auto value = Trim(text.substr(7));
      if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
        value = value.substr(1, value.size() - 2);
      return value;
    }
  }
  return {};
}

// Only the text after the last dot counts, in any case: "nota.XML" is served as application/xml. A
// name without a dot gets the generic binary type.
std::string TypeOfFile(const std::string &name) {
  const auto dot = name.rfind('.');
  const auto extension = dot == std::string::npos ? "" : Lower(name.substr(dot + 1));
  if (extension == "xml")
    return "application/xml";
  if (extension == "pfx" || extension == "p12")
    return "application/x-pkcs12";
  if (extension == "txt" || extension == "ini")
    return "text/plain; charset=utf-8";
  return "application/octet-stream";
}

/// The request document inside the SOAP body, as a document of its own.
/// \p header tells whether the envelope's Header holds nfeCabecMsg.
XmlDocPtr RequestDocument(const std::string &envelope, const ServiceInfo &service,
                          std::string &bodyElement, bool &header) {
  auto doc = ParseXml(envelope);
  if (!doc)
    throw SoapError{"soap:Sender", "Envelope SOAP mal formado"};
  xmlNode *root = xmlDocGetRootElement(doc.get());
  // A SOAP 1.1 envelope has the same local name but another namespace, so it ends here as well.
  if (LocalName(root) != "Envelope" || NamespaceOf(root) != kSoapNamespace)
    throw SoapError{"soap:VersionMismatch", "Envelope SOAP 1.2 esperado"};
  xmlNode *soapHeader = Child(root, "Header");
  // nfeCabecMsg is found at any depth of the Header. Its absence is only reported, since just some
  // services require it; Soap decides.
  header = soapHeader && !Descendants(soapHeader, "nfeCabecMsg").empty();
  xmlNode *body = Child(root, "Body");
  if (!body || NamespaceOf(body) != kSoapNamespace)
    throw SoapError{"soap:Sender", "Envelope sem Body"};
  xmlNode *element = FirstElement(body);
  bodyElement = LocalName(element);
  bool accepted = bodyElement == "nfeDadosMsg" || (service.zip && bodyElement == "nfeDadosMsgZip");
  for (const auto &other : service.bodyElements)
    accepted = accepted || bodyElement == other;
  if (!element || !accepted)
    throw SoapError{"soap:Sender", "Elemento do Body inesperado: " + bodyElement};
  // The wrapper must be in the namespace of the service named in the address, so a message meant
  // for another service is refused even when its element name fits.
  if (NamespaceOf(element) != service.Namespace())
    throw SoapError{"soap:Sender", "Namespace do elemento " + bodyElement +
                                       " difere do serviço: " + NamespaceOf(element)};
  if (bodyElement == "nfeDadosMsgZip") {
    // Each stage, Base64, gzip and XML, yields nothing on failure and the next one is then
    // skipped, so the single test below covers all three. Unpacking is given kMaxBodyBytes as its
    // bound.
    const auto packed = Base64Decode(TextOf(element));
    const auto text = packed ? Gunzip(*packed, kMaxBodyBytes) : std::nullopt;
    auto inner = text ? ParseXml(*text) : nullptr;
    if (!inner)
      throw SoapError{"soap:Sender", "Conteúdo de nfeDadosMsgZip não é gzip de XML em Base64"};
    return inner;
  }
  // A wrapper element may also hold the document directly; its first element is then taken as it
  // is.
  xmlNode *document = FirstElement(element);
  // The wrapped forms carry nfeDadosMsg inside their own element.
  if (document && bodyElement != "nfeDadosMsg" && LocalName(document) == "nfeDadosMsg")
    document = FirstElement(document);
  if (!document)
    throw SoapError{"soap:Sender", "Mensagem sem documento em " + bodyElement};
  // Copied into a document of its own because doc, which owns these nodes, is freed on return.
  auto inner = ExtractDocument(document);
  if (!inner)
    throw SoapError{"soap:Receiver", "Documento não pôde ser copiado"};
  return inner;
}

/// The state code of the request: its own cUF (or cOrgao), else São Paulo's.
std::string StateOf(xmlDoc *doc) {
  xmlNode *root = xmlDocGetRootElement(doc);
  // cUF is tried before cOrgao, and only the first occurrence of each. A value that is not exactly
  // two digits is passed over: a cUF of "5" leaves the choice to cOrgao.
  for (const char *name : {"cUF", "cOrgao"}) {
    const auto found = Descendants(root, name);
    if (!found.empty()) {
      const auto text = Trim(TextOf(found.front()));
      if (text.size() == 2 && Digits(text) == text)
        return text;
    }
  }
  return "35";
}

/// The issuer CNPJs the request names: the invoices' issuers, events' and voidings' authors.
std::vector<std::string> IssuerCnpjs(xmlDoc *doc) {
  // An invoice or event without a CNPJ adds nothing, so the certificate comparison in Soap skips
  // it. Duplicates are kept, as each entry is only compared.
  std::vector<std::string> found;
  xmlNode *root = xmlDocGetRootElement(doc);
  for (xmlNode *inf : Descendants(root, "infNFe"))
    if (auto cnpj = ChildText(inf, "emit/CNPJ"); !cnpj.empty())
      found.push_back(cnpj);
  for (const char *name : {"infEvento", "infInut"})
    for (xmlNode *inf : Descendants(root, name))
      if (auto cnpj = ChildText(inf, "CNPJ"); !cnpj.empty())
        found.push_back(cnpj);
  return found;
}
} // namespace

// Only reason is escaped; code must be one of the fixed "soap:" names.
std::string SoapFaultEnvelope(const std::string &code, const std::string &reason) {
  return std::string("<?xml version=\"1.0\" encoding=\"utf-8\"?><soap:Envelope xmlns:soap=\"") +
         kSoapNamespace + "\"><soap:Body><soap:Fault><soap:Code><soap:Value>" + code +
         "</soap:Value></soap:Code><soap:Reason><soap:Text xml:lang=\"pt-BR\">" +
         XmlEscape(reason) + "</soap:Text></soap:Reason></soap:Fault></soap:Body></soap:Envelope>";
}

// document is inserted as markup, not as text, so it must be well-formed and have no XML
// declaration, which is not allowed in the middle of a document.
std::string ResultEnvelope(const std::string &ns, const std::string &document,
                           const std::string &element) {
  return std::string("<?xml version=\"1.0\" encoding=\"utf-8\"?><soap:Envelope xmlns:soap=\"") +
         kSoapNamespace +
         "\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
         "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\"><soap:Body><" + element + " xmlns=\"" + ns +
         "\">" + document + "</" + element + "></soap:Body></soap:Envelope>";
}

// options is moved from at once, so the later members read options_ instead. This needs options_
// to be declared before them, as members are initialised in declaration order.
Simulator::Simulator(SimulatorOptions options)
    : options_(std::move(options)), prefixes_(options_.dataFolder),
      oracle_(options_.schemasFolder, options_.trustedPem), services_(Services()) {}

// Needs no prefix and no instance, so such a reply appears in no prefix's log.
Reply Simulator::Refuse(int status, const std::string &text) {
  return Response(status, "text/plain; charset=utf-8", text + "\n", false);
}

Reply Simulator::Handle(const HttpRequest &request, const std::string &raw,
                        const ClientInfo &client) {
  // The path must not be empty, because substr(1) drops its leading slash.
  // "/p1/NFe_SP_H/NfeAutorizacao" gives the segments p1, NFe_SP_H and NfeAutorizacao.
  const auto path = request.Path();
  auto segments = Split(path.substr(1), '/');
  // Only a path of exactly two segments is a control request: "/_controle/p1" addresses the prefix
  // p1.
  const bool control = segments.size() == 2 && segments[0] == "_controle";
  const std::string prefixName = control ? segments[1] : segments[0];
  // Tested before the registry is asked, so an invalid name never reaches Get. Such a request is
  // not logged, having no prefix to log it in.
  if (!PrefixRegistry::ValidName(prefixName))
    return Response(404, "text/plain; charset=utf-8", "prefixo inválido\n", request.KeepAlive());
  PrefixState &prefix = prefixes_.Get(prefixName);
  std::string details = "caminho=" + path + "\ncliente=" +
                        client.subject + "\ncnpj=" + client.cnpj + "\ntls=" + client.tls +
                        "\nendereco=" + client.address +
                        "\nretomada=" + (client.resumed ? "sim" : "nao") + "\n";
  Reply reply;
  if (control) {
    reply = Control(prefix, request);
  } else {
    // Control requests do not come here, so configuring a prefix never takes one of its scenarios.
    const Scenario scenario = prefix.TakeScenario();
    bool handled = false;
    reply = Fault(request, scenario, handled);
    if (!handled) {
      // Without the prefix, a file request has its name left and a service request its section and
      // service. The section is the last segment but one, empty when the path has only the
      // service.
      segments.erase(segments.begin());
      if (request.method == "GET")
        reply = StaticFile(prefix, segments);
      else if (request.method == "POST")
        reply = Soap(prefix, request, client,
                     segments.size() > 1 ? segments[segments.size() - 2] : "", details);
      else
        reply = Response(405, "text/plain; charset=utf-8", "método não aceito\n",
                         request.KeepAlive());
    }
    // Set after the reply is built, so the delay applies to faults, files and SOAP replies alike.
    // The waiting itself is done by the server.
    reply.delayMs = scenario.delayMs;
  }
  // A dropped reply is logged as empty, since the client receives nothing.
  prefix.Log(raw, reply.drop ? std::string() : reply.bytes, details);
  if (reply.delayMs > 0)
    prefix.NoteHeld(); // logged first: whoever waits for it finds the exchange
  return reply;
}

Reply Simulator::Control(PrefixState &prefix, const HttpRequest &request) {
  if (request.method != "POST")
    return Response(405, "text/plain; charset=utf-8", "use POST\n", request.KeepAlive());
  // The prefix returns an empty string for success and the reason otherwise.
  const auto error = prefix.Control(request.body);
  if (!error.empty())
    return Response(400, "text/plain; charset=utf-8", error + "\n", request.KeepAlive());
  return Response(200, "text/plain; charset=utf-8", "ok\n", request.KeepAlive());
}

Reply Simulator::Fault(const HttpRequest &request, const Scenario &scenario,
                       bool &handled) {
  // Assumed handled from the start: a case that returns has answered the request, while a break
  // leads to the end, where the flag is cleared and normal handling goes on.
  handled = true;
  const bool keepAlive = request.KeepAlive();
  switch (scenario.fault) {
  case Fault::None:
    break;
  case Fault::Redirect: {
    // The hop count travels in the address, so the server keeps none. With redirectHops 2, and the
    // same scenario taken each time, a request without salto is sent to salto=1, that one to
    // salto=2, and the third is handled normally. Text that is not a number counts as 0.
    const int hop = std::atoi(request.Query("salto").value_or("0").c_str());
    if (hop >= scenario.redirectHops)
      break;
    const auto path = request.Path();
    const auto next = "?salto=" + std::to_string(hop + 1);
    // For "/p1/NFe_SP_H/NfeAutorizacao" the relative form is "NfeAutorizacao?salto=1", which the
    // client resolves within the same folder; the absolute form puts origin_ before the whole
    // path. Other query parameters are not carried over.
    const auto location = scenario.redirectRelative ? path.substr(path.rfind('/') + 1) + next
                                                    : origin_ + path + next;
    Reply reply;
    reply.bytes = BuildResponse(scenario.redirectStatus, "text/html; charset=utf-8",
                                "<html><body>redirecionado " + std::to_string(hop + 1) +
                                    "</body></html>",
                                keepAlive, {{"Location", location}});
    return reply;
  }
  case Fault::Drop: {
    Reply reply;
    reply.drop = true;
    return reply;
  }
  case Fault::SoapFault:
    return FaultReply({"soap:Receiver", "Falha simulada do servidor"}, keepAlive);
  case Fault::EmptyBody:
    return Response(200, kSoapType, "", keepAlive);
  // Status 200 with a page that can't be parsed as XML: br and html are never closed. The client
  // has to notice the failure from the content.
  case Fault::NotXml:
    return Response(200, "text/html; charset=utf-8",
                    "<html><body>Servi&ccedil;o indispon&iacute;vel<br></body>", keepAlive);
  case Fault::Status:
    return Response(scenario.status, scenario.statusType, scenario.statusBody, keepAlive);
  }
  handled = false;
  return {};
}

Reply Simulator::StaticFile(PrefixState &prefix, const std::vector<std::string> &segments) {
  // Serves only files directly in the prefix's folder: a second segment, an empty name or a
  // leading dot, and with it "..", is answered as not found.
  if (segments.size() != 1 || segments[0].empty() || segments[0][0] == '.')
    return Response(404, "text/plain; charset=utf-8", "arquivo não encontrado\n", true);
  const auto path = prefix.Folder() + "/" + segments[0];
  std::ifstream file(path, std::ios::binary);
  // On some platforms opening a directory as a stream succeeds, so the file type is tested as well
  // as the stream.
  if (!std::filesystem::is_regular_file(path) || !file)
    return Response(404, "text/plain; charset=utf-8", "arquivo não encontrado\n", true);
  std::ostringstream bytes;
  bytes << file.rdbuf();
  return Response(200, TypeOfFile(segments[0]), bytes.str(), true);
}

Reply Simulator::Soap(PrefixState &prefix, const HttpRequest &request, const ClientInfo &client,
                      const std::string &section, std::string &details) {
  const bool keepAlive = request.KeepAlive();
  const auto path = request.Path();
  const auto serviceName = path.substr(path.rfind('/') + 1);
  details += "secao=" + section + "\nservico=" + serviceName + "\n";
  try {
    const auto type = request.Header("Content-Type").value_or("");
    // Only the start is compared, so charset and action parameters may follow. The text/xml of
    // SOAP 1.1 is refused.
    if (!StartsWithNoCase(Trim(type), "application/soap+xml"))
      throw SoapError{"soap:Sender", "Content-Type não é application/soap+xml: " + type};
    const ServiceInfo *service = nullptr;
    // Case is ignored, so names in the table must differ by more than case. The pointer refers to
    // the element inside services_, which must not change during the request.
    for (const auto &known : services_)
      if (EqualsNoCase(known.name, serviceName))
        service = &known;
    if (!service)
      throw SoapError{"soap:Sender", "Serviço desconhecido: " + serviceName};
    std::string bodyElement;
    bool header = false;
    auto doc = RequestDocument(request.body, *service, bodyElement, header);
    // Logged before the test, so the log also shows the missing header of a refused request.
    details += std::string("cabecalho=") + (header ? "sim" : "nao") + "\n";
    if (service->header && !header)
      throw SoapError{"soap:Sender", "Cabeçalho nfeCabecMsg ausente em " + service->name};
    const auto action = ActionOf(request);
    // A zipped message has its own action: for NfeAutorizacao it ends in "nfeAutorizacaoLoteZIP".
    const auto expected =
        service->DefaultAction() + (bodyElement == "nfeDadosMsgZip" ? "ZIP" : "");
    details += "soapaction=" + action + "\n";
    // A request that names no action is accepted; one that names an action must match exactly,
    // case included.
    if (!action.empty() && action != expected)
      throw SoapError{"soap:Sender", "SOAPAction " + action + " difere de " + expected};
    if (!service->handler && !service->reject)
      throw SoapError{"soap:Receiver", "serviço não simulado: " + service->name};
    xmlNode *root = xmlDocGetRootElement(doc.get());
    // An empty requestRoot, as for Eco, accepts any document. Otherwise both name and namespace
    // must fit, before any schema is tried.
    if (!service->requestRoot.empty() &&
        (LocalName(root) != service->requestRoot || NamespaceOf(root) != kNfeNamespace))
      throw SoapError{"soap:Sender", "Documento " + LocalName(root) + " inesperado em " +
                                         service->name};
    if (bodyElement == "nfeDadosMsgZip")
      details += "descompactado=" + LocalName(root) + "\n";
    // Holds references and plain pointers to prefix, service, doc and details, so it must not
    // outlive this block.
    ServiceCall call{prefix,  *service, doc.get(), StateOf(doc.get()), client.cnpj, &details,
                     section, options_.verify ? &oracle_ : nullptr};
    // Empty means that no verdict has been reached. The later checks and the handler run only
    // while it stays empty, so the first rejection wins.
    std::string document;
    // The detailed cause goes to the log, while the rejecter gets only the official reason.
    // Without a rejecter, or when it returns nothing, the rejection becomes a Fault carrying both,
    // so after this call document is never empty.
    const auto reject = [&](int cStat, const std::string &xMotivo, const std::string &why) {
      details += "rejeicao=" + std::to_string(cStat) + " " + why + "\n";
      document = service->reject ? service->reject(call, cStat, xMotivo) : std::string();
      if (document.empty())
        throw SoapError{"soap:Receiver", xMotivo + ": " + why};
    };
    // Signatures are checked only once the schema has passed. A schema failure is 225 for a batch
    // service and 215 for the others.
    if (options_.verify && service->schema) {
      if (auto why = oracle_.ValidateSchema(doc.get()); !why.empty())
        reject(service->batch ? 225 : 215,
               service->batch ? "Rejeição: Falha no Schema XML do lote de NFe"
                              : "Rejeição: Falha no schema XML",
               why);
      else if (auto bad = oracle_.VerifySignatures(doc.get()); !bad.empty())
        reject(297, "Rejeição: Assinatura difere do calculado", bad);
      else
        details += "verificado=schema,assinaturas\n";
    }
    // Each tpAmb in the document has to be 2, not just the first; the loop ends at the first that
    // differs, as one rejection is enough.
    if (document.empty())
      for (xmlNode *tpAmb : Descendants(root, "tpAmb"))
        if (Trim(TextOf(tpAmb)) != "2") {
          reject(252, "Rejeição: Ambiente informado diverge do Ambiente de recebimento",
                 "tpAmb " + Trim(TextOf(tpAmb)));
          break;
        }
    // Only the first 8 digits are compared, so a certificate of 11222333000181 may send for any
    // issuer starting with 11222333. Without a client certificate, or with fewer than 8 digits,
    // the check is skipped.
    if (document.empty() && client.cnpj.size() >= 8)
      for (const auto &cnpj : IssuerCnpjs(doc.get()))
        if (cnpj.substr(0, 8) != client.cnpj.substr(0, 8)) {
          reject(213, "Rejeição: CNPJ-Base do Emitente difere do CNPJ-Base do Certificado Digital",
                 "CNPJ " + cnpj + " e certificado " + client.cnpj);
          break;
        }
    if (document.empty()) {
      if (!service->handler)
        throw SoapError{"soap:Receiver", "serviço não simulado: " + service->name};
      document = service->handler(call);
    }
    // Applied to rejections as well as to handler replies, after the handler has done its work.
    document = prefix.WriteCStat(service->name, document);
    return Response(200, kSoapType, ResultEnvelope(service->Namespace(), document, service->result),
                    keepAlive);
  } catch (const SoapError &error) {
    // details belongs to Handle, so the lines collected before the throw are logged together with
    // this one.
    details += "fault=" + error.reason + "\n";
    return FaultReply(error, keepAlive);
  }
}
} // namespace vekt::sefazsim
