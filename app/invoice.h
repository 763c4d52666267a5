#pragma once

#include "app/business_object.h"
#include "app/company.h"
#include "app/context.h"
#include "base/object_list.h"
#include "platform/runtime/currency.h"
#include "platform/runtime/datetime.h"
#include "platform/runtime/string_list.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// One invoice in memory: a small tree rooted at TNfe that the loader fills from
// the sales database, the tax computations read, the document builder copies
// into the fiscal component and the saver writes back. Texts are Windows-1252,
// except the fields holding XML documents (XML, XMLAssinado, XMLRetorno,
// XMLDados, XMLResposta), which are UTF-8 as the fiscal component gives and
// takes them. Money is Currency, rates and quantities double.
namespace vekt::fiscal::model {
class TNFe;
}
namespace vekt::fiscal::services {
class TDFeWebService;
class TNFeConsulta;
class TVektNFe;
} // namespace vekt::fiscal::services

namespace vekt::app {
class TNfe;

/// The communication type names, by TNfeComunicacao::Tipo 0..3.
inline constexpr const char *kNomesTipoComunicacao[] = {"Envio", "Busca Resultado", "Cancelamento",
                                                        "Carta de Correção"};
/// The environment names, by the configuration's Ambiente minus one.
inline constexpr const char *kNomesAmbiente[] = {"Produção", "Homologação"};
/// The name of a communication type; "" outside 0..3.
std::string NomeTipoComunicacao(int tipo);
/// "Produção" for 1, "Homologação" for anything else (production is 1 only).
std::string NomeAmbiente(int ambiente);

class TNfeIdentificacao {
public:
  TNfeIdentificacao(TNfe &nfe, int modelo) : Modelo(modelo), nfe_(&nfe) {}
  TNfeIdentificacao(const TNfeIdentificacao &) = delete;
  TNfeIdentificacao &operator=(const TNfeIdentificacao &) = delete;

  int CodigoUf = 0;
  uint8_t IndicadorPagamento = 0;
  int Modelo; ///< 55 or 65
  int Serie = 0;
  int Numero = 0;
  runtime::TDateTime DataEmissao;
  runtime::TDateTime DataSaida;
  uint8_t TipoNota = 0; ///< 0 incoming, 1 outgoing
  int CodigoMunicipioFatoGerador = 0;
  uint8_t TipoImpressao = 1;
  uint8_t TipoEmissao = 1; ///< 1..9
  uint8_t Ambiente = 0;    ///< 1 production, anything else homologation
  std::string TipoNotaDebito;
  std::string TipoNotaCredito;
  std::string TipoEnteGovernamental; ///< "1".."4"
  double PercentualRedutorGovernamental = 0;
  uint8_t Finalidade = 1; ///< 1..4; 4 is a return
  uint8_t ProcessoEmissao = 0;
  std::string Chave; ///< the 44-digit access key
  std::string ChaveReferenciada;
  runtime::TDateTime DataContingencia;
  std::string JustificativaContingencia;
  std::string NaturezaOperacao;

  /// Always 1.
  int IndicadorConsumidorFinal() const { return 1; }
  /// Always 1.
  int IndicadorPresenca() const { return 1; }
  /// A return invoice: Finalidade 4.
  bool Devolucao() const { return Finalidade == 4; }
  /// From the first item's CFOP: 2 interstate (2xxx, 6xxx), 3 abroad (3xxx,
  /// 7xxx), else 1 internal, also without items.
  int DestinoOperacao() const;
  /// "VektNfe_" and the invoice's program version.
  std::string VersaoProcesso() const;

private:
  TNfe *nfe_; // the owner
};

/// The fields the issuer and the recipient share.
class TNfePessoa {
public:
  explicit TNfePessoa(TNfe &nfe) : nfe_(&nfe) {}
  TNfePessoa(const TNfePessoa &) = delete;
  TNfePessoa &operator=(const TNfePessoa &) = delete;

  std::string CNPJ;
  std::string CPF;
  std::string IE;
  std::string IEST;
  std::string Nome;
  std::string Fantasia;
  std::string Logradouro;
  std::string Numero;
  std::string Complemento;
  std::string Bairro;
  std::string CEP;
  std::string Telefone;
  int CodigoMunicipio = 0;
  std::string Municipio;
  std::string UF;
  int CodigoPais = 0;
  std::string Pais;
  int CRT = 0;         ///< issuer only
  std::string Suframa; ///< recipient only; at most 9 characters

  /// CNPJ when there is one, else CPF.
  const std::string &Documento() const { return CNPJ.empty() ? CPF : CNPJ; }
  /// The recipient's IE indicator: "2" for a CPF in an interstate operation;
  /// for a CNPJ "1" with an IE other than "ISENTO" (blanks and letter case
  /// aside), else "9".
  std::string IndicadorIE() const;

private:
  TNfe *nfe_; // the owner
};

class TNfeEmitente : public TNfePessoa {
public:
  using TNfePessoa::TNfePessoa;
};

class TNfeDestinatario : public TNfePessoa {
public:
  using TNfePessoa::TNfePessoa;
};

class TNfeProdutoItem;

/// The IBS and CBS data of an item; an empty CST means the item carries none.
class TUBTrib {
public:
  explicit TUBTrib(TNfeProdutoItem &item) : item_(&item) {}
  TUBTrib(const TUBTrib &) = delete;
  TUBTrib &operator=(const TUBTrib &) = delete;

  std::string CST; ///< the first three characters of ClassTrib
  std::string ClassTrib;
  double AliquotaIBSUF = 0;
  double ReducaoIBSUF = 0;
  double AliquotaIBSMun = 0;
  double ReducaoIBSMun = 0;
  double AliquotaCBS = 0;
  double ReducaoCBS = 0;

  /// The rates less their reductions, unrounded.
  double AliquotaEfetivaIBSUF() const;
  double AliquotaEfetivaIBSMun() const;
  double AliquotaEfetivaCBS() const;
  /// The item's value and freight share, less the invoice's discount ratio;
  /// 0 when the three rates are 0.
  runtime::Currency BaseCalculo() const;
  /// The base at the effective rate when there is a reduction, else at the rate.
  runtime::Currency ValorIBSUF() const;
  runtime::Currency ValorIBSMun() const;
  runtime::Currency ValorCBS() const;
  /// ValorIBSUF + ValorIBSMun.
  runtime::Currency ValorIBS() const;

private:
  TNfeProdutoItem *item_; // the owner
};

/// One item of the invoice.
class TNfeProdutoItem {
public:
  explicit TNfeProdutoItem(TNfe &nfe) : UBTrib(*this), nfe_(&nfe) {}
  TNfeProdutoItem(const TNfeProdutoItem &) = delete;
  TNfeProdutoItem &operator=(const TNfeProdutoItem &) = delete;

