// The settings files as the Windows build reads and writes them, case by
// case beside the system's own profile functions (Wine's stand-in for them):
// a file that an administrator saved with Notepad or PowerShell, or that the
// ERP's tools wrote, gives the service what it gives them.
#include "base/IniFile.h"
#include "base/TextoLargo.h"
#include "tests/base/CasosIniWindows.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>

namespace norva::testing {
namespace {

// What GetPrivateProfileStringW answers, in UTF-8; "<ausente>" for the
// default, so that a missing key and an empty value differ.
std::string doSistema(const std::filesystem::path& arquivo, const std::string& secao, const std::string& chave) {
  wchar_t valor[512];
  const DWORD n = GetPrivateProfileStringW(base::largo(secao).c_str(), base::largo(chave).c_str(), L"<ausente>",
                                           valor, 512, arquivo.c_str());
  return base::estreito(std::wstring_view(valor, n));
}

class IniWineTest : public TempHomeTest {
 protected:
  std::filesystem::path arquivo() const { return home() / "Config.ini"; }
};

TEST_F(IniWineTest, TheServiceReadsAsTheSystemDoes) {
  ASSERT_EQ(base::IniFile::platformRules(), base::IniFile::Rules::Windows);
  for (const auto& c : casosIniWindows()) {
    writeFile(arquivo(), c.bytes);
    EXPECT_EQ(base::IniFile(arquivo()).readString(c.secao, c.chave), c.valor) << c.nome;
    if (c.comoWine) {
      // The system answers the default for a missing key, the service the
      // empty text.
      const std::string sistema = doSistema(arquivo(), c.secao, c.chave);
      EXPECT_EQ(sistema == "<ausente>" ? std::string() : sistema, c.valor) << c.nome << " (Wine)";
    }
  }
}

TEST_F(IniWineTest, AUtf16FileIsWrittenBackInUtf16AndTheSystemReadsItsValues) {
  for (const bool bigEndian : {false, true}) {
    writeFile(arquivo(), utf16ComMarca(u"[Servico]\r\nIntervalo=60\r\nToken=velho\r\n", bigEndian));
    const base::IniFile ini(arquivo());
    ini.writeString("Servico", "Token", "A\u00e7\u00e3o \u20ac\u4e2d");
    ini.writeString("Servico", "Data_Token", "15/12/2026 14:05:09");
    const std::string bytes = readFile(arquivo());
    EXPECT_TRUE(bytes.starts_with(bigEndian ? "\xFE\xFF" : "\xFF\xFE")) << bigEndian;
    EXPECT_EQ(doSistema(arquivo(), "Servico", "Token"), "A\u00e7\u00e3o \u20ac\u4e2d") << bigEndian;
    EXPECT_EQ(doSistema(arquivo(), "Servico", "Data_Token"), "15/12/2026 14:05:09") << bigEndian;
    EXPECT_EQ(doSistema(arquivo(), "Servico", "Intervalo"), "60") << bigEndian;
  }
}

TEST_F(IniWineTest, WhatTheSystemWritesTheServiceReads) {
  // A UTF-16 file the system writes to keeps its encoding; the service reads
  // what was written, beyond the code page too.
  for (const bool bigEndian : {false, true}) {
    writeFile(arquivo(), utf16ComMarca(u"[Servico]\r\nIntervalo=60\r\n", bigEndian));
    ASSERT_TRUE(WritePrivateProfileStringW(L"Servico", L"Empresa", L"S\u00e3o \u4e2d", arquivo().c_str()));
    WritePrivateProfileStringW(nullptr, nullptr, nullptr, arquivo().c_str());  // the system's cache to the disk
    EXPECT_EQ(base::IniFile(arquivo()).readString("Servico", "Empresa"), "S\u00e3o \u4e2d") << bigEndian;
    EXPECT_EQ(base::IniFile(arquivo()).readString("Servico", "Intervalo"), "60") << bigEndian;
  }
}

}  // namespace
}  // namespace norva::testing
