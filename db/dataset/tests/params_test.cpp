/*
 * Checks single parameters, the parameter list and two process-wide hooks. The parameter tests
 * write through a setter and read value, type and nullness back. The list tests look parameters up
 * by name and compare addresses, because callers may keep references across Reshape. Shared and
 * weak pointers then show how long an object outlives its name. The last test changes state shared
 * by the whole process, so it sets the hooks back to none before it ends.
 */
#include <gtest/gtest.h>

#include "db/dataset/params.h"

#include "db/dataset/db_error.h"
#include "platform/testing/test_support.h"

#include <memory>
#include <string>
#include <vector>

namespace vekt::db::dataset {
namespace {
using runtime::Variant;
using vekt::testing::MessageOf;

// Runs one row per setter through the same steps: null at first, set, compare, clear. Clear takes
// away the value but must leave DataType as the setter chose it.
TEST(TParam, EachSetterSetsItsTypeAndClearKeepsIt) {
  struct Case {
    const char *name;
    std::function<void(TParam &)> set;
    TFieldType type;
    Variant value;
  };
  // 5000000000 does not fit in 32 bits, so a setter that narrowed it would fail here. The blob
  // passes its length of 2 because a string built from the bare literal would stop at the leading
  // zero byte.
  const Case cases[] = {
      {"string", [](TParam &p) { p.SetAsString("abc"); }, ftString, "abc"},
      {"integer", [](TParam &p) { p.SetAsInteger(7); }, ftInteger, 7},
      {"smallint", [](TParam &p) { p.SetAsSmallInt(7); }, ftSmallint, 7},
      {"largeint", [](TParam &p) { p.SetAsLargeInt(5000000000); }, ftLargeint, int64_t{5000000000}},
      {"float", [](TParam &p) { p.SetAsFloat(1.5); }, ftFloat, 1.5},
      {"currency", [](TParam &p) { p.SetAsCurrency(runtime::Currency(2)); }, ftCurrency,
       runtime::Currency(2)},
      {"date", [](TParam &p) { p.SetAsDate(runtime::TDateTime(45000)); }, ftDate,
       runtime::TDateTime(45000)},
      {"time", [](TParam &p) { p.SetAsTime(runtime::TDateTime(0.25)); }, ftTime,
       runtime::TDateTime(0.25)},
      {"datetime", [](TParam &p) { p.SetAsDateTime(runtime::TDateTime(45000.5)); }, ftDateTime,
       runtime::TDateTime(45000.5)},
      {"boolean", [](TParam &p) { p.SetAsBoolean(true); }, ftBoolean, true},
      {"memo", [](TParam &p) { p.SetAsMemo("a\r\nb"); }, ftMemo, "a\r\nb"},
      {"blob", [](TParam &p) { p.SetAsBlob(std::string("\x00\xFF", 2)); }, ftBlob,
       std::string("\x00\xFF", 2)},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TParam param("p");
    EXPECT_TRUE(param.IsNull());
    c.set(param);
    EXPECT_EQ(param.DataType, c.type);
    EXPECT_EQ(param.Value(), c.value);
    EXPECT_FALSE(param.IsNull());
    param.Clear();
    EXPECT_TRUE(param.IsNull());
    EXPECT_EQ(param.DataType, c.type);
  }
}

// A parameter without a value reads as the empty string, 0, false or the default date instead of
// throwing. SetValue picks a type from the variant only while DataType is still unknown.
TEST(TParam, ReadsNullAsEmptyAndTakesTheValuesTypeOnlyWhenUnknown) {
  TParam param("p");
  EXPECT_EQ(param.AsString(), "");
  EXPECT_EQ(param.AsInteger(), 0);
  EXPECT_FALSE(param.AsBoolean());
  EXPECT_EQ(param.AsDateTime(), runtime::TDateTime());
  param.SetValue(int64_t{5000000000});
  EXPECT_EQ(param.DataType, ftLargeint);
  param.SetValue(3); // the type is known now: it stays
  EXPECT_EQ(param.DataType, ftLargeint);
  EXPECT_EQ(param.AsInteger(), 3);
  TParam other("q");
  other.SetValue(Variant("texto"));
  EXPECT_EQ(other.DataType, ftString);
  other.SetValue(runtime::Unassigned());
  EXPECT_TRUE(other.IsNull());
}

TEST(TParams, FindsByNameAndCopiesValuesByName) {
  TParams params;
  params.CreateParam(ftUnknown, "dataini", ptInput);
  params.CreateParam(ftUnknown, "datafim", ptInput);
  params.ParamByName("DATAINI").SetAsDate(runtime::TDateTime(45000));
  EXPECT_EQ(MessageOf<EDatabaseError>([&] { params.ParamByName("modelo"); }),
            "Parâmetro 'modelo' não encontrado");
  EXPECT_EQ(params.FindParam("modelo"), nullptr);

  // Built in the opposite order, so matching by position would give the date to the wrong
  // parameter.
  TParams rebuilt;
  rebuilt.CreateParam(ftUnknown, "datafim", ptUnknown);
  rebuilt.CreateParam(ftUnknown, "dataini", ptUnknown);
  rebuilt.AssignValues(params);
  EXPECT_EQ(rebuilt[1].DataType, ftDate);
  EXPECT_EQ(rebuilt[1].AsDateTime(), runtime::TDateTime(45000));
  // datafim had no value in the source, so it stays null here.
  EXPECT_TRUE(rebuilt[0].IsNull());

  params.SetParamValues("dataini;datafim", {runtime::TDateTime(1), runtime::TDateTime(2)});
  EXPECT_EQ(params.ParamValue("datafim"), Variant(runtime::TDateTime(2)));
  EXPECT_EQ(MessageOf<EDatabaseError>([&] { params.SetParamValues("dataini;datafim", {1}); }),
            SKeyValueCount);

  const TParams copy = params;
  params.ParamByName("dataini").Clear();
  EXPECT_EQ(copy.Count(), 2);
  EXPECT_EQ(copy[0].AsDateTime(), runtime::TDateTime(1)); // a copy, not a view
  EXPECT_THROW(copy[2], runtime::EListError);
}

// Reshaping keeps every object a caller may hold: those of the names that
// stay as they were, those of the names that go while held, cleared should
// the name come back.
TEST(TParams, ReshapeKeepsTheObjectsOfTheNames) {
  TParams params;
  params.Reshape({"dataini", "datafim", "modelo"});
  TParam &dataini = params.ParamByName("dataini");
  // modelo leaves the list below, so its reference needs this shared pointer to stay valid;
  // dataini stays in the list by name, and a plain reference is enough.
  const std::shared_ptr<TParam> held = params.HoldParam("modelo");
  TParam &modelo = *held;
  dataini.ParamType = ptInput;
  dataini.SetAsDate(runtime::TDateTime(45000));
  modelo.ParamType = ptOutput;
  modelo.SetAsInteger(65);

  // Names match without regard to case: two stay in a new order, serie is new and modelo goes.
  params.Reshape({"DataFim", "DATAINI", "serie"});
  ASSERT_EQ(params.Count(), 3);
  EXPECT_EQ(&params[1], &dataini);
  EXPECT_EQ(dataini.Name, "DATAINI"); // spelled as now given
  EXPECT_EQ(dataini.ParamType, ptInput);
  EXPECT_EQ(dataini.DataType, ftDate);
  EXPECT_EQ(dataini.AsDateTime(), runtime::TDateTime(45000));
  EXPECT_EQ(params[0].Name, "DataFim");
  EXPECT_EQ(params[2].DataType, ftUnknown);
  EXPECT_EQ(params.FindParam("modelo"), nullptr);
  modelo.SetAsInteger(55); // held aside: still an object of its own
  EXPECT_EQ(modelo.AsInteger(), 55);

  // modelo returns as the same object, but its 55, its type and its direction are all reset.
  params.Reshape({"modelo"});
  ASSERT_EQ(params.Count(), 1);
  EXPECT_EQ(&params[0], &modelo);
  EXPECT_TRUE(modelo.IsNull());
  EXPECT_EQ(modelo.ParamType, ptUnknown);
  EXPECT_EQ(modelo.DataType, ftUnknown);
}

// A parameter whose name goes lives while something holds it, and only so
// long: texts of new names one after another leave nothing behind, while a
// held one comes back should its name.
TEST(TParams, ANameThatGoesLivesOnlyWhileHeld) {
  TParams params;
  std::weak_ptr<TParam> firstOfAll;
  std::shared_ptr<TParam> held;
  // Each pass drops the name of the pass before. The object of n0 is watched through a weak
  // pointer only, while that of n1 is kept alive by a shared one.
  for (int text = 0; text < 1000; ++text) {
    params.Reshape({"fixo", "n" + std::to_string(text)});
    if (text == 0)
      firstOfAll = params.HoldParam("n0");
    if (text == 1)
      held = params.HoldParam("n1");
  }
  EXPECT_TRUE(firstOfAll.expired()); // gone with its name: nothing held it
  held->SetAsInteger(7);
  const std::weak_ptr<TParam> watched = held;
  params.Reshape({"n1"});
  EXPECT_EQ(&params[0], held.get());
  EXPECT_TRUE(held->IsNull());
  // With its name gone again, held is the last owner, so the reset below ends the object.
  params.Reshape({"fixo"});
  held.reset();
  EXPECT_TRUE(watched.expired());
  EXPECT_EQ(params.HoldParam("fixo").get(), &params[0]);
  EXPECT_THROW(params.HoldParam("n1"), EDatabaseError);
}
} // namespace
} // namespace vekt::db::dataset

