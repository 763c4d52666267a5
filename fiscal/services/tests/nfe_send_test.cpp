// The send of invoices end to end: signed, validated and sent over TLS to the
// tax-authority simulator, their protocols attached and the nfeProc
// documents checked by xmllint and xmlsec1; receipts polled on a fake clock.
// The status service and the envelope forms answer through OnTransmit.

#include <gtest/gtest.h>

#include "fiscal/services/web_services.h"

#include "base/strings.h"
#include "fiscal/model/tests/nfe_fixtures.h"
#include "fiscal/services/tests/nfe_component_fixture.h"
#include "platform/runtime/clock.h"
#include "platform/runtime/text.h"
#include "platform/testing/test_support.h"
#include "tools/sefaz-simulator/testing/simulator_process.h"

#include <filesystem>
#include <regex>
#include <vector>

namespace vekt::fiscal::services {
namespace {
using sefazsim::testing::SimulatorProcess;
using sefazsim::testing::SimulatorSettings;
using testing::MessageOf;
using testing::NFeMessageOf;
using testing::ReadBytes;
using testing::CommandOutput;
using testing::WriteBytes;
namespace fs = std::filesystem;

const std::string kCrLf = "\r\n";

/// The text of the \p skip-th element \p name of \p xml; empty when absent.
std::string Campo(const std::string &xml, const std::string &name, int skip = 0) {
  // The pattern takes an opening tag without attributes and text without child elements, so a tag
  // such as nfeProc with its versao attribute is passed over.
  const std::regex element("<" + name + ">([^<]*)</" + name + ">");
  // Matches are counted down in skip: 0 gives the first occurrence and 1 the second. When skip
  // reaches or passes the number of matches, the loop ends and the empty string is returned.
  for (std::sregex_iterator at(xml.begin(), xml.end(), element), end; at != end; ++at)
    if (skip-- == 0)
      return (*at)[1];
  return {};
}

/// An NF-e component that talks to a simulator of its own over TLS, with
/// the simulator's client certificate, and polls on a fake clock.
class NFeSendTest : public testing::NFeComponentFixture {
protected:
  // The default argument lets the test framework build the fixture without arguments, while a
  // derived fixture can still pass its own simulator settings.
  explicit NFeSendTest(SimulatorSettings settings = {}) : sim_(settings) {}

  // The base fixture goes first. What follows only changes the configuration of nfe_, pointing it
  // at the simulator's services, client certificate and certificate authority.
  void SetUp() override {
    NFeComponentFixture::SetUp();
    TConfiguracoesNFe &c = nfe_.Configuracoes();
    // The directory has to exist before the copy, because copy_file does not create the parent
    // directories of its target.
    fs::create_directories(Path("confiaveis"));
    fs::copy_file(sim_.PkiFile("ca.pem"), Path("confiaveis/ca.pem"));
    // The name "p" written into the service addresses is the one Log and Control are called with
    // later, which ties this component's traffic to the log the tests read.
    sim_.WriteIni(Path("servicos.ini"), "SP", "p");
    c.Arquivos().SetIniServicos(Path("servicos.ini"));
    c.Certificados().SetDadosPFX("");
    // This certificate also signs the invoices, and EsperarNfeProc trusts only ca.pem, so it must
    // chain to that authority for xmlsec1 to accept the signature.
    c.Certificados().SetArquivoPFX(sim_.PkiFile("cliente.pfx"));
    c.Certificados().SetSenha("1234");
    c.Geral().SetSSLHttpLib(httpWinHttp);
    c.WebServices().SetPathCertificadosConfiaveis(Path("confiaveis"));
    c.WebServices().SetTimeOut(20000);
    // The handler reads tratar_ at each call, so a test can switch it after SetUp. While it is
    // false an error reaches the caller as an exception; when it is true the error is only logged
    // and the send goes on to return.
    nfe_.OnGerarLog = [this](const std::string &line, bool &tratado) {
      log_.push_back(line);
      tratado = tratar_;
    };
  }

  // The number is set after the filler runs, so it wins over any number the filler chose. The note
  // belongs to the component's list: the reference ends with NotasFiscais().Clear(), and tests
  // that add a second note keep using the first reference.
  NotaFiscal &NovaNota(int nNF, void (*preencher)(model::TNFe &) = model::testing::NFeRegimeNormal) {
    NotaFiscal &nota = nfe_.NotasFiscais().Add();
    preencher(nota.NFe);
    nota.NFe.ide.nNF = nNF;
    return nota;
  }