  TNfe &Nfe() const { return *nfe_; }

  std::string Codigo;
  std::string CodigoBarras; ///< a cleaned GTIN, or ""
  std::string Descricao;
  std::string NCM;
  std::string CEST;
  int CFOP = 0;
  std::string Unidade;
  double Quantidade = 0;
  runtime::Currency ValorUnitario;
  int Origem = 0;
  int CST = 0; ///< ICMS CST or CSOSN
  int ModalidadeBC = 0;
  double AliquotaICMS = 0;
  double PercentualReducaoBC = 0;
  int CSTPIS = 0;
  int CSTCOFINS = 0;
  double AliquotaPIS = 0;
  double AliquotaCOFINS = 0;
  double AliquotaIPI = 0;
  /// The item's shares of the invoice's discount, freight, insurance and other
  /// charges; 0 until apportioned.
  runtime::Currency ValorDesconto;
  runtime::Currency ValorFrete;
  runtime::Currency ValorSeguro;
  runtime::Currency ValorOutras;
  std::string InformacaoAdicional;
  std::string MotivoDesoneracao; ///< "" for none
  runtime::Currency ValorDesoneracao;
  std::string NumeroPedido;
  std::string ItemPedido;
  std::string CodigoANP;
  std::string DescricaoANP;
  int ModalidadeBCST = 0;
  double PercentualMVAST = 0;
  double PercentualReducaoBCST = 0;
  runtime::Currency ValorICMSST;
  runtime::Currency BaseICMSST;
  double PercentualDiferimento = 0;
  double PercentualCreditoSN = 0;
  TUBTrib UBTrib;

  // The item's taxes, computed on every call from the current fields, the
  // invoice's flags and its discount ratio d (TNfeTotalizador::FatorDesconto):
  // never stored, so they follow the apportionment. Money results are rounded
  // by R2 once, on the whole expression.

  /// Quantidade x ValorUnitario.
  runtime::Currency ValorProduto() const;
  /// (ValorProduto + ValorFrete) x (1 - d) x the company's
  /// RedutorBaseCalculoIcms x (1 - PercentualReducaoBC / 100); 0 without an
  /// ICMS rate. \throws runtime::EInvalidOperation when the invoice has no Empresa.
  runtime::Currency BaseICMS() const;
  /// 0 on a credit transfer, where the base is still computed.
  runtime::Currency ValorICMS() const;
  runtime::Currency ValorICMSOperacao() const;
  runtime::Currency ValorICMSDiferido() const;
  /// BaseICMSST and ValorICMSST for CST 60, else 0.
  runtime::Currency BaseICMSSTRetido() const;
  runtime::Currency ValorICMSSTRetido() const;
  /// 100 x ValorICMSST / BaseICMSST rounded to two decimals; 0 unless both are positive.
  double AliquotaICMSST() const;
  double ValorCreditoSN() const;
  /// ValorProduto x (1 - d), without freight; 0 without an IPI rate.
  runtime::Currency BaseIPI() const;
  /// 0 on a return invoice, whose IPI is ValorIPIDevolvido.
  runtime::Currency ValorIPI() const;
  runtime::Currency ValorIPIDevolvido() const;
  runtime::Currency BasePIS() const;
  /// With CST 3 the quantity times the unit value, whatever the rate.
  runtime::Currency ValorPIS() const;
  runtime::Currency BaseCOFINS() const;
  runtime::Currency ValorCOFINS() const;
  /// "CFOP" and the CFOP on a credit transfer, else Codigo.
  std::string CodigoProduto() const;
  /// The issuer's state.
  std::string UFConsumo() const;

private:
  TNfe *nfe_; // the owner
};

/// The invoice-level amounts; ValorII stays 0.
class TNfeTotalizador {
public:
  explicit TNfeTotalizador(TNfe &nfe) : nfe_(&nfe) {}
  TNfeTotalizador(const TNfeTotalizador &) = delete;
  TNfeTotalizador &operator=(const TNfeTotalizador &) = delete;

  runtime::Currency ValorFrete;
  runtime::Currency ValorSeguro;
  runtime::Currency ValorDesconto;
  runtime::Currency ValorII;
  runtime::Currency ValorOutras;

  /// While one lives, ValorProdutos (and so every ratio, which each item tax
  /// reads) is the sum taken when it was made, not summed again on every
  /// call: a build that reads all the items' taxes and totals stays linear
  /// in the items. Nothing may change the items or the totals' amounts while
  /// it lives.
  class TProdutosFixos {
  public:
    explicit TProdutosFixos(const TNfeTotalizador &totalizador);
    ~TProdutosFixos();
    TProdutosFixos(const TProdutosFixos &) = delete;
    TProdutosFixos &operator=(const TProdutosFixos &) = delete;

  private:
    const TNfeTotalizador &totalizador_;
    std::optional<runtime::Currency> anterior_;
  };

  // Sums over Itens in list order, each item's value rounded by ArredondarMoeda
  // and added exactly; computed on every call outside a TProdutosFixos.
  runtime::Currency ValorProdutos() const;
  /// The invoice amount over ValorProdutos; 0 when ValorProdutos is not positive.
  double FatorDesconto() const;
  double FatorFrete() const;
  double FatorSeguro() const;
  double FatorOutras() const;
  runtime::Currency BaseICMS() const;
  runtime::Currency ValorICMS() const;
  /// Items with CST 60 (retained ST) count in neither.
  runtime::Currency BaseICMSST() const;
  runtime::Currency ValorICMSST() const;
  runtime::Currency ValorDesoneracao() const;
  runtime::Currency BaseIPI() const;
  runtime::Currency ValorIPI() const;
  runtime::Currency ValorIPIDevolvido() const;
  runtime::Currency ValorPIS() const;
  runtime::Currency ValorCOFINS() const;
  /// Products + ICMS ST + IPI + returned IPI + freight + insurance + others
  /// - discount - relieved ICMS.
  runtime::Currency ValorNota() const;
  runtime::Currency BaseIBSCBS() const;
  runtime::Currency ValorIBSUF() const;
  runtime::Currency ValorIBSMun() const;
  runtime::Currency ValorIBS() const;
  runtime::Currency ValorCBS() const;

private:
  TNfe *nfe_; // the owner
  mutable std::optional<runtime::Currency> produtosFixos_;
};

class TNfeTransporte {
public:
  uint8_t ModalidadeFrete = 0; ///< 0, 1 or 9
  std::string CNPJ;
  std::string CPF;
  std::string RazaoSocial;
  std::string IE;
  std::string Endereco;
  std::string Municipio;
  std::string UF;
  std::string Placa;
  std::string UFVeiculo;
  std::string RNTC;
  std::string PlacaReboque;
  std::string UFReboque;
  std::string RNTCReboque;
  int Volumes = 0;
  double PesoLiquido = 0;
  double PesoBruto = 0;

