#pragma once

#include "db/core/interfaces.h"
#include "db/drivers/oracle/plain_driver.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// The routines every part of the Oracle driver shares: the status check, the
// value buffers of parameters and result columns, and the statement-handle
// steps.
namespace vekt::db::oracle {
class IDbOracleConnection;

/// Nothing for OCI_SUCCESS and for statuses without a name. For OCI_ERROR
/// the first record of \p errorHandle (its text and code); for 1, 99, 100,
/// -2, -3123 and -24200 the status's name with the status as the code. The
/// error is logged with \p category and \p logMessage, then raised as
/// EDbSQLException "SQL Error: %s" with the code.
void CheckOracleError(const IDbOraclePlainDriver &plainDriver, OCIError *errorHandle, sword status,
                      TDbLoggingCategory category, const std::string &logMessage);

/// One parameter or result-column buffer. The client keeps the addresses of
/// Data (as bound or defined) and of Indicator: a variable does not move
/// once bound.
struct TDbOracleVar {
  OCIParam *Handle = nullptr;    // result column: its parameter descriptor
  OCIDefine *Define = nullptr;   // result column: its define handle
  OCIBind *BindHandle = nullptr; // parameter: its bind handle
  /// The value buffer of Length bytes (for LOB and timestamp values one
  /// descriptor pointer); null while a null parameter value is loaded.
  void *Data = nullptr;
  /// Data as it was before a parameter value was loaded.
  void *DupData = nullptr;
  ub2 DataType = 0;  // result column: the Oracle type described
  ub2 DataSize = 0;  // the declared size (the column's, 1024 for parameters)
  sb4 Length = 0;    // the size of the value buffer
  sb4 Precision = 0; // result column
  sb4 Scale = 0;     // result column
  TDbSQLType ColType = TDbSQLType::stUnknown;
  ub2 TypeCode = 0; // the external type defined or bound
  sb2 Indicator = 0;
  /// Parameter: the large object kept alive while it is bound.
  std::shared_ptr<IDbBlob> Blob;
  /// The memory behind Data.
  std::vector<uint8_t> Buffer;
};

/// The most variables a block holds: parameters of a statement or columns of
/// a query.
constexpr int MaxOracleVars = 1024;

/// The variables of one statement or result set, numbered from 1.
struct TDbOracleVars {
  int32_t AllocNum = 0;
  int32_t ActualNum = 0;
  std::vector<TDbOracleVar> Variables;

  /// \throws runtime::ERangeError outside 1 .. AllocNum.
  TDbOracleVar &operator[](int index);
};
using TDbOracleVarsPtr = std::unique_ptr<TDbOracleVars>;

/// The bytes of a NUMBER bound with its length byte in front (SQLT_VNU).
constexpr size_t OracleNumberSize = 22;
/// \p text, a decimal number ("-12.5", "1.5E20"), as Oracle's NUMBER with
/// its length byte in front: every digit, where a double keeps 15 of them
/// and a text is read by the session's NLS settings. \throws
/// runtime::EConvertError for a text that is no number, runtime::ERangeError
/// beyond NUMBER's 40 digits or its exponents.
std::string OracleNumber(std::string_view text);

/// Frees a previous block (FreeOracleVars), then makes \p count empty
/// variables. \throws runtime::ERangeError above MaxOracleVars.
void AllocateOracleVars(const IDbOraclePlainDriver &plainDriver, TDbOracleVarsPtr &vars, int count);
/// Frees each variable's descriptor (a LOB locator or a timestamp), its
/// buffer and its blob, then the block. Nothing for none.
void FreeOracleVars(const IDbOraclePlainDriver &plainDriver, TDbOracleVarsPtr &vars);
/// Chooses the external type and buffer of \p var for \p sqlType (a
/// \p requestedCode of 112 or 113 asks for a LOB locator, of 6 for a big
/// decimal a NUMBER) and allocates the descriptor a LOB or date-time value
/// needs. stUnknown gets no buffer.
/// \throws runtime::ERangeError for a size above 65535.
void InitializeOracleVar(const IDbOraclePlainDriver &plainDriver, IDbOracleConnection &connection,
                         TDbOracleVar &var, TDbSQLType sqlType, ub2 requestedCode, int size);
/// Puts the values into the bound buffers before an execution. A text or
/// byte value longer than its buffer gets a buffer of its own size, bound
/// again at its position on \p statementHandle; stream values become
/// temporary LOBs, written now (a stream given no blob is a null); a UTF-16
/// text goes in Windows-1252. \throws runtime::ERangeError for an integer
/// beyond 32 bits; EDbSQLException for a UTF-16 text with a character
/// Windows-1252 lacks, and for a big decimal that is no number; the
/// client's error.
void LoadOracleVars(const IDbOraclePlainDriver &plainDriver,
                    const std::shared_ptr<IDbOracleConnection> &connection,
                    OCIStmt *statementHandle, OCIError *errorHandle,
                    const std::vector<TDbVariant> &values, TDbOracleVars &vars);
/// After an execution: releases the temporary LOBs and restores the buffers.
void UnloadOracleVars(TDbOracleVars &vars);

/// A new error handle, then a new statement handle, from the connection's
/// environment.
void AllocateOracleStatementHandles(const IDbOraclePlainDriver &plainDriver,
                                    IDbOracleConnection &connection, OCIStmt *&statementHandle,
                                    OCIError *&errorHandle);
/// Frees the error handle, then the statement handle, each when set, and
/// clears both.
void FreeOracleStatementHandles(const IDbOraclePlainDriver &plainDriver, OCIStmt *&statementHandle,
                                OCIError *&errorHandle);
void PrepareOracleStatement(const IDbOraclePlainDriver &plainDriver, const std::string &sql,
                            OCIStmt *statementHandle, OCIError *errorHandle);
void ExecuteOracleStatement(const IDbOraclePlainDriver &plainDriver,
                            IDbOracleConnection &connection, const std::string &sql,
                            OCIStmt *statementHandle, OCIError *errorHandle);
/// The rows the last execution touched (or fetched).
int GetOracleUpdateCount(const IDbOraclePlainDriver &plainDriver, OCIStmt *statementHandle,
                         OCIError *errorHandle);
/// The statement's type as the client tells it after the prepare step.
ub2 GetOracleStatementType(const IDbOraclePlainDriver &plainDriver, OCIStmt *statementHandle,
                           OCIError *errorHandle);

/// A described, read-only result set over the two handles, which it takes
/// (they are cleared here), and over \p params, the parameter buffers the
/// query reads when it runs (taken too, when given). Wrapped in a cached,
/// updatable result set with the generic resolver when the statement asks
/// for updates or scrolling. A failing describe frees what was taken.
std::shared_ptr<IDbResultSet>
CreateOracleResultSet(std::shared_ptr<IDbOraclePlainDriver> plainDriver,
                      const std::shared_ptr<IDbStatement> &statement, const std::string &sql,
                      OCIStmt *&statementHandle, OCIError *&errorHandle,
                      TDbOracleVarsPtr params = nullptr);
} // namespace vekt::db::oracle
