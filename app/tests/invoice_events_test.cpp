// Cancellation and correction letters of a sample invoice authorised by the
// tax-authority simulator first: the events go over TLS to the simulator,
// which checks every batch's schema and signatures; the rows are read back
// with psql and the stored documents checked with xmllint and xmlsec1.

#include <gtest/gtest.h>

#include "app/invoice.h"

#include "app/tests/sales_database.h"
#include "app/tests/simulated_authority.h"
#include "base/strings.h"
#include "fiscal/services/nfe_component.h"
#include "platform/runtime/datetime.h"
#include "platform/runtime/exception.h"
#include "platform/runtime/text.h"

#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <vector>

namespace vekt::app {
namespace {
using runtime::IntToStr;

const int kIdNota = 4; // of the second company, whose CNPJ root is the certificate's

class EventosTest : public test::VendasCopiaTest {
protected:
  void SetUp() override {
    VendasCopiaTest::SetUp();
    Executar("DELETE FROM vendas.nfecomunicacao WHERE idnotafiscal = " + IntToStr(kIdNota));
  }

  /// The sample invoice, loaded, its component pointed at the simulator.
  std::unique_ptr<TNfe> Nota() {
    std::unique_ptr<TNfe> nfe = Carregar(kIdNota);
    autoridade_.Apontar(*nfe->ComponenteNFe);
    return nfe;
  }

  /// The invoice sent and authorised; the protocol of its send.
  std::string Autorizar() { return autoridade_.Autorizar(*Carregar(kIdNota)); }

  std::vector<std::string> Comunicacao(const std::string &colunas) {
    return test::PsqlRow("SELECT " + colunas + " FROM vendas.nfecomunicacao WHERE idnotafiscal = " +
                             IntToStr(kIdNota) + " ORDER BY idnfecomunicacao DESC LIMIT 1",
                         copia_);
  }
  // Runs \p comando with the connection killed by the update of \p tabela
  // when \p condicao holds; its error.
  std::string Derrubando(const std::string &tabela, const std::string &condicao,
                         const std::function<void()> &comando) {
    Derrubar("BEFORE UPDATE ON " + tabela + " FOR EACH ROW WHEN (" + condicao + ")");
    const std::string erro = vekt::testing::MessageOf<std::exception>(comando);
    DerrubarNao(tabela);
    return erro;
  }
  // The protocols the simulator gave the events it registered, in order.
  std::vector<std::string> ProtocolosDeEventos() {
    std::vector<std::string> protocolos;
    const std::regex nProt("<cStat>135</cStat>.*?<nProt>([0-9]{15})</nProt>");
    for (const auto &troca : autoridade_.sim.Log(test::AutoridadeSimulada::kPrefixo))
      if (troca.details.find("servico=RecepcaoEvento") != std::string::npos)
        for (std::sregex_iterator at(troca.reply.begin(), troca.reply.end(), nProt), fim; at != fim;
             ++at)
          protocolos.push_back((*at)[1]);
    return protocolos;
  }
  // How many records of the invoice hold protocol \p nProt: one
  // registration is one record.
  std::string Registros(const std::string &nProt) {
    return test::PsqlRow("SELECT count(*) FROM vendas.nfecomunicacao WHERE idnotafiscal = " +
                             IntToStr(kIdNota) + " AND numeroprotocolo = '" + nProt + "'",
                         copia_)[0];
  }
  // What the message of a repeated event (573) adds when the registration
  // it found went into the earlier attempt that was left without an answer.
  static std::string GravadoNoEnvioAnterior(const std::string &evento, const std::string &nProt) {
    return "\n\nA SEFAZ já tinha registrado " + evento + ", protocolo " + nProt +
           ", pedido por um envio anterior que ficou sem resposta: o registro foi gravado no "
           "histórico, nesse envio.";
  }
  std::string StatusGravado() {
    return test::PsqlRow("SELECT nfestatus FROM vendas.notafiscal WHERE idnotafiscal = " +
                             IntToStr(kIdNota),
                         copia_)[0];
  }

