#pragma once

#include "db/core/result_set.h"
#include "db/core/row_accessor.h"

#include <memory>
#include <vector>

// The row cache: every row of a result kept as a row buffer, free moves, and
// changes handed to an update resolver at once or, in cached-updates mode,
// later and together.
namespace vekt::db {
/// The update state in each row buffer's header.
enum class TDbRowUpdateType : uint8_t { utUnmodified, utModified, utInserted, utDeleted };

class IDbCachedResolver;

class IDbCachedResultSet : public virtual IDbResultSet {
public:
  virtual std::shared_ptr<IDbCachedResolver> GetResolver() const = 0;
  virtual void SetResolver(std::shared_ptr<IDbCachedResolver> resolver) = 0;
  virtual bool IsCachedUpdates() const = 0;
  /// Switching it off posts what is pending.
  virtual void SetCachedUpdates(bool value) = 0;
  virtual bool IsPendingUpdates() const = 0;
  /// Posts every pending change in the order it was made, all or none where
  /// the connection can hold them so: a failure leaves every change pending
  /// and the server as it was. Where it cannot, the changes written before
  /// the failure stay posted, and its message names them, a row written in
  /// part (some of the statements of its change) too. A post of one
  /// statement runs as that statement alone, which is all or nothing by
  /// itself: no transaction or savepoint of its own, but where its failure
  /// would leave the caller's transaction refusing every later statement.
  virtual void PostUpdates() = 0;
  /// Gives every pending row its saved state back; inserted rows end deleted.
  virtual void CancelUpdates() = 0;
  /// CancelUpdates for the current row only.
  virtual void RevertRecord() = 0;
  /// Shows the current row as it was before its first pending change.
  virtual void MoveToInitialRow() = 0;
};

/// Turns one changed row into SQL.
class IDbCachedResolver : public virtual IInterface {
public:
  /// Fills computed defaults into a new row before it is inserted.
  virtual void CalculateDefaults(const std::shared_ptr<IDbCachedResultSet> &sender,
                                 TDbRowAccessor &rowAccessor) = 0;
  /// Writes one row: \p oldRowAccessor shows it before its first pending
  /// change, \p newRowAccessor as it is now.
  virtual void PostUpdates(const std::shared_ptr<IDbCachedResultSet> &sender,
                           TDbRowUpdateType updateType, TDbRowAccessor &oldRowAccessor,
                           TDbRowAccessor &newRowAccessor) = 0;
  /// How many statements that write PostUpdates sends, at most, for one row
  /// of \p updateType.
  virtual int StatementsPerRow(TDbRowUpdateType updateType) = 0;
};

/// A failure of what a resolver does after writing a row's change (reading
/// the key the server gave the row): the server holds the change unless the
/// group it was posted in is undone, and the post counts it so.
class EDbWrittenRowException : public EDbSQLException {
public:
  EDbWrittenRowException(int errorCode, std::string message)
      : EDbSQLException(errorCode, std::move(message)) {}
};

/// A failure of a row's change after \p Written of its \p Statements
/// statements were written (an update object's text of several): the row
/// counts as written, in part.
class EDbPartlyWrittenRowException : public EDbWrittenRowException {
public:
  EDbPartlyWrittenRowException(int errorCode, std::string message, int written, int statements)
      : EDbWrittenRowException(errorCode, std::move(message)), written_(written),
        statements_(statements) {}
  int Written() const { return written_; }
  int Statements() const { return statements_; }

private:
  int written_, statements_;
};

class TDbAbstractCachedResultSet : public TDbAbstractResultSet, public virtual IDbCachedResultSet {
public:
  /// Copies \p columns and opens the set (without a statement: forward-only,
  /// read-only).
  TDbAbstractCachedResultSet(const TDbColumnInfoList &columns, const std::string &sql);
  ~TDbAbstractCachedResultSet() override;

  /// \throws EDbSQLException "Resultset is already open".
  void Open() override;
  /// Frees every row buffer.
  void Close() override;

