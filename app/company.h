#pragma once

#include "app/business_object.h"

#include <string>

namespace vekt::app {
/// One issuing company of the configuration file. It is read, never saved, so
/// it exists already: Estado is Existente.
class TDadosEmpresa : public TObjetoNegocio {
public:
  /// Takes every value, in declaration order.
  TDadosEmpresa(std::string cnpj, std::string ie, std::string razaoSocial, std::string fantasia,
                std::string telefone, std::string fax, std::string cidade, std::string uf,
                std::string enderecoLogradouro, std::string enderecoNumero,
                std::string enderecoComplemento, std::string enderecoBairro,
                std::string enderecoCep, std::string enderecoNomecontato, int codigoMunicipio,
                int codigoUf, std::string chaveNfeUtil, std::string email, std::string im,
                std::string suframa, double redutorBaseCalculoIcms, int crt,
                double percentualCreditoSN);

  std::string CNPJ;
  std::string IE;
  std::string RazaoSocial;
  std::string Fantasia;
  std::string Telefone;
  std::string Fax;
  std::string Cidade;
  std::string Uf; ///< two-letter state
  std::string EnderecoLogradouro;
  std::string EnderecoNumero;
  std::string EnderecoComplemento;
  std::string EnderecoBairro;
  std::string EnderecoCep;
  std::string EnderecoNomecontato;
  int CodigoMunicipio = 0; ///< IBGE code
  int CodigoUf = 0;        ///< IBGE state code
  std::string ChaveNfeUtil;
  std::string Email;
  std::string IM;
  std::string Suframa;
  double RedutorBaseCalculoIcms = 0;
  int CRT = 0; ///< tax regime code
  double PercentualCreditoSN = 0;
};
} // namespace vekt::app
