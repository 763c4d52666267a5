// Sending and consulting sample invoices over TLS with the tax-authority
// simulator, which checks each batch against the schemas and its signature;
// the rows are read back with psql and the documents checked by xmlsec1 and
// xmllint.
#include <gtest/gtest.h>

#include "app/invoice.h"

#include "app/invoice_db.h"
#include "app/log.h"
#include "app/status.h"
#include "app/tests/authorised_invoices.h"
#include "app/xml_dom.h"
#include "base/files.h"
#include "base/strings.h"
#include "fiscal/messages/event_writer.h"
#include "fiscal/services/nfe_component.h"
#include "fiscal/services/web_services.h"
#include "platform/certstore/store.h"
#include "platform/certstore/tests/fixtures.h"
#include "platform/runtime/clock.h"
#include "platform/runtime/datetime.h"
#include "platform/runtime/text.h"
#include "platform/testing/misbehaving_server.h"
#include "platform/testing/test_support.h"
#include "tools/sefaz-simulator/testing/simulator_process.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <vector>

namespace vekt::app {
namespace {
namespace fs = std::filesystem;
using runtime::IntToStr;
using sefazsim::testing::LoggedExchange;
using test::PsqlRow;
using vekt::testing::MessageOf;
using vekt::testing::ReadBytes;
using vekt::testing::WriteBytes;

/// The text of the first element \p name of \p xml; empty when absent.
std::string Campo(const std::string &xml, const std::string &name) {
  std::smatch found;
  return std::regex_search(xml, found, std::regex("<" + name + ">([^<]*)</" + name + ">"))
             ? found[1].str()
             : "";
}

// Invoices of a private copy of the sales sample, their components pointed at
// the suite's simulator, which starts each test afresh.
class EnvioTest : public test::SimuladorTest {
protected:
  void SetUp() override {
    SimuladorTest::SetUp();
    Simulador().Control("p", "reiniciar=1");
    inicio_ = Simulador().Log("p").size();
  }

  // Invoice \p id loaded, its component talking to the simulator.
  std::unique_ptr<TNfe> Nota(int id) {
    std::unique_ptr<TNfe> nfe = Carregar(id);
    Apontar(*nfe);
    nfe->ComponenteNFe->Configuracoes().Arquivos().SetSalvar(false);
    return nfe;
  }

  std::string Valor(const std::string &sql) { return PsqlRow(sql, copia_)[0]; }
  std::string Comunicacoes(int id) {
    return Valor("SELECT count(*) FROM vendas.nfecomunicacao WHERE idnotafiscal = " + IntToStr(id));
  }
  // The newest communication of invoice \p id: tipo, codigoretorno,
  // mensagemretorno, numeroprotocolo, numerorecibo, idusuario.
  std::vector<std::string> UltimaComunicacao(int id) {
    return PsqlRow("SELECT tipo, codigoretorno, mensagemretorno, numeroprotocolo, numerorecibo, "
                   "idusuario FROM vendas.nfecomunicacao WHERE idnotafiscal = " +
                       IntToStr(id) + " ORDER BY idnfecomunicacao DESC LIMIT 1",
                   copia_);
  }
  // The stored document of that communication, in UTF-8 as it was received.
  std::string UltimoRetorno(int id) {
    return base::ConverterAnsiParaUtf8(
        Valor("SELECT convert_from(xmlretorno, 'WIN1252') FROM vendas.nfecomunicacao "
              "WHERE idnotafiscal = " +
              IntToStr(id) + " ORDER BY idnfecomunicacao DESC LIMIT 1"));
  }
  std::string Status(int id) {
    return Valor("SELECT nfestatus FROM vendas.notafiscal WHERE idnotafiscal = " + IntToStr(id));
  }
  // The test's exchanges with \p servico.
  std::vector<LoggedExchange> Trocas(const std::string &servico) {
    std::vector<LoggedExchange> trocas = Simulador().Log("p");
    std::vector<LoggedExchange> found;
    for (std::size_t i = inicio_; i < trocas.size(); ++i)
      if (trocas[i].details.find("servico=" + servico) != std::string::npos)
        found.push_back(trocas[i]);
    return found;
  }
  std::string Log() { return ReadBytes(ArquivoDeLog()); }
  bool Verifica(const std::string &comando) {
    int status = -1;
    vekt::testing::CommandOutput(comando + " >/dev/null 2>&1", &status);
    return status == 0;
  }
  // Sends invoice \p id as "&Enviar" does, with \p controle set first.
  std::unique_ptr<TNfe> Enviada(int id, const std::string &controle, bool esperado = true) {
    Simulador().Control("p", controle);
    std::unique_ptr<TNfe> nfe = Nota(id);
    std::string mensagem;
    EXPECT_EQ(nfe->Enviar(certificado_, 7, true, mensagem), esperado) << mensagem;
    return nfe;
  }

  // The protocol number of the newest communication of \p nfe.
  static std::string Protocolo(const TNfe &nfe) {
    return nfe.Comunicacoes[nfe.Comunicacoes.Count() - 1].NumeroProtocolo;
  }

  vekt::testing::TempFolder pasta_;
  std::size_t inicio_ = 0; // the simulator's exchanges before the test
};

TEST_F(EnvioTest, AnAuthorisedSendRecordsTheExchangeAndTheSignedInvoice) {
  const std::string antes = Comunicacoes(913);
  std::unique_ptr<TNfe> nfe = Nota(913);
  std::string mensagem;
  ASSERT_TRUE(nfe->Enviar(certificado_, 7, true, mensagem)) << mensagem;

  const std::vector<LoggedExchange> envios = Trocas("NfeAutorizacao");
  ASSERT_EQ(envios.size(), 1u);
  const LoggedExchange &envio = envios[0];
  EXPECT_NE(envio.details.find("verificado=schema,assinaturas"), std::string::npos)
      << envio.details;
  const std::string nProt = Campo(envio.reply, "nProt");
  ASSERT_EQ(nProt.size(), 15u) << envio.reply;
  EXPECT_EQ(mensagem, "100 - Autorizado o uso da NF-e\n\nProtocolo: " + nProt + ".");
  EXPECT_EQ(nfe->Status, 3);

  EXPECT_EQ(Status(913), "3");
  EXPECT_EQ(Comunicacoes(913), IntToStr(std::stoi(antes) + 1));
  EXPECT_EQ(UltimaComunicacao(913),
            (std::vector<std::string>{"0", "100", "Autorizado o uso da NF-e", nProt, "", "7"}));
  // The reply stored is the one the simulator sent, in Windows-1252 bytes.
  const std::string retorno = UltimoRetorno(913);
  EXPECT_EQ(retorno.rfind("<retEnviNFe", 0), 0u) << retorno;
  EXPECT_NE(envio.reply.find(retorno), std::string::npos) << retorno;
  const std::string assinado = Valor(
      "SELECT convert_from(nfexmlassinado, 'WIN1252') FROM vendas.notafiscal WHERE idnotafiscal = "
      "913");
  WriteBytes(pasta_.File("assinado.xml"), base::ConverterAnsiParaUtf8(assinado));
  EXPECT_TRUE(Verifica("xmlsec1 --verify --trusted-pem " + CertificadoCA() +
                       " --id-attr:Id http://www.portalfiscal.inf.br/nfe:infNFe " +
                       pasta_.File("assinado.xml")));
  EXPECT_EQ(Valor("SELECT nfechave FROM vendas.notafiscal WHERE idnotafiscal = 913"),
            nfe->Identificacao.Chave);

  // The log: the send, then the ten values in order.
  const std::string log = Log();
  std::size_t at = log.find("] Enviando NFe id=913, numero=" + IntToStr(nfe->Identificacao.Numero));
  ASSERT_NE(at, std::string::npos);
  for (const char *rotulo :
       {"RetWS: <retEnviNFe", "RetornoWS: ", "tpAmb: 2", "verAplic: ", "cStat: 100", "cUF: 15",
        "xMotivo: Autorizado o uso da NF-e", "Recibo: ", "DadosMsg: <enviNFe", "Protocolo: "}) {
    SCOPED_TRACE(rotulo);
    const std::size_t proximo = log.find(std::string("] ") + rotulo, at);
    ASSERT_NE(proximo, std::string::npos);
    at = proximo;
  }
  EXPECT_EQ(log.find("Protocolo: " + nProt + "\r\n", at), at + 2);
}

TEST_F(EnvioTest, TheAnswerDecidesStatusAndMessage) {
  const struct {
    int id;
    int antes; // the stored status before the send
    const char *controle;
    bool autorizada;
    int depois;
    const char *mensagem;
  } casos[] = {
      {905, 7, "protocolos=150", true, 3,
       "150 - Autorizado o uso da NF-e, autorização fora de prazo\n\nProtocolo: "},
      {901, 1, "protocolos=302", false, 8,
       "Resultado do processamento: 302 - Uso Denegado: Irregularidade fiscal do destinatário"},
      {903, 4, "protocolos=539", false, 4,
       "Falha no envio da NFe.\n\n539 - Rejeição: situação simulada"},
  };
  for (const auto &caso : casos) {
    SCOPED_TRACE(caso.controle);
    Executar("UPDATE vendas.notafiscal SET nfestatus = " + IntToStr(caso.antes) +
             " WHERE idnotafiscal = " + IntToStr(caso.id));
    Simulador().Control("p", caso.controle);
    std::unique_ptr<TNfe> nfe = Nota(caso.id);
    std::string mensagem;
    EXPECT_EQ(nfe->Enviar(certificado_, 8, true, mensagem), caso.autorizada);
    EXPECT_EQ(mensagem.rfind(caso.mensagem, 0), 0u) << mensagem;
    EXPECT_EQ(nfe->Status, caso.depois);
    EXPECT_EQ(Status(caso.id), IntToStr(caso.depois));
    const std::vector<std::string> comunicacao = UltimaComunicacao(caso.id);
    EXPECT_EQ(comunicacao[0], "0");
    EXPECT_EQ(comunicacao[1], runtime::Copy(caso.controle, 12, 3));
    EXPECT_EQ(comunicacao[5], "8");
    // An authorisation and a denial keep their protocol, the answer's.
    const std::string nProt = Campo(Trocas("NfeAutorizacao").back().reply, "nProt");
    EXPECT_EQ(comunicacao[3], caso.depois == 4 ? "" : nProt);
    EXPECT_EQ(comunicacao[3].size(), caso.depois == 4 ? 0u : 15u);
    if (caso.autorizada) {
      EXPECT_EQ(mensagem, std::string(caso.mensagem) + comunicacao[3] + ".");
    }
  }
}

TEST_F(EnvioTest, ADroppedConnectionIsRecordedAs5001WithTheNewDocument) {
  Simulador().Control("p", "falha=derrubar");
  std::unique_ptr<TNfe> nfe = Nota(906);
  std::string mensagem;
  EXPECT_FALSE(nfe->Enviar(certificado_, 7, true, mensagem));
  const std::string falha =
      "Falha de comunicação com a SEFA. Tente novamente mais tarde.\r\nCódigo: ";
  EXPECT_EQ(mensagem.rfind("Falha no envio da NFe.\n\n5001 - " + falha, 0), 0u) << mensagem;
  EXPECT_EQ(Status(906), "1");
  const std::vector<std::string> comunicacao = UltimaComunicacao(906);
  EXPECT_EQ(comunicacao[1], "5001");
  EXPECT_EQ(comunicacao[2], nfe->MensagemErroTransmissao);
  EXPECT_EQ(comunicacao[2].rfind(falha, 0), 0u);
  EXPECT_EQ(comunicacao[3] + comunicacao[4], "");
  // The record keeps the document it carried: the authority may hold it.
  EXPECT_EQ(UltimoRetorno(906), nfe->XMLAssinado);
  EXPECT_EQ(Valor("SELECT nfechave FROM vendas.notafiscal WHERE idnotafiscal = 906"),
            nfe->Identificacao.Chave);
  EXPECT_NE(Valor("SELECT length(nfexmlassinado) FROM vendas.notafiscal WHERE idnotafiscal = 906"),
            "");
  EXPECT_NE(Log().find("] Erro no envio: " + falha), std::string::npos);
}

// Replies the component cannot read, from a server in the authority's place,
// to a send and then to a consultation of the invoice sent: each is a failed
// transmission (5001 for the send, 0 for the consultation) that says what was
// wrong, the status stays and the exchange can be repeated.
TEST_F(EnvioTest, UnreadableRepliesAreRecordedAs5001WithWhatWasWrong) {
  const auto resposta = [](const std::string &corpo) {
    return "HTTP/1.1 200 OK\r\nContent-Type: application/soap+xml; charset=utf-8\r\n"
           "Content-Length: " +
           std::to_string(corpo.size()) + "\r\n\r\n" + corpo;
  };
  const std::string invalida = "Resposta inválida do webservice: ";
  const struct {
    const char *nome;
    std::string bytes, mensagem;
  } casos[] = {
      {"empty", resposta(""), invalida + "resposta vazia."},
      {"not XML", resposta("Service Unavailable"),
       invalida + "resposta sem o retorno do serviço: Service Unavailable"},
      {"binary", resposta(std::string("\x1F\x8B\x08\x00\xFF", 5)),
       invalida + "resposta sem o retorno do serviço: [31][139][BS][NUL][255]"},
      // Each byte five characters once written: cut after that, at 200,
      // never in the middle of a code, so the record holds it.
      {"long binary", resposta(std::string(120, '\x01')),
       invalida + "resposta sem o retorno do serviço: " +
           runtime::StringReplace(std::string(40, '.'), ".", "[SOH]", runtime::rfReplaceAll)},
      {"no status code",
       resposta("<soap12:Envelope xmlns:soap12=\"http://www.w3.org/2003/05/soap-envelope\">"
                "<soap12:Body><nfeResultMsg><retEnviNFe/></nfeResultMsg></soap12:Body>"
                "</soap12:Envelope>"),
       invalida + "retorno sem código de status: <retEnviNFe/>"},
      {"headers cut short", "HTTP/1.1 200 OK\r\nContent-Ty",
       "Falha de comunicação com a SEFA. Tente novamente mais tarde.\r\nCódigo: 12030"},
  };
  for (const auto &caso : casos) {
    SCOPED_TRACE(caso.nome);
    // After a send without an answer the next one consults first: each case
    // starts from an invoice with no such send behind it.
    Executar("DELETE FROM vendas.nfecomunicacao WHERE idnotafiscal = 906");
    vekt::testing::MisbehavingServer servidor(vekt::testing::Misbehaviour::Raw, caso.bytes);
    ASSERT_TRUE(servidor.Ready());
    std::unique_ptr<TNfe> nfe = Nota(906);
    fiscal::services::TArquivosConf &arquivos = nfe->ComponenteNFe->Configuracoes().Arquivos();
    const std::string ini = pasta_.File("servicos.ini");
    WriteBytes(ini,
               std::regex_replace(ReadBytes(arquivos.IniServicos()),
                                  std::regex("https://127\\.0\\.0\\.1:[0-9]+"), servidor.Url("")));
    arquivos.SetIniServicos(ini);
    const struct {
      const char *tipo, *codigo, *mensagem;
      std::function<bool(std::string &)> executar;
      bool resultado; // a consultation answers true whatever it found
    } trocas[] = {
        {"0", "5001", "Falha no envio da NFe.\n\n5001 - ",
         [&](std::string &m) { return nfe->Enviar(certificado_, 7, true, m); }, false},
        {"1", "0", "Falha na chamada do Web Service: 0 - ",
         [&](std::string &m) { return nfe->Consultar(certificado_, 7, m); }, true},
    };
    for (const auto &troca : trocas) {
      SCOPED_TRACE(troca.tipo);
      std::string mensagem;
      EXPECT_EQ(servidor.Bounded([&] { return troca.executar(mensagem); }), troca.resultado);
      EXPECT_EQ(mensagem, troca.mensagem + caso.mensagem);
      EXPECT_EQ(Status(906), "1");
      const std::vector<std::string> comunicacao = UltimaComunicacao(906);
      EXPECT_EQ(comunicacao[0], troca.tipo);
      EXPECT_EQ(comunicacao[1], troca.codigo);
      EXPECT_EQ(comunicacao[2], caso.mensagem);
      EXPECT_EQ(comunicacao[3] + comunicacao[4], "");
      // A send's record keeps the document it carried.
      EXPECT_EQ(UltimoRetorno(906), std::string(troca.tipo) == "0" ? nfe->XMLAssinado : "");
    }
  }
  EXPECT_NE(Log().find("] Erro no envio: " + invalida + "resposta vazia."), std::string::npos);
}

TEST_F(EnvioTest, FailuresBeforeTheAnswerStoreNothing) {
  const std::string outro =
      certstore::ImportPfx(certstore::testing::Fixture("rsa4096.pfx"), "1234").SerialNumber();
  const struct {
    const char *nome;
    std::function<void(TNfe &)> preparar;
    bool gerar;
    const TNfeCertificado certificado;
    const char *erro;
  } casos[] = {
      {"no municipality", [](TNfe &nfe) { nfe.Destinatario.CodigoMunicipio = 0; }, true,
       certificado_, "O código de município do destinatário é inválido."},
      // Signed again by the component with another company's certificate.
      {"another company's certificate", [this](TNfe &nfe) { nfe.GerarXML(certificado_); }, false,
       TNfeCertificado(outro), "O CNPJ do Documento é diferente do CNPJ do Certificado Digital"},
      {"an edit that breaks the document",
       [this](TNfe &nfe) {
         nfe.GerarXML(certificado_);
         nfe.XML = runtime::StringReplace(nfe.XML, "<CFOP>5102</CFOP>", "<CFOP>51020</CFOP>",
                                          runtime::rfReplaceAll);
         nfe.Assinar();
       },
       false, certificado_, "Falha na validação dos dados da nota: "},
  };
  for (const auto &caso : casos) {
    SCOPED_TRACE(caso.nome);
    std::unique_ptr<TNfe> nfe = Nota(914);
    caso.preparar(*nfe);
    std::string mensagem = "nada";
    const std::string erro =
        MessageOf<std::exception>([&] { nfe->Enviar(caso.certificado, 7, caso.gerar, mensagem); });
    EXPECT_EQ(erro.rfind(caso.erro, 0), 0u) << erro;
    EXPECT_EQ(mensagem, "nada");
    // Refused before the component is called, nothing is logged as a send error.
    EXPECT_EQ(Log().find("] Erro no envio: " + erro) != std::string::npos, !caso.gerar);
  }
  EXPECT_TRUE(Trocas("NfeAutorizacao").empty());
  EXPECT_EQ(Comunicacoes(914), "0");
  EXPECT_EQ(Status(914), "1");
  EXPECT_EQ(Valor("SELECT length(nfexmlassinado) IS NULL FROM vendas.notafiscal "
                  "WHERE idnotafiscal = 914"),
            "t");
}

// A send whose reply never came: the authority may have authorised the stored
// document, so a resend consults its key first and sends a new document only
// when the authority does not know it. The replies are held past a short
// client time-out by the simulator, which authorises before it waits.
class ReenvioTest : public EnvioTest {
protected:
  static constexpr const char *kRespostaPerdida = "atraso=120000\natraso.vezes=1";

