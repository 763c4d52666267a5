/*
 * Runs one SQL statement and presents its rows to the dataset framework, fetching them only as
 * they are asked for. Opening creates the statement, binds its parameters, derives the fields and
 * builds a row accessor whose buffers hold the records. lastRowNo_ counts the rows read from the
 * result set, currentRows_ lists the row numbers that passed the filter, and currentRow_ is the
 * 1-based position in that list, with 0 meaning before the first. A data source can supply
 * parameter values, and the query then runs again when its record changes. Writing is refused here
 * and left to derived classes.
 */
#include "db/components/ro_dataset.h"

#include "db/components/connection.h"
#include "db/core/cached_result_set.h"
#include "db/core/messages.h"
#include "platform/runtime/format.h"

#include <algorithm>
#include <cstring>

namespace vekt::db::components {
using namespace dataset;

void TDbDataLink::ActiveChanged() {
  // RerunQuery checks the source itself, so a source that closes leaves this dataset open with the
  // rows it has.
  if (dataSet_.Active())
    dataSet_.RerunQuery();
}

void TDbDataLink::RecordChanged(const TField *field) {
  // A null field stands for a change of the whole record; an edit of a single field does not run
  // the query again.
  if (!field && dataSet_.Active())
    dataSet_.RerunQuery();
}

TDbAbstractRODataset::TDbAbstractRODataset(runtime::TComponent *owner)
    : TDataSet(owner), sql_(std::make_unique<TDbSQLStrings>()),
      dataLink_(std::make_unique<TDbDataLink>(*this)) {
  sql_->SetMultiStatements(false);
  // The connection is looked up at each call, so one assigned later is found without setting this
  // again.
  sql_->SetConnectionSource([this] { return connection_; });
  sql_->OnChange = [this] { SQLChanged(); };
}

TDbAbstractRODataset::~TDbAbstractRODataset() {
  try {
    Close();
  } catch (...) {
    // a dataset going away cannot report; its cursor is gone either way
  }
  // The connection holds a plain pointer to this dataset, which has to be withdrawn before the
  // object is gone.
  if (connection_) {
    connection_->UnregisterDataSet(this);
    RemoveFreeNotification(connection_);
  }
  dataLink_->SetDataSource(nullptr);
}

void TDbAbstractRODataset::SetConnection(TDbConnection *value) {
  if (value == connection_)
    return;
  if (Active())
    Close();
  // The statement was prepared on the old connection and cannot be carried over, even when the
  // dataset was closed and only ExecSQL had made it.
  if (statement_)
    statement_->Close();
  statement_.reset();
  if (connection_) {
    connection_->UnregisterDataSet(this);
    RemoveFreeNotification(connection_);
  }
  connection_ = value;
  if (connection_) {
    connection_->RegisterDataSet(this);
    FreeNotification(connection_);
  }
  sql_->Recut();
}

void TDbAbstractRODataset::SetParamCheck(bool value) {
  sql_->SetParamCheck(value); // re-parses the text without telling OnChange
  SQLChanged();
}

void TDbAbstractRODataset::SQLChanged() {
  // The definitions describe the columns of the old text, so they are emptied and marked out of
  // date.
  FieldDefs().Clear();
  FieldDefs().Updated = false;
  // Closing releases the statement through InternalClose; a closed dataset may still hold one from
  // ExecSQL, which the other branch drops. Without this the next run would execute the old text.
  if (Active()) {
    Close();
  } else {
    if (statement_)
      statement_->Close();
    statement_.reset();
  }
  // In place: a text cut again by another tokenizer (a connection set, a
  // session opened) changes no parameter a caller holds.
  std::vector<std::string> names;
  for (int i = 0; i < sql_->ParamCount(); ++i)
    names.push_back(sql_->ParamNames(i));
  params_.Reshape(names);
}

void TDbAbstractRODataset::SetDataSource(TDataSource *value) {
  if (value == DataSource())
    return;
  // Tested before linking: a dataset fed by its own rows, directly or through others, would set
  // off its own reruns without end.
  if (value && IsLinkedTo(value))
    throw EDbDatabaseError(SCircularLink);
  if (DataSource())
    RemoveFreeNotification(DataSource());
  dataLink_->SetDataSource(value);
  if (value)
    FreeNotification(value);
}

void TDbAbstractRODataset::Notification(runtime::TComponent *component,
                                        runtime::TOperation operation) {
  TDataSet::Notification(component, operation);
  if (operation != runtime::opRemove)
    return;
  if (component == connection_) {
    // The cursor and the statement are closed while the connection pointer is still set, and only
    // then is the pointer cleared.
    Close();
    if (statement_)
      statement_->Close();
    statement_.reset();
    connection_ = nullptr;
  }
  if (component == DataSource())
    dataLink_->SetDataSource(nullptr);
  if (component == MasterSource())
    MasterSourceRemoved();
}

void TDbAbstractRODataset::RerunQuery() {
  // Each path out of here enables the controls again, the failing one included, or they would stay
  // frozen after an error.
  DisableControls();
  try {
    const TDataSet *source = DataSource() ? DataSource()->DataSet() : nullptr;
    // Reopening binds the parameters afresh from the source's current record. A source in dsSetKey
    // holds search values instead of a record, so it is passed over.
    if (source && source->Active() && source->State() != dsSetKey) {
      Close();
      Open();
    }
  } catch (...) {
    EnableControls();
    throw;
  }
  EnableControls();
}

void TDbAbstractRODataset::CheckSQLQuery() const {
  if (sql_->StatementCount() < 1)
    throw EDbDatabaseError(SQueryIsEmpty);
  if (sql_->StatementCount() > 1)
    throw EDbDatabaseError(SCanNotExecuteMoreQueries);
}

void TDbAbstractRODataset::CheckConnected() {
  if (!connection_)
    throw EDbDatabaseError(SConnectionIsNotAssigned);
  connection_->Connect();
  // Cut by the session it runs on: the connection may have changed its
  // protocol, or opened a session that reads texts its own way.
  sql_->Recut();
  // Counted after the recut, because another tokenizer may divide the same text into a different
  // number of statements.
  CheckSQLQuery();
}

void TDbAbstractRODataset::CheckBiDirectional() const {
  if (IsUniDirectional())
    throw EDbDatabaseError(SOperationIsNotAllowedForwardOnly);
}

std::shared_ptr<IDbPreparedStatement>
TDbAbstractRODataset::CreateStatement(const std::string &sql, const runtime::TStringList &info) {
  runtime::TStringList temp;
  // The entry goes into a copy, so the list passed in stays as it was.
  temp.AddStrings(info);
  temp.SetValues("defaults", options_.contains(doCalcDefaults) ? "true" : "false");
  return connection_->DbcConnection()->PrepareStatementWithInfo(sql, &temp);
}

// Binds by position: names[i] goes to statement index i + 1. A field of that name in the linked
// dataset wins over the parameter of the same name. Output and result parameters are skipped but
// still take up their index, so with A, B and C where B is output, indexes 1 and 3 are bound.
void TDbAbstractRODataset::SetStatementParams(IDbPreparedStatement &statement,
                                              const std::vector<std::string> &names,
                                              TDbDataLink *dataLink, const TParams &params) {
  for (size_t i = 0; i < names.size(); ++i) {
    const int index = static_cast<int>(i) + 1;
    // Declared outside the branch because param may point to it until the value is set below.
    TParam fromField;
    const TParam *param = nullptr;
    TField *field = dataLink && dataLink->Active() && dataLink->DataSet()
                        ? dataLink->DataSet()->FindField(names[i])
                        : nullptr;
    if (field) {
      fromField.Name = names[i];
      fromField.DataType = field->DataType();
      fromField.SetValue(field->AsVariant());
      param = &fromField;
    } else {
      param = params.FindParam(names[i]);
      if (!param || param->ParamType == ptOutput || param->ParamType == ptResult)
        continue;
    }
    SetStatementParam(statement, index, *param);
  }
}

std::shared_ptr<IDbResultSet> TDbAbstractRODataset::CreateResultSet(const std::string &sql,
                                                                    int maxRows) {
  SqlHourGlassScope hourGlass(connection_);
  // A statement left from an earlier run is used again; whoever changes the text or the connection
  // must reset it first.
  if (!statement_)
    statement_ = CreateStatement(sql, properties_);
  SetStatementParams(*statement_, FirstStatement().ParamNamesArray(), dataLink_.get(), params_);
  statement_->SetResultSetConcurrency(requestLive_ ? rcUpdatable : rcReadOnly);
  statement_->SetFetchDirection(fdForward);
  statement_->SetResultSetType(IsUniDirectional() ? rtForwardOnly : rtScrollInsensitive);
  // Both 0 and -1 set no limit, so the temporary run for field definitions is not cut short
  // either.
  if (maxRows > 0)
    statement_->SetMaxRows(maxRows);
  // With this option a statement that yields no rows is still executed and gives null, which
  // InternalOpen accepts as an open dataset without a result.
  if (options_.contains(doSmartOpen))
    return statement_->ExecutePrepared() ? statement_->GetResultSet() : nullptr;
  return statement_->ExecuteQueryPrepared();
}

void TDbAbstractRODataset::ExecSQL() {
  SqlHourGlassScope hourGlass(connection_);
  if (Active())
    Close();
  CheckSQLQuery();
  CheckInactive();
  CheckConnected();
  // Repeated calls share one statement. It is made anew when its connection has been closed in the
  // meantime, for instance by a reconnect.
  if (!statement_ || !statement_->GetConnection() || statement_->GetConnection()->IsClosed())
    statement_ = CreateStatement(FirstStatement().SQL(), properties_);
  SetStatementParams(*statement_, FirstStatement().ParamNamesArray(), dataLink_.get(), params_);
  rowsAffected_ = statement_->ExecuteUpdatePrepared();
}

void TDbAbstractRODataset::InternalOpen() {
  CheckSQLQuery();
  CheckConnected();
  // Counters left from the last opening are reset here, since InternalClose clears the row list
  // but not these two.
  currentRow_ = 0;
  lastRowNo_ = 0;
  currentRows_.clear();
  resultSet_ = CreateResultSet(FirstStatement().SQL(), -1);
  if (!resultSet_) {
    if (options_.contains(doSmartOpen))
      return;
    throw runtime::Exception(SCanNotOpenResultSet);
  }
  // From here the order matters: definitions come from the result's metadata, fields from the
  // definitions, and the accessor's column layout from the fields. The lookup table then maps each
  // field to its column in that layout.
  InternalInitFieldDefs();
  if (DefaultFields() && FieldCount() == 0)
    CreateFields();
  BindFields();
  rowAccessor_ = std::make_unique<TDbRowAccessor>(ConvertFieldsToColumnInfo(*this));
  oldRowBuffer_ = rowAccessor_->AllocBuffer();
  newRowBuffer_ = rowAccessor_->AllocBuffer();
  // Row numbers start at 1, so -1 matches none and makes LoadRowInto fill the buffer on first use.
  TDbRowAccessor::SetRowIndex(oldRowBuffer_, -1);
  TDbRowAccessor::SetRowIndex(newRowBuffer_, -1);
  fieldsLookupTable_ = CreateFieldsLookupTable(*this);
  ViewOpened();
}

// Uses the open result set when there is one. On a closed dataset it runs the query just to read
// the metadata and then discards both result and statement.
void TDbAbstractRODataset::InternalInitFieldDefs() {
  FieldDefs().Clear();
  std::shared_ptr<IDbResultSet> resultSet = resultSet_;
  const bool temporary = !resultSet;
  if (temporary) {
    CheckSQLQuery();
    CheckConnected();
    resultSet = CreateResultSet(FirstStatement().SQL(), 0);
    if (!resultSet)
      throw runtime::Exception(SCanNotOpenResultSet);
  }
  // Does nothing during an opening, where the result set must stay usable. Both the normal and the
  // failing path call it, so a temporary cursor is not left behind.
  auto dropTemporary = [&] {
    if (!temporary)
      return;
    resultSet->Close();
    if (statement_)
      statement_->Close();
    statement_.reset();
  };
  try {
    IDbResultSetMetadata &metadata = *resultSet->GetMetadata();
    for (int i = 1; i <= metadata.GetColumnCount(); ++i) {
      const TFieldType type = ConvertDbcToDatasetType(metadata.GetColumnType(i));
      const int size = type == ftString || type == ftBytes || type == ftWideString
                           ? metadata.GetPrecision(i)
                           : 0;
      const std::string label = metadata.GetColumnLabel(i);
      std::string name = label;
      // Field names must be unique. Three columns labelled ID become ID, ID_1 and ID_2, as the
      // suffix is raised until the name is free.
      for (int n = 1; FieldDefs().IndexOf(name) >= 0; ++n)
        name = runtime::Format("%s_%d", label, n);
      // A column is required only if the metadata reports exactly 0 for nullable; an unknown state
      // does not make it required.
      TFieldDef &def = FieldDefs().Add(name, type, size, metadata.IsNullable(i) == 0);
      def.ReadOnly = metadata.IsReadOnly(i);
      def.Precision = metadata.GetPrecision(i);
      def.FieldNo = i;
    }
  } catch (...) {
    dropTemporary();
    throw;
  }
  dropTemporary();
  FieldDefs().Updated = true;
}

void TDbAbstractRODataset::FreeRowBuffers() {
  if (!rowAccessor_)
    return;
  if (oldRowBuffer_)
    rowAccessor_->DisposeBuffer(oldRowBuffer_);
  if (newRowBuffer_)
    rowAccessor_->DisposeBuffer(newRowBuffer_);
  oldRowBuffer_ = newRowBuffer_ = nullptr;
}

void TDbAbstractRODataset::InternalClose() {
  if (resultSet_)
    resultSet_->Close();
  resultSet_.reset();
  if (statement_)
    statement_->Close();
  statement_.reset();
  // The buffers go back to the accessor that allocated them, so this must come before the accessor
  // is reset.
  FreeRowBuffers();
  rowAccessor_.reset();
  currentRows_.clear();
  fieldsLookupTable_.clear();
}

int TDbAbstractRODataset::GetRecordSize() const {
  return rowAccessor_ ? rowAccessor_->GetRowSize() : 0;
}

// Buffers come from the accessor if there is one and from the base class otherwise.
// FreeRecordBuffer makes the same choice, so a buffer has to be freed while the accessor it came
// from still exists.
TRecordBuffer TDbAbstractRODataset::AllocRecordBuffer() {
  if (!rowAccessor_)
    return TDataSet::AllocRecordBuffer();
  return reinterpret_cast<TRecordBuffer>(rowAccessor_->AllocBuffer());
}

void TDbAbstractRODataset::FreeRecordBuffer(TRecordBuffer &buffer) {
  if (!rowAccessor_)
    return TDataSet::FreeRecordBuffer(buffer);
  rowAccessor_->DisposeBuffer(reinterpret_cast<PDbRowBuffer>(buffer));
  buffer = nullptr;
}

void TDbAbstractRODataset::InternalInitRecord(TRecordBuffer buffer) {
  rowAccessor_->ClearBuffer(reinterpret_cast<PDbRowBuffer>(buffer));
}

// Reads the next row of the result set and returns true even if the filter hides it; false means
// no more rows. With rows 1 to 3 and row 2 filtered out, three calls leave currentRows_ as {1, 3}
// and lastRowNo_ as 3.
bool TDbAbstractRODataset::FetchOneRow() {
  // Showing an earlier row moves the cursor away, so it is first put back on the last row read.
  // Otherwise Next would deliver rows already listed.
  if (lastRowNo_ > 0 && resultSet_->GetRow() != lastRowNo_ && !resultSet_->MoveAbsolute(lastRowNo_))
    return false;
  if (!resultSet_->Next())
    return false;
  ++lastRowNo_;
  if (FilterRow(lastRowNo_))
    currentRows_.push_back(lastRowNo_);
  return true;
}

bool TDbAbstractRODataset::FetchRows(int count) {
  SqlHourGlassScope hourGlass(connection_);
  // Zero asks for all rows. Any other count means shown rows, so with row 2 filtered out, asking
  // for two reads three rows from the result set.
  if (count == 0) {
    while (FetchOneRow()) {
    }
    return true;
  }
  while (static_cast<int>(currentRows_.size()) < count && FetchOneRow()) {
  }
  return static_cast<int>(currentRows_.size()) >= count;
}

TGetResult TDbAbstractRODataset::GetRecord(TRecordBuffer buffer, TGetMode mode, bool doCheck) {
  // No result set after a smart open: the dataset behaves as an empty one.
  if (!resultSet_)
    return mode == gmPrior ? grBOF : grEOF;
  TGetResult result = grOK;
  switch (mode) {
  case gmCurrent:
    // Rows beyond the current position have been read already, so showing this one means going
    // back, which a forward-only cursor cannot do.
    if (static_cast<int>(currentRows_.size()) > currentRow_)
      CheckBiDirectional();
    // Position 0 is the state after opening or InternalFirst. The first row is taken if there is
    // one, otherwise the position stays 0.
    if (currentRow_ == 0) {
      if (currentRows_.empty())
        FetchOneRow();
      currentRow_ = std::min(static_cast<int>(currentRows_.size()), 1);
    } else if (!FetchRows(currentRow_)) {
      // The position lies past the end, so the last shown row is taken: position 6 of 5 rows
      // becomes 5, and without rows it becomes 0.
      currentRow_ = std::min(std::max(currentRow_, 1), static_cast<int>(currentRows_.size()));
    }
    result = currentRows_.empty() ? grError : grOK;
    break;
  case gmNext:
    // At the end the position is left alone, so a following gmPrior starts from the last row and
    // not from one past it.
    if (FetchRows(currentRow_ + 1)) {
      ++currentRow_;
    } else {
      result = grEOF;
    }
    break;
  case gmPrior:
    CheckBiDirectional();
    if (currentRow_ > 1 && !currentRows_.empty()) {
      --currentRow_;
    } else {
      result = grBOF;
    }
    break;
  }
  if (result == grOK) {
    const int rowNo = currentRows_[currentRow_ - 1];
    // The position is translated to the result set's row number, and the cursor moves only if it
    // is not there yet, which keeps plain forward reading free of absolute moves.
    if (resultSet_->GetRow() != rowNo)
      resultSet_->MoveAbsolute(rowNo);
    const PDbRowBuffer row = reinterpret_cast<PDbRowBuffer>(buffer);
    rowAccessor_->ClearBuffer(row);
    rowAccessor_->SetRowBuffer(row);
    FetchFromResultSet(*resultSet_, fieldsLookupTable_, *rowAccessor_);
    // The buffer carries the row number, from which GetBookmarkData later builds the bookmark.
    TDbRowAccessor::SetRowIndex(row, rowNo);
    SetBookmarkFlag(buffer, bfCurrent);
    // Comes last, since calculated fields may read the data fields loaded above.
    GetCalcFields(buffer);
  } else if (result == grError && doCheck) {
    throw EDbDatabaseError(SNoMoreRecords);
  }
  return result;
}

int TDbAbstractRODataset::PositionOf(int rowNo) const {
  const auto found = std::find(currentRows_.begin(), currentRows_.end(), rowNo);
  return found == currentRows_.end() ? -1 : static_cast<int>(found - currentRows_.begin());
}

void TDbAbstractRODataset::InternalFirst() {
  // Going back to the start is a step backwards only once a row has been visited, so a
  // forward-only dataset can still be opened.
  if (currentRow_ > 0)
    CheckBiDirectional();
  currentRow_ = 0;
}

void TDbAbstractRODataset::InternalLast() {
  FetchRows(0);
  // One past the last row, so that gmPrior steps onto it: five rows give position 6, and the step
  // back gives 5.
  currentRow_ = currentRows_.empty() ? 0 : static_cast<int>(currentRows_.size()) + 1;
}

static int32_t RowNoOf(const TBookmark &bookmark) {
  int32_t rowNo = 0;
  // Copies at most four bytes; a shorter bookmark leaves the remaining ones zero instead of
  // reading past its end.
  std::memcpy(&rowNo, bookmark.data(), std::min(bookmark.size(), sizeof rowNo));
  return rowNo;
}

void TDbAbstractRODataset::InternalGotoBookmark(const TBookmark &bookmark) {
  // A bookmark holds a result set row number, which stays the same when shown positions shift.
  // With {4, 7, 9}, the bookmark of row 7 is found at index 1 and sets currentRow_ to 2. A row
  // that is hidden or not yet fetched is not found.
  const int position = PositionOf(RowNoOf(bookmark));
  if (position < 0)
    throw EDbDatabaseError(SBookmarkWasNotFound);
  if (position + 1 < currentRow_)
    CheckBiDirectional();
  currentRow_ = position + 1;
}

void TDbAbstractRODataset::InternalSetToRecord(TRecordBuffer buffer) {
  InternalGotoBookmark(GetBookmarkData(buffer));
}

TBookmark TDbAbstractRODataset::GetBookmarkData(TRecordBuffer buffer) const {
  const int32_t rowNo = TDbRowAccessor::GetRowIndex(reinterpret_cast<PDbRowBuffer>(buffer));
  return TBookmark(reinterpret_cast<const char *>(&rowNo), sizeof rowNo);
}

TBookmarkFlag TDbAbstractRODataset::GetBookmarkFlag(TRecordBuffer buffer) const {
  return static_cast<TBookmarkFlag>(
      TDbRowAccessor::GetBookmarkFlag(reinterpret_cast<PDbRowBuffer>(buffer)));
}

void TDbAbstractRODataset::SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag flag) {
  TDbRowAccessor::SetBookmarkFlag(reinterpret_cast<PDbRowBuffer>(buffer),
                                  static_cast<uint8_t>(flag));
}

