#pragma once
// A local stand-in for the accounting platform and its identity provider: an
// HTTPS server on the loopback interface, on a port the system picks, with a
// certificate from a test CA made at start. It checks what the real platform
// checks (OAuth client values, the bearer tokens and integration keys it
// issued, the client key, the shape of an upload), keeps the batches it
// received, records every request, and can be told to misbehave.
//
// Routes:
//   POST /oauth/token                         client-credentials grant
//   GET  /integration/v1/activation/info      client key check
//   POST /integration/v1/activation/enable    issues an integration key
//   POST /invoice/v3/batches                  multipart upload of one file
//   GET  /invoice/v3/batches/{id}             batch status (filesExpanded[0].apiStatus)
// An uploaded file whose root element is Baixas is a settlement document: it
// is read as the platform reads one (SandboxSettlement.h) and, when it is not
// well-formed or not of the settlement shape, answered 400 with
// {"status":{"code":"E400","message":"<what is wrong>"}} and not kept. Every
// other uploaded file must be well-formed XML read in the encoding its
// declaration names, refused the same way, as the platform's parser does; a
// test of what the service does with such a refusal may turn that off
// (setStrictXml).
// The token route takes the client's credentials by one method only (the form
// body, or a Basic header carrying them); both at once are refused 400
// invalid_request, as standards-strict servers do. A bearer token past its
// lifetime (setTokenLifetime) is refused 401 with WWW-Authenticate.
// Control (not recorded), for tools that run the sandbox as a process. Every
// control request carries "Authorization: Bearer <controlToken()>"; without it
// (or with another value) the answer is 401 and nothing is read or changed:
// the recorded requests hold the client secret.
//   GET  /_sandbox/requests, GET /_sandbox/batches (each body also as
//        "bodyBase64" / "contentBase64": the exact bytes received)
//   POST /_sandbox/settings {"tokenLifetime": seconds, "gzip": bool, "strictXml": bool}
//        (each member optional; see the setters of the same names)
//   POST /_sandbox/faults {"route","kind","status","message","size","fileName","headers"}
//        "fileName" (upload and status routes only) limits the fault to the
//        upload of that file, or to the status of the batches kept for it, and
//        that fault wins over the route's own. Kind "none" clears: with
//        "fileName" only the fault for that file ("" the route's own), without
//        it every fault of the route. "headers" is an object of header
//        names and values added to the fault's answer (e.g. Retry-After).
//        DELETE /_sandbox/faults clears them all.
//   POST /_sandbox/verdicts {"fileName","code","message"}, DELETE /_sandbox/verdicts
//   POST /_sandbox/processing {"fileName","answers"}  the next `answers` status
//        queries of that file's batches ("" every batch) answer "PROCESSING"
//        (DELETE /_sandbox/verdicts clears these too)
//   POST /_sandbox/release                    lets stalled answers go
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace norva::sandbox {

struct Credentials {
  std::string clientId;      // 32 letters and digits
  std::string clientSecret;  // 64 characters of the URL-safe Base64 alphabet
  std::string audience;      // a UUID
  std::string clientKey;     // the company's client key (Chave_Cliente)

  static Credentials random();
};

struct SandboxOptions {
  std::filesystem::path dir;  // ca.pem is written here; created when missing
  Credentials credentials = Credentials::random();
  // Names the server certificate is issued for (IPv4 addresses or DNS names).
  std::vector<std::string> certificateNames{"127.0.0.1", "localhost"};
  // A stalled answer gives up after this (and on stop() or release()).
  std::chrono::milliseconds maxStall{std::chrono::seconds(60)};
  // The bearer value of the control interface; empty: drawn at random.
  std::string controlToken;
  // What the stand-in reads as now, in milliseconds on any fixed scale, for
  // the lifetime of the tokens it issues: tests hand it their own clock so a
  // token expires without waiting. Empty: the machine's steady clock.
  std::function<std::chrono::milliseconds()> clock;
};

enum class Route { Token, Info, Enable, Upload, Status };

// What a route answers instead of its normal answer, until cleared.
struct Fault {
  enum class Kind {
    Status,         // the error (or other) status `status`
    BlankId,        // upload: 200 with "id" " " and "status"."message" = `message`
    MalformedJson,  // 200 with a truncated JSON body (for the token route it holds a fresh token)
    MissingMember,  // 200 with a JSON object lacking the member the client reads
    Redirect,       // 302 to the same route under /redirected (which answers normally)
    Stall,          // no answer until released, stopped, or maxStall
    Body,           // the status `status` with `message` as its JSON body, byte for byte
    SizedBody,      // the status `status` with a body of `size` bytes, its length announced
    ChunkedBody,    // the same, sent in chunks with no length announced
    CutBody,        // the normal answer (the work done), its connection closed halfway through the body
    NoFiles,        // status: 200 with the batch's status but no filesExpanded
  };
  Kind kind = Kind::Status;
  int status = 500;
  std::string message;
  std::size_t size = 0;
  // Added to the answer, whatever its kind: a 429 or 503 with Retry-After.
  std::vector<std::pair<std::string, std::string>> headers{};
};

struct ReceivedRequest {
  std::string method;
  std::string target;      // as sent, not decoded
  std::string path;        // decoded
  std::string tlsVersion;  // e.g. "TLSv1.2"
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;  // the bytes as received

  // The first value of a header (name without regard to case), "" when absent.
  std::string header(std::string_view name) const;
  std::size_t headerCount(std::string_view name) const;
};

struct Batch {
  std::string id;
  std::string fileName;
  std::string content;  // the file's bytes
};

class PlatformSandbox {
 public:
  // Makes the certificates, writes ca.pem and starts listening. Raises
  // std::runtime_error when it cannot.
  explicit PlatformSandbox(SandboxOptions options);
  ~PlatformSandbox();
  PlatformSandbox(const PlatformSandbox&) = delete;
  PlatformSandbox& operator=(const PlatformSandbox&) = delete;

  int port() const;
  std::string baseUrl() const;   // https://127.0.0.1:<port>, the value for Endereco
  std::string tokenUrl() const;  // baseUrl() + "/oauth/token"
  std::filesystem::path caFile() const;
  const Credentials& credentials() const;
  const std::string& controlToken() const;

  // A fault for every request of the route.
  void setFault(Route route, Fault fault);
  // A fault for one file only, winning over the route's fault: for
  // Route::Upload the upload whose file part is named `fileName`, for
  // Route::Status the status of a batch kept for that file (an unknown batch
  // id meets only the route's fault). An empty name is the route's fault.
  // Raises std::invalid_argument for a route without files.
  void setFault(Route route, Fault fault, std::string fileName);
  void clearFault(Route route);  // every fault of the route, per file too
  // The fault set for exactly this file ("" the route's own), no other.
  void clearFault(Route route, const std::string& fileName);
  void clearFaults();
  // The status answer of batches whose file is `fileName` (all batches when it
  // is empty): apiStatus code and message. Without a verdict a batch answers
  // "SA2".
  void setVerdict(std::string fileName, std::string code, std::string message);
  // The next `answers` status queries of batches whose file is `fileName`
  // (every batch when it is empty, counted for all of them together) answer
  // that the batch is still being processed: the batch's status and the
  // file's apiStatus both with the code "PROCESSING", the code the upload
  // answer gives a batch just received. After them the verdict answers.
  // 0 clears. clearVerdicts() clears these too.
  void setProcessing(std::string fileName, int answers);
  void clearVerdicts();
  void release();  // lets every stalled answer go (with 504)

  // The expires_in of the tokens issued from now on (one day unless set); a
  // token is refused once that long has passed on the stand-in's clock since
  // it was issued. Tokens issued before keep the lifetime they were given.
  void setTokenLifetime(std::chrono::seconds lifetime);
  // Every answer gzip-encoded (Content-Encoding: gzip) whether or not the
  // client said it accepts it, as some gateways do. Off unless set.
  void setGzip(bool on);
  // Whether an uploaded file that is not a settlement document must be
  // well-formed XML under its declaration's encoding, as the platform's
  // parser reads it. On unless turned off.
  void setStrictXml(bool on);

  // Called with each request as soon as it is recorded, before it is
  // answered, on the thread that serves it: a test acts at that precise
  // moment (arms a fault elsewhere when a given upload arrives) while the
  // client still waits. Control requests are not observed. Empty: none.
  void observe(std::function<void(const ReceivedRequest&)> observer);

  std::vector<ReceivedRequest> requests() const;
  std::vector<Batch> batches() const;
  std::vector<std::string> issuedTokens() const;
  std::vector<std::string> issuedIntegrationKeys() const;

  // Stops listening and waits for running answers; idempotent.
  void stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace norva::sandbox
