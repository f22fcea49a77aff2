#pragma once

namespace kivo {

// The grants that let the service's pages call the built-in modules' commands.
struct PageGrants {};

PageGrants build_page_grants();

}  // namespace kivo
