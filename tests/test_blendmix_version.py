"""blendmix.__version__ is the installed distribution's version, written by the build, so that
importing blendmix reads no distribution metadata."""
import importlib.metadata
import subprocess
import sys

import blendmix


def test_version_is_the_installed_distributions():
    assert blendmix.__version__ == importlib.metadata.version("blendmix")


def test_import_reads_no_metadata_and_imports_no_typing():
    """importlib.metadata costs tens of milliseconds to import (email, zipfile, csv), typing a
    few: the argument types and runtime(), which need it, come at their first use."""
    code = ("import sys\n"
            "before = set(sys.modules)\n"
            "import blendmix\n"
            "new = set(sys.modules) - before\n"
            "print(sorted(m for m in new if m.startswith(('importlib.metadata', 'email', 'typing'))))\n"
            "blendmix.Target, blendmix.runtime\n"
            "print('typing' in sys.modules)\n")
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, check=True)
    assert out.stdout.split("\n")[:2] == ["[]", "True"], out.stdout + out.stderr
