/*
 * Supplies the splash window shown during start-up: a fixed HTML page, built once and loaded as a
 * data URL, in a centred, frameless, transparent, always-on-top window the size of the page's box.
 * A background thread later closes it and shows and focuses the main window.
 */
#include "app/splash.h"

#include <chrono>

#include "base/fatal.h"
#include "config/build_config.h"
#include "config/window_labels.h"
#include "web/url.h"

namespace kivo {

// Built on the first call and kept for the life of the process; every later call returns the same
// string.
const std::string& splash_html() {
  static const std::string html =
      "<!DOCTYPE html>\n"
      "<html><head><meta charset=\"utf-8\" /><style>\n"
      "* {\n"
      "  box-sizing: border-box; margin: 0; padding: 0;\n"
      "}\n"
      "html, body {\n"
      "  width: 100%; height: 100%; background: transparent;\n"
      "  display: flex; align-items: center; justify-content: center;\n"
      "  font-family: system-ui, -apple-system, BlinkMacSystemFont, 'Segoe UI', Roboto, "
      "sans-serif;\n"
      "  user-select: none; -webkit-user-select: none; overflow: hidden;\n"
      "}\n"
      ".box {\n"
      "  width: 250px; height: 260px;\n"
      "  background: #2b2d31;\n"
      "  border-radius: 12px;\n"
      "  box-shadow: 0 16px 40px rgba(0,0,0,0.6);\n"
      "  display: flex; flex-direction: column; align-items: center; justify-content: center;\n"
      "  gap: 16px;\n"
      "}\n"
      ".logo {\n"
      "  width: 80px; height: 80px; border-radius: 18px;\n"
      "  animation: pulse 1.8s ease-in-out infinite alternate;\n"
      "}\n"
      "@keyframes pulse {\n"
      "  0% { transform: scale(0.96); opacity: 0.85; }\n"
      "  100% { transform: scale(1.04); opacity: 1; }\n"
      "}\n"
      ".text {\n"
      "  font-size: 14px; font-weight: 700; color: #dbdee1; letter-spacing: 0.02em;\n"
      "}\n"
      "</style></head><body>\n"
      "<div class=\"box\">\n"
      "  <img class=\"logo\" src=\"" +
      std::string(build::SERVICE_ORIGIN) +
      "/icon.png\" alt=\"\">\n"
      "  <div class=\"text\">Starting...</div>\n"
      "</div></body></html>";
  return html;
}

std::string splash_data_url() {
  std::string text;
  // In a data URL an unescaped "#" starts the fragment, so the first colour value would cut the
  // page off there.
  for (char c : splash_html()) {
    if (c == '\n') continue;
    if (c == '#') {
      text += "%23";
    } else {
      text += c;
    }
  }
  std::string url = "data:text/html;charset=utf-8," + text;
  // A fixed page that does not parse is a broken build.
  if (!parse_url(url)) fatal("splash url");
  return url;
}

WindowSpec splash_window_spec() {
  WindowSpec spec;
  spec.label = SPLASH_WINDOW_LABEL;
  spec.url = splash_data_url();
  spec.title = std::string(build::PRODUCT_NAME);
  // Matches the page's 250×260 box, so the transparent window shows only the box.
  spec.inner_size = {250, 260};
  spec.centered = true;
  spec.visible = true;
  spec.transparent = true;
  spec.decorations = false;
  spec.always_on_top = true;
  spec.shadow = false;
  return spec;
}

void run_splash_handoff(AppHandle app, std::optional<Window> splash, const SleepFn& sleep) {
  // One second plus 500,000,000 nanoseconds is 1.5 s, taken through the injected sleep so tests
  // need not wait.
  sleep(std::chrono::seconds(1) + std::chrono::nanoseconds(500'000'000));
  // The splash is empty when its build failed; closing and then resetting drops this thread's
  // handle to it.
  if (splash) {
    (void)splash->close();
    splash.reset();
  }
  // When no main window is registered, the handoff does nothing more.
  if (std::optional<Window> main = app.get_window_by_label(MAIN_WINDOW_LABEL)) {
    (void)main->show();
    (void)main->focus();
  }
}

}  // namespace kivo
