#!/usr/bin/env python3
"""script/check-macos-view's scan for Linux-only names, on one-line files:
each fault that Linux accepts and macOS does not is reported, and the forms
macOS has too are not."""

import argparse
import importlib.machinery
import importlib.util
import os
import sys
import tempfile
import unittest

ARGS = argparse.Namespace()

# (what, the file's text, whether it is reported)
CASES = [
    ("st_mtim", "long f(const struct stat& s) { return s.st_mtim.tv_sec; }", True),
    ("st_mtime, which macOS has", "long f(const struct stat& s) { return s.st_mtime; }", False),
    ("ppoll", "int f(pollfd* p) { return ::ppoll(p, 1, nullptr, nullptr); }", True),
    ("sigtimedwait", "int f(const sigset_t* s) { return sigtimedwait(s, nullptr, nullptr); }", True),
    ("O_PATH", "int f(const char* p) { return ::open(p, O_PATH); }", True),
    ("TCP_KEEPIDLE", "int f(int s, int v) { return setsockopt(s, IPPROTO_TCP, TCP_KEEPIDLE, &v, sizeof v); }", True),
    ("TCP_KEEPALIVE, macOS's name", "int f(int s, int v) { return setsockopt(s, 6, TCP_KEEPALIVE, &v, 4); }", False),
    ("two-argument pthread_setname_np", 'void f() { pthread_setname_np(pthread_self(), "counter"); }', True),
    ("macOS's pthread_setname_np", 'void f() { pthread_setname_np(name("counter", 2)); }', False),
    ("float from_chars", "float f(const char* b, const char* e) { float v = 0; std::from_chars(b, e, v); return v; }",
     True),
    ("double from_chars", "double f(const char* b, const char* e) { double v; std::from_chars(b, e, v); return v; }",
     True),
    ("integer from_chars", "int f(const char* b, const char* e) { int v = 0; std::from_chars(b, e, v); return v; }",
     False),
    ("undeclared environ", "char** f() { return environ; }", True),
    ("declared environ", "extern char** environ;\nchar** f() { return environ; }", False),
    ("a member named environ", "char** f(const Child& c) { return c.environ; }", False),
    ("a name in a comment", "int f() { return 0; }  // unlike ppoll, poll is everywhere", False),
    ("a name in a string", 'const char* f() { return "st_mtim"; }', False),
    ("a name in a raw string", 'auto f() { return R"({"ppoll": "st_mtim"})"; }', False),
    ("a name after a raw string", 'int f(pollfd* p) { g(R"(a"b)"); return ppoll(p, 1, nullptr, nullptr); }', True),
    ("/proc in a string", 'const char* f() { return "/proc/self/fd"; }', True),
]


def load_check():
    loader = importlib.machinery.SourceFileLoader("check_macos_view", ARGS.check)
    found = importlib.util.spec_from_loader("check_macos_view", loader)
    module = importlib.util.module_from_spec(found)
    loader.exec_module(module)
    return module


class LinuxOnlyNames(unittest.TestCase):
    def test_each_fault_is_reported_and_the_shared_forms_are_not(self):
        check = load_check()
        with tempfile.TemporaryDirectory() as view:
            for index, (what, text, reported) in enumerate(CASES):
                with self.subTest(what=what):
                    name = f"case{index}.cpp"
                    with open(os.path.join(view, name), "w", encoding="utf-8") as f:
                        f.write(text + "\n")
                    found = check.linux_only_uses(view, [name])
                    self.assertEqual(bool(found), reported, found)
                    if reported:
                        self.assertTrue(found[0].startswith(f"{name}:"), found)


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--check", required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0], *rest])
