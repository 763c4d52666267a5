#pragma once

#include "db/core/client_text.h"
#include "db/core/interfaces.h"
#include "db/core/object.h"
#include "db/core/variant.h"
#include "db/drivers/interbase/plain_driver.h"
#include "platform/runtime/stream.h"
#include "platform/runtime/variant.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The client's descriptor areas (XSQLDA): one entry per parameter or result
// column, each pointing at a data buffer and a null indicator the area owns.
// The parameter area writes values of the database library into the
// buffers; the result area reads the fetched row back as those values.
// Indexes are 0-based.
namespace vekt::db::interbase {
/// A value that cannot go to or come from a column of the server's type.
class EDbIBConvertError : public EDbSQLException {
public:
  using EDbSQLException::EDbSQLException;
};

class IDbSQLDA : public virtual IInterface {
public:
  /// Gives every described entry a zero-filled data buffer of its type's
  /// size. Parameters all become nullable with a not-null indicator; result
  /// columns get an indicator only when nullable.
  virtual void PrepareBuffers(bool forParameters) = 0;
  /// Grows the area to the described count of entries; answers that count.
  virtual int ResizeToDescribed() = 0;
  virtual void ReleaseBuffers() = 0;
  /// The area itself, for the client's calls; it moves when it grows.
  virtual XSQLDA *GetDescriptor() const = 0;
  virtual bool IsBlobColumn(int16_t index) const = 0;
  virtual bool IsNullableColumn(int16_t index) const = 0;
  /// The described count.
  virtual int GetColumnCount() const = 0;
  virtual std::string GetColumnName(int16_t index) const = 0;
  virtual std::string GetColumnTable(int16_t index) const = 0;
  virtual std::string GetColumnOwner(int16_t index) const = 0;
  virtual std::string GetColumnAlias(int16_t index) const = 0;
  /// The first column whose alias equals \p name ignoring case.
  /// \throws runtime::Exception "Field \"%s\" was not found".
  virtual int FindColumn(const std::string &name) const = 0;
  /// The count of decimals (the scale without its sign).
  virtual int GetColumnScale(int16_t index) const = 0;
  virtual TDbSQLType GetColumnSQLType(int16_t index) const = 0;
  virtual int GetColumnLength(int16_t index) const = 0;
  /// The type code without its null flag.
  virtual int GetColumnIscType(int16_t index) const = 0;
  virtual int GetColumnIscSubType(int16_t index) const = 0;
  virtual int GetColumnIscLength(int16_t index) const = 0;
};

class IDbParamsSQLDA : public virtual IDbSQLDA {
public:
  /// Writes the stream as a new blob and stores its identifier.
  virtual void StoreBlob(int16_t index, runtime::TStream &stream) = 0;
  virtual void StoreNull(int16_t index, bool isNull) = 0;
  virtual void StoreBoolean(int16_t index, bool value) = 0;
  virtual void StoreByte(int16_t index, int8_t value) = 0;
  virtual void StoreShort(int16_t index, int16_t value) = 0;
  virtual void StoreInteger(int16_t index, int32_t value) = 0;
  virtual void StoreLong(int16_t index, int64_t value) = 0;
  virtual void StoreFloat(int16_t index, float value) = 0;
  virtual void StoreDouble(int16_t index, double value) = 0;
  /// Four decimals, cut toward zero from the value's shortest decimal text.
  virtual void StoreBigDecimal(int16_t index, Extended value) = 0;
  virtual void StorePChar(int16_t index, const char *value) = 0;
  virtual void StoreString(int16_t index, const std::string &value) = 0;
  /// Into a text parameter as its bytes, into a blob parameter as a blob.
  virtual void StoreBytes(int16_t index, const TByteDynArray &value) = 0;
  virtual void StoreDate(int16_t index, runtime::TDateTime value) = 0;
  virtual void StoreTime(int16_t index, runtime::TDateTime value) = 0;
  virtual void StoreTimestamp(int16_t index, runtime::TDateTime value) = 0;
  virtual void StoreQuad(int16_t index, const ISC_QUAD &value) = 0;
};

class IDbResultSQLDA : public virtual IDbSQLDA {
public:
  /// The blob of the current row written into \p stream from its start.
  virtual void ReadBlobIntoStream(int16_t index, runtime::TStream &stream) = 0;
  virtual std::string ReadBlobAsString(int16_t index) = 0;
  /// A byte array with bounds 0 .. size-1.
  virtual runtime::Variant ReadBlobAsVariant(int16_t index) = 0;
  virtual bool IsColumnNull(int16_t index) const = 0;
  /// ReadString's text, valid until the next read on the area.
  virtual const char *ReadPChar(int16_t index) = 0;
  virtual std::string ReadString(int16_t index) = 0;
  virtual bool ReadBoolean(int16_t index) = 0;
  virtual int8_t ReadByte(int16_t index) = 0;
  virtual int16_t ReadShort(int16_t index) = 0;
  virtual int32_t ReadInteger(int16_t index) = 0;
  virtual int64_t ReadLong(int16_t index) = 0;
  virtual float ReadFloat(int16_t index) = 0;
  virtual double ReadDouble(int16_t index) = 0;
  virtual Extended ReadBigDecimal(int16_t index) = 0;
  /// A text column's bytes as stored, a blob column's bytes.
  virtual TByteDynArray ReadBytes(int16_t index) = 0;
  virtual runtime::TDateTime ReadDate(int16_t index) = 0;
  virtual runtime::TDateTime ReadTime(int16_t index) = 0;
  virtual runtime::TDateTime ReadTimestamp(int16_t index) = 0;
  /// The microseconds past the second of a time or moment, which the
  /// readers above leave out.
  virtual int32_t ReadMicroseconds(int16_t index) = 0;
  /// Unassigned for null.
  virtual runtime::Variant ReadValue(int16_t index) = 0;
  virtual ISC_QUAD ReadQuad(int16_t index) = 0;
};

/// The area and the buffers of its entries, which it owns.
class TDbSQLDA : public TDbAbstractObject, public virtual IDbSQLDA {
public:
  ~TDbSQLDA() override;
  TDbSQLDA(const TDbSQLDA &) = delete;
  TDbSQLDA &operator=(const TDbSQLDA &) = delete;

