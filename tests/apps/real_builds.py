#!/usr/bin/env python3
"""Real Android builds: the example build requests, and two release variants, go through the real
server and the real Gradle, and every artifact is taken apart and checked.

One variant per thing that changes Gradle's work: each layout once, the app with Firebase and
location (more plugins and libraries, merged components), a signed release APK and a signed
release AAB. For each artifact:
  - package, version code and name, label, SDK levels, and the merged manifest's permissions and
    components (aapt2 dump badging / xmltree, with the aapt2 the build itself used);
  - the app's classes in the dex files;
  - the signature: apksigner verify --print-certs for APKs (the debug key, or the release keystore's
    certificate), keytool -printcert -jarfile for bundles;
  - bundles: bundletool validate and its manifest (bundletool from the Gradle cache).
Builds run in the server's reused Gradle workspace, incrementally from the app before; the
Firebase app's artifact is compared with a clean build of the same project (package, badging,
merged manifest, resource table, dex classes). Then faults that only a real build finds are planted in copies of a generated project (a
manifest placeholder Gradle must fill, a library the code uses missing from the build file, a
duplicate class between two libraries), and each copy's build must fail for that reason. Last, the
apps' own code runs on the JVM: the JUnit and Robolectric tests of tests/apps/jvm/ in a copy of
one generated project per layout (jvm_tests.py; ZARVEL_JVM_TESTS=0 leaves them out).

Usage: real_builds.py --bin DIR --work DIR
  DIR holds zarvel-builder and zarvel-sample-site; WORK is emptied and used as scratch.
Environment: ANDROID_HOME (else scripts/install-android-sdk provides the stand-in SDK),
GRADLE_USER_HOME (Gradle's default otherwise: its caches are shared with later runs),
ZARVEL_REAL_BUILDS_TIMEOUT (seconds to wait for all reports, default 3000).
Prints "N passed, N failed" at the end; exit 0 only when every check passed.
"""

import argparse
import glob
import json
import os
import re
import shutil
import signal
import socket
import struct
import subprocess
import sys
import time
import urllib.request
import zipfile

from jvm_tests import run_jvm_tests
from android_env import android_env

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

# The extra request: the release example as a signed APK, on the blank layout.
RELEASE_APK = {
    "id": "release-apk",
    "changes": {"build_format": "apk", "app_id": "com.example.samplereleaseapk", "app_name": "Sample Release APK",
                "layout_template": "blank", "version_code": 21, "android_version_name": "2.1.0"},
}

# What each build's merged manifest must hold beyond what every app has, by build id.
EXPECTED_PERMISSIONS = {
    "everything": ["android.permission.CAMERA", "android.permission.ACCESS_FINE_LOCATION",
                   "android.permission.RECORD_AUDIO", "android.permission.READ_CONTACTS",
                   "android.permission.VIBRATE", "android.permission.POST_NOTIFICATIONS"],
}
EXPECTED_COMPONENTS = {
    # The app's own messaging service and file provider, and Firebase's receiver, which only the
    # manifest merger of a real build brings in from the library.
    "everything": ["{package}.services.MyFirebaseMessagingService", "androidx.core.content.FileProvider",
                   "com.google.firebase.iid.FirebaseInstanceIdReceiver"],
}
# Builds compared with a clean build of the same project: the one with the most libraries and
# components, built in a workspace where other layouts were built before.
REUSE_CHECKED = ["everything"]
# The generated project whose copy runs the JVM tests of each layout, by build id.
JVM_TEST_PROJECTS = {"blank": "blank", "appbar": "appbar", "tabs": "tabs", "drawer": "everything"}
ALWAYS_PERMISSIONS = ["android.permission.INTERNET", "android.permission.ACCESS_NETWORK_STATE"]

results = {"passed": 0, "failed": 0}


def check(ok, what, detail=""):
    if ok:
        results["passed"] += 1
        print(f"  ok    {what}")
    else:
        results["failed"] += 1
        print(f"  FAIL  {what}" + (f": {detail}" if detail else ""))
    return ok


def run(cmd, **kwargs):
    return subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                          stdin=subprocess.DEVNULL, **kwargs)


