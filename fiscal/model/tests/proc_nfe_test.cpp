/*
 * Exercises TProcNFe::GerarXml, which joins an invoice and its protocol into one nfeProc document.
 * The invoice comes as text or from a named file; the protocol comes as text, from a receipt
 * reply, from a consultation reply or from single fields. Each test fills the inputs first, calls
 * GerarXml, and then reads the document from Gerador.ArquivoFormatoXML and the reasons for a
 * failure from the alert list. The cases that depend on a time zone change a process-wide setting,
 * which a scope object puts back.
 */
#include <gtest/gtest.h>

#include "fiscal/model/proc_nfe.h"

#include "base/time_zone.h"
#include "platform/runtime/datetime.h"
#include "platform/runtime/files.h"
#include "platform/testing/test_support.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace vekt::fiscal::model {
namespace {
// A full 44-digit key. Its first two digits are the state code, 35 here, which matters where the
// time offset is taken from the key.
const std::string kChave = "35240112345678000195550010000000011000000019";
const std::string kDeclaracao = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
// Fixed to layout 4.00, with versao in front of xmlns. The test that varies the layout puts this
// tag together itself.
const std::string kNfeProc =
    "<nfeProc versao=\"4.00\" xmlns=\"http://www.portalfiscal.inf.br/nfe\">";

// The smallest invoice the tests need: it opens with the NFe tag and its xmlns, which GerarXml
// looks for, and its Id is "NFe" followed by the key, from which the key can be read back.
std::string Invoice(const std::string &chave) {
  return "<NFe xmlns=\"http://www.portalfiscal.inf.br/nfe\"><infNFe versao=\"4.00\" Id=\"NFe" +
         chave + "\"><ide/></infNFe></NFe>";
}

// Copies the alerts into a vector so that they can be compared with a literal list and printed
// when an assertion fails.
std::vector<std::string> Alerts(const TProcNFe &proc) {
  return {proc.Gerador.ListaDeAlertas.begin(), proc.Gerador.ListaDeAlertas.end()};
}

// Each test gets a folder of its own for the files it writes.
class ProcNFeTest : public ::testing::Test {
protected:
  // Returns the full path, ready to be assigned to one of the file fields. Writing the same name
  // again replaces the text, which the table of field cases relies on when it writes nfe.xml in
  // each pass.
  std::string Write(const std::string &name, const std::string &text) {
    const std::string path = dir_ + "/" + name;
    runtime::WriteFileAtomically(path, text);
    return path;
  }

