/*
 * Exercises the ownership, bounds checks and reordering of TObjectList with an item type that logs
 * its own destruction. The owning lists are filled through unique_ptr and free what leaves them
 * unless it is extracted; the list that does not own gets raw pointers and frees nothing. Each
 * test declares its log before the list and the items, because their destructors still write to
 * it, and then checks the log to see which objects were freed.
 */
#include <gtest/gtest.h>

#include "platform/runtime/object_list.h"
#include "platform/testing/test_support.h"

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

using namespace vekt::runtime;
using vekt::testing::MessageOf;

namespace {
// Records its own destruction, so a test can see which objects a list freed.
struct Item {
  Item(int value, std::vector<int> *freed) : value(value), freed(freed) {}
  // Values are logged in the order of destruction, which lets a test check order as well as count.
  // The log is borrowed, and a null one turns logging off.
  ~Item() {
    if (freed)
      freed->push_back(value);
  }
  int value;
  std::vector<int> *freed;
};
} // namespace

// Copies the values in list order, so the result stays valid after the list changes or frees its
// items.
static std::vector<int> Values(const TObjectList<Item> &list) {
  std::vector<int> values;
  for (const Item &item : list)
    values.push_back(item.value);
  return values;
}

static void Fill(TObjectList<Item> &list, std::initializer_list<int> values,
                 std::vector<int> *freed) {
  for (int v : values)
    list.Add(std::make_unique<Item>(v, freed));
}

TEST(TObjectList, OwningListFreesWhatLeavesItAndHandsBackWhatIsExtracted) {
  std::vector<int> freed;
  {
    TObjectList<Item> list;
    EXPECT_TRUE(list.OwnsObjects());
    Fill(list, {1, 2, 3, 4, 5}, &freed);
    EXPECT_EQ(list.Add(std::make_unique<Item>(6, &freed)), 5);
    list.Delete(0);
    EXPECT_EQ(freed, std::vector<int>({1}));
    // After Delete(0) the list is 2, 3, 4, 5, 6, so index 1 holds 3.
    Item *three = &list[1];
    EXPECT_EQ(list.Remove(three), 1);
    // The object is already freed, so the pointer can serve only as an address to look for. Not
    // finding it gives -1, not an exception.
    EXPECT_EQ(list.Remove(three), -1);
    EXPECT_EQ(freed, std::vector<int>({1, 3}));

    // Index 1 now holds 4. Extract passes ownership to the caller, so the log does not grow, and a
    // second Extract of the same object gives null.
    std::unique_ptr<Item> four = list.Extract(&list[1]);
    ASSERT_NE(four, nullptr);
    EXPECT_EQ(four->value, 4);
    EXPECT_EQ(list.Extract(four.get()), nullptr);
    EXPECT_EQ(freed, std::vector<int>({1, 3}));
    EXPECT_EQ(Values(list), std::vector<int>({2, 5, 6}));

    // Replacing an item frees the old one, here 2, at once.
    list.SetItem(0, std::make_unique<Item>(7, &freed));
    EXPECT_EQ(freed, std::vector<int>({1, 3, 2}));
    list.SetItem(0, &list[0]); // the same object again: kept, not freed
    EXPECT_EQ(list[0].value, 7);

    list.Insert(1, std::make_unique<Item>(8, &freed));
    // Inserting at Count is allowed and appends; one position further raises EListError.
    list.Insert(list.Count(), std::make_unique<Item>(9, &freed));
    EXPECT_EQ(Values(list), std::vector<int>({7, 8, 5, 6, 9}));
    freed.clear();
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(freed, std::vector<int>({7, 8, 5, 6, 9}));
    // Leaves two items for the list's destructor to free at the closing brace, after Clear has
    // been checked on its own.
    Fill(list, {10, 11}, &freed);
  }
  // The extracted object went with its unique_ptr, before the list.
  EXPECT_EQ(freed, std::vector<int>({7, 8, 5, 6, 9, 4, 10, 11}));
}

TEST(TObjectList, ListThatDoesNotOwnNeverFrees) {
  std::vector<int> freed;
  // These live on the stack, so a list that freed one would destroy it twice. They are declared
  // outside the block to outlive the list.
  Item a(1, &freed), b(2, &freed), c(3, &freed);
  {
    TObjectList<Item> list(false);
    list.Add(&a);
    list.Add(&b);
    list.Insert(0, &c);
    EXPECT_EQ(list.IndexOf(&a), 1);
    list.Delete(0);
    EXPECT_EQ(list.Extract(&a), nullptr); // the caller owns it already
    // Extract did take a out although it returned null, so from a list that does not own, null
    // does not mean the item was absent.
    EXPECT_EQ(list.Count(), 1);
    list.SetItem(0, &a);
    EXPECT_EQ(list.Remove(&a), 0);
    list.Add(&b);
    list.Clear();
    // Left in place so that the list's destructor is tested with an item still inside.
    list.Add(&c);
  }
  // Must run while a, b and c are alive, since their own destructors add to the log when the test
  // ends.
  EXPECT_TRUE(freed.empty());
}

