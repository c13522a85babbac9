"""Sphinx settings for the documentation site: the pages of docs/ (MyST markdown) and the API
reference read from the installed modules.

    python -m sphinx -W --keep-going -b html docs build/docs
"""
import ast
import importlib.util
import os
import pathlib

from sphinx.util.docutils import SphinxDirective

project = "blendmix"
extensions = ["myst_parser", "sphinx.ext.autodoc"]
source_suffix = {".md": "markdown"}
root_doc = "index"
exclude_patterns = ["_build"]
# Links to a heading of another page (`performance.md#speed-of-threads`), as on the forge.
myst_heading_anchors = 3
# The default theme: it needs nothing from the internet.
html_theme = "alabaster"
html_static_path = []
autodoc_member_order = "bysource"
# autodoc would run a native module's .pyi in its place; the SWIG modules' stubs import names
# that only sdlsurface's stub has. The modules themselves are read, their stubs below.
os.environ["SPHINX_AUTODOC_IGNORE_NATIVE_MODULE_TYPE_STUBS"] = "1"


def installed_stub(module):
    """The .pyi that the installed module ships beside itself, or None."""
    spec = importlib.util.find_spec(module)
    if spec is None or spec.origin is None:
        return None
    stub = pathlib.Path(spec.origin).parent / (module + ".pyi")
    return stub if stub.exists() else None


def stub_entries(module):
    """{qualified name: (signature, return annotation, docstring)} from the module's stub."""
    stub = installed_stub(module)
    if stub is None:
        return {}
    entries = {}

    def walk(body, prefix):
        for node in body:
            if isinstance(node, ast.ClassDef):
                entries.setdefault(prefix + node.name, (None, None, ast.get_docstring(node)))
                walk(node.body, prefix + node.name + ".")
            elif isinstance(node, ast.FunctionDef):
                args = node.args
                if prefix and args.args and args.args[0].arg == "self":
                    args.args = args.args[1:]
                returns = ast.unparse(node.returns) if node.returns else None
                # An overloaded name: the first form, as the stub lists it.
                entries.setdefault(prefix + node.name,
                                   ("(%s)" % ast.unparse(args), returns, ast.get_docstring(node)))

    walk(ast.parse(stub.read_text()).body, module + ".")
    return entries


STUBBED = stub_entries("sdlsurface")


def literal(text, indent):
    """Plain text as a literal block, indented for the directive it belongs to."""
    pad = " " * indent
    return ["", pad + "::", ""] + [pad + "    " + line for line in text.splitlines()] + [""]


class StubFunctions(SphinxDirective):
    """``.. stub-functions:: _rectmix``: each function of a module's stub with its signature and
    docstring. The SWIG modules carry neither, so autodoc has nothing to read from them."""
    required_arguments = 1

    def run(self):
        module = self.arguments[0]
        tree = ast.parse(installed_stub(module).read_text())
        lines = [".. py:module:: " + module, ""]
        seen = set()
        for node in tree.body:
            if not isinstance(node, ast.FunctionDef) or node.name in seen:
                continue
            seen.add(node.name)
            returns = " -> " + ast.unparse(node.returns) if node.returns else ""
            lines.append(".. py:function:: %s.%s(%s)%s" % (module, node.name,
                                                          ast.unparse(node.args), returns))
            doc = ast.get_docstring(node)
            lines.extend(literal(doc, 3) if doc else [""])
        return self.parse_text_to_nodes("\n".join(lines))


def stub_signature(app, what, name, obj, options, signature, return_annotation):
    if what not in ("function", "method", "class"):
        return None
    entry = STUBBED.get(name + ".__init__" if what == "class" else name)
    if entry is None or entry[0] is None or signature not in (None, "", "(*args, **kwargs)"):
        return None
    return entry[0], None if what == "class" else entry[1]


def plain_docstring(app, what, name, obj, options, lines):
    """The modules' docstrings are plain text, not reStructuredText: shown as written."""
    if not lines and name in STUBBED and STUBBED[name][2]:
        lines.extend(STUBBED[name][2].splitlines())
    if lines:
        lines[:] = ["::", ""] + ["    " + line for line in lines] + [""]


def setup(app):
    app.connect("autodoc-process-signature", stub_signature)
    app.connect("autodoc-process-docstring", plain_docstring)
    app.add_directive("stub-functions", StubFunctions)
