#pragma once

// The sales database of scripts/with-postgresql: its names, psql as an
// independent reader, and a private copy for a test that writes.

#include "db/postgresql/tests/server.h"

#include <string>
#include <vector>

namespace vekt::app::test {
using db::postgresql::test::Env;

/// The rows \p sql gives in \p database, read by psql as the server's
/// administrator, in Windows-1252; NULL reads as "".
inline std::vector<std::vector<std::string>> PsqlRows(const std::string &sql,
                                                      const std::string &database) {
  int status = 0;
  // Unit and record separators: the texts hold "|" and line breaks.
  const std::string out = vekt::testing::CommandOutput(
      "PGCLIENTENCODING=WIN1252 PGPASSWORD=" +
          vekt::testing::ShellQuote(Env("VEKT_TEST_PG_PASSWORD")) +
          " psql -X -A -t -q -v ON_ERROR_STOP=1 -F \"$(printf '\\037')\" -R \"$(printf '\\036')\"" +
          " -h 127.0.0.1 -p " + Env("VEKT_TEST_PG_PORT") + " -U " + Env("VEKT_TEST_PG_USER") +
          " -d " + database + " -c " + vekt::testing::ShellQuote(sql),
      &status);
  if (status != 0)
    throw std::runtime_error("psql failed: " + sql);
  std::vector<std::vector<std::string>> rows;
  size_t start = 0;
  while (start < out.size()) {
    size_t end = out.find('\x1e', start);
    if (end == std::string::npos)
      end = out.size();
    std::string line = out.substr(start, end - start);
    if (end == out.size() && !line.empty() && line.back() == '\n') // psql's last line break
      line.pop_back();
    std::vector<std::string> row;
    size_t field = 0;
    for (size_t sep; (sep = line.find('\x1f', field)) != std::string::npos; field = sep + 1)
      row.push_back(line.substr(field, sep - field));
    row.push_back(line.substr(field));
    rows.push_back(std::move(row));
    start = end + 1;
  }
  return rows;
}

/// The one row of \p sql. \throws std::runtime_error for another count.
inline std::vector<std::string> PsqlRow(const std::string &sql, const std::string &database) {
  std::vector<std::vector<std::string>> rows = PsqlRows(sql, database);
  if (rows.size() != 1)
    throw std::runtime_error("not one row: " + sql);
  return rows[0];
}
} // namespace vekt::app::test
