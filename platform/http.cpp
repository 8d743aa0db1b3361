/*
 * Sends one HTTP or HTTPS request a call through libcurl, whose functions are looked up once and
 * kept in a process-wide table. send checks that table, makes a handle owned by Easy, sets
 * protocols, redirects, time limits and the two callbacks, adds the caller's headers and runs the
 * transfer. on_body fills the body up to the caller's limit through a Sink, and on_header keeps
 * the header lines. On failure cause_of turns the library's code, the OS error and the overflow
 * flag into a Cause, and the response is cleared.
 */
#include "platform/http.h"

// Calls go through pointers to the library's functions, which the header's
// type-checking macros cannot wrap.
#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>
#include <strings.h>

#include <cerrno>

#include "platform/shared_library.h"

namespace zot::platform::http {

namespace {

// The functions of libcurl this file calls, found when it is first used.
struct Curl {
  decltype(&::curl_global_init) curl_global_init;
  decltype(&::curl_easy_init) curl_easy_init;
  decltype(&::curl_easy_cleanup) curl_easy_cleanup;
  decltype(&::curl_easy_setopt) curl_easy_setopt;
  decltype(&::curl_easy_perform) curl_easy_perform;
  decltype(&::curl_easy_getinfo) curl_easy_getinfo;
  decltype(&::curl_easy_strerror) curl_easy_strerror;
  decltype(&::curl_slist_append) curl_slist_append;
  decltype(&::curl_slist_free_all) curl_slist_free_all;
  bool found;  // the library and every function above
  bool ready;  // and it started
};

// Built once, on the first call, by a static initializer, and shared by every caller, including
// when the lookup failed. The library object is static too, so the pointers found in it stay
// usable for the life of the process.
const Curl& curl() {
  static const Curl api = [] {
    static SharedLibrary lib(ZOT_SONAME_CURL);
    Curl c{};
    // The && chain stops at the first missing function and leaves the rest null. found is then
    // false, and send never calls any of them.
    c.found =
        ZOT_FIND_FUNCTION(lib, c, curl_global_init) && ZOT_FIND_FUNCTION(lib, c, curl_easy_init) &&
        ZOT_FIND_FUNCTION(lib, c, curl_easy_cleanup) && ZOT_FIND_FUNCTION(lib, c, curl_easy_setopt) &&
        ZOT_FIND_FUNCTION(lib, c, curl_easy_perform) && ZOT_FIND_FUNCTION(lib, c, curl_easy_getinfo) &&
        ZOT_FIND_FUNCTION(lib, c, curl_easy_strerror) && ZOT_FIND_FUNCTION(lib, c, curl_slist_append) &&
        ZOT_FIND_FUNCTION(lib, c, curl_slist_free_all);
    // Global setup runs once here, before any handle is made. When it fails, ready stays false and
    // send refuses every request.
    c.ready = c.found && c.curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    return c;
  }();
  return api;
}

// Passed as long because curl_easy_setopt reads these options as long.
constexpr long kConnectSeconds = 30;
// A transfer that moves less than a byte a second for this long is given up.
constexpr long kStalledSeconds = 120;
// Going past this count ends the transfer with an error code that cause_of reports as kOther.
constexpr long kMaxRedirects = 20;

// Carries the response and the byte limit into on_body. overflow tells a write error caused by the
// limit apart from any other write error.
struct Sink {
  Response* response;
  std::size_t most;
  bool overflow = false;
};

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  const std::size_t n = size * count;
  // Checked before appending, so the body never passes most. With most 10, 6 bytes held and a
  // chunk of 5, 11 > 10 ends the transfer and the 6 stay.
  if (sink->response->body.size() + n > sink->most) {
    sink->overflow = true;
    return 0;  // ends the transfer
  }
  sink->response->body.append(data, n);
  return n;
}

// Each response (a redirect, an interim 100) starts with its status line:
// only the last one's header lines are kept.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto* r = static_cast<Response*>(user);
  const std::size_t n = size * count;
  std::string line(data, n);
  if (line.compare(0, 5, "HTTP/") == 0) {
    r->headers.clear();
  } else if (line != "\r\n" && line != "\n") {
    r->headers += line;
  }
  return n;
}

// Owns the handle and the header list for one send. The destructor frees both on every return
// path, after the transfer that uses them. h is null when no handle could be made.
struct Easy {
  CURL* h = curl().curl_easy_init();
  curl_slist* headers = nullptr;
  ~Easy() {
    curl().curl_slist_free_all(headers);
    if (h) curl().curl_easy_cleanup(h);
  }
};

