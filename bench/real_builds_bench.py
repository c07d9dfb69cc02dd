#!/usr/bin/env python3
"""Trigger-to-report time of real Android builds through the real server, the sample site and real
Gradle: what a site's user waits for after pressing "build".

A series of different apps (each layout as a debug APK, the app with Firebase and every permission
as a debug APK, and the signed release bundle with R8), each with its own application id (the
Firebase app keeps the one its google-services.json names), name and
colours, so that no build is a repeat of an earlier one. The sample site is restarted with the
next build(s) as its only pending builds, then the server is triggered, and the time from the
trigger to the site receiving the report is taken. With two workers, two builds are triggered at
once. Before the series, the server is started afresh and its first build is measured on its own
("first build after start"). Reported per kind of build: median and worst, and the resident memory
of the server and of Gradle's and Kotlin's daemons (the highest seen after any build).

Usage: real_builds_bench.py --bin DIR [--work DIR] [--workers 1,2] [--rounds 2] [--json FILE]
  DIR holds zarvel-builder and zarvel-sample-site (build/test of scripts/test).
  --server-config adds JSON settings to the server's config.json (for example '{"gradle_warmup": false}'
  to measure without a warm-up).
Environment: ANDROID_HOME (else the stand-in SDK of scripts/install-android-sdk), GRADLE_USER_HOME.
The Gradle daemons are stopped before each server start, so every series starts as a restarted
host would; Gradle's caches in its user home are kept (run tests/apps/real_builds.py or the demo
once first to fill them, or the first build also measures the downloads).
"""

import argparse
import json
import os
import re
import shutil
import statistics
import subprocess
import sys
import time
import urllib.request

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "apps"))
import real_builds  # noqa: E402  (its helpers: free_port, wait_for, stop, run)
from android_env import android_env  # noqa: E402

PALETTE = ["#1565C0", "#2E7D32", "#C62828", "#6A1B9A", "#EF6C00", "#00838F", "#4E342E", "#AD1457"]


def load_examples():
    examples = {}
    for name in sorted(os.listdir(os.path.join(ROOT, "examples"))):
        if name.endswith(".json"):
            build = json.load(open(os.path.join(ROOT, "examples", name), encoding="utf-8"))
            examples[build["id"]] = build
    return examples


# Made anew for every run: apps of an earlier run would come from Gradle's build cache.
RUN = os.urandom(3).hex()


def series(examples, rounds, tag):
    """The builds of the series: (kind, build request), each app different from every other, and
    from the apps of earlier runs."""
    kinds = [("debug apk, blank", "blank"), ("debug apk, app bar", "appbar"), ("debug apk, tabs", "tabs"),
             ("debug apk, drawer", "drawer"), ("debug apk, Firebase", "everything"), ("release aab, R8", "release")]
    builds = []
    for r in range(rounds):
        for i, (kind, example) in enumerate(kinds):
            build = json.loads(json.dumps(examples[example]))
            n = r * len(kinds) + i
            build["id"] = f"{tag}-{n:03d}-{example}"
            config = build["config"]
            # The Firebase app keeps its id: its google-services.json names that one.
            if not config.get("firebase_enabled"):
                config["app_id"] = f"com.example.bench{RUN}{tag}{example}{n}"
            config["app_name"] = f"Bench {example} {n} {RUN}"
            config["primary_color"] = PALETTE[n % len(PALETTE)]
            config["version_code"] = 100 + n
            builds.append((kind, build))
    return builds


def rss_mb(pid):
    try:
        with open(f"/proc/{pid}/status", encoding="utf-8") as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1]) / 1024
    except OSError:
        pass
    return 0.0


def daemon_pids():
    """Gradle's and Kotlin's daemons, by the main class on their command lines."""
    found = {"gradle": [], "kotlin": []}
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            cmdline = open(f"/proc/{pid}/cmdline", "rb").read().decode(errors="replace")
        except OSError:
            continue
        if "GradleDaemon" in cmdline:
            found["gradle"].append(int(pid))
        elif "KotlinCompileDaemon" in cmdline:
            found["kotlin"].append(int(pid))
    return found


