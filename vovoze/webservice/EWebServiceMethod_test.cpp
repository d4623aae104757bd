// Web service calls against real SOAP stacks (spyne, the npm soap package) and, for what servers
// do wrong or unusually, against the scripted responder of tests/peers.
#include <vovoze/imported/EInetHTTPException.h>
#include <vovoze/input/EXMLParsingException.h>
#include <vovoze/support/EProcessSettings.h>
#include <vovoze/webservice/EWebServiceMethod.h>
#include <vovoze/webservice/EWebServiceQORMethod.h>

#include <tests/peers/Responder.h>
#include <tests/peers/SoapPeers.h>

#include <tests/support/Testing.h>

#include <gtest/gtest.h>

using namespace vovoze_test;

namespace {

using QOR = EWebServiceQORMethod;

EInetURL Url(std::string const& text) { return EInetURL(Chaine(text.c_str())); }

std::string Text(EXMLElement const& e) { return e.Value().AsChaine().ToStdString(); }

// Runs `call` and returns the exception of type E it throws; fails the test when it throws none.
template <class E, class Call>
E Thrown(Call call, E fallback)
{
    // The failure is recorded without ending the test, so a value must still be returned. Taking
    // `fallback` from the caller also serves exception types that have no default constructor.
    if (std::optional<E> e = vovoze::testing::Caught<E>(call)) return *e;
    ADD_FAILURE() << "no exception of the expected type";
    return fallback;
}

// A fallback for Thrown() with empty texts, so that the comparisons after a missing exception fail
// as well.
QOR::CQORResponseException NoVendorFault() { return QOR::CQORResponseException(Chaine(), Chaine(), EXMLElement()); }

}  // namespace

// ---------------------------------------------------------------- real SOAP stacks

class SoapStackTest : public ::testing::TestWithParam<SoapStack> {
protected:
    void SetUp() override
    {
        // Skipping or failing here keeps the test body from running against a peer that is not
        // there. A missing requirement skips; a peer that should have started and did not fails.
        if (!peer.Start(GetParam())) {
            if (!peer.Missing().empty()) GTEST_SKIP() << peer.Missing();
            FAIL() << peer.Error();
        }
    }
    EWebServiceMethod Method(char const* name)
    {
        return EWebServiceMethod(Url(peer.Url()), "urn:Test", name, "", EHTTPProxy());
    }
    SoapPeer peer;
};

TEST_P(SoapStackTest, CallsReturnTheirValues)
{
    EWebServiceMethod echo = Method("Echo");
    // The value mixes markup characters with 8-bit accented letters, so it returns unchanged only
    // if both the escaping and the character conversion work in each direction.
    echo.SoapRequest().AddParam("A&B <\xE9t\xE9> \"q\"");
    echo.Execute();
    EXPECT_EQ(Text(echo.SoapResponseReturn()), "A&B <\xE9t\xE9> \"q\"");
    // Only a part of the name is searched for, because the element may carry a namespace prefix.
    // Find() gives -1 when the text is absent.
    EXPECT_NE(echo.SoapResponse().Response().Name().Find("EchoResponse"), -1) << echo.SoapResponse().Response().Name();

    EWebServiceMethod add = Method("Add");
    add.SoapRequest().AddParam(2);
    add.SoapRequest().AddParam(40);
    add.Execute();
    EXPECT_EQ(add.SoapResponseReturn().Value().AsInt64(), 42);

    // One positive and one negative number, so that both true and false are read back; a reader
    // that gave the same answer for any text would fail on one of them.
    for (int n : {5, -3}) {
        EWebServiceMethod positive = Method("IsPositive");
        positive.SoapRequest().AddParam(n);
        positive.Execute();
        EXPECT_EQ(positive.SoapResponseReturn().Value().AsBool(), n > 0) << n;
    }
}

