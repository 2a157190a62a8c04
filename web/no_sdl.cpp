// The browser has no SDL: the web entry point picks its host before anything
// asks for one, so the desktop default is never reached here.
#include "platform/web.h"

const Host* SdlHost(void) { return WebHost(); }
