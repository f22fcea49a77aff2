// Shared by the stand-in pages: reports what the page sees to the stand-in service, and runs the
// steps a test asks the page for (the service hands them out at /control).
(function () {
  'use strict';
  var pageName = document.documentElement.dataset.page || 'page';
  var framed = window.top !== window;

  function report(kind, data) {
    var body = JSON.stringify({page: pageName, framed: framed, href: location.href, kind: kind,
                               data: data === undefined ? null : data});
    return fetch('/report', {method: 'POST', body: body, headers: {'Content-Type': 'application/json'}})
      .catch(function () {});
  }
  window.standIn = {report: report};

  function describeError(error) {
    if (typeof error === 'string') return error;
    try { return JSON.stringify(error); } catch (e) { return String(error); }
  }

  // A command call whose outcome is reported under `tag`.
  function invoke(tag, command, args) {
    if (typeof window.__KIVO_INVOKE__ !== 'function') {
      return report('invoke', {tag: tag, command: command, outcome: 'no-bridge'});
    }
    return window.__KIVO_INVOKE__(command, args).then(function (value) {
      return report('invoke', {tag: tag, command: command, outcome: 'resolved', value: value});
    }, function (error) {
      return report('invoke', {tag: tag, command: command, outcome: 'rejected',
                               error: describeError(error)});
    });
  }
  window.standIn.invoke = invoke;

  var steps = {
    invoke: function (step) {
      // `padding`: that many more characters of arguments, made here rather than sent.
      if (step.padding) step.args.padding = 'x'.repeat(step.padding);
      return invoke(step.tag, step.command, step.args);
    },
    navigate: function (step) { location.href = step.url; },
    reload: function () { location.reload(); },
    title: function (step) { document.title = step.title; },
    open: function (step) { window.open(step.url, step.target || '_blank', step.features || ''); },
    state: function () { return report('state', window.standIn.state ? window.standIn.state() : {}); }
  };

  function poll() {
    fetch('/control?page=' + encodeURIComponent(pageName) + (framed ? '&framed=1' : ''))
      .then(function (response) { return response.status === 200 ? response.json() : null; })
      .then(function (step) {
        if (step && steps[step.action]) {
          try { steps[step.action](step); } catch (error) { report('step-error', String(error)); }
        }
      })
      .catch(function () {})
      .then(function () { setTimeout(poll, 150); });
  }
  if (!framed) poll();
})();
