#!/usr/bin/env python3
"""Checks README.txt, the Windows package's guide, against README.md and the
reference it points into. README.txt is made from README.md's parts between
"<!-- README.txt: from here -->" and "<!-- README.txt: to here -->"; it must
- say the same words in the same order as those parts (only the layout,
  the Markdown and the links' file names may differ), so the two cannot
  drift apart;
- be plain text for Notepad: a UTF-8 byte order mark, CR LF lines, no
  Markdown left, prose within 79 columns, and no file the zip does not hold;
- hold what a Windows user needs: the translator's day in cmd syntax, where
  the pictures go, the editors, the behaviour details, and no POSIX quoting;
- point into REFERENCE.txt only at sections it has.
Usage: readme_txt_check.py README.md REFERENCE.md README.txt
Prints each fault; the exit status is 1 when there is one."""
import re
import sys

FROM_HERE = "<!-- README.txt: from here -->"
TO_HERE = "<!-- README.txt: to here -->"
PACKAGE_FILE = re.compile(r'(REFERENCE|LICENSE)\.txt(, section "[^"]*")?')


def marked_parts(markdown):
    parts, inside = [], False
    for line in markdown.splitlines():
        if line == FROM_HERE:
            inside = True
        elif line == TO_HERE:
            inside = False
        elif inside:
            parts.append(line)
    return "\n".join(parts)


def words(text):
    """The words of TEXT, the files of the package left out: README.txt
    names REFERENCE.txt where README.md links docs/reference.md."""
    return re.findall(r"\w+", PACKAGE_FILE.sub(" ", text))


def markdown_words(part):
    def link(match):
        shown, target = match.group(1), match.group(2)
        return "" if shown.strip("`") == target.split("#")[0] else shown
    part = re.sub(r"^```.*$", "", part, flags=re.M)  # a fence and its language
    return words(re.sub(r"\[([^\]]*)\]\(([^)]*)\)", link, part))


def headings(reference):
    return {line.lstrip("#").strip() for line in reference.splitlines() if line.startswith("#")}


def faults(markdown, reference, raw):
    found = []
    if not raw.startswith(b"\xef\xbb\xbf"):
        found.append("no UTF-8 byte order mark")
    if re.search(rb"(?<!\r)\n", raw) or not raw.endswith(b"\r\n"):
        found.append("a line that does not end with CR LF")
    text = raw[3:].decode("utf-8").replace("\r\n", "\n")
    lines = text.splitlines()

    expected, got = markdown_words(marked_parts(markdown)), words(text)
    if expected != got:
        at = next((i for i, (a, b) in enumerate(zip(expected, got)) if a != b),
                  min(len(expected), len(got)))
        found.append("says other words than README.md's parts, from word %d: README.md %s, "
                     "README.txt %s" % (at, expected[at:at + 8], got[at:at + 8]))

    for number, line in enumerate(lines, 1):
        code = line.startswith("    ")
        where = "line %d (%s)" % (number, line.strip()[:50])
        if not code and len(line) > 79:
            found.append("%s: %d columns" % (where, len(line)))
        for markup in ("`", "](", "<!--", "|---", "```", "docs/", ".md"):
            if markup in line:
                found.append("%s: holds %s" % (where, markup))
        if re.match(r"#+ ", line):
            found.append("%s: a Markdown heading" % where)
        if re.search(r"'[^' ]*[*?][^' ]*'", line) or line.lstrip().startswith("$ "):
            found.append("%s: POSIX shell syntax" % where)

    for command in ("unpack", "status", "repack", "verify"):
        if not re.search(r"^    cmp-pack\.exe %s \S" % command, text, re.M):
            found.append("no cmd line of cmp-pack.exe %s" % command)
    if not re.search(r'^    cmp-pack\.exe .*"C:\\[^"]*\*"', text, re.M):
        found.append('no pattern quoted as cmd quotes it ("C:\\...*")')
    for title in ("Quick start", "Where the pictures go and how they are named", "Editors",
                  "Behaviour details"):
        if title not in lines:
            found.append("no section %s" % title)

    sections = headings(reference)
    for name in re.findall(r'REFERENCE\.txt, section "([^"]*)"', text.replace("\n", " ")):
        if name not in sections:
            found.append('points at REFERENCE.txt\'s section "%s", which it does not have' % name)
    return found


def main():
    markdown_path, reference_path, text_path = sys.argv[1:4]
    with open(markdown_path, encoding="utf-8") as f:
        markdown = f.read()
    with open(reference_path, encoding="utf-8-sig") as f:
        reference = f.read()
    with open(text_path, "rb") as f:
        raw = f.read()
    found = faults(markdown, reference, raw)
    for fault in found:
        print("%s: %s" % (text_path, fault))
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
