/* A DLL that another needs; the test leaves it out of the folder. */
__declspec(dllexport) int norva_dependencia(void) { return 42; }
