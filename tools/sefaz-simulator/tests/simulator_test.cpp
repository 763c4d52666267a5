// The simulator as a program: started through the test helper, spoken to with
// curl, openssl s_client and our own raw TLS client, its replies checked with
// xmllint against the official schemas and its signature oracle fed batches
// signed by xmlsec1.

#include <gtest/gtest.h>

#include "tools/sefaz-simulator/testing/simulator_process.h"

#include "platform/testing/test_support.h"

#include <algorithm>
#include <regex>

namespace vekt::sefazsim::testing {
namespace {
using vekt::testing::CommandOutput;
using vekt::testing::ReadBytes;
using vekt::testing::ShellQuote;
using vekt::testing::TempFolder;
using vekt::testing::WriteBytes;

const std::string kWsdl = "http://www.portalfiscal.inf.br/nfe/wsdl/";
const std::string kStatusNs = kWsdl + "NFeStatusServico4";
const std::string kStatusAction = kStatusNs + "/nfeStatusServicoNF";
const std::string kBatchNs = kWsdl + "NFeAutorizacao4";
const std::string kBatchAction = kBatchNs + "/nfeAutorizacaoLote";
const std::string kSoapType = "application/soap+xml; charset=utf-8; charset=utf-8";

std::string Envelope(const std::string &ns, const std::string &document,
                     const std::string &element = "nfeDadosMsg") {
  return "<soap12:Envelope xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
         "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
         "xmlns:soap12=\"http://www.w3.org/2003/05/soap-envelope\"><soap12:Body><" +
         element + " xmlns=\"" + ns + "\">" + document + "</" + element +
         "></soap12:Body></soap12:Envelope>";
}

std::string StatusRequest(const std::string &tpAmb = "2") {
  return "<consStatServ xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"4.00\"><tpAmb>" +
         tpAmb + "</tpAmb><cUF>35</cUF><xServ>STATUS</xServ></consStatServ>";
}

struct CurlResult {
  int exit = -1;
  int status = 0;
  std::string body;
};

/// POSTs \p body with curl and the test certificate; \p extra are more curl arguments.
CurlResult Post(const SimulatorProcess &sim, const std::string &url, const std::string &body,
                const std::string &action, const std::string &extra = "",
                const std::string &type = kSoapType) {
  TempFolder folder;
  WriteBytes(folder.File("body"), body);
  std::string command = "curl -sS -o " + folder.File("out") + " -w '%{http_code}' --cacert " +
                        sim.PkiFile("ca.pem") + " --cert " + sim.PkiFile("cliente.pem") +
                        " --key " + sim.PkiFile("cliente.key") + " -H " +
                        ShellQuote("Content-Type: " + type) + " --data-binary @" +
                        folder.File("body") + " " + extra;
  if (!action.empty())
    command += " -H " + ShellQuote("SOAPAction: \"" + action + "\"");
  command += " " + ShellQuote(url) + " 2>/dev/null";
  CurlResult result;
  const auto code = CommandOutput(command, &result.exit);
  result.status = std::atoi(code.c_str());
  result.body = ReadBytes(folder.File("out"));
  return result;
}

/// The element \p root of \p reply, whole; empty when absent.
std::string Element(const std::string &reply, const std::string &root) {
  const auto start = reply.find("<" + root + " ");
  const auto end = reply.find("</" + root + ">");
  if (start == std::string::npos || end == std::string::npos)
    return {};
  return reply.substr(start, end + root.size() + 3 - start);
}

/// The text of the \p skip-th following occurrence of element \p name.
std::string Field(const std::string &xml, const std::string &name, int skip = 0) {
  const std::regex element("<" + name + ">([^<]*)</" + name + ">");
  for (std::sregex_iterator at(xml.begin(), xml.end(), element), end; at != end; ++at)
    if (skip-- == 0)
      return (*at)[1];
  return {};
}

/// xmllint's verdict on \p document against the schema \p xsd of the tree.
bool SchemaValid(const std::string &document, const std::string &xsd) {
  TempFolder folder;
  WriteBytes(folder.File("doc.xml"), document);
  int status = -1;
  CommandOutput("xmllint --noout --schema " + std::string(VEKT_SCHEMAS) + "/" + xsd + " " +
                    folder.File("doc.xml") + " 2>/dev/null",
                &status);
  return status == 0;
}

TEST(SefazSimulator, StatusAnswersThroughCurlAndTheLogKeepsTheRequestAsReceived) {
  SimulatorProcess sim;
  const auto reply = Post(sim, sim.Url("pre", "NFe_SP_H/NfeStatusServico"),
                          Envelope(kStatusNs, StatusRequest()), kStatusAction);
  ASSERT_EQ(reply.status, 200) << reply.body;
  EXPECT_NE(reply.body.find("<nfeResultMsg xmlns=\"" + kStatusNs + "\">"), std::string::npos);
  const auto ret = Element(reply.body, "retConsStatServ");
  EXPECT_EQ(Field(ret, "cStat"), "107");
  EXPECT_EQ(Field(ret, "cUF"), "35");
  EXPECT_EQ(Field(ret, "tpAmb"), "2");
  EXPECT_EQ(Field(ret, "tMed"), "1");
  EXPECT_TRUE(std::regex_match(Field(ret, "dhRecbto"),
                               std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d-03:00)")));
  EXPECT_TRUE(SchemaValid(ret, "retConsStatServ_v4.00.xsd")) << ret;

  const auto log = sim.Log("pre");
  ASSERT_EQ(log.size(), 1u);
  const auto &request = log[0].request;
  EXPECT_NE(request.find("\r\nHost: 127.0.0.1:" + std::to_string(sim.Port()) + "\r\n"),
            std::string::npos);
  EXPECT_NE(request.find("\r\nSOAPAction: \"" + kStatusAction + "\"\r\n"), std::string::npos);
  EXPECT_NE(request.find("\r\nContent-Type: " + kSoapType + "\r\n"), std::string::npos);
  EXPECT_EQ(log[0].reply.substr(log[0].reply.find("\r\n\r\n") + 4), reply.body);
  EXPECT_NE(log[0].details.find("cliente=CN=EMPRESA TESTE LTDA:11222333000181,OU=Certificado PJ "
                                "A1,O=ICP-Brasil,C=BR\n"),
            std::string::npos)
      << log[0].details;
  EXPECT_NE(log[0].details.find("cnpj=11222333000181\n"), std::string::npos);
  EXPECT_NE(log[0].details.find("secao=NFe_SP_H\n"), std::string::npos);
  EXPECT_NE(log[0].details.find("tls=TLSv1.2\n"), std::string::npos);
}

TEST(SefazSimulator, ForcedStatusesFollowTheControlAndAResetTouchesOnlyItsPrefix) {
  SimulatorProcess sim;
  sim.Control("a", "cStat.NfeStatusServico=108\nrelogio=2026-12-12T10:00:00-03:00\ntMed=7\n");
  sim.Control("b", "cStat.NfeStatusServico=109\n");
  const auto envelope = Envelope(kStatusNs, StatusRequest());
  auto ret = Element(Post(sim, sim.Url("a", "NfeStatusServico"), envelope, "").body,
                     "retConsStatServ");
  EXPECT_EQ(Field(ret, "cStat"), "108");
  EXPECT_EQ(Field(ret, "dhRecbto"), "2026-12-12T10:00:00-03:00");
  EXPECT_EQ(Field(ret, "dhRetorno"), "2026-12-12T11:00:00-03:00");
  EXPECT_EQ(Field(ret, "tMed"), "7");
  EXPECT_FALSE(Field(ret, "xObs").empty());
  EXPECT_TRUE(SchemaValid(ret, "retConsStatServ_v4.00.xsd")) << ret;

  ret = Element(Post(sim, sim.Url("b", "NfeStatusServico"), envelope, "").body, "retConsStatServ");
  EXPECT_EQ(Field(ret, "cStat"), "109");
  EXPECT_TRUE(SchemaValid(ret, "retConsStatServ_v4.00.xsd")) << ret;

  sim.Control("a", "reiniciar=1\n");
  ret = Element(Post(sim, sim.Url("a", "NfeStatusServico"), envelope, "").body, "retConsStatServ");
  EXPECT_EQ(Field(ret, "cStat"), "107");
  EXPECT_NE(Field(ret, "dhRecbto"), "2026-12-12T10:00:00-03:00");
  ret = Element(Post(sim, sim.Url("b", "NfeStatusServico"), envelope, "").body, "retConsStatServ");
  EXPECT_EQ(Field(ret, "cStat"), "109");
  EXPECT_THROW(sim.Control("a", "falha=desconhecida\n"), std::runtime_error);

  // Homologation only: another environment is refused with 252.
  ret = Element(Post(sim, sim.Url("a", "NfeStatusServico"), Envelope(kStatusNs, StatusRequest("1")),
                     kStatusAction)
                    .body,
                "retConsStatServ");
  EXPECT_EQ(Field(ret, "cStat"), "252");
  EXPECT_TRUE(SchemaValid(ret, "retConsStatServ_v4.00.xsd")) << ret;
}

TEST(SefazSimulator, WhatIsNoSoapRequestOfTheServiceGetsA500Fault) {
  SimulatorProcess sim;
  const auto url = sim.Url("p", "NfeStatusServico");
  const auto good = Envelope(kStatusNs, StatusRequest());
  struct Case {
    std::string name, url, body, action, type, reason;
  } cases[] = {
      {"type", url, good, kStatusAction, "text/xml; charset=utf-8", "Content-Type"},
      {"action", url, good, kStatusNs + "/outra", kSoapType, "SOAPAction"},
      {"service", sim.Url("p", "NfeInexistente"), good, "", kSoapType, "desconhecido"},
      {"element", url, Envelope(kStatusNs, StatusRequest(), "outroMsg"), "", kSoapType,
       "Elemento do Body"},
      {"namespace", url, Envelope(kBatchNs, StatusRequest()), "", kSoapType, "Namespace"},
      {"soap11", url,
       "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body/></s:Envelope>",
       "", kSoapType, "SOAP 1.2"},
      {"not xml", url, "<soap12:Envelope", "", kSoapType, "mal formado"},
      {"document", url,
       Envelope(kStatusNs,
                "<consSitNFe xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"4.00\"/>"),
       "", kSoapType, "inesperado"},
      {"not simulated", sim.Url("p", "NfeDownloadNF"),
       Envelope(kWsdl + "NfeDownloadNF", "<downloadNFe/>"), "", kSoapType, "serviço não simulado"},
  };
  for (const auto &c : cases) {
    const auto reply = Post(sim, c.url, c.body, c.action, "", c.type);
    EXPECT_EQ(reply.status, 500) << c.name;
    EXPECT_NE(reply.body.find("<soap:Fault>"), std::string::npos) << c.name;
    EXPECT_NE(reply.body.find(c.reason), std::string::npos) << c.name << ": " << reply.body;
  }
}

/// The fixture batch signed by xmlsec1 with the simulator's client key, every
/// \p from of the template replaced by \p to first.
std::string SignedBatch(const SimulatorProcess &sim, const std::string &from,
                        const std::string &to) {
  TempFolder folder;
  auto batch = ReadBytes(std::string(VEKT_TEST_DATA) + "/lote.xml");
  for (auto at = from.empty() ? std::string::npos : batch.find(from); at != std::string::npos;
       at = batch.find(from, at + to.size()))
    batch.replace(at, from.size(), to);
  WriteBytes(folder.File("lote.xml"), batch);
  int status = -1;
  CommandOutput("xmlsec1 --sign --privkey-pem " + sim.PkiFile("cliente.key") + "," +
                    sim.PkiFile("cliente.pem") + " --id-attr:Id infNFe --output " +
                    folder.File("assinado.xml") + " " + folder.File("lote.xml") + " 2>&1",
                &status);
  EXPECT_EQ(status, 0);
  auto signedText = ReadBytes(folder.File("assinado.xml"));
  return signedText.substr(signedText.find("<enviNFe"));
}

std::string BatchCStat(const SimulatorProcess &sim, const std::string &prefix,
                       const std::string &batch) {
  const auto reply =
      Post(sim, sim.Url(prefix, "NfeAutorizacao"), Envelope(kBatchNs, batch), kBatchAction);
  const auto ret = Element(reply.body, "retEnviNFe");
  if (ret.empty())
    return reply.body;
  EXPECT_TRUE(SchemaValid(ret, "retEnviNFe_v4.00.xsd")) << ret;
  return Field(ret, "cStat");
}

TEST(SefazSimulator, BatchesAreJudgedBySchemaSignatureEnvironmentAndIssuer) {
  SimulatorProcess sim;
  const auto good = SignedBatch(sim, "", "");
  // A sound batch passes every check and is processed at once (indSinc 1).
  EXPECT_EQ(BatchCStat(sim, "p", good), "104");
  EXPECT_EQ(sim.Log("p").back().details.find("rejeicao="), std::string::npos);
  EXPECT_NE(sim.Log("p").back().details.find("verificado=schema,assinaturas\n"),
            std::string::npos);

  auto altered = good;
  altered.replace(altered.find("<vNF>"), 5, "<vNF>1");
  EXPECT_EQ(BatchCStat(sim, "p", altered), "297");
  EXPECT_EQ(BatchCStat(sim, "p", SignedBatch(sim, "<idLote>1</idLote>", "<idLote>x</idLote>")),
            "225");
  EXPECT_EQ(BatchCStat(sim, "p", SignedBatch(sim, "<tpAmb>2</tpAmb>", "<tpAmb>1</tpAmb>")), "252");
  // The template alone is schema-valid but signs nothing.
  auto unsigned_ = ReadBytes(std::string(VEKT_TEST_DATA) + "/lote.xml");
  EXPECT_EQ(BatchCStat(sim, "p", unsigned_.substr(unsigned_.find("<enviNFe"))), "297");

  // The compressed form: Base64 of gzip in nfeDadosMsgZip, action + "ZIP".
  TempFolder folder;
  WriteBytes(folder.File("lote.xml"), altered);
  const auto zipped = CommandOutput("gzip -c " + folder.File("lote.xml") + " | base64 -w0");
  const auto reply = Post(sim, sim.Url("p", "NfeAutorizacao"),
                          Envelope(kBatchNs, zipped, "nfeDadosMsgZip"), kBatchAction + "ZIP");
  EXPECT_EQ(Field(Element(reply.body, "retEnviNFe"), "cStat"), "297") << reply.body;
  EXPECT_NE(sim.Log("p").back().details.find("descompactado=enviNFe\n"), std::string::npos);

  // The issuer's CNPJ root must be the certificate's.
  SimulatorProcess other(SimulatorSettings{false, true, "99888777000166", {}});
  EXPECT_EQ(BatchCStat(other, "p", SignedBatch(other, "", "")), "213");
  // Without the checks the altered batch goes through.
  SimulatorProcess lenient(SimulatorSettings{false, false, "11222333000181", {}});
  EXPECT_EQ(BatchCStat(lenient, "p", altered), "104");
}

const std::string kReceiptNs = kWsdl + "NFeRetAutorizacao4";
const std::string kReceiptAction = kReceiptNs + "/nfeRetAutorizacaoLote";

/// The retConsReciNFe of \p nRec, its schema checked.
std::string ReceiptReply(const SimulatorProcess &sim, const std::string &prefix,
                         const std::string &nRec) {
  const auto reply = Post(sim, sim.Url(prefix, "NFeRetAutorizacao"),
                          Envelope(kReceiptNs,
                                   "<consReciNFe xmlns=\"http://www.portalfiscal.inf.br/nfe\" "
                                   "versao=\"4.00\"><tpAmb>2</tpAmb><nRec>" +
                                       nRec + "</nRec></consReciNFe>"),
                          kReceiptAction);
  const auto ret = Element(reply.body, "retConsReciNFe");
  EXPECT_TRUE(SchemaValid(ret, "retConsReciNFe_v4.00.xsd")) << reply.body;
  return ret;
}

std::vector<std::string> Protocols(const std::string &reply) {
  std::vector<std::string> found;
  for (auto at = reply.find("<protNFe "); at != std::string::npos;
       at = reply.find("<protNFe ", at + 1))
    found.push_back(reply.substr(at, reply.find("</protNFe>", at) + 10 - at));
  return found;
}

TEST(SefazSimulator, ASynchronousBatchGetsItsProtocolWithTheInvoiceDigest) {
  SimulatorProcess sim;
  const auto batch = SignedBatch(sim, "", "");
  const auto post = [&](const std::string &prefix) {
    return Element(Post(sim, sim.Url(prefix, "NfeAutorizacao"), Envelope(kBatchNs, batch),
                        kBatchAction)
                       .body,
                   "retEnviNFe");
  };
  auto ret = post("s");
  EXPECT_TRUE(SchemaValid(ret, "retEnviNFe_v4.00.xsd")) << ret;
  EXPECT_EQ(Field(ret, "cStat"), "104");
  auto protocols = Protocols(ret);
  ASSERT_EQ(protocols.size(), 1u) << ret;
  EXPECT_EQ(Field(protocols[0], "chNFe"), "35260111222333000181550010000001231123456784");
  EXPECT_EQ(Field(protocols[0], "cStat"), "100");
  EXPECT_EQ(Field(protocols[0], "digVal"), Field(batch, "DigestValue"));
  EXPECT_FALSE(Field(batch, "DigestValue").empty());
  const auto nProt = Field(protocols[0], "nProt");
  EXPECT_TRUE(std::regex_match(nProt, std::regex(R"(135\d{12})"))) << nProt;
  EXPECT_NE(protocols[0].find("<infProt Id=\"ID" + nProt + "\">"), std::string::npos);

  // The same invoice again is a duplicate.
  protocols = Protocols(post("s"));
  ASSERT_EQ(protocols.size(), 1u);
  EXPECT_EQ(Field(protocols[0], "cStat"), "204");
  EXPECT_NE(Field(protocols[0], "xMotivo").find(nProt), std::string::npos);
  EXPECT_EQ(Field(protocols[0], "nProt"), "");

  struct Case {
    std::string control, cStat, protocolCStat;
  } cases[] = {
      {"protocolos=110\n", "104", "110"},
      {"protocolos=302\n", "104", "302"},
      {"cStat.NfeAutorizacao=225\n", "225", ""},
      {"cStat.NfeAutorizacao=103\n", "103", ""},
  };
  for (const auto &c : cases) {
    sim.Control("c", "reiniciar=1\n" + c.control);
    ret = post("c");
    EXPECT_TRUE(SchemaValid(ret, "retEnviNFe_v4.00.xsd")) << ret;
    EXPECT_EQ(Field(ret, "cStat"), c.cStat) << c.control;
    EXPECT_EQ(Field(ret, "cStat", 1), c.protocolCStat) << c.control;
    EXPECT_EQ(Field(ret, "nRec").size(), c.cStat == "103" ? 15u : 0u) << c.control;
  }
  // A denial is numbered; a differing digest only when asked for.
  sim.Control("c", "reiniciar=1\nprotocolos=110\ndigVal.diferente=1\n");
  protocols = Protocols(post("c"));
  ASSERT_EQ(protocols.size(), 1u);
  EXPECT_EQ(Field(protocols[0], "nProt").size(), 15u);
  EXPECT_NE(Field(protocols[0], "digVal"), Field(batch, "DigestValue"));
  EXPECT_THROW(sim.Control("c", "protocolos=100,x\n"), std::runtime_error);
}

// Started again on its folder, as after a restart of the machine or a crash,
// the simulator goes on numbering above every number it gave: protocols,
// receipts and the exchanges of its log. (What it authorised is forgotten: the
// same batch is authorised again.) The numbers are reserved a block at a
// time: the counters file is written for a run's first numbers, not for each.
TEST(SefazSimulator, NumbersAreNeverGivenTwiceAcrossARestart) {
  SimulatorProcess sim;
  const auto batch = SignedBatch(sim, "", "");
  // The protocol of a synchronous batch, then the receipt of an asynchronous
  // one, from a fresh scenario (the same batch authorised anew).
  const auto numbers = [&] {
    const auto post = [&] {
      return Element(
          Post(sim, sim.Url("s", "NfeAutorizacao"), Envelope(kBatchNs, batch), kBatchAction).body,
          "retEnviNFe");
    };
    sim.Control("s", "reiniciar=1\n");
    const auto nProt = Field(post(), "nProt");
    sim.Control("s", "cStat.NfeAutorizacao=103\n");
    const auto nRec = Field(post(), "nRec");
    EXPECT_EQ(nProt.size(), 15u);
    EXPECT_EQ(nRec.size(), 15u);
    return std::vector<std::string>{nProt, nRec};
  };
  const std::string counters = sim.PrefixFolder("s") + "/contadores";
  std::vector<std::vector<std::string>> rounds = {numbers()};
  // A line of ours in the file stays while the simulator gives numbers of
  // the block it has reserved.
  WriteBytes(counters, ReadBytes(counters) + "# marca\n");
  rounds.push_back(numbers());
  EXPECT_NE(ReadBytes(counters).find("# marca\n"), std::string::npos)
      << "the counters were written again for numbers of a reserved block";
  sim.Restart();
  rounds.push_back(numbers());
  sim.Restart(true);
  rounds.push_back(numbers());
  for (std::size_t i = 1; i < rounds.size(); ++i) {
    SCOPED_TRACE("round " + std::to_string(i));
    EXPECT_GT(rounds[i][0], rounds[i - 1][0]);
    EXPECT_GT(rounds[i][1], rounds[i - 1][1]);
  }
  const auto log = sim.Log("s");
  ASSERT_EQ(log.size(), 4 * rounds.size());
  for (std::size_t i = 0; i < rounds.size(); ++i)
    EXPECT_NE(log[4 * i + 1].reply.find("<nProt>" + rounds[i][0] + "</nProt>"), std::string::npos)
        << "round " << i;
}

// As the authority: an issuer's number is authorised under one key only, and
// an emission time ahead of the authority's clock by more than five minutes
// is refused. A reply held past the client's time-out still authorises.
TEST(SefazSimulator, ANumberIsAuthorisedOnceAndNeverAheadOfTime) {
  SimulatorProcess sim;
  const std::string first = "35260111222333000181550010000001231123456784";
  const auto post = [&](const std::string &prefix, const std::string &batch,
                        const std::string &extra = "") {
    const auto reply = Post(sim, sim.Url(prefix, "NfeAutorizacao"), Envelope(kBatchNs, batch),
                            kBatchAction, extra);
    const auto ret = Element(reply.body, "retEnviNFe");
    EXPECT_TRUE(ret.empty() || SchemaValid(ret, "retEnviNFe_v4.00.xsd")) << ret;
    return ret;
  };
  const auto good = SignedBatch(sim, "", "");
  // Another random code makes another key for the same number.
  const auto otherKey = SignedBatch(sim, "1123456784", "1123456792");
  sim.Control("n", "relogio=2026-01-15T10:00:00-03:00\n");
  EXPECT_EQ(Field(post("n", good), "cStat", 1), "100");
  auto ret = post("n", otherKey);
  EXPECT_EQ(Field(ret, "cStat", 1), "539");
  EXPECT_EQ(Field(ret, "xMotivo", 1),
            "Rejeição: Duplicidade de NF-e, com diferença na Chave de Acesso [chNFe: " + first +
                "]");
  EXPECT_EQ(Field(ret, "nProt"), "");
  // Or, as told, as a key whose numeric code differs from the one held.
  sim.Control("n", "outrachave.cStat=562\n");
  ret = post("n", otherKey);
  EXPECT_EQ(Field(ret, "cStat", 1), "562");
  EXPECT_EQ(Field(ret, "xMotivo", 1),
            "Rejeição: Código Numérico informado na Chave de Acesso difere do Código Numérico da "
            "NF-e [chNFe:" +
                first + "]");
  sim.Control("n", "outrachave.cStat=539\n");
  // The first key stays the one authorised; another number is free.
  EXPECT_EQ(Field(post("n", good), "cStat", 1), "204");
  EXPECT_EQ(Field(post("n", SignedBatch(sim, "0000001231123456784", "0000001241123456784")),
                  "cStat", 1),
            "100");

  // The batch says 10:00 in Brasília.
  const struct {
    const char *clock;
    const char *cStat;
  } clocks[] = {{"2026-01-15T09:54:59-03:00", "703"},
                {"2026-01-15T12:55:00Z", "100"},
                {"2026-01-15T09:55:00-03:00", "100"}};
  for (const auto &c : clocks) {
    sim.Control("h", std::string("reiniciar=1\nrelogio=") + c.clock + "\n");
    ret = post("h", good);
    EXPECT_EQ(Field(ret, "cStat", 1), c.cStat) << c.clock;
    if (std::string(c.cStat) == "703") {
      EXPECT_EQ(Field(ret, "xMotivo", 1),
                "Rejeição: Data-Hora de Emissão posterior ao horário de recebimento");
      // Refused, the number is still free.
      sim.Control("h", "relogio=2026-01-15T10:00:00-03:00\n");
      EXPECT_EQ(Field(post("h", otherKey), "cStat", 1), "100");
    }
  }

  // The reply held past the client's time-out: the invoice was authorised
  // all the same, so the next key for its number is refused.
  sim.Control("d", "atraso=120000\natraso.vezes=1\n");
  EXPECT_EQ(post("d", good, "--max-time 2"), "");
  ret = post("d", otherKey);
  EXPECT_EQ(Field(ret, "cStat", 1), "539");
  EXPECT_NE(Field(ret, "xMotivo", 1).find(first), std::string::npos);
}

TEST(SefazSimulator, AReceiptIsInProcessingAsToldThenCarriesOneProtocolPerInvoice) {
  // Without the checks, so two invoices of one template can share a batch.
  SimulatorProcess sim(SimulatorSettings{false, false, "11222333000181", {}});
  auto batch = SignedBatch(sim, "<indSinc>1</indSinc>", "<indSinc>0</indSinc>");
  const auto nfe = batch.substr(batch.find("<NFe "), batch.find("</NFe>") + 6 - batch.find("<NFe "));
  auto second = nfe;
  second.replace(second.find("1123456784\""), 11, "1123456792\"");
  batch.replace(batch.find("</enviNFe>"), 0, second);
  sim.Control("r", "respostas105=2\nprotocolos=100,302\ntMed=3\n");
  const auto ret = Element(
      Post(sim, sim.Url("r", "NfeAutorizacao"), Envelope(kBatchNs, batch), kBatchAction).body,
      "retEnviNFe");
  EXPECT_TRUE(SchemaValid(ret, "retEnviNFe_v4.00.xsd")) << ret;
  EXPECT_EQ(Field(ret, "cStat"), "103");
  EXPECT_EQ(Field(ret, "tMed"), "3");
  const auto nRec = Field(ret, "nRec");
  ASSERT_TRUE(std::regex_match(nRec, std::regex(R"(351\d{12})"))) << ret;

  EXPECT_EQ(Field(ReceiptReply(sim, "r", nRec), "cStat"), "105");
  EXPECT_EQ(Field(ReceiptReply(sim, "r", nRec), "cStat"), "105");
  const auto result = ReceiptReply(sim, "r", nRec);
  EXPECT_EQ(Field(result, "cStat"), "104");
  EXPECT_EQ(Field(result, "nRec"), nRec);
  const auto protocols = Protocols(result);
  ASSERT_EQ(protocols.size(), 2u) << result;
  EXPECT_EQ(Field(protocols[0], "cStat"), "100");
  EXPECT_EQ(Field(protocols[1], "cStat"), "302");
  EXPECT_EQ(Field(protocols[1], "chNFe"), "35260111222333000181550010000001231123456792");
  EXPECT_NE(Field(protocols[0], "nProt"), Field(protocols[1], "nProt"));
  const auto log = sim.Log("r");
  EXPECT_NE(log.back().details.find("recibo=" + nRec + " resposta=104\n"), std::string::npos);
  EXPECT_NE(log[log.size() - 3].details.find("recibo=" + nRec + " resposta=105\n"),
            std::string::npos);

  EXPECT_EQ(Field(ReceiptReply(sim, "r", "351260000099999"), "cStat"), "106");
  // A receipt that is no receipt fails the schema: 215 with a valid reply.
  SimulatorProcess strict;
  EXPECT_EQ(Field(ReceiptReply(strict, "r", "12"), "cStat"), "215");
}

TEST(SefazSimulator, TheHandshakeWantsAClientCertificateAndTheVersionOfTheMode) {
  SimulatorProcess sim;
  EXPECT_EQ(sim.Exchange({"GET /p/x HTTP/1.1\r\nHost: h\r\n\r\n"}, false), "");
  EXPECT_EQ(sim.Exchange({"GET /p/x HTTP/1.1\r\nHost: h\r\n\r\n"}).substr(0, 12),
            "HTTP/1.1 404");

  SimulatorProcess modern(SimulatorSettings{true, true, "11222333000181", {}});
  const auto handshake = [&](const std::string &version) {
    int status = -1;
    CommandOutput("echo | openssl s_client -connect 127.0.0.1:" + std::to_string(modern.Port()) +
                      " " + version + " -CAfile " + modern.PkiFile("ca.pem") + " -cert " +
                      modern.PkiFile("cliente.pem") + " -key " + modern.PkiFile("cliente.key") +
                      " -verify_return_error 2>&1",
                  &status);
    return status;
  };
  EXPECT_NE(handshake("-tls1_2"), 0);
  EXPECT_EQ(handshake("-tls1_3"), 0);
  const auto reply = Post(modern, modern.Url("p", "NfeStatusServico"),
                          Envelope(kStatusNs, StatusRequest()), kStatusAction);
  EXPECT_EQ(Field(reply.body, "cStat"), "107");
  EXPECT_NE(modern.Log("p").back().details.find("tls=TLSv1.3\n"), std::string::npos);
}

TEST(SefazSimulator, RequestsAreFramedAndBoundedAsHttp) {
  SimulatorProcess sim;
  const auto body = Envelope(kStatusNs, StatusRequest());
  const std::string head = "POST /p/NfeStatusServico HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                           "Content-Type: application/soap+xml\r\nContent-Length: " +
                           std::to_string(body.size()) + "\r\n\r\n";
  // Split across writes, even inside the head and the body.
  const auto split = sim.Exchange({head.substr(0, 7), head.substr(7, 30), head.substr(37),
                                   body.substr(0, 100), body.substr(100)});
  EXPECT_EQ(split.substr(0, 12), "HTTP/1.1 200");
  EXPECT_EQ(Field(split, "cStat"), "107");

  const auto big = sim.Exchange({"POST /p/NfeStatusServico HTTP/1.1\r\nHost: h\r\n"
                                 "Content-Length: 16777217\r\n\r\n<a>"});
  EXPECT_EQ(big.substr(0, 12), "HTTP/1.1 413");
  EXPECT_NE(big.find("Connection: close"), std::string::npos);
  EXPECT_EQ(sim.Exchange({"POST /p/x HTTP/1.1\r\nHost h\r\n\r\n"}).substr(0, 12),
            "HTTP/1.1 400");
  EXPECT_EQ(sim.Exchange({"POST /p/x HTTP/1.1\r\nHost: h\r\n\r\n"}).substr(0, 12),
            "HTTP/1.1 411");
  EXPECT_EQ(sim.Exchange({"GET /p/x HTTP/1.1\r\nHost: h\r\nX: " + std::string(70000, 'a') +
                          "\r\n\r\n"})
                .substr(0, 12),
            "HTTP/1.1 431");

  // Keep-alive: curl sends both requests over one connection.
  TempFolder folder;
  WriteBytes(folder.File("body"), body);
  int status = -1;
  CommandOutput("curl -sS --cacert " + sim.PkiFile("ca.pem") + " --cert " +
                    sim.PkiFile("cliente.pem") + " --key " + sim.PkiFile("cliente.key") +
                    " -H 'Content-Type: application/soap+xml' --data-binary @" +
                    folder.File("body") + " " + sim.Url("k", "NfeStatusServico") + " " +
                    sim.Url("k", "NfeStatusServico") + " -o /dev/null -o /dev/null",
                &status);
  EXPECT_EQ(status, 0);
  const auto log = sim.Log("k");
  ASSERT_EQ(log.size(), 2u);
  const auto address = [](const std::string &details) {
    return details.substr(details.find("endereco="), details.find('\n', details.find("endereco=")));
  };
  EXPECT_EQ(address(log[0].details), address(log[1].details));
}

TEST(SefazSimulator, FaultsAreServedOnDemand) {
  SimulatorProcess sim;
  const auto envelope = Envelope(kStatusNs, StatusRequest());
  const auto url = sim.Url("f", "NFe_SP_H/NfeStatusServico");

  // A chain of two absolute 302s, then the answer; curl follows (POST becomes GET).
  sim.Control("f", "falha=redirecionar\nredirecionar.codigo=307\nredirecionar.saltos=2\n");
  auto reply = Post(sim, url, envelope, kStatusAction, "-L");
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(Field(reply.body, "cStat"), "107");
  auto log = sim.Log("f");
  ASSERT_EQ(log.size(), 4u); // control + 3 requests
  EXPECT_NE(log[1].reply.find("\r\nLocation: " + url + "?salto=1\r\n"), std::string::npos)
      << log[1].reply;
  EXPECT_EQ(log[3].request.substr(0, 47), "POST /f/NFe_SP_H/NfeStatusServico?salto=2 HTTP/");
  EXPECT_EQ(log[3].request.substr(log[3].request.find("\r\n\r\n") + 4), envelope);

  sim.Control("f", "redirecionar.relativo=1\nredirecionar.codigo=301\nredirecionar.saltos=1\n");
  reply = Post(sim, url, envelope, kStatusAction);
  EXPECT_EQ(reply.status, 301);
  EXPECT_NE(sim.Log("f").back().reply.find("\r\nLocation: NfeStatusServico?salto=1\r\n"),
            std::string::npos);

  sim.Control("f", "falha=derrubar\nfalha.vezes=1\n");
  EXPECT_EQ(Post(sim, url, envelope, kStatusAction).exit, 52); // empty reply
  EXPECT_EQ(Post(sim, url, envelope, kStatusAction).status, 200); // used up

  sim.Control("f", "falha=soapfault\n");
  reply = Post(sim, url, envelope, kStatusAction);
  EXPECT_EQ(reply.status, 500);
  EXPECT_NE(reply.body.find("<soap:Fault>"), std::string::npos);

  sim.Control("f", "falha=vazio\n");
  reply = Post(sim, url, envelope, kStatusAction);
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.body, "");

  sim.Control("f", "falha=naoxml\n");
  reply = Post(sim, url, envelope, kStatusAction);
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.body.find("<?xml"), std::string::npos);
  EXPECT_NE(reply.body.find("<html>"), std::string::npos);

