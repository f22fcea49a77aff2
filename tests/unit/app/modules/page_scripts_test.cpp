#include "app/modules/page_scripts.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "support/scratch_dir.h"

// The page scripts run under Node.js in a small stand-in for a page: a window with the page bridge,
// which records each call and answers as a case tells it, a document, links and click events.
// A case prints what it saw, one line per observation; an exception or a promise rejection that
// nothing handles ends Node with its message, which then shows in the output.

namespace kivo {
namespace {

constexpr const char* STAND_IN_PAGE = R"JS('use strict';
const calls = [];
const answers = new Map();  // command -> ['resolve' or 'reject', value]
globalThis.window = globalThis;
window.__KIVO_INVOKE__ = function (command, args) {
  calls.push(command + ' ' + JSON.stringify(args));
  const [how, value] = answers.get(command) || ['resolve', null];
  return how === 'resolve' ? Promise.resolve(value) : Promise.reject(value);
};
const listeners = [];
window.addEventListener = function (type, listener) { listeners.push({type, listener}); };

class Element {
  constructor(attributes) { this.attributes = Object.assign({}, attributes); }
  hasAttribute(name) { return Object.prototype.hasOwnProperty.call(this.attributes, name); }
  getAttribute(name) { return this.hasAttribute(name) ? this.attributes[name] : null; }
}
class HTMLAnchorElement extends Element {
  get href() {
    try {
      return new URL(this.attributes.href, document.baseURI).href;
    } catch (error) {
      return this.attributes.href;
    }
  }
}
class HTMLAreaElement extends HTMLAnchorElement {}
globalThis.HTMLAnchorElement = HTMLAnchorElement;
globalThis.HTMLAreaElement = HTMLAreaElement;
const a = (attributes) => new HTMLAnchorElement(attributes);
const area = (attributes) => new HTMLAreaElement(attributes);
const span = () => new Element({});

let baseTarget = null;
globalThis.document = {
  baseURI: 'https://kivoapp.example/app/',
  querySelector(selector) {
    return selector === 'base[target]' && baseTarget !== null ? new Element({target: baseTarget})
                                                              : null;
  },
};

// A primary-button click on path[0] (its ancestors follow), as the page's listeners see it; true
// when a listener cancelled it.
function click(path, init) {
  const event = Object.assign({button: 0, metaKey: false, altKey: false, ctrlKey: false,
                               shiftKey: false, defaultPrevented: false}, init);
  event.composedPath = () => path;
  event.preventDefault = () => { event.defaultPrevented = true; };
  for (const {type, listener} of listeners) {
    if (type === 'click') listener(event);
  }
  return event.defaultPrevented;
}

// Lets the bridge's answers reach the script.
const settle = () => new Promise((resolve) => setTimeout(resolve, 0));
const print = (...parts) => console.log(parts.join(' '));
function takeCalls() { return calls.splice(0, calls.length).join(' | ') || 'no call'; }
)JS";

// Runs `cases` in the stand-in page, after a function loadPage() that runs `script` as the page
// loads; what they printed, with everything Node wrote to its error stream.
std::string run_in_page(const std::string& script, const std::string& cases) {
  testing::ScratchDir dir;
  dir.write("page.js", std::string(STAND_IN_PAGE) + "function loadPage() {\n" + script +
                           "\n}\n(async function () {\n" + cases + "\n})();\n");
  std::FILE* node = ::popen(("node " + (dir / "page.js").string() + " 2>&1").c_str(), "r");
  if (node == nullptr) return "cannot start node";
  std::string output;
  char buffer[4096];
  while (size_t n = std::fread(buffer, 1, sizeof buffer, node)) output.append(buffer, n);
  int status = ::pclose(node);
  if (status != 0) output += "exit status " + std::to_string(status);
  return output;
}

TEST(OpenerPageScript, TakesOnlyClicksThatWouldOpenANewBrowsingContext) {
  struct Row {
    const char* click;  // a call of click(path, init), after baseTarget is set
    const char* base_target;
    const char* seen;
  };
  const Row rows[] = {
      {"click([a({href: 'https://example.org/a?b#c', target: '_blank'})])", "null",
       "cancelled plugin:opener|open_url {\"url\":\"https://example.org/a?b#c\"}"},
      // Ctrl or Shift opens any link in a new context; Meta and Alt leave the click to the page.
      {"click([a({href: 'https://example.org/'})])", "null", "passed no call"},
      {"click([a({href: 'https://example.org/'})], {ctrlKey: true})", "null",
       "cancelled plugin:opener|open_url {\"url\":\"https://example.org/\"}"},
      {"click([a({href: 'https://example.org/'})], {shiftKey: true})", "null",
       "cancelled plugin:opener|open_url {\"url\":\"https://example.org/\"}"},
      {"click([a({href: 'https://example.org/', target: '_blank'})], {metaKey: true})", "null",
       "passed no call"},
      {"click([a({href: 'https://example.org/', target: '_blank'})], {altKey: true})", "null",
       "passed no call"},
      {"click([a({href: 'https://example.org/', target: '_blank'})], {button: 1})", "null",
       "passed no call"},
      // A click the page already cancelled stays the page's.
      {"click([a({href: 'https://example.org/', target: '_blank'})], {defaultPrevented: true})",
       "null", "cancelled no call"},
      // The base element's target counts only for links without one of their own.
      {"click([a({href: 'https://example.org/'})])", "'_blank'",
       "cancelled plugin:opener|open_url {\"url\":\"https://example.org/\"}"},
      {"click([a({href: 'https://example.org/', target: '_self'})])", "'_blank'", "passed no call"},
      {"click([a({href: 'https://example.org/', target: 'other'})])", "null", "passed no call"},
      // A relative link opens as the page resolves it; the click may land inside the link.
      {"click([span(), a({href: '../download?v=1', target: '_blank'})])", "null",
       "cancelled plugin:opener|open_url {\"url\":\"https://kivoapp.example/download?v=1\"}"},
      {"click([span(), a({target: '_blank'}), area({href: 'tel:+15550100', target: '_blank'})])",
       "null", "cancelled plugin:opener|open_url {\"url\":\"tel:+15550100\"}"},
      {"click([a({href: 'mailto:ada@example.org', target: '_blank'})])", "null",
       "cancelled plugin:opener|open_url {\"url\":\"mailto:ada@example.org\"}"},
      {"click([a({href: 'http://example.org', target: '_blank'})])", "null",
       "cancelled plugin:opener|open_url {\"url\":\"http://example.org/\"}"},
      // Other schemes, links that do not parse and clicks outside links are left to the page.
      {"click([a({href: 'javascript:alert(1)', target: '_blank'})])", "null", "passed no call"},
      {"click([a({href: 'file:///etc/passwd', target: '_blank'})])", "null", "passed no call"},
      {"click([a({href: 'kivo://join/1', target: '_blank'})])", "null", "passed no call"},
      {"click([a({href: 'https://[', target: '_blank'})])", "null", "passed no call"},
      {"click([span(), a({target: '_blank'})])", "null", "passed no call"},
      {"click([])", "null", "passed no call"},
  };
  std::string cases = "loadPage();\n";
  std::string expected;
  for (const Row& row : rows) {
    cases += std::string("baseTarget = ") + row.base_target + ";\nprint(" + row.click +
             " ? 'cancelled' : 'passed', takeCalls());\n";
    expected += std::string(row.seen) + "\n";
  }
  EXPECT_EQ(run_in_page(opener_page_script(), cases), expected);
}

// The permission starts as "default" and then follows the shell's answer; a failed question leaves
// it as it is.
TEST(NotificationPageScript, PermissionFollowsTheShellsAnswer) {
  const std::string cases = R"JS(
for (const answer of [['resolve', true], ['resolve', false], ['reject', 'no module']]) {
  answers.set('plugin:notification|is_permission_granted', answer);
  loadPage();
  const before = Notification.permission;
  await settle();
  print(before, Notification.permission, takeCalls());
}
try {
  Notification.permission = 'granted';
} catch (error) {
  print(error.message, Notification.permission);
}
)JS";
  EXPECT_EQ(run_in_page(notification_page_script(), cases),
            "default granted plugin:notification|is_permission_granted {}\n"
            "default denied plugin:notification|is_permission_granted {}\n"
            "default default plugin:notification|is_permission_granted {}\n"
            "Readonly property default\n");
}

