// The overlay page's title marker of interactive regions: no marker, no list; what comes before
// the marker never matters; every region has a positive width and height; the regions written
// back as a marker read as the same regions, bit for bit; the title handler stores exactly the
// parsed list.

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include "fuzz_shell.h"
#include "fuzz_support.h"
#include "overlay/overlay_regions.h"

namespace {

// Writes the shortest text std::to_chars gives for the value, which reads back as the same double,
// so a parsed region written out again can be checked bit for bit.
std::string write_number(double value) {
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

// Counts any two NaNs as equal, whatever their sign or payload; otherwise it compares raw bytes,
// so 0.0 and -0.0 differ.
bool same_bits(double a, double b) {
  if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
  return std::memcmp(&a, &b, sizeof a) == 0;
}

bool same_regions(const std::vector<kivo::OverlayRegion>& a,
                  const std::vector<kivo::OverlayRegion>& b) {
  // Regions must match in the same order, with each of the four fields compared by same_bits.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (!same_bits(a[i].x, b[i].x) || !same_bits(a[i].y, b[i].y) ||
        !same_bits(a[i].width, b[i].width) || !same_bits(a[i].height, b[i].height)) {
      return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using kivo::fuzz::printable;
  const std::string title(kivo::fuzz::as_text(data, size));
  const auto regions = kivo::parse_overlay_title(title);
  // The shell and the overlay window are made on the first input and kept for every later one.
  static const auto SHELL = kivo::fuzz::new_fake_shell();
  static const kivo::Window OVERLAY = [] {
    SHELL->add_window("overlay");
    return *SHELL->handle().get_window_by_label("overlay");
  }();
  const size_t marker = title.find("[[ov");
  // A marker anywhere in the title decides whether parsing gives a list; parsing from the first
  // marker on must give the same regions.
  FUZZ_CHECK(regions.has_value() == (marker != std::string::npos), printable(title));
  if (!regions) {
    // Seeds one known region, so that a title without a marker which leaves the store alone still
    // shows one region.
    kivo::OVERLAY_REGIONS.store({{1, 2, 3, 4}});
    kivo::handle_overlay_title(OVERLAY, title);
    FUZZ_CHECK(kivo::OVERLAY_REGIONS.load().size() == 1, "regions replaced by " + printable(title));
    return 0;
  }
  const auto from_marker = kivo::parse_overlay_title(title.substr(marker));
  FUZZ_CHECK(from_marker && same_regions(*from_marker, *regions), printable(title));

  // The body runs to the first "]]", or to the end if there is none; for example "1,2,3,4;5,6,7,8"
  // allows at most two regions.
  std::string body = title.substr(marker + 4);
  body = body.substr(0, body.find("]]"));
  FUZZ_CHECK(regions->size() <= static_cast<size_t>(std::count(body.begin(), body.end(), ';')) + 1,
             printable(title));
  std::string written = "[[ov";
  for (const auto& region : *regions) {
    FUZZ_CHECK(region.width > 0 && region.height > 0, printable(title));
    // Puts a ";" only between regions: a text longer than "[[ov" already holds one.
    if (written.size() > 4) written += ';';
    written += write_number(region.x) + "," + write_number(region.y) + "," +
               write_number(region.width) + "," + write_number(region.height);
  }
  written += "]]";
  const auto again = kivo::parse_overlay_title(written);
  FUZZ_CHECK(again && same_regions(*again, *regions),
             printable(title) + " written back as " + printable(written));

  // Runs the handler on the original title, whose stored list must equal the parsed one.
  kivo::handle_overlay_title(OVERLAY, title);
  FUZZ_CHECK(same_regions(kivo::OVERLAY_REGIONS.load(), *regions), printable(title));
  return 0;
}
