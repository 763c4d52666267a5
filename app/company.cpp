/*
 * Builds a company record from values already converted by the caller and marks it as existing,
 * without validating anything.
 */
#include "app/company.h"

#include <utility>

namespace vekt::app {
// Strings arrive by value and are moved into the members. Long runs of parameters share a type, so
// swapping two of them, such as codigoMunicipio and codigoUf, still compiles; callers must follow
// this exact order.
TDadosEmpresa::TDadosEmpresa(std::string cnpj, std::string ie, std::string razaoSocial,
                             std::string fantasia, std::string telefone, std::string fax,
                             std::string cidade, std::string uf, std::string enderecoLogradouro,
                             std::string enderecoNumero, std::string enderecoComplemento,
                             std::string enderecoBairro, std::string enderecoCep,
                             std::string enderecoNomecontato, int codigoMunicipio, int codigoUf,
                             std::string chaveNfeUtil, std::string email, std::string im,
                             std::string suframa, double redutorBaseCalculoIcms, int crt,
                             double percentualCreditoSN)
    : CNPJ(std::move(cnpj)), IE(std::move(ie)), RazaoSocial(std::move(razaoSocial)),
      Fantasia(std::move(fantasia)), Telefone(std::move(telefone)), Fax(std::move(fax)),
      Cidade(std::move(cidade)), Uf(std::move(uf)),
      EnderecoLogradouro(std::move(enderecoLogradouro)), EnderecoNumero(std::move(enderecoNumero)),
      EnderecoComplemento(std::move(enderecoComplemento)),
      EnderecoBairro(std::move(enderecoBairro)), EnderecoCep(std::move(enderecoCep)),
      EnderecoNomecontato(std::move(enderecoNomecontato)), CodigoMunicipio(codigoMunicipio),
      CodigoUf(codigoUf), ChaveNfeUtil(std::move(chaveNfeUtil)), Email(std::move(email)),
      IM(std::move(im)), Suframa(std::move(suframa)),
      RedutorBaseCalculoIcms(redutorBaseCalculoIcms), CRT(crt),
      PercentualCreditoSN(percentualCreditoSN) {
  // Estado belongs to the base class, so it cannot appear in the initializer list above; without
  // this assignment it would keep its default, Novo.
  Estado = TEstado::Existente;
}
} // namespace vekt::app
