#pragma once

#include "db/core/result_set.h"
#include "db/drivers/ado/plain_ado.h"

#include <memory>
#include <string>
#include <vector>

// An open ADO recordset as a result set: columns described once from the
// fields and the column information behind them, moves on ADO's cursor, and
// each value read from the current field and converted on demand.
namespace vekt::db::ado {
class TDbAdoResultSet : public TDbAbstractResultSet {
public:
  /// Opens at once. \throws EDbSQLException "Cannot retrieve Resultset
  /// data" for a missing or closed recordset.
  TDbAdoResultSet(std::shared_ptr<IDbStatement> statement, std::shared_ptr<Recordset15> recordset,
                  const std::string &sql);
  ~TDbAdoResultSet() override;

  void Open() override;
  /// The first call lands on the first row; false once past the last.
  bool Next() override;
  /// Releases the recordset.
  void Close() override;
  /// Null or empty.
  bool IsNull(int columnIndex) override;
  /// Trailing blanks dropped. \throws runtime::EVariantError for a value
  /// that is no text.
  std::string GetString(int columnIndex) override;
  std::u16string GetUnicodeString(int columnIndex) override;
  /// The numeric, Boolean and date getters answer 0 (False) for a value
  /// that does not convert.
  bool GetBoolean(int columnIndex) override;
  int8_t GetByte(int columnIndex) override;
  int16_t GetShort(int columnIndex) override;
  int32_t GetInt(int columnIndex) override;
  int64_t GetLong(int columnIndex) override;
  float GetFloat(int columnIndex) override;
  double GetDouble(int columnIndex) override;
  Extended GetBigDecimal(int columnIndex) override;
  TByteDynArray GetBytes(int columnIndex) override;
  /// The whole date-time value to its second, whichever of the three is
  /// asked.
  runtime::TDateTime GetDate(int columnIndex) override;
  runtime::TDateTime GetTime(int columnIndex) override;
  runtime::TDateTime GetTimestamp(int columnIndex) override;
  /// What a date holds past the second the getters read.
  int32_t GetMicroseconds(int columnIndex) override;
  /// Text or bytes in a blob; null for other values.
  std::shared_ptr<IDbBlob> GetBlob(int columnIndex) override;
  /// The recordset's 1-based position; -1 at either end.
  int GetRow() const override;
  /// Rows from 1 count from the first row; below 1 from the last (-1 is
  /// the last row, 0 the one before it).
  bool MoveAbsolute(int row) override;

private:
  const TAdoVariant &FieldValue(int columnIndex);
  /// Sets WasNull; true when the column holds no value.
  bool CheckNull(int columnIndex);
  double FloatValue(int columnIndex);
  /// A date-time to its second: a date's whole seconds, any other value's
  /// number.
  runtime::TDateTime DateTimeValue(int columnIndex);

  std::shared_ptr<Recordset15> recordset_;
  int columnCount_ = 0;
  bool firstRowPending_ = false;
};
} // namespace vekt::db::ado
