// The DB-Library bindings over FreeTDS: "sybase" directly, "mssql" through
// our shim, both in the one process as the driver has them.
#include <gtest/gtest.h>

#include "db/drivers/dblib/plain_driver.h"
#include "db/drivers/dblib/connection.h"
#include "db/drivers/dblib/shim/ntwdblib.h"

#include "db/core/interfaces.h"
#include "platform/runtime/exception.h"
#include "platform/testing/test_support.h"

#include <arpa/inet.h>
#include <dlfcn.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <typeinfo>

using namespace vekt;
using namespace vekt::db;
using namespace vekt::db::dblib;
using vekt::testing::MessageOf;
using L = TDbDBLibLibrary;

namespace {
// The operations' entry points, and those of loading and unloading.
const char *const CalledBySybase[] = {
    "dbinit",     "dberrhandle", "dbmsghandle", "dbexit",      "dbdead",     "dblogin",
    "dbloginfree", "dbsetlogintime", "dbsetlname", "dbsetmaxprocs", "dbopen", "dbcancel",
    "dbcmd",      "dbsqlexec",   "dbresults",   "dbcanquery",  "dbmorecmds", "dbuse",
    "dbsetopt",   "dbclose",     "dbname",      "dbcmdrow",    "dbnumcols",  "dbcolname",
    "dbcoltype",  "dbcollen",    "dbdata",      "dbdatlen",    "dbconvert",  "dbnextrow",
    "dbgetrow",   "dbcount",     "dbrpcinit",   "dbrpcparam",  "dbrpcsend",  "dbsqlok",
    "dbretstatus", "dbhasretstat", "dbretname", "dbretdata",   "dbretlen",   "dbrettype"};

// Turns an entry point's name into the index that the loader's Slot() takes, by a linear search of
// DBLibEntryNames. An unknown name marks the test as failed but does not stop it: the 0 returned
// is a valid index, so the caller goes on with the first entry's slot.
size_t IndexOf(const std::string &name) {
  for (size_t i = 0; i < DBLibEntryCount; ++i)
    if (DBLibEntryNames[i].Name == name)
      return i;
  ADD_FAILURE() << name;
  return 0;
}

// Gives the name under which the MS library offers what the Sybase list calls by another one. Two
// names differ; the rest pass through unchanged, so CalledBySybase can serve both bindings.
std::string MSSqlName(const std::string &name) {
  if (name == "dbloginfree")
    return "dbfreelogin";
  if (name == "dbsqlok")
    return "dbrpcexec";
  return name;
}

// Both drivers are built on the first call and live until the process ends, so the tests share
// them. The error and message lists are reached by library, not by object: a test that left
// entries there would disturb the next one. The cast gives the two branches of the conditional a
// common type.
TDbDBLibPlainDriverBase &Driver(L library) {
  static TDbDBLibSybaseASE125PlainDriver sybase;
  static TDbDBLibMSSQL7PlainDriver mssql;
  return library == L::Sybase ? static_cast<TDbDBLibPlainDriverBase &>(sybase) : mssql;
}

L Other(L library) {
  return library == L::Sybase ? L::MSSql : L::Sybase;
}

// A loopback port that refuses connections while the object lives, and a
// freetds.conf naming it as the server "closed".
class ClosedServer {
public:
  // Binds the socket but does not listen on it. The port is thus taken, so no other process can
  // get it, and yet a connection to it is refused.
  ClosedServer() {
    socket_ = ::socket(AF_INET, SOCK_STREAM, 0);
    // The zeroed address leaves the port at 0, which asks the kernel for any free one.
    // getsockname() then writes the chosen port back into the same structure.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(socket_, reinterpret_cast<sockaddr *>(&address), length) != 0 ||
        ::getsockname(socket_, reinterpret_cast<sockaddr *>(&address), &length) != 0)
      throw std::runtime_error("no loopback port");
    // The port is held in network byte order and must be turned round before it is written as
    // text. The setenv() below points FreeTDS at this file, so the object has to exist before a
    // server is looked up by name.
    vekt::testing::WriteBytes(folder_.File("freetds.conf"),
                              "[closed]\n\thost = 127.0.0.1\n\tport = " +
                                  std::to_string(ntohs(address.sin_port)) +
                                  "\n\ttds version = 7.4\n");
    ::setenv("FREETDSCONF", folder_.File("freetds.conf").c_str(), 1);
  }
  // Takes the variable back first, so that later tests do not look up servers in this object's
  // file.
  ~ClosedServer() {
    ::unsetenv("FREETDSCONF");
    ::close(socket_);
  }

private:
  vekt::testing::TempFolder folder_;
  int socket_ = -1;
};
} // namespace

