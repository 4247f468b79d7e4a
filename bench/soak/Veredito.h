#pragma once
// What the samples of a soak run say: per measure its first, median, last and
// highest value, and for the measures that must not grow, whether they grew.
//
// Growth is judged after the warm-up (the service's first connections, TLS
// set-up and first uploads fill caches that then stay), between the first and
// the last quarter of the samples that remain: the median of each quarter for
// memory and descriptors, so that a sample taken during an exchange does not
// count as growth; the highest value for database connections, since a pass
// holds one connection at a time and one more, even once, is one too many.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace norva::bench::soak {

// One look at the service, `segundos` after the run began.
struct Amostra {
  double segundos = 0;
  long residenteKiB = 0;   // VmRSS
  long anonimaKiB = 0;     // RssAnon: heap and stacks, where a leak lands
  long descritores = 0;    // entries of /proc/PID/fd
  long conexoes = 0;       // the database's sessions other than the soak's own
  long docsEnviados = 0;   // documents sent (I, S or E)
  long docsConfirmados = 0;
  long baixasEnviadas = 0;  // settlements sent, receivables and payables
  long baixasConfirmadas = 0;
  long falhasAtivas = 0;   // routes of the stand-in answering with a fault
};

enum class Estatistica { Mediana, Maximo };

// How one measure is read and judged.
struct Medida {
  std::string nome;
  long Amostra::*campo;
  bool julgada = false;
  Estatistica porQuarto = Estatistica::Mediana;
  long piso = 0;             // the base is never taken below this
  long toleranciaAbsoluta = 0;
  double toleranciaRelativa = 0;  // of the base
};

// The measures of a soak run, in the order they are printed.
const std::vector<Medida>& medidas();

struct Julgamento {
  const Medida* medida = nullptr;
  long primeiro = 0, mediana = 0, ultimo = 0, maximo = 0;
  // Only for judged measures with enough samples.
  long basePrimeiroQuarto = 0;  // the first quarter's statistic, at least the floor
  long ultimoQuarto = 0;        // the last quarter's statistic
  long limite = 0;              // the highest last-quarter value still flat
  bool cresceu = false;
};

struct Veredito {
  std::vector<Julgamento> julgamentos;
  std::size_t amostrasJulgadas = 0;  // after the warm-up
  bool conclusivo = false;           // enough samples after the warm-up
  bool cresceu() const;
};

// Fewer samples after the warm-up than this judge nothing.
constexpr std::size_t kMinimoAmostras = 8;

// Judges `amostras` (in time order) by `lista`, leaving out those taken
// before `aquecimentoSegundos`.
Veredito julga(const std::vector<Amostra>& amostras, double aquecimentoSegundos,
               const std::vector<Medida>& lista = medidas());

}  // namespace norva::bench::soak
