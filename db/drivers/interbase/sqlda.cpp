/*
 * Manages the XSQLDA areas through which the Interbase client receives parameters and returns
 * rows. An area starts without entries; a describe call reports how many are needed,
 * ResizeToDescribed makes room, a second describe fills them in and PrepareBuffers allocates a
 * value buffer and a null indicator where needed. For parameters, the Store methods may then
 * change an entry's type and length before they write its value. For results, the Read methods
 * decode the current row's buffers, mostly through ReadNumber, which brings the stored types to
 * three kinds. The two functions at the end run these steps in order for a statement.
 */
#include "db/drivers/interbase/sqlda.h"

#include "db/core/messages.h"
#include "db/core/result_set.h"
#include "db/core/utilities.h"
#include "db/drivers/interbase/utils.h"
#include "platform/runtime/currency.h"
#include "platform/runtime/datetime.h"
#include "platform/runtime/exception.h"
#include "platform/runtime/format.h"
#include "platform/runtime/numbers.h"
#include "platform/runtime/text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace vekt::db::interbase {
using enum TDbSQLType;

namespace {
// The boolean of older clients holds 16 bits; Firebird 3's (SQL_BOOLEAN)
// one byte. Both read and write as the same type.
constexpr int SqlBoolean16 = 590;

// Takes a type whose nullable bit has been stripped already; with the bit still set neither
// comparison would match.
bool IsBooleanType(int type) {
  return type == SqlBoolean16 || type == SQL_BOOLEAN;
}

// The largest text a 16-bit length can describe.
constexpr size_t MaxTextLength = INT16_MAX;

// Entry n is 10 to the power n, up to 15, which sets the lowest scale ScaleDivisor accepts.
constexpr int64_t PowersOfTen[] = {1,
                                   10,
                                   100,
                                   1000,
                                   10000,
                                   100000,
                                   1000000,
                                   10000000,
                                   100000000,
                                   1000000000,
                                   10000000000,
                                   100000000000,
                                   1000000000000,
                                   10000000000000,
                                   100000000000000,
                                   1000000000000000};

/// 10 to the count of decimals of \p scale (0 to -15).
int64_t ScaleDivisor(int scale) {
  // Server scales are zero or negative: -4 picks entry 4, which is 10000. The range check keeps
  // the index inside the table.
  if (scale > 0 || scale < -15)
    throw runtime::ERangeError();
  return PowersOfTen[-scale];
}

// Drops the fraction towards zero, so -2.9 gives -2. The range test is written as a negated
// conjunction so that NaN, for which both comparisons are false, raises as well.
int64_t TruncToInt64(double value) {
  double whole = std::trunc(value);
  // 2^63 is the first double past the range.
  if (!(whole >= -9223372036854775808.0 && whole < 9223372036854775808.0))
    throw runtime::ERangeError();
  return static_cast<int64_t>(whole);
}

/// \p value with \p decimals decimals as an integer, cut after
/// the last: a currency's own digits for four, else the shortest decimal
/// text of the value as a double, so 0.29 is 2900 rather than the 2899 of
/// scaling in binary. False for NaN, an infinity or past 64 bits.
bool TryScaledInteger(Extended value, int decimals, int64_t &result) {
  runtime::Currency currency;
  if (decimals == 4 && TryFourDecimals(value, currency)) {
    result = currency.Raw();
    return true;
  }
  double number = static_cast<double>(value);
  if (!std::isfinite(number))
    return false;
  // Fixed notation of the largest double takes 309 digits, and the tiniest ones need a little over
  // 320 characters, so 400 leaves room.
  char text[400];
  auto [end, error] = std::to_chars(text, text + sizeof text, number, std::chars_format::fixed);
  if (error != std::errc())
    return false;
  std::string_view digits(text, static_cast<size_t>(end - text));
  bool negative = !digits.empty() && digits.front() == '-';
  if (negative)
    digits.remove_prefix(1);
  size_t point = digits.find('.');
  std::string whole(digits.substr(0, point));
  std::string fraction(point == std::string_view::npos ? "" : digits.substr(point + 1));
  // Pads short fractions with zeros and cuts long ones, without rounding. For -1.5 with 2
  // decimals, "5" becomes "50", and the digits "150" then add up as -1, -15, -150.
  fraction.resize(static_cast<size_t>(decimals), '0');
  // Summed with the value's sign: the lowest integer has no positive twin.
  const int sign = negative ? -1 : 1;
  result = 0;
  for (char digit : whole + fraction)
    if (__builtin_mul_overflow(result, 10, &result) ||
        __builtin_add_overflow(result, sign * (digit - '0'), &result))
      return false;
  return true;
}

/// Whether \p value fits the integer a number of the server's \p type is
/// kept in.
bool FitsIntegerOf(int type, int64_t value) {
  // A 64-bit type needs no test here, as the value has already been held to 64 bits.
  switch (type) {
  case SQL_SHORT:
    return value >= INT16_MIN && value <= INT16_MAX;
  case SQL_LONG:
    return value >= INT32_MIN && value <= INT32_MAX;
  default:
    return true;
  }
}

/// The SQL name of the server's exact \p type at \p scale: "INTEGER",
/// "NUMERIC(18,4)".
std::string ExactTypeName(int type, int scale) {
  // The digits are those that a scaled type of that width is declared with: 4 for 16 bits, 9 for
  // 32 and 18 for 64. SQL_LONG at scale -2 gives "NUMERIC(9,2)", and at scale 0 "INTEGER".
  const int digits = type == SQL_SHORT ? 4 : type == SQL_LONG ? 9 : 18;
  if (scale < 0)
    return runtime::Format("NUMERIC(%d,%d)", digits, -scale);
  return type == SQL_SHORT ? "SMALLINT" : type == SQL_LONG ? "INTEGER" : "BIGINT";
}

// Clears the whole block, so old content is lost even when the buffer only grows. If realloc
// fails, the old block remains with its owner, since the caller's pointer has not been assigned
// yet. The size must not be 0, for which realloc may return null; the callers here pass at least
// 1.
void *Reallocate(void *buffer, size_t size) {
  void *result = std::realloc(buffer, size);
  if (!result)
    throw std::bad_alloc();
  std::memset(result, 0, size);
  return result;
}

// The client's names come with a length and are not read as terminated strings. The length is held
// between 0 and the size of the name array, so a negative or oversized one cannot read outside it.
std::string Name(const char *text, short length) {
  return std::string(text,
                     static_cast<size_t>(std::clamp<short>(length, 0, sizeof XSQLVAR::sqlname)));
}

// The server's times count tenths of a millisecond.
constexpr ISC_TIME TimeUnitsPerSecond = 10000;

/// \p value's date and whole seconds; \p fraction gets the tenths of a
/// millisecond past them.
std::tm ToTm(runtime::TDateTime value, ISC_TIME &fraction) {
  // The time of day is counted in ten-thousandths of a second. For 13:45:30.1234 it is 495301234,
  // which splits into 49530 whole seconds and a fraction of 1234; the seconds then give hour 13,
  // minute 45 and second 30.
  const TDbDayTime split = SplitDateTime(value, TimeUnitsPerSecond);
  int year, month, day;
  runtime::DecodeDate(split.Day, year, month, day);
  const int64_t seconds = split.Time / TimeUnitsPerSecond;
  fraction = static_cast<ISC_TIME>(split.Time % TimeUnitsPerSecond);
  std::tm parts{};
  // std::tm counts years from 1900 and months from 0.
  parts.tm_year = year - 1900;
  parts.tm_mon = month - 1;
  parts.tm_mday = day;
  parts.tm_hour = static_cast<int>(seconds / 3600);
  parts.tm_min = static_cast<int>(seconds / 60 % 60);
  parts.tm_sec = static_cast<int>(seconds % 60);
  return parts;
}
} // namespace

