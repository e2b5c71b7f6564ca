#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""The downloads benchmarks' archive, made here when no shared one is at
hand: a source tree of 20,000 files (about 300 MB: small text-like sources
and a few large binary ones, 3 to 6 folders deep) from a fixed seed, archived
the way the code host archives a repository (`git archive --format=zip
--prefix=TOP/`, about 150 MB).

usage: make_archive.py OUT.zip [FILES]   (a minute or so; FILES: 20000)
"""
import math
import os
import random
import shutil
import subprocess
import sys
import tempfile

TOP = "bench-0123abcd"
SEED = 25
WORDS = ("int char void auto const static return if else for while switch case break struct class "
         "namespace template typename std::string std::vector size_t uint8_t nullptr true false "
         "buffer length offset count index value result error path name file folder entry reader "
         "writer archive header record table width height frame pixel colour text line step "
         "begin end next last first open close read write load save parse check make find").split()
PUNCT = ["(", ")", "{", "}", ";", ",", "->", "::", "=", "==", "+", "*", "&", "<", ">", "[", "]", "0", "1", "42"]


def log_uniform(rng, lo, hi):
    return int(math.exp(rng.uniform(math.log(lo), math.log(hi))))


def source_lines(rng, n):
    """Lines of code-like text, indented, some of them comments."""
    out = []
    for _ in range(n):
        indent = "  " * rng.choice((0, 1, 1, 2, 2, 3))
        if rng.random() < 0.15:
            words = " ".join(rng.choice(WORDS) for _ in range(rng.randint(3, 12)))
            out.append("%s// %s\n" % (indent, words))
        else:
            toks = [rng.choice(WORDS) if rng.random() < 0.6 else rng.choice(PUNCT) for _ in range(rng.randint(2, 14))]
            out.append(indent + " ".join(toks) + "\n")
    return out


def text_file(rng, lines, size):
    parts, n = [], 0
    while n < size:
        line = lines[rng.randrange(len(lines))]
        parts.append(line)
        n += len(line)
    return "".join(parts).encode()[:size]


def binary_file(rng, size):
    """Half incompressible (an image's bytes), half like an object file:
    random blocks between runs of zeros and repeated tables."""
    if rng.random() < 0.5:
        return rng.randbytes(size)
    table = rng.randbytes(256)
    parts, n = [], 0
    while n < size:
        kind = rng.random()
        block = rng.randbytes(rng.randint(64, 4096)) if kind < 0.5 else (
            bytes(rng.randint(16, 2048)) if kind < 0.8 else table * rng.randint(1, 8))
        parts.append(block)
        n += len(block)
    return b"".join(parts)[:size]


def folders(rng, count):
    """count folder paths, 3 to 6 levels deep, sharing their upper levels."""
    names = ["src", "lib", "include", "tools", "assets", "docs", "tests", "third_party", "data", "scripts"]
    found = set()
    while len(found) < count:
        depth = rng.randint(3, 6)
        parts = [rng.choice(names)] + ["%s%d" % (rng.choice(WORDS[-30:]), rng.randint(0, 9)) for _ in range(depth - 1)]
        found.add(os.path.join(*parts))
    return sorted(found)


def make_tree(top, files):
    rng = random.Random(SEED)
    lines = source_lines(rng, 20000)
    dirs = folders(rng, max(1, files // 40))
    binaries = max(1, files * 11 // 1000)
    exts = (".cpp", ".h", ".c", ".py", ".txt", ".json", ".md", ".cmake")
    for d in dirs:
        os.makedirs(os.path.join(top, d), exist_ok=True)
    for i in range(files):
        d = dirs[rng.randrange(len(dirs))]
        if i < binaries:
            name, data = "blob%04d%s" % (i, rng.choice((".png", ".bin", ".o", ".pak"))), binary_file(
                rng, log_uniform(rng, 100_000, 2_000_000))
        else:
            name, data = "file%05d%s" % (i, rng.choice(exts)), text_file(rng, lines, log_uniform(rng, 1_000, 30_000))
        with open(os.path.join(top, d, name), "wb") as f:
            f.write(data)


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    out = os.path.abspath(sys.argv[1])
    files = int(sys.argv[2]) if len(sys.argv) > 2 else 20000
    work = tempfile.mkdtemp(prefix="recomp-bench-tree-")
    try:
        top = os.path.join(work, TOP)
        make_tree(top, files)
        env = {**os.environ, "GIT_AUTHOR_NAME": "bench", "GIT_AUTHOR_EMAIL": "bench@example.invalid",
               "GIT_COMMITTER_NAME": "bench", "GIT_COMMITTER_EMAIL": "bench@example.invalid",
               "GIT_AUTHOR_DATE": "2024-01-01T00:00:00Z", "GIT_COMMITTER_DATE": "2024-01-01T00:00:00Z"}

        def git(*args):
            subprocess.run(["git", "-c", "core.autocrlf=false", "-c", "gc.auto=0", *args], cwd=top, env=env,
                           check=True, stdout=subprocess.DEVNULL)
        git("init", "-q", "-b", "main", ".")
        git("add", "-A")
        git("commit", "-q", "-m", "bench tree")
        git("archive", "--format=zip", "--prefix=%s/" % TOP, "-o", out, "HEAD")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
