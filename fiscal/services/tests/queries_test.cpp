// The consultation, the voiding and the taxpayer register end to end, against
// the tax-authority simulator over TLS: requests checked against their
// schemas, signed ones verified by xmlsec1, the files saved checked with
// xmllint, xmlsec1 and iconv.

#include <gtest/gtest.h>

#include "fiscal/services/nfe_queries.h"
#include "fiscal/services/web_services.h"

#include "base/strings.h"
#include "base/xml_text.h"
#include "fiscal/services/tests/nfe_component_fixture.h"
#include "platform/testing/test_support.h"
#include "tools/sefaz-simulator/testing/simulator_process.h"

#include <algorithm>
#include <filesystem>
#include <regex>
#include <vector>

namespace vekt::fiscal::services {
namespace {
using messages::TInfEvento;
using model::TtpEvento;
using sefazsim::testing::LoggedExchange;
using sefazsim::testing::SimulatorProcess;
using testing::MessageOf;
using testing::NFeMessageOf;
using testing::ReadBytes;
using testing::CommandOutput;
using testing::WriteBytes;
namespace fs = std::filesystem;

const std::string kCNPJ = "11222333000181";

class QueriesTest : public testing::NFeComponentFixture {
protected:
  void SetUp() override {
    NFeComponentFixture::SetUp();
    testing::ConfigurarParaSimulador(nfe_, sim_, Path("simulador"));
    TArquivosConfNFe &arquivos = nfe_.Configuracoes().Arquivos();
    arquivos.SetPathEvento(Path("eventos"));
    arquivos.SetPathNFe(Path("notas"));
    arquivos.SetPathInu(Path("inutilizadas"));
  }

  /// An invoice numbered \p numero, sent to the simulator and authorised.
  NotaFiscal &NotaAutorizada(int numero = 501) {
    NotaFiscal &nota = nfe_.NotasFiscais().Add();
    model::testing::NFeRegimeNormal(nota.NFe);
    nota.NFe.ide.nNF = numero;
    EXPECT_TRUE(nfe_.Enviar(numero, false, true, false));
    EXPECT_EQ(nota.NFe.procNFe.cStat, 100);
    return nota;
  }

  /// Registers a correction letter and then the cancellation of the loaded invoice.
  /// \returns the cancellation's protocol.
  std::string CartaECancelamento() {
    messages::TEventoNFe &lote = nfe_.EventoNFe();
    lote.Evento.Clear();
    TInfEvento &carta = lote.Evento.New().InfEvento;
    carta.tpEvento = TtpEvento::CCe;
    carta.nSeqEvento = 1;
    carta.dhEvento = runtime::EncodeDateTime(2026, 1, 15, 10, 0, 0, 0);
    carta.detEvento.xCorrecao = "Transportadora: Irmãos & Cia, peso correto";
    carta.detEvento.SetxCondUso("");
    EXPECT_TRUE(nfe_.EnviarEvento(1));
    lote.Evento.Clear();
    TInfEvento &cancelamento = lote.Evento.New().InfEvento;
    cancelamento.tpEvento = TtpEvento::Cancelamento;
    cancelamento.dhEvento = runtime::EncodeDateTime(2026, 1, 15, 11, 0, 0, 0);
    cancelamento.detEvento.xJust = "Pedido cancelado pelo cliente";
    EXPECT_TRUE(nfe_.EnviarEvento(2));
    const messages::TRetInfEvento &registro = lote.Evento[0].RetInfEvento;
    EXPECT_EQ(registro.cStat, 135) << registro.xMotivo;
    return registro.nProt;
  }

  /// The simulator's exchanges whose details hold \p marca.
  std::vector<LoggedExchange> Trocas(const std::string &marca) {
    std::vector<LoggedExchange> found;
    for (auto &exchange : sim_.Log("p"))
      if (exchange.details.find(marca) != std::string::npos)
        found.push_back(exchange);
    return found;
  }

  /// The request document of \p troca: the element \p raiz with its
  /// namespace, out of the envelope.
  static std::string Pedido(const LoggedExchange &troca, const std::string &raiz) {
    return base::ConteudoDaTag(troca.request, raiz, true, false, false);
  }

  /// Checks a saved file with xmllint against \p schema and with iconv.
  void EsperarArquivo(const std::string &arquivo, const std::string &schema) {
    const std::string xml = ReadBytes(arquivo);
    ASSERT_FALSE(xml.empty()) << arquivo;
    std::string saida;
    EXPECT_TRUE(XmllintValidates(xml, schema, &saida)) << saida << xml;
    int status = -1;
    CommandOutput("iconv -f UTF-8 -t UTF-8 " + arquivo + " >/dev/null 2>&1", &status);
    EXPECT_EQ(status, 0) << arquivo;
  }

  /// xmlsec1's verdict on the signature over element \p elemento of \p arquivo.
  bool XmlsecVerifica(const std::string &arquivo, const std::string &elemento) {
    int status = -1;
    CommandOutput("xmlsec1 --verify --trusted-pem " + sim_.PkiFile("ca.pem") + " --id-attr:Id " +
                   model::NFeNamespace + ":" + elemento + " " + arquivo + " >/dev/null 2>&1",
               &status);
    return status == 0;
  }

  /// The files of \p pasta and below whose names end with \p fim.
  static std::vector<std::string> Arquivos(const std::string &pasta, const std::string &fim) {
    std::vector<std::string> achados;
    if (fs::exists(pasta))
      for (const auto &entrada : fs::recursive_directory_iterator(pasta))
        if (entrada.path().filename().string().ends_with(fim))
          achados.push_back(entrada.path().string());
    std::sort(achados.begin(), achados.end());
    return achados;
  }

  TNFeConsulta &Consulta() { return nfe_.WebServices().Consulta(); }

