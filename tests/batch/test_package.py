"""The shape of the package kry2nc_batch (tools/kry2nc_batch): each module
imports only the modules listed after it in the package's own docstring,
and nothing beyond the Python standard library, so that the tool runs
wherever a plain Python 3 does."""

import ast
import re
import sys
import unittest
from pathlib import Path

PACKAGE = Path(__file__).resolve().parents[2] / "tools" / "kry2nc_batch"


def documented_order():
    """The modules as the package's docstring lists them, top down."""
    doc = ast.get_docstring(ast.parse((PACKAGE / "__init__.py").read_text()))
    return re.findall(r"^  (\w+) ", doc, re.M)


def is_type_checking(node):
    return isinstance(node, ast.If) and isinstance(node.test, ast.Name) and node.test.id == "TYPE_CHECKING"


def imports(path):
    """(modules of the package, other top-level modules) that `path` imports
    when it runs; imports for type checkers only are left out."""
    own, other = set(), set()

    def visit(node):
        for child in ast.iter_child_nodes(node):
            if is_type_checking(child):
                continue
            if isinstance(child, ast.ImportFrom) and child.level:
                own.update([child.module] if child.module else (a.name for a in child.names))
            elif isinstance(child, ast.ImportFrom):
                other.add(child.module.split(".")[0])
            elif isinstance(child, ast.Import):
                other.update(a.name.split(".")[0] for a in child.names)
            visit(child)

    visit(ast.parse(path.read_text()))
    return own, other


class PackageLayers(unittest.TestCase):
    def test_modules_import_only_those_below_them(self):
        order = documented_order()
        self.assertEqual(sorted(order), sorted(p.stem for p in PACKAGE.glob("*.py") if p.stem != "__init__"))
        for i, name in enumerate(order):
            with self.subTest(module=name):
                own, _ = imports(PACKAGE / f"{name}.py")
                self.assertLessEqual(own, set(order[i + 1:]), f"{name} imports a module above it")

    @unittest.skipUnless(hasattr(sys, "stdlib_module_names"), "Python 3.10 lists the standard library")
    def test_only_the_standard_library(self):
        for path in sorted(PACKAGE.glob("*.py")):
            with self.subTest(module=path.stem):
                _, other = imports(path)
                self.assertEqual(other - {"__future__"} - set(sys.stdlib_module_names), set())


if __name__ == "__main__":
    unittest.main()
