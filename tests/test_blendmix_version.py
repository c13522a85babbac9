"""blendmix.__version__ is the installed distribution's version, and a stand-in without one."""
import importlib.metadata
import subprocess
import sys

import blendmix


def test_version_is_the_installed_distributions():
    assert blendmix.__version__ == importlib.metadata.version("blendmix")
    assert blendmix.__version__ != "0+unknown"


def test_without_a_distribution_the_version_sorts_below_every_release():
    """As the build lays the package out (where the stub generator imports it): no metadata."""
    code = ("import importlib.metadata as m\n"
            "def missing(name): raise m.PackageNotFoundError(name)\n"
            "m.version = missing\n"
            "import blendmix\n"
            "print(blendmix.__version__)\n")
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, check=True)
    assert out.stdout.strip() == "0+unknown", out.stderr

