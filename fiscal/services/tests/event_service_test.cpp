// The event service end to end: events written, signed one by one, validated
// and sent over TLS to the tax-authority simulator, which checks the batch,
// every detail and every signature; the processed events it gives back are
// checked with xmllint, xmlsec1 and iconv.

#include <gtest/gtest.h>

#include "fiscal/services/event_service.h"
#include "fiscal/services/web_services.h"

#include "fiscal/services/tests/nfe_component_fixture.h"
#include "platform/testing/test_support.h"
#include "tools/sefaz-simulator/testing/simulator_process.h"

#include <filesystem>
#include <regex>
#include <vector>

namespace vekt::fiscal::services {
namespace {
using messages::TEventoNFe;
using messages::TInfEvento;
using model::TLayoutNFe;
using model::TModeloDF;
using model::TtpEvento;
using model::TVektTipoEmissao;
using sefazsim::testing::SimulatorProcess;
using testing::NFeMessageOf;
using testing::ReadBytes;
using testing::CommandOutput;
using testing::WriteBytes;
namespace fs = std::filesystem;

// Keys of the simulator's certificate holder: São Paulo, Acre (which the
// address file sends to SVRS), and an NFC-e of São Paulo.
const std::string kChaveSP = "35260111222333000181550010000001231123456784";
// Same issuer and month as kChaveSP with the next invoice number, 124 after 123, so the check
// digit at the end differs too.
const std::string kChaveSP2 = "35260111222333000181550010000001241123456780";
// Issued by the alphanumeric CNPJ 12.ABC.345/01DE-35.
const std::string kChaveAlfanumerica = "35260512ABC34501DE35550010000010011202605100";
// The leading 12 is the state code of Acre, where the São Paulo keys begin with 35.
const std::string kChaveAC = "12260111222333000181550010000000011123456789";
const std::string kProtocolo = "135260000000001";

// Three things compete for the address. The state usually comes from the key, so kChaveAC gives AC
// although ufCodigo is 35, and a contingency emission replaces it for 110111. Some types outrank
// both: 110001 goes to SVRS even under teSVCAN.
TEST(EnderecoDoEvento, TheFirstEventsTypeChoosesAuthorityAndLayout) {
  const struct {
    const char *tipo;
    std::string chave;
    TVektTipoEmissao emissao;
    // Decides the NFC-e rows of 110140: with 35 the event goes to SP under its own EPEC layout,
    // with 33 to the national AN.
    int ufCodigo;
    // The configured model, which may differ from the one inside the key. The 110751 row passes
    // moNFe with a key of model 65, and the event stays with SP.
    TModeloDF modelo;
    const char *uf;
    TLayoutNFe layout;
  } casos[] = {
      {"110111", kChaveSP, TVektTipoEmissao::teNormal, 35, TModeloDF::moNFe, "SP",
       TLayoutNFe::lsRecepcaoEvento},
      {"110110", kChaveAC, TVektTipoEmissao::teNormal, 35, TModeloDF::moNFe, "AC",
       TLayoutNFe::lsRecepcaoEvento},
      {"110111", kChaveSP, TVektTipoEmissao::teSVCAN, 35, TModeloDF::moNFe, "SVC-AN",
       TLayoutNFe::lsRecepcaoEvento},
      {"111502", kChaveSP, TVektTipoEmissao::teSVCRS, 35, TModeloDF::moNFe, "SVC-RS",
       TLayoutNFe::lsRecepcaoEvento},
      {"210200", kChaveSP, TVektTipoEmissao::teNormal, 35, TModeloDF::moNFe, "AN",
       TLayoutNFe::lsRecepcaoEventoAN},
      {"110140", kChaveSP, TVektTipoEmissao::teNormal, 35, TModeloDF::moNFCe, "SP",
       TLayoutNFe::lsEventoEPEC},
      {"110140", kChaveSP, TVektTipoEmissao::teNormal, 33, TModeloDF::moNFCe, "AN",
       TLayoutNFe::lsRecepcaoEventoAN},
      {"110140", kChaveSP, TVektTipoEmissao::teNormal, 35, TModeloDF::moNFe, "AN",
       TLayoutNFe::lsRecepcaoEventoAN},
      {"110192", kChaveSP, TVektTipoEmissao::teNormal, 35, TModeloDF::moNFe, "SVRS",
       TLayoutNFe::lsRecepcaoEvento},
      {"110750", kChaveSP, TVektTipoEmissao::teNormal, 35, TModeloDF::moNFe, "SVRS",
       TLayoutNFe::lsRecepcaoEvento},
      {"110751", "35260111222333000181650010000001231123456784", TVektTipoEmissao::teNormal, 35,
       TModeloDF::moNFe, "SP", TLayoutNFe::lsRecepcaoEvento},
      {"112150", kChaveSP, TVektTipoEmissao::teNormal, 35, TModeloDF::moNFe, "SVRS",
       TLayoutNFe::lsRecepcaoEvento},
      {"110001", kChaveSP, TVektTipoEmissao::teSVCAN, 35, TModeloDF::moNFe, "SVRS",
       TLayoutNFe::lsRecepcaoEvento},
      {"110113", kChaveSP, TVektTipoEmissao::teNormal, 35, TModeloDF::moNFe, "AN",
       TLayoutNFe::lsRecepcaoEventoAN},
  };
  for (const auto &c : casos) {
    const TEnderecoEvento endereco =
        EnderecoDoEvento(c.tipo, c.chave, c.emissao, c.ufCodigo, c.modelo);
    EXPECT_EQ(endereco.UF, c.uf) << c.tipo << " " << c.chave;
    EXPECT_EQ(endereco.Layout, c.layout) << c.tipo << " " << c.chave;
  }
}

/// A component that sends events to a simulator of its own over TLS with
/// the simulator's client certificate, saving the processed events.
class EventServiceTest : public testing::NFeComponentFixture {
protected:
  void SetUp() override {
    NFeComponentFixture::SetUp();
    testing::ConfigurarParaSimulador(nfe_, sim_, Path("simulador"));
    // The tests read the saved documents through NomeArquivo, so saving has to be switched on.
    nfe_.Configuracoes().Arquivos().SetSalvarEvento(true);
    nfe_.Configuracoes().Arquivos().SetPathEvento(Path("eventos"));
  }

