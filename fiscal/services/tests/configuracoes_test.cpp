/*
 * Checks the configuration tree by setting values and comparing what its getters, the SSL facade,
 * the disk and the INI text then show. Trees with a null owner stand alone, while those owned by a
 * TVektDFe also pass settings on to its facade and can ask it for the certificate's CNPJ. GetPath
 * fills its list of folder parts from the flags while that list is empty, so flags are set before
 * the first call or the list is cleared after a change. Values go out through GravarIni and return
 * through LerIni, and the reading tree needs the same ChaveCriptIni beforehand to recover the
 * passwords.
 */
#include <gtest/gtest.h>

#include "fiscal/services/configuracoes.h"

#include "base/files.h"
#include "fiscal/model/dfe_exception.h"
#include "fiscal/services/configuracoes_nfe.h"
#include "fiscal/services/dfe.h"
#include "fiscal/services/tests/test_tools.h"
#include "net/codecs.h"
#include "platform/certstore/tests/fixtures.h"
#include "platform/runtime/clock.h"
#include "platform/runtime/files.h"
#include "platform/testing/test_support.h"

#include <filesystem>
#include <set>

using namespace vekt::fiscal::services;
using vekt::base::PastaDoAplicativo;
using vekt::base::XorComChave;
using vekt::certstore::testing::Fixture;
using vekt::fiscal::model::EVektDFeException;
using vekt::fiscal::model::TForcarGeracaoTag;
using vekt::fiscal::model::TModeloDF;
using vekt::fiscal::model::TtpEvento;
using vekt::fiscal::model::TVektTipoAmbiente;
using vekt::fiscal::model::TVektTipoEmissao;
using vekt::fiscal::model::TVersaoDF;
using vekt::fiscal::model::TVersaoQrCode;
using vekt::fiscal::services::testing::PfxDoNome;
using vekt::runtime::EncodeDate;
using vekt::runtime::TMemIniFile;
using vekt::runtime::TStringList;
using vekt::testing::MessageOf;
using vekt::testing::TempFolder;
namespace fs = std::filesystem;

// A component whose configuration is the NF-e one, as the NF-e component builds it.
class TDFeComNFe : public TVektDFe {
public:
  // The base constructor receives a factory instead of a finished object, because the
  // configuration needs the component as its owner and that component is still being built at this
  // point.
  TDFeComNFe()
      : TVektDFe(nullptr, [](TVektDFe &dfe) { return std::make_unique<TConfiguracoesNFe>(&dfe); }) {
  }
  // GetPath falls back to this name when it is called without a model, which is where the "NFe"
  // folder in the certificate test below comes from.
  std::string GetNomeModeloDFe() const override { return "NFe"; }
  // The cast is unchecked. It holds because the constructor's factory returns a TConfiguracoesNFe,
  // so changing that factory means changing this as well.
  TConfiguracoesNFe &Conf() const { return static_cast<TConfiguracoesNFe &>(Configuracoes()); }
};

// Returning a set makes the comparisons independent of the order in which keys were written, and a
// failure prints both sets.
static std::set<std::string> Keys(const TMemIniFile &ini, const std::string &section) {
  TStringList keys;
  ini.ReadSection(section, keys);
  return {keys.begin(), keys.end()};
}

// Turns a whole tree into one text, so that two trees can be compared in a single step. Passwords
// are written scrambled with the tree's own key, so equal trees give equal text only if their
// ChaveCriptIni is equal too.
static std::string IniText(const TConfiguracoes &conf) {
  TMemIniFile ini;
  conf.GravarIni(ini);
  TStringList lines;
  ini.GetStrings(lines);
  return lines.Text();
}

// With a null owner there is no component behind the tree, hence the null DFe and SSL. The
// literals pin the defaults that a tree starts from when no INI is read.
TEST(TConfiguracoes, DefaultsOfTheTree) {
  TConfiguracoes conf(nullptr);
  EXPECT_EQ(conf.Geral().Name(), "GeralConf");
  EXPECT_EQ(conf.WebServices().Name(), "WebServicesConf");
  EXPECT_EQ(conf.Certificados().Name(), "CertificadosConf");
  EXPECT_EQ(conf.Arquivos().Name(), "ArquivosConf");
  EXPECT_EQ(conf.RespTec().Name(), "RespTecConf");
  EXPECT_EQ(conf.SessaoIni(), "");
  EXPECT_EQ(conf.ChaveCriptIni(), "");
  EXPECT_EQ(conf.DFe(), nullptr);
  EXPECT_EQ(conf.SSL(), nullptr);

  const TGeralConf &geral = conf.Geral();
  EXPECT_EQ(geral.SSLLib(), libNone);
  EXPECT_EQ(geral.FormaEmissaoCodigo(), 1);
  EXPECT_TRUE(geral.Salvar());
  EXPECT_TRUE(geral.ExibirErroSchema());
  EXPECT_EQ(geral.FormatoAlerta(), "TAG:%TAGNIVEL% ID:%ID%/%TAG%(%DESCRICAO%) - %MSG%.");
  EXPECT_TRUE(geral.RetirarAcentos() && geral.RetirarEspacos() && geral.ValidarDigest());
  EXPECT_FALSE(geral.IdentarXML());

  const TWebServicesConf &ws = conf.WebServices();
  EXPECT_EQ(ws.UF(), "SP");
  // Derived from the UF and not set by itself: SP gives 35, and further down PR gives 41 and MG
  // gives 31.
  EXPECT_EQ(ws.UFCodigo(), 35);
  EXPECT_EQ(ws.Ambiente(), TVektTipoAmbiente::taHomologacao);
  EXPECT_EQ(ws.AmbienteCodigo(), 2);
  EXPECT_EQ(ws.Tentativas(), 5);
  EXPECT_EQ(ws.IntervaloTentativas(), 1000u);
  EXPECT_EQ(ws.AguardarConsultaRet(), 0u);
  EXPECT_EQ(ws.TimeOut(), 5000);
  EXPECT_EQ(ws.QuebradeLinha(), "|");
  EXPECT_EQ(ws.SSLType(), vekt::net::LT_TLSv1_2);
  EXPECT_EQ(ws.ResourceName(), "VektServicos");
  EXPECT_TRUE(ws.VerificarCertificadoServidor());
  EXPECT_EQ(ws.PathCertificadosConfiaveis(), PastaDoAplicativo() + "ICP-Brasil/");
  // One expectation covers three flags, so a failure here says that at least one is on but not
  // which.
  EXPECT_FALSE(ws.Salvar() || ws.Visualizar() || ws.TimeOutPorThread());

  EXPECT_TRUE(conf.Certificados().VerificarValidade());
  EXPECT_EQ(conf.Certificados().Senha(), "");
  EXPECT_TRUE(conf.Arquivos().Salvar());
  EXPECT_EQ(conf.RespTec().IdCSRT(), 0);
}

