#pragma once

#include "db/core/connection.h"
#include "db/postgresql/plain_driver.h"

#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

// The PostgreSQL driver and its connection over libpq.
namespace vekt::db::postgresql {
/// How bytes are written in place of a marker: as bytea reads them, or as
/// the text they spell (which a text column reads, and any other type reads
/// with its input or refuses in words).
enum class TDbByteForm { Bytea, Text };

class IDbPostgreSQLConnection : public virtual IDbConnection, public virtual IDbSessionTokenizer {
public:
  /// Option "oidasblob": oid columns are large objects, bytea is bytes.
  virtual bool IsOidAsBlob() const = 0;
  /// The pg_type name of \p oid (read once per connection); empty for none.
  virtual std::string GetTypeNameByOid(Oid oid) = 0;
  virtual std::shared_ptr<IDbPostgreSQLPlainDriver> GetPlainDriver() const = 0;
  /// Null while closed.
  virtual PGconn *GetConnectionHandle() const = 0;
  /// From "SELECT version()", read once (again while it reads 0.0).
  virtual int GetServerMajorVersion() = 0;
  virtual int GetServerMinorVersion() = 0;
  /// The guard of the texts of \p shape that AskByteMarkers made, or empty:
  /// a statement whose description, asked in the same exchange as a text of
  /// that shape, fails when one of its byte markers now stands where bytes
  /// do not go. Empty also where libpq has no pipeline mode.
  virtual std::string GetByteMarkersGuard(const std::string &shape) const = 0;
  /// The guard of \p shape refused a text: it is made anew when asked again.
  virtual void ForgetByteMarkersGuard(const std::string &shape) = 0;
  /// How each byte marker $1, $2... of \p sql, the text as it runs, is to be
  /// written, asked of the server now: a text of several commands command
  /// by command, \p markers giving where in \p sql each marker stands. A
  /// one-command text whose markers the server types, all in places that
  /// take bytes, gets the guard of \p shape (the text with its other
  /// markers as NULL), for the texts of that shape to bind their bytes.
  /// Never ends the transaction the connection is in, and leaves no
  /// savepoint.
  virtual std::vector<TDbByteForm> AskByteMarkers(const std::string &shape, const std::string &sql,
                                                  const std::vector<size_t> &markers) = 0;
  /// The tokenizer of the texts of this session: the driver's, or, where a
  /// character of the session's client encoding may hold ASCII bytes
  /// (Shift-JIS, Big5, GBK...), one that reads quoted texts by those
  /// characters, as the server does.
  virtual std::shared_ptr<IDbTokenizer> GetSessionTokenizer() = 0;
};

/// The error check of every libpq call: returns when \p handle reports no
/// error; otherwise rolls \p connection back when it is in autocommit, logs
/// the error and raises EDbSQLException "SQL Error: %s" with libpq's message.
void CheckPostgreSQLError(IDbConnection *connection, IDbPostgreSQLPlainDriver &plainDriver,
                          PGconn *handle, TDbLoggingCategory category,
                          const std::string &logMessage);
/// What CheckPostgreSQLError does with \p error before it raises: the
/// rollback in autocommit and the log.
void ReportPostgreSQLError(IDbConnection *connection, IDbPostgreSQLPlainDriver &plainDriver,
                           TDbLoggingCategory category, const std::string &logMessage,
                           const std::string &error);

/// Options from the info list: "beginreq" (true), "oidasblob" (false),
/// "codepage" (no encoding command when empty), "timeout" (connect_timeout
/// when an integer >= 0). Made closed; the driver's Connect does not open it.
class TDbPostgreSQLConnection : public TDbAbstractConnection,
                                public virtual IDbPostgreSQLConnection {
public:
  TDbPostgreSQLConnection(std::shared_ptr<IDbDriver> driver, const std::string &url,
                          std::shared_ptr<IDbPostgreSQLPlainDriver> plainDriver, std::string host,
                          int port, std::string database, std::string user, std::string password,
                          const runtime::TStringList *info);
  ~TDbPostgreSQLConnection() override;

  /// Connects, sets the session up and starts the transaction of the level.
  /// A failure at any step leaves no server connection and the set closed.
  void Open() override;
  void Close() override;
  /// libpq marks its connection bad once a call meets the server gone.
  bool IsLost() const override;
  /// With a level other than tiNone: "COMMIT" (or "ROLLBACK") and a new
  /// transaction; with tiNone nothing. \throws EDbSQLException "The server
  /// rolled back the transaction..." when an error had aborted it, after the
  /// new one began.
  void Commit() override;
  void Rollback() override;
  /// tiNone, tiReadCommitted and tiSerializable only. \throws EDbSQLException
  /// "Transaction isolation level is not supported" and keeps the level.
  /// The transaction of the level before ends by "END", refused as Commit
  /// refuses once the new level is set.
  void SetTransactionIsolation(TDbTransactIsolationLevel level) override;

  bool IsOidAsBlob() const override { return oidAsBlob_; }
  std::string GetTypeNameByOid(Oid oid) override;
  std::shared_ptr<IDbPostgreSQLPlainDriver> GetPlainDriver() const override { return plainDriver_; }
  PGconn *GetConnectionHandle() const override { return handle_.get(); }
  int GetServerMajorVersion() override;
  int GetServerMinorVersion() override;
  std::string GetByteMarkersGuard(const std::string &shape) const override;
  void ForgetByteMarkersGuard(const std::string &shape) override;
  std::vector<TDbByteForm> AskByteMarkers(const std::string &shape, const std::string &sql,
                                          const std::vector<size_t> &markers) override;
  std::shared_ptr<IDbTokenizer> GetSessionTokenizer() override;

  /// The libpq connection text: every value quoted, with \ and ' escaped.
  std::string BuildConnectString() const;
  const std::string &GetClientCodePage() const { return clientCodePage_; }

  std::shared_ptr<IDbSequence> CreateSequence(const std::string &name, int blockSize) override;

protected:
  /// The statements open the connection first when it is closed.
  std::shared_ptr<IDbStatement> CreateRegularStatement(const runtime::TStringList *info) override;
  std::shared_ptr<IDbPreparedStatement>
  CreatePreparedStatement(const std::string &sql, const runtime::TStringList *info) override;
  void AttachToServer(const std::string &logText) override;
  void SetUpSession() override;
  void DetachFromServer() override;
  /// A savepoint in a transaction the caller began (a level other than
  /// tiNone, autocommit off); else a transaction of its own, which a session
  /// without a level begins with BEGIN.
  TDbAllOrNothingWay AllOrNothingWay() const override;
  /// In the caller's transaction block: the server refuses every statement
  /// after a failed one until the transaction, or a savepoint, is rolled
  /// back.
  bool FailureAbortsTransaction() const override;
  const TDbTransactionCommands *OwnTransactionCommands() const override;

private:
  struct Finish {
    IDbPostgreSQLPlainDriver *plainDriver;
    void operator()(PGconn *handle) const { plainDriver->PQfinish(handle); }
  };
  using THandle = std::unique_ptr<PGconn, Finish>;

  /// Runs a command without rows, checked and logged; its command tag.
  std::string ExecuteCommand(const std::string &sql);
  /// Runs \p sql, which ends the transaction: whether the server rolled it
  /// back.
  bool EndTransactionRolledBack(const char *sql);
  void StartTransaction();
  void LoadServerVersion();

  THandle handle_;
  bool beginRequired_;
  std::vector<std::pair<std::string, Oid>> typeList_;
  std::shared_ptr<IDbPostgreSQLPlainDriver> plainDriver_;
  bool oidAsBlob_;
  std::string clientCodePage_;
  int serverMajorVersion_ = 0;
  int serverMinorVersion_ = 0;
  struct TGuard {
    std::string name;
    bool valid;
  };
  /// The guards this session made, by shape; a guard that refused keeps its
  /// name, to be made again under it.
  std::unordered_map<std::string, TGuard> byteMarkersGuards_;
  /// The guards made in this session, each named by its count.
  int byteMarkersGuardsMade_ = 0;
};

/// Protocols "postgresql", "postgresql-7.3", "postgresql-7.4" and
/// "postgresql-8.x"; the 7.x ones choose their own libpq generation.
class TDbPostgreSQLDriver : public TDbAbstractDriver, public virtual IDbInfoTokenizer {
public:
  TDbPostgreSQLDriver();

