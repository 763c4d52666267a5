#include "db/core/connection.h"
#include "fuzz/fuzz_target.h"

VEKT_FUZZ_TARGET(connection_url) {
  return vekt::fuzz::ExpectDocumentedErrors([&] {
    const std::string url(vekt::fuzz::InputText(data, size));
    std::string host, database, user, password;
    int port = 0;
    vekt::runtime::TStringList info;
    vekt::db::ParseConnectionUrl(url, nullptr, host, port, database, user, password, info);
    (void)vekt::db::ResolveConnectionProtocol(url, {"postgresql", "mysql", "sqlite"});
  });
}