  std::shared_ptr<IDbCachedResolver> GetResolver() const override { return resolver_; }
  void SetResolver(std::shared_ptr<IDbCachedResolver> resolver) override {
    resolver_ = std::move(resolver);
  }
  bool IsCachedUpdates() const override { return cachedUpdates_; }
  /// Switching off posts first and leaves cached updates on when that fails.
  void SetCachedUpdates(bool value) override;
  bool IsPendingUpdates() const override { return !savedRows_.empty(); }
  void PostUpdates() override;
  void CancelUpdates() override;
  void RevertRecord() override;
  void MoveToInitialRow() override;

  // Reads of the row the accessor points at: "Row data is not available"
  // without one.
  bool IsNull(int columnIndex) override;
  const char *GetPChar(int columnIndex) override;
  std::string GetString(int columnIndex) override;
  std::u16string GetUnicodeString(int columnIndex) override;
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
  /// What the row keeps beside its time or moment to find it again.
  int32_t GetMicroseconds(int columnIndex) override;
  std::shared_ptr<IDbBlob> GetBlob(int columnIndex) override;

  // Writes into the current row's edit copy, or into the insert row.
  void UpdateNull(int columnIndex) override;
  void UpdateBoolean(int columnIndex, bool value) override;
  void UpdateByte(int columnIndex, int8_t value) override;
  void UpdateShort(int columnIndex, int16_t value) override;
  void UpdateInt(int columnIndex, int32_t value) override;
  void UpdateLong(int columnIndex, int64_t value) override;
  void UpdateFloat(int columnIndex, float value) override;
  void UpdateDouble(int columnIndex, double value) override;
  void UpdateBigDecimal(int columnIndex, Extended value) override;
  void UpdatePChar(int columnIndex, const char *value) override;
  void UpdateString(int columnIndex, const std::string &value) override;
  void UpdateUnicodeString(int columnIndex, const std::u16string &value) override;
  void UpdateBytes(int columnIndex, const TByteDynArray &value) override;
  void UpdateDate(int columnIndex, runtime::TDateTime value) override;
  void UpdateTime(int columnIndex, runtime::TDateTime value) override;
  void UpdateTimestamp(int columnIndex, runtime::TDateTime value) override;
  void UpdateAsciiStream(int columnIndex, runtime::TStream *value) override;
  void UpdateUnicodeStream(int columnIndex, runtime::TStream *value) override;
  void UpdateBinaryStream(int columnIndex, runtime::TStream *value) override;

  /// Last + 1 stands after the last row; further is refused in place.
  bool MoveAbsolute(int row) override;
  bool RowUpdated() override;
  bool RowInserted() override;
  bool RowDeleted() override;
  /// Appends the insert row; posts it at once unless updates are cached. A
  /// failed post leaves no new row.
  void InsertRow() override;
  void UpdateRow() override;
  void DeleteRow() override;
  void CancelRowUpdates() override { MoveAbsolute(rowNo_); }
  void MoveToInsertRow() override;
  void MoveToCurrentRow() override;
  int CompareRows(int row1, int row2, const TIntegerDynArray &columnIndices,
                  const TBooleanDynArray &columnDirs) override;

protected:
  /// For subclasses that fill the column list and open the set themselves.
  TDbAbstractCachedResultSet(std::shared_ptr<IDbStatement> statement, const std::string &sql,
                             std::unique_ptr<TDbAbstractResultSetMetadata> metadata);

  /// The resolver's hand-offs. \throws EDbSQLException "Resolver is not
  /// specified for this ResultSet" without one.
  virtual void CalculateRowDefaults(TDbRowAccessor &rowAccessor);
  virtual void PostRowUpdates(TDbRowAccessor &oldRowAccessor, TDbRowAccessor &newRowAccessor);

  /// A new row buffer for the creator to fill, numbered and appended.
  PDbRowBuffer AppendRow();
  void CheckAvailable() const;
  void CheckUpdatable() const;
  bool IsValidRow() const { return rowNo_ >= 1 && rowNo_ <= lastRowNo_; }

