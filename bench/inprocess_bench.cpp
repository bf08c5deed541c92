// In-process figures (Google Benchmark), each beside its reference in the same run:
// - serving the page files (resolve + decompress + response, as the web view's
//   request handler does) against one-shot BrotliDecoderDecompress of the same bytes;
// - verifying a minisign-signed package (ED form) against `minisign -V` on the same file
//   and key (a whole process: its CPU time), and against raw libsodium BLAKE2b-512 for
//   throughput.
// The package comes from bench/run.sh: KINLUME_BENCH_PACKAGE names it (its signature is
// <file>.minisig) and KINLUME_BENCH_PUBKEY the public-key file; without them only the
// serving figures run. KINLUME_BENCH_MEMORY (cold or warm) pins the allocator, see
// pin_allocator(). Google Benchmark's report goes to stderr; stdout gets one line
// "VALUE <benchmark> <median CPU time in ns>" per benchmark. With --page-size alone it
// prints the page's size in the executable instead (VALUE page_stored_bytes and
// page_served_bytes).
#include <benchmark/benchmark.h>
#include <brotli/decode.h>
#include <fcntl.h>
#include <malloc.h>
#include <sodium.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "host/assets/asset_resolver.hpp"
#include "host/assets/asset_table.hpp"
#include "host/config/app_config.hpp"
#include "platform/window.hpp"
#include "minisign_text.hpp"
#include "update/package/minisign.hpp"

extern char** environ;

namespace {

using namespace kinlume;

const std::string kOrigin = platform::web_origin(config::kAppOriginName);

// Every figure here is CPU time spent on the work (the thread's own, or the child's for
// the minisign tool): on a machine shared with other jobs, time spent waiting for a core
// would otherwise land on whichever side happened to be running.
double thread_cpu_seconds() {
  timespec t{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

long minor_faults() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt;
}

// Page faults per iteration: where the time goes when memory is new (see pin_allocator).
void count_faults(benchmark::State& state, long before) {
  state.counters["faults"] =
      static_cast<double>(minor_faults() - before) / static_cast<double>(state.iterations());
}

// --- serving the page ----------------------------------------------------------------

std::vector<std::string> page_urls() {
  std::vector<std::string> urls;
  for (const auto& entry : assets::page_assets().entries())
    urls.push_back(kOrigin + std::string(entry.key));
  return urls;
}

// One iteration serves each page file once, exactly as a request would.
void BM_ServePageFiles(benchmark::State& state) {
  const auto urls = page_urls();
  const auto& table = assets::page_assets();
  const long faults = minor_faults();
  for (auto _ : state) {
    const double start = thread_cpu_seconds();
    for (const auto& url : urls) {
      auto response = assets::respond(table, url, kOrigin);
      if (response.status != 200) state.SkipWithError("a page file was not served");
      benchmark::DoNotOptimize(response);
    }
    state.SetIterationTime(thread_cpu_seconds() - start);
  }
  count_faults(state, faults);
  state.counters["files"] = static_cast<double>(urls.size());
}

// The floor: the same stored bytes decoded in one call into a new buffer of exactly the
// right size (every request needs a new body, so the reference gets one too, uninitialised),
// with no lookup, no content type and no response.
void BM_BrotliOneShot(benchmark::State& state) {
  struct File {
    const assets::AssetEntry* entry;
    std::size_t size;
  };
  std::vector<File> files;
  for (const auto& entry : assets::page_assets().entries()) {
    auto body = assets::brotli_decompress(entry.data, entry.size);
    if (!body) throw std::runtime_error("page file does not decompress");
    files.push_back({&entry, body->size()});
  }
  const long faults = minor_faults();
  for (auto _ : state) {
    const double start = thread_cpu_seconds();
    for (auto& file : files) {
      auto out = std::make_unique_for_overwrite<std::uint8_t[]>(file.size);
      std::size_t size = file.size;
      if (BrotliDecoderDecompress(file.entry->size, file.entry->data, &size, out.get()) !=
          BROTLI_DECODER_RESULT_SUCCESS) {
        state.SkipWithError("one-shot decoding failed");
      }
      benchmark::DoNotOptimize(out.get());
    }
    state.SetIterationTime(thread_cpu_seconds() - start);
  }
  count_faults(state, faults);
  state.counters["files"] = static_cast<double>(files.size());
}

// --- verifying a package ---------------------------------------------------------------

struct Package {
  std::string path, signature_path, public_key_path;
  std::vector<std::uint8_t> bytes;
  std::string signature_base64, public_key_base64;
};

std::vector<std::uint8_t> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

Package* package = nullptr;

// The package as the updater holds it after a download: in memory.
void BM_VerifyPackage(benchmark::State& state) {
  for (auto _ : state) {
    const double start = thread_cpu_seconds();
    auto verified = update::verify_signature(package->bytes, package->signature_base64,
                                             package->public_key_base64);
    state.SetIterationTime(thread_cpu_seconds() - start);
    if (!verified) state.SkipWithError(verified.error().c_str());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * package->bytes.size()));
}

// The hash floor of the ED form: one BLAKE2b-512 pass over the same bytes.
void BM_Blake2b512(benchmark::State& state) {
  unsigned char digest[crypto_generichash_BYTES_MAX];
  for (auto _ : state) {
    const double start = thread_cpu_seconds();
    crypto_generichash(digest, sizeof digest, package->bytes.data(), package->bytes.size(), nullptr,
                       0);
    benchmark::DoNotOptimize(digest);
    state.SetIterationTime(thread_cpu_seconds() - start);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * package->bytes.size()));
}

