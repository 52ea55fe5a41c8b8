"""The documents a reader follows: every link leads somewhere, every pointer
a script gives names a document that exists and says what the script says,
and the three places that explain the notices explain all of them."""

import glob
import os
import re
import subprocess
import unittest

ROOT = os.path.normpath(os.path.join(os.path.dirname(__file__), "..", ".."))


def read(path):
    with open(os.path.join(ROOT, path), encoding="utf-8-sig") as source:
        return source.read()


def documents():
    return ["README.md"] + sorted(os.path.relpath(path, ROOT)
                                  for path in glob.glob(os.path.join(ROOT, "docs", "*.md")))


def prose(markdown):
    """The text outside code: fenced blocks and inline code hold commands, not links."""
    markdown = re.sub(r"^```.*?^```", "", markdown, flags=re.MULTILINE | re.DOTALL)
    return re.sub(r"`[^`\n]*`", "", markdown)


def links(markdown):
    return re.findall(r"!?\[[^\]]*\]\(([^)\s]+)\)", prose(markdown))


def anchors(markdown):
    """The anchors its headings get, as GitHub makes them."""
    made, seen = set(), {}
    for heading in re.findall(r"^#+ (.+)$", prose(markdown), re.MULTILINE):
        slug = re.sub(r"[^\w\- ]", "", heading.strip().lower()).replace(" ", "-")
        count = seen.get(slug, 0)
        seen[slug] = count + 1
        made.add(slug if count == 0 else f"{slug}-{count}")
    return made


def tracked_files(*folders):
    listed = subprocess.run(["git", "ls-files", "-z", "--", *folders], cwd=ROOT, check=True,
                            stdout=subprocess.PIPE).stdout.decode().split("\0")
    return [path for path in listed if path and os.path.isfile(os.path.join(ROOT, path))]


class LinksTest(unittest.TestCase):
    def test_every_relative_link_names_a_file_and_heading_that_exist(self):
        for document in documents():
            folder = os.path.dirname(document)
            for target in links(read(document)):
                if re.match(r"[a-z]+:", target):
                    continue
                path, _, anchor = target.partition("#")
                named = os.path.normpath(os.path.join(folder, path)) if path else document
                with self.subTest(document=document, link=target):
                    self.assertTrue(os.path.isfile(os.path.join(ROOT, named)), f"{named} does not exist")
                    if anchor:
                        self.assertIn(anchor, anchors(read(named)), f"no heading of {named} has this anchor")

    def test_the_readme_points_to_every_document_once_where_it_lists_them(self):
        readme = read("README.md")
        listed = re.findall(r"^- \[[^\]]*\]\((docs/[^)#]+\.md)\):", readme.split("## Read more")[1],
                            re.MULTILINE)
        self.assertEqual(sorted(listed), [d for d in documents() if d != "README.md"])

    def test_every_picture_in_docs_is_shown_somewhere(self):
        shown = {os.path.normpath(os.path.join(os.path.dirname(document), target))
                 for document in documents() for target in links(read(document))}
        for picture in glob.glob(os.path.join(ROOT, "docs", "*.png")):
            self.assertIn(os.path.relpath(picture, ROOT), shown)


class ScriptPointersTest(unittest.TestCase):
    def test_every_document_a_script_names_exists(self):
        named = 0
        for path in tracked_files("scripts", ".ci", "tools", "tests", "cmake", "windows", "packaging"):
            try:
                text = read(path)
            except UnicodeDecodeError:
                continue
            for pointer in re.findall(r"\b(?:docs/[\w.-]+\.(?:md|png)|README\.md)\b", text):
                named += 1
                with self.subTest(script=path, pointer=pointer):
                    self.assertTrue(os.path.isfile(os.path.join(ROOT, pointer)))
        self.assertGreater(named, 0, "no script names a document: this pattern finds nothing")

    def test_the_test_machines_step_times_are_the_ones_its_document_gives(self):
        script = read("scripts/check-windows-x86")
        [document] = set(re.findall(r"\bdocs/[\w.-]+\.md\b", script))
        printed = re.findall(r"measured[^:\"]*: ([\d.]+) minutes idle, ([\d. to]+) busy", script)
        rows = re.findall(r"^\| [^|]+ \| ([\d.]+) minutes \| ([\d. to]+) minutes \|$", read(document),
                          re.MULTILINE)
        self.assertEqual(len(printed), 3, "the script's three steps")
        self.assertEqual(printed, rows)

    def test_the_benchmarks_default_run_count_is_the_one_its_document_gives(self):
        script = read("scripts/bench")
        used = re.findall(r'^runs=(\d+)$', script, re.MULTILINE)
        self.assertEqual(len(used), 1, "the script's default: this pattern finds nothing")
        self.assertEqual(re.findall(r"\(default (\d+)", script), used, "the script's usage line")
        self.assertEqual(re.findall(r"RUNS \(default (\d+)\)", read("docs/benchmarks.md")), used)


