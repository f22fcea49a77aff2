/*
 * Handles the opener commands. open_url checks the URL and an optional named program against the
 * grants' open-url scope before asking the shell to open it. reveal_item_in_dir turns the page's
 * path into an existing absolute item and asks the shell to show it. Both settle the call from the
 * shell's Status through answer.
 */
#include "app/modules/opener_module.h"

#include "app/commands.h"
#include "config/access.h"
#include "config/app_context.h"

namespace kivo {
namespace {

void answer(const CommandCall& call, const Status& status) {
  if (status) {
    call.resolve(nullptr);
  } else {
    call.reject(status.error());
  }
}

void open_url(const CommandCall& call) {
  auto url = command_string_arg(call, "url");
  if (!url) return call.reject(url.error());
  std::optional<std::string> with;
  // An absent or null "with" means the default program, and any other non-text value is rejected.
  if (call.args().contains("with") && !call.args()["with"].is_null()) {
    auto named = command_string_arg(call, "with");
    if (!named) return call.reject(named.error());
    with = *std::move(named);
  }
  // The scope check runs first, so a refused URL never reaches the shell.
  if (auto allowed = check_open_url_scope(call.app().context().grants, *url, with); !allowed) {
    return call.reject(allowed.error());
  }
  answer(call, call.app().shell().open_url_externally(*url, with));
}

void reveal_item_in_dir(const CommandCall& call) {
  auto path = command_string_arg(call, "path");
  if (!path) return call.reject(path.error());
  // An empty text gets its own message before the path checks run.
  if (path->empty()) return call.reject("no path to reveal");
  auto item = item_to_reveal(*path);
  if (!item) return call.reject(item.error());
  answer(call, call.app().shell().reveal_item(*item));
}

// "/a/b/" and "/a/b/." name b; lexically_normal leaves them with an empty last part.
std::filesystem::path plain(const std::filesystem::path& path) {
  std::filesystem::path normal = path.lexically_normal();
  // For example, "/a/b/" normalises with an empty filename and becomes "/a/b", while the root "/"
  // has no relative path and stays as it is.
  if (!normal.has_filename() && normal.has_relative_path()) normal = normal.parent_path();
  return normal;
}

}  // namespace

std::expected<std::filesystem::path, std::string> item_to_reveal(std::string_view path) {
  const std::filesystem::path given(path);
  // Both checks apply to the text as the page gave it: an embedded NUL or a relative path such as
  // "docs/x" is refused before normalising.
  if (path.find('\0') != std::string_view::npos || !given.is_absolute()) {
    return std::unexpected("cannot reveal " + std::string(path) + ": not an absolute path");
  }
  std::filesystem::path item = plain(given);
  std::error_code error;
  // Passing the error_code keeps exists from throwing, and a failed check, such as a permission
  // error, counts as not existing.
  if (!std::filesystem::exists(item, error)) {
    return std::unexpected("cannot reveal " + std::string(path) + ": no such file or folder");
  }
  return item;
}

std::filesystem::path folder_of_item(const std::filesystem::path& item) {
  // Goes through plain, so "/a/b/" gives "/a" rather than "/a/b".
  return plain(item).parent_path();
}

bool handle_opener_command(const CommandCall& call) {
  if (call.command() == "plugin:opener|open_url") {
    open_url(call);
  } else if (call.command() == "plugin:opener|reveal_item_in_dir") {
    reveal_item_in_dir(call);
  } else {
    return false;
  }
  return true;
}

}  // namespace kivo
