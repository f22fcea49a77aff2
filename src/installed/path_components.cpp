#include "installed/path_components.h"

#include <algorithm>

namespace kivo {
namespace {

// The rank of a component kind when two paths are compared: the root first, then ".", "..",
// and plain names. A name never holds "/", so "/" can only be the root.
int kind_rank(std::string_view component) {
  if (component == "/") return 0;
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

int compare_components(const std::vector<std::string_view>& a,
                       const std::vector<std::string_view>& b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t k = 0; k < n; ++k) {
    const int ra = kind_rank(a[k]);
    const int rb = kind_rank(b[k]);
    if (ra != rb) return ra < rb ? -1 : 1;
    if (const int c = a[k].compare(b[k]); c != 0) return c < 0 ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

int compare_paths(std::string_view a, std::string_view b) {
  return compare_components(path_components(a), path_components(b));
}

}  // namespace kivo