  void PrepareBuffers(bool forParameters) override;
  int ResizeToDescribed() override;
  void ReleaseBuffers() override;
  XSQLDA *GetDescriptor() const override { return area_; }
  bool IsBlobColumn(int16_t index) const override;
  bool IsNullableColumn(int16_t index) const override;
  int GetColumnCount() const override { return area_->sqld; }
  std::string GetColumnName(int16_t index) const override;
  std::string GetColumnTable(int16_t index) const override;
  std::string GetColumnOwner(int16_t index) const override;
  std::string GetColumnAlias(int16_t index) const override;
  int FindColumn(const std::string &name) const override;
  int GetColumnScale(int16_t index) const override;
  TDbSQLType GetColumnSQLType(int16_t index) const override;
  int GetColumnLength(int16_t index) const override;
  int GetColumnIscType(int16_t index) const override;
  int GetColumnIscSubType(int16_t index) const override;
  int GetColumnIscLength(int16_t index) const override;

protected:
  TDbSQLDA(std::shared_ptr<IDbInterbasePlainDriver> plainDriver, isc_db_handle *database,
           isc_tr_handle *transaction);

  /// \throws runtime::EAssertionFailed "Out of Range." for an index past
  /// the allocated entries.
  void CheckIndex(int16_t index) const;
  XSQLVAR &Var(int16_t index) const;
  /// The null indicator is there and -1.
  bool IsNull(int16_t index) const;

  std::shared_ptr<IDbInterbasePlainDriver> plainDriver_;
  isc_db_handle *database_;
  isc_tr_handle *transaction_;

private:
  XSQLDA *area_;
};

class TDbParamsSQLDA : public TDbSQLDA, public virtual IDbParamsSQLDA {
public:
  TDbParamsSQLDA(std::shared_ptr<IDbInterbasePlainDriver> plainDriver, isc_db_handle *database,
                 isc_tr_handle *transaction)
      : TDbSQLDA(std::move(plainDriver), database, transaction) {}

