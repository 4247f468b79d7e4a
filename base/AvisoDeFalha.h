#pragma once
// The files the service keeps for people and monitoring (the operation log,
// the state file, the metrics) are its only voice while it runs unattended.
// When one of them cannot be written, the service says so on stderr (the
// journal, under systemd): one line when the writes start failing, one when
// they work again, however many writes fail in between, so an unwritable log
// neither goes unnoticed nor floods the journal.
#include <filesystem>
#include <mutex>
#include <string>

namespace norva::base {

class AvisoDeFalha {
 public:
  // `oQue` names the file for people: "the operation log", "the state file".
  explicit AvisoDeFalha(std::string oQue) : oQue_(std::move(oQue)) {}

  // A write of `arquivo` failed for `motivo` (strerror's words): the
  // "cannot write" line, unless the writes were failing already.
  void falhou(const std::filesystem::path& arquivo, const std::string& motivo) noexcept;
  // A write of `arquivo` went through: the "written again" line when the
  // writes were failing.
  void gravou(const std::filesystem::path& arquivo) noexcept;
  // "cannot write <oQue> <file>: <reason>" while the writes fail, else empty.
  std::string falha() const;

 private:
  mutable std::mutex m_;
  const std::string oQue_;
  std::string falha_;
};

}  // namespace norva::base
