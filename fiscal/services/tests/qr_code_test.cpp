/*
 * Checks the QR code address of an NFC-e in its three versions, the consultation address, and how
 * both enter a signed invoice. The fixture gives one invoice a ready key and digest, so most tests
 * call the address methods without signing. Expected hashes and signatures come from the openssl
 * command and not from the code under test. The key decides between the online and offline forms,
 * while the state code of the invoice chooses the address and the letter case of the hexadecimal.
 * The last tests sign whole invoices and look for the address in the resulting XML.
 */
#include <gtest/gtest.h>

#include "base/strings.h"
#include "fiscal/services/tests/nfe_component_fixture.h"
#include "platform/runtime/string_list.h"
#include "platform/runtime/text.h"

#include <utility>
#include <vector>

namespace vekt::fiscal::services {
namespace {
using certstore::testing::FixtureDir;
using model::TVersaoDF;
using model::TVersaoQrCode;
using testing::MessageOf;
using testing::CommandOutput;
using testing::WriteBytes;

// Online (emission type 1) and offline (9) keys of an NFC-e of state 35
// issued by CNPJ 11222333000181.
const std::string kChaveOnline = "35260511222333000181650010000005011202605109";
// The 35th character is the emission type, 1 above and 9 here; the last one is the check digit,
// which changes with it.
const std::string kChaveOffline = "35260511222333000181650010000005019202605106";
// The same of CNPJ 12.ABC.345/01DE-35: its letters stay in the key.
const std::string kAlfanumericaOnline = "35260512ABC34501DE35650010000005011202605106";
const std::string kAlfanumericaOffline = "35260512ABC34501DE35650010000005019202605101";
// "2026-05-10T14:30:00-03:00" in hexadecimal.
const std::string kEmissaoHexa = "323032362D30352D31305431343A33303A30302D30333A3030";

// An NFC-e component with a CSC, and one NFC-e whose key and digest are given.
class QRCodeTest : public testing::NFeComponentFixture {
protected:
  // The base fixture comes first, since it prepares the component that is configured here. The
  // security code and its identifier feed the hashes of versions 1 and 2.
  void SetUp() override {
    NFeComponentFixture::SetUp();
    TGeralConfNFe &geral = nfe_.Configuracoes().Geral();
    geral.SetModeloDF(model::TModeloDF::moNFCe);
    geral.SetIdCSC("2");
    geral.SetCSC("CSC-SECRETO-123");
    nfe_.OnGerarLog = [this](const std::string &line, bool &) { log_.push_back(line); };

    model::testing::NFCeSimplesNacional(nfce_);
    // Key and digest are written by hand because the invoice is not signed. The digest text "abc="
    // appears in the addresses as the hexadecimal of its characters, 61 62 63 3d.
    nfce_.infNFe.Id = "NFe" + kChaveOnline;
    nfce_.dest.CNPJCPF = "11444777000161";
    nfce_.Signature.DigestValue = "abc=";
    nfce_.total.ICMSTot.vNF = runtime::Currency(10.5);
    nfce_.total.ICMSTot.vICMS = runtime::Currency(1.89);
  }

  // The service-address INI replaced by \p text.
  void UsarIni(const std::string &text) {
    runtime::TStringList lines;
    lines.SetText(text);
    nfe_.Configuracoes().WebServices().SetParams(lines);
    nfe_.LerParamsIni(false);
  }

  // openssl's SHA-1 of \p text, upper case.
  std::string OpensslSha1(const std::string &text) {
    // The text goes through a file because it holds "&" and "|", which the shell would interpret.
    // With -r the hash comes first on the line, so its 40 digits can be cut off the front.
    WriteBytes(Path("hash.txt"), text);
    return runtime::UpperCase(
        CommandOutput("openssl dgst -sha1 -r " + Path("hash.txt")).substr(0, 40));
  }

