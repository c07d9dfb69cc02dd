// The page side of the JavaScript bridge (window.AppBridge), taken from the generated WebView.kt
// and run in Node.js against a recording stand-in for the native interface: its members per
// build, its promises over the callback registry, its defaults, and the ready event.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "android/app_templates.h"
#include "android/appdata/template_data_value.h"
#include "android/templates/app_sources.h"
#include "support/temp_dir.h"
#include "template_engine/engine.h"
#include "util/process.h"
#include "util/strings.h"

namespace zarvel::testing::app_sources {
namespace {

using android::appdata::TemplateData;

// Runs the bridge script the way the web view does, then the scenario given on the command line,
// and prints one line per observation. The native side records each call and answers from
// `answers`, where a scenario may put its own.
constexpr std::string_view kHarness = R"JS(
const fs = require('fs');
const [scriptFile, readyState, scenario] = process.argv.slice(2);
const lines = [];
const log = (line) => lines.push(line);
const show = (value) => JSON.stringify(value);

const answers = {};
const native = new Proxy({}, {
  get: (target, name) => (...args) => {
    log('native ' + String(name) + '(' + args.map(show).join(', ') + ')');
    return answers[name] ? answers[name](...args) : undefined;
  },
});
const window = new EventTarget();
window.__native = native;
window.addEventListener('appbridge-ready', () => log('event appbridge-ready'));
const documentListeners = {};
const document = {
  readyState,
  addEventListener: (type, listener) => { documentListeners[type] = listener; },
};
const runBridge = () => new Function('window', 'document', fs.readFileSync(scriptFile, 'utf8'))(window, document);
const answer = (value) => {
  const ids = Object.keys(window.__appBridgeCallbacks);
  log('callbacks ' + ids.map((id) => /^cb_\d+_\d+$/.test(id) ? id.split('_')[1] : id).join(','));
  window.__appBridgeCallbacks[ids[ids.length - 1]](value);
};
const settle = (promise) => promise.then((v) => log('resolved ' + show(v)), (e) => log('rejected ' + e.message));

const scenarios = {
  members: async () => {
    runBridge();
    log('members ' + Object.keys(window.AppBridge).join(','));
    log('values ' + show([window.AppBridge.isApp, window.AppBridge.platform, window.AppBridge.version]));
  },
  absent: async () => {
    delete window.__native;
    runBridge();
    log('AppBridge ' + typeof window.AppBridge);
  },
  ready: async () => {
    runBridge();
    if (documentListeners.DOMContentLoaded) documentListeners.DOMContentLoaded();
  },
  promises: async () => {
    window.__appBridgeCallbacks = { kept: () => {} };
    runBridge();
    const B = window.AppBridge;
    let p = B.requestPermission('camera');
    answer(true);
    await settle(p);
    p = B.getLocation();
    answer({ success: true, latitude: 1.5 });
    await settle(p);
    p = B.takePhoto();
    answer({ success: false, error: 'Camera permission not granted' });
    await settle(p);
    p = B.getPushToken();
    answer({ success: false });
    await settle(p);
    log('callbacks left ' + Object.keys(window.__appBridgeCallbacks).join(','));
  },
  contacts: async () => {
    runBridge();
    answers.getAllContacts = () => '{"success":true,"contacts":[{"id":"1","name":"Ann","phone":"555"}]}';
    await settle(window.AppBridge.getContacts());
    answers.getAllContacts = () => '{"success":false,"error":"READ_CONTACTS permission not granted"}';
    await settle(window.AppBridge.getContacts());
  },
  calls: async () => {
    runBridge();
    const B = window.AppBridge;
    B.vibrate();
    B.vibrate(0);
    B.vibrate(50);
    B.toast('hi', 1);
    B.toast('hi');
    B.share('Hello');
    B.share('Hello', 'https://x.example/');
    B.openUrl('tel:123');
    B.saveData('k', { a: 1 });
    B.saveData('k', '12');
    B.removeData('k');
    B.log('done');
    answers.hasPermission = () => true;
    log('hasPermission ' + show(B.hasPermission('CAMERA')));
    answers.copyToClipboard = () => false;
    log('copyToClipboard ' + show(B.copyToClipboard('x')));
    answers.getAppInfo = () => '{"appName":"Shop","versionCode":12}';
    log('getAppInfo ' + show(B.getAppInfo()));
  },
  data: async () => {
    runBridge();
    for (const stored of ['{"a":1}', '12', 'plain text', '', null]) {
      answers.getData = () => stored;
      log('getData ' + show(window.AppBridge.getData('k')));
    }
  },
};
scenarios[scenario]().then(() => console.log(lines.join('\n')));
)JS";

struct Fixture {
  template_engine::Engine engine{android::EmbeddedTemplates()};
  TempDir dir;

