// Snapshot and durability figures. The snapshot benchmarks walk the tree
// named by ZELMORA_BENCH_TREE (bench/snapshot_bench.sh generates 100 000
// files in it) and compare the snapshot with a plain C nftw walk that stats
// every entry, in the same process on the same warm cache. The durability
// benchmarks write small files through insert_file tasks and compare setting
// their times after one syncfs with writing them without any flush and with
// one fsync per file.
#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "platform/root_folder.h"
#include "platform/spool.h"
#include "snapshot/file_tree.h"
#include "snapshot/loader.h"
#include "snapshot/snapshot_writer.h"
#include "tasks/file_commands.h"
#include "tasks/task_list.h"
#include "testsupport/temp_folder.h"

namespace zelmora {
namespace {

const char* Tree() {
  const char* tree = std::getenv("ZELMORA_BENCH_TREE");
  return tree && *tree ? tree : nullptr;
}

int64_t Count(const TDirectory& d) {
  int64_t n = d.DirectoryCount() + d.FileCount();
  for (int32_t i = 0; i < d.DirectoryCount(); ++i) n += Count(*d.Directory(i));
  return n;
}

int64_t nftw_entries = 0;
int CountEntry(const char*, const struct stat* st, int, struct FTW*) {
  benchmark::DoNotOptimize(st->st_mtime);
  ++nftw_entries;
  return 0;
}

void BM_NftwStatWalk(benchmark::State& state) {
  if (!Tree()) return state.SkipWithError("ZELMORA_BENCH_TREE not set");
  int64_t entries = 0;
  for (auto _ : state) {
    nftw_entries = 0;
    nftw(Tree(), CountEntry, 64, FTW_PHYS);
    entries += nftw_entries - 1;  // the top folder is no entry of a snapshot
  }
  state.counters["entries/s"] =
      benchmark::Counter(static_cast<double>(entries), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_NftwStatWalk)->Unit(benchmark::kMillisecond)->UseRealTime();

// The scan into a file tree (LoadFromFolder), and the whole snapshot as a
// run builds it (scan, then the XML text).
void BM_SnapshotScan(benchmark::State& state) {
  if (!Tree()) return state.SkipWithError("ZELMORA_BENCH_TREE not set");
  bool with_xml = state.range(0) != 0;
  int64_t entries = 0;
  size_t bytes = 0;
  for (auto _ : state) {
    TDirectory root;
    TLoader::LoadFromFolder(Tree(), &root);
    if (with_xml) bytes = TLoader::TreeToXML(&root).size();
    entries += Count(root);
  }
  state.counters["entries/s"] =
      benchmark::Counter(static_cast<double>(entries), benchmark::Counter::kIsRate);
  if (with_xml) state.counters["xml_bytes"] = static_cast<double>(bytes);
  state.SetLabel(with_xml ? "scan+xml" : "scan");
}
BENCHMARK(BM_SnapshotScan)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The snapshot as a run builds it: written while the folder is walked, into
// a spool (memory up to its threshold, then an unnamed temporary file).
class CountingWriter : public TSnapshotWriter {
 public:
  using TSnapshotWriter::TSnapshotWriter;
  void EnterFolder(const std::string& name, TDateTime time) override {
    ++entries;
    TSnapshotWriter::EnterFolder(name, time);
  }
  void File(const std::string& name, TDateTime time) override {
    ++entries;
    TSnapshotWriter::File(name, time);
  }
  int64_t entries = 0;
};

void BM_SnapshotWrite(benchmark::State& state) {
  if (!Tree()) return state.SkipWithError("ZELMORA_BENCH_TREE not set");
  const RootFolder root(Tree());
  const TScanNotice no_notice;
  int64_t entries = 0;
  uint64_t bytes = 0;
  for (auto _ : state) {
    Spool spool;
    CountingWriter writer([&spool](std::string_view piece) { spool.Append(piece); });
    WalkFolder(root, writer, {no_notice, TStaleTemporaries::Keep, TFileTimeZone::Current()});
    writer.Finish();
    entries += writer.entries;
    bytes = spool.Size();
  }
  state.counters["entries/s"] =
      benchmark::Counter(static_cast<double>(entries), benchmark::Counter::kIsRate);
  state.counters["xml_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_SnapshotWrite)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- Durability of written files ----------------------------------------

constexpr int kFiles = 2000;

// A source folder with kFiles files of 0..4 KiB.
struct SmallFiles {
  SmallFiles() {
    for (int i = 0; i < kFiles; ++i)
      testing::WriteFileBytes(source / std::to_string(i), std::string(i * 7919 % 4096, 'x'));
  }
  testing::TempFolder source;
};

// insert_file of every file, with a time (arg 1: set after one syncfs at the
// end of the list) or without one (arg 0: no flush at all).
void BM_InsertFiles(benchmark::State& state) {
  static SmallFiles files;
  RegisterFileCommands();
  bool with_time = state.range(0) != 0;
  std::string xml = "<r>";
  for (int i = 0; i < kFiles; ++i)
    xml += "<task>insert_file<param>\\" + std::to_string(i) +
           (with_time ? ",\"2009-01-02 3-04-06\"" : "") + "</param></task>";
  xml += "</r>";
  for (auto _ : state) {
    state.PauseTiming();
    testing::TempFolder target;
    TTaskList list;
    list.SetRootPath(target.Path());
    list.SetSource(files.source.Path());
    list.LoadFromXML(xml);
    sync();  // only the run's own writes are to be flushed in the timing
    state.ResumeTiming();
    list.Execute(false);
    state.PauseTiming();
    list.Clear();
    state.ResumeTiming();
  }
  state.counters["files/s"] = benchmark::Counter(static_cast<double>(state.iterations() * kFiles),
                                                 benchmark::Counter::kIsRate);
  state.SetLabel(with_time ? "times after one syncfs" : "no times, no flush");
}
BENCHMARK(BM_InsertFiles)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

// The cost avoided: the same files written with one fsync each.
void BM_WriteWithFsyncEach(benchmark::State& state) {
  static SmallFiles files;
  for (auto _ : state) {
    state.PauseTiming();
    testing::TempFolder target;
    sync();
    state.ResumeTiming();
    for (int i = 0; i < kFiles; ++i) {
      std::string path = target / std::to_string(i);
      int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
      std::string content(i * 7919 % 4096, 'x');
      benchmark::DoNotOptimize(write(fd, content.data(), content.size()));
      fsync(fd);
      close(fd);
    }
  }
  state.counters["files/s"] = benchmark::Counter(static_cast<double>(state.iterations() * kFiles),
                                                 benchmark::Counter::kIsRate);
}
BENCHMARK(BM_WriteWithFsyncEach)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

}  // namespace
}  // namespace zelmora
