/*
 * Holds the script that gives the page its `__VELTRIX__` object. Calls leave through `invoke` as
 * POST requests with a JSON body, and events come in through `__deliver`, which passes them to the
 * handlers that `listen` stored under the id it was answered. The window commands and the drag
 * regions go through `invoke` as well.
 */
#include "app/shell/page_script.hpp"

namespace veltrix_lib::shell {

// A 400 answer's JSON is thrown as it is, so callers catch the command's own error value.
// `unlisten` drops the handler before it sends anything, so a second call finds none and sends
// nothing. A handler that throws is logged and the others still run, all sharing one payload
// object. A press on a control inside a drag region is left to the control; otherwise the second
// press of a double click (`detail` 2) toggles the maximised state, and other presses start
// dragging.
const std::string_view kPageScript = R"js((function () {
  "use strict";
  var handlers = new Map();

  function invoke(name, args, headers) {
    var sent = Object.assign({ "Content-Type": "application/json" }, headers || {});
    return fetch("veltrix://ipc/" + encodeURIComponent(name), {
      method: "POST",
      headers: sent,
      body: JSON.stringify(args === undefined ? {} : args),
    }).then(function (response) {
      if (response.status === 200) return response.json();
      if (response.status === 400) return response.json().then(function (error) { throw error; });
      throw new Error("veltrix://ipc/" + name + " answered " + response.status);
    });
  }

  function listen(event, handler) {
    return invoke("plugin:event|listen", { event: event }).then(function (id) {
      handlers.set(id, { event: event, handler: handler });
      return function unlisten() {
        if (!handlers.delete(id)) return Promise.resolve();
        return invoke("plugin:event|unlisten", { event: event, id: id }).then(function () {});
      };
    });
  }

  function deliver(channel, json) {
    var payload = JSON.parse(json);
    handlers.forEach(function (entry, id) {
      if (entry.event !== channel) return;
      try {
        entry.handler({ event: channel, id: id, payload: payload });
      } catch (error) {
        console.error(error);
      }
    });
  }

  function windowCall(command) {
    return function () { return invoke("plugin:window|" + command).then(function () {}); };
  }

  Object.defineProperty(window, "__VELTRIX__", {
    value: Object.freeze({
      invoke: invoke,
      listen: listen,
      window: Object.freeze({
        minimize: windowCall("minimize"),
        toggleMaximize: windowCall("toggle_maximize"),
        close: windowCall("close"),
      }),
      __deliver: deliver,
    }),
    writable: false,
    configurable: false,
  });

  var controls = "button, a, input, textarea, select, option, label, [contenteditable], [role=button]";
  document.addEventListener("mousedown", function (event) {
    if (event.button !== 0 || !(event.target instanceof Element)) return;
    var region = event.target.closest("[data-veltrix-drag-region]");
    if (!region) return;
    var control = event.target.closest(controls);
    if (control && region.contains(control)) return;
    event.preventDefault();
    var command = event.detail === 2 ? "internal_toggle_maximize" : "start_dragging";
    invoke("plugin:window|" + command).catch(function () {});
  }, true);
})();
)js";

}  // namespace veltrix_lib::shell