TEST_P(SoapStackTest, TwoCallsUseOneConnectionAndTheSecondAnswerOnly)
{
    EWebServiceMethod echo = Method("Echo");
    echo.SoapRequest().AddParam("first");
    echo.Execute();
    EXPECT_EQ(Text(echo.SoapResponseReturn()), "first");
    // The request keeps its parameters between calls. The value is therefore changed in place;
    // another AddParam() would send "first" again together with the new parameter.
    echo.SoapRequestParams()[Chaine("param1")].SetValue("second");
    echo.Execute();
    EXPECT_EQ(Text(echo.SoapResponseReturn()), "second");
    // A second Body here would mean that the second answer had been added to the first instead of
    // replacing it.
    EXPECT_EQ(echo.SoapResponse().Envelope().Size(echo.SoapResponse().BodyTagName()), 1u);
    EXPECT_EQ(peer.Connections(), 1);
}

TEST_P(SoapStackTest, MethodMadeFromAnotherSharesItsConnection)
{
    // Held by pointer so that it can be destroyed before the second method makes its call.
    auto first = std::make_unique<EWebServiceMethod>(Method("Echo"));
    first->SoapRequest().AddParam("x");
    first->Execute();
    // Only the operation is named here. The URL, the connection and, as checked below, the
    // namespace "urn:Test" come from the first method.
    EWebServiceMethod add(first.get(), "Add", "");
    EWinHTTPConnection* shared = first->Connection();
    EWinHTTPConnection* mine = add.Connection();
    EXPECT_EQ(shared, mine);
    // Connection() hands out a counted reference at each call, so both are returned even though
    // the two pointers are equal.
    shared->Release();
    mine->Release();
    // From here on only the reference held by `add` keeps the connection open. The peer's count of
    // one connection at the end shows that it was not opened anew.
    first.reset();  // the connection outlives the method it came from
    add.SoapRequest().AddParam(1);
    add.SoapRequest().AddParam(2);
    add.Execute();
    EXPECT_EQ(add.SoapResponseReturn().Value().AsInt64(), 3);
    EXPECT_EQ(add.SoapRequest().URI(), "urn:Test");
    EXPECT_EQ(peer.Connections(), 1);
}

TEST_P(SoapStackTest, PlainFaultIsNoVendorError)
{
    for (bool vendorClass : {false, true}) {
        SCOPED_TRACE(vendorClass ? "EWebServiceQORMethod" : "EWebServiceMethod");
        QOR qor(Url(peer.Url()), "urn:Test", "Fail", "", EHTTPProxy());
        // Copying the vendor object into the base type drops its overrides and leaves a plain
        // method with the same URL and operation.
        EWebServiceMethod plain(qor);
        // Bound by reference, so that Execute() reaches the hooks of the object's real class in
        // either round.
        EWebServiceMethod& method = vendorClass ? static_cast<EWebServiceMethod&>(qor) : plain;
        method.SoapRequest().AddParam("boom");
        try {
            method.Execute();
            ADD_FAILURE() << "no fault";
        } catch (QOR::CQORResponseException const& e) {
            // This handler stands before the one for plain faults, so that a vendor exception is
            // reported as wrong and is not checked as a plain fault.
            ADD_FAILURE() << "a plain fault taken for a vendor error: " << e.Message();
        } catch (ESOAPResponseFaultException const& e) {
            EXPECT_EQ(e.FaultString(), "Plain failure: boom");
            // Only a part of the code is compared, which leaves room for a prefix such as "s:" and
            // for differences between the two stacks.
            EXPECT_NE(e.FaultCode().Find("Server"), -1) << e.FaultCode();
            EXPECT_EQ(e.Message(), "Plain failure: boom");
        }
    }
}

TEST_P(SoapStackTest, VendorErrorArrivesWithItsFields)
{
    std::vector<std::string> methods = {"VendorError"};  // status 500
    // The second operation is called on the Node peer only; with Spyne the loop below runs once.
    if (GetParam() == SoapStack::Node) methods.push_back("VendorError200");
    for (auto const& name : methods) {
        SCOPED_TRACE(name);
        for (bool withMessage : {true, false}) {
            QOR method(Url(peer.Url()), "urn:Test", Chaine(name.c_str()), "", EHTTPProxy());
            method.SoapRequest().AddParam(42);
            // Without this second parameter the error arrives with an empty message of its own,
            // and Message() falls back to the fault string, as the last two checks of the loop
            // show.
            if (withMessage) method.SoapRequest().AddParam("Compte bloqu\xE9");
            QOR::CQORResponseException e =
                Thrown<QOR::CQORResponseException>([&] { method.Execute(); }, NoVendorFault());
            EXPECT_EQ(e.ErrorNumber(), 42);
            EXPECT_EQ(e.ErrorSource(), "TestService");
            EXPECT_TRUE(e.Fatal());
            EXPECT_EQ(e.FaultString(), "Vendor failure");
            EXPECT_EQ(e.ErrorMessage(), withMessage ? "Compte bloqu\xE9" : "");
            EXPECT_EQ(e.Message(), withMessage ? "Compte bloqu\xE9" : "Vendor failure");
        }
    }
}