class Bench:
    def __init__(self, args, env):
        self.bin = os.path.abspath(args.bin)
        self.work = os.path.abspath(args.work)
        self.env = env
        self.key = "bench-" + os.urandom(12).hex()
        self.site_port = real_builds.free_port()
        self.server_port = real_builds.free_port()
        self.site = None
        self.server = None
        self.extra_config = json.loads(args.server_config) if args.server_config else {}
        self.memory = {"server": 0.0, "gradle": 0.0, "kotlin": 0.0}

    def start_site(self, builds):
        real_builds.stop(self.site)
        examples = os.path.join(self.work, "pending")
        shutil.rmtree(examples, ignore_errors=True)
        os.makedirs(examples)
        os.symlink(os.path.join(ROOT, "examples", "storage"), os.path.join(examples, "storage"))
        for build in builds:
            json.dump(build, open(os.path.join(examples, build["id"] + ".json"), "w", encoding="utf-8"))
        log = os.path.join(self.work, "site.log")
        self.site = subprocess.Popen(
            [os.path.join(self.bin, "zarvel-sample-site"), f"--port={self.site_port}", f"--examples={examples}",
             f"--reports={self.work}/reports", f"--keystores={self.work}/keystores"],
            env=dict(self.env, ZARVEL_SAMPLE_SITE_KEY=self.key), stdout=open(log, "w"), stderr=subprocess.STDOUT,
            stdin=subprocess.DEVNULL)
        if not real_builds.wait_for(log, "Sample site listening on ", 120, self.site):
            raise RuntimeError("the sample site did not start:\n" + open(log).read())

    def start_server(self, workers):
        real_builds.stop(self.server)
        self.stop_daemons()
        config = {"host": "127.0.0.1", "port": self.server_port, "key": self.key,
                  "site_url": f"http://127.0.0.1:{self.site_port}", "site_retry": 0, "build_timeout": 1800,
                  "build_workers": workers}
        config.update(self.extra_config)
        path = os.path.join(self.work, "config.json")
        with open(os.open(path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600), "w") as f:
            json.dump(config, f)
        log = os.path.join(self.work, f"server-{workers}.log")
        self.server_log = log
        self.server = subprocess.Popen([os.path.join(self.bin, "zarvel-builder")], cwd=self.work,
                                       env=dict(self.env, NO_COLOR="1"), stdout=open(log, "w"),
                                       stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
        started = time.monotonic()
        if not real_builds.wait_for(log, "Build server is running", 120, self.server):
            raise RuntimeError("the server did not start:\n" + open(log).read()[-3000:])
        return started

    def wait_warm(self, seconds):
        """Waits for the server's Gradle warm-up to end, when it does one; its duration or None."""
        started = time.monotonic()
        deadline = started + seconds
        while time.monotonic() < deadline:
            text = open(self.server_log, encoding="utf-8", errors="replace").read()
            if "Gradle warm-up" not in text:
                return None
            if re.search(r"Gradle warm-up (finished|failed)", text):
                return time.monotonic() - started
            time.sleep(0.2)
        return time.monotonic() - started

    def stop_daemons(self):
        wrapper = os.path.join(ROOT, "templates", "android-webview", "blank", "gradlew")
        if os.path.exists(wrapper):
            real_builds.run([wrapper, "--stop"], cwd=os.path.dirname(wrapper), env=self.env)

    def trigger(self, builds):
        """Serves `builds` and triggers the server; the seconds from the trigger to each report."""
        self.start_site(builds)
        reports = os.path.join(self.work, "reports")
        request = urllib.request.Request(f"http://127.0.0.1:{self.server_port}/trigger/{self.key}", data=b"{}",
                                         method="POST", headers={"Content-Type": "application/json"})
        started = time.monotonic()
        with urllib.request.urlopen(request, timeout=600) as answer:
            answer.read()
        times = {}
        while len(times) < len(builds):
            if self.server.poll() is not None:
                raise RuntimeError("the server stopped:\n" + open(self.server_log).read()[-3000:])
            for build in builds:
                path = os.path.join(reports, build["id"] + ".json")
                if build["id"] not in times and os.path.exists(path):
                    try:
                        report = json.load(open(path, encoding="utf-8"))
                    except json.JSONDecodeError:
                        continue
                    times[build["id"]] = (time.monotonic() - started, report)
            time.sleep(0.05)
        self.sample_memory()
        return times

    def sample_memory(self):
        self.memory["server"] = max(self.memory["server"], rss_mb(self.server.pid))
        for kind, pids in daemon_pids().items():
            self.memory[kind] = max(self.memory[kind], sum(rss_mb(pid) for pid in pids))

    def close(self):
        real_builds.stop(self.server)
        real_builds.stop(self.site)
        self.stop_daemons()


def run_series(bench, examples, workers, rounds, tag):
    """One server start and its series of builds; the measured times by kind."""
    times = {}
    failures = []
    bench.start_server(workers)
    warm = bench.wait_warm(900)
    first = series(examples, 1, tag + "first")[0]
    for kind, build in [first]:
        result = bench.trigger([build])
        seconds, report = result[build["id"]]
        times.setdefault("first build after start (" + kind + ")", []).append(seconds)
        if report.get("status") != "completed":
            failures.append((build["id"], report.get("error")))
    builds = series(examples, rounds, tag)
    for i in range(0, len(builds), workers):
        batch = builds[i:i + workers]
        result = bench.trigger([build for _, build in batch])
        for kind, build in batch:
            seconds, report = result[build["id"]]
            times.setdefault(kind, []).append(seconds)
            if report.get("status") != "completed":
                failures.append((build["id"], report.get("error")))
            print(f"    {build['id']}: {seconds:.1f} s {report.get('status')}", flush=True)
    return warm, times, failures


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", required=True)
    parser.add_argument("--work", default=os.path.join(ROOT, "build", "bench-real-builds"))
    parser.add_argument("--workers", default="1,2")
    parser.add_argument("--rounds", type=int, default=2)
    parser.add_argument("--server-config", default="")
    parser.add_argument("--json", default="")
    args = parser.parse_args()
    env = android_env()
    if env is None:
        return 1
    shutil.rmtree(args.work, ignore_errors=True)
    os.makedirs(args.work)
    os.symlink(os.path.join(ROOT, "templates"), os.path.join(args.work, "templates"))
    examples = load_examples()
    bench = Bench(args, env)
    results = {}
    failed = []
    try:
        for workers in [int(w) for w in args.workers.split(",")]:
            print(f"== {workers} worker(s)", flush=True)
            warm, times, failures = run_series(bench, examples, workers, args.rounds, f"w{workers}")
            failed += failures
            results[workers] = {"warm_up_seconds": warm, "times": times}
    finally:
        bench.close()
    print()
    print(f"{'workers':>7}  {'build':<42} {'n':>2} {'median s':>9} {'worst s':>8}")
    for workers, result in results.items():
        for kind, values in result["times"].items():
            print(f"{workers:>7}  {kind:<42} {len(values):>2} {statistics.median(values):>9.1f} {max(values):>8.1f}")
        if result["warm_up_seconds"] is not None:
            print(f"{workers:>7}  {'(warm-up after start, before the first build)':<42} {'':>2} "
                  f"{result['warm_up_seconds']:>9.1f}")
    print(f"resident memory, highest seen: server {bench.memory['server']:.0f} MB, Gradle daemons "
          f"{bench.memory['gradle']:.0f} MB, Kotlin daemons {bench.memory['kotlin']:.0f} MB")
    print(f"load average at the end: {os.getloadavg()[0]:.1f}")
    if args.json:
        json.dump({"results": results, "memory": bench.memory, "failures": failed}, open(args.json, "w"), indent=2)
    for build_id, error in failed:
        print(f"FAILED {build_id}: {error}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
