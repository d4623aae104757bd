#!/usr/bin/python3
"""vovoze format over the XML files of this machine: every file under /usr/share and /etc that
xmllint accepts must come out with the same elements, attribute values and character data.

usage: system_xml_test.py PATH_TO_VOVOZE [--all] [--max-files N] [--max-seconds S] [--jobs J]
                          [--root DIR]... [--format-option OPTION]...

Without --all the run is bounded for CI: at most --max-files files (1000 by default), spread evenly
over the sorted list of candidates, and no new file once --max-seconds (120 by default) have
passed. --all checks every candidate. Exit status 1 when some file lost or changed something.

Input and output are both read with Python's expat and compared element by element: names,
attribute values and the text between child elements, each folded the way the reader folds white
space (runs of space, tab, carriage return and line feed to one space, trimmed), except inside
xml:space="preserve", where text must stay exactly as it was. Nothing is ever fetched: expat is
not given external entities or DTDs, xmllint runs with --nonet.

The reader changes a few things on purpose; a file whose only differences are these counts as
kept, and the summary lists such files apart under their cause:
  - comments, processing instructions and the document type are dropped; in folded text a
    comment or instruction inside a run of text separates the words on each side by a space;
  - a CDATA section becomes text: outside xml:space="preserve" its edges separate words, and
    the references in it are decoded together with the text around it;
  - references to entities declared in the internal subset are dropped, in text and in
    attribute values;
  - references to entities the document does not declare (they belong to an external DTD that
    is not read) are dropped;
  - attributes that only the DTD's declared defaults supply are missing.
The summary also counts the files that hold each of these constructs.

--format-option passes an option on to vovoze format (--format-option=--compact, or
--format-option=--encoding --format-option=UTF-16LE), to sweep its other layouts and encodings.
"""

import argparse
import collections
import concurrent.futures
import itertools
import os
import re
import subprocess
import sys
import tempfile
import time
import unittest
import xml.parsers.expat

# Extensions of XML files; any other file counts when its content starts like an XML document.
XML_EXTENSIONS = {
    ".xml", ".svg", ".xsd", ".xsl", ".xslt", ".glade", ".ui", ".policy", ".metainfo", ".pom",
    ".lang", ".rng", ".xhtml", ".rdf", ".wsdl", ".xbel", ".kml", ".gpx", ".devhelp2", ".its",
    ".loc", ".page", ".docbook", ".dbk", ".mml", ".xul", ".jnlp", ".tld", ".fo",
}
XML_STARTS = (b"<?xml", b"\xff\xfe<\x00?\x00x\x00m\x00l\x00", b"\xfe\xff\x00<\x00?\x00x\x00m\x00l")
FILE_TIMEOUT = 60
WHITE = re.compile(r"[ \t\r\n]+")  # XML's white space only: U+00A0 and the like are text
REFERENCE = re.compile(r"&(?:amp|lt|gt|quot|apos|#[0-9]+|#x[0-9A-Fa-f]+);")
PREDEFINED = {"amp": "&", "lt": "<", "gt": ">", "quot": '"', "apos": "'"}


def fold(text):
    return WHITE.sub(" ", text).strip(" ")


def decode_references(text):
    def one(m):
        name = m.group(0)[1:-1]
        if name in PREDEFINED:
            return PREDEFINED[name]
        try:
            return chr(int(name[2:], 16) if name[1] in "xX" else int(name[1:]))
        except (ValueError, OverflowError):
            return m.group(0)
    return REFERENCE.sub(one, text)


# --- the model of a document ----------------------------------------------------------------

class Element:
    """An element as read: its name, its written attributes and those its DTD's defaults give
    (ordered name-value pairs), whether xml:space preserve holds in it, and its content: Segment
    objects and child Elements in document order."""

    def __init__(self, name, attributes, defaulted, preserve):
        self.name = name
        self.attributes = attributes
        self.defaulted = defaulted
        self.preserve = preserve
        self.content = []


class Segment:
    """A piece of character data: kind is "text", "cdata", "entity" (an internal entity
    reference, text its replacement), "skipped" (an undeclared entity, text its name) or "mark"
    (text "comment" for a comment or processing instruction, "cdata" for a CDATA edge)."""

    def __init__(self, kind, text=""):
        self.kind = kind
        self.text = text


