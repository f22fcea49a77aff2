// The start-up clean-up of the embedded browser's preferences on a 2 MB file shaped like a
// long-used profile's (thousands of sites under several permission kinds), set beside one parse
// and one dump of the same file with the JSON library. The clean-up runs on the main thread
// before the first window, so it must stay within a small multiple of that: the counter
// `to_parse_dump` is the ratio.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "app/permissions_cleanup.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::size_t TARGET_BYTES = 2 << 20;

std::string site_entries(std::string_view kind, std::size_t count) {
  std::string text = "\"" + std::string(kind) + "\":{";
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) text += ',';
    text += "\"https://site" + std::to_string(i) +
            ".example:443,*\":{\"expiration\":\"0\",\"last_modified\":\"1334567890" +
            std::to_string(1000000 + i) +
            "\",\"model\":0,\"setting\":{\"lastEngagementTime\":1.3345678901234568e+16,"
            "\"rawScore\":4.5}}";
  }
  return text + "}";
}

// A profile's preferences of about TARGET_BYTES, with or without the two media exceptions.
std::string preferences(bool with_media) {
  const std::size_t per_kind = TARGET_BYTES / 4 / 170;
  std::string exceptions = "{";
  if (with_media) exceptions += site_entries("media_stream_mic", 20) + ",";
  exceptions += site_entries("cookies", per_kind) + "," + site_entries("notifications", per_kind);
  if (with_media) exceptions += "," + site_entries("media_stream_camera", 20);
  exceptions += "," + site_entries("site_engagement", 2 * per_kind) + "}";
  return R"({"account_info":[],"browser":{"window_placement":{"bottom":900,"left":10}},)"
         R"("profile":{"content_settings":{"exceptions":)" +
         exceptions + R"(,"pref_version":1},"name":"Person 1"}})";
}

fs::path make_temp_dir() {
  std::string pattern = (fs::temp_directory_path() / "kivo-prefs-bench-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) std::abort();
  return pattern;
}

double parse_and_dump_seconds(const std::string& text) {
  double best = 1e9;
  for (int i = 0; i < 5; ++i) {
    const auto start = Clock::now();
    benchmark::DoNotOptimize(nlohmann::json::parse(text).dump());
    best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
  }
  return best;
}

void BM_ParseAndDump(benchmark::State& state) {
  const std::string text = preferences(true);
  for (auto _ : state) benchmark::DoNotOptimize(nlohmann::json::parse(text).dump());
  state.counters["file_bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_ParseAndDump)->Unit(benchmark::kMillisecond);

// Argument 1: the file holds the media exceptions and is rewritten on every run; 0: it holds
// none and is only read.
void BM_ClearMediaExceptions(benchmark::State& state) {
  const bool with_media = state.range(0) == 1;
  const std::string text = preferences(with_media);
  const fs::path dir = make_temp_dir();
  const fs::path file = dir / "Preferences";
  std::ofstream(file, std::ios::binary) << text;
  const double baseline = parse_and_dump_seconds(text);

  double total = 0;
  for (auto _ : state) {
    if (with_media) {
      state.PauseTiming();
      std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
      state.ResumeTiming();
    }
    const auto start = Clock::now();
    kivo::clear_media_permission_exceptions_at(file);
    total += std::chrono::duration<double>(Clock::now() - start).count();
  }
  if (fs::file_size(file) >= text.size() && with_media) state.SkipWithError("nothing removed");
  fs::remove_all(dir);

  const double per_run = total / static_cast<double>(state.iterations());
  state.counters["file_bytes"] = static_cast<double>(text.size());
  state.counters["parse_dump_ms"] = baseline * 1e3;
  state.counters["to_parse_dump"] = per_run / baseline;
}
BENCHMARK(BM_ClearMediaExceptions)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

}  // namespace