  SimulatorProcess sim_;
};

TEST_F(QueriesTest, AnAuthorisedInvoiceIsConsultedAndItsCancellationFoundWithTheEvents) {
  NotaFiscal &nota = NotaAutorizada();
  const std::string chave = nota.NumID();
  const std::string autorizacao = nota.NFe.procNFe.nProt;
  std::vector<TStatusNFe> estados;
  nfe_.OnStatusChange = [&](runtime::TComponent &) { estados.push_back(nfe_.Status()); };

  EXPECT_TRUE(nfe_.Consultar());
  EXPECT_EQ(Consulta().cStat, 100);
  EXPECT_EQ(Consulta().Protocolo, autorizacao);
  EXPECT_EQ(Consulta().Msg, "Autorizado o uso da NF-e");
  EXPECT_EQ(Consulta().procNFe().nProt, autorizacao);
  EXPECT_TRUE(Consulta().XMLDFe.empty());
  EXPECT_EQ(estados, (std::vector<TStatusNFe>{TStatusNFe::stConsulta, TStatusNFe::stIdle}));
  auto trocas = Trocas("servico=NfeConsultaProtocolo");
  ASSERT_EQ(trocas.size(), 1u);
  EXPECT_NE(trocas[0].details.find("verificado=schema"), std::string::npos) << trocas[0].details;
  std::string saida;
  EXPECT_TRUE(XmllintValidates(Pedido(trocas[0], "consSitNFe"), "consSitNFe_v4.00.xsd", &saida))
      << saida;
  EXPECT_NE(Consulta().GerarMsgLog().find("Chave Acesso: " + chave + " \r\n"), std::string::npos);

  // With a key the loaded invoices go; the events are saved as found.
  nfe_.Configuracoes().Geral().SetRetirarAcentos(false);
  const std::string cancelamento = CartaECancelamento();
  nfe_.Configuracoes().Arquivos().SetSalvarEvento(true);
  EXPECT_TRUE(nfe_.Consultar(chave, true));
  EXPECT_EQ(nfe_.NotasFiscais().Count(), 0);
  EXPECT_EQ(Consulta().cStat, 101);
  EXPECT_EQ(Consulta().Protocolo, cancelamento);
  EXPECT_EQ(Consulta().Msg, "Evento registrado e vinculado a NF-e");
  EXPECT_EQ(Consulta().procNFe().nProt, autorizacao); // the authorisation stays
  ASSERT_EQ(Consulta().procEventoNFe().Count(), 2);
  EXPECT_NE(Consulta().ResumoEventos.find("Quantidade total de eventos: 2\r\n\r\n"),
            std::string::npos);
  EXPECT_NE(Consulta().ResumoEventos.find("C\xF3"
                                          "digo do evento: 110111 \r\n"),
            std::string::npos)
      << Consulta().ResumoEventos;

  const auto eventos = Arquivos(Path("eventos"), "-procEventoNFe.xml");
  // Each event twice: saved when it was sent and when it was consulted,
  // under the same name (the digits of its Id).
  ASSERT_EQ(eventos.size(), 2u);
  EXPECT_EQ(fs::path(eventos[0]).filename().string(), "110110" + chave + "01-procEventoNFe.xml");
  EXPECT_EQ(fs::path(eventos[1]).filename().string(), "110111" + chave + "01-procEventoNFe.xml");
  for (const auto &arquivo : eventos) {
    EsperarArquivo(arquivo, "procEventoNFe_v1.00.xsd");
    EXPECT_TRUE(XmlsecVerifica(arquivo, "infEvento")) << ReadBytes(arquivo);
  }
  // The accent came back as UTF-8, once.
  EXPECT_NE(ReadBytes(eventos[0]).find("Irm\xC3\xA3os &amp; Cia"), std::string::npos);
}

TEST_F(QueriesTest, ACancelledInvoiceTakesTheAuthorisationOrTheCancellationAsConfigured) {
  NotaFiscal &nota = NotaAutorizada();
  const std::string chave = nota.NumID();
  const std::string autorizacao = nota.NFe.procNFe.nProt;
  const std::string cancelamento = CartaECancelamento();

  // Off: the authorisation's nfeProc, the status of the consultation.
  EXPECT_TRUE(nfe_.Consultar());
  EXPECT_EQ(nota.NFe.procNFe.cStat, 101);
  EXPECT_EQ(nota.NFe.procNFe.nProt, autorizacao);
  EXPECT_NE(nota.XMLOriginal().find("<nfeProc"), std::string::npos);
  EXPECT_NE(nota.XMLOriginal().find("<nProt>" + autorizacao + "</nProt>"), std::string::npos);
  std::string saida;
  EXPECT_TRUE(XmllintValidates(nota.XMLOriginal(), "procNFe_v4.00.xsd", &saida)) << saida;

  // The invoice with both events: one outer procEventoNFe holds the two,
  // as the reply gave them.
  const std::string &dfe = Consulta().XMLDFe;
  EXPECT_EQ(dfe.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?><NFeDFe><procNFe versao=\"4.00\">"
                      "<NFe xmlns",
                      0),
            0u)
      << dfe.substr(0, 200);
  const auto exterior = dfe.find("</procNFe><procEventoNFe versao=\"1.00\"><procEventoNFe ");
  ASSERT_NE(exterior, std::string::npos) << dfe;
  int eventos = 0;
  for (auto at = dfe.find("</procEventoNFe>"); at != std::string::npos;
       at = dfe.find("</procEventoNFe>", at + 1))
    ++eventos;
  EXPECT_EQ(eventos, 3);
  EXPECT_TRUE(dfe.ends_with("</procEventoNFe></procEventoNFe></NFeDFe>"));
  const auto salvos = Arquivos(Path("notas"), "-NFeDFe.xml");
  ASSERT_EQ(salvos.size(), 1u);
  EXPECT_EQ(fs::path(salvos[0]).filename().string(), chave + "-NFeDFe.xml");
  EXPECT_EQ(ReadBytes(salvos[0]), dfe);

  // On: the cancellation's values, and the invoice written again.
  nfe_.Configuracoes().Geral().SetAtualizarXMLCancelado(true);
  EXPECT_TRUE(nfe_.Consultar());
  EXPECT_EQ(nota.NFe.procNFe.cStat, 101);
  EXPECT_EQ(nota.NFe.procNFe.nProt, cancelamento);
  EXPECT_EQ(nota.NFe.procNFe.chNFe, chave);
  EXPECT_NE(nota.XMLOriginal().find("<nProt>" + cancelamento + "</nProt>"), std::string::npos)
      << nota.XMLOriginal();
  EXPECT_NE(ReadBytes(nota.NomeArq()).find(cancelamento), std::string::npos);

