// The services the application does not call but the component offers,
// against the tax-authority simulator over TLS: the NFC-e security codes, the
// distribution of documents of interest and the raw post.

#include <gtest/gtest.h>

#include "fiscal/services/web_services.h"

#include "base/strings.h"
#include "base/xml_text.h"
#include "fiscal/services/tests/nfe_component_fixture.h"
#include "platform/testing/misbehaving_server.h"
#include "platform/testing/test_support.h"
#include "tools/sefaz-simulator/testing/simulator_process.h"

#include <filesystem>
#include <regex>
#include <set>
#include <vector>

namespace vekt::fiscal::services {
namespace {
using sefazsim::testing::SimulatorProcess;
using testing::MessageOf;
using testing::ReadBytes;
using testing::CommandOutput;
using testing::WriteBytes;
using vekt::testing::MemoryRise;
using vekt::testing::Misbehaviour;
using vekt::testing::MisbehavingServer;
namespace fs = std::filesystem;

class OtherServicesTest : public testing::NFeComponentFixture {
protected:
  void SetUp() override {
    NFeComponentFixture::SetUp();
    testing::ConfigurarParaSimulador(nfe_, sim_, Path("simulador"));
  }

  /// The simulator's exchanges whose details hold \p marca.
  std::vector<sefazsim::testing::LoggedExchange> Trocas(const std::string &marca) {
    std::vector<sefazsim::testing::LoggedExchange> found;
    for (auto &exchange : sim_.Log("p"))
      if (exchange.details.find(marca) != std::string::npos)
        found.push_back(exchange);
    return found;
  }

  /// The newest file in Docs whose name ends with \p fim (a reply: no
  /// request's "-ped-" before it).
  std::string Arquivo(const std::string &fim) {
    std::string nome;
    for (const auto &entrada : fs::directory_iterator(Path("docs"))) {
      const std::string atual = entrada.path().filename().string();
      const bool pedido = atual.find("-ped-") != std::string::npos;
      if (atual.ends_with(fim) && pedido == fim.starts_with("-ped-") && atual > nome)
        nome = atual;
    }
    return nome.empty() ? "" : ReadBytes(Path("docs") + "/" + nome);
  }

