/*
 * Checks how TVektDFe finds service addresses and schema files, saves XML and reports errors,
 * using throwaway folders, INI text written in the tests and the repository's own data. TDFeTeste
 * supplies an NF-e configuration, loads INI text with UsarIni and records log lines. Resolve then
 * gathers what LerServicoDeParams hands back through its reference parameters. SchemaLookup does
 * the same for schema files by way of Find. The closing tests hold the address text carried in the
 * program against the tables and the Python generator under VEKT_SERVICES_TOOLS, so they need that
 * folder and python3.
 */
#include <gtest/gtest.h>

#include "fiscal/services/dfe.h"

#include "base/files.h"
#include "base/strings.h"
#include "fiscal/model/dfe_exception.h"
#include "fiscal/services/configuracoes_nfe.h"
#include "fiscal/services/resources.h"
#include "platform/runtime/string_list.h"
#include "platform/testing/test_support.h"

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <tuple>
#include <vector>

using namespace vekt::fiscal::services;
using vekt::base::PastaDoAplicativo;
using vekt::fiscal::model::EVektDFeException;
using vekt::fiscal::model::TVektTipoAmbiente;
using vekt::runtime::TStringList;
using vekt::testing::MessageOf;
using vekt::testing::ReadBytes;
using vekt::testing::TempFolder;
using vekt::testing::WriteBytes;
namespace fs = std::filesystem;

namespace {
// A component configured as the NF-e one, with schema names for the services
// the tests look up.
class TDFeTeste : public TVektDFe {
public:
  // The base receives a factory for its configuration, so by the time this body runs
  // Configuracoes() already answers with an NF-e set that can be adjusted. The blank INI name
  // below makes the first lookup use the carried text, which ServicesIni relies on.
  TDFeTeste()
      : TVektDFe(nullptr, [](TVektDFe &dfe) { return std::make_unique<TConfiguracoesNFe>(&dfe); }) {
    // Tests never read or write beside the test executable by accident.
    Configuracoes().Arquivos().SetIniServicos(" ");
    // Real schema files are needed because a lookup of RecepcaoEvento also searches this folder
    // and may lower the version it returns.
    Configuracoes().Arquivos().SetPathSchemas(VEKT_SCHEMAS_DIR);
  }
  // Services that get an empty name here keep the version found in the INI. RecepcaoEvento gets a
  // schema name, so its version also depends on the files present: 4 becomes 1 when
  // envEvento_v1.00.xsd is the newest one.
  std::string GetNomeSchema(const std::string &NomeServico) const override {
    return vekt::runtime::SameText(NomeServico, "RecepcaoEvento") ? "envEvento" : "";
  }
  std::string GetNomeModeloDFe() const override { return "NFe"; }

  // The lines as the service-address INI.
  void UsarIni(const std::string &text) {
    // Setting Params is not enough, since lookups read what was last loaded. The reload takes
    // false so that it uses the lines just set instead of fetching the text again.
    TStringList lines;
    lines.SetText(text);
    Configuracoes().WebServices().SetParams(lines);
    LerParamsIni(false);
  }
  // The log lines, and whether the handler marks errors handled.
  std::vector<std::string> log;
  // A second call replaces the handler but keeps the lines already logged, so tests clear the log
  // themselves. With tratar true a failing call returns normally; with false the same failure
  // raises EVektDFeException.
  void RegistrarLog(bool tratar) {
    OnGerarLog = [this, tratar](const std::string &line, bool &tratado) {
      log.push_back(line);
      tratado = tratar;
    };
  }
};

// The versao field carries the requested version in and the version actually matched out.
struct Lookup {
  std::string url, servico, soapAction;
  double versao;
};

// The texts start empty, so an empty servico or soapAction after the call means the INI named
// none. An error in the lookup leaves as an exception and no Lookup is returned.
Lookup Resolve(TVektDFe &dfe, const std::string &model, const std::string &uf,
               TVektTipoAmbiente env, const std::string &service, double version) {
  Lookup r{"", "", "", version};
  dfe.LerServicoDeParams(model, uf, env, service, r.versao, r.url, r.servico, r.soapAction);
  return r;
}

// The short names follow the section endings in the INI: P looks in NFe_AC_P, H in NFe_SP_H.
constexpr auto P = TVektTipoAmbiente::taProducao;
constexpr auto H = TVektTipoAmbiente::taHomologacao;
} // namespace

