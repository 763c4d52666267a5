#pragma once

#include "app/main_form.h"
#include "app/qt/qt_dialogs.h"

#include <QAbstractTableModel>
#include <QMainWindow>

#include <functional>
#include <string>
#include <vector>

class QAction;
class QDateEdit;
class QLabel;
class QMenu;
class QPushButton;
class QRadioButton;
class QTableView;

namespace vekt::app::qt {
/// The invoice grid's rows over TFrmMain's query, followed through its data
/// source: read by moving the dataset (its controls disabled) as the view asks
/// for more, and forgotten when the query closes or opens. Colours and fonts
/// by the row's status.
class NotasModel : public QAbstractTableModel {
public:
  NotasModel(TFrmMain &form, QObject *parent);

  /// Runs when the dataset's current record may have changed by itself.
  std::function<void()> OnRegistroAtual;
  /// Moves the dataset to \p row's record.
  void IrPara(int row);
  /// The row of the dataset's current record, -1 when it was not read.
  int LinhaAtual() const;

  int rowCount(const QModelIndex &parent = {}) const override;
  int columnCount(const QModelIndex &parent = {}) const override;
  QVariant data(const QModelIndex &index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  bool canFetchMore(const QModelIndex &parent) const override;
  void fetchMore(const QModelIndex &parent) override;

private:
  class Vinculo : public db::dataset::TDataLink {
  public:
    explicit Vinculo(NotasModel &model) : model_(model) {}

  protected:
    void ActiveChanged() override { model_.Recarregar(); }
    void DataSetChanged() override;

  private:
    NotasModel &model_;
  };
  void Recarregar();

  struct Linha {
    std::string marca; // the record's bookmark
    std::vector<QString> textos;
    int status;
  };
  TFrmMain &form_;
  std::vector<Linha> linhas_;
  bool fim_ = true;
  bool lendo_ = false; // moving the dataset to read rows
  Vinculo vinculo_{*this};
};

/// The main window: the search bar, the invoice grid with its popup menu,
/// the main menu and the status bar, over TFrmMain. Every handler shows its
/// own failures.
class MainWindow : public QMainWindow, public MainView {
public:
  MainWindow();
  ~MainWindow() override;

  /// Start-up with the program's arguments; false when the program must end
  /// (with CodigoSaida).
  bool Iniciar(const std::vector<std::string> &args);
  int CodigoSaida() const { return Form.CodigoSaida(); }

  // MainView.
  runtime::TDateTime DataInicial() const override;
  runtime::TDateTime DataFinal() const override;
  void SetDatas(runtime::TDateTime inicial, runtime::TDateTime final) override;
  bool ModeloNFCe() const override;
  void SetCaption(const std::string &caption) override;
  void SetPainelStatus(int painel, const std::string &texto) override;
  void SetEnviarEdicaoXMLVisivel(bool visivel) override;
  void SetComandosNotaHabilitados(bool habilitados) override;
  void GradeAtualizada() override;
  void MostrarEspera(const std::string &mensagem) override;
  void MostrarHistorico(int idNotaFiscal) override;
  void MostrarInutilizacao() override;
  void Fechar() override;

  QtUserDialogs Dialogs;
  TFrmMain Form;

  // The widgets, by the names the handlers know them by.
  QDateEdit *dateIni, *dateFim;
  QPushButton *btSelecionar;
  QRadioButton *rbNFe, *rbNFCe;
  QTableView *dbgNotas;
  NotasModel *Notas;
  QLabel *Paineis[2];
  QMenu *menuNotaFiscalEletronica, *pmGrid;
  QAction *Selecionar1, *menuEnviar, *menuImprimirDanfe, *menuImprimirDanfeContingencia,
      *menuEnviarCartaCorrecao, *menuImprimirCartaCorrecao, *menuCancelarNFe, *menuVerDetalhesEnvio,
      *menuConsultarNFenaSefaz, *Inutilizacao1, *Sobre1, *Sair2;
  QAction *menuEnviarP, *menuEnviarEdicaoXML, *menuImprimirDanfeP, *menuImprimirDanfeEmContingencia,
      *menuEnviarCartaCorrecaoP, *menuImprimirCartaCorrecaoP, *menuCancelarNFeP,
      *menuVerDetalhesEnvioP, *menuConsultarNFenaSefazP, *menuSalvarXML;

protected:
  void closeEvent(QCloseEvent *event) override;

private:
  void CriarMenus();
  void CriarBarraPesquisa();
  void CriarGrade();
  void SeguirLinhaAtual();
};
} // namespace vekt::app::qt