// ---- the area ----

TDbSQLDA::TDbSQLDA(std::shared_ptr<IDbInterbasePlainDriver> plainDriver, isc_db_handle *database,
                   isc_tr_handle *transaction)
    : plainDriver_(std::move(plainDriver)), database_(database), transaction_(transaction),
      area_(static_cast<XSQLDA *>(std::calloc(1, XSQLDA_LENGTH(0)))) {
  // The area begins with a header and no entries, and calloc leaves sqln at 0, so the first
  // describe can only report a count. It comes from calloc because ResizeToDescribed later calls
  // realloc on it.
  if (!area_)
    throw std::bad_alloc();
  area_->version = SQLDA_VERSION1;
}

TDbSQLDA::~TDbSQLDA() {
  // The buffers go first, because the pointers to them are stored in the area itself.
  ReleaseBuffers();
  std::free(area_);
}

// Bounds the index by the entries allocated (sqln), which can be more than the entries described
// (sqld) after a smaller statement has been described.
void TDbSQLDA::CheckIndex(int16_t index) const {
  if (index < 0 || index >= area_->sqln)
    throw runtime::EAssertionFailed("Out of Range.");
}

XSQLVAR &TDbSQLDA::Var(int16_t index) const {
  CheckIndex(index);
  return area_->sqlvar[index];
}

// The client sets the indicator to -1 for a null. An entry without an indicator is a column that
// cannot be null, and reads as not null.
bool TDbSQLDA::IsNull(int16_t index) const {
  const XSQLVAR &var = Var(index);
  return var.sqlind && *var.sqlind == -1;
}

// Gives the described entries fresh, zeroed buffers of the size the server announced, so it must
// follow the describe call and precede the first store or fetch. Running it again reuses the
// pointers and clears their content.
void TDbSQLDA::PrepareBuffers(bool forParameters) {
  for (int16_t i = 0; i < area_->sqld && i < area_->sqln; ++i) {
    XSQLVAR &var = area_->sqlvar[i];
    // The lowest bit of sqltype says whether the entry may be null; the type is what remains
    // without it.
    int type = var.sqltype & ~1;
    auto length = static_cast<size_t>(std::max<short>(var.sqllen, 0));
    switch (type) {
    case SQL_VARYING:
      // A VARYING value starts with a 2-byte count, so a length of 20 needs 22 bytes.
      var.sqldata = static_cast<ISC_SCHAR *>(Reallocate(var.sqldata, length + 2));
      break;
    case SQL_TEXT:
    case SQL_DOUBLE:
    case SQL_FLOAT:
    case SQL_LONG:
    case SQL_SHORT:
    case SQL_TIMESTAMP:
    case SQL_BLOB:
    case SQL_D_FLOAT:
    case SQL_ARRAY:
    case SQL_QUAD:
    case SQL_TYPE_TIME:
    case SQL_TYPE_DATE:
    case SQL_INT64:
    case SqlBoolean16:
    case SQL_BOOLEAN:
      var.sqldata = static_cast<ISC_SCHAR *>(Reallocate(var.sqldata, std::max<size_t>(length, 1)));
      break;
    default:
      break;
    }
    // Parameters are always marked nullable, so that StoreNull has an indicator to set; its
    // cleared value of 0 means not null. A result column that cannot be null drops an indicator
    // left from an earlier description.
    if (forParameters || (var.sqltype & 1)) {
      if (forParameters)
        var.sqltype |= 1;
      var.sqlind = static_cast<ISC_SHORT *>(Reallocate(var.sqlind, sizeof(ISC_SHORT)));
    } else {
      std::free(var.sqlind);
      var.sqlind = nullptr;
    }
  }
}

// Grows the area to the count the last describe reported and returns that count. The new entries
// are still blank, so the caller has to describe again. Growing may move the area, which makes
// earlier descriptor pointers and XSQLVAR references invalid.
int TDbSQLDA::ResizeToDescribed() {
  short described = area_->sqld;
  if (described > area_->sqln) {
    size_t before = XSQLDA_LENGTH(area_->sqln);
    size_t after = XSQLDA_LENGTH(described);
    void *grown = std::realloc(area_, after);
    if (!grown)
      throw std::bad_alloc();
    area_ = static_cast<XSQLDA *>(grown);
    // Clears only the added tail. The new entries' buffer pointers must be null, as they are later
    // passed to realloc and free.
    std::memset(reinterpret_cast<char *>(area_) + before, 0, after - before);
  }
  // A smaller description keeps the allocated entries (and their buffers)
  // where the destructor frees them.
  area_->sqln = std::max(area_->sqln, described);
  return described;
}

// Covers the allocated entries, including those beyond the current description. Setting the
// pointers to null allows a second call, such as the destructor's after a result set has closed.
// PrepareBuffers must run again before the entries are used for values.
void TDbSQLDA::ReleaseBuffers() {
  for (int16_t i = 0; i < area_->sqln; ++i) {
    XSQLVAR &var = area_->sqlvar[i];
    std::free(var.sqldata);
    var.sqldata = nullptr;
    std::free(var.sqlind);
    var.sqlind = nullptr;
  }
}

bool TDbSQLDA::IsBlobColumn(int16_t index) const {
  return (Var(index).sqltype & ~1) == SQL_BLOB;
}

