// The Oracle driver and its connection over the test client library: every
// number the driver passes, read back from the library's call log.
#include <gtest/gtest.h>

#include "db/drivers/oracle/connection.h"

#include "db/core/driver_manager.h"
#include "db/drivers/oracle/tests/fake_control.h"
#include "db/drivers/oracle/tokenizer.h"
#include "db/drivers/oracle/utils.h"
#include "platform/testing/test_support.h"

#include <memory>
#include <string>
#include <vector>

using namespace vekt;
using namespace vekt::db;
using namespace vekt::db::oracle;
using vekt::testing::MessageOf;

using vekt::db::oracle::testing::TRecorder;

namespace {

// The handles a connection makes and frees around a session.
const char *const Attach = "OCIHandleAlloc 2 0\n"
                           "OCIHandleAlloc 8 0\n"
                           "OCIHandleAlloc 3 0\n"
                           "OCIServerAttach XE 0\n"
                           "OCIAttrSet 3 6 0\n"
                           "OCIHandleAlloc 9 0\n"
                           "OCIAttrSet 9 22 5\n"
                           "OCIAttrSet 9 23 5\n"
                           "OCISessionBegin 1 0\n"
                           "OCIAttrSet 3 7 0\n"
                           "OCIHandleAlloc 10 0\n"
                           "OCIAttrSet 3 8 0\n"
                           "OCITransStart 0 0\n";
// The log of one Close, in the order the steps depend on each other: the rollback needs the
// session, the session end needs the attached server, and the error handle goes last because the
// calls before it report into it. There is no "OCIHandleFree 1" here: the environment outlives a
// Close and is freed with the connection object.
const char *const Detach = "OCITransRollback 0\n"
                           "OCIHandleFree 10\n"
                           "OCISessionEnd 0\n"
                           "OCIServerDetach 0\n"
                           "OCIHandleFree 9\n"
                           "OCIHandleFree 3\n"
                           "OCIHandleFree 8\n"
                           "OCIHandleFree 2\n";

// Each test starts from an emptied script with one accepted logon and ends with a check that no
// handle is alive. The library's state is one per process and a reset does not drop live handles,
// so a handle leaked in one test also fails the tests that run after it in the same process.
class DbOracleConnection : public ::testing::Test {
protected:
  void SetUp() override {
    fake_.reset();
    // After the reset, which drops the logons too. The null error makes this logon an accepted
    // one.
    fake_.session("XE", "scott", "tiger", nullptr);
    recorder_ = std::make_shared<TRecorder>();
    DriverManager()->AddLoggingListener(recorder_);
  }
  void TearDown() override {
    DriverManager()->RemoveLoggingListener(recorder_);
    // The connection local to a test body is destroyed before TearDown runs, so by now its
    // environment handle must be gone as well.
    EXPECT_EQ(fake_.liveHandles(), 0) << "handles left behind";
  }

  // Null if the driver returned some other class; an exception from the driver passes through to
  // the test.
  std::shared_ptr<TDbOracleConnection> Connect(const std::string &url) {
    return std::dynamic_pointer_cast<TDbOracleConnection>(driver_->Connect(url, nullptr));
  }
  // A fresh log and fresh messages from here on.
  void Forget() {
    // The full reset also forgets the scripted logon, so it is added again; without it a later
    // Open would fail with ORA-12154. Open connections are not disturbed, since live handles
    // survive the reset.
    fake_.reset();
    fake_.session("XE", "scott", "tiger", nullptr);
    recorder_->Messages.clear();
  }

  // Declared before the driver so that it is initialised first: the binding is pointed at the test
  // library and loaded before a driver object exists.
  oracle::testing::Fake &fake_ = oracle::testing::LoadFake();
  std::shared_ptr<TDbOracleDriver> driver_ = std::make_shared<TDbOracleDriver>();
  std::shared_ptr<TRecorder> recorder_;
};
} // namespace

