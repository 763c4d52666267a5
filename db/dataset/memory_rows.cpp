/*
 * Walks rows that a subclass keeps in memory and moves field values in and out of flat record
 * buffers. LayOut has to run once the fields are bound, because field reads and writes go by the
 * offsets it computes. GetRecord steps current_ past rows the filter turns down, then has FillRow
 * fill the caller's buffer. BufferOfState picks the buffer the fields see, which lets Visible show
 * a filter some row other than the current one.
 */
#include "db/dataset/memory_rows.h"

#include "db/dataset/db_error.h"

#include <cstring>

namespace vekt::db::dataset {
namespace {
int SlotSize(const TField &field) {
  return IsBlobType(field.DataType()) ? 4 : field.DataSize();
}
} // namespace

// With a first field of 4 data bytes and then a blob, the offsets are 5 and 10 and the record
// takes 15 bytes.
void TMemoryRowsDataSet::LayOut() {
  offsets_.clear();
  int offset = kHeader;
  for (int i = 0; i < FieldCount(); ++i) {
    offsets_.push_back(offset);
    offset += 1 + SlotSize(Fields(i));
  }
  recordSize_ = offset;
  current_ = -1;
}

void TMemoryRowsDataSet::InternalInitRecord(TRecordBuffer buffer) {
  std::memset(buffer, 0, recordSize_);
  const int32_t none = -1;
  std::memcpy(buffer, &none, 4);
  buffer[4] = bfInserted;
  // A zero null byte means the field has a value, so the cleared buffer would read as zeros rather
  // than nulls without this.
  for (int i = 0; i < FieldCount(); ++i)
    buffer[offsets_[i]] = 1;
}

bool TMemoryRowsDataSet::Accepts() {
  bool accept = true;
  if (OnFilterRecord)
    OnFilterRecord(*this, accept);
  return accept;
}

bool TMemoryRowsDataSet::Visible(int row) const {
  if (!Filtered() || !Filters())
    return true;
  // The filter reads the row through the fields, in the state of filtering;
  // it may walk rows itself, so the buffer before it comes back after it.
  auto &self = const_cast<TMemoryRowsDataSet &>(*this);
  // The destructor does the undoing, so an exception thrown by the filter also puts back the state
  // and the outer buffer.
  struct Filtering {
    TMemoryRowsDataSet &dataSet;
    TRecordBuffer buffer;
    TRecordBuffer saved;
    TDataSetState state;
    ~Filtering() {
      dataSet.RestoreState(state);
      dataSet.filterBuffer_ = saved;
      dataSet.FreeRecordBuffer(buffer);
    }
  } filtering{self, self.AllocRecordBuffer(), filterBuffer_, self.SetTempState(dsFilter)};
  self.filterBuffer_ = filtering.buffer;
  self.FillRow(filtering.buffer, row);
  return self.Accepts();
}

// current_ moves only when a row is found. If just rows 1 and 3 of five pass the filter, gmNext
// from 1 lands on 3, and another gmNext returns grEOF with current_ still 3.
TGetResult TMemoryRowsDataSet::GetRecord(TRecordBuffer buffer, TGetMode mode, bool doCheck) {
  const int count = RowCount();
  int row = current_;
  if (mode == gmNext) {
    do
      ++row;
    while (row < count && !Visible(row));
    if (row >= count)
      return grEOF;
  } else if (mode == gmPrior) {
    do
      --row;
    while (row >= 0 && !Visible(row));
    if (row < 0)
      return grBOF;
  } else if (row < 0 || row >= count || !Visible(row)) {
    if (doCheck)
      DatabaseError("Sem registro corrente", this);
    return grError;
  }
  current_ = row;
  FillRow(buffer, row);
  const int32_t bookmark = BookmarkOf(row);
  std::memcpy(buffer, &bookmark, 4);
  buffer[4] = bfCurrent;
  GetCalcFields(buffer);
  return grOK;
}

TRecordBuffer TMemoryRowsDataSet::BufferOfState() const {
  switch (State()) {
  case dsBrowse:
    return IsEmpty() ? nullptr : ActiveBuffer();
  case dsEdit:
  case dsInsert:
    return ActiveBuffer();
  case dsCalcFields:
    return CalcBuffer();
  case dsFilter:
    return filterBuffer_;
  default:
    return nullptr;
  }
}

// A null buffer only asks whether the field has a value. A blob answers true with nothing copied,
// since its slot holds an index and not the data.
bool TMemoryRowsDataSet::GetFieldData(TField &field, void *buffer) {
  const TRecordBuffer record = BufferOfState();
  if (!record || record[Offset(field)] != 0)
    return false;
  if (buffer && !IsBlobType(field.DataType()))
    std::memcpy(buffer, record + Offset(field) + 1, field.DataSize());
  return true;
}

// A filter may write the fields of the record it looks at: in its own buffer,
// which goes when it has answered.
void TMemoryRowsDataSet::SetFieldData(TField &field, const void *buffer) {
  if (!Active())
    DatabaseError(SDataSetClosed, this);
  const TDataSetState state = State();
  if (state != dsEdit && state != dsInsert && state != dsCalcFields && state != dsFilter)
    DatabaseError(SNotEditing, this);
  const TRecordBuffer record = BufferOfState();
  // Validation precedes the first write, so a value it rejects by throwing leaves the record as it
  // was.
  if (state == dsEdit || state == dsInsert)
    field.Validate(buffer);
  record[Offset(field)] = buffer ? 0 : 1;
  if (buffer)
    std::memcpy(record + Offset(field) + 1, buffer, SlotSize(field));
  if (state != dsCalcFields && state != dsFilter)
    DataEvent(deFieldChange, &field);
}

void TMemoryRowsDataSet::InternalSetToRecord(TRecordBuffer buffer) {
  InternalGotoBookmark(GetBookmarkData(buffer));
}

TBookmark TMemoryRowsDataSet::GetBookmarkData(TRecordBuffer buffer) const {
  return TBookmark(buffer, 4);
}

TBookmarkFlag TMemoryRowsDataSet::GetBookmarkFlag(TRecordBuffer buffer) const {
  return static_cast<TBookmarkFlag>(buffer[4]);
}

void TMemoryRowsDataSet::SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag flag) {
  buffer[4] = static_cast<char>(flag);
}

// While a filter is on, each call runs it once for every row.
int TMemoryRowsDataSet::GetRecordCount() const {
  int count = 0;
  for (int row = 0; row < RowCount(); ++row)
    count += Visible(row) ? 1 : 0;
  return count;
}
} // namespace vekt::db::dataset
