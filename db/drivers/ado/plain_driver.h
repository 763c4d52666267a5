#pragma once

#include "db/core/object.h"
#include "db/core/plain_driver.h"

// The plain driver of "ado": no client library is loaded by file name, the
// ADO layer reaches the ODBC driver manager directly.
namespace vekt::db::ado {
class TDbAdoPlainDriver : public TDbAbstractObject, public virtual IDbPlainDriver {
public:
  std::string GetProtocol() const override { return "ado"; }
  std::string GetDescription() const override { return "Native driver for Microsoft ADO"; }
  void Initialize() override {}
};
} // namespace vekt::db::ado
