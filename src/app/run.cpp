#include "app/run.h"

#include <pthread.h>

#include <cstring>
#include <optional>

#include "app/commands.h"
#include "app/setup.h"
#include "app/visibility.h"
#include "app/window_events.h"
#include "base/fatal.h"
#include "config/build_config.h"
#include "config/window_labels.h"

namespace kivo {
namespace {

constexpr size_t CONTEXT_THREAD_STACK = 8 * 1024 * 1024;

struct ContextThread {
  std::optional<AppContext> context;
};

void* build_context_body(void* arg) {
  static_cast<ContextThread*>(arg)->context = build_app_context();
  return nullptr;
}

// Building the context parses and compiles every configured value; it gets a large stack of its
// own so that the main thread's stays untouched.
AppContext build_context_on_large_stack() {
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, CONTEXT_THREAD_STACK);
  ContextThread thread_state;
  pthread_t thread;
  int error = pthread_create(&thread, &attributes, build_context_body, &thread_state);
  pthread_attr_destroy(&attributes);
  if (error != 0) {
    fatal(std::string("unable to create thread with 8MiB stack: ") + std::strerror(error));
  }
  pthread_join(thread, nullptr);
  if (!thread_state.context) fatal("the context thread delivered no context");
  return *std::move(thread_state.context);
}

}  // namespace

int run(ShellBuilder& builder) {
  builder.set_invoke_handler(application_commands());
  builder.add_plugin(plugin::SingleInstance{.on_second_instance = on_second_instance});
  builder.add_plugin(plugin::DeepLink{});
  builder.add_plugin(plugin::WindowState{
      .filename = ".window-state.json",
      .flags = {.size = true,
                .position = true,
                .maximized = true,
                .visible = true,
                .decorations = false,
                .fullscreen = true},
      // The popups are placed afresh at every show (next to each other when both are up) and
      // never take the focus; a restored place or a restored show-and-focus would undo both.
      .denylist = {std::string(OVERLAY_WINDOW_LABEL), std::string(CALL_POPUP_LABEL),
                   std::string(TOAST_POPUP_LABEL)},
  });
  builder.add_plugin(plugin::Opener{});
  builder.add_plugin(plugin::Updater{});
  builder.add_plugin(plugin::Notification{});
  builder.set_setup_hook([](const AppHandle& app) { return setup_app(app); });
  builder.set_window_event_hook(handle_window_event);

  auto app = builder.build(build_context_on_large_stack());
  if (!app) fatal("error while running " + std::string(build::PRODUCT_NAME) + ": " + app.error());
  return builder.run(*app);
}

}  // namespace kivo
