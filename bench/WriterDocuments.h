// The documents the writer benchmarks and the instruction probe write, each made for both
// libraries with the same names and texts:
// - data: orders with attributes, short text fields and nested lines, as a tree of either
//   library, or written by direct writer calls (Add, SetAttrib, SetValue) from values the
//   application holds (a cycle of 4,096 records' texts, numbered ids), no tree held;
// - attributes: about 30 MB of empty elements with 8 to 30 attributes each;
// - soap: 10,000 SOAP request envelopes of 1 to 3 KB, a method element with a dozen to forty
//   parameters each.
// Both libraries save to the same kinds of destination: a byte-counting writer, a growing string
// in memory and a new file, pugixml through its own writers as a user would.
#pragma once

#include <vovoze/imported/EVariant.h>
#include <vovoze/model/EXMLElement.h>
#include <vovoze/output/EXMLDoc.h>
#include <vovoze/support/Chaine.h>

#include <pugixml.hpp>

#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace writer_docs {

constexpr unsigned int kLinesPerOrder = 3;

// The text of record `i`: every value differs from one record to the next.
struct Record {
    char id[16], amount[24], customer[64], date[24], note[64];
    char sku[kLinesPerOrder][24], qty[kLinesPerOrder][8], text[kLinesPerOrder][48];
    bool hasNote;

    explicit Record(unsigned int i)
    {
        std::snprintf(id, sizeof id, "%u", i + 100000);
        std::snprintf(amount, sizeof amount, "%u.%02u", (i * 7919u) % 100000u, i % 100u);
        std::snprintf(customer, sizeof customer, i % 5 ? "Customer %u" : "Customer %u & Sons <Ltd>", i % 9973u);
        std::snprintf(date, sizeof date, "2024-%02u-%02uT%02u:%02u:%02u", i % 12 + 1, i % 28 + 1, i % 24, i % 60,
                      (i * 7) % 60);
        hasNote = i % 3 == 0;
        std::snprintf(note, sizeof note, "Deliver before noon, call \"%u\" first", i % 1000u);
        for (unsigned int l = 0; l < kLinesPerOrder; ++l) {
            std::snprintf(sku[l], sizeof sku[l], "SKU-%05u-%u", (i * 31u + l) % 100000u, l);
            std::snprintf(qty[l], sizeof qty[l], "%u", (i + l) % 20 + 1);
            std::snprintf(text[l], sizeof text[l], "Article number %u of the catalogue", (i + l * 17) % 5000u);
        }
    }
};

inline Chaine const kOrdersName("orders"), kOrder("order"), kId("id"), kStatus("status"), kCurrency("currency"),
    kCustomer("customer"), kDate("date"), kAmount("amount"), kLines("lines"), kLine("line"), kSku("sku"), kQty("qty"),
    kNote("note"), kOpen("open"), kEur("EUR");

// The texts of a cycle of records, made once, as an application holds the values it writes.
struct RecordTexts {
    EVariant id, amount, customer, date, note;
    EVariant sku[kLinesPerOrder], qty[kLinesPerOrder], text[kLinesPerOrder];
    bool hasNote;
};

inline std::vector<RecordTexts> const& RecordCycle()
{
    static std::vector<RecordTexts> const cycle = [] {
        std::vector<RecordTexts> texts(4096);
        for (unsigned int i = 0; i < texts.size(); ++i) {
            Record r(i);
            RecordTexts& t = texts[i];
            t.id = EVariant(r.id);
            t.amount = EVariant(r.amount);
            t.customer = EVariant(r.customer);
            t.date = EVariant(r.date);
            t.note = EVariant(r.note);
            t.hasNote = r.hasNote;
            for (unsigned int l = 0; l < kLinesPerOrder; ++l) {
                t.sku[l] = EVariant(r.sku[l]);
                t.qty[l] = EVariant(r.qty[l]);
                t.text[l] = EVariant(r.text[l]);
            }
        }
        return texts;
    }();
    return cycle;
}

