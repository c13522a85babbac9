"""blendmix.__version__ is the installed distribution's version, written by the build, so that
importing blendmix reads no distribution metadata."""
import importlib.metadata
import subprocess
import sys

import blendmix


def test_version_is_the_installed_distributions():
    assert blendmix.__version__ == importlib.metadata.version("blendmix")


def test_import_reads_no_metadata():
    """importlib.metadata costs tens of milliseconds to import (email, zipfile, csv)."""
    code = ("import sys\n"
            "import blendmix\n"
            "print(sorted(m for m in sys.modules if m.startswith(('importlib.metadata', 'email'))))\n")
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, check=True)
    assert out.stdout.strip() == "[]", out.stderr
