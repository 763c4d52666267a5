/*
 * Checks the IBGE municipality lookup from its tables up to whole searches. A search answers from
 * the tables in memory, fills them from the cache file or its event, and asks the service only for
 * what is still missing, then writes the cache. The tests tell these sources apart by the loopback
 * server's request log, or by a closed port where any request would fail. Searches leave their
 * hits in Cidades, while TabelaUFs and TabelaCidades hold what is loaded. The last test turns to
 * answers that cannot be read.
 */
#include <gtest/gtest.h>

#include "net/ibge.h"

#include "net/tests/peer.h"
#include "net/tests/tls_fixtures.h"

#include "base/compress.h"
#include "base/files.h"
#include "base/strings.h"
#include "platform/runtime/exception.h"
#include "platform/runtime/files.h"
#include "platform/testing/misbehaving_server.h"
#include "platform/testing/test_support.h"

#include <filesystem>
#include <memory>
#include <string>

namespace vekt::net {
namespace {
using testing::ChildProcess;
using vekt::testing::MessageOf;
using vekt::testing::ReadBytes;
using vekt::testing::TempFolder;
using vekt::testing::WriteBytes;

const std::string kIbgeData = VEKT_TEST_DATA "/ibge";

// A reply as the component reads it: UTF-8 brought into our text.
std::string Reply(const std::string &file) {
  return base::ConverterUtf8ParaAnsi(ReadBytes(kIbgeData + "/" + file));
}

// A state line has seven fields: code, abbreviation, name, region abbreviation, region, area and
// population. A municipality line has six: code, name, state code, state abbreviation, area and
// population. Reading a line and writing it back must give the same text, or each rewrite of the
// cache would change the data.
TEST(IbgeTables, CacheLinesReadAndWriteBack) {
  TVektIBGEUF uf;
  uf.LerLinhaCache("35|SP|São Paulo|SE|Sudeste|248219.48|46289333");
  EXPECT_EQ(uf.CodUF, 35);
  EXPECT_EQ(uf.UF + "/" + uf.Nome + "/" + uf.SiglaRegiao + "/" + uf.Regiao,
            "SP/São Paulo/SE/Sudeste");
  EXPECT_DOUBLE_EQ(uf.Area, 248219.48);
  EXPECT_EQ(uf.Populacao, 46289333);
  EXPECT_EQ(uf.LinhaCache(), "35|SP|São Paulo|SE|Sudeste|248219.48|46289333");

  TVektIBGECidade cidade;
  // The second argument decides the search key: true stores it in lower case without accents, "sao
  // paulo", while false, as for Campinas below, keeps the name as it is. The key is not part of
  // the line written back.
  cidade.LerLinhaCache("3550308|São Paulo|35|SP|1521.11|12325232", true);
  EXPECT_EQ(cidade.CodMunicipio, 3550308);
  EXPECT_EQ(cidade.MunicipioChave, "sao paulo");
  EXPECT_EQ(cidade.LinhaCache(), "3550308|São Paulo|35|SP|1521.11|12325232");
  cidade.LerLinhaCache("3509502|Campinas|35|SP|0|0", false);
  EXPECT_EQ(cidade.MunicipioChave, "Campinas");
  TVektIBGECidade copia;
  // Assign copies the data fields but leaves the target's key alone, so a copy does not become
  // searchable by the source's key.
  copia.MunicipioChave = "fica";
  copia.Assign(cidade);
  EXPECT_EQ(copia.LinhaCache(), cidade.LinhaCache());
  EXPECT_EQ(copia.MunicipioChave, "fica");

  // The last field empty is lost, so the count is one short.
  EXPECT_EQ(
      MessageOf<EVektIBGEException>([&] { uf.LerLinhaCache("35|SP|São Paulo|SE|Sudeste|0|"); }),
      "Linha de UF inválida: 35|SP|São Paulo|SE|Sudeste|0|");
  // Seven fields where six belong: a state line must not pass for a municipality.
  EXPECT_EQ(MessageOf<EVektIBGEException>(
                [&] { cidade.LerLinhaCache("35|SP|São Paulo|SE|Sudeste|0|0", false); }),
            "Linha de Cidade inválida: 35|SP|São Paulo|SE|Sudeste|0|0");
  // The number of fields is right here, but a number cannot be read. That raises the conversion
  // error instead of EVektIBGEException, so whoever reads a whole cache has to expect both.
  EXPECT_THROW(cidade.LerLinhaCache("x|Campinas|35|SP|0|0", false), runtime::EConvertError);
  EXPECT_THROW(uf.LerLinhaCache("35|SP|S|SE|Sudeste|muito|0"), runtime::EConvertError);
}

TEST(IbgeTables, RepliesOfTheServiceFillTheLists) {
  TVektIBGEUFs ufs;
  // An entry put in beforehand: the count of 27 below, not 28, shows that loading replaces the
  // list instead of adding to it.
  ufs.Add(std::make_unique<TVektIBGEUF>());
  ufs.CarregarDoJSON(Reply("estados.json"));
  ASSERT_EQ(ufs.Count(), 27);
  // Searching by code may sort the list, so an index holds only until a search that needs another
  // order. The index is therefore fetched right where it is used.
  const TVektIBGEUF &sp = ufs[ufs.IndiceDoCodigo(35)];
  EXPECT_EQ(sp.LinhaCache(), "35|SP|São Paulo|SE|Sudeste|0|0");
  EXPECT_EQ(ufs.Ordem(), ordCodigo);
  EXPECT_EQ(ufs.IndiceDoCodigo(34), -1);

  TVektIBGECidades cidades;
  // Set before loading, because the keys are stored with the entries: São Paulo then gets the key
  // "sao paulo".
  cidades.IgnorarCaixaEAcentos = true;
  cidades.CarregarDoJSON(Reply("municipios.json"));
  ASSERT_EQ(cidades.Count(), 35);
  // Loading municipalities leaves them unsorted; the first search by code sorts them, as the
  // second check of Ordem shows.
  EXPECT_EQ(cidades.Ordem(), ordNenhuma);
  // Without a microrregiao the state comes from the regiao-imediata path.
  const TVektIBGECidade &semMicro = cidades[cidades.IndiceDoCodigo(3509809)];
  EXPECT_EQ(semMicro.LinhaCache(), "3509809|Campina do Monte Alegre|35|SP|0|0");
  EXPECT_EQ(cidades[cidades.IndiceDoCodigo(3550308)].MunicipioChave, "sao paulo");
  EXPECT_EQ(cidades.Ordem(), ordCodigo);
  EXPECT_THROW(cidades.CarregarDoJSON("{}"), runtime::Exception);
}

// A prefix search returns the first match in key order, which compares case: "Campina Grande"
// comes before "Campina do Monte Alegre", because a capital G sorts before a small d. An exact
// search for "Campina" fails, although names begin with it.
TEST(IbgeTables, NameSearchesFindTheFirstKeyInOrder) {
  TVektIBGECidades cidades;
  cidades.CarregarDoJSON(Reply("municipios.json"));
  struct Case {
    const char *key;
    bool exact;
    const char *found; // empty: -1
  };
  const Case cases[] = {
      {"Campina", false, "Campina Grande"},
      {"Campinas", false, "Campinas"},
      {"Campinas", true, "Campinas"},
      {"Campina", true, ""},
      {"campinas", false, ""}, // keys keep their case: lower case sorts after every name here
      {"Zz", false, ""},
      {"", false, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.key) + (c.exact ? " exact" : " prefix"));
    const int index = cidades.IndiceDoNome(c.key, c.exact);
    // A negative index is turned into an empty name before the list is touched, so a miss can be
    // compared like a hit.
    EXPECT_EQ(index < 0 ? "" : cidades[index].Municipio, c.found);
  }
  EXPECT_EQ(cidades.Ordem(), ordNome);
  TVektIBGECidade extra;
  extra.Municipio = "Ubatuba";
  // Adding a copy gives up the sorted state, since the new entry goes in without regard to order.
  // The next search sorts again and finds "Ubatuba", for which only the name was set.
  cidades.AdicionarCopia(extra);
  EXPECT_EQ(cidades.Ordem(), ordNenhuma);
  EXPECT_EQ(cidades[cidades.IndiceDoNome("Uba", false)].Municipio, "Ubatuba");
  cidades.Clear();
  EXPECT_EQ(cidades.IndiceDoCodigo(3550308), -1);
}
// The localities service on loopback; requests.log in the scratch folder
// tells what was asked.
class IbgeTest : public ::testing::Test {
protected:
  // Sets port_, so a Lookup made afterwards talks to this server, while one made before it gets a
  // closed port. The server is handed the scratch folder, where it logs requests and where a test
  // can leave the file "fail" to make it refuse.
  void StartServer() {
    port_ = testing::FreeLoopbackPort();
    const testing::TlsFixtures &pki = testing::Fixtures();
    server_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{"/usr/bin/python3", kIbgeData + "/server.py",
                                 std::to_string(port_), pki.File("server.pem"),
                                 pki.File("server.key"), folder_.Path()},
        folder_.File("server.log"));
    ASSERT_TRUE(server_->WaitForTcpPort(port_)) << ReadBytes(folder_.File("server.log"));
  }
  // Ends the process but keeps port_, so later lookups address a port where nobody listens any
  // more.
  void StopServer() { server_.reset(); }