// On a null return the list built so far stays in e->headers, so the destructor still frees it.
bool add_header(Easy* e, const std::string& line) {
  curl_slist* next = curl().curl_slist_append(e->headers, line.c_str());
  if (!next) return false;
  e->headers = next;
  return true;
}

// Names are compared without regard to case, as HTTP header names are.
bool has_header(const Request& r, const char* name) {
  for (const auto& [n, v] : r.headers)
    if (strcasecmp(n.c_str(), name) == 0) return true;
  return false;
}

// os_error is the OS error of the failed connect. It tells a refused connection from a timed-out
// one when both come as CURLE_COULDNT_CONNECT.
Cause cause_of(CURLcode rc, long os_error, bool overflow) {
  switch (rc) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return Cause::kHostNotFound;
    case CURLE_COULDNT_CONNECT:
      if (os_error == ECONNREFUSED) return Cause::kRefused;
      return os_error == ETIMEDOUT ? Cause::kTimeout : Cause::kOther;
    case CURLE_OPERATION_TIMEDOUT:
      return Cause::kTimeout;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_USE_SSL_FAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CLIENTCERT:
      return Cause::kTls;
    // A write error comes from on_body returning 0. Only the Sink's flag shows that the size limit
    // caused it.
    case CURLE_WRITE_ERROR:
      return overflow ? Cause::kTooLarge : Cause::kOther;
    default:
      return Cause::kOther;
  }
}

}  // namespace

// Gives the name also when the library opened but a function was missing, since found covers both.
const char* missing_library() { return curl().found ? nullptr : ZOT_SONAME_CURL; }

bool send(const Request& request, Response* response, Failure* failure, std::size_t most) {
  *response = Response{};
  *failure = Failure{};
  if (!curl().ready) {
    failure->message = "the HTTP library could not start";
    return false;
  }
  const Curl& api = curl();
  Easy e;
  if (!e.h) {
    failure->message = "the HTTP library could not make a request";
    return false;
  }
  // libcurl writes its detailed message here during the transfer, so it must live until the
  // transfer ends.
  char message[CURL_ERROR_SIZE] = "";
  Sink sink{response, most};
  CURL* h = e.h;
  api.curl_easy_setopt(h, CURLOPT_ERRORBUFFER, message);
  api.curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
  // Only http and https are taken, both for the first URL and for every redirect target.
  api.curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  api.curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  api.curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  api.curl_easy_setopt(h, CURLOPT_MAXREDIRS, kMaxRedirects);
  // Our own signal handlers stay in charge.
  api.curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  api.curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, kConnectSeconds);
  api.curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
  api.curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, kStalledSeconds);
  api.curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
  api.curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
  api.curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
  api.curl_easy_setopt(h, CURLOPT_HEADERDATA, response);
  const std::string& m = request.method;
  if (m == "GET") {
    api.curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  } else if (m == "HEAD") {
    api.curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
  } else {
    // Any method but GET, HEAD and POST is sent by its name. POST always carries the body, even an
    // empty one; other methods carry it only with has_body. The body is read during the transfer,
    // so the request must stay unchanged until send returns.
    if (m != "POST") api.curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, m.c_str());
    if (m == "POST" || request.has_body) {
      api.curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(request.body.size()));
      api.curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body.data());
    }
  }
  // An empty value is written as "Name;", the form libcurl takes for a header with no value;
  // "Name:" alone would remove the header instead.
  for (const auto& [name, value] : request.headers)
    if (!add_header(&e, value.empty() ? name + ";" : name + ": " + value)) {
      failure->message = "out of memory";
      return false;
    }
  // No "Expect: 100-continue" pause before a body, and no content type the
  // caller did not ask for.
  bool ok = add_header(&e, "Expect:");
  if (ok && !has_header(request, "Content-Type")) ok = add_header(&e, "Content-Type:");
  if (!ok) {
    failure->message = "out of memory";
    return false;
  }
  api.curl_easy_setopt(h, CURLOPT_HTTPHEADER, e.headers);
  CURLcode rc = api.curl_easy_perform(h);
  if (rc != CURLE_OK) {
    long os_error = 0;
    api.curl_easy_getinfo(h, CURLINFO_OS_ERRNO, &os_error);
    failure->cause = cause_of(rc, os_error, sink.overflow);
    // The filled error buffer wins; otherwise the library's generic text for the code is used.
    failure->message = message[0] ? message : api.curl_easy_strerror(rc);
    *response = Response{};
    return false;
  }
  // The status of the last response, after any redirects.
  api.curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &response->status);
  return true;
}

}  // namespace zot::platform::http
