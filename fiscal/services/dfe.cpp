/*
 * Acts as the base for fiscal document components: it owns the configuration and the TDFeSSL
 * facade, links optional mail and integrator components, saves XML, and finds schema files and web
 * service addresses. Service look-up centres on LerServicoDeParams, which follows redirections
 * between INI sections, reads versioned keys through LerChaveServico and lets the schema files
 * decide the final version. The INI parameters and the schema list are cached in the object
 * between calls. Failures while saving pass through GerarLog, where a handler can mark them as
 * handled and so suppress the exception.
 */
#include "fiscal/services/dfe.h"

#include "base/files.h"
#include "base/xml_text.h"
#include "fiscal/model/dfe_exception.h"
#include "net/mail.h"
#include "platform/runtime/files.h"
#include "platform/runtime/numbers.h"
#include "platform/runtime/text.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace vekt::fiscal::services {
using model::EVektDFeException;

// Without a factory the component gets a plain TConfiguracoes that has this object as its owner.
TVektDFe::TVektDFe(runtime::TComponent *owner)
    : TVektDFe(owner, [](TVektDFe &dfe) { return std::make_unique<TConfiguracoes>(&dfe); }) {}

// The factory lets a derived component supply its own configuration type. It receives this object
// while it is still under construction, so it should pass the reference on rather than call into
// it. Its result must not be null, since the body uses it at once.
TVektDFe::TVektDFe(runtime::TComponent *owner, const TCreateConfiguracoes &createConfiguracoes)
    : base::TVektComponent(owner), ssl_(std::make_unique<TDFeSSL>()),
      configuracoes_(createConfiguracoes(*this)) {
  configuracoes_->SetName("Configuracoes");
  // The facade starts from the configuration's values; later changes reach
  // it through the configuration's setters.
  const TCertificadosConf &certificados = configuracoes_->Certificados();
  const TWebServicesConf &webServices = configuracoes_->WebServices();
  const TGeralConf &geral = configuracoes_->Geral();
  ssl_->SetURLPFX(certificados.URLPFX());
  ssl_->SetArquivoPFX(certificados.ArquivoPFX());
  ssl_->SetDadosPFX(certificados.DadosPFX());
  // The namespace comes from the component itself, unlike the other values here, which are read
  // from the configuration.
  ssl_->SetNameSpaceURI(GetNameSpaceURI());
  ssl_->SetNumeroSerie(certificados.NumeroSerie());
  ssl_->SetSenha(certificados.Senha());
  ssl_->SetProxyHost(webServices.ProxyHost());
  ssl_->SetProxyPass(webServices.ProxyPass());
  ssl_->SetProxyPort(webServices.ProxyPort());
  ssl_->SetProxyUser(webServices.ProxyUser());
  ssl_->SetTimeOut(webServices.TimeOut());
  ssl_->SetTimeOutPorThread(webServices.TimeOutPorThread());
  ssl_->SetSSLType(webServices.SSLType());
  ssl_->SetVerificarCertificadoServidor(webServices.VerificarCertificadoServidor());
  ssl_->SetPathCertificadosConfiaveis(webServices.PathCertificadosConfiaveis());
  ssl_->SetSSLCryptLib(geral.SSLCryptLib());
  ssl_->SetSSLHttpLib(geral.SSLHttpLib());
  ssl_->SetSSLXmlSignLib(geral.SSLXmlSignLib());
}

TVektDFe::~TVektDFe() {
  // Unlinking through the setters withdraws the free notifications, so the linked components do
  // not keep a reference to a destroyed object.
  SetIntegrador(nullptr);
  SetMAIL(nullptr);
}

void TVektDFe::SetMAIL(net::TVektMail *value) {
  // Setting the same component again must not register a second notification.
  if (value == mail_)
    return;
  // The old link is released while mail_ still points to it; after the assignment below the
  // pointer would be lost.
  if (mail_)
    RemoveFreeNotification(mail_);
  mail_ = value;
  if (value)
    FreeNotification(value);
}