  /// The exchanges of the simulator whose details hold \p marca.
  std::vector<sefazsim::testing::LoggedExchange> Trocas(const std::string &marca) {
    // The match is a plain substring search, so "lote=8" would also find a batch 80. Batch numbers
    // within one test must not be prefixes of each other. The log is read again at each call, so a
    // count covers what was exchanged up to that moment.
    std::vector<sefazsim::testing::LoggedExchange> found;
    for (auto &exchange : sim_.Log("p"))
      if (exchange.details.find(marca) != std::string::npos)
        found.push_back(exchange);
    return found;
  }

  /// Checks that \p nota holds a sound nfeProc of its signed invoice.
  void EsperarNfeProc(NotaFiscal &nota) {
    // The checks go from shape to schema to signature, and finally compare the protocol in the XML
    // with the values held in memory. The ASSERT leaves only this helper when it fails; the
    // calling test carries on.
    const std::string xml = nota.XMLOriginal();
    ASSERT_NE(xml.find("<nfeProc versao=\"4.00\""), std::string::npos) << xml;
    std::string saida;
    EXPECT_TRUE(XmllintValidates(xml, "procNFe_v4.00.xsd", &saida)) << saida;
    WriteBytes(Path("proc.xml"), xml);
    // Starting at -1 keeps a command that never reported a status from looking like success.
    int status = -1;
    // The signature refers to infNFe by its Id, and without a DTD the tool does not know that this
    // attribute is an identifier. Naming it with --id-attr lets the reference be resolved; without
    // it the verification fails even for a good signature.
    CommandOutput("xmlsec1 --verify --trusted-pem " + sim_.PkiFile("ca.pem") + " --id-attr:Id " +
                   model::NFeNamespace + ":infNFe " + Path("proc.xml") + " >/dev/null 2>&1",
               &status);
    EXPECT_EQ(status, 0) << "xmlsec1 --verify";
    // digVal is the digest the authority returns in the protocol, and DigestValue the one computed
    // when signing. Equality shows that the protocol belongs to exactly this signed content.
    EXPECT_EQ(Campo(xml, "digVal"), nota.NFe.Signature.DigestValue);
    EXPECT_EQ(Campo(xml, "nProt"), nota.NFe.procNFe.nProt);
  }

