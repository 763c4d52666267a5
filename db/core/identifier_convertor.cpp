/*
 * Decides from the metadata's case rules and keywords whether a name can stand bare in SQL, and
 * adds or strips quotes accordingly. Quoting goes through NeedsQuoting first, so a name that needs
 * no quotes comes back unchanged. The metadata is asked again on each call, since no answer is
 * kept here.
 */
#include "db/core/identifier_convertor.h"

#include "platform/runtime/text.h"

namespace vekt::db {
// Digits and underscores fit either case, and bytes outside ASCII fit neither.
static bool IsLowerCaseName(const std::string &value) {
  for (char c : value)
    if (!((c >= '0' && c <= '9') || c == '_' || (c >= 'a' && c <= 'z')))
      return false;
  return true;
}

static bool IsUpperCaseName(const std::string &value) {
  for (char c : value)
    if (!((c >= '0' && c <= '9') || c == '_' || (c >= 'A' && c <= 'Z')))
      return false;
  return true;
}

static bool HasSpecialChars(const std::string &value) {
  for (char c : value)
    if (!((c >= '0' && c <= '9') || c == '_' || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')))
      return true;
  return false;
}

bool TDbDefaultIdentifierConvertor::NeedsQuoting(const std::string &value) const {
  if (value.empty())
    return false;
  if (HasSpecialChars(value))
    return true;
  bool result;
  // A name without letters, such as "_1", passes both case tests and is judged here as lower case.
  if (IsLowerCaseName(value))
    result = !metadata_->StoresLowerCaseIdentifiers();
  else if (IsUpperCaseName(value))
    result = !metadata_->StoresUpperCaseIdentifiers();
  else
    result = !metadata_->StoresMixedCaseIdentifiers();
  if (!result) {
    // Commas around both list and name force whole-word matches: "or" becomes ",or,", which
    // ",order," does not contain.
    const std::string keywords =
        ",insert,update,delete,select,drop,create,from,set,values,where,order,group,by,having,"
        "into,as,table,index,primary,key,on,is,null,char,varchar,integer,number," +
        runtime::LowerCase(metadata_->GetSQLKeywords()) + ",";
    result = keywords.find("," + runtime::LowerCase(value) + ",") != std::string::npos;
  }
  return result;
}

bool TDbDefaultIdentifierConvertor::IsQuoted(const std::string &value) const {
  const std::string quote = metadata_->GetIdentifierQuoteString();
  return !quote.empty() && !value.empty() && value[0] == quote[0];
}

std::string TDbDefaultIdentifierConvertor::Quote(const std::string &value) const {
  if (!NeedsQuoting(value))
    return value;
  const std::string quote = metadata_->GetIdentifierQuoteString();
  // Two characters are an opening and a closing quote, as in "[]"; a single one serves at both
  // ends.
  if (quote.size() >= 2)
    return quote[0] + value + quote[1];
  if (quote.size() == 1)
    return quote[0] + value + quote[0];
  return value;
}

std::string TDbDefaultIdentifierConvertor::Unquote(const std::string &value) const {
  if (IsQuoted(value)) {
    std::string result = value.size() >= 2 ? value.substr(1, value.size() - 2) : std::string();
    // Mixed-case storage is tested first and wins; with no rule reported, the text keeps its case.
    if (!metadata_->StoresMixedCaseQuotedIdentifiers()) {
      if (metadata_->StoresLowerCaseQuotedIdentifiers())
        result = runtime::LowerCase(result);
      else if (metadata_->StoresUpperCaseQuotedIdentifiers())
        result = runtime::UpperCase(result);
    }
    return result;
  }
  if (!metadata_->StoresMixedCaseIdentifiers()) {
    if (metadata_->StoresLowerCaseIdentifiers())
      return runtime::LowerCase(value);
    if (metadata_->StoresUpperCaseIdentifiers())
      return runtime::UpperCase(value);
  }
  return value;
}

std::string QuotedIdentifier(const IDbIdentifierConvertor &convertor, const std::string &name,
                             char quote) {
  if (!convertor.NeedsQuoting(name))
    return name;
  const std::string single(1, quote);
  // Doubling cannot change Quote's own NeedsQuoting answer: with a double quote as the mark, a"b
  // becomes a""b, still special, and then "a""b".
  return convertor.Quote(
      runtime::StringReplace(name, single, single + single, runtime::rfReplaceAll));
}
} // namespace vekt::db
