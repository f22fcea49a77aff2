// The title handler runs on the main thread at every title change, and redraws icons on every
// change of call state: parsing must stay well under 1 µs for a 200-character title, and each
// icon under 20 µs.

#include <benchmark/benchmark.h>

#include <string>

#include "signals/call_icon.h"
#include "signals/title_signal.h"
#include "signals/unread_badge.h"

namespace {

// A realistic title: page text, the marker with its three keys, more page text; 200 characters.
std::string long_title() {
  std::string title = "(3) Team standup notes \xE2\x80\x94 #general \xC2\xB7 Kivo ";
  title += "[[kivo c=1 s=0 u=12]] ";
  while (title.size() < 200) title += "lorem ipsum ";
  title.resize(200);
  return title;
}

void BM_ParseTitleSignal(benchmark::State& state) {
  const std::string title = long_title();
  for (auto _ : state) benchmark::DoNotOptimize(kivo::parse_title_signal(title));
  state.SetLabel(std::to_string(title.size()) + " bytes");
}
BENCHMARK(BM_ParseTitleSignal);

void BM_DrawCallIcon(benchmark::State& state) {
  const bool filled = state.range(0) != 0;
  for (auto _ : state) benchmark::DoNotOptimize(kivo::draw_call_icon(filled));
}
BENCHMARK(BM_DrawCallIcon)->ArgName("filled")->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

void BM_DrawUnreadBadge64(benchmark::State& state) {
  const kivo::RgbaImage icon = kivo::draw_call_icon(true);
  for (auto _ : state) benchmark::DoNotOptimize(kivo::draw_unread_badge(icon));
}
BENCHMARK(BM_DrawUnreadBadge64)->Unit(benchmark::kMicrosecond);

}  // namespace
