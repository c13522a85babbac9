"""mypy --strict and pyright (strict) on a user's file, for the tests of the installed type stubs."""
import json
import os
import subprocess
import sys
import textwrap


def mypy(tmp_path, code):
    """Checks code as a user's module in tmp_path; the completed mypy process."""
    path = tmp_path / "user.py"
    path.write_text(textwrap.dedent(code))
    # deprecated: the stubs refuse threads=True by a deprecated overload (a bool is an int).
    return subprocess.run([sys.executable, "-m", "mypy", "--strict", "--enable-error-code",
                           "deprecated", "--no-incremental",
                           "--cache-dir", str(tmp_path / "cache"), str(path)],
                          capture_output=True, text=True, cwd=tmp_path)


def pyright(tmp_path, code):
    """Checks code as a user's module in tmp_path in pyright's strict mode, against this
    interpreter's packages; the completed pyright process (its report as JSON on stdout)."""
    path = tmp_path / "user.py"
    path.write_text(textwrap.dedent(code))
    (tmp_path / "pyrightconfig.json").write_text(json.dumps({"typeCheckingMode": "strict"}))
    # The wrapper's check for a newer release is left out: it would ask the package index.
    env = dict(os.environ, PYRIGHT_PYTHON_IGNORE_WARNINGS="1")
    return subprocess.run([sys.executable, "-m", "pyright", "--outputjson",
                           "--pythonpath", sys.executable, str(path)],
                          capture_output=True, text=True, cwd=tmp_path, env=env)


def error_lines(checker, result):
    """The 1-based lines of user.py that the checker's completed process reports errors on."""
    if checker is mypy:
        lines = set()
        for line in result.stdout.splitlines():
            parts = line.split(":")
            if len(parts) > 2 and parts[0].endswith("user.py") and " error" in parts[2]:
                lines.add(int(parts[1]))
        return lines
    report = json.loads(result.stdout)
    return {d["range"]["start"]["line"] + 1 for d in report["generalDiagnostics"]
            if d["severity"] == "error"}
