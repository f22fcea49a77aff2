/*
 * Builds the JavaScript texts of the page bridge: the main-world script that defines
 * __KIVO_INVOKE__ and posts calls, the relay for the bridge world that forwards them over the web
 * channel, and the short scripts the shell evaluates to read the token, stamp a load mark and hand
 * back an answer. Values from C++, such as the limit, the rejection text, the object names, the
 * token and the answer JSON, are spliced into the script text, and strings go through quote_js so
 * they cannot end the literal early. Only the relay reads a resource: the channel's client
 * library, placed ahead of it.
 */
#include "qt/bridge_scripts.h"

#include <QFile>

namespace kivo {
namespace {

// The text as a JavaScript string literal.
QString quote_js(const QString& text) {
  QString out = QStringLiteral("\"");
  for (QChar c : text) {
    switch (c.unicode()) {
      case '"':
        out += QStringLiteral("\\\"");
        break;
      case '\\':
        out += QStringLiteral("\\\\");
        break;
      default:
        // Control characters and the two line separators JavaScript sources treat as line ends.
        if (c.unicode() < 0x20 || c.unicode() == 0x2028 || c.unicode() == 0x2029) {
          out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
        } else {
          out += c;
        }
    }
  }
  return out + QLatin1Char('"');
}

}  // namespace

// The relay embeds this text as its TOO_LARGE string, so a call it refuses in the page is rejected
// with these words.
QString bridge_args_too_large_text() {
  return QStringLiteral("the arguments are larger than the limit of %1 bytes")
      .arg(BRIDGE_ARGS_LIMIT);
}

// The typeof check always yields a string: '' in a document where no relay set a token.
QString bridge_document_token_script() {
  return QStringLiteral(
      "typeof window.__kivoRelayToken === 'string' ? window.__kivoRelayToken : ''");
}

// The unsigned mark is written as decimal digits, so the relay's typeof test sees a number.
QString bridge_load_mark_script(unsigned mark) {
  return QStringLiteral("window.__kivoLoadMark = %1;").arg(mark);
}

// The own-property guard makes a second run a no-op. The function is defined as non-writable and
// non-configurable so the page cannot replace it. Each call gets a fresh id, and only a reply
// posted by this same window with that id settles its promise. A postMessage that throws, for
// example on arguments that cannot be cloned, rejects at once.
QString bridge_page_script() {
  return QStringLiteral(R"JS((function () {
  'use strict';
  if (Object.prototype.hasOwnProperty.call(window, '__KIVO_INVOKE__')) return;
  var pending = new Map();
  var nextId = 1;
  window.addEventListener('message', function (event) {
    if (event.source !== window || event.origin !== location.origin) return;
    var data = event.data;
    if (!data || typeof data !== 'object' || data.__kivoReply !== true) return;
    var call = pending.get(data.id);
    if (!call) return;
    pending.delete(data.id);
    if (data.ok) call.resolve(data.value); else call.reject(data.value);
  });
  Object.defineProperty(window, '__KIVO_INVOKE__', {
    value: function (command, args) {
      return new Promise(function (resolve, reject) {
        var id = nextId++;
        pending.set(id, {resolve: resolve, reject: reject});
        try {
          window.postMessage({__kivoInvoke: true, id: id, command: command, args: args}, '/');
        } catch (error) {
          pending.delete(id);
          reject(String(error));
        }
      });
    },
    writable: false,
    configurable: false,
    enumerable: false
  });
})();)JS");
}