def gradle_failure(log):
    """Gradle's own account of a failure: compiler errors and each "What went wrong" section."""
    lines = log.splitlines()
    errors = [line for line in lines if line.startswith("e: ") or ": error: " in line][:4]
    wrong, inside = [], False
    for line in lines:
        if line.startswith("* What went wrong:"):
            inside = True
            continue
        if inside and (line.startswith("* ") or line.startswith("BUILD FAILED")):
            inside = False
        if inside and line.strip():
            wrong.append(line.rstrip())
    return "\n".join(errors + wrong[:10]) or "\n".join(lines[-10:])


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for(path, text, seconds, process):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if process.poll() is not None:
            return False
        try:
            with open(path, encoding="utf-8", errors="replace") as f:
                if text in f.read():
                    return True
        except FileNotFoundError:
            pass
        time.sleep(0.2)
    return False


def stop(process):
    if process and process.poll() is None:
        process.send_signal(signal.SIGTERM)
        try:
            process.wait(30)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


class Tools:
    """The inspection tools: aapt2 and bundletool as the build used them, apksigner, keytool."""

    def __init__(self, gradle_home):
        self.gradle_home = gradle_home
        found = sorted(glob.glob(os.path.join(gradle_home, "caches", "*", "transforms", "*", "transformed", "aapt2-*-linux", "aapt2"))
                       + glob.glob(os.path.join(gradle_home, "caches", "transforms-*", "*", "transformed", "aapt2-*-linux", "aapt2")))
        self.aapt2 = found[-1] if found else shutil.which("aapt2")
        self.apksigner = shutil.which("apksigner")
        self.bundletool = self._bundletool_classpath()

    def _bundletool_classpath(self):
        # bundletool and the libraries it runs with, all of them dependencies of the Android Gradle
        # plugin, hence in Gradle's module cache after a build.
        files = os.path.join(self.gradle_home, "caches", "modules-2", "files-2.1")
        wanted = [("com.android.tools.build", "bundletool"), ("com.google.protobuf", "protobuf-java"),
                  ("com.google.protobuf", "protobuf-java-util"), ("com.google.guava", "guava"),
                  ("com.google.guava", "failureaccess"), ("com.google.dagger", "dagger"),
                  ("javax.inject", "javax.inject"), ("org.bitbucket.b_c", "jose4j"),
                  ("com.google.auto.value", "auto-value-annotations"), ("com.google.errorprone", "error_prone_annotations"),
                  ("com.google.code.gson", "gson"), ("com.android.tools.build", "aapt2-proto"),
                  ("org.slf4j", "slf4j-api")]
        jars = []
        for group, artifact in wanted:
            versions = sorted(glob.glob(os.path.join(files, group, artifact, "*", "*", f"{artifact}-*.jar")))
            # Guava's Android flavour (which Gradle may keep beside the JRE one) lacks the
            # java.util.function interfaces bundletool needs.
            versions = [j for j in versions if not j.endswith(("-sources.jar", "-javadoc.jar", "-android.jar"))]
            if versions:
                jars.append(versions[-1])
        if not any("/bundletool/" in j for j in jars):
            return None
        return os.pathsep.join(jars)

    def bundletool_run(self, *args):
        return run(["java", "-cp", self.bundletool, "com.android.tools.build.bundletool.BundleToolMain", *args])