class Document:
    def __init__(self):
        self.root = None
        self.entities = {}  # internal general entities: name -> replacement text
        self.defaults = collections.defaultdict(dict)  # element -> attribute -> declared default
        # Constructs met that the reader drops or changes on purpose: "comment", "pi", "doctype",
        # "cdata", "entity", "undeclared", "defaults" (an attribute given by a declared default).
        self.constructs = set()


def read_document(data):
    """Reads bytes into a Document with expat. Internal entity references are not expanded but
    kept as segments, and declared attribute defaults are told apart from written attributes, so
    that the reader's handling of both can be modelled."""
    doc = Document()
    stack = []
    parser = xml.parsers.expat.ParserCreate()
    parser.ordered_attributes = True
    parser.specified_attributes = True
    parser.SetParamEntityParsing(xml.parsers.expat.XML_PARAM_ENTITY_PARSING_NEVER)
    cdata = [False]

    def add(segment):
        if stack:
            stack[-1].content.append(segment)

    def start(name, flat):
        attributes = list(zip(flat[0::2], flat[1::2]))
        written = {n for n, _ in attributes}
        defaulted = [(n, v) for n, v in doc.defaults[name].items() if n not in written]
        if defaulted:
            doc.constructs.add("defaults")
        # expat expands references in attribute values without a word: an attribute that holds
        # the replacement text of an entity is taken to hold a reference.
        if any(r and r in v for _, v in attributes for r in doc.entities.values()):
            doc.constructs.add("entity")
        preserve = stack[-1].preserve if stack else False
        space = dict(attributes + defaulted).get("xml:space")
        if space == "preserve":
            preserve = True
        elif space == "default":
            preserve = False
        element = Element(name, attributes, defaulted, preserve)
        if stack:
            stack[-1].content.append(element)
        else:
            doc.root = element
        stack.append(element)

    def characters(text):
        add(Segment("cdata" if cdata[0] else "text", text))

    def start_cdata():
        cdata[0] = True
        doc.constructs.add("cdata")
        add(Segment("mark", "cdata"))

    def end_cdata():
        cdata[0] = False
        add(Segment("mark", "cdata"))

    def mark(kind):
        def handler(*_):
            doc.constructs.add(kind)
            add(Segment("mark", "comment"))
        return handler

    def doctype(*_):
        doc.constructs.add("doctype")

    def entity_declaration(name, parameter, value, *_):
        if not parameter and value is not None:
            doc.entities[name] = value

    def attribute_declaration(element, attribute, kind, default, required):
        if default is not None:
            doc.defaults[element].setdefault(attribute, default)

    def skipped(name, parameter):
        # With a default handler set, expat reports references to internal entities here too
        # instead of expanding them.
        if parameter or not stack:
            return
        if name in doc.entities:
            doc.constructs.add("entity")
            add(Segment("entity", doc.entities[name]))
        else:
            doc.constructs.add("undeclared")
            add(Segment("skipped", name))

    parser.StartElementHandler = start
    parser.EndElementHandler = lambda name: stack.pop()
    parser.CharacterDataHandler = characters
    parser.StartCdataSectionHandler = start_cdata
    parser.EndCdataSectionHandler = end_cdata
    parser.CommentHandler = mark("comment")
    parser.ProcessingInstructionHandler = mark("pi")
    parser.StartDoctypeDeclHandler = doctype
    parser.EntityDeclHandler = entity_declaration
    parser.AttlistDeclHandler = attribute_declaration
    parser.DefaultHandler = lambda text: None
    parser.SkippedEntityHandler = skipped
    parser.ExternalEntityRefHandler = lambda *_: 1  # never fetched
    try:
        parser.Parse(data, True)
    except ValueError:
        # expat decodes only single-byte encodings of its own; Python's codecs do the others.
        if doc.root is not None:
            raise
        return read_document(recoded(data))
    return doc


def recoded(data):
    """A document in a multi-byte encoding expat lacks (Shift_JIS, EUC-JP, GB2312...) as UTF-8."""
    declaration = re.match(rb"<\?xml[^>]*?encoding\s*=\s*[\"']([A-Za-z0-9._-]+)[\"']", data)
    if not declaration:
        raise ValueError("an encoding expat cannot read, and no declaration naming it")
    text = data.decode(declaration.group(1).decode("ascii"))
    return (text[:declaration.start(1)] + "UTF-8" + text[declaration.end(1):]).encode("utf-8")


