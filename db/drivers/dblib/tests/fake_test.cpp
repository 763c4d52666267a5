// The bindings over the test DB-Library: what each operation asks of its own
// library, read from the library's record, and the library's conversions
// checked against FreeTDS's.
#include <gtest/gtest.h>

#include "db/drivers/dblib/plain_driver.h"
#include "db/drivers/dblib/shim/ntwdblib.h"
#include "db/drivers/dblib/tests/fake_control.h"

#include "db/core/interfaces.h"
#include "platform/runtime/exception.h"
#include "platform/testing/test_support.h"

#include <dlfcn.h>

#include <cstring>
#include <string>

using namespace vekt;
using namespace vekt::db;
using namespace vekt::db::dblib;
using vekt::testing::MessageOf;
using namespace vekt::db::dblib::testing;

namespace {
// Names the binding a test is not driving, so that the test can check that nothing leaked into its
// lists.
L Other(L library) {
  return library == L::Sybase ? L::MSSql : L::Sybase;
}

// The object representation of a value in the machine's byte order, which is how the library's
// conversions read their fixed-size sources. T has to be trivially copyable.
template <class T> std::string Bytes(T value) {
  return std::string(reinterpret_cast<const char *>(&value), sizeof value);
}
} // namespace

TEST(DbDBLibFake, LoadingStartsTheLibraryAndInstallsTheHandlers) {
  for (L library : {L::Sybase, L::MSSql}) {
    Driver(library);
    // With RTLD_NOLOAD, dlopen returns a handle only for a library already in the process, so
    // Driver must have run first. The call still adds a reference, which the dlclose at the end of
    // the loop gives back.
    void *handle = ::dlopen(FakeName(library), RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(handle, nullptr);
    Fake fake(handle);
    if (library == L::Sybase) {
      EXPECT_EQ(fake.errorHandler(), reinterpret_cast<void *>(&sybase::DBLibErrorHandler));
      EXPECT_EQ(fake.messageHandler(), reinterpret_cast<void *>(&sybase::DBLibMessageHandler));
    } else {
      EXPECT_EQ(fake.errorHandler(), reinterpret_cast<void *>(&mssql::DBLibErrorHandler));
      EXPECT_EQ(fake.messageHandler(), reinterpret_cast<void *>(&mssql::DBLibMessageHandler));
    }
    ::dlclose(handle);
  }
  // Each binding loaded its own copy.
  EXPECT_NE(DBLibLoader(L::Sybase).GetHandle(), DBLibLoader(L::MSSql).GetHandle());
}

// A missing symbol does not stop the library from loading: it raises when the entry point is
// called. The null handle does no harm, because the call never reaches a library.
TEST(DbDBLibFake, AnEntryPointTheLibraryLacksRaisesNamingIt) {
  // The driver never reads rows by number: the test library has no dbgetrow.
  EXPECT_EQ(MessageOf<EDbSQLException>([] { Driver(L::Sybase).dbGetRow(nullptr, 1); }),
            "Entry point dbgetrow is not found in libvekt_fake_sybdb.so");
  EXPECT_EQ(MessageOf<EDbSQLException>([] { Driver(L::MSSql).dbGetRow(nullptr, 1); }),
            "Entry point dbgetrow is not found in libvekt_fake_ntwdblib.so");
}

TEST(DbDBLibFake, LoginItemsGoByEachLibrarysNumbers) {
  // Indexed by the library's enum value, so the Sybase record must stay first and the MS SQL one
  // second.
  const char *expected[] = {
      "dblogin\n"
      "dbsetlname 1 host\n"
      "dbsetlname 2 sa\n"
      "dbsetlname 3 pw\n"
      "dbsetlname 5 app\n"
      "dbsetlname 7 lang\n"
      "dbsetlname 10 iso_1\n"
      "dbsetlogintime 10\n"
      "dbopen srv\n"
      "dbclose\n"
      "dbloginfree\n",
      "dblogin\n"
      "dbsetlname 1 host\n"
      "dbsetlname 2 sa\n"
      "dbsetlname 3 pw\n"
      "dbsetlname 4 app\n"
      "dbsetlname 6 lang\n"
      "dbsetlname 7 (null)\n"
      "dbsetlogintime 10\n"
      "dbopen srv\n"
      "dbclose\n"
      "dbfreelogin\n",
  };
  for (L library : {L::Sybase, L::MSSql}) {
    IDbDBLibPlainDriver &driver = Driver(library);
    Fake &fake = FakeOf(library);
    void *login = driver.dbLogin();
    EXPECT_EQ(driver.dbSetLoginHost(login, "host"), 1);
    EXPECT_EQ(driver.dbSetLoginUser(login, "sa"), 1);
    EXPECT_EQ(driver.dbSetLoginPassword(login, "pw"), 1);
    EXPECT_EQ(driver.dbSetLoginApp(login, "app"), 1);
    EXPECT_EQ(driver.dbSetLoginLanguage(login, "lang"), 1);
    // Only the Sybase binding has a charset item. The MS one answers 0 without calling its
    // library, so its expected record has no line for it.
    EXPECT_EQ(driver.dbSetLoginCharset(login, "iso_1"), library == L::Sybase ? 1 : 0);
    // The reverse of the charset: Sybase answers 0 and records nothing, while MS sets item 7 with
    // a null value.
    EXPECT_EQ(driver.dbSetLoginSecure(login), library == L::Sybase ? 0 : 1);
    EXPECT_EQ(driver.dbSetLoginTime(10), 1);
    void *handle = driver.dbOpen(login, "srv");
    ASSERT_NE(handle, nullptr);
    driver.dbClose(handle);
    driver.dbLoginFree(login);
    // The whole record is compared, so an extra, missing or reordered call fails the test as
    // surely as a wrong item number.
    EXPECT_EQ(fake.Log(), expected[static_cast<int>(library)]);
  }
}

TEST(DbDBLibFake, AFailedOpenHandsTheScriptedReportsToItsBindingOnly) {
  for (L library : {L::Sybase, L::MSSql}) {
    IDbDBLibPlainDriver &driver = Driver(library);
    Fake &fake = FakeOf(library);
    // No batch is scripted yet, so these three reports wait in the pending list, and dbopen
    // delivers them before it returns null.
    fake.error(9, 20009, 111, "Unable to connect", "Connection refused");
    fake.message(4002, 1, 14, "Login failed", "srv", "", 7);
    fake.message(5701, 2, 0, "Changed database context", "srv", "", 1);
    fake.openFails();
    void *login = driver.dbLogin();
    EXPECT_EQ(driver.dbOpen(login, "srv"), nullptr);
    driver.dbLoginFree(login);
    ASSERT_EQ(MessageList(library).size(), 2u);
    EXPECT_EQ(MessageList(library)[0]->Line, 7);
    EXPECT_EQ(MessageList(library)[0]->MessageState, 1);
    EXPECT_TRUE(ErrorList(Other(library)).empty());
    EXPECT_TRUE(MessageList(Other(library)).empty());
    // Both messages reached the list, but the exception text carries only the error and the
    // severity 14 message. The severity 0 one is left out.
    EXPECT_EQ(MessageOf<runtime::Exception>([&] { driver.CheckError(); }),
              "Unable to connect Connection refused \rLogin failed \r");
  }
}

// Plays two batches through the driver: one with three results (rows, a bare count, an unknown
// count) and one that fails. The script is written in full first, because each scripting call adds
// to the last batch, result or row.
TEST(DbDBLibFake, BatchesAndTheirResultsFollowTheScript) {
  for (L library : {L::Sybase, L::MSSql}) {
    IDbDBLibPlainDriver &driver = Driver(library);
    Fake &fake = FakeOf(library);
    fake.batch(1);
    fake.result(2);
    fake.column("id", 56, 4);
    fake.column("name", 47, 10);
    fake.row();
    int32_t one = 1;
    fake.value(&one, 4);
    fake.value("ab  ", 4);
    fake.row();
    fake.value(nullptr, 0);
    fake.value("cd", 2);
    // A report goes onto the last result scripted so far. Here that is the one with the rows, so
    // the first dbResults delivers this message.
    fake.message(3621, 0, 10, "The statement has been terminated.", "srv", "", 1);
    // A result without columns: dbCmdRow answers 0 for it, while dbCount still gives 5.
    fake.result(5);
    fake.result(-1);
    // The code is what dbSqlExec returns for this batch, so 0 makes the second execution fail.
    fake.batch(0);

    void *login = driver.dbLogin();
    void *handle = driver.dbOpen(login, "srv");
    driver.dbLoginFree(login);
    EXPECT_EQ(driver.dbUse(handle, "vendas"), 1);
    EXPECT_STREQ(driver.dbName(handle), "vendas");
    // The last argument reaches only the Sybase library. The MS entry point takes one parameter
    // fewer, as the two expected records show.
    EXPECT_EQ(driver.dbSetOpt(handle, 4, "2147483647", 0), 1);
    EXPECT_EQ(driver.dbCmd(handle, "select id, name from t"), 1);
    EXPECT_EQ(driver.dbSqlExec(handle), 1);
    EXPECT_EQ(driver.dbResults(handle), 1);
    EXPECT_EQ(driver.dbCmdRow(handle), 1);
    // The first result has already left the queue and two remain, hence 1.
    EXPECT_EQ(driver.dbMoreCmds(handle), 1);
    ASSERT_EQ(driver.dbNumCols(handle), 2);
    EXPECT_STREQ(driver.dbColName(handle, 2), "name");
    EXPECT_EQ(driver.dbColType(handle, 1), 56);
    EXPECT_EQ(driver.dbColLen(handle, 2), 10);
    EXPECT_EQ(driver.dbNextRow(handle), -1);
    EXPECT_EQ(std::memcmp(driver.dbData(handle, 1), &one, 4), 0);
    EXPECT_EQ(driver.dbDatLen(handle, 2), 4);
    EXPECT_EQ(driver.dbNextRow(handle), -1);
    // A null value has no data and length 0. The library answers length -1 only when there is no
    // such column or current row.
    EXPECT_EQ(driver.dbData(handle, 1), nullptr);
    EXPECT_EQ(driver.dbDatLen(handle, 1), 0);
    EXPECT_EQ(driver.dbNextRow(handle), -2);
    // Running out of rows leaves the result active, so its count can still be read.
    EXPECT_EQ(driver.dbCount(handle), 2);
    EXPECT_EQ(driver.dbResults(handle), 1); // hands the message over
    EXPECT_EQ(driver.dbCmdRow(handle), 0);
    EXPECT_EQ(driver.dbCount(handle), 5);
    EXPECT_EQ(driver.dbCanQuery(handle), 1);
    EXPECT_EQ(driver.dbResults(handle), 1);
    EXPECT_EQ(driver.dbCount(handle), -1);
    // The third result is active but the queue behind it is empty, so no more commands are
    // announced and the next dbResults answers 2.
    EXPECT_EQ(driver.dbMoreCmds(handle), 0);
    EXPECT_EQ(driver.dbResults(handle), 2);
    EXPECT_EQ(MessageOf<runtime::Exception>([&] { driver.CheckError(); }),
              "The statement has been terminated. \r");
    // The second batch fails; cancelling drops what is left.
    EXPECT_EQ(driver.dbCmd(handle, "delete from t"), 1);
    EXPECT_EQ(driver.dbSqlExec(handle), 0);
    EXPECT_EQ(driver.dbCancel(handle), 1);
    EXPECT_EQ(driver.dbResults(handle), 2);
    // Marks the connections open at this moment, so it has to come before dbClose.
    fake.dead(1);
    EXPECT_TRUE(driver.dbDead(handle));
    fake.dead(0);
    EXPECT_FALSE(driver.dbDead(handle));
    driver.dbClose(handle);
    // Reading results, rows and columns leaves no line in the record; only the calls that log
    // themselves appear here.
    EXPECT_EQ(fake.Log(), std::string("dblogin\ndbopen srv\n") +
                              (library == L::Sybase ? "dbloginfree\n" : "dbfreelogin\n") +
                              "dbuse vendas\n" +
                              (library == L::Sybase ? "dbsetopt 4 2147483647 0\n"
                                                    : "dbsetopt 4 2147483647\n") +
                              "dbcmd select id, name from t\ndbsqlexec\n"
                              "dbcmd delete from t\ndbsqlexec\ndbcancel\ndbclose\n");
  }
}

TEST(DbDBLibFake, EachBindingCallsItsOwnLibrary) {
  Fake &sybase = FakeOf(L::Sybase);
  Fake &mssql = FakeOf(L::MSSql);
  EXPECT_EQ(Driver(L::MSSql).dbSetMaxProcs(7), 1);
  EXPECT_EQ(mssql.Log(), "dbsetmaxprocs 7\n");
  EXPECT_EQ(sybase.Log(), "");
  EXPECT_EQ(Driver(L::Sybase).dbSetMaxProcs(9), 1);
  EXPECT_EQ(sybase.Log(), "dbsetmaxprocs 9\n");
  EXPECT_EQ(mssql.Log(), "dbsetmaxprocs 7\n");
}

TEST(DbDBLibFake, SybaseRpcExecWaitsOnlyForASentCall) {
  IDbDBLibPlainDriver &driver = Driver(L::Sybase);
  Fake &fake = FakeOf(L::Sybase);
  fake.rpcsendCode(0);
  EXPECT_EQ(driver.dbRpcExec(nullptr), 0);
  EXPECT_EQ(fake.Log(), "dbrpcsend\n");
  // Besides emptying the record, the reset puts the send code back to success. With no batch
  // scripted, dbsqlok then answers 1.
  fake.reset();
  EXPECT_EQ(driver.dbRpcExec(nullptr), 1);
  EXPECT_EQ(fake.Log(), "dbrpcsend\ndbsqlok\n");
  // MS SQL has its own.
  Fake &mssql = FakeOf(L::MSSql);
  EXPECT_EQ(Driver(L::MSSql).dbRpcExec(nullptr), 1);
  EXPECT_EQ(mssql.Log(), "dbrpcexec\n");
}

namespace {
// Plays the handler that was installed before a loader came. Only its address matters here, as no
// error is raised while it is in place.
int FoundErrorHandler(void *, int, int, int, const char *, const char *) {
  return 2;
}
} // namespace

TEST(DbDBLibFake, UnloadingRestoresTheHandlersAndEndsTheLibrary) {
  for (L library : {L::Sybase, L::MSSql}) {
    Fake &fake = FakeOf(library);
    // One function type does for both libraries, since the handler is only stored and compared as
    // a pointer.
    auto errhandle = reinterpret_cast<mssql::dberrhandle *>(::dlsym(fake.library, "dberrhandle"));
    // dberrhandle returns the handler it replaces, here the binding's own. It is kept for the
    // comparison below and to be put back at the end.
    void *binding = reinterpret_cast<void *>(errhandle(FoundErrorHandler));
    {
      std::unique_ptr<TDbDBLibNativeLibraryLoader> loader;
      if (library == L::Sybase)
        loader = std::make_unique<TDbSybaseNativeLibraryLoader>(
            std::vector<std::string>{FakeName(library)});
      else
        loader = std::make_unique<TDbMSSqlNativeLibraryLoader>(
            std::vector<std::string>{FakeName(library)});
      loader->Load();
      // The second loader opens the same library by name, so it works on the state this fake
      // reads, and it must have installed the binding's handler over the found one.
      EXPECT_EQ(fake.errorHandler(), binding);
      loader.reset(); // freed as at shutdown
    }
    EXPECT_EQ(fake.errorHandler(), reinterpret_cast<void *>(&FoundErrorHandler));
    EXPECT_EQ(fake.Log(), library == L::Sybase ? "dbinit\ndbexit\n" : "dbinit\ndbwinexit\ndbexit\n");
    // Without this the found handler would stay installed, and later tests would get no errors
    // from this library in the binding's list.
    errhandle(reinterpret_cast<mssql::ErrHandler>(binding));
  }
}

// ---- conversions, against FreeTDS ----
namespace {
// Holds the real FreeTDS library for the length of a test. If it cannot be opened, convert stays
// null and the test has to check for that.
struct FreeTds {
  // RTLD_LOCAL keeps FreeTDS's symbols, which share their names with the fake's, from resolving
  // references in libraries loaded later.
  void *library = ::dlopen("libsybdb.so.5", RTLD_NOW | RTLD_LOCAL);
  int32_t (*convert)(void *, int, const uint8_t *, int32_t, int, uint8_t *, int32_t) = nullptr;
  FreeTds() {
    if (!library)
      return;
    reinterpret_cast<int (*)()>(::dlsym(library, "dbinit"))();
    // FreeTDS's own handler would end the process on a failed conversion.
    using ErrHandler = int (*)(void *, int, int, int, char *, char *);
    reinterpret_cast<ErrHandler (*)(ErrHandler)>(::dlsym(library, "dberrhandle"))(
        [](void *, int, int, int, char *, char *) { return 2; });
    convert = reinterpret_cast<decltype(convert)>(::dlsym(library, "dbconvert"));
  }
  ~FreeTds() {
    if (library) {
      // The function lives in the library, so it must run before dlclose.
      reinterpret_cast<void (*)()>(::dlsym(library, "dbexit"))();
      ::dlclose(library);
    }
  }
};

// Numeric(10, 2, false, 12345) is 123.45: precision 10 takes five bytes, 00 00 00 30 39, starting
// at offset 3. The sign byte is 1 for a negative number, and the magnitude itself is unsigned.
std::string Numeric(uint8_t precision, uint8_t scale, bool negative, uint64_t magnitude) {
  // DBNUMERIC: precision, scale, sign, then the magnitude big-endian in as
  // many bytes as the precision needs.
  std::string bytes(35, '\0');
  bytes[0] = char(precision);
  bytes[1] = char(scale);
  bytes[2] = negative;
  // The smallest size whose range holds 10^precision: 10^4 fits in two bytes (65536), 10^5 needs
  // three. It must agree with the fake's MagnitudeBytes. Eight bytes suffice up to precision 19.
  int size = precision <= 2 ? 1 : precision <= 4 ? 2 : precision <= 7 ? 3 : precision <= 9 ? 4
             : precision <= 12 ? 5 : precision <= 14 ? 6 : precision <= 16 ? 7 : 8;
  for (int i = size - 1; i >= 0; --i, magnitude >>= 8)
    bytes[3 + i] = char(magnitude & 0xff);
  return bytes;
}

// The high half comes first, whatever the machine's byte order. For -123456789012, which is
// -12345678.9012, the halves are -29 and 1097262572.
std::string Money(int64_t tenThousandths) {
  return Bytes(int32_t(tenThousandths >> 32)) + Bytes(uint32_t(tenThousandths));
}

// Ticks are three-hundredths of a second, so 300 * 3600 * 13 + 301 is one tick past 13:00:01.
// Negative days fall before 1900: -1 is 1899-12-31.
std::string Stamp(int32_t days, uint32_t ticks) {
  return Bytes(days) + Bytes(ticks);
}

// The length given to both libraries for a destination type. Text gets 64, the full size of the
// comparison buffers, so it cannot grow without them.
int DestinationSize(int type) {
  switch (type) {
  case 48:
  case 50:
    return 1;
  case 52:
    return 2;
  case 56:
  case 59:
    return 4;
  case 47:
    return 64;
  default:
    return 8;
  }
}
} // namespace

TEST(DbDBLibFake, ConvertsAsFreeTdsDoes) {
  FreeTds freetds;
  ASSERT_NE(freetds.convert, nullptr);
  Fake &fake = FakeOf(L::Sybase);
  // Type code and raw source bytes. The values sit around the edges: 300 overflows a tinyint,
  // 70000 a smallint, 1e20 an int and money, and "4x" is no number.
  const std::pair<int, std::string> sources[] = {
      {34, std::string("\x01\xab\x00", 3)},
      {45, std::string("\x7f\x00\x00\x01\x02", 5)},
      {35, "hello world"},
      {47, " 42 "},
      {47, "-17"},
      {47, "1.5"},
      {47, "4x"},
      {47, "2024-01-31 10:11:12.345"},
      {47, "20240131"},
      {47, "300"},
      {48, Bytes(uint8_t(200))},
      {50, Bytes(uint8_t(1))},
      {52, Bytes(int16_t(-7))},
      {52, Bytes(int16_t(300))},
      {56, Bytes(int32_t(70000))},
      {56, Bytes(int32_t(-1))},
      {58, Bytes(uint16_t(100)) + Bytes(uint16_t(61))},
      {59, Bytes(1.25f)},
      {59, Bytes(0.1f)},
      {60, Money(10000)},
      {60, Money(-123456789012)},
      {60, Money(15000)},
      {61, Stamp(0, 0)},
      {61, Stamp(45000, 300 * 3600 * 13 + 301)},
      {61, Stamp(-1, 2)},
      {62, Bytes(1234.5678)},
      {62, Bytes(0.1)},
      {62, Bytes(-2.5)},
      {62, Bytes(1e20)},
      {106, Numeric(10, 2, false, 12345)},
      {108, Numeric(18, 4, true, 123456789012345ull)},
      {108, Numeric(5, 0, false, 255)},
      {122, Bytes(int32_t(-12345))},
  };
  const int destinations[] = {47, 48, 50, 52, 56, 59, 60, 61, 62};
  int compared = 0;
  for (const auto &[type, bytes] : sources) {
    for (int destination : destinations) {
      // FreeTDS reads dates out of almost any text; only date texts are
      // compared.
      if (type == 47 && destination == 61 && bytes.size() < 8)
        continue;
      int size = DestinationSize(destination);
      uint8_t theirs[64], ours[64];
      // Both buffers start with the same filler, so bytes that neither library writes compare
      // equal, and padding done by only one of them shows up.
      std::memset(theirs, 0xee, sizeof theirs);
      std::memset(ours, 0xee, sizeof ours);
      const auto *src = reinterpret_cast<const uint8_t *>(bytes.data());
      int32_t expected = freetds.convert(nullptr, type, src, int32_t(bytes.size()), destination,
                                         theirs, size);
      int32_t got =
          fake.convert(nullptr, type, src, int32_t(bytes.size()), destination, ours, size);
      // A refused conversion is compared too: both sides must then return -1.
      EXPECT_EQ(got, expected) << type << " -> " << destination << " #" << &bytes - &sources[0].second;
      if (expected >= 0 && got == expected) {
        // Compares the whole destination rather than just the returned length, so blank padding
        // after a text has to match as well.
        EXPECT_EQ(std::string(reinterpret_cast<char *>(ours), size),
                  std::string(reinterpret_cast<char *>(theirs), size))
            << type << " -> " << destination << " [" << std::string((char *)theirs, expected)
            << "]";
      }
      ++compared;
    }
  }
  // 33 sources by 9 destinations, less the five short texts (" 42 ", "-17", "1.5", "4x" and "300")
  // skipped for date-time: 292. A source or destination added above changes this sum.
  EXPECT_EQ(compared, 33 * 9 - 5);
  ErrorList(L::Sybase).clear(); // what the fake reported of the refused conversions
}