// The mail component's text without its tags, for readers without HTML.
static std::string SemTags(const std::string &html) {
  std::string texto;
  // True between '<' and the next '>'. A '>' outside a tag is ordinary text, so "<b>Oi</b> 2 > 1"
  // gives "Oi 2 > 1".
  bool dentro = false;
  for (char c : html) {
    if (c == '<')
      dentro = true;
    else if (c == '>' && dentro)
      dentro = false;
    else if (!dentro)
      texto += c;
  }
  return texto;
}

// Fills the linked mail component and sends one message. The lists and the stream may be null and
// are then skipped. Without a mail component it throws before anything is changed.
void TVektDFe::EnviarEmail(const std::string &sPara, const std::string &sAssunto,
                           const runtime::TStringList *sMensagem, const runtime::TStringList *sCC,
                           const runtime::TStringList *Anexos, runtime::TStream *StreamNFe,
                           const std::string &NomeArq, const runtime::TStringList *sReplyTo,
                           const runtime::TStringList *sBCC) {
  if (!mail_)
    throw model::EVektDFeException("Componente VektMail não associado");
  net::TVektMail &mail = *mail_;
  // The mail component is reused between calls, so the previous message is cleared first, and the
  // attachments separately below.
  mail.ClearMessage();
  mail.AddToRecipient(sPara);
  mail.Subject = sAssunto;
  if (sMensagem) {
    mail.MessageBody.SetText(sMensagem->Text());
    // The same message goes out in two forms, as given and with the tags removed.
    mail.PlainTextBody.SetText(SemTags(sMensagem->Text()));
  }
  mail.RemoveAllAttachments();
  // The document's own stream is attached ahead of the files, under the name in NomeArq.
  if (StreamNFe)
    mail.AddAttachmentFromStream(StreamNFe, NomeArq);
  if (Anexos)
    for (int i = 0; i < Anexos->Count(); ++i)
      mail.AddAttachment((*Anexos)[i]);
  if (sCC)
    for (int i = 0; i < sCC->Count(); ++i)
      mail.AddCCRecipient((*sCC)[i]);
  if (sBCC)
    for (int i = 0; i < sBCC->Count(); ++i)
      mail.AddBCCRecipient((*sBCC)[i]);
  if (sReplyTo)
    for (int i = 0; i < sReplyTo->Count(); ++i)
      mail.AddReplyToAddress((*sReplyTo)[i]);
  mail.SendMail();
}

void TVektDFe::SetIntegrador(TVektIntegrador *value) {
  if (value == integrador_)
    return;
  if (integrador_)
    RemoveFreeNotification(integrador_);
  integrador_ = value;
  if (value)
    FreeNotification(value);
}

// Clears a link when its component is destroyed, so that mail_ and integrador_ do not dangle.
// Other operations need no action here beyond the base call.
void TVektDFe::Notification(runtime::TComponent *component, runtime::TOperation operation) {
  base::TVektComponent::Notification(component, operation);
  if (operation != runtime::opRemove)
    return;
  // Only the linked one: another mail component going leaves the link alone.
  if (mail_ && component == mail_)
    mail_ = nullptr;
  else if (integrador_ && component == integrador_)
    integrador_ = nullptr;
}

// An empty name means that the service has no schema: LerServicoDeParams then skips the schema
// search.
std::string TVektDFe::GetNomeSchema(const std::string &) const {
  return "";
}

// Returns the text between the version separator and ".xsd". With "_v" as separator,
// "nfe_v4.00.xsd" gives "4.00"; a name without the separator gives an empty text.
std::string TVektDFe::ExtrairVersaoSchema(const std::string &NomeArquivo) const {
  const auto at = NomeArquivo.find(separadorVersao_);
  if (at == std::string::npos)
    return "";
  const std::string resto = NomeArquivo.substr(at + separadorVersao_.size());
  const auto fim = resto.find(".xsd");
  if (fim != std::string::npos)
    return resto.substr(0, fim);
  return resto.empty() ? resto : resto.substr(0, resto.size() - 1);
}

// "0.00" with a point whatever the settings say.
static std::string VersaoComPonto(double versao) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", versao);
  return text;
}

std::string TVektDFe::FormatarVersao(double Versao) const {
  // Zero stands for "no version" and becomes an empty text, while 4 becomes "4.00".
  return Versao > 0 ? VersaoComPonto(Versao) : "";
}