  model::TNFe nfce_;
};

TEST(TVektNFe, QRCodeVersionInForce) {
  struct Case {
    TVersaoQrCode configurada;
    TVersaoDF layout;
    TVersaoQrCode usada;
  };
  // A layout before 4.00 gives veqr000 whatever is configured. With 4.00 an unset version is
  // raised to veqr100, and the later ones stand.
  const Case cases[] = {
      {TVersaoQrCode::veqr200, TVersaoDF::ve310, TVersaoQrCode::veqr000},
      {TVersaoQrCode::veqr300, TVersaoDF::ve300, TVersaoQrCode::veqr000},
      {TVersaoQrCode::veqr000, TVersaoDF::ve400, TVersaoQrCode::veqr100},
      {TVersaoQrCode::veqr200, TVersaoDF::ve400, TVersaoQrCode::veqr200},
      {TVersaoQrCode::veqr300, TVersaoDF::ve400, TVersaoQrCode::veqr300},
  };
  for (const Case &c : cases) {
    // Both values in one number: the tens are the configured version and the units the layout.
    SCOPED_TRACE(static_cast<int>(c.configurada) * 10 + static_cast<int>(c.layout));
    EXPECT_EQ(TVektNFe::GetVersaoQRCode(c.configurada, c.layout), c.usada);
  }
}

TEST_F(QRCodeTest, Version1) {
  nfe_.Configuracoes().Geral().SetVersaoQRCode(TVersaoQrCode::veqr100);
  struct Case {
    int cUF;
    const char *uf;
    std::string emissao, digest;
  };
  // São Paulo reads the hexadecimal parameters in lower case, Rio in upper.
  const Case cases[] = {
      {35, "SP", runtime::LowerCase(kEmissaoHexa), "6162633d"},
      {33, "RJ", kEmissaoHexa, "6162633D"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.uf);
    nfce_.ide.cUF = c.cUF;
    // The order of the parameters matters, because the hash is taken over this very text.
    const std::string params = "chNFe=" + kChaveOnline +
                               "&nVersao=100&tpAmb=2&cDest=11444777000161&dhEmi=" + c.emissao +
                               "&vNF=10.50&vICMS=1.89&digVal=" + c.digest + "&cIdToken=";
    // The identifier 2 is padded to 000002. The security code enters the hash right after it but
    // is left out of the address itself.
    const std::string hash = OpensslSha1(params + "000002CSC-SECRETO-123");
    // The address is read from the same settings the component uses, so the test holds if the
    // published address changes.
    const std::string url =
        nfe_.LerURLDeParams("NFCe", c.uf, model::TVektTipoAmbiente::taHomologacao, "URL-QRCode", 1);
    // An empty address would let the comparison below pass with nothing but parameters in it.
    ASSERT_FALSE(url.empty());
    EXPECT_EQ(nfe_.GetURLQRCode(nfce_), url + (url.find('?') == std::string::npos ? "?" : "&") +
                                            params + "000002&cHashQRCode=" + hash);
  }

  // No recipient: no cDest. An address already holding "?" gets "&".
  UsarIni("[NFCe_SP_H]\nURL-QRCode=https://qr.example/consulta?uf=SP\n");
  // The loop left the invoice in Rio, and the settings now have a section for São Paulo alone.
  nfce_.ide.cUF = 35;
  nfce_.dest.CNPJCPF.clear();
  const std::string qr = nfe_.GetURLQRCodeV1(nfce_);
  EXPECT_TRUE(qr.starts_with("https://qr.example/consulta?uf=SP&chNFe=" + kChaveOnline +
                             "&nVersao=100&tpAmb=2&dhEmi="))
      << qr;
}

TEST_F(QRCodeTest, Version2OnlineAndOffline) {
  const std::string url = "https://www.homologacao.nfce.fazenda.sp.gov.br/qrcode";
  // The emission type is read at its place in the key, letters or not.
  for (const auto &[online, offline] : {std::pair{kAlfanumericaOnline, kAlfanumericaOffline},
                                        std::pair{kChaveOnline, kChaveOffline}}) {
    SCOPED_TRACE(online);
    nfce_.infNFe.Id = "NFe" + online;
    // Online the text is key, version 2, environment 2 and the identifier, here without padding.
    // The hash covers those fields and the security code, joined with no separator before the
    // code.
    std::string params = online + "|2|2|";
    EXPECT_EQ(nfe_.GetURLQRCode(nfce_),
              url + "?p=" + params + "2|" + OpensslSha1(params + "2CSC-SECRETO-123"));

    nfce_.infNFe.Id = "NFe" + offline;
    // Offline the authority has no invoice to look up yet, so the day of issue (10), the total
    // (10.50) and the digest in hexadecimal are added before the identifier.
    params = offline + "|2|2|10|10.50|6162633d|";
    EXPECT_EQ(nfe_.GetURLQRCodeV2(nfce_),
              url + "?p=" + params + "2|" + OpensslSha1(params + "2CSC-SECRETO-123"));
  }
  // The key still begins with 35, yet the digest turns to upper case: the state is taken from the
  // invoice and not from its key.
  nfce_.ide.cUF = 33;
  EXPECT_NE(nfe_.GetURLQRCodeV2(nfce_).find("|10|10.50|6162633D|2|"), std::string::npos);

  // "?p=" only when missing; an address the INI lacks leaves the parameters.
  UsarIni("[NFCe_SP_H]\nURL-QRCode_2.00=https://qr.example/?p=\n[NFCe_RJ_H]\nUsar=NFCe_SP_H\n");
  nfce_.ide.cUF = 35;
  EXPECT_TRUE(nfe_.GetURLQRCodeV2(nfce_).starts_with("https://qr.example/?p=" + kChaveOffline));
  // The section exists but lacks the address, which must behave like the missing section tested
  // after it.
  UsarIni("[NFCe_SP_H]\nOutra=x\n");
  EXPECT_TRUE(nfe_.GetURLQRCodeV2(nfce_).starts_with("?p=" + kChaveOffline + "|2|2|"));
  nfce_.ide.cUF = 31; // no section at all
  EXPECT_TRUE(nfe_.GetURLQRCodeV2(nfce_).starts_with("?p=" + kChaveOffline + "|2|2|"));
  // Neither a missing address nor a missing section is logged.
  EXPECT_EQ(log_, std::vector<std::string>{});
}

TEST_F(QRCodeTest, WithoutCSCASubstituteTokenAndALogLine) {
  nfe_.Configuracoes().Geral().SetCSC("");
  const std::string params = kChaveOnline + "|2|2|";
  const std::string qr = nfe_.GetURLQRCodeV2(nfce_);
  // The substitute begins with the first eight digits of the issuer's CNPJ and takes the place of
  // the security code in the hash; the visible fields do not change.
  EXPECT_TRUE(qr.ends_with("|2|" + OpensslSha1(params + "2" + "11222333VK000002"))) << qr;
  // Must stop here on failure, since the next lines read the first entry.
  ASSERT_EQ(log_.size(), 1u);
  EXPECT_NE(log_[0].find("sem CSC"), std::string::npos);
  EXPECT_NE(log_[0].find(kChaveOnline), std::string::npos);
}

TEST_F(QRCodeTest, Version3SignsOfflineInvoicesWithTheCertificate) {
  nfe_.Configuracoes().Geral().SetVersaoQRCode(TVersaoQrCode::veqr300);
  const std::string url = "https://www.homologacao.nfce.fazenda.sp.gov.br/qrcode";
  // Online, version 3 is key, version and environment, with neither hash nor security code.
  EXPECT_EQ(nfe_.GetURLQRCode(nfce_), url + "?p=" + kChaveOnline + "|3|2");

  nfce_.infNFe.Id = "NFe" + kChaveOffline;
  struct Case {
    const char *nome;
    std::string cnpjcpf, estrangeiro, sufixo;
  };
  // The recipient is a type and a document stripped of punctuation: 1 for a CNPJ, 2 for a CPF, 3
  // for a foreign document. With no recipient both fields stay empty but their separators remain,
  // so the positions hold.
  const Case cases[] = {
      {"company", "11.444.777/0001-61", "", "|1|11444777000161"},
      {"person", "111.444.777-35", "", "|2|11144477735"},
      {"foreigner", "", "AB123", "|3|AB123"},
      {"nobody", "", "", "||"},
  };
  const std::string chavePublica = Path("pub.pem");
  // The public key comes from the certificate file, so a signature made with any other key fails
  // the check below.
  CommandOutput("openssl x509 -pubkey -noout -in " + FixtureDir() + "/ecnpj.pem > " + chavePublica);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.nome);
    nfce_.dest.CNPJCPF = c.cnpjcpf;
    nfce_.dest.idEstrangeiro = c.estrangeiro;
    // This is exactly the signed text. The separator before the signature is not part of it, and
    // including it would make the verification fail.
    const std::string params = kChaveOffline + "|3|2|10|10.50" + c.sufixo;
    const std::string qr = nfe_.GetURLQRCodeV3(nfce_);
    ASSERT_TRUE(qr.starts_with(url + "?p=" + params + "|")) << qr;
    // Skips the address, the 3 characters of "?p=", the parameters and one separator; the rest is
    // the signature in base64.
    const std::string assinatura = qr.substr(url.size() + 3 + params.size() + 1);
    WriteBytes(Path("params.txt"), params);
    WriteBytes(Path("sig.b64"), assinatura);
    int status = -1;
    const std::string out =
        CommandOutput("base64 -d " + Path("sig.b64") + " > " + Path("sig.bin") +
                       " && openssl dgst -sha1 -verify " + chavePublica + " -signature " +
                       Path("sig.bin") + " " + Path("params.txt"),
                   &status);
    EXPECT_EQ(status, 0) << out;
  }