bool TDbSQLDA::IsNullableColumn(int16_t index) const {
  return (Var(index).sqltype & 1) != 0;
}

std::string TDbSQLDA::GetColumnName(int16_t index) const {
  const XSQLVAR &var = Var(index);
  return Name(var.sqlname, var.sqlname_length);
}

std::string TDbSQLDA::GetColumnTable(int16_t index) const {
  const XSQLVAR &var = Var(index);
  return Name(var.relname, var.relname_length);
}

std::string TDbSQLDA::GetColumnOwner(int16_t index) const {
  const XSQLVAR &var = Var(index);
  return Name(var.ownname, var.ownname_length);
}

std::string TDbSQLDA::GetColumnAlias(int16_t index) const {
  const XSQLVAR &var = Var(index);
  return Name(var.aliasname, var.aliasname_length);
}

// Compares aliases, not base names. When several columns share an alias the first one is returned,
// and a name without a match raises.
int TDbSQLDA::FindColumn(const std::string &name) const {
  for (int16_t i = 0; i < area_->sqld && i < area_->sqln; ++i)
    if (runtime::SameText(GetColumnAlias(i), name))
      return i;
  throw runtime::Exception(runtime::Format("Field \"%s\" was not found", name));
}

// The server gives decimals as a negative scale; a NUMERIC(9,2) with scale -2 reports 2.
int TDbSQLDA::GetColumnScale(int16_t index) const {
  return std::abs(Var(index).sqlscale);
}

// Maps the stored type to the type the driver announces. Exact numbers with decimals are stored as
// scaled integers, so the width and the scale decide together: SQL_INT64 is stLong at scale 0,
// stDouble at 4 and stBigDecimal at 6. Types without a case, the booleans among them, are
// announced as strings, and ReadString turns booleans into YES or NO.
TDbSQLType TDbSQLDA::GetColumnSQLType(int16_t index) const {
  const XSQLVAR &var = Var(index);
  int scale = std::abs(var.sqlscale);
  switch (var.sqltype & ~1) {
  case SQL_VARYING:
  case SQL_TEXT:
    return stString;
  case SQL_DOUBLE:
    return stDouble;
  case SQL_FLOAT:
    return stFloat;
  case SQL_LONG:
    return scale == 0 ? stInteger : scale <= 4 ? stFloat : stDouble;
  case SQL_SHORT:
    return scale == 0 ? stShort : stFloat;
  case SQL_TIMESTAMP:
    return stTimestamp;
  case SQL_BLOB:
  case SQL_ARRAY:
  case SQL_QUAD:
    // Subtype 1 marks a text blob; other subtypes are treated as binary.
    return var.sqlsubtype == 1 ? stAsciiStream : stBinaryStream;
  case SQL_TYPE_TIME:
    return stTime;
  case SQL_TYPE_DATE:
    return stDate;
  case SQL_INT64:
    return scale == 0 ? stLong : scale <= 4 ? stDouble : stBigDecimal;
  default:
    return stString;
  }
}

int TDbSQLDA::GetColumnLength(int16_t index) const {
  return Var(index).sqllen;
}

int TDbSQLDA::GetColumnIscType(int16_t index) const {
  return Var(index).sqltype & ~1;
}

int TDbSQLDA::GetColumnIscSubType(int16_t index) const {
  return Var(index).sqlsubtype;
}

int TDbSQLDA::GetColumnIscLength(int16_t index) const {
  return Var(index).sqllen;
}

// ---- parameters ----

void TDbParamsSQLDA::SetColumnType(int16_t index, int length, int type, int scale) {
  XSQLVAR &var = Var(index);
  var.sqltype = static_cast<short>(type);
  // A positive scale is a signal to keep the current one, not a value to store.
  if (scale <= 0)
    var.sqlscale = static_cast<short>(scale);
  var.sqllen = static_cast<short>(length);
  if (length > 0) {
    var.sqldata = static_cast<ISC_SCHAR *>(Reallocate(var.sqldata, static_cast<size_t>(length)));
  } else {
    std::free(var.sqldata);
    var.sqldata = nullptr;
  }
}

// Copies size bytes into the existing buffer, which must be large enough already, from
// SetColumnType or PrepareBuffers. A parameter marked null is skipped and stays null.
void TDbParamsSQLDA::StoreRaw(int16_t index, const void *value, size_t size) {
  if (IsNull(index))
    return;
  XSQLVAR &var = Var(index);
  std::memcpy(var.sqldata, value, size);
  if (var.sqlind)
    *var.sqlind = 0;
}

void TDbParamsSQLDA::StoreText(int type, int16_t index, const std::string &text) {
  if (IsNull(index))
    return;
  XSQLVAR &var = Var(index);
  // sqllen is a signed 16-bit field, so 32767 bytes is the limit; longer text raises instead of
  // being cut.
  if (text.size() > MaxTextLength)
    throw runtime::ERangeError();
  if ((type & ~1) == SQL_VARYING) {
    // The length of a VARYING excludes its count: the client copies
    // sqllen + 2 bytes.
    var.sqldata = static_cast<ISC_SCHAR *>(Reallocate(var.sqldata, text.size() + 2));
    auto length = static_cast<uint16_t>(text.size());
    std::memcpy(var.sqldata, &length, 2);
    std::memcpy(var.sqldata + 2, text.data(), text.size());
    var.sqllen = static_cast<short>(text.size());
  } else {
    // When the entry had a length, one byte more than the text is allocated. It stays zero after
    // Reallocate and ends the text, but sqllen does not count it.
    size_t size = var.sqllen != 0 ? text.size() + 1 : text.size();
    var.sqldata = static_cast<ISC_SCHAR *>(Reallocate(var.sqldata, std::max<size_t>(size, 1)));
    std::memcpy(var.sqldata, text.data(), text.size());
    var.sqllen = static_cast<short>(text.size());
  }
  if (var.sqlind)
    *var.sqlind = 0;
}

// Only moves the indicator; buffer and type stay as they were. It has no effect on an entry
// without an indicator, which PrepareBuffers(true) rules out for described parameters.
void TDbParamsSQLDA::StoreNull(int16_t index, bool isNull) {
  XSQLVAR &var = Var(index);
  if (var.sqlind)
    *var.sqlind = isNull ? -1 : 0;
}

