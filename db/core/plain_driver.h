#pragma once

#include "db/core/object.h"

#include <cstdint>
#include <string>

// Plain drivers: one interface per client library, offering its entry points
// as operations. Handles are the library's own records, passed through opaque.
namespace vekt::db {
class IDbPlainDriver : public virtual IInterface {
public:
  /// The protocol name of the URL, e.g. "postgresql-8.x".
  virtual std::string GetProtocol() const = 0;
  virtual std::string GetDescription() const = 0;
  /// Loads the client library unless it is loaded already.
  /// \throws runtime::Exception the loader's error.
  virtual void Initialize() = 0;
};

using PMYSQL = void *;       // the client's connection record
using PMYSQL_FIELD = void *; // a field description of a result

/// The MySQL client library. Operations never raise: callers read the
/// error text and code.
class IDbMySQLPlainDriver : public virtual IDbPlainDriver {
public:
  /// The last call's message on \p handle (zero-terminated 8-bit text).
  virtual std::string GetLastError(PMYSQL handle) = 0;
  /// 0 when the last call on \p handle succeeded.
  virtual int GetLastErrorCode(PMYSQL handle) = 0;
  /// MySQL's type code (0 decimal ... 254 string).
  virtual uint8_t GetFieldType(PMYSQL_FIELD field) = 0;
  virtual int GetFieldLength(PMYSQL_FIELD field) = 0;
  virtual int GetFieldDecimals(PMYSQL_FIELD field) = 0;
};
} // namespace vekt::db
