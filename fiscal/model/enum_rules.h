#pragma once

#include "fiscal/model/enums.h"

#include <string>
#include <string_view>

// Conversions that follow a rule of their own rather than one table walk.
namespace vekt::fiscal::model {
/// The suffix that, after "ICMSSN", names the Simples Nacional ICMS group of
/// \p value ("102" for 102, 103, 300 and 400; "" for csosnNenhum).
std::string CSOSNIcmsToSufixoGrupo(TCSOSNIcms value);

/// The schema kind named by a distributed document's schema attribute
/// ("resNFe_v1.01.xsd", "procNFe_v4.00.xsd"): the text before the first "_",
/// with "sch" put in front unless it starts so, compared with the value names
/// ignoring ASCII case. \throws runtime::Exception "\"schX\" não é um valor
/// TSchemaDFe válido." when no value has that name.
TSchemaDFe StrToSchemaDFe(std::string_view text);

/// The value's name without its "sch": schNfe gives "Nfe", schErro "Erro";
/// the schema file names are made from it.
std::string SchemaNFeToStr(TSchemaNFe value);

/// "NFCe" for moNFCe, "NFe" for every other value: the prefix of document names.
std::string ModeloDFToPrefixo(TModeloDF value);

/// A layout version number in whole hundredths (3.1 gives 310, 3.099999 gives
/// 310): versions are compared through it, never as raw doubles. Numbers out
/// of any version's range are clamped; NaN gives 0.
int VersionHundredths(double version);

/// ve200 below 3, ve300 below 3.10, ve310 below 4, ve400 from 4 on, compared
/// in hundredths; \p ok is always true.
TVersaoDF DblToVersaoDF(bool &ok, double version);
} // namespace vekt::fiscal::model