// Takes a comma or a point as decimal mark, so "3,10" and "3.10" both give 3.1. Text that is no
// number gives 0, which the searches below treat as no version.
double TVektDFe::StrToVersao(const std::string &Texto) const {
  runtime::TFormatSettings ponto;
  ponto.DecimalSeparator = '.';
  ponto.ThousandSeparator = '\0';
  double versao = 0;
  std::string texto = runtime::Trim(Texto);
  std::replace(texto.begin(), texto.end(), ',', '.');
  return runtime::TryStrToFloat(texto, versao, ponto) ? versao : 0;
}

// Versao goes in as the wanted version and comes out as the one found, or 0. Arquivo receives the
// full path, or stays empty when nothing fits. An empty NomeSchema leaves both untouched.
void TVektDFe::LocalizarArquivoSchema(const std::string &NomeSchema, double &Versao,
                                      std::string &Arquivo) {
  if (NomeSchema.empty())
    return;
  Arquivo.clear();
  double encontrada = 0;
  const std::string pasta = configuracoes_->Arquivos().PathSchemas();
  // The file list belongs to one folder, so a changed PathSchemas discards it.
  if (pasta != pathDosSchemas_) {
    listaDeArquivosSchema_.Clear();
    pathDosSchemas_ = pasta;
  }
  // An empty list is not taken as a cached result: the folder is listed again on the next call, so
  // files added after a failure are found.
  if (listaDeArquivosSchema_.Count() == 0) {
    // The folder is joined to the pattern as it stands, and to the file name at the end, so
    // PathSchemas has to carry its closing slash.
    base::ListarArquivos(pasta + "*.xsd", listaDeArquivosSchema_, false, 2, 1);
    if (listaDeArquivosSchema_.Count() == 0)
      throw EVektDFeException("Nenhum arquivo de Schema encontrado na pasta: \r\n" + pasta);
  }
  // Version 0 asks for the name without a version. A match then fills Arquivo while Versao stays
  // 0, so a caller must test Arquivo to know whether a file was found.
  const std::string nome = Versao != 0
                               ? NomeSchema + separadorVersao_ + FormatarVersao(Versao) + ".xsd"
                               : NomeSchema + ".xsd";
  const int exato = listaDeArquivosSchema_.IndexOf(nome); // the list ignores case
  if (exato >= 0) {
    Arquivo = listaDeArquivosSchema_[exato];
    encontrada = Versao;
  } else if (Versao > 0) {
    const std::string prefixo = NomeSchema + separadorVersao_;
    for (const std::string &entrada : listaDeArquivosSchema_) {
      if (!entrada.starts_with(prefixo)) // exact case: "Nfe_v" is not "nfe_v"
        continue;
      const double v = StrToVersao(ExtrairVersaoSchema(entrada));
      // Keeps the highest version that does not exceed the wanted one: with 3.10 and 4.00 on disk,
      // a request for 3.50 takes 3.10.
      if (v > 0 && v > encontrada && v <= Versao) {
        encontrada = v;
        Arquivo = entrada;
      }
    }
  }
  Versao = encontrada;
  if (!Arquivo.empty())
    Arquivo = pasta + Arquivo;
}

// Returns true once the file is written. A failure throws unless the log handler marks it as
// handled; only then is the result false.
bool TVektDFe::Gravar(const std::string &NomeArquivo, const std::string &ConteudoXML,
                      bool ConteudoEhUTF8, const std::string &aPath) {
  try {
    const auto barra = NomeArquivo.find_last_of('/');
    const std::string nome =
        barra == std::string::npos ? NomeArquivo : NomeArquivo.substr(barra + 1);
    if (nome.empty())
      throw EVektDFeException("Nome de arquivo não informado");
    // A folder within NomeArquivo wins over aPath, and aPath over PathSalvar. "a/b.xml" splits
    // into "a/" and "b.xml".
    std::string pasta = barra == std::string::npos ? "" : NomeArquivo.substr(0, barra + 1);
    if (pasta.empty())
      pasta = aPath.empty() ? configuracoes_->Arquivos().PathSalvar() : aPath;
    pasta = base::IncluirBarraFinal(pasta);

    std::string conteudo = runtime::StringReplace(ConteudoXML, "<-><->", "", runtime::rfReplaceAll);
    // Text passed as UTF-8 that does not declare it gets the declaration put in front; the other
    // cases are left to GarantirDeclaracaoUtf8.
    if (!ConteudoEhUTF8 || base::DeclaraUtf8(conteudo))
      conteudo = base::GarantirDeclaracaoUtf8(conteudo);
    else
      conteudo = std::string(base::DeclaracaoXmlUtf8) + conteudo;

    // The folder must exist before the file can be written into it.
    runtime::ForceDirectories(pasta);
    runtime::WriteFileAtomically(pasta + nome, conteudo);
    return true;
  } catch (const EVektDFeException &e) {
    // The component's own errors keep their message and are rethrown unchanged, whereas other
    // exceptions are wrapped by GerarException below.
    bool tratado = false;
    GerarLog("ERRO: " + e.Message(), tratado);
    if (!tratado)
      throw;
  } catch (const std::exception &e) {
    GerarException("Erro ao salvar.", &e);
  }
  return false;
}

