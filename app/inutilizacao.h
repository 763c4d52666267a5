#pragma once

#include "app/inutilizacao_pendente.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vekt::fiscal::services {
class TVektNFe;
}

namespace vekt::app {
class TContextoAplicacao;
class TNfeCertificado;
class TNfeInutiliza;
class UserDialogs;

/// The edits of the voiding dialog, in tab order.
enum class TCampoInutilizacao {
  edNumInicial,
  edNumFinal,
  edAno,
  edModelo,
  edSerie,
  edJustificativa
};
/// The field's label without its colon ("Num. Inicial"), as messages name it.
const char *NomeDoCampo(TCampoInutilizacao campo);

/// What TFrmInutilizacao needs of its window: the texts of its edits, the
/// company list, the OK button's state and closing.
class InutilizacaoView {
public:
  virtual ~InutilizacaoView() = default;
  virtual std::string Texto(TCampoInutilizacao campo) const = 0;
  virtual void SetTexto(TCampoInutilizacao campo, const std::string &texto) = 0;
  /// Fills cbEmpresas with \p nomes and selects the first.
  virtual void SetEmpresas(const std::vector<std::string> &nomes) = 0;
  /// The position of the selected company; -1 for none.
  virtual int EmpresaSelecionada() const = 0;
  virtual void SetOkHabilitado(bool habilitado) = 0;
  /// The text of the wait for the authority, where the main window's
  /// commands show theirs; "" when it ends.
  virtual void MostrarEspera(const std::string &mensagem) = 0;
  /// Closes the dialog (which then frees itself).
  virtual void Fechar() = 0;
};

/// The number voiding dialog's logic: the range, year, model, series and
/// justification of one company, checked and sent through a fiscal component
/// of its own; every attempt that reaches the authority is logged and stored
/// in nfeinutilizacao.
class TFrmInutilizacao {
public:
  /// Runs the main window's certificate check: the chosen certificate, after
  /// the picker when there was none; null when still none.
  using VerificarCertificado = std::function<const TNfeCertificado *()>;

  /// FormCreate: the companies of the configuration in file order (a name
  /// two of them share followed by each one's CNPJ), the clock's year, and the component set up as
  /// an invoice's (without the required instalment fields), reporting to this dialog. \p view, \p
  /// contexto and \p dialogs outlive it. \throws what the component's set-up raises.
  TFrmInutilizacao(InutilizacaoView &view, const TContextoAplicacao &contexto, UserDialogs &dialogs,
                   VerificarCertificado verificarCertificado);
  ~TFrmInutilizacao();
  TFrmInutilizacao(const TFrmInutilizacao &) = delete;
  TFrmInutilizacao &operator=(const TFrmInutilizacao &) = delete;

  /// Checks the fields in order under the hourglass with btOk disabled (the
  /// justification of 15 to 255 characters; each number decimal digits only,
  /// blanks (the no-break space too) around them, within its limit), that the database holds no
  /// invoice in use in the range (ExigirNumeracaoLivre) and, unless the
  /// dialog holds an answer not stored of this very range, no number of it
  /// voided already (102) for the issuer in the component's environment and
  /// the year's two digits, then voids the range with the wait's text shown:
  /// success shows the message, naming the range, and closes, failure shows
  /// "Erro: " and the message and stays open. Both are restored whatever
  /// happens. \throws the checks' errors (the user's message, naming the
  /// field or the numbers), and what Inutilizar raises.
  void btOkClick();
  /// Closes the dialog when PodeFechar.
  void btCancelarClick();
  /// Whether the dialog may close: when it holds answers of the authority
  /// not stored yet, the person is asked, told where they wait (or that
  /// they would be lost, when no file could keep them).
  bool PodeFechar();

