#pragma once

#include "db/core/interfaces.h"
#include "db/dataset/db_error.h"
#include "platform/runtime/component.h"
#include "platform/runtime/string_list.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

// The connection component the program's windows and datasets reach the
// database through.
namespace vekt::db::dataset {
class TDataSet;
}

namespace vekt::db::components {
/// The error of the dataset and connection components; the code is the
/// server's when the error came from one, else -1.
class EDbDatabaseError : public dataset::EDatabaseError {
public:
  explicit EDbDatabaseError(std::string message, int errorCode = -1)
      : dataset::EDatabaseError(std::move(message)), errorCode_(errorCode) {}
  int ErrorCode() const { return errorCode_; }

private:
  int errorCode_;
};

class TDbConnection;
using TDbNotifyEvent = std::function<void(TDbConnection &sender)>;
/// Told the user name and password a login will use; it cannot change them.
using TLoginEvent = std::function<void(TDbConnection &sender, const std::string &userName,
                                       const std::string &password)>;

class TDbConnection : public runtime::TComponent {
public:
  explicit TDbConnection(runtime::TComponent *owner = nullptr);
  ~TDbConnection() override;

  const std::string &Protocol() const { return protocol_; }
  void SetProtocol(std::string value) { protocol_ = std::move(value); }
  const std::string &HostName() const { return hostName_; }
  void SetHostName(std::string value) { hostName_ = std::move(value); }
  /// 0 leaves the port out of the URL.
  int Port() const { return port_; }
  void SetPort(int value) { port_ = value; }
  const std::string &Database() const { return database_; }
  void SetDatabase(std::string value) { database_ = std::move(value); }
  const std::string &User() const { return user_; }
  void SetUser(std::string value) { user_ = std::move(value); }
  const std::string &Password() const { return password_; }
  void SetPassword(std::string value) { password_ = std::move(value); }
  const std::string &Catalog() const { return catalog_; }
  void SetCatalog(std::string value) { catalog_ = std::move(value); }
  /// Lines name=value handed to the driver.
  runtime::TStringList &Properties() { return properties_; }
  const runtime::TStringList &Properties() const { return properties_; }
  /// Replaces the whole list; null clears it.
  void SetProperties(const runtime::TStringList *value);

  bool AutoCommit() const { return autoCommit_; }
  /// \throws runtime::Exception "Invalid operation in explicit transaction mode"
  void SetAutoCommit(bool value);
  bool ReadOnly() const { return readOnly_; }
  void SetReadOnly(bool value) { readOnly_ = value; }
  TDbTransactIsolationLevel TransactIsolationLevel() const { return isolation_; }
  void SetTransactIsolationLevel(TDbTransactIsolationLevel value);

  /// True while an open connection exists.
  bool Connected() const;
  void SetConnected(bool value);
  bool LoginPrompt() const { return loginPrompt_; }
  void SetLoginPrompt(bool value) { loginPrompt_ = value; }
  /// Kept for the callers that set it; components are never read from streams.
  bool DesignConnection() const { return designConnection_; }
  void SetDesignConnection(bool value) { designConnection_ = value; }
  bool SQLHourGlass() const { return sqlHourGlass_; }
  void SetSQLHourGlass(bool value) { sqlHourGlass_ = value; }
  std::string Version() const;
  /// Ignored: the version cannot be set.
  void SetVersion(const std::string &) {}

  TDbNotifyEvent BeforeConnect, AfterConnect, BeforeDisconnect, AfterDisconnect;
  TDbNotifyEvent OnCommit, OnRollback, OnStartTransaction;
  TLoginEvent OnLogin;

  /// Does nothing when connected. A BeforeConnect raising EAbort, or a login
  /// dialog given up, leaves it disconnected without an error.
  virtual void Connect();
  /// Closes every registered dataset, then the connection.
  virtual void Disconnect();
  /// Nests: only the outermost Commit or Rollback reaches the server.
  virtual void StartTransaction();
  virtual void Commit();
  virtual void Rollback();

  /// "zdbc:protocol://host[:port]/database?UID=user;PWD=password", the host
  /// and the database escaped where they hold what would end them
  /// (EscapeUrlHost, EscapeUrlDatabase).
  std::string ConstructURL(const std::string &user, const std::string &password) const;
  const std::shared_ptr<IDbConnection> &DbcConnection() const { return connection_; }
  /// The driver serving Protocol, connected or not; null when none does.
  std::shared_ptr<IDbDriver> DbcDriver() const;

  void RegisterDataSet(dataset::TDataSet *dataSet);
  void UnregisterDataSet(dataset::TDataSet *dataSet);
  /// Closes each registered dataset; one that fails does not stop the others.
  void CloseAllDataSets();
  int DataSetCount() const { return static_cast<int>(dataSets_.size()); }

  /// The SQL-wait cursor bracket, nested across every connection component.
  void ShowSQLHourGlass();
  void HideSQLHourGlass();

  /// \throws EDbDatabaseError "Connection is not opened yet"
  void CheckConnected() const;
  /// \throws EDbDatabaseError "Invalid operation in AutoCommit mode"
  void CheckAutoCommitMode() const;
  /// \throws EDbDatabaseError "Invalid operation in non AutoCommit mode"
  void CheckNonAutoCommitMode() const;

protected:
  void Notification(runtime::TComponent *component, runtime::TOperation operation) override;

private:
  void EndTransaction(bool commit);

  std::string protocol_, hostName_, database_, user_, password_, catalog_;
  int port_ = 0;
  runtime::TStringList properties_;
  bool autoCommit_ = true;
  bool readOnly_ = false;
  TDbTransactIsolationLevel isolation_ = TDbTransactIsolationLevel::tiNone;
  bool loginPrompt_ = false;
  bool designConnection_ = false;
  bool sqlHourGlass_ = false;
  std::shared_ptr<IDbConnection> connection_;
  std::vector<dataset::TDataSet *> dataSets_;
  int transactionCount_ = 0;
};

/// A connection's SQL-wait cursor bracket for the length of a scope; nothing
/// without a connection.
class SqlHourGlassScope {
public:
  explicit SqlHourGlassScope(TDbConnection *connection) : connection_(connection) {
    if (connection_)
      connection_->ShowSQLHourGlass();
  }
  ~SqlHourGlassScope() {
    if (connection_)
      connection_->HideSQLHourGlass();
  }
  SqlHourGlassScope(const SqlHourGlassScope &) = delete;
  SqlHourGlassScope &operator=(const SqlHourGlassScope &) = delete;

private:
  TDbConnection *connection_;
};
} // namespace vekt::db::components
