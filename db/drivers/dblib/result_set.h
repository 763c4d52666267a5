#pragma once

#include "db/core/resolver.h"
#include "db/core/result_set.h"
#include "db/drivers/dblib/connection.h"

#include <memory>
#include <string>
#include <vector>

// The rows of the current result of a DB-Library handle, forward only, with
// values converted by the library; and the update resolver of the cached
// result sets over them, which reads back identity values.
namespace vekt::db::dblib {
class TDbDBLibResultSet : public TDbAbstractResultSet {
public:
  /// Opens at once. \throws EDbSQLException "Cannot retrieve Resultset data"
  /// when the handle's current result has no rows.
  TDbDBLibResultSet(std::shared_ptr<IDbStatement> statement, const std::string &sql);
  ~TDbDBLibResultSet() override;

  void Open() override;
  void Close() override;
  /// A dead MS SQL handle ends the rows.
  bool Next() override;
  bool IsNull(int columnIndex) override;
  /// Texts lose their trailing blanks; other types go through the library's
  /// conversion into at most 4001 characters.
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
  runtime::TDateTime GetDate(int columnIndex) override;
  runtime::TDateTime GetTime(int columnIndex) override;
  runtime::TDateTime GetTimestamp(int columnIndex) override;
  std::shared_ptr<IDbBlob> GetBlob(int columnIndex) override;
  /// \throws EDbSQLException "Unsupported operation": the rows go forward only.
  bool MoveAbsolute(int row) override;

private:
  /// The column's bytes (null for a null value) and length; checks the
  /// result set and the index and records WasNull.
  const uint8_t *Data(int columnIndex, int32_t &length);
  /// The value as \p type of \p size bytes into \p buffer: copied when the
  /// column has that type, else converted; false for null.
  bool Read(int columnIndex, int type, void *buffer, int32_t size, const char *logWord);

  std::shared_ptr<IDbDBLibConnection> connection_;
  std::shared_ptr<IDbDBLibPlainDriver> plainDriver_;
  void *handle_;
  std::vector<int> nativeTypes_; // by 1-based column; element 0 unused
};

/// The generic INSERT, UPDATE and DELETE; an inserted row whose identity
/// column was left null gets the value the server chose ("SELECT
/// @@IDENTITY").
class TDbDBLibCachedResolver : public TDbGenericCachedResolver {
public:
  using TDbGenericCachedResolver::TDbGenericCachedResolver;
  void PostUpdates(const std::shared_ptr<IDbCachedResultSet> &sender, TDbRowUpdateType updateType,
                   TDbRowAccessor &oldRowAccessor, TDbRowAccessor &newRowAccessor) override;

private:
  int autoColumnIndex_ = -1; // not looked up yet; 0 for none
};
} // namespace vekt::db::dblib