  // A lookup of the loopback service (or of a closed port before StartServer)
  // with its cache in the scratch folder.
  std::unique_ptr<TVektIBGE> Lookup() {
    auto ibge = std::make_unique<TVektIBGE>();
    ibge->URLServico =
        "https://127.0.0.1:" + std::to_string(port_ ? port_ : testing::FreeLoopbackPort());
    ibge->SetCacheArquivo(Cache());
    ibge->TimeOut = 10000;
    return ibge;
  }
  std::string Cache() const { return folder_.File("VektIBGE.txt"); }
  std::string Requests() const { return ReadBytes(folder_.File("requests.log")); }
  // Joins the hits in list order as name/state, for example "Campinas/SP;Campinas do Sul/RS", so
  // one comparison checks content, order and count.
  static std::string Names(TVektIBGECidades &cidades) {
    std::string names;
    for (int i = 0; i < cidades.Count(); ++i)
      names += (i ? ";" : "") + cidades[i].Municipio + "/" + cidades[i].UF;
    return names;
  }

  // Declared before server_ and so destroyed after it: the server process is gone when the folder
  // it writes to is removed.
  TempFolder folder_;
  int port_ = 0;
  std::unique_ptr<ChildProcess> server_;
};

TEST_F(IbgeTest, DownloadsWhatIsMissingAndTheCacheAnswersWithTheServerGone) {
  StartServer();
  {
    auto ibge = Lookup();
    // The first two digits of the code name the state: 3550308 belongs to 35. With nothing cached,
    // the states are fetched first and then only the municipalities of 35.
    ASSERT_EQ(ibge->BuscarMunicipioPorCodigo(3550308), 1);
    EXPECT_EQ(Names(ibge->Cidades()), "São Paulo/SP");
    EXPECT_EQ(Requests(), "/api/v1/localidades/estados/ gzip, deflate\n"
                          "/api/v1/localidades/estados/35/municipios gzip, deflate\n");
    // Only the state whose municipalities are known is written.
    EXPECT_EQ(ReadBytes(Cache()), "35|SP|São Paulo|SE|Sudeste|0|0\r\n"
                                  "3509502|Campinas|35|SP|0|0\r\n"
                                  "3509809|Campina do Monte Alegre|35|SP|0|0\r\n"
                                  "3543402|Ribeirão Preto|35|SP|0|0\r\n"
                                  "3547809|Santo André|35|SP|0|0\r\n"
                                  "3548500|Santos|35|SP|0|0\r\n"
                                  "3550308|São Paulo|35|SP|0|0\r\n"
                                  "3550409|São Pedro|35|SP|0|0\r\n");
    ASSERT_EQ(ibge->BuscarMunicipioPorCodigo(3548500), 1); // SP is known now: no request
    // Every state: the all-municipalities answer, gzip-compressed.
    EXPECT_EQ(ibge->BuscarMunicipioPorNome("Campina"), 4);
    EXPECT_EQ(Names(ibge->Cidades()), "Campina Grande/PB;Campina do Monte Alegre/SP;Campinas/SP;"
                                      "Campinas do Sul/RS");
    // Given in lower case and still found. Every municipality is in memory by now, so the log
    // below has one line more than before, from the search over every state.
    EXPECT_EQ(ibge->BuscarMunicipioPorNome("Campina", "sp"), 2);
    EXPECT_EQ(Requests(), "/api/v1/localidades/estados/ gzip, deflate\n"
                          "/api/v1/localidades/estados/35/municipios gzip, deflate\n"
                          "/api/v1/localidades/municipios gzip, deflate\n");
  }
  StopServer();
  // A new object has empty tables and its server is gone, so right answers can only come from the
  // file the first lookup wrote.
  auto fresh = Lookup();
  EXPECT_EQ(fresh->BuscarMunicipioPorCodigo(4303509), 1);
  EXPECT_EQ(Names(fresh->Cidades()), "Campinas do Sul/RS");
  EXPECT_EQ(fresh->BuscarMunicipioPorNome("Brasília", "DF", true), 1);
  EXPECT_EQ(fresh->TabelaUFs().Count(), 27);
  EXPECT_EQ(fresh->TabelaCidades().Count(), 35);
}

