#include <vovoze/input/detail/TemplateMatcher.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

using vovoze::detail::TemplateMatcher;

namespace {

// A stack driven by a script: a letter opens an element of that name, "." closes the top. Each
// opened element gets a new serial number, as the parser gives them.
class ScriptedStack {
public:
    void Open(char name)
    {
        stack.Push(EXMLParserData(Chaine(std::string(1, name).c_str())));
        serials.push_back(++last);
    }
    void Close()
    {
        stack.RemoveTop();
        serials.pop_back();
    }
    Pile<EXMLParserData> stack;
    std::vector<std::uint64_t> serials;
    std::uint64_t last = 0;
};

}  // namespace

TEST(TemplateMatcher, AgreesWithTheTemplateAfterEveryStep)
{
    // The matcher keeps what it worked out for the lower entries; closing an element and opening
    // another at the same depth, or reading after many steps without asking, must not leave it
    // with a stale answer.
    char const* const templates[] = {"a//b", "/a//b/c", "//a//b",   "/x//a//b//c", "a//*//b", "/a/b",
                                     "a/",   "//",      "/a//a//a", "a//b/c//d",   "*//b//b", ""};
    char const* const scripts[] = {
        "xab.b.c..ab",         // a sibling replaces a matched entry
        "aaaabbb...bc",        // runs close above a placed run
        "xaybzc..c.acb",       // entries change under the tail
        "abcabcabc......abd",  // deep, then back down and up again
        "a.b.a.b",             // top-level elements one after another
    };
    for (char const* path : templates) {
        EXMLParserTemplateStack tmpl(path);
        for (char const* script : scripts) {
            for (unsigned int every = 1; every <= 3; ++every) {
                TemplateMatcher matcher(tmpl);
                ScriptedStack s;
                unsigned int step = 0;
                for (char const* c = script; *c; ++c, ++step) {
                    if (*c == '.')
                        s.Close();
                    else
                        s.Open(*c);
                    if (step % every) continue;  // asked only now and then
                    EXPECT_EQ(matcher.Matches(s.stack, s.serials.data()), tmpl.Matches(s.stack))
                        << path << " after " << std::string(script, c + 1) << " asked every " << every;
                }
            }
        }
    }
}
