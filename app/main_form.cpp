#include "app/main_form.h"

#include "app/certificate_picker.h"
#include "app/database_object.h"
#include "app/inutilizacao.h"
#include "app/user_dialogs.h"
#include "app/util.h"
#include "base/files.h"
#include "db/dataset/db_error.h"
#include "db/dataset/fields.h"
#include "platform/runtime/files.h"
#include "platform/runtime/format.h"
#include "platform/runtime/format_settings.h"
#include "platform/runtime/numbers.h"

#include <cstdio>

namespace vekt::app {
using namespace db::dataset;

namespace {
const char *const SqlNotas =
    "SELECT idnotafiscal, numeronotafiscal, idsaida, dataemissao, datasaida, tiponotafiscal, "
    "nomecliente, nfestatus, (SELECT SUM(TRUNC(CASE WHEN nf.transferenciacreditoicms THEN 1 ELSE "
    "inf.quantidade END * inf.valorunidade, 2)) FROM vendas.itemnotafiscal inf WHERE "
    "inf.idnotafiscal = nf.idnotafiscal) + nf.valoricmssubstituicao + nf.valortotalipi + "
    "nf.valorfrete + nf.valordespesasacessorias + nf.valorseguro - nf.desconto - (SELECT "
    "SUM(valordesoneracaoicms) FROM vendas.itemnotafiscal inf WHERE "
    "inf.idnotafiscal=nf.idnotafiscal) AS valor, tipolayout, codigomodelo\r\n"
    "FROM vendas.notafiscal nf\r\n"
    "WHERE nfestatus > 0 AND nf.dataemissao BETWEEN :dataini AND :datafim \r\n"
    "ORDER BY 1 DESC";

const char *const SemArgumento = "Este aplicativo deve ser executado a partir do VektWin!";
const char *const AvisoSvcRs =
    "ATENÇÃO!\r\nO sistema está configurado para usar \"Modo de contingência SVC-RS\" e não o "
    "serviço da Sefaz Local.\r\n\r\nPara alterar isto, utilize \"Administração - Parâmetros\" "
    "no VektWin.";
const char *const TextoSobre =
    "%s\r\n\r\n%s\r\nCNPJ: %s\r\n\r\nAmbiente: %s\r\nBanco: %s\r\nVersão Layout: %s\r\nUsar "
    "WinHttp: %s\r\nUsar SVC-RS: %s\r\nUsar Ref. Produtos: %s";

// A failure of the database connection as the person reads it: what
// happened, then what was left undone, then what to do.
const char *const ConexaoPerdida = "A conexão com o banco de dados foi perdida.";
const char *const ConexaoNaoAberta = "Não foi possível conectar ao banco de dados.";
const char *const ComandoParou = "O comando parou: nada mais foi gravado nem impresso.";
const char *const GradeNaoAtualizada = "O comando terminou; só a lista de notas não foi atualizada.";
const char *const TenteDeNovo =
    "Tente de novo: o programa se conecta outra vez ao banco de dados. Se a falha continuar, "
    "verifique a rede e o servidor do banco de dados.";

// The last instant the grid lists of a day: 0.99999 of it, as the search has
// always ended (23:59:59.136).
constexpr double kFimDoDia = 0.99999;

template <class F>
F &Campo(TDataSet &dataSet, std::unique_ptr<F> field, const char *name, bool required,
         TFieldKind kind = fkData) {
  F &ref = *field;
  field->SetFieldName(name);
  field->SetFieldKind(kind);
  field->SetRequired(required);
  dataSet.AddField(std::move(field));
  return ref;
}
} // namespace

std::optional<TVersaoPrograma> VersaoDoPrograma() {
  const std::string texto = base::VersaoDoArquivo("/proc/self/exe");
  TVersaoPrograma versao;
  if (std::sscanf(texto.c_str(), "%d.%d.%d.%d", &versao.Maior, &versao.Menor, &versao.Release,
                  &versao.Build) != 4)
    return std::nullopt;
  return versao;
}

std::string TextoVersao(const std::optional<TVersaoPrograma> &versao) {
  if (!versao)
    return "";
  std::string texto = runtime::Format("%d.%d", versao->Maior, versao->Menor);
  if (versao->Release > 0)
    texto += runtime::Format(".%d", versao->Release);
  return texto;
}

TCoresLinha CoresLinha(int nfestatus) {
  switch (nfestatus) {
  case 2:
    return {0x0000FF, std::nullopt};
  case 3:
    return {0x008000, std::nullopt};
  case 4:
    return {0xFF0000, std::nullopt};
  case 6:
    return {0xFF8000, std::nullopt};
  case 7:
    return {0xFFFFFF, 0xFF0000};
  case 8:
    return {0x808080, std::nullopt};
  default:
    return {};
  }
}

std::string TextoCelula(const TField &campo) {
  // Start-up makes the process's decimal separator '.'; the screen stays Brazilian.
  static const runtime::TFormatSettings brasil;
  if (campo.IsNull())
    return "";
  if (const auto *valor = dynamic_cast<const TFloatField *>(&campo); valor && valor->Currency)
    return runtime::FloatToStrF(campo.AsFloat(), runtime::ffCurrency, 15, 2, brasil);
  if (campo.DataType() == ftDateTime)
    return runtime::DateTimeToStr(campo.AsDateTime(), brasil);
  return campo.AsString();
}

void TComando::IniciarEspera(const std::string &mensagem) {
  if (!ampulheta_) {
    ampulheta_ = std::make_unique<UserDialogs::Ampulheta>(dialogs_);
    view_.MostrarEspera(mensagem);
  }
  atualizar_ = true;
}

TFrmMain::TFrmMain(MainView &view, UserDialogs &dialogs) : view_(view), dialogs_(dialogs) {
  DbConn.SetProtocol("postgresql-8.x");
  DbConn.SetUser("vendas");
  DbConn.SetPassword("velmira.307");
  // The sales database's texts are read and written as the program holds them.
  DbConn.Properties().Add("codepage=WIN1252");

  qryNF.SetConnection(&DbConn);
  qryNF.SQL().SetText(SqlNotas);
  qryNF.SetFilteredValue(true);
  Campo(qryNF, std::make_unique<TIntegerField>(), "idnotafiscal", true);
  Campo(qryNF, std::make_unique<TIntegerField>(), "numeronotafiscal", false);
  Campo(qryNF, std::make_unique<TIntegerField>(), "idsaida", false);
  Campo(qryNF, std::make_unique<TDateTimeField>(), "dataemissao", true);
  Campo(qryNF, std::make_unique<TDateTimeField>(), "datasaida", true);
  Campo(qryNF, std::make_unique<TStringField>(1), "tiponotafiscal", true);
  Campo(qryNF, std::make_unique<TStringField>(60), "nomecliente", true);
  Campo(qryNF, std::make_unique<TSmallintField>(), "nfestatus", true);
  TFloatField &valor = Campo(qryNF, std::make_unique<TFloatField>(), "valor", false);
  valor.SetReadOnly(true);
  valor.Currency = true;
  Campo(qryNF, std::make_unique<TStringField>(22), "Status", false, fkCalculated)
      .SetDisplayWidth(22);
  Campo(qryNF, std::make_unique<TIntegerField>(), "tipolayout", true);
  Campo(qryNF, std::make_unique<TStringField>(120), "NomeEmpresa", false, fkCalculated);
  Campo(qryNF, std::make_unique<TStringField>(2), "codigomodelo", true);
  qryNF.OnCalcFields = [this](TDataSet &dataSet) { qryNFCalcFields(dataSet); };
  dsNF.SetDataSet(&qryNF);

  // Errors no caller can receive (a filter's, a grid's) are shown as a
  // command's are.
  SetApplicationExceptionHandler(
      [this](const void *, const std::exception &erro) { MostrarExcecao(erro); });
}

TFrmMain::~TFrmMain() {
  SetApplicationExceptionHandler(nullptr);
  FormClose();
}

bool TFrmMain::FormCreate(const std::vector<std::string> &args) {
  runtime::FormatSettings().DecimalSeparator = '.';
  // The argument is a path; the program names files in text.
  const std::string arquivoConfiguracao = args.size() < 2 ? "" : runtime::TextOfPath(args[1]);
  if (arquivoConfiguracao.empty() || !runtime::FileExists(arquivoConfiguracao)) {
    dialogs_.MostrarErro(SemArgumento);
    codigoSaida_ = 0;
    return false;
  }
  // The pseudo-random generator needs no seed here: the key's code has its own.
  std::unique_ptr<TConfiguracao> configuracao;
  try {
    configuracao = std::make_unique<TConfiguracao>(arquivoConfiguracao);
  } catch (const std::exception &erro) {
    // Nothing of the window works without a configuration.
    dialogs_.MostrarErro(erro.what());
    codigoSaida_ = 1;
    return false;
  }
  const TConfiguracao &cfg = *configuracao;
  DbConn.SetHostName(cfg.Host);
  DbConn.SetDatabase(cfg.Database);
  DbConn.SetPort(cfg.Porta);
  contexto_ = std::make_unique<TContextoAplicacao>(std::move(configuracao), &DbConn, cfg.Usuario);
  view_.SetEnviarEdicaoXMLVisivel(cfg.PermitirEdicaoXML);
  AtualizarTitulo();
  const runtime::TDateTime hoje = runtime::Date();
  view_.SetDatas(hoje, hoje);
  // What earlier runs printed and their programs have read.
  LimparArquivosTemporarios();
  // A database that cannot be reached leaves the window up: "&Selecionar" retries.
  ExecutarComando([this](TComando &) { AtualizarGrade(); });
  // Answers to voidings a run before could not store (the database lost).
  ExecutarComando([this](TComando &) {
    const GravacaoDasPendentes pendentes = GravarInutilizacoesPendentes(*contexto_);
    std::string gravadas, avisos;
    for (const std::string &resposta : pendentes.Gravadas)
      gravadas += "\n" + resposta;
    for (const std::string &aviso : pendentes.Avisos)
      avisos += "\n\n" + aviso;
    if (!gravadas.empty())
      dialogs_.MostrarInformacao("Foram gravadas no banco de dados as respostas da SEFAZ a "
                                 "inutilizações de numeração que não tinham sido gravadas:" +
                                 gravadas);
    if (!avisos.empty())
      dialogs_.MostrarErro("Arquivos de respostas da SEFAZ a inutilizações de numeração "
                           "guardados neste computador não foram gravados no banco de dados:" +
                           avisos);
  });
  view_.SetPainelStatus(0, NomeAmbiente(cfg.Ambiente));
  if (cfg.UtilizarWebServiceSVCRS)
    dialogs_.MostrarMensagem(AvisoSvcRs);
  return true;
}

void TFrmMain::FormClose() {
  qryNF.Close();
  DbConn.Disconnect();
  LimparArquivosTemporarios();
}

void TFrmMain::btSelecionarClick() {
  ExecutarComando([this](TComando &) { AtualizarGrade(); });
}

void TFrmMain::rbNFeClick() {
  ExecutarComando([this](TComando &) { AtualizarGrade(); });
  view_.SetComandosNotaHabilitados(!view_.ModeloNFCe());
}

void TFrmMain::qryNFCalcFields(TDataSet &dataSet) {
  dataSet.FieldByName("Status").SetAsString(
      NomeStatus(dataSet.FieldByName("nfestatus").AsInteger()));
  const int posicao = dataSet.FieldByName("tipolayout").AsInteger() - 1;
  const auto &empresas = Configuracao().Empresas;
  // An invoice of a company the configuration lacks shows no company name.
  if (posicao >= 0 && posicao < empresas.Count())
    dataSet.FieldByName("NomeEmpresa").SetAsString(empresas[posicao].RazaoSocial);
}

void TFrmMain::Selecionar1Click() {
  ExecutarComando([this](TComando &) {
    std::string numeroSerie;
    if (SelecionarCertificadoStore(Configuracao(), dialogs_, numeroSerie)) {
      Certificado.emplace(numeroSerie);
      view_.SetPainelStatus(1, runtime::Format("Certificado Selecionado: %s", numeroSerie));
    }
  });
}

void TFrmMain::VerDetalhes1Click() {
  ExecutarComando([this](TComando &) {
    // An empty grid lists nothing: the history of no invoice.
    view_.MostrarHistorico(IdNotaSelecionada());
  });
}

void TFrmMain::Sobre1Click() {
  ExecutarComando([this](TComando &) {
    const TConfiguracao &cfg = Configuracao();
    const TDadosEmpresa *empresa = cfg.Empresas.Count() > 0 ? &cfg.Empresas[0] : nullptr;
    // A Qt box shows "&" as it is: nothing is doubled.
    dialogs_.MostrarMensagem(runtime::Format(
        TextoSobre, "VektNFe " + VersaoAplicativo(), empresa ? empresa->RazaoSocial : "",
        empresa ? empresa->CNPJ : "", NomeAmbiente(cfg.Ambiente), DbConn.Database(),
        cfg.VersaoLayout, SimNao(cfg.UtilizarWinHttp), SimNao(cfg.UtilizarWebServiceSVCRS),
        SimNao(cfg.UtilizarReferenciaProduto)));
  });
}

std::unique_ptr<TNfe> TFrmMain::NotaSelecionada() {
  if (!qryNF.Active() || qryNF.IsEmpty())
    return nullptr;
  const int modelo = runtime::StrToInt(qryNF.FieldByName("codigomodelo").AsString());
  return std::make_unique<TNfe>(*contexto_, qryNF.FieldByName("idnotafiscal").AsInteger(),
                                VersaoAplicativo(), Configuracao().VersaoLayout, modelo);
}

std::unique_ptr<TNfe> TFrmMain::CarregarNotaSelecionada() {
  std::unique_ptr<TNfe> nfe = NotaSelecionada();
  if (!nfe)
    throw runtime::Exception("Nenhuma Nota Fiscal Selecionada.");
  nfe->Carregar();
  return nfe;
}

void TFrmMain::VerificarCertificado() {
  if (!Certificado)
    Selecionar1Click();
}

void TFrmMain::ExigirCertificado() {
  VerificarCertificado();
  if (!Certificado)
    throw runtime::Exception("É necessário selecionar o certificado digital.");
}

void TFrmMain::AtualizarGrade() {
  AtualizarGradeNaNota(0);
}

void TFrmMain::AtualizarGradeNaNota(int idNota) {
  qryNF.Close();
  FecharConexaoPerdida(DbConn);
  qryNF.ParamByName("dataini").SetAsDate(runtime::DateOf(view_.DataInicial()));
  qryNF.ParamByName("datafim").SetAsDateTime(runtime::DateOf(view_.DataFinal()) + kFimDoDia);
  qryNF.SetFilter(view_.ModeloNFCe() ? "codigomodelo = 65" : "codigomodelo <> 65");
  qryNF.Open();
  // An invoice no longer listed leaves the grid on its first row.
  if (idNota != 0)
    qryNF.Locate("idnotafiscal", runtime::Variant(idNota));
  view_.GradeAtualizada();
}

std::string TFrmMain::VersaoAplicativo() const {
  return TextoVersao(VersaoDoPrograma());
}

void TFrmMain::AtualizarTitulo() {
  view_.SetCaption(runtime::Format("VektWin - Emissor de NF-e %s", VersaoAplicativo()));
}

ArquivoParaImpressao TFrmMain::ArquivoTemporarioXML(const TNfe &nfe,
                                                    std::string_view documentoUtf8) const {
  LimparArquivosTemporarios();
  return ArquivoParaImpressao(DiretorioTemporario(), nfe.IdNotaFiscal, documentoUtf8);
}

void TFrmMain::LimparArquivosTemporarios() const {
  if (const std::string pasta = DiretorioTemporarioExistente(); !pasta.empty())
    LimparArquivosParaImpressao(pasta);
}

bool TFrmMain::LerTextoMultilinhas(const std::string &caption, std::string &texto) {
  return dialogs_.InputMultilinhas(caption, texto);
}

int TFrmMain::IdNotaSelecionada() {
  return qryNF.Active() && !qryNF.IsEmpty() ? qryNF.FieldByName("idnotafiscal").AsInteger() : 0;
}

void TFrmMain::ReconectarSePerdida() {
  const int id = IdNotaSelecionada();
  if (FecharConexaoPerdida(DbConn) && id != 0)
    AtualizarGradeNaNota(id);
}

void TFrmMain::ExecutarComando(const std::function<void(TComando &)> &corpo) {
  TComando comando(dialogs_, view_);
  std::exception_ptr falha;
  // The refresh puts the grid back on the invoice the command was chosen for:
  // the next command must not act on whatever row came first.
  int escolhida = 0;
  bool listada = false, conexaoFalhou = false;
  try {
    ReconectarSePerdida();
    escolhida = IdNotaSelecionada();
    listada = qryNF.Active();
    corpo(comando);
  } catch (...) {
    conexaoFalhou = ConexaoFalhou(std::current_exception());
    // Told now: the refresh below opens a new connection.
    falha = ComoFalhaDaConexao(std::current_exception(), ComandoParou);
  }
  // A command that reconnected (a dialog of its own too, which shows its
  // failures itself) closed the list with the lost connection: it lists
  // again what it listed. One that stopped on the connection leaves that to
  // the next command, as it says.
  if (listada && !qryNF.Active() && !conexaoFalhou)
    comando.atualizar_ = true;
  if (comando.ampulheta_) {
    comando.ampulheta_.reset();
    view_.MostrarEspera("");
  }
  if (comando.atualizar_) {
    try {
      AtualizarGradeNaNota(escolhida);
    } catch (...) {
      if (!falha)
        falha = ComoFalhaDaConexao(std::current_exception(), GradeNaoAtualizada);
    }
  }
  if (!falha)
    return;
  try {
    std::rethrow_exception(falha);
  } catch (const std::exception &erro) {
    MostrarExcecao(erro);
  }
}

std::optional<std::string> TFrmMain::TextoDaFalhaDaConexao(const std::exception &erro,
                                                           const char *consequencia) const {
  const TFalhaConexao falha = FalhaDaConexao(erro, DbConn);
  if (falha == TFalhaConexao::Nenhuma)
    return std::nullopt;
  const std::string conexao = falha == TFalhaConexao::Perdida ? ConexaoPerdida : ConexaoNaoAberta;
  // The layer's own words stay, for the technician.
  if (const auto *resposta = dynamic_cast<const RespostaNaoGravadaException *>(&erro))
    // One story: what the authority did, what became of it here, what to do.
    return resposta->Resposta + "\n\n" + conexao.substr(0, conexao.size() - 1) + ": " +
           resposta->Gravado + "\n" + resposta->Instrucao + "\n\n" + resposta->Erro;
  return conexao + "\n" + consequencia + "\n" + TenteDeNovo + "\n\n" + erro.what();
}

bool TFrmMain::ConexaoFalhou(std::exception_ptr falha) const {
  if (!falha)
    return false;
  try {
    std::rethrow_exception(falha);
  } catch (const std::exception &erro) {
    return FalhaDaConexao(erro, DbConn) != TFalhaConexao::Nenhuma;
  } catch (...) {
  }
  return false;
}

std::exception_ptr TFrmMain::ComoFalhaDaConexao(std::exception_ptr falha,
                                                const char *consequencia) const {
  try {
    std::rethrow_exception(falha);
  } catch (const std::exception &erro) {
    if (std::optional<std::string> texto = TextoDaFalhaDaConexao(erro, consequencia))
      return std::make_exception_ptr(runtime::Exception(*texto));
  } catch (...) {
    // Not the database's: it goes on as it came.
  }
  return falha;
}

void TFrmMain::MostrarExcecao(const std::exception &erro) {
  if (dynamic_cast<const runtime::EAbort *>(&erro))
    return;
  // A failure shown as it happens, as a dialog's: the connection still
  // tells what became of it.
  dialogs_.MostrarErro(TextoDaFalhaDaConexao(erro, ComandoParou).value_or(erro.what()));
}
} // namespace vekt::app
