#pragma once

#include "db/components/dataset_utils.h"
#include "db/components/sql_strings.h"
#include "db/core/expression.h"
#include "db/core/interfaces.h"
#include "db/core/row_accessor.h"
#include "db/dataset/data_source.h"
#include "db/dataset/dataset.h"
#include "db/dataset/params.h"
#include "platform/runtime/string_list.h"

#include <memory>
#include <set>
#include <string>
#include <vector>

// The datasets over a query of a connection component: the SQL text is
// prepared, its parameters bound, the result's columns described as fields,
// and rows fetched only as the cursor needs them.
namespace vekt::db::components {
class TDbConnection;
class TDbAbstractRODataset;

enum TDbDatasetOption { doOemTranslate, doCalcDefaults, doAlwaysDetailResync, doSmartOpen };
using TDbDatasetOptions = std::set<TDbDatasetOption>;
using TDbUpdateStatuses = std::set<dataset::TUpdateStatus>;

/// Follows the DataSource of a dataset: when the source's dataset opens,
/// closes or moves to another record, an open dataset runs its query again.
class TDbDataLink : public dataset::TDataLink {
public:
  explicit TDbDataLink(TDbAbstractRODataset &dataSet) : dataSet_(dataSet) {}

protected:
  void ActiveChanged() override;
  void RecordChanged(const dataset::TField *field) override;

private:
  TDbAbstractRODataset &dataSet_;
};

/// A read-only dataset over the first statement of its SQL text. Its record
/// buffers are row-accessor rows with one column per field, in field order;
/// a bookmark is the 4-byte result-set row number.
class TDbAbstractRODataset : public dataset::TDataSet {
public:
  explicit TDbAbstractRODataset(runtime::TComponent *owner = nullptr);
  ~TDbAbstractRODataset() override;

  TDbConnection *Connection() const { return connection_; }
  /// Closes an open dataset, drops the prepared statement, moves the
  /// registration to \p value and cuts the SQL by its driver's tokenizer.
  void SetConnection(TDbConnection *value);
  /// The text; every change, or cut anew, closes the dataset and reshapes
  /// Params in place: a name that stays keeps its parameter object, with
  /// its type, direction and value, so a reference to it stays valid.
  TDbSQLStrings &SQL() { return *sql_; }
  const TDbSQLStrings &SQL() const { return *sql_; }
  void SetSQL(const runtime::TStringList &lines) { sql_->Assign(lines); }
  bool ParamCheck() const { return sql_->ParamCheck(); }
  void SetParamCheck(bool value);
  dataset::TParams &Params() { return params_; }
  /// Copies the values of \p value's parameters into the same-named ones.
  void SetParams(const dataset::TParams &value) { params_.AssignValues(value); }
  /// \throws EDatabaseError "Parâmetro '%s' não encontrado".
  dataset::TParam &ParamByName(const std::string &name) { return params_.ParamByName(name); }
  /// Name=value lines given to the statement.
  runtime::TStringList &Properties() { return properties_; }
  void SetProperties(const runtime::TStringList &value) {
    properties_.Clear();
    properties_.AddStrings(value);
  }
  const TDbDatasetOptions &Options() const { return options_; }
  void SetOptions(TDbDatasetOptions value) { options_ = std::move(value); }
  /// Where parameters take values from, by field name.
  dataset::TDataSource *DataSource() const { return dataLink_->DataSource(); }
  /// \throws EDbDatabaseError "Datasource makes a circular link" for a source
  /// that leads back to this dataset.
  void SetDataSource(dataset::TDataSource *value);
  dataset::TDataSource *GetDataSource() const override { return DataSource(); }

  /// Runs the SQL as a command, preparing it only when no prepared statement
  /// of an open connection is kept. Closes the dataset first.
  virtual void ExecSQL();
  /// The rows the last ExecSQL changed.
  int RowsAffected() const { return rowsAffected_; }

  bool GetFieldData(dataset::TField &field, void *buffer) override;
  /// \throws EDbDatabaseError when closed, for a data field of a read-only
  /// dataset, or without row data; EDatabaseError outside the editing states.
  void SetFieldData(dataset::TField &field, const void *buffer) override;
  std::unique_ptr<runtime::TStream> CreateBlobStream(dataset::TField &field,
                                                     dataset::TBlobStreamMode mode) override;
  bool BookmarkValid(const dataset::TBookmark &bookmark) const override;
  int CompareBookmarks(const dataset::TBookmark &a, const dataset::TBookmark &b) const override;

