#pragma once

#include "db/core/connection.h"
#include "db/core/interfaces.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

// The base of every result set, its column descriptions and metadata, and the
// in-memory blob.
namespace vekt::db {
/// One column of a result set, as the driver and the catalog describe it.
class TDbColumnInfo {
public:
  bool AutoIncrement = false;
  bool CaseSensitive = false;
  bool Searchable = false;
  bool Currency = false;
  /// 0 no nulls, 1 nullable, 2 not determined.
  uint8_t Nullable = 2;
  bool Signed = false;
  int ColumnDisplaySize = 0;
  std::string ColumnLabel;
  std::string ColumnName;
  std::string SchemaName;
  /// Digits or characters; text and byte slots of rows are sized by it.
  int Precision = 0;
  int Scale = 0;
  std::string TableName;
  std::string CatalogName;
  TDbSQLType ColumnType = TDbSQLType::stUnknown;
  bool ReadOnly = true;
  bool Writable = false;
  bool DefinitelyWritable = false;
  std::string DefaultValue;

  std::string GetColumnTypeName() const;
};

using TDbColumnInfoList = std::vector<std::unique_ptr<TDbColumnInfo>>;

/// Appends to \p destination a copy of each column of \p source; the copies'
/// default values stay empty.
void CopyColumnInfoList(const TDbColumnInfoList &source, TDbColumnInfoList &destination);

/// A large-object value held in memory: bytes, or no value at all (length -1).
/// (Not a TDbAbstractObject: its Clone answers a blob.)
class TDbAbstractBlob : public virtual IDbBlob {
public:
  /// Without a stream the blob is empty; otherwise it holds the stream's
  /// bytes from its start. \throws runtime::ERangeError for a stream
  /// larger than 32 signed bits.
  explicit TDbAbstractBlob(runtime::TStream *stream = nullptr);
  /// \p size bytes of \p data; a negative size makes an empty blob.
  TDbAbstractBlob(const void *data, int size);

  bool IsEmpty() const override { return size_ < 0; }
  bool IsUpdated() const override { return updated_; }
  int GetLength() const override { return size_; }
  std::string GetString() const override;
  /// An empty text is a value of no bytes, not an empty blob.
  void SetString(const std::string &value) override;
  /// Through Windows-1252.
  std::u16string GetUnicodeString() const override;
  void SetUnicodeString(const std::u16string &value) override;
  TByteDynArray GetBytes() const override;
  /// An empty array empties the blob.
  void SetBytes(const TByteDynArray &value) override;
  std::unique_ptr<runtime::TStream> GetStream() const override;
  void SetStream(runtime::TStream *value) override;
  void Clear() override;
  /// An independent copy, not marked updated.
  std::shared_ptr<IDbBlob> Clone() const override;

protected:
  /// Replaces the value with the bytes of \p stream from its start.
  void ReadStream(runtime::TStream &stream);

  std::string data_;
  int size_ = -1;
  bool updated_ = false;
};

class TDbAbstractResultSet;

/// Column facts over a result set's column list, completed from the catalog
/// the first time a fact the server does not send is asked for. It belongs to
/// its result set: references to it count on the result set.
class TDbAbstractResultSetMetadata : public virtual IDbResultSetMetadata {
public:
  /// Without \p metadata nothing is ever loaded.
  TDbAbstractResultSetMetadata(std::shared_ptr<IDbDatabaseMetadata> metadata, std::string sql,
                               TDbAbstractResultSet *parentResultSet);

