#include "installed/path_components.h"

#include <algorithm>

namespace kivo {
namespace {

// The rank of a component kind when two paths are compared: the root first, then ".", "..",
// and plain names.
int kind_rank(std::string_view component, bool is_root) {
  if (is_root) return 0;
  if (component == ".") return 1;
  if (component == "..") return 2;
  return 3;
}

}  // namespace

std::vector<std::string_view> path_components(std::string_view path) {
  std::vector<std::string_view> out;
  size_t i = 0;
  if (!path.empty() && path.front() == '/') {
    out.push_back(path.substr(0, 1));
    i = 1;
  }
  bool first_name = out.empty();
  while (i < path.size()) {
    const size_t end = std::min(path.find('/', i), path.size());
    const std::string_view name = path.substr(i, end - i);
    if (!name.empty() && (name != "." || first_name)) out.push_back(name);
    first_name = false;
    i = end + 1;
  }
  return out;
}

int compare_paths(std::string_view a, std::string_view b) {
  const auto ca = path_components(a);
  const auto cb = path_components(b);
  const bool a_absolute = !a.empty() && a.front() == '/';
  const bool b_absolute = !b.empty() && b.front() == '/';
  const size_t n = std::min(ca.size(), cb.size());
  for (size_t k = 0; k < n; ++k) {
    const int ra = kind_rank(ca[k], k == 0 && a_absolute);
    const int rb = kind_rank(cb[k], k == 0 && b_absolute);
    if (ra != rb) return ra < rb ? -1 : 1;
    if (const int c = ca[k].compare(cb[k]); c != 0) return c < 0 ? -1 : 1;
  }
  if (ca.size() == cb.size()) return 0;
  return ca.size() < cb.size() ? -1 : 1;
}

}  // namespace kivo
