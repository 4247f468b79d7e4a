#pragma once
// Settings files as Windows reads them: the bytes of a file, a section and a
// key, and the value the system's profile functions give. The Linux build
// holds IniFile's Windows rules to this table (IniFileTest); the Windows
// build, under Wine, holds both its own reader and Wine's
// GetPrivateProfileStringW to it (tests/windows/IniWineTest.cpp).
#include <string>
#include <vector>

namespace norva::testing {

struct CasoIniWindows {
  const char* nome;
  std::string bytes;  // the whole file
  const char* secao;
  const char* chave;
  std::string valor;  // UTF-8
  // Whether Wine's profile functions read it as Windows does. Wine ends a
  // line at a CR as well as at a LF, so it reads a file of CR-only line ends
  // line by line, where Windows sees one line and no key.
  bool comoWine = true;
};

// UTF-16 of ASCII and Latin-1 text (all these files need), little- or
// big-endian, with its byte-order mark.
inline std::string utf16ComMarca(const std::u16string& texto, bool bigEndian) {
  std::string bytes = bigEndian ? std::string("\xFE\xFF") : std::string("\xFF\xFE");
  for (const char16_t c : texto) {
    const char alto = static_cast<char>(c >> 8);
    const char baixo = static_cast<char>(c & 0xFF);
    bytes += bigEndian ? std::string{alto, baixo} : std::string{baixo, alto};
  }
  return bytes;
}

inline std::vector<CasoIniWindows> casosIniWindows() {
  const std::string s = "[Servico]\r\n";
  return {
      {"CR LF line ends", s + "Intervalo=60\r\n", "Servico", "Intervalo", "60"},
      {"LF line ends", "[Servico]\nIntervalo=60\n", "Servico", "Intervalo", "60"},
      {"an unterminated last line", s + "Intervalo=60", "Servico", "Intervalo", "60"},
      {"CR-only line ends are one line: no key", "[Servico]\rIntervalo=60\rEmpresa=01\r", "Servico", "Intervalo", "",
       false},
      {"CR-only line ends, another key", "[Servico]\rIntervalo=60\rEmpresa=01\r", "Servico", "Empresa", "", false},
      {"a CR inside a value ends it", s + "Intervalo=60\r000\r\n", "Servico", "Intervalo", "60"},
      {"a CR inside a value ends it, LF ends", "[Servico]\nIntervalo=60\r000\n", "Servico", "Intervalo", "60"},
      {"a NUL inside a value ends it", s + std::string("Intervalo=60\0" "00\r\n", 16), "Servico", "Intervalo", "60"},
      {"a section name runs to the last ]", s.substr(0, 9) + "x]\r\nIntervalo=60\r\n", "Servico", "Intervalo", ""},
      {"a section name runs to the last ], whole", "[Servico]x]\r\nIntervalo=60\r\n", "Servico]x", "Intervalo", "60"},
      {"text after the last ] is left out", "[Servico] antigo\r\nIntervalo=60\r\n", "Servico", "Intervalo", "60"},
      {"a line without ] is no section", "[Servico\r\nIntervalo=60\r\n", "Servico", "Intervalo", ""},
      {"a line without ] leaves the section before open", s + "A=1\r\n[Outra\r\nIntervalo=60\r\n", "Servico",
       "Intervalo", "60"},
      {"blanks around the section name", "  [ Servico ]  \r\nIntervalo=60\r\n", "Servico", "Intervalo", "60"},
      {"a leading 0x01 is kept", s + "Intervalo=\x01" "60\r\n", "Servico", "Intervalo", "\x01" "60"},
      {"a trailing 0x01 is kept", s + "Intervalo=60\x01\r\n", "Servico", "Intervalo", "60\x01"},
      {"a key behind a 0x01 is another key", s + "\x01Intervalo=60\r\n", "Servico", "Intervalo", ""},
      {"blanks and tabs around a value", s + "  Intervalo \t= \t 60 \t\r\n", "Servico", "Intervalo", "60"},
      {"vertical tab, form feed and Ctrl+Z are blanks", s + "Intervalo=\x0b\x0c\x1a" "60\x1a\r\n", "Servico",
       "Intervalo", "60"},
      {"double quotes", s + "Endereco= \"https://api\" \r\n", "Servico", "Endereco", "https://api"},
      {"single quotes", s + "Token='abc'\r\n", "Servico", "Token", "abc"},
      {"quotes that do not pair", s + "Token='abc\"\r\n", "Servico", "Token", "'abc\""},
      {"one quote alone", s + "Token=\"\r\n", "Servico", "Token", "\""},
      {"letter case of names", "[SERVICO]\r\nintervalo=60\r\n", "Servico", "Intervalo", "60"},
      {"the first of two keys", s + "Intervalo=1\r\nIntervalo=2\r\n", "Servico", "Intervalo", "1"},
      {"only the first section of a name", s + "A=1\r\n[Servico]\r\nIntervalo=2\r\n", "Servico", "Intervalo", ""},
      {"a line without = is no key", s + "Intervalo\r\n", "Servico", "Intervalo", ""},
      {"the code page", s + "Empresa=S\xE3o Paulo \x80\r\n", "Servico", "Empresa", "S\u00e3o Paulo \u20ac"},
      {"UTF-16LE with its mark", utf16ComMarca(u"[Servico]\r\nIntervalo=60\r\nEmpresa=S\u00e3o\r\n", false),
       "Servico", "Empresa", "S\u00e3o"},
      {"UTF-16BE with its mark", utf16ComMarca(u"[Servico]\r\nIntervalo=60\r\nEmpresa=S\u00e3o\r\n", true),
       "Servico", "Intervalo", "60"},
      {"UTF-16LE, a CR inside a value", utf16ComMarca(u"[Servico]\r\nIntervalo=60\r000\r\n", false), "Servico",
       "Intervalo", "60"},
      {"UTF-16LE, beyond Latin-1", utf16ComMarca(u"[Servico]\r\nEmpresa=\u20ac\u4e2d\r\n", false), "Servico",
       "Empresa", "\u20ac\u4e2d"},
  };
}

}  // namespace norva::testing
