// The inputs the reader and XML-template fuzz targets collected, replayed in this program's text
// code page (the reader's targets run in both: windows-1252 and utf-8).
#include <fuzz/FuzzCorpus.h>
#include <fuzz/ReaderFuzz.h>
#include <fuzz/TemplateXmlFuzz.h>

#include <gtest/gtest.h>

using vovoze::detail::ReplayFuzzCorpus;

TEST(FuzzCorpus, Reader)
{
    ReplayFuzzCorpus("reader_fuzz", [](auto d, auto n) { return vovoze::detail::ReaderFuzzOne(d, n); });
}

TEST(FuzzCorpus, ReaderUtf8)
{
    ReplayFuzzCorpus("reader_utf8_fuzz", [](auto d, auto n) { return vovoze::detail::ReaderFuzzOne(d, n); });
}

TEST(FuzzCorpus, TemplateXml) { ReplayFuzzCorpus("template_xml_fuzz", vovoze::detail::TemplateXmlFuzzOne); }
