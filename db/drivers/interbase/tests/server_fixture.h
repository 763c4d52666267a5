// The fixture of the tests against the private Firebird 3 server of
// scripts/with-firebird: each test makes its own database and drops it at
// its end.
#pragma once

#include "db/core/driver_manager.h"
#include "db/drivers/interbase/connection.h"
#include "db/drivers/interbase/param_blocks.h"
#include "db/drivers/interbase/plain_driver.h"
#include "db/drivers/interbase/utils.h"
#include "platform/testing/test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace vekt::db::interbase::testing {
// Throws when the variable is unset, which fails the test at once with a hint; a variable set to
// an empty text is returned as it is.
inline std::string Env(const char *name) {
  const char *value = std::getenv(name);
  if (!value)
    throw std::runtime_error(std::string(name) +
                             " is not set: run the tests through scripts/with-firebird");
  return value;
}

// Keeps one database per test. databases_[0] is the attachment that created it, and Attach appends
// further ones. The helpers call the client library directly and turn a failed status into an
// exception through CheckInterbaseError.
class DbInterbaseServer : public ::testing::Test {
protected:
  // Initialize comes first because the calls below go through the entry points it binds. server_
  // ends with a colon, so that appending a path gives a full name of the form host/port:path.
  void SetUp() override {
    driver_.Initialize();
    server_ = Env("VEKT_TEST_FB_HOST") + "/" + Env("VEKT_TEST_FB_PORT") + ":";
    password_ = Env("VEKT_TEST_FB_PASSWORD");
    // Twelve random digits keep databases of separate tests apart in the shared directory.
    file_ = Env("VEKT_TEST_FB_DIR") + "/t" + RandomDigitString(12) + ".fdb";
    ISC_STATUS_ARRAY status = {};
    isc_db_handle database = 0;
    isc_tr_handle transaction = 0;
    std::string create = "CREATE DATABASE '" + server_ + file_ + "' USER 'SYSDBA' PASSWORD '" +
                         password_ + "' DEFAULT CHARACTER SET WIN1252";
    // CREATE DATABASE is run with both handles at zero, and the library fills in the database
    // handle. Length 0 tells it that the text ends at its NUL; 3 is the SQL dialect.
    driver_.isc_dsql_execute_immediate(status, &database, &transaction, 0, create.c_str(), 3,
                                       nullptr);
    CheckInterbaseError(driver_, status, TDbLoggingCategory::lcConnect, create);
    // Reached only after a successful create, so a failed SetUp leaves the list empty and TearDown
    // has nothing to drop.
    databases_.push_back(database);
  }

  // The later attachments go first, because dropping a database needs it free of other users. The
  // drop goes through entry 0, the creating attachment.
  void TearDown() override {
    ISC_STATUS_ARRAY status = {};
    for (size_t i = 1; i < databases_.size(); ++i)
      driver_.isc_detach_database(status, &databases_[i]);
    if (!databases_.empty())
      driver_.isc_drop_database(status, &databases_[0]);
  }

  std::vector<std::string> Login(const std::string &password) const {
    return {"isc_dpb_username=SYSDBA", "isc_dpb_password=" + password};
  }

  // Attaches to \p file (the test's database) with the block of \p lines.
  isc_db_handle &Attach(const std::vector<std::string> &lines, const std::string &file = "",
                        const std::string &sql = "") {
    runtime::TStringList list;
    for (const std::string &line : lines)
      list.Add(line);
    // The builder sets length to the size of the block, which the attach call needs because the
    // block is binary and may contain zero bytes.
    uint16_t length = 0;
    uint16_t dialect = 3;
    std::string dpb = BuildDatabaseParamBlock(list, length, dialect);
    std::string name = server_ + (file.empty() ? file_ : file);
    ISC_STATUS_ARRAY status = {};
    isc_db_handle database = 0;
    driver_.isc_attach_database(status, 0, name.c_str(), &database, static_cast<short>(length),
                                dpb.c_str());
    CheckInterbaseError(driver_, status, TDbLoggingCategory::lcConnect, sql);
    // A failed attach has thrown by now, so the list holds live handles and TearDown does not meet
    // a zero one from here.
    databases_.push_back(database);
    // Callers keep this reference while more attachments are added, and Start passes its address
    // on.
    return databases_.back();
  }