  sim.Control("f", "falha=status\nstatus.codigo=503\nstatus.tipo=text/csv\nstatus.corpo=a;b\n");
  reply = Post(sim, url, envelope, kStatusAction);
  EXPECT_EQ(reply.status, 503);
  EXPECT_EQ(reply.body, "a;b");
  EXPECT_NE(sim.Log("f").back().reply.find("\r\nContent-Type: text/csv\r\n"), std::string::npos);

  // A slow reply: curl gives up before it (exit 28, time-out); with a count
  // the delay is used up like a fault.
  sim.Control("f", "reiniciar=1\natraso=3000\n");
  EXPECT_EQ(Post(sim, url, envelope, kStatusAction, "--max-time 0.5").exit, 28);
  sim.Control("f", "reiniciar=1\natraso=120000\natraso.vezes=1\n");
  EXPECT_EQ(Post(sim, url, envelope, kStatusAction, "--max-time 2").exit, 28);
  EXPECT_EQ(Post(sim, url, envelope, kStatusAction, "--max-time 60").status, 200);

  // Static files of the prefix's folder.
  sim.Control("f", "reiniciar=1\n");
  WriteBytes(sim.PrefixFolder("f") + "/certificado.pfx", std::string("\x30\x82\x00\x01", 4));
  TempFolder folder;
  int status = -1;
  const auto get = [&](const std::string &path) {
    return CommandOutput("curl -sS -o " + folder.File("got") + " -w '%{http_code}' --cacert " +
                             sim.PkiFile("ca.pem") + " --cert " + sim.PkiFile("cliente.pem") +
                             " --key " + sim.PkiFile("cliente.key") + " --path-as-is " +
                             ShellQuote(sim.Origin() + path),
                         &status);
  };
  EXPECT_EQ(get("/f/certificado.pfx"), "200");
  EXPECT_EQ(ReadBytes(folder.File("got")), std::string("\x30\x82\x00\x01", 4));
  EXPECT_EQ(get("/f/nada.pfx"), "404");
  EXPECT_EQ(get("/f/../f/certificado.pfx"), "404");
  EXPECT_EQ(get("/f/log/000001-pedido.http"), "404");
}

TEST(SefazSimulator, TheServiceIniLeadsEachSectionToItsOwnPath) {
  SimulatorProcess sim;
  TempFolder folder;
  sim.WriteIni(folder.File("servicos.ini"), "SP", "pre");
  const auto ini = ReadBytes(folder.File("servicos.ini"));
  std::smatch match;
  const std::string text = ini.substr(ini.find("[NFe_SVRS_H]"));
  ASSERT_TRUE(std::regex_search(text, match, std::regex("NfeStatusServico_4.00=(\\S+)")));
  const auto reply = Post(sim, match[1], Envelope(kStatusNs, StatusRequest()), kStatusAction);
  EXPECT_EQ(Field(reply.body, "cStat"), "107");
  EXPECT_NE(sim.Log("pre").back().details.find("secao=NFe_SVRS_H\n"), std::string::npos);
  EXPECT_NE(RunSimulator({"--escrever-ini", folder.File("x.ini"), "--uf", "sp", "--prefixo", "p",
                          "--porta", "1"}),
            0);
}

const std::string kEventNs = kWsdl + "NFeRecepcaoEvento4";
const std::string kEventAction = kEventNs + "/nfeRecepcaoEvento";
const std::string kFixtureKey = "35260111222333000181550010000001231123456784";
const std::string kCancelDetail = "<descEvento>Cancelamento</descEvento><nProt>@NPROT@</nProt>"
                                  "<xJust>Pedido cancelado pelo cliente</xJust>";
const std::string kCorrectionDetail =
    "<descEvento>Carta de Correcao</descEvento><xCorrecao>Peso bruto 10 kg</xCorrecao>"
    "<xCondUso>A Carta de Correcao e disciplinada pelo paragrafo 1o-A do art. 7o do Convenio "
    "S/N, de 15 de dezembro de 1970 e pode ser utilizada para regularizacao de erro ocorrido na "
    "emissao de documento fiscal, desde que o erro nao esteja relacionado com: I - as variaveis "
    "que determinam o valor do imposto tais como: base de calculo, aliquota, diferenca de preco, "
    "quantidade, valor da operacao ou da prestacao; II - a correcao de dados cadastrais que "
    "implique mudanca do remetente ou do destinatario; III - a data de emissao ou de "
    "saida.</xCondUso>";

/// One evento of \p type on \p key with \p detail, signed by xmlsec1 with
/// the simulator's client key.
std::string SignedEvent(const SimulatorProcess &sim, const std::string &key,
                        const std::string &type, int seq, const std::string &detail) {
  const std::string nSeq = (seq < 10 ? "0" : "") + std::to_string(seq);
  const auto event =
      "<evento xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"1.00\"><infEvento Id=\"ID" +
      type + key + nSeq + "\"><cOrgao>" + key.substr(0, 2) +
      "</cOrgao><tpAmb>2</tpAmb><CNPJ>11222333000181</CNPJ><chNFe>" + key +
      "</chNFe><dhEvento>2026-01-15T11:00:00-03:00</dhEvento><tpEvento>" + type +
      "</tpEvento><nSeqEvento>" + std::to_string(seq) +
      "</nSeqEvento><verEvento>1.00</verEvento><detEvento versao=\"1.00\">" + detail +
      "</detEvento></infEvento><Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\"><SignedInfo>"
      "<CanonicalizationMethod Algorithm=\"http://www.w3.org/TR/2001/REC-xml-c14n-20010315\"/>"
      "<SignatureMethod Algorithm=\"http://www.w3.org/2000/09/xmldsig#rsa-sha1\"/><Reference "
      "URI=\"#ID" +
      type + key + nSeq +
      "\"><Transforms><Transform "
      "Algorithm=\"http://www.w3.org/2000/09/xmldsig#enveloped-signature\"/><Transform "
      "Algorithm=\"http://www.w3.org/TR/2001/REC-xml-c14n-20010315\"/></Transforms><DigestMethod "
      "Algorithm=\"http://www.w3.org/2000/09/xmldsig#sha1\"/><DigestValue/></Reference>"
      "</SignedInfo><SignatureValue/><KeyInfo><X509Data><X509Certificate/></X509Data></KeyInfo>"
      "</Signature></evento>";
  TempFolder folder;
  WriteBytes(folder.File("evento.xml"), event);
  int status = -1;
  CommandOutput("xmlsec1 --sign --privkey-pem " + sim.PkiFile("cliente.key") + "," +
                    sim.PkiFile("cliente.pem") + " --id-attr:Id infEvento --output " +
                    folder.File("assinado.xml") + " " + folder.File("evento.xml") + " 2>&1",
                &status);
  EXPECT_EQ(status, 0);
  const auto signedText = ReadBytes(folder.File("assinado.xml"));
  return signedText.substr(signedText.find("<evento"));
}

/// Posts the batch of \p events to \p path; the retEnvEvento, its schema checked.
std::string PostEvents(const SimulatorProcess &sim, const std::string &prefix,
                       const std::string &service, const std::vector<std::string> &events) {
  std::string batch = "<envEvento xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"1.00\">"
                      "<idLote>42</idLote>";
  for (const auto &event : events)
    batch += event;
  const auto reply =
      Post(sim, sim.Url(prefix, service), Envelope(kEventNs, batch + "</envEvento>"), kEventAction);
  const auto ret = Element(reply.body, "retEnvEvento");
  EXPECT_TRUE(SchemaValid(ret, "retEnvEvento_v1.00.xsd")) << reply.body;
  return ret;
}

/// The retEvento elements of \p reply, in order.
std::vector<std::string> EventReplies(const std::string &reply) {
  std::vector<std::string> found;
  for (auto at = reply.find("<retEvento "); at != std::string::npos;
       at = reply.find("<retEvento ", at + 1))
    found.push_back(reply.substr(at, reply.find("</retEvento>", at) + 12 - at));
  return found;
}

/// The fixture invoice authorised on \p prefix; its protocol.
std::string AuthoriseFixture(const SimulatorProcess &sim, const std::string &prefix) {
  const auto reply = Post(sim, sim.Url(prefix, "NfeAutorizacao"),
                          Envelope(kBatchNs, SignedBatch(sim, "", "")), kBatchAction);
  return Field(Element(reply.body, "protNFe"), "nProt");
}

std::string With(std::string text, const std::string &from, const std::string &to) {
  text.replace(text.find(from), from.size(), to);
  return text;
}

TEST(SefazSimulator, EventsGetOneReplyEachInBatchOrderAndACancellationIsKept) {
  SimulatorProcess sim;
  const auto nProt = AuthoriseFixture(sim, "e");
  ASSERT_EQ(nProt.size(), 15u);
  const auto unknownKey = "35260111222333000181550010000009991123456780";
  const auto cancel = [&](const std::string &protocol) {
    return SignedEvent(sim, kFixtureKey, "110111", 1, With(kCancelDetail, "@NPROT@", protocol));
  };
  // A wrong protocol registers nothing; the batch still answers every event.
  auto ret = PostEvents(sim, "e", "NFe_SP_H/RecepcaoEvento",
                        {cancel("135269999999999"),
                         SignedEvent(sim, kFixtureKey, "110110", 1, kCorrectionDetail),
                         SignedEvent(sim, unknownKey, "110110", 1, kCorrectionDetail)});
  EXPECT_EQ(Field(ret, "cStat"), "128");
  EXPECT_EQ(Field(ret, "idLote"), "42");
  auto replies = EventReplies(ret);
  ASSERT_EQ(replies.size(), 3u) << ret;
  EXPECT_EQ(Field(replies[0], "cStat"), "222");
  EXPECT_EQ(Field(replies[0], "nProt"), "");
  EXPECT_EQ(Field(replies[1], "cStat"), "135");
  EXPECT_EQ(Field(replies[1], "xEvento"), "Carta de Correcao");
  EXPECT_EQ(Field(replies[1], "nProt").size(), 15u);
  EXPECT_EQ(Field(replies[2], "cStat"), "136");
  EXPECT_EQ(Field(replies[2], "chNFe"), unknownKey);
  const auto details = sim.Log("e").back().details;
  EXPECT_NE(details.find("verificado=schema,assinaturas\nlote=42 eventos=3\nverificado=detalhes\n"),
            std::string::npos)
      << details;
  EXPECT_NE(details.find("evento=" + kFixtureKey + " 110110 1 135 secao=NFe_SP_H\n"),
            std::string::npos)
      << details;

  // The right protocol cancels; the same sequence again is a duplicate, and
  // the correction's sequence 1 too.
  ret = PostEvents(sim, "e", "NFe_SP_H/RecepcaoEvento", {cancel(nProt)});
  EXPECT_EQ(Field(ret, "cStat", 1), "135") << ret;
  ret = PostEvents(sim, "e", "NFe_SVRS_H/RecepcaoEvento",
                   {cancel(nProt), SignedEvent(sim, kFixtureKey, "110110", 1, kCorrectionDetail),
                    SignedEvent(sim, kFixtureKey, "110110", 2, kCorrectionDetail)});
  replies = EventReplies(ret);
  ASSERT_EQ(replies.size(), 3u) << ret;
  EXPECT_EQ(Field(replies[0], "cStat"), "573");
  EXPECT_EQ(Field(replies[1], "cStat"), "573");
  EXPECT_EQ(Field(replies[2], "cStat"), "135");
  EXPECT_NE(sim.Log("e").back().details.find(" 110110 2 135 secao=NFe_SVRS_H\n"), std::string::npos);

  // A type the authority has no schema for is refused alone; any status is
  // forced per type.
  sim.Control("e", "evento.210210=155");
  ret = PostEvents(sim, "e", "NFe_AN_H/RecepcaoEvento",
                   {SignedEvent(sim, kFixtureKey, "110113", 1, "<descEvento>Outro</descEvento>"),
                    SignedEvent(sim, kFixtureKey, "210210", 1,
                                "<descEvento>Ciencia da Operacao</descEvento>")});
  replies = EventReplies(ret);
  ASSERT_EQ(replies.size(), 2u) << ret;
  EXPECT_EQ(Field(replies[0], "cStat"), "491");
  EXPECT_EQ(Field(replies[1], "cStat"), "155");
  EXPECT_EQ(Field(replies[1], "nProt").size(), 15u);
}

TEST(SefazSimulator, AnEventBatchIsJudgedWholeBySchemaDetailsAndSignatures) {
  SimulatorProcess sim;
  const auto good = SignedEvent(sim, kFixtureKey, "110110", 1, kCorrectionDetail);
  // A detail out of its type's schema fails the batch and registers nothing.
  auto ret = PostEvents(
      sim, "d", "NFe_SP_H/RecepcaoEvento",
      {good, SignedEvent(sim, kFixtureKey, "110110", 2,
                         With(kCorrectionDetail, "Peso bruto 10 kg", "curta"))});
  EXPECT_EQ(Field(ret, "cStat"), "215") << ret;
  EXPECT_TRUE(EventReplies(ret).empty());
  EXPECT_NE(sim.Log("d").back().details.find("rejeicao=215 e110110_v1.00.xsd: "),
            std::string::npos)
      << sim.Log("d").back().details;
  // A changed event fails its signature; the batch envelope its schema.
  ret = PostEvents(sim, "d", "NFe_SP_H/RecepcaoEvento", {With(good, "10 kg", "11 kg")});
  EXPECT_EQ(Field(ret, "cStat"), "297");
  ret = PostEvents(sim, "d", "NFe_SP_H/RecepcaoEvento",
                   {With(good, "<tpAmb>2</tpAmb>", "<tpAmb>x</tpAmb>")});
  EXPECT_EQ(Field(ret, "cStat"), "215");
  // The batch may be refused whole on demand.
  sim.Control("d", "cStat.RecepcaoEvento=656");
  EXPECT_EQ(Field(PostEvents(sim, "d", "NFe_SP_H/RecepcaoEvento", {good}), "cStat"), "656");
  sim.Control("d", "cStat.RecepcaoEvento=0");
  ret = PostEvents(sim, "d", "NFe_SP_H/RecepcaoEvento", {good});
  EXPECT_EQ(Field(EventReplies(ret).at(0), "cStat"), "136") << ret;
}
} // namespace
} // namespace vekt::sefazsim::testing

