#pragma once

#include "db/drivers/ado/ole.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

// ADO's objects over the ODBC driver manager (unixODBC), as ADO works over
// its provider for ODBC drivers: the connection string is an ODBC one, texts
// cross ODBC as UTF-16, and recordsets are client-side (every row is fetched
// at Open, then moved over, counted and sorted in memory). Property getters
// and setters carry ADO's type-library names (Get_EOF, Set_Mode).
namespace vekt::db::ado {
class Connection15;
class Recordset15;

/// ADO's connection modes, options and states used here.
constexpr int adModeRead = 1;
constexpr int adExecuteNoRecords = 128;
constexpr int adStateClosed = 0;
constexpr int adStateOpen = 1;
/// ADO's isolation levels.
constexpr int adXactChaos = 0x10;
constexpr int adXactReadUncommitted = 0x100;
constexpr int adXactReadCommitted = 0x1000;
constexpr int adXactRepeatableRead = 0x10000;
constexpr int adXactSerializable = 0x100000;
/// Move's start bookmarks.
constexpr int adBookmarkFirst = 1;
constexpr int adBookmarkLast = 2;

/// A named value of a field's provider-specific properties.
class Property {
public:
  Property(std::string name, TAdoVariant value) : name_(std::move(name)), value_(std::move(value)) {}
  const std::string &Get_Name() const { return name_; }
  const TAdoVariant &Get_Value() const { return value_; }

private:
  std::string name_;
  TAdoVariant value_;
};

class Properties {
public:
  int Get_Count() const { return static_cast<int>(items_.size()); }
  /// \throws EAdoError for a position outside the collection.
  const Property &Get_Item(int index) const;
  /// By name, ignoring letter case. \throws EAdoError when none has it.
  const Property &Get_Item(const std::string &name) const;
  void Add(std::string name, TAdoVariant value) { items_.emplace_back(std::move(name), std::move(value)); }

private:
  std::vector<Property> items_;
};

/// One column of a recordset; its value is the current row's.
class Field {
public:
  const std::string &Get_Name() const { return name_; }
  /// The ADO data type code.
  int Get_Type() const { return type_; }
  int Get_DefinedSize() const { return definedSize_; }
  /// \throws EAdoError without a current row.
  const TAdoVariant &Get_Value() const;
  const Properties &Get_Properties() const { return properties_; }

private:
  friend class Recordset15;
  Recordset15 *owner_ = nullptr;
  int index_ = 0;
  std::string name_;
  int type_ = 0;
  int definedSize_ = 0;
  Properties properties_;
};

class Fields {
public:
  int Get_Count() const { return static_cast<int>(items_.size()); }
  /// \throws EAdoError for a position outside the collection.
  Field &Get_Item(int index);

private:
  friend class Recordset15;
  std::vector<std::unique_ptr<Field>> items_;
};

/// A field of a recordset made from rows in memory.
struct TAdoFieldDef {
  std::string Name;
  int Type = 202;
};

/// One column record of the column-information facet (IColumnsInfo).
struct TAdoColumnInfo {
  /// 0 for the bookmark column, which comes first.
  int Ordinal = 0;
  uint32_t Flags = 0;
};
/// Column flags: writable, write-unknown, long.
constexpr uint32_t DBCOLUMNFLAGS_WRITE = 0x4;
constexpr uint32_t DBCOLUMNFLAGS_WRITEUNKNOWN = 0x8;
constexpr uint32_t DBCOLUMNFLAGS_ISLONG = 0x80;

/// The ADO connection: one ODBC connection handle, connected by Open.
class Connection15 : public std::enable_shared_from_this<Connection15> {
public:
  Connection15();
  ~Connection15();
  Connection15(const Connection15 &) = delete;
  Connection15 &operator=(const Connection15 &) = delete;

  /// 1 makes the next Open read-only.
  void Set_Mode(int mode) { mode_ = mode; }
  int Get_Mode() const { return mode_; }
  /// Connects with \p connectionString (ODBC's); \p user and \p password go
  /// first as UID and PWD. \throws EAdoError with the driver's diagnostic;
  /// the connection stays closed.
  void Open(const std::string &connectionString, const std::string &user,
            const std::string &password, int options);
  void Close();
  int Get_State() const { return connected_ ? adStateOpen : adStateClosed; }
  /// An ADO level; adXactChaos keeps the driver's. \throws EAdoError for a
  /// code that is no level, or one the driver refuses.
  void Set_IsolationLevel(int level);
  int Get_IsolationLevel() const { return isolationLevel_; }
  /// Turns autocommit off; answers the nesting level (1).
  int BeginTrans();
  /// Between BeginTrans and the end of its transaction.
  bool InTransaction() const { return inTransaction_; }
  /// End the transaction and turn autocommit on. \throws EAdoError
  /// "No transaction is active." without one.
  void CommitTrans();
  void RollbackTrans();
  /// Runs \p commandText; with adExecuteNoRecords any rows are dropped and
  /// the answer is null, else the open (or, for a statement without rows,
  /// closed) recordset. \p recordsAffected gets the driver's row count.
  std::shared_ptr<Recordset15> Execute(const std::string &commandText, TAdoVariant &recordsAffected,
                                       int options);
  /// The current catalog; empty while closed.
  std::string Get_DefaultDatabase() const;
  void Set_DefaultDatabase(const std::string &name);
  /// The driver manager's version.
  std::string Get_Version() const;
  /// The provider's dynamic properties; while open "DBMS Name", "DBMS
  /// Version" and "Identifier Case Sensitivity" (1 upper, 2 lower, 4
  /// sensitive, 8 mixed), from the driver's information.
  Properties Get_Properties() const;

