// The SOAP web-service base: a small status service over the tax-authority
// simulator, OnTransmit for the reply handling, and the Integrador path.

#include <gtest/gtest.h>

#include "fiscal/services/web_service.h"

#include "base/strings.h"
#include "base/time_zone.h"
#include "fiscal/model/dfe_exception.h"
#include "fiscal/services/integrador.h"
#include "fiscal/services/tests/authority.h"
#include "fiscal/services/tests/test_tools.h"
#include "net/codecs.h"
#include "platform/runtime/clock.h"
#include "platform/runtime/datetime.h"
#include "platform/testing/test_support.h"

#include <filesystem>
#include <vector>

namespace vekt::fiscal::services {
namespace {
namespace VEKT_UNITY_ID {
namespace fs = std::filesystem;
using certstore::testing::Fixture;
using model::EVektDFeException;
using model::EVektDFeExceptionTimeOut;
using runtime::FakeClock;
using runtime::ScopedClock;
using testing::Authority;
using testing::BodyOf;
using testing::kAction;
using testing::kStatusNs;
using vekt::testing::CommandOutput;
using vekt::testing::MessageOf;
using vekt::testing::ReadBytes;
using vekt::testing::ShellQuote;
using vekt::testing::TempFolder;
using vekt::testing::WriteBytes;

// The consultation that fills DadosMsg unless a test gives its own data. It stands in the expected
// envelopes byte for byte, so a change here changes both what is sent and what is compared.
const std::string kConsulta = "<consStatServ xmlns=\"http://www.portalfiscal.inf.br/nfe\" "
                              "versao=\"4.00\"><tpAmb>2</tpAmb><cUF>35</cUF><xServ>STATUS</xServ>"
                              "</consStatServ>";
// Compared as text, so the order of the three declarations matters: the same namespaces in another
// order would be equal XML and still fail the tests.
const std::string kNamespaces = "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
                                "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
                                "xmlns:soap12=\"http://www.w3.org/2003/05/soap-envelope\"";
// The saved files are stamped in local time, three hours behind this value: 13:00 here comes out
// as 100000 in their names.
const runtime::TDateTime kInstante = runtime::EncodeDateTime(2026, 3, 2, 13, 0, 0, 0);

/// The status service over the base: the address, action and request are
/// the test's; the reply's retConsStatServ is the result.
class TServicoStatus : public TDFeWebService {
public:
  using TDFeWebService::TDFeWebService;
  // The name shows up in the log line that opens a call and at the end of the errors about missing
  // settings, so the expected texts depend on it.
  std::string ClassName() const override { return "TServicoStatus"; }
  // Executar runs this first, on each call, and copies the test's field into the base. A test can
  // therefore change Endereco after construction, and an empty one reaches the base's own check.
  void DefinirURL() override {
    URL = Endereco;
    VersaoServico = "4.00";
  }
  // Servico becomes the namespace of both nfeCabecMsg and nfeDadosMsg, so NameSpace has to equal
  // the one Envelope and kCabecalho are built with.
  void DefinirServicoEAction() override {
    Servico = NameSpace;
    SoapAction = Acao;
  }
  void DefinirDadosMsg() override { DadosMsg = Dados; }
  // Goes into the header element right after the cUF, and is needed even by a small service: the
  // base's own version reports an error instead of giving a text.
  std::string GerarVersaoDadosSoap() override { return "<versaoDados>4.00</versaoDados>"; }
  // Keeps the text as well as returning it, so that a test can compare the last log line and the
  // message shown with exactly what this call produced.
  std::string GerarMsgLog() override {
    MsgLog = "Status: " + RetWS;
    return MsgLog;
  }
  // Works by text search instead of parsing, so the envelope's prefix and the elements around the
  // result do not matter. True means the result carries cStat 107; any other status is a false
  // without an error.
  bool TratarResposta() override {
    const auto inicio = RetornoWS.find("<retConsStatServ");
    const auto fim = RetornoWS.find("</retConsStatServ>");
    // Both tags must be there, or RetWS is left as it was. The 18 is the length of the closing
    // tag, which the cut keeps: fim points at its first character.
    if (inicio != std::string::npos && fim != std::string::npos)
      RetWS = RetornoWS.substr(inicio, fim + 18 - inicio);
    // Has to follow the cut, since it judges by what was extracted: with no result it raises the
    // missing-reply error, with the raw reply added when there was one.
    VerificarSemResposta();
    return RetWS.find("<cStat>107</cStat>") != std::string::npos;
  }

