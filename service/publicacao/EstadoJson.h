#pragma once
// Logs/estado.json: the last tick as monitoring sees it. Written by the
// service after every tick, read by the health command.
#include "service/ciclo/EstadoProcesso.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace norva::service {

std::filesystem::path caminhoEstado();  // <home>/Logs/estado.json

// The file's text for the last tick. Error lines are written as the operation
// log has them, with any secret the service holds masked; every text is
// escaped, and bytes that are not UTF-8 become U+FFFD.
std::string TextoEstado(const EstadoProcesso& estado);

// `texto` with every secret the service holds (token, integration key,
// client key, client secret) replaced by its masked form.
std::string ocultaSegredos(const EstadoProcesso& estado, std::string texto);

// What the health command needs of the file.
struct EstadoLido {
  double fimUnix = 0;                 // when the tick ended
  std::int64_t intervaloMs = 0;       // the timer's interval then
  struct Passo {
    std::string tipo;
    bool falhou = false;
    std::string erro;
    std::string autenticacao;  // the pass's last authentication failure, "" when none
  };
  std::vector<Passo> passos;
  flows::ContagemFluxo contagem;      // the tick's counts, all passes together
  std::string falhaLog;               // why the operation log could not be written, "" when it was
};

// Reads the file's text; nullopt when it is not JSON of this shape.
std::optional<EstadoLido> LeEstado(const std::string& texto);

}  // namespace norva::service
