#!/usr/bin/env python3
"""Compiles, as a build tree compiles them, the sources that only that tree compiles the way it does.

scripts/check-compiles.py BUILD_DIR

The test command builds and runs everything in its checking trees (sanitizers, -O0), which see glibc's
declarations as the optimised, fortified tree users build sees them (cmake/VexiloCompiler.cmake). What they
cannot see is a source's own code that the preprocessor keeps or drops by the kind of build: by optimisation,
fortification or sanitizer. Each compile of BUILD_DIR's compile_commands.json whose project files (its
sources, and the project headers they include) test such a condition runs again with -fsyntax-only: the same
compiler, definitions and warnings as errors, at the cost of the front end only. Their generated sources and
precompiled headers are made first; no object, library or program is written. Every failing compile is
shown, then the sources it names, and the exit status is 1.
"""

import concurrent.futures
import json
import os
import re
import shlex
import subprocess
import sys

# What the checking trees' compile lines change for the preprocessor.
BUILD_KIND = re.compile(rb"__OPTIMIZE__|__NO_INLINE__|_FORTIFY_SOURCE|__SANITIZE_|__has_feature")
INCLUDE = re.compile(rb'^\s*#\s*include\s*[<"]([^>"]+)[>"]', re.MULTILINE)
PROJECT_FILE = re.compile(r"\.(c|cc|cpp|cxx|h|hpp)$")
# Options that name what a compile writes: its object and its dependency file.
OPTIONS_WITH_OUTPUT = {"-o", "-MT", "-MF", "-MQ"}
OPTIONS_WRITING = {"-MD", "-MMD"}
ERROR_LOCATION = re.compile(r"^([^:\s]+):\d+:\d+: (?:fatal )?error:", re.MULTILINE)


def read(path):
    with open(path, "rb") as file:
        return file.read()


def build_kind_files(source_root):
    """The project's files that test the kind of build, or include one that does."""
    texts = {}
    for folder, subfolders, names in os.walk(source_root):
        subfolders[:] = [name for name in subfolders if not name.startswith(".")
                         and not os.path.exists(os.path.join(folder, name, "CMakeCache.txt"))]
        for name in names:
            if PROJECT_FILE.search(name):
                texts[os.path.join(folder, name)] = read(os.path.join(folder, name))
    marked = {path for path, text in texts.items() if BUILD_KIND.search(text)}
    while True:
        more = {path for path, text in texts.items() if path not in marked
                and any(mark.endswith(os.sep + included.decode())
                        for included in INCLUDE.findall(text) for mark in marked)}
        if not more:
            return marked
        marked |= more


def compiled_sources(entry):
    """The files a compile reads as its own: a batch's sources, or the source itself."""
    if "/Unity/" not in entry["file"]:
        return [entry["file"]]
    return [included.decode() for included in INCLUDE.findall(read(entry["file"]))]


def without_outputs(arguments):
    kept = []
    skip = False
    for argument in arguments:
        if skip:
            skip = False
        elif argument in OPTIONS_WITH_OUTPUT:
            skip = True
        elif argument not in OPTIONS_WRITING:
            kept.append(argument)
    return kept


def run(arguments, directory):
    finished = subprocess.run(arguments, cwd=directory, capture_output=True, text=True)
    return finished.returncode, finished.stdout + finished.stderr


def check(entry):
    arguments = without_outputs(shlex.split(entry["command"])) + ["-fsyntax-only"]
    return (entry["file"], *run(arguments, entry["directory"]))


def target_folder(entry):
    """The build folder and name of the compile's target, from its object's path."""
    arguments = shlex.split(entry["command"])
    object_path = arguments[arguments.index("-o") + 1]
    folder, target = re.match(r"(.*?)/?CMakeFiles/([^/]+)\.dir/", object_path).groups()
    return folder, target


def prepare(pool, tree, entries, headers):
    """Writes what the compiles read but the configuration did not: the sources Qt's moc generates for their
    targets, and the precompiled headers they include. Ninja gives each step's own command, without the
    libraries it orders before it."""
    stamps = []
    for entry in entries:
        folder, target = target_folder(entry)
        stamps.append(os.path.join(folder, target + "_autogen", "timestamp"))
    listing = subprocess.run(["ninja", "-C", tree, "-t", "targets", "all"], check=True, capture_output=True,
                             text=True).stdout
    outputs = {line.rsplit(": ", 1)[0] for line in listing.splitlines()}
    stamps = sorted(set(stamps) & outputs)
    commands = subprocess.run(["ninja", "-C", tree, "-t", "commands", "-s", *stamps], check=True,
                              capture_output=True, text=True).stdout.splitlines() if stamps else []
    steps = [pool.submit(run, ["sh", "-c", command], tree) for command in commands]
    used = {header["file"] for header in headers
            if any(header["file"].removesuffix(".cxx") in entry["command"] for entry in entries)}
    steps += [pool.submit(run, shlex.split(header["command"]), header["directory"]) for header in headers
              if header["file"] in used]
    for step in steps:
        status, output = step.result()
        if status != 0:
            sys.exit(output)


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: scripts/check-compiles.py BUILD_DIR")
    tree = os.path.abspath(sys.argv[1])
    source_root = os.path.dirname(os.path.dirname(os.path.realpath(__file__)))
    with open(os.path.join(tree, "compile_commands.json"), encoding="utf-8") as database:
        entries = json.load(database)
    headers = [entry for entry in entries if "-emit-pch" in entry["command"]]
    marked = build_kind_files(source_root)
    chosen = [entry for entry in entries if entry not in headers
              and any(os.path.realpath(source) in marked for source in compiled_sources(entry))]

    failed = []
    with concurrent.futures.ThreadPoolExecutor(max_workers=len(os.sched_getaffinity(0))) as pool:
        prepare(pool, tree, chosen, headers)
        for file, status, output in pool.map(check, chosen):
            if status != 0:
                print(f"== {file} does not compile:\n{output}", flush=True)
                failed.extend(ERROR_LOCATION.findall(output) or [file])
    if failed:
        print("Sources that do not compile in " + tree + ":")
        for source in sorted(set(failed)):
            print("  " + os.path.relpath(source))
        sys.exit(1)
    print(f"{len(chosen)} compiles of {tree} read code kept or dropped by the kind of build; they pass")


if __name__ == "__main__":
    main()
