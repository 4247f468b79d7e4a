#pragma once
// poll() for the Windows build, on Winsock's WSAPoll: same structure, same
// event bits, same answer. Only sockets are ever polled (the PostgreSQL
// driver's connection), which is all WSAPoll takes.
#include <winsock2.h>

inline int poll(pollfd* descritores, unsigned long quantos, int espera) {
  return WSAPoll(descritores, quantos, espera);
}
