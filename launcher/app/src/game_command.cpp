/*
 * Builds a game's start command from the folders in GameStartPlaces. It takes the first place that
 * applies: the configured folder, then for game 2 the registry install folder when play.exe is
 * there, then the launcher's own folder.
 */
#include "game_command.h"

namespace launcher {

namespace {

GameCommand Command(const std::wstring& application, const std::wstring& arguments, const std::wstring& folder) {
  GameCommand command;
  command.application = application;
  // For example, C:\G\play.exe with no arguments gives the 15-character line "C:\G\play.exe",
  // which fits the limit.
  command.commandLine = L"\"" + application + L"\"" + (arguments.empty() ? L"" : L" " + arguments);
  command.folder = folder;
  // The comparison is strict so that the terminator still fits in the 260-character buffer.
  command.formed = command.commandLine.size() < kCommandLineChars;
  return command;
}

}  // namespace

GameCommand FormGameCommand(int game, const GameStartPlaces& places) {
  if (game == 1) {
    if (!places.tarvekFolder.empty()) {
      return Command(places.tarvekFolder + L"\\Morrow.exe", L"Tarvek.exe quietmoss", places.tarvekFolder);
    }
    // instanceFolder already ends in a backslash, so no separator is added here, unlike the
    // configured folders.
    return Command(places.instanceFolder + L"Morrow.exe", L"Tarvek.exe quietmoss", places.instanceFolder);
  }
  if (game == 2) {
    if (!places.qnbyFolder.empty()) return Command(places.qnbyFolder + L"\\play.exe", L"", places.qnbyFolder);
    if (!places.installFolder.empty() && places.installHasPlay) {
      return Command(places.installFolder + L"\\play.exe", L"", places.installFolder);
    }
    return Command(places.instanceFolder + L"pel\\play.exe", L"", places.instanceFolder);
  }
  return GameCommand();
}

}  // namespace launcher