int TDbAbstractRODataset::CompareBookmarks(const TBookmark &a, const TBookmark &b) const {
  // An empty bookmark compares equal to any other. A row that is not listed has position -1 and so
  // sorts before the listed ones.
  if (a.empty() || b.empty())
    return 0;
  const int first = PositionOf(RowNoOf(a)), second = PositionOf(RowNoOf(b));
  return first < second ? -1 : first > second ? 1 : 0;
}

bool TDbAbstractRODataset::BookmarkValid(const TBookmark &bookmark) const {
  try {
    return Active() && resultSet_ && !bookmark.empty() && PositionOf(RowNoOf(bookmark)) >= 0;
  } catch (...) {
    return false;
  }
}

// Counting and positions fetch rows and synchronise the cursor: the
// framework asks for them through const members.
int TDbAbstractRODataset::GetRecordCount() const {
  auto &self = const_cast<TDbAbstractRODataset &>(*this);
  self.CheckActive();
  // An exact count needs every row fetched, which can be slow on a large result. A forward-only
  // dataset reports just the rows read so far, as reading on would lose them for display.
  if (!IsUniDirectional() && resultSet_)
    self.FetchRows(0);
  return static_cast<int>(currentRows_.size());
}

int TDbAbstractRODataset::GetRecNo() const {
  auto &self = const_cast<TDbAbstractRODataset &>(*this);
  if (Active())
    self.UpdateCursorPos();
  return currentRow_;
}

