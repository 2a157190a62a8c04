// The one place the TAMRIX_* variables are read: the host settings a person
// can give through the environment. Hosts read the settings, never the
// environment, so a setting made on the command line (--sharp) and one made
// by a variable take the same way.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "platform/host.h"
#include "platform/pixels.h"

namespace {

// The variable's value, or null when it is unset or empty.
const char* Value(const char* name) {
    const char* v = getenv(name);
    return v && *v ? v : nullptr;
}

} // namespace

void HostSettingsFromEnvironment(HostSettings* settings) {
    memset(settings, 0, sizeof *settings);
    settings->Host = Value("TAMRIX_HOST");
    if (const char* s = Value("TAMRIX_DEPTH")) {
        // 15 is what display drivers report for a 16-bit word, 5-5-5.
        const PixelLayout* layout = PixelLayoutOfDepth(atoi(s));
        if (layout)
            settings->Depth = layout->Depth;
        else
            fprintf(stderr, "TAMRIX_DEPTH=%s is not 8, 15, 16, 24 or 32; using 32\n", s);
    }
    if (const char* s = Value("TAMRIX_SCALE")) {
        settings->WholeSteps = strcmp(s, "whole") == 0;
        if (!settings->WholeSteps) fprintf(stderr, "TAMRIX_SCALE=%s is not \"whole\"; scaling freely\n", s);
    }
    if (const char* s = Value("TAMRIX_RENDER")) {
        if (strcmp(s, "surface") == 0)
            settings->RenderPath = HOST_RENDER_SURFACE;
        else if (strcmp(s, "gl") == 0)
            settings->RenderPath = HOST_RENDER_GL;
        else
            fprintf(stderr, "TAMRIX_RENDER=%s is not surface or gl; choosing alone\n", s);
    }
    settings->PresentCounter = Value("TAMRIX_PRESENT_COUNTER");
}