TEST(DbDBLibPlainDriver, NamesItsProtocols) {
  EXPECT_EQ(Driver(L::Sybase).GetProtocol(), "sybase");
  EXPECT_EQ(Driver(L::Sybase).GetDescription(), "Native dblib driver for Sybase ASE 12.5");
  EXPECT_EQ(Driver(L::MSSql).GetProtocol(), "mssql");
  EXPECT_EQ(Driver(L::MSSql).GetDescription(), "Native dblib driver for MS SQL 7+");
}

TEST(DbDBLibPlainDriver, BindsEveryNameTheOperationsCall) {
  // Initialize() has to come before the slots are looked at, since loading fills them. The ASSERT
  // ends the test if nothing was loaded, rather than reporting each name in turn.
  for (L library : {L::Sybase, L::MSSql}) {
    Driver(library).Initialize();
    const TDbDBLibNativeLibraryLoader &loader = DBLibLoader(library);
    ASSERT_TRUE(loader.IsLoaded());
    for (const char *name : CalledBySybase) {
      std::string bound = library == L::Sybase ? name : MSSqlName(name);
      EXPECT_NE(loader.Slot(IndexOf(bound)), nullptr) << bound;
    }
  }
  const TDbDBLibNativeLibraryLoader &sybase = DBLibLoader(L::Sybase);
  const TDbDBLibNativeLibraryLoader &mssql = DBLibLoader(L::MSSql);
  EXPECT_EQ(sybase.GetLibraryNames(), std::vector<std::string>{"libsybdb.so.5"});
  EXPECT_EQ(mssql.GetLibraryNames(), std::vector<std::string>{"libvekt_ntwdblib.so"});
  EXPECT_NE(mssql.Slot(IndexOf("dbwinexit")), nullptr);
  // FreeTDS lacks these; the MS names are not the Sybase binding's to bind.
  for (const char *name : {"db12hour", "dbcursor", "dbcursoropen", "dbcursorfetch",
                           "dbcursorclose", "dbfreelogin", "dbrpcexec", "dbwinexit"})
    EXPECT_EQ(sybase.Slot(IndexOf(name)), nullptr) << name;
  // The shim offers this operation as dbfreelogin, so the Sybase spelling stays unbound here, the
  // mirror of the check above.
  EXPECT_EQ(mssql.Slot(IndexOf("dbloginfree")), nullptr);
  // Each binding's calls reach its own library.
  EXPECT_NE(sybase.Slot(IndexOf("dbsetmaxprocs")), mssql.Slot(IndexOf("dbsetmaxprocs")));
}

TEST(DbDBLibPlainDriver, TheNameListsFollowTheLibraries) {
  // The flags add up as 0 or 1. A name known to both libraries, such as dbsetmaxprocs, counts in
  // both sums, so the two totals do not add up to DBLibEntryCount.
  size_t sybase = 0, mssql = 0;
  for (const TDbDBLibEntryName &entry : DBLibEntryNames) {
    sybase += entry.Sybase;
    mssql += entry.MSSql;
  }
  // Fixed totals: a name added to the table or dropped from it, or a flag changed, has to be
  // matched here.
  EXPECT_EQ(sybase, 141u);
  EXPECT_EQ(mssql, 157u);
  EXPECT_STREQ(DBLibEntryNames[0].Name, "db12hour");
  EXPECT_STREQ(DBLibEntryNames[DBLibEntryCount - 1].Name, "dbupdatetext");
}

