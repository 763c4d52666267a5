#include "db/drivers/oracle/utils.h"

#include "db/core/driver_manager.h"
#include "platform/runtime/format.h"

namespace vekt::db::oracle {
void CheckOracleError(const IDbOraclePlainDriver &plainDriver, OCIError *errorHandle, sword status,
                      TDbLoggingCategory category, const std::string &logMessage) {
  static const std::pair<sword, const char *> names[] = {
      {OCI_SUCCESS_WITH_INFO, "OCI_SUCCESS_WITH_INFO"},
      {OCI_NEED_DATA, "OCI_NEED_DATA"},
      {OCI_NO_DATA, "OCI_NO_DATA"},
      {OCI_INVALID_HANDLE, "OCI_INVALID_HANDLE"},
      {OCI_STILL_EXECUTING, "OCI_STILL_EXECUTING"},
      {OCI_CONTINUE, "OCI_CONTINUE"}};
  std::string message;
  sb4 code = 0;
  if (status == OCI_ERROR) {
    OraText text[256] = {};
    plainDriver.OCIErrorGet(errorHandle, 1, nullptr, &code, text, 255, OCI_HTYPE_ERROR);
    message = reinterpret_cast<const char *>(text);
  } else {
    for (const auto &[value, name] : names)
      if (status == value) {
        message = name;
        code = status;
      }
  }
  if (code == 0 || message.empty())
    return;
  DriverManager()->LogError(category, plainDriver.GetProtocol(), logMessage, code, message);
  throw EDbSQLException::CreateWithCode(code, runtime::Format("SQL Error: %s", message));
}
} // namespace vekt::db::oracle
