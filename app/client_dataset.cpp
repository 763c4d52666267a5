/*
 * Keeps a dataset's rows in memory as raw record bytes, sorted by the index fields and optionally
 * limited by a LIKE filter. The vectors rows_ and rowIds_ run in parallel: a row and its bookmark
 * id share one position, and current_ is the cursor's position in both. Posting goes through
 * Place, which finds the sorted position, while changing the index sorts everything again. Opening
 * binds the fields first, then resolves the index and filter names against them.
 */
#include "app/client_dataset.h"

#include "db/core/utilities.h"
#include "db/dataset/db_error.h"
#include "platform/runtime/text.h"

#include <algorithm>
#include <cstring>

namespace vekt::app {
using namespace db::dataset;

namespace {
// Copies the bytes out because a slot may lie at any offset in the buffer, where reading through a
// cast pointer could be misaligned.
template <class T> T Take(const char *slot) {
  T value;
  std::memcpy(&value, slot, sizeof value);
  return value;
}

// -1, 0 or 1 for two non-null slots of \p type.
int CompareSlots(TFieldType type, const char *a, const char *b) {
  auto order = [](auto x, auto y) { return x < y ? -1 : y < x ? 1 : 0; };
  switch (type) {
  case ftString:
    // The view ends at the first zero byte, so padding after the text plays no part; the
    // comparison is by byte and distinguishes case.
    return order(std::string_view(a), std::string_view(b));
  case ftSmallint:
  case ftBoolean:
    return order(Take<int16_t>(a), Take<int16_t>(b));
  case ftInteger:
  case ftAutoInc:
    return order(Take<int32_t>(a), Take<int32_t>(b));
  case ftLargeint:
    return order(Take<int64_t>(a), Take<int64_t>(b));
  case ftFloat:
  case ftDate:
  case ftTime:
  case ftDateTime:
    return order(Take<double>(a), Take<double>(b));
  default:
    // Two empty views compare equal, so a field of another type leaves the order to the next index
    // field or to posting order.
    return order(std::string_view(a, 0), std::string_view(b, 0));
  }
}
} // namespace

TClientDataSet::TClientDataSet(runtime::TComponent *owner) : TMemoryRowsDataSet(owner) {}

TClientDataSet::~TClientDataSet() {
  Close();
}

// Rows are dropped between Close and Open, but nextId_ keeps counting, so a bookmark from the
// earlier contents does not match a new row.
void TClientDataSet::CreateDataSet() {
  Close();
  rows_.clear();
  rowIds_.clear();
  Open();
}

void TClientDataSet::InternalInitFieldDefs() {
  FieldDefs().Clear();
  for (int i = 0; i < FieldCount(); ++i) {
    TField &field = Fields(i);
    // Calculated fields get no definition here; only data fields become stored columns.
    if (field.FieldKind() == fkData)
      FieldDefs().Add(field.FieldName(), field.DataType(), field.Size());
  }
}

void TClientDataSet::InternalOpen() {
  if (FieldCount() == 0)
    DatabaseError("Não é possível criar um dataset sem campos", this);
  for (int i = 0; i < FieldCount(); ++i)
    if (IsBlobType(Fields(i).DataType()))
      DatabaseError("Tipo de campo não suportado: " + Fields(i).FieldName(), this);
  InternalInitFieldDefs();
  BindFields();
  LayOut();
  open_ = true; // the index and the filter name fields, which need the cursor open
  try {
    SetIndexFieldNames(indexFieldNames_);
    filter_ = ParseFilter(Filter());
  } catch (...) {
    // A bad index name or filter must not leave the cursor reported as open.
    open_ = false;
    throw;
  }
}

void TClientDataSet::InternalClose() {
  open_ = false;
  indexFields_.clear();
  filter_ = {};
}

void TClientDataSet::SetIndexFieldNames(const std::string &names) {
  if (open_) {
    // Names are resolved into a local first, so an unknown one throws before the index or the rows
    // change.
    std::vector<TField *> fields = GetFieldList(names);
    indexFields_ = std::move(fields);
    // Reorder: a stable sort keeps equal keys in posting order.
    std::vector<size_t> order(rows_.size());
    for (size_t i = 0; i < order.size(); ++i)
      order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return RowBefore(rows_[a], rows_[b]); });
    std::vector<std::string> rows;
    std::vector<int> ids;
    // Ids move with their rows: an order of 2, 0, 1 puts old row 2 first and its id first too, so
    // bookmarks keep naming the same record.
    for (size_t i : order) {
      rows.push_back(std::move(rows_[i]));
      ids.push_back(rowIds_[i]);
    }
    rows_ = std::move(rows);
    rowIds_ = std::move(ids);
  }
  indexFieldNames_ = names;
  if (Active())
    Reread();
}