  /// CNPJ when there is one, else CPF.
  const std::string &Documento() const { return CNPJ.empty() ? CPF : CNPJ; }
};

/// One instalment.
class TNfeFatura {
public:
  std::string Numero;
  runtime::TDateTime Vencimento;
  runtime::Currency Valor;
};

/// One payment.
class TNfePagamento {
public:
  /// Keeps the first two characters of \p forma.
  TNfePagamento(std::string_view forma, runtime::Currency valor)
      : Forma(forma.substr(0, 2)), Valor(valor) {}

  std::string Forma; ///< the payment means code, such as "01"
  runtime::Currency Valor;
};

/// The certificate chosen in the main window.
class TNfeCertificado {
public:
  explicit TNfeCertificado(std::string numeroSerie) : NumeroSerie(std::move(numeroSerie)) {}
  std::string NumeroSerie;
};

/// The kind of a communication, whose records a save compares: 0 sends and
/// consultations, 1 cancellations, 2 correction letters.
constexpr int EspecieDaComunicacao(uint8_t tipo) {
  return tipo <= 1 ? 0 : tipo - 1;
}

// The authority's codes as the program reads them; out of time counts as in
// time.
/// The invoice authorised (100, 150).
constexpr bool CodigoAutorizado(int codigo) {
  return codigo == 100 || codigo == 150;
}
/// Its use denied (110, 301, 302).
constexpr bool CodigoDenegado(int codigo) {
  return codigo == 110 || codigo == 301 || codigo == 302;
}
/// A consultation's invoice cancelled (101, 151, 155).
constexpr bool CodigoCancelado(int codigo) {
  return codigo == 101 || codigo == 151 || codigo == 155;
}
/// An event the authority registered, linked to its invoice or not, in time
/// or out of it: it holds the event and its sequence (135, 136, 155).
constexpr bool EventoRegistrado(int codigo) {
  return codigo == 135 || codigo == 136 || codigo == 155;
}
/// A cancellation's answer that leaves the invoice cancelled: registered,
/// already cancelled, or a repeated event (573).
constexpr bool CancelamentoAceito(int codigo) {
  return CodigoCancelado(codigo) || codigo == 135 || codigo == 573;
}
/// The families (code / 100) of the rejections that refuse a send's request
/// or its document for what it is: schema, signature, certificate, issuer,
/// recipient, dates, values, taxes. The authority took nothing of it, so the
/// number stays free. Families 1 (batch received or in processing, a service
/// paused), 6 (consumption limits and what else may come), 8 and 9 (999, an
/// error not catalogued) say nothing of the document, nor does 5001 (no
/// answer): it may still be authorised.
inline constexpr int kFamiliasDeRecusa[] = {2, 3, 4, 5, 7};
/// Codes of those families that say the authority holds the document or the
/// number: a duplicate (204, and with another key 539 and 562, DuplicidadeComOutraChave),
/// the key denied or cancelled already (205, 218), the number voided already
/// (206), a denial of newer layouts (303), a document that differs from the
/// contingency registration (EPEC) the authority holds for its key (467).
inline constexpr int kRecusasDeNumeroUsado[] = {204, 205, 206, 218, 303, 467, 539, 562};
/// The authority holds another key of the number, which the reason names
/// ("[chNFe: ...]"): a duplicate with another key (539), or one whose numeric
/// code differs (562).
constexpr bool DuplicidadeComOutraChave(int codigo) {
  return codigo == 539 || codigo == 562;
}
/// A send refused without the authority taking its document
/// (kFamiliasDeRecusa but kRecusasDeNumeroUsado and the denials).
constexpr bool CodigoRecusado(int codigo) {
  if (codigo < 200 || codigo > 799 || CodigoDenegado(codigo))
    return false;
  for (const int usado : kRecusasDeNumeroUsado)
    if (codigo == usado)
      return false;
  for (const int familia : kFamiliasDeRecusa)
    if (codigo / 100 == familia)
      return true;
  return false;
}

/// A record's document (UTF-8) that numbers the texts written into it, so
/// that what is read out of it is read once for each text it holds. It reads
/// as the std::string it holds.
class TDocumentoRetorno {
public:
  TDocumentoRetorno &operator=(std::string texto) {
    texto_ = std::move(texto);
    versao_ = ++escritas_;
    return *this;
  }
  operator const std::string &() const { return texto_; }
  operator std::string_view() const { return texto_; }
  const std::string &Texto() const { return texto_; }
  friend bool operator==(const TDocumentoRetorno &documento, std::string_view texto) {
    return documento.texto_ == texto;
  }
  bool empty() const { return texto_.empty(); }
  void clear() { *this = std::string(); }
  /// The text's number: each write takes one no other write took, a copy
  /// keeps it. The same number is the same text, in whichever document.
  uint64_t Versao() const { return versao_; }

private:
  std::string texto_;
  uint64_t versao_ = 0; ///< the empty text of a document never written
  static inline std::atomic<uint64_t> escritas_{0};
};

/// One exchange with the tax authority, oldest first in TNfe::Comunicacoes.
class TNfeComunicacao : public TObjetoNegocio {
public:
  /// A new exchange of \p nfe: Estado Novo, every field empty.
  explicit TNfeComunicacao(TNfe &nfe) : nfe_(&nfe) {}
  /// An exchange read from the database: Estado Existente, Gravado what
  /// its row holds.
  static std::unique_ptr<TNfeComunicacao>
  CreateCarregado(TNfe &nfe, int idNfeComunicacao, runtime::TDateTime dataRegistro, int idUsuario,
                  std::string textoCartaCorrecao, runtime::TDateTime dataCorrecao,
                  int sequencialCorrecao, uint8_t tipo, std::string numeroRecibo, int codigoRetorno,
                  std::string mensagemRetorno, std::string xmlRetorno, std::string numeroProtocolo);