  std::unique_ptr<TNfe> NotaComPrazoCurto(int id) {
    std::unique_ptr<TNfe> nfe = Nota(id);
    nfe->ComponenteNFe->Configuracoes().WebServices().SetTimeOut(2000);
    return nfe;
  }
  // Sends invoice \p id, loaded anew, as "&Enviar" does (as the editing path
  // does, its edited document built and signed first, without \p gerar).
  bool Enviar(int id, std::string &mensagem, bool gerar = true) {
    std::unique_ptr<TNfe> nfe = NotaComPrazoCurto(id);
    if (!gerar) {
      nfe->GerarXML(certificado_);
      nfe->Assinar();
    }
    return nfe->Enviar(certificado_, 7, gerar, mensagem);
  }
  std::string Chave(int id) {
    return Valor("SELECT nfechave FROM vendas.notafiscal WHERE idnotafiscal = " + IntToStr(id));
  }
  /// The status of an authorised invoice lost, its new key refused with
  /// \p codigo naming the first (DuplicidadeComOutraChave): the first key
  /// followed (see the test that calls it with 539).
  void SegundaChave(int codigo);
};

TEST_F(ReenvioTest, AnAuthorisationWhoseReplyWasLostIsTakenNotSentAgain) {
  for (const bool gerar : {true, false}) {
    SCOPED_TRACE(gerar ? "Enviar" : "Enviar c/ Edição de XML");
    const int id = gerar ? 906 : 907;
    const int antes = std::stoi(Comunicacoes(id));
    Simulador().Control("p", kRespostaPerdida);
    std::string mensagem;
    EXPECT_FALSE(Enviar(id, mensagem));
    EXPECT_EQ(mensagem.rfind("Falha no envio da NFe.\n\n5001 - ", 0), 0u) << mensagem;
    const std::string chave = Chave(id);
    const std::string assinado = Valor(
        "SELECT md5(nfexmlassinado) FROM vendas.notafiscal WHERE idnotafiscal = " + IntToStr(id));
    // The simulator authorised it all the same.
    const std::string nProt = Campo(Trocas("NfeAutorizacao").back().reply, "nProt");
    ASSERT_EQ(nProt.size(), 15u);

    EXPECT_TRUE(Enviar(id, mensagem, gerar)) << mensagem;
    EXPECT_EQ(mensagem, "Resultado do processamento: 100 - Autorizado o uso da NF-e\n"
                        "Número do protocolo de autorização de uso: " +
                            nProt);
    EXPECT_EQ(Trocas("NfeAutorizacao").size(), gerar ? 1u : 2u);
    const std::vector<LoggedExchange> consultas = Trocas("NfeConsultaProtocolo");
    ASSERT_EQ(consultas.size(), gerar ? 1u : 2u); // one in each round
    EXPECT_NE(consultas.back().request.find("<chNFe>" + chave + "</chNFe>"), std::string::npos);
    // The lost send is closed with the answer that settled it.
    EXPECT_EQ(Historico(id, antes), (std::vector<std::string>{"0/100", "1/100"}));
    EXPECT_EQ(Status(id), "3");
    EXPECT_EQ(Chave(id), chave);
    EXPECT_EQ(Valor("SELECT md5(nfexmlassinado) FROM vendas.notafiscal WHERE idnotafiscal = " +
                    IntToStr(id)),
              assinado);
    std::unique_ptr<TNfe> lida = Nota(id);
    EXPECT_EQ(lida->ProtocoloAutorizacao(), nProt);
    EXPECT_NE(lida->XMLRetornoAutorizacao().find("<chNFe>" + chave + "</chNFe>"),
              std::string::npos);
    EXPECT_NE(Log().find("] Envio anterior sem resposta; consultando a chave " + chave),
              std::string::npos);
  }
}

TEST_F(ReenvioTest, ADocumentTheAuthorityNeverReceivedIsBuiltAgain) {
  const int antes = std::stoi(Comunicacoes(908));
  Simulador().Control("p", "falha=derrubar\nfalha.vezes=1");
  std::string mensagem;
  EXPECT_FALSE(Enviar(908, mensagem));
  const std::string primeira = Chave(908);
  EXPECT_TRUE(Enviar(908, mensagem)) << mensagem;
  EXPECT_EQ(mensagem.rfind("100 - Autorizado o uso da NF-e\n\nProtocolo: ", 0), 0u) << mensagem;
  // The first send, of a key the authority never held, is marked superseded.
  EXPECT_EQ(Historico(908, antes), (std::vector<std::string>{"0/0", "1/217", "0/100"}));
  EXPECT_EQ(Valor("SELECT mensagemretorno FROM vendas.nfecomunicacao WHERE idnotafiscal = 908 "
                  "AND tipo = 0 AND codigoretorno = 0"),
            "Sem resposta; substituído pelo documento de chave " + Chave(908) +
                " (100 - Autorizado o uso da NF-e).");
  EXPECT_NE(Chave(908), primeira); // a new random code
  EXPECT_EQ(Status(908), "3");
}

// Two sends in a row without a reply: the second finds nothing out and sends
// nothing; the third consults the same key again. No key is ever replaced
// while its fate is unknown.
TEST_F(ReenvioTest, AConsultationWithoutAReplySendsNothing) {
  const int antes = std::stoi(Comunicacoes(905));
  Simulador().Control("p", kRespostaPerdida);
  std::string mensagem;
  EXPECT_FALSE(Enviar(905, mensagem));
  const std::string chave = Chave(905);
  Simulador().Control("p", kRespostaPerdida);
  EXPECT_FALSE(Enviar(905, mensagem));
  EXPECT_EQ(Status(905), "1");
  EXPECT_EQ(Chave(905), chave);
  EXPECT_EQ(Trocas("NfeAutorizacao").size(), 1u);
  EXPECT_TRUE(Enviar(905, mensagem)) << mensagem;
  EXPECT_EQ(Chave(905), chave);
  EXPECT_EQ(Trocas("NfeAutorizacao").size(), 1u);
  const std::vector<std::string> historico = Historico(905, antes);
  ASSERT_EQ(historico.size(), 3u);
  EXPECT_EQ(historico[0], "0/100");
  EXPECT_EQ(historico[1].rfind("1/", 0), 0u); // no reply: nothing decided
  EXPECT_EQ(historico[2], "1/100");
  EXPECT_EQ(Status(905), "3");
}

// The status of an authorised invoice lost (set back to "Criada") with its
// record of the authorisation, or with its document: the new key meets the
// authority's refusal, which names the first. That key is consulted with the
// document stored for it and its authorisation taken; when its document is
// lost, the person is told.
TEST_F(ReenvioTest, ASecondKeyForAnAuthorisedNumberFollowsTheFirstKey) {
  SegundaChave(539);
}

// The same refusal as a key whose numeric code differs from the one of the
// NF-e the authority holds (562), on a copy of its own.
class NumeroComOutraChaveTest : public ReenvioTest {};
TEST_F(NumeroComOutraChaveTest, ADifferentNumericCodeFollowsTheKeyItsReasonNames) {
  Simulador().Control("p", "outrachave.cStat=562");
  SegundaChave(562);
}

void ReenvioTest::SegundaChave(int codigo) {
  for (const bool documento : {true, false}) {
    SCOPED_TRACE(documento ? "the first document stored" : "the first document lost");
    const int id = documento ? 910 : 916;
    const std::string nProt = Protocolo(*Autorizada(id));
    const std::string chave = Chave(id);
    // With its document, the authorisation is the authority's alone (its
    // record would make the invoice authorised again, nothing sent).
    Executar(
        "UPDATE vendas.notafiscal SET nfestatus = 1" +
        std::string(documento ? "" : ", nfexml = NULL, nfexmlassinado = NULL, nfechave = NULL") +
        " WHERE idnotafiscal = " + IntToStr(id));
    if (documento)
      Executar("DELETE FROM vendas.nfecomunicacao WHERE idnotafiscal = " + IntToStr(id));
    const int antes = std::stoi(Comunicacoes(id));
    std::string mensagem;
    EXPECT_EQ(Enviar(id, mensagem), documento);
    const std::string segunda = Campo(Trocas("NfeAutorizacao").back().reply, "chNFe");
    ASSERT_NE(segunda, chave);
    const std::string recusa =
        codigo == 539 ? "Falha no envio da NFe.\n\n539 - Rejeição: Duplicidade de NF-e, com "
                        "diferença na Chave de Acesso [chNFe: " +
                            chave + "]"
                      : "Falha no envio da NFe.\n\n562 - Rejeição: Código Numérico informado na "
                        "Chave de Acesso difere do Código Numérico da NF-e [chNFe:" +
                            chave + "]";
    if (documento) {
      EXPECT_EQ(mensagem, "A SEFAZ tem a NF-e de chave " + chave +
                              ", de um envio anterior: ela substitui o documento enviado agora "
                              "(chave " +
                              segunda +
                              "), que não tem validade.\n\nResultado do processamento: 100 - "
                              "Autorizado o uso da NF-e\nNúmero do protocolo de autorização de "
                              "uso: " +
                              nProt);
      EXPECT_EQ(Historico(id, antes), (std::vector<std::string>{"0/" + IntToStr(codigo), "1/100"}));
      EXPECT_EQ(Status(id), "3");
      EXPECT_EQ(Chave(id), chave);
    } else {
      EXPECT_EQ(mensagem,
                recusa + "\n\nO documento da chave " + chave + " não está gravado nesta NF-e.");
      EXPECT_EQ(Historico(id, antes), (std::vector<std::string>{"0/" + IntToStr(codigo)}));
      EXPECT_EQ(Status(id), "1");
    }
  }
}

// A send is recorded, key and signed document with it, before its request
// leaves: the connection killed under any statement of either save loses
// nothing the authority accepted. The next command connects anew by itself,
// and the resend consults the stored key instead of making a second one.
TEST_F(ReenvioTest, ASendIsRecordedBeforeItsRequestLeaves) {
  const struct {
    const char *nome;
    int id;
    const char *quando, *tabela, *condicao; // the statement the connection dies in
    bool enviada;                           // whether the request had left
  } casos[] = {
      {"the record's insert", 901, "BEFORE INSERT", "nfecomunicacao", "", false},
      {"the record's invoice row", 902, "BEFORE UPDATE", "notafiscal", "", false},
      {"the answer's invoice row", 913, "BEFORE UPDATE", "notafiscal", " WHEN (NEW.nfestatus = 3)",
       true},
      {"the answer's record", 914, "BEFORE UPDATE", "nfecomunicacao",
       " WHEN (OLD.codigoretorno = 5001 AND NEW.codigoretorno = 100)", true},
  };
  for (const auto &caso : casos) {
    SCOPED_TRACE(caso.nome);
    const std::string tabela = std::string("vendas.") + caso.tabela;
    Derrubar(std::string(caso.quando) + " ON " + tabela + " FOR EACH ROW" + caso.condicao);
    const int antes = std::stoi(Comunicacoes(caso.id));
    const std::string chaveAntes = Chave(caso.id);
    const std::size_t envios = Trocas("NfeAutorizacao").size();
    std::string mensagem;
    const std::string erro = MessageOf<std::exception>([&] { Enviar(caso.id, mensagem); });
    DerrubarNao(tabela);
    EXPECT_NE(erro.find("terminating connection"), std::string::npos) << erro;
    EXPECT_EQ(Status(caso.id), "1");
    EXPECT_EQ(Trocas("NfeAutorizacao").size() - envios, caso.enviada ? 1u : 0u);
    std::string chave = chaveAntes, nProt;
    if (caso.enviada) {
      EXPECT_EQ(erro.rfind("100 - Autorizado o uso da NF-e\n\nProtocolo: ", 0), 0u) << erro;
      EXPECT_NE(erro.find("\n\nA resposta não pôde ser gravada no banco de dados: "),
                std::string::npos);
      // The key stored is the one that left, with the request under way.
      chave = Chave(caso.id);
      EXPECT_NE(Trocas("NfeAutorizacao").back().request.find("Id=\"NFe" + chave + "\""),
                std::string::npos);
      nProt = Campo(Trocas("NfeAutorizacao").back().reply, "nProt");
      EXPECT_EQ(Historico(caso.id, antes), (std::vector<std::string>{"0/5001"}));
    } else {
      EXPECT_EQ(erro.rfind("Nada foi enviado à SEFAZ: o pedido não pôde ser gravado no banco "
                           "de dados.\n",
                           0),
                0u)
          << erro;
      EXPECT_EQ(Chave(caso.id), chaveAntes);
      EXPECT_TRUE(Historico(caso.id, antes).empty());
    }

    EXPECT_TRUE(Enviar(caso.id, mensagem)) << mensagem;
    EXPECT_EQ(Trocas("NfeAutorizacao").size() - envios, 1u); // never a second key
    EXPECT_EQ(Status(caso.id), "3");
    if (caso.enviada) {
      EXPECT_EQ(Chave(caso.id), chave);
      EXPECT_EQ(Historico(caso.id, antes), (std::vector<std::string>{"0/100", "1/100"}));
      EXPECT_EQ(Nota(caso.id)->ProtocoloAutorizacao(), nProt);
    } else {
      EXPECT_EQ(Historico(caso.id, antes), (std::vector<std::string>{"0/100"}));
    }
  }
}

// During an outage the authority answers without saying anything of the
// key: a service paused, a request refused, a server overloaded, a reply
// that is none. None of these settles a send whose answer was lost: the
// status stays, nothing is sent, and the same key is asked about again
// until the authority tells what became of it.
TEST_F(ReenvioTest, AnAnswerThatSaysNothingOfTheKeyLeavesTheSendUnsettled) {
  Simulador().Control("p", kRespostaPerdida);
  std::string mensagem;
  EXPECT_FALSE(Enviar(917, mensagem));
  const std::string chave = Chave(917);
  const std::string semSituacao = "A SEFAZ não informou a situação da NF-e agora: ";
  const std::string falhaChamada = "Falha na chamada do Web Service: 0 - ";
  const struct {
    std::string controle, mensagem;
  } casos[] = {
      {"cStat.NfeConsultaProtocolo=108",
       semSituacao + "108 - Serviço Paralisado Momentaneamente (curto prazo)"},
      {"cStat.NfeConsultaProtocolo=109", semSituacao + "109 - Serviço Paralisado sem Previsão"},
      {"cStat.NfeConsultaProtocolo=656", semSituacao + "656 - Rejeição: Consumo Indevido"},
      {"cStat.NfeConsultaProtocolo=999", semSituacao + "999 - Rejeição: Erro não catalogado"},
      {"falha=status\nfalha.vezes=1\nstatus.codigo=503\nstatus.corpo=Service Unavailable",
       falhaChamada + "Falha de comunicação com a SEFA. Tente novamente mais tarde."},
      {"falha=status\nfalha.vezes=1\nstatus.codigo=200\nstatus.tipo=application/soap+xml\n"
       "status.corpo=\x1F\x8B\x08\x01\xFF",
       falhaChamada +
           "Resposta inválida do webservice: resposta sem o retorno do serviço: [31][139][BS]"},
  };
  for (const auto &caso : casos) {
    SCOPED_TRACE(caso.controle);
    Simulador().Control("p", "cStat.NfeConsultaProtocolo=0\n" + caso.controle);
    EXPECT_FALSE(Enviar(917, mensagem));
    EXPECT_EQ(mensagem.rfind(caso.mensagem, 0), 0u) << mensagem;
    EXPECT_EQ(Status(917), "1");
    EXPECT_EQ(Chave(917), chave);
  }
  Simulador().Control("p", "cStat.NfeConsultaProtocolo=0");
  EXPECT_TRUE(Enviar(917, mensagem)) << mensagem;
  EXPECT_EQ(Chave(917), chave);
  EXPECT_EQ(Trocas("NfeAutorizacao").size(), 1u);
  EXPECT_EQ(Status(917), "3");
}

// A replica behind: the authority holds the first key, authorised, but its
// consultation does not find it (217), so a second key is sent; the refusal
// of that duplicate names the first key, which is followed: the invoice is
// authorised under it, with its own document and protocol.
TEST_F(ReenvioTest, TheKeyADuplicateNamesIsFollowedToItsAuthorisation) {
  const int antes = std::stoi(Comunicacoes(903));
  Simulador().Control("p", kRespostaPerdida);
  std::string mensagem;
  EXPECT_FALSE(Enviar(903, mensagem));
  const std::string primeira = Chave(903);
  const std::string nProt = Campo(Trocas("NfeAutorizacao").back().reply, "nProt");
  const std::string documento = Campo(Trocas("NfeAutorizacao").back().request, "DigestValue");
  Simulador().Control("p", "consulta.desconhecida=" + primeira);
  EXPECT_TRUE(Enviar(903, mensagem)) << mensagem;
  const std::string segunda = Campo(Trocas("NfeAutorizacao").back().reply, "chNFe");
  ASSERT_NE(segunda, primeira);
  EXPECT_EQ(mensagem,
            "A SEFAZ tem a NF-e de chave " + primeira +
                ", de um envio anterior: ela substitui o documento enviado agora (chave " +
                segunda +
                "), que não tem validade.\n\nResultado do processamento: 100 - "
                "Autorizado o uso da NF-e\nNúmero do protocolo de autorização de uso: " +
                nProt);
  // The first send is closed with the authorisation the duplicate led to.
  EXPECT_EQ(Historico(903, antes), (std::vector<std::string>{"0/100", "1/217", "0/539", "1/100"}));
  EXPECT_EQ(Status(903), "3");
  EXPECT_EQ(Chave(903), primeira);
  std::unique_ptr<TNfe> lida = Nota(903);
  EXPECT_EQ(lida->ProtocoloAutorizacao(), nProt);
  EXPECT_EQ(Campo(lida->XMLAssinado, "DigestValue"), documento);
  EXPECT_EQ(Valor("SELECT s.nf FROM vendas.saida s JOIN vendas.notafiscal nf USING (idsaida) "
                  "WHERE nf.idnotafiscal = 903"),
            "t");
}

// An invoice printed in contingency keeps the key its DANFE carries: its
// send without a reply, not found by the consultation (217), goes again
// under the same key, and the authority's duplicate (204) is followed to the
// authorisation it holds.
TEST_F(ReenvioTest, APrintedKeyIsSentAgainAndItsDuplicateFollowed) {
  const int antes = std::stoi(Comunicacoes(912));
  ImprimirEmContingencia(*Nota(912));
  const std::string impressa = Chave(912);
  Simulador().Control("p", kRespostaPerdida);
  std::string mensagem;
  EXPECT_FALSE(Enviar(912, mensagem));
  const std::string nProt = Campo(Trocas("NfeAutorizacao").back().reply, "nProt");
  Simulador().Control("p", "consulta.desconhecida=" + impressa);
  EXPECT_TRUE(Enviar(912, mensagem)) << mensagem;
  EXPECT_NE(mensagem.find("Resultado do processamento: 100 - Autorizado o uso da NF-e\nNúmero do "
                          "protocolo de autorização de uso: " +
                          nProt),
            std::string::npos)
      << mensagem;
  const std::vector<LoggedExchange> envios = Trocas("NfeAutorizacao");
  ASSERT_EQ(envios.size(), 2u);
  EXPECT_EQ(Campo(envios[1].reply, "chNFe"), impressa);
  EXPECT_NE(envios[1].reply.find("<cStat>204</cStat>"), std::string::npos) << envios[1].reply;
  EXPECT_EQ(Historico(912, antes), (std::vector<std::string>{"0/100", "1/217", "0/204", "1/100"}));
  EXPECT_EQ(Status(912), "3");
  EXPECT_EQ(Chave(912), impressa);
}

// The editing path's document survives a first consultation that does not
// answer (nothing is sent, the person is told) and one whose answer cannot be
// stored (the connection lost under its save); the next attempt sends the
// edit once the authority says it does not hold the first key.
TEST_F(ReenvioTest, TheEditSurvivesAConsultationWithoutAnswer) {
  Simulador().Control("p", "falha=derrubar\nfalha.vezes=1");
  std::string mensagem;
  EXPECT_FALSE(Enviar(915, mensagem));
  const std::string primeira = Chave(915);
  const std::size_t envios = Trocas("NfeAutorizacao").size();
  std::unique_ptr<TNfe> nfe = NotaComPrazoCurto(915);
  nfe->GerarXML(certificado_);
  nfe->XML = std::regex_replace(nfe->XML, std::regex("<xLgr>[^<]*</xLgr>"),
                                "<xLgr>Travessa Editada 12</xLgr>");
  const std::string editado = nfe->XML;
  nfe->Assinar();
  Simulador().Control("p", "cStat.NfeConsultaProtocolo=108");
  EXPECT_FALSE(nfe->Enviar(certificado_, 7, false, mensagem));
  EXPECT_EQ(mensagem, "A SEFAZ não informou a situação da NF-e agora: 108 - Serviço Paralisado "
                      "Momentaneamente (curto prazo)\n\nO XML editado não foi enviado: edite-o "
                      "novamente ao repetir o envio.");
  EXPECT_EQ(nfe->XML, editado);
  EXPECT_EQ(Chave(915), primeira);
  EXPECT_EQ(Trocas("NfeAutorizacao").size(), envios);

  Derrubar("BEFORE INSERT ON vendas.nfecomunicacao FOR EACH ROW");
  const std::string erro =
      MessageOf<std::exception>([&] { nfe->Enviar(certificado_, 7, false, mensagem); });
  DerrubarNao("vendas.nfecomunicacao");
  EXPECT_NE(erro.find("terminating connection"), std::string::npos) << erro;
  EXPECT_EQ(nfe->XML, editado);
  EXPECT_EQ(Trocas("NfeAutorizacao").size(), envios);

  Simulador().Control("p", "cStat.NfeConsultaProtocolo=0");
  EXPECT_TRUE(nfe->Enviar(certificado_, 7, false, mensagem)) << mensagem;
  ASSERT_EQ(Trocas("NfeAutorizacao").size(), envios + 1);
  EXPECT_NE(Trocas("NfeAutorizacao").back().request.find("<xLgr>Travessa Editada 12</xLgr>"),
            std::string::npos);
  EXPECT_EQ(Status(915), "3");
  EXPECT_NE(Chave(915), primeira);
}

// A send of key A whose reply was lost (the authority authorised it), a
// consultation that got no answer, then a print in contingency under key B,
// which the authority does not know (217): A's send is still under way, so
// the next send asks about A first and takes its authorisation, never
// sending a document of another key for the number.
TEST_F(ReenvioTest, AKeyLeftUnderWayIsAskedAboutAfterAnotherKeyWasNotFound) {
  Executar("DELETE FROM vendas.nfecomunicacao WHERE idnotafiscal = 915; "
           "UPDATE vendas.notafiscal SET nfestatus = 1, nfexml = NULL, nfexmlassinado = NULL, "
           "nfechave = NULL WHERE idnotafiscal = 915");
  Simulador().Control("p", kRespostaPerdida);
  std::string mensagem;
  EXPECT_FALSE(Enviar(915, mensagem));
  const std::string primeira = Chave(915);
  const std::string nProt = Campo(Trocas("NfeAutorizacao").back().reply, "nProt");
  ASSERT_EQ(nProt.size(), 15u);
  Simulador().Control("p", "cStat.NfeConsultaProtocolo=108");
  Nota(915)->Consultar(certificado_, 7, mensagem);
  Simulador().Control("p", "cStat.NfeConsultaProtocolo=0");
  ImprimirEmContingencia(*Nota(915));
  const std::string impressa = Chave(915);
  ASSERT_NE(impressa, primeira);
  Nota(915)->Consultar(certificado_, 7, mensagem);
  EXPECT_EQ(mensagem, "NF-e não autorizada: 217 - Rejeição: NF-e não consta na base de dados da "
                      "SEFAZ");
  EXPECT_EQ(Status(915), "4");

  EXPECT_TRUE(Enviar(915, mensagem)) << mensagem;
  EXPECT_EQ(Trocas("NfeAutorizacao").size(), 1u);
  EXPECT_NE(Trocas("NfeConsultaProtocolo").back().request.find("<chNFe>" + primeira + "</chNFe>"),
            std::string::npos);
  EXPECT_EQ(Status(915), "3");
  EXPECT_EQ(Chave(915), primeira);
  EXPECT_EQ(Nota(915)->ProtocoloAutorizacao(), nProt);
}

// The editing path: the edited text is read into the component and signed
// again, so what goes out carries the edit in the writer's form.
TEST_F(EnvioTest, AnEditedStreetReachesTheAuthority) {
  std::unique_ptr<TNfe> nfe = Nota(907);
  nfe->GerarXML(certificado_);
  const std::string rua = Campo(nfe->XML, "xLgr");
  ASSERT_FALSE(rua.empty());
  nfe->XML = runtime::StringReplace(FormatXml(nfe->XML), "<xLgr>" + rua + "</xLgr>",
                                    "<xLgr>Travessa Editada 12</xLgr>", runtime::rfReplaceAll);
  const std::string editado = nfe->XML;
  nfe->Assinar();
  std::string mensagem;
  ASSERT_TRUE(nfe->Enviar(certificado_, 7, false, mensagem)) << mensagem;
  const std::vector<LoggedExchange> envios = Trocas("NfeAutorizacao");
  ASSERT_EQ(envios.size(), 1u);
  EXPECT_NE(envios[0].request.find("<xLgr>Travessa Editada 12</xLgr>"), std::string::npos);
  EXPECT_EQ(envios[0].request.find("<xLgr>" + rua + "</xLgr>"), std::string::npos);
  EXPECT_EQ(nfe->XML, editado);
}

// The send signs and validates its document once, before storing it; the
// batch then goes as it was stored.
TEST_F(EnvioTest, TheDocumentIsSignedOnceForItsSend) {
  std::unique_ptr<TNfe> nfe = Nota(908);
  nfe->GerarXML(certificado_);
  nfe->Assinar(); // the editing path: the send signs it with the chosen certificate
  int assinaturas = 0;
  nfe->ComponenteNFe->SetOnAntesDeAssinar(
      [&assinaturas](std::string &, const std::string &elemento, const std::string &,
                     const std::string &, const std::string &,
                     const std::string &) { assinaturas += elemento == "NFe"; });
  std::string mensagem;
  ASSERT_TRUE(nfe->Enviar(certificado_, 7, false, mensagem)) << mensagem;
  EXPECT_EQ(assinaturas, 1);
  const std::vector<LoggedExchange> envios = Trocas("NfeAutorizacao");
  ASSERT_EQ(envios.size(), 1u);
  const std::string assinado = base::ConverterAnsiParaUtf8(
      Valor("SELECT convert_from(nfexmlassinado, 'WIN1252') FROM vendas.notafiscal "
            "WHERE idnotafiscal = 908"));
  EXPECT_EQ(Campo(envios[0].request, "SignatureValue"), Campo(assinado, "SignatureValue"));
}

// A batch the authority answers with a receipt is polled after the
// configured wait (on the test's clock): the receipt's protocol is the
// answer, recorded with the receipt, and the invoice is authorised.
TEST_F(EnvioTest, ABatchAnsweredWithAReceiptTakesTheProtocolOfItsReceipt) {
  runtime::FakeClock relogio{runtime::NowUtc()};
  runtime::ScopedClock escopo{relogio};
  Simulador().Control("p", "cStat.NfeAutorizacao=103");
  std::unique_ptr<TNfe> nfe = Nota(917);
  std::string mensagem;
  EXPECT_TRUE(nfe->Enviar(certificado_, 7, true, mensagem)) << mensagem;
  EXPECT_EQ(relogio.Slept(), std::chrono::milliseconds(180000));
  const std::vector<LoggedExchange> consultas = Trocas("NFeRetAutorizacao");
  ASSERT_EQ(consultas.size(), 1u);
  const std::string nProt = Campo(consultas[0].reply, "nProt");
  EXPECT_EQ(mensagem, "100 - Autorizado o uso da NF-e\n\nProtocolo: " + nProt + ".");
  EXPECT_EQ(Status(917), "3");
  EXPECT_EQ(UltimaComunicacao(917),
            (std::vector<std::string>{"0", "100", "Autorizado o uso da NF-e", nProt,
                                      Campo(consultas[0].reply, "nRec"), "7"}));
  // The stored reply holds the protocol the DANFE prints.
  EXPECT_NE(nfe->XMLRetornoAutorizacao().find("<nProt>" + nProt + "</nProt>"), std::string::npos);
}

// An answer about another document, or one read only in part, is never
// taken for the invoice's: the send is a failed transmission (5001) that says
// why, and the invoice stays as it was.
TEST_F(EnvioTest, RepliesNotAboutTheDocumentSentAreFailedSends) {
  const struct {
    int id;
    const char *controle;
    const char *motivo;
  } casos[] = {
      {902, "digVal.diferente=1", "DigestValue do documento "},
      {910, "protocolo.ilegivel=1", "Resposta do webservice ilegível."},
  };
  for (const auto &caso : casos) {
    SCOPED_TRACE(caso.controle);
    Simulador().Control("p", std::string("reiniciar=1\n") + caso.controle);
    std::string mensagem;
    std::unique_ptr<TNfe> nfe = Nota(caso.id);
    EXPECT_FALSE(nfe->Enviar(certificado_, 7, true, mensagem));
    const std::string falha = std::string("Resposta inválida do webservice: ") + caso.motivo;
    EXPECT_EQ(mensagem.rfind("Falha no envio da NFe.\n\n5001 - " + falha, 0), 0u) << mensagem;
    EXPECT_EQ(Status(caso.id), "1");
    const std::vector<std::string> comunicacao = UltimaComunicacao(caso.id);
    EXPECT_EQ(comunicacao[1], "5001");
    EXPECT_EQ(comunicacao[2].rfind(falha, 0), 0u) << comunicacao[2];
    EXPECT_EQ(comunicacao[3], "");
    // What was sent is stored, in the invoice and its record: the authority
    // may hold it.
    EXPECT_EQ(UltimoRetorno(caso.id), nfe->XMLAssinado);
    EXPECT_EQ(
        Valor("SELECT nfechave FROM vendas.notafiscal WHERE idnotafiscal = " + IntToStr(caso.id)),
        nfe->Identificacao.Chave);
  }
}

// Two program instances on one invoice, each with its own connection: what
// one station loaded is never stored over what the other stored meanwhile,
// and whatever the authority was left holding is found again.
class EstacoesTest : public EnvioTest {
protected:
  using EnvioTest::Nota;
  // Invoice \p id as \p estacao loads it, its component talking to the
  // simulator.
  std::unique_ptr<TNfe> Nota(int id, test::OutraEstacao *estacao) {
    std::unique_ptr<TNfe> nfe = estacao->Carregar(id);
    Apontar(*nfe);
    nfe->ComponenteNFe->Configuracoes().Arquivos().SetSalvar(false);
    return nfe;
  }
  std::string Coluna(const std::string &coluna, int id) {
    return Valor("SELECT " + coluna +
                 " FROM vendas.notafiscal WHERE idnotafiscal = " + IntToStr(id));
  }
  std::string Chave(int id) { return Coluna("nfechave", id); }
  // How many records of invoice \p id hold protocol \p nProt.
  std::string Registros(int id, const std::string &nProt) {
    return Valor("SELECT count(*) FROM vendas.nfecomunicacao WHERE idnotafiscal = " + IntToStr(id) +
                 " AND numeroprotocolo = '" + nProt + "'");
  }
  // The protocol of the newest event the simulator registered.
  std::string UltimoEventoRegistrado() {
    return Primeiro(Trocas("RecepcaoEvento").back().reply,
                    "<cStat>135</cStat>.*?<nProt>([0-9]{15})</nProt>");
  }
  // \p nfe's cancellation, or its correction letter of \p texto: whether
  // the authority registered it; \p mensagem takes the message.
  bool Evento(TNfe &nfe, bool cancelamento, std::string &mensagem,
              const std::string &texto = "Peso bruto correto: 10 kg") {
    std::string documento;
    return cancelamento ? nfe.Cancelar(certificado_, "Pedido cancelado pelo cliente", mensagem, 7)
                        : nfe.EnviarCartaCorrecao(certificado_, 7, documento, mensagem,
                                                  runtime::Now(), texto);
  }
  // The first match of \p padrao's group in \p texto.
  static std::string Primeiro(const std::string &texto, const std::string &padrao) {
    std::smatch achado;
    return std::regex_search(texto, achado, std::regex(padrao)) ? achado[1].str() : "";
  }
};

// This station loaded the invoice; the other then sent it: authorised, or
// printed in contingency and sent without an answer (the status and the key
// are the same as loaded, the send under way is not). This station's send
// stores and sends nothing, and says why.
TEST_F(EstacoesTest, AStaleLoadSendsNothingOverAnotherStationsSend) {
  test::OutraEstacao outra(copia_);
  const struct {
    int id;
    bool contingencia;
    const char *controle; // the other station's send
    const char *status, *historico;
  } casos[] = {
      {905, false, "", "Processada OK", "0/100"},
      {906, true, "atraso=120000\natraso.vezes=1", "Impressa Contingência", "0/5001"},
  };
  for (const auto &caso : casos) {
    SCOPED_TRACE(caso.status);
    if (caso.contingencia)
      ImprimirEmContingencia(*Nota(caso.id, &outra));
    std::unique_ptr<TNfe> nfe = Nota(caso.id);
    std::unique_ptr<TNfe> daOutra = Nota(caso.id, &outra);
    daOutra->ComponenteNFe->Configuracoes().WebServices().SetTimeOut(2000);
    Simulador().Control("p", caso.controle);
    std::string mensagem;
    daOutra->Enviar(certificado_, 8, true, mensagem);
    const std::string chave = Chave(caso.id);
    const std::size_t envios = Trocas("NfeAutorizacao").size();

    EXPECT_EQ(
        MessageOf<NotaAlteradaException>([&] { nfe->Enviar(certificado_, 7, true, mensagem); }),
        std::string("Nada foi enviado à SEFAZ.\nA NF-e foi alterada em outra estação. "
                    "Situação atual: \"") +
            caso.status + "\".");
    EXPECT_EQ(Trocas("NfeAutorizacao").size(), envios);
    EXPECT_EQ(Chave(caso.id), chave);
    EXPECT_EQ(Historico(caso.id), std::vector<std::string>{caso.historico});
  }
}

// This station loaded an authorised invoice; the other cancelled it. A
// correction letter is then neither sent nor stored over the cancellation.
TEST_F(EstacoesTest, ALetterIsNotSentOverAnotherStationsCancellation) {
  std::unique_ptr<TNfe> nfe = Autorizada(902);
  test::OutraEstacao outra(copia_);
  Cancelar(*Nota(902, &outra));
  const std::size_t eventos = Trocas("RecepcaoEvento").size();
  std::string documento, mensagem;
  EXPECT_EQ(MessageOf<NotaAlteradaException>([&] {
              nfe->EnviarCartaCorrecao(certificado_, 7, documento, mensagem, runtime::Now(),
                                       "Peso bruto correto: 10 kg");
            }),
            "Nada foi enviado à SEFAZ.\nA NF-e foi alterada em outra estação. Situação atual: "
            "\"Cancelada\".");
  EXPECT_EQ(Trocas("RecepcaoEvento").size(), eventos);
  EXPECT_EQ(Coluna("nfestatus || '/' || cancelada::text", 902), "6/true");
  EXPECT_EQ(Historico(902), (std::vector<std::string>{"0/100", "2/135"}));
}

// While this station's request is on its way, the other finds it recorded
// and asks the authority, which does not hold it yet (217), or goes on to
// print it in contingency after that answer, under a key of its own. The
// authorisation that then comes is the invoice's all the same: its key and
// document, status 3, the sale invoiced; the other's records stay as it
// stored them. A "not found" about that key afterwards changes nothing, and
// the invoice is never sent under another key.
TEST_F(EstacoesTest, AnAuthorisationOutranksWhatAnotherStationStoredMeanwhile) {
  test::OutraEstacao outra(copia_);
  const struct {
    int id;
    bool contingencia; // the other prints in contingency after its consultation
    std::vector<std::string> historico;
  } casos[] = {{907, false, {"0/100", "1/217"}}, {915, true, {"0/100", "1/217"}}};
  for (const auto &caso : casos) {
    SCOPED_TRACE(caso.id);
    std::unique_ptr<TNfe> nfe = Nota(caso.id);
    std::string consultada, chaveDaOutra;
    nfe->ComponenteNFe->WebServices().Recepcao().AntesDeTransmitir = [&] {
      std::unique_ptr<TNfe> daOutra = Nota(caso.id, &outra);
      daOutra->Consultar(certificado_, 8, consultada);
      if (!caso.contingencia)
        return;
      std::unique_ptr<TNfe> impressa = Nota(caso.id, &outra);
      ImprimirEmContingencia(*impressa);
      chaveDaOutra = impressa->Identificacao.Chave;
    };
    std::string mensagem;
    EXPECT_TRUE(nfe->Enviar(certificado_, 7, true, mensagem)) << mensagem;
    nfe->ComponenteNFe->WebServices().Recepcao().AntesDeTransmitir = nullptr;
    EXPECT_EQ(consultada,
              "NF-e não autorizada: 217 - Rejeição: NF-e não consta na base de dados da SEFAZ");
    const std::string chave = nfe->Identificacao.Chave;
    const std::string nProt =
        Primeiro(Trocas("NfeAutorizacao").back().reply, "<nProt>([0-9]+)</nProt>");
    ASSERT_EQ(nProt.size(), 15u);
    EXPECT_EQ(mensagem, "100 - Autorizado o uso da NF-e\n\nProtocolo: " + nProt + ".");
    if (caso.contingencia) {
      EXPECT_EQ(chaveDaOutra.size(), 44u); // printed under a key of its own
      EXPECT_NE(chaveDaOutra, chave);
    }
    EXPECT_EQ(Coluna("nfestatus || '/' || nfechave || '/' || nfetipoemissao", caso.id),
              "3/" + chave + "/1");
    EXPECT_EQ(Valor("SELECT s.nf::text FROM vendas.notafiscal JOIN vendas.saida s "
                    "USING (idsaida) WHERE idnotafiscal = " +
                    IntToStr(caso.id)),
              "true");
    EXPECT_EQ(Historico(caso.id), caso.historico);
    std::unique_ptr<TNfe> lida = Nota(caso.id);
    EXPECT_EQ(lida->ProtocoloAutorizacao(), nProt);
    EXPECT_EQ(Primeiro(lida->XMLAssinado, "Id=\"NFe([0-9]{44})\""), chave);

    // The authority's consultation service, behind its authorisation, says
    // "not found" again: the invoice stays authorised.
    Simulador().Control("p", "consulta.desconhecida=" + chave);
    EXPECT_TRUE(Nota(caso.id, &outra)->Consultar(certificado_, 8, consultada));
    EXPECT_EQ(consultada, "NF-e não autorizada: 217 - Rejeição: NF-e não consta na base de dados "
                          "da SEFAZ\n\nA autorização de uso desta chave está gravada (protocolo " +
                              nProt + ") e prevalece: a NF-e continua \"Processada OK\".");
    EXPECT_EQ(Coluna("nfestatus || '/' || nfechave", caso.id), "3/" + chave);
    Simulador().Control("p", "consulta.desconhecida=");
  }
}

// An invoice stored as "Processada ERRO" beside the authorisation of its
// key (an older version stored a later "not found" over it): a send mints
// no other key for its number and sends nothing; the invoice becomes
// authorised again.
TEST_F(EstacoesTest, AnAuthorisationHeldIsNeverSentUnderAnotherKey) {
  const std::string chave = Autorizada(903)->Identificacao.Chave;
  const std::string nProt =
      Primeiro(Trocas("NfeAutorizacao").back().reply, "<nProt>([0-9]+)</nProt>");
  Executar("INSERT INTO vendas.nfecomunicacao (idnotafiscal, tipo, codigoretorno, "
           "mensagemretorno, idusuario, numeroprotocolo) VALUES (903, 1, 217, 'Rejeição: NF-e "
           "não consta', 8, ''); "
           "UPDATE vendas.notafiscal SET nfestatus = 4 WHERE idnotafiscal = 903");
  const std::size_t trocas = Simulador().Log("p").size();
  std::string mensagem;
  EXPECT_TRUE(Nota(903)->Enviar(certificado_, 7, true, mensagem)) << mensagem;
  EXPECT_EQ(mensagem, "A NF-e já tem autorização de uso gravada e volta à situação \"Processada "
                      "OK\".\n\nProtocolo: " +
                          nProt + ".");
  EXPECT_EQ(Coluna("nfestatus || '/' || nfechave", 903), "3/" + chave);
  EXPECT_EQ(Simulador().Log("p").size(), trocas);
}

// An invoice authorised, then cancelled, stored again as "Processada ERRO"
// beside a "not found" (by an older version, or by a station whose
// authority's replica was behind): the cancellation outranks any
// resumption. A send makes it cancelled again (marked so, its sale
// invoiced), sends nothing, and a station that loaded it before stores
// nothing over that; a consultation the authority answers "not found"
// leaves it cancelled.
TEST_F(EstacoesTest, ACancellationHeldIsNeverResumedAsAnAuthorisation) {
  std::unique_ptr<TNfe> nfe = Autorizada(912);
  const std::string chave = nfe->Identificacao.Chave;
  Cancelar(*nfe);
  const std::string nProt = Valor(
      "SELECT numeroprotocolo FROM vendas.nfecomunicacao WHERE idnotafiscal = 912 AND tipo = 2");
  ASSERT_EQ(nProt.size(), 15u);
  const auto naoConsta = [&] {
    Executar("INSERT INTO vendas.nfecomunicacao (idnotafiscal, tipo, codigoretorno, "
             "mensagemretorno, idusuario, numeroprotocolo) VALUES (912, 1, 217, 'Rejeição: NF-e "
             "não consta', 8, ''); "
             "UPDATE vendas.notafiscal SET nfestatus = 4, cancelada = false WHERE idnotafiscal = "
             "912; "
             "UPDATE vendas.saida SET nf = false WHERE idsaida = (SELECT idsaida FROM "
             "vendas.notafiscal WHERE idnotafiscal = 912)");
  };
  const auto estado = [&] {
    return Coluna("nfestatus || '/' || cancelada::text || '/' || nfechave", 912) + "/" +
           Valor("SELECT s.nf::text FROM vendas.notafiscal JOIN vendas.saida s USING (idsaida) "
                 "WHERE idnotafiscal = 912");
  };
  const std::string cancelada = "6/true/" + chave + "/true";
  naoConsta();
  test::OutraEstacao outra(copia_);
  std::unique_ptr<TNfe> daOutra = Nota(912, &outra);
  const std::size_t trocas = Simulador().Log("p").size();
  std::string mensagem;
  EXPECT_FALSE(Nota(912)->Enviar(certificado_, 7, true, mensagem));
  EXPECT_EQ(mensagem, "A NF-e tem cancelamento gravado e volta à situação \"Cancelada\".\n\n"
                      "Protocolo: " +
                          nProt + ".");
  EXPECT_EQ(estado(), cancelada);
  EXPECT_EQ(
      MessageOf<NotaAlteradaException>([&] { daOutra->Enviar(certificado_, 8, true, mensagem); }),
      "A NF-e tem cancelamento gravado e volta à situação \"Cancelada\".\n\nProtocolo: " + nProt +
          ".\n\nA resposta não foi gravada.\nA NF-e foi alterada em outra estação. "
          "Situação atual: \"Cancelada\".");
  EXPECT_EQ(estado(), cancelada);
  EXPECT_EQ(Simulador().Log("p").size(), trocas);

  naoConsta();
  Simulador().Control("p", "consulta.desconhecida=" + chave);
  EXPECT_TRUE(Nota(912, &outra)->Consultar(certificado_, 8, mensagem));
  Simulador().Control("p", "consulta.desconhecida=");
  EXPECT_EQ(mensagem, "NF-e não autorizada: 217 - Rejeição: NF-e não consta na base de dados da "
                      "SEFAZ\n\nO cancelamento desta chave está gravado (protocolo " +
                          nProt + ") e prevalece: a NF-e continua \"Cancelada\".");
  EXPECT_EQ(estado(), cancelada);
}

// A cancellation known from a consultation (its record's protocol is the
// authorisation's) resumes the invoice cancelled, and a later "not found"
// leaves it so: the messages name the protocol of the cancellation's event.
TEST_F(EstacoesTest, AResumedCancellationNamesItsOwnProtocol) {
  const int id = 18;
  std::unique_ptr<TNfe> nfe = Autorizada(id);
  const std::string chave = nfe->Identificacao.Chave;
  const std::string autorizacao = Protocolo(*nfe);
  Cancelar(*Nota(id));
  const std::string cancelamento = UltimoEventoRegistrado();
  ASSERT_EQ(cancelamento.size(), 15u);
  // Only the consultation that found it cancelled holds the cancellation.
  Executar("DELETE FROM vendas.nfecomunicacao WHERE tipo = 2 AND idnotafiscal = " + IntToStr(id));
  std::string mensagem;
  EXPECT_TRUE(Nota(id)->Consultar(certificado_, 7, mensagem));
  ASSERT_EQ(Valor("SELECT numeroprotocolo FROM vendas.nfecomunicacao WHERE tipo = 1 AND "
                  "idnotafiscal = " +
                  IntToStr(id)),
            autorizacao);
  Executar("UPDATE vendas.notafiscal SET nfestatus = 4 WHERE idnotafiscal = " + IntToStr(id));
  EXPECT_FALSE(Nota(id)->Enviar(certificado_, 7, true, mensagem));
  EXPECT_EQ(mensagem, "A NF-e tem cancelamento gravado e volta à situação \"Cancelada\".\n\n"
                      "Protocolo: " +
                          cancelamento + ".");
  Simulador().Control("p", "consulta.desconhecida=" + chave);
  EXPECT_TRUE(Nota(id)->Consultar(certificado_, 7, mensagem));
  Simulador().Control("p", "consulta.desconhecida=");
  EXPECT_EQ(mensagem, "NF-e não autorizada: 217 - Rejeição: NF-e não consta na base de dados da "
                      "SEFAZ\n\nO cancelamento desta chave está gravado (protocolo " +
                          cancelamento + ") e prevalece: a NF-e continua \"Cancelada\".");
  EXPECT_EQ(Coluna("nfestatus || '/' || cancelada::text", id), "6/true");
}

// The invoice's authorisation is recorded under its key, beside a
// cancellation or a denial without one (as an older version stored them,
// without their documents), and another key is named by a consultation: that
// record may be the stored key's or not, so nothing is resumed from the
// records. A send asks the authority instead, which holds the key cancelled,
// or authorised: the invoice takes that, and nothing is sent.
TEST_F(EstacoesTest, ADecisionNoKeyClaimsIsAskedAboutNotResumedOver) {
  const struct {
    int id;
    bool cancelada; // else a denial recorded without its document
    const char *mensagem, *estado;
  } casos[] = {
      {19, true, "NF-e Cancelada: 101 - ", "6/true"},
      {21, false, "Resultado do processamento: 100 - ", "3/false"},
  };
  for (const auto &caso : casos) {
    SCOPED_TRACE(caso.id);
    const std::string id = IntToStr(caso.id);
    // The sample's records of it (an earlier system's, naming no key) go:
    // each case holds the one keyless decision it is about.
    Executar("DELETE FROM vendas.nfecomunicacao WHERE idnotafiscal = " + id);
    std::unique_ptr<TNfe> nfe = Autorizada(caso.id);
    std::string outraChave = nfe->Identificacao.Chave;
    outraChave[40] = outraChave[40] == '1' ? '2' : '1';
    if (caso.cancelada) {
      Cancelar(*Nota(caso.id));
      Executar("UPDATE vendas.nfecomunicacao SET xmlretorno = '' WHERE tipo = 2 AND "
               "idnotafiscal = " +
               id);
    } else {
      Executar("INSERT INTO vendas.nfecomunicacao (idnotafiscal, tipo, codigoretorno, "
               "mensagemretorno, idusuario, numeroprotocolo) VALUES (" +
               id + ", 1, 302, 'Uso Denegado', 8, '')");
    }
    Executar("INSERT INTO vendas.nfecomunicacao (idnotafiscal, tipo, codigoretorno, "
             "mensagemretorno, idusuario, numeroprotocolo, xmlretorno) VALUES (" +
             id +
             ", 1, 217, 'Rejeição: NF-e não consta', 8, '', convert_to('<retConsSitNFe>"
             "<chNFe>" +
             outraChave +
             "</chNFe></retConsSitNFe>', 'WIN1252')); "
             "UPDATE vendas.notafiscal SET nfestatus = 4, cancelada = false WHERE idnotafiscal = " +
             id);
    const std::size_t consultas = Trocas("NfeConsultaProtocolo").size();
    const std::size_t envios = Trocas("NfeAutorizacao").size();
    std::string mensagem;
    EXPECT_EQ(Nota(caso.id)->Enviar(certificado_, 7, true, mensagem), !caso.cancelada) << mensagem;
    EXPECT_EQ(mensagem.rfind(caso.mensagem, 0), 0u) << mensagem;
    EXPECT_EQ(Trocas("NfeConsultaProtocolo").size(), consultas + 1);
    EXPECT_EQ(Trocas("NfeAutorizacao").size(), envios);
    EXPECT_EQ(Coluna("nfestatus || '/' || cancelada::text", caso.id), caso.estado);
  }
}

// While this station's cancellation or correction letter is on its way,
// the other prints the DANFE or consults the invoice. What the authority
// registered is the invoice's all the same: the cancellation cancels it
// (status 6, marked cancelled), so the next print hands out the
// cancellation; the letter is told as sent and stored once, the invoice as
// the other left it.
TEST_F(EstacoesTest, AnEventRegisteredWhileAnotherStationPrintsOrConsultsShapesTheInvoice) {
  test::OutraEstacao outra(copia_);
  const struct {
    int id;
    bool cancelamento, imprime;
    const char *estado; // nfestatus/cancelada after
    std::vector<std::string> historico;
  } casos[] = {
      {910, true, true, "6/true", {"0/100", "2/135"}},
      {914, true, false, "6/true", {"0/100", "2/135", "1/100"}},
      {916, false, true, "5/false", {"0/100", "3/135"}},
      {917, false, false, "3/false", {"0/100", "3/135", "1/100"}},
  };
  for (const auto &caso : casos) {
    SCOPED_TRACE(caso.id);
    Autorizada(caso.id);
    std::unique_ptr<TNfe> nfe = Nota(caso.id);
    fiscal::services::TDFeWebService &eventos = nfe->ComponenteNFe->WebServices().EnvEvento();
    eventos.AntesDeTransmitir = [&] {
      std::unique_ptr<TNfe> daOutra = Nota(caso.id, &outra);
      std::string consultada;
      if (!caso.imprime) {
        daOutra->Consultar(certificado_, 8, consultada);
        return;
      }
      daOutra->Status = 5; // as the print stores it
      daOutra->Salvar();
    };
    std::string documento, mensagem;
    const bool aceito =
        caso.cancelamento
            ? nfe->Cancelar(certificado_, "Pedido cancelado pelo cliente", mensagem, 7)
            : nfe->EnviarCartaCorrecao(certificado_, 7, documento, mensagem, runtime::Now(),
                                       "Peso bruto correto: 10 kg");
    eventos.AntesDeTransmitir = nullptr;
    EXPECT_TRUE(aceito) << mensagem;
    EXPECT_EQ(mensagem, std::string(caso.cancelamento ? "NFe cancelada com sucesso."
                                                      : "Carta de Correção enviada com sucesso.") +
                            "\nEvento registrado e vinculado a NF-e");
    EXPECT_EQ(Coluna("nfestatus || '/' || cancelada::text", caso.id), caso.estado);
    EXPECT_EQ(Historico(caso.id), caso.historico);
    EXPECT_EQ(Nota(caso.id)->Status, std::stoi(caso.estado));
  }
}

// Two stations send one invoice a second apart: the second loaded it while
// the first's request was on its way, so it asks the authority about that
// key and hears it authorised, which the first has stored meanwhile. The
// second is told, as information, and stores nothing over the first.
TEST_F(EstacoesTest, TheSameAuthorisationFoundByAnotherStationIsToldAsInformation) {
  std::unique_ptr<TNfe> nfe = Nota(913);
  test::OutraEstacao outra(copia_);
  std::unique_ptr<TNfe> daOutra;
  nfe->ComponenteNFe->WebServices().Recepcao().AntesDeTransmitir = [&] {
    daOutra = Nota(913, &outra);
  };
  std::string mensagem;
  ASSERT_TRUE(nfe->Enviar(certificado_, 7, true, mensagem)) << mensagem;
  nfe->ComponenteNFe->WebServices().Recepcao().AntesDeTransmitir = nullptr;
  ASSERT_TRUE(daOutra && daOutra->EnvioPendente());
  const std::string nProt =
      Primeiro(Trocas("NfeAutorizacao").back().reply, "<nProt>([0-9]+)</nProt>");

  EXPECT_TRUE(daOutra->Enviar(certificado_, 8, true, mensagem)) << mensagem;
  EXPECT_EQ(mensagem, "Resultado do processamento: 100 - Autorizado o uso da NF-e\n"
                      "Número do protocolo de autorização de uso: " +
                          nProt +
                          "\n\nOutra estação já gravou esta situação da NF-e: \"Processada "
                          "OK\".");
  EXPECT_EQ(Trocas("NfeAutorizacao").size(), 1u);
  EXPECT_EQ(Coluna("nfestatus || '/' || nfechave", 913), "3/" + nfe->Identificacao.Chave);
  // Its consultation is recorded beside the first's send.
  EXPECT_EQ(Historico(913), (std::vector<std::string>{"0/100", "1/100"}));
}

// While this station's request is on its way, the other finds the invoice
// authorised and cancels it. The authorisation that then comes contradicts
// nothing (the authority cancels only what it authorised): its record is
// stored, the invoice stays cancelled, and the person is told.
TEST_F(EstacoesTest, ALateAuthorisationOfAKeyCancelledSinceIsToldAsInformation) {
  std::unique_ptr<TNfe> nfe = Nota(908);
  nfe->ComponenteNFe->WebServices().Recepcao().AntesDeTransmitir = [] {
    // As the other station's cancellation stores it, under the key sent.
    Executar("UPDATE vendas.notafiscal SET nfestatus = 6, cancelada = true WHERE idnotafiscal = "
             "908");
    Executar("INSERT INTO vendas.nfecomunicacao (idnotafiscal, tipo, codigoretorno, "
             "numeroprotocolo) VALUES (908, 2, 135, '115000000000001')");
  };
  std::string mensagem;
  EXPECT_TRUE(nfe->Enviar(certificado_, 7, true, mensagem)) << mensagem;
  nfe->ComponenteNFe->WebServices().Recepcao().AntesDeTransmitir = nullptr;
  const std::string nProt =
      Primeiro(Trocas("NfeAutorizacao").back().reply, "<nProt>([0-9]+)</nProt>");
  EXPECT_EQ(mensagem, "100 - Autorizado o uso da NF-e\n\nProtocolo: " + nProt +
                          ".\n\nOutra estação já gravou o cancelamento desta NF-e: a "
                          "autorização foi gravada no histórico e a NF-e continua \"Cancelada\".");
  EXPECT_EQ(Coluna("nfestatus || '/' || cancelada::text || '/' || nfechave", 908),
            "6/true/" + nfe->Identificacao.Chave);
  EXPECT_EQ(Historico(908), (std::vector<std::string>{"0/100", "2/135"}));
}

// While this station's letter is on its way, the other stores the invoice
// denied under its key, or settled under another key. The letter the
// authority registered is kept in the history, the invoice stays as the
// other stored it, and the person reads the contradiction.
TEST_F(EstacoesTest, ALetterOverAContradictingStationIsToldSo) {
  const int id = 4; // of the certificate's second company, used by no other case here
  const std::string chave = Autorizada(id)->Identificacao.Chave;
  std::string outraChave = chave;
  outraChave[40] = outraChave[40] == '1' ? '2' : '1'; // its code: another document
  const struct {
    int status;
    std::string chave;
  } casos[] = {{8, chave}, {3, outraChave}};
  std::vector<std::string> historico = Historico(id);
  for (const auto &caso : casos) {
    SCOPED_TRACE(caso.status);
    // Authorised under its key, as this station loads it.
    Executar("UPDATE vendas.notafiscal SET nfestatus = 3, nfechave = '" + chave +
             "' WHERE idnotafiscal = " + IntToStr(id));
    std::unique_ptr<TNfe> nfe = Nota(id);
    nfe->ComponenteNFe->WebServices().EnvEvento().AntesDeTransmitir = [&] {
      Executar("UPDATE vendas.notafiscal SET nfestatus = " + IntToStr(caso.status) +
               ", nfechave = '" + caso.chave + "' WHERE idnotafiscal = " + IntToStr(id));
    };
    std::string documento, mensagem;
    EXPECT_TRUE(nfe->EnviarCartaCorrecao(certificado_, 7, documento, mensagem, runtime::Now(),
                                         "Peso bruto correto: 10 kg"))
        << mensagem;
    EXPECT_EQ(mensagem, "Carta de Correção enviada com sucesso.\nEvento registrado e vinculado a "
                        "NF-e\n\nAtenção: outra estação gravou esta NF-e como \"" +
                            NomeStatus(caso.status) + "\", com a chave " + caso.chave +
                            ", o que contradiz a Carta de Correção registrada pela SEFAZ para a "
                            "chave " +
                            chave + ": ela foi gravada só no histórico.");
    EXPECT_EQ(Coluna("nfestatus || '/' || nfechave", id), IntToStr(caso.status) + "/" + caso.chave);
    historico.push_back("3/135");
    EXPECT_EQ(Historico(id), historico);
  }
}

// While this station's consultation is on its way, the other stores the
// invoice denied under the key it holds. The authorisation the consultation
// then finds contradicts that, so the invoice stays as the other stored it;
// the consultation, a record made by this command, goes into the history
// all the same, and the person is told where it went.
TEST_F(EstacoesTest, AConsultationTheInvoiceRefusesStaysInTheHistory) {
  const int id = 13;
  const std::string chave = Autorizada(id)->Identificacao.Chave;
  const int antes = static_cast<int>(Historico(id).size());
  std::unique_ptr<TNfe> nfe = Nota(id);
  nfe->ComponenteNFe->WebServices().Consulta().AntesDeTransmitir = [&] {
    Executar("UPDATE vendas.notafiscal SET nfestatus = 8 WHERE idnotafiscal = " + IntToStr(id));
  };
  std::string mensagem;
  const std::string erro =
      MessageOf<NotaAlteradaException>([&] { nfe->Consultar(certificado_, 7, mensagem); });
  nfe->ComponenteNFe->WebServices().Consulta().AntesDeTransmitir = nullptr;
  EXPECT_EQ(erro.rfind("Resultado do processamento: 100 - ", 0), 0u) << erro;
  EXPECT_NE(erro.find("\n\nA resposta foi gravada só no histórico de comunicações, não na "
                      "NF-e.\nA NF-e foi alterada em outra estação. Situação atual: "
                      "\"Denegada\"."),
            std::string::npos)
      << erro;
  EXPECT_EQ(Historico(id, antes), (std::vector<std::string>{"1/100"}));
  EXPECT_EQ(Coluna("nfestatus || '/' || nfechave", id), "8/" + chave);
}

// While this station's cancellation or letter is on its way, another
// station changes only the record of that request (the invoice row as it
// was), or also stores the invoice settled under another key. The
// registration the authority then answers is stored once, in a record of its
// own beside the other station's, which stands; the invoice follows it
// where nothing contradicts it, and the person is told where it went.
TEST_F(EstacoesTest, AnEventRegisteredOverAChangeOfItsRequestIsStoredOnce) {
  test::OutraEstacao outra(copia_);
  const struct {
    int id;
    bool cancelamento, outraChave;
    const char *estado; // nfestatus/cancelada after
  } casos[] = {
      {6, true, false, "6/true"},
      {9, false, false, "3/false"},
      {10, true, true, "3/false"},
      {12, false, true, "3/false"},
  };
  for (const auto &caso : casos) {
    SCOPED_TRACE(caso.id);
    const std::string chave = Autorizada(caso.id)->Identificacao.Chave;
    std::string outraChave = chave;
    outraChave[40] = outraChave[40] == '1' ? '2' : '1';
    Executar("UPDATE vendas.notafiscal SET cancelada = false WHERE idnotafiscal = " +
             IntToStr(caso.id));
    const int antes = static_cast<int>(Historico(caso.id).size());
    std::unique_ptr<TNfe> nfe = Nota(caso.id);
    nfe->ComponenteNFe->WebServices().EnvEvento().AntesDeTransmitir = [&] {
      std::unique_ptr<TNfe> daOutra = Nota(caso.id, &outra);
      daOutra->Comunicacoes[daOutra->Comunicacoes.Count() - 1].MensagemRetorno =
          "Revisado em outra estação";
      TNfeDb(ConexaoDoContexto(daOutra->Contexto())).SalvarComunicacoesAlteradas(*daOutra);
      if (caso.outraChave)
        Executar("UPDATE vendas.notafiscal SET nfechave = '" + outraChave +
                 "' WHERE idnotafiscal = " + IntToStr(caso.id));
    };
    std::string mensagem;
    const std::string erro = MessageOf<NotaAlteradaException>(
        [&] { EXPECT_TRUE(Evento(*nfe, caso.cancelamento, mensagem)) << mensagem; });
    nfe->ComponenteNFe->WebServices().EnvEvento().AntesDeTransmitir = nullptr;
    const std::string nProt = UltimoEventoRegistrado();
    ASSERT_EQ(nProt.size(), 15u);
    EXPECT_EQ(Registros(caso.id, nProt), "1");
    const std::string tipo = caso.cancelamento ? "2" : "3";
    EXPECT_EQ(Historico(caso.id, antes), (std::vector<std::string>{tipo + "/5001", tipo + "/135"}));
    EXPECT_EQ(Valor("SELECT mensagemretorno FROM vendas.nfecomunicacao WHERE codigoretorno = 5001 "
                    "AND idnotafiscal = " +
                    IntToStr(caso.id)),
              "Revisado em outra estação");
    EXPECT_EQ(Coluna("nfestatus || '/' || cancelada::text", caso.id), caso.estado);
    const std::string novo = "Outra estação alterou um registro desta NF-e que esta resposta "
                             "completava: a resposta foi gravada no histórico como um registro "
                             "novo.";
    if (caso.cancelamento && caso.outraChave) {
      // A cancellation of another key than the stored one: only the history takes it.
      EXPECT_NE(erro.find("A resposta foi gravada só no histórico de comunicações, não na NF-e."),
                std::string::npos)
          << erro;
      EXPECT_NE(erro.find(novo), std::string::npos) << erro;
    } else {
      EXPECT_EQ(erro, "(no exception)");
      EXPECT_NE(mensagem.find(novo), std::string::npos) << mensagem;
    }
  }
}

// Two stations cancel, or send the same letter, at once: the other's
// request reaches the authority first and is registered; this one's is
// refused as a repeat (573), and its consultation finds the other's
// registration. That registration is one record, the other's; this
// station's request keeps its own answer.
TEST_F(EstacoesTest, ARegistrationFoundAfterARepeatIsOneRecord) {
  test::OutraEstacao outra(copia_);
  const struct {
    int id;
    bool cancelamento;
    const char *tipo, *estado;
  } casos[] = {{15, true, "2", "6/true"}, {16, false, "3", "3/false"}};
  for (const auto &caso : casos) {
    SCOPED_TRACE(caso.id);
    Autorizada(caso.id);
    Executar("UPDATE vendas.notafiscal SET cancelada = false WHERE idnotafiscal = " +
             IntToStr(caso.id));
    const int antes = static_cast<int>(Historico(caso.id).size());
    std::unique_ptr<TNfe> nfe = Nota(caso.id);
    std::string registrado;
    nfe->ComponenteNFe->WebServices().EnvEvento().AntesDeTransmitir = [&] {
      std::string daOutra;
      EXPECT_TRUE(Evento(*Nota(caso.id, &outra), caso.cancelamento, daOutra)) << daOutra;
      registrado = UltimoEventoRegistrado();
    };
    std::string mensagem;
    EXPECT_TRUE(Evento(*nfe, caso.cancelamento, mensagem)) << mensagem;
    nfe->ComponenteNFe->WebServices().EnvEvento().AntesDeTransmitir = nullptr;
    ASSERT_EQ(registrado.size(), 15u);
    EXPECT_EQ(Registros(caso.id, registrado), "1");
    const std::string tipo = caso.tipo;
    EXPECT_EQ(Historico(caso.id, antes),
              (std::vector<std::string>{tipo + "/573", tipo + "/135",
                                        caso.cancelamento ? "1/101" : "1/100"}));
    EXPECT_NE(mensagem.find("Outra estação já tinha gravado no histórico desta NF-e o evento que "
                            "a SEFAZ registrou: ele não foi gravado de novo."),
              std::string::npos)
        << mensagem;
    EXPECT_EQ(Coluna("nfestatus || '/' || cancelada::text", caso.id), caso.estado);
  }
}

// A station stopped inside its save holds the invoice: a send waits for it a
// few seconds, then sends nothing and says why.
TEST_F(EstacoesTest, ASendWaitsABoundedTimeForAStationInsideItsSave) {
  std::unique_ptr<TNfe> nfe = Nota(901);
  const std::vector<std::string> historico = Historico(901);
  // Were the wait unbounded, the stopped station would end after 20 s and
  // the send would go out behind it.
  std::string erro, mensagem;
  test::ComNotaTravada(copia_, 901, 20, [&] {
    erro = MessageOf<std::exception>([&] { nfe->Enviar(certificado_, 7, true, mensagem); });
  });
  EXPECT_EQ(erro, "Nada foi enviado à SEFAZ.\nA NF-e está sendo gravada em outra estação. Tente "
                  "novamente.");
  EXPECT_TRUE(Trocas("NfeAutorizacao").empty());
  EXPECT_EQ(Historico(901), historico);
}

// A send is under way until an answer settles it: its own (authorised or
// denied, or a rejection that took nothing of the document), or a later
// consultation's about its key (also cancelled, or unknown to the
// authority). An answer that says nothing of the document (a failed call, a
// service paused or refusing the request, a batch in processing, a
// duplicate) settles nothing; a consultation with no send before it leaves
// nothing under way. An outcome recorded for any key keeps the number in
// use for good. Records that name no key (older ones, "-") are about the
// stored key "A" and any other the invoice's records name.
TEST(UsoDoNumero, OnlyAnAnswerAboutItsKeySettlesASend) {
  const struct {
    std::vector<std::string> trocas; // type/code/key, oldest first
    const char *emCurso;             // the keys under way, newest first
    const char *decisao; // "" none, or A(utorizada), D(enegada), C(ancelada), I(nutilizada)
  } casos[] = {
      {{}, "", ""},
      {{"0/5001/-"}, "A", ""},
      {{"0/539/-"}, "A", ""},
      {{"0/100/-"}, "", "A"},
      {{"0/302/-"}, "", "D"},
      {{"0/5001/-", "1/0/-"}, "A", ""},
      {{"0/5001/-", "1/656/-"}, "A", ""},
      {{"0/5001/-", "1/108/-"}, "A", ""},
      {{"0/5001/-", "1/217/-"}, "", ""},
      {{"0/5001/-", "1/101/-"}, "", "C"},
      {{"0/5001/-", "1/217/-", "1/0/-"}, "", ""},
      {{"0/5001/-", "1/217/-", "0/5001/-"}, "A", ""},
      {{"0/100/-", "1/0/-"}, "", "A"},
      {{"1/0/-"}, "", ""},
      {{"0/5001/-", "2/135/-", "3/135/-"}, "A", ""},
      // Rejections that took nothing of the document; the sample's status 4.
      {{"0/225/-"}, "", ""},
      {{"0/225/-", "1/225/-"}, "", ""},
      {{"0/703/A", "0/402/-", "0/297/A", "0/565/A"}, "", ""},
      // Answers that say nothing of it, or that the authority holds it.
      {{"0/204/A"}, "A", ""},
      {{"0/108/-"}, "A", ""},
      {{"0/999/-"}, "A", ""},
      {{"0/103/-"}, "A", ""},
      {{"0/105/-"}, "A", ""},
      {{"0/656/-"}, "A", ""},
      {{"0/205/A"}, "A", ""},
      {{"0/0/A"}, "A", ""},
      // A rejection, then a send under way; one under way, then a rejection.
      {{"0/225/-", "0/5001/A"}, "A", ""},
      {{"0/5001/A", "0/225/-"}, "A", ""},
      // Two keys: a "not found" settles only the sends of its own.
      {{"0/5001/A", "1/0/A", "1/217/B"}, "A", ""},
      {{"0/5001/A", "1/217/A", "0/5001/B", "1/217/B"}, "", ""},
      {{"0/5001/A", "0/5001/B", "1/217/B"}, "A", ""},
      {{"0/539/X"}, "X", ""},
      {{"0/539/X", "1/217/A"}, "X", ""},
      {{"0/562/X"}, "X", ""},
      {{"0/562/X", "1/217/X"}, "", ""},
      // The authority holds a contingency registration of the key; the
      // number voided, which nothing undoes.
      {{"0/467/A"}, "A", ""},
      {{"0/206/-"}, "", "I"},
      {{"0/5001/A", "0/206/A", "1/217/A"}, "", "I"},
      // One naming no key waits for each key the invoice holds; a "not
      // found" naming none counts only when it holds one.
      {{"0/5001/-", "1/217/B"}, "A", ""},
      {{"0/5001/-", "1/217/B", "1/217/A"}, "", ""},
      {{"0/5001/B", "1/217/-"}, "B", ""},
      // An outcome recorded stays, whatever "not found" comes after it.
      {{"0/100/A", "1/217/A"}, "", "A"},
      {{"0/5001/A", "1/100/A"}, "", "A"},
      {{"0/100/-", "1/217/B"}, "", "A"},
      {{"0/100/A", "1/101/A", "1/217/A"}, "", "C"},
  };
  for (const auto &caso : casos) {
    std::vector<TTrocaDaNota> trocas;
    std::string rotulo;
    for (const std::string &troca : caso.trocas) {
      rotulo += troca + " ";
      const std::size_t barra = troca.find('/'), outra = troca.rfind('/');
      const std::string chave = troca.substr(outra + 1);
      trocas.push_back({static_cast<uint8_t>(std::stoi(troca.substr(0, barra))),
                        std::stoi(troca.substr(barra + 1, outra - barra - 1)),
                        chave == "-" ? "" : chave});
    }
    SCOPED_TRACE(rotulo);
    const TUsoDoNumero uso = UsoDoNumero(trocas, "A");
    std::string emCurso;
    for (const std::string &chave : uso.ChavesEmCurso)
      emCurso += (emCurso.empty() ? "" : ",") + chave;
    EXPECT_EQ(emCurso, caso.emCurso);
    EXPECT_EQ(uso.EmCurso(), !emCurso.empty());
    const char decisoes[] = {' ', 'A', 'D', 'C', 'I'};
    EXPECT_EQ(std::string(1, decisoes[static_cast<int>(uso.Decisao)]),
              *caso.decisao ? caso.decisao : " ");
    EXPECT_EQ(uso.EmUso(), !emCurso.empty() || *caso.decisao);
  }
}

// A send refused because the authority holds another key of the number
// (539, 562) is about the key its reason names; any other record, about the
// key of its document.
TEST(ChaveDaTroca, ARefusalForAnotherKeyIsAboutTheKeyItsReasonNames) {
  const std::string chave = "15250311222333000181550010000010121000000004";
  const std::string nomeada = "15250311222333000181550010000010121999999994";
  const std::string documento = "<NFe xmlns=\"http://www.portalfiscal.inf.br/nfe\"><infNFe "
                                "versao=\"4.00\" Id=\"NFe" +
                                chave + "\"/></NFe>";
  const struct {
    uint8_t tipo;
    int codigo;
    std::string motivo, esperada;
  } casos[] = {
      {0, 539,
       "Rejeição: Duplicidade de NF-e, com diferença na Chave de Acesso [chNFe: " + nomeada + "]",
       nomeada},
      {0, 562,
       "Rejeição: Código Numérico informado na Chave de Acesso difere do Código "
       "Numérico da NF-e [chNFe:" +
           nomeada + "]",
       nomeada},
      // Naming none, or not as a send's refusal: the document's.
      {0, 562, "Rejeição: situação simulada", chave},
      {0, 204, "Rejeição: Duplicidade de NF-e [chNFe: " + nomeada + "]", chave},
      {1, 562, "Rejeição: [chNFe: " + nomeada + "]", chave},
  };
  for (const auto &caso : casos) {
    SCOPED_TRACE(caso.motivo);
    EXPECT_EQ(ChaveDaTroca(caso.tipo, caso.codigo, caso.motivo, documento), caso.esperada);
  }
}

// Consultations of invoices the simulator authorised, denied, cancelled or
// never saw.
class ConsultaTest : public EnvioTest {
protected:
  // Consults invoice \p id (loaded anew, its stored status \p status first):
  // the message.
  std::string Consultar(int id, int status = -1) {
    if (status >= 0)
      Executar("UPDATE vendas.notafiscal SET nfestatus = " + IntToStr(status) +
               " WHERE idnotafiscal = " + IntToStr(id));
    std::unique_ptr<TNfe> nfe = Nota(id);
    std::string mensagem;
    EXPECT_TRUE(nfe->Consultar(certificado_, 9, mensagem));
    EXPECT_EQ(Status(id), IntToStr(nfe->Status));
    return mensagem;
  }
};

TEST_F(ConsultaTest, AuthorisedOutOfTimeDeniedAndUnknownInvoices) {
  const std::string nProt = Protocolo(*Autorizada(913));
  // A printed invoice, or one printed in contingency authorised meanwhile.
  for (int antes : {5, 7}) {
    SCOPED_TRACE(antes);
    EXPECT_EQ(Consultar(913, antes), "Resultado do processamento: 100 - Autorizado o uso da NF-e\n"
                                     "Número do protocolo de autorização de uso: " +
                                         nProt);
    EXPECT_EQ(Status(913), "3");
    EXPECT_EQ(UltimaComunicacao(913),
              (std::vector<std::string>{"1", "100", "Autorizado o uso da NF-e", nProt, "", "9"}));
  }
  const std::string retorno = UltimoRetorno(913);
  WriteBytes(pasta_.File("ret.xml"), retorno);
  EXPECT_TRUE(Verifica("xmllint --noout --schema " + std::string(VEKT_SCHEMAS_DIR) +
                       "/retConsSitNFe_v4.00.xsd " + pasta_.File("ret.xml")))
      << retorno;
  EXPECT_EQ(Trocas("NfeConsultaProtocolo").back().reply.find(retorno) != std::string::npos, true);
  const std::string log = Log();
  std::size_t at = log.find("] Consultando NFe id=913, numero=");
  for (const std::string &rotulo :
       {"Protocolo: " + nProt, std::string("RetWS: <retConsSitNFe"), std::string("RetornoWS: "),
        std::string("cStat: 100"), std::string("XMotivo: Autorizado o uso da NF-e")}) {
    SCOPED_TRACE(rotulo);
    ASSERT_NE(at, std::string::npos);
    at = log.find("] " + rotulo, at);
  }
  EXPECT_NE(at, std::string::npos);

  // Authorised out of time is authorised.
  const std::string foraDePrazo = Protocolo(*Enviada(905, "protocolos=150"));
  EXPECT_EQ(Consultar(905, 4),
            "Resultado do processamento: 150 - Autorizado o uso da NF-e, autorização fora de "
            "prazo\nNúmero do protocolo de autorização de uso: " +
                foraDePrazo);
  EXPECT_EQ(Status(905), "3");

  // Denied: the denial protocol from the answer (the send attaches none).
  Enviada(901, "protocolos=302", false);
  const std::string denegacao = Campo(Trocas("NfeAutorizacao").back().reply, "nProt");
  ASSERT_EQ(denegacao.size(), 15u);
  EXPECT_EQ(Consultar(901, 1), "Resultado do processamento: 302 - Uso Denegado: Irregularidade "
                               "fiscal do destinatário\nNúmero do protocolo de denegação de uso: " +
                                   denegacao);
  EXPECT_EQ(Status(901), "8");
  EXPECT_EQ(UltimaComunicacao(901)[3], denegacao);

  // Signed but never sent: unknown to the authority, so it may be sent again.
  {
    std::unique_ptr<TNfe> nfe = Nota(917);
    nfe->GerarXML(certificado_);
    nfe->Salvar();
  }
  EXPECT_EQ(Consultar(917), "NF-e não autorizada: 217 - Rejeição: NF-e não consta na base de "
                            "dados da SEFAZ");
  EXPECT_EQ(Status(917), "4");
  EXPECT_EQ(UltimaComunicacao(917)[3], "");
}

// An authorisation recorded by an older version names no key: it counts
// for the key a "not found" is about only when nothing else the invoice
// holds names another key. Here the invoice was printed in contingency (a
// key the authority never saw) beside such a record, with or without a
// consultation of another key of its number.
TEST_F(ConsultaTest, AnAuthorisationThatNamesNoKeyCountsOnlyForTheInvoicesOnlyKey) {
  const std::string naoConsta =
      "NF-e não autorizada: 217 - Rejeição: NF-e não consta na base de dados da SEFAZ";
  const struct {
    int id;
    bool outraChave;
    const char *status;
    std::string mensagem;
  } casos[] = {
      {915, true, "4", naoConsta},
      {903, false, "3",
       naoConsta + "\n\nA autorização de uso desta chave está gravada (protocolo "
                   "115000000000903) e prevalece: a NF-e continua \"Processada OK\"."},
  };
  for (const auto &caso : casos) {
    SCOPED_TRACE(caso.id);
    const std::string id = IntToStr(caso.id);
    ImprimirEmContingencia(*Nota(caso.id));
    const std::string chave =
        Valor("SELECT nfechave FROM vendas.notafiscal WHERE idnotafiscal = " + id);
    Executar("INSERT INTO vendas.nfecomunicacao (idnotafiscal, tipo, codigoretorno, "
             "mensagemretorno, xmlretorno, idusuario, numeroprotocolo) VALUES (" +
             id + ", 0, 100, 'Autorizado o uso da NF-e', NULL, 7, '115000000000" + id + "')");
    if (caso.outraChave)
      Executar("INSERT INTO vendas.nfecomunicacao (idnotafiscal, tipo, codigoretorno, "
               "mensagemretorno, xmlretorno, idusuario, numeroprotocolo) VALUES (" +
               id +
               ", 1, 217, 'Rejeição: NF-e não consta', convert_to('<retConsSitNFe "
               "xmlns=\"http://www.portalfiscal.inf.br/nfe\"><cStat>217</cStat><chNFe>" +
               chave.substr(0, 43) + static_cast<char>('0' + (chave[43] - '0' + 1) % 10) +
               "</chNFe></retConsSitNFe>', 'WIN1252'), 7, '')");
    EXPECT_EQ(Consultar(caso.id), caso.mensagem);
    EXPECT_EQ(Status(caso.id), caso.status);
  }
}

TEST_F(ConsultaTest, ACancelledInvoiceKeepsTheCombinedDocument) {
  Cancelar(*Autorizada(902));
  for (const char *codigo : {"101", "151", "155"}) {
    SCOPED_TRACE(codigo);
    Simulador().Control("p", std::string("consulta.cancelada=") + codigo);
    Executar("UPDATE vendas.notafiscal SET cancelada = false WHERE idnotafiscal = 902");
    const std::string mensagem = Consultar(902, 3);
    // Cancelled however it is learned: the invoice is marked so.
    EXPECT_EQ(Valor("SELECT cancelada::text FROM vendas.notafiscal WHERE idnotafiscal = 902"),
              "true");
    EXPECT_EQ(mensagem.rfind(std::string("NF-e Cancelada: ") + codigo + " - ", 0), 0u) << mensagem;
    EXPECT_EQ(Status(902), "6");
    const std::string dfe = UltimoRetorno(902);
    EXPECT_NE(dfe.find("<NFeDFe><procNFe"), std::string::npos) << dfe.substr(0, 300);
    EXPECT_NE(dfe.find("<tpEvento>110111</tpEvento>"), std::string::npos);
    EXPECT_EQ(UltimaComunicacao(902)[1], codigo);
  }
  // The stored cancellation is what the readers of cancelled invoices find.
  EXPECT_NE(Nota(902)->XMLRetornoCancelamento().find("<NFeDFe>"), std::string::npos);
}

TEST_F(ConsultaTest, WithoutAnAnswerTheStatusStays) {
  Autorizada(906);
  Simulador().Control("p", "falha=derrubar");
  const std::string mensagem = Consultar(906, 7);
  const std::string falha =
      "Falha de comunicação com a SEFA. Tente novamente mais tarde.\r\nCódigo: ";
  EXPECT_EQ(mensagem.rfind("Falha na chamada do Web Service: 0 - " + falha, 0), 0u) << mensagem;
  EXPECT_EQ(Status(906), "7");
  const std::vector<std::string> comunicacao = UltimaComunicacao(906);
  EXPECT_EQ(comunicacao[0], "1");
  EXPECT_EQ(comunicacao[1], "0");
  EXPECT_EQ(comunicacao[2].rfind(falha, 0), 0u);
}

// A reply about another invoice, with another digest, an authorisation
// without its protocol or one read only in part is no answer about this
// invoice: recorded as a failed call (code 0) saying why, the status kept.
TEST_F(ConsultaTest, RepliesNotAboutTheInvoiceAreNotTaken) {
  const std::string nProt = Protocolo(*Autorizada(907));
  const std::string chave =
      Valor("SELECT nfechave FROM vendas.notafiscal WHERE idnotafiscal = 907");
  const std::string outra =
      chave.substr(0, 43) + static_cast<char>('0' + (chave[43] - '0' + 1) % 10);
  const struct {
    const char *controle;
    std::string motivo;
  } casos[] = {
      {"outra-chave", "Resposta da consulta sobre outra chave: " + outra},
      {"outro-digest", "DigestValue do documento " + chave + " não confere."},
      {"sem-protocolo", "Autorização sem o protocolo (protNFe)."},
      {"ilegivel", "Resposta do webservice ilegível."},
  };
  for (const auto &caso : casos) {
    SCOPED_TRACE(caso.controle);
    Simulador().Control("p", std::string("consulta.resposta=") + caso.controle);
    const std::string motivo = "Resposta inválida do webservice: " + caso.motivo;
    const std::string mensagem = Consultar(907, 7);
    EXPECT_EQ(mensagem.rfind("Falha na chamada do Web Service: 0 - " + motivo, 0), 0u) << mensagem;
    EXPECT_EQ(Status(907), "7");
    const std::vector<std::string> comunicacao = UltimaComunicacao(907);
    EXPECT_EQ(comunicacao[1], "0");
    EXPECT_EQ(comunicacao[2].rfind(motivo, 0), 0u) << comunicacao[2];
    EXPECT_EQ(comunicacao[3] + UltimoRetorno(907), "");
  }
  Simulador().Control("p", "consulta.resposta=");
  EXPECT_EQ(Consultar(907, 7), "Resultado do processamento: 100 - Autorizado o uso da NF-e\n"
                               "Número do protocolo de autorização de uso: " +
                                   nProt);
}

TEST_F(ConsultaTest, AnInvoiceNeverSignedCannotBeConsulted) {
  std::unique_ptr<TNfe> nfe = Nota(914);
  std::string mensagem;
  EXPECT_EQ(MessageOf<runtime::Exception>([&] { nfe->Consultar(certificado_, 9, mensagem); }),
            "A NF-e não possui chave formada. Tente enviá-la novamente.");
  EXPECT_EQ(Comunicacoes(914), "0");
  EXPECT_TRUE(Trocas("NfeConsultaProtocolo").empty());
  EXPECT_NE(Log().find("] Consultando NFe id=914, numero="), std::string::npos);
}

// The reading of stored answers: an answer without code or reason keeps what
// the component gave; a protocol is read only where the answer puts it.
TEST_F(ConsultaTest, LerRetornoConsultaKeepsTheComponentsValuesWithoutCodeOrReason) {
  std::unique_ptr<TNfe> nfe = Nota(913);
  const std::string ns = " xmlns=\"http://www.portalfiscal.inf.br/nfe\"";
  const struct {
    std::string xml;
    int codigo;
    const char *motivo;
    const char *protocolo;
  } casos[] = {
      {"", 42, "componente", "antes"},
      {"<retConsSitNFe" + ns + "><cStat>217</cStat></retConsSitNFe>", 42, "componente", "antes"},
      {"<retConsSitNFe" + ns + "><xMotivo>x</xMotivo></retConsSitNFe>", 42, "componente", "antes"},
      {"<retConsSitNFe" + ns +
           "><cStat>217</cStat><xMotivo>N\xC3\xA3o</xMotivo><nProt>1</nProt>"
           "</retConsSitNFe>",
       217, "Não", "antes"},
      {"<retConsSitNFe" + ns +
           "><cStat>100</cStat><xMotivo>ok</xMotivo><protNFe><infProt>"
           "<nProt>135250000000001</nProt></infProt></protNFe></retConsSitNFe>",
       100, "ok", "135250000000001"},
  };
  for (const auto &caso : casos) {
    SCOPED_TRACE(caso.xml);
    TNfeComunicacao comunicacao(*nfe);
    comunicacao.CodigoRetorno = 42;
    comunicacao.MensagemRetorno = "componente";
    comunicacao.NumeroProtocolo = "antes";
    comunicacao.XMLRetorno = caso.xml;
    comunicacao.LerRetornoConsulta();
    EXPECT_EQ(comunicacao.CodigoRetorno, caso.codigo);
    EXPECT_EQ(comunicacao.MensagemRetorno, caso.motivo);
    EXPECT_EQ(comunicacao.NumeroProtocolo, caso.protocolo);
  }
}

// The stored answer's code is read whole: a sign, brackets, a fraction or an
// inner blank make no code, and what the component gave stays; blanks around
// it and leading zeros are taken.
TEST_F(ConsultaTest, LerRetornoConsultaReadsTheCodeWhole) {
  std::unique_ptr<TNfe> nfe = Nota(913);
  for (const std::string texto :
       {"-100", "+100", "x100", "100x", "(100)", "1.00", "1,00", "10 0", " 0100 "}) {
    SCOPED_TRACE(texto);
    TNfeComunicacao comunicacao(*nfe);
    comunicacao.CodigoRetorno = 42;
    comunicacao.XMLRetorno = "<retConsSitNFe xmlns=\"http://www.portalfiscal.inf.br/nfe\"><cStat>" +
                             texto + "</cStat><xMotivo>ok</xMotivo></retConsSitNFe>";
    comunicacao.LerRetornoConsulta();
    EXPECT_EQ(comunicacao.CodigoRetorno, texto == " 0100 " ? 100 : 42);
  }
}

TEST_F(ConsultaTest, AvaliarRetornoConsultaMapsEveryCode) {
  std::unique_ptr<TNfe> nfe = Nota(913);
  const fiscal::services::TNFeConsulta &consulta = nfe->ComponenteNFe->WebServices().Consulta();
  const struct {
    int codigo;
    bool resultado;
    int status; // 1: unchanged
    const char *mensagem;
  } casos[] = {
      {0, false, 1, "Falha na chamada do Web Service: 0 - motivo"},
      {99, false, 1, "Falha na chamada do Web Service: 99 - motivo"},
      {100, true, 3,
       "Resultado do processamento: 100 - motivo\nNúmero do protocolo de "
       "autorização de uso: 115"},
      {150, true, 3,
       "Resultado do processamento: 150 - motivo\nNúmero do protocolo de "
       "autorização de uso: 115"},
      {101, true, 6, "NF-e Cancelada: 101 - motivo"},
      {151, true, 6, "NF-e Cancelada: 151 - motivo"},
      {155, true, 6, "NF-e Cancelada: 155 - motivo"},
      {110, true, 8,
       "Resultado do processamento: 110 - motivo\nNúmero do protocolo de "
       "denegação de uso: 115"},
      {301, true, 8,
       "Resultado do processamento: 301 - motivo\nNúmero do protocolo de "
       "denegação de uso: 115"},
      {302, true, 8,
       "Resultado do processamento: 302 - motivo\nNúmero do protocolo de "
       "denegação de uso: 115"},
      {217, false, 4, "NF-e não autorizada: 217 - motivo"},
      // Answers that say nothing of the invoice, which may be authorised.
      {108, false, 1, "A SEFAZ não informou a situação da NF-e agora: 108 - motivo"},
      {109, false, 1, "A SEFAZ não informou a situação da NF-e agora: 109 - motivo"},
      {656, false, 1, "A SEFAZ não informou a situação da NF-e agora: 656 - motivo"},
      {999, false, 1, "A SEFAZ não informou a situação da NF-e agora: 999 - motivo"},
      {-1, false, 1, "A SEFAZ não informou a situação da NF-e agora: -1 - motivo"},
  };
  for (const auto &caso : casos) {
    SCOPED_TRACE(caso.codigo);
    TNfeComunicacao comunicacao(*nfe);
    comunicacao.CodigoRetorno = caso.codigo;
    comunicacao.MensagemRetorno = "motivo";
    comunicacao.NumeroProtocolo = "115";
    comunicacao.XMLRetorno = "<resposta/>";
    uint8_t status = 1;
    std::string mensagem;
    EXPECT_EQ(comunicacao.AvaliarRetornoConsulta(status, mensagem, consulta), caso.resultado);
    EXPECT_EQ(status, caso.status);
    EXPECT_EQ(mensagem, caso.mensagem);
    // Cancelled: the component's combined document, empty as it built none.
    EXPECT_EQ(comunicacao.XMLRetorno, caso.status == 6 ? "" : "<resposta/>");
  }
}
} // namespace
} // namespace vekt::app
