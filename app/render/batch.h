// Batch mode: many modules into one directory, several at once.
#pragma once

#include "app/render/options.h"
#include "app/render/render.h"

// Renders every module of options into options.OutputDir, telling each
// finished one in a line to say, then a summary. Returns the exit status: 0
// when every module was rendered, 1 otherwise.
int RenderBatch(const RenderOptions& options, const SayLine& say);
