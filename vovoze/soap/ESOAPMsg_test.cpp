/*
 * Tests SOAP messages from both sides: built through the accessors and written out, or parsed from
 * text and queried. Received turns a literal document into a message and Sent gives back the text
 * that a message writes, so most checks compare plain strings. Two tables of cases cover the
 * choice of prefix and the places where a fault's fields are looked for. The last tests cover
 * clearing, failed reads and the copying of the fault exception.
 */
#include <vovoze/soap/ESOAPException.h>
#include <vovoze/soap/ESOAPMsg.h>

#include <vovoze/imported/EInetChaineStream.h>
#include <vovoze/input/EXMLParsingException.h>

#include <tests/support/Testing.h>

#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>

namespace {

// Parse errors are not caught here, so a malformed document in a test shows up as an exception in
// that test.
ESOAPMsg Received(char const* text)
{
    ESOAPMsg msg;
    EInetChaineIStream in{Chaine(text)};
    msg.Read(in, EInetEncodedBuffer::eDetect);
    return msg;
}

using vovoze::testing::Sent;

TEST(ESOAPMsg, NewMessageIsOneLineAndItsLengthIsKnownBeforehand)
{
    ESOAPMsg msg;
    Chaine const expected(
        "<?xml version=\"1.0\"?><soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"/>");
    EXPECT_EQ(Sent(msg), expected);
    // 21 bytes of declaration and 71 of envelope, 41 of which are the namespace URI; all are
    // ASCII, so characters and bytes agree.
    EXPECT_EQ(msg.ContentLength(), 92u);
    EXPECT_EQ(msg.SoapNamespaceID(), "soap");
    EXPECT_EQ(msg.HeaderTagName(), "soap:Header");
    EXPECT_EQ(msg.BodyTagName(), "soap:Body");
    EXPECT_EQ(msg.FaultTagName(), "soap:Fault");
    EXPECT_FALSE(msg.HasHeader());
    EXPECT_FALSE(msg.HasBody());
    EXPECT_FALSE(msg.IsFault());
}

// The length announced must be that of the encoded bytes, not of the 8-bit text.
TEST(ESOAPMsg, ContentLengthCountsEncodedBytes)
{
    ESOAPMsg msg;
    // The value has 8 characters but takes 15 bytes when sent: 2 for the accented letter, 5 for
    // the escaped ampersand, 3 for the euro sign and 5 for the rest.
    msg.Body().Add(Chaine("note")).SetValue(EVariant("caf\xE9 & \x80"));  // é and the euro sign
    Chaine const text = Sent(msg);
    EXPECT_EQ(msg.ContentLength(), text.Length());
    EXPECT_NE(text.Find("caf\xC3\xA9 &amp; \xE2\x82\xAC"), -1) << text;
}

TEST(ESOAPMsg, HeaderAndBodyComeInTheOrderFirstAskedFor)
{
    ESOAPMsg headerFirst;
    headerFirst.Header();
    headerFirst.Body();
    ESOAPMsg bodyFirst;
    bodyFirst.Body();
    bodyFirst.Header();
    // Exactly two children: each accessor appended its element once, at the end, so the order of
    // the calls is the order in the document.
    ASSERT_EQ(headerFirst.Envelope().Size(), 2u);
    EXPECT_EQ(headerFirst.Envelope()[0u].Name(), "soap:Header");
    EXPECT_EQ(headerFirst.Envelope()[1u].Name(), "soap:Body");
    ASSERT_EQ(bodyFirst.Envelope().Size(), 2u);
    EXPECT_EQ(bodyFirst.Envelope()[0u].Name(), "soap:Body");
    EXPECT_EQ(bodyFirst.Envelope()[1u].Name(), "soap:Header");
    // Asking again finds them instead of adding more.
    headerFirst.Fault();
    // Fault() goes through Body(), which must find the existing Body; a second one would make this
    // 3.
    EXPECT_EQ(headerFirst.Envelope().Size(), 2u);
    EXPECT_EQ(Sent(headerFirst),
              "<?xml version=\"1.0\"?><soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\">"
              "<soap:Header/><soap:Body><soap:Fault/></soap:Body></soap:Envelope>");
}

TEST(ESOAPMsg, DeclarationNamesTheEncodingOfOtherStreams)
{
    ESOAPMsg msg;
    // The default used by the other tests yields a declaration without an encoding; with this one
    // the declaration has to name it.
    EXPECT_EQ(Sent(msg, EInetEncodedBuffer::eSettings),
              "<?xml version=\"1.0\" encoding=\"windows-1252\"?>"
              "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"/>");
}

// How received envelopes are named: the prefix is the one the envelope element declares.
struct NamingCase {
    char const* what;
    char const* document;
    char const* id;
    bool hasBody;
    bool isFault;
};
// GoogleTest finds this overload by argument type and prints the case's title instead of the raw
// bytes of the struct.
void PrintTo(NamingCase const& c, std::ostream* os) { *os << c.what; }

class ReceivedNaming : public testing::TestWithParam<NamingCase> {};

TEST_P(ReceivedNaming, PrefixBodyAndFault)
{
    NamingCase const& c = GetParam();
    ESOAPMsg msg = Received(c.document);
    // The queries used here are const and add nothing, so asking for a Body or a Fault cannot
    // create the one being tested for.
    EXPECT_EQ(msg.SoapNamespaceID(), c.id);
    EXPECT_EQ(msg.BodyTagName(), Chaine(c.id) + ":Body");
    EXPECT_EQ(msg.HasBody(), c.hasBody);
    EXPECT_EQ(msg.IsFault(), c.isFault);
}

// Only the envelope's own declarations count. With prefixes "a" and "b" for the same URI, "a" is
// chosen: a:Body is found, but b:Fault is not a:Fault, so there is no fault. Where the URI is also
// the default namespace, the prefix falls back to "soap" and env:Body goes unseen. Where only the
// Body declares it, the fallback applies too, and x:Body is not found.
INSTANTIATE_TEST_SUITE_P(
    Envelopes, ReceivedNaming,
    testing::Values(
        NamingCase{"SOAP-ENV prefix",
                   "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\">"
                   "<SOAP-ENV:Body><r/></SOAP-ENV:Body></SOAP-ENV:Envelope>",
                   "SOAP-ENV", true, false},
        NamingCase{"URI in capitals",
                   "<e:Envelope xmlns:e=\"HTTP://SCHEMAS.XMLSOAP.ORG/SOAP/ENVELOPE/\"><e:Body/></e:Envelope>", "e",
                   true, false},
        NamingCase{"default namespace comes first",
                   "<Envelope xmlns=\"http://schemas.xmlsoap.org/soap/envelope/\" "
                   "xmlns:env=\"http://schemas.xmlsoap.org/soap/envelope/\"><env:Body/></Envelope>",
                   "soap", false, false},
        NamingCase{"declared only on the Body",
                   "<x:Envelope xmlns:y=\"urn:other\"><x:Body xmlns:x=\"http://schemas.xmlsoap.org/soap/envelope/\">"
                   "<x:Fault/></x:Body></x:Envelope>",
                   "soap", false, false},
        NamingCase{"two prefixes: the first in byte order",
                   "<b:Envelope xmlns:b=\"http://schemas.xmlsoap.org/soap/envelope/\" "
                   "xmlns:a=\"http://schemas.xmlsoap.org/soap/envelope/\"><a:Body><b:Fault/></a:Body></b:Envelope>",
                   "a", true, false},
        NamingCase{"empty fault",
                   "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body><s:Fault/></s:Body>"
                   "</s:Envelope>",
                   "s", true, true},
        NamingCase{"no Body",
                   "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Header/></s:Envelope>", "s",
                   false, false},
        NamingCase{"not an envelope", "<html><body>502 Bad Gateway</body></html>", "soap", false, false}),
    [](testing::TestParamInfo<NamingCase> const& info) {
        std::string name;
        // Test names may hold only letters, digits and underscores, so "SOAP-ENV prefix" becomes
        // "SOAP_ENV_prefix". The cast matters because isalnum is undefined for negative values,
        // which a plain char can have. Two titles that differ only in punctuation would collide.
        for (char const* p = info.param.what; *p; ++p) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
        return name;
    });

// One Fault element and what the three accessors must make of it; an empty string stands for a
// field that was not found.
struct FaultCase {
    char const* what;
    char const* fault;  // the Fault element, inside soap:Body
    char const* code;
    char const* string;
    char const* detailName;   // name of FaultDetail()
    char const* detailValue;  // its own text
};
void PrintTo(FaultCase const& c, std::ostream* os) { *os << c.what; }

class ReceivedFault : public testing::TestWithParam<FaultCase> {};

TEST_P(ReceivedFault, CodeStringAndDetail)
{
    FaultCase const& c = GetParam();
    // The wrapper declares the prefix "soap", so the cases have to use that prefix for their
    // qualified elements to be recognised.
    Chaine const doc = Chaine("<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body>") +
                       c.fault + "</soap:Body></soap:Envelope>";
    ESOAPMsg msg = Received(doc.c_str());
    // Stops the test here when there is no fault, since the accessors below would throw.
    ASSERT_TRUE(msg.IsFault());
    EXPECT_EQ(msg.FaultCode(), c.code);
    EXPECT_EQ(msg.FaultString(), c.string);
    EXPECT_EQ(msg.FaultDetail().Name(), c.detailName);
    EXPECT_EQ(msg.FaultDetail().Value().AsChaine(), c.detailValue);
}

// In "unqualified names win" faultcode comes after soap:Code and is still chosen, so the order in
// the document does not decide between the two forms. Among children of the same name the last one
// does: "two", not "one". Where neither detail nor soap:Subcode exists, the Fault itself is
// returned, and its value is empty because the texts of its children are not part of it.
INSTANTIATE_TEST_SUITE_P(
    Faults, ReceivedFault,
    testing::Values(FaultCase{"soap11",
                              "<soap:Fault><faultcode>soap:Server</faultcode><faultstring>Boom</faultstring>"
                              "<detail>trace</detail></soap:Fault>",
                              "soap:Server", "Boom", "detail", "trace"},
                    FaultCase{"neither string nor reason",
                              "<soap:Fault><faultcode>soap:Client</faultcode></soap:Fault>", "soap:Client", "",
                              "soap:Fault", ""},
                    FaultCase{"code and reason",
                              "<soap:Fault><soap:Code>soap:Sender</soap:Code>"
                              "<soap:Reason><soap:Text>Bad input</soap:Text></soap:Reason></soap:Fault>",
                              "soap:Sender", "Bad input", "soap:Fault", ""},
                    FaultCase{"code, reason and subcode",
                              "<soap:Fault><soap:Code>soap:Sender</soap:Code><soap:Subcode>app:Quota</soap:Subcode>"
                              "<soap:Reason><soap:Text>Too many</soap:Text></soap:Reason></soap:Fault>",
                              "soap:Sender", "Too many", "soap:Subcode", "app:Quota"},
                    FaultCase{"reason without text", "<soap:Fault><soap:Reason>loose</soap:Reason></soap:Fault>", "",
                              "", "soap:Fault", ""},
                    FaultCase{"unqualified names win",
                              "<soap:Fault><soap:Code>c2</soap:Code><faultcode>c1</faultcode>"
                              "<soap:Subcode>s</soap:Subcode><detail>d</detail></soap:Fault>",
                              "c1", "", "detail", "d"},
                    FaultCase{"the last child of a name",
                              "<soap:Fault><faultstring>one</faultstring>"
                              "<faultstring>two</faultstring></soap:Fault>",
                              "", "two", "soap:Fault", ""}),
    [](testing::TestParamInfo<FaultCase> const& info) {
        std::string name;
        // Each replaced character gives its own underscore: "code, reason and subcode" becomes
        // "code__reason_and_subcode".
        for (char const* p = info.param.what; *p; ++p) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
        return name;
    });

// A server may answer with well-formed XML that is no envelope: the const accessors report it.
TEST(ESOAPMsg, MissingElementsOfAReceivedDocumentThrow)
{
    // Both messages are const so that the throwing accessors are chosen; on a non-const message
    // the same calls would append the missing elements and succeed.
    ESOAPMsg const page = Received("<html><body>Service unavailable</body></html>");
    ESOAPMsg const noFault = Received(
        "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body><r/></soap:Body>"
        "</soap:Envelope>");
    auto message = [](auto&& call) -> std::string {
        try {
            call();
        } catch (ESOAPException const& e) {
            return e.Message().ToStdString();
        }
        // Contains none of the element names searched for below, so a call that does not throw
        // fails its check.
        return "no exception";
    };
    EXPECT_NE(message([&] { page.Body(); }).find("soap:Body"), std::string::npos);
    EXPECT_NE(message([&] { page.Header(); }).find("soap:Header"), std::string::npos);
    // The Body is looked for before the Fault, so it is the Body that the message names here;
    // noFault has a Body, and there the Fault is named.
    EXPECT_NE(message([&] { page.Fault(); }).find("soap:Body"), std::string::npos);
    EXPECT_NE(message([&] { page.FaultCode(); }).find("soap:Body"), std::string::npos);
    EXPECT_NE(message([&] { noFault.Fault(); }).find("soap:Fault"), std::string::npos);
    EXPECT_NE(message([&] { noFault.FaultString(); }).find("soap:Fault"), std::string::npos);
    EXPECT_NE(message([&] { noFault.FaultDetail(); }).find("soap:Fault"), std::string::npos);
    // The test functions never fail.
    EXPECT_FALSE(page.HasBody());
    EXPECT_FALSE(page.IsFault());
    // Compares addresses: the accessor must return the element inside the tree, not a copy of it.
    EXPECT_EQ(&noFault.Body(), &noFault.Envelope()[0u]);
}

TEST(ESOAPMsg, ClearKeepsTheEnvelopeNameAndEmptiesItsDeclarations)
{
    // Starts with a value, two attributes and two children, so that each kind of content has
    // something to lose.
    ESOAPMsg msg = Received(
        "<env:Envelope xmlns:env=\"http://schemas.xmlsoap.org/soap/envelope/\" a=\"1\">x<env:Header/>"
        "<env:Body><r/></env:Body></env:Envelope>");
    ASSERT_EQ(msg.SoapNamespaceID(), "env");
    msg.Clear();
    EXPECT_EQ(msg.Envelope().Name(), "env:Envelope");
    EXPECT_EQ(msg.Envelope().Size(), 0u);
    EXPECT_TRUE(msg.Envelope().IsEmpty());
    // Both attributes are still there by name; only their values are gone.
    ASSERT_EQ(msg.Envelope().AttribCount(), 2u);
    EXPECT_EQ(msg.Envelope().AttribName(0), "xmlns:env");
    EXPECT_TRUE(msg.Envelope().Attrib(0u).IsEmpty());
    // The declaration of "env" now has an empty URI, which no longer matches the envelope
    // namespace, so the default prefix is back.
    EXPECT_EQ(msg.SoapNamespaceID(), "soap");
    EXPECT_FALSE(msg.HasBody());
}

TEST(ESOAPMsg, ReadReplacesTheMessageAndAFailedReadLeavesIt)
{
    ESOAPMsg msg;
    msg.Body().Add(Chaine("before"));
    // Shares its tree with msg until one of them changes, and serves as the reference for what msg
    // must still hold after the failed reads.
    ESOAPMsg const copy = msg;
    EInetChaineIStream broken{Chaine("<a><b></a>")};
    EXPECT_THROW(msg.Read(broken, EInetEncodedBuffer::eDetect), EXMLParsingException);
    // Well formed as far as it goes, but without a root element; this must give its own message
    // number rather than an empty message.
    EInetChaineIStream nothing{Chaine("<?xml version=\"1.0\"?><!-- no element -->")};
    try {
        msg.Read(nothing, EInetEncodedBuffer::eDetect);
        // Reached only if Read returns normally; without it the test would pass although nothing
        // was thrown.
        ADD_FAILURE() << "no exception";
    } catch (EXMLParsingException const& e) {
        EXPECT_EQ(e.MessageId(), 28110u);
    }
    // Checked after both failures, so neither may have left a partly read tree behind.
    EXPECT_EQ(Sent(msg), Sent(copy));

    EInetChaineIStream other{Chaine("<root>text</root>")};
    EXPECT_TRUE(msg.Read(other, EInetEncodedBuffer::eDetect));
    EXPECT_EQ(msg.Envelope().Name(), "root");
    EXPECT_EQ(msg.Envelope().Value().AsChaine(), "text");
    // The copy made before is unchanged.
    EXPECT_TRUE(copy.Body().Exist(Chaine("before"), 0));
}

TEST(ESOAPResponseFaultException, CarriesTheFaultAndCopiesWithIt)
{
    EXMLElement detail("detail");
    detail.Add(Chaine("OrderId")).SetValue(EVariant("7"));
    ESOAPResponseFaultException e(Chaine("soap:Client"), Chaine("No order"), detail);
    detail.Add(Chaine("later"));  // the exception holds its own copy
    // Copies a copy source that is itself compared in the loop below, so a copy that altered or
    // emptied it would be noticed.
    ESOAPResponseFaultException copy = e;
    // Begins with empty fields and an empty message, so whatever it shows afterwards came through
    // the assignment.
    ESOAPResponseFaultException assigned{Chaine(), Chaine(), EXMLElement()};
    assigned = copy;
    for (ESOAPResponseFaultException const* x : {&e, &copy, &assigned}) {
        EXPECT_EQ(x->FaultCode(), "soap:Client");
        EXPECT_EQ(x->FaultString(), "No order");
        EXPECT_EQ(x->Message(), "No order");
        // One child, OrderId: the element added to the local detail after the exception was built
        // must not appear.
        EXPECT_EQ(x->FaultDetail().Size(), 1u);
        EXPECT_EQ(x->FaultDetail().GetValue(Chaine("OrderId")).AsChaine(), "7");
    }
    // Handlers that know only the base class must get the fault string from what() as well.
    EInetException const& base = e;
    EXPECT_STREQ(base.what(), "No order");
}

// A derived exception may choose a message of its own; copies keep it.
TEST(ESOAPResponseFaultException, CopyKeepsADerivedMessage)
{
    struct Vendor : ESOAPResponseFaultException {
        Vendor() : ESOAPResponseFaultException(Chaine("c"), Chaine("fault string"), EXMLElement())
        {
            // Set after the base has taken the fault string as its message, so the two texts
            // differ and a copy that rebuilt the message would be caught.
            SetMessage(Chaine("vendor message"));
        }
    };
    Vendor v;
    Vendor copy = v;                         // NOLINT(performance-unnecessary-copy-initialization): the copy is tested
    // Copies only the ESOAPResponseFaultException part, as catching by value would; the message
    // lives in the base, so it has to come along.
    ESOAPResponseFaultException sliced = v;  // NOLINT(performance-unnecessary-copy-initialization): and the slice
    EXPECT_EQ(copy.Message(), "vendor message");
    EXPECT_EQ(sliced.Message(), "vendor message");
    EXPECT_EQ(sliced.FaultString(), "fault string");
}

}  // namespace
