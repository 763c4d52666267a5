#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>

// The root of the database library's reference-counted interfaces and the
// base of the objects behind them. An interface is an abstract class held
// through std::shared_ptr; asking an object for another interface is
// std::dynamic_pointer_cast, and two references denote the same object when
// their most-derived addresses are equal.
namespace vekt::db {
/// Every interface derives from this one, so any of them fits a collection.
class IInterface {
public:
  virtual ~IInterface() = default;
};

/// The object's own address, whatever interface \p object is seen through;
/// null for null.
const void *Identity(const IInterface *object);
/// "<" + the address in 16 upper-case hexadecimal digits + ">".
std::string AddressText(const void *address);

class IDbObject : public virtual IInterface {
public:
  /// True for the same object (subclasses may compare values); False for null.
  virtual bool Equals(const std::shared_ptr<IInterface> &other) const = 0;
  /// The object's address.
  virtual intptr_t GetHashCode() const = 0;
  /// \throws runtime::Exception "Clonning is not supported by this class"
  /// unless the class makes copies.
  virtual std::shared_ptr<IDbObject> Clone() const = 0;
  /// The class name, a blank and the address in angle brackets.
  virtual std::string ToString() const = 0;

  /// True when the object offers the interface \p I.
  template <class I> bool InstanceOf() const {
    // Asking for a base of IDbObject needs no cast (and g++ warns on comparing
    // a non-null this to null).
    if constexpr (std::is_base_of_v<I, IDbObject>)
      return true;
    else
      return dynamic_cast<const I *>(this) != nullptr;
  }
};

/// Marks an object that a collection's Clone copies.
class IDbClonnable : public virtual IDbObject {};

/// Marks an object that collections find by Equals rather than by identity.
class IDbComparable : public virtual IDbObject {};

/// Base of the library's objects. Objects are made with std::make_shared (the
/// library's factories do so) and never hand out `this` from a constructor.
class TDbAbstractObject : public virtual IDbObject,
                          public std::enable_shared_from_this<TDbAbstractObject> {
public:
  bool Equals(const std::shared_ptr<IInterface> &other) const override;
  intptr_t GetHashCode() const final;
  std::shared_ptr<IDbObject> Clone() const override;
  std::string ToString() const override;

  /// The class name without its namespace, e.g. "TDbCollection".
  std::string ClassName() const;
};
} // namespace vekt::db