// Decides on the first index field that differs. With no index fields the result is false for any
// pair, which makes all rows equal and leaves them in posting order.
bool TClientDataSet::RowBefore(const std::string &a, const std::string &b) const {
  for (const TField *field : indexFields_) {
    // Offset counts from the start of a full record buffer, while stored rows lack the header. The
    // byte found there is the null flag and the value begins one byte later.
    const int offset = Offset(*field) - kHeader;
    const bool nullA = a[offset] != 0, nullB = b[offset] != 0;
    if (nullA != nullB)
      return nullA; // nulls first
    if (nullA)
      continue;
    const int c = CompareSlots(field->DataType(), a.data() + offset + 1, b.data() + offset + 1);
    if (c != 0)
      return c < 0;
  }
  return false;
}

void TClientDataSet::Place(const std::string &row, int id) {
  // The upper bound falls after equal keys: adding 20 to 10, 20, 20, 30 gives position 3, behind
  // the earlier 20s.
  const auto at = std::upper_bound(rows_.begin(), rows_.end(), row,
                                   [&](const auto &x, const auto &y) { return RowBefore(x, y); });
  // The position is computed before the insertion, which invalidates the iterator, and is then
  // reused to keep rowIds_ in step.
  current_ = static_cast<int>(at - rows_.begin());
  rows_.insert(at, row);
  rowIds_.insert(rowIds_.begin() + current_, id);
}

std::string TClientDataSet::RowOf(TRecordBuffer buffer) const {
  return std::string(buffer + kHeader, GetRecordSize() - kHeader);
}

void TClientDataSet::FillRow(TRecordBuffer buffer, int row) {
  std::memcpy(buffer + kHeader, rows_[row].data(), rows_[row].size());
}

bool TClientDataSet::Filters() const {
  return filter_.field || OnFilterRecord;
}

bool TClientDataSet::Accepts() {
  // The field's text and the pattern are both in upper case, which makes the match ignore case. A
  // row refused here does not reach the base class's test.
  if (filter_.field &&
      !db::SqlLikeMatch(runtime::AnsiUpperCase(filter_.field->AsString()), filter_.pattern))
    return false;
  return TMemoryRowsDataSet::Accepts();
}

void TClientDataSet::InternalGotoBookmark(const TBookmark &bookmark) {
  // The size is checked before four bytes are read as an id; a bookmark of another length counts
  // as not found.
  const auto at = bookmark.size() == 4
                      ? std::find(rowIds_.begin(), rowIds_.end(), Take<int32_t>(bookmark.data()))
                      : rowIds_.end();
  if (at == rowIds_.end())
    DatabaseError("Marcador não encontrado", this);
  current_ = static_cast<int>(at - rowIds_.begin());
}

bool TClientDataSet::BookmarkValid(const TBookmark &bookmark) const {
  return Active() && bookmark.size() == 4 &&
         std::find(rowIds_.begin(), rowIds_.end(), Take<int32_t>(bookmark.data())) != rowIds_.end();
}

// By position in the index order, which is what a grid shows.
int TClientDataSet::CompareBookmarks(const TBookmark &a, const TBookmark &b) const {
  if (a.size() != 4 || b.size() != 4)
    return 0;
  // An id no longer present gets the position past the last row, so it sorts after existing rows,
  // and two such bookmarks compare equal.
  const auto position = [&](const TBookmark &mark) {
    return std::find(rowIds_.begin(), rowIds_.end(), Take<int32_t>(mark.data())) - rowIds_.begin();
  };
  const auto left = position(a), right = position(b);
  return left < right ? -1 : left > right ? 1 : 0;
}

void TClientDataSet::InternalPost() {
  TDataSet::InternalPost();
  if (State() == dsInsert) {
    InternalAddRecord(ActiveBuffer(), true);
    return;
  }
  // An edited key moves the row to its new place; it keeps its bookmark.
  const int id = rowIds_.at(current_);
  // The old row leaves before the new place is sought. With keys 10, 20, 30, changing 10 to 25
  // leaves 20, 30 and puts the row at position 1, which current_ then holds.
  rows_.erase(rows_.begin() + current_);
  rowIds_.erase(rowIds_.begin() + current_);
  Place(RowOf(ActiveBuffer()), id);
}

