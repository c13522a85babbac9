"""Prints the path of the `swig` command that the `swig` package installed into this
interpreter's environment (its console script), or nothing if there is none."""
import importlib.metadata
import os

try:
    dist = importlib.metadata.distribution("swig")
except importlib.metadata.PackageNotFoundError:
    raise SystemExit(0) from None
for entry in dist.files or ():
    # The console script sits outside the package, in the environment's scripts directory.
    if entry.parts[0] == ".." and entry.name in ("swig", "swig.exe"):
        path = os.path.abspath(str(dist.locate_file(entry)))
        if os.path.isfile(path):
            print(path)
            break
