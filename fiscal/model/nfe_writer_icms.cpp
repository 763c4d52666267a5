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

struct Elemento {
  std::string_view tag;
  const char *id;
  Formato formato;
  int min;
  int max; // 0 for a rate: the layout's maximum
  const char *descricao;
};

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

const Elemento &BuscarElemento(std::string_view tag) {
  for (const Elemento &elemento : kElementos)
    if (elemento.tag == tag)
      return elemento;
  // Every tag written below is in the table; reaching here is a coding error.
  throw runtime::Exception("Elemento de ICMS desconhecido: " + std::string(tag));
}

/// What a group writes differently from the table for one element.
struct Ajuste {
  const char *id = nullptr;
  const char *descricao = nullptr;
  Formato formato = Formato::Texto;
  bool trocaFormato = false;
  int max = 0; // 0 keeps the table's
};

Ajuste ComId(const char *id) {
  return {.id = id};
}
Ajuste ComDescricao(const char *descricao) {
  return {.descricao = descricao};
}
Ajuste ComFormato(Formato formato, int max) {
  return {.formato = formato, .trocaFormato = true, .max = max};
}

bool Positivo(Currency value) {
  return value > Currency();
}
bool NaoZero(Currency value) {
  return value != Currency();
}

/// The group suffix of a CST of the normal regime; empty for a CST that has none.
std::string SufixoGrupoICMS(TCSTIcms cst, bool layout4) {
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
  return cst == TCSTIcms::cst02 || cst == TCSTIcms::cst15 || cst == TCSTIcms::cst53 ||
         cst == TCSTIcms::cst61;
}
} // namespace

bool TNFeXmlWriter::DeveGerarTagRejeicao938() const {
  return ForcaGeracao(Opcoes().ForcarGerarTagRejeicao938,
                      NFe.ide.tpAmb == TVektTipoAmbiente::taProducao);
}

bool TNFeXmlWriter::DeveGerarTagRejeicao906() const {
  return NFe.ide.indFinal == TIndFinal::ifin1 &&
         ForcaGeracao(Opcoes().ForcarGerarTagRejeicao906,
                      NFe.ide.tpAmb == TVektTipoAmbiente::taProducao);
}

