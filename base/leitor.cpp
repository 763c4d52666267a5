#include "base/leitor.h"

#include "base/exception.h"
#include "base/numbers.h"
#include "base/strings.h"
#include "base/xml_text.h"
#include "platform/runtime/numbers.h"
#include "platform/runtime/text.h"

namespace vekt::base {
using runtime::Copy;
using runtime::Pos;
using runtime::Trim;
using runtime::UpperCase;

// Slot 0 and the ten group levels.
constexpr int NumeroDeNiveis = 11;

TConversorDeCampo &ConversorDeCampo() {
  static TConversorDeCampo conversor;
  return conversor;
}

TLeitor::TLeitor() {
  for (int i = 0; i < NumeroDeNiveis; ++i)
    NiveisDeGrupo.Add("");
}

bool TLeitor::LerArquivo(const std::string &nomeArquivo) {
  runtime::TStringList linhas;
  linhas.LoadFromFile(nomeArquivo);
  Arquivo = linhas.Text();
  return true;
}

int TLeitor::PosicaoDesde(std::string_view padrao, std::string_view texto, int inicio) {
  return runtime::PosEx(padrao, texto, inicio);
}

int TLeitor::UltimaPosicao(std::string_view padrao, std::string_view texto) {
  return PosicaoDaUltimaOcorrencia(padrao, texto);
}

// Position of the closing tag of a group: "</TAG>", or "</TAG:" for a tag
// that goes on after a colon; 0 when neither is there.
static int PosicaoDoFechamento(std::string_view tagFim, std::string_view texto) {
  const std::string fechamento = "</" + std::string(tagFim);
  if (const int p = Pos(fechamento + ">", texto); p > 0)
    return p;
  return Pos(fechamento + ":", texto);
}

std::string TLeitor::ExtrairGrupo(int nivel, std::string_view tag, std::string_view tagFim,
                                  int ocorrencia) {
  NiveisDeGrupo.Put(0, Arquivo);
  const std::string nome = Trim(tag);
  std::string fim = Trim(tagFim);
  if (fim.empty())
    fim = nome;
  const int tamanhoFim = static_cast<int>(fim.size());
  // Checked first: a level past the last raises before anything changes.
  std::string texto = NiveisDeGrupo.Get(nivel - 1);
  NiveisDeGrupo.Get(nivel);
  Grupo.clear();

  for (int i = 1; i < ocorrencia; ++i) {
    const int fechamento = Pos("</" + fim + ">", texto);
    // An unclosed group ends the text: no later occurrence can be told apart.
    texto = fechamento > 0 ? Copy(texto, fechamento + tamanhoFim + 3) : "";
  }
  int fechamento = PosicaoDoFechamento(fim, texto);
  if (fechamento == 0)
    return ""; // a group without its closing tag is not a group
  texto = Copy(texto, 1, fechamento + tamanhoFim + 2);

  int inicio = Pos("<" + nome + ">", texto);
  if (inicio == 0)
    inicio = Pos("<" + nome + " ", texto);
  if (inicio == 0)
    inicio = Pos("<" + nome + ":", texto);
  if (inicio == 0)
    return "";
  texto = Copy(texto, inicio);
  fechamento = PosicaoDoFechamento(fim, texto);
  const std::string resultado = runtime::TrimRight(Copy(texto, 1, fechamento + tamanhoFim + 2));
  NiveisDeGrupo.Put(nivel, resultado);
  Grupo = resultado;
  return resultado;
}

// A date part read from its character positions; StrToInt raises on anything
// that is not a number.
static int Parte(const std::string &conteudo, int inicio, int tamanho) {
  return runtime::StrToInt(Copy(conteudo, inicio, tamanho));
}

static runtime::TDateTime Data(int ano, int mes, int dia) {
  return runtime::EncodeDate(ano, mes, dia);
}

static runtime::TDateTime Hora(int hora, int minuto, int segundo) {
  return runtime::EncodeTime(hora, minuto, segundo, 0);
}

// The three layouts of a date and time: ISO (2024-05-06T10:20:30, any offset
// after it ignored), and day first with a blank or "T" at 11 or with the hour
// right after the year. Missing seconds read as 0.
static double LerDataHora(const std::string &conteudo) {
  const auto segundos = [&conteudo](int inicio) {
    return runtime::StrToIntDef(Copy(conteudo, inicio, 2), 0);
  };
  if (conteudo.find('/') == std::string::npos)
    return Data(Parte(conteudo, 1, 4), Parte(conteudo, 6, 2), Parte(conteudo, 9, 2)).Value() +
           Hora(Parte(conteudo, 12, 2), Parte(conteudo, 15, 2), segundos(18)).Value();
  const double data =
      Data(Parte(conteudo, 7, 4), Parte(conteudo, 4, 2), Parte(conteudo, 1, 2)).Value();
  const char separador = runtime::CharAt(conteudo, 11);
  if (separador == 'T' || separador == ' ')
    return data + Hora(Parte(conteudo, 12, 2), Parte(conteudo, 15, 2), segundos(18)).Value();
  return data + Hora(Parte(conteudo, 11, 2), Parte(conteudo, 14, 2), segundos(17)).Value();
}

static runtime::Variant Converter(TTipoDeCampo tipo, const std::string &tag,
                                  const std::string &conteudo, bool floatIsIntString) {
  const bool vazio = conteudo.empty();
  if (const int casas = CasasDecimais(tipo); casas > 0)
    return floatIsIntString ? TextoInteiroParaFloat(conteudo, static_cast<int16_t>(casas))
                            : TextoParaFloatPadrao(conteudo, 0);
  switch (tipo) {
  case tdcTexto:
    return DecodificarEntidades(conteudo);
  case tdcNumerico:
    return conteudo;
  case tdcInteiro:
    return vazio ? 0 : runtime::StrToIntDef(Trim(ExtrairDigitos(conteudo)), 0);
  case tdcInteiro64:
    return vazio ? int64_t{0} : runtime::StrToInt64Def(Trim(ExtrairDigitos(conteudo)), 0);
  case tdcDataHora:
    return vazio ? 0.0 : LerDataHora(conteudo);
  case tdcDataHoraCompacta:
    return vazio
               ? 0.0
               : Data(Parte(conteudo, 1, 4), Parte(conteudo, 5, 2), Parte(conteudo, 7, 2)).Value() +
                     Hora(Parte(conteudo, 9, 2), Parte(conteudo, 11, 2), Parte(conteudo, 13, 2))
                         .Value();
  default:
    break;
  }
  if (tipo != tdcData && tipo != tdcHora && tipo != tdcDataCompacta && tipo != tdcHoraCompacta &&
      tipo != tdcDataBR && tipo != tdcDataBRCompacta)
    throw EVektException("Tag <" + tag + "> com conteúdo inválido. " + conteudo);
  if (vazio)
    return runtime::TDateTime();
  switch (tipo) {
  case tdcData:
    return Data(Parte(conteudo, 1, 4), Parte(conteudo, 6, 2), Parte(conteudo, 9, 2));
  case tdcHora:
    return Hora(Parte(conteudo, 1, 2), Parte(conteudo, 4, 2), Parte(conteudo, 7, 2));
  case tdcDataCompacta:
    return Data(Parte(conteudo, 1, 4), Parte(conteudo, 5, 2), Parte(conteudo, 7, 2));
  case tdcHoraCompacta:
    return Hora(Parte(conteudo, 1, 2), Parte(conteudo, 3, 2), Parte(conteudo, 5, 2));
  case tdcDataBR:
    return Data(Parte(conteudo, 7, 4), Parte(conteudo, 4, 2), Parte(conteudo, 1, 2));
  default: // tdcDataBRCompacta
    return Data(Parte(conteudo, 5, 4), Parte(conteudo, 3, 2), Parte(conteudo, 1, 2));
  }
}

runtime::Variant TLeitor::LerCampo(TTipoDeCampo tipo, std::string_view tag,
                                   std::string_view tagLimite) {
  // Names are matched in the upper-cased group; the content is cut from the
  // group itself at the same positions.
  const std::string nome = UpperCase(Trim(tag));
  const std::string grupoMaiusculo = UpperCase(Grupo);
  const std::string abertura = "<" + nome + ">";
  const std::string fechamento = "</" + nome + ">";
  int inicio = Pos(abertura, grupoMaiusculo);
  int limite = 0;
  if (const std::string fim = UpperCase(Trim(tagLimite)); !fim.empty()) {
    limite = Pos("<" + fim + ">", grupoMaiusculo);
    if (limite == 0)
      limite = inicio;
  } else {
    limite = Pos(fechamento, grupoMaiusculo);
  }
  std::string conteudo;
  if (inicio <= limite) {
    if (inicio == 0) // a start tag with attributes ends at the last '>' before the limit
      inicio = limite == 0 ? 1 : UltimaPosicao(">", Copy(Grupo, 1, limite)) + 1;
    else
      inicio += static_cast<int>(abertura.size());
    if (const int fim = Pos(fechamento, grupoMaiusculo); fim > 0)
      conteudo = Trim(Copy(Grupo, inicio, fim - inicio));
  }
  if (const TConversorDeCampo &conversor = ConversorDeCampo(); conversor) {
    runtime::Variant resultado;
    if (conversor(tipo, nome, conteudo, resultado))
      return resultado;
  }
  return Converter(tipo, nome, conteudo, FloatIsIntString);
}

// Where attribute \p nome starts in \p texto at or after \p inicio: "nome=",
// else "nome " (a blank before the equals sign); a name given with its "="
// is searched as it is.
static int PosicaoDoAtributo(const std::string &nome, std::string_view texto, int inicio) {
  if (nome.ends_with('='))
    return runtime::PosEx(nome, texto, inicio);
  if (const int p = runtime::PosEx(nome + "=", texto, inicio); p > 0)
    return p;
  return runtime::PosEx(nome + " ", texto, inicio);
}

std::string TLeitor::LerAtributo(std::string_view atributo, std::string_view tag) {
  const std::string nome = Trim(atributo);
  if (nome.empty())
    return "";
  const std::string dono = Trim(tag);
  const int posicaoTag = dono.empty() ? 0 : Pos(dono, Grupo);
  int posicao = PosicaoDoAtributo(nome, Grupo, 1);
  if (posicaoTag > 0 && posicao < posicaoTag)
    posicao = PosicaoDoAtributo(nome, Grupo, posicaoTag);
  if (posicao == 0)
    return "";
  std::string resto = Trim(Copy(Grupo, posicao + static_cast<int>(nome.size())));
  const size_t duplas = resto.find('"');
  const size_t simples = resto.find('\'');
  char aspas = '"';
  if (simples != std::string::npos && (duplas == std::string::npos || simples < duplas))
    aspas = '\'';
  else if (duplas == std::string::npos)
    return "";
  resto = Trim(resto.substr(resto.find(aspas) + 1));
  const std::string valor = resto.substr(0, resto.find(aspas));
  return valor.empty() ? "" : DecodificarTextoXml(valor);
}
} // namespace vekt::base
