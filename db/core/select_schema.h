#pragma once

#include "db/core/object.h"

#include <memory>
#include <string>
#include <vector>

// What a SELECT reads: its field references in select-list order and its
// table references in FROM order, tied together by LinkReferences.
namespace vekt::db {
/// Converts identifiers between their quoted and stored forms.
class IDbIdentifierConvertor : public virtual IInterface {
public:
  /// True when \p value must be quoted to keep its form.
  virtual bool NeedsQuoting(const std::string &value) const = 0;
  virtual bool IsQuoted(const std::string &value) const = 0;
  virtual std::string Quote(const std::string &value) const = 0;
  virtual std::string Unquote(const std::string &value) const = 0;
};

struct TDbTableRef {
  std::string Catalog;
  std::string Schema;
  std::string Table;
  std::string Alias;

  /// Catalog, schema and table that are not empty, joined by ".".
  std::string FullName() const;
};

struct TDbFieldRef {
  /// False for an expression known only by its alias.
  bool IsField = true;
  std::string Catalog;
  std::string Schema;
  std::string Table;
  std::string Field;
  std::string Alias;
  /// The table this field belongs to, owned by the same schema; null when
  /// unknown.
  TDbTableRef *TableRef = nullptr;
  /// Set once a result column has been matched to this field.
  bool Linked = false;
};

class IDbSelectSchema : public virtual IInterface {
public:
  virtual void AddField(std::unique_ptr<TDbFieldRef> field) = 0;
  /// Before the 0-based \p index (clamped to the list).
  virtual void InsertField(int index, std::unique_ptr<TDbFieldRef> field) = 0;
  /// Frees \p field when the schema holds it.
  virtual void DeleteField(const TDbFieldRef *field) = 0;
  virtual void AddTable(std::unique_ptr<TDbTableRef> table) = 0;
  /// Unquotes every name with \p convertor (when given) and ties each field
  /// to its table; "*" without a table becomes one "*" per table.
  virtual void LinkReferences(const std::shared_ptr<IDbIdentifierConvertor> &convertor) = 0;
  /// Exact, case-sensitive lookups; null when nothing matches.
  virtual TDbTableRef *FindTableByFullName(const std::string &catalog, const std::string &schema,
                                           const std::string &table) const = 0;
  virtual TDbTableRef *FindTableByShortName(const std::string &name) const = 0;
  virtual TDbFieldRef *FindFieldByShortName(const std::string &name) const = 0;
  /// The unlinked field of result column \p index (1-based) named \p name,
  /// marked linked so that each field matches one column; null when none.
  virtual TDbFieldRef *LinkFieldByIndexAndShortName(int index, const std::string &name) = 0;
  virtual int GetFieldCount() const = 0;
  virtual int GetTableCount() const = 0;
  /// 0-based.
  virtual TDbFieldRef *GetField(int index) const = 0;
  virtual TDbTableRef *GetTable(int index) const = 0;
};

class TDbSelectSchema : public TDbAbstractObject, public virtual IDbSelectSchema {
public:
  void AddField(std::unique_ptr<TDbFieldRef> field) override;
  void InsertField(int index, std::unique_ptr<TDbFieldRef> field) override;
  void DeleteField(const TDbFieldRef *field) override;
  void AddTable(std::unique_ptr<TDbTableRef> table) override;
  void LinkReferences(const std::shared_ptr<IDbIdentifierConvertor> &convertor) override;
  TDbTableRef *FindTableByFullName(const std::string &catalog, const std::string &schema,
                                   const std::string &table) const override;
  TDbTableRef *FindTableByShortName(const std::string &name) const override;
  TDbFieldRef *FindFieldByShortName(const std::string &name) const override;
  TDbFieldRef *LinkFieldByIndexAndShortName(int index, const std::string &name) override;
  int GetFieldCount() const override { return static_cast<int>(fields_.size()); }
  int GetTableCount() const override { return static_cast<int>(tables_.size()); }
  TDbFieldRef *GetField(int index) const override;
  TDbTableRef *GetTable(int index) const override;

private:
  void ConvertIdentifiers(const IDbIdentifierConvertor &convertor);

  std::vector<std::unique_ptr<TDbFieldRef>> fields_;
  std::vector<std::unique_ptr<TDbTableRef>> tables_;
};
} // namespace vekt::db
