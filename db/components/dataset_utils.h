#pragma once

#include "db/core/interfaces.h"
#include "db/core/result_set.h"
#include "db/dataset/field_types.h"

#include <string>

// What the dataset components share: the maps between field types and the
// database's types.
namespace vekt::db::dataset {
class TDataSet;
}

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
} // namespace vekt::db::components
