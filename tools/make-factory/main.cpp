// Chooses the factory presets: walks a fixed sequence of seeds, builds each seed's random sound,
// renders a phrase through the engine and keeps the ones that sound (not silent, not clipping,
// no DC, finite), are no near-copy of one already kept and have a name of their own, until every
// flavour has its share. Each one kept is given High quality when Standard aliases above
// ALIASING_LIMIT_DB, levelled by its Master Vol to LOUDNESS_TARGET_DB for the phrase (peaks below
// PEAK_LIMIT_DB), and played key by key from FIRST_KEY to LAST_KEY: one that goes silent, drops
// out, clips or carries DC on any key is not kept. Writes the kept presets as text files, which
// the build embeds.
//
//   make-factory <repository root>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tessaplate-model/preset.hpp"
#include "zorta/factory.hpp"
#include "zorta/factory_review.hpp"
#include "zorta/params.hpp"
#include "zorta/random.hpp"

namespace fs = std::filesystem;
using namespace zorta;

namespace {

constexpr const char* VERDICTS[]{"keep", "not finite", "silent", "clipping", "DC"};
constexpr const char* KEY_FAULTS[]{"none", "not finite", "silent", "drops out", "clips", "DC"};

// How near the target a levelled phrase must land, in dB either way.
constexpr float LEVEL_TOLERANCE_DB = 1.0f;

float peak_db(const factory::Rendered& a) {
    float p = 0.0f;
    for (const auto* ch : {&a.left, &a.right})
        for (float x : *ch)
            p = std::max(p, std::fabs(x));
    return 20.0f * std::log10(std::max(p, 1e-9f));
}

struct Level {
    bool ok = false;
    const char* why = "";
    Levelling levelling;
    float loudness = 0.0f, peak = 0.0f, aliasing = 0.0f;
};

// Quality first (it moves the level a little), then Master Vol from one rendering of the
// phrase, checked by a second; Master Vol scales the sound before the limiter, so the
// difference to the target is the step to take, unless the peaks would pass the limit.
Level level(FactorySound& sound) {
    Level r;
    r.aliasing = factory::aliasing_db(sound.values);
    r.levelling.high_quality = r.aliasing > factory::ALIASING_LIMIT_DB;
    r.levelling.master_volume_db = sound.values[FACTORY_LEVEL_PARAM];
    apply_levelling(sound, r.levelling);
    const factory::Rendered before = factory::render(sound.values);
    const float loud = factory::loudness_db(before), peak = peak_db(before);
    float step = factory::LOUDNESS_TARGET_DB - loud;
    // A little room under the peak limit for the limiter and the rounding.
    step = std::min(step, factory::PEAK_LIMIT_DB - 0.3f - peak);
    const float volume = std::round((r.levelling.master_volume_db + step) * 10.0f) / 10.0f;
    if (volume > 6.0f) {
        r.why = "too quiet to level";
        return r;
    }
    r.levelling.master_volume_db = std::max(volume, -60.0f);
    apply_levelling(sound, r.levelling);
    const factory::Rendered after = factory::render(sound.values);
    r.loudness = factory::loudness_db(after);
    r.peak = peak_db(after);
    if (std::fabs(r.loudness - factory::LOUDNESS_TARGET_DB) > LEVEL_TOLERANCE_DB) {
        r.why = "its peaks keep it off the target loudness";
        return r;
    }
    if (r.peak >= factory::PEAK_LIMIT_DB) {
        r.why = "peaks above the limit once levelled";
        return r;
    }
    r.ok = true;
    return r;
}

// Presets per flavour, 52 in all: the everyday sounds get one more.
constexpr std::size_t QUOTA[random::FLAVOUR_COUNT]{5, 5, 4, 4, 4, 4, 4, 5, 5, 4, 4, 4};

// The fixed walk of candidate seeds: 25-bit steps of the golden ratio.
std::uint32_t candidate(std::uint32_t i) {
    return (0x1D2C3u + i * 0x9E3779B1u) & 0x1FFFFFFu;
}

struct Kept {
    std::uint32_t seed;
    FactorySound sound;
    factory::Review review;
    std::string text;
};

bool write_file(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make-factory <repository root>\n");
        return 2;
    }
    const fs::path root = argv[1];
    const fs::path data = root / "zorta" / "data" / "factory";
    if (!fs::is_directory(root / "zorta")) {
        std::fprintf(stderr, "make-factory: %s is not the repository root\n", argv[1]);
        return 2;
    }