  SimulatorProcess sim_;
};

TEST_F(OtherServicesTest, SecurityCodesAreCreatedListedAndRevoked) {
  nfe_.Configuracoes().Geral().SetModeloDF(model::TModeloDF::moNFCe);
  TAdministrarCSCNFCe &csc = nfe_.WebServices().AdministrarCSCNFCe();
  csc.RaizCNPJ = "11222333";
  std::vector<TStatusNFe> estados;
  nfe_.OnStatusChange = [&](runtime::TComponent &) { estados.push_back(nfe_.Status()); };

  csc.indOp = model::TIndOp::iop2;
  for (int vez = 0; vez < 2; ++vez)
    ASSERT_TRUE(csc.Executar()) << csc.Msg;
  EXPECT_EQ(csc.RetAdmCSCNFCe().cStat, 151);
  ASSERT_EQ(csc.RetAdmCSCNFCe().dadosCsc.Count(), 1);
  const std::string segundo = csc.RetAdmCSCNFCe().dadosCsc.Items(0).codigoCsc;
  EXPECT_EQ(csc.RetAdmCSCNFCe().dadosCsc.Items(0).idCsc, 2);

  csc.indOp = model::TIndOp::iop3;
  csc.idCsc = 2;
  csc.codigoCsc = segundo;
  ASSERT_TRUE(csc.Executar()) << csc.Msg;
  EXPECT_EQ(csc.Msg, "Revogação de CSC realizada com sucesso");
  EXPECT_EQ(csc.GerarMsgLog(), "Versão Layout: 1.00 \r\nAmbiente: 2 \r\nStatus Código: 152 \r\n"
                               "Status Descrição: Revogação de CSC realizada com sucesso \r\n");
  EXPECT_FALSE(csc.Executar()); // revoked already
  EXPECT_EQ(csc.RetAdmCSCNFCe().cStat, 462);

  csc.indOp = model::TIndOp::iop1;
  ASSERT_TRUE(csc.Executar()) << csc.Msg;
  EXPECT_EQ(csc.RetAdmCSCNFCe().cStat, 150);
  ASSERT_EQ(csc.RetAdmCSCNFCe().dadosCsc.Count(), 1);
  EXPECT_EQ(csc.RetAdmCSCNFCe().dadosCsc.Items(0).idCsc, 1);
  EXPECT_EQ(estados.front(), TStatusNFe::stAdmCSC);
  EXPECT_EQ(nfe_.Status(), TStatusNFe::stIdle);

  // Layout 4.00 or not, the header goes; the simulator refuses a request without one.
  const auto trocas = Trocas("servico=AdministrarCSCNFCe");
  ASSERT_EQ(trocas.size(), 5u);
  for (const auto &troca : trocas)
    EXPECT_NE(troca.details.find("cabecalho=sim"), std::string::npos) << troca.details;
  // The last request and reply in Docs.
  EXPECT_NE(Arquivo("-ped-csc.xml").find("<indOp>1</indOp>"), std::string::npos);
  EXPECT_NE(Arquivo("-csc.xml").find("<cStat>150</cStat>"), std::string::npos);
}

TEST_F(OtherServicesTest, ARawPostSendsTheDocumentAsItIsAndAnswersTheBody) {
  const std::string documento = "<consStatServ xmlns=\"http://www.portalfiscal.inf.br/nfe\" "
                                "versao=\"4.00\"><tpAmb>2</tpAmb><cUF>35</cUF>"
                                "<xServ>STATUS</xServ></consStatServ>";
  TNFeEnvioWebService &envio = nfe_.WebServices().EnvioWebService();
  envio.XMLEnvio = documento;
  envio.URLEnvio = sim_.Url("p", "Eco");
  envio.SoapAction = "http://www.portalfiscal.inf.br/nfe/wsdl/Eco";
  std::vector<TStatusNFe> estados;
  nfe_.OnStatusChange = [&](runtime::TComponent &) { estados.push_back(nfe_.Status()); };
  ASSERT_TRUE(envio.Executar()) << envio.Msg;
  EXPECT_EQ(envio.VersaoDados, "4.00");
  // The simulator echoes the document inside its result element.
  EXPECT_NE(envio.RetWS.find("<nfeResultMsg"), std::string::npos) << envio.RetWS;
  EXPECT_NE(envio.RetWS.find("<xServ>STATUS</xServ></consStatServ></nfeResultMsg>"),
            std::string::npos)
      << envio.RetWS;
  EXPECT_EQ(estados.front(), TStatusNFe::stEnvioWebService);

  // Below layout 4.00 the header carries the document's version.
  nfe_.Configuracoes().Geral().SetVersaoDF(model::TVersaoDF::ve310);
  ASSERT_TRUE(envio.Executar()) << envio.Msg;
  const auto trocas = Trocas("servico=Eco");
  ASSERT_EQ(trocas.size(), 2u);
  EXPECT_EQ(trocas[0].details.find("cabecalho=sim"), std::string::npos);
  EXPECT_NE(trocas[1].request.find("<versaoDados>4.00</versaoDados>"), std::string::npos)
      << trocas[1].request;
  EXPECT_NE(trocas[1].details.find("soapaction=http://www.portalfiscal.inf.br/nfe/wsdl/Eco\n"),
            std::string::npos);
  EXPECT_FALSE(fs::exists(Path("docs")) && !fs::is_empty(Path("docs"))); // no files

  // A reply without soap:Body is an error that shows the reply.
  const std::string semCorpo = "<soap:Envelope xmlns:soap=\"http://www.w3.org/2003/05/"
                               "soap-envelope\"><soap:Header/></soap:Envelope>";
  sim_.Control("p", "falha=status\nstatus.codigo=200\nstatus.tipo=application/soap+xml\n"
                    "status.corpo=" + semCorpo + "\n");
  EXPECT_EQ(MessageOf([&] { envio.Executar(); }),
            "Erro ao obter resposta do webservice.\r\n" + semCorpo);

  // One as large as the transport takes is shown by its start only.
  MisbehavingServer grande(Misbehaviour::Oversized, "20000000");
  ASSERT_TRUE(grande.Ready());
  envio.URLEnvio = grande.Url("/Eco");
  const std::string mensagem = grande.Bounded([&] { return MessageOf([&] { envio.Executar(); }); });
  EXPECT_EQ(mensagem.substr(0, 47), "Erro ao obter resposta do webservice.\r\n<a>xxxxx");
  EXPECT_TRUE(mensagem.ends_with("x [...] (20000000 bytes)")) << mensagem.substr(0, 100);
  EXPECT_LT(mensagem.size(), 4200u);
}

/// Sends the cancellation, dated 1 June 2026, of the invoice \p nfe holds, in
/// batch \p lote; the authority's status for it.
int Cancelar(TVektNFe &nfe, int64_t lote) {
  nfe.EventoNFe().Evento.Clear();
  messages::TInfEvento &evento = nfe.EventoNFe().Evento.New().InfEvento;
  evento.tpEvento = model::TtpEvento::Cancelamento;
  evento.detEvento.xJust = "Pedido cancelado pelo cliente";
  evento.dhEvento = runtime::EncodeDateTime(2026, 6, 1, 11, 0, 0, 0);
  EXPECT_TRUE(nfe.EnviarEvento(lote));
  return nfe.EventoNFe().Evento[0].RetInfEvento.cStat;
}

/// The distribution to the recipient of an invoice the simulator authorised
/// and then saw cancelled.
class DistribuicaoTest : public OtherServicesTest {
protected:
  void SetUp() override {
    OtherServicesTest::SetUp();
    TConfiguracoesNFe &c = nfe_.Configuracoes();
    c.Arquivos().DownloadDFe().SetPathDownload(Path("down"));
    c.Arquivos().SetSepararPorMes(true);
    c.Arquivos().SetEmissaoPathNFe(true);

    NotaFiscal &nota = nfe_.NotasFiscais().Add();
    model::testing::NFeRegimeNormal(nota.NFe); // to CNPJ 11444777000161, 10 May 2026
    ASSERT_TRUE(nfe_.Enviar(1, false, true, false));
    chave_ = nota.NumID();
    ASSERT_EQ(Cancelar(nfe_, 3), 135);
  }

