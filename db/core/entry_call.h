#pragma once

// One operation of a plain driver whose client library is opened at run
// time: called with the entry point's own argument types, through the
// address the driver's EntryPoint gives (which raises for a missing one).
namespace vekt::db {
template <class Driver, class Entry, class F> class TDbEntryCall;

template <class Driver, class Entry, class R, class... A>
class TDbEntryCall<Driver, Entry, R(A...)> {
public:
  TDbEntryCall(const Driver &driver, Entry entry) : driver_(driver), entry_(entry) {}
  TDbEntryCall(const TDbEntryCall &) = delete;
  TDbEntryCall &operator=(const TDbEntryCall &) = delete;
  R operator()(A... args) const {
    return reinterpret_cast<R (*)(A...)>(driver_.EntryPoint(entry_))(args...);
  }

private:
  const Driver &driver_;
  Entry entry_;
};

/// The entry points that take a variable list.
template <class Driver, class Entry, class R, class... A>
class TDbEntryCall<Driver, Entry, R(A..., ...)> {
public:
  TDbEntryCall(const Driver &driver, Entry entry) : driver_(driver), entry_(entry) {}
  TDbEntryCall(const TDbEntryCall &) = delete;
  TDbEntryCall &operator=(const TDbEntryCall &) = delete;
  template <class... V> R operator()(A... args, V... more) const {
    return reinterpret_cast<R (*)(A..., ...)>(driver_.EntryPoint(entry_))(args..., more...);
  }

private:
  const Driver &driver_;
  Entry entry_;
};
} // namespace vekt::db
