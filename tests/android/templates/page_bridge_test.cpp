// The page side of the JavaScript bridge (window.AppBridge), taken from the generated WebView.kt
// and run in Node.js in a frame of a given origin, against a stand-in for the web view's message
// channel: which frames get it (by the origin rules of the generated WebView.kt), its members per
// build, its calls and their answers over the channel, the snapshot it reads at once, and the
// ready event.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "android/app_templates.h"
#include "android/appdata/own_site.h"
#include "android/appdata/template_data_value.h"
#include "android/templates/app_sources.h"
#include "support/temp_dir.h"
#include "template_engine/engine.h"
#include "util/process.h"
#include "util/strings.h"

namespace zarvel::testing::app_sources {
namespace {

using android::appdata::TemplateData;

// Runs a frame of origin `origin` the way the web view does, then the scenario given on the
// command line, and prints one line per observation.
//
// Stand-ins for the web view (androidx.webkit 1.14.0, WebViewCompat.addWebMessageListener and
// addDocumentStartJavaScript with the same origin rules): a frame whose origin matches a rule gets
// the channel object window.__appBridgeChannel and has the script run as its document starts;
// any other frame gets neither. A rule "scheme://host[:port]" matches that scheme, host and port
// (the scheme's default port when none is written); "*." before the host matches its subdomains,
// not the host itself. The channel's postMessage reaches the native side, which records each call
// and answers calls that carry an id, later, from `answers` (a scenario may put its own there).
constexpr std::string_view kHarness = R"JS(
const fs = require('fs');
const [scriptFile, rulesFile, origin, readyState, scenario, withChannel] = process.argv.slice(2);
const lines = [];
const log = (line) => lines.push(line);
const show = (value) => JSON.stringify(value);

const defaultPort = (scheme) => (scheme === 'http' ? '80' : '443');
const parseRule = (rule) => {
  const m = /^(https?):\/\/(\*\.)?(\[[0-9a-f:.]+\]|[a-z0-9.-]+)(?::(\d+))?$/.exec(rule);
  if (!m) throw new Error('not an origin rule: ' + rule);
  return { scheme: m[1], anySubdomain: !!m[2], host: m[3], port: m[4] || defaultPort(m[1]) };
};
const rules = JSON.parse(fs.readFileSync(rulesFile, 'utf8')).map(parseRule);
const url = new URL(origin);
const frame = { scheme: url.protocol.slice(0, -1), host: url.hostname, port: url.port || defaultPort(url.protocol.slice(0, -1)) };
const own = rules.some((r) => r.scheme === frame.scheme && r.port === frame.port &&
  (r.anySubdomain ? frame.host.endsWith('.' + r.host) : frame.host === r.host));

const answers = {};
const listeners = [];
let delivered = 0;
const window = new EventTarget();
const deliver = (data) => listeners.forEach((listener) => listener({ data }));
const channel = {
  postMessage: (text) => {
    const call = JSON.parse(text);
    const id = call.id === undefined ? '' : ' ' + (/^cb_\d+_\d+$/.test(call.id) ? 'cb_' + call.id.split('_')[1] : call.id);
    log('native ' + call.method + '(' + call.args.map(show).join(', ') + ')' + id);
    if (call.id === undefined) return;
    const answer = answers[call.method] ? answers[call.method](...call.args) : null;
    setImmediate(() => { delivered += 1; deliver(JSON.stringify({ id: call.id, answer })); });
  },
  addEventListener: (type, listener) => { if (type === 'message') listeners.push(listener); },
};
window.addEventListener('appbridge-ready', () => log('event appbridge-ready'));
const documentListeners = {};
const document = {
  readyState,
  addEventListener: (type, listener) => { documentListeners[type] = listener; },
};
const snapshot = {
  appInfo: { appName: 'Shop', packageName: 'com.example.shop', versionName: '2.3.1', versionCode: 12 },
  deviceInfo: { manufacturer: 'Acme', model: 'A1', androidVersion: '16', sdkVersion: 36, device: 'a1', brand: 'acme' },
  features: { camera: true, frontcamera: false, bluetooth: true, nfc: false, gps: true, wifi: true, telephony: false },
};
const startDocument = () => {
  if (!own) return;
  if (withChannel === 'yes') window.__appBridgeChannel = channel;
  const script = fs.readFileSync(scriptFile, 'utf8').replace('__APP_BRIDGE_SNAPSHOT__', JSON.stringify(snapshot));
  new Function('window', 'document', script)(window, document);
};
const settle = (promise) => promise.then((v) => log('resolved ' + show(v)), (e) => log('rejected ' + e.message));
const calls = () => lines.filter((line) => line.startsWith('native ')).length;

const scenarios = {
  members: async () => {
    startDocument();
    log('members ' + Object.keys(window.AppBridge).join(','));
    log('values ' + show([window.AppBridge.isApp, window.AppBridge.platform, window.AppBridge.version]));
  },
  // What a frame finds, and what its calls reach: the page's own attempt included.
  frame: async () => {
    startDocument();
    log('AppBridge ' + typeof window.AppBridge + ', channel ' + typeof window.__appBridgeChannel);
    const attempts = [];
    try { attempts.push(window.AppBridge.hasPermission('camera')); } catch (e) { log('threw ' + e.constructor.name); }
    try { window.__appBridgeChannel.postMessage('{"id":"x","method":"getData","args":["k"]}'); } catch (e) { log('threw ' + e.constructor.name); }
    await Promise.allSettled(attempts);
    await new Promise((resolve) => setImmediate(resolve));
    log('calls ' + calls() + ', answers ' + delivered);
  },
  ready: async () => {
    startDocument();
    if (documentListeners.DOMContentLoaded) documentListeners.DOMContentLoaded();
  },
  promises: async () => {
    window.__appBridgeCallbacks = { kept: () => {} };
    startDocument();
    const B = window.AppBridge;
    answers.requestPermission = () => true;
    await settle(B.requestPermission('camera'));
    answers.getLocation = () => ({ success: true, latitude: 1.5 });
    await settle(B.getLocation());
    answers.takePhoto = () => ({ success: false, error: 'Camera permission not granted' });
    await settle(B.takePhoto());
    answers.getPushToken = () => ({ success: false });
    await settle(B.getPushToken());
    // The native side's refusal, for a frame it does not serve.
    answers.hasPermission = () => ({ success: false, error: 'AppBridge is not available on this page' });
    await settle(B.hasPermission('camera'));
    log('callbacks left ' + Object.keys(window.__appBridgeCallbacks).join(','));
  },
  // Answers the page did not ask for, or that are no answers, change nothing.
  strays: async () => {
    let called = 0;
    window.__appBridgeCallbacks = { kept: () => { called += 1; } };
    startDocument();
    const pending = window.AppBridge.requestPermission('camera');
    deliver('not json');
    deliver(JSON.stringify({ id: 'cb_99_1', answer: true }));
    deliver(JSON.stringify({ id: 'kept', answer: true }));
    deliver(JSON.stringify({ answer: true }));
    await new Promise((resolve) => setImmediate(resolve));
    log('page entry called ' + called);
    await settle(pending);
  },
  contacts: async () => {
    startDocument();
    answers.getAllContacts = () => ({ success: true, contacts: [{ id: '1', name: 'Ann', phone: '555' }] });
    await settle(window.AppBridge.getContacts());
    answers.getAllContacts = () => ({ success: false, error: 'READ_CONTACTS permission not granted' });
    await settle(window.AppBridge.getContacts());
  },
  calls: async () => {
    startDocument();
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
    await settle(B.hasPermission('CAMERA'));
    answers.copyToClipboard = () => false;
    await settle(B.copyToClipboard('x'));
    // Read at once from the snapshot, each time a copy of its own.
    const info = B.getAppInfo();
    info.appName = 'changed';
    log('getAppInfo ' + show(B.getAppInfo()));
    log('getDeviceInfo ' + show(B.getDeviceInfo().model));
    log('hasFeature ' + show(['CAMERA', 'nfc', 'gps', 'x-ray'].map((name) => B.hasFeature(name))));
  },
  data: async () => {
    startDocument();
    for (const stored of ['{"a":1}', '12', 'plain text', '', null]) {
      answers.getData = () => stored;
      await settle(window.AppBridge.getData('k'));
    }
  },
};
scenarios[scenario]().then(() => console.log(lines.join('\n')));
)JS";

// Origin used where a test names none. Tests that take their data from withBridge count on the
// sample data's origin rules matching it; otherwise startDocument would return early and
// window.AppBridge would be undefined.
constexpr std::string_view kOwnPage = "https://www.example.com";

// Renders the page side for one build and runs one scenario on it. Each run writes its script,
// rules and harness to the same three names in dir, so runs on one fixture must follow one
// another, as they do in the case loops.
struct Fixture {
  template_engine::Engine engine{android::EmbeddedTemplates()};
  TempDir dir;

