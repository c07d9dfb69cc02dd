#!/usr/bin/env python3
"""The generated apps' own code, run on the JVM: JUnit and Robolectric tests over generated projects.

For each project (one per layout) a copy gets the tests of tests/apps/jvm/ in its src/test (those
of common/, and those of the directory named after its layout), with the app's package put in
for @PACKAGE@; its app/build.gradle.kts gets JUnit, Robolectric and Compose's test rule, and the
test task runs on a Java 21 or later (Robolectric's Android 16 needs it). Then Gradle runs
testDebugUnitTest once per project, and each test's result is read from Gradle's XML reports.

Robolectric's Android framework jar (android-all-instrumented, about 190 MB) is resolved by Gradle
like any dependency, so it is cached in the Gradle user home with the rest, and Robolectric runs
offline from it.

Usage: jvm_tests.py --work DIR LAYOUT=PROJECT_DIR...
  LAYOUT is blank, appbar, tabs or drawer; PROJECT_DIR a generated project (the directory with
  app/build.gradle.kts). WORK is emptied and holds the copies.
Environment: ANDROID_HOME (else scripts/install-android-sdk provides the stand-in SDK),
ZARVEL_TEST_JAVA (the test JVM, default Temurin 25's java).
Prints "N passed, N failed" at the end; exit 0 only when every test passed.
"""

import argparse
import glob
import os
import re
import shutil
import subprocess
import sys
import time
import xml.etree.ElementTree as ElementTree
from android_env import android_env

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
TESTS = os.path.join(ROOT, "tests", "apps", "jvm")
DEFAULT_TEST_JAVA = "/usr/lib/jvm/temurin-25-jdk-amd64/bin/java"

ROBOLECTRIC = "org.robolectric:robolectric:4.16.1"
# The framework of compileSdk 36 (Android 16) as Robolectric 4.16.1 runs it (its DefaultSdkProvider).
ANDROID_ALL = "org.robolectric:android-all-instrumented:16-robolectric-13921718-i7"

GRADLE_ADDITION = """
// The app's tests on the JVM (tests/apps/jvm_tests.py of the build server).
android {
    testOptions {
        unitTests.isIncludeAndroidResources = true
    }
}

val robolectricAndroid: Configuration by configurations.creating

dependencies {
    testImplementation("junit:junit:4.13.2")
    testImplementation("%(robolectric)s")
    testImplementation(platform("%(compose_bom)s"))
    testImplementation("androidx.compose.ui:ui-test-junit4")
    robolectricAndroid("%(android_all)s")
}

tasks.withType<Test>().configureEach {
    // Robolectric's Android 16 needs Java 21 or later; the build itself stays on its JDK.
    executable = System.getenv("ZARVEL_TEST_JAVA") ?: "%(default_java)s"
    maxHeapSize = "2g"
    val framework = robolectricAndroid
    inputs.files(framework)
    systemProperty("robolectric.offline", "true")
    doFirst {
        systemProperty("robolectric.dependency.dir", framework.singleFile.parentFile.absolutePath)
    }
    testLogging {
        events("failed")
        exceptionFormat = org.gradle.api.tasks.testing.logging.TestExceptionFormat.FULL
    }
}
"""


def run(cmd, **kwargs):
    return subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                          stdin=subprocess.DEVNULL, **kwargs)


def prepare(source, destination, layout):
    """Copies the project at SOURCE to DESTINATION with the tests of LAYOUT; returns its package."""
    shutil.rmtree(destination, ignore_errors=True)
    shutil.copytree(source, destination, symlinks=True, ignore=shutil.ignore_patterns("build", ".gradle"))
    build_file = os.path.join(destination, "app", "build.gradle.kts")
    text = open(build_file, encoding="utf-8").read()
    package = re.search(r'namespace = "([^"]+)"', text).group(1)
    bom = re.search(r'platform\("(androidx\.compose:compose-bom:[^"]+)"\)', text).group(1)
    text += GRADLE_ADDITION % {"robolectric": ROBOLECTRIC, "compose_bom": bom, "android_all": ANDROID_ALL,
                               "default_java": DEFAULT_TEST_JAVA}
    open(build_file, "w", encoding="utf-8").write(text)
    target = os.path.join(destination, "app", "src", "test", "java", *package.split("."))
    os.makedirs(target, exist_ok=True)
    for directory in ("common", layout):
        for path in sorted(glob.glob(os.path.join(TESTS, directory, "*.kt"))):
            source_text = open(path, encoding="utf-8").read().replace("@PACKAGE@", package)
            open(os.path.join(target, os.path.basename(path)), "w", encoding="utf-8").write(source_text)
    return package


