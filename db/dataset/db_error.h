#pragma once

#include "platform/runtime/exception.h"

#include <exception>
#include <functional>
#include <string>

// The dataset framework's error, its texts, and the process-wide hooks the
// application fills: the login dialog, the SQL-wait cursor and the handler of
// exceptions no caller can receive (a filter handler's, a blob stream's).
namespace vekt::runtime {
class TComponent;
}

namespace vekt::db::dataset {
/// An error of the dataset framework and of the dataset components.
class EDatabaseError : public runtime::Exception {
public:
  using runtime::Exception::Exception;
};

// The framework's texts; each names the field, parameter or value by "%s".
inline constexpr const char *SNotEditing = "Arquivo não está em modo de edição ou inserção";
inline constexpr const char *SFieldTypeMismatch = "Campo '%s' não é do tipo esperado";
inline constexpr const char *SFieldSizeMismatch =
    "Tamanho sem combinação para campo ' %s ', esperando: %d atual: %d";
inline constexpr const char *SFieldNotFound = "Campo '%s' não encontrado";
inline constexpr const char *SParameterNotFound = "Parâmetro '%s' não encontrado";
inline constexpr const char *SDataSetClosed = "Operação não permitida em um dataset fechado";
inline constexpr const char *SDataSetOpen = "Operação não permitida em um dataset aberto";
inline constexpr const char *SDataSetEmpty = "Operação não permitida em um dataset vazio";
inline constexpr const char *SDataSetReadOnly =
    "Não é possível modificar um dataset somente leitura";
inline constexpr const char *SFieldRequired = "Campo '%s' precisa de um valor";
inline constexpr const char *SFieldZeroByte =
    "Campo '%s' não guarda um texto com byte zero no meio";
inline constexpr const char *SFieldReadOnly = "Campo '%s' não pode ser modificado";
inline constexpr const char *SNoDataSet = "Campo '%s' não tem dataset";
inline constexpr const char *SFieldAccessError = "Campo '%s' não pode ser acessado como tipo %s";
inline constexpr const char *SFieldRangeError =
    "%s não é um valor válido para o campo '%s'. O intervalo permitido é de %s a %s";
inline constexpr const char *SInvalidBoolValue =
    "'%s' não é um valor lógico válido para o campo '%s'";
inline constexpr const char *SDuplicateFieldName = "Nome de campo duplicado '%s'";
inline constexpr const char *SNotSupported = "Operação não suportada";
inline constexpr const char *SCircularDataLink = "Links circulares não são permitidos";
inline constexpr const char *SKeyValueCount = "Número de valores de busca incorreto";

/// Raises EDatabaseError with \p message, after "Name: " when \p component has a name.
[[noreturn]] void DatabaseError(const std::string &message,
                                const runtime::TComponent *component = nullptr);

/// Asks for a user name and password to log in to \p databaseName; false when
/// the user gave up. No dialog is set by default (the login fails).
using TLoginDialogProc = std::function<bool(const std::string &databaseName, std::string &userName,
                                            std::string &password)>;
void SetLoginDialogProc(TLoginDialogProc proc);
bool HasLoginDialog();
/// Runs the login dialog; false when none is set.
bool LoginDialog(const std::string &databaseName, std::string &userName, std::string &password);

/// The wait cursor shown while SQL runs: \p show turns it on, \p restore puts
/// back what was there. Both do nothing until set.
void SetSqlWaitCursorHooks(std::function<void()> show, std::function<void()> restore);
void ShowSqlWaitCursor();
void RestoreSqlWaitCursor();

/// Handles an exception that has no caller to go to; \p sender is what raised
/// it (may be null). The default writes the message on standard error.
using TExceptionHandler = std::function<void(const void *sender, const std::exception &error)>;
/// An empty handler brings the default back.
void SetApplicationExceptionHandler(TExceptionHandler handler);
void ApplicationHandleException(const void *sender, const std::exception &error);
} // namespace vekt::db::dataset
