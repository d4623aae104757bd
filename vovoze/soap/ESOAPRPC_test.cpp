/*
 * Checks what requests put on the wire and what responses read back. The first tests build
 * requests in memory and compare their text, names, numbering and copies. The later ones read data
 * files: requests must match the stored ones exactly, and stored answers must yield the expected
 * result or fault fields. The two parameterized suites run one test body for each row of their
 * tables, with the data file's name serving as the test's name.
 */
#include <vovoze/soap/ESOAPException.h>
#include <vovoze/soap/ESOAPRPC.h>

#include <vovoze/imported/EInetChaineStream.h>

#include <tests/support/Testing.h>

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

using vovoze::testing::Sent;

// The start shared by the expected texts, in the exact attribute order the constructor writes;
// comparisons are on the whole text, so a reordered declaration fails them.
Chaine const kEnvelopeStart(
    "<?xml version=\"1.0\"?><soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\" "
    "soap:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\" "
    "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\">");

// With no prefix the method element is made only by the first AddParam, and the plain `xmlns` is
// its one declaration.
TEST(ESOAPRPCRequest, GetOrderRequestLine)
{
    ESOAPRPCRequest request(Chaine("urn:Orders"), Chaine("GetOrder"), Chaine());
    request.AddParam("A&B");
    Chaine const expected = kEnvelopeStart +
                            "<soap:Body><GetOrder xmlns=\"urn:Orders\"><param1>A&amp;B</param1></GetOrder></soap:Body>"
                            "</soap:Envelope>";
    EXPECT_EQ(Sent(request), expected);
    // The announced length must count the text as sent: the ampersand counts as the five
    // characters of its escape.
    EXPECT_EQ(request.ContentLength(), expected.Length());
    EXPECT_EQ(request.SOAPAction(), "urn:Orders/GetOrder");
    EXPECT_EQ(request.MethodTagName(), "GetOrder");
}

TEST(ESOAPRPCRequest, SOAPAction)
{
    // The slash is added only where the URI lacks one, so "urn:Orders" and "urn:Orders/" give the
    // same action. An empty URI does not end with a slash either, which gives "/Ping".
    struct {
        char const* uri;
        char const* method;
        char const* action;
    } const cases[] = {
        {"urn:Orders", "GetOrder", "urn:Orders/GetOrder"},
        {"urn:Orders/", "GetOrder", "urn:Orders/GetOrder"},
        {"http://example.org/svc/", "Ping", "http://example.org/svc/Ping"},
        {"", "Ping", "/Ping"},
    };
    for (auto const& c : cases) {
        ESOAPRPCRequest request(Chaine(c.uri), Chaine(c.method), Chaine());
        EXPECT_EQ(request.SOAPAction(), c.action) << c.uri;
    }
}

TEST(ESOAPRPCRequest, MethodElementWithAndWithoutNamespaceID)
{
    ESOAPRPCRequest prefixed(Chaine("urn:Orders"), Chaine("GetOrder"), Chaine("ns"));
    ASSERT_TRUE(prefixed.HasBody());
    // The cast picks the const overload, which cannot create anything, so finding the element here
    // proves that the constructor made it.
    EXMLElement const& method = static_cast<ESOAPRPCRequest const&>(prefixed).Params();
    EXPECT_EQ(method.Name(), "ns:GetOrder");
    ASSERT_EQ(method.AttribCount(), 2u);
    // The order matters: Params() writes `xmlns` first, and the constructor adds the prefixed form
    // afterwards.
    EXPECT_EQ(method.AttribName(0), "xmlns");
    EXPECT_EQ(method.AttribName(1), "xmlns:ns");
    EXPECT_EQ(method.Attrib(0u).AsChaine(), "urn:Orders");
    EXPECT_EQ(method.Attrib(1u).AsChaine(), "urn:Orders");
    EXPECT_EQ(prefixed.MethodTagName(), "ns:GetOrder");

    ESOAPRPCRequest plain(Chaine("urn:Orders"), Chaine("GetOrder"), Chaine());
    // HasBody() is asked before any non-const access, because Params() or Body() on a non-const
    // request would create the Body and hide the difference.
    EXPECT_FALSE(plain.HasBody());
    plain.Params();
    ASSERT_TRUE(plain.HasBody());
    EXPECT_EQ(plain.Body().Size(), 1u);
    plain.Params();  // found again, not added
    EXPECT_EQ(plain.Body().Size(), 1u);
}

