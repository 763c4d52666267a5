#pragma once

#include "db/core/interfaces.h"
#include "db/dataset/field_types.h"

// What the dataset components share: the maps between field types and the
// database's types.
namespace vekt::db::components {
/// A database type's field type; an unknown type is ftUnknown.
dataset::TFieldType ConvertDbcToDatasetType(TDbSQLType value);
/// A field type's database type; a type the components do not carry is stUnknown.
TDbSQLType ConvertDatasetToDbcType(dataset::TFieldType value);
} // namespace vekt::db::components
