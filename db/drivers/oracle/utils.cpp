/*
 * Carries parameter values from the driver's variants into the buffers that OCI reads, and wraps
 * the statement-handle calls around them. A set of variables is allocated, each gets a type and a
 * buffer, is filled before an execution and reset after it, and the set is freed together with its
 * descriptors. Buffers are bound by address, so a replaced one has to be bound again. A checked
 * OCI status that means failure becomes a logged exception in one place. For a query, the handles
 * and parameters pass to a result set, which may be wrapped in a cached one.
 */
#include "db/drivers/oracle/utils.h"

#include "db/core/cached_result_set.h"
#include "db/core/client_text.h"
#include "db/core/driver_manager.h"
#include "db/core/messages.h"
#include "db/core/resolver.h"
#include "db/core/utilities.h"
#include "db/drivers/oracle/connection.h"
#include "db/drivers/oracle/result_set.h"
#include "platform/runtime/currency.h"
#include "platform/runtime/format.h"
#include "platform/runtime/numbers.h"
#include "platform/runtime/text.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace vekt::db::oracle {
using enum TDbSQLType;
using enum TDbLoggingCategory;

// Turns a failing status into a log entry and an exception. OCI_ERROR takes its code and text from
// the error handle; the statuses in the table, OCI_SUCCESS_WITH_INFO among them, raise with their
// own value as the code and their name as the message.
void CheckOracleError(const IDbOraclePlainDriver &plainDriver, OCIError *errorHandle, sword status,
                      TDbLoggingCategory category, const std::string &logMessage) {
  static const std::pair<sword, const char *> names[] = {
      {OCI_SUCCESS_WITH_INFO, "OCI_SUCCESS_WITH_INFO"},
      {OCI_NEED_DATA, "OCI_NEED_DATA"},
      {OCI_NO_DATA, "OCI_NO_DATA"},
      {OCI_INVALID_HANDLE, "OCI_INVALID_HANDLE"},
      {OCI_STILL_EXECUTING, "OCI_STILL_EXECUTING"},
      {OCI_CONTINUE, "OCI_CONTINUE"}};
  std::string message;
  sb4 code = 0;
  if (status == OCI_ERROR) {
    OraText text[256] = {};
    // The size passed is one less than the array, so the zeroed last byte still ends the text when
    // it is read as a C string.
    plainDriver.OCIErrorGet(errorHandle, 1, nullptr, &code, text, 255, OCI_HTYPE_ERROR);
    message = reinterpret_cast<const char *>(text);
  } else {
    for (const auto &[value, name] : names)
      if (status == value) {
        message = name;
        code = status;
      }
  }
  // OCI_SUCCESS matches no name, leaves the code at 0 and returns here.
  if (code == 0 || message.empty())
    return;
  DriverManager()->LogError(category, plainDriver.GetProtocol(), logMessage, code, message);
  throw EDbSQLException::CreateWithCode(code, runtime::Format("SQL Error: %s", message));
}

// ---- value buffers ----

TDbOracleVar &TDbOracleVars::operator[](int index) {
  // Indexes count from 1, like OCI bind positions, so index 1 is element 0 of the vector.
  if (index < 1 || index > AllocNum)
    throw runtime::ERangeError();
  return Variables[static_cast<size_t>(index - 1)];
}

void AllocateOracleVars(const IDbOraclePlainDriver &plainDriver, TDbOracleVarsPtr &vars,
                        int count) {
  // The old set is released first, so a refused count leaves vars empty rather than holding the
  // earlier set.
  FreeOracleVars(plainDriver, vars);
  if (count < 0 || count > MaxOracleVars)
    throw runtime::ERangeError();
  vars = std::make_unique<TDbOracleVars>();
  vars->AllocNum = count;
  // The vector gets its final size at once. Binding hands out addresses inside the elements, so
  // they must not move afterwards.
  vars->Variables.resize(static_cast<size_t>(count));
}