// A null owner is accepted, as the other tests show, but a component of another type makes the
// constructor throw. The second half takes the normal route, where the component builds its
// configuration and passes itself as owner.
TEST(TConfiguracoes, OwnerMustBeAFiscalComponent) {
  vekt::runtime::TComponent other;
  EXPECT_EQ(MessageOf<EVektDFeException>([&] { TConfiguracoes conf(&other); }),
            "Owner de TConfiguracoes deve ser do tipo TVektDFe");
  TVektDFe dfe;
  EXPECT_EQ(dfe.Configuracoes().DFe(), &dfe);
  EXPECT_EQ(dfe.Configuracoes().Name(), "Configuracoes");
}

// Bad values raise no exception: after each one the getter still gives a usable value. Callers
// that need to know whether a value was taken must read it back.
TEST(TConfiguracoes, SettersCorrectOrIgnoreBadValues) {
  TConfiguracoes conf(nullptr);
  TWebServicesConf &ws = conf.WebServices();
  ws.SetUF("sp"); // exact comparison: ignored
  ws.SetUF("XX");
  EXPECT_EQ(ws.UF(), "SP");
  EXPECT_EQ(ws.UFCodigo(), 35);
  ws.SetUF("PR");
  EXPECT_EQ(ws.UFCodigo(), 41);
  // 200 is too short an interval and leaves 1000, while 2500 is taken as given.
  ws.SetIntervaloTentativas(200);
  EXPECT_EQ(ws.IntervaloTentativas(), 1000u);
  ws.SetIntervaloTentativas(2500);
  EXPECT_EQ(ws.IntervaloTentativas(), 2500u);
  // Zero and negative counts both end at 5, and 1 is accepted, so the number of attempts stays at
  // one or more.
  ws.SetTentativas(0);
  EXPECT_EQ(ws.Tentativas(), 5);
  ws.SetTentativas(-3);
  EXPECT_EQ(ws.Tentativas(), 5);
  ws.SetTentativas(1);
  EXPECT_EQ(ws.Tentativas(), 1);

  TGeralConf &geral = conf.Geral();
  // A format without any mark would hide the message itself, so the getter still gives the
  // default. The mark %MSG% alone is enough for a format to be accepted.
  geral.SetFormatoAlerta("sem marcas");
  EXPECT_EQ(geral.FormatoAlerta(), "TAG:%TAGNIVEL% ID:%ID%/%TAG%(%DESCRICAO%) - %MSG%.");
  geral.SetFormatoAlerta("%MSG%!");
  EXPECT_EQ(geral.FormatoAlerta(), "%MSG%!");
  geral.SetFormaEmissao(TVektTipoEmissao::teOffLine);
  EXPECT_EQ(geral.FormaEmissaoCodigo(), 9);

  TArquivosConf &arq = conf.Arquivos();
  // The two flags are tied: turning the day on turns the month on, and turning the month off turns
  // the day off. A day without its month is therefore never left behind by these setters.
  arq.SetSepararPorDia(true);
  EXPECT_TRUE(arq.SepararPorMes());
  arq.SetSepararPorMes(false);
  EXPECT_FALSE(arq.SepararPorDia());

  // Spaces are dropped and letters raised, so a number pasted in groups from a certificate viewer
  // compares equal to the plain form.
  conf.Certificados().SetNumeroSerie(" 80 a1b2 c3d4 ");
  EXPECT_EQ(conf.Certificados().NumeroSerie(), "80A1B2C3D4");
}