  // The bridge script and the origin rules of the WebView.kt generated for `data`, written to files.
  std::pair<std::string, std::string> filesFor(const TemplateData& data) {
    auto source = engine.Render("WebView.kt.tmpl", android::appdata::ToValue(data));
    // The message is streamed only when the check fails, so error() is not read after a success.
    // EXPECT does not leave the function, hence the return below; an ASSERT would not compile in a
    // function that returns a value.
    EXPECT_TRUE(source) << source.error().Message();
    if (!source) return {};
    const std::string_view open = "private val APP_BRIDGE_SCRIPT = \"\"\"";
    const size_t begin = source->find(open);
    // No failure is recorded here. The empty pair becomes empty paths on the command line, the
    // harness cannot read its rules file, and the exit status check in run reports it.
    if (begin == std::string::npos) return {};
    const size_t from = begin + open.size();
    // The script is the text between the opening marker and the next triple quote, which is where
    // a Kotlin raw string ends. A raw string has no backslash escapes, so the text can go to
    // Node.js undecoded.
    const std::string script = source->substr(from, source->find("\"\"\"", from) - from);
    // Inside a Kotlin raw string a "$" would start a string template.
    EXPECT_EQ(script.find('$'), std::string::npos);

    // The rules as the Kotlin set literal holds them: one string literal per line.
    const std::string set = Block(*source, "val OWN_ORIGIN_RULES: Set<String> = setOf(");
    std::vector<std::string> rules;
    // The pattern is a line break, four spaces and a quote, so only a literal that opens a line at
    // that indent is found. The break and the spaces take five characters, so at + 5 is the
    // opening quote that the decoder starts from. A change to the indent in the template must be
    // made here too.
    for (size_t at = set.find("\n    \""); at != std::string::npos; at = set.find("\n    \"", at + 1)) {
      auto rule = DecodeKotlinString(set, at + 5);
      EXPECT_TRUE(rule) << rule.error().Message();
      if (rule) rules.push_back("\"" + *rule + "\"");
    }
    // The set holds ordinary Kotlin literals, where a "$" could start a string template; the rule
    // in the app would then differ from the text decoded here.
    EXPECT_FALSE(Contains(set, "$"));
    // Without rules the file holds "[]", which the harness reads as a site with no origin of its
    // own.
    return {dir.Write("bridge.js", script).string(), dir.Write("rules.json", "[" + util::Join(rules, ",") + "]").string()};
  }

