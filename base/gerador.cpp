/*
 * Turns typed values into XML text and, when TXT template lines are loaded, fills their
 * placeholders with the same values. For a field, GravarCampo gets the text and an empty flag by
 * kind, checks the length, records alerts and only then writes. GravarGrupo moves the state that
 * fields lean on: the indentation level, the open-group path shown in alerts and the current TXT
 * group. A group therefore has to be written before its fields; under SomenteValidar the path is
 * still kept, while groups and fields leave both outputs untouched.
 */
#include "base/gerador.h"

#include <functional>

#include "base/numbers.h"
#include "base/strings.h"
#include "base/xml_text.h"
#include "platform/runtime/decimal.h"
#include "platform/runtime/numbers.h"
#include "platform/runtime/text.h"

#include <cmath>

namespace vekt::base {
using runtime::Copy;
using runtime::Pos;
using runtime::Trim;
using runtime::UpperCase;

int CasasDecimais(TTipoDeCampo tipo) {
  switch (tipo) {
  case tdcDecimal1:
    return 1;
  case tdcDecimal2:
    return 2;
  case tdcDecimal3:
    return 3;
  case tdcDecimal4:
    return 4;
  case tdcDecimal5:
    return 5;
  case tdcDecimal6:
    return 6;
  case tdcDecimal7:
    return 7;
  case tdcDecimal8:
    return 8;
  case tdcDecimal10:
    return 10;
  default:
    return 0;
  }
}

std::string PrepararTextoXML(std::string_view texto, bool retirarEspacos, bool retirarAcentos,
                             bool trocarQuebras, std::string_view quebraLinha) {
  std::string result(texto);
  if (retirarAcentos)
    result = RemoverAcentos(result);
  result = ConverterEntidadesXML(result, false, false);
  // One pass only halves a run of blanks, hence the loop: four become two, then one. Blanks that
  // quebraLinha brings in later are not collapsed.
  if (retirarEspacos)
    while (result.find("  ") != std::string::npos)
      result = runtime::StringReplace(result, "  ", " ", runtime::rfReplaceAll);
  if (trocarQuebras)
    result = TrocarQuebrasDeLinha(result, quebraLinha);
  return Trim(result);
}

namespace {
// The text a field's value gives, and whether it counts as not informed.
struct TextoDoCampo {
  std::string texto;
  // Kept apart from texto because a zero number or the zero date still has text: an optional 0
  // gives "0" here with vazio set.
  bool vazio = false;
};
} // namespace

static bool EhDataZero(runtime::TDateTime value) {
  int year, month, day;
  runtime::DecodeDate(value, year, month, day);
  return year == 1899 && month == 12 && day == 30;
}

static TextoDoCampo TextoDeData(TTipoDeCampo tipo, runtime::TDateTime value) {
  int year, month, day, hour, minute, second, msec;
  runtime::DecodeDateTime(value, year, month, day, hour, minute, second, msec);
  const std::string data =
      InteiroComZeros(year, 4) + "-" + InteiroComZeros(month, 2) + "-" + InteiroComZeros(day, 2);
  const std::string hora = InteiroComZeros(hour, 2) + ":" + InteiroComZeros(minute, 2) + ":" +
                           InteiroComZeros(second, 2);
  // Midnight counts as not informed for the time-only kinds, whatever ocorrencias says, and
  // milliseconds are ignored: 00:00:00.500 is zero too. The kinds with a date look at the date
  // alone.
  const bool horaZero = hour == 0 && minute == 0 && second == 0;
  switch (tipo) {
  case tdcData:
    return {data, EhDataZero(value)};
  case tdcDataHora:
    return {data + "T" + hora, EhDataZero(value)};
  case tdcHora:
    return {hora, horaZero};
  case tdcDataCompacta:
    // The compact kinds keep just the digits of the long form: 2024-03-05 becomes 20240305, and
    // with the time 07:08:09 the last kind gives 20240305070809.
    return {ExtrairDigitos(data), EhDataZero(value)};
  case tdcHoraCompacta:
    return {ExtrairDigitos(hora), horaZero};
  case tdcDataBR:
    return {InteiroComZeros(day, 2) + "/" + InteiroComZeros(month, 2) + "/" +
                InteiroComZeros(year, 4),
            EhDataZero(value)};
  default: // tdcDataHoraCompacta
    return {ExtrairDigitos(data + "T" + hora), EhDataZero(value)};
  }
}

// The text and the empty flag of a decimal kind; widens \p min and \p max
// for the separator unless decimals are suppressed.
static TextoDoCampo TextoDecimal(const TGerador &gerador, TTipoDeCampo tipo,
                                 const runtime::Variant &valor, int16_t ocorrencias, int &min,
                                 int &max, const std::function<void(const std::string &)> &alerta) {
  TextoDoCampo campo;
  const int casas = CasasDecimais(tipo);
  // min and max refer to GravarCampo's own variables, so the widened limits also rule the size
  // check made afterwards. Limits 1 to 15 become 2 to 16: with tdcDecimal2 that is room for
  // thirteen digits, the separator and two decimals.
  if (!gerador.Opcoes.SuprimirDecimais) {
    ++min; // room for the separator
    ++max;
  }
  const char separador = gerador.Opcoes.DecimalChar;
  double numero = 0;
  bool convertido = false;
  try {
    numero = valor.AsDouble();
    convertido = std::isfinite(numero);
  } catch (const runtime::EVariantError &) {
  }
  if (convertido) {
    campo.texto = FloatParaTexto(numero, separador, MascaraDecimal(casas, false));
  } else {
    numero = 0;
    campo.texto = "0.00";
  }
  // The places the value really has are those of its 15 significant digits:
  // 0.1 + 0.2 has one, though the double holds more; 1E-5 has five.
  const runtime::TFloatRec decimal = runtime::FloatToDecimal(numero);
  // Digits after the separator are the digit count less the exponent: 12.345 has five digits and
  // exponent 2, so three places, one too many for tdcDecimal2. The alert does not stop the field.
  if (static_cast<int>(decimal.Digits.size()) - decimal.Exponent > casas)
    alerta("Numero máximo de casas decimais permitidas " + std::to_string(casas));
  if (gerador.Opcoes.SuprimirDecimais && numero == std::trunc(numero))
    campo.texto = FloatParaTexto(numero, separador, "0");
  // Zero is a proper value in a required field and means nothing to write in an optional one.
  campo.vazio = numero == 0 && ocorrencias == 0;
  campo.texto = runtime::ZeroPadLeft(campo.texto, min);
  return campo;
}

// The text and the empty flag of \p valor by its kind; \p alerta records the
// content problems found on the way.
static TextoDoCampo TextoDoValor(const TGerador &gerador, TTipoDeCampo tipo,
                                 const runtime::Variant &valor, int16_t ocorrencias, int &min,
                                 int &max, const std::function<void(const std::string &)> &alerta) {
  TextoDoCampo campo;
  switch (tipo) {
  case tdcTexto:
    campo.texto = Trim(runtime::VarToStr(valor));
    campo.vazio = campo.texto.empty();
    break;
  case tdcTextoBruto:
    campo.texto = runtime::VarToStr(valor);
    campo.vazio = campo.texto.empty();
    break;
  case tdcInteiro:
  case tdcInteiro64: {
    int64_t numero = 0;
    const std::string texto = runtime::VarToStr(valor);
    bool lido = false;
    if (tipo == tdcInteiro) {
      int numero32 = 0;
      lido = runtime::TryStrToInt(texto, numero32);
      numero = numero32;
    } else {
      lido = runtime::TryStrToInt64(texto, numero);
    }
    // Text that does not read as a whole number becomes "0" without an alert of its own: a
    // required field then carries zero and an optional one is left out.
    campo.texto = lido ? runtime::IntToStr(numero) : "0";
    // Has to come before the padding, which with min 3 turns "0" into "000".
    campo.vazio = campo.texto == "0" && ocorrencias == 0;
    campo.texto = runtime::ZeroPadLeft(campo.texto, min);
    break;
  }
  case tdcData:
  case tdcDataHora:
  case tdcHora:
  case tdcDataCompacta:
  case tdcHoraCompacta:
  case tdcDataBR:
  case tdcDataHoraCompacta:
    campo = TextoDeData(tipo, valor.AsDateTime());
    break;
  case tdcNumerico:
    campo.texto = Trim(runtime::VarToStr(valor));
    campo.vazio = campo.texto.empty();
    if (!EhNumerico(campo.texto))
      alerta("Conteúdo inválido");
    break;
  case tdcDecimal1:
  case tdcDecimal2:
  case tdcDecimal3:
  case tdcDecimal4:
  case tdcDecimal5:
  case tdcDecimal6:
  case tdcDecimal7:
  case tdcDecimal8:
  case tdcDecimal10:
    campo = TextoDecimal(gerador, tipo, valor, ocorrencias, min, max, alerta);
    break;
  case tdcZerosAEsquerda:
    campo.texto = Trim(runtime::VarToStr(valor));
    campo.vazio = campo.texto.empty();
    campo.texto = runtime::ZeroPadLeft(campo.texto, min);
    break;
  case tdcBooleano:
    campo.texto = valor.AsBoolean() ? "true" : "false";
    break;
  default: // no kind, or read-only: an element without text, never missing
    break;
  }
  return campo;
}

// The size and presence message, at most one, with the value after it.
static std::string MensagemDeTamanho(const TextoDoCampo &campo, int16_t ocorrencias, int min,
                                     int max, const runtime::Variant &valor) {
  std::string mensagem;
  // Counts bytes of the text before PrepararTextoXML runs, so an '&' counts as one although the
  // XML holds a longer entity.
  const int tamanho = static_cast<int>(campo.texto.size());
  if (ocorrencias == 1 && campo.vazio && min > 0)
    mensagem = "Nenhum valor informado";
  else if (tamanho > 0 && tamanho < min)
    mensagem = "Tamanho menor que o mínimo permitido";
  // Tested last, so it replaces an earlier message: a required tdcData holding the zero date has
  // ten characters and, with max 8, is reported as too long rather than missing.
  if (tamanho > max)
    mensagem = "Tamanho maior que o máximo permitido";
  if (!mensagem.empty() && mensagem != "Nenhum valor informado" && !campo.vazio)
    mensagem += " [" + runtime::VarToStr(valor) + "]";
  return mensagem;
}

void TGerador::GravarCampo(TTipoDeCampo tipo, std::string_view id, std::string_view tag,
                           int16_t min16, int16_t max16, int16_t ocorrencias,
                           const runtime::Variant &valor, std::string_view descricao,
                           bool parseTextoXML, std::string_view atributo) {
  if (ocorrencias < 0)
    return;
  // Wider than the 16-bit limits: widening a decimal's limits must not wrap.
  int min = min16;
  int max = max16;
  const std::string idCampo = Trim(id);
  const std::string tagCampo = Prefixo + Trim(tag);
  std::string atributoCampo = Trim(atributo);

  const auto alerta = [&](const std::string &mensagem) {
    RegistrarAlerta(idCampo, tagCampo, descricao, mensagem);
  };
  // This call has to come before the size check because it may widen min and max; its content
  // alerts therefore precede the size alert in the list.
  const TextoDoCampo campo = TextoDoValor(*this, tipo, valor, ocorrencias, min, max, alerta);
  RegistrarAlerta(idCampo, tagCampo, descricao,
                  MensagemDeTamanho(campo, ocorrencias, min, max, valor));

  if (Opcoes.SomenteValidar)
    return;
  // Runs ahead of the return for empty optional fields, so that their TXT placeholder is blanked
  // as well instead of staying in the line.
  PreencherLayoutTXT(tagCampo, campo.vazio ? "" : campo.texto);
  if (!atributoCampo.empty())
    atributoCampo = " " + atributoCampo;
  if (campo.vazio) {
    if (ocorrencias != 1)
      return;
    Escrever(Opcoes.TagVaziaNoFormatoResumido
                 ? "<" + tagCampo + atributoCampo + "/>"
                 : "<" + tagCampo + atributoCampo + "></" + tagCampo + ">");
    return;
  }
  const std::string conteudo =
      parseTextoXML ? PrepararTextoXML(campo.texto, Opcoes.RetirarEspacos, Opcoes.RetirarAcentos,
                                       true, Opcoes.QuebraLinha)
                    : campo.texto;
  Escrever("<" + tagCampo + atributoCampo + ">" + conteudo + "</" + tagCampo + ">");
}

void TGerador::Escrever(std::string_view linha) {
  if (!Opcoes.IdentarXML) {
    ArquivoFormatoXML += linha;
    return;
  }
  ArquivoFormatoXML += TextoDeEspacos(Opcoes.TamanhoIdentacao * Opcoes.IdentacaoAtual);
  ArquivoFormatoXML += linha;
  ArquivoFormatoXML += "\r\n";
}

void TGerador::AtualizarTagNivel(const std::string &tagText, bool fechamento) {
  if (IniciaComItemDaLista(tagText, TagsForaDoNivel))
    return;
  if (!fechamento) {
    TagNivel += "<" + tagText + ">";
    return;
  }
  const std::string nome = tagText.substr(1);
  // The opening piece may carry attributes, so the search is for "<det" without its end: "<a><det
  // n="1"><b>" shrinks to "<a>".
  if (nome.starts_with("det")) {
    // Closing an item drops whatever was opened inside it with it.
    if (const size_t det = TagNivel.find("<det"); det != std::string::npos)
      TagNivel.erase(det);
    return;
  }
  if (const size_t aberto = TagNivel.find("<" + nome + ">"); aberto != std::string::npos)
    TagNivel.erase(aberto, nome.size() + 2);
}

void TGerador::GravarGrupo(std::string_view tag, std::string_view id, bool identar) {
  const bool fechamento = tag.starts_with('/');
  const std::string tagText =
      fechamento ? "/" + Prefixo + std::string(tag.substr(1)) : Prefixo + std::string(tag);
  if (!Opcoes.SomenteValidar) {
    AnexarLayoutTXT(id);
    // Only the first attribute goes to the TXT layout: for total v="4" the blank is at 5, the name
    // is cut from 6 up to '=', giving v, and the value comes from between the quotes.
    if (tagText.find("=\"") != std::string::npos || tagText.find("= \"") != std::string::npos) {
      const size_t blank = tagText.find(' ');
      const size_t inicio = blank == std::string::npos ? 0 : blank + 1;
      const std::string nome = tagText.substr(inicio, tagText.find('=', inicio) - inicio);
      PreencherLayoutTXT(nome, ExtrairTextoEntre(tagText, "\"", "\"", false));
    }
  }
  AtualizarTagNivel(tagText, fechamento);
  if (identar && fechamento)
    --Opcoes.IdentacaoAtual; // before writing: the closing tag lines up with its opening one
  // For an opening tag with identar the later increment restores the level: at level 2 the tag is
  // written at 1 and what follows at 2 again.
  if (IniciaComItemDaLista(tagText, TagsSemIdentacao))
    --Opcoes.IdentacaoAtual;
  if (!Opcoes.SomenteValidar)
    Escrever("<" + tagText + ">");
  if (identar && !fechamento)
    ++Opcoes.IdentacaoAtual;
}

void TGerador::RegistrarAlerta(std::string_view id, std::string_view tag,
                               std::string_view descricao, std::string_view mensagem) {
  if (Trim(mensagem).empty())
    return;
  std::string alerta = Opcoes.FormatoAlerta;
  const auto trocar = [&alerta](std::string_view marca, std::string_view valor) {
    alerta = runtime::StringReplace(alerta, marca, valor, runtime::rfReplaceAll);
  };
  // The marks are replaced one after another in the same text, so a %DESCRICAO% inside mensagem is
  // expanded too, while a %TAG% in it stays.
  trocar("%TAGNIVEL%", TagNivel);
  trocar("%TAG%", tag);
  trocar("%ID%", id);
  trocar("%MSG%", mensagem);
  trocar("%DESCRICAO%", Trim(descricao));
  ListaDeAlertas.Add(alerta);
}

void TGerador::GravarTexto(std::string_view texto) {
  ArquivoFormatoXML += texto;
}

void TGerador::AnexarLayoutTXT(std::string_view id) {
  // Set before the early return, so an empty id, the default of GravarGrupo even for closing tags,
  // leaves no current group.
  IDNivel = UpperCase(id);
  if (LayoutArquivoTXT.Count() == 0 || id.empty())
    return;
  const std::string marca = "<" + IDNivel + ">";
  for (const std::string &linha : LayoutArquivoTXT)
    if (UpperCase(linha).find(marca) != std::string::npos)
      ArquivoFormatoTXT += linha + "\r";
}

void TGerador::PreencherLayoutTXT(std::string_view tag, std::string_view valor) {
  if (LayoutArquivoTXT.Count() == 0)
    return;
  // The placeholder of a field is '|', its tag in upper case and the byte A8.
  const auto placeholder = [](std::string_view nome) {
    return std::string("|").append(UpperCase(nome)).append("\xA8");
  };
  const std::string marcaGrupo = "<" + IDNivel + ">";
  const std::string procurado = placeholder(tag);
  const std::string marca = placeholder(Trim(tag));
  runtime::TStringList linhas;
  linhas.SetText(ArquivoFormatoTXT);
  std::string resultado;
  for (std::string linha : linhas) {
    // Once filled, a placeholder is gone, so lines filled earlier for the same group keep their
    // values when the group repeats. For tag cUF and value 35, |CUF followed by A8 becomes |35.
    if (linha.find(marcaGrupo) != std::string::npos &&
        UpperCase(linha).find(procurado) != std::string::npos)
      if (const size_t p = linha.find(marca); p != std::string::npos)
        linha.replace(p + 1, marca.size() - 1, valor); // the '|' stays
    resultado += linha + "\r\n";
  }
  ArquivoFormatoTXT = resultado;
}
} // namespace vekt::base
