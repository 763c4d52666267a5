#pragma once

#include "platform/runtime/string_list.h"
#include "platform/runtime/variant.h"

#include <cstdint>
#include <string>
#include <string_view>

// The typed XML field writer: a document is written as a flat run of group
// tags and typed fields into one growing text. Bad content never raises: every
// broken rule becomes one line of the alert list, and the caller judges it.
namespace vekt::base {
/// Field kinds shared by the field writer and the field reader. The codes are
/// stable and callers may pass them as numbers: 20 and 23 name no kind, and the
/// writer takes them, 25 and anything above 25 as a field without text.
enum TTipoDeCampo : uint8_t {
  tdcTexto = 0,
  tdcInteiro = 1,
  tdcInteiro64 = 2,
  tdcData = 3,
  tdcDataHora = 4,
  tdcNumerico = 5,
  tdcDecimal1 = 6,
  tdcDecimal2 = 7,
  tdcDecimal3 = 8,
  tdcDecimal4 = 9,
  tdcDecimal5 = 10,
  tdcDecimal6 = 11,
  tdcDecimal7 = 12,
  tdcDecimal8 = 13,
  tdcDecimal10 = 14,
  tdcHora = 15,
  tdcDataCompacta = 16,
  tdcHoraCompacta = 17,
  tdcDataBR = 18,
  tdcDataHoraCompacta = 19,
  tdcTextoBruto = 21,
  tdcZerosAEsquerda = 22,
  tdcBooleano = 24,
  tdcDataBRCompacta = 25,
};

/// Decimal places of the decimal kinds (tdcDecimal1 .. tdcDecimal10); 0 for
/// any other kind.
int CasasDecimais(TTipoDeCampo tipo);

/// Options of one writer, with their defaults.
struct TGeradorOpcoes {
  char DecimalChar = '.';
  /// Fields are checked and alerts recorded, but nothing is written, group
  /// tags and TXT lines included; the open-group path still follows the groups.
  bool SomenteValidar = false;
  /// Every tag line indented and ended by CR LF; off: no line breaks at all.
  bool IdentarXML = false;
  bool RetirarEspacos = true;
  bool RetirarAcentos = true;
  int TamanhoIdentacao = 3;
  /// A decimal without fractional part is written as an integer, and the
  /// size limits of decimal kinds are not widened for the separator.
  bool SuprimirDecimais = false;
  /// An empty required element is <TAG/> rather than <TAG></TAG>.
  bool TagVaziaNoFormatoResumido = true;
  std::string FormatoAlerta = "TAG:%TAGNIVEL% ID:%ID%/%TAG%(%DESCRICAO%) - %MSG%.";
  /// What a line break inside filtered text becomes (empty: removed).
  std::string QuebraLinha;
  /// The current indentation level; moved only by GravarGrupo.
  int IdentacaoAtual = 0;
};

/// The filter of field text: accents removed (when asked), markup characters
/// escaped, runs of blanks collapsed (when asked), line breaks replaced by
/// \p quebraLinha (when asked), then trimmed.
std::string PrepararTextoXML(std::string_view texto, bool retirarEspacos, bool retirarAcentos,
                             bool trocarQuebras, std::string_view quebraLinha);

/// The typed XML field writer. The writer never empties ArquivoFormatoXML,
/// ArquivoFormatoTXT or ListaDeAlertas: a caller that reuses an instance clears
/// them before each document.
class TGerador {
public:
  std::string ArquivoFormatoXML;
  std::string ArquivoFormatoTXT;
  /// The ID of the current group, in upper case (TXT layout).
  std::string IDNivel;
  /// One formatted line per alert.
  runtime::TStringList ListaDeAlertas;
  /// Template lines of the TXT layout; empty switches the TXT layout off.
  runtime::TStringList LayoutArquivoTXT;
  TGeradorOpcoes Opcoes;
  /// Put in front of every tag name; a namespace prefix includes its colon.
  std::string Prefixo;
  /// The path of open groups, "<group text>" pieces; fills %TAGNIVEL%.
  std::string TagNivel;
  /// '|'-separated tag beginnings ("|a|b|"): groups that leave TagNivel alone,
  /// and groups written one indentation level lower.
  std::string TagsForaDoNivel;
  std::string TagsSemIdentacao;

  /// Writes one opening or closing group tag. \p tag is the tag text without
  /// angle brackets: a name, maybe attributes, maybe a trailing "/" (empty
  /// element); a leading "/" makes it a closing tag. \p identar says whether
  /// the tag moves the indentation level.
  void GravarGrupo(std::string_view tag, std::string_view id = "", bool identar = true);
  /// Writes one typed element. \p ocorrencias is 1 for a required field, 0 for
  /// an optional one, negative to skip the call. \p atributo is attribute text
  /// put in the start tag (name="value"). \p parseTextoXML filters the text
  /// with PrepararTextoXML; otherwise it is written as given.
  /// \throws runtime::EVariantTypeCastError when a date, time or Boolean kind
  /// gets a value that is not one; nothing of the field is then recorded or
  /// written.
  void GravarCampo(TTipoDeCampo tipo, std::string_view id, std::string_view tag, int16_t min,
                   int16_t max, int16_t ocorrencias, const runtime::Variant &valor,
                   std::string_view descricao = "", bool parseTextoXML = true,
                   std::string_view atributo = "");
  /// Formats one alert line from Opcoes.FormatoAlerta and stores it, unless
  /// \p mensagem is blank.
  void RegistrarAlerta(std::string_view id, std::string_view tag, std::string_view descricao,
                       std::string_view mensagem);
  /// Appends \p texto unchanged (an already built, maybe signed, fragment).
  void GravarTexto(std::string_view texto);
  /// TXT layout: makes \p id the current group and copies its template lines.
  void AnexarLayoutTXT(std::string_view id);
  /// TXT layout: fills the placeholder of \p tag in the current group's lines.
  void PreencherLayoutTXT(std::string_view tag, std::string_view valor);

private:
  void Escrever(std::string_view linha);
  void AtualizarTagNivel(const std::string &tagText, bool fechamento);
};
} // namespace vekt::base
