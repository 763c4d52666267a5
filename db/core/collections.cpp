/*
 * Implements an ordered list of shared interface references, a read-only view over such a list, a
 * forward iterator, and a map built from two lists. Items are held in a vector, while the list
 * keeps a capacity number of its own that decides when it grows. Lookup, containment and removal
 * by item go through one linear search, so equality is decided in a single place. The view passes
 * reads on to the collection it wraps and refuses changes. The map pairs a key with its value by
 * equal index, so both lists must change together.
 */
#include "db/core/collections.h"

#include "db/core/messages.h"
#include "platform/runtime/exception.h"
#include "platform/runtime/format.h"

#include <utility>

namespace vekt::db {
[[noreturn]] static void ListError(const char *message, int number) {
  throw runtime::EListError(runtime::Format(message, number));
}

void TDbCollection::CheckIndex(int index) const {
  if (index < 0 || index >= GetCount())
    ListError(SListIndexError, index);
}

// The step depends on the present capacity: 0, 4, 8, 12, 28, 44, 60, 76, 95. At 8 the step is
// still 4, because the comparison is strict; at 76 it is 76 / 4 = 19.
void TDbCollection::Grow() {
  int delta = capacity_ > 64 ? capacity_ / 4 : (capacity_ > 8 ? 16 : 4);
  SetCapacity(capacity_ + delta);
}

void TDbCollection::SetCapacity(int capacity) {
  if (capacity < GetCount() || capacity > MaxListSize)
    ListError(SListCapacityError, capacity);
  // This number, not the vector's own capacity, is what Add and Insert compare with the count.
  // Lowering it gives no memory back, since reserve never shrinks a vector.
  capacity_ = capacity;
  items_.reserve(static_cast<size_t>(capacity));
}

void TDbCollection::SetCount(int count) {
  if (count < 0 || count > MaxListSize)
    ListError(SListCountError, count);
  // Raises the capacity to exactly the count asked for, without the steps of Grow. A lower count
  // leaves the capacity as it is.
  if (count > capacity_)
    SetCapacity(count);
  items_.resize(static_cast<size_t>(count));
}

std::shared_ptr<IInterface> TDbCollection::Get(int index) const {
  CheckIndex(index);
  return items_[static_cast<size_t>(index)];
}

void TDbCollection::Put(int index, std::shared_ptr<IInterface> item) {
  CheckIndex(index);
  items_[static_cast<size_t>(index)] = std::move(item);
}

int TDbCollection::IndexOf(const std::shared_ptr<IInterface> &item) const {
  if (!item)
    return -1;
  // The item searched for supplies the comparison, not the stored ones, and its Equals can be
  // handed a null, since the list may hold null items.
  if (auto comparable = std::dynamic_pointer_cast<IDbComparable>(item)) {
    for (size_t i = 0; i < items_.size(); ++i)
      if (comparable->Equals(items_[i]))
        return static_cast<int>(i);
    return -1;
  }
  const void *wanted = Identity(item.get());
  for (size_t i = 0; i < items_.size(); ++i)
    if (Identity(items_[i].get()) == wanted)
      return static_cast<int>(i);
  return -1;
}

// The iterator shares ownership of the collection, so the collection lives at least as long as the
// iterator does.
std::shared_ptr<IDbIterator> TDbCollection::GetIterator() const {
  return std::make_shared<TDbIterator>(
      std::dynamic_pointer_cast<const IDbCollection>(shared_from_this()));
}

std::shared_ptr<IInterface> TDbCollection::First() const {
  return Get(0);
}

// On an empty list this asks for index -1, so it raises the list index error with that number
// instead of answering null.
std::shared_ptr<IInterface> TDbCollection::Last() const {
  return Get(GetCount() - 1);
}

int TDbCollection::Add(std::shared_ptr<IInterface> item) {
  if (GetCount() == capacity_)
    Grow();
  items_.push_back(std::move(item));
  return GetCount() - 1;
}

void TDbCollection::Insert(int index, std::shared_ptr<IInterface> item) {
  // An index equal to the count is valid here and appends, which is why CheckIndex, which refuses
  // it, is not used.
  if (index < 0 || index > GetCount())
    ListError(SListIndexError, index);
  if (GetCount() == capacity_)
    Grow();
  items_.insert(items_.begin() + index, std::move(item));
}

int TDbCollection::Remove(const std::shared_ptr<IInterface> &item) {
  int index = IndexOf(item);
  if (index >= 0)
    Delete(index);
  return index;
}

void TDbCollection::Exchange(int index1, int index2) {
  CheckIndex(index1);
  CheckIndex(index2);
  std::swap(items_[static_cast<size_t>(index1)], items_[static_cast<size_t>(index2)]);
}

void TDbCollection::Delete(int index) {
  CheckIndex(index);
  items_.erase(items_.begin() + index);
}

void TDbCollection::Clear() {
  items_.clear();
  items_.shrink_to_fit();
  // With the storage released, the next Add starts the growth again from 4.
  capacity_ = 0;
}

bool TDbCollection::Contains(const std::shared_ptr<IInterface> &item) const {
  return IndexOf(item) >= 0;
}

// Duplicates are not counted: a list holding A once contains all of a collection holding A twice.
// A null collection gives False, as an empty one does.
bool TDbCollection::ContainsAll(const std::shared_ptr<IDbCollection> &collection) const {
  if (!collection || collection->GetCount() == 0)
    return false;
  for (int i = 0; i < collection->GetCount(); ++i)
    if (!Contains(collection->Get(i)))
      return false;
  return true;
}

bool TDbCollection::AddAll(const std::shared_ptr<IDbCollection> &collection) {
  // Counted first: adding a collection to itself copies what it held.
  int count = collection ? collection->GetCount() : 0;
  for (int i = 0; i < count; ++i)
    Add(collection->Get(i));
  return count > 0;
}

bool TDbCollection::RemoveAll(const std::shared_ptr<IDbCollection> &collection) {
  bool removed = false;
  // Copied first: removing a collection from itself must see every item.
  std::vector<std::shared_ptr<IInterface>> others;
  for (int i = 0; collection && i < collection->GetCount(); ++i)
    others.push_back(collection->Get(i));
  for (const auto &item : others)
    removed = Remove(item) >= 0 || removed;
  return removed;
}

std::shared_ptr<IDbObject> TDbCollection::Clone() const {
  auto copy = std::make_shared<TDbCollection>();
  for (const auto &item : items_) {
    if (auto clonnable = std::dynamic_pointer_cast<IDbClonnable>(item))
      copy->Add(clonnable->Clone());
    else
      copy->Add(item);
  }
  return copy;
}

std::string TDbCollection::ToString() const {
  std::string text = "[";
  for (size_t i = 0; i < items_.size(); ++i) {
    if (i > 0)
      text += ',';
    if (auto object = std::dynamic_pointer_cast<IDbObject>(items_[i]))
      text += object->ToString();
    else
      text += AddressText(Identity(items_[i].get()));
  }
  return text + "]";
}

// Being marked as never returning lets the refusing methods below that have a result end without a
// return statement.
[[noreturn]] static void Unchangeable() {
  throw runtime::EInvalidOperation(SImmutableOpIsNotAllowed);
}

void TDbUnmodifiableCollection::Put(int, std::shared_ptr<IInterface>) {
  Unchangeable();
}
int TDbUnmodifiableCollection::Add(std::shared_ptr<IInterface>) {
  Unchangeable();
}
void TDbUnmodifiableCollection::Insert(int, std::shared_ptr<IInterface>) {
  Unchangeable();
}
int TDbUnmodifiableCollection::Remove(const std::shared_ptr<IInterface> &) {
  Unchangeable();
}
void TDbUnmodifiableCollection::Exchange(int, int) {
  Unchangeable();
}
void TDbUnmodifiableCollection::Delete(int) {
  Unchangeable();
}
void TDbUnmodifiableCollection::Clear() {
  Unchangeable();
}
bool TDbUnmodifiableCollection::AddAll(const std::shared_ptr<IDbCollection> &) {
  Unchangeable();
}
bool TDbUnmodifiableCollection::RemoveAll(const std::shared_ptr<IDbCollection> &) {
  Unchangeable();
}

// Iterates over the view itself, so the iterator keeps the view alive and reads through it.
std::shared_ptr<IDbIterator> TDbUnmodifiableCollection::GetIterator() const {
  return std::make_shared<TDbIterator>(
      std::dynamic_pointer_cast<const IDbCollection>(shared_from_this()));
}

std::shared_ptr<IDbObject> TDbUnmodifiableCollection::Clone() const {
  return std::make_shared<TDbUnmodifiableCollection>(collection_);
}

// The end is checked against the live count at each call. Deleting an item already passed shifts
// the rest: after A of [A, B, C] is read and deleted, the next call answers C. A stored null looks
// the same as the end, so HasNext is what tells them apart.
std::shared_ptr<IInterface> TDbIterator::Next() {
  if (!HasNext())
    return nullptr;
  return collection_->Get(position_++);
}

TDbHashMap::TDbHashMap()
    : TDbHashMap(std::make_shared<TDbCollection>(), std::make_shared<TDbCollection>()) {}

// The views are built from the members, not the parameters, which are empty once moved from. This
// relies on each list being declared before its view in the class.
TDbHashMap::TDbHashMap(std::shared_ptr<TDbCollection> keys, std::shared_ptr<TDbCollection> values)
    : keys_(std::move(keys)), readOnlyKeys_(std::make_shared<TDbUnmodifiableCollection>(keys_)),
      values_(std::move(values)),
      readOnlyValues_(std::make_shared<TDbUnmodifiableCollection>(values_)) {}

std::shared_ptr<IInterface> TDbHashMap::Get(const std::shared_ptr<IInterface> &key) const {
  int index = keys_->IndexOf(key);
  // Null stands both for a missing key and for a key stored with a null value.
  return index >= 0 ? values_->Get(index) : nullptr;
}

void TDbHashMap::Put(std::shared_ptr<IInterface> key, std::shared_ptr<IInterface> value) {
  int index = keys_->IndexOf(key);
  if (index >= 0) {
    // Only the value is replaced; the key object stored first stays, even when the new one is
    // merely equal to it.
    values_->Put(index, std::move(value));
    return;
  }
  keys_->Add(std::move(key));
  values_->Add(std::move(value));
}

bool TDbHashMap::Remove(const std::shared_ptr<IInterface> &key) {
  int index = keys_->IndexOf(key);
  if (index < 0)
    return false;
  // The same index goes from both lists, so the later pairs stay aligned.
  keys_->Delete(index);
  values_->Delete(index);
  return true;
}

void TDbHashMap::Clear() {
  keys_->Clear();
  values_->Clear();
}

// Cloning a list keeps its order, so keys and values still match by index in the new map.
std::shared_ptr<IDbObject> TDbHashMap::Clone() const {
  return std::make_shared<TDbHashMap>(std::dynamic_pointer_cast<TDbCollection>(keys_->Clone()),
                                      std::dynamic_pointer_cast<TDbCollection>(values_->Clone()));
}
} // namespace vekt::db
