"""The environment the real Android builds and their tests run Gradle in."""

import os
import subprocess

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def android_env():
    """This process's environment with ANDROID_HOME set: the host's SDK when it names one, else the
    stand-in SDK of scripts/install-android-sdk (assembled on first use). None, after printing
    the script's output, when that fails."""
    env = dict(os.environ)
    if env.get("ANDROID_HOME"):
        return env
    sdk = subprocess.run([os.path.join(ROOT, "scripts", "install-android-sdk")], stdout=subprocess.PIPE,
                         stderr=subprocess.STDOUT, text=True, stdin=subprocess.DEVNULL)
    if sdk.returncode != 0:
        print(sdk.stdout)
        return None
    env["ANDROID_HOME"] = sdk.stdout.strip().splitlines()[-1]
    return env
