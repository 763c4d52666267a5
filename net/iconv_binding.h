#pragma once

#include <string>
#include <string_view>

// The character-set converter of the C library (iconv_open, iconv,
// iconv_close), bound on first use. Every call binds when needed; without the
// binding each one answers its fixed default, and the charset layer converts
// with its own tables instead.
namespace vekt::net {
/// An open conversion; IconvInvalidHandle() when there is none.
using TIconvHandle = void *;
TIconvHandle IconvInvalidHandle();

/// Binds the converter once; true when it is bound. Safe from any thread.
bool InitIconvBinding();
/// Unbinds; the next call binds again.
void FreeIconvBinding();
/// Whether conversions have stopped using iconv for the rest of the process
/// (set after a failed binding by SwitchIconvOff).
bool IconvSwitchedOff();
void SwitchIconvOff();

/// Opens a conversion from \p from to \p to (iconv's names); the invalid
/// handle when the binding is missing or iconv knows either name not.
TIconvHandle IconvOpen(std::string_view to, std::string_view from);
/// IconvOpen to \p to + "//IGNORE": unconvertible characters are dropped.
TIconvHandle IconvOpenIgnore(std::string_view to, std::string_view from);
/// IconvOpen to \p to + "//IGNORE//TRANSLIT": look-alikes where iconv has one.
TIconvHandle IconvOpenTranslit(std::string_view to, std::string_view from);
/// Converts \p input; \p output gets what was produced (at most four bytes per
/// input byte). Answers the number of input bytes consumed; 0 and an empty
/// output without the binding or with the invalid handle.
int IconvConvert(TIconvHandle handle, std::string_view input, std::string &output);
/// Closes \p handle and makes it invalid; 0 for an invalid handle, iconv's
/// result otherwise, -1 without the binding.
int IconvClose(TIconvHandle &handle);

/// For tests: while alive, iconv cannot be bound, as on a machine without it;
/// at its end the switch-off is undone, so the next conversion binds again.
class ScopedIconvUnavailable {
public:
  ScopedIconvUnavailable();
  ~ScopedIconvUnavailable();
  ScopedIconvUnavailable(const ScopedIconvUnavailable &) = delete;
  ScopedIconvUnavailable &operator=(const ScopedIconvUnavailable &) = delete;
};
} // namespace vekt::net
