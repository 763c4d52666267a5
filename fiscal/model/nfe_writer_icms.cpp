// The ICMS group of an item: one inner group chosen by the issuer's regime and
// the item's CST or CSOSN.

#include "fiscal/model/dfe_texts.h"
#include "fiscal/model/enum_rules.h"
#include "fiscal/model/nfe_writer.h"

#include <string_view>

namespace vekt::fiscal::model {
namespace {
/// How an element is formatted: text, two or four decimals, or the rate of
/// the document's layout.
enum class Formato { Texto, Dec2, Dec4, Aliquota };

// One row holds the defaults for a tag. GrupoICMS::Campo merges it with an Ajuste before the node
// is built, so a group that deviates on one point still takes everything else from here.
struct Elemento {
  std::string_view tag;
  const char *id;
  Formato formato;
  int min;
  int max; // 0 for a rate: the layout's maximum
  // Points to a string literal or a shared text constant. Neither the table nor Campo frees it.
  const char *descricao;
};

// The tag is the key, not the id: N15 appears on vBC, qBCMono and adRemICMS, among others. Row
// order has no effect on the XML, because the order of the Campo calls decides that. A max of 0
// works for Aliquota rows alone, since Campo fills in a length for no other format.
constexpr Elemento kElementos[] = {
    {"orig", "N11", Formato::Texto, 1, 1, "Origem da mercadoria"},
    {"CST", "N12", Formato::Texto, 2, 2, DscCST},
    {"CSOSN", "N12a", Formato::Texto, 3, 3, "Código de Situação da Operação – Simples Nacional"},
    {"modBC", "N13", Formato::Texto, 1, 1, "Modalidade de determinação da BC do ICMS"},
    {"pRedBC", "N14", Formato::Aliquota, 1, 0, "Percentual da Redução de BC"},
    {"cBenefRBC", "N14a", Formato::Texto, 8, 10,
     "Código de Benefício Fiscal na UF aplicado ao item quando houver RBC."},
    {"vBC", "N15", Formato::Dec2, 1, 15, "Valor da BC do ICMS"},
    {"pICMS", "N16", Formato::Aliquota, 1, 0, "Alíquota do imposto"},
    {"vICMSOp", "N16a", Formato::Dec2, 1, 15, "Valor do ICMS"},
    {"pDif", "N16b", Formato::Aliquota, 1, 0, "Percentual do diferimento"},
    {"vICMSDif", "N16c", Formato::Dec2, 1, 15, "Valor do ICMS"},
    {"vICMS", "N17", Formato::Dec2, 1, 15, "Valor do ICMS"},
    {"vBCFCP", "N17a", Formato::Dec2, 1, 15, "Valor da Base de Cálculo do FCP"},
    {"pFCP", "N17b", Formato::Aliquota, 1, 0,
     "Percentual do ICMS relativo ao Fundo de Combate à Pobreza (FCP)"},
    {"vFCP", "N17c", Formato::Dec2, 1, 15,
     "Valor do ICMS relativo ao Fundo de Combate à Pobreza (FCP)"},
    {"pFCPDif", "N17d", Formato::Aliquota, 1, 0,
     "Percentual do diferimento do ICMS relativo ao Fundo de Combate à Pobreza (FCP)"},
    {"vFCPDif", "N17e", Formato::Dec2, 1, 15,
     "Valor do ICMS relativo ao Fundo de Combate à Pobreza (FCP) diferido"},
    {"vFCPEfet", "N17f", Formato::Dec2, 1, 15,
     "Valor efetivo do ICMS relativo ao Fundo de Combate à Pobreza (FCP)"},
    {"modBCST", "N18", Formato::Texto, 1, 1, "Modalidade de determinação da BC do ICMS ST"},
    {"pMVAST", "N19", Formato::Aliquota, 1, 0,
     "Percentual da margem de valor Adicionado do ICMS ST"},
    {"pRedBCST", "N20", Formato::Aliquota, 1, 0, "Percentual da Redução de BC do ICMS ST"},
    {"vBCST", "N21", Formato::Dec2, 1, 15, "Valor da BC do ICMS ST"},
    {"pICMSST", "N22", Formato::Aliquota, 1, 0, "Alíquota do imposto do ICMS ST"},
    {"vICMSST", "N23", Formato::Dec2, 1, 15, "Valor do ICMS Substituição Tributaria"},
    {"vBCFCPST", "N23a", Formato::Dec2, 1, 15,
     "Valor da Base de Cálculo do FCP por Substituição Tributária"},
    {"pFCPST", "N23b", Formato::Aliquota, 1, 0,
     "Percentual do FCP retido por Substituição Tributária"},
    {"vFCPST", "N23d", Formato::Dec2, 1, 15, "Valor do FCP retido por Substituição Tributária"},
    {"UFST", "N24", Formato::Texto, 2, 2, "UF para qual é devido o ICMS ST"},
    {"pBCOp", "N25", Formato::Aliquota, 1, 0, "Percentual da BC operação própria"},
    {"vBCSTRet", "N26", Formato::Dec2, 1, 15, "Valor da BC do ICMS ST Retido"},
    {"pST", "N26.1", Formato::Aliquota, 1, 0, "Alíquota suportada pelo Consumidor Final"},
    {"vICMSSubstituto", "N26b", Formato::Dec2, 1, 15, "Valor do ICMS Substituto"},
    {"vICMSSTRet", "N27", Formato::Dec2, 1, 15, "Valor do ICMS Substituição Tributaria Retido"},
    {"vBCFCPSTRet", "N27a", Formato::Dec2, 1, 15,
     "Valor da Base de Cálculo do FCP por Substituição Tributária"},
    {"pFCPSTRet", "N27b", Formato::Aliquota, 1, 0,
     "Percentual do FCP retido anteriormente por Substituição Tributária"},
    {"vFCPSTRet", "N27d", Formato::Dec2, 1, 15, "Valor do FCP retido por Substituição Tributária"},
    {"vICMSDeson", "N27a", Formato::Dec2, 1, 15, "Valor do ICMS Desoneração"},
    {"motDesICMS", "N28", Formato::Texto, 1, 2, "Motivo da desoneração do ICMS"},
    {"indDeduzDeson", "N28b", Formato::Texto, 1, 1, ""},
    {"pCredSN", "N29", Formato::Aliquota, 1, 0,
     "Alíquota aplicável de cálculo do crédito (Simples Nacional)."},
    {"vCredICMSSN", "N30", Formato::Dec2, 1, 15,
     "Valor crédito do ICMS que pode ser aproveitado nos termos do art. 23 da LC 123 (Simples "
     "Nacional)"},
    {"vBCSTDest", "N31", Formato::Dec2, 1, 15, "BC do ICMS ST da UF de destino"},
    {"vICMSSTDest", "N32", Formato::Dec2, 1, 15, "BC do ICMS ST da UF de destino"},
    {"vICMSSTDeson", "N33a", Formato::Dec2, 1, 15, "Valor do ICMS- ST desonerado"},
    {"motDesICMSST", "N33b", Formato::Texto, 1, 2, "Motivo da desoneração do ICMS- ST"},
    {"pRedBCEfet", "N34", Formato::Aliquota, 1, 0,
     "Percentual de redução da base de cálculo efetiva"},
    {"vBCEfet", "N35", Formato::Dec2, 1, 15, "Valor da base de cálculo efetiva"},
    {"pICMSEfet", "N36", Formato::Aliquota, 1, 0, "Alíquota do ICMS efetiva"},
    {"vICMSEfet", "N37", Formato::Dec2, 1, 15, "Valor do ICMS efetivo"},
    {"qBCMono", "N15", Formato::Dec4, 1, 15, "Quantidade tributada"},
    {"adRemICMS", "N15", Formato::Dec4, 1, 5, "Alíquota ad rem do imposto"},
    {"vICMSMono", "N17", Formato::Dec2, 1, 15, "Valor do ICMS próprio"},
    {"qBCMonoReten", "N15", Formato::Dec4, 1, 15, "Quantidade tributada sujeita a retenção"},
    {"adRemICMSReten", "N15", Formato::Dec4, 1, 5, "Alíquota ad rem do imposto com retenção "},
    {"vICMSMonoReten", "N17", Formato::Dec2, 1, 15, "Valor do ICMS com retenção"},
    {"pRedAdRem", "N15", Formato::Dec2, 1, 5,
     "Percentual de redução do valor da alíquota adrem do ICMS"},
    {"motRedAdRem", "N33b", Formato::Texto, 1, 1, "Motivo da redução do adrem"},
    {"vICMSMonoOp", "N15", Formato::Dec2, 1, 15, "Valor do ICMS da operação"},
    {"vICMSMonoDif", "N43", Formato::Dec2, 1, 15, "Valor do ICMS diferido"},
    {"qBCMonoRet", "N15", Formato::Dec4, 1, 15, "Quantidade tributada retida anteriormente"},
    {"adRemICMSRet", "N15", Formato::Dec4, 1, 5, "Alíquota ad rem do imposto retido anteriormente"},
    {"vICMSMonoRet", "N17", Formato::Dec2, 1, 15, "Valor do ICMS retido anteriormente"},
};

// Returns a reference into the constant table, so the result stays valid for the whole run. The
// scan stops at the first match; a second row with the same tag would never be reached.
const Elemento &BuscarElemento(std::string_view tag) {
  for (const Elemento &elemento : kElementos)
    if (elemento.tag == tag)
      return elemento;
  // Every tag written below is in the table; reaching here is a coding error.
  throw runtime::Exception("Elemento de ICMS desconhecido: " + std::string(tag));
}

/// What a group writes differently from the table for one element.
struct Ajuste {
  // Null keeps the id of the table row.
  const char *id = nullptr;
  // Null keeps the description of the table row.
  const char *descricao = nullptr;
  Formato formato = Formato::Texto;
  // Needed as a separate flag because Texto is both the default of formato and a real override:
  // ICMS40 asks for Texto explicitly.
  bool trocaFormato = false;
  int max = 0; // 0 keeps the table's
};

// Stores the pointer without copying the text, so pass a literal or something that outlives the
// Campo call.
Ajuste ComId(const char *id) {
  return {.id = id};
}
Ajuste ComDescricao(const char *descricao) {
  return {.descricao = descricao};
}
// Sets format and length together. A rate row has max 0 in the table, so turning it into Dec2 or
// Dec4 needs a length of its own here; passing 0 would leave the element with a maximum of 0.
Ajuste ComFormato(Formato formato, int max) {
  return {.formato = formato, .trocaFormato = true, .max = max};
}

// A negative amount counts as filled in too, because the test is for inequality and not for
// greater than zero.
bool NaoZero(Currency value) {
  return value != Currency();
}

/// The group suffix of a CST of the normal regime; empty for a CST that has none.
std::string SufixoGrupoICMS(TCSTIcms cst, bool layout4) {
  // GerarICMS puts "ICMS" in front of the result: cst41 gives ICMS40, cst10part gives ICMSPart and
  // cst41rep gives ICMSST. CSTs that share a suffix share one group element and are told apart by
  // the CST written inside it.
  switch (cst) {
  case TCSTIcms::cst00:
  case TCSTIcms::cst10:
  case TCSTIcms::cst20:
  case TCSTIcms::cst30:
  case TCSTIcms::cst51:
  case TCSTIcms::cst60:
  case TCSTIcms::cst70:
  case TCSTIcms::cst80:
  case TCSTIcms::cst81:
  case TCSTIcms::cst90:
  case TCSTIcms::cst02:
  case TCSTIcms::cst15:
  case TCSTIcms::cst53:
  case TCSTIcms::cst61:
    return CSTIcmsToStr(cst);
  case TCSTIcms::cst40:
  case TCSTIcms::cst41:
  case TCSTIcms::cst50:
    return "40";
  case TCSTIcms::cst10part:
  case TCSTIcms::cst90part:
    return "Part";
  case TCSTIcms::cst41rep:
    return "ST";
  case TCSTIcms::cst60rep:
    return layout4 ? "ST" : "60";
  default:
    return {};
  }
}

/// Whether an option that forces an optional tag applies in this environment.
bool ForcaGeracao(TForcarGeracaoTag forcar, bool producao) {
  // An option value outside the three listed ones forces nothing, so the tag then depends on the
  // amounts alone.
  switch (forcar) {
  case TForcarGeracaoTag::fgtSempre:
    return true;
  case TForcarGeracaoTag::fgtSomenteProducao:
    return producao;
  case TForcarGeracaoTag::fgtSomenteHomologacao:
    return !producao;
  default:
    return false;
  }
}

bool Monofasico(TCSTIcms cst) {
  // GerarICMS asks this before it looks at the issuer's regime, so these four CSTs take the same
  // path for every issuer.
  return cst == TCSTIcms::cst02 || cst == TCSTIcms::cst15 || cst == TCSTIcms::cst53 ||
         cst == TCSTIcms::cst61;
}

/// The layout facts and options the ICMS groups read.
struct Contexto {
  // The four version flags are cumulative: a 4.00 document sets all of them, a 3.10 document sets
  // v2, v3 and v31. Testing v31 therefore means "3.10 and everything after it".
  bool v2;   // layout 2.00 or later
  bool v3;   // 3.00 or later
  bool v31;  // 3.10 or later
  bool v4;   // 4.00 or later
  // Opens the retained-ICMS block in Retido even when its amounts are zero, and turns optional
  // elements into mandatory ones there and in ICMSST.
  bool f938; // the tags of rejection 938 are forced
  // Opens the block in Efet even when all four of its values are zero.
  bool f906; // the tags of rejection 906 are forced
  // Read by ICMS40, where it chooses between two sets of elements and not just a number of
  // decimals.
  bool quatroDecimais;
  // Together with tamanhoAliquota this resolves Formato::Aliquota, so all rate elements without a
  // format override follow the document's layout.
  TipoCampoXml tipoAliquota;
  int tamanhoAliquota;
  // The issuer's state code as a number; ICMS51 compares it with 33 and 41.
  int cUF;
};

/// Writes the elements of one inner ICMS group by the element table, each
/// group by its own member, with the blocks several groups share.
class GrupoICMS {
public:
  // Keeps references to the writer, the group node and the tax data, which must outlive this
  // object; the context is copied. The caller then runs exactly one of the three public members,
  // since each of them writes the leading orig element and a full group.
  GrupoICMS(TVektXmlWriter &writer, TVektXmlNode &grupo, const TICMS &icms,
            const Contexto &contexto)
      : writer_(writer), grupo_(grupo), icms_(icms), c_(contexto) {}