// The version text starts after the first "_v" of the name, so a_v1_v2.xsd gives "1_v2", and a
// name without that mark gives an empty text.
TEST(TVektDFe, VersionTexts) {
  TVektDFe dfe;
  struct Case {
    const char *name, *version;
  };
  for (const Case &c : {Case{"nfe_v4.00.xsd", "4.00"}, Case{"e110110_v1.10.xsd", "1.10"},
                        Case{"nfe.xsd", ""}, Case{"nfe_v4.00", "4.0"}, Case{"a_v1_v2.xsd", "1_v2"}})
    EXPECT_EQ(dfe.ExtrairVersaoSchema(c.name), c.version) << c.name;
  // Two decimals and a point are the form used in schema file names and INI keys, so 3.1 must
  // become "3.10". Zero and negative numbers mean no version and give an empty text.
  EXPECT_EQ(dfe.FormatarVersao(4), "4.00");
  EXPECT_EQ(dfe.FormatarVersao(3.1), "3.10");
  EXPECT_EQ(dfe.FormatarVersao(0), "");
  EXPECT_EQ(dfe.FormatarVersao(-1), "");
  // Reading back accepts a point or a comma as decimal mark, and text that is no number counts as
  // 0 instead of raising.
  EXPECT_DOUBLE_EQ(dfe.StrToVersao("4.00"), 4);
  EXPECT_DOUBLE_EQ(dfe.StrToVersao("3,10"), 3.1);
  EXPECT_DOUBLE_EQ(dfe.StrToVersao(""), 0);
  EXPECT_DOUBLE_EQ(dfe.StrToVersao("x1"), 0);
}

// Gives each test an empty folder and a component of its own. The schema files hold only a stub
// element, because the search goes by file name.
class SchemaLookup : public ::testing::Test {
protected:
  // Write the files before the first Find: the folder's listing is taken then and kept, so a file
  // added later to the same folder stays unseen.
  void Files(std::initializer_list<const char *> names) {
    for (const char *name : names)
      WriteBytes(temp_.File(name), "<xs:schema/>");
    dfe_.Configuracoes().Arquivos().SetPathSchemas(temp_.Path());
  }
  std::string Folder() const { return temp_.Path() + "/"; }
  // The file found and the version it leaves.
  std::pair<std::string, double> Find(const std::string &schema, double version) {
    // The starting text tells two outcomes apart: a search that finds nothing clears the file
    // name, while an empty schema name leaves it as it was.
    std::string file = "unchanged";
    dfe_.LocalizarArquivoSchema(schema, version, file);
    return {file, version};
  }
  TempFolder temp_;
  TVektDFe dfe_;
};

// The search has two stages. The exact name with the requested version is tried first, ignoring
// letter case; failing that, the highest version not above the requested one is taken, this time
// with the prefix compared letter by letter.
TEST_F(SchemaLookup, ExactNameIgnoresCaseAndTheFallbackPrefixDoesNot) {
  Files(
      {"nfe_v4.00.xsd", "nfe_v3.10.xsd", "e110110_v1.00.xsd", "e110110_v1.10.xsd", "xmldsig.xsd"});
  struct Case {
    const char *schema;
    double version;
    const char *file; // below the folder; empty for none
    double found;
  };
  // Asked for "nfe" 3.5, the files offer 3.10 and 4.00; 4.00 is above the request, so
  // nfe_v3.10.xsd is taken and the version becomes 3.1. Asked for 3, both are above it, so no file
  // is given and the version becomes 0.
  const Case cases[] = {
      {"Nfe", 4, "nfe_v4.00.xsd", 4}, // listed name, letter case ignored
      {"Nfe", 3.5, "", 0},            // "Nfe_v" is not "nfe_v"
      {"nfe", 3.5, "nfe_v3.10.xsd", 3.1},
      {"nfe", 5, "nfe_v4.00.xsd", 4},
      {"nfe", 3, "", 0},
      {"e110110", 1.05, "e110110_v1.00.xsd", 1},
      {"XMLDSIG", 0, "xmldsig.xsd", 0}, // no version: the bare name
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.schema) + " " + std::to_string(c.version));
    const auto [file, version] = Find(c.schema, c.version);
    // An empty expectation must stay empty, so the folder is put in front only when a file name is
    // given.
    EXPECT_EQ(file, *c.file ? Folder() + c.file : "");
    EXPECT_DOUBLE_EQ(version, c.found);
  }
  EXPECT_EQ(Find("", 4).first, "unchanged"); // nothing happens
}

