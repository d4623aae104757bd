/*
 * Drives StrictChecker from outside, through Feed and Finish, and compares the message id, line
 * and column of the thrown EXMLParsingException with expected values. Check runs one document
 * through a fresh checker and Describe turns the outcome into text, so that one string comparison
 * covers acceptance, id and position together. Tables of faulty and well-formed documents go
 * through at several piece sizes, and two sweeps move a few bytes through every offset of the
 * block searches. The choice of vector width is a static setting read by checkers made later, so
 * the sweeps set it before calling Check and put it back to the default afterwards.
 */
#include <vovoze/input/detail/StrictChecker.h>

#include <vovoze/input/EXMLParsingException.h>
#include <vovoze/resources/detail/MessageTables.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

namespace {

using vovoze::detail::StrictChecker;

// What a caught violation says of itself. It travels in an optional, whose empty state means that
// the document was accepted.
struct Found {
    unsigned int id;
    unsigned int line;
    unsigned int column;
};

// Feeds `document` `chunk` characters at a time (0: whole) and returns the violation, if any.
std::optional<Found> Check(std::string_view document, unsigned int chunk, bool utf8 = true)
{
    // The checker is made anew in each call because it keeps state from piece to piece and is
    // finished by Finish. It also means that a preceding AllowWideScans takes effect here, since
    // that setting applies to checkers made after it.
    StrictChecker checker(utf8);
    try {
        // Zero needs a branch of its own: as a step in the loop below it would never advance `i`.
        if (chunk == 0) {
            checker.Feed(document);
        } else {
            // The substr call cuts the last piece to what is left, so the size need not divide the
            // length: 5 characters with `chunk` 2 are fed as 2, 2 and 1. The pieces are views into
            // `document`, with no copy made.
            for (std::size_t i = 0; i < document.size(); i += chunk) checker.Feed(document.substr(i, chunk));
        }
        // Finish belongs inside the try block, because some violations can only be known at the
        // end of the text. "<!-- only a comment -->" is 23 characters long and its missing root is
        // expected at column 24, just past the last one.
        checker.Finish();
    } catch (EXMLParsingException const& e) {
        // Only the checker's own exception becomes a result. Anything else thrown leaves this
        // function and fails the calling test instead of passing for a violation.
        return Found{e.MessageId(), e.Position().line, e.Position().column};
    }
    return std::nullopt;
}

// Gives both sides of a comparison the same form, for example "28123 at 2:6", so that a failed
// expectation prints something readable and an accepted document can be compared with a fault. The
// word "accepted" is also written out as the expected text in the two sweeps below, so it has to
// change in all these places together.
std::string Describe(std::optional<Found> const& found)
{
    if (!found) return "accepted";
    return std::to_string(found->id) + " at " + std::to_string(found->line) + ":" + std::to_string(found->column);
}

// Size 1 puts a piece boundary between every two characters, so every longer construct has to be
// carried over. Sizes 2 and 3 cut the same constructs at other places, and 0 hands over the whole
// text, where the quick ways that need a construct complete can take it. The outcome must not
// depend on which of these is used.
constexpr unsigned int kChunks[] = {1, 2, 3, 0};

// A faulty document with the one violation expected from it. The text is a C string and ends at
// its first NUL, so a raw NUL character cannot be tested through this table.
struct Bad {
    char const* what;
    char const* document;
    unsigned int id;
    unsigned int line;
    unsigned int column;
};

// One violation per case, with where it stands.
Bad const kBad[] = {
    // names
    {"element name starts with a digit", "<1a/>", 28128, 1, 2},
    {"attribute name starts with a hyphen", "<a -b='1'/>", 28128, 1, 4},
    {"end tag without name", "<a></ >", 28119, 1, 6},
    // characters
    {"control character in text", "<a>x\x01y</a>", 28129, 1, 5},
    {"control character in attribute", "<a b='\x02'/>", 28129, 1, 7},
    {"U+FFFE in text", "<a>\xEF\xBF\xBE</a>", 28129, 1, 4},
    {"character reference to NUL", "<a>&#0;</a>", 28136, 1, 4},
    {"character reference to a surrogate", "<a>&#xD800;</a>", 28136, 1, 4},
    // the XML declaration
    {"declaration after a blank", " <?xml version='1.0'?><a/>", 28130, 1, 2},
    {"declaration after a comment", "<!--c--><?xml version='1.0'?><a/>", 28130, 1, 9},
    {"declaration inside the root", "<a><?xml version='1.0'?></a>", 28130, 1, 4},
    {"declaration without version", "<?xml encoding='UTF-8'?><a/>", 28131, 1, 7},
    {"version 2.0", "<?xml version='2.0'?><a/>", 28131, 1, 16},
    {"standalone before encoding", "<?xml version='1.0' standalone='yes' encoding='UTF-8'?><a/>", 28131, 1, 38},
    {"standalone maybe", "<?xml version='1.0' standalone='maybe'?><a/>", 28131, 1, 33},
    {"encoding name with a blank", "<?xml version='1.0' encoding='UTF 8'?><a/>", 28131, 1, 31},
    {"pseudo-attributes without blank", "<?xml version='1.0'encoding='UTF-8'?><a/>", 28131, 1, 20},
    {"mismatched quotes", "<?xml version='1.0\"?><a/>", 28131, 1, 15},
    // attributes
    {"unquoted value", "<a b=c/>", 28132, 1, 6},
    {"less-than in value", "<a b='x<y'/>", 28133, 1, 8},
    {"duplicate attribute", "<a b='1' c='2' b='3'/>", 28134, 1, 16},
    {"duplicate among few", "<a a1='' a2='' a3='' a4='' a5='' a6='' a7='' a8='' a9='' a3=''/>", 28134, 1, 58},
    {"duplicate among many",
     "<a a1='' a2='' a3='' a4='' a5='' a6='' a7='' a8='' a9='' b1='' b2='' b3='' b4='' b5='' b6='' b7='' b8='' b9='' "
     "a3=''/>",
     28134, 1, 112},
    {"no blank between attributes", "<a b='1'c='2'/>", 28155, 1, 9},
    {"attribute without equal sign", "<a b 'x'/>", 28116, 1, 6},
    // references
    {"ampersand alone", "<a>x & y</a>", 28135, 1, 6},
    {"reference without semicolon", "<a>&amp</a>", 28135, 1, 4},
    {"hexadecimal reference in capitals", "<a>&#X41;</a>", 28135, 1, 4},
    {"undeclared entity", "<a>&nbsp;</a>", 28137, 1, 4},
    {"undeclared entity in attribute", "<a b='&nbsp;'/>", 28137, 1, 7},
    {"undeclared entity, internal subset only", "<!DOCTYPE a [<!ENTITY e 'x'>]><a>&f;</a>", 28137, 1, 34},
    {"undeclared entity, standalone with external subset",
     "<?xml version='1.0' standalone='yes'?><!DOCTYPE a SYSTEM 'a.dtd'><a>&f;</a>", 28137, 1, 69},
    // comments, CDATA end, processing instructions
    {"double hyphen in comment", "<a><!-- a -- b --></a>", 28138, 1, 11},
    {"comment ending in three hyphens", "<a><!-- a ---></a>", 28138, 1, 11},
    {"CDATA end in text", "<a>x]]>y</a>", 28139, 1, 5},
    {"CDATA end at the start of text", "<a>]]></a>", 28139, 1, 4},
    {"target XML in capitals", "<?XML version='1.0'?><a/>", 28140, 1, 1},
    {"target xMl in content", "<a><?xMl x?></a>", 28140, 1, 4},
    {"PI without target", "<a><? x?></a>", 28154, 1, 6},
    {"PI target glued to content", "<a><?t#x?></a>", 28154, 1, 7},
    // the document's structure
    {"text before the root", "x<a/>", 28144, 1, 1},
    {"text after the root", "<a/>\n x", 28144, 2, 2},
    {"reference after the root", "<a/>&amp;", 28144, 1, 5},
    {"CDATA before the root", "<![CDATA[x]]><a/>", 28144, 1, 1},
    {"two roots", "<a/><b/>", 28145, 1, 5},
    {"no root", "<!-- only a comment -->", 28146, 1, 24},
    {"open element at the end", "<a><b></b>", 28122, 1, 11},
    {"mismatched end tag", "<a>\n<b></c></a>", 28123, 2, 6},
    {"end tag with attribute", "<a></a b='1'>", 28120, 1, 8},
    {"unknown declaration", "<a><!FOO></a>", 28153, 1, 4},
    {"tag interrupted", "<a <b/></a>", 28109, 1, 4},
    {"unfinished comment", "<a/><!-- x", 28111, 1, 5},
    {"unfinished CDATA", "<a><![CDATA[x", 28125, 1, 4},
    {"unfinished tag", "<a><b x='1'", 28110, 1, 4},
    // namespaces
    {"unbound element prefix", "<p:a/>", 28141, 1, 2},
    {"unbound attribute prefix", "<a q:b='1'/>", 28141, 1, 4},
    {"unbound prefix of a plain tag", "<a><b><p:c></p:c></b></a>", 28141, 1, 8},
    {"prefix out of scope", "<a><b xmlns:p='u'/><p:c/></a>", 28141, 1, 21},
    {"empty prefixed declaration", "<a xmlns:p=''/>", 28142, 1, 4},
    {"xml bound elsewhere", "<a xmlns:xml='urn:x'/>", 28142, 1, 4},
    {"xmlns declared", "<a xmlns:xmlns='urn:x'/>", 28142, 1, 4},
    {"default bound to the xml namespace", "<a xmlns='http://www.w3.org/XML/1998/namespace'/>", 28142, 1, 4},
    {"element with xmlns prefix", "<xmlns:a xmlns:p='u'/>", 28142, 1, 2},
    {"two colons", "<a:b:c xmlns:a='u'/>", 28143, 1, 2},
    {"colon first", "<:a/>", 28143, 1, 2},
    {"colon in PI target", "<a><?p:t x?></a>", 28143, 1, 6},
    {"same expanded attribute", "<a xmlns:p='u' xmlns:q='u' p:x='1' q:x='2'/>", 28134, 1, 36},
    // document type declaration
    {"doctype after the root", "<a/><!DOCTYPE a>", 28149, 1, 5},
    {"second doctype", "<!DOCTYPE a><!DOCTYPE a><a/>", 28149, 1, 13},
    {"doctype without blank", "<!DOCTYPEa><a/>", 28147, 1, 10},
    {"element declaration without content model", "<!DOCTYPE a [<!ELEMENT a>]><a/>", 28147, 1, 25},
    {"mixed content with names needs a star", "<!DOCTYPE a [<!ELEMENT a (#PCDATA|b)>]><a/>", 28147, 1, 37},
    {"choice and sequence mixed", "<!DOCTYPE a [<!ELEMENT a (b,c|d)>]><a/>", 28147, 1, 30},
    {"attribute list with bad type", "<!DOCTYPE a [<!ATTLIST a b STRING #IMPLIED>]><a/>", 28147, 1, 28},
    {"attribute default with less-than", "<!DOCTYPE a [<!ATTLIST a b CDATA 'x<y'>]><a/>", 28133, 1, 36},
    {"entity value with a lone ampersand", "<!DOCTYPE a [<!ENTITY e 'x & y'>]><a/>", 28135, 1, 28},
    {"parameter reference inside a declaration", "<!DOCTYPE a [<!ENTITY % p 'CDATA'><!ATTLIST a b %p; #IMPLIED>]><a/>",
     28148, 1, 49},
    {"parameter reference in an entity value", "<!DOCTYPE a [<!ENTITY % p 'x'><!ENTITY e '%p;'>]><a/>", 28148, 1, 43},
    {"public id with a bad character", "<!DOCTYPE a PUBLIC 'a{b' 'a.dtd'><a/>", 28147, 1, 22},
    {"notation name with a colon", "<!DOCTYPE a [<!NOTATION n:x SYSTEM 'x'>]><a/>", 28143, 1, 25},
    {"comment in the subset with double hyphen", "<!DOCTYPE a [<!-- a -- b -->]><a/>", 28138, 1, 21},
    {"stray text in the subset", "<!DOCTYPE a [ x ]><a/>", 28147, 1, 15},
    {"undeclared parameter entity, standalone", "<?xml version='1.0' standalone='yes'?><!DOCTYPE a [%p;]><a/>", 28137,
     1, 52},
    // entities used
    {"reference to an unparsed entity",
     "<!DOCTYPE a [<!NOTATION n SYSTEM 'n'><!ENTITY e SYSTEM 'e' NDATA n>]><a>&e;</a>", 28151, 1, 73},
    {"external entity in an attribute", "<!DOCTYPE a [<!ENTITY e SYSTEM 'e.xml'>]><a b='&e;'/>", 28151, 1, 48},
    {"entity with less-than in an attribute", "<!DOCTYPE a [<!ENTITY e '&#60;'>]><a b='&e;'/>", 28133, 1, 41},
    {"recursive entity", "<!DOCTYPE a [<!ENTITY e '&f;'><!ENTITY f '&e;'>]><a>&e;</a>", 28150, 1, 53},
    {"entity opening an element", "<!DOCTYPE a [<!ENTITY e '<b>'>]><a>&e;</b></a>", 28152, 1, 36},
    {"entity closing an element", "<!DOCTYPE a [<!ENTITY e '</a>'>]><a>&e;", 28152, 1, 37},
    {"entity with an undeclared reference", "<!DOCTYPE a [<!ENTITY e '&f;'>]><a>&e;</a>", 28137, 1, 36},
    {"entity with a lone ampersand by reference", "<!DOCTYPE a [<!ENTITY e '&#38;'>]><a>&e;</a>", 28135, 1, 38},
};

// Faults in the content of the root element, where most of a document's tags, references and
// comments stand, and where the checker takes the common ones on a short way of their own.
Bad const kBelowRoot[] = {
    {"end tag of another element", "<r>\n <a></b></r>", 28123, 2, 7},
    {"end tag of the root too soon", "<r><a></r>", 28123, 1, 9},
    {"long end tag of another element",
     "<r><abcdefghijklmnopqrstuvwxyz0123456789></abcdefghijklmnopqrstuvwxyz0123456788></r>", 28123, 1, 44},
    {"no blank before an attribute", "<r><a b='1'c='2'/></r>", 28155, 1, 12},
    {"slash not closing the tag", "<r><a / ></r>", 28155, 1, 7},
    {"unquoted value", "<r><a b=1/></r>", 28132, 1, 9},
    {"duplicate attribute", "<r>\n<a b='1' c='2' b='3'/></r>", 28134, 2, 16},
    {"many attributes, one twice",
     "<r><a a1='' a2='' a3='' a4='' a5='' a6='' a7='' a8='' a9='' b1='' b2='' b3='' b4='' b5='' b6='' b7='' b8='' "
     "a5=''/></r>",
     28134, 1, 109},
    {"duplicate after namespace expansion", "<r xmlns:p='u' xmlns:q='u'><a p:b='1' q:b='2'/></r>", 28134, 1, 39},
    // a tag of the same names as the one before it, in the text read whole
    {"less-than in a value of a tag like the last", "<r><a b='1' c='2'/><a b='3' c='<'/> text after the tags</r>",
     28133, 1, 32},
    {"undeclared entity in a tag like the last", "<r><a b='1'/><a b='&e;'/> text after the tags</r>", 28137, 1, 20},
    {"bad reference in a tag of several attributes like the last",
     "<r><a b='1' c='2' d='3'/><a b='x&lt;y' c='&#1;' d='3'/> text after the tags, long enough to be read in "
     "blocks</r>",
     28136, 1, 43},
    {"less-than far into a value of a tag like the last",
     "<r><a b='1' c='2' d='3'/><a b='1' c='2' d='a value long enough to go on past the bytes read at once, then <'/> "
     "text after the tags, long enough to be read in blocks</r>",
     28133, 1, 107},
    {"a tag like the last with one more attribute", "<r><a b='1'/><a b='1' b='2'/> text after the tags</r>", 28134, 1,
     23},
    {"a tag like the last, its names now one namespace",
     "<r xmlns:p='u' xmlns:q='v'><a p:b='1' q:b='2'/><e xmlns:q='u'><a p:b='1' q:b='2'/></e> text after</r>", 28134, 1,
     74},
    {"a tag like the last, its prefix no longer bound",
     "<r><e xmlns:p='u'><a p:b='1'/></e><a p:b='1'/> text after the tags</r>", 28141, 1, 38},
    {"unbound element prefix", "<r><p:a/></r>", 28141, 1, 5},
    {"unbound attribute prefix", "<r><a p:b='1'/></r>", 28141, 1, 7},
    {"colon at the end of a name", "<r><a: b='1'/></r>", 28143, 1, 5},
    {"two colons in a name", "<r xmlns:p='u'><p:a:b/></r>", 28143, 1, 17},
    {"namespace declared empty", "<r><a xmlns:p=''/></r>", 28142, 1, 7},
    {"xml:space of another value", "<r><a xml:space='keep'/></r>", 28117, 1, 17},
    {"undeclared entity in a value", "<r><a b='x&e;'/></r>", 28137, 1, 11},
    {"reference to an illegal character in a value", "<r><a b='&#1;'/></r>", 28136, 1, 10},
    {"reference beyond Unicode in a value", "<r><a b='&#4294967306;'/></r>", 28136, 1, 10},
    {"ampersand alone in a value", "<r><a b='x & y'/></r>", 28135, 1, 12},
    {"less-than in a value", "<r><a b='x<y'/></r>", 28133, 1, 11},
    {"control character in a value", "<r><a b='x\x01y'/></r>", 28129, 1, 11},
    {"U+FFFF in a value", "<r><a b='x\xEF\xBF\xBFy'/></r>", 28129, 1, 11},
    {"double hyphen in a comment", "<r><!-- a -- b --></r>", 28138, 1, 11},
    {"hyphen before the end of a comment", "<r><!-- a ---></r>", 28138, 1, 11},
    {"control character in a comment", "<r><!-- \x02 --></r>", 28129, 1, 9},
    {"double hyphen in a long comment", "<r><!-- a comment long enough to be read in blocks -- x --></r>", 28138, 1,
     52},
    {"hyphen before the end of a long comment", "<r><!-- a comment long enough to be read in blocks ---></r>", 28138, 1,
     52},
    {"control character in a long comment", "<r><!-- a comment long enough to be read in blocks \x01 x --></r>", 28129,
     1, 52},
    {"U+FFFE in a long comment", "<r><!-- a comment long enough to be read in blocks \xEF\xBF\xBE x --></r>", 28129, 1,
     52},
    {"CDATA end in text", "<r><a>x]]>y</a></r>", 28139, 1, 8},
    {"CDATA end right after a CDATA section", "<r>x<![CDATA[ a ]]>]]></r>", 28139, 1, 20},
    {"control character in a CDATA section", "<r><![CDATA[ a \x01 b ]]></r>", 28129, 1, 16},
    {"U+FFFF in a CDATA section", "<r><![CDATA[ a \xEF\xBF\xBF b ]]></r>", 28129, 1, 16},
    {"character reference beyond Unicode", "<r>&#x110000;</r>", 28136, 1, 4},
    // in text long enough to be read in blocks
    {"three-digit reference to a control", "<r>text before the reference &#023; and after it, long enough</r>", 28136,
     1, 30},
    {"predefined entity without semicolon", "<r>text before the reference &lt x and after it, long enough</r>", 28135,
     1, 30},
    {"control character after tabs and carriage returns",
     "<r>text\tbefore\r\nthe control, long enough to be read in blocks,\t\r \x0B and after it</r>", 28129, 2, 50},
    {"the entity last used, without its semicolon",
     "<!DOCTYPE r [<!ENTITY e 'x'>]><r>&e; &e x, text long enough to be read in blocks</r>", 28135, 1, 38},
    {"CDATA end right after references", "<r>text before the reference &lt;&#233;]]> and after it, long enough</r>",
     28139, 1, 40},
    {"reference beyond Unicode after good ones",
     "<r>text before the reference &#99; &#x41; and &#9999999999; after it, long enough</r>", 28136, 1, 47},
    {"entity not balanced below the root", "<!DOCTYPE r [<!ENTITY e '<a>'>]><r><b>&e;</b></r>", 28152, 1, 39},
    {"text after the root closes", "<r><a/></r>x", 28144, 1, 12},
};

// A case added to either table must give the same id and position at all the piece sizes. A
// document with two faults is only suitable if the same one is found first whether the text comes
// whole or one character at a time.
TEST(StrictChecker, EachViolationWithItsIdAndPositionAtEveryChunkSize)
{
    // A generic lambda, because the two tables are arrays of different lengths and therefore of
    // different types. Taking them by reference keeps the array type that the range-based loop
    // needs.
    auto run = [](auto const& table) {
        for (Bad const& c : table) {
            for (unsigned int chunk : kChunks) {
                std::optional<Found> found = Check(c.document, chunk);
                // A document wrongly accepted fails here too, as "accepted" differs from any id
                // and position. The expectation does not end the test, so one run shows all the
                // cases that fail, each with its name and piece size.
                EXPECT_EQ(Describe(found), Describe(Found{c.id, c.line, c.column}))
                    << c.what << " (chunk " << chunk << ")";
            }
        }
    };
    run(kBad);
    run(kBelowRoot);
}

// Well-formed documents near the rules' edges.
char const* const kGood[] = {
    "<a/>",
    "<?xml version='1.0'?><a/>",
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>\n<a/>\n",
    "<?xml version = '1.1' ?><a/>",
    "<?xml-stylesheet href='s.xsl'?><a/>",
    "<a b=\"'\" c='\"' d='&lt;&#x3C;&#60;'>&amp;&quot;&apos;&gt;]]&gt;] ]></a>",
    "<a><![CDATA[<not a tag> & ]] ]]></a>",
    "<a><!-- - single hyphens - --><!----></a>",
    "<a>\xC3\xA9t\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80</a>",
    "<\xC3\xA9l\xC3\xA9ment attr\xC2\xB7x='1'/>",
    "<a\n  b='1'\n  c='2'\n/>",
    "<a xmlns='urn:d' xmlns:p='urn:p'><p:b p:c='1' c='2'/><c xmlns=''/></a>",
    "<a xml:lang='fr' xmlns:xml='http://www.w3.org/XML/1998/namespace'/>",
    "<a xmlns:p='u' xmlns:q='v' p:x='1' q:x='2'/>",
    "<!DOCTYPE a SYSTEM 'a.dtd'><a>&undeclared;</a>",
    "<!DOCTYPE a [%pe;]><a>&undeclared;</a>",
    "<!DOCTYPE a [\n"
    "  <!ELEMENT a (#PCDATA|b)*>\n"
    "  <!ELEMENT b (c,(d|e)+,f?)*>\n"
    "  <!ELEMENT c EMPTY><!ELEMENT d ANY><!ELEMENT e (#PCDATA)>\n"
    "  <!ATTLIST a x CDATA #IMPLIED y (one|two) 'one' z NOTATION (n) #REQUIRED w ID #FIXED 'i'>\n"
    "  <!NOTATION n PUBLIC 'pub-id'>\n"
    "  <!ENTITY e 'text &#38;amp; <b>bold</b>'>\n"
    "  <!ENTITY % p '<!ENTITY q \"from p\">'>\n"
    "  %p;\n"
    "  <!ENTITY x SYSTEM 'x.xml'>\n"
    "  <!ENTITY u PUBLIC '-//x//y' 'u.bin' NDATA n>\n"
    "  <?pi in subset ]> ?>\n"
    "  <!-- comment with ]> inside -->\n"
    "  <!ATTLIST b t CDATA ']>'>\n"
    "]>\n"
    "<a y='two' z='n'>&e; &x; &q;</a>",
    "<!DOCTYPE a [<!ENTITY e '&#60;b/>'>]><a>&e;&e;</a>",
    "<!DOCTYPE a [<!ENTITY lt '&#38;#60;'>]><a>&lt;</a>",
    "<r><a></a ></r>",
    "<r><![CDATA[ a ] ]] <x> & ]]]></r>",
    "<r><!-- a comment - long\nenough - to be read\tin blocks, \xEF\xBF\xBD - x --></r>",
    "<r>text\twith tabs\r\nand carriage returns,\t\tlong enough to be read in blocks\r\n<a>\t</a>\r</r>",
    "<r>text before the reference &#0099; and &#999;&gt;&lt;&#100; after it, long enough</r>",
    "<!DOCTYPE r [<!ENTITY e 'x'><!ENTITY f 'y'>]><r>&e;<a>&e;&f;&e;</a></r>",
    "<!DOCTYPE r [<!ENTITY e 'x'><!ENTITY ef 'y'>]><r>&e; &ef; &e; &ef;&ef; text after, long enough to be read</r>",
    "<r><\xC3\xA9t\xC3\xA9 \xC3\xA0='1'></\xC3\xA9t\xC3\xA9></r>",
    "<r><abcdefghijklmnopqrstuvwxyz0123456789 a='1'></abcdefghijklmnopqrstuvwxyz0123456789></r>",
    "<r xmlns:p='u'><p:a p:b='&lt;&#x41;&#65;&amp;&quot;&apos;&gt;' c = \"'>\"/><!-- - --></r>",
};

TEST(StrictChecker, WellFormedDocumentsPassAtEveryChunkSize)
{
    for (char const* document : kGood) {
        for (unsigned int chunk : kChunks) {
            std::optional<Found> found = Check(document, chunk);
            // `found` is dereferenced in the message although it is empty in the good case. That
            // is valid because the macro evaluates what is streamed into it only when the
            // expectation fails, and then there is a violation to print.
            EXPECT_FALSE(found) << document << " (chunk " << chunk << "): id " << found->id << " at " << found->line
                                << ":" << found->column;
        }
    }
}

TEST(StrictChecker, CharacterDataIsSearchedAlikeAtEveryOffsetWithEitherVectorWidth)
{
    // The search of character data reads 16, 32 or 64 bytes a step and passes over plain
    // references in the same step: each byte to look at, put at every offset of those steps
    // (and of the last bytes of the text, read one at a time), is found where it stands.
    struct Case {
        char const* what;
        char const* bytes;
        unsigned int id;  // 0: well-formed
    };
    // The expected position is that of the first byte of `bytes`, so a faulty case must begin with
    // its fault: "]]>" is reported at its first bracket, U+FFFF at the first of its three bytes. A
    // well-formed case must leave the element structure balanced, as "<b>&gt;</b>" does.
    Case const cases[] = {
        {"control character", "\x01", 28129},     {"CDATA end", "]]>", 28139},
        {"U+FFFF", "\xEF\xBF\xBF", 28129},        {"reference to NUL", "&#0;", 28136},
        {"a plain reference", "&lt;", 0},         {"a three-digit reference", "&#233;", 0},
        {"a predefined entity", "&amp;", 0},      {"a bracket", "]x]", 0},
        {"a byte order mark", "\xEF\xBB\xBF", 0}, {"an element", "<b>&gt;</b>", 0},
    };
    // It is 73 bytes long with its line feed at index 11, so the text before the tested bytes
    // holds none, one or two line feeds depending on the offset, and the line count is tested
    // along with the column.
    std::string const filler = "some text; \nwith a line end, and more words to fill several blocks of it ";
    for (bool wide : {true, false}) {
        // Must come before the calls of Check, whose checkers take over the setting when they are
        // made.
        StrictChecker::AllowWideScans(wide);
        for (Case const& c : cases) {
            // 150 offsets cover more than two steps of 64 bytes, so the tested bytes stand at
            // every place within a step and also lie across the border between two steps.
            for (unsigned int offset = 0; offset < 150; ++offset) {
                // Three copies make 219 bytes, enough for the largest offset, 149. Beyond 219
                // substr would return fewer bytes than asked for and the column computed from
                // `offset` would no longer be right, so a higher bound needs more filler.
                std::string before = (filler + filler + filler).substr(0, offset);
                std::string document = "<r>" + before + c.bytes + filler + "</r>";
                std::size_t lineEnd = before.rfind('\n');
                auto line = static_cast<unsigned int>(1 + std::count(before.begin(), before.end(), '\n'));
                unsigned int column =
                    static_cast<unsigned int>(lineEnd == std::string::npos ? 4 + offset : offset - lineEnd);
                // Pieces of 61 bytes put borders inside the tested bytes at some offsets. At
                // offset 57 the "]]>" begins at index 60 of the document, so its first bracket
                // ends the first piece and the other two characters come with the second.
                for (unsigned int chunk : {0u, 61u}) {
                    std::string expected = c.id ? Describe(Found{c.id, line, column}) : "accepted";
                    EXPECT_EQ(Describe(Check(document, chunk)), expected)
                        << c.what << " at offset " << offset << " (chunk " << chunk << ", wide " << wide << ")";
                }
            }
        }
    }
    // The loop ends with the narrow search selected. As the setting is static, it would otherwise
    // stay so for the checkers of the tests that run later in the same process.
    StrictChecker::AllowWideScans(true);
}

TEST(StrictChecker, ValuesOfATagLikeTheLastAreReadAlikeAtEveryOffsetWithEitherVectorWidth)
{
    // A tag of the shape of the one before has only its values read, in steps of 16, 32 or 64
    // bytes (one at a time near the end of the text): each byte to look at, at every offset of
    // the middle value, in single and in double quotes, is found where it stands.
    struct Case {
        char const* what;
        char const* bytes;  // "%" stands for the quote that does not close the value
        unsigned int id;    // 0: well-formed
    };
    Case const cases[] = {
        {"less-than", "<", 28133},         {"control character", "\x02", 28129},
        {"U+FFFE", "\xEF\xBF\xBE", 28129}, {"reference to a control", "&#1;", 28136},
        {"a plain reference", "&gt;", 0},  {"a predefined entity", "&quot;", 0},
        {"the other quote", "%", 0},       {"a greater-than and a tab", ">\t", 0},
        {"U+FEFF", "\xEF\xBB\xBF", 0},     {"a hexadecimal reference", "&#x41;", 0},
    };
    std::string const words = "words of a value, long enough to cross the steps of the search twice or more ";
    for (bool wide : {true, false}) {
        StrictChecker::AllowWideScans(wide);
        for (char quote : {'\'', '"'}) {
            // A string rather than the bare character, because adding a char to a string literal
            // would move the pointer instead of appending the quote.
            std::string const q(1, quote);
            for (Case const& c : cases) {
                std::string bytes = c.bytes;
                // The quote of the other kind is ordinary text inside the value. A search that
                // stopped at either quote without telling them apart would take it for the end of
                // the value.
                if (bytes == "%") bytes = quote == '"' ? "'" : "\"";
                for (unsigned int offset = 0; offset < 140; ++offset) {
                    std::string before = (words + words).substr(0, offset);
                    // The first tag has the names, blanks and quotes that the second one repeats,
                    // so that the second has the shape just taken and differs only in its values.
                    // If the quote or the spacing differed between them, the tag would not match
                    // that shape. The first value grows from 0 to 22 bytes with the offset, which
                    // also shifts where the middle value begins.
                    std::string head = "<r><a b=" + q + "1" + q + " c=" + q + "2" + q + " d=" + q + "3" + q +
                                       "/>\n<a b=" + q + words.substr(0, offset % 23) + q + " c=" + q;
                    // Far from the end of the text, and near it.
                    for (std::string const& after :
                         {std::string("/>") + words + words + "</r>", std::string("/></r>")}) {
                        // The "x" keeps the tested bytes from touching the closing quote. What
                        // follows the last value is either 160 bytes, room for whole steps to be
                        // read beyond the tag, or only the 6 bytes of "/></r>", where the text
                        // ends too soon for that.
                        std::string document = head + before + bytes + "x" + q + " d=" + q + "4" + q + after;
                        // `head` ends just before the middle value, so its size is the index where
                        // that value starts, and the distance from the line feed is the column. At
                        // offset 0 the second line begins with 11 characters up to the opening
                        // quote, giving column 12. At offset 5 the first value has 5 bytes as
                        // well, and the column is 17 + 5 = 22.
                        auto column = static_cast<unsigned int>(head.size() - head.rfind('\n') + offset);
                        std::string expected = c.id ? Describe(Found{c.id, 2, column}) : "accepted";
                        // With pieces of 97 bytes the second tag is cut at many offsets and has to
                        // be completed from the next piece. At offset 52 the tested bytes begin at
                        // index 95, so the last of the three bytes of U+FFFE arrives in the second
                        // piece.
                        for (unsigned int chunk : {0u, 97u}) {
                            EXPECT_EQ(Describe(Check(document, chunk)), expected)
                                << c.what << " at offset " << offset << " in " << q << " (chunk " << chunk << ", wide "
                                << wide << ", " << after.size() << " bytes after)";
                        }
                    }
                }
            }
        }
    }
    StrictChecker::AllowWideScans(true);
}

TEST(StrictChecker, Windows1252TextReadsEveryByteAsOneCharacter)
{
    // 0xE9 is a letter in Windows-1252 and 0x80 the euro sign, a name character; 0x97 is a
    // dash, which is none.
    EXPECT_FALSE(Check("<\xE9l\xE9ment\x80/>", 0, false));
    // The literal is split because a hexadecimal escape takes in all the hexadecimal digits that
    // follow it: written together, "\x97a" would be read as one escape and not as the dash
    // followed by the letter.
    std::optional<Found> found = Check(
        "<\x97"
        "a/>",
        0, false);
    // This has to end the test on failure, since the next line reads through `found`, which is
    // undefined for an empty optional.
    ASSERT_TRUE(found);
    EXPECT_EQ(found->id, 28128u);
    // The bytes that are a U+FFFE in UTF-8 are three letters here.
    EXPECT_FALSE(Check("<a>\xEF\xBF\xBE</a>", 0, false));
}

TEST(StrictChecker, EntitiesNestedTooDeepAreAFaultNotAnOverflow)
{
    // Each entity refers to the next; the reference in the root stands at line 1, column `at`.
    auto chain = [](unsigned int count) {
        // For a count of 2 the declarations are e0 as "&e1;", e1 as "&e2;" and e2 as "x". A
        // reference to an entity declared further on is allowed in an entity value, because it is
        // only followed when the entity is used. The last entity holds plain text, so the chain
        // has no undeclared name and no recursion, and its depth is the only possible fault.
        std::string subset;
        for (unsigned int i = 0; i < count; ++i)
            subset += "<!ENTITY e" + std::to_string(i) + " '&e" + std::to_string(i + 1) + ";'>";
        subset += "<!ENTITY e" + std::to_string(count) + " 'x'>";
        return "<!DOCTYPE r [" + subset + "]><r>&e0;</r>";
    };
    std::string deep = chain(20000);
    // find counts from 0 and columns from 1, and three more characters pass over "<r>": the sum is
    // the column of the "&" in the root. The fault is expected there, at the reference in the
    // document itself, however deep in the chain it is met. The text has no line feed, so the line
    // is 1.
    unsigned int at = static_cast<unsigned int>(deep.find("<r>")) + 4;
    for (unsigned int chunk : {0u, 3u}) {
        EXPECT_EQ(Describe(Check(deep, chunk)), Describe(Found{28157, 1, at})) << chunk;
        // A count of 255 makes 256 entities, e0 to e255, each within the one before, and must
        // still pass. Lowering the permitted depth below that breaks this line, while raising it
        // needs enough stack for the nested checks.
        EXPECT_FALSE(Check(chain(255), chunk)) << chunk;
    }
}

TEST(StrictChecker, LongConstructsFedByteByByteStayLinear)
{
    // A comment, a text and an attribute of a megabyte each, fed a character at a time: the
    // search for each end goes on from where it stopped.
    std::string big(1 << 20, 'x');
    // One construct of each kind that is held or streamed differently: the tag and the comment
    // must be seen whole and are kept until they end, while the character data is checked as it
    // passes.
    std::string document = "<a b='" + big + "'><!--" + big + "-->" + big + "</a>";
    StrictChecker checker(true);
    // If each call searched the kept text again from its start, a construct of 2^20 characters
    // would cost about 2^39 character reads. Such a change would show as a very long run rather
    // than as a failed expectation.
    for (std::size_t i = 0; i < document.size(); ++i) checker.Feed(std::string_view(document).substr(i, 1));
    EXPECT_NO_THROW(checker.Finish());
}

TEST(StrictChecker, EveryViolationHasItsTextInEachTable)
{
    // The loop relies on the ids between the two constants being consecutive: a number in the
    // range without a text fails. An id added after the last one is covered only once the upper
    // bound is moved to it.
    for (unsigned int id = vovoze::detail::kStrictBadName; id <= vovoze::detail::kStrictEntityTooDeep; ++id) {
        for (unsigned int language :
             {vovoze::detail::kLanguageFrench, vovoze::detail::kLanguageGerman, vovoze::detail::kLanguageEnglish}) {
            // A new string for each lookup, so that a text left over from the previous id or
            // language cannot satisfy the check that it is not empty.
            Chaine text;
            EXPECT_TRUE(vovoze::detail::LoadMessageText(id, language, text)) << id << " in " << language;
            EXPECT_FALSE(text.IsEmpty()) << id << " in " << language;
        }
    }
}

}  // namespace
