#pragma once

#include "db/core/result_set.h"
#include "db/drivers/interbase/connection.h"
#include "db/drivers/interbase/sqlda.h"

#include <memory>
#include <string>

// The native cursor over one executed server statement, read in place from
// its result area, and the blob that reads its content on first use.
namespace vekt::db::interbase {
/// Forward-only and read-only whatever the statement asked: scrolling and
/// updates come from the cached result set around it.
class TDbInterbase6ResultSet : public TDbAbstractResultSet {
public:
  /// Takes \p handle (where the client clears it when the statement goes),
  /// which it frees once when closed. \throws EDbSQLException "Cannot
  /// retrieve Resultset data" for no handle.
  TDbInterbase6ResultSet(const std::shared_ptr<IDbStatement> &statement, const std::string &sql,
                         std::shared_ptr<isc_stmt_handle> handle, std::string cursorName,
                         std::shared_ptr<TDbResultSQLDA> columns, bool cachedBlob);
  /// Closes; an error goes to the driver manager's log, never out.
  ~TDbInterbase6ResultSet() override;

  void Open() override;
  /// One fetch per row; none once the rows ended or the row limit is reached.
  bool Next() override;
  /// Frees the statement handle, unless the connection has closed already
  /// (its statements went with the attachment).
  void Close() override;
  bool IsNull(int columnIndex) override;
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
  int32_t GetMicroseconds(int columnIndex) override;
  /// Null for a null column; the whole blob, or one read on first use when
  /// "cashedblob" is off.
  std::shared_ptr<IDbBlob> GetBlob(int columnIndex) override;
  std::string GetCursorName() const override { return cursorName_; }
  /// \throws EDbSQLException "Operation is not allowed in FORWARD ONLY mode".
  bool MoveAbsolute(int row) override;

private:
  /// The checks of a getter; the area's index of \p columnIndex.
  int16_t Column(int columnIndex, TDbSQLType type);

  std::shared_ptr<isc_stmt_handle> handle_;
  std::shared_ptr<TDbResultSQLDA> columns_;
  std::string cursorName_;
  bool cachedBlob_;
  std::shared_ptr<IDbInterbase6Connection> connection_;
  ISC_STATUS fetchStatus_ = 0;
};

/// A blob column's value read from the server on first use, in the
/// connection's transaction; content set before that is kept instead.
class TDbInterbase6Blob : public TDbAbstractBlob {
public:
  TDbInterbase6Blob(std::shared_ptr<IDbInterbase6Connection> connection, const ISC_QUAD &blobId)
      : blobId_(blobId), connection_(std::move(connection)) {}

  bool IsEmpty() const override;
  int GetLength() const override;
  std::string GetString() const override;
  std::u16string GetUnicodeString() const override;
  TByteDynArray GetBytes() const override;
  std::unique_ptr<runtime::TStream> GetStream() const override;
  void SetString(const std::string &value) override;
  void SetUnicodeString(const std::u16string &value) override;
  void SetBytes(const TByteDynArray &value) override;
  void SetStream(runtime::TStream *value) override;
  void Clear() override;
  /// A new blob of the same identifier, not read yet.
  std::shared_ptr<IDbBlob> Clone() const override;

private:
  /// Reads the content when not read yet; a failed read leaves it unread.
  void Load() const;

  ISC_QUAD blobId_;
  std::shared_ptr<IDbInterbase6Connection> connection_;
  mutable bool read_ = false;
};

/// \p resultSet wrapped in a cached result set with the Interbase resolver
/// when \p statement asks for updates or scrolling; else as it is.
std::shared_ptr<IDbResultSet> WrapInterbaseResultSet(const std::shared_ptr<IDbStatement> &statement,
                                                     std::shared_ptr<IDbResultSet> resultSet);
} // namespace vekt::db::interbase