// The handlers are called directly, as the library would call them, so no connection is needed.
// Severity is the fourth argument, after the message number and the state: the three messages have
// severities 0, 1 and 0, and none of them is enough for an exception.
TEST(DbDBLibPlainDriver, CheckErrorDropsLowSeverityMessages) {
  sybase::DBLibMessageHandler(nullptr, 5701, 1, 0, const_cast<char *>("Changed database context"),
                              const_cast<char *>("srv"), const_cast<char *>(""), 1);
  sybase::DBLibMessageHandler(nullptr, 5703, 1, 1, const_cast<char *>("Changed language"),
                              const_cast<char *>("srv"), const_cast<char *>(""), 1);
  mssql::DBLibMessageHandler(nullptr, 5701, 2, 0, "Changed database context", "srv", "", 1);
  for (L library : {L::Sybase, L::MSSql}) {
    // Shows that the handlers did record something, so that the empty lists further down are the
    // work of CheckError(), which clears them even when it raises nothing.
    EXPECT_FALSE(MessageList(library).empty());
    EXPECT_NO_THROW(Driver(library).CheckError());
    EXPECT_TRUE(ErrorList(library).empty());
    EXPECT_TRUE(MessageList(library).empty());
  }
}

// Errors and messages are fed in alternately, yet the exception's text has the errors first and
// the messages after them. The last message has severity 0 and does not appear in the text.
TEST(DbDBLibPlainDriver, CheckErrorRaisesWithEveryErrorAndServerMessage) {
  for (L library : {L::Sybase, L::MSSql}) {
    if (library == L::Sybase) {
      sybase::DBLibErrorHandler(nullptr, 9, 20009, 111, const_cast<char *>("Unable to connect"),
                                const_cast<char *>("Connection refused"));
      sybase::DBLibMessageHandler(nullptr, 208, 1, 16, const_cast<char *>("Invalid object name"),
                                  const_cast<char *>("srv"), const_cast<char *>("p"), 3);
      // No operating system text comes with this error. The null is taken as an empty string,
      // which leaves two blanks after "Bad login" in the text expected below.
      sybase::DBLibErrorHandler(nullptr, 2, 20047, -1, const_cast<char *>("Bad login"), nullptr);
      // Null server and procedure names must be accepted by the handler too.
      sybase::DBLibMessageHandler(nullptr, 5701, 1, 0, const_cast<char *>("context"), nullptr,
                                  nullptr, 0);
    } else {
      mssql::DBLibErrorHandler(nullptr, 9, 20009, 111, "Unable to connect", "Connection refused");
      mssql::DBLibMessageHandler(nullptr, 208, 1, 16, "Invalid object name", "srv", "p", 3);
      mssql::DBLibErrorHandler(nullptr, 2, 20047, -1, "Bad login", nullptr);
      mssql::DBLibMessageHandler(nullptr, 5701, 1, 0, "context", nullptr, nullptr, 0);
    }
    ASSERT_EQ(ErrorList(library).size(), 2u);
    // This reference and the one to the message point into the lists, so the fields are read
    // before CheckError() empties them.
    const TDBLibError &error = *ErrorList(library)[0];
    EXPECT_EQ(error.Severity, 9);
    EXPECT_EQ(error.ErrorNumber, 20009);
    EXPECT_EQ(error.OsErrorNumber, 111);
    EXPECT_EQ(error.OsErrorText, "Connection refused");
    const TDBLibMessage &message = *MessageList(library)[0];
    EXPECT_EQ(message.MessageNumber, 208);
    EXPECT_EQ(message.ServerName, "srv");
    EXPECT_EQ(message.ProcedureName, "p");
    EXPECT_EQ(message.Line, 3);
    try {
      Driver(library).CheckError();
      ADD_FAILURE() << "no exception";
    } catch (const runtime::Exception &e) {
      // The catch would also take a derived class; comparing the type ids demands exactly
      // runtime::Exception.
      EXPECT_EQ(typeid(e), typeid(runtime::Exception));
      // Each error is its text, a blank, the system's text, a blank and a carriage return. A
      // message has no system text, so it is its text, one blank and the carriage return.
      EXPECT_STREQ(e.what(), "Unable to connect Connection refused \rBad login  \r"
                             "Invalid object name \r");
    }
    // The lists must be empty after a raise as well, or the next check would report the same
    // errors again.
    EXPECT_TRUE(ErrorList(library).empty());
    EXPECT_TRUE(MessageList(library).empty());
  }
}

