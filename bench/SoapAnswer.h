// The SOAP answers of the benchmarks: a header, and a body holding a result with 4 to 17 orders,
// 1 to 3 KB each. `seq` gives the values (anything with Next()); `words(m)` appends a customer's
// name to m.
#pragma once

#include <string>

template <class Seq, class Words>
std::string SoapAnswer(Seq& seq, Words const& words)
{
    std::string m =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
        "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\" "
        "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\">"
        "<soap:Header><Session xmlns=\"urn:example:session\"><Id>";
    m += std::to_string(seq.Next()) + "-" + std::to_string(seq.Next());
    m += "</Id></Session></soap:Header><soap:Body><GetOrdersResponse xmlns=\"urn:example:orders\"><GetOrdersResult>";
    unsigned int const items = 4 + seq.Next() % 14;
    for (unsigned int i = 0; i < items; ++i) {
        m += "<Order><Number>" + std::to_string(seq.Next()) + "</Number><Customer>";
        words(m);
        m += "</Customer><Amount xsi:type=\"xsd:decimal\">" + std::to_string(seq.Next() % 1000) + ".25</Amount>";
        m += "<Shipped>" + std::string(seq.Next() % 2 ? "true" : "false") + "</Shipped></Order>";
    }
    m += "</GetOrdersResult></GetOrdersResponse></soap:Body></soap:Envelope>";
    return m;
}
