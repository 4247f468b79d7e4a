/*
 * Reads a batch upload body the way the platform does: it returns the file name and bytes, or sets
 * `problem` and returns nullopt. readUploadBody first checks that the Content-Type is
 * multipart/form-data with a boundary. It then cuts the body at the boundary lines into parts,
 * each split at its first blank line into lower-cased headers and content. Exactly two parts must
 * result: the XML file under file[] and the query field. The query field may be quoted-printable;
 * decodeQuotedPrintable undoes that before it is compared byte for byte with the expected JSON.
 */
#include "tools/platform-sandbox/SandboxMultipart.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <vector>

namespace norva::sandbox {
namespace {

// ASCII case folding byte by byte; the cast to unsigned char keeps bytes above 0x7F from reaching
// tolower as negative values.
std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

// Strips only spaces and tabs, at both ends, so " a b\t" gives "a b" and an all-blank view gives
// "".
std::string trim(std::string_view s) {
  const auto b = s.find_first_not_of(" \t");
  if (b == std::string_view::npos) return {};
  return std::string(s.substr(b, s.find_last_not_of(" \t") - b + 1));
}

// The value of `name`="..." (or unquoted) among the parameters after the first ";".
std::optional<std::string> parameter(std::string_view header, std::string_view name) {
  // Each item runs from a ';' to the next ';' outside double quotes, so in `form-data;
  // name="file[]"; filename="a;b.xml"` the filename is "a;b.xml". Keys are lower-cased before the
  // comparison, so `name` must be passed in lower case. Items without '=' are passed over.
  std::size_t i = header.find(';');
  while (i != std::string_view::npos) {
    ++i;
    std::size_t end = i;
    bool quoted = false;
    while (end < header.size() && (quoted || header[end] != ';')) {
      if (header[end] == '"') quoted = !quoted;
      ++end;
    }
    const std::string item = trim(header.substr(i, end - i));
    const std::size_t eq = item.find('=');
    if (eq != std::string::npos && lower(trim(item.substr(0, eq))) == name) {
      std::string v = trim(item.substr(eq + 1));
      // Only a value quoted at both ends loses its quotes; backslashes inside stay as they are.
      if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
      return v;
    }
    i = end < header.size() ? end : std::string_view::npos;
  }
  return std::nullopt;
}

struct Part {
  std::map<std::string, std::string> headers;  // lower-case names
  std::string content;
};

// "=3D" becomes '=' and "=\r\n" (a soft line break) is dropped. A '=' not followed by two hex
// digits makes the whole text unreadable, so nullopt is returned.
std::optional<std::string> decodeQuotedPrintable(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '=') {
      out += s[i];
      continue;
    }
    // Near the end of `s`, substr yields fewer than two characters, so a trailing '=' falls
    // through to the hex check and fails.
    if (s.substr(i + 1, 2) == "\r\n") {
      i += 2;
      continue;
    }
    if (i + 2 >= s.size() || !std::isxdigit(static_cast<unsigned char>(s[i + 1])) ||
        !std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
      return std::nullopt;
    }
    out += static_cast<char>(std::stoi(std::string(s.substr(i + 1, 2)), nullptr, 16));
    i += 2;
  }
  return out;
}

}  // namespace

