#pragma once
// Offline rendering through a loaded plug-in: notes and parameter values at exact frames,
// processed on an audio thread of our own, written as 32-bit float stereo WAV.

#include <cstdint>
#include <string>
#include <vector>

#include "test-support/clap_host.hpp"

namespace clap_render {

namespace abi = tessaplate_clap::abi;
using test_support::clap::Host;

struct NoteSpec {
    int key;          // 0..127
    double start;     // seconds
    double duration;  // seconds
    double velocity;  // 0..1
};

struct ParamSpecArg {
    std::uint32_t id;
    double value;
};

struct RenderJob {
    double rate = 48000.0;
    std::uint32_t block = 256;
    double tail = 1.0;    // seconds after the last note ends
    double length = 0.0;  // total seconds; 0 = the notes' end plus the tail
    std::vector<NoteSpec> notes;
    std::vector<ParamSpecArg> params;  // applied at frame 0
};

struct Rendered {
    std::vector<float> left, right;
    float peak = 0.0f;
    bool finite = true;
    std::string error;  // empty on success
};

Rendered render(Host& host, const RenderJob& job);

bool write_wav(const std::string& path, const Rendered& audio, std::uint32_t rate, std::string& error);

// key@start+duration[:velocity], e.g. 60@0+1.5:0.8
bool parse_note(const std::string& text, NoteSpec& out);
// id=value
bool parse_param(const std::string& text, ParamSpecArg& out);

// A short chord and melody.
RenderJob demo_job();

}  // namespace clap_render