TEST_F(IbgeTest, ACacheOfEveryStateAnswersEverySearchWithoutAServer) {
  std::filesystem::copy_file(kIbgeData + "/VektIBGE.txt", Cache());
  auto ibge = Lookup(); // its port is closed: any request would fail
  int found = 0;
  // Adds up the hits seen by the event at each search. At the end the sum must equal the returned
  // counts, so a search that skipped the event or ran it before filling Cidades would show.
  ibge->OnBuscaEfetuada = [&found](TVektIBGE &sender) { found += sender.Cidades().Count(); };
  struct Case {
    const char *name;
    int code;
    std::string nome, uf;
    bool exact, ignoreCase;
    std::string result;
  };
  const Case cases[] = {
      {"by code", 2927408, "", "", false, false, "Salvador/BA"},
      {"an unknown code of a known state", 3599999, "", "", false, false, ""},
      {"prefix, every state, key order", 0, "Porto", "", false, false,
       "Porto Alegre/RS;Porto Velho/RO"},
      {"prefix within a state", 0, "Campina", "SP", false, false,
       "Campina do Monte Alegre/SP;Campinas/SP"},
      {"exact: one", 0, "Campinas", "", true, false, "Campinas/SP"},
      {"a prefix after the last key", 0, "Zé", "", false, false, ""},
      {"case and accents count by default", 0, "SAO PAULO", "", false, false, ""},
      {"unless ignored", 0, "SAO PAULO", "", false, true, "São Paulo/SP"},
      {"ignored, exact", 0, "belém", "pa", true, true, "Belém/PA"},
  };
  int expected = 0;
  // The cases share one lookup, so its tables stay loaded between them. Changing the setting must
  // therefore rework the keys already in memory: "SAO PAULO" finds nothing in one case and São
  // Paulo in the next.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ibge->SetIgnorarCaixaEAcentos(c.ignoreCase);
    // A code of 0 in the table picks the search by name.
    const int count = c.code ? ibge->BuscarMunicipioPorCodigo(c.code)
                             : ibge->BuscarMunicipioPorNome(c.nome, c.uf, c.exact);
    EXPECT_EQ(Names(ibge->Cidades()), c.result);
    expected += count;
  }
  EXPECT_EQ(found, expected);
  EXPECT_EQ(ibge->CodigoDaUF("rs"), 43);
  EXPECT_EQ(ibge->CodigoDaUF("XX"), -1);
  struct Error {
    const char *name;
    std::function<void()> call;
    std::string message;
  };
  // A known state with an unknown municipality, 3599999 above, merely finds nothing, whereas
  // 3412345 is an error because there is no state 34. A name made of blanks counts as no name.
  const Error errors[] = {
      {"no state of that code", [&] { ibge->BuscarMunicipioPorCodigo(3412345); },
       "Código da UF: 34 inválido"},
      {"no code", [&] { ibge->BuscarMunicipioPorCodigo(0); },
       "Código do Município deve ser informado"},
      {"no name", [&] { ibge->BuscarMunicipioPorNome("  ", "SP"); },
       "Nome do Município deve ser informado"},
      {"no such state", [&] { ibge->BuscarMunicipioPorNome("Santos", "XX"); },
       "UF XX não encontrada"},
  };
  for (const Error &e : errors) {
    SCOPED_TRACE(e.name);
    EXPECT_EQ(MessageOf<EVektIBGEException>(e.call), e.message);
  }
}

