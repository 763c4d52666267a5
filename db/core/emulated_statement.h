#pragma once

#include "db/core/client_text.h"
#include "db/core/statement.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

// A prepared statement for clients without server-side parameters: the text
// is cut once at its "?" markers, and each execution puts the driver's SQL
// literal of each parameter in its marker's place and runs the text on a
// plain statement of the driver, made once and reused.
namespace vekt::db {
/// Turns a text into a string literal of the client: the content of a
/// stream or a value of \p type.
using TDbQuoteText = std::function<std::string(const std::string &text, TDbSQLType type)>;

/// A server's words for the floats no digits write; null where it has none.
struct TDbNonFiniteWords {
  const char *NaN;
  const char *Infinity;
  const char *MinusInfinity;
};

/// What differs between the SQL literals of the servers.
struct TDbLiteralDialect {
  const char *True;
  const char *False;
  /// The text of a date, a time or a timestamp (as \p type says), written
  /// between single quotes.
  std::string (*DateTimeText)(runtime::TDateTime value, TDbSQLType type);
  /// Whether a quoted date, time or timestamp is cast to its type
  /// ('...'::date).
  bool CastDateTime;
  /// Texts, bytes, values of no declared type and the content of streams.
  TDbQuoteText Quote;
  /// When set, writes a binary stream that is not empty in place of Quote
  /// (a large object) and gives its literal.
  std::function<std::string(const IDbBlob &blob)> BinaryStream;
  /// NaN and the infinities of float parameters.
  TDbNonFiniteWords NonFinite;
  /// The session's encoding, in which UTF-16 texts are quoted.
  TDbClientEncoding Encoding;
};

/// The date, time or timestamp part of "yyyy-mm-dd hh:nn:ss"; a time of a
/// whole day is "24:00:00".
std::string IsoDateTimeText(runtime::TDateTime value, TDbSQLType type);
/// \p value of a parameter of \p type as an SQL literal: NULL for a null or
/// an empty stream, the dialect's True or False for Booleans, numbers as
/// their text with '.' (a big decimal of four decimals with every digit),
/// dates and times through the dialect, and any other value's text or a
/// stream's content through its Quote, a UTF-16 text in the dialect's
/// encoding. \throws EDbVariantException when the value does not convert to
/// the type; EDbSQLException for NaN or an infinity the dialect has no word
/// for, and for a UTF-16 text the encoding has no bytes for.
std::string SqlValueLiteral(const TDbVariant &value, TDbSQLType type,
                            const TDbLiteralDialect &dialect);

class TDbEmulatedPreparedStatement : public TDbAbstractPreparedStatement,
                                     public virtual IDbExactTimeParameters {
public:
  using TDbAbstractPreparedStatement::TDbAbstractPreparedStatement;

  /// The time's exact text, written as a string, which the server types.
  void SetDayTime(int index, TDbSQLType sqlType, const TDbDayTime &value) override;

  /// On the plain statement; its result set is not kept as this one's.
  std::shared_ptr<IDbResultSet> ExecuteQuery(const std::string &sql) override;
  int ExecuteUpdate(const std::string &sql) override;
  /// Closes the last result set and the last plain statement; the plain
  /// statement stays for the next execution.
  void Close() override;
  /// The result set of a query becomes this statement's last one (closing
  /// the previous); an update keeps its count.
  bool Execute(const std::string &sql) override;
  std::shared_ptr<IDbResultSet> ExecuteQueryPrepared() override;
  int ExecuteUpdatePrepared() override;
  bool ExecutePrepared() override;

  /// The text with each marker replaced by its parameter's literal.
  /// \throws EDbSQLException, as CheckParamCount does.
  virtual std::string BuildSQL();
  /// The text in literal pieces, each as written, and "?" marker pieces.
  const std::vector<std::string> &GetSqlPieces();
  /// The "?" markers of the text.
  int MarkerCount();

protected:
  /// A new plain statement of the driver on the same connection, with this
  /// statement's info lines.
  virtual std::shared_ptr<IDbStatement> MakeExecStatement() = 0;
  /// The SQL literal of input parameter \p paramIndex, counted from 0.
  virtual std::string GetParamLiteral(int paramIndex) = 0;
  /// The literal of input parameter \p paramIndex, counted from 0: 'Y' or
  /// 'N' for Booleans, dates, times and timestamps quoted in ISO form, the
  /// rest as SqlValueLiteral writes it with \p quote, \p nonFinite and
  /// \p encoding.
  std::string ValueLiteral(size_t paramIndex, TDbQuoteText quote, TDbNonFiniteWords nonFinite,
                           TDbClientEncoding encoding) const;
  /// The plain statement, made on first use with this statement's limits
  /// and fetch settings copied once.
  std::shared_ptr<IDbStatement> GetExecStatement();
  /// \throws EDbSQLException, nothing run, when the parameters set are more
  /// or fewer than the markers, or one was not set since the last
  /// ClearParameters. A BuildSQL of a driver calls it first.
  void CheckParamCount();
  /// The tokenizer that finds the markers of the text: the driver's.
  virtual std::shared_ptr<IDbTokenizer> GetSqlTokenizer();

private:
  void SetLastStatement(std::shared_ptr<IDbStatement> statement);

  std::shared_ptr<IDbStatement> execStatement_;
  std::unique_ptr<std::vector<std::string>> sqlPieces_;
  std::shared_ptr<IDbStatement> lastStatement_;
};
} // namespace vekt::db
