/*
 * Pins down the object base class, the list, its read-only view, its iterator and the hash map,
 * along with the message table they raise their errors from. Lists hold shared interface
 * references, so much here turns on whether two references count as equal: boxed values match by
 * content, plain objects by identity. Views and iterators read the live collection instead of a
 * copy, which the tests show by changing the list after the view or iterator was made. Error texts
 * are compared whole, since they name the offending index or size.
 */
#include <gtest/gtest.h>

#include "db/core/collections.h"
#include "db/core/messages.h"
#include "db/core/variant.h"
#include "platform/runtime/text.h"

#include "platform/testing/test_support.h"

#include <functional>
#include <set>

using namespace vekt;
using namespace vekt::db;
using vekt::testing::MessageOf;

namespace {
// A plain object: found by identity only.
class TPlain : public TDbAbstractObject {};
// An interface reference that is no IDbObject.
class TBare : public IInterface {};
} // namespace

// Boxes a text as a variant value. The tests search with a freshly boxed text, so a hit shows a
// match by value.
static std::shared_ptr<IInterface> Text(const std::string &text) {
  return TDbAnyValue::CreateWithString(text);
}

TEST(DbMessages, TheTableHoldsEightyOneDistinctTexts) {
  // The set compares contents, not pointers, so two messages with the same text would leave it
  // smaller than the array. A new message has to raise both counts.
  std::set<std::string> texts(std::begin(kAllMessages), std::end(kAllMessages));
  EXPECT_EQ(std::size(kAllMessages), 81u);
  EXPECT_EQ(texts.size(), 81u);
  // The system's own spellings, kept.
  EXPECT_STREQ(SColumnIsNotAccessable, "Column with index %d is not accessable");
  EXPECT_STREQ(SConvertionIsNotPossible, "Convertion is not possible for column %d from %s to %s");
  EXPECT_STREQ(SClonningIsNotSupported, "Clonning is not supported by this class");
  EXPECT_STREQ(SCannotUpdateComplexQuery, "Cannot update a complex query with more then one table");
  EXPECT_STREQ(SInputParamCountLess, "Input parameter count is less then expected");
  EXPECT_STREQ(SColumnWasNotFound, "Column with name \"%s\" was not found");
}

TEST(DbAbstractObject, IdentityHashTextAndClone) {
  auto a = std::make_shared<TPlain>();
  auto b = std::make_shared<TPlain>();
  std::shared_ptr<IDbObject> asObject = a;
  EXPECT_TRUE(a->Equals(asObject)); // the same object through another interface
  EXPECT_FALSE(a->Equals(b));
  EXPECT_FALSE(a->Equals(nullptr));
  // The hash is the object's own address, in line with equality by identity. The text form carries
  // the same address as 16 hex digits after the class name without its namespace.
  EXPECT_EQ(a->GetHashCode(), reinterpret_cast<intptr_t>(a.get()));
  std::string hex = runtime::IntToHex(reinterpret_cast<uintptr_t>(a.get()), 16);
  EXPECT_EQ(a->ToString(), "TPlain <" + hex + ">");
  // A class that does not bring its own Clone gets this refusal from the base.
  EXPECT_EQ(MessageOf<runtime::Exception>([&] { a->Clone(); }),
            "Clonning is not supported by this class");
  EXPECT_TRUE(a->InstanceOf<IDbObject>());
  EXPECT_FALSE(a->InstanceOf<IDbCollection>());
  EXPECT_TRUE(std::make_shared<TDbCollection>()->InstanceOf<IDbClonnable>());
}

TEST(DbCollection, GrowsByTheCapacityRule) {
  auto list = std::make_shared<TDbCollection>();
  // Notes a capacity when it differs from the last one noted, so the vector holds the steps of
  // growth and not one entry per Add.
  std::vector<int> capacities;
  for (int i = 0; i < 77; ++i) {
    list->Add(std::make_shared<TPlain>());
    if (capacities.empty() || capacities.back() != list->GetCapacity())
      capacities.push_back(list->GetCapacity());
  }
  // Growth is by 4 up to 12, then by 16 up to 76, then by a quarter: 76 + 19 = 95. It takes 77
  // items to see that last step, because the 77th is the first that does not fit in 76.
  EXPECT_EQ(capacities, (std::vector<int>{4, 8, 12, 28, 44, 60, 76, 95}));
  // 77 items are held, so a capacity of 76 would cut one off and is refused. The next call shows
  // that there is an upper limit too.
  EXPECT_EQ(MessageOf<runtime::EListError>([&] { list->SetCapacity(76); }),
            "List capacity out of bounds (76)");
  EXPECT_EQ(MessageOf<runtime::EListError>([&] { list->SetCapacity(134217728); }),
            "List capacity out of bounds (134217728)");
  EXPECT_EQ(MessageOf<runtime::EListError>([&] { list->SetCount(-1); }),
            "List count out of bounds (-1)");
  // Lowering the count drops items from the end: with three left, the item at index 2 has become
  // the last.
  auto kept = list->Get(2);
  list->SetCount(3);
  EXPECT_EQ(list->GetCount(), 3);
  EXPECT_EQ(list->Last(), kept);
  // Clear gives the capacity back as well, so the next Add starts the growth again from nothing.
  list->Clear();
  EXPECT_EQ(list->GetCount(), 0);
  EXPECT_EQ(list->GetCapacity(), 0);
}

