#!/usr/bin/env python3
"""Where the binaries of a macOS bundle load their libraries from.

  macos_bundle.py check APP
      Exits 1, naming the binary and the path, when a Mach-O file in
      Contents/MacOS, Contents/Frameworks or Contents/PlugIns loads a library
      from anywhere but the bundle itself, /usr/lib or /System.

  macos_bundle.py copy-in APP --prefix DIR [--prefix DIR ...] --sign IDENTITY
                  [--hardened-runtime] [--timestamp] [--changed FILE]
      Copies every library loaded from outside the bundle into
      Contents/Frameworks and points its users at the copy
      (@executable_path/../Frameworks/<name>), then the copies' own libraries
      in turn; takes out run paths that lead outside; signs every library it
      copied or changed (the main executable is left to the app's own
      signature) and writes their paths to FILE.

macdeployqt copies in Qt and the libraries linked by absolute path, but not
those a library reaches relative to its own place: Homebrew's bottles link
each other as @loader_path/../../../../opt/<formula>/lib/<library>, which
inside the bundle leads nowhere. Such a path is looked up, from "opt/" on,
under each --prefix (Homebrew's).

Python 3.9 (the Xcode command line tools' python3), otool, install_name_tool
and codesign.
"""

import argparse
import os
import plistlib
import shutil
import stat
import subprocess
import sys

MACH_O_MAGIC = {"cffaedfe", "cefaedfe", "feedfacf", "feedface", "cafebabe", "bebafeca"}
LOADS = {"LC_LOAD_DYLIB", "LC_LOAD_WEAK_DYLIB", "LC_REEXPORT_DYLIB", "LC_LAZY_LOAD_DYLIB", "LC_LOAD_UPWARD_DYLIB"}
SYSTEM = ("/usr/lib/", "/System/")
FOLDERS = ("MacOS", "Frameworks", "PlugIns")
COPIED_PREFIX = "@executable_path/../Frameworks/"


class Problem(Exception):
    pass


def is_mach_o(path):
    with open(path, "rb") as f:
        return f.read(4).hex() in MACH_O_MAGIC


def binaries(app):
    """The Mach-O files of the bundle's code folders, symbolic links left out."""
    found = []
    for folder in FOLDERS:
        for directory, _, names in os.walk(os.path.join(app, "Contents", folder)):
            for name in sorted(names):
                path = os.path.join(directory, name)
                if not os.path.islink(path) and os.path.isfile(path) and is_mach_o(path):
                    found.append(path)
    return found


def load_commands(path):
    """(libraries, run paths) of a binary, every architecture's, in order."""
    result = subprocess.run(["otool", "-arch", "all", "-l", path], capture_output=True, text=True)
    if result.returncode != 0:
        raise Problem(f"{path}: otool failed: {result.stderr.strip()}")
    libraries, rpaths, command = [], [], None
    for line in result.stdout.splitlines():
        words = line.split()
        if len(words) >= 2 and words[0] == "cmd":
            command = words[1]
        elif len(words) >= 2 and words[0] in ("name", "path"):
            value = line.strip()[len(words[0]) + 1:].rsplit(" (offset ", 1)[0]
            if command in LOADS and words[0] == "name":
                entry = (value, command == "LC_LOAD_WEAK_DYLIB")
                if entry not in libraries:
                    libraries.append(entry)
            elif command == "LC_RPATH" and value not in rpaths:
                rpaths.append(value)
    return libraries, rpaths


class Bundle:
    def __init__(self, app):
        self.app = os.path.realpath(app)
        self.read = {}
        executables = [b for b in binaries(self.app) if os.path.dirname(b) == os.path.join(self.app, "Contents", "MacOS")]
        self.executable = self.main_executable(executables)

    def main_executable(self, executables):
        """CFBundleExecutable's file, else the one program in Contents/MacOS."""
        info = os.path.join(self.app, "Contents", "Info.plist")
        if os.path.isfile(info):
            try:
                with open(info, "rb") as f:
                    name = plistlib.load(f).get("CFBundleExecutable")
            except (plistlib.InvalidFileException, ValueError) as error:
                raise Problem(f"{info} cannot be read: {error}")
            if name:
                return os.path.join(self.app, "Contents", "MacOS", name)
        if len(executables) == 1:
            return executables[0]
        return os.path.join(self.app, "Contents", "MacOS", "")

    def load_commands(self, path):
        if path not in self.read:
            self.read[path] = load_commands(path)
        return self.read[path]

    def changed(self):
        self.read.clear()

    def inside(self, path):
        return os.path.realpath(path).startswith(self.app + os.sep)

    def expand(self, path, binary):
        for token, base in (("@executable_path", os.path.dirname(self.executable)),
                            ("@loader_path", os.path.dirname(binary))):
            if path == token or path.startswith(token + "/"):
                return os.path.normpath(base + path[len(token):])
        return path

    def where(self, library, binary, rpaths):
        """The file dyld would load for library, or None; and the places tried."""
        if library.startswith("@rpath/"):
            tried = [os.path.normpath(os.path.join(self.expand(r, binary), library[len("@rpath/"):])) for r in rpaths]
        else:
            tried = [self.expand(library, binary)]
        for path in tried:
            if os.path.isabs(path) and os.path.exists(path):
                return path, tried
        return None, tried

    def rpaths_for(self, binary, own):
        """A library's @rpath is searched in its own run paths, then in those of the executable that loads it."""
        if binary == self.executable or not os.path.isfile(self.executable):
            return own
        return own + [r for r in self.load_commands(self.executable)[1] if r not in own]

    def outside(self, binary):
        """[(library, where it loads from or None, places tried)] for each library loaded from outside."""
        libraries, own = self.load_commands(binary)
        rpaths = self.rpaths_for(binary, own)
        found = []
        for library, weak in libraries:
            if library.startswith(SYSTEM):
                continue
            path, tried = self.where(library, binary, rpaths)
            if path is not None and self.inside(path) and library.startswith("@"):
                continue
            if path is None and weak:
                continue
            found.append((library, path, tried))
        return found