// Unlike the numeric stores, this keeps the type the server described and writes the boolean in
// that form, so it depends on the buffer size from PrepareBuffers.
void TDbParamsSQLDA::StoreBoolean(int16_t index, bool value) {
  const XSQLVAR &var = Var(index);
  int type = var.sqltype & ~1;
  int64_t number = value ? 1 : 0;
  // Exact numbers are stored scaled: for a NUMERIC(9,2) true has to be written as 100 to mean
  // 1.00.
  if (var.sqlscale < 0 &&
      (type == SQL_LONG || type == SQL_SHORT || type == SQL_QUAD || type == SQL_INT64))
    number *= ScaleDivisor(var.sqlscale);
  switch (type) {
  case SQL_DOUBLE: {
    double data = static_cast<double>(value);
    return StoreRaw(index, &data, sizeof data);
  }
  case SQL_FLOAT:
  case SQL_D_FLOAT: {
    float data = static_cast<float>(value);
    return StoreRaw(index, &data, sizeof data);
  }
  case SQL_LONG: {
    auto data = static_cast<int32_t>(number);
    return StoreRaw(index, &data, sizeof data);
  }
  case SQL_SHORT:
  case SqlBoolean16: {
    auto data = static_cast<int16_t>(number);
    return StoreRaw(index, &data, sizeof data);
  }
  case SQL_BOOLEAN: {
    auto data = static_cast<int8_t>(number);
    return StoreRaw(index, &data, sizeof data);
  }
  case SQL_INT64:
    return StoreRaw(index, &number, sizeof number);
  case SQL_QUAD:
    // A quad counts as a number only when it has a scale; otherwise it is an identifier, and the
    // call ends in the error below.
    if (var.sqlscale < 0)
      return StoreRaw(index, &number, sizeof number);
    break;
  case SQL_VARYING:
  case SQL_TEXT:
    return StoreText(type, index, value ? "1" : "0");
  default:
    break;
  }
  throw EDbIBConvertError("Unsupported parameter type");
}

// A byte is widened to 16 bits and sent as SQL_SHORT. The 1 added to the type here and in the
// other stores is the nullable bit.
void TDbParamsSQLDA::StoreByte(int16_t index, int8_t value) {
  SetColumnType(index, 2, SQL_SHORT + 1, 0);
  int16_t data = value;
  StoreRaw(index, &data, sizeof data);
}

void TDbParamsSQLDA::StoreShort(int16_t index, int16_t value) {
  SetColumnType(index, 2, SQL_SHORT + 1, 0);
  StoreRaw(index, &value, sizeof value);
}

void TDbParamsSQLDA::StoreInteger(int16_t index, int32_t value) {
  SetColumnType(index, 4, SQL_LONG + 1, 0);
  StoreRaw(index, &value, sizeof value);
}

void TDbParamsSQLDA::StoreLong(int16_t index, int64_t value) {
  SetColumnType(index, 8, SQL_INT64 + 1, 0);
  StoreRaw(index, &value, sizeof value);
}

// Turns a value into the scaled integer of an exact type, or raises with the parameter's number
// counted from 1. For 12.345 at scale -2 the result is 1234. For 40000 as SQL_SHORT at scale 0 the
// integer is past 32767, so the error names SMALLINT.
int64_t TDbParamsSQLDA::ExactValue(int16_t index, Extended value, int type, int scale) const {
  if (!std::isfinite(value))
    throw EDbSQLException(
        runtime::Format(SNonFiniteIsNotExact, index + 1, std::string(NonFiniteName(value))));
  int64_t scaled = 0;
  if (!TryScaledInteger(value, -scale, scaled) || !FitsIntegerOf(type, scaled)) {
    char text[32];
    auto end = std::to_chars(text, text + sizeof text, static_cast<double>(value)).ptr;
    throw EDbSQLException(runtime::Format(SNumberPastExactType, index + 1, std::string(text, end),
                                          ExactTypeName(type, scale)));
  }
  return scaled;
}

// Converted by the server, NaN and the infinities would become an arbitrary
// integer (INTEGER's lowest for NaN) in a column of exact numbers, and so
// would a number just past a BIGINT's range at its scale (its lowest).
void TDbParamsSQLDA::CheckExactValue(int16_t index, Extended value) const {
  // Runs the conversion only for its errors and drops the result. Parameters of other types pass
  // unchecked.
  const XSQLVAR &var = Var(index);
  const int type = var.sqltype & ~1;
  if (type == SQL_SHORT || type == SQL_LONG || type == SQL_INT64 || type == SQL_QUAD)
    ExactValue(index, value, type, std::min<int>(var.sqlscale, 0));
}

void TDbParamsSQLDA::StoreFloat(int16_t index, float value) {
  // Must come before SetColumnType, which overwrites the described type and length that the check
  // depends on.
  CheckExactValue(index, value);
  SetColumnType(index, 4, SQL_FLOAT + 1, 1); // the scale stays
  StoreRaw(index, &value, sizeof value);
}

void TDbParamsSQLDA::StoreDouble(int16_t index, double value) {
  // As in StoreFloat, the check needs the type the server described and so has to precede
  // SetColumnType.
  CheckExactValue(index, value);
  SetColumnType(index, 8, SQL_DOUBLE + 1, 0);
  StoreRaw(index, &value, sizeof value);
}

void TDbParamsSQLDA::StoreBigDecimal(int16_t index, Extended value) {
  // Checked here so that a bad index raises its own error before ExactValue can report a number
  // for it.
  CheckIndex(index);
  // The value travels as an integer of ten-thousandths: 1.5 is stored as 15000 with scale -4.
  int64_t data = ExactValue(index, value, SQL_INT64, -4); // sent as a NUMERIC(18,4)
  SetColumnType(index, 8, SQL_INT64 + 1, -4);
  StoreRaw(index, &data, sizeof data);
}

void TDbParamsSQLDA::StorePChar(int16_t index, const char *value) {
  // A null pointer is stored as an empty string, not as a NULL; StoreNull is the way to store
  // that.
  StoreString(index, value ? value : "");
}

// Text is accepted only for a parameter the server described as text, with or without the nullable
// bit. Other types raise, as there is no conversion from text here.
void TDbParamsSQLDA::StoreString(int16_t index, const std::string &value) {
  int type = Var(index).sqltype;
  if (type != SQL_VARYING && type != SQL_VARYING + 1 && type != SQL_TEXT && type != SQL_TEXT + 1)
    throw EDbIBConvertError("Convertion error");
  StoreText(type, index, value);
}

