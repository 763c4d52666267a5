/*
 * Translates single characters between the two code pages through tables covering bytes 128 to
 * 255.
 */
#include "db/components/oem_code_page.h"

namespace vekt::db::components {
#include "db/components/oem_code_page.inc"

// Below 128 both code pages are ASCII.
static char Map(const unsigned char (&table)[128], char c) {
  // Unsigned first: a signed char 0xE3 becomes 227, table index 99.
  const auto byte = static_cast<unsigned char>(c);
  return byte < 128 ? c : static_cast<char>(table[byte - 128]);
}

char AnsiToOemChar(char c) {
  return Map(kAnsiToOem, c);
}

char OemToAnsiChar(char c) {
  return Map(kOemToAnsi, c);
}
} // namespace vekt::db::components
