#pragma once

#include "app/context.h"
#include "app/invoice.h"
#include "app/launcher.h"
#include "app/status.h"
#include "app/user_dialogs.h"
#include "db/components/connection.h"
#include "db/components/ro_dataset.h"
#include "db/dataset/data_source.h"
#include "platform/runtime/datetime.h"

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vekt::app {
/// The program's title, also on every box.
inline constexpr const char *kTituloAplicacao = "VektWin - Emissor de NF-e";

/// The program's product version; none when the build gave it none.
struct TVersaoPrograma {
  int Maior = 0, Menor = 0, Release = 0, Build = 0;
};
/// The version of the running program's own file (base::VersaoDoArquivo);
/// none when it has none.
std::optional<TVersaoPrograma> VersaoDoPrograma();
/// "major.minor", then ".release" when the release is above 0; "" for none.
std::string TextoVersao(const std::optional<TVersaoPrograma> &versao);

/// A grid row's colours by its status, as 0xRRGGBB; none keeps the grid's own.
struct TCoresLinha {
  std::optional<unsigned> Fonte, Fundo;
};
TCoresLinha CoresLinha(int nfestatus);

/// The invoice grid's columns: field, title, width (0: the grid's own).
struct TColunaGrade {
  const char *Campo, *Titulo;
  int Largura;
};
inline constexpr TColunaGrade kColunasGrade[] = {
    {"NomeEmpresa", "Empresa", 120},    {"numeronotafiscal", "NF", 0},
    {"codigomodelo", "Mod.", 32},       {"idsaida", "Pedido", 0},
    {"dataemissao", "Data Emissão", 0}, {"datasaida", "Data Saída", 0},
    {"tiponotafiscal", "Tipo", 32},     {"valor", "Valor", 80},
    {"Status", "Status", 144},          {"nomecliente", "Cliente", 280}};
/// The column shown in bold.
inline constexpr const char *kColunaNegrito = "Status";
/// What a grid cell shows of \p campo: money as "R$ 1.234,56" and date-times
/// in the Brazilian way whatever the process's separators are; "" for null.
std::string TextoCelula(const db::dataset::TField &campo);

/// What TFrmMain needs of its window: the search bar's dates and model, the
/// caption, the status bar, and the menus it shows, hides and disables.
class MainView {
public:
  virtual ~MainView() = default;
  virtual runtime::TDateTime DataInicial() const = 0;
  virtual runtime::TDateTime DataFinal() const = 0;
  virtual void SetDatas(runtime::TDateTime inicial, runtime::TDateTime final) = 0;
  /// Whether "NFC-e [65]" is checked.
  virtual bool ModeloNFCe() const = 0;
  virtual void SetCaption(const std::string &caption) = 0;
  virtual void SetPainelStatus(int painel, const std::string &texto) = 0;
  virtual void SetEnviarEdicaoXMLVisivel(bool visivel) = 0;
  /// Every item of the grid's popup menu and the whole "&Nota Fiscal
  /// Eletrônica" menu.
  virtual void SetComandosNotaHabilitados(bool habilitados) = 0;
  /// The grid query was opened again.
  virtual void GradeAtualizada() = 0;
  /// While a command waits for the tax authority the window shows
  /// \p mensagem in its status bar, with any open menu closed and the window
  /// drawn anew before the call starts; "" when the wait ends.
  virtual void MostrarEspera(const std::string &mensagem) = 0;
  /// The communication history of invoice \p idNotaFiscal, modal.
  virtual void MostrarHistorico(int idNotaFiscal) = 0;
  /// The number voiding dialog, modal; freed when it closes.
  virtual void MostrarInutilizacao() = 0;
  /// Closes the main window, which ends the program.
  virtual void Fechar() = 0;
};

class TFrmMain;

/// One run of an invoice command (see TFrmMain::ExecutarComando): the
/// command says from which step the grid is refreshed when it ends.
class TComando {
public:
  /// The hourglass and \p mensagem in the status bar from here on; from here
  /// the cursor and the status bar come back and the grid is refreshed on
  /// every path when the command ends.
  void IniciarEspera(const std::string &mensagem);
  /// From here the grid is refreshed on every path when the command ends,
  /// without the hourglass (the printing commands, after their checks).
  void AtualizarAoTerminar() { atualizar_ = true; }

private:
  friend class TFrmMain;
  TComando(UserDialogs &dialogs, MainView &view) : dialogs_(dialogs), view_(view) {}
  UserDialogs &dialogs_;
  MainView &view_;
  std::unique_ptr<UserDialogs::Ampulheta> ampulheta_;
  bool atualizar_ = false;
};

/// The main window's logic, apart from its widgets: the sales database's
/// connection, the grid query of the invoices of a date range and model, the
/// configuration and the chosen certificate for the whole run, start-up, and
/// the handlers that run every command on the selected invoice. Commands
/// live in their own files as members of this class; each shows its own
/// failures (ExecutarComando), so the window only calls them.
class TFrmMain {
public:
  TFrmMain(MainView &view, UserDialogs &dialogs);
  ~TFrmMain();
  TFrmMain(const TFrmMain &) = delete;
  TFrmMain &operator=(const TFrmMain &) = delete;

  /// Start-up: the separator, the configuration of \p args[1], the
  /// connection's address, the menus, caption, dates, the grid, the answers
  /// to voidings an earlier run could not store (GravarInutilizacoesPendentes:
  /// those stored told, then those not stored and why), the status bar and the SVC-RS warning.
  /// False when the program must end (CodigoSaida), with the reason already shown; a failing grid
  /// is shown and start-up goes on.
  bool FormCreate(const std::vector<std::string> &args);
  int CodigoSaida() const { return codigoSaida_; }
  /// Closes the connection; the window calls it when it closes.
  void FormClose();

  // Handlers.
  void btSelecionarClick();
  void rbNFeClick();
  void qryNFCalcFields(db::dataset::TDataSet &dataSet);
  void dbgNotasDblClick() { VerDetalhes1Click(); }
  void Selecionar1Click();
  void VerDetalhes1Click();
  void Sobre1Click();
  void Sair2Click() { view_.Fechar(); }

  // Operations for the commands.
  /// A new, unloaded invoice of the grid's current row; null for an empty grid.
  std::unique_ptr<TNfe> NotaSelecionada();
  /// NotaSelecionada, loaded. \throws runtime::Exception "Nenhuma Nota Fiscal
  /// Selecionada." for an empty grid; what TNfe::Carregar raises.
  std::unique_ptr<TNfe> CarregarNotaSelecionada();
  /// Runs the certificate picker when none was chosen yet.
  void VerificarCertificado();
  /// VerificarCertificado; \throws runtime::Exception "É necessário selecionar
  /// o certificado digital." when there is still none.
  void ExigirCertificado();
  /// Opens the grid query again over the search bar's range and model, on a
  /// new connection when the last was lost. \throws the database layer's
  /// error.
  void AtualizarGrade();
  std::string VersaoAplicativo() const;
  void AtualizarTitulo();
  /// A file of its own in the temporary folder (DiretorioTemporario) with
  /// \p documentoUtf8 for the printing program: "<IdNotaFiscal>-XXXXXX.xml"
  /// (ArquivoParaImpressao). The print files no program holds any more go
  /// first. \throws runtime::EInOutError naming the folder or the file.
  ArquivoParaImpressao ArquivoTemporarioXML(const TNfe &nfe, std::string_view documentoUtf8) const;
  /// Removes the print files no program holds any more
  /// (LimparArquivosParaImpressao); nothing when the folder is not there.
  void LimparArquivosTemporarios() const;
  bool LerTextoMultilinhas(const std::string &caption, std::string &texto);
  static std::string SimNao(bool valor) { return valor ? "Sim" : "Não"; }

  // The printing commands (main_form_print.cpp).
  void menuImprimirDanfeClick();
  void menuImprimirDanfeEmContingenciaClick();
  void menuSalvarXMLClick();
  /// \throws runtime::Exception "O aplicativo Unidanfe não foi encontrado!"
  /// when no file is at the configuration's CaminhoUnidanfe.
  void VerificarUnidanfe() const;
  /// Starts the printing program on \p arquivo with "a=" and "v=1", as a
  /// DANFE, a cancellation and a correction letter are printed, handing it
  /// the file; not waited for. \throws what the launcher raises when it
  /// cannot start.
  void ImprimirArquivo(ArquivoParaImpressao &arquivo);

  // The commands that talk to the authority about the invoice itself
  // (main_form_send.cpp).
  /// Sends the selected invoice; \p edicaoXML from "Enviar c/ Ed&ição de
  /// XML", which lets the user edit the generated document before it is
  /// signed again and sent.
  void menuEnviarClick(bool edicaoXML = false);
  void menuConsultarNFenaSefazClick();

  // The event commands (main_form_events.cpp).
  void menuCancelarNFeClick();
  void menuEnviarCartaCorrecaoClick();
  void ImprimirCartadeCorreo1Click();
  void InutilizaodeNumerao1Click();

  /// Runs a command: \p corpo runs with a TComando that marks the step from
  /// which the cursor is restored and the grid refreshed (on every path,
  /// before a failure is shown), on the row of the invoice that was selected
  /// when the command began while it is still listed, else on the first row.
  /// A connection lost before is replaced first, the grid kept on its
  /// invoice; one found lost inside (as a dialog's attempts find it), which
  /// closed the grid, has it refreshed too, unless the command stopped on
  /// the connection. A failure is shown in an error box, an EAbort is silent; when
  /// the refresh fails too, the command's failure is shown. A failure of the
  /// connection to the database is told in the program's words, the
  /// database's own after them.
  void ExecutarComando(const std::function<void(TComando &)> &corpo);
  /// Shows \p erro as the program's default handler does: silent for EAbort,
  /// a failure of the connection to the database in the program's words.
  void MostrarExcecao(const std::exception &erro);

  const TConfiguracao &Configuracao() const { return contexto_->Configuracao(); }
  const TContextoAplicacao &Contexto() const { return *contexto_; }
  UserDialogs &Dialogs() { return dialogs_; }

  db::components::TDbConnection DbConn;
  db::components::TDbReadOnlyQuery qryNF;
  db::dataset::TDataSource dsNF;
  std::optional<TNfeCertificado> Certificado;
  /// Starts the printing program for the commands; a test records instead.
  std::unique_ptr<ProgramLauncher> Lancador = std::make_unique<ProcessLauncher>();

private:
  /// The idnotafiscal of the grid's current row; 0 for an empty grid.
  int IdNotaSelecionada();
  /// AtualizarGrade, then the row of invoice \p idNota when it is listed
  /// (else the first row) made current before the window is told.
  void AtualizarGradeNaNota(int idNota);
  /// A lost connection closed (FecharConexaoPerdida) and the grid, when it
  /// was open, opened again on the same invoice.
  void ReconectarSePerdida();
  /// \p erro in the program's words when it is a failure of DbConn's link
  /// to the server (FalhaDaConexao): what happened, \p consequencia, what to
  /// do, then the database's own text; for an answer of the authority that
  /// could not be stored (RespostaNaoGravadaException), that answer, then
  /// what happened and what was stored, what to do, then the database's
  /// text. None for any other error.
  std::optional<std::string> TextoDaFalhaDaConexao(const std::exception &erro,
                                                   const char *consequencia) const;
  /// Whether \p falha is a failure of DbConn's link to the server (FalhaDaConexao).
  bool ConexaoFalhou(std::exception_ptr falha) const;
  /// \p falha as TextoDaFalhaDaConexao tells it, as a runtime::Exception;
  /// \p falha itself when it is no such failure.
  std::exception_ptr ComoFalhaDaConexao(std::exception_ptr falha, const char *consequencia) const;

  MainView &view_;
  UserDialogs &dialogs_;
  std::unique_ptr<TContextoAplicacao> contexto_;
  int codigoSaida_ = 0;
};
} // namespace vekt::app