  // Runs `scenario` in a frame of `origin` and returns its observations in the order they were
  // logged. `readyState` is what document.readyState reports while the script runs. With
  // `withChannel` false a matching frame still runs the script, but finds no channel object; a
  // frame that matches no rule gets neither, whatever the flag says.
  std::vector<std::string> run(const TemplateData& data, std::string_view scenario, std::string_view origin = kOwnPage,
                               std::string_view readyState = "loading", bool withChannel = true) {
    const auto [script, rules] = filesFor(data);
    const auto harness = dir.Write("harness.js", kHarness);
    util::SpawnOptions options;
    // The harness drops the first two entries and takes the rest by position, so this order must
    // match its destructuring: script, rules, origin, readyState, scenario, channel. The channel
    // counts as present only for the exact word "yes".
    options.argv = {"node", harness.string(), script, rules, std::string(origin), std::string(readyState),
                    std::string(scenario), withChannel ? "yes" : "no"};
    auto result = util::RunCollect(options);
    // No result means there is no exit status to look at, for instance because node could not be
    // started. A scenario that ran and failed is caught by the status check below.
    if (!result) {
      ADD_FAILURE() << result.error().Message();
      return {};
    }
    // The harness prints its lines in one go once the scenario has finished. If the scenario
    // throws, no observation is printed, so the comparison in the calling test fails as well.
    EXPECT_TRUE(result->status.Success()) << result->output;
    std::vector<std::string> lines;
    // Splits at line breaks without adding an empty last entry: "a\nb\n" gives "a" and "b",
    // because nothing is left after the final break. A last line without a break is still taken
    // whole, since substr accepts npos as its length.
    for (std::string_view rest = result->output; !rest.empty();) {
      const size_t end = rest.find('\n');
      lines.emplace_back(rest.substr(0, end));
      rest = end == std::string_view::npos ? "" : rest.substr(end + 1);
    }
    return lines;
  }
};

// Sample data with vibration allowed, then changed by `edit`. A plain function pointer takes only
// lambdas without captures, so an edit cannot depend on local variables. It runs last and can
// therefore override the vibration setting.
TemplateData withBridge(void (*edit)(TemplateData&)) {
  TemplateData data = SampleData();
  data.Permissions.Vibrate = true;
  edit(data);
  return data;
}

// Site is derived from the address, so both must change together; with the address alone,
// Site.OriginRules would still be those of the sample data. `url` has been moved from by then,
// which is why the rules are computed from data.WebsiteURL.
TemplateData withSite(std::string url) {
  TemplateData data = withBridge([](TemplateData&) {});
  data.WebsiteURL = std::move(url);
  data.Site = android::appdata::OwnSite(data.WebsiteURL);
  return data;
}

TEST(PageBridge, HasTheMembersOfTheBuildsFeatures) {
  struct Case {
    const char* name;
    void (*edit)(TemplateData&);
    const char* optional;  // the members between hasFeature and vibrate
    const char* push;      // the member between removeData and log
  };
  // A filled-in `optional` or `push` ends with its own comma, so an empty one leaves the list well
  // formed. With contacts the middle reads "hasFeature,getContacts,vibrate"; without,
  // "hasFeature,vibrate". The first case also needs the sample data to have the other features
  // switched off.
  const Case cases[] = {
      {"vibrate only", [](TemplateData&) {}, "", ""},
      {"contacts", [](TemplateData& d) { d.Permissions.ReadContacts = true; }, "getContacts,", ""},
      {"location", [](TemplateData& d) { d.Permissions.Location = true; }, "getLocation,", ""},
      {"camera", [](TemplateData& d) { d.Permissions.Camera = true; }, "takePhoto,", ""},
      {"storage", [](TemplateData& d) { d.Permissions.Storage = true; }, "pickImage,", ""},
      {"firebase", [](TemplateData& d) { d.FirebaseEnabled = true; }, "", "getPushToken,"},
      {"everything",
       [](TemplateData& d) {
         // Replaces the whole set, including the vibration flag from withBridge, so that one has
         // to be among the values given here.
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
        c.optional + "vibrate,toast,share,openUrl,setPullToRefresh,copyToClipboard,saveData,getData,removeData," + c.push + "log";
    // The ready event comes first because the script fires it while it runs, before the scenario
    // logs anything. The version is the bridge's own "1.0.0", not the app's "2.3.1" from the
    // snapshot.
    EXPECT_EQ(f.run(withBridge(c.edit), "members", kOwnPage, "complete"),
              (std::vector<std::string>{"event appbridge-ready", members, R"(values [true,"android","1.0.0"])"}))
        << c.name;
  }
}

// Frames of the site's own origins get the bridge and reach the native side; a frame of any other
// origin finds neither the bridge nor the channel, and its calls reach nothing.
TEST(PageBridge, OnlyTheSitesOwnOriginsGetIt) {
  // `own` lists origins that must match the rules made from `site`, `foreign` ones that must not.
  // Many foreign entries differ from an own one in a single part, so a failure points at the part
  // that was matched too loosely.
  struct Case {
    const char* site;
    std::vector<const char*> own, foreign;
  };
  const Case cases[] = {
      {"https://www.example.com/",
       {"https://www.example.com", "https://example.com", "https://shop.example.com", "https://a.b.example.com:443"},
       {"http://www.example.com", "https://example.com:8443", "https://example.net", "https://ads.example.net",
        "https://example.com.evil.net", "https://evilexample.com", "https://www.example.co"}},
      {"http://shop.example.com:8080/",
       {"http://shop.example.com:8080", "http://www.shop.example.com:8080", "https://shop.example.com"},
       {"http://shop.example.com", "https://shop.example.com:8080", "http://example.com:8080",
        "http://other.example.com:8080"}},
      {"http://192.168.1.20:8000/", {"http://192.168.1.20:8000", "https://192.168.1.20"},
       {"http://192.168.1.21:8000", "http://192.168.1.20", "http://192.168.1.200:8000"}},
  };
  Fixture f;
  for (const auto& c : cases) {
    const TemplateData data = withSite(c.site);
    for (const char* origin : c.own) {
      // Two calls reach the native side: hasPermission through the bridge, with an id the harness
      // shortens to "cb_1" because its second number is not fixed, and getData posted straight to
      // the channel with the id "x". Both are answered, with null as the scenario sets no answers.
      // The bridge has no entry for "x", so that answer is delivered without effect.
      EXPECT_EQ(f.run(data, "frame", origin, "complete"),
                (std::vector<std::string>{"event appbridge-ready", "AppBridge object, channel object",
                                          R"(native hasPermission("camera") cb_1)", R"(native getData("k") x)",
                                          "calls 2, answers 2"}))
          << c.site << " " << origin;
    }
    for (const char* origin : c.foreign) {
      // No ready event, as the script never ran. The first TypeError comes from reading
      // hasPermission of an undefined AppBridge, the second from reading postMessage of an
      // undefined channel. Both are caught, so the scenario still reaches its count.
      EXPECT_EQ(f.run(data, "frame", origin, "complete"),
                (std::vector<std::string>{"AppBridge undefined, channel undefined", "threw TypeError", "threw TypeError",
                                          "calls 0, answers 0"}))
          << c.site << " " << origin;
    }
  }
  // An address that is no web site has no own origins: no frame gets the bridge.
  const TemplateData none = withSite("file:///android_asset/index.html");
  EXPECT_TRUE(none.Site.OriginRules.empty());
  // The frame has the origin that gets the bridge with the sample data, so the empty rule list
  // alone makes the difference. The first line is enough: it would be the ready event if the
  // script had run.
  EXPECT_EQ(f.run(none, "frame", kOwnPage, "complete").front(), "AppBridge undefined, channel undefined");
}

// Without the channel (a web view that would run the script but not offer the channel), every
// call that expects an answer is refused and nothing else happens.
TEST(PageBridge, WithoutTheChannelEveryCallIsRefused) {
  Fixture f;
  // The scenario calls getLocation, takePhoto and getPushToken, which exist only in builds with
  // these features. Without them the call itself would throw a TypeError and end the scenario
  // early.
  const TemplateData data = withBridge([](TemplateData& d) {
    d.Permissions.Location = d.Permissions.Camera = true;
    d.FirebaseEnabled = true;
  });
  const auto lines = f.run(data, "promises", kOwnPage, "complete", false);
  // One refusal for each of the five awaited calls, and no "native" line in between. The last line
  // shows that a refused call leaves no entry of its own in the callback registry, while the
  // page's entry stays.
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "event appbridge-ready",
                       "rejected AppBridge is not available on this page",
                       "rejected AppBridge is not available on this page",
                       "rejected AppBridge is not available on this page",
                       "rejected AppBridge is not available on this page",
                       "rejected AppBridge is not available on this page",
                       "callbacks left kept",
                   }))
      << util::Join(lines, "\n");
}