  // Which rows show and in which order (ro_dataset_search.cpp).
  /// The row states shown; usDeleted rows are hidden by default.
  const TDbUpdateStatuses &ShowRecordTypes() const { return showRecordTypes_; }
  void SetShowRecordTypes(TDbUpdateStatuses value);
  /// The dataset this one follows as a detail: its rows whose IndexFieldNames
  /// fields hold the values of the master's MasterFields.
  dataset::TDataSource *MasterSource() const;
  /// \throws EDbDatabaseError "Datasource makes a circular link".
  void SetMasterSource(dataset::TDataSource *value);
  const std::string &MasterFields() const;
  void SetMasterFields(const std::string &value);
  const std::string &IndexFieldNames() const { return indexFieldNames_; }
  void SetIndexFieldNames(const std::string &value);
  /// Fields or 0-based field numbers separated by "," or ";", each with an
  /// optional ASC or DESC. \throws EDbDatabaseError for a bad list.
  const std::string &SortedFields() const { return sortedFields_; }
  void SetSortedFields(const std::string &value);
  /// Key fields separated by "," or ";"; the options partial key and case
  /// insensitive apply to texts.
  /// \throws EDbDatabaseError "Incorrect number of search field values".
  bool Locate(const std::string &keyFields, const runtime::Variant &keyValues,
              dataset::TLocateOptions options = {}) override;
  /// Leaves the cursor where it is.
  runtime::Variant Lookup(const std::string &keyFields, const runtime::Variant &keyValues,
                          const std::string &resultFields) override;
  /// Copies \p source into \p target, through the OEM code page (850) with
  /// doOemTranslate; the target must hold as many bytes and a zero. Answers
  /// the source's length, 0 for null.
  int Translate(const char *source, char *target, bool toOem) const;

protected:
  /// Binds the statement's "?" markers: the i-th of \p names takes the value
  /// of the data link's field of that name, else of the parameter; an output
  /// or missing parameter stays unset, a null one binds null.
  /// \throws runtime::ERangeError for a small integer outside 16 bits.
  virtual void SetStatementParams(IDbPreparedStatement &statement,
                                  const std::vector<std::string> &names, TDbDataLink *dataLink,
                                  const dataset::TParams &params);
  /// Prepares \p sql on the connection with \p info and "defaults" set.
  virtual std::shared_ptr<IDbPreparedStatement> CreateStatement(const std::string &sql,
                                                                const runtime::TStringList &info);
  /// Runs the query; null only with doSmartOpen for a statement without rows.
  virtual std::shared_ptr<IDbResultSet> CreateResultSet(const std::string &sql, int maxRows);

  int GetRecordSize() const override;
  dataset::TRecordBuffer AllocRecordBuffer() override;
  void FreeRecordBuffer(dataset::TRecordBuffer &buffer) override;
  dataset::TGetResult GetRecord(dataset::TRecordBuffer buffer, dataset::TGetMode mode,
                                bool doCheck) override;
  void InternalInitRecord(dataset::TRecordBuffer buffer) override;
  void InternalOpen() override;
  void InternalClose() override;
  void InternalInitFieldDefs() override;
  bool IsCursorOpen() const override { return resultSet_ != nullptr; }
  void InternalFirst() override;
  void InternalLast() override;
  void InternalGotoBookmark(const dataset::TBookmark &bookmark) override;
  void InternalSetToRecord(dataset::TRecordBuffer buffer) override;
  void InternalHandleException() override {}
  void InternalAddRecord(dataset::TRecordBuffer buffer, bool append) override;
  void InternalDelete() override;
  void InternalPost() override;
  bool GetCanModify() const override { return requestLive_; }
  dataset::TBookmark GetBookmarkData(dataset::TRecordBuffer buffer) const override;
  dataset::TBookmarkFlag GetBookmarkFlag(dataset::TRecordBuffer buffer) const override;
  void SetBookmarkFlag(dataset::TRecordBuffer buffer, dataset::TBookmarkFlag flag) override;
  int GetRecordCount() const override;
  int GetRecNo() const override;
  void SetRecNoValue(int value) override;
  void Notification(runtime::TComponent *component, runtime::TOperation operation) override;

  /// Fetches the next row of the result set; false when there was none.
  bool FetchOneRow();
  /// Fetches until \p count rows are shown (0: every row); whether they are.
  bool FetchRows(int count);
  /// \throws EDbDatabaseError "SQL Query is empty" or "Cannot execute more then one query".
  void CheckSQLQuery() const;
  /// Connects, then cuts the SQL again when the session reads it otherwise
  /// and checks it. \throws EDbDatabaseError "Database connection component
  /// is not assigned", or those of CheckSQLQuery.
  void CheckConnected();
  /// \throws EDbDatabaseError "Operation is not allowed in FORWARD ONLY mode".
  void CheckBiDirectional() const;
  /// Goes to the \p rowNo-th shown row (at least 1; the last when fewer exist).
  void MoveRecNo(int rowNo);
  /// The buffer fields read and write in the present state; null for none.
  dataset::TRecordBuffer ActiveRowBuffer();
  /// The data link's rerun: closes and opens again while the source is open.
  void RerunQuery();
  /// The first statement's text and parameter names.
  const TDbSQLStatement &FirstStatement() const { return sql_->Statements(0); }

