/*
 * Turns a seed into a random sound with its preset text, and builds the table of embedded factory
 * presets that the rest of the program reads. A generated sound carries its seed at the end of its
 * comment, and seed_of later recovers the number from that same place in the preset text, so the
 * two formats must stay in step. The tables are filled during static initialisation: paths are
 * checked and split, entries are sorted, and then the seeds are read in the sorted order.
 * Malformed embedded data ends in a call to stop.
 */
#include "zorta/factory.hpp"

#include <algorithm>
#include <utility>

#include "tessaplate-core/embedded.hpp"
#include "tessaplate-core/stop.hpp"
#include "tessaplate-model/preset.hpp"
#include "zorta/params.hpp"
#include "zorta/random.hpp"

// The committed preset files, "<category>/<name>.preset", sorted by path (zorta/CMakeLists.txt).
namespace zorta::embedded {
extern const tessaplate_core::EmbeddedFile FACTORY_FILES[];
extern const std::size_t FACTORY_FILES_count;
}  // namespace zorta::embedded

namespace zorta {

// The generator made from the seed is the only source of variation passed in here; the default
// values serve as both value arguments.
FactorySound factory_sound(Seed seed) {
    const std::vector<float> defaults = random::default_values();
    Rng rng = seed.rng();
    random::RandomPreset p = random::random_sound(rng, defaults, defaults);
    FactorySound out;
    out.category = p.flavour_word.value_or("");
    out.name = std::move(p.name);
    // Without a comment from the generator this gives "Random, seed " and the formatted seed.
    // seed_of searches for exactly this ", seed " marker, so nothing may be appended after the
    // seed.
    out.comment = p.comment.value_or("Random") + ", seed " + seed.fmt();
    out.values = std::move(p.values);
    return out;
}

void apply_levelling(FactorySound& sound, const Levelling& levelling) {
    // Growing a short list first keeps the two indexed writes below in range; new slots are zero
    // and longer lists keep their extra values.
    if (sound.values.size() < PARAM_COUNT)
        sound.values.resize(PARAM_COUNT, 0.0f);
    sound.values[FACTORY_LEVEL_PARAM] = levelling.master_volume_db;
    sound.values[QUALITY] = levelling.high_quality ? 1.0f : 0.0f;
}

// Reverses apply_levelling. A list too short to hold a parameter leaves that field at the default
// of Levelling, and the switch counts as on from 0.5 upwards.
Levelling levelling_of(std::span<const float> values) {
    Levelling l;
    if (values.size() > FACTORY_LEVEL_PARAM)
        l.master_volume_db = values[FACTORY_LEVEL_PARAM];
    if (values.size() > QUALITY)
        l.high_quality = values[QUALITY] >= 0.5f;
    return l;
}

std::string factory_text(const FactorySound& sound) {
    tessaplate_model::Preset preset;
    preset.name = sound.name;
    preset.category = sound.category;
    preset.author = std::string(FACTORY_AUTHOR);
    preset.comment = sound.comment;
    // Factory texts stop at id 333: Delay Colour reads back as its default.
    for (std::uint32_t i = 0; i + 1 < PARAM_COUNT && i < sound.values.size(); ++i)
        preset.values.emplace_back(PARAMS[i].id, sound.values[i]);
    return preset.to_text(PARAMS);
}

namespace {

using tessaplate_core::stop;

std::size_t flavour_index(std::string_view category) {
    const auto it = std::find(random::FLAVOUR_WORDS.begin(), random::FLAVOUR_WORDS.end(), category);
    if (it == random::FLAVOUR_WORDS.end())
        stop("factory preset folder " + std::string(category) + " is no flavour");
    return static_cast<std::size_t>(it - random::FLAVOUR_WORDS.begin());
}

// Folder and file stem name each preset; the table runs by flavour, then by name.
std::array<tessaplate::FactoryPreset, FACTORY_COUNT> factory_table() {
    const std::size_t count = embedded::FACTORY_FILES_count;
    // The array has a fixed size, so a larger count would make the loop below write past its end.
    if (count != FACTORY_COUNT) {
        stop("the factory table needs " + std::to_string(FACTORY_COUNT) + " presets, the build embedded " +
             std::to_string(count));
    }
    constexpr std::string_view EXTENSION = ".preset";
    std::array<tessaplate::FactoryPreset, FACTORY_COUNT> table;
    for (std::size_t i = 0; i < count; ++i) {
        const tessaplate_core::EmbeddedFile& f = embedded::FACTORY_FILES[i];
        const std::size_t slash = f.path.find('/');
        // Exactly one slash is allowed, and the last test rejects an empty name: "ab/.preset" has
        // 10 characters, which is not more than 2 + 1 + 7.
        if (slash == std::string_view::npos || f.path.find('/', slash + 1) != std::string_view::npos ||
            !f.path.ends_with(EXTENSION) || f.path.size() <= slash + 1 + EXTENSION.size()) {
            stop("factory preset " + std::string(f.path) + " is not <category>/<name>.preset");
        }
        // For "ab/cd.preset" the slash is at 2 and the size is 12, so the name starts at 3 and has
        // 12 - 2 - 1 - 7 = 2 characters. The text views the embedded bytes in place.
        table[i] = {f.path.substr(0, slash),
                    f.path.substr(slash + 1, f.path.size() - slash - 1 - EXTENSION.size()),
                    std::string_view(reinterpret_cast<const char*>(f.bytes.data()), f.bytes.size())};
    }
    // Path order would sort folders alphabetically; this follows their position in FLAVOUR_WORDS
    // instead. Folder names are checked against that list only here, through flavour_index.
    std::stable_sort(table.begin(), table.end(),
                     [](const tessaplate::FactoryPreset& a, const tessaplate::FactoryPreset& b) {
                         const std::size_t fa = flavour_index(a.category), fb = flavour_index(b.category);
                         return fa != fb ? fa < fb : a.name < b.name;
                     });
    return table;
}

// The seed a factory text was made from: the five characters after ", seed " that end its comment.
std::uint32_t seed_of(const tessaplate::FactoryPreset& p) {
    constexpr std::string_view KEY = "\ncomment = ", MARK = ", seed ";
    const auto& ALPHABET = tessaplate::random::SEED_ALPHABET;
    const std::size_t line = p.text.find(KEY);
    // If the comment is the last line with no newline after it, end is npos and the oversized
    // length below is clamped by substr to the rest of the text.
    const std::size_t end = line == std::string_view::npos ? line : p.text.find('\n', line + KEY.size());
    const std::string_view comment = line == std::string_view::npos
                                         ? std::string_view()
                                         : p.text.substr(line + KEY.size(), end - line - KEY.size());
    // Searching from the back picks the last marker, so an earlier ", seed " within the comment
    // does no harm.
    const std::size_t mark = comment.rfind(MARK);
    std::uint32_t value = 0;
    bool ok = mark != std::string_view::npos && comment.size() == mark + MARK.size() + 5;
    // Testing ok first keeps comment from being indexed when no marker was found.
    for (std::size_t k = 0; ok && k < 5; ++k) {
        const auto digit = std::find(ALPHABET.begin(), ALPHABET.end(), comment[mark + MARK.size() + k]);
        ok = digit != ALPHABET.end();
        // Each character adds five bits, the first ending up highest: alphabet positions 0, 0, 0,
        // 1, 2 give 1 * 32 + 2 = 34.
        value = (value << 5) | static_cast<std::uint32_t>(digit - ALPHABET.begin());
    }
    if (!ok)
        stop("factory preset " + std::string(p.name) + " names no seed at the end of its comment");
    return value;
}

std::array<std::uint32_t, FACTORY_COUNT>
factory_seeds(const std::array<tessaplate::FactoryPreset, FACTORY_COUNT>& t) {
    std::array<std::uint32_t, FACTORY_COUNT> seeds{};
    std::transform(t.begin(), t.end(), seeds.begin(), seed_of);
    return seeds;
}

}  // namespace

// Built when the library loads; nothing reads them before main.
const std::array<tessaplate::FactoryPreset, FACTORY_COUNT> FACTORY_PRESETS = factory_table();
// Must stay below FACTORY_PRESETS: dynamic initialisation within one source file runs in
// definition order, and the seeds are read from the finished table. Equal indexes in both arrays
// refer to the same preset.
const std::array<std::uint32_t, FACTORY_COUNT> FACTORY_SEEDS = factory_seeds(FACTORY_PRESETS);

}  // namespace zorta
