// Parsing a URL and judging it against the main window's allow-list happens on every navigation
// and new-window request of the main page, on the main thread. Target: under 2 µs per URL.

#include <benchmark/benchmark.h>

#include <array>
#include <string_view>

#include "app/navigation.h"
#include "web/url.h"

namespace {

// The mix the main page produces: its own pages, sign-in hops, outside links and the odd
// internationalised host.
constexpr std::array<std::string_view, 8> TYPICAL_URLS = {
    "https://kivoapp.example/app?open=rooms/42",
    "https://www.kivoapp.example/channels/123456789/987654321#latest",
    "https://accounts.google.com/o/oauth2/v2/auth?client_id=abc.apps.googleusercontent.com"
    "&redirect_uri=https%3A%2F%2Fkivo-prod.firebaseapp.com%2F__%2Fauth%2Fhandler&scope=openid",
    "https://kivo-prod.firebaseapp.com/__/auth/handler?state=AMbdmDk&code=4%2F0AY0e",
    "https://open.spotify.com/track/4uLU6hMCjMI75M1A2tKUQC?si=1",
    "http://example.com/some/../path/./page.html",
    "mailto:support@kivoapp.example?subject=Hello%20there",
    "https://b\xC3\xBC"
    "cher.example/katalog",
};

void BM_ParseAndJudge(benchmark::State& state) {
  for (auto _ : state) {
    for (std::string_view text : TYPICAL_URLS) {
      std::optional<kivo::Url> url = kivo::parse_url(text);
      bool allowed = url && kivo::is_allowed_url(*url);
      benchmark::DoNotOptimize(allowed);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(TYPICAL_URLS.size()));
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