  isc_tr_handle Start(isc_db_handle &database, std::initializer_list<const char *> lines) {
    runtime::TStringList list;
    for (const char *line : lines)
      list.Add(line);
    // The block refers to the database handle by address and must live until isc_start_multiple
    // returns, since its Teb is passed by pointer. The count 1 means one database takes part.
    auto block = BuildTransactionParamBlock(list, &database);
    ISC_STATUS_ARRAY status = {};
    isc_tr_handle transaction = 0;
    driver_.isc_start_multiple(status, &transaction, 1, &block->Teb);
    CheckInterbaseError(driver_, status, TDbLoggingCategory::lcTransaction);
    return transaction;
  }

  // Takes the handle by reference because a successful commit sets it to zero, which lets a caller
  // test whether a transaction is still open.
  void Commit(isc_tr_handle &transaction) {
    ISC_STATUS_ARRAY status = {};
    driver_.isc_commit_transaction(status, &transaction);
    CheckInterbaseError(driver_, status, TDbLoggingCategory::lcTransaction);
  }

  // For statements without parameters or result rows: the descriptor argument is null. A failure
  // raises with the SQL in its message.
  void Execute(isc_db_handle &database, isc_tr_handle &transaction, const std::string &sql) {
    ISC_STATUS_ARRAY status = {};
    driver_.isc_dsql_execute_immediate(status, &database, &transaction, 0, sql.c_str(), 3, nullptr);
    CheckInterbaseError(driver_, status, TDbLoggingCategory::lcExecute, sql);
  }

  // The one VARCHAR column of the first row of \p sql.
  std::string Select(isc_db_handle &database, isc_tr_handle &transaction, const std::string &sql) {
    isc_stmt_handle statement = 0;
    PrepareInterbaseStatement(driver_, &database, &transaction, 3, sql, &statement);
    // XSQLDA_LENGTH(1) is the size of a descriptor with room for one column. version and sqln have
    // to be set before the describe call, which reads them to learn the layout and the room.
    std::vector<char> area(XSQLDA_LENGTH(1));
    auto *columns = reinterpret_cast<XSQLDA *>(area.data());
    columns->version = SQLDA_VERSION1;
    columns->sqln = 1;
    ISC_STATUS_ARRAY status = {};
    driver_.isc_dsql_describe(status, &statement, 1, columns);
    CheckInterbaseError(driver_, status, TDbLoggingCategory::lcExecute, sql);
    // The low bit of sqltype only says whether the column may be null, so it is masked off: 449
    // becomes 448, SQL_VARYING. Other column types fail here, hence the casts to VARCHAR in the
    // queries.
    EXPECT_EQ(columns->sqlvar[0].sqltype & ~1, SQL_VARYING);
    // A VARCHAR buffer starts with a two-byte count, which sqllen does not include.
    std::vector<char> buffer(static_cast<size_t>(columns->sqlvar[0].sqllen) + 2);
    short null = 0;
    columns->sqlvar[0].sqldata = buffer.data();
    columns->sqlvar[0].sqlind = &null;
    driver_.isc_dsql_execute(status, &transaction, &statement, 1, nullptr);
    CheckInterbaseError(driver_, status, TDbLoggingCategory::lcExecute, sql);
    std::string value = "(no row)";
    // A result of 0 means a row arrived. With any other result, the end of the rows included, the
    // text stays "(no row)".
    if (driver_.isc_dsql_fetch(status, &statement, 1, columns) == 0) {
      short size;
      // For AUDITOR the buffer holds the count 7 and then seven letters; copying the count out
      // avoids reading a short through a char pointer.
      std::memcpy(&size, buffer.data(), sizeof size);
      value = null ? "(null)" : std::string(buffer.data() + 2, static_cast<size_t>(size));
    }
    FreeInterbaseStatement(driver_, statement);
    return value;
  }

  // isql-fb runs \p script on \p file (the test's database) in \p charset:
  // its output.
  std::string RunIsql(const std::string &script, const std::string &file = "",
                      const std::string &charset = "WIN1252") {
    // The script lies beside the database under the same unique name and is removed after the run.
    // Error output is merged into the result, so a failing script shows up in the compared text.
    std::string path = file_ + ".sql";
    vekt::testing::WriteBytes(path, script);
    std::string output = vekt::testing::CommandOutput(
        "isql-fb -q -ch " + charset + " -u SYSDBA -p " + vekt::testing::ShellQuote(password_) +
        " -i " + vekt::testing::ShellQuote(path) + " " +
        vekt::testing::ShellQuote(server_ + (file.empty() ? file_ : file)) + " 2>&1");
    std::remove(path.c_str());
    return output;
  }

