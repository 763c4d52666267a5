/*
 * Gives objects their identity, hash and printable name, all resting on the address of the whole
 * object. Identity finds that address, Equals and GetHashCode compare or return it, and ToString
 * prints it after the class name.
 */
#include "db/core/object.h"

#include "db/core/messages.h"
#include "platform/runtime/exception.h"
#include "platform/runtime/text.h"

#include <cstdlib>
#include <cxxabi.h>
#include <typeinfo>

namespace vekt::db {
const void *Identity(const IInterface *object) {
  // Casting to void yields the start of the most-derived object; with virtual bases, plain
  // interface pointers to one object may differ.
  return object ? dynamic_cast<const void *>(object) : nullptr;
}

std::string AddressText(const void *address) {
  return "<" + runtime::IntToHex(reinterpret_cast<uintptr_t>(address), 16) + ">";
}

bool TDbAbstractObject::Equals(const std::shared_ptr<IInterface> &other) const {
  return other && Identity(other.get()) == Identity(this);
}

intptr_t TDbAbstractObject::GetHashCode() const {
  return reinterpret_cast<intptr_t>(Identity(this));
}

std::shared_ptr<IDbObject> TDbAbstractObject::Clone() const {
  throw runtime::Exception(SClonningIsNotSupported);
}

std::string TDbAbstractObject::ToString() const {
  return ClassName() + " " + AddressText(Identity(this));
}

std::string TDbAbstractObject::ClassName() const {
  const char *mangled = typeid(*this).name();
  int status = 0;
  std::unique_ptr<char, void (*)(void *)> demangled(
      abi::__cxa_demangle(mangled, nullptr, nullptr, &status), std::free);
  std::string name = status == 0 && demangled ? demangled.get() : mangled;
  // "vekt::db::TDbCollection" is cut to "TDbCollection"; a name without "::" stays whole.
  size_t colon = name.rfind("::");
  return colon == std::string::npos ? name : name.substr(colon + 2);
}
} // namespace vekt::db