void TDbParamsSQLDA::StoreBytes(int16_t index, const TByteDynArray &value) {
  int type = Var(index).sqltype & ~1;
  // Text parameters take the bytes as they are; for a blob parameter they are first written to the
  // server as a new blob. Other types raise.
  if (type == SQL_VARYING || type == SQL_TEXT)
    return StoreText(type, index, BytesToString(value));
  if (type != SQL_BLOB)
    throw EDbIBConvertError("Unsupported parameter type");
  runtime::TMemoryStream stream(BytesToString(value));
  StoreBlob(index, stream);
}

// Expects SetColumnType to have set one of the three date and time types with a buffer of matching
// size. StoreDate, StoreTime and StoreTimestamp do that before calling.
void TDbParamsSQLDA::StoreDateTime(int16_t index, runtime::TDateTime value) {
  if (IsNull(index))
    return;
  XSQLVAR &var = Var(index);
  // The encoders take whole seconds: the fraction is added to their time.
  ISC_TIME fraction = 0;
  std::tm parts = ToTm(value, fraction);
  switch (var.sqltype & ~1) {
  case SQL_TIMESTAMP:
    // Fills the 8 bytes of a timestamp, a date followed by a time, and the next line adds the
    // ten-thousandths to the time half. For 13:45:30.1234 that adds 1234.
    plainDriver_->isc_encode_date(&parts, reinterpret_cast<ISC_QUAD *>(var.sqldata));
    reinterpret_cast<ISC_TIMESTAMP *>(var.sqldata)->timestamp_time += fraction;
    break;
  case SQL_TYPE_TIME:
    // This and the SQL date encoder below raise on the Interbase 5 driver, which has no such
    // codecs.
    plainDriver_->isc_encode_sql_time(&parts, reinterpret_cast<ISC_TIME *>(var.sqldata));
    *reinterpret_cast<ISC_TIME *>(var.sqldata) += fraction;
    break;
  case SQL_TYPE_DATE:
    // A date has no room for a time, so the fraction is not used.
    plainDriver_->isc_encode_sql_date(&parts, reinterpret_cast<ISC_DATE *>(var.sqldata));
    break;
  default:
    throw EDbIBConvertError("Invalid state");
  }
  if (var.sqlind)
    *var.sqlind = 0;
}

void TDbParamsSQLDA::StoreDate(int16_t index, runtime::TDateTime value) {
  SetColumnType(index, 4, SQL_TYPE_DATE + 1, 0);
  StoreDateTime(index, value);
}

void TDbParamsSQLDA::StoreTime(int16_t index, runtime::TDateTime value) {
  SetColumnType(index, 4, SQL_TYPE_TIME + 1, 0);
  StoreDateTime(index, value);
}

void TDbParamsSQLDA::StoreTimestamp(int16_t index, runtime::TDateTime value) {
  SetColumnType(index, 8, SQL_TIMESTAMP + 1, 0);
  StoreDateTime(index, value);
}

void TDbParamsSQLDA::StoreQuad(int16_t index, const ISC_QUAD &value) {
  SetColumnType(index, 8, SQL_QUAD + 1, 0);
  // A parameter marked null raises here, whereas StoreRaw alone would skip it without a word.
  if (IsNull(index))
    throw EDbIBConvertError("Unsupported data type");
  StoreRaw(index, &value, sizeof value);
}

// Writes the whole stream, whatever its position, to a new blob on the server and stores the
// blob's identifier as the parameter. The database and transaction handles must be live at this
// point, before the statement is executed. An empty stream creates a blob without segments.
void TDbParamsSQLDA::StoreBlob(int16_t index, runtime::TStream &stream) {
  CheckIndex(index);
  stream.SetPosition(0);
  int64_t size = stream.Size();
  if (size > INT32_MAX)
    throw runtime::ERangeError();
  std::string data(static_cast<size_t>(size), '\0');
  stream.ReadBuffer(data.data(), size);
  const IDbInterbasePlainDriver &driver = *plainDriver_;
  ISC_STATUS_ARRAY status = {};
  isc_blob_handle blob = 0;
  ISC_QUAD id{};
  driver.isc_create_blob2(status, database_, transaction_, &blob, &id, 0, nullptr);
  CheckInterbaseError(driver, status, TDbLoggingCategory::lcOther);
  try {
    for (size_t position = 0; position < data.size();) {
      // The client takes a segment's length as an unsigned 16-bit number, so the content goes in
      // pieces: 40000 bytes are sent as 16384, 16384 and 7232.
      auto segment = static_cast<unsigned short>(std::min<size_t>(16384, data.size() - position));
      if (driver.isc_put_segment(status, &blob, segment, data.data() + position) > 0)
        CheckInterbaseError(driver, status, TDbLoggingCategory::lcOther);
      position += segment;
    }
  } catch (...) {
    // Half a blob is never stored.
    ISC_STATUS_ARRAY ignored = {};
    // Uses a status vector of its own, and its result is not checked, so the error that led here
    // is the one the caller gets.
    driver.isc_cancel_blob(ignored, &blob);
    throw;
  }
  // The blob must be closed before its identifier goes into the parameter: closing completes the
  // blob, and an error at this step keeps the identifier from being stored.
  driver.isc_close_blob(status, &blob);
  CheckInterbaseError(driver, status, TDbLoggingCategory::lcOther);
  // Rewound so that the caller can read the stream again from its start.
  stream.SetPosition(0);
  StoreQuad(index, id);
}

// ---- result rows ----

/// A column's value before the reader's conversion.
struct TDbResultSQLDA::TNumber {
  enum { Integer, Float, Text } Kind = Integer;
  int64_t Value = 0; // Integer: the stored value at Scale (0 or negative)
  int Scale = 0;
  double Real = 0; // Float
  // Set only for a double whose column has a negative scale; ReadBoolean treats that case
  // differently.
  bool Scaled = false;
  std::string Chars; // Text
};

// Always throws, so code after a call to it is not reached; ReadNumber relies on this in its
// rejecting branches.
void TDbResultSQLDA::ConvertError(int16_t index) const {
  throw EDbIBConvertError(runtime::Format("Conversion error for field \"%s\" to SQLType \"%s\"",
                                          GetColumnAlias(index),
                                          IscTypeName(GetColumnIscType(index))));
}

