// fennick.dll: the game data-set library. The entry function does no work:
// the data set is made by its export, never at load time.
#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