// One bad line must not cost the rest of the cache. Santos falls out for an area that is no number
// and Campinas for a seventh field, while Ribeirão Preto, which comes after both, is still read.
TEST_F(IbgeTest, DamagedCacheLinesAreSkippedOneByOne) {
  WriteBytes(Cache(), "35|SP|São Paulo|SE|Sudeste|0\r\n" // six fields: a state line, invalid
                      "35|SP|São Paulo|SE|Sudeste|0|0\r\n"
                      "3550308|São Paulo|35|SP|0|0\r\n"
                      "3548500|Santos|35|SP|x|0\r\n"
                      "3509502|Campinas|35|SP|0|0|9\r\n"
                      "3543402|Ribeirão Preto|35|SP|0|0\r\n");
  auto ibge = Lookup();
  ibge->LerCache();
  EXPECT_EQ(ibge->TabelaUFs().Count(), 1);
  EXPECT_EQ(Names(ibge->TabelaCidades()), "São Paulo/SP;Ribeirão Preto/SP");
}

TEST_F(IbgeTest, AFailedDownloadLeavesMemoryAndCacheAsTheyWere) {
  StartServer();
  auto ibge = Lookup();
  // Loads the states and the municipalities of 53 while the server still works, so there is
  // something in memory and on disk that the failures could damage.
  ASSERT_EQ(ibge->BuscarMunicipioPorCodigo(5300108), 1);
  const std::string cache = ReadBytes(Cache());
  // From here on the server refuses, as long as this file lies in its folder.
  WriteBytes(folder_.File("fail"), "");
  EXPECT_THROW(ibge->BuscarMunicipioPorCodigo(3550308), EVektHTTPError);
  EXPECT_EQ(ibge->TabelaCidades().Count(), 1); // Brasília only
  // The mark must stay false after a failure; were it set, later searches would take state 35 for
  // loaded and find nothing in it.
  EXPECT_FALSE(ibge->TabelaUFs()[ibge->TabelaUFs().IndiceDoCodigo(35)].CidadesCarregadas);
  EXPECT_THROW(ibge->BuscarMunicipioPorNome("Santos"), EVektHTTPError);
  // A search over every state replaces the whole table, so unlike the search by code it loses
  // Brasília in memory when it fails. The file keeps it, as the next check shows.
  EXPECT_EQ(ibge->TabelaCidades().Count(), 0); // emptied before the request
  EXPECT_EQ(ReadBytes(Cache()), cache);
  // The states request too: a fresh lookup has no cache of all 27.
  auto other = Lookup();
  // Removed before the first search of this lookup, so it has no cache to read and must ask for
  // the states, which fails as well. No file may be left behind by that.
  std::filesystem::remove(Cache());
  EXPECT_THROW(other->CodigoDaUF("SP"), EVektHTTPError);
  EXPECT_EQ(other->TabelaUFs().Count(), 0);
  EXPECT_FALSE(runtime::FileExists(Cache()));
}

