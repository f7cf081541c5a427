// The engine's format handlers, each made with one reference held by the caller.
#pragma once

#include "archive_engine/archive_interfaces.h"

// The 7z handler on archive/'s reader.
IInArchive* NewSevenZipHandler();
// The BZip2 handler: a .bz2 file as one item without a name.
IInArchive* NewBzip2Handler();
// A handler of a format the engine has no decoder for (RAR): it refuses every stream.
IInArchive* NewRefusingHandler();