  bool cachedUpdates_ = false;
  std::vector<PDbRowBuffer> rowList_;
  std::vector<PDbRowBuffer> savedRows_;
  std::vector<PDbRowBuffer> pendingRows_;
  PDbRowBuffer selectedRow_ = nullptr;
  PDbRowBuffer editRow_ = nullptr;
  PDbRowBuffer insertBuffer_ = nullptr;
  std::unique_ptr<TDbRowAccessor> rowAccessor_;
  std::unique_ptr<TDbRowAccessor> newRowAccessor_;
  std::unique_ptr<TDbRowAccessor> oldRowAccessor_;
  int nextRowIndex_ = 0;
  std::shared_ptr<IDbCachedResolver> resolver_;

private:
  void PrepareRowForUpdates();
  void AppendPendingRow(const uint8_t *row);
  /// The pending entry of the row with \p rowIndex, or -1.
  int FindPending(int32_t rowIndex) const;
  /// Gives the live row of entry \p entry its saved state back and drops the entry.
  void RevertEntry(size_t entry);
  /// After a failed post of \p row (a row list entry): its saved state
  /// takes its place and is selected, and its entry goes.
  void RestoreSavedRow(PDbRowBuffer &row);
  /// Drops entry \p entry after a failed post, freeing its saved copy.
  void DropEntry(size_t entry);
  /// Selects the row list entry of the current row again when the selection
  /// or the accessor stood on \p freed.
  void ForgetFreedBuffer(const uint8_t *freed);
  std::shared_ptr<IDbCachedResultSet> Self();
  /// Hands entry \p entry to the resolver; the entry stays.
  void PostEntry(size_t entry);
  /// What a group of the post of what is pending would hold.
  TDbGroupSpan PostSpan() const;
  /// Marks the first \p count entries' rows posted and drops the entries.
  void MarkPosted(size_t count);
  /// \p format (the error's text, the counts, the rows) of what the first
  /// \p written entries of a post that could not be undone wrote: each
  /// entry's row and change, the last one's in part when \p error says so.
  std::string PartlyWrittenMessage(const char *format, const std::exception &error,
                                   size_t written) const;
  /// After \p error failed the post with \p written entries posted: ends
  /// the group, finds what the server holds of the post, keeps the entries
  /// it holds posted and the others pending as \p before had them (freed
  /// here), and raises what the server holds.
  [[noreturn]] void FailPost(const std::exception &error, size_t written,
                             IDbAllOrNothing *connection, bool grouped,
                             std::vector<PDbRowBuffer> &before);
};

/// The row cache over a driver's result set, fetched one row at a time as far
/// as the caller moves. Type, concurrency and row limit are the native
/// statement's.
class TDbCachedResultSet : public TDbAbstractCachedResultSet {
public:
  /// Describes its columns from \p native's metadata and opens.
  TDbCachedResultSet(std::shared_ptr<IDbResultSet> native, const std::string &sql,
                     std::shared_ptr<IDbCachedResolver> resolver);
  ~TDbCachedResultSet() override;

  void Open() override;
  /// Also lets the native result set go.
  void Close() override;
  /// The native result set's link too.
  void LetStatementOwn() override;
  /// The native result set's: the driver's column facts.
  std::shared_ptr<IDbResultSetMetadata> GetMetadata() override;
  bool IsAfterLast() override;
  bool IsLast() override;
  void AfterLast() override;
  bool Last() override;
  /// Fetches as far as \p row needs; a negative row counts from the end
  /// after fetching everything; above the row limit it answers False.
  bool MoveAbsolute(int row) override;

  /// One native row into the cache (not kept beyond the row limit); False
  /// at the native end.
  virtual bool Fetch();
  /// Reads the native set to its end, past the row limit too.
  virtual void FetchAll();

private:
  /// The native row's microseconds beside the time just fetched.
  void KeepMicroseconds(int columnIndex);

  std::shared_ptr<IDbResultSet> native_;
};

class IDbVirtualResultSet : public virtual IDbCachedResultSet {
public:
  virtual void SetType(int value) = 0;
  virtual void SetConcurrency(int value) = 0;
};

/// Rows in memory only: posting computes nothing and sends nothing.
class TDbVirtualResultSet : public TDbAbstractCachedResultSet, public virtual IDbVirtualResultSet {
public:
  using TDbAbstractCachedResultSet::TDbAbstractCachedResultSet;

  void SetType(int value) override { TDbAbstractResultSet::SetType(value); }
  void SetConcurrency(int value) override { TDbAbstractResultSet::SetConcurrency(value); }

protected:
  void CalculateRowDefaults(TDbRowAccessor &) override {}
  void PostRowUpdates(TDbRowAccessor &, TDbRowAccessor &) override {}
};
} // namespace vekt::db