// Decodes the current row's buffer into an integer with its scale, a double or text, which the
// readers then convert. Callers test for null first, because a null column's buffer holds no value
// of the row. For a NUMERIC(9,2) holding 12.34 it returns the integer 1234 with scale -2.
TDbResultSQLDA::TNumber TDbResultSQLDA::ReadNumber(int16_t index) const {
  const XSQLVAR &var = Var(index);
  const char *data = var.sqldata;
  bool scaled = var.sqlscale < 0;
  TNumber number;
  // The argument serves only to choose the stored width; its value is ignored. The bytes are
  // copied out of the character buffer and widened to 64 bits.
  auto integer = [&](auto stored) {
    decltype(stored) value;
    std::memcpy(&value, data, sizeof value);
    number.Value = value;
    number.Scale = var.sqlscale < 0 ? var.sqlscale : 0;
    // Called for its range check: a scale below -15 raises here, before a reader divides by it.
    ScaleDivisor(number.Scale);
  };
  switch (var.sqltype & ~1) {
  case SQL_VARYING:
  case SQL_TEXT:
    if (scaled)
      ConvertError(index);
    number.Kind = TNumber::Text;
    if ((var.sqltype & ~1) == SQL_VARYING) {
      uint16_t length;
      std::memcpy(&length, data, 2);
      // The count comes from the buffer, so it is held to the column's length to keep the copy
      // inside the allocation.
      number.Chars.assign(data + 2, std::min<size_t>(length, static_cast<size_t>(var.sqllen)));
    } else {
      // CHAR values arrive padded to the full column length, and the padding is cut.
      number.Chars = runtime::TrimRight(std::string_view(data, static_cast<size_t>(var.sqllen)));
    }
    break;
  case SQL_DOUBLE:
    number.Kind = TNumber::Float;
    std::memcpy(&number.Real, data, sizeof number.Real);
    number.Scaled = scaled; // kept as stored
    break;
  case SQL_FLOAT:
  case SQL_D_FLOAT: {
    if (scaled)
      ConvertError(index);
    float value;
    std::memcpy(&value, data, sizeof value);
    number.Kind = TNumber::Float;
    number.Real = value;
    break;
  }
  case SQL_LONG:
    integer(int32_t{});
    break;
  case SQL_SHORT:
    integer(int16_t{});
    break;
  case SQL_QUAD:
    // Without a scale a quad is an identifier and not a number.
    if (!scaled)
      ConvertError(index);
    integer(int64_t{});
    break;
  case SQL_INT64:
    integer(int64_t{});
    break;
  case SqlBoolean16:
    if (scaled)
      ConvertError(index);
    integer(int16_t{});
    break;
  case SQL_BOOLEAN:
    if (scaled)
      ConvertError(index);
    integer(int8_t{});
    break;
  default:
    ConvertError(index);
  }
  return number;
}

int TDbResultSQLDA::ResizeToDescribed() {
  int count = TDbSQLDA::ResizeToDescribed();
  // One cache entry for each allocated column, all emptied, since the identifiers kept so far
  // belong to the previous description.
  blobCache_.assign(static_cast<size_t>(GetDescriptor()->sqln), TBlobCache{});
  return count;
}

bool TDbResultSQLDA::IsColumnNull(int16_t index) const {
  return IsNull(index);
}

// Returns the 8 bytes of the column as an identifier. The accepted types are those stored in 8
// bytes that may carry one; a null column raises, so callers must test for null first.
ISC_QUAD TDbResultSQLDA::ReadQuad(int16_t index) {
  const XSQLVAR &var = Var(index);
  if (IsNull(index))
    throw EDbIBConvertError("Invalid State.");
  int type = var.sqltype & ~1;
  if (type != SQL_DOUBLE && type != SQL_BLOB && type != SQL_ARRAY && type != SQL_QUAD &&
      type != SQL_INT64)
    throw EDbIBConvertError("Unsupported data type " + std::to_string(type));
  ISC_QUAD quad;
  std::memcpy(&quad, var.sqldata, sizeof quad);
  return quad;
}

// Reads from the server on every call; CachedBlob is the variant that remembers the content.
std::string TDbResultSQLDA::ReadBlobAsString(int16_t index) {
  ISC_QUAD id = ReadQuad(index);
  return ReadInterbaseBlob(*plainDriver_, database_, transaction_, id);
}

void TDbResultSQLDA::ReadBlobIntoStream(int16_t index, runtime::TStream &stream) {
  std::string data = ReadBlobAsString(index);
  stream.SetPosition(0);
  stream.WriteBuffer(data.data(), static_cast<int64_t>(data.size()));
  // Set after writing, so that a stream which was longer before loses its old tail.
  stream.SetSize(static_cast<int64_t>(data.size()));
  stream.SetPosition(0);
}

runtime::Variant TDbResultSQLDA::ReadBlobAsVariant(int16_t index) {
  return BytesToVar(StringToBytes(ReadBlobAsString(index)));
}

// Keeps the last content read for each column, so repeated reads within a row cost one trip to the
// server. The reference lasts only until the entry is refilled or the cache is resized, so the
// readers copy from it.
const std::string &TDbResultSQLDA::CachedBlob(int16_t index) {
  ISC_QUAD id = ReadQuad(index);
  if (blobCache_.size() <= static_cast<size_t>(index))
    blobCache_.resize(static_cast<size_t>(index) + 1);
  TBlobCache &cache = blobCache_[static_cast<size_t>(index)];
  // Each row's blob has its own identifier.
  if (!cache.Filled || std::memcmp(&cache.Id, &id, sizeof id) != 0) {
    cache.Data = ReadInterbaseBlob(*plainDriver_, database_, transaction_, id);
    cache.Id = id;
    cache.Filled = true;
  }
  return cache.Data;
}

// A null gives an empty string. Dates and times raise, while blobs are read whole through the
// cache. Scaled integers are divided first, so 1234 at scale -2 is formatted as 12.34.
std::string TDbResultSQLDA::ReadString(int16_t index) {
  if (IsNull(index))
    return "";
  int type = GetColumnIscType(index);
  if (type == SQL_BLOB)
    return CachedBlob(index);
  if (type == SQL_TIMESTAMP || type == SQL_TYPE_TIME || type == SQL_TYPE_DATE)
    ConvertError(index);
  TNumber number = ReadNumber(index);
  if (IsBooleanType(type))
    return (number.Value & 0xFF) == 1 ? "YES" : "NO";
  switch (number.Kind) {
  case TNumber::Text:
    return number.Chars;
  case TNumber::Float:
    return runtime::FloatToStr(number.Real);
  case TNumber::Integer:
  default:
    // Unscaled integers are printed directly, because a detour through double would lose digits
    // above 2 to the power 53.
    if (number.Scale == 0)
      return std::to_string(number.Value);
    return runtime::FloatToStr(static_cast<double>(number.Value) /
                               static_cast<double>(ScaleDivisor(number.Scale)));
  }
}

// The pointer refers to pchar_ and is valid until the next call, for whichever column.
const char *TDbResultSQLDA::ReadPChar(int16_t index) {
  pchar_ = ReadString(index);
  return pchar_.c_str();
}

