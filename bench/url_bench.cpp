// Parsing a URL and judging it against the main window's allow-list happens on every navigation
// and new-window request of the main page, on the main thread. Target: under 2 µs per URL, and
// no slower than a browser engine's parser on the same URLs (bench/url-vs-node compares).

#include <benchmark/benchmark.h>

#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "app/navigation.h"
#include "web/url.h"

namespace {

// The mix the main page produces: its own pages, sign-in hops, outside links and the odd
// internationalised host. The list is a file so that other parsers can be timed on the same URLs.
const std::vector<std::string>& typical_urls() {
  static const std::vector<std::string> urls = [] {
    std::vector<std::string> lines;
    std::ifstream file(KIVO_BENCH_DIR "/typical_urls.txt");
    for (std::string line; std::getline(file, line);) {
      if (!line.empty()) lines.push_back(line);
    }
    return lines;
  }();
  return urls;
}

void BM_Parse(benchmark::State& state) {
  const std::vector<std::string>& urls = typical_urls();
  if (urls.empty()) state.SkipWithError("typical_urls.txt not found");
  for (auto _ : state) {
    for (const std::string& text : urls) {
      std::optional<kivo::Url> url = kivo::parse_url(text);
      benchmark::DoNotOptimize(url);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(urls.size()));
}
BENCHMARK(BM_Parse);

void BM_ParseAndJudge(benchmark::State& state) {
  const std::vector<std::string>& urls = typical_urls();
  if (urls.empty()) state.SkipWithError("typical_urls.txt not found");
  for (auto _ : state) {
    for (const std::string& text : urls) {
      std::optional<kivo::Url> url = kivo::parse_url(text);
      bool allowed = url && kivo::is_allowed_url(*url);
      benchmark::DoNotOptimize(allowed);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(urls.size()));
}
BENCHMARK(BM_ParseAndJudge);

void BM_ParseRelative(benchmark::State& state) {
  std::optional<kivo::Url> base = kivo::parse_url("https://kivoapp.example/app/channels/1");
  for (auto _ : state) {
    std::optional<kivo::Url> url = kivo::parse_url("../settings/profile?tab=2#top", &*base);
    benchmark::DoNotOptimize(url);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ParseRelative);

}  // namespace
