/*
 * Writes cached row changes to the database through three SQL texts, one each for modified,
 * inserted and deleted rows. PostUpdates picks the text for the kind of change, has all three
 * texts cut into statements again, and runs the chosen one statement by statement between a before
 * and an after event. BindParams fills each statement's parameters by name, from the old or new
 * row where the name matches a column and otherwise from the shared list params_. RebuildParams
 * keeps that list in step with the names found in the three texts.
 */
#include "db/components/update_sql.h"

#include "db/components/connection.h"
#include "db/components/dataset_utils.h"
#include "db/components/ro_dataset.h"
#include "db/core/cached_result_set.h"
#include "db/core/connection.h"
#include "db/core/resolver.h"
#include "db/core/utilities.h"
#include "platform/runtime/text.h"

#include <algorithm>

namespace vekt::db::components {
using namespace dataset;

// The callbacks capture this and read dataSet_ when called, so a dataset assigned later is picked
// up without wiring the texts again. With no dataset, or one of another class, the connection is
// null.
TDbUpdateSQL::TDbUpdateSQL(runtime::TComponent *owner)
    : runtime::TComponent(owner), deleteSQL_(std::make_unique<TDbSQLStrings>()),
      insertSQL_(std::make_unique<TDbSQLStrings>()), modifySQL_(std::make_unique<TDbSQLStrings>()) {
  for (TDbSQLStrings *sql : {deleteSQL_.get(), insertSQL_.get(), modifySQL_.get()}) {
    sql->SetConnectionSource([this]() -> TDbConnection * {
      auto *served = dynamic_cast<TDbAbstractRODataset *>(dataSet_);
      return served ? served->Connection() : nullptr;
    });
    sql->OnChange = [this] { RebuildParams(); };
  }
}

void TDbUpdateSQL::SetDataSet(TDataSet *value) {
  dataSet_ = value;
  Recut();
}

void TDbUpdateSQL::Recut() {
  for (TDbSQLStrings *sql : {deleteSQL_.get(), insertSQL_.get(), modifySQL_.get()})
    sql->Recut();
}

void TDbUpdateSQL::SetParamCheck(bool value) {
  for (TDbSQLStrings *sql : {deleteSQL_.get(), insertSQL_.get(), modifySQL_.get()})
    sql->SetParamCheck(value);
  // Runs after all three texts have switched, because the merged list draws on the names of each.
  RebuildParams();
}

void TDbUpdateSQL::SetMultiStatements(bool value) {
  for (TDbSQLStrings *sql : {deleteSQL_.get(), insertSQL_.get(), modifySQL_.get()})
    sql->SetMultiStatements(value);
  RebuildParams();
}

// Merges the parameter names in the order modify, insert, delete, ignoring case, and the first
// spelling wins. For example, ID and Name in the modify text plus id and Note in the insert text
// give ID, Name, Note.
void TDbUpdateSQL::RebuildParams() {
  std::vector<std::string> names;
  for (const TDbSQLStrings *sql : {modifySQL_.get(), insertSQL_.get(), deleteSQL_.get()})
    for (int i = 0; i < sql->ParamCount(); ++i)
      if (std::none_of(names.begin(), names.end(), [&](const std::string &name) {
            return runtime::AnsiSameText(name, sql->ParamNames(i));
          }))
        names.push_back(sql->ParamNames(i));
  params_.Reshape(names);
}

void TDbUpdateSQL::CalculateDefaults(const std::shared_ptr<IDbCachedResultSet> &,
                                     TDbRowAccessor &) {}

void TDbUpdateSQL::PostUpdates(const std::shared_ptr<IDbCachedResultSet> &sender,
                               TDbRowUpdateType updateType, TDbRowAccessor &oldRowAccessor,
                               TDbRowAccessor &newRowAccessor) {
  using enum TDbRowUpdateType;
  // Leaves before the events too, so neither delete handler runs for such a row.
  if (updateType == utDeleted && TDbRowAccessor::GetUpdateType(oldRowAccessor.GetRowBuffer()) ==
                                     static_cast<uint8_t>(utInserted))
    return; // never posted: nothing on the server to delete
  TDbSQLStrings *sql = nullptr;
  const TDbUpdateSQLEvent *before = nullptr, *after = nullptr;
  switch (updateType) {
  case utModified:
    sql = modifySQL_.get(), before = &BeforeModifySQL, after = &AfterModifySQL;
    break;
  case utInserted:
    sql = insertSQL_.get(), before = &BeforeInsertSQL, after = &AfterInsertSQL;
    break;
  case utDeleted:
    sql = deleteSQL_.get(), before = &BeforeDeleteSQL, after = &AfterDeleteSQL;
    break;
  default:
    return;
  }
  // The served dataset's connection may have changed, or opened its session.
  Recut();
  // The handler runs before anything is bound, so parameter values it sets in params_ reach the
  // statements below.
  if (*before)
    (*before)(*this);
  {
    auto *served = dynamic_cast<TDbAbstractRODataset *>(dataSet_);
    SqlHourGlassScope hourGlass(served ? served->Connection() : nullptr);
    for (int i = 0; i < sql->StatementCount(); ++i) {
      try {
        // Statements run on the connection of the result set being posted; the served dataset's
        // connection is used only for the hourglass, whose scope ends before the after event.
        const std::shared_ptr<IDbConnection> connection = sender->GetStatement()->GetConnection();
        std::shared_ptr<IDbPreparedStatement> statement =
            connection->PrepareStatement(sql->Statements(i).SQL());
        BindParams(*statement, sql->Statements(i), *sender, oldRowAccessor, newRowAccessor);
        statement->ExecutePrepared();
        statement->Close();
      } catch (const std::exception &error) {
        // Nothing of this row has been written yet, so the original exception goes on unchanged.
        if (i == 0)
          throw;
        // The statements before stay written unless the post's group is
        // undone: the row counts as written, in part.
        const auto *sqlError = dynamic_cast<const EDbSQLThrowable *>(&error);
        // The index equals the number of statements that succeeded: if the second of three fails,
        // i is 1 and the error reports 1 of 3. The code is -1 when the exception carries no SQL
        // error code.
        throw EDbPartlyWrittenRowException(sqlError ? sqlError->ErrorCode() : -1, error.what(), i,
                                           sql->StatementCount());
      }
    }
  }
  // Reached only when no statement threw.
  if (*after)
    (*after)(*this);
}

int TDbUpdateSQL::StatementsPerRow(TDbRowUpdateType updateType) {
  using enum TDbRowUpdateType;
  Recut(); // as PostUpdates cuts them
  return updateType == utModified   ? modifySQL_->StatementCount()
         : updateType == utInserted ? insertSQL_->StatementCount()
         : updateType == utDeleted  ? deleteSQL_->StatementCount()
                                    : 0;
}

// A NEW_ or OLD_ prefix chooses the row and is removed once before the column lookup; a name
// without a prefix reads the new row. So OLD_ID takes ID from the old row, while ID and NEW_ID
// both take it from the new one.
void TDbUpdateSQL::BindParams(IDbPreparedStatement &statement, const TDbSQLStatement &sql,
                              IDbCachedResultSet &sender, TDbRowAccessor &oldRow,
                              TDbRowAccessor &newRow) {
  using enum TDbSQLType;
  const bool defaults =
      TextToBool(GetStatementParameter(*sender.GetStatement(), "defaults", "true"));
  const std::shared_ptr<IDbResultSetMetadata> metadata = sender.GetMetadata();
  const std::vector<std::string> names = sql.ParamNamesArray();
  for (size_t i = 0; i < names.size(); ++i) {
    // Statement parameters count from 1, the names vector from 0.
    const int index = static_cast<int>(i) + 1;
    std::string columnName = names[i];
    TDbRowAccessor *row = &newRow;
    if (runtime::StartsText("NEW_", columnName)) {
      columnName.erase(0, 4);
    } else if (runtime::StartsText("OLD_", columnName)) {
      columnName.erase(0, 4);
      row = &oldRow;
    }
    const int column = sender.FindColumn(columnName);
    if (column == 0) {
      // Searched under the full name, prefix included, as RebuildParams stored it.
      if (const TParam *param = params_.FindParam(names[i]))
        SetStatementParam(statement, index, *param);
      continue;
    }
    if (defaults)
      statement.SetDefaultValue(index, metadata->GetDefaultValue(column));
    const TDbSQLType type = metadata->GetColumnType(column);
    // Unlike the generated statements', every text goes as a string and an
    // empty blob as null.
    bool isNull = false;
    if (type == stUnicodeString) {
      const std::string text = row->GetString(column, isNull);
      if (!isNull)
        statement.SetString(index, text);
    } else if (type == stAsciiStream || type == stUnicodeStream || type == stBinaryStream) {
      const std::shared_ptr<IDbBlob> blob = row->GetBlobObject(row->GetRowBuffer(), column);
      isNull = !blob || blob->IsEmpty();
      if (!isNull)
        statement.SetBlob(index, type, blob);
    } else {
      // isNull stays false on this path, so the SetNull below serves only the text and blob
      // branches.
      BindColumnValue(statement, index, *row, column, type, columnName);
    }
    if (isNull)
      statement.SetNull(index, type);
  }
}
} // namespace vekt::db::components