TEST_F(SchemaLookup, FolderIsListedOncePerFolder) {
  Files({"nfe_v4.00.xsd"});
  // This failed search is what takes the listing, which is why the file written next is not found.
  EXPECT_EQ(Find("e110110", 1).first, "");
  WriteBytes(temp_.File("e110110_v1.00.xsd"), "<xs:schema/>");
  EXPECT_EQ(Find("e110110", 1).first, ""); // added later: not seen
  TempFolder other;
  WriteBytes(other.File("e110110_v1.00.xsd"), "<xs:schema/>");
  // A different path makes the next search list again, so the same schema name now succeeds.
  dfe_.Configuracoes().Arquivos().SetPathSchemas(other.Path());
  EXPECT_EQ(Find("e110110", 1).first, other.Path() + "/e110110_v1.00.xsd");

  TempFolder empty;
  dfe_.Configuracoes().Arquivos().SetPathSchemas(empty.Path());
  // A folder with no schema at all is an error, unlike a folder that merely lacks the one asked
  // for, which gives an empty name.
  EXPECT_EQ(MessageOf<EVektDFeException>([&] { Find("nfe", 4); }),
            "Nenhum arquivo de Schema encontrado na pasta: \r\n" + empty.Path() + "/");
}

TEST_F(SchemaLookup, RepositorySchemas) {
  dfe_.Configuracoes().Arquivos().SetPathSchemas(VEKT_SCHEMAS_DIR);
  const std::string folder = std::string(VEKT_SCHEMAS_DIR) + "/";
  EXPECT_EQ(Find("nfe", 4), std::make_pair(folder + "nfe_v4.00.xsd", 4.0));
  // Each schema has a numbering of its own: 4 is asked for, but envEvento has no file between 1.00
  // and 4, so the search settles on 1.00 and reports it.
  EXPECT_EQ(Find("envEvento", 4), std::make_pair(folder + "envEvento_v1.00.xsd", 1.0));
  EXPECT_EQ(Find("consCad", 4), std::make_pair(folder + "consCad_v2.00.xsd", 2.0));
}

