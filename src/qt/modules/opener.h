#pragma once

// The opener module: its page script, its page commands, and the platform side of revealing a
// file in the file manager, which the shell's reveal_item uses.

#include <QString>

#include "qt/modules/module.h"

namespace kivo {

class OpenerModule : public ShellModule {
 public:
  Status initialize(QtShell& shell) override;
  void lend_to_commands(QtShell& shell, ModuleCommandServices& services) override;
};

// Shows the item selected in its folder, on the GUI thread. Linux: the file manager's ShowItems
// call on the session bus, and where no file manager answers it, the folder opened with the
// default application. macOS: Finder, through `open -R`. False when nothing could be started.
bool reveal_in_file_manager(const QString& item);

}  // namespace kivo