// Works the same table in both directions: the preset must install its three plug-ins, and the
// three plug-ins must be recognised as the preset.
TEST(TGeralConf, PresetsSetThePlugInsAndThePlugInsGiveThePreset) {
  struct Case {
    TSSLLib lib;
    TSSLCryptLib crypt;
    TSSLHttpLib http;
    TSSLXmlSignLib xmlSign;
  };
  // libCapicom and libCapicomSoap differ in the HTTP plug-in alone, httpWinINet against httpIndy,
  // so recognising a preset has to compare the three columns and not just the first.
  const Case cases[] = {
      {libOpenSSL, cryOpenSSL, httpOpenSSL, xsLibXml2},
      {libCapicom, cryCapicom, httpWinINet, xsMsXmlCapicom},
      {libCapicomSoap, cryCapicom, httpIndy, xsMsXmlCapicom},
      {libWinCrypt, cryWinCrypt, httpWinHttp, xsLibXml2},
      {libNone, cryNone, httpNone, xsNone},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.lib);
    TConfiguracoes conf(nullptr); // without owner: no facade to refuse a plug-in
    TGeralConf &geral = conf.Geral();
    geral.SetSSLLib(c.lib);
    EXPECT_EQ(geral.SSLCryptLib(), c.crypt);
    EXPECT_EQ(geral.SSLHttpLib(), c.http);
    EXPECT_EQ(geral.SSLXmlSignLib(), c.xmlSign);
    EXPECT_EQ(geral.SSLLib(), c.lib);

    // The preset is read after the third setter because the combinations in between may match no
    // row or a different one.
    TConfiguracoes one(nullptr); // one by one, from the other end
    one.Geral().SetSSLXmlSignLib(c.xmlSign);
    one.Geral().SetSSLHttpLib(c.http);
    one.Geral().SetSSLCryptLib(c.crypt);
    EXPECT_EQ(one.Geral().SSLLib(), c.lib);
  }
  TConfiguracoes conf(nullptr);
  // cryWinCrypt and xsLibXml2 with httpWinINet match no row of the table, so the preset reads as
  // libCustom.
  conf.Geral().SetSSLLib(libWinCrypt);
  conf.Geral().SetSSLHttpLib(httpWinINet);
  EXPECT_EQ(conf.Geral().SSLLib(), libCustom);
  conf.Geral().SetSSLLib(libCustom); // changes no plug-in
  EXPECT_EQ(conf.Geral().SSLHttpLib(), httpWinINet);
  EXPECT_EQ(conf.Geral().SSLCryptLib(), cryWinCrypt);
}

// Here the tree has an owner, so each value is set on the configuration and read on the facade.
// This catches a setter that stores its value but forgets to pass it on.
TEST(TConfiguracoes, SettersReachTheFacade) {
  TVektDFe dfe;
  TConfiguracoes &conf = dfe.Configuracoes();
  TDFeSSL &ssl = dfe.SSL();
  conf.Geral().SetSSLLib(libWinCrypt);
  EXPECT_EQ(ssl.SSLCryptLib(), cryWinCrypt);
  EXPECT_EQ(ssl.SSLHttpLib(), httpWinHttp);
  EXPECT_EQ(ssl.SSLXmlSignLib(), xsLibXml2);
  // The facade refuses Capicom: the configuration keeps the plug-in it had.
  EXPECT_EQ(MessageOf<EVektDFeException>([&] { conf.Geral().SetSSLCryptLib(cryCapicom); }),
            "Suporte a libCapicom foi desativado por compilação {$DEFINE DFE_SEM_CAPICOM}");
  // The exception must leave the stored plug-in as it was. Otherwise the preset would no longer
  // read as libWinCrypt and the configuration would name a plug-in that the facade does not have.
  EXPECT_EQ(conf.Geral().SSLCryptLib(), cryWinCrypt);
  EXPECT_EQ(conf.Geral().SSLLib(), libWinCrypt);

  TWebServicesConf &ws = conf.WebServices();
  ws.SetProxyHost("127.0.0.1");
  ws.SetProxyPort("3128");
  ws.SetProxyUser("user");
  ws.SetProxyPass("pass");
  ws.SetTimeOut(15000);
  ws.SetTimeOutPorThread(true);
  ws.SetSSLType(vekt::net::LT_TLSv1_3);
  ws.SetVerificarCertificadoServidor(false);
  // The facade gets the corrected path, with the outer spaces removed and a final slash added, and
  // not the text as typed.
  ws.SetPathCertificadosConfiaveis(" /etc/vekt/ca ");
  EXPECT_EQ(ssl.ProxyHost(), "127.0.0.1");
  EXPECT_EQ(ssl.ProxyPort(), "3128");
  EXPECT_EQ(ssl.ProxyUser(), "user");
  EXPECT_EQ(ssl.ProxyPass(), "pass");
  EXPECT_EQ(ssl.TimeOut(), 15000);
  EXPECT_TRUE(ssl.TimeOutPorThread());
  EXPECT_EQ(ssl.SSLType(), vekt::net::LT_TLSv1_3);
  EXPECT_FALSE(ssl.VerificarCertificadoServidor());
  EXPECT_EQ(ssl.PathCertificadosConfiaveis(), "/etc/vekt/ca/");

  TCertificadosConf &cert = conf.Certificados();
  cert.SetURLPFX("https://127.0.0.1/cert.pfx");
  EXPECT_EQ(ssl.URLPFX(), "https://127.0.0.1/cert.pfx");
  cert.SetArquivoPFX("/tmp/cert.pfx");
  EXPECT_EQ(ssl.ArquivoPFX(), "/tmp/cert.pfx");
  cert.SetNumeroSerie("80 a1");
  EXPECT_EQ(ssl.NumeroSerie(), "80A1");
  // Giving the certificate as data clears the serial number that the facade held a moment ago, so
  // the order of these calls decides which source remains.
  cert.SetDadosPFX(Fixture("ecnpj.pfx"));
  EXPECT_EQ(ssl.DadosPFX(), Fixture("ecnpj.pfx"));
  EXPECT_EQ(ssl.NumeroSerie(), ""); // the facade keeps the sources apart
}