namespace vekt::sefazsim::testing {
namespace {
const std::string kConsultNs = kWsdl + "NFeConsultaProtocolo4";
const std::string kRegisterNs = kWsdl + "CadConsultaCadastro4";

/// The consultation reply of \p key, checked against its schema.
std::string Consult(const SimulatorProcess &sim, const std::string &prefix,
                    const std::string &key) {
  const auto reply =
      Post(sim, sim.Url(prefix, "NFe_SP_H/NfeConsultaProtocolo"),
           Envelope(kConsultNs, "<consSitNFe xmlns=\"http://www.portalfiscal.inf.br/nfe\" "
                                "versao=\"4.00\"><tpAmb>2</tpAmb><xServ>CONSULTAR</xServ>"
                                "<chNFe>" +
                                    key + "</chNFe></consSitNFe>"),
           kConsultNs + "/nfeConsultaNF");
  const auto document = Element(reply.body, "retConsSitNFe");
  EXPECT_TRUE(SchemaValid(document, "retConsSitNFe_v4.00.xsd")) << document;
  return document;
}

/// The register's reply about \p document (an element such as "<CNPJ>...</CNPJ>").
std::string Register(const SimulatorProcess &sim, const std::string &prefix,
                     const std::string &document) {
  const auto reply =
      Post(sim, sim.Url(prefix, "NFe_SP_H/NfeConsultaCadastro"),
           Envelope(kRegisterNs, "<ConsCad xmlns=\"http://www.portalfiscal.inf.br/nfe\" "
                                 "versao=\"2.00\"><infCons><xServ>CONS-CAD</xServ><UF>SP</UF>" +
                                     document + "</infCons></ConsCad>"),
           kRegisterNs + "/consultaCadastro");
  return Element(reply.body, "retConsCad");
}

const std::string kVoidingNs = kWsdl + "NFeInutilizacao4";

/// The nine digits of \p number, as a key and a voiding's Id write it.
std::string NineDigits(int number) {
  const std::string digits = std::to_string(number);
  return std::string(9 - digits.size(), '0') + digits;
}

/// The retInutNFe answering the voiding of \p first to \p last of \p cnpj,
/// model 55, series \p series, posted unsigned to \p prefix; checked to be
/// \p schemaValid against its schema.
std::string VoidingReply(const SimulatorProcess &sim, const std::string &prefix,
                         const std::string &cnpj, int first, int last, int series = 1,
                         bool schemaValid = true) {
  const std::string request =
      "<inutNFe xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"4.00\"><infInut "
      "Id=\"ID3526" +
      cnpj + "55" + NineDigits(series).substr(6) + NineDigits(first) + NineDigits(last) +
      "\"><tpAmb>2</tpAmb><xServ>INUTILIZAR</xServ><cUF>35</cUF><ano>26</ano><CNPJ>" + cnpj +
      "</CNPJ><mod>55</mod><serie>" + std::to_string(series) + "</serie><nNFIni>" +
      std::to_string(first) + "</nNFIni><nNFFin>" + std::to_string(last) +
      "</nNFFin><xJust>Numeracao pulada por erro</xJust></infInut></inutNFe>";
  const auto reply = Post(sim, sim.Url(prefix, "NFe_SP_H/NfeInutilizacao"),
                          Envelope(kVoidingNs, request), kVoidingNs + "/nfeInutilizacaoNF");
  const auto ret = Element(reply.body, "retInutNFe");
  EXPECT_EQ(SchemaValid(ret, "retInutNFe_v4.00.xsd"), schemaValid) << reply.body;
  return ret;
}
} // namespace

TEST(SefazSimulator, AConsultationGivesTheProtocolThenTheCancellationAndItsEvents) {
  SimulatorProcess sim;
  EXPECT_EQ(Field(Consult(sim, "c", kFixtureKey), "cStat"), "217");
  const auto nProt = AuthoriseFixture(sim, "c");
  auto reply = Consult(sim, "c", kFixtureKey);
  EXPECT_EQ(Field(reply, "cStat"), "100");
  EXPECT_EQ(Field(Element(reply, "protNFe"), "nProt"), nProt);
  EXPECT_EQ(reply.find("<procEventoNFe"), std::string::npos);

  PostEvents(sim, "c", "NFe_SP_H/RecepcaoEvento",
             {SignedEvent(sim, kFixtureKey, "110110", 1, kCorrectionDetail),
              SignedEvent(sim, kFixtureKey, "110111", 1, With(kCancelDetail, "@NPROT@", nProt))});
  reply = Consult(sim, "c", kFixtureKey);
  EXPECT_EQ(Field(reply, "cStat"), "101");
  EXPECT_EQ(Field(reply, "xMotivo"), "Cancelamento de NF-e homologado");
  EXPECT_EQ(Field(Element(reply, "protNFe"), "cStat"), "100"); // the authorisation, as given
  // Every event as the authority keeps it: the signed evento and its reply.
  const auto first = Element(reply, "procEventoNFe");
  EXPECT_NE(first.find("<tpEvento>110110</tpEvento>"), std::string::npos) << first;
  EXPECT_NE(first.find("<SignatureValue>"), std::string::npos);
  const std::string cancellation =
      reply.substr(reply.find("<procEventoNFe", 1 + reply.find("<procEventoNFe")));
  EXPECT_EQ(Field(cancellation, "tpEvento"), "110111");
  const auto cancelProt = Field(cancellation, "nProt", 1);
  EXPECT_EQ(cancelProt.size(), 15u) << cancellation;

  // The older way: the cancellation in retCancNFe, no events.
  sim.Control("c", "consulta.retCancNFe=1");
  reply = Consult(sim, "c", kFixtureKey);
  EXPECT_EQ(Field(Element(reply, "retCancNFe"), "nProt"), cancelProt) << reply;
  EXPECT_EQ(reply.find("<procEventoNFe"), std::string::npos);

  // Homologated out of time: the codes of that, with the events.
  sim.Control("c", "consulta.retCancNFe=0");
  for (const std::string &cStat : {std::string("151"), std::string("155")}) {
    sim.Control("c", "consulta.cancelada=" + cStat);
    reply = Consult(sim, "c", kFixtureKey);
    EXPECT_EQ(Field(reply, "cStat"), cStat);
    EXPECT_NE(Field(reply, "xMotivo").find("fora de prazo"), std::string::npos);
    EXPECT_NE(reply.find("<procEventoNFe"), std::string::npos);
  }
  EXPECT_THROW(sim.Control("c", "consulta.cancelada=135"), std::runtime_error);
}

// What the authority really answers when it cannot, or answers badly: a
// consultation forced to a code, or spoilt in its key, digest, protocol or a
// field the reader cannot take, or not finding a key it holds.
TEST(SefazSimulator, AConsultationIsForcedOrSpoiltAsTold) {
  SimulatorProcess sim;
  const auto nProt = AuthoriseFixture(sim, "s");
  const struct {
    std::string cStat, xMotivo;
  } forced[] = {{"108", "Serviço Paralisado Momentaneamente (curto prazo)"},
                {"109", "Serviço Paralisado sem Previsão"},
                {"656", "Rejeição: Consumo Indevido"},
                {"999", "Rejeição: Erro não catalogado"}};
  for (const auto &c : forced) {
    SCOPED_TRACE(c.cStat);
    sim.Control("s", "cStat.NfeConsultaProtocolo=" + c.cStat);
    const auto reply = Consult(sim, "s", kFixtureKey);
    EXPECT_EQ(Field(reply, "cStat"), c.cStat);
    EXPECT_EQ(Field(reply, "xMotivo"), c.xMotivo);
    EXPECT_EQ(reply.find("<protNFe"), std::string::npos);
  }
  sim.Control("s", "cStat.NfeConsultaProtocolo=0");

  const auto otherKey = kFixtureKey.substr(0, 43) + "5";
  sim.Control("s", "consulta.resposta=outra-chave");
  const auto otherKeyReply = Consult(sim, "s", kFixtureKey);
  EXPECT_EQ(Field(otherKeyReply, "chNFe"), otherKey);
  EXPECT_EQ(Field(Element(otherKeyReply, "protNFe"), "chNFe"), otherKey);
  EXPECT_EQ(Field(otherKeyReply, "cStat"), "100");

  sim.Control("s", "consulta.resposta=outro-digest");
  const auto digest = Consult(sim, "s", kFixtureKey);
  EXPECT_EQ(Field(digest, "digVal"), "AAAAAAAAAAAAAAAAAAAAAAAAAAA=");
  EXPECT_EQ(Field(digest, "chNFe"), kFixtureKey);

  sim.Control("s", "consulta.resposta=sem-protocolo");
  const auto bare = Consult(sim, "s", kFixtureKey);
  EXPECT_EQ(Field(bare, "cStat"), "100");
  EXPECT_EQ(bare.find("<protNFe"), std::string::npos);

  // Out of its schema on purpose: the consultation helper's check is not used.
  sim.Control("s", "consulta.resposta=ilegivel");
  const auto unreadable = Post(sim, sim.Url("s", "NFe_SP_H/NfeConsultaProtocolo"),
                               Envelope(kConsultNs, "<consSitNFe xmlns=\"http://www.portalfiscal"
                                                    ".inf.br/nfe\" versao=\"4.00\"><tpAmb>2</tpAmb>"
                                                    "<xServ>CONSULTAR</xServ><chNFe>" +
                                                        kFixtureKey + "</chNFe></consSitNFe>"),
                               kConsultNs + "/nfeConsultaNF");
  EXPECT_NE(unreadable.body.find("<cStat>100</cStat>"), std::string::npos);
  EXPECT_NE(unreadable.body.find("<dhRecbto>ontem</dhRecbto><chNFe>"), std::string::npos);
  EXPECT_NE(unreadable.body.find("<nProt>" + nProt + "</nProt>"), std::string::npos);

  sim.Control("s", "consulta.resposta=");
  EXPECT_EQ(Field(Consult(sim, "s", kFixtureKey), "chNFe"), kFixtureKey);
  EXPECT_THROW(sim.Control("s", "consulta.resposta=outra"), std::runtime_error);

  // A replica behind: a key it holds is not found by its next consultation.
  sim.Control("s", "consulta.desconhecida=" + otherKey + "," + kFixtureKey);
  const auto behind = Consult(sim, "s", kFixtureKey);
  EXPECT_EQ(Field(behind, "cStat"), "217");
  EXPECT_EQ(Field(behind, "chNFe"), kFixtureKey);
  EXPECT_EQ(behind.find("<protNFe"), std::string::npos);
  EXPECT_EQ(Field(Consult(sim, "s", kFixtureKey), "cStat"), "100");
  sim.Control("s", "consulta.desconhecida=" + kFixtureKey + "\nconsulta.desconhecida=");
  EXPECT_EQ(Field(Consult(sim, "s", kFixtureKey), "cStat"), "100");
  EXPECT_THROW(sim.Control("s", "consulta.desconhecida=123"), std::runtime_error);
}

// A voiding answered about another range or another branch's CNPJ, or
// naming less of the range than it could: the range asked for is voided all
// the same (its repeat is 563), only the reply's echo of it is spoilt.
TEST(SefazSimulator, AVoidingIsAnsweredAboutAnotherRangeOrCnpjAsTold) {
  // Unsigned requests: the oracle is not what is checked here.
  SimulatorProcess sim(SimulatorSettings{false, false, "11222333000181", {}});
  const struct {
    const char *fault;
    std::string cnpj; // asked for
    int first;        // of three numbers asked for
    // What the reply names ("" for a field it leaves out).
    std::string named, year, series, namedFirst, namedLast;
  } cases[] = {
      {"", "11222333000181", 10, "11222333000181", "26", "1", "10", "12"},
      {"outra-faixa", "11222333000181", 20, "11222333000181", "26", "1", "21", "23"},
      {"outro-cnpj", "11222333000181", 30, "11222333000262", "26", "1", "30", "32"},
      {"outro-cnpj", "11222333000262", 40, "11222333000181", "26", "1", "40", "42"},
      {"cnpj-e-ano", "11222333000181", 50, "11222333000181", "26", "", "", ""},
      {"sem-faixa", "11222333000181", 60, "", "", "", "", ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.fault) + " " + c.cnpj);
    sim.Control("i", std::string("inutilizacao.resposta=") + c.fault);
    const auto reply = VoidingReply(sim, "i", c.cnpj, c.first, c.first + 2);
    EXPECT_EQ(Field(reply, "cStat"), "102");
    EXPECT_EQ(Field(reply, "nProt").size(), 15u);
    EXPECT_EQ(Field(reply, "CNPJ"), c.named);
    EXPECT_EQ(Field(reply, "ano"), c.year);
    EXPECT_EQ(Field(reply, "mod"), c.series.empty() ? "" : "55");
    EXPECT_EQ(Field(reply, "serie"), c.series);
    EXPECT_EQ(Field(reply, "nNFIni"), c.namedFirst);
    EXPECT_EQ(Field(reply, "nNFFin"), c.namedLast);
    sim.Control("i", "inutilizacao.resposta=");
    EXPECT_EQ(Field(VoidingReply(sim, "i", c.cnpj, c.first, c.first + 2), "cStat"), "563");
  }
  EXPECT_THROW(sim.Control("i", "inutilizacao.resposta=outra"), std::runtime_error);
}

