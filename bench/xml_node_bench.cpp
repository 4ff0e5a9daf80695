// Parsing and writing snapshot-shaped XML (<xml>, nested <directory> elements
// with <name> and <datemodified>, then <file> elements) of about 5, 20 and 50 MB:
// the throughput must not fall as the document grows.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "platform/cp1250_literal.h"
#include "xml/xml_node.h"

namespace zelmora {
namespace {

constexpr int kSubdirectories = 10;
constexpr int kFilesPerSubdirectory = 500;

void AddEntry(TzeXMLNode* parent, const char* kind, const std::string& name, const char* time) {
  auto* entry = new TzeXMLNode(parent);
  entry->SetName(kind);
  auto* name_node = new TzeXMLNode(entry);
  name_node->SetName("name");
  name_node->SetText(name);
  auto* time_node = new TzeXMLNode(entry);
  time_node->SetName("datemodified");
  time_node->SetText(time);
}

// About half a megabyte of text per top-level directory.
std::unique_ptr<TzeXMLNode> SnapshotTree(int megabytes) {
  auto root = std::make_unique<TzeXMLNode>();
  root->SetName("xml");
  int file_number = 0;
  for (int top = 0; top < megabytes * 2; ++top) {
    AddEntry(root.get(), "directory", "projekt_" + std::to_string(top), "2008-03-15 9-05-08");
    TzeXMLNode* top_dir = root->Child(root->ChildCount() - 1);
    for (int sub = 0; sub < kSubdirectories; ++sub) {
      AddEntry(top_dir, "directory", "mapa_" + std::to_string(sub), "2008-03-14");
      TzeXMLNode* sub_dir = top_dir->Child(top_dir->ChildCount() - 1);
      for (int f = 0; f < kFilesPerSubdirectory; ++f, ++file_number) {
        // Every 50th name needs escaping and carries Windows-1250 letters.
        std::string name =
            file_number % 50 == 0 ? "Tom's \"bilješke\" & <čćžšđ> "_cp1250 : "dokument_";
        AddEntry(sub_dir, "file", name + std::to_string(file_number) + ".txt",
                 "2008-03-15 14-30-00");
      }
    }
  }
  return root;
}

void BM_XmlWriteSnapshot(benchmark::State& state) {
  auto tree = SnapshotTree(static_cast<int>(state.range(0)));
  size_t bytes = 0;
  for (auto _ : state) {
    std::string text = tree->ToXML();
    bytes = text.size();
    benchmark::DoNotOptimize(text);
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes) * state.iterations());
  state.counters["text_MB"] = static_cast<double>(bytes) / 1e6;
}
BENCHMARK(BM_XmlWriteSnapshot)->Arg(5)->Arg(20)->Arg(50)->Unit(benchmark::kMillisecond);

// Parse includes building the nodes and destroying the tree afterwards.
void BM_XmlParseSnapshot(benchmark::State& state) {
  const std::string text = SnapshotTree(static_cast<int>(state.range(0)))->ToXML();
  for (auto _ : state) {
    TzeXMLNode root;
    root.ParseXML(text);
    benchmark::DoNotOptimize(root.ChildCount());
  }
  state.SetBytesProcessed(static_cast<int64_t>(text.size()) * state.iterations());
  state.counters["text_MB"] = static_cast<double>(text.size()) / 1e6;
}
BENCHMARK(BM_XmlParseSnapshot)->Arg(5)->Arg(20)->Arg(50)->Unit(benchmark::kMillisecond);

// Shapes that a careless parser handles in quadratic time, at 2 and 20 MB:
// 0: one element with a million siblings' worth of empty children (and their
//    destruction with the tree); 1: one text of ampersands without any
//    semicolon; 2: one element whose text comes in pieces between children.
std::string AwkwardText(int shape, size_t bytes) {
  std::string text = "<a>";
  while (text.size() < bytes) {
    switch (shape) {
      case 0:
        text += "<f/>";
        break;
      case 1:
        text += "R&D &amp &lt ";
        break;
      default:
        text += "komad <b/>";
        break;
    }
  }
  return text + "</a>";
}

void BM_XmlParseAwkwardShapes(benchmark::State& state) {
  const std::string text =
      AwkwardText(static_cast<int>(state.range(0)), static_cast<size_t>(state.range(1)) << 20);
  for (auto _ : state) {
    TzeXMLNode root;
    root.ParseXML(text);
    benchmark::DoNotOptimize(root.Text().size());
  }
  state.SetBytesProcessed(static_cast<int64_t>(text.size()) * state.iterations());
}
BENCHMARK(BM_XmlParseAwkwardShapes)
    ->ArgsProduct({{0, 1, 2}, {2, 20}})
    ->ArgNames({"shape", "MB"})
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zelmora