TEST(Gravar, WritesUtf8WithADeclarationWhereverTheNameSays) {
  TempFolder temp;
  TVektDFe dfe;
  // Nothing here creates this folder, so saving has to make it.
  dfe.Configuracoes().Arquivos().SetPathSalvar(temp.File("docs"));
  struct Case {
    const char *name;
    std::string content;
    bool utf8;
    std::string written;
  };
  const std::string decl = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
  // The flag says whether the content is already UTF-8: false converts it, true keeps its bytes.
  // The declaration is added when absent and not doubled when present, and the "<->" marks around
  // x disappear.
  const Case cases[] = {
      {"windows-1252 converted", "<a>ação</a>", false, decl + "<a>a\xC3\xA7\xC3\xA3o</a>"},
      {"utf-8 without declaration kept", "<a>a\xC3\xA7\xC3\xA3o</a>", true,
       decl + "<a>a\xC3\xA7\xC3\xA3o</a>"},
      {"utf-8 declared kept", decl + "<a>\xC3\xA7</a>", true, decl + "<a>\xC3\xA7</a>"},
      {"markers removed", "<a><-><->x<-><-></a>", false, decl + "<a>x</a>"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one file name, so each save must also replace the whole content left by the
    // one before.
    EXPECT_TRUE(dfe.Gravar("nota.xml", c.content, c.utf8));
    EXPECT_EQ(ReadBytes(temp.File("docs/nota.xml")), c.written);
  }
  // A folder passed as the last argument takes the place of the configured one.
  EXPECT_TRUE(dfe.Gravar("x.xml", "<a/>", false, temp.File("other")));
  EXPECT_TRUE(fs::exists(temp.File("other/x.xml")));
  // A path inside the file name wins over the folder argument, and its missing folders are
  // created.
  EXPECT_TRUE(dfe.Gravar(temp.File("deep/er/y.xml"), "<a/>", false, temp.File("other")));
  EXPECT_TRUE(fs::exists(temp.File("deep/er/y.xml")));
  // The four saves of nota.xml went to one name and the other two files went elsewhere, so a
  // single entry is left.
  EXPECT_EQ(std::distance(fs::directory_iterator(temp.File("docs")), {}), 1); // no temporary file
}

TEST(Gravar, FailuresGoThroughTheLog) {
  TempFolder temp;
  TDFeTeste dfe;
  dfe.Configuracoes().Arquivos().SetPathSalvar(temp.Path());
  // A path that ends in a slash names a folder and no file. No log handler is set yet, so the
  // error is raised.
  EXPECT_EQ(MessageOf<EVektDFeException>([&] { dfe.Gravar(temp.Path() + "/", "<a/>"); }),
            "Nome de arquivo não informado");
  dfe.RegistrarLog(true);
  // Once the handler marks the error handled, the same failure shows as a false result and a log
  // line.
  EXPECT_FALSE(dfe.Gravar("", "<a/>"));
  EXPECT_EQ(dfe.log, std::vector<std::string>{"ERRO: Nome de arquivo não informado"});

  // A folder where the file should be: the system's error, through GerarException.
  fs::create_directory(temp.File("nota.xml"));
  dfe.log.clear();
  EXPECT_FALSE(dfe.Gravar("nota.xml", "<a/>"));
  // Stops the test here if nothing was logged, since log[0] is read next.
  ASSERT_EQ(dfe.log.size(), 1u);
  EXPECT_TRUE(dfe.log[0].starts_with("ERRO: Erro ao salvar.\r\nCannot create file \"" +
                                     temp.File("nota.xml") + "\"."))
      << dfe.log[0];
  // The raised message lacks the "ERRO: " prefix, which belongs to the log line.
  dfe.RegistrarLog(false);
  EXPECT_TRUE(MessageOf<EVektDFeException>([&] {
                dfe.Gravar("nota.xml", "<a/>");
              }).starts_with("Erro ao salvar.\r\nCannot create file"));
}

TEST(GerarException, LogsFirstAndRaisesUnlessHandled) {
  TDFeTeste dfe;
  const vekt::runtime::Exception y("Y");
  dfe.RegistrarLog(false);
  // The message and the exception's text are joined by a line break. If either is missing the
  // other stands alone, with no stray break.
  EXPECT_EQ(MessageOf<EVektDFeException>([&] { dfe.GerarException("X", &y); }), "X\r\nY");
  EXPECT_EQ(MessageOf<EVektDFeException>([&] { dfe.GerarException("", &y); }), "Y");
  EXPECT_EQ(MessageOf<EVektDFeException>([&] { dfe.GerarException("X"); }), "X");
  // All three calls raised, yet each left its line, so logging comes before the raise.
  EXPECT_EQ(dfe.log, (std::vector<std::string>{"ERRO: X\r\nY", "ERRO: Y", "ERRO: X"}));
  dfe.RegistrarLog(true);
  EXPECT_NO_THROW(dfe.GerarException("X", &y));

  // Starting from true proves the reset: the handler installed above would answer true, so false
  // can only come from GerarLog itself.
  bool tratado = true;
  dfe.log.clear();
  dfe.GerarLog("", tratado); // an empty line reaches no handler
  EXPECT_FALSE(tratado);
  EXPECT_TRUE(dfe.log.empty());
  TVektDFe semHandler;
  EXPECT_EQ(MessageOf<EVektDFeException>([&] { semHandler.GerarException("X"); }), "X");
}

TEST(LerChaveServico, HighestVersionNotAboveTheRequestedOne) {
  TDFeTeste dfe;
  // The sections mix letter case, key order, an unreadable version and keys with no version, since
  // files edited by hand may hold any of these.
  dfe.UsarIni("[S]\n"
              "NfeStatusServico_3.10=u310\n"
              "NfeStatusServico_4.00=u400\n"
              "[Old]\n"
              "NFESTATUSSERVICO_2.00=u200\n"
              "nfestatusservico_3.10=u310\n"
              "NfeStatusServico_x=ux\n"
              "[New]\n"
              "NfeStatusServico_4.00=u400\n"
              "NfeStatusServico=bare\n"
              "[QR]\n"
              "URL-QRCode_2.00=q2\n"
              "URL-QRCode=q\n");
  struct Case {
    const char *section, *service;
    double asked;
    const char *value;
    double found;
  };
  // In Old, 2.5 rules out 3.10 and leaves 2.00, so u200 and version 2 come back. In New, 3.1 is
  // below the single numbered key, so the key without a version is used and the version becomes 0.
  const Case cases[] = {
      {"S", "NfeStatusServico", 4, "u400", 4},
      {"s", "NFESTATUSSERVICO", 3.1, "u310", 3.1},
      {"Old", "NfeStatusServico", 4, "u310", 3.1}, // ties keep the first key
      {"Old", "NfeStatusServico", 2.5, "u200", 2},
      {"New", "NfeStatusServico", 3.1, "bare", 0},
      {"QR", "URL-QRCode", 2, "q2", 2},
      {"QR", "URL-QRCode", 3, "q2", 2},
      {"QR", "URL-QRCode", 1, "q", 0},
      {"Missing", "NfeStatusServico", 4, "", 4}, // the version stays
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.section) + " " + std::to_string(c.asked));
    double version = c.asked;
    // The old text must be gone afterwards even when the section is missing; the version, in
    // contrast, is then left as asked.
    std::string value = "old";
    dfe.LerChaveServico(c.section, c.service, version, value);
    EXPECT_EQ(value, c.value);
    EXPECT_DOUBLE_EQ(version, c.found);
  }
}

