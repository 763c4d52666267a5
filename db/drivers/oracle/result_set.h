#pragma once

#include "db/core/result_set.h"
#include "db/drivers/oracle/connection.h"
#include "db/drivers/oracle/utils.h"

#include <memory>
#include <string>

// The forward-only cursor over an executed query, one row per round trip into
// buffers defined once, and the large object over a LOB locator.
namespace vekt::db::oracle {
/// Described and defined by Open; the query runs on the first Next. Owns the
/// statement and error handles and the buffers, freed when it closes.
class TDbOracleResultSet : public TDbAbstractResultSet {
public:
  /// Takes \p statementHandle and \p errorHandle, and \p params, the
  /// parameter buffers its query reads. Not open yet.
  TDbOracleResultSet(std::shared_ptr<IDbOraclePlainDriver> plainDriver,
                     std::shared_ptr<IDbStatement> statement, const std::string &sql,
                     OCIStmt *statementHandle, OCIError *errorHandle, TDbOracleVarsPtr params);
  /// Closes; an error then goes to the driver manager's log, never out.
  ~TDbOracleResultSet() override;

  /// Describes the select list and defines one buffer per column.
  /// \throws EDbSQLException "Cannot retrieve Resultset data" without
  /// handles; the client's error.
  void Open() override;
  /// The next row; none past the row limit, without asking the server.
  /// \throws EDbSQLException of the client, also when a value did not fit
  /// its buffer ("SQL Error: OCI_SUCCESS_WITH_INFO").
  bool Next() override;
  void Close() override;
  /// \throws EDbSQLException "Row data is not available" without a current
  /// row, "Column with index %d is not accessable" outside the columns.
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
  /// An in-memory blob of the value's bytes; an empty one for null.
  std::shared_ptr<IDbBlob> GetBlob(int columnIndex) override;

  /// The column's buffer, or null for a null value (WasNull tells).
  /// \throws EDbSQLException "Row data is not available" without a row.
  TDbOracleVar *GetColumnVar(int columnIndex);
  /// Empty for null; numbers with '.', dates "yyyy-mm-dd hh:nn:ss".
  std::string GetAsString(int columnIndex);
  int64_t GetAsLong(int columnIndex);
  double GetAsDouble(int columnIndex);
  runtime::TDateTime GetAsDateTime(int columnIndex);

private:
  std::shared_ptr<IDbOraclePlainDriver> plainDriver_;
  std::shared_ptr<IDbOracleConnection> connection_;
  OCIStmt *statementHandle_;
  OCIError *errorHandle_;
  TDbOracleVarsPtr columns_;
  TDbOracleVarsPtr params_;
};

/// A large object over a LOB locator.
class IDbOracleBlob : public virtual IDbBlob {
public:
  virtual OCILobLocator *GetLobLocator() const = 0;
  /// Makes a temporary LOB on the locator.
  virtual void CreateBlob() = 0;
  /// Reads the LOB's content when nothing is held yet.
  virtual void ReadBlob() = 0;
  /// Writes the content into the LOB (an empty one trims it to nothing).
  virtual void WriteBlob() = 0;
};

/// The locator belongs to whoever made it; the blob frees only the temporary
/// LOB it created. The reads take the LOB's content first.
class TDbOracleBlob : public TDbAbstractBlob, public virtual IDbOracleBlob {
public:
  /// \p blobType stBinaryStream for a binary LOB, else a character one;
  /// \p size bytes of \p data (a negative size: no content yet).
  TDbOracleBlob(std::shared_ptr<IDbOraclePlainDriver> plainDriver, TDbSQLType blobType,
                OCILobLocator *locator, std::shared_ptr<IDbOracleConnection> connection,
                const void *data, int size);
  /// Frees the temporary LOB it made.
  ~TDbOracleBlob() override;

  OCILobLocator *GetLobLocator() const override { return locator_; }
  void CreateBlob() override;
  void ReadBlob() override;
  void WriteBlob() override;

  bool IsEmpty() const override;
  int GetLength() const override;
  std::string GetString() const override;
  TByteDynArray GetBytes() const override;
  std::unique_ptr<runtime::TStream> GetStream() const override;
  /// Over the same locator, with a copy of the content; not temporary.
  std::shared_ptr<IDbBlob> Clone() const override;

private:
  void Read() const { const_cast<TDbOracleBlob &>(*this).ReadBlob(); }

  std::shared_ptr<IDbOracleConnection> connection_;
  OCILobLocator *locator_;
  std::shared_ptr<IDbOraclePlainDriver> plainDriver_;
  TDbSQLType blobType_;
  bool temporary_ = false;
};
} // namespace vekt::db::oracle
