#pragma once

#include "db/core/client_text.h"
#include "db/core/connection.h"
#include "db/core/resolver.h"
#include "db/drivers/interbase/plain_driver.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>

// The Interbase/Firebird driver: URLs of its four client versions, and the
// connection that attaches with a parameter block and keeps one transaction
// open for its whole life, committing and rolling back retaining.
namespace vekt::db::interbase {
/// What statements, result sets and blobs reach the client through.
class IDbInterbase6Connection : public virtual IDbConnection {
public:
  virtual isc_db_handle *GetDatabaseHandle() = 0;
  virtual isc_tr_handle *GetTransactionHandle() = 0;
  virtual uint16_t GetDialect() const = 0;
  /// The encoding of the session's texts, its character set (lc_ctype).
  virtual TDbClientEncoding GetClientEncoding() const = 0;
  virtual std::shared_ptr<IDbInterbasePlainDriver> GetPlainDriver() const = 0;
  /// Runs \p sql, a whole CREATE DATABASE statement, on handles of its own,
  /// after closing the connection.
  virtual void CreateNewDatabase(const std::string &sql) = 0;
};

/// The generic resolver; defaults are computed from the one-row
/// RDB$DATABASE.
class TDbInterbase6CachedResolver : public TDbGenericCachedResolver {
public:
  using TDbGenericCachedResolver::TDbGenericCachedResolver;

protected:
  std::string BuildDefaultsQuery(const TDbResolverParameters &defaultColumns) override;
};

/// A generator: GEN_ID with 0 for the current value, with the block size
/// for the next.
class TDbInterbase6Sequence : public TDbAbstractSequence {
public:
  using TDbAbstractSequence::TDbAbstractSequence;
  /// \throws EDbSQLException naming the sequence when no generator has
  /// exactly its name (names are stored upper-case unless created quoted).
  int64_t GetCurrentValue() override;
  int64_t GetNextValue() override;

private:
  int64_t Ask(int increment);
};

/// Options: "dialect" (1 for interbase-5, else 3), "codepage" and "rolename"
/// (upper-cased into the parameter block), "createNewDatabase" (a CREATE
/// DATABASE run before attaching), and any isc_dpb_ or isc_tpb_ line.
class TDbInterbase6Connection : public TDbAbstractConnection,
                                public virtual IDbInterbase6Connection {
public:
  /// \throws runtime::ERangeError for a dialect past 16 bits.
  TDbInterbase6Connection(std::shared_ptr<IDbDriver> driver, const std::string &url,
                          std::shared_ptr<IDbInterbasePlainDriver> plainDriver, std::string host,
                          int port, std::string database, std::string user, std::string password,
                          const runtime::TStringList *info);
  /// Closes; an error then goes to the driver manager's log, never out.
  ~TDbInterbase6Connection() override;

  /// Attaches and starts the transaction. \throws EDbSQLException "Isolation
  /// level do not capable" for tiReadUncommitted, with nothing attached;
  /// the attach name past 512 characters is refused before any call.
  void Open() override;
  /// Ends the transaction (commit with autocommit, rollback without) and
  /// detaches; the handles are cleared even when a call fails.
  void Close() override;
  void Commit() override;
  void Rollback() override;
  virtual void StartTransaction();
  void CreateNewDatabase(const std::string &sql) override;
  std::shared_ptr<IDbSequence> CreateSequence(const std::string &name, int blockSize) override;

  isc_db_handle *GetDatabaseHandle() override { return &databaseHandle_; }
  isc_tr_handle *GetTransactionHandle() override { return &transactionHandle_; }
  uint16_t GetDialect() const override { return dialect_; }
  /// NONE and OCTETS, which take bytes as they come, and WIN1252 are the
  /// program's own.
  TDbClientEncoding GetClientEncoding() const override;
  std::shared_ptr<IDbInterbasePlainDriver> GetPlainDriver() const override { return plainDriver_; }

protected:
  std::shared_ptr<IDbStatement> CreateRegularStatement(const runtime::TStringList *info) override;
  std::shared_ptr<IDbPreparedStatement>
  CreatePreparedStatement(const std::string &sql, const runtime::TStringList *info) override;
  std::shared_ptr<IDbCallableStatement>
  CreateCallableStatement(const std::string &sql, const runtime::TStringList *info) override;
  void AttachToServer(const std::string &logText) override;
  void SetUpSession() override;
  /// The open transaction, no longer committed by each statement, in
  /// autocommit; else a savepoint in it.
  TDbAllOrNothingWay AllOrNothingWay() const override {
    return autoCommit_ ? TDbAllOrNothingWay::OwnTransaction : TDbAllOrNothingWay::Savepoint;
  }
  void DetachFromServer() override;

private:
  std::shared_ptr<IDbInterbase6Connection> Self();
  /// The attach name: the path alone without a host, host:path on 3050,
  /// host/port:path otherwise.
  std::string AttachName() const;

  isc_db_handle databaseHandle_ = 0;
  isc_tr_handle transactionHandle_ = 0;
  uint16_t dialect_;
  std::shared_ptr<IDbInterbasePlainDriver> plainDriver_;
};

/// The driver of "interbase-5", "interbase-6", "firebird-1.0" and
/// "firebird-1.5", each with its own plain driver.
class TDbInterbase6Driver : public TDbAbstractDriver {
public:
  TDbInterbase6Driver();

  TStringDynArray GetSupportedProtocols() const override;
  /// A closed connection over the protocol's plain driver, its library
  /// loaded. \throws EDbSQLException "Unsupported protocol: %s".
  std::shared_ptr<IDbConnection> Connect(const std::string &url,
                                         const runtime::TStringList *info) override;
  std::shared_ptr<IDbTokenizer> GetTokenizer() override;
  std::shared_ptr<IDbStatementAnalyser> GetStatementAnalyser() override;

  /// The plain driver reporting \p protocol, initialized; null for none.
  std::shared_ptr<IDbInterbasePlainDriver> SelectPlainDriver(const std::string &protocol);

private:
  std::array<std::shared_ptr<IDbInterbasePlainDriver>, 4> plainDrivers_;
};

/// Registers the process's Interbase/Firebird driver with the driver
/// manager; the deregistration releases it.
void RegisterInterbaseDriver();
void DeregisterInterbaseDriver();
} // namespace vekt::db::interbase
