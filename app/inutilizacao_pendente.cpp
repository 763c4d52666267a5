#include "app/inutilizacao_pendente.h"

#include "app/context.h"
#include "app/database_object.h"
#include "app/invoice.h"
#include "app/invoice_db.h"
#include "app/log.h"
#include "base/files.h"
#include "db/components/connection.h"
#include "fiscal/messages/voiding.h"
#include "fiscal/messages/xml_element.h"
#include "fiscal/model/dfe_util.h"
#include "fiscal/model/xml_document.h"
#include "fiscal/model/xml_reader.h"
#include "net/codecs.h"
#include "platform/runtime/files.h"
#include "platform/runtime/format.h"
#include "platform/runtime/ini_file.h"
#include "platform/runtime/numbers.h"
#include "platform/runtime/string_list.h"
#include "platform/runtime/text.h"

#include <cerrno>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <tuple>
#include <utility>
#include <vector>

namespace vekt::app {
using fiscal::messages::XmlElement;
using runtime::IntToStr;

namespace {
// The first piece of \p pedido from \p abre through the next \p fecha,
// both included; "" when there is none.
std::string TrechoDoPedido(const std::string &pedido, std::string_view abre,
                           std::string_view fecha) {
  const std::size_t inicio = pedido.find(abre);
  const std::size_t fim =
      inicio == std::string::npos ? inicio : pedido.find(fecha, inicio + abre.size());
  return fim == std::string::npos ? "" : pedido.substr(inicio, fim + fecha.size() - inicio);
}

// The Id of a voiding request document (Id="ID..."), which names the issuer,
// the year, model, series and range; "" when it has none.
std::string IdentificacaoDoPedido(const std::string &pedido) {
  return TrechoDoPedido(pedido, "Id=\"ID", "\"");
}

// The text for the person: voided when the authority answered 102, or
// refused a repeat of a request it had voided (\p anteriores of them
// recorded without their answer), naming the range; a 563 otherwise says
// the range was voided by a request whose answer this database lacks.
std::string MensagemDaInutilizacao(const TNfeInutiliza &registro, int anteriores) {
  const std::string resposta =
      runtime::Format("%d - %s", registro.Codigoretorno, registro.MensagemRetorno);
  const std::string sucesso =
      "Inutilização de numeração homologado com sucesso.\nInutilizados os " +
      NumerosDaInutilizacao(registro);
  if (anteriores > 0)
    return sucesso +
           ".\nA SEFAZ já tinha inutilizado esta faixa por um pedido anterior, que "
           "ficou sem resposta gravada.\n" +
           resposta;
  if (registro.Codigoretorno == 102)
    return sucesso + ", protocolo " + registro.Protocolo + ".\n" + resposta;
  if (registro.Codigoretorno == 563)
    return "Os " + NumerosDaInutilizacao(registro) +
           " já estavam inutilizados na SEFAZ por um pedido anterior, cuja resposta não está "
           "gravada neste banco de dados.\n" +
           resposta;
  return "Falha na inutilização de numeração.\n" + resposta;
}

// Checks that \p linha, the locked row of \p registro's attempt, holds its
// request, range and user (which no document of the authority holds).
// \throws InutilizacaoDivergenteException.
void ConferirLinha(const std::optional<TNfeDb::TLinhaInutilizacao> &linha,
                   const TNfeInutiliza &registro) {
  const std::string id = IntToStr(registro.IdNfeInutilizacao);
  if (!linha)
    throw InutilizacaoDivergenteException("o registro " + id +
                                          " de inutilização não existe neste banco de dados");
  if (!linha->MesmoPedido)
    throw InutilizacaoDivergenteException("o registro " + id +
                                          " deste banco de dados guarda outro pedido");
  if (std::tie(linha->NumeracaoInicial, linha->NumeracaoFinal, linha->Ano, linha->Modelo,
               linha->Serie) != std::tie(registro.NumeracaoInicial, registro.NumeracaoFinal,
                                         registro.Ano, registro.Modelo, registro.Serie))
    throw InutilizacaoDivergenteException(runtime::Format(
        "o registro %s deste banco de dados é dos números %d a %d (ano %d, modelo %s, série %d)",
        id, linha->NumeracaoInicial, linha->NumeracaoFinal, linha->Ano, linha->Modelo,
        linha->Serie));
  if (linha->IdUsuario != registro.IdUsuario)
    throw InutilizacaoDivergenteException(runtime::Format(
        "o registro %s deste banco de dados é do usuário %d", id, linha->IdUsuario));
}

// A part of a file name: letters, digits, '.', '_' and '-' as they are, any
// other byte as "%XX", so that the names of two databases never meet.
std::string ParteDoNome(const std::string &texto) {
  static const net::TByteSet escapados = [] {
    net::TByteSet bytes;
    bytes.set();
    for (const char c : std::string_view("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                         "0123456789._-"))
      bytes.reset(static_cast<unsigned char>(c));
    return bytes;
  }();
  return net::TripletEncode(texto, '%', escapados);
}

// A kept answer's file: one section, texts and documents in base64 (their
// bytes as they are, on one line), numbers in decimal. The documents come
// before the fields checked against them, the code last: a file cut short
// lacks a field or holds one that disagrees.
constexpr const char *kSecaoPendente = "Inutilizacao";

std::string ArquivoPendente(const BancoDaInutilizacao &banco, int idNfeInutilizacao) {
  return PastaInutilizacoesPendentes() + "inutilizacao-" + IntToStr(idNfeInutilizacao) + "." +
         ParteDoNome(banco.Banco) + "@" + ParteDoNome(banco.Servidor) + ":" +
         IntToStr(banco.Porta) + ".amb" + IntToStr(banco.Ambiente) + ".ini";
}

/// The fields of a kept answer's file, each read whole.
class CamposDoArquivo {
public:
  /// \p antigo: a file of an earlier version, whose protocol, CNPJ and model
  /// were written as they are.
  CamposDoArquivo(const std::string &texto, bool *antigo) {
    runtime::TStringList linhas;
    linhas.SetText(texto);
    ini_.SetStrings(linhas);
    if (!ini_.SectionExists(kSecaoPendente))
      throw InutilizacaoIlegivelException("ele não guarda uma resposta de inutilização");
    *antigo = !ini_.ValueExists(kSecaoPendente, "Servidor");
    antigo_ = *antigo;
  }

  std::string Valor(const char *campo) const {
    if (!ini_.ValueExists(kSecaoPendente, campo))
      throw InutilizacaoIlegivelException(std::string("falta o campo ") + campo);
    return ini_.ReadString(kSecaoPendente, campo, "");
  }
  /// A whole number in decimal digits alone.
  int Numero(const char *campo) const {
    const std::optional<int> numero = fiscal::messages::NumeroDoTexto(Valor(campo)).Valor;
    if (!numero)
      throw InutilizacaoIlegivelException(std::string("o campo ") + campo + " não é um número");
    return *numero;
  }
  /// A text in base64, which must be the very encoding of its bytes.
  std::string Texto(const char *campo) const {
    const std::string base64 = Valor(campo);
    std::string bytes = net::Base64Decode(base64);
    if (net::Base64Encode(bytes) != base64)
      throw InutilizacaoIlegivelException(std::string("o campo ") + campo + " está danificado");
    return bytes;
  }
  /// A text an earlier version wrote as it is.
  std::string TextoAntigo(const char *campo) const { return antigo_ ? Valor(campo) : Texto(campo); }

private:
  runtime::TMemIniFile ini_;
  bool antigo_ = false;
};

/// The fields of infInut of a voiding's request or answer, as it names them.
struct InfInut {
  std::optional<int> tpAmb, cUF, ano, mod, serie, nNFIni, nNFFin, cStat;
  std::string Id, CNPJ, xMotivo, nProt, xJust;
};

// \p xml (UTF-8) read as a document whose element \p raiz holds infInut.
// \p qual names it in the messages. \throws InutilizacaoIlegivelException.
InfInut LerInfInut(const std::string &xml, const char *raiz, const std::string &qual) {
  fiscal::model::TVektXmlDocument documento;
  try {
    documento.LoadFromXml(xml);
  } catch (const std::exception &) {
    throw InutilizacaoIlegivelException(qual + " não é um documento legível");
  }
  const XmlElement inf =
      XmlElement(documento.Root(), fiscal::messages::Busca::PorNomeLocal)["infInut"];
  if (!documento.Root() || documento.Root()->LocalName() != raiz || !inf)
    throw InutilizacaoIlegivelException(qual + " não é um documento de inutilização");
  const auto numero = [&](const char *nome) -> std::optional<int> {
    const std::optional<fiscal::messages::NumeroNomeado> lido = inf.Numero(nome);
    if (lido && !lido->Valor)
      throw InutilizacaoIlegivelException(qual + " tem " + nome + " que não é um número");
    return lido ? lido->Valor : std::nullopt;
  };
  return {numero("tpAmb"),    numero("cUF"),
          numero("ano"),      numero("mod"),
          numero("serie"),    numero("nNFIni"),
          numero("nNFFin"),   numero("cStat"),
          inf.Atributo("Id"), fiscal::model::ReadNodeCNPJCPF(inf.Node()),
          inf.Str("xMotivo"), inf.Str("nProt"),
          inf.Str("xJust")};
}

// The request of a voiding, whole: every field there and the Id they make.
// \throws InutilizacaoIlegivelException.
InfInut LerPedido(const std::string &xml) {
  const std::string qual = "o pedido guardado";
  InfInut pedido = LerInfInut(xml, "inutNFe", qual);
  const std::string documento = fiscal::model::LimparCNPJCPF(pedido.CNPJ);
  if (!pedido.tpAmb || !pedido.cUF || !pedido.ano || !pedido.mod || !pedido.serie ||
      !pedido.nNFIni || !pedido.nNFFin || documento != pedido.CNPJ ||
      (documento.size() != 14 && documento.size() != 11))
    throw InutilizacaoIlegivelException(qual + " está incompleto");
  fiscal::messages::TinutNFe escrito; // as the request's writer makes its Id
  escrito.cUF = *pedido.cUF;
  escrito.ano = *pedido.ano;
  escrito.CNPJ = documento;
  escrito.mod = *pedido.mod;
  escrito.serie = *pedido.serie;
  escrito.nNFIni = *pedido.nNFIni;
  escrito.nNFFin = *pedido.nNFFin;
  if ((*pedido.tpAmb != 1 && *pedido.tpAmb != 2) || (*pedido.mod != 55 && *pedido.mod != 65) ||
      *pedido.ano > 99 || *pedido.serie > 999 || *pedido.nNFIni < 1 ||
      *pedido.nNFFin < *pedido.nNFIni || *pedido.nNFFin > 999999999 || pedido.cStat ||
      pedido.Id != escrito.GerarId())
    throw InutilizacaoIlegivelException(qual + " não é um pedido válido");
  return pedido;
}

// The authority's answer to \p pedido: its code, and each field of the
// range it names, the request's. \throws InutilizacaoIlegivelException.
InfInut LerRespostaAoPedido(const std::string &xml, const InfInut &pedido) {
  InfInut resposta = LerInfInut(xml, "retInutNFe", "a resposta guardada da SEFAZ");
  if (!resposta.cStat || *resposta.cStat < 100 || *resposta.cStat > 999 ||
      resposta.tpAmb != pedido.tpAmb)
    throw InutilizacaoIlegivelException("a resposta guardada não é uma resposta da SEFAZ");
  const auto difere = [](const std::optional<int> &nomeado, const std::optional<int> &pedido) {
    return nomeado && nomeado != pedido;
  };
  if (difere(resposta.ano, pedido.ano) || difere(resposta.mod, pedido.mod) ||
      difere(resposta.serie, pedido.serie) || difere(resposta.nNFIni, pedido.nNFIni) ||
      difere(resposta.nNFFin, pedido.nNFFin) ||
      (!resposta.CNPJ.empty() && fiscal::model::LimparCNPJCPF(resposta.CNPJ) != pedido.CNPJ))
    throw InutilizacaoIlegivelException("a resposta guardada é sobre outra inutilização");
  // A voiding is homologated with its range and its protocol.
  if (*resposta.cStat == 102 && (!resposta.nNFIni || !resposta.nNFFin || resposta.nProt.empty()))
    throw InutilizacaoIlegivelException("a resposta guardada está incompleta");
  return resposta;
}

} // namespace

TInutilizacaoPendente LerTextoDaInutilizacaoPendente(const std::string &texto,
                                                     const std::string &arquivo) {
  bool antigo = false;
  const CamposDoArquivo campos(texto, &antigo);
  auto r = std::make_unique<TNfeInutiliza>();
  r->XMLDados = campos.Texto("XMLDados");
  r->XMLResposta = campos.Texto("XMLResposta");
  r->XMLRetorno = campos.Texto("XMLRetorno");
  const InfInut pedido = LerPedido(r->XMLDados);
  const InfInut resposta = LerRespostaAoPedido(r->XMLResposta, pedido);
  {
    fiscal::model::TVektXmlDocument retorno;
    try {
      retorno.LoadFromXml(r->XMLRetorno);
    } catch (const std::exception &) {
      throw InutilizacaoIlegivelException("a resposta inteira da SEFAZ não é um documento legível");
    }
  }
  TInutilizacaoPendente pendente;
  std::optional<BancoDaInutilizacao> banco;
  if (!antigo)
    banco = BancoDaInutilizacao{campos.Texto("Servidor"), campos.Numero("Porta"),
                                campos.Texto("Banco"), campos.Numero("Ambiente")};
  // What the file says beside the documents must be what they say.
  const auto conferir = [](bool confere, const char *campo) {
    if (!confere)
      throw InutilizacaoIlegivelException(std::string("o campo ") + campo +
                                          " não confere com o pedido e a resposta guardados");
  };
  const int ano = campos.Numero("Ano");
  // Stored as typed; the request carries it trimmed, as its element is read.
  const std::string justificativa = campos.Texto("Justificativa");
  conferir(runtime::Trim(justificativa) == pedido.xJust, "Justificativa");
  conferir(!banco || banco->Ambiente == *pedido.tpAmb, "Ambiente");
  conferir(fiscal::model::LimparCNPJCPF(campos.TextoAntigo("CNPJ")) == pedido.CNPJ, "CNPJ");
  conferir(campos.Numero("NumeracaoInicial") == *pedido.nNFIni, "NumeracaoInicial");
  conferir(campos.Numero("NumeracaoFinal") == *pedido.nNFFin, "NumeracaoFinal");
  conferir(AnoDoPedido(ano) == *pedido.ano && (ano < 100 || (ano >= 2000 && ano < 2100)), "Ano");
  conferir(campos.TextoAntigo("Modelo") == IntToStr(*pedido.mod), "Modelo");
  conferir(campos.Numero("Serie") == *pedido.serie, "Serie");
  conferir(campos.Numero("Codigoretorno") == *resposta.cStat, "Codigoretorno");
  conferir(campos.TextoAntigo("Protocolo") == resposta.nProt, "Protocolo");
  r->Estado = TEstado::Existente;
  r->IdNfeInutilizacao = campos.Numero("IdNfeInutilizacao");
  r->IdUsuario = campos.Numero("IdUsuario");
  r->NumeracaoInicial = *pedido.nNFIni;
  r->NumeracaoFinal = *pedido.nNFFin;
  r->Ano = ano;
  r->Modelo = IntToStr(*pedido.mod);
  r->Serie = *pedido.serie;
  r->Justificativa = justificativa;
  r->Codigoretorno = *resposta.cStat;
  r->MensagemRetorno = resposta.xMotivo;
  r->Protocolo = resposta.nProt;
  // The attempt's row holds the request under way, as this station wrote it.
  r->Gravado.Codigoretorno = 5001;
  r->Gravado.XMLDados = r->XMLDados;
  pendente.Registro = std::move(r);
  pendente.CNPJ = pedido.CNPJ;
  pendente.Arquivo = arquivo;
  pendente.Banco = std::move(banco);
  pendente.Ambiente = *pedido.tpAmb;
  return pendente;
}

namespace {

// Why the file \p tipo could not be read, in the person's words.
std::string PorQueNaoLido(runtime::RegularFileRead tipo, int erro) {
  using enum runtime::RegularFileRead;
  switch (tipo) {
  case Link:
    return "ele é um atalho, não um arquivo";
  case Folder:
    return "ele é uma pasta, não um arquivo";
  case Special:
    return "ele não é um arquivo comum";
  case TooLarge:
    return "ele é maior do que uma resposta guardada pode ser";
  case Unreadable:
    return erro == EACCES || erro == EPERM
               ? "não há permissão para lê-lo"
               : "ele não pôde ser lido (" + runtime::SystemErrorText(erro) + ")";
  case Read:
  case Missing:
    break;
  }
  return "";
}

// Whether \p erro, failing to move or remove the kept file \p arquivo,
// says only that it is gone: another station stored it or set it aside
// first, and told so. That is no failure of this one.
bool LevadoPorOutraEstacao(int erro, const std::string &arquivo) {
  struct stat entrada;
  return erro == ENOENT && ::lstat(runtime::PathOfText(arquivo).c_str(), &entrada) != 0 &&
         errno == ENOENT;
}

// Moves \p arquivo whole into PastaInutilizacoesSeparadas under a name not
// taken there. \returns what the person is told: why (\p motivo), where it
// went and what to do; none when another station set it aside first.
std::optional<std::string> SepararArquivo(const std::string &arquivo, const std::string &motivo) {
  const std::string nome = arquivo.substr(arquivo.rfind('/') + 1);
  const std::size_t ponto = nome.rfind('.');
  const std::string raiz = nome.substr(0, ponto),
                    extensao = ponto == std::string::npos ? "" : nome.substr(ponto);
  std::string destino;
  int erro = runtime::ForceDirectories(PastaInutilizacoesSeparadas()) ? EEXIST : errno;
  for (int copia = 1; erro == EEXIST && copia <= 1000; ++copia) {
    destino = PastaInutilizacoesSeparadas() +
              (copia == 1 ? nome : raiz + " (" + IntToStr(copia) + ")" + extensao);
    erro = runtime::RenameNoReplace(arquivo, destino);
  }
  if (LevadoPorOutraEstacao(erro, arquivo)) {
    app::GravarLog("Inutilização guardada não lida (" + motivo +
                   "), já separada por outra estação: " + arquivo);
    return std::nullopt;
  }
  const std::string inicio = "O arquivo \"" + arquivo +
                             "\" não guarda uma resposta da SEFAZ a uma inutilização que possa ser "
                             "gravada: " +
                             motivo + ". Nada dele foi gravado no banco de dados";
  if (erro != 0) {
    app::GravarLog("Inutilização guardada não lida nem separada (" + motivo + "): " + arquivo);
    return inicio + ", e ele não pôde ser separado (" + runtime::SystemErrorText(erro) +
           "): tire-o da pasta \"" + PastaInutilizacoesPendentes() + "\".";
  }
  app::GravarLog("Inutilização guardada não lida (" + motivo + "), separada: " + destino);
  return inicio + "; ele foi separado, inteiro, em \"" + destino +
         "\". Se a SEFAZ inutilizou a faixa dele, repita a inutilização da mesma faixa: ela "
         "responde que a faixa já estava inutilizada, e a faixa fica gravada como inutilizada (o "
         "protocolo fica no log do dia).";
}

// Forgets \p pendente's file, once stored.
void DescartarArquivo(const TInutilizacaoPendente &pendente) {
  if (pendente.Arquivo.empty())
    return;
  const int erro = runtime::RemoveKernelFile(runtime::PathOfText(pendente.Arquivo));
  if (erro != 0 && !LevadoPorOutraEstacao(erro, pendente.Arquivo))
    app::GravarLog("Erro ao apagar o arquivo " + pendente.Arquivo);
}

// The ambiente of a configuration as the authority's code: 1 production,
// anything else homologation.
int AmbienteDaSefaz(int ambiente) {
  return ambiente == 1 ? 1 : 2;
}
} // namespace

bool SemBancoDeDados(const std::exception &erro, const TContextoAplicacao &contexto) {
  return !contexto.Conexao() || FalhaDaConexao(erro, *contexto.Conexao()) != TFalhaConexao::Nenhuma;
}

BancoDaInutilizacao BancoDoContexto(const TContextoAplicacao &contexto) {
  const db::components::TDbConnection *conexao = contexto.Conexao();
  return {conexao ? conexao->HostName() : "", conexao ? conexao->Port() : 0,
          conexao ? conexao->Database() : "", AmbienteDaSefaz(contexto.Configuracao().Ambiente)};
}

std::string NomeDoBanco(const BancoDaInutilizacao &banco) {
  return runtime::Format("banco %s no servidor %s, porta %d, ambiente de %s", banco.Banco,
                         banco.Servidor, banco.Porta, NomeAmbiente(banco.Ambiente));
}

std::string PastaInutilizacoesPendentes() {
  return base::PastaDoAplicativo() + "Inutilizacoes/";
}

std::string PastaInutilizacoesSeparadas() {
  return PastaInutilizacoesPendentes() + "Separadas/";
}

bool RespostaDaSefaz(const TNfeInutiliza &registro) {
  return registro.Codigoretorno != 5001 && registro.Codigoretorno != 0;
}

std::string NumerosDaInutilizacao(const TNfeInutiliza &registro) {
  return runtime::Format("números %d a %d (ano %d, modelo %s, série %d)", registro.NumeracaoInicial,
                         registro.NumeracaoFinal, registro.Ano, registro.Modelo, registro.Serie);
}

std::string RespostaDaInutilizacao(const TNfeInutiliza &registro) {
  const std::string pedido = "pedido de inutilização dos " + NumerosDaInutilizacao(registro);
  const std::string resposta =
      runtime::Format("%d - %s", registro.Codigoretorno, registro.MensagemRetorno);
  return (RespostaDaSefaz(registro) ? "A SEFAZ respondeu ao " + pedido + ": " + resposta
                                    : "O " + pedido + " ficou sem resposta da SEFAZ: " + resposta) +
         (registro.Protocolo.empty() ? "." : ", protocolo " + registro.Protocolo + ".");
}

bool GravarRespostaInutilizacao(const TContextoAplicacao &contexto, TNfeInutiliza &registro,
                                int ambiente, std::string &mensagem, bool *jaGravada) {
  TNfeDb db(ConexaoDoContexto(contexto));
  bool havia = false;
  // What a save changes in it, put back when the transaction is undone.
  const auto antes = std::make_tuple(registro.Estado, registro.IdNfeInutilizacao, registro.Gravado);
  int anteriores = 0;
  try {
    db.EmTransacao([&] {
      anteriores = 0;
      havia = false;
      ConferirLinha(db.TravarInutilizacao(registro), registro);
      if (!db.SalvarInutilizacao(registro)) {
        // Another station settled the attempt (its repeat's 563): that
        // stands. An answer of the authority is kept beside it, unless it is
        // there already (another station may have stored it from the file
        // this one kept); a failure adds nothing.
        app::GravarLog("Inutilização gravada por outra estação: " +
                       RespostaDaInutilizacao(registro));
        if (!RespostaDaSefaz(registro))
          return;
        havia = db.InutilizacaoGravada(registro);
        if (!havia) {
          registro.Estado = TEstado::Novo;
          (void)db.SalvarInutilizacao(registro); // a new row: nothing to compare
        }
      }
      if (registro.Codigoretorno == 563)
        anteriores = db.ConfirmarInutilizacaoEmCurso(
            registro, IdentificacaoDoPedido(registro.XMLDados), ambiente);
    });
  } catch (...) {
    std::tie(registro.Estado, registro.IdNfeInutilizacao, registro.Gravado) = antes;
    throw;
  }
  mensagem = MensagemDaInutilizacao(registro, anteriores);
  if (jaGravada)
    *jaGravada = havia;
  return registro.Codigoretorno == 102 || anteriores > 0;
}

std::string GuardarInutilizacaoPendente(const TInutilizacaoPendente &pendente) {
  if (!pendente.Banco)
    throw std::logic_error("a kept voiding answer without its database");
  const TNfeInutiliza &r = *pendente.Registro;
  const BancoDaInutilizacao &banco = *pendente.Banco;
  if (!runtime::ForceDirectories(PastaInutilizacoesPendentes()))
    throw runtime::EFCreateError("Cannot create folder \"" + PastaInutilizacoesPendentes() + "\".");
  runtime::TMemIniFile ini(ArquivoPendente(banco, r.IdNfeInutilizacao));
  ini.Clear();
  const auto texto = [&](const char *nome, const std::string &valor) {
    ini.WriteString(kSecaoPendente, nome, net::Base64Encode(valor));
  };
  const auto numero = [&](const char *nome, int valor) {
    ini.WriteInteger(kSecaoPendente, nome, valor);
  };
  texto("Servidor", banco.Servidor);
  numero("Porta", banco.Porta);
  texto("Banco", banco.Banco);
  numero("IdNfeInutilizacao", r.IdNfeInutilizacao);
  numero("IdUsuario", r.IdUsuario);
  texto("Justificativa", r.Justificativa);
  texto("MensagemRetorno", r.MensagemRetorno);
  texto("XMLDados", r.XMLDados);
  texto("XMLResposta", r.XMLResposta);
  texto("XMLRetorno", r.XMLRetorno);
  texto("CNPJ", pendente.CNPJ);
  numero("NumeracaoInicial", r.NumeracaoInicial);
  numero("NumeracaoFinal", r.NumeracaoFinal);
  numero("Ano", r.Ano);
  texto("Modelo", r.Modelo);
  numero("Serie", r.Serie);
  texto("Protocolo", r.Protocolo);
  numero("Ambiente", banco.Ambiente);
  numero("Codigoretorno", r.Codigoretorno);
  ini.UpdateFile();
  return ini.FileName();
}

std::optional<TInutilizacaoPendente> LerInutilizacaoPendente(const std::string &arquivo) {
  std::string texto;
  int erro = 0;
  const runtime::RegularFileRead lido =
      runtime::ReadRegularFile(arquivo, kTamanhoInutilizacaoPendente, texto, erro);
  if (lido == runtime::RegularFileRead::Missing)
    return std::nullopt;
  if (lido != runtime::RegularFileRead::Read)
    throw InutilizacaoIlegivelException(PorQueNaoLido(lido, erro));
  return LerTextoDaInutilizacaoPendente(texto, arquivo);
}

InutilizacoesGuardadas LerInutilizacoesPendentes(const TContextoAplicacao &contexto) {
  const BancoDaInutilizacao banco = BancoDoContexto(contexto);
  runtime::TStringList arquivos;
  base::ListarArquivos(PastaInutilizacoesPendentes() + "*.ini", arquivos, true, 1, 1);
  InutilizacoesGuardadas guardadas;
  for (int i = 0; i < arquivos.Count(); ++i) {
    std::optional<TInutilizacaoPendente> pendente;
    try {
      pendente = LerInutilizacaoPendente(arquivos[i]);
    } catch (const InutilizacaoIlegivelException &e) {
      if (std::optional<std::string> separada = SepararArquivo(arquivos[i], e.what()))
        guardadas.Separadas.push_back(std::move(*separada));
      continue;
    }
    if (!pendente)
      continue; // stored and removed by another station meanwhile
    // A file that names no database is this one's when its row says so.
    if (pendente->Banco ? *pendente->Banco == banco : pendente->Ambiente == banco.Ambiente) {
      guardadas.Pendentes.push_back(std::move(*pendente));
      continue;
    }
    app::GravarLog("Inutilização guardada de outro banco de dados, deixada: " + arquivos[i]);
    guardadas.DeOutroBanco.push_back(
        "O arquivo \"" + arquivos[i] + "\" guarda a resposta da SEFAZ a uma inutilização " +
        (pendente->Banco
             ? "do " + NomeDoBanco(*pendente->Banco) + ", e não deste (" + NomeDoBanco(banco) + ")"
             : "do ambiente de " + NomeAmbiente(pendente->Ambiente) +
                   ", e não do ambiente deste programa (" + NomeAmbiente(banco.Ambiente) + ")") +
        ": " + RespostaDaInutilizacao(*pendente->Registro) +
        "\nEle fica onde está, e a resposta será gravada quando o programa for aberto com aquele "
        "banco de dados e aquele ambiente.");
  }
  return guardadas;
}

DestinoDaPendente GravarInutilizacaoPendente(const TContextoAplicacao &contexto,
                                             TInutilizacaoPendente &pendente, std::string &texto,
                                             bool &inutilizada) {
  inutilizada = false;
  bool jaGravada = false;
  try {
    inutilizada = GravarRespostaInutilizacao(contexto, *pendente.Registro, pendente.Ambiente, texto,
                                             &jaGravada);
  } catch (const InutilizacaoDivergenteException &e) {
    const std::string resposta = RespostaDaInutilizacao(*pendente.Registro);
    if (!pendente.Banco) {
      // A file of an earlier version may be another database's.
      app::GravarLog("Inutilização guardada sem banco de dados, deixada (" + std::string(e.what()) +
                     "): " + pendente.Arquivo);
      texto = "O arquivo \"" + pendente.Arquivo +
              "\", de uma versão anterior do programa, não diz de que banco de dados é, e a "
              "inutilização dele não está neste (" +
              NomeDoBanco(BancoDoContexto(contexto)) + "): " + resposta +
              "\nEle fica onde está, e a resposta será gravada quando o programa for aberto com o "
              "banco de dados em que a inutilização foi pedida.";
      return DestinoDaPendente::Deixada;
    }
    if (pendente.Arquivo.empty()) {
      try {
        pendente.Arquivo = GuardarInutilizacaoPendente(pendente);
      } catch (const std::exception &escrita) {
        app::GravarLog("Erro ao guardar a resposta: " + std::string(escrita.what()));
        texto = resposta + "\nEla não confere com o banco de dados (" + e.what() +
                ") e não foi gravada nele nem pôde ser guardada neste computador: o protocolo "
                "fica só no log do dia.";
        return DestinoDaPendente::Separada;
      }
    }
    std::optional<std::string> separada =
        SepararArquivo(pendente.Arquivo, std::string(e.what()) + " (" +
                                             resposta.substr(0, resposta.size() - 1) + ")");
    pendente.Arquivo.clear();
    if (!separada) {
      texto = resposta + "\nEla não confere com o banco de dados (" + e.what() +
              ") e não foi gravada nele.";
      return DestinoDaPendente::Levada;
    }
    texto = std::move(*separada);
    return DestinoDaPendente::Separada;
  } catch (const std::exception &e) {
    // It waits as it was, in a file where it had none.
    if (pendente.Arquivo.empty() && RespostaDaSefaz(*pendente.Registro))
      try {
        pendente.Arquivo = GuardarInutilizacaoPendente(pendente);
      } catch (const std::exception &escrita) {
        app::GravarLog("Erro ao guardar a resposta: " + std::string(escrita.what()));
      }
    throw;
  }
  DescartarArquivo(pendente);
  return jaGravada ? DestinoDaPendente::JaGravada : DestinoDaPendente::Gravada;
}

std::string InstrucaoDaRecusa(const TInutilizacaoPendente &pendente) {
  return pendente.Arquivo.empty()
             ? "Ela não pôde ser guardada neste computador: o protocolo fica no log do dia. "
               "Mostre esta mensagem ao suporte."
             : "Ela continua guardada neste computador, em \"" + pendente.Arquivo +
                   "\", e será gravada na próxima inutilização ou quando o programa for aberto "
                   "de novo; se o banco de dados a recusar outra vez, mostre esta mensagem ao "
                   "suporte.";
}

GravacaoDasPendentes GravarInutilizacoesPendentes(const TContextoAplicacao &contexto) {
  InutilizacoesGuardadas guardadas = LerInutilizacoesPendentes(contexto);
  GravacaoDasPendentes feito;
  feito.Avisos = std::move(guardadas.Separadas);
  feito.Avisos.insert(feito.Avisos.end(), guardadas.DeOutroBanco.begin(),
                      guardadas.DeOutroBanco.end());
  for (TInutilizacaoPendente &pendente : guardadas.Pendentes) {
    try {
      std::string texto;
      bool inutilizada = false;
      switch (GravarInutilizacaoPendente(contexto, pendente, texto, inutilizada)) {
      case DestinoDaPendente::Gravada:
        feito.Gravadas.push_back(RespostaDaInutilizacao(*pendente.Registro));
        break;
      case DestinoDaPendente::JaGravada:
      case DestinoDaPendente::Levada:
        break; // a copy of its file, or another station's work
      case DestinoDaPendente::Separada:
      case DestinoDaPendente::Deixada:
        feito.Avisos.push_back(texto);
        break;
      }
    } catch (const std::exception &e) {
      app::GravarLog("Erro ao gravar a resposta guardada em " + pendente.Arquivo + ": " + e.what());
      // Without the database the rest wait; a refusal is this answer's alone.
      if (SemBancoDeDados(e, contexto))
        break;
      feito.Avisos.push_back(RespostaNaoGravadaException(RespostaDaInutilizacao(*pendente.Registro),
                                                         "", InstrucaoDaRecusa(pendente), e.what())
                                 .what());
    }
  }
  return feito;
}
} // namespace vekt::app