QString bridge_relay_script() {
  // The client library that defines QWebChannel, which the relay text below constructs.
  QFile library(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
  if (!library.open(QIODevice::ReadOnly)) return {};
  // The token is four random 32-bit words joined with '-'. Calls that arrive before the channel is
  // ready wait in `waiting` and are sent once it connects. In the size test, length > LIMIT
  // already proves too many bytes, and a UTF-16 unit takes at most three bytes of UTF-8, so only
  // texts longer than LIMIT/3 are encoded. With a 4 MiB limit, 1,000,000 units are never measured
  // and 2,000,000 units are.
  QString relay = QStringLiteral(R"JS(
(function () {
  'use strict';
  if (typeof qt === 'undefined' || !qt.webChannelTransport) return;
  var LIMIT = )JS") +
                  QString::number(BRIDGE_ARGS_LIMIT) + QStringLiteral(R"JS(;
  var TOO_LARGE = )JS") +
                  quote_js(bridge_args_too_large_text()) + QStringLiteral(R"JS(;
  var words = new Uint32Array(4);
  crypto.getRandomValues(words);
  var token = Array.prototype.join.call(words, '-');
  // Read by the shell when a load has finished, to learn which document the window shows.
  window.__kivoRelayToken = token;
  var bridge = null;
  var documents = null;
  var waiting = [];
  function send(call) { bridge.invoke(token, call.id, call.command, call.args); }
  // The shell is told once this document has been parsed and its own scripts have run, so that
  // what waits for the page reaches it then rather than after its last image. The empty document
  // the engine shows before a load's first response never tells: the load's end settles it.
  var parsed = false;
  var told = false;
  function tell() {
    if (!parsed || !documents || told) return;
    told = true;
    if (typeof window.__kivoLoadMark === 'number') documents.ready(token, window.__kivoLoadMark);
  }
  if (location.href !== 'about:blank') {
    if (document.readyState === 'loading') {
      document.addEventListener('DOMContentLoaded', function (event) {
        // The page's own script may dispatch one; only the engine's counts.
        if (!event.isTrusted) return;
        parsed = true;
        tell();
      });
    } else {
      parsed = true;
    }
  }
  function reply(id, ok, value) {
    window.postMessage({__kivoReply: true, id: id, ok: ok, value: value}, '/');
  }
  window.__kivoRelayAnswer = function (answerToken, id, ok, text) {
    if (answerToken !== token) return;
    var value;
    try {
      value = JSON.parse(text);
    } catch (error) {
      ok = false;
      value = 'the answer is not JSON';
    }
    reply(id, ok, value);
  };
  new QWebChannel(qt.webChannelTransport, function (channel) {
    bridge = channel.objects.)JS") +
                  QString::fromLatin1(BRIDGE_OBJECT_NAME) + QStringLiteral(R"JS(;
    documents = channel.objects.)JS") +
                  QString::fromLatin1(BRIDGE_DOCUMENTS_OBJECT_NAME) + QStringLiteral(R"JS(;
    waiting.splice(0).forEach(send);
    tell();
  });
  window.addEventListener('message', function (event) {
    if (event.source !== window || event.origin !== location.origin) return;
    var data = event.data;
    if (!data || typeof data !== 'object' || data.__kivoInvoke !== true) return;
    if (typeof data.id !== 'number' || !isFinite(data.id)) return;
    if (typeof data.command !== 'string') {
      reply(data.id, false, 'the command name must be a string');
      return;
    }
    var args;
    try {
      args = JSON.stringify(data.args === undefined ? {} : data.args);
    } catch (error) {
      reply(data.id, false, String(error));
      return;
    }
    if (args === undefined) args = 'null';
    // Refused here, before the text is copied into the channel's message: each UTF-16 unit
    // takes at least one byte of UTF-8, and only a text that may be near the limit is measured.
    if (args.length > LIMIT ||
        (args.length * 3 > LIMIT && new TextEncoder().encode(args).length > LIMIT)) {
      reply(data.id, false, TOO_LARGE);
      return;
    }
    var call = {id: data.id, command: data.command, args: args};
    if (bridge) send(call); else waiting.push(call);
  });
})();
)JS");
  // The library comes first so that QWebChannel exists when the relay runs.
  return QString::fromUtf8(library.readAll()) + relay;
}

// The id is written with 17 significant digits, enough to give back the exact double the page
// chose, so the page's pending map finds its call. The JSON is passed as a string literal and
// parsed by the relay itself, which turns text that does not parse into a rejection.
QString bridge_answer_script(const QString& token, double id, bool ok, const QString& json) {
  return QStringLiteral("window.__kivoRelayAnswer && window.__kivoRelayAnswer(%1, %2, %3, %4)")
      .arg(quote_js(token), QString::number(id, 'g', 17),
           ok ? QStringLiteral("true") : QStringLiteral("false"), quote_js(json));
}

}  // namespace kivo
