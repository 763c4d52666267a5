#pragma once

#include "platform/runtime/exception.h"
#include "platform/runtime/text.h"

#include <algorithm>
#include <cstddef>
#include <functional>
#include <iterator>
#include <memory>
#include <utility>
#include <vector>

namespace vekt::runtime {
/// The message of every index error of the runtime's lists.
inline std::string ListIndexErrorMessage(int index) {
  return "List index out of bounds (" + IntToStr(index) + ")";
}

[[noreturn]] inline void RaiseListIndexError(int index) {
  throw EListError(ListIndexErrorMessage(index));
}

/// An ordered list of objects. An owning list (the default) frees an object
/// when it leaves the list by Delete, Remove, Clear, SetItem or the list's
/// destruction; a list created with ownsObjects = false only forgets it.
/// Objects enter an owning list as std::unique_ptr; a raw pointer given to an
/// owning list is adopted. Null items are refused. Indexes are 0-based and an
/// index outside the list raises EListError "List index out of bounds (%d)".
template <class T> class TObjectList {
public:
  /// Order function of Sort: <0 when the first sorts before the second, 0 when
  /// they are equal, >0 when it sorts after.
  using TCompare = std::function<int(const T &, const T &)>;

  explicit TObjectList(bool ownsObjects = true) : ownsObjects_(ownsObjects) {}
  virtual ~TObjectList() = default;
  TObjectList(TObjectList &&) noexcept = default;
  TObjectList &operator=(TObjectList &&) noexcept = default;
  TObjectList(const TObjectList &) = delete;
  TObjectList &operator=(const TObjectList &) = delete;

  bool OwnsObjects() const { return ownsObjects_; }
  int Count() const { return static_cast<int>(items_.size()); }

  /// Appends \p item to an owning list and answers its index. A list that does
  /// not own its objects is given raw pointers: it would never free this one.
  int Add(std::unique_ptr<T> item) { return Add(item.release()); }
  /// Appends \p item: adopted by an owning list, referred to by the others.
  virtual int Add(T *item) {
    items_.push_back(MakeSlot(item));
    return Count() - 1;
  }
  /// Inserts before \p index (0 .. Count).
  void Insert(int index, std::unique_ptr<T> item) { Insert(index, item.release()); }
  void Insert(int index, T *item) {
    Slot slot = MakeSlot(item); // freed by an owning list when refused
    if (index < 0 || index > Count())
      RaiseListIndexError(index);
    items_.insert(items_.begin() + index, std::move(slot));
  }

  T &Items(int index) { return *items_[Checked(index)]; }
  const T &Items(int index) const { return *items_[Checked(index)]; }
  T &operator[](int index) { return Items(index); }
  const T &operator[](int index) const { return Items(index); }
  /// Puts \p item at \p index; an owning list frees the object it replaces
  /// (unless it is \p item itself).
  void SetItem(int index, std::unique_ptr<T> item) { SetItem(index, item.release()); }
  void SetItem(int index, T *item) {
    if (index >= 0 && index < Count() && items_[index].get() == item)
      return;
    Slot slot = MakeSlot(item);
    items_[Checked(index)] = std::move(slot);
  }

  /// Removes the item at \p index (freed by an owning list).
  void Delete(int index) { items_.erase(items_.begin() + Checked(index)); }
  /// Removes \p item (freed by an owning list); answers the index it had, or -1.
  int Remove(const T *item) {
    const int index = IndexOf(item);
    if (index >= 0)
      Delete(index);
    return index;
  }
  /// Takes \p item out of the list without freeing it. An owning list hands
  /// ownership back; null when \p item is not in the list, or when the list
  /// does not own its objects (the caller already does).
  std::unique_ptr<T> Extract(const T *item) {
    const int index = IndexOf(item);
    if (index < 0)
      return nullptr;
    T *object = items_[index].release();
    items_.erase(items_.begin() + index);
    return ownsObjects_ ? std::unique_ptr<T>(object) : nullptr;
  }
  void Clear() { items_.clear(); }

  /// Index of \p item (compared by identity), or -1.
  int IndexOf(const T *item) const {
    for (std::size_t i = 0; i < items_.size(); ++i)
      if (items_[i].get() == item)
        return static_cast<int>(i);
    return -1;
  }
  void Exchange(int index1, int index2) {
    const std::size_t a = Checked(index1), b = Checked(index2);
    std::swap(items_[a], items_[b]);
  }
  /// Moves the item at \p curIndex so that it ends up at \p newIndex.
  void Move(int curIndex, int newIndex) {
    const std::size_t from = Checked(curIndex), to = Checked(newIndex);
    if (from < to)
      std::rotate(items_.begin() + from, items_.begin() + from + 1, items_.begin() + to + 1);
    else if (to < from)
      std::rotate(items_.begin() + to, items_.begin() + from, items_.begin() + from + 1);
  }

  /// Orders the items by \p compare; the order of equal items is not defined.
  /// If \p compare throws, the list is left as it was.
  void Sort(const TCompare &compare) {
    // Sorting plain pointers first keeps every object owned by its slot until
    // the new order is known; a merge sort stays inside the range even when
    // the function is not a consistent order.
    std::vector<T *> order;
    order.reserve(items_.size());
    for (const Slot &slot : items_)
      order.push_back(slot.get());
    std::stable_sort(order.begin(), order.end(),
                     [&compare](const T *a, const T *b) { return compare(*a, *b) < 0; });
    for (std::size_t i = 0; i < items_.size(); ++i) {
      (void)items_[i].release(); // still owned: it goes back into a slot below
      items_[i].reset(order[i]);
    }
  }

private:
  // Each slot knows whether it frees its object, so every way out of the
  // vector (erase, clear, destruction, a failed insertion) does the right thing.
  struct Deleter {
    bool owns = true;
    void operator()(T *object) const noexcept {
      if (owns)
        delete object;
    }
  };
  using Slot = std::unique_ptr<T, Deleter>;

  template <class Base, class Value> class Iterator {
  public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = std::remove_const_t<Value>;
    using difference_type = std::ptrdiff_t;
    using reference = Value &;
    using pointer = Value *;

    Iterator() = default;
    explicit Iterator(Base base) : base_(base) {}
    reference operator*() const { return **base_; }
    pointer operator->() const { return base_->get(); }
    Iterator &operator++() {
      ++base_;
      return *this;
    }
    Iterator operator++(int) { return Iterator(base_++); }
    bool operator==(const Iterator &other) const = default;

  private:
    Base base_{};
  };

public:
  using iterator = Iterator<typename std::vector<Slot>::iterator, T>;
  using const_iterator = Iterator<typename std::vector<Slot>::const_iterator, const T>;
  iterator begin() { return iterator(items_.begin()); }
  iterator end() { return iterator(items_.end()); }
  const_iterator begin() const { return const_iterator(items_.begin()); }
  const_iterator end() const { return const_iterator(items_.end()); }

private:
  Slot MakeSlot(T *item) {
    Slot slot(item, Deleter{ownsObjects_});
    if (!item)
      throw EListError("A list item cannot be nil");
    return slot;
  }
  std::size_t Checked(int index) const {
    if (index < 0 || index >= Count())
      RaiseListIndexError(index);
    return static_cast<std::size_t>(index);
  }

  std::vector<Slot> items_;
  bool ownsObjects_;
};
} // namespace vekt::runtime
