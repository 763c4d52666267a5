#pragma once

#include "db/core/metadata.h"

// The catalog of an ADO connection.
namespace vekt::db::ado {
class TDbAdoDatabaseMetadata : public TDbAbstractDatabaseMetadata {
public:
  using TDbAbstractDatabaseMetadata::TDbAbstractDatabaseMetadata;
};
} // namespace vekt::db::ado