void TDbAbstractRODataset::SetRecNoValue(int value) {
  CheckActive();
  value = std::max(1, value);
  if (value < currentRow_)
    CheckBiDirectional();
  DoBeforeScroll();
  MoveRecNo(value);
  DoAfterScroll();
}

void TDbAbstractRODataset::MoveRecNo(int rowNo) {
  rowNo = std::max(1, rowNo);
  if (rowNo < currentRow_)
    CheckBiDirectional();
  // A number past the end lands on the last shown row: asking for 10 of 4 rows gives 4, and 0 if
  // there are none.
  currentRow_ = FetchRows(rowNo) ? rowNo : static_cast<int>(currentRows_.size());
  if (Active())
    Resync();
}

void TDbAbstractRODataset::InternalAddRecord(TRecordBuffer, bool) {
  throw EDbDatabaseError(SOperationIsNotAllowedReadOnly);
}

void TDbAbstractRODataset::InternalDelete() {
  throw EDbDatabaseError(SOperationIsNotAllowedReadOnly);
}

void TDbAbstractRODataset::InternalPost() {
  // The base check runs before the refusal, so its error is the one reported when both apply.
  TDataSet::InternalPost();
  throw EDbDatabaseError(SOperationIsNotAllowedReadOnly);
}

// Fills the old-value or new-value buffer for the current row and leaves the result set's cursor
// where it was. The caller must have checked that currentRow_ is within currentRows_.
void TDbAbstractRODataset::LoadRowInto(PDbRowBuffer buffer, bool initial) {
  const int rowNo = currentRows_[currentRow_ - 1];
  // The buffer still holds this row from an earlier call. SetFieldData resets the index to -1 when
  // a data field changes, so stale values are not reused.
  if (TDbRowAccessor::GetRowIndex(buffer) == rowNo)
    return;
  const int savedRow = resultSet_->GetRow();
  if (savedRow != rowNo) {
    CheckBiDirectional();
    resultSet_->MoveAbsolute(rowNo);
  }
  auto cached = std::dynamic_pointer_cast<IDbCachedResultSet>(resultSet_);
  // Old values come from the row as it was before cached changes. A result set that is not cached
  // has no such version and gives its present values.
  if (initial && cached)
    cached->MoveToInitialRow();
  rowAccessor_->ClearBuffer(buffer);
  rowAccessor_->SetRowBuffer(buffer);
  FetchFromResultSet(*resultSet_, fieldsLookupTable_, *rowAccessor_);
  TDbRowAccessor::SetRowIndex(buffer, rowNo);
  // After MoveToInitialRow the row number may be unchanged, so comparing numbers alone would not
  // show that the cursor has to be moved back to the regular row.
  if (savedRow != resultSet_->GetRow() || (initial && cached))
    resultSet_->MoveAbsolute(savedRow);
}

