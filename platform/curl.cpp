/*
 * Loads libcurl with dlopen when a wrapper first needs it and forwards the calls through a table
 * of function pointers. load() builds either the full table or a failure text, loaded() runs it
 * once and keeps that outcome for the process, and library() hands out the table or null. The
 * wrappers ask library() on each call, so no separate start-up call is needed, and a failed load
 * is not tried again.
 */
#include "platform/curl.hpp"

#include <dlfcn.h>

#include <mutex>

#include "platform/log.hpp"

namespace veltrix::platform::curl {
namespace {

// Debian's libcurl4 package ships this soname: the one a link with -lcurl records.
constexpr const char* kSoname = "libcurl.so.4";

// After load() exactly one of the two is set, so a missing `library` means `failure` has the
// reason.
struct Loaded {
  std::optional<Library> library;
  std::optional<std::string> failure;
};

// The library's own text for the last failure of dlopen or dlsym.
std::string loader_text(const char* what) {
  // dlerror clears its message as it returns it, so call it once and straight after the failure.
  // The null check matters because a null pointer cannot be appended to a string.
  const char* text = ::dlerror();
  return std::string(what) + ": " + (text != nullptr ? text : "unknown failure");
}

// The cast takes its type from the field passed as `out`, so the compiler cannot notice a symbol
// name paired with the wrong field.
template <class Function>
bool resolve(void* handle, const char* name, Function& out) {
  void* found = ::dlsym(handle, name);
  if (found == nullptr) return false;
  out = reinterpret_cast<Function>(found);
  return true;
}

// RTLD_NOW makes a dependency that cannot be bound fail here rather than in the middle of a later
// call.
Loaded load() {
  Loaded out;
  // Kept for the whole run: handles and callbacks of libcurl may live until exit.
  void* handle = ::dlopen(kSoname, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    out.failure = loader_text("load libcurl");
    return out;
  }
  Library library{};
  // The chain stops at the first symbol not found, so the dlerror text read below is about that
  // one. A new entry point needs both a field in Library and a line here.
  const bool complete =
      resolve(handle, "curl_global_init", library.global_init) && resolve(handle, "curl_easy_init", library.easy_init) &&
      resolve(handle, "curl_easy_cleanup", library.easy_cleanup) &&
      resolve(handle, "curl_easy_reset", library.easy_reset) &&
      resolve(handle, "curl_easy_setopt", library.easy_setopt) &&
      resolve(handle, "curl_easy_getinfo", library.easy_getinfo) &&
      resolve(handle, "curl_easy_strerror", library.easy_strerror) &&
      resolve(handle, "curl_multi_init", library.multi_init) &&
      resolve(handle, "curl_multi_cleanup", library.multi_cleanup) &&
      resolve(handle, "curl_multi_add_handle", library.multi_add_handle) &&
      resolve(handle, "curl_multi_remove_handle", library.multi_remove_handle) &&
      resolve(handle, "curl_multi_perform", library.multi_perform) &&
      resolve(handle, "curl_multi_poll", library.multi_poll) &&
      resolve(handle, "curl_multi_info_read", library.multi_info_read) &&
      resolve(handle, "curl_slist_append", library.slist_append) &&
      resolve(handle, "curl_slist_free_all", library.slist_free_all) && resolve(handle, "curl_url", library.url) &&
      resolve(handle, "curl_url_cleanup", library.url_cleanup) && resolve(handle, "curl_url_get", library.url_get) &&
      resolve(handle, "curl_url_set", library.url_set) && resolve(handle, "curl_free", library.free);
  // One missing symbol gives up the whole table, so the wrappers never need to test single
  // pointers for null.
  if (!complete) {
    out.failure = loader_text("load libcurl");
    return out;
  }
  out.library = library;
  return out;
}

const Loaded& loaded() {
  static std::once_flag once;
  static Loaded* result = nullptr;
  // Never destroyed: a thread may still call libcurl while the process exits.
  std::call_once(once, [] {
    // This runs inside call_once, so log_error must not reach a function that calls loaded():
    // re-entering the same flag would deadlock.
    result = new Loaded(load());
    // Said once: every HTTP request and origin check fails from here on.
    if (result->failure) log_error("platform", "{}", *result->failure);
  });
  return *result;
}

}  // namespace

const Library* library() {
  const Loaded& l = loaded();
  return l.library ? &*l.library : nullptr;
}

std::optional<std::string> load_failure() { return loaded().failure; }

// Loading does not initialise libcurl; the flags reach curl_global_init only through this call.
CURLcode global_init(long flags) {
  const Library* l = library();
  return l == nullptr ? CURLE_FAILED_INIT : l->global_init(flags);
}

CURL* easy_init() {
  const Library* l = library();
  return l == nullptr ? nullptr : l->easy_init();
}

// Without the library no handle can have come from easy_init, so there is nothing to release.
void easy_cleanup(CURL* easy) {
  if (const Library* l = library(); l != nullptr) l->easy_cleanup(easy);
}

void easy_reset(CURL* easy) {
  if (const Library* l = library(); l != nullptr) l->easy_reset(easy);
}

const char* easy_strerror(CURLcode code) {
  const Library* l = library();
  return l == nullptr ? "libcurl could not be loaded" : l->easy_strerror(code);
}

CURLM* multi_init() {
  const Library* l = library();
  return l == nullptr ? nullptr : l->multi_init();
}

CURLMcode multi_cleanup(CURLM* multi) {
  const Library* l = library();
  return l == nullptr ? CURLM_INTERNAL_ERROR : l->multi_cleanup(multi);
}

CURLMcode multi_add_handle(CURLM* multi, CURL* easy) {
  const Library* l = library();
  return l == nullptr ? CURLM_INTERNAL_ERROR : l->multi_add_handle(multi, easy);
}

CURLMcode multi_remove_handle(CURLM* multi, CURL* easy) {
  const Library* l = library();
  return l == nullptr ? CURLM_INTERNAL_ERROR : l->multi_remove_handle(multi, easy);
}

// When the library is missing `running` is left unwritten, so check the returned code before
// reading it.
CURLMcode multi_perform(CURLM* multi, int* running) {
  const Library* l = library();
  return l == nullptr ? CURLM_INTERNAL_ERROR : l->multi_perform(multi, running);
}

CURLMcode multi_poll(CURLM* multi, curl_waitfd* extra, unsigned count, int timeout_ms, int* ready) {
  const Library* l = library();
  return l == nullptr ? CURLM_INTERNAL_ERROR : l->multi_poll(multi, extra, count, timeout_ms, ready);
}

// Null also means that no message is waiting, so it does not by itself signal a failure.
CURLMsg* multi_info_read(CURLM* multi, int* queued) {
  const Library* l = library();
  return l == nullptr ? nullptr : l->multi_info_read(multi, queued);
}

// On null the old `list` still belongs to the caller; overwriting its only pointer with the result
// would lose it.
curl_slist* slist_append(curl_slist* list, const char* text) {
  const Library* l = library();
  return l == nullptr ? nullptr : l->slist_append(list, text);
}

void slist_free_all(curl_slist* list) {
  if (const Library* l = library(); l != nullptr) l->slist_free_all(list);
}

CURLU* url() {
  const Library* l = library();
  return l == nullptr ? nullptr : l->url();
}

void url_cleanup(CURLU* handle) {
  if (const Library* l = library(); l != nullptr) l->url_cleanup(handle);
}

CURLUcode url_get(CURLU* handle, CURLUPart part, char** text, unsigned flags) {
  const Library* l = library();
  return l == nullptr ? CURLUE_OUT_OF_MEMORY : l->url_get(handle, part, text, flags);
}

CURLUcode url_set(CURLU* handle, CURLUPart part, const char* text, unsigned flags) {
  const Library* l = library();
  return l == nullptr ? CURLUE_OUT_OF_MEMORY : l->url_set(handle, part, text, flags);
}

// For text that libcurl allocated, such as what url_get stores in `text`; it must go back through
// libcurl and not the C library's free.
void free(void* text) {
  if (const Library* l = library(); l != nullptr) l->free(text);
}

}  // namespace veltrix::platform::curl