TEST_F(IbgeTest, AnOldCacheIsDeletedAndFetchedAgain) {
  StartServer();
  std::filesystem::copy_file(kIbgeData + "/VektIBGE.txt", Cache());
  // 240 hours are ten days, which the limits of 11 and 9 days below enclose. The time is taken
  // from the file system's own clock, the type last_write_time expects.
  const auto tenDaysAgo = std::filesystem::file_time_type::clock::now() - std::chrono::hours(240);
  std::filesystem::last_write_time(Cache(), tenDaysAgo);
  {
    // This search must leave the file and its time alone: written anew, it would be too young for
    // the second lookup to discard.
    auto ibge = Lookup();
    ibge->CacheDiasValidade = 11;
    EXPECT_EQ(ibge->BuscarMunicipioPorCodigo(3550308), 1);
    EXPECT_EQ(Requests(), ""); // young enough
  }
  auto ibge = Lookup();
  ibge->CacheDiasValidade = 9;
  EXPECT_EQ(ibge->BuscarMunicipioPorCodigo(3550308), 1);
  EXPECT_EQ(Requests(), "/api/v1/localidades/estados/ gzip, deflate\n"
                        "/api/v1/localidades/estados/35/municipios gzip, deflate\n");
  EXPECT_TRUE(ReadBytes(Cache()).starts_with("35|SP|")); // written anew, SP only
}

