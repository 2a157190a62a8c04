// The web host: the platform layer's host in a browser page (a canvas, the
// page's keys and clock, the page's messages), for the program compiled to
// WebAssembly. The page's glue (web/tamrix.pre.js) supplies the other half.
#pragma once

#include "platform/host.h"

// The program's run is over: the page says so, with `status` (0: the show
// ended as the user asked) and, after a failed start, what stopped it.
void WebShowEnd(int status, const char* failure);