  // The reference points into the batch. Tests keep it while adding further events, so the list
  // must not move its items as it grows.
  TInfEvento &Novo(TEventoNFe &lote, const std::string &codigo, const std::string &chave,
                   int seq = 1) {
    TInfEvento &evento = lote.Evento.New().InfEvento;
    bool ok = false;
    // An unknown code is reported through the flag and not by an exception, so it is checked here,
    // where the code can still be shown.
    evento.tpEvento = model::StrToTpEventoNFe(ok, codigo);
    EXPECT_TRUE(ok) << codigo;
    evento.chNFe = chave;
    evento.CNPJ = "11222333000181";
    evento.nSeqEvento = seq;
    evento.tpAmb = model::TVektTipoAmbiente::taHomologacao;
    // A fixed time keeps the signed content from depending on the day the test runs.
    evento.dhEvento = runtime::EncodeDateTime(2026, 1, 15, 11, 0, 0, 0);
    return evento;
  }
  // The default text is long enough for the schema; a text as short as "curta" is refused before
  // sending.
  TInfEvento &Carta(TEventoNFe &lote, const std::string &chave, int seq,
                    const std::string &texto = "Peso bruto correto: 10 kg") {
    TInfEvento &evento = Novo(lote, "110110", chave, seq);
    evento.detEvento.xCorrecao = texto;
    evento.detEvento.SetxCondUso("");
    return evento;
  }
  // Takes sequence 1 from the default of Novo and adds the protocol and the justification, which
  // the correction letter does not carry.
  TInfEvento &Cancelamento(TEventoNFe &lote, const std::string &chave,
                           const std::string &justificativa = "Pedido cancelado pelo cliente") {
    TInfEvento &evento = Novo(lote, "110111", chave);
    evento.detEvento.nProt = kProtocolo;
    evento.detEvento.xJust = justificativa;
    return evento;
  }

  /// Sends \p lote as batch \p idLote.
  bool Enviar(TNFeEnvEvento &servico, int64_t idLote = 7) {
    // The batch number is set after Clear so that clearing cannot drop it. Executar then takes
    // that number over into the batch, as lote.idLote shows.
    servico.Clear();
    servico.idLote = idLote;
    return servico.Executar();
  }