  SimulatorProcess sim_;
  // The order of declaration matters: scopedClock_ refers to clock_, so it is built after it and
  // destroyed before it. With the fake clock in place the pauses between queries are added up in
  // Slept() instead of being waited for.
  runtime::FakeClock clock_{runtime::NowUtc()};
  runtime::ScopedClock scopedClock_{clock_};
  bool tratar_ = false;
};

TEST_F(NFeSendTest, ASynchronousSendLeavesTheAuthorisedInvoiceAndItsFiles) {
  // With accent removal on, the search for the accented product name further down would find
  // nothing.
  nfe_.Configuracoes().Geral().SetRetirarAcentos(false);
  NotaFiscal &nota = NovaNota(1001, model::testing::NFeComAcentos);
  std::vector<TStatusNFe> estados;
  nfe_.OnStatusChange = [&](runtime::TComponent &) { estados.push_back(nfe_.Status()); };

  // The first argument is the batch number that names the files, the third asks for a synchronous
  // send and the fourth for a compressed one.
  EXPECT_TRUE(nfe_.Enviar(77, true, true, false));

  TNFeRecepcao &recepcao = nfe_.WebServices().Recepcao();
  EXPECT_EQ(nota.cStat(), 100);
  // The reply itself carries 104 for the processed batch, as the saved file shows below. After a
  // synchronous send the service exposes the code of the invoice's protocol instead, here 100.
  EXPECT_EQ(recepcao.cStat, 100);
  EXPECT_EQ(recepcao.Msg, "Autorizado o uso da NF-e");
  EXPECT_EQ(recepcao.Protocolo, nota.NFe.procNFe.nProt);
  EXPECT_EQ(nota.NFe.procNFe.chNFe, nota.NumID());
  EsperarNfeProc(nota);
  // Accents travel as UTF-8 and come back so.
  EXPECT_NE(nota.XMLOriginal().find("P\xC3\x83O DE QUEIJO"), std::string::npos);
  // The callback records the status at each change, so the comparison fixes both the order and the
  // absence of further changes.
  EXPECT_EQ(estados, (std::vector<TStatusNFe>{TStatusNFe::stRecepcao, TStatusNFe::stIdle}));

  // Request and reply in Docs, named after the batch; the invoice saved as its nfeProc.
  const std::string docs = Path("docs") + "/";
  EXPECT_NE(ReadBytes(docs + "77-env-lot.xml").find("<indSinc>1</indSinc>"), std::string::npos);
  EXPECT_NE(ReadBytes(docs + "77-pro-lot.xml").find("<cStat>104</cStat>"), std::string::npos);
  EXPECT_EQ(ReadBytes(nota.CalcularNomeArquivoCompleto()), nota.XMLOriginal());
  int status = -1;
  // Converting from UTF-8 to UTF-8 changes nothing, but iconv exits with an error on an invalid
  // byte sequence, which makes it an encoding check of the saved file.
  CommandOutput("iconv -f UTF-8 -t UTF-8 " + nota.CalcularNomeArquivoCompleto() + " >/dev/null 2>&1",
             &status);
  EXPECT_EQ(status, 0);

  // NF-e 4.00 sends no SOAP header; the simulator checked schema and signature.
  const auto trocas = Trocas("lote=77");
  // An ASSERT is needed here, since the next lines index the first element.
  ASSERT_EQ(trocas.size(), 1u);
  EXPECT_EQ(trocas[0].request.find("Header"), std::string::npos);
  EXPECT_NE(trocas[0].details.find("verificado=schema,assinaturas"), std::string::npos);
  // A synchronous answer needs no polling, so not even the initial wait may be spent.
  EXPECT_EQ(clock_.Slept().count(), 0);
}

TEST_F(NFeSendTest, TheOpenSSLAndSoapPlugInsCarryAnInvoiceToItsAuthorisation) {
  struct Caso {
    TSSLHttpLib lib;
    int nNF;
  };
  // The invoice number doubles as the batch number, so each round finds its own exchange in the
  // log. The list is cleared first, so that each batch holds a single invoice.
  for (const Caso &caso : {Caso{httpOpenSSL, 3001}, Caso{httpIndy, 3002}}) {
    SCOPED_TRACE(caso.nNF);
    nfe_.NotasFiscais().Clear();
    nfe_.Configuracoes().Geral().SetSSLHttpLib(caso.lib);
    NotaFiscal &nota = NovaNota(caso.nNF);

    EXPECT_TRUE(nfe_.Enviar(caso.nNF, false, true));

    EXPECT_EQ(nota.cStat(), 100);
    EXPECT_EQ(nfe_.WebServices().Recepcao().Msg, "Autorizado o uso da NF-e");
    EsperarNfeProc(nota);
    const auto trocas = Trocas("lote=" + std::to_string(caso.nNF));
    ASSERT_EQ(trocas.size(), 1u);
    // The simulator logs the subject of the certificate it received, which proves that this
    // library presented the client certificate during the TLS handshake.
    EXPECT_NE(trocas[0].details.find("cliente=CN=EMPRESA TESTE LTDA:11222333000181"),
              std::string::npos)
        << trocas[0].details;
    EXPECT_NE(trocas[0].details.find("verificado=schema,assinaturas"), std::string::npos);
  }
}

TEST_F(NFeSendTest, AReceiptIsPolledAndEachProtocolGoesToItsInvoice) {
  // The first two queries are answered 105, still processing, and the third brings the result. The
  // protocol codes go to the invoices in batch order: 100 to 1001 and 302 to 1002.
  sim_.Control("p", "respostas105=2\nprotocolos=100,302\n");
  nfe_.Configuracoes().WebServices().SetAguardarConsultaRet(500);
  nfe_.Configuracoes().WebServices().SetIntervaloTentativas(1200);
  NotaFiscal &primeira = NovaNota(1001);
  NotaFiscal &segunda = NovaNota(1002);

  EXPECT_TRUE(nfe_.Enviar(8, false, false, true));

  // The initial wait, then a pause before each of the two repeated queries.
  EXPECT_EQ(clock_.Slept().count(), 500 + 2 * 1200);
  EXPECT_EQ(Trocas("resposta=105").size(), 2u);
  EXPECT_EQ(Trocas("resposta=104").size(), 1u);
  // The receipt's time, which the authority writes at the root of its reply.
  EXPECT_FALSE(nfe_.WebServices().Recepcao().dhRecbto.IsZero());
  const auto lote = Trocas("lote=8");
  ASSERT_EQ(lote.size(), 1u);
  EXPECT_NE(lote[0].details.find("descompactado=enviNFe"), std::string::npos);
  EXPECT_NE(lote[0].details.find("verificado=schema,assinaturas"), std::string::npos);
  // A compressed batch travels in a different element and names a different operation. The closing
  // quote in the next search makes sure that the operation name ends there.
  EXPECT_NE(lote[0].request.find("nfeDadosMsgZip"), std::string::npos);
  EXPECT_NE(lote[0].request.find("nfeAutorizacaoLoteZIP\""), std::string::npos);

  TNFeRetRecepcao &retorno = nfe_.WebServices().RetRecepcao();
  // The message lists only the invoices that were not authorised, each with its number, code and
  // reason. The send still returns true, and the service's code and key are those of the
  // authorised invoice.
  EXPECT_EQ(retorno.Msg, "Nota(s) não confirmadas:\r\n1002->302-Uso Denegado: Irregularidade "
                         "fiscal do destinatário\r\n");
  EXPECT_EQ(retorno.cStat, 100);
  EXPECT_EQ(retorno.ChaveNFe, primeira.NumID());
  EXPECT_EQ(primeira.cStat(), 100);
  EsperarNfeProc(primeira);
  EXPECT_EQ(segunda.cStat(), 302);
  // A denied invoice does receive a protocol number, which is kept in its record, but its XML is
  // not wrapped as an nfeProc.
  EXPECT_FALSE(segunda.NFe.procNFe.nProt.empty());
  EXPECT_EQ(segunda.XMLOriginal().find("nfeProc"), std::string::npos);
  const std::string docs = Path("docs") + "/";
  EXPECT_TRUE(fs::exists(docs + "8-env-lot.xml"));
  EXPECT_TRUE(fs::exists(docs + "8-rec.xml"));
  EXPECT_TRUE(fs::exists(docs + retorno.Recibo() + "-pro-rec.xml"));

  // One more query of the receipt reads the result and touches no invoice.
  TNFeRecibo &recibo = nfe_.WebServices().Recibo();
  recibo.SetRecibo(retorno.Recibo());
  EXPECT_TRUE(recibo.Executar());
  EXPECT_EQ(recibo.cStat, 104);
  EXPECT_EQ(recibo.Retorno().ProtDFe.Count(), 2);
  EXPECT_EQ(segunda.XMLOriginal().find("nfeProc"), std::string::npos);
  // A receipt the simulator does not know is answered 106, and Executar reports that as false
  // rather than throwing.
  recibo.SetRecibo("351260000099999");
  EXPECT_FALSE(recibo.Executar());
  EXPECT_EQ(recibo.cStat, 106);

  // The next send starts from empty protocol records.
  nfe_.WebServices().RetRecepcao().Clear();
  EXPECT_EQ(primeira.cStat(), 0);
  EXPECT_EQ(segunda.NFe.procNFe.nProt, "");
}

TEST_F(NFeSendTest, TheStatusServiceAsksTheAuthority) {
  TNFeStatusServico &status = nfe_.WebServices().StatusServico();
  EXPECT_TRUE(status.Executar());
  EXPECT_EQ(status.cStat, 107);
  EXPECT_EQ(status.cUF, 35);
  // Msg joins the reason and the observation with a line break. The break remains when the
  // observation is empty, as here, and is followed by text in the 108 reply below.
  EXPECT_EQ(status.Msg, "Serviço em Operação\r\n");
  sim_.Control("p", "cStat.NfeStatusServico=108\n");
  EXPECT_FALSE(status.Executar());
  EXPECT_EQ(status.Msg,
            "Serviço Paralisado Momentaneamente (curto prazo)\r\nSimulação de indisponibilidade");
  EXPECT_GT(status.dhRetorno, status.dhRecbto);
  EXPECT_EQ(Trocas("servico=NfeStatusServico").size(), 2u);
}

TEST_F(NFeSendTest, PollingStopsAfterTentativasPlusOneQueries) {
  // A hundred pending answers are far more than the query limit, so only the component's own limit
  // can end the loop.
  sim_.Control("p", "respostas105=100\n");
  nfe_.Configuracoes().WebServices().SetTentativas(5);
  nfe_.Configuracoes().WebServices().SetIntervaloTentativas(200); // raised to one second
  NovaNota(1001);
  EXPECT_EQ(MessageOf([&] { nfe_.Enviar(9, false); }), "Lote em processamento");
  // Five attempts mean the first query plus five repeats, so six in all. Pauses fall only between
  // queries, which gives five of them, each one second after the configured 200 was raised.
  EXPECT_EQ(Trocas("resposta=105").size(), 6u);
  EXPECT_EQ(clock_.Slept().count(), 5 * 1000);
  // The status must return to idle even though the send ended in an exception.
  EXPECT_EQ(nfe_.Status(), TStatusNFe::stIdle);
}

TEST_F(NFeSendTest, SynchronousOutcomes) {
  struct Case {
    std::string controle;
    bool enviado;
    int cStat;
    std::string msg;
    bool consultado;
  } cases[] = {
      {"protocolos=110\n", false, 110, "Uso Denegado", false},
      {"cStat.NfeAutorizacao=225\n", false, 225, "Rejeição: Falha no Schema XML do lote de NFe",
       false},
      // Answered with a receipt, the synchronous batch is polled.
      {"cStat.NfeAutorizacao=103\n", true, 100, "Autorizado o uso da NF-e", true},
  };
  int numero = 1000;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.controle);
    // The restart drops the settings of the previous case. Without it the denial of the first case
    // would still apply to the third, which expects an authorisation.
    sim_.Control("p", "reiniciar=1\n" + c.controle);
    nfe_.NotasFiscais().Clear();
    NotaFiscal &nota = NovaNota(++numero);
    // The log may already hold queries, so the count before the send is subtracted from the count
    // after it.
    const std::size_t consultas = Trocas("servico=NFeRetAutorizacao").size();
    const std::string erro = MessageOf([&] { nfe_.Enviar(numero, false, true); });
    // The text in parentheses is what MessageOf returns when nothing was thrown.
    EXPECT_EQ(erro, c.enviado ? "(no EVektDFeException)" : c.msg);
    // In the polled case the send service keeps the 103 of the receipt, and the final 100 is found
    // only on the note.
    EXPECT_EQ(nfe_.WebServices().Recepcao().cStat, c.consultado ? 103 : c.cStat);
    EXPECT_EQ(nota.XMLOriginal().find("nfeProc") != std::string::npos, c.enviado);
    EXPECT_EQ(Trocas("servico=NFeRetAutorizacao").size() - consultas, c.consultado ? 1u : 0u);
    if (c.consultado)
      EXPECT_EQ(nota.cStat(), c.cStat);
    else
      EXPECT_EQ(nfe_.WebServices().Recepcao().Msg, c.msg);
  }
  // Handled, a denial leaves the send true and the outcome in the codes.
  tratar_ = true;
  sim_.Control("p", "reiniciar=1\nprotocolos=110\n");
  nfe_.NotasFiscais().Clear();
  NovaNota(2001);
  EXPECT_TRUE(nfe_.Enviar(2001, false, true));
  EXPECT_EQ(log_.back(), "ERRO: Uso Denegado");
  EXPECT_EQ(nfe_.WebServices().Recepcao().cStat, 110);
}