// Chooses the buffer that field access works on in the present state. Null means there is no row
// data, and the callers have to test for it.
TRecordBuffer TDbAbstractRODataset::ActiveRowBuffer() {
  switch (State()) {
  case dsBrowse:
    return IsEmpty() ? nullptr : ActiveBuffer();
  case dsEdit:
  case dsInsert:
    return ActiveBuffer();
  case dsCalcFields:
    return CalcBuffer();
  case dsOldValue:
  case dsNewValue:
  case dsCurValue: {
    if (!resultSet_ || currentRow_ < 1 || currentRow_ > static_cast<int>(currentRows_.size()))
      return nullptr;
    // New and current values share one buffer; only old values have their own, because they are
    // loaded from the initial version of the row.
    const PDbRowBuffer buffer = State() == dsOldValue ? oldRowBuffer_ : newRowBuffer_;
    LoadRowInto(buffer, State() == dsOldValue);
    return reinterpret_cast<TRecordBuffer>(buffer);
  }
  default:
    return nullptr;
  }
}

static bool IsBlobFieldType(TFieldType type) {
  return type == ftBlob || type == ftMemo || type == ftGraphic || type == ftFmtMemo;
}

bool TDbAbstractRODataset::GetFieldData(TField &field, void *buffer) {
  const TRecordBuffer record = ActiveRowBuffer();
  if (!record || !rowAccessor_)
    return false;
  const int index = DefineFieldIndex(fieldsLookupTable_, &field);
  if (index < 0)
    return false;
  const PDbRowBuffer row = reinterpret_cast<PDbRowBuffer>(record);
  rowAccessor_->SetRowBuffer(row);
  if (IsBlobFieldType(field.DataType())) {
    const std::shared_ptr<IDbBlob> blob = rowAccessor_->GetBlobObject(row, index);
    // Blob content is not copied here, the result only tells whether there is any; the data itself
    // is read through CreateBlobStream.
    return blob && !blob->IsEmpty();
  }
  if (rowAccessor_->IsNull(index))
    return false;
  // Without a buffer the call is just a test for null.
  if (!buffer)
    return true;
  bool isNull = false;
  if (field.DataType() == ftWideString) {
    // A long wide text is a stream column: its characters, cut to the field.
    std::u16string text = rowAccessor_->GetUnicodeString(index, isNull);
    // A field of size 10 with a text of 25 characters gets 10 and the terminator, 22 bytes in all,
    // so the buffer must have room for Size() + 1 characters.
    text.resize(std::min<size_t>(text.size(), field.Size()));
    std::memcpy(buffer, text.c_str(), (text.size() + 1) * sizeof(char16_t));
    return true;
  }
  // The row accessor's slots are laid out as the fields' own; the column is
  // checked already.
  const uint8_t *slot = rowAccessor_->GetColumnData(index, isNull);
  // Column indexes start at 1, the length list at 0. Copying the smaller of both sizes keeps the
  // read within the slot and the write within the field's buffer.
  const int slotSize = rowAccessor_->GetColumnLengths()[static_cast<size_t>(index - 1)];
  std::memcpy(buffer, slot, std::min(field.DataSize(), slotSize));
  return true;
}