  int GetColumnCount() override;
  bool IsAutoIncrement(int column) override;
  bool IsCaseSensitive(int column) override;
  bool IsSearchable(int column) override;
  bool IsCurrency(int column) override;
  int IsNullable(int column) override;
  bool IsSigned(int column) override;
  int GetColumnDisplaySize(int column) override;
  /// Unique: a repeated label gets "_" and its count, an empty one "Column".
  std::string GetColumnLabel(int column) override;
  std::string GetColumnName(int column) override;
  std::string GetSchemaName(int column) override;
  int GetPrecision(int column) override;
  int GetScale(int column) override;
  std::string GetTableName(int column) override;
  std::string GetCatalogName(int column) override;
  TDbSQLType GetColumnType(int column) override;
  std::string GetColumnTypeName(int column) override;
  bool IsReadOnly(int column) override;
  bool IsWritable(int column) override;
  bool IsDefinitelyWritable(int column) override;
  std::string GetDefaultValue(int column) override;

protected:
  /// Completes column \p fieldIndex (1-based; -1 matches by name only) from
  /// the analysed query.
  virtual void FillColumnInfoFromSchema(int fieldIndex, TDbColumnInfo &columnInfo,
                                        IDbSelectSchema &selectSchema);
  /// Empties the column's place, then reads it from the catalog when the
  /// field is a real column of a known table.
  bool ReadColumnByRef(const TDbFieldRef *fieldRef, TDbColumnInfo &columnInfo);
  /// Copies the facts of \p fieldName in \p tableRef's catalog columns.
  bool ReadColumnByName(const std::string &fieldName, const TDbTableRef &tableRef,
                        TDbColumnInfo &columnInfo);
  /// The catalog's columns of \p tableRef, asked for once per table.
  std::shared_ptr<IDbResultSet> GetTableColumns(const TDbTableRef &tableRef);
  /// Analyses the query and completes every column; a failure leaves it to
  /// the next call.
  void LoadColumns();
  TDbColumnInfo &Column(int column);
  TDbColumnInfo &LoadedColumn(int column);

  std::shared_ptr<IDbDatabaseMetadata> metadata_;
  std::unique_ptr<runtime::TStringList> columnsLabels_;
  std::string sql_;
  std::map<std::string, std::shared_ptr<IDbResultSet>> tableColumns_;
  std::shared_ptr<IDbIdentifierConvertor> identifierConvertor_;
  TDbAbstractResultSet *resultSet_;
  bool loaded_;
};

/// The base of every result set: the cursor's numbers, the statement's
/// options, the column list and its metadata, the checks and their messages.
/// By-name operations go through FindColumn, moves through MoveAbsolute, and
/// updates are refused as read-only. A subclass describes its columns, calls
/// Open, and closes itself in its own destructor.
class TDbAbstractResultSet : public TDbAbstractObject, public virtual IDbResultSet {
public:
  /// Takes the statement's options and row limit. Without \p metadata, a
  /// TDbAbstractResultSetMetadata over the catalog of the statement's
  /// connection (none without a statement) is made.
  TDbAbstractResultSet(std::shared_ptr<IDbStatement> statement, const std::string &sql,
                       std::unique_ptr<TDbAbstractResultSetMetadata> metadata = nullptr);

  virtual void Open() { closed_ = false; }
  bool Next() override { return MoveAbsolute(rowNo_ + 1); }
  /// Resets the cursor, empties the columns and drops the statement.
  void Close() override;
  bool WasNull() const override { return lastWasNull_; }

  bool IsNull(int columnIndex) override;
  const char *GetPChar(int columnIndex) override;
  std::string GetString(int columnIndex) override;
  /// GetString's text, kept in the result set.
  std::string_view GetStringView(int columnIndex) override;
  /// GetString's text, widened.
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
  /// 0 in the base: the getters read what the value holds.
  int32_t GetMicroseconds(int columnIndex) override;
  std::unique_ptr<runtime::TStream> GetAsciiStream(int columnIndex) override;
  std::unique_ptr<runtime::TStream> GetUnicodeStream(int columnIndex) override;
  std::unique_ptr<runtime::TStream> GetBinaryStream(int columnIndex) override;
  /// A new empty blob in the base.
  std::shared_ptr<IDbBlob> GetBlob(int columnIndex) override;
  /// Typed by the column; null when the value was.
  TDbVariant GetValue(int columnIndex) override;