  /// Voids \p numInicial to \p numFinal: logs the request, calls the
  /// component's voiding service for \p cnpj, then logs the answer and stores
  /// it in the record (5001 and the failure text when the transmission
  /// failed; code 0 and RespostaInvalida, the reply's documents and protocol
  /// left out, when the component took no answer from the reply: one it
  /// could not read, or about another CNPJ or range). The record is made
  /// with the signed request under way (5001, "Pedido enviado à SEFAZ, ainda
  /// sem resposta.") just before the request leaves, and the answer stored
  /// by GravarRespostaInutilizacao. The answers not stored yet (this
  /// dialog's, and those PastaInutilizacoesPendentes keeps for this
  /// database) are stored first, each on its own as its own issuer's; when
  /// one voided this very range of \p cnpj nothing is sent. One the database
  /// refuses, and a file that holds none (set aside), are told in one box
  /// and the voiding goes on.
  /// True for code 102, and for a 563 that found such an attempt; \p mensagem
  /// takes the text for the user.
  /// \throws what the component raises (the CNPJ check among them), after the
  /// log line "Erro no pedido de cancelamento: "; nothing is stored when it
  /// failed before the request left. runtime::Exception "Nada foi enviado à
  /// SEFAZ: o pedido não pôde ser gravado no banco de dados." when the record
  /// could not be made; RespostaNaoGravadaException, telling what the
  /// authority answered (RespostaDaInutilizacao), when an answer could not be
  /// stored: it is kept in a file of PastaInutilizacoesPendentes (in the
  /// dialog when none can be written) for the next call or the program's
  /// next start; when the database could not be reached to store a kept
  /// one, nothing more is sent. Both nest the database's error
  /// (FalhaDaConexao). InutilizacaoDivergenteException when the answer's
  /// attempt is not in its row (set aside, saying where).
  bool Inutilizar(const TNfeCertificado &certificado, int idUsuario, std::string &mensagem,
                  int numFinal, int numInicial, int serie, int modelo, int ano,
                  const std::string &justificativa, const std::string &cnpj);

  void GravarLog(const std::string &texto) const;
  void TratarLogVekt(const std::string &linha, bool &tratado);
  void TratarErroTransmissao(int httpError, int internalError, const std::string &url,
                             const std::string &dadosEnviados, const std::string &soapAction,
                             bool &retentar, bool &tratado);

  std::unique_ptr<fiscal::services::TVektNFe> ComponenteNFe;
  std::string MensagemErroTransmissao; ///< the last transmission failure
  /// Why the component took no answer from the last reply (its first error).
  std::string MensagemErroComponente;

private:
  /// Refuses, before anything is sent, a range holding a number of this
  /// database's invoices of \p cnpj (its companies), \p modelo and \p serie
  /// that is in use: by its status, sent, authorised (then perhaps printed,
  /// cancelled or denied) or printed in contingency, which the authority may
  /// not know of yet; or by its records (UsoDoNumero), an outcome recorded
  /// or a send that may still be authorised.
  /// \throws runtime::Exception "A numeração informada inclui notas já
  /// usadas, que não podem ser inutilizadas: " naming them (number and
  /// status, and when the status does not tell it, why: ", autorização de
  /// uso gravada", ", denegação de uso gravada", ", cancelamento gravado",
  /// ", envio sem resposta" or ", envio sem decisão da SEFAZ (code)"; the
  /// first ten, then how many more); the database's errors.
  void ExigirNumeracaoLivre(const std::string &cnpj, int modelo, int serie, int numInicial,
                            int numFinal) const;

  /// Stores \p pendente (GravarInutilizacaoPendente); \p mensagem takes the
  /// text for the user. \returns whether its range is voided. \throws as
  /// Inutilizar when it cannot be stored, keeping it for the next call; a
  /// file of an earlier version that is not this database's is left alone.
  bool GravarResposta(TInutilizacaoPendente pendente, std::string &mensagem);
  /// Stores the answers not stored yet, as GravarResposta; \returns whether
  /// one voided this very range of \p cnpj (\p registro), \p mensagem then
  /// holding its text.
  bool GravarPendentes(const TNfeInutiliza &registro, const std::string &cnpj,
                       std::string &mensagem);

  InutilizacaoView &view_;
  const TContextoAplicacao &contexto_;
  UserDialogs &dialogs_;
  VerificarCertificado verificarCertificado_;
  /// The answers this dialog could not store, oldest first.
  std::vector<TInutilizacaoPendente> pendentes_;
};
} // namespace vekt::app
