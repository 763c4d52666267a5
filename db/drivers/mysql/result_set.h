#pragma once

#include "db/core/plain_driver.h"
#include "db/core/resolver.h"
#include "db/core/result_set.h"

#include <memory>
#include <optional>
#include <string>

// The rows of one MySQL query, read from the client's result as texts and
// converted by the getters; and the resolver that writes a cached result
// set's changes back.
namespace vekt::db::mysql {
/// Auto-increment columns may be left null: the server fills them.
class TDbMySQLResultSetMetadata : public TDbAbstractResultSetMetadata {
public:
  using TDbAbstractResultSetMetadata::TDbAbstractResultSetMetadata;
  int IsNullable(int column) override;
  /// The catalog's type, once the column details are loaded; the field's
  /// while rows of a use-result set still hold the connection.
  TDbSQLType GetColumnType(int column) override;
};

/// Read-only; owns its client result and frees it once, on Close.
class TDbMySQLResultSet : public TDbAbstractResultSet {
public:
  /// Opens at once. \throws EDbSQLException "Cannot retrieve Resultset data"
  /// when the last query left no result.
  TDbMySQLResultSet(std::shared_ptr<IDbMySQLPlainDriver> plainDriver,
                    std::shared_ptr<IDbStatement> statement, const std::string &sql, PMYSQL handle,
                    bool useResult);
  ~TDbMySQLResultSet() override;

  /// \throws EDbSQLException "Live query is not supported by this class"
  /// when updatable; runtime::ERangeError for more rows than 32 bits count.
  void Open() override;
  void Close() override;
  bool Next() override;
  /// \throws EDbSQLException "Operation is not allowed in FORWARD ONLY mode"
  /// on rows read as they come.
  bool MoveAbsolute(int row) override;

  /// Also true for a date or timestamp of zeros ("0000-00-00").
  bool IsNull(int columnIndex) override;
  const char *GetPChar(int columnIndex) override;
  /// All the value's bytes, zero bytes included.
  std::string GetString(int columnIndex) override;
  bool GetBoolean(int columnIndex) override;
  int8_t GetByte(int columnIndex) override;
  int16_t GetShort(int columnIndex) override;
  int32_t GetInt(int columnIndex) override;
  int64_t GetLong(int columnIndex) override;
  float GetFloat(int columnIndex) override;
  double GetDouble(int columnIndex) override;
  Extended GetBigDecimal(int columnIndex) override;
  TByteDynArray GetBytes(int columnIndex) override;
  /// Zero dates and times read as null.
  runtime::TDateTime GetDate(int columnIndex) override;
  runtime::TDateTime GetTime(int columnIndex) override;
  runtime::TDateTime GetTimestamp(int columnIndex) override;
  int32_t GetMicroseconds(int columnIndex) override;
  std::unique_ptr<runtime::TStream> GetAsciiStream(int columnIndex) override;
  /// Always null: MySQL sends no wide texts.
  std::unique_ptr<runtime::TStream> GetUnicodeStream(int columnIndex) override;
  std::unique_ptr<runtime::TStream> GetBinaryStream(int columnIndex) override;
  std::shared_ptr<IDbBlob> GetBlob(int columnIndex) override;

  /// Rows still come from the server: the connection can run nothing else.
  bool HoldsConnection() const { return useResult_ && queryHandle_ && !rowsExhausted_; }

private:
  /// The column's text of the current row (null for NULL), its length in
  /// \p length; records WasNull. \throws EDbSQLException "Row data is not
  /// available" without a current row.
  const char *Field(int columnIndex, unsigned long *length = nullptr);
  /// The column as a date-time: SQL text when it has \p isoShape, else the
  /// compact digits.
  runtime::TDateTime ReadDateTime(int columnIndex, const char *isoShape);

  std::shared_ptr<IDbMySQLPlainDriver> plainDriver_;
  PMYSQL handle_;
  PMYSQL_RES queryHandle_ = nullptr;
  PMYSQL_ROW rowHandle_ = nullptr;
  bool useResult_;
  bool rowsExhausted_ = false;
};

/// The generic INSERT, UPDATE and DELETE; an inserted row whose
/// auto-increment integer column was left null gets the value the server
/// made, as its answer to the INSERT gave it.
class TDbMySQLCachedResolver : public TDbGenericCachedResolver {
public:
  TDbMySQLCachedResolver(const std::shared_ptr<IDbStatement> &statement,
                         std::shared_ptr<IDbResultSetMetadata> metadata);
  void PostUpdates(const std::shared_ptr<IDbCachedResultSet> &sender, TDbRowUpdateType updateType,
                   TDbRowAccessor &oldRowAccessor, TDbRowAccessor &newRowAccessor) override;

protected:
  /// A text holding "?" read through a session whose character set cannot
  /// carry every letter: the column converted to that character set, as
  /// the server sent it.
  std::string ColumnAsRead(const std::string &quotedName, TDbRowAccessor &row,
                           int columnIndex) override;

private:
  int autoColumnIndex_ = -1; // not looked up yet; 0 for none
  /// The session's character set of results, once asked; empty when it
  /// carries every letter.
  std::optional<std::string> lossyCharacterSet_;
};
} // namespace vekt::db::mysql
