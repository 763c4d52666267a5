// The signature group and the nfeProc document against the real tools: an
// invoice signed by xmlsec1, its signature rebuilt from the four values and
// verified again, and the processed document checked against the official
// schema with xmllint.

#include <gtest/gtest.h>

#include "base/strings.h"
#include "fiscal/model/proc_nfe.h"
#include "fiscal/model/signature.h"
#include "platform/runtime/datetime.h"
#include "platform/runtime/files.h"
#include "platform/testing/test_support.h"

#include <cstdlib>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace vekt::fiscal::model {
namespace {
const char kInvoice[] = VEKT_TEST_DATA "/nfe/nfe.xml"; // with an empty signature template
const std::string kProcSchema = VEKT_SCHEMAS_DIR "/procNFe_v4.00.xsd";

class SignedNFeTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(Run("openssl req -x509 -newkey rsa:2048 -nodes -days 30"
                    " -subj '/CN=EMPRESA TESTE:12345678000195' -keyout " +
                    Path("key.pem") + " -out " + Path("cert.pem")));
    ASSERT_TRUE(Run("xmlsec1 --sign --id-attr:Id infNFe --privkey-pem " + Path("key.pem") + "," +
                    Path("cert.pem") + " --output " + Path("signed.xml") + " " + kInvoice));
    signed_ = runtime::ReadFileBytes(Path("signed.xml"));
  }

  std::string Path(const std::string &name) const { return folder_.File(name); }

  // Runs a command with its output kept aside; on failure the output is shown.
  bool Run(const std::string &command) {
    const std::string log = Path("command.log");
    const int rc = std::system((command + " >" + log + " 2>&1").c_str());
    if (rc != 0)
      ADD_FAILURE() << command << "\n" << runtime::ReadFileBytes(log);
    return rc == 0;
  }

  bool Verify(const std::string &file) {
    return Run("xmlsec1 --verify --id-attr:Id infNFe --trusted-pem " + Path("cert.pem") + " " +
               file);
  }

  std::string Value(const std::string &tag) const {
    return base::ExtrairTextoEntre(signed_, "<" + tag + ">", "</" + tag + ">", false);
  }

  vekt::testing::TempFolder folder_;
  std::string signed_;
};

TEST_F(SignedNFeTest, RebuiltSignatureVerifies) {
  TSignature signature;
  signature.URI = base::ExtrairTextoEntre(signed_, "<Reference URI=\"", "\"", false);
  signature.DigestValue = Value("DigestValue");
  signature.SignatureValue = Value("SignatureValue");
  signature.X509Certificate = Value("X509Certificate");
  ASSERT_GT(signature.X509Certificate.size(), 999u);
  ASSERT_TRUE(signature.GerarXml()) << signature.Gerador.ListaDeAlertas.Text();

  // The unsigned invoice with the rebuilt group in place of the template.
  std::string invoice = runtime::ReadFileBytes(kInvoice);
  const std::string templateGroup =
      base::ExtrairTextoEntre(invoice, "<Signature", "</Signature>", true);
  invoice.replace(invoice.find(templateGroup), templateGroup.size(),
                  signature.Gerador.ArquivoFormatoXML);
  runtime::WriteFileAtomically(Path("rebuilt.xml"), invoice);
  EXPECT_TRUE(Verify(Path("rebuilt.xml")));
}

TEST_F(SignedNFeTest, ProcessedDocumentValidatesAndKeepsTheSignature) {
  TProcNFe proc;
  proc.ArquivoNFe = Path("signed.xml");
  proc.versao = "4.00";
  proc.tpAmb = TVektTipoAmbiente::taHomologacao;
  proc.verAplic = "SP_NFE_PL009_V4";
  proc.dhRecbto = runtime::EncodeDateTime(2024, 1, 15, 10, 21, 1, 0);
  proc.nProt = "135240000000001";
  proc.digVal = Value("DigestValue");
  proc.cStat = 100;
  proc.xMotivo = "Autorizado o uso da NF-e";
  proc.cMsg = 0;
  proc.xMsg = "Uso autorizado em homologação";
  ASSERT_TRUE(proc.GerarXml()) << proc.Gerador.ListaDeAlertas.Text();

  runtime::WriteFileAtomically(Path("proc.xml"), proc.Gerador.ArquivoFormatoXML);
  EXPECT_TRUE(Run("xmllint --noout --schema " + kProcSchema + " " + Path("proc.xml")));
  EXPECT_TRUE(Verify(Path("proc.xml")));
}
} // namespace
} // namespace vekt::fiscal::model