  // The older reply: the cancellation in retCancNFe.
  sim_.Control("p", "consulta.retCancNFe=1");
  EXPECT_TRUE(nfe_.Consultar());
  EXPECT_EQ(Consulta().retCancNFe().cStat, 101);
  EXPECT_EQ(Consulta().retCancNFe().nProt, cancelamento);
  EXPECT_EQ(Consulta().Protocolo, cancelamento);
  EXPECT_EQ(Consulta().Msg, "Cancelamento de NF-e homologado");
  EXPECT_EQ(Consulta().procEventoNFe().Count(), 0);
}

TEST_F(QueriesTest, OtherKeysInvalidKeysAndDigestsChangeNoInvoice) {
  const std::string chave = NotaAutorizada().NumID();
  const std::string autorizadaXml = nfe_.NotasFiscais().Items(0).XMLOriginal();
  nfe_.NotasFiscais().Clear();
  NotaFiscal &outra = nfe_.NotasFiscais().Add();
  model::testing::NFeRegimeNormal(outra.NFe);
  outra.NFe.ide.nNF = 502;
  outra.GerarXML();
  const std::string antes = outra.XMLOriginal();

  // A key not loaded: the status, no invoice touched.
  Consulta().SetNFeChave(chave);
  EXPECT_TRUE(Consulta().Executar());
  EXPECT_EQ(Consulta().cStat, 100);
  EXPECT_EQ(outra.NFe.procNFe.cStat, 0);
  EXPECT_EQ(outra.XMLOriginal(), antes);

  // A key the authority never saw.
  Consulta().SetNFeChave(outra.NumID());
  EXPECT_FALSE(Consulta().Executar());
  EXPECT_EQ(Consulta().cStat, 217);
  EXPECT_EQ(Consulta().Msg, "Rejei\xE7\xE3o: NF-e n\xE3o consta na base de dados da SEFAZ");
  EXPECT_EQ(outra.NFe.procNFe.cStat, 0);

  // An invalid key raises before anything is sent.
  const std::size_t enviados = sim_.Log("p").size();
  for (const std::string invalida : {"123", "35260111222333000181550010000001231123456785", "x"})
    EXPECT_EQ(NFeMessageOf([&] { nfe_.Consultar(invalida); }),
              "Chave \"" + invalida + "\" inv\xE1lida.");
  EXPECT_EQ(sim_.Log("p").size(), enviados);
  // A key with an alphanumeric CNPJ is valid, and kept with its letters.
  Consulta().SetNFeChave("NFe35260512abc34501de35550010000010011202605100");
  EXPECT_EQ(Consulta().NFeChave(), "35260512ABC34501DE35550010000010011202605100");
  nfe_.NotasFiscais().Clear();
  EXPECT_EQ(MessageOf([&] { nfe_.Consultar(); }),
            "ERRO: Nenhuma Nota Fiscal Eletr\xF4nica ou Chave Informada!");

  // The loaded invoice with another digest than its protocol's.
  NotaFiscal &recarregada = nfe_.NotasFiscais().Add();
  recarregada.LerXML(autorizadaXml);
  recarregada.NFe.Signature.DigestValue = "AAAAAAAAAAAAAAAAAAAAAAAAAAA=";
  nfe_.Configuracoes().Geral().SetValidarDigest(true);
  EXPECT_EQ(NFeMessageOf([&] { nfe_.Consultar(); }),
            "DigestValue do documento " + chave + " n\xE3o confere.");
}

// A reply the reader could not read whole, one about another invoice or
// another signed document, or an authorisation without its protocol, is
// never taken: the consultation fails saying why, its fields stay empty and
// the loaded invoice keeps what it had.
TEST_F(QueriesTest, AReplyReadInPartOrAboutAnotherKeyIsNotTaken) {
  nfe_.Configuracoes().Geral().SetValidarDigest(true);
  NotaFiscal &nota = NotaAutorizada();
  const std::string chave = nota.NumID();
  const std::string outra =
      chave.substr(0, 43) + static_cast<char>('0' + (chave[43] - '0' + 1) % 10);
  const std::string processada = nota.XMLOriginal();
  // A reply of 2 MB whose time is no time: the message quotes only its start.
  const std::string grande =
      "<soap12:Envelope xmlns:soap12=\"http://www.w3.org/2003/05/soap-envelope\"><soap12:Body>"
      "<nfeResultMsg><retConsSitNFe xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"4.00\">"
      "<tpAmb>2</tpAmb><verAplic>SP</verAplic><cStat>100</cStat><xMotivo>" +
      std::string(2 * 1024 * 1024, 'x') +
      "</xMotivo><cUF>35</cUF><dhRecbto>ontem</dhRecbto><chNFe>" + chave +
      "</chNFe></retConsSitNFe></nfeResultMsg></soap12:Body></soap12:Envelope>";
  const struct {
    const char *nome;
    std::string controle;
    std::string erro;
  } casos[] = {
      {"unreadable", "consulta.resposta=ilegivel",
       "Resposta do webservice ileg\xEDvel.\r\n<retConsSitNFe"},
      {"another key", "consulta.resposta=outra-chave",
       "Resposta da consulta sobre outra chave: " + outra},
      {"another digest", "consulta.resposta=outro-digest",
       "DigestValue do documento " + chave + " n\xE3o confere."},
      {"no protocol", "consulta.resposta=sem-protocolo",
       "Autoriza\xE7\xE3o sem o protocolo (protNFe)."},
      {"large and unreadable",
       "consulta.resposta=\nfalha=status\nstatus.codigo=200\nstatus.tipo=application/soap+xml\n"
       "status.corpo=" +
           grande + "\n",
       "Resposta do webservice ileg\xEDvel.\r\n<retConsSitNFe"},
  };
  for (const auto &caso : casos) {
    SCOPED_TRACE(caso.nome);
    sim_.Control("p", caso.controle);
    const std::string erro = MessageOf([&] { nfe_.Consultar(); });
    EXPECT_EQ(erro.rfind(caso.erro, 0), 0u) << erro.substr(0, 200);
    EXPECT_LT(erro.size(), kMaxRespostaEmMensagem + 200);
    EXPECT_EQ(Consulta().cStat, 0);
    EXPECT_EQ(Consulta().Protocolo, "");
    EXPECT_TRUE(nota.XMLOriginal() == processada);
    EXPECT_EQ(nota.NFe.procNFe.cStat, 100);
  }
}

// A status the authority writes is read whole wherever it decides a fate: a
// consultation's 100, a cancellation's 135, an authorisation's 100 in the
// synchronous reply or in the receipt's, a voiding's 102 written with a
// sign, brackets, a fraction or a blank is no status. The reply is refused
// naming it and nothing of it is taken; leading zeros are the same status.
TEST_F(QueriesTest, AStatusThatIsNoWholeNumberDecidesNothing) {
  NotaFiscal &nota = NotaAutorizada();
  const std::string processada = nota.XMLOriginal();
  const auto ilegivel = [](const std::string &texto, const std::string &raiz) {
    return "Resposta do webservice ileg\xEDvel: cStat \"" + texto +
           "\" n\xE3o \xE9 um n\xFAmero inteiro.\r\n<" + raiz;
  };
  const auto escrever = [&](const std::string &servico, const std::string &valor) {
    sim_.Control("p", "cStat.texto." + servico + "=" + valor);
  };

  for (const char *texto : {"+100", "-100", "(100)"}) {
    SCOPED_TRACE(texto);
    escrever("NfeConsultaProtocolo", std::string("100:") + texto);
    const std::string erro = MessageOf([&] { nfe_.Consultar(); });
    EXPECT_EQ(erro.rfind(ilegivel(texto, "retConsSitNFe"), 0), 0u) << erro;
    EXPECT_EQ(Consulta().cStat, 0);
    EXPECT_EQ(Consulta().Protocolo, "");
    EXPECT_TRUE(nota.XMLOriginal() == processada);
  }
  escrever("NfeConsultaProtocolo", "100:0100");
  EXPECT_TRUE(nfe_.Consultar());
  EXPECT_EQ(Consulta().cStat, 100);
  EXPECT_EQ(Consulta().Protocolo, nota.NFe.procNFe.nProt);
  escrever("NfeConsultaProtocolo", "");

  escrever("RecepcaoEvento", "135:-135");
  messages::TEventoNFe &lote = nfe_.EventoNFe();
  lote.Evento.Clear();
  TInfEvento &cancelamento = lote.Evento.New().InfEvento;
  cancelamento.tpEvento = TtpEvento::Cancelamento;
  cancelamento.dhEvento = runtime::EncodeDateTime(2026, 1, 15, 11, 0, 0, 0);
  cancelamento.detEvento.xJust = "Pedido cancelado pelo cliente";
  const std::string erro = MessageOf([&] { nfe_.EnviarEvento(1); });
  EXPECT_EQ(erro.rfind(ilegivel("-135", "retEnvEvento"), 0), 0u) << erro;
  EXPECT_EQ(lote.Evento[0].RetInfEvento.cStat, 0);
  EXPECT_EQ(lote.Evento[0].RetInfEvento.nProt, "");
  escrever("RecepcaoEvento", "");

  const struct {
    const char *servico, *texto;
    bool sincrono;
    const char *raiz;
  } envios[] = {
      {"NfeAutorizacao", "1.00", true, "retEnviNFe"},
      {"NfeAutorizacao", "10 0", true, "retEnviNFe"},
      {"NFeRetAutorizacao", "1,00", false, "retConsReciNFe"},
      {"NFeRetAutorizacao", "x100", false, "retConsReciNFe"},
      {"NFeRetAutorizacao", "100x", false, "retConsReciNFe"},
  };
  int numero = 600;
  for (const auto &envio : envios) {
    SCOPED_TRACE(std::string(envio.servico) + " " + envio.texto);
    escrever(envio.servico, std::string("100:") + envio.texto);
    nfe_.NotasFiscais().Clear();
    NotaFiscal &enviada = nfe_.NotasFiscais().Add();
    model::testing::NFeRegimeNormal(enviada.NFe);
    enviada.NFe.ide.nNF = ++numero;
    const std::string erro = MessageOf([&] { nfe_.Enviar(numero, false, envio.sincrono); });
    EXPECT_EQ(erro.rfind(ilegivel(envio.texto, envio.raiz), 0), 0u) << erro;
    EXPECT_EQ(enviada.cStat(), 0);
    EXPECT_EQ(enviada.NFe.procNFe.nProt, "");
    EXPECT_EQ(enviada.XMLOriginal().find("nfeProc"), std::string::npos);
    escrever(envio.servico, "");
  }

  escrever("NfeInutilizacao", "102:+102");
  TNFeInutilizacao &inutilizacao = nfe_.WebServices().Inutilizacao();
  EXPECT_EQ(MessageOf([&] {
              nfe_.WebServices().Inutiliza(kCNPJ, "Numeracao pulada por erro do sistema", 2026, 55,
                                           1, 700, 710);
            }).rfind(ilegivel("+102", "retInutNFe"), 0),
            0u);
  EXPECT_EQ(inutilizacao.cStat, 0);
  EXPECT_EQ(inutilizacao.Protocolo, "");
  EXPECT_EQ(Arquivos(Path("inutilizadas"), "-procInutNFe.xml").size(), 0u);
}

TEST_F(QueriesTest, AnEventIdNamesItsFileOnlyWhenItIsLettersAndDigits) {
  // A reply whose event Id would lead the file out of the events folder
  // gets the time as its name; the Id of an alphanumeric key names it.
  const std::string fuga = "/../../../fora/";
  const std::string alfanumerica = "35260512ABC34501DE35550010000010011202605100";
  struct Case {
    const char *nome;
    std::string chave, id, arquivo;
  };
  const Case cases[] = {
      {"escaping", "35260111222333000181550010000001231123456784",
       fuga + std::string(52 - fuga.size(), '1'), "[0-9]{14}-procEventoNFe\\.xml"},
      {"alphanumeric key", alfanumerica, "110111" + alfanumerica + "01",
       "110111" + alfanumerica + "01-procEventoNFe\\.xml"},
  };
  nfe_.Configuracoes().Arquivos().SetSalvarEvento(true);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.nome);
    fs::remove_all(Path("eventos"));
    const std::string corpo =
        "<soap:Envelope xmlns:soap=\"http://www.w3.org/2003/05/soap-envelope\"><soap:Body>"
        "<nfeResultMsg xmlns=\"http://www.portalfiscal.inf.br/nfe/wsdl/NFeConsultaProtocolo4\">"
        "<retConsSitNFe xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"4.00\"><tpAmb>2"
        "</tpAmb><verAplic>SP</verAplic><cStat>101</cStat><xMotivo>Cancelamento de NF-e "
        "homologado</xMotivo><cUF>35</cUF><dhRecbto>2026-01-15T11:00:00-03:00</dhRecbto><chNFe>" +
        c.chave + "</chNFe><procEventoNFe versao=\"1.00\"><evento versao=\"1.00\"><infEvento Id=\"ID" +
        c.id + "\"><cOrgao>35</cOrgao><tpAmb>2</tpAmb><CNPJ>" + kCNPJ + "</CNPJ><chNFe>" +
        c.chave +
        "</chNFe><dhEvento>2026-01-15T11:00:00-03:00</dhEvento><tpEvento>110111</tpEvento>"
        "<nSeqEvento>1</nSeqEvento></infEvento></evento><retEvento versao=\"1.00\"><infEvento>"
        "<cStat>135</cStat><xMotivo>Evento registrado</xMotivo><tpEvento>110111</tpEvento>"
        "<nProt>135260000000009</nProt></infEvento></retEvento></procEventoNFe></retConsSitNFe>"
        "</nfeResultMsg></soap:Body></soap:Envelope>";
    sim_.Control("p", "falha=status\nstatus.codigo=200\nstatus.tipo=application/soap+xml\n"
                      "status.corpo=" +
                          corpo + "\n");
    EXPECT_TRUE(nfe_.Consultar(c.chave, true));
    EXPECT_EQ(Consulta().Protocolo, "135260000000009");
    const auto salvos = Arquivos(Path(""), "-procEventoNFe.xml");
    ASSERT_EQ(salvos.size(), 1u);
    EXPECT_TRUE(salvos[0].starts_with(Path("eventos"))) << salvos[0];
    EXPECT_TRUE(
        std::regex_match(fs::path(salvos[0]).filename().string(), std::regex(c.arquivo)))
        << salvos[0];
    EXPECT_NE(ReadBytes(salvos[0]).find(c.id), std::string::npos);
  }
}

