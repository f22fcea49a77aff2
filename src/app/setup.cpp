/*
 * Builds the application's windows and background work when the shell runs its setup hook. It
 * clears the stored microphone and camera permissions, shows a splash when one can be built,
 * builds the hidden main window at an address that may carry a launch link, and subscribes to
 * later links. Only then does it start the thread that swaps the splash for the main window, build
 * the click-through overlay, start the background loops and add the tray. Threads and sleeping
 * come from SetupEnv, so a test can run the whole sequence without real threads or waits.
 */
#include "app/setup.h"

#include <unistd.h>

#include "app/deep_links.h"
#include "app/navigation.h"
#include "app/permissions_cleanup.h"
#include "app/splash.h"
#include "app/update.h"
#include "app/window_events.h"
#include "base/fatal.h"
#include "config/app_context.h"
#include "config/build_config.h"
#include "config/window_labels.h"
#include "installed/game_watch.h"
#include "overlay/overlay_threads.h"
#include "signals/title_signals.h"

namespace kivo {

// Transparency is forced on the root element at once and on the body only after DOMContentLoaded,
// because the body does not yet exist when a script runs at document start; the body checks guard
// against a page without one.
const std::string_view OVERLAY_INITIALIZATION_SCRIPT =
    "window.__KIVO_DESKTOP__ = true; document.documentElement.dataset.overlay = 'true'; "
    "document.documentElement.style.setProperty('background', 'transparent', 'important'); "
    "document.documentElement.style.setProperty('background-color', 'transparent', "
    "'important'); document.addEventListener('DOMContentLoaded', function () { document.body && "
    "document.body.setAttribute('data-overlay', 'true'); document.body && "
    "document.body.style.setProperty('background', 'transparent', 'important'); document.body "
    "&& document.body.style.setProperty('background-color', 'transparent', 'important'); });";

namespace {

// A fixed address that does not parse is a broken build.
std::string checked_url(const std::string& text, std::string_view what) {
  // Returns the parsed address's serialized form rather than the input text; the caller's label is
  // the fatal message.
  auto url = parse_url(text);
  if (!url) fatal(what);
  return url->href();
}

// A thread that cannot be started ends the process with the spawner's error text instead of
// letting setup go on without it.
void spawn_or_die(const SetupEnv& env, std::function<void()> body) {
  if (auto started = env.spawn_thread(std::move(body)); !started) {
    fatal("failed to spawn thread: " + started.error());
  }
}

TraySpec tray_spec(const AppHandle& app) {
  TraySpec tray;
  tray.id = "kivo";
  const std::string product(build::PRODUCT_NAME);
  tray.tooltip = product;
  // The tray gets an icon only when the context carries a default window icon; otherwise it is
  // built without one.
  if (const RgbaImage* icon = app.context().default_window_icon) tray.icon = *icon;
  tray.menu = {{.id = "open", .text = "Open " + product, .enabled = true},
               {.id = "quit", .text = "Quit " + product, .enabled = true}};
  tray.on_menu_event = handle_tray_menu_event;
  tray.on_icon_event = handle_tray_icon_event;
  return tray;
}

}  // namespace

// Chosen at compile time; any platform other than macOS and Windows reports linux.
std::string_view platform_name() {
#if defined(__APPLE__)
  return "macos";
#elif defined(_WIN32)
  return "windows";
#else
  return "linux";
#endif
}

std::string main_initialization_script(std::string_view platform, std::string_view version) {
  return "window.__KIVO_DESKTOP__ = true; window.__KIVO_PLATFORM__ = \"" + std::string(platform) +
         "\"; window.__KIVO_VERSION__ = \"" + std::string(version) + "\";";
}

std::string main_start_url(const AppHandle& app) {
  std::string url = std::string(build::SERVICE_ORIGIN) + "/app";
  // Launch links are read once here. When reading fails or no link is accepted by deep_link_path,
  // the address stays the bare /app page; later accepted links are ignored after the first.
  auto launch_urls = app.shell().current_deep_link_urls();
  if (launch_urls) {
    for (const std::string& link : *launch_urls) {
      if (std::optional<std::string> path = deep_link_path(link)) {
        url += "?open=" + *path;  // the path's alphabet needs no escaping
        break;
      }
    }
  }
  // Re-parsing the finished address makes a malformed build abort here rather than open a broken
  // window.
  return checked_url(url, "app url");
}

WindowSpec main_window_spec(const AppHandle& app, std::string start_url) {
  WindowSpec spec;
  spec.label = MAIN_WINDOW_LABEL;
  spec.url = std::move(start_url);
  spec.title = std::string(build::PRODUCT_NAME);
  spec.inner_size = {1280, 800};
  spec.min_inner_size = LogicalSize{420, 560};
  // Built hidden; run_splash_handoff shows and focuses it once the splash's time is up.
  spec.visible = false;
  spec.resizable = true;
  spec.decorations = true;
  spec.transparent = false;
  spec.always_on_top = false;
  spec.focusable = true;
  spec.shadow = true;
  spec.drag_drop_handler = false;  // drags and drops are the page's own HTML drag and drop
  spec.background_throttling = false;
  spec.initialization_script = main_initialization_script(platform_name(), build::VERSION);
  spec.on_navigation = [app](const Url& url, Initiator initiator) {
    return handle_main_navigation(app, url, initiator);
  };
  spec.on_new_window = [app](const Url& url, const NewWindowFeatures& features,
                             Initiator initiator) {
    return handle_new_window(app, url, features, initiator);
  };
  spec.on_download = [app](DownloadEvent& event) { return handle_download_event(app, event); };
  spec.on_title_changed = [app](const Window&, const std::string& title) {
    handle_title_signals(app, title);
  };
  return spec;
}

WindowSpec overlay_window_spec() {
  WindowSpec spec;
  spec.label = OVERLAY_WINDOW_LABEL;
  spec.url = checked_url(std::string(build::SERVICE_ORIGIN) + "/overlay", "overlay url");
  spec.title = std::string(build::PRODUCT_NAME) + " overlay";
  spec.inner_size = {300, 420};
  spec.position = LogicalPosition{24, 24};
  spec.visible = false;
  spec.resizable = false;
  spec.decorations = false;
  spec.transparent = true;
  spec.always_on_top = true;
  spec.focusable = false;
  spec.shadow = false;
  spec.background_throttling = false;
  spec.initialization_script = std::string(OVERLAY_INITIALIZATION_SCRIPT);
  spec.on_title_changed = handle_overlay_title;
  return spec;
}

Status setup_app(const AppHandle& app, const SetupEnv& env) {
  // Runs before any window is built.
  clear_media_permission_exceptions(app);

  std::optional<Window> splash;
  // A splash that cannot be built is skipped; the handoff then only shows the main window.
  if (auto built = app.build_window(splash_window_spec())) splash = *std::move(built);

  std::string start_url = main_start_url(app);
  // Links arriving while the application runs come through this event; the launch links were
  // already used for the start address.
  app.shell().listen_event("deep-link://new-url",
                           [app](const std::string& payload) { on_deep_link_urls(app, payload); });

  // A main window failure ends setup before any thread has started.
  if (auto main = app.build_window(main_window_spec(app, std::move(start_url))); !main) {
    return std::unexpected(main.error());
  }
  // Started only after the main window exists, since the handoff finds that window by its label;
  // the thread takes ownership of the splash.
  spawn_or_die(env, [app, splash = std::move(splash), sleep = env.sleep]() mutable {
    run_splash_handoff(std::move(app), std::move(splash), sleep);
  });

  // The overlay is then made to ignore cursor events so clicks pass through it; the result of that
  // call is discarded.
  auto overlay = app.build_window(overlay_window_spec());
  if (!overlay) return std::unexpected(overlay.error());
  (void)overlay->set_ignore_cursor_events(true);

  auto own_pid = static_cast<uint32_t>(getpid());
  spawn_or_die(env,
               [app, own_pid, sleep = env.sleep] { overlay_follow_loop(app, own_pid, sleep); });
  spawn_or_die(env, [app] { idle_thread_body(app); });
  spawn_or_die(env, [app, sleep = env.sleep] { overlay_region_loop(app, sleep); });
  spawn_or_die(env, [app, sleep = env.sleep] { delayed_update_thread(app, sleep); });
  spawn_or_die(env, [app, sleep = env.sleep] { game_watch_loop(app, sleep); });

  // The tray comes last, so its failure fails setup while the background threads are already
  // running.
  if (auto tray = app.shell().build_tray(tray_spec(app)); !tray) {
    return std::unexpected(tray.error());
  }
  return {};
}

}  // namespace kivo
