#pragma once

#include "db/core/connection.h"
#include "db/drivers/oracle/metadata.h"
#include "db/drivers/oracle/plain_driver.h"

#include <memory>
#include <string>

// The Oracle driver: URLs of "oracle" and "oracle-9i", and the connection that
// holds the OCI handles of one server session and runs its work inside one
// OCI transaction whose mode follows the isolation level.
namespace vekt::db::oracle {
/// What statements, result sets and large objects reach the client through.
class IDbOracleConnection : public virtual IDbConnection {
public:
  virtual std::shared_ptr<IDbOraclePlainDriver> GetPlainDriver() const = 0;
  virtual OCIEnv *GetEnvironmentHandle() const = 0;
  virtual OCISvcCtx *GetContextHandle() const = 0;
  virtual OCIError *GetErrorHandle() const = 0;
  virtual OCIServer *GetServerHandle() const = 0;
  virtual OCISession *GetSessionHandle() const = 0;
  virtual void *GetTransactionHandle() const = 0;
};

/// The database part of the URL is the connect string (the host plays no
/// part); "codepage" is kept and not used.
class TDbOracleConnection : public TDbAbstractConnection, public virtual IDbOracleConnection {
public:
  /// Closed; the driver opens it.
  TDbOracleConnection(std::shared_ptr<IDbDriver> driver, const std::string &url,
                      std::shared_ptr<IDbOraclePlainDriver> plainDriver, std::string host, int port,
                      std::string database, std::string user, std::string password,
                      const runtime::TStringList *info);
  /// Closes (an error goes to the driver manager's log), then frees the
  /// environment.
  ~TDbOracleConnection() override;

  /// Attaches, begins the session and starts the transaction. \throws
  /// EDbSQLException from the client, after freeing the handles it made; the
  /// connection stays closed.
  void Open() override;
  /// Rolls back, ends the session and detaches, each step run even when one
  /// before failed; every handle but the environment's is freed and the
  /// connection is closed. \throws the first failure.
  void Close() override;
  void Commit() override;
  void Rollback() override;
  /// A new level rolls back the open transaction and starts another.
  /// \throws EDbSQLException "Transaction isolation level is not supported"
  /// for tiReadUncommitted, open or closed, with nothing changed.
  void SetTransactionIsolation(TDbTransactIsolationLevel level) override;
  void SetCatalog(const std::string &catalog) override { catalog_ = catalog; }
  std::string GetCatalog() const override { return catalog_; }
  virtual void StartTransaction();

  std::shared_ptr<IDbOraclePlainDriver> GetPlainDriver() const override { return plainDriver_; }
  OCIEnv *GetEnvironmentHandle() const override { return environment_; }
  OCISvcCtx *GetContextHandle() const override { return context_; }
  OCIError *GetErrorHandle() const override { return error_; }
  OCIServer *GetServerHandle() const override { return server_; }
  OCISession *GetSessionHandle() const override { return session_; }
  void *GetTransactionHandle() const override { return transaction_; }
  const std::string &GetClientCodePage() const { return clientCodePage_; }

protected:
  /// Open the connection first when it is closed.
  std::shared_ptr<IDbStatement> CreateRegularStatement(const runtime::TStringList *info) override;
  std::shared_ptr<IDbPreparedStatement>
  CreatePreparedStatement(const std::string &sql, const runtime::TStringList *info) override;
  void AttachToServer(const std::string &logText) override;
  void SetUpSession() override;
  void DetachFromServer() override;

private:
  /// Ends the session when it began, detaches the server and frees the
  /// handles; an error on the way is dropped for the one already raised.
  void ReleaseServer(bool sessionBegun);
  /// Frees \p handle of \p type when set, and clears it.
  template <class H> void FreeHandle(H *&handle, ub4 type);
  /// Frees the session, context, server and error handles.
  void FreeSessionHandles();

  std::shared_ptr<IDbOraclePlainDriver> plainDriver_;
  OCIEnv *environment_ = nullptr;
  OCISvcCtx *context_ = nullptr;
  OCIError *error_ = nullptr;
  OCIServer *server_ = nullptr;
  OCISession *session_ = nullptr;
  void *transaction_ = nullptr;
  std::string clientCodePage_;
  std::string catalog_;
};

/// The driver of "oracle" and "oracle-9i", over one plain driver.
class TDbOracleDriver : public TDbAbstractDriver {
public:
  TDbOracleDriver() : plainDriver_(std::make_shared<TDbOracle9iPlainDriver>()) {}

  TStringDynArray GetSupportedProtocols() const override;
  /// An open connection. \throws EDbSQLException "Unsupported protocol: %s",
  /// the loader's error when the client library cannot be loaded, or the
  /// client's when it cannot connect.
  std::shared_ptr<IDbConnection> Connect(const std::string &url,
                                         const runtime::TStringList *info) override;
  std::shared_ptr<IDbTokenizer> GetTokenizer() override;
  std::shared_ptr<IDbStatementAnalyser> GetStatementAnalyser() override;
  /// The plain driver, initialized, whichever of the two protocols \p url
  /// names.
  std::shared_ptr<IDbOraclePlainDriver> SelectPlainDriver(const std::string &url);

private:
  std::shared_ptr<IDbOraclePlainDriver> plainDriver_;
};

/// Registers the process's Oracle driver with the driver manager; the
/// deregistration releases it.
void RegisterOracleDriver();
void DeregisterOracleDriver();
} // namespace vekt::db::oracle
