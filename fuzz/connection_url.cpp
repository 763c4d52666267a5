/*
 * Feeds any bytes to the connection URL parser, then escapes the host and database it read, parses
 * them again and demands the same two values.
 */
#include "db/core/connection.h"
#include "fuzz/fuzz_target.h"

#include <stdexcept>
#include <string>

VEKT_FUZZ_TARGET(connection_url) {
  using namespace vekt;
  return fuzz::ExpectDocumentedErrors(
      [&] {
        const std::string url(fuzz::InputText(data, size));
        std::string host, database, user, password;
        int port = 0;
        runtime::TStringList info;
        db::ParseConnectionUrl(url, nullptr, host, port, database, user, password, info);
        // What was read comes back whole from the URL that escapes it.
        std::string host2, database2;
        // Port, user, password and info serve again as outputs because they are not compared; only
        // host and database need a second variable.
        db::ParseConnectionUrl("zdbc:p://" + db::EscapeUrlHost(host) + "/" +
                                   db::EscapeUrlDatabase(database),
                               nullptr, host2, port, database2, user, password, info);
        // A std::logic_error is no runtime::Exception, so the filter below cannot take a mismatch
        // for a documented refusal.
        if (host2 != host || database2 != database)
          throw std::logic_error("an escaped host or database reads back otherwise");
        (void)db::ResolveConnectionProtocol(url, {"postgresql", "mysql", "sqlite"});
      },
      [](const runtime::Exception &error) {
        return fuzz::Is<db::EDbSQLException>(error) || fuzz::Is<runtime::EConvertError>(error);
      });
}
