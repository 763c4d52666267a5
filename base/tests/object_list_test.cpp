/*
 * Checks how a TVektObjectList sorts, searches and owns its items, using items that hold a single
 * int. SortedOf builds most of the lists: it adds the values first and sorts last, since an Add
 * clears the flag that SearchSorted demands. The comparators get the key first and the list item
 * second, and two of them answer outside -1, 0 and 1 to pin down how the search reads its answers.
 */
#include <gtest/gtest.h>

#include "base/object_list.h"

#include "base/exception.h"

#include <string>
#include <vector>

using namespace vekt::base;
using vekt::runtime::Exception;

namespace {
struct Numero {
  explicit Numero(int valor) : valor(valor) {}
  int valor;
};

// A typed collection, the way the document model builds its lists.
class TNumeroCollection : public TVektObjectList<Numero> {
public:
  Numero &New(int valor) { return (*this)[Add(std::make_unique<Numero>(valor))]; }
};
} // namespace

static int CompararValor(const Numero &a, const Numero &b) {
  // Answers exactly -1, 0 or 1, the values the search tells apart; a subtraction would give other
  // numbers and could overflow.
  return a.valor < b.valor ? -1 : a.valor > b.valor ? 1 : 0;
}

static TNumeroCollection SortedOf(std::initializer_list<int> values) {
  TNumeroCollection list;
  for (int v : values)
    list.New(v);
  list.Sort(CompararValor);
  return list;
}

TEST(TVektObjectList, SearchSortedFindsTheFirstEqualOrTheInsertionIndex) {
  // Once sorted, runs holds 1 3 3 3 5: key 3 is first met at index 1, and a missing 4 would go in
  // at index 4, before the 5.
  const TNumeroCollection runs = SortedOf({5, 3, 1, 3, 3});
  const TNumeroCollection empty = SortedOf({});
  struct Case {
    const char *name;
    const TNumeroCollection &list;
    int key;
    int found, insertion;
  };
  const Case cases[] = {
      {"empty", empty, 3, -1, 0},    {"first of a run", runs, 3, 1, 1},
      {"between", runs, 4, -1, 4},   {"before all", runs, 0, -1, 0},
      {"after all", runs, 9, -1, 5}, {"first item", runs, 1, 0, 0},
      {"last item", runs, 5, 4, 4},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.list.SearchSorted(Numero(c.key), CompararValor), c.found);
    // With true as the last argument a miss answers the insertion index instead of -1.
    EXPECT_EQ(c.list.SearchSorted(Numero(c.key), CompararValor, true), c.insertion);
  }
  std::vector<int> longRun(40, 7);
  longRun.push_back(8);
  TNumeroCollection many;
  for (int v : longRun)
    many.New(v);
  many.Sort(CompararValor);
  // The sevens fill indexes 0 to 39, so the search must walk back from wherever the halving hits
  // the run.
  EXPECT_EQ(many.SearchSorted(Numero(7), CompararValor), 0);
  EXPECT_EQ(many.SearchSorted(Numero(8), CompararValor), 40);
}

TEST(TVektObjectList, SearchSortedRefusesAListNotSortedSinceTheLastAdd) {
  TNumeroCollection list;
  list.New(1);
  const auto refuses = [&list](const char *name) {
    SCOPED_TRACE(name);
    // EVektException is caught first, so that it fails the test instead of reaching the message
    // check.
    try {
      (void)list.SearchSorted(Numero(1), CompararValor);
      ADD_FAILURE() << "no exception";
    } catch (const EVektException &) {
      ADD_FAILURE() << "the general exception, not the library's";
    } catch (const Exception &e) {
      EXPECT_EQ(e.Message(), "Lista de Objetos não foi ordenada por chamada ao método \"Sort\"");
    }
  };
  refuses("never sorted");
  EXPECT_FALSE(list.Sorted());
  list.Sort(CompararValor);
  EXPECT_TRUE(list.Sorted());
  list.New(2); // in order, but added after the sort
  refuses("added after sort");
  std::unique_ptr<Numero> raw = std::make_unique<Numero>(3);
  list.Sort(CompararValor);
  list.Add(raw.release());
  refuses("raw pointer added after sort");

  // The other changes keep the flag: the caller answers for the order.
  list.Sort(CompararValor);
  // From 1 2 3 the list becomes 0 1 2 3, then 1 0 2 3, then 0 1 2 3 again; Delete drops the 3 and
  // Extract the 0, which leaves 1 2, in order.
  list.Insert(0, std::make_unique<Numero>(0));
  list.Exchange(0, 1);
  list.Move(0, 1);
  list.Delete(3);
  (void)list.Extract(&list[0]);
  EXPECT_TRUE(list.Sorted());
  EXPECT_EQ(list.SearchSorted(Numero(1), CompararValor), 0);
  EXPECT_EQ(list.Count(), 2);

  // Through the base class, Add still clears the flag.
  vekt::runtime::TObjectList<Numero> &base = list;
  base.Add(std::make_unique<Numero>(9));
  refuses("added through the base class");
}

TEST(TVektObjectList, AnAnswerOtherThanMinusOneOrOneCountsAsEqual) {
  const TNumeroCollection list = SortedOf({1, 2, 3, 4, 5});
  int calls = 0;
  // Answers 2 for "after": the first probe (index 2) ends the halving, and
  // the walk back goes on only while the answer is exactly 0.
  const auto sloppy = [&calls](const Numero &key, const Numero &item) {
    ++calls;
    return key.valor == item.valor ? 0 : key.valor > item.valor ? 2 : -1;
  };
  EXPECT_EQ(list.SearchSorted(Numero(5), sloppy), 2);
  EXPECT_EQ(calls, 2); // the probe, then one step of the walk back
  const auto zeroBelow = [](const Numero &key, const Numero &item) {
    return item.valor < 3 ? 0 : key.valor > item.valor ? 2 : -1;
  };
  // Index 2 ends the halving as before, but items 2 and 1 both answer 0, so the walk back reaches
  // index 0.
  EXPECT_EQ(list.SearchSorted(Numero(5), zeroBelow), 0);
}

TEST(TVektObjectList, OwnsAndSortsItsItems) {
  TNumeroCollection list = SortedOf({3, 1, 2});
  std::vector<int> values;
  for (const Numero &n : list)
    values.push_back(n.valor);
  EXPECT_EQ(values, std::vector<int>({1, 2, 3}));
  EXPECT_THROW((void)list[3], vekt::runtime::EListError);
  TVektObjectList<Numero> notOwning(false);
  EXPECT_FALSE(notOwning.OwnsObjects());
  notOwning.Add(&list[0]);
  // Clear may only forget the pointer here: list still owns the item and reads it next.
  notOwning.Clear();
  EXPECT_EQ(list[0].valor, 1);
}