// Tells which type codes keep a descriptor pointer in their buffer; 0 means the buffer holds the
// value itself. Allocation and release both ask here, so a new descriptor type has to be added in
// this one place.
static ub4 DescriptorKind(ub2 typeCode) {
  switch (typeCode) {
  case SQLT_CLOB:
  case SQLT_BLOB:
    return OCI_DTYPE_LOB;
  case SQLT_TIMESTAMP:
    return OCI_DTYPE_TIMESTAMP;
  default:
    return 0;
  }
}

// The descriptor a LOB or timestamp buffer holds.
static void *&Descriptor(TDbOracleVar &var) {
  // Returns a reference into the buffer, so OCIDescriptorAlloc can store the new pointer there.
  // The buffer must already be at least a pointer wide.
  return *reinterpret_cast<void **>(var.Buffer.data());
}

void FreeOracleVars(const IDbOraclePlainDriver &plainDriver, TDbOracleVarsPtr &vars) {
  if (!vars)
    return;
  for (TDbOracleVar &var : vars->Variables) {
    var.Blob.reset(); // frees its temporary LOB while the locator lives
    // A variable of unknown type keeps its requested code but has no buffer, so emptiness is
    // tested before the pointer is read. A zeroed buffer reads as a null descriptor and is
    // skipped.
    if (const ub4 kind = DescriptorKind(var.TypeCode);
        kind && !var.Buffer.empty() && Descriptor(var))
      plainDriver.OCIDescriptorFree(Descriptor(var), kind);
  }
  vars.reset();
}

// Replaces the buffer with zeroed storage. Size 0 still gets one byte, so Data points at real
// memory while Length stays 0. An address bound earlier may be stale after this call.
static void SetBuffer(TDbOracleVar &var, size_t size) {
  var.Buffer.assign(std::max<size_t>(size, 1), 0);
  var.Length = static_cast<sb4>(size);
  var.Data = var.Buffer.data();
}

// Chooses the external type and buffer for a column or parameter; the requested code matters only
// for big decimals, streams and unknown types. Do not repeat it on a variable that holds a
// descriptor: SetBuffer would wipe the pointer before it could be freed.
void InitializeOracleVar(const IDbOraclePlainDriver &plainDriver, IDbOracleConnection &connection,
                         TDbOracleVar &var, TDbSQLType sqlType, ub2 requestedCode, int size) {
  // DataSize is a ub2, so a size above 65535 could not be kept in it.
  if (size < 0 || size > std::numeric_limits<ub2>::max())
    throw runtime::ERangeError();
  var.ColType = sqlType;
  var.TypeCode = requestedCode;
  var.DataSize = static_cast<ub2>(size);
  // Four bytes are added for the length that precedes the data in the long types: 2000 gives 2004.
  // Size 0 means no known limit and gives 131072 + 4.
  const auto longSize = [&] { return size == 0 ? 131076 : static_cast<size_t>(size) + 4; };
  switch (sqlType) {
  case stBoolean: // 1 or 0
  case stByte:
  case stShort:
  case stInteger:
  case stLong:
    var.TypeCode = SQLT_INT;
    SetBuffer(var, 4);
    break;
  case stBigDecimal:
    if (requestedCode == SQLT_VNU) { // a parameter: exact, in no NLS's form
      SetBuffer(var, OracleNumberSize);
      break;
    }
    // With another requested code a big decimal is handled as an eight-byte double.
    [[fallthrough]];
  case stFloat:
  case stDouble:
    var.TypeCode = SQLT_FLT;
    SetBuffer(var, 8);
    break;
  case stString:
  case stUnicodeString: // as Windows-1252 text
    var.TypeCode = SQLT_STR;
    // One byte more for the terminator: size 10 gives a buffer of 11.
    SetBuffer(var, static_cast<size_t>(size) + 1);
    break;
  case stBytes:
    var.TypeCode = SQLT_BIN;
    SetBuffer(var, static_cast<size_t>(size));
    break;
  case stDate:
  case stTime:
  case stTimestamp:
    var.TypeCode = SQLT_TIMESTAMP;
    SetBuffer(var, sizeof(void *));
    break;
  case stAsciiStream:
  case stUnicodeStream:
  case stBinaryStream:
    if (requestedCode == SQLT_CLOB || requestedCode == SQLT_BLOB) {
      SetBuffer(var, sizeof(void *));
    } else {
      var.TypeCode = sqlType == stBinaryStream ? SQLT_LVB : SQLT_LVC;
      SetBuffer(var, longSize());
    }
    break;
  default: // stUnknown: no buffer
    return;
  }
  // This has to follow SetBuffer, since the new descriptor's pointer is written into the buffer
  // itself.
  if (const ub4 kind = DescriptorKind(var.TypeCode))
    plainDriver.OCIDescriptorAlloc(connection.GetEnvironmentHandle(), &Descriptor(var), kind, 0,
                                   nullptr);
}

