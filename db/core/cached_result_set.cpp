/*
 * Holds a query's rows in memory buffers, lets a caller move over, read and change them, and sends
 * the changes to the server through a resolver. A change is first written to a scratch copy, then
 * copied into the row while the state before it goes to savedRows_; pendingRows_ points at the
 * changed row itself, so the two lists run in parallel, entry by entry. Posting hands the entries
 * to the resolver in the order the rows were first changed, then drops what the server holds and
 * keeps the rest pending. The derived class fills the row list lazily from a native result set, so
 * calls that need the true end of the rows read that set to its end first.
 */
#include "db/core/cached_result_set.h"

#include "db/core/connection.h"
#include "db/core/messages.h"
#include "db/core/resolver.h"
#include "platform/runtime/format.h"

#include <algorithm>

namespace vekt::db {
using enum TDbRowUpdateType;

// The kind of change is stored in the row buffer itself, so a copied buffer takes it along.
// UpdateRow, DeleteRow and RevertEntry rely on this when they copy one state of a row over
// another.
static TDbRowUpdateType UpdateTypeOf(const uint8_t *buffer) {
  return static_cast<TDbRowUpdateType>(TDbRowAccessor::GetUpdateType(buffer));
}

static void SetUpdateTypeOf(uint8_t *buffer, TDbRowUpdateType type) {
  TDbRowAccessor::SetUpdateType(buffer, static_cast<uint8_t>(type));
}

TDbAbstractCachedResultSet::TDbAbstractCachedResultSet(const TDbColumnInfoList &columns,
                                                       const std::string &sql)
    : TDbAbstractResultSet(nullptr, sql) {
  CopyColumnInfoList(columns, columnsInfo_);
  // The call is qualified because virtual dispatch in a constructor does not reach a derived
  // class. This constructor passes no statement, so Open builds no generic resolver here.
  TDbAbstractCachedResultSet::Open();
}

TDbAbstractCachedResultSet::TDbAbstractCachedResultSet(
    std::shared_ptr<IDbStatement> statement, const std::string &sql,
    std::unique_ptr<TDbAbstractResultSetMetadata> metadata)
    : TDbAbstractResultSet(std::move(statement), sql, std::move(metadata)) {}

TDbAbstractCachedResultSet::~TDbAbstractCachedResultSet() {
  // After a derived destructor has already closed the set, this second Close finds no rowAccessor_
  // and returns before touching the buffers.
  TDbAbstractCachedResultSet::Close();
}

// shared_from_this needs the object to be held by a shared_ptr already; otherwise it throws.
// Posting passes Self to the resolver, so a result set on the stack cannot post.
std::shared_ptr<IDbCachedResultSet> TDbAbstractCachedResultSet::Self() {
  return std::dynamic_pointer_cast<IDbCachedResultSet>(shared_from_this());
}

void TDbAbstractCachedResultSet::Open() {
  if (!closed_)
    throw EDbSQLException(SResultsetIsAlreadyOpen);
  // Three accessors over the same columns: rowAccessor_ follows the caller's position, while the
  // old and new ones are aimed at an entry's two states in PostEntry. Posting several rows thus
  // leaves the caller's row where it was.
  rowAccessor_ = std::make_unique<TDbRowAccessor>(columnsInfo_);
  newRowAccessor_ = std::make_unique<TDbRowAccessor>(columnsInfo_);
  oldRowAccessor_ = std::make_unique<TDbRowAccessor>(columnsInfo_);
  editRow_ = rowAccessor_->AllocBuffer();
  insertBuffer_ = rowAccessor_->AllocBuffer();
  selectedRow_ = nullptr;
  nextRowIndex_ = 0;
  // A resolver set beforehand is kept; the generic one is built just for an updatable set that has
  // a statement.
  if (!resolver_ && resultSetConcurrency_ == rcUpdatable && statement_)
    resolver_ = std::make_shared<TDbGenericCachedResolver>(statement_, GetMetadata());
  TDbAbstractResultSet::Open();
}

void TDbAbstractCachedResultSet::Close() {
  TDbAbstractResultSet::Close();
  // No accessor means the set was not opened or is closed already, so there are no buffers to give
  // back. Otherwise the buffers have to go before rowAccessor_ is reset, as it is what disposes
  // them.
  if (!rowAccessor_)
    return;
  // Pending rows are row list entries; saved rows are copies of their own.
  for (PDbRowBuffer row : rowList_)
    rowAccessor_->DisposeBuffer(row);
  for (PDbRowBuffer row : savedRows_)
    rowAccessor_->DisposeBuffer(row);
  rowAccessor_->DisposeBuffer(editRow_);
  rowAccessor_->DisposeBuffer(insertBuffer_);
  rowList_.clear();
  savedRows_.clear();
  pendingRows_.clear();
  selectedRow_ = editRow_ = insertBuffer_ = nullptr;
  rowAccessor_.reset();
  newRowAccessor_.reset();
  oldRowAccessor_.reset();
}

// Before the first row and after the last one the accessor has no buffer, so reading there raises
// an error instead of touching memory.
void TDbAbstractCachedResultSet::CheckAvailable() const {
  CheckClosed();
  if (!rowAccessor_ || !rowAccessor_->GetRowBuffer())
    throw EDbSQLException(SRowDataIsNotAvailable);
}

void TDbAbstractCachedResultSet::CheckUpdatable() const {
  CheckAvailable();
  if (resultSetConcurrency_ != rcUpdatable)
    RaiseReadOnly();
}

// The row index is an identity, not a position: it goes up with each new row and is not reused.
// Copies of a row live at other addresses, so the index is what ties a saved or edited copy to its
// row.
PDbRowBuffer TDbAbstractCachedResultSet::AppendRow() {
  PDbRowBuffer row = rowAccessor_->AllocBuffer();
  TDbRowAccessor::SetRowIndex(row, nextRowIndex_++);
  rowList_.push_back(row);
  lastRowNo_ = static_cast<int>(rowList_.size());
  return row;
}

void TDbAbstractCachedResultSet::SetCachedUpdates(bool value) {
  if (value == cachedUpdates_)
    return;
  if (!value)
    PostUpdates(); // a failure leaves the rows pending and the mode on
  cachedUpdates_ = value;
}

// Unlike the getters below, this leaves lastWasNull_ as it was.
bool TDbAbstractCachedResultSet::IsNull(int columnIndex) {
  CheckAvailable();
  return rowAccessor_->IsNull(columnIndex);
}

// Reads whichever buffer the accessor points at: a list row, the edit copy, a saved state or the
// insert row. The accessor's null flag goes to lastWasNull_ with each read.
#define VEKT_CACHED_GETTER(Type, Name)                                                             \
  Type TDbAbstractCachedResultSet::Name(int columnIndex) {                                         \
    CheckAvailable();                                                                              \
    bool isNull;                                                                                   \
    Type result = rowAccessor_->Name(columnIndex, isNull);                                         \
    lastWasNull_ = isNull;                                                                         \
    return result;                                                                                 \
  }
VEKT_CACHED_GETTER(const char *, GetPChar)
VEKT_CACHED_GETTER(std::string, GetString)
VEKT_CACHED_GETTER(std::u16string, GetUnicodeString)
VEKT_CACHED_GETTER(bool, GetBoolean)
VEKT_CACHED_GETTER(int8_t, GetByte)
VEKT_CACHED_GETTER(int16_t, GetShort)
VEKT_CACHED_GETTER(int32_t, GetInt)
VEKT_CACHED_GETTER(int64_t, GetLong)
VEKT_CACHED_GETTER(float, GetFloat)
VEKT_CACHED_GETTER(double, GetDouble)
VEKT_CACHED_GETTER(Extended, GetBigDecimal)
VEKT_CACHED_GETTER(TByteDynArray, GetBytes)
VEKT_CACHED_GETTER(runtime::TDateTime, GetDate)
VEKT_CACHED_GETTER(runtime::TDateTime, GetTime)
VEKT_CACHED_GETTER(runtime::TDateTime, GetTimestamp)
VEKT_CACHED_GETTER(int32_t, GetMicroseconds)
VEKT_CACHED_GETTER(std::shared_ptr<IDbBlob>, GetBlob)
#undef VEKT_CACHED_GETTER

void TDbAbstractCachedResultSet::PrepareRowForUpdates() {
  // The first change of a selected row goes to a clone of it, so the row
  // keeps its values until UpdateRow; the insert row is written directly.
  if (rowAccessor_->GetRowBuffer() == selectedRow_ && selectedRow_ != editRow_) {
    // The accessor is aimed at editRow_ first because CloneFrom fills its current buffer. The
    // source is the list row, not selectedRow_: after MoveToInitialRow that is the saved state,
    // yet an edit still starts from the row's present values. A second setter finds selectedRow_
    // equal to editRow_ and does not clone again.
    rowAccessor_->SetRowBuffer(editRow_);
    rowAccessor_->CloneFrom(rowList_[static_cast<size_t>(rowNo_ - 1)]);
    selectedRow_ = editRow_;
  }
}

void TDbAbstractCachedResultSet::UpdateNull(int columnIndex) {
  CheckUpdatable();
  PrepareRowForUpdates();
  rowAccessor_->SetNull(columnIndex);
}

// The checks come before the clone, so a refused call leaves the selection alone. The value stays
// in editRow_ until UpdateRow; moving to another row first abandons it, since MoveAbsolute selects
// a list row and the next edit clones afresh.
#define VEKT_CACHED_SETTER(Name, Type, AccessorName)                                               \
  void TDbAbstractCachedResultSet::Name(int columnIndex, Type value) {                             \
    CheckUpdatable();                                                                              \
    PrepareRowForUpdates();                                                                        \
    rowAccessor_->AccessorName(columnIndex, value);                                                \
  }
VEKT_CACHED_SETTER(UpdateBoolean, bool, SetBoolean)
VEKT_CACHED_SETTER(UpdateByte, int8_t, SetByte)
VEKT_CACHED_SETTER(UpdateShort, int16_t, SetShort)
VEKT_CACHED_SETTER(UpdateInt, int32_t, SetInt)
VEKT_CACHED_SETTER(UpdateLong, int64_t, SetLong)
VEKT_CACHED_SETTER(UpdateFloat, float, SetFloat)
VEKT_CACHED_SETTER(UpdateDouble, double, SetDouble)
VEKT_CACHED_SETTER(UpdateBigDecimal, Extended, SetBigDecimal)
VEKT_CACHED_SETTER(UpdatePChar, const char *, SetPChar)
VEKT_CACHED_SETTER(UpdateString, const std::string &, SetString)
VEKT_CACHED_SETTER(UpdateUnicodeString, const std::u16string &, SetUnicodeString)
VEKT_CACHED_SETTER(UpdateBytes, const TByteDynArray &, SetBytes)
VEKT_CACHED_SETTER(UpdateDate, runtime::TDateTime, SetDate)
VEKT_CACHED_SETTER(UpdateTime, runtime::TDateTime, SetTime)
VEKT_CACHED_SETTER(UpdateTimestamp, runtime::TDateTime, SetTimestamp)
VEKT_CACHED_SETTER(UpdateAsciiStream, runtime::TStream *, SetAsciiStream)
VEKT_CACHED_SETTER(UpdateUnicodeStream, runtime::TStream *, SetUnicodeStream)
VEKT_CACHED_SETTER(UpdateBinaryStream, runtime::TStream *, SetBinaryStream)
#undef VEKT_CACHED_SETTER

bool TDbAbstractCachedResultSet::MoveAbsolute(int row) {
  CheckClosed();
  if (resultSetType_ == rtForwardOnly && row < rowNo_)
    RaiseForwardOnly();
  // Row 0 is before the first row and lastRowNo_ + 1 after the last. With 3 rows, 0 and 4 move the
  // position but return false, having no row to show, while 5 returns false and leaves the
  // position unchanged.
  if (row < 0 || row > lastRowNo_ + 1)
    return false;
  rowNo_ = row;
  if (row == 0 || row > lastRowNo_) {
    selectedRow_ = nullptr;
    rowAccessor_->SetRowBuffer(nullptr);
    return false;
  }
  selectedRow_ = rowList_[static_cast<size_t>(row - 1)];
  rowAccessor_->SetRowBuffer(selectedRow_);
  return true;
}

// Looks at the list row, so setter calls not yet confirmed by UpdateRow do not count. MarkPosted
// sets an updated or inserted row back to unmodified; a deleted one stays in the list, marked
// deleted.
bool TDbAbstractCachedResultSet::RowUpdated() {
  return IsValidRow() && UpdateTypeOf(rowList_[static_cast<size_t>(rowNo_ - 1)]) == utModified;
}

bool TDbAbstractCachedResultSet::RowInserted() {
  return IsValidRow() && UpdateTypeOf(rowList_[static_cast<size_t>(rowNo_ - 1)]) == utInserted;
}

bool TDbAbstractCachedResultSet::RowDeleted() {
  return IsValidRow() && UpdateTypeOf(rowList_[static_cast<size_t>(rowNo_ - 1)]) == utDeleted;
}

// Returns the entry's place in savedRows_ and pendingRows_, or -1. Callers also use -1 after a
// failed post to learn that MarkPosted has taken the row, meaning that the server holds it.
int TDbAbstractCachedResultSet::FindPending(int32_t rowIndex) const {
  for (size_t i = 0; i < savedRows_.size(); ++i)
    if (TDbRowAccessor::GetRowIndex(savedRows_[i]) == rowIndex)
      return static_cast<int>(i);
  return -1;
}

// Has to run before the row is changed, as the copy taken here is what a revert brings back and
// what the resolver sees as the old row. If a column goes from 5 to 6 and then to 7 before
// posting, the one entry has 5 saved and 7 pending.
void TDbAbstractCachedResultSet::AppendPendingRow(const uint8_t *row) {
  // A row changed again before posting keeps its first saved state.
  if (FindPending(TDbRowAccessor::GetRowIndex(row)) >= 0)
    return;
  PDbRowBuffer saved = rowAccessor_->AllocBuffer();
  rowAccessor_->CopyBuffer(row, saved);
  savedRows_.push_back(saved);
  pendingRows_.push_back(const_cast<PDbRowBuffer>(row));
}

// Frees the saved copy alone; the pending buffer belongs to the row list. Both lists lose the same
// entry, or later entries would pair one row's old state with another row's new one.
void TDbAbstractCachedResultSet::DropEntry(size_t entry) {
  rowAccessor_->DisposeBuffer(savedRows_[entry]);
  savedRows_.erase(savedRows_.begin() + static_cast<std::ptrdiff_t>(entry));
  pendingRows_.erase(pendingRows_.begin() + static_cast<std::ptrdiff_t>(entry));
}

// The freed pointer is compared as an address and not read, so the call may follow the disposal.
// If the caller was looking at that buffer, as after MoveToInitialRow, the selection goes back to
// the live list row.
void TDbAbstractCachedResultSet::ForgetFreedBuffer(const uint8_t *freed) {
  if (selectedRow_ != freed && rowAccessor_->GetRowBuffer() != freed)
    return;
  selectedRow_ = IsValidRow() ? rowList_[static_cast<size_t>(rowNo_ - 1)] : nullptr;
  rowAccessor_->SetRowBuffer(selectedRow_);
}

// The parameter is a reference to the slot in rowList_, so assigning it replaces the row in the
// list.
void TDbAbstractCachedResultSet::RestoreSavedRow(PDbRowBuffer &row) {
  // Found by its row index: other rows may be pending too.
  const int entry = FindPending(TDbRowAccessor::GetRowIndex(row));
  // No entry is left when the post failed after the server had taken the change; the row then
  // keeps its new values.
  if (entry < 0)
    return;
  PDbRowBuffer saved = savedRows_[static_cast<size_t>(entry)];
  rowAccessor_->DisposeBuffer(row);
  row = saved; // the saved state takes the row's place in the list
  // Erased by hand and not through DropEntry, which would free the buffer that has just become the
  // list row.
  savedRows_.erase(savedRows_.begin() + entry);
  pendingRows_.erase(pendingRows_.begin() + entry);
  selectedRow_ = saved;
  rowAccessor_->SetRowBuffer(saved);
}

void TDbAbstractCachedResultSet::InsertRow() {
  CheckClosed();
  PDbRowBuffer previous = rowAccessor_->GetRowBuffer();
  PDbRowBuffer row = rowAccessor_->AllocBuffer();
  rowAccessor_->MoveBuffer(insertBuffer_, row); // the insert row is left empty
  SetUpdateTypeOf(row, utInserted);
  const int32_t rowIndex = nextRowIndex_++;
  TDbRowAccessor::SetRowIndex(row, rowIndex);
  // The index and kind are set before this call, so the saved copy carries them too: RevertEntry
  // relies on the index, and the saved state of a new row is the row as inserted.
  AppendPendingRow(row);
  // Puts the row at the present end of the list and moves to it. In a set that is not fully
  // fetched, rows fetched later come after it.
  const auto show = [&] {
    rowList_.push_back(row);
    lastRowNo_ = static_cast<int>(rowList_.size());
    MoveAbsolute(lastRowNo_);
  };
  // Without cached updates the row is posted before it enters the list, so a refused insert leaves
  // no trace among the rows.
  if (!cachedUpdates_) {
    try {
      PostUpdates();
    } catch (const std::exception &error) {
      // An entry still there means the server does not hold the row. Its buffer is not in the list
      // yet, so nothing else would free it, and DropEntry releases just the saved copy.
      if (int entry = FindPending(rowIndex); entry >= 0) {
        DropEntry(static_cast<size_t>(entry));
        rowAccessor_->DisposeBuffer(row);
        rowAccessor_->SetRowBuffer(previous);
      } else {
        show(); // written before the post failed: the server holds it
      }
      ReraiseAsSQLException(error);
    }
  }
  show();
}

void TDbAbstractCachedResultSet::UpdateRow() {
  CheckUpdatable();
  if (!IsValidRow())
    throw EDbSQLException(SCanNotUpdateEmptyRow);
  // A reference into the list, because RestoreSavedRow may have to replace the buffer in that
  // slot.
  PDbRowBuffer &row = rowList_[static_cast<size_t>(rowNo_ - 1)];
  if (UpdateTypeOf(row) == utDeleted)
    throw EDbSQLException(SCanNotUpdateDeletedRow);
  if (selectedRow_ != editRow_)
    return; // no setter ran: nothing to post
  // Saved before the edit copy is written over the row two lines below; the other way round the
  // old values would be lost.
  AppendPendingRow(row);
  selectedRow_ = row;
  rowAccessor_->CopyBuffer(editRow_, row);
  rowAccessor_->SetRowBuffer(row);
  // A new row that is still pending keeps its inserted kind, so it is posted as one insert with
  // its latest values rather than as an update of a row the server does not have.
  if (UpdateTypeOf(row) == utUnmodified)
    SetUpdateTypeOf(row, utModified);
  if (!cachedUpdates_) {
    try {
      PostUpdates();
    } catch (const std::exception &error) {
      RestoreSavedRow(row);
      ReraiseAsSQLException(error);
    }
  }
}

void TDbAbstractCachedResultSet::DeleteRow() {
  CheckUpdatable();
  if (!IsValidRow() || !selectedRow_)
    throw EDbSQLException(SCanNotDeleteEmptyRow);
  if (UpdateTypeOf(selectedRow_) == utInserted) {
    RevertRecord(); // never posted: it ends deleted without SQL
    return;
  }
  PDbRowBuffer &row = rowList_[static_cast<size_t>(rowNo_ - 1)];
  // The state is saved before the deleted mark is set, so a revert or a failed post brings back a
  // row that is not deleted.
  AppendPendingRow(row);
  SetUpdateTypeOf(selectedRow_, utDeleted);
  // With an edit under way the mark was set on the edit copy, not on the list row; copying it over
  // brings the mark there, along with the edited values.
  if (selectedRow_ == editRow_)
    rowAccessor_->CopyBuffer(editRow_, row);
  if (!cachedUpdates_) {
    try {
      PostUpdates();
    } catch (const std::exception &error) {
      RestoreSavedRow(row);
      ReraiseAsSQLException(error);
    }
  }
}

void TDbAbstractCachedResultSet::CalculateRowDefaults(TDbRowAccessor &rowAccessor) {
  if (!resolver_)
    throw EDbSQLException(SResolverIsNotSpecified);
  resolver_->CalculateDefaults(Self(), rowAccessor);
}

void TDbAbstractCachedResultSet::PostRowUpdates(TDbRowAccessor &oldRowAccessor,
                                                TDbRowAccessor &newRowAccessor) {
  if (!resolver_)
    throw EDbSQLException(SResolverIsNotSpecified);
  // The kind is taken from the new state: the old one still carries the kind the row had before
  // the change.
  resolver_->PostUpdates(Self(), UpdateTypeOf(newRowAccessor.GetRowBuffer()), oldRowAccessor,
                         newRowAccessor);
}

// Defaults are calculated for inserted rows alone and written straight into the pending buffer,
// which is the live row, so the caller sees them afterwards. Both accessors are detached on
// success and on failure, as the buffers may be freed next.
void TDbAbstractCachedResultSet::PostEntry(size_t entry) {
  oldRowAccessor_->SetRowBuffer(savedRows_[entry]);
  newRowAccessor_->SetRowBuffer(pendingRows_[entry]);
  try {
    if (UpdateTypeOf(pendingRows_[entry]) == utInserted)
      CalculateRowDefaults(*newRowAccessor_);
    PostRowUpdates(*oldRowAccessor_, *newRowAccessor_);
  } catch (...) {
    oldRowAccessor_->SetRowBuffer(nullptr);
    newRowAccessor_->SetRowBuffer(nullptr);
    throw;
  }
  oldRowAccessor_->SetRowBuffer(nullptr);
  newRowAccessor_->SetRowBuffer(nullptr);
}

// Takes the first count entries as held by the server. Entries were posted from the front, so
// these are the ones that went through.
void TDbAbstractCachedResultSet::MarkPosted(size_t count) {
  for (; count > 0; --count) {
    PDbRowBuffer saved = savedRows_.front();
    PDbRowBuffer pending = pendingRows_.front();
    if (UpdateTypeOf(pending) != utDeleted) {
      SetUpdateTypeOf(pending, utUnmodified);
      // The selected buffer may be another copy of the row, such as the edit copy; it is matched
      // by row index and gets the same mark.
      if (selectedRow_ &&
          TDbRowAccessor::GetRowIndex(selectedRow_) == TDbRowAccessor::GetRowIndex(pending))
        SetUpdateTypeOf(selectedRow_, utUnmodified);
    }
    DropEntry(0);
    ForgetFreedBuffer(saved);
  }
}

std::string TDbAbstractCachedResultSet::PartlyWrittenMessage(const char *format,
                                                             const std::exception &error,
                                                             size_t written) const {
  std::string rows;
  for (size_t entry = 0; entry < written; ++entry) {
    const PDbRowBuffer pending = pendingRows_[entry];
    // A row being inserted without cached updates is not in the list yet. The search then ends at
    // the list's end, which gives the number the row is about to get: with 3 rows in the list it
    // is named row 4.
    const auto found = std::find(rowList_.begin(), rowList_.end(), pending);
    const TDbRowUpdateType type = UpdateTypeOf(pending);
    rows += runtime::Format(entry ? ", row %d %s" : "row %d %s",
                            static_cast<int>(found - rowList_.begin()) + 1,
                            type == utInserted  ? "inserted"
                            : type == utDeleted ? "deleted"
                                                : "updated");
  }
  // Added right after the last row named, for example "row 2 updated, row 5 updated in part (1 of
  // its 3 statements)".
  if (const auto *partly = dynamic_cast<const EDbPartlyWrittenRowException *>(&error))
    rows += runtime::Format(" in part (%d of its %d statements)", partly->Written(),
                            partly->Statements());
  return runtime::Format(format, error.what(), static_cast<int>(written),
                         static_cast<int>(savedRows_.size()), rows);
}

// Needs at least one entry, which PostUpdates checks first. Two pending rows give Rows; one row
// gives Row if the resolver runs several statements for it and Statement if it runs one or none.
// Without a resolver it is Statement, and PostEntry raises the error.
TDbGroupSpan TDbAbstractCachedResultSet::PostSpan() const {
  if (savedRows_.size() > 1)
    return TDbGroupSpan::Rows;
  return !resolver_ || resolver_->StatementsPerRow(UpdateTypeOf(pendingRows_[0])) <= 1
             ? TDbGroupSpan::Statement
             : TDbGroupSpan::Row;
}

void TDbAbstractCachedResultSet::PostUpdates() {
  CheckClosed();
  if (savedRows_.empty())
    return;
  // Stays null when the set has no statement or its connection does not offer groups; the entries
  // are then posted one by one without a group.
  std::shared_ptr<IDbAllOrNothing> connection = std::dynamic_pointer_cast<IDbAllOrNothing>(
      GetStatement() ? GetStatement()->GetConnection() : nullptr);
  // One statement is all or nothing by itself: a group would only add its
  // round trips, but where its failure would end the caller's transaction.
  const bool grouped = connection && connection->BeginAllOrNothing(PostSpan());
  // What the resolver fills in (defaults, a generated key) goes with a
  // change the server does not hold: it is posted again as it was.
  std::vector<PDbRowBuffer> before;
  for (PDbRowBuffer pending : pendingRows_) {
    before.push_back(rowAccessor_->AllocBuffer());
    rowAccessor_->CopyBuffer(pending, before.back());
  }
  size_t written = 0;
  try {
    for (; written < savedRows_.size(); ++written)
      PostEntry(written);
    // Inside the try on purpose: if closing the group fails, FailPost is called with written equal
    // to the number of entries.
    if (grouped)
      connection->EndAllOrNothing(true);
  } catch (const std::exception &error) {
    // Each path through FailPost throws, and it frees the copies itself, so the lines below run on
    // success alone.
    FailPost(error, written, connection.get(), grouped, before);
  }
  for (PDbRowBuffer copy : before)
    rowAccessor_->DisposeBuffer(copy);
  MarkPosted(written);
}

// Has to be called from within the catch block, since it may rethrow the current exception. It
// settles how many entries the server holds, puts the others back as they were before the post,
// and raises the error that fits.
void TDbAbstractCachedResultSet::FailPost(const std::exception &error, size_t written,
                                          IDbAllOrNothing *connection, bool grouped,
                                          std::vector<PDbRowBuffer> &before) {
  // What the server holds of the post now: nothing when its group was
  // undone whole or the failure ended the caller's transaction with it;
  // else the changes written before the failure, the failed one too when it
  // failed only after its write.
  if (dynamic_cast<const EDbWrittenRowException *>(&error))
    ++written;
  bool undone = written == 0, left = false;
  if (grouped) {
    try {
      // True means the group was undone. False means that its writes stayed, so what was written
      // still counts as held by the server.
      undone = connection->EndAllOrNothing(false);
      left = !undone;
    } catch (const std::exception &) {
      // No group left: the server undid it with the transaction it was in.
      undone = true;
    }
  }
  // Said in the message: the caller's next Commit commits what comes after.
  const bool ended = connection && connection->TransactionEndedByFailure();
  if (ended)
    undone = true;
  // If the third of 5 entries fails outside a group, written is 2 and kept is 2: entries 2 to 4
  // get their earlier contents back and remain pending. Had a group been undone, kept would be 0
  // and all 5 would remain.
  const size_t kept = undone ? 0 : written;
  for (size_t entry = kept; entry < before.size(); ++entry)
    rowAccessor_->CopyBuffer(before[entry], pendingRows_[entry]);
  for (PDbRowBuffer copy : before)
    rowAccessor_->DisposeBuffer(copy);
  const auto *sqlError = dynamic_cast<const EDbSQLThrowable *>(&error);
  const int code = sqlError ? sqlError->ErrorCode() : -1;
  if (ended)
    throw EDbSQLException::CreateWithCode(
        code,
        runtime::Format(SPostTransactionEnded, error.what(), static_cast<int>(savedRows_.size())));
  if (left && kept == 0)
    throw EDbSQLException::CreateWithCode(code, runtime::Format(SPostFailureKept, error.what()));
  if (kept == 0)
    throw; // the error as it came: the server holds none of the post
  // Built before MarkPosted, which drops the entries and resets the kinds that the message names.
  const std::string message =
      PartlyWrittenMessage(left ? SPostNotUndone : SPostPartlyWritten, error, kept);
  MarkPosted(kept);
  throw EDbSQLException::CreateWithCode(code, message);
}

// Copies the saved state over the live buffer instead of swapping buffers, so pointers to the list
// row stay valid.
void TDbAbstractCachedResultSet::RevertEntry(size_t entry) {
  PDbRowBuffer saved = savedRows_[entry];
  PDbRowBuffer live = pendingRows_[entry];
  // A row inserted but not posted has no earlier state to return to. It stays in the list marked
  // deleted, and as its entry is dropped nothing is sent for it.
  if (UpdateTypeOf(live) == utInserted)
    SetUpdateTypeOf(saved, utDeleted);
  rowAccessor_->CopyBuffer(saved, live);
  // The caller may be looking at the edit copy of this same row, which has to show the reverted
  // values as well.
  if (selectedRow_ == editRow_ &&
      TDbRowAccessor::GetRowIndex(editRow_) == TDbRowAccessor::GetRowIndex(live))
    rowAccessor_->CopyBuffer(saved, editRow_);
  DropEntry(entry);
  ForgetFreedBuffer(saved);
}

void TDbAbstractCachedResultSet::CancelUpdates() {
  CheckClosed();
  // RevertEntry drops the entry it handles, so taking entry 0 each time ends the loop.
  while (!savedRows_.empty())
    RevertEntry(0);
}

void TDbAbstractCachedResultSet::RevertRecord() {
  CheckClosed();
  if (!IsValidRow() || !selectedRow_)
    return;
  const int entry = FindPending(TDbRowAccessor::GetRowIndex(selectedRow_));
  if (entry >= 0)
    RevertEntry(static_cast<size_t>(entry));
}

void TDbAbstractCachedResultSet::MoveToInitialRow() {
  CheckClosed();
  // Shows the state saved before the first pending change; a row without an entry stays as it is.
  // With no row selected the accessor loses its buffer, and reads raise an error.
  if (IsValidRow() && selectedRow_) {
    const int entry = FindPending(TDbRowAccessor::GetRowIndex(selectedRow_));
    if (entry >= 0) {
      selectedRow_ = savedRows_[static_cast<size_t>(entry)];
      rowAccessor_->SetRowBuffer(selectedRow_);
    }
  } else {
    rowAccessor_->SetRowBuffer(nullptr);
  }
}

// Changes the accessor's buffer but not selectedRow_, so MoveToCurrentRow can return to the same
// row, with an unfinished edit still in place.
void TDbAbstractCachedResultSet::MoveToInsertRow() {
  CheckClosed();
  rowAccessor_->SetRowBuffer(insertBuffer_);
}

void TDbAbstractCachedResultSet::MoveToCurrentRow() {
  CheckClosed();
  rowAccessor_->SetRowBuffer(IsValidRow() ? selectedRow_ : nullptr);
}

int TDbAbstractCachedResultSet::CompareRows(int row1, int row2,
                                            const TIntegerDynArray &columnIndices,
                                            const TBooleanDynArray &columnDirs) {
  // Rows are numbered from 1, and a number outside the list makes at() throw. The list rows are
  // compared, so an edit not yet passed to UpdateRow has no effect on the order.
  if (resultSetType_ == rtForwardOnly)
    RaiseForwardOnly();
  return rowAccessor_->CompareBuffers(rowList_.at(static_cast<size_t>(row1 - 1)),
                                      rowList_.at(static_cast<size_t>(row2 - 1)), columnIndices,
                                      columnDirs);
}
// The base is initialised before native_, so the statement is read from native before the pointer
// is moved away.
TDbCachedResultSet::TDbCachedResultSet(std::shared_ptr<IDbResultSet> native, const std::string &sql,
                                       std::shared_ptr<IDbCachedResolver> resolver)
    : TDbAbstractCachedResultSet(native->GetStatement(), sql, nullptr), native_(std::move(native)) {
  // Set before Open, which would otherwise build the generic resolver for an updatable set.
  resolver_ = std::move(resolver);
  TDbCachedResultSet::Open();
}

TDbCachedResultSet::~TDbCachedResultSet() {
  TDbCachedResultSet::Close();
}

// The column list is filled from the native metadata before the base Open runs, because that makes
// the accessors and their buffers from it.
void TDbCachedResultSet::Open() {
  columnsInfo_.clear();
  std::shared_ptr<IDbResultSetMetadata> metadata = native_->GetMetadata();
  for (int i = 1; i <= metadata->GetColumnCount(); ++i) {
    auto column = std::make_unique<TDbColumnInfo>();
    column->Currency = metadata->IsCurrency(i);
    column->Signed = metadata->IsSigned(i);
    column->ColumnDisplaySize = metadata->GetColumnDisplaySize(i);
    column->ColumnLabel = metadata->GetColumnLabel(i);
    column->Precision = metadata->GetPrecision(i);
    column->Scale = metadata->GetScale(i);
    column->ColumnType = metadata->GetColumnType(i);
    columnsInfo_.push_back(std::move(column));
  }
  TDbAbstractCachedResultSet::Open();
}

void TDbCachedResultSet::Close() {
  TDbAbstractCachedResultSet::Close();
  // Cleared after the base Close, which still disposes rows through the accessors made from these
  // columns.
  columnsInfo_.clear();
  native_.reset();
}

void TDbCachedResultSet::LetStatementOwn() {
  TDbAbstractCachedResultSet::LetStatementOwn();
  if (auto native = std::dynamic_pointer_cast<TDbAbstractResultSet>(native_))
    native->LetStatementOwn();
}

std::shared_ptr<IDbResultSetMetadata> TDbCachedResultSet::GetMetadata() {
  return native_ ? native_->GetMetadata() : nullptr;
}

// Reads one native row to the end of the list without moving the caller's position. False means
// that the native set has no more rows.
bool TDbCachedResultSet::Fetch() {
  if (!native_ || !native_->Next())
    return false;
  // With maxRows_ at 2 and 5 native rows, two are kept, three are read and dropped, and the next
  // call returns false. Returning true here lets FetchAll run the native set to its end.
  if (maxRows_ > 0 && lastRowNo_ >= maxRows_)
    return true; // read, not kept
  // The accessor is borrowed to fill the new buffer and given back afterwards, also on failure, so
  // a fetch in the middle of reading does not disturb the current row.
  PDbRowBuffer previous = rowAccessor_->GetRowBuffer();
  PDbRowBuffer row = rowAccessor_->AllocBuffer();
  rowAccessor_->SetRowBuffer(row);
  try {
    // The counter goes up only once the whole row has been read, so a failed fetch uses no index.
    TDbRowAccessor::SetRowIndex(row, nextRowIndex_);
    TDbRowAccessor::SetUpdateType(row, static_cast<uint8_t>(TDbRowUpdateType::utUnmodified));
    for (int i = 1; i <= static_cast<int>(columnsInfo_.size()); ++i) {
      switch (columnsInfo_[static_cast<size_t>(i - 1)]->ColumnType) {
      case TDbSQLType::stBoolean:
        rowAccessor_->SetBoolean(i, native_->GetBoolean(i));
        break;
      case TDbSQLType::stByte:
        rowAccessor_->SetByte(i, native_->GetByte(i));
        break;
      case TDbSQLType::stShort:
        rowAccessor_->SetShort(i, native_->GetShort(i));
        break;
      case TDbSQLType::stInteger:
        rowAccessor_->SetInt(i, native_->GetInt(i));
        break;
      case TDbSQLType::stLong:
        rowAccessor_->SetLong(i, native_->GetLong(i));
        break;
      case TDbSQLType::stFloat:
        rowAccessor_->SetFloat(i, native_->GetFloat(i));
        break;
      case TDbSQLType::stDouble:
        rowAccessor_->SetDouble(i, native_->GetDouble(i));
        break;
      case TDbSQLType::stBigDecimal:
        rowAccessor_->SetBigDecimal(i, native_->GetBigDecimal(i));
        break;
      case TDbSQLType::stString:
        // The whole text: a zero byte inside is refused, not cut at.
        rowAccessor_->SetString(i, native_->GetStringView(i));
        break;
      case TDbSQLType::stUnicodeString:
        rowAccessor_->SetUnicodeString(i, native_->GetUnicodeString(i));
        break;
      case TDbSQLType::stBytes:
        rowAccessor_->SetBytes(i, native_->GetBytes(i));
        break;
      case TDbSQLType::stDate:
        rowAccessor_->SetDate(i, native_->GetDate(i));
        break;
      case TDbSQLType::stTime:
        rowAccessor_->SetTime(i, native_->GetTime(i));
        KeepMicroseconds(i);
        break;
      case TDbSQLType::stTimestamp:
        rowAccessor_->SetTimestamp(i, native_->GetTimestamp(i));
        KeepMicroseconds(i);
        break;
      case TDbSQLType::stAsciiStream:
      case TDbSQLType::stUnicodeStream:
      case TDbSQLType::stBinaryStream:
        rowAccessor_->SetBlob(i, native_->GetBlob(i)); // by reference
        break;
      case TDbSQLType::stUnknown:
        break;
      }
      // WasNull speaks of the latest native read, so it is asked before the loop goes on to the
      // next column. The null mark replaces the placeholder value set above.
      if (native_->WasNull())
        rowAccessor_->SetNull(i);
    }
  } catch (...) {
    rowAccessor_->DisposeBuffer(row);
    rowAccessor_->SetRowBuffer(previous);
    throw;
  }
  ++nextRowIndex_;
  rowList_.push_back(row);
  lastRowNo_ = static_cast<int>(rowList_.size());
  rowAccessor_->SetRowBuffer(previous);
  return true;
}

// A time is read to the second; what the server holds beyond it is kept
// beside, so that a change finds the row that holds it.
void TDbCachedResultSet::KeepMicroseconds(int columnIndex) {
  // Must directly follow the read of the same column, as WasNull refers to that read. A null time
  // has no fraction to keep.
  if (!native_->WasNull())
    rowAccessor_->SetMicroseconds(columnIndex, native_->GetMicroseconds(columnIndex));
}

void TDbCachedResultSet::FetchAll() {
  while (Fetch()) {
  }
}

// The last row number is final only when the native set has been read out. This call and the three
// below therefore fetch everything first, which on a large result means holding all kept rows in
// memory.
bool TDbCachedResultSet::IsAfterLast() {
  FetchAll();
  return TDbAbstractCachedResultSet::IsAfterLast();
}

bool TDbCachedResultSet::IsLast() {
  FetchAll();
  return TDbAbstractCachedResultSet::IsLast();
}

void TDbCachedResultSet::AfterLast() {
  FetchAll();
  TDbAbstractCachedResultSet::AfterLast();
}

bool TDbCachedResultSet::Last() {
  FetchAll();
  return TDbAbstractCachedResultSet::Last();
}

bool TDbCachedResultSet::MoveAbsolute(int row) {
  // Beyond the row limit nothing is fetched and the position does not move.
  if (maxRows_ > 0 && row > maxRows_)
    return false;
  if (row < 0) {
    FetchAll();
    // Negative numbers count from the end, so all rows have to be there. With 10 rows, -1 gives
    // 10, -10 gives 1, and -11 or less gives 0, before the first row.
    row = std::max(lastRowNo_ + row + 1, 0);
  } else {
    // Fetches just as far as needed. Asked for row 5 when the native set ends at 4, the base
    // receives 5 and stands after the last row; asked for row 7, it returns false without moving.
    while (lastRowNo_ < row && Fetch()) {
    }
  }
  return TDbAbstractCachedResultSet::MoveAbsolute(row);
}
} // namespace vekt::db
