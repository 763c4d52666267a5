#pragma once
// The Integrador file exchange: a method call written as a small XML file into
// the Integrador program's input folder, and its answer, with the same session
// number, read back from the output folder.

#include "base/component.h"
#include "base/gerador.h"
#include "base/leitor.h"
#include "platform/runtime/exception.h"
#include "platform/runtime/string_list.h"

#include <functional>
#include <memory>
#include <string>

namespace vekt::fiscal::services {
/// A log line for the application; setting \p Tratado to true marks it
/// handled, so the library neither writes nor raises it.
using TVektGravarLog = std::function<void(const std::string &ALogLine, bool &Tratado)>;
/// May replace the session number of a request (a value not above 0 is not taken).
using TVektIntegradorGetNumeroSessao = std::function<void(int &NumeroSessao)>;

/// A failure of the file exchange.
class EComandoIntegradorException : public runtime::Exception {
public:
  using runtime::Exception::Exception;
};

/// A failure of the component.
class EIntegradorException : public runtime::Exception {
public:
  using runtime::Exception::Exception;
};

class TVektIntegrador;

/// The Integrador's answer: its session number, code and value.
class TIntegradorResposta {
public:
  /// Reads the Integrador group of \p resposta; missing parts stay 0 or empty.
  void LerResposta(const std::string &resposta);
  int Identificador() const { return identificador_; }
  const std::string &Codigo() const { return codigo_; }
  const std::string &Valor() const { return valor_; }

private:
  base::TLeitor leitor_;
  int identificador_ = 0;
  std::string codigo_, valor_;
};

/// Writes the method frame of a request: identifier, component and method.
class TMetodo {
public:
  explicit TMetodo(base::TGerador &gerador) : gerador_(gerador) {}
  void GerarXml(int Identificador, const std::string &Componente, const std::string &Metodo);
  void Finalizar();
  /// Whether a Parametros group is written.
  bool GerarGrupoParametros = true;

private:
  base::TGerador &gerador_;
};

/// Writes one parameter of a request.
class TParametro {
public:
  explicit TParametro(base::TGerador &gerador) : gerador_(gerador) {}
  /// The value is filtered as text unless it holds a CDATA section.
  void GerarXml(const std::string &Nome, const std::string &Valor);

private:
  base::TGerador &gerador_;
};

/// The exchange of one request file for one response file.
class TComandoIntegrador {
public:
  explicit TComandoIntegrador(TVektIntegrador &owner) : owner_(owner) {}

  /// Publishes \p xml as PastaInput + name + "-" + session + ".xml", again
  /// under a new name every 5 s while the Integrador has not taken it, and
  /// waits at least 25 s (\p timeout seconds, or Timeout when below 1) for
  /// the answer of \p numeroSessao in PastaOutput. The answer's retorno or
  /// Resposta group, or the whole answer (code "EE", or neither group).
  /// \throws EComandoIntegradorException "Sem Resposta do Integrador"
  /// (ErroTimeout then true), or for a request file that cannot be written.
  std::string EnviaComando(int numeroSessao, const std::string &nomeComando, int timeout,
                           const std::string &xml);
  /// The text of the response file of \p numeroSessao, which is then
  /// deleted; empty when there is none. Other sessions' files stay.
  std::string AguardaArqResposta(int numeroSessao);
  void Clear();

  const std::string &PastaInput() const { return pastaInput_; }
  /// Trimmed, with a trailing "/" (empty stays empty).
  void SetPastaInput(const std::string &value);
  const std::string &PastaOutput() const { return pastaOutput_; }
  void SetPastaOutput(const std::string &value);
  const std::string &PastaBackup() const { return pastaBackup_; }
  void SetPastaBackup(const std::string &value) { pastaBackup_ = value; }
  /// Seconds.
  int Timeout() const { return timeout_; }
  void SetTimeout(int value) { timeout_ = value; }
  bool ErroTimeout() const { return erroTimeout_; }
  /// The Erro group of the last response.
  const std::string &Erro() const { return erro_; }
  const TIntegradorResposta &IntegradorResposta() const { return resposta_; }

private:
  std::string CriarArquivo(const std::string &base, const std::string &xml);
  void CopiarParaBackup(const std::string &nomeArquivo, const std::string &texto);
  [[noreturn]] void Raise(const std::string &mensagem);

  TVektIntegrador &owner_;
  base::TLeitor leitor_;
  std::string pastaInput_ = "/Integrador/Input/";
  std::string pastaOutput_ = "/Integrador/Output/";
  int timeout_ = 30;
  std::string erro_;
  bool erroTimeout_ = false;
  TIntegradorResposta resposta_;
  std::string pastaBackup_;
};

/// The component that sends a method call with its parameters through the
/// Integrador and splits the answer into fields.
class TVektIntegrador : public base::TVektComponent {
public:
  explicit TVektIntegrador(runtime::TComponent *owner = nullptr);
  ~TVektIntegrador() override;

  /// NumeroSessao 0, no parameters.
  void Clear();
  /// "H" + \p nome in homologation.
  void SetNomeMetodo(const std::string &nome, bool homologacao);
  const std::string &NomeMetodo() const { return nomeMetodo_; }
  void SetNomeComponente(const std::string &value) { nomeComponente_ = value; }
  int NumeroSessao() const { return numeroSessao_; }

  /// The request XML of the current method and parameters, for session
  /// \p numeroSessao.
  std::string GerarXml(int numeroSessao);
  /// Sends the method call with Parametros (preceded by "numeroSessao=" with
  /// \p AddSession) and answers the response; its "|"-separated fields go
  /// to Respostas. \throws EIntegradorException "NomeMetodo não definido"
  /// (before any file is written), "Sem resposta do Integrador" or the
  /// response's error; EComandoIntegradorException.
  std::string Enviar(bool AddSession);
  /// OnGravarLog, then ArqLOG unless handled. Never raises.
  void GravarLog(const std::string &texto);

  runtime::TStringList &Parametros() { return parametros_; }
  const runtime::TStringList &Respostas() const { return respostas_; }
  TComandoIntegrador &ComandoIntegrador() { return *comandoIntegrador_; }

  std::string ArqLOG;
  TVektGravarLog OnGravarLog;
  TVektIntegradorGetNumeroSessao OnGetNumeroSessao;

  const std::string &PastaInput() const { return comandoIntegrador_->PastaInput(); }
  void SetPastaInput(const std::string &value) { comandoIntegrador_->SetPastaInput(value); }
  const std::string &PastaOutput() const { return comandoIntegrador_->PastaOutput(); }
  void SetPastaOutput(const std::string &value) { comandoIntegrador_->SetPastaOutput(value); }
  const std::string &PastaBackup() const { return comandoIntegrador_->PastaBackup(); }
  void SetPastaBackup(const std::string &value) { comandoIntegrador_->SetPastaBackup(value); }
  int Timeout() const { return comandoIntegrador_->Timeout(); }
  void SetTimeout(int value) { comandoIntegrador_->SetTimeout(value); }
  bool ErroTimeout() const { return comandoIntegrador_->ErroTimeout(); }

private:
  base::TGerador gerador_;
  std::unique_ptr<TComandoIntegrador> comandoIntegrador_;
  std::string nomeMetodo_, nomeComponente_;
  int numeroSessao_ = 0;
  TParametro parametro_{gerador_};
  TMetodo metodo_{gerador_};
  runtime::TStringList parametros_;
  runtime::TStringList respostas_;
};
} // namespace vekt::fiscal::services