  /// The single-phase groups (CST 02, 15, 53 and 61).
  void Monofasico();
  /// The groups of the normal regime, by CST.
  void RegimeNormal();
  /// The groups of Simples Nacional and MEI, by CSOSN.
  void SimplesNacional();

private:
  static constexpr int16_t R = kObrigatorio;
  static constexpr int16_t O = kOpcional;

  // Appends one child to the group. Children appear in call order, so moving a call moves the
  // element in the XML.
  void Campo(std::string_view tag, const runtime::Variant &valor, int16_t ocorrencia,
             const Ajuste &ajuste = {});

  // The groups of the normal regime that are more than a few blocks.
  void ICMS10();
  void ICMS40();
  void ICMS51();
  void ICMS90();
  void ICMSST();

  // The blocks.
  void Proprio();
  void ProprioReduzido();
  void ProprioOpcional();
  // The ids are parameters because CST 70 numbers these three elements N23a, N23b and N23d, where
  // the other groups use N17a, N17b and N17c.
  void Fcp(int16_t ocorrencia, const char *idBase, const char *idAliquota, const char *idValor);
  // Covers pMVAST alone: CST 90 writes it with two decimals, and the other groups pass an empty
  // adjustment to keep the layout's rate format.
  void St(const Ajuste &ajusteMVA);
  void Fcpst(int16_t ocorrencia);
  // The caller passes the version test, because CST 70 starts at layout 3.00 and CST 20, 30 and 90
  // start at 3.10.
  void Deson(bool versaoAtende);
  void StDeson();
  // Takes the partition CST of the calling group, which opens the block even with no UFST and a
  // zero pBCOp.
  void Part(TCSTIcms cstPart);
  void Efet();
  void CredSN();
  // Takes the id of vBCFCPSTRet: N23a when called for CST 60, N27a for CSOSN 500.
  void Retido(const char *idBaseFCP);

