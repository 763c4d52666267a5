/*
 * Turns cache lines and JSON replies into state and municipality records, and the records back
 * into cache lines, and keeps them in two lists searched by code or, for municipalities, also by
 * name. Each list notes in ordem_ how it is sorted; adding or clearing forgets the order, and a
 * lookup sorts again when the noted order is not the one it needs. A lookup can therefore move
 * records, so an index holds only until the next addition or the next lookup by another order.
 */
#include "net/ibge_tables.h"

#include "base/json.h"
#include "base/numbers.h"
#include "base/strings.h"
#include "platform/runtime/numbers.h"
#include "platform/runtime/text.h"

#include <vector>

namespace vekt::net {
std::string ChaveDeMunicipio(const std::string &nome, bool ignorarCaixaEAcentos) {
  // With the flag set, "São Paulo" becomes "sao paulo". A search text must be made with the same
  // flag as the list's keys, or the two do not meet.
  return ignorarCaixaEAcentos ? runtime::LowerCase(base::RemoverAcentos(nome)) : nome;
}

// The fields between the "|"s; an empty last field is lost.
static std::vector<std::string> Campos(const std::string &linha) {
  std::vector<std::string> campos;
  size_t start = 0;
  for (size_t bar; (bar = linha.find('|', start)) != std::string::npos; start = bar + 1)
    campos.push_back(linha.substr(start, bar - start));
  campos.push_back(linha.substr(start));
  // Drops at most one empty field: "a|b|" gives a and b, "a||" gives a and an empty field, and an
  // empty line gives none.
  if (campos.back().empty())
    campos.pop_back();
  return campos;
}

void TVektIBGEUF::LerLinhaCache(const std::string &linha) {
  const std::vector<std::string> campos = Campos(linha);
  if (campos.size() != 7)
    throw EVektIBGEException("Linha de UF inválida: " + linha);
  // The conversions run in field order, so a bad number throws with the fields before it already
  // overwritten.
  CodUF = runtime::StrToInt(campos[0]);
  UF = campos[1];
  Nome = campos[2];
  SiglaRegiao = campos[3];
  Regiao = campos[4];
  Area = base::TextoParaFloat(campos[5]);
  Populacao = runtime::StrToInt(campos[6]);
}

std::string TVektIBGEUF::LinhaCache() const {
  return std::to_string(CodUF) + "|" + UF + "|" + Nome + "|" + SiglaRegiao + "|" + Regiao + "|" +
         base::FloatParaTexto(Area) + "|" + std::to_string(Populacao);
}

void TVektIBGECidade::LerLinhaCache(const std::string &linha, bool ignorarCaixaEAcentos) {
  const std::vector<std::string> campos = Campos(linha);
  if (campos.size() != 6)
    throw EVektIBGEException("Linha de Cidade inválida: " + linha);
  CodMunicipio = runtime::StrToInt(campos[0]);
  Municipio = campos[1];
  CodUF = runtime::StrToInt(campos[2]);
  UF = campos[3];
  Area = base::TextoParaFloat(campos[4]);
  Populacao = runtime::StrToInt(campos[5]);
  // The key is not in the file; making it here lets one cache file serve both settings.
  MunicipioChave = ChaveDeMunicipio(Municipio, ignorarCaixaEAcentos);
}

std::string TVektIBGECidade::LinhaCache() const {
  return std::to_string(CodMunicipio) + "|" + Municipio + "|" + std::to_string(CodUF) + "|" + UF +
         "|" + base::FloatParaTexto(Area) + "|" + std::to_string(Populacao);
}

void TVektIBGECidade::Assign(const TVektIBGECidade &source) {
  CodMunicipio = source.CodMunicipio;
  Municipio = source.Municipio;
  CodUF = source.CodUF;
  UF = source.UF;
  Area = source.Area;
  Populacao = source.Populacao;
}

// --- the states ---

int TVektIBGEUFs::Add(TVektIBGEUF *item) {
  ordem_ = ordNenhuma;
  return Base::Add(item);
}

void TVektIBGEUFs::Clear() {
  Base::Clear();
  ordem_ = ordNenhuma;
}

int TVektIBGEUFs::IndiceDoCodigo(int codUF) {
  const auto byCode = [](const TVektIBGEUF &a, const TVektIBGEUF &b) {
    return a.CodUF < b.CodUF ? -1 : a.CodUF > b.CodUF ? 1 : 0;
  };
  if (ordem_ != ordCodigo) {
    Sort(byCode);
    ordem_ = ordCodigo;
  }
  TVektIBGEUF key;
  key.CodUF = codUF;
  return SearchSorted(key, byCode);
}

void TVektIBGEUFs::CarregarDoJSON(const std::string &json) {
  // Cleared before parsing, so a text that cannot be parsed leaves the list empty, without its old
  // states.
  Clear();
  auto array = base::TVektJSONArray::FromText(json);
  for (int i = 0; i < array->ItemCount(); ++i) {
    base::TVektJSONObject *item = array->ObjectAt(i);
    auto uf = std::make_unique<TVektIBGEUF>();
    uf->CodUF = item->IntegerValue("id");
    uf->UF = item->StringValue("sigla");
    uf->Nome = item->StringValue("nome");
    // A state without a region is still added, with both region fields empty.
    if (base::TVektJSONObject *regiao = item->ObjectValue("regiao")) {
      uf->SiglaRegiao = regiao->StringValue("sigla");
      uf->Regiao = regiao->StringValue("nome");
    }
    Add(std::move(uf));
  }
}

// --- the municipalities ---

int TVektIBGECidades::Add(TVektIBGECidade *item) {
  ordem_ = ordNenhuma;
  return Base::Add(item);
}

void TVektIBGECidades::Clear() {
  Base::Clear();
  ordem_ = ordNenhuma;
}

static int CompararCodigos(const TVektIBGECidade &a, const TVektIBGECidade &b) {
  return a.CodMunicipio < b.CodMunicipio ? -1 : a.CodMunicipio > b.CodMunicipio ? 1 : 0;
}

// Byte by byte, letter case counting.
static int CompararChaves(const TVektIBGECidade &a, const TVektIBGECidade &b) {
  // Bytes compare as unsigned, so those above 127 sort after "z" when the keys keep their accents.
  const int r = a.MunicipioChave.compare(b.MunicipioChave);
  return r < 0 ? -1 : r > 0 ? 1 : 0;
}

void TVektIBGECidades::OrdenarPorCodigo() {
  if (ordem_ != ordCodigo) {
    Sort(CompararCodigos);
    ordem_ = ordCodigo;
  }
}

int TVektIBGECidades::IndiceDoCodigo(int codMunicipio) {
  if (Count() == 0)
    return -1;
  OrdenarPorCodigo();
  TVektIBGECidade key;
  key.CodMunicipio = codMunicipio;
  return SearchSorted(key, CompararCodigos);
}

int TVektIBGECidades::IndiceDoNome(const std::string &chave, bool exato) {
  if (Count() == 0 || chave.empty())
    return -1;
  if (ordem_ != ordNome) {
    Sort(CompararChaves);
    ordem_ = ordNome;
  }
  TVektIBGECidade key;
  key.MunicipioChave = chave;
  // An inexact search gives the place where the key would stand: among campinas, campos and
  // santos, "camp" gives 0, "recife" gives 2 and "z" gives 3, which equals Count() and becomes -1.
  // As "recife" shows, the record found need not begin with the key, so the caller has to compare.
  const int index = SearchSorted(key, CompararChaves, !exato);
  return index < Count() ? index : -1;
}

// A state read from the "UF" object at the end of a path of objects; a
// missing or null object on the way gives none.
static void UFDoCaminho(base::TVektJSONObject *item, std::initializer_list<const char *> caminho,
                        TVektIBGECidade &cidade) {
  base::TVektJSONObject *node = item;
  for (const char *name : caminho)
    if (node)
      node = node->ObjectValue(name);
  // CodUF then stays 0, which makes CarregarDoJSON try the other path.
  if (!node)
    return;
  cidade.CodUF = node->IntegerValue("id");
  cidade.UF = node->StringValue("sigla");
}

void TVektIBGECidades::CarregarDoJSON(const std::string &json) {
  // Parsed before anything is added, so a bad text leaves the list as it was. Nothing here looks
  // for duplicates: reading one reply twice adds its municipalities twice.
  auto array = base::TVektJSONArray::FromText(json);
  for (int i = 0; i < array->ItemCount(); ++i) {
    base::TVektJSONObject *item = array->ObjectAt(i);
    auto cidade = std::make_unique<TVektIBGECidade>();
    cidade->CodMunicipio = item->IntegerValue("id");
    cidade->Municipio = item->StringValue("nome");
    UFDoCaminho(item, {"microrregiao", "mesorregiao", "UF"}, *cidade);
    if (cidade->CodUF == 0)
      UFDoCaminho(item, {"regiao-imediata", "regiao-intermediaria", "UF"}, *cidade);
    cidade->MunicipioChave = ChaveDeMunicipio(cidade->Municipio, IgnorarCaixaEAcentos);
    Add(std::move(cidade));
  }
}

void TVektIBGECidades::AdicionarCopia(const TVektIBGECidade &cidade) {
  auto copia = std::make_unique<TVektIBGECidade>();
  copia->Assign(cidade);
  // Computed anew, since this list may make its keys by another setting than the source's.
  copia->MunicipioChave = ChaveDeMunicipio(copia->Municipio, IgnorarCaixaEAcentos);
  Add(std::move(copia));
}
} // namespace vekt::net
