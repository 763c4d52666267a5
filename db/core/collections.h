#pragma once

#include "db/core/object.h"

#include <memory>
#include <vector>

// Lists and maps of interface references. Indexes are 0-based. A list error
// is runtime::EListError with the offending number; changing a read-only view
// raises runtime::EInvalidOperation. Nothing changes when an operation fails.
namespace vekt::db {
class IDbIterator;

class IDbCollection : public virtual IDbClonnable {
public:
  virtual std::shared_ptr<IInterface> Get(int index) const = 0;
  virtual void Put(int index, std::shared_ptr<IInterface> item) = 0;
  /// The first index of \p item (by Equals when it offers IDbComparable, by
  /// identity otherwise), or -1; -1 for null.
  virtual int IndexOf(const std::shared_ptr<IInterface> &item) const = 0;
  virtual int GetCount() const = 0;
  /// A new iterator over the live collection.
  virtual std::shared_ptr<IDbIterator> GetIterator() const = 0;
  virtual std::shared_ptr<IInterface> First() const = 0;
  virtual std::shared_ptr<IInterface> Last() const = 0;
  /// Appends; answers the new item's index.
  virtual int Add(std::shared_ptr<IInterface> item) = 0;
  /// Inserts before \p index, 0 .. count.
  virtual void Insert(int index, std::shared_ptr<IInterface> item) = 0;
  /// Deletes the first occurrence; answers its former index, or -1.
  virtual int Remove(const std::shared_ptr<IInterface> &item) = 0;
  virtual void Exchange(int index1, int index2) = 0;
  virtual void Delete(int index) = 0;
  virtual void Clear() = 0;
  virtual bool Contains(const std::shared_ptr<IInterface> &item) const = 0;
  /// False for an empty \p collection.
  virtual bool ContainsAll(const std::shared_ptr<IDbCollection> &collection) const = 0;
  /// True when \p collection had items.
  virtual bool AddAll(const std::shared_ptr<IDbCollection> &collection) = 0;
  /// True when at least one item was removed.
  virtual bool RemoveAll(const std::shared_ptr<IDbCollection> &collection) = 0;
};

class IDbIterator : public virtual IDbObject {
public:
  virtual bool HasNext() const = 0;
  /// The item at the position, then the position advances; null at the end.
  virtual std::shared_ptr<IInterface> Next() = 0;
};

class IDbHashMap : public virtual IDbClonnable {
public:
  /// The value of \p key, or null.
  virtual std::shared_ptr<IInterface> Get(const std::shared_ptr<IInterface> &key) const = 0;
  virtual void Put(std::shared_ptr<IInterface> key, std::shared_ptr<IInterface> value) = 0;
  /// The same read-only, live view every time.
  virtual std::shared_ptr<IDbCollection> GetKeys() const = 0;
  virtual std::shared_ptr<IDbCollection> GetValues() const = 0;
  virtual int GetCount() const = 0;
  virtual bool Remove(const std::shared_ptr<IInterface> &key) = 0;
  virtual void Clear() = 0;
};

/// The list: grows by 4 up to 8 items, by 16 up to 64, then by a quarter.
class TDbCollection : public TDbAbstractObject, public virtual IDbCollection {
public:
  static constexpr int MaxListSize = 134217727;

  std::shared_ptr<IInterface> Get(int index) const override;
  void Put(int index, std::shared_ptr<IInterface> item) override;
  int IndexOf(const std::shared_ptr<IInterface> &item) const override;
  int GetCount() const override { return static_cast<int>(items_.size()); }
  std::shared_ptr<IDbIterator> GetIterator() const override;
  std::shared_ptr<IInterface> First() const override;
  std::shared_ptr<IInterface> Last() const override;
  int Add(std::shared_ptr<IInterface> item) override;
  void Insert(int index, std::shared_ptr<IInterface> item) override;
  int Remove(const std::shared_ptr<IInterface> &item) override;
  void Exchange(int index1, int index2) override;
  void Delete(int index) override;
  void Clear() override;
  bool Contains(const std::shared_ptr<IInterface> &item) const override;
  bool ContainsAll(const std::shared_ptr<IDbCollection> &collection) const override;
  bool AddAll(const std::shared_ptr<IDbCollection> &collection) override;
  bool RemoveAll(const std::shared_ptr<IDbCollection> &collection) override;

