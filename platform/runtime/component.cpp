#include "platform/runtime/component.h"

#include "platform/runtime/object_list.h"
#include "platform/runtime/text.h"

#include <algorithm>

namespace vekt::runtime {
static bool IsValidIdent(std::string_view name) {
  const auto letter = [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
  };
  return !name.empty() && letter(name[0]) && std::all_of(name.begin() + 1, name.end(), [&](char c) {
    return letter(c) || (c >= '0' && c <= '9');
  });
}

static void Erase(std::vector<TComponent *> &list, const TComponent *component) {
  const auto at = std::find(list.begin(), list.end(), component);
  if (at != list.end())
    list.erase(at);
}

TComponent::TComponent(TComponent *owner) {
  if (owner)
    owner->InsertComponent(this);
}

TComponent::~TComponent() {
  destroying_ = true;
  // Each link is dropped at both ends before the other side hears of it, so a
  // Notification that deletes more components never meets a stale link.
  while (!links_.empty()) {
    TComponent *other = links_.back();
    Unlink(other);
    other->Notification(this, opRemove);
  }
  DestroyComponents();
  if (owner_)
    owner_->RemoveComponent(this);
}

void TComponent::SetName(const std::string &name) {
  if (name == name_)
    return;
  if (!name.empty() && !IsValidIdent(name))
    throw EComponentError("'" + name + "' is not a valid component name");
  if (owner_)
    owner_->ValidateRename(this, name);
  name_ = name;
}

void TComponent::ValidateRename(const TComponent *component, const std::string &newName) const {
  if (newName.empty())
    return;
  for (const TComponent *other : components_)
    if (other != component && SameText(other->name_, newName))
      throw EComponentError("A component named " + newName + " already exists");
}

TComponent *TComponent::Components(int index) const {
  if (index < 0 || index >= ComponentCount())
    RaiseListIndexError(index);
  return components_[index];
}

TComponent *TComponent::FindComponent(std::string_view name) const {
  if (name.empty())
    return nullptr;
  for (TComponent *component : components_)
    if (SameText(component->name_, name))
      return component;
  return nullptr;
}

void TComponent::InsertComponent(TComponent *component) {
  if (!component || component->owner_ == this)
    return;
  ValidateRename(component, component->name_);
  if (component->owner_)
    component->owner_->RemoveComponent(component);
  components_.push_back(component);
  component->owner_ = this;
  Notification(component, opInsert);
}

void TComponent::RemoveComponent(TComponent *component) {
  if (!component || component->owner_ != this)
    return;
  Erase(components_, component);
  component->owner_ = nullptr;
  Notification(component, opRemove);
}

void TComponent::FreeNotification(TComponent *component) {
  // Nothing links to a component on its way out: it could not be told again.
  if (!component || component == this || destroying_ || component->destroying_ ||
      std::find(links_.begin(), links_.end(), component) != links_.end())
    return;
  links_.push_back(component);
  component->links_.push_back(this);
}

void TComponent::RemoveFreeNotification(TComponent *component) {
  if (component)
    Unlink(component);
}

void TComponent::Unlink(TComponent *component) {
  Erase(links_, component);
  Erase(component->links_, this);
}

void TComponent::Notification(TComponent *component, TOperation operation) {
  if (operation == opRemove && component)
    RemoveFreeNotification(component);
  // Last first; a notified component may delete others, so the index is
  // brought back inside the list after every call.
  int i = ComponentCount() - 1;
  while (i >= 0) {
    components_[i]->Notification(component, operation);
    i = std::min(i - 1, ComponentCount() - 1);
  }
}

void TComponent::DestroyComponents() {
  while (!components_.empty()) {
    TComponent *component = components_.back();
    // Taken out (and the remaining ones told) before it goes, so that no
    // sibling keeps a pointer to it while it is destroyed.
    RemoveComponent(component);
    delete component;
  }
}
} // namespace vekt::runtime