TEST(ESOAPRPCRequest, ParametersAreNumberedByTheMethodElementsChildren)
{
    ESOAPRPCRequest request(Chaine("urn:x"), Chaine("M"), Chaine());
    // Each add is checked through the returned element's name, so the numbering is seen as it
    // happens and not only in the finished tree.
    EXPECT_EQ(request.AddParam(Chaine("text")).Name(), "param1");
    EXPECT_EQ(request.AddParam(42).Name(), "param2");
    EXPECT_EQ(request.AddParam(false).Name(), "param3");
    // A child added by hand takes the fourth place without being called param4, so the next
    // parameter becomes param5 and no param4 exists.
    request.Params().Add(Chaine("other"));
    EXPECT_EQ(request.AddParam("lit").Name(), "param5");
    EXMLElement const& method = request.Params();
    ASSERT_EQ(method.Size(), 5u);
    EXPECT_EQ(method[0u].Value().AsChaine(), "text");
    EXPECT_EQ(method[1u].Value().AsChaine(), "42");
    EXPECT_EQ(method[2u].Value().AsChaine(), "false");
    // A string literal is text, not the boolean true.
    EXPECT_EQ(method[4u].Value().AsChaine(), "lit");
    EXPECT_EQ(method[1u].AttribCount(), 0u);  // no type attribute
    // The type name "Order" shows up nowhere in the result; only the count of five children
    // decides the name.
    EXPECT_EQ(request.AddParamStruct(Chaine("Order")).Name(), "param6");

    // Here the foreign child comes first, so the first real parameter is already param2.
    ESOAPRPCRequest first(Chaine("urn:x"), Chaine("M"), Chaine());
    first.Params().Add(Chaine("header"));
    EXPECT_EQ(first.AddParam(1).Name(), "param2");
}

TEST(ESOAPRPCRequest, ConstParamsNeverCreates)
{
    ESOAPRPCRequest request(Chaine("urn:x"), Chaine("M"), Chaine());
    // Access through the const reference selects the overload that only looks; the same call on
    // `request` would append what is missing.
    ESOAPRPCRequest const& view = request;
    EXPECT_THROW(view.Params(), ESOAPException);  // no Body yet
    // The non-const Body() creates an empty Body, which moves the const lookup from throwing to
    // returning the shared empty element.
    request.Body();
    EXPECT_TRUE(view.Params().IsSharedEmpty());
    // Still zero children: the lookup that found nothing left nothing behind.
    EXPECT_EQ(request.Body().Size(), 0u);
}

TEST(ESOAPRPCRequest, CopiesAreIndependent)
{
    // The prefix makes the constructor build the method element at once, so the copy starts with a
    // tree of its own to change.
    ESOAPRPCRequest request(Chaine("urn:x"), Chaine("M"), Chaine("p"));
    request.AddParam(1);
    ESOAPRPCRequest copy = request;
    copy.AddParam(2);
    // The target starts with another URI, method and prefix, so each of the three fields must
    // really be overwritten for the checks below to pass.
    ESOAPRPCRequest assigned(Chaine("urn:y"), Chaine("N"), Chaine());
    assigned = copy;
    // One parameter here against two in the copy: adding to the copy did not reach the original.
    EXPECT_EQ(request.Params().Size(), 1u);
    EXPECT_EQ(copy.Params().Size(), 2u);
    EXPECT_EQ(assigned.URI(), "urn:x");
    EXPECT_EQ(assigned.Method(), "M");
    EXPECT_EQ(assigned.NamespaceID(), "p");
    EXPECT_EQ(Sent(assigned), Sent(copy));
}

