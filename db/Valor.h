#pragma once
// One column value of one row. Drivers fill it in the form of the column's
// source type; the query converts it to the form of the delivered type.
#include <cstdint>
#include <string>
#include <utility>

namespace norva::db {

struct Valor {
  enum class Forma : std::uint8_t {
    Nulo,
    Inteiro,   // inteiro
    Real,      // real
    Decimal,   // inteiro / 10^escala, exact
    Texto,     // texto, UTF-8
    Bytes,     // texto holds raw bytes (binary blob)
    DataHora,  // inteiro = milliseconds since 30/12/1899 00:00
    Booleano,  // inteiro = 0 or 1
  };

  Forma forma = Forma::Nulo;
  int escala = 0;
  std::int64_t inteiro = 0;
  double real = 0.0;
  std::string texto;

  bool nulo() const { return forma == Forma::Nulo; }
  void limpa() { forma = Forma::Nulo; }
  void defineInteiro(std::int64_t v) { forma = Forma::Inteiro; inteiro = v; }
  void defineReal(double v) { forma = Forma::Real; real = v; }
  void defineDecimal(std::int64_t v, int e) { forma = Forma::Decimal; inteiro = v; escala = e; }
  void defineDataHora(std::int64_t ms) { forma = Forma::DataHora; inteiro = ms; }
  void defineBooleano(bool v) { forma = Forma::Booleano; inteiro = v ? 1 : 0; }
  // Texto: the caller fills `texto` after this (keeps its capacity).
  std::string& defineTexto() { forma = Forma::Texto; texto.clear(); return texto; }
  std::string& defineBytes() { forma = Forma::Bytes; texto.clear(); return texto; }

  // Member by member: a query trades each row's values with the reader's
  // this way, once per column and row, and keeps both texts' buffers.
  friend void swap(Valor& a, Valor& b) noexcept {
    std::swap(a.forma, b.forma);
    std::swap(a.escala, b.escala);
    std::swap(a.inteiro, b.inteiro);
    std::swap(a.real, b.real);
    a.texto.swap(b.texto);
  }
};

}  // namespace norva::db
