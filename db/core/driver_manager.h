#pragma once

#include "db/core/interfaces.h"

#include <memory>

// The process-wide registry that turns a connection URL into a connection,
// and the logging hub the drivers report to.
namespace vekt::db {
class TDbDriverManager : public TDbAbstractObject, public virtual IDbDriverManager {
public:
  TDbDriverManager();

  std::shared_ptr<IDbConnection> GetConnection(const std::string &url) override;
  std::shared_ptr<IDbConnection> GetConnectionWithParams(const std::string &url,
                                                         const runtime::TStringList *info) override;
  /// The driver gets exactly "username=<user>" and "password=<password>".
  std::shared_ptr<IDbConnection> GetConnectionWithLogin(const std::string &url,
                                                        const std::string &user,
                                                        const std::string &password) override;
  std::shared_ptr<IDbDriver> GetDriver(const std::string &url) override;
  /// A driver already registered is not added again.
  void RegisterDriver(const std::shared_ptr<IDbDriver> &driver) override;
  void DeregisterDriver(const std::shared_ptr<IDbDriver> &driver) override;
  std::shared_ptr<IDbCollection> GetDrivers() override;
  int GetLoginTimeout() const override { return loginTimeout_; }
  /// Only kept: nothing in the library reads it.
  void SetLoginTimeout(int seconds) override { loginTimeout_ = seconds; }
  void AddLoggingListener(const std::shared_ptr<IDbLoggingListener> &listener) override;
  void RemoveLoggingListener(const std::shared_ptr<IDbLoggingListener> &listener) override;
  /// Without listeners no event is made.
  void LogMessage(TDbLoggingCategory category, const std::string &protocol,
                  const std::string &message) override;
  /// One event for every listener in turn; a listener that raises does not
  /// stop the others.
  void LogError(TDbLoggingCategory category, const std::string &protocol,
                const std::string &message, int errorCode, const std::string &error) override;

private:
  std::shared_ptr<TDbCollection> drivers_;
  std::shared_ptr<TDbCollection> listeners_;
  int loginTimeout_ = 0;
};

/// The process-wide manager, made on first use. Drivers register through
/// their own registration functions, called by the program's main.
const std::shared_ptr<IDbDriverManager> &DriverManager();

/// The process's one driver of type \p T, registered with the driver
/// manager by RegisterProcessDriver (once) and released by
/// DeregisterProcessDriver.
template <class T> std::shared_ptr<IDbDriver> &ProcessDriver() {
  static std::shared_ptr<IDbDriver> driver;
  return driver;
}
template <class T> void RegisterProcessDriver() {
  std::shared_ptr<IDbDriver> &driver = ProcessDriver<T>();
  if (driver)
    return;
  driver = std::make_shared<T>();
  DriverManager()->RegisterDriver(driver);
}
template <class T> void DeregisterProcessDriver() {
  std::shared_ptr<IDbDriver> &driver = ProcessDriver<T>();
  if (!driver)
    return;
  DriverManager()->DeregisterDriver(driver);
  driver.reset();
}
} // namespace vekt::db
