#include "db/dataset/tests/memory_dataset.h"

#include <cstring>

namespace vekt::db::dataset {
namespace {
constexpr int kHeader = 5; // row index, bookmark flag

int SlotSize(const TField &field) {
  return IsBlobType(field.DataType()) ? 4 : field.DataSize();
}

template <class T> void Put(char *slot, T value) {
  std::memcpy(slot, &value, sizeof value);
}
template <class T> T Take(const char *slot) {
  T value;
  std::memcpy(&value, slot, sizeof value);
  return value;
}

// The write stream of a blob: its bytes go to the record when it goes.
class BlobWriter : public runtime::TMemoryStream {
public:
  BlobWriter(TMemoryDataSet &dataSet, TField &field) : dataSet_(dataSet), field_(field) {}
  ~BlobWriter() override {
    const int32_t index = dataSet_.StoreBlob(DataString());
    try {
      field_.SetData(&index);
    } catch (const std::exception &e) {
      ApplicationHandleException(&dataSet_, e);
    }
  }

private:
  TMemoryDataSet &dataSet_;
  TField &field_;
};
} // namespace

TMemoryDataSet::TMemoryDataSet() {
  SetBookmarkSize(4);
}

TMemoryDataSet::~TMemoryDataSet() {
  Close();
}

int TMemoryDataSet::StoreBlob(const std::string &bytes) {
  blobs_.push_back(bytes);
  return static_cast<int>(blobs_.size()) - 1;
}

void TMemoryDataSet::InternalInitFieldDefs() {
  Log.push_back("InternalInitFieldDefs"); // the test gave them
}

void TMemoryDataSet::InternalOpen() {
  Log.push_back("InternalOpen");
  InternalInitFieldDefs();
  if (DefaultFields())
    CreateFields();
  BindFields();
  offsets_.clear();
  int offset = kHeader;
  for (int i = 0; i < FieldCount(); ++i) {
    offsets_.push_back(offset);
    offset += 1 + SlotSize(Fields(i));
  }
  recordSize_ = offset;
  current_ = -1;
  open_ = true;
}

void TMemoryDataSet::InternalClose() {
  Log.push_back("InternalClose");
  open_ = false;
}

int TMemoryDataSet::Offset(const TField &field) const {
  return offsets_.at(field.Index());
}

void TMemoryDataSet::InternalInitRecord(TRecordBuffer buffer) {
  Put<int32_t>(buffer, -1);
  buffer[4] = bfInserted;
  for (int i = 0; i < FieldCount(); ++i)
    buffer[offsets_[i]] = 1;
}

void TMemoryDataSet::Fill(TRecordBuffer buffer, int row) {
  InternalInitRecord(buffer);
  Put<int32_t>(buffer, row);
  buffer[4] = bfCurrent;
  for (int i = 0; i < FieldCount(); ++i) {
    const TField &field = Fields(i);
    if (field.FieldKind() != fkData)
      continue;
    const runtime::Variant &value = Rows.at(row).at(field.FieldNo() - 1);
    if (value.IsNull())
      continue;
    char *slot = buffer + offsets_[i] + 1;
    buffer[offsets_[i]] = 0;
    switch (field.DataType()) {
    case ftString: {
      const std::string text = value.AsString();
      std::memset(slot, 0, field.DataSize());
      std::memcpy(slot, text.data(), std::min<size_t>(text.size(), field.Size()));
      break;
    }
    case ftWideString: {
      const std::u16string text = value.AsUnicodeString();
      std::memset(slot, 0, field.DataSize());
      std::memcpy(slot, text.data(), 2 * std::min<size_t>(text.size(), field.Size()));
      break;
    }
    case ftSmallint:
      Put<int16_t>(slot, static_cast<int16_t>(value.AsInteger()));
      break;
    case ftInteger:
    case ftAutoInc:
      Put<int32_t>(slot, value.AsInteger());
      break;
    case ftLargeint:
      Put<int64_t>(slot, value.AsInt64());
      break;
    case ftBoolean:
      Put<int16_t>(slot, value.AsBoolean() ? -1 : 0);
      break;
    case ftFloat:
      Put<double>(slot, value.AsDouble());
      break;
    case ftCurrency: {
      const long double extended = value.AsDouble();
      std::memcpy(slot, &extended, 10);
      break;
    }
    case ftDate:
    case ftTime:
    case ftDateTime:
      Put<double>(slot, value.AsDateTime().Value());
      break;
    case ftBlob:
    case ftMemo:
      Put<int32_t>(slot, StoreBlob(value.AsString()));
      break;
    default:
      buffer[offsets_[i]] = 1;
      break;
    }
  }
}

// The values of the data fields, read back through the fields themselves.
std::vector<runtime::Variant> TMemoryDataSet::RowOf(TRecordBuffer) {
  std::vector<runtime::Variant> row(FieldDefs().Count(), runtime::Null());
  for (int i = 0; i < FieldCount(); ++i)
    if (Fields(i).FieldKind() == fkData)
      row[Fields(i).FieldNo() - 1] = Fields(i).AsVariant();
  return row;
}

bool TMemoryDataSet::Visible(int row) {
  if (!Filtered() || !OnFilterRecord)
    return true;
  TRecordBuffer saved = filterBuffer_;
  filterBuffer_ = AllocRecordBuffer();
  Fill(filterBuffer_, row);
  bool accept = true;
  const TDataSetState state = SetTempState(dsFilter);
  try {
    OnFilterRecord(*this, accept);
  } catch (const std::exception &e) {
    ApplicationHandleException(this, e);
  }
  RestoreState(state);
  FreeRecordBuffer(filterBuffer_);
  filterBuffer_ = saved;
  return accept;
}

TGetResult TMemoryDataSet::GetRecord(TRecordBuffer buffer, TGetMode mode, bool doCheck) {
  const int count = static_cast<int>(Rows.size());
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
  Log.push_back("GetRecord " + std::to_string(row + 1));
  Fill(buffer, row);
  GetCalcFields(buffer);
  return grOK;
}

TRecordBuffer TMemoryDataSet::BufferOfState() const {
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

bool TMemoryDataSet::GetFieldData(TField &field, void *buffer) {
  const TRecordBuffer record = BufferOfState();
  if (!record || record[Offset(field)] != 0)
    return false;
  const char *slot = record + Offset(field) + 1;
  if (buffer && !IsBlobType(field.DataType()))
    std::memcpy(buffer, slot, field.DataSize());
  return true;
}

void TMemoryDataSet::SetFieldData(TField &field, const void *buffer) {
  if (!Active())
    DatabaseError(SDataSetClosed, this);
  const TDataSetState state = State();
  if (state != dsEdit && state != dsInsert && state != dsCalcFields && state != dsFilter)
    DatabaseError(SNotEditing, this);
  const TRecordBuffer record = BufferOfState();
  if (state == dsEdit || state == dsInsert)
    field.Validate(buffer);
  record[Offset(field)] = buffer ? 0 : 1;
  if (buffer)
    std::memcpy(record + Offset(field) + 1, buffer, SlotSize(field));
  if (state != dsCalcFields && state != dsFilter)
    DataEvent(deFieldChange, &field);
}

std::unique_ptr<runtime::TStream> TMemoryDataSet::CreateBlobStream(TField &field,
                                                                   TBlobStreamMode mode) {
  if (mode != bmRead)
    return std::make_unique<BlobWriter>(*this, field);
  const TRecordBuffer record = BufferOfState();
  if (!record || record[Offset(field)] != 0)
    return std::make_unique<runtime::TMemoryStream>();
  return std::make_unique<runtime::TMemoryStream>(
      blobs_.at(Take<int32_t>(record + Offset(field) + 1)));
}

void TMemoryDataSet::InternalFirst() {
  current_ = -1;
}

void TMemoryDataSet::InternalLast() {
  current_ = static_cast<int>(Rows.size());
}

TBookmark TMemoryDataSet::GetBookmarkData(TRecordBuffer buffer) const {
  return TBookmark(buffer, 4);
}

TBookmarkFlag TMemoryDataSet::GetBookmarkFlag(TRecordBuffer buffer) const {
  return static_cast<TBookmarkFlag>(buffer[4]);
}

void TMemoryDataSet::SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag flag) {
  buffer[4] = static_cast<char>(flag);
}

void TMemoryDataSet::InternalGotoBookmark(const TBookmark &bookmark) {
  const int row = Take<int32_t>(bookmark.data());
  if (row < 0 || row >= static_cast<int>(Rows.size()))
    DatabaseError("Marcador não encontrado", this);
  current_ = row;
}

void TMemoryDataSet::InternalSetToRecord(TRecordBuffer buffer) {
  InternalGotoBookmark(GetBookmarkData(buffer));
}

bool TMemoryDataSet::BookmarkValid(const TBookmark &bookmark) const {
  if (bookmark.size() != 4)
    return false;
  const int row = Take<int32_t>(bookmark.data());
  return Active() && row >= 0 && row < static_cast<int>(Rows.size());
}

int TMemoryDataSet::CompareBookmarks(const TBookmark &a, const TBookmark &b) const {
  if (a.empty() || b.empty())
    return 0;
  const int left = Take<int32_t>(a.data()), right = Take<int32_t>(b.data());
  return left < right ? -1 : left > right ? 1 : 0;
}

void TMemoryDataSet::InternalPost() {
  Log.push_back("InternalPost");
  TDataSet::InternalPost();
  if (State() == dsInsert)
    InternalAddRecord(ActiveBuffer(), GetBookmarkFlag(ActiveBuffer()) == bfEOF);
  else
    Rows.at(current_) = RowOf(ActiveBuffer());
}

void TMemoryDataSet::InternalAddRecord(TRecordBuffer buffer, bool append) {
  Log.push_back(append ? "InternalAddRecord append" : "InternalAddRecord insert");
  const std::vector<runtime::Variant> row = RowOf(buffer);
  if (append || current_ < 0 || current_ >= static_cast<int>(Rows.size())) {
    Rows.push_back(row);
    current_ = static_cast<int>(Rows.size()) - 1;
  } else {
    Rows.insert(Rows.begin() + current_, row); // before the record that was there
  }
}

void TMemoryDataSet::InternalDelete() {
  Log.push_back("InternalDelete");
  Rows.erase(Rows.begin() + current_);
  if (current_ >= static_cast<int>(Rows.size()))
    current_ = static_cast<int>(Rows.size()) - 1;
}

int TMemoryDataSet::GetRecordCount() const {
  int count = 0;
  for (int row = 0; row < static_cast<int>(Rows.size()); ++row)
    count += const_cast<TMemoryDataSet *>(this)->Visible(row) ? 1 : 0;
  return count;
}

int TMemoryDataSet::GetRecNo() const {
  return IsEmpty() ? -1 : current_ + 1;
}

void TMemoryDataSet::SetRecNoValue(int value) {
  CheckBrowseMode();
  DoBeforeScroll();
  current_ = std::clamp(value - 1, 0, static_cast<int>(Rows.size()) - 1);
  Resync();
  DoAfterScroll();
}

// The visible records, walked with the filter on whatever Filtered says.
bool TMemoryDataSet::FindRecord(bool restart, bool goForward) {
  CheckBrowseMode();
  DoBeforeScroll();
  const bool filtered = Filtered();
  SetFilteredFlag(true);
  const int count = static_cast<int>(Rows.size());
  int row = restart ? (goForward ? 0 : count - 1) : current_ + (goForward ? 1 : -1);
  while (row >= 0 && row < count && !Visible(row))
    row += goForward ? 1 : -1;
  SetFilteredFlag(filtered);
  const bool found = row >= 0 && row < count;
  SetFound(found);
  if (found) {
    current_ = row;
    Resync();
    DoAfterScroll();
  }
  return found;
}
} // namespace vekt::db::dataset