// Calls the status check directly, without a connection, once for each status. Only OCI_ERROR
// takes its text and code from the error handle; the other statuses that raise give their own name
// as text and their own value as code, for example 100 for OCI_NO_DATA.
TEST_F(DbOracleConnection, StatusChecksRaiseTheirTextsAfterLogging) {
  TDbOracle9iPlainDriver plain;
  OCIEnv *environment = nullptr;
  plain.OCIEnvInit(&environment, OCI_DEFAULT, 0, nullptr);
  OCIError *error = nullptr;
  plain.OCIHandleAlloc(environment, reinterpret_cast<void **>(&error), OCI_HTYPE_ERROR, 0, nullptr);
  fake_.setError(error, 942, "ORA-00942: table or view does not exist");
  struct {
    sword Status;
    const char *Message; // "" for none raised
    int Code;
  } cases[] = {
      {OCI_SUCCESS, "", 0},
      {OCI_ERROR, "SQL Error: ORA-00942: table or view does not exist", 942},
      {OCI_SUCCESS_WITH_INFO, "SQL Error: OCI_SUCCESS_WITH_INFO", 1},
      {OCI_NEED_DATA, "SQL Error: OCI_NEED_DATA", 99},
      {OCI_NO_DATA, "SQL Error: OCI_NO_DATA", 100},
      {OCI_INVALID_HANDLE, "SQL Error: OCI_INVALID_HANDLE", -2},
      {OCI_STILL_EXECUTING, "SQL Error: OCI_STILL_EXECUTING", -3123},
      {OCI_CONTINUE, "SQL Error: OCI_CONTINUE", -24200},
      {2, "", 0},
  };
  // The last row, status 2, is none of the named statuses: the check neither raises nor logs for
  // it.
  for (const auto &row : cases) {
    SCOPED_TRACE(row.Status);
    recorder_->Messages.clear();
    // Stays empty when nothing is raised, which is what the rows with an empty Message compare
    // against.
    std::string message = "";
    int code = 0;
    try {
      CheckOracleError(plain, error, row.Status, TDbLoggingCategory::lcExecute, "SELECT 1");
    } catch (const EDbSQLException &e) {
      message = e.what();
      code = e.ErrorCode();
    }
    EXPECT_EQ(message, row.Message);
    // The log carries the error without its prefix: "SQL Error: " is 11 characters long, hence
    // substr(11), and the OCI_ERROR row is logged as "SELECT 1 | ORA-00942: table or view does not
    // exist".
    EXPECT_EQ(code, row.Code);
    // Logged first: the text, then the error's message.
    if (*row.Message)
      EXPECT_EQ(recorder_->Messages,
                std::vector<std::string>{"SELECT 1 | " + std::string(row.Message).substr(11)});
    else
      EXPECT_TRUE(recorder_->Messages.empty());
  }
  // No connection owns these two handles, so the test frees them itself or TearDown would count
  // them.
  plain.OCIHandleFree(error, OCI_HTYPE_ERROR);
  plain.OCIHandleFree(environment, OCI_HTYPE_ENV);
}

TEST_F(DbOracleConnection, OpensWithTheConnectStringAloneInTheGivenOrder) {
  auto connection = Connect("zdbc:oracle://dbhost/XE?username=scott;password=tiger;"
                            "codepage= WE8MSWIN1252 ");
  EXPECT_FALSE(connection->IsClosed());
  // The URL names no port, so this is the driver's default; the blanks around the code page in the
  // URL are gone as well.
  EXPECT_EQ(connection->GetPort(), 1521);
  EXPECT_EQ(connection->GetClientCodePage(), "WE8MSWIN1252");
  EXPECT_EQ(connection->GetPlainDriver()->GetProtocol(), "oracle-9i");
  EXPECT_EQ(fake_.Log(), std::string("OCIEnvInit 0 0\n") + Attach);
  EXPECT_EQ(recorder_->Messages,
            (std::vector<std::string>{"CONNECT TO \"XE\" AS USER \"scott\"",
                                      "SET TRANSACTION ISOLATION LEVEL DEFAULT"}));
  EXPECT_NE(connection->GetEnvironmentHandle(), nullptr);
  EXPECT_NE(connection->GetTransactionHandle(), nullptr);
  EXPECT_NE(connection->GetServerHandle(), nullptr);
  EXPECT_NE(connection->GetSessionHandle(), nullptr);

  // Work ends inside the same transaction handle.
  Forget();
  // Kept to show that ending work reuses the handle: neither call below frees, allocates or starts
  // a transaction, so the log holds just the two calls.
  void *transaction = connection->GetTransactionHandle();
  connection->Commit();
  connection->Rollback();
  EXPECT_EQ(connection->GetTransactionHandle(), transaction);
  EXPECT_EQ(fake_.Log(), "OCITransCommit 0\nOCITransRollback 0\n");
  EXPECT_EQ(recorder_->Messages, (std::vector<std::string>{"COMMIT", "ROLLBACK"}));

  // The catalog stays here.
  Forget();
  connection->SetCatalog("SALES");
  EXPECT_EQ(connection->GetCatalog(), "SALES");
  EXPECT_EQ(fake_.Log(), "");

  // Closed and opened twice over: the environment is kept until the end.
  OCIEnv *environment = connection->GetEnvironmentHandle();
  // The second Close must do nothing: the expected log and the message list hold one disconnect,
  // not two.
  connection->Close();
  connection->Close();
  EXPECT_TRUE(connection->IsClosed());
  EXPECT_EQ(connection->GetServerHandle(), nullptr);
  EXPECT_EQ(connection->GetSessionHandle(), nullptr);
  EXPECT_EQ(fake_.Log(), Detach);
  EXPECT_EQ(recorder_->Messages, std::vector<std::string>{"DISCONNECT FROM \"XE\""});
  Forget();
  // Again the second call must add nothing. The log has no OCIEnvInit because the environment from
  // the first opening is used again.
  connection->Open();
  connection->Open();
  EXPECT_EQ(fake_.Log(), Attach);
  EXPECT_EQ(connection->GetEnvironmentHandle(), environment);
  Forget();
  // Destroying an open connection closes it first and frees the environment after that.
  connection.reset();
  EXPECT_EQ(fake_.Log(), std::string(Detach) + "OCIHandleFree 1\n");
}