// Each binding has its own handlers and lists. With both initialized, a failed open through one
// must leave the lists of the other untouched.
TEST(DbDBLibPlainDriver, AFailedOpenReachesTheHandlersOfItsBindingOnly) {
  ClosedServer server;
  for (L library : {L::Sybase, L::MSSql}) {
    IDbDBLibPlainDriver &driver = Driver(library);
    driver.Initialize();
    Driver(Other(library)).Initialize(); // both bindings on the one FreeTDS
    // The login record belongs to the caller: it is freed after dbOpen() whether or not that gave
    // a handle.
    void *login = driver.dbLogin();
    ASSERT_NE(login, nullptr);
    EXPECT_EQ(driver.dbSetLoginUser(login, "sa"), 1);
    EXPECT_EQ(driver.dbSetLoginPassword(login, "secret"), 1);
    EXPECT_EQ(driver.dbSetLoginApp(login, "vekt-test"), 1);
    EXPECT_EQ(driver.dbSetLoginLanguage(login, "us_english"), 1);
    // Limits the wait for a login to five seconds, should the refusal not come at once.
    EXPECT_EQ(driver.dbSetLoginTime(5), 1);
    // The name "closed" is looked up in the freetds.conf of ClosedServer. A failure shows as a
    // null handle, and its reason is left in the error list.
    EXPECT_EQ(driver.dbOpen(login, "closed"), nullptr);
    driver.dbLoginFree(login);
    EXPECT_FALSE(ErrorList(library).empty()) << static_cast<int>(library);
    EXPECT_TRUE(ErrorList(Other(library)).empty()) << static_cast<int>(library);
    EXPECT_TRUE(MessageList(Other(library)).empty()) << static_cast<int>(library);
    std::string text = MessageOf<runtime::Exception>([&] { driver.CheckError(); });
    // Searching backwards from position 0 can match only at the start, so this is a test for a
    // prefix. What follows it comes from the system and is not compared.
    EXPECT_EQ(text.rfind("Unable to connect: Adaptive Server is unavailable or does not exist", 0),
              0u)
        << text;
    EXPECT_NE(text.find(" \r"), std::string::npos) << text;
    EXPECT_TRUE(ErrorList(library).empty());
  }
}

TEST(DbDBLibPlainDriver, LoginItemsEachLibraryLacks) {
  for (L library : {L::Sybase, L::MSSql}) {
    IDbDBLibPlainDriver &driver = Driver(library);
    driver.Initialize();
    void *login = driver.dbLogin();
    // The MS binding answers 0 for a character set and, as the next line checks, records no error
    // for it: a caller can learn of it from the result alone.
    EXPECT_EQ(driver.dbSetLoginCharset(login, "iso_1"), library == L::Sybase ? 1 : 0);
    EXPECT_TRUE(ErrorList(library).empty());
    // Windows authentication: nothing on Sybase; the shim refuses it and
    // says why.
    EXPECT_EQ(driver.dbSetLoginSecure(login), 0);
    if (library == L::MSSql) {
      // Two blanks before the carriage return again, as this error has no operating system text.
      // CheckError() also empties the list for the check below.
      EXPECT_EQ(MessageOf<runtime::Exception>([&] { driver.CheckError(); }),
                "Windows authentication is not available here  \r");
    }
    EXPECT_TRUE(ErrorList(library).empty());
    driver.dbLoginFree(login);
  }
}

// Uses loaders of its own with names that do not exist, so the process-wide bindings are not
// touched. The message lists the names in the order given, separated by commas.
TEST(DbDBLibPlainDriver, AMissingLibraryIsNamed) {
  for (L library : {L::Sybase, L::MSSql}) {
    std::unique_ptr<TDbDBLibNativeLibraryLoader> loader;
    if (library == L::Sybase)
      loader = std::make_unique<TDbSybaseNativeLibraryLoader>(
          std::vector<std::string>{"libsybdb-missing.so.9", "libsybdb-missing.so"});
    else
      loader = std::make_unique<TDbMSSqlNativeLibraryLoader>(
          std::vector<std::string>{"libntwdblib-missing.so"});
    EXPECT_EQ(MessageOf<runtime::Exception>([&] { loader->LoadIfNeeded(); }),
              library == L::Sybase ? "None of the dynamic libraries can be found: "
                                     "libsybdb-missing.so.9, libsybdb-missing.so"
                                   : "None of the dynamic libraries can be found: "
                                     "libntwdblib-missing.so");
    EXPECT_FALSE(loader->IsLoaded());
  }
}

