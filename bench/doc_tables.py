"""Where the benchmarks write their tables: each between its markers in one page of docs/."""
import pathlib
import re

PERFORMANCE = pathlib.Path(__file__).resolve().parent.parent / "docs" / "performance.md"


def rewrite(path, begin, end, text):
    """Replaces the one block between begin and end in the file at path with text."""
    old = path.read_text()
    new, count = re.subn(re.escape(begin) + ".*?" + re.escape(end),
                         lambda _: begin + "\n" + text + "\n" + end, old, flags=re.S)
    if count != 1:
        raise SystemExit("%s: no %s ... %s block to rewrite" % (path, begin, end))
    path.write_text(new)
    print("wrote the table into", path)