  // The bridge script of the WebView.kt generated for `data`, written to a file.
  std::string scriptFor(const TemplateData& data) {
    auto source = engine.Render("WebView.kt.tmpl", android::appdata::ToValue(data));
    EXPECT_TRUE(source) << source.error().Message();
    if (!source) return "";
    const std::string_view open = "private val APP_BRIDGE_SCRIPT = \"\"\"";
    const size_t begin = source->find(open);
    if (begin == std::string::npos) return "";
    const size_t from = begin + open.size();
    const std::string script = source->substr(from, source->find("\"\"\"", from) - from);
    // Inside a Kotlin raw string a "$" would start a string template.
    EXPECT_EQ(script.find('$'), std::string::npos);
    return dir.Write("bridge.js", script).string();
  }

  std::vector<std::string> run(const TemplateData& data, std::string_view scenario,
                               std::string_view readyState = "complete") {
    const std::string script = scriptFor(data);
    const auto harness = dir.Write("harness.js", kHarness);
    util::SpawnOptions options;
    options.argv = {"node", harness.string(), script, std::string(readyState), std::string(scenario)};
    auto result = util::RunCollect(options);
    if (!result) {
      ADD_FAILURE() << result.error().Message();
      return {};
    }
    EXPECT_TRUE(result->status.Success()) << result->output;
    std::vector<std::string> lines;
    for (std::string_view rest = result->output; !rest.empty();) {
      const size_t end = rest.find('\n');
      lines.emplace_back(rest.substr(0, end));
      rest = end == std::string_view::npos ? "" : rest.substr(end + 1);
    }
    return lines;
  }
};

TemplateData withBridge(void (*edit)(TemplateData&)) {
  TemplateData data = SampleData();
  data.Permissions.Vibrate = true;
  edit(data);
  return data;
}

TEST(PageBridge, HasTheMembersOfTheBuildsFeatures) {
  struct Case {
    const char* name;
    void (*edit)(TemplateData&);
    const char* optional;  // the members between hasFeature and vibrate
    const char* push;      // the member between removeData and log
  };
  const Case cases[] = {
      {"vibrate only", [](TemplateData&) {}, "", ""},
      {"contacts", [](TemplateData& d) { d.Permissions.ReadContacts = true; }, "getContacts,", ""},
      {"location", [](TemplateData& d) { d.Permissions.Location = true; }, "getLocation,", ""},
      {"camera", [](TemplateData& d) { d.Permissions.Camera = true; }, "takePhoto,", ""},
      {"storage", [](TemplateData& d) { d.Permissions.Storage = true; }, "pickImage,", ""},
      {"firebase", [](TemplateData& d) { d.FirebaseEnabled = true; }, "", "getPushToken,"},
      {"everything",
       [](TemplateData& d) {
         d.Permissions = {true, true, true, true, true, true};
         d.FirebaseEnabled = true;
       },
       "getContacts,getLocation,takePhoto,pickImage,", "getPushToken,"},
  };
  Fixture f;
  for (const auto& c : cases) {
    const std::string members =
        std::string("members isApp,platform,version,hasPermission,requestPermission,getAppInfo,getDeviceInfo,"
                    "hasFeature,") +
        c.optional + "vibrate,toast,share,openUrl,copyToClipboard,saveData,getData,removeData," + c.push + "log";
    EXPECT_EQ(f.run(withBridge(c.edit), "members"),
              (std::vector<std::string>{"event appbridge-ready", members, R"(values [true,"android","1.0.0"])"}))
        << c.name;
  }
}

TEST(PageBridge, StaysAwayWithoutTheNativeInterface) {
  Fixture f;
  EXPECT_EQ(f.run(withBridge([](TemplateData&) {}), "absent"), std::vector<std::string>{"AppBridge undefined"});
}

TEST(PageBridge, AnnouncesItselfAgainOnceTheDocumentHasLoaded) {
  Fixture f;
  const TemplateData data = withBridge([](TemplateData&) {});
  EXPECT_EQ(f.run(data, "ready", "complete"), std::vector<std::string>{"event appbridge-ready"});
  EXPECT_EQ(f.run(data, "ready", "interactive"), std::vector<std::string>{"event appbridge-ready"});
  EXPECT_EQ(f.run(data, "ready", "loading"),
            (std::vector<std::string>{"event appbridge-ready", "event appbridge-ready"}));
}

TEST(PageBridge, SettlesPromisesThroughTheCallbackRegistry) {
  Fixture f;
  const TemplateData data = withBridge([](TemplateData& d) {
    d.Permissions.Location = d.Permissions.Camera = true;
    d.FirebaseEnabled = true;
  });
  const auto lines = f.run(data, "promises");
  ASSERT_EQ(lines.size(), 14u) << util::Join(lines, "\n");
  // Each call registers a fresh id next to the page's own entries, which stay.
  EXPECT_EQ(lines[1].rfind(R"(native requestPermission("camera", "cb_1_)", 0), 0u) << lines[1];
  EXPECT_EQ(lines[2], "callbacks kept,1");
  EXPECT_EQ(lines[3], "resolved true");
  EXPECT_EQ(lines[4].rfind("native getLocation(\"cb_2_", 0), 0u) << lines[4];
  EXPECT_EQ(lines[5], "callbacks kept,2");
  EXPECT_EQ(lines[6], R"(resolved {"success":true,"latitude":1.5})");
  EXPECT_EQ(lines[7].rfind("native takePhoto(\"cb_3_", 0), 0u) << lines[7];
  EXPECT_EQ(lines[9], "rejected Camera permission not granted");
  EXPECT_EQ(lines[10].rfind("native getPushToken(\"cb_4_", 0), 0u) << lines[10];
  EXPECT_EQ(lines[12], "rejected Unknown error");
  EXPECT_EQ(lines[13], "callbacks left kept");
}

TEST(PageBridge, ParsesContactsAndRejectsTheirErrors) {
  Fixture f;
  const auto lines = f.run(withBridge([](TemplateData& d) { d.Permissions.ReadContacts = true; }), "contacts");
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "event appbridge-ready",
                       "native getAllContacts()",
                       R"(resolved {"success":true,"contacts":[{"id":"1","name":"Ann","phone":"555"}]})",
                       "native getAllContacts()",
                       "rejected READ_CONTACTS permission not granted",
                   }));
}

