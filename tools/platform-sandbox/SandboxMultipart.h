#pragma once
// The platform's reading of a batch upload: a multipart/form-data body with
// exactly two parts, the file under "file[]" (with a file name ending in
// ".xml" and the type application/xml) and the field "query" holding
// {"boxe/File":true} as JSON, quoted-printable or plain.
#include <optional>
#include <string>
#include <string_view>

namespace norva::sandbox {

struct UploadBody {
  std::string fileName;
  std::string content;
};

// The upload, or nullopt with `problem` saying what is wrong with it.
std::optional<UploadBody> readUploadBody(std::string_view contentType, std::string_view body, std::string& problem);

}  // namespace norva::sandbox