TEST(LerServicoDeParams, FollowsRedirectionsAndReadsNamespaceAndAction) {
  TDFeTeste dfe;
  dfe.UsarIni("[NFe_AC_P]\n"
              "Usar=NFe_SVRS_P\n"
              "[NFe_SVRS_P]\n"
              "NfeStatusServico_4.00=https://svrs/status\n"
              "WSDL=WSDL_V4\n"
              "SoapAction=SOAP_V4\n"
              "[WSDL_V4]\n"
              "NfeStatusServico_4.00=http://ns/status\n"
              "[SOAP_V4]\n"
              "NfeStatusServico_4.00=http://ns/status/action\n"
              "[NFe_SP_H]\n"
              "NfeStatusServico_4.00=https://sp/status\n"
              "NfeStatusServico_3.10=https://sp/status310\n"
              "[NFe_MG_P]\n"
              "NfeStatusServico_4.00=https://mg/status\n"
              "Usar=NFe_SVRS_P\n");
  // NFe_AC_P has no address and points to NFe_SVRS_P, where the address is found. WSDL and
  // SoapAction there name two more sections, read with the same service and version to give the
  // namespace and the action.
  Lookup r = Resolve(dfe, "NFe", "AC", P, "NfeStatusServico", 4);
  EXPECT_EQ(r.url, "https://svrs/status");
  EXPECT_EQ(r.servico, "http://ns/status");
  EXPECT_EQ(r.soapAction, "http://ns/status/action");
  EXPECT_DOUBLE_EQ(r.versao, 4);

  r = Resolve(dfe, "NFe", "SP", H, "NfeStatusServico", 4);
  EXPECT_EQ(r.url, "https://sp/status");
  EXPECT_EQ(r.servico, ""); // no WSDL section: the service's own default applies
  r = Resolve(dfe, "NFe", "SP", H, "NfeStatusServico", 3.1);
  EXPECT_EQ(r.url, "https://sp/status310");
  EXPECT_DOUBLE_EQ(r.versao, 3.1);
  // 3.10 asked, only 4.00 in MG and no bare key: "Usar" is followed to SVRS,
  // which has no 3.10 either.
  EXPECT_EQ(
      MessageOf<EVektDFeException>([&] { Resolve(dfe, "NFe", "MG", P, "NfeStatusServico", 3.1); }),
      "URL para o serviço \"NfeStatusServico\" não encontrada na sessão \"NFe_SVRS_P\" no "
      "arquivo \"VektNFeServicos\"");
  // These two calls run the same lookup and return one part of it. Asked for 3.5, SP offers 4.00
  // and 3.10, so the version returned is 3.1.
  EXPECT_EQ(dfe.LerURLDeParams("NFe", "AC", P, "NfeStatusServico", 4), "https://svrs/status");
  EXPECT_DOUBLE_EQ(dfe.LerVersaoDeParams("NFe", "SP", H, "NfeStatusServico", 3.5), 3.1);
}

