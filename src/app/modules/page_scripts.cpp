/*
 * Holds the two page scripts as JavaScript source in function-local static strings, built once on
 * first call and returned by reference. Each script is an immediately invoked strict-mode function
 * that reaches the host only through window.__KIVO_INVOKE__. When that bridge is not a function,
 * invoke returns a promise rejected with 'the page bridge is missing' instead of throwing.
 */
#include "app/modules/page_scripts.h"

namespace kivo {

const std::string& opener_page_script() {
  // The click listener sits on window without capture, so handlers on the link run first and can
  // cancel the click. The link is found through composedPath, so a link inside a shadow root
  // counts; without composedPath no link is found and the click is left alone. A href the URL
  // constructor rejects, or a scheme such as javascript:, is left to the page. Rejections from
  // open_url are swallowed.
  static const std::string SCRIPT = R"JS((function () {
  'use strict';
  var SCHEMES = ['http:', 'https:', 'mailto:', 'tel:'];
  function invoke(command, args) {
    var bridge = window.__KIVO_INVOKE__;
    if (typeof bridge !== 'function') return Promise.reject('the page bridge is missing');
    return bridge(command, args);
  }
  function linkOf(event) {
    var path = typeof event.composedPath === 'function' ? event.composedPath() : [];
    for (var i = 0; i < path.length; i++) {
      var node = path[i];
      if ((node instanceof HTMLAnchorElement || node instanceof HTMLAreaElement) &&
          node.hasAttribute('href')) {
        return node;
      }
    }
    return null;
  }
  // The link's own target attribute, or else that of the document's base element.
  function targetOf(link) {
    if (link.hasAttribute('target')) return link.getAttribute('target');
    var base = document.querySelector('base[target]');
    return base ? base.getAttribute('target') : '';
  }
  window.addEventListener('click', function (event) {
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
    var link = linkOf(event);
    if (!link) return;
    if (targetOf(link) !== '_blank' && !event.ctrlKey && !event.shiftKey) return;
    var url;
    try {
      url = new URL(link.href, document.baseURI);
    } catch (error) {
      return;
    }
    if (SCHEMES.indexOf(url.protocol) < 0) return;
    event.preventDefault();
    invoke('plugin:opener|open_url', {url: url.href}).catch(function () {});
  });
})();
)JS";
  return SCRIPT;
}

const std::string& notification_page_script() {
  // The permission variable reads 'default' until is_permission_granted answers, and stays so if
  // that call fails. requestPermission maps 'prompt' to 'default' and passes 'granted' through; a
  // rejected request leaves the value unchanged. A null or undefined title is passed as is,
  // anything else is stringified, e.g. 42 becomes "42".
  static const std::string SCRIPT = R"JS((function () {
  'use strict';
  function invoke(command, args) {
    var bridge = window.__KIVO_INVOKE__;
    if (typeof bridge !== 'function') return Promise.reject('the page bridge is missing');
    return bridge(command, args);
  }
  var permission = 'default';
  function Notification(title, options) {
    if (!(this instanceof Notification)) {
      throw new TypeError("Failed to construct 'Notification': Please use the 'new' operator.");
    }
    var request = Object.assign({}, options);
    request.title = title === undefined || title === null ? title : String(title);
    invoke('plugin:notification|notify', {options: request}).catch(function () {});
  }
  Object.defineProperty(Notification, 'permission', {
    enumerable: true,
    get: function () { return permission; },
    set: function () { throw new Error('Readonly property'); }
  });
  Notification.requestPermission = function () {
    return invoke('plugin:notification|request_permission', {}).then(function (answer) {
      permission = answer === 'prompt' || answer === 'prompt-with-rationale' ? 'default' : answer;
      return permission;
    });
  };
  invoke('plugin:notification|is_permission_granted', {}).then(function (granted) {
    permission = granted ? 'granted' : 'denied';
  }, function () {});
  window.Notification = Notification;
})();
)JS";
  return SCRIPT;
}

}  // namespace kivo