TEST_F(NFeSendTest, ADifferingDigestIsRefusedUnlessTheCheckIsOff) {
  sim_.Control("p", "digVal.diferente=1\n");
  NotaFiscal &nota = NovaNota(1001);
  const std::string erro = NFeMessageOf([&] { nfe_.Enviar(1, false, true); });
  const std::string mensagem = "DigestValue do documento " + nota.NumID() + " não confere.";
  EXPECT_EQ(erro, mensagem);
  EXPECT_EQ(log_.back(), "ERRO: " + mensagem);
  // The refusal comes after the authority has answered, so the test also makes sure that the
  // mismatching protocol was not attached.
  EXPECT_EQ(nota.XMLOriginal().find("nfeProc"), std::string::npos);

  nfe_.Configuracoes().Geral().SetValidarDigest(false);
  nfe_.NotasFiscais().Clear();
  NotaFiscal &outra = NovaNota(1002);
  EXPECT_TRUE(nfe_.Enviar(2, false, true));
  EXPECT_EQ(outra.cStat(), 100);
  // With the check off the differing digest is stored and the nfeProc built all the same.
  // EsperarNfeProc cannot be used here, because it demands equal digests.
  EXPECT_NE(outra.NFe.procNFe.digVal, outra.NFe.Signature.DigestValue);
  EXPECT_NE(outra.XMLOriginal().find("<nfeProc"), std::string::npos);
}