// Each TEST_P above runs once per stack. The lambda's result becomes part of the test name, so it
// may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Peers, SoapStackTest, ::testing::Values(SoapStack::Spyne, SoapStack::Node),
                         [](auto const& info) { return std::string(SoapStackName(info.param)); });

// ---------------------------------------------------------------- what servers do wrong

namespace {

// Holds a code, a text and a detail element, so that the tests can check each part of a parsed
// fault.
std::string const kFault =
    "<?xml version=\"1.0\"?><s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body><s:Fault>"
    "<faultcode>s:Server</faultcode><faultstring>Refused</faultstring><detail><Why>stock</Why></detail>"
    "</s:Fault></s:Body></s:Envelope>";

// The two bytes C3 A9 are the UTF-8 form of one letter, which the library's 8-bit text holds as
// E9; tests therefore expect "r\xE9ponse".
std::string const kAnswer =
    "<?xml version=\"1.0\"?><s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body>"
    "<m:EchoResponse "
    "xmlns:m=\"urn:Test\"><m:EchoResult>r\xC3\xA9ponse</m:EchoResult></m:EchoResponse></s:Body></s:Envelope>";

// An answer envelope returning `value` (bytes as they go on the wire), after `declaration`.
std::string Envelope(std::string const& value, std::string const& declaration)
{
    // `value` is inserted as it is, without escaping or conversion, so the caller must give bytes
    // that fit `declaration`. R and V are arbitrary names: the tests read V as the returned value
    // although the operation called is Echo.
    return declaration + "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body><R><V>" + value +
           "</V></R></s:Body></s:Envelope>";
}

// `text` (ASCII) as UTF-16 of the given byte order, with a byte order mark.
std::string Utf16(std::string const& text, bool bigEndian)
{
    // The mark comes first: FE FF for big-endian, FF FE for little-endian.
    std::string out = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    for (char c : text) {
        // An ASCII character has a zero high byte, so 'A' becomes 00 41 in big-endian order and 41
        // 00 in little-endian. The zero is appended as a char, because a string literal would end
        // at it.
        if (bigEndian) out += '\0';
        out += c;
        if (!bigEndian) out += '\0';
    }
    return out;
}

}  // namespace

class ResponderMethodTest : public vovoze::testing::ResponderTest {
protected:
    // Done here and not in the test that sets it, because a failed ASSERT leaves that test early
    // and the setting would reach later tests in the process.
    void TearDown() override { EProcessSettings::Unset("Http.CABundle"); }
    // This member hides the free function of the same name inside the tests, which is why they
    // write ::Url(Url()): the inner call gives the text and the outer one parses it.
    std::string Url(char const* path = "/svc") const
    {
        return "http://127.0.0.1:" + std::to_string(server.Port()) + path;
    }
};