TEST_F(QueriesTest, ACancellationWithoutProtocolAsksTheAuthority) {
  NotaFiscal &nota = NotaAutorizada();
  const std::string autorizacao = nota.NFe.procNFe.nProt;
  // Loaded again from the signed invoice alone: no protocol.
  const std::string assinada = base::ConteudoDaTag(nota.XMLOriginal(), "NFe", true, false, false);
  nfe_.NotasFiscais().Clear();
  NotaFiscal &recarregada = nfe_.NotasFiscais().Add();
  recarregada.LerXML(assinada);
  ASSERT_TRUE(recarregada.NFe.procNFe.nProt.empty());

  TInfEvento &evento = nfe_.EventoNFe().Evento.New().InfEvento;
  evento.tpEvento = TtpEvento::Cancelamento;
  evento.dhEvento = runtime::EncodeDateTime(2026, 1, 15, 11, 0, 0, 0);
  evento.detEvento.xJust = "Pedido cancelado pelo cliente";
  // A consultation that fails is reported with its message; nothing is sent.
  sim_.Control("p", "cStat.NfeConsultaProtocolo=656");
  EXPECT_EQ(MessageOf([&] { nfe_.EnviarEvento(1); }), "Rejei\xE7\xE3o: Consumo Indevido");
  EXPECT_TRUE(Trocas("servico=RecepcaoEvento").empty());

  sim_.Control("p", "cStat.NfeConsultaProtocolo=0");
  EXPECT_TRUE(nfe_.EnviarEvento(2));
  EXPECT_EQ(evento.detEvento.nProt, autorizacao);
  // The simulator checks the protocol of a cancellation (another gives 222).
  EXPECT_EQ(nfe_.EventoNFe().Evento[0].RetInfEvento.cStat, 135);
}