// `orders` orders written into `doc` by writer calls.
inline void WriteByCalls(EXMLDoc& doc, unsigned int orders)
{
    std::vector<RecordTexts> const& cycle = RecordCycle();
    EVariant const open(kOpen), eur(kEur);
    for (unsigned int i = 0; i < orders; ++i) {
        RecordTexts const& r = cycle[i % cycle.size()];
        EXMLGenElement& order = doc.Add(kOrder);
        order.SetAttrib(kId, EVariant(static_cast<int>(i) + 100000)).SetAttrib(kStatus, open).SetAttrib(kCurrency, eur);
        order.Add(kCustomer).SetValue(r.customer);
        order.Add(kDate).SetValue(r.date);
        order.Add(kAmount).SetValue(r.amount);
        EXMLGenElement& lines = order.Add(kLines);
        for (unsigned int l = 0; l < kLinesPerOrder; ++l) {
            EXMLGenElement& line = lines.Add(kLine);
            line.SetAttrib(kSku, r.sku[l]).SetAttrib(kQty, r.qty[l]);
            line.SetValue(r.text[l]);
        }
        EXMLGenElement& note = order.Add(kNote);
        if (r.hasNote) note.SetValue(r.note);
    }
}

// The data document of `orders` orders as a tree.
inline EXMLElement OrdersTree(unsigned int orders)
{
    EXMLElement root(kOrdersName);
    EVariant const open(kOpen), eur(kEur);
    for (unsigned int i = 0; i < orders; ++i) {
        Record r(i);
        EXMLElement& order = root.Add(kOrder);
        order.SetAttrib(kId, EVariant(r.id)).SetAttrib(kStatus, open).SetAttrib(kCurrency, eur);
        order.Add(kCustomer).SetValue(EVariant(r.customer));
        order.Add(kDate).SetValue(EVariant(r.date));
        order.Add(kAmount).SetValue(EVariant(r.amount));
        EXMLElement& lines = order.Add(kLines);
        for (unsigned int l = 0; l < kLinesPerOrder; ++l) {
            EXMLElement& line = lines.Add(kLine);
            line.SetAttrib(kSku, EVariant(r.sku[l])).SetAttrib(kQty, EVariant(r.qty[l]));
            line.SetValue(EVariant(r.text[l]));
        }
        EXMLElement& note = order.Add(kNote);
        if (r.hasNote) note.SetValue(EVariant(r.note));
    }
    return root;
}

// The same document as a pugixml tree.
inline std::unique_ptr<pugi::xml_document> OrdersPugixml(unsigned int orders)
{
    auto d = std::make_unique<pugi::xml_document>();
    pugi::xml_node root = d->append_child("orders");
    for (unsigned int i = 0; i < orders; ++i) {
        Record r(i);
        pugi::xml_node order = root.append_child("order");
        order.append_attribute("id").set_value(r.id);
        order.append_attribute("status").set_value("open");
        order.append_attribute("currency").set_value("EUR");
        order.append_child("customer").text().set(r.customer);
        order.append_child("date").text().set(r.date);
        order.append_child("amount").text().set(r.amount);
        pugi::xml_node lines = order.append_child("lines");
        for (unsigned int l = 0; l < kLinesPerOrder; ++l) {
            pugi::xml_node line = lines.append_child("line");
            line.append_attribute("sku").set_value(r.sku[l]);
            line.append_attribute("qty").set_value(r.qty[l]);
            line.text().set(r.text[l]);
        }
        pugi::xml_node note = order.append_child("note");
        if (r.hasNote) note.text().set(r.note);
    }
    return d;
}

// ---------------------------------------------------------------- attribute-heavy and SOAP documents

// A node of a document given to both libraries: name, attributes in order, text, children.
struct Node {
    std::string name;
    std::vector<std::pair<std::string, std::string>> attributes;
    std::string text;
    std::vector<Node> children;
};

// A small deterministic sequence of numbers, so that both libraries get the same texts.
struct XorSequence {
    unsigned long long state = 88172645463325252ull;
    unsigned int Next()
    {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return static_cast<unsigned int>(state >> 16);
    }
};

inline char const* const kWords[] = {"alpha", "bravo",  "charlie",  "delta", "echo & co", "foxtrot",  "golf",  "hotel",
                                     "india", "juliet", "kilo <x>", "lima",  "mike",      "november", "oscar", "papa"};

// About 30 MB: rows of 8 to 30 attributes with short values.
inline Node const& AttributeDocument()
{
    static Node const doc = [] {
        Node root{"rows", {}, "", {}};
        XorSequence seq;
        size_t bytes = 0;
        for (unsigned int n = 0; bytes < 30u * 1000 * 1000; ++n) {
            Node row{"row", {}, "", {}};
            unsigned int count = 8 + n % 23;
            for (unsigned int a = 0; a < count; ++a) {
                std::string value = kWords[seq.Next() % 16];
                value += std::to_string(seq.Next() % 1000);
                std::string name = "attr" + std::to_string(a);
                bytes += name.size() + value.size() + 4;
                row.attributes.emplace_back(std::move(name), std::move(value));
            }
            bytes += 10;
            root.children.push_back(std::move(row));
        }
        return root;
    }();
    return doc;
}