  // Without a certificate the facade's error comes through.
  TVektNFe semCertificado;
  // The invoice still has the offline key, so version 3 must sign and therefore asks for a
  // certificate, but this component has been given no source for one.
  semCertificado.Configuracoes().Arquivos().SetIniServicos(" ");
  semCertificado.Configuracoes().Geral().SetSSLCryptLib(cryWinCrypt);
  EXPECT_EQ(MessageOf([&] { semCertificado.GetURLQRCodeV3(nfce_); }),
            "DadosPFX, ArquivoPFX, URLPFX ou NumeroSerie não especificados ! , erro: $80090020");
}

TEST_F(QRCodeTest, AnAlphanumericCNPJKeepsItsLettersAsKeyAndRecipient) {
  const std::string url = "https://www.homologacao.nfce.fazenda.sp.gov.br/qrcode";
  nfce_.infNFe.Id = "NFe" + kAlfanumericaOnline;
  // Typed in lower case with punctuation, it must reach the address as 12ABC34501DE35. Keeping
  // digits alone would shorten it and lose the recipient.
  nfce_.dest.CNPJCPF = "12.abc.345/01de-35";
  const std::string v1 = nfe_.GetURLQRCodeV1(nfce_);
  EXPECT_NE(v1.find("?chNFe=" + kAlfanumericaOnline +
                    "&nVersao=100&tpAmb=2&cDest=12ABC34501DE35&dhEmi="),
            std::string::npos)
      << v1;

  // Version 3 must also see this 14-character document as a company, type 1, although it holds
  // letters.
  nfce_.infNFe.Id = "NFe" + kAlfanumericaOffline;
  const std::string v3 = nfe_.GetURLQRCodeV3(nfce_);
  EXPECT_TRUE(v3.starts_with(url + "?p=" + kAlfanumericaOffline +
                             "|3|2|10|10.50|1|12ABC34501DE35|"))
      << v3;
}