TEST(DbCollection, IndexErrorsNameTheIndexAndChangeNothing) {
  auto list = std::make_shared<TDbCollection>();
  // First asks for index 0 and Last for count - 1, which is why an empty list reports -1 for Last.
  EXPECT_EQ(MessageOf<runtime::EListError>([&] { list->First(); }), "List index out of bounds (0)");
  EXPECT_EQ(MessageOf<runtime::EListError>([&] { list->Last(); }), "List index out of bounds (-1)");
  auto x = std::make_shared<TPlain>(), y = std::make_shared<TPlain>();
  list->Add(x);
  list->Insert(1, y); // at count: appends
  EXPECT_EQ(list->Get(1), y);
  // With two items, Insert takes 0 to 2, the count itself being allowed, while Put needs an
  // existing item and already refuses 2.
  EXPECT_EQ(MessageOf<runtime::EListError>([&] { list->Insert(3, x); }),
            "List index out of bounds (3)");
  EXPECT_EQ(MessageOf<runtime::EListError>([&] { list->Put(2, x); }),
            "List index out of bounds (2)");
  // The error names the index that is out of range, 5, and the first item stays where it was.
  EXPECT_EQ(MessageOf<runtime::EListError>([&] { list->Exchange(0, 5); }),
            "List index out of bounds (5)");
  EXPECT_EQ(MessageOf<runtime::EListError>([&] { list->Delete(-1); }),
            "List index out of bounds (-1)");
  EXPECT_EQ(list->GetCount(), 2);
  EXPECT_EQ(list->Get(0), x);
  list->Exchange(0, 1);
  EXPECT_EQ(list->First(), y);
  // After the exchange the list is y, x, so this makes it x, y, x. Remove takes out the first
  // match and returns its index, 0, or -1 when nothing matches.
  list->Insert(0, x);
  EXPECT_EQ(list->ToString().front(), '[');
  EXPECT_EQ(list->Remove(x), 0);
  EXPECT_EQ(list->Remove(std::make_shared<TPlain>()), -1);
}

TEST(DbCollection, FindsBoxedValuesByValueAndOtherObjectsByIdentity) {
  auto list = std::make_shared<TDbCollection>();
  auto plain = std::make_shared<TPlain>();
  list->Add(plain);
  list->Add(Text("a"));
  EXPECT_EQ(list->IndexOf(Text("a")), 1);
  EXPECT_EQ(list->IndexOf(plain), 0);
  EXPECT_EQ(list->IndexOf(std::make_shared<TPlain>()), -1);
  EXPECT_EQ(list->IndexOf(nullptr), -1);
  EXPECT_EQ(std::make_shared<TDbCollection>()->IndexOf(Text("a")), -1);
  EXPECT_TRUE(list->Contains(Text("a")));

  auto others = std::make_shared<TDbCollection>();
  // An empty argument gives false, although an empty set is contained in any other. A caller that
  // wants a subset test has to handle the empty case itself.
  EXPECT_FALSE(list->ContainsAll(others)); // empty
  EXPECT_FALSE(list->AddAll(others));
  others->Add(Text("a"));
  others->Add(plain);
  EXPECT_TRUE(list->ContainsAll(others));
  others->Add(Text("b"));
  EXPECT_FALSE(list->ContainsAll(others));
  // True as soon as something was removed: "b" is not in the list, but "a" and the plain object
  // go. The second call finds nothing to remove and returns false.
  EXPECT_TRUE(list->RemoveAll(others));
  EXPECT_EQ(list->GetCount(), 0);
  EXPECT_FALSE(list->RemoveAll(others));
  EXPECT_TRUE(list->AddAll(others));
  EXPECT_EQ(list->GetCount(), 3);
}

TEST(DbCollection, TextFormAndClone) {
  auto list = std::make_shared<TDbCollection>();
  list->Add(Text("x"));
  list->Add(Text("y"));
  EXPECT_EQ(list->ToString(), "[x,y]");
  // This object has no text form of its own, so the list writes its address in its place. Having
  // no Clone either, it is shared by the copy below instead of making the whole Clone fail.
  auto bare = std::make_shared<TBare>();
  list->Add(bare);
  EXPECT_EQ(list->ToString(), "[x,y," + AddressText(bare.get()) + "]");

  auto copy = std::dynamic_pointer_cast<IDbCollection>(list->Clone());
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->GetCount(), 3);
  EXPECT_NE(Identity(copy->Get(0).get()), Identity(list->Get(0).get())); // cloned value
  EXPECT_TRUE(copy->Get(0) && list->IndexOf(copy->Get(0)) == 0);         // still equal
  EXPECT_EQ(copy->Get(2), bare);                                         // shared
}

