#pragma once

// The page side of the command bridge.
//
// The page calls window.__KIVO_INVOKE__(command, args) in its main world and gets a Promise. The
// call goes by postMessage to a relay that lives in a separate script world of the main frame,
// which only this shell's scripts can reach and which sub-frames do not have. The relay forwards
// only messages its own window posted to itself and hands them to the native side over the web
// channel of that world. Answers come back into the relay by script evaluation in the same world,
// tagged with a token that each document draws anew, so an answer meant for a page that has since
// navigated away reaches nobody.

#include <QString>

namespace kivo {

// The script world of the relay and the web channel.
inline constexpr unsigned BRIDGE_WORLD_ID = 1;  // QWebEngineScript::ApplicationWorld

// The name under which the native bridge object is published on the channel.
inline constexpr const char* BRIDGE_OBJECT_NAME = "kivo";

// The name under which the object that hears the relay's word that its document is ready is
// published on the channel.
inline constexpr const char* BRIDGE_DOCUMENTS_OBJECT_NAME = "kivoDocuments";

// The largest JSON text of a call's arguments, in bytes of UTF-8. Far above what any command
// takes; a larger call is refused before the relay hands it on, and again on arrival, so that
// nothing copies it further.
inline constexpr qsizetype BRIDGE_ARGS_LIMIT = 4 * 1024 * 1024;

// The rejection of a call whose arguments are larger than BRIDGE_ARGS_LIMIT.
QString bridge_args_too_large_text();

// The main-world script that defines window.__KIVO_INVOKE__.
QString bridge_page_script();

// The relay for the bridge world, the web channel's client library included. Empty when the
// library cannot be read (the bridge then stays silent and calls never settle).
QString bridge_relay_script();

// A script for the bridge world that gives the relay's token of the document it runs in, or an
// empty text when that document has no relay.
QString bridge_document_token_script();

// A script for the bridge world, run as each document is made, that gives the document `mark`;
// the relay tells it along with its token once the document is ready.
QString bridge_load_mark_script(unsigned mark);

// The script that hands an answer to the relay: `ok` with the value's JSON text, or not with the
// rejection text as a JSON string.
QString bridge_answer_script(const QString& token, double id, bool ok, const QString& json);

}  // namespace kivo
