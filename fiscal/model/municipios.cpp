/*
 * Turns municipality codes into names and names into codes through one lookup object kept in a
 * function-local static. Both searches first pass through IBGECompartilhado, which sets the cache
 * path again on each call, then read the first entry of the object's result list.
 */
#include "fiscal/model/municipios.h"

#include "base/files.h"
#include "fiscal/model/dfe_exception.h"
#include "fiscal/model/dfe_util.h"
#include "platform/runtime/numbers.h"
#include "platform/runtime/text.h"

#include <filesystem>
#include <memory>

namespace vekt::fiscal::model {
static std::unique_ptr<net::TVektIBGE> &Compartilhado() {
  static std::unique_ptr<net::TVektIBGE> ibge;
  return ibge;
}

static std::string PastaOuAplicativo(const std::string &pasta) {
  return runtime::Trim(pasta).empty() ? base::PastaDoAplicativo() : pasta;
}

net::TVektIBGE &IBGECompartilhado(const std::string &pasta) {
  std::unique_ptr<net::TVektIBGE> &ibge = Compartilhado();
  if (!ibge)
    ibge = std::make_unique<net::TVektIBGE>();
  // Only the folder changes: a cache file already named "x/a.txt" becomes "/dados/a.txt" when
  // pasta is "/dados".
  std::string arquivo = std::filesystem::path(ibge->CacheArquivo()).filename().string();
  if (arquivo.empty())
    arquivo = "VektIBGE.txt";
  ibge->SetCacheArquivo(base::IncluirBarraFinal(PastaOuAplicativo(pasta)) + arquivo);
  return *ibge;
}

// References obtained from IBGECompartilhado dangle after this; its next call builds a new object.
void LiberarIBGECompartilhado() {
  Compartilhado().reset();
}

std::string MunicipioPorCodigo(int codigo, std::string &uf, const std::string &pasta,
                               bool gerarErro) {
  uf.clear();
  // Code 3550308 gives "35", so state 35 is checked before any lookup is created.
  if (!CodigoUFValido(runtime::StrToIntDef(std::to_string(codigo).substr(0, 2), 0)))
    return "";
  try {
    net::TVektIBGE &ibge = IBGECompartilhado(PastaOuAplicativo(pasta));
    if (ibge.BuscarMunicipioPorCodigo(codigo) > 0) {
      uf = ibge.Cidades()[0].UF;
      return ibge.Cidades()[0].Municipio;
    }
  } catch (const runtime::Exception &e) {
    // Other exception types pass through regardless of gerarErro.
    if (gerarErro)
      throw EVektDFeException(e.Message());
  }
  return "";
}

int CodigoMunicipioPorNome(const std::string &nome, const std::string &uf,
                           const std::string &pasta) {
  net::TVektIBGE &ibge = IBGECompartilhado(PastaOuAplicativo(pasta));
  return ibge.BuscarMunicipioPorNome(nome, uf, false) > 0 ? ibge.Cidades()[0].CodMunicipio : 0;
}
} // namespace vekt::fiscal::model
