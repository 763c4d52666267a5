#pragma once

#include "db/core/tokenizer.h"
#include "platform/runtime/string_list.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

// A dataset's SQL text: its lines, and the statements and named parameters
// parsed from them on every change.
namespace vekt::db::components {
class TDbConnection;

/// One statement of a SQL text, its ":name" markers replaced by "?".
class TDbSQLStatement {
public:
  TDbSQLStatement(std::string sql, std::vector<int> paramIndexes,
                  const runtime::TStringList &params)
      : sql_(std::move(sql)), paramIndexes_(std::move(paramIndexes)), params_(&params) {}

  const std::string &SQL() const { return sql_; }
  /// The number of "?" markers.
  int ParamCount() const { return static_cast<int>(paramIndexes_.size()); }
  /// The name the \p index-th marker (0-based) stands for.
  std::string ParamNames(int index) const;
  /// The names of every marker in order; a name used twice is there twice.
  std::vector<std::string> ParamNamesArray() const;

private:
  std::string sql_;
  std::vector<int> paramIndexes_;
  const runtime::TStringList *params_;
};

/// A SQL text, kept byte for byte as given: its line breaks (LF, CR, CR LF)
/// reach the server as written. With MultiStatements it is cut at each ";"
/// the server behind reads as one; for a server its tokenizer does not know
/// it is not cut. Every change outside a BeginUpdate/EndUpdate bracket
/// re-parses the text and then calls OnChange.
class TDbSQLStrings {
public:
  /// The connection component whose open session, or else whose driver (by
  /// the session its properties would open), tokenizes the text; null, or
  /// one without a driver for its protocol, leaves the generic SQL tokenizer.
  using TConnectionSource = std::function<TDbConnection *()>;

  TDbSQLStrings() = default;
  TDbSQLStrings(const TDbSQLStrings &) = delete;
  TDbSQLStrings &operator=(const TDbSQLStrings &) = delete;

  const std::string &Text() const { return text_; }
  /// \throws EDbDatabaseError "Incorrect token followed by \":\"" for a ":"
  /// before anything but a name; the text is kept all the same.
  void SetText(std::string_view text);
  /// Appends \p line as a line of its own: after a line feed, unless it is
  /// the first line or the text given ends with its own line break.
  void Add(std::string_view line);
  void Clear();
  /// Replaces the text with \p strings' lines joined by line feeds.
  void Assign(const runtime::TStringList &strings);
  void BeginUpdate() { ++updateCount_; }
  void EndUpdate();

  bool ParamCheck() const { return paramCheck_; }
  void SetParamCheck(bool value);
  bool MultiStatements() const { return multiStatements_; }
  void SetMultiStatements(bool value);
  void SetConnectionSource(TConnectionSource source);
  /// Cuts the text again, and calls OnChange, when the connection's
  /// tokenizer is no longer the one it was cut with: a connection set,
  /// changed or opened, another protocol.
  void Recut();

  /// The distinct parameter names in order of first use, each spelled as
  /// first written.
  int ParamCount() const { return params_.Count(); }
  const std::string &ParamNames(int index) const { return params_[index]; }
  int StatementCount() const { return static_cast<int>(statements_.size()); }
  const TDbSQLStatement &Statements(int index) const;
  /// The index of \p name, compared as a dataset's parameters are (letter
  /// case ignored, accented letters too); -1 when absent.
  int FindParam(std::string_view name) const;

  std::function<void()> OnChange;

private:
  void Changed();
  void RebuildAll();
  std::shared_ptr<IDbTokenizer> Tokenizer() const;

  std::string text_;
  /// Whether the text's last line is still open: a line added next goes
  /// after a line feed.
  bool lineOpen_ = false;
  bool paramCheck_ = true;
  bool multiStatements_ = true;
  TConnectionSource connectionSource_;
  /// The tokenizer of the last cut; null when the text needed none.
  std::shared_ptr<IDbTokenizer> cutWith_;
  int updateCount_ = 0;
  runtime::TStringList params_;
  std::vector<std::unique_ptr<TDbSQLStatement>> statements_;
};

/// The generic SQL tokenizer every dataset shares, made on first use.
const std::shared_ptr<IDbTokenizer> &CommonTokenizer();
} // namespace vekt::db::components
