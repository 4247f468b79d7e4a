#include "bench/soak/Veredito.h"

#include <algorithm>
#include <cmath>

namespace norva::bench::soak {
namespace {

long mediana(std::vector<long> v) {
  const auto meio = v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2);
  std::nth_element(v.begin(), meio, v.end());
  return *meio;
}

long estatistica(const std::vector<long>& v, Estatistica e) {
  return e == Estatistica::Mediana ? mediana(v) : *std::max_element(v.begin(), v.end());
}

}  // namespace

const std::vector<Medida>& medidas() {
  // Memory: a page or two of the heap comes and goes with the work in hand,
  // and code first run late (an error path) adds its pages once; 1 MiB or 5%
  // is far below what a leak of a few hundred bytes per request or per pass
  // reaches in half an hour (thousands of each).
  static const std::vector<Medida> lista = {
      {"resident KiB", &Amostra::residenteKiB, true, Estatistica::Mediana, 0, 1024, 0.05},
      {"heap+stack KiB", &Amostra::anonimaKiB, true, Estatistica::Mediana, 0, 1024, 0.05},
      // During an exchange the service holds the database socket, the
      // platform's socket and the upload file besides its own few.
      {"descriptors", &Amostra::descritores, true, Estatistica::Mediana, 0, 2, 0},
      {"db connections", &Amostra::conexoes, true, Estatistica::Maximo, 1, 0, 0},
      {"docs sent", &Amostra::docsEnviados},
      {"docs confirmed", &Amostra::docsConfirmados},
      {"settl. sent", &Amostra::baixasEnviadas},
      {"settl. confirmed", &Amostra::baixasConfirmadas},
      {"faulty routes", &Amostra::falhasAtivas},
  };
  return lista;
}

bool Veredito::cresceu() const {
  return std::any_of(julgamentos.begin(), julgamentos.end(), [](const Julgamento& j) { return j.cresceu; });
}

Veredito julga(const std::vector<Amostra>& amostras, double aquecimentoSegundos, const std::vector<Medida>& lista) {
  Veredito v;
  const auto depois = std::find_if(amostras.begin(), amostras.end(),
                                   [&](const Amostra& a) { return a.segundos >= aquecimentoSegundos; });
  const std::vector<Amostra> julgadas(depois, amostras.end());
  v.amostrasJulgadas = julgadas.size();
  v.conclusivo = julgadas.size() >= kMinimoAmostras;
  const std::size_t quarto = julgadas.size() / 4;

  for (const Medida& m : lista) {
    Julgamento j;
    j.medida = &m;
    if (!amostras.empty()) {
      std::vector<long> todos;
      for (const Amostra& a : amostras) todos.push_back(a.*m.campo);
      j.primeiro = todos.front();
      j.ultimo = todos.back();
      j.mediana = mediana(todos);
      j.maximo = *std::max_element(todos.begin(), todos.end());
    }
    if (m.julgada && v.conclusivo) {
      std::vector<long> inicio, fim;
      for (std::size_t i = 0; i < quarto; ++i) inicio.push_back(julgadas[i].*m.campo);
      for (std::size_t i = julgadas.size() - quarto; i < julgadas.size(); ++i) fim.push_back(julgadas[i].*m.campo);
      j.basePrimeiroQuarto = std::max(estatistica(inicio, m.porQuarto), m.piso);
      j.ultimoQuarto = estatistica(fim, m.porQuarto);
      const long folga = std::max(
          m.toleranciaAbsoluta, static_cast<long>(std::ceil(m.toleranciaRelativa * static_cast<double>(j.basePrimeiroQuarto))));
      j.limite = j.basePrimeiroQuarto + folga;
      j.cresceu = j.ultimoQuarto > j.limite;
    }
    v.julgamentos.push_back(j);
  }
  return v;
}

}  // namespace norva::bench::soak