void TDbAbstractRODataset::SetFieldData(TField &field, const void *buffer) {
  if (!Active())
    throw EDbDatabaseError(SOperationIsNotAllowedClosed);
  // Calculated and other non-data fields stay writable in a read-only dataset, as they never reach
  // the database.
  if (field.FieldKind() == fkData && !requestLive_)
    throw EDbDatabaseError(SOperationIsNotAllowedReadOnly);
  const TDataSetState state = State();
  if (state != dsEdit && state != dsInsert && state != dsSetKey && state != dsCalcFields &&
      state != dsFilter && state != dsNewValue && state != dsInternalCalc)
    DatabaseError(SNotEditing, this);
  const TRecordBuffer record = ActiveRowBuffer();
  const int index = DefineFieldIndex(fieldsLookupTable_, &field);
  if (!record || index < 0)
    throw EDbDatabaseError(SRowDataIsNotAvailable);
  // Validation comes before the row is touched, so a rejected value leaves the old one in place.
  if (state == dsEdit || state == dsInsert)
    field.Validate(buffer);
  rowAccessor_->SetRowBuffer(reinterpret_cast<PDbRowBuffer>(record));
  if (!buffer) {
    rowAccessor_->SetNull(index);
  } else if (field.DataType() == ftWideString) {
    rowAccessor_->SetUnicodeString(index, static_cast<const char16_t *>(buffer));
  } else if (field.DataType() == ftString) {
    const char *text = static_cast<const char *>(buffer);
    // The length is bounded by the field's data size, because a text that fills the buffer need
    // not end in a zero.
    rowAccessor_->SetString(index, std::string_view(text, ::strnlen(text, field.DataSize())));
  } else {
    bool isNull = false;
    uint8_t *slot = rowAccessor_->GetColumnData(index, isNull);
    const int size = rowAccessor_->GetColumnDataSize(index);
    const int copied = std::min(field.DataSize(), size);
    std::memcpy(slot, buffer, static_cast<size_t>(copied));
    // A value of its own: what the slot keeps past the field's bytes (the
    // microseconds a time read holds beyond its second) goes.
    std::memset(slot + copied, 0, static_cast<size_t>(size - copied));
    // The slot was written directly, past the accessor's setters, so the null mark has to be
    // cleared by hand.
    rowAccessor_->SetNotNull(index);
  }
  // No change event while calculating, filtering or setting new values, as these are not edits by
  // the user.
  if (state != dsCalcFields && state != dsFilter && state != dsNewValue)
    DataEvent(deFieldChange, &field);
  if (field.FieldKind() == fkData) {
    // Marks both saved rows as not loaded, so the next access to an old or new value reads the
    // result set again.
    TDbRowAccessor::SetRowIndex(oldRowBuffer_, -1);
    TDbRowAccessor::SetRowIndex(newRowBuffer_, -1);
  }
}

