/*
 * Holds the field and table references of a SELECT and works out which table each field belongs
 * to. Fields and tables are added first; LinkReferences then unquotes the names and rebuilds the
 * field list with table pointers, after which the lookups compare the stored names exactly. The
 * schema owns both lists, so the raw pointers it hands out last only as long as the entry behind
 * them.
 */
#include "db/core/select_schema.h"

#include "db/core/messages.h"
#include "platform/runtime/exception.h"
#include "platform/runtime/format.h"

#include <algorithm>

namespace vekt::db {
std::string TDbTableRef::FullName() const {
  std::string name;
  for (const std::string *part : {&Catalog, &Schema, &Table}) {
    if (part->empty())
      continue;
    if (!name.empty())
      name += '.';
    name += *part;
  }
  return name;
}

void TDbSelectSchema::AddField(std::unique_ptr<TDbFieldRef> field) {
  fields_.push_back(std::move(field));
}

void TDbSelectSchema::InsertField(int index, std::unique_ptr<TDbFieldRef> field) {
  // With three fields, index 9 appends and index -1 inserts at the front.
  index = std::clamp(index, 0, GetFieldCount());
  fields_.insert(fields_.begin() + index, std::move(field));
}

void TDbSelectSchema::DeleteField(const TDbFieldRef *field) {
  // Compares addresses, not names, so a pointer the schema does not hold removes nothing.
  std::erase_if(fields_, [&](const auto &f) { return f.get() == field; });
}

void TDbSelectSchema::AddTable(std::unique_ptr<TDbTableRef> table) {
  tables_.push_back(std::move(table));
}

TDbFieldRef *TDbSelectSchema::GetField(int index) const {
  if (index < 0 || index >= GetFieldCount())
    throw runtime::EListError(runtime::Format(SListIndexError, index));
  return fields_[static_cast<size_t>(index)].get();
}

TDbTableRef *TDbSelectSchema::GetTable(int index) const {
  if (index < 0 || index >= GetTableCount())
    throw runtime::EListError(runtime::Format(SListIndexError, index));
  return tables_[static_cast<size_t>(index)].get();
}

void TDbSelectSchema::ConvertIdentifiers(const IDbIdentifierConvertor &convertor) {
  // Fields and tables are converted alike, because the Find methods compare the two with plain
  // equality.
  for (auto &field : fields_)
    for (std::string *name :
         {&field->Catalog, &field->Schema, &field->Table, &field->Field, &field->Alias})
      *name = convertor.Unquote(*name);
  for (auto &table : tables_)
    for (std::string *name : {&table->Catalog, &table->Schema, &table->Table, &table->Alias})
      *name = convertor.Unquote(*name);
}

void TDbSelectSchema::LinkReferences(const std::shared_ptr<IDbIdentifierConvertor> &convertor) {
  if (convertor)
    ConvertIdentifiers(*convertor);
  // A new list is built because one "*" may turn into several fields; select-list order is kept.
  std::vector<std::unique_ptr<TDbFieldRef>> linked;
  for (auto &field : fields_) {
    if (!field->IsField) {
      linked.push_back(std::move(field));
      continue;
    }
    TDbTableRef *table = nullptr;
    if (!field->Schema.empty() && !field->Table.empty()) {
      table = FindTableByFullName(field->Catalog, field->Schema, field->Table);
    } else if (!field->Table.empty()) {
      table = FindTableByShortName(field->Table);
    } else if (field->Field == "*") {
      // With tables a and b, "*" becomes a.* and b.* in FROM order; with no tables it adds
      // nothing.
      for (auto &t : tables_)
        linked.push_back(std::make_unique<TDbFieldRef>(
            TDbFieldRef{true, t->Catalog, t->Schema, t->Table, "*", "", t.get(), false}));
      continue;
    }
    // The new field takes the table's own names: for a table users with alias u, "u.id" ends up
    // with Table "users".
    if (table)
      linked.push_back(std::make_unique<TDbFieldRef>(
          TDbFieldRef{true, table->Catalog, table->Schema, table->Table, field->Field, field->Alias,
                      table, false}));
    else {
      field->TableRef = nullptr;
      linked.push_back(std::move(field));
    }
  }
  // Frees the fields that were replaced, so field pointers fetched before linking may dangle.
  fields_ = std::move(linked);
}

TDbTableRef *TDbSelectSchema::FindTableByFullName(const std::string &, const std::string &schema,
                                                  const std::string &table) const {
  // An exact schema match wins; only then does a table listed without a schema match, so "s.t" can
  // still find a plain "t". The catalog takes no part.
  for (const auto &t : tables_)
    if (t->Schema == schema && t->Table == table)
      return t.get();
  for (const auto &t : tables_)
    if (t->Schema.empty() && t->Table == table)
      return t.get();
  return nullptr;
}

TDbTableRef *TDbSelectSchema::FindTableByShortName(const std::string &name) const {
  // Aliases go first: in "FROM a b, b c" the name "b" means table a.
  for (const auto &t : tables_)
    if (t->Alias == name)
      return t.get();
  for (const auto &t : tables_)
    if (t->Table == name)
      return t.get();
  return nullptr;
}

TDbFieldRef *TDbSelectSchema::FindFieldByShortName(const std::string &name) const {
  // An empty name would otherwise match the first field that has no alias.
  if (name.empty())
    return nullptr;
  for (const auto &f : fields_)
    if (f->Alias == name)
      return f.get();
  for (const auto &f : fields_)
    if (f->Field == name)
      return f.get();
  return nullptr;
}

TDbFieldRef *TDbSelectSchema::LinkFieldByIndexAndShortName(int index, const std::string &name) {
  if (name.empty())
    return nullptr;
  auto take = [](TDbFieldRef *field) {
    // The mark stays set, so a repeated call for the same column goes on to another field or
    // returns null.
    field->Linked = true;
    return field;
  };
  // The field at the column's own position is tried first, which pairs "SELECT id, id" in order.
  // The searches below cover lists whose positions have shifted, for instance by an unexpanded
  // "*".
  if (index >= 1 && index <= GetFieldCount()) {
    TDbFieldRef *field = fields_[static_cast<size_t>(index - 1)].get();
    if (!field->Linked && (field->Alias == name || field->Field == name))
      return take(field);
  }
  for (const auto &f : fields_)
    if (!f->Linked && f->Alias == name)
      return take(f.get());
  // Covers result columns that are named with their qualifier, such as "t.id".
  for (const auto &f : fields_)
    if (!f->Linked && f->TableRef &&
        (f->TableRef->Alias + "." + f->Field == name ||
         f->TableRef->Table + "." + f->Field == name))
      return take(f.get());
  for (const auto &f : fields_)
    if (!f->Linked && f->Field == name)
      return take(f.get());
  return nullptr;
}
} // namespace vekt::db
