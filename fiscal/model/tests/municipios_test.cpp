/*
 * Checks the lookup of Brazilian municipalities by code and by name, and the invoice writer that
 * uses it to complete addresses. The lookups share one IBGE object, which takes its cache folder
 * from the path passed with the call. Tests steer it between a folder that holds a cache file and
 * an empty one, with a server address that refuses connections, so an answer comes from the cache
 * or the lookup fails. Because the object outlives a single test, it is released before and after
 * each one.
 */
#include <gtest/gtest.h>

#include "fiscal/model/municipios.h"

#include "base/files.h"
#include "fiscal/model/dfe_exception.h"
#include "fiscal/model/tests/nfe_writer_fixture.h"
#include "platform/testing/test_support.h"

#include <filesystem>
#include <string>

namespace vekt::fiscal::model {
namespace {
using namespace testing;
using vekt::testing::MessageOf;
using vekt::testing::TempFolder;

// A cache of every state, made from the service's fixtures.
const std::string kCacheDeTodasAsUFs = VEKT_IBGE_DATA "/VektIBGE.txt";

class Municipios : public ::testing::Test {
protected:
  void SetUp() override {
    LiberarIBGECompartilhado();
    // copy_file throws if the target exists; that cannot happen here because gtest builds a new
    // fixture, and so new folders, for each test.
    std::filesystem::copy_file(kCacheDeTodasAsUFs, comCache_.File("VektIBGE.txt"));
  }
  void TearDown() override { LiberarIBGECompartilhado(); }

  // Nothing listens there: a download fails at once, and never leaves the machine.
  void SemServidor() { IBGECompartilhado(semCache_.Path()).URLServico = "https://127.0.0.1:1"; }