    std::vector<Kept> kept;
    std::size_t count[random::FLAVOUR_COUNT]{};
    std::set<std::string> names;
    std::size_t rejected = 0;
    for (std::uint32_t i = 0; kept.size() < FACTORY_COUNT; ++i) {
        const std::uint32_t seed = candidate(i);
        const std::size_t flavour = random::flavour_of(Seed{seed});
        if (count[flavour] >= QUOTA[flavour])
            continue;

        FactorySound sound = factory_sound(Seed{seed});
        const std::string label = Seed{seed}.fmt() + " " + sound.category + " \"" + sound.name + "\"";
        if (names.count(sound.name) != 0) {
            std::printf("reject %s: name taken\n", label.c_str());
            ++rejected;
            continue;
        }
        const factory::Review review = factory::review(factory::render(sound.values));
        const factory::Verdict verdict = factory::judge(review);
        if (verdict != factory::Verdict::Keep) {
            std::printf("reject %s: %s (peak %.4f, clipped %.4f, dc %.4f)\n", label.c_str(),
                        VERDICTS[static_cast<int>(verdict)], review.peak, review.clipped, review.dc);
            ++rejected;
            continue;
        }
        const auto copy = std::find_if(kept.begin(), kept.end(),
                                       [&](const Kept& k) { return factory::near_copy(k.review, review); });
        if (copy != kept.end()) {
            std::printf("reject %s: sounds like \"%s\"\n", label.c_str(), copy->sound.name.c_str());
            ++rejected;
            continue;
        }
        const Level lv = level(sound);
        if (!lv.ok) {
            std::printf("reject %s: %s (loudness %.1f dBFS, peak %.1f dBFS)\n", label.c_str(), lv.why,
                        lv.loudness, lv.peak);
            ++rejected;
            continue;
        }
        const factory::KeyboardReview keys = factory::review_keyboard(sound.values);
        if (keys.fault != factory::KeyFault::None) {
            std::printf("reject %s: %s on key %u\n", label.c_str(), KEY_FAULTS[static_cast<int>(keys.fault)],
                        static_cast<unsigned>(keys.key));
            ++rejected;
            continue;
        }
        std::string text = factory_text(sound);
        auto parsed = tessaplate_model::Preset::parse(text);
        if (!parsed || parsed->name != sound.name) {
            std::fprintf(stderr, "make-factory: %s does not read back: %s\n", label.c_str(),
                         parsed.error().c_str());
            return 1;
        }
        std::printf("keep   %s: %s (Master Vol %.1f dB, %s quality, aliasing %.1f dB, loudness %.2f dBFS, "
                    "peak %.2f dBFS, keyboard peak %.2f dBFS)\n",
                    label.c_str(), sound.comment.c_str(), lv.levelling.master_volume_db,
                    lv.levelling.high_quality ? "High" : "Standard", lv.aliasing, lv.loudness, lv.peak,
                    20.0f * std::log10(std::max(keys.loudest, 1e-9f)));
        std::fflush(stdout);
        names.insert(sound.name);
        ++count[flavour];
        kept.push_back({seed, std::move(sound), review, std::move(text)});
    }
    std::stable_sort(kept.begin(), kept.end(), [](const Kept& a, const Kept& b) {
        const std::size_t fa = random::flavour_of(Seed{a.seed}), fb = random::flavour_of(Seed{b.seed});
        return fa != fb ? fa < fb : a.sound.name < b.sound.name;
    });

    // Only preset files inside category folders are ours to replace.
    std::error_code ec;
    for (const auto& folder : fs::directory_iterator(data, ec)) {
        if (!folder.is_directory())
            continue;
        for (const auto& file : fs::directory_iterator(folder.path(), ec))
            if (file.path().extension() == ".preset")
                fs::remove(file.path(), ec);
        fs::remove(folder.path(), ec);  // only when empty
    }
    for (const Kept& k : kept) {
        const fs::path folder = data / k.sound.category;
        fs::create_directories(folder, ec);
        if (!write_file(folder / (k.sound.name + ".preset"), k.text)) {
            std::fprintf(stderr, "make-factory: cannot write %s\n", (folder / k.sound.name).c_str());
            return 1;
        }
    }
    std::printf("%zu presets kept, %zu candidates rejected\n", kept.size(), rejected);
    return 0;
}
