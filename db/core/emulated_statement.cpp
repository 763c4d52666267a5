#include "db/core/emulated_statement.h"

#include "db/core/messages.h"
#include "db/core/tokenizer.h"
#include "db/core/utilities.h"
#include "db/core/variant.h"
#include "platform/runtime/format.h"

#include <algorithm>
#include <cmath>

namespace vekt::db {
std::shared_ptr<IDbStatement> TDbEmulatedPreparedStatement::GetExecStatement() {
  if (!execStatement_) {
    std::shared_ptr<IDbStatement> statement = MakeExecStatement();
    CopySettingsTo(*statement);
    execStatement_ = std::move(statement);
  }
  return execStatement_;
}

void TDbEmulatedPreparedStatement::SetLastStatement(std::shared_ptr<IDbStatement> statement) {
  if (lastStatement_)
    lastStatement_->Close();
  lastStatement_ = std::move(statement);
}

std::shared_ptr<IDbTokenizer> TDbEmulatedPreparedStatement::GetSqlTokenizer() {
  return GetConnection()->GetDriver()->GetTokenizer();
}

const std::vector<std::string> &TDbEmulatedPreparedStatement::GetSqlPieces() {
  if (sqlPieces_)
    return *sqlPieces_;
  auto pieces = std::make_unique<std::vector<std::string>>();
  if (sql_.find('?') == std::string::npos) {
    pieces->push_back(sql_);
  } else {
    // A "?" inside a quoted text or a comment is part of a longer token.
    // Around the markers the text stays as written, comments and line
    // breaks included: the server reads it as its writer did.
    size_t copied = 0;
    for (const TDbTextToken &token : TokenizeInPlace(*GetSqlTokenizer(), sql_)) {
      if (token.Token.Value != "?")
        continue;
      pieces->push_back(sql_.substr(copied, token.Begin - copied));
      pieces->push_back("?");
      copied = token.End;
    }
    if (copied < sql_.size())
      pieces->push_back(sql_.substr(copied));
  }
  sqlPieces_ = std::move(pieces);
  return *sqlPieces_;
}

int TDbEmulatedPreparedStatement::MarkerCount() {
  const std::vector<std::string> &pieces = GetSqlPieces();
  return static_cast<int>(std::count(pieces.begin(), pieces.end(), "?"));
}

void TDbEmulatedPreparedStatement::SetDayTime(int index, TDbSQLType sqlType,
                                              const TDbDayTime &value) {
  SetString(index, DayTimeToSqlText(value).substr(sqlType == TDbSQLType::stTime ? 11 : 0));
}

void TDbEmulatedPreparedStatement::CheckParamCount() {
  // A value without its marker, or a marker without its value, is a text
  // read otherwise than its writer meant (a marker inside a comment), or a
  // value forgotten: it would run something else than asked.
  CheckParamValues(MarkerCount());
}

std::string TDbEmulatedPreparedStatement::BuildSQL() {
  CheckParamCount();
  std::string result;
  int position = 0;
  for (const std::string &piece : GetSqlPieces())
    result += piece == "?" ? GetParamLiteral(position++) : piece;
  return result;
}

std::shared_ptr<IDbResultSet> TDbEmulatedPreparedStatement::ExecuteQuery(const std::string &sql) {
  return GetExecStatement()->ExecuteQuery(sql);
}

int TDbEmulatedPreparedStatement::ExecuteUpdate(const std::string &sql) {
  lastUpdateCount_ = GetExecStatement()->ExecuteUpdate(sql);
  return lastUpdateCount_;
}

void TDbEmulatedPreparedStatement::Close() {
  TDbAbstractPreparedStatement::Close();
  if (lastStatement_) {
    std::shared_ptr<IDbStatement> statement = std::move(lastStatement_);
    statement->Close();
  }
}

bool TDbEmulatedPreparedStatement::Execute(const std::string &sql) {
  // The plain statement is the same every time: closing it here closes the
  // result set of the previous Execute.
  std::shared_ptr<IDbStatement> statement = GetExecStatement();
  SetLastStatement(statement);
  const bool hasResultSet = statement->Execute(sql);
  if (hasResultSet)
    SetLastResultSet(statement->GetResultSet());
  else
    lastUpdateCount_ = statement->GetUpdateCount();
  return hasResultSet;
}

std::shared_ptr<IDbResultSet> TDbEmulatedPreparedStatement::ExecuteQueryPrepared() {
  return ExecuteQuery(BuildSQL());
}

int TDbEmulatedPreparedStatement::ExecuteUpdatePrepared() {
  return ExecuteUpdate(BuildSQL());
}

bool TDbEmulatedPreparedStatement::ExecutePrepared() {
  return Execute(BuildSQL());
}

std::string TDbEmulatedPreparedStatement::ValueLiteral(size_t paramIndex, TDbQuoteText quote,
                                                       TDbNonFiniteWords nonFinite,
                                                       TDbClientEncoding encoding) const {
  const TDbLiteralDialect dialect{"'Y'",   "'N'",     IsoDateTimeText,    false, std::move(quote),
                                  nullptr, nonFinite, std::move(encoding)};
  return SqlValueLiteral(inParamValues_[paramIndex], inParamTypes_[paramIndex], dialect);
}

std::string IsoDateTimeText(runtime::TDateTime value, TDbSQLType type) {
  const std::string text = DateTimeToSqlText(value);
  if (type == TDbSQLType::stDate)
    return text.substr(0, 10);
  if (type != TDbSQLType::stTime)
    return text;
  // A whole day as a time is the end of a day read from "24:00:00": written
  // back the same, never as the midnight it began with.
  return TimeOfDayPart(value.Value()) == 1 ? "24:00:00" : text.substr(11);
}

// Digits never write NaN or an infinity, and a float's text ("NAN", "INF")
// is a name to a server: only the server's own word is the value.
static std::string NonFiniteLiteral(Extended value, const TDbNonFiniteWords &words) {
  struct TNamed {
    const char *name, *word;
  };
  const TNamed named = std::isnan(value) ? TNamed{"NaN", words.NaN}
                       : value > 0       ? TNamed{"Infinity", words.Infinity}
                                         : TNamed{"-Infinity", words.MinusInfinity};
  if (!named.word)
    throw EDbSQLException(runtime::Format(SNonFiniteHasNoLiteral, named.name));
  return named.word;
}

std::string SqlValueLiteral(const TDbVariant &value, TDbSQLType type,
                            const TDbLiteralDialect &dialect) {
  const IDbVariantManager &soft = *SoftVariantManager();
  if (soft.IsNull(value))
    return "NULL";
  using enum TDbSQLType;
  switch (type) {
  case stBoolean:
    return soft.GetAsBoolean(value) ? dialect.True : dialect.False;
  case stByte:
  case stShort:
  case stInteger:
  case stLong:
  case stFloat:
  case stDouble:
  case stBigDecimal: {
    if (value.VType != TDbVariantType::vtFloat)
      return soft.GetAsString(value);
    if (!std::isfinite(value.VFloat))
      return NonFiniteLiteral(value.VFloat, dialect.NonFinite);
    // A currency's 19 digits are more than a float's text holds.
    runtime::Currency currency;
    if (type == stBigDecimal && TryFourDecimals(value.VFloat, currency))
      return CurrencyToSqlText(currency);
    return soft.GetAsString(value);
  }
  case stDate:
  case stTime:
  case stTimestamp: {
    std::string literal = "'" + dialect.DateTimeText(soft.GetAsDateTime(value), type) + "'";
    if (dialect.CastDateTime)
      literal += type == stDate ? "::date" : type == stTime ? "::time" : "::timestamp";
    return literal;
  }
  case stAsciiStream:
  case stUnicodeStream:
  case stBinaryStream: {
    auto blob = std::dynamic_pointer_cast<IDbBlob>(soft.GetAsInterface(value));
    if (!blob || blob->IsEmpty())
      return "NULL";
    if (type == stBinaryStream && dialect.BinaryStream)
      return dialect.BinaryStream(*blob);
    return dialect.Quote(blob->GetString(), type);
  }
  default: // strings and bytes; a wide text and an untyped value alike
    return dialect.Quote(ParamText(value, dialect.Encoding), type);
  }
}
} // namespace vekt::db
