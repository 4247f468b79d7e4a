#pragma once
// The reference of the upload benchmark: libcurl alone posting a request to
// the stand-in, over a new TLS connection each time, with the TLS settings the
// service uses (TLS 1.2, the server verified against the stand-in's CA).
#include <string>
#include <utility>
#include <vector>

namespace norva::bench {

struct PostCurl {
  std::string url;
  std::vector<std::pair<std::string, std::string>> cabecalhos;
  std::string corpo;
};

// Posts and answers the HTTP status; raises std::runtime_error when the
// exchange fails.
long postaComCurl(const PostCurl& pedido, const std::string& arquivoCA);

}  // namespace norva::bench
