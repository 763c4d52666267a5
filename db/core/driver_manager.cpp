/*
 * Resolves a connection URL to a driver and passes log reports on to listeners. The connection
 * calls all end in GetConnectionWithParams, which takes the driver GetDriver finds and leaves the
 * connecting to it, so a driver must be registered before a URL of its kind is opened. Log reports
 * end in LogError, which builds one event and hands it to the listeners present at that moment.
 */
#include "db/core/driver_manager.h"

#include "db/core/messages.h"
#include "platform/runtime/datetime.h"

namespace vekt::db {
// The time is taken here, so listeners served one after another see the same moment.
TDbLoggingEvent::TDbLoggingEvent(TDbLoggingCategory category, std::string protocol,
                                 std::string message, int errorCode, std::string error)
    : Category(category), Protocol(std::move(protocol)), Message(std::move(message)),
      ErrorCode(errorCode), Error(std::move(error)), Timestamp(runtime::Now()) {}

TDbDriverManager::TDbDriverManager()
    : drivers_(std::make_shared<TDbCollection>()), listeners_(std::make_shared<TDbCollection>()) {}

std::shared_ptr<IDbConnection> TDbDriverManager::GetConnection(const std::string &url) {
  return GetConnectionWithParams(url, nullptr);
}

std::shared_ptr<IDbConnection>
TDbDriverManager::GetConnectionWithParams(const std::string &url,
                                          const runtime::TStringList *info) {
  std::shared_ptr<IDbDriver> driver = GetDriver(url);
  // Without this test an unknown URL would call Connect through a null pointer.
  if (!driver)
    throw EDbSQLException(SDriverWasNotFound);
  return driver->Connect(url, info);
}

std::shared_ptr<IDbConnection>
TDbDriverManager::GetConnectionWithLogin(const std::string &url, const std::string &user,
                                         const std::string &password) {
  // The list lives on this call's stack and is passed by address, so a driver must copy whatever
  // it needs after Connect returns.
  runtime::TStringList info;
  info.Add("username=" + user);
  info.Add("password=" + password);
  return GetConnectionWithParams(url, &info);
}

std::shared_ptr<IDbDriver> TDbDriverManager::GetDriver(const std::string &url) {
  // Registration order decides between drivers that accept the same URL.
  for (int i = 0; i < drivers_->GetCount(); ++i) {
    // An entry that is not a driver casts to null and is skipped.
    auto driver = std::dynamic_pointer_cast<IDbDriver>(drivers_->Get(i));
    if (driver && driver->AcceptsURL(url))
      return driver;
  }
  return nullptr;
}

void TDbDriverManager::RegisterDriver(const std::shared_ptr<IDbDriver> &driver) {
  if (!drivers_->Contains(driver))
    drivers_->Add(driver);
}

void TDbDriverManager::DeregisterDriver(const std::shared_ptr<IDbDriver> &driver) {
  drivers_->Remove(driver);
}

std::shared_ptr<IDbCollection> TDbDriverManager::GetDrivers() {
  return std::make_shared<TDbUnmodifiableCollection>(drivers_);
}

void TDbDriverManager::AddLoggingListener(const std::shared_ptr<IDbLoggingListener> &listener) {
  listeners_->Add(listener);
}

void TDbDriverManager::RemoveLoggingListener(const std::shared_ptr<IDbLoggingListener> &listener) {
  listeners_->Remove(listener);
}

void TDbDriverManager::LogMessage(TDbLoggingCategory category, const std::string &protocol,
                                  const std::string &message) {
  if (listeners_->GetCount() == 0)
    return;
  // A plain message travels as an error event with code 0 and an empty error text.
  LogError(category, protocol, message, 0, "");
}

void TDbDriverManager::LogError(TDbLoggingCategory category, const std::string &protocol,
                                const std::string &message, int errorCode,
                                const std::string &error) {
  if (listeners_->GetCount() == 0)
    return;
  const TDbLoggingEvent event(category, protocol, message, errorCode, error);
  // A copy: a listener may add or remove listeners while it is served.
  std::vector<std::shared_ptr<IInterface>> listeners;
  // The copied pointers also share ownership: a listener removed during the loop stays alive and
  // still gets this event, while one added waits for the next.
  for (int i = 0; i < listeners_->GetCount(); ++i)
    listeners.push_back(listeners_->Get(i));
  for (const auto &item : listeners) {
    auto listener = std::dynamic_pointer_cast<IDbLoggingListener>(item);
    if (!listener)
      continue;
    try {
      listener->HandleLoggingEvent(event);
    } catch (...) {
      // Logging never stops the operation it reports, nor the next listener.
    }
  }
}

const std::shared_ptr<IDbDriverManager> &DriverManager() {
  static const std::shared_ptr<IDbDriverManager> manager = std::make_shared<TDbDriverManager>();
  return manager;
}
} // namespace vekt::db
