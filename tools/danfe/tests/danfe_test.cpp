// vektnfe-danfe on the files the application hands it, made of invoices the
// simulator authorised, cancelled and corrected; its PDFs read back with
// pdftotext.

#include <gtest/gtest.h>

#include "tools/danfe/danfe.h"

#include "app/nfe_util.h"
#include "app/tests/authorised_invoices.h"
#include "base/numbers.h"
#include "base/strings.h"
#include "platform/runtime/files.h"
#include "platform/runtime/text.h"
#include "platform/testing/test_support.h"

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vekt::danfe {
namespace {
namespace fs = std::filesystem;
using vekt::testing::CommandOutput;
using vekt::testing::ShellQuote;

// Each row of the table goes through LerArgumentos. The accepted rows fix that the order of the
// arguments does not matter, that v=1 changes nothing in the result, that only the first "="
// splits an argument, so "arquivo=/tmp/a=b.xml" gives "/tmp/a=b.xml", and that the arquivo form
// alone sets contingencia. The refused ones cover a missing, empty, repeated or mixed file
// argument and a v other than 1.
TEST(LerArgumentos, AWithAnOptionalVOrArquivoAlone) {
  struct Case {
    std::vector<std::string> argumentos;
    std::string arquivo; // "" for a refusal
    bool contingencia;
  };
  const Case cases[] = {
      {{"a=/tmp/x 1.xml", "v=1"}, "/tmp/x 1.xml", false},
      {{"v=1", "a=/tmp/x.xml"}, "/tmp/x.xml", false},
      {{"a=/tmp/x.xml"}, "/tmp/x.xml", false},
      {{"arquivo=/tmp/a=b.xml"}, "/tmp/a=b.xml", true},
      {{}, "", false},
      {{"v=1"}, "", false},
      {{"a="}, "", false},
      {{"arquivo=/tmp/x.xml", "v=1"}, "", false},
      {{"a=/tmp/x.xml", "arquivo=/tmp/x.xml"}, "", false},
      {{"a=/tmp/x.xml", "a=/tmp/y.xml"}, "", false},
      {{"a=/tmp/x.xml", "v=2"}, "", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.argumentos));
    if (c.arquivo.empty()) {
      EXPECT_THROW(LerArgumentos(c.argumentos), runtime::Exception);
      continue;
    }
    const Pedido pedido = LerArgumentos(c.argumentos);
    EXPECT_EQ(pedido.arquivo, c.arquivo);
    EXPECT_EQ(pedido.contingencia, c.contingencia);
  }
}

// Runs the built program as a child process, the way the application does, and looks at its exit
// status, its output and the files it leaves. The PDFs go to pdfs_ through VEKTNFE_DANFE_PASTA,
// which the child inherits; the documents to print are written to arquivos_.
class DanfeTest : public app::test::SimuladorTest {
protected:
  // The folder variable is set only after the base fixture is up, and TearDown drops it before the
  // base goes down.
  void SetUp() override {
    SimuladorTest::SetUp();
    pastaPdf_.emplace("VEKTNFE_DANFE_PASTA", pdfs_.Path());
  }
  void TearDown() override {
    pastaPdf_.reset();
    SimuladorTest::TearDown();
  }

  // The program's exit status with \p argumentos; what it wrote in \p saida.
  int Executar(const std::vector<std::string> &argumentos, std::string *saida = nullptr) {
    // Quoting the program and each argument keeps a path with blanks or accents one argument for
    // the shell.
    std::string comando = ShellQuote(VEKT_DANFE_PROGRAM);
    for (const std::string &argumento : argumentos)
      comando += " " + ShellQuote(argumento);
    // Starts at -1 so that a command that never reports a status is not taken for a success.
    int status = -1;
    // Standard error is merged into the output, since the program writes its failure messages
    // there and the tests look for them in saida.
    const std::string texto = CommandOutput(comando + " 2>&1", &status);
    // The program writes its messages in UTF-8; they are converted back so that they compare with
    // the Windows-1252 texts the tests expect.
    if (saida)
      *saida = base::ConverterUtf8ParaAnsi(texto);
    return status;
  }
  // The PDF's text, in Windows-1252; "" when it cannot be read.
  static std::string Texto(const std::string &pdf) {
    // The final "-" makes pdftotext write to standard output instead of a file beside the PDF.
    return base::ConverterUtf8ParaAnsi(CommandOutput("pdftotext " + ShellQuote(pdf) + " -"));
  }
  // The first page as a PNG among the screenshots (VEKT_SCREENSHOTS when
  // set, else the test's folder); true when pdftoppm made one.
  bool Imagem(const std::string &pdf, const std::string &nome) {
    const char *screenshots = std::getenv("VEKT_SCREENSHOTS");
    // A variable that is set but empty counts as not set. Without it the PNG lands in pdfs_, among
    // the PDFs.
    const std::string pasta = screenshots && *screenshots ? screenshots : pdfs_.Path();
    fs::create_directories(pasta);
    // A prefix without extension: pdftoppm adds ".png" itself, and -singlefile keeps it from
    // adding a page number.
    const std::string prefixo = pasta + "/danfe-" + nome;
    int status = -1;
    CommandOutput("pdftoppm -png -r 60 -f 1 -l 1 -singlefile " + ShellQuote(pdf) + " " +
                      ShellQuote(prefixo),
                  &status);
    // Exit status 0 is not enough: the file must also exist under the expected name and begin with
    // the PNG signature.
    return status == 0 && vekt::testing::ReadBytes(prefixo + ".png").starts_with("\x89PNG");
  }
  // Lists whatever is in the folder, not only names ending in ".pdf", so a test that counts must
  // do so before Imagem puts its PNGs there.
  std::vector<std::string> Pdfs() const {
    std::vector<std::string> nomes;
    for (const fs::directory_entry &e : fs::directory_iterator(pdfs_.Path()))
      nomes.push_back(e.path().filename().string());
    return nomes;
  }

  // Two folders, so that a document written for a test is never counted by Pdfs. pastaPdf_ comes
  // after them and is therefore destroyed before the folder its value names.
  vekt::testing::TempFolder pdfs_, arquivos_;
  std::optional<vekt::testing::ScopedEnvironment> pastaPdf_;
};

// The key as the PDF prints it, in groups of four with one blank between them: 44 digits become 11
// groups. No blank leads or trails, so the result can be searched for as it is.
std::string Grupos(const std::string &chave) {
  std::string texto;
  for (size_t i = 0; i < chave.size(); i += 4)
    texto += (i ? " " : "") + chave.substr(i, 4);
  return texto;
}

// Prints five files covering the four values of Tipo, then checks the names and texts of all the
// PDFs together at the end. Values that a later event would replace are copied before that event
// is sent.
TEST_F(DanfeTest, TheFourKindsOfFileShowTheirKeyNumberProtocolAndTotal) {
  std::unique_ptr<app::TNfe> autorizada = Autorizada(4);
  const std::string chave = autorizada->Identificacao.Chave;
  // The protocol of the last communication, which is still the authorisation here. After Cancelar
  // the last entry is the event's, and the cancellation's expected texts below need both.
  const std::string protocolo =
      autorizada->Comunicacoes[autorizada->Comunicacoes.Count() - 1].NumeroProtocolo;
  const std::string total =
      base::FormatarFloatBrasileiro(autorizada->Totalizador.ValorNota().ToDouble());
  const std::string numero = "Número: " + runtime::IntToStr(autorizada->Identificacao.Numero);
  const std::string danfe = arquivos_.File("4 vers\xC3\xA3o.xml"); // an accented path (UTF-8)
  // The saving method takes the path in the application's text encoding, hence TextOfPath, while
  // the command line gets the UTF-8 bytes unchanged.
  autorizada->SalvarNfeProcAssinado(runtime::TextOfPath(danfe));
  ASSERT_EQ(Executar({"a=" + danfe, "v=1"}), 0);

  Cancelar(*autorizada);
  const std::string cancelamento = arquivos_.File("4-cancelada.xml");
  autorizada->SalvarNfeProcCancelamento(cancelamento);
  ASSERT_EQ(Executar({"a=" + cancelamento, "v=1"}), 0);

  // A correction letter as its send hands it over (the bare processed event)
  // and as its reprint does (wrapped).
  std::unique_ptr<app::TNfe> corrigida = Autorizada(913);
  // The XML of the first letter is kept because it is written to a file of its own below. Its
  // protocol is read before the second letter adds another communication.
  const std::string primeira = CorrigirCarta(*corrigida, "Onde se le Rua A, leia-se Rua B");
  const std::string protocoloCarta =
      corrigida->Comunicacoes[corrigida->Comunicacoes.Count() - 1].NumeroProtocolo;
  CorrigirCarta(*corrigida, "Complemento: fundos");
  const std::string cartas[] = {arquivos_.File("913-1.xml"), arquivos_.File("913-2.xml")};
  vekt::testing::WriteBytes(cartas[0], primeira);
  // Saved after both letters, so this file must print as the second one: "-cce-2.pdf" with
  // "Sequência: 2".
  ASSERT_TRUE(corrigida->SalvarNfeProcCartaCorrecao(cartas[1]));
  for (const std::string &carta : cartas)
    ASSERT_EQ(Executar({"a=" + carta, "v=1"}), 0);

  // Printed in contingency: built, signed and never sent.
  std::unique_ptr<app::TNfe> contingencia = Carregar(917);
  contingencia->Identificacao.TipoEmissao = 2;
  contingencia->Identificacao.DataContingencia = runtime::Now();
  contingencia->Identificacao.JustificativaContingencia = "Sem acesso a Sefaz desde as 9h";
  contingencia->GerarXML(certificado_);
  const std::string fsda = arquivos_.File("917.xml");
  contingencia->SalvarNfeProc(fsda);
  // The arquivo form goes alone, as LerArgumentos refuses it together with v=1.
  ASSERT_EQ(Executar({"arquivo=" + fsda}), 0);

  const std::string chaveCarta = corrigida->Identificacao.Chave;
  const std::string chaveFsda = contingencia->Identificacao.Chave;
  struct Case {
    std::string pdf;
    std::vector<std::string> textos;
  };
  const Case cases[] = {
      {chave + "-danfe.pdf",
       {"DANFE - Documento Auxiliar da Nota Fiscal Eletrônica", numero, Grupos(chave),
        "Protocolo de autorização: " + protocolo, "Valor total da nota: " + total, "Série: 1"}},
      {chave + "-cancelamento.pdf",
       {"Cancelamento de NF-e", Grupos(chave), "Evento: 110111", "Sequência: 1",
        "Protocolo de autorização da NF-e: " + protocolo,
        "Justificativa: Pedido cancelado pelo cliente",
        "Protocolo do evento: " +
            autorizada->Comunicacoes[autorizada->Comunicacoes.Count() - 1].NumeroProtocolo}},
      {chaveCarta + "-cce-1.pdf",
       {"Carta de Correção Eletrônica", Grupos(chaveCarta), "Evento: 110110", "Sequência: 1",
        "Correção: Onde se le Rua A, leia-se Rua B", "Protocolo do evento: " + protocoloCarta}},
      {chaveCarta + "-cce-2.pdf", {"Sequência: 2", "Correção: Complemento: fundos"}},
      {chaveFsda + "-contingencia.pdf",
       {"DANFE em contingência - FS-DA", Grupos(chaveFsda),
        "Protocolo de autorização: sem protocolo", "Sem acesso a Sefaz desde as 9h",
        "Número: " + runtime::IntToStr(contingencia->Identificacao.Numero),
        "Valor total da nota: " +
            base::FormatarFloatBrasileiro(contingencia->Totalizador.ValorNota().ToDouble())}},
  };
  // One PDF for each case also shows that no print overwrote another, such as the two letters that
  // share a key. It has to come before the loop, where Imagem may add PNGs to the same folder.
  EXPECT_EQ(Pdfs().size(), std::size(cases));
  for (const Case &c : cases) {
    SCOPED_TRACE(c.pdf);
    const std::string texto = Texto(pdfs_.File(c.pdf));
    for (const std::string &esperado : c.textos)
      EXPECT_NE(texto.find(esperado), std::string::npos) << esperado << "\n" << texto;
    EXPECT_NE(texto.find(kAviso), std::string::npos) << texto;
    // Cuts the kind out of the file name: 44 digits and a hyphen are 45 characters, and ".pdf"
    // takes 4 more. For "-danfe.pdf" the name has 54 characters, so 54 - 49 = 5 of them are taken:
    // "danfe".
    EXPECT_TRUE(Imagem(pdfs_.File(c.pdf), c.pdf.substr(45, c.pdf.size() - 49)));
  }
}

// The items run over a page: the notice is on every one.
TEST_F(DanfeTest, EveryPageCarriesTheNotice) {
  std::unique_ptr<app::TNfe> nfe = Carregar(917);
  for (int i = 0; i < 60; ++i) {
    auto item = std::make_unique<app::TNfeProdutoItem>(*nfe);
    // The added items borrow the tax fields of the invoice's first item, so only code,
    // description, unit, quantity and price are made up here. The reference is taken anew in each
    // round and last used before Add changes the list.
    const app::TNfeProdutoItem &modelo = nfe->Itens[0];
    item->Codigo = "X" + runtime::IntToStr(i);
    item->Descricao = "Item de teste " + runtime::IntToStr(i);
    item->NCM = modelo.NCM;
    item->CFOP = modelo.CFOP;
    item->Unidade = "UN";
    item->Quantidade = 1;
    // The raw value counts ten-thousandths, so this is 1.0000.
    item->ValorUnitario = runtime::Currency::FromRaw(10000);
    item->CST = modelo.CST;
    item->Origem = modelo.Origem;
    item->CSTPIS = modelo.CSTPIS;
    item->CSTCOFINS = modelo.CSTCOFINS;
    item->AliquotaICMS = modelo.AliquotaICMS;
    nfe->Itens.Add(std::move(item));
  }
  nfe->GerarXML(certificado_);
  const std::string arquivo = arquivos_.File("917.xml");
  nfe->SalvarNfeProcAssinado(arquivo);
  ASSERT_EQ(Executar({"a=" + arquivo}), 0);
  const std::string texto = Texto(pdfs_.File(nfe->Identificacao.Chave + "-danfe.pdf"));
  // pdftotext ends each page with a form feed, so counting them counts the pages.
  const size_t paginas = std::count(texto.begin(), texto.end(), '\f');
  // With a single page the test would say nothing about page breaks.
  EXPECT_GE(paginas, 2u);
  size_t avisos = 0;
  for (size_t at = texto.find(kAviso); at != std::string::npos; at = texto.find(kAviso, at + 1))
    ++avisos;
  // Exactly one notice a page: one drawn before each new page and one after the last line.
  EXPECT_EQ(avisos, paginas);
  // The last item added, numbered 59 as the loop starts at 0, shows that the text runs to its end
  // across the break.
  EXPECT_NE(texto.find("Item de teste 59"), std::string::npos);
}

// An item shows its quantity and unit price with the document's decimals,
// never fewer than two: what was sold, not a rounded figure.
TEST_F(DanfeTest, ItemsShowTheQuantityAndUnitPriceAsTheDocumentHasThem) {
  // Calls Ler in the test's own process and looks at its lines, so neither a PDF nor the wrapping
  // of long lines comes into it.
  std::unique_ptr<app::TNfe> nfe = Carregar(917);
  ASSERT_GE(nfe->Itens.Count(), 1);
  app::TNfeProdutoItem &item = nfe->Itens[0];
  item.Unidade = "L";
  item.Quantidade = 2.125;
  item.ValorUnitario = runtime::Currency::FromRaw(31234); // 3.1234
  nfe->GerarXML(certificado_);
  const std::string arquivo = arquivos_.File("917.xml");
  nfe->SalvarNfeProcAssinado(arquivo);
  const Representacao danfe = Ler(Pedido{arquivo, false});
  // 2.125 x 3.1234 is 6.637225, shown as 6,64: the total is rounded to two decimals while the
  // factors keep theirs. Only the end of the line is compared, as the item's code and description
  // come before it.
  const std::string esperado = "  2,125 L x 3,1234 = 6,64";
  bool visto = false;
  for (const std::string &linha : danfe.linhas)
    visto = visto || linha.ends_with(esperado);
  EXPECT_TRUE(visto) << esperado << "\n" << ::testing::PrintToString(danfe.linhas);

  // Whole numbers and two decimals keep the two a person expects.
  item.Quantidade = 2;
  item.ValorUnitario = runtime::Currency::FromRaw(60500); // 6.05
  nfe->GerarXML(certificado_);
  // Overwrites the same file, which Ler then reads afresh.
  nfe->SalvarNfeProcAssinado(arquivo);
  visto = false;
  for (const std::string &linha : Ler(Pedido{arquivo, false}).linhas)
    visto = visto || linha.ends_with("  2,00 L x 6,05 = 12,10");
  EXPECT_TRUE(visto);
}

// Without the folder setting, the PDF goes beside the file; what cannot be
// printed ends with status 1, a message and no PDF.
TEST_F(DanfeTest, ThePdfGoesBesideTheFileAndWhatCannotBeReadFails) {
  ::unsetenv("VEKTNFE_DANFE_PASTA");
  std::unique_ptr<app::TNfe> nfe = Carregar(917);
  nfe->GerarXML(certificado_);
  const std::string arquivo = arquivos_.File("917.xml");
  nfe->SalvarNfeProcAssinado(arquivo);
  ASSERT_EQ(Executar({"a=" + arquivo, "v=1"}), 0);
  // With the variable unset, the PDF is looked for in arquivos_, beside the document, so pdfs_ is
  // still empty for the failures below.
  EXPECT_TRUE(fs::exists(arquivos_.File(nfe->Identificacao.Chave + "-danfe.pdf")));

  ::setenv("VEKTNFE_DANFE_PASTA", pdfs_.Path().c_str(), 1);
  struct Case {
    const char *name;
    std::string conteudo; // no file when empty
    std::vector<std::string> argumentos;
    std::string mensagem;
  };
  const std::string ruim = arquivos_.File("ruim.xml");
  // The rows with content share one file, rewritten for each. The key row matters because the
  // PDF's name starts with the key: a value with path parts must be refused before a file is
  // named. In the last row the file of the row before still exists, but the arguments are refused
  // before it is read.
  const Case cases[] = {
      {"no file", "", {"a=" + arquivos_.File("nenhum.xml")}, "nenhum.xml"},
      {"not XML", "<nfeProc><NFe>", {"a=" + ruim}, "não pode ser impresso"},
      {"neither invoice nor event",
       "<nfeProc versao=\"4.00\"></nfeProc>",
       {"a=" + ruim},
       "não há NF-e nem evento"},
      {"a key that is no key",
       "<procEventoNFe versao=\"1.00\"><evento><infEvento><chNFe>../../x</chNFe><tpEvento>110111"
       "</tpEvento><nSeqEvento>1</nSeqEvento></infEvento></evento></procEventoNFe>",
       {"a=" + ruim},
       "chave de acesso inválida"},
      {"bad arguments", "", {"b=" + ruim}, "Uso: vektnfe-danfe"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.conteudo.empty())
      vekt::testing::WriteBytes(ruim, c.conteudo);
    std::string saida;
    EXPECT_EQ(Executar(c.argumentos, &saida), 1);
    EXPECT_NE(saida.find("vektnfe-danfe: "), std::string::npos) << saida;
    EXPECT_NE(saida.find(c.mensagem), std::string::npos) << saida;
    // Holds for every row because the variable points at pdfs_ again and nothing has been printed
    // there.
    EXPECT_TRUE(Pdfs().empty());
  }
}
} // namespace
} // namespace vekt::danfe
