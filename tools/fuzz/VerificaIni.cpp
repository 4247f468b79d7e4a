/*
 * Checks one fuzz input against the INI reader and writer. The input's first three lines become a
 * section, key and value, and whatever follows becomes the bytes of Config.ini in the given
 * folder. Every setting the file's own lines seem to name, plus the one to write, is read before
 * and after a single writeString. A second identical write must then leave the file exactly as the
 * first left it. A refused write may come only when a name or the value does not fit on one line,
 * and must leave the file, or its absence, untouched. PastaDeTrabalho makes the folder the checks
 * write in and removes it with the object.
 */
#include "tools/fuzz/VerificaIni.h"

#include <algorithm>
#include <exception>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <unistd.h>
#include <vector>

#include "base/CodePage.h"
#include "base/IniFile.h"
#include "base/Texto.h"

namespace norva::fuzz {
namespace {

// Enough settings to see a write disturb its neighbours, few enough to keep
// every run quick.
constexpr std::size_t kMaxConsultas = 16;

// A setting to read, named by section and key as consultasDoArquivo or the input found them.
struct Consulta {
  std::string secao;
  std::string chave;
};

// Folds the ok flag of every code point, so one bad sequence anywhere makes the result false; an
// empty text is valid.
bool utf8Valido(std::string_view s) {
  bool valido = true;
  base::forEachCodePoint(s, [&](char32_t, bool ok) { valido = valido && ok; });
  return valido;
}

std::string conteudo(const std::filesystem::path& arquivo) {
  // Binary mode keeps the file's bytes and line endings as written, which the byte-for-byte
  // comparisons after each write rely on.
  std::ifstream in(arquivo, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Names that read back as themselves: no blanks or controls at the ends,
// nothing the line's reading would take for a section or a value, and
// characters the file's encoding holds.
bool nomeBemFormado(std::string_view nome, bool utf8) {
  // Comparing with the trimmed form rejects any name with blanks at either end, e.g. " a" or "a ",
  // since reading trims them away.
  if (nome != base::trim(nome) || !base::IniFile::fitsOnOneLine(nome)) return false;
  // A file starting with the mark that sets `utf8` is held to valid UTF-8; any other file must
  // hold only characters the code page maps.
  return utf8 ? utf8Valido(nome) : !base::firstUnmappable(nome).has_value();
}

bool chaveBemFormada(std::string_view chave, bool utf8) {
  // A key must be non-empty, must not start with "[" (the line would read as a section) and must
  // hold no "=", since lines split at the first one.
  return !chave.empty() && chave.front() != '[' && chave.find('=') == std::string_view::npos &&
         nomeBemFormado(chave, utf8);
}

bool secaoBemFormada(std::string_view secao, bool utf8) {
  // No "]" is allowed, because a header line's section name ends at the first "]".
  return secao.find(']') == std::string_view::npos && nomeBemFormado(secao, utf8);
}

bool valorBemFormado(std::string_view valor, bool utf8) {
  // A value wrapped in a matching pair of quotes, such as 'x' or "x", is left out of the read-back
  // rule. A lone quote character is shorter than two, so it does not count as wrapped.
  const bool entreAspas = valor.size() >= 2 && (valor.front() == '"' || valor.front() == '\'') &&
                          valor.back() == valor.front();
  return !entreAspas && nomeBemFormado(valor, utf8);
}

// The settings the file's lines name, as anyone reading it would take them.
std::vector<Consulta> consultasDoArquivo(std::string_view arquivo) {
  // Lines are split at line feeds and trimmed. A line starting with "[" sets the current section,
  // and any other line with "=" past its first character names a key in it, up to kMaxConsultas
  // settings.
  std::vector<Consulta> consultas;
  std::string secao;
  std::size_t pos = 0;
  while (pos < arquivo.size() && consultas.size() < kMaxConsultas) {
    // A missing line feed gives npos, which min turns into the end, so the last line is taken too.
    const std::size_t nl = std::min(arquivo.find('\n', pos), arquivo.size());
    const std::string linha = base::trim(arquivo.substr(pos, nl - pos));
    pos = nl + 1;
    if (linha.starts_with('[')) {
      // Worked: "[ a ]x" gives substr(1, 3) = " a ", trimmed to "a". With no "]", the length npos
      // - 1 takes the rest of the line.
      secao = base::trim(linha.substr(1, linha.find(']') - 1));
    } else if (const std::size_t igual = linha.find('='); igual != std::string::npos && igual > 0) {
      consultas.push_back({secao, base::trim(linha.substr(0, igual))});
    }
  }
  return consultas;
}

// Runs f and turns any exception, standard or not, into a message that starts with `oque`; gives
// nothing when f returns normally.
template <typename F>
std::optional<std::string> semErro(const char* oque, F f) {
  try {
    f();
  } catch (const std::exception& e) {
    return std::string(oque) + " raised " + e.what();
  } catch (...) {
    return std::string(oque) + " raised something that is not an exception";
  }
  return std::nullopt;
}

// Every setting asked for, read and checked to be valid UTF-8 on one line.
std::optional<std::string> leTodas(const base::IniFile& ini, const std::vector<Consulta>& consultas,
                                   std::vector<std::string>& valores) {
  // Cleared so that valores[k] always answers consultas[k]; after a failed read it holds only the
  // reads before it.
  valores.clear();
  for (const auto& c : consultas) {
    std::string v;
    if (auto e = semErro("a read", [&] { v = ini.readString(c.secao, c.chave); })) return e;
    if (!utf8Valido(v)) return "[" + c.secao + "] " + c.chave + " read as invalid UTF-8";
    if (v.find('\n') != std::string::npos) return "[" + c.secao + "] " + c.chave + " read across lines";
    valores.push_back(std::move(v));
  }
  return std::nullopt;
}

}  // namespace

PastaDeTrabalho::PastaDeTrabalho() {
  std::error_code ec;
  // The in-memory folder is used only when it is a directory this process may write into;
  // otherwise the system temporary folder is used.
  const std::filesystem::path memoria = "/dev/shm";
  const std::filesystem::path base = std::filesystem::is_directory(memoria, ec) && ::access(memoria.c_str(), W_OK) == 0
                                         ? memoria
                                         : std::filesystem::temp_directory_path();
  std::string modelo = (base / "norva-fuzz-ini-XXXXXX").string();
  // mkdtemp replaces the XXXXXX in place, which is why the template lives in a writable
  // std::string.
  if (::mkdtemp(modelo.data()) == nullptr) throw std::runtime_error("mkdtemp failed in " + base.string());
  pasta_ = modelo;
}

PastaDeTrabalho::~PastaDeTrabalho() {
  std::error_code ec;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(pasta_, ec);
}

std::optional<std::string> verificaIni(const std::filesystem::path& pasta, std::string_view bytes) {
  std::vector<std::string> escrita(3);
  std::size_t i = 0;
  std::size_t pos = 0;
  // Each pass takes one line and moves past its line feed, so pos ending beyond the input means it
  // ran out. Worked: "s\nk\nv" leaves pos 6 over size 5, so no file is made. "s\nk\nv\n" leaves
  // pos 6 equal to size 6 and an empty file. A one-line input leaves key and value empty.
  for (; i < escrita.size() && pos <= bytes.size(); ++i) {
    const std::size_t nl = std::min(bytes.find('\n', pos), bytes.size());
    escrita[i] = bytes.substr(pos, nl - pos);
    pos = nl + 1;
  }
  const std::string& secao = escrita[0];
  const std::string& chave = escrita[1];
  const std::string& valor = escrita[2];
  const base::IniFile ini(pasta / "Config.ini");
  // Clears the previous input's file; removing an absent file is not an error.
  std::filesystem::remove(ini.path());
  const bool existe = pos <= bytes.size();
  std::string_view arquivo;
  if (existe) {
    arquivo = bytes.substr(pos);
    std::ofstream(ini.path(), std::ios::binary).write(arquivo.data(), static_cast<std::streamsize>(arquivo.size()));
  }
  const bool utf8 = arquivo.starts_with("\xEF\xBB\xBF");

  std::vector<Consulta> consultas = consultasDoArquivo(arquivo);
  // The setting to write goes last, so depois.back() is always its value after the write.
  consultas.push_back({secao, chave});
  std::vector<std::string> antes;
  if (auto e = leTodas(ini, consultas, antes)) return e;

  const bool cabe = base::IniFile::fitsOnOneLine(secao) && base::IniFile::fitsOnOneLine(chave) &&
                    base::IniFile::fitsOnOneLine(valor);
  // An absent file reads as empty here, which is why a file made by a refused write is checked
  // separately below.
  const std::string original = conteudo(ini.path());
  try {
    ini.writeString(secao, chave, valor);
  } catch (const base::IniError& e) {
    // Only the INI error may refuse a write, and only when something does not fit on one line.
    if (cabe) return std::string("a write that fits on one line was refused: ") + e.what();
    if (conteudo(ini.path()) != original) return "a refused write changed the file";
    if (!existe && std::filesystem::exists(ini.path())) return "a refused write made the file";
    return std::nullopt;
  } catch (const std::exception& e) {
    return std::string("a write raised ") + e.what();
  }
  // A write that succeeded although something does not fit means a line break reached the file.
  if (!cabe) return "a line break was written";

  std::vector<std::string> depois;
  if (auto e = leTodas(ini, consultas, depois)) return e;
  // Names the reader could not give back as written leave nothing more to compare, so the check
  // passes here.
  if (!secaoBemFormada(secao, utf8) || !chaveBemFormada(chave, utf8)) return std::nullopt;
  if (valorBemFormado(valor, utf8) && depois.back() != valor) {
    return "wrote \"" + std::string(valor) + "\", read back \"" + depois.back() + "\"";
  }
  // c + 1 stops before the target. Settings equal to it ignoring ASCII case may change; every
  // other setting must read as before.
  for (std::size_t c = 0; c + 1 < consultas.size(); ++c) {
    const bool mesma = base::equalsIgnoreAsciiCase(consultas[c].secao, secao) &&
                       base::equalsIgnoreAsciiCase(consultas[c].chave, chave);
    if (!mesma && depois[c] != antes[c]) {
      return "writing [" + std::string(secao) + "] " + std::string(chave) + " changed [" + consultas[c].secao +
             "] " + consultas[c].chave + " from \"" + antes[c] + "\" to \"" + depois[c] + "\"";
    }
  }
  // The file after the first write, kept to prove that a second identical write changes no byte.
  const std::string escrito = conteudo(ini.path());
  if (auto e = semErro("a second write", [&] { ini.writeString(secao, chave, valor); })) return e;
  if (conteudo(ini.path()) != escrito) return "writing the same value again changed the file";
  return std::nullopt;
}

}  // namespace norva::fuzz