TEST_F(ResponderMethodTest, RequestOnTheWire)
{
    struct Case {
        char const* uri;
        std::string inBody;  // as the body and the SOAPAction carry it: UTF-8
        // Namespace and operation are joined by exactly one slash: "urn:Orders" gains one and
        // "urn:Orders/" gets no second. The namespace in the body keeps its own spelling.
        std::string action;
    } const cases[] = {
        {"urn:Orders", "urn:Orders", "urn:Orders/GetOrder"},
        {"urn:Orders/", "urn:Orders/", "urn:Orders/GetOrder"},
        {"urn:Caf\xE9", "urn:Caf\xC3\xA9", "urn:Caf\xC3\xA9/GetOrder"},
    };
    for (auto const& [uri, inBody, action] : cases) {
        SCOPED_TRACE(uri);
        EWebServiceMethod method(::Url(Url("/svc/orders.asmx")), uri, "GetOrder", "", EHTTPProxy());
        method.SoapRequest().AddParam("A&B");
        // The answer has to be scripted before Execute(), which sends the request and waits for
        // the reply.
        server.Script(AnswerScript(200, "text/xml; charset=utf-8", kAnswer));
        method.Execute();
        std::string body =
            "<?xml version=\"1.0\"?><soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\" "
            "soap:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\" "
            "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\">"
            "<soap:Body><GetOrder xmlns=\"" +
            inBody +
            "\"><param1>A&amp;B</param1></GetOrder></soap:Body>"
            "</soap:Envelope>";
        // The whole request is compared byte for byte, so the order of the headers and the absence
        // of others are part of what is checked.
        std::string expected =
            "POST /svc/orders.asmx HTTP/1.1\r\n"
            "Host: 127.0.0.1:" +
            std::to_string(server.Port()) +
            "\r\n"
            "SOAPAction: \"" +
            action +
            "\"\r\n"
            "Content-Type: text/xml; charset=utf-8\r\n"
            "Content-Length: " +
            std::to_string(body.size()) +
            "\r\n"
            "\r\n" +
            body;
        EXPECT_EQ(server.Last(), expected);
        // The length counts the UTF-8 bytes sent, not the characters held: "urn:Caf\xE9" has 8
        // characters but takes 9 bytes in the body.
        EXPECT_EQ(method.SoapRequest().ContentLength(), body.size());
        EXPECT_EQ(Text(method.SoapResponseReturn()), "r\xE9ponse");
    }
}

TEST_F(ResponderMethodTest, CredentialsInTheUrlAreSentAsBasicAuthorization)
{
    struct Case {
        char const* userInfo;
        std::string pair;  // user:password as sent
    } const cases[] = {
        {"alice:s3cret@", "alice:s3cret"},
        {"bob@", "bob:"},
        {"c%40rl:p%3Ass%25\xE9@", "c@rl:p:ss%\xC3\xA9"},  // escapes decoded, 8-bit text as UTF-8
    };
    // A user without a password is still followed by the colon: "bob@" gives "bob:". In the third
    // row %40 belongs to the user name and does not end the user information, so the host stays
    // 127.0.0.1.
    for (auto const& c : cases) {
        SCOPED_TRACE(c.userInfo);
        std::string url = std::string("http://") + c.userInfo + "127.0.0.1:" + std::to_string(server.Port()) + "/svc";
        EWebServiceMethod method(::Url(url), "urn:Test", "Echo", "", EHTTPProxy());
        server.Script(AnswerScript(200, "text/xml", kAnswer));
        method.Execute();
        // The line breaks on both sides make the whole header line match, so a longer value that
        // merely begins with the expected one does not pass.
        EXPECT_NE(server.Last().find("\r\nAuthorization: Basic " + Base64(c.pair) + "\r\n"), std::string::npos)
            << server.Last();
    }
    // The counterpart: a URL without user information must send no Authorization header at all.
    EWebServiceMethod plain(::Url(Url()), "urn:Test", "Echo", "", EHTTPProxy());
    server.Script(AnswerScript(200, "text/xml", kAnswer));
    plain.Execute();
    EXPECT_EQ(server.Last().find("Authorization"), std::string::npos);
}