TEST_F(QueriesTest, ARangeIsVoidedOnceWithItsDocumentSavedAndSigned) {
  TNFeInutilizacao &inutilizacao = nfe_.WebServices().Inutilizacao();
  std::vector<TStatusNFe> estados;
  nfe_.OnStatusChange = [&](runtime::TComponent &) { estados.push_back(nfe_.Status()); };
  const std::string justificativa = "Numera\xE7\xE3o pulada & erro do sistema";
  nfe_.WebServices().Inutiliza("11.222.333/0001-81", justificativa, 2026, 55, 1, 10, 12);
  EXPECT_EQ(inutilizacao.cStat, 102);
  EXPECT_EQ(inutilizacao.Msg, "Inutiliza\xE7\xE3o de n\xFAmero homologado");
  EXPECT_EQ(inutilizacao.CNPJ, kCNPJ);
  EXPECT_EQ(inutilizacao.Protocolo.size(), 15u);
  EXPECT_EQ(inutilizacao.ID, "ID3526" + kCNPJ + "55001000000010000000012");
  EXPECT_EQ(estados.front(), TStatusNFe::stInutilizacao);
  EXPECT_EQ(nfe_.Status(), TStatusNFe::stIdle);

  // The request as the simulator got it: valid, and signed over infInut.
  auto trocas = Trocas("servico=NfeInutilizacao");
  ASSERT_EQ(trocas.size(), 1u);
  EXPECT_NE(trocas[0].details.find("verificado=schema,assinaturas"), std::string::npos)
      << trocas[0].details;
  WriteBytes(Path("inut.xml"), Pedido(trocas[0], "inutNFe"));
  EXPECT_TRUE(XmlsecVerifica(Path("inut.xml"), "infInut")) << ReadBytes(Path("inut.xml"));
  // The accent went as UTF-8, once.
  EXPECT_NE(ReadBytes(Path("inut.xml")).find("Numera\xC3\xA7\xC3\xA3o pulada &amp; erro"),
            std::string::npos);

  // The processed voiding: its schema, its bytes, its signature.
  EXPECT_EQ(fs::path(inutilizacao.NomeArquivo).filename().string(),
            "3526" + kCNPJ + "55001000000010000000012-procInutNFe.xml");
  EXPECT_TRUE(fs::path(inutilizacao.NomeArquivo).string().starts_with(Path("inutilizadas")));
  EsperarArquivo(inutilizacao.NomeArquivo, "procInutNFe_v4.00.xsd");
  EXPECT_TRUE(XmlsecVerifica(inutilizacao.NomeArquivo, "infInut"));
  EXPECT_EQ(ReadBytes(inutilizacao.NomeArquivo), inutilizacao.XML_ProcInutNFe);

  // The same range again: 563, the document saved all the same, reported.
  fs::remove(inutilizacao.NomeArquivo);
  EXPECT_EQ(
      MessageOf([&] { nfe_.WebServices().Inutiliza(kCNPJ, justificativa, 2026, 55, 1, 10, 12); }),
      "Rejei\xE7\xE3o: J\xE1 existe pedido de Inutiliza\xE7\xE3o com a mesma faixa de "
      "inutiliza\xE7\xE3o");
  EXPECT_EQ(inutilizacao.cStat, 563);
  EXPECT_TRUE(inutilizacao.Protocolo.empty());
  EsperarArquivo(inutilizacao.NomeArquivo, "procInutNFe_v4.00.xsd");
}

