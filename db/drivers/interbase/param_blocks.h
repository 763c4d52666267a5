#pragma once

#include "platform/runtime/string_list.h"

#include <ibase.h> // the client's handle types

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

// The database and transaction parameter blocks of the client library, built
// from "name=value" property lines (database) and option-name lines
// (transaction).
namespace vekt::db::interbase {
/// How an item of a parameter is written.
enum class TDbIbParamKind : uint8_t {
  Never,   // the block's version: not an input name
  Ignored, // known, not written
  Byte,    // code, 1, the value's low byte
  Fixed2,  // code, 1, 2
  Fixed0,  // code, 1, 0
  Int4,    // code, 4, the value's 4 bytes, least significant first
  Text,    // code, length byte, the text
  Dialect, // not written: sets the connection's dialect
  Code     // the code alone
};

struct TDbIbParam {
  const char *Name;
  uint16_t Code;
  TDbIbParamKind Kind;
};

/// The code of a "isc_dpb_" name in any letter case; 0 for any other name
/// and for "isc_dpb_version1".
uint16_t FindDatabaseParamCode(std::string_view name);
/// The same for "isc_tpb_" names.
uint16_t FindTransactionParamCode(std::string_view name);

/// The block of the lines whose name (the text before the first blank, '=',
/// tab or line break) is a parameter name, in line order, after the version
/// byte; \p length receives its size. An "isc_dpb_set_db_sql_dialect" line
/// sets \p dialect instead. Lines of other names are skipped.
/// \throws runtime::EConvertError for a number that does not read,
/// runtime::ERangeError for a dialect outside 0..65535, EDbSQLException for a
/// text over 255 bytes, runtime::EIntOverflow for a block over 65,535 bytes.
std::string BuildDatabaseParamBlock(const runtime::TStringList &lines, uint16_t &length,
                                    uint16_t &dialect);

/// The client's transaction existence block: what isc_start_multiple takes.
struct TDbInterbaseTEB {
  isc_db_handle *DatabaseHandle;
  int32_t TpbLength;
  const char *Tpb;
};

/// A transaction existence block with the parameter block it points to.
class TDbTransactionParamBlock {
public:
  TDbTransactionParamBlock() = default;
  TDbTransactionParamBlock(const TDbTransactionParamBlock &) = delete;
  TDbTransactionParamBlock &operator=(const TDbTransactionParamBlock &) = delete;

  TDbInterbaseTEB Teb{};
  std::string Tpb;
};

/// The block of the lines that are a transaction option name in any letter
/// case, each line whole ("isc_tpb_nowait"); a table is reserved by the line
/// "isc_tpb_lock_read=T" or "isc_tpb_lock_write=T". Unless one line names an
/// isolation level (consistency, concurrency, read_committed) no block is
/// passed, and the transaction gets the server's defaults.
/// \throws EDbSQLException for a table name over 255 bytes,
/// runtime::EIntOverflow for a block over 65,535 bytes.
std::unique_ptr<TDbTransactionParamBlock>
BuildTransactionParamBlock(const runtime::TStringList &lines, isc_db_handle *databaseHandle);
} // namespace vekt::db::interbase
