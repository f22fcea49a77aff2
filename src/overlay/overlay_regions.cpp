#include "overlay/overlay_regions.h"

#include <array>
#include <cstddef>

#include "base/text.h"
#include "overlay/decimal_number.h"

namespace kivo {

Guarded<std::vector<OverlayRegion>> OVERLAY_REGIONS;

namespace {

constexpr std::string_view MARKER = "[[ov";
constexpr std::string_view END_MARK = "]]";

// Calls `fn` with every piece of `text` between separators, empty pieces and the last one
// included.
template <typename Fn>
void for_each_piece(std::string_view text, char separator, Fn&& fn) {
  while (true) {
    const std::size_t at = text.find(separator);
    fn(text.substr(0, at));
    if (at == std::string_view::npos) return;
    text.remove_prefix(at + 1);
  }
}

std::optional<OverlayRegion> parse_region(std::string_view part) {
  std::array<double, 4> numbers{};
  std::size_t count = 0;
  for_each_piece(trim_whitespace(part), ',', [&](std::string_view piece) {
    const std::optional<double> number = parse_decimal_number(trim_whitespace(piece));
    if (!number) return;
    if (count < numbers.size()) numbers[count] = *number;
    ++count;
  });
  if (count != numbers.size()) return std::nullopt;
  const OverlayRegion region{numbers[0], numbers[1], numbers[2], numbers[3]};
  // Written so that a NaN size fails and an infinite one passes.
  if (!(region.width > 0) || !(region.height > 0)) return std::nullopt;
  return region;
}

}  // namespace

std::optional<std::vector<OverlayRegion>> parse_overlay_title(std::string_view title) {
  const std::size_t marker = title.find(MARKER);
  if (marker == std::string_view::npos) return std::nullopt;
  std::string_view body = title.substr(marker + MARKER.size());
  if (const std::size_t end = body.find(END_MARK); end != std::string_view::npos) {
    body = body.substr(0, end);
  }

  std::vector<OverlayRegion> regions;
  for_each_piece(body, ';', [&](std::string_view part) {
    if (std::optional<OverlayRegion> region = parse_region(part)) regions.push_back(*region);
  });
  return regions;
}

void handle_overlay_title(const Window& /*window*/, const std::string& title) {
  if (title.find(MARKER) == std::string::npos) return;
  // Held through the parse, so the region thread never sees a list being rebuilt.
  OVERLAY_REGIONS.with([&](std::vector<OverlayRegion>& regions) {
    if (std::optional<std::vector<OverlayRegion>> parsed = parse_overlay_title(title)) {
      regions = std::move(*parsed);
    }
  });
}

}  // namespace kivo