  TStringDynArray GetSupportedProtocols() const override;
  /// Loads libpq and makes a closed connection.
  std::shared_ptr<IDbConnection> Connect(const std::string &url,
                                         const runtime::TStringList *info) override;
  int GetMinorVersion() const override { return 3; }
  std::shared_ptr<IDbTokenizer> GetTokenizer() override;
  std::shared_ptr<IDbStatementAnalyser> GetStatementAnalyser() override;

  std::shared_ptr<IDbPostgreSQLPlainDriver> SelectPlainDriver(const std::string &url) const;
  /// By the info's "codepage": the tokenizer reading by the characters of
  /// that client encoding where they may hold ASCII bytes, else the
  /// driver's. A name libpq does not know, or a libpq that cannot be
  /// loaded, leaves the driver's: the session cuts the text again.
  std::shared_ptr<IDbTokenizer> GetInfoTokenizer(const std::string &url,
                                                 const runtime::TStringList *info) override;
  /// The tokenizer of texts in libpq's client encoding \p encoding, named
  /// \p name (may be null): the driver's where its characters hold no ASCII
  /// bytes after their first, else one per encoding and library, kept, so a
  /// text cut before its session opened needs no new cut when it opens.
  std::shared_ptr<IDbTokenizer>
  GetEncodingTokenizer(const std::shared_ptr<IDbPostgreSQLPlainDriver> &plainDriver, int encoding,
                       const char *name);

private:
  std::map<std::pair<const IDbPostgreSQLPlainDriver *, int>, std::shared_ptr<IDbTokenizer>>
      encodingTokenizers_;
  std::shared_ptr<IDbPostgreSQLPlainDriver> plainDriver73_;
  std::shared_ptr<IDbPostgreSQLPlainDriver> plainDriver74_;
  std::shared_ptr<IDbPostgreSQLPlainDriver> plainDriver8x_;
};

/// Registers the process's PostgreSQL driver with the driver manager (the
/// program's main and each test main call it), and takes it away again.
void RegisterPostgreSQLDriver();
void DeregisterPostgreSQLDriver();
} // namespace vekt::db::postgresql