std::unique_ptr<runtime::TStream> TDbAbstractRODataset::CreateBlobStream(TField &field,
                                                                         TBlobStreamMode mode) {
  CheckActive();
  const TRecordBuffer record = IsBlobFieldType(field.DataType()) ? ActiveRowBuffer() : nullptr;
  const int index = DefineFieldIndex(fieldsLookupTable_, &field);
  if (record && index > 0) {
    rowAccessor_->SetRowBuffer(reinterpret_cast<PDbRowBuffer>(record));
    bool isNull = false;
    if (mode == bmRead) {
      std::unique_ptr<runtime::TStream> stream =
          field.DataType() == ftMemo || field.DataType() == ftFmtMemo
              ? rowAccessor_->GetAsciiStream(index, isNull)
              : rowAccessor_->GetBinaryStream(index, isNull);
      // A null blob may give no stream; the empty one at the end is returned then, so a reader
      // needs no test for null.
      if (stream)
        return stream;
    } else {
      if (field.FieldKind() == fkData && !requestLive_)
        throw EDbDatabaseError(SOperationIsNotAllowedReadOnly);
      // The row gets its own copy: other buffers sharing the blob keep theirs.
      std::shared_ptr<IDbBlob> blob = rowAccessor_->GetBlob(index, isNull)->Clone();
      // The clone is put into the row before the stream is made, so the row no longer refers to
      // the shared blob when writing starts.
      rowAccessor_->SetBlob(index, blob);
      return std::make_unique<TDbBlobStream>(field, std::move(blob), mode);
    }
  }
  // Also reached when the field is no blob, has no column or there is no active row: the caller
  // gets an empty stream that is connected to nothing.
  return std::make_unique<runtime::TMemoryStream>();
}
} // namespace vekt::db::components
