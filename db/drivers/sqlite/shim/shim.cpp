// libvekt_sqlite28.so: the SQLite 2.8 C interface over SQLite 3, for the
// driver's binding where no genuine 2.8 library exists. It behaves as 2.8
// where the driver relies on it: every value is text, a step hands out the
// column names followed by the declared types, the catalog PRAGMAs answer in
// 2.8's forms (index_list's three columns, automatic indexes named
// "(T autoindex N)", unquoted defaults, primary-key flags of 0 and 1).
// The encryption entries and the user-function interface have no SQLite 3
// counterpart here and are not exported.
#include <sqlite3.h>

#pragma GCC visibility push(default)
#include "db/drivers/sqlite/sqlite28.h"
#pragma GCC visibility pop

#include <cctype>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Completes the header's opaque type: callers hold only a pointer to this wrapper, and the entry
// points unwrap the SQLite 3 connection inside. sqlite_open creates it, sqlite_close deletes it.
struct sqlite {
  sqlite3 *handle;
};

namespace {
enum class TPragma { None, IndexList, TableInfo };

// SQLite 3 answers index_list with more columns than these; Describe cuts the count to this.
constexpr int IndexListColumns = 3; // seq, name, unique
constexpr int TableInfoDefault = 4; // dflt_value
constexpr int TableInfoKey = 5;     // pk

// The copy comes from sqlite3_mprintf, so the caller releases it with sqlite_freemem. The "%s"
// keeps percent signs in a message from being read as formats; a null errmsg means no message is
// wanted.
void SetError(char **errmsg, const char *text) {
  if (errmsg)
    *errmsg = sqlite3_mprintf("%s", text ? text : "");
}

// The casts matter: std::tolower is undefined for the negative values a plain char may hold.
bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size())
    return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

/// "PRAGMA [schema.]name[(argument)]" of one statement's text.
struct TPragmaCall {
  std::string Schema;
  std::string Name;
  std::optional<std::string> Argument;
};

std::optional<TPragmaCall> ParsePragma(std::string_view text) {
  size_t at = 0;
  auto skipBlanks = [&] {
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at])))
      ++at;
  };
  auto word = [&] {
    size_t start = at;
    while (at < text.size() &&
           (std::isalnum(static_cast<unsigned char>(text[at])) || text[at] == '_'))
      ++at;
    return std::string(text.substr(start, at - start));
  };
  skipBlanks();
  if (!EqualsIgnoringCase(word(), "PRAGMA"))
    return std::nullopt;
  TPragmaCall call;
  skipBlanks();
  call.Name = word();
  // A dot shows that the word just read was the schema, so it moves over and the real name
  // follows.
  if (at < text.size() && text[at] == '.') {
    ++at;
    call.Schema = call.Name;
    call.Name = word();
  }
  skipBlanks();
  if (at >= text.size() || text[at] != '(')
    return call;
  ++at;
  skipBlanks();
  std::string argument;
  if (at < text.size() &&
      (text[at] == '\'' || text[at] == '"' || text[at] == '`' || text[at] == '[')) {
    char close = text[at] == '[' ? ']' : text[at];
    for (++at; at < text.size(); ++at) {
      if (text[at] == close) {
        // A doubled closing quote stands for one quote inside the name. Brackets have no such
        // escape, so the first "]" ends the argument.
        if (close != ']' && at + 1 < text.size() && text[at + 1] == close) {
          argument += close;
          ++at;
          continue;
        }
        break;
      }
      argument += text[at];
    }
  } else {
    while (at < text.size() && text[at] != ')' &&
           !std::isspace(static_cast<unsigned char>(text[at])))
      argument += text[at++];
  }
  call.Argument = argument;
  return call;
}

/// SQLite 3's "sqlite_autoindex_T_N" as 2.8 named it, "(T autoindex N)";
/// any other name unchanged.
std::string To28IndexName(const std::string &name) {
  static const std::string prefix = "sqlite_autoindex_";
  if (name.compare(0, prefix.size(), prefix) != 0)
    return name;
  // Searched from the right because table names may hold underscores:
  // "sqlite_autoindex_order_items_2" splits into "order_items" and "2", giving "(order_items
  // autoindex 2)".
  size_t underscore = name.rfind('_');
  // The underscore found may be the prefix's own last one, as in "sqlite_autoindex_t", or the
  // name's last character. Neither leaves a number to move, so the name stays.
  if (underscore < prefix.size() || underscore + 1 == name.size())
    return name;
  return "(" + name.substr(prefix.size(), underscore - prefix.size()) + " autoindex " +
         name.substr(underscore + 1) + ")";
}

