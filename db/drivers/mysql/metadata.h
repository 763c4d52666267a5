#pragma once

#include "db/core/metadata.h"

// What a MySQL connection tells of its server and catalog.
namespace vekt::db::mysql {
/// The base's answers for now.
class TDbMySQLDatabaseMetadata : public TDbAbstractDatabaseMetadata {
public:
  using TDbAbstractDatabaseMetadata::TDbAbstractDatabaseMetadata;
};
} // namespace vekt::db::mysql