// Names play no part in the lookup. A second child at either level is ignored, an empty response
// element is its own return value, and with an empty Body both calls give the Body.
TEST(ESOAPRPCResponse, ResponseAndReturnByPosition)
{
    struct {
        char const* body;
        char const* response;
        char const* returned;
    } const cases[] = {
        {"<m:GetOrderResponse xmlns:m=\"urn:Orders\"><m:GetOrderResult>7</m:GetOrderResult><x/></m:GetOrderResponse>",
         "m:GetOrderResponse", "m:GetOrderResult"},
        {"<GetOrderResponse/>", "GetOrderResponse", "GetOrderResponse"},
        {"", "soap:Body", "soap:Body"},
        {"<first><a/></first><second/>", "first", "a"},
    };
    for (auto const& c : cases) {
        Chaine const doc =
            Chaine("<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body>") + c.body +
            "</soap:Body></soap:Envelope>";
        ESOAPRPCResponse response;
        EInetChaineIStream in(doc);
        response.Read(in, EInetEncodedBuffer::eDetect);
        // The Body's text is printed on failure to tell which row of the table broke.
        EXPECT_EQ(response.Response().Name(), c.response) << c.body;
        EXPECT_EQ(response.Return().Name(), c.returned) << c.body;
    }
    // A new response has an envelope but no Body, so there is no element to fall back to and both
    // calls throw.
    ESOAPRPCResponse empty;
    EXPECT_THROW(empty.Response(), ESOAPException);
    EXPECT_THROW(empty.Return(), ESOAPException);
}

// --- Against real SOAP stacks: the requests they were sent, and the answers they gave ---

Chaine DataFile(char const* name)
{
    // Reads the whole file into a string; the path starts at the source directory, so the working
    // directory of the test run does not matter.
    return Chaine(vovoze::testing::Slurp(std::string(VOVOZE_SOURCE_DIR) + "/tests/data/soap/" + name));
}

TEST(SOAPPeers, RequestsSentToThePeersAreWhatTheRequestClassWrites)
{
    ESOAPRPCRequest getOrder(Chaine("urn:Orders"), Chaine("GetOrder"), Chaine());
    getOrder.AddParam("A&B");
    ESOAPRPCRequest missing(Chaine("urn:Orders"), Chaine("GetOrder"), Chaine());
    missing.AddParam("missing");
    // Text, integer and boolean in one request, which covers the three written forms of a value
    // against a stored file.
    ESOAPRPCRequest count(Chaine("urn:Orders"), Chaine("CountItems"), Chaine());
    count.AddParam("A&B");
    count.AddParam(42);
    count.AddParam(true);
    ESOAPRPCRequest prefixed(Chaine("urn:Orders"), Chaine("GetOrder"), Chaine("ord"));
    prefixed.AddParam("A&B");
    ESOAPRPCRequest reject(Chaine("urn:Orders"), Chaine("Reject"), Chaine());
    reject.AddParam("A&B");
    // The comparison is on the full text, so a change in attribute order, escaping or spacing
    // shows up here as a difference from the stored request.
    EXPECT_EQ(Sent(getOrder), DataFile("request-getorder.xml"));
    EXPECT_EQ(Sent(missing), DataFile("request-getorder-missing.xml"));
    EXPECT_EQ(Sent(count), DataFile("request-countitems.xml"));
    EXPECT_EQ(Sent(prefixed), DataFile("request-getorder-prefixed.xml"));
    EXPECT_EQ(Sent(reject), DataFile("request-reject.xml"));
}

// One stored answer and what must be read from it. The names include the peer's own prefix, as
// Name() returns it.
struct PeerAnswer {
    char const* file;
    char const* id;  // the envelope prefix the peer chose
    char const* response;
    char const* returned;
    char const* value;  // Return()'s text
};
// GoogleTest finds this by argument lookup and prints the file name for a failing row, in place of
// the raw bytes of the struct.
void PrintTo(PeerAnswer const& c, std::ostream* os) { *os << c.file; }

class PeerAnswers : public testing::TestWithParam<PeerAnswer> {};