  TVektXmlWriter &writer_;
  TVektXmlNode &grupo_;
  const TICMS &icms_;
  const Contexto c_;
};

void GrupoICMS::Campo(std::string_view tag, const runtime::Variant &valor, int16_t ocorrencia,
                      const Ajuste &ajuste) {
  // Throws for a tag missing from the table, so a new element needs its row before a group can
  // write it.
  const Elemento &elemento = BuscarElemento(tag);
  // Adjustment first, table second. For pMVAST in CST 90 the override gives Dec2 and 5, so the
  // switch below never reaches the rate case and the layout's rate type plays no part.
  Formato formato = ajuste.trocaFormato ? ajuste.formato : elemento.formato;
  int max = ajuste.max != 0 ? ajuste.max : elemento.max;
  uint8_t tipo = tcStr;
  switch (formato) {
  case Formato::Texto:
    break;
  case Formato::Dec2:
    tipo = tcDe2;
    break;
  case Formato::Dec4:
    tipo = tcDe4;
    break;
  case Formato::Aliquota:
    tipo = c_.tipoAliquota;
    // The layout's length applies only if neither the adjustment nor the table gave one. pICMS has
    // max 0 and therefore takes tamanhoAliquota.
    if (max == 0)
      max = c_.tamanhoAliquota;
    break;
  }
  grupo_.AppendChild(writer_.AddNode(tipo, ajuste.id ? ajuste.id : elemento.id, std::string(tag),
                                     elemento.min, max, ocorrencia, valor,
                                     ajuste.descricao ? ajuste.descricao : elemento.descricao));
}

void GrupoICMS::Proprio() {
  Campo("modBC", ModBCToStr(icms_.modBC), R);
  Campo("vBC", icms_.vBC, R);
  Campo("pICMS", icms_.pICMS, R);
  Campo("vICMS", icms_.vICMS, R);
}

// With a reduced base, always written (CST 20 and 70).
void GrupoICMS::ProprioReduzido() {
  Campo("modBC", ModBCToStr(icms_.modBC), R);
  // Here pRedBC comes before vBC and is mandatory, whereas ProprioOpcional writes it after vBC as
  // optional. The two blocks can't be merged without changing the element order of a group.
  Campo("pRedBC", icms_.pRedBC, R);
  Campo("vBC", icms_.vBC, R);
  Campo("pICMS", icms_.pICMS, R);
  Campo("vICMS", icms_.vICMS, R);
}

// Written only when there is a base or a tax (CST 90 and CSOSN 900).
void GrupoICMS::ProprioOpcional() {
  // A rate alone doesn't open the block. Once it is open, vBC and vICMS are both mandatory, even
  // if just one of them was positive.
  if (Positivo(icms_.vBC) || Positivo(icms_.vICMS)) {
    Campo("modBC", ModBCToStr(icms_.modBC), R);
    Campo("vBC", icms_.vBC, R);
    Campo("pRedBC", icms_.pRedBC, O);
    Campo("pICMS", icms_.pICMS, R);
    Campo("vICMS", icms_.vICMS, R);
  }
}

void GrupoICMS::Fcp(int16_t ocorrencia, const char *idBase, const char *idAliquota,
                    const char *idValor) {
  // One positive value of the three is enough to write them all. The occurrence then comes from
  // the caller: CST 90 passes optional, the others mandatory.
  if (c_.v4 && (Positivo(icms_.vBCFCP) || Positivo(icms_.pFCP) || Positivo(icms_.vFCP))) {
    Campo("vBCFCP", icms_.vBCFCP, ocorrencia, ComId(idBase));
    Campo("pFCP", icms_.pFCP, ocorrencia, ComId(idAliquota));
    Campo("vFCP", icms_.vFCP, ocorrencia, ComId(idValor));
  }
}

void GrupoICMS::St(const Ajuste &ajusteMVA) {
  // Has no condition of its own. Groups where substitution is optional, CST 90 and CSOSN 900, test
  // the amounts before calling.
  Campo("modBCST", ModBCSTToStr(icms_.modBCST), R);
  Campo("pMVAST", icms_.pMVAST, O, ajusteMVA);
  Campo("pRedBCST", icms_.pRedBCST, O);
  Campo("vBCST", icms_.vBCST, R);
  Campo("pICMSST", icms_.pICMSST, R);
  Campo("vICMSST", icms_.vICMSST, R);
}

void GrupoICMS::Fcpst(int16_t ocorrencia) {
  // Same rule as in Fcp, but the ids are fixed, as the groups that call this agree on them.
  if (c_.v4 && (Positivo(icms_.vBCFCPST) || Positivo(icms_.pFCPST) || Positivo(icms_.vFCPST))) {
    Campo("vBCFCPST", icms_.vBCFCPST, ocorrencia);
    Campo("pFCPST", icms_.pFCPST, ocorrencia);
    Campo("vFCPST", icms_.vFCPST, ocorrencia);
  }
}

void GrupoICMS::Deson(bool versaoAtende) {
  // The relief amount decides for the whole block: a reason code without a positive vICMSDeson is
  // not written.
  if (versaoAtende && Positivo(icms_.vICMSDeson)) {
    Campo("vICMSDeson", icms_.vICMSDeson, R);
    Campo("motDesICMS", MotDesICMSToStr(icms_.motDesICMS), R);
    if (c_.v4)
      Campo("indDeduzDeson", IndicadorOpcionalToStr(icms_.indDeduzDeson), O);
  }
}

void GrupoICMS::StDeson() {
  // Independent of Deson: an item can carry relief on the substitution ICMS without relief on its
  // own ICMS, and the other way round.
  if (c_.v4 && Positivo(icms_.vICMSSTDeson)) {
    Campo("vICMSSTDeson", icms_.vICMSSTDeson, R);
    Campo("motDesICMSST", MotDesICMSToStr(icms_.motDesICMSST), R);
  }
}

void GrupoICMS::Part(TCSTIcms cstPart) {
  // Either value opens the block and both elements are then written as mandatory. ICMS10 repeats
  // this condition for pRedBC, so a change here has to be made there as well.
  if (!icms_.UFST.empty() || NaoZero(icms_.pBCOp) || icms_.CST == cstPart) {
    Campo("pBCOp", icms_.pBCOp, R);
    Campo("UFST", icms_.UFST, R);
  }
}

void GrupoICMS::Efet() {
  // Does not look at the layout version; Retido calls it from inside its own 4.00 branch.
  if (Positivo(icms_.pRedBCEfet) || Positivo(icms_.vBCEfet) || Positivo(icms_.pICMSEfet) ||
      Positivo(icms_.vICMSEfet) || c_.f906) {
    Campo("pRedBCEfet", icms_.pRedBCEfet, R);
    Campo("vBCEfet", icms_.vBCEfet, R);
    Campo("pICMSEfet", icms_.pICMSEfet, R);
    Campo("vICMSEfet", icms_.vICMSEfet, R);
  }
}

void GrupoICMS::CredSN() {
  Campo("pCredSN", icms_.pCredSN, R);
  Campo("vCredICMSSN", icms_.vCredICMSSN, R);
}

// ICMS retained earlier by substitution (CST 60 and CSOSN 500).
void GrupoICMS::Retido(const char *idBaseFCP) {
  // The amounts are tested together because the elements belong to one sequence: a positive
  // vICMSSTRet alone also brings out vBCSTRet, and pST from 4.00 on. With f938 set the sequence is
  // written with zeros as well.
  if (Positivo(icms_.vBCSTRet) || Positivo(icms_.pST) || Positivo(icms_.vICMSSubstituto) ||
      Positivo(icms_.vICMSSTRet) || c_.f938) {
    Campo("vBCSTRet", icms_.vBCSTRet, R);
    // These two sit between vBCSTRet and vICMSSTRet, which is why the version test is in the
    // middle of the block.
    if (c_.v4) {
      Campo("pST", icms_.pST, R);
      Campo("vICMSSubstituto", icms_.vICMSSubstituto, c_.f938 ? R : O);
    }
    Campo("vICMSSTRet", icms_.vICMSSTRet, R);
  }
  if (c_.v4) {
    // Separate from the block above: retained FCP is written even if no retained ICMS was.
    if (Positivo(icms_.vBCFCPSTRet) || Positivo(icms_.pFCPSTRet) || Positivo(icms_.vFCPSTRet)) {
      Campo("vBCFCPSTRet", icms_.vBCFCPSTRet, R, ComId(idBaseFCP));
      Campo("pFCPSTRet", icms_.pFCPSTRet, R);
      Campo("vFCPSTRet", icms_.vFCPSTRet, R);
    }
    Efet();
  }
}

void GrupoICMS::Monofasico() {
  const TCSTIcms cst = icms_.CST;
  Campo("orig", OrigemMercadoriaToStr(icms_.orig), R);
  Campo("CST", CSTIcmsToStr(cst), R);
  switch (cst) {
  case TCSTIcms::cst02:
  case TCSTIcms::cst15:
    Campo("qBCMono", icms_.qBCMono, R);
    Campo("adRemICMS", icms_.adRemICMS, R);
    Campo("vICMSMono", icms_.vICMSMono, R);
    // CST 02 ends after its own three elements; CST 15 shares them and goes on with the retention
    // elements.
    if (cst == TCSTIcms::cst02)
      break;
    Campo("qBCMonoReten", icms_.qBCMonoReten, R);
    Campo("adRemICMSReten", icms_.adRemICMSReten, R);
    Campo("vICMSMonoReten", icms_.vICMSMonoReten, R);
    if (NaoZero(icms_.qBCMono)) {
      Campo("pRedAdRem", icms_.pRedAdRem, R);
      Campo("motRedAdRem", MotRedAdRemToStr(icms_.motRedAdRem), R);
    }
    break;
  // The braces give integral and ajusteDif a scope of their own. Without them the jump to the
  // default label would cross their initialisation, which C++ rejects.
  case TCSTIcms::cst53: {
    Campo("qBCMono", icms_.qBCMono, R);
    Campo("adRemICMS", icms_.adRemICMS, O);
    Campo("vICMSMonoOp", icms_.vICMSMonoOp, O);
    // A full deferral is written as 100.00, any other share with four places;
    // the four-place form needs the room of a rate (12.5000).
    const bool integral = icms_.pDif == Currency(100);
    // A pDif of 100 gives Dec2 with length 5, and 12.5 gives Dec4 with length 7. The override
    // replaces the table's rate format, so the layout's rate setting has no influence here.
    Ajuste ajusteDif = ComFormato(integral ? Formato::Dec2 : Formato::Dec4, integral ? 5 : 7);
    // ComFormato leaves the id null, which would fall back to the table's N16b, the id that CST 51
    // uses.
    ajusteDif.id = "N15";
    Campo("pDif", icms_.pDif, O, ajusteDif);
    Campo("vICMSMonoDif", icms_.vICMSMonoDif, O);
    // The table's id N17 serves CST 02 and 15; this group numbers the same tag N39.
    Campo("vICMSMono", icms_.vICMSMono, O, ComId("N39"));
    break;
  }
  // GerarICMS comes here only for the four CSTs that Monofasico(cst) accepts, so cst61 is the one
  // left. A fifth CST added there needs its own case, or it would be written as 61.
  default: // cst61
    Campo("qBCMonoRet", icms_.qBCMonoRet, R);
    Campo("adRemICMSRet", icms_.adRemICMSRet, R);
    Campo("vICMSMonoRet", icms_.vICMSMonoRet, R);
    break;
  }
}

void GrupoICMS::RegimeNormal() {
  Campo("orig", OrigemMercadoriaToStr(icms_.orig), R);
  Campo("CST", CSTIcmsToStr(icms_.CST), R);
  switch (icms_.CST) {
  case TCSTIcms::cst00:
    Proprio();
    // Fcp() is not used because this group has no vBCFCP element; a positive FCP base alone
    // therefore writes nothing.
    if (c_.v4 && (Positivo(icms_.pFCP) || Positivo(icms_.vFCP))) {
      Campo("pFCP", icms_.pFCP, R);
      Campo("vFCP", icms_.vFCP, R);
    }
    break;
  case TCSTIcms::cst10:
  case TCSTIcms::cst10part:
    ICMS10();
    break;
  case TCSTIcms::cst20:
    ProprioReduzido();
    Fcp(R, "N17a", "N17b", "N17c");
    Deson(c_.v31);
    break;
  case TCSTIcms::cst30:
    St({});
    Fcpst(R);
    Deson(c_.v31);
    break;
  case TCSTIcms::cst40:
  case TCSTIcms::cst41:
  case TCSTIcms::cst50:
    ICMS40();
    break;
  case TCSTIcms::cst51:
    ICMS51();
    break;
  case TCSTIcms::cst60:
    // From layout 2.00 on the group carries the retained values; older layouts write the plain
    // substitution base and tax instead.
    if (c_.v2) {
      Retido("N23a");
    } else {
      Campo("vBCST", icms_.vBCST, R);
      Campo("vICMSST", icms_.vICMSST, R);
    }
    break;
  case TCSTIcms::cst70:
    ProprioReduzido();
    Fcp(R, "N23a", "N23b", "N23d");
    St({});
    Fcpst(R);
    Deson(c_.v3);
    StDeson();
    break;
  case TCSTIcms::cst90:
  case TCSTIcms::cst90part:
    ICMS90();
    break;
  case TCSTIcms::cst41rep:
  case TCSTIcms::cst60rep:
    ICMSST();
    break;
  default: // 80, 81 and the CSTs without a group of their own
    break;
  }
}

// CST 10, and its partition form.
void GrupoICMS::ICMS10() {
  Campo("modBC", ModBCToStr(icms_.modBC), R);
  Campo("vBC", icms_.vBC, R);
  // The block isn't shared with Proprio because pRedBC belongs between vBC and pICMS. The
  // condition is the one in Part, so pRedBC is considered exactly when pBCOp and UFST follow
  // further down. It uses two decimals whatever the layout's rate format.
  if (!icms_.UFST.empty() || NaoZero(icms_.pBCOp) || icms_.CST == TCSTIcms::cst10part)
    Campo("pRedBC", icms_.pRedBC, O, ComFormato(Formato::Dec2, 5));
  Campo("pICMS", icms_.pICMS, R);
  Campo("vICMS", icms_.vICMS, R);
  Fcp(R, "N17a", "N17b", "N17c");
  St({});
  Fcpst(R);
  Part(TCSTIcms::cst10part);
  StDeson();
}

// CST 40, 41 and 50.
void GrupoICMS::ICMS40() {
  // Without four decimals the relief goes into vICMS, with a reason of one character where the
  // table allows two. With four decimals it goes into vICMSDeson, and a value that isn't positive
  // writes nothing beyond orig and CST.
  if (!c_.quatroDecimais) {
    Campo("vICMS", icms_.vICMS, O);
    if (Positivo(icms_.vICMS))
      Campo("motDesICMS", MotDesICMSToStr(icms_.motDesICMS), O, ComFormato(Formato::Texto, 1));
  } else if (Positivo(icms_.vICMSDeson)) {
    Campo("vICMSDeson", icms_.vICMSDeson, R, ComId("N13a"));
    Campo("motDesICMS", MotDesICMSToStr(icms_.motDesICMS), R, ComId("N13b"));
    if (c_.v4)
      Campo("indDeduzDeson", IndicadorOpcionalToStr(icms_.indDeduzDeson), O, ComId("N13c"));
  }
}

// CST 51, the deferral.
void GrupoICMS::ICMS51() {
  // Rio de Janeiro and Paraná ask for the whole deferral group.
  const int16_t x = c_.cUF == 33 || c_.cUF == 41 ? R : O;
  // With mbcNenhum the element is left out altogether, even for the two states that make the rest
  // mandatory. Otherwise x decides: cUF 33 gives mandatory, cUF 35 gives optional.
  if (icms_.modBC != TModBC::mbcNenhum)
    Campo("modBC", ModBCToStr(icms_.modBC), x);
  Campo("pRedBC", icms_.pRedBC, x);
  // Stays optional in every state, unlike its neighbours that follow x.
  Campo("cBenefRBC", icms_.cBenefRBC, O);
  Campo("vBC", icms_.vBC, x);
  Campo("pICMS", icms_.pICMS, x);
  Campo("vICMSOp", icms_.vICMSOp, x);
  Campo("pDif", icms_.pDif, x);
  Campo("vICMSDif", icms_.vICMSDif, x);
  Campo("vICMS", icms_.vICMS, x);
  Fcp(R, "N17a", "N17b", "N17c");
  // Tested apart from Fcp above, so the deferred FCP can appear without the regular one. vFCPEfet
  // can open the block but is itself optional.
  if (c_.v4 && (Positivo(icms_.pFCPDif) || Positivo(icms_.vFCPDif) || Positivo(icms_.vFCPEfet))) {
    Campo("pFCPDif", icms_.pFCPDif, R);
    Campo("vFCPDif", icms_.vFCPDif, R);
    Campo("vFCPEfet", icms_.vFCPEfet, O);
  }
}

// CST 90, and its partition form.
void GrupoICMS::ICMS90() {
  // The partition form shares this method but has no FCP, FCP-ST or relief elements, so each of
  // those calls depends on this flag.
  const bool cst90 = icms_.CST == TCSTIcms::cst90;
  ProprioOpcional();
  if (cst90)
    Fcp(O, "N17a", "N17b", "N17c");
  // A positive pICMSST is enough here, whereas CSOSN 900 looks at vBCST and vICMSST alone.
  if (Positivo(icms_.vBCST) || Positivo(icms_.vICMSST) || Positivo(icms_.pICMSST))
    St(ComFormato(Formato::Dec2, 5));
  if (cst90) {
    Fcpst(O);
    Deson(c_.v31);
  }
  Part(TCSTIcms::cst90part);
  if (cst90)
    StDeson();
}

// ICMSST: CST 41 and 60 when the ICMS retained by substitution is passed on.
void GrupoICMS::ICMSST() {
  // Unlike Retido, this group always writes its retained values; the forcing option just changes
  // pST and vICMSSubstituto from optional to mandatory.
  const int16_t rSe938 = c_.f938 ? R : O;
  Campo("vBCSTRet", icms_.vBCSTRet, R, ComDescricao("BC do ICMS ST retido"));
  if (c_.v4) {
    Campo("pST", icms_.pST, rSe938, ComId("N26a"));
    Campo("vICMSSubstituto", icms_.vICMSSubstituto, rSe938);
  }
  Campo("vICMSSTRet", icms_.vICMSSTRet, R);
  if (Positivo(icms_.vBCFCPSTRet) || Positivo(icms_.pFCPSTRet) || Positivo(icms_.vFCPSTRet)) {
    Campo("vBCFCPSTRet", icms_.vBCFCPSTRet, O, ComDescricao("Valor da Base de Cálculo do FCP"));
    Campo("pFCPSTRet", icms_.pFCPSTRet, O,
          ComDescricao("Percentual do ICMS relativo ao Fundo de Combate à Pobreza (FCP)"));
    // Builds the adjustment directly because id and description both change, and each helper sets
    // just one of them.
    Campo(
        "vFCPSTRet", icms_.vFCPSTRet, O,
        {.id = "N27c", .descricao = "Valor do ICMS relativo ao Fundo de Combate à Pobreza (FCP)"});
  }
  Campo("vBCSTDest", icms_.vBCSTDest, R);
  Campo("vICMSSTDest", icms_.vICMSSTDest, R);
  Efet();
}

void GrupoICMS::SimplesNacional() {
  const TCSOSNIcms csosn = icms_.CSOSN;
  // For these CSOSNs the origin may be omitted; for all others it is mandatory.
  const bool origemOpcional = csosn == TCSOSNIcms::csosn102 || csosn == TCSOSNIcms::csosn103 ||
                              csosn == TCSOSNIcms::csosn300 || csosn == TCSOSNIcms::csosn400 ||
                              csosn == TCSOSNIcms::csosn900;
  Campo("orig", OrigemMercadoriaToStr(icms_.orig), origemOpcional ? O : R);
  Campo("CSOSN", CSOSNIcmsToStr(csosn), R);
  switch (csosn) {
  case TCSOSNIcms::csosn101:
    CredSN();
    break;
  case TCSOSNIcms::csosn201:
    St({});
    Fcpst(R);
    CredSN();
    break;
  case TCSOSNIcms::csosn202:
  case TCSOSNIcms::csosn203:
    St({});
    Fcpst(R);
    break;
  case TCSOSNIcms::csosn500:
    Retido("N27a");
    break;
  case TCSOSNIcms::csosn900:
    ProprioOpcional();
    // The St block and the FCP-ST block have separate conditions, so FCP-ST can be written without
    // the St elements before it.
    if (Positivo(icms_.vBCST) || Positivo(icms_.vICMSST))
      St({});
    Fcpst(R);
    // The rate decides: a positive vCredICMSSN with a zero pCredSN is not written.
    if (Positivo(icms_.pCredSN))
      CredSN();
    break;
  default: // 102, 103, 300, 400 and none
    break;
  }
}
} // namespace

bool TNFeXmlWriter::DeveGerarTagRejeicao938() const {
  return ForcaGeracao(Opcoes().ForcarGerarTagRejeicao938,
                      NFe.ide.tpAmb == TVektTipoAmbiente::taProducao);
}

bool TNFeXmlWriter::DeveGerarTagRejeicao906() const {
  // Both conditions must hold: indFinal has to be ifin1, and the option has to apply to the
  // document's environment.
  return NFe.ide.indFinal == TIndFinal::ifin1 &&
         ForcaGeracao(Opcoes().ForcarGerarTagRejeicao906,
                      NFe.ide.tpAmb == TVektTipoAmbiente::taProducao);
}

TVektXmlNodePtr TNFeXmlWriter::GerarICMS(int Item) {
  // GrupoICMS keeps this reference until the group is written, so the item must stay in place
  // during the call.
  const TICMS &icms = NFe.det.Items(Item).imposto.ICMS;
  const bool v4 = VersaoAoMenos(4);
  TVektXmlNodePtr node = CreateElement("ICMS");
  const bool monofasico = Monofasico(icms.CST);
  const bool regimeNormal =
      NFe.emit.CRT == TRegimeTributario::crt2 || NFe.emit.CRT == TRegimeTributario::crt3;
  // The name and the branch at the end of the method rest on the same two flags, with single-phase
  // first in both. Change one without the other and a group would carry another group's elements.
  // An issuer that is neither crt2 nor crt3 gets an ICMSSN name unless the CST is single-phase.
  const std::string nomeGrupo = monofasico || regimeNormal
                                    ? "ICMS" + SufixoGrupoICMS(icms.CST, v4)
                                    : "ICMSSN" + CSOSNIcmsToSufixoGrupo(icms.CSOSN);
  const Contexto contexto{.v2 = VersaoAoMenos(2),
                          .v3 = VersaoAoMenos(3.0),
                          .v31 = VersaoAoMenos(3.1),
                          .v4 = v4,
                          .f938 = DeveGerarTagRejeicao938(),
                          .f906 = DeveGerarTagRejeicao906(),
                          .quatroDecimais = Usar4Decimais,
                          .tipoAliquota = FormatoValor4ou2,
                          .tamanhoAliquota = TamanhoAliquota(),
                          .cUF = NFe.ide.cUF};
  // The inner group is attached to the ICMS node while still empty, and GrupoICMS then fills it in
  // place through the reference.
  GrupoICMS grupo(*this, *node->AppendChild(CreateElement(nomeGrupo)), icms, contexto);
  if (monofasico)
    grupo.Monofasico();
  else if (regimeNormal)
    grupo.RegimeNormal();
  else
    grupo.SimplesNacional();
  return node;
}
} // namespace vekt::fiscal::model
