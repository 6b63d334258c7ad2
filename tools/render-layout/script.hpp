#pragma once
#include <string>

// Drives the instrument's editor view through a scripted session and writes one PNG per step,
// named PREFIX-N-STEP.png. Answers the process's exit code.
int run_script(const std::string& prefix, float scale);
