// The engine's format handlers, each made with one reference held by the caller.
#pragma once

#include "archive_engine/archive_interfaces.h"

// The 7z handler on archive/'s reader.
IInArchive* NewSevenZipHandler();
// A handler of a format the engine has no decoder for: it refuses every stream.
IInArchive* NewRefusingHandler();
