#pragma once

#include "db/core/resolver.h"
#include "db/core/result_set.h"
#include "db/drivers/sqlite/plain_driver.h"

#include <memory>
#include <string>
#include <vector>

// The native cursor over one compiled statement, reading the library's texts
// as the types asked for, and the resolver that writes a cached set's changes
// back and fetches the row id of a new row's auto-increment column.
namespace vekt::db::sqlite {
/// The shared column facts, except that an auto-increment column is always
/// nullable: the library fills it when it is left null.
class TDbSQLiteResultSetMetadata : public TDbAbstractResultSetMetadata {
public:
  using TDbAbstractResultSetMetadata::TDbAbstractResultSetMetadata;
  int IsNullable(int column) override;
};

/// Forward-only and read-only; the statements wrap it at once in a cached
/// result set that reads it to the end. It reads the statement to its end
/// when it opens: text and byte columns are then described as wide as their
/// longest value.
class TDbSQLiteResultSet : public TDbAbstractResultSet {
public:
  /// Owns \p vm, already stepped once: \p values is its first row (null when
  /// that step reached the end), \p names the column names followed by one
  /// declared type per column. Not open yet.
  TDbSQLiteResultSet(std::shared_ptr<IDbSQLitePlainDriver> plainDriver,
                     std::shared_ptr<IDbStatement> statement, const std::string &sql,
                     ::sqlite *handle, sqlite_vm *vm, int columnCount, const char **names,
                     const char **values);
  /// Closes; an error then goes to the driver manager's log, never out.
  ~TDbSQLiteResultSet() override;

  /// Describes the columns from their declared types and reads every row,
  /// finalizing the VM. \throws EDbSQLException "Live query is not
  /// supported by this class" when updatable; the library's error of a
  /// failing step.
  void Open() override;
  /// The rows read, one per call; none past the row limit.
  bool Next() override;
  void Close() override;
  /// The getters read the current row's texts. \throws EDbSQLException
  /// "Row data is not available" without a current row.
  bool IsNull(int columnIndex) override;
  const char *GetPChar(int columnIndex) override;
  std::string GetString(int columnIndex) override;
  /// "Y", "YES", "T", "TRUE" in any case, or a non-zero integer.
  bool GetBoolean(int columnIndex) override;
  int8_t GetByte(int columnIndex) override;
  int16_t GetShort(int columnIndex) override;
  int32_t GetInt(int columnIndex) override;
  int64_t GetLong(int columnIndex) override;
  /// Numbers with "." whatever the process settings, one leading "$" dropped.
  float GetFloat(int columnIndex) override;
  double GetDouble(int columnIndex) override;
  Extended GetBigDecimal(int columnIndex) override;
  TByteDynArray GetBytes(int columnIndex) override;
  /// ISO texts ("yyyy-mm-dd", "hh:nn:ss", both) or compact digit stamps.
  runtime::TDateTime GetDate(int columnIndex) override;
  runtime::TDateTime GetTime(int columnIndex) override;
  runtime::TDateTime GetTimestamp(int columnIndex) override;
  int32_t GetMicroseconds(int columnIndex) override;
  std::unique_ptr<runtime::TStream> GetAsciiStream(int columnIndex) override;
  /// Always null.
  std::unique_ptr<runtime::TStream> GetUnicodeStream(int columnIndex) override;
  /// The decoded bytes of an encoded binary text.
  std::unique_ptr<runtime::TStream> GetBinaryStream(int columnIndex) override;
  std::shared_ptr<IDbBlob> GetBlob(int columnIndex) override;

  /// Finalizes the VM once, if still held. \throws EDbSQLException with the
  /// library's error.
  void FreeHandle();

private:
  void ReadRows();
  /// The current row's text of \p columnIndex (null for NULL); sets WasNull.
  const char *Value(int columnIndex);
  runtime::TDateTime ReadDateTime(int columnIndex, const char *isoShape);
  /// Whether the column's text names a day of the calendar (1899-12-30,
  /// whose date-time is 0, among them).
  bool HoldsADay(int columnIndex);
  /// The text as an integer of 64 bits when \p wide, else of 32; 0 when it
  /// is none. \throws EDbSQLException for a number that is not finite.
  int64_t ReadInteger(int columnIndex, bool wide);

  std::shared_ptr<IDbSQLitePlainDriver> plainDriver_;
  ::sqlite *handle_;
  sqlite_vm *vm_;
  int columnCount_;
  const char **names_;
  const char **values_;
  // Every row's texts, row after row, and which of them are null.
  std::vector<std::string> texts_;
  std::vector<bool> nulls_;
  int fetchedRows_ = 0;
  std::vector<const char *> row_;
};

/// The generic resolver; after an insert that left the auto-increment
/// column null and wrote its row, the new row id goes into it, as the
/// library keeps it.
class TDbSQLiteCachedResolver : public TDbGenericCachedResolver {
public:
  /// Takes the first auto-increment column of an integer type, if any.
  TDbSQLiteCachedResolver(const std::shared_ptr<IDbStatement> &statement,
                          std::shared_ptr<IDbResultSetMetadata> metadata);

  void PostUpdates(const std::shared_ptr<IDbCachedResultSet> &sender, TDbRowUpdateType updateType,
                   TDbRowAccessor &oldRowAccessor, TDbRowAccessor &newRowAccessor) override;

private:
  int autoColumnIndex_ = 0;
};
} // namespace vekt::db::sqlite
