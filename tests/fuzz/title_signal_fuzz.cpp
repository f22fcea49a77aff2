// The main page's title signals: a title without the marker is no signal; what comes before the
// marker never matters; a signal written back as a marker reads as the same signal; and the
// title handler records exactly the parsed call state.

#include "fuzz_shell.h"
#include "fuzz_support.h"
#include "signals/title_signal.h"
#include "signals/title_signals.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using kivo::fuzz::printable;
  const std::string title(kivo::fuzz::as_text(data, size));
  const std::optional<kivo::TitleSignal> signal = kivo::parse_title_signal(title);
  const size_t marker = title.find("[[kivo ");
  FUZZ_CHECK(signal.has_value() <= (marker != std::string::npos), printable(title));
  if (marker != std::string::npos) {
    FUZZ_CHECK(kivo::parse_title_signal(title.substr(marker)) == signal, printable(title));
  }
  if (signal) {
    const std::string written = std::string("[[kivo c=") + (signal->in_call ? "1" : "0") +
                                " s=" + (signal->dot_filled ? "1" : "0") +
                                " u=" + (signal->has_unread ? "7" : "0") + "]]";
    FUZZ_CHECK(kivo::parse_title_signal(written) == signal, printable(title));
  }

  auto shell = kivo::fuzz::new_fake_shell();
  shell->add_window("main");
  kivo::IN_CALL.store(true);
  kivo::handle_title_signals(shell->handle(), title);
  FUZZ_CHECK(kivo::IN_CALL.load() == (signal ? signal->in_call : true), printable(title));
  return 0;
}
