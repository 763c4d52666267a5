/*
 * Checks how a certificate record derives the holder's name, document and authority from its
 * subject and issuer strings, and how the list hands out its records. The parsing tests are tables
 * with one row per form of name, and SCOPED_TRACE tells which row failed. The other tests cover
 * state: what a repeated subject leaves alone, what Clear resets, and that the list gives back the
 * same record it created.
 */
#include <gtest/gtest.h>

#include "fiscal/services/certificate_data.h"

using namespace vekt::fiscal::services;

TEST(TDadosCertificado, SubjectNameGivesHolderNameAndDocument) {
  struct Case {
    const char *name;
    std::string subject, razaoSocial, cnpj;
  };
  // The rows fix how the text after the colon is read. A masked CNPJ cut to 14 characters is
  // "11.222.333/000", which yields no document, while "12345678909,O=" still yields the CPF before
  // the comma. A number with wrong check digits empties the document but leaves the name.
  const Case cases[] = {
      {"name and valid CNPJ", "CN=EMPRESA TESTE LTDA:11222333000181, OU=RFB e-CNPJ A1, C=BR",
       "EMPRESA TESTE LTDA", "11222333000181"},
      {"CNPJ at the end", "C=BR, CN=EMPRESA:11222333000181", "EMPRESA", "11222333000181"},
      {"14 digits that are no CNPJ", "CN=EMPRESA TESTE LTDA:11222333000182, C=BR",
       "EMPRESA TESTE LTDA", ""},
      {"no colon", "CN=FULANO DE TAL, OU=Teste, C=BR", "FULANO DE TAL", ""},
      {"no colon, last name", "C=BR, CN=FULANO DE TAL", "FULANO DE TAL", ""},
      {"CPF after the colon", "CN=JOSÉ DA SILVA:12345678909, O=ICP-Brasil", "JOSÉ DA SILVA",
       "12345678909"},
      {"invalid CPF", "CN=JOSÉ DA SILVA:12345678900, O=ICP-Brasil", "JOSÉ DA SILVA", ""},
      {"masked CNPJ keeps only 14 characters", "CN=EMPRESA:11.222.333/0001-81", "EMPRESA", ""},
      {"alphanumeric CNPJ", "CN=EMPRESA NOVA LTDA:12ABC34501DE35, OU=RFB e-CNPJ A1",
       "EMPRESA NOVA LTDA", "12ABC34501DE35"},
      {"alphanumeric CNPJ typed in lower case", "C=BR, CN=NOVA:12abc34501de35", "NOVA",
       "12ABC34501DE35"},
      {"alphanumeric CNPJ with a wrong check digit", "CN=NOVA:12ABC34501DE36", "NOVA", ""},
      {"a CPF followed by a short part", "CN=JOSÉ:12345678909,O=X", "JOSÉ", "12345678909"},
      {"no CN", "O=ICP-Brasil, C=BR", "", ""},
      {"empty", "", "", ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh record for each row keeps values derived from one subject out of the next.
    TDadosCertificado dados;
    dados.SetSubjectName(c.subject);
    EXPECT_EQ(dados.SubjectName(), c.subject);
    EXPECT_EQ(dados.RazaoSocial(), c.razaoSocial);
    EXPECT_EQ(dados.CNPJ(), c.cnpj);
  }
}

TEST(TDadosCertificado, SettingTheSameSubjectKeepsWhatWasSetSince) {
  TDadosCertificado dados;
  dados.SetSubjectName("CN=EMPRESA:11222333000181");
  // A CNPJ different from the subject's shows whether the next call derives again: it survives the
  // same subject and is replaced by a new one.
  dados.SetCNPJ("99999999000191");
  dados.SetSubjectName("CN=EMPRESA:11222333000181");
  EXPECT_EQ(dados.CNPJ(), "99999999000191");
  dados.SetSubjectName("CN=OUTRA:11444777000161");
  EXPECT_EQ(dados.CNPJ(), "11444777000161");
  EXPECT_EQ(dados.RazaoSocial(), "OUTRA");
}

TEST(TDadosCertificado, IssuerNameGivesTheAuthority) {
  struct Case {
    std::string issuer, certificadora;
  };
  // The first row loses its trailing " RFB", the third its surrounding spaces, and an issuer
  // without a CN gives an empty authority.
  const Case cases[] = {
      {"CN=AC SOLUTI Multipla v5 RFB, OU=AC SOLUTI v5, C=BR", "AC SOLUTI Multipla v5"},
      {"CN=AC TESTE, OU=Teste, O=ICP-Brasil, C=BR", "AC TESTE"},
      {"O=ICP-Brasil, CN= AC FINAL ", "AC FINAL"},
      {"O=ICP-Brasil, C=BR", ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.issuer);
    TDadosCertificado dados;
    dados.SetIssuerName(c.issuer);
    EXPECT_EQ(dados.Certificadora(), c.certificadora);
  }
}

TEST(TDadosCertificado, ClearEmptiesEveryField) {
  TDadosCertificado dados;
  dados.SetNumeroSerie("01");
  dados.SetThumbPrint("AA");
  dados.SetSubjectName("CN=EMPRESA:11222333000181");
  dados.SetIssuerName("CN=AC");
  dados.SetDataVenc(vekt::runtime::TDateTime(45000));
  dados.SetDataInicioValidade(vekt::runtime::TDateTime(44000));
  dados.SetTipo(tpcA1);
  dados.SetDERBase64("MA==");
  dados.Clear();
  // The joined text is empty only if all eight strings are, so one comparison covers them.
  EXPECT_EQ(dados.NumeroSerie() + dados.ThumbPrint() + dados.SubjectName() + dados.RazaoSocial() +
                dados.CNPJ() + dados.IssuerName() + dados.Certificadora() + dados.DERBase64(),
            "");
  EXPECT_TRUE(dados.DataVenc().IsZero());
  EXPECT_TRUE(dados.DataInicioValidade().IsZero());
  EXPECT_EQ(dados.Tipo(), tpcDesconhecido);
  // Clearing forgets the subject: setting it again derives again.
  dados.SetSubjectName("CN=EMPRESA:11222333000181");
  EXPECT_EQ(dados.CNPJ(), "11222333000181");
}

TEST(TListaCertificados, NewAppendsRecordsTheListOwns) {
  TListaCertificados lista;
  lista.New().SetNumeroSerie("01");
  TDadosCertificado &second = lista.New();
  second.SetNumeroSerie("02");
  ASSERT_EQ(lista.Count(), 2);
  EXPECT_EQ(lista.Items(0).NumeroSerie(), "01");
  // Comparing addresses proves that Items returns the record New gave out, not a copy.
  EXPECT_EQ(&lista.Items(1), &second);
  lista.Clear();
  EXPECT_EQ(lista.Count(), 0);
}