  // Must stay above dir_: members are initialised in the order of declaration, and dir_ asks this
  // folder for its path.
  vekt::testing::TempFolder folder_;
  const std::string dir_ = folder_.Path();
};

// Restores the process-wide time-zone configuration a test changes.
class TimeZoneModeScope {
public:
  explicit TimeZoneModeScope(base::TTimeZoneModoDeteccao mode) {
    // The copy has to be taken before the mode is changed, or the destructor would put back the
    // test's own mode.
    saved_.Assign(base::ConfiguracaoFusoHorario());
    base::ConfiguracaoFusoHorario().SetModoDeteccao(mode);
  }
  // Runs also when a failed ASSERT leaves the test early, so a changed mode does not reach the
  // tests that follow.
  ~TimeZoneModeScope() { base::ConfiguracaoFusoHorario().Assign(saved_); }

private:
  base::TTimeZoneConf saved_;
};

// With two cStat elements the first one is given, tags included. A missing tag gives an element
// with nothing in it, not an empty string, so a caller can place the result in a document either
// way.
TEST(ExtrairTagCompleta, GivesTheWholeElementOrAnEmptyOne) {
  EXPECT_EQ(ExtrairTagCompleta("cStat", "<a><cStat>100</cStat><cStat>101</cStat></a>"),
            "<cStat>100</cStat>");
  EXPECT_EQ(ExtrairTagCompleta("xMsg", "<a><cStat>100</cStat></a>"), "<xMsg></xMsg>");
}

TEST(TProcNFe, BuildsFromTheTwoTexts) {
  const std::string protocol =
      "<protNFe versao=\"4.00\"><infProt><nProt>1</nProt></infProt></protNFe>";
  TProcNFe proc;
  proc.versao = "4.00";
  // The declaration and line break in front of the invoice must disappear: the expected document
  // has a single declaration, followed directly by nfeProc.
  proc.XmlNFe = kDeclaracao + "\r\n" + Invoice(kChave);
  proc.XmlProtNFe = protocol;
  // Stands for the result of an earlier run and must be replaced, not added to.
  proc.Gerador.ArquivoFormatoXML = "<old/>";
  EXPECT_TRUE(proc.GerarXml());
  EXPECT_EQ(proc.Gerador.ArquivoFormatoXML,
            kDeclaracao + kNfeProc + Invoice(kChave) + protocol + "</nfeProc>");
}

// Runs through the ways one of the two pieces can be missing. Each row pins the exact alerts, in
// order, so a caller can tell which piece was lacking.
TEST_F(ProcNFeTest, BuildsNothingWithoutBothPieces) {
  // This file really exists, so the rows that name it fail because of the protocol alone. The file
  // missing.xml is never written.
  const std::string invoiceFile = Write("nfe.xml", Invoice(kChave));
  const std::string reply = Write("reply.xml", "<retConsSitNFe/>");
  struct Case {
    const char *name;
    // The rows below fill these by position, so a field added or moved here shifts the meaning of
    // each row.
    std::string xmlNFe, xmlProtNFe, arquivoNFe, arquivoRetConsReci, arquivoRetConsSit, nProt;
    std::vector<std::string> alerts;
  };
  // Naming both reply files is treated like naming none, even though the file exists: the alert is
  // the one for a missing protocol. In the two rows with neither an invoice file nor a reply, the
  // invoice and its key are reported each time; a given nProt removes only the third alert, as the
  // protocol could then come from the fields.
  const Case cases[] = {
      {"invoice text only",
       Invoice(kChave),
       "",
       "",
       "",
       "",
       "",
       {"TAG: ID:XR01/PROTNFE(XML do protocolo) - Nenhum valor informado."}},
      {"protocol text only",
       "",
       "<protNFe/>",
       "",
       "",
       "",
       "",
       {"TAG: ID:XR01/NFE(XML da NFe) - Nenhum valor informado."}},
      {"invoice without <NFe xmlns",
       "<nfe:NFe xmlns:nfe=\"http://www.portalfiscal.inf.br/nfe\"></nfe:NFe>",
       "<protNFe/>",
       "",
       "",
       "",
       "",
       {"TAG: ID:XR01/NFE(XML da NFe) - Grupo NFe não encontrado."}},
      {"both reply files named",
       "",
       "",
       invoiceFile,
       reply,
       reply,
       "",
       {"TAG: ID:XR01/PROTNFE(XML do protocolo) - Nenhum valor informado."}},
      {"no invoice file, no key, no protocol number",
       "",
       "",
       dir_ + "/missing.xml",
       "",
       "",
       "",
       {"TAG: ID:XR04/NFE(NFE) - Arquivo não encontrado.",
        "TAG: ID:XR01/ID/NFE(Numero da chave da NFe) - Nenhum valor informado.",
        "TAG: ID:XR06/RECIBO/SITUAÇÃO(RECIBO/SITUAÇÃO) - Arquivo não encontrado."}},
      {"no invoice file, protocol from the fields",
       "",
       "",
       dir_ + "/missing.xml",
       "",
       "",
       "135240000000001",
       {"TAG: ID:XR04/NFE(NFE) - Arquivo não encontrado.",
        "TAG: ID:XR01/ID/NFE(Numero da chave da NFe) - Nenhum valor informado."}},
      {"receipt reply missing",
       "",
       "",
       invoiceFile,
       dir_ + "/missing.xml",
       "",
       "",
       {"TAG: ID:XR06/PROTOCOLO(PROTOCOLO) - Arquivo não encontrado."}},
      {"consultation reply missing",
       "",
       "",
       invoiceFile,
       "",
       dir_ + "/missing.xml",
       "",
       {"TAG: ID:XR06/SITUAÇÃO(SITUAÇÃO) - Arquivo não encontrado."}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TProcNFe proc;
    proc.versao = "4.00";
    proc.XmlNFe = c.xmlNFe;
    proc.XmlProtNFe = c.xmlProtNFe;
    proc.ArquivoNFe = c.arquivoNFe;
    proc.ArquivoRetConsReci = c.arquivoRetConsReci;
    proc.ArquivoRetConsSit = c.arquivoRetConsSit;
    proc.nProt = c.nProt;
    // An earlier document is put in place so that the last check means something: a failed run
    // must clear it, or a caller could take it for the new result.
    proc.Gerador.ArquivoFormatoXML = "<nfeProc>an earlier document</nfeProc>";
    EXPECT_FALSE(proc.GerarXml());
    EXPECT_EQ(Alerts(proc), c.alerts);
    EXPECT_EQ(proc.Gerador.ArquivoFormatoXML, "");
  }
}

TEST_F(ProcNFeTest, BuildsTheProtocolFromTheFields) {
  // The same shape of key with state code 13, for the case in which the key and not verAplic has
  // to give the offset.
  const std::string chaveAM = "13240112345678000195550010000000011000000015";
  struct Case {
    const char *name;
    std::string chave, versao, verAplic, nProt, xMotivo, xMsg;
    base::TTimeZoneModoDeteccao mode;
    std::string expected;
  };
  // The protocol as written, from what each case changes.
  const auto protocolo = [](const std::string &versao, const std::string &verAplic,
                            const std::string &chave, const std::string &dhRecbto,
                            const std::string &nProt, const std::string &xMotivo,
                            const std::string &xMsg = "") {
    // The Id is the same for all cases while nProt varies. A number already starting with ID must
    // not get a second prefix in the Id, yet nProt keeps the text as it was given.
    return "<protNFe versao=\"" + versao +
           "\"><infProt Id=\"ID135240000000001\"><tpAmb>2</tpAmb><verAplic>" + verAplic +
           "</verAplic><chNFe>" + chave + "</chNFe><dhRecbto>" + dhRecbto + "</dhRecbto><nProt>" +
           nProt + "</nProt><digVal>dGhpcw==</digVal><cStat>100</cStat><xMotivo>" + xMotivo +
           "</xMotivo><cMsg>0</cMsg><xMsg>" + xMsg + "</xMsg></infProt></protNFe>";
  };
  // In the tzPCN rows the expected offset is -04:00. With AM4.00 it follows verAplic, although the
  // key begins with 35; SVRS202401 names no single state, so there the 13 of the key decides. At
  // 3.00 the time carries no offset at all. The last row shows markup characters turned into
  // entities, while the accented letter stays as its two UTF-8 bytes.
  const Case cases[] = {
      {"4.00: the state's offset", kChave, "4.00", "SP_NFE_PL009_V4", "135240000000001",
       "Autorizado o uso da NF-e", "", base::tzSistema,
       protocolo("4.00", "SP_NFE_PL009_V4", kChave, "2024-01-15T10:21:01-03:00", "135240000000001",
                 "Autorizado o uso da NF-e")},
      {"3.00: no offset", kChave, "3.00", "SP_NFE_PL_008", "135240000000001", "Autorizado", "",
       base::tzSistema,
       protocolo("3.00", "SP_NFE_PL_008", kChave, "2024-01-15T10:21:01", "135240000000001",
                 "Autorizado")},
      {"a protocol number already holding ID", kChave, "4.00", "SP_NFE_PL009_V4",
       "ID135240000000001", "Autorizado", "", base::tzSistema,
       protocolo("4.00", "SP_NFE_PL009_V4", kChave, "2024-01-15T10:21:01-03:00",
                 "ID135240000000001", "Autorizado")},
      {"the state of verAplic, by the table", kChave, "4.00", "AM4.00", "135240000000001",
       "Autorizado", "", base::tzPCN,
       protocolo("4.00", "AM4.00", kChave, "2024-01-15T10:21:01-04:00", "135240000000001",
                 "Autorizado")},
      {"contingency service: the state of the key", chaveAM, "4.00", "SVRS202401",
       "135240000000001", "Autorizado", "", base::tzPCN,
       protocolo("4.00", "SVRS202401", chaveAM, "2024-01-15T10:21:01-04:00", "135240000000001",
                 "Autorizado")},
      {"texts escaped and in UTF-8", kChave, "4.00", "SP_NFE_PL009_V4", "135240000000001",
       "Autorizado <uso> & \"cia\"", "Emissão", base::tzSistema,
       protocolo("4.00", "SP_NFE_PL009_V4", kChave, "2024-01-15T10:21:01-03:00", "135240000000001",
                 "Autorizado &lt;uso&gt; &amp; &quot;cia&quot;", "Emiss\xC3\xA3o")},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Lives for one pass of the loop and must be in place before GerarXml, which works out the
    // offset.
    TimeZoneModeScope zone(c.mode);
    const std::string invoice = Invoice(c.chave);
    TProcNFe proc;
    // Only the invoice comes from a file. With no reply file and no protocol text given, the
    // protocol has to be built from the fields below.
    proc.ArquivoNFe = Write("nfe.xml", invoice);
    proc.versao = c.versao;
    proc.tpAmb = TVektTipoAmbiente::taHomologacao;
    proc.verAplic = c.verAplic;
    // The same clock time serves all cases and is expected unchanged as 10:21:01; the offset is
    // added behind it and does not shift the hour.
    proc.dhRecbto = runtime::EncodeDateTime(2024, 1, 15, 10, 21, 1, 0);
    proc.nProt = c.nProt;
    proc.digVal = "dGhpcw==";
    proc.cStat = 100;
    proc.xMotivo = c.xMotivo;
    proc.xMsg = c.xMsg;
    // Prints the alerts on failure, as they say which input was refused.
    ASSERT_TRUE(proc.GerarXml()) << ::testing::PrintToString(Alerts(proc));
    // The key was never assigned here, so it must have been taken from the invoice file.
    EXPECT_EQ(proc.chNFe, c.chave);
    EXPECT_EQ(proc.XmlNFe, invoice);
    EXPECT_EQ(proc.XmlProtNFe, c.expected);
    EXPECT_EQ(proc.Gerador.ArquivoFormatoXML,
              kDeclaracao + "<nfeProc versao=\"" + c.versao +
                  "\" xmlns=\"http://www.portalfiscal.inf.br/nfe\">" + invoice + c.expected +
                  "</nfeProc>");
  }
}

TEST(TProcNFe, TakesOnlyTheReceiptProtocolOfTheInvoice) {
  // Unlike a protocol built from the fields, this one has no cMsg or xMsg: the group is expected
  // with just the elements shown.
  const std::string ours =
      "<protNFe versao=\"4.00\"><infProt Id=\"ID135240000000001\"><tpAmb>2</tpAmb>"
      "<verAplic>SP_NFE_PL009_V4</verAplic><chNFe>" +
      kChave +
      "</chNFe>"
      "<dhRecbto>2024-01-15T10:21:01-03:00</dhRecbto><nProt>135240000000001</nProt>"
      "<digVal>dGhpcw==</digVal><cStat>100</cStat><xMotivo>Autorizado o uso da NF-e</xMotivo>"
      "</infProt></protNFe>";
  // A protocol number already held once took the first group, another
  // invoice's; the key decides.
  for (const char *heldNProt : {"", "135240000000002"}) {
    SCOPED_TRACE(heldNProt);
    TProcNFe proc;
    proc.versao = "4.00";
    proc.ArquivoNFe = VEKT_TEST_DATA "/nfe/nfe.xml";
    proc.ArquivoRetConsReci = VEKT_TEST_DATA "/nfe/ret_cons_reci.xml";
    // The second pass starts with another number, which must neither steer the choice nor survive:
    // the next check expects the number of the chosen group.
    proc.nProt = heldNProt;
    ASSERT_TRUE(proc.GerarXml()) << ::testing::PrintToString(Alerts(proc));
    EXPECT_EQ(proc.nProt, "135240000000001");
    EXPECT_EQ(proc.XmlProtNFe, ours);
    // The invoice must equal the file byte for byte, since any change to signed content would make
    // its signature invalid.
    EXPECT_EQ(proc.XmlNFe, runtime::ReadFileBytes(VEKT_TEST_DATA "/nfe/nfe.xml"));
    // The closing tag is part of the search, which proves that the protocol is the last piece of
    // the document.
    EXPECT_NE(proc.Gerador.ArquivoFormatoXML.find(ours + "</nfeProc>"), std::string::npos);
  }
}

TEST(TProcNFe, ReceiptWithoutTheInvoicesProtocolBuildsNothing) {
  // The second group is this invoice's, rejected: no protocol number.
  TProcNFe proc;
  proc.versao = "4.00";
  proc.ArquivoNFe = VEKT_TEST_DATA "/nfe/nfe.xml";
  proc.ArquivoRetConsReci = VEKT_TEST_DATA "/nfe/ret_cons_reci_rejeitada.xml";
  EXPECT_FALSE(proc.GerarXml());
  const std::string alert =
      "TAG: ID:XR01/PROTOCOLO/NFe(Numero do protocolo) - Nenhum valor informado.";
  // The same alert is expected twice, so the comparison covers the count as well as the text.
  EXPECT_EQ(Alerts(proc), (std::vector<std::string>{alert, alert}));
  // Nothing of the rejected group may be left behind as a protocol.
  EXPECT_EQ(proc.XmlProtNFe, "");
  EXPECT_EQ(proc.Gerador.ArquivoFormatoXML, "");
}

// Here the protocol is put together from values in the reply. cMsg and xMsg are expected as empty
// elements, where the protocol built from the fields has 0 in cMsg.
TEST(TProcNFe, BuildsTheProtocolFromAConsultationReply) {
  struct Case {
    const char *name;
    const char *reply;
    std::string expected;
  };
  const Case cases[] = {
      {"authorised", VEKT_TEST_DATA "/nfe/ret_cons_sit_autorizada.xml",
       "<protNFe versao=\"4.00\"><infProt Id=\"ID135240000000001\"><tpAmb>2</tpAmb>"
       "<verAplic>SP_NFE_PL009_V4</verAplic><chNFe>" +
           kChave +
           "</chNFe>"
           "<dhRecbto>2024-01-15T10:21:01-03:00</dhRecbto><nProt>135240000000001</nProt>"
           "<digVal>dGhpcw==</digVal><cStat>100</cStat><xMotivo>Autorizado o uso da NF-e</xMotivo>"
           "<cMsg></cMsg><xMsg></xMsg></infProt></protNFe>"},
      // Status 101: the date and number come from the cancellation record.
      {"cancelled", VEKT_TEST_DATA "/nfe/ret_cons_sit_cancelada.xml",
       "<protNFe versao=\"4.00\"><infProt Id=\"ID135120000000099\"><tpAmb>2</tpAmb>"
       "<verAplic>SP_NFE_PL_006q</verAplic><chNFe>" +
           kChave +
           "</chNFe>"
           "<dhRecbto>2012-01-16T09:00:00</dhRecbto><nProt>135120000000099</nProt>"
           "<digVal>dGhpcw==</digVal><cStat>101</cStat>"
           "<xMotivo>Cancelamento de NF-e homologado</xMotivo><cMsg></cMsg><xMsg></xMsg>"
           "</infProt></protNFe>"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TProcNFe proc;
    proc.versao = "4.00";
    proc.ArquivoNFe = VEKT_TEST_DATA "/nfe/nfe.xml";
    // The receipt file stays unnamed, because naming both replies builds nothing. In the cancelled
    // case the number taken from the cancellation also forms the Id, ID135120000000099, and its
    // time is expected without an offset although the layout is 4.00.
    proc.ArquivoRetConsSit = c.reply;
    ASSERT_TRUE(proc.GerarXml()) << ::testing::PrintToString(Alerts(proc));
    EXPECT_EQ(proc.XmlProtNFe, c.expected);
  }
}
} // namespace
} // namespace vekt::fiscal::model
