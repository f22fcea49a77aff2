#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/guarded.h"

namespace kivo {

class Window;

// One interactive rectangle of the overlay page, exactly as the page reported it.
struct OverlayRegion {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
};

// The overlay page's interactive regions: replaced by the overlay's title handler on the main
// thread, copied by the region thread.
extern Guarded<std::vector<OverlayRegion>> OVERLAY_REGIONS;

// The regions of the overlay page's title marker: "[[ov", then rectangles "x,y,width,height"
// separated by ";", up to "]]" or the end of the title. None when the title holds no marker.
// A rectangle needs exactly four numbers and a positive width and height; anything else is
// skipped, so a marker without a valid rectangle gives an empty list.
std::optional<std::vector<OverlayRegion>> parse_overlay_title(std::string_view title);

// The overlay window's document-title handler: replaces OVERLAY_REGIONS with the regions of a
// title that holds the marker, and leaves them alone otherwise.
void handle_overlay_title(const Window& window, const std::string& title);

}  // namespace kivo
