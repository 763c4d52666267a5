/*
 * Splits any bytes into SQL statements and asks each one for its parameter names, so that both the
 * splitting and the marker scan run; only EDbDatabaseError counts as a refusal.
 */
#include "db/components/connection.h"
#include "db/components/sql_strings.h"
#include "fuzz/fuzz_target.h"

// A dataset's SQL text: split into statements, ":name" markers into
// parameters.
VEKT_FUZZ_TARGET(sql_parameters) {
  using namespace vekt;
  return fuzz::ExpectDocumentedErrors(
      [&] {
        db::components::TDbSQLStrings sql;
        sql.SetText(fuzz::InputText(data, size));
        for (int i = 0; i < sql.StatementCount(); ++i)
          (void)sql.Statements(i).ParamNamesArray();
      },
      [](const runtime::Exception &error) {
        return fuzz::Is<db::components::EDbDatabaseError>(error);
      });
}
