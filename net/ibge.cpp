/*
 * Looks up municipalities by code or name in tables filled from a cache and from the IBGE web
 * service. A search first has the tables it needs loaded: the cache is read, then a state's cities
 * are requested if its CidadesCarregadas is not set, and the cache is written after such a load.
 * That flag is the record of which cities are in tabelaCidades_, so the two must agree. Matches
 * are copied to cidades_, which each search empties first. Failures come as exceptions.
 */
#include "net/ibge.h"

#include "base/files.h"
#include "base/strings.h"
#include "platform/runtime/clock.h"
#include "platform/runtime/files.h"
#include "platform/runtime/numbers.h"
#include "platform/runtime/text.h"

#include <sys/stat.h>

namespace vekt::net {
TVektIBGE::TVektIBGE(runtime::TComponent *owner) : TVektHTTP(owner) {
  HTTPSend().Sock().SSL().SSLType = LT_TLSv1_2;
  ContentsEncodingCompress = {ecGzip, ecDeflate};
}

const std::string &TVektIBGE::CacheArquivo() {
  // A bare name is put in the application's folder and the result is stored, so this happens once.
  // A name with '/' stays as it is; an empty one means no cache file.
  if (!cacheArquivo_.empty() && cacheArquivo_.find('/') == std::string::npos)
    cacheArquivo_ = base::IncluirBarraFinal(base::PastaDoAplicativo()) + cacheArquivo_;
  return cacheArquivo_;
}

void TVektIBGE::SetIgnorarCaixaEAcentos(bool value) {
  if (value == IgnorarCaixaEAcentos())
    return;
  tabelaCidades_.IgnorarCaixaEAcentos = value;
  cidades_.IgnorarCaixaEAcentos = value;
  // Name keys depend on this setting, so the cache is marked unread and the next load takes its
  // lines again under the new one.
  cacheLido_ = false;
}

std::string TVektIBGE::RespostaComoTexto() {
  runtime::TStream &stream = HTTPSend().ResponseStream();
  // Under four bytes there is no record ("[{}]" is the least) and no
  // compressed data to look for.
  if (stream.Size() < 4)
    throw EVektIBGEException("Resposta do serviço do IBGE sem dados: \"" +
                             base::TraduzirCaracteresDeControle(StreamText(stream)) + "\"");
  // Unpacked within the client's limit on a reply: a few KB of gzip can
  // unpack to gigabytes, with or without a Content-Encoding saying so.
  std::string text;
  try {
    text = DecompressedStreamText(stream, HTTPSend().MaxResponseSize);
  } catch (const runtime::Exception &e) {
    throw EVektIBGEException("Erro ao descompactar a resposta do serviço do IBGE: " +
                             std::string(e.what()));
  }
  return RespIsUTF8() ? base::ConverterUtf8ParaAnsi(text) : text;
}

void TVektIBGE::Buscar(const std::string &path) {
  RequestGet(URLServico + path);
}

// Whole days since the file was last written, by the process clock.
static int64_t IdadeEmDias(const std::string &file) {
  struct stat info {};
  if (::stat(file.c_str(), &info) != 0)
    return 0;
  const int64_t now = runtime::DateTimeToUnix(runtime::NowUtc());
  // Full days only: 47 hours give 1, which is not yet past a CacheDiasValidade of 1.
  return (now - static_cast<int64_t>(info.st_mtime)) / 86400;
}

void TVektIBGE::LerCache() {
  // Set before anything can return, so that an absent or expired cache is not looked for again at
  // each search.
  cacheLido_ = true;
  const std::string file = CacheArquivo();
  if (file.empty() && !OnLerCache)
    return;
  runtime::TStringList linhas;
  bool tratado = false;
  if (OnLerCache)
    OnLerCache(linhas, tratado);
  if (!tratado && !file.empty() && runtime::FileExists(file)) {
    if (CacheDiasValidade > 0 && IdadeEmDias(file) > CacheDiasValidade) {
      runtime::DeleteFile(file);
      return;
    }
    linhas.SetText(runtime::ReadFileBytes(file));
  }
  if (linhas.Count() == 0)
    return;
  tabelaUFs_.Clear();
  tabelaCidades_.Clear();
  for (const std::string &linha : linhas) {
    try {
      // A '|' at index 2 marks a state line. MontarLinhasCache writes a state only when cities of
      // it follow, which is why the state counts as loaded.
      if (linha.find('|') == 2) {
        auto uf = std::make_unique<TVektIBGEUF>();
        uf->LerLinhaCache(linha);
        uf->CidadesCarregadas = true;
        tabelaUFs_.Add(std::move(uf));
      } else {
        auto cidade = std::make_unique<TVektIBGECidade>();
        cidade->LerLinhaCache(linha, IgnorarCaixaEAcentos());
        tabelaCidades_.Add(std::move(cidade));
      }
    } catch (const runtime::Exception &) {
      // A damaged line costs only itself.
    }
  }
}

void TVektIBGE::CarregarUFs() {
  if (!cacheLido_)
    LerCache();
  // 27 is the 26 states and the Federal District. A cache written after searches in a few states
  // holds fewer, so the list is then fetched whole and the loaded marks are carried over.
  if (tabelaUFs_.Count() >= 27)
    return;
  // The commas keep the codes apart: "SPRJ" would contain "PR", but "SP,RJ," does not.
  std::string lembradas;
  for (int i = 0; i < tabelaUFs_.Count(); ++i)
    lembradas += tabelaUFs_[i].UF + ",";
  tabelaUFs_.Clear();
  Buscar("/api/v1/localidades/estados/");
  tabelaUFs_.CarregarDoJSON(RespostaComoTexto());
  if (!lembradas.empty())
    for (int i = 0; i < tabelaUFs_.Count(); ++i)
      tabelaUFs_[i].CidadesCarregadas = lembradas.find(tabelaUFs_[i].UF) != std::string::npos;
}

void TVektIBGE::CarregarCidadesDaUF(int codUF) {
  CarregarUFs();
  const int index = tabelaUFs_.IndiceDoCodigo(codUF);
  if (index < 0)
    throw EVektIBGEException("Código da UF: " + std::to_string(codUF) + " inválido");
  TVektIBGEUF &uf = tabelaUFs_[index];
  if (uf.CidadesCarregadas)
    return;
  const std::string codigo = codUF < 10 ? "0" + std::to_string(codUF) : std::to_string(codUF);
  Buscar("/api/v1/localidades/estados/" + codigo + "/municipios");
  tabelaCidades_.CarregarDoJSON(RespostaComoTexto());
  // Set only after the reply was parsed: an exception before this leaves the state unloaded, and
  // the next search asks again.
  uf.CidadesCarregadas = true;
  GravarCache();
}

void TVektIBGE::CarregarTodasCidades() {
  CarregarUFs();
  bool todas = true;
  for (int i = 0; i < tabelaUFs_.Count(); ++i)
    todas = todas && tabelaUFs_[i].CidadesCarregadas;
  if (todas)
    return;
  // The reply covers every state, so the cities loaded before are dropped rather than kept beside
  // their copies.
  tabelaCidades_.Clear();
  Buscar("/api/v1/localidades/municipios");
  tabelaCidades_.CarregarDoJSON(RespostaComoTexto());
  for (int i = 0; i < tabelaUFs_.Count(); ++i)
    tabelaUFs_[i].CidadesCarregadas = true;
  GravarCache();
}

void TVektIBGE::MontarLinhasCache(runtime::TStringList &linhas) {
  // City codes start with the state's two digits, so sorting by code brings each state's cities
  // together and its line is written once, ahead of them: cities of 33, 33 and 35 give state,
  // city, city, state, city. The table itself is left in this order.
  tabelaCidades_.OrdenarPorCodigo();
  linhas.Clear();
  int anterior = 0;
  for (int i = 0; i < tabelaCidades_.Count(); ++i) {
    const TVektIBGECidade &cidade = tabelaCidades_[i];
    if (cidade.CodUF != anterior && cidade.CodUF > 0) {
      const int uf = tabelaUFs_.IndiceDoCodigo(cidade.CodUF);
      if (uf >= 0)
        linhas.Add(tabelaUFs_[uf].LinhaCache());
    }
    anterior = cidade.CodUF;
    linhas.Add(cidade.LinhaCache());
  }
}

void TVektIBGE::GravarCache() {
  const std::string file = CacheArquivo();
  if (file.empty() && !OnGravarCache)
    return;
  if (tabelaUFs_.Count() == 0)
    throw EVektIBGEException("Tabelas de UF não está na memória");
  if (tabelaCidades_.Count() == 0)
    throw EVektIBGEException("Tabelas de Cidades não está na memória");
  runtime::TStringList linhas;
  MontarLinhasCache(linhas);
  bool tratado = false;
  if (OnGravarCache)
    OnGravarCache(linhas, tratado);
  // Whole or not at all: half a cache would answer its missing states with nothing.
  if (!tratado && !file.empty())
    runtime::WriteFileAtomically(file, linhas.Text());
}

int TVektIBGE::BuscarMunicipioPorCodigo(int codigo) {
  cidades_.Clear();
  if (codigo == 0)
    throw EVektIBGEException("Código do Município deve ser informado");
  // The first two digits are the state's code: 3550308 loads state 35.
  CarregarCidadesDaUF(runtime::StrToIntDef(std::to_string(codigo).substr(0, 2), 0));
  const int index = tabelaCidades_.IndiceDoCodigo(codigo);
  if (index >= 0)
    cidades_.AdicionarCopia(tabelaCidades_[index]);
  if (OnBuscaEfetuada)
    OnBuscaEfetuada(*this);
  return cidades_.Count();
}

int TVektIBGE::BuscarMunicipioPorNome(const std::string &nome, const std::string &uf, bool exato) {
  cidades_.Clear();
  if (runtime::Trim(nome).empty())
    throw EVektIBGEException("Nome do Município deve ser informado");
  int codUF = 0;
  if (!runtime::Trim(uf).empty()) {
    codUF = CodigoDaUF(runtime::Trim(uf));
    if (codUF == -1)
      throw EVektIBGEException("UF " + uf + " não encontrada");
    CarregarCidadesDaUF(codUF);
  } else {
    CarregarTodasCidades();
  }
  const std::string chave = ChaveDeMunicipio(nome, IgnorarCaixaEAcentos());
  // Looked up after loading, because GravarCache sorts the table again and would make an earlier
  // index wrong.
  int index = tabelaCidades_.IndiceDoNome(chave, exato);
  for (; index >= 0 && index < tabelaCidades_.Count(); ++index) {
    const TVektIBGECidade &cidade = tabelaCidades_[index];
    // Matches are neighbours, so the first key that differs ends the walk. Cities of other states
    // are passed over; an exact search stops at its first hit, while a prefix search goes on
    // collecting.
    if (exato ? cidade.MunicipioChave != chave : !cidade.MunicipioChave.starts_with(chave))
      break;
    if (codUF == 0 || codUF == cidade.CodUF) {
      cidades_.AdicionarCopia(cidade);
      if (exato)
        break;
    }
  }
  if (OnBuscaEfetuada)
    OnBuscaEfetuada(*this);
  return cidades_.Count();
}

int TVektIBGE::CodigoDaUF(const std::string &uf) {
  if (tabelaUFs_.Count() == 0)
    CarregarUFs();
  const std::string sigla = runtime::UpperCase(uf);
  for (int i = 0; i < tabelaUFs_.Count(); ++i)
    if (tabelaUFs_[i].UF == sigla)
      return tabelaUFs_[i].CodUF;
  return -1;
}
} // namespace vekt::net