# What the reader drops or changes on purpose, named for the summary's counts. LENIENCES are
# those that can change the compared data, as switches of the expected data; the document type
# never does, and an instruction inside text breaks words as a comment does.
CONSTRUCTS = {
    "doctype": "document type declaration dropped",
    "comment": "comments dropped",
    "pi": "processing instructions dropped",
    "cdata": "CDATA sections read as text",
    "entity": "internal-subset entities: references dropped",
    "undeclared": "entities of the external DTD (not read): references dropped",
    "defaults": "attribute defaults of the DTD not applied",
}
LENIENCES = ("comment", "cdata", "entity", "undeclared", "defaults")
CAUSE_NAMES = {
    "comment": "a comment or processing instruction inside text became a word break",
    "cdata": "CDATA section as text: its edges break words, the references in it are decoded",
    "entity": "references to internal-subset entities dropped",
    "undeclared": "references to entities of the external DTD (not read) dropped",
    "defaults": "attributes that only the DTD's defaults give are missing",
}


def chunks(element, leniences):
    """The text runs between child elements, as the reader would give them under `leniences`."""
    runs, parts, broken = [], [], False
    for item in element.content + [None]:
        if item is None or isinstance(item, Element):
            text = "".join(parts)
            runs.append(text if element.preserve else fold(text))
            parts, broken = [], False
            continue
        if item.kind == "mark":
            # Outside preserve the reader joins the words of a run with single spaces, and a
            # comment, an instruction or a CDATA edge ends a word.
            broken = broken or item.text in leniences
            continue
        text = item.text
        if item.kind == "cdata" and "cdata" in leniences:
            text = decode_references(text)
        elif item.kind == "entity" and "entity" in leniences or item.kind == "skipped" and "undeclared" in leniences:
            text = ""
        elif item.kind == "skipped":
            text = f"&{text};"  # what it stands for is unknown; anything else is a change
        if broken and parts and not element.preserve:
            parts.append(" ")
        broken = False
        parts.append(text)
    return [r for r in runs if r]


def attributes(element, document, leniences):
    """The attributes as the reader would give them under `leniences`, values folded."""
    found = element.attributes + ([] if "defaults" in leniences else element.defaulted)
    result = {}
    for name, value in found:
        value = fold(value)
        if "entity" in leniences:
            # The reader drops the references; their expansion is taken out again.
            for replacement in document.entities.values():
                if replacement:
                    value = fold(value.replace(fold(replacement), ""))
        result[name] = value
    return result


def first_difference(expected, actual, leniences):
    """The first place where `actual` (the output) differs from `expected` (the input read
    under `leniences`), as text, or None."""
    e, a = expected.root, actual.root
    return compare(e, a, expected, leniences, "/" + (e.name if e else ""))


def compare(e, a, document, leniences, path):
    if e is None or a is None:
        return None if e is a else f"{path}: document element {'missing' if a is None else 'added'}"
    if e.name != a.name:
        return f"{path}: element <{a.name}> instead of <{e.name}>"
    expected_attributes = attributes(e, document, leniences)
    actual_attributes = attributes(a, None, ())
    for name in expected_attributes:
        if name not in actual_attributes:
            return f"{path}/@{name}: attribute lost"
        if expected_attributes[name] != actual_attributes[name]:
            return f"{path}/@{name}: {actual_attributes[name]!r} instead of {expected_attributes[name]!r}"
    for name in actual_attributes:
        if name not in expected_attributes:
            return f"{path}/@{name}: attribute added"
    expected_text, actual_text = chunks(e, leniences), chunks(a, ())
    if expected_text != actual_text:
        for i, (x, y) in enumerate(itertools.zip_longest(expected_text, actual_text)):
            if x != y:
                return f"{path}: text {i + 1}: {shorten(y)} instead of {shorten(x)}"
    expected_children = [c for c in e.content if isinstance(c, Element)]
    actual_children = [c for c in a.content if isinstance(c, Element)]
    counts = collections.Counter()
    for x, y in itertools.zip_longest(expected_children, actual_children):
        if x is None or y is None:
            return f"{path}: child <{(x or y).name}> {'lost' if y is None else 'added'}"
        counts[x.name] += 1
        found = compare(x, y, document, leniences, f"{path}/{x.name}[{counts[x.name]}]")
        if found:
            return found
    return None


