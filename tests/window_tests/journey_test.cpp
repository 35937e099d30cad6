// The real window under Xvfb, driven through WebDriver: the embedded page, its native
// bridge, the plug-in commands, the page policy, and closing.
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <glib.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <re2/re2.h>

#include "app/data/selection.hpp"
#include "core/json/writer.hpp"
#include "support/build_paths.hpp"
#include "support/git_repo.hpp"
#include "support/temp_dir.hpp"
#include "window_tests/webdriver.hpp"

namespace veltrix::testing {
namespace {

using namespace std::chrono_literals;

// An invoke from the page: resolves with {ok, value} so that both outcomes reach the test.
constexpr std::string_view kInvoke = R"js(
  const done = arguments[arguments.length - 1];
  window.__VELTRIX__.invoke(arguments[0], arguments[1]).then(
    (value) => done({ ok: true, value }),
    (error) => done({ ok: false, value: error instanceof Error ? "Error: " + error.message : error }));
)js";

json::Value invoke(const WebDriverSession& driver, std::string_view name, json::Value args = json::Object{}) {
  WebDriverReply reply = driver.execute_async(std::string(kInvoke), {json::Value(name), std::move(args)});
  EXPECT_EQ(reply.status, 200) << json::write_compact(reply.value);
  return reply.value;
}

json::Value ok(json::Value value) {
  json::Object out;
  out.insert_or_assign("ok", json::Value(true));
  out.insert_or_assign("value", std::move(value));
  return json::Value(std::move(out));
}
json::Value failed(json::Value value) {
  json::Object out;
  out.insert_or_assign("ok", json::Value(false));
  out.insert_or_assign("value", std::move(value));
  return json::Value(std::move(out));
}

json::Value object(std::initializer_list<std::pair<std::string, json::Value>> members) {
  json::Object out;
  for (const auto& [key, value] : members) out.insert_or_assign(key, value);
  return json::Value(std::move(out));
}

double number(const json::Value& value, std::string_view key) {
  const json::Value* found = value.is_object() ? value.as_object().find(key) : nullptr;
  return found && found->is_number() ? found->number_as_f64() : NAN;
}

// Runs `script` until it answers something other than null, or for 30 seconds; answers
// its last value.
json::Value wait_for(const WebDriverSession& driver, const std::string& script) {
  json::Value value;
  for (int i = 0; i < 600; ++i) {
    value = driver.execute(script).value;
    if (!value.is_null()) break;
    std::this_thread::sleep_for(50ms);
  }
  return value;
}

std::size_t colours_in_png(const std::string& png) {
  GInputStream* stream = g_memory_input_stream_new_from_data(png.data(), static_cast<gssize>(png.size()), nullptr);
  GdkPixbuf* image = gdk_pixbuf_new_from_stream(stream, nullptr, nullptr);
  g_object_unref(stream);
  if (!image) return 0;
  std::set<std::uint32_t> colours;
  const int channels = gdk_pixbuf_get_n_channels(image);
  const int stride = gdk_pixbuf_get_rowstride(image);
  const guchar* pixels = gdk_pixbuf_get_pixels(image);
  for (int y = 0; y < gdk_pixbuf_get_height(image) && colours.size() < 16; y += 4) {
    for (int x = 0; x < gdk_pixbuf_get_width(image); x += 4) {
      const guchar* p = pixels + y * stride + x * channels;
      colours.insert((std::uint32_t(p[0]) << 16) | (std::uint32_t(p[1]) << 8) | p[2]);
    }
  }
  g_object_unref(image);
  return colours.size();
}

TEST(WindowJourney, ThePageReachesTheCoreThroughTheWindowAndClosesAsAsked) {
  WebDriverSession driver(VELTRIX_TEST_WINDOW);
  ASSERT_TRUE(driver.ready());

  EXPECT_EQ(driver.get("/url").value, json::Value("veltrix://app/index.html"));
  // The stylesheet arrived with its type, so the page paints its own background.
  EXPECT_EQ(driver.execute("return getComputedStyle(document.body).backgroundColor;").value,
            json::Value("rgb(14, 15, 18)"));

  const json::Value rect = driver.get("/window/rect").value;
  EXPECT_EQ(number(rect, "width"), 1440) << json::write_compact(rect);
  EXPECT_EQ(number(rect, "height"), 900) << json::write_compact(rect);
  EXPECT_EQ(number(rect, "x"), 240) << json::write_compact(rect);
  EXPECT_NEAR(number(rect, "y"), 90, 30) << json::write_compact(rect);

  const json::Value context = invoke(driver, "repository_context");
  ASSERT_TRUE(context.is_object() && context.as_object().find("value")->is_string()) << json::write_compact(context);
  const std::string token = context.as_object().find("value")->as_string();
  EXPECT_TRUE(RE2::FullMatch(token, R"([a-f0-9-]{36}/\d+)")) << token;
  // The built interface runs under the window's policy: a fresh profile boots past the
  // splash to the data-folder gate.
  EXPECT_EQ(wait_for(driver, "const g = document.querySelector('.vlx-data-folder-gate');"
                             " return g ? g.dataset.recovery : null;"),
            json::Value("unselected"));

  EXPECT_EQ(invoke(driver, "plugin:dialog|message", object({{"message", json::Value("hi")}})),
            failed(json::Value("Command plugin:dialog|message not allowed by ACL")));
  EXPECT_EQ(invoke(driver, "plugin:app|version"), ok(json::Value("2.1.0")));

  const json::Value prefs = object({{"path", json::Value("ui-prefs.json")}});
  EXPECT_EQ(invoke(driver, "plugin:store|load", prefs), ok(json::Value(nullptr)));
  EXPECT_EQ(invoke(driver, "plugin:store|set",
                   object({{"path", json::Value("ui-prefs.json")}, {"key", json::Value("prefs")},
                           {"value", object({{"language", json::Value("en")}})}})),
            ok(json::Value(nullptr)));
  EXPECT_EQ(invoke(driver, "plugin:store|save", prefs), ok(json::Value(nullptr)));
  EXPECT_EQ(read_file(driver.config_folder() / "ui-prefs.json"), "{\n  \"prefs\": {\n    \"language\": \"en\"\n  }\n}");

  // A frame is refused by the page policy and loads nothing.
  const json::Value frame = driver.execute_async(R"js(
    const done = arguments[arguments.length - 1];
    const seen = [];
    document.addEventListener("securitypolicyviolation", (e) => seen.push(e.violatedDirective));
    const frame = document.createElement("iframe");
    frame.src = "veltrix://app/index.html";
    document.body.appendChild(frame);
    setTimeout(() => {
      let loaded = false;
      try { loaded = !!(frame.contentDocument && frame.contentDocument.getElementById("root")); } catch (e) {}
      frame.remove();
      done({ seen, loaded });
    }, 1000);
  )js").value;
  EXPECT_THAT(json::write_compact(frame), ::testing::HasSubstr("frame-src"));
  EXPECT_THAT(json::write_compact(frame), ::testing::HasSubstr("\"loaded\":false"));

  const WebDriverReply screenshot = driver.get("/screenshot");
  ASSERT_EQ(screenshot.status, 200);
  ASSERT_TRUE(screenshot.value.is_string());
  gsize size = 0;
  guchar* decoded = g_base64_decode(screenshot.value.as_string().c_str(), &size);
  const std::string png(reinterpret_cast<const char*>(decoded), size);
  g_free(decoded);
  const std::filesystem::path kept = veltrix::testing::binary_dir() / "tests" / "window-journey";
  std::filesystem::create_directories(kept);
  std::ofstream(kept / "screenshot.png", std::ios::binary) << png;
  EXPECT_GT(colours_in_png(png), 1u);

  // The titlebar's window buttons call their plug-in commands. Under Xvfb without a
  // window manager minimise and maximise change nothing visible, so their answers are
  // checked. Close reaches the page's close listener, which, with nothing unsaved, asks
  // for the window's destroy: held here until the calls are read, then let through.
  const json::Value calls = driver.execute_async(R"js(
    const done = arguments[arguments.length - 1];
    const send = window.fetch.bind(window);
    const calls = [];
    window.fetch = (url, init) => {
      const name = decodeURIComponent(String(url).replace("veltrix://ipc/", ""));
      if (!name.startsWith("plugin:window|")) return send(url, init);
      if (name === "plugin:window|destroy") {
        calls.push({ name, status: "held" });
        return new Promise((resolve) => { window.__releaseDestroy = () => send(url, init).then(resolve); });
      }
      // Filed when asked, answered later: the close request reaches the page's listener
      // before its own answer does, so the order of answers is not the order of calls.
      const call = { name };
      calls.push(call);
      return send(url, init).then((response) => { call.status = response.status; return response; });
    };
    const answered = () => calls.every((call) => call.status !== undefined);
    const button = (label) => document.querySelector('.vlx-titlebar-controls button[aria-label="' + label + '"]');
    button("Minimizar").click();
    button("Maximizar").click();
    const started = Date.now();
    const wait = () => {
      if (calls.length === 2 && answered() && !calls.closing) { calls.closing = true; button("Cerrar").click(); }
      if ((calls.some((call) => call.status === "held") && answered()) || Date.now() - started > 10000) done(calls);
      else setTimeout(wait, 20);
    };
    wait();
  )js").value;
  EXPECT_EQ(json::write_compact(calls),
            R"([{"name":"plugin:window|minimize","status":200},{"name":"plugin:window|toggle_maximize","status":200},)"
            R"({"name":"plugin:window|close","status":200},{"name":"plugin:window|destroy","status":"held"}])");
  EXPECT_TRUE(driver.binary_running());

  driver.execute("window.__releaseDestroy(); return null;");
  bool running = true;
  for (int i = 0; i < 200 && running; ++i) {
    std::this_thread::sleep_for(50ms);
    running = driver.binary_running();
  }
  EXPECT_FALSE(running);
}

// The window on a profile whose data clone is selected: the editors, with their workers,
// highlighter and diagrams, under the window's policy.
class WindowWithClone : public ::testing::Test {
 protected:
  WindowWithClone()
      : clone(repos.published_clone({
            {"contexts/global/values.yaml", "slug: global\nvalues: []\n"},
            {"contexts/global/memories/AGENTS.md", "# Team memory\n\nBe kind.\n"},
            {"contents/guide.md", "---\nslug: guide\ntitle: Guide\ndescription: How we work\n---\n\n"
                                  "```ts\nconst answer: number = 42;\n```\n\n```mermaid\ngraph TD; A-->B\n```\n"},
        })),
        driver(VELTRIX_TEST_WINDOW, [this](const std::filesystem::path& profile) {
          // The interface accepts a hosted origin only; with the offline configuration it
          // is never reached.
          repos.git(clone, {"remote", "set-url", "origin", "https://github.com/acme/veldata.git"});
          ASSERT_TRUE(veltrix_lib::data_folder::selection::save_first_selection(
              profile / veltrix_lib::data_folder::selection::kSelectionFile, clone));
        }) {}

