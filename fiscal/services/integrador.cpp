/*
 * Trades one XML request for one XML answer through two folders shared with another program,
 * pairing them by session number. Enviar settles the number, has the request text built, and hands
 * it to EnviaComando, which publishes the file, polls the output folder and unwraps the answer;
 * Enviar then splits the result at each "|". The writers of a request share one generator, so the
 * frame, the parameters and the closing tags must be written in that order. The caller is blocked
 * until an answer arrives or the deadline passes, and the failures raised here are logged first.
 */
#include "fiscal/services/integrador.h"

#include "base/files.h"
#include "platform/runtime/clock.h"
#include "platform/runtime/datetime.h"
#include "platform/runtime/files.h"
#include "platform/runtime/numbers.h"
#include "platform/runtime/text.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <random>
#include <vector>

namespace vekt::fiscal::services {
namespace fs = std::filesystem;
using base::tdcInteiro;
using base::tdcTexto;

// The files are UTF-8; the text inside the program is Windows-1252.
static std::string ParaArquivo(const std::string &texto) {
  return runtime::Cp1252ToUtf8(texto);
}

static std::string DoArquivo(const std::string &bytes) {
  std::string texto;
  // Bytes that do not convert are returned unchanged, so such an answer can still be searched for
  // its session number.
  return runtime::TryUtf8ToCp1252(bytes, texto) ? texto : bytes;
}

static std::string ComBarraFinal(const std::string &pasta) {
  std::string valor = runtime::Trim(pasta);
  // A blank folder stays empty instead of turning into "/", the root; " /a/b " becomes "/a/b/".
  if (!valor.empty() && valor.back() != '/')
    valor += '/';
  return valor;
}

// The text between a group's start tag and its end tag.
static std::string ConteudoDoGrupo(const std::string &grupo) {
  // First ">" and last "</", so nested tags stay inside the result. In "<Erro>x</Erro>" they are
  // at 5 and 7, which leaves the one character at 6. An empty group comes back empty, and
  // EnviaComando's fallbacks rely on that.
  const size_t inicio = grupo.find('>');
  const size_t fim = grupo.rfind("</");
  if (inicio == std::string::npos || fim == std::string::npos || fim < inicio)
    return grupo;
  return grupo.substr(inicio + 1, fim - inicio - 1);
}

static uint64_t AgoraMs() {
  // Monotonic time: a change of the system's date or hour neither shortens nor extends a wait.
  return runtime::CurrentClock().MonotonicMs();
}

static void Dormir(int ms) {
  runtime::CurrentClock().Sleep(std::chrono::milliseconds(ms));
}

void TIntegradorResposta::LerResposta(const std::string &resposta) {
  // Reset before parsing, so an answer without an Integrador group leaves nothing of the previous
  // one; Clear passes an empty text for this effect.
  identificador_ = 0;
  codigo_.clear();
  valor_.clear();
  leitor_.Arquivo = resposta;
  if (leitor_.ExtrairGrupo(1, "Integrador").empty())
    return;
  if (!leitor_.ExtrairGrupo(2, "Identificador").empty())
    identificador_ = leitor_.LerCampo(tdcInteiro, "valor").AsInteger();
  if (!leitor_.ExtrairGrupo(2, "IntegradorResposta").empty()) {
    codigo_ = leitor_.LerCampo(tdcTexto, "Codigo").AsString();
    valor_ = leitor_.LerCampo(tdcTexto, "Valor").AsString();
  }
}

void TMetodo::GerarXml(int Identificador, const std::string &Componente,
                       const std::string &Metodo) {
  // The groups opened here, except Identificador, stay open until Finalizar. GerarGrupoParametros
  // must keep its value between the two calls, or the Parametros tags no longer pair up.
  gerador_.GravarGrupo("Integrador");
  gerador_.GravarGrupo("Identificador");
  gerador_.GravarCampo(tdcTexto, "", "Valor", 1, 99, 1, runtime::IntToStr(Identificador),
                       "Valor do Identificador");
  gerador_.GravarGrupo("/Identificador");
  gerador_.GravarGrupo("Componente Nome=\"" + Componente + "\"");
  gerador_.GravarGrupo("Metodo Nome=\"" + Metodo + "\"");
  if (GerarGrupoParametros)
    gerador_.GravarGrupo("Parametros");
}

void TMetodo::Finalizar() {
  if (GerarGrupoParametros)
    gerador_.GravarGrupo("/Parametros");
  gerador_.GravarGrupo("/Metodo");
  gerador_.GravarGrupo("/Componente");
  gerador_.GravarGrupo("/Integrador");
}

void TParametro::GerarXml(const std::string &Nome, const std::string &Valor) {
  gerador_.GravarGrupo("Parametro");
  gerador_.GravarCampo(tdcTexto, "", "Nome", 1, 99, 1, Nome, "Nome do Parâmetro");
  // The last argument is false for a value holding a CDATA section, whose markup has to reach the
  // file as it is.
  gerador_.GravarCampo(tdcTexto, "", "Valor", 1, 99, 1, Valor, "Valor do Parâmetro",
                       Valor.find("<![CDATA[") == std::string::npos);
  gerador_.GravarGrupo("/Parametro");
}

void TComandoIntegrador::Clear() {
  erro_.clear();
  erroTimeout_ = false;
  resposta_.LerResposta("");
}

void TComandoIntegrador::SetPastaInput(const std::string &value) {
  if (value != pastaInput_)
    pastaInput_ = ComBarraFinal(value);
}

void TComandoIntegrador::SetPastaOutput(const std::string &value) {
  if (value != pastaOutput_)
    pastaOutput_ = ComBarraFinal(value);
}

// Every raise is logged first.
void TComandoIntegrador::Raise(const std::string &mensagem) {
  owner_.GravarLog("EComandoIntegradorException: " + mensagem);
  throw EComandoIntegradorException(mensagem);
}

void TComandoIntegrador::CopiarParaBackup(const std::string &nomeArquivo,
                                          const std::string &texto) {
  if (pastaBackup_.empty())
    return;
  // The backup folder is stored as given, unlike the input and output ones, so its slash is added
  // here. Copies are grouped in one folder per day, and only the last extension is replaced:
  // "/in/foo-7.tmp" is kept as "foo-7.xml".
  const std::string pasta =
      ComBarraFinal(pastaBackup_) + runtime::FormatDateTime("yyyymmdd", runtime::Date()) + "/";
  base::GravarArquivoTexto(pasta + fs::path(nomeArquivo).stem().string() + ".xml",
                           ParaArquivo(texto), true);
}

// Written as ".tmp" and renamed, so the Integrador never takes half a request.
std::string TComandoIntegrador::CriarArquivo(const std::string &base, const std::string &xml) {
  const std::string tmp = base + ".tmp";
  const std::string arquivo = base + ".xml";
  owner_.GravarLog("Criando arquivo: " + tmp);
  try {
    runtime::WriteFileAtomically(tmp, ParaArquivo(xml));
  } catch (const runtime::Exception &) {
    // reported below, in the exchange's own words
  }
  if (!runtime::FileExists(tmp))
    Raise("Erro ao criar o arquivo: " + tmp);
  CopiarParaBackup(tmp, xml);
  owner_.GravarLog("Renomeando arquivo: " + tmp + " para: " + arquivo);
  // Both names lie in the same folder, so the rename only changes the name, and the ".xml" appears
  // with its content complete.
  if (std::rename(runtime::PathOfText(tmp).c_str(), runtime::PathOfText(arquivo).c_str()) != 0)
    Raise("Erro ao renomear o arquivo: " + tmp + " para: " + arquivo);
  return arquivo;
}

std::string TComandoIntegrador::EnviaComando(int numeroSessao, const std::string &nomeComando,
                                             int timeout, const std::string &xml) {
  // Drops the previous outcome, so Erro, ErroTimeout and IntegradorResposta speak of this call
  // alone.
  Clear();
  const std::string base =
      pastaInput_ + runtime::LowerCase(nomeComando) + "-" + runtime::IntToStr(numeroSessao);
  std::string arquivo = CriarArquivo(base, xml);

  // With Timeout at 30, an argument of 0 waits 30 s, 10 is raised to 25 s, and 60 stays 60 s.
  const int segundos = std::max(timeout < 1 ? timeout_ : timeout, 25);
  const uint64_t prazo = AgoraMs() + static_cast<uint64_t>(segundos) * 1000;
  uint64_t proximaVerificacao = AgoraMs() + 5000;
  std::string resposta = AguardaArqResposta(numeroSessao);
  // The deadline is tested between polls only, and a poll sleeps too, so the real wait can run
  // somewhat past it.
  while (resposta.empty() && AgoraMs() <= prazo) {
    Dormir(100);
    resposta = AguardaArqResposta(numeroSessao);
    // On an answer this goes back to the loop condition, which ends the loop, so an answered
    // request is not published again.
    if (!resposta.empty() || AgoraMs() <= proximaVerificacao)
      continue;
    proximaVerificacao = AgoraMs() + 5000;
    // Not taken: published again under a new name, in case the Integrador
    // missed or refused the file.
    if (runtime::FileExists(arquivo)) {
      owner_.GravarLog("Apagando arquivo não processado: " + arquivo);
      // The old file goes before the new one appears, so two copies of the request do not wait
      // side by side. The new name is built from the base, not from the last name, so time
      // suffixes do not pile up.
      runtime::DeleteFile(arquivo);
      arquivo = CriarArquivo(base + "-" + runtime::FormatDateTime("HHNNSS", runtime::Now()), xml);
    }
  }
  // Done after a timeout as well: a request left behind could be carried out once the caller has
  // given up on it.
  if (runtime::FileExists(arquivo)) {
    owner_.GravarLog("Apagando arquivo: " + arquivo);
    runtime::DeleteFile(arquivo);
  }
  if (resposta.empty()) {
    // Set before Raise, which does not return.
    erroTimeout_ = true;
    Raise("Sem Resposta do Integrador");
  }

  CopiarParaBackup(nomeComando + "-resposta-" + runtime::IntToStr(numeroSessao) + ".xml", resposta);
  owner_.GravarLog("RespostaIntegrador: " + resposta);
  resposta_.LerResposta(resposta);
  // The whole answer is returned and Erro stays empty, so Enviar treats this code as an ordinary
  // result.
  if (resposta_.Codigo() == "EE")
    return resposta;
  leitor_.Arquivo = resposta;
  std::string resultado = ConteudoDoGrupo(leitor_.ExtrairGrupo(1, "retorno"));
  if (resultado.empty())
    resultado = ConteudoDoGrupo(leitor_.ExtrairGrupo(1, "Resposta"));
  erro_ = ConteudoDoGrupo(leitor_.ExtrairGrupo(1, "Erro"));
  // Only an answer with neither result nor error text is returned whole. With error text alone the
  // result stays empty, which Enviar turns into an exception carrying Erro.
  if (resultado.empty() && erro_.empty())
    resultado = resposta;
  return resultado;
}

std::string TComandoIntegrador::AguardaArqResposta(int numeroSessao) {
  // A single pass over the folder; the repetition is in EnviaComando.
  owner_.GravarLog(runtime::DateTimeToStr(runtime::Now()) +
                   " - AguardaArqResposta, sessao: " + runtime::IntToStr(numeroSessao));
  std::vector<std::string> arquivos;
  std::error_code erro;
  // With the error code given, a folder that cannot be opened yields no entries instead of an
  // exception, and the caller simply polls again.
  for (const auto &entrada : fs::directory_iterator(runtime::PathOfText(pastaOutput_), erro))
    if (entrada.path().extension() == ".xml")
      arquivos.push_back(runtime::TextOfPath(entrada.path().string()));
  // Directory order is unspecified; sorting makes the first name win if two files carry the same
  // session.
  std::sort(arquivos.begin(), arquivos.end());
  Dormir(50);
  base::TLeitor leitor;
  for (const std::string &arquivo : arquivos) {
    std::string texto;
    // The Integrador may still be writing it: a few tries before giving up.
    for (int tentativa = 0;; ++tentativa) {
      try {
        texto = DoArquivo(runtime::ReadFileBytes(arquivo));
        break;
      } catch (const runtime::Exception &) {
        // Six reads with five pauses of 500 ms, so one unreadable file can hold a poll for 2.5 s.
        // Its text then stays empty, matches no session, and the file is left for the next poll.
        if (tentativa == 5)
          break;
        Dormir(500);
      }
    }
    leitor.Arquivo = texto;
    if (leitor.ExtrairGrupo(1, "Identificador").empty() ||
        leitor.LerCampo(tdcInteiro, "Valor").AsInteger() != numeroSessao)
      continue;
    // Removed once its text is in memory, so a later poll does not find the same answer again.
    runtime::DeleteFile(arquivo);
    return runtime::Trim(texto);
  }
  return "";
}

TVektIntegrador::TVektIntegrador(runtime::TComponent *owner)
    : base::TVektComponent(owner), comandoIntegrador_(std::make_unique<TComandoIntegrador>(*this)) {
  Clear();
}

TVektIntegrador::~TVektIntegrador() = default;

void TVektIntegrador::Clear() {
  // The method and component names are kept, as are the fields of the last answer.
  numeroSessao_ = 0;
  parametros_.Clear();
}

void TVektIntegrador::SetNomeMetodo(const std::string &nome, bool homologacao) {
  nomeMetodo_ = homologacao ? "H" + nome : nome;
}

void TVektIntegrador::GravarLog(const std::string &texto) {
  bool tratado = false;
  if (OnGravarLog)
    OnGravarLog(texto, tratado);
  // Without a handler the line goes to the file; with neither handler nor file name it is dropped.
  if (!tratado && !ArqLOG.empty())
    base::GravarLinhaDeLog(
        ArqLOG, runtime::FormatDateTime("dd/mm/yy hh:nn:ss:zzz", runtime::Now()) + " - " + texto);
}

// Each request starts from an empty output: the writer keeps what it wrote.
std::string TVektIntegrador::GerarXml(int numeroSessao) {
  gerador_.ArquivoFormatoXML.clear();
  gerador_.LayoutArquivoTXT.Clear();
  metodo_.GerarXml(numeroSessao, nomeComponente_, nomeMetodo_);
  for (int i = 0; i < parametros_.Count(); ++i)
    parametro_.GerarXml(parametros_.Names(i), parametros_.ValueFromIndex(i));
  metodo_.Finalizar();
  return gerador_.ArquivoFormatoXML;
}

std::string TVektIntegrador::Enviar(bool AddSession) {
  const auto raise = [this](const std::string &mensagem) {
    GravarLog("EIntegradorException: " + mensagem);
    throw EIntegradorException(mensagem);
  };
  // Cleared up front, so a call that fails leaves no fields of an earlier answer.
  respostas_.Clear();
  comandoIntegrador_->Clear();

  static std::mt19937 aleatorio{std::random_device{}()};
  std::uniform_int_distribution<int> sorteio(0, 999998);
  numeroSessao_ = sorteio(aleatorio);
  if (OnGetNumeroSessao)
    OnGetNumeroSessao(numeroSessao_);
  // Tested after the handler, so a zero or negative number it supplies is replaced by a new draw.
  if (numeroSessao_ <= 0)
    numeroSessao_ = sorteio(aleatorio);
  const std::string sessao = runtime::IntToStr(numeroSessao_);
  // Placed first because GerarXml writes the parameters in list order; for session 42 the entry
  // becomes the name "numeroSessao" with the value "42".
  if (AddSession)
    parametros_.Insert(0, "numeroSessao=" + sessao);

  const std::string xml = GerarXml(numeroSessao_);
  if (nomeMetodo_.empty())
    raise("NomeMetodo não definido");
  // The time keeps file names of successive calls apart. EnviaComando lower-cases this and appends
  // the session, so method "Foo" in session 42 gives "foo-", fourteen digits and "-42.xml".
  const std::string comando =
      nomeMetodo_ + "-" + runtime::FormatDateTime("yyyymmddhhnnss", runtime::Now());
  GravarLog("Sessão: " + sessao + ", Dados: " + xml);
  std::string resultado = comandoIntegrador_->EnviaComando(numeroSessao_, comando, 0, xml);
  GravarLog("Sessão: " + sessao + ", Resposta: " + resultado);
  if (resultado.empty())
    raise(comandoIntegrador_->Erro().empty() ? "Sem resposta do Integrador"
                                             : comandoIntegrador_->Erro());
  // Strips a leading backslash and quote, two characters, which would otherwise end up in the
  // first field.
  if (resultado.rfind("\\\"", 0) == 0)
    resultado.erase(0, 2);
  size_t inicio = 0;
  for (;;) {
    const size_t barra = resultado.find('|', inicio);
    // At the last field barra is npos and the huge length is cut at the end of the text. Empty
    // fields are kept, so positions hold: "a||b" gives "a", "" and "b", and a text without "|"
    // gives one field.
    respostas_.Add(resultado.substr(inicio, barra - inicio));
    if (barra == std::string::npos)
      break;
    inicio = barra + 1;
  }
  return resultado;
}
} // namespace vekt::fiscal::services