namespace {
// Binds \p var at \p position with its buffer as it is now.
void Bind(const IDbOraclePlainDriver &plainDriver, OCIStmt *statementHandle, OCIError *errorHandle,
          int position, TDbOracleVar &var, const std::string &logText) {
  // OCI keeps the addresses of the data and the indicator and reads them at execution. The
  // variable must therefore stay in place, and its buffer must not be replaced without another
  // bind.
  sword status = plainDriver.OCIBindByPos(
      statementHandle, &var.BindHandle, errorHandle, static_cast<ub4>(position), var.Data,
      var.Length, var.TypeCode, &var.Indicator, nullptr, nullptr, 0, nullptr, OCI_DEFAULT);
  CheckOracleError(plainDriver, errorHandle, status, lcExecute, logText);
}

// Copies \p bytes (\p extra zero bytes after them) into the buffer; one too
// small is replaced by one of the value's size, bound again.
void StoreBytes(const IDbOraclePlainDriver &plainDriver, OCIStmt *statementHandle,
                OCIError *errorHandle, int position, TDbOracleVar &var, const std::string &bytes,
                size_t extra) {
  const size_t needed = bytes.size() + extra;
  // Raw bytes carry no terminator: their length is the bound size.
  const bool rebind = extra == 0 ? needed != static_cast<size_t>(var.Length)
                                 : needed > static_cast<size_t>(var.Length);
  // With a bound length of 11, the text "abc" needs 4 bytes and fits, so the bind stays. Raw bytes
  // bound at 10 are bound again for a value of 3, because otherwise the server would take all 10.
  if (rebind) {
    SetBuffer(var, needed);
    // LoadOracleVars saved the old address before this call. Without the update, UnloadOracleVars
    // would bring back a pointer to the replaced buffer.
    var.DupData = var.Data;
    Bind(plainDriver, statementHandle, errorHandle, position, var, "");
  }
  std::memcpy(var.Data, bytes.data(), bytes.size());
  if (extra)
    static_cast<char *>(var.Data)[bytes.size()] = '\0';
}

// Gives a LOB parameter one form to read from: a value that already carries a blob is returned as
// it is, anything else is turned into text and wrapped in a new in-memory blob.
std::shared_ptr<IDbBlob> BlobOf(const TDbVariant &value) {
  if (auto blob = std::dynamic_pointer_cast<IDbBlob>(SoftVariantManager()->GetAsInterface(value)))
    return blob;
  auto blob = std::make_shared<TDbAbstractBlob>();
  blob->SetString(SoftVariantManager()->GetAsString(value));
  return blob;
}

// A stream parameter given no blob at all (SetBlob with none) is a null.
bool IsNullValue(const TDbVariant &value) {
  return DefaultVariantManager()->IsNull(value) ||
         (value.VType == TDbVariantType::vtInterface && !value.VInterface);
}

// The digits of a big decimal: every one of a currency, else its float text.
std::string BigDecimalDigits(const TDbVariant &value, int position) {
  const Extended number = SoftVariantManager()->GetAsFloat(value);
  // Infinity and NaN have no digits to encode, so they are refused here, while the parameter's
  // position is still known for the message.
  if (!std::isfinite(number))
    throw EDbSQLException(
        runtime::Format(SNonFiniteIsNotExact, position, std::string(NonFiniteName(number))));
  runtime::Currency currency;
  return TryFourDecimals(number, currency) ? CurrencyToSqlText(currency) : FloatToSqlText(number);
}
} // namespace

