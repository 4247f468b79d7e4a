// The log folders unwritable or full, on a file system of their own that the
// test mounts (a small tmpfs, made read-only or filled): the service goes on
// uploading and marking rows, and no log call lets an error out. Meanwhile
// every log row of an upload is refused by the ERP database, so the SQL
// statement log is written (or fails to be) at every upload.
#include "base/Descritor.h"
#include "tests/e2e/CicloFixture.h"
#include "tests/faults/Invariante.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <utility>

namespace norva::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::IsEmpty;

// A tmpfs of 64 KiB over a folder, unmounted on every way out.
class Montagem {
 public:
  // Mounts over `pasta` (created when missing); the reason in `porque` when
  // the system refuses (not root, no CAP_SYS_ADMIN).
  static std::optional<Montagem> monta(const fs::path& pasta, std::string& porque) {
    fs::create_directories(pasta);
    if (::mount("tmpfs", pasta.c_str(), "tmpfs", MS_NOSUID | MS_NODEV | MS_NOEXEC, "size=64k,mode=0755") != 0) {
      porque = std::string("mounting a tmpfs over ") + pasta.string() + " is not permitted here (" +
               std::strerror(errno) + "); it needs root with CAP_SYS_ADMIN";
      return std::nullopt;
    }
    return Montagem(pasta);
  }

  Montagem(Montagem&& o) noexcept : pasta_(std::exchange(o.pasta_, {})) {}
  Montagem& operator=(Montagem&&) = delete;
  ~Montagem() {
    if (!pasta_.empty()) ::umount2(pasta_.c_str(), MNT_DETACH);
  }

  void somenteLeitura() const {
    if (::mount("tmpfs", pasta_.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV | MS_NOEXEC,
                "size=64k") != 0) {
      throw std::runtime_error("remount read-only: " + std::string(std::strerror(errno)));
    }
  }

  // Writes until the file system says it is full.
  void enche() const {
    const base::DescritorUnico fd =
        base::possui(::open((pasta_ / "enchimento").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
    if (!fd) throw std::runtime_error("fill: " + std::string(std::strerror(errno)));
    const std::string bloco(4096, 'x');
    while (::write(fd.get().fd(), bloco.data(), bloco.size()) > 0) {
    }
    if (errno != ENOSPC) throw std::runtime_error("fill stopped by " + std::string(std::strerror(errno)));
  }

 private:
  explicit Montagem(fs::path pasta) : pasta_(std::move(pasta)) {}
  fs::path pasta_;
};

struct CasoLog {
  std::string nome;
  fs::path pasta;           // below the home folder
  bool cheia;               // full, else read-only
  std::string linhaNoLog;   // a line the operation log must show ("" when it is the one broken)
};

const std::string kLogSqlFalhou =
    "Não foi possível gravar o Log do E-Commerce. Exceção Não foi possível gravar o log SQL ";

const CasoLog kCasos[] = {
    {"operation log folder read-only", "Logs", false, ""},
    {"operation log folder full", "Logs", true, ""},
    {"SQL log folder read-only", "Log/SQL", false, kLogSqlFalhou},
    {"SQL log folder full", "Log/SQL", true, kLogSqlFalhou},
};

class FaltasLogTest : public CicloTest {
 protected:
  invariante::Consulta consultaDireta() {
    return [this](const std::string& sql) { return consulta(sql); };
  }
};

TEST_P(FaltasLogTest, TheServiceKeepsWorkingWhenALogFolderIsUnwritableOrFull) {
  criaEsquema();
  {
    std::string porque;
    if (!Montagem::monta(home() / "sonda", porque)) GTEST_SKIP() << porque;
  }
  // The ERP refuses every log row of an upload: each one is a failed
  // statement for the SQL statement log.
  executa({"ALTER TABLE LOG_INTEGRACAO ADD CONSTRAINT SEM_LOG_ENVIO CHECK (EVENTO <> 'Envio de XML')"});
  int n = 0;
  for (const CasoLog& c : kCasos) {
    SCOPED_TRACE(c.nome);
    const std::string k = std::to_string(++n);
    insere({{"L" + k + "A", "1", xml(k + "1", "1"), "", "", "", ""},
            {"L" + k + "B", "3", xml(k + "2", "1"), "", "", "", ""}});
    const auto antes = invariante::fotografa(consultaDireta(), plataforma());
    const std::size_t lotes = plataforma().batches().size();
    const std::size_t linhas = linhasLog().size();
    {
      std::string porque;
      std::optional<Montagem> m = Montagem::monta(home() / c.pasta, porque);
      ASSERT_TRUE(m) << porque;
      if (c.cheia) {
        m->enche();
      } else {
        m->somenteLeitura();
      }
      // Two ticks: the first uploads, the second confirms.
      EXPECT_NO_THROW(servico().Timer1Timer());
      const auto docs = estadoDocumentos();
      EXPECT_EQ(docs.at("L" + k + "A/1").first, "I");
      EXPECT_EQ(docs.at("L" + k + "B/3").first, "I");
      EXPECT_EQ(plataforma().batches().size(), lotes + 2);
      EXPECT_NO_THROW(servico().Timer1Timer());
      const auto confirmados = estadoDocumentos();
      EXPECT_EQ(confirmados.at("L" + k + "A/1").first, "S");
      EXPECT_EQ(confirmados.at("L" + k + "B/3").first, "S");
      EXPECT_EQ(servico().estado().passesFalhos, 0);
    }
    if (!c.linhaNoLog.empty()) {
      const auto todas = linhasLog();
      const auto vezes = std::count_if(todas.begin() + static_cast<std::ptrdiff_t>(linhas), todas.end(),
                                       [&](const std::string& l) { return l.starts_with(c.linhaNoLog); });
      EXPECT_EQ(vezes, 2) << "one per refused log row";
    }
    const auto r = invariante::verifica(antes, consultaDireta(), plataforma());
    EXPECT_THAT(r.violacoes, IsEmpty());
  }
}

}  // namespace

INSTANTIATE_TEST_SUITE_P(ERP, FaltasLogTest, ::testing::Values(&backendPG(), &backendFBServidor()), nomeDoBackend);

}  // namespace norva::testing