  /// Clones of the items that offer IDbClonnable, the others shared.
  std::shared_ptr<IDbObject> Clone() const override;
  /// "[" + the items' texts joined by "," + "]".
  std::string ToString() const override;

  int GetCapacity() const { return capacity_; }
  /// \throws runtime::EListError "List capacity out of bounds (%d)" below the
  /// count or above MaxListSize.
  void SetCapacity(int capacity);
  /// Lowering releases the items beyond; raising adds null items.
  /// \throws runtime::EListError "List count out of bounds (%d)".
  void SetCount(int count);

private:
  void CheckIndex(int index) const;
  void Grow();

  std::vector<std::shared_ptr<IInterface>> items_;
  int capacity_ = 0;
};

/// A read-only view that shows the live content of the collection it wraps.
class TDbUnmodifiableCollection : public TDbAbstractObject, public virtual IDbCollection {
public:
  explicit TDbUnmodifiableCollection(std::shared_ptr<IDbCollection> collection)
      : collection_(std::move(collection)) {}

  std::shared_ptr<IInterface> Get(int index) const override { return collection_->Get(index); }
  void Put(int index, std::shared_ptr<IInterface> item) override;
  int IndexOf(const std::shared_ptr<IInterface> &item) const override {
    return collection_->IndexOf(item);
  }
  int GetCount() const override { return collection_->GetCount(); }
  std::shared_ptr<IDbIterator> GetIterator() const override;
  std::shared_ptr<IInterface> First() const override { return collection_->First(); }
  std::shared_ptr<IInterface> Last() const override { return collection_->Last(); }
  int Add(std::shared_ptr<IInterface> item) override;
  void Insert(int index, std::shared_ptr<IInterface> item) override;
  int Remove(const std::shared_ptr<IInterface> &item) override;
  void Exchange(int index1, int index2) override;
  void Delete(int index) override;
  void Clear() override;
  bool Contains(const std::shared_ptr<IInterface> &item) const override {
    return collection_->Contains(item);
  }
  bool ContainsAll(const std::shared_ptr<IDbCollection> &collection) const override {
    return collection_->ContainsAll(collection);
  }
  bool AddAll(const std::shared_ptr<IDbCollection> &collection) override;
  bool RemoveAll(const std::shared_ptr<IDbCollection> &collection) override;

  /// A new view over the same collection.
  std::shared_ptr<IDbObject> Clone() const override;
  std::string ToString() const override { return collection_->ToString(); }

private:
  std::shared_ptr<IDbCollection> collection_;
};

class TDbIterator : public TDbAbstractObject, public virtual IDbIterator {
public:
  explicit TDbIterator(std::shared_ptr<const IDbCollection> collection)
      : collection_(std::move(collection)) {}

  bool HasNext() const override { return position_ < collection_->GetCount(); }
  std::shared_ptr<IInterface> Next() override;

private:
  std::shared_ptr<const IDbCollection> collection_;
  int position_ = 0;
};

/// Keys and values in two parallel lists, searched linearly.
class TDbHashMap : public TDbAbstractObject, public virtual IDbHashMap {
public:
  TDbHashMap();
  /// A map over these lists, which must be of equal length.
  TDbHashMap(std::shared_ptr<TDbCollection> keys, std::shared_ptr<TDbCollection> values);

  std::shared_ptr<IInterface> Get(const std::shared_ptr<IInterface> &key) const override;
  void Put(std::shared_ptr<IInterface> key, std::shared_ptr<IInterface> value) override;
  std::shared_ptr<IDbCollection> GetKeys() const override { return readOnlyKeys_; }
  std::shared_ptr<IDbCollection> GetValues() const override { return readOnlyValues_; }
  int GetCount() const override { return keys_->GetCount(); }
  bool Remove(const std::shared_ptr<IInterface> &key) override;
  void Clear() override;

  /// A new map over clones of the keys and the values.
  std::shared_ptr<IDbObject> Clone() const override;

private:
  std::shared_ptr<TDbCollection> keys_;
  std::shared_ptr<IDbCollection> readOnlyKeys_;
  std::shared_ptr<TDbCollection> values_;
  std::shared_ptr<IDbCollection> readOnlyValues_;
};
} // namespace vekt::db
