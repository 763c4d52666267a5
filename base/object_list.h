#pragma once

#include "platform/runtime/exception.h"
#include "platform/runtime/object_list.h"

#include <memory>

namespace vekt::base {
/// The owning list every collection of the fiscal library derives from, over
/// its item type (class TDetCollection : public TVektObjectList<TDetCollectionItem>).
/// It knows whether it is in order: Sort sets the flag, Add clears it, and
/// SearchSorted refuses to run without it. Insert, Delete, Extract, Exchange,
/// Move and SetItem leave the flag as it is: a caller that reorders by hand
/// sorts again before searching.
template <class T> class TVektObjectList : public runtime::TObjectList<T> {
  using Base = runtime::TObjectList<T>;

public:
  using typename Base::TCompare;

  explicit TVektObjectList(bool ownsObjects = true) : Base(ownsObjects) {}

  using Base::Add; // the std::unique_ptr form, which comes back to the one below
  int Add(T *item) override {
    const int index = Base::Add(item);
    sorted_ = false;
    return index;
  }

  /// Orders the items by \p compare (equal items in no defined order) and
  /// marks the list as sorted.
  void Sort(const TCompare &compare) {
    Base::Sort(compare);
    sorted_ = true;
  }
  bool Sorted() const { return sorted_; }

  /// Binary search for \p key, an item holding the searched fields, with the
  /// order of the last Sort. Answers the index of the first equal item; when
  /// none is equal, -1, or with \p insertionIndex the index at which \p key
  /// would keep the order. \p compare answers -1, 0 or +1: any other answer
  /// counts as equal.
  /// \throws runtime::Exception when the list was not sorted since the last Add.
  int SearchSorted(const T &key, const TCompare &compare, bool insertionIndex = false) const {
    if (!sorted_)
      throw runtime::Exception("Lista de Objetos não foi ordenada por chamada ao método \"Sort\"");
    int low = 0, high = this->Count() - 1, found = -1;
    while (found == -1 && low <= high) {
      const int mid = (low + high) / 2;
      const int r = compare(key, (*this)[mid]);
      if (r == -1) {
        high = mid - 1;
      } else if (r == 1) {
        low = mid + 1;
      } else {
        // Back to the first of a run of equal items; only an exact 0 is equal
        // here, so a function answering 2 stops the walk.
        found = mid;
        while (found > low && compare(key, (*this)[found - 1]) == 0)
          --found;
      }
    }
    return found == -1 && insertionIndex ? low : found;
  }

private:
  bool sorted_ = false;
};
} // namespace vekt::base