// The scenario calls the DOMContentLoaded listener if the script registered one. In a document
// already "interactive" or "complete" only the first event is seen; in a "loading" one a second
// follows, so a page script that starts listening after the bridge script has run still hears of
// it.
TEST(PageBridge, AnnouncesItselfAgainOnceTheDocumentHasLoaded) {
  Fixture f;
  const TemplateData data = withBridge([](TemplateData&) {});
  EXPECT_EQ(f.run(data, "ready", kOwnPage, "complete"), std::vector<std::string>{"event appbridge-ready"});
  EXPECT_EQ(f.run(data, "ready", kOwnPage, "interactive"), std::vector<std::string>{"event appbridge-ready"});
  // As the document starts, which is when the web view runs it.
  EXPECT_EQ(f.run(data, "ready", kOwnPage, "loading"),
            (std::vector<std::string>{"event appbridge-ready", "event appbridge-ready"}));
}

// How an answer settles its promise: a plain value such as true resolves as it is, and an object
// with success true resolves whole, the success field included. An object with success false
// rejects with its error text, or with "Unknown error" when it has none, as for getPushToken. The
// list at the end shows that settled calls remove their entries.
TEST(PageBridge, SettlesPromisesWithTheAnswersOfTheChannel) {
  Fixture f;
  const TemplateData data = withBridge([](TemplateData& d) {
    d.Permissions.Location = d.Permissions.Camera = true;
    d.FirebaseEnabled = true;
  });
  // Each call carries a fresh id, registered next to the page's own entries, which stay.
  EXPECT_EQ(f.run(data, "promises", kOwnPage, "complete"),
            (std::vector<std::string>{
                "event appbridge-ready",
                R"(native requestPermission("camera") cb_1)",
                "resolved true",
                "native getLocation() cb_2",
                R"(resolved {"success":true,"latitude":1.5})",
                "native takePhoto() cb_3",
                "rejected Camera permission not granted",
                "native getPushToken() cb_4",
                "rejected Unknown error",
                R"(native hasPermission("camera") cb_5)",
                "rejected AppBridge is not available on this page",
                "callbacks left kept",
            }));
}

