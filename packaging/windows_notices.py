"""Writes the notices that the Windows exe's contained libraries require.

    windows_notices.py LINK_MAP BUILD_DIR OUT

The exe is linked statically: the linker's map (LINK_MAP) names each
archive it took members from and each object it loaded. Whatever of that
lies outside the build folder (BUILD_DIR) comes from the toolchain's Debian
packages; each such file is traced to its package (dpkg -S), and the
package's own copyright file (/usr/share/doc/PACKAGE/copyright) gives the
terms. OUT, a text with Windows line ends, names every contained file under
its library, and reproduces the copyright lines and licence texts of the
libraries whose licence asks for them in every copy. A package that no rule
here knows is reproduced with its whole copyright file, so that nothing
contained goes without its terms.
"""

import os
import re
import subprocess
import sys
import textwrap

# The packages whose files the exe contains, and what of each copyright file
# applies: the parts of the source that those files are built from.
MINGW_RUNTIME = re.compile(r"^mingw-w64-(i686|x86-64)-dev$")
GCC_RUNTIME = re.compile(r"^(gcc|g\+\+)-mingw-w64-(i686|x86-64)-(posix|win32)$")
WINPTHREADS_FILES = ("libpthread.a", "libwinpthread.a")


def contained_files(link_map, build_dir):
    """The files outside the build folder that the link took something
    from: archives it took members of, and objects it loaded."""
    build_dir = os.path.realpath(build_dir)
    with open(link_map, encoding="utf-8", errors="replace") as opened:
        text = opened.read()
    members = text.split("Archive member included", 1)[-1].split("\nDiscarded input sections", 1)[0]
    found = set(re.findall(r"^(\S+\.a)\(", members, re.MULTILINE))
    found |= {path for path in re.findall(r"^LOAD (\S+\.o(?:bj)?)$", text, re.MULTILINE)}
    outside = set()
    for path in found:
        absolute = os.path.normpath(path if os.path.isabs(path) else os.path.join(build_dir, path))
        if not os.path.realpath(absolute).startswith(build_dir + os.sep):
            outside.add(absolute)
    return sorted(outside)


def owning_package(path):
    """The Debian package that holds the file, under the name dpkg knows
    it by: as given, through its links, or across the merged /usr."""
    real = os.path.realpath(path)
    merged = [other for name in (path, real) for other in
              ([name[len("/usr"):]] if name.startswith("/usr/") else ["/usr" + name])]
    for candidate in dict.fromkeys([path, real, *merged]):
        listed = subprocess.run(["dpkg", "-S", candidate], stdout=subprocess.PIPE,
                                stderr=subprocess.DEVNULL, text=True, check=False).stdout
        if listed:
            return listed.split(":", 1)[0]
    raise SystemExit(f"windows_notices.py: no Debian package holds {path}: its terms are unknown")


def package_version(package):
    return subprocess.run(["dpkg-query", "-W", "-f=${Version}", package], stdout=subprocess.PIPE,
                          text=True, check=True).stdout


def paragraphs(copyright_text):
    """The copyright file's paragraphs, each a dict of field to value, the
    value's lines after the first kept as they stand."""
    found = []
    for block in re.split(r"\n\s*\n", copyright_text.strip()):
        fields, name = {}, None
        for line in block.splitlines():
            if line[:1] in (" ", "\t") and name:
                fields[name] += "\n" + line
            elif ":" in line:
                name, value = line.split(":", 1)
                fields[name] = value.strip()
        found.append(fields)
    return found


def licence_names(expression):
    return [name.strip() for name in re.split(r"\s+(?:and|or)\s+|,", expression) if name.strip()]


def selected_terms(copyright_path, wanted):
    """The Files paragraphs whose patterns wanted() takes, with the texts of
    the licences they name, as the copyright file words them."""
    with open(copyright_path, encoding="utf-8") as opened:
        parsed = paragraphs(opened.read())
    # Licence names are compared without regard to case, as the format says.
    standalone = {p["License"].split("\n", 1)[0].strip().lower(): p["License"] for p in parsed
                  if "License" in p and "Files" not in p}
    taken, texts = [], {}
    for paragraph in parsed:
        if "Files" not in paragraph:
            continue
        patterns = paragraph["Files"].split()
        if not any(wanted(pattern) for pattern in patterns):
            continue
        licence = paragraph.get("License", "")
        first, _, body = licence.partition("\n")
        taken.append((patterns, paragraph.get("Copyright", ""), first.strip()))
        if body:
            texts[first.strip().lower()] = licence
        for name in licence_names(first):
            if name.lower() in standalone:
                texts.setdefault(name.lower(), standalone[name.lower()])
    return taken, texts