  void StoreBlob(int16_t index, runtime::TStream &stream) override;
  void StoreNull(int16_t index, bool isNull) override;
  void StoreBoolean(int16_t index, bool value) override;
  void StoreByte(int16_t index, int8_t value) override;
  void StoreShort(int16_t index, int16_t value) override;
  void StoreInteger(int16_t index, int32_t value) override;
  void StoreLong(int16_t index, int64_t value) override;
  void StoreFloat(int16_t index, float value) override;
  void StoreDouble(int16_t index, double value) override;
  void StoreBigDecimal(int16_t index, Extended value) override;
  void StorePChar(int16_t index, const char *value) override;
  void StoreString(int16_t index, const std::string &value) override;
  void StoreBytes(int16_t index, const TByteDynArray &value) override;
  void StoreDate(int16_t index, runtime::TDateTime value) override;
  void StoreTime(int16_t index, runtime::TDateTime value) override;
  void StoreTimestamp(int16_t index, runtime::TDateTime value) override;
  void StoreQuad(int16_t index, const ISC_QUAD &value) override;

private:
  /// Retypes the entry: a new zero-filled buffer of \p length bytes (none
  /// for 0), the type, and the scale unless \p scale is positive.
  void SetColumnType(int16_t index, int length, int type, int scale);
  /// Writes \p size bytes unless the parameter was set null.
  void StoreRaw(int16_t index, const void *value, size_t size);
  void StoreText(int type, int16_t index, const std::string &text);
  void StoreDateTime(int16_t index, runtime::TDateTime value);
  /// \p value as the integer of the server's exact \p type at \p scale,
  /// cut after its last decimal. \throws EDbSQLException for NaN, an
  /// infinity, or a number past that integer's range.
  int64_t ExactValue(int16_t index, Extended value, int type, int scale) const;
  /// Where the parameter, as the server described it, is an integer or a
  /// fixed-point number: refuses \p value as ExactValue.
  void CheckExactValue(int16_t index, Extended value) const;
};

class TDbResultSQLDA : public TDbSQLDA, public virtual IDbResultSQLDA {
public:
  TDbResultSQLDA(std::shared_ptr<IDbInterbasePlainDriver> plainDriver, isc_db_handle *database,
                 isc_tr_handle *transaction)
      : TDbSQLDA(std::move(plainDriver), database, transaction) {}

  int ResizeToDescribed() override;

  void ReadBlobIntoStream(int16_t index, runtime::TStream &stream) override;
  std::string ReadBlobAsString(int16_t index) override;
  runtime::Variant ReadBlobAsVariant(int16_t index) override;
  bool IsColumnNull(int16_t index) const override;
  const char *ReadPChar(int16_t index) override;
  std::string ReadString(int16_t index) override;
  bool ReadBoolean(int16_t index) override;
  int8_t ReadByte(int16_t index) override;
  int16_t ReadShort(int16_t index) override;
  int32_t ReadInteger(int16_t index) override;
  int64_t ReadLong(int16_t index) override;
  float ReadFloat(int16_t index) override;
  double ReadDouble(int16_t index) override;
  Extended ReadBigDecimal(int16_t index) override;
  TByteDynArray ReadBytes(int16_t index) override;
  runtime::TDateTime ReadDate(int16_t index) override;
  runtime::TDateTime ReadTime(int16_t index) override;
  runtime::TDateTime ReadTimestamp(int16_t index) override;
  int32_t ReadMicroseconds(int16_t index) override;
  runtime::Variant ReadValue(int16_t index) override;
  ISC_QUAD ReadQuad(int16_t index) override;

private:
  struct TNumber;
  /// The column as a number or text, by its type and scale.
  TNumber ReadNumber(int16_t index) const;
  [[noreturn]] void ConvertError(int16_t index) const;
  /// The current row's blob, read once per blob identifier.
  const std::string &CachedBlob(int16_t index);

  struct TBlobCache {
    bool Filled = false;
    ISC_QUAD Id{};
    std::string Data;
  };
  std::vector<TBlobCache> blobCache_;
  std::string pchar_;
};

/// Describes the parameters of \p statement into \p params (growing it),
/// prepares its buffers and stores \p values by \p types, UTF-16 texts in
/// \p encoding. \throws EDbSQLException, nothing run, when the statement has
/// not \p expectedCount parameters, or a UTF-16 text a character
/// \p encoding has no bytes for.
void BindInterbaseParameters(const IDbInterbasePlainDriver &plainDriver, const std::string &sql,
                             const TDbVariantDynArray &values, IDbParamsSQLDA &params,
                             isc_stmt_handle *statement, uint16_t dialect, int expectedCount,
                             const std::vector<TDbSQLType> &types,
                             const TDbClientEncoding &encoding = {});

/// Describes the result columns of \p statement into \p columns (growing it)
/// and gives them buffers.
void DescribeResultColumns(const IDbInterbasePlainDriver &plainDriver, isc_db_handle *database,
                           uint16_t dialect, const std::string &sql, isc_stmt_handle *statement,
                           IDbResultSQLDA &columns);
} // namespace vekt::db::interbase
