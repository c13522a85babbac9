"""mypy --strict on a user's file, for the tests of the installed type stubs."""
import subprocess
import sys
import textwrap


def mypy(tmp_path, code):
    """Checks code as a user's module in tmp_path; the completed mypy process."""
    path = tmp_path / "user.py"
    path.write_text(textwrap.dedent(code))
    return subprocess.run([sys.executable, "-m", "mypy", "--strict", "--no-incremental",
                           "--cache-dir", str(tmp_path / "cache"), str(path)],
                          capture_output=True, text=True, cwd=tmp_path)