  // Opens the editor of `id` (an artifact id as JSON) once the frame shows.
  void open(const std::string& id) {
    ASSERT_EQ(wait_for(driver, "return document.querySelector('.vlx-rail') ? true : null;"), json::Value(true))
        << json::write_compact(driver.execute("return document.body.innerText.slice(0, 400);").value);
    driver.execute("location.hash = '/editor/' + encodeURIComponent(arguments[0]); return null;", {json::Value(id)});
  }

  GitRepos repos;
  std::filesystem::path clone;
  WebDriverSession driver;
};

TEST_F(WindowWithClone, AMemoryOpensInTheEditorWithItsWorker) {
  ASSERT_TRUE(driver.ready());
  // Workers counted and console warnings kept from here on: the editor warns when it
  // falls back to running its worker on the page's thread.
  driver.execute(R"js(
    window.__warnings = [];
    for (const level of ["warn", "error"]) {
      const original = console[level];
      console[level] = (...values) => { window.__warnings.push(values.map(String).join(" ")); original(...values); };
    }
    window.__workers = 0;
    const Native = window.Worker;
    window.Worker = class extends Native { constructor(...a) { super(...a); window.__workers += 1; } };
    return null;
  )js");
  open(R"({"kind":"memory","context":{"kind":"global"},"subpath":""})");
  const std::string lines = "const v = document.querySelector('.monaco-editor .view-lines');"
                            " const t = v ? v.innerText.replace(/\u00a0/g, ' ') : '';";
  ASSERT_EQ(wait_for(driver, lines + " return t.includes('Be kind.') ? true : null;"), json::Value(true));

  // The editor starts its worker once the model is up, which a loaded machine can show
  // after the text.
  EXPECT_EQ(wait_for(driver, "return window.__workers > 0 ? true : null;"), json::Value(true));
  const json::Value warnings = driver.execute("return window.__warnings.filter((w) => /worker/i.test(w));").value;
  EXPECT_EQ(warnings, json::Value(json::Array{})) << json::write_compact(warnings);
}

TEST_F(WindowWithClone, AContentsPreviewColoursItsCodeAndDrawsItsDiagram) {
  ASSERT_TRUE(driver.ready());
  open(R"({"kind":"content","slug":"guide"})");
  // The highlighter colours spans by their style; more than one colour shows it ran.
  const json::Value colours = wait_for(driver, R"js(
    const spans = document.querySelectorAll('.vlx-markdown-preview [data-language="typescript"] span[style]');
    const colours = new Set(Array.from(spans, (s) => getComputedStyle(s).color));
    return colours.size > 1 ? colours.size : null;
  )js");
  EXPECT_TRUE(colours.is_number())
      << json::write_compact(driver.execute("const p = document.querySelector('.vlx-markdown-preview');"
                                            " return p ? p.outerHTML.slice(0, 1500) : document.body.innerText.slice(0, 400);")
                                 .value);
  EXPECT_EQ(wait_for(driver, "return document.querySelector('.vlx-markdown-preview .vlx-diagram svg') ? true : null;"),
            json::Value(true));
}

}  // namespace
}  // namespace veltrix::testing