  // Which rows show and in which order (ro_dataset_search.cpp).
  /// Whether the row \p rowNo of the result set shows: its state, the master
  /// link, OnFilterRecord (whose exceptions go to the application's handler)
  /// and the filter text.
  virtual bool FilterRow(int rowNo);
  /// Decides again which fetched rows show, fetching none.
  void RereadRows();
  /// The 1-based position among the shown rows of the first that holds the
  /// key, fetching as needed; -1 for none.
  int LocateRecord(const std::string &keyFields, const runtime::Variant &keyValues,
                   dataset::TLocateOptions options);
  /// Orders the shown rows by SortedFields (fetching them all), or by row
  /// number without it.
  void InternalSort();
  bool IsSequenced() const override { return !filterEnabled_; }
  void SetFiltered(bool value) override;
  /// \throws the parser's errors for a text that does not parse; the
  /// previous filter stays.
  void SetFilterText(const std::string &text) override;
  bool FindRecord(bool restart, bool goForward) override;
  dataset::TUpdateStatus GetUpdateStatus() const override;
  /// Gives the index fields the master's values, then runs OnNewRecord.
  void DoOnNewRecord() override;
  void ClearCalcFields(dataset::TRecordBuffer buffer) override;
  /// Closes and opens again, then goes back to the row of the same key.
  void InternalRefresh() override;

  std::shared_ptr<IDbPreparedStatement> statement_;
  std::shared_ptr<IDbResultSet> resultSet_;
  std::unique_ptr<TDbRowAccessor> rowAccessor_;
  /// The shown rows' result-set row numbers, in display order.
  std::vector<int> currentRows_;
  /// 1-based in currentRows_; 0 before the first.
  int currentRow_ = 0;
  /// Rows fetched from the result set so far.
  int lastRowNo_ = 0;
  TDbFieldsLookupTable fieldsLookupTable_;
  bool requestLive_ = false;

private:
  friend class TDbDataLink;
  void SQLChanged();
  int PositionOf(int rowNo) const;
  /// Loads the shown row at currentRow_ into \p buffer unless it holds it.
  void LoadRowInto(PDbRowBuffer buffer, bool initial);
  void FreeRowBuffers();

  TDbConnection *connection_ = nullptr;
  std::unique_ptr<TDbSQLStrings> sql_;
  dataset::TParams params_;
  runtime::TStringList properties_;
  TDbDatasetOptions options_{doCalcDefaults};
  std::unique_ptr<TDbDataLink> dataLink_;
  int rowsAffected_ = 0;
  // The old-value and new-value states' rows; a row index of -1 is stale.
  PDbRowBuffer oldRowBuffer_ = nullptr;
  PDbRowBuffer newRowBuffer_ = nullptr;

  // Which rows show and in which order (ro_dataset_search.cpp).
  std::shared_ptr<IDbExpression> CreateFilterExpression();
  std::unique_ptr<dataset::TMasterDataLink> CreateMasterLink();
  /// At the end of InternalOpen: the filter's fields to resolve again, the
  /// index fields, the sort.
  void ViewOpened();
  void MasterChanged();
  void MasterSourceRemoved();
  /// Loads the result set's row \p rowNo into \p buffer with its calculated
  /// fields; the row accessor is left on \p buffer.
  void LoadScratchRow(int rowNo, PDbRowBuffer buffer);

  bool filterEnabled_ = false;
  std::shared_ptr<IDbExpression> filterExpression_ = CreateFilterExpression();
  TDbExecutionStack filterStack_;
  std::vector<dataset::TField *> filterFields_; // per variable; null for none
  bool filterFieldsReady_ = false;
  TDbUpdateStatuses showRecordTypes_{dataset::usUnmodified, dataset::usModified,
                                     dataset::usInserted};
  std::unique_ptr<dataset::TMasterDataLink> masterLink_ = CreateMasterLink();
  std::string indexFieldNames_;
  std::vector<dataset::TField *> indexFields_;
  std::string sortedFields_;
};

/// The read-only query the program's grids show.
class TDbReadOnlyQuery : public TDbAbstractRODataset {
public:
  using TDbAbstractRODataset::TDbAbstractRODataset;
};
} // namespace vekt::db::components