  test::AutoridadeSimulada autoridade_;
  TNfeCertificado certificado_{autoridade_.NumeroSerie};
};

TEST_F(EventosTest, AcceptedCancellationAndItsDuplicate) {
  const std::string protocolo = Autorizar();
  std::unique_ptr<TNfe> nfe = Nota();
  EXPECT_EQ(nfe->ProtocoloAutorizacao(), protocolo);
  std::string mensagem;
  ASSERT_TRUE(nfe->Cancelar(certificado_, "Pedido cancelado pelo cliente", mensagem, 7))
      << mensagem;
  EXPECT_EQ(mensagem, "NFe cancelada com sucesso.\nEvento registrado e vinculado a NF-e");
  EXPECT_EQ(nfe->Status, 6);
  EXPECT_EQ(StatusGravado(), "6");
  EXPECT_EQ(Comunicacao("tipo, codigoretorno, mensagemretorno, idusuario, numerorecibo, "
                        "length(numeroprotocolo)"),
            (std::vector<std::string>{"2", "135", "Evento registrado e vinculado a NF-e", "7", "",
                                      "15"}));
  // The stored document is the processed event, whole and signed.
  const std::string documento =
      base::ConverterAnsiParaUtf8(Comunicacao("convert_from(xmlretorno, 'WIN1252')")[0]);
  EXPECT_TRUE(autoridade_.Valida(documento, "procEventoNFe_v1.00.xsd")) << documento;
  EXPECT_TRUE(autoridade_.Verifica(documento, "infEvento")) << documento;
  EXPECT_NE(documento.find("<nProt>" + protocolo + "</nProt>"), std::string::npos);
  const std::string log = autoridade_.Log();
  for (const char *linhaLog :
       {"] Cancelando NFe id=4, numero=", ", Justificativa: Pedido cancelado pelo cliente\r\n",
        "] XML: <", "] RetWS: <", "] RetornoWS: <", "] RetInfEvento: <", "] cStat: 135\r\n",
        "] nProt: ", "] xMotivo: Evento registrado e vinculado a NF-e\r\n"})
    EXPECT_NE(log.find(linhaLog), std::string::npos) << linhaLog;
  const size_t cancelamento = log.find("] Cancelando NFe"); // after the send's lines
  EXPECT_LT(log.find("] XML: <", cancelamento), log.find("] RetWS: <", cancelamento));
  EXPECT_LT(log.find("] cStat: ", cancelamento), log.find("] nProt: ", cancelamento));
  // The batch is numbered by the invoice's id.
  EXPECT_NE(autoridade_.Detalhes().find("lote=4 eventos=1"), std::string::npos);

  // Sent again: the authority has it already, which also counts as cancelled.
  // The key is consulted to find it, and the records hold it already.
  std::unique_ptr<TNfe> outra = Nota();
  ASSERT_TRUE(outra->Cancelar(certificado_, "Pedido cancelado pelo cliente", mensagem, 7));
  EXPECT_EQ(mensagem, "Duplicidade de Evento - Provavelmente a NFe já está cancelada na SEFAZ.\n"
                      "Rejeição: Duplicidade de Evento");
  EXPECT_EQ(outra->Status, 6);
  EXPECT_EQ(Historico(kIdNota), (std::vector<std::string>{"0/100", "2/135", "2/573", "1/101"}));
}

TEST_F(EventosTest, WithoutAStoredAuthorisationTheComponentAsksForTheProtocol) {
  Autorizar();
  Executar("DELETE FROM vendas.nfecomunicacao WHERE idnotafiscal = " + IntToStr(kIdNota));
  std::unique_ptr<TNfe> nfe = Nota();
  EXPECT_EQ(nfe->ProtocoloAutorizacao(), "");
  std::string mensagem;
  EXPECT_TRUE(nfe->Cancelar(certificado_, "Cliente desistiu da compra", mensagem, 7)) << mensagem;
  const std::string detalhes = autoridade_.Detalhes();
  const size_t consulta = detalhes.find("servico=NfeConsultaProtocolo");
  ASSERT_NE(consulta, std::string::npos) << detalhes;
  EXPECT_LT(consulta, detalhes.find(" 110111 1 135")) << detalhes;
}

TEST_F(EventosTest, RefusalAndDroppedConnectionKeepTheStatus) {
  Autorizar();
  autoridade_.Controlar("evento.110111=220");
  std::unique_ptr<TNfe> nfe = Nota();
  std::string mensagem;
  EXPECT_FALSE(nfe->Cancelar(certificado_, "Pedido cancelado pelo cliente", mensagem, 7));
  EXPECT_EQ(mensagem, "Falha no cancelamento da NF-e.\n220 - Rejeição: situação simulada");
  EXPECT_EQ(nfe->Status, 3);
  EXPECT_EQ(StatusGravado(), "3");
  EXPECT_EQ(Comunicacao("tipo, codigoretorno")[1], "220");

  // A batch refused whole has no answer per event: the batch's stands for it.
  autoridade_.Controlar("evento.110111=0\ncStat.recepcaoevento=215");
  EXPECT_FALSE(Nota()->Cancelar(certificado_, "Pedido cancelado pelo cliente", mensagem, 7));
  EXPECT_EQ(mensagem, "Falha no cancelamento da NF-e.\n215 - Rejeição: Falha no schema XML");
  EXPECT_EQ(Comunicacao("codigoretorno, mensagemretorno"),
            (std::vector<std::string>{"215", "Rejeição: Falha no schema XML"}));

  autoridade_.Controlar("cStat.recepcaoevento=0\nfalha=derrubar");
  std::unique_ptr<TNfe> outra = Nota();
  EXPECT_FALSE(outra->Cancelar(certificado_, "Pedido cancelado pelo cliente", mensagem, 7));
  EXPECT_EQ(mensagem.rfind("Falha no cancelamento da NF-e.\n5001 - Falha de comunicação com a "
                           "SEFA. Tente novamente mais tarde.\r\nCódigo: ",
                           0),
            0u)
      << mensagem;
  EXPECT_EQ(outra->Status, 3);
  EXPECT_EQ(Comunicacao("tipo, codigoretorno, length(xmlretorno), numeroprotocolo"),
            (std::vector<std::string>{"2", "5001", "0", ""}));
  EXPECT_NE(autoridade_.Log().find("] Erro no envio: Falha de comunicação"), std::string::npos);
}

// An event that fails before it leaves (its protocol not found, its
// signature not made) records nothing: the history never says that a
// request left which never did.
TEST_F(EventosTest, AnEventFailingBeforeItLeavesRecordsNothing) {
  Autorizar();
  Executar("DELETE FROM vendas.nfecomunicacao WHERE idnotafiscal = " + IntToStr(kIdNota));
  std::string documento, mensagem;
  const struct {
    const char *nome;
    std::function<void()> comando;
    const char *log;
  } casos[] = {
      // The component asks the authority for the protocol, and gets nothing.
      {"a cancellation without its protocol",
       [&] {
         autoridade_.Controlar("falha=derrubar\nfalha.vezes=1");
         Nota()->Cancelar(certificado_, "Pedido cancelado pelo cliente", mensagem, 7);
       },
       "] Erro no pedido de cancelamento: "},
      {"a letter with a certificate the store lacks",
       [&] {
         Nota()->EnviarCartaCorrecao(TNfeCertificado("0"), 7, documento, mensagem, runtime::Now(),
                                     "Peso bruto correto: 10 kg");
       },
       "] Erro no envio da carta: "},
  };
  for (const auto &caso : casos) {
    SCOPED_TRACE(caso.nome);
    const std::string erro = vekt::testing::MessageOf<std::exception>(caso.comando);
    EXPECT_NE(erro, "(no exception)");
    EXPECT_NE(autoridade_.Log().find(caso.log + erro), std::string::npos) << erro;
    EXPECT_TRUE(Historico(kIdNota).empty());
  }
  EXPECT_EQ(autoridade_.Detalhes().find("servico=RecepcaoEvento"), std::string::npos);
  EXPECT_EQ(StatusGravado(), "3");
}

// An answer about another invoice's event is none: the cancellation is
// recorded as a failed transmission saying so, and the status stays.
TEST_F(EventosTest, AnAnswerAboutAnotherInvoicesEventIsNotTaken) {
  Autorizar();
  std::unique_ptr<TNfe> nfe = Nota();
  const std::string chave = nfe->Chave();
  const std::string outra =
      chave.substr(0, 43) + static_cast<char>('0' + (chave[43] - '0' + 1) % 10);
  autoridade_.Controlar(
      "falha=status\nstatus.codigo=200\nstatus.tipo=application/soap+xml\nstatus.corpo="
      "<soap12:Envelope xmlns:soap12=\"http://www.w3.org/2003/05/soap-envelope\"><soap12:Body>"
      "<nfeResultMsg><retEnvEvento xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"1.00\">"
      "<idLote>4</idLote><tpAmb>2</tpAmb><verAplic>PA</verAplic><cOrgao>15</cOrgao><cStat>128"
      "</cStat><xMotivo>Lote de Evento Processado</xMotivo><retEvento versao=\"1.00\"><infEvento>"
      "<tpAmb>2</tpAmb><verAplic>PA</verAplic><cOrgao>15</cOrgao><cStat>135</cStat><xMotivo>"
      "Evento registrado e vinculado a NF-e</xMotivo><chNFe>" +
      outra +
      "</chNFe><tpEvento>110111</tpEvento><nSeqEvento>1</nSeqEvento><dhRegEvento>"
      "2026-01-15T11:00:00-03:00</dhRegEvento><nProt>115260000000009</nProt></infEvento>"
      "</retEvento></retEnvEvento></nfeResultMsg></soap12:Body></soap12:Envelope>\n");
  std::string mensagem;
  EXPECT_FALSE(nfe->Cancelar(certificado_, "Pedido cancelado pelo cliente", mensagem, 7));
  const std::string motivo =
      "Resposta inválida do webservice: Resposta sem o evento 110111, sequência 1, da chave " +
      chave + ".";
  EXPECT_EQ(mensagem, "Falha no cancelamento da NF-e.\n5001 - " + motivo);
  EXPECT_EQ(nfe->Status, 3);
  EXPECT_EQ(StatusGravado(), "3");
  EXPECT_EQ(Historico(kIdNota), (std::vector<std::string>{"0/100", "2/5001"}));
  EXPECT_EQ(Comunicacao("mensagemretorno, numeroprotocolo, length(xmlretorno)"),
            (std::vector<std::string>{motivo, "", "0"}));
}

TEST_F(EventosTest, CorrectionLettersTakeTheNextAcceptedSequence) {
  Autorizar();
  const runtime::TDateTime data = runtime::Now();
  std::string documento, mensagem;
  for (int esperado : {1, 2}) {
    std::unique_ptr<TNfe> nfe = Nota();
    EXPECT_EQ(nfe->UltimoSequencialCorrecao(), esperado - 1);
    ASSERT_TRUE(nfe->EnviarCartaCorrecao(certificado_, 7, documento, mensagem, data,
                                         "Peso bruto correto: 10 kg; volumes: 2"))
        << mensagem;
    EXPECT_EQ(mensagem, "Carta de Correção enviada com sucesso.\n"
                        "Evento registrado e vinculado a NF-e");
    EXPECT_TRUE(autoridade_.Valida(documento, "procEventoNFe_v1.00.xsd")) << documento;
    EXPECT_TRUE(autoridade_.Verifica(documento, "infEvento"));
    EXPECT_NE(documento.find("<nSeqEvento>" + IntToStr(esperado) + "</nSeqEvento>"),
              std::string::npos);
    EXPECT_NE(documento.find("<xCorrecao>Peso bruto correto: 10 kg; volumes: 2</xCorrecao>"),
              std::string::npos);
    EXPECT_EQ(nfe->Status, 3); // a letter changes no status
  }
  EXPECT_EQ(Comunicacao("tipo, codigoretorno, sequencialcartacorrecao, textocartacorrecao"),
            (std::vector<std::string>{"3", "135", "2", "Peso bruto correto: 10 kg; volumes: 2"}));
  EXPECT_EQ(base::ConverterAnsiParaUtf8(Comunicacao("convert_from(xmlretorno, 'WIN1252')")[0]),
            documento);

  // A refused third letter is recorded, and its number is used again.
  autoridade_.Controlar("evento.110110=220");
  std::unique_ptr<TNfe> nfe = Nota();
  EXPECT_FALSE(nfe->EnviarCartaCorrecao(certificado_, 7, documento, mensagem, data,
                                        "Texto recusado pela autoridade"));
  EXPECT_EQ(mensagem, "Falha no envio da Carta de Correção.\n220 - Rejeição: situação simulada");
  EXPECT_EQ(Comunicacao("sequencialcartacorrecao, codigoretorno"),
            (std::vector<std::string>{"3", "220"}));
  autoridade_.Controlar("evento.110110=0");
  nfe = Nota();
  EXPECT_EQ(nfe->UltimoSequencialCorrecao(), 2);
  ASSERT_TRUE(nfe->EnviarCartaCorrecao(certificado_, 7, documento, mensagem, data,
                                       "Terceira carta aceita"));
  EXPECT_NE(documento.find("<nSeqEvento>3</nSeqEvento>"), std::string::npos);
  // The reprint wraps the newest accepted letter.
  const std::string arquivo = autoridade_.Arquivo("carta.xml");
  nfe = Nota();
  nfe->VersaoLayout = "4.00";
  ASSERT_TRUE(nfe->SalvarNfeProcCartaCorrecao(arquivo));
  const std::string nfeProc = vekt::testing::ReadBytes(arquivo);
  EXPECT_EQ(nfeProc.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?><nfeProc versao=\"4.00\" "
                          "xmlns=\"http://www.portalfiscal.inf.br/nfe\"><procEventoNFe",
                          0),
            0u)
      << nfeProc;
  EXPECT_NE(nfeProc.find("<xCorrecao>Terceira carta aceita</xCorrecao>"), std::string::npos);
  EXPECT_NE(nfeProc.find("<nSeqEvento>3</nSeqEvento>"), std::string::npos);
  EXPECT_TRUE(autoridade_.Verifica(nfeProc, "infEvento"));

