/*
 * Raises database errors and routes login prompts, wait cursor changes and unhandled exceptions to
 * callbacks the application installs. The setters store these in one shared set of hooks, which
 * the other functions test before calling. With nothing installed, a login fails, the cursor calls
 * do nothing and an exception's text goes to stderr.
 */
#include "db/dataset/db_error.h"

#include "platform/runtime/component.h"
#include "platform/runtime/text.h"

#include <cstdio>
#include <utility>

namespace vekt::db::dataset {
// Never returns normally; a component named "Orders" turns "x" into "Orders: x".
void DatabaseError(const std::string &message, const runtime::TComponent *component) {
  if (component && !component->Name().empty())
    throw EDatabaseError(component->Name() + ": " + message);
  throw EDatabaseError(message);
}

namespace {
// The hooks, made on first use like all process-wide state.
struct Hooks {
  TLoginDialogProc login;
  std::function<void()> showCursor;
  std::function<void()> restoreCursor;
  TExceptionHandler exceptionHandler;
};
} // namespace

// A function-local static is built on first call, so another file's static initializer can already
// install a hook.
static Hooks &State() {
  static Hooks hooks;
  return hooks;
}

void SetLoginDialogProc(TLoginDialogProc proc) {
  State().login = std::move(proc);
}

bool HasLoginDialog() {
  return static_cast<bool>(State().login);
}

// False means either no dialog or one that returned false; HasLoginDialog tells them apart.
bool LoginDialog(const std::string &databaseName, std::string &userName, std::string &password) {
  return State().login && State().login(databaseName, userName, password);
}

void SetSqlWaitCursorHooks(std::function<void()> show, std::function<void()> restore) {
  State().showCursor = std::move(show);
  State().restoreCursor = std::move(restore);
}

void ShowSqlWaitCursor() {
  if (State().showCursor)
    State().showCursor();
}

void RestoreSqlWaitCursor() {
  if (State().restoreCursor)
    State().restoreCursor();
}

void SetApplicationExceptionHandler(TExceptionHandler handler) {
  State().exceptionHandler = std::move(handler);
}

void ApplicationHandleException(const void *sender, const std::exception &error) {
  // An installed handler gets the error unconverted, its text still Windows-1252.
  if (State().exceptionHandler) {
    State().exceptionHandler(sender, error);
    return;
  }
  // The message is Windows-1252 inside; a terminal reads UTF-8.
  std::fprintf(stderr, "%s\n", runtime::Cp1252ToUtf8(error.what()).c_str());
}
} // namespace vekt::db::dataset