def check(app):
    bundle = Bundle(app)
    problems = 0
    for binary in binaries(bundle.app):
        for library, path, tried in bundle.outside(binary):
            if path:
                where = f"from {path}, outside the bundle"
            else:
                where = "which is nowhere (looked for " + ", ".join(dict.fromkeys(tried)) + ")"
            print(f"{os.path.relpath(binary, bundle.app)}: loads {library} {where}")
            problems += 1
    if problems:
        print(f"macos-bundle: FAILED: {problems} libraries loaded from outside {bundle.app}")
        return 1
    print(f"macos-bundle: every binary of {bundle.app} loads only from the bundle, /usr/lib and /System")
    return 0


def install_name_tool(bundle, *arguments):
    bundle.changed()
    result = subprocess.run(["install_name_tool", *arguments], capture_output=True, text=True)
    if result.returncode != 0:
        raise Problem(f"install_name_tool {' '.join(arguments)}: {result.stderr.strip()}")


def source_of(library, path, prefixes):
    """The file outside the bundle that library stands for."""
    if path is not None:
        return path
    parts = library.split("/")
    if parts[0] in ("@loader_path", "@executable_path"):
        parts = parts[1:]
        while parts and parts[0] == "..":
            parts = parts[1:]
        for prefix in prefixes:
            candidate = os.path.join(prefix, *parts)
            if parts and os.path.isfile(candidate):
                return candidate
    return None


def copy_in(app, prefixes, sign, options):
    bundle = Bundle(app)
    frameworks = os.path.join(bundle.app, "Contents", "Frameworks")
    changed = []
    for _ in range(100):
        changes = 0
        for binary in binaries(bundle.app):
            own = bundle.load_commands(binary)[1]
            for library, path, _ in bundle.outside(binary):
                relative = library[len("@rpath/"):] if library.startswith("@rpath/") else os.path.basename(library)
                if os.path.exists(os.path.join(frameworks, relative)):
                    # Already in the bundle (macdeployqt put it there), reached the wrong way.
                    target = os.path.join(frameworks, relative)
                else:
                    source = source_of(library, path, prefixes)
                    if source is None:
                        raise Problem(f"{os.path.relpath(binary, bundle.app)} loads {library}, which is in neither "
                                      f"the bundle nor {', '.join(prefixes)}")
                    if ".framework/" in library:
                        raise Problem(f"{os.path.relpath(binary, bundle.app)} loads the framework {library} "
                                      f"from {source}, which macdeployqt did not copy in")
                    target = os.path.join(frameworks, os.path.basename(library))
                    os.makedirs(frameworks, exist_ok=True)
                    shutil.copyfile(os.path.realpath(source), target)
                    os.chmod(target, os.stat(target).st_mode | stat.S_IWUSR)
                    install_name_tool(bundle, "-id", COPIED_PREFIX + os.path.basename(library), target)
                    print(f"macos-bundle: copied in {source}")
                    changed.append(target)
                install_name_tool(bundle, "-change", library, COPIED_PREFIX + os.path.relpath(target, frameworks), binary)
                print(f"macos-bundle: {os.path.relpath(binary, bundle.app)}: {library} -> "
                      f"{COPIED_PREFIX}{os.path.relpath(target, frameworks)}")
                changes += 1
                changed.append(binary)
            for rpath in own:
                expanded = bundle.expand(rpath, binary)
                if not expanded.startswith(SYSTEM) and not bundle.inside(expanded):
                    install_name_tool(bundle, "-delete_rpath", rpath, binary)
                    print(f"macos-bundle: {os.path.relpath(binary, bundle.app)}: run path {rpath} taken out")
                    changes += 1
                    changed.append(binary)
        if not changes:
            break
    else:
        raise Problem("the libraries did not settle after 100 passes")
    # Changed binaries lose their signature; the main executable is signed with the app.
    for binary in dict.fromkeys(changed):
        if binary == bundle.executable or not os.path.exists(binary):
            continue
        command = ["codesign", "--force", "--sign", sign, *options, binary]
        if subprocess.run(command).returncode != 0:
            raise Problem(f"{' '.join(command)} failed")
    return list(dict.fromkeys(changed))


def main(arguments):
    parser = argparse.ArgumentParser(prog="macos_bundle.py")
    commands = parser.add_subparsers(dest="command", required=True)
    commands.add_parser("check").add_argument("app")
    copy = commands.add_parser("copy-in")
    copy.add_argument("app")
    copy.add_argument("--prefix", action="append", default=[])
    copy.add_argument("--sign", required=True)
    copy.add_argument("--hardened-runtime", action="store_true")
    copy.add_argument("--timestamp", action="store_true")
    copy.add_argument("--changed")
    options = parser.parse_args(arguments)
    try:
        if options.command == "check":
            return check(options.app)
        signing = (["--options", "runtime"] if options.hardened_runtime else []) + \
            (["--timestamp"] if options.timestamp else [])
        changed = copy_in(options.app, [p for p in options.prefix if p], options.sign, signing)
        if options.changed:
            with open(options.changed, "w") as f:
                f.write("".join(path + "\n" for path in changed))
        print(f"macos-bundle: {len(changed)} binaries copied in or changed")
        return 0
    except Problem as problem:
        print(f"macos-bundle: {problem}", file=sys.stderr)
        return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
