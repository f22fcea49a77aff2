#pragma once

// Fake shells for the targets that drive the core through the shell seam. Copying the page
// grants costs more than most inputs, so a fresh shell per input gets the application's
// settings and icon without them; a target that needs the grants keeps one shell with the real
// context and puts it back in order after each input.

#include <memory>

#include "config/app_context.h"
#include "support/fake_shell.h"

namespace kivo::fuzz {

inline const AppContext& real_context() {
  static const AppContext CONTEXT = build_app_context();
  return CONTEXT;
}

// A new shell on the real context less its grants, with the process-wide statics reset.
inline std::shared_ptr<testing::FakeShell> new_fake_shell() {
  static const AppContext CONTEXT = [] {
    AppContext context = real_context();
    context.grants = {};
    return context;
  }();
  testing::reset_process_statics();
  return testing::FakeShell::create(CONTEXT);
}

}  // namespace kivo::fuzz