def shorten(text, width=60):
    if text is None:
        return "nothing"
    return repr(text if len(text) <= width else text[:width] + "...")


def verdict(source, output):
    """How the output holds what the source holds: ("kept", (), None) when exactly;
    ("kept", causes, difference) when only the reader's deliberate changes `causes` stand
    between them, `difference` being the first one; ("lost", causes, difference) otherwise, the
    first difference that those changes do not explain. `source` is bytes or a Document."""
    expected = source if isinstance(source, Document) else read_document(source)
    actual = read_document(output)
    strict = first_difference(expected, actual, ())
    if strict is None:
        return "kept", (), None
    met = expected.constructs | ({"comment"} if "pi" in expected.constructs else set())  # both break words
    present = [c for c in LENIENCES if c in met]
    for size in range(1, len(present) + 1):
        for chosen in itertools.combinations(present, size):
            if first_difference(expected, actual, chosen) is None:
                return "kept", chosen, strict
    return "lost", tuple(present), first_difference(expected, actual, tuple(present))


# --- the sweep -------------------------------------------------------------------------------

def candidates(roots):
    found = []
    for root in roots:
        for folder, folders, files in os.walk(root):
            folders.sort()
            for name in files:
                path = os.path.join(folder, name)
                if os.path.islink(path) or not os.path.isfile(path):
                    continue
                if os.path.splitext(name)[1].lower() in XML_EXTENSIONS:
                    found.append(path)
                    continue
                try:
                    with open(path, "rb") as f:
                        start = f.read(64)
                except OSError:
                    continue
                if start.startswith(XML_STARTS[1:]) or start.lstrip(b"\xef\xbb\xbf").lstrip().startswith(XML_STARTS[0]):
                    found.append(path)
    return sorted(found)


def spread(paths, count):
    """`count` paths taken at even steps over the sorted list, so that a bounded run still
    covers every folder."""
    if count >= len(paths):
        return paths
    step = len(paths) / count
    return [paths[int(i * step)] for i in range(count)]


def xmllint_accepts(path):
    """Whether xmllint finds the file well-formed, without fetching anything."""
    try:
        p = subprocess.run(["xmllint", "--noout", "--nonet", path], capture_output=True, timeout=FILE_TIMEOUT,
                           stdin=subprocess.DEVNULL)
    except subprocess.TimeoutExpired:
        return False
    return p.returncode == 0


class Result:
    """What one file gave: status "refused" (by xmllint), "unreadable" (expat cannot decode it),
    "failed" (vovoze format failed or wrote something unreadable), "kept" or "lost"; the
    deliberate causes needed (kept) or present (lost); the first difference; the constructs the
    reader drops or changes on purpose that the file holds."""

    def __init__(self, status, causes=(), difference=None, constructs=()):
        self.status, self.causes, self.difference, self.constructs = status, causes, difference, constructs


def check(tool, path, options=()):
    if not xmllint_accepts(path):
        return Result("refused")
    with open(path, "rb") as f:
        source = f.read()
    try:
        expected = read_document(source)
    except (xml.parsers.expat.ExpatError, ValueError, LookupError) as e:
        return Result("unreadable", difference=str(e))
    env = {k: v for k, v in os.environ.items() if k not in ("VOVOZE_LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG")}
    env["VOVOZE_LANGUAGE"] = "en"
    try:
        p = subprocess.run([tool, "format", *options, path], capture_output=True, env=env, timeout=FILE_TIMEOUT,
                           stdin=subprocess.DEVNULL)
    except subprocess.TimeoutExpired:
        return Result("failed", difference=f"no answer within {FILE_TIMEOUT} s")
    if p.returncode != 0:
        message = p.stderr.decode("utf-8", "replace").strip().splitlines()
        return Result("failed", difference=f"exit {p.returncode}: {message[0] if message else ''}")
    try:
        status, causes, difference = verdict(expected, p.stdout)
    except xml.parsers.expat.ExpatError as e:
        return Result("failed", difference=f"the output is not well-formed: {e}")
    return Result(status, causes, difference, expected.constructs)


