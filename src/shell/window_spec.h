#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "base/geometry.h"
#include "web/url.h"

namespace kivo {

class Window;

enum class NewWindowResponse { allow, deny };

// Who started a navigation or a new-window request: the user (a link they clicked, a form they
// submitted, a window opened from their click) or the page on its own (a script, a redirect, a
// frame loading). Only the user's requests may send a URL to another application.
enum class Initiator { user, page };

// What a page asked for along with a new window. The shell builds the window from it.
struct NewWindowFeatures {
  std::optional<LogicalSize> size;
  std::optional<LogicalPosition> position;
};

// A download of a window's page. For `requested`, `destination` holds the shell's proposal and the
// handler may replace it; for `finished`, `destination` is where the download was to go and
// `path` the saved file when there is one. The shell hands the finished event back with every
// field the handler set on the request, so the handler keeps nothing between the two.
struct DownloadEvent {
  enum class Kind { requested, finished };
  // Which file a name led to: the same device and inode is the same file.
  struct FileId {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    bool operator==(const FileId&) const = default;
  };
  Kind kind = Kind::requested;
  std::string url;  // as the URL parser writes it out
  std::filesystem::path destination;
  std::optional<std::filesystem::path> path;
  bool success = false;
  // Set by the handler of a requested download when it holds the destination's name with an empty
  // file of its own: that file. Only the handler touches it.
  std::optional<FileId> reservation;
  // Set by the handler of a requested download: a file of its own, under a private name in the
  // destination's folder, that the shell has the download written to instead of the destination
  // (the finished event's `path` is then this file, and the handler puts it in place). Unset: the
  // download is written to the destination itself.
  std::optional<std::filesystem::path> partial;
  // Set by the handler of a requested download: the name the destination was chosen for, before
  // any number was added to it.
  std::string name;
};

// Everything a window is built from. Attributes not set keep the shell's defaults below.
struct WindowSpec {
  std::string label;
  std::string url;  // a full address, as the URL parser writes it out
  std::string title;
  LogicalSize inner_size{800, 600};
  std::optional<LogicalSize> min_inner_size;
  std::optional<LogicalPosition> position;  // none: the shell's default place
  bool centered = false;                    // on the primary monitor; wins over `position`
  bool visible = true;
  bool resizable = true;
  bool decorations = true;
  bool transparent = false;  // the window and its webview
  bool always_on_top = false;
  bool focusable = true;
  bool focused = true;  // takes focus when it is created
  bool shadow = true;
  bool drag_drop_handler = true;      // the shell's own handling of files dropped on the webview
  bool background_throttling = true;  // the engine may slow the page down while hidden
  std::string initialization_script;  // run at document creation in the main frame; empty: none

  // Handlers, all called on the main thread. Unset: the shell's default behaviour.
  std::function<bool(const Url&, Initiator)> on_navigation;  // true lets the navigation proceed
  std::function<NewWindowResponse(const Url&, const NewWindowFeatures&, Initiator)> on_new_window;
  std::function<bool(DownloadEvent&)> on_download;
  std::function<void(const Window&, const std::string& title)> on_title_changed;
};

}  // namespace kivo