// A field of the voiding's reply written as told, whatever the text, even
// outside the schema: the rest of the echo and the voiding are as asked.
TEST(SefazSimulator, AVoidingReplyNamesAFieldAsTold) {
  SimulatorProcess sim(SimulatorSettings{false, false, "11222333000181", {}});
  const std::string cnpj = "11222333000181";
  sim.Control("i", "inutilizacao.campo=serie:4294967296");
  auto reply = VoidingReply(sim, "i", cnpj, 10, 12, 1, false);
  EXPECT_EQ(Field(reply, "cStat"), "102");
  EXPECT_EQ(Field(reply, "serie"), "4294967296");
  EXPECT_EQ(Field(reply, "nNFIni"), "10");
  sim.Control("i", "inutilizacao.campo=nNFFin:");
  reply = VoidingReply(sim, "i", cnpj, 20, 22, 1, false);
  EXPECT_NE(reply.find("<nNFFin></nNFFin>"), std::string::npos) << reply;
  EXPECT_EQ(Field(reply, "serie"), "1");
  sim.Control("i", "inutilizacao.campo=");
  EXPECT_EQ(Field(VoidingReply(sim, "i", cnpj, 30, 32), "nNFFin"), "32");
  EXPECT_THROW(sim.Control("i", "inutilizacao.campo=serie"), std::runtime_error);
}