// Encodes decimal text as Oracle's NUMBER with a leading length byte. The result is an exponent
// byte in base 100, then one byte per pair of digits. For "-12.5" the digits are 125 and place is
// 2; padding gives the pairs 12 and 50 and power 0, so the bytes are 4, 62, 89, 51, 102. For
// "12.5" they are 3, 193, 13, 51.
std::string OracleNumber(std::string_view text) {
  bool negative = false;
  std::string digits;
  int point = -1, exponent = 0;
  size_t at = 0;
  if (at < text.size() && (text[at] == '-' || text[at] == '+'))
    negative = text[at++] == '-';
  for (; at < text.size() && text[at] != 'E' && text[at] != 'e'; ++at) {
    if (text[at] == '.')
      point = static_cast<int>(digits.size());
    else if (runtime::IsDigit(text[at]))
      digits += text[at];
    else
      throw runtime::EConvertError("'" + std::string(text) + "' is not a valid number");
  }
  if (at < text.size() && !runtime::TryStrToInt(std::string(text.substr(at + 1)), exponent))
    throw runtime::EConvertError("'" + std::string(text) + "' is not a valid number");
  // The value is 0.<digits> times 10 to the power of `place`.
  int place = (point < 0 ? static_cast<int>(digits.size()) : point) + exponent;
  const size_t first = digits.find_first_not_of('0');
  if (first == std::string::npos)
    return std::string("\x01\x80", 2); // zero: one byte after the length
  // Each leading zero removed lowers place by one, while trailing zeros go without changing it.
  // "0.05" has digits 005 and place 1, which become 5 and -1.
  digits.erase(0, first);
  place -= static_cast<int>(first);
  digits.erase(digits.find_last_not_of('0') + 1);
  // Base 100: pairs of digits, the first holding the units of its power.
  if (place % 2 != 0) {
    // An odd place would split a base-100 digit, so a zero is put in front: "5" with place 1
    // becomes "05" with place 2, the pair 5 at power 0. This also makes the division by two below
    // exact for negative places.
    digits.insert(0, 1, '0');
    ++place;
  }
  if (digits.size() % 2 != 0)
    digits += '0';
  const int power = place / 2 - 1;
  // These bounds keep the exponent within one byte: 0xC1 + 62 is 0xFF and 0xC1 - 65 is 0x80. Forty
  // digits make twenty pairs, the most the format holds.
  if (power < -65 || power > 62 || digits.size() > 40)
    throw runtime::ERangeError();
  std::string number(1, static_cast<char>(negative ? 0x3E - power : 0xC1 + power));
  for (size_t i = 0; i < digits.size(); i += 2) {
    const int pair = (digits[i] - '0') * 10 + (digits[i + 1] - '0');
    number += static_cast<char>(negative ? 101 - pair : pair + 1);
  }
  // A negative number ends with 102 so that it sorts properly against longer ones; with all twenty
  // pairs present there is no room for it and it is left out.
  if (negative && number.size() < 21)
    number += static_cast<char>(102);
  return static_cast<char>(number.size()) + number;
}

