#pragma once
// What the kernel says about a running process: its resident memory and its
// open descriptors.
#include "bench/soak/Veredito.h"

#include <sys/types.h>

namespace norva::bench::soak {

// Fills residenteKiB, anonimaKiB and descritores of `a`; false when the
// process is gone.
bool leProcesso(pid_t pid, Amostra& a);

}  // namespace norva::bench::soak