  TNfe &Nfe() const { return *nfe_; }
  /// Inserts or updates its row on the invoice context's connection
  /// (TNfeDb::SalvarComunicacao).
  void Salvar();
  /// CodigoRetorno and MensagemRetorno from the cStat and xMotivo children of
  /// the consultation answer in XMLRetorno, NumeroProtocolo from its
  /// protNFe/infProt/nProt when there is one. An answer lacking either code
  /// or reason (empty after a transport failure) keeps both as they were.
  /// \throws fiscal::model::EVektXmlException for an answer that does not
  /// parse.
  void LerRetornoConsulta();
  /// Judges a consultation by CodigoRetorno: 100 and 150 authorised (status
  /// 3), 101, 151 and 155 cancelled (status 6, XMLRetorno := the combined
  /// NFeDFe document of \p consulta), 110, 301 and 302 denied (status 8),
  /// 217 unknown to the authority (status 4); below 100 a failed call, and
  /// any other code an answer that says nothing of the invoice (a service
  /// paused, a request refused): \p status stays. \p mensagem says so; true
  /// for the first three.
  bool AvaliarRetornoConsulta(uint8_t &status, std::string &mensagem,
                              const fiscal::services::TNFeConsulta &consulta);

  int IdNfeComunicacao = 0;
  runtime::TDateTime DataRegistro;
  int IdUsuario = 0;
  std::string TextoCartaCorrecao;
  runtime::TDateTime DataCorrecao;
  int SequencialCorrecao = 0;
  uint8_t Tipo = 0; ///< 0 send, 1 result query, 2 cancellation, 3 correction letter
  std::string NumeroRecibo;
  int CodigoRetorno = 0; ///< 5001: the transmission itself failed
  std::string MensagemRetorno;
  TDocumentoRetorno XMLRetorno;
  std::string NumeroProtocolo;

  /// The columns a save writes, as the record's row holds them.
  struct TLinha {
    uint8_t Tipo = 0;
    std::string NumeroRecibo;
    int CodigoRetorno = 0;
    std::string MensagemRetorno, XMLRetorno;
    int IdUsuario = 0;
    std::string NumeroProtocolo, TextoCartaCorrecao;
    runtime::TDateTime DataCorrecao;
    int SequencialCorrecao = 0;
    bool operator==(const TLinha &) const = default;
  };
  /// The fields as a save writes them, texts cut to their columns.
  TLinha Linha() const;
  /// What its row holds: read by the loader, then written by each save. A
  /// save writes an Existente record again only when Linha() differs.
  TLinha Gravado;
  /// The key its answer is about (ChaveDaTroca of its type, code, reason and
  /// document), read once for each answer it holds: when first asked, then
  /// again only after one of them changed. Loading reads none: opening and
  /// printing ask for none, while the checks of a send read the key of every
  /// record, several times. The text answered is the record's own, its
  /// content good until the record changes.
  const std::string &Chave() const;
  /// Whether the key of the answer it holds now was read (Chave): the reading
  /// parses its document.
  bool ChaveLida() const;

private:
  TNfe *nfe_; // not owned: the invoice owns its exchanges
  // The key read last, with what it was read from.
  struct TChaveLida {
    uint8_t Tipo = 0;
    int Codigo = 0;
    std::string Mensagem;
    uint64_t Versao = 0; ///< XMLRetorno's
    std::string Chave;
  };
  mutable std::optional<TChaveLida> chaveLida_;
};

/// One request to void a range of invoice numbers.
class TNfeInutiliza : public TObjetoNegocio {
public:
  /// Inserts or updates its row on \p contexto's connection
  /// (TNfeDb::SalvarInutilizacao). \returns false, storing nothing, when
  /// its row no longer holds what this station wrote there.
  [[nodiscard]] bool Salvar(const TContextoAplicacao &contexto);

  int IdNfeInutilizacao = 0;
  int IdUsuario = 0;
  runtime::TDateTime DataRegistro; ///< not stored
  int NumeracaoInicial = 0;
  int NumeracaoFinal = 0;
  int Ano = 0;
  std::string Modelo;
  int Serie = 0;
  std::string Justificativa;
  int Codigoretorno = 0;
  std::string MensagemRetorno;
  std::string XMLDados;    ///< UTF-8
  std::string XMLResposta; ///< UTF-8
  std::string XMLRetorno;  ///< UTF-8
  std::string Protocolo;
  /// What its row holds as this station wrote it (each save sets it): an
  /// update changes the row only while it still does, so that another
  /// station's answer in it (TNfeDb::ConfirmarInutilizacaoEmCurso) stays.
  struct {
    int Codigoretorno = 0;
    std::string XMLDados; ///< UTF-8
  } Gravado;
};

/// What the authority said of a send whose answer never came, asked before
/// anything replaces its key (TNfe::ConsultarEnvioPendente).
enum class TEnvioConsultado {
  Decidido,     ///< authorised, denied or cancelled: the invoice is that document now
  Desconhecido, ///< 217: the authority does not hold it; a new document may replace it
  SemResposta   ///< nothing known: the document stays under way
};

/// One send or consultation of an invoice as the rule for its number reads
/// it (UsoDoNumero).
struct TTrocaDaNota {
  uint8_t Tipo = 0;  ///< TNfeComunicacao::Tipo; other than 0 and 1 of no account
  int Codigo = 0;    ///< CodigoRetorno
  std::string Chave; ///< the key its record is about (ChaveDaTroca); "" for none
};

/// The key a record of an exchange is about: for a send answered 539 or 562
/// (DuplicidadeComOutraChave), the key its reason names (the one the
/// authority holds for the number);
/// otherwise that of the document in \p xml (UTF-8): the signed invoice a
/// send under way carries, or the chNFe of an answer (its protocol, a
/// consultation's key, an event's). "" when it names none, also for a text
/// that does not parse.
std::string ChaveDaTroca(uint8_t tipo, int codigo, const std::string &mensagem,
                         const std::string &xml);

/// What an invoice's sends and consultations say of its number.
struct TUsoDoNumero {
  enum class TDecisao {
    Nenhuma,
    Autorizada, ///< 100, 150
    Denegada,   ///< 110, 301, 302
    Cancelada,  ///< a consultation's 101, 151, 155
    Inutilizada ///< 206: the number voided at the authority
  };
  /// The newest outcome recorded, for whichever key: final, a later "not
  /// found" changes nothing of it.
  TDecisao Decisao = TDecisao::Nenhuma;
  /// The keys a send may still have had authorised, newest first.
  std::vector<std::string> ChavesEmCurso;
  /// The answer of the newest send still under way (5001: none).
  int CodigoEmCurso = 0;