// Fills the first ActualNum variables for one execution. Run UnloadOracleVars before loading
// again: a null sets Data to nullptr, and a second load would save that nullptr in DupData as the
// buffer's address.
void LoadOracleVars(const IDbOraclePlainDriver &plainDriver,
                    const std::shared_ptr<IDbOracleConnection> &connection,
                    OCIStmt *statementHandle, OCIError *errorHandle,
                    const std::vector<TDbVariant> &values, TDbOracleVars &vars) {
  const IDbVariantManager &soft = *SoftVariantManager();
  for (int i = 1; i <= vars.ActualNum; ++i) {
    TDbOracleVar &var = vars[i];
    var.DupData = var.Data;
    const TDbVariant none;
    // A parameter with no value supplied is sent as null.
    const TDbVariant &value = static_cast<size_t>(i) <= values.size() ? values[i - 1] : none;
    if (IsNullValue(value)) {
      // The indicator is what makes the bound value null for the server; the buffer keeps its old
      // content, and DupData its address.
      var.Indicator = -1;
      var.Data = nullptr;
      continue;
    }
    var.Indicator = 0;
    switch (var.TypeCode) {
    case SQLT_INT: {
      const int64_t number =
          var.ColType == stBoolean ? (soft.GetAsBoolean(value) ? 1 : 0) : soft.GetAsInteger(value);
      // The buffer is four bytes for every integer type, stLong included, so 3000000000 raises an
      // error instead of being cut.
      if (number < std::numeric_limits<int32_t>::min() ||
          number > std::numeric_limits<int32_t>::max())
        throw runtime::ERangeError();
      const auto stored = static_cast<int32_t>(number);
      std::memcpy(var.Data, &stored, sizeof stored);
      break;
    }
    case SQLT_FLT: {
      const auto stored = static_cast<double>(soft.GetAsFloat(value));
      std::memcpy(var.Data, &stored, sizeof stored);
      break;
    }
    case SQLT_VNU: {
      const std::string number = OracleNumber(BigDecimalDigits(value, i));
      std::memcpy(var.Data, number.data(), number.size());
      break;
    }
    case SQLT_STR:
      // The driver sends every text in Windows-1252.
      StoreBytes(plainDriver, statementHandle, errorHandle, i, var, ParamText(value, {}), 1);
      break;
    case SQLT_BIN:
      StoreBytes(plainDriver, statementHandle, errorHandle, i, var, soft.GetAsString(value), 0);
      break;
    case SQLT_TIMESTAMP: {
      // The descriptor allocated with the variable is overwritten in place, so no new bind is
      // needed. A time with 250 milliseconds passes 250000000 as its fraction.
      int year, month, day, hour, minute, second, msec;
      runtime::DecodeDateTime(soft.GetAsDateTime(value), year, month, day, hour, minute, second,
                              msec);
      // The descriptor's fraction counts nanoseconds.
      sword status = plainDriver.OCIDateTimeConstruct(
          connection->GetEnvironmentHandle(), errorHandle,
          static_cast<OCIDateTime *>(Descriptor(var)), static_cast<sb2>(year),
          static_cast<ub1>(month), static_cast<ub1>(day), static_cast<ub1>(hour),
          static_cast<ub1>(minute), static_cast<ub1>(second), static_cast<ub4>(msec) * 1000000,
          nullptr, 0);
      CheckOracleError(plainDriver, errorHandle, status, lcOther, "");
      break;
    }
    case SQLT_CLOB:
    case SQLT_BLOB: {
      const std::string content = BlobOf(value)->GetString();
      auto blob = std::make_shared<TDbOracleBlob>(
          connection->GetPlainDriver(), var.ColType, static_cast<OCILobLocator *>(Descriptor(var)),
          connection, content.data(), static_cast<int>(content.size()));
      var.Blob = blob; // kept before anything can fail: released with the others
      // The temporary LOB must exist on the locator before the content can be written to it.
      blob->CreateBlob();
      blob->WriteBlob();
      break;
    }
    default:
      break;
    }
  }
}

// Undoes a load after execution: temporary LOBs are released and Data points at its buffer again,
// also where a null had cleared it. Buffers, descriptors and binds stay for the next execution.
void UnloadOracleVars(TDbOracleVars &vars) {
  for (int i = 1; i <= vars.ActualNum; ++i) {
    TDbOracleVar &var = vars[i];
    var.Blob.reset();
    var.Data = var.DupData;
  }
}

// ---- statement handles ----

void AllocateOracleStatementHandles(const IDbOraclePlainDriver &plainDriver,
                                    IDbOracleConnection &connection, OCIStmt *&statementHandle,
                                    OCIError *&errorHandle) {
  plainDriver.OCIHandleAlloc(connection.GetEnvironmentHandle(),
                             reinterpret_cast<void **>(&errorHandle), OCI_HTYPE_ERROR, 0, nullptr);
  plainDriver.OCIHandleAlloc(connection.GetEnvironmentHandle(),
                             reinterpret_cast<void **>(&statementHandle), OCI_HTYPE_STMT, 0,
                             nullptr);
}