// The scenario delivers text that is not JSON, an unknown id, the id of the page's own entry and a
// message without an id, before the real answer arrives. None of them may settle the pending call
// or stop the listener. That call then resolves with null, the harness's answer when a scenario
// sets none.
TEST(PageBridge, IgnoresMessagesThatAnswerNothingItAsked) {
  Fixture f;
  EXPECT_EQ(f.run(withBridge([](TemplateData&) {}), "strays", kOwnPage, "complete"),
            (std::vector<std::string>{
                "event appbridge-ready",
                R"(native requestPermission("camera") cb_1)",
                // The page's own entry of the registry is called by the id it was stored under.
                "page entry called 1",
                "resolved null",
            }));
}

// The page calls getContacts but the native method is getAllContacts, so the two names must be
// kept in step. A success passes the whole object on, not just the list, and a refusal becomes a
// rejection with the native text.
TEST(PageBridge, ResolvesContactsAndRejectsTheirErrors) {
  Fixture f;
  const auto lines =
      f.run(withBridge([](TemplateData& d) { d.Permissions.ReadContacts = true; }), "contacts", kOwnPage, "complete");
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "event appbridge-ready",
                       "native getAllContacts() cb_1",
                       R"(resolved {"success":true,"contacts":[{"id":"1","name":"Ann","phone":"555"}]})",
                       "native getAllContacts() cb_2",
                       "rejected READ_CONTACTS permission not granted",
                   }));
}