TEST_F(DbOracleConnection, IsolationLevelsChooseTheTransaction) {
  using T = TDbTransactIsolationLevel;
  auto connection = Connect("zdbc:oracle-9i://h:1600/XE?username=scott;password=tiger");
  EXPECT_EQ(connection->GetPort(), 1600);
  struct {
    T Level;
    int Flags;
    const char *Text;
  } cases[] = {
      {T::tiReadCommitted, 256, "SET TRANSACTION ISOLATION LEVEL READONLY"},
      {T::tiRepeatableRead, 512, "SET TRANSACTION ISOLATION LEVEL READWRITE"},
      {T::tiSerializable, 1024, "SET TRANSACTION ISOLATION LEVEL SERIALIZABLE"},
      {T::tiNone, 0, "SET TRANSACTION ISOLATION LEVEL DEFAULT"},
  };
  // The rows are ordered so that every first call is a real change: the connection opens at the
  // default level, each row differs from the one before, and the last returns to tiNone, which the
  // check after the loop relies on.
  for (const auto &row : cases) {
    SCOPED_TRACE(row.Text);
    Forget();
    // A level belongs to a started transaction, so a change rolls the old one back, replaces its
    // handle, sets the new one on the service context and starts it with the row's flags.
    connection->SetTransactionIsolation(row.Level);
    EXPECT_EQ(fake_.Log(), "OCITransRollback 0\nOCIHandleFree 10\nOCIHandleAlloc 10 0\n"
                           "OCIAttrSet 3 8 0\nOCITransStart 0 " +
                               std::to_string(row.Flags) + "\n");
    EXPECT_EQ(recorder_->Messages, (std::vector<std::string>{"END TRANSACTION", row.Text}));
    Forget();
    // Setting the level already in force must not end the running transaction: no call is made.
    connection->SetTransactionIsolation(row.Level);
    EXPECT_EQ(fake_.Log(), "");
  }
  // Refused with the transaction left as it was.
  Forget();
  // Refused before any client call, so uncommitted work is not rolled back by a bad argument.
  EXPECT_EQ(MessageOf<EDbSQLException>(
                [&] { connection->SetTransactionIsolation(T::tiReadUncommitted); }),
            "Transaction isolation level is not supported");
  EXPECT_EQ(connection->GetTransactionIsolation(), T::tiNone);
  EXPECT_EQ(fake_.Log(), "");
  // A closed connection refuses it too, and otherwise keeps the level and
  // opens with it.
  connection->Close();
  EXPECT_THROW(connection->SetTransactionIsolation(T::tiReadUncommitted), EDbSQLException);
  // With no session there is nothing to restart; the level is only kept, and the Open below passes
  // it as the flags 1024.
  connection->SetTransactionIsolation(T::tiSerializable);
  Forget();
  connection->Open();
  EXPECT_NE(fake_.Log().find("OCITransStart 0 1024\n"), std::string::npos) << fake_.Log();
}

