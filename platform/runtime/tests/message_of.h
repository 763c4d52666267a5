#pragma once

#include <string>

// The message of the \p E that \p call raises, or "(no exception)". An
// exception of any other class goes on to the test, which then fails.
template <class E, class Call> std::string MessageOf(Call &&call) {
  try {
    call();
  } catch (const E &e) {
    return e.what();
  }
  return "(no exception)";
}