// Arguments are filled in before they leave the page: a missing or zero duration becomes 200, a
// toast is "short" unless its second argument asks for "long", and a missing link becomes an empty
// string. saveData turns an object into JSON but passes a string unchanged. copyToClipboard
// resolves with false, because a bare false is a value and not a refusal. Changing the object from
// getAppInfo does not affect the next read, and hasFeature ignores case and gives false for an
// unknown name.
TEST(PageBridge, PassesCallsOnWithTheirDefaults) {
  Fixture f;
  EXPECT_EQ(f.run(withBridge([](TemplateData&) {}), "calls", kOwnPage, "complete"),
            (std::vector<std::string>{
                "event appbridge-ready",
                // Calls without an answer carry no id.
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
                R"(native hasPermission("CAMERA") cb_1)",
                "resolved true",
                R"(native copyToClipboard("x") cb_2)",
                "resolved false",
                R"(getAppInfo {"appName":"Shop","packageName":"com.example.shop","versionName":"2.3.1","versionCode":12})",
                R"(getDeviceInfo "A1")",
                "hasFeature [true,false,true,false]",
            }));
}

// getData parses what was stored and falls back to the raw text, so "plain text" stays a string,
// while an empty string and null both read as null. Since saveData stores strings unchanged, the
// string "12" comes back as the number 12.
TEST(PageBridge, ReadsStoredDataAsJSONWhereItParses) {
  Fixture f;
  // The five stored values are read one after another in the same document, so the ids count from
  // cb_1 to cb_5 and each result follows its own call.
  const auto lines = f.run(withBridge([](TemplateData&) {}), "data", kOwnPage, "complete");
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "event appbridge-ready",
                       R"(native getData("k") cb_1)", R"(resolved {"a":1})",
                       R"(native getData("k") cb_2)", "resolved 12",
                       R"(native getData("k") cb_3)", R"(resolved "plain text")",
                       R"(native getData("k") cb_4)", "resolved null",
                       R"(native getData("k") cb_5)", "resolved null",
                   }));
}

}  // namespace
}  // namespace zarvel::testing::app_sources