// A protocol the reader could not read whole is never attached, whether it
// came with the synchronous reply or with the receipt's.
TEST_F(NFeSendTest, AProtocolReadInPartIsNotTaken) {
  const struct {
    const char *controle;
    std::string erro;
  } casos[] = {
      {"", "Resposta do webservice ileg\xEDvel.\r\n<retEnviNFe"},
      {"cStat.NfeAutorizacao=103\n", "Resposta do webservice ileg\xEDvel.\r\n<retConsReciNFe"},
  };
  int numero = 1000;
  for (const auto &caso : casos) {
    SCOPED_TRACE(caso.controle);
    // The explicit std::string is needed for the joining, since controle is a plain character
    // pointer and two of those cannot be added.
    sim_.Control("p", std::string("reiniciar=1\nprotocolo.ilegivel=1\n") + caso.controle);
    nfe_.NotasFiscais().Clear();
    NotaFiscal &nota = NovaNota(++numero);
    const std::string erro = MessageOf([&] { nfe_.Enviar(numero, false, true); });
    // Searching backwards from position 0 tests for a prefix. The rest of the message is the reply
    // itself, which varies and is shown only on failure.
    EXPECT_EQ(erro.rfind(caso.erro, 0), 0u) << erro;
    EXPECT_EQ(nota.cStat(), 0);
    EXPECT_EQ(nota.NFe.procNFe.nProt, "");
    EXPECT_EQ(nota.XMLOriginal().find("nfeProc"), std::string::npos);
  }
  EXPECT_EQ(nfe_.WebServices().Recepcao().Protocolo, "");
}