  /// Runs the service for the recipient with the query \p ultNSU / \p NSU.
  bool Distribuir(const std::string &ultNSU, const std::string &NSU = "") {
    TDistribuicaoDFe &dist = nfe_.WebServices().DistribuicaoDFe();
    dist.CNPJCPF = "11.444.777/0001-61";
    dist.ultNSU = ultNSU;
    dist.NSU = NSU;
    return dist.Executar();
  }

  /// The docZip texts of the simulator's last distribution reply.
  std::vector<std::string> DocZips() {
    std::vector<std::string> found;
    const std::string reply = Trocas("servico=NFeDistribuicaoDFe").back().reply;
    const std::regex docZip("<docZip [^>]*>([^<]*)</docZip>");
    for (std::sregex_iterator it(reply.begin(), reply.end(), docZip), end; it != end; ++it)
      found.push_back((*it)[1]);
    return found;
  }

  std::string chave_;
};

TEST_F(DistribuicaoTest, SavesTheDocumentsAndListsTheEventsTheConfigurationDoesNotSave) {
  ASSERT_TRUE(Distribuir("0")) << nfe_.WebServices().DistribuicaoDFe().Msg;
  TDistribuicaoDFe &dist = nfe_.WebServices().DistribuicaoDFe();
  const messages::TRetDistDFeInt &ret = dist.RetDistDFeInt();
  EXPECT_EQ(ret.cStat, 138);
  EXPECT_EQ(ret.ultNSU, "000000000000004");
  EXPECT_EQ(ret.maxNSU, "000000000000004");
  EXPECT_EQ(nfe_.Status(), TStatusNFe::stIdle);

  // The request went to the national environment, without header, as the schema wants it.
  const auto troca = Trocas("servico=NFeDistribuicaoDFe").back();
  EXPECT_NE(troca.details.find("secao=NFe_AN_H"), std::string::npos) << troca.details;
  EXPECT_NE(troca.details.find("cabecalho=nao"), std::string::npos);
  EXPECT_NE(troca.details.find("verificado=schema"), std::string::npos) << troca.details;
  EXPECT_NE(troca.details.find("verificado=documentos"), std::string::npos) << troca.details;
  EXPECT_NE(troca.request.find("<CNPJ>11444777000161</CNPJ><distNSU><ultNSU>000000000000000"),
            std::string::npos);

  const std::string maio = Path("down") + "/202605/", junho = Path("down") + "/202606/";
  const std::string evento = "110111" + chave_ + "01";
  const std::vector<std::string> nomes = {maio + chave_ + "-resNFe.xml", maio + chave_ + "-nfe.xml",
                                          junho + evento + "-resEventoNFe.xml",
                                          junho + evento + "-procEventoNFe.xml"};
  const char *schemas[] = {"resNFe_v1.01.xsd", "procNFe_v4.00.xsd", "resEvento_v1.01.xsd",
                           "procEventoNFe_v1.00.xsd"};
  ASSERT_EQ(ret.docZip.Count(), 4);
  ASSERT_EQ(dist.ListaArqs().Count(), 4);
  const std::vector<std::string> zips = DocZips();
  ASSERT_EQ(zips.size(), 4u);
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(nomes[i]);
    const messages::TdocZipCollectionItem &item = ret.docZip.Items(i);
    EXPECT_EQ(item.NSU, "00000000000000" + std::to_string(i + 1));
    EXPECT_EQ(dist.ListaArqs()[i], nomes[i]);
    EXPECT_EQ(item.NomeArq, nomes[i]);
    // Unpacked exactly as base64 and gunzip give it.
    WriteBytes(Path("zip.txt"), zips[i]);
    EXPECT_EQ(item.XML, std::string(base::DeclaracaoXmlUtf8) +
                            CommandOutput("base64 -d " + Path("zip.txt") + " | gunzip"));
    std::string saida;
    EXPECT_TRUE(XmllintValidates(item.XML, schemas[i], &saida)) << saida;
  }
  EXPECT_EQ(dist.NomeArq, nomes[3]);
  // SalvarEvento is off: only the documents are written, as UTF-8.
  EXPECT_EQ(ReadBytes(nomes[0]), ret.docZip.Items(0).XML);
  EXPECT_EQ(ReadBytes(nomes[1]), ret.docZip.Items(1).XML);
  EXPECT_FALSE(fs::exists(nomes[2]));
  EXPECT_FALSE(fs::exists(nomes[3]));
  int status = -1;
  CommandOutput("iconv -f UTF-8 -t UTF-8 " + nomes[1] + " >/dev/null 2>&1", &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(ret.docZip.Items(0).resDFe.CNPJCPF, "11222333000181");
  EXPECT_EQ(ret.docZip.Items(2).resEvento.tpEvento, model::TtpEvento::Cancelamento);
  EXPECT_EQ(ret.docZip.Items(3).procEvento.RetinfEvento.cStat, 135);

  const std::string log = dist.GerarMsgLog();
  EXPECT_EQ(log.substr(0, log.find("Resposta: ")),
            "Versão Layout: 1.01 \r\nAmbiente: 2 \r\nVersão Aplicativo: SIMULADOR-VEKT-1.0 \r\n"
            "Status Código: 138 \r\nStatus Descrição: Documento(s) localizado(s) \r\n");
  EXPECT_NE(log.find("Último NSU: 000000000000004 \r\nMáximo NSU: 000000000000004 \r\n"),
            std::string::npos);

  // With SalvarEvento the events are written too (a new reply reader: ret is gone).
  nfe_.Configuracoes().Arquivos().SetSalvarEvento(true);
  ASSERT_TRUE(Distribuir("2"));
  EXPECT_EQ(dist.ListaArqs().Count(), 2);
  EXPECT_TRUE(fs::exists(nomes[2]));
  EXPECT_EQ(ReadBytes(nomes[3]), dist.RetDistDFeInt().docZip.Items(1).XML);
}

TEST_F(DistribuicaoTest, NothingAfterTheLastNumberAndOneNumberAsked) {
  TDistribuicaoDFe &dist = nfe_.WebServices().DistribuicaoDFe();
  ASSERT_TRUE(Distribuir("4"));
  EXPECT_EQ(dist.RetDistDFeInt().cStat, 137);
  EXPECT_EQ(dist.RetDistDFeInt().docZip.Count(), 0);
  EXPECT_EQ(dist.ListaArqs().Count(), 0);
  EXPECT_EQ(dist.Msg, "Nenhum documento localizado");

  ASSERT_TRUE(Distribuir("100", "3"));
  ASSERT_EQ(dist.RetDistDFeInt().docZip.Count(), 1);
  EXPECT_EQ(dist.RetDistDFeInt().docZip.Items(0).schema, model::TSchemaDFe::schresEvento);

  // A number beyond 32 bits is asked as it is, not from the beginning.
  ASSERT_TRUE(Distribuir("", "3000000000"));
  EXPECT_EQ(dist.RetDistDFeInt().cStat, 137);
  EXPECT_NE(Trocas("servico=NFeDistribuicaoDFe").back().request.find(
                "<consNSU><NSU>000003000000000</NSU></consNSU>"),
            std::string::npos);
}

TEST_F(DistribuicaoTest, PackingsTheReaderMeetsAndTheDamageItStopsAt) {
  TDistribuicaoDFe &dist = nfe_.WebServices().DistribuicaoDFe();
  sim_.Control("p", "distribuicao=zlib");
  ASSERT_TRUE(Distribuir("0"));
  ASSERT_EQ(dist.RetDistDFeInt().docZip.Count(), 4);
  EXPECT_EQ(dist.RetDistDFeInt().docZip.Items(1).resDFe.chDFe, chave_);
  EXPECT_EQ(DocZips()[0].substr(0, 2), "eJ"); // zlib's header, not gzip's "H4sI"

  for (const char *falha : {"schema", "corrompido"}) {
    SCOPED_TRACE(falha);
    sim_.Control("p", std::string("distribuicao=") + falha);
    // The reply's status decides; what came before the damaged document is kept.
    EXPECT_TRUE(Distribuir("0"));
    EXPECT_FALSE(dist.RetDistDFeInt().LerXml());
    EXPECT_EQ(dist.RetDistDFeInt().docZip.Count(), 4); // the last one is there, unread
    EXPECT_EQ(dist.ListaArqs().Count(), 3);
  }
}

/// Documents of issuers whose CNPJs differ in one letter only. The
/// distribution's published summary schemas still take digits alone in a key,
/// so the simulator distributes these without checking them.
class DistribuicaoAlfanumericaTest : public testing::NFeComponentFixture {
protected:
  void SetUp() override {
    NFeComponentFixture::SetUp();
    testing::ConfigurarParaSimulador(nfe_, sim_, Path("simulador"));
    nfe_.Configuracoes().Arquivos().DownloadDFe().SetPathDownload(Path("down"));
    nfe_.Configuracoes().Arquivos().SetSalvarEvento(true);
  }