def format_terms(taken, texts):
    """The paragraphs taken and the licence texts, as lines: a continuation
    line without its leading space, and "." as the empty line it stands for."""
    def body(text):
        for line in text.splitlines():
            line = line[1:] if line.startswith(" ") else line
            yield "" if line.strip() == "." else line.rstrip()

    lines = []
    for patterns, holders, licence in taken:
        lines.append("Files: " + patterns[0])
        lines += ["       " + pattern for pattern in patterns[1:]]
        first, *more = holders.splitlines() or [""]
        lines.append("Copyright: " + first)
        lines += ["           " + line.strip() for line in more]
        lines += ["License: " + licence, ""]
    for text in texts.values():
        first, _, rest = text.partition("\n")
        lines += ["License: " + first.strip(), *body(rest), ""]
    return lines


def notices(files):
    by_package = {}
    for path in files:
        by_package.setdefault(owning_package(path), []).append(path)

    out = ["Brontavi_SET.exe: the libraries it contains, and their terms",
           "=" * 62, "",
           "Brontavi_SET.exe is Harvendel's program (all rights reserved). It is",
           "linked statically, and so contains parts of the libraries below, each",
           "under its own terms. Each is named with the files of its Debian package",
           "that the exe took code from; the terms are those of the package's",
           "copyright file (/usr/share/doc/PACKAGE/copyright).", ""]
    sections = []
    gcc = {package: paths for package, paths in by_package.items() if GCC_RUNTIME.match(package)}
    for package, paths in sorted(by_package.items()):
        version = package_version(package)
        copyright_path = f"/usr/share/doc/{package}/copyright"
        names = sorted(os.path.basename(path) for path in paths)
        if package in gcc:
            continue
        if MINGW_RUNTIME.match(package):
            threads = [name for name in names if name in WINPTHREADS_FILES]
            runtime = [name for name in names if name not in WINPTHREADS_FILES]
            if threads:
                sections.append((f"winpthreads, the POSIX threads of mingw-w64 ({', '.join(threads)})",
                                 package, version, selected_terms(copyright_path, lambda p: p.startswith(
                                     "mingw-w64-libraries/winpthreads/") and "/tests_" not in p)))
            if runtime:
                sections.append((f"the mingw-w64 runtime ({', '.join(runtime)})", package, version,
                                 selected_terms(copyright_path,
                                                lambda p: p == "*" or p.startswith("mingw-w64-crt/"))))
            continue
        with open(copyright_path, encoding="utf-8") as opened:
            whole = opened.read().splitlines()
        sections.append((f"{package} ({', '.join(names)})", package, version, whole))

    for title, package, version, _ in sections:
        out += textwrap.wrap(f"- {title}: Debian package {package} {version}", width=72,
                             subsequent_indent="  ", break_on_hyphens=False)
    if gcc:
        runtime_files = sorted(os.path.basename(p) for paths in gcc.values() for p in paths)
        packages = ", ".join(f"{package} {package_version(package)}" for package in sorted(gcc))
        out += textwrap.wrap(
            f"- GCC's runtime libraries, libstdc++ and libgcc ({', '.join(runtime_files)}): "
            f"Debian packages {packages}. GPL-3.0-or-later with the GCC Runtime Library "
            "Exception 3.1, which lets a program compiled with GCC carry them under terms "
            "of its own; they ask for no notice.", width=72, subsequent_indent="  ",
            break_on_hyphens=False)
    for title, package, version, terms in sections:
        heading = f"{title}, Debian package {package} {version}"
        out += ["", "", heading, "-" * len(heading), ""]
        # A package without a rule here: its whole copyright file.
        out += [line.rstrip() for line in terms] if isinstance(terms, list) else format_terms(*terms)
    while out and not out[-1]:
        out.pop()
    return "\r\n".join(out) + "\r\n"


def main(arguments):
    if len(arguments) != 3:
        print("usage: windows_notices.py LINK_MAP BUILD_DIR OUT", file=sys.stderr)
        return 2
    link_map, build_dir, out = arguments
    text = notices(contained_files(link_map, build_dir))
    with open(out, "w", encoding="utf-8", newline="") as written:
        written.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