TEST_F(NFeSendTest, AnotherEnvironmentIsRefusedBeforeTheSend) {
  NotaFiscal &nota = NovaNota(1001);
  // The component is configured for the test environment, so marking the invoice as production
  // creates the conflict. The empty log below shows that the refusal happens before any batch
  // leaves.
  nota.NFe.ide.tpAmb = model::TVektTipoAmbiente::taProducao;
  EXPECT_EQ(NFeMessageOf([&] { nfe_.Enviar(1, false, true); }),
            "Ambiente do XML (tpAmb) é diferente do configurado no Componente "
            "(Configuracoes.WebServices.Ambiente)");
  EXPECT_TRUE(Trocas("lote=").empty());
  EXPECT_EQ(nfe_.Status(), TStatusNFe::stIdle);
}

TEST_F(NFeSendTest, AnNFCeIsSentAloneAndSynchronouslyWithItsQRCode) {
  TGeralConfNFe &geral = nfe_.Configuracoes().Geral();
  geral.SetModeloDF(model::TModeloDF::moNFCe);
  // The CSC and its identifier go into the hash of the NFC-e QR code, so they have to be set
  // before the send.
  geral.SetIdCSC("2");
  geral.SetCSC("CSC-SECRETO-123");
  NotaFiscal &nota = NovaNota(501, model::testing::NFCeSimplesNacional);
  EXPECT_TRUE(nfe_.Enviar(5, false, false)); // asked asynchronous, sent synchronous
  const auto lote = Trocas("lote=5");
  ASSERT_EQ(lote.size(), 1u);
  EXPECT_NE(lote[0].details.find("indSinc=1"), std::string::npos);
  EXPECT_TRUE(Trocas("resposta=105").empty());
  EXPECT_EQ(nota.cStat(), 100);
  EsperarNfeProc(nota);
  EXPECT_NE(nota.XMLOriginal().find("<qrCode>"), std::string::npos);

  tratar_ = true;
  // Invoice 501 is still in the list, so this one makes two and exceeds the limit of one NFC-e for
  // each send. With tratar_ set the error is logged instead of thrown, hence the search through
  // the log.
  NovaNota(502, model::testing::NFCeSimplesNacional);
  nfe_.Enviar(6, false, false);
  EXPECT_NE(std::find(log_.begin(), log_.end(),
                      "ERRO: ERRO: Conjunto de NFC-e transmitidas (máximo de 1 NFC-e) excedido. "
                      "Quantidade atual: 2"),
            log_.end());
}

/// The envelope, the size limit and the status service, answered through
/// OnTransmit: nothing leaves the process.
class NFeEnvelopeTest : public testing::NFeComponentFixture {
protected:
  void SetUp() override {
    NFeComponentFixture::SetUp();
    // The handler keeps each request and wraps whatever resposta_ holds at that moment, so a test
    // sets resposta_ before each call. Its envelope uses another prefix and namespace than the
    // request, so the reply can only be read by a reader that does not depend on those of the
    // request.
    nfe_.OnTransmit = [this](const std::string &dados, const std::string &url,
                             const std::string &action, const std::string &, std::string &resposta,
                             int &http, int &) {
      enviados_.push_back(dados);
      // Address and action are joined by a space, so that one comparison covers both.
      urls_.push_back(url + " " + action);
      resposta = "<soap:Envelope xmlns:soap=\"http://www.w3.org/2003/05/soap-envelope\">"
                 "<soap:Body><nfeResultMsg xmlns=\"x\">" +
                 resposta_ + "</nfeResultMsg></soap:Body></soap:Envelope>";
      http = 200;
    };
    nfe_.OnGerarLog = [this](const std::string &line, bool &tratado) {
      log_.push_back(line);
      // Each error counts as handled, so failures in these tests show up in log_ rather than as
      // exceptions.
      tratado = true;
    };
  }

  // Builds a reply with code 107 in which only the state and the time of receipt vary. The mean
  // time of 3 and the observation are fixed, and the first test below relies on both.
  static std::string Status(const std::string &cUF, const std::string &dhRecbto) {
    return "<retConsStatServ xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"4.00\">"
           "<tpAmb>2</tpAmb><verAplic>SVRS2026</verAplic><cStat>107</cStat>"
           "<xMotivo>Servi\xC3\xA7o em Opera\xC3\xA7\xC3\xA3o</xMotivo><cUF>" +
           cUF + "</cUF><dhRecbto>" + dhRecbto +
           "</dhRecbto><tMed>3</tMed><xObs>Tudo certo</xObs></retConsStatServ>";
  }