def certificate_sha256(keystore, alias, password):
    # The password goes on standard input, never on the command line.
    proc = subprocess.run(["keytool", "-list", "-v", "-keystore", keystore, "-alias", alias],
                          input=password + "\n", stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    match = re.search(r"SHA256:\s*([0-9A-F:]+)", proc.stdout)
    return match.group(1).replace(":", "").lower() if match else None


def inspect_apk(tools, build, apk, release_cert):
    config = build["config"]
    package = config["app_id"]
    badging = run([tools.aapt2, "dump", "badging", apk]).stdout
    name = re.search(r"package: name='([^']*)' versionCode='([^']*)' versionName='([^']*)'", badging)
    check(name is not None and name.groups() == (package, str(config["version_code"]), config["android_version_name"]),
          f"{build['id']}: package, version code and name", name.groups() if name else badging[:300])
    label = re.search(r"^application-label:'(.*)'$", badging, re.M)
    check(label is not None and label.group(1) == config["app_name"], f"{build['id']}: label",
          label.group(1) if label else "none")
    check(re.search(r"^(min)?sdkVersion:'24'$", badging, re.M | re.I) and "targetSdkVersion:'36'" in badging,
          f"{build['id']}: SDK levels 24 and 36")
    permissions = set(re.findall(r"^uses-permission: name='([^']*)'", badging, re.M))
    wanted = ALWAYS_PERMISSIONS + EXPECTED_PERMISSIONS.get(build["id"], [])
    missing = [p for p in wanted if p not in permissions]
    check(not missing, f"{build['id']}: permissions", f"missing {missing}")
    if build["id"] not in EXPECTED_PERMISSIONS:
        check("android.permission.CAMERA" not in permissions, f"{build['id']}: no camera permission it did not ask for")
    activity = re.search(r"^launchable-activity: name='([^']*)'", badging, re.M)
    check(activity is not None and activity.group(1) == f"{package}.MainActivity", f"{build['id']}: launcher activity",
          activity.group(1) if activity else "none")
    tree = run([tools.aapt2, "dump", "xmltree", "--file", "AndroidManifest.xml", apk]).stdout
    for component in EXPECTED_COMPONENTS.get(build["id"], []):
        component = component.format(package=package)
        check(f'"{component}"' in tree, f"{build['id']}: merged manifest has {component}")
    with zipfile.ZipFile(apk) as z:
        dex = b"".join(z.read(n) for n in z.namelist() if re.fullmatch(r"classes\d*\.dex", n))
    descriptor = ("L" + package.replace(".", "/") + "/MainActivity;").encode()
    check(descriptor in dex, f"{build['id']}: MainActivity in the dex files")
    verify = run([tools.apksigner, "verify", "--print-certs", apk])
    check(verify.returncode == 0, f"{build['id']}: apksigner verifies the signature", verify.stdout[-400:])
    digest = re.search(r"certificate SHA-256 digest: ([0-9a-f]+)", verify.stdout)
    if build["build_type"] == "release":
        check(digest is not None and digest.group(1) == release_cert, f"{build['id']}: signed with the release keystore",
              f"{digest.group(1) if digest else None} != {release_cert}")
    else:
        check("CN=Android Debug" in verify.stdout, f"{build['id']}: signed with the debug key")


def inspect_aab(tools, build, aab, release_cert):
    config = build["config"]
    printed = run(["keytool", "-printcert", "-jarfile", aab]).stdout
    match = re.search(r"SHA256:\s*([0-9A-F:]+)", printed)
    digest = match.group(1).replace(":", "").lower() if match else None
    check(digest == release_cert, f"{build['id']}: bundle signed with the release keystore", f"{digest} != {release_cert}")
    if not check(tools.bundletool is not None, f"{build['id']}: bundletool found in the Gradle cache"):
        return
    validate = tools.bundletool_run("validate", f"--bundle={aab}")
    check(validate.returncode == 0, f"{build['id']}: bundletool validate", validate.stdout[-600:])
    manifest = tools.bundletool_run("dump", "manifest", f"--bundle={aab}").stdout
    check(f'package="{config["app_id"]}"' in manifest and f'android:versionCode="{config["version_code"]}"' in manifest
          and f'android:versionName="{config["android_version_name"]}"' in manifest,
          f"{build['id']}: bundle manifest's package and versions", manifest[:300])


def dex_classes(apk):
    """The class descriptors defined in an APK's dex files (from each file's class_defs)."""
    classes = set()
    with zipfile.ZipFile(apk) as z:
        for name in z.namelist():
            if not re.fullmatch(r"classes\d*\.dex", name):
                continue
            dex = z.read(name)
            u32 = lambda at: struct.unpack_from("<I", dex, at)[0]
            string_ids, type_ids = u32(0x3C), u32(0x44)
            defs_size, defs = u32(0x60), u32(0x64)
            for i in range(defs_size):
                type_index = u32(defs + 32 * i)
                data = u32(string_ids + 4 * u32(type_ids + 4 * type_index))
                while dex[data] & 0x80:  # the ULEB128 length comes first
                    data += 1
                end = dex.index(b"\0", data + 1)
                classes.add(dex[data + 1:end].decode("utf-8", "replace"))
    return classes


def artifact_contents(tools, apk):
    """What two builds of the same app must agree on: package and badging, the merged manifest,
    the resource table, and the classes in the dex files."""
    return {
        "badging": run([tools.aapt2, "dump", "badging", apk]).stdout,
        "manifest": run([tools.aapt2, "dump", "xmltree", "--file", "AndroidManifest.xml", apk]).stdout,
        "resources": run([tools.aapt2, "dump", "resources", apk]).stdout,
        "classes": sorted(dex_classes(apk)),
    }


def first_difference(a, b):
    for key in a:
        if a[key] != b[key]:
            left, right = a[key], b[key]
            if isinstance(left, list):
                return f"{key}: only in the reused build {sorted(set(left) - set(right))[:5]}, only fresh " \
                       f"{sorted(set(right) - set(left))[:5]}"
            lines = [(x, y) for x, y in zip(left.splitlines(), right.splitlines()) if x != y]
            return f"{key}: {lines[:2] or 'lengths differ'}"
    return ""


# Faults that compile with the checks of generated sources but that a real build must refuse:
# (name, edit of the project copy, text Gradle's output must contain).
def plant_placeholder(project):
    path = os.path.join(project, "app/src/main/AndroidManifest.xml")
    text = open(path, encoding="utf-8").read()
    open(path, "w", encoding="utf-8").write(text.replace("<application", '<application\n        android:description="${appDescription}"', 1))


def plant_missing_library(project):
    path = os.path.join(project, "app/build.gradle.kts")
    text = open(path, encoding="utf-8").read()
    open(path, "w", encoding="utf-8").write(re.sub(r'.*androidx\.exifinterface:exifinterface.*\n', "", text))


def plant_duplicate_class(project):
    # The old IntelliJ annotations hold the same classes as org.jetbrains:annotations, which the
    # Kotlin standard library brings in.
    path = os.path.join(project, "app/build.gradle.kts")
    text = open(path, encoding="utf-8").read()
    open(path, "w", encoding="utf-8").write(
        text.replace("\n    // Debug", '\n    implementation("com.intellij:annotations:12.0")\n\n    // Debug', 1))


PLANTED = [
    ("manifest placeholder without a value", plant_placeholder, "requires a placeholder substitution"),
    ("a library the code uses missing from the build file", plant_missing_library, "Unresolved reference"),
    ("the same class in two libraries", plant_duplicate_class, "Duplicate class"),
]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", required=True)
    parser.add_argument("--work", required=True)
    args = parser.parse_args()
    bin_dir, work = os.path.abspath(args.bin), os.path.abspath(args.work)
    timeout = int(os.environ.get("ZARVEL_REAL_BUILDS_TIMEOUT", "3000"))
    env = android_env()
    if env is None:
        print("0 passed, 1 failed")
        return 1
    gradle_home = env.get("GRADLE_USER_HOME") or os.path.join(os.path.expanduser("~"), ".gradle")
    print(f"Android SDK: {env['ANDROID_HOME']}; Gradle user home: {gradle_home}")

    shutil.rmtree(work, ignore_errors=True)
    examples = os.path.join(work, "examples")
    os.makedirs(examples)
    os.symlink(os.path.join(ROOT, "examples", "storage"), os.path.join(examples, "storage"))
    builds = {}
    for path in sorted(glob.glob(os.path.join(ROOT, "examples", "*.json"))):
        build = json.load(open(path, encoding="utf-8"))
        builds[build["id"]] = build
    extra = json.loads(json.dumps(builds["release"]))
    extra["id"] = RELEASE_APK["id"]
    extra["config"].update(RELEASE_APK["changes"])
    builds[extra["id"]] = extra
    for build_id, build in builds.items():
        json.dump(build, open(os.path.join(examples, build_id + ".json"), "w", encoding="utf-8"), indent=2)

    key = "real-" + os.urandom(12).hex()
    site_log = os.path.join(work, "site.log")
    server_log = os.path.join(work, "server.log")
    site = server = None
    started = time.monotonic()
    try:
        site = subprocess.Popen([os.path.join(bin_dir, "zarvel-sample-site"), "--port=0", f"--examples={examples}",
                                 f"--reports={work}/reports", f"--keystores={work}/keystores"],
                                env=dict(env, ZARVEL_SAMPLE_SITE_KEY=key), stdout=open(site_log, "w"),
                                stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
        if not wait_for(site_log, "Sample site listening on ", 120, site):
            print(open(site_log).read())
            check(False, "the sample site starts")
            return 1
        site_url = re.search(r"Sample site listening on (http:\S+)", open(site_log).read()).group(1)
        # The release builds' passwords, as the site hands them out, to read the certificate.
        with urllib.request.urlopen(f"{site_url}/api/v1/builds/pending/{key}", timeout=30) as answer:
            pending = {b["id"]: b for b in json.load(answer)["builds"]}
        release = pending["release"]["config"]
        release_cert = certificate_sha256(os.path.join(work, "keystores", release["keystore_file"]),
                                          release["key_alias"], release["keystore_password"])
        check(release_cert is not None, "the release keystore's certificate is readable")

        os.symlink(os.path.join(ROOT, "templates"), os.path.join(work, "templates"))
        port = free_port()
        config_path = os.path.join(work, "config.json")
        with open(os.open(config_path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600), "w") as f:
            json.dump({"host": "127.0.0.1", "port": port, "key": key, "site_url": site_url, "debug": True,
                       "site_retry": 1, "build_timeout": 1800, "build_workers": 1}, f)
        server = subprocess.Popen([os.path.join(bin_dir, "zarvel-builder")], cwd=work, env=dict(env, NO_COLOR="1"),
                                  stdout=open(server_log, "w"), stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
        if not check(wait_for(server_log, "Build server is running", 120, server), "the server starts"):
            print(open(server_log).read()[-3000:])
            return 1
        print(f"waiting for {len(builds)} builds (at most {timeout} s)")
        deadline = time.monotonic() + timeout
        reports = {}
        while time.monotonic() < deadline and server.poll() is None and len(reports) < len(builds):
            for build_id in builds:
                path = os.path.join(work, "reports", build_id + ".json")
                if build_id not in reports and os.path.exists(path):
                    try:
                        reports[build_id] = json.load(open(path, encoding="utf-8"))
                    except json.JSONDecodeError:
                        continue  # still being written
                    report = reports[build_id]
                    print(f"  [report] {build_id} {report.get('status')} {report.get('build_duration')} s "
                          f"after {time.monotonic() - started:.0f} s")
            time.sleep(1)
        stop(server)
        server = None

        tools = Tools(gradle_home)
        check(tools.aapt2 is not None, "aapt2 found", "neither in the Gradle cache nor on PATH")
        check(tools.apksigner is not None, "apksigner found on PATH (scripts/install-deps installs it)")
        for build_id, build in builds.items():
            report = reports.get(build_id)
            if not check(report is not None, f"{build_id}: reported"):
                continue
            if not check(report.get("status") == "completed", f"{build_id}: completed",
                         f"{report.get('error', '')}\n{gradle_failure(report.get('build_logs', ''))}"):
                continue
            artifact = os.path.join(work, report.get("artifact_path", ""))
            fmt = build["config"].get("build_format", "apk")
            if not check(os.path.isfile(artifact) and artifact.endswith("." + fmt), f"{build_id}: artifact is a {fmt}",
                         artifact):
                continue
            print(f"  {build_id}: {os.path.getsize(artifact) / 1e6:.1f} MB, {report.get('build_duration')} s")
            if fmt == "aab":
                inspect_aab(tools, build, artifact, release_cert)
            elif tools.aapt2 and tools.apksigner:
                inspect_apk(tools, build, artifact, release_cert)

        # Builds run in a reused Gradle workspace, incrementally from the app built there before:
        # the artifact must be the one a clean build of the same project gives (built here from
        # the build's own workspace, which debug mode keeps, without Gradle's build cache, so that
        # no output of the reused build can come back).
        server_text = open(server_log, encoding="utf-8", errors="replace").read()
        for build_id in REUSE_CHECKED:
            report = reports.get(build_id) or {}
            if report.get("status") != "completed" or not tools.aapt2:
                continue
            reused = re.search(r"\[" + re.escape(build_id) + r"\] Gradle workspace .*reused\W+true", server_text)
            check(reused is not None, f"{build_id}: built in a reused Gradle workspace")
            source = os.path.join(work, "storage", "workspaces", build_id)
            gradle_files = glob.glob(os.path.join(source, "**", "app", "build.gradle.kts"), recursive=True)
            if not check(bool(gradle_files), f"{build_id}: its own workspace is kept"):
                continue
            project = os.path.join(work, "fresh", build_id)
            shutil.copytree(os.path.dirname(os.path.dirname(gradle_files[0])), project, symlinks=True,
                            ignore=shutil.ignore_patterns("build", ".gradle"))
            fresh = run([os.path.join(project, "gradlew"), "assembleDebug", "--no-build-cache", "--console=plain"],
                        cwd=project, env=env, timeout=1800)
            if not check(fresh.returncode == 0, f"{build_id}: a clean build of the same project",
                         gradle_failure(fresh.stdout)):
                continue
            fresh_apk = os.path.join(project, "app", "build", "outputs", "apk", "debug", "app-debug.apk")
            difference = first_difference(artifact_contents(tools, os.path.join(work, report["artifact_path"])),
                                          artifact_contents(tools, fresh_apk))
            check(difference == "", f"{build_id}: the reused workspace's artifact equals the clean build's", difference)

        # Planted faults, each in its own copy of the blank app's generated project.
        source = os.path.join(work, "storage", "workspaces", "blank")
        # The project is the directory that holds app/build.gradle.kts.
        gradle_files = glob.glob(os.path.join(source, "**", "app", "build.gradle.kts"), recursive=True)
        base = os.path.dirname(os.path.dirname(gradle_files[0])) if gradle_files else None
        for name, plant, expected in PLANTED:
            if not check(base is not None, f"planted fault, {name}: the blank app's project is kept"):
                continue
            project = os.path.join(work, "planted", re.sub(r"\W+", "-", name))
            shutil.copytree(base, project, symlinks=True, ignore=shutil.ignore_patterns("build", ".gradle"))
            plant(project)
            result = run([os.path.join(project, "gradlew"), "assembleDebug", "--console=plain"], cwd=project, env=env,
                         timeout=1800)
            check(result.returncode != 0 and expected in result.stdout, f"planted fault, {name}: the build fails with "
                  f"\"{expected}\"", f"exit {result.returncode}: {gradle_failure(result.stdout)[-800:]}")

        # The apps' own code on the JVM, in one generated project per layout. (The Firebase app is
        # left out: its activity needs a FirebaseApp, which Robolectric does not initialise.)
        if os.environ.get("ZARVEL_JVM_TESTS", "1") != "0":
            projects = {}
            for layout, build_id in JVM_TEST_PROJECTS.items():
                found = glob.glob(os.path.join(work, "storage", "workspaces", build_id, "**", "app", "build.gradle.kts"),
                                  recursive=True)
                if check(bool(found), f"JVM tests, {layout}: the {build_id} app's project is kept"):
                    projects[layout] = os.path.dirname(os.path.dirname(found[0]))
            jvm_started = time.monotonic()
            run_jvm_tests(projects, os.path.join(work, "jvm"), env, check)
            print(f"JVM tests took {time.monotonic() - jvm_started:.0f} s")
    finally:
        stop(server)
        stop(site)
        # The Gradle daemons these builds started (and with them their Kotlin daemons) end with the
        # run instead of idling for half an hour.
        wrappers = glob.glob(os.path.join(work, "storage", "workspaces", "*", "**", "gradlew"), recursive=True)
        if wrappers:
            run([wrappers[0], "--stop"], cwd=os.path.dirname(wrappers[0]), env=env)
        print(f"real builds took {time.monotonic() - started:.0f} s; logs in {work}")
    print(f"{results['passed']} passed, {results['failed']} failed")
    return 0 if results["failed"] == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