// A reply that names another range or another branch's CNPJ says nothing of
// the range asked for: refused saying what it names, no status, protocol or
// document taken, though the authority voided the range asked for.
TEST_F(QueriesTest, AVoidingReplyAboutAnotherRangeIsNotTaken) {
  TNFeInutilizacao &inutilizacao = nfe_.WebServices().Inutilizacao();
  const std::string justificativa = "Numeracao pulada por erro do sistema";
  const struct {
    const char *controle;
    int inicial;
    std::string erro;
  } casos[] = {
      {"outra-faixa", 10,
       "Resposta sobre outra inutiliza\xE7\xE3o: CNPJ " + kCNPJ +
           ", ano 26, modelo 55, s\xE9rie 1, n\xFAmeros 11 a 13."},
      {"outro-cnpj", 20,
       "Resposta sobre outra inutiliza\xE7\xE3o: CNPJ 11222333000262, ano 26, modelo 55, "
       "s\xE9rie 1, n\xFAmeros 20 a 22."},
  };
  for (const auto &caso : casos) {
    SCOPED_TRACE(caso.controle);
    sim_.Control("p", std::string("inutilizacao.resposta=") + caso.controle);
    EXPECT_EQ(NFeMessageOf([&] {
                nfe_.WebServices().Inutiliza(kCNPJ, justificativa, 2026, 55, 1, caso.inicial,
                                             caso.inicial + 2);
              }),
              caso.erro);
    EXPECT_EQ(inutilizacao.cStat, 0);
    EXPECT_EQ(inutilizacao.Protocolo, "");
    EXPECT_EQ(inutilizacao.NomeArquivo, "");
    EXPECT_EQ(inutilizacao.XML_ProcInutNFe, "");
    sim_.Control("p", "inutilizacao.resposta=");
    EXPECT_EQ(MessageOf([&] {
                nfe_.WebServices().Inutiliza(kCNPJ, justificativa, 2026, 55, 1, caso.inicial,
                                             caso.inicial + 2);
              }).rfind("Rejei\xE7\xE3o: J\xE1 existe pedido de Inutiliza\xE7\xE3o", 0),
              0u);
  }
}

// Every number a voiding's reply names is read whole: one past an int (2^32
// for a series 0 among them), signed, empty or no number at all is no
// number of the request, and the reply is refused as about another voiding,
// with nothing taken and no document kept though the authority voided the
// range; leading zeros make the same number.
TEST_F(QueriesTest, AVoidingReplysNumbersAreReadWhole) {
  TNFeInutilizacao &inutilizacao = nfe_.WebServices().Inutilizacao();
  // Each a range of its own, or the authority would answer 563.
  const struct {
    const char *campo, *texto;
    int inicial, final;
    bool outra; // refused as about another voiding
  } casos[] = {
      {"serie", "4294967296", 100, 100, true}, {"serie", "2147483648", 101, 101, true},
      {"serie", "-0", 102, 102, true},         {"serie", "", 103, 103, true},
      {"serie", "000", 104, 104, false},       {"ano", "-26", 105, 105, true},
      {"ano", "4294967322", 106, 106, true},   {"ano", "026", 107, 107, false},
      {"mod", "+55", 108, 108, true},          {"mod", "55.0", 109, 109, true},
      {"nNFIni", "-1", 1, 110, true},          {"nNFFin", "4294967407", 111, 111, true},
      {"nNFIni", "0112", 112, 112, false},
  };
  for (const auto &caso : casos) {
    SCOPED_TRACE(std::string(caso.campo) + " \"" + caso.texto + "\"");
    // What the reply names: the request's, the spoilt field as written.
    const auto nomeado = [&](const char *campo, const std::string &pedido) {
      return campo != std::string(caso.campo) ? pedido
             : *caso.texto                   ? std::string(caso.texto)
                                             : std::string("\"\"");
    };
    sim_.Control("p", std::string("inutilizacao.campo=") + caso.campo + ":" + caso.texto);
    fs::remove_all(Path("inutilizadas"));
    EXPECT_EQ(NFeMessageOf([&] {
                nfe_.WebServices().Inutiliza(kCNPJ, "Numeracao pulada por erro do sistema", 2026,
                                             55, 0, caso.inicial, caso.final);
              }),
              caso.outra ? "Resposta sobre outra inutiliza\xE7\xE3o: CNPJ " + kCNPJ + ", ano " +
                               nomeado("ano", "26") + ", modelo " + nomeado("mod", "55") +
                               ", s\xE9rie " + nomeado("serie", "0") + ", n\xFAmeros " +
                               nomeado("nNFIni", std::to_string(caso.inicial)) + " a " +
                               nomeado("nNFFin", std::to_string(caso.final)) + "."
                         : "(no EVektNFeException)");
    EXPECT_EQ(inutilizacao.cStat, caso.outra ? 0 : 102);
    EXPECT_EQ(inutilizacao.Protocolo.empty(), caso.outra);
    EXPECT_EQ(inutilizacao.XML_ProcInutNFe.empty(), caso.outra);
    EXPECT_EQ(Arquivos(Path("inutilizadas"), "-procInutNFe.xml").size(), caso.outra ? 0u : 1u);
  }
  sim_.Control("p", "inutilizacao.campo=");
}

// A reply about another issuer names it as what it is: a CPF as CPF.
TEST_F(QueriesTest, AVoidingReplyAboutAnotherIssuerNamesACpfAsCpf) {
  sim_.Control("p", "inutilizacao.campo=CNPJ:12345678909");
  EXPECT_EQ(NFeMessageOf([&] {
              nfe_.WebServices().Inutiliza(kCNPJ, "Numeracao pulada por erro do sistema", 2026,
                                           55, 1, 200, 201);
            }),
            "Resposta sobre outra inutiliza\xE7\xE3o: CPF 12345678909, ano 26, modelo 55, "
            "s\xE9rie 1, n\xFAmeros 200 a 201.");
  sim_.Control("p", "inutilizacao.campo=");
}

