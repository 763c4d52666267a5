/*
 * Drives the JSON reader and writer both through the array and object facade and through the node
 * types beneath it, comparing values, written text and exact error messages. Text enters by
 * FromText or ParseText, is walked by index or member name, and leaves in compact form by ToText
 * or ToJsonText. Nodes are linked upwards to their parents, and that link supplies the pair name
 * quoted in errors. The format settings of the process are shared state, so the test that alters
 * them does so under a scope. The last test exchanges documents with Python.
 */
#include <gtest/gtest.h>

#include "base/json.h"

#include "platform/runtime/exception.h"
#include "platform/runtime/format_settings.h"
#include "platform/testing/test_support.h"

#include <string>

namespace vekt::base {
namespace {
using vekt::testing::CommandOutput;
using vekt::testing::MessageOf;
using vekt::testing::ShellQuote;
using vekt::testing::TempFolder;
using vekt::testing::WriteBytes;

// The parsed array is discarded because just the message matters. Input enters through the array
// facade, so a case about a pair or a value has to sit inside brackets to get past the outer
// check.
std::string ParseError(const std::string &text) {
  return MessageOf<runtime::Exception>([&] { TVektJSONArray::FromText(text); });
}

TEST(Json, TheFacadeReadsMembersIgnoringCase) {
  auto array = TVektJSONArray::FromText(
      R"( [{"codigo":1,"nome":"A","uf":{"sigla":"SP"},"regiao":null}, {"codigo":"2"}] )");
  ASSERT_EQ(array->ItemCount(), 2);
  TVektJSONObject *first = array->ObjectAt(0);
  EXPECT_EQ(first->IntegerValue("CODIGO"), 1);
  EXPECT_EQ(first->StringValue("nome"), "A");
  // An absent member reads as empty text, zero or a null pointer instead of raising. A member
  // holding null gives the same integer and object answers, so these getters can't tell the two
  // apart.
  EXPECT_EQ(first->StringValue("falta"), "");
  EXPECT_EQ(first->IntegerValue("falta"), 0);
  EXPECT_EQ(first->IntegerValue("regiao"), 0);
  EXPECT_EQ(first->ObjectValue("regiao"), nullptr);
  EXPECT_EQ(first->ObjectValue("falta"), nullptr);
  ASSERT_NE(first->ObjectValue("uf"), nullptr);
  EXPECT_EQ(first->ObjectValue("UF")->StringValue("sigla"), "SP");
  // The answer depends on how the wrapper was obtained: true for the item taken from the parsed
  // array, false for the object read out of a member. Further down, wrapping an existing array
  // gives false and wrapping null gives true.
  EXPECT_TRUE(first->PossuiJson());
  EXPECT_FALSE(first->ObjectValue("uf")->PossuiJson());
  // The member holds the string "2", which still reads as the integer 2, while the written text
  // below keeps its quotes.
  EXPECT_EQ(array->ObjectAt(1)->IntegerValue("codigo"), 2);
  EXPECT_EQ(array->ToText(), R"([{"codigo":1,"nome":"A","uf":{"sigla":"SP"},"regiao":null},)"
                             R"({"codigo":"2"}])");
  EXPECT_EQ(first->ToText(), R"({"codigo":1,"nome":"A","uf":{"sigla":"SP"},"regiao":null})");
  // An item that is no object fails as the object it was asked to be.
  auto numbers = TVektJSONArray::FromText("[5]");
  // FromText accepted the 5, so the mismatch surfaces only when the item is requested as an
  // object. An index past the end is a different error, EListError.
  EXPECT_EQ(MessageOf<runtime::Exception>([&] { numbers->ObjectAt(0); }),
            "<TJsonObject>\"\" parse error: 5");
  EXPECT_THROW(numbers->ObjectAt(1), runtime::EListError);
  TJsonArray plain(nullptr);
  EXPECT_FALSE(TVektJSONArray::CreateWrapping(&plain)->PossuiJson());
  EXPECT_TRUE(TVektJSONArray::CreateWrapping(nullptr)->PossuiJson());
}

TEST(Json, SplitsAtTopLevelSeparatorsOnly) {
  struct Case {
    const char *text;
    char separator;
    std::vector<std::string> pieces;
  };
  // Blanks around a piece are trimmed. An empty piece in the middle is kept but one at the end is
  // dropped: "a,,b" gives three pieces and "a,b," gives two. An escaped quote does not end a
  // string, so the colon in "x\":y" is not a separator.
  const Case cases[] = {
      {R"( "a,b" , [1,2] ,{"c":{"d":3}} )", ',', {R"("a,b")", "[1,2]", R"({"c":{"d":3}})"}},
      {"a,,b", ',', {"a", "", "b"}},
      {"a,b,", ',', {"a", "b"}},
      {R"("x\":y":1)", ':', {R"("x\":y")", "1"}},
      {R"([1,{"a":2)", ',', {R"([1,{"a":2)"}}, // unterminated: runs to the end
      {"", ',', {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    runtime::TStringList list;
    list.Add("before"); // appended to, not replaced
    TJsonBase::SplitTopLevel(c.text, c.separator, list);
    std::vector<std::string> pieces;
    // Index 0 holds the entry added beforehand, so the new pieces start at 1. A call that cleared
    // the list would lose its first piece here.
    for (int i = 1; i < list.Count(); ++i)
      pieces.push_back(list[i]);
    EXPECT_EQ(pieces, c.pieces);
  }
}

TEST(Json, EachNodeKnowsItsParent) {
  TJsonObject root(nullptr);
  root.ParseText(R"({"uf":{"sigla":"SP"},"lista":[7]})");
  EXPECT_EQ(root.ParentNode(), nullptr);
  // The chain has a value node between pair and object: root, pair "uf", its value, the inner
  // object, then pair "sigla".
  TJsonPair &uf = root.PairAt(0);
  EXPECT_EQ(uf.ParentNode(), &root);
  EXPECT_EQ(uf.Value().ParentNode(), &uf);
  TJsonObject &inner = uf.Value().ReadAsObject();
  EXPECT_EQ(inner.ParentNode(), &uf.Value());
  EXPECT_EQ(inner.PairAt(0).ParentNode(), &inner);
  // The search starts above the pair itself, so "sigla" answers "uf". This is why a pair that
  // fails to parse is reported under the name of an enclosing pair, or under an empty name when
  // there is none.
  EXPECT_EQ(inner.PairAt(0).NearestPairName(), "uf");
}

TEST(Json, KindsOfValueTexts) {
  struct Case {
    const char *text;
    TJsonKind kind;
  };
  // Literals match in whatever case they are written, but a partial one such as "nul" has no kind.
  // A decimal comma is no number either: "1,5" is jvNone.
  const Case cases[] = {
      {"TRUE", jvBoolean}, {"False", jvBoolean}, {"NULL", jvNull},   {"1.5", jvNumber},
      {"-2E3", jvNumber},  {"7", jvNumber},      {"x", jvNone},      {"", jvNone},
      {"{}", jvObject},    {"[]", jvArray},      {"\"\"", jvString}, {"nul", jvNone},
      {"1,5", jvNone},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(JsonKindName(TJsonBase::ValueKindOf(c.text)), JsonKindName(c.kind));
  }
  TJsonArray literals(nullptr);
  // The case of a literal is not preserved: TRUE goes in and true comes out.
  literals.ParseText("[TRUE,False,NULL,{},[]]");
  EXPECT_EQ(literals.ToJsonText(), "[true,false,null,{},[]]");
}

TEST(Json, NumbersUseAPointWhateverTheProcessSeparator) {
  // Created before the separator changes, so that the comma does not leak into later tests.
  runtime::FormatSettingsScope keep;
  runtime::FormatSettings().DecimalSeparator = ',';
  TJsonArray array(nullptr);
  array.ParseText("[1.5, -2.9, 2.9, 1E20, 0.0001, \"12\", true, null, 3e9, \"1.5\"]");
  // Numbers are rewritten from their value, not copied: 3e9 comes out as 3000000000 while 1E20
  // keeps its exponent. Quoted digits stay strings.
  EXPECT_EQ(array.ToJsonText(), "[1.5,-2.9,2.9,1E20,0.0001,\"12\",true,null,3000000000,\"1.5\"]");
  EXPECT_EQ(array.ItemAt(0).ReadAsText(), "1.5");
  // Fractions are cut towards zero, not rounded: -2.9 gives -2 and 2.9 gives 2. A string of digits
  // converts too, true counts as 1 and null as 0.
  EXPECT_EQ(array.ItemAt(1).ReadAsInteger(), -2);
  EXPECT_EQ(array.ItemAt(2).ReadAsInteger(), 2);
  EXPECT_EQ(array.ItemAt(5).ReadAsInteger(), 12);
  EXPECT_EQ(array.ItemAt(6).ReadAsInteger(), 1);
  EXPECT_EQ(array.ItemAt(7).ReadAsInteger(), 0);
  EXPECT_EQ(MessageOf<runtime::EConvertError>([&] { array.ItemAt(3).ReadAsInteger(); }),
            "'1E20' não é um valor inteiro válido");
  // 3e9 is a whole number but lies above 2147483647, the largest 32-bit integer. The string "1.5"
  // on the next line raises as well, although the number 2.9 is simply cut.
  EXPECT_THROW(array.ItemAt(8).ReadAsInteger(), runtime::EConvertError);
  EXPECT_THROW(array.ItemAt(9).ReadAsInteger(), runtime::EConvertError);
  EXPECT_EQ(JsonFloatToText(0.1), "0.1");
  // The process separator is still a comma here, yet JSON text with a comma is refused.
  EXPECT_THROW(JsonTextToFloat("1,5"), runtime::EConvertError);
}

TEST(Json, EscapesKeepOneByteACharacter) {
  struct Case {
    const char *name;
    std::string json;
    std::string text;
    std::string written;
  };
  const Case cases[] = {
      {"\\u00e9 is byte E9, both ways", "\"caf\\u00e9\"", "caf\xE9", "\"caf\\u00e9\""},
      {"\\u20ac keeps its low byte", "\"\\u20ac\"", "\xAC", "\"\\u00ac\""},
      {"controls by name, others by code", "\"\\b\\f\\n\\r\\t\\u0001\"", "\b\f\n\r\t\x01",
       "\"\\b\\f\\n\\r\\t\\u0001\""},
      {"quote, slash and backslash", "\"\\\"\\/\\\\\\x\"", "\"/\\x", "\"\\\"\\/\\\\x\""},
      {"\\u with two digits left at the end", "\"\\u12\"", "\x12", "\"\\u0012\""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TJsonValue value(nullptr);
    value.ParseText(c.json);
    EXPECT_EQ(value.ReadAsText(), c.text);
    EXPECT_EQ(value.ToJsonText(), c.written);
  }
  EXPECT_EQ(MessageOf<runtime::Exception>([] { TJsonBase::UnescapeText("a\\uZZ9a"); }),
            "Invalid unicode \\uZZ9a");
  EXPECT_EQ(MessageOf<runtime::Exception>([] { TJsonBase::UnescapeText("a\\u"); }),
            "Invalid unicode \\u");
}

TEST(Json, ParseErrorsNameTheNodeThePairAndTheText) {
  struct Case {
    const char *name;
    std::string json;
    std::string error;
  };
  // The node that fails decides the name in quotes. A broken pair has no pair above it in these
  // cases and reports "", while a broken value reports the pair it belongs to, as in "a" for the
  // text x.
  const Case cases[] = {
      {"a member without a value", R"([{"a":,1}])", R"(<TJsonPair>"" parse error: "a":)"},
      {"a bad value of a member", R"([{"n":{"a":x}}])", R"(<TJsonValue>"a" parse error: x)"},
      {"a name without quotes", R"([{a:1}])", R"(<TJsonPair>"" parse error: a)"},
      {"an empty item", "[1,,2]", R"(<TJsonValue>"" parse error: )"},
      {"no array", "{}", "<TJsonArray>\"\" parse error: {}"},
      {"an unclosed string", R"(["a])", "<TJsonValue>\"\" parse error: \"a"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ParseError(c.json), c.error);
  }
  TJsonObject object(nullptr);
  object.ParseText(R"({"a":1,})"); // a trailing comma adds nothing
  EXPECT_EQ(object.ToJsonText(), R"({"a":1})");
  // Parsing again replaces the earlier content: the member from the previous text is gone and the
  // count is 0.
  object.ParseText(" {} ");
  EXPECT_EQ(object.PairCount(), 0);
  EXPECT_EQ(object.ToJsonText(), "{}");
  object.ParseText(R"({"a":"x,y:z","a":[1,{"b":"]"}]})"); // separators inside strings and brackets
  // Duplicate names are both kept, in order. Lookup by name ignores case and returns the first,
  // index 0.
  EXPECT_EQ(object.PairCount(), 2);
  EXPECT_EQ(object.IndexOfName("A"), 0);
  EXPECT_EQ(object.PairAt(1).Value().ToJsonText(), R"([1,{"b":"]"}])");
}

TEST(Json, NestingBeyondTheLimitIsAParseErrorNotACrash) {
  const auto nested = [](int levels) {
    return std::string(static_cast<size_t>(levels), '[') +
           std::string(static_cast<size_t>(levels), ']');
  };
  // Exactly kJsonMaxDepth levels are accepted and written back unchanged, which fixes the limit as
  // inclusive.
  EXPECT_EQ(TVektJSONArray::FromText(nested(kJsonMaxDepth))->ToText(), nested(kJsonMaxDepth));
  // The innermost array is one level too many.
  EXPECT_EQ(ParseError(nested(kJsonMaxDepth + 1)), "<TJsonValue>\"\" parse error: []");
  const std::string deep(100000, '[');
  // Without a closing bracket the outermost array is rejected at once. Adding a single ] closes
  // that one, so the failure moves inwards to a value, as the next check shows.
  EXPECT_TRUE(ParseError(deep).starts_with("<TJsonArray>\"\" parse error: [[["));
  EXPECT_TRUE(ParseError(deep + "]").starts_with("<TJsonValue>\"\" parse error: [[["));
  EXPECT_TRUE(ParseError(nested(100000)).starts_with("<TJsonValue>\"\" parse error: [[["));
}

TEST(Json, ReadingAsTheWrongKindAndCopying) {
  TJsonObject object(nullptr);
  object.ParseText(R"({"o":{"x":[1,"a",null]},"n":5})");
  TJsonValue &o = object.PairAt(0).Value();
  TJsonValue &n = object.PairAt(1).Value();
  EXPECT_EQ(MessageOf<runtime::Exception>([&] { o.ReadAsText(); }),
            R"(<TJsonValue>"o" value type error: jvObject to jvString)");
  EXPECT_EQ(MessageOf<runtime::Exception>([&] { n.ReadAsObject(); }),
            R"(<TJsonValue>"n" value type error: jvNumber to jvObject)");
  TJsonValue &x = o.ReadAsObject().PairAt(0).Value();
  EXPECT_EQ(MessageOf<runtime::Exception>([&] { x.ReadAsInteger(); }),
            R"(<TJsonValue>"x" value type error: jvArray to jvNumber)");
  TJsonValue unset(nullptr);
  EXPECT_TRUE(unset.IsUnset());
  // Reading an unset value as an object turns it into an empty one, so this call changes the node:
  // it is written as {} afterwards.
  EXPECT_EQ(unset.ReadAsObject().PairCount(), 0);
  EXPECT_EQ(unset.ToJsonText(), "{}");

  TJsonValue copy(nullptr);
  copy.CopyFrom(&o.ReadAsObject());
  EXPECT_EQ(copy.ToJsonText(), R"({"x":[1,"a",null]})");
  // The source lives inside the destination, so CopyFrom has to finish with the source before the
  // old content is released.
  copy.CopyFrom(&copy.ReadAsObject().PairAt(0).Value()); // from its own child
  EXPECT_EQ(copy.ToJsonText(), R"([1,"a",null])");
  TJsonObject other(nullptr);
  other.CopyFrom(&object);
  // Emptying the source before the comparison proves that the copy shares no nodes with it.
  object.Reset();
  EXPECT_EQ(other.ToJsonText(), R"({"o":{"x":[1,"a",null]},"n":5})");
  TJsonArray array(nullptr);
  EXPECT_EQ(MessageOf<runtime::Exception>([&] { array.CopyFrom(&other); }),
            "<TJsonArray>assign error: TJsonObject to TJsonArray");
  EXPECT_EQ(MessageOf<runtime::Exception>([&] { copy.CopyFrom(nullptr); }),
            "<TJsonValue>assign error: nil to TJsonValue");
}

// Python's json module as the oracle, both ways.
TEST(Json, PythonReadsWhatWeWriteAndWeReadWhatPythonWrites) {
  TempFolder folder;
  TJsonArray array(nullptr);
  TJsonObject &object = array.AddItem().SetObject();
  object.AddPair("nome").Value().SetText("São Paulo \"SP\"\t/\\");
  object.AddPair("codigo").Value().SetNumber(3550308);
  object.AddPair("area").Value().SetNumber(1521.11);
  object.AddPair("capital").Value().SetBoolean(true);
  object.AddPair("regiao").Value().SetNull();
  // A raw control character inside a string is invalid JSON and Python would refuse it, so this
  // item checks that it is written as an escape.
  object.AddPair("lista").Value().SetArray().AddItem().SetText("\x01");
  WriteBytes(folder.File("ours.json"), array.ToJsonText());
  // Python compares parsed values, so member order and number spelling do not matter. The program
  // sits in single shell quotes, which is why its own strings use double quotes.
  EXPECT_EQ(
      CommandOutput("/usr/bin/python3 -c 'import json,sys; print(json.load(open(sys.argv[1])) == "
                    "[{\"nome\": \"S\\u00e3o Paulo \\\"SP\\\"\\t/\\\\\", \"codigo\": 3550308, "
                    "\"area\": 1521.11, \"capital\": True, \"regiao\": None, "
                    "\"lista\": [\"\\x01\"]}])' " +
                    ShellQuote(folder.File("ours.json"))),
      "True\n");

  const std::string python = CommandOutput(
      "/usr/bin/python3 -c 'import json; print(json.dumps([{\"nome\": \"Jo\\u00e3o \\u20ac/\", "
      "\"itens\": [1, 2.5, -0.001, True, None, {\"x\": \"a\\\"b\\\\c\\n\"}], \"vazio\": {}}]))'");
  // Stops here when Python produced nothing, so that the parser is not blamed for empty input.
  ASSERT_FALSE(python.empty());
  auto read = TVektJSONArray::FromText(python);
  TVektJSONObject *first = read->ObjectAt(0);
  EXPECT_EQ(first->StringValue("nome"), std::string("Jo\xE3o \xAC/"));
  EXPECT_EQ(read->ToText(),
            "[{\"nome\":\"Jo\\u00e3o \\u00ac\\/\",\"itens\":[1,2.5,-0.001,true,null,"
            "{\"x\":\"a\\\"b\\\\c\\n\"}],\"vazio\":{}}]");
}
} // namespace
} // namespace vekt::base
