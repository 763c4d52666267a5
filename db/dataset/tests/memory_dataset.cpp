/*
 * Implements a dataset over a vector of rows, each a vector of variants, so that tests can look at
 * and change the stored data directly. FillRow packs a row into the record buffer, and RowOf reads
 * the fields back into a row when a record is posted. In the buffer a field is one null byte
 * followed by its raw value; a blob holds only an index into blobs_. current_ is the row index
 * that posting, deleting, bookmarks and searches share. The hooks note their names in Log as they
 * run.
 */
#include "db/dataset/tests/memory_dataset.h"

#include <cstring>

namespace vekt::db::dataset {
namespace {
// Copies bytes because a slot follows a one-byte flag and may not be aligned for T. Callers name
// T, so the width is the field's and not the argument's.
template <class T> void Put(char *slot, T value) {
  std::memcpy(slot, &value, sizeof value);
}
// T must be the type that was put at this place, since nothing in the bytes tells it.
template <class T> T Take(const char *slot) {
  T value;
  std::memcpy(&value, slot, sizeof value);
  return value;
}

// The write stream of a blob: its bytes go to the record when it goes.
class BlobWriter : public runtime::TMemoryStream {
public:
  // Holds references only, so the stream must go before the dataset and the field do.
  BlobWriter(TMemoryDataSet &dataSet, TField &field) : dataSet_(dataSet), field_(field) {}
  ~BlobWriter() override {
    const int32_t index = dataSet_.StoreBlob(DataString());
    // An exception that left a destructor would end the program, so a refused write is reported to
    // the application.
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

TMemoryDataSet::TMemoryDataSet() = default;

TMemoryDataSet::~TMemoryDataSet() {
  // Must happen here: once this destructor is done, virtual calls no longer reach the hooks of
  // this class.
  Close();
}

int TMemoryDataSet::StoreBlob(const std::string &bytes) {
  // Adding at the end keeps the indexes handed out earlier valid.
  blobs_.push_back(bytes);
  return static_cast<int>(blobs_.size()) - 1;
}

void TMemoryDataSet::InternalInitFieldDefs() {
  Log.push_back("InternalInitFieldDefs"); // the test gave them
}

void TMemoryDataSet::InternalOpen() {
  Log.push_back("InternalOpen");
  InternalInitFieldDefs();
  // Default fields are made from the definitions and must exist before they are bound; persistent
  // ones are there already.
  if (DefaultFields())
    CreateFields();
  BindFields();
  LayOut();
  // Set last, so it stays false when a step above throws.
  open_ = true;
}

void TMemoryDataSet::InternalClose() {
  Log.push_back("InternalClose");
  open_ = false;
}

void TMemoryDataSet::FillRow(TRecordBuffer buffer, int row) {
  // A fetch, not a look of the filter, is a hook call.
  if (State() != dsFilter)
    Log.push_back("GetRecord " + std::to_string(row + 1));
  InternalInitRecord(buffer);
  for (int i = 0; i < FieldCount(); ++i) {
    const TField &field = Fields(i);
    if (field.FieldKind() != fkData)
      continue;
    const runtime::Variant &value = Rows.at(row).at(field.FieldNo() - 1);
    // A null keeps what InternalInitRecord left in the buffer. A value sets the flag byte to 0,
    // and a type without a case below sets it back to 1.
    if (value.IsNull())
      continue;
    char *slot = buffer + Offset(field) + 1;
    buffer[Offset(field)] = 0;
    switch (field.DataType()) {
    case ftString: {
      const std::string text = value.AsString();
      std::memset(slot, 0, field.DataSize());
      // Copies at most Size() bytes into a cleared slot, so the terminator survives: with size 5,
      // "abcdefgh" leaves "abcde" and a zero.
      std::memcpy(slot, text.data(), std::min<size_t>(text.size(), field.Size()));
      break;
    }
    case ftWideString: {
      const std::u16string text = value.AsUnicodeString();
      std::memset(slot, 0, field.DataSize());
      // Sizes count characters, and each takes two bytes.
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
      // Ten bytes are the x87 extended format, so this needs a platform whose long double has that
      // layout.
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
      buffer[Offset(field)] = 1;
      break;
    }
  }
}

// The values of the data fields, read back through the fields themselves.
std::vector<runtime::Variant> TMemoryDataSet::RowOf(TRecordBuffer) {
  // Starts with null for each column, since persistent fields may cover only some of them.
  std::vector<runtime::Variant> row(FieldDefs().Count(), runtime::Null());
  for (int i = 0; i < FieldCount(); ++i)
    if (Fields(i).FieldKind() == fkData)
      row[Fields(i).FieldNo() - 1] = Fields(i).AsVariant();
  return row;
}

// A filter that fails is reported; its row stays in.
bool TMemoryDataSet::Accepts() {
  // Stays true when the handler throws before setting it.
  bool accept = true;
  try {
    OnFilterRecord(*this, accept);
  } catch (const std::exception &e) {
    ApplicationHandleException(this, e);
  }
  return accept;
}

std::unique_ptr<runtime::TStream> TMemoryDataSet::CreateBlobStream(TField &field,
                                                                   TBlobStreamMode mode) {
  // In a mode other than bmRead the stream starts empty, and the field gets its new index when the
  // stream is destroyed.
  if (mode != bmRead)
    return std::make_unique<BlobWriter>(*this, field);
  const TRecordBuffer record = BufferOfState();
  // A null field reads as an empty stream, so the caller never gets a null pointer.
  if (!record || record[Offset(field)] != 0)
    return std::make_unique<runtime::TMemoryStream>();
  return std::make_unique<runtime::TMemoryStream>(
      blobs_.at(Take<int32_t>(record + Offset(field) + 1)));
}

void TMemoryDataSet::InternalGotoBookmark(const TBookmark &bookmark) {
  // The bookmark must hold the four bytes of a row index; BookmarkValid checks that length.
  const int row = Take<int32_t>(bookmark.data());
  if (row < 0 || row >= static_cast<int>(Rows.size()))
    DatabaseError("Marcador não encontrado", this);
  current_ = row;
}

bool TMemoryDataSet::BookmarkValid(const TBookmark &bookmark) const {
  if (bookmark.size() != 4)
    return false;
  const int row = Take<int32_t>(bookmark.data());
  // Valid means that the position exists. After an insert or delete it may be another record's.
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
  // The base step comes before Rows is touched, so an exception from it leaves the rows as they
  // were.
  TDataSet::InternalPost();
  if (State() == dsInsert)
    InternalAddRecord(ActiveBuffer(), GetBookmarkFlag(ActiveBuffer()) == bfEOF);
  else
    Rows.at(current_) = RowOf(ActiveBuffer());
}

void TMemoryDataSet::InternalAddRecord(TRecordBuffer buffer, bool append) {
  Log.push_back(append ? "InternalAddRecord append" : "InternalAddRecord insert");
  const std::vector<runtime::Variant> row = RowOf(buffer);
  // With no usable position, as in an empty dataset, an insert becomes an append.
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
  // The following row has moved into this index. After the last row is deleted the index steps
  // back, and it becomes -1 when none is left.
  if (current_ >= static_cast<int>(Rows.size()))
    current_ = static_cast<int>(Rows.size()) - 1;
}

int TMemoryDataSet::GetRecNo() const {
  return IsEmpty() ? -1 : current_ + 1;
}

void TMemoryDataSet::SetRecNoValue(int value) {
  CheckBrowseMode();
  DoBeforeScroll();
  // Record numbers start at 1 and are held within the rows: with three rows, 99 gives index 2 and
  // 0 gives index 0.
  current_ = std::clamp(value - 1, 0, static_cast<int>(Rows.size()) - 1);
  Resync();
  DoAfterScroll();
}

// The visible records, walked with the filter on whatever Filtered says.
bool TMemoryDataSet::FindRecord(bool restart, bool goForward) {
  CheckBrowseMode();
  DoBeforeScroll();
  const bool filtered = Filtered();
  // Set for the walk only, so that Visible asks the filter; the old value is put back before the
  // record is loaded.
  SetFilteredFlag(true);
  const int count = static_cast<int>(Rows.size());
  // Starts at an end, or one step beside the current row. With the middle of three rows hidden,
  // going forward from index 0 tries 1 and stops at 2.
  int row = restart ? (goForward ? 0 : count - 1) : current_ + (goForward ? 1 : -1);
  while (row >= 0 && row < count && !Visible(row))
    row += goForward ? 1 : -1;
  SetFilteredFlag(filtered);
  const bool found = row >= 0 && row < count;
  SetFound(found);
  // After a miss current_ is unchanged and AfterScroll is not sent, although BeforeScroll was.
  if (found) {
    current_ = row;
    Resync();
    DoAfterScroll();
  }
  return found;
}
} // namespace vekt::db::dataset
