/*
 * Turns text property lines into the binary parameter blocks that the Interbase client reads when
 * it attaches to a database or starts a transaction. Both builders walk their lines in order, look
 * each name up in a static table through FindParam, and let the entry's kind decide which bytes
 * are appended. Unknown names are skipped, while values that cannot be encoded throw. Both finish
 * through BlockLength, which guards the client's 16-bit size.
 */
#include "db/drivers/interbase/param_blocks.h"

#include "db/core/interfaces.h"
#include "platform/runtime/exception.h"
#include "platform/runtime/format.h"
#include "platform/runtime/numbers.h"
#include "platform/runtime/text.h"

#include <span>

namespace vekt::db::interbase {
#include "db/drivers/interbase/param_blocks.inc"

// Two 8-byte pointers around a 4-byte length and 4 bytes of padding make 24. A changed field would
// shift what the client reads.
static_assert(sizeof(TDbInterbaseTEB) == 24, "the client's layout on 64-bit Linux");

// The entry named \p name in any letter case, past the first entry; null
// when none.
static const TDbIbParam *FindParam(std::span<const TDbIbParam> table, std::string_view prefix,
                                   std::string_view name) {
  std::string lower = runtime::AnsiLowerCase(name);
  if (!lower.starts_with(prefix))
    return nullptr;
  // The first entry is skipped because it is the block's version, which callers may not set by
  // name.
  for (const TDbIbParam &param : table.subspan(1))
    if (lower == param.Name)
      return &param;
  return nullptr;
}

uint16_t FindDatabaseParamCode(std::string_view name) {
  const TDbIbParam *param = FindParam(DatabaseParams, "isc_dpb_", name);
  return param ? param->Code : 0;
}

uint16_t FindTransactionParamCode(std::string_view name) {
  const TDbIbParam *param = FindParam(TransactionParams, "isc_tpb_", name);
  return param ? param->Code : 0;
}

// The code, the length byte and the text of a text item.
static void AppendText(std::string &block, uint16_t code, std::string_view name,
                       std::string_view text) {
  // One length byte: a longer text would run into the items after it.
  if (text.size() > 255)
    throw EDbSQLException(
        runtime::Format("The value of %s is longer than 255 bytes", std::string(name)));
  // These are raw bytes, not digits: a text "abc" is written as the code, the byte 3 and then the
  // three letters.
  block += static_cast<char>(code);
  block += static_cast<char>(text.size());
  block += text;
}

// The length as the client's 16-bit counter.
static uint16_t BlockLength(const std::string &block) {
  if (block.size() > 65535)
    throw runtime::EIntOverflow();
  return static_cast<uint16_t>(block.size());
}

std::string BuildDatabaseParamBlock(const runtime::TStringList &lines, uint16_t &length,
                                    uint16_t &dialect) {
  std::string block(1, '\1'); // the block's version
  for (int i = 0; i < lines.Count(); ++i) {
    const std::string &line = lines[i];
    // Only the first delimiter is dropped, so later '=' signs and blanks stay in the value:
    // "isc_dpb_set_db_sql_dialect=3" gives the value "3".
    size_t split = line.find_first_of(" =\t\n\r");
    if (split == std::string::npos)
      continue; // no delimiter: no name
    std::string_view name(line.data(), split);
    std::string_view value = std::string_view(line).substr(split + 1);
    const TDbIbParam *param = FindParam(DatabaseParams, "isc_dpb_", name);
    if (!param)
      continue;
    auto code = static_cast<char>(param->Code);
    switch (param->Kind) {
    case TDbIbParamKind::Byte:
      block += {code, '\1', static_cast<char>(runtime::StrToInt(value) & 0xFF)};
      break;
    case TDbIbParamKind::Fixed2:
      block += {code, '\1', '\2'};
      break;
    case TDbIbParamKind::Fixed0:
      block += {code, '\1', '\0'};
      break;
    case TDbIbParamKind::Int4: {
      auto number = static_cast<uint32_t>(runtime::StrToInt(value));
      block += {code, '\4'};
      // Shifting fixes the byte order whatever the host's own is: 300 is written as 2C 01 00 00,
      // and a negative number as its two's complement.
      for (int shift = 0; shift < 32; shift += 8)
        block += static_cast<char>((number >> shift) & 0xFF);
      break;
    }
    case TDbIbParamKind::Text:
      AppendText(block, param->Code, name, value);
      break;
    case TDbIbParamKind::Dialect: {
      // Text that is not a number becomes dialect 0 here instead of throwing, unlike the Byte and
      // Int4 kinds.
      int number = runtime::StrToIntDef(value, 0);
      if (number < 0 || number > 65535)
        throw runtime::ERangeError();
      dialect = static_cast<uint16_t>(number);
      break;
    }
    default:
      break;
    }
  }
  length = BlockLength(block);
  return block;
}

std::unique_ptr<TDbTransactionParamBlock>
BuildTransactionParamBlock(const runtime::TStringList &lines, isc_db_handle *databaseHandle) {
  auto result = std::make_unique<TDbTransactionParamBlock>();
  std::string tpb;
  bool isolation = false;
  for (int i = 0; i < lines.Count(); ++i) {
    const std::string &line = lines[i];
    size_t equals = line.find('=');
    // Any line with '=' ends in this branch, so an option such as "isc_tpb_nowait=1" is skipped,
    // not read as the plain option.
    if (equals != std::string::npos) {
      // A table reservation: "isc_tpb_lock_read=T" or "isc_tpb_lock_write=T".
      const TDbIbParam *param =
          FindParam(TransactionParams, "isc_tpb_", std::string_view(line).substr(0, equals));
      if (param && param->Kind == TDbIbParamKind::Text)
        AppendText(tpb, param->Code, param->Name, std::string_view(line).substr(equals + 1));
      continue;
    }
    const TDbIbParam *param = FindParam(TransactionParams, "isc_tpb_", line);
    if (!param || param->Kind != TDbIbParamKind::Code)
      continue; // unknown, or a reservation without its table
    tpb += static_cast<char>(param->Code);
    // Codes 1, 2 and 15 are consistency, concurrency and read_committed. Without one of them the
    // collected options are dropped below, and the length stays 0 and the pointer null.
    isolation = isolation || param->Code == 1 || param->Code == 2 || param->Code == 15;
  }
  uint16_t length = BlockLength(tpb);
  if (length > 0 && isolation) {
    // The text is moved into the result before its address is taken, since Teb.Tpb must point into
    // the string that lives as long as the result.
    result->Tpb = std::move(tpb);
    result->Teb.TpbLength = length;
    result->Teb.Tpb = result->Tpb.c_str();
  }
  // Only the pointer is stored, so the caller's handle must outlive the use of this block.
  result->Teb.DatabaseHandle = databaseHandle;
  return result;
}
} // namespace vekt::db::interbase
