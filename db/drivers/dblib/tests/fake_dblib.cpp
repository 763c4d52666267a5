// A DB-Library for the bindings' tests, built twice: with FreeTDS's argument
// lists (FAKE_MSSQL undefined, checked against sybdb.h) and with the MS ones
// of ntwdblib.h. It exports only what the bindings call, records what they
// ask for and answers from a script the tests write through the fake_*
// entry points. Values keep DB-Library's layouts: a date-time is the day
// count from 1900-01-01, then three-hundredths of a second; money is the high
// 32-bit half, then the low half, in ten-thousandths.
#ifdef FAKE_MSSQL
#include "db/drivers/dblib/shim/ntwdblib.h"
#else
#include <sybdb.h>
#endif

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

struct tds_dblib_dbprocess {
  std::string database = "master";
  bool dead = false;
};
struct tds_dblib_loginrec {};

namespace {
#ifdef FAKE_MSSQL
using ErrHandler = vekt::db::dblib::mssql::ErrHandler;
using MsgHandler = vekt::db::dblib::mssql::MsgHandler;
using Handle = void *;
using Login = void *;
using Text = const char *;
using Bool = int;
using Line = uint16_t;
#else
using ErrHandler = EHANDLEFUNC;
using MsgHandler = MHANDLEFUNC;
using Handle = DBPROCESS *;
using Login = LOGINREC *;
using Text = char *;
using Bool = DBBOOL;
using Line = int;
#endif

constexpr int Succeed = 1, Fail = 0, NoMoreResults = 2, RegRow = -1, NoMoreRows = -2;

struct Report {
  bool IsError;
  int Number, State, Severity, OsError;
  std::string Text, Other, Procedure;
  int Line;
};

struct Column {
  std::string Name;
  int Type;
  int Length;
};

struct Result {
  int Count = -1;
  std::vector<Column> Columns;
  std::vector<std::vector<std::optional<std::string>>> Rows;
  std::vector<Report> Reports;
};

struct Batch {
  int Code = Succeed;
  std::deque<Result> Results;
  std::vector<Report> Reports; // handed over by dbsqlexec
};

struct State {
  std::string Log;
  ErrHandler Error = nullptr;
  MsgHandler Message = nullptr;
  std::vector<Report> Pending;
  bool OpenFails = false;
  std::set<tds_dblib_dbprocess *> Open;
  int RpcSendCode = Succeed;
  std::optional<int32_t> ReturnStatus;
  std::vector<std::pair<int, std::optional<std::string>>> ReturnValues; // type, bytes
  std::deque<Batch> Script;
  Batch Current;
  std::optional<Result> Active;
  size_t Row = 0; // 1-based row of Active; 0 before the first
};

// Kept to the end of the process: the bindings end the library from their
// own exit handlers.
State &S() {
  static State *state = new State;
  return *state;
}

void Log(const std::string &line) {
  S().Log += line + "\n";
}

std::string Str(const char *text) {
  return text ? text : "(null)";
}

void Deliver(Handle handle, std::vector<Report> &reports) {
  for (Report &r : reports) {
    if (r.IsError && S().Error)
      S().Error(handle, r.Severity, r.Number, r.OsError, const_cast<Text>(r.Text.c_str()),
                const_cast<Text>(r.Other.c_str()));
    else if (!r.IsError && S().Message)
      S().Message(handle, r.Number, r.State, r.Severity, const_cast<Text>(r.Text.c_str()),
                  const_cast<Text>(r.Other.c_str()), const_cast<Text>(r.Procedure.c_str()),
                  static_cast<Line>(r.Line));
  }
  reports.clear();
}

void ConversionError(int number, const char *text) {
  std::vector<Report> report{{true, number, 0, 4, -1, text, "", "", 0}};
  Deliver(nullptr, report);
}

// ---- dbconvert over the codes the driver uses ----
enum Code {
  Image = 34, TextCode = 35, Binary = 45, Char = 47, TinyInt = 48, Bit = 50, SmallInt = 52,
  Int = 56, SmallDateTime = 58, Real = 59, Money = 60, DateTime = 61, Float = 62,
  Decimal = 106, Numeric = 108, SmallMoney = 122
};

struct Scaled { // an exact number: Value / 10^Scale
  __int128 Value;
  int Scale;
};
struct Stamp {
  int32_t Days;
  uint32_t Ticks;
};
using Value = std::variant<Scaled, double, Stamp, std::string /* bytes */, std::monostate>;

template <class T> T Read(const uint8_t *src) {
  T v;
  std::memcpy(&v, src, sizeof v);
  return v;
}

int MagnitudeBytes(int precision) {
  int n = 1;
  long double limit = std::pow(10.0L, precision);
  while (std::pow(256.0L, n) < limit)
    ++n;
  return n;
}

// The source as a value; text stays text (parsed by the destination).
std::optional<std::variant<Value, std::string>> Decode(int type, const uint8_t *src, int32_t len) {
  using R = std::variant<Value, std::string>;
  switch (type) {
  case Image:
  case Binary:
    return R(Value(std::string(reinterpret_cast<const char *>(src), len)));
  case TextCode:
  case Char:
    return R(std::string(reinterpret_cast<const char *>(src), len));
  case TinyInt:
  case Bit:
    return R(Value(Scaled{src[0], 0}));
  case SmallInt:
    return R(Value(Scaled{Read<int16_t>(src), 0}));
  case Int:
    return R(Value(Scaled{Read<int32_t>(src), 0}));
  case Real:
    return R(Value(double(Read<float>(src))));
  case Float:
    return R(Value(Read<double>(src)));
  case Money: {
    int64_t v = (int64_t(Read<int32_t>(src)) << 32) | Read<uint32_t>(src + 4);
    return R(Value(Scaled{v, 4}));
  }
  case SmallMoney:
    return R(Value(Scaled{Read<int32_t>(src), 4}));
  case DateTime:
    return R(Value(Stamp{Read<int32_t>(src), Read<uint32_t>(src + 4)}));
  case SmallDateTime:
    return R(Value(
        Stamp{Read<uint16_t>(src), uint32_t(Read<uint16_t>(src + 2)) * 60 * 300}));
  case Decimal:
  case Numeric: {
    int precision = src[0], scale = src[1];
    __int128 v = 0;
    for (int i = 0; i < MagnitudeBytes(precision); ++i)
      v = v * 256 + src[3 + i];
    return R(Value(Scaled{src[2] ? -v : v, scale}));
  }
  default:
    return std::nullopt;
  }
}

std::string Decimal128(__int128 v) {
  bool negative = v < 0;
  unsigned __int128 u = negative ? -(unsigned __int128)v : v;
  std::string digits;
  do {
    digits.insert(digits.begin(), char('0' + int(u % 10)));
    u /= 10;
  } while (u);
  return (negative ? "-" : "") + digits;
}

std::string FormatScaled(Scaled s) {
  std::string digits = Decimal128(s.Value < 0 ? -s.Value : s.Value);
  if (s.Scale > 0) {
    while (int(digits.size()) <= s.Scale)
      digits.insert(digits.begin(), '0');
    digits.insert(digits.end() - s.Scale, '.');
  }
  return (s.Value < 0 ? "-" : "") + digits;
}

// Days from 1900-01-01 to a civil date and back.
int64_t DaysFromCivil(int y, unsigned m, unsigned d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = unsigned(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + int64_t(doe) - 719468 - (-25567); // 1900-01-01 is day 0
}

void CivilFromDays(int64_t z, int &y, unsigned &m, unsigned &d) {
  z += 719468 - 25567;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = unsigned(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = int(yoe + era * 400);
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y += m <= 2;
}

std::string FormatStamp(Stamp s) {
  static const char *const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  int y;
  unsigned m, d;
  CivilFromDays(s.Days, y, m, d);
  uint64_t ms = (uint64_t(s.Ticks) * 20 + 3) / 6; // to the nearest millisecond
  unsigned hour = unsigned(ms / 3600000), minute = unsigned(ms / 60000 % 60),
           second = unsigned(ms / 1000 % 60);
  char text[40];
  std::snprintf(text, sizeof text, "%s %2u %d %2u:%02u:%02u:%03u%s", months[m - 1], d, y,
                hour % 12 == 0 ? 12 : hour % 12, minute, second, unsigned(ms % 1000),
                hour < 12 ? "AM" : "PM");
  return text;
}

std::string Trim(std::string text) {
  size_t first = text.find_first_not_of(' ');
  size_t last = text.find_last_not_of(' ');
  return first == std::string::npos ? "" : text.substr(first, last - first + 1);
}

// Text to an exact number: digits with an optional sign and fraction.
std::optional<Scaled> ParseScaled(const std::string &raw) {
  std::string text = Trim(raw);
  if (text.empty())
    return Scaled{0, 0};
  size_t i = 0;
  bool negative = false;
  if (text[0] == '-' || text[0] == '+')
    negative = text[i++] == '-';
  __int128 v = 0;
  int scale = -1, digits = 0;
  for (; i < text.size(); ++i) {
    if (text[i] == '.' && scale < 0)
      scale = 0;
    else if (text[i] >= '0' && text[i] <= '9') {
      v = v * 10 + (text[i] - '0');
      ++digits;
      if (scale >= 0)
        ++scale;
    } else
      return std::nullopt;
  }
  if (!digits)
    return std::nullopt;
  return Scaled{negative ? -v : v, scale < 0 ? 0 : scale};
}

// "yyyy-mm-dd[ hh:mm:ss[.fff]]" and "yyyymmdd".
std::optional<Stamp> ParseStamp(const std::string &raw) {
  std::string text = Trim(raw);
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, n = 0;
  unsigned ms = 0;
  if (std::sscanf(text.c_str(), "%4d-%2d-%2d%n", &y, &mo, &d, &n) == 3) {
    char fraction[4] = "000";
    int more = 0;
    if (n < int(text.size()) &&
        std::sscanf(text.c_str() + n, " %2d:%2d:%2d%n", &h, &mi, &s, &more) == 3) {
      n += more;
      if (text[n] == '.') {
        for (int i = 0; i < 3 && std::isdigit(static_cast<unsigned char>(text[n + 1])); ++i)
          fraction[i] = text[++n];
        ++n;
      }
      ms = unsigned(std::atoi(fraction));
    }
    if (n != int(text.size()))
      return std::nullopt;
  } else if (text.size() == 8 && std::sscanf(text.c_str(), "%4d%2d%2d", &y, &mo, &d) == 3) {
  } else
    return std::nullopt;
  if (mo < 1 || mo > 12 || d < 1 || d > 31)
    return std::nullopt;
  uint64_t ticks = (uint64_t(h) * 3600 + mi * 60 + s) * 300 + ms * 3 / 10;
  return Stamp{int32_t(DaysFromCivil(y, unsigned(mo), unsigned(d))), uint32_t(ticks)};
}

std::string Hex(const std::string &bytes) {
  std::string text;
  char pair[3];
  for (unsigned char c : bytes) {
    std::snprintf(pair, sizeof pair, "%02x", c);
    text += pair;
  }
  return text;
}

int32_t Store(uint8_t *dest, int32_t destlen, const void *data, int32_t size) {
  if (destlen < size && destlen >= 0)
    return -1;
  std::memcpy(dest, data, size);
  return size;
}

// Text fills the destination, blank-padded, cut at its size; the result is
// the length stored.
int32_t StoreText(uint8_t *dest, int32_t destlen, const std::string &text) {
  int32_t size = int32_t(text.size());
  if (destlen >= 0 && size > destlen)
    size = destlen;
  int32_t stored = Store(dest, destlen, text.data(), size);
  if (stored >= 0 && destlen > stored)
    std::memset(dest + stored, ' ', destlen - stored);
  return stored;
}

// A whole number of \p size bytes from an exact value, cut toward zero.
template <class T> int32_t StoreWhole(uint8_t *dest, int32_t destlen, Scaled s, __int128 low,
                                      __int128 high) {
  __int128 v = s.Value;
  for (int i = 0; i < s.Scale; ++i)
    v /= 10;
  if (v < low || v > high) {
    ConversionError(20049, "Data conversion resulted in overflow");
    return -1;
  }
  T t = static_cast<T>(v);
  return Store(dest, destlen, &t, sizeof t);
}

double ToDouble(Scaled s) {
  return double(s.Value) / std::pow(10.0, s.Scale);
}

int32_t Convert(int srctype, const uint8_t *src, int32_t srclen, int desttype, uint8_t *dest,
                int32_t destlen) {
  auto decoded = Decode(srctype, src, srclen);
  if (!decoded) {
    ConversionError(20053, "Requested data conversion does not exist");
    return -1;
  }
  Value value;
  if (auto *text = std::get_if<std::string>(&*decoded)) {
    // Text is read as the destination asks.
    if (desttype == Char) {
      value = *text;
    } else if (desttype == DateTime) {
      auto stamp = ParseStamp(*text);
      if (!stamp) {
        ConversionError(20050, "Attempt to convert data stopped by syntax error in source field");
        return -1;
      }
      value = *stamp;
    } else if (desttype == Real || desttype == Float) {
      std::string trimmed = Trim(*text);
      char *end = nullptr;
      double d = trimmed.empty() ? 0 : std::strtod(trimmed.c_str(), &end);
      if (!trimmed.empty() && *end) {
        ConversionError(20050, "Attempt to convert data stopped by syntax error in source field");
        return -1;
      }
      value = d;
    } else {
      auto scaled = ParseScaled(*text);
      if (!scaled) {
        ConversionError(20050, "Attempt to convert data stopped by syntax error in source field");
        return -1;
      }
      value = *scaled;
    }
    if (desttype == Char) { // a text column's bytes go unpadded
      return srctype == TextCode ? Store(dest, destlen, text->data(), int32_t(text->size()))
                                 : StoreText(dest, destlen, *text);
    }
  } else {
    value = std::get<Value>(*decoded);
  }

  // Bytes go to text as hexadecimal digits, to the fixed-size types as they
  // are.
  if (auto *bytes = std::get_if<std::string>(&value); bytes && desttype == Char) {
    return StoreText(dest, destlen, Hex(*bytes));
  } else if (bytes) {
    if (desttype == Bit || desttype == DateTime) {
      ConversionError(20053, "Requested data conversion does not exist");
      return -1;
    }
    if (desttype == Money) { // the bytes as one 64-bit integer
      uint8_t raw[8] = {};
      std::memcpy(raw, bytes->data(), std::min<size_t>(8, bytes->size()));
      value = Scaled{Read<int64_t>(raw), 4};
    } else {
    int size = desttype == TinyInt || desttype == Bit ? 1 : desttype == SmallInt ? 2
               : desttype == Int || desttype == Real                             ? 4
                                                                                 : 8;
    uint8_t buffer[8] = {};
    std::memcpy(buffer, bytes->data(), std::min<size_t>(size, bytes->size()));
    return Store(dest, destlen, buffer, size);
    }
  }
  if (auto *stamp = std::get_if<Stamp>(&value)) {
    if (desttype == DateTime) {
      uint8_t buffer[8];
      std::memcpy(buffer, &stamp->Days, 4);
      std::memcpy(buffer + 4, &stamp->Ticks, 4);
      return Store(dest, destlen, buffer, 8);
    }
    if (desttype == Char)
      return StoreText(dest, destlen, FormatStamp(*stamp));
    ConversionError(20053, "Requested data conversion does not exist");
    return -1;
  }
  if (desttype == DateTime) {
    ConversionError(20053, "Requested data conversion does not exist");
    return -1;
  }
  if (auto *d = std::get_if<double>(&value)) {
    switch (desttype) {
    case Char: {
      char text[40];
      std::snprintf(text, sizeof text, srctype == Real ? "%.9g" : "%.17g", *d);
      return StoreText(dest, destlen, text);
    }
    case Real: {
      float f = float(*d);
      return Store(dest, destlen, &f, 4);
    }
    case Float:
      return Store(dest, destlen, d, 8);
    case Bit: {
      uint8_t bit = *d != 0;
      return Store(dest, destlen, &bit, 1);
    }
    case Money:
      if (!(std::fabs(*d) < 922337203685477.0)) {
        ConversionError(20049, "Data conversion resulted in overflow");
        return -1;
      }
      value = Scaled{__int128(std::llround(*d * 10000)), 4};
      break;
    default:
      if (!(std::fabs(*d) < 1e30)) {
        ConversionError(20049, "Data conversion resulted in overflow");
        return -1;
      }
      value = Scaled{__int128(std::trunc(*d)), 0};
    }
  }
  Scaled s = std::get<Scaled>(value);
  switch (desttype) {
  case Char: {
    return StoreText(dest, destlen, srctype == Bit ? (s.Value ? "1" : "0") : FormatScaled(s));
  }
  case TinyInt:
    return StoreWhole<uint8_t>(dest, destlen, s, 0, 255);
  case Bit: {
    uint8_t bit = s.Value != 0;
    return Store(dest, destlen, &bit, 1);
  }
  case SmallInt:
    return StoreWhole<int16_t>(dest, destlen, s, INT16_MIN, INT16_MAX);
  case Int:
    return StoreWhole<int32_t>(dest, destlen, s, INT32_MIN, INT32_MAX);
  case Real: {
    float f = float(ToDouble(s));
    return Store(dest, destlen, &f, 4);
  }
  case Float: {
    double d = ToDouble(s);
    return Store(dest, destlen, &d, 8);
  }
  case Money: {
    __int128 v = s.Value;
    for (int i = s.Scale; i < 4; ++i)
      v *= 10;
    for (int i = 4; i < s.Scale; ++i)
      v /= 10;
    uint8_t buffer[8];
    int32_t high = int32_t(int64_t(v) >> 32);
    uint32_t low = uint32_t(int64_t(v));
    std::memcpy(buffer, &high, 4);
    std::memcpy(buffer + 4, &low, 4);
    return Store(dest, destlen, buffer, 8);
  }
  default:
    ConversionError(20053, "Requested data conversion does not exist");
    return -1;
  }
}

const std::vector<std::optional<std::string>> *CurrentRow() {
  State &s = S();
  if (!s.Active || s.Row == 0 || s.Row > s.Active->Rows.size())
    return nullptr;
  return &s.Active->Rows[s.Row - 1];
}

const std::optional<std::string> *Cell(int column) {
  auto *row = CurrentRow();
  if (!row || column < 1 || column > int(row->size()))
    return nullptr;
  return &(*row)[column - 1];
}

const Column *ColumnAt(int column) {
  State &s = S();
  if (!s.Active || column < 1 || column > int(s.Active->Columns.size()))
    return nullptr;
  return &s.Active->Columns[column - 1];
}
} // namespace

// ---- the library ----

#ifdef FAKE_MSSQL
FAKE_EXPORT int dbinit() {
#else
FAKE_EXPORT RETCODE dbinit() {
#endif
  Log("dbinit");
  return Succeed;
}

FAKE_EXPORT ErrHandler dberrhandle(ErrHandler handler) {
  ErrHandler previous = S().Error;
  S().Error = handler;
  return previous;
}

FAKE_EXPORT MsgHandler dbmsghandle(MsgHandler handler) {
  MsgHandler previous = S().Message;
  S().Message = handler;
  return previous;
}

FAKE_EXPORT void dbexit() {
  Log("dbexit");
}

#ifdef FAKE_MSSQL
FAKE_EXPORT void dbwinexit() {
  Log("dbwinexit");
}
#endif

FAKE_EXPORT Bool dbdead(Handle handle) {
  return handle && static_cast<tds_dblib_dbprocess *>(handle)->dead;
}

FAKE_EXPORT Login dblogin() {
  Log("dblogin");
  return new tds_dblib_loginrec;
}

#ifdef FAKE_MSSQL
FAKE_EXPORT void dbfreelogin(Login login) {
  Log("dbfreelogin");
  delete static_cast<tds_dblib_loginrec *>(login);
}
#else
FAKE_EXPORT void dbloginfree(Login login) {
  Log("dbloginfree");
  delete login;
}
#endif

FAKE_EXPORT int dbsetlogintime(int seconds) {
  Log("dbsetlogintime " + std::to_string(seconds));
  return Succeed;
}

FAKE_EXPORT int dbsetlname(Login, const char *value, int item) {
  Log("dbsetlname " + std::to_string(item) + " " + Str(value));
  return Succeed;
}

#ifdef FAKE_MSSQL
FAKE_EXPORT int dbsetmaxprocs(int16_t count) {
#else
FAKE_EXPORT int dbsetmaxprocs(int count) {
#endif
  Log("dbsetmaxprocs " + std::to_string(count));
  return Succeed;
}

// In parentheses: sybdb.h makes dbopen a macro.
FAKE_EXPORT Handle(dbopen)(Login, const char *server) {
  Log("dbopen " + Str(server));
  Deliver(nullptr, S().Pending);
  if (S().OpenFails) {
    S().OpenFails = false;
    return nullptr;
  }
  auto *handle = new tds_dblib_dbprocess;
  S().Open.insert(handle);
  return handle;
}

FAKE_EXPORT void dbclose(Handle handle) {
  Log("dbclose");
  S().Open.erase(static_cast<tds_dblib_dbprocess *>(handle));
  delete static_cast<tds_dblib_dbprocess *>(handle);
}

FAKE_EXPORT int dbcancel(Handle) {
  Log("dbcancel");
  S().Current = Batch{};
  S().Active.reset();
  return Succeed;
}

FAKE_EXPORT int dbcmd(Handle, const char *sql) {
  Log("dbcmd " + Str(sql));
  return Succeed;
}

// The next scripted batch becomes the current one; its code is the answer.
static int TakeBatch(Handle handle) {
  State &s = S();
  s.Active.reset();
  s.Current = Batch{};
  if (!s.Script.empty()) {
    s.Current = std::move(s.Script.front());
    s.Script.pop_front();
  }
  Deliver(handle, s.Pending);
  Deliver(handle, s.Current.Reports);
  return s.Current.Code;
}

FAKE_EXPORT int dbsqlexec(Handle handle) {
  Log("dbsqlexec");
  return TakeBatch(handle);
}

FAKE_EXPORT int dbresults(Handle handle) {
  State &s = S();
  s.Active.reset();
  s.Row = 0;
  if (s.Current.Results.empty())
    return NoMoreResults;
  s.Active = std::move(s.Current.Results.front());
  s.Current.Results.pop_front();
  Deliver(handle, s.Active->Reports);
  return Succeed;
}

FAKE_EXPORT int dbcmdrow(Handle) {
  return S().Active && !S().Active->Columns.empty() ? Succeed : Fail;
}

FAKE_EXPORT int dbcanquery(Handle) {
  if (S().Active)
    S().Row = S().Active->Rows.size() + 1;
  return Succeed;
}

FAKE_EXPORT int dbmorecmds(Handle) {
  return S().Current.Results.empty() ? Fail : Succeed;
}

FAKE_EXPORT int dbuse(Handle handle, const char *database) {
  Log("dbuse " + Str(database));
  static_cast<tds_dblib_dbprocess *>(handle)->database = Str(database);
  return Succeed;
}

#ifdef FAKE_MSSQL
FAKE_EXPORT int dbsetopt(Handle, int option, const char *parameter) {
  Log("dbsetopt " + std::to_string(option) + " " + Str(parameter));
  return Succeed;
}
#else
FAKE_EXPORT int dbsetopt(Handle, int option, const char *parameter, int value) {
  Log("dbsetopt " + std::to_string(option) + " " + Str(parameter) + " " + std::to_string(value));
  return Succeed;
}
#endif

FAKE_EXPORT Text dbname(Handle handle) {
  return const_cast<Text>(static_cast<tds_dblib_dbprocess *>(handle)->database.c_str());
}

FAKE_EXPORT int dbnumcols(Handle) {
  return S().Active ? int(S().Active->Columns.size()) : 0;
}

FAKE_EXPORT Text dbcolname(Handle, int column) {
  const Column *c = ColumnAt(column);
  return c ? const_cast<Text>(c->Name.c_str()) : nullptr;
}

FAKE_EXPORT int dbcoltype(Handle, int column) {
  const Column *c = ColumnAt(column);
  return c ? c->Type : -1;
}

FAKE_EXPORT int32_t dbcollen(Handle, int column) {
  const Column *c = ColumnAt(column);
  return c ? c->Length : -1;
}

FAKE_EXPORT uint8_t *dbdata(Handle, int column) {
  auto *cell = Cell(column);
  return cell && *cell ? reinterpret_cast<uint8_t *>(const_cast<char *>((*cell)->data()))
                       : nullptr;
}

FAKE_EXPORT int32_t dbdatlen(Handle, int column) {
  auto *cell = Cell(column);
  return cell && *cell ? int32_t((*cell)->size()) : cell ? 0 : -1;
}

FAKE_EXPORT int32_t dbconvert(Handle, int srctype, const uint8_t *src, int32_t srclen,
                              int desttype, uint8_t *dest, int32_t destlen) {
  return Convert(srctype, src, srclen, desttype, dest, destlen);
}

FAKE_EXPORT int dbnextrow(Handle) {
  State &s = S();
  if (!s.Active || s.Row >= s.Active->Rows.size()) {
    if (s.Active)
      s.Row = s.Active->Rows.size() + 1;
    return NoMoreRows;
  }
  ++s.Row;
  return RegRow;
}

FAKE_EXPORT int32_t dbcount(Handle) {
  return S().Active ? S().Active->Count : -1;
}

FAKE_EXPORT int dbrpcsend(Handle) {
  Log("dbrpcsend");
  return S().RpcSendCode;
}

#ifdef FAKE_MSSQL
FAKE_EXPORT int dbrpcexec(Handle handle) {
  Log("dbrpcexec");
  return TakeBatch(handle);
}
#else
FAKE_EXPORT int dbsqlok(Handle handle) {
  Log("dbsqlok");
  return TakeBatch(handle);
}
#endif

FAKE_EXPORT int dbrpcinit(Handle, const char *name, int16_t options) {
  Log("dbrpcinit " + Str(name) + " " + std::to_string(options));
  return Succeed;
}

FAKE_EXPORT int dbrpcparam(Handle, const char *name, uint8_t status, int type, int32_t maxlen,
                           int32_t datalen, uint8_t *value) {
  // A fixed-size value comes with length -1.
  int32_t size = datalen;
  if (datalen < 0)
    size = type == TinyInt || type == Bit ? 1 : type == SmallInt ? 2
           : type == Int || type == Real ? 4 : 8;
  std::string bytes = "(null)";
  if (value)
    bytes = Hex(std::string(reinterpret_cast<const char *>(value), size_t(size)));
  Log("dbrpcparam " + Str(name) + " " + std::to_string(status) + " " + std::to_string(type) +
      " " + std::to_string(maxlen) + " " + std::to_string(datalen) + " " + bytes);
  return Succeed;
}

FAKE_EXPORT Bool dbhasretstat(Handle) {
  return S().ReturnStatus.has_value();
}

FAKE_EXPORT int32_t dbretstatus(Handle) {
  return S().ReturnStatus.value_or(0);
}

static const std::pair<int, std::optional<std::string>> *ReturnValue(int index) {
  auto &values = S().ReturnValues;
  return index >= 1 && index <= int(values.size()) ? &values[size_t(index) - 1] : nullptr;
}

FAKE_EXPORT Text dbretname(Handle, int index) {
  static char name[] = "";
  return ReturnValue(index) ? name : nullptr;
}

FAKE_EXPORT uint8_t *dbretdata(Handle, int index) {
  auto *value = ReturnValue(index);
  return value && value->second
             ? reinterpret_cast<uint8_t *>(const_cast<char *>(value->second->data()))
             : nullptr;
}

FAKE_EXPORT int dbretlen(Handle, int index) {
  auto *value = ReturnValue(index);
  return value && value->second ? int(value->second->size()) : -1;
}

FAKE_EXPORT int dbrettype(Handle, int index) {
  auto *value = ReturnValue(index);
  return value ? value->first : -1;
}

// ---- control ----

/// Empties the record and the script; handlers and open connections stay.
FAKE_EXPORT void fake_reset() {
  State &s = S();
  State fresh;
  fresh.Error = s.Error;
  fresh.Message = s.Message;
  fresh.Open = std::move(s.Open);
  s = std::move(fresh);
}

FAKE_EXPORT const char *fake_log() {
  return S().Log.c_str();
}

FAKE_EXPORT void *fake_error_handler() {
  return reinterpret_cast<void *>(S().Error);
}

FAKE_EXPORT void *fake_message_handler() {
  return reinterpret_cast<void *>(S().Message);
}

/// The next dbopen fails, after handing what is queued to the handlers.
FAKE_EXPORT void fake_open_fails() {
  S().OpenFails = true;
}

/// The connections open now die (or live again); later ones live.
FAKE_EXPORT void fake_dead(int dead) {
  for (tds_dblib_dbprocess *handle : S().Open)
    handle->dead = dead != 0;
}

FAKE_EXPORT void fake_rpcsend_code(int code) {
  S().RpcSendCode = code;
}

/// The procedure's return status.
FAKE_EXPORT void fake_return_status(int status) {
  S().ReturnStatus = status;
}

/// The next return value: \p length bytes of \p type, or null when \p data is.
FAKE_EXPORT void fake_return_value(int type, const void *data, int length) {
  std::optional<std::string> bytes;
  if (data)
    bytes = std::string(static_cast<const char *>(data), size_t(length));
  S().ReturnValues.emplace_back(type, std::move(bytes));
}

// Reports: onto the last scripted result (handed over by its dbresults),
// else onto the last batch (by its dbsqlexec), else for the next dbopen or
// dbsqlexec.
static std::vector<Report> &Reports() {
  State &s = S();
  if (s.Script.empty())
    return s.Pending;
  if (s.Script.back().Results.empty())
    return s.Script.back().Reports;
  return s.Script.back().Results.back().Reports;
}

FAKE_EXPORT void fake_error(int severity, int dberr, int oserr, const char *text,
                            const char *ostext) {
  Reports().push_back({true, dberr, 0, severity, oserr, Str(text), Str(ostext), "", 0});
}

FAKE_EXPORT void fake_message(int msgno, int state, int severity, const char *text,
                              const char *server, const char *procedure, int line) {
  Reports().push_back(
      {false, msgno, state, severity, 0, Str(text), Str(server), Str(procedure), line});
}

/// A batch answered by the next dbsqlexec with \p code.
FAKE_EXPORT void fake_batch(int code) {
  S().Script.push_back(Batch{code, {}, {}});
}

/// A result of the last batch; \p count for dbcount (-1: not known).
FAKE_EXPORT void fake_result(int count) {
  if (S().Script.empty())
    fake_batch(Succeed);
  Result result;
  result.Count = count;
  S().Script.back().Results.push_back(std::move(result));
}

FAKE_EXPORT void fake_column(const char *name, int type, int length) {
  S().Script.back().Results.back().Columns.push_back({Str(name), type, length});
}

FAKE_EXPORT void fake_row() {
  S().Script.back().Results.back().Rows.emplace_back();
}

/// A value of the last row: \p length bytes, or null when \p data is.
FAKE_EXPORT void fake_value(const void *data, int length) {
  auto &row = S().Script.back().Results.back().Rows.back();
  if (data)
    row.emplace_back(std::string(static_cast<const char *>(data), length));
  else
    row.emplace_back(std::nullopt);
}