  const std::string log = autoridade_.Log();
  EXPECT_NE(log.find("] Enviando Carta de Correção para  NFe id=4, numero="), std::string::npos);
  EXPECT_NE(log.find(", Texto: Terceira carta aceita, Data Correção: " + runtime::DateToStr(data) +
                     "\r\n"),
            std::string::npos);
}

// A cancellation the authority registered whose answer was lost with the
// connection under its save: the request was recorded before it left, so its
// retry, answered 573, consults the key and records the registered
// cancellation as if its reply had come, printable, in the retry's record
// and in the lost attempt's. The invoice is marked cancelled in the same
// save as its status and record, or not at all.
TEST_F(EventosTest, ACancellationWhoseAnswerWasLostIsFoundByItsRetry) {
  Autorizar();
  Executar("UPDATE vendas.notafiscal SET cancelada = false WHERE idnotafiscal = " +
           IntToStr(kIdNota));
  std::string mensagem;
  const std::string erro =
      Derrubando("vendas.notafiscal", "NEW.cancelada AND NOT OLD.cancelada", [&] {
        Nota()->Cancelar(certificado_, "Pedido cancelado pelo cliente", mensagem, 7);
      });
  EXPECT_EQ(erro.rfind("NFe cancelada com sucesso.\nEvento registrado e vinculado a NF-e\n\n"
                       "A resposta não pôde ser gravada no banco de dados: ",
                       0),
            0u)
      << erro;
  EXPECT_NE(erro.find("terminating connection"), std::string::npos);
  const std::vector<std::string> registrados = ProtocolosDeEventos();
  ASSERT_EQ(registrados.size(), 1u);
  EXPECT_EQ(StatusGravado(), "3");
  EXPECT_EQ(Comunicacao("(SELECT cancelada::text FROM vendas.notafiscal WHERE idnotafiscal = " +
                        IntToStr(kIdNota) + ")")[0],
            "false");
  EXPECT_EQ(Historico(kIdNota), (std::vector<std::string>{"0/100", "2/5001"}));

  std::unique_ptr<TNfe> nfe = Nota();
  ASSERT_TRUE(nfe->Cancelar(certificado_, "Pedido cancelado pelo cliente", mensagem, 7))
      << mensagem;
  EXPECT_EQ(mensagem, "Duplicidade de Evento - Provavelmente a NFe já está cancelada na SEFAZ.\n"
                      "Rejeição: Duplicidade de Evento" +
                          GravadoNoEnvioAnterior("o cancelamento", registrados[0]));
  EXPECT_EQ(ProtocolosDeEventos(), registrados); // nothing registered twice
  // The lost attempt holds the registration, the retry its own answer.
  EXPECT_EQ(Historico(kIdNota), (std::vector<std::string>{"0/100", "2/135", "2/573", "1/101"}));
  EXPECT_EQ(Registros(registrados[0]), "1");
  EXPECT_EQ(StatusGravado(), "6");
  EXPECT_EQ(Comunicacao("(SELECT cancelada::text FROM vendas.notafiscal WHERE idnotafiscal = " +
                        IntToStr(kIdNota) + ")")[0],
            "true");
  // The cancellation prints, signed as the authority registered it.
  const std::string arquivo = autoridade_.Arquivo("cancelamento.xml");
  Nota()->SalvarNfeProcCancelamento(arquivo);
  const std::string impresso = vekt::testing::ReadBytes(arquivo);
  EXPECT_TRUE(autoridade_.Verifica(impresso, "infEvento")) << impresso;
  EXPECT_NE(impresso.find("<nProt>" + registrados[0] + "</nProt>"), std::string::npos);
}

// The same lost answer, and a second attempt lost before it reached the
// authority; then a consultation of the invoice from another station finds
// it cancelled: the invoice ends cancelled and marked so, the oldest lost
// attempt's record takes the registration, printable, and the other the
// consultation's answer: one registration, one record.
TEST_F(EventosTest, ACancellationWhoseAnswerWasLostIsFoundByAConsultation) {
  Autorizar();
  Executar("UPDATE vendas.notafiscal SET cancelada = false WHERE idnotafiscal = " +
           IntToStr(kIdNota));
  std::string mensagem;
  Derrubando("vendas.notafiscal", "NEW.cancelada AND NOT OLD.cancelada",
             [&] { Nota()->Cancelar(certificado_, "Pedido cancelado pelo cliente", mensagem, 7); });
  ASSERT_EQ(Historico(kIdNota), (std::vector<std::string>{"0/100", "2/5001"}));
  const std::vector<std::string> registrados = ProtocolosDeEventos();
  ASSERT_EQ(registrados.size(), 1u);
  Executar("INSERT INTO vendas.nfecomunicacao (idnotafiscal, tipo, codigoretorno, "
           "mensagemretorno, idusuario, numeroprotocolo) VALUES (" +
           IntToStr(kIdNota) + ", 2, 5001, 'Pedido enviado à SEFAZ, ainda sem resposta.', 7, '')");

  test::OutraEstacao outra(copia_);
  std::unique_ptr<TNfe> nfe = outra.Carregar(kIdNota);
  autoridade_.Apontar(*nfe->ComponenteNFe);
  EXPECT_TRUE(nfe->Consultar(certificado_, 8, mensagem));
  EXPECT_EQ(mensagem.rfind("NF-e Cancelada: 101 - ", 0), 0u) << mensagem;
  EXPECT_EQ(StatusGravado(), "6");
  EXPECT_EQ(Comunicacao("(SELECT cancelada::text FROM vendas.notafiscal WHERE idnotafiscal = " +
                        IntToStr(kIdNota) + ")")[0],
            "true");
  EXPECT_EQ(Historico(kIdNota), (std::vector<std::string>{"0/100", "2/135", "2/101", "1/101"}));
  EXPECT_EQ(test::PsqlRow("SELECT numeroprotocolo FROM vendas.nfecomunicacao WHERE tipo = 2 AND "
                          "idnotafiscal = " +
                              IntToStr(kIdNota) + " ORDER BY idnfecomunicacao LIMIT 1",
                          copia_)[0],
            registrados[0]);
  EXPECT_EQ(Registros(registrados[0]), "1");
  const std::string arquivo = autoridade_.Arquivo("cancelamento.xml");
  Nota()->SalvarNfeProcCancelamento(arquivo);
  const std::string impresso = vekt::testing::ReadBytes(arquivo);
  EXPECT_NE(impresso.find("<nProt>" + registrados[0] + "</nProt>"), std::string::npos);
}

// A letter the authority registered whose answer was lost blocks no later
// one: its retry, answered 573, finds the letter in the consultation of the
// key. With its own text it is that letter; with another, the lost attempt
// takes the registered letter and the next takes the sequence after it.
// Either way the lost attempt's record is closed with the registration.
TEST_F(EventosTest, ALetterWhoseAnswerWasLostBlocksNoLaterOne) {
  Autorizar();
  const runtime::TDateTime data = runtime::Now();
  const std::string perdida = "OLD.codigoretorno = 5001 AND NEW.codigoretorno = 135";
  std::string documento, mensagem;
  const auto enviar = [&](const std::string &texto) {
    return Nota()->EnviarCartaCorrecao(certificado_, 7, documento, mensagem, data, texto);
  };
  const std::string texto = "Peso bruto correto: 10 kg; volumes: 2";
  EXPECT_NE(Derrubando("vendas.nfecomunicacao", perdida, [&] { enviar(texto); })
                .find("A resposta não pôde ser gravada"),
            std::string::npos);
  EXPECT_EQ(Historico(kIdNota), (std::vector<std::string>{"0/100", "3/5001"}));
  ASSERT_TRUE(enviar(texto)) << mensagem;
  EXPECT_EQ(mensagem,
            "Carta de Correção enviada com sucesso.\nEvento registrado e vinculado a NF-e" +
                GravadoNoEnvioAnterior("esta Carta de Correção", ProtocolosDeEventos()[0]));
  EXPECT_NE(documento.find("<nSeqEvento>1</nSeqEvento>"), std::string::npos);
  EXPECT_TRUE(autoridade_.Valida(documento, "procEventoNFe_v1.00.xsd")) << documento;
  EXPECT_TRUE(autoridade_.Verifica(documento, "infEvento"));
  EXPECT_EQ(Historico(kIdNota), (std::vector<std::string>{"0/100", "3/135", "3/573", "1/100"}));
  EXPECT_EQ(test::PsqlRows("SELECT numeroprotocolo, sequencialcartacorrecao FROM "
                           "vendas.nfecomunicacao WHERE tipo = 3 AND codigoretorno = 135 AND "
                           "idnotafiscal = " +
                               IntToStr(kIdNota),
                           copia_),
            (std::vector<std::vector<std::string>>{{ProtocolosDeEventos()[0], "1"}}));

  // The second letter lost the same way, then tried again with another text.
  Derrubando("vendas.nfecomunicacao", perdida,
             [&] { enviar("Segunda carta, perdida no caminho"); });
  EXPECT_FALSE(enviar("Outro texto para a segunda carta"));
  EXPECT_EQ(mensagem,
            "Falha no envio da Carta de Correção.\n573 - Rejeição: Duplicidade de Evento");
  EXPECT_EQ(Historico(kIdNota), (std::vector<std::string>{"0/100", "3/135", "3/573", "1/100",
                                                          "3/135", "3/573", "1/100"}));
  EXPECT_EQ(test::PsqlRow("SELECT textocartacorrecao, sequencialcartacorrecao, numeroprotocolo "
                          "FROM vendas.nfecomunicacao WHERE tipo = 3 AND idnotafiscal = " +
                              IntToStr(kIdNota) + " ORDER BY idnfecomunicacao OFFSET 2 LIMIT 1",
                          copia_),
            (std::vector<std::string>{"Segunda carta, perdida no caminho", "2",
                                      ProtocolosDeEventos()[1]}));
  ASSERT_TRUE(enviar("Terceira carta, depois das perdidas")) << mensagem;
  EXPECT_NE(documento.find("<nSeqEvento>3</nSeqEvento>"), std::string::npos);
  EXPECT_EQ(ProtocolosDeEventos().size(), 3u);
}

// The authority holds a letter as the event writer wrote it: runs of blanks
// collapsed, line breaks replaced, accents and blank ends gone. A letter
// whose answer was lost is found by its retry whatever the writer made of
// its text, and the lost attempt's record is closed with it.
TEST_F(EventosTest, ALostLetterIsFoundWhateverTheWriterMadeOfItsText) {
  Autorizar();
  const runtime::TDateTime data = runtime::Now();
  const std::string perdida = "OLD.codigoretorno = 5001 AND NEW.codigoretorno = 135";
  const struct {
    const char *nome;
    std::string texto;
    const char *quebra; // the break text set; null: the program's
  } casos[] = {
      {"a double space", "Peso bruto  correto: 10 kg", nullptr},
      {"two lines", "Peso bruto correto:\r\n10 kg; volumes: 2", nullptr},
      {"accents and blank ends", "  Correção do peso bruto: 10 kg  ", nullptr},
      {"a break at its end", "Peso bruto correto: 10 kg\r\n", nullptr},
      {"a break at its start", "\nPeso bruto correto: 10 kg", nullptr},
      {"a break before a blank", "Peso bruto correto:\n 10 kg", "; "},
      {"a CR alone, no break text", "Peso bruto correto:\r10 kg", ""},
  };
  int sequencia = 0;
  for (const auto &caso : casos) {
    SCOPED_TRACE(caso.nome);
    std::string documento, mensagem;
    const auto enviar = [&] {
      std::unique_ptr<TNfe> nfe = Nota();
      if (caso.quebra)
        nfe->ComponenteNFe->Configuracoes().WebServices().SetQuebradeLinha(caso.quebra);
      return nfe->EnviarCartaCorrecao(certificado_, 7, documento, mensagem, data, caso.texto);
    };
    const int antes = static_cast<int>(Historico(kIdNota).size());
    EXPECT_NE(Derrubando("vendas.nfecomunicacao", perdida, [&] { enviar(); })
                  .find("A resposta não pôde ser gravada"),
              std::string::npos);
    ASSERT_TRUE(enviar()) << mensagem;
    const std::string nProt = ProtocolosDeEventos().back();
    EXPECT_EQ(mensagem,
              "Carta de Correção enviada com sucesso.\nEvento registrado e vinculado a NF-e" +
                  GravadoNoEnvioAnterior("esta Carta de Correção", nProt));
    EXPECT_NE(documento.find("<nSeqEvento>" + IntToStr(++sequencia) + "</nSeqEvento>"),
              std::string::npos);
    EXPECT_EQ(Historico(kIdNota, antes), (std::vector<std::string>{"3/135", "3/573", "1/100"}));
    EXPECT_EQ(Registros(nProt), "1");
  }
  EXPECT_EQ(ProtocolosDeEventos().size(), 7u); // each letter registered once
}

// A control character other than a line break is refused in words before
// the letter is logged, recorded or sent: a NUL would cut it, the event's
// schema refuses the others.
TEST_F(EventosTest, ALetterWithAControlCharacterIsRefusedBeforeAnythingIsSent) {
  Autorizar();
  const std::string antes = autoridade_.Log();
  const struct {
    std::string texto;
    const char *onde; // code and position
  } casos[] = {
      {std::string("Peso bruto\0 correto: 10 kg", 26), "0, na posição 11"},
      {"Peso bruto\tcorreto: 10 kg", "9, na posição 11"},
      {"\x1B[1mPeso bruto correto: 10 kg", "27, na posição 1"},
      {"Peso bruto correto: 10 kg\x7F", "127, na posição 26"},
  };
  for (const auto &caso : casos) {
    SCOPED_TRACE(caso.onde);
    std::string documento, mensagem;
    EXPECT_EQ(vekt::testing::MessageOf<runtime::Exception>([&] {
                Nota()->EnviarCartaCorrecao(certificado_, 7, documento, mensagem, runtime::Now(),
                                            caso.texto);
              }),
              std::string("O texto da Carta de Correção contém um caractere de controle (código ") +
                  caso.onde + "), que não pode ser enviado.");
  }
  EXPECT_EQ(autoridade_.Log(), antes);
  EXPECT_EQ(Historico(kIdNota), (std::vector<std::string>{"0/100"}));
  EXPECT_EQ(autoridade_.Detalhes().find("servico=RecepcaoEvento"), std::string::npos);
}

// A letter the authority registered without linking it (136), or out of
// time (155), is registered all the same: told so, read back for its print,
// and holding its sequence, the next letter taking the one after it instead
// of meeting 573.
TEST_F(EventosTest, EveryRegisteredLetterHoldsItsSequence) {
  Autorizar();
  std::string documento, mensagem;
  const struct {
    int codigo;
    const char *motivo;
  } casos[] = {{136, "Evento registrado, mas não vinculado a NF-e"},
               {155, "Cancelamento homologado fora de prazo"}};
  int sequencia = 0;
  for (const auto &caso : casos) {
    SCOPED_TRACE(caso.codigo);
    autoridade_.Controlar("evento.110110=" + IntToStr(caso.codigo));
    EXPECT_TRUE(Nota()->EnviarCartaCorrecao(certificado_, 7, documento, mensagem, runtime::Now(),
                                            "Peso bruto correto: 10 kg"));
    EXPECT_EQ(mensagem, std::string("Carta de Correção enviada com sucesso.\n") + caso.motivo);
    EXPECT_EQ(Nota()->UltimoSequencialCorrecao(), ++sequencia);
    const std::string lida = Nota()->XMLRetornoCartaCorrecao();
    EXPECT_NE(lida.find("<nSeqEvento>" + IntToStr(sequencia) + "</nSeqEvento>"), std::string::npos)
        << lida;
  }
  autoridade_.Controlar("evento.110110=0");
  ASSERT_TRUE(Nota()->EnviarCartaCorrecao(certificado_, 7, documento, mensagem, runtime::Now(),
                                          "Volumes corretos: 2 caixas"))
      << mensagem;
  EXPECT_NE(documento.find("<nSeqEvento>3</nSeqEvento>"), std::string::npos);
  EXPECT_EQ(Historico(kIdNota), (std::vector<std::string>{"0/100", "3/136", "3/155", "3/135"}));
}

TEST_F(EventosTest, ACorrectionLetterLostOnTheWayIsRecordedWithoutADocument) {
  Autorizar();
  const std::string arquivo = autoridade_.Arquivo("carta.xml");
  EXPECT_FALSE(Nota()->SalvarNfeProcCartaCorrecao(arquivo)); // none accepted yet
  EXPECT_FALSE(std::filesystem::exists(arquivo));
  autoridade_.Controlar("falha=derrubar");
  std::unique_ptr<TNfe> nfe = Nota();
  std::string documento = "anterior", mensagem;
  EXPECT_FALSE(nfe->EnviarCartaCorrecao(certificado_, 7, documento, mensagem, runtime::Now(),
                                        "Peso bruto correto: 10 kg"));
  EXPECT_EQ(documento, "");
  EXPECT_EQ(Comunicacao("tipo, codigoretorno, sequencialcartacorrecao"),
            (std::vector<std::string>{"3", "5001", "1"}));
}
// A cancellation registered out of time (155) cancels as one in time, and
// its event is read back for its print.
TEST_F(EventosTest, ACancellationRegisteredOutOfTimeIsReadBack) {
  Autorizar();
  autoridade_.Controlar("evento.110111=155");
  std::string mensagem;
  ASSERT_TRUE(Nota()->Cancelar(certificado_, "Pedido cancelado pelo cliente", mensagem, 7))
      << mensagem;
  autoridade_.Controlar("evento.110111=0");
  EXPECT_EQ(StatusGravado(), "6");
  const std::string lida = Nota()->XMLRetornoCancelamento();
  EXPECT_NE(lida.find("<cStat>155</cStat>"), std::string::npos) << lida;
  EXPECT_NE(lida.find("<tpEvento>110111</tpEvento>"), std::string::npos) << lida;
}
// The same lost answer, found by two stations at once: one consults first
// and finds the invoice cancelled without the event (an answer of the old
// layout), closing the lost attempt with 101; the other, loaded before,
// finds the registered event for the same record. Its save applies over the
// first's, whose record stands: the registration goes into the history as a
// record of its own, and the person is told.
TEST_F(EventosTest, AnAcceptedEventWhoseRecordAnotherStationChangedIsKept) {
  Autorizar();
  std::string mensagem;
  Derrubando("vendas.notafiscal", "NEW.nfestatus = 6",
             [&] { Nota()->Cancelar(certificado_, "Pedido cancelado pelo cliente", mensagem, 7); });
  ASSERT_EQ(Historico(kIdNota), (std::vector<std::string>{"0/100", "2/5001"}));
  const std::vector<std::string> registrados = ProtocolosDeEventos();
  ASSERT_EQ(registrados.size(), 1u);
  std::unique_ptr<TNfe> estaEstacao = Nota();

  test::OutraEstacao outra(copia_);
  std::unique_ptr<TNfe> daOutra = outra.Carregar(kIdNota);
  autoridade_.Apontar(*daOutra->ComponenteNFe);
  autoridade_.Controlar("consulta.retCancNFe=1");
  EXPECT_TRUE(daOutra->Consultar(certificado_, 8, mensagem));
  autoridade_.Controlar("consulta.retCancNFe=0");
  ASSERT_EQ(Historico(kIdNota), (std::vector<std::string>{"0/100", "2/101", "1/101"}));

  EXPECT_TRUE(estaEstacao->Consultar(certificado_, 7, mensagem));
  EXPECT_NE(mensagem.find("\n\nOutra estação alterou um registro desta NF-e que esta resposta "
                          "completava: a resposta foi gravada no histórico como um registro "
                          "novo."),
            std::string::npos)
      << mensagem;
  EXPECT_EQ(Historico(kIdNota),
            (std::vector<std::string>{"0/100", "2/101", "1/101", "2/135", "1/101"}));
  EXPECT_EQ(test::PsqlRows("SELECT numeroprotocolo FROM vendas.nfecomunicacao WHERE tipo = 2 AND "
                           "codigoretorno = 135 AND idnotafiscal = " +
                               IntToStr(kIdNota),
                           copia_),
            (std::vector<std::vector<std::string>>{{registrados[0]}}));
  EXPECT_EQ(StatusGravado(), "6");
}
} // namespace
} // namespace vekt::app
