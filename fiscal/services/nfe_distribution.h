#pragma once
// The distribution of documents of interest to a CNPJ or CPF by the national
// environment: by last sequence number (NSU), one NSU or an access key; every
// document returned is named and saved in the download folders.

#include "fiscal/messages/distribution.h"
#include "fiscal/services/nfe_web_service.h"
#include "platform/runtime/string_list.h"

#include <memory>
#include <string>

namespace vekt::fiscal::services {
class TDistribuicaoDFe : public TNFeWebService, private messages::PastasDistribuicao {
public:
  explicit TDistribuicaoDFe(TVektNFe &AOwner);
  std::string ClassName() const override { return "TDistribuicaoDFe"; }

  /// Also a new reply reader and an empty file list; never a SOAP header.
  void Clear() override;
  /// The national environment ("AN"), by the model of chNFe.
  void DefinirURL() override;
  void DefinirServicoEAction() override;
  void DefinirDadosMsg() override;
  /// Reads and saves every document (events only with SalvarEvento); true
  /// for 137 and 138.
  bool TratarResposta() override;
  std::string GerarMsgLog() override;
  std::string GerarMsgErro(const std::exception &E) override;

  int cUFAutor = 0;
  std::string CNPJCPF;
  std::string ultNSU;
  std::string NSU;
  std::string chNFe;
  std::string NomeArq; // of the last document named

  /// The full names of the last reply's documents, saved or not.
  const runtime::TStringList &ListaArqs() const { return *listaArqs_; }
  messages::TRetDistDFeInt &RetDistDFeInt() { return *retDistDFeInt_; }

private:
  std::string PastaDocumento(const std::string &xNome, const std::string &CNPJCPF,
                             const std::string &IE, runtime::TDateTime data) override;
  std::string PastaEvento(model::TtpEvento tpEvento, const std::string &xNome,
                          const std::string &CNPJCPF, const std::string &IE,
                          runtime::TDateTime data) override;
  /// The document's date when EmissaoPathNFe, else today.
  runtime::TDateTime DataDaPasta(runtime::TDateTime data) const;

  std::unique_ptr<runtime::TStringList> listaArqs_;
  std::unique_ptr<messages::TRetDistDFeInt> retDistDFeInt_;
};
} // namespace vekt::fiscal::services
