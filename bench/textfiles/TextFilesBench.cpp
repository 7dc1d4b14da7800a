// Reading a sectioned key = value file and parsing and writing a few thousand XML elements.
#include <benchmark/benchmark.h>

#include <string>

#include "core/FileDataSimpleXMLNode.h"
#include "core/FileSystem.h"

namespace {

// A material-like file: many small sections of a handful of keys each.
std::string MakeSectionedText(int sections) {
    std::string text;
    for (int s = 0; s < sections; ++s) {
        // Each section mixes line shapes: indents of spaces or a tab, an equals sign with and
        // without spaces, a quoted value, bracketed triples, a comment and a blank line.
        text += "[Section" + std::to_string(s) + "]\r\n";
        text += "  diffuse = \"textures\\rock_" + std::to_string(s) + ".dds\"\r\n";
        text += "\tbox = ( 1.0, 2.0, 3.0 ) ( 4.0, 5.0, 6.0 )\r\n";
        text += "# a comment line\r\nscale=" + std::to_string(s % 7) + ".5\r\n\r\n";
    }
    return text;
}

void BM_LoadSimpleINI(benchmark::State& state) {
    const std::string text = MakeSectionedText(int(state.range(0)));
    // The registration is given the address of text's own characters, so text must stay alive and
    // unchanged until UnregisterMemoryFile below.
    g_fileSystem->RegisterMemoryFile("bench.ini", text.data(), int(text.size()));
    for (auto _ : state) {
        // A new array for each pass keeps sections from piling up; freeing them is part of the
        // measured time.
        TDynArray<CFileSystem::CSimpleINISection> sections;
        benchmark::DoNotOptimize(g_fileSystem->LoadSimpleINI(sections, "bench.ini"));
    }
    g_fileSystem->UnregisterMemoryFile("bench.ini");
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_LoadSimpleINI)->Arg(16)->Arg(1024);

// A keyframe-curve-like document: one root and many leaf elements with two attributes each.
String MakeXmlText(int items) {
    std::string text = "<curve name='bench'>\n";
    for (int i = 0; i < items; ++i) {
        // Both quote styles appear in every element. The t values are unique while v repeats after
        // 97 items: item 100 writes t='100' and v="v3".
        text += "  <key t='" + std::to_string(i) + "' v=\"v" + std::to_string(i % 97) + "\" />\n";
    }
    text += "</curve>\n";
    return String(text.c_str());
}

void BM_ParseSimpleXML(benchmark::State& state) {
    // The document is built and converted to String once, so only parsing is timed.
    const String text = MakeXmlText(int(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(CFileDataSimpleXMLNode::Parse(text));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * text.Length());
}
BENCHMARK(BM_ParseSimpleXML)->Arg(100)->Arg(4000);

void BM_WriteSimpleXML(benchmark::State& state) {
    // Parsing happens once, before the loop; root keeps the tree alive while ToString writes the
    // same tree on each pass.
    const CFileDataSimpleXMLNode::NodePtr root = CFileDataSimpleXMLNode::Parse(MakeXmlText(int(state.range(0))));
    for (auto _ : state) {
        benchmark::DoNotOptimize(root->ToString());
    }
}
BENCHMARK(BM_WriteSimpleXML)->Arg(100)->Arg(4000);

}  // namespace

BENCHMARK_MAIN();