TEST(LerServicoDeParams, ErrorsNameTheSectionAndTheFile) {
  TDFeTeste dfe;
  dfe.UsarIni("[NFe_A_P]\nUsar=NFe_B_P\n"
              "[NFe_B_P]\nUsar=NFe_A_P\n"
              "[NFe_C_P]\nOutro_4.00=x\n"
              "[NFe_D_P]\nUsar=NFe_Z_P\n");
  struct Case {
    const char *model, *uf, *message;
  };
  // The error names the place where the search ended, not where it began: D points to Z, so the
  // missing section reported is NFe_Z_P. A leads to B and back to A, so A is named as the circle.
  const Case cases[] = {
      {"", "SP", "ModeloDFe não pode ser vazio"},
      {"NFe", "", "UF não pode ser vazia"},
      {"NFe", "A",
       "Redirecionamento circular detectado: Sessão \"NFe_A_P\" no arquivo \"VektNFeServicos\""},
      {"NFe", "XX", "Sessão \"NFe_XX_P\", não encontrada no arquivo \"VektNFeServicos\""},
      {"NFe", "D", "Sessão \"NFe_Z_P\", não encontrada no arquivo \"VektNFeServicos\""},
      {"NFe", "C",
       "URL para o serviço \"NfeStatusServico\" não encontrada na sessão \"NFe_C_P\" no arquivo "
       "\"VektNFeServicos\""},
  };
  for (const Case &c : cases)
    EXPECT_EQ(MessageOf<EVektDFeException>(
                  [&] { Resolve(dfe, c.model, c.uf, P, "NfeStatusServico", 4); }),
              c.message);
}

TEST(LerServicoDeParams, SectionNamedInsideAVisitedNameIsNoRepetition) {
  // "SVRS_P" is part of "NFe_SVRS_P", visited before it: only a whole name
  // that comes back is a circle.
  TDFeTeste dfe;
  // The value of "Usar" is a complete section name, so SVRS_P and FINAL work without a model or an
  // environment in them.
  dfe.UsarIni("[NFe_AC_P]\nUsar=NFe_SVRS_P\n"
              "[NFe_SVRS_P]\nUsar=SVRS_P\n"
              "[SVRS_P]\nUsar=FINAL\n"
              "[FINAL]\nNfeStatusServico_4.00=https://final/status\n");
  EXPECT_EQ(Resolve(dfe, "NFe", "AC", P, "NfeStatusServico", 4).url, "https://final/status");
}

TEST(LerServicoDeParams, VersionIsLoweredToTheNewestSchemaFilePresent) {
  TDFeTeste dfe;
  dfe.Configuracoes().Arquivos().SetPathSchemas(VEKT_SCHEMAS_DIR);
  dfe.UsarIni("[NFe_SP_P]\nRecepcaoEvento_4.00=https://sp/evento4\n");
  const Lookup r = Resolve(dfe, "NFe", "SP", P, "RecepcaoEvento", 4);
  // The address is chosen by the requested version before the schema lowers it, so the 4.00
  // address comes back together with version 1.
  EXPECT_EQ(r.url, "https://sp/evento4");
  EXPECT_DOUBLE_EQ(r.versao, 1); // only envEvento_v1.00.xsd exists

  TempFolder empty;
  // RecepcaoEvento has a schema name, so an empty folder stops the lookup even though the INI
  // holds its address.
  dfe.Configuracoes().Arquivos().SetPathSchemas(empty.Path());
  EXPECT_TRUE(MessageOf<EVektDFeException>([&] {
                Resolve(dfe, "NFe", "SP", P, "RecepcaoEvento", 4);
              }).starts_with("Nenhum arquivo de Schema encontrado na pasta: "));
}