TEST_F(QRCodeTest, ConsultationAddress) {
  EXPECT_EQ(nfe_.GetURLConsultaNFCe(35, model::TVektTipoAmbiente::taHomologacao, 4),
            "https://www.homologacao.nfce.fazenda.sp.gov.br/NFCeConsultaPublica");
  EXPECT_EQ(nfe_.GetURLConsultaNFCe(35, model::TVektTipoAmbiente::taProducao, 4),
            "https://www.nfce.fazenda.sp.gov.br/NFCeConsultaPublica");
  // With both keys present, layout 4.00 must choose the one marked 2.00 and not the first it
  // meets.
  UsarIni("[NFCe_SP_H]\nURL-ConsultaNFCe_1.00=https://v1.example\n"
          "URL-ConsultaNFCe_2.00=https://v2.example\n");
  EXPECT_EQ(nfe_.GetURLConsultaNFCe(35, model::TVektTipoAmbiente::taHomologacao, 4),
            "https://v2.example");
  // Before 4.00 the key without version is read: there is none here.
  EXPECT_EQ(nfe_.GetURLConsultaNFCe(35, model::TVektTipoAmbiente::taHomologacao, 3.1), "");
  // A state without a section gives an empty text and no exception.
  EXPECT_EQ(nfe_.GetURLConsultaNFCe(31, model::TVektTipoAmbiente::taHomologacao, 4), "");
}

