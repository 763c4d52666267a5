#pragma once

#include "base/gerador.h"
#include "platform/runtime/string_list.h"
#include "platform/runtime/variant.h"

#include <functional>
#include <string>
#include <string_view>

// The typed XML field reader: groups are cut out of the text by searching for
// their start and end tags, fields and attributes are read out of the current
// group. All matching is textual; the XML is never checked for being well formed.
namespace vekt::base {
/// A hook offered every field LerCampo reads, before its own conversion: the
/// field kind, the upper-cased tag name and the extracted content. It answers
/// true when it filled \p resultado, and the reader's conversion is skipped.
using TConversorDeCampo =
    std::function<bool(TTipoDeCampo tipo, const std::string &tag, const std::string &conteudo,
                       runtime::Variant &resultado)>;
/// The process-wide hook, empty at start; assign an empty function to reset it.
TConversorDeCampo &ConversorDeCampo();

class TLeitor {
public:
  TLeitor();

  /// The whole XML text to read.
  std::string Arquivo;
  /// The group most recently extracted; LerCampo and LerAtributo read it.
  std::string Grupo;
  /// Decimal kinds are read as digit texts with implied decimals.
  bool FloatIsIntString = false;
  /// Slot 0 is a copy of Arquivo taken at every extraction; slots 1 to 10
  /// hold the group last extracted at that level.
  runtime::TStringList NiveisDeGrupo;

  /// Sets Arquivo to the file's lines joined by CR LF; answers true.
  /// \throws runtime::EFOpenError when the file cannot be read.
  bool LerArquivo(const std::string &nomeArquivo);
  /// The \p ocorrencia-th group \p tag (from 1) in level \p nivel - 1, stored
  /// as level \p nivel and as Grupo. \p tagFim names the closing tag when it
  /// differs from \p tag. Empty when that group, or its closing tag, is not
  /// there; the level then keeps its former text. Searches are case-sensitive.
  /// \throws runtime::EStringListError for a \p nivel outside 1 to 10.
  std::string ExtrairGrupo(int nivel, std::string_view tag, std::string_view tagFim = "",
                           int ocorrencia = 1);
  /// The typed value of element \p tag in Grupo, its name matched in any case;
  /// with \p tagLimite, only when it appears before that tag. An absent element
  /// reads as empty content: 0 or an empty text. What each kind makes of
  /// content it cannot read:
  /// | kind | content that is no value of the kind |
  /// |---|---|
  /// | text, numeric | never: the text (entities decoded for text) |
  /// | integers | never: the number its digits make ("1,5" is 15), 0 without any |
  /// | decimals | 0; with FloatIsIntString, runtime::EConvertError unless all digits |
  /// | dates, times | runtime::EConvertError for digits that are no date or time |
  /// | 20 to 24, above 25 | EVektException "Tag <TAG> com conteúdo inválido. " + content |
  runtime::Variant LerCampo(TTipoDeCampo tipo, std::string_view tag,
                            std::string_view tagLimite = "");
  /// The text value of attribute \p atributo in Grupo (double or single
  /// quotes), searched after the first occurrence of \p tag when given; empty
  /// when it is not there.
  std::string LerAtributo(std::string_view atributo, std::string_view tag = "");
  /// 1-based position of the last \p padrao in \p texto, overlapping ones
  /// included; 0 when absent.
  static int UltimaPosicao(std::string_view padrao, std::string_view texto);
  /// 1-based position of \p padrao in \p texto at or after \p inicio; 0 when absent.
  static int PosicaoDesde(std::string_view padrao, std::string_view texto, int inicio);
};
} // namespace vekt::base
