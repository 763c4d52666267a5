#pragma once

#include "platform/runtime/exception.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vekt::runtime {
/// What Notification reports about a component: it joined an owner, or it is
/// going away (removed from its owner or destroyed).
enum TOperation { opInsert, opRemove };

/// A component name that is not an identifier, or that its owner already has.
class EComponentError : public Exception {
public:
  using Exception::Exception;
};

/// Base of the program's components. A component created with an owner
/// (through CreateComponent, below) belongs to it: the owner deletes what it
/// owns, the last inserted first. Deleting an owned component earlier takes it
/// out of its owner.
///
/// Components that refer to each other without owning call FreeNotification;
/// when either of two linked components is destroyed, the other one receives
/// Notification(destroyed, opRemove) while the destroyed one is still whole
/// and drops its pointer there. An owner also tells everything it owns when a
/// component joins it (opInsert) or leaves it (opRemove). A component may hear
/// of the same removal more than once (through a link and through its owner):
/// overrides must tolerate that, and call the base's Notification.
class TComponent {
public:
  explicit TComponent(TComponent *owner = nullptr);
  virtual ~TComponent();
  TComponent(const TComponent &) = delete;
  TComponent &operator=(const TComponent &) = delete;

  TComponent *Owner() const { return owner_; }
  const std::string &Name() const { return name_; }
  /// \throws EComponentError "'%s' is not a valid component name" or "A
  /// component named %s already exists" (among the owner's, letter case ignored).
  void SetName(const std::string &name);
  intptr_t Tag() const { return tag_; }
  void SetTag(intptr_t tag) { tag_ = tag; }

  int ComponentCount() const { return static_cast<int>(components_.size()); }
  /// \throws EListError "List index out of bounds (%d)"
  TComponent *Components(int index) const;
  /// The owned component named \p name (letter case ignored), or null.
  TComponent *FindComponent(std::string_view name) const;
  /// Takes ownership of \p component, moving it from its previous owner.
  /// \throws EComponentError when its name is already taken here.
  void InsertComponent(TComponent *component);
  /// Gives up ownership of \p component: the caller deletes it.
  void RemoveComponent(TComponent *component);

  /// Links this component and \p component: each is told when the other is destroyed.
  void FreeNotification(TComponent *component);
  /// Undoes FreeNotification.
  void RemoveFreeNotification(TComponent *component);

protected:
  /// Called when \p component joins an owner or goes away. The base drops any
  /// link with a component that goes away, and passes the news on to every
  /// component this one owns.
  virtual void Notification(TComponent *component, TOperation operation);
  /// Deletes the owned components, the last inserted first. The destructor
  /// does it; a derived destructor calls it first when the owned components
  /// may use its members while they go.
  void DestroyComponents();

private:
  void ValidateRename(const TComponent *component, const std::string &newName) const;
  void Unlink(TComponent *component);

  TComponent *owner_ = nullptr;
  std::string name_;
  intptr_t tag_ = 0;
  std::vector<TComponent *> components_; // owned
  std::vector<TComponent *> links_;      // not owned; each link is held at both ends
  bool destroying_ = false;
};

/// Creates a \p T owned by \p owner, which deletes it with itself, and returns
/// it for use (never for deleting). \p args follow the owner in T's
/// constructor. Call sites never write new for a component.
template <class T, class... Args> T *CreateComponent(TComponent &owner, Args &&...args) {
  return new T(&owner, std::forward<Args>(args)...);
}
} // namespace vekt::runtime
