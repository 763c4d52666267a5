#include "net/ibge_tables.h"

#include "base/strings.h"
#include "platform/runtime/exception.h"
#include "platform/testing/test_support.h"

#include <gtest/gtest.h>

#include <string>

namespace vekt::net {
namespace {
using vekt::testing::MessageOf;
using vekt::testing::ReadBytes;

const std::string kIbgeData = VEKT_TEST_DATA "/ibge";

// A reply as the component reads it: UTF-8 brought into our text.
std::string Reply(const std::string &file) {
  return base::ConverterUtf8ParaAnsi(ReadBytes(kIbgeData + "/" + file));
}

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
  cidade.LerLinhaCache("3550308|São Paulo|35|SP|1521.11|12325232", true);
  EXPECT_EQ(cidade.CodMunicipio, 3550308);
  EXPECT_EQ(cidade.MunicipioChave, "sao paulo");
  EXPECT_EQ(cidade.LinhaCache(), "3550308|São Paulo|35|SP|1521.11|12325232");
  cidade.LerLinhaCache("3509502|Campinas|35|SP|0|0", false);
  EXPECT_EQ(cidade.MunicipioChave, "Campinas");
  TVektIBGECidade copia;
  copia.MunicipioChave = "fica";
  copia.Assign(cidade);
  EXPECT_EQ(copia.LinhaCache(), cidade.LinhaCache());
  EXPECT_EQ(copia.MunicipioChave, "fica");

  // The last field empty is lost, so the count is one short.
  EXPECT_EQ(
      MessageOf<EVektIBGEException>([&] { uf.LerLinhaCache("35|SP|São Paulo|SE|Sudeste|0|"); }),
      "Linha de UF inválida: 35|SP|São Paulo|SE|Sudeste|0|");
  EXPECT_EQ(MessageOf<EVektIBGEException>(
                [&] { cidade.LerLinhaCache("35|SP|São Paulo|SE|Sudeste|0|0", false); }),
            "Linha de Cidade inválida: 35|SP|São Paulo|SE|Sudeste|0|0");
  EXPECT_THROW(cidade.LerLinhaCache("x|Campinas|35|SP|0|0", false), runtime::EConvertError);
  EXPECT_THROW(uf.LerLinhaCache("35|SP|S|SE|Sudeste|muito|0"), runtime::EConvertError);
}

TEST(IbgeTables, RepliesOfTheServiceFillTheLists) {
  TVektIBGEUFs ufs;
  ufs.Add(std::make_unique<TVektIBGEUF>());
  ufs.CarregarDoJSON(Reply("estados.json"));
  ASSERT_EQ(ufs.Count(), 27);
  const TVektIBGEUF &sp = ufs[ufs.IndiceDoCodigo(35)];
  EXPECT_EQ(sp.LinhaCache(), "35|SP|São Paulo|SE|Sudeste|0|0");
  EXPECT_EQ(ufs.Ordem(), ordCodigo);
  EXPECT_EQ(ufs.IndiceDoCodigo(34), -1);

  TVektIBGECidades cidades;
  cidades.IgnorarCaixaEAcentos = true;
  cidades.CarregarDoJSON(Reply("municipios.json"));
  ASSERT_EQ(cidades.Count(), 35);
  EXPECT_EQ(cidades.Ordem(), ordNenhuma);
  // Without a microrregiao the state comes from the regiao-imediata path.
  const TVektIBGECidade &semMicro = cidades[cidades.IndiceDoCodigo(3509809)];
  EXPECT_EQ(semMicro.LinhaCache(), "3509809|Campina do Monte Alegre|35|SP|0|0");
  EXPECT_EQ(cidades[cidades.IndiceDoCodigo(3550308)].MunicipioChave, "sao paulo");
  EXPECT_EQ(cidades.Ordem(), ordCodigo);
  EXPECT_THROW(cidades.CarregarDoJSON("{}"), runtime::Exception);
}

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
    EXPECT_EQ(index < 0 ? "" : cidades[index].Municipio, c.found);
  }
  EXPECT_EQ(cidades.Ordem(), ordNome);
  TVektIBGECidade extra;
  extra.Municipio = "Ubatuba";
  cidades.AdicionarCopia(extra);
  EXPECT_EQ(cidades.Ordem(), ordNenhuma);
  EXPECT_EQ(cidades[cidades.IndiceDoNome("Uba", false)].Municipio, "Ubatuba");
  cidades.Clear();
  EXPECT_EQ(cidades.IndiceDoCodigo(3550308), -1);
}
} // namespace
} // namespace vekt::net