// The setter compares a new password with the one the configuration holds and not with the
// facade's. The steps below put the two out of step on purpose to show which one counts.
TEST(TCertificadosConf, PasswordIsScrambledAndForwardedOnlyWhenChanged) {
  TVektDFe dfe;
  TCertificadosConf &cert = dfe.Configuracoes().Certificados();
  TDFeSSL &ssl = dfe.SSL();
  dfe.Configuracoes().Geral().SetSSLCryptLib(cryWinCrypt);
  cert.SetDadosPFX(Fixture("ecnpj.pfx"));
  cert.SetSenha("1234");
  EXPECT_EQ(cert.Senha(), "1234");
  EXPECT_EQ(ssl.Senha(), "1234");
  // The certificate is loaded now because the next check, that repeating the password leaves it
  // loaded, would mean nothing without one.
  ssl.CarregarCertificadoSeNecessario();
  ASSERT_TRUE(ssl.CertificadoLido());

  cert.SetSenha("1234"); // the same password: nothing happens
  EXPECT_TRUE(ssl.CertificadoLido());
  ssl.SetSenha("other"); // behind the configuration's back
  cert.SetSenha("1234"); // still the configuration's password: not forwarded
  EXPECT_EQ(ssl.Senha(), "other");
  // An empty password differs from the stored "1234", so it is forwarded and replaces the "other"
  // that was set directly on the facade.
  cert.SetSenha("");
  EXPECT_EQ(ssl.Senha(), "");

  // The password was just emptied, so it has to be given again before the certificate can be
  // loaded for the last check.
  cert.SetSenha("1234");
  ssl.CarregarCertificadoSeNecessario();
  ASSERT_TRUE(ssl.CertificadoLido());
  cert.SetNumeroSerie("80A1B2C3D4"); // another source unloads the certificate
  EXPECT_FALSE(ssl.CertificadoLido());
}

// The first read of an unset path works out the default and keeps it. IniServicos takes its file
// name from ResourceName, so a later change of ResourceName no longer reaches it once it has been
// read.
TEST(TArquivosConf, FolderDefaultsAreComputedOnceAndStored) {
  TConfiguracoes conf(nullptr);
  TArquivosConf &arq = conf.Arquivos();
  EXPECT_EQ(arq.PathSalvar(), PastaDoAplicativo() + "Docs/");
  EXPECT_EQ(arq.PathSchemas(), PastaDoAplicativo() + "Schemas/");
  EXPECT_EQ(arq.IniServicos(), PastaDoAplicativo() + "VektServicos.ini");
  conf.WebServices().SetResourceName("Other"); // the stored default stays
  EXPECT_EQ(arq.IniServicos(), PastaDoAplicativo() + "VektServicos.ini");
  // A folder gets its outer spaces removed and a final slash, so "  /srv/nfe  " becomes
  // "/srv/nfe/" and names can be joined to it directly.
  arq.SetPathSalvar("  /srv/nfe  ");
  EXPECT_EQ(arq.PathSalvar(), "/srv/nfe/");
  EXPECT_EQ(TConfiguracoesNFe(nullptr).Arquivos().IniServicos(),
            PastaDoAplicativo() + "VektNFeServicos.ini");

  // Indexed by the ordinal of the enumerator. A value added before opIE needs its name at the same
  // position here, or the loop reads past the end of the array.
  const char *const names[] = {"(nenhum)", "CNPJ", "Modelo", "Data", "Literal", ""};
  for (int i = 0; i <= opIE; ++i) {
    TOrdenacaoPathItem item;
    item.SetItem(static_cast<TTagOrdenacaoPath>(i));
    EXPECT_EQ(item.GetDisplayName(), names[i]);
  }
  // No GetPath has run on this tree and no item was added, so the list is still empty and even
  // index 0 is out of range.
  EXPECT_THROW(arq.OrdenacaoPath().GetItem(0), vekt::runtime::EListError);
}

// GetPath creates real directories, so each test works below its own temporary folder.
class GetPathTest : public ::testing::Test {
protected:
  // Ends in a slash so that expected names can be appended directly, and so that it equals what
  // GetPath returns when no part is added.
  std::string Base() const { return temp_.Path() + "/"; }
  TempFolder temp_;
  // Month and day have one digit each, which makes the zero padding visible in names such as
  // "202403/05".
  const vekt::runtime::TDateTime march5_ = EncodeDate(2024, 3, 5);
};

