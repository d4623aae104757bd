#!/usr/bin/python3
"""vovoze check run as a user runs it: silence and exit 0 for well-formed documents, the place
and the line of the first fault of each bad one, exit 1.

usage: check_test.py PATH_TO_VOVOZE [unittest arguments]
"""

import os
import subprocess
import sys
import tempfile
import unittest

TOOL = os.path.abspath(sys.argv.pop(1)) if len(sys.argv) > 1 else "vovoze"


def run(*args, cwd=None, stdin=b""):
    env = {k: v for k, v in os.environ.items() if k not in ("VOVOZE_LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG")}
    p = subprocess.run([TOOL, *args], capture_output=True, env=env, cwd=cwd, timeout=60, input=stdin)
    return p.returncode, p.stdout.decode(), p.stderr.decode()


class Check(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.addCleanup(self.folder.cleanup)

    def write(self, name, text):
        with open(os.path.join(self.folder.name, name), "wb") as f:
            f.write(text.encode())
        return name

    def check(self, *args, stdin=b""):
        return run("check", *args, cwd=self.folder.name, stdin=stdin)

    def test_well_formed_documents_print_nothing(self):
        good = self.write("good.xml", "<?xml version='1.0'?>\n<a xmlns:p='urn:p'><p:b c='&amp;'/></a>\n")
        other = self.write("other.xml", "<!DOCTYPE r [<!ENTITY e 'x'>]><r>&e;</r>")
        self.assertEqual(self.check(good, other), (0, "", ""))

    def test_each_bad_document_gives_its_place_and_line(self):
        good = self.write("good.xml", "<a/>")
        unquoted = self.write("unquoted.xml", "<a>\n  <b c=d/>\n</a>\n")
        ampersand = self.write("ampersand.xml", "<a>fish & chips</a>")
        status, out, err = self.check(unquoted, good, ampersand)
        self.assertEqual((status, out), (1, ""))
        self.assertEqual(err, "vovoze: unquoted.xml:2:8: Attribute value without quotes!\n"
                              "  <b c=d/>\n"
                              "       ^\n"
                              "vovoze: ampersand.xml:1:9: '&' that does not begin a well-formed reference!\n"
                              "<a>fish & chips</a>\n"
                              "        ^\n")

    def test_lenient_passes_what_lenient_reading_accepts(self):
        unquoted = self.write("unquoted.xml", "<a b=c/>")
        mismatched = self.write("mismatched.xml", "<a></b>")
        status, out, err = self.check("--lenient", unquoted, mismatched)
        self.assertEqual((status, out), (1, ""))
        self.assertEqual(err.splitlines()[0], "vovoze: mismatched.xml:1:6: End tag does not match the start tag!")
        self.assertEqual(self.check("--lenient", unquoted), (0, "", ""))

    def test_other_commands_refuse_in_strict_mode_only_when_asked(self):
        unquoted = self.write("unquoted.xml", "<a b=c/>")
        for command in (["events"], ["format"], ["extract", "a"]):
            status, out, err = run(*command, unquoted, cwd=self.folder.name)
            self.assertEqual((status, err), (0, ""), command)
            status, out, err = run(*command, "--strict", unquoted, cwd=self.folder.name)
            self.assertEqual((status, out), (1, ""), command)
            self.assertEqual(err.splitlines()[0], "vovoze: unquoted.xml:1:6: Attribute value without quotes!", command)

    def test_missing_file_and_standard_input(self):
        status, out, err = self.check("missing.xml")
        self.assertEqual((status, out), (1, ""))
        self.assertIn("missing.xml", err)
        # Without FILE, or with '-', the document comes on standard input.
        for args in ((), ("-",)):
            self.assertEqual(self.check(*args, stdin=b"<a/>"), (0, "", ""), args)
            status, out, err = self.check(*args, stdin=b"<a b=c/>")
            self.assertEqual((status, out), (1, ""), args)
            self.assertIn(":1:6: Attribute value without quotes!", err.splitlines()[0], args)
        self.assertEqual(self.check("--no-such-option")[0], 2)


if __name__ == "__main__":
    unittest.main()