TEST_F(QRCodeTest, SignedNFCeCarriesItsQRCodeAndStaysValid) {
  for (TVersaoQrCode versao : {TVersaoQrCode::veqr200, TVersaoQrCode::veqr300}) {
    SCOPED_TRACE(static_cast<int>(versao));
    nfe_.Configuracoes().Geral().SetVersaoQRCode(versao);
    // Removes the invoice of the previous pass, so that each version is tested on a list of one.
    nfe_.NotasFiscais().Clear();
    NotaFiscal &nota = nfe_.NotasFiscais().Add();
    model::testing::NFCeSimplesNacional(nota.NFe);
    // Offline issue makes version 3 sign its QR code. The layout then also wants the time and the
    // reason of the contingency, which the next two lines supply.
    nota.NFe.ide.tpEmis = model::TVektTipoEmissao::teOffLine;
    nota.NFe.ide.dhCont = nota.NFe.ide.dEmi;
    nota.NFe.ide.xJust = "SEM CONEXAO COM A INTERNET NO MOMENTO DA VENDA";
    // Signing comes first because the offline QR code needs the digest that the signature
    // produces; validation then sees the document with the supplement in place.
    nota.Assinar();
    nota.Validar();
    const std::string &xml = nota.XMLAssinado();
    EXPECT_EQ(nota.XMLOriginal(), xml);
    EXPECT_TRUE(nota.NFe.infNFeSupl.qrCode.starts_with(
        "https://www.homologacao.nfce.fazenda.sp.gov.br/qrcode?p=" + nota.NumID()));
    EXPECT_EQ(nota.NFe.infNFeSupl.urlChave,
              "https://www.homologacao.nfce.fazenda.sp.gov.br/NFCeConsultaPublica");
    EXPECT_NE(xml.find("<infNFeSupl><qrCode>"), std::string::npos);
    // The schema fixes the place of the supplement: after the signed infNFe element and before
    // Signature.
    EXPECT_NE(xml.find("<urlChave>https://www.homologacao.nfce.fazenda.sp.gov.br/"
                       "NFCeConsultaPublica</urlChave></infNFeSupl><Signature"),
              std::string::npos);

    // The supplement lies outside infNFe, which is what the signature covers, so adding it after
    // signing does not break the digest.
    EXPECT_TRUE(XmlsecVerifies(xml));
    EXPECT_TRUE(XmllintValidates(xml, "nfe_v4.00.xsd"));
    // The saved file is the final text.
    EXPECT_EQ(testing::ReadBytes(nota.CalcularNomeArquivoCompleto()), xml);
  }
}

TEST_F(QRCodeTest, OlderLayoutsGetOnlyTheQRCode) {
  NotaFiscal &nota = nfe_.NotasFiscais().Add();
  model::testing::NFCeSimplesNacional(nota.NFe);
  // For 3.10 the version in force is veqr000, and the address still takes the version 1 form with
  // nVersao=100.
  nota.NFe.infNFe.versao = 3.1;
  nota.Assinar();
  EXPECT_TRUE(nota.NFe.infNFeSupl.qrCode.find("&nVersao=100&") != std::string::npos)
      << nota.NFe.infNFeSupl.qrCode;
  // The consultation address belongs to the 4.00 layout, so it must stay empty here while the QR
  // code is still written.
  EXPECT_EQ(nota.NFe.infNFeSupl.urlChave, "");
  EXPECT_NE(nota.XMLAssinado().find("<infNFeSupl><qrCode>"), std::string::npos);
}
} // namespace
} // namespace vekt::fiscal::services