TEST_P(PeerAnswers, ResponseAndReturnValue)
{
    PeerAnswer const& c = GetParam();
    ESOAPRPCResponse response;
    EInetChaineIStream in(DataFile(c.file), 7);
    // An assertion, not an expectation: the checks below mean nothing if the answer was not read.
    ASSERT_TRUE(response.Read(in, EInetEncodedBuffer::eDetect));
    EXPECT_EQ(response.SoapNamespaceID(), c.id);
    EXPECT_FALSE(response.IsFault());
    EXPECT_EQ(response.Response().Name(), c.response);
    EXPECT_EQ(response.Return().Name(), c.returned);
    EXPECT_EQ(response.Return().Value().AsChaine(), c.value);
}

INSTANTIATE_TEST_SUITE_P(Answers, PeerAnswers,
                         testing::Values(PeerAnswer{"spyne-getorder.xml", "soap11env", "tns:GetOrderResponse",
                                                    "tns:GetOrderResult", "Order A&B: 3 items"},
                                         PeerAnswer{"spyne-getorder-prefixed.xml", "soap11env", "tns:GetOrderResponse",
                                                    "tns:GetOrderResult", "Order A&B: 3 items"},
                                         PeerAnswer{"spyne-countitems.xml", "soap11env", "tns:CountItemsResponse",
                                                    "tns:CountItemsResult", "46"},
                                         PeerAnswer{"npmsoap-getorder.xml", "soap", "GetOrderResponse",
                                                    "GetOrderResult", "Order A&B: 3 items"}),
                         [](testing::TestParamInfo<PeerAnswer> const& info) {
                             std::string name;
                             // GoogleTest accepts only letters, digits and underscores in these
                             // names, so hyphens are replaced and the extension is cut:
                             // "spyne-getorder.xml" becomes spyne_getorder.
                             for (char const* p = info.param.file; *p && *p != '.'; ++p) name += *p == '-' ? '_' : *p;
                             return name;
                         });

// One stored fault and the fields expected from it; an empty string stands for a field with no
// text.
struct PeerFault {
    char const* file;
    char const* id;
    char const* code;
    char const* string;
    char const* detailName;
    char const* detailOrderId;  // detail's OrderId child, if any
};
void PrintTo(PeerFault const& c, std::ostream* os) { *os << c.file; }

class PeerFaults : public testing::TestWithParam<PeerFault> {};

TEST_P(PeerFaults, FaultFields)
{
    PeerFault const& c = GetParam();
    ESOAPRPCResponse response;
    EInetChaineIStream in(DataFile(c.file), 5);
    ASSERT_TRUE(response.Read(in, EInetEncodedBuffer::eDetect));
    EXPECT_EQ(response.SoapNamespaceID(), c.id);
    ASSERT_TRUE(response.IsFault());
    // The exception is built from the response's three fault fields, so one pass checks both the
    // reading of the fault and what the exception hands on.
    ESOAPResponseFaultException const e(response.FaultCode(), response.FaultString(), response.FaultDetail());
    EXPECT_EQ(e.FaultCode(), c.code);
    EXPECT_EQ(e.FaultString(), c.string);
    EXPECT_EQ(e.Message(), c.string);
    EXPECT_EQ(e.FaultDetail().Name(), c.detailName);
    // Where the detail is the whole Fault there is no direct OrderId child, and the expected value
    // is empty.
    EXPECT_EQ(e.FaultDetail().GetValue(Chaine("OrderId")).AsChaine(), c.detailOrderId);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, PeerFaults,
    testing::Values(PeerFault{"spyne-fault.xml", "soap11env", "soap11env:Client.NotFound", "No order 'missing'",
                              "detail", "missing"},
                    PeerFault{"npmsoap-fault.xml", "soap", "soap:Client", "No order 'missing'", "detail", "missing"},
                    // The Code element holds its Value and Subcode as children and no text of its own, and the
                    // Subcode is not a child of the Fault: the detail is the whole Fault.
                    PeerFault{"npmsoap-fault-reason.xml", "soap", "", "Order rejected", "soap:Fault", ""}),
    [](testing::TestParamInfo<PeerFault> const& info) {
        std::string name;
        for (char const* p = info.param.file; *p && *p != '.'; ++p) name += *p == '-' ? '_' : *p;
        return name;
    });

}  // namespace