// The order of the parts is fixed: CNPJ, IE, model, date, literal. The date counts as one part,
// whose shape depends on the year, month and day flags.
TEST_F(GetPathTest, DividesByTheFlagsInTheirOrderAndCreatesTheFolder) {
  struct Case {
    const char *name;
    bool cnpj, ie, modelo, ano, mes, dia, literal;
    const char *expected; // below the base folder
  };
  // Without the year flag the month folder carries the year, so March 2024 is "202403" and stays
  // apart from March of another year. With the flag the year gets a folder of its own and the
  // month is just "03".
  const Case cases[] = {
      {"month and day without year", false, false, false, false, true, true, false, "202403/05"},
      {"year, month and day", false, false, false, true, true, true, false, "2024/03/05"},
      {"year only", false, false, false, true, false, false, false, "2024"},
      {"every part", true, true, true, true, true, false, true,
       "11222333000181/123456789/NFCe/2024/03/Lit"},
      {"nothing", false, false, false, false, false, false, false, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // A new tree for each row is needed because the first GetPath fills the list of parts, and
    // later flag changes would not alter it.
    TConfiguracoes conf(nullptr);
    TArquivosConf &arq = conf.Arquivos();
    arq.SetSepararPorCNPJ(c.cnpj);
    arq.SetSepararPorIE(c.ie);
    arq.SetSepararPorModelo(c.modelo);
    arq.SetSepararPorAno(c.ano);
    // Month goes before day because the two setters affect each other. A row asking for the day
    // without the month would come out with both.
    arq.SetSepararPorMes(c.mes);
    arq.SetSepararPorDia(c.dia);
    arq.SetAdicionarLiteral(c.literal);
    arq.SetPathSalvar(Base());
    // The empty first argument stands for PathSalvar. CNPJ and IE are passed with their
    // punctuation, which must be removed: the slash in "11.222.333/0001-81" would otherwise open
    // another folder level.
    const std::string path =
        arq.GetPath("", "Lit", "11.222.333/0001-81", "123.456.789", march5_, "NFCe");
    EXPECT_EQ(path, std::string(c.expected).empty() ? Base() : Base() + c.expected);
    // Callers write into the returned folder straight away, so GetPath has to create the missing
    // levels itself.
    EXPECT_TRUE(fs::is_directory(path));
  }
  // The day, month and year flags share one opData item, so a single month flag gives a list of
  // exactly one entry.
  TConfiguracoes conf(nullptr);
  conf.Arquivos().SetSepararPorMes(true);
  conf.Arquivos().GetPath(Base(), "", "", "", march5_);
  ASSERT_EQ(conf.Arquivos().OrdenacaoPath().Count(), 1); // filled once from the flags
  EXPECT_EQ(conf.Arquivos().OrdenacaoPath()[0].Item(), opData);
}

// The list is filled by hand, so its items decide and not the flags. This tree has no owner, hence
// no certificate to supply a CNPJ, and the empty CNPJ and IE add no folder.
TEST_F(GetPathTest, LiteralIsNotRepeatedAndEmptyPartsAreSkipped) {
  TConfiguracoes conf(nullptr);
  TArquivosConf &arq = conf.Arquivos();
  arq.OrdenacaoPath().New().SetItem(opCNPJ);
  arq.OrdenacaoPath().New().SetItem(opIE);
  arq.OrdenacaoPath().New().SetItem(opLiteral);
  // The literal is compared with the last folder of the path, with or without the final slash. A
  // path that already ends in "Evento" is returned unchanged instead of becoming "Evento/Evento".
  EXPECT_EQ(arq.GetPath(Base() + "Evento", "Evento"), Base() + "Evento");
  EXPECT_EQ(arq.GetPath(Base() + "Evento/", "Evento"), Base() + "Evento/");
  EXPECT_EQ(arq.GetPath(Base() + "x", ""), Base() + "x");
  EXPECT_EQ(arq.GetPath(Base() + "x", "Inu"), Base() + "x/Inu");
}

// Needs an owner with a usable certificate, since the CNPJ is read from it through the facade.
// That is why the crypto plug-in, the data and the password are set before GetPath is called.
TEST_F(GetPathTest, EmptyCnpjTakesTheCertificatesAndEmptyModelTheComponents) {
  TDFeComNFe dfe;
  TConfiguracoesNFe &conf = dfe.Conf();
  conf.Geral().SetSSLCryptLib(cryWinCrypt);
  conf.Certificados().SetDadosPFX(Fixture("ecnpj.pfx"));
  conf.Certificados().SetSenha("1234");
  conf.Arquivos().SetSepararPorCNPJ(true);
  conf.Arquivos().SetSepararPorModelo(true);
  conf.Arquivos().SetPathSalvar(Base());
  EXPECT_EQ(conf.Arquivos().GetPath("", ""), Base() + "11222333000181/NFe");
}

TEST_F(GetPathTest, AnAlphanumericCNPJKeepsItsLettersInItsFolder) {
  TDFeComNFe dfe;
  TConfiguracoesNFe &conf = dfe.Conf();
  conf.Geral().SetSSLCryptLib(cryWinCrypt);
  // The CNPJ follows the colon in the certificate's name and contains letters, so the last row
  // below also covers extracting it from there.
  conf.Certificados().SetDadosPFX(PfxDoNome(temp_, "EMPRESA NOVA LTDA:12ABC34501DE35"));
  conf.Certificados().SetSenha("1234");
  conf.Arquivos().SetSepararPorCNPJ(true);
  conf.Arquivos().SetPathSalvar(Base());
  struct Case {
    const char *cnpj, *pasta;
  };
  // Letters 11 apart: the two CNPJs share every digit, check digits included.
  const Case cases[] = {{"11.222.333/0001-81", "11222333000181"},
                        {"11.222.333/0a01-68", "112223330A0168"},
                        {"11.222.333/0L01-68", "112223330L0168"},
                        {"", "12ABC34501DE35"}}; // the certificate's
  // Keeping the digits alone would turn both lettered CNPJs into 1122233300168, and two companies
  // would share one folder. A small letter is raised, so "0a01" gives "0A01" and the spelling does
  // not split a folder in two.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.cnpj);
    EXPECT_EQ(conf.Arquivos().GetPath("", "", c.cnpj), Base() + c.pasta);
  }
}