TEST(DbUnmodifiableCollection, ShowsTheLiveListAndRefusesChanges) {
  auto list = std::make_shared<TDbCollection>();
  auto view = std::make_shared<TDbUnmodifiableCollection>(list);
  list->Add(Text("a"));
  EXPECT_EQ(view->GetCount(), 1);
  EXPECT_EQ(view->ToString(), "[a]");
  const std::string refused = "The operation is not allowed on not changeable collections";
  // The arguments are ones a plain list of one item would accept, so the refusal comes from the
  // view and not from an index check. Exchange(0, 0) is refused although it would change nothing.
  std::vector<std::function<void()>> changes = {[&] { view->Add(Text("b")); },
                                                [&] { view->Put(0, Text("b")); },
                                                [&] { view->Insert(0, Text("b")); },
                                                [&] { view->Remove(Text("a")); },
                                                [&] { view->Exchange(0, 0); },
                                                [&] { view->Delete(0); },
                                                [&] { view->Clear(); },
                                                [&] { view->AddAll(list); },
                                                [&] { view->RemoveAll(list); }};
  for (auto &change : changes)
    EXPECT_EQ(MessageOf<runtime::EInvalidOperation>(change), refused);
  EXPECT_EQ(list->GetCount(), 1);
  auto again = std::dynamic_pointer_cast<IDbCollection>(view->Clone());
  list->Add(Text("c"));
  EXPECT_EQ(again->GetCount(), 2); // a new view of the same list
}

TEST(DbIterator, ReadsTheLiveCollectionAndStopsAtTheEnd) {
  auto list = std::make_shared<TDbCollection>();
  list->Add(Text("a"));
  auto iterator = list->GetIterator();
  // The weak pointer does not hold the list, so it can tell whether the iterator does once the
  // test's own reference is gone.
  std::weak_ptr<TDbCollection> watch = list;
  list.reset();
  ASSERT_FALSE(watch.expired()); // the iterator keeps the list
  EXPECT_TRUE(iterator->HasNext());
  watch.lock()->Add(Text("b")); // added while iterating: visited
  EXPECT_EQ(std::dynamic_pointer_cast<IDbAnyValue>(iterator->Next())->GetString(), "a");
  EXPECT_EQ(std::dynamic_pointer_cast<IDbAnyValue>(iterator->Next())->GetString(), "b");
  EXPECT_FALSE(iterator->HasNext());
  // Past the end Next returns null instead of raising, and goes on doing so when called again.
  EXPECT_EQ(iterator->Next(), nullptr);
  EXPECT_EQ(iterator->Next(), nullptr);
}

TEST(DbHashMap, EqualKeysShareOneEntryAndViewsStayLive) {
  auto map = std::make_shared<TDbHashMap>();
  map->Put(Text("k"), Text("1"));
  // A second Put under an equal key replaces the value and adds no entry.
  map->Put(Text("k"), Text("2"));
  EXPECT_EQ(map->GetCount(), 1);
  EXPECT_EQ(std::dynamic_pointer_cast<IDbAnyValue>(map->Get(Text("k")))->GetString(), "2");
  EXPECT_EQ(map->Get(Text("none")), nullptr);

  auto keys = map->GetKeys();
  EXPECT_EQ(keys, map->GetKeys()); // the same view every time
  map->Put(Text("later"), Text("3"));
  EXPECT_EQ(keys->GetCount(), 2);
  // Keys and values come out in the order they were first put, so the two views run in parallel: k
  // with 2, later with 3.
  EXPECT_EQ(keys->ToString(), "[k,later]");
  // Adding through the key view would leave a key without a value, so changes have to go through
  // the map.
  EXPECT_THROW(keys->Add(Text("x")), runtime::EInvalidOperation);
  EXPECT_EQ(map->GetCount(), 2);
  EXPECT_EQ(map->GetValues()->ToString(), "[2,3]");

  auto copy = std::dynamic_pointer_cast<IDbHashMap>(map->Clone());
  EXPECT_TRUE(map->Remove(Text("k")));
  EXPECT_FALSE(map->Remove(Text("k")));
  EXPECT_EQ(map->GetValues()->ToString(), "[3]");
  EXPECT_EQ(copy->GetCount(), 2); // the clone kept its own lists
  EXPECT_EQ(copy->GetKeys()->ToString(), "[k,later]");
  // Clear empties the lists in place: the view taken before it is still attached and now shows
  // nothing.
  map->Clear();
  EXPECT_EQ(keys->GetCount(), 0);
}
