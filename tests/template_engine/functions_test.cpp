// The template functions, the colour functions and the value model.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "template_engine/colors.h"
#include "template_engine/functions.h"
#include "template_engine/template.h"

namespace zarvel::template_engine {
namespace {

// Renders one template text against a record whose single field is S, and passes a parse error on
// in the same Result as an execution error, so a table of cases can check output and messages
// alike. The function tests below go through it, while the colour functions and the value model
// are called directly.
Result<std::string> render(std::string_view text, std::string_view s) {
  auto parsed = Template::Parse("t", std::string(text));
  if (!parsed) return Fail(parsed.error());
  return (*parsed)->Execute(Value::MakeRecord({{"S", s}}));
}

// Compares the whole sequence, so adding, removing or moving a registered function fails here
// until the list is changed too.
TEST(Functions, RegisteredInOrder) {
  const std::vector<std::string_view> want = {"escapeKotlin", "escapeXML", "capitalizeFirst", "toLower",    "toUpper",
                                              "replace",      "contains",  "trimPrefix",      "trimSuffix", "trimHash",
                                              "split",        "join",      "hexToColor",      "inc",        "dict"};
  const auto names = FunctionNames();
  EXPECT_EQ(std::vector<std::string_view>(names.begin(), names.end()), want);
}

// In Results the last member is the complete output; in Failures it is only the end of the error
// message.
struct Case {
  std::string_view text;
  std::string_view s;
  std::string_view want;
};

// Each special character becomes a backslash pair: the first input has a backslash, a quote, a
// dollar, a line feed, a carriage return and a tab between a and b, and comes out with twelve
// characters between them.
TEST(Functions, EscapesCalledFromCodeFollowTheTemplateRules) {
  EXPECT_EQ(EscapeKotlin("a\\\"$\n\r\tb"), "a\\\\\\\"\\$\\n\\r\\tb");
  EXPECT_EQ(EscapeKotlin("pa$$word \"q\""), "pa\\$\\$word \\\"q\\\"");
  EXPECT_EQ(EscapeXML("Tom & Jerry's <\"x\">"), "Tom &amp; Jerry&apos;s &lt;&quot;x&quot;&gt;");
  EXPECT_EQ(EscapeXML(""), "");
}

// replace takes its text last, so a pipe can supply it, while contains, split and the trim
// functions take it first. hexToColor drops at most one leading # and then looks only at the
// length: "##123456" leaves seven characters and gives the default colour, but "zzzzzz" has six
// and is passed through in upper case. Splitting an empty text gives one empty element, hence the
// length 1.
TEST(Functions, Results) {
  // clang-format off
  const Case cases[] = {
      // The backslash is doubled before quotes are escaped.
      {"{{escapeKotlin .S}}", "\\\"", "\\\\\\\""},
      {"{{escapeKotlin .S}}", "a\nb\r\tc$d \"q\"", "a\\nb\\r\\tc\\$d \\\"q\\\""},
      {"{{.S | escapeKotlin}}", "${name}", "\\${name}"},
      {"{{escapeXML .S}}", "<a href=\"x\">&'</a>", "&lt;a href=&quot;x&quot;&gt;&amp;&apos;&lt;/a&gt;"},
      {"{{escapeXML .S}}", "&amp;", "&amp;amp;"},
      {"{{capitalizeFirst .S}}", "home", "Home"},
      {"{{capitalizeFirst .S}}", "", ""},
      {"{{capitalizeFirst .S}}", "1st place", "1st place"},
      {"{{capitalizeFirst .S}}", "\u00e9lan", "\u00c9lan"},
      {"{{capitalizeFirst .S}}", "\xff\xfe", "\xff\xfe"},
      {"{{toLower .S}}", "\u00c0B \u03a3\u0130", "\u00e0b \u03c3i\u0307"},
      {"{{toUpper .S}}", "stra\u00dfe \u01c6 \u00e9", "STRASSE \u01c4 \u00c9"},
      {"{{toUpper .S}}", "a\xff", "A\uFFFD"},
      {"{{replace \"a\" \"b\" .S}}", "banana", "bbnbnb"},
      {"{{replace \"aa\" \"x\" .S}}", "aaa", "xa"},
      {"{{replace \"\" \"-\" .S}}", "a\u00e9", "-a-\u00e9-"},
      {"{{.S | replace \" \" \"\" | capitalizeFirst}}", "my home page", "Myhomepage"},
      {"{{contains .S \"ell\"}} {{contains .S \"x\"}} {{contains .S \"\"}}", "hello", "true false true"},
      {"{{trimPrefix .S \"https://\"}}", "https://x.org", "x.org"},
      {"{{trimPrefix .S \"http://\"}}", "https://x.org", "https://x.org"},
      {"{{trimSuffix .S \"/\"}}", "x.org/", "x.org"},
      {"{{trimHash .S}}", "#abc", "abc"},
      {"{{trimHash .S}}", "##a", "#a"},
      {"{{trimHash .S}}", "abc", "abc"},
      {"{{split .S \",\"}}", "a,,b", "[a  b]"},
      {"{{len (split .S \",\")}}", "", "1"},
      {"{{split .S \"\"}}", "a\u00e9b", "[a \u00e9 b]"},
      {"{{join (split .S \",\") \"+\"}}", "a,b,c", "a+b+c"},
      {"{{join (split .S \",\") \"\"}}", "", ""},
      {"{{hexToColor .S}}", "#6200ee", "Color(0xFF6200EE)"},
      {"{{hexToColor .S}}", "03dac5", "Color(0xFF03DAC5)"},
      {"{{hexToColor .S}}", "#FFF", "Color(0xFF6200EE)"},
      {"{{hexToColor .S}}", "", "Color(0xFF6200EE)"},
      {"{{hexToColor .S}}", "##123456", "Color(0xFF6200EE)"},
      {"{{hexToColor .S}}", "zzzzzz", "Color(0xFFZZZZZZ)"},
      {"{{inc 41}} {{inc -1}}", "", "42 0"},
      {"{{(dict \"a\" 1 \"a\" 2).a}}", "", "2"},
      {"{{$m := dict \"k\" .S \"n\" 3}}{{$m.k}}{{$m.n}}{{len $m}}", "v", "v32"},
  };
  // clang-format on
  for (const Case& c : cases) {
    auto text = render(c.text, c.s);
    // Stops the test before the result is dereferenced, which needs a value; a mere mismatch in
    // the next check lets the remaining cases run.
    ASSERT_TRUE(text) << c.text << " with " << c.s << ": " << text.error().Message();
    EXPECT_EQ(*text, c.want) << c.text << " with " << c.s;
  }
}

TEST(Functions, Failures) {
  // The argument count of dict is checked apart from its keys: "dict 1" followed by a text has an
  // even count and so reaches the key check. In the last case the missing key x gives null instead
  // of an error, and it is replace that refuses it.
  const Case cases[] = {
      {"{{dict \"a\" 1 \"b\"}}", "", "error calling dict: dict requires even number of arguments"},
      {"{{dict .S}}", "", "error calling dict: dict requires even number of arguments"},
      {"{{dict 1 \"a\"}}", "", "error calling dict: dict keys must be strings"},
      {"{{inc .S}}", "", "wrong type for argument 1 of inc: want int, got text"},
      {"{{join .S \",\"}}", "", "wrong type for argument 1 of join: want list, got text"},
      {"{{toUpper 1}}", "", "wrong type for argument 1 of toUpper: want text, got int"},
      {"{{replace \"a\" (dict).x .S}}", "", "wrong type for argument 2 of replace: want text, got null"},
  };
  for (const Case& c : cases) {
    auto text = render(c.text, c.s);
    ASSERT_FALSE(text) << c.text;
    // Only the end is compared, because the message starts with the template's name and position.
    EXPECT_TRUE(text.error().Message().ends_with(c.want)) << c.text << ": " << text.error().Message();
  }
}

// Two digits make one channel: 62, 00 and EE are 98, 0 and 238. One leading # is optional and the
// case of the digits doesn't matter.
TEST(Colors, ParseHexColor) {
  EXPECT_EQ(ParseHexColor("#6200EE"), (RGB{98, 0, 238}));
  EXPECT_EQ(ParseHexColor("6200ee"), (RGB{98, 0, 238}));
  EXPECT_EQ(ParseHexColor("#FFFFFF"), (RGB{255, 255, 255}));
  // The length is checked after one # is dropped and before the digits, and the message quotes
  // what is left. "+12345" and "0x1234" are six characters long, so only a strict digit check can
  // refuse the sign and the prefix.
  const std::pair<std::string_view, std::string_view> failures[] = {
      {"#FFF", "invalid hex color: FFF"},
      {"", "invalid hex color: "},
      {"##123456", "invalid hex color: #123456"},
      {"#12345G", "parsing \"12345G\": invalid hexadecimal number"},
      {"zz0000", "parsing \"zz0000\": invalid hexadecimal number"},
      {"+12345", "parsing \"+12345\": invalid hexadecimal number"},
      {"0x1234", "parsing \"0x1234\": invalid hexadecimal number"},
  };
  for (const auto& [color, message] : failures) {
    const auto rgb = ParseHexColor(color);
    ASSERT_FALSE(rgb) << color;
    EXPECT_EQ(rgb.error().Message(), message);
  }
}

TEST(Colors, AdjustBrightness) {
  struct Case {
    std::string_view color;
    double factor;
    std::string_view want;
  };
  // Valid input comes back in upper case without #, invalid input unchanged. With an infinite
  // factor the zero channel becomes 0 * infinity, which is NaN and must give 00 while the others
  // clamp to FF. Range and NaN have to be settled before the conversion, since converting such a
  // double to an integer is undefined in C++.
  const Case cases[] = {
      {"6200EE", 1.8, "B000FF"},  // 98 * 1.8 = 176.4 truncates to B0; 238 * 1.8 clamps to FF
      {"6200EE", 0.3, "1D0047"},
      {"#6200ee", 1.0, "6200EE"},
      {"6200EE", 0.0, "000000"},
      {"6200EE", -2.0, "000000"},
      {"6200EE", std::numeric_limits<double>::infinity(), "FF00FF"},
      {"6200EE", std::nan(""), "000000"},
      {"#zz0000", 1.5, "#zz0000"},
      {"#FFF", 0.5, "#FFF"},
  };
  for (const Case& c : cases) EXPECT_EQ(AdjustBrightness(c.color, c.factor), c.want) << c.color << " " << c.factor;
}

TEST(Colors, GetContrastColor) {
  EXPECT_EQ(GetContrastColor("808080"), "FFFFFF");  // luminance just below 128
  EXPECT_EQ(GetContrastColor("818181"), "000000");
  EXPECT_EQ(GetContrastColor("#FFFFFF"), "000000");
  EXPECT_EQ(GetContrastColor("000000"), "FFFFFF");
  EXPECT_EQ(GetContrastColor("#FFEB3B"), "000000");
  EXPECT_EQ(GetContrastColor("#6200EE"), "FFFFFF");
  // A colour that can't be parsed gets white, the same answer as a dark one.
  EXPECT_EQ(GetContrastColor("not a colour"), "FFFFFF");
}

TEST(Values, RecordsExposeExactlyTheirFields) {
  std::vector<std::string> names;
  ValueList values;
  for (int i = 0; i < 60; ++i) {
    names.push_back("Field" + std::to_string(i));
    values.emplace_back(i);
  }
  names.push_back("Field7");  // a repeated name keeps its first position
  // If a later duplicate won, the loop below would find -1 instead of 7 under Field7.
  values.emplace_back(-1);
  // Names and values are matched by position, so both lists must have the same length, here 61.
  const Value record = Value::MakeRecord(RecordShape::Make("Big", names), std::move(values));
  for (int i = 0; i < 60; ++i) {
    const Value* field = record.AsRecord().Find("Field" + std::to_string(i));
    ASSERT_NE(field, nullptr) << i;
    EXPECT_EQ(field->AsInt(), i);
  }
  EXPECT_EQ(record.AsRecord().Find("Field60"), nullptr);
  EXPECT_EQ(record.AsRecord().Find("field1"), nullptr);
  EXPECT_EQ(record.AsRecord().Find(""), nullptr);
  EXPECT_EQ(record.TypeName(), "Big");
  EXPECT_EQ(Value::MakeRecord({}).TypeName(), "record");
}

TEST(Values, TextViewsAndTruth) {
  const std::string owner = "borrowed";
  const Value view = Value::MakeTextView(owner);
  EXPECT_EQ(view.GetKind(), Value::Kind::Text);
  // Comparing addresses shows that the view borrows the text; owner must therefore outlive the
  // view.
  EXPECT_EQ(view.AsText().data(), owner.data());
  auto text = (*Template::Parse("t", "{{.V}}|{{eq .V \"borrowed\"}}|{{len .V}}"))->Execute(Value::MakeRecord({{"V", view}}));
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, "borrowed|true|8");

  EXPECT_FALSE(Value().Truth());
  EXPECT_FALSE(Value(false).Truth());
  EXPECT_FALSE(Value(0).Truth());
  // The literal has to be taken as text: as a bool, its non-null pointer would be true.
  EXPECT_FALSE(Value("").Truth());
  EXPECT_FALSE(Value::MakeTextView("").Truth());
  EXPECT_FALSE(Value::MakeList({}).Truth());
  EXPECT_FALSE(Value::MakeMap({}).Truth());
  // A record is true even without fields, unlike an empty map or list.
  EXPECT_TRUE(Value::MakeRecord({}).Truth());
  EXPECT_TRUE(Value(-3).Truth());
  EXPECT_TRUE(Value(" ").Truth());
}

}  // namespace
}  // namespace zarvel::template_engine