/// The reverse: "(T autoindex N)" as SQLite 3 names it; empty for any other.
std::string From28IndexName(const std::string &name) {
  static const std::string marker = " autoindex ";
  if (name.size() < marker.size() + 2 || name.front() != '(' || name.back() != ')')
    return "";
  // The last marker counts, so a table name that itself contains " autoindex " stays whole.
  size_t at = name.rfind(marker);
  if (at == std::string::npos || at == 0)
    return "";
  // In "(t autoindex 1)", 15 characters long, the marker sits at 2: the table is the 1 character
  // from 1, the number starts at 13 and has 15 - 1 - 2 - 11 = 1 character. The result is
  // "sqlite_autoindex_t_1".
  return "sqlite_autoindex_" + name.substr(1, at - 1) + "_" +
         name.substr(at + marker.size(), name.size() - 1 - at - marker.size());
}

/// A default as 2.8 stored it: a quoted literal without its quotes.
std::string Unquoted(const char *value) {
  std::string text = value;
  // The length test keeps a lone quote from passing as both the opening and the closing one.
  // Unquoted defaults such as 42 or CURRENT_TIMESTAMP come back as they are.
  if (text.size() < 2 || text.front() != '\'' || text.back() != '\'')
    return text;
  std::string plain;
  for (size_t i = 1; i + 1 < text.size(); ++i) {
    plain += text[i];
    // One quote of a doubled pair has been copied, so its twin is skipped: 'it''s' becomes it's.
    if (text[i] == '\'' && text[i + 1] == '\'')
      ++i;
  }
  return plain;
}

// Doubling the inner quotes keeps an index name taken from the caller's argument a single literal:
// a'b becomes 'a''b'.
std::string Quoted(const std::string &text) {
  std::string quoted = "'";
  for (char c : text) {
    quoted += c;
    if (c == '\'')
      quoted += c;
  }
  return quoted + "'";
}
} // namespace

// Owns the prepared statement and the storage behind the pointers sqlite_step hands out. Names
// stay valid until sqlite_finalize, a row's values only until the next step, reset or finalize. A
// null statement stands for text with nothing to run.
struct sqlite_vm {
  sqlite3_stmt *statement = nullptr;
  TPragma pragma = TPragma::None;
  bool described = false;
  int columns = 0;
  // Names, then the declared types (null where none), as handed out.
  std::vector<std::string> heads;
  // Parallel to heads. It is needed because heads stores "" for a missing type, which alone could
  // not be told from a real empty text.
  std::vector<bool> typed;
  std::vector<const char *> names;
  std::vector<const char *> values;
  std::vector<std::string> rewritten;

  // Runs once, on the first step that answers, and later steps hand out the same pointers. For
  // "SELECT a, 1 + 1" with a INTEGER, heads holds two names, "INTEGER" and "", and names[3] is
  // null because an expression has no declared type.
  void Describe() {
    if (described || !statement)
      return;
    described = true;
    columns = sqlite3_column_count(statement);
    if (pragma == TPragma::IndexList && columns > IndexListColumns)
      columns = IndexListColumns;
    heads.resize(2 * columns);
    typed.assign(2 * columns, true);
    for (int i = 0; i < columns; ++i) {
      const char *name = sqlite3_column_name(statement, i);
      heads[i] = name ? name : "";
      const char *type = sqlite3_column_decltype(statement, i);
      typed[columns + i] = type != nullptr;
      heads[columns + i] = type ? type : "";
    }
    // The pointers are taken only now that heads is complete; changing heads afterwards would
    // leave them dangling.
    names.resize(2 * columns);
    for (int i = 0; i < 2 * columns; ++i)
      names[i] = typed[i] ? heads[i].c_str() : nullptr;
    values.assign(columns, nullptr);
    rewritten.resize(columns);
  }

