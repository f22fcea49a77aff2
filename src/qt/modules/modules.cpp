/*
 * Maps each plugin registration to the shell module that serves it. std::visit calls the lambda
 * for the variant's current kind. Each lambda returns a newly made module, passing on the
 * registration's config where the module takes one. An updater registration yields null instead of
 * a module.
 */
#include "qt/modules/deep_link.h"
#include "qt/modules/module.h"
#include "qt/modules/notifications.h"
#include "qt/modules/opener.h"
#include "qt/modules/single_instance.h"
#include "qt/modules/window_state.h"

namespace kivo {
namespace {

// Merges the lambdas' call operators into one visitor; the braced list deduces Fs through class
// template argument deduction for aggregates.
template <class... Fs>
struct Overloaded : Fs... {
  using Fs::operator()...;
};

}  // namespace

std::unique_ptr<ShellModule> make_module(const Plugin& plugin) {
  // std::visit needs a callable lambda for every alternative of Plugin, so a new plugin kind will
  // not compile until it has one here.
  return std::visit(
      Overloaded{
          [](const plugin::SingleInstance& config) -> std::unique_ptr<ShellModule> {
            return std::make_unique<SingleInstanceModule>(config);
          },
          [](const plugin::DeepLink&) -> std::unique_ptr<ShellModule> {
            return std::make_unique<DeepLinkModule>();
          },
          [](const plugin::WindowState& config) -> std::unique_ptr<ShellModule> {
            return std::make_unique<WindowStateModule>(config);
          },
          [](const plugin::Opener&) -> std::unique_ptr<ShellModule> {
            return std::make_unique<OpenerModule>();
          },
          // The updater needs no module: the update flow asks the shell for one when it runs.
          [](const plugin::Updater&) -> std::unique_ptr<ShellModule> { return nullptr; },
          [](const plugin::Notification&) -> std::unique_ptr<ShellModule> {
            return std::make_unique<NotificationModule>();
          },
      },
      plugin);
}

}  // namespace kivo
