#pragma once
// Checks of what reaches the service from outside other than SQL: the
// platform's answers and the ERP values that go into a settlement document.
// Each answers nullopt when the input holds, or what went wrong.
#include <optional>
#include <string>
#include <string_view>

namespace norva::fuzz {

// Every reader of the platform's answers (token, integration key, upload,
// batch status, from the body's raw bytes) either reads the input or raises
// its layer's error; nothing else escapes.
std::optional<std::string> verificaRespostas(std::string_view bytes);

// The input split at line feeds gives a settlement document's text values
// (series, number, title, the other party's tax id, the company's); for both
// kinds, the document the builder makes is one the platform accepts. Control
// characters other than tab and carriage return are dropped from the values
// first: no XML can hold them.
std::optional<std::string> verificaBaixas(std::string_view bytes);

}  // namespace norva::fuzz