// Tratado is reset first, so a value left by the caller cannot count as handled. Without a
// handler, or with an empty line, it stays false and the callers throw.
void TVektDFe::GerarLog(const std::string &ALogLine, bool &Tratado) {
  Tratado = false;
  if (!ALogLine.empty() && OnGerarLog)
    OnGerarLog(ALogLine, Tratado);
}

// Joins the cause below the message, logs it and throws. It returns normally when the handler set
// Tratado, so code after a call must cope with that.
void TVektDFe::GerarException(const std::string &AMsg, const std::exception *E) {
  std::string mensagem = AMsg;
  if (E)
    mensagem = AMsg.empty() ? E->what() : AMsg + "\r\n" + E->what();
  bool tratado = false;
  GerarLog("ERRO: " + mensagem, tratado);
  if (!tratado)
    throw EVektDFeException(mensagem);
}

// Copies the service parameters into iniParams_, loading them first if the configuration has none.
// Passing false forces a new copy, but does not reload parameters that are already there.
void TVektDFe::LerParamsIni(bool AApenasSeNaoLido) {
  if (AApenasSeNaoLido && iniParamsCarregado_)
    return;
  TWebServicesConf &webServices = configuracoes_->WebServices();
  if (webServices.Params().Count() == 0)
    webServices.CarregarParams();
  iniParams_.SetStrings(webServices.Params());
  iniParamsCarregado_ = true;
}

// Looks up a service's key in one section. Versao enters as the highest acceptable version and
// leaves as the one found; if the section does not exist it stays as it was and Valor is empty.
void TVektDFe::LerChaveServico(const std::string &Secao, const std::string &NomeServico,
                               double &Versao, std::string &Valor) {
  Valor.clear();
  const double pedida = Versao;
  double encontrada = 0;
  LerParamsIni(true);
  if (!iniParams_.SectionExists(Secao))
    return;
  const std::string prefixo = runtime::UpperCase(NomeServico + "_");
  // The exact version is tried first: service "Status" at version 4 looks for "STATUS_4.00".
  std::string chave = prefixo + VersaoComPonto(pedida);
  if (!iniParams_.ReadString(Secao, chave, "").empty())
    encontrada = pedida;
  if (encontrada == 0) {
    runtime::TStringList chaves;
    iniParams_.ReadSection(Secao, chaves);
    for (const std::string &nome : chaves) {
      const std::string maiusculo = runtime::UpperCase(nome);
      if (!maiusculo.starts_with(prefixo))
        continue;
      const double v = StrToVersao(maiusculo.substr(prefixo.size()));
      // Without an exact key the nearest lower version is used: of 2.00 and 3.10, a request for
      // 4.00 takes 3.10. A suffix that is no number counts as 0 and is never chosen.
      if (v > encontrada && v <= pedida) { // ties keep the first key
        encontrada = v;
        chave = nome;
      }
    }
  }
  Versao = encontrada;
  // With no versioned key the plain service name is read, and Versao has then become 0.
  Valor = iniParams_.ReadString(Secao, encontrada > 0 ? chave : NomeServico, "");
}

static std::string Aspas(const std::string &texto) {
  return "\"" + texto + "\"";
}

