#include "net/iconv_binding.h"

#include <atomic>
#include <cerrno>
#include <iconv.h>
#include <mutex>

namespace vekt::net {
namespace {
struct Binding {
  std::mutex lock; // serialises binding and unbinding
  std::atomic<bool> loaded{false};
  std::atomic<bool> unavailable{false}; // the test switch
  std::atomic<bool> switchedOff{false};
  iconv_t (*open)(const char *, const char *) = nullptr;
  size_t (*convert)(iconv_t, char **, size_t *, char **, size_t *) = nullptr;
  int (*close)(iconv_t) = nullptr;
};
} // namespace

static Binding &TheBinding() {
  static Binding binding;
  return binding;
}

TIconvHandle IconvInvalidHandle() {
  return reinterpret_cast<TIconvHandle>(-1);
}

// glibc carries iconv in the C library itself, which is always loaded: binding
// means taking its entry points.
bool InitIconvBinding() {
  Binding &b = TheBinding();
  const std::lock_guard<std::mutex> guard(b.lock);
  if (b.unavailable)
    return false;
  if (!b.loaded) {
    b.open = &::iconv_open;
    b.convert = &::iconv;
    b.close = &::iconv_close;
    b.loaded = true;
  }
  return true;
}

void FreeIconvBinding() {
  Binding &b = TheBinding();
  const std::lock_guard<std::mutex> guard(b.lock);
  b.loaded = false;
  b.open = nullptr;
  b.convert = nullptr;
  b.close = nullptr;
}

bool IconvSwitchedOff() {
  return TheBinding().switchedOff;
}
void SwitchIconvOff() {
  TheBinding().switchedOff = true;
}

TIconvHandle IconvOpen(std::string_view to, std::string_view from) {
  if (!InitIconvBinding())
    return IconvInvalidHandle();
  return TheBinding().open(std::string(to).c_str(), std::string(from).c_str());
}

TIconvHandle IconvOpenIgnore(std::string_view to, std::string_view from) {
  return IconvOpen(std::string(to) + "//IGNORE", from);
}

TIconvHandle IconvOpenTranslit(std::string_view to, std::string_view from) {
  return IconvOpen(std::string(to) + "//IGNORE//TRANSLIT", from);
}

int IconvConvert(TIconvHandle handle, std::string_view input, std::string &output) {
  output.clear();
  if (handle == IconvInvalidHandle() || !InitIconvBinding())
    return 0;
  std::string buffer(input.size() * 4, '\0');
  std::string source(input); // iconv's input pointer is not const
  char *in = source.data();
  size_t inLeft = source.size();
  char *out = buffer.data();
  size_t outLeft = buffer.size();
  // With //IGNORE, glibc skips what it cannot convert yet answers -1 (EILSEQ),
  // sometimes before the end of the input: go on while it makes progress, and
  // keep what it wrote.
  while (inLeft > 0) {
    const size_t before = inLeft;
    if (TheBinding().convert(handle, &in, &inLeft, &out, &outLeft) != static_cast<size_t>(-1))
      break;
    if (errno != EILSEQ || inLeft == before)
      break;
  }
  buffer.resize(buffer.size() - outLeft);
  output = std::move(buffer);
  return static_cast<int>(source.size() - inLeft);
}

int IconvClose(TIconvHandle &handle) {
  if (handle == IconvInvalidHandle())
    return 0;
  if (!InitIconvBinding())
    return -1;
  const int result = TheBinding().close(handle);
  handle = IconvInvalidHandle();
  return result;
}

ScopedIconvUnavailable::ScopedIconvUnavailable() {
  TheBinding().unavailable = true;
  FreeIconvBinding();
}

ScopedIconvUnavailable::~ScopedIconvUnavailable() {
  TheBinding().unavailable = false;
  TheBinding().switchedOff = false;
}
} // namespace vekt::net