  bool EmCurso() const { return !ChavesEmCurso.empty(); }
  /// The number is in use: an outcome recorded or a send under way.
  bool EmUso() const { return Decisao != TDecisao::Nenhuma || EmCurso(); }
};

/// The one rule, shared by the send, the contingency print and the voiding
/// form, for an invoice's number in use. \p trocas are its exchanges oldest
/// first, \p chaveGravada its stored key. An authorisation, denial or
/// cancellation recorded, of any key, or the number found voided (206),
/// keeps it in use for good and settles every send before it (no other
/// document of the number can be authorised then). A send is under way unless its answer refused it
/// without taking the document (CodigoRecusado): no answer, a failed exchange, a service paused, a
/// batch in processing, a duplicate stay so until a later consultation of the key it was about
/// answers 217. A record that names no key is about each key the invoice holds (\p chaveGravada and
/// those its records name): such a send waits for a 217 of each, and such a "not found" counts only
/// when the invoice holds no other key.
TUsoDoNumero UsoDoNumero(const std::vector<TTrocaDaNota> &trocas, const std::string &chaveGravada);

/// What the authority's answers that a command brought settle about the
/// invoice (TNfe::Desfecho): a save applies it over what another station
/// stored meanwhile when the two agree (TNfeDb::Salvar).
struct TDesfecho {
  enum class TTipo {
    Nenhum,     ///< nothing settled: the save depends on what was read
    Carta,      ///< a correction letter registered: the invoice stays as stored
    Autorizada, ///< status 3
    Denegada,   ///< status 8
    Cancelada   ///< status 6
  };
  TTipo Tipo = TTipo::Nenhum;
  std::string Chave; ///< the key the answers are about
};

/// The status an invoice whose database row holds \p status and \p chave
/// takes with \p desfecho; nullopt when the row contradicts it: another key
/// authorised, denied or cancelled, or the same key in a situation the
/// answer cannot follow (denied before an authorisation, a denial beside
/// anything else). A letter leaves any row as it is; an authorisation keeps
/// a printed invoice printed, and a cancelled one cancelled.
std::optional<uint8_t> StatusComDesfecho(const TDesfecho &desfecho, int status,
                                         const std::string &chave);

/// One invoice. It owns its parts, lists and their elements; Empresa belongs
/// to the configuration. It neither copies nor moves: its parts point to it.
class TNfe {
  const TContextoAplicacao *contexto_; // first: the members below read it

public:
  /// An empty invoice of \p modelo (55 or 65) in the configuration's
  /// environment, its issuer in Brazil (1058 "Brasil"), with its fiscal
  /// component set up (ConfigurarComponenteNFe) and reporting to this
  /// invoice's handlers. \p contexto outlives it.
  /// \throws what ConfigurarComponenteNFe raises.
  TNfe(const TContextoAplicacao &contexto, int idNotaFiscal, std::string versaoAplicativo,
       std::string versaoLayout, int modelo);
  TNfe(const TNfe &) = delete;
  TNfe &operator=(const TNfe &) = delete;
  ~TNfe();

  const TContextoAplicacao &Contexto() const { return *contexto_; }
  bool Devolucao() const { return Identificacao.Devolucao(); }
  /// Fills the invoice from the sales database on the context's connection
  /// (TNfeDb::Carregar), then apportions its amounts (RatearValores).
  /// \throws runtime::EInvalidOperation when the context has no connection;
  /// whatever TNfeDb::Carregar raises.
  void Carregar();
  /// The stored key (Identificacao.Chave) when there is one; else the 44
  /// characters after "NFe" in the Id of the infNFe child of XML's root; ""
  /// without XML, infNFe or Id. \throws fiscal::model::EVektXmlException
  /// when XML does not parse.
  std::string Chave() const;
  // Each of these opens a TNfeDb on the context's connection for one call of
  // the operation of the same name; \throws runtime::EInvalidOperation
  // without a connection.
  void Salvar();
  std::string XMLRetornoAutorizacao();
  std::string XMLRetornoCancelamento();
  std::string XMLRetornoCartaCorrecao();
  // The nfeProc documents (DocumentoNfeProc, app/nfe_util.h) of this
  // invoice, in UTF-8. \throws the parser's EVektXmlException for a document
  // that does not parse, and what reading the stored answers raises.
  /// XML (the document before signing) and the protNFe of the stored
  /// authorisation, each part empty when its document is.
  std::string NfeProc();
  /// The same with XMLAssinado.
  std::string NfeProcAssinado();
  /// The procEventoNFe of the stored cancellation answer alone.
  std::string NfeProcCancelamento();
  // Each of those written to \p arquivo whole or not at all: the document
  // is read before the file is replaced. \throws as they do, and
  // runtime::EInOutError naming the file when it cannot be written.
  void SalvarNfeProc(const std::string &arquivo);
  void SalvarNfeProcAssinado(const std::string &arquivo);
  void SalvarNfeProcCancelamento(const std::string &arquivo);
  /// Spreads the invoice's discount, insurance, freight and other charges over
  /// the items by their value, two decimals each; the last item takes what is
  /// left, so the shares add up exactly. Without items nothing changes.
  void RatearValores();
  /// Every instalment gets ValorNota / n to two decimals, the last what makes
  /// them add up to ValorNota exactly. Numbers and due dates stay.
  void RecalcularFaturas();