TEST(NotificationPageScript, RequestPermissionAsksTheShellAndKeepsItsAnswer) {
  const std::string cases = R"JS(
loadPage();
await settle();
takeCalls();
for (const answer of ['granted', 'denied', 'prompt', 'prompt-with-rationale']) {
  answers.set('plugin:notification|request_permission', ['resolve', answer]);
  const requested = await Notification.requestPermission();
  print(requested, Notification.permission, takeCalls());
}
answers.set('plugin:notification|request_permission', ['reject', 'refused']);
await Notification.requestPermission().then(() => print('resolved'), (error) => print('rejected', error));
print(Notification.permission);
)JS";
  EXPECT_EQ(run_in_page(notification_page_script(), cases),
            "granted granted plugin:notification|request_permission {}\n"
            "denied denied plugin:notification|request_permission {}\n"
            "default default plugin:notification|request_permission {}\n"
            "default default plugin:notification|request_permission {}\n"
            "rejected refused\n"
            "default\n");
}

TEST(NotificationPageScript, ConstructingOneNotifiesWithTheTitleAddedToTheOptions) {
  const std::string cases = R"JS(
loadPage();
await settle();
takeCalls();
const options = {body: '<b>x</b>', icon: 'a.png', title: 'from options'};
new Notification('Hi', options);
print(takeCalls(), JSON.stringify(options));
new Notification(42);
new Notification(null, {body: 'b'});
print(takeCalls());
try {
  Notification('Hi');
} catch (error) {
  print(error.constructor.name, error.message, takeCalls());
}
// A failed notify is the script's own business: nothing reaches the page.
answers.set('plugin:notification|notify', ['reject', 'not allowed']);
new Notification('dropped');
await settle();
print(takeCalls());
// Without the bridge nothing throws; only a permission request tells the page.
delete window.__KIVO_INVOKE__;
loadPage();
new Notification('no bridge');
await Notification.requestPermission().catch((error) => print('rejected', error));
print(Notification.permission, takeCalls());
)JS";
  EXPECT_EQ(run_in_page(notification_page_script(), cases),
            "plugin:notification|notify {\"options\":{\"body\":\"<b>x</b>\",\"icon\":\"a.png\","
            "\"title\":\"Hi\"}} {\"body\":\"<b>x</b>\",\"icon\":\"a.png\",\"title\":\"from "
            "options\"}\n"
            "plugin:notification|notify {\"options\":{\"title\":\"42\"}} | "
            "plugin:notification|notify {\"options\":{\"body\":\"b\",\"title\":null}}\n"
            "TypeError Failed to construct 'Notification': Please use the 'new' operator. no "
            "call\n"
            "plugin:notification|notify {\"options\":{\"title\":\"dropped\"}}\n"
            "rejected the page bridge is missing\n"
            "default no call\n");
}

}  // namespace
}  // namespace kivo
