#include "site/http_client.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "util/files.h"
#include "util/strings.h"

namespace zarvel::site {
namespace {

// libcurl's global set-up, once per process, before the first handle.
void initCurlOnce() {
  static const bool initialised = [] { return curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; }();
  (void)initialised;
}

struct EasyDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct ListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

bool isRedirect(int code) { return code == 300 || code == 301 || code == 302 || code == 303 || code == 307 || code == 308; }

// The state of one transfer, shared with libcurl's callbacks.
struct Transfer {
  const BodyHandler* handler = nullptr;
  const ClientLimits* limits = nullptr;
  ResponseHead head;
  bool headComplete = false;   // the blank line after the current answer's headers was seen
  bool headDelivered = false;  // OnHead was called for the final answer
  std::optional<Error> handlerError;
  std::optional<Error> limitError;  // the body passed its limit
  std::optional<Error> refusal;     // the first peer the check refused
  uint64_t bodyBytes = 0;

  // Whether the peer may be used; remembers the first refusal.
  bool allowPeer(std::string_view address, int port) {
    auto allowed = limits->CheckPeer(address, port);
    if (allowed) return true;
    if (!refusal) refusal = allowed.error();
    return false;
  }

  // Hands the head of the final answer to the handler, once.
  bool deliverHead() {
    if (headDelivered) return true;
    headDelivered = true;
    if (head.Reason.empty()) head.Reason = std::string(StandardReason(head.StatusCode));
    if (handler->OnHead) {
      if (auto status = handler->OnHead(head); !status) {
        handlerError = status.error();
        return false;
      }
    }
    return true;
  }
};

// "HTTP/1.1 404 Not Found" -> 404, "Not Found".
void parseStatusLine(std::string_view line, ResponseHead& head) {
  head = ResponseHead{};
  const size_t space = line.find(' ');
  if (space == std::string_view::npos) return;
  std::string_view rest = line.substr(space + 1);
  int code = 0;
  size_t i = 0;
  for (; i < rest.size() && i < 3 && rest[i] >= '0' && rest[i] <= '9'; ++i) code = code * 10 + (rest[i] - '0');
  head.StatusCode = code;
  if (i < rest.size() && rest[i] == ' ') head.Reason = std::string(util::TrimSpace(rest.substr(i + 1)));
}

size_t onHeader(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  const size_t length = size * count;
  if (transfer->headDelivered) return length;  // trailers
  std::string_view line(data, length);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.starts_with("HTTP/")) {
    parseStatusLine(line, transfer->head);
    transfer->headComplete = false;
  } else if (line.empty()) {
    transfer->headComplete = true;
    const int code = transfer->head.StatusCode;
    const bool followed = isRedirect(code) && transfer->head.Header("Location").has_value();
    if (code >= 200 && !followed && !transfer->deliverHead()) return 0;
  } else if (const size_t colon = line.find(':'); colon != std::string_view::npos) {
    transfer->head.Headers.emplace_back(std::string(util::TrimSpace(line.substr(0, colon))),
                                        std::string(util::TrimSpace(line.substr(colon + 1))));
  }
  return length;
}

size_t onWrite(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  if (!transfer->deliverHead()) return 0;
  const uint64_t limit = transfer->limits->MaxBodyBytes;
  transfer->bodyBytes += size * count;
  if (limit > 0 && transfer->bodyBytes > limit) {
    transfer->limitError = Error(fmt::format("answer body larger than {} bytes", limit));
    return 0;
  }
  if (transfer->handler->OnData) {
    if (auto status = transfer->handler->OnData(std::string_view(data, size * count)); !status) {
      transfer->handlerError = status.error();
      return 0;
    }
  }
  return size * count;
}

// Opens the socket for a connection only when the check allows the address it will connect to.
curl_socket_t onOpenSocket(void* user, curlsocktype, curl_sockaddr* address) {
  auto* transfer = static_cast<Transfer*>(user);
  char text[INET6_ADDRSTRLEN] = {};
  int port = 0;
  if (address->family == AF_INET && address->addrlen >= sizeof(sockaddr_in)) {
    sockaddr_in peer{};
    std::memcpy(&peer, &address->addr, sizeof peer);
    ::inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text);
    port = ntohs(peer.sin_port);
  } else if (address->family == AF_INET6 && address->addrlen >= sizeof(sockaddr_in6)) {
    sockaddr_in6 peer{};
    std::memcpy(&peer, &address->addr, sizeof peer);
    ::inet_ntop(AF_INET6, &peer.sin6_addr, text, sizeof text);
    port = ntohs(peer.sin6_port);
  }
  // An address of another family has no text: the check refuses it.
  if (!transfer->allowPeer(text, port)) return CURL_SOCKET_BAD;
  return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

// The last word before a request goes out, on the connection it goes out on (new or reused).
int onPrerequest(void* user, char* primaryAddress, char*, int primaryPort, int) {
  auto* transfer = static_cast<Transfer*>(user);
  return transfer->allowPeer(primaryAddress, primaryPort) ? CURL_PREREQFUNC_OK : CURL_PREREQFUNC_ABORT;
}

struct Outcome {
  std::optional<Error> error;
  FailureKind kind = FailureKind::Transport;
  bool inBody = false;  // the error came after the final answer's head
  ResponseHead head;
};

Outcome perform(const HttpRequest& request, const BodyHandler& handler, std::chrono::milliseconds timeout,
                const ClientLimits& limits) {
  initCurlOnce();
  Outcome outcome;
  // Everything the handle points to is declared before it, so that it outlives the handle.
  const std::string url = EncodeUnsafeURLBytes(request.URL);
  char errorBuffer[CURL_ERROR_SIZE] = {};
  Transfer transfer;
  transfer.handler = &handler;
  transfer.limits = &limits;
  std::unique_ptr<curl_slist, ListDeleter> headers;
  std::unique_ptr<CURL, EasyDeleter> curl(curl_easy_init());
  if (!curl) {
    outcome.error = Error("cannot create an HTTP request handle");
    return outcome;
  }
  CURL* handle = curl.get();

  curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
  curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, errorBuffer);
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(handle, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(handle, CURLOPT_ACCEPT_ENCODING, "");
  if (timeout.count() > 0) curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
  curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, &onHeader);
  curl_easy_setopt(handle, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &onWrite);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer);
  if (limits.CheckPeer) {
    curl_easy_setopt(handle, CURLOPT_OPENSOCKETFUNCTION, &onOpenSocket);
    curl_easy_setopt(handle, CURLOPT_OPENSOCKETDATA, &transfer);
    curl_easy_setopt(handle, CURLOPT_PREREQFUNCTION, &onPrerequest);
    curl_easy_setopt(handle, CURLOPT_PREREQDATA, &transfer);
    curl_easy_setopt(handle, CURLOPT_PROXY, "");
  }

  if (request.Body) {
    curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.Body->size()));
    curl_easy_setopt(handle, CURLOPT_POSTFIELDS, request.Body->data());
    if (request.Method != "POST") curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, request.Method.c_str());
  } else if (request.Method == "GET") {
    curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
  } else if (request.Method == "HEAD") {
    curl_easy_setopt(handle, CURLOPT_NOBODY, 1L);
  } else {
    curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, request.Method.c_str());
  }

  const auto addHeader = [&headers](const std::string& line) {
    if (curl_slist* grown = curl_slist_append(headers.get(), line.c_str())) {
      (void)headers.release();
      headers.reset(grown);
    }
  };
  for (const auto& [name, value] : request.Headers) addHeader(name + ": " + value);
  // No "Expect: 100-continue" round trip before a body.
  if (request.Body) addHeader("Expect:");
  curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());

  const CURLcode code = curl_easy_perform(handle);
  if (code == CURLE_OK && !transfer.handlerError) transfer.deliverHead();
  outcome.head = transfer.head;
  if (transfer.handlerError) {
    outcome.error = transfer.handlerError;
    outcome.inBody = true;
  } else if (code != CURLE_OK && transfer.limitError) {
    outcome.error = transfer.limitError;
    outcome.kind = FailureKind::TooLarge;
    outcome.inBody = transfer.headDelivered;
  } else if (code != CURLE_OK && transfer.refusal && !transfer.headDelivered) {
    outcome.error = transfer.refusal;
    outcome.kind = FailureKind::Refused;
  } else if (code != CURLE_OK) {
    outcome.error = Error(errorBuffer[0] != '\0' ? std::string(errorBuffer) : std::string(curl_easy_strerror(code)));
    const bool followed = isRedirect(transfer.head.StatusCode) && transfer.head.Header("Location").has_value();
    outcome.inBody = transfer.headDelivered || (transfer.headComplete && transfer.head.StatusCode >= 200 && !followed);
    if (outcome.inBody && outcome.head.Reason.empty()) {
      outcome.head.Reason = std::string(StandardReason(outcome.head.StatusCode));
    }
  }
  return outcome;
}

}  // namespace