// Cuts decimals towards zero for floating and scaled values alike: -1250 at scale -2 gives -12. A
// null gives 0, which only the null test can tell from a stored zero.
int64_t TDbResultSQLDA::ReadLong(int16_t index) {
  if (IsNull(index))
    return 0;
  TNumber number = ReadNumber(index);
  switch (number.Kind) {
  case TNumber::Text:
    return runtime::StrToInt(number.Chars);
  case TNumber::Float:
    return TruncToInt64(number.Real);
  case TNumber::Integer:
  default:
    return number.Value / ScaleDivisor(number.Scale);
  }
}

// A double with a scale is true when its whole part is above zero. The other types go through
// ReadLong and are true when the whole part is not zero, so a stored 50 at scale -2, which is
// 0.50, reads as false.
bool TDbResultSQLDA::ReadBoolean(int16_t index) {
  if (IsNull(index))
    return false;
  TNumber number = ReadNumber(index);
  if (number.Kind == TNumber::Float && number.Scaled)
    return std::trunc(number.Real) > 0;
  return ReadLong(index) != 0;
}

int16_t TDbResultSQLDA::ReadShort(int16_t index) {
  return static_cast<int16_t>(ReadLong(index));
}

int32_t TDbResultSQLDA::ReadInteger(int16_t index) {
  return static_cast<int32_t>(ReadLong(index));
}

int8_t TDbResultSQLDA::ReadByte(int16_t index) {
  return static_cast<int8_t>(ReadShort(index));
}

// Scaled integers are divided as Extended, not as double, which keeps whatever further digits that
// type can hold.
Extended TDbResultSQLDA::ReadBigDecimal(int16_t index) {
  if (IsNull(index))
    return 0;
  TNumber number = ReadNumber(index);
  switch (number.Kind) {
  case TNumber::Text:
    return runtime::StrToFloat(number.Chars);
  case TNumber::Float:
    return number.Real;
  case TNumber::Integer:
  default:
    return static_cast<Extended>(number.Value) / static_cast<Extended>(ScaleDivisor(number.Scale));
  }
}

double TDbResultSQLDA::ReadDouble(int16_t index) {
  if (IsNull(index))
    return 0;
  TNumber number = ReadNumber(index);
  // Integers are divided directly as doubles; text and floating values take the conversion of
  // ReadBigDecimal and are then narrowed.
  if (number.Kind == TNumber::Integer)
    return static_cast<double>(number.Value) / static_cast<double>(ScaleDivisor(number.Scale));
  return static_cast<double>(ReadBigDecimal(index));
}

float TDbResultSQLDA::ReadFloat(int16_t index) {
  return static_cast<float>(ReadDouble(index));
}

TByteDynArray TDbResultSQLDA::ReadBytes(int16_t index) {
  if (IsNull(index))
    return {};
  const XSQLVAR &var = Var(index);
  int type = var.sqltype & ~1;
  if (type == SQL_BLOB)
    return StringToBytes(CachedBlob(index));
  if (var.sqlscale < 0 || (type != SQL_VARYING && type != SQL_TEXT))
    ConvertError(index);
  // The full column length is returned, padding included, unlike the text from ReadNumber.
  if (type == SQL_TEXT)
    return StringToBytes(std::string_view(var.sqldata, static_cast<size_t>(var.sqllen)));
  uint16_t length;
  std::memcpy(&length, var.sqldata, 2);
  // The stored count is held to the column length, as in ReadNumber.
  return StringToBytes(std::string_view(var.sqldata + 2, std::min<size_t>(length, var.sqllen)));
}

// Gives whole seconds only: the part below a second has to be fetched with ReadMicroseconds. A
// column that is not a date or time is read as a number, whose whole part becomes the date value.
runtime::TDateTime TDbResultSQLDA::ReadTimestamp(int16_t index) {
  if (IsNull(index))
    return runtime::TDateTime();
  const XSQLVAR &var = Var(index);
  std::tm parts{};
  switch (var.sqltype & ~1) {
  case SQL_TIMESTAMP:
    plainDriver_->isc_decode_date(reinterpret_cast<const ISC_QUAD *>(var.sqldata), &parts);
    // Undoes the offsets of std::tm, whose years count from 1900 and months from 0.
    return runtime::EncodeDateTime(parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday,
                                   parts.tm_hour, parts.tm_min, parts.tm_sec, 0);
  case SQL_TYPE_TIME:
    plainDriver_->isc_decode_sql_time(reinterpret_cast<const ISC_TIME *>(var.sqldata), &parts);
    return runtime::EncodeTime(parts.tm_hour, parts.tm_min, parts.tm_sec, 0);
  case SQL_TYPE_DATE:
    plainDriver_->isc_decode_sql_date(reinterpret_cast<const ISC_DATE *>(var.sqldata), &parts);
    return runtime::EncodeDate(parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday);
  default:
    return runtime::TDateTime(std::trunc(ReadDouble(index)));
  }
}

// Supplies what ReadTimestamp leaves out. A stored time of 495301234 has 1234 ten-thousandths past
// the second, and times 100 that is 123400 microseconds. Columns without a time of day give 0.
int32_t TDbResultSQLDA::ReadMicroseconds(int16_t index) {
  if (IsNull(index))
    return 0;
  const XSQLVAR &var = Var(index);
  ISC_TIME time = 0;
  switch (var.sqltype & ~1) {
  case SQL_TIMESTAMP:
    time = reinterpret_cast<const ISC_TIMESTAMP *>(var.sqldata)->timestamp_time;
    break;
  case SQL_TYPE_TIME:
    time = *reinterpret_cast<const ISC_TIME *>(var.sqldata);
    break;
  default:
    return 0;
  }
  return static_cast<int32_t>(time % TimeUnitsPerSecond * (1000000 / TimeUnitsPerSecond));
}

runtime::TDateTime TDbResultSQLDA::ReadDate(int16_t index) {
  return runtime::DateOf(ReadTimestamp(index));
}

runtime::TDateTime TDbResultSQLDA::ReadTime(int16_t index) {
  return runtime::TimeOf(ReadTimestamp(index));
}