  std::string resposta_;
  std::vector<std::string> enviados_, urls_;
};

TEST_F(NFeEnvelopeTest, TheStatusServiceReadsTheReplyAndItsLog) {
  // In POSIX notation this is a zone named -03 that lies three hours behind UTC, so the clock's
  // 13:00 UTC is 10:00 local time whatever the machine's own zone.
  runtime::TimeZoneScope fuso("<-03>3");
  runtime::FakeClock clock(runtime::EncodeDateTime(2026, 7, 10, 13, 0, 0, 0));
  runtime::ScopedClock scoped(clock);
  nfe_.Configuracoes().WebServices().SetAjustaAguardaConsultaRet(true);
  resposta_ = Status("35", "2026-07-10T10:00:05-03:00");
  TNFeStatusServico &status = nfe_.WebServices().StatusServico();
  EXPECT_TRUE(status.Executar());
  EXPECT_EQ(status.Msg, "Serviço em Operação\r\nTudo certo");
  // The reply's mean time of 3 seconds becomes the initial wait in milliseconds, because the
  // automatic adjustment was switched on above.
  EXPECT_EQ(nfe_.Configuracoes().WebServices().AguardarConsultaRet(), 3000u);
  EXPECT_EQ(urls_.back(), "https://homologacao.nfe.fazenda.sp.gov.br/ws/nfestatusservico4.asmx "
                          "http://www.portalfiscal.inf.br/nfe/wsdl/NFeStatusServico4/"
                          "nfeStatusServicoNF");
  // The envelope is compared whole, so a change in the order of namespaces or in spacing fails
  // here as well.
  EXPECT_EQ(enviados_.back(),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?><soap12:Envelope "
            "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
            "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
            "xmlns:soap12=\"http://www.w3.org/2003/05/soap-envelope\"><soap12:Body><nfeDadosMsg "
            "xmlns=\"http://www.portalfiscal.inf.br/nfe/wsdl/NFeStatusServico4\"><consStatServ "
            "xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"4.00\"><tpAmb>2</tpAmb>"
            "<cUF>35</cUF><xServ>STATUS</xServ></consStatServ></nfeDadosMsg></soap12:Body>"
            "</soap12:Envelope>");
  EXPECT_NE(std::find(log_.begin(), log_.end(),
                      "Versão Layout: 4.00 \r\nAmbiente: 2\r\nVersão Aplicativo: SVRS2026 \r\n"
                      "Status Código: 107\r\nStatus Descrição: Serviço em Operação\r\nUF: SP\r\n"
                      "Recebimento: 10/07/2026 10:00:05\r\nTempo Médio: 3\r\nRetorno: \r\n"
                      "Observação: Tudo certo\r\n"),
            log_.end());
  EXPECT_EQ(nfe_.Status(), TStatusNFe::stIdle);

  // An SVRS server an hour ahead is corrected; 49 minutes, or summer time, are not.
  nfe_.Configuracoes().WebServices().SetUF("SC");
  struct Case {
    runtime::TDateTime agora;
    std::string resposta;
    runtime::TDateTime esperado;
  } cases[] = {
      {runtime::EncodeDateTime(2026, 7, 10, 13, 0, 0, 0), "2026-07-10T11:00:00-03:00",
       runtime::EncodeDateTime(2026, 7, 10, 10, 0, 0, 0)},
      {runtime::EncodeDateTime(2026, 7, 10, 13, 0, 0, 0), "2026-07-10T10:49:00-03:00",
       runtime::EncodeDateTime(2026, 7, 10, 10, 49, 0, 0)},
      {runtime::EncodeDateTime(2018, 1, 10, 13, 0, 0, 0), "2018-01-10T11:00:00-03:00",
       runtime::EncodeDateTime(2018, 1, 10, 11, 0, 0, 0)},
  };
  for (const auto &c : cases) {
    clock.SetUtc(c.agora);
    resposta_ = Status("42", c.resposta);
    status.Executar();
    EXPECT_NE(urls_.back().find(HostSVRS), std::string::npos);
    // The dates are compared as floating-point values, so a small tolerance takes the place of
    // exact equality.
    EXPECT_NEAR(status.dhRecbto.Value(), c.esperado.Value(), 1e-7) << c.resposta;
  }
  // The same hour through the state's own server stays.
  nfe_.Configuracoes().WebServices().SetUF("SP");
  clock.SetUtc(runtime::EncodeDateTime(2026, 7, 10, 13, 0, 0, 0));
  resposta_ = Status("35", "2026-07-10T11:00:00-03:00");
  status.Executar();
  EXPECT_NEAR(status.dhRecbto.Value(), runtime::EncodeDateTime(2026, 7, 10, 11, 0, 0, 0).Value(),
              1e-7);
}

