// The command line and working folder of a game start (platform-free).
#pragma once

#include <cstddef>
#include <string>

namespace launcher {

constexpr size_t kCommandLineChars = 260;  // the command line buffer, terminator included

struct GameStartPlaces {
  std::wstring tarvekFolder;    // [path] tarvek, may be empty
  std::wstring qnbyFolder;      // [path] qnby, may be empty
  std::wstring instanceFolder;  // the launcher's folder, with a trailing backslash
  std::wstring installFolder;   // the edition's folder from the registry, may be empty
  bool installHasPlay = false;  // <installFolder>\play.exe exists
};

struct GameCommand {
  bool formed = false;       // false: the line does not fit kCommandLineChars
  std::wstring application;  // the program file, also quoted first on the line
  std::wstring commandLine;
  std::wstring folder;       // the working folder
};

// Game 1 starts the patcher Morrow.exe with "Tarvek.exe quietmoss", game 2
// play.exe; other games form nothing. The program path is quoted on the line
// and given as the application name, so a folder with a blank cannot start
// another program; the length limit counts the quotes.
GameCommand FormGameCommand(int game, const GameStartPlaces& places);

}  // namespace launcher