// Chooses the variant's content by the stored type, and a null column gives an empty variant.
runtime::Variant TDbResultSQLDA::ReadValue(int16_t index) {
  if (IsNull(index))
    return runtime::Variant();
  const XSQLVAR &var = Var(index);
  int type = var.sqltype & ~1;
  // Only these number types can carry decimals; a scale on another type raises before anything is
  // decoded.
  if (var.sqlscale < 0 && type != SQL_LONG && type != SQL_SHORT && type != SQL_QUAD &&
      type != SQL_INT64 && type != SQL_DOUBLE)
    ConvertError(index);
  switch (type) {
  case SQL_TIMESTAMP:
    return ReadTimestamp(index);
  case SQL_TYPE_DATE:
    return ReadDate(index);
  case SQL_TYPE_TIME:
    return ReadTime(index);
  case SQL_BLOB:
    return BytesToVar(StringToBytes(CachedBlob(index)));
  case SqlBoolean16:
  case SQL_BOOLEAN:
    // Booleans come out as the stored number in text, and only under this protocol; ReadString
    // gives YES or NO under any.
    if (plainDriver_->GetProtocol() != "interbase-7")
      throw EDbIBConvertError("Unsupported data type");
    return std::to_string(ReadNumber(index).Value);
  default:
    break;
  }
  TNumber number = ReadNumber(index);
  switch (number.Kind) {
  case TNumber::Text:
    return number.Chars;
  case TNumber::Float:
    return number.Real;
  case TNumber::Integer:
  default:
    // A variant carries no scale, so numbers with decimals are returned as doubles.
    if (number.Scale != 0)
      return ReadDouble(index);
    return number.Value; // all 64 bits of a BIGINT
  }
}

// ---- filling ----

void BindInterbaseParameters(const IDbInterbasePlainDriver &plainDriver, const std::string &sql,
                             const TDbVariantDynArray &values, IDbParamsSQLDA &params,
                             isc_stmt_handle *statement, uint16_t dialect, int expectedCount,
                             const std::vector<TDbSQLType> &types,
                             const TDbClientEncoding &encoding) {
  // The first describe may find the area too small; then it reports just the count, the area grows
  // and a second describe fills the entries. Both have to happen before the buffers are prepared
  // and values stored.
  ISC_STATUS_ARRAY status = {};
  plainDriver.isc_dsql_describe_bind(status, statement, dialect, params.GetDescriptor());
  CheckInterbaseError(plainDriver, status, TDbLoggingCategory::lcExecute, sql);
  if (params.GetDescriptor()->sqld > params.GetDescriptor()->sqln) {
    params.ResizeToDescribed();
    plainDriver.isc_dsql_describe_bind(status, statement, dialect, params.GetDescriptor());
    CheckInterbaseError(plainDriver, status, TDbLoggingCategory::lcExecute, sql);
  }
  params.PrepareBuffers(true);
  auto count = static_cast<size_t>(params.GetColumnCount());
  // The statement must have exactly the expected number of parameters, and both lists must reach
  // that far, as the loop indexes them by parameter. Surplus values and types are ignored.
  if (params.GetColumnCount() != expectedCount || values.size() < count || types.size() < count)
    throw EDbSQLException(
        runtime::Format(SInputParamCountUnlike, expectedCount, params.GetColumnCount()));
  const IDbVariantManager &strict = *DefaultVariantManager();
  const IDbVariantManager &soft = *SoftVariantManager();
  for (int16_t i = 0; i < static_cast<int16_t>(count); ++i) {
    const TDbVariant &value = values[static_cast<size_t>(i)];
    // Nulls are settled before the type is looked at, so the entry keeps the type the server
    // described and only its indicator changes.
    if (strict.IsNull(value)) {
      params.StoreNull(i, true);
      continue;
    }
    switch (types[static_cast<size_t>(i)]) {
    case stBoolean:
      params.StoreBoolean(i, soft.GetAsBoolean(value));
      break;
    case stByte:
      params.StoreByte(i, static_cast<int8_t>(soft.GetAsInteger(value)));
      break;
    case stShort:
      params.StoreShort(i, static_cast<int16_t>(soft.GetAsInteger(value)));
      break;
    case stInteger:
      params.StoreInteger(i, static_cast<int32_t>(soft.GetAsInteger(value)));
      break;
    case stLong:
      params.StoreLong(i, soft.GetAsInteger(value));
      break;
    case stFloat:
      params.StoreFloat(i, static_cast<float>(soft.GetAsFloat(value)));
      break;
    case stDouble:
      params.StoreDouble(i, static_cast<double>(soft.GetAsFloat(value)));
      break;
    case stBigDecimal:
      params.StoreBigDecimal(i, soft.GetAsFloat(value));
      break;
    case stString:
    case stUnicodeString:
      params.StoreString(i, ParamText(value, encoding));
      break;
    case stBytes:
      params.StoreBytes(i, StringToBytes(soft.GetAsString(value)));
      break;
    case stDate:
      params.StoreDate(i, soft.GetAsDateTime(value));
      break;
    case stTime:
      params.StoreTime(i, soft.GetAsDateTime(value));
      break;
    case stTimestamp:
      params.StoreTimestamp(i, soft.GetAsDateTime(value));
      break;
    case stAsciiStream:
    case stUnicodeStream:
    case stBinaryStream: {
      // No blob at all is a NULL; as prepared, the parameter would store
      // the empty blob 0:0. An empty one stores just that.
      auto blob = std::dynamic_pointer_cast<IDbBlob>(strict.GetAsInterface(value));
      if (!blob)
        params.StoreNull(i, true);
      else if (!blob->IsEmpty())
        params.StoreBlob(i, *blob->GetStream());
      break;
    }
    default:
      throw EDbIBConvertError("Unsupported parameter type");
    }
  }
}

void DescribeResultColumns(const IDbInterbasePlainDriver &plainDriver, isc_db_handle *,
                           uint16_t dialect, const std::string &sql, isc_stmt_handle *statement,
                           IDbResultSQLDA &columns) {
  ISC_STATUS_ARRAY status = {};
  // Works in two passes, as for parameters: a statement with more columns than the area has
  // entries only reports its count at first, and is described again once the area has grown.
  plainDriver.isc_dsql_describe(status, statement, dialect, columns.GetDescriptor());
  CheckInterbaseError(plainDriver, status, TDbLoggingCategory::lcExecute, sql);
  if (columns.GetDescriptor()->sqld > columns.GetDescriptor()->sqln) {
    columns.ResizeToDescribed();
    plainDriver.isc_dsql_describe(status, statement, dialect, columns.GetDescriptor());
    CheckInterbaseError(plainDriver, status, TDbLoggingCategory::lcExecute, sql);
  }
  // Must be done before the first fetch, which writes into these buffers. With false, only columns
  // that may be null get an indicator.
  columns.PrepareBuffers(false);
}
} // namespace vekt::db::interbase