TEST_F(DbOracleConnection, FailuresToConnectLeaveNothingBehind) {
  // An unknown connect string: the three handles freed, context first.
  std::string message =
      MessageOf<EDbSQLException>([&] { Connect("zdbc:oracle://h/NOWHERE?username=scott"); });
  EXPECT_EQ(message,
            "SQL Error: ORA-12154: TNS:could not resolve the connect identifier specified");
  // The environment is freed as well, as the last handle, because the connection object itself
  // does not survive the failed Connect.
  EXPECT_EQ(fake_.Log(), "OCIEnvInit 0 0\nOCIHandleAlloc 2 0\nOCIHandleAlloc 8 0\n"
                         "OCIHandleAlloc 3 0\nOCIServerAttach NOWHERE 0\nOCIErrorGet 1 255 2\n"
                         "OCIHandleFree 3\nOCIHandleFree 2\nOCIHandleFree 8\nOCIHandleFree 1\n");
  EXPECT_EQ(fake_.liveHandles(), 0);

  // A wrong password: the server's text and code; the session and the
  // attachment undone.
  Forget();
  int code = 0;
  try {
    Connect("zdbc:oracle://h/XE?username=scott;password=wrong");
  } catch (const EDbSQLException &e) {
    message = e.what();
    code = e.ErrorCode();
  }
  EXPECT_EQ(message, "SQL Error: ORA-01017: invalid username/password; logon denied");
  EXPECT_EQ(code, 1017);
  EXPECT_EQ(recorder_->Messages,
            std::vector<std::string>{
                "CONNECT TO \"XE\" AS USER \"scott\" | ORA-01017: invalid username/password; "
                "logon denied"});
  // Only the tail of the log is compared. It has no OCISessionEnd, since no session began, and no
  // "OCIHandleFree 10", since the transaction handle is made only after a logon.
  EXPECT_NE(fake_.Log().find("OCISessionBegin 1 0\nOCIErrorGet 1 255 2\nOCIServerDetach 0\n"
                             "OCIHandleFree 9\nOCIHandleFree 3\nOCIHandleFree 8\n"
                             "OCIHandleFree 2\nOCIHandleFree 1\n"),
            std::string::npos)
      << fake_.Log();

  EXPECT_EQ(MessageOf<EDbSQLException>([&] { Connect("zdbc:oracle-8://h/XE"); }),
            "Unsupported protocol: oracle-8");
}

// A server that is gone: the rollback fails, the session still ends, the
// server is detached, every handle is freed and the connection is closed;
// the next Open attaches again.
TEST_F(DbOracleConnection, CloseRunsEveryStepWhenOneFails) {
  auto connection = Connect("zdbc:oracle://h/XE?username=scott;password=tiger");
  Forget();
  // Each scripted failure is used up by one call, so these two hit the Close below and not the
  // later Open.
  fake_.fail("OCITransRollback", OCI_ERROR, 3113,
             "ORA-03113: end-of-file on communication channel");
  fake_.fail("OCIServerDetach", OCI_ERROR, 3114, "ORA-03114: not connected to ORACLE");
  // The first failure is the one thrown; the later one from the detach shows up in the log
  // messages only.
  EXPECT_EQ(MessageOf<EDbSQLException>([&] { connection->Close(); }),
            "SQL Error: ORA-03113: end-of-file on communication channel");
  EXPECT_TRUE(connection->IsClosed());
  EXPECT_EQ(fake_.Log(), "OCITransRollback 0\nOCIErrorGet 1 255 2\nOCIHandleFree 10\n"
                         "OCISessionEnd 0\nOCIServerDetach 0\nOCIErrorGet 1 255 2\n"
                         "OCIHandleFree 9\nOCIHandleFree 3\nOCIHandleFree 8\nOCIHandleFree 2\n");
  // Both failures logged in the disconnect category.
  EXPECT_EQ(recorder_->Messages.size(), 2u);
  EXPECT_EQ(fake_.liveHandles(), 1); // the environment
  // Cleared along with the handle, so nothing can report into the freed one before the next Open
  // makes another.
  EXPECT_EQ(connection->GetErrorHandle(), nullptr);
  Forget();
  connection->Open();
  EXPECT_EQ(fake_.Log(), Attach);
  EXPECT_FALSE(connection->IsClosed());
}

TEST(DbOracleDriver, ProtocolsAndRegistration) {
  auto driver = std::make_shared<TDbOracleDriver>();
  EXPECT_EQ(driver->GetSupportedProtocols(), (TStringDynArray{"oracle", "oracle-9i"}));
  EXPECT_TRUE(driver->AcceptsURL("zdbc:oracle://h/XE"));
  EXPECT_TRUE(driver->AcceptsURL("zdbc:oracle-9i://h/XE"));
  EXPECT_FALSE(driver->AcceptsURL("zdbc:oracle-10://h/XE"));
  EXPECT_EQ(driver->GetMajorVersion(), 1);
  EXPECT_EQ(driver->GetMinorVersion(), 0);
  EXPECT_NE(std::dynamic_pointer_cast<TDbOracleTokenizer>(driver->GetTokenizer()), nullptr);
  // Two calls give the same object: the driver keeps its tokenizer instead of making one per call.
  EXPECT_EQ(driver->GetTokenizer(), driver->GetTokenizer());
  EXPECT_NE(std::dynamic_pointer_cast<TDbOracleStatementAnalyser>(driver->GetStatementAnalyser()),
            nullptr);

  // The driver manager is shared by the whole process, so the registration is undone at the end,
  // and the last check proves that the lookup finds nothing any more.
  RegisterOracleDriver();
  EXPECT_NE(std::dynamic_pointer_cast<TDbOracleDriver>(
                DriverManager()->GetDriver("zdbc:oracle-9i://h/XE")),
            nullptr);
  DeregisterOracleDriver();
  EXPECT_EQ(DriverManager()->GetDriver("zdbc:oracle-9i://h/XE"), nullptr);
}
