// The NFC-e security-code administration: the request of each operation
// compared whole, and the reply's list of codes.

#include <gtest/gtest.h>

#include "fiscal/messages/csc.h"

#include <string>

namespace vekt::fiscal::messages {
namespace {
using namespace model;

const std::string kNs = "xmlns=\"http://www.portalfiscal.inf.br/nfe\"";

// The id and the code are set for all three operations, so their absence from the first two
// requests comes from indOp alone.
TEST(AdmCSCNFCe, OnlyTheRevocationCarriesTheCode) {
  TAdmCSCNFCe pedido;
  pedido.versao = "1.00";
  pedido.tpAmb = TVektTipoAmbiente::taHomologacao;
  pedido.raizCNPJ = "11222333";
  // The number is written with six digits: 2 goes out as 000002.
  pedido.idCsc = 2;
  // Holds the three characters that must be escaped in element text, and the expected request
  // shows each as its entity.
  pedido.codigoCsc = "A&B<C>0123456789";
  const std::string inicio = "<admCscNFCe " + kNs + " versao=\"1.00\"><tpAmb>2</tpAmb><indOp>";
  struct Caso {
    TIndOp indOp;
    std::string resto;
  };
  // One request object serves every case, so output left over from an earlier GerarXml call would
  // show up as a difference.
  for (const Caso &c : {
           Caso{TIndOp::iop1, "1</indOp><raizCNPJ>11222333</raizCNPJ></admCscNFCe>"},
           Caso{TIndOp::iop2, "2</indOp><raizCNPJ>11222333</raizCNPJ></admCscNFCe>"},
           Caso{TIndOp::iop3, "3</indOp><raizCNPJ>11222333</raizCNPJ><dadosCsc><idCsc>000002"
                              "</idCsc><codigoCsc>A&amp;B&lt;C&gt;0123456789</codigoCsc>"
                              "</dadosCsc></admCscNFCe>"},
       }) {
    pedido.indOp = c.indOp;
    EXPECT_EQ(pedido.GerarXml(), inicio + c.resto);
  }
}

TEST(RetAdmCSCNFCe, ReadsTheCodesInOrderWhateverTheRoot) {
  TRetAdmCSCNFCe retorno;
  // The elements carry a prefix and the root has an arbitrary name. The ids come as 000002 and
  // then 1, so a list sorted by id would fail the checks below.
  retorno.XmlRetorno = "<ns:qualquer xmlns:ns=\"http://www.portalfiscal.inf.br/nfe\" "
                       "versao=\"1.00\"><ns:tpAmb>2</ns:tpAmb><ns:indOp>1</ns:indOp>"
                       "<ns:cStat>150</ns:cStat><ns:xMotivo>Consulta</ns:xMotivo>"
                       "<ns:dadosCsc><ns:idCsc>000002</ns:idCsc><ns:codigoCsc>B</ns:codigoCsc>"
                       "</ns:dadosCsc><ns:dadosCsc><ns:idCsc>1</ns:idCsc>"
                       "<ns:codigoCsc>A</ns:codigoCsc></ns:dadosCsc></ns:qualquer>";
  retorno.dadosCsc.New(); // a previous read's item goes
  ASSERT_TRUE(retorno.LerXml());
  EXPECT_EQ(retorno.versao, "1.00");
  EXPECT_EQ(retorno.tpAmb, TVektTipoAmbiente::taHomologacao);
  EXPECT_EQ(retorno.cStat, 150);
  EXPECT_EQ(retorno.xMotivo, "Consulta");
  ASSERT_EQ(retorno.dadosCsc.Count(), 2);
  EXPECT_EQ(retorno.dadosCsc.Items(0).idCsc, 2);
  EXPECT_EQ(retorno.dadosCsc.Items(0).codigoCsc, "B");
  EXPECT_EQ(retorno.dadosCsc.Items(1).idCsc, 1);
  EXPECT_EQ(retorno.dadosCsc.Items(1).codigoCsc, "A");

  // Unknown codes read as the first values; broken replies are false.
  retorno.XmlRetorno = "<r><tpAmb>9</tpAmb><indOp>7</indOp><cStat>152</cStat></r>";
  // The same reader is used again, so the count of zero below also shows that the two codes of the
  // first reply are gone. An unknown tpAmb does not fail this reader.
  ASSERT_TRUE(retorno.LerXml());
  EXPECT_EQ(retorno.tpAmb, TVektTipoAmbiente::taProducao);
  EXPECT_EQ(retorno.indOp, TIndOp::iop1);
  EXPECT_EQ(retorno.dadosCsc.Count(), 0);
  // In turn: nothing to read, a document cut off inside an element, and an entity that is not
  // defined.
  for (const char *ruim : {"", "<r><cStat>1", "<r>&bad;</r>"}) {
    retorno.XmlRetorno = ruim;
    EXPECT_FALSE(retorno.LerXml()) << ruim;
  }
}
} // namespace
} // namespace vekt::fiscal::messages