  /// The key of an invoice of \p cnpj to CNPJ 11444777000161, authorised
  /// and then cancelled.
  std::string AutorizadaECancelada(const std::string &cnpj) {
    nfe_.NotasFiscais().Clear();
    NotaFiscal &nota = nfe_.NotasFiscais().Add();
    model::testing::NFeRegimeNormal(nota.NFe);
    nota.NFe.emit.CNPJCPF = cnpj;
    EXPECT_TRUE(nfe_.Enviar(1, false, true, false));
    EXPECT_EQ(nota.NFe.procNFe.cStat, 100) << nota.NFe.procNFe.xMotivo;
    EXPECT_EQ(Cancelar(nfe_, 2), 135);
    return nota.NumID();
  }

  static sefazsim::testing::SimulatorSettings SemVerificacao() {
    sefazsim::testing::SimulatorSettings settings;
    settings.verify = false;
    return settings;
  }

  SimulatorProcess sim_{SemVerificacao()};
};

TEST_F(DistribuicaoAlfanumericaTest, KeysThatDifferInALetterKeepEachTheirFiles) {
  // A numeric CNPJ, and two of the certificate's root whose letters are 11
  // apart: their check digits, and their keys' digits, are the same.
  std::vector<std::string> chaves;
  for (const char *cnpj : {"11222333000181", "112223330A0168", "112223330L0168"})
    chaves.push_back(AutorizadaECancelada(cnpj));
  ASSERT_FALSE(::testing::Test::HasFailure());
  ASSERT_EQ(chaves[1].substr(6, 14), "112223330A0168");
  ASSERT_EQ(base::ExtrairDigitos(chaves[1]), base::ExtrairDigitos(chaves[2]));

  TDistribuicaoDFe &dist = nfe_.WebServices().DistribuicaoDFe();
  dist.CNPJCPF = "11444777000161";
  dist.ultNSU = "0";
  ASSERT_TRUE(dist.Executar()) << dist.Msg;
  const messages::TRetDistDFeInt &ret = dist.RetDistDFeInt();
  // Per invoice, in the order the authority kept them: its summary and
  // document, then its cancellation's summary and processed event.
  ASSERT_EQ(ret.docZip.Count(), 12);
  ASSERT_EQ(dist.ListaArqs().Count(), 12);
  std::set<std::string> arquivos;
  for (int i = 0; i < 12; ++i) {
    const std::string &chave = chaves[i / 4];
    const std::string evento = "110111" + chave + "01";
    const std::string nomes[] = {chave + "-resNFe.xml", chave + "-nfe.xml",
                                 evento + "-resEventoNFe.xml", evento + "-procEventoNFe.xml"};
    const messages::TdocZipCollectionItem &item = ret.docZip.Items(i);
    SCOPED_TRACE(item.NomeArq);
    EXPECT_EQ(fs::path(item.NomeArq).filename(), nomes[i % 4]);
    EXPECT_EQ(dist.ListaArqs()[i], item.NomeArq);
    EXPECT_TRUE(ReadBytes(item.NomeArq) == item.XML) << "written over by another document";
    arquivos.insert(item.NomeArq);
  }
  EXPECT_EQ(arquivos.size(), 12u);
  // The processed documents pass the invoice's own schema, letters and all.
  std::string saida;
  EXPECT_TRUE(XmllintValidates(ret.docZip.Items(9).XML, "procNFe_v4.00.xsd", &saida)) << saida;
}

// The distribution against a server that sends more than any reply holds.
class DistribuicaoSemLimiteTest : public testing::NFeComponentFixture {};

// A reply of 300 documents that unpack to 600 MB: the reader stops at the
// reply's budget and says so beside the status, which still decides; the
// documents read before are listed.
TEST_F(DistribuicaoSemLimiteTest, ReadsTheReplyWithinOneBudget) {
  MisbehavingServer server(Misbehaviour::DocZips, "300");
  ASSERT_TRUE(server.Ready());
  WriteBytes(Path("servicos.ini"),
             "[NFe_AN_H]\nNFeDistribuicaoDFe_1.01=" + server.Url("/ws") + "\n");
  nfe_.Configuracoes().Arquivos().SetIniServicos(Path("servicos.ini"));
  nfe_.Configuracoes().Arquivos().SetSalvar(false);
  nfe_.Configuracoes().Geral().SetSSLHttpLib(httpWinHttp);
  TDistribuicaoDFe &dist = nfe_.WebServices().DistribuicaoDFe();
  dist.CNPJCPF = "11222333000181";
  dist.ultNSU = "0";
  bool executado = false;
  const int64_t rise =
      MemoryRise([&] { executado = server.Bounded([&] { return dist.Executar(); }); });
  EXPECT_TRUE(executado) << dist.Msg;
  EXPECT_EQ(dist.Msg, "Documento(s) localizado(s)\r\nOs documentos da resposta passam de 50 MB "
                      "descompactados: leitura interrompida no docZip do NSU 000000000000026.");
  ASSERT_EQ(dist.RetDistDFeInt().docZip.Count(), 26);
  EXPECT_EQ(dist.ListaArqs().Count(), 25);
  EXPECT_EQ(dist.RetDistDFeInt().docZip.Items(24).resDFe.chDFe,
            "35260511222333000181550010000000000000000025");
  // See the reader's own test: some 300 MB under the sanitizers.
  EXPECT_LT(rise, 512 << 20);
}
} // namespace
} // namespace vekt::fiscal::services