TEST(ServicesIni, CarriedTextUnlessAFileReplacesIt) {
  TempFolder temp;
  TDFeTeste dfe;
  EXPECT_EQ(dfe.LerURLDeParams("NFe", "SP", P, "NfeStatusServico", 4),
            "https://nfe.fazenda.sp.gov.br/ws/nfestatusservico4.asmx");
  const std::string carried(LerRecursoInterno("VektNFeServicos"));
  EXPECT_TRUE(carried.starts_with(";;;;;;;;;;;;;; ENDERECOS DA NFe ;;;;;;;;;;;;;;;;\r\n"));
  EXPECT_NE(carried.find(";;;;;;;;;;;;;; ENDERECOS DA NFCe ;;;;;;;;;;;;;;;;\r\n"),
            std::string::npos);
  // Without these keys, lookups in the carried text leave the namespace and the action empty.
  EXPECT_EQ(carried.find("WSDL="), std::string::npos);
  EXPECT_EQ(carried.find("SoapAction="), std::string::npos);

  // A file replaces it, read when the first lookup finds Params empty.
  WriteBytes(temp.File("servicos.ini"), "[NFe_SP_P]\r\nNfeStatusServico_4.00=https://local\r\n");
  // A new component is needed, because the first one has already loaded its text and would not
  // look at the file.
  TDFeTeste local;
  local.Configuracoes().Arquivos().SetIniServicos(temp.File("servicos.ini"));
  EXPECT_EQ(local.LerURLDeParams("NFe", "SP", P, "NfeStatusServico", 4), "https://local");
  // Later changes of Params reach the lookups only through an explicit reload.
  TStringList other;
  other.SetText("[NFe_SP_P]\nNfeStatusServico_4.00=https://other\n");
  local.Configuracoes().WebServices().SetParams(other);
  EXPECT_EQ(local.LerURLDeParams("NFe", "SP", P, "NfeStatusServico", 4), "https://local");
  // The INI file still exists, but false makes the reload keep the Params set above, so the other
  // address wins.
  local.LerParamsIni(false);
  EXPECT_EQ(local.LerURLDeParams("NFe", "SP", P, "NfeStatusServico", 4), "https://other");

  TDFeTeste unknown;
  unknown.Configuracoes().WebServices().SetResourceName("NaoCompilado");
  EXPECT_EQ(MessageOf<EResNotFound>([&] { unknown.LerParamsIni(); }),
            "Resource NaoCompilado not found");
  // The default name lies beside the program, which is why TDFeTeste blanks it.
  EXPECT_EQ(TConfiguracoesNFe(nullptr).Arquivos().IniServicos(),
            PastaDoAplicativo() + "VektNFeServicos.ini");
}

// The tables the carried text is generated from.
static std::vector<std::vector<std::string>> Tsv(const std::string &name) {
  // A file that cannot be opened gives no rows and no error, so callers have to check the row
  // count.
  std::ifstream in(std::string(VEKT_SERVICES_TOOLS) + "/" + name);
  std::vector<std::vector<std::string>> rows;
  std::string line;
  std::getline(in, line); // header
  while (std::getline(in, line)) {
    std::vector<std::string> cells;
    std::stringstream cellsIn(line);
    // An empty cell at the end of a line is not added, so such a row is one cell short and must
    // not be indexed there.
    for (std::string cell; std::getline(cellsIn, cell, '\t');)
      cells.push_back(cell);
    rows.push_back(cells);
  }
  return rows;
}