  // isql-fb's reading of \p select under SET LIST ON: each column's name and
  // text.
  std::map<std::string, std::string> IsqlColumns(const std::string &select,
                                                 const std::string &file = "",
                                                 const std::string &charset = "WIN1252") {
    std::map<std::string, std::string> columns;
    std::istringstream lines(RunIsql("SET LIST ON;\n" + select + ";\n", file, charset));
    for (std::string line; std::getline(lines, line);) {
      // A line such as "N1        -7.5" splits at its first blank into the key N1 and the text
      // -7.5. Lines without a blank are skipped, trailing blanks of a value are kept, and a later
      // row overwrites an earlier one of the same name.
      size_t blank = line.find(' ');
      if (blank == std::string::npos)
        continue;
      size_t value = line.find_first_not_of(' ', blank);
      columns[line.substr(0, blank)] = value == std::string::npos ? "" : line.substr(value);
    }
    return columns;
  }

  // Counts the table named t, which the calling test must have created and committed. The number
  // comes back as text because Select reads a VARCHAR.
  std::string Count(isc_db_handle &database, isc_tr_handle &transaction) {
    return Select(database, transaction, "SELECT CAST(COUNT(*) AS VARCHAR(10)) FROM t");
  }

  // Shared, as the descriptor areas hold it.
  std::shared_ptr<TDbFirebird15PlainDriver> plain_ = std::make_shared<TDbFirebird15PlainDriver>();
  // Bound to the object plain_ owns, so plain_ has to be declared, and thereby initialized, before
  // it.
  TDbFirebird15PlainDriver &driver_ = *plain_;
  std::string server_;
  std::string password_;
  std::string file_;
  std::deque<isc_db_handle> databases_; // the creating attachment first; references stay valid
};

// The messages of the driver manager's log, while it is added.
class TRecorder : public IDbLoggingListener {
public:
  void HandleLoggingEvent(const TDbLoggingEvent &event) override {
    Messages.push_back(event.Message);
  }
  std::vector<std::string> Messages;
};

// The driver's connections to the test's database, closed at its end.
class DbInterbaseDriver : public DbInterbaseServer {
protected:
  // The connections are attachments of their own and must be closed before the base class drops
  // the database.
  void TearDown() override {
    for (auto &connection : connections_)
      connection->Close();
    connections_.clear();
    DbInterbaseServer::TearDown();
  }

  // Builds host:port, a slash and the path, so a path that itself starts with a slash gives two in
  // a row. Extra options are joined to the login with a semicolon.
  std::string Url(const std::string &protocol = "firebird-1.5", const std::string &file = "",
                  const std::string &options = "") {
    return "zdbc:" + protocol + "://" + Env("VEKT_TEST_FB_HOST") + ":" + Env("VEKT_TEST_FB_PORT") +
           "/" + (file.empty() ? file_ : file) + "?username=SYSDBA;password=" + password_ +
           (options.empty() ? "" : ";" + options);
  }

  // Registers the connection for TearDown but does not open it, so a test can set it up first;
  // Open does both.
  std::shared_ptr<TDbInterbase6Connection> Connect(const std::string &url) {
    auto connection =
        std::dynamic_pointer_cast<TDbInterbase6Connection>(driver_->Connect(url, nullptr));
    connections_.push_back(connection);
    return connection;
  }

  std::shared_ptr<TDbInterbase6Connection> Open(const std::string &options = "") {
    auto connection = Connect(Url("firebird-1.5", "", options));
    connection->Open();
    return connection;
  }

  // Hides the base class's driver_: in tests of this class the name means the connection driver,
  // while the inherited helpers go on using the plain one.
  std::shared_ptr<TDbInterbase6Driver> driver_ = std::make_shared<TDbInterbase6Driver>();
  std::vector<std::shared_ptr<TDbInterbase6Connection>> connections_;
};
} // namespace vekt::db::interbase::testing