  bool IsNullByName(const std::string &columnName) override;
  const char *GetPCharByName(const std::string &columnName) override;
  std::string GetStringByName(const std::string &columnName) override;
  std::u16string GetUnicodeStringByName(const std::string &columnName) override;
  bool GetBooleanByName(const std::string &columnName) override;
  int8_t GetByteByName(const std::string &columnName) override;
  int16_t GetShortByName(const std::string &columnName) override;
  int32_t GetIntByName(const std::string &columnName) override;
  int64_t GetLongByName(const std::string &columnName) override;
  float GetFloatByName(const std::string &columnName) override;
  double GetDoubleByName(const std::string &columnName) override;
  Extended GetBigDecimalByName(const std::string &columnName) override;
  TByteDynArray GetBytesByName(const std::string &columnName) override;
  runtime::TDateTime GetDateByName(const std::string &columnName) override;
  runtime::TDateTime GetTimeByName(const std::string &columnName) override;
  runtime::TDateTime GetTimestampByName(const std::string &columnName) override;
  std::unique_ptr<runtime::TStream> GetAsciiStreamByName(const std::string &columnName) override;
  std::unique_ptr<runtime::TStream> GetUnicodeStreamByName(const std::string &columnName) override;
  std::unique_ptr<runtime::TStream> GetBinaryStreamByName(const std::string &columnName) override;
  std::shared_ptr<IDbBlob> GetBlobByName(const std::string &columnName) override;
  TDbVariant GetValueByName(const std::string &columnName) override;

  std::shared_ptr<IDbWarning> GetWarnings() const override { return nullptr; }
  void ClearWarnings() override {}
  std::string GetCursorName() const override { return ""; }
  /// Counts on the result set.
  std::shared_ptr<IDbResultSetMetadata> GetMetadata() override;
  /// The exact label first, then the first label equal ignoring case; 0 for none.
  int FindColumn(const std::string &columnName) override;

  bool IsBeforeFirst() override { return rowNo_ == 0; }
  bool IsAfterLast() override { return rowNo_ > lastRowNo_; }
  bool IsFirst() override { return rowNo_ == 1; }
  bool IsLast() override { return rowNo_ == lastRowNo_; }
  void BeforeFirst() override { MoveAbsolute(0); }
  void AfterLast() override;
  bool First() override { return MoveAbsolute(1); }
  bool Last() override { return MoveAbsolute(lastRowNo_); }
  int GetRow() const override { return rowNo_; }
  /// \throws EDbSQLException "Operation is not allowed in FORWARD ONLY mode"
  /// in the base.
  bool MoveAbsolute(int row) override;
  bool MoveRelative(int rows) override { return MoveAbsolute(rowNo_ + rows); }
  bool Previous() override { return MoveAbsolute(rowNo_ - 1); }

  /// Only forward (0). \throws EDbSQLException "Unsupported operation".
  void SetFetchDirection(int value) override;
  int GetFetchDirection() const override { return fetchDirection_; }
  void SetFetchSize(int value) override { fetchSize_ = value; }
  int GetFetchSize() const override { return fetchSize_; }
  int GetType() const override { return resultSetType_; }
  int GetConcurrency() const override { return resultSetConcurrency_; }
  uint8_t GetPostOption() const override { return postOption_; }
  uint8_t GetLocateOption() const override { return locateOption_; }
  void SetType(int value) { resultSetType_ = static_cast<uint8_t>(value); }
  void SetConcurrency(int value) { resultSetConcurrency_ = static_cast<uint8_t>(value); }

  bool RowUpdated() override { return false; }
  bool RowInserted() override { return false; }
  bool RowDeleted() override { return false; }

  /// The updates raise "Operation is not allowed in READ ONLY mode" in the base.
  void UpdateNull(int columnIndex) override;
  void UpdateBoolean(int columnIndex, bool value) override;
  void UpdateByte(int columnIndex, int8_t value) override;
  void UpdateShort(int columnIndex, int16_t value) override;
  void UpdateInt(int columnIndex, int32_t value) override;
  void UpdateLong(int columnIndex, int64_t value) override;
  void UpdateFloat(int columnIndex, float value) override;
  void UpdateDouble(int columnIndex, double value) override;
  void UpdateBigDecimal(int columnIndex, Extended value) override;
  /// UpdateString of the text.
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
  /// The update of the variant's kind; null, pointer and interface: UpdateNull.
  void UpdateValue(int columnIndex, const TDbVariant &value) override;

