#include "tools/platform-sandbox/PlatformSandbox.h"

#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <csignal>
#include <fstream>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <random>
#include <stdexcept>
#include <thread>

#include "tools/platform-sandbox/SandboxMultipart.h"
#include "tools/platform-sandbox/SandboxSettlement.h"
#include "tools/platform-sandbox/TestCertificates.h"

namespace norva::sandbox {
namespace {

using Json = nlohmann::json;

// Draws each character with std::random_device. The alphabet must not be empty, since
// alphabet.size() - 1 is the top of the range.
std::string randomText(std::size_t n, std::string_view alphabet) {
  std::random_device rd;
  std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s += alphabet[pick(rd)];
  return s;
}

constexpr std::string_view kAlnum = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::string_view kUrlSafe = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
constexpr std::string_view kHex = "0123456789abcdef";

// Makes 32 random hex digits, sets the version digit at index 12 to 4 and draws the variant digit
// at index 16 from 8, 9, a or b. The digits are then grouped 8-4-4-4-12 with hyphens, the layout
// of a random UUID.
std::string uuid() {
  std::string h = randomText(32, kHex);
  h[12] = '4';
  h[16] = "89ab"[std::random_device{}() % 4];
  return h.substr(0, 8) + "-" + h.substr(8, 4) + "-" + h.substr(12, 4) + "-" + h.substr(16, 4) + "-" + h.substr(20);
}

bool equalsNoCase(std::string_view a, std::string_view b) {
  // Compares through std::tolower on unsigned char, so only single-byte case folding in the
  // current C locale applies.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

bool startsWithNoCase(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && equalsNoCase(s.substr(0, prefix.size()), prefix);
}

// Decodes form text: "+" becomes a blank, and "%" followed by two hex digits becomes that byte;
// any other "%" is kept. Worked: "a%2Bb+c" gives "a+b c", and "%4" stays "%4".
std::string percentDecode(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '+') {
      out += ' ';
    } else if (s[i] == '%' && i + 2 < s.size() && std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
               std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
      out += static_cast<char>(std::stoi(std::string(s.substr(i + 1, 2)), nullptr, 16));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// Splits at "&" and each pair at its first "=". Empty pairs are skipped, a later duplicate name
// overwrites the earlier one, and a name with no "=" maps to "". Worked: "a=1&&b&a=2" gives a =
// "2" and b = "".
std::map<std::string, std::string> parseForm(std::string_view body) {
  std::map<std::string, std::string> fields;
  std::size_t i = 0;
  // The `<=` lets an empty body or a trailing field be visited once, with end clamped to the size.
  while (i <= body.size()) {
    const std::size_t end = std::min(body.find('&', i), body.size());
    const std::string_view pair = body.substr(i, end - i);
    const std::size_t eq = pair.find('=');
    if (!pair.empty()) {
      fields[percentDecode(pair.substr(0, eq))] =
          eq == std::string_view::npos ? "" : percentDecode(pair.substr(eq + 1));
    }
    i = end + 1;
  }
  return fields;
}

const char* routeName(Route r) {
  switch (r) {
    case Route::Token:
      return "token";
    case Route::Info:
      return "info";
    case Route::Enable:
      return "enable";
    case Route::Upload:
      return "upload";
    case Route::Status:
      return "status";
  }
  // Reached only for a value outside the named enumerators.
  return "?";
}

// Only uploads and status queries concern a file, and so take faults per file.
bool hasFiles(Route r) { return r == Route::Upload || r == Route::Status; }

std::optional<Route> routeFromName(std::string_view s) {
  // The inverse of routeName, found by trying each route.
  for (Route r : {Route::Token, Route::Info, Route::Enable, Route::Upload, Route::Status}) {
    if (s == routeName(r)) return r;
  }
  return std::nullopt;
}

std::optional<Fault::Kind> kindFromName(std::string_view s) {
  // The kind names the control interface accepts in a fault's "kind" member.
  static const std::pair<std::string_view, Fault::Kind> kinds[] = {{"status", Fault::Kind::Status},
                                                                   {"blank-id", Fault::Kind::BlankId},
                                                                   {"malformed-json", Fault::Kind::MalformedJson},
                                                                   {"missing-member", Fault::Kind::MissingMember},
                                                                   {"redirect", Fault::Kind::Redirect},
                                                                   {"stall", Fault::Kind::Stall},
                                                                   {"body", Fault::Kind::Body},
                                                                   {"sized-body", Fault::Kind::SizedBody},
                                                                   {"chunked-body", Fault::Kind::ChunkedBody},
                                                                   {"cut-body", Fault::Kind::CutBody},
                                                                   {"no-files", Fault::Kind::NoFiles}};
  for (const auto& [name, kind] : kinds) {
    if (s == name) return kind;
  }
  return std::nullopt;
}

void json(httplib::Response& res, int status, const Json& body) {
  res.status = status;
  // The replace handler turns bytes that are not valid UTF-8 into replacement characters instead
  // of making dump throw.
  res.set_content(body.dump(-1, ' ', false, Json::error_handler_t::replace), "application/json; charset=utf-8");
}

// The server library parses a multipart body itself and hands out its parts,
// never its bytes; the platform's checks and the tests need the bytes as sent.
// Before routing, a multipart Content-Type gets this mark in front, so the
// library reads the body as plain content; everything that reads the header
// goes through contentType(), which drops the mark again.
constexpr std::string_view kRawMark = "raw-body:";

std::string withoutMark(std::string value) {
  // Removes the mark only at the front, where the pre-routing handler put it.
  if (value.starts_with(kRawMark)) value.erase(0, kRawMark.size());
  return value;
}

std::string contentType(const httplib::Request& req) { return withoutMark(req.get_header_value("Content-Type")); }

// Compares a presented secret without stopping at the first differing byte.
bool sameSecret(std::string_view presented, std::string_view expected) {
  // Only the length test returns early. The loop ORs the XOR of every byte pair, so it always
  // walks the whole expected secret before answering.
  if (presented.size() != expected.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    diff |= static_cast<unsigned char>(presented[i] ^ expected[i]);
  }
  return diff == 0;
}

// Writes up to `n` bytes of a filler body from `offset` on; false when the
// client has gone.
bool writeFiller(httplib::DataSink& sink, std::size_t n) {
  // One static 64 KiB buffer of "x" serves every call. Worked: n = 150000 writes 65536, 65536 and
  // 18928 bytes.
  static const std::string chunk(64 * 1024, 'x');
  while (n > 0) {
    const std::size_t part = std::min(n, chunk.size());
    if (!sink.write(chunk.data(), part)) return false;
    n -= part;
  }
  return true;
}

// The exact bytes of a body for the control interface, whose JSON would
// replace what is not UTF-8.
std::string base64(std::string_view bytes) {
  // Sized for the encoded length, 4 characters per started group of 3 bytes (5 bytes give 8), then
  // cut to what EVP_EncodeBlock reports.
  std::string out(4 * ((bytes.size() + 2) / 3), '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(std::max(n, 0)));
  return out;
}

std::string gzip(std::string_view bytes) {
  z_stream z{};
  // 15 window bits + 16: the gzip wrapper rather than zlib's.
  if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("platform sandbox: gzip could not start");
  }
  // deflateBound plus a margin leaves room for the whole gzip output, so one deflate call with
  // Z_FINISH can end the stream; total_out then trims the buffer.
  std::string out(deflateBound(&z, static_cast<uLong>(bytes.size())) + 32, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  z.avail_in = static_cast<uInt>(bytes.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  const int r = deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  // deflateEnd runs before the result is checked, so the stream's memory is released on failure
  // too.
  if (r != Z_STREAM_END) throw std::runtime_error("platform sandbox: gzip failed");
  return out;
}

// The credentials of a Basic header ("id:secret" in Base64); nullopt when the
// header is not of the Basic scheme or does not decode.
std::optional<std::pair<std::string, std::string>> basicCredentials(const std::string& authorization) {
  // The scheme name is matched ignoring case and blanks after it are skipped; Base64 text whose
  // length is not a multiple of 4 is refused.
  if (!startsWithNoCase(authorization, "Basic ")) return std::nullopt;
  std::string encoded = authorization.substr(6);
  while (!encoded.empty() && encoded.front() == ' ') encoded.erase(0, 1);
  if (encoded.empty() || encoded.size() % 4 != 0) return std::nullopt;
  std::string decoded(encoded.size() / 4 * 3, '\0');
  const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(decoded.data()),
                                reinterpret_cast<const unsigned char*>(encoded.data()), static_cast<int>(encoded.size()));
  if (n < 0) return std::nullopt;
  // EVP_DecodeBlock counts padding positions as output bytes, so one byte per "=" is taken off.
  // Worked: "YTo=" decodes to 3 bytes, cut to 2, giving "a:".
  std::size_t length = static_cast<std::size_t>(n);
  if (encoded.ends_with("==")) {
    length -= 2;
  } else if (encoded.ends_with("=")) {
    length -= 1;
  }
  decoded.resize(length);
  const std::size_t colon = decoded.find(':');
  if (colon == std::string::npos) return std::nullopt;
  // Splits at the first ":", so a secret may itself hold colons; both halves are then
  // form-decoded.
  return std::make_pair(percentDecode(decoded.substr(0, colon)), percentDecode(decoded.substr(colon + 1)));
}

// Lets unique_ptr release an OpenSSL object through that object's own free function, given as the
// template argument.
template <auto Free>
struct Deleter {
  template <typename T>
  void operator()(T* p) const noexcept {
    Free(p);
  }
};

}  // namespace

Credentials Credentials::random() {
  // Random values for the four credential fields; the second is drawn from the URL-safe alphabet
  // and the third is a UUID.
  return {randomText(32, kAlnum), randomText(64, kUrlSafe), uuid(), randomText(40, kAlnum)};
}

std::string ReceivedRequest::header(std::string_view name) const {
  // The first header whose name matches ignoring case; empty text when none does.
  for (const auto& [n, v] : headers) {
    if (equalsNoCase(n, name)) return v;
  }
  return {};
}

std::size_t ReceivedRequest::headerCount(std::string_view name) const {
  // Counts repeats of a header, which header() alone would hide.
  return static_cast<std::size_t>(
      std::count_if(headers.begin(), headers.end(), [&](const auto& h) { return equalsNoCase(h.first, name); }));
}

// All state of a running sandbox. The fields after mutex are shared between server threads and
// callers and are touched only with it held. The exception is the condition variable, which is
// notified after unlocking.
struct PlatformSandbox::Impl {
  SandboxOptions options;
  std::filesystem::path caFile;
  std::unique_ptr<httplib::SSLServer> server;
  std::thread listener;
  // Set by the listener thread when its loop returns, so the constructor's wait can tell a loop
  // that ended at once from one still starting.
  std::atomic<bool> listenerEnded{false};
  // The bound port; -1 until the constructor binds.
  int port = -1;

  mutable std::mutex mutex;
  std::condition_variable stallReleased;
  // Each release bumps it; a stalled answer waits until the value differs from the one it saw on
  // entry.
  std::uint64_t releaseGeneration = 0;
  // Set by stop(), so every present and later stall answers at once.
  bool stopping = false;
  // Faults by route and file name; "" is the route's fault for every file.
  std::map<std::pair<Route, std::string>, Fault> faults;
  std::map<std::string, std::pair<std::string, std::string>> verdicts;  // file name -> code, message
  std::map<std::string, int> processing;  // file name ("" every batch) -> status answers still "PROCESSING"
  std::vector<ReceivedRequest> requests;
  std::function<void(const ReceivedRequest&)> observer;
  std::vector<Batch> batches;
  // Every token issued, in order; validity is looked up in tokenExpiry.
  std::vector<std::string> tokens;
  // When each token stops being taken, on the stand-in's clock.
  std::map<std::string, std::chrono::milliseconds> tokenExpiry;
  // The lifetime for tokens issued from now on; changing it leaves earlier expiries as they were.
  std::chrono::seconds tokenLifetime{86400};
  bool gzipAnswers = false;
  // When on, uploads that are not settlement documents must also pass checkXmlDocument.
  bool strictXml = true;
  std::vector<std::string> integrationKeys;

  std::chrono::milliseconds now() const {
    // A clock in the options lets tests move time, e.g. to expire tokens, without waiting.
    if (options.clock) return options.clock();
    return std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
  }

  std::string baseUrl() const { return "https://127.0.0.1:" + std::to_string(port); }

  void record(const httplib::Request& req, const std::string& body) {
    ReceivedRequest r;
    r.method = req.method;
    r.target = req.target;
    r.path = req.path;
    // The negotiated TLS protocol version as OpenSSL names it.
    if (req.ssl != nullptr) r.tlsVersion = SSL_get_version(req.ssl);
    for (const auto& [name, value] : req.headers) {
      // The server library adds the peer's and its own address as headers.
      if (name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" || name == "LOCAL_PORT") continue;
      // The Content-Type is recorded as the client sent it, without the multipart mark.
      r.headers.emplace_back(name, equalsNoCase(name, "Content-Type") ? withoutMark(value) : value);
    }
    r.body = body;
    std::function<void(const ReceivedRequest&)> observe;
    {
      std::lock_guard lock(mutex);
      requests.push_back(r);
      // The observer is copied under the lock, so a concurrent observe() cannot swap it while it
      // runs.
      observe = observer;
    }
    // Outside the lock: the observer may well ask the stand-in for its records.
    if (observe) observe(r);
  }

  // The fault for `fileName` on the route, else the route's own.
  std::optional<Fault> faultFor(Route route, const std::string& fileName) {
    std::lock_guard lock(mutex);
    // An empty file name skips the per-file lookup. Worked: with faults for (Upload, "a.xml") and
    // (Upload, ""), an upload of a.xml gets the first and an upload of b.xml the second.
    auto it = fileName.empty() ? faults.end() : faults.find({route, fileName});
    if (it == faults.end()) it = faults.find({route, ""});
    if (it == faults.end()) return std::nullopt;
    return it->second;
  }

  void setFault(Route route, Fault fault, std::string fileName) {
    if (!fileName.empty() && !hasFiles(route)) {
      // Per-file faults apply only where a request names a file.
      throw std::invalid_argument(std::string("platform sandbox: the ") + routeName(route) +
                                  " route concerns no file");
    }
    std::lock_guard lock(mutex);
    // Replaces whatever fault that route and file already had.
    faults[{route, std::move(fileName)}] = std::move(fault);
  }

  void clearFault(Route route) {
    std::lock_guard lock(mutex);
    // Removes the route-wide fault and every per-file fault of the route.
    std::erase_if(faults, [route](const auto& f) { return f.first.first == route; });
  }

  void clearFault(Route route, const std::string& fileName) {
    std::lock_guard lock(mutex);
    // Removes only that file's fault; the route-wide one stays.
    faults.erase({route, fileName});
  }

  // The file name of the batch `id`, "" when no batch has that id.
  std::string batchFileName(const std::string& id) {
    std::lock_guard lock(mutex);
    // An unknown id also gives empty text, which then selects the route-wide fault.
    const auto it = std::find_if(batches.begin(), batches.end(), [&](const Batch& b) { return b.id == id; });
    return it == batches.end() ? std::string() : it->fileName;
  }

  enum class TokenState { Unknown, Expired, Valid };

  TokenState tokenState(const std::string& authorization) {
    // The scheme is matched case-sensitively, and the token is what follows its seven characters.
    // Time is read before locking, so a clock from the options is called outside the mutex.
    // Worked: a token issued at 1000 ms with a 60 s lifetime is Expired from 61000 ms on.
    if (!authorization.starts_with("Bearer ")) return TokenState::Unknown;
    const std::chrono::milliseconds t = now();
    std::lock_guard lock(mutex);
    const auto it = tokenExpiry.find(authorization.substr(7));
    if (it == tokenExpiry.end()) return TokenState::Unknown;
    return t >= it->second ? TokenState::Expired : TokenState::Valid;
  }

  bool isIssuedIntegrationKey(const std::string& key) {
    std::lock_guard lock(mutex);
    // An empty key never counts as issued.
    return !key.empty() && std::find(integrationKeys.begin(), integrationKeys.end(), key) != integrationKeys.end();
  }

  // A new token and the expires_in it is issued with.
  std::pair<std::string, std::int64_t> issueToken() {
    // Tokens start with "sbx." followed by 60 URL-safe characters.
    std::string t = "sbx." + randomText(60, kUrlSafe);
    const std::chrono::milliseconds issued = now();
    std::lock_guard lock(mutex);
    tokens.push_back(t);
    tokenExpiry[t] = issued + tokenLifetime;
    // expires_in is the lifetime in whole seconds, as set at the time of issue.
    return {t, tokenLifetime.count()};
  }

  std::string issueIntegrationKey() {
    std::string k = randomText(48, kAlnum);
    std::lock_guard lock(mutex);
    integrationKeys.push_back(k);
    return k;
  }

  // Answers the fault and says true, or says false when the route answers normally.
  bool applyFault(Route route, const std::string& fileName, const httplib::Request& req, httplib::Response& res) {
    // A fault replaces the route's answer wholesale, before authentication or validation runs.
    // CutBody says false here because it needs the normal answer, which dispatch then cuts.
    const auto fault = faultFor(route, fileName);
    if (!fault || fault->kind == Fault::Kind::CutBody) return false;  // answered, then cut (dispatch)
    // Extra headers from the fault go on every answer it makes, whatever its kind.
    for (const auto& [name, value] : fault->headers) res.set_header(name, value);
    switch (fault->kind) {
      case Fault::Kind::Status:
        json(res, fault->status, {{"message", "fault set on the sandbox"}});
        break;
      case Fault::Kind::BlankId:
        json(res, 200, {{"id", " "}, {"status", {{"code", "E01"}, {"message", fault->message}}}});
        break;
      case Fault::Kind::MalformedJson: {
        res.status = 200;
        std::string body;
        switch (route) {
          case Route::Token:
            // The token and enable routes still issue a real token or key before sending cut-off
            // JSON, so the request takes effect although the client cannot read its result.
            body = R"({"access_token":")" + issueToken().first + R"(","token_type":)";
            break;
          case Route::Enable:
            body = R"({"integrationKey":")" + issueIntegrationKey() + R"(",)";
            break;
          case Route::Upload:
            body = R"({"id":"123")";
            break;
          default:
            // Info and Status get the start of a status answer.
            body = R"({"filesExpanded":[)";
            break;
        }
        res.set_content(body, "application/json");
        break;
      }
      case Fault::Kind::Body:
        res.status = fault->status;
        res.set_content(fault->message, "application/json; charset=utf-8");
        break;
      case Fault::Kind::SizedBody: {
        res.status = fault->status;
        // Announces fault->size bytes of "x" filler in a Content-Length and then writes them.
        res.set_content_provider(fault->size, "application/json",
                                 [](std::size_t, std::size_t length, httplib::DataSink& sink) {
                                   return writeFiller(sink, length);
                                 });
        break;
      }
      case Fault::Kind::ChunkedBody: {
        res.status = fault->status;
        const std::size_t total = fault->size;
        res.set_chunked_content_provider("application/json", [total](std::size_t offset, httplib::DataSink& sink) {
          // The provider is called again with the bytes sent so far as offset, writing at most 1
          // MiB each time. Worked: a total of 2.5 MiB goes out as 1, 1 and 0.5 MiB, and the next
          // call, at offset 2.5 MiB, ends the body.
          if (offset < total && !writeFiller(sink, std::min<std::size_t>(total - offset, 1024 * 1024))) return false;
          if (offset >= total) sink.done();
          return true;
        });
        break;
      }
      case Fault::Kind::CutBody:  // answered normally first, see dispatch
        return false;
      case Fault::Kind::MissingMember:
        json(res, 200, {{"unexpected", true}});
        break;
      case Fault::Kind::NoFiles:
        // On routes other than Status this fault leaves the normal answer. The id is the path
        // after the 20 characters of "/invoice/v3/batches/".
        if (route != Route::Status) return false;
        json(res, 200, {{"id", req.path.substr(20)}, {"status", {{"code", "PROCESSING"}, {"message", "Batch processing"}}}});
        break;
      case Fault::Kind::Redirect:
        res.status = 302;
        // The target follows "/redirected". dispatch strips that prefix again and answers without
        // faults, so the redirect does not loop.
        res.set_header("Location", baseUrl() + "/redirected" + req.target);
        break;
      case Fault::Kind::Stall: {
        std::unique_lock lock(mutex);
        // Saving the generation at entry means only a release that comes after this request
        // stalled frees it. The wait lasts at most options.maxStall, and the answer is then a 504.
        const std::uint64_t generation = releaseGeneration;
        stallReleased.wait_for(lock, options.maxStall, [&] { return stopping || releaseGeneration != generation; });
        lock.unlock();
        json(res, 504, {{"message", "stalled"}});
        break;
      }
    }
    return true;
  }

  // Checks run in this order, each answering its own error: method, form content type, a single
  // way of authenticating, a Basic header that decodes, grant type, client id and secret, and
  // audience.
  void token(const httplib::Request& req, const std::string& body, httplib::Response& res) {
    if (req.method != "POST") return json(res, 405, {{"error", "invalid_request"}});
    if (!startsWithNoCase(contentType(req), "application/x-www-form-urlencoded")) {
      return json(res, 400, {{"error", "invalid_request"}, {"error_description", "form body expected"}});
    }
    auto form = parseForm(body);
    // The client authenticates by one method: its secret in the form body
    // (client_secret_post) or an Authorization header (client_secret_basic).
    // Both at once is refused, whatever the header holds, as standards-strict
    // servers refuse it (RFC 6749, section 2.3).
    if (req.has_header("Authorization") && form.contains("client_secret")) {
      return json(res, 400,
                  {{"error", "invalid_request"},
                   {"error_description", "client authentication must only be provided using one mechanism"}});
    }
    if (req.has_header("Authorization")) {
      const auto basic = basicCredentials(req.get_header_value("Authorization"));
      if (!basic) {
        res.set_header("WWW-Authenticate", "Basic");
        return json(res, 401, {{"error", "invalid_client"}, {"error_description", "invalid Authorization header"}});
      }
      // A client_id in the form must match the one in the header; a missing one is taken from the
      // header.
      if (form.contains("client_id") && form["client_id"] != basic->first) {
        return json(res, 400, {{"error", "invalid_request"}, {"error_description", "client_id mismatch"}});
      }
      form["client_id"] = basic->first;
      form["client_secret"] = basic->second;
    }
    const Credentials& c = options.credentials;
    // Indexing the map inserts empty text for an absent field, so a missing grant_type, id, secret
    // or audience compares as "".
    if (form["grant_type"] != "client_credentials") return json(res, 400, {{"error", "unsupported_grant_type"}});
    if (form["client_id"] != c.clientId || form["client_secret"] != c.clientSecret) {
      return json(res, 401, {{"error", "access_denied"}, {"error_description", "Unauthorized"}});
    }
    if (form["audience"] != c.audience) {
      return json(res, 403, {{"error", "access_denied"}, {"error_description", "Service not enabled"}});
    }
    const auto [token, expiresIn] = issueToken();
    json(res, 200,
         {{"access_token", token}, {"scope", "integration"}, {"expires_in", expiresIn}, {"token_type", "Bearer"}});
  }

  // Answers a 401 with a WWW-Authenticate header for a token that is unknown, not of the Bearer
  // scheme, or expired; only the expired case adds an error description.
  bool authorised(const httplib::Request& req, httplib::Response& res) {
    switch (tokenState(req.get_header_value("Authorization"))) {
      case TokenState::Valid:
        return true;
      case TokenState::Expired:
        res.set_header("WWW-Authenticate", R"(Bearer error="invalid_token", error_description="The access token expired")");
        json(res, 401, {{"message", "Unauthorized"}});
        return false;
      case TokenState::Unknown:
        break;
    }
    res.set_header("WWW-Authenticate", R"(Bearer error="invalid_token")");
    json(res, 401, {{"message", "Unauthorized"}});
    return false;
  }

  void activation(Route route, const httplib::Request& req, httplib::Response& res) {
    // Info takes GET and Enable takes POST. Both need a valid token and then the client key from
    // the credentials.
    if (req.method != (route == Route::Info ? "GET" : "POST"))
      return json(res, 405, {{"message", "Method Not Allowed"}});
    if (!authorised(req, res)) return;
    if (req.get_header_value("x-integration-key") != options.credentials.clientKey) {
      return json(res, 403, {{"message", "Invalid client key"}});
    }
    if (route == Route::Info) return json(res, 200, {{"status", "ACTIVE"}, {"clientName", "Sandbox company"}});
    // Every enable call issues a new integration key, and earlier keys stay valid.
    json(res, 200, {{"integrationKey", issueIntegrationKey()}});
  }

  // `upload` is the body as read, or nullopt with `problem` saying why not.
  void upload(const httplib::Request& req, const std::optional<UploadBody>& upload, const std::string& problem,
              httplib::Response& res) {
    // Upload and status need both a valid token and a key issued by enable, not the client key.
    if (!authorised(req, res)) return;
    if (!isIssuedIntegrationKey(req.get_header_value("x-integration-key"))) {
      return json(res, 403, {{"message", "Invalid integration key"}});
    }
    if (!upload) return json(res, 400, {{"status", {{"code", "E400"}, {"message", problem}}}});
    // The platform reads the settlement documents it receives; a document
    // XML of the ERP it only keeps.
    const auto settlement = checkSettlementDocument(upload->content);
    // A non-empty answer is the settlement document's flaw and refuses the upload. An empty answer
    // accepts it without the XML check. nullopt sends the file on to that check when strictXml is
    // on.
    if (settlement && !settlement->empty()) {
      return json(res, 400, {{"status", {{"code", "E400"}, {"message", *settlement}}}});
    }
    // Its parser reads every file under the encoding its declaration names:
    // bytes of another encoding are not well-formed, whatever the shape.
    bool strict = false;
    {
      std::lock_guard lock(mutex);
      strict = strictXml;
    }
    if (!settlement && strict) {
      if (const std::string flaw = checkXmlDocument(upload->content); !flaw.empty()) {
        return json(res, 400, {{"status", {{"code", "E400"}, {"message", flaw}}}});
      }
    }
    // Each accepted upload is kept as a new batch with a fresh UUID, even for a file name seen
    // before.
    Batch b{uuid(), upload->fileName, upload->content};
    {
      std::lock_guard lock(mutex);
      batches.push_back(b);
    }
    json(res, 201, {{"id", b.id}, {"status", {{"code", "PROCESSING"}, {"message", "Batch received"}}}});
  }

  void status(const httplib::Request& req, const std::string& id, httplib::Response& res) {
    if (!authorised(req, res)) return;
    if (!isIssuedIntegrationKey(req.get_header_value("x-integration-key"))) {
      return json(res, 403, {{"message", "Invalid integration key"}});
    }
    std::optional<Batch> batch;
    // The verdict answered when none is set for the file or for all files.
    std::pair<std::string, std::string> verdict{"SA2", "Arquivo recebido com sucesso"};
    bool emProcessamento = false;
    {
      std::lock_guard lock(mutex);
      for (const auto& b : batches) {
        // The loop keeps scanning after a match, so the last batch with the id wins.
        if (b.id == id) batch = b;
      }
      if (batch) {
        if (auto it = verdicts.find(batch->fileName); it != verdicts.end()) {
          verdict = it->second;
        } else if (auto all = verdicts.find(""); all != verdicts.end()) {
          verdict = all->second;
        }
        // The file's own counter is tried first, then the one for every batch, and only one
        // counter is decremented per answer. Worked: with "a.xml" at 1 and "" at 2, batch a.xml
        // gets PROCESSING three times, then PROCESSED.
        for (const std::string& nome : {batch->fileName, std::string()}) {
          if (auto it = processing.find(nome); it != processing.end() && it->second > 0) {
            --it->second;
            emProcessamento = true;
            break;
          }
        }
      }
    }
    // An unknown batch id gets 404 only once the token and key have passed.
    if (!batch) return json(res, 404, {{"message", "Batch not found"}});
    if (emProcessamento) {
      return json(res, 200,
                  {{"id", batch->id},
                   {"status", {{"code", "PROCESSING"}, {"message", "Batch received"}}},
                   {"filesExpanded",
                    Json::array({{{"fileName", batch->fileName},
                                  {"apiStatus", {{"code", "PROCESSING"}, {"message", "File being processed"}}}}})}});
    }
    json(res, 200,
         {{"id", batch->id},
          {"status", {{"code", "PROCESSED"}, {"message", "Batch processed"}}},
          {"filesExpanded", Json::array({{{"fileName", batch->fileName},
                                          {"apiStatus", {{"code", verdict.first}, {"message", verdict.second}}}}})}});
  }

  void dispatch(const httplib::Request& req, const std::string& body, httplib::Response& res) {
    std::string path = req.path;
    bool redirected = false;
    if (path.starts_with("/redirected/")) {
      // Drops the 11 characters of "/redirected" and keeps the slash after them, so
      // "/redirected/oauth/token" routes as "/oauth/token".
      path = path.substr(11);
      redirected = true;
    }
    std::optional<Route> route;
    std::string id;
    if (path == "/oauth/token") {
      route = Route::Token;
    } else if (path == "/integration/v1/activation/info") {
      route = Route::Info;
    } else if (path == "/integration/v1/activation/enable") {
      route = Route::Enable;
    } else if (path == "/invoice/v3/batches") {
      route = Route::Upload;
    } else if (path.starts_with("/invoice/v3/batches/") && req.method == "GET") {
      // Only GET reaches the status route; other methods on a batch path get 404.
      route = Route::Status;
      id = path.substr(20);
    }
    if (!route) return json(res, 404, {{"message", "Not Found"}});
    // The file a request concerns, for the faults set per file: the upload's
    // file part, or the file of the batch asked about.
    std::optional<UploadBody> uploaded;
    std::string problem;
    std::string fileName;
    if (route == Route::Upload && req.method == "POST") {
      // The upload body is read before any fault, so a per-file fault can match its file name. A
      // body that cannot be read leaves the name empty, so only the route-wide fault applies.
      uploaded = readUploadBody(contentType(req), body, problem);
      if (uploaded) fileName = uploaded->fileName;
    } else if (route == Route::Status) {
      fileName = batchFileName(id);
    }
    // Redirected requests skip faults, which keeps a Redirect fault from sending the client round
    // again.
    if (!redirected && applyFault(*route, fileName, req, res)) return;
    switch (*route) {
      case Route::Token:
        token(req, body, res);
        break;
      case Route::Info:
      case Route::Enable:
        activation(*route, req, res);
        break;
      case Route::Upload:
        // A non-POST request on the upload path may still be answered by a route-wide fault above,
        // before this 405.
        if (req.method != "POST") return json(res, 405, {{"message", "Method Not Allowed"}});
        upload(req, uploaded, problem, res);
        break;
      case Route::Status:
        status(req, id, res);
        break;
    }
    // The fault is looked up again after the answer is made, so CutBody cuts whatever the handler
    // produced, an error answer included.
    if (const auto fault = faultFor(*route, fileName); !redirected && fault && fault->kind == Fault::Kind::CutBody) {
      cutHalfway(res);
    }
  }

  // The answer as a gateway that compresses everything sends it. A body given
  // by a provider is not compressed again by the server library, which would
  // otherwise encode a plain body a second time for a client that accepts it.
  static void gzipAnswer(httplib::Response& res) {
    // The packed bytes are copied into the lambda, so they outlive this call; the plain answer's
    // Content-Type is carried over.
    const std::string packed = gzip(res.body);
    const std::string type = res.get_header_value("Content-Type");
    res.body.clear();
    res.set_header("Content-Encoding", "gzip");
    res.set_content_provider(packed.size(), type, [packed](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
      return sink.write(packed.data() + offset, std::min(length, packed.size() - offset));
    });
  }

  // The answer already made goes out with its full length announced, but the
  // connection closes after half of its body: the work is done (a batch kept,
  // a token issued) and the client never learns its result.
  static void cutHalfway(httplib::Response& res) {
    // Worked: a 101-byte answer announces 101 bytes and writes only the first 50 before the
    // provider returns false.
    const std::string answer = std::move(res.body);
    const std::string type = res.get_header_value("Content-Type");
    res.body.clear();
    res.set_content_provider(answer.size(), type,
                             [answer](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                               const std::size_t half = answer.size() / 2;
                               if (offset < half) sink.write(answer.data() + offset, half - offset);
                               return false;  // the server drops the connection here
                             });
  }

  void control(const httplib::Request& req, const std::string& body, httplib::Response& res) {
    // The recorded requests hold the client secret and the tokens issued, and
    // a fault changes what every client gets: only the holder of the control
    // token (written to the owner-only sandbox.env) may read or steer.
    const std::string authorization = req.get_header_value("Authorization");
    // A missing token, a scheme other than Bearer and a wrong token all get the same 401.
    if (!authorization.starts_with("Bearer ") ||
        !sameSecret(std::string_view(authorization).substr(7), options.controlToken)) {
      res.set_header("WWW-Authenticate", "Bearer");
      return json(res, 401, {{"message", "Unauthorized"}});
    }
    Json in;
    if (!body.empty()) {
      in = Json::parse(body, nullptr, false);
      // Parsing without exceptions marks bad JSON as discarded instead of throwing; an empty body
      // leaves `in` null.
      if (in.is_discarded() || !in.is_object()) return json(res, 400, {{"message", "JSON object expected"}});
    }
    // The rest of the path after the 10 characters of "/_sandbox/" selects the command.
    const std::string what = req.path.substr(std::string_view("/_sandbox/").size());
    if (what == "requests" && req.method == "GET") {
      Json out = Json::array();
      // snapshot copies under the lock, so the JSON is built without holding it.
      for (const auto& r : snapshot(&Impl::requests)) {
        Json headers = Json::array();
        for (const auto& [n, v] : r.headers) headers.push_back({n, v});
        out.push_back({{"method", r.method},
                       {"target", r.target},
                       {"tlsVersion", r.tlsVersion},
                       {"headers", headers},
                       {"body", r.body},
                       {"bodyBase64", base64(r.body)}});
      }
      return json(res, 200, out);
    }
    if (what == "batches" && req.method == "GET") {
      Json out = Json::array();
      for (const auto& b : snapshot(&Impl::batches)) {
        out.push_back(
            {{"id", b.id}, {"fileName", b.fileName}, {"content", b.content}, {"contentBase64", base64(b.content)}});
      }
      return json(res, 200, out);
    }
    if (what == "faults" && req.method == "POST") {
      const auto route = routeFromName(in.value("route", ""));
      const std::string kindName = in.value("kind", "");
      const auto kind = kindFromName(kindName);
      // Kind "none" clears instead of setting: with a fileName member only that file's fault,
      // without one every fault of the route.
      if (!route || (!kind && kindName != "none")) return json(res, 400, {{"message", "route or kind unknown"}});
      const bool forFile = in.contains("fileName");
      if (forFile && !in["fileName"].is_string()) return json(res, 400, {{"message", "fileName must be a text"}});
      const std::string fileName = in.value("fileName", "");
      if (!fileName.empty() && !hasFiles(*route)) {
        return json(res, 400, {{"message", "fileName applies to the upload and status routes only"}});
      }
      if (kind) {
        const auto size = in.value("size", std::int64_t{0});
        // Missing members default to status 500, an empty message and size 0; a negative size
        // becomes 0.
        Fault fault{*kind, in.value("status", 500), in.value("message", ""),
                    static_cast<std::size_t>(std::max<std::int64_t>(size, 0)), {}};
        if (in.contains("headers")) {
          if (!in["headers"].is_object()) return json(res, 400, {{"message", "headers must be an object"}});
          for (const auto& [name, value] : in["headers"].items()) {
            if (!value.is_string()) return json(res, 400, {{"message", "header values must be texts"}});
            fault.headers.emplace_back(name, value.get<std::string>());
          }
        }
        setFault(*route, std::move(fault), fileName);
      } else if (forFile) {
        clearFault(*route, fileName);
      } else {
        clearFault(*route);
      }
      return json(res, 200, {{"message", "ok"}});
    }
    if (what == "faults" && req.method == "DELETE") {
      std::lock_guard lock(mutex);
      faults.clear();
      return json(res, 200, {{"message", "ok"}});
    }
    if (what == "verdicts" && req.method == "POST") {
      std::lock_guard lock(mutex);
      // A fileName of "", or none at all, sets the verdict for every batch that has none of its
      // own.
      verdicts[in.value("fileName", "")] = {in.value("code", ""), in.value("message", "")};
      return json(res, 200, {{"message", "ok"}});
    }
    if (what == "processing" && req.method == "POST") {
      if (in.contains("answers") && !in["answers"].is_number_integer()) {
        return json(res, 400, {{"message", "answers must be a whole number"}});
      }
      std::lock_guard lock(mutex);
      // A negative count is taken as 0, which turns that counter off.
      processing[in.value("fileName", "")] = std::max(0, in.value("answers", 0));
      return json(res, 200, {{"message", "ok"}});
    }
    if (what == "verdicts" && req.method == "DELETE") {
      std::lock_guard lock(mutex);
      verdicts.clear();
      processing.clear();
      return json(res, 200, {{"message", "ok"}});
    }
    if (what == "settings" && req.method == "POST") {
      if (in.contains("tokenLifetime") && !in["tokenLifetime"].is_number_integer()) {
        return json(res, 400, {{"message", "tokenLifetime must be a whole number of seconds"}});
      }
      for (const char* flag : {"gzip", "strictXml"}) {
        if (in.contains(flag) && !in[flag].is_boolean()) {
          return json(res, 400, {{"message", std::string(flag) + " must be true or false"}});
        }
      }
      std::lock_guard lock(mutex);
      // A new lifetime applies only to tokens issued after it.
      if (in.contains("tokenLifetime")) tokenLifetime = std::chrono::seconds(in["tokenLifetime"].get<std::int64_t>());
      if (in.contains("gzip")) gzipAnswers = in["gzip"].get<bool>();
      if (in.contains("strictXml")) strictXml = in["strictXml"].get<bool>();
      return json(res, 200, {{"message", "ok"}});
    }
    if (what == "release" && req.method == "POST") {
      releaseStalls();
      return json(res, 200, {{"message", "ok"}});
    }
    json(res, 404, {{"message", "Not Found"}});
  }

  void handle(const httplib::Request& req, const std::string& body, httplib::Response& res) {
    try {
      // Control requests are neither recorded nor subject to faults or gzip.
      if (req.path.starts_with("/_sandbox/")) return control(req, body, res);
      record(req, body);
      dispatch(req, body, res);
      bool compress = false;
      {
        std::lock_guard lock(mutex);
        compress = gzipAnswers;
      }
      // Only a plain body is compressed; answers already given by a provider, whether filler,
      // chunked or cut, are left as they are.
      if (compress && !res.body.empty()) gzipAnswer(res);
    } catch (const std::exception& e) {
      // Any standard exception from the handlers, a failed gzip included, becomes a 500 answer
      // naming it.
      json(res, 500, {{"message", std::string("sandbox error: ") + e.what()}});
    }
  }

  // Copies the member vector while holding the lock, so callers get one consistent view that they
  // may then read freely.
  template <typename T>
  std::vector<T> snapshot(std::vector<T> Impl::*member) const {
    std::lock_guard lock(mutex);
    return this->*member;
  }

  void releaseStalls() {
    {
      std::lock_guard lock(mutex);
      // The bump happens under the lock, so a stall cannot miss it between reading the generation
      // and starting to wait.
      ++releaseGeneration;
    }
    stallReleased.notify_all();
  }
};

PlatformSandbox::PlatformSandbox(SandboxOptions options) : impl_(std::make_unique<Impl>()) {
  Impl& d = *impl_;
  d.options = std::move(options);
  // An empty control token is replaced by a random one, so the control interface always requires a
  // token.
  if (d.options.controlToken.empty()) d.options.controlToken = randomText(48, kAlnum);
  // A client that gives up (a time-out) closes the connection while a stalled
  // answer is still to be written; that write must not end the process.
  std::signal(SIGPIPE, SIG_IGN);

  // The certificate names from the options go into a fresh CA and server certificate; the CA is
  // written as ca.pem in options.dir for clients to trust.
  const TestCertificates certs = makeTestCertificates(d.options.certificateNames);
  std::filesystem::create_directories(d.options.dir);
  d.caFile = d.options.dir / "ca.pem";
  {
    std::ofstream out(d.caFile, std::ios::binary | std::ios::trunc);
    out << certs.caPem;
    if (!out) throw std::runtime_error("platform sandbox: cannot write " + d.caFile.string());
  }
  // A length of -1 makes BIO_new_mem_buf read the PEM text up to its terminating NUL.
  std::unique_ptr<BIO, Deleter<BIO_free>> certBio(BIO_new_mem_buf(certs.serverPem.data(), -1));
  std::unique_ptr<BIO, Deleter<BIO_free>> keyBio(BIO_new_mem_buf(certs.serverKeyPem.data(), -1));
  std::unique_ptr<X509, Deleter<X509_free>> cert(PEM_read_bio_X509(certBio.get(), nullptr, nullptr, nullptr));
  std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY_free>> key(
      PEM_read_bio_PrivateKey(keyBio.get(), nullptr, nullptr, nullptr));
  if (!cert || !key) throw std::runtime_error("platform sandbox: cannot load the server certificate");

  d.server = std::make_unique<httplib::SSLServer>(cert.get(), key.get());
  if (!d.server->is_valid()) throw std::runtime_error("platform sandbox: TLS server could not be set up");
  // An answer is several small writes; with Nagle's algorithm the later ones
  // wait for the client's delayed acknowledgement (some 40 ms an exchange),
  // and tests and benchmarks would time the stand-in instead of the client.
  // Connections take the option from the listening socket.
  d.server->set_tcp_nodelay(true);
  // GET and DELETE use the body the library read; the other methods collect theirs through the
  // content reader into one string.
  auto plain = [&d](const httplib::Request& req, httplib::Response& res) { d.handle(req, req.body, res); };
  auto withBody = [&d](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader) {
    std::string body;
    reader([&](const char* data, std::size_t n) {
      body.append(data, n);
      return true;
    });
    d.handle(req, body, res);
  };
  d.server->set_pre_routing_handler([](const httplib::Request& req, httplib::Response&) {
    // The request object is the server's own, not a constant: see kRawMark.
    auto& headers = const_cast<httplib::Request&>(req).headers;
    // Only Content-Type headers naming a multipart type get the mark, matched ignoring case.
    for (auto& [name, value] : headers) {
      if (equalsNoCase(name, "Content-Type") && startsWithNoCase(value, "multipart/")) value.insert(0, kRawMark);
    }
    // Unhandled lets routing go on to the handlers below.
    return httplib::Server::HandlerResponse::Unhandled;
  });
  // Every path goes to the same handlers; dispatch and control then route by path themselves.
  d.server->Get(".*", plain);
  d.server->Delete(".*", plain);
  d.server->Post(".*", withBody);
  d.server->Put(".*", withBody);
  d.server->Patch(".*", withBody);

  // Binds to a free port and returns it, or a value that is not positive when binding fails.
  d.port = d.server->bind_to_any_port("127.0.0.1");
  if (d.port <= 0) throw std::runtime_error("platform sandbox: cannot listen on 127.0.0.1");
  // The socket listens from here on: connections wait in its queue until the
  // thread accepts them, so callers may connect as soon as this returns. The
  // server can only be stopped once its loop runs, so wait for that (a few
  // microseconds) before handing the sandbox out.
  d.listener = std::thread([&d] {
    d.server->listen_after_bind();
    // Set after the loop returns for any reason, including a failure as it starts.
    d.listenerEnded = true;
  });
  while (!d.server->is_running() && !d.listenerEnded) std::this_thread::yield();
  // The loop ended before it ever ran, so the thread is joined before throwing, as a joinable
  // std::thread must not be destroyed.
  if (d.listenerEnded) {
    d.listener.join();
    throw std::runtime_error("platform sandbox: the server loop ended at once");
  }
}

// stop() checks joinable before joining, so running it here after an explicit stop does not join
// twice.
PlatformSandbox::~PlatformSandbox() { stop(); }

void PlatformSandbox::stop() {
  Impl& d = *impl_;
  {
    std::lock_guard lock(d.mutex);
    // stopping is set under the lock first, so stalled answers wake and return before the server
    // is stopped and the thread joined.
    d.stopping = true;
  }
  d.stallReleased.notify_all();
  if (d.server) d.server->stop();
  if (d.listener.joinable()) d.listener.join();
}

int PlatformSandbox::port() const { return impl_->port; }
std::string PlatformSandbox::baseUrl() const { return impl_->baseUrl(); }
std::string PlatformSandbox::tokenUrl() const { return baseUrl() + "/oauth/token"; }
std::filesystem::path PlatformSandbox::caFile() const { return impl_->caFile; }
const Credentials& PlatformSandbox::credentials() const { return impl_->options.credentials; }
const std::string& PlatformSandbox::controlToken() const { return impl_->options.controlToken; }

// An empty file name makes the fault the route's own, for every file.
void PlatformSandbox::setFault(Route route, Fault fault) { impl_->setFault(route, std::move(fault), {}); }

void PlatformSandbox::setFault(Route route, Fault fault, std::string fileName) {
  impl_->setFault(route, std::move(fault), std::move(fileName));
}

void PlatformSandbox::clearFault(Route route) { impl_->clearFault(route); }

void PlatformSandbox::clearFault(Route route, const std::string& fileName) { impl_->clearFault(route, fileName); }

// Has the same effect as DELETE /_sandbox/faults.
void PlatformSandbox::clearFaults() {
  std::lock_guard lock(impl_->mutex);
  impl_->faults.clear();
}

void PlatformSandbox::setVerdict(std::string fileName, std::string code, std::string message) {
  std::lock_guard lock(impl_->mutex);
  impl_->verdicts[std::move(fileName)] = {std::move(code), std::move(message)};
}

void PlatformSandbox::setProcessing(std::string fileName, int answers) {
  std::lock_guard lock(impl_->mutex);
  // A negative count is stored as 0.
  impl_->processing[std::move(fileName)] = std::max(0, answers);
}

void PlatformSandbox::clearVerdicts() {
  std::lock_guard lock(impl_->mutex);
  impl_->verdicts.clear();
  // Also drops every pending PROCESSING count.
  impl_->processing.clear();
}

void PlatformSandbox::release() { impl_->releaseStalls(); }

void PlatformSandbox::setTokenLifetime(std::chrono::seconds lifetime) {
  std::lock_guard lock(impl_->mutex);
  impl_->tokenLifetime = lifetime;
}

void PlatformSandbox::setGzip(bool on) {
  std::lock_guard lock(impl_->mutex);
  impl_->gzipAnswers = on;
}

void PlatformSandbox::setStrictXml(bool on) {
  std::lock_guard lock(impl_->mutex);
  impl_->strictXml = on;
}

void PlatformSandbox::observe(std::function<void(const ReceivedRequest&)> observer) {
  std::lock_guard lock(impl_->mutex);
  // Replaces any earlier observer. The observer is called outside the lock, on the server thread
  // handling each recorded request.
  impl_->observer = std::move(observer);
}

// Each accessor returns a copy taken under the lock.
std::vector<ReceivedRequest> PlatformSandbox::requests() const { return impl_->snapshot(&Impl::requests); }
std::vector<Batch> PlatformSandbox::batches() const { return impl_->snapshot(&Impl::batches); }
std::vector<std::string> PlatformSandbox::issuedTokens() const { return impl_->snapshot(&Impl::tokens); }
std::vector<std::string> PlatformSandbox::issuedIntegrationKeys() const {
  return impl_->snapshot(&Impl::integrationKeys);
}

}  // namespace norva::sandbox
