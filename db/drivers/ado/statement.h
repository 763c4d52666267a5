#pragma once

#include "db/core/plain_driver.h"
#include "db/core/statement.h"
#include "db/drivers/ado/command.h"

#include <memory>
#include <string>

// SQL run over an ADO connection: a text that begins with SELECT opens a
// client-side recordset, any other runs with ADO's execute and gives an
// update count; further results of a batch come through next-recordset.
namespace vekt::db::ado {
class TDbAdoStatement : public TDbAbstractCallableStatement {
public:
  TDbAdoStatement(std::shared_ptr<IDbPlainDriver> plainDriver, const runtime::TStringList *info,
                  std::shared_ptr<IDbConnection> connection);
  ~TDbAdoStatement() override;

  /// True when \p sql, without its leading characters up to blank, begins
  /// with SELECT in any letter case.
  static bool IsSelect(const std::string &sql);

  /// Runs \p sql; true when a result set came. \throws EAdoError, logged first.
  bool Execute(const std::string &sql) override;
  /// The first result set of the batch; null when none gave rows.
  std::shared_ptr<IDbResultSet> ExecuteQuery(const std::string &sql) override;
  /// The records affected; -1 when a result set came.
  int ExecuteUpdate(const std::string &sql) override;
  bool GetMoreResults() override;
  void Close() override;
  /// Turns an open current recordset into the last result set (cached and
  /// updatable when the statement asks for it); else keeps \p
  /// recordsAffected as the update count.
  bool FetchResult(int recordsAffected);

protected:
  std::shared_ptr<Connection15> AdoConnection() const;
  /// Runs \p action, then logs the SQL; an error is logged before it goes on.
  template <class Action> bool Logged(Action action);

  std::shared_ptr<Recordset15> recordset_;
  std::shared_ptr<IDbPlainDriver> plainDriver_;
};

/// One SQL text with "?" markers on one ADO command, whose parameters are
/// set at once by each setter.
class TDbAdoPreparedStatement : public TDbAdoStatement, public virtual IDbExactTimeParameters {
public:
  TDbAdoPreparedStatement(std::shared_ptr<IDbPlainDriver> plainDriver,
                          const runtime::TStringList *info, const std::string &sql,
                          std::shared_ptr<IDbConnection> connection);

  std::shared_ptr<IDbResultSet> ExecuteQueryPrepared() override;
  int ExecuteUpdatePrepared() override;
  /// \throws EAdoError, nothing run, when the values set are more or fewer
  /// than the text's markers as its driver counts them, or one was not set
  /// since the last ClearParameters.
  bool ExecutePrepared() override;
  /// Every value set goes, the command's too; the command's parameters
  /// keep their types (a procedure's are its driver's).
  void ClearParameters() override;
  void Close() override;
  const std::shared_ptr<_Command> &GetCommand() const { return command_; }
  /// The parameter as SetTime or SetTimestamp sets it, exact to the
  /// microsecond at any date.
  void SetDayTime(int index, TDbSQLType sqlType, const TDbDayTime &value) override;

protected:
  /// The parameter at \p index of the command: the existing one updated, or
  /// a new one named P1, P2 ... appended. The parameters set are counted.
  void SetInParam(int index, TDbSQLType sqlType, const TDbVariant &value) override;

  std::shared_ptr<_Command> command_;
};

/// A stored procedure called by name; its parameters are those the driver
/// reports for it.
class TDbAdoCallableStatement : public TDbAdoPreparedStatement {
public:
  TDbAdoCallableStatement(std::shared_ptr<IDbPlainDriver> plainDriver,
                          const runtime::TStringList *info, const std::string &sql,
                          std::shared_ptr<IDbConnection> connection);

protected:
  /// The command parameter's value by its kind; null past the registered
  /// outputs, without asking the command.
  TDbVariant GetOutParam(int index) override;
};
} // namespace vekt::db::ado