void TClientDataSet::InternalAddRecord(TRecordBuffer buffer, bool) {
  Place(RowOf(buffer), nextId_++); // the index decides where, not the cursor
}

void TClientDataSet::InternalDelete() {
  rows_.erase(rows_.begin() + current_);
  rowIds_.erase(rowIds_.begin() + current_);
  // The cursor stays on the row that moved up. Deleting the last of three rows steps back to
  // position 1, and deleting the only row gives -1.
  if (current_ >= static_cast<int>(rows_.size()))
    current_ = static_cast<int>(rows_.size()) - 1;
}

// Numbers from 1 and counts visible rows only: with rows 0 and 2 filtered out and the cursor on
// row 3, the result is 2. The cost grows with the position.
int TClientDataSet::GetRecNo() const {
  if (IsEmpty() || current_ < 0)
    return -1;
  int number = 0;
  for (int row = 0; row <= current_ && row < static_cast<int>(rows_.size()); ++row)
    number += Visible(row) ? 1 : 0;
  return number;
}

// Splits the text into field name, LIKE and quoted literal. For example, nome LIKE 'a''b%' yields
// the field nome and the pattern A'B%. Blank text gives an empty filter, which limits nothing.
TClientDataSet::LikeFilter TClientDataSet::ParseFilter(const std::string &text) const {
  const std::string trimmed = runtime::Trim(text);
  if (trimmed.empty())
    return {};
  const auto invalid = [&]() -> LikeFilter { DatabaseError("Filtro inválido: " + text, this); };
  const size_t space = trimmed.find(' ');
  if (space == std::string::npos)
    return invalid();
  const std::string name = trimmed.substr(0, space);
  std::string rest = runtime::TrimLeft(std::string_view(trimmed).substr(space));
  // The comparison includes the space after LIKE, so a literal written directly against the
  // keyword is refused.
  if (runtime::UpperCase(rest.substr(0, 5)) != "LIKE ")
    return invalid();
  rest = runtime::TrimLeft(std::string_view(rest).substr(5));
  if (rest.size() < 2 || rest.front() != '\'' || rest.back() != '\'')
    return invalid();
  std::string pattern;
  for (size_t i = 1; i + 1 < rest.size(); ++i) {
    if (rest[i] == '\'') {
      // The bound keeps the closing quote from serving as the second half of a doubled one: in
      // 'a'' the quote at index 2 has only the closing one after it, so the text is invalid.
      if (i + 2 >= rest.size() || rest[i + 1] != '\'')
        return invalid(); // a lone quote inside the literal
      ++i;
    }
    pattern += rest[i];
  }
  LikeFilter filter;
  // While closed there is no field to look up, so only the syntax is checked; InternalOpen parses
  // the stored text again to bind the field.
  filter.field = open_ ? &FieldByName(name) : nullptr;
  filter.pattern = runtime::AnsiUpperCase(pattern);
  return filter;
}

void TClientDataSet::SetFilterText(const std::string &text) {
  LikeFilter filter = ParseFilter(text); // a bad text changes nothing
  filter_ = filter;
  SetFilterTextValue(text);
  if (Active() && Filtered())
    Reread();
}

void TClientDataSet::SetFiltered(bool value) {
  // Setting the same value again returns early and so leaves the cursor where it is.
  if (value == Filtered())
    return;
  SetFilteredFlag(value);
  if (Active())
    Reread();
}

// Pending edits are settled before the cursor moves, and starting at the first row avoids resting
// on one that the new filter hides.
void TClientDataSet::Reread() {
  CheckBrowseMode();
  First();
}
} // namespace vekt::app

namespace vekt::app {
TStringField &CriarCampoTexto(TFieldKind kind, TDataSet &dataset, int size,
                              const std::string &fieldName) {
  auto field = std::make_unique<TStringField>(size);
  // The name and kind are set before the dataset takes the field, since adding it is what rejects
  // a taken name. The returned reference points to the object the dataset now owns.
  field->SetFieldName(fieldName);
  field->SetFieldKind(kind);
  return static_cast<TStringField &>(dataset.AddField(std::move(field)));
}

TDateField &CriarCampoData(TFieldKind kind, TDataSet &dataset, const std::string &fieldName) {
  auto field = std::make_unique<TDateField>();
  field->SetFieldName(fieldName);
  field->SetFieldKind(kind);
  return static_cast<TDateField &>(dataset.AddField(std::move(field)));
}
} // namespace vekt::app