  // sqlite3_column_text converts each value to text and gives null for NULL. The texts belong to
  // the statement, so a changed one has to be kept in rewritten for its pointer to last as long as
  // the row.
  void ReadRow() {
    for (int i = 0; i < columns; ++i)
      values[i] = reinterpret_cast<const char *>(sqlite3_column_text(statement, i));
    auto replace = [&](int column, std::string text) {
      rewritten[column] = std::move(text);
      values[column] = rewritten[column].c_str();
    };
    if (pragma == TPragma::IndexList && columns > 1 && values[1])
      replace(1, To28IndexName(values[1]));
    if (pragma == TPragma::TableInfo && columns > TableInfoKey) {
      if (values[TableInfoDefault])
        replace(TableInfoDefault, Unquoted(values[TableInfoDefault]));
      // SQLite 3 gives a column's position within the key here, so the second column of a
      // two-column key reads "2"; any non-zero position becomes "1".
      if (values[TableInfoKey] && std::strcmp(values[TableInfoKey], "0") != 0)
        replace(TableInfoKey, "1");
    }
  }
};

namespace {
int Prepare(sqlite3 *db, const std::string &sql, sqlite3_stmt **statement) {
  return sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), statement, nullptr);
}
} // namespace

extern "C" {
sqlite *sqlite_open(const char *filename, int /*mode*/, char **errmsg) {
  if (errmsg)
    *errmsg = nullptr;
  sqlite3 *db = nullptr;
  int rc = sqlite3_open_v2(filename, &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  // Reading the schema now makes a file that is no database fail here, as
  // 2.8 did.
  if (rc == SQLITE_OK)
    rc = sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr);
  // A failed open usually still yields a connection, which holds the message and must be closed.
  // The message is therefore copied before the close; without a connection the text comes from the
  // code alone.
  if (rc != SQLITE_OK) {
    SetError(errmsg, db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
    sqlite3_close_v2(db);
    return nullptr;
  }
  return new sqlite{db};
}

void sqlite_close(sqlite *db) {
  if (!db)
    return;
  // Statements not yet finalized keep the connection until they are.
  sqlite3_close_v2(db->handle);
  // The wrapper can go while statements are still held: sqlite_finalize and sqlite_reset reach the
  // connection through the statement, not through this object.
  delete db;
}

// Compiles the first statement of the text and points tail just past it. On failure *vm stays null
// and errmsg carries the reason. Blank text succeeds with a machine that has no statement, which
// the other calls check for.
int sqlite_compile(sqlite *db, const char *sql, const char **tail, sqlite_vm **vm, char **errmsg) {
  if (errmsg)
    *errmsg = nullptr;
  *vm = nullptr;
  sqlite3_stmt *statement = nullptr;
  const char *end = sql;
  int rc = sqlite3_prepare_v2(db->handle, sql, -1, &statement, &end);
  if (tail)
    *tail = end;
  if (rc != SQLITE_OK) {
    SetError(errmsg, sqlite3_errmsg(db->handle));
    return rc & 0xFF;
  }
  auto *machine = new sqlite_vm;
  machine->statement = statement;
  if (auto call = ParsePragma(std::string_view(sql, end - sql))) {
    if (EqualsIgnoringCase(call->Name, "index_list"))
      machine->pragma = TPragma::IndexList;
    else if (EqualsIgnoringCase(call->Name, "table_info"))
      machine->pragma = TPragma::TableInfo;
    else if (EqualsIgnoringCase(call->Name, "index_info") && call->Argument) {
      std::string index = From28IndexName(*call->Argument);
      if (!index.empty()) {
        std::string text = "PRAGMA " + (call->Schema.empty() ? "" : call->Schema + ".") +
                           "index_info(" + Quoted(index) + ")";
        sqlite3_stmt *renamed = nullptr;
        rc = Prepare(db->handle, text, &renamed);
        // The machine has not been handed out yet, so both it and the first statement are released
        // here.
        if (rc != SQLITE_OK) {
          SetError(errmsg, sqlite3_errmsg(db->handle));
          sqlite3_finalize(statement);
          delete machine;
          return rc & 0xFF;
        }
        sqlite3_finalize(statement);
        machine->statement = renamed;
      }
    }
  }
  *vm = machine;
  return SQLITE_OK;
}

int sqlite_step(sqlite_vm *vm, int *columnCount, const char ***values, const char ***columnNames) {
  // The mask keeps the primary code of an extended one: 1555 & 0xFF is 19, SQLITE_CONSTRAINT.
  // SQLITE_ROW and SQLITE_DONE fit in the low byte and pass unchanged.
  int rc = vm->statement ? sqlite3_step(vm->statement) & 0xFF : SQLITE_DONE;
  const bool answered = rc == SQLITE_ROW || rc == SQLITE_DONE;
  if (answered)
    vm->Describe();
  if (rc == SQLITE_ROW)
    vm->ReadRow();
  // A query without rows still reports its columns and names on SQLITE_DONE, with values null. A
  // statement that returns no columns reports 0, and so does a failed step.
  if (columnCount)
    *columnCount = answered ? vm->columns : 0;
  if (columnNames)
    *columnNames = answered && vm->columns > 0 ? vm->names.data() : nullptr;
  if (values)
    *values = rc == SQLITE_ROW ? vm->values.data() : nullptr;
  return rc;
}

// Releases the machine whatever the result, so vm must not be used afterwards, even when an error
// is returned. That error is the one the last step met.
int sqlite_finalize(sqlite_vm *vm, char **errmsg) {
  if (errmsg)
    *errmsg = nullptr;
  int rc = SQLITE_OK;
  if (vm->statement) {
    // The message first: finalizing the last statement of a closed
    // connection frees the connection.
    std::string message = sqlite3_errmsg(sqlite3_db_handle(vm->statement));
    rc = sqlite3_finalize(vm->statement) & 0xFF;
    if (rc != SQLITE_OK)
      SetError(errmsg, message.c_str());
  }
  delete vm;
  return rc;
}

int sqlite_reset(sqlite_vm *vm, char **errmsg) {
  if (errmsg)
    *errmsg = nullptr;
  if (!vm->statement)
    return SQLITE_OK;
  int rc = sqlite3_reset(vm->statement) & 0xFF;
  if (rc != SQLITE_OK)
    SetError(errmsg, sqlite3_errmsg(sqlite3_db_handle(vm->statement)));
  return rc;
}

// A length of 6 with "hello" binds five bytes; 0 binds an empty text, not NULL. Without copy, the
// caller's buffer must stay unchanged until the parameter is bound again or the statement
// finalized.
int sqlite_bind(sqlite_vm *vm, int index, const char *value, int length, int copy) {
  if (!vm->statement)
    return SQLITE_RANGE;
  if (!value)
    return sqlite3_bind_null(vm->statement, index) & 0xFF;
  // 2.8 counts the terminating zero in the length; negative means strlen.
  int bytes = length < 0 ? -1 : length > 0 ? length - 1 : 0;
  return sqlite3_bind_text(vm->statement, index, value, bytes,
                           copy ? SQLITE_TRANSIENT : SQLITE_STATIC) &
         0xFF;
}

// Runs the statements of the text in turn and stops at the first failure; the ones before it have
// already run. The callback sees rows only, so a query without rows never calls it.
int sqlite_exec(sqlite *db, const char *sql, sqlite_callback callback, void *arg, char **errmsg) {
  if (errmsg)
    *errmsg = nullptr;
  const char *rest = sql;
  while (rest && *rest) {
    sqlite_vm *vm = nullptr;
    const char *tail = nullptr;
    int rc = sqlite_compile(db, rest, &tail, &vm, errmsg);
    if (rc != SQLITE_OK)
      return rc;
    int columns = 0;
    const char **values = nullptr;
    const char **names = nullptr;
    while ((rc = sqlite_step(vm, &columns, &values, &names)) == SQLITE_ROW) {
      if (callback &&
          callback(arg, columns, const_cast<char **>(values), const_cast<char **>(names)) != 0) {
        sqlite_finalize(vm, nullptr);
        SetError(errmsg, sqlite3_errstr(SQLITE_ABORT));
        return SQLITE_ABORT;
      }
    }
    // A failed step also ends the loop above; its code and message are picked up here.
    rc = sqlite_finalize(vm, errmsg);
    if (rc != SQLITE_OK)
      return rc;
    // A compile that consumed nothing would repeat forever, so the loop ends.
    if (tail == rest)
      break;
    rest = tail;
  }
  return SQLITE_OK;
}

// Returns one flat array, names first and then the rows: 2 rows of 3 columns make 3 + 6 = 9 cells,
// with the first row at result[3]. The caller releases it with sqlite_free_table.
int sqlite_get_table(sqlite *db, const char *sql, char ***result, int *nrow, int *ncolumn,
                     char **errmsg) {
  struct TTable {
    std::vector<std::string> cells;
    std::vector<bool> nulls;
    int columns = 0;
    int rows = 0;
  } table;
  auto collect = [](void *arg, int columns, char **values, char **names) {
    auto &t = *static_cast<TTable *>(arg);
    // Names are taken with the first row, so an answer without rows has neither names nor columns.
    // Reading just the first columns entries leaves out the declared types that follow them.
    if (t.rows == 0) {
      t.columns = columns;
      for (int i = 0; i < columns; ++i) {
        t.cells.emplace_back(names[i] ? names[i] : "");
        t.nulls.push_back(names[i] == nullptr);
      }
    }
    for (int i = 0; i < t.columns && i < columns; ++i) {
      t.cells.emplace_back(values[i] ? values[i] : "");
      t.nulls.push_back(values[i] == nullptr);
    }
    ++t.rows;
    return 0;
  };
  *result = nullptr;
  *nrow = 0;
  *ncolumn = 0;
  int rc = sqlite_exec(db, sql, collect, &table, errmsg);
  if (rc != SQLITE_OK)
    return rc;
  // One hidden slot before the answer holds the number of cells.
  size_t count = table.cells.size();
  auto **cells = static_cast<char **>(sqlite3_malloc64((count + 1) * sizeof(char *)));
  if (!cells)
    return SQLITE_NOMEM;
  cells[0] = reinterpret_cast<char *>(static_cast<uintptr_t>(count));
  for (size_t i = 0; i < count; ++i)
    cells[i + 1] = table.nulls[i] ? nullptr : sqlite3_mprintf("%s", table.cells[i].c_str());
  *result = cells + 1;
  *nrow = table.rows;
  *ncolumn = table.columns;
  return SQLITE_OK;
}

void sqlite_free_table(char **result) {
  if (!result)
    return;
  // Steps back to the hidden slot, which is where the allocation starts and the cell count is
  // kept. Only a pointer from sqlite_get_table may come here.
  char **cells = result - 1;
  size_t count = reinterpret_cast<uintptr_t>(cells[0]);
  for (size_t i = 0; i < count; ++i)
    sqlite3_free(result[i]);
  sqlite3_free(cells);
}

int sqlite_last_insert_rowid(sqlite *db) {
  return static_cast<int>(sqlite3_last_insert_rowid(db->handle));
}

int sqlite_changes(sqlite *db) {
  return sqlite3_changes(db->handle);
}

// The same counter as sqlite_changes, since SQLite 3 already counts for the latest completed
// INSERT, UPDATE or DELETE.
int sqlite_last_statement_changes(sqlite *db) {
  return sqlite3_changes(db->handle);
}

// The text is the library's own constant and must not go to sqlite_freemem.
const char *sqlite_error_string(int code) {
  return sqlite3_errstr(code);
}

void sqlite_interrupt(sqlite *db) {
  sqlite3_interrupt(db->handle);
}

int sqlite_complete(const char *sql) {
  return sqlite3_complete(sql);
}

void sqlite_busy_timeout(sqlite *db, int ms) {
  sqlite3_busy_timeout(db->handle, ms);
}

void sqlite_freemem(void *p) {
  sqlite3_free(p);
}

// Reports the SQLite 3 library underneath, not a 2.8 number.
const char *sqlite_libversion(void) {
  return sqlite3_libversion();
}

int sqlite_set_authorizer(sqlite *db,
                          int (*xAuth)(void *, int, const char *, const char *, const char *,
                                       const char *),
                          void *userData) {
  return sqlite3_set_authorizer(db->handle, xAuth, userData);
}

void *sqlite_trace(sqlite *db, void (*xTrace)(void *, const char *), void *arg) {
  return sqlite3_trace(db->handle, xTrace, arg);
}

void sqlite_progress_handler(sqlite *db, int instructions, int (*handler)(void *), void *arg) {
  sqlite3_progress_handler(db->handle, instructions, handler, arg);
}

void *sqlite_commit_hook(sqlite *db, int (*hook)(void *), void *arg) {
  return sqlite3_commit_hook(db->handle, hook, arg);
}
}
