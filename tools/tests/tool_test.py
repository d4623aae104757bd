#!/usr/bin/python3
"""The vovoze tool run as a user runs it: exact output, exit statuses and messages.

usage: tool_test.py PATH_TO_VOVOZE [unittest arguments]
"""

import fcntl
import json
import os
import re
import select
import signal
import subprocess
import sys
import tempfile
import termios
import time
import unittest
import xml.dom.minidom

TOOL = os.path.abspath(sys.argv.pop(1)) if len(sys.argv) > 1 else "vovoze"
SOURCE_DIR = os.environ.get("VOVOZE_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
SAMPLES = os.path.join(SOURCE_DIR, "samples")


def run(*args, stdin=None, env=None, timeout=60):
    full_env = dict(os.environ)
    for name in ("VOVOZE_PROXY_PASSWORD", "VOVOZE_LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"):
        full_env.pop(name, None)
    if env:
        full_env.update(env)
    p = subprocess.run([TOOL, *args], input=stdin, capture_output=True, env=full_env, timeout=timeout,
                       stdin=None if stdin is not None else subprocess.DEVNULL)
    return p.returncode, p.stdout, p.stderr


def run_on_terminal(*args, answer=None, env=None, timeout=60, stdout_path=None):
    """Runs the tool with a pseudo-terminal as its controlling terminal and standard streams
    (standard output to `stdout_path` instead when given). Types `answer` and a line end once the
    output asks for a password. Returns (status, what the terminal received)."""
    master, slave = os.openpty()
    out = open(stdout_path, "wb") if stdout_path else slave
    full_env = dict(os.environ)
    full_env.pop("VOVOZE_PROXY_PASSWORD", None)
    full_env.update(env or {})

    def take_terminal():
        fcntl.ioctl(0, termios.TIOCSCTTY, 0)

    p = subprocess.Popen([TOOL, *args], stdin=slave, stdout=out, stderr=slave, env=full_env,
                         start_new_session=True, preexec_fn=take_terminal)
    os.close(slave)
    if stdout_path:
        out.close()
    output = b""
    deadline = time.monotonic() + timeout
    answered = answer is None
    while time.monotonic() < deadline:
        ready, _, _ = select.select([master], [], [], 0.1)
        if ready:
            try:
                chunk = os.read(master, 65536)
            except OSError:
                chunk = b""
            if not chunk:
                break
            output += chunk
            if not answered and b"Password" in output:
                os.write(master, answer.encode() + b"\n")
                answered = True
        elif p.poll() is not None:
            break
    os.close(master)
    return p.wait(timeout=timeout), output


class Documents:
    """Writes small documents to a temporary folder."""

    def __init__(self):
        self.dir = tempfile.TemporaryDirectory(prefix="vovoze-tool-")

    def write(self, name, data):
        path = os.path.join(self.dir.name, name)
        with open(path, "wb") as f:
            f.write(data if isinstance(data, bytes) else data.encode("utf-8"))
        return path


class CommandLine(unittest.TestCase):
    def test_every_command_has_help_and_rejects_unknown_options(self):
        rc, out, _ = run("--help")
        self.assertEqual(rc, 0)
        listed = out.decode().split("commands:\n", 1)[1].split("\n\n", 1)[0]
        commands = [line.split()[0] for line in listed.splitlines()]
        self.assertEqual(commands, ["format", "events", "extract", "call", "settings", "check"])
        for command in commands:
            with self.subTest(command=command):
                rc, out, err = run(command, "--help")
                self.assertEqual(rc, 0, err)
                self.assertTrue(out.startswith(b"usage: vovoze " + command.encode()), out)
                rc, out, err = run(command, "--no-such-option")
                self.assertEqual(rc, 2)
                self.assertEqual(out, b"")
                self.assertIn(b"unknown option --no-such-option", err)

    def test_version_on_the_tool_and_every_command(self):
        rc, version, _ = run("--version")
        self.assertEqual(rc, 0)
        self.assertRegex(version, rb"^vovoze \d+\.\d+\.\d+\n$")
        for args in (["format"], ["events"], ["extract"], ["call"], ["settings"], ["settings", "show"],
                     ["settings", "set-proxy"]):
            with self.subTest(args=args):
                self.assertEqual(run(*args, "--version"), (0, version, b""))

    def test_help_all_holds_every_command_for_the_manual_page(self):
        rc, out, _ = run("--help-all")
        self.assertEqual(rc, 0)
        for command in ("format", "events", "extract", "call", "settings"):
            self.assertIn(b"\ncommand %s:\n\nusage: vovoze %s" % (command.encode(), command.encode()), out)

    def test_bash_completion_offers_commands_and_options(self):
        script = os.path.join(SOURCE_DIR, "tools", "completion", "vovoze.bash")
        cases = [
            (["vovoze", ""], {"format", "events", "extract", "call", "settings", "--code-page"}),
            (["vovoze", "ev"], {"events"}),
            (["vovoze", "--code-page", "windows-1252", "ca"], {"call"}),
            (["vovoze", "--code-page", "w"], {"windows-1252"}),
            (["vovoze", "call", "--r"], {"--return", "--raw"}),
            (["vovoze", "settings", ""], {"show", "set-proxy", "--help", "--version"}),
            (["vovoze", "settings", "set-proxy", "--se"], {"--server"}),
        ]
        for words, expected in cases:
            with self.subTest(words=words):
                program = ('source "$0"; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); _vovoze; '
                           'printf "%s\\n" "${COMPREPLY[@]}"')
                p = subprocess.run(["bash", "-c", program, script, *words], capture_output=True, timeout=30)
                self.assertEqual(p.returncode, 0, p.stderr)
                self.assertTrue(expected <= set(p.stdout.decode().split()), p.stdout)

    def test_unknown_command_and_no_command_are_usage_errors(self):
        self.assertEqual(run("frobnicate")[0], 2)
        self.assertEqual(run()[0], 2)


class Events(unittest.TestCase):
    def setUp(self):
        self.docs = Documents()

    def events(self, document, *options):
        path = self.docs.write("doc.xml", document)
        return run("events", *options, path)

    def test_event_lines(self):
        cases = [
            # (document, options, expected standard output)
            ('<a x="1" y=\'q"\'>hi<b>t\u00e9</b>tail<c/></a>', ["--code-page", "windows-1252"],
             'S a x="1" y="q\\""\nV hi\nS b\nV t\\xE9\nE b\nS \nV tail\nE \nS c\nE c\nE a\n'),
            ('<?xml version="1.0" encoding="windows-1252"?><r k="a\\b">\u20ac &amp; &#233;</r>',
             ["--code-page", "windows-1252"], 'S r k="a\\\\b"\nV \\x80 & \\xE9\nE r\n'),
            # The utf-8 code page, the default: the bytes of the UTF-8 text, or the text itself.
            ('<?xml version="1.0" encoding="windows-1252"?><r k="\u00e9">\u20ac</r>', [],
             'S r k="\\xC3\\xA9"\nV \\xE2\\x82\\xAC\nE r\n'),
            ('<r k="\u00e9\U0001F600">\u4e2d \u0085"\\</r>', ["--utf8"],
             'S r k="\u00e9\U0001F600"\nV \u4e2d \\xC2\\x85"\\\\\nE r\n'),
            ('<r><![CDATA[<x> "q"]]></r>', [], 'S r\nV <x> "q"\nE r\n'),
            ('<r>\n  <e></e>\n  <f/>\n</r>', [], 'S r\nS e\nE e\nS f\nE f\nE r\n'),
            ('<r><l>a<i>b</i></l><l/></r>', ["--merge", "l=,"],
             'S r\nS l\nV a,b\nE l\nS l\nE l\nE r\n'),
            ('<r><l><i>a</i><i>b</i></l></r>', ["--merge", "<r><l/></r>=+"],
             'S r\nS l\nV a+b\nE l\nE r\n'),
        ]
        for document, options, expected in cases:
            with self.subTest(document=document, options=options):
                rc, out, err = self.events(document.encode("windows-1252" if "windows-1252" in document else "utf-8"),
                                           *options)
                self.assertEqual((rc, err), (0, b""))
                self.assertEqual(out.decode("utf-8"), expected)

    def test_captured_data_goes_to_standard_error_after_the_events(self):
        rc, out, err = self.events('<r><o id="1">x</o><o id="2">y</o></r>', "--capture", "r/o/@id",
                                   "--capture", "/r")
        self.assertEqual(rc, 0)
        self.assertEqual(out, b'S r\nS o id="1"\nV x\nE o\nS o id="2"\nV y\nE o\nE r\n')
        self.assertEqual(err, b'C r/o/@id id="2"\nV y\nC /r\n')

    def test_rejected_documents_exit_1_with_file_line_and_column(self):
        cases = [
            ("<a>\n<b></c></a>", 2),
            ("<a>", 1),
            ("<a/>tail", 1),
            ("<a x=>", 1),
            ('<?xml version="1.0" encoding="no-such-encoding"?><a/>', 1),
        ]
        for document, line in cases:
            with self.subTest(document=document):
                path = self.docs.write("bad.xml", document)
                rc, out, err = run("events", path)
                self.assertEqual(rc, 1)
                message = err.decode("utf-8")
                self.assertTrue(message.startswith("vovoze: %s:%d:" % (path, line)), message)

    def test_errors_show_the_line_with_a_caret_under_the_column(self):
        long_line = "<a>" + "x" * 300 + "</b>" + "y" * 300 + "</a>"  # the error at column 306
        cases = [
            # (document, terminal width, the two lines after the message)
            ("<a>\n  <b>x</c>\n</a>", None, "  <b>x</c>\n        ^\n"),
            ("<a>\n\t<b>\u00e9</c>\n</a>", None, " <b>\u00e9</c>\n       ^\n"),
            ("<a>\r\n<b>\x1b[31m</c>", None, "<b>?[31m</c>\n          ^\n"),
            ("<a x=>", None, "<a x=>\n     ^\n"),
            (long_line, "40", "..." + "x" * 14 + "</b>" + "y" * 15 + "...\n" + " " * 19 + "^\n"),
            ("<a>\n" + "<b/>\n" * 300000 + "</c>", None, "</c>\n  ^\n"),  # past the first MiB kept
            (long_line, "1000", long_line + "\n" + " " * 305 + "^\n"),
        ]
        for document, width, context in cases:
            with self.subTest(document=document, width=width):
                env = {"COLUMNS": width} if width else {}
                rc, _, err = run("events", stdin=document.encode("utf-8"), env=env)
                self.assertEqual(rc, 1)
                lines = err.decode("utf-8").split("\n")
                self.assertTrue(lines[0].startswith("vovoze: <stdin>:"), err)
                self.assertEqual("\n".join(lines[1:3]) + "\n", context)

    def test_an_element_left_open_is_named_with_its_start(self):
        cases = [
            # (command line, document, the note's place and element)
            (["events"], "<a>\n  <b>x<i/>y</c>\n</a>", "2:4: note: <b> is still open"),
            (["events"], "<r><a>\n<b></a>", "2:2: note: <b> is still open"),
            (["extract", "a/b"], "<a>\n  <b>x", "2:4: note: <b> is still open"),
            (["format"], "<a>\n  <b>x<i/>y</c>\n</a>", "2:4: note: <b> is still open"),
            (["format"], "<a>\n  <b>x", "2:4: note: <b> is still open"),
        ]
        for args, document, note in cases:
            with self.subTest(args=args, document=document):
                rc, _, err = run(*args, stdin=document.encode())
                self.assertEqual(rc, 1)
                self.assertIn(("\nvovoze: <stdin>:" + note + "; it started here\n").encode(), err)

    def test_messages_follow_the_language_setting_then_the_locale(self):
        path = self.docs.write("bad.xml", "<a>\u00e9</b>")
        english, french, german = b"End tag does not match", b"Marqueur de fin ne correspondant pas", b"Keine Entsprechung"
        cases = [
            ({}, english),
            ({"LANG": "fr_CH.UTF-8"}, french),
            ({"LANG": "de_CH.UTF-8"}, german),
            ({"LANG": "it_IT.UTF-8"}, english),
            ({"LANG": "fr_FR.UTF-8", "LC_MESSAGES": "de_DE.UTF-8"}, german),
            ({"LC_MESSAGES": "de_DE.UTF-8", "LC_ALL": "C"}, english),
            ({"VOVOZE_LANGUAGE": "fr", "LANG": "de_DE.UTF-8"}, french),
            ({"VOVOZE_LANGUAGE": "de"}, german),
            ({"VOVOZE_LANGUAGE": "en", "LC_ALL": "fr_FR.UTF-8"}, english),
            ({"VOVOZE_LANGUAGE": "xx", "LANG": "fr_FR.UTF-8"}, french),
        ]
        for env, expected in cases:
            with self.subTest(env=env):
                rc, _, err = run("events", path, env=env)
                self.assertEqual(rc, 1)
                self.assertIn(expected, err)
                err.decode("utf-8")  # the message and the line are UTF-8, converted once
        # A library message with accents reaches the terminal converted once (UTF-8, not twice).
        _, _, err = run("extract", "<a", path, env={"VOVOZE_LANGUAGE": "fr"})
        self.assertIn("D\u00e9finition".encode(), err)

    def test_windows_1252_code_page_counts_replaced_characters(self):
        path = self.docs.write("cjk.xml", "<a t=\"\u4e2d\">\u4e2d\u6587 caf\u00e9 \U0001F600</a>")
        cases = [
            # (options, exit status, standard output, warning)
            (["--code-page", "windows-1252"], 5, b"S a t=\"?\"\nV ?? caf\\xE9 ?\nE a\n",
             b"4 characters that windows-1252 cannot hold replaced by '?' (--lossy accepts)"),
            (["--code-page=windows-1252", "--lossy"], 0, b"S a t=\"?\"\nV ?? caf\\xE9 ?\nE a\n",
             b"4 characters that windows-1252 cannot hold replaced by '?'\n"),
            ([], 0, b"S a t=\"\\xE4\\xB8\\xAD\"\nV \\xE4\\xB8\\xAD\\xE6\\x96\\x87 caf\\xC3\\xA9 \\xF0\\x9F\\x98\\x80\nE a\n", None),
        ]
        for options, status, out_expected, warning in cases:
            with self.subTest(options=options):
                rc, out, err = run(*options, "events", path)
                self.assertEqual((rc, out), (status, out_expected), err)
                if warning:
                    self.assertIn(warning, err)
                else:
                    self.assertEqual(err, b"")
        rc, out, _ = run("format", "--code-page", "windows-1252", path)
        self.assertEqual(rc, 5)
        self.assertIn("caf\u00e9 ?".encode(), out)
        self.assertEqual(run("--code-page", "latin9", "events", path)[0], 2)
        self.assertEqual(run("--code-page", "windows-1252", "events", "--utf8", path)[0], 2)

    def test_missing_file_and_bad_arguments(self):
        rc, _, err = run("events", os.path.join(self.docs.dir.name, "absent.xml"))
        self.assertEqual(rc, 1)
        self.assertIn(b"absent.xml", err)
        self.assertEqual(run("events", "a.xml", "b.xml")[0], 2)
        self.assertEqual(run("events", "--merge", "no-separator", SAMPLES + "/orders.xml")[0], 2)

    def test_standard_input(self):
        for operands in (["-"], []):
            with self.subTest(operands=operands):
                rc, out, _ = run("events", *operands, stdin=b"<a>b</a>")
                self.assertEqual((rc, out), (0, b"S a\nV b\nE a\n"))


class Format(unittest.TestCase):
    def setUp(self):
        self.docs = Documents()

    def test_layouts(self):
        source = self.docs.write("in.xml", '<order id="7">\n <line>a&lt;b</line> <note/></order>')
        rc, out, err = run("format", source)
        self.assertEqual((rc, err), (0, b""))
        self.assertEqual(out, b'<?xml version="1.0"?>\n<order id="7">\n\t<line>a&lt;b</line>\n\t<note/>\n</order>\n')
        rc, out, _ = run("format", "--compact", source)
        self.assertEqual(out, b'<?xml version="1.0"?><order id="7"><line>a&lt;b</line><note/></order>\n')

    def test_output_is_a_fixed_point(self):
        once = self.docs.write("once.xml", b"")
        twice = self.docs.write("twice.xml", b"")
        self.assertEqual(run("format", "-o", once, os.path.join(SAMPLES, "orders.xml"))[0], 0)
        self.assertEqual(run("format", "-o", twice, once)[0], 0)
        with open(once, "rb") as a, open(twice, "rb") as b:
            self.assertEqual(a.read(), b.read())

    def test_encodings(self):
        source = self.docs.write("in.xml", "<r>\u00e9\u20ac</r>")
        cases = [
            ("UTF-16LE", '<?xml version="1.0" encoding="UTF-16LE"?>\n<r>\u00e9\u20ac</r>\n'.encode("utf-16-le")),
            ("windows-1252", '<?xml version="1.0" encoding="windows-1252"?>\n<r>\u00e9\u20ac</r>\n'.encode("cp1252")),
            ("utf-8", '<?xml version="1.0" encoding="utf-8"?>\n<r>\u00e9\u20ac</r>\n'.encode("utf-8")),
        ]
        for name, expected in cases:
            with self.subTest(encoding=name):
                rc, out, err = run("format", "--encoding", name, source)
                self.assertEqual((rc, err), (0, b""))
                self.assertEqual(out, expected)
        self.assertEqual(run("format", "--encoding", "no-such-encoding", source)[0], 2)

    def test_a_rejected_document_leaves_the_output_alone(self):
        bad = self.docs.write("bad.xml", "<a><b></a>")
        target = self.docs.write("keep.xml", "keep me")
        rc, out, err = run("format", "-o", target, bad)
        self.assertEqual(rc, 1)
        self.assertRegex(err.decode(), r"^vovoze: .*bad\.xml:1:\d+: ")
        with open(target) as f:
            self.assertEqual(f.read(), "keep me")

    def test_progress_on_a_terminal(self):
        big = self.docs.write("big.xml", "<r>" + "<item id=\"1\">some text</item>" * 600000 + "</r>")
        broken = self.docs.write("broken.xml", "<r>" + "<item id=\"1\">some text</item>" * 600000 + "</x>")
        small = os.path.join(SAMPLES, "orders.xml")
        out = os.path.join(self.docs.dir.name, "out.xml")
        bar = re.compile(rb"\rreading \[[#.]{30}\] +\d+%  [\d.]+ of 16\.6 MiB")

        # Output to a file: the bar is drawn in MiB and erased at the end.
        status, shown = run_on_terminal("format", "-o", out, big)
        self.assertEqual(status, 0, shown)
        self.assertRegex(shown, bar)
        self.assertIn(b"100%", shown)
        self.assertTrue(shown.endswith(b"\r\x1b[K"), shown[-80:])
        # Output to the same terminal: no bar, a summary line at the end.
        # (1.8 million lines through a terminal: slow on a loaded machine, hence the long wait)
        status, shown = run_on_terminal("events", big, timeout=240)
        self.assertEqual(status, 0)
        self.assertNotRegex(shown, bar)
        self.assertRegex(shown, rb"E r\r?\nvovoze: read 16\.6 MiB in [\d.]+ s\r?\n$")
        # Output elsewhere: the bar, erased before the error message and its context.
        status, shown = run_on_terminal("events", broken, stdout_path=out)
        self.assertEqual(status, 1)
        self.assertRegex(shown, bar)
        self.assertRegex(shown, rb"\r\x1b\[Kvovoze: .*broken.xml:1:")
        # Small documents and standard error off the terminal: nothing.
        status, shown = run_on_terminal("format", "-o", out, small)
        self.assertEqual((status, shown), (0, b""))
        rc, _, err = run("format", "-o", out, big)
        self.assertEqual((rc, err), (0, b""))

    def test_an_interrupted_write_leaves_no_temporary_file(self):
        big = self.docs.write("big.xml", "<r>" + "<item id=\"1\">some text</item>" * 4000000 + "</r>")
        out_dir = tempfile.TemporaryDirectory(prefix="vovoze-out-")
        for signal_number in (signal.SIGINT, signal.SIGTERM):
            with self.subTest(signal=signal_number):
                target = os.path.join(out_dir.name, "out.xml")
                p = subprocess.Popen([TOOL, "format", "-o", target, big], stderr=subprocess.PIPE)
                deadline = time.monotonic() + 60
                while not os.listdir(out_dir.name) and time.monotonic() < deadline and p.poll() is None:
                    time.sleep(0.01)  # the temporary file appears once the input is read
                p.send_signal(signal_number)
                _, err = p.communicate(timeout=60)
                self.assertEqual(p.returncode, -signal_number, err)
                self.assertEqual(os.listdir(out_dir.name), [])

    def test_indentation_stops_at_64_levels(self):
        depth = 100
        rc, out, err = run("format", stdin=("<e>" * depth + "x" + "</e>" * depth).encode())
        self.assertEqual((rc, err), (0, b""))
        lines = out.decode().splitlines()[1:]
        indents = [len(line) - len(line.lstrip("\t")) for line in lines]
        self.assertEqual(max(indents), 64)
        self.assertEqual(indents[:66], list(range(65)) + [64])
        self.assertEqual([line.strip() for line in lines].count("<e>"), depth - 1)  # the innermost holds x

    def test_usage_errors(self):
        self.assertEqual(run("format", "--compact", "--indent", "x")[0], 2)
        self.assertEqual(run("format", "a", "b")[0], 2)


class Extract(unittest.TestCase):
    def test_each_match_on_its_own_line(self):
        rc, out, err = run("extract", "orders/order", os.path.join(SAMPLES, "orders.xml"))
        self.assertEqual((rc, err), (0, b""))
        lines = out.decode("utf-8").splitlines()
        self.assertEqual(len(lines), 3)
        ids = []
        for line in lines:
            self.assertTrue(line.startswith('<?xml version="1.0"?><order '), line)
            ids.append(xml.dom.minidom.parseString(line.encode("utf-8")).documentElement.getAttribute("id"))
        self.assertEqual(ids, ["A-1001", "A-1002", "A-1003"])
        self.assertIn("Caf\u00e9 en grains", lines[0])

    def test_templates_in_both_forms_and_no_match(self):
        docs = Documents()
        path = docs.write("d.xml", "<a><b><c>1</c></b><c>2</c><b><c>3</c></b></a>")
        cases = [
            ("b/c", ["<c>1</c>", "<c>3</c>"]),
            ("/a/c", ["<c>2</c>"]),
            ("<a><b><c/></b></a>", ["<c>1</c>", "<c>3</c>"]),
            ("a//c", ["<c>1</c>", "<c>2</c>", "<c>3</c>"]),
            ("x", []),
        ]
        for template, expected in cases:
            with self.subTest(template=template):
                rc, out, _ = run("extract", template, path)
                self.assertEqual(rc, 0)
                self.assertEqual(out.decode().splitlines(), ['<?xml version="1.0"?>' + e for e in expected])

    def test_standard_input_when_no_file_is_given(self):
        for operands in (["-"], []):
            with self.subTest(operands=operands):
                rc, out, _ = run("extract", "a/b", *operands, stdin=b"<a><b>1</b><c/><b>2</b></a>")
                self.assertEqual(rc, 0)
                self.assertEqual(out, b'<?xml version="1.0"?><b>1</b>\n<?xml version="1.0"?><b>2</b>\n')

    def test_unsupported_template_parts_are_usage_errors_naming_them(self):
        docs = Documents()
        path = docs.write("d.xml", '<schema><key name="x"/></schema>')
        cases = [
            # (command line before the file, the part the message names)
            (["extract", 'schema/key[@name="x"]'], b"predicate '[@name=\"x\"]'"),
            (["extract", "schema/key[1]"], b"predicate '[1]'"),
            (["extract", "schema/key/@name"], b"attribute step '@name'"),
            (["extract", "schema/../key"], b"step '..'"),
            (["extract", "./key"], b"step '.'"),
            (["extract", "key|schema"], b"step 'key|schema'"),
            (["extract", "schema/text()"], b"function 'text()'"),
            (["extract", "descendant::key"], b"axis 'descendant::'"),
            (["extract", "schema/k*"], b"wildcard 'k*'"),
            (["extract", '<schema><key name="x"/></schema>'], b"attribute 'name'"),
            (["events", "--capture", "schema/key/@name[1]"], b"attribute step '@name[1]'"),
            (["events", "--capture", "schema/@x/key"], b"attribute step '@x'"),
            (["events", "--merge", "schema[2]=,"], b"predicate '[2]'"),
        ]
        for args, part in cases:
            with self.subTest(args=args):
                rc, out, err = run(*args, path)
                self.assertEqual((rc, out), (2, b""), err)
                self.assertIn(part + b" is not supported", err)
        # What the syntax has stays accepted: a final attribute step of a capture, '*', '//'.
        self.assertEqual(run("events", "--capture", "schema/key/@name", path)[0], 0)
        self.assertEqual(run("extract", "*//key", path)[:2], (0, b'<?xml version="1.0"?><key name="x"/>\n'))

    def test_rejected_document(self):
        docs = Documents()
        path = docs.write("d.xml", "<a><b>1</b><b>2</a>")
        rc, out, err = run("extract", "a/b", path)
        self.assertEqual(rc, 1)
        self.assertEqual(out, b'<?xml version="1.0"?><b>1</b>\n')
        self.assertIn(b"d.xml:1:", err)


class Peer:
    """A server of tests/peers on 127.0.0.1: started with its standard input held open, stopped by
    closing it (each also stops by itself after its lifetime)."""

    def __init__(self, script, *args):
        path = os.path.join(SOURCE_DIR, "tests", "peers", script)
        self.process = subprocess.Popen(["/usr/bin/python3", path, "--lifetime", "120", *args],
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        line = self.process.stdout.readline().decode()
        if not line.startswith("PORT "):
            self.stop()
            raise RuntimeError("%s did not start: %r" % (script, line))
        self.port = int(line.split()[1])
        self.url = "http://127.0.0.1:%d/" % self.port

    def control(self, path, body=None):
        import urllib.request
        request = urllib.request.Request(self.url + path.lstrip("/"), data=body, method="POST" if body else "GET")
        with urllib.request.urlopen(request, timeout=10) as answer:
            return answer.read()

    def stop(self):
        self.process.stdin.close()
        self.process.stdout.close()
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()


def free_port():
    import socket
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for_port(port):
    import socket
    for _ in range(100):
        try:
            socket.create_connection(("127.0.0.1", port), timeout=1).close()
            return
        except OSError:
            time.sleep(0.05)


class Call(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.spyne = Peer("soap_spyne.py")

    @classmethod
    def tearDownClass(cls):
        cls.spyne.stop()

    def call(self, *args, **kwargs):
        return run("call", *args, **kwargs)

    def returned(self, out):
        """The text of the return element: the first child of the response element."""
        envelope = xml.dom.minidom.parseString(out).documentElement
        body = [n for n in envelope.childNodes if n.nodeType == n.ELEMENT_NODE][-1]
        response = [n for n in body.childNodes if n.nodeType == n.ELEMENT_NODE][0]
        value = [n for n in response.childNodes if n.nodeType == n.ELEMENT_NODE][0]
        return "".join(t.data for t in value.childNodes if t.nodeType == t.TEXT_NODE)

    def test_answers_blocking_and_on_the_worker_thread(self):
        cases = [
            (["Add", "int:2", "int:40"], "42"),
            (["Echo", "Gr\u00fcezi & <bonjour>"], "Gr\u00fcezi & <bonjour>"),
            (["Echo", "text:int:7"], "int:7"),
            (["IsPositive", "int:-3"], "false"),
        ]
        for mode in ([], ["--async"]):
            for params, expected in cases:
                with self.subTest(mode=mode, params=params):
                    rc, out, err = self.call(*mode, self.spyne.url, "urn:Test", *params)
                    self.assertEqual(rc, 0, err)
                    self.assertTrue(out.startswith(b'<?xml version="1.0"?>\n<'), out)
                    self.assertIn(b"\n\t<", out)  # indented
                    self.assertEqual(self.returned(out), expected)
                    if mode:
                        self.assertIn(b"worker thread", err)

    def test_faults_exit_4_with_their_fields(self):
        for mode in ([], ["--async"]):
            with self.subTest(mode=mode):
                rc, out, err = self.call(*mode, self.spyne.url, "urn:Test", "Fail", "boom")
                self.assertEqual((rc, out), (4, b""))
                self.assertIn(b"faultstring: Plain failure: boom", err)
                self.assertIn(b"faultcode: ", err)
                self.assertNotIn(b"error number", err)
                rc, out, err = self.call(*mode, self.spyne.url, "urn:Test", "VendorError", "int:42", "disk full")
                self.assertEqual(rc, 4)
                text = err.decode()
                for line in ("faultstring: Vendor failure", "error number: 42", "error message: disk full",
                             "error source: TestService", "fatal: true"):
                    self.assertIn(line, text)

    def test_http_and_network_failures_exit_3(self):
        responder = Peer("http_responder.py")
        try:
            responder.control("/_control/script", b'{"status": 404, "reason": "Not Found", "body": "<a/>"}')
            rc, _, err = self.call(responder.url, "urn:Test", "Echo", "x")
            self.assertEqual(rc, 3, err)
            self.assertIn(b"404", err)
            responder.control("/_control/script", b'{"body": "<a><b></a>"}')
            rc, _, err = self.call(responder.url, "urn:Test", "Echo", "x")
            self.assertEqual(rc, 1, err)
            self.assertIn(b"response:1:", err)
        finally:
            responder.stop()
        closed = "http://127.0.0.1:%d/" % free_port()
        for mode in ([], ["--async"]):
            with self.subTest(mode=mode):
                rc, _, err = self.call(*mode, "--timeout", "5", closed, "urn:Test", "Echo", "x")
                self.assertEqual(rc, 3, err)
        rc, _, err = self.call("--proxy", "127.0.0.1:%d" % free_port(), self.spyne.url, "urn:Test", "Echo", "x")
        self.assertEqual(rc, 3, err)

    @unittest.skipUnless(os.access("/usr/bin/tinyproxy", os.X_OK), "tinyproxy is not installed")
    def test_through_a_proxy_with_the_password_from_the_environment(self):
        folder = tempfile.TemporaryDirectory(prefix="vovoze-proxy-")
        port = free_port()
        config = os.path.join(folder.name, "tinyproxy.conf")
        with open(config, "w") as f:
            f.write("Port %d\nListen 127.0.0.1\nTimeout 30\nAllow 127.0.0.1\nBasicAuth alice s3cret\n"
                    "LogLevel Critical\n" % port)
        proxy = subprocess.Popen(["/usr/bin/tinyproxy", "-d", "-c", config], stdout=subprocess.DEVNULL,
                                 stderr=subprocess.DEVNULL)
        try:
            wait_for_port(port)
            via = ["--proxy", "127.0.0.1:%d" % port, "--proxy-user", "alice"]
            rc, out, err = self.call(*via, self.spyne.url, "urn:Test", "Add", "int:1", "int:2",
                                     env={"VOVOZE_PROXY_PASSWORD": "s3cret"})
            self.assertEqual(rc, 0, err)
            self.assertEqual(self.returned(out), "3")
            rc, out, err = self.call(*via, self.spyne.url, "urn:Test", "Add", "int:1", "int:2",
                                     env={"VOVOZE_PROXY_PASSWORD": "wrong"})
            self.assertEqual((rc, out), (3, b""))
        finally:
            proxy.terminate()
            proxy.wait(timeout=10)

    def test_usage_errors(self):
        url = self.spyne.url
        for args in ([url, "urn:Test"], ["ftp://x/", "urn:Test", "Echo"], [url, "urn:Test", "Add", "int:two"],
                     [url, "urn:Test", "Add", "int:99999999999"], [url, "urn:Test", "IsPositive", "bool:maybe"],
                     ["--timeout", "soon", url, "urn:Test", "Echo"], ["--proxy", "nohost", url, "urn:Test", "Echo"],
                     ["--proxy-user", "u", url, "urn:Test", "Echo"],
                     ["--proxy", "127.0.0.1:3128", "--proxy-user", "u", url, "urn:Test", "Echo"],
                     ["--proxy-password", "x", url, "urn:Test", "Echo"],
                     ["http://127.0.0.1:99999/", "urn:Test", "Echo"], ["http://exa mple/", "urn:Test", "Echo"],
                     ["--proxy", "127.0.0.1:3128", "--no-proxy", url, "urn:Test", "Echo"],
                     ["--cacert", "/no/such/file.pem", url, "urn:Test", "Echo"],
                     ["--raw", "--return", url, "urn:Test", "Echo"], ["--raw", "--async", url, "urn:Test", "Echo"]):
            with self.subTest(args=args):
                rc, out, _ = self.call(*args)
                self.assertEqual((rc, out), (2, b""))

    def test_named_parameters_and_the_returned_value(self):
        named = Peer("../../tools/tests/spyne_named.py")
        try:
            cases = [
                (["Add", "a=int:2", "b=int:40"], b"42\n"),
                (["Add", "b=int:40", "a=int:2"], b"42\n"),
                (["Greet", "name=text:Zo\u00e9", "polite=bool:true"], "Good day, Zo\u00e9\n".encode()),
            ]
            for params, expected in cases:
                with self.subTest(params=params):
                    rc, out, err = self.call("--return", named.url, "urn:Named", *params)
                    self.assertEqual((rc, out), (0, expected), err)
        finally:
            named.stop()

    def test_unexpected_answers_show_status_and_body_escaped(self):
        responder = Peer("http_responder.py")
        script = lambda answer: responder.control("/_control/script", json.dumps(answer).encode())
        try:
            cases = [
                ({"status": 500, "reason": "Internal Server Error", "headers": [["Content-Type", "text/html"]],
                  "body": "<html><h1>Traceback</h1>\nKeyError: 'a'\x1b[2J</html>"},
                 [b"HTTP status 500 Internal Server Error: the answer's content type is 'text/html', not text/xml",
                  b"  <html><h1>Traceback</h1>\n  KeyError: 'a'\\x1B[2J</html>"]),
                ({"status": 404, "reason": "Not\x1b]0;owned\x07Found", "body": "no such service"},
                 [b"HTTP status 404 Not\\x1B]0;owned\\x07Found", b"  no such service"]),
                ({"headers": [["Content-Type", "application/json\x1b[1m"]], "body": "{}"},
                 [b"content type is 'application/json\\x1B[1m'"]),
                ({"status": 503, "reason": "Service Unavailable", "body": ""}, [b"(the answer has no body)"]),
            ]
            for answer, expected in cases:
                with self.subTest(answer=answer):
                    script(answer)
                    rc, out, err = self.call(responder.url, "urn:Test", "Echo", "x")
                    self.assertEqual((rc, out), (3, b""), err)
                    self.assertNotIn(b"\x1b", err)
                    for text in expected:
                        self.assertIn(text, err)
            fault = ('<?xml version="1.0"?><e:Envelope xmlns:e="http://schemas.xmlsoap.org/soap/envelope/">'
                     '<e:Body><e:Fault><faultcode>e:Server\x1b[5m</faultcode><faultstring>bad\x07</faultstring>'
                     '</e:Fault></e:Body></e:Envelope>')
            script({"status": 500, "body": fault})
            rc, out, err = self.call(responder.url, "urn:Test", "Echo", "x")
            self.assertEqual(rc, 4, err)
            self.assertIn(b"faultcode: e:Server\\x1B[5m\n  faultstring: bad\\x07\n", err)
            # --raw prints the body as it came; the exit status still tells a fault.
            script({"status": 500, "body": fault})
            self.assertEqual(self.call("--raw", responder.url, "urn:Test", "Echo", "x")[:2], (4, fault.encode()))
            envelope = ('<?xml version="1.0"?>\n<e:Envelope xmlns:e="http://schemas.xmlsoap.org/soap/envelope/">'
                        '<e:Body><r><v>7</v></r></e:Body></e:Envelope>\n')
            script({"body": envelope})
            self.assertEqual(self.call("--raw", responder.url, "urn:Test", "Echo", "x")[:2], (0, envelope.encode()))
            # On a terminal, --raw shows the server's control characters escaped.
            script({"body": envelope.replace("7", "\x1b[2J")})
            status, shown = run_on_terminal("call", "--raw", responder.url, "urn:Test", "Echo", "x")
            self.assertIn(b"<v>\\x1B[2J</v>", shown)
            self.assertNotIn(b"\x1b", shown)
        finally:
            responder.stop()

    def test_proxy_from_settings_file_environment_and_no_proxy(self):
        closed = "127.0.0.1:%d" % free_port()
        settings = tempfile.TemporaryDirectory(prefix="vovoze-settings-")
        add = [self.spyne.url, "urn:Test", "Add", "int:1", "int:2"]
        cases = [
            # (environment, settings file proxy, options, exit status)
            ({"http_proxy": "http://" + closed}, None, [], 3),
            ({"http_proxy": closed, "no_proxy": "localhost, 127.0.0.1"}, None, [], 0),
            ({"http_proxy": closed, "no_proxy": "*"}, None, [], 0),
            ({"http_proxy": closed}, None, ["--no-proxy"], 0),
            ({"HTTP_PROXY": closed}, None, [], 0),  # only the lower-case name counts for http
            ({"https_proxy": closed}, None, [], 0),  # not for an http URL
            ({"all_proxy": closed}, None, [], 3),
            ({}, closed, [], 3),
            ({}, closed, ["--no-proxy"], 0),
            ({"http_proxy": "http://127.0.0.1:1", "no_proxy": "127.0.0.1"}, closed, [], 3),  # the file first
        ]
        for env, in_file, options, status in cases:
            with self.subTest(env=env, in_file=in_file, options=options):
                for name in os.listdir(settings.name):
                    os.remove(os.path.join(settings.name, name))
                full_env = {"VOVOZE_SETTINGS_DIR": settings.name, **env}
                if in_file:
                    host, port = in_file.split(":")
                    self.assertEqual(run("settings", "set-proxy", "--http", "--server", host, "--port", port,
                                         env=full_env)[0], 0)
                rc, out, err = self.call("--timeout", "5", *options, *add, env=full_env)
                self.assertEqual(rc, status, err)
                if status == 0:
                    self.assertEqual(self.returned(out), "3")

    @unittest.skipUnless(os.access("/usr/bin/tinyproxy", os.X_OK) and os.access("/usr/bin/openssl", os.X_OK),
                         "tinyproxy or openssl is not installed")
    def test_https_with_its_own_ca_through_the_proxy_of_the_environment(self):
        folder = tempfile.TemporaryDirectory(prefix="vovoze-tls-")
        cert, key = os.path.join(folder.name, "cert.pem"), os.path.join(folder.name, "key.pem")
        subprocess.run(["/usr/bin/openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
                        "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1",
                        "-keyout", key, "-out", cert], check=True, capture_output=True)
        responder = Peer("http_responder.py", "--cert", cert, "--key", key)
        port = free_port()
        config = os.path.join(folder.name, "tinyproxy.conf")
        with open(config, "w") as f:
            f.write("Port %d\nListen 127.0.0.1\nTimeout 30\nAllow 127.0.0.1\nLogLevel Critical\n" % port)
        proxy = subprocess.Popen(["/usr/bin/tinyproxy", "-d", "-c", config], stdout=subprocess.DEVNULL,
                                 stderr=subprocess.DEVNULL)
        try:
            wait_for_port(port)
            url = "https://127.0.0.1:%d/" % responder.port
            env = {"https_proxy": "http://127.0.0.1:%d" % port, "VOVOZE_SETTINGS_DIR": folder.name}
            # The responder echoes the request: the returned value is the first parameter.
            rc, out, err = self.call("--cacert", cert, "--return", url, "urn:Test", "Echo", "through", env=env)
            self.assertEqual((rc, out), (0, b"through\n"), err)
            rc, out, err = self.call("--return", url, "urn:Test", "Echo", "x", env=env)  # the CA is not trusted
            self.assertEqual((rc, out), (3, b""), err)
            env["https_proxy"] = "http://127.0.0.1:%d" % free_port()
            rc, out, err = self.call("--cacert", cert, url, "urn:Test", "Echo", "x", env=env)  # the proxy is used
            self.assertEqual((rc, out), (3, b""), err)
        finally:
            proxy.terminate()
            proxy.wait(timeout=10)
            responder.stop()


class Settings(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory(prefix="vovoze-settings-")
        self.env = {"VOVOZE_SETTINGS_DIR": self.folder.name}

    def show(self):
        rc, out, err = run("settings", "show", env=self.env)
        self.assertEqual((rc, err), (0, b""))
        return out.decode("utf-8")

    def test_show_without_files(self):
        shown = self.show()
        self.assertIn("settings folder: " + self.folder.name, shown)
        self.assertEqual(shown.count("(not present)"), 5)

    def test_written_proxies_show_with_masked_passwords(self):
        env = dict(self.env, VOVOZE_PROXY_PASSWORD="s3cret-Pw")
        cases = [
            (["--server", "proxy.example", "--port", "3128", "--user", "alice"], "Proxy.xml",
             "server proxy.example:3128, user alice, password ********"),
            (["--http", "--server", "web.example"], "ProxyHTTP.xml",
             "server web.example:80, user (none), password (none)"),
            (["--ftp", "--server", "ftp.example", "--port", "21", "--user", "bob", "--passive", "--access-mode", "1"],
             "ProxyFTP.xml", "server ftp.example:21, user bob, password ********, passive yes, access mode 1"),
        ]
        for options, name, expected in cases:
            with self.subTest(file=name):
                rc, out, err = run("settings", "set-proxy", *options, env=env)
                self.assertEqual((rc, err), (0, b""))
                with open(os.path.join(self.folder.name, name), "rb") as f:
                    self.assertNotIn(b"s3cret", f.read())
                shown = self.show()
                self.assertIn("%s: " % name, shown)
                self.assertIn(expected, shown)
                self.assertNotIn("s3cret", shown)

    def test_the_password_is_asked_on_the_terminal_without_echo(self):
        status, shown = run_on_terminal("settings", "set-proxy", "--server", "p.example", "--user", "carol",
                                        answer="typed-secret", env=self.env)
        self.assertEqual(status, 0, shown)
        self.assertIn(b"Password for proxy user carol: ", shown)
        self.assertNotIn(b"typed-secret", shown)
        self.assertIn("user carol, password ********", self.show())

    def test_no_password_from_arguments_or_without_a_terminal(self):
        rc, _, err = run("settings", "set-proxy", "--server", "p", "--user", "u", env=self.env)
        self.assertEqual(rc, 2)
        self.assertIn(b"VOVOZE_PROXY_PASSWORD", err)
        self.assertEqual(run("settings", "set-proxy", "--server", "p", "--password", "x", env=self.env)[0], 2)
        self.assertFalse(os.listdir(self.folder.name))

    def test_unreadable_file_and_usage_errors(self):
        with open(os.path.join(self.folder.name, "SaveInet.xml"), "w") as f:
            f.write("<INetSave><Password>")
        self.assertRegex(self.show(), r"SaveInet.xml: +\(cannot be read")
        for args in (["settings"], ["settings", "frob"], ["settings", "set-proxy"],
                     ["settings", "set-proxy", "--server", "p", "--port", "70000"],
                     ["settings", "set-proxy", "--server", "p", "--passive"]):
            with self.subTest(args=args):
                self.assertEqual(run(*args, env=self.env)[0], 2)


if __name__ == "__main__":
    unittest.main(verbosity=2)