TEST_F(IbgeTest, TheCacheFileAndItsEvents) {
  TVektIBGE ibge;
  EXPECT_EQ(ibge.CacheArquivo(),
            base::IncluirBarraFinal(base::PastaDoAplicativo()) + "VektIBGE.txt");
  ibge.SetCacheArquivo(folder_.File("outro.txt"));
  EXPECT_EQ(ibge.CacheArquivo(), folder_.File("outro.txt"));
  ibge.SetCacheArquivo("");
  EXPECT_EQ(ibge.CacheArquivo(), "");
  EXPECT_EQ(ibge.HTTPSend().Sock().SSL().SSLType, LT_TLSv1_2);

  // The events stand in for the file.
  ibge.URLServico = "https://127.0.0.1:" + std::to_string(testing::FreeLoopbackPort());
  ibge.OnLerCache = [](runtime::TStringList &linhas, bool &tratado) {
    // The handler supplies the lines and sets tratado to say that it has done the reading, in
    // place of the file. OnGravarCache works the same way for writing.
    linhas.SetText(ReadBytes(kIbgeData + "/VektIBGE.txt"));
    tratado = true;
  };
  EXPECT_EQ(ibge.BuscarMunicipioPorCodigo(5300108), 1);
  std::string written;
  ibge.OnGravarCache = [&written](runtime::TStringList &linhas, bool &tratado) {
    written = linhas.Text();
    tratado = true;
  };
  ibge.GravarCache();
  // Read through one event and written through the other, the cache comes out byte for byte the
  // same, order and line ends included.
  EXPECT_EQ(written, ReadBytes(kIbgeData + "/VektIBGE.txt"));
  TVektIBGE empty;
  // Without states in memory there is nothing to write, and saving raises an error instead of
  // leaving an empty cache.
  empty.SetCacheArquivo(folder_.File("x.txt"));
  EXPECT_EQ(MessageOf<EVektIBGEException>([&] { empty.GravarCache(); }),
            "Tabelas de UF não está na memória");
}

// Answers the service never gives, from a server that misbehaves: each is
// refused in words, and what comes packed (whatever the headers say) unpacks
// within the client's limit on a reply. Nothing is kept.
TEST(IbgeAnswers, UnreadableAnswersAreRefusedInWords) {
  using vekt::testing::MemoryRise;
  using vekt::testing::Misbehaviour;
  using vekt::testing::MisbehavingServer;
  // Content-Length is taken from the body as sent, packed or not, so what fails is the content and
  // not the transfer.
  const auto reply = [](const std::string &body) {
    return "HTTP/1.1 200 OK\r\nContent-Type: application/json;charset=UTF-8\r\n"
           "Content-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body;
  };
  // The corrupt case keeps the first 10 bytes, the length of a plain gzip header, so the answer is
  // still recognised as gzip and fails only in the data that follows.
  const std::string packed = base::ComprimirTextoGZip(ReadBytes(kIbgeData + "/estados.json"));
  const std::string unpack = "Erro ao descompactar a resposta do serviço do IBGE: ";
  struct Case {
    const char *name;
    Misbehaviour what;
    std::string data, message;
  } cases[] = {
      {"an empty list", Misbehaviour::Raw, reply("[]"),
       "Resposta do serviço do IBGE sem dados: \"[]\""},
      {"no body", Misbehaviour::Raw, reply(""), "Resposta do serviço do IBGE sem dados: \"\""},
      {"corrupt gzip", Misbehaviour::Raw, reply(packed.substr(0, 10) + std::string(50, 'x')),
       unpack + "Data error"},
      {"gzip cut short", Misbehaviour::Raw, reply(packed.substr(0, packed.size() / 2)),
       unpack + "Data error"},
      // 64 MiB of blanks in some 64 KB, sent as plain JSON.
      {"gzip past the limit, without Content-Encoding", Misbehaviour::GzipWithoutHeader,
       std::to_string(64 << 20),
       unpack + "Os dados descompactados excedem o limite de 1048576 bytes"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    MisbehavingServer server(c.what, c.data);
    ASSERT_TRUE(server.Ready());
    TVektIBGE ibge;
    ibge.URLServico = server.Url("");
    ibge.SetCacheArquivo("");
    ibge.TimeOut = 10000;
    // 1 << 20 is the 1048576 of the last message: the limit set on the HTTP client also bounds
    // what an answer may unpack to.
    ibge.HTTPSend().MaxResponseSize = 1 << 20;
    std::string message;
    const int64_t rise = MemoryRise([&] {
      message = server.Bounded(
          [&] { return MessageOf<EVektIBGEException>([&] { ibge.CodigoDaUF("SP"); }); });
    });
    EXPECT_EQ(message, c.message);
    EXPECT_EQ(ibge.TabelaUFs().Count(), 0);
    // 32 MiB is half of what the last case unpacks to, so unpacking it whole before checking the
    // size would break this bound.
    EXPECT_LT(rise, 32 << 20);
  }
}
} // namespace
} // namespace vekt::net