// The schema lets a voiding's reply leave out each field of the range: what
// it leaves out is no other voiding, and the authority's code and reason are
// taken as they come. A reply that does not name the range's numbers keeps
// no document for it, and voids nothing.
TEST_F(QueriesTest, AVoidingReplyIsTakenOnWhatItNames) {
  const std::string chave = NotaAutorizada(501).NumID();
  const int serie = std::stoi(chave.substr(22, 3));
  ASSERT_EQ(chave.substr(6, 14), kCNPJ);
  TNFeInutilizacao &inutilizacao = nfe_.WebServices().Inutilizacao();
  const std::string justificativa = "Numeracao pulada por erro do sistema";
  const struct {
    const char *caso;
    const char *controle;
    int inicial, final;
    int cStat;            // 0: refused, nothing taken
    std::string mensagem; // of the exception the call raises
  } casos[] = {
      // The authority's answer naming the issuer and the year alone.
      {"a used number", "cnpj-e-ano", 500, 502, 241,
       "Rejei\xE7\xE3o: Um n\xFAmero da faixa j\xE1 foi utilizado"},
      {"voided", "", 600, 601, 102, "(no EVektDFeException)"},
      {"voided before, naming no range", "sem-faixa", 600, 601, 563,
       "Rejei\xE7\xE3o: J\xE1 existe pedido de Inutiliza\xE7\xE3o com a mesma faixa de "
       "inutiliza\xE7\xE3o"},
      {"voided, naming no numbers", "cnpj-e-ano", 700, 701, 0,
       "Inutiliza\xE7\xE3o homologada sem a faixa de n\xFAmeros inutilizada."},
  };
  for (const auto &caso : casos) {
    SCOPED_TRACE(caso.caso);
    sim_.Control("p", std::string("inutilizacao.resposta=") + caso.controle);
    fs::remove_all(Path("inutilizadas"));
    EXPECT_EQ(MessageOf([&] {
                nfe_.WebServices().Inutiliza(kCNPJ, justificativa, 2026, 55, serie, caso.inicial,
                                             caso.final);
              }),
              caso.mensagem);
    EXPECT_EQ(inutilizacao.cStat, caso.cStat);
    // The reply as the authority's schema has it.
    std::string saida;
    EXPECT_TRUE(XmllintValidates(inutilizacao.RetWS, "retInutNFe_v4.00.xsd", &saida))
        << saida << inutilizacao.RetWS;
    const bool documento = caso.cStat == 102;
    EXPECT_EQ(!inutilizacao.XML_ProcInutNFe.empty(), documento);
    EXPECT_EQ(!inutilizacao.NomeArquivo.empty(), documento);
    EXPECT_EQ(Arquivos(Path("inutilizadas"), "-procInutNFe.xml").size(), documento ? 1u : 0u);
  }
  sim_.Control("p", "inutilizacao.resposta=");
}

TEST_F(QueriesTest, VoidingsOfCNPJsThatDifferInALetterKeepEachTheirFile) {
  TNFeInutilizacao &inutilizacao = nfe_.WebServices().Inutilizacao();
  nfe_.Configuracoes().Arquivos().SetSepararPorCNPJ(true);
  struct Caso {
    const char *digitado;
    std::string cnpj;
  };
  // A numeric CNPJ, and two alphanumeric ones of the certificate's root whose
  // letters are 11 apart: their digits, check digits included, are the same.
  const Caso casos[] = {{"11.222.333/0001-81", kCNPJ},
                        {"11.222.333/0A01-68", "112223330A0168"},
                        {"11.222.333/0l01-68", "112223330L0168"}};
  for (const Caso &c : casos) {
    SCOPED_TRACE(c.digitado);
    nfe_.WebServices().Inutiliza(c.digitado, "Numeracao pulada por erro do sistema", 2026, 55, 1,
                                 10, 12);
    EXPECT_EQ(inutilizacao.cStat, 102) << inutilizacao.xMotivo;
    EXPECT_EQ(inutilizacao.CNPJ, c.cnpj);
    const std::string prefixo = "3526" + c.cnpj + "55001000000010000000012";
    EXPECT_EQ(inutilizacao.ID, "ID" + prefixo);
    // In the issuer's own folder, under a name of its own.
    EXPECT_EQ(inutilizacao.NomeArquivo,
              Path("inutilizadas") + "/" + c.cnpj + "/" + prefixo + "-procInutNFe.xml");
    EsperarArquivo(inutilizacao.NomeArquivo, "procInutNFe_v4.00.xsd");
    EXPECT_TRUE(XmlsecVerifica(inutilizacao.NomeArquivo, "infInut"));
  }
  // None was written over by the next.
  const std::vector<std::string> arquivos = Arquivos(Path("inutilizadas"), "-procInutNFe.xml");
  ASSERT_EQ(arquivos.size(), 3u);
  for (const Caso &c : casos)
    EXPECT_EQ(std::count_if(arquivos.begin(), arquivos.end(),
                            [&](const std::string &arquivo) {
                              return ReadBytes(arquivo).find("<CNPJ>" + c.cnpj + "</CNPJ>") !=
                                     std::string::npos;
                            }),
              1)
        << c.cnpj;
}