  // The invalid top-level domain is reserved and does not resolve, so a test that forgets both its
  // own address and OnTransmit cannot reach a real service.
  std::string Endereco = "https://sefaz.invalid/ws";
  std::string NameSpace = kStatusNs;
  std::string Acao = kAction;
  std::string Dados = kConsulta;
  std::string MsgLog;
};

/// A fiscal component whose log lines are kept, marked handled or not.
struct Componente {
  // The log handler captures this object's address, so a Componente has to stay where it was
  // built: a copy or a move would leave the handler writing to the old one.
  Componente() {
    // The state decides the cUF of the header: SP gives the 35 that kCabecalho and the Integrador
    // test expect.
    dfe.Configuracoes().WebServices().SetUF("SP");
    dfe.OnGerarLog = [this](const std::string &linha, bool &tratado) {
      log.push_back(linha);
      // A line marked as handled changes the course of a call: an error is then logged without
      // being raised, and the call's message is not shown.
      tratado = tratar;
    };
  }
  TVektDFe dfe;
  std::vector<std::string> log;
  // Read at each log line, not once, so a test may switch it between two calls of the same
  // component.
  bool tratar = false;
};

// Builds the expected envelope without the XML declaration, which the caller puts in front where
// it belongs. Both arguments are pasted in unescaped; an empty cabecalho gives an envelope with no
// header element at all.
std::string Envelope(const std::string &cabecalho, const std::string &dados) {
  return "<soap12:Envelope " + kNamespaces + ">" + cabecalho +
         "<soap12:Body><nfeDadosMsg xmlns=\"" + kStatusNs + "\">" + dados +
         "</nfeDadosMsg></soap12:Body></soap12:Envelope>";
}

// The cUF comes from the component's settings and the version from GerarVersaoDadosSoap, in this
// order.
const std::string kCabecalho = "<soap12:Header><nfeCabecMsg xmlns=\"" + kStatusNs +
                               "\"><cUF>35</cUF><versaoDados>4.00</versaoDados></nfeCabecMsg>"
                               "</soap12:Header>";

// Calls one service object twice against the simulator, with the header and the saving of SOAP
// files switched off in between, which also shows that the second call takes nothing over from the
// first.
TEST(TDFeWebService, CallsTheAuthorityAndSavesWhatWentAndCame) {
  Authority setup;
  TempFolder pasta;
  Componente c;
  testing::ConfigureFor(c.dfe.SSL(), setup.sim, setup.trusted.Path());
  TConfiguracoes &conf = c.dfe.Configuracoes();
  conf.Arquivos().SetPathSalvar(pasta.Path());
  // This setting governs the plain documents and the one on WebServices the SOAP files: the second
  // call, with only the latter off, still saves its two documents.
  conf.Geral().SetSalvar(true);
  conf.WebServices().SetSalvar(true);
  std::vector<int> transmitido;
  c.dfe.OnTransmitted = [&](const std::string &xml, int status) {
    // A search backwards from position 0 can match only at the very start, so this tests the
    // beginning of the text without scanning the rest.
    EXPECT_EQ(xml.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?><soap12:Envelope ", 0), 0u);
    transmitido.push_back(status);
  };
  TServicoStatus servico(c.dfe);
  servico.Endereco = setup.sim.Url("w", "NFe_SP_H/NfeStatusServico");
  // The two names become the ends of the file names, after the time stamp: ped-sta for what went,
  // sta for what came.
  servico.ArqEnv = "ped-sta";
  servico.ArqResp = "sta";
  // Declared before the ScopedClock that refers to it, so that it is destroyed after it.
  FakeClock clock(kInstante);
  ScopedClock scoped(clock);

  EXPECT_TRUE(servico.Executar());
  EXPECT_NE(servico.RetWS.find("<xMotivo>"), std::string::npos) << servico.RetornoWS;
  const auto log = setup.sim.Log("w");
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(BodyOf(log[0].request),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + Envelope(kCabecalho, kConsulta));
  EXPECT_NE(log[0].request.find("SOAPAction: \"" + kAction + "\"\r\n"), std::string::npos);
  EXPECT_EQ(transmitido, std::vector<int>{200});
  EXPECT_EQ(c.log.at(0), "Inicio TServicoStatus");

  // Request and reply, each as sent and as a document, all well formed.
  const std::vector<std::string> esperados = {
      "20260302100000-ped-sta-soap.xml", "20260302100000-ped-sta.xml",
      "20260302100000-sta-soap.xml", "20260302100000-sta.xml"};
  std::vector<std::string> salvos;
  for (const auto &entry : fs::directory_iterator(pasta.Path()))
    salvos.push_back(entry.path().filename().string());
  // A directory is listed in no fixed order. In the sorted one the soap file comes first of each
  // pair, because a hyphen sorts before a dot. Comparing whole lists also catches a file too many.
  std::sort(salvos.begin(), salvos.end());
  EXPECT_EQ(salvos, esperados);
  for (const std::string &nome : salvos) {
    SCOPED_TRACE(nome);
    int status = -1;
    // The exit status is what counts: xmllint gives 0 only for a well-formed file, so the test
    // needs that program on the path.
    CommandOutput("xmllint --noout " + ShellQuote(pasta.File(nome)) + " 2>&1", &status);
    EXPECT_EQ(status, 0);
  }

  // Without a header element no soap12:Header; without WebServices.Salvar
  // no "-soap.xml" files.
  servico.ElementoCabecalho.clear();
  conf.WebServices().SetSalvar(false);
  // Moves the stamp from 100000 to 100001. Without it the second call's names would equal the
  // first's, and the SOAP files already there would defeat the checks that none was written.
  clock.Advance(std::chrono::seconds(1));
  EXPECT_TRUE(servico.Executar());
  EXPECT_EQ(BodyOf(setup.sim.Log("w").at(1).request),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + Envelope("", kConsulta));
  EXPECT_TRUE(fs::exists(pasta.File("20260302100001-ped-sta.xml")));
  EXPECT_TRUE(fs::exists(pasta.File("20260302100001-sta.xml")));
  EXPECT_FALSE(fs::exists(pasta.File("20260302100001-ped-sta-soap.xml")));
  EXPECT_FALSE(fs::exists(pasta.File("20260302100001-sta-soap.xml")));
}

// The reply handling, with OnTransmit in place of the transport.
TEST(TDFeWebService, TransmitErrorsRetryEndOrRaise) {
  // The soap prefix is declared nowhere, which does no harm here because TratarResposta looks for
  // the result as text.
  const std::string resposta =
      "<soap:Envelope><soap:Body><nfeResultMsg><retConsStatServ><cStat>107</cStat>"
      "</retConsStatServ></nfeResultMsg></soap:Body></soap:Envelope>";
  struct Case {
    const char *name;
    int falhas;    // failed transmissions before one answers
    int codigo;    // the internal error of a failure
    bool retentar; // what OnTransmitError says
    bool tratar;   // what OnTransmitError says
    std::string resposta;
    std::string expected; // "ok", or the error raised
    int envios;
  };
  const Case cases[] = {
      {"answered", 0, 0, false, false, resposta, "ok", 1},
      {"retried until it answers", 2, 12029, true, false, resposta, "ok", 3},
      {"handled: ends without reply", 1, 12029, false, true, resposta,
       "Erro ao obter resposta do webservice.", 1},
      {"neither: the error itself", 1, 12029, false, false, resposta, "Erro ao Transmitir", 1},
      {"socket time-out", 1, 10060, false, true, resposta, "timeout: Connection Time Out", 1},
      {"a reply without result", 0, 0, false, false, "<html>manutenção</html>",
       "Erro ao obter resposta do webservice.\r\n<html>manutenção</html>", 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Componente componente;
    std::vector<std::string> enviados;
    // A failure is told through interno alone, with the reply and the status left untouched. With
    // falhas at 2, sends 1 and 2 fail and the third answers, which makes the 3 expected in envios.
    componente.dfe.OnTransmit = [&](const std::string &dados, const std::string &,
                                    const std::string &, const std::string &, std::string &retorno,
                                    int &status, int &interno) {
      enviados.push_back(dados);
      if (static_cast<int>(enviados.size()) <= c.falhas) {
        interno = c.codigo;
        return;
      }
      retorno = c.resposta;
      status = 200;
    };
    componente.dfe.OnTransmitError = [&](int, int interno, const std::string &,
                                         const std::string &dados, const std::string &,
                                         bool &retentar, bool &tratado) {
      EXPECT_EQ(interno, c.codigo);
      EXPECT_EQ(dados, enviados.back());
      // Another attempt is asked for just while planned failures remain, so that this handler
      // cannot keep a call going beyond the count of its case.
      retentar = c.retentar && static_cast<int>(enviados.size()) <= c.falhas;
      tratado = c.tratar;
    };
    std::vector<int> transmitido;
    componente.dfe.OnTransmitted = [&](const std::string &, int status) {
      transmitido.push_back(status);
    };
    TServicoStatus servico(componente.dfe);
    std::string outcome = "ok";
    try {
      EXPECT_TRUE(servico.Executar());
    } catch (const EVektDFeExceptionTimeOut &e) {
      // The prefix records which exception type arrived, which the message alone would not tell.
      outcome = "timeout: " + std::string(e.what());
    } catch (const EVektDFeException &e) {
      outcome = e.what();
    }
    EXPECT_EQ(outcome, c.expected);
    ASSERT_EQ(static_cast<int>(enviados.size()), c.envios);
    for (const std::string &envio : enviados) // the same envelope every time
      EXPECT_EQ(envio, enviados.front());
    // The event belongs to calls that succeed: the reply without a result came with status 200 and
    // still must not be announced, since handling it raised an error.
    EXPECT_EQ(transmitido.size(), outcome == "ok" ? 1u : 0u);
    if (outcome != "ok") {
      // Takes off the 9 characters of the prefix added above, because the log holds the bare
      // message whatever the exception's type.
      const size_t prefixo = c.expected.rfind("timeout: ", 0) == 0 ? 9 : 0;
      EXPECT_EQ(componente.log.back(), "ERRO: " + c.expected.substr(prefixo));
    }
  }
}

// Each case is sent twice, the first attempt failing, to show that the retry does not convert
// again: ç becomes C3 A7 once, and a second pass over those bytes would make it C3 83 C2 A7.
TEST(TDFeWebService, TheEnvelopeGoesAsUtf8Once) {
  struct Case {
    const char *name;
    std::string dados, mimeType, enviado;
  };
  // Already in UTF-8 and carrying a Signature element, it must go out byte for byte, without even
  // a declaration: a signature does not survive a change in the signed text.
  const std::string assinado = "<a>S\xC3\xA3o</a><Signature>x</Signature>";
  const Case cases[] = {
      {"Windows-1252 text", "<a>ação</a>", "",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + Envelope("", "<a>a\xC3\xA7\xC3\xA3o</a>")},
      {"xml type", "<a>ç</a>", "application/soap+xml",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + Envelope("", "<a>\xC3\xA7</a>")},
      {"a signed one as it is", assinado, "", Envelope("", assinado)},
      {"another type as it is", "<a>ç</a>", "text/plain", Envelope("", "<a>ç</a>")},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Componente componente;
    std::vector<std::string> enviados;
    componente.dfe.OnTransmit = [&](const std::string &dados, const std::string &,
                                    const std::string &, const std::string &, std::string &retorno,
                                    int &, int &interno) {
      enviados.push_back(dados);
      // Only the first send reports a failure. The second reports 0, which ends the loop although
      // the error handler asks for a retry every time.
      interno = enviados.size() == 1 ? 12029 : 0; // the retry sends it again
      retorno = "<retConsStatServ><cStat>107</cStat></retConsStatServ>";
    };
    componente.dfe.OnTransmitError = [](int, int, const std::string &, const std::string &,
                                        const std::string &, bool &retentar,
                                        bool &) { retentar = true; };
    TServicoStatus servico(componente.dfe);
    servico.ElementoCabecalho.clear();
    servico.Dados = c.dados;
    // An empty type counts as an XML one: its case is converted just as application/soap+xml is,
    // while text/plain passes unchanged.
    servico.MimeType = c.mimeType;
    EXPECT_TRUE(servico.Executar());
    // Stops the test here on a wrong count, as the next lines index both sends.
    ASSERT_EQ(enviados.size(), 2u);
    EXPECT_EQ(enviados[0], c.enviado);
    EXPECT_EQ(enviados[1], c.enviado);
  }
}

// Each error case empties one setting and keeps the others valid, so the message can come from
// that setting alone.
TEST(TDFeWebService, ServiceSettingsAreChecked) {
  struct Case {
    const char *name;
    std::string endereco, servico, acao;
    std::string expected; // error, or the action sent
  };
  const Case cases[] = {
      {"no address", "", kStatusNs, kAction, "URL não definida para: TServicoStatus"},
      {"no service", "https://x/ws", "", kAction, "Servico não definido para: TServicoStatus"},
      {"no action", "https://x/ws", kStatusNs, "", "SoapAction não definido para: TServicoStatus"},
      {"\"*\": no action", "https://x/ws", kStatusNs, "*", "sent action: "},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Componente componente;
    // Would appear in the comparison if Executar returned without an error and without
    // transmitting, which an empty initial value would hide in the case that expects an empty
    // action.
    std::string acao = "(not sent)";
    componente.dfe.OnTransmit = [&](const std::string &, const std::string &,
                                    const std::string &soapAction, const std::string &,
                                    std::string &retorno, int &, int &) {
      acao = soapAction;
      retorno = "<retConsStatServ><cStat>107</cStat></retConsStatServ>";
    };
    TServicoStatus servico(componente.dfe);
    servico.Endereco = c.endereco;
    servico.NameSpace = c.servico;
    servico.Acao = c.acao;
    const std::string error = MessageOf<EVektDFeException>([&] { servico.Executar(); });
    // Folds both outcomes into one text: the error if there was one, else the action sent. An
    // asterisk passes the check that refuses an empty action, yet goes out as an empty one.
    EXPECT_EQ(error == "(no exception)" ? "sent action: " + acao : error, c.expected);
  }
}

// With every error handled, the base shows the order of the steps and each
// step it leaves to a subclass.
TEST(TDFeWebService, TheBaseNamesWhatASubclassMustGive) {
  Componente c;
  // Without this the first missing step would raise and end the call, and the later ones would not
  // be seen.
  c.tratar = true;
  TDFeWebService base(c.dfe);
  EXPECT_FALSE(base.Executar());
  // The order is part of the test: address, service and action, data, header version, and last the
  // certificate, where the call ends with a false result.
  const std::vector<std::string> expected = {
      "Inicio TDFeWebService",
      "ERRO: DefinirURL não implementado para: TDFeWebService",
      "ERRO: URL não definida para: TDFeWebService",
      "ERRO: DefinirServicoEAction não implementado para: TDFeWebService",
      "ERRO: Servico não definido para: TDFeWebService",
      "ERRO: SoapAction não definido para: TDFeWebService",
      "ERRO: DefinirDadosMsg não implementado para: TDFeWebService",
      "ERRO: GerarVersaoDadosSoap não implementado para: TDFeWebService",
      // the facade has no certificate to present
      "ERRO: DadosPFX, ArquivoPFX, URLPFX ou NumeroSerie não especificados !",
  };
  EXPECT_EQ(c.log, expected);
  EXPECT_EQ(base.GetUrlWsd(), "/wsdl/");
  EXPECT_EQ(base.GerarUFSoap(), "<cUF>35</cUF>");
  EXPECT_FALSE(base.TratarResposta());
}

// The same certificate is tried after its end, with the error raised and then handled, and before
// its end, so that the date is the one thing that can explain the refusal.
TEST(TDFeWebService, AnExpiredCertificateStopsTheCall) {
  Componente c;
  TConfiguracoes &conf = c.dfe.Configuracoes();
  conf.Geral().SetSSLCryptLib(cryWinCrypt);
  conf.Certificados().SetDadosPFX(Fixture("ecnpj.pfx")); // valid until the start of 2035
  conf.Certificados().SetSenha("1234");
  conf.Certificados().SetVerificarValidade(true);
  bool transmitiu = false;
  c.dfe.OnTransmit = [&](const std::string &, const std::string &, const std::string &,
                         const std::string &, std::string &retorno, int &, int &) {
    transmitiu = true;
    retorno = "<retConsStatServ><cStat>107</cStat></retConsStatServ>";
  };
  const std::string expired = "Data de Validade do Certificado já expirou: 31/12/2034";
  for (bool tratar : {false, true}) {
    SCOPED_TRACE(tratar);
    c.tratar = tratar;
    // Clock and scope live inside the loop, so each round ends with the replacement clock removed
    // and the last part can install its own.
    FakeClock clock(runtime::EncodeDateTime(2035, 1, 2, 12, 0, 0, 0));
    ScopedClock scoped(clock);
    TServicoStatus servico(c.dfe);
    if (tratar)
      EXPECT_FALSE(servico.Executar());
    else
      EXPECT_EQ(MessageOf<EVektDFeException>([&] { servico.Executar(); }), expired);
    EXPECT_EQ(c.log.back(), "ERRO: " + expired);
    // Also holds in the handled round: marking the error as handled silences the exception but
    // does not let the request go out.
    EXPECT_FALSE(transmitiu);
  }
  FakeClock clock(runtime::EncodeDateTime(2034, 12, 1, 12, 0, 0, 0));
  ScopedClock scoped(clock);
  TServicoStatus servico(c.dfe);
  // The component still marks its errors as handled from the last round, so a failure here would
  // show as a false result, not as an exception.
  EXPECT_TRUE(servico.Executar());
  EXPECT_TRUE(transmitiu);
}

TEST(TDFeWebService, TheCallsLogIsShownWhenAskedAndNotHandled) {
  struct Case {
    bool visualizar, tratar, shown;
  };
  const Case cases[] = {{true, false, true}, {true, true, false}, {false, false, false}};
  std::vector<std::string> shown;
  // The handler belongs to the whole process and captures a local variable by reference, so it has
  // to be taken out again before the test returns.
  ExibirMensagemWebService() = [&](const std::string &mensagem) { shown.push_back(mensagem); };
  for (const Case &c : cases) {
    // Gives each case its own number in a failure: 10 for asked only, 11 for asked and handled, 0
    // for neither.
    SCOPED_TRACE(c.visualizar * 10 + c.tratar);
    shown.clear();
    Componente componente;
    componente.tratar = c.tratar;
    componente.dfe.Configuracoes().WebServices().SetVisualizar(c.visualizar);
    componente.dfe.OnTransmit = [](const std::string &, const std::string &, const std::string &,
                                   const std::string &, std::string &retorno, int &, int &) {
      retorno = "<retConsStatServ><cStat>107</cStat></retConsStatServ>";
    };
    TServicoStatus servico(componente.dfe);
    servico.Executar();
    // Only the call's own message, never the "Inicio" line.
    EXPECT_EQ(shown,
              c.shown ? std::vector<std::string>{servico.MsgLog} : std::vector<std::string>{});
    // The message reaches the log in all three cases; the settings decide only whether it is shown
    // as well.
    EXPECT_EQ(componente.log.back(), servico.MsgLog);
  }
  ExibirMensagemWebService() = nullptr;
}

// The options are set on the owner alone, and both kinds of writer options must then take them
// over.
TEST(TDFeWebService, WritersTakeTheOwnersSettingsAndSigningFailuresTheirPrefix) {
  Componente c;
  TConfiguracoes &conf = c.dfe.Configuracoes();
  conf.Geral().SetFormatoAlerta("%TAG%: %MSG%");
  conf.Geral().SetRetirarAcentos(false);
  conf.Geral().SetRetirarEspacos(false);
  conf.Geral().SetIdentarXML(true);
  conf.WebServices().SetQuebradeLinha("|");
  conf.WebServices().TimeZoneConf().SetModoDeteccao(base::tzManual);
  conf.WebServices().TimeZoneConf().SetTimeZoneStr("-04:00");
  TServicoStatus servico(c.dfe);
  base::TGeradorOpcoes gerador;
  model::TVektXmlWriterOptions writer;
  servico.AjustarOpcoes(gerador);
  servico.AjustarOpcoesWriter(writer);
  // Joining the two texts checks both in one comparison: the format has to appear twice in a row,
  // once from each object.
  EXPECT_EQ(gerador.FormatoAlerta + writer.FormatoAlerta, "%TAG%: %MSG%%TAG%: %MSG%");
  EXPECT_FALSE(gerador.RetirarAcentos || gerador.RetirarEspacos || writer.RetirarAcentos ||
               writer.RetirarEspacos);
  EXPECT_TRUE(gerador.IdentarXML && writer.IdentarXML);
  EXPECT_EQ(gerador.QuebraLinha + writer.QuebraLinha, "||");
  // Adjusting the options also carries the owner's time zone into the configuration shared by the
  // process.
  EXPECT_EQ(base::ConfiguracaoFusoHorario().TimeZoneStr(), "-04:00");
  // Puts the system's zone back, since a later test in this process would otherwise stamp its
  // files four hours behind UTC.
  base::ConfiguracaoFusoHorario().SetModoDeteccao(base::tzSistema);

  // No signing library is set for this component, so signing ends in the base class's error. The
  // given text goes in front on a line of its own; with an empty one, as in the next check, no
  // line break is added either.
  EXPECT_EQ(MessageOf<EVektDFeException>([&] {
              servico.AssinarXML(kConsulta, "consStatServ", "", "", "", "Falha ao assinar", "");
            }),
            "Falha ao assinar\r\nTDFeSSLXmlSignClass.Assinar, não implementado");
  EXPECT_EQ(MessageOf<EVektDFeException>(
                [&] { servico.AssinarXML(kConsulta, "consStatServ", "", "", "", "", ""); }),
            "TDFeSSLXmlSignClass.Assinar, não implementado");
}

// The Integrador takes the envelope in Base64 and answers in its seventh field.
class ThroughTheIntegrador : public ::testing::Test {
protected:
  // Sets up the exchange by folders and links the Integrador to the component, after which the
  // tests call Executar as usual and no OnTransmit is needed.
  ThroughTheIntegrador() : clock_(kInstante), scoped_(clock_) {
    fs::create_directories(folder_.File("in"));
    fs::create_directories(folder_.File("out"));
    integrador_.SetPastaInput(folder_.File("in"));
    integrador_.SetPastaOutput(folder_.File("out"));
    integrador_.SetPastaBackup(folder_.File("copias"));
    integrador_.SetNomeMetodo("NfeStatusServico4", true);
    integrador_.SetNomeComponente("NFE");
    // The reply is written when the session number is asked for, so it is already in the output
    // folder when the Integrador looks for it. Its Valor has to repeat the 777 handed out, and
    // retorno_ is read at that moment, so each case sets it before calling.
    integrador_.OnGetNumeroSessao = [this](int &numero) {
      numero = 777;
      WriteBytes(folder_.File("out/r.xml"),
                 "<Integrador><Identificador><Valor>777</Valor></Identificador><Resposta>"
                 "<retorno>" +
                     retorno_ + "</retorno></Resposta></Integrador>");
    };
    c_.dfe.SetIntegrador(&integrador_);
  }
  /// The request the Integrador got, as it was published.
  std::string Pedido() {
    // The folder is named after the day of the fake clock, so it follows kInstante.
    const std::string pasta = folder_.File("copias/20260302");
    // Files come in no fixed order, and any that is not a reply will do: the cases differ in what
    // is answered, not in what is asked.
    for (const auto &entry : fs::directory_iterator(pasta))
      if (entry.path().filename().string().find("resposta") == std::string::npos)
        return ReadBytes(entry.path().string());
    // Reached when the folder holds nothing but replies; a folder that does not exist raises an
    // error earlier, in the iterator.
    return "";
  }

  // The order of these members matters: they are destroyed from the last to the first, so the
  // component goes before the Integrador it points to, and the clock's scope before the clock.
  FakeClock clock_;
  ScopedClock scoped_;
  TempFolder folder_;
  TVektIntegrador integrador_;
  Componente c_;
  std::string retorno_;
};

// Fields are parted by bars: in a|b|c|d|e|f|X the seventh is X, taken as Base64 or as plain text,
// and a field after it is ignored. With three fields the third is raised as the error.
TEST_F(ThroughTheIntegrador, TheReplyIsTheSeventhField) {
  const std::string resposta = "<retConsStatServ><cStat>107</cStat></retConsStatServ>";
  struct Case {
    const char *name;
    std::string retorno, expected;
  };
  const Case cases[] = {
      {"Base64 reply", "a|b|c|d|e|f|" + net::Base64Encode(resposta), "ok"},
      {"plain reply", "a|b|c|d|e|f|" + resposta + "|g", "ok"},
      {"three fields: the third is the message", "a|b|recusado", "recusado"},
      {"two fields", "a|b", "Resposta do Integrador inválida"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    retorno_ = c.retorno;
    TServicoStatus servico(c_.dfe);
    const std::string error =
        MessageOf<EVektDFeException>([&] { EXPECT_TRUE(servico.Executar()); });
    EXPECT_EQ(error == "(no exception)" ? "ok" : error, c.expected);
    if (c.expected == "ok") {
      // The same result is expected from the Base64 and the plain case, so the decoding must leave
      // no trace.
      EXPECT_EQ(servico.RetWS, resposta);
    }
  }
  // The request: the session first, the header values, and the envelope.
  const std::string pedido = Pedido();
  int status = -1;
  const std::string arquivo = folder_.File("pedido.xml");
  WriteBytes(arquivo, pedido);
  CommandOutput("xmllint --noout " + ShellQuote(arquivo) + " 2>&1", &status);
  EXPECT_EQ(status, 0);
  EXPECT_NE(pedido.find("<Metodo Nome=\"HNfeStatusServico4\"><Parametros><Parametro><Nome>"
                        "numeroSessao</Nome><Valor>777</Valor></Parametro><Parametro><Nome>"
                        "versaoDados</Nome><Valor>4.00</Valor></Parametro><Parametro><Nome>cUF"
                        "</Nome><Valor>35</Valor></Parametro><Parametro><Nome>dados</Nome><Valor>"),
            std::string::npos)
      << pedido;
  // Reading up to the next opening bracket yields the whole value, because the Base64 alphabet has
  // no such character.
  const std::string dados =
      base::ExtrairTextoEntre(pedido, "<Nome>dados</Nome><Valor>", "<", false);
  // The decoded text equals the body sent over HTTPS, declaration and header included: the path
  // changes the packing and not the envelope.
  EXPECT_EQ(net::Base64Decode(dados),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + Envelope(kCabecalho, kConsulta));
}

// The component holds a plain pointer, so destroying the Integrador must clear it; otherwise the
// next call would use freed memory.
TEST_F(ThroughTheIntegrador, AnIntegradorThatGoesIsUnlinked) {
  auto outro = std::make_unique<TVektIntegrador>();
  // Replaces the fixture's own Integrador, which is not linked again afterwards: the component
  // ends with none.
  c_.dfe.SetIntegrador(outro.get());
  EXPECT_EQ(c_.dfe.Integrador(), outro.get());
  outro.reset();
  EXPECT_EQ(c_.dfe.Integrador(), nullptr);
}
} // namespace VEKT_UNITY_ID
} // namespace
} // namespace vekt::fiscal::services
