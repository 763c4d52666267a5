#include "db/core/sql_tokenizers.h"
#include "db/core/expression_parser.h"
#include "db/core/statement_analyser.h"
#include "db/drivers/dblib/tokenizer.h"
#include "db/drivers/interbase/tokenizer.h"
#include "db/drivers/mysql/analyser.h"
#include "db/drivers/oracle/tokenizer.h"
#include "db/drivers/sqlite/tokenizer.h"
#include "db/postgresql/tokenizer.h"
#include "fuzz/fuzz_target.h"

#include <memory>
#include <stdexcept>
#include <string>

// The first byte picks the dialect and the token options; the rest is the
// SQL text, tokenized, split into sections and read as a SELECT: none of
// which ever fails. The tokens of a SQL dialect read with no option spell
// the text: the texts servers run are cut from it by them.
VEKT_FUZZ_TARGET(sql_tokenizers) {
  using namespace vekt::db;
  if (size == 0)
    return 0;
  const std::string_view sql = vekt::fuzz::InputText(data + 1, size - 1);
  std::unique_ptr<TDbTokenizer> tokenizer;
  std::unique_ptr<TDbGenericStatementAnalyser> analyser;
  switch (data[0] % 8) {
  case 0:
    tokenizer = std::make_unique<TDbGenericSQLTokenizer>();
    analyser = std::make_unique<TDbGenericStatementAnalyser>();
    break;
  case 1:
    tokenizer = std::make_unique<TDbMySQLTokenizer>();
    analyser = std::make_unique<mysql::TDbMySQLStatementAnalyser>();
    break;
  case 2: // the lowest option bit picks a session with standard strings
    tokenizer = std::make_unique<TDbPostgreSQLTokenizer>(nullptr, (data[0] >> 3) & 1);
    analyser = std::make_unique<postgresql::TDbPostgreSQLStatementAnalyser>();
    break;
  case 3:
    tokenizer = std::make_unique<dblib::TDbSybaseTokenizer>();
    analyser = std::make_unique<dblib::TDbSybaseStatementAnalyser>();
    break;
  case 4:
    tokenizer = std::make_unique<interbase::TDbInterbaseTokenizer>();
    analyser = std::make_unique<interbase::TDbInterbaseStatementAnalyser>();
    break;
  case 5:
    tokenizer = std::make_unique<TDbSQLiteTokenizer>();
    analyser = std::make_unique<sqlite::TDbSQLiteStatementAnalyser>();
    break;
  case 6:
    tokenizer = std::make_unique<oracle::TDbOracleTokenizer>();
    analyser = std::make_unique<oracle::TDbOracleStatementAnalyser>();
    break;
  default:
    tokenizer = std::make_unique<TDbExpressionTokenizer>();
    analyser = std::make_unique<TDbGenericStatementAnalyser>();
    break;
  }
  const TDbTokenOptions options = static_cast<TDbTokenOptions>(data[0] >> 3) & 0x1F;
  const bool sqlDialect = data[0] % 8 != 7;
  return vekt::fuzz::ExpectNoErrors([&] {
    if (sqlDialect) {
      std::string spelled;
      for (const TDbToken &token : tokenizer->TokenizeBufferToList(sql, 0))
        spelled += token.Value;
      if (spelled != sql)
        throw std::logic_error("the tokens do not spell the text");
    }
    (void)tokenizer->TokenizeBuffer(sql, options);
    (void)tokenizer->TokenizeBufferToList(sql, options | toDecodeStrings);
    const auto sections = analyser->SplitSections(analyser->TokenizeQuery(*tokenizer, sql, true));
    (void)analyser->ComposeSections(sections);
    (void)analyser->DefineSelectSchemaFromQuery(*tokenizer, sql);
  });
}