// Download, event and Inu folders each start from a path of their own, then get the usual parts
// and a literal. DownloadDFe falls back to PathSalvar and keeps it after the first use.
TEST_F(GetPathTest, DownloadAndEventFolders) {
  TConfiguracoesNFe conf(nullptr);
  TArquivosConfNFe &arq = conf.Arquivos();
  arq.SetPathSalvar(Base());
  arq.SetAdicionarLiteral(true);
  EXPECT_EQ(arq.GetPathDownload("", "", "", march5_), Base() + "Down");
  EXPECT_EQ(arq.DownloadDFe().PathDownload(), Base()); // took PathSalvar
  // The name adds a folder made of its digits: "Loja 12" gives "12", placed before the literal
  // "Down".
  arq.DownloadDFe().SetSepararPorNome(true);
  EXPECT_EQ(arq.GetPathDownload("Loja 12"), Base() + "12/Down");
  // The event type adds one more level after the literal, so a cancellation lands in
  // "Evento/Cancelamento" below the download folder.
  EXPECT_EQ(arq.GetPathDownloadEvento(TtpEvento::Cancelamento, "", "", "", march5_),
            Base() + "Evento/Cancelamento");
  EXPECT_TRUE(fs::is_directory(Base() + "Evento/Cancelamento"));

  arq.SetPathEvento(Base() + "ev");
  EXPECT_EQ(arq.GetPathEvento(TtpEvento::CCe), Base() + "ev/Evento/CCe");
  arq.SetPathInu(Base() + "inu");
  EXPECT_EQ(arq.GetPathInu(), Base() + "inu/Inu");
  // Clearing the list matters as much as the flag, since the list filled earlier still holds the
  // literal. Without the literal the folder of the event type is left out too, and the bare
  // PathEvento comes back.
  arq.SetAdicionarLiteral(false);
  arq.OrdenacaoPath().Clear();
  EXPECT_EQ(arq.GetPathEvento(TtpEvento::CCe), Base() + "ev");
}

// The model number picks the folder: 65 gives "NFCe" and 55 gives "NFe". Without a number the
// component's name would be used, and this tree has no component.
TEST_F(GetPathTest, InvoiceFolderByModel) {
  TConfiguracoesNFe conf(nullptr);
  TArquivosConfNFe &arq = conf.Arquivos();
  arq.SetPathSalvar(Base());
  arq.SetSepararPorModelo(true);
  EXPECT_EQ(arq.GetPathNFe(march5_, "", "", 65), Base() + "NFCe");
  EXPECT_EQ(arq.GetPathNFe(march5_, "", "", 55), Base() + "NFe");
  EXPECT_EQ(arq.GetPathNFe(march5_), Base() + "NFe"); // no owner: "NFe"
  // With both flags on, the model and the literal produce the same name. The rule against
  // repeating the last folder keeps it at one "NFCe".
  arq.SetAdicionarLiteral(true);
  arq.OrdenacaoPath().Clear();
  EXPECT_EQ(arq.GetPathNFe(march5_, "", "", 65), Base() + "NFCe"); // not twice
  // Once set, PathNFe takes the place of PathSalvar as the starting folder, and the parts are
  // added below it as before.
  arq.SetPathNFe(Base() + "notas");
  EXPECT_EQ(arq.GetPathNFe(march5_, "", "", 65), Base() + "notas/NFCe");
}

TEST(TGeralConfNFe, ModelCscAndTheirSetters) {
  TConfiguracoesNFe conf(nullptr);
  TGeralConfNFe &geral = conf.Geral();
  EXPECT_EQ(conf.SessaoIni(), "NFe");
  EXPECT_EQ(conf.WebServices().ResourceName(), "VektNFeServicos");
  EXPECT_EQ(geral.ModeloDF(), TModeloDF::moNFe);
  EXPECT_EQ(geral.ModeloDFCodigo(), 55);
  EXPECT_EQ(geral.VersaoDF(), TVersaoDF::ve400);
  EXPECT_EQ(geral.VersaoQRCode(), TVersaoQrCode::veqr200);
  EXPECT_TRUE(geral.CamposFatObrigatorios());
  EXPECT_EQ(geral.ForcarGerarTagRejeicao938(), TForcarGeracaoTag::fgtNunca);
  geral.SetModeloDF(TModeloDF::moNFCe);
  EXPECT_EQ(geral.ModeloDFCodigo(), 65);
  struct Case {
    const char *in, *out;
  };
  // The text is trimmed, read as a number and padded to six digits: "12" gives "000012". Text that
  // is no number counts as zero, and seven digits are kept because padding never cuts.
  for (const Case &c : {Case{"12", "000012"}, Case{"abc", "000000"}, Case{" 7 ", "000007"},
                        Case{"1234567", "1234567"}}) {
    geral.SetIdCSC(c.in);
    EXPECT_EQ(geral.IdCSC(), c.out) << c.in;
  }
  // The CSC is a token and not a number, so nothing but the outer spaces is removed.
  geral.SetCSC("  ABC-123  ");
  EXPECT_EQ(geral.CSC(), "ABC-123");
}

// The plain tree has an empty SessaoIni, so there is no section for the general, web service and
// file settings and those are not written. A caller that wants them saved needs a session name.
TEST(GravarIni, EmptySessionWritesOnlyTheDFeAndProxyKeys) {
  TConfiguracoes conf(nullptr);
  TMemIniFile ini;
  conf.GravarIni(ini);
  TStringList sections;
  ini.ReadSections(sections);
  EXPECT_EQ(sections.CommaText(), "DFe,Proxy");
  const std::set<std::string> dfe = {
      "SSLCryptLib", "SSLHttpLib", "SSLXmlSignLib", "UF",    "TimeZone.Modo", "TimeZone.Str",
      "URLPFX",      "ArquivoPFX", "DadosPFX",      "Senha", "NumeroSerie",   "VerificarValidade"};
  EXPECT_EQ(Keys(ini, "DFe"), dfe);
  EXPECT_EQ(Keys(ini, "DFe").size(), 12u);
  EXPECT_EQ(Keys(ini, "Proxy"), (std::set<std::string>{"Servidor", "Porta", "Usuario", "Senha"}));
}

