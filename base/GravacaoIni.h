#pragma once
// The whole-file write of the settings files: the new contents replace the
// old in one step (never a half-written file after a crash or a full disk),
// and the file keeps who may read it. The way differs per platform:
// GravacaoIni_linux.cpp, GravacaoIni_windows.cpp, which also say which
// reading rules the build uses (IniFile::platformRules).
#include "base/IniFile.h"

#include <filesystem>
#include <string>

namespace norva::base {

// Raises IniError naming `path` when the file cannot be written.
void gravaInteiro(const std::filesystem::path& path, const std::string& bytes, IniFile::Access access);

}  // namespace norva::base
