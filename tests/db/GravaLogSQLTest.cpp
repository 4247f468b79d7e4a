// The SQL statement log writer.
#include "db/EDatabaseError.h"
#include "db/GravaLogSQL.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <thread>
#include <vector>

namespace norva::testing {
namespace {

// Fixture whose home() and clock() every test here uses. The expected file names and stamps show
// the day and time the clock reads before any test changes it.
class GravaLogSQLTest : public TempHomeTest {};

TEST_F(GravaLogSQLTest, UmaLinhaPorChamadaNoArquivoDoDiaDaMaquina) {
  struct Caso {
    const char* nome;
    std::string maquina, texto;
    std::string arquivo, linha;
  };
  // Each case gives the machine name, the SQL text, the file name expected under Log/SQL and the
  // one line expected in it. Every line has six bars: empty, IP, empty, user, stamp and text. A CR
  // LF pair inside the text becomes one space, while a lone LF stays. A bar inside the text is
  // written as another byte, so the count of bars stays the same. An empty machine name gives the
  // file prefix MaqDesconhecida.
  const Caso casos[] = {
      {"duas linhas viram uma, com um espaço", "SRV01", "SELECT 1\r\nFROM X", "SRV01-20261215.log",
       "|10.0.0.5||joao|15/12/26 14:05:09|SELECT 1 FROM X|\r\n"},
      {"LF sozinho fica", "SRV01", "A\nB", "SRV01-20261215.log", "|10.0.0.5||joao|15/12/26 14:05:09|A\nB|\r\n"},
      {"barra vertical vira ß (no código de página)", "SRV01", "WHERE X = 'a|b'", "SRV01-20261215.log",
       "|10.0.0.5||joao|15/12/26 14:05:09|WHERE X = 'a\xDF"
       "b'|\r\n"},
      {"quebra final some no aparo", "SRV01", "  UPDATE T\r\n", "SRV01-20261215.log",
       "|10.0.0.5||joao|15/12/26 14:05:09|UPDATE T|\r\n"},
      {"máquina sem nome", "", "X", "MaqDesconhecida-20261215.log", "|10.0.0.5||joao|15/12/26 14:05:09|X|\r\n"},
      {"acentos no código de página", "SRV01", "ação", "SRV01-20261215.log",
       "|10.0.0.5||joao|15/12/26 14:05:09|a\xE7\xE3o|\r\n"},
  };
  for (const auto& c : casos) {
    // Every case writes to a file of the same name, and the writer appends, so the folder is
    // cleared to leave only this case's line.
    std::filesystem::remove_all(home() / "Log");
    // The arguments are machine, IP, user and text, in that order.
    db::GravaLogSQL(c.maquina, "10.0.0.5", "joao", c.texto);
    EXPECT_EQ(readFile(home() / "Log" / "SQL" / c.arquivo), c.linha) << c.nome;
  }
}

TEST_F(GravaLogSQLTest, AcrescentaAoArquivoExistente) {
  db::GravaLogSQL("M", "", "", "um");
  // The clock moves later on the same day, so the second call picks the same file and its line
  // follows the first, with its own stamp.
  clock().set(base::DateTime{2026, 12, 15, 23, 59, 58, 0});
  db::GravaLogSQL("M", "", "", "dois");
  EXPECT_EQ(readFile(home() / "Log" / "SQL" / "M-20261215.log"),
            "||||15/12/26 14:05:09|um|\r\n||||15/12/26 23:59:58|dois|\r\n");
}

TEST_F(GravaLogSQLTest, SemAPastaDeLogGravaNaPastaDoServico) {
  // A regular file where the Log folder should be stops that folder from being created. The line
  // then lands in the home folder itself, with no SQL subfolder.
  writeFile(home() / "Log", "um arquivo no lugar da pasta");
  db::GravaLogSQL("M", "1.2.3.4", "", "X");
  EXPECT_EQ(readFile(home() / "M-20261215.log"), "|1.2.3.4|||15/12/26 14:05:09|X|\r\n");
}

TEST_F(GravaLogSQLTest, ArquivoQueNaoPodeSerGravadoChegaAoChamador) {
  // A folder with the log file's name makes the open fail. The failure must reach the caller as
  // EDatabaseError naming that file.
  std::filesystem::create_directories(home() / "Log" / "SQL" / "M-20261215.log");
  try {
    db::GravaLogSQL("M", "", "", "X");
    FAIL();
  } catch (const db::EDatabaseError& e) {
    EXPECT_NE(std::string(e.what()).find("M-20261215.log"), std::string::npos) << e.what();
  }
}

// Um check ou um once ao lado do serviço grava no mesmo arquivo: cada linha
// chega inteira, nenhuma por cima de outra. Cada thread abre o arquivo para
// as suas linhas, como outro processo faz.
TEST_F(GravaLogSQLTest, GravacoesAoMesmoTempoNaoPerdemLinhas) {
  // 8 writers of 500 lines each give 4000 distinct lines in one file.
  constexpr int kEscritores = 8;
  constexpr int kLinhas = 500;
  std::vector<std::thread> escritores;
  for (int e = 0; e < kEscritores; ++e) {
    escritores.emplace_back([e] {
      for (int i = 0; i < kLinhas; ++i) {
        db::GravaLogSQL("M", "", "", "SELECT " + std::to_string(e) + "," + std::to_string(i) + " FROM RDB$DATABASE");
      }
    });
  }
  // All threads are joined before the file is read, so every line is already written.
  for (auto& t : escritores) t.join();
  std::set<std::string> esperadas;
  for (int e = 0; e < kEscritores; ++e) {
    for (int i = 0; i < kLinhas; ++i) {
      esperadas.insert("||||15/12/26 14:05:09|SELECT " + std::to_string(e) + "," + std::to_string(i) +
                       " FROM RDB$DATABASE|");
    }
  }
  std::istringstream in(readFile(home() / "Log" / "SQL" / "M-20261215.log"));
  std::vector<std::string> lidas;
  // getline splits at LF only, so the CR of each CR LF ending is stripped here.
  for (std::string l; std::getline(in, l);) lidas.push_back(l.ends_with('\r') ? l.substr(0, l.size() - 1) : l);
  // The sets match only if every expected line is present whole, with none cut or merged into
  // another.
  EXPECT_EQ(std::set<std::string>(lidas.begin(), lidas.end()), esperadas);
  // A set drops duplicates, so the raw count is compared as well, which rules out a line written
  // twice or any extra line.
  EXPECT_EQ(lidas.size(), esperadas.size());
}

}  // namespace
}  // namespace norva::testing