// The session name becomes the section name. The full set of keys is compared, so a key that is
// added, dropped or renamed fails here and has to be changed on purpose, because existing INI
// files depend on these names.
TEST(GravarIni, NFeSessionHoldsEveryKeyOfTheTables) {
  TConfiguracoesNFe conf(nullptr);
  TMemIniFile ini;
  conf.GravarIni(ini);
  const std::set<std::string> nfe = {
      // general
      "FormaEmissao", "SalvarGer", "ExibirErroSchema", "FormatoAlerta", "RetirarAcentos",
      "RetirarEspacos", "IdentarXML", "ValidarDigest",
      // web services, with the server-certificate settings
      "Ambiente", "SalvarWS", "Timeout", "TimeoutPorThread", "Visualizar",
      "AjustaAguardaConsultaRet", "AguardarConsultaRet", "IntervaloTentativas", "Tentativas",
      "SSLType", "QuebradeLinha", "VerificarCertificadoServidor", "PathCertificadosConfiaveis",
      // files
      "PathSalvar", "PathSchemas", "IniServicos", "SalvarArq", "AdicionarLiteral", "SepararPorCNPJ",
      "SepararPorIE", "SepararPorModelo", "SepararPorAno", "SepararPorMes", "SepararPorDia",
      "Download.PathDownload", "Download.SepararPorNome",
      // technical responsible
      "IdCSRT", "CSRT",
      // NF-e general
      "IdCSC", "CSC", "ModeloDF", "VersaoDF", "AtualizarXMLCancelado", "VersaoQRCode",
      "CamposFatObrigatorios", "TagNT2018005", "ForcarGerarTagRejeicao906",
      // NF-e files
      "SalvarEvento", "SalvarApenasNFeProcessadas", "EmissaoPathNFe", "NormatizarMunicipios",
      "PathNFe", "PathInu", "PathEvento", "PathArquivoMunicipios"};
  // Checks the list itself: a key typed twice would merge in the set and leave fewer than 53.
  EXPECT_EQ(nfe.size(), 53u);
  EXPECT_EQ(Keys(ini, "NFe"), nfe);
  EXPECT_EQ(ini.ReadString("NFe", "TagNT2018005", ""), "0");
  EXPECT_EQ(ini.ReadString("NFe", "SalvarGer", ""), "1");
  // Reordering the enumerators of TVersaoDF would give files already saved another meaning,
  // because the number is stored and not the name.
  EXPECT_EQ(ini.ReadString("NFe", "VersaoDF", ""), "3"); // ve400 by ordinal
}

// Passwords are XORed and then put in Base64, since XOR can give bytes that an INI line cannot
// hold. XOR with the same key undoes itself, which is how LerIni gets the clear text back.
TEST(GravarIni, PasswordsAreScrambledAndBase64) {
  TConfiguracoes conf(nullptr);
  conf.WebServices().SetProxyHost("proxy.local");
  conf.WebServices().SetProxyPass("segredo");
  conf.Certificados().SetSenha("1234");
  // The length is given because the data contains a zero byte. Built from the literal alone, the
  // string would end after two bytes and the test would miss binary data being cut.
  conf.Certificados().SetDadosPFX(std::string("\x30\x82\x00\xFF", 4));
  TMemIniFile ini;
  conf.GravarIni(ini);
  using vekt::net::Base64Decode;
  // No key: the proxy password is XORed with the host, the certificate's is not.
  EXPECT_EQ(Base64Decode(ini.ReadString("Proxy", "Senha", "")),
            XorComChave("segredo", "proxy.local"));
  EXPECT_EQ(Base64Decode(ini.ReadString("DFe", "Senha", "")), "1234");
  EXPECT_EQ(Base64Decode(ini.ReadString("DFe", "DadosPFX", "")),
            std::string("\x30\x82\x00\xFF", 4));

  // With a key set, it replaces the host as the XOR key of the proxy password and is used for the
  // certificate password as well. Writing into the same INI overwrites the earlier values.
  conf.SetChaveCriptIni("chave");
  conf.GravarIni(ini);
  EXPECT_EQ(Base64Decode(ini.ReadString("Proxy", "Senha", "")), XorComChave("segredo", "chave"));
  EXPECT_EQ(Base64Decode(ini.ReadString("DFe", "Senha", "")), XorComChave("1234", "chave"));
  TConfiguracoes back(nullptr);
  // The key is not in the INI, so the reader must be given it before LerIni, or the passwords
  // would come back as scrambled bytes.
  back.SetChaveCriptIni("chave");
  back.LerIni(ini);
  EXPECT_EQ(back.WebServices().ProxyPass(), "segredo");
  EXPECT_EQ(back.Certificados().Senha(), "1234");
}

