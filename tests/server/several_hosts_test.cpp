// Several build hosts behind nginx (Debian's package) with the shipped configuration,
// deploy/nginx/zarvel-builder.conf, rendered with the test's loopback ports: three real servers in
// hosted mode, 30 sites on one fake site. Each site's triggers and downloads reach one host, the
// sites spread over all three, and stopping a host moves only its own sites.
#include <gtest/gtest.h>
#include <httplib.h>
#include <unistd.h>

#include <array>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>

#include "hosts.h"
#include "support/fake_site.h"

namespace zarvel {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::BuildHost;
using testing::ChildProcess;
using testing::FakeSite;
using testing::SiteAnswer;

std::string readFile(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The shipped configuration with the test's addresses: the upstream's host lines become one line
// per port (each with the shipped line's parameters: max_fails, fail_timeout), the listen address
// 127.0.0.1:listenPort, and the log files go to `logs`. Every one of these must be found.
std::string renderShippedConfig(int listenPort, const std::vector<int>& hostPorts, const fs::path& logs) {
  std::string text = readFile(fs::path(ZARVEL_SOURCE_DIR) / "deploy/nginx/zarvel-builder.conf");
  static const std::regex kHostLine(R"(\n([ \t]*)server[ \t]+[^ \t;\n]+:[0-9]+([^;\n]*);)");
  std::smatch first;
  if (!std::regex_search(text, first, kHostLine)) return "";
  std::string hosts;
  for (const int port : hostPorts) {
    hosts += "\n" + first[1].str() + "server 127.0.0.1:" + std::to_string(port) + first[2].str() + ";";
  }
  const size_t at = static_cast<size_t>(first.position(0));
  text = text.substr(0, at) + "\x01" + std::regex_replace(text.substr(at), kHostLine, "");
  text.replace(text.find('\x01'), 1, hosts);

  static const std::regex kListen(R"(\n([ \t]*)listen[ \t]+80;)");
  if (!std::regex_search(text, kListen)) return "";
  text = std::regex_replace(text, kListen, "\n$1listen 127.0.0.1:" + std::to_string(listenPort) + ";");

  const std::string shippedLogs = "/var/log/nginx/";
  if (text.find(shippedLogs) == std::string::npos) return "";
  for (size_t pos; (pos = text.find(shippedLogs)) != std::string::npos;) {
    text.replace(pos, shippedLogs.size(), logs.string() + "/");
  }
  return text;
}

// nginx in the foreground as one process (master_process off, so that nothing of it can outlive
// the test), with everything it writes below `dir`.
std::unique_ptr<ChildProcess> startNginx(const testing::TempDir& dir, const std::string& site) {
  const fs::path nginx = testing::FindProgram("nginx");
  if (nginx.empty()) return nullptr;
  dir.Write("zarvel-builder.conf", site);
  const std::string d = dir.Path().string();
  dir.Write("nginx.conf", "master_process off;\n"
                          "pid " + d + "/nginx.pid;\n"
                          "error_log stderr notice;\n"
                          "events { worker_connections 512; }\n"
                          "http {\n"
                          "  access_log off;\n"
                          "  client_body_temp_path " + d + "/client_body;\n"
                          "  proxy_temp_path " + d + "/proxy;\n"
                          "  fastcgi_temp_path " + d + "/fastcgi;\n"
                          "  uwsgi_temp_path " + d + "/uwsgi;\n"
                          "  scgi_temp_path " + d + "/scgi;\n"
                          "  include " + d + "/zarvel-builder.conf;\n"
                          "}\n");
  return std::make_unique<ChildProcess>(
      std::vector<std::string>{nginx.string(), "-p", d + "/", "-c", d + "/nginx.conf", "-e", "stderr", "-g",
                               "daemon off;"},
      dir.Path());
}

TEST(SeveralHosts, EachSiteStaysOnOneHostAndOnlyAStoppedHostsSitesMove) {
  // The sites: their keys, and the build the fake site has pending for each in this round.
  std::vector<std::string> keys;
  const char* shapes[] = {"Ab.Cd", "x~y", "z_9", "Q-w", "long-site-key-0123456789abcdefABCDEF"};
  for (int i = 0; i < 30; ++i) keys.push_back("site" + std::to_string(i) + "-" + shapes[i % 5]);
  std::mutex roundMutex;
  std::string round = "b1";
  FakeSite site;
  site.SetDefault([&](const testing::SiteRequest& request) {
    if (request.Method == "GET" && request.Path.starts_with("/api/v1/builds/pending/")) {
      const json config = {{"app_name", "Site"}, {"app_id", "com.example.site"}, {"layout_template", "blank"}};
      std::lock_guard lock(roundMutex);
      const json build = {{"id", round}, {"platform", "android-webview"}, {"build_type", "debug"}, {"config", config}};
      return SiteAnswer{200, json{{"builds", json::array({build})}}.dump()};
    }
    return SiteAnswer{200, "OK", "text/plain"};
  });

  // Three hosts; each one's gradlew writes its own name as the APK, so a download tells who served it.
  std::array<BuildHost, 3> hosts;
  std::vector<int> ports;
  for (size_t h = 0; h < hosts.size(); ++h) {
    testing::WriteScriptProject(hosts[h].dir, "host-" + std::to_string(h));
    ASSERT_TRUE(hosts[h].Start(ZARVEL_FIXTURE_BUILDER_PATH, {"--hosted", "--build-workers=2"}))
        << hosts[h].process->Stderr();
    ports.push_back(hosts[h].port);
  }

  testing::TempDir balancer;
  const int port = testing::ClosedLoopbackPort();
  const std::string rendered = renderShippedConfig(port, ports, balancer.Path());
  ASSERT_FALSE(rendered.empty()) << "deploy/nginx/zarvel-builder.conf lost a line the test renders";
  auto nginx = startNginx(balancer, rendered);
  ASSERT_TRUE(nginx) << "nginx is missing (Debian package nginx; scripts/install-deps)";
  // nginx reports its limits once its listening sockets are open, just before it serves.
  ASSERT_TRUE(nginx->WaitForStderr("getrlimit(RLIMIT_NOFILE)")) << nginx->Stderr();
  httplib::Client client("127.0.0.1", port);

  // Triggers every site through the balancer for build `id`, waits for every report, and returns
  // the host that built each site's artifact (the one host whose storage holds it).
  const auto buildRound = [&](const std::string& id) {
    {
      std::lock_guard lock(roundMutex);
      round = id;
    }
    const std::string body = json{{"site_url", site.URL()}}.dump();
    for (const auto& key : keys) {
      const auto answer = client.Post("/trigger/" + key, body, "application/json");
      EXPECT_TRUE(answer && answer->status == 200) << key << ": " << (answer ? answer->body : "no answer");
    }
    std::map<std::string, int> builtOn;
    for (const auto& key : keys) {
      EXPECT_TRUE(site.WaitForRequests("/api/v1/builds/" + id + "/status/" + key, 1)) << key;
      for (size_t h = 0; h < hosts.size(); ++h) {
        if (!fs::exists(hosts[h].dir / "storage/builds" / (key + "_" + id + ".apk"))) continue;
        EXPECT_EQ(builtOn.count(key), 0u) << key << " built " << id << " on two hosts";
        builtOn[key] = static_cast<int>(h);
      }
      EXPECT_TRUE(builtOn.contains(key)) << key << ": no artifact of " << id;
    }
    return builtOn;
  };
  const auto downloadedFrom = [&](const std::string& id, const std::string& key) -> std::string {
    const auto answer = client.Get("/download/" + id + "/" + key);
    if (!answer) return "no answer";
    return answer->status == 200 ? answer->body : std::to_string(answer->status);
  };

  const auto first = buildRound("b1");
  const auto second = buildRound("b2");
  std::map<int, int> sitesPerHost;
  for (const auto& key : keys) {
    ASSERT_TRUE(first.contains(key) && second.contains(key));
    EXPECT_EQ(second.at(key), first.at(key)) << key << ": its second trigger reached another host";
    const std::string host = "host-" + std::to_string(first.at(key));
    EXPECT_EQ(downloadedFrom("b1", key), host) << key;
    EXPECT_EQ(downloadedFrom("b2", key), host) << key;
    ++sitesPerHost[first.at(key)];
  }
  for (size_t h = 0; h < hosts.size(); ++h) EXPECT_GT(sitesPerHost[static_cast<int>(h)], 0) << "host-" << h;

  // Host 0 goes away: its sites move to the others, every other site stays where it was. The
  // artifacts host 0 built stay with it.
  hosts[0].process->Signal(SIGTERM);
  ASSERT_TRUE(hosts[0].process->Wait());
  const auto third = buildRound("b3");
  int moved = 0;
  for (const auto& key : keys) {
    ASSERT_TRUE(third.contains(key));
    if (first.at(key) == 0) {
      EXPECT_NE(third.at(key), 0) << key;
      EXPECT_EQ(downloadedFrom("b1", key), "404") << key;
      ++moved;
    } else {
      EXPECT_EQ(third.at(key), first.at(key)) << key << ": moved although its host is up";
      EXPECT_EQ(downloadedFrom("b1", key), "host-" + std::to_string(first.at(key))) << key;
    }
    EXPECT_EQ(downloadedFrom("b3", key), "host-" + std::to_string(third.at(key))) << key;
  }
  EXPECT_EQ(moved, sitesPerHost[0]);

  // The access log shows each request with its key masked.
  const std::string accessLog = readFile(balancer / "zarvel-builder.access.log");
  EXPECT_NE(accessLog.find("\"POST /trigger/**** HTTP/1.1\" 200"), std::string::npos) << accessLog.substr(0, 2000);
  for (const auto& key : keys) EXPECT_EQ(accessLog.find(key), std::string::npos) << key;

  nginx->Signal(SIGTERM);
  EXPECT_TRUE(nginx->Wait());
}

}  // namespace
}  // namespace zarvel