  /// Checks a saved processed event: its schema, its signature, its bytes.
  void EsperarProcEvento(const std::string &arquivo) {
    // A fatal check here ends this helper and not the calling test, which goes on with its next
    // line.
    const std::string xml = ReadBytes(arquivo);
    ASSERT_FALSE(xml.empty()) << arquivo;
    std::string saida;
    EXPECT_TRUE(XmllintValidates(xml, "procEventoNFe_v1.00.xsd", &saida)) << saida << xml;
    EXPECT_TRUE(XmlsecVerificaEvento(arquivo)) << xml;
    int status = -1;
    // Converting from UTF-8 to UTF-8 changes nothing, but iconv fails on bytes that are not valid
    // UTF-8, which makes it a check of the encoding.
    CommandOutput("iconv -f UTF-8 -t UTF-8 " + arquivo + " >/dev/null 2>&1", &status);
    EXPECT_EQ(status, 0);
  }

  bool XmlsecVerificaEvento(const std::string &arquivo) {
    int status = -1;
    // The signature refers to infEvento by its Id. Without a DTD, xmlsec1 does not know that this
    // attribute is an identifier, so it is told here; the signer's certificate is checked against
    // the simulator's CA.
    CommandOutput("xmlsec1 --verify --trusted-pem " + sim_.PkiFile("ca.pem") + " --id-attr:Id " +
                   model::NFeNamespace + ":infEvento " + arquivo + " >/dev/null 2>&1",
               &status);
    return status == 0;
  }

  /// Each evento the simulator received last, verified alone by xmlsec1.
  void EsperarEventosVerificados(std::size_t quantos) {
    // Looks at the last request alone, so call it right after the send it is meant for.
    const auto log = sim_.Log("p");
    ASSERT_FALSE(log.empty());
    const std::string pedido = log.back().request;
    std::size_t achados = 0;
    // The space in the search text keeps longer element names that begin the same way from
    // matching.
    for (auto at = pedido.find("<evento "); at != std::string::npos;
         at = pedido.find("<evento ", at + 1)) {
      // The 9 is the length of the closing tag, so the piece ends just behind it.
      std::string um = pedido.substr(at, pedido.find("</evento>", at) + 9 - at);
      // A namespace declared after the first ">" belongs to an inner element. When the start tag
      // itself has none, it inherited one from the batch, and the piece cut out needs it back or
      // its digest would not match. Position 8 lies just behind "<evento ".
      if (um.find("xmlns=") == std::string::npos || um.find("xmlns=") > um.find('>'))
        um.insert(8, "xmlns=\"" + std::string(model::NFeNamespace) + "\" ");
      WriteBytes(Path("evento.xml"), um);
      EXPECT_TRUE(XmlsecVerificaEvento(Path("evento.xml"))) << um;
      ++achados;
    }
    EXPECT_EQ(achados, quantos);
  }