class TroubleshootingTest(unittest.TestCase):
    # How long the failure notice takes, as the README's table says, and the
    # test network that shows it (tools/network.py), whose own words the
    # table quotes: the end-to-end cases run across each, every build.
    SHOWN_ON = {"at once": "no-network", "after about 3 s": "device-off", "after 10 s": "behind-router"}

    def test_each_time_is_the_one_its_network_shows(self):
        listed = subprocess.run([os.path.join(ROOT, "tools", "network.py"), "--list"], check=True,
                                stdout=subprocess.PIPE, text=True).stdout
        networks = dict(line.split(None, 1) for line in listed.splitlines())
        table = read("README.md").split("### When Set fails\n")[1].split("\n\n")[1]
        rows = [line.split(" | ") for line in table.splitlines()[2:]]
        self.assertEqual([row[0].lstrip("| ") for row in rows], list(self.SHOWN_ON))
        for when, meaning, _ in rows:
            network = self.SHOWN_ON[when.lstrip("| ")]
            with self.subTest(network):
                said = networks[network].rsplit(": ", 1)[1].strip()
                self.assertIn(said, meaning)

    # The same times in the manual page and the Chinese read-me.
    IN_THE_OTHERS = {"at once": ("At once:", "立即出现："),
                     "after about 3 s": ("After about 3 s:", "大约3秒后出现："),
                     "after 10 s": ("After 10 s:", "10秒后出现：")}

    def test_the_manual_page_and_the_read_me_give_the_same_times(self):
        self.assertEqual(list(self.IN_THE_OTHERS), list(self.SHOWN_ON))
        page = " ".join(manual_page_text().split())
        read_me = read("windows/README.txt")
        for page_words, read_me_words in self.IN_THE_OTHERS.values():
            self.assertIn(page_words, page)
            self.assertIn(read_me_words, read_me)
        self.assertEqual(len(re.findall(r"^- .*出现：", read_me, re.MULTILINE)), len(self.SHOWN_ON))


class VersionTest(unittest.TestCase):
    # Where earlier versions stay on purpose: the release history.
    HISTORY = {"packaging/debian/changelog": r"^brontavi-set \(",
               "packaging/example.harvendel.BrontaviSet.metainfo.xml": r"^\s*<release version="}

    def test_the_version_is_written_in_one_place(self):
        lists = read("CMakeLists.txt")
        [version] = re.findall(r"^project\(\S+ VERSION (\d+\.\d+\.\d+)\b", lists, re.MULTILINE)
        # Written as itself, or with Windows' fourth number, or with commas.
        spelled = re.compile(re.escape(version).replace(r"\.", "[.,]") + r"(?![\d])")
        copies = []
        for path in tracked_files():
            if path.startswith("tests/fuzz/corpus/"):
                continue  # bytes the fuzzers read, no version
            try:
                text = read(path)
            except UnicodeDecodeError:
                continue
            for number, line in enumerate(text.splitlines(), 1):
                if not spelled.search(line):
                    continue
                if path == "CMakeLists.txt" and line.startswith("project("):
                    continue
                if path in self.HISTORY and re.search(self.HISTORY[path], line):
                    continue
                copies.append(f"{path}:{number}: {line.strip()}")
        self.assertEqual(copies, [], f"the version {version} written again; take it from CMakeLists.txt")


def notice_texts():
    """Each notice as the core spells it: the whole text, or for the octet
    notices built around the field's name, the part every one of them shows."""
    header = read("core/include/brontavi/Texts.h")
    texts = dict(re.findall(r"inline constexpr std::string_view (\w+) =\s*\"([^\"]*)\";", header))
    return {name: texts[name] for name in
            ("setSucceeded", "setFailed", "octetOver255", "octetNotDecimalAfter", "onlyDigits",
             "onlyHexDigits")}


def manual_page_text():
    page = read("packaging/Brontavi_SET.1")
    return page.replace("\\-", "-").replace("\\(lq", "“").replace("\\(rq", "”")


def quoted(notice):
    """A notice as each place quotes it, in Chinese or straight quotation
    marks; an octet's notice with its field's name (IP1 to IP4) before it,
    or what follows the text it quotes back."""
    if notice.startswith("”"):
        return re.escape(notice[1:]) + "[”\"]"
    if notice.startswith(">"):
        return "[“\"]IP[1-4]" + re.escape(notice) + "[”\"]"
    return "[“\"]" + re.escape(notice) + "[”\"]"