TEST(PageBridge, PassesCallsOnWithTheirDefaults) {
  Fixture f;
  EXPECT_EQ(f.run(withBridge([](TemplateData&) {}), "calls"),
            (std::vector<std::string>{
                "event appbridge-ready",
                "native vibrate(200)",
                "native vibrate(200)",
                "native vibrate(50)",
                R"(native showToast("hi", "long"))",
                R"(native showToast("hi", "short"))",
                R"(native shareContent("Hello", ""))",
                R"(native shareContent("Hello", "https://x.example/"))",
                R"(native openExternalBrowser("tel:123"))",
                R"(native saveData("k", "{\"a\":1}"))",
                R"(native saveData("k", "12"))",
                R"(native removeData("k"))",
                R"(native log("AppBridge", "done"))",
                R"(native hasPermission("CAMERA"))",
                "hasPermission true",
                R"(native copyToClipboard("x"))",
                "copyToClipboard false",
                "native getAppInfo()",
                R"(getAppInfo {"appName":"Shop","versionCode":12})",
            }));
}

TEST(PageBridge, ReadsStoredDataAsJSONWhereItParses) {
  Fixture f;
  const auto lines = f.run(withBridge([](TemplateData&) {}), "data");
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "event appbridge-ready",
                       R"(native getData("k"))", R"(getData {"a":1})",
                       R"(native getData("k"))", "getData 12",
                       R"(native getData("k"))", R"(getData "plain text")",
                       R"(native getData("k"))", "getData null",
                       R"(native getData("k"))", "getData null",
                   }));
}

}  // namespace
}  // namespace zarvel::testing::app_sources
