#pragma once

// The IBGE municipality lookup: municipalities by their seven-digit code or
// by name, optionally within a state, from the localities web service, kept
// in memory and in a cache file so that later runs need no network.
#include "net/ibge_tables.h"
#include "net/vekt_http.h"
#include "platform/runtime/string_list.h"

#include <functional>
#include <string>

namespace vekt::net {
/// Receives the cache lines before they are written, or may supply them
/// instead of the file; setting \p Tratado skips the file.
using TVektIBGELerGravarCache =
    std::function<void(runtime::TStringList &ConteudoCache, bool &Tratado)>;

class TVektIBGE : public TVektHTTP {
public:
  explicit TVektIBGE(runtime::TComponent *owner = nullptr);

  /// Scheme, host and port of the localities service; the paths follow.
  std::string URLServico = "https://servicodados.ibge.gov.br";

  /// The cache file; a bare file name is taken as one in the program's
  /// folder (and stored so). Empty: no file.
  const std::string &CacheArquivo();
  void SetCacheArquivo(std::string value) { cacheArquivo_ = std::move(value); }
  /// Maximum age of the cache file in whole days; 0: no limit.
  int CacheDiasValidade = 0;
  bool IgnorarCaixaEAcentos() const { return tabelaCidades_.IgnorarCaixaEAcentos; }
  /// A new value makes the next search read the cache again.
  void SetIgnorarCaixaEAcentos(bool value);
  std::function<void(TVektIBGE &sender)> OnBuscaEfetuada;
  TVektIBGELerGravarCache OnGravarCache;
  TVektIBGELerGravarCache OnLerCache;

  /// The results of the last search.
  TVektIBGECidades &Cidades() { return cidades_; }
  TVektIBGECidades &TabelaCidades() { return tabelaCidades_; }
  TVektIBGEUFs &TabelaUFs() { return tabelaUFs_; }

  /// 0 or 1 result in Cidades. \throws EVektIBGEException "Código do
  /// Município deve ser informado" for 0, "Código da UF: %d inválido" when the
  /// first two digits name no state; EVektHTTPError when a download fails,
  /// EVektIBGEException when its answer cannot be read (RespostaComoTexto).
  int BuscarMunicipioPorCodigo(int codigo);
  /// The municipalities whose key begins with \p nome (one whose key is
  /// \p nome when \p exato), within \p uf when given, in key order. \throws
  /// EVektIBGEException "Nome do Município deve ser informado", "UF %s não
  /// encontrada"; EVektHTTPError when a download fails, EVektIBGEException
  /// when its answer cannot be read (RespostaComoTexto).
  int BuscarMunicipioPorNome(const std::string &nome, const std::string &uf = "",
                             bool exato = false);
  /// The state's code, -1 when unknown; the states are loaded first.
  int CodigoDaUF(const std::string &uf);

  void CarregarUFs();
  void CarregarCidadesDaUF(int codUF);
  void CarregarTodasCidades();
  void LerCache();
  /// \throws EVektIBGEException "Tabelas de UF não está na memória" or
  /// "Tabelas de Cidades não está na memória".
  void GravarCache();
  /// Per state in code order its line, then its municipalities' lines.
  void MontarLinhasCache(runtime::TStringList &linhas);
  /// The last answer decompressed when it is compressed (gzip or zlib,
  /// whatever its headers say), within the client's MaxResponseSize, in our
  /// text. \throws EVektIBGEException for an answer under four bytes, which
  /// holds no record, and for compressed data that is corrupt, cut short or
  /// unpacks past the limit.
  std::string RespostaComoTexto();

private:
  void Buscar(const std::string &path);

  std::string cacheArquivo_ = "VektIBGE.txt";
  bool cacheLido_ = false;
  TVektIBGECidades cidades_;
  TVektIBGECidades tabelaCidades_;
  TVektIBGEUFs tabelaUFs_;
};
} // namespace vekt::net