def section(document, heading):
    return read(document).split(f"\n## {heading}\n")[1].split("\n## ")[0]


def program_texts():
    """Every text of Texts.h, as the core spells it."""
    header = read("core/include/brontavi/Texts.h")
    return dict(re.findall(r"inline constexpr std::string_view (\w+) =\s*\"([^\"]+)\";", header))


class TextRecipeTest(unittest.TestCase):
    def test_the_recipe_names_every_file_that_holds_a_text_of_the_program(self):
        # A text changed in Texts.h fails each of these until it is changed
        # there too: the recipe for changing one must lead to all of them.
        recipe = section("docs/development.md", "Changing a text the user sees")
        named = set(re.findall(r"`([\w./-]+)`", recipe))
        # Texts of four characters or more with Chinese in them: shorter ones
        # ("IP", "提示") stand in many files for other reasons.
        for name, text in sorted(program_texts().items()):
            if len(text) < 4 or not re.search("[\u4e00-\u9fff]", text):
                continue
            holders = subprocess.run(["git", "grep", "-l", "-F", "-e", text], cwd=ROOT, stdout=subprocess.PIPE,
                                     text=True, check=False).stdout.split()
            for holder in holders:
                if holder == "core/include/brontavi/Texts.h":
                    continue
                with self.subTest(text=name, file=holder):
                    self.assertTrue(holder in named or any(holder.startswith(folder) for folder in named
                                                           if folder.endswith("/")),
                                    f"{holder} holds {text!r} and the recipe does not name it")


    def test_the_programs_name_where_the_system_shows_it_is_the_windows_caption(self):
        caption = program_texts()["windowCaption"]
        for path, shown in [("packaging/example.harvendel.BrontaviSet.desktop", f"Name[zh_CN]={caption}\n"),
                            ("packaging/example.harvendel.BrontaviSet.metainfo.xml",
                             f'<name xml:lang="zh-CN">{caption}</name>'),
                            ("windows/Brontavi_SET.manifest", f"<description>{caption}</description>"),
                            ("windows/Brontavi_SET.rc.in", f'VALUE "FileDescription", "{caption}"')]:
            with self.subTest(path):
                self.assertIn(shown, read(path))


class ChineseReadMeTest(unittest.TestCase):
    # What the read-me quotes besides the program's own texts: Windows' own
    # words, as a Chinese Windows shows them.
    WINDOWS_WORDS = {"Windows已保护你的电脑", "仍要运行", "使用下面的IP地址", "属性", "数字签名",
                     "智能应用控制", "更多信息", "确定", "自动(DHCP)", "自动获得IP地址", "以太网", "本地连接"}

    def test_every_quoted_text_is_the_programs_or_windows_own(self):
        # A notice that no notice has (a text made up, or an old one) fails.
        texts = set(program_texts().values())

        def the_programs(quote):
            # Whole, or an octet's notice as shown for IP1, or the end of one
            # that the read-me gives after "……".
            return (quote in texts or re.fullmatch(r"IP[1-4]>255", quote) is not None
                    or (quote.startswith("……") and any(text.endswith(quote[2:]) for text in texts)))

        for quote in sorted(set(re.findall(r"“([^”]*)”", read("windows/README.txt")))):
            with self.subTest(quote):
                self.assertTrue(quote in self.WINDOWS_WORDS or the_programs(quote),
                                f"the read-me quotes “{quote}”, which the program never shows")


class NoticesTest(unittest.TestCase):
    PLACES = {"README.md": lambda: read("README.md"),
              "manual page": manual_page_text,
              "Windows read-me": lambda: read("windows/README.txt")}

    def test_each_place_explains_every_notice(self):
        for place, text in self.PLACES.items():
            shown = text()
            for name, notice in notice_texts().items():
                with self.subTest(place=place, notice=name):
                    self.assertRegex(shown, quoted(notice))

    def test_the_readmes_table_has_one_row_per_notice(self):
        table = read("README.md").split("The notices (")[1].split("\n\n")[1]
        first_cells = [line.split(" | ")[0].lstrip("| ") for line in table.splitlines()[2:]]
        notices = notice_texts().values()
        self.assertEqual(len(first_cells), len(notices), first_cells)
        for notice in notices:
            matching = [cell for cell in first_cells if re.search(quoted(notice), cell)]
            self.assertEqual(len(matching), 1, (notice, first_cells))


if __name__ == "__main__":
    unittest.main(verbosity=2)
