#pragma once

#include "base/component.h"
#include "fiscal/services/configuracoes.h"
#include "fiscal/services/dfe_ssl.h"

#include <functional>
#include <memory>
#include <string>

namespace vekt::fiscal::services {
/// Base of the fiscal-document components: owns the configuration tree
/// ("Configuracoes") and the security facade, seeded from it.
class TVektDFe : public base::TVektComponent {
public:
  /// A component with a plain TConfiguracoes.
  explicit TVektDFe(runtime::TComponent *owner = nullptr);
  ~TVektDFe() override;

  TConfiguracoes &Configuracoes() const { return *configuracoes_; }
  TDFeSSL &SSL() const { return *ssl_; }

  /// The model name of the service-address sections and folders ("NFe");
  /// empty in the base.
  virtual std::string GetNomeModeloDFe() const { return ""; }
  /// The namespace of the component's documents; empty in the base.
  virtual std::string GetNameSpaceURI() const { return ""; }

protected:
  /// A derived component hands its configuration factory to this constructor:
  /// a virtual call from here would never reach it. The facade is seeded
  /// with the base's GetNameSpaceURI; a derived component sets its own.
  using TCreateConfiguracoes = std::function<std::unique_ptr<TConfiguracoes>(TVektDFe &)>;
  TVektDFe(runtime::TComponent *owner, const TCreateConfiguracoes &createConfiguracoes);

private:
  // The facade first: it outlives the configuration that forwards to it.
  std::unique_ptr<TDFeSSL> ssl_;
  std::unique_ptr<TConfiguracoes> configuracoes_;
};
} // namespace vekt::fiscal::services