  void UpdateNullByName(const std::string &columnName) override;
  void UpdateBooleanByName(const std::string &columnName, bool value) override;
  void UpdateByteByName(const std::string &columnName, int8_t value) override;
  void UpdateShortByName(const std::string &columnName, int16_t value) override;
  void UpdateIntByName(const std::string &columnName, int32_t value) override;
  void UpdateLongByName(const std::string &columnName, int64_t value) override;
  void UpdateFloatByName(const std::string &columnName, float value) override;
  void UpdateDoubleByName(const std::string &columnName, double value) override;
  void UpdateBigDecimalByName(const std::string &columnName, Extended value) override;
  void UpdatePCharByName(const std::string &columnName, const char *value) override;
  void UpdateStringByName(const std::string &columnName, const std::string &value) override;
  void UpdateUnicodeStringByName(const std::string &columnName,
                                 const std::u16string &value) override;
  void UpdateBytesByName(const std::string &columnName, const TByteDynArray &value) override;
  void UpdateDateByName(const std::string &columnName, runtime::TDateTime value) override;
  void UpdateTimeByName(const std::string &columnName, runtime::TDateTime value) override;
  void UpdateTimestampByName(const std::string &columnName, runtime::TDateTime value) override;
  void UpdateAsciiStreamByName(const std::string &columnName, runtime::TStream *value) override;
  void UpdateUnicodeStreamByName(const std::string &columnName, runtime::TStream *value) override;
  void UpdateBinaryStreamByName(const std::string &columnName, runtime::TStream *value) override;
  void UpdateValueByName(const std::string &columnName, const TDbVariant &value) override;

  void InsertRow() override;
  void UpdateRow() override;
  void DeleteRow() override;
  /// \throws EDbSQLException "Unsupported operation".
  void RefreshRow() override;
  void CancelRowUpdates() override;
  void MoveToInsertRow() override;
  void MoveToCurrentRow() override {}

  /// Compares the values of two rows column by column (nulls first, each
  /// column descending when its flag is False); the cursor comes back.
  int CompareRows(int row1, int row2, const TIntegerDynArray &columnIndices,
                  const TBooleanDynArray &columnDirs) override;
  std::shared_ptr<IDbStatement> GetStatement() const override {
    return statement_ ? statement_ : ownerStatement_.lock();
  }
  /// For the statement that keeps this result set as its last one: the link
  /// back becomes weak, so that the two never keep each other alive (the
  /// statement closes this result set when it goes).
  virtual void LetStatementOwn();

  /// The column descriptions, filled by the subclass before Open.
  TDbColumnInfoList &GetColumnsInfo() { return columnsInfo_; }
  const std::string &GetSQL() const { return sql_; }
  bool IsClosed() const { return closed_; }
  int GetLastRowNo() const { return lastRowNo_; }
  int GetMaxRows() const { return maxRows_; }

protected:
  /// \throws EDbSQLException "Operation is not allowed for closed dataset".
  void CheckClosed() const;
  /// The checks of a getter of type \p resultType: inline, as every cell
  /// read makes them, the raising out of line.
  void CheckColumnConversion(int columnIndex, TDbSQLType resultType) const {
    if (closed_ || columnIndex < 1 || columnIndex > static_cast<int>(columnsInfo_.size()) ||
        !CanConvertSQLType(columnsInfo_[static_cast<size_t>(columnIndex - 1)]->ColumnType,
                           resultType))
      RaiseColumnConversion(columnIndex, resultType);
  }
  void CheckBlobColumn(int columnIndex) const;
  /// \throws EDbSQLException "Column with name \"%s\" was not found".
  int GetColumnIndex(const std::string &columnName);
  /// The error of the first check of CheckColumnConversion that fails.
  [[noreturn]] void RaiseColumnConversion(int columnIndex, TDbSQLType resultType) const;
  [[noreturn]] static void RaiseUnsupported();
  [[noreturn]] static void RaiseForwardOnly();
  [[noreturn]] static void RaiseReadOnly();

  std::string temporaryBuffer_;
  int rowNo_ = 0;
  int lastRowNo_ = 0;
  int maxRows_ = 0;
  bool closed_ = true;
  int fetchDirection_ = fdForward;
  int fetchSize_ = 0;
  uint8_t resultSetType_ = rtForwardOnly;
  uint8_t resultSetConcurrency_ = rcReadOnly;
  uint8_t postOption_ = 0;
  uint8_t locateOption_ = 0;
  TDbColumnInfoList columnsInfo_;
  std::unique_ptr<TDbAbstractResultSetMetadata> metadata_;
  std::shared_ptr<IDbStatement> statement_;
  std::weak_ptr<IDbStatement> ownerStatement_; // instead of statement_ once owned
  bool lastWasNull_ = true;
  std::string sql_;
};
} // namespace vekt::db
