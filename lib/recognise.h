// What the bytes given to quarnel_open are, once prepared as the programs
// prepare a file (player/format.h).
#pragma once

#include <string>

#include "include/quarnel/quarnel.h"
#include "player/format.h"

// Why a prepared module cannot be played, as one line without the file's
// name ("the file is empty", "not a MOD module (it is an XM module)"); empty
// when it can.
std::string ModuleRefusal(const PreparedModule& module);

// The name of the layout that a playable module is read as.
std::string FormatName(const PreparedModule& module);

// The kind of failure (enum quarnel_error) of a module that cannot be
// played; QUARNEL_OK when it can.
int RefusalKind(const PreparedModule& module);
