#pragma once

#include "base/object_list.h"

#include <memory>

namespace vekt::fiscal::model {
/// The owning list under every collection of the invoice model: items are
/// created by the list (New, or Add without arguments), stay owned by it and
/// are freed with it. Items(i) outside the list raises runtime::EListError
/// "List index out of bounds (%d)".
template <class T> class ModelList : public base::TVektObjectList<T> {
  using Base = base::TVektObjectList<T>;

public:
  using Base::Add; // adopting an item built elsewhere stays available

  /// Appends a new item built by its constructor and answers it.
  T &New() {
    auto item = std::make_unique<T>();
    T &added = *item;
    Base::Add(std::move(item));
    return added;
  }
  T &Add() { return New(); }
};
} // namespace vekt::fiscal::model
