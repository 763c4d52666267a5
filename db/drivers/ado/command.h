#pragma once

#include "db/drivers/ado/plain_ado.h"

#include <memory>
#include <string>
#include <vector>

// ADO's command over ODBC: a text with "?" markers, or a stored procedure
// called by name in ODBC's call syntax, with its parameter objects bound at
// each execution and the output values read back after it.
namespace vekt::db::ado {
constexpr int adCmdText = 1;
constexpr int adCmdStoredProc = 4;
constexpr int adParamInput = 1;
constexpr int adParamOutput = 2;
constexpr int adParamInputOutput = 3;
constexpr int adParamReturnValue = 4;
/// OLE DB's "the command was not prepared".
constexpr uint32_t DB_E_NOTPREPARED = 0x80040E4A;

class Parameter {
public:
  Parameter(std::string name, int type, int direction, int size, TAdoVariant value)
      : name_(std::move(name)), type_(type), direction_(direction), size_(size),
        value_(std::move(value)) {}
  const std::string &Get_Name() const { return name_; }
  int Get_Type() const { return type_; }
  void Set_Type(int type) { type_ = type; }
  int Get_Direction() const { return direction_; }
  int Get_Size() const { return size_; }
  void Set_Size(int size) { size_ = size; }
  const TAdoVariant &Get_Value() const { return value_; }
  void Set_Value(TAdoVariant value) { value_ = std::move(value); }

private:
  std::string name_;
  int type_;
  int direction_;
  int size_;
  TAdoVariant value_;
};

class Parameters {
public:
  int Get_Count() const { return static_cast<int>(items_.size()); }
  /// \throws EAdoError for a position outside the collection.
  Parameter &Get_Item(int index) const;
  void Append(std::shared_ptr<Parameter> parameter) { items_.push_back(std::move(parameter)); }

private:
  std::vector<std::shared_ptr<Parameter>> items_;
};

class _Command {
public:
  _Command() = default;
  ~_Command();
  _Command(const _Command &) = delete;
  _Command &operator=(const _Command &) = delete;

  void Set_ActiveConnection(std::shared_ptr<Connection15> connection);
  void Set_CommandText(const std::string &text);
  void Set_CommandType(int type);
  int Get_CommandType() const { return type_; }
  void Set_Prepared(bool prepared) { prepared_ = prepared; }

  std::shared_ptr<Parameter> CreateParameter(const std::string &name, int type, int direction,
                                             int size, const TAdoVariant &value) const {
    return std::make_shared<Parameter>(name, type, direction, size, value);
  }
  /// Filled on first access as ADO does: a stored procedure's from the
  /// driver's procedure columns, a prepared text's from the driver's count
  /// of markers. \throws EAdoError when the driver cannot be asked.
  Parameters &Get_Parameters();
  /// Binds the parameters, runs the command and reads the outputs back.
  /// The answer is the first result (closed for a statement without rows);
  /// with adExecuteNoRecords none. A recordset reads at most \p maxRecords
  /// rows (0: all), as one opened on the command with MaxRecords.
  std::shared_ptr<Recordset15> Execute(TAdoVariant &recordsAffected, int options,
                                       int maxRecords = 0);

  /// The parameter facet (ICommandWithParameters): 0 and the number of
  /// markers, or DB_E_NOTPREPARED before Prepare.
  uint32_t GetParameterInfo(int &count);
  /// The prepare facet (ICommandPrepare). \throws EAdoError.
  void Prepare(int expectedRuns);

private:
  /// The text ODBC runs: the call syntax for a stored procedure.
  std::string OdbcText();
  void FillProcedureParameters();
  void FreePrepared();

  std::shared_ptr<Connection15> connection_;
  std::string text_;
  int type_ = adCmdText;
  bool prepared_ = false;
  Parameters parameters_;
  bool parametersFilled_ = false;
  void *preparedStatement_ = nullptr;
};

struct CoCommand {
  static std::shared_ptr<_Command> Create();
};
} // namespace vekt::db::ado
