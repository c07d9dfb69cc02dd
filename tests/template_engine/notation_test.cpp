// The template notation: each construct on a record shaped like the build's template data, and
// the parse and execution errors with the template's name and line.
#include <gtest/gtest.h>

#include "support/memory_sink.h"
#include "template_engine/engine.h"
#include "template_engine/sample_data.h"
#include "template_engine/template.h"

namespace zarvel::template_engine {
namespace {

// Renders small templates against the sample record and compares the exact output or error
// message. The successful cases call Template::Parse and Execute directly; the two error tables go
// through Engine::RenderString, which names the template and puts the failed stage in front of the
// message. The last tests check what a failure leaves behind and how Limits end a template that
// nests, loops or grows too far. The tables rest on the values in sample::Data(), such as three
// navigation items, two tags and an empty AppBarButtons, so a change there can change many
// expected texts.
struct Case {
  const char* name;
  std::string_view text;
  std::string_view want;
};

// clang-format off
const Case kRenders[] = {
    {"literal text", "plain text\r\nline two", "plain text\r\nline two"},
    {"field", "{{.AppName}}", "My App"},
    {"blanks inside delimiters", "{{ .AppName }}|{{   .AppName}}", "My App|My App"},
    {"action spread over lines", "{{if\r\n  .IsTabs\r\n}}x{{end}}", "x"},
    {"chained fields", "{{.Colors.LightPrimary}} {{.Splash.Duration}} {{.Permissions.Location}}", "6200EE 3 true"},
    {"boolean and integer fields", "{{.IsTabs}} {{.IsDrawer}} {{.VersionCode}} {{.Zero}}", "true false 7 0"},
    {"empty text writes nothing", "[{{.UserAgent}}]", "[]"},
    {"no escaping", "{{.S | replace \"t\" \"<&'\\\">\"}}", "<&'\">ex<&'\">"},

    {"trim before CR LF and indentation", "a\r\n    {{- .AppName}}", "aMy App"},
    {"trim blanks tabs and line breaks", "a \t\r\n \n\t{{- .AppName}}", "aMy App"},
    {"no trim keeps CR LF and indentation", "a\r\n    {{.AppName}}", "a\r\n    My App"},
    {"trimmed end", "{{if .IsTabs}}\r\n  x\r\n{{- end}}\r\n", "\r\n  x\r\n"},
    {"untrimmed end", "{{if .IsTabs}}\r\n  x\r\n{{end}}\r\n", "\r\n  x\r\n\r\n"},
    {"trim reaches only the text just before", "a {{.S}} {{- .S}}", "a texttext"},
    {"trim at the start", "{{- .S}}", "text"},
    {"minus without a blank is a number", "{{-3}}", "-3"},

    {"constants", "{{\"a\\tb\\\"\\\\\"}}|{{0}}|{{-12}}|{{+5}}", "a\tb\"\\|0|-12|5"},
    {"escapes in text constants", "{{\"\\u00e9\\x41\\101\\U0001F600\"}}", "\u00e9AA\U0001F600"},
    {"delimiters inside a text constant", "{{\"}}{{\"}}", "}}{{"},

    {"dot is the root at the start", "{{.IsTabs}}", "true"},
    {"dot is the element inside range", "{{range .Tags}}<{{.}}>{{end}}", "<a><b>"},
    {"root inside range", "{{range .NavigationItems}}{{$.AppName}};{{end}}", "My App;My App;My App;"},
    {"root field outside range", "{{$.Splash.Animation}}", "fade"},
    {"root in nested ranges", "{{range .NavigationItems}}{{range $.Tags}}{{.}}{{end}}|{{end}}", "ab|ab|ab|"},

    {"variable", "{{ $animation := .Splash.Animation }}[{{$animation}}]", "[fade]"},
    {"variable from a pipeline", "{{- $lastIndex := len .NavigationItems | inc}}{{$lastIndex}}", "4"},
    {"variable set inside a block shadows until its end",
     "{{$x := \"outer\"}}{{if .IsTabs}}{{$x := \"inner\"}}{{$x}}{{end}}-{{$x}}", "inner-outer"},
    {"outer variable inside range", "{{$p := .PackageName}}{{range .NavigationItems}}{{$p}}.{{.Route}} {{end}}",
     "com.example.app.home com.example.app.about_us com.example.app.my_profile "},
    {"variable per iteration", "{{range .NavigationItems}}{{$r := .Route}}{{$r}} {{end}}", "home about_us my_profile "},
    {"variable holding a made list", "{{$parts := split \"a/b/c\" \"/\"}}{{index $parts 2}}{{len $parts}}", "c3"},
    {"field of a variable", "{{$first := index .NavigationItems 0}}{{$first.Route}}", "home"},

    {"range without variables", "{{range .NavigationItems}}{{.Route}},{{end}}", "home,about_us,my_profile,"},
    {"range with one variable", "{{range $item := .NavigationItems}}{{$item.Label}};{{end}}", "Home;About us;my profile;"},
    {"range with index and element", "{{range $index, $item := .NavigationItems}}{{$index}}={{$item.Route}};{{end}}",
     "0=home;1=about_us;2=my_profile;"},
    {"eq of the index with 0 selects the first element",
     "{{range $index, $item := .NavigationItems}}{{if eq $index 0}}first={{$item.Route}}{{end}}{{end}}", "first=home"},
    {"range over an empty list", "[{{range .AppBarButtons}}x{{end}}]", "[]"},
    {"range over an absent value", "[{{range (dict).none}}x{{end}}]", "[]"},
    {"range over a made list", "{{range split \"x,y\" \",\"}}<{{.}}>{{end}}", "<x><y>"},
    {"range over a map in key order", "{{range $k, $v := dict \"b\" 2 \"a\" 1}}{{$k}}={{$v}};{{end}}", "a=1;b=2;"},

    {"parenthesised pipeline with a field", "{{(index .NavigationItems 0).Route}}", "home"},
    {"parenthesised argument", "{{inc (len .NavigationItems)}}", "4"},
    {"len piped into inc", "{{len .NavigationItems | inc}}", "4"},
    {"label to identifier", "{{(index .NavigationItems 2).Label | replace \" \" \"\" | capitalizeFirst}}Screen",
     "MyprofileScreen"},
    {"piped value is the last argument", "{{\"Home Page\" | replace \" \" \"-\"}}", "Home-Page"},

    {"if", "{{if .IsTabs}}tabs{{end}}", "tabs"},
    {"else if chain", "{{if .IsBlank}}blank{{else if .IsAppBar}}appbar{{else if .IsTabs}}tabs{{else}}drawer{{end}}", "tabs"},
    {"else", "{{if .IsBlank}}a{{else}}b{{end}}", "b"},
    {"no branch taken", "{{if .IsBlank}}a{{else if .IsDrawer}}b{{end}}.", "."},
    {"false values", "{{if .UserAgent}}1{{end}}{{if .Zero}}2{{end}}{{if .AppBarButtons}}3{{end}}{{if .IsBlank}}4{{end}}"
                     "{{if (dict).none}}5{{end}}{{if dict}}6{{end}}", ""},
    {"true values", "{{if .S}}1{{end}}{{if .VersionCode}}2{{end}}{{if .Tags}}3{{end}}{{if .IsTabs}}4{{end}}"
                    "{{if .Splash}}5{{end}}{{if dict \"k\" 0}}6{{end}}{{if -1}}7{{end}}", "1234567"},

    {"eq texts and integers", "{{eq .Splash.Animation \"fade\"}} {{eq .VersionCode 7}} {{eq .S \"Text\"}}", "true true false"},
    {"eq with several candidates", "{{eq .Splash.Animation \"zoom\" \"fade\"}}", "true"},
    {"eq booleans", "{{eq .IsTabs .IsDrawer}}", "false"},
    {"eq of absent values", "{{eq (dict).a (dict).b}} {{eq (dict).a 0}}", "true false"},
    {"ne", "{{ne .Splash.Animation \"fade\"}} {{ne .VersionCode 8}}", "false true"},
    {"not", "{{not .IsTabs}} {{not .UserAgent}}", "false true"},
    {"and gives the deciding value", "{{and .IsTabs .PackageName}}|{{and .UserAgent .PackageName}}|", "com.example.app||"},
    {"or gives the deciding value", "{{or .UserAgent \"default\"}} {{or .IsTabs .S}}", "default true"},
    {"and stops at the first false", "{{and .IsBlank (index .AppBarButtons 0)}}", "false"},
    {"or stops at the first true", "{{or .IsTabs (index .AppBarButtons 0)}}", "true"},
    {"and with a piped value", "{{.S | and .IsTabs}}", "text"},
    {"len of text, list and map", "{{len .AppName}} {{len .Tags}} {{len (dict \"a\" 1)}}", "6 2 1"},
    {"index of a list and a map", "{{index .Tags 1}} {{index (dict \"k\" 5) \"k\"}} {{index (dict) \"k\"}}", "b 5 <no value>"},

    {"map fields", "{{(dict \"k\" \"v\").k}} {{(dict \"k\" \"v\").missing}}", "v <no value>"},
    {"lists, records and maps as text", "{{split \"a,b\" \",\"}} {{.Colors}} {{dict \"a\" 1 \"b\" (dict).x}}",
     "[a b] {6200EE BB86FC} map[a:1 b:<nil>]"},
};
// clang-format on

TEST(Notation, Renders) {
  // One record serves the whole table, so each case relies on execution leaving the data as it
  // was.
  const Value data = sample::Data();
  // A trim marker removes blanks and line breaks only from the literal text directly before it: in
  // "a {{.S}} {{- .S}}" the blank after a stays and the one between the actions goes. The minus
  // needs a blank after it, otherwise {{-3}} is the number -3. A piped value becomes the last
  // argument, so len .NavigationItems | inc is 3 + 1 = 4.
  for (const Case& c : kRenders) {
    // Parsing happens anew for each case, so variables declared in one text can't reach the next.
    auto parsed = Template::Parse("t", std::string(c.text));
    ASSERT_TRUE(parsed) << c.name << ": " << parsed.error().Message();
    // The and/or cases with index .AppBarButtons 0 succeed only because evaluation stops early:
    // that list is empty, and the index would otherwise end the execution with an error. A missing
    // map key is no error but null, which prints as <no value> on its own and as <nil> inside a
    // map.
    auto text = (*parsed)->Execute(data);
    ASSERT_TRUE(text) << c.name << ": " << text.error().Message();
    // The comparison is exact, so a lost or added CR, LF or blank counts as a failure.
    EXPECT_EQ(*text, c.want) << c.name;
  }
}

// Each further position goes one list deeper: index .Grid 1 0 takes the second row and its first
// element, c, and index .Grid 0 1 gives b. Without positions the list itself comes back, so its
// length is 2.
TEST(Notation, IndexWithSeveralPositions) {
  const Value data = Value::MakeRecord({{"Grid", Value::MakeList({Value::MakeList({"a", "b"}), Value::MakeList({"c"})})}});
  auto parsed = Template::Parse("t", "{{index .Grid 1 0}}{{index .Grid 0 1}}{{len (index .Grid)}}");
  ASSERT_TRUE(parsed) << parsed.error().Message();
  auto text = (*parsed)->Execute(data);
  ASSERT_TRUE(text) << text.error().Message();
  EXPECT_EQ(*text, "cb2");
}

// The expected message leaves out the stage prefix, which the two tests that use these tables add
// themselves.
struct ErrorCase {
  const char* name;
  std::string_view text;
  std::string_view want;
};

// Through RenderString, so that the template is named "inline".
// clang-format off
const ErrorCase kParseErrors[] = {
    {"unknown function", "{{.S | foo}}", "template: inline:1: function \"foo\" not defined"},
    {"unknown function in an untaken branch", "a\r\nb\r\n{{if .IsBlank}}{{printf \"%s\" .S}}{{end}}",
     "template: inline:3: function \"printf\" not defined"},
    {"if without end", "line1\nline2\n{{if .IsTabs}}\nx", "template: inline:3: unexpected EOF: {{if}} has no {{end}}"},
    {"range without end", "{{range .Tags}}", "template: inline:1: unexpected EOF: {{range}} has no {{end}}"},
    {"end without block", "a\n{{end}}", "template: inline:2: unexpected {{end}}"},
    {"else without block", "{{else}}", "template: inline:1: unexpected {{else}}"},
    {"two elses", "{{if .S}}{{else}}\n{{else}}{{end}}", "template: inline:2: expected {{end}} of {{if}}; found {{else}}"},
    {"else in range", "{{range .Tags}}{{else}}{{end}}", "template: inline:1: unexpected {{else}} in range"},
    {"unclosed action", "a\n{{.S", "template: inline:2: unclosed action"},
    {"single closing brace", "{{.S}", "template: inline:1: bad character \"}\" in action"},
    {"comment", "{{/* note */}}", "template: inline:1: bad character \"/\" in action"},
    {"right-hand trim marker", "{{.S -}}", "template: inline:1: bad character \"-\" in action"},
    {"undefined variable", "{{$x}}", "template: inline:1: undefined variable \"$x\""},
    {"variable out of its block",
     "{{if .IsTabs}}{{$x := 1}}{{end}}\n{{$x}}", "template: inline:2: undefined variable \"$x\""},
    {"variable of the if branch in the else branch",
     "{{if .IsTabs}}{{$x := 1}}{{else}}{{$x}}{{end}}", "template: inline:1: undefined variable \"$x\""},
    {"range variable after its range", "{{range $i, $e := .Tags}}{{end}}{{$e}}", "template: inline:1: undefined variable \"$e\""},
    {"variable used in its own declaration", "{{$x := $x}}", "template: inline:1: undefined variable \"$x\""},
    {"declaration in if", "{{if $x := .S}}{{end}}", "template: inline:1: variables cannot be declared in if"},
    {"two variables in an action", "{{$a, $b := .S}}", "template: inline:1: too many declarations in action"},
    {"wrong number of arguments", "{{escapeKotlin}}", "template: inline:1: wrong number of arguments for escapeKotlin: want 1, got 0"},
    {"too many piped arguments", "{{.S | replace \"a\" \"b\" \"c\"}}", "template: inline:1: wrong number of arguments for replace: want 3, got 4"},
    {"eq with one argument", "{{eq .S}}", "template: inline:1: wrong number of arguments for eq: want at least 2, got 1"},
    {"argument to a non-function", "{{.S .AppName}}", "template: inline:1: can't give argument to non-function .S"},
    {"non-function after a pipe", "{{.S | .AppName}}", "template: inline:1: non executable command in pipeline stage 2"},
    {"empty action", "{{}}", "template: inline:1: missing value for command"},
    {"empty parentheses", "{{()}}", "template: inline:1: missing value for parenthesized pipeline"},
    {"unclosed parenthesis", "{{(len .S}}", "template: inline:1: unclosed left paren: found \"}}\""},
    {"operands without a blank", "{{eq .S\"a\"}}", "template: inline:1: unexpected \"\\\"a\\\"\" in operand"},
    {"unterminated text constant", "{{\"abc}}", "template: inline:1: unterminated quoted string"},
    {"bad escape", "{{\"\\q\"}}", "template: inline:1: invalid escape in quoted string"},
    {"leading zero", "{{01}}", "template: inline:1: bad number syntax: \"01\""},
    {"number glued to a word", "{{12ab}}", "template: inline:1: bad number syntax: \"12ab\""},
    {"number out of range", "{{99999999999999999999}}", "template: inline:1: number out of range: 99999999999999999999"},
    {"field after a constant", "{{\"a\".B}}", "template: inline:1: unexpected \".B\" after \"\\\"a\\\"\""},
    {"declaring the root", "{{$ := 1}}", "template: inline:1: cannot declare $"},
};

// These texts parse, because field names and value types are known only once there is data. The
// position is line and column, both counted from 1, and points at the failing command, not at the
// braces: in {{.S | inc}} it is column 8, where inc starts. A field missing from a record is an
// error, whereas a key missing from a map gives null, so (dict).a.b fails only at b. The inc case
// starts from the largest signed 64-bit integer, so adding one has no result.
const ErrorCase kExecutionErrors[] = {
    {"unknown field", "{{.Missing}}",
     "template: inline:1:3: executing at <.Missing>: can't evaluate field Missing in type TemplateData"},
    {"unknown field of a nested record", "x\r\n  {{(index .NavigationItems 0).Rout}}",
     "template: inline:2:5: executing at <(index .NavigationItems 0).Rout>: can't evaluate field Rout in type NavItem"},
    {"unknown field of an element", "{{range .NavigationItems}}\n{{.Name}}{{end}}",
     "template: inline:2:3: executing at <.Name>: can't evaluate field Name in type NavItem"},
    {"field of a text", "{{.AppName.Size}}", "template: inline:1:3: executing at <.AppName.Size>: can't evaluate field Size in type text"},
    {"field of an absent value", "{{(dict).a.b}}", "template: inline:1:3: executing at <(dict).a.b>: can't evaluate field b of a null value"},
    {"index on an empty list", "{{index .AppBarButtons 0}}",
     "template: inline:1:3: executing at <index .AppBarButtons 0>: error calling index: index out of range: 0"},
    {"negative index", "{{index .Tags -1}}", "template: inline:1:3: executing at <index .Tags -1>: error calling index: index out of range: -1"},
    {"index with text", "{{index .Tags \"0\"}}", "template: inline:1:3: executing at <index .Tags \"0\">: error calling index: cannot index list with text"},
    {"index of a text", "{{index .S 0}}", "template: inline:1:3: executing at <index .S 0>: error calling index: can't index item of type text"},
    {"wrong argument type", "{{escapeKotlin .VersionCode}}",
     "template: inline:1:3: executing at <escapeKotlin .VersionCode>: wrong type for argument 1 of escapeKotlin: want text, got int"},
    {"wrong piped type", "{{.S | inc}}", "template: inline:1:8: executing at <inc>: wrong type for argument 1 of inc: want int, got text"},
    {"odd dict", "{{dict \"a\" 1 \"b\"}}",
     "template: inline:1:3: executing at <dict \"a\" 1 \"b\">: error calling dict: dict requires even number of arguments"},
    {"dict key not text", "{{dict 1 2}}", "template: inline:1:3: executing at <dict 1 2>: error calling dict: dict keys must be strings"},
    {"range over text", "{{range .AppName}}{{end}}", "template: inline:1:9: executing at <.AppName>: range can't iterate over text"},
    {"comparing text with an integer", "{{eq .VersionCode \"7\"}}",
     "template: inline:1:3: executing at <eq .VersionCode \"7\">: error calling eq: incompatible types for comparison: int and text"},
    {"comparing lists", "{{eq .Tags .Tags}}", "template: inline:1:3: executing at <eq .Tags .Tags>: error calling eq: non-comparable type list"},
    {"len of an integer", "{{len .VersionCode}}", "template: inline:1:3: executing at <len .VersionCode>: error calling len: len of int"},
    {"join of a list that is not text", "{{join .NavigationItems \",\"}}",
     "template: inline:1:3: executing at <join .NavigationItems \",\">: error calling join: element 0 of the list has type NavItem, want text"},
    {"inc overflow", "{{inc 9223372036854775807}}",
     "template: inline:1:3: executing at <inc 9223372036854775807>: error calling inc: integer overflow"},
    {"long command is cut", "{{replace \"aaaaaaaaaaaaaaaaaaaaa\" \"bbbbbbbbbbbbbbbbbbbbbbbb\" 1}}",
     "template: inline:1:3: executing at <replace \"aaaaaaaaaaaaaaaaaaaaa\" \"bbbbbbb...>: wrong type for argument 3 of replace: want text, got int"},
};
// clang-format on

TEST(Notation, ParseErrorsNameTemplateAndLine) {
  // RenderString gets the template text itself, so the file set needs no entries.
  const Engine engine(std::make_shared<MemoryFileSet>());
  // Function names, argument counts and variable scopes are settled while parsing, which is why an
  // unknown function fails even in a branch that would not run. A piped value counts as an
  // argument: three written ones plus the piped one make 4 for replace. A variable ends with its
  // block, isn't shared between if and else, and isn't yet known on the right of its own
  // declaration. An unclosed block is reported at the line that opened it.
  for (const ErrorCase& c : kParseErrors) {
    auto text = engine.RenderString(c.text, sample::Data());
    // The streamed text is evaluated only when the assertion fails, that is when a value exists,
    // so the dereference is valid there.
    ASSERT_FALSE(text) << c.name << " rendered " << *text;
    // The prefix also proves the stage: a text that parsed and failed only on the data would carry
    // the other one.
    EXPECT_EQ(text.error().Message(), "failed to parse template: " + std::string(c.want)) << c.name;
  }
}

TEST(Notation, ExecutionErrorsNameTemplateLineAndAction) {
  const Engine engine(std::make_shared<MemoryFileSet>());
  // One engine handles the whole table, so a failed execution must not affect the next call.
  for (const ErrorCase& c : kExecutionErrors) {
    auto text = engine.RenderString(c.text, sample::Data());
    ASSERT_FALSE(text) << c.name << " rendered " << *text;
    // The whole message is compared, including the quoted source of the command, which is cut and
    // ends in three dots when it is long.
    EXPECT_EQ(text.error().Message(), "failed to execute template: " + std::string(c.want)) << c.name;
  }
}

TEST(Notation, FailedExecutionLeavesNoPartialOutput) {
  // The failing field comes after literal text and a valid action, so output has already been
  // produced when the error appears.
  auto parsed = Template::Parse("t", "written {{.S}} then {{.Missing}} never");
  ASSERT_TRUE(parsed);
  std::string out = "kept|";
  // ExecuteInto adds to the caller's string; on failure it must leave that string as it was,
  // neither cleared nor extended with "written text then ".
  EXPECT_FALSE((*parsed)->ExecuteInto(sample::Data(), out));
  EXPECT_EQ(out, "kept|");
  EXPECT_FALSE((*parsed)->Execute(sample::Data()));
}

TEST(Notation, TemplateIsReusableAfterAFailedExecution) {
  // The variable is declared inside the range, so the first run breaks off with a block open, dot
  // set to an element and the declaration unfinished.
  auto parsed = Template::Parse("t", "{{range .Items}}{{$x := .Name}}{{$x}}{{end}}");
  ASSERT_TRUE(parsed);
  // The element has a field Other but no Name, which makes the declaration of $x fail.
  const Value bad = Value::MakeRecord({{"Items", Value::MakeList({Value::MakeRecord({{"Other", 1}})})}});
  const Value good = Value::MakeRecord({{"Items", Value::MakeList({Value::MakeRecord({{"Name", "n"}})})}});
  EXPECT_FALSE((*parsed)->Execute(bad));
  // The same parsed template must start from a fresh state; scopes or a dot left over from the
  // failed run would show up here.
  auto text = (*parsed)->Execute(good);
  ASSERT_TRUE(text) << text.error().Message();
  EXPECT_EQ(*text, "n");
}

TEST(Notation, LimitsStopRunawayTemplates) {
  // Five elements make the work easy to count: each nested range multiplies it by five.
  const Value data = Value::MakeRecord({{"L", Value::MakeList({1, 2, 3, 4, 5})}});
  // The text is an owned string because two of the cases are built at run time.
  struct LimitCase {
    const char* name;
    std::string text;
    Limits limits;
    std::string want;
  };
  // deepParens already holds the opening braces of its action and ends up as {{((((1))))}}.
  std::string deepIf, deepParens = "{{";
  // Four levels are one more than the limit of 3 used below, for blocks as well as for
  // parentheses.
  for (int i = 0; i < 4; ++i) deepIf += "{{if 1}}";
  for (int i = 0; i < 4; ++i) deepIf += "{{end}}";
  deepParens += "((((1))))}}";
  // Members not named in a Limits keep their defaults, so each case lowers a single limit. Five
  // nested ranges over five elements reach 5^5 = 3125 innermost rounds and write nothing, so the
  // step limit has to stop them. The output case would write 25 * 10 = 250 bytes. Replacing the
  // empty text inserts at 11 places, so $a has 11 * 10 + 10 = 120 bytes; $b would need 121 * 120 +
  // 120 = 14640, which shows that MaxOutput also bounds values that are never printed.
  const LimitCase cases[] = {
      {"nested blocks", deepIf, Limits{.MaxNesting = 3}, "template: t:1: blocks and parentheses nested deeper than 3"},
      {"nested parentheses", deepParens, Limits{.MaxNesting = 3},
       "template: t:1: blocks and parentheses nested deeper than 3"},
      {"steps", "{{range .L}}{{range $.L}}{{range $.L}}{{range $.L}}{{range $.L}}{{end}}{{end}}{{end}}{{end}}{{end}}",
       Limits{.MaxSteps = 1000}, "execution took more than 1000 steps"},
      {"output", "{{range .L}}{{range $.L}}0123456789{{end}}{{end}}", Limits{.MaxOutput = 100},
       "output larger than 100 bytes"},
      {"size of a made value", "{{$a := replace \"\" \"aaaaaaaaaa\" \"aaaaaaaaaa\"}}{{$b := replace \"\" $a $a}}",
       Limits{.MaxOutput = 1000}, "error calling replace: result larger than 1000 bytes"},
      {"size of a made list", "{{split \"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\" \"\"}}", Limits{.MaxOutput = 1000},
       "error calling split: result larger than 1000 bytes"},
  };
  for (const LimitCase& c : cases) {
    // The limits are handed over here only; Execute takes none, so the template has to carry them
    // along.
    auto parsed = Template::Parse("t", c.text, c.limits);
    // Nesting is already refused while parsing, and there the whole message is known. The other
    // limits depend on the data and the loops, so those templates parse and have to fail below.
    if (!parsed) {
      EXPECT_EQ(parsed.error().Message(), c.want) << c.name;
      continue;
    }
    auto text = (*parsed)->Execute(data);
    ASSERT_FALSE(text) << c.name;
    // A search is enough here, because the limit's message can stand behind the template's name
    // and position.
    EXPECT_NE(text.error().Message().find(c.want), std::string::npos) << c.name << ": " << text.error().Message();
  }
}

}  // namespace
}  // namespace zarvel::template_engine