// The reference tool as a user runs it: a whole process that reads the file and checks it.
void BM_MinisignVerifyCli(benchmark::State& state) {
  std::vector<std::string> args = {"minisign",
                                   "-V",
                                   "-q",
                                   "-m",
                                   package->path,
                                   "-x",
                                   package->signature_path,
                                   "-p",
                                   package->public_key_path};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto _ : state) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    int rc = posix_spawnp(&pid, "minisign", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    rusage usage{};
    if (rc != 0 || ::wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0) {
      state.SkipWithError("minisign -V failed");
    }
    state.SetIterationTime(static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) *
                               1e-6);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * package->bytes.size()));
}

// --- reporting -----------------------------------------------------------------------------

// Google Benchmark's console report, plus the median time of each benchmark (the manual
// time: CPU time spent on the work).
class MedianReporter : public benchmark::ConsoleReporter {
 public:
  MedianReporter() : ConsoleReporter(OO_None) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& run : runs) {
      const std::string name = run.run_name.function_name;
      if (run.error_occurred) errors_[name] = run.error_message;
      const double ns =
          run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit) * 1e9;
      // The median when repeated; a single run stands for itself.
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
        medians_[name] = ns;
      } else if (run.run_type == Run::RT_Iteration && !medians_.count(name)) {
        singles_[name] = ns;
      }
    }
  }

  int print_values() const {
    for (const auto& [name, message] : errors_)
      std::cerr << "ERROR " << name << ": " << message << "\n";
    auto values = singles_;
    for (const auto& [name, ns] : medians_) values[name] = ns;
    for (const auto& [name, ns] : values) std::cout << "VALUE " << name << " " << ns << "\n";
    return errors_.empty() ? 0 : 1;
  }

 private:
  std::map<std::string, double> medians_, singles_;
  std::map<std::string, std::string> errors_;
};

}  // namespace

// glibc adapts its thresholds to what was freed before, so the same code would touch fresh
// pages in one repetition and reuse warm ones in the next, depending on what ran before it.
// Both are pinned instead. "cold": glibc's default thresholds, fixed, so that a body of
// more than 128 KiB is new memory on every request, as on the program's one request per
// file at start; page faults are then part of the figure (they are expensive on virtual
// machines). "warm": nothing is returned to the system, so the figure is the work alone.
void pin_allocator() {
  const char* mode = std::getenv("KINLUME_BENCH_MEMORY");
  if (mode == nullptr || std::string_view(mode) == "cold") {
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    mallopt(M_TRIM_THRESHOLD, 128 * 1024);
  } else if (std::string_view(mode) == "warm") {
    mallopt(M_MMAP_THRESHOLD, 64 << 20);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
  }
}

int main(int argc, char** argv) {
  // The page as the executable carries it: its compressed and its served size, in bytes.
  if (argc == 2 && std::string_view(argv[1]) == "--page-size") {
    std::size_t stored = 0, served = 0;
    for (const auto& entry : assets::page_assets().entries()) {
      stored += entry.size;
      served += assets::brotli_decompress(entry.data, entry.size).value_or("").size();
    }
    std::cout << "VALUE page_stored_bytes " << stored << "\nVALUE page_served_bytes " << served
              << "\n";
    return 0;
  }
  pin_allocator();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
  if (sodium_init() < 0) return 1;

  benchmark::RegisterBenchmark("BM_ServePageFiles", BM_ServePageFiles)
      ->Unit(benchmark::kMicrosecond)
      ->UseManualTime();
  benchmark::RegisterBenchmark("BM_BrotliOneShot", BM_BrotliOneShot)
      ->Unit(benchmark::kMicrosecond)
      ->UseManualTime();

  const char* package_path = std::getenv("KINLUME_BENCH_PACKAGE");
  const char* key_path = std::getenv("KINLUME_BENCH_PUBKEY");
  Package loaded;
  if (package_path != nullptr && key_path != nullptr) {
    loaded.path = package_path;
    loaded.signature_path = loaded.path + ".minisig";
    loaded.public_key_path = key_path;
    loaded.bytes = read_file(loaded.path);
    loaded.signature_base64 = bench::minisign_text_of(loaded.signature_path);
    loaded.public_key_base64 = bench::minisign_text_of(loaded.public_key_path);
    package = &loaded;
    // Each takes a few hundred milliseconds: one pass per repetition is enough.
    for (auto [name, fn] : {std::pair{"BM_VerifyPackage", &BM_VerifyPackage},
                            std::pair{"BM_Blake2b512", &BM_Blake2b512}}) {
      benchmark::RegisterBenchmark(name, fn)
          ->Unit(benchmark::kMillisecond)
          ->Iterations(1)
          ->UseManualTime();
    }
    benchmark::RegisterBenchmark("BM_MinisignVerifyCli", BM_MinisignVerifyCli)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1)
        ->UseManualTime();
  }

  MedianReporter reporter;
  reporter.SetOutputStream(&std::cerr);
  reporter.SetErrorStream(&std::cerr);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return reporter.print_values();
}