TEST(ServicesIni, EveryStateModelAndEnvironmentResolvesToTheTablesAddresses) {
  const auto urls = Tsv("service_urls.tsv");
  const auto authorities = Tsv("authorities.tsv");
  const auto consulta = Tsv("nfce_consulta.tsv");
  // The exact counts stop the test on a missing or cut table, and they have to be raised together
  // with the tables.
  ASSERT_EQ(urls.size(), 369u);
  ASSERT_EQ(authorities.size(), 27u);
  ASSERT_EQ(consulta.size(), 27u);
  // Maps the service labels of the table to the key stems of the INI. The lookups use at(), so a
  // label not listed here throws instead of being skipped.
  const std::map<std::string, std::string> stems = {
      {"Autorização (NFeAutorizacao4)", "NfeAutorizacao"},
      {"Ret. autorização (NFeRetAutorizacao4)", "NFeRetAutorizacao"},
      {"Consulta protocolo (NFeConsultaProtocolo4)", "NfeConsultaProtocolo"},
      {"Status serviço (NFeStatusServico4)", "NfeStatusServico"},
      {"Inutilização (NFeInutilizacao4)", "NfeInutilizacao"},
      {"Recepção evento (NFeRecepcaoEvento4)", "RecepcaoEvento"},
      {"Consulta cadastro (CadConsultaCadastro4)", "NfeConsultaCadastro"},
      {"Distribuição DF-e", "NFeDistribuicaoDFe"},
      {"Recepção EPEC", "EventoEPEC"},
      {"EPEC status serviço", "EPECStatusServico"},
      {"Consulta NF-e destinadas (legacy)", "NfeConsultaDest"},
      {"Download NF-e (legacy)", "NfeDownloadNF"},
      {"Administrar CSC NFC-e", "AdministrarCSCNFCe"},
      {"URL QR code NFC-e", "URL-QRCode"},
  };
  TDFeTeste dfe;
  // States that share an authority use the same rows again and again, so a set of row numbers is
  // kept in place of a counter.
  std::set<size_t> rowsUsed;
  for (const auto &state : authorities) {
    // A state has one authority for model 55 and another for model 65, in the third and fourth
    // columns.
    for (const auto &[modelCode, model, authority] :
         {std::tuple{"55", "NFe", state[2]}, std::tuple{"65", "NFCe", state[3]}}) {
      for (size_t i = 0; i < urls.size(); ++i) {
        const auto &row = urls[i];
        const bool qr = row[3] == "URL QR code NFC-e";
        // QR codes are the state's own; every other service its authority's.
        if (row[0] != modelCode || row[1] != (qr ? state[0] : authority))
          continue;
        SCOPED_TRACE(state[0] + " " + model + " " + row[2] + " " + row[3]);
        // QR code rows hold the version in hundredths, so 200 there means 2.00.
        const double version = qr ? std::stod(row[4]) / 100 : std::stod(row[4]);
        const Lookup r = Resolve(dfe, model, state[0], row[2] == "P" ? P : H,
                                 stems.at(vekt::base::ConverterUtf8ParaAnsi(row[3])), version);
        EXPECT_EQ(r.url, row[5]);
        // An unchanged version shows that the row's own version was matched and not an older one.
        EXPECT_DOUBLE_EQ(r.versao, version);
        rowsUsed.insert(i);
      }
    }
  }
  // No numbered key lies at or below version 0, so the key without a version has to give these
  // addresses.
  for (const auto &row : consulta)
    for (const auto &[env, url] : {std::pair{P, row[1]}, std::pair{H, row[2]}})
      EXPECT_EQ(Resolve(dfe, "NFCe", row[0], env, "URL-ConsultaNFCe", 0).url, url) << row[0];
  // The contingency and national sections, by their own names.
  for (size_t i = 0; i < urls.size(); ++i) {
    const auto &row = urls[i];
    // The table writes these two authorities without the hyphen that the INI sections have. The
    // section name is then passed where a state would be.
    const std::string section = row[1] == "SVCAN"   ? "SVC-AN"
                                : row[1] == "SVCRS" ? "SVC-RS"
                                                    : row[1];
    if (section != "SVC-AN" && section != "SVC-RS" && section != "AN")
      continue;
    EXPECT_EQ(Resolve(dfe, "NFe", section, row[2] == "P" ? P : H,
                      stems.at(vekt::base::ConverterUtf8ParaAnsi(row[3])), std::stod(row[4]))
                  .url,
              row[5]);
    rowsUsed.insert(i);
  }
  EXPECT_EQ(rowsUsed.size(), urls.size()); // every address is reachable
}

TEST(ServicesIni, CommittedTextIsTheGeneratorsOutput) {
  TempFolder temp;
  // Starts as a failure, so a command that sets no status cannot pass for success.
  int status = -1;
  vekt::testing::CommandOutput("/usr/bin/python3 " + std::string(VEKT_SERVICES_TOOLS) +
                                   "/services_ini.py write " + temp.File("out.ini"),
                               &status);
  ASSERT_EQ(status, 0);
  EXPECT_EQ(ReadBytes(temp.File("out.ini")),
            ReadBytes(std::string(VEKT_SERVICES_TOOLS) + "/../data/VektNFeServicos.ini"));
  // Ties the compiled resource to the same bytes, and asks for it in capitals to show that the
  // letter case of its name does not matter.
  EXPECT_EQ(ReadBytes(temp.File("out.ini")), std::string(LerRecursoInterno("VEKTNFESERVICOS")));
}