TEST_F(ResponderMethodTest, AnswersTheCallerReceives)
{
    // The rows vary how the encoding is made known and how the body is delivered. A lone byte 80
    // is not valid UTF-8, so following the header's label would lose it. The little-endian row has
    // no declaration, only its byte order mark. In the chunked row the value is cut into "chu" and
    // "nked" and must be joined again.
    struct Case {
        char const* name;
        std::string script;
        char const* result;  // the returned text, or null when the call fails
    } const cases[] = {
        {"ISO-8859-1",
         AnswerScript(200, "text/xml; charset=ISO-8859-1",
                      Envelope("\xE9t\xE9", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>")),
         "\xE9t\xE9"},
        // The header's charset is not what decides: the document's own declaration is.
        {"declared Windows-1252, labelled UTF-8",
         AnswerScript(200, "text/xml; charset=utf-8",
                      Envelope("\x80", "<?xml version=\"1.0\" encoding=\"windows-1252\"?>")),
         "\x80"},
        {"UTF-16 big-endian",
         AnswerScript(200, "text/xml", Utf16(Envelope("utf16", "<?xml version=\"1.0\" encoding=\"UTF-16\"?>"), true)),
         "utf16"},
        {"UTF-16 little-endian", AnswerScript(200, "text/xml", Utf16(Envelope("le", ""), false)), "le"},
        {"chunked",
         "{\"chunks\": [\"<?xml version='1.0'?><s:Envelope xmlns:s='http://schemas.xmlsoap.org/soap/envelope/'>\", "
         "\"<s:Body><R><V>chu\", \"nked</V></R></s:Body></s:Envelope>\"]}",
         "chunked"},
        {"text/xml in capitals with parameters", AnswerScript(200, "Text/XML ; charset=utf-8", kAnswer), "r\xE9ponse"},
        {"two content types, the first text/xml",
         AnswerScript(200, "", kAnswer,
                      "\"headers\": [[\"Content-Type\", \"text/xml\"], [\"Content-Type\", \"text/html\"]]"),
         "r\xE9ponse"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EWebServiceMethod method(::Url(Url()), "urn:Test", "Echo", "", EHTTPProxy());
        server.Script(c.script);
        method.Execute();
        // Results are compared in the library's 8-bit text, so ISO-8859-1 input comes back byte
        // for byte while the UTF-8 letter of kAnswer shrinks to one byte.
        EXPECT_EQ(Text(method.SoapResponseReturn()), c.result);
    }
}

TEST_F(ResponderMethodTest, FailureTable)
{
    // The rows fix the order in which an answer is judged: status, content type, parsing, then
    // fault. A 404 fails on its status although its body is a fault, while 500 is read like 200:
    // with text/html it fails on the type, with no body on parsing, with a fault as that fault.
    enum Kind { Status, ContentType, Parsing, Fault };
    struct Case {
        char const* name;
        std::string script;
        Kind kind;
        // Null for the parsing rows, whose handler compares nothing beyond the kind.
        char const* detail;  // status code, content type, or fault string expected
    } const cases[] = {
        {"404 with a fault body", AnswerScript(404, "text/xml", kFault), Status, "404"},
        {"301 redirection",
         AnswerScript(301, "text/xml", kFault,
                      "\"headers\": [[\"Location\", \"/elsewhere\"], [\"Content-Type\", \"text/xml\"]]"),
         Status, "301"},
        {"200 with text/html", AnswerScript(200, "text/html", "<html>busy</html>"), ContentType, "text/html"},
        {"500 with text/html", AnswerScript(500, "text/html; charset=utf-8", "<html>oops</html>"), ContentType,
         "text/html; charset=utf-8"},
        {"no content type", AnswerScript(200, "", kAnswer), ContentType, ""},
        {"xml lookalike type", AnswerScript(200, "text/xml-dtd", kAnswer), ContentType, "text/xml-dtd"},
        // Server text with terminal sequences: kept in the fields, escaped in the message.
        {"ESC in the reason",
         "{\"raw_b64\": \"" + Base64("HTTP/1.1 404 Not\x1B]0;x\aFound\r\nContent-Length: 0\r\n\r\n") + "\"}", Status,
         "404"},
        {"ESC in the content type", AnswerScript(200, "text/html\\u001B[2J", kAnswer), ContentType, "text/html\x1B[2J"},
        {"malformed body", AnswerScript(200, "text/xml", "<?xml version=\"1.0\"?><a><b></a>"), Parsing, nullptr},
        {"empty body with 200", AnswerScript(200, "text/xml", ""), Parsing, nullptr},
        {"empty body with 500", AnswerScript(500, "text/xml", ""), Parsing, nullptr},
        {"body without element", AnswerScript(200, "text/xml", "<?xml version=\"1.0\"?><!-- nothing -->"), Parsing,
         nullptr},
        {"fault with 500", AnswerScript(500, "text/xml; charset=utf-8", kFault), Fault, "Refused"},
        {"fault with 200", AnswerScript(200, "text/xml; charset=utf-8", kFault), Fault, "Refused"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EWebServiceMethod method(::Url(Url()), "urn:Test", "Echo", "", EHTTPProxy());
        server.Script(c.script);
        try {
            // The inner block checks the message of every failure in one place, whatever its type,
            // before the outer handlers tell the types apart.
            try {
                method.Execute();
                ADD_FAILURE() << "the call succeeded";
            } catch (EInetException const& e) {
                EXPECT_EQ(e.Message().Find('\x1B'), -1) << e.Message();
                // A bare throw passes on the same object with its real type. Throwing `e` would
                // copy only the EInetException part, and none of the handlers below would match.
                throw;
            }
        } catch (EInetHTTPStatusException const& e) {
            // Each handler first checks that this row expected its type. The detail is compared
            // only on a match, since it means something different for each kind.
            EXPECT_EQ(c.kind, Status) << e.Message();
            if (c.kind == Status) {
                EXPECT_EQ(std::to_string(e.StatusCode()), c.detail);
            }
        } catch (EInetHTTPUnsupportedContentTypeException const& e) {
            EXPECT_EQ(c.kind, ContentType) << e.Message();
            if (c.kind == ContentType) {
                // The field keeps the header's value as received, parameters and escape character
                // included; only the message has it escaped.
                EXPECT_EQ(e.ContentType(), c.detail);
            }
        } catch (EXMLParsingException const& e) {
            EXPECT_EQ(c.kind, Parsing) << e.Message();
        } catch (ESOAPResponseFaultException const& e) {
            EXPECT_EQ(c.kind, Fault) << e.Message();
            if (c.kind == Fault) {
                EXPECT_EQ(e.FaultString(), c.detail);
                // Both fault rows answer with kFault, so its code and detail can be compared with
                // fixed values.
                EXPECT_EQ(e.FaultCode(), "s:Server");
                EXPECT_EQ(Text(e.FaultDetail()["Why"]), "stock");
            }
        }
    }
}

TEST_F(ResponderMethodTest, HttpFailuresPassUnchangedAndTheConnectionStays)
{
    // 300 ms against an answer delayed by 1000 ms, so the receive timeout must come first.
    EProcessSettings::Set("Http.ReceiveTimeout", "300");
    EWebServiceMethod method(::Url(Url()), "urn:Test", "Echo", "", EHTTPProxy());
    server.Script(R"({"delay_ms": 1000})");
    // The fallback carries eOther, so a missing exception also fails the check of the error kind
    // that follows.
    EWinHTTPException slow =
        Thrown<EWinHTTPException>([&] { method.Execute(); }, EWinHTTPException(EWinHTTPException::eOther, ""));
    EXPECT_EQ(slow.Error(), EWinHTTPException::eTimeout);
    // Removed before the next call, which should run under the usual limit and not under 300 ms.
    EProcessSettings::Unset("Http.ReceiveTimeout");
    server.Script(AnswerScript(200, "text/xml", kAnswer));
    method.Execute();  // the same method goes on after a failure
    EXPECT_EQ(Text(method.SoapResponseReturn()), "r\xE9ponse");

    EWebServiceMethod nobody(::Url("http://127.0.0.1:" + std::to_string(FreePort()) + "/"), "urn:Test", "Echo", "",
                             EHTTPProxy());
    // FreePort() supplies a port on which nothing should be listening. The fallback is the earlier
    // exception, whose kind is eTimeout, so it cannot pass for a refused connection.
    EXPECT_EQ(Thrown<EWinHTTPException>([&] { nobody.Execute(); }, slow).Error(),
              EWinHTTPException::eConnectionRefused);
}

TEST_F(ResponderMethodTest, ControlCharacterInTheSoapActionIsRefused)
{
    // The namespace becomes part of the SOAPAction header, where a line break would end the header
    // and start another. The rows try a CR LF pair, a lone LF, and the characters ESC and BEL.
    for (char const* uri : {"urn:Test\r\nX-Injected: 1", "urn:Test\n", "urn:Test\x1B]0;title\a"}) {
        EWebServiceMethod method(::Url(Url()), uri, "Echo", "", EHTTPProxy());
        EWinHTTPException e =
            Thrown<EWinHTTPException>([&] { method.Execute(); }, EWinHTTPException(EWinHTTPException::eOther, ""));
        EXPECT_EQ(e.Error(), EWinHTTPException::eInvalidRequest) << e.Message();
    }
    // No request has reached the server, so the refusal comes before anything is sent.
    EXPECT_EQ(server.Requests(), 0);
}

TEST_F(ResponderMethodTest, SecurePortGoesOverTls)
{
    if (!HaveProgram("/usr/bin/openssl")) GTEST_SKIP() << "openssl is not installed";
    vovoze::testing::TempDir temp("ws");
    std::string const dir = temp.String();
    ASSERT_TRUE(vovoze::testing::MakeCertificate(dir, "IP:127.0.0.1"));
    // A second responder is needed because the fixture's own `server` is addressed over plain
    // http.
    Responder tls;
    ASSERT_TRUE(tls.Start({"--cert", dir + "/cert.pem", "--key", dir + "/key.pem"})) << tls.Error();
    // The generated certificate serves as the CA bundle, and it must be set before the call opens
    // its connection.
    EProcessSettings::Set("Http.CABundle", Chaine((dir + "/cert.pem").c_str()));
    EInetURL url = ::Url("https://127.0.0.1:" + std::to_string(tls.Port()) + "/secure");
    ASSERT_TRUE(url.IsKnownSecurePort());
    EWebServiceMethod method(url, "urn:Test", "Echo", "", EHTTPProxy());
    method.SoapRequest().AddParam("secret");
    method.Execute();  // the responder echoes the request: its first parameter is the returned value
    EXPECT_EQ(Text(method.SoapResponseReturn()), "secret");
}

TEST_F(ResponderMethodTest, ConnectionReferencesFollowCopiesAndAssignments)
{
    EWebServiceMethod a(::Url(Url()), "urn:Test", "Echo", "", EHTTPProxy());
    // A method has no connection before its first Execute(); the null result carries no reference
    // to give back.
    EXPECT_EQ(a.Connection(), nullptr);
    server.Script(AnswerScript(200, "text/xml", kAnswer));
    a.Execute();
    EWinHTTPConnection* connection = a.Connection();  // this test's reference
    ASSERT_NE(connection, nullptr);
    // Two references: the one held by `a` and the one just handed to this test.
    EXPECT_EQ(connection->RefCount(), 2u);
    {
        EWebServiceMethod b(a);
        EWebServiceMethod c(&a, "Add", "");
        // Made from a connection, the method takes server and port from that connection and only
        // the path from the URL; "elsewhere.invalid:81" is not used.
        EWebServiceMethod d(connection, ::Url("http://elsewhere.invalid:81/x"), "urn:Test", "Echo", "");
        EXPECT_EQ(d.UrlService().Server(), "127.0.0.1");
        EXPECT_EQ(d.UrlService().Port(true), server.Port());
        EXPECT_EQ(d.UrlService().Path(true), "/x");
        // Two from before, plus one each for `b`, `c` and `d`.
        EXPECT_EQ(connection->RefCount(), 5u);

        EWebServiceMethod e(::Url(Url()), "urn:Other", "Echo", "", EHTTPProxy());
        server.Script(AnswerScript(200, "text/xml", kAnswer));
        e.Execute();
        // At this point `e` and this test hold one reference each, so the count is 2 until the
        // assignment below takes away the one of `e`.
        EWinHTTPConnection* other = e.Connection();
        EXPECT_NE(other, connection);
        e = a;  // e's own connection goes, a's comes
        EXPECT_EQ(other->RefCount(), 1u) << "only this test holds e's first connection now";
        other->Release();
        EWebServiceMethod& same = e;
        e = same;  // assigning the connection a method already holds changes no count
        // The five from before plus the one `e` took from `a`. The self-assignment must leave it
        // at 6.
        EXPECT_EQ(connection->RefCount(), 6u);
    }
    // Leaving the block destroys `b`, `c`, `d` and `e`, each of which returns one reference: 6 - 4
    // = 2.
    EXPECT_EQ(connection->RefCount(), 2u);
    connection->Release();
}

namespace {

// A method whose hooks record what they are given.
class HookedMethod : public EWebServiceMethod {
public:
    using EWebServiceMethod::EWebServiceMethod;
    // Filled in the order the hooks run and not cleared between calls, so it shows the sequence
    // over several calls.
    std::vector<std::string> seen;

protected:
    void Prepare(EXMLElement& params) override
    {
        seen.push_back("prepare");
        // Adds without looking for an element of the same name. As `params` belongs to the
        // request, which is kept between calls, each call leaves one more.
        params.Add(Chaine("added")).SetValue("x");
    }
    void Process(EHTTPStatusLine const& status) override
    {
        seen.push_back("status " + std::to_string(status.Code()));
        // Passes the status on, so that the base class's own handling of it still takes place.
        EWebServiceMethod::Process(status);
    }
    void Process(EXMLElement const& response) override { seen.push_back("response " + response.Name().ToStdString()); }
};

}  // namespace

TEST_F(ResponderMethodTest, HooksRunInOrderAndPrepareAddsAtEveryCall)
{
    HookedMethod method(::Url(Url()), "urn:Test", "Echo", "", EHTTPProxy());
    for (int i = 0; i < 2; ++i) {
        server.Script(AnswerScript(200, "text/xml", kAnswer));
        method.Execute();
    }
    // Prepare runs before the request is sent, the status is seen next, and the response element
    // last; the second call repeats the same sequence.
    std::vector<std::string> expected = {"prepare", "status 200", "response m:EchoResponse",
                                         "prepare", "status 200", "response m:EchoResponse"};
    EXPECT_EQ(method.seen, expected);
    EXPECT_EQ(method.SoapRequestParams().Size(Chaine("added")), 2u) << "the request keeps what Prepare added";
    // Last() is the request of the second call, so it carries the element kept from the first call
    // followed by the new one.
    EXPECT_NE(server.Last().find("<added>x</added><added>x</added>"), std::string::npos);
}

TEST_F(ResponderMethodTest, VendorErrorDetailsFromTheResponder)
{
    // Fields absent from the detail get defaults: number 0, an empty source, not fatal. A missing
    // or empty message makes Message() give the fault string "Refused". Of two Error elements the
    // last counts, so the second row yields -7 and "second".
    struct Case {
        char const* name;
        std::string detail;
        long long number;
        char const* message;
        char const* source;
        bool fatal;
    } const cases[] = {
        {"only a number", "<Error><ErrorNumber>42</ErrorNumber></Error>", 42, "Refused", "", false},
        {"two errors: the last is read",
         "<Error><ErrorNumber>1</ErrorNumber><ErrorMessage>first</ErrorMessage></Error>"
         "<Error><ErrorNumber>-7</ErrorNumber><ErrorMessage>second</ErrorMessage><ErrorSource>S</ErrorSource><Fatal>1</"
         "Fatal></Error>",
         -7, "second", "S", true},
        {"empty message", "<Error><ErrorMessage></ErrorMessage><Fatal>false</Fatal></Error>", 0, "Refused", "", false},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        std::string body =
            "<?xml version=\"1.0\"?><s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body><s:Fault>"
            "<faultcode>s:Client</faultcode><faultstring>Refused</faultstring><detail>" +
            c.detail + "</detail></s:Fault></s:Body></s:Envelope>";
        server.Script(AnswerScript(500, "text/xml", body));
        QOR method(::Url(Url()), "urn:Test", "Echo", "", EHTTPProxy());
        QOR::CQORResponseException e = Thrown<QOR::CQORResponseException>([&] { method.Execute(); }, NoVendorFault());
        EXPECT_EQ(e.ErrorNumber(), c.number);
        EXPECT_EQ(e.Message(), c.message);
        EXPECT_EQ(e.ErrorSource(), c.source);
        // The rows cover the text "1", which reads as true, the text "false", and an absent
        // element; the last two both give false.
        EXPECT_EQ(e.Fatal(), c.fatal);
        EXPECT_EQ(e.FaultCode(), "s:Client");
    }
}