TEST(TObjectList, BadIndexRaisesListErrorAndLeavesTheListAsItWas) {
  std::vector<int> freed;
  TObjectList<Item> list;
  Fill(list, {1, 2}, &freed);
  struct Case {
    const char *name;
    // Each closure builds its new item when called, so the item belongs to that one call.
    std::function<void()> call;
    const char *message;
  };
  const Case cases[] = {
      {"read past the end", [&] { (void)list[2]; }, "List index out of bounds (2)"},
      {"read below 0", [&] { (void)list.Items(-1); }, "List index out of bounds (-1)"},
      {"delete", [&] { list.Delete(5); }, "List index out of bounds (5)"},
      {"insert past Count", [&] { list.Insert(3, std::make_unique<Item>(9, &freed)); },
       "List index out of bounds (3)"},
      {"set", [&] { list.SetItem(2, std::make_unique<Item>(9, &freed)); },
       "List index out of bounds (2)"},
      {"exchange", [&] { list.Exchange(0, 7); }, "List index out of bounds (7)"},
      {"move from", [&] { list.Move(-3, 0); }, "List index out of bounds (-3)"},
      {"move to", [&] { list.Move(0, 2); }, "List index out of bounds (2)"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(MessageOf<EListError>(c.call), c.message);
    // A refused call changes nothing, so all the rows can share one list. The message names the
    // offending index: Exchange(0, 7) reports 7.
    EXPECT_EQ(Values(list), std::vector<int>({1, 2}));
  }
  // The items refused by an owning list were freed, not leaked.
  EXPECT_EQ(freed, std::vector<int>({9, 9}));
  // Null is refused, so reading items as references, as Values does, never meets an empty slot
  // here.
  EXPECT_THROW(list.Add(nullptr), EListError);
  EXPECT_EQ(list.Count(), 2);
}

TEST(TObjectList, ExchangeMoveAndSortReorder) {
  struct Case {
    const char *name;
    std::function<void(TObjectList<Item> &)> change;
    std::vector<int> expected;
  };
  // The second argument of Move is the item's final index: moving 0 to 3 in 1, 2, 3, 4, 5 gives 2,
  // 3, 4, 1, 5. The sort callback returns a negative, zero or positive number, so b minus a puts
  // larger values first.
  const Case cases[] = {
      {"exchange", [](auto &l) { l.Exchange(0, 3); }, {4, 2, 3, 1, 5}},
      {"move forward", [](auto &l) { l.Move(0, 3); }, {2, 3, 4, 1, 5}},
      {"move back", [](auto &l) { l.Move(4, 1); }, {1, 5, 2, 3, 4}},
      {"move in place", [](auto &l) { l.Move(2, 2); }, {1, 2, 3, 4, 5}},
      {"sort descending",
       [](auto &l) { l.Sort([](const Item &a, const Item &b) { return b.value - a.value; }); },
       {5, 4, 3, 2, 1}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<int> freed;
    {
      TObjectList<Item> list;
      Fill(list, {1, 2, 3, 4, 5}, &freed);
      c.change(list);
      EXPECT_EQ(Values(list), c.expected);
    }
    EXPECT_EQ(freed.size(), 5u); // each object freed exactly once
  }
}

TEST(TObjectList, SortThatThrowsLeavesEveryItemInPlace) {
  std::vector<int> freed;
  TObjectList<Item> list;
  Fill(list, {3, 1, 2, 5, 4}, &freed);
  int calls = 0;
  // Putting five items in order takes at least four comparisons, so the throw on the fourth is
  // sure to happen, whatever the algorithm.
  EXPECT_THROW(list.Sort([&](const Item &a, const Item &b) {
    if (++calls == 4)
      throw EConvertError("no order");
    return a.value - b.value;
  }),
               EConvertError);
  EXPECT_EQ(Values(list), std::vector<int>({3, 1, 2, 5, 4}));
  EXPECT_TRUE(freed.empty());
  // An inconsistent order must not run outside the list either.
  list.Sort([](const Item &, const Item &) { return -1; });
  // With a callback that contradicts itself the final order means nothing. Sorting a copy of the
  // values checks just that each item is still there exactly once.
  std::vector<int> values = Values(list);
  std::sort(values.begin(), values.end());
  EXPECT_EQ(values, std::vector<int>({1, 2, 3, 4, 5}));
}
