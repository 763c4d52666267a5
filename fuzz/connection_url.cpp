#include "db/core/connection.h"
#include "fuzz/fuzz_target.h"

VEKT_FUZZ_TARGET(connection_url) {
  using namespace vekt;
  return fuzz::ExpectDocumentedErrors(
      [&] {
        const std::string url(fuzz::InputText(data, size));
        std::string host, database, user, password;
        int port = 0;
        runtime::TStringList info;
        db::ParseConnectionUrl(url, nullptr, host, port, database, user, password, info);
        (void)db::ResolveConnectionProtocol(url, {"postgresql", "mysql", "sqlite"});
      },
      [](const runtime::Exception &error) {
        return fuzz::Is<db::EDbSQLException>(error) || fuzz::Is<runtime::EConvertError>(error);
      });
}
