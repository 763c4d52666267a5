#pragma once

#include "db/core/expression.h"
#include "db/core/interfaces.h"
#include "db/core/result_set.h"
#include "db/core/row_accessor.h"
#include "db/core/variant.h"
#include "db/dataset/field_types.h"
#include "platform/runtime/stream.h"

#include <memory>
#include <string>
#include <vector>

// What the dataset components share: the maps between field types and the
// database's types, the copying of values between result sets and row
// accessors, the parsing of field lists, the comparisons of locating and
// master links, and the blob stream fields write through.
namespace vekt::db::dataset {
class TDataSet;
class TField;
class TParam;
} // namespace vekt::db::dataset

namespace vekt::db::components {
/// A database type's field type; an unknown type is ftUnknown.
dataset::TFieldType ConvertDbcToDatasetType(TDbSQLType value);
/// A field type's database type; a type the components do not carry is stUnknown.
TDbSQLType ConvertDatasetToDbcType(dataset::TFieldType value);
/// One column per field of \p dataSet, in field order, for a row accessor: the
/// mapped type (a wide-string field over 10240 characters is a unicode
/// stream), the field's name, its size as the precision, its display name as
/// the label.
TDbColumnInfoList ConvertFieldsToColumnInfo(const dataset::TDataSet &dataSet);

/// The names of \p dataSet's data fields that can find a row, joined with ",":
/// blobs, memos and byte fields are left out; a name holding a blank or a
/// "-" is quoted.
std::string DefineKeyFields(const dataset::TDataSet &dataSet);

/// A dataset's fields in field order; a field's row-accessor column is its
/// position + 1.
using TDbFieldsLookupTable = std::vector<dataset::TField *>;
TDbFieldsLookupTable CreateFieldsLookupTable(const dataset::TDataSet &dataSet);
/// The row-accessor column of \p field, -1 when the table lacks it.
int DefineFieldIndex(const TDbFieldsLookupTable &table, const dataset::TField *field);
std::vector<int> DefineFieldIndices(const TDbFieldsLookupTable &table,
                                    const std::vector<dataset::TField *> &fields);

/// The fields named or numbered (0-based) in \p text, separated by "," or
/// ";"; \p onlyDataFields tells whether every one is a data field.
/// \throws EDbDatabaseError "Incorrect symbol in field list \"%s\"." for any
/// other token; the framework's field-lookup error for a name that is no field.
std::vector<dataset::TField *> DefineFields(const dataset::TDataSet &dataSet,
                                            const std::string &text, bool &onlyDataFields);
/// DefineFields where "ASC" or "DESC" after a field sets its direction
/// (\p ascending, one per field); before the first field it is a name.
std::vector<dataset::TField *> DefineSortedFields(const dataset::TDataSet &dataSet,
                                                  const std::string &text,
                                                  std::vector<bool> &ascending,
                                                  bool &onlyDataFields);
/// For each default variable of \p expression, in order, the field of that
/// name or null; none for an empty expression.
std::vector<dataset::TField *> DefineFilterFields(const dataset::TDataSet &dataSet,
                                                  const IDbExpression &expression);
/// Sets variable i to the current row's value of \p fields[i], read by the
/// field's type (null for a null column); a variable with no field, or with a
/// field of no column, keeps its value.
void CopyDataFieldsToVars(const std::vector<dataset::TField *> &fields, IDbResultSet &resultSet,
                          IDbVariablesList &variables);

/// Sets statement parameter \p index from \p param by its data type; a null
/// one binds null of the mapped database type. \throws runtime::ERangeError
/// for a small integer outside 16 bits; EDbDatabaseError
/// SUnsupportedParameterType naming the parameter for a type without a
/// setter.
void SetStatementParam(IDbPreparedStatement &statement, int index, const dataset::TParam &param);

/// Copies the current row of \p resultSet into \p rowAccessor's row: each
/// data or internal calculated field whose FieldNo is one of the result's
/// columns, read and stored by the field's type, null when the column is.
void FetchFromResultSet(IDbResultSet &resultSet, const TDbFieldsLookupTable &table,
                        TDbRowAccessor &rowAccessor);
/// Writes the data fields of \p rowAccessor's row into the current row of
/// \p resultSet through its update operations.
void PostToResultSet(IDbResultSet &resultSet, const TDbFieldsLookupTable &table,
                     TDbRowAccessor &rowAccessor);

/// The values of \p fields at the current row of \p resultSet (each read
/// from its FieldNo column) or of \p rowAccessor (from the column at the same
/// position of \p indices); null values stay null.
TDbVariantDynArray RetrieveDataFieldsFromResultSet(const std::vector<dataset::TField *> &fields,
                                                   IDbResultSet &resultSet);
TDbVariantDynArray RetrieveDataFieldsFromRowAccessor(const std::vector<dataset::TField *> &fields,
                                                     const std::vector<int> &indices,
                                                     TDbRowAccessor &rowAccessor);

/// Converts each non-null key value to suit its field's column in \p
/// resultSet, for CompareDataFields: texts for a partial key (upper-cased
/// when \p caseInsensitive), else the column type's kind.
/// \throws EDbVariantException when a key cannot take that kind.
void PrepareValuesForComparison(const std::vector<dataset::TField *> &fields,
                                TDbVariantDynArray &keyValues, IDbResultSet &resultSet,
                                bool caseInsensitive, bool partialKey);
/// Whether the current row of \p resultSet holds \p keyValues (prepared as
/// above) in \p fields: nulls match nulls, floats within 0.00001, texts by
/// prefix for a partial key.
bool CompareDataFields(const std::vector<dataset::TField *> &fields,
                       const TDbVariantDynArray &keyValues, IDbResultSet &resultSet,
                       bool caseInsensitive, bool partialKey);
/// Whether \p rowValues hold \p keyValues, pair by pair, for key fields that
/// are not all data fields.
bool CompareFieldsFromResultSet(const TDbVariantDynArray &keyValues,
                                const TDbVariantDynArray &rowValues, bool caseInsensitive,
                                bool partialKey);
/// Whether the current row of \p resultSet holds \p masterField's value in
/// \p detailField's column (a master link); False for a field of no column.
bool CompareKeyFields(const dataset::TField &detailField, IDbResultSet &resultSet,
                      const dataset::TField &masterField);

/// The memory stream a blob field writes through. Reading modes start with
/// the blob's bytes; writing modes put the stream's bytes into the blob when
/// the stream goes and tell the field's dataset the field changed (an error
/// of that goes to the application's exception handler).
class TDbBlobStream : public runtime::TMemoryStream {
public:
  TDbBlobStream(dataset::TField &field, std::shared_ptr<IDbBlob> blob,
                dataset::TBlobStreamMode mode);
  ~TDbBlobStream() override;

private:
  dataset::TField &field_;
  std::shared_ptr<IDbBlob> blob_;
  dataset::TBlobStreamMode mode_;
};
} // namespace vekt::db::components