// Values such as MG for the UF and 9 attempts differ from the defaults. A key that is written but
// not read back would leave the default in the fresh tree and show up in the comparison.
TEST(GravarIni, TreeWrittenToAFileAndReadIntoAFreshTreeGivesEveryValueBack) {
  TempFolder temp;
  TConfiguracoesNFe conf(nullptr);
  conf.SetChaveCriptIni("k3y");
  TGeralConfNFe &geral = conf.Geral();
  // The preset itself has no key in the INI. Its three plug-ins are stored, and the reading tree
  // works the preset out from them.
  geral.SetSSLLib(libWinCrypt);
  geral.SetFormaEmissao(TVektTipoEmissao::teSVCRS);
  geral.SetSalvar(false);
  geral.SetExibirErroSchema(false);
  geral.SetFormatoAlerta("%TAG% - %MSG%");
  geral.SetRetirarAcentos(false);
  geral.SetIdentarXML(true);
  geral.SetValidarDigest(false);
  geral.SetModeloDF(TModeloDF::moNFCe);
  geral.SetVersaoDF(TVersaoDF::ve310);
  geral.SetAtualizarXMLCancelado(true);
  geral.SetIdCSC("2");
  geral.SetCSC("TOKEN");
  geral.SetVersaoQRCode(TVersaoQrCode::veqr300);
  geral.SetCamposFatObrigatorios(false);
  geral.SetForcarGerarTagRejeicao938(TForcarGeracaoTag::fgtSempre);
  geral.SetForcarGerarTagRejeicao906(TForcarGeracaoTag::fgtSomenteHomologacao);
  TWebServicesConf &ws = conf.WebServices();
  ws.SetUF("MG");
  ws.SetAmbiente(TVektTipoAmbiente::taProducao);
  ws.SetSalvar(true);
  ws.SetTimeOut(30000);
  ws.SetTimeOutPorThread(true);
  ws.SetVisualizar(true);
  ws.SetAjustaAguardaConsultaRet(true);
  ws.SetAguardarConsultaRet(3000);
  ws.SetIntervaloTentativas(4000);
  ws.SetTentativas(9);
  ws.SetSSLType(vekt::net::LT_TLSv1_3);
  ws.SetQuebradeLinha(";");
  ws.SetVerificarCertificadoServidor(false);
  ws.SetPathCertificadosConfiaveis("/etc/ca/");
  ws.TimeZoneConf().SetModoDeteccao(vekt::base::tzManual);
  ws.TimeZoneConf().SetTimeZoneStr("-04:00");
  ws.SetProxyHost("127.0.0.1");
  ws.SetProxyPort("8080");
  // The accented letters take more than one byte each in UTF-8, so the values come back intact
  // only if scrambling and Base64 work on bytes.
  ws.SetProxyUser("joão");
  ws.SetProxyPass("pç1");
  TCertificadosConf &cert = conf.Certificados();
  cert.SetArquivoPFX("/certs/a.pfx");
  cert.SetURLPFX("https://127.0.0.1/a.pfx");
  cert.SetSenha("Senha çé");
  cert.SetVerificarValidade(false);
  TArquivosConfNFe &arq = conf.Arquivos();
  arq.SetPathSalvar("/srv/docs");
  arq.SetPathSchemas("/srv/schemas");
  arq.SetIniServicos("/srv/servicos.ini");
  arq.SetSalvar(false);
  arq.SetAdicionarLiteral(true);
  arq.SetSepararPorCNPJ(true);
  arq.SetSepararPorIE(true);
  arq.SetSepararPorModelo(true);
  arq.SetSepararPorAno(true);
  // The month is not set anywhere in this test. It comes on with the day, and the check after
  // reading relies on that.
  arq.SetSepararPorDia(true);
  arq.DownloadDFe().SetPathDownload("/srv/down");
  arq.DownloadDFe().SetSepararPorNome(true);
  arq.SetSalvarEvento(true);
  arq.SetSalvarApenasNFeProcessadas(true);
  arq.SetEmissaoPathNFe(true);
  arq.SetNormatizarMunicipios(true);
  arq.SetPathNFe("/srv/nfe");
  arq.SetPathInu("/srv/inu");
  arq.SetPathEvento("/srv/evento");
  arq.SetPathArquivoMunicipios("/srv/mun.json");
  conf.RespTec().SetIdCSRT(3);
  conf.RespTec().SetCSRT("CSRT-TOKEN");

  TMemIniFile ini(temp.File("conf.ini"));
  conf.GravarIni(ini);
  // A TMemIniFile keeps its changes in memory, so without this call the second object would open a
  // file without them.
  ini.UpdateFile();

  TConfiguracoesNFe back(nullptr);
  back.SetChaveCriptIni("k3y");
  back.LerIni(TMemIniFile(temp.File("conf.ini")));
  // Compares what both trees would write. The getters that follow check derived values that the
  // text does not show, such as the preset and the numeric codes.
  EXPECT_EQ(IniText(back), IniText(conf)); // every key, value for value
  EXPECT_EQ(back.Geral().SSLLib(), libWinCrypt);
  EXPECT_EQ(back.Geral().ModeloDFCodigo(), 65);
  EXPECT_EQ(back.Geral().IdCSC(), "000002");
  EXPECT_EQ(back.WebServices().UFCodigo(), 31);
  EXPECT_EQ(back.WebServices().TimeZoneConf().TimeZoneStr(), "-04:00");
  EXPECT_EQ(back.WebServices().ProxyPass(), "pç1");
  EXPECT_EQ(back.Certificados().Senha(), "Senha çé");
  EXPECT_EQ(back.Arquivos().PathSalvar(), "/srv/docs/");
  EXPECT_TRUE(back.Arquivos().SepararPorMes());
  EXPECT_EQ(back.RespTec().CSRT(), "CSRT-TOKEN");

  TConfiguracoesNFe copy(nullptr); // Assign copies the same values
  // Set on the copy as well because IniText scrambles the passwords with the tree's own key, and
  // the two texts are compared.
  copy.SetChaveCriptIni("k3y");
  copy.Assign(conf);
  EXPECT_EQ(IniText(copy), IniText(conf));
}