  // GoogleTest builds a new fixture for each test, so the sequences one simulator has registered
  // do not reach the next test.
  SimulatorProcess sim_;
};

TEST_F(EventServiceTest, TwoKeysGiveTwoProcessedEventsSignedValidAndUtf8) {
  // Accents must stay in the text, because the bytes they turn into are checked in the saved
  // files.
  nfe_.Configuracoes().Geral().SetRetirarAcentos(false);
  TEventoNFe lote;
  TInfEvento &carta = Carta(lote, kChaveSP, 1, "Descrição: peso líquido é 10 kg");
  Carta(lote, kChaveAlfanumerica, 1, "Transportadora: Irmãos & Cia\nLtda");
  TNFeEnvEvento servico(nfe_, lote);

  EXPECT_TRUE(Enviar(servico));
  EXPECT_EQ(servico.cStat, 128);
  EXPECT_EQ(servico.Msg, "Lote de Evento Processado");
  EXPECT_EQ(lote.idLote, 7);
  // The Id is "ID", the type, the key and the sequence in two digits, so sequence 1 ends in "01".
  // It is filled during the send and reaches this earlier reference.
  EXPECT_EQ(carta.Id, "ID110110" + kChaveSP + "01");
  EsperarEventosVerificados(2);
  EXPECT_NE(sim_.Log("p").back().details.find("secao=NFe_SP_H"), std::string::npos);

  std::vector<std::string> arquivos;
  for (auto &item : lote.Evento) {
    const messages::TRetInfEvento &registro = item.RetInfEvento;
    // The simulator has no invoice for these keys, so it registers the events as not linked, 136;
    // a known invoice gives 135.
    EXPECT_EQ(registro.cStat, 136) << registro.xMotivo;
    EXPECT_EQ(registro.xMotivo, "Evento registrado, mas n\xE3o vinculado a NF-e");
    EXPECT_EQ(registro.nProt.size(), 15u);
    EXPECT_FALSE(registro.dhRegEvento.IsZero());
    // Named by the Id without "ID", letters of the key kept.
    EXPECT_EQ(fs::path(registro.NomeArquivo).filename(),
              item.InfEvento.Id.substr(2) + "-procEventoNFe.xml");
    // The processed XML is kept as saved, UTF-8 under its declaration.
    EXPECT_EQ(registro.XML.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?><procEventoNFe", 0),
              0u)
        << registro.XML;
    EsperarProcEvento(registro.NomeArquivo);
    arquivos.push_back(registro.NomeArquivo);
  }
  ASSERT_EQ(arquivos.size(), 2u);
  EXPECT_EQ(fs::path(arquivos[1]).filename(),
            "110110" + kChaveAlfanumerica + "01-procEventoNFe.xml");
  // The accents went as UTF-8 once, and came back in the saved file so.
  EXPECT_NE(ReadBytes(arquivos[0]).find("Descri\xC3\xA7\xC3\xA3o"), std::string::npos);
  // The text in memory and the file must agree byte for byte, so either can be used as the
  // document.
  EXPECT_EQ(lote.Evento[0].RetInfEvento.XML, ReadBytes(arquivos[0]));
  EXPECT_NE(ReadBytes(arquivos[1]).find("Irm\xC3\xA3os &amp; Cia"), std::string::npos);
  // The literal is split because a hexadecimal escape runs on as long as hexadecimal digits
  // follow, and the "d" of "digo" is one.
  EXPECT_NE(servico.GerarMsgLog().find("Status C\xF3" "digo: 128 \r\n"), std::string::npos);

  // A cancellation whose justification holds "&" and a line break.
  TEventoNFe cancelamentos;
  Cancelamento(cancelamentos, kChaveSP2, "Devolução & troca\nde mercadoria");
  TNFeEnvEvento outro(nfe_, cancelamentos);
  EXPECT_TRUE(Enviar(outro, 8));
  // One event is expected, since the helper reads the newest request and not the batch of two
  // before it.
  EsperarEventosVerificados(1);
  const auto &registro = cancelamentos.Evento[0].RetInfEvento;
  EXPECT_EQ(registro.cStat, 136) << registro.xMotivo;
  EsperarProcEvento(registro.NomeArquivo);
  EXPECT_NE(ReadBytes(registro.NomeArquivo).find("&amp; troca"), std::string::npos);
}

TEST_F(EventServiceTest, TwoEventsOnOneKeyGetTheirOwnRepliesAndARepeatedSequenceNone) {
  TEventoNFe lote;
  Carta(lote, kChaveSP, 1);
  Carta(lote, kChaveSP, 2, "Peso liquido correto: 9 kg");
  TNFeEnvEvento servico(nfe_, lote);
  // Key and type are the same for both events, so the sequence is all that can lead each reply to
  // its event.
  ASSERT_TRUE(Enviar(servico));
  const auto &primeira = lote.Evento[0].RetInfEvento;
  const auto &segunda = lote.Evento[1].RetInfEvento;
  EXPECT_EQ(primeira.cStat, 136);
  EXPECT_EQ(segunda.cStat, 136);
  EXPECT_NE(primeira.nProt, segunda.nProt);
  EXPECT_NE(primeira.NomeArquivo, segunda.NomeArquivo);
  EXPECT_NE(primeira.XML.find("<nSeqEvento>1</nSeqEvento>"), std::string::npos);
  EXPECT_NE(segunda.XML.find("<nSeqEvento>2</nSeqEvento>"), std::string::npos);

  // The same sequence again: 573 fills the record and builds nothing.
  TEventoNFe repetido;
  Carta(repetido, kChaveSP, 1);
  TNFeEnvEvento outro(nfe_, repetido);
  // The send still succeeds: the batch as a whole was processed, and the refusal concerns the
  // event inside it.
  ASSERT_TRUE(Enviar(outro, 8));
  const auto &registro = repetido.Evento[0].RetInfEvento;
  EXPECT_EQ(registro.cStat, 573);
  EXPECT_EQ(registro.xMotivo, "Rejei\xE7\xE3o: Duplicidade de Evento");
  EXPECT_TRUE(registro.nProt.empty());
  EXPECT_TRUE(registro.XML.empty());
  EXPECT_TRUE(registro.NomeArquivo.empty());
}

// An answer is the event's when it names its key (and, when it has them,
// its type and sequence), or names no key in the event's place: the
// authority may leave the key out of a rejection. A processed batch whose
// reply answers about other events is refused, nothing of it taken.
TEST_F(EventServiceTest, EachEventTakesOnlyItsOwnAnswer) {
  // Builds a full reply whose batch is accepted with 128, so the cases differ only in the answer
  // given for the event.
  const auto resposta = [](const std::string &infEvento) {
    return "<soap12:Envelope xmlns:soap12=\"http://www.w3.org/2003/05/soap-envelope\">"
           "<soap12:Body><nfeResultMsg><retEnvEvento xmlns=\"http://www.portalfiscal.inf.br/nfe\" "
           "versao=\"1.00\"><idLote>7</idLote><tpAmb>2</tpAmb><verAplic>SP</verAplic><cOrgao>35"
           "</cOrgao><cStat>128</cStat><xMotivo>Lote de Evento Processado</xMotivo><retEvento "
           "versao=\"1.00\"><infEvento><tpAmb>2</tpAmb><verAplic>SP</verAplic><cOrgao>35</cOrgao>" +
           infEvento +
           "</infEvento></retEvento></retEnvEvento></nfeResultMsg></soap12:Body>"
           "</soap12:Envelope>";
  };
  // The event sent is type 110110, sequence 1, key kChaveSP. The first answer names no key and is
  // taken with its 489; the second names kChaveSP2 and the third sequence 2, so both are refused
  // although they report 135.
  const struct {
    const char *nome;
    std::string infEvento;
    std::string erro; // empty: taken
    int cStat;
  } casos[] = {
      {"a rejection without the key",
       "<cStat>489</cStat><xMotivo>Rejei\xC3\xA7\xC3\xA3o: CNPJ informado inv\xC3\xA1lido"
       "</xMotivo>",
       "", 489},
      {"another key",
       "<cStat>135</cStat><xMotivo>Evento registrado e vinculado a NF-e</xMotivo><chNFe>" +
           kChaveSP2 +
           "</chNFe><tpEvento>110110</tpEvento><nSeqEvento>1</nSeqEvento><dhRegEvento>"
           "2026-01-15T11:00:00-03:00</dhRegEvento><nProt>135260000000002</nProt>",
       "Resposta sem o evento 110110, sequ\xEAncia 1, da chave " + kChaveSP + ".", 0},
      {"another sequence",
       "<cStat>135</cStat><xMotivo>Evento registrado e vinculado a NF-e</xMotivo><chNFe>" +
           kChaveSP +
           "</chNFe><tpEvento>110110</tpEvento><nSeqEvento>2</nSeqEvento><dhRegEvento>"
           "2026-01-15T11:00:00-03:00</dhRegEvento><nProt>135260000000002</nProt>",
       "Resposta sem o evento 110110, sequ\xEAncia 1, da chave " + kChaveSP + ".", 0},
  };
  for (const auto &caso : casos) {
    SCOPED_TRACE(caso.nome);
    // Makes the simulator send this exact body with HTTP status 200. Settings are given one per
    // line, so the body is built without line breaks.
    sim_.Control("p", "falha=status\nstatus.codigo=200\nstatus.tipo=application/soap+xml\n"
                      "status.corpo=" +
                          resposta(caso.infEvento) + "\n");
    TEventoNFe lote;
    Carta(lote, kChaveSP, 1);
    TNFeEnvEvento servico(nfe_, lote);
    if (caso.erro.empty()) {
      EXPECT_TRUE(Enviar(servico));
    } else {
      EXPECT_EQ(NFeMessageOf([&] { Enviar(servico); }), caso.erro);
    }
    // After a refusal even the batch status is back at 0, so a caller cannot mistake the 128
    // inside the refused reply for success.
    EXPECT_EQ(servico.cStat, caso.erro.empty() ? 128 : 0);
    EXPECT_EQ(lote.Evento[0].RetInfEvento.cStat, caso.cStat);
    EXPECT_EQ(lote.Evento[0].RetInfEvento.nProt, "");
    // The answer taken keeps its own text: no processed document for a rejection.
    const messages::TRetInfEvento *resposta = servico.RespostaDoEvento(0);
    // The pointer is null when the reply was refused, so test it before use, as done below.
    ASSERT_EQ(resposta != nullptr, caso.erro.empty());
    if (resposta) {
      EXPECT_EQ(resposta->cStat, caso.cStat);
      // Runs for the 489 case alone, the one answer that is taken.
      EXPECT_NE(resposta->XML.find("<cStat>489</cStat>"), std::string::npos) << resposta->XML;
    }
  }
}

TEST_F(EventServiceTest, EachEventTypeGoesToItsAuthority) {
  const struct {
    const char *codigo;
    std::string chave;
    const char *secao;
  } casos[] = {
      {"110111", kChaveAC, "secao=NFe_SVRS_H"}, // Acre delegates to SVRS through "Usar"
      {"210200", kChaveSP, "secao=NFe_AN_H"},
  };
  for (const auto &c : casos) {
    TEventoNFe lote;
    TInfEvento &evento = Novo(lote, c.codigo, c.chave);
    // One filling serves both types, although their details differ.
    evento.detEvento.nProt = kProtocolo;
    evento.detEvento.xJust = "Pedido cancelado pelo cliente";
    TNFeEnvEvento servico(nfe_, lote);
    EXPECT_TRUE(Enviar(servico)) << c.codigo;
    EXPECT_EQ(lote.Evento[0].RetInfEvento.cStat, 136) << c.codigo;
    // The simulator notes the section it answered for, which shows the address really used and not
    // just the one computed.
    const auto detalhes = sim_.Log("p").back().details;
    EXPECT_NE(detalhes.find(c.secao), std::string::npos) << c.codigo << "\n" << detalhes;
  }
}

TEST_F(EventServiceTest, ValidationFailuresRaiseBeforeAnythingIsSent) {
  {
    // 110113 has neither a detail schema nor a detail the writer knows: the
    // batch itself fails.
    TEventoNFe lote;
    // The event is filled as a correction letter and then given another type, so its detail no
    // longer fits.
    Carta(lote, kChaveSP, 1).tpEvento = TtpEvento::EPEC;
    ASSERT_EQ(lote.Evento[0].InfEvento.TipoEvento(), "110113");
    TNFeEnvEvento servico(nfe_, lote);
    const std::string mensagem = NFeMessageOf([&] { Enviar(servico); });
    EXPECT_EQ(mensagem.rfind("Falha na valida\xE7\xE3o da Mensagem do Evento: ", 0), 0u)
        << mensagem;
    EXPECT_NE(mensagem.find("detEvento"), std::string::npos) << mensagem;
  }
  {
    TEventoNFe lote;
    // The five letters break the schema's rule for xCorrecao. Here the detail is what fails, so
    // the message speaks of the event's data and not of the whole message.
    Carta(lote, kChaveSP, 1, "curta");
    TNFeEnvEvento servico(nfe_, lote);
    const std::string mensagem = NFeMessageOf([&] { Enviar(servico); });
    EXPECT_EQ(mensagem.rfind("Falha na valida\xE7\xE3o dos dados do Evento: ", 0), 0u)
        << mensagem;
    EXPECT_NE(mensagem.find("xCorrecao"), std::string::npos) << mensagem;
  }
  // An empty log proves that both failures came before any connection delivered a request.
  EXPECT_TRUE(sim_.Log("p").empty());
}

/// The component's send: the batch completed from the loaded invoice.
class EnviarEventoTest : public EventServiceTest {
protected:
  /// An invoice authorised by the simulator, loaded in the component.
  NotaFiscal &NotaAutorizada() {
    // Stays in the component's list, where EnviarEvento later looks it up by key, so the returned
    // reference is good while the list keeps the invoice.
    NotaFiscal &nota = nfe_.NotasFiscais().Add();
    model::testing::NFeRegimeNormal(nota.NFe);
    nota.NFe.ide.nNF = 501;
    EXPECT_TRUE(nfe_.Enviar(1, false, true, false));
    // The protocol is needed afterwards, because the cancellation copies it from here.
    EXPECT_EQ(nota.NFe.procNFe.nProt.size(), 15u);
    return nota;
  }
};

TEST_F(EnviarEventoTest, ACancellationTakesTheLoadedInvoicesKeyAuthorAndProtocol) {
  NotaFiscal &nota = NotaAutorizada();
  // Key, author, protocol, sequence and environment are left out on purpose: the send has to fill
  // them from the loaded invoice and the configuration.
  TInfEvento &evento = nfe_.EventoNFe().Evento.New().InfEvento;
  evento.tpEvento = TtpEvento::Cancelamento;
  evento.detEvento.xJust = "Pedido cancelado pelo cliente";
  evento.dhEvento = runtime::EncodeDateTime(2026, 1, 15, 11, 0, 0, 0);

  EXPECT_TRUE(nfe_.EnviarEvento(3));
  EXPECT_EQ(evento.chNFe, nota.NumID());
  EXPECT_EQ(evento.CNPJ, nota.NFe.emit.CNPJCPF);
  EXPECT_EQ(evento.detEvento.nProt, nota.NFe.procNFe.nProt);
  EXPECT_EQ(evento.nSeqEvento, 1);
  EXPECT_EQ(evento.tpAmb, model::TVektTipoAmbiente::taHomologacao);
  // The simulator knew the invoice and its protocol (another gives 222).
  const auto &registro = nfe_.EventoNFe().Evento[0].RetInfEvento;
  EXPECT_EQ(registro.cStat, 135) << registro.xMotivo;
  EXPECT_EQ(nfe_.WebServices().EnvEvento().cStat, 128);
  EsperarProcEvento(registro.NomeArquivo);
  EsperarEventosVerificados(1);
  // The simulator's note gives the type 110111, sequence 1 and status 135, followed by the section
  // used.
  EXPECT_NE(sim_.Log("p").back().details.find(" 110111 1 135 secao=NFe_SP_H"),
            std::string::npos);
}

TEST_F(EnviarEventoTest, TheBatchIsRefusedEmptyOverTwentyOrOnAKeyNotLoaded) {
  // The component refuses an empty batch by itself, and no invoice or simulator reply is needed
  // for that.
  EXPECT_EQ(testing::MessageOf([&] { nfe_.EnviarEvento(1); }),
            "ERRO: Nenhum Evento adicionado ao Lote");
  // One event more than the limit of 20, with sequences 1 to 21 so that no two are alike.
  for (int i = 0; i < 21; ++i)
    Carta(nfe_.EventoNFe(), kChaveSP, i + 1);
  EXPECT_EQ(testing::MessageOf([&] { nfe_.EnviarEvento(1); }),
            "ERRO: Conjunto de Eventos transmitidos (m\xE1ximo de 20) excedido. Quantidade "
            "atual: 21");
  // The refused events are still in the batch and would exceed the limit again in the next send.
  nfe_.EventoNFe().Evento.Clear();

  NotaAutorizada();
  // The sequence 0 and the empty CNPJ stand for fields the caller left open, and another invoice
  // is loaded so that the key is what fails to match.
  Carta(nfe_.EventoNFe(), kChaveSP2, 0).CNPJ = "";
  EXPECT_EQ(testing::MessageOf([&] { nfe_.EnviarEvento(2); }),
            "N\xE3o existe NFe com a chave [" + kChaveSP2 + "] carregada");
  // Handled, the event goes as the caller filled it, its sequence made 1.
  std::vector<std::string> log;
  // Marking the error handled turns the missing invoice into a logged remark, and the send goes
  // on.
  nfe_.OnGerarLog = [&](const std::string &linha, bool &tratado) {
    log.push_back(linha);
    tratado = true;
  };
  // There is no loaded invoice to take the author from, so the caller has to give it.
  nfe_.EventoNFe().Evento[0].InfEvento.CNPJ = "11222333000181";
  EXPECT_TRUE(nfe_.EnviarEvento(2));
  const TInfEvento &evento = nfe_.EventoNFe().Evento[0].InfEvento;
  EXPECT_EQ(evento.chNFe, kChaveSP2);
  EXPECT_EQ(evento.nSeqEvento, 1);
  EXPECT_EQ(nfe_.EventoNFe().Evento[0].RetInfEvento.cStat, 136);
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log[0], "ERRO: N\xE3o existe NFe com a chave [" + kChaveSP2 + "] carregada");

  // A batch the authority refuses whole is reported with its message.
  sim_.Control("p", "cStat.RecepcaoEvento=656");
  // Drops the earlier lines, so that the last one can only come from the send below.
  log.clear();
  // The handler from above is still set, so the refusal comes back as false where it would
  // otherwise raise.
  EXPECT_FALSE(nfe_.EnviarEvento(4));
  EXPECT_EQ(log.back(), "ERRO: Rejei\xE7\xE3o: situa\xE7\xE3o simulada");
}
} // namespace
} // namespace vekt::fiscal::services
