#pragma once

// The OEM code page of Brazilian Windows (850) against our Windows-1252
// text, for datasets that translate their texts. A character the other code
// page lacks becomes '?'.
namespace vekt::db::components {
char AnsiToOemChar(char c);
char OemToAnsiChar(char c);
} // namespace vekt::db::components