// Both references are cleared, so calling this again, or after CreateOracleResultSet has taken the
// handles, does nothing.
void FreeOracleStatementHandles(const IDbOraclePlainDriver &plainDriver, OCIStmt *&statementHandle,
                                OCIError *&errorHandle) {
  if (errorHandle)
    plainDriver.OCIHandleFree(errorHandle, OCI_HTYPE_ERROR);
  errorHandle = nullptr;
  if (statementHandle)
    plainDriver.OCIHandleFree(statementHandle, OCI_HTYPE_STMT);
  statementHandle = nullptr;
}

// OCI refers to the statement text rather than copying it, so the string given here must outlive
// the executions and fetches of the statement.
void PrepareOracleStatement(const IDbOraclePlainDriver &plainDriver, const std::string &sql,
                            OCIStmt *statementHandle, OCIError *errorHandle) {
  sword status = plainDriver.OCIStmtPrepare(
      statementHandle, errorHandle, reinterpret_cast<const OraText *>(sql.c_str()),
      static_cast<ub4>(sql.size()), OCI_NTV_SYNTAX, OCI_DEFAULT);
  CheckOracleError(plainDriver, errorHandle, status, lcExecute, sql);
}

void ExecuteOracleStatement(const IDbOraclePlainDriver &plainDriver,
                            IDbOracleConnection &connection, const std::string &sql,
                            OCIStmt *statementHandle, OCIError *errorHandle) {
  // The count of 1 runs the statement once. OCI_DEFAULT does not commit, so this call leaves the
  // transaction open.
  sword status = plainDriver.OCIStmtExecute(connection.GetContextHandle(), statementHandle,
                                            errorHandle, 1, 0, nullptr, nullptr, OCI_DEFAULT);
  CheckOracleError(plainDriver, errorHandle, status, lcExecute, sql);
}

// Reads the row count the handle keeps from its last execution, so call it after
// ExecuteOracleStatement and before the handle is freed or run again.
int GetOracleUpdateCount(const IDbOraclePlainDriver &plainDriver, OCIStmt *statementHandle,
                         OCIError *errorHandle) {
  ub4 count = 0;
  plainDriver.OCIAttrGet(statementHandle, OCI_HTYPE_STMT, &count, nullptr, OCI_ATTR_ROW_COUNT,
                         errorHandle);
  return static_cast<int>(count);
}

// The type is known once the statement is prepared, so a caller can tell a query from other
// statements before executing it.
ub2 GetOracleStatementType(const IDbOraclePlainDriver &plainDriver, OCIStmt *statementHandle,
                           OCIError *errorHandle) {
  ub2 type = 0;
  plainDriver.OCIAttrGet(statementHandle, OCI_HTYPE_STMT, &type, nullptr, OCI_ATTR_STMT_TYPE,
                         errorHandle);
  return type;
}

std::shared_ptr<IDbResultSet>
CreateOracleResultSet(std::shared_ptr<IDbOraclePlainDriver> plainDriver,
                      const std::shared_ptr<IDbStatement> &statement, const std::string &sql,
                      OCIStmt *&statementHandle, OCIError *&errorHandle, TDbOracleVarsPtr params) {
  auto native = std::make_shared<TDbOracleResultSet>(plainDriver, statement, sql, statementHandle,
                                                     errorHandle, std::move(params));
  // The result set owns the handles from here on. Clearing the caller's references keeps them from
  // being freed twice; if the constructor throws, they are still the caller's to free.
  statementHandle = nullptr;
  errorHandle = nullptr;
  try {
    native->Open();
  } catch (...) {
    // The caller no longer has the handles, so a failed open must release them through the result
    // set before the error goes on.
    native->Close();
    throw;
  }
  native->SetConcurrency(rcReadOnly);
  // The native set is read-only and serves just forward-only requests. Asking for updates or for
  // scrolling gets the cached set on top of it, with a resolver built from the metadata of the
  // opened set.
  if (statement->GetResultSetConcurrency() != rcUpdatable &&
      statement->GetResultSetType() == rtForwardOnly)
    return native;
  auto resolver = std::make_shared<TDbGenericCachedResolver>(statement, native->GetMetadata());
  auto cached = std::make_shared<TDbCachedResultSet>(native, sql, resolver);
  cached->SetConcurrency(rcUpdatable);
  return cached;
}
} // namespace vekt::db::oracle
