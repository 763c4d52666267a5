#pragma once

#include "app/company.h"
#include "base/object_list.h"

#include <string>

namespace vekt::app {
/// The configuration file the host sales system writes for each run: the
/// database session (Sessao), the fiscal settings (Nfe) and the issuing
/// companies (Empresa, each with its Endereco). Read once, never written.
class TConfiguracao {
public:
  /// Reads \p fileName. The root's children are taken in document order by
  /// exact name, others ignored; the last Sessao and Nfe win; each Empresa is
  /// appended whole. Every attribute read is required.
  /// \throws runtime::EFOpenError or fiscal::model::EVektXmlException naming
  /// the file; runtime::EVariantTypeCastError for a missing or unconvertible
  /// attribute; runtime::Exception "O elemento Endereco da Empresa não foi
  /// encontrado." Construction fails whole: no half-read object reaches a caller.
  explicit TConfiguracao(const std::string &fileName);

  std::string Host;
  int Porta = 0;
  std::string Database;
  int Usuario = 0; ///< the user's id in the host system
  /// In file order; an invoice's tipolayout is its company's position plus one.
  base::TVektObjectList<TDadosEmpresa> Empresas;
  std::string CaminhoUnidanfe;
  int Ambiente = 0; ///< 1 production, anything else homologation
  bool IncluirFaturas = false;
  bool RecalcularFaturas = false;
  bool PermitirEdicaoXML = false;
  bool PermitirReimpressaoDanfe = false;
  bool IncluirCodigoBarrasProduto = false;
  bool UtilizarReferenciaProduto = false;
  bool UtilizarWebServiceSVCRS = false;
  bool UtilizarWinHttp = false;
  std::string VersaoLayout;
};
} // namespace vekt::app