def results_of(project):
    """(test name, failure text or None) for every test case Gradle reported."""
    cases = []
    for path in sorted(glob.glob(os.path.join(project, "app", "build", "test-results", "testDebugUnitTest", "*.xml"))):
        for case in ElementTree.parse(path).getroot().iter("testcase"):
            name = f"{case.get('classname', '').rsplit('.', 1)[-1]}.{case.get('name')}"
            problem = case.find("failure")
            if problem is None:
                problem = case.find("error")
            if case.find("skipped") is not None:
                continue
            cases.append((name, None if problem is None else (problem.get("message") or problem.text or "")[:1500]))
    return cases


def run_jvm_tests(projects, work, env, check):
    """Runs the tests in a copy of each project (LAYOUT -> PROJECT_DIR); CHECK(ok, what, detail) records
    each. Returns the gradlew of the last copy, which the caller uses to stop the Gradle daemon."""
    env = dict(env)
    env.setdefault("ZARVEL_TEST_JAVA", DEFAULT_TEST_JAVA)
    if not check(os.access(env["ZARVEL_TEST_JAVA"], os.X_OK), "a Java 21 or later for Robolectric",
                 f"{env['ZARVEL_TEST_JAVA']} is missing (ZARVEL_TEST_JAVA names another)"):
        return None
    gradlew = None
    for layout, source in projects.items():
        project = os.path.join(work, layout)
        prepare(source, project, layout)
        gradlew = os.path.join(project, "gradlew")
        started = time.monotonic()
        result = run([gradlew, "testDebugUnitTest", "--console=plain", "--continue"], cwd=project, env=env,
                     timeout=1800)
        cases = results_of(project)
        print(f"  {layout}: {len(cases)} JVM tests in {time.monotonic() - started:.0f} s")
        if not check(cases, f"{layout}: the JVM tests ran", "\n".join(result.stdout.splitlines()[-40:])):
            continue
        for name, failure in cases:
            check(failure is None, f"{layout}: {name}", failure or "")
        if result.returncode != 0 and all(failure is None for _, failure in cases):
            check(False, f"{layout}: Gradle's test run", "\n".join(result.stdout.splitlines()[-40:]))
    return gradlew


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--work", required=True)
    parser.add_argument("projects", nargs="+", metavar="LAYOUT=PROJECT_DIR")
    args = parser.parse_args()
    env = android_env()
    if env is None:
        print("0 passed, 1 failed")
        return 1
    counts = {"passed": 0, "failed": 0}

    def check(ok, what, detail=""):
        counts["passed" if ok else "failed"] += 1
        print(f"  {'ok  ' if ok else 'FAIL'}  {what}" + ("" if ok or not detail else f": {detail}"))
        return ok

    work = os.path.abspath(args.work)
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    projects = {}
    for item in args.projects:
        layout, _, path = item.partition("=")
        projects[layout] = os.path.abspath(path)
    try:
        run_jvm_tests(projects, work, env, check)
    finally:
        # The Gradle daemon these runs started ends with them instead of idling for half an hour.
        wrappers = glob.glob(os.path.join(work, "*", "gradlew"))
        if wrappers:
            run([wrappers[0], "--stop"], cwd=os.path.dirname(wrappers[0]), env=env)
    print(f"{counts['passed']} passed, {counts['failed']} failed")
    return 0 if counts["failed"] == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