def run_all(tool, paths, jobs, max_seconds, options=()):
    """{path: Result} of the paths checked with `vovoze format OPTIONS`, `jobs` at a time; no new
    file is started once `max_seconds` (None: no limit) have passed."""
    results, started = {}, time.monotonic()
    with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
        pending, queue = {}, iter(paths)
        while True:
            while len(pending) < jobs * 2 and not (max_seconds and time.monotonic() - started > max_seconds):
                path = next(queue, None)
                if path is None:
                    break
                pending[pool.submit(check, tool, path, options)] = path
            if not pending:
                break
            done, _ = concurrent.futures.wait(pending, return_when=concurrent.futures.FIRST_COMPLETED)
            for future in done:
                results[pending.pop(future)] = future.result()
    return results, time.monotonic() - started


def summary(results, candidates_count, elapsed, out):
    """Prints the figures and every file that changed or lost something; returns the number of
    files that lost something."""
    by_status = collections.defaultdict(dict)
    for path, result in sorted(results.items()):
        by_status[result.status][path] = result
    accepted = len(results) - len(by_status["refused"])
    whole = [p for p, r in by_status["kept"].items() if not r.causes]
    explained = len(by_status["kept"]) - len(whole)
    lost = len(by_status["lost"]) + len(by_status["failed"])
    print(f"{candidates_count} candidate files, {len(results)} checked in {elapsed:.0f} s: {accepted} accepted by "
          f"xmllint, {len(by_status['unreadable'])} of them left out (expat cannot read them); {len(whole)} kept "
          f"whole; {explained} kept but for the reader's deliberate changes; {lost} lost or changed something",
          file=out)
    for path, result in by_status["unreadable"].items():
        print(f"    left out: {path}: {result.difference}", file=out)

    print("held by the files and dropped or changed on purpose by the reader (not losses):", file=out)
    for construct, name in CONSTRUCTS.items():
        count = sum(construct in r.constructs for r in results.values())
        print(f"    {name}: {count} files", file=out)

    explained_by = collections.defaultdict(list)
    for path, result in by_status["kept"].items():
        if result.causes:
            explained_by[" + ".join(CAUSE_NAMES[c] for c in result.causes)].append((path, result.difference))
    faults = collections.defaultdict(list)
    for path, result in itertools.chain(by_status["failed"].items(), by_status["lost"].items()):
        faults[fault_kind(result)].append((path, result.difference))
    for title, groups in (("changed by the reader's deliberate changes only", explained_by), ("LOST", faults)):
        for cause, files in sorted(groups.items(), key=lambda kv: (-len(kv[1]), kv[0])):
            print(f"{title}: {cause}: {len(files)} files", file=out)
            for path, difference in files:
                print(f"    {path}: {difference}", file=out)
    return lost


def fault_kind(result):
    """A short name grouping the faults of one kind."""
    if result.status == "failed":
        return "vovoze format failed: " + re.sub(r"^exit \d+: vovoze: [^:]*:\d+:\d+: ", "", result.difference)[:70]
    m = re.search(r": (attribute lost|attribute added|child <[^>]*> (lost|added)|element <)", result.difference)
    if m:
        return "child element " + m.group(2) if m.group(2) else m.group(1).rstrip(" <")
    return "attribute value changed" if "/@" in result.difference.split(": ")[0] else "text changed"


# --- checks of the comparison itself ---------------------------------------------------------

