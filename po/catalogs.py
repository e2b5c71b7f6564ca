#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The translation catalogs: the template made from the code, the PO files
kept in step with it, and their checks. gettext's own tools do the work
(xgettext, msgmerge, msgfmt); this only drives them.

  po/catalogs.py template     write po/recomp.pot from the code
  po/catalogs.py merge        template, then msgmerge it into every po/*.po
  po/catalogs.py check        fail on a text of the code that the template
                              lacks (or one it has that the code no longer
                              does), a catalog not in step with the template,
                              and any catalog that msgfmt --check refuses or
                              that leaves a message untranslated or fuzzy
  po/catalogs.py untranslated [LANG...]   what each catalog still lacks
  po/catalogs.py unwrapped    string literals of src/ that read like a
                              sentence and are not looked up: candidates
                              to wrap in tr (a person judges each)
"""
import os
import re
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PO = os.path.join(ROOT, "po")
TEMPLATE = os.path.join(PO, "recomp.pot")
# The lookups of base/lang.h.
KEYWORDS = ["tr:1", "trn:1,2", "trc:1c,2", "textId:1", "Message:1"]
PLACEHOLDER = re.compile(r"(?<!\{)\{[A-Za-z_][A-Za-z0-9_]*\}")


def sources():
    out = []
    for base, dirs, files in os.walk(os.path.join(ROOT, "src")):
        dirs.sort()
        for f in sorted(files):
            if f.endswith((".cpp", ".h", ".inc")):
                out.append(os.path.relpath(os.path.join(base, f), ROOT))
    return out


def xgettext(extra):
    cmd = ["xgettext", "--from-code=UTF-8", "--language=C++", "--add-comments=TRANSLATORS:",
           "--package-name=recomp-installer", "--msgid-bugs-address=", "-o", "-"] + extra + sources()
    return subprocess.run(cmd, cwd=ROOT, check=True, capture_output=True, text=True).stdout


def entries(text):
    """(msgctxt, msgid) of each entry of a PO or POT text, the header aside."""
    out, cur, field = [], {}, None

    def flush():
        if cur.get("msgid"):
            out.append((cur.get("msgctxt"), cur["msgid"]))
        cur.clear()

    for line in text.splitlines():
        line = line.strip()
        if line.startswith("#~"):
            continue
        m = re.match(r'^(msgctxt|msgid|msgid_plural|msgstr(?:\[\d+\])?)\s+"(.*)"$', line)
        if m:
            key = m.group(1)
            if key == "msgctxt" or (key == "msgid" and "msgid" in cur):
                flush()
            field = key
            cur[key] = unescape(m.group(2))
        elif line.startswith('"') and field:
            cur[field] += unescape(line[1:-1])
    flush()
    return out


def unescape(s):
    return re.sub(r'\\(.)', lambda m: {"n": "\n", "t": "\t", '"': '"', "\\": "\\"}.get(m.group(1), m.group(0)), s)


def with_flags(pot):
    """The template with python-brace-format on every text with a {name}."""
    blocks, out = pot.split("\n\n"), []
    for b in blocks:
        ids = "".join(unescape(x) for x in re.findall(r'^(?:msgid|msgid_plural|)\s*"(.*)"$', b, re.M))
        if PLACEHOLDER.search(ids) and "python-brace-format" not in b:
            lines = b.split("\n")
            at = next(i for i, l in enumerate(lines) if l.startswith(("msgctxt", "msgid")))
            if at > 0 and lines[at - 1].startswith("#,"):
                lines[at - 1] += ", python-brace-format"
            else:
                lines.insert(at, "#, python-brace-format")
            b = "\n".join(lines)
        out.append(b)
    return "\n\n".join(out)


def template_text():
    # Sorted by message id, with files and no line numbers: the template and
    # the catalogs change only where texts do, not where code moves.
    pot = xgettext(["--add-location=file", "--sort-output"] + ["--keyword=" + k for k in KEYWORDS])
    pot = re.sub(r'"Content-Type: text/plain; charset=CHARSET\\n"', '"Content-Type: text/plain; charset=UTF-8\\n"', pot)
    # No creation date: the same code gives the same template.
    pot = re.sub(r'"POT-Creation-Date: [^"]*"\n', "", pot)
    return with_flags(pot)


def catalogs(langs=None):
    names = sorted(f[:-3] for f in os.listdir(PO) if f.endswith(".po"))
    return [n for n in names if not langs or n in langs]


def cmd_template():
    with open(TEMPLATE, "w", encoding="utf-8") as f:
        f.write(template_text())
    print("wrote", os.path.relpath(TEMPLATE, ROOT))


def cmd_merge():
    cmd_template()
    for lang in catalogs():
        path = os.path.join(PO, lang + ".po")
        subprocess.run(["msgmerge", "--quiet", "--update", "--backup=none", "--no-fuzzy-matching",
                        "--add-location=file", "--sort-output", path, TEMPLATE], check=True)
        print("merged", os.path.relpath(path, ROOT))


def cmd_check():
    problems = []
    code = set(entries(template_text()))
    with open(TEMPLATE, encoding="utf-8") as f:
        kept = set(entries(f.read()))
    for c, i in sorted(code - kept, key=str):
        problems.append("the template lacks a text of the code (run po/catalogs.py merge): %s" % show(c, i))
    for c, i in sorted(kept - code, key=str):
        problems.append("the template has a text the code no longer has (run po/catalogs.py merge): %s" % show(c, i))
    for lang in catalogs():
        path = os.path.join(PO, lang + ".po")
        with open(path, encoding="utf-8") as f:
            text = f.read()
        have = set(entries(text))
        for c, i in sorted(code - have, key=str):
            problems.append("%s.po lacks: %s" % (lang, show(c, i)))
        for c, i in sorted(have - code, key=str):
            problems.append("%s.po has a text the code no longer has: %s" % (lang, show(c, i)))
        if "Plural-Forms:" not in text:
            problems.append("%s.po has no Plural-Forms header" % lang)
        if "native speaker" not in text:
            problems.append("%s.po does not say that it wants review by native speakers" % lang)
        r = subprocess.run(["msgfmt", "--check", "--statistics", "-o", os.devnull, path],
                           capture_output=True, text=True)
        report = " ".join(l for l in (r.stdout + r.stderr).strip().splitlines() if "warning: header field" not in l)
        if r.returncode != 0 or "untranslated" in report or "fuzzy" in report:
            problems.append("%s.po: msgfmt --check --statistics: %s" % (lang, report))
        else:
            print("%s: %s" % (lang, report.splitlines()[-1]))
    for p in problems:
        print("FAIL:", p)
    return 1 if problems else 0


def show(ctxt, msgid):
    return (repr(ctxt) + " / " if ctxt else "") + repr(msgid)


def cmd_untranslated(langs):
    for lang in catalogs(langs):
        path = os.path.join(PO, lang + ".po")
        r = subprocess.run(["msgattrib", "--untranslated", "--no-obsolete", path], capture_output=True, text=True,
                           check=True)
        left = entries(r.stdout)
        print("%s: %d untranslated" % (lang, len(left)))
        for c, i in left:
            print("   ", show(c, i))


# What a literal must look like to be listed: two words of letters, or a
# capital and a full stop, and none of the marks of code, paths and logs.
SENTENCE = re.compile(r"[A-Za-z]{2,} +[A-Za-z]{2,}")
NOT_TEXT = re.compile(r"^[-/\\$%.a-z_0-9]+[ :=]|^\s|[{}\[\]()<>|]$|\\n$|^[A-Z_]+$")


# Files of names, not sentences: font families, Unicode's script names,
# HTTP's reason phrases.
NAMES_ONLY = ("src/ui/fallback_windows.cpp", "src/ui/scripts.cpp", "src/downloads/http.cpp")
# Lines whose texts go to a log (English by design) or are code.
LOGGED = re.compile(r"\bnote(Ignored)?\(|fprintf|writeLog|writeOutput|\bsay\(|opt\.line\(|static_assert")


def cmd_unwrapped():
    wrapped = set(i for c, i in entries(template_text()))
    listing = xgettext(["-a", "--omit-header", "--add-location=full"])
    lines = {}

    def line(loc):
        path, _, n = loc.rpartition(":")
        if path not in lines:
            with open(os.path.join(ROOT, path), encoding="utf-8", errors="replace") as f:
                lines[path] = f.read().splitlines()
        return lines[path][int(n) - 1] if n.isdigit() and int(n) <= len(lines[path]) else ""

    for block in listing.split("\n\n"):
        locs = " ".join(re.findall(r"^#: (.*)$", block, re.M)).split()
        ids = entries(block)
        if not ids:
            continue
        msgid = ids[0][1]
        if msgid in wrapped or not SENTENCE.search(msgid) or NOT_TEXT.search(msgid):
            continue
        shown = [l for l in locs if not LOGGED.search(line(l)) and not l.startswith(NAMES_ONLY)]
        if shown:
            print("%s\n    %r" % (" ".join(shown), msgid))


def main(argv):
    if len(argv) < 2:
        print(__doc__)
        return 2
    what = argv[1]
    if what == "template":
        cmd_template()
    elif what == "merge":
        cmd_merge()
    elif what == "check":
        return cmd_check()
    elif what == "untranslated":
        cmd_untranslated(argv[2:])
    elif what == "unwrapped":
        cmd_unwrapped()
    else:
        print(__doc__)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