void TVektDFe::LerServicoDeParams(const std::string &ModeloDFe, const std::string &UF,
                                  model::TVektTipoAmbiente Ambiente, const std::string &NomeServico,
                                  double &Versao, std::string &URL, std::string &Servico,
                                  std::string &SoapAction) {
  if (ModeloDFe.empty())
    throw EVektDFeException("ModeloDFe não pode ser vazio");
  if (UF.empty())
    throw EVektDFeException("UF não pode ser vazia");
  const std::string arquivo = Aspas(configuracoes_->WebServices().ResourceName());
  // Section names look like "NFe_SP_P"; any environment other than taProducao ends in "H".
  std::string secao =
      ModeloDFe + "_" + UF + "_" + (Ambiente == model::TVektTipoAmbiente::taProducao ? "P" : "H");
  // A working copy, so that Versao still holds the requested version for later sections and for
  // the schema search.
  double v = Versao;
  // The URL must be read first: that call loads iniParams_, which the next two lines read
  // directly. "WSDL" and "SoapAction" hold names of further sections, and the version found by one
  // look-up limits the next.
  const auto lerChaves = [&] {
    LerChaveServico(secao, NomeServico, v, URL);
    LerChaveServico(iniParams_.ReadString(secao, "WSDL", ""), NomeServico, v, Servico);
    LerChaveServico(iniParams_.ReadString(secao, "SoapAction", ""), NomeServico, v, SoapAction);
  };
  lerChaves();
  // Whole section names are compared: a name contained in a visited one
  // ("SVRS_P" in "NFe_SVRS_P") is not a repetition.
  std::vector<std::string> visitadas;
  // A section without an address for the service may name another in "Usar". Each one visited is
  // recorded, so a chain that returns to an earlier section ends in an exception instead of
  // looping forever.
  while (URL.empty()) {
    if (!secao.empty()) {
      if (std::any_of(visitadas.begin(), visitadas.end(),
                      [&](const std::string &s) { return runtime::SameText(s, secao); }))
        throw EVektDFeException("Redirecionamento circular detectado: Sessão " + Aspas(secao) +
                                " no arquivo " + arquivo);
      visitadas.push_back(secao);
    }
    if (!iniParams_.SectionExists(secao))
      throw EVektDFeException("Sessão " + Aspas(secao) + ", não encontrada no arquivo " + arquivo);
    const std::string proxima = iniParams_.ReadString(secao, "Usar", "");
    if (proxima.empty())
      throw EVektDFeException("URL para o serviço " + Aspas(NomeServico) +
                              " não encontrada na sessão " + Aspas(secao) + " no arquivo " +
                              arquivo);
    secao = proxima;
    // The failed look-up may have set v to 0, so the next section starts again from the requested
    // version.
    v = Versao;
    lerChaves();
  }
  const std::string schema = GetNomeSchema(NomeServico);
  if (!schema.empty()) {
    double vs = Versao;
    std::string arquivoSchema;
    // For a service with a schema, the best schema version up to the requested one replaces the
    // version found in the INI keys. This search throws if the folder holds no schema files.
    LocalizarArquivoSchema(schema, vs, arquivoSchema);
    if (vs > 0)
      v = vs;
  }
  // If neither search gave a version, the caller's value stays.
  if (v > 0)
    Versao = v;
}

// Versao is a copy here, so the version adjusted by the look-up does not reach the caller.
std::string TVektDFe::LerURLDeParams(const std::string &ModeloDFe, const std::string &UF,
                                     model::TVektTipoAmbiente Ambiente,
                                     const std::string &NomeServico, double Versao) {
  std::string url, servico, soapAction;
  LerServicoDeParams(ModeloDFe, UF, Ambiente, NomeServico, Versao, url, servico, soapAction);
  return url;
}

double TVektDFe::LerVersaoDeParams(const std::string &ModeloDFe, const std::string &UF,
                                   model::TVektTipoAmbiente Ambiente,
                                   const std::string &NomeServico, double Versao) {
  std::string url, servico, soapAction;
  LerServicoDeParams(ModeloDFe, UF, Ambiente, NomeServico, Versao, url, servico, soapAction);
  // The look-up has overwritten the local parameter, so this is the version found, or the
  // requested one if none was.
  return Versao;
}
} // namespace vekt::fiscal::services