  /// The ODBC connection handle (SQLHDBC).
  void *Handle() const { return dbc_; }
  /// Allocates a statement handle. \throws EAdoError while closed.
  void *NewStatementHandle();
  /// Raises EAdoError with the diagnostic of \p handle (of \p handleType)
  /// when \p rc is a failure.
  static void Check(short rc, short handleType, void *handle);

private:
  void ApplyIsolationLevel();
  void EndTransaction(short completion);

  void *dbc_ = nullptr;
  bool connected_ = false;
  bool inTransaction_ = false;
  int mode_ = 0;
  int isolationLevel_ = adXactChaos;
};

/// The ADO recordset, client-side: Open reads every row (up to
/// MaxRecords) into memory.
class Recordset15 {
public:
  Recordset15() = default;
  ~Recordset15();
  Recordset15(const Recordset15 &) = delete;
  Recordset15 &operator=(const Recordset15 &) = delete;

  void Set_MaxRecords(int maxRecords) { maxRecords_ = maxRecords; }
  void Set_ActiveConnection(std::shared_ptr<Connection15> connection) {
    connection_ = std::move(connection);
  }
  /// Runs \p source on \p connection (else the active connection) and reads
  /// its rows. Cursor and lock types are taken; the cursor is always
  /// static. \throws EAdoError with the driver's diagnostic.
  void Open(const std::string &source, std::shared_ptr<Connection15> connection, int cursorType,
            int lockType, int options);
  /// Takes \p statement (an executed SQLHSTMT, owned from here) and reads
  /// its first result. \p recordsAffected gets its row count.
  void OpenStatement(std::shared_ptr<Connection15> connection, void *statement,
                     TAdoVariant &recordsAffected);
  /// Opens over rows already in memory (a schema rowset), read-only.
  void OpenRows(std::shared_ptr<Connection15> connection, std::vector<TAdoFieldDef> fields,
                std::vector<std::vector<TAdoVariant>> rows);
  void Close();
  /// adStateOpen while it holds rows (a statement without rows leaves it
  /// closed).
  int Get_State() const { return open_ ? adStateOpen : adStateClosed; }
  bool Get_BOF() const;
  bool Get_EOF() const;
  void MoveFirst();
  void MoveNext();
  /// Moves \p records from \p start (0 the current row, adBookmarkFirst,
  /// adBookmarkLast); past either end it rests at BOF or EOF.
  void Move(int records, int start = 0);
  /// 1-based; -1 at BOF or EOF.
  int Get_AbsolutePosition() const;
  int Get_RecordCount() const;
  /// The next result of the batch: a recordset (closed for a statement
  /// without rows), null when there is none. This one is closed.
  std::shared_ptr<Recordset15> NextRecordset(TAdoVariant &recordsAffected);
  /// Orders the rows by the named field, ascending ("NAME DESC" descending);
  /// an empty text restores the fetched order.
  void Set_Sort(const std::string &criteria);
  Fields &Get_Fields() { return fields_; }

  /// The column-information facet of the rowset behind: a bookmark column
  /// (ordinal 0) first, then one record per field.
  std::vector<TAdoColumnInfo> GetColumnInfo() const;

private:
  friend class Field;
  struct Column;
  void ReadResult(TAdoVariant &recordsAffected);
  void Describe();
  void FetchRows();
  const TAdoVariant &Value(int field) const;
  void CheckOpen() const;

  std::shared_ptr<Connection15> connection_;
  void *statement_ = nullptr;
  int maxRecords_ = 0;
  bool open_ = false;
  Fields fields_;
  std::vector<Column> columns_;
  std::vector<std::vector<TAdoVariant>> rows_;
  std::vector<size_t> order_; // the rows' order after Sort
  // 0 is BOF, RecordCount + 1 EOF.
  int position_ = 0;
};

/// Creators, as COM's class factories: a new object, not yet open.
/// \throws EAdoSysError when the driver manager gives no handle.
struct CoConnection {
  static std::shared_ptr<Connection15> Create();
};
struct CoRecordset {
  static std::shared_ptr<Recordset15> Create();
};
} // namespace vekt::db::ado