  // Declared in the order they are made.
  std::string VersaoLayout;            ///< e.g. "4.00"
  runtime::TStringList AutorizadosXML; ///< CPF or CNPJ allowed to download the XML
  std::string VersaoAplicativo;
  TNfeIdentificacao Identificacao;
  TNfeEmitente Emitente;
  TNfeDestinatario Destinatario;
  TNfeTotalizador Totalizador;
  TNfeTransporte Transporte;
  base::TVektObjectList<TNfeProdutoItem> Itens; ///< in database order
  base::TVektObjectList<TNfeFatura> Faturas;
  base::TVektObjectList<TNfePagamento> Pagamentos;
  base::TVektObjectList<TNfeComunicacao> Comunicacoes; ///< oldest first
  std::string XML;                                     ///< unsigned, UTF-8
  std::string XMLAssinado;                             ///< signed, UTF-8
  /// The invoice as the database holds it (loaded, then each save): the
  /// documents and key (what the last send carried, while XML and
  /// XMLAssinado may hold a new document not sent yet) and the status; each
  /// communication keeps what its row holds (TNfeComunicacao::Gravado). A
  /// save stores nothing when the database no longer holds what it depends
  /// on (TNfeDb::Salvar).
  struct {
    std::string XML, XMLAssinado, Chave;
    uint8_t Status = 0;
  } Gravado;
  int IdNotaFiscal;
  bool TransferenciaCreditoIcms = false;
  std::string InformacoesComplementares;
  uint8_t Status = 0;                     ///< 0..8, see kNomesStatus
  const TDadosEmpresa *Empresa = nullptr; ///< an entry of the configuration's list
  std::string MensagemErroTransmissao;    ///< the last transmission failure
  /// The first error the fiscal component logged during the last exchange
  /// ("ERRO: " and any quoted reply taken off): why it refused a reply.
  std::string MensagemErroComponente;
  std::unique_ptr<fiscal::services::TVektNFe> ComponenteNFe;