// 10,000 request envelopes of 1 to 3 KB: a method element with a dozen to forty parameters.
inline std::vector<Node> const& SoapMessages()
{
    static std::vector<Node> const messages = [] {
        std::vector<Node> all;
        XorSequence seq;
        for (unsigned int m = 0; m < 10000; ++m) {
            Node envelope{"soap:Envelope",
                          {{"xmlns:soap", "http://schemas.xmlsoap.org/soap/envelope/"},
                           {"soap:encodingStyle", "http://schemas.xmlsoap.org/soap/encoding/"},
                           {"xmlns:xsi", "http://www.w3.org/2001/XMLSchema-instance"},
                           {"xmlns:xsd", "http://www.w3.org/2001/XMLSchema"}},
                          "",
                          {}};
            Node header{"soap:Header", {}, "", {}};
            Node ident{"ApplicationInfo", {{"xmlns", "urn:Vendor"}}, "", {}};
            for (char const* field : {"Name", "Version", "Country", "Session"}) {
                ident.children.push_back({field, {}, std::string(kWords[seq.Next() % 16]) + std::to_string(m), {}});
            }
            header.children.push_back(std::move(ident));
            Node body{"soap:Body", {}, "", {}};
            Node method{"SaveOrder", {{"xmlns", "urn:Orders"}}, "", {}};
            unsigned int params = 12 + m % 29;
            for (unsigned int p = 0; p < params; ++p) {
                std::string text;
                for (unsigned int w = 0; w < 1 + seq.Next() % 6; ++w) {
                    if (w) text += ' ';
                    text += kWords[seq.Next() % 16];
                }
                method.children.push_back({"param" + std::to_string(p + 1), {{"xsi:type", "xsd:string"}}, text, {}});
            }
            body.children.push_back(std::move(method));
            envelope.children.push_back(std::move(header));
            envelope.children.push_back(std::move(body));
            all.push_back(std::move(envelope));
        }
        return all;
    }();
    return messages;
}

inline void ToVovoze(Node const& node, EXMLElement& element)
{
    for (auto const& [name, value] : node.attributes) element.SetAttrib(Chaine(name.c_str()), EVariant(value.c_str()));
    if (!node.text.empty()) element.SetValue(EVariant(node.text.c_str()));
    for (Node const& child : node.children) ToVovoze(child, element.Add(Chaine(child.name.c_str())));
}

inline void ToPugixml(Node const& node, pugi::xml_node element)
{
    for (auto const& [name, value] : node.attributes) element.append_attribute(name.c_str()).set_value(value.c_str());
    if (!node.text.empty()) element.text().set(node.text.c_str());
    for (Node const& child : node.children) ToPugixml(child, element.append_child(child.name.c_str()));
}

// One tree of this library per node, built through the tree's API as an application builds it.
inline std::vector<EXMLElement> MakeVovozeTrees(std::vector<Node> const& nodes)
{
    std::vector<EXMLElement> trees;
    trees.reserve(nodes.size());
    for (Node const& node : nodes) {
        trees.emplace_back(Chaine(node.name.c_str()));
        ToVovoze(node, trees.back());
    }
    return trees;
}

// One pugixml document per node.
inline std::vector<std::unique_ptr<pugi::xml_document>> MakePugixmlDocuments(std::vector<Node> const& nodes)
{
    std::vector<std::unique_ptr<pugi::xml_document>> docs;
    for (Node const& node : nodes) {
        docs.push_back(std::make_unique<pugi::xml_document>());
        ToPugixml(node, docs.back()->append_child(node.name.c_str()));
    }
    return docs;
}

// ---------------------------------------------------------------- pugixml's destinations

struct CountingWriter : pugi::xml_writer {
    unsigned long long bytes = 0;
    void write(void const*, size_t size) override { bytes += size; }
};

struct StringWriter : pugi::xml_writer {
    std::string text;
    void write(void const* data, size_t size) override { text.append(static_cast<char const*>(data), size); }
};

}  // namespace writer_docs