// A service's status written as told, whatever the text: only where the
// reply holds that status, and the reply is otherwise as it would be.
TEST(SefazSimulator, AStatusIsWrittenAsTold) {
  SimulatorProcess sim;
  const auto envelope = Envelope(kStatusNs, StatusRequest());
  const auto status = [&] {
    return Element(Post(sim, sim.Url("t", "NfeStatusServico"), envelope, "").body,
                   "retConsStatServ");
  };
  sim.Control("t", "cStat.texto.NfeStatusServico=107:+107");
  auto ret = status();
  EXPECT_EQ(Field(ret, "cStat"), "+107");
  EXPECT_EQ(Field(ret, "tMed"), "1");
  sim.Control("t", "cStat.NfeStatusServico=108");
  EXPECT_EQ(Field(status(), "cStat"), "108");
  sim.Control("t", "cStat.NfeStatusServico=0\ncStat.texto.NfeStatusServico=");
  EXPECT_EQ(Field(status(), "cStat"), "107");
  EXPECT_THROW(sim.Control("t", "cStat.texto.NfeStatusServico=107"), std::runtime_error);
  EXPECT_THROW(sim.Control("t", "cStat.texto.NfeStatusServico=x:1"), std::runtime_error);
}

// As the authority: a range that holds a number it authorised, denied or has
// in a batch still in processing is refused as a number used, wherever in
// the range; a number whose invoice was rejected is free, as are the other
// series and the other branch.
TEST(SefazSimulator, AVoidingOfANumberInUseIsRefused) {
  // Unsigned voidings, and batches whose numbers change after signing.
  SimulatorProcess sim(SimulatorSettings{false, false, "11222333000181", {}});
  const std::string cnpj = "11222333000181";
  sim.Control("u", "relogio=2026-01-15T10:00:00-03:00");
  // The template's invoice with number \p number, sent as \p control says;
  // the status of its batch.
  const auto send = [&](int number, const std::string &control, bool sync) {
    sim.Control("u", control);
    auto batch = SignedBatch(sim, "0000001231123456784", NineDigits(number) + "1123456784");
    if (!sync)
      batch.replace(batch.find("<indSinc>1</indSinc>"), 20, "<indSinc>0</indSinc>");
    const auto ret = Element(
        Post(sim, sim.Url("u", "NfeAutorizacao"), Envelope(kBatchNs, batch), kBatchAction).body,
        "retEnviNFe");
    sim.Control("u", "protocolos=\nrespostas105=0");
    return ret;
  };
  EXPECT_EQ(Field(send(123, "protocolos=100", true), "cStat", 1), "100");
  EXPECT_EQ(Field(send(130, "protocolos=302", true), "cStat", 1), "302");
  EXPECT_EQ(Field(send(150, "protocolos=703", true), "cStat", 1), "703");
  const auto nRec = Field(send(140, "respostas105=3", false), "nRec");
  ASSERT_EQ(nRec.size(), 15u);

  const struct {
    const char *name;
    std::string cnpj;
    int first, last, series;
    const char *cStat;
  } cases[] = {
      {"authorised at the start", cnpj, 123, 125, 1, "241"},
      {"authorised in the middle", cnpj, 122, 124, 1, "241"},
      {"authorised at the end", cnpj, 120, 123, 1, "241"},
      {"denied", cnpj, 130, 130, 1, "241"},
      {"in a batch in processing", cnpj, 139, 141, 1, "241"},
      {"rejected", cnpj, 150, 150, 1, "102"},
      {"between", cnpj, 124, 129, 1, "102"},
      {"another series", cnpj, 123, 123, 2, "102"},
      {"another branch", "11222333000262", 123, 123, 1, "102"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const auto reply = VoidingReply(sim, "u", c.cnpj, c.first, c.last, c.series);
    EXPECT_EQ(Field(reply, "cStat"), c.cStat);
    if (std::string(c.cStat) == "241") {
      EXPECT_EQ(Field(reply, "xMotivo"), "Rejeição: Um número da faixa já foi utilizado");
      EXPECT_EQ(Field(reply, "nProt"), "");
      EXPECT_EQ(Field(reply, "nNFIni"), std::to_string(c.first));
      EXPECT_EQ(Field(reply, "nNFFin"), std::to_string(c.last));
    }
  }
  // The first voiding, logged with the number it found.
  const auto log = sim.Log("u");
  const auto voiding = std::find_if(log.begin(), log.end(), [](const LoggedExchange &exchange) {
    return exchange.details.find("inutilizacao=") != std::string::npos;
  });
  ASSERT_NE(voiding, log.end());
  EXPECT_NE(voiding->details.find("numero-utilizado=123\n"), std::string::npos) << voiding->details;
  // A batch in processing holds its numbers only while it is: rejected in
  // the end, its number is free (the refusal voided nothing).
  sim.Control("u", "reiniciar=1\nrelogio=2026-01-15T10:00:00-03:00");
  const auto rejected = Field(send(140, "respostas105=1\nprotocolos=703", false), "nRec");
  EXPECT_EQ(Field(VoidingReply(sim, "u", cnpj, 139, 141), "cStat"), "241");
  EXPECT_EQ(Field(ReceiptReply(sim, "u", rejected), "cStat"), "105");
  EXPECT_EQ(Field(VoidingReply(sim, "u", cnpj, 139, 141), "cStat"), "102");
}

// A reply held back by the delay is told to a waiting control as soon as it
// is logged, while its client still waits: no test has to guess when.
TEST(SefazSimulator, AWaitingControlLearnsOfAHeldReply) {
  SimulatorProcess sim;
  TempFolder folder;
  WriteBytes(folder.File("body"), Envelope(kStatusNs, StatusRequest()));
  sim.Control("h", "atraso=120000\natraso.vezes=1");
  {
    vekt::testing::ChildProcess curl(
        {"curl", "-sS", "--cacert", sim.PkiFile("ca.pem"), "--cert", sim.PkiFile("cliente.pem"),
         "--key", sim.PkiFile("cliente.key"), "-H", "Content-Type: " + kSoapType, "--data-binary",
         "@" + folder.File("body"), sim.Url("h", "NFe_SP_H/NfeStatusServico")},
        folder.File("curl.log"));
    sim.Control("h", "aguardar.retidas=1");
    const auto log = sim.Log("h");
    ASSERT_EQ(log.size(), 3u); // the held request between the two controls
    EXPECT_EQ(Field(log[1].reply, "cStat"), "107");
  } // the client goes, its reply never sent
  EXPECT_THROW(sim.Control("h", "aguardar.retidas=0"), std::runtime_error);
}

TEST(SefazSimulator, TheRegisterHoldsTheTaxpayersItIsToldOf) {
  SimulatorProcess sim;
  sim.Control("r", "cadastro.11222333000181=2\ncadastro.110042490114=1");
  auto reply = Register(sim, "r", "<CNPJ>11222333000181</CNPJ>");
  EXPECT_TRUE(SchemaValid(reply, "retConsCad_v2.00.xsd")) << reply;
  EXPECT_EQ(Field(reply, "cStat"), "112");
  EXPECT_EQ(Field(reply, "cUF"), "35");
  EXPECT_EQ(Field(reply, "xNome", 1), "Contribuinte Simulado 2");
  reply = Register(sim, "r", "<IE>110042490114</IE>");
  EXPECT_TRUE(SchemaValid(reply, "retConsCad_v2.00.xsd")) << reply;
  EXPECT_EQ(Field(reply, "cStat"), "111");
  EXPECT_EQ(Field(reply, "IE", 1), "110042490114");
  reply = Register(sim, "r", "<CPF>12345678909</CPF>");
  EXPECT_TRUE(SchemaValid(reply, "retConsCad_v2.00.xsd")) << reply;
  EXPECT_EQ(Field(reply, "cStat"), "259");
  // Its schema is checked by name, as the root does not give it.
  reply = Register(sim, "r", "<CNPJ>123</CNPJ>");
  EXPECT_EQ(Field(reply, "cStat"), "215");
  EXPECT_NE(sim.Log("r").back().details.find("rejeicao=215 "), std::string::npos);
}
} // namespace vekt::sefazsim::testing