  /// "00" on a credit transfer, else \p ncm.
  std::string NCMItem(const std::string &ncm) const;
  /// The exact sum of the instalments.
  runtime::Currency ValorFaturas() const;
  /// The first instalment's number, or "".
  std::string NumeroFatura() const;
  /// Fills the component's invoice model \p modelo from this invoice, group by
  /// group. \throws runtime::Exception "CEP do destinatário inválido."; the
  /// model's conversion errors for a code outside its tables ("Valor string
  /// inválido para TCSTIcms: 05"); runtime::EConvertError for an issuer CEP or
  /// fuel code that is not a number.
  void PreencherNFe(fiscal::model::TNFe &modelo) const;
  /// Replaces the component's invoices by this one, filled, generated and
  /// signed with \p certificado; Identificacao.Chave, XML and XMLAssinado
  /// (UTF-8 documents) then hold the new values. Filling or generating
  /// failures change none of them; a signing failure leaves XMLAssinado.
  void GerarXML(const TNfeCertificado &certificado);
  /// Signs the edited XML again into XMLAssinado; nothing before GerarXML.
  void Assinar();
  /// \throws runtime::Exception "O código de município do destinatário é
  /// inválido." when the recipient's municipality code is not positive.
  void ValidarDestinatario() const;
  /// Sends the invoice for authorisation, generated first with \p gerar
  /// (else the component's invoice goes as it is), signed and validated once;
  /// the signed document and its key are then stored with the send recorded
  /// as under way (RegistrarPedido) before the request leaves, posted as it
  /// is through the component's web services. The answer completes that
  /// record (GravarResposta): its code, or 5001 with FalhaDaTroca when the
  /// transport failed or the component took no answer from the reply (one
  /// it could not read, or about another document: its key, its protocol's
  /// key or digest, an authorisation without a protocol). 100 and 150 give
  /// status 3, 110, 301 and 302 status 8; \p mensagem tells the outcome. True
  /// when authorised.
  /// The record keeps the signed document it carries until an answer
  /// replaces it.
  /// When the stored key is unsettled (EnvioPendente), the authority may hold
  /// that document authorised: the key under way is consulted first
  /// (ConsultarEnvioPendente). Only when the authority does not know it
  /// (217) is the invoice sent as above, a document printed in contingency
  /// (status 7) under the key its DANFE carries; otherwise the consultation
  /// decides and nothing is sent (true when it found the invoice
  /// authorised). Without an answer, the editing path's document (\p gerar
  /// false) stays in XML and XMLAssinado for the next attempt, and
  /// \p mensagem says it was not sent.
  /// A duplicate (204, or DuplicidadeComOutraChave naming the key the
  /// authority holds for the number) is followed: that key is consulted with the documents stored
  /// for it (ConsultarChave; the one stored before this send among them),
  /// and when the authority authorised, denied or
  /// cancelled it the invoice becomes that document (AdotarDocumento), saved
  /// with the answer, \p mensagem telling that it replaces the one sent.
  /// \throws what ValidarDestinatario and GerarXML raise, and what signing
  /// and validation raise (logged "Erro no envio: "), nothing recorded then;
  /// what RegistrarPedido raises, nothing sent then; what the component
  /// raises while sending (logged, the record keeps it); what the
  /// consultations and GravarResposta raise.
  bool Enviar(const TNfeCertificado &certificado, int idUsuario, bool gerar, std::string &mensagem);
  /// The newest send or consultation whose answer authorised \p chave (100
  /// or 150); null when none. An answer counts for the key it names
  /// (ChaveDaTroca); one that names none (older records) only when nothing
  /// else the invoice holds, its stored key or another record, names
  /// another key. Authorised is final: a later "not found" or error about
  /// the key changes nothing of it.
  const TNfeComunicacao *Autorizacao(const std::string &chave) const;
  /// The newest record of a cancellation of \p chave: an event the
  /// authority registered or took as a repeat (CancelamentoAceito), or a
  /// consultation that found it cancelled (CodigoCancelado); null when none.
  /// Keys are read as Autorizacao reads them. It outranks the authorisation
  /// it ended.
  const TNfeComunicacao *Cancelamento(const std::string &chave) const;
  /// When the stored key is cancelled (Cancelamento) or authorised
  /// (Autorizacao) by a stored answer and the invoice does not read so (a
  /// "not found" stored over it by an older version), it becomes cancelled
  /// (status 6, marked so, its sale invoiced) or authorised again (status
  /// 3), saved, and \p mensagem says so, with the protocol of the
  /// cancellation (of its event, none when the record carries none) or of
  /// the authorisation: nothing may mint another key for its number, nor
  /// print it as valid. Nothing is resumed beside a record that settles the
  /// invoice without naming a key (DecisaoSemChave): the authority is asked
  /// instead (EnvioPendente). \returns whether it did.
  /// \throws what GravarResposta raises.
  bool RetomarAutorizacao(std::string &mensagem);
  /// Whether a record that settles the invoice against an authorisation (a
  /// cancellation, a denial) names no key while the invoice holds more than
  /// one (its stored key, its records'): it counts for none of them, so the
  /// records cannot tell what became of the stored key.
  bool DecisaoSemChave() const;
  /// What this command's answers settle (TDesfecho): the newest of the
  /// records it made or changed that authorises, denies or cancels the
  /// invoice, else a registered correction letter among them; about the
  /// invoice's key (Chave).
  TDesfecho Desfecho() const;
  /// An answer about key \p chave settled the invoice (authorised, denied or
  /// cancelled), \p decisao being the record that holds it: every send still
  /// recorded under way (5001) that carried a document of that key is
  /// closed with that answer; one that carried another key, or none, is
  /// marked as superseded (code 0, saying by which key).
  void FecharEnviosPendentes(const TNfeComunicacao &decisao, const std::string &chave);
  /// \p consulta, answered by \p servico, found the invoice cancelled: every
  /// cancellation recorded without the authority's registration is closed
  /// with it. When the answer carries the registered cancellation event and
  /// no record holds it yet, each one under way (5001) or refused as a
  /// repeated event (573) takes that event as if its reply had come; else
  /// each one under way takes the consultation's answer.
  void FecharCancelamentosPendentes(const TNfeComunicacao &consulta,
                                    const fiscal::services::TNFeConsulta &servico);
  /// What the invoice's records say of its number (UsoDoNumero over
  /// Comunicacoes, the stored key Gravado.Chave).
  TUsoDoNumero UsoDoNumero() const;
  /// Whether the stored key is unsettled: a send is under way (UsoDoNumero:
  /// a send recorded before it left stands as 5001 until its answer is
  /// stored), or a record settles the invoice without naming a key
  /// (DecisaoSemChave); and a document was stored signed to ask the
  /// authority about, which may hold it authorised or cancelled.
  bool EnvioPendente() const;
  /// Asks the authority about an unsettled send (EnvioPendente) before
  /// anything replaces its key. The key under way is the newest of
  /// UsoDoNumero's that a stored document carries (a send's record keeps
  /// the document it carried until an answer replaces it), else the stored
  /// key; it is consulted with each stored document that carries it, the
  /// records' first (ConsultarChave), and the answer saved with the stored
  /// documents (GravarResposta). Authorised, denied or cancelled
  /// (TEnvioConsultado::Decidido): the invoice becomes the document
  /// consulted (AdotarDocumento), and \p mensagem, the consultation's, also
  /// tells that it replaces the document stored later. Unknown to the
  /// authority (217), a document printed in contingency (status 7) stays
  /// so: the DANFE handed out carries its key. Without an answer the record
  /// of that send is made to hold its document, so what is built next may
  /// be stored in the invoice's place. What the invoice held in memory (an
  /// edited document not stored) is kept unless decided, also when the
  /// consultation or its save fails.
  /// \throws what the consultation and GravarResposta raise.
  TEnvioConsultado ConsultarEnvioPendente(const TNfeCertificado &certificado, int idUsuario,
                                          std::string &mensagem);
  /// Consults key \p chave with each document stored for it, until the
  /// authority answers about the key: first the send records that hold the
  /// document they carried (newest first), then those of \p outros that
  /// carry that key. A consultation refused for its document (another
  /// digest) tries the next; a failed transmission ends it. Each
  /// consultation is recorded and judged (RegistrarConsulta); nothing is
  /// saved. \returns the last consultation, null when no document carries
  /// the key; \p documento takes the one it was made with.
  const TNfeComunicacao *ConsultarChave(const TNfeCertificado &certificado, int idUsuario,
                                        const std::string &chave,
                                        const std::vector<std::string> &outros,
                                        std::string &documento, std::string &mensagem);
  /// Makes the invoice the signed \p documento, the one the component
  /// loaded for its consultation: XML and XMLAssinado, its key, emission
  /// type and contingency data.
  void AdotarDocumento(const std::string &documento);
  /// Takes what the invoice holds now as what the database holds (Gravado),
  /// \p chave being the stored key: after a load or a save.
  void MarcarGravado(const std::string &chave);
  /// RegistrarConsulta, then saves; always true.
  bool Consultar(const TNfeCertificado &certificado, int idUsuario, std::string &mensagem);
  /// Asks the authority for the situation of the signed invoice and records
  /// the answer as a consultation communication of \p idUsuario, the newest
  /// of Comunicacoes, which it returns: code 0 with FalhaDaTroca when the
  /// transport failed or the component took no answer from the reply, as
  /// Enviar says it. Sets the status by
  /// TNfeComunicacao::AvaliarRetornoConsulta, whose message \p mensagem takes;
  /// saves nothing. \throws runtime::Exception "A NF-e não possui chave
  /// formada. Tente enviá-la novamente." without XMLAssinado; what the
  /// component raises (logged), nothing recorded then.
  TNfeComunicacao &RegistrarConsulta(const TNfeCertificado &certificado, int idUsuario,
                                     std::string &mensagem);
  /// The same with the signed \p documento in place of XMLAssinado.
  TNfeComunicacao &RegistrarConsulta(const TNfeCertificado &certificado, int idUsuario,
                                     std::string &mensagem, const std::string &documento);
  /// Records \p pedido, an exchange about to leave, as under way (code 5001
  /// and "Pedido enviado à SEFAZ, ainda sem resposta."): added to
  /// Comunicacoes and saved with the invoice (Salvar) before anything is
  /// sent, so an answer that never reaches the database is found out by the
  /// next attempt. \returns it.
  /// \throws NotaAlteradaException "Nada foi enviado à SEFAZ." and, on a line
  /// of its own, the save's text, when another station changed the invoice;
  /// runtime::Exception "Nada foi enviado à SEFAZ: o pedido não pôde ser
  /// gravado no banco de dados." with the database's message on a line of
  /// its own, its error nested (a lost connection told as such: FalhaDaConexao);
  /// \p pedido is dropped then and nothing may be sent.
  TNfeComunicacao &RegistrarPedido(std::unique_ptr<TNfeComunicacao> pedido);
  /// Saves the invoice with the answers of this command (TNfeDb::Salvar with
  /// Desfecho). What the authority settled is applied over what another
  /// station stored meanwhile whenever the two agree (StatusComDesfecho);
  /// when that station had stored the very outcome (the same key in the same
  /// situation, authorised and printed as one) while this command changed
  /// the status, \p mensagem tells so; it also tells when an answer went
  /// into the history as a new record, the one it completed having been
  /// changed by that station; an authorisation that found the key cancelled
  /// is told as information, a letter that found another key settled or its
  /// own denied as a contradiction. When another station's change
  /// contradicts the answer, or nothing was settled, its save stands: the
  /// answer still goes into the records this command changed, where their
  /// rows allow (TNfeDb::SalvarComunicacoesAlteradas: its request closed).
  /// \throws runtime::Exception with \p mensagem (what the authority
  /// answered) and why the answer could not be stored, the database's error
  /// nested as RegistrarPedido's: the exchange then
  /// stays recorded as under way; NotaAlteradaException so, saying whether
  /// the history took it, when another station changed the invoice.
  void GravarResposta(std::string &mensagem);
  /// \p pedido, recorded under way, whose send the component gave up on with
  /// \p motivo: the reason is stored in it if it can be, also when another
  /// station changed the invoice (the request may have left: it stays a
  /// 5001).
  void AnotarFalhaDoPedido(TNfeComunicacao &pedido, const std::string &motivo);
  /// A new exchange of type \p tipo (TNfeComunicacao::Tipo) of user
  /// \p idUsuario, dated now.
  std::unique_ptr<TNfeComunicacao> NovaComunicacao(uint8_t tipo, int idUsuario);
  /// Forgets the failures of earlier exchanges: called just before a request
  /// is posted.
  void IniciarTroca();
  /// Why the last exchange, with \p servico whose status code is \p cStat,
  /// gave nothing to take: MensagemErroTransmissao when the transport failed;
  /// when the service took no status (\p cStat 0), RespostaInvalida of what
  /// came with MensagemErroComponente. "" when it gave an answer.
  std::string FalhaDaTroca(const fiscal::services::TDFeWebService &servico, int cStat) const;
  /// One line of the day's log (app/log.h).
  void GravarLog(const std::string &texto) const;
  /// The component's log lines: logged after "Log gerado pelo Vekt: " and
  /// marked handled, so its errors ("ERRO: ...") never raise; the commands
  /// judge by the status codes, and by the first error of an exchange
  /// (MensagemErroComponente) why a reply gave none.
  void TratarLogVekt(const std::string &linha, bool &tratado);
  /// A failed exchange: six log lines, then MensagemErroTransmissao with the
  /// internal error code; handled, never retried.
  void TratarErroTransmissao(int httpError, int internalError, const std::string &url,
                             const std::string &dadosEnviados, const std::string &soapAction,
                             bool &retentar, bool &tratado);