TEST_F(NFeEnvelopeTest, Layout310SendsTheVersionHeader) {
  testing::WriteBytes(Path("servicos.ini"),
                          "[NFe_SP_H]\nNfeStatusServico_3.10=https://sp.example/status310\n");
  // The file is written before its path is set, so the service address is there whenever the
  // component reads it.
  nfe_.Configuracoes().Arquivos().SetIniServicos(Path("servicos.ini"));
  nfe_.Configuracoes().Geral().SetVersaoDF(model::TVersaoDF::ve310);
  resposta_ = Status("35", "2026-07-10T10:00:05-03:00");
  nfe_.WebServices().StatusServico().Executar();
  // Calling back() on an empty vector is undefined, so the test must stop here if nothing was
  // sent.
  ASSERT_FALSE(enviados_.empty());
  EXPECT_NE(enviados_.back().find(
                "<soap12:Header><nfeCabecMsg xmlns=\"http://www.portalfiscal.inf.br/nfe/wsdl/"
                "NfeStatusServico2\"><cUF>35</cUF><versaoDados>3.10</versaoDados></nfeCabecMsg>"
                "</soap12:Header>"),
            std::string::npos)
      << enviados_.back();
  // For layout 3.10 the action ends at the service's namespace, whereas the 4.00 action above also
  // carries the operation name.
  EXPECT_EQ(urls_.back(), "https://sp.example/status310 "
                          "http://www.portalfiscal.inf.br/nfe/wsdl/NfeStatusServico2");
}

TEST_F(NFeEnvelopeTest, TheBatchMayHoldUpTo512000Characters) {
  TNFeRecepcao &recepcao = nfe_.WebServices().Recepcao();
  // The message is built directly, without sending it. The service is therefore opened by hand
  // here and closed again by FinalizarServico at the end.
  recepcao.InicializarServico();
  recepcao.SetLote("");
  recepcao.DefinirDadosMsg();
  // The size with an empty batch is the length of the surrounding XML. Taking it off the target
  // leaves the number of filler digits that brings the message to exactly that size.
  const std::size_t vazio = recepcao.DadosMsg.size();
  for (std::size_t tamanho : {std::size_t(512000), std::size_t(512001)}) {
    log_.clear();
    recepcao.SetLote(std::string(tamanho - vazio, '7'));
    recepcao.DefinirDadosMsg();
    EXPECT_EQ(recepcao.DadosMsg.size(), tamanho);
    // The limit is inclusive: 512000 characters, which is 500 times 1024, pass without a word and
    // one more is reported. The message still says 500 because the division drops the fraction.
    if (tamanho == 512000)
      EXPECT_TRUE(log_.empty());
    else
      EXPECT_EQ(log_, std::vector<std::string>{"ERRO: Tamanho do XML de Dados superior a 500 "
                                               "Kbytes. Tamanho atual: 500 Kbytes"});
  }
  recepcao.FinalizarServico();
}

TEST_F(NFeEnvelopeTest, TheKeyGivesTheModel) {
  TNFeStatusServico &servico = nfe_.WebServices().StatusServico();
  // The model sits at digits 21 and 22 of the key, after the state (2), year and month (4) and
  // CNPJ (14): 65 is an NFC-e and 55 an NF-e. The blanks around this key must not shift the
  // position.
  EXPECT_EQ(servico.ExtrairModeloChaveAcesso(" 35260511222333000181650010000005011202605107 "),
            model::TModeloDF::moNFCe);
  EXPECT_EQ(servico.ExtrairModeloChaveAcesso("35260511222333000181550010000005011202605107"),
            model::TModeloDF::moNFe);
  // The configured model is what an unknown code such as 99, or an empty key, falls back to.
  // Setting it to NFC-e first tells this fallback apart from a fixed answer of NF-e.
  nfe_.Configuracoes().Geral().SetModeloDF(model::TModeloDF::moNFCe);
  EXPECT_EQ(servico.ExtrairModeloChaveAcesso("35260511222333000181990010000005011202605107"),
            model::TModeloDF::moNFCe);
  EXPECT_EQ(servico.ExtrairModeloChaveAcesso(""), model::TModeloDF::moNFCe);
}
} // namespace
} // namespace vekt::fiscal::services