TEST_F(QueriesTest, VoidingRefusesBadDocumentsModelsAndJustifications) {
  TNFeInutilizacao &inutilizacao = nfe_.WebServices().Inutilizacao();
  const std::string justificativa = "Numeracao pulada por erro";
  EXPECT_EQ(NFeMessageOf([&] {
              nfe_.WebServices().Inutiliza("11.222.333/0001-80", justificativa, 2026, 55, 1, 1, 1);
            }),
            "CNPJ: 11222333000180, inv\xE1lido.");
  EXPECT_EQ(
      NFeMessageOf([&] { nfe_.WebServices().Inutiliza(kCNPJ, justificativa, 2026, 57, 1, 1, 1); }),
      "Modelo Inv\xE1lido: 57");
  EXPECT_EQ(MessageOf([&] { inutilizacao.SetJustificativa("   "); }),
            "Informar uma Justificativa para Inutiliza\xE7\xE3o de numera\xE7\xE3o da Nota Fiscal "
            "Eletronica");
  EXPECT_EQ(MessageOf([&] { inutilizacao.SetJustificativa(" 14 caracteres "); }),
            "A Justificativa para Inutiliza\xE7\xE3o de numera\xE7\xE3o da Nota Fiscal Eletronica "
            "deve ter no minimo 15 caracteres");
  EXPECT_TRUE(Trocas("servico=NfeInutilizacao").empty());

  // Handled, the call goes on with the short text; the authority refuses it.
  std::vector<std::string> log;
  nfe_.OnGerarLog = [&](const std::string &linha, bool &tratado) {
    log.push_back(linha);
    tratado = true;
  };
  nfe_.WebServices().Inutiliza(kCNPJ, "14 caracteres.", 2026, 55, 1, 1, 1);
  EXPECT_EQ(inutilizacao.Justificativa(), "14 caracteres.");
  EXPECT_EQ(inutilizacao.cStat, 215);
  ASSERT_FALSE(Trocas("servico=NfeInutilizacao").empty());
  EXPECT_NE(Trocas("servico=NfeInutilizacao").back().request.find("<xJust>14 caracteres.</xJust>"),
            std::string::npos);
  EXPECT_EQ(log.front().rfind("ERRO: A Justificativa", 0), 0u) << log.front();
}

TEST_F(QueriesTest, TheRegisterAnswersOneSeveralOrNoEstablishment) {
  TNFeConsultaCadastro &cadastro = nfe_.WebServices().ConsultaCadastro();
  sim_.Control("p", "cadastro." + kCNPJ + "=1\ncadastro.12345678000195=3");
  cadastro.UF = "SP";
  cadastro.CNPJ = kCNPJ;
  EXPECT_TRUE(cadastro.Executar());
  EXPECT_EQ(cadastro.cStat, 111);
  EXPECT_EQ(cadastro.Msg, "Consulta cadastro com uma ocorr\xEAncia");
  EXPECT_EQ(cadastro.cUF, 35);
  EXPECT_EQ(cadastro.versao, "2.00");
  ASSERT_EQ(cadastro.RetConsCad().InfCad.Count(), 1);
  EXPECT_EQ(cadastro.RetConsCad().InfCad.Items(0).xMun, "S\xE3o Paulo");
  auto trocas = Trocas("servico=NfeConsultaCadastro");
  ASSERT_EQ(trocas.size(), 1u);
  EXPECT_NE(trocas[0].details.find("verificado=schema"), std::string::npos) << trocas[0].details;
  std::string saida;
  EXPECT_TRUE(XmllintValidates(Pedido(trocas[0], "ConsCad"), "consCad_v2.00.xsd", &saida)) << saida;
  EXPECT_NE(trocas[0].request.find("<nfeDadosMsg xmlns="), std::string::npos);

  cadastro.CNPJ = "12345678000195";
  EXPECT_TRUE(cadastro.Executar());
  EXPECT_EQ(cadastro.cStat, 112);
  EXPECT_EQ(cadastro.RetConsCad().InfCad.Count(), 3);

  cadastro.CNPJ = "11444777000161";
  EXPECT_FALSE(cadastro.Executar());
  EXPECT_EQ(cadastro.cStat, 259);
  EXPECT_EQ(cadastro.Msg,
            "Rejei\xE7\xE3o: CNPJ da consulta n\xE3o cadastrado como contribuinte na UF");
  EXPECT_NE(cadastro.GerarMsgLog().find("Status C\xF3"
                                        "digo: 259 \r\n"),
            std::string::npos);
}

/// A component of Mato Grosso, which wraps its register request and may void
/// with a CPF.
class MatoGrossoTest : public QueriesTest {
protected:
  void SetUp() override {
    QueriesTest::SetUp();
    testing::ConfigurarParaSimulador(nfe_, sim_, Path("mt"), "MT");
  }
};

TEST_F(MatoGrossoTest, TheRegisterRequestGoesInsideConsultaCadastro) {
  TNFeConsultaCadastro &cadastro = nfe_.WebServices().ConsultaCadastro();
  sim_.Control("p", "cadastro.12345678909=2");
  cadastro.CPF = "12345678909";
  EXPECT_TRUE(cadastro.Executar()) << cadastro.Msg;
  EXPECT_EQ(cadastro.UF, "MT");
  EXPECT_EQ(cadastro.cStat, 112);
  EXPECT_EQ(cadastro.cUF, 51);
  EXPECT_EQ(cadastro.ElementoDados, "nfeDadosMsg"); // put back
  const auto trocas = Trocas("servico=NfeConsultaCadastro");
  ASSERT_EQ(trocas.size(), 1u);
  EXPECT_NE(trocas[0].request.find("<consultaCadastro xmlns=\"http://www.portalfiscal.inf.br/nfe/"
                                   "wsdl/CadConsultaCadastro4\"><nfeDadosMsg><ConsCad "),
            std::string::npos)
      << trocas[0].request;
  EXPECT_NE(trocas[0].details.find("secao=NFe_MT_H"), std::string::npos);
}

TEST_F(MatoGrossoTest, AValidCpfVoidsInItsOwnElement) {
  TNFeInutilizacao &inutilizacao = nfe_.WebServices().Inutilizacao();
  std::vector<std::string> log;
  nfe_.OnGerarLog = [&](const std::string &linha, bool &tratado) {
    log.push_back(linha);
    tratado = true;
  };
  // A line break too: the request is signed and verifies all the same.
  nfe_.WebServices().Inutiliza("123.456.789-09", "Numeracao pulada\npor erro", 2026, 55, 1, 5, 5);
  EXPECT_EQ(inutilizacao.ID,
            std::string("ID5126") + "00012345678909" + "55001" + "000000005" + "000000005");
  const auto trocas = Trocas("servico=NfeInutilizacao");
  ASSERT_EQ(trocas.size(), 1u);
  const std::string pedido = Pedido(trocas[0], "inutNFe");
  EXPECT_NE(pedido.find("<cUF>51</cUF><ano>26</ano><CPF>12345678909</CPF>"), std::string::npos)
      << pedido;
  WriteBytes(Path("inut.xml"), pedido);
  EXPECT_TRUE(XmlsecVerifica(Path("inut.xml"), "infInut"));
  // The national schema knows no CPF: this authority refuses it.
  EXPECT_EQ(inutilizacao.cStat, 215);
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back(), "ERRO: Rejei\xE7\xE3o: Falha no schema XML");
}
} // namespace
} // namespace vekt::fiscal::services
