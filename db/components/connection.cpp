/*
 * Opens, configures and closes one driver connection, and keeps the datasets that depend on it in
 * step. Settings are held as plain fields, which Connect turns into a URL and applies to the new
 * connection; the auto-commit and isolation setters also pass a change on when already connected.
 * Transactions are counted, so nested starts share a single server transaction that ends with the
 * outermost Commit or Rollback. Registered datasets are closed before the connection, and calls
 * that may wait on the server are bracketed by the wait cursor.
 */
#include "db/components/connection.h"

#include "db/core/connection.h"
#include "db/core/driver_manager.h"
#include "db/core/messages.h"
#include "db/dataset/dataset.h"
#include "platform/runtime/format.h"

#include <algorithm>

namespace vekt::db::components {
namespace {
// Shared by every connection component: brackets nest across them.
int hourGlassCount = 0;

bool HoldsSemicolon(const std::string &user, const std::string &password) {
  return user.find(';') != std::string::npos || password.find(';') != std::string::npos;
}
} // namespace

TDbConnection::TDbConnection(runtime::TComponent *owner) : runtime::TComponent(owner) {}

// Inside a destructor the virtual call runs this class's own Disconnect, so an override in a
// derived class is not reached from here.
TDbConnection::~TDbConnection() {
  try {
    Disconnect();
  } catch (...) {
    connection_.reset(); // a destructor cannot report it; the handle still goes
  }
  // The datasets forget this component through its free notification.
  dataSets_.clear();
}

void TDbConnection::SetProperties(const runtime::TStringList *value) {
  properties_.Clear();
  if (value)
    properties_.AddStrings(*value);
}

std::string TDbConnection::Version() const {
  return "6.5.1 alpha CVS as of 13/10/2005";
}

// User and password go in as they are, unlike the host and database; Connect therefore passes
// empty ones when either holds a ";".
std::string TDbConnection::ConstructURL(const std::string &user,
                                        const std::string &password) const {
  const std::string host = EscapeUrlHost(hostName_);
  const std::string database = EscapeUrlDatabase(database_);
  if (port_ != 0)
    return runtime::Format("zdbc:%s://%s:%d/%s?UID=%s;PWD=%s", protocol_, host, port_, database,
                           user, password);
  return runtime::Format("zdbc:%s://%s/%s?UID=%s;PWD=%s", protocol_, host, database, user,
                         password);
}

bool TDbConnection::Connected() const {
  return connection_ && !connection_->IsClosed();
}

void TDbConnection::SetConnected(bool value) {
  if (value == Connected())
    return;
  if (value)
    Connect();
  else
    Disconnect();
}

void TDbConnection::Connect() {
  if (connection_)
    return;
  // Only EAbort cancels quietly; another exception from the handler reaches the caller, and either
  // way nothing has been opened yet.
  try {
    if (BeforeConnect)
      BeforeConnect(*this);
  } catch (const runtime::EAbort &) {
    return;
  }

  // Local copies, so the fallbacks and the login below leave the component's own user and password
  // untouched.
  std::string user = user_;
  std::string password = password_;
  // The property fallbacks apply only with the login prompt on: UID is tried before username and
  // PWD before password, each only while the value is still empty.
  if (loginPrompt_) {
    if (user.empty())
      user = properties_.Values("UID");
    if (user.empty())
      user = properties_.Values("username");
    if (password.empty())
      password = properties_.Values("PWD");
    if (password.empty())
      password = properties_.Values("password");
    if (OnLogin) {
      OnLogin(*this, user, password);
    } else {
      if (!dataset::HasLoginDialog())
        throw runtime::Exception(SLoginPromptFailure);
      if (!dataset::LoginDialog(database_, user, password))
        return;
    }
  }

  ShowSQLHourGlass();
  try {
    // The URL cuts its options at ";": such a user or password goes in the
    // driver's info instead, which the URL's empty values fall back to.
    std::shared_ptr<IDbConnection> connection;
    if (HoldsSemicolon(user, password)) {
      // A copy of the properties, so the credentials are not left behind in the component's own
      // list.
      runtime::TStringList info;
      info.AddStrings(properties_);
      info.SetValues("username", user);
      info.SetValues("password", password);
      connection = DriverManager()->GetConnectionWithParams(ConstructURL("", ""), &info);
    } else {
      connection =
          DriverManager()->GetConnectionWithParams(ConstructURL(user, password), &properties_);
    }
    // The settings made while disconnected take effect here, before Open. The member is assigned
    // only after Open succeeds, so a failure leaves the component disconnected and Connect can be
    // tried again.
    connection->SetAutoCommit(autoCommit_);
    connection->SetReadOnly(readOnly_);
    connection->SetCatalog(catalog_);
    connection->SetTransactionIsolation(isolation_);
    connection->Open();
    connection_ = std::move(connection);
  } catch (...) {
    HideSQLHourGlass();
    throw;
  }
  HideSQLHourGlass();

  if (!connection_->IsClosed() && AfterConnect)
    AfterConnect(*this);
}

// The handle is dropped whether or not Close succeeds, but AfterDisconnect fires only when it did.
void TDbConnection::Disconnect() {
  if (!connection_)
    return;
  if (BeforeDisconnect)
    BeforeDisconnect(*this);
  ShowSQLHourGlass();
  try {
    CloseAllDataSets();
    connection_->Close();
  } catch (...) {
    connection_.reset();
    HideSQLHourGlass();
    throw;
  }
  connection_.reset();
  HideSQLHourGlass();
  if (AfterDisconnect)
    AfterDisconnect(*this);
}

// Refused while a transaction is counted, which is why StartTransaction calls this before raising
// the count and EndTransaction after zeroing it. Without a connection the value is just kept for
// Connect.
void TDbConnection::SetAutoCommit(bool value) {
  if (value == autoCommit_)
    return;
  if (transactionCount_ > 0)
    throw runtime::Exception(SInvalidOperationInTrans);
  autoCommit_ = value;
  ShowSQLHourGlass();
  try {
    if (Connected())
      connection_->SetAutoCommit(value);
  } catch (...) {
    HideSQLHourGlass();
    throw;
  }
  HideSQLHourGlass();
}

void TDbConnection::SetTransactIsolationLevel(TDbTransactIsolationLevel value) {
  if (value == isolation_)
    return;
  isolation_ = value;
  ShowSQLHourGlass();
  try {
    if (Connected())
      connection_->SetTransactionIsolation(value);
  } catch (...) {
    HideSQLHourGlass();
    throw;
  }
  HideSQLHourGlass();
}

// Two starts, for example, take the count from 0 to 1, switching auto-commit off, and then to 2.
// The first Commit only lowers it to 1; the second commits on the server and switches auto-commit
// back on.
void TDbConnection::StartTransaction() {
  CheckNonAutoCommitMode();
  if (transactionCount_ == 0)
    SetAutoCommit(false);
  if (OnStartTransaction)
    OnStartTransaction(*this);
  ++transactionCount_;
}

void TDbConnection::Commit() {
  EndTransaction(true);
}

void TDbConnection::Rollback() {
  EndTransaction(false);
}

// Also serves a caller who turned auto-commit off without StartTransaction: the count is then 0,
// the server call is made and auto-commit stays off.
void TDbConnection::EndTransaction(bool commit) {
  CheckConnected();
  CheckAutoCommitMode();
  // Read now because leave zeroes the count before it needs the answer.
  const bool explicitTransaction = transactionCount_ > 0;
  if (transactionCount_ >= 2) {
    --transactionCount_;
    return;
  }
  ShowSQLHourGlass();
  // The transaction is over on the server either way: the component leaves
  // explicit mode even when the server refused.
  auto leave = [&] {
    transactionCount_ = 0;
    if (explicitTransaction)
      SetAutoCommit(true);
    HideSQLHourGlass();
  };
  try {
    if (commit)
      connection_->Commit();
    else
      connection_->Rollback();
  } catch (...) {
    // A second failure while leaving is swallowed so that the caller gets the server's original
    // error.
    try {
      leave();
    } catch (...) {
    }
    throw;
  }
  leave();
  // Fired once the count and auto-commit are restored, so a handler can already start another
  // transaction.
  const TDbNotifyEvent &event = commit ? OnCommit : OnRollback;
  if (event)
    event(*this);
}

// Without a connection the driver is looked up by URL alone, so credentials are left empty.
std::shared_ptr<IDbDriver> TDbConnection::DbcDriver() const {
  if (connection_)
    return connection_->GetDriver();
  return DriverManager()->GetDriver(ConstructURL("", ""));
}

void TDbConnection::RegisterDataSet(dataset::TDataSet *dataSet) {
  if (std::find(dataSets_.begin(), dataSets_.end(), dataSet) == dataSets_.end())
    dataSets_.push_back(dataSet);
}

void TDbConnection::UnregisterDataSet(dataset::TDataSet *dataSet) {
  std::erase(dataSets_, dataSet);
}

void TDbConnection::CloseAllDataSets() {
  // Iterates over a copy, since a dataset that unregisters itself while closing would invalidate a
  // loop over the member.
  const std::vector<dataset::TDataSet *> dataSets = dataSets_;
  for (dataset::TDataSet *dataSet : dataSets) {
    try {
      dataSet->Close();
    } catch (...) {
      // One dataset that cannot close must not keep the others open.
    }
  }
}

// Only the step from 0 to 1 shows the cursor, and HideSQLHourGlass restores it on reaching 0. Each
// call needs its matching hide, with the component's flag unchanged in between, or the shared
// count drifts.
void TDbConnection::ShowSQLHourGlass() {
  if (!sqlHourGlass_)
    return;
  if (hourGlassCount == 0)
    dataset::ShowSqlWaitCursor();
  ++hourGlassCount;
}

void TDbConnection::HideSQLHourGlass() {
  if (!sqlHourGlass_)
    return;
  if (hourGlassCount > 0)
    --hourGlassCount;
  if (hourGlassCount == 0)
    dataset::RestoreSqlWaitCursor();
}

void TDbConnection::CheckConnected() const {
  if (!connection_)
    throw EDbDatabaseError(SConnectionIsNotOpened);
}

// Throws when auto-commit is on: the name gives the mode being refused, as it does in
// CheckNonAutoCommitMode.
void TDbConnection::CheckAutoCommitMode() const {
  if (autoCommit_)
    throw EDbDatabaseError(SInvalidOpInAutoCommit);
}

// Auto-commit being off is accepted inside a counted transaction, which lets StartTransaction
// nest.
void TDbConnection::CheckNonAutoCommitMode() const {
  if (!autoCommit_ && transactionCount_ == 0)
    throw EDbDatabaseError(SInvalidOpInNonAutoCommit);
}

// Drops a destroyed dataset from the list, so that CloseAllDataSets never calls through a dangling
// pointer.
void TDbConnection::Notification(runtime::TComponent *component, runtime::TOperation operation) {
  runtime::TComponent::Notification(component, operation);
  // Compared by address: a dataset being destroyed is no longer a TDataSet.
  if (operation == runtime::opRemove)
    std::erase_if(dataSets_, [component](dataset::TDataSet *dataSet) {
      return static_cast<runtime::TComponent *>(dataSet) == component;
    });
}
} // namespace vekt::db::components