TVektXmlNodePtr TNFeXmlWriter::GerarICMS(int Item) {
  const TICMS &icms = NFe.det.Items(Item).imposto.ICMS;
  const TCSTIcms cst = icms.CST;
  const bool v4 = VersaoAoMenos(4);
  const bool f938 = DeveGerarTagRejeicao938();
  const bool f906 = DeveGerarTagRejeicao906();
  constexpr int16_t R = kObrigatorio;
  constexpr int16_t O = kOpcional;
  const int16_t rSe938 = f938 ? R : O;

  TVektXmlNodePtr node = CreateElement("ICMS");
  std::string nomeGrupo = "ICMS";
  const bool monofasico = Monofasico(cst);
  const bool regimeNormal =
      NFe.emit.CRT == TRegimeTributario::crt2 || NFe.emit.CRT == TRegimeTributario::crt3;
  if (monofasico || regimeNormal) {
    nomeGrupo += SufixoGrupoICMS(cst, v4);
  } else {
    nomeGrupo = "ICMSSN" + CSOSNIcmsToSufixoGrupo(icms.CSOSN);
  }
  TVektXmlNode &grupo = *node->AppendChild(CreateElement(nomeGrupo));

  const auto campo = [&](std::string_view tag, const runtime::Variant &valor, int16_t ocorrencia,
                         const Ajuste &ajuste = {}) {
    const Elemento &elemento = BuscarElemento(tag);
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
      tipo = FormatoValor4ou2;
      if (max == 0)
        max = TamanhoAliquota();
      break;
    }
    grupo.AppendChild(AddNode(tipo, ajuste.id ? ajuste.id : elemento.id, std::string(tag),
                              elemento.min, max, ocorrencia, valor,
                              ajuste.descricao ? ajuste.descricao : elemento.descricao));
  };

  // The reusable blocks.
  const auto proprio = [&] {
    campo("modBC", ModBCToStr(icms.modBC), R);
    campo("vBC", icms.vBC, R);
    campo("pICMS", icms.pICMS, R);
    campo("vICMS", icms.vICMS, R);
  };
  // With a reduced base, always written (CST 20 and 70).
  const auto proprioReduzido = [&] {
    campo("modBC", ModBCToStr(icms.modBC), R);
    campo("pRedBC", icms.pRedBC, R);
    campo("vBC", icms.vBC, R);
    campo("pICMS", icms.pICMS, R);
    campo("vICMS", icms.vICMS, R);
  };
  // Written only when there is a base or a tax (CST 90 and CSOSN 900).
  const auto proprioOpcional = [&] {
    if (Positivo(icms.vBC) || Positivo(icms.vICMS)) {
      campo("modBC", ModBCToStr(icms.modBC), R);
      campo("vBC", icms.vBC, R);
      campo("pRedBC", icms.pRedBC, O);
      campo("pICMS", icms.pICMS, R);
      campo("vICMS", icms.vICMS, R);
    }
  };
  const auto fcp = [&](int16_t ocorrencia, const char *idBase, const char *idAliquota,
                       const char *idValor) {
    if (v4 && (Positivo(icms.vBCFCP) || Positivo(icms.pFCP) || Positivo(icms.vFCP))) {
      campo("vBCFCP", icms.vBCFCP, ocorrencia, ComId(idBase));
      campo("pFCP", icms.pFCP, ocorrencia, ComId(idAliquota));
      campo("vFCP", icms.vFCP, ocorrencia, ComId(idValor));
    }
  };
  const auto st = [&](const Ajuste &ajusteMVA) {
    campo("modBCST", ModBCSTToStr(icms.modBCST), R);
    campo("pMVAST", icms.pMVAST, O, ajusteMVA);
    campo("pRedBCST", icms.pRedBCST, O);
    campo("vBCST", icms.vBCST, R);
    campo("pICMSST", icms.pICMSST, R);
    campo("vICMSST", icms.vICMSST, R);
  };
  const auto fcpst = [&](int16_t ocorrencia) {
    if (v4 && (Positivo(icms.vBCFCPST) || Positivo(icms.pFCPST) || Positivo(icms.vFCPST))) {
      campo("vBCFCPST", icms.vBCFCPST, ocorrencia);
      campo("pFCPST", icms.pFCPST, ocorrencia);
      campo("vFCPST", icms.vFCPST, ocorrencia);
    }
  };
  const auto deson = [&](double versao) {
    if (VersaoAoMenos(versao) && Positivo(icms.vICMSDeson)) {
      campo("vICMSDeson", icms.vICMSDeson, R);
      campo("motDesICMS", MotDesICMSToStr(icms.motDesICMS), R);
      if (v4)
        campo("indDeduzDeson", IndicadorOpcionalToStr(icms.indDeduzDeson), O);
    }
  };
  const auto stDeson = [&] {
    if (v4 && Positivo(icms.vICMSSTDeson)) {
      campo("vICMSSTDeson", icms.vICMSSTDeson, R);
      campo("motDesICMSST", MotDesICMSToStr(icms.motDesICMSST), R);
    }
  };
  const auto part = [&](TCSTIcms cstPart) {
    if (!icms.UFST.empty() || NaoZero(icms.pBCOp) || cst == cstPart) {
      campo("pBCOp", icms.pBCOp, R);
      campo("UFST", icms.UFST, R);
    }
  };
  const auto efet = [&] {
    if (Positivo(icms.pRedBCEfet) || Positivo(icms.vBCEfet) || Positivo(icms.pICMSEfet) ||
        Positivo(icms.vICMSEfet) || f906) {
      campo("pRedBCEfet", icms.pRedBCEfet, R);
      campo("vBCEfet", icms.vBCEfet, R);
      campo("pICMSEfet", icms.pICMSEfet, R);
      campo("vICMSEfet", icms.vICMSEfet, R);
    }
  };
  const auto credSN = [&] {
    campo("pCredSN", icms.pCredSN, R);
    campo("vCredICMSSN", icms.vCredICMSSN, R);
  };
  // ICMS retained earlier by substitution (CST 60 and CSOSN 500).
  const auto retido = [&](const char *idBaseFCP) {
    if (Positivo(icms.vBCSTRet) || Positivo(icms.pST) || Positivo(icms.vICMSSubstituto) ||
        Positivo(icms.vICMSSTRet) || f938) {
      campo("vBCSTRet", icms.vBCSTRet, R);
      if (v4) {
        campo("pST", icms.pST, R);
        campo("vICMSSubstituto", icms.vICMSSubstituto, rSe938);
      }
      campo("vICMSSTRet", icms.vICMSSTRet, R);
    }
    if (v4) {
      if (Positivo(icms.vBCFCPSTRet) || Positivo(icms.pFCPSTRet) || Positivo(icms.vFCPSTRet)) {
        campo("vBCFCPSTRet", icms.vBCFCPSTRet, R, ComId(idBaseFCP));
        campo("pFCPSTRet", icms.pFCPSTRet, R);
        campo("vFCPSTRet", icms.vFCPSTRet, R);
      }
      efet();
    }
  };

  if (monofasico) {
    campo("orig", OrigemMercadoriaToStr(icms.orig), R);
    campo("CST", CSTIcmsToStr(cst), R);
    switch (cst) {
    case TCSTIcms::cst02:
    case TCSTIcms::cst15:
      campo("qBCMono", icms.qBCMono, R);
      campo("adRemICMS", icms.adRemICMS, R);
      campo("vICMSMono", icms.vICMSMono, R);
      if (cst == TCSTIcms::cst02)
        break;
      campo("qBCMonoReten", icms.qBCMonoReten, R);
      campo("adRemICMSReten", icms.adRemICMSReten, R);
      campo("vICMSMonoReten", icms.vICMSMonoReten, R);
      if (NaoZero(icms.qBCMono)) {
        campo("pRedAdRem", icms.pRedAdRem, R);
        campo("motRedAdRem", MotRedAdRemToStr(icms.motRedAdRem), R);
      }
      break;
    case TCSTIcms::cst53: {
      campo("qBCMono", icms.qBCMono, R);
      campo("adRemICMS", icms.adRemICMS, O);
      campo("vICMSMonoOp", icms.vICMSMonoOp, O);
      // A full deferral is written as 100.00, any other share with four places;
      // the four-place form needs the room of a rate (12.5000).
      const bool integral = icms.pDif == Currency(100);
      Ajuste ajusteDif = ComFormato(integral ? Formato::Dec2 : Formato::Dec4, integral ? 5 : 7);
      ajusteDif.id = "N15";
      campo("pDif", icms.pDif, O, ajusteDif);
      campo("vICMSMonoDif", icms.vICMSMonoDif, O);
      campo("vICMSMono", icms.vICMSMono, O, ComId("N39"));
      break;
    }
    default: // cst61
      campo("qBCMonoRet", icms.qBCMonoRet, R);
      campo("adRemICMSRet", icms.adRemICMSRet, R);
      campo("vICMSMonoRet", icms.vICMSMonoRet, R);
      break;
    }
    return node;
  }

  if (regimeNormal) {
    campo("orig", OrigemMercadoriaToStr(icms.orig), R);
    campo("CST", CSTIcmsToStr(cst), R);
    switch (cst) {
    case TCSTIcms::cst00:
      proprio();
      if (v4 && (Positivo(icms.pFCP) || Positivo(icms.vFCP))) {
        campo("pFCP", icms.pFCP, R);
        campo("vFCP", icms.vFCP, R);
      }
      break;
    case TCSTIcms::cst10:
    case TCSTIcms::cst10part:
      campo("modBC", ModBCToStr(icms.modBC), R);
      campo("vBC", icms.vBC, R);
      if (!icms.UFST.empty() || NaoZero(icms.pBCOp) || cst == TCSTIcms::cst10part)
        campo("pRedBC", icms.pRedBC, O, ComFormato(Formato::Dec2, 5));
      campo("pICMS", icms.pICMS, R);
      campo("vICMS", icms.vICMS, R);
      fcp(R, "N17a", "N17b", "N17c");
      st({});
      fcpst(R);
      part(TCSTIcms::cst10part);
      stDeson();
      break;
    case TCSTIcms::cst20:
      proprioReduzido();
      fcp(R, "N17a", "N17b", "N17c");
      deson(3.1);
      break;
    case TCSTIcms::cst30:
      st({});
      fcpst(R);
      deson(3.1);
      break;
    case TCSTIcms::cst40:
    case TCSTIcms::cst41:
    case TCSTIcms::cst50:
      if (!Usar4Decimais) {
        campo("vICMS", icms.vICMS, O);
        if (Positivo(icms.vICMS))
          campo("motDesICMS", MotDesICMSToStr(icms.motDesICMS), O, ComFormato(Formato::Texto, 1));
      } else if (Positivo(icms.vICMSDeson)) {
        campo("vICMSDeson", icms.vICMSDeson, R, ComId("N13a"));
        campo("motDesICMS", MotDesICMSToStr(icms.motDesICMS), R, ComId("N13b"));
        if (v4)
          campo("indDeduzDeson", IndicadorOpcionalToStr(icms.indDeduzDeson), O, ComId("N13c"));
      }
      break;
    case TCSTIcms::cst51: {
      // Rio de Janeiro and Paraná ask for the whole deferral group.
      const int16_t x = NFe.ide.cUF == 33 || NFe.ide.cUF == 41 ? R : O;
      if (icms.modBC != TModBC::mbcNenhum)
        campo("modBC", ModBCToStr(icms.modBC), x);
      campo("pRedBC", icms.pRedBC, x);
      campo("cBenefRBC", icms.cBenefRBC, O);
      campo("vBC", icms.vBC, x);
      campo("pICMS", icms.pICMS, x);
      campo("vICMSOp", icms.vICMSOp, x);
      campo("pDif", icms.pDif, x);
      campo("vICMSDif", icms.vICMSDif, x);
      campo("vICMS", icms.vICMS, x);
      fcp(R, "N17a", "N17b", "N17c");
      if (v4 && (Positivo(icms.pFCPDif) || Positivo(icms.vFCPDif) || Positivo(icms.vFCPEfet))) {
        campo("pFCPDif", icms.pFCPDif, R);
        campo("vFCPDif", icms.vFCPDif, R);
        campo("vFCPEfet", icms.vFCPEfet, O);
      }
      break;
    }
    case TCSTIcms::cst60:
      if (VersaoAoMenos(2)) {
        retido("N23a");
      } else {
        campo("vBCST", icms.vBCST, R);
        campo("vICMSST", icms.vICMSST, R);
      }
      break;
    case TCSTIcms::cst70:
      proprioReduzido();
      fcp(R, "N23a", "N23b", "N23d");
      st({});
      fcpst(R);
      deson(3.0);
      stDeson();
      break;
    case TCSTIcms::cst90:
    case TCSTIcms::cst90part: {
      const bool cst90 = cst == TCSTIcms::cst90;
      proprioOpcional();
      if (cst90)
        fcp(O, "N17a", "N17b", "N17c");
      if (Positivo(icms.vBCST) || Positivo(icms.vICMSST) || Positivo(icms.pICMSST))
        st(ComFormato(Formato::Dec2, 5));
      if (cst90) {
        fcpst(O);
        deson(3.1);
      }
      part(TCSTIcms::cst90part);
      if (cst90)
        stDeson();
      break;
    }
    case TCSTIcms::cst41rep:
    case TCSTIcms::cst60rep:
      campo("vBCSTRet", icms.vBCSTRet, R, ComDescricao("BC do ICMS ST retido"));
      if (v4) {
        campo("pST", icms.pST, rSe938, ComId("N26a"));
        campo("vICMSSubstituto", icms.vICMSSubstituto, rSe938);
      }
      campo("vICMSSTRet", icms.vICMSSTRet, R);
      if (Positivo(icms.vBCFCPSTRet) || Positivo(icms.pFCPSTRet) || Positivo(icms.vFCPSTRet)) {
        campo("vBCFCPSTRet", icms.vBCFCPSTRet, O, ComDescricao("Valor da Base de Cálculo do FCP"));
        campo("pFCPSTRet", icms.pFCPSTRet, O,
              ComDescricao("Percentual do ICMS relativo ao Fundo de Combate à Pobreza (FCP)"));
        campo("vFCPSTRet", icms.vFCPSTRet, O,
              {.id = "N27c",
               .descricao = "Valor do ICMS relativo ao Fundo de Combate à Pobreza (FCP)"});
      }
      campo("vBCSTDest", icms.vBCSTDest, R);
      campo("vICMSSTDest", icms.vICMSSTDest, R);
      efet();
      break;
    default: // 80, 81 and the CSTs without a group of their own
      break;
    }
    return node;
  }

  // Simples Nacional and MEI.
  const TCSOSNIcms csosn = icms.CSOSN;
  const bool origemOpcional = csosn == TCSOSNIcms::csosn102 || csosn == TCSOSNIcms::csosn103 ||
                              csosn == TCSOSNIcms::csosn300 || csosn == TCSOSNIcms::csosn400 ||
                              csosn == TCSOSNIcms::csosn900;
  campo("orig", OrigemMercadoriaToStr(icms.orig), origemOpcional ? O : R);
  campo("CSOSN", CSOSNIcmsToStr(csosn), R);
  switch (csosn) {
  case TCSOSNIcms::csosn101:
    credSN();
    break;
  case TCSOSNIcms::csosn201:
    st({});
    fcpst(R);
    credSN();
    break;
  case TCSOSNIcms::csosn202:
  case TCSOSNIcms::csosn203:
    st({});
    fcpst(R);
    break;
  case TCSOSNIcms::csosn500:
    retido("N27a");
    break;
  case TCSOSNIcms::csosn900:
    proprioOpcional();
    if (Positivo(icms.vBCST) || Positivo(icms.vICMSST))
      st({});
    fcpst(R);
    if (Positivo(icms.pCredSN))
      credSN();
    break;
  default: // 102, 103, 300, 400 and none
    break;
  }
  return node;
}
} // namespace vekt::fiscal::model
