/*
 * Supplies the fixed texts of events and the values an event derives from its own fields. A type
 * is first turned into its six-digit code, and that code is then looked up in one static table to
 * get the description. The same table is handed out as a view, so a row added or moved there
 * changes both the lookup and what callers iterate over. The state code comes from the stored
 * number or from the access key, and the conditions of use stand in for an empty text.
 */
#include "fiscal/messages/event.h"

#include "base/strings.h"

namespace vekt::fiscal::messages {
using model::TtpEvento;

// A namespace-level const has internal linkage unless declared extern first, so the declaration in
// the included header is what makes this definition visible to other units. The adjacent literals
// join into one string without line breaks; the blank at the end of each piece keeps the words
// apart.
const std::string_view CondicoesDeUsoCCe =
    "A Carta de Correcao e disciplinada pelo paragrafo 1o-A do art. 7o do Convenio S/N, de 15 de "
    "dezembro de 1970 e pode ser utilizada para regularizacao de erro ocorrido na emissao de "
    "documento fiscal, desde que o erro nao esteja relacionado com: I - as variaveis que "
    "determinam o valor do imposto tais como: base de calculo, aliquota, diferenca de preco, "
    "quantidade, valor da operacao ou da prestacao; II - a correcao de dados cadastrais que "
    "implique mudanca do remetente ou do destinatario; III - a data de emissao ou de saida.";

// The older texts carry no accents, the tax-reform ones do.
static constexpr TDescricaoEvento kDescricoes[] = {
    {"110110", "Carta de Correcao"},
    {"110111", "Cancelamento"},
    {"210200", "Confirmacao da Operacao"},
    {"210210", "Ciencia da Operacao"},
    {"210220", "Desconhecimento da Operacao"},
    {"210240", "Operacao nao Realizada"},
    {"110112", "Encerramento", TtpEvento::Encerramento},
    {"110112", "Cancelamento por substituicao", TtpEvento::CancelamentoPorSubstituicao},
    {"110113 110140", "EPEC"},
    {"110114", "Inclusao Condutor"},
    {"110160", "Registro Multimodal"},
    {"310620", "Registro de Passagem"},
    {"510620", "Registro de Passagem BRId"},
    {"610600", "CT-e Autorizado para NF-e"},
    {"610501", "Registro de Passagem para NF-e Cancelado"},
    {"610550", "Registro de Passagem para NF-e RFID"},
    {"610601", "CT-e Cancelado"},
    {"610611 310611", "MDF-e Cancelado"},
    {"990900", "Vistoria SUFRAMA"},
    {"111500 111501", "Pedido de Prorrogacao"},
    {"111502 111503", "Cancelamento de Pedido de Prorrogacao"},
    {"411500 411501 411502 411503", "Evento Fisco"},
    {"610500", "Registro de Passagem NF-e"},
    {"990910", "Confirmacao de Internalizacao da Mercadoria na SUFRAMA"},
    {"000000", "CT-e Autorizado"},
    {"610610 310610", "MDF-e Autorizado"},
    {"110180", "Comprovante de Entrega do CT-e"},
    {"110130", "Comprovante de Entrega da NF-e"},
    {"110131", "Cancelamento Comprovante de Entrega da NF-e"},
    {"110150", "Ator interessado na NF-e"},
    {"110192", "Insucesso na Entrega da NF-e"},
    {"110193", "Cancelamento Insucesso na Entrega da NF-e"},
    {"110750", "ECONF"},
    {"110751", "Cancelamento Conciliação Financeira"},
    {"110001", "Cancelamento de Evento"},
    {"112110", "Informação de efetivo pagamento integral para liberar crédito presumido do "
               "adquirente"},
    {"112120", "Importação em ALC/ZFM não convertida em isenção"},
    {"112130", "Perecimento, perda, roubo ou furto durante o transporte contratado pelo "
               "fornecedor"},
    {"112140", "Fornecimento não realizado com pagamento antecipado"},
    {"211110", "Solicitação de Apropriação de crédito presumido"},
    {"211120", "Destinação de item para consumo pessoal"},
    {"211124", "Perecimento, perda, roubo ou furto durante o transporte contratado pelo "
               "adquirente"},
    {"211128", "Aceite de débito na apuração por emissão de nota de crédito"},
    {"211130", "Imobilização de Item"},
    {"211140", "Solicitação de Apropriação de Crédito de Combustível"},
    {"211150", "Solicitação de Apropriação de Crédito para bens e serviços que dependem de "
               "atividade do adquirente"},
    {"212110", "Manifestação sobre Pedido de Transferência de Crédito de IBS em Operação de "
               "Sucessão"},
    {"212120", "Manifestação sobre Pedido de Transferência de Crédito de CBS em Operação de "
               "Sucessão"},
    {"112150", "Atualização da Data de Previsão de Entrega"},
};

// The span points at the static table, so it stays valid for the whole run and nothing is copied.
std::span<const TDescricaoEvento> DescricoesDeEvento() {
  return kDescricoes;
}

// Until this setter is called xCondUso_ is empty; after any call it is not, because "" is replaced
// by the standard text.
void TDetEvento::SetxCondUso(const std::string &value) {
  xCondUso_ = value.empty() ? std::string(CondicoesDeUsoCCe) : value;
}

// Zero means not set, so a stored 0 cannot override the key.
int TInfEvento::cOrgao() const {
  if (cOrgao_ != 0)
    return cOrgao_;
  // The length is tested before the characters are indexed. A key starting with "35" gives 3 * 10
  // + 5 = 35; one with a letter among its first two characters gives 0.
  if (chNFe.size() < 2 || !base::EhDigito(chNFe[0]) || !base::EhDigito(chNFe[1]))
    return 0;
  return (chNFe[0] - '0') * 10 + (chNFe[1] - '0');
}

std::string TInfEvento::TipoEvento() const {
  return model::TpEventoToStr(tpEvento); // "" for a value outside the code table
}

std::string TInfEvento::DescEvento() const {
  const std::string codigo = TipoEvento();
  if (codigo.empty())
    return "";
  for (const TDescricaoEvento &linha : kDescricoes) {
    // Code 110112 has two rows, Encerramento and CancelamentoPorSubstituicao, so the code alone
    // would return the first text for both. A row with a type of its own is passed over for every
    // other type; the remaining rows are decided by code.
    if (linha.Tipo != TtpEvento::NaoMapeado && linha.Tipo != tpEvento)
      continue;
    // Each code takes six characters plus a blank, hence the step of 7. "411500 411501 411502
    // 411503" has 27 characters and is tried at 0, 7, 14 and 21; the next step, 28, ends the loop.
    // Rows must keep to six-digit codes and single blanks, or the later codes are cut in the wrong
    // place.
    for (size_t at = 0; at < linha.Codigos.size(); at += 7)
      if (linha.Codigos.substr(at, 6) == codigo)
        return std::string(linha.Texto);
  }
  return "";
}
} // namespace vekt::fiscal::messages