std::optional<UploadBody> readUploadBody(std::string_view contentType, std::string_view body, std::string& problem) {
  // Only the media type before the first ';' is compared, without regard to case, so
  // "Multipart/Form-Data; boundary=x" passes.
  if (lower(trim(contentType.substr(0, contentType.find(';')))) != "multipart/form-data") {
    problem = "Content-Type must be multipart/form-data";
    return std::nullopt;
  }
  const auto boundary = parameter(contentType, "boundary");
  if (!boundary || boundary->empty()) {
    problem = "multipart boundary missing";
    return std::nullopt;
  }
  // With boundary "b", the body must begin with "--b\r\n", so no preamble is allowed. Each part
  // ends at "\r\n--b"; "--" after that closes the body, while "\r\n" starts the next part.
  const std::string open = "--" + *boundary + "\r\n";
  const std::string next = "\r\n--" + *boundary;
  if (!body.starts_with(open)) {
    problem = "body does not begin with its boundary";
    return std::nullopt;
  }
  std::vector<Part> parts;
  std::size_t at = open.size();
  for (;;) {
    const std::size_t end = body.find(next, at);
    if (end == std::string_view::npos) {
      problem = "closing boundary missing";
      return std::nullopt;
    }
    const std::string_view raw = body.substr(at, end - at);
    const std::size_t blank = raw.find("\r\n\r\n");
    if (blank == std::string_view::npos) {
      problem = "part without headers";
      return std::nullopt;
    }
    Part p;
    std::string_view headers = raw.substr(0, blank);
    while (!headers.empty()) {
      const std::size_t eol = std::min(headers.find("\r\n"), headers.size());
      const std::string_view line = headers.substr(0, eol);
      const std::size_t colon = line.find(':');
      if (colon == std::string_view::npos) {
        problem = "malformed part header";
        return std::nullopt;
      }
      // A header repeated within one part keeps its last value, because map assignment overwrites.
      p.headers[lower(trim(line.substr(0, colon)))] = trim(line.substr(colon + 1));
      // The clamp lets a last header line with no "\r\n" after it empty the view, which ends the
      // loop.
      headers.remove_prefix(std::min(eol + 2, headers.size()));
    }
    p.content = std::string(raw.substr(blank + 4));
    parts.push_back(std::move(p));
    at = end + next.size();
    // After the closing "--", only nothing or a single CRLF may follow.
    if (body.substr(at, 2) == "--") {
      const std::string_view rest = body.substr(at + 2);
      if (!rest.empty() && rest != "\r\n") {
        problem = "data after the closing boundary";
        return std::nullopt;
      }
      break;
    }
    if (body.substr(at, 2) != "\r\n") {
      problem = "malformed boundary line";
      return std::nullopt;
    }
    at += 2;
  }
  // Parts are counted only after the whole body has been split, so three well-formed parts fail
  // here with "got 3".
  if (parts.size() != 2) {
    problem = "exactly two parts expected, got " + std::to_string(parts.size());
    return std::nullopt;
  }
  const Part& file = parts[0];
  const Part& query = parts[1];
  const std::string fileDisposition =
      file.headers.count("content-disposition") ? file.headers.at("content-disposition") : "";
  const std::string queryDisposition =
      query.headers.count("content-disposition") ? query.headers.at("content-disposition") : "";
  // The part name must be exactly file[]. The file name needs at least one character before a
  // case-sensitive ".xml": "a.xml" passes, while ".xml" and "a.XML" do not.
  const auto fileName = parameter(fileDisposition, "filename");
  if (!fileDisposition.starts_with("form-data") || parameter(fileDisposition, "name") != "file[]" || !fileName ||
      !fileName->ends_with(".xml") || fileName->size() <= 4) {
    problem = "first part must be the form-data file \"file[]\" with an .xml file name";
    return std::nullopt;
  }
  // The whole header value is compared, so "application/xml; charset=utf-8" is refused here,
  // unlike the query part, whose parameters are ignored.
  if (!file.headers.count("content-type") || lower(file.headers.at("content-type")) != "application/xml") {
    problem = "the file part must be application/xml";
    return std::nullopt;
  }
  // A filename parameter on the query part makes it fail even when everything else matches.
  if (!queryDisposition.starts_with("form-data") || parameter(queryDisposition, "name") != "query" ||
      parameter(queryDisposition, "filename")) {
    problem = "second part must be the form-data field \"query\"";
    return std::nullopt;
  }
  if (!query.headers.count("content-type") ||
      lower(trim(query.headers.at("content-type").substr(0, query.headers.at("content-type").find(';')))) !=
          "application/json") {
    problem = "the query part must be application/json";
    return std::nullopt;
  }
  std::optional<std::string> queryText = query.content;
  if (query.headers.count("content-transfer-encoding") &&
      lower(query.headers.at("content-transfer-encoding")) == "quoted-printable") {
    queryText = decodeQuotedPrintable(query.content);
  }
  // Exact bytes: added white space or a different spelling of the same JSON is refused.
  if (!queryText || *queryText != R"({"boxe/File":true})") {
    problem = "the query part must hold {\"boxe/File\":true}";
    return std::nullopt;
  }
  // The file content is returned as received; no transfer encoding on the file part is undone.
  return UploadBody{*fileName, file.content};
}

}  // namespace norva::sandbox
