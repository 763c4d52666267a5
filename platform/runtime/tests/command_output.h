#pragma once

#include <array>
#include <cstdio>
#include <memory>
#include <string>

// What a shell command writes to its standard output; empty when it cannot run.
inline std::string CommandOutput(const std::string &command) {
  std::unique_ptr<FILE, int (*)(FILE *)> pipe(::popen(command.c_str(), "r"), ::pclose);
  std::string out;
  if (!pipe)
    return out;
  std::array<char, 65536> buffer;
  while (size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe.get()))
    out.append(buffer.data(), n);
  return out;
}
