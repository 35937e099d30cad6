#pragma once
// libcurl, loaded on its first use instead of at the program's start. Linked, it and
// the two dozen libraries it needs (TLS, Kerberos, LDAP, SSH, IDN, ...) are mapped,
// relocated and bound before `main`: about 7 ms of every start, while a start makes
// no HTTP request. These stand for the functions of the same name without `curl_`
// (`curl::easy_init` for `curl_easy_init`); curl.h still gives the types and
// constants. When the library cannot be loaded, each answers what libcurl answers
// when it cannot do the work: no handle, CURLE_FAILED_INIT, CURLM_INTERNAL_ERROR,
// CURLUE_OUT_OF_MEMORY; `load_failure` then tells why.
#include <optional>
#include <string>

#include <curl/curl.h>

namespace veltrix::platform::curl {

// libcurl's entry points this program calls, resolved together.
struct Library {
  decltype(&::curl_global_init) global_init;
  decltype(&::curl_easy_init) easy_init;
  decltype(&::curl_easy_cleanup) easy_cleanup;
  decltype(&::curl_easy_reset) easy_reset;
  decltype(&::curl_easy_setopt) easy_setopt;
  decltype(&::curl_easy_getinfo) easy_getinfo;
  decltype(&::curl_easy_strerror) easy_strerror;
  decltype(&::curl_multi_init) multi_init;
  decltype(&::curl_multi_cleanup) multi_cleanup;
  decltype(&::curl_multi_add_handle) multi_add_handle;
  decltype(&::curl_multi_remove_handle) multi_remove_handle;
  decltype(&::curl_multi_perform) multi_perform;
  decltype(&::curl_multi_poll) multi_poll;
  decltype(&::curl_multi_info_read) multi_info_read;
  decltype(&::curl_slist_append) slist_append;
  decltype(&::curl_slist_free_all) slist_free_all;
  decltype(&::curl_url) url;
  decltype(&::curl_url_cleanup) url_cleanup;
  decltype(&::curl_url_get) url_get;
  decltype(&::curl_url_set) url_set;
  decltype(&::curl_free) free;
};

// The library, loaded by the first call from any thread (thread-safe); none when it
// cannot be loaded, for the rest of the run.
const Library* library();

// Why the library could not be loaded (the loader's text), loading it first if no call
// has yet; none when it is loaded.
std::optional<std::string> load_failure();

CURLcode global_init(long flags);
CURL* easy_init();
void easy_cleanup(CURL* easy);
void easy_reset(CURL* easy);
const char* easy_strerror(CURLcode code);
CURLM* multi_init();
CURLMcode multi_cleanup(CURLM* multi);
CURLMcode multi_add_handle(CURLM* multi, CURL* easy);
CURLMcode multi_remove_handle(CURLM* multi, CURL* easy);
CURLMcode multi_perform(CURLM* multi, int* running);
CURLMcode multi_poll(CURLM* multi, curl_waitfd* extra, unsigned count, int timeout_ms, int* ready);
CURLMsg* multi_info_read(CURLM* multi, int* queued);
curl_slist* slist_append(curl_slist* list, const char* text);
void slist_free_all(curl_slist* list);
CURLU* url();
void url_cleanup(CURLU* handle);
CURLUcode url_get(CURLU* handle, CURLUPart part, char** text, unsigned flags);
CURLUcode url_set(CURLU* handle, CURLUPart part, const char* text, unsigned flags);
void free(void* text);

// The option's one value goes on as libcurl's own variadic call takes it.
template <class Value>
CURLcode easy_setopt(CURL* easy, CURLoption option, Value value) {
  const Library* loaded = library();
  return loaded == nullptr ? CURLE_FAILED_INIT : loaded->easy_setopt(easy, option, value);
}

template <class Out>
CURLcode easy_getinfo(CURL* easy, CURLINFO info, Out* out) {
  const Library* loaded = library();
  return loaded == nullptr ? CURLE_FAILED_INIT : loaded->easy_getinfo(easy, info, out);
}

}  // namespace veltrix::platform::curl