std::string ResponseHead::StatusText() const {
  return Reason.empty() ? std::to_string(StatusCode) : std::to_string(StatusCode) + " " + Reason;
}

std::optional<std::string> ResponseHead::Header(std::string_view name) const {
  for (const auto& [key, value] : Headers) {
    if (util::EqualFoldASCII(key, name)) return value;
  }
  return std::nullopt;
}

HttpClient::HttpClient(std::chrono::milliseconds timeout, ClientLimits limits)
    : timeout_(timeout), limits_(std::move(limits)) {
  initCurlOnce();
}

Result<HttpResponse> HttpClient::Do(const HttpRequest& request, FailureKind* failure) const {
  HttpResponse response;
  BodyHandler handler;
  // The body is kept in the pieces it arrives in and joined at the end: a body that passes the
  // limit never takes more memory than the limit, and no piece is copied while it grows.
  std::vector<std::string> pieces;
  size_t total = 0;
  handler.OnData = [&pieces, &total](std::string_view piece) {
    pieces.emplace_back(piece);
    total += piece.size();
    return Ok();
  };
  Outcome outcome = perform(request, handler, timeout_, limits_);
  response.Head = std::move(outcome.head);
  if (outcome.error && failure != nullptr) *failure = outcome.kind;
  if (outcome.error && !outcome.inBody) return Fail(std::move(*outcome.error));
  if (outcome.error && outcome.kind == FailureKind::TooLarge) {
    // What passed the limit is no answer; its start is enough to show what it was.
    pieces.resize(std::min<size_t>(pieces.size(), 1));
    total = pieces.empty() ? 0 : pieces[0].size();
  }
  response.Body.reserve(total);
  for (auto& piece : pieces) {
    response.Body.append(piece);
    std::string().swap(piece);
  }
  if (outcome.error) response.BodyError = std::move(outcome.error);
  return response;
}

