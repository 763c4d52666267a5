#pragma once

// The states and municipalities of the IBGE municipality lookup: their
// records, the lines of the cache file and the lists the lookup searches.
#include "base/object_list.h"
#include "platform/runtime/exception.h"

#include <string>

namespace vekt::net {
/// Every error of the municipality lookup.
class EVektIBGEException : public runtime::Exception {
public:
  using runtime::Exception::Exception;
};

/// A municipality's name as sorted and searched: as it is, or without
/// accents in lower case.
std::string ChaveDeMunicipio(const std::string &nome, bool ignorarCaixaEAcentos);

class TVektIBGEUF {
public:
  bool CidadesCarregadas = false;
  double Area = 0;
  std::string SiglaRegiao;
  int CodUF = 0;
  std::string Nome;
  int Populacao = 0;
  std::string Regiao;
  std::string UF;

  /// Reads "CodUF|UF|Nome|SiglaRegiao|Regiao|Area|Populacao". \throws
  /// EVektIBGEException "Linha de UF inválida: %s" for another field count,
  /// runtime::EConvertError for a field that is not a number.
  void LerLinhaCache(const std::string &linha);
  std::string LinhaCache() const;
};

class TVektIBGECidade {
public:
  int CodMunicipio = 0;
  std::string Municipio;
  int CodUF = 0;
  std::string MunicipioChave;
  std::string UF;
  double Area = 0;
  int Populacao = 0;

  /// Reads "CodMunicipio|Municipio|CodUF|UF|Area|Populacao" and computes the
  /// key. \throws EVektIBGEException "Linha de Cidade inválida: %s" for
  /// another field count, runtime::EConvertError for a bad number.
  void LerLinhaCache(const std::string &linha, bool ignorarCaixaEAcentos);
  std::string LinhaCache() const;
  /// Every field but the key.
  void Assign(const TVektIBGECidade &source);
};

/// The order a list is known to be in.
enum TVektIBGEOrdem { ordNenhuma = 0, ordCodigo = 1, ordNome = 2 };

class TVektIBGEUFs : public base::TVektObjectList<TVektIBGEUF> {
  using Base = base::TVektObjectList<TVektIBGEUF>;

public:
  using Base::Add;
  int Add(TVektIBGEUF *item) override;
  void Clear();
  TVektIBGEOrdem Ordem() const { return ordem_; }
  /// Sorts by code when needed; the index of \p codUF, -1 when absent.
  int IndiceDoCodigo(int codUF);
  /// Empties the list, then reads the states reply (an array of objects).
  /// \throws the JSON parse error for a text that is no array.
  void CarregarDoJSON(const std::string &json);

private:
  TVektIBGEOrdem ordem_ = ordNenhuma;
};

class TVektIBGECidades : public base::TVektObjectList<TVektIBGECidade> {
  using Base = base::TVektObjectList<TVektIBGECidade>;

public:
  using Base::Add;
  int Add(TVektIBGECidade *item) override;
  void Clear();
  TVektIBGEOrdem Ordem() const { return ordem_; }
  /// How the keys of the municipalities read are made; kept by the owner.
  bool IgnorarCaixaEAcentos = false;

  void OrdenarPorCodigo();
  /// Sorts by code when needed; the index of \p codMunicipio, -1 when absent.
  int IndiceDoCodigo(int codMunicipio);
  /// Sorts by key when needed. Exact: the first municipality whose key is
  /// \p chave; otherwise the first whose key is not less than it. -1 for an
  /// empty list or key, or when there is none.
  int IndiceDoNome(const std::string &chave, bool exato);
  /// Appends the municipalities of a municipalities reply; the state comes
  /// from microrregiao/mesorregiao/UF, or regiao-imediata/
  /// regiao-intermediaria/UF when that gives none. \throws the JSON parse
  /// error for a text that is no array.
  void CarregarDoJSON(const std::string &json);
  /// Adds a copy of \p cidade (its key computed here).
  void AdicionarCopia(const TVektIBGECidade &cidade);

private:
  TVektIBGEOrdem ordem_ = ordNenhuma;
};
} // namespace vekt::net