namespace vekt::db::dataset {
namespace {
TEST(ProcessHooks, RunWhatTheApplicationSetAndNothingElse) {
  std::string user = "u", password = "p";
  // Must run while no dialog is set. The strings pass by reference, so a dialog can rewrite both.
  EXPECT_FALSE(LoginDialog("vendas", user, password)); // no dialog: no login
  SetLoginDialogProc([](const std::string &database, std::string &name, std::string &secret) {
    name = "caixa@" + database;
    secret = "segredo";
    return true;
  });
  EXPECT_TRUE(LoginDialog("vendas", user, password));
  EXPECT_EQ(user, "caixa@vendas");
  EXPECT_EQ(password, "segredo");
  SetLoginDialogProc(nullptr);

  std::vector<std::string> cursor;
  ShowSqlWaitCursor(); // nothing set: nothing happens
  SetSqlWaitCursorHooks([&] { cursor.push_back("show"); }, [&] { cursor.push_back("restore"); });
  ShowSqlWaitCursor();
  RestoreSqlWaitCursor();
  // The hooks capture the local vector by reference, so they must be gone before it is.
  SetSqlWaitCursorHooks(nullptr, nullptr);
  EXPECT_EQ(cursor, (std::vector<std::string>{"show", "restore"}));
}
} // namespace
} // namespace vekt::db::dataset
