// libcurl, loaded when the first HTTP transfer starts: a process that never exchanges with a
// server (a control that only shows and seals documents) does not load libcurl and its TLS,
// name-service and directory stacks. The calls are typed from libcurl's own header.
#pragma once

#include <curl/curl.h>

#include <string>

namespace vemo::curl {

struct Calls {
  decltype(&curl_easy_init) easy_init = nullptr;
  decltype(&curl_easy_setopt) easy_setopt = nullptr;
  decltype(&curl_easy_perform) easy_perform = nullptr;
  decltype(&curl_easy_getinfo) easy_getinfo = nullptr;
  decltype(&curl_easy_cleanup) easy_cleanup = nullptr;
  decltype(&curl_easy_strerror) easy_strerror = nullptr;
  decltype(&curl_slist_append) slist_append = nullptr;
  decltype(&curl_slist_free_all) slist_free_all = nullptr;
  decltype(&curl_multi_init) multi_init = nullptr;
  decltype(&curl_multi_add_handle) multi_add_handle = nullptr;
  decltype(&curl_multi_remove_handle) multi_remove_handle = nullptr;
  decltype(&curl_multi_perform) multi_perform = nullptr;
  decltype(&curl_multi_poll) multi_poll = nullptr;
  decltype(&curl_multi_info_read) multi_info_read = nullptr;
  decltype(&curl_multi_cleanup) multi_cleanup = nullptr;
};

// libcurl's calls, from the library loaded by its absolute path and globally initialised on the
// first call, kept for the life of the process; null when it cannot be loaded or initialised,
// with the reason in words in `why`.
const Calls* calls(std::string& why);

}  // namespace vemo::curl