namespace {
// Serves by its address: the test below compares handler pointers to see which one is installed.
int FoundErrorHandler(void *, int, int, int, const char *, const char *) {
  return 2;
}
int FoundMessageHandler(void *, int32_t, int, int, const char *, const char *, const char *,
                        uint16_t) {
  return 0;
}
} // namespace

TEST(DbDBLibPlainDriver, UnloadingRestoresTheHandlersFoundAtLoad) {
  // Over the shim, whose handlers are the MS binding's alone; a loader of
  // its own, so the process-wide binding stays loaded.
  Driver(L::MSSql).Initialize();
  // RTLD_NOLOAD gives a handle only if the library is already in the process, hence the
  // Initialize() before it. The handle counts as one more reference, given back by the dlclose()
  // at the end.
  void *shim = ::dlopen("libvekt_ntwdblib.so", RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(shim, nullptr);
  auto errhandle = reinterpret_cast<mssql::dberrhandle *>(
      ::dlsym(shim, "dberrhandle"));
  auto msghandle = reinterpret_cast<mssql::dbmsghandle *>(
      ::dlsym(shim, "dbmsghandle"));
  // Installing a handler returns the one it replaces, and this is how the test reads the current
  // one. From here on the Found handlers are those that a newly loaded binding will find.
  mssql::ErrHandler bindingError = errhandle(FoundErrorHandler);
  mssql::MsgHandler bindingMessage = msghandle(FoundMessageHandler);
  EXPECT_EQ(bindingError, &mssql::DBLibErrorHandler);
  EXPECT_EQ(bindingMessage, &mssql::DBLibMessageHandler);
  {
    TDbMSSqlNativeLibraryLoader loader;
    loader.Load();
    // The same library is opened twice in one process, so the handles are equal and both loaders
    // act on the same installed handlers.
    EXPECT_EQ(loader.GetHandle(), shim);
    mssql::ErrHandler current = errhandle(FoundErrorHandler);
    EXPECT_EQ(current, &mssql::DBLibErrorHandler);
    // Reading the current handler has put FoundErrorHandler in its place. The binding's own goes
    // back before unloading; otherwise the check after the block would pass even if unloading
    // restored nothing.
    errhandle(current);
    loader.FreeNativeLibrary();
    EXPECT_FALSE(loader.IsLoaded());
  }
  // These two calls do double work: they return what unloading left installed, and they put back
  // the process-wide binding's handlers, which later tests need to have their errors recorded.
  EXPECT_EQ(errhandle(bindingError), &FoundErrorHandler);
  EXPECT_EQ(msghandle(bindingMessage), &FoundMessageHandler);
  ::dlclose(shim);
}

TEST(DbDBLibPlainDriver, AConnectionToAClosedServerFailsAtItsFirstStatement) {
  ClosedServer server;
  auto driver = std::make_shared<TDbDBLibDriver>();
  for (const char *protocol : {"sybase", "mssql"}) {
    auto connection = driver->Connect(
        std::string("zdbc:") + protocol + "://closed/vendas?username=sa;password=x", nullptr);
    EXPECT_TRUE(connection->IsClosed()); // nothing opened yet
    // Connect() only keeps the settings; creating the statement is what opens the connection, so
    // the refused login comes out here. IsClosed() stays true after it.
    std::string text =
        MessageOf<runtime::Exception>([&] { connection->CreateStatement(); });
    EXPECT_EQ(text.rfind("Unable to connect: Adaptive Server is unavailable or does not exist", 0),
              0u)
        << protocol << ": " << text;
    EXPECT_TRUE(connection->IsClosed());
  }
}