Result<ResponseHead> HttpClient::Stream(const HttpRequest& request, const BodyHandler& handler,
                                        FailureKind* failure) const {
  Outcome outcome = perform(request, handler, timeout_, limits_);
  if (outcome.error) {
    if (failure != nullptr) *failure = outcome.kind;
    return Fail(std::move(*outcome.error));
  }
  return std::move(outcome.head);
}

Result<ResponseHead> HttpClient::DownloadToFile(const HttpRequest& request, const std::filesystem::path& destination,
                                                const std::function<Status(const ResponseHead& head)>& checkHead,
                                                mode_t mode, FailureKind* failure) const {
  util::UniqueFd fd;
  BodyHandler handler;
  handler.OnHead = [&](const ResponseHead& head) -> Status {
    if (checkHead) {
      if (auto accepted = checkHead(head); !accepted) return accepted;
    }
    fd = util::UniqueFd(::open(destination.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode));
    if (!fd.Valid()) return Fail("open " + destination.string() + ": " + util::ErrnoText(errno));
    return Ok();
  };
  handler.OnData = [&](std::string_view piece) -> Status { return util::WriteAll(fd.Get(), piece, destination.native()); };
  auto head = Stream(request, handler, failure);
  if (auto closed = fd.Close(destination.native()); !closed && head) return Fail(closed.error());
  return head;
}

std::string EncodeUnsafeURLBytes(std::string_view url) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  size_t start = 0;
  if (const size_t scheme = url.find("://"); scheme != std::string_view::npos) {
    start = url.find('/', scheme + 3);
    if (start == std::string_view::npos) return std::string(url);
  }
  std::string out(url.substr(0, start));
  out.reserve(url.size());
  for (size_t i = start; i < url.size(); ++i) {
    const auto byte = static_cast<unsigned char>(url[i]);
    if (byte <= 0x20 || byte >= 0x7F) {
      out.push_back('%');
      out.push_back(kHex[byte >> 4]);
      out.push_back(kHex[byte & 0xF]);
    } else {
      out.push_back(static_cast<char>(byte));
    }
  }
  return out;
}

Status CheckURL(std::string_view url) {
  initCurlOnce();
  CURLU* parsed = curl_url();
  if (parsed == nullptr) return Fail("cannot create a URL handle");
  const std::string encoded = EncodeUnsafeURLBytes(url);
  const CURLUcode code = curl_url_set(parsed, CURLUPART_URL, encoded.c_str(), 0);
  curl_url_cleanup(parsed);
  if (code != CURLUE_OK) return Fail(curl_url_strerror(code));
  return Ok();
}

std::string_view StandardReason(int statusCode) {
  switch (statusCode) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 203: return "Non-Authoritative Information";
    case 204: return "No Content";
    case 205: return "Reset Content";
    case 206: return "Partial Content";
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 413: return "Request Entity Too Large";
    case 415: return "Unsupported Media Type";
    case 422: return "Unprocessable Entity";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    default: return "";
  }
}

}  // namespace zarvel::site
