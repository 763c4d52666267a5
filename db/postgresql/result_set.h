#pragma once

#include "db/core/result_set.h"
#include "db/postgresql/connection.h"

#include <memory>
#include <string>

// One libpq result as a read-only result set, and blobs kept as large objects.
namespace vekt::db::postgresql {
class IDbPostgreSQLBlob : public virtual IDbBlob {
public:
  virtual Oid GetBlobOid() const = 0;
  /// Reads the large object once, unless the blob was written since.
  virtual void ReadBlob() = 0;
  /// Stores the bytes: a new large object when the blob has none; an empty
  /// blob has no object.
  virtual void WriteBlob() = 0;
};

class TDbPostgreSQLBlob : public TDbAbstractBlob, public virtual IDbPostgreSQLBlob {
public:
  TDbPostgreSQLBlob(std::shared_ptr<IDbPostgreSQLPlainDriver> plainDriver, const void *data,
                    int size, PGconn *handle, Oid blobOid);

  bool IsEmpty() const override;
  std::unique_ptr<runtime::TStream> GetStream() const override;
  std::shared_ptr<IDbBlob> Clone() const override;
  Oid GetBlobOid() const override { return blobOid_; }
  void ReadBlob() override;
  void WriteBlob() override;

private:
  std::shared_ptr<IDbPostgreSQLPlainDriver> plainDriver_;
  PGconn *handle_;
  Oid blobOid_;
};

/// Rows held by libpq; values are converted from their text on demand. A
/// bytea value is decoded once, from the hex form ("\x...") the server sends
/// or from the escape form.
class TDbPostgreSQLResultSet : public TDbAbstractResultSet {
public:
  /// Owns \p result from now on. \throws EDbSQLException "Live query is not
  /// supported by this class" for an updatable request.
  TDbPostgreSQLResultSet(std::shared_ptr<IDbPostgreSQLPlainDriver> plainDriver,
                         std::shared_ptr<IDbStatement> statement, const std::string &sql,
                         PGconn *handle, PGresult *result);
  ~TDbPostgreSQLResultSet() override;

  void Open() override;
  /// Clears the libpq result.
  void Close() override;
  bool IsNull(int columnIndex) override;
  std::string GetString(int columnIndex) override;
  /// Into libpq's own text, but for bytea, which is decoded.
  std::string_view GetStringView(int columnIndex) override;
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
  std::shared_ptr<IDbBlob> GetBlob(int columnIndex) override;
  /// Negative rows count from the end; a forward-only set refuses going back.
  bool MoveAbsolute(int row) override;

private:
  void CheckRow() const;
  /// The value's text as sent (bpchar without trailing blanks), in libpq's
  /// own memory; sets WasNull. Checks the row: the caller has checked the
  /// column.
  std::string_view Cell(int columnIndex);
  /// The date-time of a text: ISO when \p iso says it has that shape, else
  /// compact.
  /// \throws EDbSQLException for a date outside the years 1 to 9999.
  runtime::TDateTime ReadDateTime(int columnIndex, bool (*iso)(std::string_view));
  /// The number of a text, 0 when it reads as none; money as lc_monetary
  /// 'C' writes it. \throws EDbSQLException for money in another form.
  Extended ReadNumber(int columnIndex);
  bool OidAsBlob() const;
  /// The most bytes a character of the session's texts takes as they arrive.
  int SessionCharacterBytes() const;

  std::shared_ptr<IDbPostgreSQLPlainDriver> plainDriver_;
  PGconn *handle_;
  PGresult *queryHandle_;
  /// Each column's type, read from libpq once.
  std::vector<Oid> columnOids_;
};

/// A bytea text as sent: hex ("\x4100") or the escape form.
std::string DecodeBytea(const std::string &text);
} // namespace vekt::db::postgresql