class Comparison(unittest.TestCase):
    """The comparison sees each kind of change, and tells each deliberate change of the reader
    apart from a loss."""

    CASES = [
        # source, output, (status, causes needed, first difference)
        ("<a>x  y</a>", "<a>x y</a>", ("kept", (), None)),
        ("<a b=' 1\t2 '/>", "<a b='1 2'/>", ("kept", (), None)),
        ("<a>x y</a>", "<a>x ?</a>", ("lost", (), "/a: text 1: 'x ?' instead of 'x y'")),
        ("<a>x&#160;y</a>", "<a>x y</a>", ("lost", (), "/a: text 1: 'x y' instead of 'x\\xa0y'")),
        ("<a xml:space='preserve'> x <b/></a>", "<a xml:space='preserve'> x \n\t<b/></a>",
         ("lost", (), "/a: text 1: ' x \\n\\t' instead of ' x '")),
        ("<a><b c='1'/></a>", "<a><b c='2'/></a>", ("lost", (), "/a/b[1]/@c: '2' instead of '1'")),
        ("<a><b c='1'/></a>", "<a><b/></a>", ("lost", (), "/a/b[1]/@c: attribute lost")),
        ("<a><b/><c/></a>", "<a><b/></a>", ("lost", (), "/a: child <c> lost")),
        ("<a>x<b/>y</a>", "<a>x<b/></a>", ("lost", (), "/a: text 2: nothing instead of 'y'")),
        ("<a>x<!--c-->y</a>", "<a>x y</a>", ("kept", ("comment",), "/a: text 1: 'x y' instead of 'xy'")),
        ("<a>x<?p?>y</a>", "<a>x y</a>", ("kept", ("comment",), "/a: text 1: 'x y' instead of 'xy'")),
        ("<a>x<![CDATA[&amp;]]>y</a>", "<a>x &amp; y</a>",
         ("kept", ("cdata",), "/a: text 1: 'x & y' instead of 'x&amp;y'")),
        ("<!DOCTYPE a [<!ENTITY e 'E'>]><a b='1&e;'>x&e;y</a>", "<a b='1'>xy</a>",
         ("kept", ("entity",), "/a/@b: '1' instead of '1E'")),
        ("<!DOCTYPE a SYSTEM 'a.dtd'><a>x&nbsp;</a>", "<a>x</a>",
         ("kept", ("undeclared",), "/a: text 1: 'x' instead of 'x&nbsp;'")),
        ("<!DOCTYPE a [<!ATTLIST b w CDATA '5'>]><a><b/></a>", "<a><b/></a>",
         ("kept", ("defaults",), "/a/b[1]/@w: attribute lost")),
        ("<!DOCTYPE a [<!ENTITY e 'E'>]><a>x&e;<!--c-->y</a>", "<a>x ?</a>",
         ("lost", ("comment", "entity"), "/a: text 1: 'x ?' instead of 'x y'")),
    ]

    def test_cases(self):
        for source, output, expected in self.CASES:
            with self.subTest(source=source):
                self.assertEqual(verdict(source.encode(), output.encode()), expected)


class Tool(unittest.TestCase):
    """Small documents through the built tool."""

    def format(self, source):
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "r.xml")
            with open(path, "wb") as f:
                f.write(source)
            result = check(TOOL, path)
        return result.status, result.causes, result.difference

    def test_every_construct_the_sweep_meets(self):
        source = ("<?xml version='1.0' encoding='ISO-8859-1'?>\n<!DOCTYPE r [<!ENTITY e 'E'>]>\n"
                  "<r a='\xe9&#x65e5;' xmlns:p='urn:p'><!-- c --><p:x>t\xe9xt &amp; &#x1F600;</p:x>"
                  "<y>a<![CDATA[<b> &amp;]]>&e;tail</y>mixed<z/>end</r>\n")
        self.assertEqual(self.format(source.encode("latin-1"))[:2], ("kept", ("cdata", "entity")))

    def test_preserved_text_is_kept_exactly(self):
        source = b"<a xml:space='preserve'>  x <b> y </b>  </a>"
        self.assertEqual(self.format(source), ("kept", (), None))


if __name__ == "__main__":
    arguments = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    arguments.add_argument("tool")
    arguments.add_argument("--all", action="store_true", help="every candidate, no time limit")
    arguments.add_argument("--max-files", type=int, default=1000)
    arguments.add_argument("--max-seconds", type=float, default=120)
    arguments.add_argument("--jobs", type=int, default=4)
    arguments.add_argument("--root", action="append", help="folders to search (default /usr/share and /etc)")
    arguments.add_argument("--format-option", action="append", default=[], metavar="OPTION",
                           help="passed to vovoze format, for example --format-option=--compact")
    options = arguments.parse_args()
    TOOL = os.path.abspath(options.tool)

    checks = unittest.TextTestRunner(verbosity=0).run(
        unittest.defaultTestLoader.loadTestsFromModule(sys.modules[__name__]))
    if not checks.wasSuccessful():
        sys.exit(1)
    found = candidates(options.root or ["/usr/share", "/etc"])
    chosen = found if options.all else spread(found, options.max_files)
    results, elapsed = run_all(TOOL, chosen, options.jobs, None if options.all else options.max_seconds,
                               options.format_option)
    sys.exit(1 if summary(results, len(found), elapsed, sys.stdout) else 0)
