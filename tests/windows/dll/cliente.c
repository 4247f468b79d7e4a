/* A client library that imports a DLL of its own, as libpq.dll imports
   libssl, libcrypto and libintl. */
__declspec(dllimport) int norva_dependencia(void);
__declspec(dllexport) int norva_cliente(void) { return norva_dependencia(); }