  TempFolder comCache_;
  TempFolder semCache_;
};

TEST_F(Municipios, NameAndStateByCodeAndCodeByTheNameAsWritten) {
  // The address set here stays in force when later calls pass comCache_, since the folder changes
  // but the object does not.
  SemServidor();
  // Starts with a value that is no state, so the checks below prove that uf is overwritten on
  // success and emptied when the code is unknown.
  std::string uf = "XX";
  EXPECT_EQ(MunicipioPorCodigo(3509502, uf, comCache_.Path(), true), "Campinas");
  EXPECT_EQ(uf, "SP");
  EXPECT_EQ(MunicipioPorCodigo(3599999, uf, comCache_.Path(), true), "");
  EXPECT_EQ(uf, "");
  struct Case {
    const char *nome, *uf;
    int codigo;
  };
  // A code of 0 means not found. Part of a name is enough, and an empty state does not prevent a
  // match: "Santos" alone gives 3548500. A state that is given must fit, so "Campinas" with "RJ"
  // gives 0.
  const Case cases[] = {
      {"Campinas", "SP", 3509502}, {"Campina", "SP", 3509809}, // the first in name order
      {"São", "SP", 3550308},      {"Santos", "", 3548500},
      {"CAMPINAS", "SP", 0}, // case and accents count
      {"Sao Paulo", "SP", 0},      {"Campinas", "RJ", 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.nome) + "/" + c.uf);
    EXPECT_EQ(CodigoMunicipioPorNome(c.nome, c.uf, comCache_.Path()), c.codigo);
  }
}

TEST_F(Municipios, TheLastFolderWins) {
  net::TVektIBGE &ibge = IBGECompartilhado(comCache_.Path());
  EXPECT_EQ(ibge.CacheArquivo(), comCache_.File("VektIBGE.txt"));
  // Comparing addresses proves that the second call reuses the object, so the reference taken
  // above stays valid and shows each change of folder.
  EXPECT_EQ(&IBGECompartilhado(semCache_.Path()), &ibge);
  EXPECT_EQ(ibge.CacheArquivo(), semCache_.File("VektIBGE.txt"));
  IBGECompartilhado("");
  EXPECT_EQ(ibge.CacheArquivo(),
            base::IncluirBarraFinal(base::PastaDoAplicativo()) + "VektIBGE.txt");
  ibge.SetCacheArquivo("/outro/lugar/municipios.txt"); // its file name stays
  IBGECompartilhado(comCache_.Path());
  EXPECT_EQ(ibge.CacheArquivo(), comCache_.File("municipios.txt"));
}

TEST_F(Municipios, WithNeitherCacheNorServer) {
  SemServidor();
  std::string uf;
  // A code of no state is not looked up, so nothing fails.
  EXPECT_EQ(MunicipioPorCodigo(3412345, uf, semCache_.Path(), true), "");
  // The last argument decides what a failed lookup does: false gives an empty name, true raises
  // the error checked further down.
  EXPECT_EQ(MunicipioPorCodigo(3550308, uf, semCache_.Path(), false), "");
  std::string lookupError;
  try {
    // Calls the lookup directly to capture its real message, so the checks below need no fixed
    // text that could vary with the HTTP library.
    IBGECompartilhado(semCache_.Path()).BuscarMunicipioPorCodigo(3550308);
  } catch (const net::EVektHTTPError &e) {
    lookupError = e.Message();
  }
  // An empty text would mean that the lookup did not fail, leaving nothing meaningful to compare.
  ASSERT_FALSE(lookupError.empty());
  EXPECT_EQ(MessageOf<EVektDFeException>(
                [&] { MunicipioPorCodigo(3550308, uf, semCache_.Path(), true); }),
            lookupError);
  // The search by name lets the HTTP error through with its own type, while the search by code
  // turns it into EVektDFeException with the same message.
  EXPECT_EQ(MessageOf<net::EVektHTTPError>(
                [&] { CodigoMunicipioPorNome("Campinas", "SP", semCache_.Path()); }),
            lookupError);
}

// The writer completes the addresses when asked to.
TEST_F(Municipios, TheWriterCompletesAddressesOnlyWhenAsked) {
  SemServidor();
  FusoFixo fuso;
  // Writes a fresh invoice on each call, so nothing completed in one case leaks into the next. The
  // recipient's state is always "SP" on entry.
  const auto escrever = [this](bool normatizar, int cMunEmit, const std::string &xMunEmit,
                               int cMunDest, const std::string &xMunDest, int cPaisDest) {
    TNFe nfe;
    PreencherNFe(nfe);
    nfe.emit.enderEmit.cMun = cMunEmit;
    nfe.emit.enderEmit.xMun = xMunEmit;
    nfe.dest.enderDest.cMun = cMunDest;
    nfe.dest.enderDest.xMun = xMunDest;
    nfe.dest.enderDest.UF = "SP";
    nfe.dest.enderDest.cPais = cPaisDest;
    TNFeXmlWriter writer(nfe);
    writer.Opcoes().NormatizarMunicipios = normatizar;
    writer.Opcoes().PathArquivoMunicipios = comCache_.Path();
    writer.GerarXml();
    return Xml(writer);
  };
  // Covers both directions at once: the issuer has a code without a name, the recipient a name
  // without a code.
  const std::string completed = escrever(true, 3550308, "", 0, "Campinas", 1058);
  EXPECT_NE(completed.find("<cMun>3550308</cMun><xMun>Sao Paulo</xMun><UF>SP</UF>"),
            std::string::npos)
      << completed;
  EXPECT_NE(completed.find("<cMun>3509502</cMun><xMun>Campinas</xMun><UF>SP</UF>"),
            std::string::npos)
      << completed;
  // Only the country differs in kind here: with 1600 instead of 1058 the recipient's "SP" is
  // replaced by "EX", with code 9999999 and name EXTERIOR.
  const std::string abroad = escrever(true, 3550308, "SAO PAULO", 0, "", 1600);
  EXPECT_NE(abroad.find("<cMun>9999999</cMun><xMun>EXTERIOR</xMun><UF>EX</UF>"), std::string::npos)
      << abroad;
  // Same input as the first case with completion off, so the recipient's code must not appear.
  const std::string asWritten = escrever(false, 3550308, "", 0, "Campinas", 1058);
  EXPECT_EQ(asWritten.find("<cMun>3509502</cMun>"), std::string::npos);

  // Without the list, a missing name stops the writing in the fiscal error,
  // a missing code with the lookup's own.
  LiberarIBGECompartilhado();
  // The server address belongs to the shared object, so it has to be set again after the release.
  SemServidor();
  const auto semLista = [&](int cMun, const std::string &xMun) {
    TNFe nfe;
    PreencherNFe(nfe);
    nfe.dest.enderDest.cMun = cMun;
    nfe.dest.enderDest.xMun = xMun;
    TNFeXmlWriter writer(nfe);
    writer.Opcoes().NormatizarMunicipios = true;
    writer.Opcoes().PathArquivoMunicipios = semCache_.Path();
    writer.GerarXml();
  };
  EXPECT_TRUE(
      MessageOf<EVektDFeException>([&] { semLista(3304557, ""); }).starts_with("Erro HTTP"));
  EXPECT_THROW(semLista(0, "Campinas"), net::EVektHTTPError);
}
} // namespace
} // namespace vekt::fiscal::model