  /// Sends the cancellation event of the stored signed invoice with
  /// \p justificativa, dated by the clock, as batch IdNotaFiscal, the
  /// invoice's protocol being ProtocoloAutorizacao (the component asks the
  /// authority when it is empty). Once the component has signed and
  /// validated it, just before it leaves, the event is recorded as a type-2
  /// communication of user \p idUsuario under way (RegistrarPedido); the
  /// answer completes it (5001 when the transmission failed or the
  /// component took no answer from the reply). On 573 (a duplicate) the key is
  /// consulted and the cancellation the authority registered is recorded as
  /// if its reply had come, here and in every earlier attempt left without
  /// an answer (5001). Codes 101, 135, 151, 155 and 573 are accepted:
  /// Status becomes 6 and the invoice is marked cancelled in the same save.
  /// \p mensagem takes the text for the user.
  /// \throws what RegistrarPedido raises (nothing sent); what the component
  /// raises, after the log line "Erro no pedido de cancelamento: " (nothing
  /// recorded when it failed before the event left, else the record keeps
  /// it); what the consultation and GravarResposta raise.
  bool Cancelar(const TNfeCertificado &certificado, const std::string &justificativa,
                std::string &mensagem, int idUsuario);
  /// The protocol of the newest send or result query answered with 100 or
  /// 150; "" when there is none.
  std::string ProtocoloAutorizacao() const;
  /// Sends a correction letter with \p texto (Windows-1252, one line) dated
  /// \p data, sequence UltimoSequencialCorrecao + 1, recorded as a type-3
  /// communication of user \p idUsuario under way just before it leaves, as
  /// Cancelar records its event, the answer completing it. On 573 (a duplicate) the
  /// key is consulted and every letter the authority registered that the
  /// records lack is recorded as if its reply had come, so the next letter
  /// follows the highest it holds: this one, and every earlier attempt of
  /// its sequence and text left without an answer (5001), is taken as
  /// registered when the authority holds its sequence with its text as the
  /// event writer writes it (accents, runs of blanks, line breaks and the
  /// ends as the component's settings make them). True for a letter the
  /// authority registered (EventoRegistrado); \p documento then holds the
  /// event's procEventoNFe (UTF-8), else the reply's, emptied on a
  /// transmission failure.
  /// \throws runtime::Exception "O texto da Carta de Correção contém um
  /// caractere de controle (código %d, na posição %d), que não pode ser
  /// enviado." for a \p texto holding one other than CR and LF, before
  /// anything is logged, recorded or sent; what RegistrarPedido raises
  /// (nothing sent); what the component raises, after the log line "Erro no
  /// envio da carta: " (recorded as Cancelar says); what the consultation and
  /// GravarResposta raise.
  bool EnviarCartaCorrecao(const TNfeCertificado &certificado, int idUsuario,
                           std::string &documento, std::string &mensagem, runtime::TDateTime data,
                           const std::string &texto);
  /// The highest sequence of the correction letters the authority registered
  /// (135, 136 or 155): a refused letter's is used again. 0 when there is none.
  int UltimoSequencialCorrecao() const;
  /// The nfeProc document (DocumentoNfeProc) of the newest accepted
  /// correction letter's processed event; "" when there is none.
  /// \throws as NfeProcCancelamento.
  std::string NfeProcCartaCorrecao();
  /// That document written whole to \p arquivo; false, and no file, when
  /// there is none. \throws as SalvarNfeProcCancelamento.
  bool SalvarNfeProcCartaCorrecao(const std::string &arquivo);
};
} // namespace vekt::app
